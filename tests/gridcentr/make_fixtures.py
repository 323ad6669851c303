#!/usr/bin/python3
"""Writes the cluster fixture of the grid centrality tests with networkx.

Run once from the source tree: /usr/bin/python3 tests/gridcentr/make_fixtures.py

  tests/data/grid_lesmis_greedy_clusters.csv  node,cluster

Les Miserables numbered as tests/data/centr_lesmis_links.csv numbers it (the
order of networkx's node list); the clusters are networkx's greedy modularity
communities of the weighted graph, numbered 0.. by their smallest node id.
"""
import csv
import os

import networkx as nx

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")


def main():
    g = nx.les_miserables_graph()
    ids = {name: i for i, name in enumerate(g.nodes())}
    # The links file must number the nodes the same way.
    with open(os.path.join(DATA, "centr_lesmis_links.csv")) as f:
        rows = list(csv.reader(f))[1:]
    mine = {(min(ids[u], ids[v]), max(ids[u], ids[v])) for u, v in g.edges()}
    theirs = {(min(int(a), int(b)), max(int(a), int(b))) for a, b, _ in rows}
    assert mine == theirs, "centr_lesmis_links.csv numbers the nodes differently"
    parts = nx.community.greedy_modularity_communities(g, weight="weight")
    cluster = [0] * len(ids)
    for c, part in enumerate(sorted(parts, key=lambda p: min(ids[x] for x in p))):
        for x in part:
            cluster[ids[x]] = c
    with open(os.path.join(DATA, "grid_lesmis_greedy_clusters.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["node", "cluster"])
        for v, c in enumerate(cluster):
            out.writerow([v, c])


if __name__ == "__main__":
    main()
