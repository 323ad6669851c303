// Minimum-cost flow (see grmcf.h): parameters, problem records, the component
// driver and the primal network simplex with a block-search pivot rule on a
// spanning tree kept in thread (preorder) order.
#include "optim/grmcf.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "graph/grcomp.h"
#include "base/grparmtab.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

constexpr double kInf = DBL_MAX;      // an unbounded capacity
constexpr double kInfinite = 1e20;    // bounds and supplies at or beyond this are infinite
constexpr double kBoundRange = 1e15;  // the largest finite bound or supply: U - L and integer flows stay exact
// Tolerances of data that do not lie on one exact grid, relative to the
// largest flow quantity and the largest cost (each as a power of two).
constexpr int32_t kFlowTolExp = -40;
constexpr int32_t kCostTolExp = -30;
constexpr int32_t kCheckPeriod = 10000;

// Numbered messages.
constexpr int32_t kMsgIterLine = 525;
constexpr int32_t kMsgIterHeader = 526;
constexpr int32_t kMsgCompHeader = 527;
constexpr int32_t kMsgCompLine = 528;
constexpr int32_t kMsgNetworkSize1 = 530;
constexpr int32_t kMsgNetworkSize = 531;
constexpr int32_t kMsgNumComp1 = 532;
constexpr int32_t kMsgNumComp = 533;
constexpr int32_t kMsgSolveTime = 535;
constexpr int32_t kMsgProcessingComp = 539;
constexpr int32_t kLevelHeader = 100;
constexpr int32_t kLevelLine = 101;

using mcf_detail::Msg;
using mcf_detail::Trace;
using mcf_detail::Seconds;

template <typename T>
T* AllocArray(EngineEnv* env, int64_t count) {
  return static_cast<T*>(qvmAlloc(env->pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)), 0));
}

void ClearResults(GraphMCF* mcf) {
  mcf->primalObj = mcf->dualObj = 0.0;
  mcf->boundInfeas = mcf->supplyInfeas = mcf->dualInfeas = 0.0;
  mcf->solverStatus = kMcfNotSolved;
  mcf->iterations = 0;
  mcf->solveTime = 0.0;
}

// The power of two at or below a finite v > 0.
inline double PowerBelow(double v) { return std::ldexp(1.0, std::ilogb(v)); }

// The exponent of the lowest set bit of a finite v != 0: v is an odd
// multiple of 2^LowBit(v).
inline int32_t LowBit(double v) {
  const auto bits = std::bit_cast<uint64_t>(v);
  const auto exponent = static_cast<int32_t>((bits >> 52) & 0x7ff);
  const uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  // A subnormal is mantissa x 2^-1074, a normal number (mantissa + 2^52) x 2^(exponent - 1075).
  if (exponent == 0) return -1074 + __builtin_ctzll(mantissa);
  return exponent - 1075 + __builtin_ctzll(mantissa | (uint64_t{1} << 52));
}

// The magnitudes of a set of values, and whether all of them lie on the
// grid of one power of two: then their sums and differences are exact up to
// 2^(grid + 53).
struct ValueScan {
  double largest = 0.0;
  double sum = 0.0;
  int32_t grid = INT32_MAX;  // the coarsest grid of every value seen; INT32_MAX before any
  void Add(double v) {
    if (v == 0.0) return;
    const double a = std::fabs(v);
    largest = std::max(largest, a);
    sum += a;
    grid = std::min(grid, LowBit(v));
  }
  // Half the grid when every quantity up to `bound` stays exact on it, else
  // 2^tolExp of the largest value (as a power of two).
  double Tolerance(double bound, int32_t tolExp) const {
    if (largest == 0.0) return 0.5;
    if (bound < std::ldexp(1.0, grid + 52)) return std::ldexp(1.0, grid - 1);
    return std::ldexp(PowerBelow(largest), tolExp);
  }
};

// The arcs solved in reverse: unbounded below, bounded above.
inline bool IsFlipped(const GraphMCF* mcf, double lower, double upper) {
  return lower <= -mcf->bigBound && upper < mcf->bigBound;
}

// The arcs bounded neither below nor above.
inline bool IsFree(const GraphMCF* mcf, double lower, double upper) {
  return lower <= -mcf->bigBound && upper >= mcf->bigBound;
}

// An input value beyond what the solver takes: an error line through the
// environment's log.
template <size_t N, typename... A>
void LimitError(const EngineEnv* env, const char16_t (&fmt)[N], A... args) {
  if (env != nullptr && env->log != nullptr)
    env->log->PrintText(env->log, LOG_LEVEL_ERROR, fmt, static_cast<int32_t>(N - 1), args...);
}

// Supply bounds beyond `limit` held as the record's stand-in for infinity.
inline void ClampSupply(const GraphMCF* mcf, double* lo, double* up, int32_t n, double limit) {
  for (int32_t u = 0; u < n; ++u) {
    if (lo[u] < -limit) lo[u] = -mcf->heldBound;
    if (up[u] > limit) up[u] = mcf->heldBound;
  }
}

constexpr ParmIntOption kMcfInts[] = {
    Parm_AnyInt(kMcfParmMsgLevel, offsetof(GraphMCFParms, msgLevel)),
    Parm_AnyInt(kMcfParmLogFreq, offsetof(GraphMCFParms, logFreq)),
    Parm_AnyInt(kMcfParmLogLevel, offsetof(GraphMCFParms, logLevel)),
    Parm_AnyInt(kMcfParmUseRealTime, offsetof(GraphMCFParms, useRealTime)),
    Parm_AnyInt(kMcfParmReserved8, offsetof(GraphMCFParms, reserved8)),
    Parm_AnyInt(kMcfParmDebugLevel, offsetof(GraphMCFParms, debugLevel)),
    Parm_AnyInt(kMcfParmNoSplit, offsetof(GraphMCFParms, noSplit)),
};
constexpr ParmDblOption kMcfDoubles[] = {
    {kMcfParmTimeLimit, offsetof(GraphMCFParms, timeLimit), -HUGE_VAL, HUGE_VAL},
    {kMcfParmObjConst, offsetof(GraphMCFParms, objConst), -HUGE_VAL, HUGE_VAL},
    {kMcfParmObjMult, offsetof(GraphMCFParms, objMult), -HUGE_VAL, HUGE_VAL},
};

GraphMCF* NewRecord(EngineEnv* env, GraphMCFParms* parms, Timer* totalTimer, int32_t compIndex, int32_t* rc) {
  auto* mcf = static_cast<GraphMCF*>(qvmAlloc(env->pool, sizeof(GraphMCF), QV_ALLOC_ZERO));
  if (mcf == nullptr) {
    *rc = QV_NOMEM;
    return nullptr;
  }
  mcf->env = env;
  mcf->parms = parms;
  mcf->totalTimer = totalTimer;
  mcf->compIndex = compIndex;
  mcf->nNetRows = mcf->nNetCols = -1;
  // Every record has the default codes, also a problem record whose
  // components hold the simplex arrays.
  mcf->basisCodes[0] = 2;
  mcf->basisCodes[1] = 4;
  mcf->basisCodes[2] = 8;
  mcf->basisCodes[3] = 16;
  mcf->ownTimer = Timer_Create(env, rc);
  return mcf;
}

// Splits the thin graph into its connected components, one record each.
[[nodiscard]] int32_t CreateComponents(GraphMCF* mcf, const GraphThin* thin, GraphMCFParms* parms,
                                       const GraphConComp* cc);

}  // namespace

// ================================================================ parameters

GraphMCFParms* GraphMCFParms_Create(EngineEnv* env, int32_t* status) {
  auto* parms = Parm_Create<GraphMCFParms>(env, status);
  if (parms != nullptr) {
    parms->msgLevel = 2;
    parms->logFreq = -1;
    parms->logLevel = 2;
    parms->reserved8 = INT32_MAX;
    parms->timeLimit = DBL_MAX;
    parms->objMult = 1.0;
  }
  return parms;
}

GraphMCFParms* QVGR_GraphMCFParms_Create(VelmarInst* inst, int32_t* status) {
  EngineEnv* env = Velmar_Env(inst);
  if (env == nullptr) {
    if (status != nullptr) *status = QV_ARGERROR;
    return nullptr;
  }
  return GraphMCFParms_Create(env, status);
}

int32_t QVGR_GraphMCFParms_Free(GraphMCFParms* parms) { return Parm_Free(parms); }

int32_t QVGR_GraphMCFParms_SetInt(GraphMCFParms* parms, int32_t id, int32_t value) {
  return Parm_SetInt(parms, parms != nullptr ? parms->env : nullptr, kMcfInts, id, value, false);
}

int32_t QVGR_GraphMCFParms_SetDouble(GraphMCFParms* parms, int32_t id, double value) {
  return Parm_SetDouble(parms, parms != nullptr ? parms->env : nullptr, kMcfDoubles, id, value, false);
}

int32_t QVGR_GraphMCFParms_SetPtr(GraphMCFParms* parms, int32_t id, void* ptr) {
  if (parms == nullptr || parms->env == nullptr) return QV_ARGERROR;
  if (id == kMcfParmContext) {
    parms->env->mcfContext = ptr;
    return QV_OK;
  }
  return Parm_SetEnvPtr(parms->env, id, ptr, false);
}

int32_t QVGR_GraphMCFParms_SetCallback(GraphMCFParms* parms, int32_t id, McfInterruptFn callback) {
  if (parms == nullptr || parms->env == nullptr || id != kMcfParmCallback) return QV_ARGERROR;
  parms->env->mcfCallback = callback;
  return QV_OK;
}

// ================================================================ problem records

GraphMCF* QVGR_GraphMCF_Create(GraphThin* thin, GraphMCFParms* parms, Timer* totalTimer, int32_t* status) {
  if (thin == nullptr) {
    if (status != nullptr) *status = QV_ARGERROR;
    return nullptr;
  }
  return GraphMCF_CreateWithSizes(thin, parms, totalTimer, 0, 0, -1, -1, 0, status);
}

GraphMCF* GraphMCF_CreateWithSizes(GraphThin* thin, GraphMCFParms* parms, Timer* totalTimer, int32_t nOrigRows,
                                   int32_t nOrigCols, int32_t nNetRows, int32_t nNetCols, int32_t hasArtRoot,
                                   int32_t* status) {
  int32_t rc = QV_OK;
  GraphMCF* mcf = nullptr;
  if (parms == nullptr || parms->env == nullptr || parms->env->pool == nullptr) {
    rc = QV_ARGERROR;
  } else {
    EngineEnv* env = parms->env;
    mcf = NewRecord(env, parms, totalTimer, -1, &rc);
    if (mcf != nullptr) {
      mcf->nOrigRows = nOrigRows;
      mcf->nOrigCols = nOrigCols;
      mcf->nNetRows = nNetRows;
      mcf->nNetCols = nNetCols;
      mcf->hasArtRoot = hasArtRoot;
    }
    if (rc == QV_OK && thin == nullptr) {
      mcf->solverStatus = kMcfEmpty;
    } else if (rc == QV_OK && parms->noSplit != 0) {
      rc = GraphMCF_CreateCompState(mcf, thin, thin->numNodes, nullptr, thin->numLinks, nullptr, nullptr);
    } else if (rc == QV_OK) {
      // Components by union-find over the links taken as undirected.
      GraphConCompParms* ccParms = GraphConCompParms_Create(env, &rc);
      GraphConComp* cc = nullptr;
      if (rc == QV_OK) rc = QVGR_GraphConCompParms_SetInt(ccParms, kConCompParmAlgorithm, kConCompUnionFind);
      if (rc == QV_OK) cc = QVGR_GraphConComp_CalcComp(nullptr, thin, ccParms, &rc);
      if (rc == QV_OK) rc = CreateComponents(mcf, thin, parms, cc);
      QVGR_GraphConComp_Free(cc);
      QVGR_GraphConCompParms_Free(ccParms);
    }
  }
  if (status != nullptr) *status = rc;
  return mcf;
}

