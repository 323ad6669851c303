// The adjacency-list graph.
//
// Nodes 0..n-1 are fixed at creation; links are added one by one and sit in
// each node's adjacency sorted by the id of the link's other end, so a link
// between two nodes is found by a binary search. A graph is built in four
// phases: Graph_Alloc, declarations (the inits of grattr.h), Graph_Finalize,
// links; the builders run them for their callers.
//
// Direction (graph attribute 0): 0 undirected, every link in both ends'
// adjacency; 1 directed, a link only in its from node's adjacency; 2
// directed with every link in both ends' adjacency. A self link occupies one
// entry of its node in every direction. Links are numbered 0, 1, ... in
// creation order; the number is their position in the link list and is
// stored in LINKATTR_ID when that attribute is declared.
//
// Memory: nodes, links and attribute records come from block pools sized by
// n (or links, with their records and list nodes, from one reserved block in
// link order); adjacency arrays grow 4, 8, ... doubling up to 2,000 entries,
// then by 1,000. A builder that fails returns null; the part built so far
// belongs to the instance pool (Graph_Free on it is also safe).
#ifndef VELMAR_GRAPH_H
#define VELMAR_GRAPH_H

#include <cstdint>

#include "graph/grattr.h"
#include "base/grlist.h"
#include "velmar/grparmsrec.h"
#include "velmar/velapi.h"

struct GraphNode {
  int32_t     id;
  int32_t     degree;    // adjacency entries
  int32_t     capacity;  // of adj
  GraphLink** adj;       // sorted ascending by the other end's id
  int32_t*    nbrIds;    // the other end's id per entry; null until built
  void*       attrs;     // node attribute record, or null without node fields
  int32_t*    keys;      // the other-end ids of adj while links are added (same
                         // capacity); handed to nbrIds when the cache is built
};

struct GraphLink {
  GraphNode* from;
  GraphNode* to;
  void*      attrs;      // link attribute record, or null without link fields
};

// Options of an uncalled setter: with allowParallelLinks a second link
// between the same two nodes is added instead of refused.
struct GraphOptions {
  int32_t allowParallelLinks;
};

struct Graph {
  EngineEnv*       env;
  int32_t          n;
  GraphNode**      nodes;        // n entries; null until finalised
  BlockPool*       nodePool;     // GraphNode records, n per block
  BlockPool*       linkPool;     // GraphLink records, n per block
  int32_t          numLinks;
  int32_t          nextLinkId;
  PtrList*         links;        // every link in creation order
  AttrLayout*      graphLayout;
  AttrLayout*      nodeLayout;
  AttrLayout*      linkLayout;
  GraphNodeLabels* labels;       // or null
  void*            graphRecord;  // null until finalised
  double*          nodeWeights;  // n doubles, or null
  GraphParms*      parms;        // not owned
  GraphThin*       thin;         // the thin graph it was built from, not owned
  // Implementation fields.
  int32_t          finalized;
  int32_t          direction;    // cache of graph attribute 0
  int32_t          ownsLabels;   // Graph_Free frees the labels
  int32_t          ownsNodeWeights;
  int32_t          thinHeir;     // holds values taken over from `thin` (see grthin.h)
  const GraphOptions* options;   // or null
  int64_t          weightOffset;   // of LINKATTR_WEIGHT in a link record, -1 when undeclared
  int64_t          weight2Offset;  // of LINKATTR_WEIGHT2, -1 when undeclared
  int64_t          linkIdOffset;   // of LINKATTR_ID, -1 when undeclared
  // One block of adjacency and key arrays for all nodes, laid out in node
  // order (see Graph_ReserveAdjacencies); a node's arrays inside it are
  // never freed or reallocated one by one.
  GraphLink**      adjArena;
  int32_t*         keyArena;
  int64_t          arenaEntries;
  // Link records reserved in one block (see Graph_ReserveLinks): entry i
  // holds a list node, the link and its attribute record, for the i-th link
  // made after the reservation; links past it come from the pools.
  char*            linkSlab;
  int64_t          slabLinks;    // entries
  int64_t          slabUsed;
  int64_t          slabStride;   // bytes per entry
};

// ---------------------------------------------------------------- building

// An unfinished graph of n nodes: three open layouts, two block pools and the
// link list. Null with QV_NOMEM (QV_ARGERROR for n < 0 or no environment).
Graph* Graph_Alloc(EngineEnv* env, int32_t n, int32_t* status);
[[nodiscard]] int32_t Graph_DeclareDirection(Graph* graph);
[[nodiscard]] int32_t Graph_DeclareLinkWeight(Graph* graph);
[[nodiscard]] int32_t Graph_DeclareLinkWeight2(Graph* graph);
// Finalises the layouts, makes the n nodes and the graph record. QV_NOMEM,
// also when the graph layout has no field (declare the direction first).
[[nodiscard]] int32_t Graph_Finalize(Graph* graph);
int32_t Graph_SetDirection(Graph* graph, int32_t direction);
int32_t Graph_GetDirection(const Graph* graph);  // 0 before finalisation
void Graph_SetOptions(Graph* graph, const GraphOptions* options);

