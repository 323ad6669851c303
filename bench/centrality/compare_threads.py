#!/usr/bin/python3
"""Times nodrix's threaded and by-cluster centrality against python3-igraph.

    compare_threads.py [--nodes 20000 --links 100000] [--threads 1,2,4,8]
                       [--cluster-nodes 1000000 --clusters 10000 --cluster-links 3000000]
                       [--nodrix build/release/bin/nodrix]

1. Threaded passes: a random graph (uniform links, no self links or
   duplicates, integer weights 1..9); betweenness (both kinds) and closeness
   at each NTHREADS, against igraph's single-threaded betweenness and
   closeness on the same links. The results are compared first (nodrix's raw
   betweenness is twice igraph's on an undirected graph; closeness under
   CLOSE_NOPATH=ZERO is igraph's normalised closeness times the share of the
   graph a node reaches). Times are elapsed seconds: nodrix's from the
   engine's timing line of the pass (LOGLEVEL=2, reading and writing not
   counted), igraph's around the call. The ratio is igraph / nodrix (above 1:
   nodrix is faster).
2. A threaded pass on a 100-node graph: its elapsed time (the wait ends with
   the last worker, not at a poll).
3. BY_CLUSTER: clusters of equal size, most links inside them; nodrix's time
   is the whole by-cluster step (building every subgraph included), igraph's
   the betweenness and closeness calls on the clusters' induced subgraphs,
   built beforehand and not counted.
Peak memory is the largest resident size of the nodrix calls of each part.
"""
import argparse
import os
import re
import resource
import subprocess
import sys
import tempfile
import time

import igraph
import numpy as np


