// Answers a call must get right or refuse: each case runs the nodrix program
// on a small input whose right answer follows from a closed form, and checks
// the exit status, the status variable, the log and the values written. A
// wrong or lost answer never ends with STATUS=OK.
#include <gtest/gtest.h>

#include "common/nodrix_run.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace nodrix_test;

// The values of one numeric column of an output, row by row, within a
// relative tolerance (an absolute one for expected zeros).
struct Column {
  std::string member;
  std::string column;
  std::vector<double> values;
  double tol = 1e-9;
  int signFreeRows = 0;  // the first rows hold an eigenvector: compared up to one sign
};

struct Case {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // file name, text
  std::string program;
  int status;                       // exit status of nodrix
  std::string macro;                // a part of _QZNODRIXST_ ("" for no check)
  std::vector<std::string> has;     // parts of the log
  std::vector<std::string> hasNot;  // parts the log must not hold
  std::vector<Column> columns;      // values written
  std::string env = "";             // environment assignments of the run
};

class Answers : public ProgramTest {
 protected:
  void RunCases(const std::vector<Case>& cases);
};

// Each area keeps its cases in a table of its own below.

// ---- outputs, input readers and the thin graph

// Supply 4 at node 0 and demand 4 at node 2: the path 0-1-2 (cost 2) takes
// all of it, the direct link (cost 5) none.
const std::pair<std::string, std::string> kArcs = {"arcs.csv",
                                                   "from_id,to_id,weight,upper\n0,1,1,10\n1,2,1,10\n0,2,5,10\n"};
const std::pair<std::string, std::string> kSupplies = {"sup.csv", "id,weight\n0,4\n1,0\n2,-4\n"};
// Two triangles joined by the link 2-3, read twice: the last weight (2)
// stands. Each triangle a community: W = 8, in = 3 and tot = 8 each, so
// modularity = 2 (3/8 - (8/16)^2) = 0.25.
const std::pair<std::string, std::string> kTriangles = {
    "tri.csv", "from_id,to_id,weight\n0,1,1\n1,2,1\n0,2,1\n2,3,5\n3,4,1\n4,5,1\n3,5,1\n3,2,2\n"};
// The same without the repeat, every weight c: modularity 2 (3/7 - 1/4) = 5/14.
std::pair<std::string, std::string> Triangles(const char* c) {
  std::string t = "from_id,to_id,weight\n";
  for (const char* link : {"0,1", "1,2", "0,2", "2,3", "3,4", "4,5", "3,5"}) t += std::string(link) + "," + c + "\n";
  return {"tri.csv", t};
}
// Triangles 0-1-2 and 3-4-5 with weights 3, 2, 1 each, joined by 2-3 of
// weight 0.5, all times c: no tie arises, so label propagation settles on
// the two triangles (node 0 takes label 1, node 2 follows; node 3 takes 4,
// node 5 follows). W = 12.5, in = 6 and tot = 12.5 each: modularity 0.46.
std::pair<std::string, std::string> WeightedTriangles(double c, const char* last = "") {
  std::string t = "from_id,to_id,weight\n";
  const struct {
    const char* ends;
    double w;
  } links[] = {{"0,1", 3}, {"1,2", 2}, {"0,2", 1}, {"2,3", 0.5}, {"3,4", 3}, {"4,5", 2}, {"3,5", 1}};
  char buf[64];
  for (const auto& l : links) {
    std::snprintf(buf, sizeof buf, "%s,%.17g\n", l.ends, l.w * c);
    t += buf;
  }
  return {"tri.csv", t + last};
}
const std::pair<std::string, std::string> kPath = {"k.csv", "from_id,to_id\n0,1\n1,2\n"};

