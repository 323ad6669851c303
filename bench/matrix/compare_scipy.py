#!/usr/bin/python3
"""Times GenMatrix_MultVec (matrix_bench) against scipy.sparse's CSR product
on the same matrix and prints the ratio.

Usage: compare_scipy.py [BUILD_DIR]   (default build-release; a Release build)

matrix_bench builds the matrix of its random graph, writes it and x to a
temporary file (NODRIX_MATRIX_DUMP), and reports the median of its runs;
scipy then multiplies the same matrix by the same x, single-threaded, and
the two results are compared before the times are.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

import numpy as np
import scipy.sparse as sp

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build-release")
    exe = os.path.join(build, "bin", "matrix_bench")
    with tempfile.TemporaryDirectory() as tmp:
        dump = os.path.join(tmp, "matrix.bin")
        env = dict(os.environ, NODRIX_MATRIX_DUMP=dump, OMP_NUM_THREADS="1")
        out = subprocess.run([exe, "--benchmark_filter=BM_MultVec", "--benchmark_format=json",
                              "--benchmark_repetitions=10", "--benchmark_report_aggregates_only=true"],
                             env=env, check=True, capture_output=True, text=True).stdout
        runs = json.loads(out)["benchmarks"]
        ours = next(b for b in runs if b.get("aggregate_name") == "median")["real_time"]  # ms

        raw = open(dump, "rb").read()
    n, nnz = np.frombuffer(raw, dtype=np.int32, count=2)
    off = 8
    indptr = np.frombuffer(raw, dtype=np.int32, count=n + 1, offset=off); off += 4 * (n + 1)
    indices = np.frombuffer(raw, dtype=np.int32, count=nnz, offset=off); off += 4 * nnz
    data = np.frombuffer(raw, dtype=np.float64, count=nnz, offset=off); off += 8 * nnz
    x = np.frombuffer(raw, dtype=np.float64, count=n, offset=off)
    a = sp.csr_matrix((data, indices, indptr), shape=(n, n))

    y = a @ x
    times = []
    for _ in range(20):
        t0 = time.perf_counter()
        y = a @ x
        times.append((time.perf_counter() - t0) * 1000.0)
    scipy_ms = float(np.median(times))

    # The same product in stored order: the sums agree to rounding.
    rows = np.repeat(np.arange(n), np.diff(indptr))
    ref = np.bincount(rows, weights=data * x[indices], minlength=n)
    assert np.allclose(y, ref, rtol=1e-12, atol=1e-12)

    print(f"matrix: {n} rows, {nnz} nonzeros")
    print(f"GenMatrix_MultVec (median of 10): {ours:8.2f} ms")
    print(f"scipy.sparse CSR @ x (median of 20): {scipy_ms:8.2f} ms")
    print(f"ratio GenMatrix / scipy: {ours / scipy_ms:.3f} (target <= 1.2)")


if __name__ == "__main__":
    main()
