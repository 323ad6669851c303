// Engine setup and the algorithm runner.
#include "ndxrun.h"

#include "ndxbind.h"
#include "ndxreport.h"
#include "ndxspath.h"

namespace {

// An engine failure of a step: reported under the step's label, mapped.
int32_t EngineFail(const NodrixInfo* info, int32_t status, const char* label) {
  if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, label);
  return Nodrix_MapEngineRc(status);
}

}  // namespace

int32_t NodrixInfo_Setup(NodrixInfo* info) {
  VelmarInst* inst = info->binding != nullptr ? info->binding->instance : nullptr;
  if (inst == nullptr) return NODRX_RC_ERROR;
  const VelmarApi* api = inst->api;
  // 1. The layout, on the full graph.
  if (info->layoutGrip && info->graph != nullptr) {
    int32_t status = QV_OK;
    info->layout = api->layoutApi->QVGR_GraphLayout_Create(info->graph, &status);
    if (status != QV_OK) return EngineFail(info, status, "QVGR_GraphLayout_Create");
  }
  // The centrality, eigenvector and reach objects are made here, in that
  // order around the shortest-path ones, with their families.
  if (info->doShortPath) {
    int32_t status = QV_OK;
    info->shortPathParms = api->shortPathApi->QVGR_GraphShortPathParms_Create(inst, &status);
    if (status != QV_OK) return EngineFail(info, status, "QVGR_GraphCentr_Create");
    info->shortPathObj = api->shortPathApi->QVGR_GraphShortPath_Create(inst, info->graph, &status);
    if (status != QV_OK) return EngineFail(info, status, "QVGR_GraphShortPath_Create");
  }
  return NODRX_RC_OK;
}

int32_t NodrixInfo_AlgoGraph(NodrixInfo* info, Graph* graph, GraphThin* thin) {
  VelmarInst* inst = info->binding != nullptr ? info->binding->instance : nullptr;
  if (inst == nullptr) return NODRX_RC_ERROR;
  const VelmarApi* api = inst->api;
  int32_t status = QV_OK;

  // 1. Cycles and 2. cliques run here with their drivers and outputs.

  // 3. Shortest paths.
  if (info->doShortPath) {
    const int32_t rc = Nodrix_ShortPath(info, info->spOut);
    if (rc < 0) {
      if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_ShortPath");
      return rc;
    }
    Nodrix_TimeMark(info, "Nodrix_ShortPath");
  }

  // 4. Connected components.
  if (info->concompParms != nullptr) {
    info->concompResult = api->conCompApi->QVGR_GraphConComp_CalcComp(graph, thin, info->concompParms, &status);
    if (status != QV_OK) return EngineFail(info, status, "QVGR_GraphConComp_CalcComp");
    Nodrix_TimeMark(info, "QVGR_GraphConComp_CalcComp");
  }

  // 5. Biconnected components.
  if (info->doBiconcomp) {
    const GraphBiConCompApi* b = api->biConCompApi;
    info->biconcompParms = b->QVGR_GraphBiConCompParms_Create(inst, &status);
    if (status != QV_OK) return EngineFail(info, status, "QVGR_GraphConCompParms_Create");
    info->biconcompResult = b->QVGR_GraphBiConComp_CalcComp(graph, info->biconcompParms, &status);
    if (status != QV_OK) return EngineFail(info, status, "QVGR_GraphConCompParms_Create");
    Nodrix_TimeMark(info, "QVGR_GraphBiConComp_CalcComp");
  }

  // 6. K-core and 7. centrality run here, in that order, with their families.

  // 8. Communities. Alone in the call and without link outputs, the solve
  // may free the thin graph's link arrays once it has spooled them.
  if (info->doCommunity) {
    const GraphCommApi* c = api->commApi;
    if (NodrixInfo_CommunityOnly(info) && info->outLinks == nullptr && info->commOutCommLinks == nullptr) {
      status = c->QVGR_GraphCommParms_SetInt(info->commParms, 13, 1);
      if (status != QV_OK) return EngineFail(info, status, "QVGR_GraphComm_CalcComm");
    }
    if (info->clusterIds != nullptr && info->commByCluster) {
      info->commResult =
          c->QVGR_GraphComm_CalcCommDecomp(thin, info->graphParms, info->commParms, info->clusterIds, &status);
      if (status == QV_NOTIMPL) {
        Nodrix_PI->QvProc_PrintMessage("%1zCOMMUNITY BY_CLUSTER is not available in this build.");
        return NODRX_RC_ERROR;
      }
    } else if (info->commThin) {
      info->commResult = c->QVGR_GraphComm_CalcComm(thin, info->commParms, &status);
    } else {
      info->commResult = c->QVGR_GraphComm_CalcCommGraph(graph, info->commParms, &status);
    }
    if (status == QV_NOTIMPL) {
      Nodrix_PI->QvProc_PrintMessage(
          "%1zCOMMUNITY with LABEL_PROPAGATION or RECURSIVE is not available in this build.");
      return NODRX_RC_ERROR;
    }
    if (status != QV_OK) return EngineFail(info, status, "QVGR_GraphComm_CalcComm");
    Nodrix_TimeMark(info, "QVGR_GraphComm_CalcComm");
  }

  // 9. Layout.
  if (info->layout != nullptr) {
    status = api->layoutApi->QVGR_GraphLayout_Layout(info->layout);
    if (status != QV_OK) return EngineFail(info, status, "QVGR_GraphLayout_Layout");
    Nodrix_TimeMark(info, "QVGR_GraphLayout_Layout");
  }

  // 10. Eigenvectors, 11. transitive closure, 12. min-cost flow, 13. minimum
  // spanning tree, 14. reach and 15. summary run here, in that order, with
  // their families.

  // 16. Linear assignment on the graph. The core algorithm works on a
  // DATA_MATRIX only; on graph input it is refused instead of doing nothing.
  if (info->lapAlgorithm == 2) {
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[49]);
    return NODRX_RC_ERROR;
  }
  if (info->lapAlgorithm == 1) {
    const int32_t bipartite = api->graphApi->QVGR_Graph_IsBipartite(graph, thin, &status);
    if (status != QV_OK) return EngineFail(info, status, "QVGR_Graph_IsBipartite");
    if (!bipartite) {
      Nodrix_PI->QvProc_PrintMessage(NodrixMessages[99]);
      return Nodrix_MapEngineRc(QV_ARGERROR);
    }
    // The assignment solver is not in this build yet.
    Nodrix_PI->QvProc_PrintMessage("%1zThe LINEAR_ASSIGNMENT statement is not available in this build.");
    return NODRX_RC_ERROR;
  }
  return NODRX_RC_OK;
}

int32_t NodrixInfo_CommunityOnly(const NodrixInfo* info) {
  if (!info->doCommunity) return 0;
  const bool other = info->doBiconcomp || info->centrDegree || info->centrEigen || info->centrClose ||
                     info->centrBetween || info->centrHub || info->centrAuth || info->centrInfluence ||
                     info->centrPageRank || info->centrClustering || info->doShortPath || info->layoutGrip ||
                     info->lapAlgorithm || info->doEigenvector || info->doTransClosure || info->doReach ||
                     info->concompParms != nullptr || info->cliqueParms != nullptr || info->cycleParms != nullptr ||
                     info->kcoreParms != nullptr || info->mstParms != nullptr || info->mcfParms != nullptr;
  return other ? 0 : 1;
}
