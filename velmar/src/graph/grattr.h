// Attribute layouts and the typed attributes of a graph, its nodes and its
// links; the traversal hooks (graph attributes 1-19), the registration flags
// of the algorithm families (20-31), their inits and the preparation of a
// graph from GraphParms or from a GraphInitFlags request.
//
// A layout is open while fields are declared by number; Graph_Finalize
// finalises the three layouts of a graph, after which declarations fail and
// records exist. Setters write a declared field and silently ignore an
// undeclared one; getters return the caller's default for an undeclared one.
// An algorithm refuses to run when its registration flag is undeclared: it
// reports message 503 through Graph_RequireInit.
#ifndef VELMAR_GRATTR_H
#define VELMAR_GRATTR_H

#include <cstdint>

#include "base/grlist.h"
#include "velmar/grparmsrec.h"
#include "velmar/velapi.h"

struct GraphNode;

// ---------------------------------------------------------------- layouts

enum AttrType : uint8_t {
  ATTR_INT = 0,     // 32-bit integer, size 4, aligned to 4
  ATTR_CHAR = 1,    // size 1, no alignment
  ATTR_DOUBLE = 2,  // size 8, aligned to 8
  ATTR_INT64 = 3,   // size 8, aligned to 8
  ATTR_PTR = 4,     // size 8, aligned to 8 (hooks are pointers)
};

// Offset of an id that was never declared.
constexpr int64_t kAttrUndeclared = 123456789;

struct AttrField {
  int32_t  id;
  int64_t  offset;  // in the record; kAttrUndeclared when never declared
  uint8_t  type;
  uint16_t size;
};

struct AttrLayout {
  EngineEnv*  env;
  int32_t     highestId;   // -1 while none
  int64_t     recordSize;  // bytes
  PtrList*    open;        // AttrField descriptors in declaration order; null once finalised
  AttrField*  fields;      // finalised: indexed by id, highestId + 1 entries
  BlockPool*  records;     // finalised with at least one field
  int64_t     lastEnd;     // end of the most recently declared field
  bool        outOfMemory; // a declaration failed for memory: finalising fails with QV_NOMEM
};

// An open layout with no fields; null with QV_NOMEM.
AttrLayout* AttrLayout_Create(EngineEnv* env, int32_t* status);
// QV_ARGERROR for a null layout, a negative id, a finalised layout or a type
// outside 0-4. A second declaration of an id keeps the first and returns 0.
// A new field starts at the end of the last declared one, aligned for its type.
[[nodiscard]] int32_t AttrLayout_AddField(AttrLayout* layout, int32_t id, int32_t type);
int32_t AttrLayout_HasField(const AttrLayout* layout, int32_t id);
// Builds the descriptor table and the record pool (`perBlock` <= 0: 100).
// Without fields it returns 0 and the layout has no records. QV_NOMEM.
[[nodiscard]] int32_t AttrLayout_Finalize(AttrLayout* layout, int32_t perBlock);
// The field's address in `record`; null for an undeclared id or no record.
void* AttrLayout_FieldAddr(const AttrLayout* layout, void* record, int32_t id);
// The field's byte offset in a finalised layout, -1 when undeclared.
int64_t AttrLayout_FieldOffset(const AttrLayout* layout, int32_t id);
// A zero-filled record; null while open or without fields.
void* AttrLayout_NewRecord(AttrLayout* layout);
void AttrLayout_Free(AttrLayout* layout);

// ---------------------------------------------------------------- attribute ids

