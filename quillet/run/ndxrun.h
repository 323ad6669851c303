// Engine setup and the algorithm runner: the engine objects the requested
// algorithms need, then every requested graph algorithm in a fixed order,
// each result kept in the information record for the output writers.
#ifndef NODRIX_QUILLET_NDXRUN_H
#define NODRIX_QUILLET_NDXRUN_H

#include <cstdint>

#include "call/ndxinfo.h"

// Creates the engine objects of the requested algorithms. Front-end code.
[[nodiscard]] int32_t NodrixInfo_Setup(NodrixInfo* info);

// Runs the requested graph algorithms on `graph` (the full graph, or null)
// and `thin`; the first failing step ends the run. Front-end code.
[[nodiscard]] int32_t NodrixInfo_AlgoGraph(NodrixInfo* info, Graph* graph, GraphThin* thin);

#endif
