#!/usr/bin/python3
"""Writes the graph summary test fixtures with networkx (and checks igraph).

Run once from the source tree: /usr/bin/python3 tests/summary/make_fixtures.py
It writes

  tests/data/summary_<name>_links.csv  from,to,weight,weight2  (node ids 0..n-1;
                                        weight2 empty when the graph has none)
  tests/data/summary_expected.csv      graph,metric,index,value

Graph metrics (index -1): n, m, directed, density (M / N(N - 1): networkx's
on directed graphs, half of it on undirected ones), concomp (connected, or
strongly connected when directed), biconcomp and artpoints (undirected),
diameter_wt / diameter_unwt and ave_wt / ave_unwt over the ordered pairs
(u, v), u != v, that have a path (brute force over all_pairs_*_path_length;
networkx's diameter and average_shortest_path_length agree on connected
graphs, igraph's unconn=True forms on all). The distance is weight2 when the
graph has it, else weight. Node metrics (index = node): weightsum
(G.degree(weight="weight"), in + out when directed), ecc_wt / ecc_unwt (the
largest finite distance from the node), eccin_wt / eccin_unwt on directed
graphs (the same on G.reverse()).

The graphs: karate, lesmis and florentine (networkx's), rdir (a random
directed graph of 60 nodes and 240 links), disconn (three random
components and two isolated nodes) and forest (three random trees), all with
integer weights; lesmis, rdir and disconn also carry an integer weight2.
"""
import csv
import os
import random

import networkx as nx

try:
    import igraph
except ImportError:  # the igraph cross-check is optional
    igraph = None

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")


def numbered(g, weight2):
    ids = {name: i for i, name in enumerate(g.nodes())}
    rnd = random.Random(len(ids))
    links = []
    for u, v, w in g.edges(data="weight", default=1):
        links.append((ids[u], ids[v], int(w), rnd.randint(1, 6) if weight2 else None))
    return len(ids), links


def rdir():
    rnd = random.Random(20261216)
    n, m = 60, 240
    seen, links = set(), []
    while len(links) < m:
        u, v = rnd.randrange(n), rnd.randrange(n)
        if u == v or (u, v) in seen:
            continue
        seen.add((u, v))
        links.append((u, v, rnd.randint(1, 9), rnd.randint(1, 5)))
    return n, links


def disconn():
    rnd = random.Random(7)
    links, base = [], 0
    for size, m in ((12, 20), (9, 12), (6, 6)):
        g = nx.gnm_random_graph(size, m, seed=rnd.randrange(1000))
        for u, v in g.edges():
            links.append((base + u, base + v, rnd.randint(1, 9), rnd.randint(1, 4)))
        base += size
    return base + 2, links


def forest():
    rnd = random.Random(11)
    links, base = [], 0
    for size in (15, 8, 5):
        t = nx.random_labeled_tree(size, seed=rnd.randrange(1000)) if hasattr(nx, "random_labeled_tree") \
            else nx.random_tree(size, seed=rnd.randrange(1000))
        for u, v in t.edges():
            links.append((base + u, base + v, rnd.randint(1, 9), None))
        base += size
    return base, links


def stats(g, n, weight):
    if weight is None:
        dist = dict(nx.all_pairs_shortest_path_length(g))
    else:
        dist = dict(nx.all_pairs_dijkstra_path_length(g, weight=weight))
    pairs, total, diam = 0, 0.0, 0.0
    ecc = [0.0] * n
    eccin = [0.0] * n
    for s in range(n):
        for v, d in dist[s].items():
            if v == s:
                continue
            pairs += 1
            total += d
            diam = max(diam, d)
            ecc[s] = max(ecc[s], d)
            eccin[v] = max(eccin[v], d)
    return diam, (total / pairs if pairs else 1e20), ecc, eccin, pairs


def write(name, n, links, directed, rows):
    g = nx.DiGraph() if directed else nx.Graph()
    g.add_nodes_from(range(n))
    has2 = links and links[0][3] is not None
    for u, v, w, w2 in links:
        g.add_edge(u, v, weight=w, dist=w2 if has2 else w)
    with open(os.path.join(DATA, f"summary_{name}_links.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["from", "to", "weight", "weight2"])
        for u, v, w, w2 in links:
            out.writerow([u, v, w, "" if w2 is None else w2])

    def put(metric, index, value):
        rows.append((name, metric, index, repr(float(value))))

    m = g.number_of_edges()
    put("n", -1, n)
    put("m", -1, m)
    put("directed", -1, 1 if directed else 0)
    nxd = nx.density(g)
    put("density", -1, nxd if directed else nxd / 2)
    if directed:
        put("concomp", -1, nx.number_strongly_connected_components(g))
    else:
        put("concomp", -1, nx.number_connected_components(g))
        put("biconcomp", -1, sum(1 for _ in nx.biconnected_components(g)))
        put("artpoints", -1, sum(1 for _ in nx.articulation_points(g)))
    for v, d in g.degree(weight="weight"):
        put("weightsum", v, d)
    for kind, weight in (("wt", "dist"), ("unwt", None)):
        diam, ave, ecc, eccin, pairs = stats(g, n, weight)
        put("diameter_" + kind, -1, diam)
        put("ave_" + kind, -1, ave)
        put("pairs_" + kind, -1, pairs)
        for v in range(n):
            put("ecc_" + kind, v, ecc[v])
        if directed:
            rev = stats(g.reverse(), n, weight)[2]
            for v in range(n):
                assert rev[v] == eccin[v]
                put("eccin_" + kind, v, eccin[v])
        connected = nx.is_strongly_connected(g) if directed else nx.is_connected(g)
        if connected:
            sp = dict(nx.all_pairs_dijkstra_path_length(g, weight=weight)) if weight else None
            e = nx.eccentricity(g, sp=sp)
            assert diam == nx.diameter(g, e=e)
            assert abs(ave - nx.average_shortest_path_length(g, weight=weight)) < 1e-12
            assert all(e[v] == ecc[v] for v in range(n))
        if igraph is not None:
            ig = igraph.Graph(n=n, edges=[(u, v) for u, v, _, _ in links], directed=directed)
            ws = [g[u][v]["dist"] for u, v, _, _ in links] if weight else None
            if pairs:
                assert abs(ig.average_path_length(directed=directed, unconn=True, weights=ws) - ave) < 1e-9, name
            assert abs(ig.diameter(directed=directed, unconn=True, weights=ws) - diam) < 1e-9, name


def main():
    rows = []
    karate = nx.karate_club_graph()
    write("karate", *numbered(karate, False), False, rows)
    write("lesmis", *numbered(nx.les_miserables_graph(), True), False, rows)
    write("florentine", *numbered(nx.florentine_families_graph(), False), False, rows)
    write("rdir", *rdir(), True, rows)
    write("disconn", *disconn(), False, rows)
    write("forest", *forest(), False, rows)
    with open(os.path.join(DATA, "summary_expected.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["graph", "metric", "index", "value"])
        out.writerows(rows)


if __name__ == "__main__":
    main()
