#!/usr/bin/python3
"""Times nodrix's PageRank against graph-tool's on the same power-law graph.

    compare_pagerank.py [--nodrix build/release/bin/nodrix] [--nodes 500000] [--links 2500000]
                        [--threads 1,8] [--repeat 3] [--eigen]

The graph is directed, its ends drawn with probabilities proportional to
(rank + 10)^-0.8 (a power-law degree distribution; the nodes then numbered
at random), without self links or repeated links; nodes without links are
left out (--nodes is the number drawn from), those without out-links are
dangling. Both sides run alpha 0.85 and stop when the scores change by
at most 1e-9 in sum (nodrix PAGERANK_TOL=, graph-tool's epsilon). nodrix's
time is that of the engine's own timing line (LOGLEVEL=2) "Centrality
(PageRank)"; graph-tool's that of its call alone, without building its
graph, at the same number of OpenMP threads (graph_tool.openmp_set_num_threads).
One thread is timed in CPU seconds, more threads in real seconds; each pair
runs --repeat times, alternating, and the best of each side is kept. The
scores are compared (summed absolute difference) and nodrix's scores must
be the same at every thread count. With --eigen the undirected graph's
weighted eigenvector centrality (CENTRALITY EIGEN=WEIGHT, the Lanczos solver)
is timed too, nodrix alone (for a before and after of a change). graph-tool
comes from Debian (python3-graph-tool), installed by bench/setup.
"""
import argparse
import os
import sys
import tempfile
import time
import warnings

import numpy as np

warnings.simplefilter("ignore")
import graph_tool as gtroot  # noqa: E402
import graph_tool.all as gt  # noqa: E402

import compare_graphtool  # noqa: E402  (beside this script: its run_nodrix)


def generate(n, m, seed):
    rng = np.random.default_rng(seed)
    p = (np.arange(n) + 10.0) ** -0.8
    p /= p.sum()
    label = rng.permutation(n)
    keys = np.empty(0, dtype=np.int64)
    while len(keys) < m:
        k = 2 * (m - len(keys)) + 16
        a, b = label[rng.choice(n, size=k, p=p)], label[rng.choice(n, size=k, p=p)]
        new = np.setdiff1d(np.unique((a * n + b)[a != b]), keys)
        keys = np.concatenate([keys, rng.permutation(new)[: m - len(keys)]])
    links = np.stack([keys // n, keys % n], axis=1)[rng.permutation(m)]
    # Nodes without links are left out and the others numbered in order of
    # appearance, as nodrix numbers them.
    uniq, first = np.unique(links.ravel(), return_index=True)
    remap = np.empty(n, dtype=np.int64)
    remap[uniq[np.argsort(first)]] = np.arange(len(uniq))
    return remap[links], rng.integers(1, 21, size=m), len(uniq)


def run_nodrix(exe, work, statement, step, options, cpu):
    prog = f"NODRIX DATA_LINKS=links OUT_NODES=nodes LOGLEVEL=2 {options}; {statement}"
    seconds = compare_graphtool.run_nodrix(exe, work, prog, step, cpu)
    with open(os.path.join(work, "nodes.csv")) as f:
        header = f.readline().strip().split(",")
        data = np.genfromtxt(f, delimiter=",")
    return seconds, {name: data[:, i] for i, name in enumerate(header)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodrix", default="build/release/bin/nodrix")
    ap.add_argument("--nodes", type=int, default=500000)
    ap.add_argument("--links", type=int, default=2500000)
    ap.add_argument("--threads", default="1,8")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--eigen", action="store_true")
    a = ap.parse_args()
    exe = os.path.abspath(a.nodrix)
    links, weights, n = generate(a.nodes, a.links, 7)
    print(f"power-law graph: {n} nodes, {len(links)} links, "
          f"{n - len(np.unique(links[:, 0]))} dangling, largest in-degree "
          f"{np.bincount(links[:, 1]).max()}")
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "links.csv"), "w") as f:
            f.write("from_id,to_id,weight\n")
            np.savetxt(f, np.column_stack([links, weights]), fmt="%d", delimiter=",")
        g = gt.Graph(directed=True)
        g.add_vertex(n)
        g.add_edge_list(links)
        seen = None
        for t in [int(x) for x in a.threads.split(",")]:
            cpu = t == 1
            gtroot.openmp_set_num_threads(t)
            clock = time.process_time if cpu else time.perf_counter
            mine = theirs = float("inf")
            for _ in range(a.repeat):
                tm, cols = run_nodrix(exe, work, "CENTRALITY PAGERANK=UNWEIGHT PAGERANK_TOL=1e-9;",
                                      "Centrality (PageRank)", f"NTHREADS={t} GRAPH_DIRECTION=DIRECTED", cpu)
                mine = min(mine, tm)
                t0 = clock()
                ref = gt.pagerank(g, damping=0.85, epsilon=1e-9).a
                theirs = min(theirs, clock() - t0)
            got = cols["centr_pagerank_unwt"]
            diff = float(np.sum(np.abs(got - ref)))
            if seen is not None and not np.array_equal(seen, got):
                sys.exit(f"nodrix's scores at {t} threads differ from those at the first thread count")
            seen = got
            print(f"pagerank, {t} thread(s) ({'cpu' if cpu else 'real'} s): nodrix {mine:.3f}  graph-tool "
                  f"{theirs:.3f}  ratio {mine / theirs:.2f}  summed difference {diff:.2e}")
        if a.eigen:
            best = float("inf")
            for _ in range(a.repeat):
                tm, cols = run_nodrix(exe, work, "CENTRALITY EIGEN=WEIGHT;", "Centrality (Eigen)", "", True)
                best = min(best, tm)
            print(f"eigenvector centrality (weighted, undirected; cpu s): nodrix {best:.3f}  "
                  f"checksum {np.sum(cols['centr_eigen_wt']):.12g}")


if __name__ == "__main__":
    main()
