// GenList: stack, queue, current-position list or splay tree over one record.
#include "base/grgenlist.h"

namespace {

constexpr char16_t kNoCompare[] = u"ERROR: SplayTree listType requires a non-NULL compare function";
constexpr int32_t kNoCompareLen = static_cast<int32_t>(sizeof(kNoCompare) / sizeof(char16_t)) - 1;
static_assert(kNoCompareLen == 62);

bool IsTree(const GenList* list) { return (list->listType & GENLIST_INSERT_MASK) == GENLIST_INSERT_SPLAY; }

// A node goes back to the pool that made it; the list's pool only lends the
// free operation.
void FreeNode(const GenList* list, GenListNode* node) {
  QvPool* pool = list->env ? list->env->pool : nullptr;
  if (pool) pool->ops->qvmFree(nullptr, node);
}

void SetRoot(GenList* list, GenListNode* root) {
  list->first = root;
  list->current = root;
}

// ---------------------------------------------------------------- tree

// The descent is bound by memory latency: while a node is compared, the data
// and the children of its children are fetched (the children themselves were
// asked for one step earlier).
inline void Prefetch(const GenListNode* node) {
  if (!node) return;
  __builtin_prefetch(node->data);
  __builtin_prefetch(node->prev);
  __builtin_prefetch(node->next);
}

// Top-down splay of the tree under `t` (non-null) on `key`: the node reached
// last becomes the root, with every smaller key to its left and every larger
// one to its right. *cmp receives compare(key, new root's data). Each node on
// the path is compared once; an absent child ends the descent without a call.
GenListNode* Splay(GenListNode* t, const void* key, GenListCompareFn compare, int32_t* cmp) {
  GenListNode hook{nullptr, nullptr, nullptr};  // hook.next: left tree, hook.prev: right tree
  GenListNode* left = &hook;                    // largest node of the left tree
  GenListNode* right = &hook;                   // smallest node of the right tree
  int32_t c = compare(key, t->data);
  for (;;) {
    Prefetch(t->prev);
    Prefetch(t->next);
    if (c < 0) {
      GenListNode* y = t->prev;
      if (!y) break;
      int32_t cy = compare(key, y->data);
      if (cy < 0) {  // two steps left: rotate right first
        t->prev = y->next;
        y->next = t;
        t = y;
        if (!t->prev) {
          c = cy;
          break;
        }
        right->prev = t;
        right = t;
        t = t->prev;
        c = compare(key, t->data);
      } else {
        right->prev = t;
        right = t;
        t = y;
        c = cy;
      }
    } else if (c > 0) {
      GenListNode* y = t->next;
      if (!y) break;
      int32_t cy = compare(key, y->data);
      if (cy > 0) {  // two steps right: rotate left first
        t->next = y->prev;
        y->prev = t;
        t = y;
        if (!t->next) {
          c = cy;
          break;
        }
        left->next = t;
        left = t;
        t = t->next;
        c = compare(key, t->data);
      } else {
        left->next = t;
        left = t;
        t = y;
        c = cy;
      }
    } else {
      break;
    }
  }
  left->next = t->prev;
  right->prev = t->next;
  t->prev = hook.next;
  t->next = hook.prev;
  *cmp = c;
  return t;
}

// Splays on node's data, then makes it the root over the old root, which
// keeps the side the new node does not take.
int32_t InsertSplay(GenList* list, GenListNode* node) {
  if (!list->compare) return QV_ARGERROR;
  node->prev = nullptr;
  node->next = nullptr;
  if (list->first) {
    int32_t c = 0;
    GenListNode* root = Splay(list->first, node->data, list->compare, &c);
    SetRoot(list, root);
    if (c == 0) return QV_ARGERROR;
    if (c < 0) {  // everything left of the root is smaller than the new key
      node->prev = root->prev;
      node->next = root;
      root->prev = nullptr;
    } else {
      node->next = root->next;
      node->prev = root;
      root->next = nullptr;
    }
  }
  SetRoot(list, node);
  ++list->count;
  return 0;
}

// Removes the root. With two children the left subtree is splayed on the
// root's key, which is larger than all of it, so its largest node comes up
// without a right child and takes the old right subtree there.
void RemoveRoot(GenList* list) {
  GenListNode* root = list->first;
  if (!root) return;
  GenListNode* top;
  if (!root->prev) {
    top = root->next;
  } else if (!root->next) {
    top = root->prev;
  } else {
    int32_t c = 0;
    top = Splay(root->prev, root->data, list->compare, &c);
    top->next = root->next;
  }
  root->prev = nullptr;
  root->next = nullptr;
  SetRoot(list, top);
  --list->count;
}

// ---------------------------------------------------------------- list

// Links `node` after `after`, or at the front when `after` is null.
void LinkAfter(GenList* list, GenListNode* after, GenListNode* node) {
  node->prev = after;
  node->next = after ? after->next : list->first;
  if (node->next)
    node->next->prev = node;
  else
    list->last = node;
  if (after)
    after->next = node;
  else
    list->first = node;
  ++list->count;
}

// Unlinks `node`; when it was current, current moves to its successor.
void Unlink(GenList* list, GenListNode* node) {
  if (list->current == node) list->current = node->next;
  if (node->prev)
    node->prev->next = node->next;
  else
    list->first = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    list->last = node->prev;
  node->prev = nullptr;
  node->next = nullptr;
  --list->count;
}

// Exchanges `a` with its successor, which must exist.
void SwapWithNext(GenList* list, GenListNode* a) {
  GenListNode* b = a->next;
  GenListNode* before = a->prev;
  GenListNode* after = b->next;
  if (before)
    before->next = b;
  else
    list->first = b;
  if (after)
    after->prev = a;
  else
    list->last = a;
  b->prev = before;
  b->next = a;
  a->prev = b;
  a->next = after;
}

// Descends from current: prev for a smaller key, next for a larger one. On a
// list (not a tree) a change of direction means the key is not there, which
// also keeps the walk from going back and forth for ever.
void* DescendFrom(const GenList* list, const void* key) {
  int32_t direction = 0;
  for (GenListNode* node = list->current; node;) {
    int32_t c = list->compare(key, node->data);
    if (c == 0) return node->data;
    int32_t step = c < 0 ? -1 : 1;
    if (direction != 0 && step != direction) return nullptr;
    direction = step;
    node = c < 0 ? node->prev : node->next;
  }
  return nullptr;
}

GenListNode* PickForRemove(const GenList* list) {
  switch (list->listType & GENLIST_REMOVE_MASK) {
    case GENLIST_REMOVE_FIRST:
    case GENLIST_REMOVE_ROOT: return list->first;  // a list's root is its first node
    case GENLIST_REMOVE_LAST: return list->last;
    default: return list->current;
  }
}

GenListNode* PickForTake(const GenList* list) {
  switch (list->listType & GENLIST_TAKE_MASK) {
    case GENLIST_TAKE_FIRST: return list->first;
    case GENLIST_TAKE_LAST: return list->last;
    default: return list->current;
  }
}

// Unlinks `node`, which is in the container (in a tree: the root).
void Detach(GenList* list, GenListNode* node) {
  if (IsTree(list))
    RemoveRoot(list);
  else
    Unlink(list, node);
}

}  // namespace

