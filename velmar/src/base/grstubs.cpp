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

// ---------------------------------------------------------------- GraphCommApi

GraphCommParms* QVGR_GraphCommParms_Create(VelmarInst* inst, int32_t* status) {
  if (status) *status = QV_NOTIMPL;
  return nullptr;
}

int32_t QVGR_GraphCommParms_Free(GraphCommParms* parms) {
  return QV_NOTIMPL;
}

int32_t QVGR_GraphCommParms_SetInt(GraphCommParms* parms, int32_t id, int32_t value) {
  return QV_NOTIMPL;
}

int32_t QVGR_GraphCommParms_SetDouble(GraphCommParms* parms, int32_t id, double value) {
  return QV_NOTIMPL;
}

int32_t QVGR_GraphCommParms_SetPtr(GraphCommParms* parms, int32_t id, void* ptr) {
  return QV_NOTIMPL;
}

int32_t QVGR_GraphCommParms_SetDoubleArray(GraphCommParms* parms, int32_t id, int32_t count, const double* values) {
  return QV_NOTIMPL;
}

int32_t QVGR_GraphCommParms_GetInt(GraphCommParms* parms, int32_t id, int32_t* status) {
  if (status) *status = QV_NOTIMPL;
  return 0;
}

double QVGR_GraphCommParms_GetDouble(GraphCommParms* parms, int32_t id, int32_t* status) {
  if (status) *status = QV_NOTIMPL;
  return 0.0;
}

void* QVGR_GraphCommParms_GetPtr(GraphCommParms* parms, int32_t id, int32_t* status) {
  if (status) *status = QV_NOTIMPL;
  return nullptr;
}

GraphComm* initComm(GraphCommParms* parms, int32_t* status) {
  if (status) *status = QV_NOTIMPL;
  return nullptr;
}

int32_t QVGR_GraphComm_Free(GraphComm* comm) {
  return QV_NOTIMPL;
}

GraphComm* QVGR_GraphComm_CalcComm(GraphThin* thin, GraphCommParms* parms, int32_t* status) {
  if (status) *status = QV_NOTIMPL;
  return nullptr;
}

int32_t QVGR_GraphComm_CalcCommInto(GraphThin* thin, GraphCommParms* parms, GraphComm* comm) {
  return QV_NOTIMPL;
}

GraphComm* QVGR_GraphComm_CalcCommGraph(Graph* graph, GraphCommParms* parms, int32_t* status) {
  if (status) *status = QV_NOTIMPL;
  return nullptr;
}

int32_t QVGR_GraphComm_CalcCommGraphInto(Graph* graph, GraphCommParms* parms, GraphComm* comm) {
  return QV_NOTIMPL;
}

GraphComm* QVGR_GraphComm_CalcCommDecomp(GraphThin* thin, GraphParms* graphParms, GraphCommParms* parms, const int32_t* clusterOfNode, int32_t* status) {
  if (status) *status = QV_NOTIMPL;
  return nullptr;
}

int32_t QVGR_GraphComm_CalcCommDecompInto(GraphThin* thin, GraphParms* graphParms, GraphCommParms* parms, GraphComm* comm, const int32_t* clusterOfNode) {
  return QV_NOTIMPL;
}

int32_t QVGR_GraphComm_GetNumLevels(GraphComm* comm) {
  return 0;
}

double* QVGR_GraphComm_GetResolutions(GraphComm* comm) {
  return nullptr;
}

int32_t** QVGR_GraphComm_GetNodeComm(GraphComm* comm) {
  return nullptr;
}

int32_t** QVGR_GraphComm_GetCommSizes(GraphComm* comm) {
  return nullptr;
}

double* QVGR_GraphComm_GetModularity(GraphComm* comm) {
  return nullptr;
}

int32_t* QVGR_GraphComm_GetNumComm(GraphComm* comm) {
  return nullptr;
}

int32_t QVGR_GraphComm_GetNumOverlap(GraphComm* comm) {
  return 0;
}

int32_t* QVGR_GraphComm_GetOverlapNodes(GraphComm* comm) {
  return nullptr;
}

int32_t* QVGR_GraphComm_GetOverlapComm(GraphComm* comm) {
  return nullptr;
}

double* QVGR_GraphComm_GetOverlapIntensity(GraphComm* comm) {
  return nullptr;
}

int32_t QVGR_GraphComm_GetNumCommLinks(GraphComm* comm) {
  return 0;
}

int32_t* QVGR_GraphComm_GetCommLinkCounts(GraphComm* comm) {
  return nullptr;
}

int32_t* QVGR_GraphComm_GetCommLinkFrom(GraphComm* comm) {
  return nullptr;
}

int32_t* QVGR_GraphComm_GetCommLinkTo(GraphComm* comm) {
  return nullptr;
}

double* QVGR_GraphComm_GetCommLinkWeight(GraphComm* comm) {
  return nullptr;
}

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

