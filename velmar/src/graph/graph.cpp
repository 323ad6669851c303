// The adjacency-list graph (see graph.h).
#include "graph/graph.h"

#include <cstring>

#include "graph/grlabels.h"
#include "velmar/grthinrec.h"
#include "qv/hostglue.h"
#include "base/grenv.h"

namespace {

// Adjacency growth steps used by InsertAt.
constexpr int32_t kFirstAdjCapacity = 4;
constexpr int32_t kDoublingLimit = 2000;
constexpr int32_t kLinearGrowth = 1000;

// Tolerates a null status and returns the value, so a call can set and return in one expression.
int32_t Set(int32_t* status, int32_t value) {
  if (status) *status = value;
  return value;
}

// Message 504 with the two ids, at level 4.
int32_t AddLinkFailed(const Graph* graph, int32_t from, int32_t to) {
  // Logs only when an environment with a log is present. The code is returned either way so
  // callers can store it.
  EngineEnv* env = graph != nullptr ? graph->env : nullptr;
  if (env != nullptr && env->log != nullptr) env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, QVEGR_ADDLINK_FAILED, from, to);
  return QVEGR_ADDLINK_FAILED;
}

// Id of the entry's other end as seen from `node` (the node itself for a self link).
inline int32_t OtherId(const GraphLink* link, const GraphNode* node) {
  // For a self link both ends are `node`, so its own id comes back.
  return (link->from == node ? link->to : link->from)->id;
}

// The other-end id of entry i: from the node's key array while it has one,
// else through the link.
inline int32_t KeyAt(const GraphNode* node, int32_t i) {
  // After GraphNode_BuildNeighborIds has taken the key array, keys is null and the id is read
  // through the link instead.
  return node->keys != nullptr ? node->keys[i] : OtherId(node->adj[i], node);
}