const std::vector<Case> kOutputCases = {
    // Min-cost flows beside a statement that builds the full graph.
    {"flows beside CONCOMP", {kArcs, kSupplies},
     "NODRIX DATA_LINKS=arcs DATA_NODES=sup GRAPH_DIRECTION=DIRECTED OUT_LINKS=h; NETFLOW_MINCOST; CONCOMP;", 0,
     "MCF_STATUS=OPTIMAL", {}, {}, {{"h", "flow_mcf", {4, 4, 0}}}},
    {"flows beside CENTRALITY", {kArcs, kSupplies},
     "NODRIX DATA_LINKS=arcs DATA_NODES=sup GRAPH_DIRECTION=DIRECTED OUT_LINKS=h; NETFLOW_MINCOST; "
     "CENTRALITY DEGREE=OUT;", 0, "MCF_STATUS=OPTIMAL", {}, {}, {{"h", "flow_mcf", {4, 4, 0}}}},
    // Two parallel arcs 0->1 (capacities 2 and 3) make one link of the full
    // graph; OUT_LINKS keeps both rows, each with its own flow.
    {"flows of merged arcs",
     {{"arcs.csv", "from_id,to_id,weight,upper\n0,1,1,2\n1,2,1,10\n0,2,5,10\n0,1,2,3\n"}, kSupplies},
     "NODRIX DATA_LINKS=arcs DATA_NODES=sup GRAPH_DIRECTION=DIRECTED OUT_LINKS=h; NETFLOW_MINCOST; CONCOMP;", 0,
     "MCF_STATUS=OPTIMAL", {"1 link of DATA_LINKS repeats"}, {}, {{"h", "flow_mcf", {2, 4, 0, 2}}}},

    // Two outputs of one call naming one file.
    {"OUT_NODES and OUT_LINKS", {kPath}, "NODRIX DATA_LINKS=k OUT_NODES=o OUT_LINKS=o; BICONCOMP;", 1, "STATUS=ERROR",
     {"ERROR: The output data set o of NODRIX OUT_LINKS= is the output data set o of NODRIX OUT_NODES= "
      "(the same file)"}, {"Running NODRIX"}, {}},
    {"work.o and O", {kPath}, "NODRIX DATA_LINKS=k OUT_NODES=O OUT_LINKS=work.o; BICONCOMP;", 1, "STATUS=ERROR",
     {"NODRIX OUT_LINKS= is the output data set", "of NODRIX OUT_NODES="}, {}, {}},
    {"CLIQUE OUT", {kPath}, "NODRIX DATA_LINKS=k OUT_NODES=o; CLIQUE OUT=o;", 1, "STATUS=ERROR",
     {"of CLIQUE OUT= is the output data set o of NODRIX OUT_NODES="}, {}, {}},
    {"OUT_LEVEL and OUT_COMMUNITY", {kPath}, "NODRIX DATA_LINKS=k; COMMUNITY OUT_LEVEL=x OUT_COMMUNITY=x;", 1,
     "STATUS=ERROR", {"of COMMUNITY OUT_COMMUNITY= is the output data set x of COMMUNITY OUT_LEVEL="}, {}, {}},
    {"REACH OUT_NODES and OUT_COUNTS", {kPath}, "NODRIX DATA_LINKS=k; REACH EACH_SOURCE OUT_NODES=o OUT_COUNTS=o;", 1,
     "STATUS=ERROR", {"of REACH OUT_COUNTS= is the output data set o of REACH OUT_NODES="}, {}, {}},
    {"SHORTPATH OUT", {kPath}, "NODRIX DATA_LINKS=k OUT_NODES=o; SHORTPATH OUT=o;", 1, "STATUS=ERROR",
     {"of SHORTPATH OUT= is the output data set o of NODRIX OUT_NODES="}, {}, {}},

    // Communities of repeated rows: the last weight, under either format.
    {"community FULL", {kTriangles},
     "NODRIX DATA_LINKS=tri OUT_NODES=n GRAPH_INTERNAL_FORMAT=FULL; COMMUNITY OUT_LEVEL=l;", 0, "STATUS=OK",
     {"1 link of DATA_LINKS repeats"}, {},
     {{"n", "comm_id_1", {0, 0, 0, 1, 1, 1}}, {"l", "modularity", {0.25}}}},
    {"community THIN", {kTriangles},
     "NODRIX DATA_LINKS=tri OUT_NODES=n GRAPH_INTERNAL_FORMAT=THIN; COMMUNITY OUT_LEVEL=l;", 0, "STATUS=OK",
     {"1 link of DATA_LINKS repeats"}, {},
     {{"n", "comm_id_1", {0, 0, 0, 1, 1, 1}}, {"l", "modularity", {0.25}}}},
    // The bridge read first as 5, last as 0.5 (in reverse): 0.5 stands.
    {"label propagation THIN", {WeightedTriangles(1, "3,2,0.5\n")},
     "NODRIX DATA_LINKS=tri OUT_NODES=n GRAPH_INTERNAL_FORMAT=THIN; COMMUNITY LABEL_PROPAGATION=1 OUT_LEVEL=l;", 0,
     "STATUS=OK", {"1 link of DATA_LINKS repeats"}, {},
     {{"n", "comm_id_1", {0, 0, 0, 1, 1, 1}}, {"l", "modularity", {0.46}}}},
    // Thin graph alone: node weights kept, repeated rows merged in OUT_LINKS.
    {"union-find THIN", {kTriangles, {"w.csv", "id,weight\n0,1.5\n1,2\n2,3\n3,4\n4,5\n5,6\n"}},
     "NODRIX DATA_LINKS=tri DATA_NODES=w OUT_NODES=n OUT_LINKS=e GRAPH_INTERNAL_FORMAT=THIN; "
     "CONCOMP ALGORITHM=UNION_FIND;", 0, "STATUS=OK", {"1 link of DATA_LINKS repeats"}, {},
     {{"n", "weight", {1.5, 2, 3, 4, 5, 6}}, {"e", "weight", {1, 1, 1, 2, 1, 1, 1}}}},
    // Union-find on a directed graph is refused under either format.
    {"union-find directed THIN", {kTriangles},
     "NODRIX DATA_LINKS=tri OUT_NODES=n GRAPH_DIRECTION=DIRECTED GRAPH_INTERNAL_FORMAT=THIN; "
     "CONCOMP ALGORITHM=UNION_FIND;", 1, "STATUS=ERROR",
     {"ERROR: The union-find algorithm cannot be used on directed graphs."}, {}, {}},

    // Communities do not depend on the weights' scale.
    {"weights 1", {Triangles("1")}, "NODRIX DATA_LINKS=tri OUT_NODES=n; COMMUNITY OUT_LEVEL=l OUT_COMM_LINKS=c;", 0,
     "STATUS=OK", {}, {},
     {{"n", "comm_id_1", {0, 0, 0, 1, 1, 1}}, {"l", "modularity", {5.0 / 14}}, {"c", "link_weight", {1}}}},
    {"weights 1e154", {Triangles("1e154")},
     "NODRIX DATA_LINKS=tri OUT_NODES=n; COMMUNITY OUT_LEVEL=l OUT_COMM_LINKS=c;", 0, "STATUS=OK", {}, {},
     {{"n", "comm_id_1", {0, 0, 0, 1, 1, 1}}, {"l", "modularity", {5.0 / 14}}, {"c", "link_weight", {1e154}}}},
    {"weights 1e-150 THIN", {Triangles("1e-150")},
     "NODRIX DATA_LINKS=tri OUT_NODES=n GRAPH_INTERNAL_FORMAT=THIN; COMMUNITY OUT_LEVEL=l OUT_COMM_LINKS=c;", 0,
     "STATUS=OK", {}, {},
     {{"n", "comm_id_1", {0, 0, 0, 1, 1, 1}}, {"l", "modularity", {5.0 / 14}}, {"c", "link_weight", {1e-150}}}},
    {"weights 1e150 label propagation", {WeightedTriangles(1e150)},
     "NODRIX DATA_LINKS=tri OUT_NODES=n; COMMUNITY LABEL_PROPAGATION=1 OUT_LEVEL=l;", 0, "STATUS=OK", {}, {},
     {{"n", "comm_id_1", {0, 0, 0, 1, 1, 1}}, {"l", "modularity", {0.46}}}},
    {"weights 1e-150 label propagation", {WeightedTriangles(1e-150)},
     "NODRIX DATA_LINKS=tri OUT_NODES=n; COMMUNITY LABEL_PROPAGATION=1 OUT_LEVEL=l;", 0, "STATUS=OK", {}, {},
     {{"n", "comm_id_1", {0, 0, 0, 1, 1, 1}}, {"l", "modularity", {0.46}}}},
    // Two links of 1e308 between the triangles: their sum, the community
    // link's weight, cannot be represented.
    {"community link beyond range",
     {{"tri.csv", "from_id,to_id,weight\n0,1,1e308\n1,2,1e308\n0,2,1e308\n2,3,1e308\n3,4,1e308\n4,5,1e308\n"
                  "3,5,1e308\n1,4,1e308\n"}},
     "NODRIX DATA_LINKS=tri OUT_NODES=n; COMMUNITY OUT_COMM_LINKS=c;", 1, "STATUS=ERROR",
     {"ERROR: The weight of a community link (the sum of the weights between two communities) is too large"}, {}, {}},
    // Zero next to the largest weight is zero at every scale.
    {"near-zero weight", {{"tri.csv", "from_id,to_id,weight\n0,1,1e150\n1,2,1e137\n"}},
     "NODRIX DATA_LINKS=tri OUT_NODES=n; COMMUNITY;", 1, "STATUS=ERROR",
     {"Link weights cannot be zero (or missing) when using weighted COMMUNITY: DATA_LINKS observation 2 has "
      "weight = 1e+137, below 1e-12 of the largest link weight."}, {}, {}},

    // A centr column that marks no node: every node, for every metric.
    {"centr none, DEGREE", {kPath, {"s.csv", "id,centr\n0,0\n1,0\n2,0\n"}},
     "NODRIX DATA_LINKS=k DATA_NODES_SUB=s OUT_NODES=n; CENTRALITY DEGREE=OUT;", 0, "STATUS=OK",
     {"WARNING: The centr variable of DATA_NODES_SUB marks no node"}, {},
     {{"n", "centr_degree_out", {1, 2, 1}}}},
    {"centr none, CLOSE", {kPath, {"s.csv", "id,centr\n0,0\n1,0\n2,0\n"}},
     "NODRIX DATA_LINKS=k DATA_NODES_SUB=s OUT_NODES=n; CENTRALITY CLOSE=UNWEIGHT;", 0, "STATUS=OK",
     {"WARNING: The centr variable of DATA_NODES_SUB marks no node"}, {},
     {{"n", "centr_close_unwt", {2.0 / 3, 1, 2.0 / 3}}}},

    // Missing link labels are refused, as missing ids are.
    {"empty text label", {{"l.csv", "from_label,to_label\nann,\nbob,\ncid,\nann,bob\n"}},
     "NODRIX DATA_LINKS=l OUT_NODES=n; CENTRALITY DEGREE=OUT;", 1, "STATUS=ERROR",
     {"ERROR: The DATA_LINKS data set variable to_label has a missing label at observation 1."}, {}, {}},
    {"blank text label", {{"l.csv", "from_label,to_label\nann,bob\n  ,bob\n"}},
     "NODRIX DATA_LINKS=l OUT_NODES=n; CONCOMP;", 1, "STATUS=ERROR",
     {"ERROR: The DATA_LINKS data set variable from_label has a missing label at observation 2."}, {}, {}},
    {"missing numeric label", {{"l.csv", "from_label,to_label\n1.5,2.5\n2.5,.\n"}},
     "NODRIX DATA_LINKS=l OUT_NODES=n; CONCOMP;", 1, "STATUS=ERROR",
     {"ERROR: The DATA_LINKS data set variable to_label has a missing label at observation 2."}, {}, {}},
    {"missing label, every label listed", {{"l.csv", "from_label,to_label\nann,bob\ncid,\n"},
                                            {"nl.csv", "label\nann\nbob\ncid\n"}},
     "NODRIX DATA_LINKS=l DATA_NODES=nl OUT_NODES=n; CONCOMP;", 1, "STATUS=ERROR",
     {"ERROR: The DATA_LINKS data set variable to_label has a missing label at observation 2."}, {}, {}},
};

