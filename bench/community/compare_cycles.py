#!/usr/bin/python3
"""Cycles with a length limit against the peers, and the same answers as another build.

    compare_cycles.py BUILD_DIR [--rounds 3] [--parts short,limited,longer] [--lengths 5,6]
                      [--squares-peer polblogs]
                      [--baseline OTHER_BUILD_DIR [--baseline-runs astroph:3,polblogs:3,polblogs:4]]

short    graph-tool's collection graphs astro-ph and polblogs, taken undirected
         and simple (python3-graph-tool: run bench/setup first; no network):
         CYCLE MODE=HAS_ALL_CYCLES with MAXLENGTH=3 and 4. The nodrix time is
         the real time of its timing line of QVGR_GraphCycle_CalcAllCycles
         (LOGLEVEL=2), best of --rounds, run alternately with the peer:
         igraph's list_triangles for MAXLENGTH=3. No peer lists the cycles of
         at most 4 nodes; for them the time per cycle is printed, and on the
         graphs named by --squares-peer igraph's count_subisomorphisms_vf2 of
         a 4-ring (each square 8 times, so the count follows from it; about 5
         minutes on polblogs) is timed once. GET_ALL_CYCLES with OUT is timed
         too, the step and the writer's line, unless it would write more than
         10 million cycles (astro-ph's 22 million of at most 4 nodes).
limited  the test data sets (tests/data/cycle_*_links.csv): dolphins and the
         US power grid (undirected), C. elegans' neural network (directed);
         the engine alone (bench_cliques, count and store, best of 3) against
         networkx's simple_cycles with length_bound, and the end-to-end
         CYCLE MODE=GET_ALL_CYCLES MAXLENGTH=L OUT= run. A networkx without
         length_bound (before 3.1) is replaced by a plain depth-limited search
         in Python (the same cycles, one direction each on an undirected graph).

longer   hep-th and cond-mat (undirected, simple) and polblogs (directed,
         simple) from graph-tool's collection: HAS_ALL_CYCLES and
         GET_ALL_CYCLES OUT= with each MAXLENGTH of --lengths, the time per
         cycle and the writer's time per row (against OUT_LINKS of 3 million
         links, the CSV writer's own cost), and at MAXLENGTH=5 the count
         against the closed form: triangles + 4-cycles + 5-cycles from the
         traces of the powers of the adjacency matrix.

--baseline runs GET_ALL_CYCLES (and on the random graphs HAS_ALL_CYCLES) in
both builds and compares the OUT data set byte for byte and the log but its
timing lines: on the collection graphs (--baseline-runs, graph:MAXLENGTH;
polblogs with 4 takes a build from before the short search 10 minutes,
astro-ph with 4 far longer), and on random directed and undirected graphs with and
without node and link weights, self links and repeated rows, under length,
weight, time and count limits and with the progress line. The step's time of
both builds is printed side by side for the collection graphs. Not a test.
"""
import argparse
import inspect
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "..", "tests", "data")
STEP = "QVGR_GraphCycle_CalcAllCycles"


# ---------------------------------------------------------------- running nodrix

def run_nodrix(build, work, prog):
    p = subprocess.run([os.path.join(build, "bin", "nodrix"), "--work", work, "-e", prog],
                       capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"nodrix failed on {prog}:\n{p.stderr}")
    return p.stderr


def step_time(log, step=STEP):
    m = re.search(r"TIME in " + re.escape(step) + r"\s+cpu:\s+([\d.]+) real:\s+([\d.]+)", log)
    if m is None:
        sys.exit(f"no timing line for {step}:\n{log}")
    return float(m.group(2))


def cycle_count(log):
    m = re.search(r"The graph has (\d+) cycles?", log)
    return int(m.group(1)) if m else 0


def write_links(path, links, weights=None):
    with open(path, "w") as f:
        f.write("from_id,to_id\n" if weights is None else "from_id,to_id,weight\n")
        for k, (u, v) in enumerate(links):
            f.write(f"{u},{v}\n" if weights is None else f"{u},{v},{weights[k]}\n")


# ---------------------------------------------------------------- graph-tool's collection

