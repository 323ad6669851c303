// The REACH driver and its node outputs: the source sets grouped by reach
// mark (or every node alone with EACH_SOURCE), each set run through the
// engine on the whole graph or per cluster, the reached nodes written group
// by group into OUT_LINKS and OUT_NODES, and one row per listed source in
// OUT_COUNTS, OUT_COUNTS1 and OUT_COUNTS2 after the last group.
#ifndef NODRIX_QUILLET_NDXREACH_H
#define NODRIX_QUILLET_NDXREACH_H

#include <cstdint>

#include "call/ndxinfo.h"
#include "output/ndxout.h"

// Runs REACH on info->graph (or, for the counts by cluster, info->thin) with
// info->reachObj and info->reachObj2 and writes its outputs. The outputs
// are committed only when every group and writer succeeded; on a failure
// they are left open, so the host drops them and earlier files stay.
// Returns a front-end code.
[[nodiscard]] int32_t NodrixInfo_AlgoReach(NodrixInfo* info);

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
