// The statement walk and the statement readers: each parsed statement of a
// call turns its option slots into fields of the information record or into
// options of engine parameter objects.
//
// Readers of the first group return a front-end code; readers of the second
// group (the engine families with parameter objects) return the engine status
// of their last engine call, after reporting a failure under their own label.
#ifndef NODRIX_QUILLET_NDXPARSE_H
#define NODRIX_QUILLET_NDXPARSE_H

#include <cstdint>

#include "call/ndxinfo.h"

// The statement walk: each statement to its reader, then the defaults and
// values of the NODRIX statement's own options. Returns a front-end code.
[[nodiscard]] int32_t NodrixInfo_ParseStatements(NodrixInfo* info, QvStmt* first);

// 1 sets *first, 2 sets *second, 3 sets both; any other value clears both.
void NodrixParse_CentrKind(int32_t value, int32_t* first, int32_t* second);

// First group: front-end codes.
[[nodiscard]] int32_t NodrixParse_DataLinksVar(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_DataNodesVar(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_DataLinksMatrixVar(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_DataMatrixVar(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_LinearAssign(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_Centrality(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_Eigenvector(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_TransitiveClosure(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_Reach(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_ShortPath(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_Summary(NodrixInfo* info, QvStmt* stmt);

// Second group: engine statuses.
[[nodiscard]] int32_t NodrixParse_Community(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_Clique(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_Cycle(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_Core(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_MCF(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_MST(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_ConComp(NodrixInfo* info, QvStmt* stmt);
[[nodiscard]] int32_t NodrixParse_BiConComp(NodrixInfo* info, QvStmt* stmt);

#endif
