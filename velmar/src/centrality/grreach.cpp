// Reach from sets of sources (see grreach.h).
#include "centrality/grreach.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>
#include <string>

#include "graph/grattr.h"
#include "base/grcontain.h"
#include "graph/grdecomp.h"
#include "graph/graph.h"
#include "base/grthread.h"
#include "base/grtimer.h"
#include "graph/grtrav.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

constexpr int32_t kSubsetInvalid = QVEGR_MSG(509);
constexpr int32_t kDigraphLimit = QVEGR_MSG(512);

template <typename T>
T* Alloc(EngineEnv* env, int64_t count) {
  return static_cast<T*>(qvmAlloc(env->pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)),
                                  QV_ALLOC_ZERO));
}

inline void Set(int32_t* status, int32_t rc) {
  if (status != nullptr) *status = rc;
}

int32_t Len(const char16_t* s) { return static_cast<int32_t>(std::char_traits<char16_t>::length(s)); }

int32_t Reserve(EngineEnv* env, GraphReachSource** items, int32_t* capacity, int64_t needed) {
  if (needed <= *capacity) return QV_OK;
  if (needed > INT32_MAX) return QV_NOMEM;
  int64_t cap = std::max<int64_t>(*capacity, 16);
  while (cap < needed) cap *= 2;
  cap = std::min<int64_t>(cap, INT32_MAX);
  void* grown = qvmRealloc(env->pool, *items, sizeof(GraphReachSource) * static_cast<size_t>(cap), 0);
  if (grown == nullptr) return QV_NOMEM;
  *items = static_cast<GraphReachSource*>(grown);
  *capacity = static_cast<int32_t>(cap);
  return QV_OK;
}

// Appends `count` entries, turning each source back into its thin-graph id
// through `origId` when given.
int32_t AppendTo(GraphReach* reach, const GraphReachSource* from, int32_t count, const int32_t* origId) {
  int32_t rc = Reserve(reach->env, &reach->entries, &reach->capacity, static_cast<int64_t>(reach->numEntries) + count);
  if (rc != QV_OK) return rc;
  for (int32_t i = 0; i < count; ++i) {
    GraphReachSource e = from[i];
    if (origId != nullptr) e.source = origId[e.source];
    reach->entries[reach->numEntries++] = e;
  }
  return QV_OK;
}

// A sum of finite doubles kept exactly: a fixed-point integer over the whole
// range of doubles in 32-bit digits, each held in a 64-bit word so that up to
// 2^31 terms need no carry, of which only the words the terms reached are
// kept; it is rounded to the nearest double (ties to even) when read. The
// same value in any order of the terms, and a difference of two sums of the
// same terms is exactly 0. A sum with a term that is not finite is read as
// the sum of those terms, as a plain sum would be.
class ExactSum {
 public:
  void Add(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const int32_t e = static_cast<int32_t>((bits >> 52) & 0x7ff);
    if (e == 0x7ff) {
      nonFinite_ += x;
      finite_ = false;
      return;
    }
    // x = m 2^(t - 1074): digit `at` holds bit t of the integer.
    const uint64_t m = (bits & ((uint64_t{1} << 52) - 1)) | (static_cast<uint64_t>(e != 0) << 52);
    const int32_t t = e - (e != 0);
    const int32_t at = t >> 5;
    const unsigned __int128 v = static_cast<unsigned __int128>(m) << (t & 31);
    const int64_t sign = -static_cast<int64_t>(bits >> 63);  // 0 or -1: (d ^ sign) - sign is d or -d
    if (at < lo_ || at + 2 > hi_) Cover(at, at + 2);
    w_[at] += (static_cast<int64_t>(static_cast<uint64_t>(v) & kDigit) ^ sign) - sign;
    w_[at + 1] += (static_cast<int64_t>(static_cast<uint64_t>(v >> 32) & kDigit) ^ sign) - sign;
    w_[at + 2] += (static_cast<int64_t>(static_cast<uint64_t>(v >> 64)) ^ sign) - sign;
  }
  void Subtract(const ExactSum& other) {
    if (other.lo_ <= other.hi_) {
      ExactSum o = other;
      o.Normalise();
      Normalise();
      Cover(o.lo_, o.hi_);
      for (int32_t i = o.lo_; i <= o.hi_; ++i) w_[i] -= o.w_[i];
    }
    nonFinite_ -= other.nonFinite_;
    finite_ = finite_ && other.finite_;
  }
  double Value() const {
    if (!finite_) return nonFinite_;
    if (lo_ > hi_) return 0.0;
    ExactSum s = *this;
    s.Normalise();
    // The top word carries the sign; a negative sum is read as its negation.
    const bool negative = s.w_[s.hi_] < 0;
    if (negative) {
      int64_t borrow = 0;
      for (int32_t i = s.lo_; i <= s.hi_; ++i) {
        const int64_t v = -s.w_[i] - borrow;
        borrow = v < 0 ? 1 : 0;
        s.w_[i] = v + borrow * (int64_t{1} << 32);
      }
    }
    int32_t top = s.hi_;
    while (top >= s.lo_ && s.w_[top] == 0) --top;
    if (top < s.lo_) return 0.0;
    const int32_t lead = 32 * top + 63 - __builtin_clzll(static_cast<uint64_t>(s.w_[top]));  // the top bit
    double v;
    if (lead < 53) {
      v = std::ldexp(static_cast<double>(s.Bits(0, lead + 1)), -1074);  // below 2^-1021: exact
    } else {
      uint64_t mant = s.Bits(lead - 52, 53);
      int32_t exp = lead - 52 - 1074;
      if (s.Bits(lead - 53, 1) != 0 && ((mant & 1) != 0 || s.AnyBelow(lead - 53))) {
        if (++mant == (uint64_t{1} << 53)) mant >>= 1, ++exp;
      }
      v = std::ldexp(static_cast<double>(mant), exp);
    }
    return negative ? -v : v;
  }

