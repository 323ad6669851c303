#!/usr/bin/python3
"""Times the engine's graph cores against graph-tool, igraph and scipy side by side.

    compare_cores.py [--scale 1.0] [--repeat 3] [--jobs clustering,bicon,strong,mst]
                     [--nodrix build/release/bin/nodrix]

The jobs and their graphs (sizes times --scale):
  clustering  local clustering coefficient, power-law 0.5M nodes / 2.5M links
  bicon       biconnected components, the same power-law graph
  strong      strong components, uniform digraph 1M / 5M
  mst         minimum spanning tree, uniform 1M / 5M, integer weights 1..1000

Each graph is written as CSV once. Every job then runs alternately in nodrix
and in each peer, --repeat times, and the best wall time of each is printed
with the ratio. The nodrix time is the real time of the engine's own timing
line of the algorithm (LOGLEVEL=2), so reading and writing CSV is not
counted; the peers' is the library call alone, without building their graph.
graph-tool runs with 1 and with 8 OpenMP threads. The results are compared
first (clustering values against igraph's, component counts, the tree's weight).
End to end, each job then runs once more as a whole: nodrix's real time of
the process (reading the CSV, building, the algorithm, writing its output
data set) against the fastest peer reading the same CSV with pandas,
building its graph, calling and writing its result with pandas.
graph-tool comes from Debian's python3-graph-tool: run bench/setup first.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))


def dedupe(a, b, n, directed):
    keep = a != b
    a, b = a[keep], b[keep]
    if not directed:
        a, b = np.minimum(a, b), np.maximum(a, b)
    key = np.unique(a.astype(np.int64) * n + b)
    return np.stack([key // n, key % n], axis=1)


def uniform(n, m, seed, directed):
    rng = np.random.default_rng(seed)
    out = np.empty((0, 2), dtype=np.int64)
    while len(out) < m:
        extra = rng.integers(0, n, size=(int(1.1 * (m - len(out))) + 16, 2))
        out = dedupe(np.concatenate([out[:, 0], extra[:, 0]]), np.concatenate([out[:, 1], extra[:, 1]]), n,
                     directed)
    return out[rng.permutation(len(out))[:m]]


def power_law(n, m, seed, gamma=2.5):
    """Chung-Lu ends: node i drawn with weight (i + 1)^(-1 / (gamma - 1))."""
    rng = np.random.default_rng(seed)
    w = (np.arange(n) + 1.0) ** (-1.0 / (gamma - 1.0))
    p = w / w.sum()
    perm = rng.permutation(n)
    out = np.empty((0, 2), dtype=np.int64)
    while len(out) < m:
        k = int(1.3 * (m - len(out))) + 16
        a, b = perm[rng.choice(n, size=k, p=p)], perm[rng.choice(n, size=k, p=p)]
        out = dedupe(np.concatenate([out[:, 0], a]), np.concatenate([out[:, 1], b]), n, False)
    return out[rng.permutation(len(out))[:m]]


def write_csv(path, links, weights=None):
    with open(path, "w") as f:
        if weights is None:
            f.write("from_id,to_id\n")
            np.savetxt(f, links, fmt="%d", delimiter=",")
        else:
            f.write("from_id,to_id,weight\n")
            np.savetxt(f, np.column_stack([links, weights]), fmt="%d", delimiter=",")


def run_nodrix(exe, work, links, options, statement, step):
    prog = f"NODRIX DATA_LINKS={links} LOGLEVEL=2 {options}; {statement}"
    p = subprocess.run([exe, "--work", work, "-e", prog], capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"nodrix failed:\n{p.stderr}")
    m = re.search(r"TIME in " + re.escape(step) + r"\s+cpu:\s+([\d.]+) real:\s+([\d.]+)", p.stderr)
    if m is None:
        sys.exit(f"no timing line for {step}:\n{p.stderr}")
    return float(m.group(2)), p.stderr


def nodrix_wall(exe, work, links, options, statement):
    t0 = time.perf_counter()
    p = subprocess.run([exe, "--work", work, "-e", f"NODRIX DATA_LINKS={links} {options}; {statement}"],
                       capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"nodrix failed:\n{p.stderr}")
    return time.perf_counter() - t0


def wall(fn):
    t0 = time.perf_counter()
    out = fn()
    return time.perf_counter() - t0, out


def column(path, name):
    with open(path) as f:
        header = f.readline().strip().split(",")
        data = np.genfromtxt(f, delimiter=",")
    return data[:, header.index(name)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--jobs", default="clustering,bicon,strong,mst")
    ap.add_argument("--nodrix", default=os.path.join(HERE, "../../build/release/bin/nodrix"))
    args = ap.parse_args()
    jobs = args.jobs.split(",")
    exe = os.path.abspath(args.nodrix)

    import graph_tool.all as gt
    import igraph
    import pandas as pd
    import scipy.sparse as sp
    import scipy.sparse.csgraph as csg

    def gt_threads(k):
        gt.openmp_set_num_threads(k)

    s = args.scale
    work = tempfile.mkdtemp(prefix="cores_")
    rows = []

    def race(name, mine, peers):
        best = {"nodrix": float("inf")}
        for _ in range(args.repeat):
            best["nodrix"] = min(best["nodrix"], mine())
            for pname, fn in peers:
                best[pname] = min(best.get(pname, float("inf")), fn())
        for pname, _ in peers:
            rows.append((name, best["nodrix"], pname, best[pname]))
            print(f"{name:12s} nodrix {best['nodrix']:7.3f} s  {pname:14s} {best[pname]:7.3f} s  "
                  f"ratio {best['nodrix'] / best[pname]:5.2f}", flush=True)

    def end_to_end(name, links, options, statement, pname, peer):
        mine, theirs = float("inf"), float("inf")
        for _ in range(args.repeat):
            mine = min(mine, nodrix_wall(exe, work, links, options, statement))
            theirs = min(theirs, wall(peer)[0])
        print(f"{name:12s} end to end: nodrix {mine:7.3f} s  {pname:14s} {theirs:7.3f} s  "
              f"ratio {mine / theirs:5.2f}", flush=True)

    def read_links(name):
        return pd.read_csv(os.path.join(work, name + ".csv")).to_numpy()

    def write_out(name, columns):
        pd.DataFrame(columns).to_csv(os.path.join(work, name + ".csv"), index=False)

    if "clustering" in jobs or "bicon" in jobs:
        n, m = int(500000 * s), int(2500000 * s)
        pl = power_law(n, m, 1)
        write_csv(os.path.join(work, "pl.csv"), pl)
        g = gt.Graph(directed=False)
        g.add_vertex(n)
        g.add_edge_list(pl)
        ig = igraph.Graph(n=n, edges=pl.tolist(), directed=False)
        opts = f"DATA_NODES=plnodes OUT_NODES=out"
        with open(os.path.join(work, "plnodes.csv"), "w") as f:
            f.write("node_id\n")
            np.savetxt(f, np.arange(n), fmt="%d")
        if "clustering" in jobs:
            run_nodrix(exe, work, "pl", opts, "CENTRALITY CLUSTERING_COEF;", "Centrality (ClusterCoeff)")
            mine = np.zeros(n)
            mine[column(os.path.join(work, "out.csv"), "node_id").astype(np.int64)] = \
                column(os.path.join(work, "out.csv"), "centr_cluster")
            theirs = np.asarray(ig.transitivity_local_undirected(mode="zero"))
            diff = float(np.max(np.abs(mine - theirs)))
            print(f"clustering: largest difference to igraph {diff:.2e}")
            if diff > 1e-12:
                sys.exit("clustering differs")

            def gt_cc(k):
                gt_threads(k)
                return wall(lambda: gt.local_clustering(g))[0]

            race("clustering",
                 lambda: run_nodrix(exe, work, "pl", opts, "CENTRALITY CLUSTERING_COEF;",
                                    "Centrality (ClusterCoeff)")[0],
                 [("graph-tool x1", lambda: gt_cc(1)), ("graph-tool x8", lambda: gt_cc(8)),
                  ("igraph", lambda: wall(lambda: ig.transitivity_local_undirected(mode="zero"))[0])])

            def ig_cc_e2e():
                ids = pd.read_csv(os.path.join(work, "plnodes.csv"))["node_id"].to_numpy()
                h = igraph.Graph(n=len(ids), edges=read_links("pl")[:, :2], directed=False)
                write_out("peer", {"node_id": ids, "centr_cluster": h.transitivity_local_undirected(mode="zero")})

            end_to_end("clustering", "pl", opts, "CENTRALITY CLUSTERING_COEF;", "igraph", ig_cc_e2e)
        if "bicon" in jobs:
            step = "QVGR_GraphBiConComp_CalcComp"
            _, log = run_nodrix(exe, work, "pl", "", "BICONCOMP;", step)

            def gt_bicon(k):
                gt_threads(k)
                return wall(lambda: gt.label_biconnected_components(g))[0]

            comp, art, _ = gt.label_biconnected_components(g)
            print(f"bicon: graph-tool {len(set(comp.a))} components, {int(np.sum(art.a))} articulation points")
            race("bicon", lambda: run_nodrix(exe, work, "pl", "", "BICONCOMP;", step)[0],
                 [("graph-tool x1", lambda: gt_bicon(1)), ("graph-tool x8", lambda: gt_bicon(8)),
                  ("igraph", lambda: wall(lambda: ig.biconnected_components())[0])])

            def gt_bicon_e2e():
                gt_threads(1)
                ends = read_links("pl")
                h = gt.Graph(directed=False)
                h.add_vertex(n)
                h.add_edge_list(ends[:, :2])
                bicomp, articulation, _ = gt.label_biconnected_components(h)
                write_out("peer", {"from_id": ends[:, 0], "to_id": ends[:, 1], "bicomp_id": bicomp.a})
                write_out("peern", {"node_id": np.arange(n), "art_point": articulation.a})

            end_to_end("bicon", "pl", "OUT_NODES=out OUT_LINKS=outl", "BICONCOMP;", "graph-tool x1", gt_bicon_e2e)

    if "strong" in jobs:
        n, m = int(1000000 * s), int(5000000 * s)
        un = uniform(n, m, 2, True)
        write_csv(os.path.join(work, "dg.csv"), un)
        g = gt.Graph(directed=True)
        g.add_vertex(n)
        g.add_edge_list(un)
        adj = sp.csr_matrix((np.ones(len(un)), (un[:, 0], un[:, 1])), shape=(n, n))
        step = "QVGR_GraphConComp_CalcComp"
        run_nodrix(exe, work, "dg", "GRAPH_DIRECTION=DIRECTED OUT_NODES=out", "CONCOMP;", step)
        mine = len(np.unique(column(os.path.join(work, "out.csv"), "comp_id")))
        theirs = csg.connected_components(adj, directed=True, connection="strong")[0]
        print(f"strong: nodrix {mine} components, scipy {theirs}")
        if mine != theirs:
            sys.exit("strong components differ")

        def gt_strong(k):
            gt_threads(k)
            return wall(lambda: gt.label_components(g, directed=True))[0]

        race("strong", lambda: run_nodrix(exe, work, "dg", "GRAPH_DIRECTION=DIRECTED", "CONCOMP;", step)[0],
             [("scipy", lambda: wall(lambda: csg.connected_components(adj, directed=True,
                                                                       connection="strong"))[0]),
              ("graph-tool x1", lambda: gt_strong(1)), ("graph-tool x8", lambda: gt_strong(8))])

        def scipy_strong_e2e():
            ends = read_links("dg")
            a = sp.csr_matrix((np.ones(len(ends)), (ends[:, 0], ends[:, 1])), shape=(n, n))
            write_out("peer", {"node_id": np.arange(n),
                               "comp_id": csg.connected_components(a, directed=True, connection="strong")[1]})

        end_to_end("strong", "dg", "GRAPH_DIRECTION=DIRECTED OUT_NODES=out", "CONCOMP;", "scipy", scipy_strong_e2e)

    if "mst" in jobs:
        n, m = int(1000000 * s), int(5000000 * s)
        un = uniform(n, m, 3, False)
        wt = np.random.default_rng(4).integers(1, 1001, size=len(un))
        write_csv(os.path.join(work, "mst.csv"), un, wt)
        g = gt.Graph(directed=False)
        g.add_vertex(n)
        g.add_edge_list(un)
        ew = g.new_edge_property("double")
        ew.a = wt
        adj = sp.csr_matrix((wt.astype(float), (un[:, 0], un[:, 1])), shape=(n, n))
        step = "QVGR_GraphMST_CalcMst"
        run_nodrix(exe, work, "mst", "", "MINSPANTREE OUT=outl;", step)
        mine = float(np.sum(column(os.path.join(work, "outl.csv"), "weight")))
        theirs = float(csg.minimum_spanning_tree(adj).sum())
        print(f"mst: weight nodrix {mine:.0f} scipy {theirs:.0f}")
        if mine != theirs:
            sys.exit("spanning trees differ")

        def gt_mst(k):
            gt_threads(k)
            return wall(lambda: gt.min_spanning_tree(g, weights=ew))[0]

        race("mst", lambda: run_nodrix(exe, work, "mst", "", "MINSPANTREE OUT=outl;", step)[0],
             [("scipy", lambda: wall(lambda: csg.minimum_spanning_tree(adj))[0]),
              ("graph-tool x1", lambda: gt_mst(1)), ("graph-tool x8", lambda: gt_mst(8))])

        def scipy_mst_e2e():
            ends = read_links("mst")
            a = sp.csr_matrix((ends[:, 2].astype(float), (ends[:, 0], ends[:, 1])), shape=(n, n))
            tree = csg.minimum_spanning_tree(a).tocoo()
            write_out("peer", {"from_id": tree.row, "to_id": tree.col, "weight": tree.data})

        end_to_end("mst", "mst", "", "MINSPANTREE OUT=outl;", "scipy", scipy_mst_e2e)


if __name__ == "__main__":
    main()
