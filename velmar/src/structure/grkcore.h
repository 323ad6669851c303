// K-core decomposition: every node's core number, the largest k such that
// the node lies in a subgraph where every node has degree at least k, by the
// bucket peeling of Batagelj and Zaversnik in O(n + links). An undirected
// graph uses the plain degree (a self link counts once and is never
// peeled); a directed graph the in-degree, the out-degree, or both.
//
// Objects live in the environment's pool; every free accepts null. The
// result belongs to the caller (QVGR_GraphKCore_Free).
#ifndef VELMAR_GRKCORE_H
#define VELMAR_GRKCORE_H

#include <cstdint>

#include "velmar/velapi.h"

constexpr int32_t kKCoreParmLogLevel = 2;
constexpr int32_t kKCoreParmMode = 3;
constexpr int32_t kKCoreModeIn = 1;
constexpr int32_t kKCoreModeOut = 2;
constexpr int32_t kKCoreModeBoth = 3;

struct GraphKCoreParms {
  EngineEnv* env;
  int32_t    logLevel;  // id 2: 3 and above dump the arrays
  int32_t    mode;      // id 3: directed graphs, 1 in, 2 out (default), 3 both
};

struct GraphKCore {
  EngineEnv* env;
  int32_t    n;
  int32_t*   coreOut;  // by out-degree, or the undirected core numbers; null until computed
  int32_t*   coreIn;   // by in-degree; null until computed
};

GraphKCoreParms* GraphKCoreParms_Create(EngineEnv* env, int32_t* status);
// No environment: QV_ARGERROR; no memory: QV_NOMEM, printed at level 4.
GraphKCoreParms* QVGR_GraphKCoreParms_Create(VelmarInst* inst, int32_t* status);
// Null: 0; no environment: QV_ARGERROR.
int32_t QVGR_GraphKCoreParms_Free(GraphKCoreParms* parms);
// Ids 2 and 3, any value; another id prints QV_ARGERROR at level 4 and
// returns it. GetInt writes the value and returns the status.
int32_t QVGR_GraphKCoreParms_SetInt(GraphKCoreParms* parms, int32_t id, int32_t value);
int32_t QVGR_GraphKCoreParms_GetInt(GraphKCoreParms* parms, int32_t id, int32_t* value);
int32_t QVGR_GraphKCoreParms_SetPtr(GraphKCoreParms* parms, int32_t id, void* ptr);

// An empty result for the graph's nodes. Missing graph, parms or
// environment: QV_ARGERROR; no memory: QV_NOMEM; either printed at level 4.
GraphKCore* QVGR_GraphKCore_Create(Graph* graph, GraphKCoreParms* parms, int32_t* status);
int32_t QVGR_GraphKCore_Free(GraphKCore* core);

// Undirected: the plain-degree cores into the out array, whatever the mode.
// Directed (direction 1): mode 1 in-cores, 2 out-cores, 3 in then out; any
// other mode computes nothing and returns 0. Direction 2, whose adjacency
// holds the in-entries too, is refused with QV_ARGERROR at level 4. A kind
// that fails (QV_NOMEM, printed at level 4) keeps a null array; in mode 3 a
// failed in-decomposition ends the call. Out-cores walk the in-adjacency,
// built from the links in O(n + links).
GraphKCore* QVGR_GraphKCore_CalcCore(Graph* graph, GraphKCoreParms* parms, int32_t* status);
int32_t QVGR_GraphKCore_CalcCoreInto(Graph* graph, GraphKCoreParms* parms, GraphKCore* core);
int32_t* QVGR_GraphKCore_GetCoreOut(GraphKCore* core);
int32_t* QVGR_GraphKCore_GetCoreIn(GraphKCore* core);

#endif
