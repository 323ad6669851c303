// Array_QuickSort against a literal model of its steps: the same order among
// equal keys on inputs with many ties, and a bounded stack on adversarial
// input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "base/grcontain.h"
#include "qv/hostglue.h"

namespace {

// The steps as written: middle pivot followed through swaps, recursion on the
// left part, then the loop on the right part.
void ModelSort(uint8_t* base, int64_t n, int64_t size, QuickSortCompareFn cmp) {
  while (n > 1) {
    uint8_t* pivot = base + (n / 2) * size;
    int64_t i = 0, j = n - 1;
    while (j >= i) {
      while (i < n && cmp(base + i * size, pivot) < 0) i++;
      while (j >= 0 && cmp(base + j * size, pivot) > 0) j--;
      if (j < i) break;
      std::vector<uint8_t> t(base + i * size, base + (i + 1) * size);
      std::memcpy(base + i * size, base + j * size, size);
      std::memcpy(base + j * size, t.data(), size);
      if (pivot == base + j * size)
        pivot = base + i * size;
      else if (pivot == base + i * size)
        pivot = base + j * size;
      i++;
      j--;
    }
    if (j > 0) ModelSort(base, j + 1, size, cmp);
    if (i >= n - 1) return;
    base += i * size;
    n -= i;
  }
}

struct Item {
  int32_t id;
  double key;
};

int32_t ByKey(const void* a, const void* b) {
  double x = static_cast<const Item*>(a)->key, y = static_cast<const Item*>(b)->key;
  return x < y ? -1 : (x > y ? 1 : 0);
}

TEST(QuickSort, PairsByKeyGiveTheDocumentedTieOrder) {
  Item v[] = {{3, 2.0}, {1, 1.0}, {2, 2.0}};
  Array_QuickSort(v, 3, sizeof(Item), ByKey);
  EXPECT_EQ(v[0].id, 1);
  EXPECT_EQ(v[1].id, 2);
  EXPECT_EQ(v[2].id, 3);

  Item one[] = {{5, 1.0}};
  Array_QuickSort(one, 1, sizeof(Item), ByKey);
  EXPECT_EQ(one[0].id, 5);
  Array_QuickSort(nullptr, 0, sizeof(Item), ByKey);
}

// Random arrays with few distinct keys (many ties), of many lengths, and the
// shapes that stress a partition: sorted, reversed, all equal, organ pipe.
TEST(QuickSort, SameOrderAsTheModelOnInputsWithTies) {
  std::mt19937 rng(20240611);
  auto check = [](std::vector<Item> v, const char* what) {
    std::vector<Item> model = v;
    Array_QuickSort(v.data(), static_cast<int64_t>(v.size()), sizeof(Item), ByKey);
    ModelSort(reinterpret_cast<uint8_t*>(model.data()), static_cast<int64_t>(model.size()), sizeof(Item), ByKey);
    for (size_t k = 0; k < v.size(); ++k) {
      ASSERT_EQ(v[k].id, model[k].id) << what << " n=" << v.size() << " at " << k;
      if (k > 0) {
        ASSERT_LE(v[k - 1].key, v[k].key);
      }
    }
  };
  for (int round = 0; round < 400; ++round) {
    int n = static_cast<int>(rng() % 200);
    int distinct = 1 + static_cast<int>(rng() % 6);
    std::vector<Item> v(n);
    for (int k = 0; k < n; ++k) v[k] = {k, static_cast<double>(rng() % distinct)};
    check(v, "random");
  }
  for (int n : {2, 3, 10, 101, 1000}) {
    std::vector<Item> up(n), down(n), same(n), pipe(n);
    for (int k = 0; k < n; ++k) {
      up[k] = {k, static_cast<double>(k / 3)};
      down[k] = {k, static_cast<double>((n - k) / 3)};
      same[k] = {k, 1.0};
      pipe[k] = {k, static_cast<double>(k < n / 2 ? k : n - k)};
    }
    check(up, "sorted");
    check(down, "reversed");
    check(same, "equal");
    check(pipe, "pipe");
  }
}

TEST(QuickSort, IntComparisonsOfTheHostGlue) {
  std::mt19937 rng(7);
  std::vector<int32_t> ints(500);
  for (auto& x : ints) x = static_cast<int32_t>(rng() % 50) - 25;
  Array_QuickSort(ints.data(), 500, sizeof(int32_t), Array_CompareInt);
  EXPECT_TRUE(std::is_sorted(ints.begin(), ints.end()));

  std::vector<int32_t> pairs(2 * 300), model;
  for (int k = 0; k < 300; ++k) {
    pairs[2 * k] = k;
    pairs[2 * k + 1] = static_cast<int32_t>(rng() % 10);
  }
  model = pairs;
  Array_QuickSort(pairs.data(), 300, 8, Array_CompareSecondInt);
  ModelSort(reinterpret_cast<uint8_t*>(model.data()), 300, 8, Array_CompareSecondInt);
  EXPECT_EQ(pairs, model);
}

// McIlroy's adversary decides the values lazily so that every partition is as
// bad as possible; the comparator also records how deep the stack went.
struct Adversary {
  std::vector<int32_t> val;
  int32_t gas;     // value of an undecided element: above (or below) every decided one
  int32_t nsolid;  // next decided value
  int32_t step;    // +1: decided values grow (pivots small); -1: they shrink (pivots large)
  int32_t candidate = -1;
  uintptr_t lowestStack = UINTPTR_MAX;
};
Adversary* gAdv;

int32_t AdversaryCompare(const void* a, const void* b) {
  volatile char marker = 0;
  uintptr_t here = reinterpret_cast<uintptr_t>(&marker);
  if (here < gAdv->lowestStack) gAdv->lowestStack = here;
  int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
  auto& v = gAdv->val;
  if (v[x] == gAdv->gas && v[y] == gAdv->gas) {
    v[x == gAdv->candidate ? x : y] = gAdv->nsolid;
    gAdv->nsolid += gAdv->step;
  }
  if (v[x] == gAdv->gas)
    gAdv->candidate = x;
  else if (v[y] == gAdv->gas)
    gAdv->candidate = y;
  return v[x] < v[y] ? -1 : (v[x] > v[y] ? 1 : 0);
}

// Stack bytes used below this frame while sorting n adversarial elements.
template <typename Sort>
uintptr_t AdversarialStackDepth(int32_t n, int32_t step, Sort sort) {
  Adversary adv;
  adv.gas = step > 0 ? n : -1;
  adv.nsolid = step > 0 ? 0 : n - 1;
  adv.step = step;
  adv.val.assign(n, adv.gas);
  gAdv = &adv;
  std::vector<int32_t> idx(n);
  for (int32_t k = 0; k < n; ++k) idx[k] = k;
  volatile char top = 0;
  uintptr_t start = reinterpret_cast<uintptr_t>(&top);
  sort(idx.data(), n);
  for (int32_t k = 1; k < n; ++k) EXPECT_LE(adv.val[idx[k - 1]], adv.val[idx[k]]);
  return start - adv.lowestStack;
}

TEST(QuickSort, StackStaysShallowOnAdversarialInput) {
  const int32_t n = 6000;
  for (int32_t step : {1, -1}) {
    uintptr_t depth = AdversarialStackDepth(n, step, [](int32_t* v, int32_t m) {
      Array_QuickSort(v, m, sizeof(int32_t), AdversaryCompare);
    });
    // Recursion on the smaller side keeps the depth near log2(n) frames; a
    // frame per element (hundreds of kilobytes here) fails.
    EXPECT_LT(depth, 64u * 1024u) << "step " << step;
  }
  // The input is adversarial: the left-first model goes deep on it.
  uintptr_t modelDepth = AdversarialStackDepth(n, -1, [](int32_t* v, int32_t m) {
    ModelSort(reinterpret_cast<uint8_t*>(v), m, sizeof(int32_t), AdversaryCompare);
  });
  EXPECT_GT(modelDepth, 64u * 1024u);
}

}  // namespace
