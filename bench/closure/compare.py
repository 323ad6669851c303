#!/usr/bin/python3
"""Times TRANSITIVE_CLOSURE OUT= through nodrix end to end against the peers
on generated directed graphs, and prints the ratios (nodrix time over the
peer's; below 1 is faster) and nodrix's peak memory.

    compare.py BUILD_DIR [igraph [NODES ...]]     (default 2000 5000)
    compare.py BUILD_DIR networkx [--rounds 3] [--cases sparse,blocks,wide,dense]
               [--baseline OTHER_BUILD_DIR]

igraph: each graph is sparse: a ring through the first 60% of the nodes plus
random links among them (one large strong component), then a tail of DAG
nodes, each linked from a few earlier nodes. The reachable pairs are
compared first: nodrix's closure links against igraph's reached sets
without the node itself (a node on a cycle reaches itself, which the
closure writes as a self link).

networkx: the whole nodrix process against a whole python3 process that
reads the same CSV into a networkx DiGraph and runs transitive_closure (its
output is not written; every id from 0 to the largest is a node, as in
nodrix), best of --rounds, run alternately:
  sparse  4 links over 300,000 ids (0,1 1,2 2,3 299999,299998);
  blocks  100,000 nodes in blocks of 50, each block a random forest of 49
          links from a lower to a higher id of the block;
  wide    3 links over 1,200,000 ids (0,1 1,2 1199999,1199998): 3 pairs;
  dense   20,000 nodes whose closure has about 100 million pairs: a strong
          component of 8,000 nodes (a ring and 16,000 random links), 2,000
          nodes linked into it, 2,000 linked from it and 4,000 pairs of
          nodes (no peer run: the step and writer times and the memory are
          printed).
Memory: nodrix's peak resident size against 2 x the CSV it writes plus the
peak of the same graph under CYCLE MODE=HAS_CYCLE (the graph's: both build
the full graph).
--baseline compares the OUT data set with another build's byte for byte
(on every case but dense, whose closure costs an older build n^2 memory).
"""
import os
import random
import re
import resource
import subprocess
import sys
import tempfile
import time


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


def write_csv(path, links):
    with open(path, "w") as f:
        f.write("from_id,to_id\n")
        f.writelines(f"{a},{b}\n" for a, b in links)


def run_child(argv):
    """(elapsed seconds, peak RSS in bytes, stderr) of a child process."""
    with tempfile.TemporaryFile() as err:
        t0 = time.perf_counter()
        p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(p.pid, 0)
        elapsed = time.perf_counter() - t0
        p.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        log = err.read().decode(errors="replace")
    if p.returncode != 0:
        sys.exit(f"{argv[0]} failed:\n{log}")
    return elapsed, usage.ru_maxrss * 1024, log


def igraph_part(build, sizes):
    import igraph
    nodrix = os.path.join(build, "bin", "nodrix")
    for n in sizes:
        links = generate(n)
        with tempfile.TemporaryDirectory() as tmp:
            write_csv(os.path.join(tmp, "deps.csv"), links)
            program = "NODRIX DATA_LINKS=deps GRAPH_DIRECTION=DIRECTED; TRANSITIVE_CLOSURE OUT=reachable;"
            r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
            t0 = time.perf_counter()
            subprocess.run([nodrix, "--work", tmp, "-e", program], check=True, capture_output=True)
            t_nx = time.perf_counter() - t0
            r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu_nx = (r1.ru_utime + r1.ru_stime) - (r0.ru_utime + r0.ru_stime)
            before, peak_kb = r0.ru_maxrss, r1.ru_maxrss
            with open(os.path.join(tmp, "reachable.csv")) as f:
                pairs = sum(1 for _ in f) - 1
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


def case_links(name, rnd):
    if name == "sparse":
        return [(0, 1), (1, 2), (2, 3), (299999, 299998)]
    if name == "wide":
        return [(0, 1), (1, 2), (1199999, 1199998)]
    if name == "blocks":
        links = []
        for base in range(0, 100000, 50):
            for v in range(1, 50):
                links.append((base + rnd.randrange(v), base + v))
        rnd.shuffle(links)
        return links
    if name == "dense":
        # A strong component of 8,000 nodes, 2,000 nodes linked into it and
        # 2,000 linked from it (10,000 x 10,000 pairs), and 8,000 nodes in
        # pairs.
        core = 8000
        links = {(i, (i + 1) % core) for i in range(core)}
        while len(links) < 3 * core:
            a, b = rnd.randrange(core), rnd.randrange(core)
            if a != b:
                links.add((a, b))
        for v in range(core, core + 2000):
            links.add((v, rnd.randrange(core)))
        for v in range(core + 2000, core + 4000):
            links.add((rnd.randrange(core), v))
        for v in range(core + 4000, 20000, 2):
            links.add((v, v + 1))
        links = sorted(links)
        rnd.shuffle(links)
        return links
    sys.exit(f"unknown case {name}")


