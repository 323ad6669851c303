// Subgraph decomposition by cluster id (see grdecomp.h).
#include "graph/grdecomp.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

// Allocates count elements of T from the environment's pool, zero-filled on request. A count of 0
// or less still asks for one element, so a null return always means the pool failed, never an
// empty request.
template <typename T>
T* Alloc(EngineEnv* env, int64_t count, bool zero) {
  const auto bytes = sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1));
  return static_cast<T*>(qvmAlloc(env->pool, bytes, zero ? QV_ALLOC_ZERO : 0));
}

// Lets every caller pass a null status; the code is written only when there is somewhere to put
// it.
inline void Set(int32_t* status, int32_t rc) {
  if (status != nullptr) *status = rc;
}

// The counts of the pairs by size bound, printed as two empty lines and one
// line per bound.
void PrintHistogram(EngineEnv* env, const GraphDecompPair* pairs, int32_t count, int32_t total) {
  LogHandler* log = env->log;
  // Without a log handler nothing is counted or printed.
  if (log == nullptr) return;
  constexpr int32_t kBounds[] = {1, 2, 10, 100, 1000, 10000, 2147483647};
  constexpr int kNumBounds = static_cast<int>(std::size(kBounds));
  int32_t counts[kNumBounds] = {};
  // Each pair lands in the first bound not below its size, and the last bound takes the rest. A
  // size of 5 passes 1 and 2 and stops at 10; a size of 0 stays at 1. Callers pass the number of
  // pairs as total, so the share is a percent of ids, not of nodes.
  for (int32_t i = 0; i < count; ++i) {
    int b = 0;
    while (b + 1 < kNumBounds && kBounds[b] < pairs[i].size) ++b;
    ++counts[b];
  }
  (void)log->PrintText(log, LOG_LEVEL_TEXT, u"", 0);
  (void)log->PrintText(log, LOG_LEVEL_TEXT, u"", 0);
  static constexpr char16_t kLine[] = u"%8d of %8d   <= %10d nodes (%3.2f%%)";
  for (int b = 0; b < kNumBounds; ++b) {
    const double share = total > 0 ? counts[b] * 100.0 / total : 0.0;
    (void)log->PrintText(log, LOG_LEVEL_TEXT, kLine, static_cast<int32_t>(std::size(kLine)) - 1, counts[b], total,
                         kBounds[b], share);
  }
}

// The nodes of `id` in increasing order numbered 0, 1, ... in localIndex.
int32_t NumberByScan(const GraphThin* thin, const int32_t* cluster, int32_t id, int32_t* localIndex) {
  // Numbers in increasing thin id, the same order the placing loop in Build uses for the scan
  // case, so localIndex[v] = j exactly when node j of the subgraph is thin node v.
  int32_t k = 0;
  for (int32_t j = 0; j < thin->numNodes; ++j)
    if (cluster[j] == id) localIndex[j] = k++;
  return k;
}

