// Graph parameters. Every int option lives in one field of GraphParms; the
// id table below is the only place that maps ids to fields, so the setter,
// the getter and the byte image cannot disagree.
#include "base/grparms.h"

#include <cstddef>

#include "base/grparmtab.h"
#include "base/grenv.h"

namespace {

// Ids 2-17 and 20-28; no value range is checked (the readers interpret them).
constexpr ParmIntOption kIntOptions[] = {
    Parm_AnyInt(GRAPHPARMS_DIRECTION, offsetof(GraphParms, direction)),
    Parm_AnyInt(GRAPHPARMS_LOGLEVEL, offsetof(GraphParms, logLevel)),
    Parm_AnyInt(GRAPHPARMS_DROPSELFLINKS, offsetof(GraphParms, dropSelfLinks)),
    Parm_AnyInt(GRAPHPARMS_PREP_SHORTPATH, offsetof(GraphParms, prepShortPath)),
    Parm_AnyInt(GRAPHPARMS_PREP_REACH, offsetof(GraphParms, prepReach)),
    Parm_AnyInt(GRAPHPARMS_PREP_CONCOMP, offsetof(GraphParms, prepConComp)),
    Parm_AnyInt(GRAPHPARMS_PREP_BICONCOMP, offsetof(GraphParms, prepBiConComp)),
    Parm_AnyInt(GRAPHPARMS_PREP_SUMMARY, offsetof(GraphParms, prepSummary)),
    Parm_AnyInt(GRAPHPARMS_PREP_LAYOUT, offsetof(GraphParms, prepLayout)),
    Parm_AnyInt(GRAPHPARMS_REQ_EIGEN, offsetof(GraphParms, reqEigen)),
    Parm_AnyInt(GRAPHPARMS_REQ_DEGREE, offsetof(GraphParms, reqDegree)),
    Parm_AnyInt(GRAPHPARMS_CLOSENESS, offsetof(GraphParms, closeness)),
    Parm_AnyInt(GRAPHPARMS_BETWEENNESS, offsetof(GraphParms, betweenness)),
    Parm_AnyInt(GRAPHPARMS_LINKBETWEENNESS, offsetof(GraphParms, linkBetweenness)),
    Parm_AnyInt(GRAPHPARMS_REQ_HUB, offsetof(GraphParms, reqHub)),
    Parm_AnyInt(GRAPHPARMS_REQ_AUTH, offsetof(GraphParms, reqAuth)),
    Parm_AnyInt(GRAPHPARMS_REQ_CLIQUE, offsetof(GraphParms, reqClique)),
    Parm_AnyInt(GRAPHPARMS_PREP_CYCLE, offsetof(GraphParms, prepCycle)),
    Parm_AnyInt(GRAPHPARMS_LABELTYPE, offsetof(GraphParms, labelType)),
    Parm_AnyInt(GRAPHPARMS_LABELLENGTH, offsetof(GraphParms, labelLength)),
    Parm_AnyInt(GRAPHPARMS_NODEWEIGHTS, offsetof(GraphParms, hasNodeWeights)),
    Parm_AnyInt(GRAPHPARMS_LINKWEIGHTS, offsetof(GraphParms, hasLinkWeights)),
    Parm_AnyInt(GRAPHPARMS_LINKWEIGHTS2, offsetof(GraphParms, hasLinkWeights2)),
    Parm_AnyInt(GRAPHPARMS_LOWERBOUNDS, offsetof(GraphParms, hasLowerBounds)),
    Parm_AnyInt(GRAPHPARMS_UPPERBOUNDS, offsetof(GraphParms, hasUpperBounds)),
};

// The wire image puts id k at 4k (k <= 17) or 4k - 8 (k >= 20): the table
// must follow it.
constexpr bool TableMatchesImage() {
  for (const ParmIntOption& o : kIntOptions) {
    const size_t want = o.id <= 17 ? 4u * static_cast<size_t>(o.id) : 4u * static_cast<size_t>(o.id) - 8u;
    if ((o.id < 2 || o.id > 28 || o.id == 18 || o.id == 19) || o.offset != want) return false;
  }
  return true;
}
static_assert(TableMatchesImage());
static_assert(sizeof(kIntOptions) / sizeof(kIntOptions[0]) == 16 + 9);

}  // namespace

GraphParms* GraphParms_Create(EngineEnv* env, int32_t* status) {
  auto* parms = Parm_Create<GraphParms>(env, status);
  if (parms != nullptr) parms->dropSelfLinks = 1;
  return parms;
}

GraphParms* QVGR_GraphParms_Create(VelmarInst* inst, int32_t* status) {
  return GraphParms_Create(Velmar_Env(inst), status);
}

int32_t QVGR_GraphParms_Free(GraphParms* parms) { return Parm_Free(parms); }

int32_t QVGR_GraphParms_SetInt(GraphParms* parms, int32_t id, int32_t value) {
  return Parm_SetInt(parms, parms != nullptr ? parms->env : nullptr, kIntOptions, id, value);
}

int32_t QVGR_GraphParms_GetInt(GraphParms* parms, int32_t id, int32_t* status) {
  return Parm_GetInt(parms, parms != nullptr ? parms->env : nullptr, kIntOptions, id, status);
}

// Ids 0 and 1 change the environment shared by every object of the instance.
int32_t QVGR_GraphParms_SetPtr(GraphParms* parms, int32_t id, void* ptr) {
  return parms != nullptr ? Parm_SetEnvPtr(parms->env, id, ptr) : QV_ARGERROR;
}
