// Cycles (see grcycle.h).
#include "structure/grcycle.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "graph/grattr.h"
#include "graph/graph.h"
#include "base/grparms.h"
#include "base/grparmtab.h"
#include "base/grthread.h"
#include "base/grtimer.h"
#include "graph/grtrav.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"
#include "velmar/grparmsrec.h"

// One stored closed walk; the ids follow the record.
struct CycleRecord {
  CycleRecord* next;
  int64_t userWord;  // the sum of the ids of an undirected cycle, else 0
  int32_t length;    // ids, L + 1
  int32_t* Ids() { return reinterpret_cast<int32_t*>(this + 1); }
};

// A block of stored walks, filled front to back; a walk larger than the
// next block's size gets a block of its own.
struct CycleChunk {
  CycleChunk* next;  // the block filled before
  size_t used;       // bytes after the header
  size_t capacity;
  char* Bytes() { return reinterpret_cast<char*>(this + 1); }
};

// The search's per-node state: blocked flags, B-lists as chains of entries
// (heads per node, entries reused through a free chain) and the node stack.
struct CycleWork {
  int32_t* blocked;  // n
  int32_t* bHead;    // n: first entry of each B-list, -1 for none
  int32_t* stack;    // n + 1
  int32_t* entryNode;
  int32_t* entryNext;
  int32_t entryCap;
  int32_t freeEntry;  // -1 for none
  int32_t used;       // entries handed out so far
};

namespace {

constexpr int64_t kThreadStack = 0xA00000;  // 10 MiB
constexpr double kWeightSlack = 1e-14;
constexpr double kBoundSlack = 1e-6;
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr ParmIntOption kCycleInts[] = {
    Parm_AnyInt(kCycleParmLogLevel, offsetof(GraphCycleParms, logLevel)),
    Parm_AnyInt(kCycleParmReturnCycles, offsetof(GraphCycleParms, returnCycles)),
    Parm_AnyInt(kCycleParmFirstOnly, offsetof(GraphCycleParms, firstOnly)),
    Parm_AnyInt(kCycleParmMaxLength, offsetof(GraphCycleParms, maxLength)),
    Parm_AnyInt(kCycleParmMinLength, offsetof(GraphCycleParms, minLength)),
    Parm_AnyInt(kCycleParmMaxCycles, offsetof(GraphCycleParms, maxCycles)),
};
constexpr ParmDblOption kCycleDoubles[] = {
    {kCycleParmMaxNodeWeight, offsetof(GraphCycleParms, maxNodeWeight), -kInf, kInf},
    {kCycleParmMinNodeWeight, offsetof(GraphCycleParms, minNodeWeight), -kInf, kInf},
    {kCycleParmMaxLinkWeight, offsetof(GraphCycleParms, maxLinkWeight), -kInf, kInf},
    {kCycleParmMinLinkWeight, offsetof(GraphCycleParms, minLinkWeight), -kInf, kInf},
    {kCycleParmMaxTime, offsetof(GraphCycleParms, maxTime), -kInf, kInf},
};

int32_t* AllocInts(EngineEnv* env, int64_t count, bool zero) {
  return static_cast<int32_t*>(qvmAlloc(env->pool, sizeof(int32_t) * static_cast<size_t>(std::max<int64_t>(count, 1)),
                                        zero ? QV_ALLOC_ZERO : 0));
}

void FreeWork(EngineEnv* env, CycleWork* w) {
  if (w == nullptr) return;
  Env_Free(env, w->blocked);
  Env_Free(env, w->bHead);
  Env_Free(env, w->stack);
  Env_Free(env, w->entryNode);
  Env_Free(env, w->entryNext);
  Env_Free(env, w);
}

[[nodiscard]] int32_t MakeWork(GraphCycle* result) {
  EngineEnv* env = result->env;
  auto* w = static_cast<CycleWork*>(qvmAlloc(env->pool, sizeof(CycleWork), QV_ALLOC_ZERO));
  if (w == nullptr) return QV_NOMEM;
  const int32_t n = result->n;
  w->blocked = AllocInts(env, n, true);
  w->bHead = AllocInts(env, n, false);
  w->stack = AllocInts(env, static_cast<int64_t>(n) + 1, false);
  w->freeEntry = -1;
  if (w->blocked == nullptr || w->bHead == nullptr || w->stack == nullptr) {
    FreeWork(env, w);
    return QV_NOMEM;
  }
  for (int32_t v = 0; v < n; ++v) w->bHead[v] = -1;
  result->work = w;
  return QV_OK;
}

// Appends a closed walk of `count` ids. The walks live in blocks of 4 KB
// doubling up to 1 MB, so storing a walk costs no allocation of its own.
[[nodiscard]] int32_t StoreWalk(GraphCycle* result, const int32_t* ids, int32_t count, int64_t userWord) {
  constexpr size_t kFirstBlock = 4096 - sizeof(CycleChunk), kLargestBlock = (size_t{1} << 20) - sizeof(CycleChunk);
  const size_t bytes = (sizeof(CycleRecord) + sizeof(int32_t) * static_cast<size_t>(count) + alignof(CycleRecord) - 1) &
                       ~(alignof(CycleRecord) - 1);
  CycleChunk* chunk = result->chunks;
  if (chunk == nullptr || chunk->capacity - chunk->used < bytes) {
    const size_t capacity =
        std::max(bytes, chunk == nullptr ? kFirstBlock : std::min(2 * chunk->capacity + sizeof(CycleChunk), kLargestBlock));
    auto* fresh = static_cast<CycleChunk*>(qvmAlloc(result->env->pool, sizeof(CycleChunk) + capacity, 0));
    if (fresh == nullptr) return QV_NOMEM;
    fresh->next = chunk;
    fresh->used = 0;
    fresh->capacity = capacity;
    result->chunks = chunk = fresh;
  }
  auto* rec = reinterpret_cast<CycleRecord*>(chunk->Bytes() + chunk->used);
  chunk->used += bytes;
  rec->next = nullptr;
  rec->userWord = userWord;
  rec->length = count;
  std::memcpy(rec->Ids(), ids, sizeof(int32_t) * static_cast<size_t>(count));
  if (result->last != nullptr)
    result->last->next = rec;
  else
    result->first = rec;
  result->last = rec;
  return QV_OK;
}

// Direction 1 walks the directed traversal, 0 the undirected one; 2 (every
// link in both ends' adjacency) would mix in-links into the search.
int32_t CheckDirection(EngineEnv* env, const Graph* graph) {
  const int32_t d = Graph_GetDirection(graph);
  return d == 0 || d == 1 ? QV_OK : Env_ReportStatus(env, LOG_LEVEL_ERROR, QV_ARGERROR);
}

// ---------------------------------------------------------------- has-cycle and one cycle

struct OneCycle {
  int32_t* parent;  // null for has-cycle
  int32_t closing = -1;
  bool found = false;
};

int32_t FlagBackLink(Graph*, GraphLink*, GraphNode*, GraphNode* other, void* user) {
  auto* c = static_cast<OneCycle*>(user);
  c->found = true;
  c->closing = other->id;
  return kHookStop;
}

int32_t TreeLink(Graph*, GraphLink*, GraphNode* current, GraphNode* other, void* user) {
  static_cast<OneCycle*>(user)->parent[other->id] = current->id;
  return 0;
}

int32_t BackLink(Graph* graph, GraphLink* link, GraphNode* current, GraphNode* other, void* user) {
  static_cast<OneCycle*>(user)->parent[other->id] = current->id;
  return FlagBackLink(graph, link, current, other, user);
}

// Runs the walk for the graph's direction with the hooks, cleared after.
int32_t Walk(Graph* graph, OneCycle* c, const char16_t* opName) {
  int32_t rc = Graph_RequireInit(graph, GRATTR_CYCLE_INIT, u"GraphCycle_Init", opName);
  if (rc != QV_OK) return rc;
  GraphHookScope hooks(graph);
  if (c->parent != nullptr) {
    hooks.Set<GRATTR_DFS_TREE_LINK>(TreeLink);
    hooks.Set<GRATTR_DFS_BACK_LINK>(BackLink);
  } else {
    hooks.Set<GRATTR_DFS_BACK_LINK>(FlagBackLink);
  }
  return Graph_GetDirection(graph) == 1 ? GraphDFS_Traverse(graph, c) : GraphUDFS_Traverse(graph, c);
}

// ---------------------------------------------------------------- components that can hold a cycle

// Before each start s: the least node >= s in a component of the nodes >= s
// that can hold a reported cycle, with that component's nodes (for an
// undirected graph, every such biconnected component containing it) marked
// in `allowed` with the returned token; -1 when none is left.
class StartFinder {
 public:
  StartFinder(Graph* graph, EngineEnv* env) : graph_(graph), env_(env), n_(graph->n) {}
  ~StartFinder() {
    for (int32_t* a : {disc_, low_, allowed_, iter_, frame_, nodeStack_, inStack_, edgeFrom_, edgeTo_, members_,
                       blockStart_, stamp_})
      Env_Free(env_, a);
  }
  StartFinder(const StartFinder&) = delete;
  StartFinder& operator=(const StartFinder&) = delete;

