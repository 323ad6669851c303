// Multi-level modularity optimisation and the population of the result.
#include "grcomm.h"
#include "grspool.h"
#include "qv/qvstatus.h"

int32_t solveComm(EngineEnv*, QvIop*, QvEutil*, const int32_t*, const int32_t*, const double*, const int32_t*,
                  int32_t, int32_t, GraphComm*, GraphCommParms*, CommSpool*, int32_t, int32_t, int32_t, int32_t*,
                  int32_t*) {
  return QV_NOTIMPL;
}

int32_t populateOutput(EngineEnv*, GraphComm*, GraphCommParms*, CommSpool*, int32_t, int32_t, const int32_t*,
                       const int32_t*, const double*) {
  return QV_NOTIMPL;
}
