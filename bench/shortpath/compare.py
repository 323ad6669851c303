#!/usr/bin/python3
"""Runs bench_shortpath, times igraph's distances on the same links and
prints the ratios (engine time over the peer's; below 1 is faster).

    compare.py BUILD_DIR [bench_shortpath options...]

Build the benchmark in a release tree first (ninja -C BUILD_DIR bench_shortpath).
igraph's single-source time is distances(source=[0]); its all-pairs time is
distances() over every source, both weighted, best of three. scipy's
csgraph.dijkstra on the same links is timed as a further single-source peer.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

import igraph
import numpy as np
import scipy.sparse
import scipy.sparse.csgraph


def best(run):
    times, out = [], None
    for _ in range(3):
        t0 = time.perf_counter()
        out = run()
        times.append(time.perf_counter() - t0)
    return min(times), out


def load(path, nodes):
    rec = np.fromfile(path, dtype=np.dtype([("f", "<i4"), ("t", "<i4"), ("w", "<f8")]))
    g = igraph.Graph(n=nodes, edges=np.stack([rec["f"], rec["t"]], axis=1), directed=False)
    g.es["weight"] = rec["w"]
    return g


def checksum(rows):
    a = np.asarray(rows, dtype=float)
    return float(a[np.isfinite(a)].sum())


def main():
    build, extra = sys.argv[1], sys.argv[2:]
    opts = dict(zip(extra[::2], extra[1::2]))
    nodes = int(opts.get("--nodes", 1000000))
    ap_nodes = int(opts.get("--ap-nodes", 2000))
    with tempfile.TemporaryDirectory() as tmp:
        edges, ap_edges = os.path.join(tmp, "ss.bin"), os.path.join(tmp, "ap.bin")
        exe = os.path.join(build, "bin", "bench_shortpath")
        out = subprocess.run([exe, *extra, "--edges", edges, "--ap-edges", ap_edges],
                             check=True, capture_output=True, text=True).stdout
        print(out, end="")
        times = {k: float(v) for k, v in re.findall(r"^(\w+ \w+ \w+): ([\d.]+) s", out, re.M)}
        g = load(edges, nodes)
        t_ss, d = best(lambda: g.distances(source=[0], weights="weight"))
        print(f"igraph single source: {t_ss:.3f} s, checksum {checksum(d):.6f}")
        del g
        rec = np.fromfile(edges, dtype=np.dtype([("f", "<i4"), ("t", "<i4"), ("w", "<f8")]))
        csr = scipy.sparse.csr_matrix((rec["w"], (rec["f"], rec["t"])), shape=(nodes, nodes))
        del rec
        t_sp, d = best(lambda: scipy.sparse.csgraph.dijkstra(csr, directed=False, indices=0))
        print(f"scipy single source: {t_sp:.3f} s, checksum {checksum(d):.6f}")
        del csr
        ga = load(ap_edges, ap_nodes)
        t_ap, d = best(lambda: ga.distances(weights="weight"))
        print(f"igraph all pairs: {t_ap:.3f} s, checksum {checksum(d):.6f}")
    eng_ss, lemon_ss = times["engine single source"], times["lemon single source"]
    fastest = min(t_ss, lemon_ss, t_sp)
    print(f"single source: engine / igraph {eng_ss / t_ss:.2f}, engine / lemon {eng_ss / lemon_ss:.2f}, "
          f"engine / scipy {eng_ss / t_sp:.2f}, engine / fastest peer {eng_ss / fastest:.2f} (target 1.2)")
    print(f"all pairs: engine / igraph {times['engine all pairs'] / t_ap:.2f} (target below 1)")


if __name__ == "__main__":
    main()
