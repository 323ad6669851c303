// Maximal cliques (see grclique.h).
#include "structure/grclique.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>

#include "graph/grderive.h"
#include "graph/graph.h"
#include "base/grparmtab.h"
#include "base/grtimer.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

constexpr int32_t kStopTime = -1;
constexpr int32_t kStopCount = -2;

constexpr ParmIntOption kCliqueInts[] = {
    Parm_AnyInt(kCliqueParmLogLevel, offsetof(GraphCliqueParms, logLevel)),
    Parm_AnyInt(kCliqueParmMaxCliques, offsetof(GraphCliqueParms, maxCliques)),
};
constexpr ParmDblOption kCliqueDoubles[] = {
    {kCliqueParmMaxTime, offsetof(GraphCliqueParms, maxTime), -std::numeric_limits<double>::infinity(),
     std::numeric_limits<double>::infinity()},
};

template <size_t N>
void Text(EngineEnv* env, int32_t level, const char16_t (&fmt)[N], auto... args) {
  if (env != nullptr && env->log != nullptr)
    env->log->PrintText(env->log, level, fmt, static_cast<int32_t>(N - 1), args...);
}

int32_t RefuseDirected(EngineEnv* env) {
  static constexpr char16_t kName[] = u"clique";
  if (env != nullptr && env->log != nullptr)
    env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, QVEGR_UNDIRECTED_ONLY, static_cast<int32_t>(std::size(kName) - 1),
                       kName);
  return QVEGR_UNDIRECTED_ONLY;
}

// The state both searches share: the list, the limits, the timer, the
// failure and the stop status.
class CliqueRun {
 public:
  CliqueRun(const GraphCliqueParms* parms, GraphClique* list, int32_t traceThreshold)
      : env_(parms->env), parms_(parms), list_(list), threshold_(traceThreshold) {}
  ~CliqueRun() { Timer_Free(timer_); }

  [[nodiscard]] int32_t Start() {
    int32_t rc = QV_OK;
    timer_ = Timer_Create(env_, &rc);
    if (timer_ == nullptr) return rc != QV_OK ? rc : QV_NOMEM;
    Timer_Start(timer_);
    return QV_OK;
  }

  // CPU seconds above the limit; no limit set needs no clock reading.
  bool TimeOver() {
    if (!(parms_->maxTime < DBL_MAX)) return false;
    return Timer_CpuSeconds(timer_) > parms_->maxTime;  // samples the clock
  }
  void StopOnTime() { stop_ = kStopTime; }

  void Record(const int32_t* nodes, int32_t size) {
    status_ = GraphClique_Add(list_, nodes, size);
    if (status_ != QV_OK) return;
    const int32_t index = list_->count - 1;
    const int32_t level = parms_->logLevel;
    if (level > threshold_ || (level == threshold_ && index % 1000 == 0))
      Text(env_, LOG_LEVEL_TEXT, u"clique %6d length:%4d", index, size);
    if (list_->count > parms_->maxCliques) stop_ = kStopCount;
  }

  void Fail(int32_t status) { status_ = status; }
  bool Done() const { return status_ != QV_OK || stop_ != 0; }
  int32_t Status() const { return status_; }
  int32_t LogLevel() const { return parms_->logLevel; }
  GraphClique* List() const { return list_; }
  EngineEnv* Env() const { return env_; }

  // The stop warning, once; the backtracking reports only the time stop.
  void ReportStop(bool countStopToo) const {
    if (stop_ == kStopTime) {
      Text(env_, LOG_LEVEL_WARNING, u"Clique algorithm stopped on max time");
      Text(env_, LOG_LEVEL_WARNING,
           u"The CLIQUE result is partial: the search stopped at MAXTIME=%g seconds and more maximal cliques may "
           u"exist. Raise MAXTIME= to find them.",
           parms_->maxTime);
    }
    if (stop_ == kStopCount && countStopToo) {
      Text(env_, LOG_LEVEL_WARNING, u"Clique algorithm stopped on max number of cliques");
      Text(env_, LOG_LEVEL_WARNING,
           u"The CLIQUE result is partial: the search stopped once more than MAXCLIQUES=%d cliques were found and "
           u"more maximal cliques may exist. Raise MAXCLIQUES= to find them.",
           parms_->maxCliques);
    }
  }

 private:
  EngineEnv* env_;
  const GraphCliqueParms* parms_;
  GraphClique* list_;
  int32_t threshold_;
  Timer* timer_ = nullptr;
  int32_t status_ = QV_OK;
  int32_t stop_ = 0;
};

