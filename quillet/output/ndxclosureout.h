// The TRANSITIVE_CLOSURE OUT writer: one row per link of the closure, the
// graph's own links first in their link order, then the links the closure
// adds in the order the engine made them.
#ifndef NODRIX_QUILLET_NDXCLOSUREOUT_H
#define NODRIX_QUILLET_NDXCLOSUREOUT_H

#include <cstdint>

#include "call/ndxinfo.h"

// Variables from_id, to_id, weight and weight2 (where the graph has them,
// 0 on an added link), from_label and to_label (with labels): the simple form
// of OUT_LINKS. Opens, writes and closes tcOut; a data set left open by a
// failure is removed by the host. Returns a front-end code.
[[nodiscard]] int32_t Nodrix_Output_Closure(NodrixInfo* info);

#endif
