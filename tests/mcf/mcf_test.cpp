// Minimum-cost flow through the engine's routines: the solver's edge cases,
// lower bounds and arcs unbounded below, the component driver (statuses,
// logs, interrupts, time limits), parameters, costs, repeated solves and out
// of memory.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "kernel/qvk.h"
#include "mcf_fixture.h"
#include "qv/qvstatus.h"

namespace {

using namespace mcf_test;

// One recorded message: the level it was sent at, its number relative to QVEGR_MSG_BASE, and its
// first integer argument, or -1 when PrintMsg does not read one.
struct MsgEntry {
  int32_t level;
  int32_t number;
  int32_t firstInt;
};

// Keeps every numbered message with its first integer argument.
struct MsgLog {
  // Must stay the first member. The engine is handed &base, and PrintMsg casts that pointer back
  // to the whole MsgLog to reach msgs.
  LogHandler base;
  std::vector<MsgEntry> msgs;
  // Records every numbered message by subtracting QVEGR_MSG_BASE from the code, so QVEGR_MSG_BASE
  // + 528 is stored as 528.
  static int32_t PrintMsg(LogHandler* h, int32_t level, int32_t code, ...) {
    const int32_t number = code - QVEGR_MSG_BASE;
    int32_t first = -1;
    // The variadic argument is read only for the four numbers whose first argument the tests
    // inspect. Every other message keeps first at -1, and its arguments are never touched.
    if (number == 525 || number == 528 || number == 532 || number == 539) {
      va_list ap;
      va_start(ap, code);
      first = va_arg(ap, int32_t);
      va_end(ap);
    }
    reinterpret_cast<MsgLog*>(h)->msgs.push_back({level, number, first});
    return 0;
  }
  static int32_t PrintText(LogHandler*, int32_t, const char16_t*, int32_t, ...) { return 0; }
  static int32_t Merge(LogHandler*, QvJournal*) { return 0; }
  MsgLog() { base = {PrintMsg, PrintText, Merge}; }
  // Collects the first argument of each entry with this number, in arrival order, so tests can
  // check per-component sequences such as {1, 2, 3}.
  std::vector<int32_t> FirstInts(int32_t number) const {
    std::vector<int32_t> v;
    for (const MsgEntry& e : msgs)
      if (e.number == number) v.push_back(e.firstInt);
    return v;
  }
  int32_t Count(int32_t number) const { return static_cast<int32_t>(FirstInts(number).size()); }
};

class Mcf : public McfFixture {};

// Two nodes, with node 0 supplying `supply` and node 1 taking it, joined by one arc 0->1 of cost 1
// and bounds [0, cap]. Pair(5, 10) sends 5 units at cost 5, while Pair(5, 2) cannot carry its
// supply.
Net Pair(double supply, double cap) {
  Net net;
  net.name = "pair";
  net.n = 2;
  net.Supplies({supply, -supply});
  net.arcs = {{0, 1, 1.0, 0, cap}};
  return net;
}

// ---------------------------------------------------------------- edge cases

TEST_F(Mcf, EdgeCases) {
  // Each case is solved with its own noSplit. The objective is compared only for an optimal
  // status, and the flows only when the list is non-empty.
  struct Case {
    const char* name;
    Net net;
    int32_t noSplit;
    int32_t status;
    double objective;
    std::vector<double> flows;  // checked when given
  };
  // Supplies 3 and -1 sum to 2, so no flow can balance both equality nodes.
  Net allEqTwo;
  allEqTwo.n = 2;
  allEqTwo.Supplies({3, -1});
  allEqTwo.arcs = {{0, 1, 1.0}};
  Net empty;
  // A single node whose balance may lie anywhere in [-1, 3]. Since 0 is allowed, nothing has to
  // move and the optimum is 0.
  Net rangedAlone;
  rangedAlone.n = 1;
  rangedAlone.lo = {-1};
  rangedAlone.up = {3};
  // The cycle 0->1->2->0 costs 1 - 3 + 1 = -1 per unit and has no capacity, so the cost falls
  // without limit.
  Net negCycle;
  negCycle.n = 3;
  negCycle.Supplies({0, 0, 0});
  negCycle.arcs = {{0, 1, 1.0}, {1, 2, -3.0}, {2, 0, 1.0}};
  // Two of the five units sit on the lower bound, yet the arc still carries 5 and the objective
  // stays 5 x 1 = 5.
  Net lower2 = Pair(5, 10);
  lower2.arcs[0].lower = 2;
  auto artificial = [](double amount) {
    Net net;  // an equality node with no way to send its amount, beside a ranged one
    net.n = 2;
    net.lo = {amount, -1};
    net.up = {amount, 1};
    return net;
  };
  // A lower bound of -1e12 makes the arc unbounded below; with supply 3 it carries 3 at cost 3.
  Net flip = Pair(3, 5);
  flip.arcs[0].lower = -1e12;
  // Arc 0 costs -2 and the return arc costs 1, so circulating around them gains 1 per unit until
  // arc 0 reaches 5. The net flow 5 - 2 = 3 meets the supply, and the objective is -2 x 5 + 1 x 2
  // = -8.
  Net flipCheap = Pair(3, 5);  // flow pushed to its upper bound by a cheaper reverse
  flipCheap.arcs[0].lower = -1e12;
  flipCheap.arcs[0].cost = -2;
  flipCheap.arcs.push_back({1, 0, 1.0});
  // Node 0 now takes 4 units, so the arc carries -4 at cost -4.
  Net flipNegative = Pair(-4, 5);  // the reversed arc carries the flow back
  flipNegative.arcs[0].lower = -1e12;
  // Free arcs (no bound either way, -1e20 and 1e20 as the readers give them).
  auto freeNet = [](int32_t n, std::vector<double> supplies, std::vector<Arc> arcs) {
    Net net;
    net.n = n;
    net.Supplies(supplies);
    for (Arc& a : arcs)
      if (a.lower == -kInf) a.lower = -1e20;
    net.arcs = arcs;
    return net;
  };

  // On a path, both arcs carry 5, for 5 + 5 = 10. Reversed, the free arc carries -5, giving -5 + 5
  // = 0. The cycle of costs -1 and 0 is held at 10 by the capacity, giving -10. Parallel free arcs
  // of costs 1 and 2 with x and 1 - x cost 2 - x, which has no floor. A free self loop of cost 1
  // can carry any negative amount.
  const std::vector<Case> cases = {
      {"supply 5 over capacity 10", Pair(5, 10), 0, kMcfOptimal, 5, {5}},
      {"equalities summing to 2", allEqTwo, 0, kMcfInfeasible, 0, {}},
      {"no nodes", empty, 0, kMcfInfeasible, 0, {}},
      {"ranged node without arcs", rangedAlone, 0, kMcfOptimal, 0, {}},
      {"negative cycle, no capacity", negCycle, 0, kMcfUnbounded, 0, {}},
      {"lower bound 2", lower2, 0, kMcfOptimal, 5, {5}},
      // An amount that cannot leave its node is infeasible at any size.
      {"artificial flow 2e-4", artificial(2e-4), 1, kMcfInfeasible, 0, {}},
      {"artificial flow 5e-5", artificial(5e-5), 1, kMcfInfeasible, 0, {}},
      {"artificial flow 3e-12", artificial(3e-12), 1, kMcfInfeasible, 0, {}},
      {"unbounded below, bounded above", flip, 0, kMcfOptimal, 3, {3}},
      {"unbounded below at its upper bound", flipCheap, 0, kMcfOptimal, -10 + 2, {5, 2}},
      {"unbounded below, negative flow", flipNegative, 0, kMcfOptimal, -4, {-4}},
      {"free arc on a path", freeNet(3, {5, 0, -5}, {{0, 1, 1, -kInf}, {1, 2, 1, 0, 10}}), 0, kMcfOptimal, 10,
       {5, 5}},
      {"free arc carrying flow back", freeNet(3, {5, 0, -5}, {{1, 0, 1, -kInf}, {1, 2, 1, 0, 10}}), 0, kMcfOptimal, 0,
       {-5, 5}},
      {"free arc held by a capacity", freeNet(2, {0, 0}, {{0, 1, -1, -kInf}, {1, 0, 0, 0, 10}}), 0, kMcfOptimal, -10,
       {10, 10}},
      {"free arc in a negative cycle", freeNet(2, {0, 0}, {{0, 1, -1, -kInf}, {1, 0, 0, 0}}), 0, kMcfUnbounded, 0, {}},
      {"parallel free arcs of two costs", freeNet(2, {1, -1}, {{0, 1, 1, -kInf}, {0, 1, 2, -kInf}}), 0, kMcfUnbounded,
       0, {}},
      {"free self loop of cost 0", freeNet(2, {1, -1}, {{0, 0, 0, -kInf}, {0, 1, 1, 0, 3}}), 0, kMcfOptimal, 1, {0, 1}},
      {"free self loop of cost 1", freeNet(2, {1, -1}, {{0, 0, 1, -kInf}, {0, 1, 1, 0, 3}}), 0, kMcfUnbounded, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // parms_ is shared across iterations, so each case sets noSplit itself rather than inheriting
    // the previous one.
    parms_->noSplit = c.noSplit;
    Net net = c.net;
    net.name = c.name;
    const Result r = Solve(net);
    // The return code stays 0 for infeasible and unbounded problems; only the status gives the
    // outcome.
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.status, c.status);
    if (c.status == kMcfOptimal) { EXPECT_NEAR(r.objective, c.objective, 1e-9); }
    if (!c.flows.empty()) { EXPECT_EQ(r.flows, c.flows); }
  }
}

TEST_F(Mcf, OnePivotForOnePairAndOneMoreIterationWithLowerBounds) {
  // Pair(5, 10) is solved in a single iteration.
  EXPECT_EQ(Solve(Pair(5, 10)).iterations, 1);
  // The same problem with 2 of the 5 carried by a lower bound.
  Net shifted = Pair(3, 8);
  // Removing the lower bound 2 from Pair(5, 10) leaves supply 5 - 2 = 3 and capacity 10 - 2 = 8,
  // which is Pair(3, 8). The lower-bound form must take exactly one iteration more.
  Net lower = Pair(5, 10);
  lower.arcs[0].lower = 2;
  const Result a = Solve(shifted), b = Solve(lower);
  EXPECT_EQ(b.iterations, a.iterations + 1);
  // Flows come back in the caller's terms, lower bound included: 5, not 3.
  EXPECT_EQ(b.flows, std::vector<double>{5});
}

TEST_F(Mcf, SolvedTreeKeepsItsInvariants) {
  const Net net = RandomNet("random", 7, 40, 200, 15, 20, 25);
  GraphThin* thin = BuildThin(&env_, net);
  // With noSplit the whole network is one record, so arcPos and the tree checked below belong to
  // the top-level record.
  parms_->noSplit = 1;
  int32_t rc = -1;
  GraphMCF* mcf = QVGR_GraphMCF_CalcMcf(thin, parms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(mcf->solverStatus, kMcfOptimal);
  EXPECT_GT(mcf->iterations, 10);
  EXPECT_TRUE(GraphMCF_CheckTree(mcf));
  // The mixed order is a permutation.
  std::vector<int32_t> seen(net.arcs.size(), 0);
  // arcPos maps each arc number to its internal position. .at throws on an out-of-range position,
  // and a count of exactly one at every position shows the map is a permutation.
  for (size_t i = 0; i < net.arcs.size(); ++i) ++seen.at(mcf->arcPos[i]);
  EXPECT_EQ(seen, std::vector<int32_t>(net.arcs.size(), 1));
  QVGR_GraphMCF_Free(mcf);
  QVGR_GraphThin_Free(thin);
}

// ---------------------------------------------------------------- components

Net ThreeParts() {
  // Three random networks with their own seeds, concatenated; the component test expects at least
  // three components from them.
  return Concat("three", {RandomNet("a", 1, 8, 30, 3, 9, 20), RandomNet("b", 2, 6, 20, 2, 9, 20),
                          RandomNet("c", 3, 7, 25, 3, 9, 20)});
}

TEST_F(Mcf, ComponentsSolveLikeTheWholeAndMapTheirFlowsBack) {
  const Net net = ThreeParts();
  GraphThin* thin = BuildThin(&env_, net);
  int32_t rc = -1;
  GraphMCF* mcf = QVGR_GraphMCF_CalcMcf(thin, parms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_GE(mcf->numComps, 3);
  ASSERT_EQ(mcf->solverStatus, kMcfOptimal);
  std::vector<double> flows(net.arcs.size());
  ASSERT_EQ(QVGR_GraphMCF_GetPrimal(mcf, flows.data()), 0);
  double sum = 0;
  // Recomputes the objective from the mapped-back flows and the caller's costs. Equality shows
  // each component's flows landed on their original arcs.
  for (size_t a = 0; a < flows.size(); ++a) sum += flows[a] * net.arcs[a].cost;
  EXPECT_DOUBLE_EQ(sum, QVGR_GraphMCF_GetObjective(mcf));
  QVGR_GraphMCF_Free(mcf);

  // The same thin graph is reused. Solving it whole must give the same objective, with no
  // component records.
  parms_->noSplit = 1;
  mcf = QVGR_GraphMCF_CalcMcf(thin, parms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(mcf->numComps, 0);
  EXPECT_EQ(mcf->comps, nullptr);
  EXPECT_EQ(mcf->solverStatus, kMcfOptimal);
  EXPECT_DOUBLE_EQ(QVGR_GraphMCF_GetObjective(mcf), sum);
  QVGR_GraphMCF_Free(mcf);
  QVGR_GraphThin_Free(thin);
}

TEST_F(Mcf, InfeasibleFirstComponentStopsTheLoop) {
  // Union-find numbers the part with the highest root first: the infeasible
  // pair sits at the high node ids.
  Net bad = Pair(5, 2);
  // Concat appends in order, so the infeasible pair takes node ids 4 and 5. comps[0] starting at
  // node 4 confirms it was solved first.
  const Net net = Concat("stops", {Pair(1, 10), Pair(1, 10), bad});
  GraphThin* thin = BuildThin(&env_, net);
  int32_t rc = -1;
  GraphMCF* mcf = QVGR_GraphMCF_CalcMcf(thin, parms_, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(mcf->numComps, 3);
  EXPECT_EQ(mcf->comps[0]->nodeMap[0], 4);
  // Once a component is infeasible the loop stops. Later components stay unsolved, and the whole
  // record takes the infeasible status.
  EXPECT_EQ(mcf->comps[0]->solverStatus, kMcfInfeasible);
  EXPECT_EQ(mcf->comps[1]->solverStatus, kMcfNotSolved);
  EXPECT_EQ(mcf->comps[2]->solverStatus, kMcfNotSolved);
  EXPECT_EQ(mcf->solverStatus, kMcfInfeasible);
  QVGR_GraphMCF_Free(mcf);
  QVGR_GraphThin_Free(thin);
}

// Appends the iteration count to the vector given as context and returns 1, which the interrupt
// test shows ends the running component.
int32_t Interrupt(void* context, int32_t iterations) {
  auto* calls = static_cast<std::vector<int32_t>*>(context);
  calls->push_back(iterations);
  return 1;
}

TEST_F(Mcf, InterruptStopsOneComponentAndTheOthersAreSolved) {
  // A network needing more than 10000 pivots, then two pairs.
  const Net big = RandomNet("big", 5, 5000, 50000, 2500, 100, 0);
  const Net net = Concat("interrupt", {Pair(1, 10), Pair(2, 10), big});
  std::vector<int32_t> calls;
  ASSERT_EQ(QVGR_GraphMCFParms_SetPtr(parms_, kMcfParmContext, &calls), 0);
  ASSERT_EQ(QVGR_GraphMCFParms_SetCallback(parms_, kMcfParmCallback, Interrupt), 0);
  GraphThin* thin = BuildThin(&env_, net);
  int32_t rc = -1;
  GraphMCF* mcf = QVGR_GraphMCF_CalcMcf(thin, parms_, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(mcf->numComps, 3);
  EXPECT_EQ(mcf->comps[0]->solverStatus, kMcfInterrupted);
  // Exactly one call, at iteration 10000; its return of 1 ends the big component there.
  EXPECT_EQ(calls, std::vector<int32_t>{10000});
  // The interrupt ends only the big component. The two pairs are still solved, while the record as
  // a whole reports interrupted.
  EXPECT_EQ(mcf->comps[1]->solverStatus, kMcfOptimal);
  EXPECT_EQ(mcf->comps[2]->solverStatus, kMcfOptimal);
  EXPECT_EQ(mcf->solverStatus, kMcfInterrupted);
  QVGR_GraphMCF_Free(mcf);
  QVGR_GraphThin_Free(thin);
  // The callback and context stay on env_ and point at this test's local vector, so they are
  // cleared before it goes out of scope.
  env_.mcfCallback = nullptr;
  env_.mcfContext = nullptr;
}

TEST_F(Mcf, TimeLimitBeforeAComponentEndsTheSolve) {
  // A limit of -1 has already passed before the first component, so no component is solved.
  parms_->timeLimit = -1;
  const Net net = ThreeParts();
  GraphThin* thin = BuildThin(&env_, net);
  int32_t rc = -1;
  GraphMCF* mcf = QVGR_GraphMCF_CalcMcf(thin, parms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(mcf->solverStatus, kMcfTimeLimit);
  EXPECT_EQ(mcf->comps[0]->solverStatus, kMcfNotSolved);
  QVGR_GraphMCF_Free(mcf);
  QVGR_GraphThin_Free(thin);
}

TEST_F(Mcf, LogsOfComponentsAndIterations) {
  MsgLog log;
  env_.log = &log.base;
  parms_->msgLevel = 2;
  // Three independent pairs with supplies 1, 2 and 3, each its own component.
  const Net net = Concat("log", {Pair(1, 10), Pair(2, 10), Pair(3, 10)});
  {
    SCOPED_TRACE("log level 2: the component log, period 1");
    parms_->logLevel = 2;
    Result r = Solve(net);
    EXPECT_EQ(r.status, kMcfOptimal);
    EXPECT_EQ(log.Count(527), 1);
    // At log level 2, message 527 appears once and 528 once per component, with its first argument
    // running 1, 2, 3.
    EXPECT_EQ(log.FirstInts(528), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(log.Count(526), 0);
    EXPECT_EQ(log.Count(539), 0);
  }
  {
    SCOPED_TRACE("log level 3: per component and the iteration log");
    log.msgs.clear();
    parms_->logLevel = 3;
    parms_->logFreq = -1;
    Result r = Solve(net);
    EXPECT_EQ(r.status, kMcfOptimal);
    EXPECT_EQ(log.Count(527), 0);
    // At level 3 the summary 527 is gone. Each component gets 539 with 1, 2, 3 in turn, plus one
    // 525 and one 535.
    EXPECT_EQ(log.FirstInts(539), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(log.Count(526), 3);                              // one header per component
    EXPECT_EQ(log.FirstInts(525), (std::vector<int32_t>{1, 1, 1}));
    EXPECT_EQ(log.Count(535), 3);
  }
  {
    SCOPED_TRACE("one component: message 532");
    log.msgs.clear();
    parms_->logLevel = 2;
    // With a single component, message 532 appears once with argument 1.
    Result r = Solve(Pair(1, 10));
    EXPECT_EQ(log.FirstInts(532), std::vector<int32_t>{1});
  }
  // log is a local, so the environment must stop pointing at it.
  env_.log = nullptr;
}

// ---------------------------------------------------------------- parameters and API

TEST_F(Mcf, ParametersByIdAndTheReportedObjective) {
  MsgLog log;
  env_.log = &log.base;
  EXPECT_EQ(parms_->logFreq, -1);
  EXPECT_EQ(parms_->reserved8, INT32_MAX);
  // Ids 3 and 11 are refused by the integer setter, 10 by the double setter, 3 by the pointer
  // setter and 2 by the callback setter, each with QV_ARGERROR.
  EXPECT_EQ(QVGR_GraphMCFParms_SetInt(parms_, 3, 1), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMCFParms_SetInt(parms_, 11, 1), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMCFParms_SetDouble(parms_, 10, 1), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMCFParms_SetPtr(parms_, 3, nullptr), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMCFParms_SetCallback(parms_, 2, Interrupt), QV_ARGERROR);
  EXPECT_TRUE(log.msgs.empty()) << "the setters do not print";
  env_.log = nullptr;

  const double base = Solve(Pair(5, 10)).objective;
  EXPECT_EQ(QVGR_GraphMCFParms_SetInt(parms_, kMcfParmReserved8, 5), 0);
  EXPECT_EQ(parms_->reserved8, 5);
  EXPECT_EQ(Solve(Pair(5, 10)).objective, base);
  EXPECT_EQ(QVGR_GraphMCFParms_SetDouble(parms_, kMcfParmObjConst, 10), 0);
  EXPECT_EQ(QVGR_GraphMCFParms_SetDouble(parms_, kMcfParmObjMult, 2), 0);
  EXPECT_EQ(QVGR_GraphMCFParms_SetInt(parms_, kMcfParmNoSplit, 1), 0);
  // The reported objective is the multiplier times the flow cost plus the constant: 2 x 5 + 10 =
  // 30.
  EXPECT_EQ(Solve(Pair(5, 10)).objective, 30);
}

TEST_F(Mcf, NewCostsGoToTheArcsInternalPositions) {
  // Two routes from 0 to 2; the direct arc is listed last so that its
  // internal position differs from its number.
  Net net;
  net.n = 3;
  net.Supplies({4, 0, -4});
  // The route 0->1->2 costs 2 per unit, or 8 for all 4 units. At cost 10 the direct arc 6 would
  // cost 40, but a new cost of 1 makes it 4.
  net.arcs = {{0, 1, 1}, {1, 2, 1}, {1, 0, 5}, {2, 1, 5}, {2, 0, 5}, {1, 0, 5}, {0, 2, 10}};
  parms_->noSplit = 1;
  GraphThin* thin = BuildThin(&env_, net);
  int32_t rc = -1;
  GraphMCF* mcf = QVGR_GraphMCF_Create(thin, parms_, nullptr, &rc);
  ASSERT_EQ(rc, 0);
  // Ensures the arc's internal position differs from its number, so the test can tell the two
  // apart.
  ASSERT_NE(mcf->arcPos[6], 6);
  const std::vector<double> costs = {1, 1, 5, 5, 5, 5, 1};
  const int32_t direct = 6, badArc = 7;
  // Arc 7 does not exist, and a full array of 8 costs is refused for a problem with 7 arcs.
  EXPECT_EQ(QVGR_GraphMCF_SetCosts(mcf, 1, &badArc, costs.data()), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMCF_SetCosts(mcf, 8, nullptr, costs.data()), QV_ARGERROR);
  // Only the direct arc gets a new cost. The optimum then sends all 4 units over it: objective 4,
  // flow 4 on arc 6 and none elsewhere.
  ASSERT_EQ(QVGR_GraphMCF_SetCosts(mcf, 1, &direct, costs.data()), 0);
  ASSERT_EQ(QVGR_GraphMCF_Solve(mcf, parms_), 0);
  EXPECT_EQ(mcf->solverStatus, kMcfOptimal);
  EXPECT_EQ(mcf->primalObj, 4);
  std::vector<double> flows(7);
  ASSERT_EQ(QVGR_GraphMCF_GetPrimal(mcf, flows.data()), 0);
  EXPECT_EQ(flows, (std::vector<double>{0, 0, 0, 0, 0, 0, 4}));
  // Solved once: the record's problem was rewritten.
  EXPECT_EQ(QVGR_GraphMCF_Solve(mcf, parms_), QV_ARGERROR);
  QVGR_GraphMCF_Free(mcf);

  // With components the costs follow each component arc's problem arc.
  parms_->noSplit = 0;
  const Net two = Concat("two", {net, Pair(1, 3)});
  QVGR_GraphThin_Free(thin);
  thin = BuildThin(&env_, two);
  mcf = QVGR_GraphMCF_Create(thin, parms_, nullptr, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(mcf->numComps, 2);
  std::vector<double> all = {1, 1, 5, 5, 5, 5, 1, 7};
  // With components, setting costs by an index list is refused. The whole-array form is accepted,
  // and each component arc takes its problem arc's cost.
  EXPECT_EQ(QVGR_GraphMCF_SetCosts(mcf, 1, &direct, all.data()), QV_ARGERROR);
  ASSERT_EQ(QVGR_GraphMCF_SetCosts(mcf, 8, nullptr, all.data()), 0);
  ASSERT_EQ(QVGR_GraphMCF_Solve(mcf, parms_), 0);
  // The components solve independently: 4 on the first network plus 7 for the pair's one unit at
  // cost 7.
  EXPECT_EQ(mcf->primalObj, 4 + 7);
  QVGR_GraphMCF_Free(mcf);
  QVGR_GraphThin_Free(thin);
}

TEST_F(Mcf, CalcMcfLeavesNoClockBehindAndASecondSolveIsRefused) {
  GraphThin* thin = BuildThin(&env_, ThreeParts());
  int32_t rc = -1;
  GraphMCF* mcf = QVGR_GraphMCF_CalcMcf(thin, parms_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(mcf->totalTimer, nullptr);
  for (int32_t c = 0; c < mcf->numComps; ++c) EXPECT_EQ(mcf->comps[c]->totalTimer, nullptr);
  // A record already solved by CalcMcf cannot be solved again. A null record is a no-op returning
  // 0, while null parameters are refused.
  EXPECT_EQ(QVGR_GraphMCF_Solve(mcf, parms_), QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMCF_Solve(nullptr, parms_), 0);
  EXPECT_EQ(QVGR_GraphMCF_Solve(mcf, nullptr), QV_ARGERROR);
  int32_t a = -9, b = -9, c = -9, d = -9;
  EXPECT_EQ(QVGR_GraphMCF_GetLPCounts(mcf, &a, &b, &c, &d), 0);
  // A record built from a graph reports 0 original rows and columns and -1 for both network
  // counts.
  EXPECT_EQ(std::vector<int32_t>({a, b, c, d}), (std::vector<int32_t>{0, 0, -1, -1}));
  EXPECT_EQ(QVGR_GraphMCF_GetIndexMap(mcf), nullptr);
  EXPECT_EQ(QVGR_GraphMCF_SetBasisCodes(mcf, 'B', 'U', 'L', 'X'), 0);
  EXPECT_EQ(std::string(mcf->basisCodes, 4), "BULX");
  QVGR_GraphMCF_Free(mcf);
  QVGR_GraphThin_Free(thin);
  // A null graph gives a null record with QV_ARGERROR, and freeing null returns 0.
  EXPECT_EQ(QVGR_GraphMCF_CalcMcf(nullptr, parms_, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(QVGR_GraphMCF_Free(nullptr), 0);
}

// Every allocation of create and solve fails in turn, once and for good:
// each run ends solved or with QV_NOMEM and gives back all its memory.
TEST_F(Mcf, OutOfMemoryEndsCleanly) {
  const Net net = Concat("oom", {RandomNet("a", 4, 10, 40, 4, 9, 20), Pair(2, 5)});
  const Result plain = Solve(net);
  ASSERT_EQ(plain.rc, 0);
  GraphThin* thin = BuildThin(&env_, net);
  // Memory in use while the thin graph is alive; every run must return to exactly this.
  const int64_t before = InUse();
  // With keep false only allocation k fails; with keep true, allocation k and every later one
  // fail.
  for (bool keep : {false, true}) {
    // k rises until it passes the run's last allocation. No fault is then injected, and the loop
    // ends.
    for (int64_t k = 1;; ++k) {
      qvk::SetFaultPlan({k, keep, 0});
      int32_t rc = -1;
      GraphMCF* mcf = QVGR_GraphMCF_CalcMcf(thin, parms_, &rc);
      // Read before the plan is cleared. Zero means run k made fewer than k allocations.
      const int64_t injected = qvk::FaultsInjected();
      qvk::SetFaultPlan({});
      EXPECT_TRUE(rc == 0 || rc == QV_NOMEM) << "allocation " << k << " rc " << rc;
      if (rc == 0) { EXPECT_EQ(mcf->solverStatus, plain.status) << "allocation " << k; }
      // Frees whatever CalcMcf returned, null included.
      QVGR_GraphMCF_Free(mcf);
      EXPECT_EQ(InUse(), before) << "allocation " << k;
      if (injected == 0) break;
    }
  }
  QVGR_GraphThin_Free(thin);
}

}  // namespace