// First adjacency position whose other end's id is not smaller than `key`.
// The key array keeps this search inside one contiguous int array, so
// building a large graph does not chase a link and a node per comparison.
inline int32_t LowerBound(const GraphNode* node, int32_t key) {
  // Both branches run the same binary search. Adjacency is kept sorted by other-end id, and with
  // parallel links equal ids sit side by side.
  int32_t lo = 0, hi = node->degree;
  if (const int32_t* keys = node->keys) {
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (keys[mid] < key)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
  GraphLink* const* adj = node->adj;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (OtherId(adj[mid], node) < key)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

GraphLink* FindIn(const GraphNode* node, int32_t key) {
  const int32_t pos = LowerBound(node, key);
  // Returns the first entry with that other end. When parallel links are allowed, the later ones
  // are not returned here.
  return pos < node->degree && KeyAt(node, pos) == key ? node->adj[pos] : nullptr;
}

// Frees a node's adjacency, key or neighbour-id array unless it lies in the
// graph's arena, which goes as a whole with the graph.
inline bool InArena(const Graph* graph, const void* p) {
  // Without arena entries there is no arena. Otherwise a pointer inside either arena array
  // (arenaEntries entries each) is treated as the arena's.
  if (graph->arenaEntries == 0 || p == nullptr) return false;
  const auto a = reinterpret_cast<uintptr_t>(p);
  const auto adj = reinterpret_cast<uintptr_t>(graph->adjArena);
  const auto keys = reinterpret_cast<uintptr_t>(graph->keyArena);
  const auto n = static_cast<uintptr_t>(graph->arenaEntries);
  return (a >= adj && a < adj + n * sizeof(GraphLink*)) || (a >= keys && a < keys + n * sizeof(int32_t));
}
inline void FreeNodeArray(Graph* graph, void* p) {
  if (!InArena(graph, p)) Env_Free(graph->env, p);
}

// Gives a node that lost its key array to its neighbour-id cache a new one
// (links added after the caches were built).
int32_t RestoreKeys(Graph* graph, GraphNode* node) {
  // Capacity 0 means the node has no arrays yet. InsertAt then allocates both, so there is nothing
  // to rebuild.
  if (node->keys != nullptr || node->capacity == 0) return QV_OK;
  // Sized to the capacity, not the degree, because InsertAt writes into the key array at the same
  // positions as the adjacency.
  auto* keys = static_cast<int32_t*>(qvmAlloc(graph->env->pool, sizeof(int32_t) * static_cast<size_t>(node->capacity), 0));
  if (keys == nullptr) return QV_NOMEM;
  for (int32_t i = 0; i < node->degree; ++i) keys[i] = OtherId(node->adj[i], node);
  node->keys = keys;
  return QV_OK;
}

// Inserts `link` at position `pos` of the node's adjacency (and its key at
// the same place of the key array), growing both when full: 4 entries
// first, then doubling while that stays at most 2,000, then 1,000 more.
int32_t InsertAt(Graph* graph, GraphNode* node, GraphLink* link, int32_t key, int32_t pos) {
  // Runs first because every insertion below writes a key.
  int32_t rc = RestoreKeys(graph, node);
  if (rc != QV_OK) return rc;
  // Number of entries at or after pos; they move up one place.
  const size_t tail = static_cast<size_t>(node->degree - pos);
  if (node->degree == node->capacity) {
    // Growth runs 4, 8, 16, ..., 1024; doubling 1024 would exceed 2,000, so the next sizes are
    // 2024, 3024 and so on.
    const int64_t cap = node->capacity == 0 ? kFirstAdjCapacity
                        : 2 * static_cast<int64_t>(node->capacity) <= kDoublingLimit
                            ? 2 * static_cast<int64_t>(node->capacity)
                            : static_cast<int64_t>(node->capacity) + kLinearGrowth;
    // The new capacity is computed in int64 so it can be checked against INT32_MAX.
    if (cap > INT32_MAX) return QV_NOMEM;
    QvPool* pool = graph->env->pool;
    auto* adj = static_cast<GraphLink**>(qvmAlloc(pool, sizeof(GraphLink*) * static_cast<size_t>(cap), 0));
    auto* keys = static_cast<int32_t*>(qvmAlloc(pool, sizeof(int32_t) * static_cast<size_t>(cap), 0));
    // If either allocation fails, both are dropped and the node is left as it was.
    if (adj == nullptr || keys == nullptr) {
      Env_Free(graph->env, adj);
      Env_Free(graph->env, keys);
      return QV_NOMEM;
    }
    // The copy into the new arrays leaves the gap at pos in one pass, with no separate shift.
    if (pos > 0) {
      std::memcpy(adj, node->adj, sizeof(GraphLink*) * static_cast<size_t>(pos));
      std::memcpy(keys, node->keys, sizeof(int32_t) * static_cast<size_t>(pos));
    }
    if (tail > 0) {
      std::memcpy(adj + pos + 1, node->adj + pos, sizeof(GraphLink*) * tail);
      std::memcpy(keys + pos + 1, node->keys + pos, sizeof(int32_t) * tail);
    }
    // Arena arrays are not freed here; they go with the graph.
    FreeNodeArray(graph, node->adj);
    FreeNodeArray(graph, node->keys);
    node->adj = adj;
    node->keys = keys;
    node->capacity = static_cast<int32_t>(cap);
  } else if (tail > 0) {
    // The ranges overlap when shifting in place, so memmove is needed.
    std::memmove(node->adj + pos + 1, node->adj + pos, sizeof(GraphLink*) * tail);
    std::memmove(node->keys + pos + 1, node->keys + pos, sizeof(int32_t) * tail);
  }
  node->adj[pos] = link;
  node->keys[pos] = key;
  ++node->degree;
  return QV_OK;
}

// Inserts `link` into the node's adjacency at its sorted place. An entry with
// the same other end already there gives QVEGR_ADDLINK_DUPLINK and inserts
// nothing (the second insertion of a self link ends here), unless parallel
// links are allowed.
int32_t InsertAdjacency(Graph* graph, GraphNode* node, GraphLink* link) {
  const int32_t key = OtherId(link, node);
  const int32_t pos = LowerBound(node, key);
  const bool parallel = graph->options != nullptr && graph->options->allowParallelLinks;
  // Duplicate test on the other end's id. It is skipped when parallel links are allowed.
  if (!parallel && pos < node->degree && KeyAt(node, pos) == key) return QVEGR_ADDLINK_DUPLINK;
  return InsertAt(graph, node, link, key, pos);
}

inline double* WeightField(const Graph* graph, const GraphLink* link, int64_t offset) {
  // Null when the field is not declared (negative offset) or the link has no attribute record.
  return offset < 0 || link->attrs == nullptr ? nullptr
                                              : reinterpret_cast<double*>(static_cast<char*>(link->attrs) + offset);
}

}  // namespace

// ---------------------------------------------------------------- building

Graph* Graph_Alloc(EngineEnv* env, int32_t n, int32_t* status) {
  if (env == nullptr || env->pool == nullptr || n < 0) {
    Set(status, QV_ARGERROR);
    return nullptr;
  }
  auto* g = static_cast<Graph*>(qvmAlloc(env->pool, sizeof(Graph), QV_ALLOC_ZERO));
  if (g == nullptr) {
    Set(status, QV_NOMEM);
    return nullptr;
  }
  g->env = env;
  g->n = n;
  // Negative offsets mean "field not declared". Graph_Finalize replaces them with the layout's
  // real offsets.
  g->weightOffset = g->weight2Offset = g->linkIdOffset = -1;
  int32_t rc = QV_OK;
  // Each part is made only if the one before it exists. A failure at any step leaves `links` null,
  // which sends the partial graph to Graph_Free with status QV_NOMEM.
  g->graphLayout = AttrLayout_Create(env, &rc);
  if (g->graphLayout) g->nodeLayout = AttrLayout_Create(env, &rc);
  if (g->nodeLayout) g->linkLayout = AttrLayout_Create(env, &rc);
  if (g->linkLayout) g->nodePool = BlockPool_Create(env, sizeof(GraphNode), n);
  if (g->nodePool) g->linkPool = BlockPool_Create(env, sizeof(GraphLink), n);
  if (g->linkPool) g->links = PtrList_CreatePooled(env, n, &rc);
  if (g->links == nullptr) {
    Graph_Free(g);
    Set(status, QV_NOMEM);
    return nullptr;
  }
  Set(status, QV_OK);
  return g;
}

int32_t Graph_DeclareDirection(Graph* graph) { return Graph_DeclareGraphAttr(graph, GRATTR_DIRECTION, ATTR_INT); }
int32_t Graph_DeclareLinkWeight(Graph* graph) { return Graph_DeclareLinkAttr(graph, LINKATTR_WEIGHT, ATTR_DOUBLE); }
int32_t Graph_DeclareLinkWeight2(Graph* graph) { return Graph_DeclareLinkAttr(graph, LINKATTR_WEIGHT2, ATTR_DOUBLE); }

int32_t Graph_Finalize(Graph* graph) {
  // A graph is finalized only once.
  if (graph == nullptr || graph->finalized) return QV_ARGERROR;
  if (graph->graphLayout->highestId < 0) return QV_NOMEM;  // no graph record without a field
  const int32_t n = graph->n;
  // The link layout's block is 2n records, capped at INT32_MAX so that doubling a large n does not
  // overflow.
  const int32_t linkBlock = n > INT32_MAX / 2 ? INT32_MAX : 2 * n;
  if (AttrLayout_Finalize(graph->graphLayout, 100) != QV_OK || AttrLayout_Finalize(graph->nodeLayout, n) != QV_OK ||
      AttrLayout_Finalize(graph->linkLayout, linkBlock) != QV_OK)
    return QV_NOMEM;
  // Zero-filled, so if a node allocation fails midway Graph_Free skips the slots never filled.
  graph->nodes = static_cast<GraphNode**>(qvmAlloc(graph->env->pool, sizeof(GraphNode*) * static_cast<size_t>(n), QV_ALLOC_ZERO));
  if (graph->nodes == nullptr) return QV_NOMEM;
  const bool nodeRecords = graph->nodeLayout->records != nullptr;
  for (int32_t i = 0; i < n; ++i) {
    auto* node = static_cast<GraphNode*>(BlockPool_Alloc(graph->nodePool));
    if (node == nullptr) return QV_NOMEM;
    std::memset(node, 0, sizeof(GraphNode));
    node->id = i;
    graph->nodes[i] = node;
    // A node gets an attribute record only when the node layout has records.
    if (nodeRecords && (node->attrs = AttrLayout_NewRecord(graph->nodeLayout)) == nullptr) return QV_NOMEM;
  }
  graph->graphRecord = AttrLayout_NewRecord(graph->graphLayout);
  if (graph->graphRecord == nullptr) return QV_NOMEM;
  graph->weightOffset = AttrLayout_FieldOffset(graph->linkLayout, LINKATTR_WEIGHT);
  graph->weight2Offset = AttrLayout_FieldOffset(graph->linkLayout, LINKATTR_WEIGHT2);
  graph->linkIdOffset = AttrLayout_FieldOffset(graph->linkLayout, LINKATTR_ID);
  // From here on links may be added; Graph_CheckNodeIds refuses them before this.
  graph->finalized = 1;
  return QV_OK;
}

int32_t Graph_SetDirection(Graph* graph, int32_t direction) {
  return Graph_SetGraphAttrInt(graph, GRATTR_DIRECTION, direction);
}

int32_t Graph_GetDirection(const Graph* graph) { return Graph_GetGraphAttrInt(graph, GRATTR_DIRECTION, 0); }

void Graph_SetOptions(Graph* graph, const GraphOptions* options) {
  if (graph != nullptr) graph->options = options;
}

Graph* QVGR_Graph_Create(GraphParms* parms, int32_t n, int32_t* status) {
  if (parms == nullptr) {
    Set(status, QV_ARGERROR);
    return nullptr;
  }
  int32_t rc = QV_OK;
  Graph* g = Graph_Alloc(parms->env, n, &rc);
  if (g == nullptr) {
    Set(status, rc);
    return nullptr;
  }
  g->parms = parms;
  // Declarations must come before Graph_Finalize lays out the records. The direction is stored
  // after it, once the graph record exists.
  rc = Graph_DeclareDirection(g);
  if (rc == QV_OK && parms->hasLinkWeights) rc = Graph_DeclareLinkWeight(g);
  if (rc == QV_OK && parms->hasLinkWeights2) rc = Graph_DeclareLinkWeight2(g);
  if (rc == QV_OK) {
    Graph_InitFromParms(g, parms);
    rc = Graph_Finalize(g);
  }
  if (rc == QV_OK) rc = Graph_SetDirection(g, parms->direction);
  if (rc != QV_OK) {
    Graph_Free(g);
    Set(status, rc);
    return nullptr;
  }
  Set(status, QV_OK);
  return g;
}

Graph* Graph_CreateFromArrays(EngineEnv* env, int32_t n, int32_t linkCount, const int32_t* from, const int32_t* to,
                              const double* weights, const double* weights2, const GraphInitFlags* request,
                              const GraphCentrParms* centrParms, int32_t* status) {
  // Null link arrays are accepted only with a link count of 0.
  if (linkCount < 0 || (linkCount > 0 && (from == nullptr || to == nullptr))) {
    Set(status, QV_ARGERROR);
    return nullptr;
  }
  int32_t rc = QV_OK;
  Graph* g = Graph_Alloc(env, n, &rc);
  if (g == nullptr) {
    Set(status, rc);
    return nullptr;
  }
  rc = Graph_DeclareDirection(g);
  // The link-number field is declared only on request. Graph_NewLink fills it when the field
  // exists.
  if (rc == QV_OK && request != nullptr && request->numberLinks) rc = Graph_DeclareLinkAttr(g, LINKATTR_ID, ATTR_INT);
  if (rc == QV_OK && weights != nullptr) rc = Graph_DeclareLinkWeight(g);
  if (rc == QV_OK && weights2 != nullptr) rc = Graph_DeclareLinkWeight2(g);
  if (rc == QV_OK) {
    Graph_InitAlgorithms(g, request, centrParms);
    rc = Graph_Finalize(g);
  }
  if (rc == QV_OK) rc = Graph_SetDirection(g, request != nullptr ? request->direction : 0);
  // Links are added in array order; the first failure ends the loop and frees the graph.
  for (int32_t k = 0; rc == QV_OK && k < linkCount; ++k) {
    GraphLink* link = QVGR_Graph_AddLink(g, from[k], to[k], &rc);
    if (rc == QVEGR_ADDLINK_DUPLINK) {
      rc = QV_OK;  // the first link keeps its weights
    } else if (rc == QV_OK && weights != nullptr) {
      (void)GraphLink_SetWeight(g, link, weights[k]);
      (void)GraphLink_SetWeight2(g, link, weights2 != nullptr ? weights2[k] : 1.0);
    }
  }
  // Builds every node's neighbour-id cache once all links are in.
  if (rc == QV_OK) rc = QVGR_Graph_CreateAdjList(g);
  if (rc != QV_OK) {
    Graph_Free(g);
    Set(status, rc);
    return nullptr;
  }
  Set(status, QV_OK);
  return g;
}

// ---------------------------------------------------------------- links

int32_t Graph_CheckNodeIds(const Graph* graph, int32_t from, int32_t to) {
  // The graph must be finalized, since the node array exists only from then on.
  if (graph == nullptr || !graph->finalized || from < 0 || from >= graph->n || to < 0 || to >= graph->n)
    return QV_ARGERROR;
  return QV_OK;
}

namespace {

// Entry layout of the reserved link block: list node, link, attribute record.
inline PtrListNode* SlabNodeOf(GraphLink* link) { return reinterpret_cast<PtrListNode*>(link) - 1; }

}  // namespace

int32_t Graph_ReserveLinks(Graph* graph, int64_t count) {
  if (graph == nullptr || !graph->finalized) return QV_ARGERROR;
  // A second reservation, or a count that is not positive, does nothing and still returns QV_OK.
  if (count <= 0 || graph->linkSlab != nullptr) return QV_OK;
  // The record size is rounded up to a multiple of 8, so every entry's list node stays aligned;
  // for example, 12 becomes 16.
  const int64_t record = graph->linkLayout->records != nullptr ? (graph->linkLayout->recordSize + 7) & ~int64_t{7} : 0;
  const int64_t stride = static_cast<int64_t>(sizeof(PtrListNode) + sizeof(GraphLink)) + record;
  if (count > INT64_MAX / stride) return QV_NOMEM;
  // Zero-filled: a fresh attribute record is all zero.
  auto* slab = static_cast<char*>(qvmAlloc(graph->env->pool, static_cast<size_t>(count * stride), QV_ALLOC_ZERO));
  if (slab == nullptr) return QV_NOMEM;
  graph->linkSlab = slab;
  graph->slabLinks = count;
  graph->slabUsed = 0;
  graph->slabStride = stride;
  return QV_OK;
}

GraphLink* Graph_NewLink(Graph* graph) {
  GraphLink* link = nullptr;
  if (graph->slabUsed < graph->slabLinks) {
    char* entry = graph->linkSlab + graph->slabUsed++ * graph->slabStride;
    link = reinterpret_cast<GraphLink*>(entry + sizeof(PtrListNode));
    // The attribute record sits right after the link in the slab entry. It is already zero from
    // the zero-filled slab.
    if (graph->linkLayout->records != nullptr) link->attrs = link + 1;
  } else {
    link = static_cast<GraphLink*>(BlockPool_Alloc(graph->linkPool));
    if (link == nullptr) return nullptr;
    link->from = link->to = nullptr;
    link->attrs = nullptr;
    if (graph->linkLayout->records != nullptr) {
      link->attrs = AttrLayout_NewRecord(graph->linkLayout);
      if (link->attrs == nullptr) {
        (void)BlockPool_Release(graph->linkPool, link);
        return nullptr;
      }
    }
  }
  // Every link made takes the next number. The number is written only when the link-id field is
  // declared.
  const int32_t number = graph->nextLinkId++;
  if (graph->linkIdOffset >= 0)
    *reinterpret_cast<int32_t*>(static_cast<char*>(link->attrs) + graph->linkIdOffset) = number;
  return link;
}

GraphLink* Graph_AppendReservedLink(Graph* graph, GraphNode* from, GraphNode* to) {
  // Fails only when the reservation is used up. The list node comes from the slab entry, so
  // appending needs no allocation.
  if (graph->slabUsed >= graph->slabLinks) return nullptr;
  GraphLink* link = Graph_NewLink(graph);
  link->from = from;
  link->to = to;
  PtrList_AppendNode(graph->links, SlabNodeOf(link), link);
  ++graph->numLinks;
  return link;
}

GraphLink* Graph_AppendLink(Graph* graph, int32_t from, int32_t to, int32_t* status) {
  // While reserved entries remain, links come from the slab and cannot fail.
  if (graph->slabUsed < graph->slabLinks) {
    Set(status, QV_OK);
    return Graph_AppendReservedLink(graph, graph->nodes[from], graph->nodes[to]);
  }
  GraphLink* link = Graph_NewLink(graph);
  if (link == nullptr) {
    AddLinkFailed(graph, from, to);
    Set(status, QV_NOMEM);
    return nullptr;
  }
  link->from = graph->nodes[from];
  link->to = graph->nodes[to];
  int32_t rc = QV_OK;
  if (PtrList_Append(graph->links, link, &rc) == nullptr) {
    // A link outside the list would break "number = position in the list"
    // for every later link: take the number and the records back.
    --graph->nextLinkId;
    // The record goes back to the link layout's record pool and the link to the link pool.
    if (link->attrs != nullptr) (void)BlockPool_Release(graph->linkLayout->records, link->attrs);
    (void)BlockPool_Release(graph->linkPool, link);
    AddLinkFailed(graph, from, to);
    Set(status, rc != QV_OK ? rc : QV_NOMEM);
    return nullptr;
  }
  ++graph->numLinks;
  Set(status, QV_OK);
  return link;
}

GraphLink* QVGR_Graph_AddLink(Graph* graph, int32_t from, int32_t to, int32_t* status) {
  if (Graph_CheckNodeIds(graph, from, to) != QV_OK) {
    Set(status, AddLinkFailed(graph, from, to));
    return nullptr;
  }
  GraphNode* f = graph->nodes[from];
  GraphNode* t = graph->nodes[to];
  // One search in the from node serves the duplicate test and the insertion.
  const int32_t fromPos = LowerBound(f, to);
  if ((graph->options == nullptr || !graph->options->allowParallelLinks) && fromPos < f->degree &&
      KeyAt(f, fromPos) == to) {
    Set(status, QVEGR_ADDLINK_DUPLINK);
    // A duplicate returns the existing link with QVEGR_ADDLINK_DUPLINK, and no new link is made.
    return f->adj[fromPos];
  }
  int32_t rc = QV_OK;
  GraphLink* link = Graph_AppendLink(graph, from, to, &rc);
  if (link == nullptr) {
    Set(status, rc);
    return nullptr;
  }
  rc = InsertAt(graph, f, link, to, fromPos);
  // With direction 1 only the from node lists the link; otherwise the to node lists it too, at its
  // own sorted place.
  if (rc == QV_OK && graph->direction != 1) {
    rc = InsertAdjacency(graph, t, link);
    // Without parallel links, the to-end insertion of a self link finds the entry just made at the
    // same node. That duplicate is cleared here.
    if (rc == QVEGR_ADDLINK_DUPLINK && f == t) rc = QV_OK;  // a self link takes one entry
  }
  // A duplicate found only at the to end is reported as success; the link stays in the list and in
  // the from node.
  Set(status, rc == QVEGR_ADDLINK_DUPLINK ? QV_OK : rc);
  return link;
}

GraphLink* QVGR_Graph_AddLinkWeighted(Graph* graph, int32_t from, int32_t to, double weight, double weight2,
                                      int32_t* status) {
  int32_t rc = QV_OK;
  GraphLink* link = QVGR_Graph_AddLink(graph, from, to, &rc);
  // Weights are written only for a newly made link. A duplicate keeps its old weights and returns
  // its status.
  if (rc == QV_OK && link != nullptr) {
    if (double* w = WeightField(graph, link, graph->weightOffset)) *w = weight;
    if (double* w = WeightField(graph, link, graph->weight2Offset)) *w = weight2;
  }
  Set(status, rc);
  return link;
}

GraphLink* QVGR_Graph_FindLink(Graph* graph, int32_t from, int32_t to, int32_t* status) {
  if (Graph_CheckNodeIds(graph, from, to) != QV_OK) {
    Set(status, QV_ARGERROR);
    return nullptr;
  }
  Set(status, QV_OK);
  // Searches the from node's adjacency for `to`. With direction 1 only the from node lists a link,
  // so the order of the ends matters there.
  return FindIn(graph->nodes[from], to);
}

int32_t Graph_HasLink(Graph* graph, int32_t from, int32_t to, int32_t* status) {
  return QVGR_Graph_FindLink(graph, from, to, status) != nullptr ? 1 : 0;
}

// ---------------------------------------------------------------- access

GraphNode* Graph_GetNode(const Graph* graph, int32_t i) {
  // Null for any id outside 0 .. n - 1 or before the node array exists.
  if (graph == nullptr || graph->nodes == nullptr || i < 0 || i >= graph->n) return nullptr;
  return graph->nodes[i];
}

PtrList* Graph_GetLinkList(const Graph* graph) { return graph != nullptr ? graph->links : nullptr; }
int32_t QVGR_Graph_GetNumNodes(Graph* graph) { return graph != nullptr ? graph->n : 0; }
int32_t QVGR_Graph_GetNumLinks(Graph* graph) { return graph != nullptr ? graph->numLinks : 0; }
EngineEnv* Graph_GetEnv(const Graph* graph) { return graph != nullptr ? graph->env : nullptr; }

GraphLink* GraphNode_GetLink(const GraphNode* node, int32_t i) {
  if (node == nullptr || i < 0 || i >= node->degree) return nullptr;
  return node->adj[i];
}

int32_t GraphNode_CountIn(const GraphNode* node) {
  int32_t count = 0;
  // A self link has the node at both ends, so it counts here and in GraphNode_CountOut.
  for (int32_t i = 0; i < node->degree; ++i) count += node->adj[i]->to == node ? 1 : 0;
  return count;
}

int32_t GraphNode_CountOut(const GraphNode* node) {
  int32_t count = 0;
  for (int32_t i = 0; i < node->degree; ++i) count += node->adj[i]->from == node ? 1 : 0;
  return count;
}

// Iteration: FirstLink returns entry 0 and sets next to 1, then NextLink is called with each
// `next`. For degree 2: FirstLink gives adj[0] (next 1), NextLink(1) gives adj[1] (next 2),
// NextLink(2) gives null (next 0).
GraphLink* GraphNode_FirstLink(const GraphNode* node, int32_t* next) {
  if (node == nullptr || node->degree == 0) {
    if (next) *next = -1;
    return nullptr;
  }
  if (next) *next = 1;
  return node->adj[0];
}

GraphLink* GraphNode_NextLink(const GraphNode* node, int32_t index, int32_t* next) {
  if (node == nullptr || index < 1 || index >= node->degree) {
    if (next) *next = 0;
    return nullptr;
  }
  if (next) *next = index + 1;
  return node->adj[index];
}

// ---------------------------------------------------------------- weights and numbers

double QVGR_Graph_GetLinkWeight(GraphLink* link, Graph* graph) {
  // Without a declared weight field, or without a record, every link weighs 1.0.
  if (link == nullptr || graph == nullptr) return 1.0;
  const double* w = WeightField(graph, link, graph->weightOffset);
  return w != nullptr ? *w : 1.0;
}

double GraphLink_GetWeight2(const Graph* graph, const GraphLink* link) {
  if (link == nullptr || graph == nullptr) return 1.0;
  // The second weight falls back to the first weight, then to 1.0.
  if (const double* w = WeightField(graph, link, graph->weight2Offset)) return *w;
  if (const double* w = WeightField(graph, link, graph->weightOffset)) return *w;
  return 1.0;
}

int32_t GraphLink_SetWeight(Graph* graph, GraphLink* link, double weight) {
  return GraphLink_SetAttrDbl(graph, link, LINKATTR_WEIGHT, weight);
}

int32_t GraphLink_SetWeight2(Graph* graph, GraphLink* link, double weight2) {
  return GraphLink_SetAttrDbl(graph, link, LINKATTR_WEIGHT2, weight2);
}

int32_t GraphLink_GetId(const Graph* graph, const GraphLink* link) {
  return GraphLink_GetAttrInt(graph, link, LINKATTR_ID, -1);
}

double QVGR_Graph_FindLinkWeight(Graph* graph, int32_t from, int32_t to, int32_t* status) {
  GraphLink* link = QVGR_Graph_FindLink(graph, from, to, status);
  // A missing link gives 0.0 with the find status.
  if (link == nullptr) return 0.0;
  // An undeclared weight gives 1.0 with QV_ARGERROR.
  if (graph->weightOffset < 0) {
    Set(status, QV_ARGERROR);
    return 1.0;
  }
  return *WeightField(graph, link, graph->weightOffset);
}

namespace {

// The by-ends forms: a missing link is no error, an undeclared field is.
int32_t SetByEnds(Graph* graph, int32_t from, int32_t to, int64_t offset, double value) {
  int32_t rc = QV_OK;
  GraphLink* link = QVGR_Graph_FindLink(graph, from, to, &rc);
  // A missing link returns QV_OK and writes nothing; only a failing find is passed on.
  if (rc != QV_OK || link == nullptr) return rc;
  double* w = WeightField(graph, link, offset);
  if (w == nullptr) return QV_ARGERROR;
  *w = value;
  return QV_OK;
}

}  // namespace

int32_t Graph_SetLinkWeightByEnds(Graph* graph, int32_t from, int32_t to, double weight) {
  return graph ? SetByEnds(graph, from, to, graph->weightOffset, weight) : QV_ARGERROR;
}

int32_t Graph_SetLinkWeight2ByEnds(Graph* graph, int32_t from, int32_t to, double weight2) {
  return graph ? SetByEnds(graph, from, to, graph->weight2Offset, weight2) : QV_ARGERROR;
}

double Graph_GetLinkWeight2ByEnds(Graph* graph, int32_t from, int32_t to, int32_t* status) {
  GraphLink* link = QVGR_Graph_FindLink(graph, from, to, status);
  if (link == nullptr) return 0.0;
  if (graph->weight2Offset < 0) {
    Set(status, QV_ARGERROR);
    return 1.0;
  }
  return *WeightField(graph, link, graph->weight2Offset);
}

// ---------------------------------------------------------------- degrees

int32_t Graph_InDegrees(const Graph* graph, int32_t* out, int32_t count, const int32_t* ids) {
  if (graph == nullptr || (out == nullptr && count > 0) || !graph->finalized) return QV_ARGERROR;
  const int32_t dir = graph->direction;
  // With direction 1 only the from node lists each link, so in-degrees come from one scan of the
  // link list. The scan fills out[] by node id, ignores `ids`, and skips ids not below count.
  if (dir == 1) {
    if (count > 0) std::memset(out, 0, sizeof(int32_t) * static_cast<size_t>(count));
    for (PtrListNode* n = PtrList_Head(graph->links); n != nullptr; n = n->next) {
      const int32_t t = static_cast<GraphLink*>(n->data)->to->id;
      if (t < count) ++out[t];
    }
    return QV_OK;
  }
  for (int32_t i = 0; i < count; ++i) {
    const GraphNode* node = Graph_GetNode(graph, ids != nullptr ? ids[i] : i);
    if (node == nullptr) return QV_ARGERROR;
    // Direction 0 takes the whole degree and direction 2 counts the incoming entries. Any other
    // direction leaves out[] unwritten.
    if (dir == 0)
      out[i] = node->degree;
    else if (dir == 2)
      out[i] = GraphNode_CountIn(node);
  }
  return QV_OK;
}

int32_t Graph_OutDegrees(const Graph* graph, int32_t* out, int32_t count, const int32_t* ids) {
  if (graph == nullptr || (out == nullptr && count > 0) || !graph->finalized) return QV_ARGERROR;
  const int32_t dir = graph->direction;
  if (dir < 0 || dir > 2) return QV_OK;  // nothing written
  for (int32_t i = 0; i < count; ++i) {
    const GraphNode* node = Graph_GetNode(graph, ids != nullptr ? ids[i] : i);
    if (node == nullptr) return QV_ARGERROR;
    // For directions 0 and 1 the degree is the answer; under direction 1 a node lists only its
    // outgoing links.
    out[i] = dir == 2 ? GraphNode_CountOut(node) : node->degree;
  }
  return QV_OK;
}

int32_t Graph_CountLinksFrom(const Graph* graph, int32_t id) {
  int32_t count = 0;
  // Scans every link of the graph: linear in the link count for each call.
  for (PtrListNode* n = PtrList_Head(Graph_GetLinkList(graph)); n != nullptr; n = n->next)
    count += static_cast<GraphLink*>(n->data)->from->id == id ? 1 : 0;
  return count;
}

int32_t Graph_CountLinksTo(const Graph* graph, int32_t id) {
  int32_t count = 0;
  for (PtrListNode* n = PtrList_Head(Graph_GetLinkList(graph)); n != nullptr; n = n->next)
    count += static_cast<GraphLink*>(n->data)->to->id == id ? 1 : 0;
  return count;
}

// ---------------------------------------------------------------- owned values

void Graph_SetNodeLabels(Graph* graph, GraphNodeLabels* labels, int32_t owned) {
  if (graph == nullptr) return;
  // The old labels are freed only if owned and different from the new ones, so setting the same
  // pointer again keeps it alive.
  if (graph->ownsLabels && graph->labels != labels) QVGR_GraphNodeLabels_Free(graph->labels);
  graph->labels = labels;
  // Ownership is taken only for a non-null value passed as owned.
  graph->ownsLabels = labels != nullptr && owned;
}

void Graph_SetNodeWeights(Graph* graph, double* weights, int32_t owned) {
  if (graph == nullptr) return;
  // Same rule as for labels: the old owned array is freed only when it is replaced by a different
  // one.
  if (graph->ownsNodeWeights && graph->nodeWeights != weights) Env_Free(graph->env, graph->nodeWeights);
  graph->nodeWeights = weights;
  graph->ownsNodeWeights = weights != nullptr && owned;
}

GraphNodeLabels* QVGR_Graph_GetNodeLabels(Graph* graph) { return graph != nullptr ? graph->labels : nullptr; }
double* QVGR_Graph_GetNodeWeights(Graph* graph) { return graph != nullptr ? graph->nodeWeights : nullptr; }

void Graph_SetThin(Graph* graph, GraphThin* thin) {
  if (graph != nullptr) graph->thin = thin;
}

// ---------------------------------------------------------------- caches and release

int32_t GraphNode_BuildNeighborIds(Graph* graph, GraphNode* node) {
  // The key array becomes the cache without a copy. From then on KeyAt reads through the links,
  // and RestoreKeys rebuilds keys on the next insertion.
  if (node->keys != nullptr) {
    // The key array already holds the other-end ids in adjacency order: it
    // becomes the cache, cut to the degree. A later insertion makes new keys.
    void* cut = InArena(graph, node->keys)
                    ? nullptr
                    : qvmRealloc(graph->env->pool, node->keys, sizeof(int32_t) * static_cast<size_t>(node->degree), 0);
    // Keys in the arena are not reallocated; they stay full size. If the realloc fails, the uncut
    // array is kept.
    node->nbrIds = static_cast<int32_t*>(cut != nullptr ? cut : node->keys);
    node->keys = nullptr;
    return QV_OK;
  }
  // Without keys, the cache is built from the adjacency in the same order.
  auto* ids = static_cast<int32_t*>(qvmAlloc(graph->env->pool, sizeof(int32_t) * static_cast<size_t>(node->degree), 0));
  if (ids == nullptr) return QV_NOMEM;
  for (int32_t i = 0; i < node->degree; ++i) ids[i] = OtherId(node->adj[i], node);
  node->nbrIds = ids;
  return QV_OK;
}

int32_t QVGR_Graph_CreateAdjList(Graph* graph) {
  if (graph == nullptr || !graph->finalized) return QV_ARGERROR;
  for (int32_t i = 0; i < graph->n; ++i) {
    GraphNode* node = graph->nodes[i];
    // Only nodes without a cache are visited, so repeated calls build nothing twice.
    if (node->nbrIds == nullptr && GraphNode_BuildNeighborIds(graph, node) != QV_OK) return QV_NOMEM;
  }
  return QV_OK;
}

int32_t GraphNode_ReserveAdjacency(Graph* graph, GraphNode* node, int32_t capacity) {
  // Only grows; a smaller capacity leaves the node unchanged.
  if (capacity <= node->capacity) return QV_OK;
  // Keys are restored first, so the copy below has a key array to copy.
  int32_t rc = RestoreKeys(graph, node);
  if (rc != QV_OK) return rc;
  QvPool* pool = graph->env->pool;
  auto* adj = static_cast<GraphLink**>(qvmAlloc(pool, sizeof(GraphLink*) * static_cast<size_t>(capacity), 0));
  auto* keys = static_cast<int32_t*>(qvmAlloc(pool, sizeof(int32_t) * static_cast<size_t>(capacity), 0));
  if (adj == nullptr || keys == nullptr) {
    Env_Free(graph->env, adj);
    Env_Free(graph->env, keys);
    return QV_NOMEM;
  }
  if (node->degree > 0) {
    std::memcpy(adj, node->adj, sizeof(GraphLink*) * static_cast<size_t>(node->degree));
    std::memcpy(keys, node->keys, sizeof(int32_t) * static_cast<size_t>(node->degree));
  }
  FreeNodeArray(graph, node->adj);
  FreeNodeArray(graph, node->keys);
  node->adj = adj;
  node->keys = keys;
  node->capacity = capacity;
  return QV_OK;
}

int32_t Graph_ReserveAdjacencies(Graph* graph, const int32_t* counts) {
  const int32_t n = graph->n;
  // The shared arena is used only when no arena exists yet and every node is still empty. The scan
  // stops at the first node that already has capacity; its partial total is then not used.
  bool fresh = graph->arenaEntries == 0;
  int64_t total = 0;
  for (int32_t i = 0; i < n && fresh; ++i) {
    fresh = graph->nodes[i]->capacity == 0;
    total += counts[i] > 0 ? counts[i] : 0;
  }
  // Otherwise, or when every count is zero, each node with a positive count grows on its own.
  if (!fresh || total == 0) {
    for (int32_t i = 0; i < n; ++i)
      if (counts[i] > 0) {
        const int32_t rc = GraphNode_ReserveAdjacency(graph, graph->nodes[i], counts[i]);
        if (rc != QV_OK) return rc;
      }
    return QV_OK;
  }
  QvPool* pool = graph->env->pool;
  auto* adj = static_cast<GraphLink**>(qvmAlloc(pool, sizeof(GraphLink*) * static_cast<size_t>(total), 0));
  auto* keys = static_cast<int32_t*>(qvmAlloc(pool, sizeof(int32_t) * static_cast<size_t>(total), 0));
  if (adj == nullptr || keys == nullptr) {
    Env_Free(graph->env, adj);
    Env_Free(graph->env, keys);
    return QV_NOMEM;
  }
  graph->adjArena = adj;
  graph->keyArena = keys;
  graph->arenaEntries = total;
  // Nodes with positive counts take consecutive slices. For counts {2, 0, 3} the total is 5, node
  // 0 takes positions 0..1, node 2 takes 2..4, and node 1 gets no arrays.
  int64_t at = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (counts[i] <= 0) continue;
    GraphNode* node = graph->nodes[i];
    node->adj = adj + at;
    node->keys = keys + at;
    node->capacity = counts[i];
    at += counts[i];
  }
  return QV_OK;
}

