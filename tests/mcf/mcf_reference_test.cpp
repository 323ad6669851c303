// Optimal objectives and status classes (optimal, infeasible, unbounded)
// against LEMON's network simplex, networkx's network simplex and scipy's
// linear programming on the same generated instances. Flows are not
// compared: optima need not be unique. A missing reference skips its test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mcf_fixture.h"

#ifdef MCF_HAVE_LEMON
#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>
#endif

namespace {

using namespace mcf_test;

const char* StatusName(int32_t status) {
  switch (status) {
    case kMcfOptimal: return "optimal";
    case kMcfInfeasible: return "infeasible";
    case kMcfUnbounded: return "unbounded";
    default: return "other";
  }
}

// The 128-city road distances, both directions, as a transport network:
// ten cities supply 15 each, ten others take 15 each, 20 per road.
Net RoadNet() {
  Net net;
  net.name = "road";
  std::ifstream in(std::string(MCF_TEST_DATA_DIR) + "/path_miles_links.csv");
  EXPECT_TRUE(in.good());
  std::string line;
  std::getline(in, line);
  int32_t maxId = -1;
  while (std::getline(in, line)) {
    int32_t f = 0, t = 0;
    double w = 0;
    if (std::sscanf(line.c_str(), "%d,%d,%lf", &f, &t, &w) != 3) continue;
    net.arcs.push_back({f, t, w, 0, 20});
    net.arcs.push_back({t, f, w, 0, 20});
    maxId = std::max({maxId, f, t});
  }
  net.n = maxId + 1;
  std::vector<double> s(net.n, 0.0);
  for (int32_t i = 0; i < 10; ++i) {
    s[i] = 15;
    s[net.n - 1 - i] = -15;
  }
  net.Supplies(s);
  return net;
}

Net NegativeCycle() {
  Net net = RandomNet("unbounded", 31, 20, 60, 0, 9, 10);  // zero flow is feasible
  net.arcs.push_back({3, 4, -5});
  net.arcs.push_back({4, 3, 1});  // a cycle of cost -4 without capacity
  return net;
}

// Instances with integer data and supplies summing to 0.
std::vector<Net> IntegerInstances() {
  std::vector<Net> v;
  for (uint32_t seed = 1; seed <= 4; ++seed)
    v.push_back(RandomNet("sparse" + std::to_string(seed), seed, 80, 400, 20, 30, 25));
  v.push_back(RandomNet("negative_costs", 11, 60, 300, 10, 20, 15, true));
  v.push_back(RandomNet("lower_bounds", 12, 60, 400, 15, 20, 30, false, true));
  v.push_back(RandomNet("tight", 13, 50, 120, 25, 10, 3));  // likely infeasible
  v.push_back(GridNet("grid", 14, 8, 9, 12));
  v.push_back(TransportNet("transport", 15, 10, 12));
  v.push_back(Concat("components", {RandomNet("a", 21, 30, 120, 8, 20, 15), RandomNet("b", 22, 25, 90, 6, 20, 15),
                                    TransportNet("c", 23, 4, 5)}));
  v.push_back(RoadNet());
  v.push_back(NegativeCycle());
  return v;
}

struct Reference {
  std::string status;
  double objective = 0;
};

// ---------------------------------------------------------------- LEMON

#ifdef MCF_HAVE_LEMON
// LEMON's SmartDigraph appends default-made node and arc records whose
// fields it sets right after; GCC 12 at -O2 with the sanitizers takes them
// for uninitialised. The warning is about LEMON's header, not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
Reference SolveLemon(const Net& net) {
  using G = lemon::SmartDigraph;
  G g;
  std::vector<G::Node> nodes;
  for (int32_t u = 0; u < net.n; ++u) nodes.push_back(g.addNode());
  G::ArcMap<int64_t> lower(g), upper(g), cost(g);
  G::NodeMap<int64_t> supply(g);
  for (const Arc& a : net.arcs) {
    const G::Arc e = g.addArc(nodes[a.from], nodes[a.to]);
    lower[e] = static_cast<int64_t>(a.lower);
    upper[e] = std::isinf(a.upper) ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(a.upper);
    cost[e] = static_cast<int64_t>(a.cost);
  }
  for (int32_t u = 0; u < net.n; ++u) supply[nodes[u]] = static_cast<int64_t>(net.lo[u]);
  lemon::NetworkSimplex<G, int64_t, int64_t> ns(g);
  ns.lowerMap(lower).upperMap(upper).costMap(cost).supplyMap(supply);
  switch (ns.run()) {
    case lemon::NetworkSimplex<G, int64_t, int64_t>::OPTIMAL:
      return {"optimal", static_cast<double>(ns.totalCost<int64_t>())};
    case lemon::NetworkSimplex<G, int64_t, int64_t>::INFEASIBLE: return {"infeasible", 0};
    default: return {"unbounded", 0};
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

class McfReference : public McfFixture {};

TEST_F(McfReference, ObjectivesAndStatusesMatchLemon) {
#ifndef MCF_HAVE_LEMON
  GTEST_SKIP() << "liblemon-dev is not installed";
#else
  std::map<std::string, int32_t> classes;
  for (const Net& net : IntegerInstances()) {
    SCOPED_TRACE(net.name);
    const Reference ref = SolveLemon(net);
    const Result r = Solve(net);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(StatusName(r.status), ref.status);
    if (ref.status == "optimal") { EXPECT_DOUBLE_EQ(r.objective, ref.objective); }
    ++classes[ref.status];
  }
  // The table reaches every status class.
  EXPECT_GT(classes["optimal"], 0);
  EXPECT_GT(classes["infeasible"], 0);
  EXPECT_GT(classes["unbounded"], 0);
#endif
}

// ---------------------------------------------------------------- python references

// The first python with the modules, or empty.
std::string Python(const char* modules) {
  for (const char* py : {"/usr/bin/python3", "python3"}) {
    const std::string cmd = std::string(py) + " -c 'import " + modules + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return py;
  }
  return {};
}

std::map<std::string, Reference> RunPython(const std::string& python, const char* mode, const std::vector<Net>& nets) {
  char path[] = "/tmp/mcf_reference_XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path);
    out.precision(17);
    for (const Net& net : nets) {
      out << "instance " << net.name << "\n" << net.n << " " << net.arcs.size() << "\n";
      for (int32_t u = 0; u < net.n; ++u) out << net.lo[u] << " " << net.up[u] << "\n";
      for (const Arc& a : net.arcs) out << a.from << " " << a.to << " " << a.cost << " " << a.lower << " " << a.upper << "\n";
    }
  }
  const std::string cmd = python + " " + MCF_TEST_DIR + "/mcf_reference.py " + mode + " " + path;
  std::map<std::string, Reference> refs;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) {
      std::istringstream line(buf);
      std::string name;
      Reference r;
      line >> name >> r.status >> r.objective;
      refs[name] = r;
    }
    EXPECT_EQ(pclose(p), 0) << cmd;
  }
  std::remove(path);
  return refs;
}

