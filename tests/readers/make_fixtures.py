#!/usr/bin/env python3
"""Writes the readers' reference fixtures: the Les Miserables co-appearance
graph as text-labelled links, and networkx's node and link counts of it."""
import csv
import os
import networkx as nx

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data")
g = nx.les_miserables_graph()
with open(os.path.join(here, "readers_lesmis_labels.csv"), "w", newline="") as f:
    w = csv.writer(f, lineterminator="\n")
    w.writerow(["from_label", "to_label", "weight"])
    for u, v, d in g.edges(data=True):
        w.writerow([u, v, d.get("weight", 1)])
with open(os.path.join(here, "readers_lesmis_counts.csv"), "w", newline="") as f:
    w = csv.writer(f, lineterminator="\n")
    w.writerow(["nodes", "links"])
    w.writerow([g.number_of_nodes(), g.number_of_edges()])
