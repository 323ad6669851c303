// Minimum spanning forest by Kruskal's algorithm (see grmst.h).
#include "optim/grmst.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "base/grparmtab.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"
#include "velmar/grthinrec.h"

namespace {

// The int options of GraphMSTParms: id, field, accepted range.
constexpr ParmIntOption kMstOptions[] = {
    Parm_AnyInt(kMstParmLogLevel, offsetof(GraphMSTParms, logLevel)),
    Parm_AnyInt(kMstParmPresorted, offsetof(GraphMSTParms, presorted)),
};

// Ascending weight: greater 1, equal 0, less -1.
int32_t CompareWeight(const IdKey& a, const IdKey& b) {
  // Used by the sort in QVGR_GraphMST_Create, so the sorted pairs run from the lightest link to
  // the heaviest.
  if (a.key > b.key) return 1;
  if (a.key == b.key) return 0;
  return -1;
}

// The root of union-find entry x (an entry > 0 is a parent, <= 0 a root);
// every entry on the way is then pointed at the root.
int32_t FindRoot(int32_t* uf, int32_t x) {
  // The first walk finds the root without changing anything; the second loop then rewrites each
  // entry on the path, stopping at the root or at the first entry that already points at it.
  int32_t root = x;
  while (uf[root] > 0) root = uf[root];
  while (uf[x] > 0 && uf[x] != root) {
    const int32_t next = uf[x];
    uf[x] = root;
    x = next;
  }
  return root;
}

// The entries the tree array holds for n nodes: n - 1, at least one.
int32_t TreeCapacity(int32_t n) { return n > 2 ? n - 1 : 1; }

// Prints nothing without a log handler; it is called only when logLevel > 0.
void PrintResult(EngineEnv* env, const GraphMST* mst) {
  LogHandler* log = env->log;
  if (log == nullptr) return;
  static constexpr char16_t kLength[] = u"Min Spanning Tree Length = %d";
  static constexpr char16_t kWeight[] = u"Min Spanning Tree Weight = %g";
  // The length passed is the literal's character count without its terminating null.
  log->PrintText(log, LOG_LEVEL_TEXT, kLength, static_cast<int32_t>(std::size(kLength)) - 1, mst->treeLength);
  log->PrintText(log, LOG_LEVEL_TEXT, kWeight, static_cast<int32_t>(std::size(kWeight)) - 1, mst->treeWeight);
}

}  // namespace

// ================================================================ parameters

GraphMSTParms* GraphMSTParms_Create(EngineEnv* env, int32_t* status) {
  // Only an out-of-memory failure is reported to the environment; any status goes to *status when
  // it is given.
  int32_t rc = QV_OK;
  auto* parms = Parm_Create<GraphMSTParms>(env, &rc);
  if (rc == QV_NOMEM) Env_ReportStatus(env, LOG_LEVEL_ERROR, rc);
  if (status != nullptr) *status = rc;
  return parms;
}

// Without an environment for the instance no parameters are made: QV_ARGERROR and null.
GraphMSTParms* QVGR_GraphMSTParms_Create(VelmarInst* inst, int32_t* status) {
  EngineEnv* env = Velmar_Env(inst);
  if (env == nullptr) {
    if (status != nullptr) *status = QV_ARGERROR;
    return nullptr;
  }
  return GraphMSTParms_Create(env, status);
}

int32_t QVGR_GraphMSTParms_Free(GraphMSTParms* parms) { return Parm_Free(parms); }

int32_t QVGR_GraphMSTParms_SetInt(GraphMSTParms* parms, int32_t id, int32_t value) {
  // Ids and accepted ranges come from kMstOptions; a null parms passes a null environment on.
  return Parm_SetInt(parms, parms != nullptr ? parms->env : nullptr, kMstOptions, id, value);
}

int32_t QVGR_GraphMSTParms_SetPtr(GraphMSTParms* parms, int32_t id, void* ptr) {
  // Pointer options go to the environment, not to the parameter record.
  return parms != nullptr ? Parm_SetEnvPtr(parms->env, id, ptr) : QV_ARGERROR;
}

// ================================================================ result