TEST_F(McfReference, ObjectivesAndStatusesMatchNetworkx) {
  const std::string python = Python("networkx");
  if (python.empty()) GTEST_SKIP() << "networkx is not installed";
  std::vector<Net> nets;
  for (const Net& net : IntegerInstances())
    if (net.arcs.size() <= 500) nets.push_back(net);
  const auto refs = RunPython(python, "nx", nets);
  ASSERT_EQ(refs.size(), nets.size());
  for (const Net& net : nets) {
    SCOPED_TRACE(net.name);
    const Reference& ref = refs.at(net.name);
    const Result r = Solve(net);
    EXPECT_EQ(StatusName(r.status), ref.status);
    if (ref.status == "optimal") { EXPECT_DOUBLE_EQ(r.objective, ref.objective); }
  }
}

// A hundred small integer problems of every status: capacitated or not,
// with negative costs, lower bounds or a negative cycle without capacity in
// some.
std::vector<Net> UnitFamily() {
  std::vector<Net> v;
  for (uint32_t k = 0; k < 100; ++k) {
    std::mt19937 rng(500 + k);
    const int32_t n = 4 + rng() % 27;
    const int32_t m = n + rng() % (4 * n);
    const int32_t pairs = 1 + rng() % (n / 4 + 1);
    const bool uncapacitated = k % 8 == 7;
    Net net = RandomNet("unit" + std::to_string(k), 700 + k, n, m, pairs, 20, uncapacitated ? 0 : 10 + rng() % 40,
                        !uncapacitated && k % 5 == 4, k % 3 == 2);
    if (k % 4 != 0)  // a ring through every node: most of these have a feasible flow
      for (int32_t u = 0; u < n; ++u) net.arcs.push_back({u, (u + 1) % n, 20, 0, uncapacitated ? kInf : 30});
    if (k % 10 == 3) {
      net.arcs.push_back({1, 2, -5});
      net.arcs.push_back({2, 1, 2});
    }
    v.push_back(net);
  }
  return v;
}

