// The SUMMARY OUT writer.
#ifndef NODRIX_QUILLET_NDXSUMMARYOUT_H
#define NODRIX_QUILLET_NDXSUMMARYOUT_H

#include <cstdint>

#include "call/ndxinfo.h"
#include "output/ndxout.h"

namespace nodrix_summary {
// The numeric slots of a SUMMARY OUT row.
constexpr int32_t kSlots = 14;
}  // namespace nodrix_summary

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