GraphMST* QVGR_GraphMST_Create(GraphThin* thin, GraphMSTParms* parms, int32_t* status) {
  // The from and to arrays are needed only when there are links; a null weight array stands for
  // weight 1 on every link.
  EngineEnv* env = parms != nullptr ? parms->env : nullptr;
  if (env == nullptr || env->pool == nullptr || thin == nullptr || thin->numNodes < 0 || thin->numLinks < 0 ||
      (thin->numLinks > 0 && (thin->from == nullptr || thin->to == nullptr))) {
    if (status != nullptr) *status = QV_ARGERROR;
    return nullptr;
  }
  // Reports the error and returns the given record, so a record already allocated comes back with
  // the failing status and must be freed by the caller.
  auto fail = [&](GraphMST* mst, int32_t rc) {
    Env_ReportStatus(env, LOG_LEVEL_ERROR, rc);
    if (status != nullptr) *status = rc;
    return mst;
  };
  // Zeroed, so sortedLinks stays null in presorted mode and QVGR_GraphMST_Free can release a
  // partly built record.
  auto* mst = static_cast<GraphMST*>(qvmAlloc(env->pool, sizeof(GraphMST), QV_ALLOC_ZERO));
  if (mst == nullptr) return fail(nullptr, QV_NOMEM);
  mst->env = env;
  mst->numNodes = thin->numNodes;
  mst->numLinks = thin->numLinks;
  mst->presorted = parms->presorted != 0 ? 1 : 0;
  // TreeCapacity keeps the allocation at least one entry for graphs of zero or one node.
  mst->treeLinks = static_cast<int32_t*>(
      qvmAlloc(env->pool, sizeof(int32_t) * static_cast<size_t>(TreeCapacity(thin->numNodes)), QV_ALLOC_ZERO));
  if (mst->treeLinks == nullptr) return fail(mst, QV_NOMEM);

  // With presorted set, the links are taken in input order, which is assumed to be ascending
  // weight; otherwise the (link, weight) pairs are sorted once here and reused by every later
  // CalcMstInto.
  if (!mst->presorted) {
    int32_t rc = QV_OK;
    mst->sortedLinks = IdKeyArray_Create(env, thin->numLinks, &rc);
    if (rc != QV_OK) return fail(mst, rc);
    IdKey* items = mst->sortedLinks->items;
    const double* w = thin->weight;
    for (int32_t i = 0; i < thin->numLinks; ++i) {
      items[i].id = i;
      items[i].key = w != nullptr ? w[i] : 1.0;
    }
    // CalcMstInto checks this count against the graph's link count.
    mst->sortedLinks->count = thin->numLinks;
    // Array_QuickSort's order, with the comparison inlined (a lambda's call
    // is resolved at compile time, a function pointer's is not).
    Array_QuickSortTyped(items, thin->numLinks, [](const IdKey& a, const IdKey& b) { return CompareWeight(a, b); });
  }
  if (status != nullptr) *status = QV_OK;
  return mst;
}

int32_t QVGR_GraphMST_Free(GraphMST* mst) {
  // A null record is accepted and nothing is freed.
  if (mst == nullptr) return QV_OK;
  IdKeyArray_Free(mst->env, mst->sortedLinks);
  Env_Free(mst->env, mst->treeLinks);
  Env_Free(mst->env, mst);
  return QV_OK;
}

GraphMST* QVGR_GraphMST_CalcMst(GraphThin* thin, GraphMSTParms* parms, int32_t* status) {
  int32_t rc = QV_OK;
  GraphMST* mst = QVGR_GraphMST_Create(thin, parms, &rc);
  // Skipped when creation failed; a partial record from either step is freed and null is returned.
  if (rc == QV_OK) rc = QVGR_GraphMST_CalcMstInto(thin, mst, parms);
  if (rc != QV_OK) {
    QVGR_GraphMST_Free(mst);
    mst = nullptr;
  }
  if (status != nullptr) *status = rc;
  return mst;
}

