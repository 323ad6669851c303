// The output step of a call: after its algorithms, every requested output data
// set written in a fixed order, for graph input and for matrix input.
#ifndef NODRIX_QUILLET_NDXOUTSTEP_H
#define NODRIX_QUILLET_NDXOUTSTEP_H

#include <cstdint>

#include "call/ndxinfo.h"

// The outputs of a call after its graph algorithms. Returns a front-end code.
[[nodiscard]] int32_t NodrixInfo_Output(NodrixInfo* info);
// The matrix outputs in order. Returns a front-end code.
[[nodiscard]] int32_t NodrixInfo_OutputMatrix(NodrixInfo* info);

#endif
