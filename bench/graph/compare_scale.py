#!/usr/bin/python3
"""The graph build and the components at growing sizes, per link, next to
scipy's symmetric CSR build (coo to csr of A + A^T) and igraph's components
on the same links in the same run.

    compare_scale.py BUILD_DIR [--sizes 2.5,10,40] [--powerlaw 20]

Sizes are millions of links, with a tenth as many nodes. Each size runs
bench_graph_build once (it writes the links to a temporary file), then the
peers on that file. Prints one line per size with ns per link.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.sparse as sp

try:
    import igraph
except ImportError:
    igraph = None


def ours(build_dir, nodes, links, powerlaw, edges):
    exe = os.path.join(build_dir, "bin", "bench_graph_build")
    out = subprocess.run([exe, "--nodes", str(nodes), "--links", str(links), "--edges", edges,
                          "--powerlaw", "1" if powerlaw else "0", "--components", "1"],
                         check=True, capture_output=True, text=True).stdout
    num = lambda pat: float(re.search(pat, out).group(1))
    return {"build": num(r"build per link: ([\d.]+)"),
            "uf": num(r"union-find components: +[\d.]+ s, ([\d.]+) ns"),
            "dfs": num(r"depth-first components: +[\d.]+ s, ([\d.]+) ns"),
            "bytes": num(r"([\d.]+) bytes per link"),
            "rss": num(r"process max RSS ([\d.]+) MB")}


def peers(edges, nodes):
    e = np.fromfile(edges, dtype=np.int32).reshape(-1, 2)
    m = len(e)
    t0 = time.perf_counter()
    a = sp.coo_matrix((np.ones(m, dtype=np.float64), (e[:, 0], e[:, 1])), shape=(nodes, nodes))
    csr = (a + a.T).tocsr()
    scipy_ns = (time.perf_counter() - t0) * 1e9 / m
    del csr, a
    comp_ns = float("nan")
    if igraph is not None:
        g = igraph.Graph(n=nodes, edges=e, directed=False)
        t0 = time.perf_counter()
        g.connected_components(mode="weak")
        comp_ns = (time.perf_counter() - t0) * 1e9 / m
    return scipy_ns, comp_ns


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--sizes", default="2.5,10,40")
    ap.add_argument("--powerlaw", default="20", help="millions of links of the power-law case, 0 for none")
    args = ap.parse_args()
    cases = [(float(s), False) for s in args.sizes.split(",") if s]
    if float(args.powerlaw) > 0:
        cases.append((float(args.powerlaw), True))
    print("links      kind      build ns/link  scipy csr  ratio  union-find  depth-first  igraph comp  bytes/link")
    with tempfile.TemporaryDirectory() as tmp:
        edges = os.path.join(tmp, "edges.bin")
        for millions, powerlaw in cases:
            links = int(millions * 1e6)
            nodes = links // 10
            r = ours(args.build_dir, nodes, links, powerlaw, edges)
            scipy_ns, comp_ns = peers(edges, nodes)
            print(f"{millions:6.1f}M  {'powerlaw' if powerlaw else 'uniform ':8s}  {r['build']:13.1f}  "
                  f"{scipy_ns:9.1f}  {r['build'] / scipy_ns:5.2f}  {r['uf']:10.1f}  {r['dfs']:11.1f}  "
                  f"{comp_ns:11.1f}  {r['bytes']:10.1f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
