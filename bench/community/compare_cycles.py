#!/usr/bin/python3
"""Cycles with a length limit: the engine (bench_cliques, count and store,
best of 3) against networkx's simple_cycles with length_bound on the same
links, and the end-to-end CYCLE MODE=GET_ALL_CYCLES MAXLENGTH=L OUT= run.

    compare_cycles.py BUILD_DIR [rounds]

The networks are the test data sets (tests/data/cycle_*_links.csv): dolphins
and the US power grid (undirected), C. elegans' neural network (directed).
A networkx without length_bound (before 3.1) is replaced by a plain
depth-limited search in Python (the same cycles, one direction each on an
undirected graph). Not a test.
"""
import inspect
import os
import re
import subprocess
import sys
import tempfile
import time

import networkx as nx

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "tests", "data")
CASES = [("dolphins", False, 3), ("dolphins", False, 5), ("power", False, 8), ("celegans", True, 4)]


def read(name, directed):
    g = nx.DiGraph() if directed else nx.Graph()
    with open(os.path.join(DATA, f"cycle_{name}_links.csv")) as f:
        next(f)
        g.add_edges_from(tuple(map(int, line.split(","))) for line in f)
    return g


def limited_search(g, bound):
    """Every simple cycle of at most `bound` nodes, each once: paths from s
    over nodes above s; undirected cycles of three or more nodes in the
    direction whose second node is below the last."""
    directed = g.is_directed()
    adj = {v: sorted(g[v]) for v in g}
    for s in sorted(g):
        path, on = [s], {s}
        stack = [iter(w for w in adj[s] if w >= s)]
        while stack:
            w = next(stack[-1], None)
            if w is None:
                stack.pop()
                on.discard(path.pop())
                continue
            if w == s:
                if directed or (len(path) >= 3 and path[1] < path[-1]):
                    yield list(path)
            elif w not in on and len(path) < bound:
                path.append(w)
                on.add(w)
                stack.append(iter(x for x in adj[w] if x >= s))


def peer(g, bound):
    if "length_bound" in inspect.signature(nx.simple_cycles).parameters:
        return "networkx simple_cycles(length_bound)", lambda: nx.simple_cycles(g, length_bound=bound)
    return "python depth-limited search", lambda: limited_search(g, bound)


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    bench = os.path.join(build, "bin", "bench_cliques")
    nodrix = os.path.join(build, "bin", "nodrix")
    for name, directed, bound in CASES:
        links = os.path.join(DATA, f"cycle_{name}_links.csv")
        out = subprocess.run([bench, "--what", "cycles", "--links", links, "--directed", str(int(directed)),
                              "--maxlength", str(bound)], check=True, capture_output=True, text=True).stdout
        count = re.search(r"engine cycles count: ([\d.]+) s, (\d+) cycles", out)
        store = re.search(r"engine cycles store: ([\d.]+) s, (\d+) cycles", out)
        g = read(name, directed)
        label, run = peer(g, bound)
        best, k = 1e30, 0
        for _ in range(rounds):
            t0 = time.perf_counter()
            k = sum(1 for _ in run())
            best = min(best, time.perf_counter() - t0)
        with tempfile.TemporaryDirectory() as tmp:
            with open(links) as src, open(os.path.join(tmp, "links.csv"), "w") as dst:
                dst.write(src.read())
            prog = (f"NODRIX DATA_LINKS=links{' GRAPH_DIRECTION=DIRECTED' if directed else ''}; "
                    f"CYCLE MODE=GET_ALL_CYCLES MAXLENGTH={bound} OUT=cy;")
            e2e = 1e30
            for _ in range(rounds):
                t0 = time.perf_counter()
                subprocess.run([nodrix, "--work", tmp, "-e", prog], check=True, capture_output=True)
                e2e = min(e2e, time.perf_counter() - t0)
        engine = float(count.group(1))
        same = int(count.group(2)) == int(store.group(2)) == k
        print(f"{name} MAXLENGTH={bound}: {count.group(2)} cycles ({label}: {k}){'' if same else '  COUNT MISMATCH'}")
        print(f"  engine count {engine:.3f} s, store {float(store.group(1)):.3f} s, end to end {e2e:.3f} s; "
              f"peer {best:.3f} s: engine count {best / max(engine, 1e-6):.1f}x faster, "
              f"end to end {best / e2e:.1f}x")


main()
