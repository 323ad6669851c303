#!/usr/bin/python3
"""The graph build and the components at growing sizes, per link, next to
scipy's symmetric CSR build (coo to csr of A + A^T) and igraph's components
on the same links in the same run.

    compare_scale.py BUILD_DIR [--sizes 2.5,10,40] [--powerlaw 20] [--repeat 3]

Sizes are millions of links, with a tenth as many nodes. Each size first
writes its links to a temporary file (bench_graph_build, untimed), then runs
bench_graph_build on that file and the peers on it, --repeat times,
alternating which goes first; every figure is the best of the repeats. Both
sides read the file, so each builds within a second of the other's exit: on
a virtual machine pages that stay free for a few seconds go back to the
host and cost many times more to touch again, and a side that spent seconds
drawing its links first would pay that where the other does not. Prints
one line per size with ns per link, wall and CPU (user + system; the
build's user CPU apart), and the machine's load.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

import resource

import numpy as np
import scipy.sparse as sp

try:
    import igraph
except ImportError:
    igraph = None


def write_links(build_dir, nodes, links, powerlaw, edges):
    exe = os.path.join(build_dir, "bin", "bench_graph_build")
    subprocess.run([exe, "--nodes", str(nodes), "--links", str(links), "--edges", edges,
                    "--powerlaw", "1" if powerlaw else "0"], check=True, capture_output=True)


def ours(build_dir, nodes, edges):
    exe = os.path.join(build_dir, "bin", "bench_graph_build")
    out = subprocess.run([exe, "--nodes", str(nodes), "--load", edges, "--components", "1"],
                         check=True, capture_output=True, text=True).stdout
    num = lambda pat, g=1: float(re.search(pat, out).group(g))
    build = r"build per link: ([\d.]+) ns \(cpu user ([\d.]+) ns, sys ([\d.]+)"
    return {"build": num(build),
            "build_cpu": num(build, 2) + num(build, 3),
            "build_user": num(build, 2),
            "uf": num(r"union-find components: +[\d.]+ s, ([\d.]+) ns"),
            "uf_cpu": num(r"union-find components: .*\(cpu ([\d.]+) ns"),
            "dfs": num(r"depth-first components: +[\d.]+ s, ([\d.]+) ns"),
            "dfs_cpu": num(r"depth-first components: .*\(cpu ([\d.]+) ns"),
            "bytes": num(r"([\d.]+) bytes per link"),
            "rss": num(r"process max RSS ([\d.]+) MB")}


def cpu_now():
    ru = resource.getrusage(resource.RUSAGE_SELF)
    return ru.ru_utime + ru.ru_stime


def peers(edges, nodes):
    e = np.fromfile(edges, dtype=np.int32).reshape(-1, 2)
    m = len(e)
    t0, c0 = time.perf_counter(), cpu_now()
    a = sp.coo_matrix((np.ones(m, dtype=np.float64), (e[:, 0], e[:, 1])), shape=(nodes, nodes))
    csr = (a + a.T).tocsr()
    r = {"scipy": (time.perf_counter() - t0) * 1e9 / m, "scipy_cpu": (cpu_now() - c0) * 1e9 / m}
    del csr, a
    r["comp"] = r["comp_cpu"] = float("nan")
    if igraph is not None:
        g = igraph.Graph(n=nodes, edges=e, directed=False)
        t0, c0 = time.perf_counter(), cpu_now()
        g.connected_components(mode="weak")
        r["comp"], r["comp_cpu"] = (time.perf_counter() - t0) * 1e9 / m, (cpu_now() - c0) * 1e9 / m
        del g
    del e
    return r


def best(runs):
    return {k: min(r[k] for r in runs) for k in runs[0]}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("--sizes", default="2.5,10,40")
    ap.add_argument("--powerlaw", default="20", help="millions of links of the power-law case, 0 for none")
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()
    cases = [(float(s), False) for s in args.sizes.split(",") if s]
    if float(args.powerlaw) > 0:
        cases.append((float(args.powerlaw), True))
    print("ns per link, wall / cpu; best of", args.repeat)
    print("links      kind      build (user)          scipy csr      ratio        union-find     depth-first"
          "    igraph comp    bytes/link  load")
    with tempfile.TemporaryDirectory() as tmp:
        edges = os.path.join(tmp, "edges.bin")
        for millions, powerlaw in cases:
            links = int(millions * 1e6)
            nodes = links // 10
            write_links(args.build_dir, nodes, links, powerlaw, edges)
            mine, theirs = [], []
            for rep in range(args.repeat):
                if rep % 2 == 0:
                    mine.append(ours(args.build_dir, nodes, edges))
                    theirs.append(peers(edges, nodes))
                else:
                    theirs.append(peers(edges, nodes))
                    mine.append(ours(args.build_dir, nodes, edges))
            r, p = best(mine), best(theirs)
            pair = lambda a, b: f"{a:6.1f} /{b:6.1f}"
            print(f"{millions:6.1f}M  {'powerlaw' if powerlaw else 'uniform ':8s}  {pair(r['build'], r['build_cpu'])} ({r['build_user']:5.1f})  "
                  f"{pair(p['scipy'], p['scipy_cpu'])}  {r['build'] / p['scipy']:4.2f} /{r['build_cpu'] / p['scipy_cpu']:4.2f}  "
                  f"{pair(r['uf'], r['uf_cpu'])}  {pair(r['dfs'], r['dfs_cpu'])}  {pair(p['comp'], p['comp_cpu'])}  "
                  f"{r['bytes']:10.1f}  {os.getloadavg()[0]:4.1f}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
