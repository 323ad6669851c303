#!/usr/bin/python3
"""Writes the layout test fixtures into tests/data/:

layout_graphs.csv  graph,from,to        the test graphs' links
layout_sets.csv    graph,set,ids        the filtration sets of a plain model of
                                        the layout's filtration (ids space-separated)
layout_stress.csv  graph,spring,kk      networkx's spring and Kamada-Kawai
                                        layouts' stress (best scale) on each graph

Run from the repository root with the Debian python3 (networkx, numpy, scipy): /usr/bin/python3 tests/layout/make_fixtures.py
"""
import csv
import itertools
import os

import networkx as nx

here = os.path.dirname(os.path.abspath(__file__))
data = os.path.join(here, "..", "data")


def graphs():
    out = {}
    out["path7"] = nx.path_graph(7)
    out["star6"] = nx.star_graph(5)
    out["grid5"] = nx.convert_node_labels_to_integers(nx.grid_2d_graph(5, 5), ordering="sorted")
    out["grid8"] = nx.convert_node_labels_to_integers(nx.grid_2d_graph(8, 8), ordering="sorted")
    out["tree15"] = nx.balanced_tree(2, 3)
    out["tree40"] = nx.balanced_tree(3, 3)
    out["karate"] = nx.karate_club_graph()
    return out


def filtration(g):
    """Sets of nodes chosen in id order, each blocking a hop radius 2^(k+1)-1."""
    n = g.number_of_nodes()
    nbr = {v: sorted(g.neighbors(v)) for v in g}
    mark = [0] * n
    sets = []
    a = n
    last = -1
    while a > 3:
        k = len(sets)
        radius = 2 ** (k + 1) - 1
        chosen = []
        for v in range(n):
            if mark[v] > 0:
                continue
            mark[v] = -1
            chosen.append(v)
            # A node h hops away, through nodes not chosen in this round,
            # holds at least radius - h + 1.
            frontier = [(v, radius)]
            while frontier:
                u, r = frontier.pop()
                if r <= 0:
                    continue
                for w in nbr[u]:
                    if 0 <= mark[w] < r:
                        mark[w] = r
                        frontier.append((w, r - 1))
        i = len(chosen)
        last = i
        if i == a:
            break
        sets.append(list(chosen))
        for v in chosen:
            mark[v] = 0
        if n < radius:
            break
        a = i
    if sets and last < 3:
        s = sets[-1]
        source = list(reversed(sets[-2])) if len(sets) > 1 else list(range(n - 1, -1, -1))
        for v in source:
            if len(s) >= 3:
                break
            if v not in s:
                s.append(v)
    return sets


def stress(g, pos):
    d = dict(nx.all_pairs_shortest_path_length(g))
    num = den = 0.0
    pairs = []
    for u, v in itertools.combinations(sorted(g), 2):
        e = ((pos[u][0] - pos[v][0]) ** 2 + (pos[u][1] - pos[v][1]) ** 2) ** 0.5
        pairs.append((e, d[u][v]))
        num += e / d[u][v]
        den += (e / d[u][v]) ** 2
    alpha = num / den
    return sum((alpha * e / dd - 1) ** 2 for e, dd in pairs) / len(pairs)


def main():
    gs = graphs()
    with open(os.path.join(data, "layout_graphs.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["graph", "from", "to"])
        for name, g in gs.items():
            for u, v in sorted(tuple(sorted(e)) for e in g.edges()):
                w.writerow([name, u, v])
    with open(os.path.join(data, "layout_sets.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["graph", "set", "ids"])
        for name, g in gs.items():
            for k, s in enumerate(filtration(g)):
                w.writerow([name, k, " ".join(map(str, s))])
    with open(os.path.join(data, "layout_stress.csv"), "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(["graph", "spring", "kk"])
        for name, g in gs.items():
            if name in ("path7", "star6"):
                continue
            w.writerow([name, "%.6f" % stress(g, nx.spring_layout(g, seed=1)),
                        "%.6f" % stress(g, nx.kamada_kawai_layout(g))])


if __name__ == "__main__":
    main()