namespace {

int32_t CreateComponents(GraphMCF* mcf, const GraphThin* thin, GraphMCFParms* parms, const GraphConComp* cc) {
  EngineEnv* env = mcf->env;
  const int32_t k = cc->numComp;
  if (parms->msgLevel > 0 && parms->logLevel > 0) {
    if (mcf->nOrigRows > 0 && mcf->nOrigCols > 0) {
      Msg(env, LOG_LEVEL_NOTE, k == 1 ? kMsgNetworkSize1 : kMsgNetworkSize, mcf->nNetRows,
          100.0 * mcf->nNetRows / mcf->nOrigRows, mcf->nNetCols, 100.0 * mcf->nNetCols / mcf->nOrigCols, k);
    } else {
      // "component" for one, "components" for any other count.
      Msg(env, LOG_LEVEL_NOTE, k == 1 ? kMsgNumComp1 : kMsgNumComp, k);
    }
  }
  mcf->numComps = k;
  const int32_t n = thin->numNodes;
  const int32_t m = thin->numLinks;
  if (k <= 1) return GraphMCF_CreateCompState(mcf, thin, n, nullptr, m, nullptr, nullptr);

  mcf->node_num = n;
  mcf->_arc_num = m;
  mcf->node_numNoDum = mcf->hasArtRoot != 0 ? n - 1 : n;
  mcf->compParms = static_cast<GraphMCFParms*>(qvmAlloc(env->pool, sizeof(GraphMCFParms), 0));
  if (mcf->compParms == nullptr) return QV_NOMEM;
  *mcf->compParms = *parms;
  mcf->compParms->noSplit = 1;

  // Nodes and links bucketed by component, each bucket in node or link
  // order; a link belongs to its from node's component.
  const int32_t* comp = cc->comp;
  std::vector<int32_t> nodeStart(static_cast<size_t>(k) + 1, 0), linkStart(static_cast<size_t>(k) + 1, 0);
  std::vector<int32_t> local(static_cast<size_t>(n));
  for (int32_t v = 0; v < n; ++v) local[v] = nodeStart[comp[v] + 1]++;
  for (int32_t a = 0; a < m; ++a) ++linkStart[comp[thin->from[a]] + 1];
  for (int32_t c = 0; c < k; ++c) {
    nodeStart[c + 1] += nodeStart[c];
    linkStart[c + 1] += linkStart[c];
  }
  if (parms->debugLevel > 2)
    for (int32_t v = 0; v < n; ++v) Trace(env, u"node:%d in comp:%d", v, comp[v]);
  std::vector<int32_t> nodes(static_cast<size_t>(n)), links(static_cast<size_t>(m));
  {
    std::vector<int32_t> fill(nodeStart.begin(), nodeStart.end() - 1);
    for (int32_t v = 0; v < n; ++v) nodes[fill[comp[v]]++] = v;
    fill.assign(linkStart.begin(), linkStart.end() - 1);
    for (int32_t a = 0; a < m; ++a) links[fill[comp[thin->from[a]]]++] = a;
  }

  mcf->comps = static_cast<GraphMCF**>(qvmAlloc(env->pool, sizeof(GraphMCF*) * k, QV_ALLOC_ZERO));
  if (mcf->comps == nullptr) return QV_NOMEM;
  const int32_t artRoot = mcf->hasArtRoot != 0 ? n - 1 : -1;
  for (int32_t c = 0; c < k; ++c) {
    int32_t rc = QV_OK;
    GraphMCF* sub = NewRecord(env, mcf->compParms, mcf->totalTimer, c, &rc);
    mcf->comps[c] = sub;
    if (rc != QV_OK) return rc;
    const int32_t nc = nodeStart[c + 1] - nodeStart[c];
    const int32_t mc = linkStart[c + 1] - linkStart[c];
    sub->nodeMap = AllocArray<int32_t>(env, nc);
    sub->arcMap = AllocArray<int32_t>(env, mc);
    if (sub->nodeMap == nullptr || sub->arcMap == nullptr) return QV_NOMEM;
    std::copy_n(nodes.data() + nodeStart[c], nc, sub->nodeMap);
    std::copy_n(links.data() + linkStart[c], mc, sub->arcMap);
    // Only the component holding the added root node has it (as its last
    // node, the nodes being in problem order).
    sub->hasArtRoot = artRoot >= 0 && comp[artRoot] == c ? 1 : 0;
    rc = GraphMCF_CreateCompState(sub, thin, nc, sub->nodeMap, mc, sub->arcMap, local.data());
    if (rc != QV_OK) return rc;
  }
  return QV_OK;
}

}  // namespace

int32_t GraphMCF_CreateCompState(GraphMCF* mcf, const GraphThin* thin, int32_t n, const int32_t* nodes, int32_t m,
                                 const int32_t* links, const int32_t* localOf) {
  EngineEnv* env = mcf->env;
  const GraphMCFParms* parms = mcf->parms;
  if (mcf->ownTimer == nullptr) return QV_NOMEM;
  Timer_Start(mcf->ownTimer);
  ClearResults(mcf);
  mcf->node_num = n;
  const bool artRoot = mcf->hasArtRoot != 0;
  mcf->node_numNoDum = artRoot ? n - 1 : n;
  if (parms->debugLevel >= 3) {
    if (artRoot)
      Trace(env, u"added artificial node/link (comp=%d)", mcf->compIndex);
    else
      Trace(env, u"did not add artificial node/link (comp=%d)", mcf->compIndex);
  }
  mcf->_arc_num = m;
  mcf->_root = n;
  const int64_t arcs = static_cast<int64_t>(m) + 2 * static_cast<int64_t>(n);
  const int64_t nodesPlus = static_cast<int64_t>(n) + 1;
  if (arcs > INT32_MAX) return QV_ARGERROR;

  mcf->arcPos = AllocArray<int32_t>(env, m);
  mcf->_arc_src = AllocArray<int32_t>(env, arcs);
  mcf->_arc_tgt = AllocArray<int32_t>(env, arcs);
  mcf->_arc_lower = AllocArray<double>(env, m);
  mcf->_arc_upper = AllocArray<double>(env, m);
  mcf->_arc_cap = AllocArray<double>(env, arcs);
  mcf->_cost = AllocArray<double>(env, arcs);
  mcf->_supply[0] = AllocArray<double>(env, nodesPlus);
  mcf->_supply[1] = AllocArray<double>(env, nodesPlus);
  mcf->_arc_flow = AllocArray<double>(env, arcs);
  mcf->_potential = AllocArray<double>(env, nodesPlus);
  mcf->_row_act = AllocArray<double>(env, nodesPlus);
  mcf->_tree_parent = AllocArray<int32_t>(env, nodesPlus);
  mcf->_tree_arc = AllocArray<int32_t>(env, nodesPlus);
  mcf->_thread_next = AllocArray<int32_t>(env, nodesPlus);
  mcf->_thread_prev = AllocArray<int32_t>(env, nodesPlus);
  mcf->_subtree_size = AllocArray<int32_t>(env, nodesPlus);
  mcf->_subtree_last = AllocArray<int32_t>(env, nodesPlus);
  mcf->_tree_dir = AllocArray<int8_t>(env, nodesPlus);
  mcf->_arc_state = AllocArray<int8_t>(env, arcs);
  int32_t rc = QV_OK;
  mcf->dirtyRevs = IntVec_Create(env, 16, &rc);
  if (mcf->arcPos == nullptr || mcf->_arc_src == nullptr || mcf->_arc_tgt == nullptr || mcf->_arc_lower == nullptr ||
      mcf->_arc_upper == nullptr || mcf->_arc_cap == nullptr || mcf->_cost == nullptr || mcf->_supply[0] == nullptr ||
      mcf->_supply[1] == nullptr || mcf->_arc_flow == nullptr || mcf->_potential == nullptr ||
      mcf->_row_act == nullptr || mcf->_tree_parent == nullptr || mcf->_tree_arc == nullptr ||
      mcf->_thread_next == nullptr || mcf->_thread_prev == nullptr || mcf->_subtree_size == nullptr ||
      mcf->_subtree_last == nullptr || mcf->_tree_dir == nullptr || mcf->_arc_state == nullptr ||
      rc != QV_OK)
    return QV_NOMEM;
  std::fill_n(mcf->_arc_flow, arcs, 0.0);
  std::fill_n(mcf->_potential, nodesPlus, 0.0);
  std::fill_n(mcf->_row_act, nodesPlus, 0.0);

  // The mixed order: input arc i goes to p = 0, skip, 2 skip, ..., then
  // 1, 1 + skip, ... so that a block of the pivot search spans the network.
  int32_t skip = 3;
  if (n > 0) skip = std::max<int32_t>(3, static_cast<int32_t>(std::sqrt(static_cast<double>(m) * m / n)));
  for (int32_t i = 0, p = 0, start = 0; i < m; ++i) {
    mcf->arcPos[i] = p;
    p += skip;
    if (p >= m) p = ++start;
  }

  // The finite bounds and supplies: their sum is what any flow change of a
  // finite problem stays below, and their grid and largest magnitude give
  // the flow tolerance. Infinite ones are held at `heldBound`.
  ValueScan flows;
  int64_t heldUses = 0;  // held values a flow can carry: infinite supply bounds, both ends of free arcs
  const int32_t nodeCap = thin->nodeWeights != nullptr ? std::min(thin->nodeCapacity, thin->numNodes) : 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t v = nodes != nullptr ? nodes[i] : i;
    double lo = 0.0, up = 0.0;
    if (v < nodeCap) {
      lo = thin->nodeWeights[v];
      up = thin->nodeUpper != nullptr ? thin->nodeUpper[v] : lo;
    }
    // The added root node's range only restates the bounds of the columns
    // that reach it: beyond the finite range it is none.
    if (artRoot && i == n - 1) {
      if (lo < -kBoundRange) lo = -kInfinite;
      if (up > kBoundRange) up = kInfinite;
    }
    mcf->_supply[0][i] = lo;
    mcf->_supply[1][i] = up;
    for (int32_t side = 0; side < 2; ++side) {
      const double b = side == 0 ? lo : up;
      if (side == 0 ? b <= -kInfinite : b >= kInfinite) {
        ++heldUses;
      } else if (!(std::fabs(b) <= kBoundRange)) {
        LimitError(env, u"GraphMCF: node %d has the supply %g, beyond the largest finite supply 1e15 (only a "
                        u"range's lower bound at or below -1e20, or its upper bound at or beyond 1e20, is none).",
                   v, b);
        return QV_ARGERROR;
      } else if (side == 0 || up != lo) {
        flows.Add(b);
      }
    }
  }
  // The arcs at their positions, with their bounds as given: the infinite
  // ones are held below, once the finite ones give the held value.
  const double* lower = thin->lower;
  const double* upper = thin->upper;
  bool anyInfinite = false;
  double lowerMax = 0.0;  // the largest |lower bound|: some lower bound is not 0
  for (int32_t i = 0; i < m; ++i) {
    const int32_t a = links != nullptr ? links[i] : i;
    const int32_t f = thin->from[a], t = thin->to[a];
    const int32_t lf = localOf != nullptr ? localOf[f] : f;
    const int32_t lt = localOf != nullptr ? localOf[t] : t;
    if (f < 0 || t < 0 || lf < 0 || lf >= n || lt < 0 || lt >= n) return QV_ARGERROR;
    const double lo = lower != nullptr ? lower[a] : 0.0;
    const double up = upper != nullptr ? upper[a] : kInf;
    for (int32_t side = 0; side < (upper != nullptr ? 2 : 1); ++side) {
      const double b = side == 0 ? lo : up;
      if (std::fabs(b) >= kInfinite) {
        anyInfinite = true;
      } else if (!(std::fabs(b) <= kBoundRange)) {
        LimitError(env, u"GraphMCF: the link from node %d to node %d has the flow bound %g, beyond the largest "
                        u"finite bound 1e15 (a bound at or beyond 1e20 is infinite).",
                   f, t, b);
        return QV_ARGERROR;
      } else {
        flows.Add(b);
      }
    }
    if (lo <= -kInfinite && up >= kInfinite) heldUses += 2;
    lowerMax = std::max(lowerMax, std::fabs(lo));
    const int32_t p = mcf->arcPos[i];
    mcf->_arc_src[p] = lf;
    mcf->_arc_tgt[p] = lt;
    mcf->_cost[p] = thin->weight != nullptr ? thin->weight[a] : 1.0;
    mcf->_arc_lower[p] = lo;
    mcf->_arc_upper[p] = up;
  }
  const double base = flows.sum > 0.0 ? 2.0 * PowerBelow(flows.sum) : 1.0;
  mcf->bigBound = 16.0 * base;
  mcf->heldBound = 128.0 * base;
  mcf->tolFlow = flows.Tolerance(flows.sum + static_cast<double>(heldUses) * mcf->heldBound, kFlowTolExp);
  const double held = mcf->heldBound;
  for (int32_t i = 0; i < n; ++i) {
    if (mcf->_supply[0][i] <= -kInfinite) mcf->_supply[0][i] = -held;
    if (mcf->_supply[1][i] >= kInfinite) mcf->_supply[1][i] = held;
  }
  // Infinite arc bounds held as the record's stand-in (without an upper
  // bound column the capacity stays unbounded).
  mcf->hasLower = lowerMax > mcf->tolFlow ? 1 : 0;
  if (anyInfinite) {
    for (int32_t p = 0; p < m; ++p) {
      if (mcf->_arc_lower[p] <= -kInfinite) mcf->_arc_lower[p] = -held;
      if (upper != nullptr && mcf->_arc_upper[p] >= kInfinite) mcf->_arc_upper[p] = held;
    }
  }
  if (parms->debugLevel > 2) {
    for (int32_t i = 0; i < m; ++i) {
      const int32_t p = mcf->arcPos[i];
      Trace(env, u"a:%d arc_id:%d cost:%g lb:%g ub:%g", p, links != nullptr ? links[i] : i, mcf->_cost[p],
            mcf->_arc_lower[p], mcf->_arc_upper[p]);
    }
  }
  mcf->solveTime += Timer_CpuSeconds(mcf->ownTimer);
  return QV_OK;
}

