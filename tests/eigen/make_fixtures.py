#!/usr/bin/python3
"""Writes the graph fixtures of the eigen-solver tests (tests/data/eigen_*):
the links of Zachary's karate club and Les Miserables with their weights and
of the Florentine families, as networkx numbers the nodes; the dolphins,
political books, college football and C. elegans neural networks of
graph-tool's collection, taken undirected and simple (weight 1)."""
import os

import networkx as nx

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
COLLECTION = "/usr/lib/python3/dist-packages/graph_tool/collection"


def write(name, g):
    index = {u: k for k, u in enumerate(g.nodes())}
    with open(os.path.join(DATA, "eigen_%s_links.csv" % name), "w") as f:
        f.write("from_id,to_id,weight\n")
        for u, v, d in g.edges(data=True):
            f.write("%d,%d,%s\n" % (index[u], index[v], repr(float(d.get("weight", 1)))))


def collection(name):
    import graph_tool.all as gt
    g = gt.load_graph(os.path.join(COLLECTION, name + ".gt.gz"))
    s = nx.Graph()
    s.add_nodes_from(range(g.num_vertices()))
    s.add_edges_from((int(a), int(b)) for a, b in g.get_edges()[:, :2] if a != b)
    return s


write("karate", nx.karate_club_graph())
write("lesmis", nx.les_miserables_graph())
write("florentine", nx.florentine_families_graph())
for name in ("dolphins", "polbooks", "football", "celegansneural"):
    write(name, collection(name))
