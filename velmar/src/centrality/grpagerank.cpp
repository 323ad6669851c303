// PageRank (grpagerank.h).
//
// The links are laid out once per solve by their receiving node, so an
// iteration reads the link arrays in order and gathers the senders' shares:
// x[j] = alpha * sum over links i -> j of p[i] w(i, j) / out[i] + c. Each
// sender's share p[i] / out[i] is formed once per iteration, not per link,
// by the pass that makes p[i]. The nodes are taken in blocks of kBlock, by
// the calling thread and, with more threads asked for, by worker threads
// that stay for the whole solve; the sums over nodes (the change, the
// dangling score) are added within each block and then block by block, so
// the scores are the same bit for bit at any thread count.
#include "centrality/grpagerank.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "base/grthread.h"
#include "centrality/greigen.h"
#include "graph/graph.h"
#include "graph/grthin.h"
#include "qv/hostglue.h"
#include "qv/qvkernel.h"
#include "base/grenv.h"

namespace {

template <typename... Args>
void Print(EngineEnv* env, int32_t level, const char16_t* fmt, Args... args) {
  if (env != nullptr && env->log != nullptr) env->log->PrintText(env->log, level, fmt, WStr_Len(fmt), args...);
}

// The solve's scratch pool; every array of one solve comes from it and goes
// with it.
class ScratchPool {
 public:
  ScratchPool() {
    QvKernel* k = Host_Kernel();
    QvPoolDesc desc{};
    desc.word0 = 1;
    pool_ = k != nullptr ? k->qvPoolCreate(&desc, nullptr, "computeQ") : nullptr;
  }
  ~ScratchPool() { (void)qvPoolDestroy(pool_); }
  ScratchPool(const ScratchPool&) = delete;
  ScratchPool& operator=(const ScratchPool&) = delete;
  bool ok() const { return pool_ != nullptr; }
  template <typename T>
  T* Alloc(int64_t count) {
    return static_cast<T*>(qvmAlloc(pool_, sizeof(T) * static_cast<size_t>(count > 0 ? count : 1), 0));
  }

 private:
  QvPool* pool_ = nullptr;
};

// The links by receiving node: the entries of node j are
// start[j] .. start[j + 1] - 1, each with its sender and (weighted) scaled
// weight, in link order. An undirected link is an entry at both ends.
struct InLinks {
  int64_t* start = nullptr;
  int32_t* sender = nullptr;
  double* weight = nullptr;  // null: every weight 1
};

// The layout in `parts` ranges of nodes, each made by one job that reads
// every link and writes only its own nodes' entries, in link order, so the
// result is that of one pass whatever the number of parts: first the
// counts (into start[j + 1]) and the out-weights, then, after the prefix
// sums, the entries (start[j] serving as node j's cursor).
struct LayOut {
  const int32_t* from;
  const int32_t* to;
  const double* w;  // null: every weight 1
  double scale;     // multiplies every weight
  int32_t n, m, parts;
  bool directed;
  InLinks* in;
  double* out;  // the out-weights

