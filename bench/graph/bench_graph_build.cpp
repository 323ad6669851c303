// Builds a Graph from a GraphThin of N nodes and M random links and prints
// the time of the conversion, of the neighbour-id caches, and the peak pool
// memory per link. With --edges FILE it also writes the links (int32 pairs,
// native order) for compare_igraph.py and compare_scale.py. --powerlaw draws
// both ends from a Zipf-like law (node i with weight 1/(i+1)^0.8, ids
// shuffled) instead of uniformly; --components 1 also times the union-find
// components on the thin graph and the depth-first ones on the built graph.
// --load FILE reads the links from such a file instead of drawing them (the
// links are then the file's), so the build starts as soon after the process
// does as a peer's that reads the same file.
//
//   bench_graph_build [--nodes N] [--links M] [--seed S] [--edges FILE]
//                     [--load FILE] [--powerlaw 1] [--components 1]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graph/graph.h"
#include "graph/grcomp.h"
#include "base/grparms.h"
#include "graph/grthin.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}


// User and system CPU seconds of the process so far.
struct Cpu {
  double user, sys;
};
Cpu CpuNow() {
  struct rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return {ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6, ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6};
}

// Components of one algorithm, timed (wall and CPU seconds); the count or -1.
int32_t TimedComponents(Graph* g, GraphThin* thin, EngineEnv* env, int32_t algorithm, double* seconds, double* cpu) {
  int32_t rc = 0;
  GraphConCompParms* cp = GraphConCompParms_Create(env, &rc);
  QVGR_GraphConCompParms_SetInt(cp, kConCompParmAlgorithm, algorithm);
  const Cpu c0 = CpuNow();
  const auto t0 = std::chrono::steady_clock::now();
  GraphConComp* c = QVGR_GraphConComp_CalcComp(g, thin, cp, &rc);
  *seconds = Seconds(t0, std::chrono::steady_clock::now());
  const Cpu c1 = CpuNow();
  *cpu = c1.user - c0.user + c1.sys - c0.sys;
  const int32_t count = rc == 0 ? QVGR_GraphConComp_GetNumComp(c) : -1;
  QVGR_GraphConComp_Free(c);
  QVGR_GraphConCompParms_Free(cp);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t nodes = 1000000, links = 10000000;
  uint64_t seed = 12345;
  const char* edgesOut = nullptr;
  const char* edgesIn = nullptr;
  bool powerLaw = false, components = false;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--powerlaw")) powerLaw = std::atoi(argv[i + 1]) != 0;
    if (!std::strcmp(argv[i], "--components")) components = std::atoi(argv[i + 1]) != 0;
    if (!std::strcmp(argv[i], "--nodes")) nodes = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--links")) links = std::atoll(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--edges")) edgesOut = argv[i + 1];
    else if (!std::strcmp(argv[i], "--load")) edgesIn = argv[i + 1];
  }
  std::FILE* in = nullptr;
  if (edgesIn != nullptr) {
    if ((in = std::fopen(edgesIn, "rb")) == nullptr || std::fseek(in, 0, SEEK_END) != 0) {
      std::fprintf(stderr, "cannot read %s\n", edgesIn);
      return 1;
    }
    links = std::ftell(in) / 8;
    std::rewind(in);
  }
  Host_SetKernel(qvk::Kernel());
  QvPoolDesc desc{1, 0, 0};
  QvPool* pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "bench graph");
  EngineEnv env{};
  env.pool = pool;
  int32_t rc = 0;
  GraphParms* parms = GraphParms_Create(&env, &rc);
  QVGR_GraphParms_SetInt(parms, GRAPHPARMS_LOGLEVEL, 0);

  GraphThin* thin = QVGR_GraphThin_Create2(parms, static_cast<int32_t>(nodes), static_cast<int32_t>(links), &rc);
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int32_t> pick(0, static_cast<int32_t>(nodes - 1));
  if (in != nullptr) {
    std::vector<int32_t> chunk(1 << 20);
    size_t got = 0;
    while ((got = std::fread(chunk.data(), sizeof(int32_t), chunk.size(), in)) >= 2)
      for (size_t k = 0; k + 1 < got; k += 2) QVGR_GraphThin_AddLink(thin, chunk[k], chunk[k + 1], 1.0, 1.0);
    std::fclose(in);
  } else if (powerLaw) {
    // Draws by Walker's alias table (one slot and one coin per draw, so the
    // links are ready as soon as uniform ones), then a shuffled id per rank
    // so hubs are spread over the id range.
    const auto count = static_cast<size_t>(nodes);
    std::vector<double> prob(count);
    std::vector<int32_t> alias(count, 0), small, large;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += prob[i] = std::pow(static_cast<double>(i + 1), -0.8);
    for (size_t i = 0; i < count; ++i) {
      prob[i] *= static_cast<double>(count) / sum;
      (prob[i] < 1.0 ? small : large).push_back(static_cast<int32_t>(i));
    }
    while (!small.empty() && !large.empty()) {
      const int32_t s = small.back(), l = large.back();
      small.pop_back();
      alias[static_cast<size_t>(s)] = l;
      prob[static_cast<size_t>(l)] -= 1.0 - prob[static_cast<size_t>(s)];
      if (prob[static_cast<size_t>(l)] < 1.0) {
        large.pop_back();
        small.push_back(l);
      }
    }
    for (int32_t i : small) prob[static_cast<size_t>(i)] = 1.0;
    for (int32_t i : large) prob[static_cast<size_t>(i)] = 1.0;
    std::vector<int32_t> id(count);
    for (size_t i = 0; i < count; ++i) id[i] = static_cast<int32_t>(i);
    std::shuffle(id.begin(), id.end(), rng);
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    auto draw = [&] {
      const auto slot = static_cast<size_t>(pick(rng));
      return id[static_cast<size_t>(coin(rng) < prob[slot] ? static_cast<int32_t>(slot) : alias[slot])];
    };
    for (int64_t k = 0; k < links; ++k) {
      const int32_t a = draw();
      QVGR_GraphThin_AddLink(thin, a, draw(), 1.0, 1.0);
    }
  } else {
    for (int64_t k = 0; k < links; ++k) QVGR_GraphThin_AddLink(thin, pick(rng), pick(rng), 1.0, 1.0);
  }
  thin->numNodes = static_cast<int32_t>(nodes);
  if (edgesOut != nullptr) {
    std::FILE* f = std::fopen(edgesOut, "wb");
    for (int64_t k = 0; f && k < links; ++k) {
      const int32_t e[2] = {thin->from[k], thin->to[k]};
      std::fwrite(e, sizeof e, 1, f);
    }
    if (f) std::fclose(f);
  }
  int64_t inUse0 = 0, peak0 = 0;
  qvPoolUsage(pool, &inUse0, &peak0);

  // Self links are kept so both sides get the same edge list.
  QVGR_GraphParms_SetInt(parms, GRAPHPARMS_DROPSELFLINKS, 0);
  if (components) QVGR_GraphParms_SetInt(parms, GRAPHPARMS_PREP_CONCOMP, 1);
  const Cpu c0 = CpuNow();
  const auto t0 = std::chrono::steady_clock::now();
  Graph* g = QVGR_Graph_CreateFromGraphThin(thin, parms, &rc);
  const auto t1 = std::chrono::steady_clock::now();
  const Cpu c1 = CpuNow();
  const int32_t rcAdj = rc == 0 ? QVGR_Graph_CreateAdjList(g) : rc;
  const auto t2 = std::chrono::steady_clock::now();
  int64_t inUse = 0, peak = 0;
  qvPoolUsage(pool, &inUse, &peak);
  struct rusage ru{};
  getrusage(RUSAGE_SELF, &ru);

  const int32_t made = QVGR_Graph_GetNumLinks(g);
  std::printf("nodes %lld, thin links %lld, graph links %d (duplicates dropped), status %d/%d\n",
              static_cast<long long>(nodes), static_cast<long long>(links), made, rc, rcAdj);
  std::printf("build from thin graph: %.3f s\n", Seconds(t0, t1));
  std::printf("neighbour-id caches:   %.3f s\n", Seconds(t1, t2));
  std::printf("graph memory: %.1f MB, %.1f bytes per link (thin graph %.1f MB apart)\n",
              (inUse - inUse0) / 1e6, static_cast<double>(inUse - inUse0) / made, inUse0 / 1e6);
  std::printf("pool peak %.1f MB, process max RSS %.1f MB\n", peak / 1e6, ru.ru_maxrss / 1e3);
  std::printf("build per link: %.1f ns (cpu user %.1f ns, sys %.1f ns)\n", Seconds(t0, t1) * 1e9 / static_cast<double>(links),
              (c1.user - c0.user) * 1e9 / static_cast<double>(links), (c1.sys - c0.sys) * 1e9 / static_cast<double>(links));
  if (components && rc == 0) {
    double tu = 0, td = 0, cpuU = 0, cpuD = 0;
    const int32_t cu = TimedComponents(nullptr, thin, &env, kConCompUnionFind, &tu, &cpuU);
    const int32_t cd = TimedComponents(g, nullptr, &env, kConCompDepthFirst, &td, &cpuD);
    std::printf("union-find components:  %.3f s, %.1f ns per link (cpu %.1f ns), %d components\n", tu,
                tu * 1e9 / static_cast<double>(links), cpuU * 1e9 / static_cast<double>(links), cu);
    std::printf("depth-first components: %.3f s, %.1f ns per link (cpu %.1f ns), %d components\n", td,
                td * 1e9 / static_cast<double>(links), cpuD * 1e9 / static_cast<double>(links), cd);
  }
  const auto t3 = std::chrono::steady_clock::now();
  QVGR_Graph_Free(g);
  const auto t4 = std::chrono::steady_clock::now();
  std::printf("free: %.3f s\n", Seconds(t3, t4));
  QVGR_GraphThin_Free(thin);
  QVGR_GraphParms_Free(parms);
  qvPoolDestroy(pool);
  return rc == 0 && rcAdj == 0 ? 0 : 1;
}