  [[nodiscard]] int32_t Init() {
    int64_t entries = 0;
    for (int32_t v = 0; v < n_; ++v) entries += graph_->nodes[v]->degree;
    const int64_t n1 = static_cast<int64_t>(n_) + 1;
    disc_ = AllocInts(env_, n_, true);
    low_ = AllocInts(env_, n_, true);
    allowed_ = AllocInts(env_, n_, true);
    iter_ = AllocInts(env_, n_, true);
    frame_ = AllocInts(env_, n1, false);
    nodeStack_ = AllocInts(env_, n1, false);
    inStack_ = AllocInts(env_, n_, true);
    edgeFrom_ = AllocInts(env_, entries + 1, false);
    edgeTo_ = AllocInts(env_, entries + 1, false);
    members_ = AllocInts(env_, 2 * entries + 1, false);
    blockStart_ = AllocInts(env_, entries + 2, false);
    stamp_ = AllocInts(env_, n_, true);
    for (int32_t* a : {disc_, low_, allowed_, iter_, frame_, nodeStack_, inStack_, edgeFrom_, edgeTo_, members_,
                       blockStart_, stamp_})
      if (a == nullptr) return QV_NOMEM;
    return QV_OK;
  }

  bool Allowed(int32_t v, int32_t token) const { return allowed_[v] == token; }

  int32_t Next(int32_t s, bool directed, int32_t* token) {
    ++token_;
    *token = token_;
    return directed ? Strong(s) : Biconnected(s);
  }

 private:
  const int32_t* Nbrs(int32_t v) const { return graph_->nodes[v]->nbrIds; }
  int32_t Deg(int32_t v) const { return graph_->nodes[v]->degree; }

  void Reset(int32_t s) {
    for (int32_t v = s; v < n_; ++v) {
      disc_[v] = 0;
      iter_[v] = 0;
      inStack_[v] = 0;
    }
    counter_ = 0;
  }

  // Tarjan's strong components of the nodes >= s, iteratively; among the
  // components of two or more nodes (or one node with a self loop), the one
  // holding the least node is the answer, its nodes kept in members_.
  int32_t Strong(int32_t s) {
    Reset(s);
    int32_t best = -1, nBest = 0;
    int32_t top = 0;  // node stack
    for (int32_t root = s; root < n_; ++root) {
      if (disc_[root] != 0) continue;
      int32_t depth = 0;
      frame_[depth++] = root;
      disc_[root] = low_[root] = ++counter_;
      nodeStack_[top++] = root;
      inStack_[root] = 1;
      while (depth > 0) {
        const int32_t v = frame_[depth - 1];
        if (iter_[v] < Deg(v)) {
          const int32_t w = Nbrs(v)[iter_[v]++];
          if (w < s) continue;
          if (disc_[w] == 0) {
            disc_[w] = low_[w] = ++counter_;
            nodeStack_[top++] = w;
            inStack_[w] = 1;
            frame_[depth++] = w;
          } else if (inStack_[w]) {
            low_[v] = std::min(low_[v], disc_[w]);
          }
          continue;
        }
        --depth;
        if (depth > 0) low_[frame_[depth - 1]] = std::min(low_[frame_[depth - 1]], low_[v]);
        if (low_[v] != disc_[v]) continue;
        // v roots a component: its nodes are on the stack down to v.
        int32_t k = top;
        int32_t least = INT32_MAX;
        do {
          --k;
          least = std::min(least, nodeStack_[k]);
          inStack_[nodeStack_[k]] = 0;
        } while (nodeStack_[k] != v);
        const int32_t size = top - k;
        if ((size >= 2 || SelfLoop(v)) && (best < 0 || least < best)) {
          best = least;
          nBest = size;
          for (int32_t j = 0; j < size; ++j) members_[j] = nodeStack_[k + j];
        }
        top = k;
      }
    }
    for (int32_t j = 0; j < nBest; ++j) allowed_[members_[j]] = token_;
    return best;
  }

  bool SelfLoop(int32_t v) const {
    const int32_t* nb = Nbrs(v);
    return std::binary_search(nb, nb + Deg(v), v);
  }

  // Biconnected components of the nodes >= s (iterative, with a stack of
  // links); those of three or more nodes can hold a cycle. The answer is
  // their least node, with every such component containing it marked.
  int32_t Biconnected(int32_t s) {
    Reset(s);
    int32_t edges = 0, nBlocks = 0, used = 0;
    blockStart_[0] = 0;
    int32_t best = -1;
    for (int32_t root = s; root < n_; ++root) {
      if (disc_[root] != 0) continue;
      int32_t depth = 0;
      frame_[depth++] = root;
      nodeStack_[0] = -1;  // parents by depth
      disc_[root] = low_[root] = ++counter_;
      while (depth > 0) {
        const int32_t v = frame_[depth - 1];
        const int32_t parent = depth >= 2 ? frame_[depth - 2] : -1;
        if (iter_[v] < Deg(v)) {
          const int32_t w = Nbrs(v)[iter_[v]++];
          if (w < s || w == v) continue;
          if (disc_[w] == 0) {
            edgeFrom_[edges] = v;
            edgeTo_[edges++] = w;
            disc_[w] = low_[w] = ++counter_;
            frame_[depth++] = w;
          } else if (w != parent && disc_[w] < disc_[v]) {
            edgeFrom_[edges] = v;
            edgeTo_[edges++] = w;
            low_[v] = std::min(low_[v], disc_[w]);
          }
          continue;
        }
        --depth;
        if (depth == 0) break;
        const int32_t u = frame_[depth - 1];
        low_[u] = std::min(low_[u], low_[v]);
        if (low_[v] < disc_[u]) continue;
        // u-v closes a block: its links are on the stack down to (u, v).
        const int32_t mark = ++stampToken_;
        int32_t size = 0;
        const int32_t begin = used;
        int32_t least = INT32_MAX;
        while (edges > 0) {
          --edges;
          const int32_t a = edgeFrom_[edges], b = edgeTo_[edges];
          for (int32_t x : {a, b}) {
            if (stamp_[x] != mark) {
              stamp_[x] = mark;
              members_[used++] = x;
              least = std::min(least, x);
              ++size;
            }
          }
          if (a == u && b == v) break;
        }
        if (size >= 3) {
          blockStart_[++nBlocks] = used;
          if (best < 0 || least < best) best = least;
        } else {
          used = begin;  // too small to hold a cycle
        }
      }
    }
    if (best < 0) return -1;
    for (int32_t b = 0; b < nBlocks; ++b) {
      bool has = false;
      for (int32_t i = blockStart_[b]; i < blockStart_[b + 1] && !has; ++i) has = members_[i] == best;
      if (!has) continue;
      for (int32_t i = blockStart_[b]; i < blockStart_[b + 1]; ++i) allowed_[members_[i]] = token_;
    }
    return best;
  }