// Costs and flows in any unit: the same status, the objective times both
// units and the flows times the flow unit, against networkx at units of 1.
TEST_F(McfReference, AnswersFollowTheUnitsOfCostsAndFlows) {
  const std::string python = Python("networkx");
  if (python.empty()) GTEST_SKIP() << "networkx is not installed";
  const std::vector<Net> nets = UnitFamily();
  const auto refs = RunPython(python, "nx", nets);
  ASSERT_EQ(refs.size(), nets.size());
  std::map<std::string, int32_t> classes;
  std::vector<Result> plain;
  for (const Net& net : nets) {
    plain.push_back(Solve(net));
    ++classes[refs.at(net.name).status];
  }
  EXPECT_GT(classes["optimal"], 50);
  EXPECT_GT(classes["infeasible"], 5);
  EXPECT_GT(classes["unbounded"], 2);
  const double units[] = {1e-12, 1e-6, 1.0 / 1024, 0.3, 1, 7, 1e3, 1e6, 1e12};
  for (const double cu : units) {
    for (const double fu : units) {
      for (size_t k = 0; k < nets.size(); ++k) {
        const Net& net = nets[k];
        const Reference& ref = refs.at(net.name);
        SCOPED_TRACE(net.name + " cost unit " + std::to_string(cu) + " flow unit " + std::to_string(fu));
        const Result r = Solve(Scaled(net, cu, fu), true, fu, cu);
        ASSERT_EQ(r.rc, 0);
        EXPECT_EQ(StatusName(r.status), ref.status);
        if (ref.status != "optimal") continue;
        EXPECT_NEAR(r.objective, ref.objective * cu * fu, 1e-9 * cu * fu * (1 + std::fabs(ref.objective)));
        size_t same = 0;
        for (size_t a = 0; a < r.flows.size(); ++a)
          same += std::fabs(r.flows[a] - plain[k].flows[a] * fu) <= 1e-9 * fu * (1 + std::fabs(plain[k].flows[a]));
        EXPECT_EQ(same, r.flows.size()) << "flows other than those at units of 1";
      }
    }
  }
}

