#!/usr/bin/python3
"""Times the engine's eigen-solve (eigen_bench) against
scipy.sparse.linalg.eigsh on the same adjacency matrix of a random
undirected graph, with the same which, k, ncv, tol and start vector (the row
lengths), compares the eigenvalues and prints the ratio.

Usage: compare_scipy.py [BUILD_DIR] [--large]   (default build/release)

Sizes: 200,000 nodes / 2M links, and with --large also 1M / 5M and 1M / 10M.
Elapsed and CPU times are printed (CPU time is the fairer one on a shared
machine). Settings:
k 1 LA ncv 3 tol 1e-10 (the centrality setting), k 1 LA ncv 3 tol 0 (EIGENVECTOR
NEIGEN=1), k 1 LA ncv 20 tol 0, and
k 6 LA ncv 30 tol 1e-6 (k 6 with ncv 13 and tol 0 does not converge in
reasonable time in either solver on such graphs).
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
SETTINGS = [("LA", 1, 3, 1e-10), ("LA", 1, 3, 0.0), ("LA", 1, 20, 0.0), ("LA", 6, 30, 1e-6)]


def run(exe, n, m, which, k, ncv, tol):
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "m.bin")
        proc = subprocess.run([exe, str(n), str(m), which, str(k), str(ncv), repr(tol), dump],
                              check=True, capture_output=True, text=True,
                              env=dict(os.environ, OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1"))
        out = proc.stdout.split()
        ours, values = float(out[0]), np.array([float(x) for x in out[1:]])
        ours_cpu = float([l for l in proc.stderr.splitlines() if l.startswith("cpu:")][0].split()[1])
        raw = open(dump, "rb").read()
    n_, nnz = np.frombuffer(raw, dtype=np.int32, count=2)
    off = 8
    indptr = np.frombuffer(raw, dtype=np.int32, count=n_ + 1, offset=off); off += 4 * (n_ + 1)
    indices = np.frombuffer(raw, dtype=np.int32, count=nnz, offset=off); off += 4 * nnz
    v0 = np.frombuffer(raw, dtype=np.float64, count=n_, offset=off)
    a = sp.csr_matrix((np.ones(nnz), indices, indptr), shape=(n_, n_))
    t0, c0 = time.perf_counter(), time.process_time()
    # The vectors too: the engine's solve computes and checks them.
    ref = np.sort(sla.eigsh(a, k=k, which=which, ncv=ncv, v0=v0, tol=tol, maxiter=3000)[0])
    theirs, theirs_cpu = time.perf_counter() - t0, time.process_time() - c0
    scale = max(1.0, float(np.max(np.abs(ref))))
    agree = np.max(np.abs(ref - values)) / scale
    assert agree <= max(10 * tol, 1e-9), (ref, values)
    print(f"n={n:>8} links={m:>9} {which} k={k} ncv={ncv:>2} tol={tol:<6g} "
          f"engine {ours:7.3f} s  eigsh {theirs:7.3f} s  ratio {ours / theirs:5.2f}  "
          f"CPU {ours_cpu:7.3f} / {theirs_cpu:7.3f} s  ratio {ours_cpu / theirs_cpu:5.2f}  (max rel diff {agree:.1e})")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = args[0] if args else os.path.join(ROOT, "build", "release")
    exe = os.path.join(build, "bin", "eigen_bench")
    sizes = [(200_000, 2_000_000)] + ([(1_000_000, 5_000_000), (1_000_000, 10_000_000)]
                                      if "--large" in sys.argv else [])
    for n, m in sizes:
        for which, k, ncv, tol in SETTINGS:
            run(exe, n, m, which, k, ncv, tol)


if __name__ == "__main__":
    main()