 private:
  static constexpr int32_t kWords = 67;  // 2^-1074 .. 2^1024 and room for the carries
  static constexpr uint64_t kDigit = 0xffffffffu;

  // Words from .. to join the kept range, zero when new.
  [[gnu::noinline]] void Cover(int32_t from, int32_t to) {
    if (lo_ > hi_) {
      lo_ = from;
      hi_ = from - 1;
    }
    while (from < lo_) w_[--lo_] = 0;
    while (to > hi_) w_[++hi_] = 0;
  }
  // Every kept word but the top one into 0 .. 2^32 - 1, the carries moved up
  // (the top word one place further up while it carries).
  void Normalise() {
    if (lo_ > hi_) return;
    for (int32_t i = lo_; i < kWords - 1; ++i) {
      const int64_t carry = w_[i] >> 32;  // floor
      if (i >= hi_ && carry == 0) break;
      if (i == hi_) Cover(i, i + 1);
      w_[i] -= carry * (int64_t{1} << 32);
      w_[i + 1] += carry;
    }
  }
  int64_t Word(int32_t i) const { return i >= lo_ && i <= hi_ ? w_[i] : 0; }
  // `count` (at most 54) bits from place `from` of a normalised sum of
  // which only the top word may hold more than 32 bits.
  uint64_t Bits(int32_t from, int32_t count) const {
    const int32_t i = from >> 5;
    unsigned __int128 v = 0;
    for (int32_t k = 2; k >= 0; --k) v = (v << 32) | static_cast<uint64_t>(Word(i + k));
    return static_cast<uint64_t>(v >> (from & 31)) & ((uint64_t{1} << count) - 1);
  }
  bool AnyBelow(int32_t place) const {
    for (int32_t i = lo_; i < (place >> 5) && i <= hi_; ++i)
      if (w_[i] != 0) return true;
    return (static_cast<uint64_t>(Word(place >> 5)) & ((uint64_t{1} << (place & 31)) - 1)) != 0;
  }

  int64_t w_[kWords];  // only w_[lo_ .. hi_] are kept
  int32_t lo_ = kWords, hi_ = kWords - 1;
  double nonFinite_ = 0.0;
  bool finite_ = true;
};

// A graph's node weights summed exactly, that sum rounded, and the sum of
// their magnitudes (for the error bounds of plain sums).
struct WeightTotal {
  ExactSum sum;
  double value = 0.0;
  double size = 0.0;
};

WeightTotal TotalWeight(const Graph* graph) {
  WeightTotal t;
  if (graph->nodeWeights != nullptr) {
    for (int32_t i = 0; i < graph->n; ++i) {
      t.sum.Add(graph->nodeWeights[i]);
      t.size += std::fabs(graph->nodeWeights[i]);
    }
    t.value = t.sum.Value();
  }
  return t;
}

// The node-weight total of `graph`, summed by the first call on it and kept
// in the record; null with QV_NOMEM when it cannot be kept.
const WeightTotal* GraphTotal(const Graph* graph, GraphReach* reach, int32_t* status) {
  static const WeightTotal kNone{};
  if (graph->nodeWeights == nullptr) return &kNone;
  if (reach->total != nullptr && reach->totalGraph == graph && reach->totalWeights == graph->nodeWeights &&
      reach->totalNodes == graph->n)
    return static_cast<const WeightTotal*>(reach->total);
  if (reach->total == nullptr) {
    reach->total = qvmAlloc(reach->env->pool, sizeof(WeightTotal), 0);
    if (reach->total == nullptr) {
      *status = QV_NOMEM;
      return nullptr;
    }
  }
  auto* total = new (reach->total) WeightTotal(TotalWeight(graph));
  reach->totalGraph = graph;
  reach->totalWeights = graph->nodeWeights;
  reach->totalNodes = graph->n;
  return total;
}

// The other-end ids of a node's adjacency, or null when the node has entries
// but no cache.
inline const int32_t* Neighbours(const Graph* graph, int32_t v, int32_t* degree) {
  const GraphNode* node = graph->nodes[v];
  *degree = node->degree;
  const int32_t* ids = GraphNode_CurrentNeighborIds(node);
  return (ids == nullptr && node->degree > 0) ? nullptr : ids;
}

void ForgetInIndex(GraphReach* reach) {
  Env_Free(reach->env, reach->inStart);
  Env_Free(reach->env, reach->inFrom);
  reach->inStart = reach->inFrom = nullptr;
  reach->inGraph = nullptr;
  reach->inNodes = reach->inLinks = 0;
}

// The in-neighbour index of a directed graph, built once per graph: a
// counting pass over the link list, then the from ends by to end.
int32_t InIndex(Graph* graph, GraphReach* reach) {
  if (reach->inGraph == graph && reach->inNodes == graph->n && reach->inLinks == graph->numLinks) return QV_OK;
  ForgetInIndex(reach);
  EngineEnv* env = reach->env;
  const int32_t n = graph->n;
  int32_t* start = Alloc<int32_t>(env, static_cast<int64_t>(n) + 1);
  int32_t* from = Alloc<int32_t>(env, graph->numLinks);
  if (start == nullptr || from == nullptr) {
    Env_Free(env, start);
    Env_Free(env, from);
    return QV_NOMEM;
  }
  int32_t m = 0;
  for (PtrListNode* p = graph->links != nullptr ? graph->links->head : nullptr; p != nullptr; p = p->next, ++m) {
    if (m == graph->numLinks) break;  // a list longer than its count is not indexed past it
    ++start[static_cast<const GraphLink*>(p->data)->to->id + 1];
  }
  for (int32_t v = 0; v < n; ++v) start[v + 1] += start[v];
  int32_t k = 0;
  for (PtrListNode* p = graph->links != nullptr ? graph->links->head : nullptr; p != nullptr && k < m;
       p = p->next, ++k) {
    const auto* l = static_cast<const GraphLink*>(p->data);
    from[start[l->to->id]++] = l->from->id;
  }
  for (int32_t v = n; v > 0; --v) start[v] = start[v - 1];
  start[0] = 0;
  reach->inGraph = graph;
  reach->inNodes = n;
  reach->inLinks = graph->numLinks;
  reach->inStart = start;
  reach->inFrom = from;
  return QV_OK;
}