// The shared builder: with lists, the listed nodes and links; without, a scan.
Graph* Build(EngineEnv* env, const GraphThin* thin, const int32_t* cluster, int32_t id, int32_t* localIndex,
             int32_t direction, const IntVec* nodeList, const IntVec* linkList, const GraphInitFlags* request,
             const GraphCentrParms* centrParms, int32_t* status) {
  if (env == nullptr || env->pool == nullptr || thin == nullptr || cluster == nullptr || localIndex == nullptr ||
      request == nullptr) {
    Set(status, QV_ARGERROR);
    return nullptr;
  }
  int32_t k;
  // With a node list, a node's local number is its position in the list. Only the id's own entries
  // of localIndex are written; the others keep whatever the caller left there.
  if (nodeList != nullptr) {
    k = nodeList->count;
    for (int32_t j = 0; j < k; ++j) localIndex[nodeList->items[j]] = j;
  } else {
    k = NumberByScan(thin, cluster, id, localIndex);
  }
  int32_t rc = QV_OK;
  // The subgraph has exactly k nodes, one per node of the id.
  Graph* g = Graph_Alloc(env, k, &rc);
  if (g == nullptr) {
    Set(status, rc != QV_OK ? rc : QV_NOMEM);
    return nullptr;
  }
  // Every failure after the allocation goes through here, so the graph built so far is freed and
  // null returns with the code.
  auto fail = [&](int32_t code) {
    Graph_Free(g);
    Set(status, code);
    return nullptr;
  };
  const double* w = thin->weight;
  const double* w2 = thin->weight2;
  // Attributes must be declared and the algorithms requested before Graph_Finalize; the direction
  // can only be set after it.
  rc = Graph_DeclareDirection(g);
  if (rc == QV_OK) rc = Graph_DeclareNodeAttr(g, NODEATTR_ORIG_ID, ATTR_INT);
  if (rc == QV_OK && w != nullptr) rc = Graph_DeclareLinkWeight(g);
  if (rc == QV_OK && w2 != nullptr) rc = Graph_DeclareLinkWeight2(g);
  if (rc != QV_OK) return fail(rc);
  Graph_InitAlgorithms(g, request, centrParms);
  if ((rc = Graph_Finalize(g)) != QV_OK) return fail(rc);
  if ((rc = Graph_SetDirection(g, direction)) != QV_OK) return fail(rc);

  // Node j remembers its thin-graph id; the subgraph keeps the node weights.
  double* weights = thin->nodeWeights != nullptr ? Alloc<double>(env, k, false) : nullptr;
  // Running out of memory here is a failure only when the thin graph has node weights to copy.
  if (thin->nodeWeights != nullptr && weights == nullptr) return fail(QV_NOMEM);
  if (weights != nullptr) Graph_SetNodeWeights(g, weights, 1);
  int32_t j = 0;
  // Gives node j, counted in the same order localIndex was numbered, its thin id and its weight,
  // so NODEATTR_ORIG_ID inverts localIndex.
  auto place = [&](int32_t orig) {
    (void)GraphNode_SetAttrInt(g, g->nodes[j], NODEATTR_ORIG_ID, orig);
    if (weights != nullptr) weights[j] = thin->nodeWeights[orig];
    ++j;
  };
  if (nodeList != nullptr) {
    for (int32_t i = 0; i < nodeList->count; ++i) place(nodeList->items[i]);
  } else {
    for (int32_t v = 0; v < thin->numNodes; ++v)
      if (cluster[v] == id) place(v);
  }

  // Links in link order; a duplicate keeps the first link and takes the
  // later link's weights, as in the whole-graph build.
  const bool dropSelf = request->dropSelfLinks != 0;
  // Maps both thin ends through localIndex. A self link is skipped only when the request drops
  // them. A duplicate status counts as success, so the existing link is kept and takes this link's
  // weights.
  auto add = [&](int32_t i) {
    const int32_t f = thin->from[i], t = thin->to[i];
    if (dropSelf && f == t) return QV_OK;
    int32_t st = QV_OK;
    GraphLink* link = QVGR_Graph_AddLink(g, localIndex[f], localIndex[t], &st);
    if (st == QVEGR_ADDLINK_DUPLINK) st = QV_OK;
    if (st != QV_OK || link == nullptr) return st != QV_OK ? st : QV_NOMEM;
    if (w != nullptr) (void)GraphLink_SetWeight(g, link, w[i]);
    if (w2 != nullptr)
      (void)GraphLink_SetWeight2(g, link, w2[i]);
    else if (w != nullptr)
      (void)GraphLink_SetWeight2(g, link, 1.0);
    return QV_OK;
  };
  // Both loops stop at the first failing add. The scan keeps only links whose two ends both carry
  // id; the list path takes every listed link as given.
  if (linkList != nullptr) {
    for (int32_t i = 0; rc == QV_OK && i < linkList->count; ++i) rc = add(linkList->items[i]);
  } else {
    for (int32_t i = 0; rc == QV_OK && i < thin->numLinks; ++i)
      if (cluster[thin->from[i]] == id && cluster[thin->to[i]] == id) rc = add(i);
  }
  if (rc != QV_OK) return fail(rc);
  // The adjacency lists are built once, after every link is in.
  if ((rc = QVGR_Graph_CreateAdjList(g)) != QV_OK) return fail(rc);
  Set(status, QV_OK);
  return g;
}

}  // namespace

