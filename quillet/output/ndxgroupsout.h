// Writers of node groups, one row per member node: the cliques of CLIQUE OUT
// and the cycles of CYCLE OUT. Each opens, fills, closes and releases its
// data set in one call; after a failure the data set is left unclosed, so
// the host removes it and an earlier file of that name stays.
#ifndef NODRIX_QUILLET_NDXGROUPSOUT_H
#define NODRIX_QUILLET_NDXGROUPSOUT_H

#include <cstdint>

#include "call/ndxinfo.h"

// CLIQUE OUT: clique_id, node_id, label (with labels); the nodes of each
// clique of cliqueResult in list order. Returns a front-end code.
[[nodiscard]] int32_t Nodrix_Output_Clique(NodrixInfo* info);
// CYCLE OUT: cycle_id, cycle_order, node_id, label (with labels); one row per
// entry of each stored closed walk, so a cycle of L nodes has L + 1 rows and
// its last row repeats the first node. Returns a front-end code.
[[nodiscard]] int32_t Nodrix_Output_Cycle(NodrixInfo* info);

#endif
