// Transitive closure by a search from each node (see grclosure.h).
#include "graph/grclosure.h"

#include <algorithm>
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

template <class T>
T* AllocArray(EngineEnv* env, int64_t count, bool zero) {
  return static_cast<T*>(
      qvmAlloc(env->pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)), zero ? QV_ALLOC_ZERO : 0));
}

// The searches over the graph's links as one array: node v's other ends at
// nbr[off[v] .. off[v + 1]), a link counting from its from end only on
// direction 1 and from both ends otherwise. With the per-node work arrays.
class ClosureSearch {
 public:
  ClosureSearch(Graph* g, bool bothWays) : g_(g), env_(g->env), n_(g->n), bothWays_(bothWays) {}
  ~ClosureSearch() {
    Env_Free(env_, off_);
    Env_Free(env_, nbr_);
    Env_Free(env_, stamp_);
    Env_Free(env_, cost_);
    Env_Free(env_, queue_);
    Env_Free(env_, summary_);
    Env_Free(env_, now_);
    Env_Free(env_, found_);
    Env_Free(env_, bits_);
  }
  ClosureSearch(const ClosureSearch&) = delete;
  ClosureSearch& operator=(const ClosureSearch&) = delete;

  [[nodiscard]] int32_t Init() {
    off_ = AllocArray<int64_t>(env_, static_cast<int64_t>(n_) + 1, true);
    if (off_ == nullptr) return QV_NOMEM;
    for (PtrListNode* ln = g_->links->head; ln != nullptr; ln = ln->next) {
      const auto* link = static_cast<const GraphLink*>(ln->data);
      ++off_[link->from->id + 1];
      if (bothWays_ && link->from != link->to) ++off_[link->to->id + 1];
    }
    for (int32_t v = 0; v < n_; ++v) off_[v + 1] += off_[v];
    const int64_t words = (static_cast<int64_t>(n_) + 63) / 64;
    nbr_ = AllocArray<int32_t>(env_, off_[n_], false);
    stamp_ = AllocArray<uint32_t>(env_, n_, true);
    cost_ = AllocArray<int32_t>(env_, n_, false);
    queue_ = AllocArray<uint64_t>(env_, words, true);
    summary_ = AllocArray<uint64_t>(env_, (words + 63) / 64, true);
    now_ = AllocArray<int32_t>(env_, n_, false);
    found_ = AllocArray<int32_t>(env_, n_, false);
    bits_ = AllocArray<uint64_t>(env_, words, true);
    if (nbr_ == nullptr || stamp_ == nullptr || cost_ == nullptr || queue_ == nullptr || summary_ == nullptr ||
        now_ == nullptr || found_ == nullptr || bits_ == nullptr)
      return QV_NOMEM;
    words_ = words;
    // Fill back to front so every node's entries keep the link order.
    for (PtrListNode* ln = g_->links->head; ln != nullptr; ln = ln->next) {
      const auto* link = static_cast<const GraphLink*>(ln->data);
      const int32_t f = link->from->id, t = link->to->id;
      nbr_[off_[f]++] = t;
      if (bothWays_ && f != t) nbr_[off_[t]++] = f;
    }
    for (int32_t v = n_; v > 0; --v) off_[v] = off_[v - 1];
    off_[0] = 0;
    return QV_OK;
  }

  int32_t Nodes() const { return n_; }

  // The nodes j reaches through at least one inner node, each once with its
  // round b(j, k) in Cost(k): found_[0 .. count) (only k >= j on the
  // symmetric relation). The nodes linked to j are reached with no inner
  // node, so they are not listed; neither is j through its own self link.
  int32_t Search(int32_t j) {
    const uint32_t mark = ++mark_;  // a search runs at most twice per node
    int32_t count = 0, nowSize = 0;
    waiting_ = 0;
    for (int64_t e = off_[j]; e < off_[j + 1]; ++e) {
      const int32_t x = nbr_[e];
      if (stamp_[x] == mark) continue;
      stamp_[x] = mark;
      if (x != j) Push(x);
    }
    // A node waits under the key max(its round, itself): the largest inner
    // node on its way once it is passed through. Keys are taken in
    // increasing order; a node at or below the current key passes at once.
    int32_t key = -1;
    for (;;) {
      int32_t u;
      if (nowSize > 0) {
        u = now_[--nowSize];
      } else if (waiting_ > 0) {
        u = key = PopAbove(key);
      } else {
        break;
      }
      for (int64_t e = off_[u]; e < off_[u + 1]; ++e) {
        const int32_t x = nbr_[e];
        if (stamp_[x] == mark) continue;
        stamp_[x] = mark;
        if (!bothWays_ || x >= j) {
          cost_[x] = key;
          found_[count++] = x;
        }
        if (x == j) continue;  // never an inner node of its own walks
        if (x <= key)
          now_[nowSize++] = x;
        else
          Push(x);
      }
    }
    return count;
  }

