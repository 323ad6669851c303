#!/usr/bin/python3
"""Times the engine's eigen-solve (eigen_bench) against
scipy.sparse.linalg.eigsh on the same adjacency matrix of a random
undirected graph, with the same which, k, tol and start vector (the row
lengths for one pair of the top of the spectrum, else the solver's random
start of its fixed seed), compares the eigenvalues and prints both times and the ratio.

Usage: compare_scipy.py [BUILD_DIR] [--large] [--repeat N]   (default build/release, 1)

Each side picks its own Lanczos basis as its callers get it: the engine is
handed the ncv of its statements (2 k + 1 for EIGENVECTOR NEIGEN=k, 3 for
the centrality solve) and keeps at least 20 vectors for either end of the
spectrum; eigsh gets no ncv and takes its default, max(2 k + 1, 20).

Cases (uniform: both ends of each link drawn uniformly; power-law: a
Chung-Lu graph with degree exponent 2.5, see eigen_bench.cpp):
- 200,000 nodes / 2M links uniform: LA k 1 tol 1e-10 (the centrality
  setting) and LA k 1 tol 0 (EIGENVECTOR NEIGEN=1);
- with --large, the targets: EIGENVECTOR NEIGEN=1 (tol 0) on uniform
  1M / 5M and EIGENVECTOR WHICH=LA NEIGEN=4 on
  power-law 500,000 / 2.5M (engine <= 0.8 x eigsh for both).
Elapsed and CPU times are printed, the best of --repeat runs of each side
(CPU time is the fairer one on a shared machine), and the products each
side made. Both sides run on one thread with the same BLAS.
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.sparse as sp
import scipy.sparse.linalg as sla

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# (graph, nodes, links, which, k, engine ncv, tol, target ratio or None)
QUICK = [("uniform", 200_000, 2_000_000, "LA", 1, 3, 1e-10, None),
         ("uniform", 200_000, 2_000_000, "LA", 1, 3, 0.0, None)]
LARGE = [("uniform", 1_000_000, 5_000_000, "LA", 1, 3, 0.0, 0.8),
         ("powerlaw", 500_000, 2_500_000, "LA", 4, 9, 0.0, 0.8)]
ONE_THREAD = dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")


def engine(exe, kind, n, m, which, k, ncv, tol, dump):
    proc = subprocess.run([exe, str(n), str(m), which, str(k), str(ncv), repr(tol), dump, kind],
                          check=True, capture_output=True, text=True, env=ONE_THREAD)
    out = proc.stdout.split()
    lines = proc.stderr.splitlines()
    cpu = float([l for l in lines if l.startswith("cpu:")][0].split()[1])
    products = int([l for l in lines if "products" in l][0].split(",")[-1].split()[0])
    return float(out[0]), cpu, np.array([float(x) for x in out[1:]]), products


def load(dump):
    raw = open(dump, "rb").read()
    n, nnz = np.frombuffer(raw, dtype=np.int32, count=2)
    off = 8
    indptr = np.frombuffer(raw, dtype=np.int32, count=n + 1, offset=off); off += 4 * (n + 1)
    indices = np.frombuffer(raw, dtype=np.int32, count=nnz, offset=off); off += 4 * nnz
    v0 = np.frombuffer(raw, dtype=np.float64, count=n, offset=off)
    return sp.csr_matrix((np.ones(nnz), indices, indptr), shape=(n, n)), v0


def peer(a, v0, which, k, tol):
    products = [0]

    def matvec(x):
        products[0] += 1
        return a @ x

    op = sla.LinearOperator(a.shape, matvec=matvec, dtype=np.float64)
    t0, c0 = time.perf_counter(), time.process_time()
    # The vectors too: the engine's solve computes and checks them.
    values = np.sort(sla.eigsh(op, k=k, which=which, v0=v0, tol=tol, maxiter=3000)[0])
    return time.perf_counter() - t0, time.process_time() - c0, values, products[0]


def run(exe, repeat, kind, n, m, which, k, ncv, tol, target):
    mine, theirs = [], []
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "m.bin")
        for _ in range(repeat):
            mine.append(engine(exe, kind, n, m, which, k, ncv, tol, dump))
            a, v0 = load(dump)
            theirs.append(peer(a, v0, which, k, tol))
    ours, ref = mine[0][2], theirs[0][2]
    scale = max(1.0, float(np.max(np.abs(ref))))
    agree = np.max(np.abs(ref - ours)) / scale
    assert agree <= max(10 * tol, 1e-9), (ref, ours)
    wall, cpu = min(r[0] for r in mine), min(r[1] for r in mine)
    pwall, pcpu = min(r[0] for r in theirs), min(r[1] for r in theirs)
    goal = f"  target <= {target:.2f}: {'met' if cpu / pcpu <= target else 'NOT MET'} (CPU)" if target else ""
    print(f"{kind:8s} n={n:>8} links={m:>9} {which} k={k} tol={tol:<6g} "
          f"engine {wall:7.3f} s  eigsh {pwall:7.3f} s  ratio {wall / pwall:5.2f}  "
          f"CPU {cpu:7.3f} / {pcpu:7.3f} s  ratio {cpu / pcpu:5.2f}  "
          f"products {mine[0][3]} / {theirs[0][3]}  (max rel diff {agree:.1e}){goal}", flush=True)


def main():
    args = sys.argv[1:]
    repeat = 1
    if "--repeat" in args:
        i = args.index("--repeat")
        repeat = int(args[i + 1])
        del args[i:i + 2]
    rest = [a for a in args if not a.startswith("--")]
    build = rest[0] if rest else os.path.join(ROOT, "build", "release")
    exe = os.path.join(build, "bin", "eigen_bench")
    for case in QUICK + (LARGE if "--large" in args else []):
        run(exe, repeat, *case)


if __name__ == "__main__":
    main()
