#!/usr/bin/env python3
"""Reference objectives of minimum-cost flow instances, for the engine's tests.

Usage: mcf_reference.py (nx|lp) FILE

FILE holds instances, each as
    instance NAME
    N M
    N lines "lo up"       net outflow range of each node ("inf" / "-inf" allowed)
    M lines "from to cost lower upper"
Prints one line per instance: NAME STATUS OBJECTIVE, with STATUS optimal,
infeasible or unbounded. "nx" uses networkx's network simplex (every node
range a single value; lower bounds shifted out first), "lp" solves the
linear program with scipy's HiGHS.
"""
import math
import sys


def read(path):
    with open(path) as f:
        tokens = f.read().split()
    pos = 0
    out = []
    while pos < len(tokens):
        assert tokens[pos] == "instance"
        name = tokens[pos + 1]
        n, m = int(tokens[pos + 2]), int(tokens[pos + 3])
        pos += 4
        ranges = []
        for _ in range(n):
            ranges.append((float(tokens[pos]), float(tokens[pos + 1])))
            pos += 2
        arcs = []
        for _ in range(m):
            f, t = int(tokens[pos]), int(tokens[pos + 1])
            c, lo, up = (float(x) for x in tokens[pos + 2:pos + 5])
            arcs.append((f, t, c, lo, up))
            pos += 5
        out.append((name, n, ranges, arcs))
    return out


def solve_nx(n, ranges, arcs):
    import networkx as nx
    g = nx.MultiDiGraph()
    supply = [lo for lo, _ in ranges]
    base = 0.0
    for u in range(n):
        g.add_node(u)
    for f, t, c, lo, up in arcs:
        supply[f] -= lo
        supply[t] += lo
        base += c * lo
        attrs = {"weight": int(c)}
        if not math.isinf(up):
            attrs["capacity"] = int(up - lo)
        g.add_edge(f, t, **attrs)
    for u in range(n):
        g.nodes[u]["demand"] = -int(supply[u])
    try:
        cost, _ = nx.network_simplex(g)
    except nx.NetworkXUnfeasible:
        return "infeasible", 0.0
    except nx.NetworkXUnbounded:
        return "unbounded", 0.0
    return "optimal", cost + base


def solve_lp(n, ranges, arcs):
    import numpy as np
    from scipy.optimize import linprog
    m = len(arcs)
    if m == 0:
        ok = all(lo <= 1e-9 and up >= -1e-9 for lo, up in ranges)
        return ("optimal" if ok else "infeasible"), 0.0
    a = np.zeros((n, m))
    for k, (f, t, _, _, _) in enumerate(arcs):
        a[f, k] += 1.0
        a[t, k] -= 1.0
    a_eq, b_eq, a_ub, b_ub = [], [], [], []
    for u, (lo, up) in enumerate(ranges):
        if lo == up:
            a_eq.append(a[u]); b_eq.append(lo)
            continue
        if not math.isinf(up):
            a_ub.append(a[u]); b_ub.append(up)
        if not math.isinf(lo):
            a_ub.append(-a[u]); b_ub.append(-lo)
    bounds = [(None if math.isinf(lo) else lo, None if math.isinf(up) else up) for _, _, _, lo, up in arcs]
    res = linprog([c for _, _, c, _, _ in arcs],
                  A_ub=np.array(a_ub) if a_ub else None, b_ub=b_ub if b_ub else None,
                  A_eq=np.array(a_eq) if a_eq else None, b_eq=b_eq if b_eq else None,
                  bounds=bounds, method="highs")
    if res.status == 0:
        return "optimal", res.fun
    if res.status == 3:
        return "unbounded", 0.0
    if res.status in (2, 4):
        # HiGHS may leave infeasible and unbounded apart unsettled (or, with
        # free variables, call an unbounded program infeasible): a program
        # with a feasible point and no optimum is unbounded.
        feas = linprog([0.0] * m,
                       A_ub=np.array(a_ub) if a_ub else None, b_ub=b_ub if b_ub else None,
                       A_eq=np.array(a_eq) if a_eq else None, b_eq=b_eq if b_eq else None,
                       bounds=bounds, method="highs")
        if feas.status == 0:
            return "unbounded", 0.0
        if feas.status == 2:
            return "infeasible", 0.0
    return "error%d" % res.status, 0.0


def main():
    mode, path = sys.argv[1], sys.argv[2]
    solve = solve_nx if mode == "nx" else solve_lp
    for name, n, ranges, arcs in read(path):
        status, obj = solve(n, ranges, arcs)
        print(name, status, repr(float(obj)))


if __name__ == "__main__":
    main()
