#!/usr/bin/python3
"""Times TRANSITIVE_CLOSURE OUT= through nodrix end to end against igraph's
all-node reachability (neighborhood(order=n, mode="out")) on the same
generated directed graphs, and prints the ratios (nodrix time over igraph's,
elapsed and CPU; below 1 is faster) and nodrix's peak memory.

    compare.py BUILD_DIR [NODES ...]      (default 2000 5000)

Each graph is sparse: a ring through the first 60% of the nodes plus random
links among them (one large strong component), then a tail of DAG nodes,
each linked from a few earlier nodes. The reachable pairs are compared
first: nodrix's closure links against igraph's reached sets without the
node itself (a node on a cycle reaches itself, which the closure writes as a
self link).
"""
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

import igraph


def generate(n, seed=7):
    rnd = random.Random(seed)
    core = int(n * 0.6)
    links = set()
    for i in range(core):
        links.add((i, (i + 1) % core))
    while len(links) < 2 * core:
        a, b = rnd.randrange(core), rnd.randrange(core)
        if a != b:
            links.add((a, b))
    for v in range(core, n):
        for _ in range(2):
            links.add((rnd.randrange(v), v))
    return sorted(links)


def main():
    build = sys.argv[1]
    sizes = [int(s) for s in sys.argv[2:]] or [2000, 5000]
    nodrix = os.path.join(build, "bin", "nodrix")
    for n in sizes:
        links = generate(n)
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, "deps.csv"), "w") as f:
                f.write("from_id,to_id\n")
                f.writelines(f"{a},{b}\n" for a, b in links)
            program = "NODRIX DATA_LINKS=deps GRAPH_DIRECTION=DIRECTED; TRANSITIVE_CLOSURE OUT=reachable;"
            r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
            t0 = time.perf_counter()
            subprocess.run([nodrix, "--work", tmp, "-e", program], check=True, capture_output=True)
            t_nx = time.perf_counter() - t0
            r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu_nx = (r1.ru_utime + r1.ru_stime) - (r0.ru_utime + r0.ru_stime)
            before, peak_kb = r0.ru_maxrss, r1.ru_maxrss
            pairs = 0
            with open(os.path.join(tmp, "reachable.csv")) as f:
                next(f)
                for line in f:
                    pairs += 1
        g = igraph.Graph(n=n, edges=links, directed=True)
        t0, c0 = time.perf_counter(), time.process_time()
        reach = g.neighborhood(order=n, mode="out")
        t_ig, cpu_ig = time.perf_counter() - t0, time.process_time() - c0
        # igraph lists the node itself first; it counts as reached only on a cycle.
        on_cycle = set(v for comp in g.connected_components(mode="strong") if len(comp) > 1 for v in comp)
        ig_pairs = sum(len(r) - 1 + (1 if v in on_cycle else 0) for v, r in enumerate(reach))
        print(f"n {n}, links {len(links)}: closure links {pairs}, igraph pairs {ig_pairs} "
              f"({'same' if pairs == ig_pairs else 'DIFFERENT'})")
        print(f"  nodrix end to end {t_nx:.3f} s, cpu {cpu_nx:.3f} s (peak {max(peak_kb, before) / 1024:.0f} MB); "
              f"igraph {t_ig:.3f} s, cpu {cpu_ig:.3f} s")
        print(f"  ratio {t_nx / t_ig:.2f} elapsed, {cpu_nx / cpu_ig:.2f} cpu (target below 1)")


if __name__ == "__main__":
    main()
