// Times the engine's minimum-cost flow (create and solve, QVGR_GraphMCF_CalcMcf)
// against LEMON's NetworkSimplex with its block search pivot rule (64-bit
// integers) on the same generated networks: a connected one (a ring of arcs
// plus random arcs, supply/demand pairs) and one of many components of the
// same total size. Objectives are compared first; each time is the best of
// three runs; the engine's memory is its pool's peak per arc.
//
// With --transport the network is a transport problem instead: n / 2 sources
// and n / 2 sinks, source i supplying 1..1000 units and sink i demanding the
// same, an arc from source i to sink i and random source-to-sink arcs, costs
// 1..100, every capacity the total supply (so none binds).
//
//   bench_mcf [--nodes N] [--arcs M] [--pairs P] [--components C] [--seed S] [--transport 1] [--engine-only 1]
#include <lemon/network_simplex.h>
#include <lemon/smart_graph.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <ctime>
#include <vector>

#include "optim/grmcf.h"
#include "graph/grthin.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU seconds of the process (one thread runs): on a shared machine the
// steadier measure, printed beside the wall times.
double CpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

struct Instance {
  int32_t n = 0;
  std::vector<int32_t> from, to;
  std::vector<int64_t> cost, cap, supply;
};

// `parts` disjoint networks of n / parts nodes, each a ring plus random arcs
// and its share of the supply/demand pairs.
Instance Generate(int32_t n, int32_t m, int32_t pairs, int32_t parts, uint32_t seed) {
  std::mt19937 rng(seed);
  Instance in;
  in.n = n;
  in.supply.assign(n, 0);
  const int32_t size = n / parts;
  for (int32_t p = 0; p < parts; ++p) {
    const int32_t base = p * size;
    const int32_t nodes = p + 1 < parts ? size : n - base;
    const int32_t arcs = p + 1 < parts ? m / parts : m - (m / parts) * (parts - 1);
    auto add = [&](int32_t f, int32_t t) {
      in.from.push_back(base + f);
      in.to.push_back(base + t);
      in.cost.push_back(1 + rng() % 100);
      in.cap.push_back(1 + rng() % 1000);
    };
    for (int32_t u = 0; u < nodes; ++u) add(u, (u + 1) % nodes);
    for (int32_t k = nodes; k < arcs; ++k) {
      const int32_t f = rng() % nodes;
      int32_t t = rng() % nodes;
      if (t == f) t = (t + 1) % nodes;
      add(f, t);
    }
    const int32_t share = p + 1 < parts ? pairs / parts : pairs - (pairs / parts) * (parts - 1);
    for (int32_t k = 0; k < share; ++k) {
      const int64_t amount = 1 + rng() % 100;
      in.supply[base + rng() % nodes] += amount;
      in.supply[base + rng() % nodes] -= amount;
    }
  }
  return in;
}

Instance Transport(int32_t n, int32_t m, uint32_t seed) {
  std::mt19937 rng(seed);
  Instance in;
  const int32_t k = n / 2;
  in.n = 2 * k;
  in.supply.assign(in.n, 0);
  int64_t total = 0;
  for (int32_t i = 0; i < k; ++i) {
    const int64_t amount = 1 + rng() % 1000;
    in.supply[i] = amount;
    in.supply[k + i] = -amount;
    total += amount;
  }
  auto add = [&](int32_t f, int32_t t) {
    in.from.push_back(f);
    in.to.push_back(k + t);
    in.cost.push_back(1 + rng() % 100);
  };
  for (int32_t i = 0; i < k; ++i) add(i, i);
  for (int32_t a = k; a < m; ++a) add(rng() % k, rng() % k);
  in.cap.assign(in.from.size(), total);
  return in;
}