enum GraphAttrId : int32_t {
  GRATTR_DIRECTION = 0,
  GRATTR_DFS_INIT_NODE = 1,
  GRATTR_DFS_START = 2,
  GRATTR_DFS_DISCOVER = 3,
  GRATTR_DFS_FINISH = 4,
  GRATTR_DFS_EXAMINE_LINK = 5,
  GRATTR_DFS_TREE_LINK = 6,
  GRATTR_DFS_BACK_LINK = 7,
  GRATTR_DIJK_INIT_NODE = 8,
  GRATTR_DIJK_EXAMINE = 9,
  GRATTR_DIJK_DISCOVER = 10,
  GRATTR_DIJK_FINISH = 11,
  GRATTR_DIJK_RELAXED = 12,
  GRATTR_DIJK_NOT_RELAXED = 13,
  GRATTR_BFS_INIT_NODE = 14,
  GRATTR_BFS_DISCOVER = 15,
  GRATTR_BFS_EXAMINE = 16,
  GRATTR_BFS_FINISH = 17,
  GRATTR_BFS_TREE_LINK = 18,
  GRATTR_BFS_NONTREE_LINK = 19,
  GRATTR_CONCOMP_INIT = 20,
  GRATTR_SCONCOMP_INIT = 21,
  GRATTR_BICONCOMP_INIT = 22,
  GRATTR_BFS_INIT = 23,
  GRATTR_DFS_INIT = 24,
  GRATTR_UDFS_INIT = 25,
  GRATTR_LAYOUT_INIT = 26,
  GRATTR_CENTR_INIT = 27,
  GRATTR_DIJK_INIT = 28,
  GRATTR_REACH_INIT = 29,
  GRATTR_SUMMARY_INIT = 30,
  GRATTR_CYCLE_INIT = 31,
};

enum NodeAttrId : int32_t {
  NODEATTR_UNUSED = 0,   // a double nothing reads
  NODEATTR_COLOR = 1,    // 0 white, 1 grey, 2 black
  NODEATTR_ORIG_ID = 2,  // id in the graph a subgraph was cut from
};

enum LinkAttrId : int32_t {
  LINKATTR_WEIGHT = 0,   // double; 1.0 when undeclared
  LINKATTR_WEIGHT2 = 1,  // double; falls back to the weight, then 1.0
  LINKATTR_VISITED = 2,  // int mark of the undirected depth-first walk
  LINKATTR_ID = 3,       // int link number
};

// ---------------------------------------------------------------- hooks
//
// Every hook returns an int; 2 stops the walk that called it. Each hook id has
// exactly one signature, given by GraphHookSig<id>; install and read hooks
// through Graph_SetHookT / Graph_GetHookT so a function of the wrong shape
// does not compile. A function needed at two ids of different shapes gets an
// adapter at the second id.

constexpr int32_t kHookStop = 2;

// Node hook: the graph, the node, the walk's user data.
using GraphNodeHook = int32_t (*)(Graph* graph, GraphNode* node, void* user);
// New depth-first root: the node hook with a fourth argument, always -1.
using GraphRootHook = int32_t (*)(Graph* graph, GraphNode* node, void* user, int32_t arg);
// Link hook: the graph, the adjacency entry's link, the current node, the other end.
using GraphLinkHook = int32_t (*)(Graph* graph, GraphLink* link, GraphNode* current, GraphNode* other, void* user);
// Dijkstra node initialisation: the node hook with the initial distance (1e20).
using GraphDijkInitHook = int32_t (*)(Graph* graph, GraphNode* node, void* user, double distance);
// Dijkstra finish: the node hook with the search's state array.
using GraphDijkFinishHook = int32_t (*)(Graph* graph, GraphNode* node, void* user, int32_t* state);

// The untyped form in which a hook is stored.
using GraphHookFn = void (*)();  // the generic function pointer type: casts to and from it are exact

