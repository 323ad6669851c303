#!/usr/bin/python3
"""COMMUNITY LABEL_PROPAGATION=1 against igraph's community_label_propagation,
and COMMUNITY RECURSIVE(MAX_COMM_SIZE=...) against the unsplit solve, on one
planted-partition graph.

  compare_labelprop.py [--nodes N] [--links M] [--blocks B] [--inside F]
                       [--max-comm-size S] [--build DIR]

Writes a links CSV of N nodes and M distinct links, a fraction F of them inside
B equal blocks (the generator of compare_community.py), then times, each as
its own process with its peak memory:
  nodrix LABEL_PROPAGATION=1 end to end (read, solve, OUT_NODES), thin and
  full format, and the solve alone (its timing line);
  an igraph script doing the same (read the CSV, community_label_propagation,
  write the node/community CSV), and community_label_propagation alone;
  nodrix with and without RECURSIVE(MAX_COMM_SIZE=S), with the modularity
  solve and with label propagation.
The partitions are compared first (community counts, modularity by igraph);
then the ratios are printed. Not a test.
"""
import argparse
from collections import Counter
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare_community import generate, read_partition  # noqa: E402

IGRAPH_SCRIPT = r'''
import csv, sys, time, igraph as ig
t0 = time.time()
with open(sys.argv[1]) as f:
    r = csv.reader(f); next(r)
    edges = [(int(a), int(b)) for a, b in r]
n = 1 + max(max(e) for e in edges)
g = ig.Graph(n=n, edges=edges)
t1 = time.time()
part = g.community_label_propagation()
t2 = time.time()
with open(sys.argv[2], "w") as f:
    f.write("node_id,comm_id_1\n")
    f.writelines(f"{i},{c}\n" for i, c in enumerate(part.membership))
print(f"{t2 - t1} {time.time() - t0}")
'''


def run(cmd):
    """Elapsed seconds, peak KiB and stderr lines of one process."""
    t0 = time.time()
    p = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, capture_output=True, text=True)
    elapsed = time.time() - t0
    if p.returncode != 0:
        sys.exit(p.stderr[-4000:])
    lines = p.stderr.strip().splitlines()
    return elapsed, int(lines[-1]), lines, p.stdout


def nodrix(a, work, out, fmt, comm):
    prog = f"NODRIX DATA_LINKS=links OUT_NODES={out} GRAPH_INTERNAL_FORMAT={fmt} LOGLEVEL=1; COMMUNITY {comm};"
    el, peak, lines, _ = run([os.path.join(a.build, "bin", "nodrix"), "--work", work, "-e", prog])
    solve = next(float(l.split("real:")[1]) for l in lines if "TIME in QVGR_GraphComm_CalcComm" in l)
    return el, peak, solve


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodes", type=int, default=1000000)
    ap.add_argument("--links", type=int, default=10000000)
    ap.add_argument("--blocks", type=int, default=1000)
    ap.add_argument("--inside", type=float, default=0.8)
    ap.add_argument("--max-comm-size", type=int, default=1000)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "../../build/release"))
    ap.add_argument("--work", help="a directory whose links.csv is used as it is (kept afterwards)")
    a = ap.parse_args()
    import igraph as ig
    work = a.work or tempfile.mkdtemp(prefix="nodrix-bench-lp-")
    links = os.path.join(work, "links.csv")
    if not os.path.exists(links):
        generate(links, a.nodes, a.links, a.blocks, a.inside)
    print(f"{a.nodes} nodes, {a.links} links, {a.blocks} blocks, {a.inside:.0%} inside")
    with open(links) as f:
        next(f)
        edges = [tuple(map(int, line.split(","))) for line in f]
    g = ig.Graph(n=a.nodes, edges=edges)

    # Label propagation against igraph.
    lp = {fmt: nodrix(a, work, f"lp_{fmt.lower()}", fmt, "LABEL_PROPAGATION=1") for fmt in ("THIN", "FULL")}
    ig_total, ig_peak, _, out = run([sys.executable, "-c", IGRAPH_SCRIPT, links, os.path.join(work, "ig.csv")])
    ig_solve, _ = (float(x) for x in out.split())
    ig_part = read_partition(os.path.join(work, "ig.csv"))
    ig_q = g.modularity(ig_part)
    print(f"igraph: {len(set(ig_part))} communities, modularity {ig_q:.6f}")
    for fmt in ("THIN", "FULL"):
        part = read_partition(os.path.join(work, f"lp_{fmt.lower()}.csv"))
        q = g.modularity(part)
        print(f"nodrix {fmt}: {len(set(part))} communities, modularity {q:.6f} ({q / ig_q:.4f} of igraph's)")
    print(f"igraph script: {ig_total:.2f} s (community_label_propagation alone {ig_solve:.2f} s), "
          f"peak {ig_peak / 1024:.0f} MiB")
    for fmt in ("THIN", "FULL"):
        el, peak, solve = lp[fmt]
        print(f"nodrix {fmt}: {el:.2f} s (solve {solve:.2f} s), peak {peak / 1024:.0f} MiB")
        print(f"ratio nodrix {fmt} / igraph: end to end {el / ig_total:.2f}, solve {solve / ig_solve:.2f}, "
              f"peak memory {peak / ig_peak:.2f}")

    # The split against the unsplit solve, on the thin format.
    s = a.max_comm_size
    for name, opt in (("modularity", ""), ("label propagation", "LABEL_PROPAGATION=1")):
        whole = nodrix(a, work, "whole", "THIN", opt)
        split = nodrix(a, work, "split", "THIN", f"{opt} RECURSIVE(MAX_COMM_SIZE={s})")
        pw, ps = read_partition(os.path.join(work, "whole.csv")), read_partition(os.path.join(work, "split.csv"))
        cw, cs = Counter(pw), Counter(ps)
        print(f"{name}: unsplit {len(cw)} communities (largest {max(cw.values())}), modularity {g.modularity(pw):.6f};"
              f" split {len(cs)} communities (largest {max(cs.values())}), modularity {g.modularity(ps):.6f}")
        print(f"  unsplit {whole[0]:.2f} s (solve {whole[2]:.2f} s), peak {whole[1] / 1024:.0f} MiB;"
              f" split {split[0]:.2f} s (solve {split[2]:.2f} s), peak {split[1] / 1024:.0f} MiB")
        print(f"  ratio split / unsplit: end to end {split[0] / whole[0]:.2f}, solve {split[2] / whole[2]:.2f},"
              f" peak memory {split[1] / whole[1]:.2f}")
    if not a.work:
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()
