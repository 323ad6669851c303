// Attribute layouts, graph/node/link attribute access, registration and the
// family inits (see grattr.h).
#include "graph/grattr.h"

#include <cstring>
#include <initializer_list>

#include "graph/graph.h"
#include "qv/hostglue.h"
#include "base/grenv.h"
#include "velmar/grcentrrec.h"

namespace {

// Size and alignment of one attribute type, in bytes; alignment is signed so the offset arithmetic
// in AttrLayout_AddField stays in int64_t.
struct TypeInfo {
  uint16_t size;
  int64_t align;
};

// Indexed directly by the AttrType value, so the order must match the enum; AttrLayout_AddField
// rejects any type above ATTR_PTR before indexing.
constexpr TypeInfo kTypes[] = {
    {4, 4},  // ATTR_INT
    {1, 1},  // ATTR_CHAR
    {8, 8},  // ATTR_DOUBLE
    {8, 8},  // ATTR_INT64
    {8, 8},  // ATTR_PTR
};

// Predicate for PtrList_Find over the open descriptor list: 1 when the descriptor's id equals the
// int32_t that `key` points at.
int32_t MatchId(void* item, void* key) {
  return static_cast<AttrField*>(item)->id == *static_cast<int32_t*>(key) ? 1 : 0;
}

// Release callback for PtrList_Free, returning each open descriptor to the environment.
void FreeField(EngineEnv* env, void* item) { Env_Free(env, item); }

// The field's offset in a finalised layout, or -1.
int64_t OffsetOf(const AttrLayout* layout, int32_t id) {
  // Only a finalised layout has the id-indexed table, so an open layout, a negative id or an id
  // past highestId all give -1; a gap id inside the table holds kAttrUndeclared and also maps to
  // -1.
  if (layout == nullptr || layout->fields == nullptr || id < 0 || id > layout->highestId) return -1;
  const int64_t off = layout->fields[id].offset;
  return off == kAttrUndeclared ? -1 : off;
}

// Turns a field id into a typed pointer inside `record`; T is trusted to match the declared type,
// since only the offset is looked up and the stored type is never checked.
template <typename T>
T* FieldOf(const AttrLayout* layout, void* record, int32_t id) {
  if (record == nullptr) return nullptr;
  const int64_t off = OffsetOf(layout, id);
  return off < 0 ? nullptr : reinterpret_cast<T*>(static_cast<char*>(record) + off);
}

// Writes need a finalised graph because only then do records and offsets exist; an undeclared id
// still returns QV_OK with nothing written, so callers cannot use the status to detect a missing
// field.
template <typename T>
int32_t SetField(Graph* graph, const AttrLayout* layout, void* record, int32_t id, T value) {
  if (graph == nullptr || !graph->finalized) return QV_ARGERROR;
  if (T* f = FieldOf<T>(layout, record, id)) *f = value;
  return QV_OK;
}

// A missing record, an unfinalised layout or an undeclared id all fall back to `dflt`.
template <typename T>
T GetField(const AttrLayout* layout, const void* record, int32_t id, T dflt) {
  // The cast only lets the shared address helper serve reads; nothing is written through the
  // result.
  const T* f = FieldOf<T>(layout, const_cast<void*>(record), id);
  return f != nullptr ? *f : dflt;
}

// Declarations are refused once the graph is finalised, because the field table and record size
// are already fixed by then.
int32_t Declare(Graph* graph, AttrLayout* layout, int32_t id, int32_t type) {
  if (graph == nullptr || graph->finalized) return QV_ARGERROR;
  return AttrLayout_AddField(layout, id, type);
}

}  // namespace

// ---------------------------------------------------------------- layouts