def collection(work, names=(("astroph", "astro-ph"), ("polblogs", "polblogs"))):
    """Collection graphs as undirected simple link lists, written to work."""
    try:
        import warnings
        warnings.simplefilter("ignore")
        import graph_tool.all as gt
        from graph_tool import collection as gtc
    except ImportError:
        sys.exit("graph-tool is missing: run bench/setup (Debian's python3-graph-tool)")
    out = {}
    for name, ds in names:
        g = gtc.data[ds].copy()
        g.set_directed(False)
        gt.remove_parallel_edges(g)
        gt.remove_self_loops(g)
        links = [(int(a), int(b)) for a, b in g.get_edges()]
        write_links(os.path.join(work, f"{name}.csv"), links)
        out[name] = (g.num_vertices(), links)
    return out


def short(build, rounds, squares_peer, work):
    import igraph
    graphs = collection(work)
    for name, (n, links) in graphs.items():
        g = igraph.Graph(n=n, edges=links, directed=False)
        print(f"{name}: {n} nodes, {len(links)} links (undirected, simple)")
        for bound in (3, 4):
            prog = f"NODRIX DATA_LINKS={name} LOGLEVEL=2; CYCLE MODE=HAS_ALL_CYCLES MAXLENGTH={bound};"
            mine, peer, count, want = 1e30, 1e30, 0, None
            for _ in range(rounds):
                log = run_nodrix(build, work, prog)
                mine, count = min(mine, step_time(log)), cycle_count(log)
                if bound == 3:
                    t0 = time.perf_counter()
                    want = len(g.list_triangles())
                    peer = min(peer, time.perf_counter() - t0)
            line = f"  MAXLENGTH={bound}: {count} cycles, nodrix {mine:.3f} s ({1e6 * mine / max(count, 1):.3f} us a cycle)"
            if bound == 3:
                line += (f"; igraph list_triangles {peer:.3f} s ({want} triangles"
                         f"{'' if want == count else ', COUNT MISMATCH'}): ratio {mine / peer:.2f}")
            elif name in squares_peer:
                t0 = time.perf_counter()
                squares = g.count_subisomorphisms_vf2(igraph.Graph.Ring(4)) // 8
                peer = time.perf_counter() - t0
                want = squares + len(g.list_triangles())
                line += (f"; igraph count_subisomorphisms_vf2 of a 4-ring {peer:.1f} s ({want} with the triangles"
                         f"{'' if want == count else ', COUNT MISMATCH'}): ratio {mine / peer:.4f}")
            print(line)
            if count > 10_000_000:
                print(f"  MAXLENGTH={bound} GET_ALL_CYCLES OUT=: not run, {count} cycles would be written")
                continue
            prog = f"NODRIX DATA_LINKS={name} LOGLEVEL=2; CYCLE MODE=GET_ALL_CYCLES MAXLENGTH={bound} OUT=cy;"
            best, writer = 1e30, 1e30
            for _ in range(rounds):
                log = run_nodrix(build, work, prog)
                best, writer = min(best, step_time(log)), min(writer, step_time(log, "Nodrix_Output_Cycle"))
            print(f"  MAXLENGTH={bound} GET_ALL_CYCLES OUT=: the step {best:.3f} s, the writer {writer:.3f} s")


# ---------------------------------------------------------------- cycles of five to eight nodes

def closed_form(n, links):
    """Triangles, 4-cycles and 5-cycles of an undirected simple graph from
    the traces of powers of its adjacency matrix."""
    import numpy as np
    import scipy.sparse as sp
    a = sp.coo_matrix((np.ones(2 * len(links)), (np.r_[[u for u, _ in links], [v for _, v in links]],
                                                 np.r_[[v for _, v in links], [u for u, _ in links]])),
                      shape=(n, n)).tocsr()
    d = np.asarray(a.sum(axis=1)).ravel()
    a2 = a @ a
    a3d = np.asarray(a2.multiply(a).sum(axis=1)).ravel()  # (A^3)_ii
    tr3 = a3d.sum()
    tr4 = a2.multiply(a2).sum()
    a4 = a2 @ a2
    tr5 = a4.multiply(a).sum()
    m = len(links)
    c3 = tr3 / 6
    c4 = (tr4 - 2 * (d * d).sum() + 2 * m) / 8
    c5 = (tr5 - 5 * tr3 - 5 * ((d - 2) * a3d).sum()) / 10
    return int(round(c3)), int(round(c4)), int(round(c5))


def directed_collection(work, name, ds):
    import warnings
    warnings.simplefilter("ignore")
    import graph_tool.all as gt
    from graph_tool import collection as gtc
    g = gtc.data[ds].copy()
    gt.remove_parallel_edges(g)
    gt.remove_self_loops(g)
    links = [(int(a), int(b)) for a, b in g.get_edges()]
    write_links(os.path.join(work, f"{name}.csv"), links)
    return g.num_vertices(), links


