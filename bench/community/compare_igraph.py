#!/usr/bin/python3
"""Runs bench_cliques, times the peers on the same links and prints the
ratios (engine time over the peer's; below 1 is faster): maximal cliques
against igraph (engine, and end to end through nodrix with CLIQUE OUT) on
generated graphs and on email-Enron from graph-tool's collection (taken
undirected and simple; bench/setup installs graph-tool), core
numbers against igraph, and the cycle enumeration against networkx's
simple_cycles (counting, storing, and end to end with CYCLE OUT), with the
long ring, chain and path that have little to find.

    compare_igraph.py BUILD_DIR [cliques|enron|cores|cycles|all]   (enron: the cliques of email-Enron only)

Build first: ninja -C BUILD_DIR bench_cliques nodrix. igraph's times include
its Python list of cliques; the end-to-end time is nodrix reading the links
CSV, searching and writing CLIQUE OUT. Counts are compared before times.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

import igraph
import numpy as np


def best(run, rounds=3):
    times, out = [], None
    for _ in range(rounds):
        t0 = time.perf_counter()
        out = run()
        times.append(time.perf_counter() - t0)
    return min(times), out


def bench(build, args, edges):
    out = subprocess.run([os.path.join(build, "bin", "bench_cliques"), *args, "--edges", edges],
                         check=True, capture_output=True, text=True).stdout
    n = int(re.search(r"(\d+) nodes", out).group(1))
    return out, n, np.fromfile(edges, dtype=np.int32).reshape(-1, 2)


def collection_csv(name, tmp):
    """graph-tool's collection graph as an undirected simple links CSV, or None without graph-tool."""
    try:
        import warnings
        warnings.simplefilter("ignore")
        import graph_tool.all as gt
        from graph_tool import collection as gtc
    except ImportError:
        return None
    g = gtc.data[name].copy()
    g.set_directed(False)
    gt.remove_parallel_edges(g)
    gt.remove_self_loops(g)
    csv = os.path.join(tmp, f"{name}.csv")
    np.savetxt(csv, g.get_edges()[:, :2], fmt="%d", delimiter=",", header="from_id,to_id", comments="")
    return csv


def cliques(build, spec, tmp, rounds=1):
    """spec: a bench_cliques graph spec, or a links CSV (its best of rounds, both sides)."""
    args = ["--links", spec, "--repeat", str(rounds)] if spec.endswith(".csv") else ["--graph", spec]
    out, n, links = bench(build, args, os.path.join(tmp, "e.bin"))
    m = re.search(r"engine cliques: ([\d.]+) s, (\d+) cliques", out)
    engine, count = float(m.group(1)), int(m.group(2))
    g = igraph.Graph(n=n, edges=links, directed=False)
    t, cl = best(lambda: g.maximal_cliques(), rounds=rounds)
    peer = sum(1 for c in cl if len(c) > 1)  # the engine lists no isolated node
    csv = os.path.join(tmp, "links.csv")
    np.savetxt(csv, links, fmt="%d", delimiter=",", header="from_id,to_id", comments="")
    prog = "NODRIX DATA_LINKS=links; CLIQUE OUT=cl;"
    t0 = time.perf_counter()
    subprocess.run([os.path.join(build, "bin", "nodrix"), "--work", tmp, "-e", prog], check=True,
                   capture_output=True)
    e2e = time.perf_counter() - t0
    rows = sum(1 for _ in open(os.path.join(tmp, "cl.csv"))) - 1
    members = sum(len(c) for c in cl if len(c) > 1)
    print(f"{spec}: {count} cliques (igraph {peer}){'' if count == peer else '  COUNT MISMATCH'}; "
          f"rows {rows} (igraph members {members})")
    print(f"  engine {engine:.3f} s, end to end {e2e:.3f} s, igraph {t:.3f} s: "
          f"ratio engine {engine / t:.2f}, end to end {e2e / t:.2f}")


