// Maximal cliques of an undirected graph: every set of pairwise linked nodes
// that no further node extends. Two searches fill the same list: Bron and
// Kerbosch's second algorithm (candidates and excluded nodes in one array,
// a pivot with the fewest disconnections), and a backtracking over the
// complement graph that lists its maximal independent sets. Both stop early
// on a CPU-time limit or on a number of cliques, with a warning.
//
// Every object lives in the environment's pool; every free accepts null.
// The list belongs to the caller and is released with QVGR_GraphClique_Free,
// also after a failed or stopped calculation (it then holds the cliques
// found so far).
#ifndef VELMAR_GRCLIQUE_H
#define VELMAR_GRCLIQUE_H

#include <cstdint>

#include "velmar/velapi.h"

constexpr int32_t kCliqueParmLogLevel = 2;
constexpr int32_t kCliqueParmMaxCliques = 3;
constexpr int32_t kCliqueParmMaxTime = 4;
constexpr int32_t kCliqueInitialCapacity = 100;

struct GraphCliqueParms {
  EngineEnv* env;
  int32_t    logLevel;    // id 2: trace level of the search
  int32_t    maxCliques;  // id 3: stop once more than this many are recorded
  double     maxTime;     // id 4: CPU seconds of the search
};

struct CliqueChunk;

struct GraphClique {
  EngineEnv* env;
  int32_t    count;     // cliques recorded
  int32_t    capacity;  // of the three arrays; 100, doubled when full
  int32_t*   sizes;     // nodes per clique
  double*    values;    // the size as a double
  int32_t**  nodes;     // node ids per clique, in the order the search added them
  // Implementation: the node lists live in chunks of the pool (at least 64 Ki
  // ids each, newest first), so recording a clique rarely allocates.
  CliqueChunk* chunks;
};

// Parameters with the defaults (log level 0, no clique limit, no time limit).
// No environment: QV_ARGERROR; no memory: QV_NOMEM, printed at level 4.
GraphCliqueParms* GraphCliqueParms_Create(EngineEnv* env, int32_t* status);
GraphCliqueParms* QVGR_GraphCliqueParms_Create(VelmarInst* inst, int32_t* status);
// Null: 0; a record without environment: QV_ARGERROR.
int32_t QVGR_GraphCliqueParms_Free(GraphCliqueParms* parms);
// Ids 2 and 3 (any value); id 4 (any number but NaN) for SetDouble; SetPtr
// id 0 the pool, id 1 the LogHandler. Another id prints QV_ARGERROR at level
// 4 and returns it.
int32_t QVGR_GraphCliqueParms_SetInt(GraphCliqueParms* parms, int32_t id, int32_t value);
int32_t QVGR_GraphCliqueParms_SetDouble(GraphCliqueParms* parms, int32_t id, double value);
int32_t QVGR_GraphCliqueParms_SetPtr(GraphCliqueParms* parms, int32_t id, void* ptr);

// An empty list of capacity 100. A failed allocation returns the partly
// built list with QV_NOMEM (printed at level 4); QV_ARGERROR without parms.
GraphClique* QVGR_GraphClique_Create(GraphCliqueParms* parms, int32_t* status);
int32_t QVGR_GraphClique_Free(GraphClique* list);

// Bron-Kerbosch into a new list (returned also when the status is not 0) or
// into a caller's list. Isolated nodes are no clique here. A self link is
// left out of its node's candidates. A directed graph gives message 511
// ("clique") and 0x82FFF1FF with the list untouched; no parms, QV_ARGERROR.
// A time stop (-1) or count stop (-2, the list then holds max cliques + 1)
// returns 0 with a warning at level 3. The pivot and the new candidate and
// excluded arrays come from the selected node's neighbour ids with marks,
// so a node of degree d costs O(d) per step rather than O(d^2) link tests.
GraphClique* QVGR_GraphClique_CalcCliqueBK(Graph* graph, GraphCliqueParms* parms, int32_t* status);
int32_t QVGR_GraphClique_CalcCliqueBKInto(Graph* graph, GraphCliqueParms* parms, GraphClique* list);
// The maximal independent sets of the complement graph, each in increasing
// id order; an isolated node is a clique of size 1. Same stops and failures
// (only the time stop is reported). Builds the complement: O(n^2) memory.
GraphClique* QVGR_GraphClique_CalcCliqueBacktrack(Graph* graph, GraphCliqueParms* parms, int32_t* status);
int32_t QVGR_GraphClique_CalcCliqueBacktrackInto(Graph* graph, GraphCliqueParms* parms, GraphClique* list);

// The count, 0 for a null list.
int32_t QVGR_GraphClique_GetNumCliques(GraphClique* list);
// The nodes of clique `index` with its size and value; null for a null list
// or an index outside 0..count-1.
int32_t* QVGR_GraphClique_GetClique(GraphClique* list, int32_t index, int32_t* size, double* value);

// Records one clique (a copy of `nodes`), growing the list when full.
// Doubling past the int32 range or a failed allocation: QV_NOMEM with the
// list as it was.
[[nodiscard]] int32_t GraphClique_Add(GraphClique* list, const int32_t* nodes, int32_t size);

#endif