def longer(build, rounds, work, lengths):
    graphs = collection(work, (("hepth", "hep-th"), ("condmat", "cond-mat")))
    graphs["polblogs_directed"] = directed_collection(work, "polblogs_directed", "polblogs")
    for name, (n, links) in graphs.items():
        directed = name.endswith("directed")
        opts = " GRAPH_DIRECTION=DIRECTED" if directed else ""
        line = f"{name}: {n} nodes, {len(links)} links"
        if not directed:
            c3, c4, c5 = closed_form(n, links)
            line += f"; closed form: {c3} triangles, {c4} 4-cycles, {c5} 5-cycles ({c3 + c4 + c5} of at most 5 nodes)"
        print(line)
        for bound in lengths:
            prog = f"NODRIX DATA_LINKS={name}{opts} LOGLEVEL=2; CYCLE MODE=HAS_ALL_CYCLES MAXLENGTH={bound};"
            mine, count = 1e30, 0
            for _ in range(rounds):
                log = run_nodrix(build, work, prog)
                mine, count = min(mine, step_time(log)), cycle_count(log)
            note = ""
            if bound == 5 and not directed:
                note = "  (closed form: same)" if count == c3 + c4 + c5 else "  COUNT MISMATCH with the closed form"
            print(f"  MAXLENGTH={bound} HAS_ALL_CYCLES: {count} cycles in {mine:.3f} s, "
                  f"{1e6 * mine / max(count, 1):.3f} us a cycle{note}")
            if count > 20_000_000:
                continue
            prog = f"NODRIX DATA_LINKS={name}{opts} LOGLEVEL=2; CYCLE MODE=GET_ALL_CYCLES MAXLENGTH={bound} OUT=cy;"
            best, writer, rows = 1e30, 1e30, 0
            for _ in range(rounds):
                log = run_nodrix(build, work, prog)
                best, writer = min(best, step_time(log)), min(writer, step_time(log, "Nodrix_Output_Cycle"))
            with open(os.path.join(work, "cy.csv")) as f:
                rows = sum(1 for _ in f) - 1
            print(f"  MAXLENGTH={bound} GET_ALL_CYCLES OUT=: the step {best:.3f} s "
                  f"({1e6 * best / max(count, 1):.3f} us a cycle), the writer {writer:.3f} s for {rows} rows "
                  f"({1e9 * writer / max(rows, 1):.0f} ns a row)")
    # The CSV writer's own cost per row, for the writer above: OUT_LINKS of
    # 3 million random links (from_id, to_id, weight).
    rng = random.Random(3)
    write_links(os.path.join(work, "big.csv"), [(rng.randrange(10**6), rng.randrange(10**6)) for _ in range(3 * 10**6)],
                [rng.randint(1, 9) for _ in range(3 * 10**6)])
    best = 1e30
    for _ in range(rounds):
        log = run_nodrix(build, work, "NODRIX DATA_LINKS=big LOGLEVEL=2 OUT_LINKS=ol;")
        best = min(best, step_time(log, "Velmar: Nodrix_Output_Links"))
    with open(os.path.join(work, "ol.csv")) as f:
        rows = sum(1 for _ in f) - 1
    print(f"OUT_LINKS of {rows} links (3 numeric columns): {best:.3f} s, {1e9 * best / rows:.0f} ns a row")


# ---------------------------------------------------------------- the test data sets against networkx

def read_nx(name, directed):
    import networkx as nx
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


def nx_peer(g, bound):
    import networkx as nx
    if "length_bound" in inspect.signature(nx.simple_cycles).parameters:
        return "networkx simple_cycles(length_bound)", lambda: nx.simple_cycles(g, length_bound=bound)
    return "python depth-limited search", lambda: limited_search(g, bound)


