// The REACH node writers: the reached nodes of a group (OUT_NODES) and the
// counts of every listed source (OUT_COUNTS, OUT_COUNTS1, OUT_COUNTS2).
#ifndef NODRIX_QUILLET_NDXREACHOUT_H
#define NODRIX_QUILLET_NDXREACHOUT_H

#include <cstdint>

#include "call/ndxinfo.h"
#include "output/ndxout.h"

// One row per node i < n with reached[i] != 0 into `ods` (4 numeric slots,
// 1 character buffer): `node_id`, `label` (with labels), `reach` (reachId >
// 0), `cluster_id` (with clusterIds). define != 0 declares the variables
// first; close != 0 closes the data set after the rows.
[[nodiscard]] int32_t Nodrix_Output_NodesSimple(NodrixInfo* info, NodrixODS* ods, int32_t n, const int32_t* reached,
                                                const int32_t* clusterIds, int32_t reachId, int32_t define,
                                                int32_t close);

// One row per entry of `result` into `ods` (17 numeric slots, 1 character
// buffer): `node_id`, `label`, `weight`, `reach`, `cluster_id`, `count`,
// `count_not`, the four digraph counts with REACH DIGRAPH, then the weighted
// counts when the full graph has node weights. define and close as above.
[[nodiscard]] int32_t Nodrix_Output_NodesCounts(NodrixInfo* info, NodrixODS* ods, GraphReach* result, int32_t define,
                                                int32_t close);

#endif