int32_t QVGR_GraphMCF_Free(GraphMCF* mcf) {
  if (mcf == nullptr) return QV_OK;
  EngineEnv* env = mcf->env;
  if (mcf->comps != nullptr)
    for (int32_t c = 0; c < mcf->numComps; ++c) QVGR_GraphMCF_Free(mcf->comps[c]);
  Env_Free(env, mcf->comps);
  Env_Free(env, mcf->compParms);
  for (void* p : {static_cast<void*>(mcf->nodeMap), static_cast<void*>(mcf->arcMap),
                  static_cast<void*>(mcf->netToLpColInd), static_cast<void*>(mcf->netToLpRowInd),
                  static_cast<void*>(mcf->rowFlip), static_cast<void*>(mcf->arcPos),
                  static_cast<void*>(mcf->_arc_src), static_cast<void*>(mcf->_arc_tgt),
                  static_cast<void*>(mcf->_arc_lower), static_cast<void*>(mcf->_arc_upper),
                  static_cast<void*>(mcf->_arc_cap), static_cast<void*>(mcf->_cost),
                  static_cast<void*>(mcf->_supply[0]), static_cast<void*>(mcf->_supply[1]),
                  static_cast<void*>(mcf->_arc_flow), static_cast<void*>(mcf->_potential),
                  static_cast<void*>(mcf->_row_act), static_cast<void*>(mcf->_tree_parent),
                  static_cast<void*>(mcf->_tree_arc), static_cast<void*>(mcf->_thread_next),
                  static_cast<void*>(mcf->_thread_prev), static_cast<void*>(mcf->_subtree_size),
                  static_cast<void*>(mcf->_subtree_last), static_cast<void*>(mcf->_tree_dir),
                  static_cast<void*>(mcf->_arc_state), static_cast<void*>(mcf->lpArcCol),
                  static_cast<void*>(mcf->lpNodeRow), static_cast<void*>(mcf->colReflected),
                  static_cast<void*>(mcf->rowScale)})
    Env_Free(env, p);
  IntVec_Free(env, mcf->dirtyRevs);
  Timer_Free(mcf->ownTimer);
  Env_Free(env, mcf);
  return QV_OK;
}

void GraphMCF_ForgetTotalTimer(GraphMCF* mcf) {
  if (mcf == nullptr) return;
  mcf->totalTimer = nullptr;
  if (mcf->comps != nullptr)
    for (int32_t c = 0; c < mcf->numComps; ++c) GraphMCF_ForgetTotalTimer(mcf->comps[c]);
}

GraphMCF* QVGR_GraphMCF_CalcMcf(GraphThin* thin, GraphMCFParms* parms, int32_t* status) {
  if (thin == nullptr || parms == nullptr || parms->env == nullptr) {
    if (status != nullptr) *status = QV_ARGERROR;
    return nullptr;
  }
  int32_t rc = QV_OK;
  Timer* total = Timer_Create(parms->env, &rc);
  GraphMCF* mcf = nullptr;
  if (total != nullptr) {
    Timer_Start(total);
    mcf = QVGR_GraphMCF_Create(thin, parms, total, &rc);
    if (rc == QV_OK) rc = QVGR_GraphMCF_Solve(mcf, parms);
    GraphMCF_ForgetTotalTimer(mcf);
    Timer_Free(total);
  } else if (rc == QV_OK) {
    rc = QV_NOMEM;
  }
  if (status != nullptr) *status = rc;
  return mcf;
}

int32_t QVGR_GraphMCF_Solve(GraphMCF* mcf, GraphMCFParms* parms) {
  if (parms == nullptr || parms->env == nullptr) return QV_ARGERROR;
  if (mcf == nullptr) return QV_OK;
  // A constraint-matrix problem without network rows or columns.
  if (mcf->nNetRows == 0 || mcf->nNetCols == 0) {
    mcf->solverStatus = kMcfEmpty;
    return QV_OK;
  }
  // Initialisation rewrites the problem in place: a solved record cannot be
  // solved again.
  if (mcf->solved != 0) return QV_ARGERROR;
  mcf->solved = 1;
  if (mcf->ownTimer != nullptr) Timer_Start(mcf->ownTimer);
  ClearResults(mcf);
  if (mcf->comps == nullptr) {
    if (parms->logFreq == -1) parms->logFreq = 10000;
    return GraphMCF_SolveComp(mcf, parms);
  }

  EngineEnv* env = mcf->env;
  GraphMCFParms* cp = mcf->compParms;
  const int32_t k = mcf->numComps;
  int32_t period = 0;
  if (parms->logLevel == 2 && parms->logFreq != -1) {
    period = parms->logFreq;
  } else if (parms->logLevel == 2) {
    period = k <= 50 ? 1 : k <= 500 ? 10 : k <= 5000 ? 100 : k <= 50000 ? 1000 : 10000;
  } else if (parms->logLevel == 3 && parms->logFreq == -1) {
    cp->logFreq = 10000;
  }
  if (period != 0) Msg(env, kLevelHeader, kMsgCompHeader);
  for (int32_t c = 0; c < k; ++c) {
    GraphMCF* sub = mcf->comps[c];
    if (mcf->totalTimer != nullptr && Seconds(mcf->totalTimer, parms) > parms->timeLimit) {
      mcf->solverStatus = kMcfTimeLimit;
      return QV_OK;
    }
    if (parms->msgLevel > 1 && parms->logLevel > 2)
      Msg(env, LOG_LEVEL_NOTE, kMsgProcessingComp, c + 1, k, sub->node_num, sub->_arc_num);
    if (parms->debugLevel > 3) {
      for (int32_t i = 0; i < sub->node_num; ++i) Trace(env, u"node - sub i:%d orig i:%d", i, sub->nodeMap[i]);
      for (int32_t i = 0; i < sub->_arc_num; ++i) Trace(env, u"arc - sub i:%d orig i:%d", i, sub->arcMap[i]);
    }
    sub->solved = 1;
    const int32_t rc = GraphMCF_SolveComp(sub, cp);
    if (rc != QV_OK) return rc;
    mcf->iterations += sub->iterations;
    mcf->primalObj += sub->primalObj;
    mcf->boundInfeas = std::max(mcf->boundInfeas, sub->boundInfeas);
    mcf->supplyInfeas = std::max(mcf->supplyInfeas, sub->supplyInfeas);
    mcf->dualInfeas = std::max(mcf->dualInfeas, sub->dualInfeas);
    if (parms->debugLevel > 2) {
      Trace(env, u"mcf->primalObj  = %g", mcf->primalObj);
      Trace(env, u"mcfM->primalObj = %g", sub->primalObj);
      Trace(env, u"solverStatus=%d", sub->solverStatus);
    }
    if (parms->logLevel == 2 && period != 0 && (c == 0 || c == k - 1 || (c + 1) % period == 0))
      Msg(env, kLevelLine, kMsgCompLine, c + 1, sub->node_num, sub->_arc_num, sub->iterations,
          Seconds(mcf->totalTimer, parms));
    // An unbounded component makes the problem unbounded only when every
    // other one has a feasible flow: the later components are still solved,
    // and one that is infeasible, or not finished, takes the status over.
    const int32_t st = sub->solverStatus;
    if (mcf->solverStatus == kMcfNotSolved || mcf->solverStatus == kMcfOptimal ||
        (mcf->solverStatus == kMcfUnbounded && st != kMcfOptimal && st != kMcfUnbounded))
      mcf->solverStatus = st;
    if (st == kMcfInfeasible || st == kMcfTimeLimit) break;
  }
  return QV_OK;
}

int32_t QVGR_GraphMCF_SetCosts(GraphMCF* mcf, int32_t count, const int32_t* arcList, const double* costs) {
  if (mcf == nullptr || costs == nullptr || count < 0) return QV_ARGERROR;
  const int32_t m = mcf->_arc_num;
  if (mcf->comps == nullptr) {
    if (mcf->_cost == nullptr) return QV_ARGERROR;
    if (arcList == nullptr && count > m) return QV_ARGERROR;
    for (int32_t i = 0; i < count; ++i)
      if (arcList != nullptr && (arcList[i] < 0 || arcList[i] >= m)) return QV_ARGERROR;
    for (int32_t i = 0; i < count; ++i) {
      const int32_t a = arcList != nullptr ? arcList[i] : i;
      mcf->_cost[mcf->arcPos[a]] = costs[a];
    }
    return QV_OK;
  }
  if (arcList != nullptr || count > m) return QV_ARGERROR;
  for (int32_t c = 0; c < mcf->numComps; ++c) {
    GraphMCF* sub = mcf->comps[c];
    for (int32_t i = 0; i < sub->_arc_num; ++i)
      if (sub->arcMap[i] < count) sub->_cost[sub->arcPos[i]] = costs[sub->arcMap[i]];
  }
  return QV_OK;
}

int32_t QVGR_GraphMCF_SetBasisCodes(GraphMCF* mcf, char basic, char atUpper, char atLower, char fourth) {
  if (mcf == nullptr) return QV_ARGERROR;
  mcf->basisCodes[0] = basic;
  mcf->basisCodes[1] = atUpper;
  mcf->basisCodes[2] = atLower;
  mcf->basisCodes[3] = fourth;
  return QV_OK;
}

