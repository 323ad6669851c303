// NETFLOW_MINCOST through the real nodrix program: the flows in OUT_LINKS
// (by row, also beside the full graph), every MCF status word, the time
// limit, the undirected-graph error and failing allocations.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

// A problem through the program: its arcs and supplies, the status word
// and, when given, the flows by row.
struct FlowCase {
  const char* name;
  const char* arcs;
  const char* supply;
  const char* word;
  std::vector<double> flows;
};

class McfEndToEnd : public ProgramTest {
 protected:
  void Write(const std::string& member, const std::string& text) { WriteFile(member + ".csv", text); }
  void Check(const std::string& program, const FlowCase& c) {
    SCOPED_TRACE(c.name);
    Write("arcs", c.arcs);
    Write("supply", c.supply);
    const Outcome r = Nodrix(program);
    ASSERT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(StatusOf(r), c.word);
    if (c.flows.empty()) return;
    const Table t = ReadCsv("flows");
    ASSERT_EQ(t.rows.size(), c.flows.size());
    for (size_t i = 0; i < c.flows.size(); ++i) EXPECT_EQ(t.Num(i, "flow_mcf"), c.flows[i]) << "link " << i;
  }
};

constexpr const char* kProgram =
    "NODRIX DATA_LINKS=arcs DATA_NODES=supply GRAPH_DIRECTION=DIRECTED OUT_LINKS=flows; NETFLOW_MINCOST MAXTIME=60;";

TEST_F(McfEndToEnd, FlowsOfAnOptimumInTheLinksOutput) {
  // 5 units from 0 to 3: 0->1->3 costs 2 but 0->1 carries 3 at most, the
  // rest goes 0->2->3 at 4; arc 2->1 carries its lower bound 1 on to 3.
  Write("arcs",
        "from_id,to_id,weight,lower,upper\n"
        "0,1,1,0,3\n"
        "1,3,1,0,10\n"
        "0,2,2,0,10\n"
        "2,3,2,0,10\n"
        "2,1,5,1,10\n");
  Write("supply", "id,weight\n0,5\n1,0\n2,0\n3,-5\n");
  const Outcome r = Nodrix(kProgram);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK  MCF_STATUS=OPTIMAL");
  const Table t = ReadCsv("flows");
  EXPECT_EQ(t.header, (Row{"from_id", "to_id", "weight", "lower", "upper", "flow_mcf"}));
  ASSERT_EQ(t.rows.size(), 5u);
  std::vector<double> flows;
  double cost = 0;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    flows.push_back(t.Num(i, "flow_mcf"));
    cost += t.Num(i, "flow_mcf") * t.Num(i, "weight");
  }
  EXPECT_EQ(flows, (std::vector<double>{3, 4, 2, 1, 1}));
  EXPECT_EQ(cost, 18);
}

