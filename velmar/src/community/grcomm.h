// Community detection: the parameter object, the result record, the entry
// points with the orchestration they share, and the getters (GraphCommApi,
// include/velmar/velapi.h).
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

#include "community/grarena.h"
#include "qv/qvext.h"
#include "velmar/grthin.h"
#include "velmar/velapi.h"

inline constexpr int32_t kCommMaxResolutions = 100;

// Option ids of GraphCommParms.
enum : int32_t {
  kCommParmLogLevel = 2,
  kCommParmMaxIterations = 3,
  kCommParmMaxCommSize = 4,
  kCommParmMaxDiameter = 5,
  kCommParmRelation = 6,
  kCommParmLabelPropagation = 8,
  kCommParmLinkRemoval = 9,
  kCommParmOverlap = 10,
  kCommParmCommLinks = 11,
  kCommParmNumResolutions = 12,
  kCommParmFreeLinks = 13,
  kCommParmTolerance = 14,
  kCommParmResolutions = 15,
};

struct GraphCommParms {
  EngineEnv* env;
  int32_t logLevel;            // 2: trace detail
  int32_t maxIterations;       // 3: levels of one resolution run, >= 1
  int32_t maxCommSize;         // 4: 0 = no limit
  int32_t maxDiameter;         // 5: 0 = no limit
  int32_t relation;            // 6: 1 both limits must hold, 0 either suffices
  double tolerance;            // 14: smallest relative gain of a pass that counts
  int32_t nResolutions;        // 12: 1 .. 100
  double resolutions[kCommMaxResolutions];  // 15
  int32_t linkRemovalPercent;  // 9: light-link rule; 0 keeps every link
  int32_t labelPropagation;    // 8
  int32_t overlap;             // 10: produce the overlap rows
  int32_t commLinks;           // 11: produce the community links
  int32_t spoolLinks;          // set by every solve
  int32_t freeLinks;           // 13: free the caller's link arrays once spooled
};

struct GraphComm {
  EngineEnv* env;
  QvPool* pool;        // the result's own pool
  CommArena arena;     // over `pool`
  int32_t nLevels;
  double* resolutions; // per level, in run order (descending)
  int32_t nNodes;      // entries of the first level's node array
  int32_t** nodeComm;  // per level: level 0 by node, level r by community of level r - 1
  int32_t** commSizes; // per level: sizes in network nodes
  double* modularity;  // per level
  int32_t* nComm;      // per level
  int32_t nOverlap;
  int32_t* overlapNode;
  int32_t* overlapComm;
  double* overlapIntensity;
  int32_t nCommLinks;       // over all levels
  int32_t* commLinkCount;   // per level
  int32_t* commLinkFrom;    // levels one after another
  int32_t* commLinkTo;
  double* commLinkWeight;
};

GraphCommParms* GraphCommParms_Create(EngineEnv* env, int32_t* status);

// Sets nNodes and nLevels, copies the resolution list and clears the
// community links; the per-level pointer arrays (null entries), resolutions,
// modularity, nComm and commLinkCount come zero-filled from the result's pool.
[[nodiscard]] int32_t allocCommSolution(GraphComm* result, int32_t nNodes, int32_t nLevels,
                                        const double* resolutions);

// The result's pool is destroyed and a new one ("createSolutionMemory")
// takes its place, with every field but env cleared.
[[nodiscard]] int32_t recreateSolutionMemory(GraphComm* result);

// The modularity solve and the output population (grmodul.cpp).
struct CommSpool;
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
