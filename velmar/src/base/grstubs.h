// Operations of the families the engine does not provide yet. Each does
// nothing: a creator returns null with QV_NOTIMPL in its status out, an
// operation returns QV_NOTIMPL, a getter 0 or null. The declarations are
// grouped by family; a family that is built moves its block into its own
// header and defines the real functions in its source file, and its block
// in grstubs.cpp goes away.
#ifndef VELMAR_GRSTUBS_H
#define VELMAR_GRSTUBS_H

#include <cstdint>

#include "velmar/velapi.h"

// ---- GraphApi: derived graphs and exports: grderive.h

// ---- GraphApi: thin graph from a constraint matrix
GraphThin* QVGR_GraphThin_CreateFromLP(VelmarInst* inst, int32_t logLevel, int32_t ncols, int32_t nrows, int64_t unused, const double* cost, const double* lower, const double* upper, const double* rhs, const double* range, const char* sense, const double* values, const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, int32_t nNetRows, const int32_t* netRows, int32_t nNetCols, const int32_t* netCols, const int32_t* rowFlip, const double* rowScale, int32_t* rowToNode, int32_t* status);

// ---- GraphLayoutApi: grlayout.h

// ---- GenArpackApi
GenArpack* QVGR_GenArpack_Create(VelmarInst* inst, GenArpackOptions* options, int32_t n, int32_t* status);
int32_t QVGR_GenArpack_Options_SetDefaults(GenArpackOptions* options);
int32_t QVGR_GenArpack_Options_Set(GenArpackOptions* options, int32_t which, int32_t userMode, int32_t nev, int32_t maxOuter, int32_t ncv, int64_t userWord);
int32_t QVGR_GenArpack_SymEigenSolve(GenArpack* work, GenArpackOptions* options, GenArpackOpFn op, GenMatrix* matrix, void* opData);
int32_t QVGR_GraphEigen_PowerMethod(GenMatrix* matrix, int32_t logLevel, int32_t maxIter, int32_t mode, double* x, double* eigenvalue);

// ---- GraphSummaryApi
GraphSummary* QVGR_GraphSummary_Create(VelmarInst* inst, int32_t directed, int32_t n, GraphSummaryParms* parms, int32_t numItems, int32_t* status);
int32_t QVGR_GraphSummary_CalcSummary(Graph* graph, GraphSummary* summary, GraphSummaryParms* parms);
int32_t QVGR_GraphSummary_CalcSummaryDecomp(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms, GraphSummary* summary, GraphSummaryParms* parms, int32_t directed, const int32_t* clusterOfNode);

// ---- GenMatrixApi: genmatrix.h, grderive.h

// ---- GraphShortPathApi: grpath.h

// ---- GraphLinearAssignApi
GraphLinearAssign* QVGR_GraphLinearAssign_Create(VelmarInst* inst, int32_t reserved, int32_t rows, int32_t cols, int32_t* status);
GraphLinearAssign* QVGR_GraphLinearAssign_CreateFromGraph(VelmarInst* inst, Graph* graph, int32_t* status);
GraphLAP* QVGR_GraphLAP_Create(VelmarInst* inst, int32_t type, int32_t value, int32_t rows, int32_t cols, int32_t* status);
int32_t QVGR_GraphLinearAssign_Solve(GraphLinearAssign* problem, void* unused);
int32_t QVGR_GraphLAP_SolveC(GraphLAP* problem);

// ---- GraphCommApi: grcomm.h

