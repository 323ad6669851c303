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

