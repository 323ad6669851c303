// Stacks, the circular queue, int arrays, (id, key) arrays, pool records and
// the string helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "base/grcontain.h"

namespace {

using engine_test::EngineFixture;

// Adds nothing to EngineFixture, so each test here gets its own pool, env_ and capture, and
// TearDown expects the pool back at zero in use.
class ContainerTest : public EngineFixture {};

TEST_F(ContainerTest, StacksDoubleWhenFullAndKeepTheirItems) {
  int32_t rc = -1;
  IntStack* s = IntStack_Create(&env_, 1, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(s->top, -1);
  // Capacity after each push from a start of 1: the first push fits, the second and third each
  // double it (2, then 4), the fourth fits and the fifth doubles to 8.
  const int32_t wantCap[] = {1, 2, 4, 4, 8};
  for (int32_t i = 0; i < 5; ++i) {
    ASSERT_EQ(IntStack_Push(s, 100 + i), 0);
    EXPECT_EQ(s->capacity, wantCap[i]) << i;
  }
  // Pops by hand, reading items[top] and then lowering top, so the newest value, 104, comes out
  // first.
  for (int32_t i = 4; i >= 0; --i) EXPECT_EQ(s->items[s->top--], 100 + i);
  EXPECT_EQ(s->top, -1);
  IntStack_Free(s);

  PtrStack* p = PtrStack_Create(&env_, 1, &rc);
  ASSERT_EQ(rc, 0);
  int cells[3];
  // Three pushes from capacity 1 double it twice: 1 to 2, then 2 to 4.
  for (int& c : cells) ASSERT_EQ(PtrStack_Push(p, &c), 0);
  EXPECT_EQ(p->capacity, 4);
  EXPECT_EQ(p->items[p->top], &cells[2]);
  PtrStack_Free(p);
  // Free is expected to accept null for both stack kinds.
  PtrStack_Free(nullptr);
  IntStack_Free(nullptr);
}

TEST_F(ContainerTest, ReserveGrowsOnlyAndZeroFillsTheNewPart) {
  int32_t rc = -1;
  IntStack* s = IntStack_Create(&env_, 2, &rc);
  ASSERT_EQ(IntStack_Push(s, 7), 0);
  // A smaller request leaves the capacity alone, while a larger one grows it to exactly that size
  // rather than to a doubling.
  ASSERT_EQ(IntStack_Reserve(s, 1), 0);
  EXPECT_EQ(s->capacity, 2);
  ASSERT_EQ(IntStack_Reserve(s, 50), 0);
  EXPECT_EQ(s->capacity, 50);
  EXPECT_EQ(s->items[0], 7);
  for (int i = 2; i < 50; ++i) ASSERT_EQ(s->items[i], 0) << i;
  IntStack_Free(s);

  IntVec* v = IntVec_Create(&env_, 3, &rc);
  ASSERT_EQ(rc, 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(v->items[i], 0);  // zero-filled at creation
  // Starting at 3, the fourth append doubles to 6 and the seventh doubles to 12; the five unused
  // slots must read zero.
  for (int i = 0; i < 7; ++i) ASSERT_EQ(IntVec_Append(v, &env_, i * i), 0);
  EXPECT_EQ(v->count, 7);
  EXPECT_EQ(v->capacity, 12);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(v->items[i], i * i);
  for (int i = 7; i < 12; ++i) EXPECT_EQ(v->items[i], 0);
  ASSERT_EQ(IntVec_Reserve(v, &env_, 5), 0);
  EXPECT_EQ(v->capacity, 12);
  IntVec_Free(&env_, v);
}

TEST_F(ContainerTest, CapacitiesOutOfRangeAreRefusedAndTheItemsKept) {
  int32_t rc = -1;
  IntStack* s = IntStack_Create(&env_, 4, &rc);
  ASSERT_EQ(IntStack_Push(s, 1), 0);
  // 0x7fffffff is above the 0x7ffffffe limit, so the request fails and the capacity stays 4.
  EXPECT_EQ(IntStack_Reserve(s, 0x7fffffff), QV_ARGERROR);
  EXPECT_EQ(s->capacity, 4);
  // A doubling past the limit is refused before any allocation.
  s->capacity = 0x40000000;  // pretend: 2 * capacity exceeds 0x7ffffffe
  // Setting top to capacity minus one makes the stack look full, so the push must try to double.
  s->top = 0x40000000 - 1;
  EXPECT_EQ(IntStack_Push(s, 2), QV_ARGERROR);
  // Restores the real size and position so that items[0] can be checked and Free works on the true
  // buffer.
  s->capacity = 4;
  s->top = 0;
  EXPECT_EQ(s->items[0], 1);
  IntStack_Free(s);

  IntVec* v = IntVec_Create(&env_, 2, &rc);
  EXPECT_EQ(IntVec_Reserve(v, &env_, 0x7fffffff), QV_ARGERROR);
  EXPECT_EQ(v->capacity, 2);
  IntVec_Free(&env_, v);
}

TEST_F(ContainerTest, QueueWrapsAndKeepsOrderWhenItDoubles) {
  int32_t rc = -1;
  PtrQueue* q = PtrQueue_Create(&env_, 4, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(q->tail, -1);
  int cells[8];
  std::vector<void*> popped;
  // Dequeues by hand: it lowers count, reads the slot at head, then moves head on and wraps it to
  // 0 at capacity.
  auto pop = [&] {
    q->count--;
    popped.push_back(q->items[q->head]);
    q->head = q->head + 1 == q->capacity ? 0 : q->head + 1;
  };
  for (int i = 0; i < 3; ++i) ASSERT_EQ(PtrQueue_Push(q, &cells[i]), 0);
  pop();
  pop();
  // Trace: 0, 1 and 2 go into slots 0 to 2, and two pops leave head at 2. Then 3 goes to slot 3, 4
  // wraps to slot 0 and 5 to slot 1, so tail is 1, behind head.
  for (int i = 3; i < 6; ++i) ASSERT_EQ(PtrQueue_Push(q, &cells[i]), 0);
  EXPECT_EQ(q->capacity, 4);
  EXPECT_EQ(q->count, 4);
  EXPECT_LT(q->tail, q->head);  // wrapped
  // On growth the four queued items are laid out from slot 0 in queue order and the new one goes
  // into slot 4, which gives head 0 and tail 4.
  ASSERT_EQ(PtrQueue_Push(q, &cells[6]), 0);  // full: doubles
  EXPECT_EQ(q->capacity, 8);
  EXPECT_EQ(q->head, 0);
  EXPECT_EQ(q->tail, 4);
  while (q->count > 0) pop();
  ASSERT_EQ(popped.size(), 7u);
  // Pop order 0 to 6 shows that FIFO order survives both the wrap and the growth.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(popped[i], &cells[i]) << i;

  PtrQueue_Reset(q);
  EXPECT_EQ(q->head, 0);
  EXPECT_EQ(q->tail, -1);
  EXPECT_EQ(q->count, 0);
  PtrQueue_Free(q);
  PtrQueue_Free(nullptr);
}

TEST_F(ContainerTest, IntBufIdKeyAndPoolRecords) {
  int32_t rc = -1;
  // 0x123456789 does not fit in 32 bits, so reading it back shows that userWord keeps a 64-bit
  // value.
  IntBuf* b = IntBuf_Create(&env_, 5, 0x123456789ll, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(b->count, 0);
  EXPECT_EQ(b->capacity, 5);
  EXPECT_EQ(b->userWord, 0x123456789ll);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(b->items[i], 0);
  IntBuf_Free(&env_, b);

  IdKeyArray* a = IdKeyArray_Create(&env_, 3, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(a->count, 0);
  a->items[2] = {9, 0.5};
  IdKeyArray_Free(&env_, a);
  IdKeyArray_Free(&env_, nullptr);

  PoolIntArray* pi = PoolIntArray_Create(pool_, 4, -7, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(pi->userWord, -7);
  PoolIntArray_Free(pool_, pi);
  PoolInt64Array* pl = PoolInt64Array_Create(pool_, 4, &rc);
  ASSERT_EQ(rc, 0);
  pl->items[3] = INT64_MIN;
  PoolInt64Array_Free(pool_, pl);

  // The callbacks below are captureless lambdas, so they convert to plain function pointers and
  // can only reach a static counter.
  static int freed;
  freed = 0;
  PoolPtrArray* pp = PoolPtrArray_Create(pool_, 1, &rc);
  ASSERT_EQ(rc, 0);
  int cells[3];
  ASSERT_EQ(PoolPtrArray_Append(pp, &cells[0]), 0);
  ASSERT_EQ(PoolPtrArray_Append(pp, nullptr), 0);
  ASSERT_EQ(PoolPtrArray_Append(pp, &cells[2]), 0);
  // Three appends from capacity 1 double it twice, to 4.
  EXPECT_EQ(pp->capacity, 4);
  PoolPtrArray_Clear(pp, [](void*) { ++freed; });
  EXPECT_EQ(freed, 2);  // the null item is skipped
  EXPECT_EQ(pp->count, 0);
  ASSERT_EQ(PoolPtrArray_Append(pp, &cells[1]), 0);
  // Free calls the callback for the one item left, cells[1], which brings the total to 3.
  PoolPtrArray_Free(pp, [](void*) { ++freed; });
  EXPECT_EQ(freed, 3);
}

TEST_F(ContainerTest, CreatesWithoutMemoryReturnWhatTheyBuilt) {
  for (int64_t n = 1; n <= 2; ++n) {
    // The plan is set again before each create. Each create must report QV_NOMEM for n of 1 and 2,
    // but only when n is 1 does the stack create return null. When n is 2 it returns a partly
    // built stack, which Free must still release.
    qvk::SetFaultPlan({n, false, 0});
    int32_t rc = 0;
    PtrStack* s = PtrStack_Create(&env_, 10, &rc);
    PtrQueue* q = nullptr;
    qvk::SetFaultPlan({n, false, 0});
    int32_t rcq = 0;
    q = PtrQueue_Create(&env_, 10, &rcq);
    qvk::SetFaultPlan({n, false, 0});
    int32_t rcv = 0;
    IntVec* v = IntVec_Create(&env_, 10, &rcv);
    qvk::SetFaultPlan({});
    EXPECT_EQ(rc, QV_NOMEM) << n;
    EXPECT_EQ(rcq, QV_NOMEM) << n;
    EXPECT_EQ(rcv, QV_NOMEM) << n;
    EXPECT_EQ(s == nullptr, n == 1);
    PtrStack_Free(s);
    PtrQueue_Free(q);
    IntVec_Free(&env_, v);
    // Zero in use after the three frees shows that no failed create left memory behind.
    EXPECT_EQ(InUse(), 0);
  }
}

TEST_F(ContainerTest, DumpsPrintCapacitySizeAndItemsAtLevelZero) {
  int32_t rc = -1;
  IntStack* s = IntStack_Create(&env_, 3, &rc);
  ASSERT_EQ(IntStack_Push(s, 5), 0);
  ASSERT_EQ(IntStack_Push(s, 6), 0);
  // env_.log is still null here, so the dump must write nothing.
  IntStack_Dump(s);  // no LogHandler: silence
  EXPECT_TRUE(capture_.lines.empty());
  UseLog();
  IntStack_Dump(s);
  // Capacity and size come first, then the items from top to bottom; the dump reaches the log
  // through the env the stack was created with.
  std::vector<std::string> want = {"Stack Cap  = 3", "Stack Size = 2", "6", "5"};
  EXPECT_EQ(capture_.lines, want);
  for (int32_t lv : capture_.levels) EXPECT_EQ(lv, 0);
  IntStack_Free(s);

  capture_.lines.clear();
  IntBuf* b = IntBuf_Create(&env_, 4, 0, &rc);
  b->items[0] = 3;
  b->items[1] = -4;
  b->count = 2;
  IntBuf_Dump(b, &env_);
  // Only the first count items are printed, each with a leading space.
  EXPECT_EQ(capture_.lines, (std::vector<std::string>{" 3", " -4"}));
  IntBuf_Free(&env_, b);

  capture_.lines.clear();
  PtrQueue* q = PtrQueue_Create(&env_, 2, &rc);
  int cell;
  ASSERT_EQ(PtrQueue_Push(q, &cell), 0);
  PtrQueue_Dump(q);
  // The third line is the single item; its text is a pointer, so it is not compared.
  ASSERT_EQ(capture_.lines.size(), 3u);
  EXPECT_EQ(capture_.lines[0], "Queue Cap  = 2");
  EXPECT_EQ(capture_.lines[1], "Queue Size = 1");
  PtrQueue_Free(q);
}

TEST(EngineStrings, TrimAppendAndCopy) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Spaces, tabs, CR and LF are stripped from both ends, and an empty or all-blank input comes
  // back empty.
  const Case cases[] = {{"  ab cd \t", "ab cd"}, {"", ""}, {" \t\r\n ", ""}, {"x", "x"}, {"\nx y\r", "x y"}};
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_EQ(Str_Trim(buf), buf);
    EXPECT_STREQ(buf, c.out) << '"' << c.in << '"';
  }
  char buf[32] = "ab";
  EXPECT_EQ(Str_Append(buf, " c"), buf);
  EXPECT_STREQ(buf, "ab c");
  // The blanks inside the appended text are dropped as well, so " d e " adds "de".
  EXPECT_STREQ(Str_AppendNoBlanks(buf, " d e "), "ab cde");
  EXPECT_STREQ(Str_CopyTo(buf, "new"), "new");

  IntIntPair p{1, 2}, q{3, 4};
  IntIntPair_Swap(&p, &q);
  EXPECT_EQ(p.first, 3);
  EXPECT_EQ(q.second, 2);
  IntDoublePair r{1, 0.5}, t{2, 1.5};
  IntDoublePair_Swap(&r, &t);
  EXPECT_EQ(r.first, 2);
  EXPECT_EQ(t.second, 0.5);
}

}  // namespace