// ---- GraphCentrApi
GraphCentr* QVGR_GraphCentr_Create(VelmarInst* inst, int32_t n, int32_t m, int32_t withWork, GraphCentrParms* parms, int32_t* status);
int32_t QVGR_GraphCentr_Reset(GraphCentr* centr, int32_t n, int32_t m);
int32_t QVGR_GraphCentr_Free(GraphCentr* centr);
int32_t QVGR_GraphCentr_CalcCentrality(Graph* graph, GraphThin* thin, GraphParms* graphParms, GraphCentr* centr, GraphCentrParms* parms, int32_t count, const int32_t* nodes);
int32_t QVGR_GraphCentr_CalcCentralityDecomp2(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms, GraphCentr* centr, GraphCentrParms* parms, int32_t directed, const int32_t* clusterOfNode, int32_t count, const int32_t* ids);
int32_t QVGR_GraphCentrParms_SetDefaults(GraphCentrParms* parms);
double* QVGR_GraphCentr_GetEigen(GraphCentr* centr, int32_t weighted);
int32_t* QVGR_GraphCentr_GetDegreeOut(GraphCentr* centr);
int32_t* QVGR_GraphCentr_GetDegreeIn(GraphCentr* centr);
double* QVGR_GraphCentr_GetClose(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetCloseIn(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetCloseOut(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetBetween(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetLinkBetween(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetHub(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetAuth(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetInfluence1(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetInfluence2(GraphCentr* centr, int32_t weighted);
double* QVGR_GraphCentr_GetClusterCoef(GraphCentr* centr);
double* QVGR_GraphCentr_GetPageRank(GraphCentr* centr, int32_t weighted);

// ---- GraphReachApi
int32_t* QVGR_GraphReach_GetReached(GraphReach* reach);
int32_t QVGR_GraphReach_GetNumSources(GraphReach* reach);
GraphReachSource* QVGR_GraphReach_GetSource(GraphReach* reach, int32_t i);
int32_t QVGR_GraphReachSource_GetNode(GraphReachSource* src);
int32_t QVGR_GraphReachSource_GetReachId(GraphReachSource* src);
int32_t QVGR_GraphReachSource_GetClusterId(GraphReachSource* src);
int32_t QVGR_GraphReachSource_GetCount(GraphReachSource* src);
int32_t QVGR_GraphReachSource_GetCountNot(GraphReachSource* src);
int32_t QVGR_GraphReachSource_GetCountsInOut(GraphReachSource* src, int32_t* in, int32_t* out, int32_t* exactlyOne, int32_t* both);
double QVGR_GraphReachSource_GetCountWt(GraphReachSource* src);
double QVGR_GraphReachSource_GetCountNotWt(GraphReachSource* src);
int32_t QVGR_GraphReachSource_GetCountsInOutWt(GraphReachSource* src, double* in, double* out, double* exactlyOne, double* both);
GraphReach* QVGR_GraphReach_Create(VelmarInst* inst, int32_t n, int32_t digraph, int32_t* status);
int32_t QVGR_GraphReach_CompDecompAllThreaded(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms, GraphReach* reach, GraphReach* reach2, int32_t directed, const int32_t* clusterOfNode, int32_t count, const int32_t* sources, const int32_t* reachIds, int32_t nThreads, int32_t maxHops, int32_t clearAfter, int32_t digraph, int32_t includeSources, int32_t eachSource);
int32_t QVGR_GraphReach_CompDecomp(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms, GraphReach* reach, int32_t directed, const int32_t* clusterOfNode, int32_t count, const int32_t* sources, int32_t reachId, int32_t maxHops, int32_t clearAfter, int32_t digraph, int32_t includeSources);
int32_t QVGR_GraphReach_CompGraph(Graph* graph, GraphReach* reach, int32_t count, const int32_t* sources, int32_t reachId, int32_t maxHops, int32_t digraph, int32_t includeSources, int32_t* status);
int32_t QVGR_GraphReach_Comp(Graph* graph, GraphReach* reach, int32_t count, const int32_t* sources, int32_t reachId, int32_t clusterId, int32_t maxHops, int32_t clearAfter, int32_t digraph, int32_t includeSources);

// ---- GraphKCoreApi
GraphKCoreParms* QVGR_GraphKCoreParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_GraphKCoreParms_Free(GraphKCoreParms* parms);
int32_t QVGR_GraphKCoreParms_SetInt(GraphKCoreParms* parms, int32_t id, int32_t value);
int32_t QVGR_GraphKCoreParms_GetInt(GraphKCoreParms* parms, int32_t id, int32_t* value);
int32_t QVGR_GraphKCoreParms_SetPtr(GraphKCoreParms* parms, int32_t id, void* ptr);
GraphKCore* QVGR_GraphKCore_Create(Graph* graph, GraphKCoreParms* parms, int32_t* status);
int32_t QVGR_GraphKCore_Free(GraphKCore* core);
GraphKCore* QVGR_GraphKCore_CalcCore(Graph* graph, GraphKCoreParms* parms, int32_t* status);
int32_t QVGR_GraphKCore_CalcCoreInto(Graph* graph, GraphKCoreParms* parms, GraphKCore* core);
int32_t* QVGR_GraphKCore_GetCoreOut(GraphKCore* core);
int32_t* QVGR_GraphKCore_GetCoreIn(GraphKCore* core);

// ---- GraphTransClApi
Graph* QVGR_GraphTransCl_WarshallComp(Graph* graph, int32_t* status);

// ---- GraphCliqueApi
GraphCliqueParms* QVGR_GraphCliqueParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_GraphCliqueParms_Free(GraphCliqueParms* parms);
int32_t QVGR_GraphCliqueParms_SetInt(GraphCliqueParms* parms, int32_t id, int32_t value);
int32_t QVGR_GraphCliqueParms_SetDouble(GraphCliqueParms* parms, int32_t id, double value);
int32_t QVGR_GraphCliqueParms_SetPtr(GraphCliqueParms* parms, int32_t id, void* ptr);
GraphClique* QVGR_GraphClique_Create(GraphCliqueParms* parms, int32_t* status);
int32_t QVGR_GraphClique_Free(GraphClique* list);
GraphClique* QVGR_GraphClique_CalcCliqueBacktrack(Graph* graph, GraphCliqueParms* parms, int32_t* status);
int32_t QVGR_GraphClique_CalcCliqueBacktrackInto(Graph* graph, GraphCliqueParms* parms, GraphClique* list);
GraphClique* QVGR_GraphClique_CalcCliqueBK(Graph* graph, GraphCliqueParms* parms, int32_t* status);
int32_t QVGR_GraphClique_CalcCliqueBKInto(Graph* graph, GraphCliqueParms* parms, GraphClique* list);
int32_t QVGR_GraphClique_GetNumCliques(GraphClique* list);
int32_t* QVGR_GraphClique_GetClique(GraphClique* list, int32_t index, int32_t* size, double* value);

// ---- GraphCycleApi
GraphCycleParms* QVGR_GraphCycleParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_GraphCycleParms_Free(GraphCycleParms* parms);
int32_t QVGR_GraphCycleParms_SetInt(GraphCycleParms* parms, int32_t id, int32_t value);
int32_t QVGR_GraphCycleParms_SetDouble(GraphCycleParms* parms, int32_t id, double value);
int32_t QVGR_GraphCycleParms_GetInt(GraphCycleParms* parms, int32_t id, int32_t* value);
int32_t QVGR_GraphCycleParms_SetPtr(GraphCycleParms* parms, int32_t id, void* ptr);
GraphCycle* QVGR_GraphCycle_Create(Graph* graph, GraphCycleParms* parms, int32_t* status);
int32_t QVGR_GraphCycle_Free(GraphCycle* cycles);
GraphCycle* QVGR_GraphCycle_CalcAllCycles(Graph* graph, GraphCycleParms* parms, int32_t* status);
GraphCycle* QVGR_GraphCycle_GetCycle(Graph* graph, GraphCycleParms* parms, int32_t* status);
int32_t QVGR_GraphCycle_HasCycle(Graph* graph, GraphCycleParms* parms, int32_t* status);
int32_t QVGR_GraphCycle_GetNumCycles(GraphCycle* cycles);
int32_t QVGR_GraphCycle_GetStatus(GraphCycle* cycles);
void* QVGR_GraphCycle_GetFirstCycle(GraphCycle* cycles, int32_t** nodes, int32_t* length);
void* QVGR_GraphCycle_GetNextCycle(void* handle, int32_t** nodes, int32_t* length);

// ---- GraphMCFApi
GraphMCFParms* QVGR_GraphMCFParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_GraphMCFParms_Free(GraphMCFParms* parms);
int32_t QVGR_GraphMCFParms_SetInt(GraphMCFParms* parms, int32_t id, int32_t value);
int32_t QVGR_GraphMCFParms_SetDouble(GraphMCFParms* parms, int32_t id, double value);
int32_t QVGR_GraphMCFParms_SetPtr(GraphMCFParms* parms, int32_t id, void* ptr);
int32_t QVGR_GraphMCFParms_SetCallback(GraphMCFParms* parms, int32_t id, McfInterruptFn callback);
int32_t QVGR_GraphMCF_SetCosts(GraphMCF* problem, int32_t count, const int32_t* arcList, const double* costs);
GraphMCF* QVGR_GraphMCF_Create(GraphThin* thin, GraphMCFParms* parms, Timer* totalTimer, int32_t* status);
int32_t QVGR_GraphMCF_Free(GraphMCF* problem);
GraphMCF* QVGR_GraphMCF_CalcMcf(GraphThin* thin, GraphMCFParms* parms, int32_t* status);
int32_t QVGR_GraphMCF_Solve(GraphMCF* problem, GraphMCFParms* parms);
GraphMCF* QVGR_GraphMCF_CalcMcfLP(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost, const double* lower, const double* upper, const double* rhs, const double* rhs2, const char* sense, const double* values, const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, GraphMCFParms* parms, int32_t* status);
GraphMCF* QVGR_GraphMCF_CreateFromLPNet(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost, const double* lower, const double* upper, const double* rhs, const double* rhs2, const char* sense, const double* values, const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, int32_t nNetRows, const int32_t* netRows, int32_t nNetCols, const int32_t* netCols, const int32_t* rowSigns, const double* rowScales, Timer* totalTimer, GraphMCFParms* parms, int32_t* status);
GraphMCF* QVGR_GraphMCF_CreateFromLP(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost, const double* lower, const double* upper, const double* rhs, const double* rhs2, const char* sense, const double* values, const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, Timer* totalTimer, GraphMCFParms* parms, int32_t* status);
int32_t QVGR_GraphMCF_SetBasisCodes(GraphMCF* problem, char basic, char atUpper, char atLower, char fourth);
double* QVGR_GraphMCF_GetFlows(GraphMCF* problem);
int32_t QVGR_GraphMCF_GetStatus(GraphMCF* problem);
int32_t QVGR_GraphMCF_GetNumIterations(GraphMCF* problem);
double QVGR_GraphMCF_GetObjective(GraphMCF* problem);
double QVGR_GraphMCF_GetBoundInfeas(GraphMCF* problem);
double QVGR_GraphMCF_GetSupplyInfeas(GraphMCF* problem);
double QVGR_GraphMCF_GetDualInfeas(GraphMCF* problem);
double QVGR_GraphMCF_GetSolveTime(GraphMCF* problem);
int32_t* QVGR_GraphMCF_GetIndexMap(GraphMCF* problem);
int32_t QVGR_GraphMCF_GetLPCounts(GraphMCF* problem, int32_t* origRows, int32_t* origCols, int32_t* netRows, int32_t* netCols);
int32_t QVGR_GraphMCF_GetPrimal(GraphMCF* problem, double* out);
int32_t QVGR_GraphMCF_GetBasis(GraphMCF* problem, char* colStatus, char* rowStatus);
int32_t QVGR_GraphMCF_GetReducedCosts(GraphMCF* problem, double* out);
int32_t QVGR_GraphMCF_GetDuals(GraphMCF* problem, double* out);
int32_t QVGR_GraphMCF_GetRowActivity(GraphMCF* problem, double* out);

// ---- NetExApi
NetExParms* QVGR_NetExParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_NetExParms_Free(NetExParms* parms);
int32_t QVGR_NetExParms_SetInt(NetExParms* parms, int32_t id, int32_t value);
int32_t QVGR_NetExParms_SetPtr(NetExParms* parms, int32_t id, void* ptr);
NetEx* QVGR_NetEx_Extract(int32_t ncols, int32_t nrows, int32_t nnz, const double* values, const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, const char* rowSense, NetExParms* parms, int32_t* status);
int32_t QVGR_NetEx_Clear(NetEx* netex);
int32_t QVGR_NetEx_Free(NetEx* netex);
int32_t QVGR_NetEx_Search(NetEx* netex, NetExParms* parms);
int32_t QVGR_NetEx_GetNumRows(NetEx* netex);
int32_t QVGR_NetEx_GetNumCols(NetEx* netex);
int32_t* QVGR_NetEx_GetRows(NetEx* netex);
int32_t* QVGR_NetEx_GetRowSigns(NetEx* netex);
double* QVGR_NetEx_GetRowScales(NetEx* netex);
int32_t* QVGR_NetEx_GetCols(NetEx* netex);

// ---- GraphMSTApi
GraphMSTParms* QVGR_GraphMSTParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_GraphMSTParms_Free(GraphMSTParms* parms);
int32_t QVGR_GraphMSTParms_SetInt(GraphMSTParms* parms, int32_t id, int32_t value);
int32_t QVGR_GraphMSTParms_SetPtr(GraphMSTParms* parms, int32_t id, void* ptr);
GraphMST* QVGR_GraphMST_Create(GraphThin* thin, GraphMSTParms* parms, int32_t* status);
int32_t QVGR_GraphMST_Free(GraphMST* mst);
GraphMST* QVGR_GraphMST_CalcMst(GraphThin* thin, GraphMSTParms* parms, int32_t* status);
int32_t QVGR_GraphMST_CalcMstInto(GraphThin* thin, GraphMST* mst, GraphMSTParms* parms);
int32_t* QVGR_GraphMST_GetLinks(GraphMST* mst);
int32_t QVGR_GraphMST_GetNumLinks(GraphMST* mst);
double QVGR_GraphMST_GetWeight(GraphMST* mst);

#endif