// Compares instead of subtracting, so sizes at the ends of the int32 range cannot overflow the
// result.
int32_t GraphDecomp_CompareSize(const void* a, const void* b) {
  const int32_t x = static_cast<const GraphDecompPair*>(a)->size;
  const int32_t y = static_cast<const GraphDecompPair*>(b)->size;
  return x < y ? -1 : (x > y ? 1 : 0);
}

GraphDecomp* GraphDecomp_Create(EngineEnv* env, int32_t logLevel, const GraphThin* thin, const int32_t* cluster,
                                int32_t minSize, int32_t count, const int32_t* ids, int32_t* status) {
  // A null cluster array is accepted only for a thin graph with no nodes, and an id list is
  // required only when count is positive.
  if (env == nullptr || env->pool == nullptr || thin == nullptr || (cluster == nullptr && thin->numNodes > 0) ||
      (count > 0 && ids == nullptr)) {
    Set(status, QV_ARGERROR);
    return nullptr;
  }
  const int32_t n = thin->numNodes, m = thin->numLinks;
  int32_t maxId = -1;
  // One negative id rejects the whole input before anything is allocated. numIds becomes the
  // largest id plus one; a thin graph without nodes gives 0.
  for (int32_t j = 0; j < n; ++j) {
    if (cluster[j] < 0) {
      Set(status, QV_ARGERROR);
      return nullptr;
    }
    maxId = std::max(maxId, cluster[j]);
  }
  // Zero-filled, so every pointer starts null and every count 0; GraphDecomp_Free can then take
  // the object at any stage of the build.
  auto* d = Alloc<GraphDecomp>(env, 1, true);
  if (d == nullptr) {
    Set(status, QV_NOMEM);
    return nullptr;
  }
  d->env = env;
  d->numIds = maxId + 1;
  const int32_t numIds = d->numIds;
  uint8_t* marks = nullptr;
  auto fail = [&]() {
    Env_Free(env, marks);
    GraphDecomp_Free(d);
    Set(status, QV_NOMEM);
    return nullptr;
  };
  // Zero-filled so each size starts at 0. Each pair takes its id before the sort; after sorting,
  // pair k no longer belongs to id k.
  d->pairs = Alloc<GraphDecompPair>(env, numIds, true);
  if (d->pairs == nullptr) return fail();
  for (int32_t k = 0; k < numIds; ++k) d->pairs[k].id = k;
  for (int32_t j = 0; j < n; ++j) ++d->pairs[cluster[j]].size;
  Array_QuickSort(d->pairs, numIds, sizeof(GraphDecompPair), GraphDecomp_CompareSize);
  if (count > 0) {
    // Flags each listed id once; a repeated id changes nothing, and an id outside 0 .. numIds - 1
    // is ignored.
    if ((marks = Alloc<uint8_t>(env, numIds, true)) == nullptr) return fail();
    for (int32_t i = 0; i < count; ++i)
      if (ids[i] >= 0 && ids[i] < numIds) marks[ids[i]] = 1;
  }
  if (logLevel > 1) PrintHistogram(env, d->pairs, numIds, numIds);

  d->nodeLists = Alloc<IntVec*>(env, numIds, true);
  d->linkLists = Alloc<IntVec*>(env, numIds, true);
  if (d->nodeLists == nullptr || d->linkLists == nullptr) return fail();
  // Each list starts at its final length, so many small clusters cost what
  // they hold rather than a fixed block each.
  int32_t* sizes = Alloc<int32_t>(env, 2 * static_cast<int64_t>(numIds), true);
  if (sizes == nullptr) return fail();
  int32_t* inner = sizes + numIds;
  for (int32_t j = 0; j < n; ++j) ++sizes[cluster[j]];
  // A link is counted only when both ends are valid node ids in the same cluster. The filling loop
  // uses the same test, so no list grows past its starting length.
  for (int32_t i = 0; i < m; ++i) {
    const int32_t f = thin->from[i], t = thin->to[i];
    if (f >= 0 && f < n && t >= 0 && t < n && cluster[f] == cluster[t]) ++inner[cluster[f]];
  }
  for (int32_t k = 0; k < numIds; ++k) {
    // A create that fails part-way returns what it made with the status.
    int32_t rcNodes = QV_OK, rcLinks = QV_OK;
    // At least 1, so an id with no nodes or no inner links still gets a list.
    d->nodeLists[k] = IntVec_Create(env, std::max(sizes[k], 1), &rcNodes);
    d->linkLists[k] = IntVec_Create(env, std::max(inner[k], 1), &rcLinks);
    if (rcNodes != QV_OK || rcLinks != QV_OK) {
      Env_Free(env, sizes);
      return fail();
    }
  }
  Env_Free(env, sizes);
  for (int32_t j = 0; j < n; ++j)
    if (IntVec_Append(d->nodeLists[cluster[j]], env, j) != QV_OK) return fail();
  for (int32_t i = 0; i < m; ++i) {
    const int32_t f = thin->from[i], t = thin->to[i];
    if (f < 0 || f >= n || t < 0 || t >= n) continue;
    if (cluster[f] == cluster[t] && IntVec_Append(d->linkLists[cluster[f]], env, i) != QV_OK) return fail();
  }

  // The ids to process, never one of size 0.
  int32_t firstUsed = 0;
  while (firstUsed < numIds && d->pairs[firstUsed].size == 0) ++firstUsed;
  // Sizes are never negative, so the sort puts every id of size 0 first. Starting at firstUsed
  // skips exactly the ids no node carries.
  if (minSize != 0 || marks != nullptr) {
    if ((d->filtered = Alloc<GraphDecompPair>(env, numIds, false)) == nullptr) return fail();
    for (int32_t k = firstUsed; k < numIds; ++k) {
      const GraphDecompPair& p = d->pairs[k];
      // A size equal to minSize is dropped as well: with minSize 2, ids of 1 or 2 nodes are
      // skipped and one of 3 nodes is kept.
      if (minSize != 0 && p.size <= minSize) continue;
      if (marks != nullptr && marks[p.id] == 0) continue;
      // numFiltered starts at 0 from the zeroed object, and filtered keeps the ascending order of
      // pairs.
      d->filtered[d->numFiltered++] = p;
    }
    if (minSize != 0 && logLevel > 1 && d->numFiltered > 0)
      PrintHistogram(env, d->filtered, d->numFiltered, d->numFiltered);
    d->toProcess = d->filtered;
    d->numToProcess = d->numFiltered;
  } else {
    // Without a filter, toProcess points into pairs past the empty ids. It owns nothing and is
    // never freed on its own.
    d->toProcess = d->pairs + firstUsed;
    d->numToProcess = numIds - firstUsed;
  }
  Env_Free(env, marks);
  Set(status, QV_OK);
  return d;
}

