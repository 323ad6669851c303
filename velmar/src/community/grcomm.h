// Community detection: the parameter object's operations, the entry points
// with the orchestration they share, and the getters (GraphCommApi,
// include/velmar/velapi.h); the records are in grcommres.h.
//
// Ownership: a GraphCommParms lives in the environment's pool until
// QVGR_GraphCommParms_Free. A GraphComm result has a pool of its own
// ("initComm"; recreated as "createSolutionMemory") that holds every array
// the result hands out; QVGR_GraphComm_Free destroys it. The creating entry
// points return the partly filled result together with a failing status;
// the caller frees it.
#ifndef VELMAR_GRCOMM_H
#define VELMAR_GRCOMM_H

#include <cstddef>
#include <cstdint>

#include "community/grcommres.h"
#include "qv/qvext.h"
#include "velmar/grthinrec.h"
#include "velmar/velapi.h"

GraphCommParms* GraphCommParms_Create(EngineEnv* env, int32_t* status);

// GraphCommApi (slot order of include/velmar/velapi.h).
GraphCommParms* QVGR_GraphCommParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_GraphCommParms_Free(GraphCommParms* parms);
int32_t QVGR_GraphCommParms_SetInt(GraphCommParms* parms, int32_t id, int32_t value);
int32_t QVGR_GraphCommParms_SetDouble(GraphCommParms* parms, int32_t id, double value);
int32_t QVGR_GraphCommParms_SetPtr(GraphCommParms* parms, int32_t id, void* ptr);
int32_t QVGR_GraphCommParms_SetDoubleArray(GraphCommParms* parms, int32_t id, int32_t count, const double* values);
int32_t QVGR_GraphCommParms_GetInt(GraphCommParms* parms, int32_t id, int32_t* status);
double QVGR_GraphCommParms_GetDouble(GraphCommParms* parms, int32_t id, int32_t* status);
void* QVGR_GraphCommParms_GetPtr(GraphCommParms* parms, int32_t id, int32_t* status);
GraphComm* initComm(GraphCommParms* parms, int32_t* status);
int32_t QVGR_GraphComm_Free(GraphComm* comm);
GraphComm* QVGR_GraphComm_CalcComm(GraphThin* thin, GraphCommParms* parms, int32_t* status);
int32_t QVGR_GraphComm_CalcCommInto(GraphThin* thin, GraphCommParms* parms, GraphComm* comm);
GraphComm* QVGR_GraphComm_CalcCommGraph(Graph* graph, GraphCommParms* parms, int32_t* status);
int32_t QVGR_GraphComm_CalcCommGraphInto(Graph* graph, GraphCommParms* parms, GraphComm* comm);
GraphComm* QVGR_GraphComm_CalcCommDecomp(GraphThin* thin, GraphParms* graphParms, GraphCommParms* parms,
                                         const int32_t* clusterOfNode, int32_t* status);
int32_t QVGR_GraphComm_CalcCommDecompInto(GraphThin* thin, GraphParms* graphParms, GraphCommParms* parms,
                                          GraphComm* comm, const int32_t* clusterOfNode);
int32_t QVGR_GraphComm_GetNumLevels(GraphComm* comm);
double* QVGR_GraphComm_GetResolutions(GraphComm* comm);
int32_t** QVGR_GraphComm_GetNodeComm(GraphComm* comm);
int32_t** QVGR_GraphComm_GetCommSizes(GraphComm* comm);
double* QVGR_GraphComm_GetModularity(GraphComm* comm);
int32_t* QVGR_GraphComm_GetNumComm(GraphComm* comm);
int32_t QVGR_GraphComm_GetNumOverlap(GraphComm* comm);
int32_t* QVGR_GraphComm_GetOverlapNodes(GraphComm* comm);
int32_t* QVGR_GraphComm_GetOverlapComm(GraphComm* comm);
double* QVGR_GraphComm_GetOverlapIntensity(GraphComm* comm);
int32_t QVGR_GraphComm_GetNumCommLinks(GraphComm* comm);
int32_t* QVGR_GraphComm_GetCommLinkCounts(GraphComm* comm);
int32_t* QVGR_GraphComm_GetCommLinkFrom(GraphComm* comm);
int32_t* QVGR_GraphComm_GetCommLinkTo(GraphComm* comm);
double* QVGR_GraphComm_GetCommLinkWeight(GraphComm* comm);

#endif
