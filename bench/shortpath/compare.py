#!/usr/bin/python3
"""Runs bench_shortpath, times igraph's distances on the same links and
prints the ratios (engine time over the peer's; below 1 is faster).

    compare.py BUILD_DIR [bench_shortpath options...]

Build the benchmark in a release tree first (ninja -C BUILD_DIR bench_shortpath).
igraph's single-source time is distances(source=[0]); its all-pairs time is
distances() over every source, both weighted, best of three. scipy's
csgraph.dijkstra on the same links is timed as a further single-source peer.

    compare.py BUILD_DIR --end-to-end [--e2e-nodes 200000 --e2e-links 1000000]

End to end instead: SHORTPATH SOURCE_ID=0 OUT= on a uniform graph (integer
weights 1..20, undirected) as a whole nodrix process (reading the CSV, the
search, writing one row per link of every path, the fsync and rename of
its commit), against scipy_paths.py as a whole process doing the same work:
pandas reads the CSV, csgraph.dijkstra with predecessors, the rows of every
path built with numpy and written with the same columns and order, by the
fastest writer (digits: the text made by numpy at once) and by pandas,
each without and with an fsync of its file. Both outputs are compared;
wall and CPU time (user + system, all threads), best of three, the runs
alternating. The ratio that counts is against the fastest peer, which
makes nothing durable.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

import igraph
import numpy as np
import scipy.sparse
import scipy.sparse.csgraph


def best(run):
    times, out = [], None
    for _ in range(3):
        t0 = time.perf_counter()
        out = run()
        times.append(time.perf_counter() - t0)
    return min(times), out


def load(path, nodes):
    rec = np.fromfile(path, dtype=np.dtype([("f", "<i4"), ("t", "<i4"), ("w", "<f8")]))
    g = igraph.Graph(n=nodes, edges=np.stack([rec["f"], rec["t"]], axis=1), directed=False)
    g.es["weight"] = rec["w"]
    return g


def checksum(rows):
    a = np.asarray(rows, dtype=float)
    return float(a[np.isfinite(a)].sum())


def whole_process(argv):
    """Runs argv to its end: (wall seconds, CPU seconds of the process and
    its threads, user + system)."""
    t0 = time.perf_counter()
    p = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - t0
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        raise subprocess.CalledProcessError(p.returncode, argv)
    return wall, usage.ru_utime + usage.ru_stime


def end_to_end(build, nodes, links):
    import pandas as pd

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../centrality"))
    from compare_graphtool import generate, write_csv

    exe = os.path.join(build, "bin", "nodrix")
    peer = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scipy_paths.py")
    with tempfile.TemporaryDirectory(dir=os.environ.get("TMPDIR")) as work:
        ends, weights = generate(nodes, links, 3)
        write_csv(os.path.join(work, "links.csv"), ends, weights)
        runs = {
            "nodrix": [exe, "--work", work, "-e", "NODRIX DATA_LINKS=links; SHORTPATH SOURCE_ID=0 OUT=paths;"],
        }
        for writer in ("digits", "pandas"):
            for sync in ("", "--fsync"):
                runs[f"scipy {writer} {sync}".strip()] = [sys.executable, peer, os.path.join(work, "links.csv"), "0",
                                                         os.path.join(work, f"peer_{writer}.csv"), "--writer",
                                                         writer] + ([sync] if sync else [])
        # Best of three of each, wall and CPU apart, the runs alternating.
        best_wall = {k: float("inf") for k in runs}
        best_cpu = dict(best_wall)
        for _ in range(3):
            for name, argv in runs.items():
                wall, cpu = whole_process(argv)
                best_wall[name] = min(best_wall[name], wall)
                best_cpu[name] = min(best_cpu[name], cpu)
        ours = pd.read_csv(os.path.join(work, "paths.csv"))
        theirs = pd.read_csv(os.path.join(work, "peer_digits.csv"))
        same = len(ours) == len(theirs) and (ours["sink"].to_numpy() == theirs["sink"].to_numpy()).all()
        # Tied paths may take other links: the lengths per sink must agree.
        lengths = ours.groupby("sink")["weight"].sum().to_numpy() == theirs.groupby("sink")["weight"].sum().to_numpy()
        print(f"{nodes} nodes, {links} links: {len(ours)} rows, {os.path.getsize(os.path.join(work, 'paths.csv'))} "
              f"bytes (peer {len(theirs)} rows), sinks in the same order: {same}, path lengths equal: "
              f"{bool(lengths.all())}")
        print(f"load average before the runs: {os.getloadavg()[0]:.1f} on {os.cpu_count()} CPUs")
        print("whole processes, best of 3:        wall s   CPU s   nodrix/peer wall   CPU")
        for name in runs:
            print(f"  {name:30s} {best_wall[name]:8.3f} {best_cpu[name]:7.3f}"
                  + ("" if name == "nodrix" else f"   {best_wall['nodrix'] / best_wall[name]:10.2f} "
                     f"{best_cpu['nodrix'] / best_cpu[name]:8.2f}"))
        print(f"SHORTPATH from one source with OUT, end to end: nodrix / fastest scipy (digits, no fsync) "
              f"{best_wall['nodrix'] / best_wall['scipy digits']:.2f} wall (target 0.8)")


def main():
    if "--end-to-end" in sys.argv:
        opts = dict(zip(sys.argv[3::2], sys.argv[4::2]))
        end_to_end(sys.argv[1], int(opts.get("--e2e-nodes", 200000)), int(opts.get("--e2e-links", 1000000)))
        return
    build, extra = sys.argv[1], sys.argv[2:]
    opts = dict(zip(extra[::2], extra[1::2]))
    nodes = int(opts.get("--nodes", 1000000))
    ap_nodes = int(opts.get("--ap-nodes", 2000))
    with tempfile.TemporaryDirectory() as tmp:
        edges, ap_edges = os.path.join(tmp, "ss.bin"), os.path.join(tmp, "ap.bin")
        exe = os.path.join(build, "bin", "bench_shortpath")
        out = subprocess.run([exe, *extra, "--edges", edges, "--ap-edges", ap_edges],
                             check=True, capture_output=True, text=True).stdout
        print(out, end="")
        times = {k: float(v) for k, v in re.findall(r"^(\w+ \w+ \w+(?:, kept layout)?): ([\d.]+) s", out, re.M)}
        g = load(edges, nodes)
        t_ss, d = best(lambda: g.distances(source=[0], weights="weight"))
        print(f"igraph single source: {t_ss:.3f} s, checksum {checksum(d):.6f}")
        del g
        rec = np.fromfile(edges, dtype=np.dtype([("f", "<i4"), ("t", "<i4"), ("w", "<f8")]))
        csr = scipy.sparse.csr_matrix((rec["w"], (rec["f"], rec["t"])), shape=(nodes, nodes))
        del rec
        t_sp, d = best(lambda: scipy.sparse.csgraph.dijkstra(csr, directed=False, indices=0))
        print(f"scipy single source: {t_sp:.3f} s, checksum {checksum(d):.6f}")
        del csr
        ga = load(ap_edges, ap_nodes)
        t_ap, d = best(lambda: ga.distances(weights="weight"))
        print(f"igraph all pairs: {t_ap:.3f} s, checksum {checksum(d):.6f}")
    eng_ss, lemon_ss = times["engine single source"], times["lemon single source"]
    fastest = min(t_ss, lemon_ss, t_sp)
    print(f"single source: engine / igraph {eng_ss / t_ss:.2f}, engine / lemon {eng_ss / lemon_ss:.2f}, "
          f"engine / scipy {eng_ss / t_sp:.2f}, engine / fastest peer {eng_ss / fastest:.2f} (target 1.2)")
    print(f"all pairs: engine / igraph {times['engine all pairs'] / t_ap:.2f} (target below 1), on the kept "
          f"layout {times['engine all pairs, kept layout'] / t_ap:.2f}")


if __name__ == "__main__":
    main()