  void Range(int32_t part, uint32_t* lo, uint32_t* span) const {
    *lo = static_cast<uint32_t>(static_cast<int64_t>(n) * part / parts);
    *span = static_cast<uint32_t>(static_cast<int64_t>(n) * (part + 1) / parts) - *lo;
  }
  static void Count(void* ctx, int32_t part) {
    const LayOut& l = *static_cast<const LayOut*>(ctx);
    uint32_t lo = 0, span = 0;
    l.Range(part, &lo, &span);
    int64_t* start = l.in->start;
    for (int32_t i = 0; i < l.m; ++i) {
      const auto f = static_cast<uint32_t>(l.from[i]) - lo, t = static_cast<uint32_t>(l.to[i]) - lo;
      const double w = l.w != nullptr ? l.w[i] * l.scale : 1.0;
      if (t < span) ++start[l.to[i] + 1];
      if (f < span) l.out[l.from[i]] += w;
      if (!l.directed) {
        if (f < span) ++start[l.from[i] + 1];
        if (t < span) l.out[l.to[i]] += w;
      }
    }
  }
  static void Fill(void* ctx, int32_t part) {
    const LayOut& l = *static_cast<const LayOut*>(ctx);
    uint32_t lo = 0, span = 0;
    l.Range(part, &lo, &span);
    int64_t* cursor = l.in->start;
    int32_t* sender = l.in->sender;
    double* weight = l.in->weight;
    for (int32_t i = 0; i < l.m; ++i) {
      if (static_cast<uint32_t>(l.to[i]) - lo < span) {
        const int64_t k = cursor[l.to[i]]++;
        sender[k] = l.from[i];
        if (weight != nullptr) weight[k] = l.w[i] * l.scale;
      }
      if (!l.directed && static_cast<uint32_t>(l.from[i]) - lo < span) {
        const int64_t k = cursor[l.from[i]]++;
        sender[k] = l.to[i];
        if (weight != nullptr) weight[k] = l.w[i] * l.scale;
      }
    }
  }
};

// Nodes per block: the unit of work a thread takes and of the partial sums.
constexpr int32_t kBlock = 4096;

// One iteration over the blocks: x from p (through the shares of p), and
// for every block b its summed change and the summed new score of its
// dangling nodes; nextShare receives the shares of x.
struct Iteration {
  int32_t n = 0;
  const int64_t* start = nullptr;
  const int32_t* sender = nullptr;
  const double* weight = nullptr;  // null: every weight 1
  const double* inv = nullptr;     // 1 / out-weight, 0 where the out-weight is 0
  bool directed = false;           // a node of out-weight 0 is dangling
  double alpha = 0.0;
  double base = 0.0;               // (1 - alpha + alpha d) / N of this iteration
  const double* p = nullptr;
  const double* share = nullptr;
  double* x = nullptr;
  double* nextShare = nullptr;
  double* change = nullptr;        // per block
  double* danglingScore = nullptr; // per block
};

void RunBlock(const Iteration& it, int32_t b) {
  const int32_t lo = b * kBlock, hi = std::min(it.n, lo + kBlock);
  const int64_t* start = it.start;
  const int32_t* sender = it.sender;
  const double* share = it.share;
  double change = 0.0, dangling = 0.0;
  for (int32_t j = lo; j < hi; ++j) {
    double sum = 0.0;
    const int64_t end = start[j + 1];
    if (const double* weight = it.weight; weight != nullptr) {
      for (int64_t e = start[j]; e < end; ++e) sum += share[sender[e]] * weight[e];
    } else {
      for (int64_t e = start[j]; e < end; ++e) sum += share[sender[e]];
    }
    const double v = it.alpha * sum + it.base;
    change += std::fabs(v - it.p[j]);
    it.x[j] = v;
    it.nextShare[j] = v * it.inv[j];
    if (it.directed && it.inv[j] == 0.0) dangling += v;
  }
  it.change[b] = change;
  it.danglingScore[b] = dangling;
}

void IterateBlock(void* ctx, int32_t b) { RunBlock(*static_cast<const Iteration*>(ctx), b); }

// The calling thread and `workers` GenThreads run the items of each round,
// each taking the next item not yet taken. The workers sleep between
// rounds; Round returns when every item is done.
class Team {
 public:
  using Job = void (*)(void* ctx, int32_t item);
  explicit Team(EngineEnv* env) : env_(env) {}
  ~Team() { Stop(); }
  Team(const Team&) = delete;
  Team& operator=(const Team&) = delete;

  // Starts up to `workers` threads; QV_NOMEM when one cannot be made or
  // started (those started are stopped by the destructor).
  [[nodiscard]] int32_t Start(int32_t workers) {
    if (workers <= 0) return QV_OK;
    QvKernel* k = Host_Kernel();
    if (k == nullptr || env_ == nullptr || (lock_ = k->qvLockCreate("lock")) == nullptr) return QV_NOMEM;
    threads_ = static_cast<GenThread**>(
        qvmAlloc(env_->pool, sizeof(GenThread*) * static_cast<size_t>(workers), QV_ALLOC_ZERO));
    if (threads_ == nullptr) return QV_NOMEM;
    for (; count_ < workers; ++count_) {
      int32_t rc = QV_OK;
      threads_[count_] = GenThread_Create(env_, count_, Main, this, lock_, &rc);
      if (rc == QV_OK && GenThread_Start(threads_[count_]) != QV_OK) rc = QV_NOMEM;
      if (rc != QV_OK) {
        ++count_;  // freed with the others
        return QV_NOMEM;
      }
    }
    return QV_OK;
  }

