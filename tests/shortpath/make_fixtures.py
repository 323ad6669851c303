#!/usr/bin/python3
"""Writes the shortest-path test fixtures with networkx.

Run once from the source tree: /usr/bin/python3 tests/shortpath/make_fixtures.py
It writes, for three real or generated graphs,

  tests/data/path_<name>_links.csv     from,to,weight   (node ids 0..n-1)
  tests/data/path_<name>_expected.csv  source,node,dist,hops

dist is networkx dijkstra_path_length over the link weights and hops is
shortest_path_length without weights, for a few sources; an unreachable node
has dist and hops -1. The graphs:

  lesmis  Les Miserables co-appearances with their weights (undirected);
  miles   the 128 cities of knuth_miles.txt.gz (the networkx drawing
          example), a link between two cities less than 300 miles apart,
          weighted by the road distance (undirected, not connected);
  rdir    a random directed graph, 150 nodes, 700 links, weights in [0.5, 20).
"""
import csv
import gzip
import os
import random
import re

import networkx as nx

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
MILES = "/usr/share/doc/python3-networkx/examples/drawing/knuth_miles.txt.gz"


def lesmis():
    g = nx.les_miserables_graph()
    ids = {name: i for i, name in enumerate(g.nodes())}
    links = [(ids[u], ids[v], float(w)) for u, v, w in g.edges(data="weight")]
    return len(ids), links, False


def miles():
    # The parser of the networkx example: a city line, then the distances to
    # the cities read before it, the most recent first.
    cities = []
    distances = []  # per city, to the cities before it
    with gzip.open(MILES, "rt") as f:
        for line in f:
            if line.startswith("*"):
                continue
            if re.match(r"^\d", line):
                distances[-1].extend(int(d) for d in line.split())
                continue
            cities.append(line.split("[")[0])
            distances.append([])
    links = []
    for i, ds in enumerate(distances):
        assert len(ds) == i, (cities[i], len(ds))
        for k, d in enumerate(ds):
            if d < 300:
                links.append((i - 1 - k, i, float(d)))
    return len(cities), links, False


def random_directed():
    rnd = random.Random(20261215)
    n, m = 150, 700
    seen = set()
    links = []
    while len(links) < m:
        u, v = rnd.randrange(n), rnd.randrange(n)
        if u == v or (u, v) in seen:
            continue
        seen.add((u, v))
        links.append((u, v, round(rnd.uniform(0.5, 20.0), 6)))
    return n, links, True


def write(name, n, links, directed, sources):
    g = nx.DiGraph() if directed else nx.Graph()
    g.add_nodes_from(range(n))
    for u, v, w in links:
        g.add_edge(u, v, weight=w)
    with open(os.path.join(DATA, f"path_{name}_links.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["from", "to", "weight"])
        for u, v, w in links:
            out.writerow([u, v, repr(w)])
    with open(os.path.join(DATA, f"path_{name}_expected.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["source", "node", "dist", "hops"])
        for s in sources:
            dist = nx.single_source_dijkstra_path_length(g, s, weight="weight")
            hops = nx.single_source_shortest_path_length(g, s)
            for v in range(n):
                out.writerow([s, v, repr(float(dist[v])) if v in dist else -1, hops.get(v, -1)])
            # Spot checks through the pair forms named in the tests.
            for v in list(dist)[:5]:
                assert nx.dijkstra_path_length(g, s, v, weight="weight") == dist[v]
                assert nx.shortest_path_length(g, s, v) == hops[v]


def main():
    n, links, d = lesmis()
    write("lesmis", n, links, d, [0, 11, 27, 48, 55, 76])
    n, links, d = miles()
    assert n == 128, n
    write("miles", n, links, d, [0, 5, 40, 77, 100, 127])
    n, links, d = random_directed()
    write("rdir", n, links, d, [0, 1, 42, 99, 149])


if __name__ == "__main__":
    main()
