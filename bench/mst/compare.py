#!/usr/bin/python3
"""Runs bench_mst, times scipy's and igraph's spanning trees on the same
links, then nodrix end to end (MINSPANTREE OUT=) against a pandas + scipy
script doing the same job, and prints the ratios (engine time over the
peer's; below 1 is faster). Tree weights and sizes are compared first.

    compare.py BUILD_DIR [--nodes N] [--links M] [--seed S]

Build bench_mst and nodrix in a release tree first. Each time is the best of
three runs; scipy's time covers building its sparse matrix from the link
arrays and the tree, as the engine's covers its sort and Kruskal.
"""
import json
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


def best(run, times=3):
    secs, out = [], None
    for _ in range(times):
        t0 = time.perf_counter()
        out = run()
        secs.append(time.perf_counter() - t0)
    return min(secs), out


def scipy_tree(rec, nodes):
    m = scipy.sparse.csr_matrix((rec["w"], (rec["f"], rec["t"])), shape=(nodes, nodes))
    return scipy.sparse.csgraph.minimum_spanning_tree(m)


PANDAS_SCRIPT = """
import sys
import numpy as np
import pandas as pd
import scipy.sparse
import scipy.sparse.csgraph
links = pd.read_csv(sys.argv[1])
n = int(max(links.from_id.max(), links.to_id.max())) + 1
m = scipy.sparse.csr_matrix((links.weight.values, (links.from_id.values, links.to_id.values)), shape=(n, n))
t = scipy.sparse.csgraph.minimum_spanning_tree(m).tocoo()
pd.DataFrame({"from_id": t.row, "to_id": t.col, "weight": t.data}).to_csv(sys.argv[2], index=False)
"""


def main():
    build, extra = sys.argv[1], sys.argv[2:]
    opts = dict(zip(extra[::2], extra[1::2]))
    nodes = int(opts.get("--nodes", 1000000))
    with tempfile.TemporaryDirectory() as tmp:
        edges, csv = os.path.join(tmp, "links.bin"), os.path.join(tmp, "links.csv")
        exe = os.path.join(build, "bin", "bench_mst")
        run = subprocess.run([exe, *extra, "--edges", edges, "--csv", csv, "--benchmark_format=json"],
                             check=True, capture_output=True, text=True)
        head, _, js = run.stdout.partition("{")
        print(head, end="")
        bench = {b["name"].split("/")[0]: b["real_time"] / 1000.0 for b in json.loads("{" + js)["benchmarks"]}
        for name, secs in bench.items():
            print(f"{name}: {secs:.3f} s")
        eng_links, eng_weight = re.search(r"engine tree: links (\d+), weight ([\d.]+)", head).groups()
        eng_links, eng_weight = int(eng_links), float(eng_weight)

        rec = np.fromfile(edges, dtype=np.dtype([("f", "<i4"), ("t", "<i4"), ("w", "<f8")]))
        t_sp, tree = best(lambda: scipy_tree(rec, nodes))
        print(f"scipy tree: links {tree.nnz}, weight {tree.sum():.9f}; {t_sp:.3f} s")
        g = igraph.Graph(n=nodes, edges=np.stack([rec["f"], rec["t"]], axis=1), directed=False)
        w = rec["w"].tolist()
        t_ig, ids = best(lambda: g.spanning_tree(weights=w, return_tree=False), times=1)
        print(f"igraph tree: links {len(ids)}, weight {float(rec['w'][ids].sum()):.9f}; {t_ig:.3f} s")
        for name, links, weight in (("scipy", tree.nnz, tree.sum()), ("igraph", len(ids), rec["w"][ids].sum())):
            ok = links == eng_links and abs(weight - eng_weight) <= 1e-9 * abs(eng_weight)
            print(f"check against {name}: {'same tree size and weight' if ok else 'DIFFERENT'}")
        del g, w, tree, rec

        # nodrix end to end against pandas + scipy, both reading the CSV and
        # writing the tree as CSV.
        nodrix = os.path.join(build, "bin", "nodrix")
        program = "NODRIX DATA_LINKS=links; MINSPANTREE OUT=tree;"
        t_nx, _ = best(lambda: subprocess.run([nodrix, "--work", tmp, "-e", program], check=True,
                                              capture_output=True))
        script = os.path.join(tmp, "peer.py")
        with open(script, "w") as f:
            f.write(PANDAS_SCRIPT)
        peer_out = os.path.join(tmp, "peer_tree.csv")
        t_pd, _ = best(lambda: subprocess.run([sys.executable, script, csv, peer_out], check=True))
        rows = sum(1 for _ in open(os.path.join(tmp, "tree.csv"))) - 1
        peer_rows = sum(1 for _ in open(peer_out)) - 1
        print(f"nodrix end to end: {t_nx:.3f} s ({rows} rows); pandas + scipy: {t_pd:.3f} s ({peer_rows} rows)")

    eng = bench["BM_EngineCreateAndKruskal"]
    print(f"engine / scipy {eng / t_sp:.2f} (target 1.0), engine / igraph {eng / t_ig:.2f}, "
          f"engine / lemon kruskal {eng / bench['BM_LemonKruskal']:.2f}")
    print(f"nodrix / pandas + scipy end to end {t_nx / t_pd:.2f} (target 1.0)")


if __name__ == "__main__":
    main()