AttrLayout* AttrLayout_Create(EngineEnv* env, int32_t* status) {
  // On success `status` gets QV_OK; any failure, including a failure to create the open list,
  // reports QV_NOMEM whatever PtrList_CreatePlain left in rc.
  AttrLayout* layout = nullptr;
  int32_t rc = QV_NOMEM;
  if (env != nullptr && env->pool != nullptr)
    layout = static_cast<AttrLayout*>(qvmAlloc(env->pool, sizeof(AttrLayout), QV_ALLOC_ZERO));
  if (layout != nullptr) {
    layout->env = env;
    // -1 marks "no fields yet"; AttrLayout_Finalize uses it to skip building a table and a pool.
    layout->highestId = -1;
    layout->open = PtrList_CreatePlain(env, &rc);
    if (layout->open == nullptr) {
      // The zero-filled allocation leaves fields and records null, so the shared free path can
      // release the half-built layout.
      AttrLayout_Free(layout);
      layout = nullptr;
    }
  }
  if (status) *status = layout != nullptr ? QV_OK : QV_NOMEM;
  return layout;
}

// Open layouts only: after finalisation `open` is null and this returns QV_ARGERROR.
int32_t AttrLayout_AddField(AttrLayout* layout, int32_t id, int32_t type) {
  if (layout == nullptr || id < 0 || layout->open == nullptr || type < 0 || type > ATTR_PTR) return QV_ARGERROR;
  // Redeclaring an id, even with another type, returns QV_OK and keeps the first type and offset,
  // so inits may repeat each other's declarations.
  if (PtrList_Find(layout->open, &id, MatchId) != nullptr) return QV_OK;  // the first declaration stays
  auto* f = static_cast<AttrField*>(qvmAlloc(layout->env->pool, sizeof(AttrField), QV_ALLOC_ZERO));
  if (f == nullptr) {
    // Recorded so that finalisation fails later instead of producing records that lack this field,
    // since the inits discard this return value.
    layout->outOfMemory = true;
    return QV_NOMEM;
  }
  const TypeInfo& ti = kTypes[type];
  f->id = id;
  f->type = static_cast<uint8_t>(type);
  f->size = ti.size;
  // Rounds lastEnd up to the type's alignment; for example, after a char ending at 5, an int
  // starts at (5+3)/4*4 = 8 and ends at 12, and a following double starts at (12+7)/8*8 = 16.
  f->offset = (layout->lastEnd + ti.align - 1) / ti.align * ti.align;
  int32_t rc = QV_OK;
  if (PtrList_Append(layout->open, f, &rc) == nullptr) {
    Env_Free(layout->env, f);
    // Only an out-of-memory failure, or one that reported no code, poisons finalisation; other
    // list errors are passed back without marking the layout.
    if (rc == QV_OK || rc == QV_NOMEM) layout->outOfMemory = true;
    return rc != QV_OK ? rc : QV_NOMEM;
  }
  // lastEnd is advanced only after a successful append, so a failed declaration leaves no hole in
  // the layout.
  layout->lastEnd = f->offset + f->size;
  if (id > layout->highestId) layout->highestId = id;
  return QV_OK;
}

int32_t AttrLayout_HasField(const AttrLayout* layout, int32_t id) {
  if (layout == nullptr || id < 0) return 0;
  // While open, presence means the id is in the descriptor list; after finalisation it means a
  // real offset in the table.
  if (layout->open != nullptr) return PtrList_Find(layout->open, &id, MatchId) != nullptr ? 1 : 0;
  return OffsetOf(layout, id) >= 0 ? 1 : 0;
}