// Node ranges (E, G, L, ranged and free), lower bounds and arcs unbounded
// below, which the front end never produces, through the engine's routines.
// Each range holds the net outflow of a flow drawn within the arc bounds, so
// every instance is feasible (optimal or unbounded); two more are not.
std::vector<Net> RangedInstances() {
  std::vector<Net> v;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    Net net = RandomNet("ranged" + std::to_string(seed), 100 + seed, 25, 90, 0, 15, 12, seed % 3 == 0, true);
    std::mt19937 rng(seed);
    for (size_t k = 0; k < net.arcs.size(); k += 11) net.arcs[k].lower = -kInf;  // unbounded below
    std::vector<double> act(net.n, 0.0);
    for (const Arc& a : net.arcs) {
      const double x = std::isinf(a.lower) ? a.upper - rng() % 6 : a.lower + rng() % int32_t(a.upper - a.lower + 1);
      act[a.from] += x;
      act[a.to] -= x;
    }
    const int32_t kind = seed % 4;  // 0 mixed, 1 all G, 2 all L, 3 mixed with free nodes
    for (int32_t u = 0; u < net.n; ++u) {
      const double s = act[u];
      const int32_t pick = kind == 1 ? 1 : kind == 2 ? 2 : rng() % (kind == 3 ? 5 : 4);
      switch (pick) {
        case 0: net.lo[u] = net.up[u] = s; break;                                     // E
        case 1: net.lo[u] = s - rng() % 3; net.up[u] = kInf; break;                   // G
        case 2: net.lo[u] = -kInf; net.up[u] = s + rng() % 3; break;                  // L
        case 3: net.lo[u] = s - rng() % 4; net.up[u] = s + rng() % 4; break;          // ranged
        default: net.lo[u] = -kInf; net.up[u] = kInf; break;                          // free
      }
    }
    v.push_back(net);
  }
  // Free arcs (no bound either way) among them: a cycle of free arcs alone
  // is unbounded, any other cycle is not.
  for (uint32_t seed = 1; seed <= 8; ++seed) {
    Net net = RandomNet("free" + std::to_string(seed), 200 + seed, 25, 90, 0, 15, 12, false, seed % 2 == 0);
    std::mt19937 rng(seed);
    const size_t every = seed <= 4 ? 9 : 4;
    for (size_t k = 0; k < net.arcs.size(); k += every) {
      net.arcs[k].lower = -kInf;
      net.arcs[k].upper = kInf;
    }
    std::vector<double> act(net.n, 0.0);
    for (const Arc& a : net.arcs) {
      const double x = std::isinf(a.upper) ? double(rng() % 7) - 3 : a.lower + rng() % int32_t(a.upper - a.lower + 1);
      act[a.from] += x;
      act[a.to] -= x;
    }
    for (int32_t u = 0; u < net.n; ++u) {
      net.lo[u] = act[u] - (seed % 3 == 0 ? rng() % 3 : 0);
      net.up[u] = act[u] + (seed % 3 == 0 ? rng() % 3 : 0);
    }
    v.push_back(net);
  }
  // The reversed arc alone: flow 3 at cost 3.
  Net flip;
  flip.name = "flip";
  flip.n = 2;
  flip.Supplies({3, -3});
  flip.arcs = {{0, 1, 1, -kInf, 5}};
  v.push_back(flip);
  // At least 4 out of node 0, whose only arc takes 3; at most -1 out of node 1.
  Net short1;
  short1.name = "short";
  short1.n = 3;
  short1.lo = {4, -kInf, -kInf};
  short1.up = {kInf, -1, kInf};
  short1.arcs = {{0, 1, 1, 0, 3}, {2, 0, 1, 0, 2}};
  v.push_back(short1);
  return v;
}

TEST_F(McfReference, RangedSuppliesAndBoundsMatchTheLinearProgram) {
  const std::string python = Python("scipy.optimize, numpy");
  if (python.empty()) GTEST_SKIP() << "scipy is not installed";
  std::vector<Net> nets = RangedInstances();
  const auto refs = RunPython(python, "lp", nets);
  ASSERT_EQ(refs.size(), nets.size());
  std::map<std::string, int32_t> classes;
  for (Net net : nets) {
    SCOPED_TRACE(net.name);
    const Reference& ref = refs.at(net.name);
    for (Arc& a : net.arcs)
      if (std::isinf(a.lower)) a.lower = -1e20;  // as the input readers give it
    const Result r = Solve(net);
    EXPECT_EQ(StatusName(r.status), ref.status);
    if (ref.status == "optimal") { EXPECT_NEAR(r.objective, ref.objective, 1e-6 * (1 + std::fabs(ref.objective))); }
    ++classes[ref.status];
  }
  EXPECT_GT(classes["optimal"], 2);
  EXPECT_GT(classes["infeasible"], 0);
}

}  // namespace