  Graph* graph_;
  EngineEnv* env_;
  int32_t n_;
  int32_t token_ = 0;
  int32_t stampToken_ = 0;
  int32_t counter_ = 0;
  int32_t *disc_ = nullptr, *low_ = nullptr, *allowed_ = nullptr, *iter_ = nullptr, *frame_ = nullptr;
  int32_t *nodeStack_ = nullptr, *inStack_ = nullptr, *edgeFrom_ = nullptr, *edgeTo_ = nullptr;
  int32_t *members_ = nullptr, *blockStart_ = nullptr, *stamp_ = nullptr;
};

// ---------------------------------------------------------------- Johnson's search

struct Worker {
  Graph* graph;
  GraphCycleParms* parms;
  GraphCycle* result;
  Timer* timer;
  GenThread* thread;
  int32_t status;
};

// What becomes of a circuit a search closes: the length and weight filters,
// the store's rule (stored or only counted), the progress line and the count
// limit. A failure sets status_, a limit stop_.
class CircuitSink {
 protected:
  explicit CircuitSink(Worker* w) : w_(w), g_(w->graph), p_(w->parms), r_(w->result) {
    directed_ = Graph_GetDirection(g_) != 0;
    const double* nodeWeights = QVGR_Graph_GetNodeWeights(g_);
    const auto atDefault = [](double lo, double hi) { return !(lo - kWeightSlack > -DBL_MAX) && !(hi + kWeightSlack < DBL_MAX); };
    nodeWeights_ = nodeWeights != nullptr && !atDefault(p_->minNodeWeight, p_->maxNodeWeight) ? nodeWeights : nullptr;
    int32_t st = QV_OK;
    const bool hasLinkWeights =
        g_->parms != nullptr && QVGR_GraphParms_GetInt(g_->parms, GRAPHPARMS_LINKWEIGHTS, &st) != 0 && st == QV_OK;
    linkFilter_ = hasLinkWeights && !atDefault(p_->minLinkWeight, p_->maxLinkWeight);
  }

  bool TimeOver() {
    if (!(p_->maxTime < DBL_MAX)) return false;
    return Timer_CpuSeconds(w_->timer) > p_->maxTime;
  }

  // The path path[0] .. path[len - 1] closes back to path[0]: through the
  // filters, then stored or counted by the store's rule. `path` has room for
  // one id more.
  void Report(int32_t* path, int32_t len) {
    if (len < p_->minLength || len > p_->maxLength) return;
    if (nodeWeights_ != nullptr) {
      double sum = 0.0;
      for (int32_t k = 0; k < len; ++k) sum += nodeWeights_[path[k]];
      if (sum < p_->minNodeWeight - kWeightSlack || sum > p_->maxNodeWeight + kWeightSlack) return;
    }
    if (linkFilter_) {
      double sum = 0.0;
      int32_t st = QV_OK;
      for (int32_t k = 0; k < len; ++k) sum += QVGR_Graph_FindLinkWeight(g_, path[k], path[(k + 1) % len], &st);
      if (sum < p_->minLinkWeight - kWeightSlack || sum > p_->maxLinkWeight + kWeightSlack) return;
    }
    // Undirected: three or more nodes, and only the direction whose second
    // node is below the last, so each cycle counts once.
    const bool counts = directed_ || (len >= 3 && path[1] < path[len - 1]);
    if (counts) {
      if (p_->returnCycles) {
        int64_t sum = 0;
        if (!directed_)
          for (int32_t k = 0; k < len; ++k) sum += path[k];
        path[len] = path[0];
        status_ = StoreWalk(r_, path, len + 1, sum);
        if (status_ != QV_OK) return;
      }
      ++r_->count;
    }
    if (p_->logLevel > 0 && r_->count % 1000 == 0 && w_->thread != nullptr) {
      static constexpr char16_t kFmt[] = u" Cycle Count = %d";
      QvLock* lock = w_->thread->lock;
      if (lock->ops->acquire(lock, 1, 1) == QV_OK) {
        (void)Jnl_PrintText(w_->thread->journal, LOG_LEVEL_NOTE, kFmt, static_cast<int32_t>(std::size(kFmt) - 1),
                            r_->count);
        lock->ops->release(lock);
      }
    }
    if (r_->count >= p_->maxCycles) stop_ = kCycleStopCount;
  }

  Worker* w_;
  Graph* g_;
  GraphCycleParms* p_;
  GraphCycle* r_;
  const double* nodeWeights_ = nullptr;
  bool linkFilter_ = false;
  bool directed_ = false;
  int32_t status_ = QV_OK;
  int32_t stop_ = kCycleStopNone;
};

class CircuitSearch : private CircuitSink {
 public:
  // Lent arrays: three frame arrays of n + 1, `touched` and `seen` (zeroed)
  // of n, `unblock` of n.
  // With a length limit below n, also `lock` and `queued` (zeroed) of n:
  // the bounded search runs instead of Johnson's.
  CircuitSearch(Worker* w, StartFinder* finder, int32_t* frames, int32_t* touched, int32_t* seen, int32_t* unblock,
                int32_t* lock, int32_t* queued)
      : CircuitSink(w), work_(w->result->work), finder_(finder), frameV_(frames), frameK_(frames + w->graph->n + 1),
        frameFound_(frames + 2 * (w->graph->n + 1)), touched_(touched), seen_(seen), unblockStack_(unblock),
        lock_(lock), queued_(queued) {
    if (lock_ != nullptr) {
      bound_ = std::max(p_->maxLength, 0);
      for (int32_t v = 0; v < g_->n; ++v) lock_[v] = bound_;
    }
  }

  // Every start node in turn; a failure or a stop ends the run.
  int32_t Run() {
    const int32_t n = g_->n;
    for (int32_t s = 0; s < n; ++s) {
      int32_t token = 0;
      const int32_t start = finder_->Next(s, directed_, &token);
      if (start < 0) break;
      s = start;
      token_ = token;
      calls_ = 0;
      if (lock_ != nullptr)
        SearchBounded(s);
      else
        Search(s);
      ClearTouched();
      if (status_ != QV_OK) return status_;
      if (stop_ != kCycleStopNone) {
        r_->stopStatus = stop_;
        break;
      }
    }
    return QV_OK;
  }

 private:
  const int32_t* Nbrs(int32_t v) const { return g_->nodes[v]->nbrIds; }
  int32_t Deg(int32_t v) const { return g_->nodes[v]->degree; }
  bool Inside(int32_t w) const { return w >= s_ && finder_->Allowed(w, token_); }

  // Steps 1-3 of a call: the limits, then v joins the path, blocked.
  bool Enter(int32_t v) {
    if (calls_ % 1000 == 0 && TimeOver()) {
      stop_ = kCycleStopTime;
      return false;
    }
    if (r_->count >= p_->maxCycles) {
      stop_ = kCycleStopCount;
      return false;
    }
    ++calls_;
    work_->stack[depth_] = v;
    frameV_[depth_] = v;
    frameK_[depth_] = 0;
    frameFound_[depth_] = 0;
    ++depth_;
    Touch(v);
    work_->blocked[v] = 1;
    return true;
  }

  void Search(int32_t s) {
    s_ = s;
    depth_ = 0;
    if (!Enter(s)) return;
    while (depth_ > 0) {
      const int32_t f = depth_ - 1;
      const int32_t v = frameV_[f];
      if (frameK_[f] < Deg(v)) {
        const int32_t w = Nbrs(v)[frameK_[f]++];
        if (!Inside(w)) continue;
        if (w == s) {
          Report(work_->stack, depth_);
          if (status_ != QV_OK || stop_ != kCycleStopNone) return;
          frameFound_[f] = 1;
        } else if (!work_->blocked[w]) {
          if (!Enter(w)) return;
        }
        continue;
      }
      // v is done: unblock it when it closed a circuit, else wait on its
      // neighbours' B-lists.
      const bool found = frameFound_[f] != 0;
      if (found) {
        Unblock(v);
      } else {
        for (int32_t k = 0; k < Deg(v); ++k) {
          const int32_t w = Nbrs(v)[k];
          if (Inside(w) && !AddToBList(w, v)) return;
        }
      }
      --depth_;
      if (depth_ > 0 && found) frameFound_[depth_ - 1] = 1;
    }
  }