int32_t AttrLayout_Finalize(AttrLayout* layout, int32_t perBlock) {
  if (layout == nullptr || layout->open == nullptr) return QV_ARGERROR;
  // Checked first so that a layout with a lost declaration never gets a record pool.
  if (layout->outOfMemory) return QV_NOMEM;  // a field is missing: records without it would be read wrongly
  // The layout stays open in this case, so later declarations are still accepted and
  // AttrLayout_NewRecord returns null.
  if (layout->highestId < 0) return QV_OK;  // no fields: no records
  // The table is dense from id 0 to highestId; with ids 1 and 5 declared it has 6 entries, four of
  // them undeclared.
  const int32_t count = layout->highestId + 1;
  auto* table = static_cast<AttrField*>(
      qvmAlloc(layout->env->pool, sizeof(AttrField) * static_cast<size_t>(count), QV_ALLOC_ZERO));
  if (table == nullptr) return QV_NOMEM;
  for (int32_t i = 0; i < count; ++i) {
    table[i].id = i;
    // Undeclared entries are marked so OffsetOf can tell gaps from a field at offset 0.
    table[i].offset = kAttrUndeclared;
  }
  for (PtrListNode* n = PtrList_Head(layout->open); n != nullptr; n = n->next) {
    const auto* f = static_cast<const AttrField*>(n->data);
    // Each declared id overwrites its own slot; ids are unique in the list because
    // AttrLayout_AddField drops duplicates.
    table[f->id] = *f;
  }
  // Each pooled record is exactly lastEnd bytes, the end of the last declared field, with no
  // trailing padding added.
  BlockPool* records =
      BlockPool_Create(layout->env, static_cast<int32_t>(layout->lastEnd), perBlock > 0 ? perBlock : 100);
  // On this failure the table is released and `open` is kept, so the layout is still open and
  // unchanged.
  if (records == nullptr) {
    Env_Free(layout->env, table);
    return QV_NOMEM;
  }
  // The table and pool are installed and the open list released only after both allocations
  // succeed, so a failed finalisation never leaves a half-switched layout.
  layout->recordSize = layout->lastEnd;
  layout->fields = table;
  layout->records = records;
  PtrList_Free(layout->open, FreeField);
  layout->open = nullptr;
  return QV_OK;
}

// Returns an untyped address; the caller must cast it to the field's declared type.
void* AttrLayout_FieldAddr(const AttrLayout* layout, void* record, int32_t id) {
  return FieldOf<char>(layout, record, id);
}

// The same lookup as OffsetOf, so it is -1 for any id while the layout is open.
int64_t AttrLayout_FieldOffset(const AttrLayout* layout, int32_t id) { return OffsetOf(layout, id); }

// Records exist only after a finalisation that found at least one field.
void* AttrLayout_NewRecord(AttrLayout* layout) {
  if (layout == nullptr || layout->records == nullptr) return nullptr;
  void* rec = BlockPool_Alloc(layout->records);
  // A slot handed out again keeps its previous user's bytes.
  if (rec != nullptr) std::memset(rec, 0, static_cast<size_t>(layout->recordSize));
  return rec;
}

// Each member may be null, depending on whether the layout was finalised, so all three releases
// run on every layout.
void AttrLayout_Free(AttrLayout* layout) {
  if (layout == nullptr) return;
  PtrList_Free(layout->open, FreeField);
  Env_Free(layout->env, layout->fields);
  BlockPool_Free(layout->records);
  Env_Free(layout->env, layout);
}

// ---------------------------------------------------------------- graph attribute access

int32_t Graph_DeclareGraphAttr(Graph* graph, int32_t id, int32_t type) {
  // The three declare functions differ only in which of the graph's layouts they target.
  return graph ? Declare(graph, graph->graphLayout, id, type) : QV_ARGERROR;
}
int32_t Graph_DeclareNodeAttr(Graph* graph, int32_t id, int32_t type) {
  return graph ? Declare(graph, graph->nodeLayout, id, type) : QV_ARGERROR;
}
int32_t Graph_DeclareLinkAttr(Graph* graph, int32_t id, int32_t type) {
  return graph ? Declare(graph, graph->linkLayout, id, type) : QV_ARGERROR;
}

// Before finalisation these scan the open declarations; afterwards they read the offset table.
int32_t Graph_HasGraphAttr(const Graph* graph, int32_t id) {
  return graph ? AttrLayout_HasField(graph->graphLayout, id) : 0;
}
int32_t Graph_HasNodeAttr(const Graph* graph, int32_t id) {
  return graph ? AttrLayout_HasField(graph->nodeLayout, id) : 0;
}
int32_t Graph_HasLinkAttr(const Graph* graph, int32_t id) {
  return graph ? AttrLayout_HasField(graph->linkLayout, id) : 0;
}

int32_t Graph_SetGraphAttrInt(Graph* graph, int32_t id, int32_t value) {
  if (graph == nullptr) return QV_ARGERROR;
  const int32_t rc = SetField<int32_t>(graph, graph->graphLayout, graph->graphRecord, id, value);
  // Because SetField returns QV_OK even for an undeclared id, the extra presence check keeps
  // graph->direction in step only with a value that was actually stored.
  if (rc == QV_OK && id == GRATTR_DIRECTION && Graph_HasGraphAttr(graph, GRATTR_DIRECTION)) graph->direction = value;
  return rc;
}

