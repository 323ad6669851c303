#!/usr/bin/python3
"""Writes the centrality test fixtures with networkx (and checks igraph).

Run once from the source tree: /usr/bin/python3 tests/centrality/make_fixtures.py
For each graph it writes

  tests/data/centr_<name>_links.csv     from,to,weight   (node ids 0..n-1)
  tests/data/centr_<name>_expected.csv  metric,index,value

index is a node id, or a link's row in the links file for the link metrics.
The graphs: karate (with its weights), lesmis (weighted), florentine,
davis (southern women, unweighted) and rdir, a random directed graph of 80
nodes and 400 links with integer weights 1..9 (no self links, so every tie
is exact).

Metrics, each for the weighted (_wt) and unweighted (_unwt) kinds:
  between_*        nx.betweenness_centrality(normalized=True)
  between_raw_*    the engine's raw sums: networkx raw, twice on undirected
                   graphs (also twice igraph's)
  lbetween_raw_*   edge_betweenness_centrality(normalized=False), twice on
                   undirected graphs, by link row
  close_*_R, close_in_*_R, close_out_*_R   closeness under rule R
                   (0 ZERO, 1 DIAMETER, 2 NNODES); in/out on rdir only
  degree_in, degree_out, cluster, infl1_*, infl2_*
Closeness comes from the networkx distances by the engine's rules and is
checked against the networkx functions where they agree.
"""
import csv
import math
import os
import random
import sys

import networkx as nx

try:
    import igraph
except ImportError:  # the igraph cross-check is optional
    igraph = None

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "..", "data")
BIG = sys.float_info.max


def numbered(g):
    ids = {name: i for i, name in enumerate(g.nodes())}
    links = [(ids[u], ids[v], float(w)) for u, v, w in g.edges(data="weight", default=1.0)]
    return len(ids), links


def rdir():
    rnd = random.Random(20261216)
    n, m = 80, 400
    seen, links = set(), []
    while len(links) < m:
        u, v = rnd.randrange(n), rnd.randrange(n)
        if u == v or (u, v) in seen:
            continue
        seen.add((u, v))
        links.append((u, v, float(rnd.randint(1, 9))))
    return n, links


def close_close(a, b):
    if a is None:  # the engine's missing value where networkx gives 0
        return b == 0
    return math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-15)


def value(s, c):
    if abs(s) > 1e-14:
        return (c - 1) / s
    if abs(c - 1) > 1e-14:
        return BIG
    return None  # the engine's missing value


def closeness(g, n, weight, directed):
    """The engine's closeness, in- and out-closeness under the three rules."""
    dist = {s: nx.single_source_dijkstra_path_length(g, s, weight=weight) for s in range(n)}
    top = max((d for s in dist for d in dist[s].values()), default=0.0)
    sout = [sum(d for v, d in dist[s].items() if v != s) for s in range(n)]
    uout = [n - len(dist[s]) for s in range(n)]
    sin = [sum(dist[s][v] for s in range(n) if s != v and v in dist[s]) for v in range(n)]
    uin = [sum(1 for s in range(n) if s != v and v not in dist[s]) for v in range(n)]
    out = {}
    for rule in range(3):
        def adjust(s, u):
            if rule == 0:
                return s, n - u
            return s + u * (top if rule == 1 else n), n
        plain, cin, cout = [], [], []
        for v in range(n):
            so, co = adjust(sout[v], uout[v])
            if not directed:
                x = value(so, co)
                if rule == 0 and x is not None:
                    x *= (co - 1) / (n - 1)
                plain.append(x)
                continue
            si, ci = adjust(sin[v], uin[v])
            vals = [value((si + so) / 2, co), value(si, ci), value(so, co)]
            if rule == 0:
                vals = [x if x is None else x * (co - 1) / (n - 1) for x in vals]
            plain.append(vals[0])
            cin.append(vals[1])
            cout.append(vals[2])
        out[rule] = (plain, cin, cout)
    return out, dist