  int32_t Cost(int32_t k) const { return cost_[k]; }
  const int32_t* Found() const { return found_; }
  bool HasLinks(int32_t j) const { return off_[j + 1] > off_[j]; }

  // found_[0 .. count) in increasing order: a sort, or the bit row of the
  // nodes when the list is dense enough for a scan to be cheaper.
  void SortFound(int32_t count) {
    if (static_cast<int64_t>(count) * 16 < words_) {
      std::sort(found_, found_ + count);
      return;
    }
    int64_t lo = words_, hi = -1;
    for (int32_t i = 0; i < count; ++i) {
      const int64_t w = found_[i] >> 6;
      bits_[w] |= uint64_t{1} << (found_[i] & 63);
      lo = std::min(lo, w);
      hi = std::max(hi, w);
    }
    int32_t at = 0;
    for (int64_t w = lo; w <= hi; ++w) {
      for (uint64_t b = bits_[w]; b != 0; b &= b - 1) found_[at++] = static_cast<int32_t>(w * 64 + std::countr_zero(b));
      bits_[w] = 0;
    }
  }

 private:
  // The waiting nodes: a bit per node, and a bit per 64-node word that
  // holds any. Every push lies above the last key taken, so the smallest
  // waiting node is found by a forward scan from that key.
  void Push(int32_t x) {
    const int64_t w = x >> 6;
    queue_[w] |= uint64_t{1} << (x & 63);
    summary_[w >> 6] |= uint64_t{1} << (w & 63);
    ++waiting_;
  }
  int32_t PopAbove(int32_t key) {
    int64_t s = key < 0 ? 0 : (key >> 12);
    while (summary_[s] == 0) ++s;
    const int64_t w = s * 64 + std::countr_zero(summary_[s]);
    const int32_t x = static_cast<int32_t>(w * 64 + std::countr_zero(queue_[w]));
    queue_[w] &= queue_[w] - 1;
    if (queue_[w] == 0) summary_[s] &= summary_[s] - 1;
    --waiting_;
    return x;
  }

  Graph* g_;
  EngineEnv* env_;
  int32_t n_;
  bool bothWays_;
  int64_t words_ = 0;
  int64_t* off_ = nullptr;
  int32_t* nbr_ = nullptr;
  uint32_t mark_ = 0;
  uint32_t* stamp_ = nullptr;  // the search's mark on every node it reached
  int32_t* cost_ = nullptr;
  uint64_t* queue_ = nullptr;    // zero between searches
  uint64_t* summary_ = nullptr;
  int32_t waiting_ = 0;
  int32_t* now_ = nullptr;
  int32_t* found_ = nullptr;
  uint64_t* bits_ = nullptr;  // zero between uses
};

// The added links in the scheme's order: a counting pass per round, then
// each source's links at its rounds' next slots.
int32_t CompAdded(Graph* g, int64_t maxAdded, GraphTransCl* out) {
  EngineEnv* env = g->env;
  const int32_t n = g->n;
  ClosureSearch search(g, Graph_GetDirection(g) != 1);
  int32_t rc = search.Init();
  if (rc != QV_OK) return rc;
  auto* next = AllocArray<int64_t>(env, static_cast<int64_t>(n) + 1, true);
  if (next == nullptr) return QV_NOMEM;
  int64_t total = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (!search.HasLinks(j)) continue;
    const int32_t count = search.Search(j);
    const int32_t* found = search.Found();
    for (int32_t i = 0; i < count; ++i) ++next[search.Cost(found[i])];
    total += count;
  }
  if (total > maxAdded) {
    Env_Free(env, next);
    return QV_NOMEM;
  }
  for (int64_t b = 0, at = 0; b < n; ++b) {
    const int64_t c = next[b];
    next[b] = at;
    at += c;
  }
  out->ends = AllocArray<int32_t>(env, 2 * total, false);
  if (out->ends == nullptr) {
    Env_Free(env, next);
    return QV_NOMEM;
  }
  out->count = total;
  for (int32_t j = 0; j < n; ++j) {
    if (!search.HasLinks(j)) continue;
    const int32_t count = search.Search(j);
    search.SortFound(count);
    const int32_t* found = search.Found();
    for (int32_t i = 0; i < count; ++i) {
      const int64_t at = next[search.Cost(found[i])]++;
      out->ends[2 * at] = j;
      out->ends[2 * at + 1] = found[i];
    }
  }
  Env_Free(env, next);
  return QV_OK;
}

GraphTransCl* NewResult(Graph* graph, int32_t* rc) {
  if (graph == nullptr || !graph->finalized || graph->env == nullptr) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  auto* tc = static_cast<GraphTransCl*>(qvmAlloc(graph->env->pool, sizeof(GraphTransCl), QV_ALLOC_ZERO));
  *rc = tc != nullptr ? QV_OK : QV_NOMEM;
  if (tc != nullptr) tc->env = graph->env;
  return tc;
}