int32_t Graph_SetGraphAttrPtr(Graph* graph, int32_t id, void* value) {
  return graph ? SetField<void*>(graph, graph->graphLayout, graph->graphRecord, id, value) : QV_ARGERROR;
}

// Hooks are stored as ATTR_PTR graph attributes, so a hook id must have been declared with
// DeclareHooks or this write is silently dropped.
int32_t Graph_SetHook(Graph* graph, int32_t id, GraphHookFn fn) {
  return graph ? SetField<GraphHookFn>(graph, graph->graphLayout, graph->graphRecord, id, fn) : QV_ARGERROR;
}

int32_t Graph_GetGraphAttrInt(const Graph* graph, int32_t id, int32_t dflt) {
  // Before finalisation this returns 0, not `dflt`.
  if (graph == nullptr || !graph->finalized) return 0;
  return GetField<int32_t>(graph->graphLayout, graph->graphRecord, id, dflt);
}

void* Graph_GetGraphAttrPtr(const Graph* graph, int32_t id, void* dflt) {
  if (graph == nullptr || !graph->finalized) return nullptr;
  return GetField<void*>(graph->graphLayout, graph->graphRecord, id, dflt);
}

GraphHookFn Graph_GetHook(const Graph* graph, int32_t id, GraphHookFn dflt) {
  if (graph == nullptr || !graph->finalized) return nullptr;
  return GetField<GraphHookFn>(graph->graphLayout, graph->graphRecord, id, dflt);
}

// Node and link records live in each node's or link's `attrs`; a null `attrs` reads as the default
// and makes a write a no-op.
int32_t GraphNode_SetAttrInt(Graph* graph, GraphNode* node, int32_t id, int32_t value) {
  return graph && node ? SetField<int32_t>(graph, graph->nodeLayout, node->attrs, id, value) : QV_ARGERROR;
}
int32_t GraphNode_SetAttrDbl(Graph* graph, GraphNode* node, int32_t id, double value) {
  return graph && node ? SetField<double>(graph, graph->nodeLayout, node->attrs, id, value) : QV_ARGERROR;
}
int32_t GraphNode_SetAttrPtr(Graph* graph, GraphNode* node, int32_t id, void* value) {
  return graph && node ? SetField<void*>(graph, graph->nodeLayout, node->attrs, id, value) : QV_ARGERROR;
}
int32_t GraphNode_GetAttrInt(const Graph* graph, const GraphNode* node, int32_t id, int32_t dflt) {
  return graph && node ? GetField<int32_t>(graph->nodeLayout, node->attrs, id, dflt) : dflt;
}
double GraphNode_GetAttrDbl(const Graph* graph, const GraphNode* node, int32_t id, double dflt) {
  return graph && node ? GetField<double>(graph->nodeLayout, node->attrs, id, dflt) : dflt;
}
void* GraphNode_GetAttrPtr(const Graph* graph, const GraphNode* node, int32_t id, void* dflt) {
  return graph && node ? GetField<void*>(graph->nodeLayout, node->attrs, id, dflt) : dflt;
}

int32_t GraphLink_SetAttrInt(Graph* graph, GraphLink* link, int32_t id, int32_t value) {
  return graph && link ? SetField<int32_t>(graph, graph->linkLayout, link->attrs, id, value) : QV_ARGERROR;
}
int32_t GraphLink_SetAttrDbl(Graph* graph, GraphLink* link, int32_t id, double value) {
  return graph && link ? SetField<double>(graph, graph->linkLayout, link->attrs, id, value) : QV_ARGERROR;
}
int32_t GraphLink_SetAttrPtr(Graph* graph, GraphLink* link, int32_t id, void* value) {
  return graph && link ? SetField<void*>(graph, graph->linkLayout, link->attrs, id, value) : QV_ARGERROR;
}
int32_t GraphLink_GetAttrInt(const Graph* graph, const GraphLink* link, int32_t id, int32_t dflt) {
  return graph && link ? GetField<int32_t>(graph->linkLayout, link->attrs, id, dflt) : dflt;
}
double GraphLink_GetAttrDbl(const Graph* graph, const GraphLink* link, int32_t id, double dflt) {
  return graph && link ? GetField<double>(graph->linkLayout, link->attrs, id, dflt) : dflt;
}
void* GraphLink_GetAttrPtr(const Graph* graph, const GraphLink* link, int32_t id, void* dflt) {
  return graph && link ? GetField<void*>(graph->linkLayout, link->attrs, id, dflt) : dflt;
}

