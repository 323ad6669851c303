// The three walks that drive most algorithms of the engine: breadth-first
// from one start node, directed depth-first over all nodes and undirected
// depth-first over all nodes. Each walk calls the hooks stored in the graph
// attribute record (grattr.h) at fixed points and passes the caller's `user`
// pointer unchanged to every hook; a hook that returns 2 ends the walk, which
// then returns its current status (normally 0). A walk whose init did not run
// prints message 503 and returns 0x82FFF1F7.
//
// Hooks are read once when a walk starts; installing or clearing a hook from
// inside a hook takes effect with the next walk.
#ifndef VELMAR_GRTRAV_H
#define VELMAR_GRTRAV_H

#include <cstdint>

#include "graph/graph.h"
#include "base/grcontain.h"
#include "velmar/velapi.h"

// The other-end ids of a node's adjacency entries in adjacency order, or
// null: the graph keeps them in the node's key array while links are added
// and hands that array to the neighbour-id cache, making a new one when a
// link is added later, so whichever exists describes the adjacency as it is.
// Lets a scan skip the link and node records of the other ends.
inline const int32_t* GraphNode_CurrentNeighborIds(const GraphNode* node) {
  return node->keys != nullptr ? node->keys : node->nbrIds;
}

// Breadth-first walk from `start`, following every adjacency entry (the
// out-links in a direction-1 graph, both directions otherwise) through the
// neighbour-id caches, which must exist (QVGR_Graph_CreateAdjList; a node
// without one gives QV_ARGERROR when it is reached). Needs GraphBFS_Init.
// `queue` (reset here) and `colour` (n ints, zeroed here: 0 unreached,
// 1 queued, 2 done) are lent by the caller or made for the walk and freed
// again; `parent`, when given, receives the parent id of every reached node
// but the start. Memory comes from `env` (the graph's when null). A start id
// outside 0..n-1 gives QV_ARGERROR. Costs O(n + adjacency entries).
int32_t GraphBFS_Traverse(Graph* graph, EngineEnv* env, int32_t start, PtrQueue* queue, int32_t* colour,
                          int32_t* parent, void* user);

// Directed depth-first walk over all nodes, roots in id order, colours in
// NODEATTR_COLOR (0 white, 1 grey, 2 black). Needs GraphDFS_Init. Iterative:
// an explicit stack and a resume index per node, so the depth of the graph
// never reaches the C stack. Without link hooks (5, 6, 7) the scan reads the
// other ends' ids from GraphNode_CurrentNeighborIds and skips the link
// records. Costs O(n + adjacency entries).
int32_t GraphDFS_Traverse(Graph* graph, void* user);

// The undirected form: every link's LINKATTR_VISITED mark is cleared first
// and set to 2 when an entry of the link is examined; a grey other end is a
// back link only when its link had not been examined, so the tree link to the
// parent is not reported again. Needs GraphUDFS_Init.
int32_t GraphUDFS_Traverse(Graph* graph, void* user);

// GraphUDFS_Traverse for callers whose hooks do not read LINKATTR_VISITED
// while the walk runs: when no link hook (5, 6, 7) is installed the scan
// skips the link records, and the marks are cleared and set when the walk
// ends, to the values GraphUDFS_Traverse leaves (also after a stop). Hooks
// are called in the same order with the same arguments.
int32_t GraphUDFS_TraverseDeferMarks(Graph* graph, void* user);

// True when no depth-first hook but the new-root (2) and discover (3) ones is
// installed: a walk that calls no other hook can be replaced by
// GraphUDFS_LabelTrees.
bool GraphUDFS_CanLabelTrees(const Graph* graph);

// What a complete GraphUDFS_Traverse tells a new-root hook that counts and a
// discover hook that labels: label[node] = the index of the node's tree in
// the forest (roots in id order), *numTrees = the number of trees; the
// colours and link marks are left as that walk leaves them. No hook is
// called. Needs GraphUDFS_Init; `label` has n entries. Costs O(n + adjacency
// entries), with the neighbour-id caches and without touching the other
// ends' node records.
int32_t GraphUDFS_LabelTrees(Graph* graph, int32_t* label, int32_t* numTrees);

#endif