double* QVGR_GraphMCF_GetFlows(GraphMCF* mcf) { return mcf != nullptr ? mcf->_arc_flow : nullptr; }
int32_t QVGR_GraphMCF_GetStatus(GraphMCF* mcf) { return mcf != nullptr ? mcf->solverStatus : 0; }
int32_t QVGR_GraphMCF_GetNumIterations(GraphMCF* mcf) { return mcf != nullptr ? mcf->iterations : 0; }
double QVGR_GraphMCF_GetObjective(GraphMCF* mcf) {
  if (mcf == nullptr || mcf->parms == nullptr) return 0.0;
  return (mcf->primalObj + mcf->parms->objConst) * mcf->parms->objMult;
}
double QVGR_GraphMCF_GetBoundInfeas(GraphMCF* mcf) { return mcf != nullptr ? mcf->boundInfeas : 0.0; }
double QVGR_GraphMCF_GetSupplyInfeas(GraphMCF* mcf) { return mcf != nullptr ? mcf->supplyInfeas : 0.0; }
double QVGR_GraphMCF_GetDualInfeas(GraphMCF* mcf) { return mcf != nullptr ? mcf->dualInfeas : 0.0; }
double QVGR_GraphMCF_GetSolveTime(GraphMCF* mcf) { return mcf != nullptr ? mcf->solveTime : 0.0; }
int32_t* QVGR_GraphMCF_GetIndexMap(GraphMCF* mcf) { return mcf != nullptr ? mcf->netToLpRowInd : nullptr; }

int32_t QVGR_GraphMCF_GetLPCounts(GraphMCF* mcf, int32_t* origRows, int32_t* origCols, int32_t* netRows,
                                  int32_t* netCols) {
  if (mcf == nullptr) return QV_ARGERROR;
  if (origRows != nullptr) *origRows = mcf->nOrigRows;
  if (origCols != nullptr) *origCols = mcf->nOrigCols;
  if (netRows != nullptr) *netRows = mcf->nNetRows;
  if (netCols != nullptr) *netCols = mcf->nNetCols;
  return QV_OK;
}

// ================================================================ network simplex

int32_t GraphMCF_SolveComp(GraphMCF* mcf, GraphMCFParms* parms) {
  if (mcf->_arc_src == nullptr) return QV_ARGERROR;  // arrays never built
  // The pivots' arrays by node live for the solve only, in one block:
  // components solved one after another take the same memory again, still
  // in the cache, at one allocation each.
  struct Scratch {
    GraphMCF* mcf;
    ~Scratch() {
      Env_Free(mcf->env, mcf->treeUp);
      mcf->treeUp = mcf->treeUpLo = mcf->treeUpHi = nullptr;
      mcf->pathSrc = mcf->pathTgt = nullptr;
    }
  } scratch{mcf};
  const int64_t nodesPlus = static_cast<int64_t>(mcf->node_num) + 1;
  mcf->treeUp = static_cast<double*>(
      qvmAlloc(mcf->env->pool, static_cast<size_t>(nodesPlus) * (3 * sizeof(double) + 2 * sizeof(int32_t)), 0));
  if (mcf->treeUp == nullptr) return QV_NOMEM;
  mcf->treeUpLo = mcf->treeUp + nodesPlus;
  mcf->treeUpHi = mcf->treeUpLo + nodesPlus;
  mcf->pathSrc = reinterpret_cast<int32_t*>(mcf->treeUpHi + nodesPlus);
  mcf->pathTgt = mcf->pathSrc + nodesPlus;
  if (mcf->ownTimer != nullptr) Timer_Start(mcf->ownTimer);
  if (GraphMCF_Init(mcf, parms) == 0) {
    mcf->solverStatus = kMcfInfeasible;
    return QV_OK;
  }
  const int32_t rc = GraphMCF_Simplex(mcf, parms);
  if (rc != QV_OK) return rc;
  GraphMCF_ComputeRowActivity(mcf);
  GraphMCF_DualObjective(mcf, parms);
  GraphMCF_PrimalObjective(mcf, parms);
  GraphMCF_BoundInfeas(mcf, parms);
  GraphMCF_SupplyInfeas(mcf, parms);
  GraphMCF_DualInfeas(mcf, parms);
  mcf->solveTime += Seconds(mcf->ownTimer, parms);
  if (parms->msgLevel > 1 && parms->logLevel > 2) Msg(mcf->env, LOG_LEVEL_NOTE, kMsgSolveTime, mcf->solveTime);
  return QV_OK;
}

namespace {

// Index of the first node whose range is empty, or -1.
int32_t EmptySupplyRange(const double* lo, const double* up, int32_t n, double tol) {
  for (int32_t u = 0; u < n; ++u)
    if (lo[u] > up[u] + tol) return u;
  return -1;
}

// Puts the reversed arcs back in their own direction: ends, cost and state,
// and the flow as (x - upper), the value the shifted supplies describe.
void RestoreFlips(GraphMCF* mcf) {
  if (mcf->flipsActive == 0) return;
  for (int32_t p = 0; p < mcf->_arc_num; ++p) {
    if (!IsFlipped(mcf, mcf->_arc_lower[p], mcf->_arc_upper[p])) continue;
    std::swap(mcf->_arc_src[p], mcf->_arc_tgt[p]);
    mcf->_cost[p] = -mcf->_cost[p];
    mcf->_arc_flow[p] = -mcf->_arc_flow[p];
    mcf->_arc_state[p] = static_cast<int8_t>(-mcf->_arc_state[p]);
  }
  mcf->flipsActive = 0;
}

// One artificial arc.
inline void SetArc(GraphMCF* mcf, int32_t e, int32_t src, int32_t tgt, double flow, double cost, double cap,
                   int8_t state) {
  mcf->_arc_src[e] = src;
  mcf->_arc_tgt[e] = tgt;
  mcf->_arc_flow[e] = flow;
  mcf->_cost[e] = cost;
  mcf->_arc_cap[e] = cap;
  mcf->_arc_state[e] = state;
}

// Node u's tree arc, its flow and bounds towards u's parent by the arc's
// direction (1 it leaves u).
inline void TreeArcOf(GraphMCF* mcf, int32_t u, int32_t arc, int8_t dir) {
  const double cap = mcf->_arc_cap[arc];
  mcf->_tree_arc[u] = arc;
  mcf->_tree_dir[u] = dir;
  mcf->treeUp[u] = dir * mcf->_arc_flow[arc];
  mcf->treeUpLo[u] = dir == 1 ? 0.0 : -cap;
  mcf->treeUpHi[u] = dir == 1 ? cap : 0.0;
}

// Node u's tree arc (set up by SetArc before).
inline void SetTree(GraphMCF* mcf, int32_t u, int32_t arc, int8_t dir, double potential) {
  TreeArcOf(mcf, u, arc, dir);
  mcf->_potential[u] = potential;
}

}  // namespace