// ---------------------------------------------------------------- registration

int32_t Graph_RequireInit(const Graph* graph, int32_t flagId, const char16_t* initName, const char16_t* opName) {
  // Only the declaration of the flag is tested, not its stored value, so a registration counts
  // even while it cannot yet hold 1.
  if (graph != nullptr && Graph_HasGraphAttr(graph, flagId)) return QV_OK;
  EngineEnv* env = graph != nullptr ? graph->env : nullptr;
  // The message is logged only when an environment with a log exists, but the error code is
  // returned in every case.
  if (env != nullptr && env->log != nullptr) {
    env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, QVEGR_NOTINIT, WStr_Len(initName), initName, WStr_Len(opName),
                       opName);
  }
  return QVEGR_NOTINIT;
}

// ---------------------------------------------------------------- inits
//
// The inits ignore declaration failures on purpose: a graph finalised too
// early simply stays unregistered and its calculation reports message 503.
// A declaration that failed for memory is kept by its layout and fails the
// graph's finalisation with QV_NOMEM.

namespace {

// The status is discarded; an out-of-memory failure is still caught by the layout's outOfMemory
// mark at finalisation.
void DeclareGraph(Graph* g, int32_t id, int32_t type) { (void)Graph_DeclareGraphAttr(g, id, type); }
void DeclareHooks(Graph* g, std::initializer_list<int32_t> ids) {
  for (int32_t id : ids) DeclareGraph(g, id, ATTR_PTR);
}

// A registration flag (an int graph attribute set to 1) gets its value once
// the graph is finalised; before that the value cannot be written and only
// the declaration counts (a registration counts whatever its value).
void DeclareFlag(Graph* g, int32_t id) {
  // The flag is declared as an int field in the graph record.
  DeclareGraph(g, id, ATTR_INT);
  (void)Graph_SetGraphAttrInt(g, id, 1);
}

}  // namespace

// NODEATTR_COLOR is shared by the breadth- and depth-first families; a second declaration keeps
// the first.
void GraphBFS_Init(Graph* graph) {
  DeclareFlag(graph, GRATTR_BFS_INIT);
  (void)Graph_DeclareNodeAttr(graph, NODEATTR_COLOR, ATTR_INT);
}

void GraphDFS_Init(Graph* graph) {
  DeclareFlag(graph, GRATTR_DFS_INIT);
  (void)Graph_DeclareNodeAttr(graph, NODEATTR_COLOR, ATTR_INT);
}

// Unlike the BFS and DFS inits, this declares its flag without attempting to store a value.
void GraphUDFS_Init(Graph* graph) {
  DeclareGraph(graph, GRATTR_UDFS_INIT, ATTR_INT);
  (void)Graph_DeclareNodeAttr(graph, NODEATTR_COLOR, ATTR_INT);
  (void)Graph_DeclareLinkAttr(graph, LINKATTR_VISITED, ATTR_INT);
}

// The component init relies on the undirected depth-first walk for the colour and visited fields.
void GraphConComp_Init(Graph* graph) {
  // Hooks are declared before the flags, so they get earlier offsets in the graph record.
  DeclareHooks(graph, {GRATTR_DFS_START, GRATTR_DFS_DISCOVER});
  DeclareGraph(graph, GRATTR_CONCOMP_INIT, ATTR_INT);
  GraphUDFS_Init(graph);
}

