// Community detection: parameters, result, entry points (see grcomm.h).
#include "community/grcomm.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "graph/grdecomp.h"
#include "base/grparmtab.h"
#include "community/grmodul.h"
#include "community/grsplit.h"
#include "community/grspool.h"
#include "graph/grthin.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

constexpr int32_t kMsgRecursiveResolutions = static_cast<int32_t>(0x82FFF208u);  // 520
constexpr int32_t kMsgRecursiveCommLinks = static_cast<int32_t>(0x82FFF209u);    // 521
constexpr int32_t kMsgByClusterCommLinks = static_cast<int32_t>(0x82FFF20Au);    // 522

// Int options: every settable id. Id 6 (relation) can be set but not read
// back; the counts that size arrays are bounded here so that no solve reads
// past `resolutions` or sizes a level store of nothing.
constexpr ParmIntOption kCommSetInts[] = {
    Parm_AnyInt(kCommParmLogLevel, offsetof(GraphCommParms, logLevel)),
    {kCommParmMaxIterations, offsetof(GraphCommParms, maxIterations), 1, INT32_MAX},
    Parm_AnyInt(kCommParmMaxCommSize, offsetof(GraphCommParms, maxCommSize)),
    Parm_AnyInt(kCommParmMaxDiameter, offsetof(GraphCommParms, maxDiameter)),
    Parm_AnyInt(kCommParmRelation, offsetof(GraphCommParms, relation)),
    Parm_AnyInt(kCommParmLabelPropagation, offsetof(GraphCommParms, labelPropagation)),
    Parm_AnyInt(kCommParmLinkRemoval, offsetof(GraphCommParms, linkRemovalPercent)),
    Parm_AnyInt(kCommParmOverlap, offsetof(GraphCommParms, overlap)),
    Parm_AnyInt(kCommParmCommLinks, offsetof(GraphCommParms, commLinks)),
    {kCommParmNumResolutions, offsetof(GraphCommParms, nResolutions), 1, kCommMaxResolutions},
    Parm_AnyInt(kCommParmFreeLinks, offsetof(GraphCommParms, freeLinks)),
};

constexpr ParmIntOption kCommGetInts[] = {
    kCommSetInts[0], kCommSetInts[1], kCommSetInts[2], kCommSetInts[3], kCommSetInts[5],
    kCommSetInts[6], kCommSetInts[7], kCommSetInts[8], kCommSetInts[9], kCommSetInts[10],
};

constexpr ParmDblOption kCommDoubles[] = {
    {kCommParmTolerance, offsetof(GraphCommParms, tolerance), -1e308, 1e308},
};

EngineEnv* EnvOf(const GraphCommParms* parms) { return parms != nullptr ? parms->env : nullptr; }

void Warn(EngineEnv* env, int32_t code) {
  if (env != nullptr && env->log != nullptr) env->log->PrintMsg(env->log, LOG_LEVEL_WARNING, code);
}

// The exponent e with the largest finite weight magnitude in [2^(e-1), 2^e),
// or 0 without weights (or with none above 0).
int32_t WeightExponent(const double* w, int32_t count) {
  if (w == nullptr) return 0;
  double largest = 0;
  for (int32_t k = 0; k < count; ++k)
    if (std::isfinite(w[k])) largest = std::max(largest, std::fabs(w[k]));
  int exponent = 0;
  if (largest > 0) (void)std::frexp(largest, &exponent);
  return exponent;
}

// Every weight times 2^exponent; null-safe.
void ScaleWeights(double* w, int32_t count, int32_t exponent) {
  if (w == nullptr || exponent == 0) return;
  for (int32_t k = 0; k < count; ++k) w[k] = std::ldexp(w[k], exponent);
}

// The host extensions of one solve, released on every way out.
struct UtilExtensions {
  QvIop* iop = nullptr;
  QvEutil* util = nullptr;
  ~UtilExtensions() {
    qvExtRelease(util);
    qvExtRelease(iop);
  }
  int32_t Load() {
    QvKernel* k = Host_Kernel();
    if (k == nullptr) return QV_ARGERROR;
    iop = static_cast<QvIop*>(k->qvExtLoad(u"qviop", 5, nullptr));
    if (iop == nullptr) return qvExtLoadStatus();
    util = static_cast<QvEutil*>(k->qvExtLoad(u"qveutil", 7, nullptr));
    return util != nullptr ? QV_OK : qvExtLoadStatus();
  }
};

}  // namespace

