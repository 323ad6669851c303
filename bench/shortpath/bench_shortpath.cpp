// Times weighted shortest paths on random undirected graphs with positive
// weights: single source on N nodes and M links (engine and LEMON's
// Dijkstra on the same links), and all pairs on P nodes and Q links (one
// engine search per source, each row copied into a P x P matrix, as a
// distance matrix is delivered; then again on the flat copy of the links
// kept by the result). Graph building is excluded; each time is the
// best of three runs. With --edges FILE and --ap-edges FILE it writes the
// links the graphs hold (int32 from, int32 to, double weight per link,
// native order) for compare.py, which times igraph and prints the ratios.
//
//   bench_shortpath [--nodes N] [--links M] [--ap-nodes P] [--ap-links Q] [--seed S]
//                   [--edges FILE] [--ap-edges FILE]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "graph/grattr.h"
#include "graph/graph.h"
#include "graph/grpath.h"
#include "kernel/qvk.h"
#include "lemon_peer.h"
#include "qv/hostglue.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

template <typename F>
double Best(F run) {
  double best = 1e30;
  for (int r = 0; r < 3; ++r) {
    const auto t0 = Clock::now();
    run();
    best = std::min(best, Seconds(t0, Clock::now()));
  }
  return best;
}

struct Links {
  std::vector<int32_t> from, to;
  std::vector<double> w;
};

// Random links without self links, weights in (0, 1]; the graph drops
// repeated pairs, so the links written out are read back from it.
Graph* BuildRandom(EngineEnv* env, int32_t n, int64_t m, uint64_t seed, Links* held) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int32_t> pick(0, n - 1);
  std::uniform_real_distribution<double> weight(0.0, 1.0);
  Links raw;
  raw.from.reserve(m);
  raw.to.reserve(m);
  raw.w.reserve(m);
  while (static_cast<int64_t>(raw.from.size()) < m) {
    const int32_t u = pick(rng), v = pick(rng);
    if (u == v) continue;
    raw.from.push_back(u);
    raw.to.push_back(v);
    raw.w.push_back(1.0 - weight(rng));
  }
  GraphInitFlags flags{};
  flags.dijkstra = 1;
  flags.bfs = 1;
  int32_t rc = 0;
  Graph* g = Graph_CreateFromArrays(env, n, static_cast<int32_t>(m), raw.from.data(), raw.to.data(), raw.w.data(),
                                    nullptr, &flags, nullptr, &rc);
  if (g == nullptr || rc != 0) {
    std::fprintf(stderr, "graph build failed: %d\n", rc);
    std::exit(1);
  }
  for (PtrListNode* ln = g->links->head; ln != nullptr; ln = ln->next) {
    auto* link = static_cast<GraphLink*>(ln->data);
    held->from.push_back(link->from->id);
    held->to.push_back(link->to->id);
    held->w.push_back(QVGR_Graph_GetLinkWeight(link, g));
  }
  return g;
}

void Write(const char* path, const Links& l) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return;
  for (size_t k = 0; k < l.from.size(); ++k) {
    std::fwrite(&l.from[k], 4, 1, f);
    std::fwrite(&l.to[k], 4, 1, f);
    std::fwrite(&l.w[k], 8, 1, f);
  }
  std::fclose(f);
}

// Sum of the finite distances, to see that both sides computed the same.
double Checksum(const double* d, int64_t count) {
  double s = 0;
  for (int64_t i = 0; i < count; ++i)
    if (d[i] < 1e20) s += d[i];
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t nodes = 1000000, links = 10000000, apNodes = 2000, apLinks = 20000;
  uint64_t seed = 12345;
  const char* edgesOut = nullptr;
  const char* apEdgesOut = nullptr;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--nodes")) nodes = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--links")) links = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--ap-nodes")) apNodes = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--ap-links")) apLinks = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--edges")) edgesOut = argv[i + 1];
    else if (!std::strcmp(argv[i], "--ap-edges")) apEdgesOut = argv[i + 1];
  }
  Host_SetKernel(qvk::Kernel());
  QvPoolDesc desc{1, 0, 0};
  QvPool* pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "bench shortpath");
  EngineEnv env{};
  env.pool = pool;
  int32_t rc = 0;
  GraphShortPathParms* parms = GraphShortPathParms_Create(&env, &rc);
  (void)QVGR_GraphShortPathParms_SetInt(parms, kShortPathParmWeighted, 1);

  // ---- single source
  Links held;
  Graph* g = BuildRandom(&env, static_cast<int32_t>(nodes), links, seed, &held);
  if (edgesOut != nullptr) Write(edgesOut, held);
  std::printf("single source: nodes %lld, links %zu\n", static_cast<long long>(nodes), held.from.size());
  GraphShortPath* r = GraphShortPath_Create(g, nullptr, &rc);
  double t = Best([&] { rc = QVGR_GraphShortPath_DijkstraMem3(g, parms, r, 0); });
  std::printf("engine single source: %.3f s, checksum %.6f\n", t, Checksum(r->dist, nodes));

  double sum = 0;
  const double tl = LemonSingleSource(static_cast<int32_t>(nodes), static_cast<int64_t>(held.from.size()),
                                      held.from.data(), held.to.data(), held.w.data(), 0, &sum);
  std::printf("lemon single source: %.3f s, checksum %.6f\n", tl, sum);
  QVGR_GraphShortPath_Free(r);
  QVGR_Graph_Free(g);

  // ---- all pairs
  Links apHeld;
  Graph* ga = BuildRandom(&env, static_cast<int32_t>(apNodes), apLinks, seed + 1, &apHeld);
  if (apEdgesOut != nullptr) Write(apEdgesOut, apHeld);
  std::printf("all pairs: nodes %lld, links %zu\n", static_cast<long long>(apNodes), apHeld.from.size());
  GraphShortPath* ra = GraphShortPath_Create(ga, nullptr, &rc);
  std::vector<double> matrix(static_cast<size_t>(apNodes * apNodes));
  t = Best([&] {
    for (int32_t s = 0; s < apNodes; ++s) {
      rc = QVGR_GraphShortPath_DijkstraMem3(ga, parms, ra, s);
      std::memcpy(matrix.data() + static_cast<size_t>(s) * apNodes, ra->dist, sizeof(double) * apNodes);
    }
  });
  std::printf("engine all pairs: %.3f s, checksum %.6f\n", t, Checksum(matrix.data(), apNodes * apNodes));
  // The same searches on the flat copy of the links the result keeps (parms
  // id 3), as SHORTPATH runs them between many pairs.
  (void)QVGR_GraphShortPathParms_SetInt(parms, kShortPathParmKeepLayout, 1);
  t = Best([&] {
    for (int32_t s = 0; s < apNodes; ++s) {
      rc = QVGR_GraphShortPath_DijkstraMem3(ga, parms, ra, s);
      std::memcpy(matrix.data() + static_cast<size_t>(s) * apNodes, ra->dist, sizeof(double) * apNodes);
    }
  });
  std::printf("engine all pairs, kept layout: %.3f s, checksum %.6f\n", t,
              Checksum(matrix.data(), apNodes * apNodes));
  QVGR_GraphShortPath_Free(ra);
  QVGR_Graph_Free(ga);
  QVGR_GraphShortPathParms_Free(parms);
  qvPoolDestroy(pool);
  return rc == 0 ? 0 : 1;
}
