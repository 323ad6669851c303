// The SUMMARY driver (the writer is in output/ndxsummaryout.h).
#ifndef NODRIX_QUILLET_NDXSUMMARY_H
#define NODRIX_QUILLET_NDXSUMMARY_H

#include <cstdint>

#include "call/ndxinfo.h"

// Runs the summary of the call (the whole graph, or each cluster with
// BY_CLUSTER), keeps the record in summaryResult for OUT_NODES and writes
// summaryOut. A failed record or calculation writes nothing (the data set is
// never opened). Returns a front-end code.
[[nodiscard]] int32_t NodrixInfo_AlgoSummary(NodrixInfo* info);

#endif