  // The search with a length limit L (after Gupta and Suzumura): a path of
  // L nodes is not extended, and in place of the blocked flags each node has
  // a lock: it may join the path only at fewer than lock[w] nodes. Joining
  // sets the lock to the path's length with w; a node that closed a circuit
  // within the limit through a walk of d links has its lock raised to
  // L - d + 1 on leaving the path, and the raise spreads through the
  // B-lists, each hop one link more. A node that closed none waits on its
  // neighbours' B-lists. The pruning drops only paths that can close no
  // circuit within L nodes, so the circuits come in the order of a plain
  // depth-limited walk, which is the order of the unlimited search.
  void SearchBounded(int32_t s) {
    s_ = s;
    depth_ = 0;
    int32_t* closeLen = frameFound_;  // per frame: links of the shortest close found, L for none
    if (!EnterBounded(s)) return;
    while (depth_ > 0) {
      const int32_t f = depth_ - 1;
      const int32_t v = frameV_[f];
      if (frameK_[f] < Deg(v)) {
        const int32_t w = Nbrs(v)[frameK_[f]++];
        if (!Inside(w)) continue;
        if (w == s) {
          Report(work_->stack, depth_);
          if (status_ != QV_OK || stop_ != kCycleStopNone) return;
          closeLen[f] = 1;
        } else if (!work_->blocked[w] && depth_ < lock_[w]) {
          if (!EnterBounded(w)) return;
        }
        continue;
      }
      const int32_t d = closeLen[f];
      work_->blocked[v] = 0;
      --depth_;
      if (depth_ > 0) closeLen[depth_ - 1] = std::min(closeLen[depth_ - 1], d);
      if (d < bound_) {
        Relax(v, d);
      } else {
        for (int32_t k = 0; k < Deg(v); ++k) {
          const int32_t w = Nbrs(v)[k];
          if (Inside(w) && !AddToBList(w, v)) return;
        }
      }
    }
  }

  // Enter's limits, then v joins the path (blocked marks the path here),
  // locked at the path's length.
  bool EnterBounded(int32_t v) {
    if (!Enter(v)) return false;
    frameFound_[depth_ - 1] = bound_;
    lock_[v] = depth_;
    return true;
  }

  // Raises v's lock for a close of d links, and every lock that depends on
  // it through the B-lists (nodes on the path are left as they are).
  void Relax(int32_t v, int32_t d) {
    const int32_t raised = bound_ - d + 1;
    if (lock_[v] >= raised) return;
    lock_[v] = raised;
    int32_t top = 0;
    unblockStack_[top++] = v;
    queued_[v] = 1;
    while (top > 0) {
      const int32_t u = unblockStack_[--top];
      queued_[u] = 0;
      const int32_t next = lock_[u] - 1;  // one link further from the start
      for (int32_t e = work_->bHead[u]; e >= 0; e = work_->entryNext[e]) {
        const int32_t x = work_->entryNode[e];
        if (work_->blocked[x] || lock_[x] >= next) continue;
        lock_[x] = next;
        if (!queued_[x]) {
          queued_[x] = 1;
          unblockStack_[top++] = x;
        }
      }
    }
  }

  // The same nodes unblocked and B-lists emptied as the recursive form, with
  // a work list instead of the call stack.
  void Unblock(int32_t u) {
    int32_t top = 0;
    work_->blocked[u] = 0;
    unblockStack_[top++] = u;
    while (top > 0) {
      const int32_t x = unblockStack_[--top];
      for (int32_t e = work_->bHead[x]; e >= 0;) {
        const int32_t next = work_->entryNext[e];
        const int32_t y = work_->entryNode[e];
        work_->entryNext[e] = work_->freeEntry;
        work_->freeEntry = e;
        if (work_->blocked[y]) {
          work_->blocked[y] = 0;
          unblockStack_[top++] = y;
        }
        e = next;
      }
      work_->bHead[x] = -1;
    }
  }

  // Adds v to B(w) unless there; false on a failed growth (status set).
  bool AddToBList(int32_t w, int32_t v) {
    for (int32_t e = work_->bHead[w]; e >= 0; e = work_->entryNext[e])
      if (work_->entryNode[e] == v) return true;
    int32_t e = work_->freeEntry;
    if (e >= 0) {
      work_->freeEntry = work_->entryNext[e];
    } else {
      if (work_->used == work_->entryCap && !GrowEntries()) return false;
      e = work_->used++;
    }
    Touch(w);
    work_->entryNode[e] = v;
    work_->entryNext[e] = work_->bHead[w];
    work_->bHead[w] = e;
    return true;
  }

  bool GrowEntries() {
    EngineEnv* env = r_->env;
    const int64_t cap = std::max<int64_t>(1024, 2 * static_cast<int64_t>(work_->entryCap));
    if (cap > INT32_MAX) {
      status_ = QV_NOMEM;
      return false;
    }
    auto* nodes = static_cast<int32_t*>(qvmRealloc(env->pool, work_->entryNode, sizeof(int32_t) * cap, 0));
    if (nodes == nullptr) {
      status_ = QV_NOMEM;
      return false;
    }
    work_->entryNode = nodes;
    auto* next = static_cast<int32_t*>(qvmRealloc(env->pool, work_->entryNext, sizeof(int32_t) * cap, 0));
    if (next == nullptr) {
      status_ = QV_NOMEM;
      return false;
    }
    work_->entryNext = next;
    work_->entryCap = static_cast<int32_t>(cap);
    return true;
  }

  // Records a node whose flag or B-list this start changed, once.
  void Touch(int32_t v) {
    if (seen_[v] == s_ + 1) return;
    seen_[v] = s_ + 1;
    touched_[nTouched_++] = v;
  }

  // Blocked flags and B-lists back to empty for the next start: only the
  // nodes this start touched.
  void ClearTouched() {
    for (int32_t i = 0; i < nTouched_; ++i) {
      const int32_t v = touched_[i];
      work_->blocked[v] = 0;
      if (lock_ != nullptr) lock_[v] = bound_;
      for (int32_t e = work_->bHead[v]; e >= 0;) {
        const int32_t next = work_->entryNext[e];
        work_->entryNext[e] = work_->freeEntry;
        work_->freeEntry = e;
        e = next;
      }
      work_->bHead[v] = -1;
    }
    nTouched_ = 0;
  }

 private:
  CycleWork* work_;
  StartFinder* finder_;
  int32_t* frameV_;
  int32_t* frameK_;
  int32_t* frameFound_;
  int32_t* touched_;
  int32_t* seen_;
  int32_t* unblockStack_;
  int32_t* lock_;    // null without a length limit below n
  int32_t* queued_;  // on the relax stack
  int32_t bound_ = 0;
  int32_t nTouched_ = 0;
  int32_t s_ = 0;
  int32_t token_ = 0;
  int32_t depth_ = 0;
  int32_t calls_ = 0;
};

// What the searches over paths from each start share: the predecessor
// lists (for each node, the nodes whose adjacency holds it, once per entry
// and in ascending order), the closes of the current start s (closes_[v]:
// the entries of s in v's adjacency), the clock, and the closes of a path.
class PathWalk : protected CircuitSink {
 protected:
  // Lent arrays: `closes` (zeroed) of n, `predStart` of n + 1 and `preds` of
  // the adjacency entries.
  PathWalk(Worker* w, int32_t* closes, int32_t* predStart, int32_t* preds)
      : CircuitSink(w), closes_(closes), predStart_(predStart), preds_(preds) {}

  const int32_t* End(int32_t v) const { return g_->nodes[v]->nbrIds + g_->nodes[v]->degree; }
  // v's first adjacency entry above x.
  const int32_t* After(int32_t v, int32_t x) const {
    const GraphNode* node = g_->nodes[v];
    return std::upper_bound(node->nbrIds, node->nbrIds + node->degree, x);
  }
  const int32_t* PredBegin(int32_t v) const { return preds_ + predStart_[v]; }
  const int32_t* PredEnd(int32_t v) const { return preds_ + predStart_[v + 1]; }

  void FillPreds() {
    const int32_t n = g_->n;
    int32_t* at = closes_;  // a cursor per node, zero again at the end
    for (int32_t v = 0; v < n; ++v)
      for (const int32_t* e = g_->nodes[v]->nbrIds; e != End(v); ++e) ++at[*e];
    predStart_[0] = 0;
    for (int32_t v = 0; v < n; ++v) {
      predStart_[v + 1] = predStart_[v] + at[v];
      at[v] = predStart_[v];
    }
    for (int32_t v = 0; v < n; ++v)
      for (const int32_t* e = g_->nodes[v]->nbrIds; e != End(v); ++e) preds_[at[*e]++] = v;
    std::fill(at, at + n, 0);
  }

