#!/usr/bin/python3
"""The scipy peer of SHORTPATH SOURCE_ID=s OUT= as a whole process.

    scipy_paths.py LINKS_CSV SOURCE OUT_CSV [--writer pandas|numpy|digits] [--fsync]

Reads the links (from_id,to_id,weight; undirected) with pandas, runs
scipy.sparse.csgraph.dijkstra from SOURCE with predecessors, and writes one
row per link of the path to every other reachable node, as OUT does: the
columns order, source, sink, from_id, to_id, weight; sinks by id, each path
from the source. The rows are built with numpy, all paths at once, and
written by pandas (to_csv), numpy (savetxt), or (digits) as text made by
numpy all at once, the fastest of the three for whole numbers. --fsync
makes the file durable before the process ends, as nodrix's commit does.
"""
import os
import sys

import numpy as np
import pandas as pd
import scipy.sparse
import scipy.sparse.csgraph


def rows(dist, pred, source):
    """The path rows from source, sinks ascending, each path in order."""
    n = len(pred)
    reached = pred >= 0  # every reached node but the source
    # Hops of every node: all paths walked up at once.
    hops = np.zeros(n, dtype=np.int64)
    up = np.nonzero(reached)[0]
    cur = up.copy()
    while len(up):
        hops[up] += 1
        cur = pred[cur]
        keep = cur != source
        up, cur = up[keep], cur[keep]
    sinks = np.nonzero(hops > 0)[0]
    # Row r of sink t's path is at start[t] + order - 1; walk every path up
    # from its sink at once, a link per step, filling rows from the back.
    start = np.concatenate([[0], np.cumsum(hops[sinks])[:-1]])
    total = int(hops[sinks].sum())
    to = np.empty(total, dtype=np.int64)
    at, pos, alive = sinks.copy(), start + hops[sinks] - 1, np.arange(len(sinks))
    while len(alive):
        to[pos[alive]] = at[alive]
        at[alive] = pred[at[alive]]
        pos[alive] -= 1
        alive = alive[at[alive] != source]
    sink = np.repeat(sinks, hops[sinks])
    order = np.arange(total, dtype=np.int64) - np.repeat(start, hops[sinks]) + 1
    frm = pred[to].astype(np.int64)
    weight = dist[to] - dist[frm]
    return order, sink, frm, to, weight


# The two digits of 0 ... 99 as one little-endian 16-bit word each.
PAIRS = np.array([(48 + i // 10) | (48 + i % 10) << 8 for i in range(100)], dtype=np.uint16)


def write_digits(f, cols):
    """Writes rows of non-negative integer columns (below 2^31) as CSV
    text, formatted all at once with numpy: each column as a matrix of its
    digits, two per division, the leading zeros masked out, the rows joined
    by one boolean index."""
    pieces, keeps = [], []
    for k, c in enumerate(cols):
        c = np.asarray(c, dtype=np.int64)
        rows = len(c)
        width = len(str(int(c.max()))) if rows else 1
        npairs = (width + 1) // 2
        pairs = np.empty((rows, npairs), dtype=np.uint16)
        x = c.astype(np.uint32)
        for d in range(npairs - 1, -1, -1):
            q = x // 100
            pairs[:, d] = PAIRS[x - q * 100]
            x = q
        # Digits of each value: 1 + the powers of ten it reaches.
        count = 1 + np.searchsorted(10 ** np.arange(1, 2 * npairs), c, side="right")
        pieces.append(pairs.view(np.uint8))
        keeps.append(np.arange(2 * npairs)[None, :] >= (2 * npairs - count)[:, None])
        pieces.append(np.full((rows, 1), ord("\n" if k == len(cols) - 1 else ","), dtype=np.uint8))
        keeps.append(np.ones((rows, 1), dtype=bool))
    np.concatenate(pieces, axis=1)[np.concatenate(keeps, axis=1)].tofile(f)


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    writer = "pandas"
    if "--writer" in sys.argv:
        writer = sys.argv[sys.argv.index("--writer") + 1]
        args.remove(writer)
    links, source, out = args[0], int(args[1]), args[2]
    t = pd.read_csv(links).to_numpy()
    n = int(t[:, :2].max()) + 1
    csr = scipy.sparse.csr_matrix((t[:, 2].astype(float), (t[:, 0], t[:, 1])), shape=(n, n))
    dist, pred = scipy.sparse.csgraph.dijkstra(csr, directed=False, indices=source, return_predecessors=True)
    order, sink, frm, to, weight = rows(dist, pred, source)
    # Integer weights are written as integers, as nodrix writes whole numbers.
    w = weight.round().astype(np.int64) if np.all(t[:, 2] == np.round(t[:, 2])) else weight
    whole = w.dtype == np.int64
    if writer == "digits" and not (whole and (w >= 0).all()):
        sys.exit("scipy_paths.py: --writer digits writes non-negative whole weights only")
    with open(out, "wb" if writer == "digits" else "w") as f:
        if writer == "digits":
            f.write(b"order,source,sink,from_id,to_id,weight\n")
            write_digits(f, [order, np.full_like(order, source), sink, frm, to, w])
        elif writer == "numpy":
            f.write("order,source,sink,from_id,to_id,weight\n")
            cols = np.column_stack([order, np.full_like(order, source), sink, frm, to, w])
            np.savetxt(f, cols, fmt=["%d"] * 5 + ["%d" if whole else "%.17g"], delimiter=",")
        else:
            pd.DataFrame({"order": order, "source": source, "sink": sink, "from_id": frm, "to_id": to,
                          "weight": w}).to_csv(f, index=False)
        if "--fsync" in sys.argv:
            f.flush()
            os.fsync(f.fileno())


if __name__ == "__main__":
    main()