// Strong components use the directed depth-first walk.
void GraphSConComp_Init(Graph* graph) {
  DeclareHooks(graph, {GRATTR_DFS_DISCOVER, GRATTR_DFS_FINISH});
  DeclareGraph(graph, GRATTR_SCONCOMP_INIT, ATTR_INT);
  GraphDFS_Init(graph);
}

// Besides the walk, biconnected components need a number on every link.
void GraphBiConComp_Init(Graph* graph) {
  DeclareHooks(graph, {GRATTR_DFS_START, GRATTR_DFS_DISCOVER, GRATTR_DFS_FINISH, GRATTR_DFS_BACK_LINK,
                       GRATTR_DFS_TREE_LINK});
  DeclareGraph(graph, GRATTR_BICONCOMP_INIT, ATTR_INT);
  GraphDFS_Init(graph);
  (void)Graph_DeclareLinkAttr(graph, LINKATTR_ID, ATTR_INT);
}

// Shortest paths by Dijkstra register their own flag and the finish hook only.
void GraphShortPath_DijkInit(Graph* graph) {
  DeclareFlag(graph, GRATTR_DIJK_INIT);
  DeclareHooks(graph, {GRATTR_DIJK_FINISH});
}

void GraphShortPath_Init(Graph* graph, int32_t dijkstra, int32_t bfs) {
  if (dijkstra) GraphShortPath_DijkInit(graph);
  if (bfs) {
    // Breadth-first registration is added only when its flag is not yet declared; the tree-link
    // hook is declared either way.
    if (!Graph_HasGraphAttr(graph, GRATTR_BFS_INIT)) GraphBFS_Init(graph);
    DeclareHooks(graph, {GRATTR_BFS_TREE_LINK});
  }
}

// Each request adds only what its traversal needs, for example closeWt alone declares the Dijkstra
// flag, its finish hook and the centrality flag, while betweenWt also numbers links and adds four
// Dijkstra hooks.
void GraphCentr_InitRequests(Graph* graph, int32_t closeWt, int32_t closeUnwt, int32_t betweenWt,
                             int32_t betweenUnwt) {
  if (betweenWt || betweenUnwt) (void)Graph_DeclareLinkAttr(graph, LINKATTR_ID, ATTR_INT);
  if (closeUnwt || betweenUnwt) {
    if (!Graph_HasGraphAttr(graph, GRATTR_BFS_INIT)) GraphBFS_Init(graph);
    DeclareHooks(graph, {GRATTR_BFS_DISCOVER, GRATTR_BFS_TREE_LINK, GRATTR_BFS_NONTREE_LINK});
  }
  if (closeWt || betweenWt) {
    if (!Graph_HasGraphAttr(graph, GRATTR_DIJK_INIT)) GraphShortPath_DijkInit(graph);
    if (betweenWt)
      DeclareHooks(graph, {GRATTR_DIJK_INIT_NODE, GRATTR_DIJK_EXAMINE, GRATTR_DIJK_RELAXED, GRATTR_DIJK_NOT_RELAXED});
  }
  // The centrality flag is declared even when all four requests are zero.
  DeclareGraph(graph, GRATTR_CENTR_INIT, ATTR_INT);
}

void GraphCentr_Init(Graph* graph, const GraphCentrParms* parms) {
  // A null record still registers centrality, with no traversal fields.
  if (parms == nullptr) {
    GraphCentr_InitRequests(graph, 0, 0, 0, 0);
    return;
  }
  // Link betweenness is folded into node betweenness of the same kind, since both need the same
  // traversal.
  GraphCentr_InitRequests(graph, parms->closeWt, parms->closeUnwt, parms->betweenWt || parms->linkBetweenWt,
                          parms->betweenUnwt || parms->linkBetweenUnwt);
}

void GraphCentr_InitFromGraphParms(Graph* graph, const GraphParms* parms) {
  const int32_t close = parms ? parms->closeness : 0;
  const int32_t node = parms ? parms->betweenness : 0;
  const int32_t link = parms ? parms->linkBetweenness : 0;
  // 1 asks for the weighted kind, 2 for the unweighted, and 3 for both; for example betweenness 2
  // with link betweenness 1 gives betweenWt 1 and betweenUnwt 1.
  auto has = [](int32_t v, int32_t kind) { return v == kind || v == 3; };
  GraphCentr_InitRequests(graph, has(close, 1), has(close, 2), has(node, 1) || has(link, 1),
                          has(node, 2) || has(link, 2));
}

