// PageRank (grpagerank.h).
//
// The links are laid out once per solve by their receiving node, so an
// iteration reads the link arrays in order and gathers the senders' shares:
// x[j] = alpha * sum over links i -> j of p[i] w(i, j) / out[i] + c. Each
// sender's share p[i] / out[i] is formed once per iteration, not per link.
#include "centrality/grpagerank.h"

#include <cmath>
#include <cstring>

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
// start[j] .. start[j + 1] - 1, each with its sender and (weighted) raw
// weight. An undirected link is an entry at both ends.
struct InLinks {
  int64_t* start = nullptr;
  int32_t* sender = nullptr;
  double* weight = nullptr;  // null: every weight 1
};

bool LayOut(ScratchPool& pool, const int32_t* from, const int32_t* to, const double* w, int32_t n, int32_t m,
            bool directed, InLinks* in) {
  const int64_t entries = directed ? m : 2 * static_cast<int64_t>(m);
  in->start = pool.Alloc<int64_t>(static_cast<int64_t>(n) + 1);
  in->sender = pool.Alloc<int32_t>(entries);
  if (w != nullptr) in->weight = pool.Alloc<double>(entries);
  if (in->start == nullptr || in->sender == nullptr || (w != nullptr && in->weight == nullptr)) return false;
  int64_t* start = in->start;
  std::memset(start, 0, sizeof(int64_t) * (static_cast<size_t>(n) + 1));
  for (int32_t i = 0; i < m; ++i) {
    ++start[to[i] + 1];
    if (!directed) ++start[from[i] + 1];
  }
  for (int32_t j = 0; j < n; ++j) start[j + 1] += start[j];
  // Fill with start[j] as node j's cursor, then shift the cursors back.
  for (int32_t i = 0; i < m; ++i) {
    const int64_t k = start[to[i]]++;
    in->sender[k] = from[i];
    if (w != nullptr) in->weight[k] = w[i];
    if (!directed) {
      const int64_t r = start[from[i]]++;
      in->sender[r] = to[i];
      if (w != nullptr) in->weight[r] = w[i];
    }
  }
  for (int32_t j = n; j > 0; --j) start[j] = start[j - 1];
  start[0] = 0;
  return true;
}

}  // namespace

int32_t GraphPageRank_Solve(EngineEnv* env, int32_t logLevel, const int32_t* from, const int32_t* to,
                            const double* weights, int32_t n, int32_t m, int32_t directed, double alpha,
                            double tolerance, double* output) {
  if (n < 0 || m < 0 || output == nullptr || (m > 0 && (from == nullptr || to == nullptr))) return QV_ARGERROR;
  if (n == 0) return QV_OK;
  for (int32_t i = 0; i < m; ++i)
    if (from[i] < 0 || from[i] >= n || to[i] < 0 || to[i] >= n) return QV_ARGERROR;
  ScratchPool pool;
  if (!pool.ok()) return QV_NOMEM;
  const bool dir = directed != 0;
  InLinks in;
  double* inv = pool.Alloc<double>(n);       // 1 / out-weight, 0 where the out-weight is 0
  double* share = pool.Alloc<double>(n);     // p[i] / out[i] of the current iteration
  double* other = pool.Alloc<double>(n);     // the second score buffer
  int32_t* dangling = pool.Alloc<int32_t>(n);
  if (inv == nullptr || share == nullptr || other == nullptr || dangling == nullptr ||
      !LayOut(pool, from, to, weights, n, m, dir, &in))
    return QV_NOMEM;

  std::memset(inv, 0, sizeof(double) * static_cast<size_t>(n));
  for (int32_t i = 0; i < m; ++i) {
    const double w = weights != nullptr ? weights[i] : 1.0;
    inv[from[i]] += w;
    if (!dir) inv[to[i]] += w;
  }
  // A node whose links weigh 0 in sum passes nothing on (0, not 0 / 0); on a
  // directed graph it is dangling like a node without links.
  int32_t danglingCount = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (inv[j] == 0.0) {
      if (dir) dangling[danglingCount++] = j;
    } else {
      inv[j] = 1.0 / inv[j];
    }
  }

  double* p = output;  // the scores of the last iteration
  double* x = other;   // the scores being made
  for (int32_t j = 0; j < n; ++j) p[j] = 1.0 / n;
  const int64_t* start = in.start;
  const int32_t* sender = in.sender;
  const double* weight = in.weight;
  int32_t rc = QV_OK;
  for (int32_t t = 1;; ++t) {
    for (int32_t j = 0; j < n; ++j) share[j] = p[j] * inv[j];
    double d = 0.0;
    for (int32_t k = 0; k < danglingCount; ++k) d += p[dangling[k]];
    const double base = (1.0 - alpha + alpha * d) / n;
    double change = 0.0;
    for (int32_t j = 0; j < n; ++j) {
      double sum = 0.0;
      const int64_t end = start[j + 1];
      if (weight != nullptr) {
        for (int64_t e = start[j]; e < end; ++e) sum += share[sender[e]] * weight[e];
      } else {
        for (int64_t e = start[j]; e < end; ++e) sum += share[sender[e]];
      }
      const double v = alpha * sum + base;
      change += std::fabs(v - p[j]);
      x[j] = v;
    }
    std::swap(p, x);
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

int32_t GraphPageRank_Calc(Graph* graph, int32_t logLevel, double alpha, double tolerance, double* weighted,
                           double* unweighted) {
  if (graph == nullptr || !graph->finalized) return QV_ARGERROR;
  if (graph->n == 0 || (weighted == nullptr && unweighted == nullptr)) return QV_OK;
  int32_t rc = QV_OK;
  GraphThin* thin = GraphThin_CreateFromGraph(graph, &rc);
  if (rc == QV_OK) {
    const int32_t directed = graph->direction != 0 ? 1 : 0;
    if (weighted != nullptr)
      rc = GraphPageRank_Solve(graph->env, logLevel, thin->from, thin->to, thin->weight, graph->n, thin->numLinks,
                               directed, alpha, tolerance, weighted);
    if (rc == QV_OK && unweighted != nullptr)
      rc = GraphPageRank_Solve(graph->env, logLevel, thin->from, thin->to, nullptr, graph->n, thin->numLinks,
                               directed, alpha, tolerance, unweighted);
  }
  (void)QVGR_GraphThin_Free(thin);
  return rc;
}
