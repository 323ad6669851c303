// Recursive community splitting (see grsplit.h).
#include "community/grsplit.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "community/grcommapp.h"
#include "community/grmodul.h"
#include "base/grcontain.h"
#include "graph/graph.h"
#include "graph/grattr.h"
#include "centrality/grsummary.h"
#include "qv/qvstatus.h"

using namespace commsolve;

namespace {

constexpr int32_t kMsgDiameterExceeds = static_cast<int32_t>(0x82FFF20Cu);  // 524
constexpr int32_t kLargestMeasured = 999;  // larger communities count as too wide

// A network of its own: a community of an earlier solve, with the id of each
// local node in the whole network. Its arrays come from the splitter's pool
// and go back when the network has been solved.
struct SplitNet {
  int32_t nNodes = 0, nLinks = 0;
  int32_t* from = nullptr;
  int32_t* to = nullptr;
  double* weight = nullptr;   // null when the network has no weights
  int32_t* wholeId = nullptr;  // null for the top network (its own ids)
};

int32_t ComparePairFirst(const IntIntPair& x, const IntIntPair& y) {
  return x.first > y.first ? 1 : (x.first < y.first ? -1 : 0);
}

// The result's pool goes; the solve of one community leaves nothing to keep.
void releaseSolutionMemory(GraphComm* result) {
  EngineEnv* env = result->env;
  qvPoolDestroy(result->pool);
  std::memset(result, 0, sizeof *result);
  result->env = env;
}

class Splitter {
 public:
  Splitter(EngineEnv* env, QvIop* iop, QvEutil* util, GraphComm* result, GraphCommParms* parms)
      : env_(env), iop_(iop), util_(util), result_(result), parms_(parms) {}
  ~Splitter() { qvPoolDestroy(pool_); }
  Splitter(const Splitter&) = delete;
  Splitter& operator=(const Splitter&) = delete;

  int32_t Run(const int32_t* from, const int32_t* to, const double* weights, int32_t nNodes, int32_t nLinks,
              CommSpool* spool);

 private:
  template <typename T>
  T* Alloc(int64_t n, bool zero = false) {
    return static_cast<T*>(qvmAlloc(pool_, sizeof(T) * static_cast<size_t>(std::max<int64_t>(n, 1)),
                                    zero ? QV_ALLOC_ZERO : 0));
  }
  void FreeNet(SplitNet* net) {
    qvmFree(pool_, net->from);
    qvmFree(pool_, net->to);
    qvmFree(pool_, net->weight);
    qvmFree(pool_, net->wholeId);
    *net = {};
  }
  int32_t Push(const SplitNet& net);
  int32_t SpoolLinks(CommSpool* spool, SplitNet* net);
  int32_t Classify(const SplitNet& net, bool top);
  int32_t Finish(int32_t nNodes);
  bool TraceTop(bool top, int32_t above) const { return top && parms_->logLevel > above; }