template <int32_t Id> struct GraphHookSig;
template <> struct GraphHookSig<GRATTR_DFS_INIT_NODE> { using type = GraphNodeHook; };
template <> struct GraphHookSig<GRATTR_DFS_START> { using type = GraphRootHook; };
template <> struct GraphHookSig<GRATTR_DFS_DISCOVER> { using type = GraphNodeHook; };
template <> struct GraphHookSig<GRATTR_DFS_FINISH> { using type = GraphNodeHook; };
template <> struct GraphHookSig<GRATTR_DFS_EXAMINE_LINK> { using type = GraphLinkHook; };
template <> struct GraphHookSig<GRATTR_DFS_TREE_LINK> { using type = GraphLinkHook; };
template <> struct GraphHookSig<GRATTR_DFS_BACK_LINK> { using type = GraphLinkHook; };
template <> struct GraphHookSig<GRATTR_DIJK_INIT_NODE> { using type = GraphDijkInitHook; };
template <> struct GraphHookSig<GRATTR_DIJK_EXAMINE> { using type = GraphNodeHook; };
template <> struct GraphHookSig<GRATTR_DIJK_DISCOVER> { using type = GraphNodeHook; };
template <> struct GraphHookSig<GRATTR_DIJK_FINISH> { using type = GraphDijkFinishHook; };
template <> struct GraphHookSig<GRATTR_DIJK_RELAXED> { using type = GraphLinkHook; };
template <> struct GraphHookSig<GRATTR_DIJK_NOT_RELAXED> { using type = GraphLinkHook; };
template <> struct GraphHookSig<GRATTR_BFS_INIT_NODE> { using type = GraphNodeHook; };
template <> struct GraphHookSig<GRATTR_BFS_DISCOVER> { using type = GraphNodeHook; };
template <> struct GraphHookSig<GRATTR_BFS_EXAMINE> { using type = GraphNodeHook; };
template <> struct GraphHookSig<GRATTR_BFS_FINISH> { using type = GraphNodeHook; };
template <> struct GraphHookSig<GRATTR_BFS_TREE_LINK> { using type = GraphLinkHook; };
template <> struct GraphHookSig<GRATTR_BFS_NONTREE_LINK> { using type = GraphLinkHook; };

// ---------------------------------------------------------------- graph attribute access
//
// Declarations are effective only before Graph_Finalize (QV_ARGERROR after).
// Setters: QV_ARGERROR before finalisation; afterwards they write a declared
// field, do nothing for an undeclared one, and return 0.

[[nodiscard]] int32_t Graph_DeclareGraphAttr(Graph* graph, int32_t id, int32_t type);
[[nodiscard]] int32_t Graph_DeclareNodeAttr(Graph* graph, int32_t id, int32_t type);
[[nodiscard]] int32_t Graph_DeclareLinkAttr(Graph* graph, int32_t id, int32_t type);
int32_t Graph_HasGraphAttr(const Graph* graph, int32_t id);
int32_t Graph_HasNodeAttr(const Graph* graph, int32_t id);
int32_t Graph_HasLinkAttr(const Graph* graph, int32_t id);

int32_t Graph_SetGraphAttrInt(Graph* graph, int32_t id, int32_t value);
int32_t Graph_SetGraphAttrPtr(Graph* graph, int32_t id, void* value);
// A null function clears the hook.
int32_t Graph_SetHook(Graph* graph, int32_t id, GraphHookFn fn);
// 0 (null) before finalisation; `dflt` when undeclared.
int32_t Graph_GetGraphAttrInt(const Graph* graph, int32_t id, int32_t dflt);
void* Graph_GetGraphAttrPtr(const Graph* graph, int32_t id, void* dflt);
GraphHookFn Graph_GetHook(const Graph* graph, int32_t id, GraphHookFn dflt);

int32_t GraphNode_SetAttrInt(Graph* graph, GraphNode* node, int32_t id, int32_t value);
int32_t GraphNode_SetAttrDbl(Graph* graph, GraphNode* node, int32_t id, double value);
int32_t GraphNode_SetAttrPtr(Graph* graph, GraphNode* node, int32_t id, void* value);
int32_t GraphNode_GetAttrInt(const Graph* graph, const GraphNode* node, int32_t id, int32_t dflt);
double GraphNode_GetAttrDbl(const Graph* graph, const GraphNode* node, int32_t id, double dflt);
void* GraphNode_GetAttrPtr(const Graph* graph, const GraphNode* node, int32_t id, void* dflt);

int32_t GraphLink_SetAttrInt(Graph* graph, GraphLink* link, int32_t id, int32_t value);
int32_t GraphLink_SetAttrDbl(Graph* graph, GraphLink* link, int32_t id, double value);
int32_t GraphLink_SetAttrPtr(Graph* graph, GraphLink* link, int32_t id, void* value);
int32_t GraphLink_GetAttrInt(const Graph* graph, const GraphLink* link, int32_t id, int32_t dflt);
double GraphLink_GetAttrDbl(const Graph* graph, const GraphLink* link, int32_t id, double dflt);
void* GraphLink_GetAttrPtr(const Graph* graph, const GraphLink* link, int32_t id, void* dflt);

