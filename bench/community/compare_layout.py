#!/usr/bin/python3
"""Times LAYOUT_GRIP end to end against igraph's Kamada-Kawai and
Fruchterman-Reingold layouts and networkx's spring layout on the same
Barabasi-Albert graphs, and prints each layout's stress (at its best scale)
beside its time, with the ratio of nodrix's time to igraph's Kamada-Kawai.

    compare_layout.py BUILD_DIR [SIZES...]     (default sizes 2000 5000)

Build a release tree first (cmake --build --preset release). The nodrix time
includes reading the CSV and building the graph; its peak memory is the
process's maximum resident size.
"""
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

import igraph
import networkx as nx
import numpy as np


def stress(g, xy, sample=300):
    """Stress over the pairs of `sample` random sources, at the best scale."""
    rng = random.Random(1)
    sources = rng.sample(range(g.vcount()), min(sample, g.vcount()))
    d = np.array(g.distances(source=sources), dtype=float)
    xy = np.asarray(xy, dtype=float)
    e = np.linalg.norm(xy[sources][:, None, :] - xy[None, :, :], axis=2)
    mask = d > 0
    r = e[mask] / d[mask]
    alpha = r.sum() / (r * r).sum()
    return float(((alpha * r - 1) ** 2).mean())


def timed(run):
    t0 = time.perf_counter()
    out = run()
    return time.perf_counter() - t0, out


def nodrix_layout(build, g, tmp):
    links = os.path.join(tmp, "links.csv")
    with open(links, "w") as f:
        f.write("from_id,to_id\n")
        for a, b in g.get_edgelist():
            f.write(f"{a},{b}\n")
    exe = os.path.join(build, "bin", "nodrix")
    prog = "NODRIX DATA_LINKS=links OUT_NODES=nodes LAYOUT_GRIP=1;"
    t0 = time.perf_counter()
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    subprocess.run([exe, "--work", tmp, "--log", os.path.join(tmp, "log"), "-e", prog], check=True)
    t = time.perf_counter() - t0
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    rows = np.genfromtxt(os.path.join(tmp, "nodes.csv"), delimiter=",", names=True)
    xy = np.zeros((g.vcount(), 2))
    xy[rows["node_id"].astype(int)] = np.stack([rows["layout_grip_x"], rows["layout_grip_y"]], axis=1)
    return t, xy, max(peak, before) / 1024.0


def main():
    build = sys.argv[1]
    sizes = [int(s) for s in sys.argv[2:]] or [2000, 5000]
    for n in sizes:
        g = igraph.Graph.Barabasi(n, 3, directed=False)
        g.simplify()
        with tempfile.TemporaryDirectory() as tmp:
            t_nd, xy, peak = nodrix_layout(build, g, tmp)
        t_kk, kk = timed(lambda: g.layout_kamada_kawai())
        t_fr, fr = timed(lambda: g.layout_fruchterman_reingold())
        print(f"n={n} links={g.ecount()}")
        print(f"  nodrix LAYOUT_GRIP   {t_nd:8.3f} s  stress {stress(g, xy):.4f}  peak {peak:.0f} MiB")
        print(f"  igraph kamada_kawai  {t_kk:8.3f} s  stress {stress(g, kk.coords):.4f}")
        print(f"  igraph fruchterman   {t_fr:8.3f} s  stress {stress(g, fr.coords):.4f}")
        if n <= 2000:
            G = nx.Graph(g.get_edgelist())
            t_nx, pos = timed(lambda: nx.spring_layout(G, seed=1))
            print(f"  networkx spring      {t_nx:8.3f} s  stress {stress(g, [pos[i] for i in range(n)]):.4f}")
        print(f"  ratio nodrix / igraph kamada_kawai: {t_nd / t_kk:.2f}")


if __name__ == "__main__":
    main()