// One set; `totalWeight` holds the sums of the graph's node weights (the
// callers that run many sets on one graph sum them once).
int32_t CompSet(Graph* graph, GraphReach* reach, int32_t count, const int32_t* sources, int32_t reachId,
                int32_t clusterId, int32_t maxHops, int32_t clearAfter, int32_t digraph, int32_t includeSources,
                const WeightTotal& totalWeight) {
  if (graph == nullptr || reach == nullptr) return QV_ARGERROR;
  int32_t rc = Graph_RequireInit(graph, GRATTR_REACH_INIT, u"GraphReach_Init", u"GraphReach_Comp");
  if (rc != QV_OK) return rc;
  EngineEnv* env = graph->env != nullptr ? graph->env : reach->env;
  LogHandler* log = env != nullptr ? env->log : nullptr;
  if (digraph && !(maxHops == 1 && graph->direction != 0)) {
    if (log != nullptr) (void)log->PrintMsg(log, LOG_LEVEL_ERROR, kDigraphLimit);
    return kDigraphLimit;
  }
  const int32_t n = graph->n;
  if (count < 0 || (count > 0 && sources == nullptr)) return QV_ARGERROR;
  for (int32_t i = 0; i < count; ++i) {
    if (sources[i] < 0 || sources[i] >= n) {
      if (log != nullptr) (void)log->PrintMsg(log, LOG_LEVEL_ERROR, kSubsetInvalid, sources[i]);
      return kSubsetInvalid;
    }
  }
  if (n > reach->n || graph->nodes == nullptr || (digraph && reach->inFlag == nullptr)) return QV_ARGERROR;
  if (maxHops < 1) {
    Host_AbortOnAssert();
    return QV_ARGERROR;
  }

  int32_t* reached = reach->reached;
  int32_t* marked = reach->marked;
  int32_t* colour = reach->colour;
  const double* w = graph->nodeWeights;
  if (!clearAfter) std::memset(reached, 0, sizeof(int32_t) * static_cast<size_t>(n));
  int32_t numMarked = 0;
  auto mark = [&](int32_t v) {
    if (reached[v] == 0) {
      reached[v] = 1;
      marked[numMarked++] = v;
    }
  };
  // A failure part-way leaves the flags as they were found with clearAfter.
  auto unwind = [&](int32_t status) {
    if (clearAfter)
      for (int32_t i = 0; i < numMarked; ++i) reached[marked[i]] = 0;
    return status;
  };

  // Distinct sources and their weight: a source listed twice counts once.
  int32_t distinct = 0;
  double sourceWeight = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t s = sources[i];
    mark(s);
    if (colour[s] == 0) {
      colour[s] = 1;
      ++distinct;
      if (w != nullptr) sourceWeight += w[s];
    }
  }

  int32_t numFlagged = 0;
  if (maxHops == 1 && digraph) {
    // colour still marks the sources here.
    // Without includeSources the sources stay out of both sets.
    auto flag = [&](int32_t* flags, int32_t v) {
      if (!includeSources && colour[v] != 0) return;
      if (reach->inFlag[v] == 0 && reach->outFlag[v] == 0) reach->flagged[numFlagged++] = v;
      flags[v] = 1;
    };
    if (graph->direction == 1) {
      // Each link lies in its from end's adjacency only: the out-neighbours
      // come from the neighbour ids, the in-neighbours from the index.
      rc = InIndex(graph, reach);
      if (rc != QV_OK) return unwind(rc);
      for (int32_t i = 0; i < count; ++i) {
        const int32_t s = sources[i];
        for (int32_t k = reach->inStart[s]; k < reach->inStart[s + 1]; ++k) flag(reach->inFlag, reach->inFrom[k]);
        int32_t d = 0;
        const int32_t* nb = Neighbours(graph, s, &d);
        if (nb == nullptr) return unwind(QV_ARGERROR);
        for (int32_t k = 0; k < d; ++k)
          if (nb[k] != s) flag(reach->outFlag, nb[k]);
      }
    } else {
      for (PtrListNode* p = graph->links != nullptr ? graph->links->head : nullptr; p != nullptr; p = p->next) {
        const auto* l = static_cast<const GraphLink*>(p->data);
        const int32_t f = l->from->id, t = l->to->id;
        if (colour[t] != 0) flag(reach->inFlag, f);
        if (colour[f] != 0 && t != f) flag(reach->outFlag, t);
      }
    }
    if (includeSources)
      for (int32_t i = 0; i < count; ++i) flag(reach->outFlag, sources[i]);
  }
  for (int32_t i = 0; i < count; ++i) colour[sources[i]] = 0;

  if (maxHops <= 2) {
    for (int32_t i = 0; i < count; ++i) {
      int32_t d1 = 0;
      const int32_t* nb = Neighbours(graph, sources[i], &d1);
      if (nb == nullptr) return unwind(QV_ARGERROR);
      for (int32_t k = 0; k < d1; ++k) {
        mark(nb[k]);
        if (maxHops == 1) continue;
        int32_t d2 = 0;
        const int32_t* nb2 = Neighbours(graph, nb[k], &d2);
        if (nb2 == nullptr) return unwind(QV_ARGERROR);
        for (int32_t j = 0; j < d2; ++j) mark(nb2[j]);
      }
    }
  } else {
    // Breadth-first from each source; a node at the limit is not expanded,
    // so nothing beyond L hops is ever marked. The queue lists the walk's
    // nodes, whose colours are cleared again after the walk.
    int32_t* queue = reach->queue;
    int32_t* hops = reach->hops;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t s = sources[i];
      int32_t head = 0, tail = 0;
      queue[tail++] = s;
      colour[s] = 1;
      hops[s] = 0;
      bool broken = false;
      while (head < tail && !broken) {
        const int32_t v = queue[head++];
        if (hops[v] >= maxHops) continue;
        int32_t d = 0;
        const int32_t* nb = Neighbours(graph, v, &d);
        if (nb == nullptr) {
          broken = true;
          break;
        }
        for (int32_t k = 0; k < d; ++k) {
          const int32_t u = nb[k];
          if (colour[u] != 0) continue;
          colour[u] = 1;
          hops[u] = hops[v] + 1;
          queue[tail++] = u;
          mark(u);
        }
      }
      for (int32_t k = 0; k < tail; ++k) colour[queue[k]] = 0;
      if (broken) return unwind(QV_ARGERROR);
    }
  }
  if (!includeSources)
    for (int32_t i = 0; i < count; ++i) reached[sources[i]] = 0;

  // The reached nodes, kept at the head of the marked list.
  int32_t numReached = 0;
  double reachedWeight = 0.0;
  for (int32_t i = 0; i < numMarked; ++i) {
    const int32_t v = marked[i];
    if (reached[v] == 0) continue;
    marked[numReached++] = v;
    if (w != nullptr) reachedWeight += w[v];
    if (clearAfter) reached[v] = 0;
  }

  GraphReachSource e{};
  e.reachId = reachId;
  e.clusterId = clusterId;
  e.count = numReached;
  e.countNot = n - numReached - (includeSources ? 0 : distinct);
  if (w != nullptr) {
    // The not-reached weight is the total less the reached (and source)
    // weights. Where the plain sums' rounding could be a sizeable part of it
    // (within 2^20 times its error bound of 0; the reached nodes and the
    // sources weigh at most the total in magnitude), the sums are made
    // again exactly and the difference taken exactly: the other nodes'
    // weights rounded once, 0 where no node is left and never below 0 with
    // weights that are not.
    e.countWt = reachedWeight;
    e.countNotWt = totalWeight.value - reachedWeight - (includeSources ? 0.0 : sourceWeight);
    const double bound = (numReached + distinct + 3) * 0x1p-51 * totalWeight.size;
    if (!(std::fabs(e.countNotWt) > 0x1p20 * bound)) {
      ExactSum reachedExact, notReached = totalWeight.sum;
      for (int32_t i = 0; i < numReached; ++i) reachedExact.Add(w[marked[i]]);
      notReached.Subtract(reachedExact);
      if (!includeSources) {
        ExactSum sourceExact;
        for (int32_t i = 0; i < count; ++i) {
          if (colour[sources[i]] != 0) continue;
          colour[sources[i]] = 1;
          sourceExact.Add(w[sources[i]]);
        }
        for (int32_t i = 0; i < count; ++i) colour[sources[i]] = 0;
        notReached.Subtract(sourceExact);
      }
      e.countWt = reachedExact.Value();
      e.countNotWt = notReached.Value();
    }
  }
  for (int32_t i = 0; i < numFlagged; ++i) {
    const int32_t v = reach->flagged[i];
    const bool in = reach->inFlag[v] != 0, out = reach->outFlag[v] != 0;
    const double wv = w != nullptr ? w[v] : 0.0;
    if (in) e.inCount++, e.inWt += wv;
    if (out) e.outCount++, e.outWt += wv;
    if (in != out) e.oneCount++, e.oneWt += wv;
    if (in && out) e.bothCount++, e.bothWt += wv;
    reach->inFlag[v] = reach->outFlag[v] = 0;
  }

  rc = Reserve(reach->env, &reach->entries, &reach->capacity, static_cast<int64_t>(reach->numEntries) + count);
  if (rc != QV_OK) return rc;
  for (int32_t i = 0; i < count; ++i) {
    e.source = sources[i];
    reach->entries[reach->numEntries++] = e;
  }
  return QV_OK;
}

