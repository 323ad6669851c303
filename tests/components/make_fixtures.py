#!/usr/bin/python3
"""Writes the expected components of the component tests with networkx.

Run once from the source tree: /usr/bin/python3 tests/components/make_fixtures.py
It reads the real graphs' link files (tests/data/graph_<name>_links.csv),
builds a table of small graphs, and writes

  tests/data/comp_small_links.csv     graph,n,from,to   the small graphs
  tests/data/comp_expected_nodes.csv  graph,node,cc,scc,art
  tests/data/comp_expected_links.csv  graph,link,from,to,bcc

cc and scc name each node's weak and strong component by its smallest node
id; bcc names each link's biconnected component by its smallest link number,
links being numbered in file order with self links and repeated pairs left
out (as the engine numbers the links of an undirected graph built from the
file); art is 1 for an articulation point. Strong components read every link
from -> to. Self links are left out of the table.
"""
import csv
import os
import random

import networkx as nx

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")


def small_graphs():
    rnd = random.Random(20261215)
    out = []
    out.append(("single", 1, []))
    out.append(("isolated4", 4, []))
    out.append(("path5", 5, [(i, i + 1) for i in range(4)]))
    out.append(("cycle6", 6, [(i, (i + 1) % 6) for i in range(6)]))
    out.append(("star6", 6, [(0, i) for i in range(1, 6)]))
    out.append(("bowtie", 5, [(0, 1), (1, 2), (2, 0), (2, 3), (3, 4), (4, 2)]))
    out.append(("k5", 5, [(i, j) for i in range(5) for j in range(i + 1, 5)]))
    out.append(("barbell", 8, [(0, 1), (1, 2), (2, 0), (2, 3), (3, 4), (4, 5), (5, 6), (6, 7), (7, 5)]))
    out.append(("twoparts", 9, [(0, 1), (1, 2), (5, 6), (6, 7), (7, 5), (8, 6)]))
    out.append(("reversed", 6, [(5, 4), (4, 3), (3, 5), (2, 1), (1, 0), (0, 2), (3, 0)]))
    out.append(("dagchain", 7, [(0, 1), (1, 2), (2, 3), (0, 4), (4, 5), (5, 6), (6, 4), (3, 1)]))
    for k, (n, m) in enumerate([(20, 22), (30, 40), (40, 45), (60, 90), (80, 100), (120, 200)]):
        pairs = set()
        links = []
        while len(links) < m:
            u, v = rnd.randrange(n), rnd.randrange(n)
            if u == v or (u, v) in pairs:
                continue
            pairs.add((u, v))
            links.append((u, v))
        out.append((f"random{k}", n, links))
    return out


def real_graphs():
    out = []
    for name in ("karate", "lesmis", "florentine"):
        with open(os.path.join(DATA, f"graph_{name}_links.csv")) as f:
            rows = list(csv.DictReader(f))
        links = [(int(r["from"]), int(r["to"])) for r in rows]
        n = 1 + max(max(u, v) for u, v in links)
        out.append((name, n, links))
    return out


def expected(name, n, links):
    und = nx.Graph()
    und.add_nodes_from(range(n))
    dig = nx.DiGraph()
    dig.add_nodes_from(range(n))
    numbered = []  # engine link numbers of the undirected graph
    seen = set()
    for u, v in links:
        if u == v:
            continue
        dig.add_edge(u, v)
        key = (min(u, v), max(u, v))
        if key in seen:
            continue
        seen.add(key)
        und.add_edge(u, v)
        numbered.append((u, v))
    cc = {}
    for c in nx.connected_components(und):
        for x in c:
            cc[x] = min(c)
    scc = {}
    for c in nx.strongly_connected_components(dig):
        for x in c:
            scc[x] = min(c)
    art = set(nx.articulation_points(und))
    number = {(min(u, v), max(u, v)): k for k, (u, v) in enumerate(numbered)}
    bcc = {}
    for comp in nx.biconnected_component_edges(und):
        ids = [number[(min(u, v), max(u, v))] for u, v in comp]
        for k in ids:
            bcc[k] = min(ids)
    nodes = [(name, x, cc[x], scc[x], 1 if x in art else 0) for x in range(n)]
    out_links = [(name, k, u, v, bcc.get(k, -1)) for k, (u, v) in enumerate(numbered)]
    return nodes, out_links


def main():
    small = small_graphs()
    with open(os.path.join(DATA, "comp_small_links.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["graph", "n", "from", "to"])
        for name, n, links in small:
            if not links:
                w.writerow([name, n, -1, -1])  # a graph without links
            for u, v in links:
                w.writerow([name, n, u, v])
    all_nodes, all_links = [], []
    for name, n, links in small + real_graphs():
        nodes, lk = expected(name, n, links)
        all_nodes += nodes
        all_links += lk
    with open(os.path.join(DATA, "comp_expected_nodes.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["graph", "node", "cc", "scc", "art"])
        w.writerows(all_nodes)
    with open(os.path.join(DATA, "comp_expected_links.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["graph", "link", "from", "to", "bcc"])
        w.writerows(all_links)


if __name__ == "__main__":
    main()