int32_t GraphMCF_Init(GraphMCF* mcf, GraphMCFParms* parms) {
  EngineEnv* env = mcf->env;
  const int32_t n = mcf->node_num;
  const int32_t m = mcf->_arc_num;
  const int32_t dbg = parms->debugLevel;
  double* lo = mcf->_supply[0];
  double* up = mcf->_supply[1];
  double* cap = mcf->_arc_cap;
  double* cost = mcf->_cost;
  const double big = mcf->bigBound;
  mcf->flipsActive = 0;
  mcf->numFlipped = 0;
  mcf->numFree = 0;
  mcf->freeActive = 0;

  // 1. Ranges (infinite supply bounds are held since the arrays were built).
  if (n == 0) return 0;
  const double tolF = mcf->tolFlow;
  if (dbg > 2)
    for (int32_t u = 0; u < n; ++u) Trace(env, u"1 supply for node %d has lb=%12.10f ub=%12.10f", u, lo[u], up[u]);
  if (const int32_t u = EmptySupplyRange(lo, up, n, tolF); u >= 0) {
    if (dbg > 0) Trace(env, u"Infeasible: supply for node %d has lb=%g ub=%g", u, lo[u], up[u]);
    return 0;
  }
  for (int32_t p = 0; p < m; ++p) {
    if (mcf->_arc_lower[p] > mcf->_arc_upper[p] + tolF) {
      if (dbg > 0) Trace(env, u"Infeasible: arc %d has lb=%g ub=%g", p, mcf->_arc_lower[p], mcf->_arc_upper[p]);
      return 0;
    }
  }

  // 2. Capacities, lower bounds shifted into the supplies. An arc without a
  // finite lower bound but with a finite upper bound U carries U - x in the
  // reverse direction at the negated cost. A free arc shifts nothing: its
  // held lower bound in the supplies would make them look infinite.
  for (int32_t p = 0; p < m; ++p) {
    const double L = mcf->_arc_lower[p];
    const double U = mcf->_arc_upper[p];
    if (mcf->hasLower == 0 || std::fabs(L) <= tolF) {
      cap[p] = U;
      continue;
    }
    double v = L;
    if (L > -big) {
      cap[p] = ((L >= 0 && U >= kInf) || (L < 0 && U >= L + kInf)) ? kInf : U - L;
    } else if (U < big) {
      cap[p] = kInf;
      v = U;
    } else {
      cap[p] = U >= L + kInf ? kInf : U - L;
      ++mcf->numFree;
      continue;
    }
    const int32_t s = mcf->_arc_src[p], t = mcf->_arc_tgt[p];
    lo[s] -= v;
    up[s] -= v;
    lo[t] += v;
    up[t] += v;
    if (IsFlipped(mcf, L, U)) {
      std::swap(mcf->_arc_src[p], mcf->_arc_tgt[p]);
      cost[p] = -cost[p];
      ++mcf->numFlipped;
      if (dbg > 3) Trace(env, u"i:%d src:%d tar:%d c:%g --> negative var (flip)", p, s, t, cost[p]);
    }
  }
  mcf->flipsActive = mcf->numFlipped > 0 ? 1 : 0;

  // 3. The ranges again after the shift. Bounds within the flow tolerance
  // of 0, or of each other, are taken as equal, so that no sign or tie
  // below is decided by the rounding of the shift.
  if (const int32_t u = EmptySupplyRange(lo, up, n, tolF); u >= 0) {
    if (dbg > 0) Trace(env, u"Infeasible: supply for node %d has lb=%g ub=%g", u, lo[u], up[u]);
    RestoreFlips(mcf);
    return 0;
  }
  for (int32_t u = 0; u < n; ++u) {
    if (std::fabs(lo[u]) <= tolF) lo[u] = 0.0;
    if (std::fabs(up[u]) <= tolF) up[u] = 0.0;
    if (std::fabs(lo[u] - up[u]) <= tolF) up[u] = lo[u];
  }

  // 4. Supply types.
  int32_t numEq = 0, numGeq = 0, numLeq = 0, numRanged = 0;
  double sumLo = 0.0, sumUp = 0.0;
  for (int32_t u = 0; u < n; ++u) {
    const bool hasLo = lo[u] > -big, hasUp = up[u] < big;
    if (hasLo && hasUp)
      (std::fabs(lo[u] - up[u]) <= tolF ? numEq : numRanged) += 1;
    else if (!hasLo && hasUp)
      ++numLeq;
    else
      ++numGeq;  // bounded below only, or free
  }
  mcf->numEq = numEq;
  mcf->numGeq = numGeq;
  mcf->numLeq = numLeq;
  mcf->allEq = numEq == n;
  mcf->allGeq = numGeq == n;
  mcf->allLeq = numLeq == n;
  ClampSupply(mcf, lo, up, n, big);
  {
    // Summed wider than a double: supplies that cancel come out at 0 or
    // within the rounding of the inputs themselves.
    long double sl = 0.0L, su = 0.0L;
    for (int32_t u = 0; u < n; ++u) {
      sl += lo[u];
      su += up[u];
    }
    sumLo = static_cast<double>(sl);
    sumUp = static_cast<double>(su);
    if (std::fabs(sumLo) <= tolF) sumLo = 0.0;
    if (std::fabs(sumUp) <= tolF) sumUp = 0.0;
  }
  if (mcf->allGeq && std::fabs(sumLo) <= tolF) mcf->allEq = 1;
  if (mcf->allLeq && std::fabs(sumUp) <= tolF) {
    // Every net outflow at most its upper bound, and they sum to 0: each is
    // exactly its upper bound, which the equality case reads as the lower.
    mcf->allEq = 1;
    for (int32_t u = 0; u < n; ++u) lo[u] = up[u];
    sumLo = sumUp;
  }

  // 5. Sums.
  if (mcf->allEq) {
    mcf->_sum_supply[0] = mcf->_sum_supply[1] = sumLo;
  } else if (mcf->allGeq) {
    mcf->_sum_supply[0] = sumLo;
    mcf->_sum_supply[1] = mcf->heldBound;
  } else if (mcf->allLeq) {
    mcf->_sum_supply[0] = -mcf->heldBound;
    mcf->_sum_supply[1] = sumUp;
  } else {
    mcf->_sum_supply[0] = sumLo;
    mcf->_sum_supply[1] = sumUp;
  }
  if (dbg > 2) {
    for (int32_t u = 0; u < n; ++u) Trace(env, u"i:%d _supply lb:%g ub:%g", u, lo[u], up[u]);
    Trace(env, u"_sum_supply lb:%g ub:%g", mcf->_sum_supply[0], mcf->_sum_supply[1]);
  }
  if (dbg > 1 && env->log != nullptr) {
    LogHandler* log = env->log;
    log->PrintText(log, LOG_LEVEL_NOTE, u"Flow Balance Types", 18);
    if (numEq != 0) log->PrintText(log, LOG_LEVEL_NOTE, u"  Number 'E' = %d", 17, numEq);
    if (numLeq != 0) log->PrintText(log, LOG_LEVEL_NOTE, u"  Number 'L' = %d", 17, numLeq);
    if (numGeq != 0) log->PrintText(log, LOG_LEVEL_NOTE, u"  Number 'G' = %d", 17, numGeq);
    if (numRanged != 0) log->PrintText(log, LOG_LEVEL_NOTE, u"  Number 'R' = %d", 17, numRanged);
    const double a = std::fabs(mcf->_sum_supply[0]) <= 1e-14 ? 0.0 : mcf->_sum_supply[0];
    const double b = std::fabs(mcf->_sum_supply[1]) <= 1e-14 ? 0.0 : mcf->_sum_supply[1];
    log->PrintText(log, LOG_LEVEL_NOTE, u"Sum of Supply/Demand = (%g,%g)", 30, a, b);
  }

  // 6. Sums that no flow can meet.
  bool infeasible = false;
  if (mcf->allEq && std::fabs(sumLo) > tolF) {
    infeasible = true;
    if (dbg > 0) Trace(env, u"Infeasible: all equality constraints, and _sum_supply.lb=%g", mcf->_sum_supply[0]);
  } else if (!mcf->allEq && mcf->allGeq && sumLo > tolF) {
    infeasible = true;
    if (dbg > 0) Trace(env, u"Infeasible: all GEQ constraints, and _sum_supply.lb=%g", mcf->_sum_supply[0]);
  } else if (!mcf->allEq && mcf->allLeq && sumUp < -tolF) {
    infeasible = true;
    if (dbg > 0) Trace(env, u"Infeasible: all LEQ constraints, and _sum_supply.ub=%g", mcf->_sum_supply[1]);
  }
  if (infeasible) {
    RestoreFlips(mcf);
    return 0;
  }

  // 7. Real arcs at their lower bound; the artificial cost, above any path
  // of real arcs, and the cost tolerance: the costs and every potential,
  // which stays within a few times the artificial cost, exact on the costs'
  // grid, or else relative to the largest cost.
  ValueScan costs;
  std::fill_n(mcf->_arc_flow, m, 0.0);
  std::fill_n(mcf->_arc_state, m, int8_t{1});
  for (int32_t p = 0; p < m; ++p) costs.Add(cost[p]);
  if (mcf->numFree > 0) {
    // Free arcs at flow 0: held as 0 - lower, inside their range.
    mcf->freeActive = 1;
    for (int32_t p = 0; p < m; ++p)
      if (IsFree(mcf, mcf->_arc_lower[p], mcf->_arc_upper[p])) mcf->_arc_flow[p] = -mcf->_arc_lower[p];
  }
  const double costUnit = costs.largest > 0.0 ? PowerBelow(costs.largest) : 1.0;
  const double art = (costs.largest + costUnit) * m;
  mcf->art = art;
  mcf->tolCost = costs.Tolerance(16.0 * art, kCostTolExp);

  // 8. The root and the initial tree: every node hangs from the root.
  const int32_t r = n;
  mcf->_root = r;
  mcf->_tree_parent[r] = -1;
  mcf->_tree_arc[r] = -1;
  mcf->_tree_dir[r] = 0;
  mcf->_thread_next[r] = 0;
  mcf->_thread_prev[0] = r;
  mcf->_subtree_size[r] = n + 1;
  mcf->_subtree_last[r] = n - 1;
  lo[r] = -mcf->_sum_supply[0];
  up[r] = mcf->heldBound;
  mcf->_potential[r] = 0.0;
  for (int32_t u = 0; u < n; ++u) {
    mcf->_tree_parent[u] = r;
    mcf->_thread_next[u] = u + 1;
    mcf->_thread_prev[u + 1] = u;
    mcf->_subtree_size[u] = 1;
    mcf->_subtree_last[u] = u;
  }

  // 9. Artificial arcs: e = m + u for node u, extra arcs f from m + n on.
  int32_t f = m + n;
  if (mcf->allEq) {
    if (dbg > 2) Trace(env, u"sum sd=0, treat all as cons as EQ");
    for (int32_t u = 0; u < n; ++u) {
      const int32_t e = m + u;
      const double l = lo[u];
      if (l >= 0) {
        SetArc(mcf, e, u, r, l, 0.0, kInf, 0);
        SetTree(mcf, u, e, 1, 0.0);
      } else {
        SetArc(mcf, e, r, u, -l, art, kInf, 0);
        SetTree(mcf, u, e, -1, art);
      }
    }
  } else if (mcf->allLeq) {
    for (int32_t u = 0; u < n; ++u) {
      const int32_t e = m + u;
      const double h = up[u];
      if (h >= 0) {
        SetArc(mcf, e, u, r, h, 0.0, kInf, 0);
        SetTree(mcf, u, e, 1, 0.0);
      } else {
        SetArc(mcf, f, r, u, -h, art, kInf, 0);
        SetArc(mcf, e, u, r, 0.0, 0.0, kInf, 1);
        SetTree(mcf, u, f++, -1, art);
      }
    }
  } else if (mcf->allGeq) {
    for (int32_t u = 0; u < n; ++u) {
      const int32_t e = m + u;
      const double l = lo[u];
      if (l > 0) {
        SetArc(mcf, f, u, r, l, art, kInf, 0);
        SetArc(mcf, e, r, u, 0.0, 0.0, kInf, 1);
        SetTree(mcf, u, f++, 1, -art);
      } else {
        SetArc(mcf, e, r, u, -l, 0.0, kInf, 0);
        SetTree(mcf, u, e, -1, 0.0);
      }
    }
  } else {
    for (int32_t u = 0; u < n; ++u) {
      const int32_t e = m + u;
      const double l = lo[u], h = up[u];
      const double width = h >= big ? kInf : h - l;
      if (l <= -big && h < big) {
        // Bounded above only: the slack runs from the upper bound, as when
        // every node is, so that no arc carries the held bound of 1e12,
        // whose rounding would reach the flows.
        if (h >= 0) {
          SetArc(mcf, e, u, r, h, 0.0, kInf, 0);
          SetTree(mcf, u, e, 1, 0.0);
        } else {
          SetArc(mcf, f, r, u, -h, art, kInf, 0);
          SetArc(mcf, e, u, r, 0.0, 0.0, kInf, 1);
          SetTree(mcf, u, f++, -1, art);
        }
      } else if (l > 0) {
        SetArc(mcf, f, u, r, l, art, kInf, 0);
        SetArc(mcf, e, r, u, 0.0, 0.0, width, 1);
        SetTree(mcf, u, f++, 1, -art);
      } else if (h >= 0) {
        SetArc(mcf, e, r, u, -l, 0.0, width, 0);
        SetTree(mcf, u, e, -1, 0.0);
      } else {
        SetArc(mcf, f, r, u, -h, art, kInf, 0);
        SetArc(mcf, e, r, u, h - l, 0.0, width, -1);
        SetTree(mcf, u, f++, -1, art);
      }
    }
  }
  mcf->_search_arc_num = mcf->allEq ? m : m + n;
  mcf->_all_arc_num = mcf->allEq ? m + n : f;
  if (dbg > 2) {
    Trace(env, u"mcf->_arc_num        = %d", m);
    Trace(env, u"mcf->_search_arc_num = %d", mcf->_search_arc_num);
    Trace(env, u"mcf->_all_arc_num    = %d", mcf->_all_arc_num);
  }

  // 10. The pivot rule's block.
  mcf->_block_len = std::max(10, static_cast<int32_t>(std::sqrt(static_cast<double>(mcf->_search_arc_num))));
  mcf->_scan_pos = 0;
  mcf->initialised = 1;
  return 1;
}

namespace {

// Net outflow over the real arcs as they stand, and the largest violation of
// the supply ranges it gives.
double CurrentSupplyInfeas(GraphMCF* mcf) {
  GraphMCF_ComputeRowActivity(mcf);
  if (mcf->freeActive != 0) {
    // A free arc's flow is held as x - lower and shifted no supply.
    for (int32_t p = 0; p < mcf->_arc_num; ++p) {
      const double L = mcf->_arc_lower[p];
      if (!IsFree(mcf, L, mcf->_arc_upper[p])) continue;
      mcf->_row_act[mcf->_arc_src[p]] += L;
      mcf->_row_act[mcf->_arc_tgt[p]] -= L;
    }
  }
  double worst = 0.0;
  for (int32_t u = 0; u < mcf->node_num; ++u) {
    const double act = mcf->_row_act[u];
    if (mcf->_supply[0][u] > -mcf->bigBound) worst = std::max(worst, mcf->_supply[0][u] - act);
    if (mcf->_supply[1][u] <= mcf->bigBound) worst = std::max(worst, act - mcf->_supply[1][u]);
  }
  return worst;
}

inline bool IterLogOn(const GraphMCFParms* parms) { return parms->logFreq != 0 && parms->logLevel > 2; }

// The flows of the tree arcs, kept by node during the pivots, back into
// the arcs' flows.
void SyncTreeFlows(GraphMCF* mcf) {
  for (int32_t u = 0; u < mcf->node_num; ++u) mcf->_arc_flow[mcf->_tree_arc[u]] = mcf->_tree_dir[u] * mcf->treeUp[u];
}

// The iteration log after a pivot: the header and a line at iteration 1, a
// line at every multiple of the period.
void LogPivot(GraphMCF* mcf, GraphMCFParms* parms) {
  if (!IterLogOn(parms)) return;
  if (mcf->iterations == 1 || mcf->iterations % parms->logFreq == 0) SyncTreeFlows(mcf);
  if (mcf->iterations == 1) {
    GraphMCF_LogIterHeader(mcf, parms);
    GraphMCF_LogIter(mcf, parms);
  } else if (mcf->iterations % parms->logFreq == 0) {
    GraphMCF_LogIter(mcf, parms);
  }
}

// One pivot on `in_arc`: 0 done, 1 unbounded, or a failing status.
int32_t Pivot(GraphMCF* mcf) {
  GraphMCF_FindJoinNode(mcf);
  const bool change = GraphMCF_FindLeavingArc(mcf);
  if (mcf->delta >= mcf->bigBound) return 1;
  GraphMCF_ChangeFlow(mcf, change);
  if (change) {
    const int32_t rc = GraphMCF_UpdateTree(mcf);
    if (rc != QV_OK) return rc;
    GraphMCF_UpdatePotential(mcf);
  }
  assert(GraphMCF_CheckTree(mcf));
  return 0;
}

inline double ReducedCost(const GraphMCF* mcf, int32_t e) {
  return mcf->_arc_state[e] * (mcf->_cost[e] + mcf->_potential[mcf->_arc_src[e]] - mcf->_potential[mcf->_arc_tgt[e]]);
}

// Pivots on arc e outside the search (it must lower the cost or keep it):
// 1 to go on, 0 with the status (unbounded) or a failing code in *status.
int32_t PivotOn(GraphMCF* mcf, GraphMCFParms* parms, int32_t e, int32_t* status) {
  mcf->in_arc = e;
  ++mcf->iterations;
  const int32_t rc = Pivot(mcf);
  if (rc == 1) {
    mcf->solverStatus = kMcfUnbounded;
    --mcf->iterations;
    return 0;
  }
  if (rc != QV_OK) {
    *status = rc;
    return 0;
  }
  LogPivot(mcf, parms);
  return 1;
}

}  // namespace

