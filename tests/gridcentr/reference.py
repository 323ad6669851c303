#!/usr/bin/python3
"""networkx's betweenness and closeness of an undirected links file.

    reference.py LINKS.csv

LINKS.csv has from_id, to_id and optionally weight and weight2; the weighted
metrics use weight2 when present, else weight, else 1 (as nodrix does).
Prints node,between_wt,between_unwt,close_wt,close_unwt, one row per node,
from betweenness_centrality(normalized=True) and
closeness_centrality(wf_improved=True). Exit status 2 without networkx.
"""
import csv
import sys

try:
    import networkx as nx
except ImportError:
    sys.exit(2)


def main():
    with open(sys.argv[1]) as f:
        rows = list(csv.DictReader(f))
    g = nx.Graph()
    for r in rows:
        w = float(r.get("weight2") or r.get("weight") or 1.0)
        g.add_edge(int(r["from_id"]), int(r["to_id"]), w=w)
    bw = nx.betweenness_centrality(g, normalized=True, weight="w")
    bu = nx.betweenness_centrality(g, normalized=True)
    cw = nx.closeness_centrality(g, distance="w", wf_improved=True)
    cu = nx.closeness_centrality(g, wf_improved=True)
    print("node,between_wt,between_unwt,close_wt,close_unwt")
    for v in sorted(g.nodes()):
        print(f"{v},{bw[v]!r},{bu[v]!r},{cw[v]!r},{cu[v]!r}")


if __name__ == "__main__":
    main()