GraphNode* Graph_NewNode(Graph* graph) {
  if (graph == nullptr || !graph->finalized) return nullptr;
  auto* node = static_cast<GraphNode*>(BlockPool_Alloc(graph->nodePool));
  if (node == nullptr) return nullptr;
  // The node is zeroed, id included, and is not entered into the node array; the caller places it.
  std::memset(node, 0, sizeof(GraphNode));
  if (graph->nodeLayout->records != nullptr && (node->attrs = AttrLayout_NewRecord(graph->nodeLayout)) == nullptr) {
    (void)BlockPool_Release(graph->nodePool, node);
    return nullptr;
  }
  return node;
}

void GraphNode_FreeAdjacency(Graph* graph, GraphNode* node) {
  if (graph == nullptr || node == nullptr) return;
  FreeNodeArray(graph, node->adj);
  FreeNodeArray(graph, node->nbrIds);
  FreeNodeArray(graph, node->keys);
  // Pointers and counts are cleared, so a later insertion starts from capacity 0.
  node->adj = nullptr;
  node->nbrIds = nullptr;
  node->keys = nullptr;
  node->degree = node->capacity = 0;
}

namespace {

// Called by Graph_Free of the heir: the values it took over go back to `thin`.
void GraphThin_ReturnTakenValues(GraphThin* thin, Graph* graph) {
  if (thin == nullptr || graph == nullptr || thin->heir != graph) return;
  // A value is handed back only if the graph still owns the very pointer it took over. Ownership
  // then moves to `thin`, so Graph_Free below does not free it.
  if (graph->ownsLabels && graph->labels == thin->labels) {
    thin->ownsLabels = 1;
    graph->ownsLabels = 0;
  }
  if (graph->ownsNodeWeights && graph->nodeWeights == thin->nodeWeights) {
    thin->ownsNodeWeights = 1;
    graph->ownsNodeWeights = 0;
  }
  thin->heir = nullptr;
  graph->thinHeir = 0;
}

}  // namespace