// GraphApi slot 5: allocate, keep the parms, declare direction and the
// weights of ids 25 and 26, prepare from the parms, finalise, set the
// direction of id 2.
Graph* QVGR_Graph_Create(GraphParms* parms, int32_t n, int32_t* status);

// A graph from parallel arrays under a request: links in array order, a
// duplicate skipped (the first link keeps its weights), the neighbour-id
// caches built at the end. Null on any other failure.
Graph* Graph_CreateFromArrays(EngineEnv* env, int32_t n, int32_t linkCount, const int32_t* from, const int32_t* to,
                              const double* weights, const double* weights2, const GraphInitFlags* request,
                              const GraphCentrParms* centrParms, int32_t* status);

// ---------------------------------------------------------------- links

// The new link (status 0); the existing link with QVEGR_ADDLINK_DUPLINK; or
// null with 0x82FFF1F8 and message 504 before finalisation or for an id
// outside 0..n-1, or QV_NOMEM. An insertion that runs out of memory returns
// the link with QV_NOMEM.
GraphLink* QVGR_Graph_AddLink(Graph* graph, int32_t from, int32_t to, int32_t* status);
// QVGR_Graph_AddLink, then the weights where declared; a duplicate keeps the
// existing link's weights.
GraphLink* QVGR_Graph_AddLinkWeighted(Graph* graph, int32_t from, int32_t to, double weight, double weight2,
                                      int32_t* status);
// The link whose other end (seen from `from`) is `to`, or null with status 0;
// QV_ARGERROR before finalisation or for an id outside 0..n-1. Orientation
// is not looked at: in directions 0 and 2 a link (to, from) is found too.
GraphLink* QVGR_Graph_FindLink(Graph* graph, int32_t from, int32_t to, int32_t* status);
int32_t Graph_HasLink(Graph* graph, int32_t from, int32_t to, int32_t* status);
// QV_ARGERROR unless the graph is finalised and both ids are in 0..n-1.
[[nodiscard]] int32_t Graph_CheckNodeIds(const Graph* graph, int32_t from, int32_t to);
// A new link between two valid ids, numbered and appended to the link list
// but in no adjacency; null with QV_NOMEM and message 504 when exhausted.
GraphLink* Graph_AppendLink(Graph* graph, int32_t from, int32_t to, int32_t* status);
// A link record with its attribute record, numbered; null when exhausted.
GraphLink* Graph_NewLink(Graph* graph);
// Room for the next `count` links in one block instead of three pool records
// per link (link, attribute record, list node): a builder that knows how
// many links it makes writes them in order into few pages, and the graph
// frees them at once. Nothing visible changes. A graph reserves once; a
// second call, or count <= 0, does nothing. QV_NOMEM.
[[nodiscard]] int32_t Graph_ReserveLinks(Graph* graph, int64_t count);
// The i-th link made from the reserved block (i below slabUsed).
inline GraphLink* Graph_ReservedLink(const Graph* graph, int64_t i) {
  return reinterpret_cast<GraphLink*>(graph->linkSlab + i * graph->slabStride + sizeof(PtrListNode));
}
// Graph_AppendLink for a builder that has reserved room for the link and
// holds both node records: it cannot fail (null when no room is left).
GraphLink* Graph_AppendReservedLink(Graph* graph, GraphNode* from, GraphNode* to);

// ---------------------------------------------------------------- access

GraphNode* Graph_GetNode(const Graph* graph, int32_t i);  // null outside 0..n-1
PtrList* Graph_GetLinkList(const Graph* graph);
int32_t QVGR_Graph_GetNumNodes(Graph* graph);
int32_t QVGR_Graph_GetNumLinks(Graph* graph);
EngineEnv* Graph_GetEnv(const Graph* graph);

inline int32_t GraphNode_GetId(const GraphNode* node) { return node->id; }
inline int32_t GraphNode_GetDegree(const GraphNode* node) { return node->degree; }
GraphLink* GraphNode_GetLink(const GraphNode* node, int32_t i);  // null outside 0..degree-1
inline const int32_t* GraphNode_GetNeighborIds(const GraphNode* node) { return node->nbrIds; }
// Entries whose to end (in) or from end (out) is the node.
int32_t GraphNode_CountIn(const GraphNode* node);
int32_t GraphNode_CountOut(const GraphNode* node);
// Uncalled iterators: the first entry with the next index (-1 for an empty
// adjacency); the entry at index >= 1 with the next index (0 past the end).
GraphLink* GraphNode_FirstLink(const GraphNode* node, int32_t* next);
GraphLink* GraphNode_NextLink(const GraphNode* node, int32_t index, int32_t* next);