def generate(n, m, seed, cluster=None, inside=0.9):
    """m distinct links without self links; with `cluster`, a share `inside`
    of them join two nodes of one cluster."""
    rng = np.random.default_rng(seed)
    keys = np.empty(0, dtype=np.int64)
    while len(keys) < m:
        k = 2 * (m - len(keys)) + 16
        a = rng.integers(0, n, size=k)
        if cluster is None:
            b = rng.integers(0, n, size=k)
        else:
            size = n // cluster
            same = rng.random(k) < inside
            b = np.where(same, (a // size) * size + rng.integers(0, size, size=k), rng.integers(0, n, size=k))
        keep = a != b
        lo, hi = np.minimum(a[keep], b[keep]), np.maximum(a[keep], b[keep])
        keys = np.unique(np.concatenate([keys, lo * n + hi]))
    keys = rng.permutation(keys)[:m]
    links = np.stack([keys // n, keys % n], axis=1)
    return links, rng.integers(1, 10, size=len(links))


def write_links(path, links, weights):
    with open(path, "w") as f:
        f.write("from_id,to_id,weight\n")
        np.savetxt(f, np.column_stack([links, weights]), fmt="%d", delimiter=",")


def run_nodrix(exe, work, options, statement, step):
    prog = f"NODRIX DATA_LINKS=links OUT_NODES=nodes LOGLEVEL=2 {options}; {statement}"
    p = subprocess.run([exe, "--work", work, "-e", prog], capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"nodrix failed:\n{p.stderr[-3000:]}")
    rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    times = re.findall(r"TIME in " + re.escape(step) + r"\s+cpu:\s+([\d.]+) real:\s+([\d.]+)", p.stderr)
    if not times:
        sys.exit(f"no timing line for {step}:\n{p.stderr[-3000:]}")
    with open(os.path.join(work, "nodes.csv")) as f:
        header = f.readline().strip().split(",")
        data = np.genfromtxt(f, delimiter=",", ndmin=2)
    return sum(float(r) for _, r in times), {name: data[:, i] for i, name in enumerate(header)}, rss


def timed(fn):
    t0 = time.perf_counter()
    out = fn()
    return time.perf_counter() - t0, out


def compare(name, mine, theirs):
    mine, theirs = np.asarray(mine, dtype=float), np.asarray(theirs, dtype=float)
    ok = ~(np.isnan(mine) | np.isnan(theirs))
    scale = np.maximum(np.abs(theirs[ok]), 1e-300)
    rel = float(np.max(np.abs(mine[ok] - theirs[ok]) / scale)) if ok.any() else 0.0
    print(f"  {name}: checksum nodrix {np.sum(mine[ok]):.10g} igraph {np.sum(theirs[ok]):.10g}, "
          f"max relative difference {rel:.2e}")
    if rel > 1e-9:
        sys.exit(f"{name}: results differ")


def report(name, mine, theirs):
    print(f"  {name:40s} nodrix {mine:8.3f} s  igraph {theirs:8.3f} s  igraph/nodrix {theirs / mine:6.2f}")


def closeness_ref(g, n):
    ref = np.asarray(g.closeness(normalized=True), dtype=float)
    member = np.asarray(g.connected_components().membership)
    reach = np.bincount(member)[member]
    return ref * (reach - 1) / (n - 1)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodes", type=int, default=20000)
    ap.add_argument("--links", type=int, default=100000)
    ap.add_argument("--threads", default="1,2,4,8")
    ap.add_argument("--cluster-nodes", type=int, default=1000000)
    ap.add_argument("--clusters", type=int, default=10000)
    ap.add_argument("--cluster-links", type=int, default=3000000)
    ap.add_argument("--nodrix", default=os.path.join(os.path.dirname(__file__), "../../build/release/bin/nodrix"))
    a = ap.parse_args()
    exe = os.path.abspath(a.nodrix)
    threads = [int(t) for t in a.threads.split(",")]
    print(f"{os.cpu_count()} cores")

    with tempfile.TemporaryDirectory() as work:
        # ---- 1. threaded passes
        links, weights = generate(a.nodes, a.links, 1)
        write_links(os.path.join(work, "links.csv"), links, weights)
        g = igraph.Graph(n=a.nodes, edges=links.tolist(), directed=False)
        w = weights.astype(float).tolist()
        print(f"threaded passes: {a.nodes} nodes, {len(links)} links")
        cases = [
            ("betweenness unweighted", "CENTRALITY BETWEEN=UNWEIGHT BETWEEN_NORM=NO;", "Centrality (Close/Between-UnWt)",
             "centr_between_unwt", lambda: 2 * np.asarray(g.betweenness(directed=False))),
            ("betweenness weighted", "CENTRALITY BETWEEN=WEIGHT BETWEEN_NORM=NO;", "Centrality (Close/Between-Wt)",
             "centr_between_wt", lambda: 2 * np.asarray(g.betweenness(directed=False, weights=w))),
            ("closeness unweighted", "CENTRALITY CLOSE=UNWEIGHT CLOSE_NOPATH=ZERO;", "Centrality (Close/Between-UnWt)",
             "centr_close_unwt", lambda: closeness_ref(g, a.nodes)),
        ]
        peak = 0
        for name, statement, step, column, reference in cases:
            ti, ref = timed(reference)
            for t in threads:
                tn, cols, rss = run_nodrix(exe, work, f"NTHREADS={t}", statement, step)
                peak = max(peak, rss)
                compare(f"{name} NTHREADS={t}", cols[column], ref)
                report(f"{name} NTHREADS={t}", tn, ti)
        print(f"  nodrix peak RSS {peak / 1024:.0f} MB")

        # ---- 2. a small graph on threads
        small, sw = generate(100, 300, 3)
        write_links(os.path.join(work, "links.csv"), small, sw)
        tn, _, _ = run_nodrix(exe, work, "NTHREADS=8", "CENTRALITY BETWEEN=BOTH CLOSE=BOTH;",
                              "Centrality (Close/Between-Wt)")
        print(f"100 nodes, 300 links, NTHREADS=8: weighted pass {tn * 1000:.1f} ms")

        # ---- 3. by cluster
        n, k = a.cluster_nodes, a.clusters
        size = n // k
        links, weights = generate(n, a.cluster_links, 4, cluster=k)
        write_links(os.path.join(work, "links.csv"), links, weights)
        with open(os.path.join(work, "nodes_in.csv"), "w") as f:
            f.write("id,cluster\n")
            np.savetxt(f, np.column_stack([np.arange(n), np.arange(n) // size]), fmt="%d", delimiter=",")
        cl = links // size
        inner = links[cl[:, 0] == cl[:, 1]]
        print(f"by cluster: {n} nodes in {k} clusters, {len(links)} links ({len(inner)} inside clusters)")
        order = np.argsort(inner[:, 0] // size, kind="stable")
        inner = inner[order]
        bounds = np.searchsorted(inner[:, 0] // size, np.arange(k + 1))
        subs = [igraph.Graph(n=size, edges=(inner[bounds[c]:bounds[c + 1]] - c * size).tolist())
                for c in range(k)]

        def loop():
            between = np.empty(n)
            close = np.empty(n)
            for c, sg in enumerate(subs):
                between[c * size:(c + 1) * size] = sg.betweenness(directed=False)
                close[c * size:(c + 1) * size] = closeness_ref(sg, size)
            return between, close

        ti, (between, close) = timed(loop)
        peak = 0
        for t in threads:
            tn, cols, rss = run_nodrix(exe, work, f"DATA_NODES=nodes_in NTHREADS={t}",
                                       "CENTRALITY BETWEEN=UNWEIGHT CLOSE=UNWEIGHT CLOSE_NOPATH=ZERO "
                                       "BETWEEN_NORM=NO BY_CLUSTER;", "QVGR_GraphCentr_CalcCentralityDecomp2")
            peak = max(peak, rss)
            ids = cols["id"].astype(np.int64)
            compare(f"by-cluster betweenness NTHREADS={t}", cols["centr_between_unwt"], 2 * between[ids])
            compare(f"by-cluster closeness NTHREADS={t}", cols["centr_close_unwt"], close[ids])
            report(f"by cluster NTHREADS={t}", tn, ti)
        print(f"  nodrix peak RSS {peak / 1024:.0f} MB")


if __name__ == "__main__":
    main()