// The copy's adjacencies rebuilt from its link list: the entries bucketed
// by their other end's id, then handed to their nodes bucket by bucket, so
// every adjacency comes out sorted (entries of one other end in link order).
int32_t BuildAdjacency(Graph* g, bool bothWays) {
  EngineEnv* env = g->env;
  const int32_t n = g->n;
  int64_t entries = 0;
  for (PtrListNode* ln = g->links->head; ln != nullptr; ln = ln->next) {
    const auto* link = static_cast<const GraphLink*>(ln->data);
    entries += bothWays && link->from != link->to ? 2 : 1;
  }
  auto* counts = AllocArray<int32_t>(env, n, true);
  auto* start = AllocArray<int64_t>(env, static_cast<int64_t>(n) + 1, true);
  auto* links = AllocArray<GraphLink*>(env, entries, false);
  auto* owners = AllocArray<int32_t>(env, entries, false);
  int32_t rc = counts != nullptr && start != nullptr && links != nullptr && owners != nullptr ? QV_OK : QV_NOMEM;
  if (rc == QV_OK) {
    const auto eachEntry = [&](auto&& visit) {
      for (PtrListNode* ln = g->links->head; ln != nullptr; ln = ln->next) {
        auto* link = static_cast<GraphLink*>(ln->data);
        visit(link, link->from->id, link->to->id);
        if (bothWays && link->from != link->to) visit(link, link->to->id, link->from->id);
      }
    };
    eachEntry([&](GraphLink*, int32_t owner, int32_t other) {
      ++counts[owner];
      ++start[other + 1];
    });
    for (int32_t v = 0; v < n; ++v) start[v + 1] += start[v];
    eachEntry([&](GraphLink* link, int32_t owner, int32_t other) {
      const int64_t at = start[other]++;
      links[at] = link;
      owners[at] = owner;
    });
    for (int32_t x = 0; x < n && rc == QV_OK; ++x) {
      g->nodes[x]->degree = 0;
      rc = GraphNode_ReserveAdjacency(g, g->nodes[x], counts[x]);
    }
  }
  if (rc == QV_OK) {
    // start[other] now ends the bucket of `other`.
    int64_t e = 0;
    for (int32_t other = 0; other < n; ++other)
      for (; e < start[other]; ++e) {
        GraphNode* node = g->nodes[owners[e]];
        node->keys[node->degree] = other;
        node->adj[node->degree++] = links[e];
      }
  } else {
    for (int32_t x = 0; x < n; ++x) g->nodes[x]->degree = 0;  // no entry holds a link yet
  }
  Env_Free(env, counts);
  Env_Free(env, start);
  Env_Free(env, links);
  Env_Free(env, owners);
  return rc;
}

}  // namespace

GraphTransCl* QVGR_GraphTransCl_CompAdded(Graph* graph, int32_t* status) {
  int32_t dummy = 0;
  int32_t* rc = status != nullptr ? status : &dummy;
  GraphTransCl* tc = NewResult(graph, rc);
  if (tc == nullptr) return nullptr;
  *rc = CompAdded(graph, INT64_MAX / 8, tc);
  if (*rc != QV_OK) {
    QVGR_GraphTransCl_Free(tc);
    return nullptr;
  }
  return tc;
}

int64_t QVGR_GraphTransCl_GetNumAdded(GraphTransCl* closure) { return closure != nullptr ? closure->count : 0; }

const int32_t* QVGR_GraphTransCl_GetAdded(GraphTransCl* closure) {
  return closure != nullptr ? closure->ends : nullptr;
}

int32_t QVGR_GraphTransCl_Free(GraphTransCl* closure) {
  if (closure == nullptr) return QV_OK;
  Env_Free(closure->env, closure->ends);
  Env_Free(closure->env, closure);
  return QV_OK;
}

Graph* GraphTransCl_Warshall(Graph* graph, int64_t maxLinks, int32_t* status) {
  int32_t dummy = 0;
  int32_t* rc = status != nullptr ? status : &dummy;
  GraphTransCl* tc = NewResult(graph, rc);
  if (tc == nullptr) return nullptr;
  *rc = graph->numLinks > maxLinks ? QV_NOMEM : CompAdded(graph, maxLinks - graph->numLinks, tc);
  Graph* g = nullptr;
  if (*rc == QV_OK) {
    g = Graph_Copy(graph, rc);
    if (g == nullptr && *rc == QV_OK) *rc = QV_NOMEM;
  }
  for (int64_t i = 0; *rc == QV_OK && i < tc->count; ++i)
    if (Graph_AppendLink(g, tc->ends[2 * i], tc->ends[2 * i + 1], rc) == nullptr && *rc == QV_OK) *rc = QV_NOMEM;
  QVGR_GraphTransCl_Free(tc);
  if (*rc == QV_OK) *rc = BuildAdjacency(g, Graph_GetDirection(g) != 1);
  if (*rc != QV_OK) {
    QVGR_Graph_Free(g);
    return nullptr;
  }
  return g;
}

Graph* QVGR_GraphTransCl_WarshallComp(Graph* graph, int32_t* status) {
  return GraphTransCl_Warshall(graph, INT32_MAX - 1, status);
}
