#!/usr/bin/python3
"""Times SUMMARY SHORTPATH=UNWEIGHT and SHORTPATH=WEIGHT through nodrix against
igraph's average_path_length plus diameter (unconn=True, without and with
weights) on the same generated links in the same run, at NTHREADS=1 and at
the machine's cores, and prints the ratios (igraph's time over nodrix's
summary step, above 1 is faster) and nodrix's peak memory.

    compare.py BUILD_DIR [NODES LINKS [KINDS]]   (default 20000 100000 BOTH)

KINDS is UNWEIGHT, WEIGHT or BOTH (the weighted peer run is the long one).

The graph is undirected: a random tree through every node (connected) plus
random links up to LINKS, integer weights 1..9. The results are compared
first: the diameters exactly, the averages within 1e-9. nodrix's time is its
own timing line for the summary step (the graph build and reading are not in
it); the end-to-end time of the run is printed too.
"""
import os
import random
import re
import resource
import subprocess
import sys
import tempfile
import time

import igraph


def generate(n, m, seed=20261216):
    rnd = random.Random(seed)
    links = {}
    for v in range(1, n):
        u = rnd.randrange(v)
        links[(u, v)] = rnd.randint(1, 9)
    while len(links) < m:
        a, b = rnd.randrange(n), rnd.randrange(n)
        if a != b and (a, b) not in links and (b, a) not in links:
            links[(a, b)] = rnd.randint(1, 9)
    return [(a, b, w) for (a, b), w in links.items()]


def run_nodrix(nodrix, tmp, option, threads):
    program = (f"NODRIX DATA_LINKS=links NTHREADS={threads} LOGLEVEL=1; "
               f"SUMMARY OUT=s SHORTPATH={option};")
    r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    t0 = time.perf_counter()
    subprocess.run([nodrix, "--work", tmp, "--log", os.path.join(tmp, "log"), "-e", program], check=True,
                   capture_output=True)
    total = time.perf_counter() - t0
    r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    with open(os.path.join(tmp, "log")) as f:
        log = f.read()
    step = re.search(r"TIME in QVGR_GraphSummary_CalcSummaryDecomp cpu: *([0-9.]+) real: *([0-9.]+)", log)
    with open(os.path.join(tmp, "s.csv")) as f:
        header = f.readline().strip().split(",")
        row = dict(zip(header, f.readline().strip().split(",")))
    return float(step.group(2)), total, r1.ru_maxrss, row


def main():
    build = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    m = int(sys.argv[3]) if len(sys.argv) > 3 else 100000
    kinds = sys.argv[4] if len(sys.argv) > 4 else "BOTH"
    cores = os.cpu_count() or 1
    nodrix = os.path.join(build, "bin", "nodrix")
    links = generate(n, m)
    g = igraph.Graph(n=n, edges=[(a, b) for a, b, _ in links], directed=False)
    weights = [w for _, _, w in links]
    print(f"n {n}, links {len(links)}, cores {cores}")
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "links.csv"), "w") as f:
            f.write("from_id,to_id,weight\n")
            f.writelines(f"{a},{b},{w}\n" for a, b, w in links)
        for option, kind, ws in (("UNWEIGHT", "unwt", None), ("WEIGHT", "wt", weights)):
            if kinds not in ("BOTH", option):
                continue
            t0 = time.perf_counter()
            ave = g.average_path_length(directed=False, unconn=True, weights=ws)
            diam = g.diameter(directed=False, unconn=True, weights=ws)
            t_ig = time.perf_counter() - t0
            print(f"{option}: igraph average_path_length + diameter {t_ig:.2f} s")
            for threads in sorted({1, cores}):
                step, total, peak_kb, row = run_nodrix(nodrix, tmp, option, threads)
                same = (float(row[f"diameter_{kind}"]) == diam and
                        abs(float(row[f"ave_shortpath_{kind}"]) - ave) < 1e-9)
                print(f"  NTHREADS={threads}: summary {step:.2f} s (run {total:.2f} s, peak {peak_kb / 1024:.0f} MB), "
                      f"diameter {row[f'diameter_{kind}']} vs {diam}, average {row[f'ave_shortpath_{kind}']} vs "
                      f"{ave!r} ({'same' if same else 'DIFFERENT'})")
                print(f"    igraph / nodrix {t_ig / step:.2f} (target: >= {1 / 0.6:.2f} on one thread, "
                      f">= {0.7 * cores:.1f} with {cores} threads)")


if __name__ == "__main__":
    main()
