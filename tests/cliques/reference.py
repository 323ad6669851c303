#!/usr/bin/python3
"""Reference answers for the clique and core tests, from networkx and igraph.

    reference.py GRAPH KIND

GRAPH: karate | lesmis | florentine | davis | moonmoser:K | gnp:N:P:SEED
       | ba:N:M:SEED | dgnm:N:M:SEED (a directed random graph)
       | complete:N | dcomplete:N (the complete digraph)
       | oriented:NAME:SEED (each link of NAME oriented at random)
KIND:  cliques   maximal cliques by networkx, then by igraph when installed
       cores     core numbers by networkx (self loops removed)
       dcores    in- and out-core numbers by igraph (directed graphs)
       dcycles   nx.simple_cycles of a directed graph
       ucycles   the cycles of an undirected graph: simple_cycles of its
                 directed form, three or more nodes, one direction (second
                 node below the last)
Cycles print one per line, rotated to start at their smallest node.

Output: "n m", the m links "u v" (nodes renumbered 0..n-1 in networkx's node
order), then the answer: "nx"/"igraph" section lines followed by one clique
per line (sorted ids), or one line "v core" / "v in out" per node. Exit 3
when a needed package is missing (the test then skips).
"""
import random
import sys

try:
    import networkx as nx
except ImportError:
    sys.exit(3)


def make(spec):
    name, *args = spec.split(":")
    if name == "karate":
        return nx.karate_club_graph()
    if name == "lesmis":
        return nx.les_miserables_graph()
    if name == "florentine":
        return nx.florentine_families_graph()
    if name == "davis":
        return nx.davis_southern_women_graph()
    if name == "moonmoser":
        return nx.complete_multipartite_graph(*([3] * int(args[0])))
    if name == "gnp":
        return nx.gnp_random_graph(int(args[0]), float(args[1]), seed=int(args[2]))
    if name == "ba":
        return nx.barabasi_albert_graph(int(args[0]), int(args[1]), seed=int(args[2]))
    if name == "complete":
        return nx.complete_graph(int(args[0]))
    if name == "dcomplete":
        return nx.complete_graph(int(args[0]), create_using=nx.DiGraph)
    if name == "oriented":
        rnd = random.Random(int(args[1]))
        base = nx.convert_node_labels_to_integers(make(args[0]))
        d = nx.DiGraph()
        d.add_nodes_from(base.nodes())
        for u, v in base.edges():
            d.add_edge(*((u, v) if rnd.random() < 0.5 else (v, u)))
        return d
    if name == "dgnm":
        return nx.gnm_random_graph(int(args[0]), int(args[1]), seed=int(args[2]), directed=True)
    raise SystemExit(f"unknown graph {spec}")


def main():
    spec, kind = sys.argv[1], sys.argv[2]
    g = nx.convert_node_labels_to_integers(make(spec))
    links = list(g.edges())
    out = [f"{g.number_of_nodes()} {len(links)}"] + [f"{u} {v}" for u, v in links]
    if kind == "cliques":
        out.append("nx")
        out += [" ".join(map(str, sorted(c))) for c in nx.find_cliques(g)]
        try:
            import igraph
        except ImportError:
            igraph = None
        if igraph is not None:
            ig = igraph.Graph(n=g.number_of_nodes(), edges=links)
            out.append("igraph")
            out += [" ".join(map(str, sorted(c))) for c in ig.maximal_cliques()]
    elif kind == "cores":
        h = g.copy()
        h.remove_edges_from(nx.selfloop_edges(h))
        core = nx.core_number(h)
        out += [f"{v} {core[v]}" for v in sorted(h.nodes())]
    elif kind == "dcores":
        try:
            import igraph
        except ImportError:
            sys.exit(3)
        ig = igraph.Graph(n=g.number_of_nodes(), edges=links, directed=True)
        cin, cout = ig.coreness(mode="in"), ig.coreness(mode="out")
        out += [f"{v} {cin[v]} {cout[v]}" for v in range(g.number_of_nodes())]
    elif kind in ("dcycles", "ucycles"):
        d = g if kind == "dcycles" else g.to_directed()
        for c in nx.simple_cycles(d):
            k = c.index(min(c))
            c = c[k:] + c[:k]
            if kind == "ucycles" and (len(c) < 3 or c[1] > c[-1]):
                continue
            out.append(" ".join(map(str, c)))
    print("\n".join(out))


main()
