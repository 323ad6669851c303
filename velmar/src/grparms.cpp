// Graph parameters. Every int option lives in one field of GraphParms; the
// id table below is the only place that maps ids to fields, so the setter,
// the getter and the byte image cannot disagree.
#include "grparms.h"

#include <cstddef>

#include "velmar.h"

namespace {

struct IntOption {
  int32_t id;
  size_t offset;  // of the int32 field in GraphParms
};

// Ids 2-17 and 20-28; no value range is checked (the readers interpret them).
constexpr IntOption kIntOptions[] = {
    {GRAPHPARMS_DIRECTION, offsetof(GraphParms, direction)},
    {GRAPHPARMS_LOGLEVEL, offsetof(GraphParms, logLevel)},
    {GRAPHPARMS_DROPSELFLINKS, offsetof(GraphParms, dropSelfLinks)},
    {GRAPHPARMS_PREP_SHORTPATH, offsetof(GraphParms, prepShortPath)},
    {GRAPHPARMS_PREP_REACH, offsetof(GraphParms, prepReach)},
    {GRAPHPARMS_PREP_CONCOMP, offsetof(GraphParms, prepConComp)},
    {GRAPHPARMS_PREP_BICONCOMP, offsetof(GraphParms, prepBiConComp)},
    {GRAPHPARMS_PREP_SUMMARY, offsetof(GraphParms, prepSummary)},
    {GRAPHPARMS_PREP_LAYOUT, offsetof(GraphParms, prepLayout)},
    {GRAPHPARMS_REQ_EIGEN, offsetof(GraphParms, reqEigen)},
    {GRAPHPARMS_REQ_DEGREE, offsetof(GraphParms, reqDegree)},
    {GRAPHPARMS_CLOSENESS, offsetof(GraphParms, closeness)},
    {GRAPHPARMS_BETWEENNESS, offsetof(GraphParms, betweenness)},
    {GRAPHPARMS_LINKBETWEENNESS, offsetof(GraphParms, linkBetweenness)},
    {GRAPHPARMS_REQ_HUB, offsetof(GraphParms, reqHub)},
    {GRAPHPARMS_REQ_AUTH, offsetof(GraphParms, reqAuth)},
    {GRAPHPARMS_REQ_CLIQUE, offsetof(GraphParms, reqClique)},
    {GRAPHPARMS_PREP_CYCLE, offsetof(GraphParms, prepCycle)},
    {GRAPHPARMS_LABELTYPE, offsetof(GraphParms, labelType)},
    {GRAPHPARMS_LABELLENGTH, offsetof(GraphParms, labelLength)},
    {GRAPHPARMS_NODEWEIGHTS, offsetof(GraphParms, hasNodeWeights)},
    {GRAPHPARMS_LINKWEIGHTS, offsetof(GraphParms, hasLinkWeights)},
    {GRAPHPARMS_LINKWEIGHTS2, offsetof(GraphParms, hasLinkWeights2)},
    {GRAPHPARMS_LOWERBOUNDS, offsetof(GraphParms, hasLowerBounds)},
    {GRAPHPARMS_UPPERBOUNDS, offsetof(GraphParms, hasUpperBounds)},
};

// The wire image puts id k at 4k (k <= 17) or 4k - 8 (k >= 20): the table
// must follow it.
constexpr bool TableMatchesImage() {
  for (const IntOption& o : kIntOptions) {
    const size_t want = o.id <= 17 ? 4u * static_cast<size_t>(o.id) : 4u * static_cast<size_t>(o.id) - 8u;
    if ((o.id < 2 || o.id > 28 || o.id == 18 || o.id == 19) || o.offset != want) return false;
  }
  return true;
}
static_assert(TableMatchesImage());
static_assert(sizeof(kIntOptions) / sizeof(kIntOptions[0]) == 16 + 9);

// The field of `id`, or null when the id has no storage.
int32_t* IntField(GraphParms* parms, int32_t id) {
  for (const IntOption& o : kIntOptions) {
    if (o.id == id) return reinterpret_cast<int32_t*>(reinterpret_cast<char*>(parms) + o.offset);
  }
  return nullptr;
}

// An id outside the set (or a refused pointer): the one report of every
// GraphParms operation, QV_ARGERROR at level 4 through the LogHandler.
int32_t ArgError(const GraphParms* parms) { return Env_ReportStatus(parms->env, LOG_LEVEL_ERROR, QV_ARGERROR); }

}  // namespace

GraphParms* GraphParms_Create(EngineEnv* env, int32_t* status) {
  if (env == nullptr || env->pool == nullptr) {
    if (status) *status = QV_ARGERROR;
    return nullptr;
  }
  auto* parms = static_cast<GraphParms*>(qvmAlloc(env->pool, sizeof(GraphParms), QV_ALLOC_ZERO));
  if (parms == nullptr) {
    if (status) *status = QV_NOMEM;
    return nullptr;
  }
  parms->env = env;
  parms->dropSelfLinks = 1;
  if (status) *status = QV_OK;
  return parms;
}

GraphParms* QVGR_GraphParms_Create(VelmarInst* inst, int32_t* status) {
  return GraphParms_Create(Velmar_Env(inst), status);
}

int32_t QVGR_GraphParms_Free(GraphParms* parms) {
  if (parms != nullptr) Env_Free(parms->env, parms);
  return QV_OK;
}

int32_t QVGR_GraphParms_SetInt(GraphParms* parms, int32_t id, int32_t value) {
  if (parms == nullptr) return QV_ARGERROR;
  int32_t* field = IntField(parms, id);
  if (field == nullptr) return ArgError(parms);
  *field = value;
  return QV_OK;
}

int32_t QVGR_GraphParms_GetInt(GraphParms* parms, int32_t id, int32_t* status) {
  int32_t st = QV_ARGERROR;
  int32_t value = 0;
  if (parms != nullptr) {
    if (const int32_t* field = IntField(parms, id)) {
      value = *field;
      st = QV_OK;
    } else {
      st = ArgError(parms);
    }
  }
  if (status) *status = st;
  return value;
}

// Ids 0 and 1 change the environment shared by every object of the instance.
// A null pool would make every later allocation of the instance crash, so it
// is refused.
int32_t QVGR_GraphParms_SetPtr(GraphParms* parms, int32_t id, void* ptr) {
  if (parms == nullptr || parms->env == nullptr) return QV_ARGERROR;
  switch (id) {
    case GRAPHPARMS_PTR_POOL:
      if (ptr == nullptr) return ArgError(parms);
      parms->env->pool = static_cast<QvPool*>(ptr);
      return QV_OK;
    case GRAPHPARMS_PTR_LOGHANDLER:
      parms->env->log = static_cast<LogHandler*>(ptr);
      return QV_OK;
    default:
      return ArgError(parms);
  }
}