// ================================================================ parameters

GraphCommParms* GraphCommParms_Create(EngineEnv* env, int32_t* status) {
  int32_t rc = QV_OK;
  auto* parms = Parm_Create<GraphCommParms>(env, &rc);
  if (parms != nullptr) {
    parms->maxIterations = 20;
    parms->tolerance = 0.001;
    parms->nResolutions = 1;
    parms->resolutions[0] = 1.0;
    parms->linkRemovalPercent = 10;
  } else if (rc == QV_NOMEM) {
    Env_ReportStatus(env, LOG_LEVEL_ERROR, QV_NOMEM);
  }
  if (status != nullptr) *status = rc;
  return parms;
}

GraphCommParms* QVGR_GraphCommParms_Create(VelmarInst* inst, int32_t* status) {
  EngineEnv* env = Velmar_Env(inst);
  if (env == nullptr) {
    if (status) *status = QV_ARGERROR;
    return nullptr;
  }
  return GraphCommParms_Create(env, status);
}

int32_t QVGR_GraphCommParms_Free(GraphCommParms* parms) {
  if (parms == nullptr) return QV_OK;
  if (parms->env == nullptr) return QV_ARGERROR;
  return Parm_Free(parms);
}

int32_t QVGR_GraphCommParms_SetInt(GraphCommParms* parms, int32_t id, int32_t value) {
  return Parm_SetInt(parms, EnvOf(parms), kCommSetInts, id, value);
}

int32_t QVGR_GraphCommParms_GetInt(GraphCommParms* parms, int32_t id, int32_t* status) {
  return Parm_GetInt(parms, EnvOf(parms), kCommGetInts, id, status);
}

int32_t QVGR_GraphCommParms_SetDouble(GraphCommParms* parms, int32_t id, double value) {
  return Parm_SetDouble(parms, EnvOf(parms), kCommDoubles, id, value);
}

double QVGR_GraphCommParms_GetDouble(GraphCommParms* parms, int32_t id, int32_t* status) {
  return Parm_GetDouble(parms, EnvOf(parms), kCommDoubles, id, status);
}

// Id 15: count values into `resolutions` (the count itself is id 12).
int32_t QVGR_GraphCommParms_SetDoubleArray(GraphCommParms* parms, int32_t id, int32_t count, const double* values) {
  if (parms == nullptr || parms->env == nullptr) return QV_ARGERROR;
  if (id != kCommParmResolutions || count < 0 || count > kCommMaxResolutions || (count > 0 && values == nullptr))
    return Parm_ArgError(parms->env);
  if (count > 0) std::memcpy(parms->resolutions, values, sizeof(double) * static_cast<size_t>(count));
  return QV_OK;
}

int32_t QVGR_GraphCommParms_SetPtr(GraphCommParms* parms, int32_t id, void* ptr) {
  return parms != nullptr ? Parm_SetEnvPtr(parms->env, id, ptr) : QV_ARGERROR;
}

void* QVGR_GraphCommParms_GetPtr(GraphCommParms* parms, int32_t id, int32_t* status) {
  int32_t rc = QV_ARGERROR;
  void* value = nullptr;
  if (parms != nullptr && parms->env != nullptr) {
    rc = QV_OK;
    if (id == kParmPtrPool)
      value = parms->env->pool;
    else if (id == kParmPtrLogHandler)
      value = parms->env->log;
    else
      rc = Parm_ArgError(parms->env);
  }
  if (status != nullptr) *status = rc;
  return value;
}

// ================================================================ result

GraphComm* initComm(GraphCommParms* parms, int32_t* status) {
  int32_t dummy;
  if (status == nullptr) status = &dummy;
  EngineEnv* env = EnvOf(parms);
  if (env == nullptr || env->pool == nullptr) {
    *status = QV_ARGERROR;
    return nullptr;
  }
  auto* comm = static_cast<GraphComm*>(qvmAlloc(env->pool, sizeof(GraphComm), QV_ALLOC_ZERO));
  QvPool* pool = comm != nullptr ? NewPool("initComm") : nullptr;
  if (pool == nullptr) {
    Env_Free(env, comm);
    *status = Env_ReportStatus(env, LOG_LEVEL_ERROR, QV_NOMEM);
    return nullptr;
  }
  comm->env = env;
  comm->pool = pool;
  *status = QV_OK;
  return comm;
}