  int32_t Size() const { return count_ + 1; }

  void Round(Job job, void* ctx, int32_t items) {
    job_ = job;
    ctx_ = ctx;
    items_ = items;
    next_.store(0);
    busy_.store(count_);
    round_.fetch_add(1);
    round_.notify_all();
    Work();
    for (int32_t b; (b = busy_.load()) != 0;) busy_.wait(b);
  }

 private:
  void Work() {
    for (int32_t b; (b = next_.fetch_add(1)) < items_;) job_(ctx_, b);
  }

  static int32_t Main(void* arg) {
    auto* team = static_cast<Team*>(arg);
    for (uint32_t seen = 0;;) {
      team->round_.wait(seen);
      seen = team->round_.load();
      if (team->stop_.load()) break;
      team->Work();
      if (team->busy_.fetch_sub(1) == 1) team->busy_.notify_one();
    }
    qvTaskSetFinished(Host_Kernel()->qvTaskCurrent());
    return QV_OK;
  }

  void Stop() {
    if (threads_ != nullptr) {
      stop_.store(true);
      round_.fetch_add(1);
      round_.notify_all();
      // GenThread_Free joins each thread (one never started has no task).
      for (int32_t i = 0; i < count_; ++i) (void)GenThread_Free(env_, threads_[i]);
      Env_Free(env_, threads_);
      threads_ = nullptr;
    }
    if (lock_ != nullptr) lock_->ops->free(lock_);
    lock_ = nullptr;
  }

  EngineEnv* env_;
  Job job_ = nullptr;
  void* ctx_ = nullptr;
  int32_t items_ = 0;
  QvLock* lock_ = nullptr;
  GenThread** threads_ = nullptr;
  int32_t count_ = 0;
  std::atomic<uint32_t> round_{0};
  std::atomic<int32_t> next_{0};
  std::atomic<int32_t> busy_{0};
  std::atomic<bool> stop_{false};
};

}  // namespace

