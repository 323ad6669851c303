// The REACH driver: the source sets grouped by reach mark (or every node
// alone with EACH_SOURCE), each set run through the engine on the whole graph
// or per cluster, the reached nodes written group by group into OUT_LINKS
// and OUT_NODES, and one row per listed source in OUT_COUNTS, OUT_COUNTS1 and
// OUT_COUNTS2 after the last group (the node writers are in output/ndxreachout.h).
#ifndef NODRIX_QUILLET_NDXREACH_H
#define NODRIX_QUILLET_NDXREACH_H

#include <cstdint>

#include "call/ndxinfo.h"

// Runs REACH on info->graph (or, for the counts by cluster, info->thin) with
// info->reachObj and info->reachObj2 and writes its outputs. The outputs
// are committed only when every group and writer succeeded; on a failure
// they are left open, so the host drops them and earlier files stay.
// Returns a front-end code.
[[nodiscard]] int32_t NodrixInfo_AlgoReach(NodrixInfo* info);

#endif