// Int arrays taken and given back in LIFO order, from chunks of the pool
// kept for reuse: one search level takes its arrays on entry and returns
// them on exit, so deep searches allocate only when they reach new depth.
class IntArena {
 public:
  explicit IntArena(EngineEnv* env) : env_(env) {}
  ~IntArena() {
    for (int32_t c = 0; c < used_; ++c) Env_Free(env_, chunks_[c].data);
  }
  IntArena(const IntArena&) = delete;
  IntArena& operator=(const IntArena&) = delete;

  struct Mark {
    int32_t chunk;
    size_t top;
  };
  Mark GetMark() const { return {cur_, cur_ >= 0 ? chunks_[cur_].top : 0}; }
  void Release(Mark m) {
    for (int32_t c = m.chunk + 1; c <= cur_; ++c) chunks_[c].top = 0;
    cur_ = m.chunk;
    if (cur_ >= 0) chunks_[cur_].top = m.top;
  }

  // `count` ints, or null without memory.
  int32_t* Take(size_t count) {
    if (cur_ >= 0 && chunks_[cur_].cap - chunks_[cur_].top >= count) {
      int32_t* p = chunks_[cur_].data + chunks_[cur_].top;
      chunks_[cur_].top += count;
      return p;
    }
    const int32_t next = cur_ + 1;
    if (next >= kMaxChunks) return nullptr;
    if (next == used_ || chunks_[next].cap < count) {
      const size_t cap = std::max(count, next > 0 ? 2 * chunks_[next - 1].cap : kFirstChunk);
      auto* data = static_cast<int32_t*>(qvmAlloc(env_->pool, cap * sizeof(int32_t), 0));
      if (data == nullptr) return nullptr;
      if (next < used_)
        Env_Free(env_, chunks_[next].data);
      else
        ++used_;
      chunks_[next] = {data, cap, 0};
    }
    cur_ = next;
    chunks_[cur_].top = count;
    return chunks_[cur_].data;
  }

 private:
  static constexpr int32_t kMaxChunks = 48;
  static constexpr size_t kFirstChunk = size_t{1} << 16;
  struct Chunk {
    int32_t* data;
    size_t cap;
    size_t top;
  };
  EngineEnv* env_;
  Chunk chunks_[kMaxChunks] = {};
  int32_t used_ = 0;
  int32_t cur_ = -1;
};

// Marks per node stamped with a token, so one node's neighbours are marked
// in O(degree) and tested in O(1) without clearing between uses.
class NodeMarks {
 public:
  NodeMarks(uint32_t* marks, int32_t n) : marks_(marks), n_(n) {}
  uint32_t Fresh() {
    if (token_ == UINT32_MAX) {
      std::memset(marks_, 0, sizeof(uint32_t) * static_cast<size_t>(std::max(n_, 1)));
      token_ = 0;
    }
    return ++token_;
  }
  void Set(int32_t v, uint32_t token) { marks_[v] = token; }
  bool Has(int32_t v, uint32_t token) const { return marks_[v] == token; }

 private:
  uint32_t* marks_;
  int32_t n_;
  uint32_t token_ = 0;
};

// The search of one node's neighbourhood on its own link matrix: every
// array of a search below node i holds neighbours of i only, so they get
// local ids (their order in i's neighbour list) and one bit row each.
struct LocalSpace {
  int32_t* localOf;   // n entries, -1 outside the neighbourhood being searched
  int32_t* toGlobal;  // kLocalMax entries
  int32_t* clique;    // n + 1 entries: a recorded clique in node ids
  uint64_t* matrix;   // rows of the neighbourhood's size, grown as needed
  size_t capacity;    // words of matrix
};

// Neighbourhoods from this many nodes up (to kLocalMax) are searched on a
// link matrix of their own when the graph has none.
constexpr int32_t kLocalMin = 24;
constexpr int32_t kLocalMax = 8192;

// Bron and Kerbosch's second algorithm over the neighbour-id caches. The
// arrays are 1-based as in the published algorithm: old[1..ne] excluded,
// old[ne+1..ce] candidates.
class BronKerbosch {
 public:
  // `matrix` (or null): one bit per node pair, row-major, `words` 64-bit
  // words per row, for graphs small enough to afford it. `local` (or null):
  // room for the neighbourhood matrices of a graph without one.
  BronKerbosch(Graph* graph, CliqueRun* run, IntArena* arena, int32_t* compsub, uint32_t* marksA, uint32_t* marksB,
               const uint64_t* matrix, size_t words, LocalSpace* local = nullptr)
      : graph_(graph), run_(run), arena_(arena), compsub_(compsub), cand_(marksA, graph->n), adj_(marksB, graph->n),
        matrix_(matrix), words_(words), local_(local) {}