  // The closes of start s set, or cleared.
  void MarkCloses(int32_t s, int32_t by) {
    for (const int32_t* x = PredBegin(s); x != PredEnd(s); ++x) closes_[*x] += by;
  }

  // The time limit, read every 1000 nodes the walk enters (the first
  // included); false once it is over.
  bool Tick() {
    if (--untilClock_ > 0) return true;
    untilClock_ = 1000;
    if (!TimeOver()) return true;
    stop_ = kCycleStopTime;
    return false;
  }

  // The closes of a path of `len` nodes ending at v; false on a stop.
  bool Close(int32_t* path, int32_t len, int32_t v) {
    for (int32_t k = closes_[v]; k > 0; --k) {
      Report(path, len);
      if (status_ != QV_OK || stop_ != kCycleStopNone) return false;
    }
    return true;
  }

  int32_t* closes_;
  int32_t* predStart_;
  int32_t* preds_;
  int32_t untilClock_ = 1;
};

// Cycles of at most four nodes, without the component finder, blocked flags
// or B-lists: from each start s the paths s, a, b, c over nodes above s are
// nested loops over the sorted adjacency, and a path closes once per entry
// of s in its last node's adjacency. In a sorted adjacency the entries of s
// come before those above s, so a node's closes come before the paths
// through it: the order of the depth-limited walk, which is the general
// search's order. On an undirected graph only the circuits the store's rule
// counts are walked: three or more nodes, second node below the last.
class ShortCycleSearch : private PathWalk {
 public:
  static constexpr int32_t kMaxLength = 4;

  ShortCycleSearch(Worker* w, int32_t* closes, int32_t* predStart, int32_t* preds)
      : PathWalk(w, closes, predStart, preds) {
    minLength_ = p_->minLength;
    maxLength_ = std::min(p_->maxLength, kMaxLength);
  }

  // Every start node in turn; a failure or a stop ends the run.
  int32_t Run() {
    const int32_t n = g_->n;
    FillPreds();
    for (int32_t s = 0; s < n && status_ == QV_OK && stop_ == kCycleStopNone; ++s) {
      if (PredBegin(s) == PredEnd(s) || !Tick()) continue;  // nothing closes at s
      MarkCloses(s, 1);
      if (directed_)
        WalkDirected(s);
      else
        WalkUndirected(s);
      MarkCloses(s, -1);
    }
    if (status_ != QV_OK) return status_;
    r_->stopStatus = stop_;
    return QV_OK;
  }

 private:
  void WalkDirected(int32_t s) {
    int32_t path[kMaxLength + 1] = {s};
    if (minLength_ <= 1 && maxLength_ >= 1 && !Close(path, 1, s)) return;  // self loops
    if (maxLength_ < 2) return;
    for (const int32_t *ia = After(s, s), *ea = End(s); ia != ea; ++ia) {
      const int32_t a = *ia;
      path[1] = a;
      if (minLength_ <= 2 && !Close(path, 2, a)) return;
      if (maxLength_ < 3) continue;
      for (const int32_t *ib = After(a, s), *eb = End(a); ib != eb; ++ib) {
        const int32_t b = *ib;
        if (b == a) continue;
        if (!Tick()) return;
        path[2] = b;
        if (minLength_ <= 3 && !Close(path, 3, b)) return;
        if (maxLength_ < 4) continue;
        for (const int32_t *ic = After(b, s), *ec = End(b); ic != ec; ++ic) {
          const int32_t c = *ic;
          if (closes_[c] == 0 || c == a || c == b) continue;
          path[3] = c;
          if (!Close(path, 4, c)) return;
        }
      }
    }
  }

  // Each cycle in the direction whose second node is below its last: a
  // triangle s, a, b with a < b, a square s, a, b, c with a < c.
  void WalkUndirected(int32_t s) {
    if (maxLength_ < 3) return;
    const bool triangles = minLength_ <= 3;
    int32_t path[kMaxLength + 1] = {s};
    for (const int32_t *ia = After(s, s), *ea = End(s); ia != ea; ++ia) {
      const int32_t a = *ia;
      path[1] = a;
      // Without squares only the third nodes above a can close a counted walk.
      for (const int32_t *ib = After(a, maxLength_ < 4 ? a : s), *eb = End(a); ib != eb; ++ib) {
        const int32_t b = *ib;
        if (b == a) continue;
        if (!Tick()) return;
        path[2] = b;
        if (triangles && b > a && !Close(path, 3, b)) return;
        if (maxLength_ < 4) continue;
        for (const int32_t *ic = After(b, a), *ec = End(b); ic != ec; ++ic) {
          const int32_t c = *ic;
          if (closes_[c] == 0 || c == b) continue;
          path[3] = c;
          if (!Close(path, 4, c)) return;
        }
      }
    }
  }

  int32_t minLength_ = 1;
  int32_t maxLength_ = kMaxLength;
};

// Where a cycle can lie, found once for the whole graph: every cycle of a
// directed graph lies in one strong component, every cycle of an undirected
// graph in one biconnected block. Directed: region_[v] is v's strong
// component, -1 when that is one node without a self loop. Undirected:
// region_[e] per adjacency entry (entries of node v from entryStart_[v]) is
// the block of its link, -1 for a block of fewer than three nodes.
class CycleRegions {
 public:
  CycleRegions(Graph* graph, EngineEnv* env) : g_(graph), env_(env), n_(graph->n) {}
  ~CycleRegions() {
    for (int32_t* a : {region_, entryStart_, disc_, low_, iter_, frame_, stack_, stackFrom_, stamp_}) Env_Free(env_, a);
  }
  CycleRegions(const CycleRegions&) = delete;
  CycleRegions& operator=(const CycleRegions&) = delete;

  [[nodiscard]] int32_t Build(bool directed) {
    int64_t entries = 0;
    for (int32_t v = 0; v < n_; ++v) entries += g_->nodes[v]->degree;
    entryStart_ = AllocInts(env_, static_cast<int64_t>(n_) + 1, false);
    region_ = AllocInts(env_, directed ? n_ : entries, false);
    disc_ = AllocInts(env_, n_, true);
    low_ = AllocInts(env_, n_, false);
    iter_ = AllocInts(env_, n_, true);
    frame_ = AllocInts(env_, static_cast<int64_t>(n_) + 1, false);
    stack_ = AllocInts(env_, directed ? n_ : entries, false);
    stackFrom_ = directed ? nullptr : AllocInts(env_, entries, false);
    stamp_ = directed ? nullptr : AllocInts(env_, n_, true);
    for (int32_t* a : {entryStart_, region_, disc_, low_, iter_, frame_, stack_})
      if (a == nullptr) return QV_NOMEM;
    if (!directed && (stamp_ == nullptr || stackFrom_ == nullptr)) return QV_NOMEM;
    entryStart_[0] = 0;
    for (int32_t v = 0; v < n_; ++v) entryStart_[v + 1] = entryStart_[v] + g_->nodes[v]->degree;
    if (directed)
      Strong();
    else
      Blocks();
    Env_Free(env_, disc_);
    Env_Free(env_, low_);
    Env_Free(env_, iter_);
    Env_Free(env_, frame_);
    Env_Free(env_, stack_);
    Env_Free(env_, stackFrom_);
    Env_Free(env_, stamp_);
    disc_ = low_ = iter_ = frame_ = stack_ = stackFrom_ = stamp_ = nullptr;
    return QV_OK;
  }

  int32_t OfNode(int32_t v) const { return region_[v]; }
  int32_t OfEntry(int32_t v, const int32_t* entry) const {
    return region_[entryStart_[v] + (entry - g_->nodes[v]->nbrIds)];
  }

 private:
  const int32_t* Nbrs(int32_t v) const { return g_->nodes[v]->nbrIds; }
  int32_t Deg(int32_t v) const { return g_->nodes[v]->degree; }

  // A node not yet given its component (on the walk's stack, or unvisited).
  static constexpr int32_t kOpen = INT32_MIN;

