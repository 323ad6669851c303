// The input phase of a call: the statement walk, the version note, the first
// option checks and the input readers, in that order.
#ifndef NODRIX_QUILLET_NDXINPUT_H
#define NODRIX_QUILLET_NDXINPUT_H

#include <cstdint>

#include "call/ndxinfo.h"

// The input phase: the statement walk, the version note, the first option
// checks and the input readers. Returns a front-end code.
[[nodiscard]] int32_t NodrixInfo_Input(NodrixInfo* info, QvStmt* first);

#endif
