// Doubly linked pointer lists over one node layout, and the block allocator
// that supplies list nodes and graph records.
#include "base/grlist.h"

#include <cstring>

namespace {

// Default slots per block, used for pooled lists created without a size and for a BlockPool asked
// for 0 or fewer slots.
constexpr int32_t kDefaultPerBlock = 100;
// Each pooled list's node pool hands out slots of this size; 24 bytes is already a multiple of 8,
// so BlockPool_Create keeps it as it is.
constexpr int32_t kListNodeBytes = static_cast<int32_t>(sizeof(PtrListNode));

// Every allocation here goes through the environment's QvPool; a null environment yields null,
// which callers report as out of memory.
QvPool* PoolOf(const EngineEnv* env) { return env ? env->pool : nullptr; }

PtrList* NewHeader(EngineEnv* env) {
  QvPool* pool = PoolOf(env);
  if (!pool) return nullptr;
  // The header comes zero-filled, so head, tail, count and nodePool start as an empty list with
  // plain nodes.
  auto* list = static_cast<PtrList*>(qvmAlloc(pool, sizeof(PtrList), QV_ALLOC_ZERO));
  if (list) list->env = env;
  return list;
}

// A plain node is zero-filled; a pooled one may hold old bytes, but every
// field is written by Link.
PtrListNode* NewNode(PtrList* list) {
  // A pool slot is used when the list has a node pool; otherwise each node is its own zero-filled
  // QvPool allocation.
  if (list->nodePool) return static_cast<PtrListNode*>(BlockPool_Alloc(list->nodePool));
  QvPool* pool = PoolOf(list->env);
  return pool ? static_cast<PtrListNode*>(qvmAlloc(pool, sizeof(PtrListNode), QV_ALLOC_ZERO)) : nullptr;
}

// A node must go back where NewNode took it from: a pool slot to its pool, a plain node to the
// QvPool.
void FreeNode(PtrList* list, PtrListNode* node) {
  if (list->nodePool)
    (void)BlockPool_Release(list->nodePool, node);
  else
    qvmFree(PoolOf(list->env), node);
}

// Links `node` after `after`, or at the head when `after` is null.
void Link(PtrList* list, PtrListNode* after, PtrListNode* node, void* item) {
  node->data = item;
  // When `after` is the tail, or the list is empty at a head insertion, the new node also becomes
  // the tail.
  if (after) {
    node->prev = after;
    node->next = after->next;
    if (after->next)
      after->next->prev = node;
    else
      list->tail = node;
    after->next = node;
  } else {
    node->prev = nullptr;
    node->next = list->head;
    if (list->head)
      list->head->prev = node;
    else
      list->tail = node;
    list->head = node;
  }
  ++list->count;
}

// Shared by every rc-reporting insertion; rc becomes 0 only once the node is linked, so callers
// can test rc alone.
PtrListNode* Insert(PtrList* list, PtrListNode* after, void* item, int32_t* rc) {
  if (!list) {
    if (rc) *rc = QV_ARGERROR;
    return nullptr;
  }
  PtrListNode* node = NewNode(list);
  if (!node) {
    if (rc) *rc = QV_NOMEM;
    return nullptr;
  }
  Link(list, after, node, item);
  if (rc) *rc = 0;
  return node;
}

void ReleaseNodePool(PtrList* list) {
  BlockPool_Free(list->nodePool);
  list->nodePool = nullptr;
}

// perBlock < 0: no pool; else a node pool of that many nodes per block.
PtrList* CreateList(EngineEnv* env, int32_t perBlock, bool poolRequired, int32_t* rc) {
  PtrList* list = NewHeader(env);
  if (!list) {
    if (rc) *rc = QV_NOMEM;
    return nullptr;
  }
  // A perBlock of 0 still makes a pool, which BlockPool_Create turns into 100 slots per block.
  if (perBlock >= 0) {
    list->nodePool = BlockPool_Create(env, kListNodeBytes, perBlock);
    // With poolRequired false (the DList creators) a failed pool leaves nodePool null, and the
    // list works with plain nodes.
    if (!list->nodePool && poolRequired) {
      qvmFree(env->pool, list);
      if (rc) *rc = QV_NOMEM;
      return nullptr;
    }
  }
  if (rc) *rc = 0;
  return list;
}

// Has the PtrListItemFn shape so BlockPool_Free can pass it as the clearing callback for
// allBlocks; it frees the slot memory, the flags and the record.
void FreeBlock(EngineEnv* env, void* item) {
  auto* block = static_cast<BlockPoolBlock*>(item);
  QvPool* pool = PoolOf(env);
  qvmFree(pool, block->memory);
  qvmFree(pool, block->used);
  qvmFree(pool, block);
}

// Unlinks the first node of `list` holding `item`.
void RemoveItem(PtrList* list, void* item) {
  // Compares pointers, so only that exact block record matches.
  PtrListNode* node = PtrList_Find(list, item, nullptr);
  if (node) PtrList_Unlink(list, node);
}

// A new zero-filled block, appended to allBlocks and then to openBlocks; on
// any failure the pool is left as it was.
BlockPoolBlock* AddBlock(BlockPool* pool) {
  QvPool* qp = PoolOf(pool->env);
  auto* block = static_cast<BlockPoolBlock*>(qvmAlloc(qp, sizeof(BlockPoolBlock), QV_ALLOC_ZERO));
  if (!block) return nullptr;
  // Computed in 64 bits so perBlock times elemSize cannot overflow int32; e.g. 100 slots of 24
  // bytes is 2400 bytes.
  int64_t bytes = static_cast<int64_t>(pool->perBlock) * pool->elemSize;
  block->memory = qvmAlloc(qp, static_cast<size_t>(bytes), QV_ALLOC_ZERO);
  block->used = static_cast<uint8_t*>(qvmAlloc(qp, static_cast<size_t>(pool->perBlock), QV_ALLOC_ZERO));
  block->elemSize = pool->elemSize;
  block->capacity = pool->perBlock;
  int32_t rc = 0;
  if (!block->memory || !block->used) goto free_block;
  PtrList_Append(pool->allBlocks, block, &rc);
  if (rc) goto free_block;
  PtrList_Append(pool->openBlocks, block, &rc);
  if (rc) {
    // The block is already on allBlocks, so it is taken off again before being freed, and neither
    // list keeps a freed record.
    RemoveItem(pool->allBlocks, block);
    goto free_block;
  }
  return block;
free_block:
  FreeBlock(pool->env, block);
  return nullptr;
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- PtrList

PtrList* PtrList_Create(EngineEnv* env, int32_t* rc) { return CreateList(env, kDefaultPerBlock, true, rc); }

PtrList* PtrList_CreatePlain(EngineEnv* env, int32_t* rc) { return CreateList(env, -1, true, rc); }

PtrList* PtrList_CreatePooled(EngineEnv* env, int32_t blockSize, int32_t* rc) {
  return CreateList(env, blockSize, true, rc);
}

PtrListNode* PtrList_Head(const PtrList* list) { return list ? list->head : nullptr; }
PtrListNode* PtrList_Tail(const PtrList* list) { return list ? list->tail : nullptr; }
int32_t PtrList_Count(const PtrList* list) { return list ? list->count : 0; }
PtrListNode* PtrListNode_Next(const PtrListNode* node) { return node ? node->next : nullptr; }
PtrListNode* PtrListNode_Prev(const PtrListNode* node) { return node ? node->prev : nullptr; }
void* PtrListNode_Data(const PtrListNode* node) { return node ? node->data : nullptr; }

PtrListNode* PtrList_Nth(const PtrList* list, int32_t n) {
  if (!list || n < 0) return nullptr;
  // n = 0 gives the head; an n equal to or past the count walks off the end and gives null.
  PtrListNode* node = list->head;
  while (node && n-- > 0) node = node->next;
  return node;
}

PtrListNode* PtrList_Find(const PtrList* list, void* key, PtrListMatchFn predicate) {
  if (!list) return nullptr;
  for (PtrListNode* node = list->head; node; node = node->next) {
    // The predicate is called with (item, key) in that order.
    if (predicate ? predicate(node->data, key) != 0 : node->data == key) return node;
  }
  return nullptr;
}

PtrListNode* PtrList_Append(PtrList* list, void* item, int32_t* rc) {
  // A null list passes a null anchor, and Insert then reports QV_ARGERROR.
  return Insert(list, list ? list->tail : nullptr, item, rc);
}

void PtrList_AppendNode(PtrList* list, PtrListNode* node, void* item) { Link(list, list->tail, node, item); }

PtrListNode* PtrList_InsertAfter(PtrList* list, PtrListNode* node, void* item, int32_t* rc) {
  return Insert(list, node, item, rc);
}

PtrListNode* PtrList_InsertAfterNode(PtrList* list, PtrListNode* node, void* item, int32_t* rc) {
  // Unlike PtrList_InsertAfter, a null node is refused rather than meaning the head.
  if (!node) {
    if (rc) *rc = QV_ARGERROR;
    return nullptr;
  }
  return Insert(list, node, item, rc);
}

void* PtrList_Unlink(PtrList* list, PtrListNode* node) {
  if (!list || !node) return nullptr;
  // Both neighbours are patched before the node is freed; a missing neighbour means the node was
  // the head or tail, so the header pointer moves instead.
  if (node->prev)
    node->prev->next = node->next;
  else
    list->head = node->next;
  if (node->next)
    node->next->prev = node->prev;
  else
    list->tail = node->prev;
  // The item is read before FreeNode, since a freed slot may be handed out again or its block
  // returned to the QvPool.
  void* item = node->data;
  FreeNode(list, node);
  --list->count;
  return item;
}

void PtrList_Clear(PtrList* list, PtrListItemFn callback) {
  if (!list) return;
  // Always unlinking the head makes each step constant time and leaves head null at the end, which
  // stops the loop.
  while (list->head) {
    void* item = PtrList_Unlink(list, list->head);
    if (callback) callback(list->env, item);
  }
}

void PtrList_Free(PtrList* list, PtrListItemFn callback) {
  if (!list) return;
  PtrList_Clear(list, callback);
  // Runs after Clear, when every pooled node is back in its pool; the header is freed last because
  // both steps read it.
  ReleaseNodePool(list);
  qvmFree(PoolOf(list->env), list);
}

// ---------------------------------------------------------------- DList

DList* DList_Create(EngineEnv* env) { return CreateList(env, kDefaultPerBlock, false, nullptr); }
DList* DList_CreatePlain(EngineEnv* env) { return CreateList(env, -1, false, nullptr); }
DList* DList_CreatePooled(EngineEnv* env, int32_t blockSize) { return CreateList(env, blockSize, false, nullptr); }

DListNode* DList_Head(const DList* list) { return PtrList_Head(list); }
DListNode* DList_Tail(const DList* list) { return PtrList_Tail(list); }
int32_t DList_Count(const DList* list) { return PtrList_Count(list); }
DListNode* DListNode_Next(const DListNode* node) { return PtrListNode_Next(node); }
void* DListNode_Data(const DListNode* node) { return PtrListNode_Data(node); }
DListNode* DList_Nth(const DList* list, int32_t n) { return PtrList_Nth(list, n); }
DListNode* DList_Find(const DList* list, void* key, PtrListMatchFn predicate) {
  return PtrList_Find(list, key, predicate);
}
// The rc is dropped, so a failed DList insertion shows only as a null node.
DListNode* DList_Append(DList* list, void* item) { return PtrList_Append(list, item, nullptr); }
DListNode* DList_InsertAfter(DList* list, DListNode* node, void* item) {
  return PtrList_InsertAfter(list, node, item, nullptr);
}
DListNode* DList_InsertAfterNode(DList* list, DListNode* node, void* item) {
  return PtrList_InsertAfterNode(list, node, item, nullptr);
}
void* DList_Unlink(DList* list, DListNode* node) { return PtrList_Unlink(list, node); }
void DList_Clear(DList* list, PtrListItemFn callback) { PtrList_Clear(list, callback); }

void DList_Release(DList* list, PtrListItemFn callback) {
  if (!list) return;
  PtrList_Clear(list, callback);
  // Unlike PtrList_Free, the header itself is left allocated.
  ReleaseNodePool(list);
}

// ---------------------------------------------------------------- BlockPool

BlockPool* BlockPool_Create(EngineEnv* env, int32_t elemSize, int32_t perBlock) {
  QvPool* qp = PoolOf(env);
  if (!qp) return nullptr;
  auto* pool = static_cast<BlockPool*>(qvmAlloc(qp, sizeof(BlockPool), QV_ALLOC_ZERO));
  if (!pool) return nullptr;
  pool->env = env;
  // For the element size below: 24 stays 24, 25 becomes 32, and 0 becomes 8.
  pool->perBlock = perBlock > 0 ? perBlock : kDefaultPerBlock;
  // Rounded up to a multiple of 8; a size below 1 counts as 1.
  pool->elemSize = (((elemSize > 0 ? elemSize : 1) - 1) & ~7) + 8;
  int32_t rc = 0;
  // Both block lists are plain; pooled ones would each create a BlockPool, which would create
  // pooled lists again without end.
  pool->allBlocks = PtrList_CreatePlain(env, &rc);
  if (pool->allBlocks) pool->openBlocks = PtrList_CreatePlain(env, &rc);
  // If allBlocks failed, openBlocks is still null from the zero-fill, so one check covers both
  // failures and BlockPool_Free skips the null list.
  if (!pool->openBlocks) {
    BlockPool_Free(pool);
    return nullptr;
  }
  return pool;
}

void* BlockPool_Alloc(BlockPool* pool) {
  if (!pool) return nullptr;
  // An empty openBlocks has a null head, whose data reads as null, so a block is added; otherwise
  // the head, the oldest open block, serves.
  auto* block = static_cast<BlockPoolBlock*>(PtrListNode_Data(pool->openBlocks->head));
  if (!block) block = AddBlock(pool);
  if (!block || block->usedCount == pool->perBlock) return nullptr;
  // firstFree is the lowest free slot, because every slot below it is in use.
  int32_t index = block->firstFree;
  block->used[index] = 1;
  ++block->usedCount;
  // A full block leaves openBlocks; otherwise the scan must stop at a free slot above the one just
  // taken, since usedCount is below capacity and no free slot lies below firstFree.
  if (block->usedCount == block->capacity) {
    RemoveItem(pool->openBlocks, block);
  } else {
    while (block->used[block->firstFree]) ++block->firstFree;
  }
  // e.g. index 3 with 24-byte slots is offset 72 into the block's memory.
  return static_cast<uint8_t*>(block->memory) + static_cast<int64_t>(index) * block->elemSize;
}

int32_t BlockPool_Release(BlockPool* pool, void* address) {
  if (!pool || !address) return 0;
  auto* addr = static_cast<uint8_t*>(address);
  BlockPoolBlock* block = nullptr;
  // A linear search over every block; an address inside a slot, not only at its start, also
  // matches.
  for (PtrListNode* node = pool->allBlocks->head; node; node = node->next) {
    auto* b = static_cast<BlockPoolBlock*>(node->data);
    auto* mem = static_cast<uint8_t*>(b->memory);
    if (addr >= mem && addr < mem + static_cast<int64_t>(b->capacity) * b->elemSize) {
      block = b;
      break;
    }
  }
  if (!block) return 0;
  // Integer division maps any byte of a slot to that slot: with 24-byte slots, offset 50 is slot
  // 2.
  int32_t index = static_cast<int32_t>((addr - static_cast<uint8_t*>(block->memory)) / block->elemSize);
  // A slot released twice would drive usedCount down and free live slots.
  if (!block->used[index]) return 0;
  // A full block is not on openBlocks, so this decides both whether to take it off there when it
  // empties and whether to put it back.
  bool wasFull = block->usedCount == block->capacity;
  block->used[index] = 0;
  // Keeps firstFree the lowest free slot: with slots 0-2 used and firstFree 3, releasing slot 1
  // moves it to 1.
  if (index < block->firstFree) block->firstFree = index;
  --block->usedCount;
  if (block->usedCount == 0) {
    // A pool never keeps an empty block.
    RemoveItem(pool->allBlocks, block);
    // Only a block of capacity 1 can empty while it was full, and such a block was never on
    // openBlocks.
    if (!wasFull) RemoveItem(pool->openBlocks, block);
    FreeBlock(pool->env, block);
    return 0;
  }
  int32_t rc = 0;
  // The reopened block goes to the tail of openBlocks, so Alloc keeps serving the older open
  // blocks first.
  if (wasFull) PtrList_Append(pool->openBlocks, block, &rc);
  return rc;
}

void BlockPool_Free(BlockPool* pool) {
  if (!pool) return;
  // openBlocks holds the same records as allBlocks, so it is freed without a callback and each
  // block is freed once, through allBlocks.
  PtrList_Free(pool->openBlocks, nullptr);
  PtrList_Free(pool->allBlocks, FreeBlock);
  qvmFree(PoolOf(pool->env), pool);
}

int64_t BlockPool_TotalSlots(const BlockPool* pool) {
  // Whole blocks times slots per block, in 64 bits; e.g. 3 blocks of 100 slots give 300.
  return pool ? static_cast<int64_t>(PtrList_Count(pool->allBlocks)) * pool->perBlock : 0;
}

int64_t BlockPool_UsedSlots(const BlockPool* pool) {
  if (!pool) return 0;
  int64_t used = 0;
  for (PtrListNode* node = pool->allBlocks->head; node; node = node->next)
    used += static_cast<BlockPoolBlock*>(node->data)->usedCount;
  return used;
}

int64_t BlockPool_FreeSlots(const BlockPool* pool) {
  if (!pool) return 0;
  int64_t free = 0;
  for (PtrListNode* node = pool->allBlocks->head; node; node = node->next) {
    auto* b = static_cast<BlockPoolBlock*>(node->data);
    // Since capacity equals perBlock, the sum equals TotalSlots minus UsedSlots.
    free += b->capacity - b->usedCount;
  }
  return free;
}

// BlockCount minus this count is the number of full blocks.
int32_t BlockPool_OpenBlockCount(const BlockPool* pool) { return pool ? PtrList_Count(pool->openBlocks) : 0; }

int32_t BlockPool_BlockCount(const BlockPool* pool) { return pool ? PtrList_Count(pool->allBlocks) : 0; }

}  // extern "C"
