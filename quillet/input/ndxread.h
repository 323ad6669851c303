// The input readers: the host data sets named on the NODRIX statement read
// into engine objects. DATA_LINKS (with DATA_NODES) or DATA_LINKS_MATRIX
// become the thin graph with its node labels, node weights and cluster ids;
// DATA_NODES_SUB the node subset with its marker columns.
//
// Every reader returns a front-end code: 0, NODRX_RC_NOMEM, or
// NODRX_RC_ERROR after a message of NodrixMessages (printed whatever the
// debug level) or a failure report (at DBGLEVEL >= 1). Memory comes from the
// call's pool; objects stored in the record stay for NodrixInfo_Destroy.
#ifndef NODRIX_QUILLET_NDXREAD_H
#define NODRIX_QUILLET_NDXREAD_H

#include <cstdint>

#include "call/ndxconv.h"
#include "call/ndxinfo.h"

// Out of the pool, zero-filled; null with *code NODRX_RC_NOMEM ("qvmAlloc").
NodrixIDSGraph* NodrixIDSGraph_Create(NodrixInfo* info, QvDataSet* nodes, QvDataSet* links, int32_t* code);
void NodrixIDSGraph_Free(NodrixIDSGraph* ids);
NodrixIDSNodeSub* NodrixIDSNodeSub_Create(NodrixInfo* info, QvDataSet* ds, int32_t* code);
void NodrixIDSNodeSub_Free(NodrixIDSNodeSub* sub);
NodrixDSVars* NodrixDSVars_Create(NodrixInfo* info, int32_t numericCount, int32_t charCount, int32_t charLength,
                                  int32_t* code);
void NodrixDSVars_Free(NodrixDSVars* vars);

// True for a missing value: a number whose exponent bits are all ones.
bool Nodrix_IsMissing(double v);

// True when link weights must not be negative: closeness, betweenness,
// PageRank, shortest paths or communities are requested.
bool Nodrix_NeedNonNegativeWeights(const NodrixInfo* info);

[[nodiscard]] int32_t Nodrix_ReadData_Graph(NodrixInfo* info, QvDataSet* nodes, QvDataSet* links);
[[nodiscard]] int32_t Nodrix_ReadData_Links(NodrixInfo* info);
[[nodiscard]] int32_t Nodrix_ReadData_Nodes(NodrixInfo* info, int64_t linkCount, QvDataSet* nodes,
                                            int32_t* labelsPresent);
[[nodiscard]] int32_t Nodrix_ReadData_LinksMatrix(NodrixInfo* info, QvDataSet* ds);
[[nodiscard]] int32_t Nodrix_ReadData_NodeSub(NodrixInfo* info, QvDataSet* ds);
// DATA_MATRIX into the assignment problem (straight into its cost rows) or
// the eigen-solver matrix; the read handle stays open in matrixReadHandle.
[[nodiscard]] int32_t Nodrix_ReadData_Matrix(NodrixInfo* info, QvDataSet* ds);
// DATA_EM_TEST and DATA_EM_CONTROL into the assignment problem: the cost of
// test i with control j is |test_i - control_j|, missing when either is.
[[nodiscard]] int32_t Nodrix_ReadData_LapEM(NodrixInfo* info);
[[nodiscard]] int32_t Nodrix_ReadData_LapEM_Test(NodrixInfo* info);
[[nodiscard]] int32_t Nodrix_ReadData_LapEM_Control(NodrixInfo* info);

// The graph input of the input phase: DATA_LINKS (with DATA_NODES) through
// Nodrix_ReadData_Graph, else DATA_LINKS_MATRIX with DATA_NODES; each
// failure reported under its reader's name at DBGLEVEL >= 1, each success
// followed by a timing mark. Creates the graph parameters when no one has.
[[nodiscard]] int32_t Nodrix_ReadGraphInput(NodrixInfo* info);

// The matrix inputs of the input phase: DATA_MATRIX for an assignment or
// eigenvectors, then the EM data sets for an assignment.
[[nodiscard]] int32_t Nodrix_ReadMatrixInput(NodrixInfo* info);

// The node subset of the input phase: DATA_NODES_SUB when shortest paths,
// reach or a centrality that takes a subset is requested.
[[nodiscard]] int32_t Nodrix_ReadSubsetInput(NodrixInfo* info);

#endif
