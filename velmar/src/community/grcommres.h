// The records of community detection: the parameter object and the result
// with its memory. Every community step reads or fills them.
#ifndef VELMAR_GRCOMMRES_H
#define VELMAR_GRCOMMRES_H

#include <cstdint>

#include "community/grarena.h"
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

// Sets nNodes and nLevels, copies the resolution list and clears the
// community links; the per-level pointer arrays (null entries), resolutions,
// modularity, nComm and commLinkCount come zero-filled from the result's pool.
[[nodiscard]] int32_t allocCommSolution(GraphComm* result, int32_t nNodes, int32_t nLevels,
                                        const double* resolutions);

// The result's pool is destroyed and a new one ("createSolutionMemory")
// takes its place, with every field but env cleared.
[[nodiscard]] int32_t recreateSolutionMemory(GraphComm* result);

#endif