int32_t QVGR_GraphComm_Free(GraphComm* comm) {
  if (comm == nullptr) return QV_OK;
  qvPoolDestroy(comm->pool);
  Env_Free(comm->env, comm);
  return QV_OK;
}

// ================================================================ entry points

// The orchestration of one solve on a thin graph. The spool holds the links
// twice (once from each end), so the solve is handed twice the link count;
// the caller's link count is never touched, and the spool and both host
// extensions are released on every way out.
int32_t QVGR_GraphComm_CalcCommInto(GraphThin* thin, GraphCommParms* parms, GraphComm* comm) {
  if (thin == nullptr || parms == nullptr || parms->env == nullptr || comm == nullptr) return QV_ARGERROR;
  EngineEnv* env = parms->env;
  if (parms->labelPropagation) {
    parms->nResolutions = 1;
    parms->spoolLinks = 0;
  } else {
    parms->spoolLinks = 1;
  }
  const bool limits = parms->maxDiameter != 0 || parms->maxCommSize != 0;
  if (limits && parms->nResolutions > 1) {
    Warn(env, kMsgRecursiveResolutions);
    parms->nResolutions = 1;
    parms->resolutions[0] = 1.0;
  }
  if (limits && parms->commLinks) {
    Warn(env, kMsgRecursiveCommLinks);
    parms->commLinks = 0;
  }

  UtilExtensions ext;
  int32_t rc = ext.Load();
  if (rc != QV_OK) return rc;

  // The solve sees the weights over a power of two that brings the largest
  // magnitude into [0.5, 1): its sums of squares stay finite and its fixed
  // tolerances mean the same whatever the weights' scale. Exact both ways;
  // the weights and the community link weights are scaled back afterwards.
  const int32_t exponent = WeightExponent(thin->weight, thin->numLinks);
  ScaleWeights(thin->weight, thin->numLinks, -exponent);
  struct Unscale {
    GraphThin* thin;
    int32_t exponent;
    ~Unscale() { ScaleWeights(thin->weight, thin->numLinks, exponent); }  // null once freed
  } unscale{thin, exponent};

  CommSpool spool{};
  const int32_t nNodes = thin->numNodes;
  int32_t nLinks = thin->numLinks;
  int32_t maxDegree = 0;
  if (parms->spoolLinks) {
    rc = writeLinksIntoUtil(&spool, ext.iop, ext.util, nNodes, thin->numLinks, thin->from, thin->to, thin->weight,
                            &maxDegree);
    nLinks = 2 * thin->numLinks;
    if (rc == QV_OK && parms->freeLinks) {
      Env_Free(env, thin->from);
      Env_Free(env, thin->to);
      Env_Free(env, thin->weight);
      thin->from = thin->to = nullptr;
      thin->weight = nullptr;
    }
    if (rc == QV_OK) rc = openUtilForRead(&spool);
  }
  CommSpool* sp = parms->spoolLinks ? &spool : nullptr;
  int32_t nextFinalId = 0;
  if (rc == QV_OK)
    rc = solveComm(env, ext.iop, ext.util, thin->from, thin->to, thin->weight, nullptr, nNodes, nLinks, comm, parms,
                   sp, maxDegree, 0, nNodes, &nextFinalId, nullptr);
  // Under a size or diameter limit the top solve's communities are split
  // (grsplit.cpp), which runs the solves of depth 1 itself; a network
  // without links is one community and stays whole.
  if (rc == QV_OK && limits && nLinks > 0)
    rc = reduceCommSize(env, ext.iop, ext.util, thin->from, thin->to, thin->weight, nNodes, nLinks, comm, parms, sp);
  if (rc == QV_OK) rc = populateOutput(env, comm, parms, sp, nNodes, nLinks, thin->from, thin->to, thin->weight);
  if (rc == QV_OK && exponent != 0 && comm->commLinkWeight != nullptr) {
    ScaleWeights(comm->commLinkWeight, comm->nCommLinks, exponent);
    for (int32_t g = 0; g < comm->nCommLinks; ++g) {
      if (std::isfinite(comm->commLinkWeight[g])) continue;
      if (env->log != nullptr) {
        static constexpr char16_t kFmt[] =
            u"The weight of a community link (the sum of the weights between two communities) is too large to be "
            u"represented.";
        env->log->PrintText(env->log, LOG_LEVEL_ERROR, kFmt, static_cast<int32_t>(std::size(kFmt) - 1));
      }
      rc = QV_ARGERROR;
      break;
    }
  }
  const int32_t rcClose = closeUtil(&spool, ext.util);
  return rc != QV_OK ? rc : rcClose;
}

