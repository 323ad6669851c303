#!/usr/bin/python3
"""Runs every family's call of the allocation-failure loops under real memory limits.

    sweep.py [--build build/release] [--steps 10] [--span 10] [--repeat 2]
             [--only CONCOMP,...] [--backends threads,mpi] [--links FILE]

For each call (the programs of tests/e2e/test_failures.cpp, the grid ones on
both backends) it finds the call's need, the smallest address-space limit
(ulimit -v, RLIMIT_AS) under which the whole program succeeds, by bisection;
then it runs the call --steps times --repeat times at limits spread evenly
from --span percent below the need to just above it. Every run must end
either well or out of memory ("ERROR: Out of memory." or "Grid unit N ran
out of memory.", STATUS=OUT_OF_MEMORY, exit 2) with its outputs as they
were; on the mpi backend a start-up that OpenMPI cannot make under the
limit may end with an error naming it ("ERROR: The grid units could not
be started ..."), STATUS=ERROR and exit 1. Counted as faults: aborts (a signal, "terminate
called"), runs without a status file, memory failures read as STATUS=ERROR
(any other error: under a limit below the need the only cause is memory),
outputs changed by a failed run. Prints one line per call and the totals;
exits 1 when there is any fault.

By default the calls run on the loops' small graph, so the need is mostly
the program's own start (its libraries and modules); --links FILE runs them
on a links data set of your own (from_id,to_id,weight; the node data sets
are then made to fit) to put the limit inside the engine's work. mpi runs
use --grid-timeout 10, so a unit that cannot start costs 10 s. About a
minute on the small graph (most of it the mpi calls).
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

LINKS = "from_id,to_id,weight\n0,1,1\n1,2,2\n2,0,1\n2,3,1\n3,4,2\n4,5,1\n5,3,1\n6,7,1\n"
SUPPLY = "id,weight\n0,2\n1,0\n2,0\n3,0\n4,0\n5,-2\n6,1\n7,-1\n"
CLUSTERS = "id,cluster\n0,0\n1,0\n2,0\n3,1\n4,1\n5,1\n6,2\n7,2\n"

# name, program, outputs (members of the library out), whether it runs on the grid
CALLS = [
    ("CONCOMP", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes OUT_LINKS=out.olinks; CONCOMP;", ["nodes", "olinks"], False),
    ("BICONCOMP", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes OUT_LINKS=out.olinks; BICONCOMP;", ["nodes", "olinks"], False),
    ("CENTRALITY", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes OUT_LINKS=out.olinks; CENTRALITY DEGREE=OUT CLOSE=BOTH "
     "BETWEEN=BOTH;", ["nodes", "olinks"], False),
    ("CLIQUE", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; CLIQUE OUT=out.cl;", ["nodes", "cl"], False),
    ("CORE", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; CORE;", ["nodes"], False),
    ("CYCLE", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; CYCLE MODE=GET_ALL_CYCLES OUT=out.cy;", ["nodes", "cy"], False),
    ("SUMMARY", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes NTHREADS=2; SUMMARY OUT=out.sum SHORTPATH=BOTH CONCOMP=2;",
     ["nodes", "sum"], False),
    ("TRANSITIVE_CLOSURE", "NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; TRANSITIVE_CLOSURE OUT=out.tc;", ["tc"], False),
    ("MINSPANTREE", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; MINSPANTREE OUT=out.mst;", ["nodes", "mst"], False),
    ("NETFLOW_MINCOST", "NODRIX DATA_LINKS=links DATA_NODES=supply GRAPH_DIRECTION=DIRECTED OUT_LINKS=out.olinks; "
     "NETFLOW_MINCOST;", ["olinks"], False),
    ("LAYOUT_GRIP", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes LAYOUT_GRIP=1;", ["nodes"], False),
    ("COMMUNITY", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; COMMUNITY OUT_LEVEL=out.lv OUT_COMMUNITY=out.cm "
     "OUT_COMM_LINKS=out.cl OUT_OVERLAP=out.ov;", ["nodes", "lv", "cm", "cl", "ov"], False),
    ("COMMUNITY RECURSIVE", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; COMMUNITY RECURSIVE(MAX_COMM_SIZE=2 "
     "MAX_DIAMETER=1) OUT_COMMUNITY=out.cm;", ["nodes", "cm"], False),
    ("COMMUNITY LABEL_PROPAGATION", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; COMMUNITY LABEL_PROPAGATION=1 "
     "OUT_LEVEL=out.lv;", ["nodes", "lv"], False),
    ("COMMUNITY BY_CLUSTER", "NODRIX DATA_LINKS=links DATA_NODES=clusters OUT_NODES=out.nodes GRAPH_INTERNAL_FORMAT=THIN; "
     "COMMUNITY BY_CLUSTER OUT_COMMUNITY=out.cm;", ["nodes", "cm"], False),
    ("CENTRALITY GRID", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes OUT_LINKS=out.olinks CHUNKSIZE_NODES=2; CENTRALITY "
     "CLOSE=BOTH BETWEEN=BOTH GRID=YES;", ["nodes", "olinks"], True),
    ("CENTRALITY BY_CLUSTER GRID", "NODRIX DATA_LINKS=links DATA_NODES=clusters OUT_NODES=out.nodes; CENTRALITY "
     "DEGREE=OUT CLOSE=BOTH BETWEEN=BOTH BY_CLUSTER GRID=YES;", ["nodes"], True),
]

MPI_ENV = {"OMPI_MCA_btl": "self,vader,tcp", "OMPI_MCA_btl_tcp_if_include": "lo", "OMPI_MCA_oob_tcp_if_include": "lo",
           "OMPI_ALLOW_RUN_AS_ROOT": "1", "OMPI_ALLOW_RUN_AS_ROOT_CONFIRM": "1",
           "OMPI_MCA_rmaps_base_oversubscribe": "1"}
OLD = "old\n"
MB = 1 << 20


def data_sets(links_file):
    """The links, supply and clusters texts."""
    if links_file is None:
        return LINKS, SUPPLY, CLUSTERS
    text = open(links_file).read()
    nodes = set()
    for line in text.splitlines()[1:]:
        parts = line.split(",")
        if len(parts) >= 2:
            nodes.update((parts[0].strip(), parts[1].strip()))
    if all(n.isdigit() for n in nodes):
        # numbered nodes: the node data sets must number them 0 .. n-1 without gaps
        ids = [str(i) for i in range(max(int(n) for n in nodes) + 1)]
    else:
        ids = sorted(nodes, key=lambda s: (len(s), s))
    supply = "id,weight\n" + "".join("%s,%d\n" % (n, (2 if i == 0 else -2 if i == 1 else 0)) for i, n in enumerate(ids))
    clusters = "id,cluster\n" + "".join("%s,%d\n" % (n, i % 16) for i, n in enumerate(ids))
    return text, supply, clusters


def run(nodrix, data, call, backend, limit):
    """One run under an address-space limit (bytes; None: none). Returns (kind, detail)."""
    name, program, outputs, grid = call
    d = tempfile.mkdtemp(prefix="nodrix-oom-")
    try:
        os.mkdir(d + "/out")
        for member, text in zip(("links", "supply", "clusters"), data):
            with open("%s/%s.csv" % (d, member), "w") as f:
                f.write(text)
        for o in outputs:
            with open("%s/out/%s.csv" % (d, o), "w") as f:
                f.write(OLD)
        cmd = [nodrix, "--work", d, "--log", d + "/log", "--macro-out", d + "/macros", "--lib", "out=" + d + "/out"]
        env = dict(os.environ)
        if grid:
            cmd += ["--grid-units", "2", "--grid-backend", backend]
            if backend == "mpi":
                cmd += ["--grid-timeout", "10"]
                env.update(MPI_ENV)
        cmd += ["-e", program]

        def limited():
            if limit is not None:
                resource.setrlimit(resource.RLIMIT_AS, (limit, limit))

        try:
            p = subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=180,
                               preexec_fn=limited)
            rc, err = p.returncode, p.stderr.decode(errors="replace")
        except subprocess.TimeoutExpired:
            return "hang", "no end within 180 s"
        log = open(d + "/log").read() if os.path.exists(d + "/log") else ""
        macros = open(d + "/macros").read() if os.path.exists(d + "/macros") else ""
        status = next((l[len("_QZNODRIXST_="):] for l in macros.splitlines() if l.startswith("_QZNODRIXST_=")), None)
        errors = [l for l in log.splitlines() if l.startswith("ERROR: ")]
        first = errors[0] if errors else "-"
        untouched = all(open("%s/out/%s.csv" % (d, o)).read() == OLD for o in outputs)
        if rc < 0 or rc in (134, 139) or "terminate called" in err or "Sanitizer" in err:
            return "abort", "exit %d %s" % (rc, err.strip().splitlines()[-1] if err.strip() else "")
        if status is None:
            return "nostatus", "exit %d, %s" % (rc, first)
        if rc == 0 and status.startswith("STATUS=OK"):
            return "ok", ""
        if not untouched:
            return "touched", "exit %d %s %s" % (rc, status, first)
        memory = any(l == "ERROR: Out of memory." or l.endswith(" ran out of memory.") for l in errors)
        if rc == 2 and status.startswith("STATUS=OUT_OF_MEMORY") and memory:
            return "oom", ""
        if (rc == 1 and status.startswith("STATUS=ERROR") and backend == "mpi" and grid and
                any("grid units could not be started" in l or "grid unit could not be started" in l for l in errors)):
            return "startup", first
        return "misread", "exit %d %s %s" % (rc, status, first)
    finally:
        shutil.rmtree(d, ignore_errors=True)


def need_of(nodrix, data, call, backend):
    """The smallest limit (in steps of 256 KB) under which the call succeeds."""
    lo, hi = 8 * MB, 8192 * MB
    if run(nodrix, data, call, backend, hi)[0] != "ok":
        return None
    while hi - lo > 256 * 1024:
        mid = (lo + hi) // 2 // 4096 * 4096
        if run(nodrix, data, call, backend, mid)[0] == "ok":
            hi = mid
        else:
            lo = mid
    return hi


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--steps", type=int, default=10)
    ap.add_argument("--span", type=float, default=10.0, help="percent below the need where the steps start")
    ap.add_argument("--repeat", type=int, default=2)
    ap.add_argument("--only", default="", help="comma-separated call names")
    ap.add_argument("--backends", default="threads,mpi")
    ap.add_argument("--links", default=None)
    a = ap.parse_args()
    nodrix = os.path.join(a.build, "bin", "nodrix")
    data = data_sets(a.links)
    only = set(s.strip() for s in a.only.split(",") if s.strip())
    backends = [b for b in a.backends.split(",") if b]
    kinds = ["ok", "oom", "startup", "abort", "nostatus", "misread", "touched", "hang"]
    faults = ["abort", "nostatus", "misread", "touched", "hang"]
    totals = dict.fromkeys(kinds, 0)
    print("%-36s %8s  %s" % ("call", "need MB", "  ".join("%7s" % k for k in kinds)))
    for call in CALLS:
        if only and call[0] not in only:
            continue
        for backend in (backends if call[3] else ["threads"]):
            label = call[0] + (" (%s)" % backend if call[3] else "")
            if backend == "mpi" and shutil.which("mpirun") is None and not os.path.exists("/usr/lib/x86_64-linux-gnu/libmpi.so.40"):
                print("%-36s skipped: no OpenMPI" % label)
                continue
            need = need_of(nodrix, data, call, backend)
            if need is None:
                print("%-36s does not succeed without a limit" % label)
                totals["misread"] += 1
                continue
            counts = dict.fromkeys(kinds, 0)
            details = []
            low = need * (1 - a.span / 100.0)
            for i in range(a.steps):
                limit = int(low + (need - low) * (i + 1) / max(a.steps - 1, 1)) // 4096 * 4096 if a.steps > 1 else need
                for _ in range(a.repeat):
                    kind, detail = run(nodrix, data, call, backend, limit)
                    counts[kind] += 1
                    if kind in faults:
                        details.append("    %s at %.1f MB: %s" % (kind, limit / MB, detail))
            for k in kinds:
                totals[k] += counts[k]
            print("%-36s %8.1f  %s" % (label, need / MB, "  ".join("%7d" % counts[k] for k in kinds)))
            for line in details:
                print(line)
            sys.stdout.flush()
    print("%-36s %8s  %s" % ("total", "", "  ".join("%7d" % totals[k] for k in kinds)))
    bad = sum(totals[k] for k in faults)
    print("faults: %d aborts, %d runs without a status file, %d memory failures read as STATUS=ERROR, "
          "%d with outputs changed, %d hangs" % (totals["abort"], totals["nostatus"], totals["misread"],
                                                 totals["touched"], totals["hang"]))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
