// Writers of node groups, one row per member node: the cliques of CLIQUE OUT
// and the cycles of CYCLE OUT. Each opens, fills, closes and releases its
// data set in one call; after a failure the data set is left unclosed, so
// the host removes it and an earlier file of that name stays.
#ifndef NODRIX_QUILLET_NDXGROUPS_H
#define NODRIX_QUILLET_NDXGROUPS_H

#include <cstdint>

#include "ndxinfo.h"

// CLIQUE OUT: clique_id, node_id, label (with labels); the nodes of each
// clique of cliqueResult in list order. Returns a front-end code.
[[nodiscard]] int32_t Nodrix_Output_Clique(NodrixInfo* info);

#endif