def rows_for(name, n, links, directed):
    """The expected (metric, index, value) rows of one graph."""
    g = nx.DiGraph() if directed else nx.Graph()
    g.add_nodes_from(range(n))
    for u, v, w in links:
        g.add_edge(u, v, weight=w)
    rows = []

    def put(metric, values):
        for i, x in enumerate(values):
            rows.append((metric, i, "" if x is None else repr(float(x))))

    twice = 1.0 if directed else 2.0
    for kind, weight in (("wt", "weight"), ("unwt", None)):
        b = nx.betweenness_centrality(g, normalized=True, weight=weight)
        raw = nx.betweenness_centrality(g, normalized=False, weight=weight)
        put("between_" + kind, [b[v] for v in range(n)])
        put("between_raw_" + kind, [twice * raw[v] for v in range(n)])
        eb = nx.edge_betweenness_centrality(g, normalized=False, weight=weight)
        put("lbetween_raw_" + kind, [twice * (eb[(u, v)] if (u, v) in eb else eb[(v, u)]) for u, v, _ in links])
        if igraph is not None:
            ig = igraph.Graph(n=n, edges=[(u, v) for u, v, _ in links], directed=directed)
            ib = ig.betweenness(weights=[w for _, _, w in links] if weight else None)
            for v in range(n):
                assert close_close(twice * raw[v], (2.0 if not directed else 1.0) * ib[v]), (name, kind, v)

        rules, dist = closeness(g, n, weight, directed)
        for rule, (plain, cin, cout) in rules.items():
            put(f"close_{kind}_{rule}", plain)
            if directed:
                put(f"close_in_{kind}_{rule}", cin)
                put(f"close_out_{kind}_{rule}", cout)
        if not directed and nx.is_connected(g):
            ref = nx.closeness_centrality(g, distance=weight)
            for rule in range(3):
                assert all(close_close(rules[rule][0][v], ref[v]) for v in range(n)), (name, kind, rule)
        if directed:
            # In-closeness: networkx's (incoming distances) scaled by the out
            # step's reach; out-closeness: networkx on the reverse graph.
            ref_in = nx.closeness_centrality(g, distance=weight, wf_improved=False)
            ref_out = nx.closeness_centrality(g.reverse(), distance=weight)
            for v in range(n):
                c_out = len(dist[v])
                assert close_close(rules[0][1][v], ref_in[v] * (c_out - 1) / (n - 1)), (name, kind, v)
                assert close_close(rules[0][2][v], ref_out[v]), (name, kind, v)

        # Influence: link weights (or 1) of a node's adjacency over n, its
        # entry count over n; second order sums the neighbours' first order.
        adj = (lambda v: g.successors(v)) if directed else (lambda v: g.neighbors(v))
        w_of = (lambda v, u: g[v][u]["weight"]) if weight else (lambda v, u: 1.0)
        first = [sum(w_of(v, u) for u in adj(v)) / n for v in range(n)]
        put("infl1_" + kind, first)
        put("infl2_" + kind, [sum(first[u] for u in adj(v)) for v in range(n)])

    if directed:
        put("degree_in", [g.in_degree(v) for v in range(n)])
        put("degree_out", [g.out_degree(v) for v in range(n)])
        cc = []
        for v in range(n):
            nb = set(g.successors(v)) - {v}
            d = len(nb)
            links_among = sum(1 for a in nb for b in g.successors(a) if b in nb and b != a)
            cc.append(0.0 if d < 2 else links_among / (d * d - d))
        put("cluster", cc)
    else:
        put("degree_out", [g.degree(v) for v in range(n)])
        c = nx.clustering(g)
        put("cluster", [c[v] for v in range(n)])
    return rows


def write(name, n, links, directed):
    rows = rows_for(name, n, links, directed)
    with open(os.path.join(DATA, f"centr_{name}_links.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["from", "to", "weight"])
        for u, v, w in links:
            out.writerow([u, v, repr(w)])
    with open(os.path.join(DATA, f"centr_{name}_expected.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["metric", "index", "value"])
        out.writerows(rows)


def write_by_cluster(name, n, links, cluster):
    """Every metric of each cluster's induced subgraph as a graph of its own
    (networkx.subgraph), by the whole graph's node ids; link metrics are left
    out (by cluster they are not computed)."""
    g = nx.Graph()
    g.add_nodes_from(range(n))
    for u, v, w in links:
        g.add_edge(u, v, weight=w)
    rows = []
    for c in sorted(set(cluster)):
        members = [v for v in range(n) if cluster[v] == c]
        local = {v: i for i, v in enumerate(members)}
        sg = g.subgraph(members)
        sub = [(local[u], local[v], float(w)) for u, v, w in sg.edges(data="weight")]
        for metric, i, value in rows_for(f"{name}/{c}", len(members), sub, False):
            if not metric.startswith("lbetween"):
                rows.append((metric, members[i], value))
    rows.sort(key=lambda r: (r[0], r[1]))
    with open(os.path.join(DATA, f"centr_{name}_links.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["from", "to", "weight"])
        for u, v, w in links:
            out.writerow([u, v, repr(w)])
    with open(os.path.join(DATA, f"centr_{name}_clusters.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["node", "cluster"])
        out.writerows(enumerate(cluster))
    with open(os.path.join(DATA, f"centr_{name}_expected.csv"), "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["metric", "index", "value"])
        out.writerows(rows)


def small_clusters():
    """300 nodes in clusters of 1 to 8 nodes (singletons among them), random
    links inside the clusters and across them, integer weights."""
    rnd = random.Random(20261217)
    cluster, c = [], 0
    while len(cluster) < 300:
        cluster += [c] * rnd.randint(1, 8)
        c += 1
    cluster = cluster[:300]
    n, seen, links = len(cluster), set(), []
    for _ in range(900):
        u = rnd.randrange(n)
        same = [v for v in range(n) if cluster[v] == cluster[u] and v != u]
        v = rnd.choice(same) if same and rnd.random() < 0.8 else rnd.randrange(n)
        if u == v or (min(u, v), max(u, v)) in seen:
            continue
        seen.add((min(u, v), max(u, v)))
        links.append((u, v, float(rnd.randint(1, 9))))
    return n, links, cluster


def main():
    karate = nx.karate_club_graph()
    n, links = numbered(karate)
    clubs = sorted({d["club"] for _, d in karate.nodes(data=True)})
    write_by_cluster("karate_club", n, links, [clubs.index(d["club"]) for _, d in karate.nodes(data=True)])
    lesmis = nx.les_miserables_graph()
    n, links = numbered(lesmis)
    ids = {name: i for i, name in enumerate(lesmis.nodes())}
    parts = nx.community.louvain_communities(lesmis, weight="weight", seed=7)
    cluster = [0] * n
    for c, part in enumerate(sorted(parts, key=lambda p: min(ids[x] for x in p))):
        for x in part:
            cluster[ids[x]] = c
    write_by_cluster("lesmis_parts", n, links, cluster)
    write_by_cluster("small_clusters", *small_clusters())

    for name, g in (("karate", nx.karate_club_graph()), ("lesmis", nx.les_miserables_graph()),
                    ("florentine", nx.florentine_families_graph()), ("davis", nx.davis_southern_women_graph())):
        n, links = numbered(g)
        write(name, n, links, False)
    n, links = rdir()
    write("rdir", n, links, True)


if __name__ == "__main__":
    main()
