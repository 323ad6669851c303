// The MINSPANTREE OUT writer: one row per link of the spanning forest.
#ifndef NODRIX_QUILLET_NDXMSTOUT_H
#define NODRIX_QUILLET_NDXMSTOUT_H

#include <cstdint>

#include "call/ndxinfo.h"

// Writes info->mstOut from info->mstResult: `from_id`, `to_id`, then
// `from_label` and `to_label` when the graph has node labels (numeric, or
// text as long as the longest label), then `weight` when the thin graph has
// weights; one row per tree link in the order the tree took it, the values
// read from the thin graph's arrays at that link. -2 without the thin graph,
// its link arrays or the result. Returns a front-end code; the descriptor is
// released on every path and the data set closed only when it is complete.
[[nodiscard]] int32_t Nodrix_Output_MST(NodrixInfo* info);

#endif
