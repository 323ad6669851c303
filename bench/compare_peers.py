#!/usr/bin/python3
"""Runs the engine's core jobs side by side with its public peers and prints the ratios.

    compare_peers.py [--build build/release] [--repeat 3] [--only cores,paths,eigen,mcf,assign,grid]

One script over the family benchmarks, each on generated data at the sizes
below, every one comparing its results first:
  cores   components/compare_cores.py: clustering coefficient and biconnected
          components (power-law 0.5M / 2.5M), strong components and the
          spanning tree (uniform 1M / 5M) against graph-tool (1 and 8
          threads), igraph and scipy
  paths   centrality/compare_graphtool.py: weighted betweenness (5k / 25k)
          and closeness (5k / 10k) at 1 and 8 threads, single-source
          distances (200k / 1M) and all-pairs distances (3k / 12k)
          against graph-tool
  eigen   eigen/compare_scipy.py --large: one eigenpair and six against
          scipy's eigsh (200k / 2M, 1M / 5M, 1M / 10M)
  mcf     bench_mcf: min-cost flow, connected and transport networks of 100k
          nodes / 1M arcs, against LEMON's network simplex
  assign  assign/compare.py: dense assignment against scipy, and 4000 x 4000
          end to end against pandas + scipy
  grid    grid/compare.py: grid centrality on 1, 2 and 4 units of both
          backends (10k / 50k) against NTHREADS=4 and igraph
Each family prints its lines as it goes: the algorithm's ratio (nodrix's own
timing line of the step against the peer's library call alone) and, where
the family has one, the end-to-end ratio (whole runs, files read and
written). At the end the lines holding a ratio are printed again together.
graph-tool comes from Debian (python3-graph-tool): run bench/setup first.
Times vary on a shared machine: run it when the machine is quiet. A whole
run takes about 40 minutes on 8 cores, most of it the eigen family's six
eigenpairs of the largest graph and the grid's one-unit and igraph runs.
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def families(build, repeat):
    nodrix = os.path.join(build, "bin", "nodrix")
    py = "/usr/bin/python3"
    mcf = os.path.join(build, "bin", "bench_mcf")
    return {
        "cores": [[py, os.path.join(HERE, "components/compare_cores.py"), "--repeat", str(repeat),
                   "--nodrix", nodrix]],
        "paths": [[py, os.path.join(HERE, "centrality/compare_graphtool.py"), "--repeat", str(repeat),
                   "--threads", "1,8", "--nodrix", nodrix]],
        "eigen": [[py, os.path.join(HERE, "eigen/compare_scipy.py"), build, "--large"]],
        "mcf": [[mcf, "--nodes", "100000", "--arcs", "1000000"],
                [mcf, "--nodes", "100000", "--arcs", "1000000", "--transport", "1"]],
        "assign": [[py, os.path.join(HERE, "assign/compare.py"), build]],
        "grid": [[py, os.path.join(HERE, "grid/compare.py"), "--repeat", str(repeat), "--backends", "threads,mpi",
                  "--nodrix", nodrix]],
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(HERE, "../build/release"))
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--only", default="cores,paths,eigen,mcf,assign,grid")
    a = ap.parse_args()
    build = os.path.abspath(a.build)
    table = families(build, a.repeat)
    summary = []
    for name in a.only.split(","):
        if name not in table:
            sys.exit(f"no family {name}; the families are {', '.join(table)}")
        for cmd in table[name]:
            shown = [os.path.relpath(c) if c.startswith(ROOT) else c for c in cmd]
            print(f"==== {name}: {' '.join(shown)}", flush=True)
            t0 = time.perf_counter()
            p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            for line in p.stdout:
                if "Warning" in line or "warnings.warn" in line:
                    continue  # graph-tool's notes about its drawing modules
                print(line, end="", flush=True)
                if "ratio" in line:
                    summary.append(f"{name:7s} {line.strip()}")
            if p.wait() != 0:
                sys.exit(f"{name} failed (exit {p.returncode})")
            print(f"==== {name}: {time.perf_counter() - t0:.0f} s", flush=True)
    print("\n==== ratios (nodrix / peer; below 1 nodrix is faster)")
    for line in summary:
        print(line)


if __name__ == "__main__":
    main()