  // Tarjan's strong components, iteratively.
  void Strong() {
    for (int32_t v = 0; v < n_; ++v) region_[v] = kOpen;
    int32_t counter = 0, top = 0, next = 0;
    for (int32_t root = 0; root < n_; ++root) {
      if (disc_[root] != 0) continue;
      int32_t depth = 0;
      frame_[depth++] = root;
      disc_[root] = low_[root] = ++counter;
      stack_[top++] = root;
      while (depth > 0) {
        const int32_t v = frame_[depth - 1];
        if (iter_[v] < Deg(v)) {
          const int32_t w = Nbrs(v)[iter_[v]++];
          if (disc_[w] == 0) {
            disc_[w] = low_[w] = ++counter;
            stack_[top++] = w;
            frame_[depth++] = w;
          } else if (region_[w] == kOpen) {
            low_[v] = std::min(low_[v], disc_[w]);
          }
          continue;
        }
        --depth;
        if (depth > 0) low_[frame_[depth - 1]] = std::min(low_[frame_[depth - 1]], low_[v]);
        if (low_[v] != disc_[v]) continue;
        int32_t k = top;
        while (stack_[--k] != v) {
        }
        const bool cyclic = top - k >= 2 || std::binary_search(Nbrs(v), Nbrs(v) + Deg(v), v);
        const int32_t id = cyclic ? next++ : -1;
        for (int32_t j = k; j < top; ++j) region_[stack_[j]] = id;
        top = k;
      }
    }
  }
  // The biconnected blocks, iteratively with a stack of entries (the tree
  // and back links from their lower end); each block labels both entries of
  // each of its links.
  void Blocks() {
    for (int64_t e = 0; e < entryStart_[n_]; ++e) region_[e] = -1;
    int32_t counter = 0, top = 0, next = 0, mark = 0;
    for (int32_t root = 0; root < n_; ++root) {
      if (disc_[root] != 0) continue;
      int32_t depth = 0;
      frame_[depth++] = root;
      disc_[root] = low_[root] = ++counter;
      while (depth > 0) {
        const int32_t v = frame_[depth - 1];
        const int32_t parent = depth >= 2 ? frame_[depth - 2] : -1;
        if (iter_[v] < Deg(v)) {
          const int32_t at = iter_[v]++;
          const int32_t w = Nbrs(v)[at];
          if (w == v) continue;
          if (disc_[w] == 0) {
            stackFrom_[top] = v;
            stack_[top++] = entryStart_[v] + at;
            disc_[w] = low_[w] = ++counter;
            frame_[depth++] = w;
          } else if (w != parent && disc_[w] < disc_[v]) {
            stackFrom_[top] = v;
            stack_[top++] = entryStart_[v] + at;
            low_[v] = std::min(low_[v], disc_[w]);
          }
          continue;
        }
        --depth;
        if (depth == 0) break;
        const int32_t u = frame_[depth - 1];
        low_[u] = std::min(low_[u], low_[v]);
        if (low_[v] < disc_[u]) continue;
        // u-v closes a block: its links are on the stack down to (u, v).
        const int32_t treeEntry = entryStart_[u] + static_cast<int32_t>(iter_[u] - 1);
        int32_t k = top;
        int32_t nodes = 0;
        ++mark;
        do {
          --k;
          for (int32_t x : {stackFrom_[k], Nbrs(stackFrom_[k])[stack_[k] - entryStart_[stackFrom_[k]]]}) {
            if (stamp_[x] != mark) {
              stamp_[x] = mark;
              ++nodes;
            }
          }
        } while (stack_[k] != treeEntry);
        if (nodes >= 3) {
          const int32_t id = next++;
          for (int32_t j = k; j < top; ++j) Label(stackFrom_[j], stack_[j], id);
        }
        top = k;
      }
    }
  }

  // Entry e of node a, with every entry between its two ends in either
  // adjacency (parallel links lie in the same block).
  void Label(int32_t a, int32_t e, int32_t id) {
    const int32_t b = Nbrs(a)[e - entryStart_[a]];
    for (const auto& [x, y] : {std::pair{a, b}, std::pair{b, a}}) {
      const auto range = std::equal_range(Nbrs(x), Nbrs(x) + Deg(x), y);
      for (const int32_t* it = range.first; it != range.second; ++it) region_[entryStart_[x] + (it - Nbrs(x))] = id;
    }
  }

  Graph* g_;
  EngineEnv* env_;
  int32_t n_;
  int32_t *region_ = nullptr, *entryStart_ = nullptr, *disc_ = nullptr, *low_ = nullptr, *iter_ = nullptr;
  int32_t *frame_ = nullptr, *stack_ = nullptr, *stackFrom_ = nullptr, *stamp_ = nullptr;
};

// Cycles of five to eight nodes: the depth-limited walk of the short search
// from each start s, down to the node before last, which it enters only
// when a circuit can close there: at s itself, or through a node of its
// two-hop list (the nodes above s in its adjacency whose adjacency holds s,
// ascending, once per entry; built per start from the predecessor lists).
// The last node comes from that list, not from a walk of the adjacency, so
// the cost follows the paths one node short of the limit and the cycles
// found. Nodes are taken in adjacency order and a node's closes before the
// paths through it: the general search's cycles in its order. On an
// undirected graph only the circuits the store's rule counts are reported.
class PathCycleSearch : private PathWalk {
 public:
  static constexpr int32_t kMaxLength = 8;

  // Lent arrays besides the walk's: `twoCount` (zeroed), `twoStart`,
  // `touched` and `onPath` (zeroed) of n, `twoList` of the adjacency entries.
  PathCycleSearch(Worker* w, const CycleRegions* regions, int32_t* closes, int32_t* predStart, int32_t* preds,
                  int32_t* twoCount, int32_t* twoStart, int32_t* twoList, int32_t* touched, uint8_t* onPath)
      : PathWalk(w, closes, predStart, preds), regions_(regions), twoCount_(twoCount), twoStart_(twoStart),
        twoList_(twoList), touched_(touched), onPath_(onPath) {
    minLength_ = p_->minLength;
    maxLength_ = std::min(p_->maxLength, kMaxLength);
  }

  int32_t Run() {
    const int32_t n = g_->n;
    FillPreds();
    for (int32_t s = 0; s < n && status_ == QV_OK && stop_ == kCycleStopNone; ++s) {
      if (PredBegin(s) == PredEnd(s) || !OnSomeCycle(s) || !Tick()) continue;  // nothing closes at s
      MarkCloses(s, 1);
      FillTwoHop(s);
      s_ = s;
      path_[0] = s;
      onPath_[s] = 1;
      Extend(1);
      onPath_[s] = 0;
      for (int32_t i = 0; i < nTouched_; ++i) twoCount_[touched_[i]] = 0;
      MarkCloses(s, -1);
    }
    if (status_ != QV_OK) return status_;
    r_->stopStatus = stop_;
    return QV_OK;
  }

 private:
  // The two-hop lists of start s: for each distinct d > s that closes at s,
  // d joins the list of every c > s whose adjacency holds it. Counted first,
  // then filled with d descending into slots taken from each list's end, so
  // every list comes out ascending.
  void FillTwoHop(int32_t s) {
    nTouched_ = 0;
    const int32_t* pb = PredBegin(s);
    const int32_t* pe = PredEnd(s);
    for (const int32_t* x = pb; x != pe; ++x) {
      const int32_t d = *x;
      if (d <= s || (x != pb && x[-1] == d)) continue;
      for (const int32_t* c = PredBegin(d); c != PredEnd(d); ++c)
        if (*c > s && twoCount_[*c]++ == 0) touched_[nTouched_++] = *c;
    }
    int32_t used = 0;
    for (int32_t i = 0; i < nTouched_; ++i) {
      used += twoCount_[touched_[i]];
      twoStart_[touched_[i]] = used;
    }
    for (const int32_t* x = pe; x != pb;) {
      --x;
      const int32_t d = *x;
      if (d <= s || (x + 1 != pe && x[1] == d)) continue;
      for (const int32_t* c = PredBegin(d); c != PredEnd(d); ++c)
        if (*c > s) twoList_[--twoStart_[*c]] = d;
    }
  }

  // Whether s lies in a region that holds a cycle: its strong component, or
  // the block of one of its links.
  bool OnSomeCycle(int32_t s) {
    if (directed_) {
      region_ = regions_->OfNode(s);
      return region_ >= 0;
    }
    for (const int32_t *it = g_->nodes[s]->nbrIds, *end = End(s); it != end; ++it)
      if (regions_->OfEntry(s, it) >= 0) return true;
    return false;
  }

