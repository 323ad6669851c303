// The indexed heap's order on equal keys, which decides the predecessors of
// every weighted search, and its comparison counter.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "graph/grpath.h"

namespace {

using engine_test::EngineFixture;

struct HeapOp {
  char op;      // 'i' insert (id, key), 'd' decrease-key (id, key)
  int32_t id;
  double key;
};

struct HeapCase {
  const char* name;
  int32_t n;
  std::vector<HeapOp> ops;
  std::vector<int32_t> popOrder;  // the ids as the pops return them
};

// Worked by hand from the rules: up past a parent only when strictly
// smaller; down past the smaller child (the left on equal keys) only when
// strictly larger.
const HeapCase kHeapCases[] = {
    {"equal keys after a smaller one", 4, {{'i', 0, 5}, {'i', 1, 3}, {'i', 2, 3}, {'i', 3, 1}}, {3, 1, 2, 0}},
    // The last entry moved to the root stays there against equal children.
    {"all keys equal", 4, {{'i', 0, 2}, {'i', 1, 2}, {'i', 2, 2}, {'i', 3, 2}}, {0, 3, 2, 1}},
    // A decreased key equal to the root's does not pass it.
    {"decrease to the root's key", 3, {{'i', 0, 5}, {'i', 1, 6}, {'i', 2, 7}, {'d', 2, 5}}, {0, 2, 1}},
    {"decrease below everything", 5,
     {{'i', 4, 1}, {'i', 3, 2}, {'i', 2, 3}, {'i', 1, 4}, {'i', 0, 5}, {'d', 0, 0.5}, {'d', 1, 2}},
     {0, 4, 1, 3, 2}},  // id 1 sits at the root when 3 and 1 tie
    {"decrease of an id not in the heap is ignored", 3, {{'i', 0, 1}, {'d', 2, 0}, {'i', 1, 2}}, {0, 1}},
};

class HeapTest : public EngineFixture, public ::testing::WithParamInterface<HeapCase> {};

TEST_P(HeapTest, PopsInTieOrder) {
  const HeapCase& c = GetParam();
  BinHeap* heap = kBinHeapOps.create(&env_, c.n);
  ASSERT_NE(heap, nullptr);
  int32_t inserted = 0;
  for (const HeapOp& op : c.ops) {
    if (op.op == 'i') {
      kBinHeapOps.insert(heap, op.id, op.key);
      ++inserted;
    } else {
      kBinHeapOps.decreaseKey(heap, op.id, op.key);
    }
  }
  EXPECT_EQ(kBinHeapOps.size(heap), inserted);
  std::vector<int32_t> got;
  for (int32_t id; (id = kBinHeapOps.popMin(heap)) >= 0;) got.push_back(id);
  EXPECT_EQ(got, c.popOrder);
  EXPECT_EQ(kBinHeapOps.size(heap), 0);
  kBinHeapOps.free(heap);
}

INSTANTIATE_TEST_SUITE_P(Cases, HeapTest, ::testing::ValuesIn(kHeapCases));

// Dijkstra's heap takes keys equal by the tie rule as equal: 0.1 + 0.2 came
// first and leaves first beside 0.3, as two equal keys do; a key 1e-13
// below another is smaller. The exact heap orders both pairs by value.
TEST_F(EngineFixture, TieHeapTakesLengthsEqualByTheRuleAsEqualKeys) {
  const double keys[] = {0.1 + 0.2, 0.3, 5.0, 5.0 - 5e-13};
  for (bool tie : {true, false}) {
    BinHeap* heap = BinHeap_Create(&env_, 4);
    ASSERT_NE(heap, nullptr);
    for (int32_t i = 0; i < 4; ++i) {
      if (tie)
        BinHeap_InsertInline<false, true>(heap, i, keys[i]);
      else
        BinHeap_InsertInline<false, false>(heap, i, keys[i]);
    }
    std::vector<int32_t> got;
    for (int32_t id; (id = tie ? BinHeap_PopMinInline<false, true>(heap) : BinHeap_PopMinInline<false, false>(heap)) >= 0;)
      got.push_back(id);
    EXPECT_EQ(got, tie ? (std::vector<int32_t>{0, 1, 3, 2}) : (std::vector<int32_t>{1, 0, 3, 2}));
    BinHeap_Free(heap);
  }
}

// Insertions of 5, 3, 3, 1 compare 0 + 1 + 1 + 2 times; the four pops 2, 1, 0, 0.
TEST_F(EngineFixture, HeapCountsEveryKeyComparison) {
  BinHeap* heap = BinHeap_Create(&env_, 4);
  ASSERT_NE(heap, nullptr);
  const double keys[] = {5, 3, 3, 1};
  for (int32_t i = 0; i < 4; ++i) BinHeap_Insert(heap, i, keys[i]);
  EXPECT_EQ(BinHeap_OpCount(heap), 4);
  for (int32_t i = 0; i < 4; ++i) BinHeap_PopMin(heap);
  EXPECT_EQ(BinHeap_OpCount(heap), 7);
  EXPECT_EQ(BinHeap_PopMin(heap), -1);
  BinHeap_Free(heap);
  BinHeap_Free(nullptr);
}

}  // namespace

// The searches' uncounted pop must leave every entry where the counted pop
// leaves it, or ties would settle in another order. Two heaps run the same
// random inserts, decreases and pops over few distinct keys (many ties),
// and are compared entry by entry after every step.
TEST_F(EngineFixture, FastPopKeepsTheHeapOfTheCountedPop) {
  const int32_t n = 300;
  BinHeap* a = BinHeap_Create(&env_, n);
  BinHeap* b = BinHeap_Create(&env_, n);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  std::vector<double> key(n, 0);
  std::vector<bool> in(n, false);
  std::mt19937_64 next(7);
  for (int32_t step = 0; step < 20000; ++step) {
    const uint64_t r = next();
    const int32_t id = static_cast<int32_t>(r % n);
    const int32_t what = static_cast<int32_t>((r >> 32) % 3);
    if (what == 0 && !in[id]) {
      key[id] = static_cast<double>((r >> 40) % 8);
      BinHeap_Insert(a, id, key[id]);
      BinHeap_InsertInline<false>(b, id, key[id]);
      in[id] = true;
    } else if (what == 1 && in[id] && key[id] > 0) {
      key[id] -= 1;
      BinHeap_DecreaseKey(a, id, key[id]);
      BinHeap_DecreaseKeyInline<false>(b, id, key[id]);
    } else if (what == 2) {
      const int32_t got = BinHeap_PopMin(a);
      ASSERT_EQ(BinHeap_PopMinFast(b), got) << "step " << step;
      if (got >= 0) in[got] = false;
    }
    ASSERT_EQ(a->size, b->size);
    for (int32_t p = 1; p <= a->size; ++p) {
      ASSERT_EQ(a->entries[p].id, b->entries[p].id) << "step " << step << " position " << p;
      ASSERT_EQ(a->entries[p].key, b->entries[p].key);
    }
    for (int32_t id2 = 0; id2 < n; ++id2) ASSERT_EQ(a->position[id2], b->position[id2]);
  }
  EXPECT_EQ(BinHeap_OpCount(b), 0);
  BinHeap_Free(a);
  BinHeap_Free(b);
}