TEST_F(McfEndToEnd, StatusWords) {
  const struct {
    const char* name;
    const char* arcs;
    const char* supply;
    const char* word;
  } cases[] = {
      {"capacity too small", "from_id,to_id,weight,upper\n0,1,1,2\n", "id,weight\n0,5\n1,-5\n",
       "STATUS=OK  MCF_STATUS=INFEASIBLE"},
      {"negative cycle without capacity", "from_id,to_id,weight\n0,1,1\n1,2,-3\n2,0,1\n",
       "id,weight\n0,0\n1,0\n2,0\n", "STATUS=OK  MCF_STATUS=UNBOUNDED"},
      {"supplies not summing to 0", "from_id,to_id,weight\n0,1,1\n", "id,weight\n0,5\n1,-4\n",
       "STATUS=OK  MCF_STATUS=INFEASIBLE"},
      {"unbounded below, bounded above", "from_id,to_id,weight,lower,upper\n0,1,1,-1e12,5\n",
       "id,weight\n0,3\n1,-3\n", "STATUS=OK  MCF_STATUS=OPTIMAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write("arcs", c.arcs);
    Write("supply", c.supply);
    const Outcome r = Nodrix(kProgram);
    EXPECT_EQ(r.status, 0) << r.log;
    EXPECT_EQ(StatusOf(r), c.word);
    const Table t = ReadCsv("flows");
    EXPECT_NE(t.Col("flow_mcf"), -1);
  }
  // The arc unbounded below carries 3.
  EXPECT_EQ(ReadCsv("flows").Num(0, "flow_mcf"), 3);
}

TEST_F(McfEndToEnd, WithoutNodesEverySupplyIsZero) {
  Write("arcs", "from_id,to_id,weight\n0,1,1\n1,0,1\n");
  const Outcome r = Nodrix("NODRIX DATA_LINKS=arcs GRAPH_DIRECTION=DIRECTED OUT_LINKS=flows; NETFLOW_MINCOST;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK  MCF_STATUS=OPTIMAL");
  const Table t = ReadCsv("flows");
  EXPECT_EQ(t.Num(0, "flow_mcf"), 0);
  EXPECT_EQ(t.Num(1, "flow_mcf"), 0);
}

// Finite bounds of any size up to 1e15 are bounds; a bound at or beyond 1e20
// (the reader's default upper bound) is none; one between is refused.
TEST_F(McfEndToEnd, LargeFiniteBoundsAreBounds) {
  const FlowCase cases[] = {
      {"an arc bounded -1e15..1e15 on the path", "from_id,to_id,weight,lower,upper\n0,1,1,-1e15,1e15\n1,2,1,0,10\n",
       "id,weight\n0,5\n1,0\n2,-5\n", "STATUS=OK  MCF_STATUS=OPTIMAL", {5, 5}},
      {"a negative cycle bounded at 1e15 fills it",
       "from_id,to_id,weight,lower,upper\n0,1,-2,0,1e15\n1,0,1,0,1e20\n", "id,weight\n0,0\n1,0\n",
       "STATUS=OK  MCF_STATUS=OPTIMAL", {1e15, 1e15}},
      {"a lower bound of 2e11 forces a circulation",
       "from_id,to_id,weight,lower,upper\n0,1,1,2e11,3e11\n1,0,1,0,1e20\n", "id,weight\n0,0\n1,0\n",
       "STATUS=OK  MCF_STATUS=OPTIMAL", {2e11, 2e11}},
      {"a negative cycle with the default upper bound", "from_id,to_id,weight,lower\n0,1,-2,0\n1,0,1,0\n",
       "id,weight\n0,0\n1,0\n", "STATUS=OK  MCF_STATUS=UNBOUNDED", {}},
  };
  for (const FlowCase& c : cases) Check(kProgram, c);
  for (const char* bound : {"2e15", "-5e19"}) {
    SCOPED_TRACE(bound);
    Write("arcs", std::string("from_id,to_id,weight,lower,upper\n0,1,1,0,10\n1,2,1,") +
                      (bound[0] == '-' ? std::string(bound) + ",10\n" : std::string("0,") + bound + "\n"));
    Write("supply", "id,weight\n0,5\n1,0\n2,-5\n");
    const Outcome r = Nodrix(kProgram);
    EXPECT_NE(r.log.find("ERROR: GraphMCF: the link from node 1 to node 2 has the flow bound"), std::string::npos)
        << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
  }
}

// Amounts and costs far from 1: the decisions follow the problem's own
// scale, so that tiny capacities end, tiny costs are minimised, a tiny
// unrouted amount is infeasible and supplies above 1e11 are supplies.
TEST_F(McfEndToEnd, TinyAndHugeUnits) {
  const FlowCase cases[] = {
      {"capacities of 2e-9, a supply without links", "from_id,to_id,weight,lower,upper\n2,3,1,0,2e-9\n3,0,1,0,2e-9\n",
       "id,weight\n0,-4e-9\n1,2e-9\n2,2e-9\n3,0\n", "STATUS=OK  MCF_STATUS=INFEASIBLE", {}},
      {"costs of 1e-6", "from_id,to_id,weight\n0,1,1e-6\n1,2,1e-6\n0,2,3e-6\n", "id,weight\n0,1\n1,0\n2,-1\n",
       "STATUS=OK  MCF_STATUS=OPTIMAL", {1, 1, 0}},
      {"half of 2e-5 unrouted", "from_id,to_id,weight,lower,upper\n1,2,1,0,1e-5\n2,0,1,0,2e-5\n",
       "id,weight\n0,-2e-5\n1,2e-5\n2,0\n", "STATUS=OK  MCF_STATUS=INFEASIBLE", {}},
      {"supplies of 1e12 and 2e12",
       "from_id,to_id,weight,lower,upper\n0,1,6.2448,0,4e12\n1,2,9.7017,0,5e12\n1,3,13.8852,0,1e13\n"
       "3,4,5.7806,0,6e12\n4,5,1.5349,0,6e12\n",
       "id,weight\n0,1e12\n1,2e12\n2,-1e12\n3,1e12\n4,-2e12\n5,-1e12\n", "STATUS=OK  MCF_STATUS=OPTIMAL",
       {1e12, 1e12, 2e12, 3e12, 1e12}},
      {"supplies of 2e11 without bounds", "from_id,to_id,weight\n0,1,1\n1,2,1\n0,2,3\n",
       "id,weight\n0,2e11\n1,0\n2,-2e11\n", "STATUS=OK  MCF_STATUS=OPTIMAL", {2e11, 2e11, 0}},
  };
  for (const FlowCase& c : cases) Check(kProgram, c);
  // A finite supply beyond 1e15 is refused, naming the node and the limit.
  for (const char* supply : {"2e15", "1e20"}) {
    SCOPED_TRACE(supply);
    Write("arcs", "from_id,to_id,weight\n0,1,1\n");
    Write("supply", std::string("id,weight\n0,") + supply + "\n1,-" + supply + "\n");
    const Outcome r = Nodrix(kProgram);
    EXPECT_NE(r.log.find("ERROR: GraphMCF: node 0 has the supply"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("beyond the largest finite supply 1e15"), std::string::npos) << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
  }
}

// Missing cells count as 0: no capacity without `upper`, a lower bound of
// 0 without `lower`, no cost without `weight`.
TEST_F(McfEndToEnd, MissingCellsCountAsZero) {
  Write("arcs", "from_id,to_id,weight,lower,upper\n0,1,1,,\n0,1,,0,5\n0,1,3,,10\n");
  Write("supply", "id,weight\n0,7\n1,-7\n");
  const Outcome r = Nodrix(kProgram);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK  MCF_STATUS=OPTIMAL");
  const Table t = ReadCsv("flows");
  ASSERT_EQ(t.rows.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(t.Num(i, "flow_mcf"), (std::vector<double>{0, 5, 2})[i]) << "row " << i;
}

// Repeated rows and a self link beside statements that build the full
// graph: OUT_LINKS keeps every row with its own weight, bounds and flow, so
// that weight x flow over the rows is the optimum; a row takes the link
// betweenness of the link it was merged into, and a self link left out of
// the graph has none.
TEST_F(McfEndToEnd, EveryRowKeepsItsFlowBesideTheFullGraph) {
  Write("arcs",
        "from_id,to_id,weight,lower,upper\n"
        "0,1,1,0,10\n"
        "1,2,1,0,2\n"
        "2,2,1,1,3\n"
        "1,2,2,0,3\n"
        "2,3,1,0,10\n");
  Write("supply", "id,weight\n0,4\n1,0\n2,0\n3,-4\n");
  for (const char* statement : {"CONCOMP;", "CENTRALITY BETWEEN=BOTH BETWEEN_NORM=NO;"}) {
    for (const char* option : {"", " INCLUDE_SELFLINK"}) {
      SCOPED_TRACE(std::string(statement) + option);
      const Outcome r = Nodrix(std::string("NODRIX DATA_LINKS=arcs DATA_NODES=supply GRAPH_DIRECTION=DIRECTED "
                                           "OUT_LINKS=flows") +
                               option + "; NETFLOW_MINCOST; " + statement);
      ASSERT_EQ(r.status, 0) << r.log;
      EXPECT_EQ(StatusOf(r), "STATUS=OK  MCF_STATUS=OPTIMAL");
      EXPECT_NE(r.log.find("OUT_LINKS has one row per observation, as NETFLOW_MINCOST solves on each."),
                std::string::npos)
          << r.log;
      const Table t = ReadCsv("flows");
      ASSERT_EQ(t.rows.size(), 5u);
      std::vector<double> weight, lower, upper, flow;
      double cost = 0;
      for (size_t i = 0; i < t.rows.size(); ++i) {
        weight.push_back(t.Num(i, "weight"));
        lower.push_back(t.Num(i, "lower"));
        upper.push_back(t.Num(i, "upper"));
        flow.push_back(t.Num(i, "flow_mcf"));
        cost += t.Num(i, "weight") * t.Num(i, "flow_mcf");
      }
      EXPECT_EQ(weight, (std::vector<double>{1, 1, 1, 2, 1}));
      EXPECT_EQ(lower, (std::vector<double>{0, 0, 1, 0, 0}));
      EXPECT_EQ(upper, (std::vector<double>{10, 2, 3, 3, 10}));
      EXPECT_EQ(flow, (std::vector<double>{4, 2, 1, 2, 4}));
      EXPECT_EQ(cost, 15);
      if (t.Col("centr_between_unwt") < 0) continue;
      const std::string self = *option != 0 ? "0" : "";
      for (const char* column : {"centr_between_wt", "centr_between_unwt"}) {
        std::vector<std::string> between;
        for (size_t i = 0; i < t.rows.size(); ++i) between.push_back(t.At(i, column));
        EXPECT_EQ(between, (std::vector<std::string>{"3", "4", self, "4", "3"})) << column;
      }
    }
  }
}

TEST_F(McfEndToEnd, UndirectedGraphIsAnError) {
  Write("arcs", "from_id,to_id,weight\n0,1,1\n");
  const Outcome r = Nodrix("NODRIX DATA_LINKS=arcs OUT_LINKS=flows; NETFLOW_MINCOST;");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.log.find("ERROR: The NETFLOW_MINCOST algorithm is only supported for directed graphs."),
            std::string::npos)
      << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=ERROR");
}

// 5000 nodes, 50000 random arcs and 2500 supply/demand pairs need more than
// 10000 pivots; the time limit is checked there.
void RandomNetwork(std::string* arcs, std::string* supply) {
  const int32_t n = 5000, m = 50000;
  uint32_t x = 12345;
  auto next = [&x]() {
    x = x * 1103515245u + 12345u;
    return x >> 8;
  };
  std::ostringstream a, s;
  a << "from_id,to_id,weight\n";
  for (int32_t k = 0; k < m; ++k) {
    const uint32_t f = next() % n;
    uint32_t t = next() % n;
    if (t == f) t = (t + 1) % n;
    a << f << "," << t << "," << next() % 101 << "\n";
  }
  std::vector<int32_t> amount(n, 0);
  for (int32_t k = 0; k < n / 2; ++k) {
    const int32_t v = 1 + next() % 10;
    amount[next() % n] += v;
    amount[next() % n] -= v;
  }
  s << "id,weight\n";
  for (int32_t u = 0; u < n; ++u) s << u << "," << amount[u] << "\n";
  *arcs = a.str();
  *supply = s.str();
}

TEST_F(McfEndToEnd, TimeLimitZero) {
  std::string arcs, supply;
  RandomNetwork(&arcs, &supply);
  Write("arcs", arcs);
  Write("supply", supply);
  Outcome r = Nodrix(
      "NODRIX DATA_LINKS=arcs DATA_NODES=supply GRAPH_DIRECTION=DIRECTED OUT_LINKS=flows; NETFLOW_MINCOST MAXTIME=0;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK  MCF_STATUS=TIMELIMIT");
  EXPECT_EQ(ReadCsv("flows").rows.size(), 50000u);
  r = Nodrix(kProgram);
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK  MCF_STATUS=OPTIMAL");
}

// Allocations fail one at a time across the call (every fifth of the first
// 200; a run makes fewer): each run ends as out of memory, as an error of a
// step that reports its failure, or succeeds, and never crashes. The
// engine's own tests fail every allocation of create and solve in turn.
TEST_F(McfEndToEnd, FailingAllocationsEndCleanly) {
  Write("arcs",
        "from_id,to_id,weight,lower,upper\n0,1,1,0,3\n1,3,1,0,10\n0,2,2,0,10\n2,3,2,0,10\n4,5,1,0,10\n");
  Write("supply", "id,weight\n0,5\n1,0\n2,0\n3,-5\n4,1\n5,-1\n");
  int32_t failures = 0;
  for (int32_t k = 1; k <= 200; k += 5) {
    const Outcome r = Nodrix(kProgram, "NODRIX_FAIL_ALLOC=" + std::to_string(k));
    ASSERT_TRUE(r.status >= 0 && r.status <= 2) << "allocation " << k << "\n" << r.log << r.err;
    if (r.status == 2) {
      ++failures;
      // Out of memory after the solve still carries the solver's word.
      EXPECT_EQ(StatusOf(r).rfind("STATUS=OUT_OF_MEMORY", 0), 0u) << "allocation " << k;
    } else if (r.status == 0) {
      EXPECT_EQ(StatusOf(r), "STATUS=OK  MCF_STATUS=OPTIMAL") << "allocation " << k;
      EXPECT_EQ(ReadCsv("flows").rows.size(), 5u);
    }
  }
  EXPECT_GT(failures, 0);
}

}  // namespace