  // Whether a circuit ending at v on a path of len nodes counts: on an
  // undirected graph three or more nodes, the second below the last.
  bool Counts(int32_t len, int32_t v) const { return directed_ || (len >= 3 && path_[1] < v); }

  // The path path_[0 .. len) ending at v: its closes, then the paths one
  // node longer; false on a stop.
  bool Extend(int32_t len) {
    const int32_t v = path_[len - 1];
    if (len >= minLength_ && closes_[v] > 0 && Counts(len, v) && !Close(path_, len, v)) return false;
    if (len == maxLength_ - 1) {
      const int32_t* list = twoList_ + twoStart_[v];
      for (int32_t i = 0, c = twoCount_[v]; i < c; ++i) {
        const int32_t d = list[i];
        if (onPath_[d] || !Counts(maxLength_, d)) continue;
        path_[len] = d;
        if (!Close(path_, maxLength_, d)) return false;
      }
      return true;
    }
    // A path that can close stays in the region of s (directed) or of its
    // first link (undirected).
    const bool beforeLast = len + 1 == maxLength_ - 1;
    for (const int32_t *it = After(v, s_), *end = End(v); it != end; ++it) {
      const int32_t w = *it;
      if (onPath_[w] || (beforeLast && closes_[w] == 0 && twoCount_[w] == 0)) continue;
      if (directed_) {
        if (regions_->OfNode(w) != region_) continue;
      } else {
        const int32_t block = regions_->OfEntry(v, it);
        if (block < 0 || (len > 1 && block != region_)) continue;
        if (len == 1) region_ = block;
      }
      if (!Tick()) return false;
      path_[len] = w;
      onPath_[w] = 1;
      const bool go = Extend(len + 1);
      onPath_[w] = 0;
      if (!go) return false;
    }
    return true;
  }

  const CycleRegions* regions_;
  int32_t* twoCount_;
  int32_t* twoStart_;
  int32_t* twoList_;
  int32_t* touched_;
  uint8_t* onPath_;
  int32_t region_ = 0;  // of the walk under way
  int32_t nTouched_ = 0;
  int32_t s_ = 0;
  int32_t minLength_ = 1;
  int32_t maxLength_ = kMaxLength;
  int32_t path_[kMaxLength + 1] = {};
};

// The searches over paths (at most eight nodes) run unless a count limit of
// 0 stops at the first start the finder gives, or the progress line of an
// undirected graph follows the circuits the store's rule does not count.
bool TakesPathSearch(const Worker* w) {
  const GraphCycleParms* p = w->parms;
  return p->maxLength <= PathCycleSearch::kMaxLength && p->maxCycles > 0 &&
         (p->logLevel <= 0 || Graph_GetDirection(w->graph) != 0);
}

int32_t RunPaths(Worker* w) {
  EngineEnv* env = w->result->env;
  const int32_t n = w->graph->n;
  int32_t rc = QVGR_Graph_CreateAdjList(w->graph);
  if (rc != QV_OK) return rc;
  int64_t entries = 0;
  for (int32_t v = 0; v < n; ++v) entries += w->graph->nodes[v]->degree;
  const bool shortOnly = w->parms->maxLength <= ShortCycleSearch::kMaxLength;
  int32_t* closes = AllocInts(env, n, true);
  int32_t* predStart = AllocInts(env, static_cast<int64_t>(n) + 1, false);
  int32_t* preds = AllocInts(env, entries, false);
  int32_t* twoCount = shortOnly ? nullptr : AllocInts(env, n, true);
  int32_t* twoStart = shortOnly ? nullptr : AllocInts(env, n, false);
  int32_t* twoList = shortOnly ? nullptr : AllocInts(env, entries, false);
  int32_t* touched = shortOnly ? nullptr : AllocInts(env, n, false);
  auto* onPath = shortOnly ? nullptr
                           : static_cast<uint8_t*>(qvmAlloc(env->pool, static_cast<size_t>(std::max(n, 1)),
                                                            QV_ALLOC_ZERO));
  rc = QV_NOMEM;
  if (closes != nullptr && predStart != nullptr && preds != nullptr) {
    if (shortOnly) {
      ShortCycleSearch search(w, closes, predStart, preds);
      rc = search.Run();
    } else if (twoCount != nullptr && twoStart != nullptr && twoList != nullptr && touched != nullptr &&
               onPath != nullptr) {
      CycleRegions regions(w->graph, env);
      rc = regions.Build(Graph_GetDirection(w->graph) != 0);
      if (rc == QV_OK) {
        PathCycleSearch search(w, &regions, closes, predStart, preds, twoCount, twoStart, twoList, touched, onPath);
        rc = search.Run();
      }
    }
  }
  for (void* a : {static_cast<void*>(closes), static_cast<void*>(predStart), static_cast<void*>(preds),
                  static_cast<void*>(twoCount), static_cast<void*>(twoStart), static_cast<void*>(twoList),
                  static_cast<void*>(touched), static_cast<void*>(onPath)})
    if (a != nullptr) Env_Free(env, a);
  return rc;
}

int32_t RunWorker(Worker* w) {
  Graph* g = w->graph;
  EngineEnv* env = w->result->env;
  const int32_t n = g->n;
  int32_t rc = QVGR_Graph_CreateAdjList(g);
  if (rc != QV_OK) return rc;
  StartFinder finder(g, env);
  rc = finder.Init();
  if (rc != QV_OK) return rc;
  // Frames, the touched list with its marks, and the unblocking work list.
  int32_t* frames = AllocInts(env, 3 * (static_cast<int64_t>(n) + 1), false);
  int32_t* touched = AllocInts(env, n, false);
  int32_t* seen = AllocInts(env, n, true);
  int32_t* unblock = AllocInts(env, n, false);
  // A length limit below n prunes: the locks of the bounded search.
  const bool bounded = w->parms->maxLength < n;
  int32_t* lock = bounded ? AllocInts(env, n, false) : nullptr;
  int32_t* queued = bounded ? AllocInts(env, n, true) : nullptr;
  if (frames != nullptr && touched != nullptr && seen != nullptr && unblock != nullptr &&
      (!bounded || (lock != nullptr && queued != nullptr))) {
    CircuitSearch search(w, &finder, frames, touched, seen, unblock, lock, queued);
    rc = search.Run();
  } else {
    rc = QV_NOMEM;
  }
  Env_Free(env, lock);
  Env_Free(env, queued);
  Env_Free(env, frames);
  Env_Free(env, touched);
  Env_Free(env, seen);
  Env_Free(env, unblock);
  return rc;
}

int32_t WorkerMain(void* arg) {
  auto* w = static_cast<Worker*>(arg);
  w->status = TakesPathSearch(w) ? RunPaths(w) : RunWorker(w);
  if (QvKernel* k = Host_Kernel(); k != nullptr && k->qvTaskCurrent != nullptr)
    if (QvTask* task = k->qvTaskCurrent()) qvTaskSetFinished(task);
  return w->status;
}

}  // namespace

// ================================================================ parameters

GraphCycleParms* GraphCycleParms_Create(EngineEnv* env, int32_t* status) {
  int32_t rc = QV_OK;
  auto* p = Parm_Create<GraphCycleParms>(env, &rc);
  if (p != nullptr) {
    p->returnCycles = 1;
    p->firstOnly = 1;
    p->maxLength = INT32_MAX;
    p->minLength = 1;
    p->maxNodeWeight = DBL_MAX;
    p->minNodeWeight = -DBL_MAX;
    p->maxLinkWeight = DBL_MAX;
    p->minLinkWeight = -DBL_MAX;
    p->maxTime = DBL_MAX;
    p->maxCycles = INT32_MAX;
  }
  if (status != nullptr) *status = rc;
  return p;
}

GraphCycleParms* QVGR_GraphCycleParms_Create(VelmarInst* inst, int32_t* status) {
  return GraphCycleParms_Create(Velmar_Env(inst), status);
}

int32_t QVGR_GraphCycleParms_Free(GraphCycleParms* parms) { return Parm_Free(parms); }

int32_t QVGR_GraphCycleParms_SetInt(GraphCycleParms* parms, int32_t id, int32_t value) {
  return Parm_SetInt(parms, parms != nullptr ? parms->env : nullptr, kCycleInts, id, value);
}

