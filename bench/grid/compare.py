#!/usr/bin/python3
"""Times grid centrality (CENTRALITY GRID=YES) against the engine's threads
and python3-igraph on the same generated links.

    compare.py [--nodes 10000 --links 50000] [--units 1,2,4] [--chunk N] [--backends threads,mpi,mpirun]
               [--repeat 1]
               [--clusters 1000 --cluster-size 100 --cluster-links 400]
               [--nodrix build/release/bin/nodrix]

1. plumvex: a random undirected graph (links drawn uniformly, no self links
   or duplicates, integer weights 1..9); closeness and betweenness, weighted
   and unweighted (one CENTRALITY CLOSE=BOTH BETWEEN=BOTH call), with
   GRID=YES on 1, 2 and 4 units of each backend at the default chunk size
   (mpi: units spawned for the call; mpirun: the mpi backend with nodrix as
   rank 0 of an mpirun job whose other ranks are the units, already running)
   (or CHUNKSIZE_NODES=--chunk), without GRID at NTHREADS=4, and igraph's betweenness and closeness (both
   kinds) in this run. The results are compared first (CLOSE_NOPATH=ZERO,
   BETWEEN_NORM=NO: nodrix's betweenness is twice igraph's on an undirected
   graph; closeness is igraph's normalised closeness times the share of the
   graph a node reaches). nodrix's time is the real time of the engine's
   timing lines of the passes (LOGLEVEL=2; reading and writing the CSV files
   not counted; the grid's includes starting its units, for mpi spawning
   their processes), igraph's the real time around its four calls (one
   thread). The transfer speeds are the "get speed" and "send speed" lines
   of the run's statistics.
2. dorven: clusters of equal size with links inside them only; every
   centrality of the BY_CLUSTER call with GRID=YES on 4 units against 1
   unit, and the engine's BY_CLUSTER at NTHREADS=4; nodrix's time is the
   timing line of the by-cluster step.
Peak memory is the largest resident size of each nodrix process (the units
of the mpi backend are processes of their own and are not counted; under
mpirun it is mpirun's).
Times are real times: on a machine shared with other work they vary; run it
when the machine is quiet, or with --repeat R, which runs every nodrix call R
times, one round of all of them after another, and keeps each call's best.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

import igraph
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "centrality"))
from compare_threads import write_links  # noqa: E402  the links CSV, as the centrality benchmarks write it

MPI_ENV = {
    "OMPI_MCA_btl": "self,vader,tcp",
    "OMPI_MCA_btl_tcp_if_include": "lo",
    "OMPI_MCA_oob_tcp_if_include": "lo",
    "OMPI_MCA_rmaps_base_oversubscribe": "1",
    "OMPI_ALLOW_RUN_AS_ROOT": "1",
    "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM": "1",
}


def generate(n, m, seed, size=None):
    """m distinct links without self links; with `size`, both ends of every
    link lie in one block of `size` consecutive nodes."""
    rng = np.random.default_rng(seed)
    keys = np.empty(0, dtype=np.int64)
    while len(keys) < m:
        k = 2 * (m - len(keys)) + 16
        a = rng.integers(0, n, size=k)
        b = rng.integers(0, n, size=k) if size is None else (a // size) * size + rng.integers(0, size, size=k)
        keep = a != b
        lo, hi = np.minimum(a[keep], b[keep]), np.maximum(a[keep], b[keep])
        keys = np.unique(np.concatenate([keys, lo * n + hi]))
    keys = rng.permutation(keys)[:m]
    links = np.stack([keys // n, keys % n], axis=1)
    return links, rng.integers(1, 10, size=len(links))


def run_nodrix(exe, work, options, statement, steps, args=()):
    """One nodrix call; returns its summed real time of the timing lines of
    `steps`, its OUT_NODES columns, its log and its peak RSS in kB."""
    prog = f"NODRIX DATA_LINKS=links OUT_NODES=nodes LOGLEVEL=2 {options}; {statement}"
    log = os.path.join(work, "log")
    env = dict(os.environ, **MPI_ENV)
    args = list(args)
    command = [exe, "--work", work, "--log", log]
    if "mpirun" in args:
        # nodrix as rank 0 of an mpirun job whose other ranks are the units,
        # started before the call (their start is not in the grid's time).
        at = args.index("--grid-units")
        units = args[at + 1]
        del args[at:at + 2]
        args[args.index("mpirun")] = "mpi"
        unit = os.path.join(os.path.dirname(exe), "nodrix-unit")
        command = ["mpirun", "-np", "1", *command, *args, "-e", prog, ":", "-np", units, unit]
    else:
        command += [*args, "-e", prog]
    with open(os.devnull, "w") as null:
        p = subprocess.Popen(command, stdout=null, stderr=null, env=env)
        _, status, usage = os.wait4(p.pid, 0)
    with open(log) as f:
        text = f.read()
    if status != 0:
        sys.exit(f"nodrix {' '.join(args)} failed:\n{text[-3000:]}")
    total = 0.0
    for step in steps:
        times = re.findall(r"TIME in " + re.escape(step) + r"\S*\s+cpu:\s+([\d.]+) real:\s+([\d.]+)", text)
        if not times:
            sys.exit(f"no timing line for {step}:\n{text[-3000:]}")
        total += sum(float(r) for _, r in times)
    with open(os.path.join(work, "nodes.csv")) as f:
        header = f.readline().strip().split(",")
        data = np.genfromtxt(f, delimiter=",", ndmin=2)
    return total, {name: data[:, i] for i, name in enumerate(header)}, text, usage.ru_maxrss


def speeds(log):
    get = re.findall(r"get speed\s+=\s+([\d.eE+-]+) Mbps", log)
    send = re.findall(r"send speed\s+=\s+([\d.eE+-]+) Mbps", log)
    return (f"get {float(get[-1]):.1f} MiB/s" if get else "get -") + ", " + \
           (f"send {float(send[-1]):.1f} MiB/s" if send else "send -")


def compare(name, mine, theirs, exact=False):
    mine, theirs = np.asarray(mine, dtype=float), np.asarray(theirs, dtype=float)
    ok = ~(np.isnan(mine) | np.isnan(theirs))
    if exact:
        if not (np.array_equal(np.isnan(mine), np.isnan(theirs)) and np.array_equal(mine[ok], theirs[ok])):
            sys.exit(f"{name}: results differ")
        return
    scale = np.maximum(np.abs(theirs[ok]), 1e-300)
    rel = float(np.max(np.abs(mine[ok] - theirs[ok]) / scale)) if ok.any() else 0.0
    if rel > 1e-9:
        sys.exit(f"{name}: results differ (max relative difference {rel:.2e})")


def closeness_ref(g, n, weights=None):
    ref = np.asarray(g.closeness(weights=weights, normalized=True), dtype=float)
    member = np.asarray(g.connected_components().membership)
    reach = np.bincount(member)[member]
    return ref * (reach - 1) / (n - 1)


PASSES = ["Centrality (Close/Between-Wt)", "Centrality (Close/Between-UnWt)"]
GRID_PASS = ["Centrality (Close/Between-Grid)"]
COLUMNS = ["centr_close_wt", "centr_close_unwt", "centr_between_wt", "centr_between_unwt"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodes", type=int, default=10000)
    ap.add_argument("--links", type=int, default=50000)
    ap.add_argument("--units", default="1,2,4")
    ap.add_argument("--chunk", type=int, default=0, help="CHUNKSIZE_NODES of the plumvex runs (0: the default)")
    ap.add_argument("--repeat", type=int, default=1, help="rounds of every nodrix call; the best time counts")
    ap.add_argument("--backends", default="threads,mpi")
    ap.add_argument("--clusters", type=int, default=1000)
    ap.add_argument("--cluster-size", type=int, default=100)
    ap.add_argument("--cluster-links", type=int, default=400, help="links per cluster")
    ap.add_argument("--nodrix", default=os.path.join(os.path.dirname(__file__), "../../build/release/bin/nodrix"))
    a = ap.parse_args()
    exe = os.path.abspath(a.nodrix)
    units = [int(u) for u in a.units.split(",")]
    backends = a.backends.split(",")
    print(f"{os.cpu_count()} cores; real times (a shared machine makes them vary)")

    with tempfile.TemporaryDirectory() as work:
        # ---- 1. plumvex
        n = a.nodes
        links, weights = generate(n, a.links, 1)
        write_links(os.path.join(work, "links.csv"), links, weights)
        g = igraph.Graph(n=n, edges=links.tolist(), directed=False)
        w = weights.astype(float).tolist()
        chunk = f"CHUNKSIZE_NODES={a.chunk}" if a.chunk > 0 else ""
        print(f"plumvex: {n} nodes, {len(links)} links, "
              f"{f'{a.chunk} source nodes a chunk' if a.chunk > 0 else 'the default chunk size'}; closeness and "
              "betweenness, weighted and unweighted")
        t0 = time.perf_counter()
        ref = {
            "centr_between_wt": 2 * np.asarray(g.betweenness(directed=False, weights=w)),
            "centr_between_unwt": 2 * np.asarray(g.betweenness(directed=False)),
            "centr_close_wt": closeness_ref(g, n, w),
            "centr_close_unwt": closeness_ref(g, n),
        }
        igraph_time = time.perf_counter() - t0
        statement = "CENTRALITY CLOSE=BOTH BETWEEN=BOTH CLOSE_NOPATH=ZERO BETWEEN_NORM=NO"
        runs = [("engine", 4, "NTHREADS=4", statement + ";", PASSES, [])]
        runs += [(backend, u, chunk, statement + " GRID=YES;", GRID_PASS,
                  ["--grid-units", str(u), "--grid-backend", backend]) for backend in backends for u in units]
        best = rounds(exe, work, runs, a.repeat)
        for (kind, u, *_), (_, cols, _, _) in zip(runs, best):
            for c in COLUMNS:
                compare(f"{kind} {u} {c}", cols[c], ref[c])
        threads4, _, _, rss = best[0]
        print(f"  {'igraph (one thread)':28s} {igraph_time:8.3f} s")
        print(f"  {'engine NTHREADS=4':28s} {threads4:8.3f} s  igraph/this {igraph_time / threads4:6.2f}  "
              f"peak RSS {rss / 1024:.0f} MB")
        one = {}
        for (backend, u, *_), (t, _, log, rss) in zip(runs[1:], best[1:]):
            one.setdefault(backend, t if u == 1 else None)
            scale = f"  1 unit/this {one[backend] / t:5.2f}" if one[backend] else ""
            print(f"  {f'plumvex {backend} {u} units':28s} {t:8.3f} s  igraph/this {igraph_time / t:6.2f}  "
                  f"NTHREADS=4/this {threads4 / t:5.2f}{scale}  {speeds(log)}  peak RSS {rss / 1024:.0f} MB")

        # ---- 2. dorven
        k, size = a.clusters, a.cluster_size
        n = k * size
        links, weights = generate(n, k * a.cluster_links, 2, size=size)
        write_links(os.path.join(work, "links.csv"), links, weights)
        with open(os.path.join(work, "nodes_in.csv"), "w") as f:
            f.write("id,cluster\n")
            np.savetxt(f, np.column_stack([np.arange(n), np.arange(n) // size]), fmt="%d", delimiter=",")
        print(f"dorven: {k} clusters of {size} nodes, {len(links)} links inside them; every centrality by cluster")
        statement = ("CENTRALITY DEGREE=OUT CLOSE=BOTH BETWEEN=BOTH INFLUENCE=BOTH CLUSTERING_COEF PAGERANK=BOTH "
                     "EIGEN=BOTH BY_CLUSTER")
        runs = [("engine", 4, "DATA_NODES=nodes_in NTHREADS=4", statement + ";",
                 ["QVGR_GraphCentr_CalcCentralityDecomp2"], [])]
        runs += [(backend, u, "DATA_NODES=nodes_in", statement + " GRID=YES;",
                  ["DORVEN GraphCentr_CalcCentralityBySubgra"],  # the label's start: older builds cut it at 40
                  ["--grid-units", str(u), "--grid-backend", backend]) for backend in backends for u in (1, 4)]
        best = rounds(exe, work, runs, a.repeat)
        engine, want, _, rss = best[0]
        print(f"  {'engine BY_CLUSTER NTHREADS=4':28s} {engine:8.3f} s  peak RSS {rss / 1024:.0f} MB")
        one = {}
        for (backend, u, *_), (t, cols, log, rss) in zip(runs[1:], best[1:]):
            for c in want:
                compare(f"dorven {backend} {u} units {c}", cols[c], want[c], exact=True)
            one.setdefault(backend, t)
            print(f"  {f'dorven {backend} {u} units':28s} {t:8.3f} s  1 unit/this {one[backend] / t:5.2f}  "
                  f"engine NTHREADS=4/this {engine / t:5.2f}  {speeds(log)}  peak RSS {rss / 1024:.0f} MB")


def rounds(exe, work, runs, repeat):
    """Every run of `runs` (kind, units, options, statement, steps, args),
    `repeat` rounds one after another; each run's best (run_nodrix's result
    with the least time)."""
    best = [None] * len(runs)
    for _ in range(max(repeat, 1)):
        for i, (_, _, options, statement, steps, args) in enumerate(runs):
            r = run_nodrix(exe, work, options, statement, steps, args)
            if best[i] is None or r[0] < best[i][0]:
                best[i] = r
    return best

if __name__ == "__main__":
    main()
