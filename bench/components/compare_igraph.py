#!/usr/bin/python3
"""Times igraph's connected components, weak and strong, on the same edge list
as bench_components (build excluded; the best of three runs).

    bench_components --edges /tmp/comp_edges.bin
    compare_igraph.py /tmp/comp_edges.bin 1000000
"""
import sys
import time

import igraph
import numpy as np


def best(run):
    times, out = [], None
    for _ in range(3):
        t0 = time.perf_counter()
        out = run()
        times.append(time.perf_counter() - t0)
    return min(times), out


path, nodes = sys.argv[1], int(sys.argv[2])
edges = np.fromfile(path, dtype=np.int32).reshape(-1, 2)
und = igraph.Graph(n=nodes, edges=edges, directed=False)
dig = igraph.Graph(n=nodes, edges=edges, directed=True)
t, c = best(lambda: und.connected_components(mode="weak"))
print(f"igraph weak components:   {t:.3f} s, {len(c)} components")
t, c = best(lambda: dig.connected_components(mode="strong"))
print(f"igraph strong components: {t:.3f} s, {len(c)} components")
