#!/usr/bin/env python3
"""Reference answers for the assignment tests, from scipy and networkx.

  reference.py matrices FILE  FILE holds blocks "rows cols" followed by rows
                              lines of costs ("M" for missing); prints per
                              block: the least total of the real costs, the
                              number of pairs left on missing entries and the
                              maximum matching of the real entries.
  reference.py davis          the Davis southern women graph: one line
                              "woman event" (0-based indices) per link.
"""
import sys

import numpy as np


def matrices(path):
    from scipy.optimize import linear_sum_assignment
    from scipy.sparse import csr_matrix
    from scipy.sparse.csgraph import maximum_bipartite_matching

    words = open(path).read().split()
    pos = 0
    while pos < len(words):
        r, c = int(words[pos]), int(words[pos + 1])
        pos += 2
        cells = words[pos:pos + r * c]
        pos += r * c
        missing = np.array([w == "M" for w in cells]).reshape(r, c)
        cost = np.array([0.0 if w == "M" else float(w) for w in cells]).reshape(r, c)
        real = csr_matrix((~missing).astype(np.int8))
        match = maximum_bipartite_matching(real, perm_type="column")
        matched = int((match >= 0).sum())
        full = min(r, c)
        if matched == full:
            table = np.where(missing, np.inf, cost)
            rows, cols = linear_sum_assignment(table)
            print(repr(float(table[rows, cols].sum())), 0, matched)
        else:
            # bigM as the engine takes it: 2 (unit + sum of |cost|), unit 1 or,
            # below 1, a power of two at the largest |cost|.
            mags = np.abs(np.where(missing, 0.0, cost))
            largest = float(mags.max()) if mags.size else 0.0
            unit = 1.0 if largest == 0.0 or largest >= 1.0 else 2.0 ** np.frexp(largest)[1]
            big = 2.0 * (unit + mags.sum())
            table = np.where(missing, big, cost)
            rows, cols = linear_sum_assignment(table)
            on_big = missing[rows, cols]
            print(repr(float(table[rows, cols][~on_big].sum())), int(on_big.sum()), matched)


def davis():
    import networkx as nx

    g = nx.davis_southern_women_graph()
    women, events = g.graph["top"], g.graph["bottom"]
    wi = {w: k for k, w in enumerate(women)}
    ei = {e: k for k, e in enumerate(events)}
    for w in women:
        for e in sorted(g[w], key=lambda x: ei[x]):
            print(wi[w], ei[e])


if __name__ == "__main__":
    if sys.argv[1] == "matrices":
        matrices(sys.argv[2])
    else:
        davis()
