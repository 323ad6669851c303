// Pool allocation against malloc: alloc/free pairs of mixed sizes, and a
// window of live blocks freed in a different order than they were made.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "kernel/qvk.h"
#include "kernel/qvk_internal.h"

namespace {

// Builds n sizes drawn from kSizes by a fixed-seed linear congruential step, so every run and both
// allocators see the same sequence. The index comes from bits 16 and up of the state, reduced
// modulo the table's twelve entries.
std::vector<size_t> MixedSizes(size_t n) {
  static const size_t kSizes[] = {8, 16, 24, 40, 64, 100, 128, 256, 512, 1000, 2048, 4000};
  std::vector<size_t> sizes(n);
  uint32_t x = 12345;
  for (size_t& s : sizes) {
    x = x * 1103515245u + 12345u;
    s = kSizes[(x >> 16) % (sizeof kSizes / sizeof kSizes[0])];
  }
  return sizes;
}

// There are 4096 sizes so that the loops can wrap with i & 4095 instead of a division. The count
// and that mask must change together.
const std::vector<size_t> kSizes = MixedSizes(4096);

void BM_PoolPairs(benchmark::State& state) {
  QvPool* pool = qvk::impl::PoolCreate(nullptr, nullptr, "bench");
  size_t i = 0;
  for (auto _ : state) {
    // Each block is freed before the next is made, so at most one block is live at a time.
    void* b = qvmAlloc(pool, kSizes[i++ & 4095], 0);
    benchmark::DoNotOptimize(b);
    qvmFree(pool, b);
  }
  qvPoolDestroy(pool);
}

void BM_MallocPairs(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    void* b = std::malloc(kSizes[i++ & 4095]);
    benchmark::DoNotOptimize(b);
    std::free(b);
  }
}

constexpr size_t kWindow = 64;

void BM_PoolWindow(benchmark::State& state) {
  QvPool* pool = qvk::impl::PoolCreate(nullptr, nullptr, "bench");
  void* live[kWindow];
  size_t i = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < kWindow; ++k) live[k] = qvmAlloc(pool, kSizes[i++ & 4095], 0);
    benchmark::DoNotOptimize(live);
    // Even slots are freed first, then odd ones, so release order differs from allocation order.
    // Half the window goes while its neighbours are still live.
    for (size_t k = 0; k < kWindow; k += 2) qvmFree(pool, live[k]);
    for (size_t k = 1; k < kWindow; k += 2) qvmFree(pool, live[k]);
  }
  // Each of the 64 allocations per iteration counts as one item, so the pool and malloc rates are
  // compared per block.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWindow));
  qvPoolDestroy(pool);
}

void BM_MallocWindow(benchmark::State& state) {
  void* live[kWindow];
  size_t i = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < kWindow; ++k) live[k] = std::malloc(kSizes[i++ & 4095]);
    benchmark::DoNotOptimize(live);
    for (size_t k = 0; k < kWindow; k += 2) std::free(live[k]);
    for (size_t k = 1; k < kWindow; k += 2) std::free(live[k]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kWindow));
}

BENCHMARK(BM_PoolPairs);
BENCHMARK(BM_MallocPairs);
BENCHMARK(BM_PoolWindow);
BENCHMARK(BM_MallocWindow);

}  // namespace