NX_SCRIPT = """
import sys, networkx as nx
g = nx.DiGraph()
with open(sys.argv[1]) as f:
    next(f)
    links = [tuple(map(int, line.split(","))) for line in f]
g.add_nodes_from(range(max(max(link) for link in links) + 1))  # every id, as nodrix has them
g.add_edges_from(links)
c = nx.transitive_closure(g, reflexive=False)
print(c.number_of_edges())
"""


def step_times(log):
    return {m.group(1): float(m.group(2)) for m in re.finditer(r"TIME in (\S+)\s+cpu:\s+[\d.]+ real:\s+([\d.]+)", log)}


def networkx_part(build, rounds, cases, base):
    nodrix = os.path.join(build, "bin", "nodrix")
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "nx_closure.py")
        with open(script, "w") as f:
            f.write(NX_SCRIPT)
        for name in cases:
            links = case_links(name, random.Random(11))
            csv = os.path.join(tmp, "deps.csv")
            write_csv(csv, links)
            program = "NODRIX DATA_LINKS=deps GRAPH_DIRECTION=DIRECTED LOGLEVEL=2; TRANSITIVE_CLOSURE OUT=reachable;"
            bare = "NODRIX DATA_LINKS=deps GRAPH_DIRECTION=DIRECTED; CYCLE MODE=HAS_CYCLE;"  # the full graph alone
            mine, peer, peak, log = 1e30, 1e30, 0, ""
            for _ in range(rounds):
                t, rss, log = run_child([nodrix, "--work", tmp, "-e", program])
                mine, peak = min(mine, t), max(peak, rss)
                if name != "dense":
                    t, _, _ = run_child(["/usr/bin/python3", script, csv])
                    peer = min(peer, t)
            out = os.path.join(tmp, "reachable.csv")
            size = os.path.getsize(out)
            with open(out) as f:
                pairs = sum(1 for _ in f) - 1
            _, graph_peak, _ = run_child([nodrix, "--work", tmp, "-e", bare])
            times = step_times(log)
            line = (f"{name}: {len(links)} links, {pairs} closure links; nodrix {mine:.3f} s (closure "
                    f"{times.get('QVGR_GraphTransCl_CompAdded', float('nan')):.3f} s, writer "
                    f"{times.get('Nodrix_Output_Links', float('nan')):.3f} s)")
            if name != "dense":
                line += f"; networkx process {peer:.3f} s: ratio {mine / peer:.3f} (target 0.3)"
            print(line)
            print(f"  memory: peak {peak / 2**20:.1f} MB; CSV {size / 2**20:.1f} MB, the graph's {graph_peak / 2**20:.1f} MB:"
                  f" {peak / (2 * size + graph_peak):.2f} of 2 x CSV + graph")
            if base and name != "dense":
                mine_bytes = open(out, "rb").read()
                os.remove(out)
                run_child([os.path.join(base, "bin", "nodrix"), "--work", tmp, "-e", program])
                print(f"  OUT against {base}: {'same' if open(out, 'rb').read() == mine_bytes else 'DIFFERENT'}")


def main():
    build = sys.argv[1]
    args = sys.argv[2:]
    if args and args[0] == "networkx":
        import argparse
        ap = argparse.ArgumentParser()
        ap.add_argument("--rounds", type=int, default=3)
        ap.add_argument("--cases", default="sparse,blocks,wide,dense")
        ap.add_argument("--baseline")
        a = ap.parse_args(args[1:])
        networkx_part(build, a.rounds, a.cases.split(","), a.baseline)
        return
    if args and args[0] == "igraph":
        args = args[1:]
    igraph_part(build, [int(s) for s in args] or [2000, 5000])


if __name__ == "__main__":
    main()
