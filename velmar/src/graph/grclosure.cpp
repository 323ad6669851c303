// Transitive closure by Warshall's scheme over bit rows (see grclosure.h).
#include "graph/grclosure.h"

#include <bit>
#include <climits>
#include <cstddef>
#include <cstdint>

#include "graph/graph.h"
#include "graph/grderive.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

// One bit row of `words` 64-bit words per node, zero-filled.
struct BitRows {
  uint64_t* bits = nullptr;
  int64_t words = 0;
  uint64_t* Row(int32_t i) const { return bits + static_cast<int64_t>(i) * words; }
  bool Test(int32_t i, int32_t k) const { return (Row(i)[k >> 6] >> (k & 63)) & 1u; }
  void Set(int32_t i, int32_t k) const { Row(i)[k >> 6] |= uint64_t{1} << (k & 63); }
};

// Warshall's scheme on the copy's rows: each added link is appended to the
// link list (numbered in creation order, in no adjacency yet) and its bits
// set. QV_NOMEM once the link count would pass maxLinks.
int32_t AddClosureLinks(Graph* g, const BitRows& rows, bool bothWays, int64_t maxLinks) {
  const int32_t n = g->n;
  for (int32_t i = 0; i < n; ++i) {
    const uint64_t* ri = rows.Row(i);
    for (int32_t j = 0; j < n; ++j) {
      if (j == i || !rows.Test(j, i)) continue;  // j == i adds nothing
      uint64_t* rj = rows.Row(j);
      for (int64_t w = 0; w < rows.words; ++w) {
        const uint64_t fresh = ri[w] & ~rj[w];
        if (fresh == 0) continue;
        for (uint64_t left = fresh; left != 0; left &= left - 1) {
          const int32_t k = static_cast<int32_t>(w * 64 + std::countr_zero(left));
          if (g->numLinks >= maxLinks) return QV_NOMEM;
          int32_t rc = QV_OK;
          if (Graph_AppendLink(g, j, k, &rc) == nullptr) return rc != QV_OK ? rc : QV_NOMEM;
          if (bothWays) rows.Set(k, j);
        }
        rj[w] |= fresh;
      }
    }
  }
  return QV_OK;
}

// Rebuilds every adjacency from the final rows: node x holds one entry per
// bit of its row, in ascending order of the other end, so each link goes to
// the position given by the bits before it.
int32_t BuildAdjacency(Graph* g, const BitRows& rows, bool bothWays) {
  const int32_t n = g->n;
  const int64_t words = rows.words;
  auto* rank = static_cast<int32_t*>(
      qvmAlloc(g->env->pool, sizeof(int32_t) * static_cast<size_t>(n > 0 ? static_cast<int64_t>(n) * words : 1), 0));
  if (rank == nullptr) return QV_NOMEM;
  int32_t rc = QV_OK;
  for (int32_t x = 0; x < n && rc == QV_OK; ++x) {
    const uint64_t* r = rows.Row(x);
    int32_t* rx = rank + static_cast<int64_t>(x) * words;
    int32_t count = 0;
    for (int64_t w = 0; w < words; ++w) {
      rx[w] = count;
      count += std::popcount(r[w]);
    }
    GraphNode* node = g->nodes[x];
    node->degree = 0;
    rc = GraphNode_ReserveAdjacency(g, node, count);
    node->degree = count;
  }
  if (rc != QV_OK) {
    for (int32_t x = 0; x < n; ++x) g->nodes[x]->degree = 0;  // no entry holds a link yet
    Env_Free(g->env, rank);
    return rc;
  }
  auto place = [&](int32_t x, int32_t other, GraphLink* link) {
    const int64_t w = other >> 6;
    const uint64_t below = rows.Row(x)[w] & ((uint64_t{1} << (other & 63)) - 1);
    const int32_t at = rank[static_cast<int64_t>(x) * words + w] + std::popcount(below);
    g->nodes[x]->keys[at] = other;
    g->nodes[x]->adj[at] = link;
  };
  for (PtrListNode* ln = g->links->head; ln != nullptr; ln = ln->next) {
    auto* link = static_cast<GraphLink*>(ln->data);
    const int32_t f = link->from->id, t = link->to->id;
    place(f, t, link);
    if (bothWays && f != t) place(t, f, link);
  }
  Env_Free(g->env, rank);
  return QV_OK;
}

}  // namespace

Graph* GraphTransCl_Warshall(Graph* graph, int64_t maxLinks, int32_t* status) {
  int32_t dummy = 0;
  int32_t* rc = status != nullptr ? status : &dummy;
  if (graph == nullptr || !graph->finalized || graph->env == nullptr) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  *rc = QV_OK;
  Graph* g = Graph_Copy(graph, rc);
  if (g == nullptr || *rc != QV_OK) {
    if (*rc == QV_OK) *rc = QV_NOMEM;
    QVGR_Graph_Free(g);
    return nullptr;
  }
  const int32_t n = g->n;
  const bool bothWays = Graph_GetDirection(g) != 1;
  BitRows rows;
  rows.words = (static_cast<int64_t>(n) + 63) / 64;
  rows.bits = static_cast<uint64_t*>(qvmAlloc(
      g->env->pool, sizeof(uint64_t) * static_cast<size_t>(n > 0 ? static_cast<int64_t>(n) * rows.words : 1),
      QV_ALLOC_ZERO));
  if (rows.bits == nullptr) *rc = QV_NOMEM;
  if (*rc == QV_OK) {
    for (PtrListNode* ln = g->links->head; ln != nullptr; ln = ln->next) {
      const auto* link = static_cast<const GraphLink*>(ln->data);
      rows.Set(link->from->id, link->to->id);
      if (bothWays) rows.Set(link->to->id, link->from->id);
    }
    if (g->numLinks > maxLinks) *rc = QV_NOMEM;
  }
  if (*rc == QV_OK) *rc = AddClosureLinks(g, rows, bothWays, maxLinks);
  if (*rc == QV_OK) *rc = BuildAdjacency(g, rows, bothWays);
  Env_Free(g->env, rows.bits);
  if (*rc != QV_OK) {
    QVGR_Graph_Free(g);
    return nullptr;
  }
  return g;
}

Graph* QVGR_GraphTransCl_WarshallComp(Graph* graph, int32_t* status) {
  return GraphTransCl_Warshall(graph, INT32_MAX - 1, status);
}
