#!/usr/bin/python3
"""Reference checks of COMMUNITY LABEL_PROPAGATION=1 against networkx and a
small model of the update rule.

  check_labelprop.py write DIR NAME...  writes DIR/NAME_links.csv
  check_labelprop.py check DIR CASE...  CASE is NAME:TAG:KIND; checks
                                        DIR/TAG_nodes.csv and DIR/TAG_level.csv

KIND "exact" compares the community of every node with the model run on the
links in file order (the thin format keeps that order); "any" checks only
what holds for every link order: the fixed point, the modularity against
nx.community.modularity and, for the separated graphs, the partition of
nx.community.label_propagation_communities.

The model: labels start at the node ids; sweeps in ascending id order, each
node seeing the labels changed before it in the sweep; a node's links in
input order (with the light-link rule of LINK_REMOVAL_RATIO=10); labels
summed in ascending label order; the largest sum M (at least 0); the labels
within 1e-6 of M tied; the current label kept when tied; one tied label
taken; among several, index floor(count * r / (2^31 - 1)) with r the next
value of x -> x * 397204094 mod (2^31 - 1) from the seed 1234. Communities
are numbered in ascending label order.

Exit status 0: all checks hold; 1: a check failed (printed); 77: networkx is
not installed.
"""
import csv
import sys

try:
    import networkx as nx
except ImportError:
    sys.exit(77)

MOD = 2 ** 31 - 1


def graph(name):
    """The graph and its links in file order (a, b, w or None)."""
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
    elif name == "cliques":  # disjoint cliques of 3 to 7 nodes
        g = nx.disjoint_union_all([nx.complete_graph(k) for k in (5, 3, 7, 4, 6)])
    elif name == "planted":  # dense blocks with a few links between them
        g = nx.planted_partition_graph(4, 25, 0.8, 0.005, seed=7)
    elif name == "selfloops":  # weighted, with self links that count in the modularity
        g = nx.Graph()
        g.add_weighted_edges_from([(0, 1, 2.0), (1, 2, 1.0), (0, 2, 1.5), (2, 3, 0.5), (3, 4, 2.0), (4, 5, 1.0),
                                   (3, 5, 1.0), (1, 1, 3.0), (4, 4, 0.5)])
        weighted = True
    else:
        raise SystemExit(f"unknown graph {name}")
    links = [(a, b, (float(d["weight"]) if weighted else None)) for a, b, d in g.edges(data=True)]
    return g, links, weighted


def model(n, links, removal=0.10):
    """Labels of the update rule and the number of random draws."""
    refs = [[] for _ in range(n)]
    for i, (a, b, w) in enumerate(links):
        if a == b:
            continue
        w = 1.0 if w is None else w
        refs[a].append((i, b, w))
        refs[b].append((i, a, w))
    active = [removal == 0] * len(links)
    if removal:
        for v in range(n):
            h = max([w for _, _, w in refs[v]], default=0.0)
            for i, _, w in refs[v]:
                if w > h * removal:
                    active[i] = True
    label = list(range(n))
    seed, draws = 1234, 0
    if max((len(r) for r in refs), default=0) == 0:
        return label, draws
    while True:
        changes = 0
        for v in range(n):
            pairs = sorted(((label[o], w) for i, o, w in refs[v] if active[i]), key=lambda p: p[0])
            if not pairs:
                continue
            sums = {}
            for lab, w in pairs:
                sums[lab] = sums.get(lab, 0.0) + w
            best = max(0.0, max(sums.values()))
            tied = [lab for lab in sorted(sums) if abs(sums[lab] - best) < 1e-6]
            if not tied or label[v] in tied:
                continue
            pick = tied[0]
            if len(tied) > 1:
                seed = seed * 397204094 % MOD
                draws += 1
                pick = tied[len(tied) * seed // MOD]
            if pick != label[v]:
                label[v] = pick
                changes += 1
        if changes == 0:
            return label, draws


def read(path):
    with open(path) as f:
        return list(csv.DictReader(f))


failures = []


def expect(cond, text):
    if not cond:
        failures.append(text)


def canonical(part):
    return sorted(sorted(c) for c in part)


total_draws = 0


def check(d, name, tag, kind):
    global total_draws
    g, links, weighted = graph(name)
    weight = "weight" if weighted else None
    n = g.number_of_nodes()
    rows = sorted(read(f"{d}/{tag}_nodes.csv"), key=lambda r: int(r["node_id"]))
    expect(len(rows) == n, "OUT_NODES does not hold every node")
    comm = [int(r["comm_id_1"]) for r in rows]
    ids = sorted(set(comm))
    expect(ids == list(range(len(ids))), "community ids have gaps")
    # Fixed point: each node's community is among those of largest summed
    # weight of its neighbours (self links left out).
    for v in g.nodes:
        sums = {}
        for u in g[v]:
            if u != v:
                sums[comm[u]] = sums.get(comm[u], 0.0) + (g[v][u].get("weight", 1.0) if weighted else 1.0)
        if sums:
            best = max(sums.values())
            expect(abs(sums.get(comm[v], float("-inf")) - best) < 1e-6, f"node {v} is not at a fixed point")
    groups = [set(i for i in range(n) if comm[i] == c) for c in ids]
    q = nx.community.modularity(g, groups, weight=weight)
    level = read(f"{d}/{tag}_level.csv")
    expect(len(level) == 1 and int(level[0]["num_communities"]) == len(ids), "OUT_LEVEL: one level of the groups")
    expect(abs(float(level[0]["modularity"]) - q) <= 1e-10, f"modularity {level[0]['modularity']} against networkx {q}")
    if kind == "exact":
        labels, draws = model(n, links)
        total_draws += draws
        rank = {lab: k for k, lab in enumerate(sorted(set(labels)))}
        want = [rank[lab] for lab in labels]
        expect(comm == want, f"labels differ from the model: {comm} against {want}")
    if name in ("cliques", "planted"):
        peer = canonical(nx.community.label_propagation_communities(g))
        expect(canonical(groups) == peer, "partition differs from networkx's label_propagation_communities")
        if name == "planted":
            blocks = canonical(g.graph["partition"])
            expect(peer == blocks, "networkx does not recover the planted blocks (fixture too noisy)")


def main():
    mode, d = sys.argv[1], sys.argv[2]
    if mode == "write":
        for name in sys.argv[3:]:
            _, links, weighted = graph(name)
            with open(f"{d}/{name}_links.csv", "w", newline="") as f:
                w = csv.writer(f, lineterminator="\n")
                w.writerow(["from_id", "to_id"] + (["weight"] if weighted else []))
                for a, b, wt in links:
                    w.writerow([a, b] + ([repr(wt)] if weighted else []))
        return 0
    exact = False
    for case in sys.argv[3:]:
        name, tag, kind = case.split(":")
        exact |= kind == "exact"
        before = len(failures)
        check(d, name, tag, kind)
        for i in range(before, len(failures)):
            failures[i] = f"{tag} ({name}): {failures[i]}"
    if exact:
        expect(total_draws > 0, "no fixture drew a random number among tied labels")
    for f in failures:
        print(f)
    print(f"random draws in the model: {total_draws}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