def limited(build, rounds, work):
    bench = os.path.join(build, "bin", "bench_cliques")
    for name, directed, bound in [("dolphins", False, 3), ("dolphins", False, 5), ("power", False, 8),
                                  ("celegans", True, 4)]:
        links = os.path.join(DATA, f"cycle_{name}_links.csv")
        out = subprocess.run([bench, "--what", "cycles", "--links", links, "--directed", str(int(directed)),
                              "--maxlength", str(bound)], check=True, capture_output=True, text=True).stdout
        count = re.search(r"engine cycles count: ([\d.]+) s, (\d+) cycles", out)
        store = re.search(r"engine cycles store: ([\d.]+) s, (\d+) cycles", out)
        label, run = nx_peer(read_nx(name, directed), bound)
        best, k = 1e30, 0
        for _ in range(rounds):
            t0 = time.perf_counter()
            k = sum(1 for _ in run())
            best = min(best, time.perf_counter() - t0)
        shutil.copy(links, os.path.join(work, "links.csv"))
        prog = (f"NODRIX DATA_LINKS=links{' GRAPH_DIRECTION=DIRECTED' if directed else ''}; "
                f"CYCLE MODE=GET_ALL_CYCLES MAXLENGTH={bound} OUT=cy;")
        e2e = 1e30
        for _ in range(rounds):
            t0 = time.perf_counter()
            run_nodrix(build, work, prog)
            e2e = min(e2e, time.perf_counter() - t0)
        engine = float(count.group(1))
        same = int(count.group(2)) == int(store.group(2)) == k
        print(f"{name} MAXLENGTH={bound}: {count.group(2)} cycles ({label}: {k}){'' if same else '  COUNT MISMATCH'}")
        print(f"  engine count {engine:.3f} s, store {float(store.group(1)):.3f} s, end to end {e2e:.3f} s; "
              f"peer {best:.3f} s: engine count {best / max(engine, 1e-6):.1f}x faster, "
              f"end to end {best / e2e:.1f}x")


# ---------------------------------------------------------------- the same answers as another build

