// The do-nothing operations declared in grstubs.h, grouped by family.
#include "grstubs.h"

// ---------------------------------------------------------------- GraphSummaryApi

GraphSummary* QVGR_GraphSummary_Create(VelmarInst* inst, int32_t directed, int32_t n, GraphSummaryParms* parms, int32_t numItems, int32_t* status) {
  if (status) *status = QV_NOTIMPL;
  return nullptr;
}

int32_t QVGR_GraphSummary_CalcSummary(Graph* graph, GraphSummary* summary, GraphSummaryParms* parms) {
  return QV_NOTIMPL;
}

int32_t QVGR_GraphSummary_CalcSummaryDecomp(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms, GraphSummary* summary, GraphSummaryParms* parms, int32_t directed, const int32_t* clusterOfNode) {
  return QV_NOTIMPL;
}

// ---------------------------------------------------------------- GraphCentrApi: centrality by subgraph

int32_t QVGR_GraphCentr_CalcCentralityDecomp2(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms, GraphCentr* centr, GraphCentrParms* parms, int32_t directed, const int32_t* clusterOfNode, int32_t count, const int32_t* ids) {
  return QV_NOTIMPL;
}