def cores(build, spec, directed, tmp):
    out, n, links = bench(build, ["--graph", spec, "--what", "cores", "--directed", str(directed)],
                          os.path.join(tmp, "e.bin"))
    g = igraph.Graph(n=n, edges=links, directed=bool(directed))
    for line in out.splitlines():
        m = re.match(r"engine cores (\w+): ([\d.]+) s, sum in (\d+), sum out (\d+)", line)
        if not m:
            continue
        kind, engine, sin, sout = m.group(1), float(m.group(2)), int(m.group(3)), int(m.group(4))
        modes = {"undirected": ["all"], "in": ["in"], "out": ["out"], "both": ["in", "out"]}[kind]
        t, res = best(lambda: [g.coreness(mode=md) for md in modes])
        sums = [sum(r) for r in res]
        want = [sout] if kind == "undirected" else ([sin] if kind == "in" else [sout] if kind == "out" else [sin, sout])
        ok = "" if sums == want else f"  MISMATCH igraph {sums} engine {want}"
        print(f"{spec} {kind}: engine {engine:.3f} s, igraph {t:.3f} s, ratio {engine / t:.2f}{ok}")


def cycles(build, tmp):
    import networkx as nx
    spec = "dcomplete:9:0:0"
    out, n, links = bench(build, ["--graph", spec, "--directed", "1", "--what", "cycles"], os.path.join(tmp, "e.bin"))
    count = re.search(r"engine cycles count: ([\d.]+) s, (\d+) cycles", out)
    store = re.search(r"engine cycles store: ([\d.]+) s, (\d+) cycles", out)
    d = nx.DiGraph()
    d.add_edges_from(map(tuple, links))
    t_count, k = best(lambda: sum(1 for _ in nx.simple_cycles(d)), rounds=1)
    t_list, cl = best(lambda: list(nx.simple_cycles(d)), rounds=1)
    csv = os.path.join(tmp, "links.csv")
    np.savetxt(csv, links, fmt="%d", delimiter=",", header="from_id,to_id", comments="")
    prog = "NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; CYCLE MODE=GET_ALL_CYCLES OUT=cy;"
    t0 = time.perf_counter()
    subprocess.run([os.path.join(build, "bin", "nodrix"), "--work", tmp, "-e", prog], check=True, capture_output=True)
    e2e = time.perf_counter() - t0
    rows = sum(1 for _ in open(os.path.join(tmp, "cy.csv"))) - 1
    same = int(count.group(2)) == k == len(cl)
    print(f"{spec}: {count.group(2)} cycles (networkx {k}){'' if same else '  COUNT MISMATCH'}, "
          f"{rows} CYCLE OUT rows (networkx {sum(len(c) + 1 for c in cl)})")
    print(f"  count {float(count.group(1)):.3f} s vs {t_count:.3f} s: {t_count / float(count.group(1)):.0f}x faster; "
          f"store {float(store.group(1)):.3f} s vs {t_list:.3f} s: {t_list / float(store.group(1)):.0f}x; "
          f"end to end {e2e:.3f} s: {t_list / e2e:.1f}x")
    for spec, directed in (("ring:1000000:0:0", 1), ("path:1000000:0:0", 1), ("path:1000000:0:0", 0)):
        out = subprocess.run([os.path.join(build, "bin", "bench_cliques"), "--graph", spec, "--directed",
                              str(directed), "--what", "cycles"], check=True, capture_output=True, text=True).stdout
        m = re.search(r"engine cycles count: ([\d.]+) s, (\d+) cycles", out)
        print(f"{spec}{' directed' if directed else ''}: {m.group(2)} cycles in {float(m.group(1)):.3f} s")


def main():
    build = sys.argv[1]
    what = sys.argv[2] if len(sys.argv) > 2 else "all"
    with tempfile.TemporaryDirectory() as tmp:
        if what in ("cliques", "all"):
            for spec in ("gnm:100000:1000000:1", "gnp:300:0.5:1", "ba:1000000:5:1"):
                cliques(build, spec, tmp)
        if what in ("cliques", "enron", "all"):
            enron = collection_csv("email-Enron", tmp)
            if enron is None:
                print("email-Enron: graph-tool is missing (bench/setup), not timed")
            else:
                cliques(build, enron, tmp, rounds=3)
        if what in ("cycles", "all"):
            cycles(build, tmp)
        if what in ("cores", "all"):
            cores(build, "gnm:1000000:10000000:2", 0, tmp)
            cores(build, "gnm:1000000:10000000:3", 1, tmp)


main()
