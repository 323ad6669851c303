// GenList: every policy against std::deque / std::set models, the splay tree's
// properties, creation errors, out-of-memory nodes and destroy.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <random>
#include <set>
#include <vector>

#include "engine_fixture.h"
#include "base/grgenlist.h"

namespace {

using engine_test::EngineFixture;

constexpr int kKeys = 64;
int gKeys[kKeys];  // data pointers point here; the value is the key
const bool kKeysReady = [] {
  for (int k = 0; k < kKeys; ++k) gKeys[k] = k;
  return true;
}();
int* Key(int k) { return &gKeys[k]; }
int ValueOf(const void* p) { return *static_cast<const int*>(p); }

int32_t Compare(const void* a, const void* b) {
  if (!a || !b) {
    ADD_FAILURE() << "compare called with a null argument";
    return 0;
  }
  return ValueOf(a) < ValueOf(b) ? -1 : ValueOf(a) > ValueOf(b) ? 1 : 0;
}

struct KeyLess {
  bool operator()(int a, int b) const { return Compare(&a, &b) < 0; }
};

// In-order keys of the tree under `root`; fails when a node is reached twice
// (shared subtree or loop) or the order is not strictly ascending.
std::vector<int> InOrder(const GenListNode* root, int32_t count) {
  std::vector<int> keys;
  std::vector<const GenListNode*> stack;
  const GenListNode* node = root;
  while (node || !stack.empty()) {
    while (node) {
      stack.push_back(node);
      node = node->prev;
      if (static_cast<int32_t>(stack.size() + keys.size()) > count + 1) {
        ADD_FAILURE() << "more nodes reachable than count " << count;
        return keys;
      }
    }
    node = stack.back();
    stack.pop_back();
    if (!keys.empty()) { EXPECT_LT(keys.back(), ValueOf(node->data)) << "in-order walk not ascending"; }
    keys.push_back(ValueOf(node->data));
    node = node->next;
  }
  return keys;
}

void ExpectTree(const GenList* list, const std::set<int, KeyLess>& model) {
  ASSERT_EQ(list->count, static_cast<int32_t>(model.size()));
  EXPECT_EQ(list->first, list->current);
  EXPECT_EQ(list->last, nullptr);
  std::vector<int> keys = InOrder(list->first, list->count);
  EXPECT_EQ(keys, std::vector<int>(model.begin(), model.end()));
}

// ---------------------------------------------------------------- models

class GenListModel : public EngineFixture, public ::testing::WithParamInterface<int32_t> {
 protected:
  GenList* Make(int32_t type) {
    int32_t rc = -1;
    GenList* list = GenList_Create(&env_, type, Compare, 16, &rc);
    EXPECT_EQ(rc, 0);
    return list;
  }
  GenListNode* Node(int k) {
    int32_t rc = -1;
    GenListNode* n = GenList_MakeNode(pool_, Key(k), &rc);
    EXPECT_EQ(rc, 0);
    return n;
  }
};

// The nodes in order, both ways, and first, last and current.
void ExpectList(const GenList* list, const std::deque<GenListNode*>& model, int cur) {
  ASSERT_EQ(list->count, static_cast<int32_t>(model.size()));
  const GenListNode* prev = nullptr;
  const GenListNode* node = list->first;
  for (size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(node, model[i]) << i;
    EXPECT_EQ(node->prev, prev) << i;
    prev = node;
    node = node->next;
  }
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(list->last, model.empty() ? nullptr : model.back());
  EXPECT_EQ(list->current, cur < 0 ? nullptr : model[static_cast<size_t>(cur)]);
}

// Random inserts, takes, removes, finds and moves of current on a list
// policy, checked after every step against a deque of the same nodes.
TEST_P(GenListModel, ListPoliciesFollowTheDeque) {
  const int32_t type = GetParam();
  GenList* list = Make(type);
  ASSERT_NE(list, nullptr);
  std::deque<GenListNode*> model;
  int cur = -1;
  auto erase = [&](int i) {
    model.erase(model.begin() + i);
    if (cur > i) --cur;
    if (cur >= static_cast<int>(model.size())) cur = -1;
  };
  auto pick = [&](int32_t policy, int32_t firstBits, int32_t lastBits) {
    if (model.empty()) return -1;
    if (policy == firstBits) return 0;
    if (policy == lastBits) return static_cast<int>(model.size()) - 1;
    return cur;
  };
  std::mt19937 rng(static_cast<uint32_t>(type));
  for (int step = 0; step < 2000; ++step) {
    int op = static_cast<int>(rng() % 10);
    int k = static_cast<int>(rng() % kKeys);
    if (op < 4) {
      GenListNode* n = Node(k);
      ASSERT_EQ(GenList_Insert(list, n), 0);
      int pos;
      switch (type & GENLIST_INSERT_MASK) {
        case GENLIST_INSERT_FRONT: pos = 0; break;
        case GENLIST_INSERT_END: pos = static_cast<int>(model.size()); break;
        default: pos = cur >= 0 ? cur + 1 : static_cast<int>(model.size()); break;
      }
      model.insert(model.begin() + pos, n);
      cur = pos;
    } else if (op < 6) {
      int i = pick(type & GENLIST_TAKE_MASK, GENLIST_TAKE_FIRST, GENLIST_TAKE_LAST);
      void* want = i < 0 ? nullptr : model[static_cast<size_t>(i)]->data;  // before the node may be freed
      EXPECT_EQ(GenList_Take(list), want);
      if (i >= 0 && (type & GENLIST_TAKE_REMOVES)) erase(i);  // freed by the container
    } else if (op < 7) {
      int i = pick(type & GENLIST_REMOVE_MASK, GENLIST_REMOVE_FIRST, GENLIST_REMOVE_LAST);
      void* want = i < 0 ? nullptr : model[static_cast<size_t>(i)]->data;
      EXPECT_EQ(GenList_Remove(list, 1), want);
      if (i >= 0) erase(i);
    } else if (op < 8 && !model.empty()) {
      int i = static_cast<int>(rng() % model.size());
      GenListNode* n = model[static_cast<size_t>(i)];
      ASSERT_EQ(GenList_RemoveNode(list, n), 0);
      erase(i);
      pool_->ops->qvmFree(nullptr, n);
    } else if (op < 9) {
      auto it = std::find_if(model.begin(), model.end(), [&](GenListNode* n) { return ValueOf(n->data) == k; });
      EXPECT_EQ(GenList_Find(list, Key(k)), it == model.end() ? nullptr : Key(k));
    } else {
      int n = static_cast<int>(rng() % (model.size() + 2));
      void* got = GenList_Nth(list, n);
      if (n < static_cast<int>(model.size())) {
        EXPECT_EQ(got, model[static_cast<size_t>(n)]->data);
        cur = n;
      } else {
        EXPECT_EQ(got, nullptr);
      }
    }
    ExpectList(list, model, cur);
    if (HasFatalFailure() || HasFailure()) break;
  }
  GenList_Destroy(list, nullptr, 0);  // a created container frees its nodes
}

INSTANTIATE_TEST_SUITE_P(
    Policies, GenListModel,
    ::testing::Values(GENLIST_INSERT_FRONT | GENLIST_REMOVE_FIRST | GENLIST_TAKE_FIRST,  // stack
                      GENLIST_INSERT_FRONT | GENLIST_REMOVE_FIRST | GENLIST_TAKE_FIRST | GENLIST_TAKE_REMOVES,
                      GENLIST_INSERT_END | GENLIST_REMOVE_FIRST | GENLIST_TAKE_FIRST,  // queue
                      GENLIST_INSERT_END | GENLIST_REMOVE_FIRST | GENLIST_TAKE_FIRST | GENLIST_TAKE_REMOVES,
                      GENLIST_INSERT_END | GENLIST_REMOVE_LAST | GENLIST_TAKE_LAST,
                      0,  // current position: insert after it, remove and take it
                      GENLIST_TAKE_REMOVES));

class GenListTree : public GenListModel {};

// Random inserts, finds, takes and removes on the splay tree against a
// std::set with the same comparator.
TEST_P(GenListTree, SplayTreeFollowsTheSet) {
  const int32_t type = GetParam();
  GenList* list = Make(type);
  ASSERT_NE(list, nullptr);
  std::set<int, KeyLess> model;
  std::mt19937 rng(static_cast<uint32_t>(type));
  for (int step = 0; step < 4000; ++step) {
    int op = static_cast<int>(rng() % 8);
    int k = static_cast<int>(rng() % kKeys);
    if (op < 3) {
      GenListNode* n = Node(k);
      int32_t rc = GenList_Insert(list, n);
      if (model.count(k)) {
        EXPECT_EQ(rc, QV_ARGERROR);
        pool_->ops->qvmFree(nullptr, n);
      } else {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(list->first, n);
        model.insert(k);
      }
    } else if (op < 5) {
      int key = k;
      void* got = GenList_Find(list, &key);
      EXPECT_EQ(got, model.count(k) ? Key(k) : nullptr);
      if (got) { EXPECT_EQ(list->first->data, got); }
    } else if (op < 6) {
      void* root = list->first ? list->first->data : nullptr;
      EXPECT_EQ(GenList_Take(list), root);
      if (root && (type & GENLIST_TAKE_REMOVES)) model.erase(ValueOf(root));
    } else if (op < 7) {
      void* root = list->first ? list->first->data : nullptr;
      EXPECT_EQ(GenList_Remove(list, 1), root);
      if (root) model.erase(ValueOf(root));
    } else if (!model.empty()) {
      int key = k;
      GenList_Find(list, &key);  // moves some node to the root; remove that one by handle
      GenListNode* n = list->first;
      int value = ValueOf(n->data);
      ASSERT_EQ(GenList_RemoveNode(list, n), 0);
      pool_->ops->qvmFree(nullptr, n);
      model.erase(value);
    }
    ExpectTree(list, model);
    if (HasFailure()) break;
  }
  GenList_Destroy(list, nullptr, 0);
}

INSTANTIATE_TEST_SUITE_P(Splay, GenListTree,
                         ::testing::Values(GENLIST_SPLAYTREE, GENLIST_SPLAYTREE | GENLIST_TAKE_REMOVES));

// ---------------------------------------------------------------- splay tree

class GenListTest : public GenListModel {
 protected:
  GenList* Tree(std::initializer_list<int> keys) {
    GenList* list = Make(GENLIST_SPLAYTREE);
    for (int k : keys) EXPECT_EQ(GenList_Insert(list, Node(k)), 0) << k;
    return list;
  }
};

TEST_F(GenListTest, SplayTreeProperties) {
  GenList* list = Tree({5, 2, 8, 1, 3, 7, 9, 4, 6});
  std::set<int, KeyLess> all{1, 2, 3, 4, 5, 6, 7, 8, 9};
  ExpectTree(list, all);
  EXPECT_EQ(list->listType, 0x4443);

  // A found key is at the root; a missing one changes no key.
  for (int k : {1, 9, 5, 3}) {
    EXPECT_EQ(GenList_Find(list, &k), Key(k));
    EXPECT_EQ(list->first->data, Key(k));
    ExpectTree(list, all);
  }
  int missing = 0;
  EXPECT_EQ(GenList_Find(list, &missing), nullptr);
  ExpectTree(list, all);

  // A duplicate is refused and the keys stay.
  GenListNode* dup = Node(7);
  EXPECT_EQ(GenList_Insert(list, dup), QV_ARGERROR);
  ExpectTree(list, all);
  pool_->ops->qvmFree(nullptr, dup);

  // Removing a root with two children keeps every other key.
  int five = 5;
  GenList_Find(list, &five);
  ASSERT_TRUE(list->first->prev && list->first->next);
  EXPECT_EQ(GenList_Remove(list, 1), Key(5));
  all.erase(5);
  ExpectTree(list, all);
  // ... and a root with one child is replaced by that child.
  int one = 1;
  GenList_Find(list, &one);
  ASSERT_EQ(list->first->prev, nullptr);
  GenListNode* child = list->first->next;
  EXPECT_EQ(GenList_Remove(list, 1), Key(1));
  all.erase(1);
  EXPECT_EQ(list->first, child);
  ExpectTree(list, all);
  GenList_Destroy(list, nullptr, 0);
}

// Take returns the root; only with the take-removes bit does it leave.
TEST_F(GenListTest, TakeRemovesBit) {
  for (int32_t type : {GENLIST_SPLAYTREE, GENLIST_SPLAYTREE | GENLIST_TAKE_REMOVES}) {
    GenList* list = Make(type);
    for (int k : {3, 1, 2}) ASSERT_EQ(GenList_Insert(list, Node(k)), 0);
    EXPECT_EQ(GenList_Take(list), Key(2));
    EXPECT_EQ(list->count, (type & GENLIST_TAKE_REMOVES) ? 2 : 3) << type;
    GenList_Destroy(list, nullptr, 0);
  }
}

// Ascending inserts make a left path; a find of the smallest key then takes
// one pass of rotations, not a walk per key.
TEST_F(GenListTest, AscendingKeysAndRemovingByHandle) {
  GenList* list = Make(GENLIST_SPLAYTREE);
  std::vector<GenListNode*> nodes;
  for (int k = 0; k < kKeys; ++k) {
    nodes.push_back(Node(k));
    ASSERT_EQ(GenList_Insert(list, nodes.back()), 0);
  }
  std::set<int, KeyLess> all;
  for (int k = 0; k < kKeys; ++k) all.insert(k);
  ExpectTree(list, all);
  int zero = 0;
  EXPECT_EQ(GenList_Find(list, &zero), Key(0));
  ExpectTree(list, all);
  // A node with an equal key but another handle is not in the tree.
  GenListNode* stranger = Node(10);
  EXPECT_EQ(GenList_RemoveNode(list, stranger), QV_ARGERROR);
  ExpectTree(list, all);
  pool_->ops->qvmFree(nullptr, stranger);
  EXPECT_EQ(GenList_RemoveNode(list, nodes[10]), 0);
  pool_->ops->qvmFree(nullptr, nodes[10]);
  all.erase(10);
  ExpectTree(list, all);
  GenList_Destroy(list, nullptr, 0);
}

// ---------------------------------------------------------------- creation

TEST_F(GenListTest, CreateErrors) {
  UseLog();
  int32_t rc = 0;
  EXPECT_EQ(GenList_Create(&env_, GENLIST_SPLAYTREE, nullptr, 4, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  ASSERT_EQ(capture_.lines.size(), 1u);
  EXPECT_EQ(capture_.lines[0], "ERROR: SplayTree listType requires a non-NULL compare function");
  EXPECT_EQ(capture_.lines[0].size(), 62u);
  EXPECT_EQ(capture_.levels[0], LOG_LEVEL_TEXT);
  // Any type with the splay insert policy needs it; the others do not.
  EXPECT_EQ(GenList_Create(&env_, GENLIST_INSERT_SPLAY, nullptr, 4, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  GenList* stack = GenList_Create(&env_, GENLIST_INSERT_FRONT, nullptr, 0, &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->nodeStore->capacity, 0);
  EXPECT_EQ(GenList_Find(stack, Key(1)), nullptr);  // no compare: nothing to find by
  EXPECT_EQ(GenList_Sort(stack), QV_ARGERROR);
  GenList_Destroy(stack, nullptr, 0);
  EXPECT_EQ(GenList_Create(&env_, 0, Compare, -1, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  EXPECT_EQ(GenList_Create(nullptr, 0, Compare, 1, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
}

// Each of creation's allocations failing leaves nothing behind; a node from
// a failing pool gives QV_NOMEM and the container as it was.
TEST_F(GenListTest, OutOfMemory) {
  for (int64_t n = 1;; ++n) {
    qvk::SetFaultPlan({n, false, 0});
    int32_t rc = -1;
    GenList* list = GenList_Create(&env_, GENLIST_SPLAYTREE, Compare, 8, &rc);
    int64_t injected = qvk::FaultsInjected();
    qvk::SetFaultPlan({});
    if (injected == 0) {
      ASSERT_NE(list, nullptr);
      GenList_Destroy(list, nullptr, 0);
      break;
    }
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(rc, QV_NOMEM);
    EXPECT_EQ(InUse(), 0) << n;
  }
  GenList* list = Tree({2, 1, 3});
  qvk::SetFaultPlan({1, true, 0});
  int32_t rc = 0;
  EXPECT_EQ(GenList_MakeNode(pool_, Key(4), &rc), nullptr);
  qvk::SetFaultPlan({});
  EXPECT_EQ(rc, QV_NOMEM);
  EXPECT_EQ(GenList_Insert(list, nullptr), QV_ARGERROR);
  ExpectTree(list, {1, 2, 3});
  GenList_Destroy(list, nullptr, 0);
}

// ---------------------------------------------------------------- destroy

struct Seen {
  std::vector<int> keys;
  std::vector<int32_t> remaining;
};
Seen* gSeen = nullptr;
void Record(EngineEnv*, void* data, int32_t remaining) {
  gSeen->keys.push_back(ValueOf(data));
  gSeen->remaining.push_back(remaining);
}

// Every element once, the remaining count going down; the pool gets every
// node, the store and the header back (the fixture checks the balance).
TEST_F(GenListTest, DestroyVisitsEveryElementOnce) {
  for (int32_t type : {GENLIST_SPLAYTREE, GENLIST_INSERT_END | GENLIST_REMOVE_FIRST}) {
    GenList* list = Make(type);
    for (int k : {4, 8, 1, 6, 3, 9, 2, 7, 5, 0}) ASSERT_EQ(GenList_Insert(list, Node(k)), 0);
    Seen seen;
    gSeen = &seen;
    GenList_Destroy(list, Record, 0);
    std::vector<int> sorted = seen.keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9})) << type;
    EXPECT_EQ(seen.remaining, (std::vector<int32_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1})) << type;
    if (type != GENLIST_SPLAYTREE) { EXPECT_EQ(seen.keys, (std::vector<int>{4, 8, 1, 6, 3, 9, 2, 7, 5, 0})); }
  }
  GenList_Destroy(nullptr, Record, 1);
}

// A header initialised in place has no store: destroy frees nodes only when
// asked and leaves the header to its owner.
TEST_F(GenListTest, HeaderInitialisedInPlace) {
  GenList list;
  GenList_Init(&list, &env_, GENLIST_INSERT_END, Compare);
  GenListNode local[3] = {{Key(1), nullptr, nullptr}, {Key(2), nullptr, nullptr}, {Key(3), nullptr, nullptr}};
  for (GenListNode& n : local) ASSERT_EQ(GenList_Insert(&list, &n), 0);
  EXPECT_EQ(GenList_Take(&list), Key(3));  // take policy 0: current, the last insert
  GenList_Destroy(&list, nullptr, 0);      // caller's nodes: not freed
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(list.first, nullptr);
  for (int k : {1, 2}) ASSERT_EQ(GenList_Insert(&list, Node(k)), 0);
  GenList_Destroy(&list, nullptr, 1);  // pool nodes: freed on request
  EXPECT_EQ(list.count, 0);
}

// ---------------------------------------------------------------- list helpers

std::vector<int> Keys(const GenList* list) {
  std::vector<int> keys;
  for (const GenListNode* n = list->first; n; n = n->next) keys.push_back(ValueOf(n->data));
  return keys;
}

TEST_F(GenListTest, NthSortAndSwap) {
  GenList* list = Make(GENLIST_INSERT_END);
  std::vector<GenListNode*> nodes;
  for (int k : {5, 3, 9, 3, 1, 7}) {
    nodes.push_back(Node(k));
    ASSERT_EQ(GenList_Insert(list, nodes.back()), 0);
  }
  // The n-th node from first becomes current; past the end nothing moves.
  EXPECT_EQ(GenList_Nth(list, 2), Key(9));
  EXPECT_EQ(list->current, nodes[2]);
  EXPECT_EQ(GenList_Nth(list, 6), nullptr);
  EXPECT_EQ(GenList_Nth(list, -1), nullptr);
  EXPECT_EQ(list->current, nodes[2]);
  // The current node changes places with its successor and stays current.
  EXPECT_EQ(GenList_SwapCurrentNext(list), 0);
  EXPECT_EQ(Keys(list), (std::vector<int>{5, 3, 3, 9, 1, 7}));
  EXPECT_EQ(list->current, nodes[2]);
  GenList_Nth(list, 5);
  EXPECT_EQ(GenList_SwapCurrentNext(list), QV_ARGERROR);  // the last has no successor
  // Sorting moves nodes, not data; equal keys keep their order.
  GenList_Nth(list, 1);
  ASSERT_EQ(GenList_Sort(list), 0);
  EXPECT_EQ(Keys(list), (std::vector<int>{1, 3, 3, 5, 7, 9}));
  EXPECT_EQ(list->first, nodes[4]);
  EXPECT_EQ(list->last, nodes[2]);
  EXPECT_EQ(list->first->next, nodes[1]);
  EXPECT_EQ(list->current, nodes[1]);
  EXPECT_EQ(list->last->next, nullptr);
  EXPECT_EQ(list->first->prev, nullptr);
  EXPECT_EQ(GenList_Reserved1(list), 0);
  EXPECT_EQ(GenList_Reserved2(list), 0);
  GenList_Destroy(list, nullptr, 0);

  // A tree is left alone by the list-only operations.
  GenList* tree = Tree({2, 1, 3});
  EXPECT_EQ(GenList_Nth(tree, 0), nullptr);
  EXPECT_EQ(GenList_Sort(tree), QV_ARGERROR);
  EXPECT_EQ(GenList_SwapCurrentNext(tree), QV_ARGERROR);
  ExpectTree(tree, {1, 2, 3});
  GenList_Destroy(tree, nullptr, 0);
}

// Lookups that descend from current on a sorted list find keys on either
// side and end on a missing one instead of going back and forth.
TEST_F(GenListTest, DescendingLookupOnAList) {
  GenList* list = Make(GENLIST_INSERT_END | GENLIST_TREE_LOOKUP);
  for (int k : {1, 3, 5, 7}) ASSERT_EQ(GenList_Insert(list, Node(k)), 0);
  GenList_Nth(list, 2);
  for (int k : {1, 3, 5, 7}) EXPECT_EQ(GenList_Find(list, Key(k)), Key(k)) << k;
  for (int k : {0, 2, 4, 6, 8}) EXPECT_EQ(GenList_Find(list, &k), nullptr) << k;
  GenList_Destroy(list, nullptr, 0);
}

}  // namespace
