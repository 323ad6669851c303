// The multi-level modularity solve and the population of the result.
#ifndef VELMAR_GRMODUL_H
#define VELMAR_GRMODUL_H

#include <cstdint>

#include "community/grcommres.h"
#include "community/grspool.h"
#include "qv/qvext.h"

[[nodiscard]] int32_t solveComm(EngineEnv* env, QvIop* iop, QvEutil* util, const int32_t* from, const int32_t* to,
                                const double* weights, const int32_t* wholeIds, int32_t nNodes, int32_t nLinks,
                                GraphComm* result, GraphCommParms* parms, CommSpool* spool, int32_t maxDegree,
                                int32_t depth, int32_t totalNodes, int32_t* nextFinalId, int32_t* finalComm);
[[nodiscard]] int32_t populateOutput(EngineEnv* env, GraphComm* result, GraphCommParms* parms, CommSpool* spool,
                                     int32_t nNodes, int32_t nLinks, const int32_t* from, const int32_t* to,
                                     const double* weights);

// Sorts three parallel arrays in place by node id, stably: rows already in
// node order stay as they are.
void sortTriples(int32_t* nodes, int32_t* comms, double* weights, int32_t n);

#endif