  void Outer(int32_t* processed) {
    const int32_t n = graph_->n;
    for (int32_t i = 0; i < n; ++i) {
      if (run_->TimeOver()) {
        run_->StopOnTime();
        return;
      }
      const int32_t* nb = Nbrs(i);
      const int32_t deg = Deg(i);
      const IntArena::Mark mark = arena_->GetMark();
      int32_t* old = arena_->Take(static_cast<size_t>(deg) + 1);
      if (old == nullptr) {
        run_->Fail(QV_NOMEM);
        return;
      }
      // Processed neighbours first (excluded), then the others; a self link
      // is no candidate of its own node.
      const bool local = matrix_ == nullptr && MapLocal(i, nb, deg);
      const auto id = [&](int32_t v) { return local ? local_->localOf[v] : v; };
      int32_t ce = 0;
      for (int32_t k = 0; k < deg; ++k)
        if (nb[k] != i && processed[nb[k]]) old[++ce] = id(nb[k]);
      const int32_t ne = ce;
      for (int32_t k = 0; k < deg; ++k)
        if (nb[k] != i && !processed[nb[k]]) old[++ce] = id(nb[k]);
      compsub_[1] = i;
      if (local) {
        BronKerbosch sub(graph_, run_, arena_, compsub_, nullptr, nullptr, local_->matrix, localWords_);
        sub.toGlobal_ = local_->toGlobal;
        sub.clique_ = local_->clique;
        sub.clen_ = 1;
        sub.Extend(old, ne, ce);
        UnmapLocal();
      } else {
        clen_ = 1;
        Extend(old, ne, ce);
      }
      arena_->Release(mark);
      if (run_->Done()) return;
      processed[i] = 1;
    }
  }

 private:
  // A scan of a node's neighbour ids beats binary searches of it when it is
  // not much longer than the array the searches would come from.
  static constexpr int32_t kScanFactor = 8;

  const int32_t* Nbrs(int32_t v) const { return graph_->nodes[v]->nbrIds; }
  int32_t Deg(int32_t v) const { return graph_->nodes[v]->degree; }

  // Local ids and the link matrix of node i's neighbours (self link left
  // out), when the neighbourhood is within the local sizes, has no repeated
  // neighbour and its matrix fits; false leaves the search on node ids.
  bool MapLocal(int32_t i, const int32_t* nb, int32_t deg) {
    if (local_ == nullptr || deg < kLocalMin || deg > kLocalMax) return false;
    for (int32_t k = 1; k < deg; ++k)
      if (nb[k] == nb[k - 1]) return false;
    int32_t d = 0;
    for (int32_t k = 0; k < deg; ++k)
      if (nb[k] != i) local_->toGlobal[d++] = nb[k];
    const size_t words = (static_cast<size_t>(d) + 63) / 64;
    const size_t need = words * static_cast<size_t>(d);
    if (need > local_->capacity) {
      const size_t cap = std::max(need, 2 * local_->capacity);
      auto* grown = static_cast<uint64_t*>(qvmAlloc(run_->Env()->pool, sizeof(uint64_t) * cap, QV_ALLOC_ZERO));
      if (grown == nullptr) return false;
      Env_Free(run_->Env(), local_->matrix);
      local_->matrix = grown;
      local_->capacity = cap;
    }
    for (int32_t a = 0; a < d; ++a) local_->localOf[local_->toGlobal[a]] = a;
    uint64_t* m = local_->matrix;
    for (int32_t a = 0; a < d; ++a) {
      const int32_t u = local_->toGlobal[a];
      const int32_t* un = Nbrs(u);
      uint64_t* row = m + static_cast<size_t>(a) * words;
      for (int32_t k = 0, du = Deg(u); k < du; ++k) {
        const int32_t b = local_->localOf[un[k]];
        if (b >= 0) row[b >> 6] |= uint64_t{1} << (b & 63);
      }
    }
    localWords_ = words;
    localSize_ = d;
    return true;
  }

  // The local ids and the matrix back to empty.
  void UnmapLocal() {
    for (int32_t a = 0; a < localSize_; ++a) local_->localOf[local_->toGlobal[a]] = -1;
    std::memset(local_->matrix, 0, sizeof(uint64_t) * localWords_ * static_cast<size_t>(localSize_));
  }

  // The current clique, in node ids.
  void RecordClique() {
    if (toGlobal_ == nullptr) {
      run_->Record(compsub_ + 1, clen_);
      return;
    }
    clique_[0] = compsub_[1];
    for (int32_t k = 2; k <= clen_; ++k) clique_[k - 1] = toGlobal_[compsub_[k]];
    run_->Record(clique_, clen_);
  }

  // a != b: a bit of the matrix, or a binary search of the shorter
  // neighbour list.
  bool Linked(int32_t a, int32_t b) const {
    if (matrix_ != nullptr) return (matrix_[static_cast<size_t>(a) * words_ + (b >> 6)] >> (b & 63)) & 1;
    if (Deg(a) > Deg(b)) std::swap(a, b);
    const int32_t* first = Nbrs(a);
    const int32_t* last = first + Deg(a);
    const int32_t* it = std::lower_bound(first, last, b);
    return it != last && *it == b;
  }