// LEMON's SmartDigraph appends default-made node and arc records whose
// fields it sets right after; GCC 12 at -O2 with the sanitizers takes them
// for uninitialised. The warning is about LEMON's header, not this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
double Lemon(const Instance& in, int64_t* objective, double* cpu) {
  using G = lemon::SmartDigraph;
  G g;
  g.reserveNode(in.n);
  g.reserveArc(static_cast<int>(in.from.size()));
  for (int32_t u = 0; u < in.n; ++u) g.addNode();
  for (size_t a = 0; a < in.from.size(); ++a) g.addArc(g.nodeFromId(in.from[a]), g.nodeFromId(in.to[a]));
  G::ArcMap<int64_t> cost(g), cap(g);
  G::NodeMap<int64_t> supply(g);
  for (size_t a = 0; a < in.from.size(); ++a) {
    cost[g.arcFromId(static_cast<int>(a))] = in.cost[a];
    cap[g.arcFromId(static_cast<int>(a))] = in.cap[a];
  }
  for (int32_t u = 0; u < in.n; ++u) supply[g.nodeFromId(u)] = in.supply[u];
  double best = 1e30;
  *cpu = 1e30;
  for (int r = 0; r < 3; ++r) {
    const double c0 = CpuNow();
    const auto t0 = Clock::now();
    lemon::NetworkSimplex<G, int64_t, int64_t> ns(g);
    ns.upperMap(cap).costMap(cost).supplyMap(supply);
    const auto status = ns.run(lemon::NetworkSimplex<G, int64_t, int64_t>::BLOCK_SEARCH);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    *cpu = std::min(*cpu, CpuNow() - c0);
    *objective = status == lemon::NetworkSimplex<G, int64_t, int64_t>::OPTIMAL ? ns.totalCost<int64_t>() : -1;
  }
  return best;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

double Engine(const Instance& in, double* objective, int32_t* comps, double* bytesPerArc, double* cpu,
              int32_t* iterations) {
  QvPoolDesc desc{};
  QvPool* pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "bench mcf");
  EngineEnv env{};
  env.pool = pool;
  int32_t st = 0;
  const int32_t m = static_cast<int32_t>(in.from.size());
  GraphThin* thin = GraphThin_Alloc(&env, in.n, m, 1, 0, 0, 1, 0, 0, 1, &st);
  for (int32_t a = 0; a < m; ++a)
    (void)QVGR_GraphThin_AddLinkWithBounds(thin, in.from[a], in.to[a], double(in.cost[a]), 0, 0, double(in.cap[a]));
  thin->numNodes = in.n;
  for (int32_t u = 0; u < in.n; ++u) thin->nodeWeights[u] = double(in.supply[u]);
  GraphMCFParms* parms = GraphMCFParms_Create(&env, &st);
  parms->msgLevel = 0;
  int64_t inUse0 = 0, peak = 0;
  double best = 1e30;
  *cpu = 1e30;
  for (int r = 0; r < 3; ++r) {
    qvPoolUsage(pool, &inUse0, &peak);
    const double c0 = CpuNow();
    const auto t0 = Clock::now();
    GraphMCF* mcf = QVGR_GraphMCF_CalcMcf(thin, parms, &st);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    *cpu = std::min(*cpu, CpuNow() - c0);
    int64_t inUse = 0;
    qvPoolUsage(pool, &inUse, &peak);
    *bytesPerArc = double(inUse - inUse0) / m;
    *objective = mcf->solverStatus == kMcfOptimal ? QVGR_GraphMCF_GetObjective(mcf) : -1;
    *comps = mcf->numComps;
    *iterations = mcf->iterations;
    QVGR_GraphMCF_Free(mcf);
  }
  QVGR_GraphMCFParms_Free(parms);
  QVGR_GraphThin_Free(thin);
  qvPoolDestroy(pool);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t n = 50000, m = 500000, pairs = 5000, components = 1000;
  uint32_t seed = 1;
  bool transport = false, engineOnly = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--nodes")) n = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--arcs")) m = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--pairs")) pairs = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--components")) components = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed")) seed = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--transport")) transport = std::atoi(argv[i + 1]) != 0;
    else if (!std::strcmp(argv[i], "--engine-only")) engineOnly = std::atoi(argv[i + 1]) != 0;  // for profiles
  }
  Host_SetKernel(qvk::Kernel());
  int failures = 0;
  for (int32_t parts : {1, components}) {
    if (transport && parts != 1) break;
    const Instance in = transport ? Transport(n, m, seed) : Generate(n, m, pairs, parts, seed);
    int64_t lemonObj = 0;
    double engineObj = 0, bytes = 0;
    int32_t comps = 0, iterations = 0;
    double cl = 0, ce = 0;
    const double tl = engineOnly ? 1.0 : Lemon(in, &lemonObj, &cl);
    const double te = Engine(in, &engineObj, &comps, &bytes, &ce, &iterations);
    const bool same = engineObj == double(lemonObj);
    if (!same) ++failures;
    std::printf("%-18s nodes %d arcs %zu components %d: objective engine %.0f lemon %lld %s\n",
                transport ? "transport" : parts == 1 ? "connected" : "multi-component", in.n, in.from.size(), comps, engineObj,
                static_cast<long long>(lemonObj), same ? "(same)" : "(DIFFERENT)");
    std::printf("%-18s engine %.3f s  lemon %.3f s  ratio engine/lemon %.2f  engine memory %.1f bytes/arc  "
                "%d pivots\n", "", te, tl, te / tl, bytes, iterations);
    std::printf("%-18s cpu: engine %.3f s  lemon %.3f s  ratio engine/lemon %.2f\n", "", ce, cl, ce / cl);
  }
  return failures == 0 ? 0 : 1;
}