// 0 when `node` is the from end, 1 when it is the to end, else -1.
inline int32_t GraphLink_EndIndex(const GraphLink* link, const GraphNode* node) {
  return link->from == node ? 0 : (link->to == node ? 1 : -1);
}
// The to end when `node` is the from end, else the from end.
inline GraphNode* GraphLink_OtherEnd(const GraphLink* link, const GraphNode* node) {
  return link->from == node ? link->to : link->from;
}
inline void GraphLink_GetEnds(const GraphLink* link, GraphNode** from, GraphNode** to) {
  *from = link->from;
  *to = link->to;
}
inline void GraphLink_GetEndIds(const GraphLink* link, int32_t* from, int32_t* to) {
  *from = link->from->id;
  *to = link->to->id;
}
inline GraphNode* GraphLink_GetTo(const GraphLink* link) { return link->to; }
inline int32_t GraphLink_GetToId(const GraphLink* link) { return link->to->id; }

// ---------------------------------------------------------------- weights and numbers

// LINKATTR_WEIGHT, 1.0 when undeclared.
double QVGR_Graph_GetLinkWeight(GraphLink* link, Graph* graph);
// LINKATTR_WEIGHT2, else LINKATTR_WEIGHT, else 1.0.
double GraphLink_GetWeight2(const Graph* graph, const GraphLink* link);
int32_t GraphLink_SetWeight(Graph* graph, GraphLink* link, double weight);
int32_t GraphLink_SetWeight2(Graph* graph, GraphLink* link, double weight2);
int32_t GraphLink_GetId(const Graph* graph, const GraphLink* link);  // LINKATTR_ID or -1

// The found link's weight; 0.0 without a link (status as FindLink left it);
// 1.0 with QV_ARGERROR when the weight is undeclared.
double QVGR_Graph_FindLinkWeight(Graph* graph, int32_t from, int32_t to, int32_t* status);
// A missing link is no error; an undeclared attribute gives QV_ARGERROR.
int32_t Graph_SetLinkWeightByEnds(Graph* graph, int32_t from, int32_t to, double weight);
double Graph_GetLinkWeight2ByEnds(Graph* graph, int32_t from, int32_t to, int32_t* status);
int32_t Graph_SetLinkWeight2ByEnds(Graph* graph, int32_t from, int32_t to, double weight2);

// ---------------------------------------------------------------- degrees

// Direction 0: degree of each listed node (all without a list); 1: the whole
// array zeroed, then 1 per link at its to end; 2: entries whose to end is the
// node. `count` entries of `ids` (null: nodes 0..count-1).
int32_t Graph_InDegrees(const Graph* graph, int32_t* out, int32_t count, const int32_t* ids);
// Direction 2: entries whose from end is the node; 0 and 1: the degree.
int32_t Graph_OutDegrees(const Graph* graph, int32_t* out, int32_t count, const int32_t* ids);
// Uncalled counts over the link list: links whose from (to) end is the node.
int32_t Graph_CountLinksFrom(const Graph* graph, int32_t id);
int32_t Graph_CountLinksTo(const Graph* graph, int32_t id);

// ---------------------------------------------------------------- owned values

// Hands labels or a weight array to the graph; with `owned` Graph_Free frees them.
void Graph_SetNodeLabels(Graph* graph, GraphNodeLabels* labels, int32_t owned);
void Graph_SetNodeWeights(Graph* graph, double* weights, int32_t owned);
GraphNodeLabels* QVGR_Graph_GetNodeLabels(Graph* graph);
double* QVGR_Graph_GetNodeWeights(Graph* graph);
void Graph_SetThin(Graph* graph, GraphThin* thin);

// ---------------------------------------------------------------- caches and release

// Builds the neighbour-id cache of every node that has none, in id order; a
// node of degree 0 gets an empty, non-null cache. QV_NOMEM at the first
// failure (earlier caches stay).
int32_t QVGR_Graph_CreateAdjList(Graph* graph);
[[nodiscard]] int32_t GraphNode_BuildNeighborIds(Graph* graph, GraphNode* node);
// Grows the node's adjacency and key arrays to exactly `capacity` entries
// (nothing when they hold that many already), keeping the entries. A builder
// that knows each node's entry count reserves it so insertion never regrows.
[[nodiscard]] int32_t GraphNode_ReserveAdjacency(Graph* graph, GraphNode* node, int32_t capacity);
// GraphNode_ReserveAdjacency for every node i with counts[i] > 0. On a graph
// whose nodes have no adjacency yet, the arrays come from one block in node
// order instead of two blocks per node: a large build then writes into few
// pages and frees at once. QV_NOMEM leaves no node reserved from the block.
[[nodiscard]] int32_t Graph_ReserveAdjacencies(Graph* graph, const int32_t* counts);
// Uncalled: one node record from the node pool; freeing one node's adjacency and cache.
GraphNode* Graph_NewNode(Graph* graph);
void GraphNode_FreeAdjacency(Graph* graph, GraphNode* node);

// Null-safe, 0. Frees everything the graph owns; not its GraphParms or GraphThin.
int32_t QVGR_Graph_Free(Graph* graph);
void Graph_Free(Graph* graph);

#endif