  // Candidates (old[ne+1..ce], marked with candTok) not linked to p, where p
  // counts as linked to itself; counting may stop once it reaches `limit`.
  int32_t Disconnections(int32_t p, const int32_t* old, int32_t ne, int32_t ce, bool pIsCand, uint32_t candTok,
                         int32_t limit) const {
    const int32_t nc = ce - ne;
    if (matrix_ == nullptr && Deg(p) <= kScanFactor * nc) {
      const int32_t* nb = Nbrs(p);
      int32_t linked = 0;
      for (int32_t k = 0, d = Deg(p); k < d; ++k)
        if (nb[k] != p && cand_.Has(nb[k], candTok)) ++linked;
      return nc - linked - (pIsCand ? 1 : 0);
    }
    int32_t count = 0;
    for (int32_t j = ne + 1; j <= ce && count < limit; ++j)
      if (old[j] != p && !Linked(p, old[j])) ++count;
    return count;
  }

  // disc[j] = 1 for the candidates not linked to p (p itself excluded).
  void FlagDisconnected(int32_t p, const int32_t* old, int32_t ne, int32_t ce, int32_t* disc) {
    if (matrix_ == nullptr && Deg(p) <= kScanFactor * (ce - ne)) {
      const uint32_t tok = adj_.Fresh();
      const int32_t* nb = Nbrs(p);
      for (int32_t k = 0, d = Deg(p); k < d; ++k) adj_.Set(nb[k], tok);
      for (int32_t j = ne + 1; j <= ce; ++j) disc[j] = old[j] != p && !adj_.Has(old[j], tok);
    } else {
      for (int32_t j = ne + 1; j <= ce; ++j) disc[j] = old[j] != p && !Linked(p, old[j]);
    }
  }

  // fresh[1..newne] = old[1..ne] linked to sel, then old[ne+2..ce] linked
  // to sel up to fresh[newce], both in order.
  void Narrow(int32_t sel, const int32_t* old, int32_t ne, int32_t ce, int32_t* fresh, int32_t* newne,
              int32_t* newce) {
    int32_t k = 0;
    if (matrix_ == nullptr && Deg(sel) <= kScanFactor * ce) {
      const uint32_t tok = adj_.Fresh();
      const int32_t* nb = Nbrs(sel);
      for (int32_t e = 0, d = Deg(sel); e < d; ++e) adj_.Set(nb[e], tok);
      for (int32_t i = 1; i <= ne; ++i)
        if (adj_.Has(old[i], tok)) fresh[++k] = old[i];
      *newne = k;
      for (int32_t i = ne + 2; i <= ce; ++i)
        if (adj_.Has(old[i], tok)) fresh[++k] = old[i];
    } else {
      for (int32_t i = 1; i <= ne; ++i)
        if (Linked(sel, old[i])) fresh[++k] = old[i];
      *newne = k;
      for (int32_t i = ne + 2; i <= ce; ++i)
        if (Linked(sel, old[i])) fresh[++k] = old[i];
    }
    *newce = k;
  }

  void Extend(int32_t* old, int32_t ne, int32_t ce) {
    if (ce == 0) return;
    // Pivot: the node of the array with the fewest disconnections from the
    // candidates; the first such in array order.
    // The candidates' marks serve the neighbour scans, which a matrix needs not.
    const uint32_t candTok = matrix_ == nullptr ? cand_.Fresh() : 0;
    if (matrix_ == nullptr)
      for (int32_t j = ne + 1; j <= ce; ++j) cand_.Set(old[j], candTok);
    int32_t minCount = ce;
    int32_t pivotAt = 0;
    for (int32_t i = 1; i <= ce && minCount != 0; ++i) {
      const int32_t count = Disconnections(old[i], old, ne, ce, i > ne, candTok, minCount);
      if (count < minCount) {
        minCount = count;
        pivotAt = i;
      }
    }
    const bool pivotIsCand = pivotAt > ne;
    const int32_t reps = minCount + (pivotIsCand ? 1 : 0);
    if (reps == 0) return;

    const IntArena::Mark mark = arena_->GetMark();
    int32_t* fresh = arena_->Take(2 * (static_cast<size_t>(ce) + 1));
    if (fresh == nullptr) {
      run_->Fail(QV_NOMEM);
      return;
    }
    int32_t* disc = fresh + ce + 1;
    const int32_t fixp = old[pivotAt];
    int32_t s = pivotAt;
    if (minCount > 0) {
      FlagDisconnected(fixp, old, ne, ce, disc);
      if (!pivotIsCand) {  // the last candidate not linked to the pivot
        s = ce;
        while (!disc[s]) --s;
      }
    }
    for (int32_t rep = reps; rep >= 1; --rep) {
      std::swap(old[s], old[ne + 1]);
      if (minCount > 0) std::swap(disc[s], disc[ne + 1]);
      const int32_t sel = old[ne + 1];
      int32_t newne = 0, newce = 0;
      Narrow(sel, old, ne, ce, fresh, &newne, &newce);
      compsub_[++clen_] = sel;
      if (newce == 0)
        RecordClique();
      else if (newne < newce)
        Extend(fresh, newne, newce);
      --clen_;
      if (run_->Done()) break;
      ++ne;
      if (rep > 1) {  // the next candidate not linked to the pivot
        s = ne + 1;
        while (s < ce && !disc[s]) ++s;
      }
    }
    arena_->Release(mark);
  }

