// Times the component calculations on a thin graph of N nodes and M random
// links (build excluded): union-find over the thin graph, depth-first
// components of the undirected graph, strong components of the directed
// graph; then both depth-first walks on a path of P nodes, which must not
// overflow the call stack. With --edges FILE it writes the links (int32
// pairs, native order) for compare_igraph.py.
//
//   bench_components [--nodes N] [--links M] [--seed S] [--path P] [--edges FILE]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "graph/grattr.h"
#include "graph/graph.h"
#include "graph/grcomp.h"
#include "base/grparms.h"
#include "graph/grthin.h"
#include "graph/grtrav.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The best of three runs of one calculation, with its component count.
template <typename F>
double Best(F run, int32_t* count) {
  double best = 1e30;
  for (int r = 0; r < 3; ++r) {
    const auto t0 = Clock::now();
    *count = run();
    best = std::min(best, Seconds(t0, Clock::now()));
  }
  return best;
}

Graph* BuildFrom(GraphThin* thin, GraphParms* parms, int32_t direction) {
  int32_t rc = 0;
  QVGR_GraphParms_SetInt(parms, GRAPHPARMS_DIRECTION, direction);
  QVGR_GraphParms_SetInt(parms, GRAPHPARMS_PREP_CONCOMP, 1);
  Graph* g = QVGR_Graph_CreateFromGraphThin(thin, parms, &rc);
  if (rc != 0) std::fprintf(stderr, "graph build failed: %d\n", rc);
  return rc == 0 ? g : nullptr;
}

int32_t Components(Graph* g, GraphThin* thin, GraphConCompParms* cp, int32_t algorithm) {
  QVGR_GraphConCompParms_SetInt(cp, 2, algorithm);
  int32_t rc = 0;
  GraphConComp* c = QVGR_GraphConComp_CalcComp(g, thin, cp, &rc);
  const int32_t count = rc == 0 ? QVGR_GraphConComp_GetNumComp(c) : -1;
  QVGR_GraphConComp_Free(c);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t nodes = 1000000, links = 10000000, pathNodes = 10000000;
  uint64_t seed = 12345;
  const char* edgesOut = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--nodes")) nodes = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--links")) links = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--path")) pathNodes = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--edges")) edgesOut = argv[i + 1];
  }
  Host_SetKernel(qvk::Kernel());
  QvPoolDesc desc{1, 0, 0};
  QvPool* pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "bench components");
  EngineEnv env{};
  env.pool = pool;
  int32_t rc = 0;
  GraphParms* parms = GraphParms_Create(&env, &rc);
  GraphConCompParms* cp = GraphConCompParms_Create(&env, &rc);

  GraphThin* thin = QVGR_GraphThin_Create2(parms, static_cast<int32_t>(nodes), static_cast<int32_t>(links), &rc);
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int32_t> pick(0, static_cast<int32_t>(nodes - 1));
  for (int64_t k = 0; k < links; ++k) QVGR_GraphThin_AddLink(thin, pick(rng), pick(rng), 1.0, 1.0);
  thin->numNodes = static_cast<int32_t>(nodes);
  if (edgesOut != nullptr) {
    std::FILE* f = std::fopen(edgesOut, "wb");
    for (int64_t k = 0; f && k < links; ++k) {
      const int32_t e[2] = {thin->from[k], thin->to[k]};
      std::fwrite(e, sizeof e, 1, f);
    }
    if (f) std::fclose(f);
  }
  std::printf("nodes %lld, links %lld\n", static_cast<long long>(nodes), static_cast<long long>(links));

  int32_t count = 0;
  double t = Best([&] { return Components(nullptr, thin, cp, kConCompUnionFind); }, &count);
  std::printf("union-find components:  %.3f s, %d components\n", t, count);

  Graph* und = BuildFrom(thin, parms, 0);
  t = Best([&] { return Components(und, nullptr, cp, kConCompDepthFirst); }, &count);
  std::printf("depth-first components: %.3f s, %d components\n", t, count);
  QVGR_Graph_Free(und);

  Graph* dir = BuildFrom(thin, parms, 1);
  t = Best([&] { return Components(dir, nullptr, cp, kConCompDepthFirst); }, &count);
  std::printf("strong components:      %.3f s, %d components\n", t, count);
  QVGR_Graph_Free(dir);
  QVGR_GraphThin_Free(thin);

  // A path 0 -> 1 -> ... -> P-1: one tree as deep as the path.
  if (pathNodes > 1) {
    GraphThin* path = QVGR_GraphThin_Create2(parms, static_cast<int32_t>(pathNodes),
                                             static_cast<int32_t>(pathNodes - 1), &rc);
    for (int64_t k = 0; k + 1 < pathNodes; ++k)
      QVGR_GraphThin_AddLink(path, static_cast<int32_t>(k), static_cast<int32_t>(k + 1), 1.0, 1.0);
    for (int32_t direction : {0, 1}) {
      Graph* g = BuildFrom(path, parms, direction);
      const auto t0 = Clock::now();
      count = Components(g, nullptr, cp, kConCompDepthFirst);
      std::printf("%s path of %lld nodes: %.3f s, %d components\n", direction ? "strong components, directed"
                                                                            : "depth-first components, undirected",
                  static_cast<long long>(pathNodes), Seconds(t0, Clock::now()), count);
      QVGR_Graph_Free(g);
    }
    QVGR_GraphThin_Free(path);
  }
  QVGR_GraphConCompParms_Free(cp);
  QVGR_GraphParms_Free(parms);
  qvPoolDestroy(pool);
  return 0;
}