void Graph_Free(Graph* graph) {
  if (graph == nullptr) return;
  EngineEnv* env = graph->env;
  // Runs before anything is freed, so values taken over from `thin` go back to it instead of being
  // freed.
  if (graph->thinHeir) GraphThin_ReturnTakenValues(graph->thin, graph);
  if (graph->nodes != nullptr) {
    for (int32_t i = 0; i < graph->n; ++i) {
      GraphNode* node = graph->nodes[i];
      if (node == nullptr) continue;
      FreeNodeArray(graph, node->adj);
      FreeNodeArray(graph, node->nbrIds);
      FreeNodeArray(graph, node->keys);
    }
    Env_Free(env, graph->nodes);
    // The arenas are freed as a whole after the per-node loop, which skipped the arrays inside
    // them.
    Env_Free(env, graph->adjArena);
    Env_Free(env, graph->keyArena);
  }
  BlockPool_Free(graph->nodePool);
  BlockPool_Free(graph->linkPool);
  Env_Free(env, graph->linkSlab);
  // Every list node lies in the reserved block or the list's node pool,
  // both freed whole: no need to unlink them one by one.
  if (graph->links != nullptr) {
    // The list is emptied first, so freeing it visits no node of the already freed slab or pools.
    graph->links->head = graph->links->tail = nullptr;
    graph->links->count = 0;
  }
  PtrList_Free(graph->links, nullptr);
  if (graph->ownsNodeWeights) Env_Free(env, graph->nodeWeights);
  AttrLayout_Free(graph->graphLayout);
  AttrLayout_Free(graph->nodeLayout);
  AttrLayout_Free(graph->linkLayout);
  if (graph->ownsLabels) QVGR_GraphNodeLabels_Free(graph->labels);
  Env_Free(env, graph);
}

int32_t QVGR_Graph_Free(Graph* graph) {
  Graph_Free(graph);
  return QV_OK;
}
