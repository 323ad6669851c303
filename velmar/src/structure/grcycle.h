// Cycles of a graph: whether it has one, one cycle, and every elementary
// cycle within limits on length, node- and link-weight sums, CPU time and
// count. The first two ride on the depth-first walks (hooks 6 and 7, needs
// GraphCycle_Init); the enumeration is Johnson's circuit search with blocked
// flags and B-lists, run on one worker thread while the caller waits.
//
// A cycle of L nodes is stored as a closed walk of L + 1 ids: its first node,
// the following nodes in link order, and the first node again. On an
// undirected graph every cycle of three or more nodes is reported once, in
// the direction through its smallest node's smaller neighbour; a link walked
// there and back is no cycle, and neither is a self link (which has-cycle
// does count). On a directed graph a self loop is the one-node cycle [v, v].
//
// Objects live in the environment's pool; every free accepts null.
#ifndef VELMAR_GRCYCLE_H
#define VELMAR_GRCYCLE_H

#include <cstdint>

#include "velmar/velapi.h"

constexpr int32_t kCycleParmLogLevel = 2;
constexpr int32_t kCycleParmReturnCycles = 3;
constexpr int32_t kCycleParmFirstOnly = 4;
constexpr int32_t kCycleParmMaxLength = 5;
constexpr int32_t kCycleParmMinLength = 6;
constexpr int32_t kCycleParmMaxNodeWeight = 7;
constexpr int32_t kCycleParmMinNodeWeight = 8;
constexpr int32_t kCycleParmMaxLinkWeight = 9;
constexpr int32_t kCycleParmMinLinkWeight = 10;
constexpr int32_t kCycleParmMaxTime = 11;
constexpr int32_t kCycleParmMaxCycles = 12;

constexpr int32_t kCycleStopNone = 0;
constexpr int32_t kCycleStopTime = 1;
constexpr int32_t kCycleStopCount = 2;

struct GraphCycleParms {
  EngineEnv* env;
  int32_t    logLevel;       // id 2: above 0, the enumeration's progress line
  int32_t    returnCycles;   // id 3: store the cycles (1) or only count them
  int32_t    firstOnly;      // id 4: the result without the search's work arrays
  int32_t    maxLength;      // id 5: nodes of a reported cycle
  int32_t    minLength;      // id 6
  double     maxNodeWeight;  // id 7: bounds of the node-weight sum
  double     minNodeWeight;  // id 8
  double     maxLinkWeight;  // id 9: bounds of the link-weight sum
  double     minLinkWeight;  // id 10
  double     maxTime;        // id 11: CPU seconds of the enumeration
  int32_t    maxCycles;      // id 12: stop once this many are counted
};

struct CycleRecord;  // one stored closed walk
struct CycleChunk;   // a block of stored walks
struct CycleWork;    // the search's per-node arrays

struct GraphCycle {
  EngineEnv*   env;
  int32_t      n;
  int32_t      count;       // cycles counted
  CycleRecord* first;       // stored cycles in the order found
  CycleRecord* last;
  CycleChunk*  chunks;      // the blocks holding them, the newest first
  int32_t      stopStatus;  // 0 complete, 1 time limit, 2 max cycles
  CycleWork*   work;        // B-lists, blocked flags, stack; null with id 4 set
};

GraphCycleParms* GraphCycleParms_Create(EngineEnv* env, int32_t* status);
// The defaults: log level 0, return cycles, first only, lengths 1 to the
// int maximum, weight bounds the largest finite doubles, no time or count
// limit. No memory: QV_NOMEM.
GraphCycleParms* QVGR_GraphCycleParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_GraphCycleParms_Free(GraphCycleParms* parms);
// Ints: ids 2-6 and 12; doubles: ids 7-11 (any number but NaN). Another id
// prints QV_ARGERROR at level 4 and returns it. GetInt writes the value and
// returns the status.
int32_t QVGR_GraphCycleParms_SetInt(GraphCycleParms* parms, int32_t id, int32_t value);
int32_t QVGR_GraphCycleParms_SetDouble(GraphCycleParms* parms, int32_t id, double value);
int32_t QVGR_GraphCycleParms_GetInt(GraphCycleParms* parms, int32_t id, int32_t* value);
int32_t QVGR_GraphCycleParms_SetPtr(GraphCycleParms* parms, int32_t id, void* ptr);

// An empty result for the graph's nodes, with the work arrays when id 4 is
// 0. Missing graph, parms or environment: QV_ARGERROR; no memory: QV_NOMEM;
// either printed at level 4.
GraphCycle* QVGR_GraphCycle_Create(Graph* graph, GraphCycleParms* parms, int32_t* status);
int32_t QVGR_GraphCycle_Free(GraphCycle* cycles);

// Has-cycle and one-cycle walk the directed depth-first traversal on a
// direction-1 graph and the undirected one on an undirected graph; both
// hooks are cleared on every way out. Without GraphCycle_Init: message 503.
// Direction 2 (every link in both ends' adjacency) is refused with
// QV_ARGERROR. A traversal failure comes back through the status with the
// answer found so far.
int32_t QVGR_GraphCycle_HasCycle(Graph* graph, GraphCycleParms* parms, int32_t* status);
// The closed walk from the node a back link reaches, down the walk's tree to
// the node that closed it, and back: count 1, or count 0 without a cycle.
GraphCycle* QVGR_GraphCycle_GetCycle(Graph* graph, GraphCycleParms* parms, int32_t* status);

// Every elementary cycle within the limits, on a worker thread with a 10 MiB
// stack; the search keeps its frames on the heap, so path length is bounded
// by memory, not by the stack. Before each start node s the search finds the
// components of the nodes >= s that can hold a reported cycle (strong
// components of two or more nodes, or with a self loop, when directed;
// biconnected components of three or more nodes when undirected), jumps to
// the least node lying in one and searches inside its component(s) only: the
// same cycles in the same order as a search from every node, in O(n + links)
// where there is nothing to find. Counting follows the store's rule, so
// HAS_ALL and GET_ALL agree. A max length below n prunes the search: a
// path of that many nodes is not extended, and nodes that cannot close a
// circuit within the limit from where they would join are skipped, with the
// same cycles in the same order. A max length of 8 or less needs neither the
// finder nor the blocked flags: the paths from each start are a walk over
// the sorted adjacency, again with the same cycles in the same order, in
// time that follows the paths above each start one node short of the limit
// (the last node comes from per-start two-hop lists; above four nodes the
// walk keeps to the strong component or biconnected block that can hold a
// cycle) and the cycles found (taken for a count limit above 0, and on an
// undirected graph for log level 0). The time is tested every 1000 calls of the search (every 1000
// nodes the path walks enter); a stop gives stop status 1
// (message 516) or 2 (message 517) at level 2, with status 0. Direction 2:
// QV_ARGERROR.
GraphCycle* QVGR_GraphCycle_CalcAllCycles(Graph* graph, GraphCycleParms* parms, int32_t* status);

int32_t QVGR_GraphCycle_GetNumCycles(GraphCycle* cycles);
int32_t QVGR_GraphCycle_GetStatus(GraphCycle* cycles);
// The first stored cycle's handle with its ids and their number (L + 1), or
// null; the next one after `handle`, or null at the end.
void* QVGR_GraphCycle_GetFirstCycle(GraphCycle* cycles, int32_t** nodes, int32_t* length);
void* QVGR_GraphCycle_GetNextCycle(void* handle, int32_t** nodes, int32_t* length);

#endif