int32_t QVGR_GraphMST_CalcMstInto(GraphThin* thin, GraphMST* mst, GraphMSTParms* parms) {
  EngineEnv* env = parms != nullptr ? parms->env : nullptr;
  if (env == nullptr || env->pool == nullptr || thin == nullptr || mst == nullptr || mst->treeLinks == nullptr)
    return QV_ARGERROR;
  const int32_t n = thin->numNodes;
  const int32_t m = thin->numLinks;
  const bool presorted = parms->presorted != 0;
  // The tree holds numNodes - 1 links of the graph the record was made for,
  // and the sorted pairs index that graph's links.
  if (n < 0 || m < 0 || n > mst->numNodes || presorted != (mst->presorted != 0) ||
      (!presorted && (mst->sortedLinks == nullptr || mst->sortedLinks->count != m)) ||
      (m > 0 && (thin->from == nullptr || thin->to == nullptr)))
    return QV_ARGERROR;

  // Reset first, so a graph with fewer than two nodes or no links reports an empty tree of weight
  // 0.
  mst->treeLength = 0;
  mst->treeWeight = 0.0;
  if (n > 1 && m > 0) {
    // Node v is kept at entry v + 1: entry 0 is never used, so no parent pointer is 0 and a zero
    // entry marks a root; zeroed, every node starts in its own set.
    auto* uf = static_cast<int32_t*>(qvmAlloc(env->pool, sizeof(int32_t) * (static_cast<size_t>(n) + 1),
                                              QV_ALLOC_ZERO));
    if (uf == nullptr) return QV_NOMEM;
    const int32_t* from = thin->from;
    const int32_t* to = thin->to;
    const double* w = thin->weight;
    const IdKey* sorted = presorted ? nullptr : mst->sortedLinks->items;
    int32_t* tree = mst->treeLinks;
    int32_t taken = 0;
    double total = 0.0;
    int32_t rc = QV_OK;
    // The links come in weight order, so their ends and union-find entries
    // are scattered: the ends are fetched 16 links ahead, the entries 8.
    constexpr int32_t kEndsAhead = 16;
    constexpr int32_t kEntriesAhead = 8;
    // Example: 3 nodes and links 0 (0-1, weight 2), 1 (1-2, weight 1), 2 (0-2, weight 3) sort to
    // the order 1, 0, 2; links 1 and 0 join different sets, taken reaches 2 = n - 1, and the loop
    // stops before link 2 with weight 3.
    for (int32_t k = 0; k < m; ++k) {
      if (!presorted) {
        if (k + kEndsAhead < m) {
          __builtin_prefetch(from + sorted[k + kEndsAhead].id);
          __builtin_prefetch(to + sorted[k + kEndsAhead].id);
        }
        if (k + kEntriesAhead < m) {
          const int32_t ahead = sorted[k + kEntriesAhead].id;
          const int32_t af = from[ahead], at = to[ahead];
          // The ends are not checked yet at this point, so ends out of range are not prefetched.
          if (af >= 0 && af < n) __builtin_prefetch(uf + af + 1);
          if (at >= 0 && at < n) __builtin_prefetch(uf + at + 1);
        }
      }
      const int32_t link = presorted ? k : sorted[k].id;
      const int32_t f = from[link], t = to[link];
      // An end outside 0..n-1 stops the whole calculation; uf is freed and the record's length and
      // weight stay 0.
      if (f < 0 || f >= n || t < 0 || t >= n) {
        rc = QV_ARGERROR;
        break;
      }
      const int32_t rf = FindRoot(uf, f + 1);
      const int32_t rt = FindRoot(uf, t + 1);
      // Both ends are already in one set, so the link would close a cycle.
      if (rf == rt) continue;
      tree[taken++] = link;
      total += w != nullptr ? w[link] : 1.0;
      // A tree of n - 1 links spans every node, so the remaining links are not examined; on a
      // disconnected graph the links run out with taken below n - 1, leaving a forest.
      if (taken == n - 1) break;
      // The larger set (smaller entry) stays root; on a tie the to end's.
      const int32_t keep = uf[rf] < uf[rt] ? rf : rt;
      const int32_t join = keep == rf ? rt : rf;
      // A root's entry is 1 minus its set's size: joining two single nodes gives 0 + 0 - 1 = -1,
      // and adding a third gives -1 + 0 - 1 = -2.
      uf[keep] = uf[keep] + uf[join] - 1;
      uf[join] = keep;
    }
    Env_Free(env, uf);
    if (rc != QV_OK) return rc;
    mst->treeLength = taken;
    mst->treeWeight = total;
  }
  // Printed even when the tree is empty.
  if (parms->logLevel > 0) PrintResult(env, mst);
  return QV_OK;
}

// Only the first GetNumLinks entries are tree links, as link indices in the order they were taken.
int32_t* QVGR_GraphMST_GetLinks(GraphMST* mst) { return mst != nullptr ? mst->treeLinks : nullptr; }

int32_t QVGR_GraphMST_GetNumLinks(GraphMST* mst) { return mst != nullptr ? mst->treeLength : 0; }

double QVGR_GraphMST_GetWeight(GraphMST* mst) { return mst != nullptr ? mst->treeWeight : 0.0; }
