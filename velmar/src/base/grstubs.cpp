// The do-nothing operations declared in grstubs.h, grouped by family.
#include "grstubs.h"

// ---------------------------------------------------------------- GraphCentrApi: centrality by subgraph

int32_t QVGR_GraphCentr_CalcCentralityDecomp2(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms, GraphCentr* centr, GraphCentrParms* parms, int32_t directed, const int32_t* clusterOfNode, int32_t count, const int32_t* ids) {
  return QV_NOTIMPL;
}