  Graph* graph_;
  CliqueRun* run_;
  IntArena* arena_;
  int32_t* compsub_;  // the current clique, from index 1
  int32_t clen_ = 0;
  NodeMarks cand_;    // the candidates of the level choosing its pivot
  NodeMarks adj_;     // one node's neighbours
  const uint64_t* matrix_;
  size_t words_;
  LocalSpace* local_;
  const int32_t* toGlobal_ = nullptr;  // the ids of a neighbourhood's search
  int32_t* clique_ = nullptr;
  size_t localWords_ = 0;
  int32_t localSize_ = 0;
};

// Graphs up to this many nodes get the link matrix (at most 8 MiB).
constexpr int32_t kMatrixNodes = 8192;

// Maximal independent sets of the complement graph by backtracking over the
// nodes in id order; cnt[v] counts the chosen nodes v conflicts with.
class ComplementBacktrack {
 public:
  ComplementBacktrack(Graph* comp, CliqueRun* run, int32_t* cnt, int32_t* markStart, int32_t* marks,
                      int32_t* clique)
      : comp_(comp), run_(run), n_(comp->n), cnt_(cnt), markStart_(markStart), marks_(marks), clique_(clique) {}

  void Backtrack(int32_t i) {
    if (run_->LogLevel() > 3)
      Text(run_->Env(), LOG_LEVEL_TEXT, u"Backtrack with i = %d, cliques = %d", i, run_->List()->count);
    if (run_->Done()) return;
    if (run_->TimeOver()) {
      run_->StopOnTime();
      return;
    }
    if (i >= n_ - 1) {
      Output();
      return;
    }
    const int32_t x = i + 1;
    const int32_t* ax = Nbrs(x);
    const int32_t dx = Below(x, i);
    int32_t c = 0;
    for (int32_t k = 0; k < dx; ++k) c += cnt_[ax[k]] == 0 ? 1 : 0;
    if (c == 0) {
      for (int32_t k = 0; k < dx; ++k) ++cnt_[ax[k]];
      Backtrack(x);
      if (AfterCall()) return;
      for (int32_t k = 0; k < dx; ++k) --cnt_[ax[k]];
      return;
    }
    cnt_[x] = c;
    Backtrack(x);
    if (AfterCall()) return;
    cnt_[x] = 0;
    bool f = true;
    int32_t* mark = marks_ + markStart_[x];
    for (int32_t k = 0; k < dx; ++k) {
      const int32_t y = ax[k];
      if (cnt_[y] == 0) {
        mark[k] = 1;
        const int32_t* ay = Nbrs(y);
        for (int32_t e = 0, dy = Below(y, i); e < dy; ++e)
          if (--cnt_[ay[e]] == 0) f = false;
      }
      ++cnt_[y];
    }
    if (f) {
      Backtrack(x);
      if (AfterCall()) return;
    }
    for (int32_t k = 0; k < dx; ++k) --cnt_[ax[k]];
    for (int32_t k = 0; k < dx; ++k) {
      if (!mark[k]) continue;
      const int32_t y = ax[k];
      const int32_t* ay = Nbrs(y);
      for (int32_t e = 0, dy = Below(y, i); e < dy; ++e) ++cnt_[ay[e]];
      mark[k] = 0;
    }
  }

 private:
  const int32_t* Nbrs(int32_t v) const { return comp_->nodes[v]->nbrIds; }
  // The number of v's complement neighbours with id <= i (they come first).
  int32_t Below(int32_t v, int32_t i) const {
    const int32_t* nb = Nbrs(v);
    return static_cast<int32_t>(std::upper_bound(nb, nb + comp_->nodes[v]->degree, i) - nb);
  }
  // The time test after a recursive call, then whether the level must end.
  bool AfterCall() {
    if (!run_->Done() && run_->TimeOver()) run_->StopOnTime();
    return run_->Done();
  }
  void Output() {
    int32_t len = 0;
    for (int32_t j = 0; j < n_; ++j)
      if (cnt_[j] == 0) clique_[len++] = j;
    run_->Record(clique_, len);
    if (run_->Status() != QV_OK || run_->LogLevel() < 3) return;
    const int32_t index = run_->List()->count - 1;
    for (int32_t k = 0; k < len; ++k)
      Text(run_->Env(), LOG_LEVEL_TEXT, u"clique(%d) b:%d len:%d", index, clique_[k], k);
  }

