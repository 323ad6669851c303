#!/usr/bin/python3
"""Reference checks of the REACH outputs against networkx and igraph.

  check_reach.py write DIR   writes the input data sets into DIR, the program
                             DIR/program.nodrix (one NODRIX call per case) and
                             DIR/cases.json (what each case asked for)
  check_reach.py check DIR   checks every case's OUT_NODES and counts outputs

Graphs: karate and Les Miserables (undirected), a random directed graph and a
planted partition (undirected and directed) whose blocks are the DATA_NODES
clusters. Node v weighs 1 + v % 4 where a nodes data set gives weights.
Source sets come from a subset with reach marks 1, 2, 3, 5 and 6 (none has 4;
a 0 row belongs to no set), a node listed twice in set 1 and a node in sets 2
and 3.

Reached set of a set S within L hops: the union of
nx.single_source_shortest_path_length(G, s, cutoff=L) (successors on a
directed graph), without S with IGNORE_SELF; count_not = N - count, less the
distinct sources with IGNORE_SELF; the weights by brute force. DIGRAPH: the
predecessors and successors of S (the sources themselves count as out-nodes
unless IGNORE_SELF, and with IGNORE_SELF no source is in either set). EACH_SOURCE counts = igraph neighborhood_size(order=L)
(minus 1 with IGNORE_SELF). By cluster the same on each cluster's induced
subgraph. Exit status 0: all hold; 1: a check failed (printed); 77: networkx
or igraph is not installed.
"""
import csv
import json
import os
import random
import sys
from collections import Counter

try:
    import igraph
    import networkx as nx
except ImportError:
    sys.exit(77)


def weight(v):
    return 1 + v % 4


def graphs():
    karate = nx.karate_club_graph()
    lesmis = nx.convert_node_labels_to_integers(nx.les_miserables_graph(), ordering="sorted")
    rdir = nx.gnp_random_graph(80, 0.04, seed=11, directed=True)
    part = nx.planted_partition_graph(4, 15, 0.25, 0.03, seed=5)
    partd = nx.DiGraph()
    partd.add_nodes_from(part.nodes)
    rng = random.Random(3)
    for a, b in part.edges:  # one direction each, chosen at random
        partd.add_edge(*((a, b) if rng.random() < 0.5 else (b, a)))
    out = {}
    for name, g in (("karate", karate), ("lesmis", lesmis), ("rdir", rdir), ("part", part), ("partd", partd)):
        h = nx.DiGraph() if g.is_directed() else nx.Graph()
        h.add_nodes_from(range(g.number_of_nodes()))
        h.add_edges_from((a, b) for a, b in g.edges if a != b)
        out[name] = h
    return out


