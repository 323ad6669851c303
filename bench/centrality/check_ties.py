#!/usr/bin/python3
"""Checks nodrix's weighted betweenness against exact rational arithmetic.

    check_ties.py [--nodrix build/release/bin/nodrix] [--nodes 400 --links 1600]

Two graphs: the netscience co-authorship graph (weighted) when graph-tool's
collection ships it, and a generated graph whose weights are decimals drawn
from a few values around 1e6 and below 1 so that many paths tie exactly in
decimal arithmetic and round differently in binary (1000000.1 + 0.2 against
1000000.0 + 0.3). No link
weighs 0 there (the engine's tests check links of length 0 against a count
over the simple shortest paths). The reference is Brandes' algorithm with
every weight read as the exact decimal it is written as
(fractions.Fraction), so ties are exact. nodrix runs CENTRALITY BETWEEN=WEIGHT BETWEEN_NORM=NO with
OUT_LINKS, and the largest relative difference of node and link values is
printed; the check fails above 1e-9.
"""
import argparse
import csv
import heapq
import os
import random
import subprocess
import sys
import tempfile
from fractions import Fraction


def netscience():
    try:
        import warnings

        warnings.simplefilter("ignore")
        import graph_tool.all as gt
    except ImportError:
        return None
    g = gt.collection.data["netscience"]
    w = g.ep["value"]
    return g.num_vertices(), [(int(e.source()), int(e.target()), repr(float(w[e]))) for e in g.edges()]


def generated(n, m, seed):
    rng = random.Random(seed)
    values = ["1000000.0", "1000000.1", "1000000.2", "1000000.3", "1000000.4", "0.1", "0.2", "0.3"]
    seen, links = set(), []
    while len(links) < m:
        a, b = rng.randrange(n), rng.randrange(n)
        if a == b or (min(a, b), max(a, b)) in seen:
            continue
        seen.add((min(a, b), max(a, b)))
        links.append((a, b, rng.choice(values)))
    return n, links


def exact_betweenness(n, links):
    adj = [[] for _ in range(n)]
    for k, (a, b, w) in enumerate(links):
        f = Fraction(w)
        adj[a].append((b, f, k))
        adj[b].append((a, f, k))
    node = [Fraction(0)] * n
    link = [Fraction(0)] * len(links)
    for s in range(n):
        dist = {s: Fraction(0)}
        sigma = [0] * n
        sigma[s] = 1
        preds = [[] for _ in range(n)]
        done = [False] * n
        order = []
        heap = [(Fraction(0), s)]
        while heap:
            d, u = heapq.heappop(heap)
            if done[u] or d != dist[u]:
                continue
            done[u] = True
            order.append(u)
            for v, w, k in adj[u]:
                nd = d + w
                if v not in dist or nd < dist[v]:
                    dist[v] = nd
                    sigma[v] = sigma[u]
                    preds[v] = [(u, k)]
                    heapq.heappush(heap, (nd, v))
                elif nd == dist[v] and not done[v]:
                    sigma[v] += sigma[u]
                    preds[v].append((u, k))
        delta = [Fraction(0)] * n
        for v in reversed(order):
            for u, k in preds[v]:
                c = Fraction(sigma[u], sigma[v]) * (1 + delta[v])
                delta[u] += c
                link[k] += c
            if v != s:
                node[v] += delta[v]
    return [float(x) for x in node], [float(x) for x in link]


def run_nodrix(exe, work, n, links):
    with open(os.path.join(work, "links.csv"), "w") as f:
        f.write("from_id,to_id,weight\n")
        for a, b, w in links:
            f.write(f"{a},{b},{w}\n")
    with open(os.path.join(work, "nodes.csv"), "w") as f:
        f.write("node_id\n")
        for i in range(n):
            f.write(f"{i}\n")
    prog = ("NODRIX DATA_LINKS=links DATA_NODES=nodes OUT_NODES=onodes OUT_LINKS=olinks; "
            "CENTRALITY BETWEEN=WEIGHT BETWEEN_NORM=NO;")
    p = subprocess.run([exe, "--work", work, "-e", prog], capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"nodrix failed:\n{p.stderr}")
    node = [0.0] * n
    with open(os.path.join(work, "onodes.csv")) as f:
        for row in csv.DictReader(f):
            node[int(float(row["node_id"]))] = float(row["centr_between_wt"])
    with open(os.path.join(work, "olinks.csv")) as f:
        link = [float(row["centr_between_wt"]) for row in csv.DictReader(f)]
    return node, link


def worst(mine, exact):
    top = 0.0
    for a, b in zip(mine, exact):
        top = max(top, abs(a - b) / max(abs(b), 1e-300) if b != 0 else abs(a))
    return top


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nodrix", default=os.path.join(os.path.dirname(__file__), "../../build/release/bin/nodrix"))
    ap.add_argument("--nodes", type=int, default=400)
    ap.add_argument("--links", type=int, default=1600)
    a = ap.parse_args()
    exe = os.path.abspath(a.nodrix)
    cases = []
    ns = netscience()
    if ns is not None:
        cases.append(("netscience", ns))
    cases.append((f"generated {a.nodes} / {a.links}", generated(a.nodes, a.links, 7)))
    failed = False
    with tempfile.TemporaryDirectory() as work:
        for name, (n, links) in cases:
            node, link = run_nodrix(exe, work, n, links)
            en, el = exact_betweenness(n, links)
            wn, wl = worst(node, en), worst(link, el)
            print(f"{name}: {n} nodes, {len(links)} links; largest relative difference "
                  f"nodes {wn:.2e}, links {wl:.2e}")
            failed |= max(wn, wl) > 1e-9
    if failed:
        sys.exit("betweenness differs from exact arithmetic")


if __name__ == "__main__":
    main()