// The thin-graph id of every subgraph node.
void OrigIds(const Graph* sub, int32_t* origId) {
  for (int32_t j = 0; j < sub->n; ++j) origId[j] = GraphNode_GetAttrInt(sub, sub->nodes[j], NODEATTR_ORIG_ID, j);
}

GraphInitFlags Request(int32_t directed, const GraphParms* graphParms) {
  GraphInitFlags request{};
  request.reach = 1;
  request.direction = directed;
  request.dropSelfLinks = graphParms != nullptr ? graphParms->dropSelfLinks : 0;
  return request;
}

int32_t LargestSize(const GraphDecomp* d) { return d->numIds > 0 ? d->pairs[d->numIds - 1].size : 0; }

}  // namespace

// ================================================================ record

GraphReach* GraphReach_Create(EngineEnv* env, int32_t n, int32_t digraph, int32_t* status) {
  if (env == nullptr || env->pool == nullptr || n < 0) {
    Set(status, QV_ARGERROR);
    return nullptr;
  }
  auto* r = Alloc<GraphReach>(env, 1);
  if (r == nullptr) {
    Set(status, QV_NOMEM);
    return nullptr;
  }
  r->env = env;
  r->n = n;
  bool ok = (r->queue = Alloc<int32_t>(env, n)) != nullptr && (r->colour = Alloc<int32_t>(env, n)) != nullptr &&
            (r->hops = Alloc<int32_t>(env, n)) != nullptr && (r->reached = Alloc<int32_t>(env, n)) != nullptr &&
            (r->marked = Alloc<int32_t>(env, n)) != nullptr;
  if (ok && digraph)
    ok = (r->inFlag = Alloc<int32_t>(env, n)) != nullptr && (r->outFlag = Alloc<int32_t>(env, n)) != nullptr &&
         (r->flagged = Alloc<int32_t>(env, n)) != nullptr;
  if (ok) ok = (r->entries = Alloc<GraphReachSource>(env, std::max(n, 1))) != nullptr;
  if (ok) r->capacity = std::max(n, 1);
  Set(status, ok ? QV_OK : QV_NOMEM);
  return r;
}

