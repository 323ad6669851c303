// Graph parameters: the options that describe a graph before it is built
// (record and ids in velmar/grparmsrec.h).
#ifndef VELMAR_GRPARMS_H
#define VELMAR_GRPARMS_H

#include <cstdint>

#include "velmar/grparmsrec.h"
#include "velmar/velapi.h"

// A new record in the environment's pool with the defaults (id 4 = 1, every
// other id 0); null with QV_NOMEM (or QV_ARGERROR without an environment).
GraphParms* GraphParms_Create(EngineEnv* env, int32_t* status);

// The GraphApi slots 0-4.
GraphParms* QVGR_GraphParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_GraphParms_Free(GraphParms* parms);
int32_t QVGR_GraphParms_SetInt(GraphParms* parms, int32_t id, int32_t value);
int32_t QVGR_GraphParms_SetPtr(GraphParms* parms, int32_t id, void* ptr);
int32_t QVGR_GraphParms_GetInt(GraphParms* parms, int32_t id, int32_t* status);

#endif