GraphComm* QVGR_GraphComm_CalcComm(GraphThin* thin, GraphCommParms* parms, int32_t* status) {
  int32_t dummy;
  if (status == nullptr) status = &dummy;
  if (thin == nullptr || parms == nullptr || parms->env == nullptr) {
    *status = QV_ARGERROR;
    return nullptr;
  }
  GraphComm* comm = initComm(parms, status);
  if (comm != nullptr) *status = QVGR_GraphComm_CalcCommInto(thin, parms, comm);
  return comm;
}

int32_t QVGR_GraphComm_CalcCommGraphInto(Graph* graph, GraphCommParms* parms, GraphComm* comm) {
  if (graph == nullptr || parms == nullptr || parms->env == nullptr || comm == nullptr) return QV_ARGERROR;
  int32_t rc = QV_OK;
  GraphThin* thin = GraphThin_CreateFromGraph(graph, &rc);
  if (rc == QV_OK) rc = QVGR_GraphComm_CalcCommInto(thin, parms, comm);
  QVGR_GraphThin_Free(thin);
  return rc;
}

GraphComm* QVGR_GraphComm_CalcCommGraph(Graph* graph, GraphCommParms* parms, int32_t* status) {
  int32_t dummy;
  if (status == nullptr) status = &dummy;
  if (graph == nullptr || parms == nullptr || parms->env == nullptr) {
    *status = QV_ARGERROR;
    return nullptr;
  }
  GraphComm* comm = initComm(parms, status);
  if (comm != nullptr) *status = QVGR_GraphComm_CalcCommGraphInto(graph, parms, comm);
  return comm;
}

namespace {

template <size_t N, typename... A>
void TraceLine(EngineEnv* env, const char16_t (&fmt)[N], A... args) {
  if (env != nullptr && env->log != nullptr)
    env->log->PrintText(env->log, LOG_LEVEL_TEXT, fmt, static_cast<int32_t>(N - 1), args...);
}

// Grows the result's overlap arrays (in its pool) to hold `need` rows.
[[nodiscard]] int32_t ReserveOverlap(GraphComm* comm, int32_t* capacity, int64_t need) {
  if (need <= *capacity) return QV_OK;
  if (need > INT32_MAX) return QV_NOMEM;
  const int64_t cap = std::max<int64_t>(need, std::min<int64_t>(2 * static_cast<int64_t>(*capacity), INT32_MAX));
  const auto bytes = [cap](size_t elem) { return elem * static_cast<size_t>(cap); };
  auto* nodes = static_cast<int32_t*>(qvmRealloc(comm->pool, comm->overlapNode, bytes(sizeof(int32_t)), 0));
  if (nodes == nullptr) return QV_NOMEM;
  comm->overlapNode = nodes;
  auto* comms = static_cast<int32_t*>(qvmRealloc(comm->pool, comm->overlapComm, bytes(sizeof(int32_t)), 0));
  if (comms == nullptr) return QV_NOMEM;
  comm->overlapComm = comms;
  auto* shares = static_cast<double*>(qvmRealloc(comm->pool, comm->overlapIntensity, bytes(sizeof(double)), 0));
  if (shares == nullptr) return QV_NOMEM;
  comm->overlapIntensity = shares;
  *capacity = static_cast<int32_t>(cap);
  return QV_OK;
}

// One cluster's solve (`part`, on subgraph `sub`) merged into the result at
// `offset`: node j of the subgraph gets offset + its community at the
// cluster's last level, and that level's sizes fill sizes[offset ...]. A
// cluster without an inner link leaves no level: each of its nodes is a
// community of its own. Returns the cluster's community count.
int32_t MergeCluster(GraphComm* comm, const GraphComm* part, const Graph* sub, int32_t offset, int32_t* origId) {
  for (int32_t j = 0; j < sub->n; ++j) origId[j] = GraphNode_GetAttrInt(sub, sub->nodes[j], NODEATTR_ORIG_ID, j);
  int32_t* nodeComm = comm->nodeComm[0];
  int32_t* sizes = comm->commSizes[0];
  if (part->nLevels < 1) {
    for (int32_t j = 0; j < sub->n; ++j) {
      nodeComm[origId[j]] = offset + j;
      sizes[offset + j] = 1;
    }
    return sub->n;
  }
  const int32_t last = part->nLevels - 1;
  for (int32_t j = 0; j < sub->n; ++j) {
    int32_t c = j;
    for (int32_t l = 0; l <= last; ++l) c = part->nodeComm[l][c];
    nodeComm[origId[j]] = offset + c;
  }
  const int32_t count = part->nComm[last];
  std::memcpy(sizes + offset, part->commSizes[last], sizeof(int32_t) * static_cast<size_t>(count));
  return count;
}

}  // namespace