GraphReach* QVGR_GraphReach_Create(VelmarInst* inst, int32_t n, int32_t digraph, int32_t* status) {
  return GraphReach_Create(Velmar_Env(inst), n, digraph, status);
}

void GraphReach_ForgetGraph(GraphReach* reach) {
  if (reach == nullptr) return;
  ForgetInIndex(reach);
  Env_Free(reach->env, reach->total);
  reach->total = nullptr;
  reach->totalGraph = nullptr;
  reach->totalWeights = nullptr;
  reach->totalNodes = 0;
}

void GraphReach_Free(GraphReach* reach) {
  if (reach == nullptr) return;
  GraphReach_ForgetGraph(reach);
  EngineEnv* env = reach->env;
  for (void* p : {static_cast<void*>(reach->queue), static_cast<void*>(reach->colour),
                  static_cast<void*>(reach->hops), static_cast<void*>(reach->inFlag),
                  static_cast<void*>(reach->outFlag), static_cast<void*>(reach->reached),
                  static_cast<void*>(reach->marked), static_cast<void*>(reach->flagged),
                  static_cast<void*>(reach->entries)})
    Env_Free(env, p);
  Env_Free(env, reach);
}

// ================================================================ getters

int32_t* QVGR_GraphReach_GetReached(GraphReach* reach) { return reach ? reach->reached : nullptr; }
int32_t QVGR_GraphReach_GetNumSources(GraphReach* reach) { return reach ? reach->numEntries : 0; }
GraphReachSource* QVGR_GraphReach_GetSource(GraphReach* reach, int32_t i) {
  return reach ? reach->entries + i : nullptr;
}
int32_t QVGR_GraphReachSource_GetNode(GraphReachSource* src) { return src ? src->source : 0; }
int32_t QVGR_GraphReachSource_GetReachId(GraphReachSource* src) { return src ? src->reachId : 0; }
int32_t QVGR_GraphReachSource_GetClusterId(GraphReachSource* src) { return src ? src->clusterId : 0; }
int32_t QVGR_GraphReachSource_GetCount(GraphReachSource* src) { return src ? src->count : 0; }
int32_t QVGR_GraphReachSource_GetCountNot(GraphReachSource* src) { return src ? src->countNot : 0; }
int32_t QVGR_GraphReachSource_GetCountsInOut(GraphReachSource* src, int32_t* in, int32_t* out, int32_t* exactlyOne,
                                             int32_t* both) {
  if (src == nullptr) return QV_ARGERROR;
  if (in) *in = src->inCount;
  if (out) *out = src->outCount;
  if (exactlyOne) *exactlyOne = src->oneCount;
  if (both) *both = src->bothCount;
  return QV_OK;
}
double QVGR_GraphReachSource_GetCountWt(GraphReachSource* src) { return src ? src->countWt : 0.0; }
double QVGR_GraphReachSource_GetCountNotWt(GraphReachSource* src) { return src ? src->countNotWt : 0.0; }
int32_t QVGR_GraphReachSource_GetCountsInOutWt(GraphReachSource* src, double* in, double* out, double* exactlyOne,
                                               double* both) {
  if (src == nullptr) return QV_ARGERROR;
  if (in) *in = src->inWt;
  if (out) *out = src->outWt;
  if (exactlyOne) *exactlyOne = src->oneWt;
  if (both) *both = src->bothWt;
  return QV_OK;
}

// ================================================================ one graph

int32_t QVGR_GraphReach_Comp(Graph* graph, GraphReach* reach, int32_t count, const int32_t* sources,
                             int32_t reachId, int32_t clusterId, int32_t maxHops, int32_t clearAfter,
                             int32_t digraph, int32_t includeSources) {
  if (graph == nullptr || reach == nullptr || reach->env == nullptr) return QV_ARGERROR;
  int32_t rc = QV_OK;
  const WeightTotal* total = GraphTotal(graph, reach, &rc);
  if (total == nullptr) return rc;
  return CompSet(graph, reach, count, sources, reachId, clusterId, maxHops, clearAfter, digraph, includeSources,
                 *total);
}

int32_t QVGR_GraphReach_CompGraph(Graph* graph, GraphReach* reach, int32_t count, const int32_t* sources,
                                  int32_t reachId, int32_t maxHops, int32_t digraph, int32_t includeSources,
                                  int32_t* status) {
  if (reach == nullptr || reach->env == nullptr) {
    Set(status, QV_ARGERROR);
    return 0;
  }
  EngineEnv* env = reach->env;
  int32_t rc = QV_OK;
  Timer* timer = Timer_Create(env, &rc);
  if (timer == nullptr) {
    Set(status, rc != QV_OK ? rc : QV_NOMEM);
    return 0;
  }
  (void)Timer_Start(timer);
  rc = QVGR_GraphReach_Comp(graph, reach, count, sources, reachId, 0, maxHops, 0, digraph, includeSources);
  if (rc == QV_OK && env->log != nullptr) {
    (void)Timer_Sample(timer);
    static constexpr char16_t kLine[] = u"ReachId=%4d TIME after GraphReach_Comp: %8.3f";
    (void)env->log->PrintText(env->log, LOG_LEVEL_TEXT, kLine, Len(kLine), reachId, Timer_CpuSeconds(timer));
  }
  Timer_Free(timer);
  Set(status, rc);
  return 0;
}

// ================================================================ per subgraph