extern "C" {

GenList* GenList_Create(EngineEnv* env, int32_t listType, GenListCompareFn compare, int32_t storeCapacity,
                        int32_t* rc) {
  int32_t status = 0;
  GenList* list = nullptr;
  QvPool* pool = env ? env->pool : nullptr;
  if ((listType & GENLIST_INSERT_MASK) == GENLIST_INSERT_SPLAY && !compare) {
    if (env && env->log) env->log->PrintText(env->log, LOG_LEVEL_TEXT, kNoCompare, kNoCompareLen);
    status = QV_ARGERROR;
  } else if (!pool || storeCapacity < 0) {
    status = QV_ARGERROR;
  } else {
    list = static_cast<GenList*>(qvmAlloc(pool, sizeof(GenList), 0));
    auto* store = static_cast<GenListStore*>(qvmAlloc(pool, sizeof(GenListStore), QV_ALLOC_ZERO));
    auto* nodes = static_cast<GenListNode*>(
        qvmAlloc(pool, static_cast<size_t>(storeCapacity) * sizeof(GenListNode), QV_ALLOC_ZERO));
    if (list && store && nodes) {
      GenList_Init(list, env, listType, compare);
      store->capacity = storeCapacity;
      store->nodes = nodes;
      list->nodeStore = store;
    } else {
      qvmFree(pool, nodes);
      qvmFree(pool, store);
      qvmFree(pool, list);
      list = nullptr;
      status = QV_NOMEM;
    }
  }
  if (rc) *rc = status;
  return list;
}

void GenList_Init(GenList* list, EngineEnv* env, int32_t listType, GenListCompareFn compare) {
  if (!list) return;
  list->env = env;
  list->first = nullptr;
  list->current = nullptr;
  list->last = nullptr;
  list->count = 0;
  list->listType = listType;
  list->compare = compare;
  list->nodeStore = nullptr;
}

GenListNode* GenList_MakeNode(QvPool* pool, void* data, int32_t* rc) {
  auto* node = pool ? static_cast<GenListNode*>(qvmAlloc(pool, sizeof(GenListNode), 0)) : nullptr;
  if (node) {
    node->data = data;
    node->prev = nullptr;
    node->next = nullptr;
  }
  if (rc) *rc = node ? 0 : (pool ? QV_NOMEM : QV_ARGERROR);
  return node;
}

int32_t GenList_Insert(GenList* list, GenListNode* node) {
  if (!list || !node) return QV_ARGERROR;
  switch (list->listType & GENLIST_INSERT_MASK) {
    case GENLIST_INSERT_SPLAY: return InsertSplay(list, node);
    case GENLIST_INSERT_FRONT: LinkAfter(list, nullptr, node); break;
    case GENLIST_INSERT_END: LinkAfter(list, list->last, node); break;
    default: LinkAfter(list, list->current ? list->current : list->last, node); break;
  }
  list->current = node;
  return 0;
}

void* GenList_Take(GenList* list) {
  if (!list) return nullptr;
  GenListNode* node = PickForTake(list);
  if (!node) return nullptr;
  void* data = node->data;
  if (list->listType & GENLIST_TAKE_REMOVES) {
    Detach(list, node);
    if (list->nodeStore) FreeNode(list, node);
  }
  return data;
}

void* GenList_Remove(GenList* list, int32_t freeNode) {
  if (!list) return nullptr;
  GenListNode* node = IsTree(list) ? list->first : PickForRemove(list);
  if (!node) return nullptr;
  void* data = node->data;
  Detach(list, node);
  if (freeNode) FreeNode(list, node);
  return data;
}

int32_t GenList_RemoveNode(GenList* list, GenListNode* node) {
  if (!list || !node) return QV_ARGERROR;
  if (!IsTree(list)) {
    Unlink(list, node);
    return 0;
  }
  if (!list->compare || !list->first) return QV_ARGERROR;
  int32_t c = 0;
  SetRoot(list, Splay(list->first, node->data, list->compare, &c));
  if (list->first != node) return QV_ARGERROR;
  RemoveRoot(list);
  return 0;
}

void* GenList_Find(GenList* list, const void* key) {
  if (!list || !list->compare) return nullptr;
  if (IsTree(list)) {
    if (!list->first) return nullptr;
    int32_t c = 0;
    SetRoot(list, Splay(list->first, key, list->compare, &c));
    return c == 0 ? list->first->data : nullptr;
  }
  if (list->listType & GENLIST_TREE_LOOKUP) return DescendFrom(list, key);
  for (GenListNode* node = list->first; node; node = node->next) {
    if (list->compare(node->data, key) == 0) return node->data;
  }
  return nullptr;
}

void GenList_Destroy(GenList* list, GenListDestroyFn callback, int32_t freeNodes) {
  if (!list) return;
  bool freeing = list->nodeStore != nullptr || freeNodes != 0;
  while (GenListNode* node = list->first) {
    if (callback) callback(list->env, node->data, list->count);
    Detach(list, node);
    if (freeing) FreeNode(list, node);
  }
  list->current = nullptr;
  list->last = nullptr;
  if (GenListStore* store = list->nodeStore) {
    QvPool* pool = list->env->pool;
    list->nodeStore = nullptr;
    qvmFree(pool, store->nodes);
    qvmFree(pool, store);
    qvmFree(pool, list);
  }
}

void* GenList_Nth(GenList* list, int32_t n) {
  if (!list || n < 0 || IsTree(list)) return nullptr;
  GenListNode* node = list->first;
  while (node && n-- > 0) node = node->next;
  if (!node) return nullptr;
  list->current = node;
  return node->data;
}

int32_t GenList_Sort(GenList* list) {
  if (!list || !list->compare || IsTree(list)) return QV_ARGERROR;
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    GenListNode* node = list->first;
    while (node && node->next) {
      if (list->compare(node->data, node->next->data) > 0) {
        SwapWithNext(list, node);  // node moves one place on; compare it with its new successor
        exchanged = true;
      } else {
        node = node->next;
      }
    }
  }
  return 0;
}

int32_t GenList_SwapCurrentNext(GenList* list) {
  if (!list || IsTree(list) || !list->current || !list->current->next) return QV_ARGERROR;
  SwapWithNext(list, list->current);
  return 0;
}

int32_t GenList_Reserved1(GenList*) { return 0; }
int32_t GenList_Reserved2(GenList*) { return 0; }

}  // extern "C"
