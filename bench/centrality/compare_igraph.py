#!/usr/bin/python3
"""Times nodrix's centrality against python3-igraph on the same generated links.

    compare_igraph.py [--nodes 20000 --links 100000] [--big-nodes 1000000 --big-links 10000000]
                      [--nodrix build/release/bin/nodrix]

A random graph (links drawn uniformly, no self links or duplicates, integer
weights 1..9) is written as CSV once; each metric then runs in its own
nodrix call and in igraph. The results are compared first (nodrix's raw
betweenness is twice igraph's on an undirected graph; closeness under
CLOSE_NOPATH=ZERO is igraph's normalised closeness times the share of the
graph a node reaches), then the times are printed with their ratio. The
nodrix time is the CPU time of the engine's own timing line of the metric
(LOGLEVEL=2), so reading and writing the CSV files is not counted; igraph's
is its process CPU time around the call, without building its graph. CPU
time keeps the ratio fair on a machine shared with other work; both run on
one thread. Peak memory is the largest resident size of a nodrix call.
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


def generate(n, m, seed):
    rng = np.random.default_rng(seed)
    links = set()
    out = np.empty((0, 2), dtype=np.int64)
    while len(out) < m:
        extra = rng.integers(0, n, size=(2 * (m - len(out)) + 16, 2))
        extra = extra[extra[:, 0] != extra[:, 1]]
        lo, hi = np.minimum(extra[:, 0], extra[:, 1]), np.maximum(extra[:, 0], extra[:, 1])
        key = np.unique(lo * n + hi)
        key = np.setdiff1d(key, np.fromiter(links, dtype=np.int64, count=len(links)))
        key = key[: m - len(out)]
        links.update(key.tolist())
        out = np.vstack([out, np.stack([key // n, key % n], axis=1)])
    weights = rng.integers(1, 10, size=len(out))
    return out, weights


def write_csv(path, links, weights):
    with open(path, "w") as f:
        f.write("from_id,to_id,weight\n")
        np.savetxt(f, np.column_stack([links, weights]), fmt="%d", delimiter=",")


def run_nodrix(exe, work, statement, step):
    prog = f"NODRIX DATA_LINKS=links OUT_NODES=nodes LOGLEVEL=2; {statement}"
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    p = subprocess.run([exe, "--work", work, "-e", prog], capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"nodrix failed:\n{p.stderr}")
    rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    m = re.search(r"TIME in " + re.escape(step) + r"\s+cpu:\s+([\d.]+) real:\s+([\d.]+)", p.stderr)
    if m is None:
        sys.exit(f"no timing line for {step}:\n{p.stderr}")
    cols = None
    with open(os.path.join(work, "nodes.csv")) as f:
        header = f.readline().strip().split(",")
        data = np.genfromtxt(f, delimiter=",")
    cols = {name: data[:, i] for i, name in enumerate(header)}
    return float(m.group(1)), cols, max(rss, before)


def timed(fn):
    t0 = time.process_time()
    out = fn()
    return time.process_time() - t0, out


def compare(name, mine, theirs):
    mine, theirs = np.asarray(mine, dtype=float), np.asarray(theirs, dtype=float)
    ok = ~(np.isnan(mine) | np.isnan(theirs))
    scale = np.maximum(np.abs(theirs[ok]), 1e-300)
    rel = float(np.max(np.abs(mine[ok] - theirs[ok]) / scale)) if ok.any() else 0.0
    print(f"  {name}: checksum nodrix {np.sum(mine[ok]):.10g} igraph {np.sum(theirs[ok]):.10g}, "
          f"max relative difference {rel:.2e}")
    if rel > 1e-9:
        sys.exit(f"{name}: results differ")


def report(name, mine, theirs, rss_kb):
    print(f"{name:36s} nodrix {mine:8.3f} s  igraph {theirs:8.3f} s  ratio {mine / theirs:5.2f}"
          f"  (nodrix peak RSS {rss_kb / 1024:.0f} MB)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodes", type=int, default=20000)
    ap.add_argument("--links", type=int, default=100000)
    ap.add_argument("--big-nodes", type=int, default=1000000)
    ap.add_argument("--big-links", type=int, default=10000000)
    ap.add_argument("--nodrix", default=os.path.join(os.path.dirname(__file__), "../../build/release/bin/nodrix"))
    a = ap.parse_args()
    exe = os.path.abspath(a.nodrix)

    with tempfile.TemporaryDirectory() as work:
        links, weights = generate(a.nodes, a.links, 1)
        write_csv(os.path.join(work, "links.csv"), links, weights)
        g = igraph.Graph(n=a.nodes, edges=links.tolist(), directed=False)
        w = weights.astype(float).tolist()
        print(f"{a.nodes} nodes, {len(links)} links")

        t, cols, rss = run_nodrix(exe, work, "CENTRALITY BETWEEN=UNWEIGHT BETWEEN_NORM=NO;",
                                  "Centrality (Close/Between-UnWt)")
        ti, ref = timed(lambda: g.betweenness(directed=False))
        compare("betweenness unweighted", cols["centr_between_unwt"], 2 * np.asarray(ref))
        report("betweenness unweighted", t, ti, rss)

        t, cols, rss = run_nodrix(exe, work, "CENTRALITY BETWEEN=WEIGHT BETWEEN_NORM=NO;",
                                  "Centrality (Close/Between-Wt)")
        ti, ref = timed(lambda: g.betweenness(directed=False, weights=w))
        compare("betweenness weighted", cols["centr_between_wt"], 2 * np.asarray(ref))
        report("betweenness weighted", t, ti, rss)

        t, cols, rss = run_nodrix(exe, work, "CENTRALITY CLOSE=UNWEIGHT CLOSE_NOPATH=ZERO;",
                                  "Centrality (Close/Between-UnWt)")
        ti, ref = timed(lambda: g.closeness(normalized=True))
        size = np.asarray(g.connected_components().membership)
        reach = np.bincount(size)[size]
        compare("closeness unweighted", cols["centr_close_unwt"],
                np.asarray(ref, dtype=float) * (reach - 1) / (a.nodes - 1))
        report("closeness unweighted", t, ti, rss)

        links, weights = generate(a.big_nodes, a.big_links, 2)
        write_csv(os.path.join(work, "links.csv"), links, weights)
        g = igraph.Graph(n=a.big_nodes, edges=links.tolist(), directed=False)
        print(f"{a.big_nodes} nodes, {len(links)} links")
        t, cols, rss = run_nodrix(exe, work, "CENTRALITY CLUSTERING_COEF;", "Centrality (ClusterCoeff)")
        ti, ref = timed(lambda: g.transitivity_local_undirected(mode="zero"))
        compare("local clustering", cols["centr_cluster"], ref)
        report("local clustering", t, ti, rss)
        t, cols, rss = run_nodrix(exe, work, "CENTRALITY DEGREE=OUT;", "Centrality (Degree)")
        ti, ref = timed(lambda: g.degree())
        compare("degree", cols["centr_degree_out"], ref)
        report("degree", t, ti, rss)


if __name__ == "__main__":
    main()
