#!/usr/bin/python3
"""Writes the expected answers of the derived-graph tests into tests/data.

Run once from the source tree with /usr/bin/python3 (networkx, scipy); the
C++ tests read the CSV files it writes and need no Python.

For each real graph G (links as in graph_<name>_links.csv, nodes 0..max id):
  derived_<name>_complement.csv   nx.complement of G undirected, pairs (i < j)
  derived_<name>_dcomplement.csv  nx.complement of G directed
  derived_<name>_reverse.csv      nx.reverse of G directed
  derived_<name>_matrix.csv       nx.to_scipy_sparse_array of G undirected plus
                                  the self loop (0, 0); link k of the file has
                                  weight 1 + 0.5 * (k % 7), the loop weight 9
"""
import csv
import os

import networkx as nx

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")


def read_links(name):
    with open(os.path.join(DATA, f"graph_{name}_links.csv")) as f:
        rows = list(csv.DictReader(f))
    return [(int(r["from"]), int(r["to"])) for r in rows]


def write(path, header, rows):
    with open(os.path.join(DATA, path), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        w.writerows(rows)


def main():
    for name in ("karate", "lesmis", "florentine"):
        links = read_links(name)
        n = 1 + max(max(a, b) for a, b in links)
        g = nx.Graph()
        g.add_nodes_from(range(n))
        g.add_edges_from(links)
        d = nx.DiGraph()
        d.add_nodes_from(range(n))
        d.add_edges_from(links)
        write(f"derived_{name}_complement.csv", ["from", "to"],
              sorted(tuple(sorted(e)) for e in nx.complement(g).edges()))
        write(f"derived_{name}_dcomplement.csv", ["from", "to"], sorted(nx.complement(d).edges()))
        write(f"derived_{name}_reverse.csv", ["from", "to"], sorted(nx.reverse(d).edges()))

        w = nx.Graph()
        w.add_nodes_from(range(n))
        for k, (a, b) in enumerate(links):
            if not w.has_edge(a, b):
                w.add_edge(a, b, weight=1 + 0.5 * (k % 7))
        w.add_edge(0, 0, weight=9.0)
        a = nx.to_scipy_sparse_array(w, nodelist=range(n), weight="weight", format="csr").tocoo()
        write(f"derived_{name}_matrix.csv", ["row", "col", "value"],
              sorted((int(i), int(j), repr(float(v))) for i, j, v in zip(a.row, a.col, a.data)))


if __name__ == "__main__":
    main()