  Graph* comp_;
  CliqueRun* run_;
  int32_t n_;
  int32_t* cnt_;
  int32_t* markStart_;  // n + 1 offsets into marks_, by complement degree
  int32_t* marks_;
  int32_t* clique_;     // n
};

// Checks shared by both calculations: the parms, the list and the direction.
int32_t CheckCalc(Graph* graph, GraphCliqueParms* parms, GraphClique* list) {
  if (parms == nullptr || parms->env == nullptr || graph == nullptr || list == nullptr) return QV_ARGERROR;
  if (Graph_GetDirection(graph) != 0) return RefuseDirected(parms->env);
  return QV_OK;
}

int32_t* AllocInts(EngineEnv* env, int64_t count, bool zero) {
  return static_cast<int32_t*>(qvmAlloc(env->pool, sizeof(int32_t) * static_cast<size_t>(std::max<int64_t>(count, 1)),
                                        zero ? QV_ALLOC_ZERO : 0));
}

template <typename Calc>
GraphClique* CreateAndCalc(Graph* graph, GraphCliqueParms* parms, int32_t* status, Calc calc) {
  int32_t rc = QV_OK;
  GraphClique* list = QVGR_GraphClique_Create(parms, &rc);
  if (rc == QV_OK) rc = calc(graph, parms, list);
  if (status != nullptr) *status = rc;
  return list;
}

}  // namespace

// ================================================================ parameters

// A block of clique node lists; the ids follow the header.
struct CliqueChunk {
  CliqueChunk* next;
  size_t cap;
  size_t used;
  int32_t* Ids() { return reinterpret_cast<int32_t*>(this + 1); }
};
constexpr size_t kCliqueChunkIds = size_t{1} << 16;

GraphCliqueParms* GraphCliqueParms_Create(EngineEnv* env, int32_t* status) {
  int32_t rc = QV_OK;
  auto* parms = Parm_Create<GraphCliqueParms>(env, &rc);
  if (parms != nullptr) {
    parms->logLevel = 0;
    parms->maxCliques = INT32_MAX;
    parms->maxTime = DBL_MAX;
  } else if (rc == QV_NOMEM) {
    Env_ReportStatus(env, LOG_LEVEL_ERROR, rc);
  }
  if (status != nullptr) *status = rc;
  return parms;
}

GraphCliqueParms* QVGR_GraphCliqueParms_Create(VelmarInst* inst, int32_t* status) {
  return GraphCliqueParms_Create(Velmar_Env(inst), status);
}

int32_t QVGR_GraphCliqueParms_Free(GraphCliqueParms* parms) {
  if (parms != nullptr && parms->env == nullptr) return QV_ARGERROR;
  return Parm_Free(parms);
}

int32_t QVGR_GraphCliqueParms_SetInt(GraphCliqueParms* parms, int32_t id, int32_t value) {
  return Parm_SetInt(parms, parms != nullptr ? parms->env : nullptr, kCliqueInts, id, value);
}

int32_t QVGR_GraphCliqueParms_SetDouble(GraphCliqueParms* parms, int32_t id, double value) {
  return Parm_SetDouble(parms, parms != nullptr ? parms->env : nullptr, kCliqueDoubles, id, value);
}

int32_t QVGR_GraphCliqueParms_SetPtr(GraphCliqueParms* parms, int32_t id, void* ptr) {
  return parms != nullptr ? Parm_SetEnvPtr(parms->env, id, ptr) : QV_ARGERROR;
}

// ================================================================ the list

GraphClique* QVGR_GraphClique_Create(GraphCliqueParms* parms, int32_t* status) {
  EngineEnv* env = parms != nullptr ? parms->env : nullptr;
  int32_t rc = QV_OK;
  GraphClique* list = nullptr;
  if (env == nullptr || env->pool == nullptr) {
    rc = QV_ARGERROR;
  } else if ((list = static_cast<GraphClique*>(qvmAlloc(env->pool, sizeof(GraphClique), QV_ALLOC_ZERO))) ==
             nullptr) {
    rc = Env_ReportStatus(env, LOG_LEVEL_ERROR, QV_NOMEM);
  } else {
    list->env = env;
    const size_t cap = kCliqueInitialCapacity;
    list->sizes = static_cast<int32_t*>(qvmAlloc(env->pool, cap * sizeof(int32_t), QV_ALLOC_ZERO));
    list->values = static_cast<double*>(qvmAlloc(env->pool, cap * sizeof(double), QV_ALLOC_ZERO));
    list->nodes = static_cast<int32_t**>(qvmAlloc(env->pool, cap * sizeof(int32_t*), QV_ALLOC_ZERO));
    if (list->sizes == nullptr || list->values == nullptr || list->nodes == nullptr)
      rc = Env_ReportStatus(env, LOG_LEVEL_ERROR, QV_NOMEM);
    else
      list->capacity = kCliqueInitialCapacity;
  }
  if (status != nullptr) *status = rc;
  return list;
}

