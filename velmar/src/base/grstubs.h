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

// ---- GraphLayoutApi: grlayout.h

// ---- GenArpackApi: genarpack.h, greigen.h

// ---- GraphSummaryApi
GraphSummary* QVGR_GraphSummary_Create(VelmarInst* inst, int32_t directed, int32_t n, GraphSummaryParms* parms, int32_t numItems, int32_t* status);
int32_t QVGR_GraphSummary_CalcSummary(Graph* graph, GraphSummary* summary, GraphSummaryParms* parms);
int32_t QVGR_GraphSummary_CalcSummaryDecomp(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms, GraphSummary* summary, GraphSummaryParms* parms, int32_t directed, const int32_t* clusterOfNode);

// ---- GenMatrixApi: genmatrix.h, grderive.h

// ---- GraphShortPathApi: grpath.h

// ---- GraphLinearAssignApi: grassign.h (dense and graph forms), grlapcore.h (sparse core)

// ---- GraphCommApi: grcomm.h

// ---- GraphCentrApi: grcentr.h, grtcentr.h

// ---- GraphKCoreApi: grkcore.h

// ---- GraphTransClApi: grclosure.h

// ---- GraphCliqueApi: grclique.h

// ---- GraphCycleApi: grcycle.h

// ---- GraphMCFApi: the constraint-matrix entries (grmcf.h has the rest)
GraphMCF* QVGR_GraphMCF_CalcMcfLP(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost, const double* lower, const double* upper, const double* rhs, const double* rhs2, const char* sense, const double* values, const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, GraphMCFParms* parms, int32_t* status);
GraphMCF* QVGR_GraphMCF_CreateFromLPNet(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost, const double* lower, const double* upper, const double* rhs, const double* rhs2, const char* sense, const double* values, const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, int32_t nNetRows, const int32_t* netRows, int32_t nNetCols, const int32_t* netCols, const int32_t* rowSigns, const double* rowScales, Timer* totalTimer, GraphMCFParms* parms, int32_t* status);
GraphMCF* QVGR_GraphMCF_CreateFromLP(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost, const double* lower, const double* upper, const double* rhs, const double* rhs2, const char* sense, const double* values, const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, Timer* totalTimer, GraphMCFParms* parms, int32_t* status);
int32_t QVGR_GraphMCF_GetBasis(GraphMCF* problem, char* colStatus, char* rowStatus);
int32_t QVGR_GraphMCF_GetReducedCosts(GraphMCF* problem, double* out);
int32_t QVGR_GraphMCF_GetDuals(GraphMCF* problem, double* out);
int32_t QVGR_GraphMCF_GetRowActivity(GraphMCF* problem, double* out);

// ---- GraphMSTApi: grmst.h

#endif