int32_t GraphReach_CompDecomp(EngineEnv* env, GraphThin* thin, GraphParms* graphParms, GraphReach* reach,
                              int32_t directed, const int32_t* clusterOfNode, int32_t count, const int32_t* sources,
                              int32_t reachId, int32_t maxHops, int32_t clearAfter, int32_t digraph,
                              int32_t includeSources) {
  if (env == nullptr || thin == nullptr || reach == nullptr || clusterOfNode == nullptr || count < 0 ||
      (count > 0 && sources == nullptr) || reach->n < thin->numNodes)
    return QV_ARGERROR;
  const int32_t n = thin->numNodes;
  for (int32_t i = 0; i < count; ++i) {
    if (sources[i] < 0 || sources[i] >= n) {
      if (env->log != nullptr) (void)env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, kSubsetInvalid, sources[i]);
      return kSubsetInvalid;
    }
  }
  if (!clearAfter) std::memset(reach->reached, 0, sizeof(int32_t) * static_cast<size_t>(n));
  int32_t rc = QV_OK;
  GraphDecomp* d = GraphDecomp_Create(env, 0, thin, clusterOfNode, 0, 0, nullptr, &rc);
  if (d == nullptr) return rc;
  const int32_t largest = LargestSize(d);
  GraphReach* tmp = GraphReach_Create(env, largest, digraph, &rc);
  int32_t* localIndex = Alloc<int32_t>(env, n);
  int32_t* localSources = Alloc<int32_t>(env, count);
  int32_t* origId = Alloc<int32_t>(env, largest);
  if (rc == QV_OK && (localIndex == nullptr || localSources == nullptr || origId == nullptr)) rc = QV_NOMEM;
  if (rc == QV_OK) std::fill(localIndex, localIndex + n, -1);
  const GraphInitFlags request = Request(directed, graphParms);
  for (int32_t p = 0; rc == QV_OK && p < d->numToProcess; ++p) {
    const int32_t id = d->toProcess[p].id;
    int32_t numLocal = 0;
    for (int32_t i = 0; i < count; ++i)
      if (clusterOfNode[sources[i]] == id) localSources[numLocal++] = sources[i];
    if (numLocal == 0) continue;
    Graph* sub = GraphDecomp_BuildSubgraph(env, thin, clusterOfNode, id, localIndex, directed, d->nodeLists[id],
                                           d->linkLists[id], &request, nullptr, &rc);
    if (sub == nullptr) break;
    for (int32_t i = 0; i < numLocal; ++i) localSources[i] = localIndex[localSources[i]];
    OrigIds(sub, origId);
    tmp->numEntries = 0;
    rc = CompSet(sub, tmp, numLocal, localSources, reachId, id, maxHops, clearAfter, digraph, includeSources,
                 TotalWeight(sub));
    if (rc == QV_OK) {
      for (int32_t j = 0; j < sub->n; ++j) reach->reached[origId[j]] = tmp->reached[j];
      rc = AppendTo(reach, tmp->entries, tmp->numEntries, origId);
    }
    for (int32_t j = 0; j < sub->n; ++j) localIndex[origId[j]] = -1;
    GraphReach_ForgetGraph(tmp);
    Graph_Free(sub);
  }
  Env_Free(env, origId);
  Env_Free(env, localSources);
  Env_Free(env, localIndex);
  GraphReach_Free(tmp);
  GraphDecomp_Free(d);
  return rc;
}

int32_t QVGR_GraphReach_CompDecomp(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms, GraphReach* reach,
                                   int32_t directed, const int32_t* clusterOfNode, int32_t count,
                                   const int32_t* sources, int32_t reachId, int32_t maxHops, int32_t clearAfter,
                                   int32_t digraph, int32_t includeSources) {
  return GraphReach_CompDecomp(Velmar_Env(inst), thin, graphParms, reach, directed, clusterOfNode, count, sources,
                               reachId, maxHops, clearAfter, digraph, includeSources);
}

// ================================================================ threaded