int32_t GraphPageRank_Solve(EngineEnv* env, int32_t logLevel, const int32_t* from, const int32_t* to,
                            const double* weights, int32_t n, int32_t m, int32_t directed, double alpha,
                            double tolerance, int32_t nThreads, double* output) {
  if (n < 0 || m < 0 || output == nullptr || (m > 0 && (from == nullptr || to == nullptr))) return QV_ARGERROR;
  if (n == 0) return QV_OK;
  for (int32_t i = 0; i < m; ++i)
    if (from[i] < 0 || from[i] >= n || to[i] < 0 || to[i] >= n) return QV_ARGERROR;
  ScratchPool pool;
  if (!pool.ok()) return QV_NOMEM;
  const bool dir = directed != 0;
  // The scores do not depend on the weights' unit: scaled by a power of two
  // (exact) to a largest weight in [1, 2), so that the out-weights neither
  // overflow nor underflow.
  double scale = 1.0;
  if (weights != nullptr) {
    double largest = 0.0;
    for (int32_t i = 0; i < m; ++i) largest = std::max(largest, std::fabs(weights[i]));
    scale = GraphEigen_UnitScale(largest);
  }
  const int32_t blocks = (n - 1) / kBlock + 1;
  const int64_t entries = dir ? m : 2 * static_cast<int64_t>(m);
  InLinks in;
  in.start = pool.Alloc<int64_t>(static_cast<int64_t>(n) + 1);
  in.sender = pool.Alloc<int32_t>(entries);
  if (weights != nullptr) in.weight = pool.Alloc<double>(entries);
  double* inv = pool.Alloc<double>(n);
  double* share = pool.Alloc<double>(n);
  double* nextShare = pool.Alloc<double>(n);
  double* other = pool.Alloc<double>(n);
  double* sums = pool.Alloc<double>(2 * static_cast<int64_t>(blocks));
  if (in.start == nullptr || in.sender == nullptr || (weights != nullptr && in.weight == nullptr) ||
      inv == nullptr || share == nullptr || nextShare == nullptr || other == nullptr || sums == nullptr)
    return QV_NOMEM;
  Team team(env);
  if (const int32_t rc = team.Start(std::min(nThreads, blocks) - 1); rc != QV_OK) return rc;

  std::memset(in.start, 0, sizeof(int64_t) * (static_cast<size_t>(n) + 1));
  std::memset(inv, 0, sizeof(double) * static_cast<size_t>(n));
  LayOut layout{from, to, weights, scale, n, m, std::min(team.Size(), n), dir, &in, inv};
  team.Round(LayOut::Count, &layout, layout.parts);
  for (int32_t j = 0; j < n; ++j) in.start[j + 1] += in.start[j];
  team.Round(LayOut::Fill, &layout, layout.parts);
  for (int32_t j = n; j > 0; --j) in.start[j] = in.start[j - 1];
  in.start[0] = 0;
  // A node whose links weigh 0 in sum passes nothing on (0, not 0 / 0); on a
  // directed graph it is dangling like a node without links.
  for (int32_t j = 0; j < n; ++j)
    if (inv[j] != 0.0) inv[j] = 1.0 / inv[j];

  Iteration it;
  it.n = n;
  it.start = in.start;
  it.sender = in.sender;
  it.weight = in.weight;
  it.inv = inv;
  it.directed = dir;
  it.alpha = alpha;
  it.change = sums;
  it.danglingScore = sums + blocks;
  double* p = output;  // the scores of the last iteration
  double* x = other;   // the scores being made
  for (int32_t j = 0; j < n; ++j) {
    p[j] = 1.0 / n;
    share[j] = p[j] * inv[j];
  }
  for (int32_t b = 0; b < blocks; ++b) {
    double d = 0.0;
    for (int32_t j = b * kBlock, hi = std::min(n, j + kBlock); j < hi; ++j)
      if (dir && inv[j] == 0.0) d += p[j];
    it.danglingScore[b] = d;
  }
  int32_t rc = QV_OK;
  for (int32_t t = 1;; ++t) {
    double d = 0.0;
    for (int32_t b = 0; b < blocks; ++b) d += it.danglingScore[b];
    it.base = (1.0 - alpha + alpha * d) / n;
    it.p = p;
    it.x = x;
    it.share = share;
    it.nextShare = nextShare;
    team.Round(IterateBlock, &it, blocks);
    double change = 0.0;
    for (int32_t b = 0; b < blocks; ++b) change += it.change[b];
    std::swap(p, x);
    std::swap(share, nextShare);
    if (logLevel >= 3 || (logLevel == 2 && t % 10 == 0)) Print(env, LOG_LEVEL_TEXT, u"pagerank iteration #%d", t);
    if (!std::isfinite(change)) {
      Print(env, LOG_LEVEL_ERROR, u"PageRank stopped at iteration %d: the scores are no longer numbers.", t);
      rc = QV_ARGERROR;
      break;
    }
    if (change <= tolerance) break;
    if (t >= kPageRankMaxIterations) {
      Print(env, LOG_LEVEL_WARNING, u"PageRank - Iteration Limit Hit (%d iterations, change %g)", t, change);
      break;
    }
  }
  if (p != output) std::memcpy(output, p, sizeof(double) * static_cast<size_t>(n));
  return rc;
}

int32_t GraphPageRank_Calc(Graph* graph, int32_t logLevel, double alpha, double tolerance, int32_t nThreads,
                           double* weighted, double* unweighted) {
  if (graph == nullptr || !graph->finalized) return QV_ARGERROR;
  if (graph->n == 0 || (weighted == nullptr && unweighted == nullptr)) return QV_OK;
  int32_t rc = QV_OK;
  GraphThin* thin = GraphThin_CreateFromGraph(graph, &rc);
  if (rc == QV_OK) {
    const int32_t directed = graph->direction != 0 ? 1 : 0;
    if (weighted != nullptr)
      rc = GraphPageRank_Solve(graph->env, logLevel, thin->from, thin->to, thin->weight, graph->n, thin->numLinks,
                               directed, alpha, tolerance, nThreads, weighted);
    if (rc == QV_OK && unweighted != nullptr)
      rc = GraphPageRank_Solve(graph->env, logLevel, thin->from, thin->to, nullptr, graph->n, thin->numLinks,
                               directed, alpha, tolerance, nThreads, unweighted);
  }
  (void)QVGR_GraphThin_Free(thin);
  return rc;
}
