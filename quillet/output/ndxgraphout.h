// The nodes and links writers of the NODRIX statement: OUT_NODES with the
// columns of every node result, and OUT_LINKS (shared by the
// transitive-closure and reach links outputs).
#ifndef NODRIX_QUILLET_NDXGRAPHOUT_H
#define NODRIX_QUILLET_NDXGRAPHOUT_H

#include <cstdint>

#include "call/ndxinfo.h"
#include "output/ndxout.h"

// OUT_NODES: opens, writes and closes it.
[[nodiscard]] int32_t Nodrix_Output_Node(NodrixInfo* info);
// One observation per link of `graph` (null: of the thin graph) into an open
// descriptor of 13 numeric slots and 2 character buffers. `selected` (or
// null) keeps the links whose two ends are selected. closureMode or
// reachMode give the simple form (no bounds and no algorithm columns);
// reachId > 0 in reach mode adds `reach`. define != 0 declares the
// variables, else rows are appended to an earlier call's; close != 0 closes
// the data set after the rows.
[[nodiscard]] int32_t Nodrix_Output_Links(NodrixInfo* info, NodrixODS* ods, Graph* graph, const int32_t* selected,
                                          int32_t reachId, int32_t closureMode, int32_t reachMode, int32_t define,
                                          int32_t close);

#endif