namespace {

// What the workers share (read only) and each worker's own results.
struct ReachRun {
  EngineEnv* env;
  const GraphThin* thin;
  const int32_t* cluster;
  const GraphDecomp* decomp;
  GraphInitFlags request;
  // Sources grouped by cluster, then reach id, then list order: the slice of
  // cluster c is order[start[c] .. start[c + 1]).
  const int32_t* sources;
  const int32_t* reachIds;
  const int32_t* order;
  const int32_t* start;
  int32_t eachSource;
  int32_t largest;
  int32_t largestSlice;  // most sources of one cluster (a source may be listed often)
  int32_t maxHops, clearAfter, digraph, includeSources;
  bool second;
  // The results, sized before the threads start: cluster c's entries go to
  // out[at[c] ..), in the order of the chunks and, within one, of its ids,
  // so each worker writes its own ranges without a lock.
  GraphReachSource* out1;
  GraphReachSource* out2;
  const int64_t* at;
};

struct ReachTask {
  ReachRun* run;
  GenThread* thread;
  const WorkChunk* chunk;
  int32_t status;
};

// The entries cluster c's sets give: one per listed source.
int64_t ClusterEntries(const ReachRun& run, int32_t c) {
  if (run.decomp->nodeLists[c]->count == 0) return 0;
  return run.eachSource ? run.decomp->nodeLists[c]->count : run.start[c + 1] - run.start[c];
}

int32_t Locked(QvLock* lock, auto f) {
  lock->ops->acquire(lock, 1, 1);
  const int32_t rc = f();
  lock->ops->release(lock);
  return rc;
}

// Runs every set of cluster `id` into u (and t); the local sources go
// through `buf`.
int32_t RunCluster(ReachTask* task, EngineEnv* env, int32_t id, GraphReach* u, GraphReach* t, int32_t* localIndex,
                   int32_t* origId, int32_t* buf) {
  const ReachRun& run = *task->run;
  const IntVec* nodes = run.decomp->nodeLists[id];
  if (nodes->count == 0) return QV_OK;
  if (!run.eachSource && run.start[id] == run.start[id + 1]) return QV_OK;
  int32_t rc = QV_OK;
  Graph* sub = GraphDecomp_BuildSubgraph(env, run.thin, run.cluster, id, localIndex, run.request.direction, nodes,
                                         run.decomp->linkLists[id], &run.request, nullptr, &rc);
  if (sub == nullptr) return rc;
  OrigIds(sub, origId);
  const WeightTotal total = TotalWeight(sub);
  u->numEntries = 0;
  if (t != nullptr) t->numEntries = 0;
  auto runSet = [&](int32_t num, const int32_t* local, int32_t reachId) {
    int32_t r = CompSet(sub, u, num, local, reachId, id, run.second ? 1 : run.maxHops, run.clearAfter, run.digraph,
                        run.includeSources, total);
    if (r == QV_OK && t != nullptr)
      r = CompSet(sub, t, num, local, reachId, id, 2, run.clearAfter, 0, run.includeSources, total);
    return r;
  };
  if (run.eachSource) {
    for (int32_t j = 0; rc == QV_OK && j < sub->n; ++j) rc = runSet(1, &j, origId[j] + 1);
  } else {
    for (int32_t k = run.start[id]; rc == QV_OK && k < run.start[id + 1];) {
      const int32_t reachId = run.reachIds[run.order[k]];
      int32_t num = 0;
      for (; k < run.start[id + 1] && run.reachIds[run.order[k]] == reachId; ++k)
        buf[num++] = localIndex[run.sources[run.order[k]]];
      rc = runSet(num, buf, reachId);
    }
  }
  for (int32_t j = 0; j < sub->n; ++j) localIndex[origId[j]] = -1;
  GraphReach_ForgetGraph(u);
  Graph_Free(sub);
  if (rc != QV_OK) return rc;
  if (u->numEntries != ClusterEntries(run, id) || (t != nullptr && t->numEntries != u->numEntries))
    return QV_ARGERROR;
  auto place = [&](GraphReachSource* out, const GraphReach* from) {
    for (int32_t i = 0; i < from->numEntries; ++i) {
      out[run.at[id] + i] = from->entries[i];
      out[run.at[id] + i].source = origId[from->entries[i].source];
    }
  };
  place(run.out1, u);
  if (t != nullptr) place(run.out2, t);
  return QV_OK;
}

int32_t GraphReach_SubgraphWorker(void* arg) {
  auto* task = static_cast<ReachTask*>(arg);
  const ReachRun& run = *task->run;
  QvPoolDesc desc{};
  desc.word0 = 1;
  QvPool* pool = Host_Kernel()->qvPoolCreate(&desc, nullptr, "GraphReach_MemPool");
  int32_t rc = pool != nullptr ? QV_OK : QV_NOMEM;
  if (pool != nullptr) {
    EngineEnv env{};
    env.pool = pool;
    const int32_t n = run.thin->numNodes;
    GraphReach* u = GraphReach_Create(&env, run.largest, run.digraph, &rc);
    GraphReach* t = nullptr;
    if (rc == QV_OK && run.second) t = GraphReach_Create(&env, run.largest, 0, &rc);
    int32_t* localIndex = Alloc<int32_t>(&env, n);
    int32_t* origId = Alloc<int32_t>(&env, run.largest);
    int32_t* buf = Alloc<int32_t>(&env, run.largestSlice);
    if (rc == QV_OK && (localIndex == nullptr || origId == nullptr || buf == nullptr)) rc = QV_NOMEM;
    if (rc == QV_OK) std::fill(localIndex, localIndex + n, -1);
    const WorkChunk& chunk = *task->chunk;
    GenThread* th = task->thread;
    for (int32_t i = 0; rc == QV_OK && i < chunk.length; ++i) {
      if (i % 1000 == 0) {
        static constexpr char16_t kLine[] = u"Thread id=%d i=%d of %d subgraphs";
        (void)Locked(th->lock, [&] { return Jnl_PrintText(th->journal, LOG_LEVEL_NOTE, kLine, Len(kLine), th->id, i,
                                                          chunk.length); });
        (void)Jnl_PrintText(th->journalAll, LOG_LEVEL_NOTE, kLine, Len(kLine), th->id, i, chunk.length);
      }
      rc = RunCluster(task, &env, chunk.ids[i], u, t, localIndex, origId, buf);
    }
    const int32_t rcPool = qvPoolDestroy(pool);
    if (rc == QV_OK) rc = rcPool;
  }
  task->status = rc;
  qvTaskSetFinished(Host_Kernel()->qvTaskCurrent());
  return rc;
}

}  // namespace

