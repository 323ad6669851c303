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

On the big graphs also PageRank (directed; igraph's PRPACK solver), hub
scores (directed) and eigenvector centrality (undirected; also against
scipy's eigsh with ncv 3 and tol 1e-10, the engine's own solver settings,
timed around the solve alone). These results are compared within the
solvers' tolerances: PageRank by the summed absolute difference, the
eigenvectors (scaled to a largest entry of 1) by the largest difference.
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
import scipy.sparse as sp
import scipy.sparse.linalg as sla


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


def directed(links, seed):
    """The same pairs, each turned round with probability 1/2."""
    rng = np.random.default_rng(seed)
    flip = rng.random(len(links)) < 0.5
    out = links.copy()
    out[flip] = out[flip][:, ::-1]
    return out


def write_csv(path, links, weights):
    with open(path, "w") as f:
        f.write("from_id,to_id,weight\n")
        np.savetxt(f, np.column_stack([links, weights]), fmt="%d", delimiter=",")


def run_nodrix(exe, work, statement, step, options=""):
    prog = f"NODRIX DATA_LINKS=links OUT_NODES=nodes LOGLEVEL=2 {options}; {statement}"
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


def compare_within(name, mine, theirs, limit, summed):
    mine, theirs = np.asarray(mine, dtype=float), np.asarray(theirs, dtype=float)
    diff = np.abs(mine - theirs)
    worst = float(np.sum(diff) if summed else np.max(diff))
    print(f"  {name}: checksum nodrix {np.sum(mine):.10g} peer {np.sum(theirs):.10g}, "
          f"{'summed' if summed else 'largest'} difference {worst:.2e}")
    if worst > limit:
        sys.exit(f"{name}: results differ")


def scaled(v):
    v = np.asarray(v, dtype=float)
    return v / v[np.argmax(np.abs(v))]


def report(name, mine, theirs, rss_kb, peer="igraph"):
    print(f"{name:36s} nodrix {mine:8.3f} s  {peer:6s} {theirs:8.3f} s  ratio {mine / theirs:5.2f}"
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

        t, cols, rss = run_nodrix(exe, work, "CENTRALITY EIGEN=UNWEIGHT;", "Centrality (Eigen)")
        ti, ref = timed(lambda: g.eigenvector_centrality(scale=True))
        compare_within("eigenvector", cols["centr_eigen_unwt"], ref, 1e-4, False)
        report("eigenvector", t, ti, rss)
        # eigsh with 3 basis vectors and tol 1e-10 as the engine's solver,
        # timed with the building of its matrix from the links (the engine's
        # time includes its own set-up) from eigsh's own random start, then
        # the solve alone from the engine's start vector (the row lengths).
        n = a.big_nodes

        def adjacency():
            ends = (np.concatenate([links[:, 0], links[:, 1]]), np.concatenate([links[:, 1], links[:, 0]]))
            return sp.csr_matrix((np.ones(2 * len(links)), ends), shape=(n, n))

        def eigsh(adj, v0=None):
            return sla.eigsh(adj, k=1, which="LA", ncv=3, tol=1e-10, v0=v0)[1]

        te, vec = timed(lambda: eigsh(adjacency()))
        compare_within("eigenvector (eigsh)", cols["centr_eigen_unwt"], scaled(vec[:, 0]), 1e-4, False)
        report("eigenvector", t, te, rss, "eigsh")
        adj = adjacency()
        ts, vec = timed(lambda: eigsh(adj, np.maximum(np.diff(adj.indptr), 1).astype(float)))
        del adj
        compare_within("eigenvector (eigsh, same start)", cols["centr_eigen_unwt"], scaled(vec[:, 0]), 1e-4, False)
        report("eigenvector (same start, solve only)", t, ts, rss, "eigsh")

        links = directed(links, 3)
        write_csv(os.path.join(work, "links.csv"), links, weights)
        g = igraph.Graph(n=a.big_nodes, edges=links.tolist(), directed=True)
        print(f"{a.big_nodes} nodes, {len(links)} links, directed")
        t, cols, rss = run_nodrix(exe, work, "CENTRALITY PAGERANK=UNWEIGHT;", "Centrality (PageRank)",
                                  "GRAPH_DIRECTION=DIRECTED")
        ti, ref = timed(lambda: g.pagerank(directed=True, damping=0.85))
        compare_within("pagerank", cols["centr_pagerank_unwt"], ref, 1e-7, True)
        report("pagerank", t, ti, rss)
        t, cols, rss = run_nodrix(exe, work, "CENTRALITY HUB=UNWEIGHT;", "Centrality (HubAuth)",
                                  "GRAPH_DIRECTION=DIRECTED")
        ti, ref = timed(lambda: g.hub_score(scale=True))
        compare_within("hub", cols["centr_hub_unwt"], ref, 1e-4, False)
        report("hub", t, ti, rss)


if __name__ == "__main__":
    main()