int32_t GraphMCF_InitialPivots(GraphMCF* mcf, GraphMCFParms* parms, int32_t* status) {
  *status = QV_OK;
  EngineEnv* env = mcf->env;
  const int32_t n = mcf->node_num;
  const int32_t m = mcf->_arc_num;
  const double* l = mcf->_supply[0];
  const double sumLo = mcf->_sum_supply[0];
  double total = 0.0;
  int32_t numSupply = 0, numDemand = 0, supplyNode = -1, demandNode = -1;
  for (int32_t u = 0; u < n; ++u) {
    if (l[u] > 0) {
      total += l[u];
      ++numSupply;
      supplyNode = u;
    } else if (l[u] < 0) {
      ++numDemand;
      demandNode = u;
    }
  }
  if (sumLo > 0) total -= sumLo;
  if (total <= 0) return 1;

  std::vector<int32_t> candidates;
  if (sumLo >= 0 && numSupply == 1 && numDemand == 1) {
    // Depth first from the supply node along arc direction over arcs wide
    // enough for the whole amount, until the demand node comes off the stack.
    int32_t* first = AllocArray<int32_t>(env, static_cast<int64_t>(n) + 1);
    int32_t* adj = AllocArray<int32_t>(env, m);
    int32_t* stack = AllocArray<int32_t>(env, n);
    int8_t* reached = AllocArray<int8_t>(env, n);
    if (first == nullptr || adj == nullptr || stack == nullptr || reached == nullptr) {
      *status = QV_NOMEM;
    } else {
      // Arcs bucketed by source, each bucket by ascending target.
      std::fill_n(first, n + 1, 0);
      for (int32_t p = 0; p < m; ++p) ++first[mcf->_arc_src[p] + 1];
      for (int32_t u = 0; u < n; ++u) first[u + 1] += first[u];
      std::vector<int32_t> byTarget(static_cast<size_t>(m)), start(static_cast<size_t>(n) + 1, 0);
      for (int32_t p = 0; p < m; ++p) ++start[mcf->_arc_tgt[p] + 1];
      for (int32_t u = 0; u < n; ++u) start[u + 1] += start[u];
      for (int32_t p = 0; p < m; ++p) byTarget[start[mcf->_arc_tgt[p]]++] = p;
      std::vector<int32_t> fill(first, first + n);
      for (int32_t p : byTarget) adj[fill[mcf->_arc_src[p]]++] = p;
      std::fill_n(reached, n, 0);
      int32_t top = 0;
      stack[top++] = supplyNode;
      reached[supplyNode] = 1;
      while (top > 0) {
        const int32_t u = stack[--top];
        if (u == demandNode) break;
        for (int32_t k = first[u]; k < first[u + 1]; ++k) {
          const int32_t p = adj[k];
          const int32_t v = mcf->_arc_tgt[p];
          if (reached[v] == 0 && mcf->_arc_cap[p] >= total - mcf->tolFlow) {
            candidates.push_back(p);
            reached[v] = 1;
            stack[top++] = v;
          }
        }
      }
      std::reverse(candidates.begin(), candidates.end());
    }
    Env_Free(env, first);
    Env_Free(env, adj);
    Env_Free(env, stack);
    Env_Free(env, reached);
    if (*status != QV_OK) return 0;
  } else {
    // The cheapest arc into every demand node (or out of every supply node),
    // arcs taken in input order.
    const bool intoDemand = sumLo >= 0;
    std::vector<int32_t> best(static_cast<size_t>(n), -1);
    for (int32_t i = 0; i < m; ++i) {
      const int32_t p = mcf->arcPos[i];
      const int32_t u = intoDemand ? mcf->_arc_tgt[p] : mcf->_arc_src[p];
      if (intoDemand ? l[u] >= 0 : l[u] <= 0) continue;
      if (best[u] < 0 || mcf->_cost[p] < mcf->_cost[best[u]]) best[u] = p;
    }
    for (int32_t u = 0; u < n; ++u)
      if (best[u] >= 0) candidates.push_back(best[u]);
  }

  for (const int32_t e : candidates)
    if (ReducedCost(mcf, e) < 0 && PivotOn(mcf, parms, e, status) == 0) return 0;
  return 1;
}

bool GraphMCF_FindEnteringArc(GraphMCF* mcf) {
  const int32_t* src = mcf->_arc_src;
  const int32_t* tgt = mcf->_arc_tgt;
  const double* cost = mcf->_cost;
  const double* pi = mcf->_potential;
  const int8_t* state = mcf->_arc_state;
  const int32_t num = mcf->_search_arc_num;
  const int32_t block = mcf->_block_len;
  // An arc qualifies below -tol; a later one replaces the best below best - tol.
  const double tol = mcf->tolCost;
  double bar = -tol;
  int32_t best = -1;
  // Blocks of `block` arcs run on across the wrap; the search stops at the
  // end of the first block that found one, whose last arc the next search
  // starts from.
  int32_t left = block;
  int32_t e = mcf->_scan_pos;
  for (int32_t pass = 0; pass < 2; ++pass) {
    const int32_t end = pass == 0 ? num : mcf->_scan_pos;
    while (e < end) {
      const int32_t stop = end - e < left ? end : e + left;
      left -= stop - e;
      // Four arcs at a time: their least reduced cost against the bar, and
      // the four in order only when one passes it.
      for (; e + 4 <= stop; e += 4) {
        double c[4];
        for (int32_t k = 0; k < 4; ++k) c[k] = state[e + k] * (cost[e + k] + pi[src[e + k]] - pi[tgt[e + k]]);
        if (std::min(std::min(c[0], c[1]), std::min(c[2], c[3])) < bar) {
          for (int32_t k = 0; k < 4; ++k) {
            if (c[k] < bar) {
              bar = c[k] - tol;
              best = e + k;
            }
          }
        }
      }
      for (; e < stop; ++e) {
        const double c = state[e] * (cost[e] + pi[src[e]] - pi[tgt[e]]);
        if (c < bar) {
          bar = c - tol;
          best = e;
        }
      }
      if (left == 0) {
        if (best >= 0) {
          mcf->_scan_pos = e - 1;
          mcf->in_arc = best;
          return true;
        }
        left = block;
      }
    }
    e = 0;
  }
  if (best < 0) return false;
  mcf->in_arc = best;
  return true;
}

void GraphMCF_FindJoinNode(GraphMCF* mcf) {
  int32_t u = mcf->_arc_src[mcf->in_arc];
  int32_t v = mcf->_arc_tgt[mcf->in_arc];
  const int32_t* size = mcf->_subtree_size;
  const int32_t* parent = mcf->_tree_parent;
  int32_t* ps = mcf->pathSrc;
  int32_t* pt = mcf->pathTgt;
  int32_t ns = 0, nt = 0;
  while (u != v) {
    if (size[u] < size[v]) {
      ps[ns++] = u;
      u = parent[u];
    } else {
      pt[nt++] = v;
      v = parent[v];
    }
  }
  mcf->join = u;
  mcf->pathSrcLen = ns;
  mcf->pathTgtLen = nt;
}

bool GraphMCF_FindLeavingArc(GraphMCF* mcf) {
  const int32_t in = mcf->in_arc;
  // The flow grows from `first` to `second` through the entering arc; the
  // paths up to the join node are those the join search walked.
  const bool fromSource = mcf->_arc_state[in] == 1;
  const int32_t first = fromSource ? mcf->_arc_src[in] : mcf->_arc_tgt[in];
  const int32_t second = fromSource ? mcf->_arc_tgt[in] : mcf->_arc_src[in];
  const int32_t* firstPath = fromSource ? mcf->pathSrc : mcf->pathTgt;
  const int32_t* secondPath = fromSource ? mcf->pathTgt : mcf->pathSrc;
  const int32_t firstLen = fromSource ? mcf->pathSrcLen : mcf->pathTgtLen;
  const int32_t secondLen = fromSource ? mcf->pathTgtLen : mcf->pathSrcLen;
  // Around the cycle the flow runs down the first path (away from the
  // parents) and up the second: the rooms are the flows towards the parents
  // above their lower bounds on the first, below their upper bounds on the
  // second.
  const double* up = mcf->treeUp;
  const double* upLo = mcf->treeUpLo;
  const double* upHi = mcf->treeUpHi;
  // The change is the least room on the cycle. The blocking arc is the
  // first on the first path and the last on the second whose room is within
  // the flow tolerance of it, so that rounding decides no tie (with data on
  // an exact grid the tolerance is below the grid: exact ties).
  const double tol = mcf->tolFlow;
  // An infinite bound less any flow stays infinite; the branches below are
  // rarely taken, so that the search runs ahead of them. The entering
  // arc's own room is its capacity, from the bound it stands at (a free arc
  // from the flow it starts with).
  double delta = fromSource ? mcf->_arc_cap[in] - mcf->_arc_flow[in] : mcf->_arc_flow[in];
  double chosen = delta;  // the room of the blocking arc; delta >= chosen - tol throughout
  int32_t result = 0;
  mcf->outPos = 0;
  for (int32_t k = 0; k < firstLen; ++k) {
    const int32_t u = firstPath[k];
    const double d = up[u] - upLo[u];
    if (d < delta) {
      delta = d;
      if (d < chosen - tol) {
        chosen = d;
        mcf->outPos = k;
        result = 1;
      }
    }
  }
  for (int32_t k = 0; k < secondLen; ++k) {
    const int32_t u = secondPath[k];
    const double d = upHi[u] - up[u];
    if (d <= delta + tol) {
      mcf->outPos = k;
      result = 2;
      if (d < delta) delta = d;
    }
  }
  if (result != 0) mcf->u_out = result == 1 ? firstPath[mcf->outPos] : secondPath[mcf->outPos];
  // The blocking arc fills up (rather than empties) when its flow grows:
  // on the first path against its direction, on the second along it.
  mcf->leavesUpper = result != 0 && mcf->_tree_dir[mcf->u_out] == (result == 1 ? -1 : 1) ? 1 : 0;
  if (result == 1) {
    mcf->u_in = first;
    mcf->v_in = second;
  } else {
    mcf->u_in = second;
    mcf->v_in = first;
  }
  mcf->delta = delta;
  return result != 0;
}

void GraphMCF_ChangeFlow(GraphMCF* mcf, bool change) {
  const int32_t in = mcf->in_arc;
  double* flow = mcf->_arc_flow;
  if (mcf->delta > 0) {
    const double val = mcf->_arc_state[in] * mcf->delta;
    double* up = mcf->treeUp;
    flow[in] += val;
    for (int32_t k = 0; k < mcf->pathSrcLen; ++k) up[mcf->pathSrc[k]] -= val;
    for (int32_t k = 0; k < mcf->pathTgtLen; ++k) up[mcf->pathTgt[k]] += val;
  }
  if (change) {
    // The leaving arc is at the bound that blocked the change (at its lower
    // one when both are 0), whatever the size of its flow.
    mcf->_arc_state[in] = 0;
    const int32_t out = mcf->_tree_arc[mcf->u_out];
    flow[out] = mcf->_tree_dir[mcf->u_out] * mcf->treeUp[mcf->u_out];
    mcf->_arc_state[out] = mcf->leavesUpper != 0 && mcf->_arc_cap[out] != 0.0 ? -1 : 1;
  } else {
    mcf->_arc_state[in] = static_cast<int8_t>(-mcf->_arc_state[in]);
  }
}

