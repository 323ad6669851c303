#!/usr/bin/env python3
"""Optimal objectives of small linear programs with scipy's HiGHS, for the
engine's tests.

Usage: lp_reference.py FILE, FILE holding programs, each as
    lp NAME NROWS NCOLS
    NCOLS lines "cost lower upper"
    NROWS lines "sense rhs k j1 v1 ... jk vk" (the row's entries by column)
Prints NAME STATUS OBJECTIVE per program.
"""
import math
import sys

import numpy as np
from scipy.optimize import linprog


def main():
    tokens = open(sys.argv[1]).read().split()
    pos = 0
    while pos < len(tokens):
        assert tokens[pos] == "lp"
        name, nrows, ncols = tokens[pos + 1], int(tokens[pos + 2]), int(tokens[pos + 3])
        pos += 4
        cost, bounds = [], []
        for _ in range(ncols):
            c, lo, up = (float(x) for x in tokens[pos:pos + 3])
            pos += 3
            cost.append(c)
            bounds.append((None if lo <= -1e20 else lo, None if up >= 1e20 else up))
        a_ub, b_ub, a_eq, b_eq = [], [], [], []
        for _ in range(nrows):
            sense, rhs, k = tokens[pos], float(tokens[pos + 1]), int(tokens[pos + 2])
            pos += 3
            row = np.zeros(ncols)
            for _ in range(k):
                row[int(tokens[pos])] = float(tokens[pos + 1])
                pos += 2
            if sense == "E":
                a_eq.append(row); b_eq.append(rhs)
            elif sense == "G":
                a_ub.append(-row); b_ub.append(-rhs)
            else:
                a_ub.append(row); b_ub.append(rhs)
        res = linprog(cost, A_ub=np.array(a_ub) if a_ub else None, b_ub=b_ub or None,
                      A_eq=np.array(a_eq) if a_eq else None, b_eq=b_eq or None, bounds=bounds, method="highs")
        status = {0: "optimal", 2: "infeasible", 3: "unbounded"}.get(res.status, "error")
        print(name, status, repr(float(res.fun if res.status == 0 else 0.0)))


if __name__ == "__main__":
    main()