def clusters(name, n):
    return [v // 15 for v in range(n)] if name in ("part", "partd") else None


def subset(n, seed):
    rng = random.Random(seed)
    nodes = list(range(n))
    rows = []
    for mark in (1, 2, 3, 5, 6):
        for v in rng.sample(nodes, rng.randint(1, 4)):
            rows.append((v, mark))
    rows.append((rows[0][0], 1))  # listed twice in set 1
    both = rng.choice(nodes)
    rows += [(both, 2), (both, 3), (rng.choice(nodes), 0)]
    rng.shuffle(rows)
    return rows


def write_csv(path, header, rows):
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        w.writerows(rows)


def cases():
    """(tag, graph, options) of every call; options name what the check needs."""
    out = []

    def add(graph, **o):
        o.setdefault("L", 1)
        o.setdefault("ignore", False)
        out.append(("t%d" % len(out), graph, o))

    for g in ("karate", "lesmis", "rdir"):
        for L in (1, 2, 3, 4):
            for ignore in (False, True):
                add(g, L=L, ignore=ignore, nodes=True)
        for L in (1, 2, 3):
            for ignore in (False, True):
                add(g, L=L, ignore=ignore, each=True)
    add("karate", L=2, weights=True, nodes=True)
    add("karate", L=3, ignore=True, weights=True)
    for ignore in (False, True):
        add("rdir", digraph=True, weights=True, ignore=ignore, nodes=True)
    for g in ("part", "partd"):
        for L in (1, 2, 3):
            for ignore in (False, True):
                add(g, L=L, ignore=ignore, cluster=True, nodes=True, weights=True)
                for threads in (1, 4):
                    add(g, L=L, ignore=ignore, cluster=True, threads=threads, thin=L == 2)
        add(g, L=3, cluster=True, pair=True, threads=3)
        add(g, L=2, ignore=True, cluster=True, each=True, threads=2, thin=True)
    add("partd", digraph=True, cluster=True, nodes=True, weights=True)
    add("partd", digraph=True, cluster=True, threads=2, ignore=True)
    return out


def program(all_cases, names):
    lines = []
    for tag, g, o in all_cases:
        opts = "DATA_LINKS=%s_links" % g
        if o.get("weights") or o.get("cluster"):
            opts += " DATA_NODES=%s_nodes" % g
        if not o.get("each"):
            opts += " DATA_NODES_SUB=%s_sub" % g
        if names[g].is_directed():
            opts += " GRAPH_DIRECTION=DIRECTED"
        if o.get("threads"):
            opts += " NTHREADS=%d" % o["threads"]
        if o.get("thin"):
            opts += " GRAPH_INTERNAL_FORMAT=THIN"
        r = "REACH LIMIT=%d" % o["L"]
        for flag, word in (("ignore", "IGNORE_SELF"), ("each", "EACH_SOURCE"), ("digraph", "DIGRAPH"),
                           ("cluster", "BY_CLUSTER")):
            if o.get(flag):
                r += " " + word
        if o.get("pair"):
            r += " OUT_COUNTS1=%s_c1 OUT_COUNTS2=%s_c2" % (tag, tag)
        else:
            r += " OUT_COUNTS=%s_c" % tag
        if o.get("nodes"):
            r += " OUT_NODES=%s_n" % tag
        lines.append("NODRIX %s; %s;" % (opts, r))
    return "\n".join(lines) + "\n"


def write(d):
    gs = graphs()
    for name, g in gs.items():
        n = g.number_of_nodes()
        write_csv(os.path.join(d, name + "_links.csv"), ["from_id", "to_id"], sorted(g.edges))
        cl = clusters(name, n)
        if cl is None:
            write_csv(os.path.join(d, name + "_nodes.csv"), ["id", "weight"], [(v, weight(v)) for v in range(n)])
        else:
            write_csv(os.path.join(d, name + "_nodes.csv"), ["id", "cluster", "weight"],
                      [(v, cl[v], weight(v)) for v in range(n)])
        write_csv(os.path.join(d, name + "_sub.csv"), ["id", "reach"], subset(n, len(name)))
    all_cases = cases()
    with open(os.path.join(d, "program.nodrix"), "w") as f:
        f.write(program(all_cases, gs))
    with open(os.path.join(d, "cases.json"), "w") as f:
        json.dump(all_cases, f)


failures = []


def expect(cond, text):
    if not cond:
        failures.append(text)
    return cond


def read(path):
    try:
        with open(path) as f:
            return list(csv.DictReader(f))
    except FileNotFoundError:
        return None


def sets_of(rows, n, each):
    """Reach id -> the listed sources in subset order."""
    if each:
        return {v + 1: [v] for v in range(n)}
    out = {}
    for v, mark in rows:
        if mark > 0:
            out.setdefault(mark, []).append(v)
    return dict(sorted(out.items()))


def reached(g, srcs, L, ignore):
    r = set()
    for s in srcs:
        r |= set(nx.single_source_shortest_path_length(g, s, cutoff=L))
    return r - set(srcs) if ignore else r


def entry(g, srcs, L, o, cluster_id):
    """The row every source of the set gets, keyed by variable name."""
    ignore = o["ignore"]
    r = reached(g, srcs, L, ignore)
    distinct = set(srcs)
    n = g.number_of_nodes()
    row = {"count": len(r), "count_not": n - len(r) - (len(distinct) if ignore else 0)}
    if cluster_id is not None:
        row["cluster_id"] = cluster_id
    wsum = lambda s: float(sum(weight(v) for v in s))
    weighted = weight_columns(o)
    if weighted:
        row["count_wt"] = wsum(r)
        row["count_not_wt"] = wsum(g.nodes) - wsum(r) - (wsum(distinct) if ignore else 0.0)
    if o.get("digraph"):
        ins = {u for s in srcs for u in g.predecessors(s)}
        outs = {v for s in srcs for v in g.successors(s) if v != s}
        if ignore:
            ins -= distinct
            outs -= distinct
        else:
            outs |= distinct
        sets = {"count_in": ins, "count_out": outs, "count_in_or_out": ins ^ outs, "count_in_and_out": ins & outs}
        for k, s in sets.items():
            row[k] = len(s)
            if weighted:
                row[k + "_wt"] = wsum(s)
    return row


def expected(g, sub_rows, o, cl, L):
    """Expected counts rows (with node_id and reach) and reached nodes per set."""
    n = g.number_of_nodes()
    rows, nodes = [], {}
    for rid, srcs in sets_of(sub_rows, n, o.get("each")).items():
        if cl is None:
            parts = [(None, g, srcs)]
        else:
            parts = []
            for c in sorted(set(cl)):
                local = [s for s in srcs if cl[s] == c]
                if local:
                    parts.append((c, g.subgraph([v for v in g.nodes if cl[v] == c]), local))
        hit = set()
        for c, h, local in parts:
            e = entry(h, local, L, o, c)
            for s in local:
                rows.append(dict(e, node_id=s, reach=rid))
            hit |= reached(h, local, L, o["ignore"])
        nodes[rid] = hit
    return rows, nodes


def weight_columns(o):
    """The counts carry weights when DATA_NODES has them, on either graph format."""
    return bool(o.get("weights") or o.get("cluster"))


def id_name(o):
    """node_id, or the DATA_NODES id variable's name when the call reads one."""
    return "id" if o.get("weights") or o.get("cluster") else "node_id"


def header_for(o, cl):
    h = [id_name(o)]
    if weight_columns(o):
        h.append("weight")
    h.append("reach")
    if cl is not None:
        h.append("cluster")
    h += ["count", "count_not"]
    if o.get("digraph"):
        h += ["count_in", "count_out", "count_in_or_out", "count_in_and_out"]
    if weight_columns(o):
        h += ["count_wt", "count_not_wt"]
        if o.get("digraph"):
            h += ["count_in_wt", "count_out_wt", "count_in_or_out_wt", "count_in_and_out_wt"]
    return h


def as_tuples(rows, header):
    """The rows as a multiset of their values in header order, weight left out
    (it is checked by node); the input's cluster variable holds cluster_id."""
    cols = [{"cluster": "cluster_id", "id": "node_id"}.get(k, k) for k in header if k != "weight"]
    return Counter(tuple(float(r[k]) for k in cols) for r in rows)


def check_counts(tag, path, want, o, cl, in_order):
    got = read(path)
    if not expect(got, "%s: %s missing or empty" % (tag, path)):
        return
    header = header_for(o, cl)
    expect(list(got[0].keys()) == header, "%s: header %s, want %s" % (tag, list(got[0].keys()), header))
    expect(len(got) == len(want), "%s: %d rows, want %d" % (tag, len(got), len(want)))
    if "weight" in header:
        for r in got:
            expect(float(r["weight"]) == weight(int(float(r[id_name(o)]))), "%s: weight of %s" % (tag, r[id_name(o)]))
    ident = id_name(o)
    got = [dict(r, node_id=r[ident], cluster_id=r.get("cluster")) for r in got]
    got_t, want_t = as_tuples(got, header), as_tuples(want, header)
    if not expect(got_t == want_t, "%s: rows differ: extra %s missing %s" % (
            tag, list((got_t - want_t).items())[:3], list((want_t - got_t).items())[:3])):
        return
    if in_order:
        order = [(int(float(r["reach"])), int(float(r["node_id"]))) for r in got]
        expect(order == [(r["reach"], r["node_id"]) for r in want], "%s: row order" % tag)


def check(d):
    gs = graphs()
    for tag, g, o in json.load(open(os.path.join(d, "cases.json"))):
        graph = gs[g]
        n = graph.number_of_nodes()
        cl = clusters(g, n) if o.get("cluster") else None
        sub_rows = subset(n, len(g))
        if o.get("each") and cl is None:
            ig = igraph.Graph(n=n, edges=list(graph.edges), directed=graph.is_directed())
            sizes = ig.neighborhood_size(order=o["L"], mode="out")
            for v in range(n):
                expect(sizes[v] - (1 if o["ignore"] else 0) == len(reached(graph, [v], o["L"], o["ignore"])),
                       "%s: igraph and networkx differ at %d" % (tag, v))
        if o.get("pair"):
            for suffix, L in (("c1", 1), ("c2", 2)):
                want, _ = expected(graph, sub_rows, o, cl, L)
                check_counts(tag, os.path.join(d, "%s_%s.csv" % (tag, suffix)), want, o, cl, False)
            continue
        want, nodes = expected(graph, sub_rows, o, cl, o["L"])
        check_counts(tag, os.path.join(d, tag + "_c.csv"), want, o, cl, cl is None)
        if o.get("nodes"):
            got = read(os.path.join(d, tag + "_n.csv"))
            if not expect(got is not None, "%s: OUT_NODES missing" % tag):
                continue
            header = [id_name(o), "reach"] + (["cluster"] if cl is not None else [])
            expect(not got or list(got[0].keys()) == header, "%s: nodes header %s" % (tag, got and list(got[0].keys())))
            rows = [(int(float(r["reach"])), int(float(r[id_name(o)]))) for r in got]
            want_rows = [(rid, v) for rid, hit in nodes.items() for v in sorted(hit)]
            expect(rows == want_rows, "%s: OUT_NODES rows differ (%d vs %d)" % (tag, len(rows), len(want_rows)))
            if cl is not None:
                expect(all(int(float(r["cluster"])) == cl[int(float(r[id_name(o)]))] for r in got),
                       "%s: OUT_NODES cluster ids" % tag)
    for f in failures[:40]:
        print(f)
    print("%d checks failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "check"):
        sys.exit(__doc__)
    if sys.argv[1] == "write":
        write(sys.argv[2])
    else:
        sys.exit(check(sys.argv[2]))