void GraphDecomp_Free(GraphDecomp* d) {
  if (d == nullptr) return;
  EngineEnv* env = d->env;
  // The lists are checked for null arrays on each step, because a decomposition that failed early
  // has numIds set but no list arrays.
  for (int32_t k = 0; k < d->numIds; ++k) {
    if (d->nodeLists != nullptr) IntVec_Free(env, d->nodeLists[k]);
    if (d->linkLists != nullptr) IntVec_Free(env, d->linkLists[k]);
  }
  Env_Free(env, d->nodeLists);
  Env_Free(env, d->linkLists);
  Env_Free(env, d->pairs);
  Env_Free(env, d->filtered);
  Env_Free(env, d);
}

Graph* GraphDecomp_BuildSubgraph(EngineEnv* env, const GraphThin* thin, const int32_t* cluster, int32_t id,
                                 int32_t* localIndex, int32_t direction, const IntVec* nodeList,
                                 const IntVec* linkList, const GraphInitFlags* request,
                                 const GraphCentrParms* centrParms, int32_t* status) {
  // The list-driven form: the decomposition's node and link lists replace the scans in Build.
  return Build(env, thin, cluster, id, localIndex, direction, nodeList, linkList, request, centrParms, status);
}

Graph* GraphDecomp_BuildSubgraphScan(EngineEnv* env, const GraphThin* thin, const int32_t* cluster, int32_t id,
                                     int32_t* localIndex, int32_t direction, const GraphInitFlags* request,
                                     const GraphCentrParms* centrParms, int32_t* status) {
  // With no lists, Build numbers the id's nodes by a scan and tests both ends of every thin link.
  return Build(env, thin, cluster, id, localIndex, direction, nullptr, nullptr, request, centrParms, status);
}