// ---- eigenvectors, centrality by eigenvectors, PageRank, the weights' scale

// The star 0-1, 0-2, 0-3: eigenvalue sqrt 3, the leaves 1 / sqrt 3 of the
// centre. Bipartite, so a plain power iteration swings between two vectors.
const std::pair<std::string, std::string> kStar = {"star.csv", "from_id,to_id\n0,1\n0,2\n0,3\n"};
const double kLeaf = 1 / std::sqrt(3.0);
// The 4 x 4 tridiagonal (2 on the diagonal, 1 beside it): the largest
// eigenvalue 2 + 2 cos(pi / 5) = 2 + phi, the vector sin(k pi / 5), k = 1..4,
// that is 1 / phi, 1, 1, 1 / phi scaled. The path 0-1-2-3 has the same
// vector and eigenvalue phi.
const double kPhi = (1 + std::sqrt(5.0)) / 2;
const std::pair<std::string, std::string> kTridiag = {"m.csv",
                                                      "a,b,c,d\n2,1,0,0\n1,2,1,0\n0,1,2,1\n0,0,1,2\n"};
// K(2,3), nodes 0 and 1 on one side: eigenvalue sqrt 6, the larger side
// sqrt(2 / 3) of the smaller.
const std::pair<std::string, std::string> kK23 = {"k23.csv",
                                                  "from_id,to_id\n0,2\n0,3\n0,4\n1,2\n1,3\n1,4\n"};
