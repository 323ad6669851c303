#!/usr/bin/python3
"""Writes the reference answers of eigenvector, hub, authority and PageRank.

Run once from the source tree: /usr/bin/python3 tests/centrality/make_eigen_fixtures.py
It reads the links written by make_fixtures.py (karate, lesmis, florentine:
undirected; rdir: directed), adds rdang, a random directed graph of 60 nodes
and 200 links with integer weights 1..5 of which some nodes have no outgoing
link, and rheavy, a random directed graph of 300 nodes and 2400 links with
heavy-tailed integer weights 1..120 (the largest eigenvalue of A' A is
2.3e4, as in a weighted neural network; 20 nodes receive nothing and 20 send
nothing), and writes for each graph

  tests/data/centr_<name>_eigen.csv   metric,index,value   (index: node id)

Metrics (each _wt with the link weights and _unwt with every weight 1):
  eigen_*           undirected only: the principal eigenvector of A scaled to
                    a largest entry of 1 (numpy), checked against
                    nx.eigenvector_centrality_numpy and igraph
                    eigenvector_centrality(scale=True)
  hub_*, auth_*     directed only: the principal eigenvectors of A A' and
                    A' A scaled to a largest entry of 1 (numpy), checked
                    against nx.hits and igraph hub_score/authority_score;
                    the top eigenvalue is asserted to be simple
  pagerank_*        nx.pagerank(alpha=0.85, tol=1e-13), checked against
                    igraph pagerank
  pagerank_a90_*    the same with alpha 0.9
"""
import csv
import os
import random

import networkx as nx
import numpy as np

try:
    import igraph
except ImportError:  # the igraph cross-check is optional
    igraph = None

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")


def read_links(name):
    with open(os.path.join(DATA, f"centr_{name}_links.csv")) as f:
        rows = list(csv.reader(f))[1:]
    links = [(int(a), int(b), float(w)) for a, b, w in rows]
    n = 1 + max(max(a, b) for a, b, _ in links)
    return n, links


def rdang():
    rnd = random.Random(20261217)
    n, m = 60, 200
    senders = list(range(50))  # nodes 50..59 send nothing
    seen, links = set(), []
    while len(links) < m:
        u, v = rnd.choice(senders), rnd.randrange(n)
        if u == v or (u, v) in seen:
            continue
        seen.add((u, v))
        links.append((u, v, float(rnd.randint(1, 5))))
    return n, links


def rheavy():
    rnd = random.Random(20261216)
    n, m = 300, 2400
    senders, receivers = list(range(20, 300)), list(range(0, 280))
    seen, links = set(), []
    while len(links) < m:
        u, v = rnd.choice(senders), rnd.choice(receivers)
        if u == v or (u, v) in seen:
            continue
        seen.add((u, v))
        links.append((u, v, float(min(120, int(rnd.paretovariate(1.0))))))
    return n, links


def scaled(v):
    v = np.asarray(v, dtype=float)
    return v / v[np.argmax(np.abs(v))]


def principal(m):
    vals, vecs = np.linalg.eigh(m)
    assert vals[-1] - vals[-2] > 1e-3 * abs(vals[-1]), "top eigenvalue not simple"
    return scaled(vecs[:, -1])


def agree(a, b, tol, what):
    a, b = np.asarray(a, dtype=float), np.asarray(b, dtype=float)
    assert np.max(np.abs(a - b)) <= tol, (what, np.max(np.abs(a - b)))


def write(name, n, links, directed):
    rows = []

    def put(metric, values):
        for i, x in enumerate(values):
            rows.append((metric, i, repr(float(x))))

    for kind, weighted in (("wt", True), ("unwt", False)):
        g = nx.DiGraph() if directed else nx.Graph()
        g.add_nodes_from(range(n))
        for u, v, w in links:
            g.add_edge(u, v, weight=w if weighted else 1.0)
        a = nx.to_numpy_array(g, nodelist=range(n), weight="weight")
        ig = None
        if igraph is not None:
            ig = igraph.Graph(n=n, edges=[(u, v) for u, v, _ in links], directed=directed)
            iw = [w if weighted else 1.0 for _, _, w in links]
        if not directed:
            ev = principal(a)
            nxe = nx.eigenvector_centrality_numpy(g, weight="weight")
            agree(ev, scaled([nxe[v] for v in range(n)]), 1e-9, (name, kind, "eigen nx"))
            if ig is not None:
                agree(ev, ig.eigenvector_centrality(scale=True, weights=iw), 1e-6, (name, kind, "eigen igraph"))
            put("eigen_" + kind, ev)
        else:
            hub, auth = principal(a @ a.T), principal(a.T @ a)
            h, au = nx.hits(g, max_iter=10000, tol=1e-14)
            agree(hub, scaled([h[v] for v in range(n)]), 1e-6, (name, kind, "hub nx"))
            agree(auth, scaled([au[v] for v in range(n)]), 1e-6, (name, kind, "auth nx"))
            if ig is not None:
                agree(hub, ig.hub_score(weights=iw, scale=True), 1e-6, (name, kind, "hub igraph"))
                agree(auth, ig.authority_score(weights=iw, scale=True), 1e-6, (name, kind, "auth igraph"))
            put("hub_" + kind, hub)
            put("auth_" + kind, auth)
        for metric, alpha in (("pagerank_", 0.85), ("pagerank_a90_", 0.9)):
            pr = nx.pagerank(g, alpha=alpha, tol=1e-13, max_iter=100000, weight="weight")
            pr = [pr[v] for v in range(n)]
            if ig is not None:
                agree(pr, ig.pagerank(directed=directed, damping=alpha, weights=iw), 1e-10,
                      (name, kind, metric))
            put(metric + kind, pr)

    with open(os.path.join(DATA, f"centr_{name}_eigen.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["metric", "index", "value"])
        out.writerows(rows)


def main():
    for name in ("karate", "lesmis", "florentine"):
        n, links = read_links(name)
        write(name, n, links, False)
    n, links = read_links("rdir")
    write("rdir", n, links, True)
    for name, make in (("rdang", rdang), ("rheavy", rheavy)):
        n, links = make()
        with open(os.path.join(DATA, f"centr_{name}_links.csv"), "w", newline="") as f:
            out = csv.writer(f, lineterminator="\n")
            out.writerow(["from", "to", "weight"])
            for u, v, w in links:
                out.writerow([u, v, repr(w)])
        write(name, n, links, True)


if __name__ == "__main__":
    main()
