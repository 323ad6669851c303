#!/usr/bin/env python3
"""Solves a program written by bench_mcflp with scipy's HiGHS and prints
"status objective seconds"; the seconds cover linprog only.

File (native byte order): int32 nrows, ncols, nnz; float64 cost, lower,
upper [ncols]; float64 rhs [nrows]; bytes sense [nrows]; int32 colStart
[ncols + 1], rowIndex [nnz]; float64 values [nnz]. Bounds beyond 1e11 are
infinite.
"""
import sys
import time

import numpy as np
from scipy.optimize import linprog
from scipy.sparse import csc_matrix


def main():
    with open(sys.argv[1], "rb") as f:
        nrows, ncols, nnz = np.fromfile(f, np.int32, 3)
        cost = np.fromfile(f, np.float64, ncols)
        lower = np.fromfile(f, np.float64, ncols)
        upper = np.fromfile(f, np.float64, ncols)
        rhs = np.fromfile(f, np.float64, nrows)
        sense = np.fromfile(f, np.uint8, nrows)
        start = np.fromfile(f, np.int32, ncols + 1)
        index = np.fromfile(f, np.int32, nnz)
        values = np.fromfile(f, np.float64, nnz)
    a = csc_matrix((values, index, start), shape=(nrows, ncols)).tocsr()
    eq, ge, le = sense == ord("E"), sense == ord("G"), sense == ord("L")
    from scipy.sparse import vstack
    a_ub = vstack([-a[ge], a[le]]).tocsc() if (ge.any() or le.any()) else None
    b_ub = np.concatenate([-rhs[ge], rhs[le]]) if a_ub is not None else None
    a_eq = a[eq].tocsc() if eq.any() else None
    b_eq = rhs[eq] if eq.any() else None
    lo = np.where(lower <= -1e11, -np.inf, lower)
    up = np.where(upper >= 1e11, np.inf, upper)
    t = time.perf_counter()
    res = linprog(cost, A_ub=a_ub, b_ub=b_ub, A_eq=a_eq, b_eq=b_eq, bounds=np.column_stack([lo, up]),
                  method="highs")
    secs = time.perf_counter() - t
    print(res.status, repr(float(res.fun) if res.status == 0 else 0.0), secs)


if __name__ == "__main__":
    main()