def random_graph(rng, n, m, directed, selflinks):
    links = []
    while len(links) < m:
        u, v = rng.randrange(n), rng.randrange(n)
        if u == v and not selflinks:
            continue
        links.append((u, v))
    links += rng.sample(links, max(1, m // 20))  # repeated rows, merged by the reader
    rng.shuffle(links)
    return links


def random_cases(rng):
    """(name, graph options, links, link weights or None, node weights or None, [statement options])."""
    limits = ["MAXLENGTH=1", "MAXLENGTH=2", "MAXLENGTH=3", "MAXLENGTH=4", "MAXLENGTH=5",
              "MAXLENGTH=4 MINLENGTH=3", "MAXLENGTH=4 MINLENGTH=4", "MAXLENGTH=3 MINLENGTH=2",
              "MAXLENGTH=3 MAXCYCLES=7", "MAXLENGTH=4 MAXCYCLES=1", "MAXLENGTH=4 MAXCYCLES=250",
              "MAXLENGTH=4 MAXTIME=1000", "MAXLENGTH=4 LOGLEVEL=1", "MAXLENGTH=3 LOGLEVEL=1 MAXCYCLES=1500"]
    weighted = ["MAXLENGTH=4 MINNODEWEIGHT=6 MAXNODEWEIGHT=20", "MAXLENGTH=3 MAXNODEWEIGHT=9",
                "MAXLENGTH=4 MINLINKWEIGHT=7 MAXLINKWEIGHT=12", "MAXLENGTH=4 MAXLINKWEIGHT=8 MINNODEWEIGHT=4",
                "MAXLENGTH=2 MINLINKWEIGHT=3"]
    longer = ["MAXLENGTH=6", "MAXLENGTH=7", "MAXLENGTH=8", "MAXLENGTH=6 MINLENGTH=5", "MAXLENGTH=7 MAXCYCLES=300",
              "MAXLENGTH=8 MINLENGTH=8", "MAXLENGTH=5 MAXCYCLES=1", "MAXLENGTH=6 LOGLEVEL=1"]
    longer_weighted = ["MAXLENGTH=6 MINNODEWEIGHT=6 MAXNODEWEIGHT=30", "MAXLENGTH=5 MINLINKWEIGHT=7 MAXLINKWEIGHT=15"]
    cases = []
    for directed in (False, True):
        for n, m, selflinks in ((12, 40, False), (40, 160, True), (150, 900, False), (400, 4000, True),
                                (2000, 12000, False)):
            for weights in (False, True):
                links = random_graph(rng, n, m, directed, selflinks)
                lw = [rng.randint(1, 5) for _ in links] if weights else None
                nw = [rng.randint(0, 9) for _ in range(n)] if weights else None
                opts = ("GRAPH_DIRECTION=DIRECTED" if directed else "") + (" INCLUDE_SELFLINK" if selflinks else "")
                stmts = limits + (weighted if weights else [])
                if n <= 40:  # lengths 6 to 8 where the older build's search stays short
                    stmts = stmts + longer + (longer_weighted if weights else [])
                if n <= 12:
                    stmts = stmts + ["MINLENGTH=2", "MINLENGTH=3"]  # no length limit
                name = f"{'directed' if directed else 'undirected'} {n}/{m}{' self links' if selflinks else ''}" \
                       f"{' weighted' if weights else ''}"
                cases.append((name, opts, links, lw, nw, stmts))
    return cases


def strip_times(log):
    return "\n".join(line for line in log.splitlines() if not line.startswith("TIME in "))


def same_run(build, base, work, prog, out):
    """Runs prog in both builds; the differences, if any, as a text."""
    logs, outs = [], []
    for b in (build, base):
        path = os.path.join(work, f"{out}.csv")
        if os.path.exists(path):
            os.remove(path)
        logs.append(run_nodrix(b, work, prog))
        outs.append(open(path, "rb").read() if os.path.exists(path) else None)
    problems = []
    if outs[0] != outs[1]:
        problems.append("OUT differs")
    if strip_times(logs[0]) != strip_times(logs[1]):
        problems.append("log differs")
    return problems, logs


def baseline(build, base, work, seed, runs):
    failures = 0
    collection(work, (("astroph", "astro-ph"), ("polblogs", "polblogs"), ("hepth", "hep-th")))
    print(f"the same answers as {base}:")
    for name, bound in runs:
        prog = f"NODRIX DATA_LINKS={name} LOGLEVEL=2; CYCLE MODE=GET_ALL_CYCLES MAXLENGTH={bound} OUT=cy;"
        problems, logs = same_run(build, base, work, prog, "cy")
        failures += bool(problems)
        print(f"  {name} MAXLENGTH={bound} GET_ALL_CYCLES: {cycle_count(logs[0])} cycles, "
              f"{', '.join(problems) or 'same'}; the step {step_time(logs[0]):.3f} s, "
              f"{step_time(logs[1]):.3f} s in {base}")
    rng = random.Random(seed)
    for name, opts, links, lw, nw, stmts in random_cases(rng):
        write_links(os.path.join(work, "links.csv"), links, lw)
        data = "DATA_LINKS=links"
        if nw is not None:
            with open(os.path.join(work, "nodes.csv"), "w") as f:
                f.write("id,weight\n" + "".join(f"{v},{w}\n" for v, w in enumerate(nw)))
            data += " DATA_NODES=nodes"
        bad, total, cycles = [], 0, 0
        for stmt in stmts:
            for mode in ("GET_ALL_CYCLES OUT=cy", "HAS_ALL_CYCLES"):
                prog = f"NODRIX {data} {opts} LOGLEVEL=2; CYCLE MODE={mode} {stmt};"
                problems, logs = same_run(build, base, work, prog, "cy")
                total += 1
                cycles += cycle_count(logs[0])
                if problems:
                    bad.append(f"{mode.split()[0]} {stmt}: {', '.join(problems)}")
        failures += len(bad)
        print(f"  {name}: {total} runs, {cycles} cycles, {'same' if not bad else 'DIFFERENT: ' + '; '.join(bad)}")
    print(f"  {failures} runs differ" if failures else "  every run the same")
    return failures


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--parts", default="short,limited")
    ap.add_argument("--squares-peer", default="", help="graphs (astroph, polblogs) to count 4-rings in igraph")
    ap.add_argument("--baseline", help="another build whose answers must be the same")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--lengths", default="5,6", help="MAXLENGTH values of the longer part")
    ap.add_argument("--baseline-runs", default="astroph:3,polblogs:3,polblogs:4,hepth:5",
                    help="graph:MAXLENGTH of the collection graphs' runs in both builds")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    work = tempfile.mkdtemp(prefix="cycles_")
    try:
        parts = args.parts.split(",") if args.parts else []
        if "short" in parts:
            short(build, args.rounds, args.squares_peer.split(","), work)
        if "limited" in parts:
            limited(build, args.rounds, work)
        if "longer" in parts:
            longer(build, args.rounds, work, [int(x) for x in args.lengths.split(",")])
        if args.baseline and baseline(build, os.path.abspath(args.baseline), work, args.seed,
                                      [(r.split(":")[0], int(r.split(":")[1])) for r in args.baseline_runs.split(",") if r]):
            sys.exit(1)
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