int32_t GraphMCF_UpdateTree(GraphMCF* mcf) {
  int32_t* parent = mcf->_tree_parent;
  int32_t* next = mcf->_thread_next;
  int32_t* prev = mcf->_thread_prev;
  int32_t* size = mcf->_subtree_size;
  int32_t* last = mcf->_subtree_last;
  int32_t* treeArc = mcf->_tree_arc;
  double* up = mcf->treeUp;
  double* upLo = mcf->treeUpLo;
  double* upHi = mcf->treeUpHi;
  int8_t* dir = mcf->_tree_dir;
  const int32_t in = mcf->in_arc;
  const int32_t uIn = mcf->u_in, vIn = mcf->v_in, uOut = mcf->u_out, join = mcf->join;
  const int32_t oldPrev = prev[uOut];
  const int32_t oldSize = size[uOut];
  const int32_t oldLast = last[uOut];
  const int32_t vOut = parent[uOut];
  mcf->v_out = vOut;

  if (uIn == uOut) {
    parent[uIn] = vIn;
    TreeArcOf(mcf, uIn, in, uIn == mcf->_arc_src[in] ? 1 : -1);
    if (next[vIn] != uOut) {
      // Move the subtree behind v_in in the thread.
      int32_t after = next[oldLast];
      next[oldPrev] = after;
      prev[after] = oldPrev;
      after = next[vIn];
      next[vIn] = uOut;
      prev[uOut] = vIn;
      next[oldLast] = after;
      prev[after] = oldLast;
    }
  } else {
    // Re-hang the stem u_in .. u_out below v_in, reversing it.
    const int32_t cont = oldPrev == vIn ? next[oldLast] : next[vIn];
    int32_t stem = uIn;
    int32_t newParent = vIn;
    int32_t lastNode = last[uIn];
    int32_t after = next[lastNode];
    next[vIn] = uIn;
    IntVec* dirty = mcf->dirtyRevs;
    dirty->count = 0;
    int32_t rc = IntVec_Append(dirty, mcf->env, vIn);
    if (rc != QV_OK) return rc;
    while (stem != uOut) {
      const int32_t nextStem = parent[stem];
      next[lastNode] = nextStem;
      rc = IntVec_Append(dirty, mcf->env, lastNode);
      if (rc != QV_OK) return rc;
      const int32_t before = prev[stem];
      next[before] = after;
      prev[after] = before;
      parent[stem] = newParent;
      newParent = stem;
      stem = nextStem;
      lastNode = last[stem] == last[newParent] ? prev[newParent] : last[stem];
      after = next[lastNode];
    }
    parent[uOut] = newParent;
    next[lastNode] = cont;
    prev[cont] = lastNode;
    last[uOut] = lastNode;
    if (oldPrev != vIn) {
      next[oldPrev] = after;
      prev[after] = oldPrev;
    }
    for (int32_t i = 0; i < dirty->count; ++i) {
      const int32_t d = dirty->items[i];
      prev[next[d]] = d;
    }
    int32_t sum = 0;
    const int32_t newLast = last[uOut];
    for (int32_t u = uOut, p = parent[u]; u != uIn; u = p, p = parent[u]) {
      // The arc seen from its other end: direction, flow and bounds negated.
      treeArc[u] = treeArc[p];
      dir[u] = static_cast<int8_t>(-dir[p]);
      up[u] = -up[p];
      upLo[u] = -upHi[p];
      upHi[u] = -upLo[p];
      sum += size[u] - size[p];
      size[u] = sum;
      last[p] = newLast;
    }
    TreeArcOf(mcf, uIn, in, uIn == mcf->_arc_src[in] ? 1 : -1);
    size[uIn] = oldSize;
  }

  // Last nodes and sizes on the two paths to the join node.
  const int32_t limit = last[join] == vIn ? join : -1;
  const int32_t newLast = last[uOut];
  for (int32_t u = vIn; u != -1 && last[u] == vIn; u = parent[u]) last[u] = newLast;
  if (join != oldPrev && vIn != oldPrev) {
    for (int32_t u = vOut; u != limit && last[u] == oldLast; u = parent[u]) last[u] = oldPrev;
  } else if (newLast != oldLast) {
    for (int32_t u = vOut; u != limit && last[u] == oldLast; u = parent[u]) last[u] = newLast;
  }
  // The path of v_in to the join node, and the rest of the path of u_in
  // above u_out, are as the join search found them.
  const bool inFromSource = uIn == mcf->_arc_src[in];
  const int32_t* vPath = inFromSource ? mcf->pathTgt : mcf->pathSrc;
  const int32_t vLen = inFromSource ? mcf->pathTgtLen : mcf->pathSrcLen;
  const int32_t* uPath = inFromSource ? mcf->pathSrc : mcf->pathTgt;
  const int32_t uLen = inFromSource ? mcf->pathSrcLen : mcf->pathTgtLen;
  for (int32_t k = 0; k < vLen; ++k) size[vPath[k]] += oldSize;
  for (int32_t k = mcf->outPos + 1; k < uLen; ++k) size[uPath[k]] -= oldSize;
  return QV_OK;
}

namespace {

// A stretch of the thread from `a` to `b` (both included) that gets delta,
// walked from both of its ends at once: two independent chains of loads.
struct ThreadStretch {
  int32_t a, b;  // the next nodes to shift from each end
  // Shifts a and b and moves both inwards; false once the stretch is done.
  bool Step(const int32_t* next, const int32_t* prev, double* pi, double delta) {
    pi[a] += delta;
    if (a == b) return false;
    pi[b] += delta;
    a = next[a];
    if (a == b) return false;
    b = prev[b];
    return true;
  }
};

// Adds delta to the potentials of one or two stretches (the second absent
// when its start is -1), the two walked side by side: up to four chains.
inline void ShiftThread(const int32_t* next, const int32_t* prev, double* pi, ThreadStretch one, ThreadStretch two,
                        double delta) {
  if (two.a >= 0) {
    for (;;) {
      const bool more1 = one.Step(next, prev, pi, delta);
      const bool more2 = two.Step(next, prev, pi, delta);
      if (!more1 && !more2) return;
      if (!more1 || !more2) {
        if (!more1) one = two;
        break;
      }
    }
  }
  while (one.Step(next, prev, pi, delta)) {
  }
}

}  // namespace

void GraphMCF_UpdatePotential(GraphMCF* mcf) {
  const int32_t uIn = mcf->u_in;
  double* pi = mcf->_potential;
  const double sigma = pi[mcf->v_in] - pi[uIn] - mcf->_tree_dir[uIn] * mcf->_cost[mcf->in_arc];
  const int32_t* next = mcf->_thread_next;
  const int32_t* prev = mcf->_thread_prev;
  const int32_t* lastOf = mcf->_subtree_last;
  const int32_t last = lastOf[uIn];
  const int32_t root = mcf->_root;
  // Only differences of potentials count: when the subtree of u_in holds
  // more than half the nodes, the rest of the tree (the root included) moves
  // by -sigma instead, the thread from the subtree's end round to u_in.
  // The root is put back at 0 when the simplex ends. Each side is walked as
  // two stretches: the subtree as u_in with its first child's subtree and
  // the later children's, the rest as the thread after the subtree up to
  // its end and the thread from the root up to u_in.
  const int32_t size = mcf->_subtree_size[uIn];
  if (size <= 8) {
    // A small subtree, walked plainly.
    for (int32_t u = uIn, k = 0; k < size; ++k, u = next[u]) pi[u] += sigma;
  } else if (2 * static_cast<int64_t>(size) <= static_cast<int64_t>(mcf->node_num) + 1) {
    const int32_t firstLast = uIn == last ? uIn : lastOf[next[uIn]];
    ShiftThread(next, prev, pi, {uIn, firstLast}, {firstLast == last ? -1 : next[firstLast], last}, sigma);
  } else {
    const int32_t end = prev[root];
    ShiftThread(next, prev, pi, {root, prev[uIn]}, {last == end ? -1 : next[last], end}, -sigma);
    // Put back relative to the root before the drift outgrows the
    // potentials themselves (a few times the artificial cost), so that
    // their rounding stays that of their own size.
    const double rootPi = pi[root];
    if (std::fabs(rootPi) > 4.0 * mcf->art)
      for (int32_t u = 0; u <= mcf->node_num; ++u) pi[u] -= rootPi;
  }
}

bool GraphMCF_CheckTree(const GraphMCF* mcf) {
  const int32_t n = mcf->node_num;
  const int32_t r = mcf->_root;
  const int32_t* next = mcf->_thread_next;
  const int32_t* parent = mcf->_tree_parent;
  std::vector<int32_t> pos(static_cast<size_t>(n) + 1, -1), at(static_cast<size_t>(n) + 1, -1);
  int32_t u = r;
  for (int32_t k = 0; k <= n; ++k) {
    if (u < 0 || u > n || pos[u] >= 0) return false;
    pos[u] = k;
    at[k] = u;
    u = next[u];
  }
  if (u != r) return false;
  std::vector<int32_t> size(static_cast<size_t>(n) + 1, 1);
  for (int32_t k = n; k >= 1; --k) {
    const int32_t v = at[k];
    const int32_t p = parent[v];
    if (p < 0 || p > n || pos[p] >= k) return false;
    size[p] += size[v];
    const int32_t e = mcf->_tree_arc[v];
    const int32_t s = mcf->_arc_src[e], t = mcf->_arc_tgt[e];
    if (!((s == v && t == p && mcf->_tree_dir[v] == 1) || (s == p && t == v && mcf->_tree_dir[v] == -1))) return false;
    const double cap = mcf->_arc_cap[e];
    if (mcf->treeUpLo != nullptr && (mcf->treeUpLo[v] != (mcf->_tree_dir[v] == 1 ? 0.0 : -cap) ||
                                     mcf->treeUpHi[v] != (mcf->_tree_dir[v] == 1 ? cap : 0.0)))
      return false;
  }
  for (int32_t v = 0; v <= n; ++v) {
    if (mcf->_thread_prev[next[v]] != v) return false;
    if (mcf->_subtree_size[v] != size[v]) return false;
    const int32_t lastPos = pos[v] + size[v] - 1;
    if (lastPos > n || mcf->_subtree_last[v] != at[lastPos]) return false;
    if (v != r && (pos[parent[v]] >= pos[v] || pos[v] + size[v] > pos[parent[v]] + size[parent[v]])) return false;
  }
  return true;
}

