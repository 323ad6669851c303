// Times the spanning forest on a random graph of N nodes and M links
// without self links or parallel links (so every peer solves the same
// problem): the engine's create (the sort) and Kruskal together and apart,
// and LEMON's kruskal on the same links. Before the timings it prints each
// side's total weight and tree size, and the engine's memory beyond the
// thin graph. With --edges FILE it writes the links (int32 from, int32 to,
// double weight per link, native order) and with --csv FILE a links data
// set for nodrix, for compare.py.
//
//   bench_mst [--nodes N] [--links M] [--seed S] [--edges FILE] [--csv FILE] [benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "optim/grmst.h"
#include "graph/grthin.h"
#include "kernel/qvk.h"
#include "lemon_mst.h"
#include "qv/hostglue.h"

namespace {

struct Links {
  std::vector<int32_t> from, to;
  std::vector<double> w;
};

Links g_links;
int32_t g_nodes = 1000000;
QvPool* g_pool = nullptr;
QvPool* g_mstPool = nullptr;  // the tree's own allocations, for their peak
EngineEnv g_env{};
EngineEnv g_mstEnv{};
GraphThin* g_thin = nullptr;
GraphMSTParms* g_parms = nullptr;

// Distinct unordered pairs in random order, weights in (0, 1].
Links Generate(int32_t n, int64_t m, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_int_distribution<int32_t> pick(0, n - 1);
  std::vector<uint64_t> keys;
  keys.reserve(static_cast<size_t>(m + m / 8));
  while (true) {
    while (static_cast<int64_t>(keys.size()) < m + m / 16) {
      const uint32_t u = static_cast<uint32_t>(pick(rng)), v = static_cast<uint32_t>(pick(rng));
      if (u != v) keys.push_back(static_cast<uint64_t>(std::min(u, v)) << 32 | std::max(u, v));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (static_cast<int64_t>(keys.size()) >= m) break;
  }
  std::shuffle(keys.begin(), keys.end(), rng);
  keys.resize(static_cast<size_t>(m));
  std::uniform_real_distribution<double> weight(0.0, 1.0);
  Links l;
  for (uint64_t k : keys) {
    const bool flip = (rng() & 1) != 0;  // either end first
    const int32_t a = static_cast<int32_t>(k >> 32), b = static_cast<int32_t>(k & 0xffffffffu);
    l.from.push_back(flip ? b : a);
    l.to.push_back(flip ? a : b);
    l.w.push_back(1.0 - weight(rng));
  }
  return l;
}

void WriteBinary(const char* path, const Links& l) {
  std::FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return;
  for (size_t k = 0; k < l.from.size(); ++k) {
    std::fwrite(&l.from[k], 4, 1, f);
    std::fwrite(&l.to[k], 4, 1, f);
    std::fwrite(&l.w[k], 8, 1, f);
  }
  std::fclose(f);
}

void WriteCsv(const char* path, const Links& l) {
  std::FILE* f = std::fopen(path, "w");
  if (f == nullptr) return;
  std::fputs("from_id,to_id,weight\n", f);
  char buf[64];
  for (size_t k = 0; k < l.from.size(); ++k) {
    char* p = std::to_chars(buf, buf + 20, l.from[k]).ptr;
    *p++ = ',';
    p = std::to_chars(p, p + 20, l.to[k]).ptr;
    *p++ = ',';
    p = std::to_chars(p, buf + 62, l.w[k]).ptr;
    *p++ = '\n';
    std::fwrite(buf, 1, static_cast<size_t>(p - buf), f);
  }
  std::fclose(f);
}

void BM_EngineCreateAndKruskal(benchmark::State& state) {
  for (auto _ : state) {
    int32_t rc = 0;
    GraphMST* mst = QVGR_GraphMST_CalcMst(g_thin, g_parms, &rc);
    benchmark::DoNotOptimize(mst);
    QVGR_GraphMST_Free(mst);
  }
}

void BM_EngineCreate(benchmark::State& state) {
  for (auto _ : state) {
    int32_t rc = 0;
    GraphMST* mst = QVGR_GraphMST_Create(g_thin, g_parms, &rc);
    benchmark::DoNotOptimize(mst);
    state.PauseTiming();
    QVGR_GraphMST_Free(mst);
    state.ResumeTiming();
  }
}

void BM_EngineKruskal(benchmark::State& state) {
  int32_t rc = 0;
  GraphMST* mst = QVGR_GraphMST_Create(g_thin, g_parms, &rc);
  for (auto _ : state) benchmark::DoNotOptimize(QVGR_GraphMST_CalcMstInto(g_thin, mst, g_parms));
  QVGR_GraphMST_Free(mst);
}

// kruskal alone; LEMON builds its graph in every call, outside the time.
void BM_LemonKruskal(benchmark::State& state) {
  for (auto _ : state) {
    int64_t links = 0;
    double secs = 0.0;
    benchmark::DoNotOptimize(LemonKruskal(g_nodes, static_cast<int64_t>(g_links.from.size()), g_links.from.data(),
                                          g_links.to.data(), g_links.w.data(), &links, &secs));
    state.SetIterationTime(secs);
  }
}

BENCHMARK(BM_EngineCreateAndKruskal)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineCreate)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_EngineKruskal)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LemonKruskal)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  int64_t links = 5000000;
  uint64_t seed = 12345;
  const char* edgesOut = nullptr;
  const char* csvOut = nullptr;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const bool value = i + 1 < argc;
    if (value && !std::strcmp(argv[i], "--nodes")) g_nodes = std::atoi(argv[++i]);
    else if (value && !std::strcmp(argv[i], "--links")) links = std::atoll(argv[++i]);
    else if (value && !std::strcmp(argv[i], "--seed")) seed = std::strtoull(argv[++i], nullptr, 10);
    else if (value && !std::strcmp(argv[i], "--edges")) edgesOut = argv[++i];
    else if (value && !std::strcmp(argv[i], "--csv")) csvOut = argv[++i];
    else rest.push_back(argv[i]);
  }
  int restc = static_cast<int>(rest.size());
  benchmark::Initialize(&restc, rest.data());

  g_links = Generate(g_nodes, links, seed);
  if (edgesOut != nullptr) WriteBinary(edgesOut, g_links);
  if (csvOut != nullptr) WriteCsv(csvOut, g_links);

  Host_SetKernel(qvk::Kernel());
  QvPoolDesc desc{1, 0, 0};
  g_pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "bench mst");
  g_env.pool = g_pool;
  int32_t rc = 0;
  g_thin = GraphThin_Alloc(&g_env, g_nodes, static_cast<int32_t>(links), 1, 0, 0, 0, 0, 0, 0, &rc);
  for (size_t k = 0; rc == 0 && k < g_links.from.size(); ++k)
    rc = QVGR_GraphThin_AddLink(g_thin, g_links.from[k], g_links.to[k], g_links.w[k], 0.0);
  g_thin->numNodes = g_nodes;
  g_mstPool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "bench mst tree");
  g_mstEnv.pool = g_mstPool;
  g_parms = GraphMSTParms_Create(&g_mstEnv, &rc);
  if (rc != 0) {
    std::fprintf(stderr, "setup failed: %d\n", rc);
    return 1;
  }

  // Results and memory of one engine run: the peak of the tree's pool.
  GraphMST* mst = QVGR_GraphMST_CalcMst(g_thin, g_parms, &rc);
  int64_t now = 0, peak = 0;
  qvPoolUsage(g_mstPool, &now, &peak);
  std::printf("graph: nodes %d, links %zu\n", g_nodes, g_links.from.size());
  std::printf("engine tree: links %d, weight %.9f\n", QVGR_GraphMST_GetNumLinks(mst), QVGR_GraphMST_GetWeight(mst));
  std::printf("engine memory beyond the thin graph: %.1f MB peak (%.2f bytes per link, nodes counted in)\n",
              static_cast<double>(peak) / 1e6, static_cast<double>(peak) / static_cast<double>(g_links.from.size()));
  QVGR_GraphMST_Free(mst);
  int64_t lemonLinks = 0;
  double secs = 0.0;
  const double lemonWeight = LemonKruskal(g_nodes, static_cast<int64_t>(g_links.from.size()), g_links.from.data(),
                                          g_links.to.data(), g_links.w.data(), &lemonLinks, &secs);
  std::printf("lemon tree: links %lld, weight %.9f\n", static_cast<long long>(lemonLinks), lemonWeight);
  std::fflush(stdout);

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  QVGR_GraphMSTParms_Free(g_parms);
  QVGR_GraphThin_Free(g_thin);
  qvPoolDestroy(g_mstPool);
  qvPoolDestroy(g_pool);
  return 0;
}