// Links 0->1 (1), 1->2 (2), 2->3 (1), 0->3 (3), each times c. Directed,
// A' A has the blocks [[1, 3], [3, 10]] on nodes 1, 3 and 4 on node 2:
// authorities 0, h, 0, 1 and hubs 1, 0, h, 0 with h = (sqrt 13 - 3) / 2.
// Undirected it is a 4-cycle, bipartite: eigenvalue 2 + phi and the vector
// 1, 1 / phi, 1 / phi, 1.
std::pair<std::string, std::string> FourLinks(double c) {
  char buf[160];
  std::snprintf(buf, sizeof buf, "from_id,to_id,weight\n0,1,%.17g\n1,2,%.17g\n2,3,%.17g\n0,3,%.17g\n", c, 2 * c, c,
                3 * c);
  return {"four.csv", buf};
}
const double kH = (std::sqrt(13.0) - 3) / 2;
const std::vector<double> kAuth = {0, kH, 0, 1}, kHub = {1, 0, kH, 0};
const std::vector<double> kCycle = {1, 1 / kPhi, 1 / kPhi, 1};
Case HubAuth(const char* name, double c) {
  return {name, {FourLinks(c)},
          "NODRIX DATA_LINKS=four OUT_NODES=n GRAPH_DIRECTION=DIRECTED; CENTRALITY HUB=WEIGHT AUTH=WEIGHT;", 0,
          "STATUS=OK", {}, {}, {{"n", "centr_hub_wt", kHub}, {"n", "centr_auth_wt", kAuth}}};
}
Case CycleEigen(const char* name, double c, const char* algorithm) {
  return {name, {FourLinks(c)},
          std::string("NODRIX DATA_LINKS=four OUT_NODES=n; CENTRALITY EIGEN=WEIGHT EIGEN_ALGORITHM=") + algorithm + ";",
          0, "STATUS=OK", {}, {"WARNING"}, {{"n", "centr_eigen_wt", kCycle}}};
}
// Links 0->1 (c) and 0->2 (3c), 1 and 2 dangling: PageRank (alpha 0.85)
// p0 = 1 / (3 + alpha), p1 = p0 (1 + alpha / 4), p2 = p0 (1 + 3 alpha / 4).
Case PageRank(const char* name, double c) {
  char buf[120];
  std::snprintf(buf, sizeof buf, "from_id,to_id,weight\n0,1,%.17g\n0,2,%.17g\n", c, 3 * c);
  const double p0 = 1 / 3.85;
  return {name, {{"pr.csv", buf}},
          "NODRIX DATA_LINKS=pr OUT_NODES=n GRAPH_DIRECTION=DIRECTED; CENTRALITY PAGERANK=WEIGHT;", 0, "STATUS=OK",
          {}, {}, {{"n", "centr_pagerank_wt", {p0, p0 * (1 + 0.85 / 4), p0 * (1 + 3 * 0.85 / 4)}, 1e-7}}};
}
const char* const kPowerLimit = "The power method did not converge within its iteration limit of";

const std::vector<Case> kEigenCases = {
    // The power method converges to the dominant pair, bipartite or not.
    {"power star", {kStar}, "NODRIX DATA_LINKS=star; EIGENVECTOR ALGORITHM=POWER OUT=e;", 0, "STATUS=OK", {},
     {"WARNING"}, {{"e", "eigen_1", {1, kLeaf, kLeaf, kLeaf, std::sqrt(3.0)}}}},
    {"power star centrality", {kStar},
     "NODRIX DATA_LINKS=star OUT_NODES=n; CENTRALITY EIGEN=UNWEIGHT EIGEN_ALGORITHM=POWER;", 0, "STATUS=OK", {},
     {"WARNING"}, {{"n", "centr_eigen_unwt", {1, kLeaf, kLeaf, kLeaf}}}},
    {"power path", {{"p.csv", "from_id,to_id\n0,1\n1,2\n2,3\n"}},
     "NODRIX DATA_LINKS=p; EIGENVECTOR ALGORITHM=POWER OUT=e;", 0, "STATUS=OK", {}, {},
     {{"e", "eigen_1", {1 / kPhi, 1, 1, 1 / kPhi, kPhi}}}},
    {"power tridiagonal", {kTridiag}, "NODRIX DATA_MATRIX=m; EIGENVECTOR ALGORITHM=POWER OUT=e;", 0, "STATUS=OK", {},
     {}, {{"e", "eigen_1", {1 / kPhi, 1, 1, 1 / kPhi, 2 + kPhi}}}},
    {"power K(2,3)", {kK23}, "NODRIX DATA_LINKS=k23 OUT_NODES=n; CENTRALITY EIGEN=UNWEIGHT EIGEN_ALGORITHM=POWER;", 0,
     "STATUS=OK", {}, {},
     {{"n", "centr_eigen_unwt", {1, 1, std::sqrt(2.0 / 3), std::sqrt(2.0 / 3), std::sqrt(2.0 / 3)}}}},
    // At its limit the power method ends with an error, as the solver does.
    {"power limit", {kTridiag}, "NODRIX DATA_MATRIX=m; EIGENVECTOR ALGORITHM=POWER MAXITER=2 OUT=e;", 1,
     "STATUS=ERROR", {std::string(kPowerLimit) + " 2 iterations"}, {}, {}},
    {"power limit centrality", {kK23},
     "NODRIX DATA_LINKS=k23 OUT_NODES=n; CENTRALITY EIGEN=UNWEIGHT EIGEN_ALGORITHM=POWER EIGEN_MAXITER=3;", 1,
     "STATUS=ERROR", {std::string(kPowerLimit) + " 3 iterations"}, {}, {}},

    // Hubs, authorities and eigenvector centrality do not depend on the
    // weights' unit.
    HubAuth("hub/auth 1", 1),
    HubAuth("hub/auth 1e-10", 1e-10),
    HubAuth("hub/auth 1e-100", 1e-100),
    HubAuth("hub/auth 1e-150", 1e-150),
    HubAuth("hub/auth 1e80", 1e80),
    HubAuth("hub/auth 1e154", 1e154),
    {"hub alone 1e-150", {FourLinks(1e-150)},
     "NODRIX DATA_LINKS=four OUT_NODES=n GRAPH_DIRECTION=DIRECTED; CENTRALITY HUB=WEIGHT;", 0, "STATUS=OK", {}, {},
     {{"n", "centr_hub_wt", kHub}}},
    CycleEigen("eigen 1", 1, "ARPACK"),
    CycleEigen("eigen 1e-200", 1e-200, "ARPACK"),
    CycleEigen("eigen 1e160", 1e160, "ARPACK"),
    CycleEigen("eigen power 1e-150", 1e-150, "POWER"),
    CycleEigen("eigen power 1e150", 1e150, "POWER"),
    // The eigenvalue scales with the weights, the vector does not.
    {"power eigenvalue 1e150", {FourLinks(1e150)}, "NODRIX DATA_LINKS=four; EIGENVECTOR ALGORITHM=POWER OUT=e;", 0,
     "STATUS=OK", {}, {}, {{"e", "eigen_1", {1, 1 / kPhi, 1 / kPhi, 1, (2 + kPhi) * 1e150}}}},
    {"power eigenvalue 1e-150", {FourLinks(1e-150)}, "NODRIX DATA_LINKS=four; EIGENVECTOR ALGORITHM=POWER OUT=e;", 0,
     "STATUS=OK", {}, {}, {{"e", "eigen_1", {1, 1 / kPhi, 1 / kPhi, 1, (2 + kPhi) * 1e-150}}}},
    PageRank("pagerank 1", 1),
    PageRank("pagerank 1e-150", 1e-150),
    PageRank("pagerank 1e150", 1e150),
    // Out-weight 2e308 is beyond the largest number; scaled it is not.
    PageRank("pagerank 5e307", 5e307),
};

