#!/usr/bin/python3
"""Runs bench_shortpath, times igraph's distances on the same links and
prints the ratios (engine time over the peer's; below 1 is faster).

    compare.py BUILD_DIR [bench_shortpath options...]

Build the benchmark in a release tree first (ninja -C BUILD_DIR bench_shortpath).
igraph's single-source time is distances(source=[0]); its all-pairs time is
distances() over every source, both weighted, best of three. scipy's
csgraph.dijkstra on the same links is timed as a further single-source peer.

    compare.py BUILD_DIR --end-to-end [--e2e-nodes 200000 --e2e-links 1000000]

End to end instead: SHORTPATH SOURCE_ID=0 OUT= on a uniform graph (integer
weights 1..20, undirected) as a whole nodrix run (reading the CSV, the
search, writing one row per link of every path), against scipy doing the
same work: pandas reads the CSV, csgraph.dijkstra with predecessors, the
rows of every path built with numpy (order, source, sink, from_id, to_id,
weight, sinks by id, each path from the source) and written by pandas. Both
outputs are compared; real time, best of three, alternating.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

import igraph
import numpy as np
import scipy.sparse
import scipy.sparse.csgraph


def best(run):
    times, out = [], None
    for _ in range(3):
        t0 = time.perf_counter()
        out = run()
        times.append(time.perf_counter() - t0)
    return min(times), out


def load(path, nodes):
    rec = np.fromfile(path, dtype=np.dtype([("f", "<i4"), ("t", "<i4"), ("w", "<f8")]))
    g = igraph.Graph(n=nodes, edges=np.stack([rec["f"], rec["t"]], axis=1), directed=False)
    g.es["weight"] = rec["w"]
    return g


def checksum(rows):
    a = np.asarray(rows, dtype=float)
    return float(a[np.isfinite(a)].sum())


def end_to_end(build, nodes, links):
    import pandas as pd

    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "../centrality"))
    from compare_graphtool import generate, write_csv

    exe = os.path.join(build, "bin", "nodrix")
    with tempfile.TemporaryDirectory() as work:
        ends, weights = generate(nodes, links, 3)
        write_csv(os.path.join(work, "links.csv"), ends, weights)

        def mine():
            subprocess.run([exe, "--work", work, "-e", "NODRIX DATA_LINKS=links; SHORTPATH SOURCE_ID=0 OUT=paths;"],
                           check=True, capture_output=True)

        def peer():
            t = pd.read_csv(os.path.join(work, "links.csv")).to_numpy()
            n = int(t[:, :2].max()) + 1
            csr = scipy.sparse.csr_matrix((t[:, 2].astype(float), (t[:, 0], t[:, 1])), shape=(n, n))
            dist, pred = scipy.sparse.csgraph.dijkstra(csr, directed=False, indices=0, return_predecessors=True)
            searched.append(time.perf_counter() - started[-1])
            # Hops of every node: all paths walked up at once.
            hops = np.zeros(n, dtype=np.int64)
            up = np.nonzero(pred >= 0)[0]
            cur = up.copy()
            while len(up):
                hops[up] += 1
                cur = pred[cur]
                keep = cur > 0
                up, cur = up[keep], cur[keep]
            sinks = np.nonzero(hops > 0)[0]
            sink = np.repeat(sinks, hops[sinks])
            # Walk every path up from its sink at once, a link per step.
            at = sinks.copy()
            step = np.zeros(len(sinks), dtype=np.int64)
            rows_to, rows_sink, rows_order = [], [], []
            alive = np.arange(len(sinks))
            while len(alive):
                rows_to.append(at[alive])
                rows_sink.append(sinks[alive])
                rows_order.append(hops[sinks[alive]] - step[alive])
                at[alive] = pred[at[alive]]
                step[alive] += 1
                alive = alive[at[alive] != 0]
            to = np.concatenate(rows_to)
            order = np.concatenate(rows_order)
            by = np.lexsort((order, np.concatenate(rows_sink)))
            to, order = to[by], order[by]
            frm = pred[to]
            pd.DataFrame({"order": order, "source": 0, "sink": sink, "from_id": frm, "to_id": to,
                          "weight": (dist[to] - dist[frm]).round().astype(np.int64)}).to_csv(
                os.path.join(work, "peer.csv"), index=False)

        a, b = float("inf"), float("inf")
        started, searched = [], []
        for _ in range(3):
            t0 = time.perf_counter()
            mine()
            a = min(a, time.perf_counter() - t0)
            started.append(time.perf_counter())
            peer()
            b = min(b, time.perf_counter() - started[-1])
        ours = pd.read_csv(os.path.join(work, "paths.csv"))
        theirs = pd.read_csv(os.path.join(work, "peer.csv"))
        same = len(ours) == len(theirs) and (ours["sink"].to_numpy() == theirs["sink"].to_numpy()).all()
        # Tied paths may take other links: the lengths per sink must agree.
        lengths = ours.groupby("sink")["weight"].sum().to_numpy() == theirs.groupby("sink")["weight"].sum().to_numpy()
        print(f"{nodes} nodes, {links} links: {len(ours)} rows (peer {len(theirs)}), sinks in the same order: {same}, "
              f"path lengths equal: {bool(lengths.all())}")
        print(f"SHORTPATH from one source with OUT, end to end: nodrix {a:.3f} s  scipy {b:.3f} s (real)  "
              f"ratio {a / b:.2f} (target 0.8)")
        print(f"  scipy's share before the rows (reading the CSV and the search): {min(searched):.3f} s; "
              f"nodrix / that {a / min(searched):.2f}")


def main():
    if "--end-to-end" in sys.argv:
        opts = dict(zip(sys.argv[3::2], sys.argv[4::2]))
        end_to_end(sys.argv[1], int(opts.get("--e2e-nodes", 200000)), int(opts.get("--e2e-links", 1000000)))
        return
    build, extra = sys.argv[1], sys.argv[2:]
    opts = dict(zip(extra[::2], extra[1::2]))
    nodes = int(opts.get("--nodes", 1000000))
    ap_nodes = int(opts.get("--ap-nodes", 2000))
    with tempfile.TemporaryDirectory() as tmp:
        edges, ap_edges = os.path.join(tmp, "ss.bin"), os.path.join(tmp, "ap.bin")
        exe = os.path.join(build, "bin", "bench_shortpath")
        out = subprocess.run([exe, *extra, "--edges", edges, "--ap-edges", ap_edges],
                             check=True, capture_output=True, text=True).stdout
        print(out, end="")
        times = {k: float(v) for k, v in re.findall(r"^(\w+ \w+ \w+): ([\d.]+) s", out, re.M)}
        g = load(edges, nodes)
        t_ss, d = best(lambda: g.distances(source=[0], weights="weight"))
        print(f"igraph single source: {t_ss:.3f} s, checksum {checksum(d):.6f}")
        del g
        rec = np.fromfile(edges, dtype=np.dtype([("f", "<i4"), ("t", "<i4"), ("w", "<f8")]))
        csr = scipy.sparse.csr_matrix((rec["w"], (rec["f"], rec["t"])), shape=(nodes, nodes))
        del rec
        t_sp, d = best(lambda: scipy.sparse.csgraph.dijkstra(csr, directed=False, indices=0))
        print(f"scipy single source: {t_sp:.3f} s, checksum {checksum(d):.6f}")
        del csr
        ga = load(ap_edges, ap_nodes)
        t_ap, d = best(lambda: ga.distances(weights="weight"))
        print(f"igraph all pairs: {t_ap:.3f} s, checksum {checksum(d):.6f}")
    eng_ss, lemon_ss = times["engine single source"], times["lemon single source"]
    fastest = min(t_ss, lemon_ss, t_sp)
    print(f"single source: engine / igraph {eng_ss / t_ss:.2f}, engine / lemon {eng_ss / lemon_ss:.2f}, "
          f"engine / scipy {eng_ss / t_sp:.2f}, engine / fastest peer {eng_ss / fastest:.2f} (target 1.2)")
    print(f"all pairs: engine / igraph {times['engine all pairs'] / t_ap:.2f} (target below 1)")


if __name__ == "__main__":
    main()
