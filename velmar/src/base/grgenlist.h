// GenList: a container of data pointers whose behaviour one integer chooses.
//
// The `listType` bits pick an insert, a remove and a take policy, so the same
// record works as a stack, a queue, a list with a current position or a
// splay tree keyed by `compare`. Nodes are made by the caller
// (GenList_MakeNode, from any QvPool) and handed to GenList_Insert; the
// container never allocates a node itself.
//
// List layout (insert policy other than 0x400): `prev`/`next` link the nodes
// in order from `first` to `last`; `current` is a position in that order.
// Tree layout (insert policy 0x400): `prev`/`next` are the left and right
// children, `first` and `current` both hold the root, `last` stays null, and
// every remove policy removes the root. compare(a, b) orders the data: a
// negative, zero or positive result; it is never called with a null argument.
//
// Who frees a node: GenList_Remove frees it when asked; a take that removes
// and GenList_Destroy free it when the container owns its nodes, i.e. was
// made by GenList_Create (it has a node store) or, for destroy, when the free
// flag is set. A node is freed into the pool that made it.
#ifndef VELMAR_GRGENLIST_H
#define VELMAR_GRGENLIST_H

#include <stddef.h>
#include <stdint.h>

#include "velmar/loghandler.h"

extern "C" {

// Insert policy (mask 0xf00).
#define GENLIST_INSERT_MASK   0x0f00
#define GENLIST_INSERT_FRONT  0x0100  // at the front; current = the new node
#define GENLIST_INSERT_END    0x0200  // at the end; current = the new node
#define GENLIST_INSERT_SPLAY  0x0400  // into the splay tree
// any other value: after current (at the end when there is none); current = the new node
// Remove policy (mask 0x0f0).
#define GENLIST_REMOVE_MASK   0x00f0
#define GENLIST_REMOVE_FIRST  0x0010
#define GENLIST_REMOVE_LAST   0x0020
#define GENLIST_REMOVE_ROOT   0x0040
// any other value: remove current, which moves to its successor
// Take policy (mask 0x00f).
#define GENLIST_TAKE_MASK     0x000f
#define GENLIST_TAKE_FIRST    0x0001
#define GENLIST_TAKE_LAST     0x0002
// any other value: the current node
#define GENLIST_TAKE_REMOVES  0x1000  // taking also removes the node
#define GENLIST_TREE_LOOKUP   0x4000  // lookups descend from current
// Tree layout, splay insertion, root removal, take the root.
#define GENLIST_SPLAYTREE     0x4443

typedef int32_t (*GenListCompareFn)(const void* a, const void* b);
// Called by GenList_Destroy as callback(env, data, count) for every node, with
// the number of nodes still in the container, this one included (n ... 1).
typedef void (*GenListDestroyFn)(EngineEnv* env, void* data, int32_t remaining);

typedef struct GenListNode {
  void*               data;
  struct GenListNode* prev;  // left child in a tree
  struct GenListNode* next;  // right child in a tree
} GenListNode;

typedef struct GenListStore {
  int32_t      count;
  int32_t      capacity;
  GenListNode* nodes;  // `capacity` zero-filled nodes
} GenListStore;

typedef struct GenList {
  EngineEnv*       env;       // its pool holds the header; its LogHandler takes the creation error
  GenListNode*     first;     // the root in a tree
  GenListNode*     current;
  GenListNode*     last;
  int32_t          count;
  int32_t          listType;
  GenListCompareFn compare;
  GenListStore*    nodeStore;  // made by GenList_Create; null for a header initialised in place
} GenList;

static_assert(sizeof(GenListNode) == 24);
static_assert(offsetof(GenList, count) == 32);
static_assert(offsetof(GenList, nodeStore) == 48);

// A header and a node store of `storeCapacity` nodes from env's pool. A splay
// insert policy without `compare` prints "ERROR: SplayTree listType requires a
// non-NULL compare function" at level 0 and gives null with *rc QV_ARGERROR,
// as does a negative capacity or a null env. No memory: null with *rc
// QV_NOMEM, nothing left allocated.
GenList* GenList_Create(EngineEnv* env, int32_t listType, GenListCompareFn compare, int32_t storeCapacity,
                        int32_t* rc);
// Sets every field of a caller-held header: empty, no node store.
void GenList_Init(GenList* list, EngineEnv* env, int32_t listType, GenListCompareFn compare);
// A node (data, null, null) from `pool`; null with *rc QV_NOMEM on failure.
GenListNode* GenList_MakeNode(QvPool* pool, void* data, int32_t* rc);

// Inserts `node` by the insert policy. The splay insert refuses a key already
// present with QV_ARGERROR and leaves the keys as they were; a null list or
// node is QV_ARGERROR.
int32_t GenList_Insert(GenList* list, GenListNode* node);
// The data of the node the take policy picks (null when there is none). With
// GENLIST_TAKE_REMOVES the node is also removed (a tree's root by the root
// removal) and freed when the container owns its nodes.
void* GenList_Take(GenList* list);
// Removes the node the remove policy picks and returns its data (null when
// there is none); `freeNode` nonzero frees the node.
void* GenList_Remove(GenList* list, int32_t freeNode);
// Unlinks `node` (first, last or inner) without freeing it. In a tree the
// node is splayed to the root and removed there; QV_ARGERROR when it is not
// in the tree.
int32_t GenList_RemoveNode(GenList* list, GenListNode* node);
// The data equal to `key` by compare, or null (also without compare). A tree
// is first splayed on the key, so a key present is at the root; otherwise
// GENLIST_TREE_LOOKUP descends from current (prev when the key is smaller,
// next when larger) and a plain list is walked from first.
void* GenList_Find(GenList* list, const void* key);
// Calls callback(env, data, remaining) for every node from the first on and
// removes it, freeing it when the container has a node store or `freeNodes`
// is set; then frees the node store and, for a created container, the
// header. A header initialised in place stays for its owner. Null ignored.
void GenList_Destroy(GenList* list, GenListDestroyFn callback, int32_t freeNodes);

// List layout only (a tree gives null or QV_ARGERROR and stays as it was):
// The data of the n-th node counted from first (0-based), which becomes
// current; null and no move past the end or for n < 0.
void* GenList_Nth(GenList* list, int32_t n);
// Sorts the nodes ascending by compare with bubble-sort passes over the whole
// list, repeated until a pass exchanges nothing; nodes keep their data,
// current stays on its node. QV_ARGERROR without compare.
int32_t GenList_Sort(GenList* list);
// Exchanges the current node with its successor (current stays on its node,
// now one place later). QV_ARGERROR when there is no current node or it is
// the last.
int32_t GenList_SwapCurrentNext(GenList* list);
// Two operations that only return 0.
int32_t GenList_Reserved1(GenList* list);
int32_t GenList_Reserved2(GenList* list);

}  // extern "C"

#endif
