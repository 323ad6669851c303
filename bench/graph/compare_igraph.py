#!/usr/bin/python3
"""Times igraph building a Graph from the same edge list as bench_graph_build.

    bench_graph_build --edges /tmp/edges.bin
    compare_igraph.py /tmp/edges.bin 1000000

Prints the build time and the growth of the process's peak memory.
"""
import resource
import sys
import time

import igraph
import numpy as np

path, nodes = sys.argv[1], int(sys.argv[2])
edges = np.fromfile(path, dtype=np.int32).reshape(-1, 2)
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
t0 = time.perf_counter()
g = igraph.Graph(n=nodes, edges=edges)
t1 = time.perf_counter()
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(f"igraph: nodes {g.vcount()}, links {g.ecount()}, build {t1 - t0:.3f} s, "
      f"peak RSS growth {(after - before) / 1e3:.1f} MB ({(after - before) * 1e3 / g.ecount():.1f} bytes per link)")
