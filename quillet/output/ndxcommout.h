// The community writers.
#ifndef NODRIX_QUILLET_NDXCOMMOUT_H
#define NODRIX_QUILLET_NDXCOMMOUT_H

#include <cstdint>

#include "call/ndxinfo.h"

// OUT_LEVEL, OUT_COMMUNITY, OUT_COMM_LINKS and OUT_OVERLAP of the community
// result, each given one in that order.
[[nodiscard]] int32_t Nodrix_Output_Comm(NodrixInfo* info);

#endif