// Reachability builds on the breadth-first walk and its discover and tree-link hooks.
void GraphReach_Init(Graph* graph) {
  GraphBFS_Init(graph);
  DeclareHooks(graph, {GRATTR_BFS_DISCOVER, GRATTR_BFS_TREE_LINK});
  DeclareFlag(graph, GRATTR_REACH_INIT);
}

// Directed graphs need strong components; undirected graphs need both plain and biconnected
// components; both then get Dijkstra and breadth-first paths.
void GraphSummary_Init(Graph* graph, int32_t directed) {
  DeclareGraph(graph, GRATTR_SUMMARY_INIT, ATTR_INT);
  if (directed) {
    GraphSConComp_Init(graph);
  } else {
    GraphConComp_Init(graph);
    GraphBiConComp_Init(graph);
  }
  GraphShortPath_Init(graph, 1, 1);
}

// The link weight is declared as a double before the walk's fields.
void GraphLayout_Init(Graph* graph) {
  (void)Graph_DeclareLinkAttr(graph, LINKATTR_WEIGHT, ATTR_DOUBLE);
  GraphBFS_Init(graph);
  DeclareHooks(graph, {GRATTR_BFS_DISCOVER, GRATTR_BFS_TREE_LINK});
  DeclareFlag(graph, GRATTR_LAYOUT_INIT);
}

// Cycle detection reads the tree- and back-link hooks of the directed or undirected depth-first
// walk.
void GraphCycle_Init(Graph* graph, int32_t directed) {
  DeclareHooks(graph, {GRATTR_DFS_TREE_LINK, GRATTR_DFS_BACK_LINK});
  DeclareGraph(graph, GRATTR_CYCLE_INIT, ATTR_INT);
  if (directed)
    GraphDFS_Init(graph);
  else
    GraphUDFS_Init(graph);
}

// ---------------------------------------------------------------- preparation

void Graph_InitFromParms(Graph* graph, const GraphParms* parms) {
  // Because fields are placed in declaration order, the order of these calls decides offsets,
  // never which fields exist.
  if (parms == nullptr) return;
  if (parms->prepConComp) {
    if (parms->direction != 0)
      GraphSConComp_Init(graph);
    else
      GraphConComp_Init(graph);
  }
  if (parms->prepBiConComp) GraphBiConComp_Init(graph);
  // Called for every non-null record, so such a graph always gets the centrality flag, even with
  // no closeness or betweenness requested.
  GraphCentr_InitFromGraphParms(graph, parms);
  if (parms->prepLayout) GraphLayout_Init(graph);
  if (parms->prepShortPath) GraphShortPath_Init(graph, 1, 1);
  if (parms->prepReach) GraphReach_Init(graph);
  if (parms->prepSummary) GraphSummary_Init(graph, parms->direction);
  if (parms->prepCycle) GraphCycle_Init(graph, parms->direction);
}

// Unlike Graph_InitFromParms, centrality is registered only when requested, with the separate
// centrality record.
void Graph_InitAlgorithms(Graph* graph, const GraphInitFlags* flags, const GraphCentrParms* centrParms) {
  if (flags == nullptr) return;
  if (flags->components) {
    if (flags->direction != 0)
      GraphSConComp_Init(graph);
    else
      GraphConComp_Init(graph);
  }
  if (flags->biconnected) GraphBiConComp_Init(graph);
  if (flags->centrality) GraphCentr_Init(graph, centrParms);
  if (flags->layout) GraphLayout_Init(graph);
  // Either branch calls the shortest-path init with the request's own dijkstra and bfs values, so
  // no path registration happens when both are zero.
  if (flags->dijkstra)
    GraphShortPath_Init(graph, flags->dijkstra, flags->bfs);
  else if (flags->bfs)
    GraphShortPath_Init(graph, 0, flags->bfs);
  if (flags->reach) GraphReach_Init(graph);
  if (flags->summary) GraphSummary_Init(graph, flags->direction);
}
