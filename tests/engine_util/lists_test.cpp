// Block pool, PtrList and DList.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "engine_fixture.h"
#include "base/grlist.h"

namespace {

using engine_test::EngineFixture;

// Walks the list both ways and checks the links against `items`.
void ExpectList(const PtrList* list, const std::vector<void*>& items) {
  // Checks the count first so a mismatch stops before the walk; the walk then checks each node's
  // data in order and that each Prev points at the node reached just before it, so a broken
  // back-link is reported at its index.
  ASSERT_EQ(PtrList_Count(list), static_cast<int32_t>(items.size()));
  const PtrListNode* prev = nullptr;
  size_t k = 0;
  for (PtrListNode* n = PtrList_Head(list); n; n = PtrListNode_Next(n), ++k) {
    // Stops the walk when the list has more nodes than expected, before items[k] would read past
    // the vector.
    ASSERT_LT(k, items.size());
    EXPECT_EQ(PtrListNode_Data(n), items[k]) << k;
    EXPECT_EQ(PtrListNode_Prev(n), prev) << k;
    prev = n;
  }
  EXPECT_EQ(k, items.size());
  // prev ends on the last node reached, or stays null for an empty list, so this also checks that
  // an empty list has a null tail.
  EXPECT_EQ(PtrList_Tail(list), prev);
  if (items.empty()) {
    EXPECT_EQ(PtrList_Head(list), nullptr);
  }
}

// ---------------------------------------------------------------- BlockPool

class BlockPoolTest : public EngineFixture {};

// Each case gives the requested element size, the requested slots per block, the expected slot
// size and the expected slots per block. For example, a size of 9 rounds up to 16 and 17 rounds up
// to 24, while a per-block count of 0 or -5 becomes 100.
TEST_F(BlockPoolTest, SlotSizesRoundUpToEightAndBlocksDefaultTo100) {
  struct Case {
    int32_t elemSize, perBlock, slot, slots;
  };
  const Case cases[] = {{1, 10, 8, 10}, {7, 10, 8, 10}, {8, 10, 8, 10},  {9, 10, 16, 10},
                        {16, 3, 16, 3}, {17, 3, 24, 3}, {24, 0, 24, 100}, {40, -5, 40, 100}};
  for (const Case& c : cases) {
    BlockPool* bp = BlockPool_Create(&env_, c.elemSize, c.perBlock);
    ASSERT_NE(bp, nullptr);
    EXPECT_EQ(bp->elemSize, c.slot) << c.elemSize;
    EXPECT_EQ(bp->perBlock, c.slots) << c.perBlock;
    auto* a = static_cast<uint8_t*>(BlockPool_Alloc(bp));
    auto* b = static_cast<uint8_t*>(BlockPool_Alloc(bp));
    ASSERT_TRUE(a && b);
    // Two allocations from a fresh pool land in adjacent slots, so their distance equals the
    // rounded slot size, 16 for an element size of 9.
    EXPECT_EQ(b - a, c.slot);
    EXPECT_EQ(BlockPool_TotalSlots(bp), c.slots);
    EXPECT_EQ(BlockPool_UsedSlots(bp), 2);
    // After two allocations only one block exists, so free slots are the per-block count minus
    // two.
    EXPECT_EQ(BlockPool_FreeSlots(bp), c.slots - 2);
    BlockPool_Free(bp);
  }
  // BlockPool_Free accepts null without effect.
  BlockPool_Free(nullptr);
}

// With one slot per block, each allocation creates a block that is full at once, so no block is
// ever open. Each release empties its block, and the block is dropped rather than kept open.
TEST_F(BlockPoolTest, OneSlotPerBlockMakesAndFreesABlockEachTime) {
  BlockPool* bp = BlockPool_Create(&env_, 12, 1);
  ASSERT_NE(bp, nullptr);
  std::vector<void*> slots;
  for (int i = 1; i <= 5; ++i) {
    slots.push_back(BlockPool_Alloc(bp));
    ASSERT_NE(slots.back(), nullptr);
    EXPECT_EQ(BlockPool_BlockCount(bp), i);
    EXPECT_EQ(BlockPool_OpenBlockCount(bp), 0);
  }
  // The snapshot is taken after all allocations, so the drop below can only come from the release.
  int64_t before = InUse();
  EXPECT_EQ(BlockPool_Release(bp, slots[2]), 0);
  EXPECT_EQ(BlockPool_BlockCount(bp), 4);
  EXPECT_EQ(BlockPool_OpenBlockCount(bp), 0);
  EXPECT_LT(InUse(), before);  // the block's memory went back at once
  // Releases the rest out of allocation order; after the last one no block remains.
  for (void* s : {slots[0], slots[4], slots[1], slots[3]}) EXPECT_EQ(BlockPool_Release(bp, s), 0);
  EXPECT_EQ(BlockPool_BlockCount(bp), 0);
  BlockPool_Free(bp);
}

// Fills one 10-slot block, then releases slots 7, 2, 9, 5. The next allocations return them in
// address order 2, 5, 7, 9, not in release order.
TEST_F(BlockPoolTest, AllocationTakesTheLowestFreeSlot) {
  BlockPool* bp = BlockPool_Create(&env_, 8, 10);
  ASSERT_NE(bp, nullptr);
  std::vector<uint8_t*> s;
  for (int i = 0; i < 10; ++i) s.push_back(static_cast<uint8_t*>(BlockPool_Alloc(bp)));
  EXPECT_EQ(BlockPool_OpenBlockCount(bp), 0);
  for (int i : {7, 2, 9, 5}) ASSERT_EQ(BlockPool_Release(bp, s[i]), 0);
  // The block counts as open once it has any free slot, however many it has.
  EXPECT_EQ(BlockPool_OpenBlockCount(bp), 1);
  for (int want : {2, 5, 7, 9}) EXPECT_EQ(BlockPool_Alloc(bp), s[want]);
  EXPECT_EQ(BlockPool_OpenBlockCount(bp), 0);
  // A further allocation opens a second block.
  EXPECT_NE(BlockPool_Alloc(bp), nullptr);
  EXPECT_EQ(BlockPool_BlockCount(bp), 2);
  BlockPool_Free(bp);
}

// With 4 slots per block, the fifth allocation opens block 2. Releasing first[1] reopens block 1
// behind block 2, so allocations first fill block 2's other three 8-byte slots at second + 8, + 16
// and + 24, and only then return first[1].
TEST_F(BlockPoolTest, ABlockThatReopensGoesToTheEndOfTheOpenList) {
  BlockPool* bp = BlockPool_Create(&env_, 8, 4);
  ASSERT_NE(bp, nullptr);
  std::vector<uint8_t*> first;
  for (int i = 0; i < 4; ++i) first.push_back(static_cast<uint8_t*>(BlockPool_Alloc(bp)));
  auto* second = static_cast<uint8_t*>(BlockPool_Alloc(bp));  // opens block 2
  ASSERT_EQ(BlockPool_Release(bp, first[1]), 0);             // block 1 reopens behind block 2
  EXPECT_EQ(BlockPool_OpenBlockCount(bp), 2);
  EXPECT_EQ(BlockPool_Alloc(bp), second + 8);
  EXPECT_EQ(BlockPool_Alloc(bp), second + 16);
  EXPECT_EQ(BlockPool_Alloc(bp), second + 24);  // block 2 now full
  EXPECT_EQ(BlockPool_Alloc(bp), first[1]);
  BlockPool_Free(bp);
}

TEST_F(BlockPoolTest, ForeignAddressesAndSecondReleasesChangeNothing) {
  BlockPool* bp = BlockPool_Create(&env_, 16, 4);
  ASSERT_NE(bp, nullptr);
  auto* a = static_cast<uint8_t*>(BlockPool_Alloc(bp));
  auto* b = static_cast<uint8_t*>(BlockPool_Alloc(bp));
  int64_t local = 0;
  // An address outside every block, here a stack variable, returns 0 and leaves the counts
  // unchanged.
  EXPECT_EQ(BlockPool_Release(bp, &local), 0);
  // a is the first slot of a block of 4 slots of 16 bytes, so a + 64 is the first byte past the
  // block.
  EXPECT_EQ(BlockPool_Release(bp, a + 4 * 16), 0);  // one past the block
  EXPECT_EQ(BlockPool_UsedSlots(bp), 2);

  ASSERT_EQ(BlockPool_Release(bp, a), 0);
  // Releasing a again must not count as a second release: b stays live.
  EXPECT_EQ(BlockPool_Release(bp, a), 0);
  EXPECT_EQ(BlockPool_UsedSlots(bp), 1);
  // b still occupies the block, so the block survives the release of a.
  EXPECT_EQ(BlockPool_BlockCount(bp), 1);
  std::memset(b, 0x5A, 16);  // still ours (ASan would flag a freed block)
  EXPECT_EQ(BlockPool_Alloc(bp), a);
  EXPECT_EQ(BlockPool_UsedSlots(bp), 2);
  BlockPool_Free(bp);
}

TEST_F(BlockPoolTest, FreshBlocksAreZeroAndRecycledSlotsKeepTheirBytes) {
  BlockPool* bp = BlockPool_Create(&env_, 32, 3);
  ASSERT_NE(bp, nullptr);
  std::vector<uint8_t*> s;
  for (int i = 0; i < 3; ++i) {
    s.push_back(static_cast<uint8_t*>(BlockPool_Alloc(bp)));
    for (int k = 0; k < 32; ++k) ASSERT_EQ(s.back()[k], 0);
    // Gives each slot its own fill byte: 0x11, 0x22 and 0x33 for i = 0, 1 and 2.
    std::memset(s.back(), 0x11 * (i + 1), 32);
  }
  ASSERT_EQ(BlockPool_Release(bp, s[1]), 0);
  auto* again = static_cast<uint8_t*>(BlockPool_Alloc(bp));
  ASSERT_EQ(again, s[1]);
  // The recycled slot is not cleared, so it still holds the 0x22 written into s[1].
  EXPECT_EQ(again[0], 0x22);
  BlockPool_Free(bp);
}

// Every allocation failing in turn, once and for good: each run ends in a
// clean failure or success and leaves the pool balanced.
TEST_F(BlockPoolTest, OutOfMemoryAtEveryAllocation) {
  // The whole sweep runs twice, with keep false and then true; the inner loop moves the injected
  // failure one allocation later on each run.
  for (bool keep : {false, true}) {
    for (int64_t n = 1;; ++n) {
      // The plan is set before creation, so the failure can hit the list header or its node pool
      // as well as an append.
      qvk::SetFaultPlan({n, keep, 0});
      int32_t rc = 0;
      PtrList* list = PtrList_CreatePooled(&env_, 4, &rc);
      // Only the addresses of items are stored; their values are never read.
      static int items[12];
      int appended = 0;
      if (list) {
        EXPECT_EQ(rc, 0);
        for (int i = 0; i < 12; ++i) {
          // A failed append returns null with QV_NOMEM, and the loop keeps appending, so the count
          // below reflects only the successes.
          if (PtrList_Append(list, &items[i], &rc)) {
            ++appended;
          } else {
            EXPECT_EQ(rc, QV_NOMEM);
          }
        }
        EXPECT_EQ(PtrList_Count(list), appended);
        while (PtrList_Head(list)) PtrList_Unlink(list, PtrList_Head(list));
        PtrList_Free(list, nullptr);
      } else {
        EXPECT_EQ(rc, QV_NOMEM);
      }
      // Read before the plan is reset, so it reflects this run alone.
      int64_t injected = qvk::FaultsInjected();
      qvk::SetFaultPlan({});
      EXPECT_EQ(InUse(), 0) << "n=" << n << " keep=" << keep;
      // A run with no fault means n is past the last allocation the scenario makes, so all 12
      // appends must succeed and the sweep ends.
      if (injected == 0) {
        EXPECT_EQ(appended, 12);
        break;
      }
    }
  }
}

// ---------------------------------------------------------------- lists

struct ListKind {
  const char* name;
  std::function<PtrList*(EngineEnv*)> create;
  std::function<void(EngineEnv*, PtrList*)> destroy;
};

class ListTest : public EngineFixture, public ::testing::WithParamInterface<ListKind> {};

// gCleared records, in call order, the values CountCleared receives; with 8 entries it holds at
// most 8 cleared items, and each test resets gClearCalls before calling Clear.
int gCleared[8];
int gClearCalls;
void CountCleared(EngineEnv* env, void* item) {
  ASSERT_NE(env, nullptr);
  gCleared[gClearCalls++] = *static_cast<int*>(item);
}

// Returns nonzero when the pointed-to ints are equal, so Find matches by value instead of by
// address.
int32_t MatchInt(void* item, void* key) { return *static_cast<int*>(item) == *static_cast<int*>(key); }

TEST_P(ListTest, LinksStayConsistentThroughInsertsAndUnlinks) {
  PtrList* list = GetParam().create(&env_);
  ASSERT_NE(list, nullptr);
  int v[6] = {10, 11, 12, 13, 14, 11};
  ExpectList(list, {});

  // Into an empty list after a null node: both head and tail.
  int32_t rc = -1;
  // rc starts at -1, so success must overwrite it with 0; a null anchor on an empty list makes the
  // new node both head and tail.
  PtrListNode* n0 = PtrList_InsertAfter(list, nullptr, &v[0], &rc);
  ASSERT_NE(n0, nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(PtrList_Head(list), n0);
  EXPECT_EQ(PtrList_Tail(list), n0);
  EXPECT_EQ(PtrList_Unlink(list, n0), &v[0]);
  ExpectList(list, {});

  PtrListNode* a = PtrList_Append(list, &v[1], &rc);
  PtrListNode* c = PtrList_Append(list, &v[3], &rc);
  PtrList_InsertAfter(list, a, &v[2], &rc);           // middle
  PtrList_InsertAfter(list, nullptr, &v[0], &rc);     // new head
  PtrList_InsertAfterNode(list, c, &v[4], &rc);       // new tail
  ExpectList(list, {&v[0], &v[1], &v[2], &v[3], &v[4]});
  // InsertAfterNode rejects a null anchor with QV_ARGERROR, whereas InsertAfter treats null as the
  // front.
  EXPECT_EQ(PtrList_InsertAfterNode(list, nullptr, &v[5], &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);

  EXPECT_EQ(PtrListNode_Data(PtrList_Nth(list, 0)), &v[0]);
  EXPECT_EQ(PtrListNode_Data(PtrList_Nth(list, 4)), &v[4]);
  // Nth is zero-based: index 5 is one past the last of five nodes, and negative indexes also give
  // null.
  EXPECT_EQ(PtrList_Nth(list, 5), nullptr);
  EXPECT_EQ(PtrList_Nth(list, -1), nullptr);

  PtrList_Append(list, &v[5], &rc);  // a second 11, at another address
  // With no match function Find compares stored pointers, so &v[5] finds the tail even though v[1]
  // also holds 11.
  EXPECT_EQ(PtrList_Find(list, &v[5], nullptr), PtrList_Tail(list));  // pointer equality
  int key = 11;
  // Find returns the first value match, a, which holds v[1].
  EXPECT_EQ(PtrList_Find(list, &key, MatchInt), a);                   // first match by value
  // key is a local that was never added, so a pointer comparison finds nothing.
  EXPECT_EQ(PtrList_Find(list, &key, nullptr), nullptr);

  EXPECT_EQ(PtrList_Unlink(list, PtrList_Head(list)), &v[0]);
  EXPECT_EQ(PtrList_Unlink(list, PtrList_Tail(list)), &v[5]);
  EXPECT_EQ(PtrList_Unlink(list, PtrListNode_Next(a)), &v[2]);
  ExpectList(list, {&v[1], &v[3], &v[4]});

  gClearCalls = 0;
  PtrList_Clear(list, CountCleared);
  ExpectList(list, {});
  // Clear passes the remaining items 11, 13 and 14 head first, so entries 0 and 2 hold 11 and 14.
  ASSERT_EQ(gClearCalls, 3);
  EXPECT_EQ(gCleared[0], 11);
  EXPECT_EQ(gCleared[2], 14);

  for (int i = 0; i < 250; ++i) PtrList_Append(list, &v[i % 6], &rc);  // several node blocks
  EXPECT_EQ(PtrList_Count(list), 250);
  // The list is destroyed while still full, so destroy must also release nodes that remain.
  GetParam().destroy(&env_, list);
}

TEST_P(ListTest, NullListsAndNodesAreSafe) {
  int32_t rc = 0;
  // Append on a null list reports QV_ARGERROR instead of failing hard.
  EXPECT_EQ(PtrList_Append(nullptr, nullptr, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(PtrList_Head(nullptr), nullptr);
  EXPECT_EQ(PtrList_Count(nullptr), 0);
  EXPECT_EQ(PtrListNode_Next(nullptr), nullptr);
  EXPECT_EQ(PtrListNode_Data(nullptr), nullptr);
  EXPECT_EQ(PtrList_Find(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(DList_Unlink(nullptr, nullptr), nullptr);
  PtrList* list = GetParam().create(&env_);
  EXPECT_EQ(PtrList_Unlink(list, nullptr), nullptr);
  PtrList_Clear(nullptr, nullptr);
  PtrList_Free(nullptr, nullptr);
  DList_Release(nullptr, nullptr);
  GetParam().destroy(&env_, list);
}

void FreeList(EngineEnv*, PtrList* l) { PtrList_Free(l, nullptr); }
// DList_Release keeps the header; its owner frees it.
void ReleaseDList(EngineEnv* env, PtrList* l) {
  DList_Release(l, nullptr);
  // After release the list has no node pool and a count of 0, so only the header is left to free.
  EXPECT_EQ(l->nodePool, nullptr);
  EXPECT_EQ(DList_Count(l), 0);
  qvmFree(env->pool, l);
}

// Creates through `f`, which reports into rc, and checks the status.
template <typename F>
PtrList* MustCreate(F f) {
  // rc starts at -1, so a creator that never writes it fails the check.
  int32_t rc = -1;
  PtrList* l = f(&rc);
  EXPECT_EQ(rc, 0);
  return l;
}

// gtest uses this to print a parameter as its kind name instead of its raw bytes.
void PrintTo(const ListKind& k, std::ostream* os) { *os << k.name; }

// Every ListTest runs once per kind, and each kind's name becomes the suffix of the test name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ListTest,
    ::testing::Values(
        ListKind{"pooled", [](EngineEnv* e) { return MustCreate([e](int32_t* rc) { return PtrList_Create(e, rc); }); },
                 FreeList},
        ListKind{"plain", [](EngineEnv* e) { return MustCreate([e](int32_t* rc) { return PtrList_CreatePlain(e, rc); }); },
                 FreeList},
        ListKind{"pooledBy3",
                 [](EngineEnv* e) { return MustCreate([e](int32_t* rc) { return PtrList_CreatePooled(e, 3, rc); }); },
                 FreeList},
        ListKind{"negativeBlockSizeIsPlain",
                 [](EngineEnv* e) {
                   // A negative block size gives a list with no node pool.
                   PtrList* l = MustCreate([e](int32_t* rc) { return PtrList_CreatePooled(e, -2, rc); });
                   EXPECT_EQ(l->nodePool, nullptr);
                   return l;
                 },
                 FreeList},
        ListKind{"dlist", [](EngineEnv* e) { return DList_Create(e); }, ReleaseDList},
        ListKind{"dlistPlain", [](EngineEnv* e) { return DList_CreatePlain(e); }, ReleaseDList},
        ListKind{"dlistPooledBy2", [](EngineEnv* e) { return DList_CreatePooled(e, 2); }, ReleaseDList}),
    [](const auto& info) { return std::string(info.param.name); });

class DListTest : public EngineFixture {};

// ExpectList accepts the DList directly, so a DList is usable wherever a PtrList pointer is
// expected.
TEST_F(DListTest, OperationsMatchThePtrListForms) {
  DList* d = DList_Create(&env_);
  ASSERT_NE(d, nullptr);
  int v[3] = {1, 2, 3};
  DListNode* a = DList_Append(d, &v[0]);
  DList_Append(d, &v[2]);
  DList_InsertAfter(d, a, &v[1]);
  // Inserting after the tail appends; the same pointer &v[0] now appears twice.
  DList_InsertAfterNode(d, DList_Tail(d), &v[0]);
  ExpectList(d, {&v[0], &v[1], &v[2], &v[0]});
  EXPECT_EQ(DListNode_Data(DListNode_Next(DList_Head(d))), &v[1]);
  EXPECT_EQ(DList_Nth(d, 2), DListNode_Next(DListNode_Next(a)));
  EXPECT_EQ(DList_Find(d, &v[2], nullptr), DList_Nth(d, 2));
  // Only the first &v[0] node is removed; the copy at the tail stays, so Clear sees three items.
  EXPECT_EQ(DList_Unlink(d, a), &v[0]);
  gClearCalls = 0;
  DList_Clear(d, CountCleared);
  EXPECT_EQ(gClearCalls, 3);
  EXPECT_EQ(DList_Head(d), nullptr);
  DList_Release(d, nullptr);
  qvmFree(pool_, d);
}

// Without memory for its node pool a DList still works with plain nodes.
TEST_F(DListTest, CreateFallsBackToPlainNodes) {
  bool sawFallback = false;
  // Each run fails one allocation later, until a run makes fewer allocations than n.
  for (int64_t n = 1;; ++n) {
    qvk::SetFaultPlan({n, false, 0});
    DList* d = DList_Create(&env_);
    int64_t injected = qvk::FaultsInjected();
    qvk::SetFaultPlan({});
    if (d) {
      int x = 0;
      // A list created while its node-pool allocation failed has no nodePool; seeing one proves
      // the fallback path ran at least once.
      if (!d->nodePool) sawFallback = true;
      // The fault plan is already cleared, so append must succeed with plain nodes.
      EXPECT_NE(DList_Append(d, &x), nullptr);
      DList_Release(d, nullptr);
      qvmFree(pool_, d);
    }
    // Failed creations must also leave nothing in use.
    EXPECT_EQ(InUse(), 0);
    if (injected == 0) break;
  }
  EXPECT_TRUE(sawFallback);
}

}  // namespace