int32_t GraphReach_CompDecompAllThreaded(EngineEnv* env, GraphThin* thin, GraphParms* graphParms, GraphReach* reach,
                                         GraphReach* reach2, int32_t directed, const int32_t* clusterOfNode,
                                         int32_t count, const int32_t* sources, const int32_t* reachIds,
                                         int32_t nThreads, int32_t maxHops, int32_t clearAfter, int32_t digraph,
                                         int32_t includeSources, int32_t eachSource) {
  if (env == nullptr || thin == nullptr || reach == nullptr || clusterOfNode == nullptr || nThreads < 1 ||
      count < 0)
    return QV_ARGERROR;
  const int32_t n = thin->numNodes;
  if (!eachSource) {
    if (count == 0) return QV_OK;
    if (sources == nullptr || reachIds == nullptr) return QV_ARGERROR;
    for (int32_t i = 0; i < count; ++i) {
      if (sources[i] < 0 || sources[i] >= n) {
        if (env->log != nullptr) (void)env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, kSubsetInvalid, sources[i]);
        return kSubsetInvalid;
      }
    }
    if (*std::max_element(reachIds, reachIds + count) <= 0) return QV_OK;
  }
  if (digraph && !((reach2 != nullptr || maxHops == 1) && directed)) {
    if (env->log != nullptr) (void)env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, kDigraphLimit);
    return kDigraphLimit;
  }
  if (maxHops < 1) {
    Host_AbortOnAssert();
    return QV_ARGERROR;
  }

  // The histogram is printed whatever the log level.
  int32_t rc = QV_OK;
  GraphDecomp* d = GraphDecomp_Create(env, 2, thin, clusterOfNode, 0, 0, nullptr, &rc);
  if (d == nullptr) return rc;
  const int32_t numIds = d->numIds;

  // Sources grouped by cluster, reach id and list order; reach ids below 1
  // belong to no set.
  int32_t* order = Alloc<int32_t>(env, count);
  int32_t* start = Alloc<int32_t>(env, static_cast<int64_t>(numIds) + 1);
  if (order == nullptr || start == nullptr) rc = QV_NOMEM;
  int32_t numOrdered = 0;
  if (rc == QV_OK && !eachSource) {
    for (int32_t i = 0; i < count; ++i)
      if (reachIds[i] >= 1) order[numOrdered++] = i;
    std::stable_sort(order, order + numOrdered, [&](int32_t a, int32_t b) {
      const int32_t ca = clusterOfNode[sources[a]], cb = clusterOfNode[sources[b]];
      return ca != cb ? ca < cb : reachIds[a] < reachIds[b];
    });
    for (int32_t k = 0; k < numOrdered; ++k) ++start[clusterOfNode[sources[order[k]]] + 1];
    for (int32_t c = 0; c < numIds; ++c) start[c + 1] += start[c];
  }

  ReachRun run{};
  run.env = env;
  run.thin = thin;
  run.cluster = clusterOfNode;
  run.decomp = d;
  run.request = Request(directed, graphParms);
  run.sources = sources;
  run.reachIds = reachIds;
  run.order = order;
  run.start = start;
  run.eachSource = eachSource;
  run.largest = LargestSize(d);
  for (int32_t c = 0; start != nullptr && c < numIds; ++c)
    run.largestSlice = std::max(run.largestSlice, start[c + 1] - start[c]);
  run.maxHops = maxHops;
  run.clearAfter = clearAfter;
  run.digraph = digraph;
  run.includeSources = includeSources;
  run.second = reach2 != nullptr;

  const int32_t threads = nThreads;
  WorkChunks* chunks = nullptr;
  QvLock* lock = nullptr;
  auto* tasks = Alloc<ReachTask>(env, threads);
  if (rc == QV_OK && tasks == nullptr) rc = QV_NOMEM;
  if (rc == QV_OK) chunks = WorkChunks_Create(env, threads, numIds / threads + 1, &rc);
  if (rc == QV_OK) rc = WorkChunks_DealRoundRobin(chunks, numIds, threads);
  if (rc == QV_OK && (lock = Host_Kernel()->qvLockCreate("lock")) == nullptr) rc = QV_NOMEM;
  // Room for every entry, placed chunk by chunk as the merge of per-thread
  // lists would put them.
  int64_t* at = Alloc<int64_t>(env, numIds);
  int64_t total = 0;
  if (rc == QV_OK && at == nullptr) rc = QV_NOMEM;
  for (int32_t k = 0; rc == QV_OK && k < threads; ++k) {
    const WorkChunk& chunk = chunks->chunks[k];
    for (int32_t i = 0; i < chunk.length; ++i) {
      at[chunk.ids[i]] = total;
      total += ClusterEntries(run, chunk.ids[i]);
    }
  }
  if (rc == QV_OK) rc = Reserve(reach->env, &reach->entries, &reach->capacity, reach->numEntries + total);
  if (rc == QV_OK && reach2 != nullptr)
    rc = Reserve(reach2->env, &reach2->entries, &reach2->capacity, reach2->numEntries + total);
  if (rc == QV_OK) {
    run.out1 = reach->entries + reach->numEntries;
    run.out2 = reach2 != nullptr ? reach2->entries + reach2->numEntries : nullptr;
  }
  run.at = at;
  for (int32_t k = 0; rc == QV_OK && k < threads; ++k) {
    tasks[k].run = &run;
    tasks[k].chunk = &chunks->chunks[k];
    tasks[k].thread = GenThread_Create(env, k, GraphReach_SubgraphWorker, &tasks[k], lock, &rc);
  }
  // The list is made before any worker runs: from then on the workers
  // allocate from this pool (under the lock), and this thread does not.
  GenThread** list = Alloc<GenThread*>(env, threads);
  if (rc == QV_OK && list == nullptr) rc = QV_NOMEM;
  // A thread that cannot be started is out of memory; those already running
  // are waited for before anything they read is released.
  int32_t started = 0;
  for (; rc == QV_OK && started < threads; ++started) {
    list[started] = tasks[started].thread;
    if (GenThread_Start(tasks[started].thread) != QV_OK) rc = QV_NOMEM;
  }
  if (started > 0) {
    const int32_t rcWait = GenThread_WaitAll(list, started, lock, env, 0, 1000);
    if (rc == QV_OK) rc = rcWait;
  }
  Env_Free(env, list);
  // Join every thread before anything it reads is freed.
  if (tasks != nullptr) {
    for (int32_t k = 0; k < threads; ++k) {
      if (tasks[k].thread == nullptr) continue;
      const int32_t rcFree = GenThread_Free(env, tasks[k].thread);
      if (rc == QV_OK) rc = rcFree;
    }
    for (int32_t k = 0; rc == QV_OK && k < started; ++k) rc = tasks[k].status;
    if (rc == QV_OK) {
      reach->numEntries += static_cast<int32_t>(total);
      if (reach2 != nullptr) reach2->numEntries += static_cast<int32_t>(total);
    }
  }
  Env_Free(env, at);
  if (lock != nullptr) lock->ops->free(lock);
  WorkChunks_Free(env, chunks);
  Env_Free(env, tasks);
  Env_Free(env, start);
  Env_Free(env, order);
  GraphDecomp_Free(d);
  return rc;
}

int32_t QVGR_GraphReach_CompDecompAllThreaded(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms,
                                              GraphReach* reach, GraphReach* reach2, int32_t directed,
                                              const int32_t* clusterOfNode, int32_t count, const int32_t* sources,
                                              const int32_t* reachIds, int32_t nThreads, int32_t maxHops,
                                              int32_t clearAfter, int32_t digraph, int32_t includeSources,
                                              int32_t eachSource) {
  return GraphReach_CompDecompAllThreaded(Velmar_Env(inst), thin, graphParms, reach, reach2, directed,
                                          clusterOfNode, count, sources, reachIds, nThreads, maxHops, clearAfter,
                                          digraph, includeSources, eachSource);
}