  EngineEnv* env_;
  QvIop* iop_;
  QvEutil* util_;
  GraphComm* result_;
  GraphCommParms* parms_;
  QvPool* pool_ = nullptr;  // "reduceCommSize": the final array and the pending networks
  int32_t totalNodes_ = 0;
  int32_t nextFinalId_ = 0;
  int32_t* final_ = nullptr;  // per network node, -1 until final
  SplitNet* work_ = nullptr;  // pending networks; the last is solved next
  int32_t pending_ = 0, capacity_ = 0;
  int32_t diameterExceeded_ = 0;  // communities kept whole above MAX_DIAMETER
};

int32_t Splitter::Push(const SplitNet& net) {
  if (pending_ == capacity_) {
    const int32_t cap = std::max(16, capacity_ * 2);
    auto* bigger = static_cast<SplitNet*>(qvmRealloc(pool_, work_, sizeof(SplitNet) * static_cast<size_t>(cap), 0));
    if (bigger == nullptr) return QV_NOMEM;
    work_ = bigger;
    capacity_ = cap;
  }
  work_[pending_++] = net;
  return QV_OK;
}

// The top network's links from the node pages: each link once, from its
// lower end, in page order.
int32_t Splitter::SpoolLinks(CommSpool* spool, SplitNet* net) {
  int64_t m = 0;
  int32_t rc = Spool_ForEachNode(spool, [&](int32_t node, int32_t k, const SpoolLinkEntry* e) {
    for (int32_t j = 0; j < k; j++) m += node < e[j].other;
    return QV_OK;
  });
  if (rc != QV_OK) return rc;
  if (m > INT32_MAX) return QV_NOMEM;
  net->from = Alloc<int32_t>(m);
  net->to = Alloc<int32_t>(m);
  net->weight = Alloc<double>(m);
  if (net->from == nullptr || net->to == nullptr || net->weight == nullptr) return QV_NOMEM;
  int32_t i = 0;
  rc = Spool_ForEachNode(spool, [&](int32_t node, int32_t k, const SpoolLinkEntry* e) {
    for (int32_t j = 0; j < k; j++) {
      if (!(node < e[j].other)) continue;
      net->from[i] = node, net->to[i] = e[j].other, net->weight[i] = e[j].weight;
      i++;
    }
    return QV_OK;
  });
  net->nLinks = i;
  return rc;
}

// One solve's communities (the result's single level) against the limits:
// the final ones get their ids, the others become pending networks, solved
// in ascending community order.
int32_t Splitter::Classify(const SplitNet& net, bool top) {
  const int32_t n = net.nNodes, m = net.nLinks;
  const int32_t* comm = result_->nodeComm[0];
  const int32_t* sizes = result_->commSizes[0];
  const int32_t nComm = result_->nComm[0];
  const int32_t S = parms_->maxCommSize, D = parms_->maxDiameter;
  ScopedPool pool("reduceCommSize");
  CommArena arena{};
  auto* pairs = ArenaArray<IntIntPair>(pool.get(), &arena, m, false);
  auto* finalId = ArenaArray<int32_t>(pool.get(), &arena, nComm, false);
  auto* diameter = ArenaArray<double>(pool.get(), &arena, nComm, true);
  auto* measured = ArenaArray<uint8_t>(pool.get(), &arena, nComm, true);
  auto* localId = ArenaArray<int32_t>(pool.get(), &arena, n, false);
  if (pairs == nullptr || finalId == nullptr || diameter == nullptr || measured == nullptr || localId == nullptr)
    return QV_NOMEM;
  std::fill(localId, localId + n, -1);

  // The links inside the communities that `inside` picks, sorted by
  // community; returns the longest run and the largest such community.
  auto gather = [&](auto inside, int32_t* longest, int32_t* largest) {
    *longest = *largest = 0;
    for (int32_t i = 0; i < m; i++) {
      const int32_t c = comm[net.from[i]];
      pairs[i] = {comm[net.to[i]] == c && inside(c) ? c : -1, i};
    }
    Array_QuickSortTyped(pairs, m, ComparePairFirst);
    for (int32_t s = 0; s < m;) {
      int32_t e = s;
      while (e < m && pairs[e].first == pairs[s].first) e++;
      if (pairs[s].first >= 0) {
        *longest = std::max(*longest, e - s);
        *largest = std::max(*largest, sizes[pairs[s].first]);
      }
      s = e;
    }
  };
  // Local ids for the run [s, e) of pairs at their first appearance (from
  // end first), the local links into lf/lt (and lw), the local nodes'
  // network ids into nodes; localId is cleared again for the next run.
  auto local = [&](int32_t s, int32_t e, int32_t* lf, int32_t* lt, double* lw, int32_t* nodes) {
    int32_t k = 0;
    auto id = [&](int32_t v) {
      if (localId[v] < 0) {
        localId[v] = k;
        nodes[k++] = v;
      }
      return localId[v];
    };
    for (int32_t r = s; r < e; r++) {
      const int32_t i = pairs[r].second;
      lf[r - s] = id(net.from[i]);
      lt[r - s] = id(net.to[i]);
      if (lw != nullptr) lw[r - s] = net.weight != nullptr ? net.weight[i] : 1.0;
    }
    for (int32_t j = 0; j < k; j++) localId[nodes[j]] = -1;
    return k;
  };

  if (D > 0) {
    if (TraceTop(top, 2)) Trace(env_, u"estimate diameter starts");
    for (int32_t c = 0; c < nComm; c++)
      diameter[c] = sizes[c] <= D ? D : (sizes[c] > kLargestMeasured ? D + 1.0 : 0.0);
    int32_t longest = 0, largest = 0;
    if (TraceTop(top, 2)) Trace(env_, u"estimate diameter 1");
    gather([&](int32_t c) { return diameter[c] == 0; }, &longest, &largest);
    if (TraceTop(top, 2)) Trace(env_, u"estimate diameter 2");
    // The node arrays hold the largest community, the link arrays the
    // longest run: a tree-shaped community has more nodes than inner links.
    auto* lf = ArenaArray<int32_t>(pool.get(), &arena, longest, false);
    auto* lt = ArenaArray<int32_t>(pool.get(), &arena, longest, false);
    auto* nodes = ArenaArray<int32_t>(pool.get(), &arena, largest, false);
    if (lf == nullptr || lt == nullptr || nodes == nullptr) return QV_NOMEM;
    for (int32_t s = 0; s < m;) {
      int32_t e = s;
      while (e < m && pairs[e].first == pairs[s].first) e++;
      if (const int32_t c = pairs[s].first; c >= 0) {
        const int32_t k = local(s, e, lf, lt, nullptr, nodes);
        const int32_t rc = computeApproxDiameter(env_, k, e - s, lf, lt, &diameter[c]);
        if (rc != QV_OK) return rc;
        measured[c] = 1;
      }
      s = e;
    }
    if (TraceTop(top, 2)) Trace(env_, u"estimate diameter ends");
  }

  int32_t toSplit = 0;
  for (int32_t c = 0; c < nComm; c++) {
    const int32_t s = sizes[c];
    const double d = diameter[c];
    bool keep;
    if (nComm == 1 || s == 1)
      keep = true;
    else if (D == 0)
      keep = s <= S;
    else if (S == 0)
      keep = d <= D;
    else if (parms_->relation == 0)
      keep = s <= S || d <= D;
    else
      keep = s <= S && d <= D;
    finalId[c] = keep ? nextFinalId_++ : -1;
    toSplit += !keep;
  }
  for (int32_t j = 0; j < n; j++)
    if (finalId[comm[j]] >= 0) final_[net.wholeId != nullptr ? net.wholeId[j] : j] = finalId[comm[j]];

  if (nComm == 1) {
    if (D > 0 && measured[0] && diameter[0] > D) ++diameterExceeded_;
    releaseSolutionMemory(result_);
    return QV_OK;
  }
  if (toSplit == 0) return QV_OK;

  int32_t longest = 0, largest = 0;
  gather([&](int32_t c) { return finalId[c] < 0; }, &longest, &largest);
  auto* nodes = ArenaArray<int32_t>(pool.get(), &arena, largest, false);
  if (nodes == nullptr) return QV_NOMEM;
  const int32_t first = pending_;
  for (int32_t s = 0; s < m;) {
    int32_t e = s;
    while (e < m && pairs[e].first == pairs[s].first) e++;
    if (const int32_t c = pairs[s].first; c >= 0) {
      SplitNet sub;
      sub.nLinks = e - s;
      sub.from = Alloc<int32_t>(sub.nLinks);
      sub.to = Alloc<int32_t>(sub.nLinks);
      if (net.weight != nullptr) sub.weight = Alloc<double>(sub.nLinks);
      int32_t rc = sub.from != nullptr && sub.to != nullptr && (net.weight == nullptr || sub.weight != nullptr)
                       ? QV_OK
                       : QV_NOMEM;
      if (rc == QV_OK) {
        sub.nNodes = local(s, e, sub.from, sub.to, sub.weight, nodes);
        sub.wholeId = Alloc<int32_t>(sub.nNodes);
        if (sub.wholeId == nullptr) rc = QV_NOMEM;
      }
      if (rc == QV_OK) {
        for (int32_t j = 0; j < sub.nNodes; j++)
          sub.wholeId[j] = net.wholeId != nullptr ? net.wholeId[nodes[j]] : nodes[j];
        if (TraceTop(top, 2)) Trace(env_, u"recursive %d, nNodes %d, nLinks %d", c, sub.nNodes, sub.nLinks);
        rc = Push(sub);
      }
      if (rc != QV_OK) {
        FreeNet(&sub);
        return rc;
      }
    }
    s = e;
  }
  std::reverse(work_ + first, work_ + pending_);  // the lowest community is solved first
  return QV_OK;
}

// The single level of the split result: the final ids, the nodes still
// without one numbered one by one in node order.
int32_t Splitter::Finish(int32_t nNodes) {
  int32_t rc = recreateSolutionMemory(result_);
  const double one = 1.0;
  if (rc == QV_OK) rc = allocCommSolution(result_, nNodes, 1, &one);
  if (rc != QV_OK) return rc;
  for (int32_t j = 0; j < nNodes; j++)
    if (final_[j] < 0) final_[j] = nextFinalId_++;
  auto* nodeComm = ArenaArray<int32_t>(result_->pool, &result_->arena, nNodes, false);
  auto* sizes = ArenaArray<int32_t>(result_->pool, &result_->arena, nextFinalId_, true);
  if (nodeComm == nullptr || sizes == nullptr) return QV_NOMEM;
  std::copy(final_, final_ + nNodes, nodeComm);
  result_->nodeComm[0] = nodeComm;
  result_->commSizes[0] = sizes;  // counted by populateOutput
  result_->nComm[0] = nextFinalId_;
  result_->nNodes = nNodes;
  result_->nLevels = 1;
  if (parms_->logLevel > 1) Trace(env_, u" ---- finalCommId: %d ----", nextFinalId_);
  return QV_OK;
}

int32_t Splitter::Run(const int32_t* from, const int32_t* to, const double* weights, int32_t nNodes,
                      int32_t nLinks, CommSpool* spool) {
  if (result_->nLevels < 1 || result_->nodeComm == nullptr || result_->nodeComm[0] == nullptr) return QV_ARGERROR;
  pool_ = NewPool("reduceCommSize");
  if (pool_ == nullptr) return QV_NOMEM;
  totalNodes_ = nNodes;
  nextFinalId_ = 0;
  final_ = Alloc<int32_t>(nNodes);
  if (final_ == nullptr) return QV_NOMEM;
  std::fill(final_, final_ + nNodes, -1);
  SplitNet top;
  top.nNodes = nNodes;
  int32_t rc = QV_OK;
  if (spool != nullptr) {
    rc = SpoolLinks(spool, &top);
  } else {
    top.nLinks = nLinks;
    top.from = const_cast<int32_t*>(from);
    top.to = const_cast<int32_t*>(to);
    top.weight = const_cast<double*>(weights);
  }
  if (rc == QV_OK) rc = Classify(top, true);
  if (spool != nullptr) FreeNet(&top);
  while (rc == QV_OK && pending_ > 0) {
    SplitNet net = work_[--pending_];
    rc = recreateSolutionMemory(result_);
    if (rc == QV_OK)
      rc = solveComm(env_, iop_, util_, net.from, net.to, net.weight, net.wholeId, net.nNodes, net.nLinks, result_,
                     parms_, nullptr, 0, 1, totalNodes_, &nextFinalId_, final_);
    if (rc == QV_OK) rc = Classify(net, false);
    FreeNet(&net);
  }
  if (rc == QV_OK) rc = Finish(nNodes);
  // One warning for the whole split, with the number of such communities.
  if (rc == QV_OK && diameterExceeded_ > 0 && env_->log != nullptr) {
    LogHandler* log = env_->log;
    log->PrintMsg(log, LOG_LEVEL_WARNING, kMsgDiameterExceeds);
    static constexpr char16_t kOne[] = u"1 community has a diameter above MAX_DIAMETER=%d.";
    static constexpr char16_t kMany[] = u"%d communities have a diameter above MAX_DIAMETER=%d.";
    if (diameterExceeded_ == 1)
      log->PrintText(log, LOG_LEVEL_NOTE, kOne, static_cast<int32_t>(std::size(kOne)) - 1, parms_->maxDiameter);
    else
      log->PrintText(log, LOG_LEVEL_NOTE, kMany, static_cast<int32_t>(std::size(kMany)) - 1, diameterExceeded_,
                     parms_->maxDiameter);
  }
  return rc;
}

}  // namespace