template <int32_t Id>
inline int32_t Graph_SetHookT(Graph* graph, typename GraphHookSig<Id>::type fn) {
  return Graph_SetHook(graph, Id, reinterpret_cast<GraphHookFn>(fn));
}
template <int32_t Id>
inline typename GraphHookSig<Id>::type Graph_GetHookT(const Graph* graph) {
  return reinterpret_cast<typename GraphHookSig<Id>::type>(Graph_GetHook(graph, Id, nullptr));
}

// Installs hooks for the life of a scope and clears every one of them on
// every way out, so no hook outlives the calculation that installed it.
class GraphHookScope {
 public:
  explicit GraphHookScope(Graph* graph) : graph_(graph) {}
  GraphHookScope(const GraphHookScope&) = delete;
  GraphHookScope& operator=(const GraphHookScope&) = delete;
  ~GraphHookScope() {
    for (int32_t i = 0; i < count_; ++i) (void)Graph_SetHook(graph_, ids_[i], nullptr);
  }
  // Returns the status of storing the hook (it is cleared on the way out
  // either way).
  template <int32_t Id>
  int32_t Set(typename GraphHookSig<Id>::type fn) {
    const int32_t rc = Graph_SetHookT<Id>(graph_, fn);
    if (count_ < kMax) ids_[count_++] = Id;
    return rc;
  }

 private:
  static constexpr int32_t kMax = 19;
  Graph* graph_;
  int32_t ids_[kMax] = {};
  int32_t count_ = 0;
};

// ---------------------------------------------------------------- registration

// 0 when the registration flag `flagId` is declared; otherwise prints message
// 503 ("The initialization function %*s must be called before %*s.") at
// level 4 naming `initName` and `opName`, and returns 0x82FFF1F7.
[[nodiscard]] int32_t Graph_RequireInit(const Graph* graph, int32_t flagId, const char16_t* initName,
                                        const char16_t* opName);

// The request of the subgraph builders: 13 int32, zero-filled by the caller.
struct GraphInitFlags {
  int32_t unused0;
  int32_t centrality;     // 1
  int32_t components;     // 2
  int32_t biconnected;    // 3
  int32_t layout;         // 4
  int32_t dijkstra;       // 5
  int32_t bfs;            // 6
  int32_t reach;          // 7
  int32_t summary;        // 8
  int32_t dropSelfLinks;  // 9, read by the subgraph builders themselves
  int32_t unused10;
  int32_t direction;      // 11
  int32_t numberLinks;    // 12: declare LINKATTR_ID
};
static_assert(sizeof(GraphInitFlags) == 13 * 4);

// The inits: each declares what its family needs on an unfinalised graph.
// A declaration on a finalised graph fails and is ignored, leaving the graph
// without the registration (the calculation then reports 503).
void GraphBFS_Init(Graph* graph);
void GraphDFS_Init(Graph* graph);
void GraphUDFS_Init(Graph* graph);
void GraphConComp_Init(Graph* graph);
void GraphSConComp_Init(Graph* graph);
void GraphBiConComp_Init(Graph* graph);
void GraphShortPath_DijkInit(Graph* graph);
void GraphShortPath_Init(Graph* graph, int32_t dijkstra, int32_t bfs);
// Centrality registration for the four requests that shape the graph.
void GraphCentr_InitRequests(Graph* graph, int32_t closeWt, int32_t closeUnwt, int32_t betweenWt,
                             int32_t betweenUnwt);
// The same from a GraphCentrParms record (null: no request, attribute 27 only);
// node or link betweenness of a kind counts as betweenness of that kind.
void GraphCentr_Init(Graph* graph, const GraphCentrParms* parms);
// From GraphParms ids 13 (closeness), 14 and 15 (node and link betweenness).
void GraphCentr_InitFromGraphParms(Graph* graph, const GraphParms* parms);
void GraphReach_Init(Graph* graph);
void GraphSummary_Init(Graph* graph, int32_t directed);
void GraphLayout_Init(Graph* graph);
void GraphCycle_Init(Graph* graph, int32_t directed);

// Preparation from GraphParms (null: nothing) and from a request (null: nothing).
void Graph_InitFromParms(Graph* graph, const GraphParms* parms);
void Graph_InitAlgorithms(Graph* graph, const GraphInitFlags* flags, const GraphCentrParms* centrParms);

#endif
