#!/usr/bin/python3
"""Reference eigenpairs of a symmetric matrix given as "i,j,v" triplets
(duplicates are summed): every eigenpair by numpy.linalg.eigh, and the values
of scipy.sparse.linalg.eigsh for every which and 1 to 6 pairs, started from
the row lengths with 2 nev + 1 Lanczos vectors, as the engine does (at most 3000 restarts). A case eigsh does not converge
on prints no values."""
import sys

import numpy as np
import scipy.sparse as sp
import scipy.sparse.linalg as sla


def main():
    path, n = sys.argv[1], int(sys.argv[2])
    rows, cols, vals = [], [], []
    with open(path) as f:
        for line in f:
            i, j, v = line.strip().split(",")
            rows.append(int(i))
            cols.append(int(j))
            vals.append(float(v))
    a = sp.coo_matrix((vals, (rows, cols)), shape=(n, n)).tocsr()
    lengths = np.bincount(np.array(rows, dtype=int), minlength=n).astype(float)
    v0 = np.where(lengths == 0, 1.0, lengths)
    w, v = np.linalg.eigh(a.toarray())
    print("eigh " + " ".join(repr(float(x)) for x in w))
    for k in range(n):
        print("vec %d " % k + " ".join(repr(float(x)) for x in v[:, k]))
    for which in ("LA", "SA", "LM", "SM", "BE"):
        for nev in range(1, 7):
            if which == "BE" and nev == 1:
                continue
            try:
                vals_ = sla.eigsh(a, k=nev, which=which, ncv=min(2 * nev + 1, n), v0=v0, tol=0,
                                  maxiter=3000, return_eigenvectors=False)
            except sla.ArpackNoConvergence:
                vals_ = []  # no answer to compare with
            print("eigsh %s %d " % (which, nev) + " ".join(repr(float(x)) for x in sorted(vals_)))


if __name__ == "__main__":
    main()
