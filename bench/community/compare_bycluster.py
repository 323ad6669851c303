#!/usr/bin/python3
"""COMMUNITY BY_CLUSTER against COMMUNITY on the whole graph, same input.

  compare_bycluster.py [--nodes N] [--links M] [--blocks B] [--inside F] [--build DIR]

Writes a planted-partition links CSV (N nodes, M distinct links, a fraction F
of them inside B equal blocks) and a nodes CSV whose cluster is the block, then
runs nodrix on the thin format twice, each as its own process: COMMUNITY on
the whole graph and COMMUNITY BY_CLUSTER. Checked first: every node is in the
output, and every by-cluster community lies inside one cluster. Printed: the
end-to-end times and the solve times (the engine's timing line) and their
ratios. Not a test.
"""
import argparse
import csv
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))
from compare_community import generate  # noqa: E402


def run(nodrix, work, prog):
    t0 = time.time()
    p = subprocess.run([nodrix, "--work", work, "-e", prog], capture_output=True, text=True)
    elapsed = time.time() - t0
    if p.returncode != 0:
        sys.exit(p.stderr)
    solve = next(float(l.split("real:")[1]) for l in p.stderr.splitlines() if "TIME in QVGR_GraphComm_CalcComm" in l)
    return elapsed, solve


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodes", type=int, default=1000000)
    ap.add_argument("--links", type=int, default=10000000)
    ap.add_argument("--blocks", type=int, default=10000)
    ap.add_argument("--inside", type=float, default=0.8)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "../../build/release"))
    a = ap.parse_args()
    work = tempfile.mkdtemp(prefix="nodrix-bench-bycluster-")
    generate(os.path.join(work, "links.csv"), a.nodes, a.links, a.blocks, a.inside)
    size = a.nodes // a.blocks
    with open(os.path.join(work, "clusters.csv"), "w") as f:
        f.write("id,cluster\n")
        f.writelines(f"{i},{min(i // size, a.blocks - 1)}\n" for i in range(a.nodes))
    print(f"{a.nodes} nodes, {a.links} links, {a.blocks} clusters, {a.inside:.0%} of the links inside")
    nodrix = os.path.join(a.build, "bin", "nodrix")
    base = "NODRIX DATA_LINKS=links DATA_NODES=clusters GRAPH_INTERNAL_FORMAT=THIN LOGLEVEL=1"
    whole = run(nodrix, work, f"{base} OUT_NODES=whole; COMMUNITY;")
    print(f"whole graph: {whole[0]:.2f} s (solve {whole[1]:.2f} s)", flush=True)
    by = run(nodrix, work, f"{base} OUT_NODES=bycluster; COMMUNITY BY_CLUSTER;")
    print(f"by cluster:  {by[0]:.2f} s (solve {by[1]:.2f} s)", flush=True)
    with open(os.path.join(work, "bycluster.csv")) as f:
        rows = list(csv.DictReader(f))
    if len(rows) != a.nodes:
        sys.exit(f"BY_CLUSTER wrote {len(rows)} nodes of {a.nodes}")
    home = {}
    for r in rows:
        cluster = min(int(float(r["id"])) // size, a.blocks - 1)
        if home.setdefault(int(float(r["comm_id_1"])), cluster) != cluster:
            sys.exit(f"community {r['comm_id_1']} spans two clusters")
    print(f"{len(home)} communities by cluster, none across two clusters")
    print(f"ratio by cluster / whole graph: end to end {by[0] / whole[0]:.2f}, solve {by[1] / whole[1]:.2f}")
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
