#!/usr/bin/python3
"""Times the engine's dense assignment solve (assign_bench) against scipy's
linear_sum_assignment on the same generated tables, compares the optimal
totals first and prints the ratios; then runs nodrix end to end on a
DATA_MATRIX CSV beside a pandas + scipy script that reads, solves and writes
the same result (the best of three alternating runs), with the peak memory of each.

Usage: compare.py [BUILD_DIR] [--no-e2e] [--e2e-size N]   (default build/release, N 4000)
ASSIGN_BENCH_FILTER picks the tables (a Google Benchmark filter, e.g. 5000).
"""
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np
from scipy.optimize import linear_sum_assignment

FILTER = os.environ.get("ASSIGN_BENCH_FILTER", ".")  # a Google Benchmark filter
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

PEER = r"""
import sys
import pandas as pd
from scipy.optimize import linear_sum_assignment
costs = pd.read_csv(sys.argv[1])
rows, cols = linear_sum_assignment(costs.values)
names = costs.columns.to_numpy()
pd.DataFrame({"obs_id": rows + 1, "assign": names[cols], "cost": costs.values[rows, cols]}).to_csv(
    sys.argv[2], index=False)
"""


def peak_run(cmd):
    """Runs cmd; returns (seconds, peak resident MB of the child)."""
    t0 = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        os.execvp(cmd[0], cmd)
    _, status, usage = os.wait4(pid, 0)
    secs = time.perf_counter() - t0
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{cmd[0]} failed")
    return secs, usage.ru_maxrss / 1024.0


def kernels(build, tmp):
    exe = os.path.join(build, "bin", "assign_bench")
    env = dict(os.environ, NODRIX_ASSIGN_DUMP=tmp, OMP_NUM_THREADS="1")
    out = subprocess.run([exe, "--benchmark_format=json", "--benchmark_filter=" + FILTER], env=env, check=True,
                         capture_output=True, text=True).stdout
    dense, peers = {}, {}
    for b in json.loads(out)["benchmarks"]:
        kind = "core" if b["name"].startswith("BM_SolveCore") else "dense"
        name = b["name"].split("/")[1].lower() + "_" + b["name"].split("/")[2]
        raw = open(os.path.join(tmp, name + ".bin"), "rb").read()
        rows, cols = np.frombuffer(raw, dtype=np.int32, count=2)
        table = np.frombuffer(raw, dtype=np.float64, offset=8).reshape(rows, cols)
        # Missing costs (NaN patterns) are forbidden pairs, inf for scipy.
        if np.isnan(table).any():
            table = np.where(np.isnan(table), np.inf, table)
        if name not in peers:
            times = []
            for _ in range(3):
                c0 = time.process_time()
                r, c = linear_sum_assignment(table)
                times.append(time.process_time() - c0)
            peers[name] = (float(table[r, c].sum()), float(np.median(times)))
        peer_total, peer = peers[name]
        ours_total = b["total"]
        # Both sides are exact up to rounding.
        assert abs(ours_total - peer_total) <= 1e-12 * abs(peer_total), (name, ours_total, peer_total)
        ours = b["cpu_time"] / 1000.0
        vs_dense = f"  core/dense {ours / dense[name]:5.2f}" if kind == "core" and name in dense else ""
        if kind == "dense":
            dense[name] = ours
        print(f"{name:20s} {kind:5s} total {peer_total:.10g} (engine {ours_total - peer_total:+.1e})  "
              f"engine {ours:7.3f} s  scipy {peer:7.3f} s  ratio {ours / peer:5.2f}{vs_dense}")


def end_to_end(build, tmp, n=4000):
    rng = np.random.default_rng(7)
    table = rng.random((n, n))
    path = os.path.join(tmp, "costs.csv")
    with open(path, "w") as f:
        f.write(",".join(f"c{k + 1}" for k in range(n)) + "\n")
        np.savetxt(f, table, delimiter=",", fmt="%.17g")
    nodrix = os.path.join(build, "bin", "nodrix")
    script = os.path.join(tmp, "peer.py")
    open(script, "w").write(PEER)
    # The best of three alternating runs of each.
    ours, ours_mb, peer, peer_mb = float("inf"), 0, float("inf"), 0
    for _ in range(3):
        t, mb = peak_run([nodrix, "--work", tmp, "-e", "NODRIX DATA_MATRIX=costs; LINEAR_ASSIGNMENT OUT=ours;"])
        ours, ours_mb = min(ours, t), max(ours_mb, mb)
        t, mb = peak_run(["/usr/bin/python3", script, path, os.path.join(tmp, "peer.csv")])
        peer, peer_mb = min(peer, t), max(peer_mb, mb)
    import pandas as pd
    a = pd.read_csv(os.path.join(tmp, "ours.csv"))["cost"].sum()
    b = pd.read_csv(os.path.join(tmp, "peer.csv"))["cost"].sum()
    assert abs(a - b) <= 1e-9 * max(1.0, abs(b)), (a, b)
    print(f"end to end {n}x{n}: total {b:.10g}  nodrix {ours:7.2f} s ({ours_mb:6.0f} MB peak)  "
          f"pandas+scipy {peer:7.2f} s ({peer_mb:6.0f} MB peak)  ratio {ours / peer:5.2f}")


def main():
    argv = sys.argv[1:]
    size = 4000
    if "--e2e-size" in argv:
        at = argv.index("--e2e-size")
        size = int(argv[at + 1])
        del argv[at:at + 2]
    args = [a for a in argv if not a.startswith("--")]
    build = args[0] if args else os.path.join(ROOT, "build", "release")
    with tempfile.TemporaryDirectory() as tmp:
        kernels(build, tmp)
        if "--no-e2e" not in argv:
            end_to_end(build, tmp, size)


if __name__ == "__main__":
    main()