namespace {

// Pivots until no arc enters (optimal), a cycle without capacity enters
// (unbounded), the interrupt callback or the time limit stops them, or a
// status code fails them.
int32_t PivotLoop(GraphMCF* mcf, GraphMCFParms* parms) {
  EngineEnv* env = mcf->env;
  for (;;) {
    if (!GraphMCF_FindEnteringArc(mcf)) {
      mcf->solverStatus = kMcfOptimal;
      return QV_OK;
    }
    ++mcf->iterations;
    if (parms->debugLevel > 2) Trace(env, u"iteration=%d", mcf->iterations);
    const int32_t rc = Pivot(mcf);
    if (rc == 1) {
      mcf->solverStatus = kMcfUnbounded;
      --mcf->iterations;
      return QV_OK;
    }
    if (rc != QV_OK) return rc;
    LogPivot(mcf, parms);
    if (mcf->iterations % kCheckPeriod == 0) {
      if (env->mcfCallback != nullptr && env->mcfCallback(env->mcfContext, mcf->iterations) != 0) {
        mcf->solverStatus = kMcfInterrupted;
        return QV_OK;
      }
      if (mcf->totalTimer != nullptr && Seconds(mcf->totalTimer, parms) > parms->timeLimit) {
        mcf->solverStatus = kMcfTimeLimit;
        return QV_OK;
      }
    }
  }
}

// Pivots each free arc that stands inside its range into the tree, in the
// direction its reduced cost falls (a free self loop of no reduced cost
// stays at 0), so that the search, which moves an arc away from a bound,
// can move it either way: a free arc leaves the tree only at a bound. 1 to
// go on, 0 with the status (unbounded) or a failing code in *status.
int32_t EnterFreeArcs(GraphMCF* mcf, GraphMCFParms* parms, int32_t* status) {
  *status = QV_OK;
  if (mcf->numFree == 0) return 1;
  for (int32_t p = 0; p < mcf->_arc_num; ++p) {
    if (mcf->_arc_state[p] == 0 || !IsFree(mcf, mcf->_arc_lower[p], mcf->_arc_upper[p])) continue;
    const double flow = mcf->_arc_flow[p];
    if (flow <= mcf->tolFlow || flow >= mcf->_arc_cap[p] - mcf->tolFlow) continue;
    mcf->_arc_state[p] = 1;
    const double reduced = ReducedCost(mcf, p);
    if (mcf->_arc_src[p] == mcf->_arc_tgt[p] && std::fabs(reduced) <= mcf->tolCost) continue;
    if (reduced > 0) mcf->_arc_state[p] = -1;
    if (PivotOn(mcf, parms, p, status) == 0) return 0;
  }
  return 1;
}

// The first artificial arc that carries flow (one that only a problem
// without a feasible flow leaves loaded), or -1.
int32_t LoadedArtificialArc(const GraphMCF* mcf) {
  for (int32_t e = mcf->_search_arc_num; e < mcf->_all_arc_num; ++e)
    if (std::fabs(mcf->_arc_flow[e]) > mcf->tolFlow) return e;
  return -1;
}

// The potentials that give every tree arc a reduced cost of 0, from the
// root down the thread.
void TreePotentials(GraphMCF* mcf) {
  double* pi = mcf->_potential;
  const int32_t r = mcf->_root;
  pi[r] = 0.0;
  for (int32_t u = mcf->_thread_next[r]; u != r; u = mcf->_thread_next[u])
    pi[u] = pi[mcf->_tree_parent[u]] - mcf->_tree_dir[u] * mcf->_cost[mcf->_tree_arc[u]];
}

// A cycle without capacity and of negative cost entered while artificial
// arcs still carried flow: the problem is unbounded only if a feasible flow
// exists. The pivots go on from the same tree with the real arcs at cost 0,
// so that only the flow on artificial arcs costs; their optimum leaves
// flow there exactly when no feasible flow exists. The costs are put back
// after.
int32_t SettleUnbounded(GraphMCF* mcf, GraphMCFParms* parms) {
  if (LoadedArtificialArc(mcf) < 0) return QV_OK;
  const int32_t m = mcf->_arc_num;
  std::vector<double> cost(mcf->_cost, mcf->_cost + m);
  std::fill_n(mcf->_cost, m, 0.0);
  TreePotentials(mcf);
  mcf->solverStatus = kMcfNotSolved;
  int32_t rc = QV_OK;
  if (EnterFreeArcs(mcf, parms, &rc) != 0) rc = PivotLoop(mcf, parms);
  SyncTreeFlows(mcf);
  if (mcf->solverStatus == kMcfOptimal)
    mcf->solverStatus = LoadedArtificialArc(mcf) >= 0 ? kMcfInfeasible : kMcfUnbounded;
  std::copy(cost.begin(), cost.end(), mcf->_cost);
  TreePotentials(mcf);
  return rc;
}

}  // namespace

int32_t GraphMCF_Simplex(GraphMCF* mcf, GraphMCFParms* parms) {
  EngineEnv* env = mcf->env;
  const int32_t n = mcf->node_num;
  const int32_t m = mcf->_arc_num;
  int32_t rc = QV_OK;
  if (EnterFreeArcs(mcf, parms, &rc) != 0 && GraphMCF_InitialPivots(mcf, parms, &rc) != 0) {
    rc = PivotLoop(mcf, parms);
  }
  SyncTreeFlows(mcf);
  if (rc == QV_OK && mcf->solverStatus == kMcfUnbounded) rc = SettleUnbounded(mcf, parms);
  if (rc != QV_OK) return rc;

  if (mcf->hasLower == 0 && IterLogOn(parms) && mcf->iterations != 1 && mcf->iterations % parms->logFreq != 0)
    GraphMCF_LogIter(mcf, parms);
  RestoreFlips(mcf);
  // The potentials as measured from the root (see GraphMCF_UpdatePotential).
  if (const double rootPi = mcf->_potential[n]; rootPi != 0.0)
    for (int32_t u = 0; u <= n; ++u) mcf->_potential[u] -= rootPi;

  // Flow left on an artificial arc: no feasible flow.
  if (mcf->solverStatus == kMcfInfeasible || mcf->solverStatus == kMcfOptimal) {
    if (const int32_t e = LoadedArtificialArc(mcf); e >= 0) {
      if (parms->debugLevel > 2) Trace(env, u"infeasible arc e=%d flow=%g", e, mcf->_arc_flow[e]);
      mcf->solverStatus = kMcfInfeasible;
      return QV_OK;
    }
  }

  // Lower bounds back into the flows and out of the supplies.
  double* lo = mcf->_supply[0];
  double* up = mcf->_supply[1];
  if (mcf->hasLower != 0) {
    for (int32_t p = 0; p < m; ++p) {
      const double L = mcf->_arc_lower[p];
      if (std::fabs(L) <= mcf->tolFlow) continue;
      const double v = IsFlipped(mcf, L, mcf->_arc_upper[p]) ? mcf->_arc_upper[p] : L;
      mcf->_arc_flow[p] += v;
      if (IsFree(mcf, L, mcf->_arc_upper[p])) continue;  // it shifted no supply
      const int32_t s = mcf->_arc_src[p], t = mcf->_arc_tgt[p];
      lo[s] += v;
      up[s] += v;
      lo[t] -= v;
      up[t] -= v;
    }
    ClampSupply(mcf, lo, up, n, mcf->bigBound);
    mcf->freeActive = 0;
    GraphMCF_ComputeRowActivity(mcf);
  }

  // Potentials normalised where the supplies allow it.
  if (std::fabs(mcf->_sum_supply[0]) <= mcf->tolFlow && n > 0) {
    double* pi = mcf->_potential;
    if (mcf->allGeq || (mcf->allEq && mcf->numGeq == n)) {
      const double top = *std::max_element(pi, pi + n);
      if (top > 0)
        for (int32_t u = 0; u < n; ++u) pi[u] -= top;
    }
    if (mcf->allLeq || (mcf->allEq && mcf->numLeq == n)) {
      const double bottom = *std::min_element(pi, pi + n);
      if (bottom < 0)
        for (int32_t u = 0; u < n; ++u) pi[u] -= bottom;
    }
  }

  if (mcf->hasLower != 0) {
    if (mcf->iterations == 0 && IterLogOn(parms)) GraphMCF_LogIterHeader(mcf, parms);
    ++mcf->iterations;
    if (IterLogOn(parms)) GraphMCF_LogIter(mcf, parms);
  }
  return QV_OK;
}

// ---------------------------------------------------------------- measures and log

void GraphMCF_ComputeRowActivity(GraphMCF* mcf) {
  double* act = mcf->_row_act;
  std::fill_n(act, mcf->node_num + 1, 0.0);
  for (int32_t p = 0; p < mcf->_arc_num; ++p) {
    act[mcf->_arc_src[p]] += mcf->_arc_flow[p];
    act[mcf->_arc_tgt[p]] -= mcf->_arc_flow[p];
  }
}

void GraphMCF_SupplyInfeas(GraphMCF* mcf, GraphMCFParms* parms) {
  double worst = 0.0;
  for (int32_t u = 0; u < mcf->node_num; ++u) {
    const double act = mcf->_row_act[u];
    const double lo = mcf->_supply[0][u], up = mcf->_supply[1][u];
    double viol = 0.0;
    if (lo > -mcf->bigBound) viol = std::max(viol, lo - act);
    if (up <= mcf->bigBound) viol = std::max(viol, act - up);
    if (viol > mcf->tolFlow && parms->debugLevel > 3)
      Trace(mcf->env, u"INF Row %d Supply (%g,%g) RowAct %g viol=%g", u, lo, up, act, viol);
    worst = std::max(worst, viol);
  }
  mcf->supplyInfeas = worst <= mcf->tolFlow ? 0.0 : worst;
}

void GraphMCF_PrimalObjective(GraphMCF* mcf, GraphMCFParms* parms) {
  double sum = 0.0;
  for (int32_t p = 0; p < mcf->_arc_num; ++p) {
    sum += mcf->_arc_flow[p] * mcf->_cost[p];
    if (parms->debugLevel > 3)
      Trace(mcf->env, u"a:%4d obj:%10g flow(src=%4d,tar=%4d):%10g cost:%10g cap:%10g state:%d", p, sum,
            mcf->_arc_src[p], mcf->_arc_tgt[p], mcf->_arc_flow[p], mcf->_cost[p], mcf->_arc_cap[p],
            static_cast<int32_t>(mcf->_arc_state[p]));
  }
  mcf->primalObj = sum;
}

void GraphMCF_DualObjective(GraphMCF* mcf, GraphMCFParms*) {
  double sum = 0.0;
  for (int32_t u = 0; u < mcf->node_num; ++u) sum += -mcf->_potential[u] * mcf->_supply[0][u];
  mcf->dualObj = sum;
}

void GraphMCF_BoundInfeas(GraphMCF* mcf, GraphMCFParms* parms) {
  double worst = 0.0;
  for (int32_t p = 0; p < mcf->_arc_num; ++p) {
    const double flow = mcf->_arc_flow[p];
    const double viol = std::max(flow - mcf->_arc_upper[p], mcf->_arc_lower[p] - flow);
    if (viol > mcf->tolFlow && parms->debugLevel > 3)
      Trace(mcf->env, u"BoundInf a:%d flow:%g up:%g lo:%g, viol:%g", p, flow, mcf->_arc_upper[p],
            mcf->_arc_lower[p], viol);
    worst = std::max(worst, viol);
  }
  mcf->boundInfeas = worst <= mcf->tolFlow ? 0.0 : worst;
}

// Reduced cost c + pi[source] - pi[target] against the arc's state: an arc
// at its lower bound must not have a negative one, an arc at its upper bound
// not a positive one, a tree arc none.
void GraphMCF_DualInfeas(GraphMCF* mcf, GraphMCFParms*) {
  double worst = 0.0;
  const double* pi = mcf->_potential;
  for (int32_t p = 0; p < mcf->_arc_num; ++p) {
    const double rc = mcf->_cost[p] + pi[mcf->_arc_src[p]] - pi[mcf->_arc_tgt[p]];
    const int8_t s = mcf->_arc_state[p];
    const double viol = s == 0 ? std::fabs(rc) : std::max(0.0, -s * rc);
    worst = std::max(worst, viol);
  }
  mcf->dualInfeas = worst <= mcf->tolCost ? 0.0 : worst;
}

void GraphMCF_LogIterHeader(GraphMCF* mcf, GraphMCFParms*) { Msg(mcf->env, kLevelHeader, kMsgIterHeader); }

void GraphMCF_LogIter(GraphMCF* mcf, GraphMCFParms* parms) {
  double obj = 0.0;
  for (int32_t p = 0; p < mcf->_arc_num; ++p) obj += mcf->_arc_flow[p] * mcf->_cost[p];
  const double constant = mcf->compIndex <= 0 ? parms->objConst : 0.0;
  double inf = CurrentSupplyInfeas(mcf);
  if (inf <= mcf->tolFlow) inf = 0.0;
  const double secs = Seconds(mcf->ownTimer, parms) + mcf->solveTime;
  Msg(mcf->env, kLevelLine, kMsgIterLine, mcf->iterations, (constant + obj) * parms->objMult, inf, secs);
}
