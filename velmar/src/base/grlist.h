// Doubly linked pointer lists and the fixed-size block allocator.
//
// PtrList and DList share one header and node layout; PtrList reports
// allocation failures through an rc out-parameter, DList only by a null
// result. A list never owns its items: clearing hands each one to a callback.
// Nodes come from a BlockPool of 24-byte slots (a pooled list) or are single
// zero-filled allocations from the environment's QvPool (a plain list).
//
// BlockPool hands out fixed-size slots from blocks of `perBlock` slots. A
// fresh block is zero-filled; a slot handed out again keeps its previous
// user's bytes. A block that empties goes back to the QvPool at once.
#ifndef VELMAR_GRLIST_H
#define VELMAR_GRLIST_H

#include <stddef.h>
#include <stdint.h>

#include "velmar/loghandler.h"

extern "C" {

typedef struct BlockPool BlockPool;

typedef struct PtrListNode {
  void*               data;
  struct PtrListNode* next;
  struct PtrListNode* prev;
} PtrListNode;

typedef struct PtrList {
  EngineEnv*   env;       // supplies the header and, without a node pool, the nodes
  PtrListNode* head;      // null when empty
  PtrListNode* tail;      // null when empty
  int32_t      count;
  BlockPool*   nodePool;  // 24-byte slots, or null: plain nodes
} PtrList;

typedef PtrList DList;
typedef PtrListNode DListNode;

static_assert(sizeof(PtrListNode) == 24);
static_assert(offsetof(PtrList, count) == 24);
static_assert(offsetof(PtrList, nodePool) == 32);

// Called as callback(env, item) for each item, after its node is freed.
typedef void (*PtrListItemFn)(EngineEnv* env, void* item);
// Called as predicate(item, key); nonzero is a match.
typedef int32_t (*PtrListMatchFn)(void* item, void* key);

struct BlockPool {
  EngineEnv* env;
  PtrList*   allBlocks;   // every block, in creation order
  PtrList*   openBlocks;  // blocks with a free slot, in the order they became open
  int32_t    perBlock;    // slots per block; 0 or less at creation becomes 100
  int32_t    elemSize;    // element size rounded up to a multiple of 8
};

typedef struct BlockPoolBlock {
  void*    memory;     // perBlock * elemSize bytes
  uint8_t* used;       // perBlock flags, 1 = in use
  int32_t  elemSize;
  int32_t  capacity;   // = perBlock
  int32_t  usedCount;
  int32_t  firstFree;  // every slot below it is in use
} BlockPoolBlock;

// ---------------------------------------------------------------- PtrList

// Creates a list with a node pool of 100 nodes per block. Null with
// *rc = QV_NOMEM when the header or the node pool cannot be made.
PtrList* PtrList_Create(EngineEnv* env, int32_t* rc);
// A list without a node pool.
PtrList* PtrList_CreatePlain(EngineEnv* env, int32_t* rc);
// A list with a node pool of `blockSize` nodes per block; negative: none.
PtrList* PtrList_CreatePooled(EngineEnv* env, int32_t blockSize, int32_t* rc);

PtrListNode* PtrList_Head(const PtrList* list);
PtrListNode* PtrList_Tail(const PtrList* list);
int32_t      PtrList_Count(const PtrList* list);
PtrListNode* PtrListNode_Next(const PtrListNode* node);
PtrListNode* PtrListNode_Prev(const PtrListNode* node);
void*        PtrListNode_Data(const PtrListNode* node);
// Node at 0-based position n, null past the end.
PtrListNode* PtrList_Nth(const PtrList* list, int32_t n);
// First node whose item matches `key`; a null predicate compares pointers.
PtrListNode* PtrList_Find(const PtrList* list, void* key, PtrListMatchFn predicate);

// Insertions return the new node. Null for a null list (rc QV_ARGERROR) or
// when no node could be allocated (rc QV_NOMEM).
PtrListNode* PtrList_Append(PtrList* list, void* item, int32_t* rc);
// Appends `item` on a node the caller provides and keeps valid while it is
// in the list (nodes laid out in one block with their items). Only for a
// pooled list: unlinking such a node hands it to the pool, which ignores
// an address it does not hold.
void PtrList_AppendNode(PtrList* list, PtrListNode* node, void* item);
// After `node`, or at the head when `node` is null.
PtrListNode* PtrList_InsertAfter(PtrList* list, PtrListNode* node, void* item, int32_t* rc);
// After `node`, which must be non-null (null: QV_ARGERROR).
PtrListNode* PtrList_InsertAfterNode(PtrList* list, PtrListNode* node, void* item, int32_t* rc);

// Unlinks `node`, frees it and returns its item.
void* PtrList_Unlink(PtrList* list, PtrListNode* node);
// Removes every node, handing each item to `callback` (null: nodes only).
void PtrList_Clear(PtrList* list, PtrListItemFn callback);
// Clears, releases the node pool and frees the header; null ignored.
void PtrList_Free(PtrList* list, PtrListItemFn callback);

// ---------------------------------------------------------------- DList

// A list with a node pool of 100 nodes per block; when the pool cannot be made
// the list works with plain nodes. Null only when the header cannot be made.
DList* DList_Create(EngineEnv* env);
DList* DList_CreatePlain(EngineEnv* env);
DList* DList_CreatePooled(EngineEnv* env, int32_t blockSize);

DListNode* DList_Head(const DList* list);
DListNode* DList_Tail(const DList* list);
int32_t    DList_Count(const DList* list);
DListNode* DListNode_Next(const DListNode* node);
void*      DListNode_Data(const DListNode* node);
DListNode* DList_Nth(const DList* list, int32_t n);
DListNode* DList_Find(const DList* list, void* key, PtrListMatchFn predicate);
DListNode* DList_Append(DList* list, void* item);
DListNode* DList_InsertAfter(DList* list, DListNode* node, void* item);
DListNode* DList_InsertAfterNode(DList* list, DListNode* node, void* item);
void*      DList_Unlink(DList* list, DListNode* node);
void       DList_Clear(DList* list, PtrListItemFn callback);
// Clears and releases the node pool; the header stays for its owner to free.
void       DList_Release(DList* list, PtrListItemFn callback);

// ---------------------------------------------------------------- BlockPool

// Slots of `elemSize` bytes rounded up to a multiple of 8, `perBlock` per
// block (0 or less: 100). Null when the record or a block list cannot be made.
BlockPool* BlockPool_Create(EngineEnv* env, int32_t elemSize, int32_t perBlock);
// The lowest free slot of the first open block (a new block when none is
// open), or null when no block can be added.
void* BlockPool_Alloc(BlockPool* pool);
// Returns the slot holding `address` to its block. An address no block holds,
// or a slot that is already free, changes nothing (0). QV_NOMEM when a block
// that was full could not be put back on the open list.
int32_t BlockPool_Release(BlockPool* pool, void* address);
// Frees every block and the pool; null ignored.
void BlockPool_Free(BlockPool* pool);

// Statistics.
int64_t BlockPool_TotalSlots(const BlockPool* pool);
int64_t BlockPool_UsedSlots(const BlockPool* pool);
int64_t BlockPool_FreeSlots(const BlockPool* pool);
int32_t BlockPool_OpenBlockCount(const BlockPool* pool);
int32_t BlockPool_BlockCount(const BlockPool* pool);

}  // extern "C"

#endif