// ---- the eigen-solver at every scale
//
// The 4 x 4 tridiagonal matrix with 2 on the diagonal and 1 beside it, times
// c, has the eigenvalues c (2 + 2 cos(k pi / 5)) and the eigenvectors
// sin(i k pi / 5) sqrt(2 / 5), whatever c; the path of n nodes (links of
// weight c) has c 2 cos(pi / (n + 1)) with sin(i pi / (n + 1)) sqrt(2 / (n + 1)).

std::pair<std::string, std::string> Tridiagonal(const char* name, double c) {
  std::string t = "c1,c2,c3,c4\n";
  char buf[32];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      std::snprintf(buf, sizeof buf, "%.17g", i == j ? 2 * c : (i - j == 1 || j - i == 1) ? c : 0.0);
      if (j > 0) t += ',';
      t += buf;
    }
    t += "\n";
  }
  return {name, t};
}

// The k-th eigenvector of the tridiagonal matrix (or the path of n nodes)
// followed by its eigenvalue.
std::vector<double> SinePair(int n, int k, double eigenvalue) {
  std::vector<double> v;
  for (int i = 1; i <= n; ++i) v.push_back(std::sin(i * k * M_PI / (n + 1)) * std::sqrt(2.0 / (n + 1)));
  v.push_back(eigenvalue);
  return v;
}

Case TridiagonalCase(const char* name, double c) {
  return {name, {Tridiagonal("m.csv", c)}, "NODRIX DATA_MATRIX=m; EIGENVECTOR WHICH=LA NEIGEN=2 OUT=e;", 0,
          "STATUS=OK", {}, {},
          {{"e", "eigen_1", SinePair(4, 2, c * (2 + 2 * std::cos(2 * M_PI / 5))), 1e-9, 4},
           {"e", "eigen_2", SinePair(4, 1, c * (2 + 2 * std::cos(M_PI / 5))), 1e-9, 4}}};
}

Case PathCase(const char* name, double c) {
  std::string links = "from_id,to_id,weight\n";
  char buf[64];
  for (int i = 0; i + 1 < 60; ++i) {
    std::snprintf(buf, sizeof buf, "%d,%d,%.17g\n", i, i + 1, c);
    links += buf;
  }
  return {name, {{"p.csv", links}}, "NODRIX DATA_LINKS=p; EIGENVECTOR WHICH=LA NEIGEN=1 OUT=e;", 0, "STATUS=OK",
          {}, {}, {{"e", "eigen_1", SinePair(60, 1, c * 2 * std::cos(M_PI / 61)), 1e-9, 60}}};
}

const std::vector<Case> kSolverCases = {
    TridiagonalCase("tridiagonal 1e-150", 1e-150),
    TridiagonalCase("tridiagonal 1e-15", 1e-15),
    TridiagonalCase("tridiagonal 1e-14", 1e-14),
    TridiagonalCase("tridiagonal 1", 1),
    TridiagonalCase("tridiagonal 1e150", 1e150),
    // Lanczos restarts on a longer matrix, read from links.
    PathCase("path 1e-150", 1e-150),
    PathCase("path 1", 1),
    PathCase("path 1e150", 1e150),
    // An entry 1e-17 beside entries of 1 whose mirror is 0: negligible at
    // that scale, so the matrix counts as symmetric.
    {"negligible asymmetry",
     {{"m.csv", "c1,c2,c3,c4\n2,1,0,1e-17\n1,2,1,0\n0,1,2,1\n0,0,1,2\n"}},
     "NODRIX DATA_MATRIX=m; EIGENVECTOR WHICH=LA NEIGEN=1 OUT=e;", 0, "STATUS=OK", {}, {},
     {{"e", "eigen_1", SinePair(4, 1, 2 + 2 * std::cos(M_PI / 5)), 1e-9, 4}}},
    // An asymmetry is one at every scale.
    {"asymmetry at 1e-150", {{"m.csv", "c1,c2\n1e-150,1e-150\n2e-150,1e-150\n"}},
     "NODRIX DATA_MATRIX=m; EIGENVECTOR WHICH=LA NEIGEN=1 OUT=e;", 1, "STATUS=ERROR",
     {"The eigen-solver works for symmetric matrices only: a(0,1) = 1e-150 but a(1,0) = 2e-150"}, {}, {}},
    // The largest eigenvalue, 1.6e308 (2 + 2 cos(pi / 5)) / 2, exceeds the
    // largest double.
    {"eigenvalue beyond range",
     {{"m.csv", "c1,c2,c3,c4\n1.6e308,8e307,0,0\n8e307,1.6e308,8e307,0\n0,8e307,1.6e308,8e307\n"
                "0,0,8e307,1.6e308\n"}},
     "NODRIX DATA_MATRIX=m; EIGENVECTOR WHICH=LA NEIGEN=1 OUT=e;", 1, "STATUS=ERROR",
     {"is beyond the range of double precision numbers"}, {}, {}},
};

