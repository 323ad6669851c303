// The LINEAR_ASSIGNMENT OUT writer: one row per assigned row of the problem.
//
// - DATA_MATRIX input: the ID= variables (copied from the input), `obs_id`
//   (the observation's number), `assign` (the name of the assigned column's
//   variable) and `cost`; the matrix is read once more for the ID values. A
//   row left without a column is skipped but its number is used up.
// - EM input: `obs_id` (the test observation's number), `assign` (the
//   control observation's number) and `cost`, without a re-read.
// - Bipartite graph: the row node and its column node (their ids, or
//   labels when the graph has labels) and the link's weight.
// A cost that sits on the problem's bigM (a missing entry) is written as
// missing.
#ifndef NODRIX_QUILLET_NDXLAPOUT_H
#define NODRIX_QUILLET_NDXLAPOUT_H

#include <cstdint>

#include "call/ndxinfo.h"

// Writes `out` from the call's assignment; `input` is the DATA_MATRIX read
// again.
// Returns a front-end code.
[[nodiscard]] int32_t Nodrix_Output_LinearAssign(NodrixInfo* info, QvDataSet* input, QvDataSet* out);

#endif
