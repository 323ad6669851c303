#!/usr/bin/python3
"""The scipy peer of SHORTPATH SOURCE_ID=s OUT= as a whole process.

    scipy_paths.py LINKS_CSV SOURCE OUT_CSV [--writer pandas|numpy] [--fsync]

Reads the links (from_id,to_id,weight; undirected) with pandas, runs
scipy.sparse.csgraph.dijkstra from SOURCE with predecessors, and writes one
row per link of the path to every other reachable node, as OUT does: the
columns order, source, sink, from_id, to_id, weight; sinks by id, each path
from the source. The rows are built with numpy, all paths at once, and
written by pandas (to_csv) or numpy (savetxt). --fsync makes the file
durable before the process ends, as nodrix's commit does.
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
    with open(out, "w") as f:
        if writer == "numpy":
            f.write("order,source,sink,from_id,to_id,weight\n")
            cols = np.column_stack([order, np.full_like(order, source), sink, frm, to, w])
            np.savetxt(f, cols, fmt="%d", delimiter=",")
        else:
            pd.DataFrame({"order": order, "source": source, "sink": sink, "from_id": frm, "to_id": to,
                          "weight": w}).to_csv(f, index=False)
        if "--fsync" in sys.argv:
            f.flush()
            os.fsync(f.fileno())


if __name__ == "__main__":
    main()