// ---- path lengths
//
// 1e20 stands for "no path": a call in which a shortest path reaches it ends
// with the path-length error, on every road that measures paths by weight,
// while a path just below it is answered exactly.

// A chain 0 - 1 - ... - links of the given weights, then `tail` more links of
// weight 1.
std::string Chain(const std::vector<std::string>& weights, int tail = 0) {
  std::string s = "from_id,to_id,weight\n";
  int k = 0;
  for (const std::string& w : weights) s += std::to_string(k) + "," + std::to_string(k + 1) + "," + w + "\n", ++k;
  for (int i = 0; i < tail; ++i, ++k) s += std::to_string(k) + "," + std::to_string(k + 1) + ",1\n";
  return s;
}

const std::string kTwoLong = Chain({"6e19", "6e19"});  // 0 to 2: 1.2e20
const std::string kElevenLong = Chain(std::vector<std::string>(11, "1e19"));  // 0 to 11: 1.1e20
const std::string kNineLong = Chain(std::vector<std::string>(9, "1e19"));  // 0 to 9: 9e19
// kTwoLong as cluster 0, beside a cluster 1 of one short link.
const std::string kClusteredLinks = kTwoLong + "3,4,1\n";
const std::string kClusters = "id,cluster\n0,0\n1,0\n2,0\n3,1\n4,1\n";
const char* const kPathLimitText = "A shortest path is 1e20 long or longer";

// A call that must end with the path-length error; the clustered links need
// "DATA_NODES=clusters" among the NODRIX options.
Case TooLong(const char* name, const std::string& links, const std::string& statements, const std::string& nodrix = "") {
  return {name,
          {{"links.csv", links}, {"clusters.csv", kClusters}},
          "NODRIX DATA_LINKS=links OUT_NODES=nodes " + nodrix + "; " + statements,
          1,
          "STATUS=ERROR",
          {kPathLimitText},
          {},
          {}};
}

// Closeness of node k on a chain of 10 nodes with links of length w:
// 9 / (w * the sum of its hop distances).
double ChainCloseness(int k, double w) { return 9 / (w * (k * (k + 1) / 2 + (9 - k) * (10 - k) / 2)); }

const std::vector<Case> kPathCases = {
    TooLong("SUMMARY: a path of two links of 6e19", kTwoLong, "SUMMARY OUT=sum SHORTPATH=WEIGHT;"),
    TooLong("SUMMARY: a path of eleven links of 1e19", kElevenLong, "SUMMARY OUT=sum SHORTPATH=BOTH;"),
    TooLong("SUMMARY: approximate diameter", kTwoLong, "SUMMARY OUT=sum DIAMETER_APPROX=WEIGHT;"),
    TooLong("SUMMARY by cluster on threads", kClusteredLinks, "SUMMARY OUT=sum SHORTPATH=WEIGHT BY_CLUSTER;",
            "DATA_NODES=clusters NTHREADS=2"),
    // More than 10,000 nodes: the sources are spread over the threads.
    TooLong("SUMMARY over source threads", Chain({"6e19", "6e19"}, 10000), "SUMMARY OUT=sum SHORTPATH=WEIGHT;",
            "NTHREADS=2"),
    TooLong("CENTRALITY closeness", kTwoLong, "CENTRALITY CLOSE=WEIGHT;"),
    TooLong("CENTRALITY betweenness", kTwoLong, "CENTRALITY BETWEEN=WEIGHT;"),
    TooLong("CENTRALITY link betweenness", kElevenLong, "CENTRALITY BETWEEN=WEIGHT;", "OUT_LINKS=olinks"),
    TooLong("CENTRALITY on threads", kTwoLong, "CENTRALITY CLOSE=WEIGHT BETWEEN=WEIGHT;", "NTHREADS=2"),
    TooLong("CENTRALITY by cluster", kClusteredLinks, "CENTRALITY CLOSE=WEIGHT BETWEEN=WEIGHT BY_CLUSTER;",
            "DATA_NODES=clusters"),
    TooLong("CENTRALITY by cluster on threads", kClusteredLinks, "CENTRALITY CLOSE=WEIGHT BY_CLUSTER;",
            "DATA_NODES=clusters NTHREADS=2"),
    TooLong("CENTRALITY on the grid", kTwoLong, "CENTRALITY CLOSE=WEIGHT BETWEEN=WEIGHT GRID=YES;"),
    TooLong("CENTRALITY by cluster on the grid", kClusteredLinks, "CENTRALITY CLOSE=WEIGHT BY_CLUSTER GRID=YES;",
            "DATA_NODES=clusters"),
    TooLong("SHORTPATH between the ends", kTwoLong, "SHORTPATH SOURCE_ID=0 SINK_ID=2 OUT=sp;"),
    TooLong("SHORTPATH from one source", kTwoLong, "SHORTPATH SOURCE_ID=0 OUT=sp;"),
    TooLong("SHORTPATH longest of all pairs", kTwoLong, "SHORTPATH OUTFLAG=LONGEST OUT=sp;"),
    // A search that ends before any path reaches 1e20 answers.
    {"SHORTPATH to a node 6e19 away",
     {{"links.csv", kTwoLong}},
     "NODRIX DATA_LINKS=links; SHORTPATH SOURCE_ID=0 SINK_ID=1 OUT=sp;",
     0,
     "STATUS=OK",
     {},
     {kPathLimitText},
     {{"sp", "weight", {6e19}}}},
    // Just below the limit every length is exact: a chain of 10 nodes with
    // links of w = 1e19 has diameter 9w, mean length (2 sum_d d (10 - d)) w /
    // 90 = 330w / 90, closeness 9 / (w sum_j |k - j|) and betweenness
    // 2k(9 - k) / (8 * 9).
    {"a chain 9e19 long",
     {{"links.csv", kNineLong}},
     "NODRIX DATA_LINKS=links OUT_NODES=nodes; SUMMARY OUT=sum SHORTPATH=WEIGHT; "
     "CENTRALITY CLOSE=WEIGHT BETWEEN=WEIGHT; SHORTPATH SOURCE_ID=9 SINK_ID=0 OUT=sp;",
     0,
     "STATUS=OK",
     {},
     {kPathLimitText},
     {{"sum", "diameter_wt", {9e19}},
      {"sum", "ave_shortpath_wt", {330e19 / 90}},
      {"nodes", "eccentr_wt_out", {9e19, 8e19, 7e19, 6e19, 5e19, 5e19, 6e19, 7e19, 8e19, 9e19}},
      {"nodes",
       "centr_close_wt",
       {ChainCloseness(0, 1e19), ChainCloseness(1, 1e19), ChainCloseness(2, 1e19), ChainCloseness(3, 1e19),
        ChainCloseness(4, 1e19), ChainCloseness(5, 1e19), ChainCloseness(6, 1e19), ChainCloseness(7, 1e19),
        ChainCloseness(8, 1e19), ChainCloseness(9, 1e19)}},
      {"nodes", "centr_between_wt", {0, 8 / 36.0, 14 / 36.0, 18 / 36.0, 20 / 36.0, 20 / 36.0, 18 / 36.0, 14 / 36.0,
                                     8 / 36.0, 0}},
      {"sp", "to_id", {8, 7, 6, 5, 4, 3, 2, 1, 0}}}},
};

