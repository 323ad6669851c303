// The do-nothing operations declared in grstubs.h, grouped by family.
#include "grstubs.h"

// ---------------------------------------------------------------- GraphCentrApi: centrality by subgraph

int32_t QVGR_GraphCentr_CalcCentralityDecomp2(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms, GraphCentr* centr, GraphCentrParms* parms, int32_t directed, const int32_t* clusterOfNode, int32_t count, const int32_t* ids) {
  return QV_NOTIMPL;
}

// ---------------------------------------------------------------- GraphMCFApi: the constraint-matrix entries (grmcf.h has the rest)

GraphMCF* QVGR_GraphMCF_CalcMcfLP(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost, const double* lower, const double* upper, const double* rhs, const double* rhs2, const char* sense, const double* values, const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, GraphMCFParms* parms, int32_t* status) {
  if (status) *status = QV_NOTIMPL;
  return nullptr;
}

GraphMCF* QVGR_GraphMCF_CreateFromLPNet(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost, const double* lower, const double* upper, const double* rhs, const double* rhs2, const char* sense, const double* values, const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, int32_t nNetRows, const int32_t* netRows, int32_t nNetCols, const int32_t* netCols, const int32_t* rowSigns, const double* rowScales, Timer* totalTimer, GraphMCFParms* parms, int32_t* status) {
  if (status) *status = QV_NOTIMPL;
  return nullptr;
}

GraphMCF* QVGR_GraphMCF_CreateFromLP(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost, const double* lower, const double* upper, const double* rhs, const double* rhs2, const char* sense, const double* values, const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, Timer* totalTimer, GraphMCFParms* parms, int32_t* status) {
  if (status) *status = QV_NOTIMPL;
  return nullptr;
}

int32_t QVGR_GraphMCF_GetBasis(GraphMCF* problem, char* colStatus, char* rowStatus) {
  return QV_NOTIMPL;
}

int32_t QVGR_GraphMCF_GetReducedCosts(GraphMCF* problem, double* out) {
  return QV_NOTIMPL;
}

int32_t QVGR_GraphMCF_GetDuals(GraphMCF* problem, double* out) {
  return QV_NOTIMPL;
}

int32_t QVGR_GraphMCF_GetRowActivity(GraphMCF* problem, double* out) {
  return QV_NOTIMPL;
}

