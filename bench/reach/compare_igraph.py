#!/usr/bin/python3
"""Times nodrix's REACH counts against python3-igraph on the same generated links.

    compare_igraph.py [--nodes 1000000 --links 5000000 --clusters 1000]
                      [--threads N] [--nodrix build/release/bin/nodrix]

A random undirected graph (no self links or duplicates; nine links in ten
join two nodes of one of `clusters` blocks of consecutive ids, the others any
two nodes) is written as CSV once, with a nodes data set that gives each node
its block as cluster. Runs, each checked before it is timed:

1. `REACH EACH_SOURCE LIMIT=2 OUT_COUNTS=` on the whole graph against igraph's
   `neighborhood_size(order=2)`: every node's count must equal igraph's size.
2. The same per cluster (`BY_CLUSTER`, counts only, so on worker threads) at
   NTHREADS=1 and at the machine's cores, against igraph's
   `neighborhood_size(order=2)` on each cluster's induced subgraph (its
   construction is not timed); the two thread counts must give the same rows.

The nodrix time is the CPU (sequential) or real (threaded) time of the
timing line of the sets (LOGLEVEL=1, "QVGR_GraphReach_Comp" or
"QVGR_GraphReach_CompDecompAllThreaded"): the engine's work, without reading
the links or writing OUT_COUNTS, whose time is printed beside it. igraph's is its
process CPU time around the call. Peak memory is the largest resident size of
each nodrix call. Ratios below 1 mean nodrix is faster.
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


def generate(n, m, seed, blocks=1, inside=0.0):
    """m distinct links of n nodes; a share `inside` of them joins two nodes of
    one of `blocks` equal blocks of consecutive ids, the rest any two nodes."""
    rng = np.random.default_rng(seed)
    size = n // blocks
    keys = np.empty(0, dtype=np.int64)
    while len(keys) < m:
        k = 2 * (m - len(keys)) + 16
        a = rng.integers(0, n, size=k)
        b = rng.integers(0, n, size=k)
        local = rng.random(k) < inside
        b[local] = (a[local] // size) * size + rng.integers(0, size, size=int(local.sum()))
        b = np.minimum(b, n - 1)
        keep = a != b
        lo, hi = np.minimum(a[keep], b[keep]), np.maximum(a[keep], b[keep])
        keys = np.unique(np.concatenate([keys, lo * n + hi]))
        if len(keys) > m:
            keys = rng.permutation(keys)[:m]
            keys.sort()
    return np.stack([keys // n, keys % n], axis=1)


def run_nodrix(exe, work, options, statement, out):
    prog = f"NODRIX DATA_LINKS=links {options} LOGLEVEL=1; {statement}"
    p = subprocess.Popen(["/usr/bin/time", "-f", "MAXRSS %M", exe, "--work", work, "-e", prog],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    stdout, stderr = p.communicate()
    if p.returncode != 0:
        sys.exit(f"nodrix failed:\n{stdout}\n{stderr}")
    # The sets' own timing line (the engine calls), then the counts writers'.
    m = re.search(r"TIME in (QVGR_GraphReach_\w+)\s+cpu:\s+([\d.]+) real:\s+([\d.]+)", stdout + stderr)
    w = re.search(r"TIME in NodrixInfo_AlgoReach\s+cpu:\s+([\d.]+) real:\s+([\d.]+)", stdout + stderr)
    if m is None or w is None:
        sys.exit(f"no timing lines for REACH:\n{stdout}\n{stderr}")
    rss = int(re.search(r"MAXRSS (\d+)", stderr).group(1))
    with open(os.path.join(work, out + ".csv")) as f:
        header = f.readline().strip().split(",")
        data = np.loadtxt(f, delimiter=",", ndmin=2)
    cols = {name: data[:, i] for i, name in enumerate(header)}
    return float(m.group(2)), float(m.group(3)), float(w.group(2)), cols, rss


def timed(fn):
    t0 = time.process_time()
    out = fn()
    return time.process_time() - t0, out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodes", type=int, default=1000000)
    ap.add_argument("--links", type=int, default=5000000)
    ap.add_argument("--clusters", type=int, default=1000)
    ap.add_argument("--threads", type=int, default=os.cpu_count())
    ap.add_argument("--nodrix", default=os.path.join(os.path.dirname(__file__), "../../build/release/bin/nodrix"))
    a = ap.parse_args()
    exe = os.path.abspath(a.nodrix)
    n = a.nodes

    with tempfile.TemporaryDirectory() as work:
        links = generate(n, a.links, 1, a.clusters, 0.9)
        with open(os.path.join(work, "links.csv"), "w") as f:
            f.write("from_id,to_id\n")
            np.savetxt(f, links, fmt="%d", delimiter=",")
        cluster = np.minimum(np.arange(n) // (n // a.clusters), a.clusters - 1)
        with open(os.path.join(work, "nodes.csv"), "w") as f:
            f.write("id,cluster\n")
            np.savetxt(f, np.stack([np.arange(n), cluster], axis=1), fmt="%d", delimiter=",")
        print(f"{n} nodes, {len(links)} links, {a.clusters} clusters")

        # 1. Whole graph.
        g = igraph.Graph(n=n, edges=links, directed=False)
        ti, sizes = timed(lambda: g.neighborhood_size(order=2))
        cpu, real, write, cols, rss = run_nodrix(exe, work, "", "REACH EACH_SOURCE LIMIT=2 OUT_COUNTS=counts;",
                                                 "counts")
        got = np.zeros(n)
        got[cols["node_id"].astype(int)] = cols["count"]
        if len(cols["count"]) != n or not np.array_equal(got, np.asarray(sizes, dtype=float)):
            sys.exit("whole graph: the counts differ from igraph's neighbourhood sizes")
        print(f"  checksum: sum of counts nodrix {int(got.sum())} igraph {int(np.sum(sizes))}")
        print(f"{'whole graph, EACH_SOURCE LIMIT=2':40s} nodrix {cpu:7.3f} s cpu  igraph {ti:7.3f} s  "
              f"ratio {cpu / ti:5.2f}  (+ {write:.3f} s cpu writing OUT_COUNTS; nodrix peak RSS {rss / 1024:.0f} MB)")

        # 2. Per cluster: igraph on each induced subgraph, nodrix on 1 and N threads.
        member = [np.flatnonzero(cluster == c) for c in range(a.clusters)]
        subs = [g.induced_subgraph(m.tolist()) for m in member]
        ti, sub_sizes = timed(lambda: [s.neighborhood_size(order=2) for s in subs])
        want = np.zeros(n)
        for m, s in zip(member, sub_sizes):
            want[m] = s
        stmt = "REACH EACH_SOURCE BY_CLUSTER LIMIT=2 OUT_COUNTS=counts;"
        rows = {}
        for threads in sorted({1, a.threads}):
            cpu, real, write, cols, rss = run_nodrix(exe, work, f"DATA_NODES=nodes NTHREADS={threads}", stmt,
                                                     "counts")
            got = np.zeros(n)
            got[cols["id"].astype(int)] = cols["count"]
            if len(cols["count"]) != n or not np.array_equal(got, want):
                sys.exit(f"by cluster, {threads} threads: the counts differ from igraph's")
            rows[threads] = (real, rss, np.sort(np.stack([cols["id"], cols["count"], cols["count_not"]], 1), 0))
            print(f"{'by cluster, NTHREADS=%d' % threads:40s} nodrix {real:7.3f} s real  igraph {ti:7.3f} s  "
                  f"ratio {real / ti:5.2f}  (+ {write:.3f} s cpu writing OUT_COUNTS; nodrix peak RSS "
                  f"{rss / 1024:.0f} MB)")
        if len(rows) == 2:
            one, many = rows[1], rows[a.threads]
            if not np.array_equal(one[2], many[2]):
                sys.exit("by cluster: 1 and N threads give different rows")
            speedup = one[0] / many[0]
            print(f"by cluster speed-up at {a.threads} threads: {speedup:.2f} x "
                  f"({speedup / a.threads:.2f} x cores; target 0.7)")


if __name__ == "__main__":
    main()
