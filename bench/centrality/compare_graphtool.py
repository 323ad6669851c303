#!/usr/bin/python3
"""Times nodrix's weighted paths against graph-tool on the same generated links.

    compare_graphtool.py [--nodrix build/release/bin/nodrix] [--repeat 3] [--jobs between,close,shortpath,shortpath-all]
                         [--threads 1,8] [--between-size 5000,25000] [--all-pairs-size 3000,12000]

Jobs (uniform random graphs: links drawn uniformly, no self links or
duplicates, integer weights 1..20, undirected):
- between: weighted betweenness, 5,000 nodes / 25,000 links (or --between-size);
- close: weighted closeness, 5,000 nodes / 10,000 links;
- shortpath: single-source weighted distances from node 0, 200,000 nodes /
  1,000,000 links (one thread: the statement has none);
- shortpath-all: weighted distances between all pairs, SHORTPATH without
  OUT on 3,000 nodes / 12,000 links (--all-pairs-size), against graph-tool's
  all-pairs shortest_distance at one thread; the distances from node 0 are
  then checked through OUT;
- between-unwt, close-unwt: betweenness and closeness by hops on each graph
  of --unwt-sizes (5,000 / 25,000 and 10,000 / 50,000 links by default);
  closeness at one thread also against python3-igraph's closeness (CPU
  seconds of its call, the result compared the same way);
- eigen: eigenvector centrality (EIGEN=UNWEIGHT) on a power-law graph of
  --eigen-size (500,000 nodes / 2.5M links; a Chung-Lu graph, degree
  exponent 2.5) against graph-tool's eigenvector, then hubs and authorities
  (HUB=UNWEIGHT AUTH=UNWEIGHT) on the same links turned one way or the other
  at random against graph-tool's hits, at each thread count; the scores
  must agree to 1e-5 (graph-tool stops its power iteration at a change of
  1e-6) and be the same bit for bit at every thread count.
Betweenness, closeness and the eigenvector run at each thread count (nodrix NTHREADS=, graph-
tool through graph_tool.openmp_set_num_threads). nodrix's time is that of
the engine's own timing line of the step (LOGLEVEL=2): for SHORTPATH the
search line, without writing OUT; graph-tool's is that of its call alone,
without building its graph. One thread is timed in CPU seconds (fair on a
machine shared with other work), more threads in real seconds. Each pair runs --repeat times,
alternating, and the best of each side is kept; the results are compared
(betweenness: nodrix's raw sum over ordered pairs is twice graph-tool's
unnormalised value; closeness: CLOSE_NOPATH=ZERO against graph-tool's
harmonic=False closeness scaled by the share of the graph a node reaches;
distances exactly). End to end, betweenness and closeness at one thread run
once more as a whole: nodrix's real time of the process (reading the CSV,
building, the step, writing OUT_NODES) against graph-tool reading the same
CSV with pandas, building its graph, calling and writing its values with
pandas. graph-tool comes from Debian (python3-graph-tool), installed by
bench/setup.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np

warnings.simplefilter("ignore")
import graph_tool as gtroot  # noqa: E402
import graph_tool.all as gt  # noqa: E402


def generate(n, m, seed):
    rng = np.random.default_rng(seed)
    keys = np.empty(0, dtype=np.int64)
    while len(keys) < m:
        extra = rng.integers(0, n, size=(2 * (m - len(keys)) + 16, 2))
        extra = extra[extra[:, 0] != extra[:, 1]]
        lo, hi = np.minimum(extra[:, 0], extra[:, 1]), np.maximum(extra[:, 0], extra[:, 1])
        new = np.setdiff1d(np.unique(lo * n + hi), keys)
        keys = np.concatenate([keys, rng.permutation(new)[: m - len(keys)]])
    links = np.stack([keys // n, keys % n], axis=1)
    return links, rng.integers(1, 21, size=len(links))


def generate_powerlaw(n, m, seed):
    """m distinct links whose ends are drawn with probability proportional
    to (rank + 10)^(-2/3): expected degrees with a power-law tail of
    exponent 2.5."""
    rng = np.random.default_rng(seed)
    cumulative = np.cumsum((np.arange(n) + 10.0) ** (-1 / 1.5))
    keys = np.empty(0, dtype=np.int64)
    while len(keys) < m:
        ends = np.searchsorted(cumulative, rng.random((2 * (m - len(keys)) + 16, 2)) * cumulative[-1], side="right")
        ends = np.minimum(ends, n - 1)
        ends = ends[ends[:, 0] != ends[:, 1]]
        lo, hi = np.minimum(ends[:, 0], ends[:, 1]), np.maximum(ends[:, 0], ends[:, 1])
        new = np.setdiff1d(np.unique(lo * n + hi), keys)
        keys = np.concatenate([keys, rng.permutation(new)[: m - len(keys)]])
    return np.stack([keys // n, keys % n], axis=1)


def write_csv(path, links, weights):
    with open(path, "w") as f:
        f.write("from_id,to_id,weight\n")
        np.savetxt(f, np.column_stack([links, weights]), fmt="%d", delimiter=",")


def graph(n, links, weights):
    g = gt.Graph(directed=False)
    g.add_vertex(n)
    g.add_edge_list(links)
    w = g.new_ep("double")
    w.a = weights.astype(float)
    return g, w


def run_nodrix(exe, work, prog, step, cpu):
    p = subprocess.run([exe, "--work", work, "-e", prog], capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"nodrix failed:\n{p.stderr}")
    m = re.search(r"TIME in " + re.escape(step) + r"\s+cpu:\s+([\d.]+) real:\s+([\d.]+)", p.stderr)
    if m is None:
        sys.exit(f"no timing line for {step}:\n{p.stderr}")
    return float(m.group(1) if cpu else m.group(2))


def column(path, name):
    with open(path) as f:
        header = f.readline().strip().split(",")
        data = np.genfromtxt(f, delimiter=",", ndmin=2)
    return data[:, header.index(name)]


def timed(fn, cpu):
    clock = time.process_time if cpu else time.perf_counter
    t0 = clock()
    out = fn()
    return clock() - t0, out


def check(name, mine, theirs, rel):
    mine, theirs = np.asarray(mine, dtype=float), np.asarray(theirs, dtype=float)
    worst = float(np.max(np.abs(mine - theirs) / np.maximum(np.abs(theirs), 1e-300)))
    print(f"  {name}: largest relative difference {worst:.2e}")
    if worst > rel:
        sys.exit(f"{name}: results differ")


def pair(a, name, nodrix_fn, peer_fn, cpu):
    mine, theirs, out = [], [], None
    for _ in range(a.repeat):
        mine.append(nodrix_fn())
        t, out = timed(peer_fn, cpu)
        theirs.append(t)
    kind = "cpu" if cpu else "real"
    print(f"{name:40s} nodrix {min(mine):8.3f} s  graph-tool {min(theirs):8.3f} s ({kind})  "
          f"ratio {min(mine) / min(theirs):5.2f}")
    return out


def end_to_end(a, name, exe, work, prog, peer_call):
    import pandas as pd

    def peer():
        ends = pd.read_csv(os.path.join(work, "links.csv")).to_numpy()
        n = int(ends[:, :2].max()) + 1
        g, w = graph(n, ends[:, :2], ends[:, 2])
        pd.DataFrame({"node_id": np.arange(n), "value": peer_call(g, w)}).to_csv(
            os.path.join(work, "peer.csv"), index=False)

    mine, theirs = float("inf"), float("inf")
    for _ in range(a.repeat):
        t0 = time.perf_counter()
        if subprocess.run([exe, "--work", work, "-e", prog], capture_output=True).returncode != 0:
            sys.exit(f"nodrix failed: {prog}")
        mine = min(mine, time.perf_counter() - t0)
        theirs = min(theirs, timed(peer, False)[0])
    print(f"{name + ', end to end':40s} nodrix {mine:8.3f} s  graph-tool {theirs:8.3f} s (real)  "
          f"ratio {mine / theirs:5.2f}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodrix", default=os.path.join(os.path.dirname(__file__), "../../build/release/bin/nodrix"))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--jobs", default="between,close,shortpath,shortpath-all")
    ap.add_argument("--threads", default="1,8")
    ap.add_argument("--between-size", default="5000,25000", help="nodes,links of the betweenness graph")
    ap.add_argument("--eigen-size", default="500000,2500000", help="nodes,links of the eigenvector graph")
    ap.add_argument("--all-pairs-size", default="3000,12000", help="nodes,links of the all-pairs graph")
    ap.add_argument("--unwt-sizes", default="5000,25000;10000,50000",
                    help="nodes,links of each graph of the unweighted jobs, separated by ;")
    a = ap.parse_args()
    exe = os.path.abspath(a.nodrix)
    jobs = a.jobs.split(",")
    threads = [int(t) for t in a.threads.split(",")]
    with tempfile.TemporaryDirectory() as work:
        csv = os.path.join(work, "links.csv")
        if "between" in jobs:
            n, m = (int(x) for x in a.between_size.split(","))
            links, weights = generate(n, m, 1)
            write_csv(csv, links, weights)
            g, w = graph(n, links, weights)
            print(f"betweenness: {n} nodes, {len(links)} links")
            for t in threads:
                prog = (f"NODRIX DATA_LINKS=links OUT_NODES=nodes LOGLEVEL=2 NTHREADS={t}; "
                        "CENTRALITY BETWEEN=WEIGHT BETWEEN_NORM=NO;")
                gtroot.openmp_set_num_threads(t)
                ref = pair(a, f"weighted betweenness, {t} thread(s)",
                           lambda: run_nodrix(exe, work, prog, "Centrality (Close/Between-Wt)", t == 1),
                           lambda: gt.betweenness(g, weight=w, norm=False)[0].a.copy(), t == 1)
                check("betweenness", column(os.path.join(work, "nodes.csv"), "centr_between_wt"), 2 * ref, 1e-9)
                if t == 1:
                    end_to_end(a, "weighted betweenness, 1 thread", exe, work, prog,
                               lambda h, hw: gt.betweenness(h, weight=hw, norm=False)[0].a)
        if "close" in jobs:
            n, m = 5000, 10000
            links, weights = generate(n, m, 2)
            write_csv(csv, links, weights)
            g, w = graph(n, links, weights)
            comp, hist = gt.label_components(g)
            reach = hist[comp.a].astype(float)
            print(f"closeness: {n} nodes, {len(links)} links")
            for t in threads:
                prog = (f"NODRIX DATA_LINKS=links OUT_NODES=nodes LOGLEVEL=2 NTHREADS={t}; "
                        "CENTRALITY CLOSE=WEIGHT CLOSE_NOPATH=ZERO;")
                gtroot.openmp_set_num_threads(t)
                ref = pair(a, f"weighted closeness, {t} thread(s)",
                           lambda: run_nodrix(exe, work, prog, "Centrality (Close/Between-Wt)", t == 1),
                           lambda: gt.closeness(g, weight=w, harmonic=False).a.copy(), t == 1)
                ref = np.nan_to_num(ref) * (reach - 1) / (n - 1)
                mine = np.nan_to_num(column(os.path.join(work, "nodes.csv"), "centr_close_wt"))
                check("closeness", mine, ref, 1e-9)
                if t == 1:
                    end_to_end(a, "weighted closeness, 1 thread", exe, work, prog,
                               lambda h, hw: gt.closeness(h, weight=hw, harmonic=False).a)
        for size in a.unwt_sizes.split(";") if "between-unwt" in jobs or "close-unwt" in jobs else []:
            n, m = (int(x) for x in size.split(","))
            links, weights = generate(n, m, 4)
            write_csv(csv, links, weights)
            g, w = graph(n, links, weights)
            comp, hist = gt.label_components(g)
            reach = hist[comp.a].astype(float)
            print(f"by hops: {n} nodes, {len(links)} links")
            for t in threads:
                gtroot.openmp_set_num_threads(t)
                step = "Centrality (Close/Between-UnWt)"
                if "between-unwt" in jobs:
                    prog = (f"NODRIX DATA_LINKS=links OUT_NODES=nodes LOGLEVEL=2 NTHREADS={t}; "
                            "CENTRALITY BETWEEN=UNWEIGHT BETWEEN_NORM=NO;")
                    ref = pair(a, f"betweenness by hops, {t} thread(s)",
                               lambda: run_nodrix(exe, work, prog, step, t == 1),
                               lambda: gt.betweenness(g, norm=False)[0].a.copy(), t == 1)
                    check("betweenness", column(os.path.join(work, "nodes.csv"), "centr_between_unwt"), 2 * ref,
                          1e-9)
                if "close-unwt" in jobs:
                    prog = (f"NODRIX DATA_LINKS=links OUT_NODES=nodes LOGLEVEL=2 NTHREADS={t}; "
                            "CENTRALITY CLOSE=UNWEIGHT CLOSE_NOPATH=ZERO;")
                    ref = pair(a, f"closeness by hops, {t} thread(s)",
                               lambda: run_nodrix(exe, work, prog, step, t == 1),
                               lambda: gt.closeness(g, harmonic=False).a.copy(), t == 1)
                    ref = np.nan_to_num(ref) * (reach - 1) / (n - 1)
                    mine = np.nan_to_num(column(os.path.join(work, "nodes.csv"), "centr_close_unwt"))
                    check("closeness", mine, ref, 1e-9)
                    if t == 1:
                        import igraph
                        ig = igraph.Graph(n=n, edges=links.tolist(), directed=False)
                        best_ig, theirs = float("inf"), None
                        for _ in range(a.repeat):
                            spent, theirs = timed(lambda: ig.closeness(normalized=True), True)
                            best_ig = min(best_ig, spent)
                        check("closeness (igraph)", mine, np.nan_to_num(np.asarray(theirs, dtype=float)) *
                              (reach - 1) / (n - 1), 1e-9)
                        mine_t = min(run_nodrix(exe, work, prog, step, True) for _ in range(a.repeat))
                        print(f"{'closeness by hops, 1 thread':40s} nodrix {mine_t:8.3f} s  igraph     "
                              f"{best_ig:8.3f} s (cpu)  ratio {mine_t / best_ig:5.2f}")
        if "eigen" in jobs:
            n, m = (int(x) for x in a.eigen_size.split(","))
            links = generate_powerlaw(n, m, 5)
            weights = np.ones(len(links), dtype=np.int64)
            write_csv(csv, links, weights)
            g, w = graph(n, links, weights)
            print(f"eigenvector: power-law graph, {n} nodes, {len(links)} links")
            first = None
            for t in threads:
                prog = (f"NODRIX DATA_LINKS=links OUT_NODES=nodes LOGLEVEL=2 NTHREADS={t}; "
                        "CENTRALITY EIGEN=UNWEIGHT;")
                gtroot.openmp_set_num_threads(t)
                ref = pair(a, f"eigenvector, {t} thread(s)",
                           lambda: run_nodrix(exe, work, prog, "Centrality (Eigen)", t == 1),
                           lambda: gt.eigenvector(g)[1].a.copy(), t == 1)
                # Node ids: nodrix numbers nodes by their first appearance.
                ids = column(os.path.join(work, "nodes.csv"), "node_id").astype(int)
                mine = np.zeros(n)
                mine[ids] = column(os.path.join(work, "nodes.csv"), "centr_eigen_unwt")
                worst = float(np.max(np.abs(mine - ref / np.max(np.abs(ref)))))
                print(f"  eigenvector: largest difference {worst:.2e}")
                if worst > 1e-5:
                    sys.exit("eigenvector: results differ")
                if first is None:
                    first = mine
                elif not np.array_equal(first, mine):
                    sys.exit(f"eigenvector: {t} threads changed a score")
            # Hubs and authorities on the same links, each turned one way or
            # the other at random, against graph-tool's hits.
            flip = np.random.default_rng(6).random(len(links)) < 0.5
            dlinks = np.where(flip[:, None], links[:, ::-1], links)
            write_csv(csv, dlinks, weights)
            dg = gt.Graph(directed=True)
            dg.add_vertex(n)
            dg.add_edge_list(dlinks)
            print(f"hub/authority: the same graph, directed")
            first = None
            for t in threads:
                prog = (f"NODRIX DATA_LINKS=links OUT_NODES=nodes LOGLEVEL=2 NTHREADS={t} "
                        "GRAPH_DIRECTION=DIRECTED; CENTRALITY HUB=UNWEIGHT AUTH=UNWEIGHT;")
                gtroot.openmp_set_num_threads(t)
                ref = pair(a, f"hub/authority, {t} thread(s)",
                           lambda: run_nodrix(exe, work, prog, "Centrality (HubAuth)", t == 1),
                           lambda: [p.a.copy() for p in gt.hits(dg)[1:]], t == 1)
                ids = column(os.path.join(work, "nodes.csv"), "node_id").astype(int)
                mine = np.zeros((2, n))
                for k, name in enumerate(("centr_auth_unwt", "centr_hub_unwt")):
                    mine[k, ids] = column(os.path.join(work, "nodes.csv"), name)
                    worst = float(np.max(np.abs(mine[k] - ref[k] / np.max(np.abs(ref[k])))))
                    print(f"  {name}: largest difference {worst:.2e}")
                    if worst > 1e-5:
                        sys.exit("hub/authority: results differ")
                if first is None:
                    first = mine
                elif not np.array_equal(first, mine):
                    sys.exit(f"hub/authority: {t} threads changed a score")
        # OUT has one row per link of each path: a sink's distance is the sum
        # of its path's weights.
        def check_paths(n, ref):
            rows = np.genfromtxt(os.path.join(work, "paths.csv"), delimiter=",", names=True)
            sums = np.zeros(n)
            np.add.at(sums, rows["sink"].astype(int), rows["weight"])
            reached = np.zeros(n, dtype=bool)
            reached[rows["sink"].astype(int)] = True
            check("distances", sums[reached], ref[reached], 0.0)

        if "shortpath" in jobs:
            n, m = 200000, 1000000
            links, weights = generate(n, m, 3)
            write_csv(csv, links, weights)
            g, w = graph(n, links, weights)
            print(f"single-source paths: {n} nodes, {len(links)} links")
            gtroot.openmp_set_num_threads(1)
            prog = "NODRIX DATA_LINKS=links LOGLEVEL=2; SHORTPATH OUT=paths SOURCE_ID=0;"
            ref = pair(a, "shortest distances from one source",
                       lambda: run_nodrix(exe, work, prog, "Nodrix_ShortPath search", True),
                       lambda: gt.shortest_distance(g, source=g.vertex(0), weights=w).a.copy(), True)
            check_paths(n, ref)
        if "shortpath-all" in jobs:
            n, m = (int(x) for x in a.all_pairs_size.split(","))
            links, weights = generate(n, m, 6)
            write_csv(csv, links, weights)
            g, w = graph(n, links, weights)
            print(f"all-pairs paths: {n} nodes, {len(links)} links")
            gtroot.openmp_set_num_threads(1)
            pair(a, "shortest distances between all pairs",
                 lambda: run_nodrix(exe, work, "NODRIX DATA_LINKS=links LOGLEVEL=2; SHORTPATH;",
                                    "Nodrix_ShortPath search", True),
                 lambda: gt.shortest_distance(g, weights=w), True)
            run_nodrix(exe, work, "NODRIX DATA_LINKS=links LOGLEVEL=2; SHORTPATH OUT=paths SOURCE_ID=0;",
                       "Nodrix_ShortPath search", True)
            check_paths(n, gt.shortest_distance(g, source=g.vertex(0), weights=w).a.copy())


if __name__ == "__main__":
    main()