int32_t QVGR_GraphClique_Free(GraphClique* list) {
  if (list == nullptr) return QV_OK;
  EngineEnv* env = list->env;
  for (CliqueChunk* c = list->chunks; c != nullptr;) {
    CliqueChunk* next = c->next;
    Env_Free(env, c);
    c = next;
  }
  Env_Free(env, list->sizes);
  Env_Free(env, list->values);
  Env_Free(env, list->nodes);
  Env_Free(env, list);
  return QV_OK;
}

int32_t GraphClique_Add(GraphClique* list, const int32_t* nodes, int32_t size) {
  EngineEnv* env = list->env;
  if (list->count == list->capacity) {
    if (list->capacity > INT32_MAX / 2 || list->sizes == nullptr || list->values == nullptr ||
        list->nodes == nullptr)
      return QV_NOMEM;
    const size_t cap = 2 * static_cast<size_t>(list->capacity);
    // Each array is replaced only once it has grown, so a failure part-way
    // leaves every array valid at the old capacity (or larger).
    auto* sizes = static_cast<int32_t*>(qvmRealloc(env->pool, list->sizes, cap * sizeof(int32_t), QV_ALLOC_ZERO));
    if (sizes == nullptr) return QV_NOMEM;
    list->sizes = sizes;
    auto* values = static_cast<double*>(qvmRealloc(env->pool, list->values, cap * sizeof(double), QV_ALLOC_ZERO));
    if (values == nullptr) return QV_NOMEM;
    list->values = values;
    auto* ptrs = static_cast<int32_t**>(qvmRealloc(env->pool, list->nodes, cap * sizeof(int32_t*), QV_ALLOC_ZERO));
    if (ptrs == nullptr) return QV_NOMEM;
    list->nodes = ptrs;
    list->capacity = static_cast<int32_t>(cap);
  }
  const size_t need = static_cast<size_t>(size);  // a clique's size, never negative
  CliqueChunk* chunk = list->chunks;
  if (chunk == nullptr || chunk->cap - chunk->used < need) {
    const size_t cap = std::max<size_t>(kCliqueChunkIds, need);
    chunk = static_cast<CliqueChunk*>(qvmAlloc(env->pool, sizeof(CliqueChunk) + cap * sizeof(int32_t), 0));
    if (chunk == nullptr) return QV_NOMEM;
    chunk->next = list->chunks;
    chunk->cap = cap;
    chunk->used = 0;
    list->chunks = chunk;
  }
  int32_t* copy = chunk->Ids() + chunk->used;
  chunk->used += need;
  for (int32_t k = 0; k < size; ++k) copy[k] = nodes[k];  // short: a call to memcpy costs more
  const int32_t c = list->count;
  list->nodes[c] = copy;
  list->sizes[c] = size;
  list->values[c] = size;
  list->count = c + 1;
  return QV_OK;
}

int32_t QVGR_GraphClique_GetNumCliques(GraphClique* list) { return list != nullptr ? list->count : 0; }

int32_t* QVGR_GraphClique_GetClique(GraphClique* list, int32_t index, int32_t* size, double* value) {
  if (list == nullptr || index < 0 || index >= list->count) return nullptr;
  if (size != nullptr) *size = list->sizes[index];
  if (value != nullptr) *value = list->values[index];
  return list->nodes[index];
}

// ================================================================ Bron-Kerbosch

