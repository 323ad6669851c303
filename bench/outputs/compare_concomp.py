#!/usr/bin/python3
"""End to end: connected components of a links CSV written as a node/component
CSV, by nodrix (CONCOMP with OUT_NODES) and by a pandas + igraph script and a
pandas + scipy (csgraph) script doing the same job on the same file. Prints
the wall time, the CPU time (user + system) and the peak memory of each, and
the ratios, per case, kind and peer.

    compare_concomp.py BUILD_DIR [--cases 1:5,4:20] [--nodes N --links M] [--repeat 3] [--keep DIR]
                       [--kinds undirected,strong]

The kinds: undirected (CONCOMP; connected components) and strong
(GRAPH_DIRECTION=DIRECTED, where CONCOMP gives the strong components; the
peers' strong components of the same links read as directed).

A case is millions of nodes : millions of links; --nodes and --links give one
case instead. The links are random pairs of node ids (seed 12345); every node
id below the node count occurs, so both sides write one row per node. Each
case runs both sides --repeat times, alternating which goes first (fresh
memory costs more than memory another process just gave back), and prints
the best of each. With --keep the CSVs stay in DIR (one per case) and are
reused.
"""
import argparse
import os
import random
import subprocess
import sys
import tempfile
import textwrap
import time

SCIPY_PEER = textwrap.dedent(
    """
    import sys
    import numpy as np
    import pandas as pd
    from scipy.sparse import coo_matrix
    from scipy.sparse.csgraph import connected_components
    links = pd.read_csv(sys.argv[1], dtype={"from_id": "int32", "to_id": "int32"})
    n = int(max(links["from_id"].max(), links["to_id"].max())) + 1
    a = coo_matrix((np.ones(len(links), dtype=np.int8), (links["from_id"], links["to_id"])), shape=(n, n)).tocsr()
    del links
    if sys.argv[3] == "strong":
        _, labels = connected_components(a, directed=True, connection="strong")
    else:
        _, labels = connected_components(a, directed=False)
    pd.DataFrame({"node_id": np.arange(n), "comp_id": labels}).to_csv(sys.argv[2], index=False)
    """
)

PEER = textwrap.dedent(
    """
    import sys
    import igraph
    import pandas as pd
    links = pd.read_csv(sys.argv[1], dtype={"from_id": "int32", "to_id": "int32"})
    n = int(max(links["from_id"].max(), links["to_id"].max())) + 1
    strong = sys.argv[3] == "strong"
    g = igraph.Graph(n=n, edges=list(zip(links["from_id"], links["to_id"])), directed=strong)
    membership = g.connected_components(mode="strong" if strong else "weak").membership
    pd.DataFrame({"node_id": range(n), "comp_id": membership}).to_csv(sys.argv[2], index=False)
    """
)


def generate(path, nodes, links):
    rng = random.Random(12345)
    with open(path, "w") as f:
        f.write("from_id,to_id\n")
        rows = []
        for i in range(nodes):  # every node appears once as a from end
            rows.append(f"{i},{rng.randrange(nodes)}\n")
        for _ in range(links - nodes):
            rows.append(f"{rng.randrange(nodes)},{rng.randrange(nodes)}\n")
            if len(rows) >= 1 << 20:
                f.writelines(rows)
                rows.clear()
        f.writelines(rows)


def timed(cmd):
    """Wall seconds, CPU seconds (user + system) and peak resident memory
    (MiB) of one child process."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - t0
    err = proc.stderr.read().decode(errors="replace")
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{cmd[0]} failed:\n{err}")
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def run_case(build, work, nodes, links, repeat, kind):
    csv = os.path.join(work, f"links_{nodes}_{links}.csv")
    if not os.path.exists(csv):
        generate(csv, nodes, links)
    # nodrix reads ex.links from a library folder of its own per case.
    lib = os.path.join(work, f"lib_{nodes}_{links}")
    os.makedirs(lib, exist_ok=True)
    if not os.path.exists(os.path.join(lib, "links.csv")):
        os.symlink(csv, os.path.join(lib, "links.csv"))
    direction = " GRAPH_DIRECTION=DIRECTED" if kind == "strong" else ""
    nodrix = [os.path.join(build, "bin", "nodrix"), "--work", lib, "-e",
              f"NODRIX DATA_LINKS=links OUT_NODES=nodes{direction}; CONCOMP;"]
    peers = []
    for label, text, module in (("pandas + igraph script:", PEER, "igraph"),
                                ("pandas + scipy script: ", SCIPY_PEER, "scipy")):
        try:
            __import__(module)
            import pandas  # noqa: F401
        except ImportError as e:
            print(f"  peer skipped: {e}")
            continue
        script = os.path.join(work, f"peer_{module}.py")
        with open(script, "w") as f:
            f.write(text)
        peers.append((label, [sys.executable, script, csv, os.path.join(lib, f"peer_{module}_nodes.csv"), kind]))
    print(f"{nodes:,} nodes, {links:,} links, {kind}   (load {os.getloadavg()[0]:.1f}, best of {repeat})")
    ours, theirs = [], [[] for _ in peers]
    for rep in range(repeat):
        if rep % 2 == 1:
            for k, (_, cmd) in enumerate(peers):
                theirs[k].append(timed(cmd))
        ours.append(timed(nodrix))
        if rep % 2 == 0:
            for k, (_, cmd) in enumerate(peers):
                theirs[k].append(timed(cmd))
    best = lambda runs: tuple(min(r[i] for r in runs) for i in range(3))
    t_n, c_n, m_n = best(ours)
    print(f"  nodrix CONCOMP + OUT_NODES: {t_n:8.3f} s  cpu {c_n:8.3f} s  peak {m_n:8.1f} MiB")
    for (label, _), runs in zip(peers, theirs):
        t_p, c_p, m_p = best(runs)
        print(f"  {label}    {t_p:8.3f} s  cpu {c_p:8.3f} s  peak {m_p:8.1f} MiB")
        print(f"  ratio nodrix / peer:        {t_n / t_p:8.3f} wall  {c_n / c_p:8.3f} cpu  {m_n / m_p:8.3f} peak",
              flush=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--cases", default="1:5,4:20", help="millions of nodes:links, comma separated")
    ap.add_argument("--nodes", type=int)
    ap.add_argument("--links", type=int)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--keep")
    ap.add_argument("--kinds", default="undirected,strong", help="undirected and/or strong, comma separated")
    args = ap.parse_args()
    kinds = args.kinds.split(",")
    for kind in kinds:
        if kind not in ("undirected", "strong"):
            sys.exit(f"unknown kind {kind}")

    if args.nodes or args.links:
        cases = [(args.nodes or 1_000_000, args.links or 5_000_000)]
    else:
        cases = [(int(float(a) * 1e6), int(float(b) * 1e6)) for a, b in (c.split(":") for c in args.cases.split(","))]
    work = args.keep or tempfile.mkdtemp(prefix="nodrix-bench-")
    os.makedirs(work, exist_ok=True)
    for nodes, links in cases:
        for kind in kinds:
            run_case(args.build, work, nodes, links, args.repeat, kind)


if __name__ == "__main__":
    main()
