// Components: connected components of an undirected graph (by an undirected
// depth-first walk, or by union-find over the link arrays of a thin graph),
// strongly connected components of a directed graph (a depth-first walk with
// a discover and a finish hook), and biconnected components with articulation
// points of an undirected graph (a depth-first walk with five hooks and a
// stack of links).
//
// Every object lives in the environment's pool; every create has its free,
// and every free accepts null and a partly built object. A create that fails
// returns null with the status. The Calc operations make the result and a
// workspace of their own; the Into forms fill a caller's result and use the
// caller's workspace when one is lent.
#ifndef VELMAR_GRCOMP_H
#define VELMAR_GRCOMP_H

#include <cstdint>

#include "base/grcontain.h"
#include "base/grlist.h"
#include "velmar/velapi.h"

// ---------------------------------------------------------------- connected components

constexpr int32_t kConCompDepthFirst = 1;
constexpr int32_t kConCompUnionFind = 2;
constexpr int32_t kConCompParmAlgorithm = 2;
constexpr int32_t kConCompParmThinDirected = 3;

struct GraphConCompParms {
  EngineEnv* env;
  int32_t    algorithm;     // id 2: 1 depth-first (default), 2 union-find
  int32_t    thinDirected;  // id 3: 1 when a thin graph given without a graph is directed (default 0)
};

struct GraphConComp {
  EngineEnv* env;
  int32_t    numComp;
  int32_t*   comp;       // component id per node, n entries, zero-filled at creation
  int32_t    n;          // entries of comp
};

struct GraphConCompWork {
  EngineEnv* env;
  // Strong components of a directed graph.
  int32_t*   root;       // n: the root candidate of each node (the hooked walk);
                         // the walk of its own keeps its open nodes here
  int32_t*   number;     // n: discovery number (the hooked walk)
  int32_t    counter;
  PtrStack*  stack;      // node ids, capacity n
  // Union-find over a thin graph.
  int32_t*   parent;     // n
  int32_t*   mark;       // n
  // The run in progress, read by the hooks.
  int32_t    n;          // entries of the arrays above
  GraphConComp* result;
  int32_t    status;     // a failure inside a hook
};

GraphConCompParms* GraphConCompParms_Create(EngineEnv* env, int32_t* status);
GraphConCompParms* QVGR_GraphConCompParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_GraphConCompParms_Free(GraphConCompParms* parms);
// Ids 2 (1 or 2) and 3 (0 or 1); any other id or value prints QV_ARGERROR at
// level 4 and returns it; GetInt on a null object gives QV_ARGERROR.
int32_t QVGR_GraphConCompParms_GetInt(GraphConCompParms* parms, int32_t id, int32_t* status);
int32_t QVGR_GraphConCompParms_SetInt(GraphConCompParms* parms, int32_t id, int32_t value);
// Id 0 replaces the pool and id 1 the LogHandler of the shared environment.
int32_t QVGR_GraphConCompParms_SetPtr(GraphConCompParms* parms, int32_t id, void* ptr);

// The result for the graph's n nodes, or the thin graph's when no graph is
// given: count 0, every id 0. QV_ARGERROR without graph and thin graph.
GraphConComp* QVGR_GraphConComp_Create(Graph* graph, GraphThin* thin, GraphConCompParms* parms, int32_t* status);
int32_t QVGR_GraphConComp_Free(GraphConComp* comp);
// The workspace the run needs: root, numbers and stack for a directed graph,
// parent and marks for union-find or for an undirected thin graph without a
// graph, nothing else otherwise (the strong walk of a thin graph makes its own).
GraphConCompWork* QVGR_GraphConComp_CreateWork(Graph* graph, GraphThin* thin, GraphConCompParms* parms,
                                               int32_t* status);
int32_t QVGR_GraphConComp_FreeWork(GraphConCompWork* work);

// Components of the graph (or of the thin graph when the graph is null; its
// direction is parms id 3):
// - direction 1 with union-find: message 514, 0x82FFF202;
// - direction 1 with depth-first, or direction 2: strong components, numbered
//   in the order they complete (a component before any that reaches it);
//   needs GraphSConComp_Init; without a graph the same walk runs over the
//   thin graph's links laid out by from end in ascending order of to end,
//   the full graph's adjacency order, so the ids are the same;
// - undirected, depth-first: numbered 0, 1, ... in the order of their
//   smallest node id; with a graph it walks the graph (needs
//   GraphConComp_Init), without one it joins the thin graph's links by
//   union-find and numbers the sets the same way;
// - undirected or no graph, union-find over the thin graph: the set whose
//   root has the highest id is 0, the lowest count - 1.
// QV_ARGERROR without result, workspace or parms, or with a workspace or
// result made for fewer nodes. Costs O(n + links).
int32_t GraphConComp_CalcComp(Graph* graph, GraphThin* thin, GraphConCompParms* parms, GraphConComp* comp,
                              GraphConCompWork* work);