int32_t QVGR_GraphClique_CalcCliqueBKInto(Graph* graph, GraphCliqueParms* parms, GraphClique* list) {
  int32_t rc = CheckCalc(graph, parms, list);
  if (rc != QV_OK) return rc;
  EngineEnv* env = parms->env;
  CliqueRun run(parms, list, 2);
  rc = run.Start();
  if (rc == QV_OK) rc = QVGR_Graph_CreateAdjList(graph);
  if (rc != QV_OK) return rc;
  const int32_t n = graph->n;
  int32_t* processed = AllocInts(env, n, true);
  int32_t* compsub = AllocInts(env, static_cast<int64_t>(n) + 1, true);
  auto* marks = static_cast<uint32_t*>(
      qvmAlloc(env->pool, sizeof(uint32_t) * 2 * static_cast<size_t>(std::max(n, 1)), QV_ALLOC_ZERO));
  // The link matrix makes every link test one bit; without memory for it
  // the search runs on the neighbour lists alone.
  const size_t words = (static_cast<size_t>(n) + 63) / 64;
  uint64_t* matrix = n > 0 && n <= kMatrixNodes
                         ? static_cast<uint64_t*>(qvmAlloc(env->pool, sizeof(uint64_t) * words * n, QV_ALLOC_ZERO))
                         : nullptr;
  if (matrix != nullptr) {
    for (int32_t v = 0; v < n; ++v) {
      const int32_t* nb = graph->nodes[v]->nbrIds;
      for (int32_t k = 0, d = graph->nodes[v]->degree; k < d; ++k)
        matrix[static_cast<size_t>(v) * words + (nb[k] >> 6)] |= uint64_t{1} << (nb[k] & 63);
    }
  }
  // Without it, the neighbourhoods get matrices of their own (or, without
  // memory for those, stay on the lists).
  LocalSpace local{};
  if (matrix == nullptr && n > 0) {
    local.localOf = AllocInts(env, n, false);
    local.toGlobal = AllocInts(env, kLocalMax, false);
    local.clique = AllocInts(env, static_cast<int64_t>(n) + 1, false);
    if (local.localOf != nullptr) std::fill(local.localOf, local.localOf + n, -1);
  }
  const bool haveLocal = local.localOf != nullptr && local.toGlobal != nullptr && local.clique != nullptr;
  if (processed == nullptr || compsub == nullptr || marks == nullptr) {
    run.Fail(QV_NOMEM);
  } else {
    IntArena arena(env);
    BronKerbosch bk(graph, &run, &arena, compsub, marks, marks + std::max(n, 1), matrix, words,
                    haveLocal ? &local : nullptr);
    bk.Outer(processed);
  }
  Env_Free(env, local.localOf);
  Env_Free(env, local.toGlobal);
  Env_Free(env, local.clique);
  Env_Free(env, local.matrix);
  Env_Free(env, matrix);
  Env_Free(env, processed);
  Env_Free(env, compsub);
  Env_Free(env, marks);
  if (run.Status() != QV_OK) return run.Status();
  run.ReportStop(true);
  return QV_OK;
}

GraphClique* QVGR_GraphClique_CalcCliqueBK(Graph* graph, GraphCliqueParms* parms, int32_t* status) {
  return CreateAndCalc(graph, parms, status, QVGR_GraphClique_CalcCliqueBKInto);
}

// ================================================================ complement backtracking

int32_t QVGR_GraphClique_CalcCliqueBacktrackInto(Graph* graph, GraphCliqueParms* parms, GraphClique* list) {
  int32_t rc = CheckCalc(graph, parms, list);
  if (rc != QV_OK) return rc;
  EngineEnv* env = parms->env;
  CliqueRun run(parms, list, 1);
  rc = run.Start();
  if (rc != QV_OK) return rc;
  const int32_t n = graph->n;
  if (n == 0) return QV_OK;  // no node, no clique
  Graph* comp = Graph_CreateComplement(graph, &rc);
  if (rc == QV_OK) rc = QVGR_Graph_CreateAdjList(comp);
  int32_t* cnt = nullptr;
  int32_t* markStart = nullptr;
  int32_t* marks = nullptr;
  int32_t* clique = nullptr;
  if (rc == QV_OK) {
    if (parms->logLevel > 3) (void)QVGR_Graph_Print(comp);
    cnt = AllocInts(env, n, true);
    markStart = AllocInts(env, static_cast<int64_t>(n) + 1, true);
    clique = AllocInts(env, n, false);
    if (cnt == nullptr || markStart == nullptr || clique == nullptr) rc = QV_NOMEM;
  }
  if (rc == QV_OK) {
    int64_t total = 0;
    for (int32_t v = 0; v < n && total <= INT32_MAX; ++v) {
      total += comp->nodes[v]->degree;
      markStart[v + 1] = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    }
    marks = total <= INT32_MAX ? AllocInts(env, total, true) : nullptr;
    if (marks == nullptr) rc = QV_NOMEM;
  }
  if (rc == QV_OK) {
    ComplementBacktrack bt(comp, &run, cnt, markStart, marks, clique);
    bt.Backtrack(0);
    rc = run.Status();
  }
  Env_Free(env, cnt);
  Env_Free(env, markStart);
  Env_Free(env, marks);
  Env_Free(env, clique);
  if (comp != nullptr) Graph_Free(comp);
  if (rc != QV_OK) return rc;
  run.ReportStop(false);
  return QV_OK;
}

GraphClique* QVGR_GraphClique_CalcCliqueBacktrack(Graph* graph, GraphCliqueParms* parms, int32_t* status) {
  return CreateAndCalc(graph, parms, status, QVGR_GraphClique_CalcCliqueBacktrackInto);
}
