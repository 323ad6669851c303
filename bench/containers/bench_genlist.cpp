// The splay-tree GenList against std::set on the same keys: N inserts (each
// with the node the caller makes from a pool) and then N finds, with the keys
// in random order and in ascending order. The peers are std::set of the same
// data pointers under the same compare function, and std::set<int32_t>.
// The found counts are compared before the times; the ratios are printed at
// the end. Size: NODRIX_BENCH_KEYS (1,000,000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/grgenlist.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"

namespace {

int64_t Size(const char* name, int64_t def) {
  const char* v = std::getenv(name);
  return v ? std::atoll(v) : def;
}

int32_t Compare(const void* a, const void* b) {
  const int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

struct SameCompare {
  bool operator()(const int32_t* a, const int32_t* b) const { return Compare(a, b) < 0; }
};

// Keys 0 .. N-1 in insert order and in find order.
struct Keys {
  std::vector<int32_t> insert, find;
};

const Keys& KeysFor(bool random) {
  static std::map<bool, Keys> cache;
  auto it = cache.find(random);
  if (it != cache.end()) return it->second;
  const auto n = static_cast<size_t>(Size("NODRIX_BENCH_KEYS", 1000000));
  Keys k;
  k.insert.resize(n);
  std::iota(k.insert.begin(), k.insert.end(), 0);
  k.find = k.insert;
  if (random) {
    std::mt19937 rng(7);
    std::shuffle(k.insert.begin(), k.insert.end(), rng);
    std::shuffle(k.find.begin(), k.find.end(), rng);
  }
  return cache.emplace(random, std::move(k)).first->second;
}

std::map<std::string, int64_t> gFound;  // per benchmark: keys found in the last iteration

void BM_GenList(benchmark::State& state) {
  const Keys& keys = KeysFor(state.range(0) != 0);
  Host_SetKernel(qvk::Kernel());
  QvPoolDesc desc{};
  QvPool* pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "bench genlist");
  EngineEnv env{};
  env.pool = pool;
  int64_t found = 0;
  for (auto _ : state) {
    int32_t rc = 0;
    GenList* tree = GenList_Create(&env, GENLIST_SPLAYTREE, Compare, 0, &rc);
    for (const int32_t& key : keys.insert) {
      GenListNode* node = GenList_MakeNode(pool, const_cast<int32_t*>(&key), &rc);
      if (GenList_Insert(tree, node) != 0) state.SkipWithError("insert refused");
    }
    found = 0;
    for (const int32_t& key : keys.find) found += GenList_Find(tree, &key) != nullptr;
    state.PauseTiming();
    GenList_Destroy(tree, nullptr, 1);
    state.ResumeTiming();
  }
  gFound["BM_GenList/" + std::to_string(state.range(0))] = found;
  qvPoolDestroy(pool);
}

void BM_StdSetSameCompare(benchmark::State& state) {
  const Keys& keys = KeysFor(state.range(0) != 0);
  int64_t found = 0;
  for (auto _ : state) {
    auto* set = new std::set<const int32_t*, SameCompare>;
    for (const int32_t& key : keys.insert) set->insert(&key);
    found = 0;
    for (const int32_t& key : keys.find) found += set->find(&key) != set->end();
    state.PauseTiming();
    delete set;
    state.ResumeTiming();
  }
  gFound["BM_StdSetSameCompare/" + std::to_string(state.range(0))] = found;
}

void BM_StdSetInt(benchmark::State& state) {
  const Keys& keys = KeysFor(state.range(0) != 0);
  int64_t found = 0;
  for (auto _ : state) {
    auto* set = new std::set<int32_t>;
    for (int32_t key : keys.insert) set->insert(key);
    found = 0;
    for (int32_t key : keys.find) found += set->count(key);
    state.PauseTiming();
    delete set;
    state.ResumeTiming();
  }
  gFound["BM_StdSetInt/" + std::to_string(state.range(0))] = found;
}

// Arg 1: random keys, 0: ascending keys.
BENCHMARK(BM_GenList)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSetSameCompare)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSetInt)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Keeps each run's real time per iteration by name.
class Collect : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collect reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const char* arg : {"1", "0"}) {
    const std::string g = std::string("BM_GenList/") + arg;
    const std::string s = std::string("BM_StdSetSameCompare/") + arg;
    const std::string i = std::string("BM_StdSetInt/") + arg;
    if (!reporter.ms.count(g) || !reporter.ms.count(s) || !reporter.ms.count(i)) continue;
    if (gFound[g] != gFound[s] || gFound[g] != gFound[i]) {
      std::printf("%s keys: found counts differ (%lld, %lld, %lld)\n", *arg == '1' ? "random" : "ascending",
                  static_cast<long long>(gFound[g]), static_cast<long long>(gFound[s]),
                  static_cast<long long>(gFound[i]));
      return 1;
    }
    std::printf("%-9s keys: GenList / std::set(same compare) = %.2f, GenList / std::set<int32_t> = %.2f\n",
                *arg == '1' ? "random" : "ascending", reporter.ms[g] / reporter.ms[s], reporter.ms[g] / reporter.ms[i]);
  }
  return 0;
}