int32_t QVGR_GraphCycleParms_SetDouble(GraphCycleParms* parms, int32_t id, double value) {
  return Parm_SetDouble(parms, parms != nullptr ? parms->env : nullptr, kCycleDoubles, id, value);
}

int32_t QVGR_GraphCycleParms_GetInt(GraphCycleParms* parms, int32_t id, int32_t* value) {
  int32_t rc = QV_ARGERROR;
  const int32_t v = Parm_GetInt(parms, parms != nullptr ? parms->env : nullptr, kCycleInts, id, &rc);
  if (rc == QV_OK && value != nullptr) *value = v;
  return rc;
}

int32_t QVGR_GraphCycleParms_SetPtr(GraphCycleParms* parms, int32_t id, void* ptr) {
  return parms != nullptr ? Parm_SetEnvPtr(parms->env, id, ptr) : QV_ARGERROR;
}

// ================================================================ result

GraphCycle* QVGR_GraphCycle_Create(Graph* graph, GraphCycleParms* parms, int32_t* status) {
  EngineEnv* env = parms != nullptr ? parms->env : nullptr;
  int32_t rc = QV_OK;
  GraphCycle* c = nullptr;
  if (graph == nullptr || env == nullptr || env->pool == nullptr) {
    rc = Env_ReportStatus(env, LOG_LEVEL_ERROR, QV_ARGERROR);
  } else if ((c = static_cast<GraphCycle*>(qvmAlloc(env->pool, sizeof(GraphCycle), QV_ALLOC_ZERO))) == nullptr) {
    rc = Env_ReportStatus(env, LOG_LEVEL_ERROR, QV_NOMEM);
  } else {
    c->env = env;
    c->n = graph->n;
    if (parms->firstOnly == 0 && (rc = MakeWork(c)) != QV_OK) {
      Env_ReportStatus(env, LOG_LEVEL_ERROR, rc);
      QVGR_GraphCycle_Free(c);
      c = nullptr;
    }
  }
  if (status != nullptr) *status = rc;
  return c;
}

int32_t QVGR_GraphCycle_Free(GraphCycle* cycles) {
  if (cycles == nullptr) return QV_OK;
  EngineEnv* env = cycles->env;
  for (CycleChunk* c = cycles->chunks; c != nullptr;) {
    CycleChunk* next = c->next;
    Env_Free(env, c);
    c = next;
  }
  FreeWork(env, cycles->work);
  Env_Free(env, cycles);
  return QV_OK;
}

int32_t QVGR_GraphCycle_GetNumCycles(GraphCycle* cycles) { return cycles != nullptr ? cycles->count : 0; }
int32_t QVGR_GraphCycle_GetStatus(GraphCycle* cycles) { return cycles != nullptr ? cycles->stopStatus : 0; }

void* QVGR_GraphCycle_GetFirstCycle(GraphCycle* cycles, int32_t** nodes, int32_t* length) {
  CycleRecord* r = cycles != nullptr ? cycles->first : nullptr;
  if (r == nullptr) return nullptr;
  if (nodes != nullptr) *nodes = r->Ids();
  if (length != nullptr) *length = r->length;
  return r;
}

void* QVGR_GraphCycle_GetNextCycle(void* handle, int32_t** nodes, int32_t* length) {
  CycleRecord* r = handle != nullptr ? static_cast<CycleRecord*>(handle)->next : nullptr;
  if (r == nullptr) return nullptr;
  if (nodes != nullptr) *nodes = r->Ids();
  if (length != nullptr) *length = r->length;
  return r;
}

// ================================================================ has-cycle and one cycle

int32_t QVGR_GraphCycle_HasCycle(Graph* graph, GraphCycleParms* parms, int32_t* status) {
  int32_t rc = QV_ARGERROR;
  OneCycle c{nullptr};
  if (graph != nullptr && parms != nullptr && parms->env != nullptr) {
    rc = CheckDirection(parms->env, graph);
    if (rc == QV_OK) rc = Walk(graph, &c, u"QVGR_GraphCycle_HasCycle");
  }
  if (status != nullptr) *status = rc;
  return c.found ? 1 : 0;
}

GraphCycle* QVGR_GraphCycle_GetCycle(Graph* graph, GraphCycleParms* parms, int32_t* status) {
  int32_t rc = QV_OK;
  GraphCycle* result = QVGR_GraphCycle_Create(graph, parms, &rc);
  if (result != nullptr) rc = CheckDirection(parms->env, graph);
  int32_t* parent = nullptr;
  if (result != nullptr && rc == QV_OK) {
    EngineEnv* env = parms->env;
    const int32_t n = graph->n;
    parent = AllocInts(env, n, false);
    int32_t* walk = AllocInts(env, static_cast<int64_t>(n) + 1, false);
    if (parent == nullptr || walk == nullptr) {
      rc = QV_NOMEM;
    } else {
      for (int32_t v = 0; v < n; ++v) parent[v] = v;
      OneCycle c{parent};
      rc = Walk(graph, &c, u"QVGR_GraphCycle_GetCycle");
      if (c.found) {
        // From the closing node up the tree to just below it, then reversed:
        // closing node, down the tree, the node that closed it, closing node.
        const int32_t top = c.closing;
        int32_t len = 0;
        walk[len++] = top;
        for (int32_t x = top; parent[x] != top && len < n; x = parent[x]) walk[len++] = parent[x];
        walk[len++] = top;
        std::reverse(walk, walk + len);
        const int32_t src = StoreWalk(result, walk, len, 0);
        if (src == QV_OK)
          result->count = 1;
        else if (rc == QV_OK)
          rc = src;
      }
    }
    Env_Free(env, walk);
  }
  if (parent != nullptr) Env_Free(parms->env, parent);
  if (status != nullptr) *status = rc;
  return result;
}

// ================================================================ all cycles

GraphCycle* QVGR_GraphCycle_CalcAllCycles(Graph* graph, GraphCycleParms* parms, int32_t* status) {
  int32_t rc = QV_OK;
  Timer* timer = nullptr;
  if (parms != nullptr && parms->env != nullptr) {
    timer = Timer_Create(parms->env, &rc);
    if (timer != nullptr) Timer_Start(timer);
  }
  GraphCycle* result = timer != nullptr ? QVGR_GraphCycle_Create(graph, parms, &rc) : nullptr;
  if (timer == nullptr && rc == QV_OK) rc = QV_ARGERROR;
  if (result != nullptr) rc = CheckDirection(parms->env, graph);
  if (result != nullptr && rc == QV_OK && result->work == nullptr) rc = MakeWork(result);
  const bool bounds = parms != nullptr && parms->maxLength >= parms->minLength &&
                      parms->maxNodeWeight >= parms->minNodeWeight - kBoundSlack &&
                      parms->maxLinkWeight >= parms->minLinkWeight - kBoundSlack;
  if (result != nullptr && rc == QV_OK && bounds) {
    EngineEnv* env = parms->env;
    QvKernel* k = Host_Kernel();
    QvLock* lock = k != nullptr ? k->qvLockCreate("lock") : nullptr;
    Worker w{graph, parms, result, timer, nullptr, QV_OK};
    GenThread* thread = nullptr;
    if (lock == nullptr) {
      rc = QV_NOMEM;
    } else {
      thread = GenThread_Create(env, 0, WorkerMain, &w, lock, &rc);
      if (thread != nullptr && rc == QV_OK) {
        w.thread = thread;
        thread->start.stackSize = kThreadStack;
        // A thread that cannot be started is out of memory.
        rc = GenThread_Start(thread) == QV_OK ? QV_OK : QV_NOMEM;
        if (rc == QV_OK) rc = GenThread_Wait(thread, lock, env, 2, 1000);
      }
    }
    const int32_t frc = GenThread_Free(env, thread);  // joins the worker
    if (rc == QV_OK) rc = frc != QV_OK ? frc : w.status;
    if (lock != nullptr) lock->ops->free(lock);
    if (rc == QV_OK && result->stopStatus == kCycleStopTime)
      Env_ReportStatus(env, LOG_LEVEL_NOTE, QVEGR_MSG(516));
    if (rc == QV_OK && result->stopStatus == kCycleStopCount)
      Env_ReportStatus(env, LOG_LEVEL_NOTE, QVEGR_MSG(517));
  }
  Timer_Free(timer);
  if (status != nullptr) *status = rc;
  return result;
}
