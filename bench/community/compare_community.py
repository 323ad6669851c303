#!/usr/bin/python3
"""COMMUNITY against igraph's community_multilevel on one planted-partition graph.

  compare_community.py [--nodes N] [--links M] [--blocks B] [--inside F] [--build DIR]

Writes a links CSV of N nodes and M distinct links, a fraction F of them inside
B equal blocks, then times, each as its own process with its peak memory:
  nodrix end to end (read, solve, OUT_NODES), thin and full format;
  an igraph script doing the same (read the CSV, community_multilevel, write
  the node/community CSV);
  igraph's community_multilevel alone (timed inside the script).
The final modularity of both partitions is computed by igraph and compared
first; the ratios are printed. Not a test.
"""
import argparse
import csv
import os
import random
import subprocess
import sys
import tempfile
import time

IGRAPH_SCRIPT = r'''
import csv, sys, time, igraph as ig
t0 = time.time()
with open(sys.argv[1]) as f:
    r = csv.reader(f); next(r)
    edges = [(int(a), int(b)) for a, b in r]
n = 1 + max(max(e) for e in edges)
g = ig.Graph(n=n, edges=edges)
t1 = time.time()
part = g.community_multilevel()
t2 = time.time()
with open(sys.argv[2], "w") as f:
    f.write("node_id,comm_id_1\n")
    f.writelines(f"{i},{c}\n" for i, c in enumerate(part.membership))
t3 = time.time()
print(f"{t2 - t1} {t3 - t0} {g.modularity(part.membership)}")
'''


def generate(path, n, m, blocks, inside, seed=1):
    rng = random.Random(seed)
    size = n // blocks
    seen = set()
    with open(path, "w") as f:
        f.write("from_id,to_id\n")
        while len(seen) < m:
            a = rng.randrange(n)
            if rng.random() < inside:
                base = (a // size) * size
                b = base + rng.randrange(min(size, n - base))
            else:
                b = rng.randrange(n)
            if a == b:
                continue
            key = (min(a, b), max(a, b))
            if key in seen:
                continue
            seen.add(key)
            f.write(f"{key[0]},{key[1]}\n")


def read_partition(path):
    with open(path) as f:
        rows = list(csv.DictReader(f))
    rows.sort(key=lambda r: float(r["node_id"]))  # ids print in shortest form ("1e+05")
    return [int(float(r["comm_id_1"])) for r in rows]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodes", type=int, default=1000000)
    ap.add_argument("--links", type=int, default=10000000)
    ap.add_argument("--blocks", type=int, default=1000)
    ap.add_argument("--inside", type=float, default=0.8)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "../../build/release"))
    a = ap.parse_args()
    import igraph as ig
    work = tempfile.mkdtemp(prefix="nodrix-bench-comm-")
    links = os.path.join(work, "links.csv")
    generate(links, a.nodes, a.links, a.blocks, a.inside)
    print(f"{a.nodes} nodes, {a.links} links, {a.blocks} blocks, {a.inside:.0%} inside")
    nodrix = os.path.join(a.build, "bin", "nodrix")
    results = {}
    for fmt in ("THIN", "FULL"):
        prog = (f"NODRIX DATA_LINKS=links OUT_NODES=nodes_{fmt.lower()} GRAPH_INTERNAL_FORMAT={fmt} LOGLEVEL=1;"
                " COMMUNITY;")
        # Peak memory per process: each run in its own child via /usr/bin/time when present.
        cmd = ["/usr/bin/time", "-f", "%M", nodrix, "--work", work, "-e", prog]
        t0 = time.time()
        p = subprocess.run(cmd, capture_output=True, text=True)
        elapsed = time.time() - t0
        if p.returncode != 0:
            sys.exit(p.stderr)
        lines = p.stderr.strip().splitlines()
        peak = int(lines[-1])
        solve = next(float(l.split("real:")[1]) for l in lines if "TIME in QVGR_GraphComm_CalcComm" in l)
        results[fmt] = (elapsed, peak, solve)
    cmd = ["/usr/bin/time", "-f", "%M", sys.executable, "-c", IGRAPH_SCRIPT, links, os.path.join(work, "nodes_ig.csv")]
    t0 = time.time()
    p = subprocess.run(cmd, capture_output=True, text=True)
    ig_total = time.time() - t0
    if p.returncode != 0:
        sys.exit(p.stderr)
    ig_peak = int(p.stderr.strip().splitlines()[-1])
    ig_solve, _, ig_q = (float(x) for x in p.stdout.split())
    # Modularity of both partitions, by igraph, first.
    with open(links) as f:
        r = csv.reader(f)
        next(r)
        edges = [(int(x), int(y)) for x, y in r]
    g = ig.Graph(n=a.nodes, edges=edges)
    for fmt in ("THIN", "FULL"):
        q = g.modularity(read_partition(os.path.join(work, f"nodes_{fmt.lower()}.csv")))
        el, peak, solve = results[fmt]
        print(f"nodrix {fmt}: {el:.2f} s (solve {solve:.2f} s), peak {peak / 1024:.0f} MiB, modularity {q:.6f}"
              f" ({q / ig_q:.4f} of igraph's)")
    print(f"igraph script: {ig_total:.2f} s (community_multilevel alone {ig_solve:.2f} s), peak {ig_peak / 1024:.0f} MiB,"
          f" modularity {ig_q:.6f}")
    for fmt in ("THIN", "FULL"):
        el, peak, solve = results[fmt]
        print(f"ratio nodrix {fmt} / igraph script: time {el / ig_total:.2f}, peak memory {peak / ig_peak:.2f};"
              f" solve / community_multilevel {solve / ig_solve:.2f}")
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