// Detection inside each cluster, the clusters taken from the smallest (the
// decomposition's order), into one level of `comm`: the communities of the
// first cluster are numbered 0 ... k1 - 1, those of the next follow, and so
// on. Each cluster's subgraph is built from the decomposition's node and link
// lists (O(size of the cluster), not a scan of the whole graph) and solved as
// a graph of its own; links between clusters take no part. The level is the
// last level of each cluster's run (with several resolution values, the
// smallest, which the level records); its modularity is not set. Overlap
// rows, when asked for, are the clusters' rows with whole-graph node ids and
// shifted communities, ascending by node, then community. Community links are
// not produced (message 522). A negative cluster id is QV_ARGERROR.
int32_t QVGR_GraphComm_CalcCommDecompInto(GraphThin* thin, GraphParms* graphParms, GraphCommParms* parms,
                                          GraphComm* comm, const int32_t* clusterOfNode) {
  if (parms == nullptr || parms->env == nullptr || thin == nullptr || clusterOfNode == nullptr || comm == nullptr)
    return QV_ARGERROR;
  EngineEnv* env = parms->env;
  if (parms->commLinks) {
    Warn(env, kMsgByClusterCommLinks);
    parms->commLinks = 0;
  }
  const int32_t n = thin->numNodes;
  // Every cluster's solve loads the host extensions it needs; holding one
  // reference to each here keeps their modules mapped between the clusters.
  UtilExtensions held;
  int32_t rc = held.Load();
  if (rc != QV_OK) return rc;
  QvKernel* kernel = Host_Kernel();
  void* eavl = kernel->qvExtLoad(u"qveavl", 6, nullptr);
  GraphDecomp* decomp = GraphDecomp_Create(env, 0, thin, clusterOfNode, 0, 0, nullptr, &rc);
  if (decomp == nullptr) {
    qvExtRelease(eavl);
    return rc;
  }
  const int32_t numIds = decomp->numIds;
  if (parms->logLevel >= 2) TraceLine(env, u"nSubGraphs = %d", numIds);

  double resolution = parms->resolutions[0];
  for (int32_t r = 1; r < std::min(parms->nResolutions, kCommMaxResolutions); ++r)
    resolution = std::min(resolution, parms->resolutions[r]);
  int32_t largest = 0;
  for (int32_t p = 0; p < decomp->numToProcess; ++p) largest = std::max(largest, decomp->toProcess[p].size);
  GraphComm* part = nullptr;
  int32_t* localIndex = nullptr;
  int32_t* origId = nullptr;
  rc = allocCommSolution(comm, n, 1, &resolution);
  if (rc == QV_OK) {
    const size_t perNode = sizeof(int32_t) * static_cast<size_t>(std::max(n, 1));
    comm->nodeComm[0] = static_cast<int32_t*>(CommArena_Alloc(comm->pool, &comm->arena, perNode, true));
    comm->commSizes[0] = static_cast<int32_t*>(CommArena_Alloc(comm->pool, &comm->arena, perNode, true));
    localIndex = static_cast<int32_t*>(qvmAlloc(env->pool, perNode, 0));
    origId = static_cast<int32_t*>(qvmAlloc(env->pool, sizeof(int32_t) * static_cast<size_t>(std::max(largest, 1)), 0));
    if (comm->nodeComm[0] == nullptr || comm->commSizes[0] == nullptr || localIndex == nullptr || origId == nullptr)
      rc = QV_NOMEM;
  }
  if (rc == QV_OK) part = initComm(parms, &rc);
  GraphInitFlags request{};
  request.dropSelfLinks = graphParms != nullptr ? graphParms->dropSelfLinks : 0;
  int32_t offset = 0, overlapCap = 0;
  const int32_t skipped = decomp->numIds - decomp->numToProcess;  // ids no node carries come first
  for (int32_t p = 0; rc == QV_OK && p < decomp->numToProcess; ++p) {
    const GraphDecompPair pair = decomp->toProcess[p];
    if (parms->logLevel > 2) {
      TraceLine(env, u"");
      TraceLine(env, u"SubGraph=%d of %d Id=%d Size=%d", skipped + p, numIds, pair.id, pair.size);
    }
    Graph* sub = GraphDecomp_BuildSubgraph(env, thin, clusterOfNode, pair.id, localIndex, 0,
                                           decomp->nodeLists[pair.id], decomp->linkLists[pair.id], &request, nullptr,
                                           &rc);
    if (sub == nullptr) break;
    rc = recreateSolutionMemory(part);
    if (rc == QV_OK) rc = QVGR_GraphComm_CalcCommGraphInto(sub, parms, part);
    if (rc == QV_OK) {
      const int32_t count = MergeCluster(comm, part, sub, offset, origId);
      if (part->nOverlap > 0)
        rc = ReserveOverlap(comm, &overlapCap, static_cast<int64_t>(comm->nOverlap) + part->nOverlap);
      for (int32_t k = 0; rc == QV_OK && k < part->nOverlap; ++k) {
        const int32_t row = comm->nOverlap++;
        comm->overlapNode[row] = origId[part->overlapNode[k]];
        comm->overlapComm[row] = offset + part->overlapComm[k];
        comm->overlapIntensity[row] = part->overlapIntensity[k];
      }
      comm->nComm[0] += count;
      offset += count;
    }
    Graph_Free(sub);
  }
  if (rc == QV_OK) sortTriples(comm->overlapNode, comm->overlapComm, comm->overlapIntensity, comm->nOverlap);
  QVGR_GraphComm_Free(part);
  Env_Free(env, origId);
  Env_Free(env, localIndex);
  GraphDecomp_Free(decomp);
  qvExtRelease(eavl);
  return rc;
}

