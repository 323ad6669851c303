#!/usr/bin/python3
"""Peak memory (and time) of weighted betweenness and closeness at 1 and more
threads, nodrix against graph-tool, on the same generated links.

    memory_threads.py [--nodes 200000 --links 2000000] [--sources 64] [--threads 1,8]
                      [--jobs between,close] [--nodrix build/release/bin/nodrix]

A uniform random graph (links drawn uniformly, no self links or duplicates,
integer weights 1..20, undirected) is written as CSV once. Each job runs from
the same --sources source nodes (nodrix: the `centr` marker of
DATA_NODES_SUB; graph-tool: its `pivots` for betweenness, and closeness
through shortest_distance from each source, which graph-tool spreads over
its threads only for all pairs; its closeness row therefore runs on one
thread), so the run stays short while every worker holds what a whole run
holds. Peak memory is the largest resident size of the process (nodrix's
whole call: reading, the graph, the step, writing OUT_NODES; graph-tool's
process after building its graph), time that of nodrix's timing line of the
step and graph-tool's call. graph-tool comes from Debian
(python3-graph-tool), installed by bench/setup.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(__file__))
from compare_graphtool import generate, write_csv  # noqa: E402

PEER = r"""
import resource, sys, time
import numpy as np, pandas as pd
import graph_tool as gtroot, graph_tool.all as gt
links, sources, threads, job = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
ends = pd.read_csv(links).to_numpy()
n = int(ends[:, :2].max()) + 1
g = gt.Graph(directed=False)
g.add_vertex(n)
g.add_edge_list(ends[:, :2].astype(np.int64))
w = g.new_ep("double")
w.a = ends[:, 2].astype(float)
pivots = np.loadtxt(sources, dtype=np.int64)
gtroot.openmp_set_num_threads(threads)
t0 = time.perf_counter()
if job == "between":
    gt.betweenness(g, pivots=pivots, weight=w, norm=False)
else:
    for s in pivots:
        gt.shortest_distance(g, source=g.vertex(int(s)), weights=w)
print(time.perf_counter() - t0, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)
"""


def peak_of(cmd):
    """Runs cmd under /usr/bin/time -v: (stdout, stderr, peak MiB)."""
    p = subprocess.run(["/usr/bin/time", "-v"] + cmd, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{p.stderr[-2000:]}")
    m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr)
    return p.stdout, p.stderr, int(m.group(1)) / 1024


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodrix", default=os.path.join(os.path.dirname(__file__), "../../build/release/bin/nodrix"))
    ap.add_argument("--nodes", type=int, default=200000)
    ap.add_argument("--links", type=int, default=2000000)
    ap.add_argument("--sources", type=int, default=64)
    ap.add_argument("--threads", default="1,8")
    ap.add_argument("--jobs", default="between,close")
    ap.add_argument("--no-peer", action="store_true")
    a = ap.parse_args()
    exe = os.path.abspath(a.nodrix)
    with tempfile.TemporaryDirectory() as work:
        links, weights = generate(a.nodes, a.links, 5)
        write_csv(os.path.join(work, "links.csv"), links, weights)
        src = np.random.default_rng(6).choice(a.nodes, size=a.sources, replace=False)
        np.savetxt(os.path.join(work, "sources.txt"), src, fmt="%d")
        with open(os.path.join(work, "sub.csv"), "w") as f:
            f.write("id,centr\n")
            for s in src:
                f.write(f"{s},1\n")
        print(f"{a.nodes} nodes, {len(links)} links, {a.sources} sources")
        for job in a.jobs.split(","):
            kind = "BETWEEN=WEIGHT" if job == "between" else "CLOSE=WEIGHT"
            for t in (int(x) for x in a.threads.split(",")):
                prog = (f"NODRIX DATA_LINKS=links DATA_NODES_SUB=sub OUT_NODES=nodes LOGLEVEL=2 NTHREADS={t}; "
                        f"CENTRALITY {kind};")
                _, err, mine = peak_of([exe, "--work", work, "-e", prog])
                m = re.search(r"TIME in Centrality \(Close/Between-Wt\)\s+cpu:\s+([\d.]+) real:\s+([\d.]+)", err)
                line = f"{job:8s} {t} thread(s): nodrix {mine:8.0f} MiB {float(m.group(2)):7.2f} s"
                if not a.no_peer:
                    peer_threads = t if job == "between" else 1
                    out, _, theirs = peak_of(["/usr/bin/python3", "-c", PEER, os.path.join(work, "links.csv"),
                                              os.path.join(work, "sources.txt"), str(peer_threads), job])
                    line += f"   graph-tool ({peer_threads} thread(s)) {theirs:8.0f} MiB {float(out.split()[0]):7.2f} s"
                print(line, flush=True)


if __name__ == "__main__":
    main()