// ---- network flow and assignment
constexpr const char* kMinCost =
    "NODRIX DATA_LINKS=arcs DATA_NODES=supply GRAPH_DIRECTION=DIRECTED OUT_LINKS=flows; NETFLOW_MINCOST;";

// A node supplies 5 over its single arc of capacity 3: no flow is
// feasible, whatever a cycle of negative cost without capacity elsewhere
// offers. With capacity 10 the flow is feasible and the cycle makes it
// unbounded; with the cycle at capacity 4 the optimum fills it.
const std::vector<Case> kFlowCases = {
    {"infeasible beside a negative cycle without capacity",
     {{"arcs.csv", "from_id,to_id,weight,upper\n0,1,1,3\n1,2,-1,1e20\n2,1,-1,1e20\n"},
      {"supply.csv", "id,weight\n0,5\n1,-5\n2,0\n"}},
     kMinCost, 0, "STATUS=OK  MCF_STATUS=INFEASIBLE", {}, {"UNBOUNDED"}, {}},
    {"infeasible, the negative cycle in another component (nodes 0, 1)",
     {{"arcs.csv", "from_id,to_id,weight,upper\n0,1,-1,1e20\n1,0,-1,1e20\n2,3,1,3\n"},
      {"supply.csv", "id,weight\n0,0\n1,0\n2,5\n3,-5\n"}},
     kMinCost, 0, "STATUS=OK  MCF_STATUS=INFEASIBLE", {}, {"UNBOUNDED"}, {}},
    {"infeasible, the negative cycle in another component (nodes 2, 3)",
     {{"arcs.csv", "from_id,to_id,weight,upper\n0,1,1,3\n2,3,-1,1e20\n3,2,-1,1e20\n"},
      {"supply.csv", "id,weight\n0,5\n1,-5\n2,0\n3,0\n"}},
     kMinCost, 0, "STATUS=OK  MCF_STATUS=INFEASIBLE", {}, {"UNBOUNDED"}, {}},
    {"feasible beside a negative cycle without capacity",
     {{"arcs.csv", "from_id,to_id,weight,upper\n0,1,1,10\n1,2,-1,1e20\n2,1,-1,1e20\n"},
      {"supply.csv", "id,weight\n0,5\n1,-5\n2,0\n"}},
     kMinCost, 0, "STATUS=OK  MCF_STATUS=UNBOUNDED", {}, {}, {}},
    {"feasible, the negative cycle in another component",
     {{"arcs.csv", "from_id,to_id,weight,upper\n0,1,-1,1e20\n1,0,-1,1e20\n2,3,1,10\n"},
      {"supply.csv", "id,weight\n0,0\n1,0\n2,5\n3,-5\n"}},
     kMinCost, 0, "STATUS=OK  MCF_STATUS=UNBOUNDED", {}, {}, {}},
    // 5 units over 0->1 at cost 1, 4 round the cycle 1->2->1 at cost -2.
    {"a negative cycle with capacity is filled",
     {{"arcs.csv", "from_id,to_id,weight,upper\n0,1,1,10\n1,2,-1,4\n2,1,-1,1e20\n"},
      {"supply.csv", "id,weight\n0,5\n1,-5\n2,0\n"}},
     kMinCost, 0, "STATUS=OK  MCF_STATUS=OPTIMAL", {}, {}, {{"flows", "flow_mcf", {5, 4, 4}}}},
};

TEST_F(Answers, Outputs) { RunCases(kOutputCases); }