// A new result and a workspace of its own; null with the status on failure.
GraphConComp* QVGR_GraphConComp_CalcComp(Graph* graph, GraphThin* thin, GraphConCompParms* parms, int32_t* status);
// Into a caller's result; a workspace made here is freed here.
int32_t QVGR_GraphConComp_CalcCompInto(Graph* graph, GraphThin* thin, GraphConCompParms* parms, GraphConComp* comp,
                                       GraphConCompWork* work);
int32_t QVGR_GraphConComp_GetNumComp(GraphConComp* comp);
int32_t* QVGR_GraphConComp_GetNodeComp(GraphConComp* comp);

// ---------------------------------------------------------------- biconnected components

struct GraphBiConCompParms {
  EngineEnv* env;
};

struct GraphBiConComp {
  EngineEnv* env;
  int32_t    numComp;
  int32_t*   linkComp;     // component id per link number (LINKATTR_ID); -1 for none
  int32_t    numArt;
  int32_t*   articulation; // flag per node
  int32_t    n;            // entries of articulation
  int32_t    numLinks;     // entries of linkComp
};

// A stack entry: a link and the node it was examined from.
struct BiConCompEntry {
  int32_t link;
  int32_t node;
};

struct GraphBiConCompWork {
  EngineEnv* env;
  int32_t*   parent;       // n
  int32_t*   discovery;    // n, counting from 1
  int32_t*   low;          // n
  BlockPool* entries;      // BiConCompEntry records
  PtrStack*  stack;        // of BiConCompEntry
  int32_t    counter;
  // The run in progress, read by the hooks.
  int32_t    n;
  int32_t    rootChildren; // tree children of the current root
  GraphBiConComp* result;
  int32_t    status;       // a failure inside a hook
};

GraphBiConCompParms* GraphBiConCompParms_Create(EngineEnv* env, int32_t* status);
GraphBiConCompParms* QVGR_GraphBiConCompParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_GraphBiConCompParms_Free(GraphBiConCompParms* parms);
int32_t QVGR_GraphBiConCompParms_SetPtr(GraphBiConCompParms* parms, int32_t id, void* ptr);

// A result for the graph's nodes and links: count 0, flags 0, link ids 0.
GraphBiConComp* QVGR_GraphBiConComp_Create(Graph* graph, GraphBiConCompParms* parms, int32_t* status);
int32_t QVGR_GraphBiConComp_Free(GraphBiConComp* comp);
GraphBiConCompWork* QVGR_GraphBiConComp_CreateWork(Graph* graph, GraphBiConCompParms* parms, int32_t* status);
int32_t QVGR_GraphBiConComp_FreeWork(GraphBiConCompWork* work);

// Biconnected components of an undirected graph, numbered 0, 1, ... in the
// order they complete, continuing from the result's current count (the count
// is not reset, so a second run into the same result numbers on from there);
// every link's id is reset to -1 first and a link in no component (a self
// link at a root) keeps it. Articulation points: a non-root node with a tree
// child whose low point reaches no higher than the node, and a root with two
// or more tree children. A directed graph gives message 511 and 0x82FFF1FF;
// without GraphBiConComp_Init, message 503 and 0x82FFF1F7; a failed push of
// the link stack ends the walk with QV_NOMEM. Costs O(n + links).
int32_t GraphBiConComp_CalcComp(Graph* graph, GraphBiConCompParms* parms, GraphBiConComp* comp,
                                GraphBiConCompWork* work);
// A new result and a workspace of its own; null with the status on failure.
GraphBiConComp* QVGR_GraphBiConComp_CalcComp(Graph* graph, GraphBiConCompParms* parms, int32_t* status);
int32_t QVGR_GraphBiConComp_GetNumComp(GraphBiConComp* comp);
int32_t* QVGR_GraphBiConComp_GetLinkComp(GraphBiConComp* comp);
int32_t* QVGR_GraphBiConComp_GetArticulation(GraphBiConComp* comp);

#endif
