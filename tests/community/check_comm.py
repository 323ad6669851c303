#!/usr/bin/python3
"""Reference checks of the COMMUNITY outputs against networkx (and igraph).

  check_comm.py write DIR NAME...  writes DIR/NAME_links.csv (from_id,to_id[,weight])
  check_comm.py check DIR CASE...  CASE is NAME:TAG:R; checks DIR/TAG_nodes.csv
                                   (and TAG_level, TAG_community, TAG_commlinks,
                                   TAG_overlap when present) for the resolution
                                   list R (comma separated, in run order)

Graphs: karate, lesmis (weighted), florentine, davis, planted (a planted
partition of 4 blocks of 12 nodes), rings (nx.ring_of_cliques(6, 6)).
Exit status 0: all checks hold; 1: a check failed (printed); 77: networkx is
not installed.
"""
import csv
import sys

try:
    import networkx as nx
except ImportError:
    sys.exit(77)


def graph(name):
    weighted = False
    if name == "karate":
        g = nx.karate_club_graph()
        for a, b in g.edges:
            g[a][b].pop("weight", None)
    elif name == "lesmis":
        g = nx.convert_node_labels_to_integers(nx.les_miserables_graph(), ordering="sorted")
        weighted = True
    elif name == "florentine":
        g = nx.convert_node_labels_to_integers(nx.florentine_families_graph(), ordering="sorted")
    elif name == "davis":
        g = nx.convert_node_labels_to_integers(nx.davis_southern_women_graph(), ordering="sorted")
    elif name == "planted":
        g = nx.planted_partition_graph(4, 12, 0.7, 0.05, seed=3)
    elif name == "rings":
        g = nx.ring_of_cliques(6, 6)
    else:
        raise SystemExit(f"unknown graph {name}")
    return g, weighted


def read(path):
    try:
        with open(path) as f:
            return list(csv.DictReader(f))
    except FileNotFoundError:
        return None


failures = []


def expect(cond, text):
    if not cond:
        failures.append(text)


def best_peer(g, res, weight):
    best = max(nx.community.modularity(g, nx.community.louvain_communities(g, weight=weight, resolution=res, seed=s),
                                       weight=weight, resolution=res) for s in range(10))
    try:
        import igraph as ig
        h = ig.Graph(n=g.number_of_nodes(), edges=list(g.edges))
        w = [g[a][b].get("weight", 1.0) for a, b in g.edges] if weight else None
        for s in range(10):
            import random
            random.seed(s)
            part = h.community_multilevel(weights=w, resolution=res)
            best = max(best, nx.community.modularity(g, [set(c) for c in part], weight=weight, resolution=res))
    except ImportError:
        pass
    return best


peers = {}