GraphComm* QVGR_GraphComm_CalcCommDecomp(GraphThin* thin, GraphParms* graphParms, GraphCommParms* parms,
                                         const int32_t* clusterOfNode, int32_t* status) {
  int32_t dummy;
  if (status == nullptr) status = &dummy;
  if (thin == nullptr || parms == nullptr || parms->env == nullptr || clusterOfNode == nullptr) {
    *status = QV_ARGERROR;
    return nullptr;
  }
  GraphComm* comm = initComm(parms, status);
  if (comm != nullptr) *status = QVGR_GraphComm_CalcCommDecompInto(thin, graphParms, parms, comm, clusterOfNode);
  return comm;
}

// ================================================================ getters

int32_t QVGR_GraphComm_GetNumLevels(GraphComm* comm) { return comm ? comm->nLevels : 0; }
double* QVGR_GraphComm_GetResolutions(GraphComm* comm) { return comm ? comm->resolutions : nullptr; }
int32_t** QVGR_GraphComm_GetNodeComm(GraphComm* comm) { return comm ? comm->nodeComm : nullptr; }
int32_t** QVGR_GraphComm_GetCommSizes(GraphComm* comm) { return comm ? comm->commSizes : nullptr; }
double* QVGR_GraphComm_GetModularity(GraphComm* comm) { return comm ? comm->modularity : nullptr; }
int32_t* QVGR_GraphComm_GetNumComm(GraphComm* comm) { return comm ? comm->nComm : nullptr; }
int32_t QVGR_GraphComm_GetNumOverlap(GraphComm* comm) { return comm ? comm->nOverlap : 0; }
int32_t* QVGR_GraphComm_GetOverlapNodes(GraphComm* comm) { return comm ? comm->overlapNode : nullptr; }
int32_t* QVGR_GraphComm_GetOverlapComm(GraphComm* comm) { return comm ? comm->overlapComm : nullptr; }
double* QVGR_GraphComm_GetOverlapIntensity(GraphComm* comm) { return comm ? comm->overlapIntensity : nullptr; }
int32_t QVGR_GraphComm_GetNumCommLinks(GraphComm* comm) { return comm ? comm->nCommLinks : 0; }
int32_t* QVGR_GraphComm_GetCommLinkCounts(GraphComm* comm) { return comm ? comm->commLinkCount : nullptr; }
int32_t* QVGR_GraphComm_GetCommLinkFrom(GraphComm* comm) { return comm ? comm->commLinkFrom : nullptr; }
int32_t* QVGR_GraphComm_GetCommLinkTo(GraphComm* comm) { return comm ? comm->commLinkTo : nullptr; }
double* QVGR_GraphComm_GetCommLinkWeight(GraphComm* comm) { return comm ? comm->commLinkWeight : nullptr; }