int32_t reduceCommSize(EngineEnv* env, QvIop* iop, QvEutil* util, const int32_t* from, const int32_t* to,
                       const double* weights, int32_t nNodes, int32_t nLinks, GraphComm* result,
                       GraphCommParms* parms, CommSpool* spool) {
  if (env == nullptr || result == nullptr || parms == nullptr) return QV_ARGERROR;
  if (spool == nullptr && nLinks > 0 && (from == nullptr || to == nullptr)) return QV_ARGERROR;
  Splitter splitter(env, iop, util, result, parms);
  return splitter.Run(from, to, weights, nNodes, nLinks, spool);
}

// The community as an undirected graph without weights, summarised with
// only the unweighted approximate diameter (density over N(N - 1) pairs).
int32_t computeApproxDiameter(EngineEnv* env, int32_t n, int32_t m, const int32_t* from, const int32_t* to,
                              double* diameter) {
  *diameter = 0;
  GraphInitFlags request{};
  request.summary = 1;
  int32_t rc = QV_OK;
  Graph* graph = Graph_CreateFromArrays(env, n, m, from, to, nullptr, nullptr, &request, nullptr, &rc);
  GraphSummaryParms parms{};
  parms.noSelfPairs = 1;
  parms.approxDiameter = 2;
  GraphSummary* summary = rc == QV_OK ? GraphSummary_Create(env, 0, n, &parms, 1, &rc) : nullptr;
  if (rc == QV_OK) rc = QVGR_GraphSummary_CalcSummary(graph, summary, &parms);
  if (rc == QV_OK) *diameter = summary->whole.diameterApproxUnwt;
  GraphSummary_Free(summary);
  Graph_Free(graph);
  return rc;
}
