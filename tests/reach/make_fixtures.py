#!/usr/bin/python3
"""Writes the reach test answers with networkx (each-source counts checked with igraph).

Run once from the source tree: /usr/bin/python3 tests/reach/make_fixtures.py
It reads the link lists tests/data/centr_{karate,lesmis,rdir}_links.csv
(rdir is directed) and writes tests/data/reach_expected.csv:

  graph,clusters,L,include,sources,count,count_not,count_wt,count_not_wt

clusters 0: the whole graph; k > 0: node v lies in cluster v % k and the set
runs on its cluster's induced subgraph. sources are space-separated node ids
of one set (a single node for the each-source rows). Node v weighs 1 + v % 4.
Reached = the union over the set of the nodes within L hops (successors on
the directed graph), without the sources when include is 0.
"""
import csv
import os
import random

import igraph
import networkx as nx

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")


def load(name):
    directed = name == "rdir"
    g = nx.DiGraph() if directed else nx.Graph()
    with open(os.path.join(DATA, "centr_%s_links.csv" % name)) as f:
        for row in csv.DictReader(f):
            g.add_edge(int(row["from"]), int(row["to"]))
    g.add_nodes_from(range(max(g.nodes) + 1))
    return g


def weight(v):
    return 1 + v % 4


def answer(g, sources, L, include):
    reached = set()
    for s in sources:
        reached |= set(nx.single_source_shortest_path_length(g, s, cutoff=L))
    if not include:
        reached -= set(sources)
    n = g.number_of_nodes()
    distinct = set(sources)
    count_not = n - len(reached) - (0 if include else len(distinct))
    wr = sum(weight(v) for v in reached)
    wall = sum(weight(v) for v in g.nodes)
    wnot = wall - wr - (0 if include else sum(weight(v) for v in distinct))
    return len(reached), count_not, wr, wnot


def check_igraph(g, L):
    ig = igraph.Graph(n=g.number_of_nodes(), edges=list(g.edges), directed=g.is_directed())
    sizes = ig.neighborhood_size(order=L, mode="out")
    for v in g.nodes:
        assert sizes[v] == len(nx.single_source_shortest_path_length(g, v, cutoff=L)), (v, L)


def main():
    rng = random.Random(7)
    rows = []
    for name in ("karate", "lesmis", "rdir"):
        g = load(name)
        for k in (0, 3):
            parts = [(None, g)] if k == 0 else [(c, g.subgraph([v for v in g.nodes if v % k == c])) for c in range(k)]
            for c, sub in parts:
                ids = sorted(sub.nodes)
                if k == 0:
                    for L in (1, 2, 3):
                        check_igraph(g, L)
                for L in (1, 2, 3, 4):
                    for include in (0, 1):
                        for v in ids:
                            rows.append((name, k, L, include, [v]) + answer(sub, [v], L, include))
                        for _ in range(4):
                            group = rng.sample(ids, 3) + [ids[0]]  # the first node listed twice
                            rows.append((name, k, L, include, group) + answer(sub, group, L, include))
    with open(os.path.join(DATA, "reach_expected.csv"), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["graph", "clusters", "L", "include", "sources", "count", "count_not", "count_wt", "count_not_wt"])
        for name, k, L, include, src, c, cn, wr, wn in rows:
            w.writerow([name, k, L, include, " ".join(map(str, src)), c, cn, wr, wn])


if __name__ == "__main__":
    main()
