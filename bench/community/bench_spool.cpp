// The spool's read pass and the qveavl tree against plain peers:
// - NodePagesReadPass: one pass over the node pages of N nodes and M random
//   links (written once), against RawSequentialRead of the same number of
//   bytes from a file with read(2) into one buffer;
// - TreeAggregate: find-or-insert of K two-int keys (D distinct) summing a
//   weight, then the ascending walk, against SortAndMerge (std::sort of the
//   same pairs and one merge pass).
// Sizes: NODRIX_BENCH_NODES (1,000,000), NODRIX_BENCH_LINKS (10,000,000),
// NODRIX_BENCH_KEYS (10,000,000), NODRIX_BENCH_DISTINCT (2,000,000).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "community/grcomm.h"
#include "community/grspool.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"

namespace {

// Reads a size from an environment variable with atoll, or returns def when the variable is unset;
// a value that is not a number gives 0.
int64_t Size(const char* name, int64_t def) {
  const char* v = std::getenv(name);
  return v ? std::atoll(v) : def;
}

struct Extensions {
  QvIop* iop = nullptr;
  QvEutil* util = nullptr;
  QvEavl* eavl = nullptr;
  // The kernel is set before any extension is loaded. Each load call passes the name together with
  // its length in characters, for example 5 for "qviop".
  Extensions() {
    Host_SetKernel(qvk::Kernel());
    iop = static_cast<QvIop*>(qvk::Kernel()->qvExtLoad(u"qviop", 5, nullptr));
    util = static_cast<QvEutil*>(qvk::Kernel()->qvExtLoad(u"qveutil", 7, nullptr));
    eavl = static_cast<QvEavl*>(qvk::Kernel()->qvExtLoad(u"qveavl", 6, nullptr));
  }
};

// A function-local static, so the extensions load on first use and all benchmarks share them.
Extensions& Ext() {
  static Extensions e;
  return e;
}

// The spooled network, written once for every benchmark of this program.
struct Network {
  CommSpool spool{};
  int64_t bytes = 0;
  bool ok = false;
  // Writes N nodes and M links with seed 1 and weight 1.0 into the spool, then opens it for
  // reading; ok is true only when both calls return 0.
  Network() {
    const int32_t n = static_cast<int32_t>(Size("NODRIX_BENCH_NODES", 1000000));
    const int32_t m = static_cast<int32_t>(Size("NODRIX_BENCH_LINKS", 10000000));
    std::mt19937 rng(1);
    std::uniform_int_distribution<int32_t> node(0, n - 1);
    std::vector<int32_t> from(m), to(m);
    std::vector<double> w(m, 1.0);
    // from and to are drawn independently, so self links and repeated links can occur.
    for (int32_t i = 0; i < m; i++) from[i] = node(rng), to[i] = node(rng);
    int32_t maxDegree = 0;
    ok = writeLinksIntoUtil(&spool, Ext().iop, Ext().util, n, m, from.data(), to.data(), w.data(), &maxDegree) == 0 &&
         openUtilForRead(&spool) == 0;
    // The spool's size in bytes; both read benchmarks report it as their bytes processed per
    // iteration.
    bytes = static_cast<int64_t>(spool.pages) * spool.pageSize;
  }
};

// A function-local static, so the spool is written by the first benchmark to call Net, before its
// timed loop starts.
Network& Net() {
  static Network net;
  return net;
}

void NodePagesReadPass(benchmark::State& state) {
  Network& net = Net();
  if (!net.ok) return state.SkipWithError("spool not written");
  for (auto _ : state) {
    double sum = 0;
    // The callback receives each node's entry count k and its entries; with every weight set to
    // 1.0, sum ends up equal to the total number of entries read.
    const int32_t rc = Spool_ForEachNode(&net.spool, [&](int32_t, int32_t k, const SpoolLinkEntry* e) {
      for (int32_t j = 0; j < k; j++) sum += e[j].weight;
      return 0;
    });
    if (rc != 0) return state.SkipWithError("read failed");
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(state.iterations() * net.bytes);
}
BENCHMARK(NodePagesReadPass)->Unit(benchmark::kMillisecond);

void RawSequentialRead(benchmark::State& state) {
  Network& net = Net();
  if (!net.ok) return state.SkipWithError("spool not written");
  std::string path = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/nodrix-bench-XXXXXX");
  const int fd = mkstemp(path.data());
  // Unlinking right after mkstemp removes the name while fd stays usable, so the file disappears
  // when fd is closed.
  unlink(path.c_str());
  std::vector<char> buf(static_cast<size_t>(net.spool.pageSize), 0);
  // Writes zero-filled pages until net.bytes is covered, one write per page of the spool.
  for (int64_t b = 0; b < net.bytes; b += net.spool.pageSize)
    if (write(fd, buf.data(), buf.size()) < 0) return state.SkipWithError("write failed");
  for (auto _ : state) {
    // Each iteration rewinds to the start, so every pass reads the whole file.
    lseek(fd, 0, SEEK_SET);
    double sum = 0;
    // The same work per byte as the pass: one double of every 16 bytes summed.
    for (ssize_t r; (r = read(fd, buf.data(), buf.size())) > 0;)
      for (ssize_t at = 8; at + 8 <= r; at += 16) {
        double v;
        std::memcpy(&v, buf.data() + at, 8);
        sum += v;
      }
    benchmark::DoNotOptimize(sum);
  }
  close(fd);
  state.SetBytesProcessed(state.iterations() * net.bytes);
}
BENCHMARK(RawSequentialRead)->Unit(benchmark::kMillisecond);

struct Pairs {
  std::vector<int32_t> a, b;
  // Each key is pick * 7919 % (4d), split into a = key / 1000 and b = key % 1000; with d =
  // 2,000,000 a pick of 3 gives 23757, so a = 23 and b = 757. The fixed seed of 2 makes the pairs
  // identical for both benchmarks that use them.
  Pairs() {
    const int64_t k = Size("NODRIX_BENCH_KEYS", 10000000);
    const int64_t d = Size("NODRIX_BENCH_DISTINCT", 2000000);
    std::mt19937 rng(2);
    std::uniform_int_distribution<int64_t> pick(0, d - 1);
    a.resize(static_cast<size_t>(k));
    b.resize(static_cast<size_t>(k));
    for (int64_t i = 0; i < k; i++) {
      const int64_t key = pick(rng) * 7919 % (d * 4);
      a[i] = static_cast<int32_t>(key / 1000), b[i] = static_cast<int32_t>(key % 1000);
    }
  }
};

Pairs& KeyPairs() {
  static Pairs p;
  return p;
}

// The record laid out in the tree: 16 bytes for the tree itself, then the two-int key, then the
// weight summed for that key.
struct LinkRecord {
  unsigned char tree[16];
  int32_t a, b;
  double w;
};

void TreeAggregate(benchmark::State& state) {
  Pairs& p = KeyPairs();
  QvEavl* eavl = Ext().eavl;
  if (eavl == nullptr) return state.SkipWithError("qveavl not loaded");
  const QvAvlDesc desc{32, 2, 16, 9, 1};
  for (auto _ : state) {
    int32_t st = 0;
    // A new tree is created and released inside each iteration, so creating it is part of the
    // timed work.
    QvAvlTree* t = eavl->createTree(eavl, "bench", &desc, &st);
    for (size_t i = 0; i < p.a.size(); i++) {
      const int32_t key[2] = {p.a[i], p.b[i]};
      // findOrInsert returns the record for the key, whether newly made or already present; adding
      // 1.0 on each occurrence accumulates its weight.
      static_cast<LinkRecord*>(t->ops->findOrInsert(t, key, nullptr, &st))->w += 1.0;
    }
    (void)t->ops->lock(t);
    double sum = 0;
    int64_t n = 0;
    for (auto* r = static_cast<LinkRecord*>(t->ops->first(t)); r; r = static_cast<LinkRecord*>(t->ops->next(t, r)))
      sum += r->w * (++n);
    benchmark::DoNotOptimize(sum);
    t->ops->release(t);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.a.size()));
}
BENCHMARK(TreeAggregate)->Unit(benchmark::kMillisecond);

void SortAndMerge(benchmark::State& state) {
  Pairs& p = KeyPairs();
  for (auto _ : state) {
    std::vector<std::pair<uint64_t, double>> v(p.a.size());
    for (size_t i = 0; i < p.a.size(); i++)
      v[i] = {(uint64_t(uint32_t(p.a[i]) ^ 0x80000000u) << 32) | (uint32_t(p.b[i]) ^ 0x80000000u), 1.0};
    std::sort(v.begin(), v.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    double sum = 0;
    int64_t n = 0;
    // Each run of equal keys is merged into one summed weight, which is then multiplied by its
    // rank exactly as in the tree walk.
    for (size_t i = 0; i < v.size();) {
      double w = 0;
      size_t j = i;
      for (; j < v.size() && v[j].first == v[i].first; j++) w += v[j].second;
      sum += w * (++n);
      i = j;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(p.a.size()));
}
BENCHMARK(SortAndMerge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