def check(d, name, tag, res):
    g, weighted = graph(name)
    weight = "weight" if weighted else None
    nodes = read(f"{d}/{tag}_nodes.csv")
    n = g.number_of_nodes()
    levels = len(res)
    expect(nodes is not None and len(nodes) == n, "OUT_NODES does not hold every node")
    part = [[int(r[f"comm_id_{k + 1}"]) for r in sorted(nodes, key=lambda r: int(r["node_id"]))] for k in range(levels)]
    for k in range(levels):
        ids = sorted(set(part[k]))
        expect(ids == list(range(len(ids))), f"level {k + 1}: ids have gaps")
        if k > 0:  # level k coarsens level k - 1
            m = {}
            for a, b in zip(part[k - 1], part[k]):
                expect(m.setdefault(a, b) == b, f"level {k + 1} does not coarsen level {k}")
    groups = lambda p: [set(i for i in range(n) if p[i] == c) for c in sorted(set(p))]
    expect(all(nx.is_connected(g.subgraph(c)) for c in groups(part[0])), "a level-1 community is not connected")
    q = nx.community.modularity(g, groups(part[-1]), weight=weight)
    level = read(f"{d}/{tag}_level.csv")
    if level is not None:
        expect([int(r["level"]) for r in level] == list(range(1, levels + 1)), "OUT_LEVEL levels")
        expect([float(r["resolution"]) for r in level] == res, "OUT_LEVEL resolutions")
        for k, r in enumerate(level):
            expect(int(r["num_communities"]) == len(set(part[k])), f"level {k + 1}: num_communities")
        expect(abs(float(level[-1]["modularity"]) - q) <= 1e-10,
               f"final modularity {level[-1]['modularity']} against networkx {q}")
        for k in range(levels - 1):
            qk = nx.community.modularity(g, groups(part[k]), weight=weight)
            expect(abs(float(level[k]["modularity"]) - qk) <= 1e-10, f"level {k + 1} modularity")
    if levels == 1 and res[0] == 1.0 and name != "rings":
        peer = peers.setdefault(name, best_peer(g, 1.0, weight)) if name not in peers else peers[name]
        expect(q >= 0.95 * peer, f"modularity {q} below 0.95 of the peers' best {peer}")
        print(f"{tag}: modularity {q:.6f}, peers' best {peer:.6f}, ratio {q / peer:.4f}")
    if name == "rings":
        cliques = sorted(sorted(c) for c in groups(part[0]))
        expect(cliques == [list(range(6 * i, 6 * i + 6)) for i in range(6)], "ring of cliques not recovered")
    comm = read(f"{d}/{tag}_community.csv")
    if comm is not None:
        for k in range(levels):
            rows = [r for r in comm if int(r["level"]) == k + 1]
            counts = {int(r["community_id"]): int(r["num_nodes"]) for r in rows}
            expect(counts == {c: part[k].count(c) for c in set(part[k])}, f"level {k + 1}: OUT_COMMUNITY sizes")
            expect(all(float(r["resolution"]) == res[k] for r in rows), f"level {k + 1}: OUT_COMMUNITY resolution")
    links = read(f"{d}/{tag}_commlinks.csv")
    if links is not None:
        for k in range(levels):
            want = {}
            for a, b, data in g.edges(data=True):
                ca, cb = part[k][a], part[k][b]
                if ca != cb:
                    key = (min(ca, cb), max(ca, cb))
                    want[key] = want.get(key, 0.0) + (data.get("weight", 1.0) if weighted else 1.0)
            got = {}
            for r in links:
                if int(r["level"]) == k + 1:
                    got[(int(r["from_comm"]), int(r["to_comm"]))] = float(r["link_weight"])
            expect(got.keys() == want.keys() and all(abs(got[x] - want[x]) <= 1e-9 for x in want),
                   f"level {k + 1}: OUT_COMM_LINKS against the quotient graph")
    overlap = read(f"{d}/{tag}_overlap.csv")
    if overlap is not None:
        want = {}
        for a in g.nodes:
            tot = sum((g[a][b].get("weight", 1.0) if weighted else 1.0) for b in g[a] if b != a)
            for b in g[a]:
                if b == a:
                    continue
                key = (a, part[-1][b])
                want[key] = want.get(key, 0.0) + (g[a][b].get("weight", 1.0) if weighted else 1.0) / tot
        got = {(int(float(r["node_id"])), int(r["community_id"])): float(r["intensity"]) for r in overlap}
        expect(got.keys() == want.keys() and all(abs(got[x] - want[x]) <= 1e-12 for x in want),
               "OUT_OVERLAP against the weight shares")
        order = [(int(float(r["node_id"])), int(r["community_id"])) for r in overlap]
        expect(order == sorted(order), "OUT_OVERLAP rows not in node, then community order")


def main():
    mode, d = sys.argv[1], sys.argv[2]
    if mode == "write":
        for name in sys.argv[3:]:
            g, weighted = graph(name)
            with open(f"{d}/{name}_links.csv", "w", newline="") as f:
                w = csv.writer(f, lineterminator="\n")
                w.writerow(["from_id", "to_id"] + (["weight"] if weighted else []))
                for a, b, data in g.edges(data=True):
                    w.writerow([a, b] + ([repr(float(data["weight"]))] if weighted else []))
        return 0
    for case in sys.argv[3:]:
        name, tag, res = case.split(":")
        before = len(failures)
        check(d, name, tag, [float(x) for x in res.split(",")])
        for i in range(before, len(failures)):
            failures[i] = f"{tag} ({name}): {failures[i]}"
    for f in failures:
        print(f)
    return 1 if failures else 0


sys.exit(main())