// Every statement that can run on the thin graph writes the same files and
// notes under either internal format: repeated rows (one reversed, one a
// self link) merge as the full graph merges them, node weights stay.
TEST_F(Answers, ThinAndFullWriteTheSame) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"links.csv",
       "from_id,to_id,weight\n0,1,1\n1,2,2\n2,3,1\n3,0,1\n0,2,3\n1,0,4\n2,2,1\n4,5,1\n5,6,1\n6,7,2\n7,4,1\n"
       "4,6,1\n5,4,3\n3,4,2\n2,3,5\n"},
      {"nodes.csv", "id,weight,cluster\n0,1,0\n1,2,0\n2,3,0\n3,4,0\n4,5,1\n5,6,1\n6,7,1\n7,8,1\n"},
      {"sub.csv", "id,reach\n0,1\n5,2\n"},
  };
  const std::string in = "NODRIX DATA_LINKS=links DATA_NODES=nodes GRAPH_INTERNAL_FORMAT=@ ";
  const std::vector<std::string> programs = {
      in + "OUT_NODES=n OUT_LINKS=e; CONCOMP ALGORITHM=UNION_FIND;",
      in + "OUT_NODES=n OUT_LINKS=e INCLUDE_SELFLINK; CONCOMP ALGORITHM=UNION_FIND;",
      in + "OUT_NODES=n OUT_LINKS=e; COMMUNITY OUT_LEVEL=l OUT_COMMUNITY=c OUT_COMM_LINKS=cl;",
      in + "OUT_NODES=n; COMMUNITY OUT_LEVEL=l;",
      in + "OUT_NODES=n OUT_LINKS=e; COMMUNITY LABEL_PROPAGATION=1 OUT_LEVEL=l OUT_COMMUNITY=c;",
      in + "OUT_NODES=n OUT_LINKS=e; MINSPANTREE OUT=m;",
      in + "OUT_NODES=n; CENTRALITY DEGREE=OUT CLOSE=BOTH BETWEEN=BOTH INFLUENCE=BOTH CLUSTERING_COEF "
           "PAGERANK=BOTH BY_CLUSTER;",
      in + "OUT_NODES=n GRAPH_DIRECTION=DIRECTED; CENTRALITY DEGREE=BOTH CLOSE=BOTH PAGERANK=BOTH BY_CLUSTER;",
      in + "DATA_NODES_SUB=sub OUT_NODES=n; REACH BY_CLUSTER OUT_COUNTS=rc;",
      in + "DATA_NODES_SUB=sub GRAPH_DIRECTION=DIRECTED; REACH BY_CLUSTER LIMIT=2 OUT_COUNTS=rc;",
      in + "OUT_NODES=n; SUMMARY BY_CLUSTER CONCOMP=1 SHORTPATH=BOTH OUT=s;",
  };
  struct Written {
    std::vector<std::pair<std::string, std::string>> files;  // member, text
    std::string notes;                                       // NOTE, WARNING and ERROR lines
  };
  auto run = [&](std::string program, const char* format) {
    program.replace(program.find('@'), 1, format);
    std::system(("rm -rf " + Quote(dir_) + "/*").c_str());
    for (const auto& [name, text] : files) WriteFile(name, text);
    const Outcome r = Nodrix(program);
    EXPECT_EQ(r.status, 0) << program << "\n" << r.log;
    Written w;
    for (const char* member : {"n", "e", "l", "c", "cl", "m", "rc", "s"})
      if (Exists(member)) w.files.emplace_back(member, Slurp(dir_ + "/" + member + ".csv"));
    std::istringstream lines(r.log);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("NOTE:", 0) == 0 || line.rfind("WARNING:", 0) == 0 || line.rfind("ERROR:", 0) == 0)
        w.notes += line + "\n";
    return w;
  };
  for (const std::string& program : programs) {
    SCOPED_TRACE(program);
    const Written thin = run(program, "THIN"), full = run(program, "FULL");
    EXPECT_FALSE(full.files.empty());
    EXPECT_EQ(thin.files, full.files);
    EXPECT_EQ(thin.notes, full.notes);
  }
}
TEST_F(Answers, Eigen) { RunCases(kEigenCases); }
TEST_F(Answers, Solver) { RunCases(kSolverCases); }
TEST_F(Answers, Paths) { RunCases(kPathCases); }
TEST_F(Answers, Flows) { RunCases(kFlowCases); }

// Runs every case in a fresh copy of its files.
void Answers::RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::system(("rm -rf " + Quote(dir_) + "/*").c_str());
    for (const auto& [name, text] : c.files) WriteFile(name, text);
    const Outcome r = Nodrix(c.program, c.env);
    EXPECT_EQ(r.status, c.status) << r.log;
    if (!c.macro.empty()) {
      EXPECT_TRUE(Has(StatusOf(r), c.macro)) << StatusOf(r) << "\n" << r.log;
    }
    for (const std::string& part : c.has) EXPECT_TRUE(Has(r.log, part)) << part << "\n" << r.log;
    for (const std::string& part : c.hasNot) EXPECT_FALSE(Has(r.log, part)) << part << "\n" << r.log;
    for (const Column& col : c.columns) {
      const Table tab = ReadCsv(col.member);
      const int at = tab.Col(col.column);
      ASSERT_GE(at, 0) << col.member << " has no column " << col.column << "\n" << r.log;
      ASSERT_EQ(tab.rows.size(), col.values.size()) << col.member << "\n" << r.log;
      // An eigenvector's sign is that of its first entry away from zero.
      double sign = 1;
      for (int i = 0; i < col.signFreeRows; ++i) {
        const double got = std::stod(tab.rows[i].at(at));
        if (std::fabs(got) > 1e-6 && std::fabs(col.values[i]) > 1e-6) {
          sign = (got < 0) == (col.values[i] < 0) ? 1 : -1;
          break;
        }
      }
      for (size_t i = 0; i < col.values.size(); ++i) {
        const std::string& cell = tab.rows[i].at(at);
        const double want = static_cast<int>(i) < col.signFreeRows ? sign * col.values[i] : col.values[i];
        if (std::isnan(want)) {
          EXPECT_EQ(cell, "") << col.member << "." << col.column << " row " << i;
          continue;
        }
        ASSERT_FALSE(cell.empty()) << col.member << "." << col.column << " row " << i << " is missing";
        const double got = std::stod(cell);
        const double tol = want == 0 ? col.tol : col.tol * std::fabs(want);
        EXPECT_NEAR(got, want, tol) << col.member << "." << col.column << " row " << i;
      }
    }
  }
}

}  // namespace
