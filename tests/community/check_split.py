#!/usr/bin/python3
"""Reference checks of COMMUNITY RECURSIVE(...) outputs.

  check_split.py write DIR NAME...  writes DIR/NAME_links.csv (graphs of check_labelprop.py)
  check_split.py check DIR CASE...  CASE is NAME:TAG:S:WARNED; checks DIR/TAG_nodes.csv,
                                    TAG_level.csv and TAG_community.csv against the
                                    unsplit run DIR/TAG_whole_nodes.csv
  check_split.py diameters FILE     FILE rows: case,kind,a,b with kind "node" (a: the
                                    case's node count), "link" (a local link a-b) or
                                    "estimate" (a: the engine's estimate)

Every case: community ids from 0 without gaps, OUT_LEVEL's one level (resolution 1,
num_communities, the modularity of the partition by networkx at 1e-10),
OUT_COMMUNITY's sizes, the partition refining the unsplit one, and, unless
WARNED is 1 (message 523 was printed), no community above S nodes (S 0: no
size limit). A diameter estimate must equal the model of the summary's
farthest-first rule on the same local numbering and be at most the largest
finite distance of the graph (its diameter when connected). Exit status 0: all checks hold; 1: a check failed (printed); 77:
networkx is not installed.
"""
import csv
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
try:
    import networkx as nx
    import check_labelprop as lp
except ImportError:
    sys.exit(77)


def read(path):
    with open(path) as f:
        return list(csv.DictReader(f))


def column(path):
    rows = sorted(read(path), key=lambda r: int(r["node_id"]))
    return [int(r["comm_id_1"]) for r in rows]


failures = []


def expect(cond, text):
    if not cond:
        failures.append(text)


def check(d, name, tag, limit, warned):
    g, _, weighted = lp.graph(name)
    n = g.number_of_nodes()
    part = column(f"{d}/{tag}_nodes.csv")
    whole = column(f"{d}/{tag}_whole_nodes.csv")
    expect(len(part) == n and len(whole) == n, "OUT_NODES does not hold every node")
    ids = sorted(set(part))
    expect(ids == list(range(len(ids))), "community ids have gaps")
    parent = {}
    for a, b in zip(part, whole):
        expect(parent.setdefault(a, b) == b, f"community {a} does not lie inside one unsplit community")
    sizes = {c: part.count(c) for c in ids}
    if limit > 0 and not warned:
        expect(max(sizes.values()) <= limit, f"a community of {max(sizes.values())} nodes without message 523")
    if warned:
        expect(max(sizes.values()) > limit, "message 523 without a community above the limit")
    level = read(f"{d}/{tag}_level.csv")
    expect(len(level) == 1, "OUT_LEVEL: one level")
    expect(float(level[0]["resolution"]) == 1.0, "OUT_LEVEL: resolution 1")
    expect(int(level[0]["num_communities"]) == len(ids), "OUT_LEVEL: num_communities")
    q = nx.community.modularity(g, [set(i for i in range(n) if part[i] == c) for c in ids],
                                weight="weight" if weighted else None)
    expect(abs(float(level[0]["modularity"]) - q) <= 1e-10, f"modularity {level[0]['modularity']} against {q}")
    counts = {int(r["community_id"]): int(r["num_nodes"]) for r in read(f"{d}/{tag}_community.csv")}
    expect(counts == sizes, "OUT_COMMUNITY sizes")
    return len(ids), len(set(whole))


def approx_diameter(n, links):
    """The summary's unweighted approximate diameter: ceil(sqrt(n)) sources at
    most, the first node 0, each next the unused node farthest from the
    sources so far (above 0; unreached nodes first; the lowest id on ties)."""
    g = nx.Graph()
    g.add_nodes_from(range(n))
    g.add_edges_from(links)
    k = min(n, int(n ** 0.5) if int(n ** 0.5) ** 2 == n else int(n ** 0.5) + 1)
    near = [1e20] * n
    used = [False] * n
    best, source = 0, 0
    for _ in range(k):
        used[source] = True
        dist = nx.single_source_shortest_path_length(g, source)
        for j, dj in dist.items():
            near[j] = min(near[j], dj)
        best = max([best] + [dj for j, dj in dist.items() if j != source])
        cand = [j for j in range(n) if not used[j] and near[j] > 0]
        if not cand:
            break
        source = max(cand, key=lambda j: (near[j], -j))
    return best


def diameters(path):
    cases = {}
    for case, kind, a, b in (r for r in csv.reader(open(path)) if r):
        c = cases.setdefault(case, {"n": 0, "links": [], "estimate": None})
        if kind == "node":
            c["n"] = int(a)
        elif kind == "link":
            c["links"].append((int(a), int(b)))
        else:
            c["estimate"] = float(a)
    for case, c in cases.items():
        g = nx.Graph()
        g.add_nodes_from(range(c["n"]))
        g.add_edges_from(c["links"])
        widest = max(nx.diameter(g.subgraph(comp)) for comp in nx.connected_components(g))
        model = approx_diameter(c["n"], c["links"])
        expect(c["estimate"] == model, f"{case}: estimate {c['estimate']} against the model's {model}")
        expect(c["estimate"] <= widest, f"{case}: estimate {c['estimate']} above the diameter {widest}")
    print(f"{len(cases)} estimates checked")


def main():
    mode, d = sys.argv[1], sys.argv[2]
    if mode == "write":
        return lp.main()
    if mode == "diameters":
        diameters(d)
        for f in failures:
            print(f)
        return 1 if failures else 0
    for case in sys.argv[3:]:
        name, tag, limit, warned = case.split(":")
        before = len(failures)
        split, whole = check(d, name, tag, int(limit), warned == "1")
        print(f"{tag} ({name}): {whole} communities unsplit, {split} split")
        for i in range(before, len(failures)):
            failures[i] = f"{tag} ({name}): {failures[i]}"
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
