// The SUMMARY driver and the SUMMARY OUT writer.
#ifndef NODRIX_QUILLET_NDXSUMMARY_H
#define NODRIX_QUILLET_NDXSUMMARY_H

#include <cstdint>

#include "call/ndxinfo.h"
#include "output/ndxout.h"

// Runs the summary of the call (the whole graph, or each cluster with
// BY_CLUSTER), keeps the record in summaryResult for OUT_NODES and writes
// summaryOut. A failed record or calculation writes nothing (the data set is
// never opened). Returns a front-end code.
[[nodiscard]] int32_t NodrixInfo_AlgoSummary(NodrixInfo* info);

// Declares the SUMMARY OUT variables the options ask for and writes one row
// per non-empty item, or one row of the whole graph without items. Does not
// close the data set. 0, or a negative code.
[[nodiscard]] int32_t Nodrix_Output_GraphSummary(NodrixInfo* info, NodrixODS* ods, const GraphSummary* summary,
                                                 const GraphSummaryParms* parms);

// The slots of one row (14 numeric slots) from its values, as the options
// ask: 0 cluster id, 1 nodes, 2 links, 3 components, 4 bicomponents,
// 5 articulation points, 6 average links per node, 7 density, 8 and 9 the
// diameters, 10 and 11 the approximate diameters, 12 and 13 the averages
// (weighted first).
void Nodrix_SummaryCopy(const GraphSummaryItem* values, const GraphSummaryParms* parms, double* slots);

#endif
