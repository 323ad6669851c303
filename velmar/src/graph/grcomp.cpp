// Connected, strong and biconnected components (see grcomp.h).
#include "graph/grcomp.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "graph/grattr.h"
#include "base/grparmtab.h"
#include "graph/graph.h"
#include "graph/grtrav.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"
#include "velmar/grthinrec.h"

namespace {

// Hooks of the strong, connected and biconnected calculations.
int32_t SccDiscover(Graph* graph, GraphNode* node, void* user);
int32_t SccFinish(Graph* graph, GraphNode* node, void* user);
int32_t CcNewRoot(Graph* graph, GraphNode* node, void* user, int32_t arg);
int32_t CcDiscover(Graph* graph, GraphNode* node, void* user);
int32_t BccNewRoot(Graph* graph, GraphNode* node, void* user, int32_t arg);
int32_t BccDiscover(Graph* graph, GraphNode* node, void* user);
int32_t BccTreeLink(Graph* graph, GraphLink* link, GraphNode* u, GraphNode* v, void* user);
int32_t BccBackLink(Graph* graph, GraphLink* link, GraphNode* u, GraphNode* w, void* user);
int32_t BccFinish(Graph* graph, GraphNode* node, void* user);
bool NoOtherDfsHook(const Graph* graph);
int32_t StrongDirect(Graph* graph, GraphConCompWork* work);
[[nodiscard]] int32_t StrongThin(const GraphThin* thin, GraphConComp* comp);
int32_t BiConCompDirect(Graph* graph, GraphBiConCompWork* work);

[[nodiscard]] int32_t UnionFind(const GraphThin* thin, GraphConComp* comp, GraphConCompWork* work,
                                bool depthFirstIds);

int32_t* AllocInts(EngineEnv* env, int32_t n, bool zero) {
  return static_cast<int32_t*>(
      qvmAlloc(env->pool, sizeof(int32_t) * static_cast<size_t>(std::max(n, 1)), zero ? QV_ALLOC_ZERO : 0));
}

template <typename T>
T* AllocRecord(EngineEnv* env) {
  if (env == nullptr || env->pool == nullptr) return nullptr;
  return static_cast<T*>(qvmAlloc(env->pool, sizeof(T), QV_ALLOC_ZERO));
}

EngineEnv* EnvOf(EngineEnv* parmsEnv, const Graph* graph, const GraphThin* thin) {
  if (parmsEnv != nullptr) return parmsEnv;
  if (graph != nullptr) return graph->env;
  return thin != nullptr ? thin->env : nullptr;
}

// The int options of GraphConCompParms: id, field, accepted range.
constexpr ParmIntOption kConCompOptions[] = {
    {kConCompParmAlgorithm, offsetof(GraphConCompParms, algorithm), kConCompDepthFirst, kConCompUnionFind},
    {kConCompParmThinDirected, offsetof(GraphConCompParms, thinDirected), 0, 1},
};

}  // namespace

// ================================================================ connected components

GraphConCompParms* GraphConCompParms_Create(EngineEnv* env, int32_t* status) {
  auto* parms = Parm_Create<GraphConCompParms>(env, status);
  if (parms != nullptr) parms->algorithm = kConCompDepthFirst;
  return parms;
}

GraphConCompParms* QVGR_GraphConCompParms_Create(VelmarInst* inst, int32_t* status) {
  EngineEnv* env = Velmar_Env(inst);
  if (env == nullptr) {
    if (status) *status = QV_ARGERROR;
    return nullptr;
  }
  return GraphConCompParms_Create(env, status);
}

int32_t QVGR_GraphConCompParms_Free(GraphConCompParms* parms) { return Parm_Free(parms); }

int32_t QVGR_GraphConCompParms_GetInt(GraphConCompParms* parms, int32_t id, int32_t* status) {
  return Parm_GetInt(parms, parms != nullptr ? parms->env : nullptr, kConCompOptions, id, status);
}

int32_t QVGR_GraphConCompParms_SetInt(GraphConCompParms* parms, int32_t id, int32_t value) {
  return Parm_SetInt(parms, parms != nullptr ? parms->env : nullptr, kConCompOptions, id, value);
}

int32_t QVGR_GraphConCompParms_SetPtr(GraphConCompParms* parms, int32_t id, void* ptr) {
  return parms != nullptr ? Parm_SetEnvPtr(parms->env, id, ptr) : QV_ARGERROR;
}

GraphConComp* QVGR_GraphConComp_Create(Graph* graph, GraphThin* thin, GraphConCompParms* parms, int32_t* status) {
  EngineEnv* env = EnvOf(parms != nullptr ? parms->env : nullptr, graph, thin);
  const int32_t n = graph != nullptr ? graph->n : (thin != nullptr ? thin->numNodes : -1);
  if (env == nullptr || n < 0) {
    if (status) *status = QV_ARGERROR;
    return nullptr;
  }
  auto* comp = AllocRecord<GraphConComp>(env);
  if (comp != nullptr) {
    comp->env = env;
    comp->n = n;
    comp->comp = AllocInts(env, n, true);
    if (comp->comp == nullptr) {
      QVGR_GraphConComp_Free(comp);
      comp = nullptr;
    }
  }
  if (status) *status = comp != nullptr ? QV_OK : QV_NOMEM;
  return comp;
}

int32_t QVGR_GraphConComp_Free(GraphConComp* comp) {
  if (comp == nullptr) return QV_OK;
  Env_Free(comp->env, comp->comp);
  Env_Free(comp->env, comp);
  return QV_OK;
}

GraphConCompWork* QVGR_GraphConComp_CreateWork(Graph* graph, GraphThin* thin, GraphConCompParms* parms,
                                               int32_t* status) {
  EngineEnv* env = EnvOf(parms != nullptr ? parms->env : nullptr, graph, thin);
  const int32_t n = graph != nullptr ? graph->n : (thin != nullptr ? thin->numNodes : -1);
  if (env == nullptr || n < 0) {
    if (status) *status = QV_ARGERROR;
    return nullptr;
  }
  auto* work = AllocRecord<GraphConCompWork>(env);
  int32_t rc = work != nullptr ? QV_OK : QV_NOMEM;
  if (work != nullptr) {
    work->env = env;
    work->n = n;
    const bool directed = graph != nullptr && Graph_GetDirection(graph) != 0;
    const bool unionFind = parms != nullptr && parms->algorithm == kConCompUnionFind;
    // Strong components of a thin graph make their own arrays.
    const bool thinDirected = graph == nullptr && parms != nullptr && parms->thinDirected != 0;
    if (directed) {
      work->root = AllocInts(env, n, true);
      work->number = AllocInts(env, n, true);
      work->stack = PtrStack_Create(env, n, &rc);
      if (work->root == nullptr || work->number == nullptr || work->stack == nullptr) rc = QV_NOMEM;
    } else if (!thinDirected && (unionFind || graph == nullptr)) {  // without a graph both algorithms join links
      work->parent = AllocInts(env, n, true);
      work->mark = AllocInts(env, n, true);
      if (work->parent == nullptr || work->mark == nullptr) rc = QV_NOMEM;
    }
    if (rc != QV_OK) {
      QVGR_GraphConComp_FreeWork(work);
      work = nullptr;
    }
  }
  if (status) *status = rc;
  return work;
}

int32_t QVGR_GraphConComp_FreeWork(GraphConCompWork* work) {
  if (work == nullptr) return QV_OK;
  EngineEnv* env = work->env;
  Env_Free(env, work->root);
  Env_Free(env, work->number);
  PtrStack_Free(work->stack);
  Env_Free(env, work->parent);
  Env_Free(env, work->mark);
  Env_Free(env, work);
  return QV_OK;
}

int32_t GraphConComp_CalcComp(Graph* graph, GraphThin* thin, GraphConCompParms* parms, GraphConComp* comp,
                              GraphConCompWork* work) {
  if (comp == nullptr || work == nullptr || parms == nullptr) return QV_ARGERROR;
  EngineEnv* env = parms->env;
  const int32_t direction = graph != nullptr ? Graph_GetDirection(graph) : parms->thinDirected;
  const int32_t algorithm = parms->algorithm;

  if (direction == 1 && algorithm == kConCompUnionFind)
    return Env_ReportStatus(env, LOG_LEVEL_ERROR, QVEGR_UNIONFIND_DIRECTED);

  if (direction != 0 && graph == nullptr) {  // strong components of the thin graph
    if (thin == nullptr) return QV_ARGERROR;
    return StrongThin(thin, comp);
  }
  if (direction != 0) {  // strong components
    comp->numComp = 0;
    int32_t rc = Graph_RequireInit(graph, GRATTR_SCONCOMP_INIT, u"GraphSConComp_Init", u"GraphConComp_CalcComp");
    if (rc != QV_OK) return rc;
    if (comp->n < graph->n || work->n < graph->n || work->root == nullptr || work->number == nullptr ||
        work->stack == nullptr)
      return QV_ARGERROR;
    work->counter = 0;
    work->stack->top = -1;
    work->result = comp;
    work->status = QV_OK;
    if (NoOtherDfsHook(graph)) return StrongDirect(graph, work);
    GraphHookScope hooks(graph);
    hooks.Set<GRATTR_DFS_DISCOVER>(SccDiscover);
    hooks.Set<GRATTR_DFS_FINISH>(SccFinish);
    rc = GraphDFS_Traverse(graph, work);
    return rc != QV_OK ? rc : work->status;
  }

  comp->numComp = -1;
  if (algorithm == kConCompDepthFirst && graph != nullptr) {
    int32_t rc = Graph_RequireInit(graph, GRATTR_CONCOMP_INIT, u"GraphConComp_Init", u"GraphConComp_CalcComp");
    if (rc != QV_OK) return rc;
    if (comp->n < graph->n) return QV_ARGERROR;
    GraphHookScope hooks(graph);  // the two hooks end cleared on either road
    hooks.Set<GRATTR_DFS_START>(CcNewRoot);
    hooks.Set<GRATTR_DFS_DISCOVER>(CcDiscover);
    if (GraphUDFS_CanLabelTrees(graph)) return GraphUDFS_LabelTrees(graph, comp->comp, &comp->numComp);
    rc = GraphUDFS_TraverseDeferMarks(graph, comp);  // the two hooks read no link marks
    comp->numComp += 1;
    return rc;
  }
  if (thin == nullptr) return QV_ARGERROR;
  return UnionFind(thin, comp, work, algorithm == kConCompDepthFirst);
}

GraphConComp* QVGR_GraphConComp_CalcComp(Graph* graph, GraphThin* thin, GraphConCompParms* parms, int32_t* status) {
  int32_t rc = QV_OK;
  GraphConComp* comp = QVGR_GraphConComp_Create(graph, thin, parms, &rc);
  GraphConCompWork* work = nullptr;
  if (rc == QV_OK) work = QVGR_GraphConComp_CreateWork(graph, thin, parms, &rc);
  if (rc == QV_OK) rc = GraphConComp_CalcComp(graph, thin, parms, comp, work);
  QVGR_GraphConComp_FreeWork(work);
  if (rc != QV_OK) {
    QVGR_GraphConComp_Free(comp);
    comp = nullptr;
  }
  if (status) *status = rc;
  return comp;
}

int32_t QVGR_GraphConComp_CalcCompInto(Graph* graph, GraphThin* thin, GraphConCompParms* parms, GraphConComp* comp,
                                       GraphConCompWork* work) {
  if (comp == nullptr || parms == nullptr) return QV_ARGERROR;
  int32_t rc = QV_OK;
  GraphConCompWork* own = nullptr;
  if (work == nullptr) {
    own = QVGR_GraphConComp_CreateWork(graph, thin, parms, &rc);
    if (rc != QV_OK) return rc;
    work = own;
  }
  rc = GraphConComp_CalcComp(graph, thin, parms, comp, work);
  QVGR_GraphConComp_FreeWork(own);
  return rc;
}

int32_t QVGR_GraphConComp_GetNumComp(GraphConComp* comp) { return comp != nullptr ? comp->numComp : 0; }
int32_t* QVGR_GraphConComp_GetNodeComp(GraphConComp* comp) { return comp != nullptr ? comp->comp : nullptr; }

namespace {

// ---------------------------------------------------------------- depth-first hooks

int32_t CcNewRoot(Graph*, GraphNode*, void* user, int32_t) {
  auto* comp = static_cast<GraphConComp*>(user);
  comp->numComp = comp->numComp == -1 ? 0 : comp->numComp + 1;
  return 0;
}

int32_t CcDiscover(Graph*, GraphNode* node, void* user) {
  auto* comp = static_cast<GraphConComp*>(user);
  comp->comp[node->id] = comp->numComp;
  return 0;
}

// Strong components: every discovered node starts as its own root candidate
// and goes on the stack; when a node finishes it takes the candidate of
// lowest discovery number among its successors that are still on the stack
// (component -1). A node that remains its own candidate closes a component:
// it and every node above it on the stack.
int32_t SccDiscover(Graph*, GraphNode* node, void* user) {
  auto* work = static_cast<GraphConCompWork*>(user);
  const int32_t v = node->id;
  work->result->comp[v] = -1;
  work->root[v] = v;
  work->number[v] = work->counter++;
  const int32_t rc = PtrStack_Push(work->stack, reinterpret_cast<void*>(static_cast<intptr_t>(v)));
  if (rc != QV_OK) {
    work->status = rc;
    return kHookStop;
  }
  return 0;
}

int32_t SccFinish(Graph*, GraphNode* node, void* user) {
  auto* work = static_cast<GraphConCompWork*>(user);
  int32_t* compOf = work->result->comp;
  int32_t* root = work->root;
  const int32_t* number = work->number;
  const int32_t v = node->id;
  int32_t r = root[v];
  const int32_t* ids = GraphNode_CurrentNeighborIds(node);
  for (int32_t i = 0; i < node->degree; ++i) {
    const int32_t w = ids != nullptr ? ids[i] : GraphLink_OtherEnd(node->adj[i], node)->id;
    if (compOf[w] != -1) continue;
    const int32_t w2 = root[w];
    if (number[r] >= number[w2]) {
      root[v] = w2;
      r = w2;
    }
  }
  if (r != v) return 0;
  const int32_t id = work->result->numComp;
  PtrStack* stack = work->stack;
  for (;;) {
    const auto x = static_cast<int32_t>(reinterpret_cast<intptr_t>(stack->items[stack->top--]));
    compOf[x] = id;
    if (x == v) break;
  }
  work->result->numComp = id + 1;
  return 0;
}

// ---------------------------------------------------------------- union-find

// The root of x's set, with every node on the way pointed at it. A root holds
// minus its set's size.
inline int32_t FindSet(int32_t* parent, int32_t x) {
  int32_t r = x;
  while (parent[r] >= 0) r = parent[r];
  while (parent[x] >= 0 && parent[x] != r) {
    const int32_t next = parent[x];
    parent[x] = r;
    x = next;
  }
  return r;
}

// The sets are joined by size, which keeps the finds short on large graphs;
// the labels are those of the plain rule that puts the root of a link's to
// end under the root of its from end. Under that rule a joined set's root is
// the from set's root, whichever way the trees were linked, so each set
// carries that node along (in `mark`: the result is written only once every
// link was read, so a refused thin graph leaves it as it was). Roots are
// numbered 1, 2, ... by id and a node's label is the count less its root's
// number; `parent` ends holding each node's root under that rule and `mark`
// each root's number. With `depthFirstIds` the sets are numbered as the
// depth-first walk numbers its trees instead: 0, 1, ... in the order of their
// smallest node id (`mark` then holds each root's number).
int32_t UnionFind(const GraphThin* thin, GraphConComp* comp, GraphConCompWork* work, bool depthFirstIds) {
  const int32_t n = thin->numNodes;
  if (comp->n < n || work->n < n || work->parent == nullptr || work->mark == nullptr) return QV_ARGERROR;
  int32_t* parent = work->parent;
  int32_t* lead = work->mark;
  for (int32_t i = 0; i < n; ++i) {
    parent[i] = -1;
    lead[i] = i;
  }
  const int32_t* from = thin->from;
  const int32_t* to = thin->to;
  const int32_t m = thin->numLinks;
  // The first step of both finds is fetched this many links ahead, so the
  // misses of successive links overlap.
  constexpr int32_t kAhead = 64;
  for (int32_t k = 0; k < m; ++k) {
    if (k + kAhead < m) {
      const int32_t fa = from[k + kAhead], ta = to[k + kAhead];
      if (fa >= 0 && fa < n) __builtin_prefetch(parent + fa);
      if (ta >= 0 && ta < n) __builtin_prefetch(parent + ta);
    }
    const int32_t f = from[k];
    const int32_t t = to[k];
    // A thin graph whose node count was set below its ids is refused rather
    // than read out of bounds.
    if (f < 0 || f >= n || t < 0 || t >= n) return QV_ARGERROR;
    const int32_t a = FindSet(parent, f);
    const int32_t b = FindSet(parent, t);
    if (a == b) continue;
    const int32_t size = parent[a] + parent[b];
    if (parent[a] <= parent[b]) {  // a's set is at least as large
      parent[b] = a;
      parent[a] = size;
    } else {
      lead[b] = parent[a] == -1 ? a : lead[a];  // a node alone leads itself: no read of a cold entry
      parent[a] = b;
      parent[b] = size;
    }
  }
  if (depthFirstIds) {
    // In id order, a node whose set has no number yet is its smallest.
    int32_t* number = work->mark;  // the leads are not needed for this numbering
    std::fill(number, number + n, -1);
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t r = FindSet(parent, i);
      if (number[r] < 0) number[r] = count++;
      comp->comp[i] = number[r];
    }
    comp->numComp = count;
    return QV_OK;
  }
  for (int32_t i = 0; i < n; ++i)
    if (parent[i] >= 0) parent[i] = FindSet(parent, i);  // roots keep their sizes until every node is done
  // Each entry is read only at its own index here, so it can be rewritten.
  for (int32_t i = 0; i < n; ++i) parent[i] = lead[parent[i] < 0 ? i : parent[i]];
  // The plain rule's roots are the leads, the nodes that are now their own
  // parent; their numbers take the leads' place.
  int32_t* mark = work->mark;
  int32_t count = 0;
  for (int32_t i = 0; i < n; ++i) mark[i] = parent[i] == i ? ++count : 0;
  comp->numComp = count;
  for (int32_t i = 0; i < n; ++i) comp->comp[i] = count - mark[parent[i]];
  return QV_OK;
}

}  // namespace

// ================================================================ biconnected components

GraphBiConCompParms* GraphBiConCompParms_Create(EngineEnv* env, int32_t* status) {
  return Parm_Create<GraphBiConCompParms>(env, status);
}

GraphBiConCompParms* QVGR_GraphBiConCompParms_Create(VelmarInst* inst, int32_t* status) {
  EngineEnv* env = Velmar_Env(inst);
  if (env == nullptr) {
    if (status) *status = QV_ARGERROR;
    return nullptr;
  }
  return GraphBiConCompParms_Create(env, status);
}

int32_t QVGR_GraphBiConCompParms_Free(GraphBiConCompParms* parms) { return Parm_Free(parms); }

int32_t QVGR_GraphBiConCompParms_SetPtr(GraphBiConCompParms* parms, int32_t id, void* ptr) {
  return parms != nullptr ? Parm_SetEnvPtr(parms->env, id, ptr) : QV_ARGERROR;
}

GraphBiConComp* QVGR_GraphBiConComp_Create(Graph* graph, GraphBiConCompParms* parms, int32_t* status) {
  EngineEnv* env = EnvOf(parms != nullptr ? parms->env : nullptr, graph, nullptr);
  if (graph == nullptr || env == nullptr) {
    if (status) *status = QV_ARGERROR;
    return nullptr;
  }
  auto* comp = AllocRecord<GraphBiConComp>(env);
  if (comp != nullptr) {
    comp->env = env;
    comp->n = graph->n;
    comp->numLinks = graph->numLinks;
    comp->linkComp = AllocInts(env, graph->numLinks, true);
    comp->articulation = AllocInts(env, graph->n, true);
    if (comp->linkComp == nullptr || comp->articulation == nullptr) {
      QVGR_GraphBiConComp_Free(comp);
      comp = nullptr;
    }
  }
  if (status) *status = comp != nullptr ? QV_OK : QV_NOMEM;
  return comp;
}

int32_t QVGR_GraphBiConComp_Free(GraphBiConComp* comp) {
  if (comp == nullptr) return QV_OK;
  Env_Free(comp->env, comp->linkComp);
  Env_Free(comp->env, comp->articulation);
  Env_Free(comp->env, comp);
  return QV_OK;
}

GraphBiConCompWork* QVGR_GraphBiConComp_CreateWork(Graph* graph, GraphBiConCompParms* parms, int32_t* status) {
  EngineEnv* env = EnvOf(parms != nullptr ? parms->env : nullptr, graph, nullptr);
  if (graph == nullptr || env == nullptr) {
    if (status) *status = QV_ARGERROR;
    return nullptr;
  }
  auto* work = AllocRecord<GraphBiConCompWork>(env);
  int32_t rc = work != nullptr ? QV_OK : QV_NOMEM;
  if (work != nullptr) {
    const int32_t n = graph->n;
    const int32_t perBlock = std::max(10, graph->numLinks / 2);
    work->env = env;
    work->n = n;
    work->parent = AllocInts(env, n, true);
    work->discovery = AllocInts(env, n, true);
    work->low = AllocInts(env, n, true);
    work->entries = BlockPool_Create(env, static_cast<int32_t>(sizeof(BiConCompEntry)), perBlock);
    work->stack = PtrStack_Create(env, perBlock, &rc);
    if (work->parent == nullptr || work->discovery == nullptr || work->low == nullptr || work->entries == nullptr ||
        work->stack == nullptr)
      rc = QV_NOMEM;
    if (rc != QV_OK) {
      QVGR_GraphBiConComp_FreeWork(work);
      work = nullptr;
    }
  }
  if (status) *status = rc;
  return work;
}

int32_t QVGR_GraphBiConComp_FreeWork(GraphBiConCompWork* work) {
  if (work == nullptr) return QV_OK;
  EngineEnv* env = work->env;
  Env_Free(env, work->parent);
  Env_Free(env, work->discovery);
  Env_Free(env, work->low);
  BlockPool_Free(work->entries);
  PtrStack_Free(work->stack);
  Env_Free(env, work);
  return QV_OK;
}

int32_t GraphBiConComp_CalcComp(Graph* graph, GraphBiConCompParms* parms, GraphBiConComp* comp,
                                GraphBiConCompWork* work) {
  if (comp == nullptr || parms == nullptr || graph == nullptr) return QV_ARGERROR;
  EngineEnv* env = parms->env;
  if (Graph_GetDirection(graph) != 0) {
    static constexpr char16_t kName[] = u"bi-connected components";
    if (env != nullptr && env->log != nullptr)
      env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, QVEGR_UNDIRECTED_ONLY,
                         static_cast<int32_t>(sizeof(kName) / sizeof(kName[0]) - 1), kName);
    return QVEGR_UNDIRECTED_ONLY;
  }
  int32_t rc = Graph_RequireInit(graph, GRATTR_BICONCOMP_INIT, u"GraphBiConComp_Init", u"GraphBiConComp_CalcComp");
  if (rc != QV_OK) return rc;
  if (comp->n < graph->n || comp->numLinks < graph->numLinks) return QV_ARGERROR;

  GraphBiConCompWork* own = nullptr;
  if (work == nullptr) {
    own = QVGR_GraphBiConComp_CreateWork(graph, parms, &rc);
    if (rc != QV_OK) return rc;
    work = own;
  }
  if (work->n < graph->n || work->stack == nullptr || work->entries == nullptr) {
    QVGR_GraphBiConComp_FreeWork(own);
    return QV_ARGERROR;
  }
  work->counter = 0;
  work->stack->top = -1;
  work->rootChildren = 0;
  work->result = comp;
  work->status = QV_OK;
  for (int32_t i = 0; i < comp->n; ++i) comp->articulation[i] = 0;
  for (int32_t k = 0; k < comp->numLinks; ++k) comp->linkComp[k] = -1;
  if (NoOtherDfsHook(graph)) {
    rc = BiConCompDirect(graph, work);
  } else {
    GraphHookScope hooks(graph);
    hooks.Set<GRATTR_DFS_START>(BccNewRoot);
    hooks.Set<GRATTR_DFS_DISCOVER>(BccDiscover);
    hooks.Set<GRATTR_DFS_FINISH>(BccFinish);
    hooks.Set<GRATTR_DFS_BACK_LINK>(BccBackLink);
    hooks.Set<GRATTR_DFS_TREE_LINK>(BccTreeLink);
    rc = GraphDFS_Traverse(graph, work);
  }
  if (rc == QV_OK) rc = work->status;
  int32_t flagged = 0;
  for (int32_t i = 0; i < comp->n; ++i) flagged += comp->articulation[i] != 0 ? 1 : 0;
  comp->numArt = flagged;
  QVGR_GraphBiConComp_FreeWork(own);
  return rc;
}

GraphBiConComp* QVGR_GraphBiConComp_CalcComp(Graph* graph, GraphBiConCompParms* parms, int32_t* status) {
  int32_t rc = QV_OK;
  GraphBiConComp* comp = QVGR_GraphBiConComp_Create(graph, parms, &rc);
  if (rc == QV_OK) rc = GraphBiConComp_CalcComp(graph, parms, comp, nullptr);
  if (rc != QV_OK) {
    QVGR_GraphBiConComp_Free(comp);
    comp = nullptr;
  }
  if (status) *status = rc;
  return comp;
}

int32_t QVGR_GraphBiConComp_GetNumComp(GraphBiConComp* comp) { return comp != nullptr ? comp->numComp : 0; }
int32_t* QVGR_GraphBiConComp_GetLinkComp(GraphBiConComp* comp) { return comp != nullptr ? comp->linkComp : nullptr; }
int32_t* QVGR_GraphBiConComp_GetArticulation(GraphBiConComp* comp) {
  return comp != nullptr ? comp->articulation : nullptr;
}

namespace {

// ---------------------------------------------------------------- biconnected hooks

// Pushes (link number, node). A failed push stores QV_NOMEM and stops the
// walk, so the calculation reports it instead of numbering from a short stack.
int32_t BccPush(Graph* graph, GraphBiConCompWork* work, const GraphLink* link, int32_t node) {
  auto* e = static_cast<BiConCompEntry*>(BlockPool_Alloc(work->entries));
  int32_t rc = e != nullptr ? QV_OK : QV_NOMEM;
  if (e != nullptr) {
    e->link = GraphLink_GetId(graph, link);
    e->node = node;
    rc = PtrStack_Push(work->stack, e);
  }
  if (rc != QV_OK) {
    work->status = rc;
    return kHookStop;
  }
  return 0;
}

int32_t BccNewRoot(Graph*, GraphNode* node, void* user, int32_t) {
  auto* work = static_cast<GraphBiConCompWork*>(user);
  work->parent[node->id] = node->id;
  work->rootChildren = 0;
  return 0;
}

int32_t BccDiscover(Graph*, GraphNode* node, void* user) {
  auto* work = static_cast<GraphBiConCompWork*>(user);
  const int32_t time = ++work->counter;
  work->discovery[node->id] = time;
  work->low[node->id] = time;
  return 0;
}

int32_t BccTreeLink(Graph* graph, GraphLink* link, GraphNode* u, GraphNode* v, void* user) {
  auto* work = static_cast<GraphBiConCompWork*>(user);
  if (work->parent[u->id] == u->id) ++work->rootChildren;
  work->parent[v->id] = u->id;
  return BccPush(graph, work, link, u->id);
}

int32_t BccBackLink(Graph* graph, GraphLink* link, GraphNode* u, GraphNode* w, void* user) {
  auto* work = static_cast<GraphBiConCompWork*>(user);
  if (w->id == work->parent[u->id]) return 0;
  work->low[u->id] = std::min(work->low[u->id], work->discovery[w->id]);
  return BccPush(graph, work, link, u->id);
}

int32_t BccFinish(Graph*, GraphNode* node, void* user) {
  auto* work = static_cast<GraphBiConCompWork*>(user);
  GraphBiConComp* comp = work->result;
  const int32_t v = node->id;
  const int32_t u = work->parent[v];
  if (u == v) {  // a root
    if (work->rootChildren >= 2) comp->articulation[v] = 1;
    return 0;
  }
  work->low[u] = std::min(work->low[u], work->low[v]);
  if (work->low[v] < work->discovery[u]) return 0;
  if (work->parent[u] != u) comp->articulation[u] = 1;
  const int32_t id = comp->numComp;
  PtrStack* stack = work->stack;
  auto assign = [&](const BiConCompEntry* e) {
    if (e->link >= 0 && e->link < comp->numLinks) comp->linkComp[e->link] = id;
  };
  while (stack->top >= 0) {
    const auto* e = static_cast<const BiConCompEntry*>(stack->items[stack->top]);
    if (work->discovery[e->node] < work->discovery[v]) break;
    --stack->top;
    assign(e);
  }
  if (stack->top >= 0) assign(static_cast<const BiConCompEntry*>(stack->items[stack->top--]));
  comp->numComp = id + 1;
  return 0;
}

// ---------------------------------------------------------------- direct walks

// No depth-first hook installed: the calculations below may then run their
// own walk instead of the hooked one.
bool NoOtherDfsHook(const Graph* graph) {
  return GraphUDFS_CanLabelTrees(graph) && Graph_GetHookT<GRATTR_DFS_START>(graph) == nullptr &&
         Graph_GetHookT<GRATTR_DFS_DISCOVER>(graph) == nullptr;
}

// What the depth-first walk checks before it starts, and the offset of the
// node colour it sets.
int32_t CheckWalk(const Graph* graph, int64_t* colourOff) {
  const int32_t rc = Graph_RequireInit(graph, GRATTR_DFS_INIT, u"GraphDFS_Init", u"GraphDFS_Traverse");
  if (rc != QV_OK) return rc;
  if (!graph->finalized || graph->nodes == nullptr) return QV_ARGERROR;
  *colourOff = AttrLayout_FieldOffset(graph->nodeLayout, NODEATTR_COLOR);
  return *colourOff < 0 ? QV_ARGERROR : QV_OK;
}

// A node's scan in the biconnected walk: its other-end ids (null when it
// has none cached), its link records, its degree and its first other-end id
// (-1 for none), in one slot by id, so a visit reads one record instead of
// the node's, and its first entry is examined while its arrays are still
// on their way.
struct WalkSlot {
  const int32_t* ids;
  GraphLink** adj;
  int32_t degree;
  int32_t first;
};

// The closed mark of the strong walks' state: a closed node's component id
// with this bit, above every discovery number, so no minimum takes it.
constexpr uint32_t kStrongClosed = uint32_t{1} << 31;

// A node v of the strong walks whose scan ended with low link lv: when that
// is its own discovery number it closes a component, the open nodes down to
// v taking the next id with the closed mark. Returns what v hands to its
// parent's low link.
inline uint32_t StrongFinish(int32_t v, uint32_t lv, uint32_t disc, uint32_t* state, const int32_t* open,
                             int32_t* top, uint32_t* numComp) {
  if (lv != disc) return lv;
  const uint32_t id = kStrongClosed | (*numComp)++;
  for (;;) {
    const int32_t x = open[(*top)--];
    state[x] = id;
    if (x == v) break;
  }
  return id;
}

// One entry x of a scan: true when x is not yet reached (the walk goes down
// to it), else x's state lowers *lv.
inline bool StrongUnreached(const uint32_t* state, int32_t x, uint32_t* lv) {
  const uint32_t lx = state[x];
  if (lx == 0) return true;
  *lv = std::min(*lv, lx);
  return false;
}

// The strong walk of both layouts, in one pass: roots by id, each node's
// entries in its layout's order, the low-link form of the hooked walk's
// candidate rule. `state` (the result array, n entries, read as unsigned)
// holds 0 for a node not yet reached, otherwise the smallest discovery
// number the node reaches among nodes still open, and for a node whose
// component is closed its component id with the top bit set, above every
// discovery number. A successor then costs one read, since a closed node
// never lowers a minimum, and closing a component writes its id where its
// state was; at the end the marks are cleared and the ids remain. The open
// nodes wait on the stack `open` (n entries), and the walk's frames (n)
// hold a node's scan, so going back up to a node reads only the top of the
// frames. The layout supplies the scan:
// - Frame: a node's scan, with its `node` and discovery number `disc`;
// - Enter(f, v, disc): starts v's scan in frame f;
// - Scan(f, state, &lv): goes on with f's scan where it stopped, lowering
//   lv to the state of every entry already reached, and returns the first
//   entry not yet reached (its place kept in f), or -1 at the scan's end.
// Returns the number of components; *discovered gets the nodes numbered.
template <typename Layout>
uint32_t StrongWalk(Layout& layout, int32_t n, typename Layout::Frame* frames, uint32_t* state, int32_t* open,
                    uint32_t* discovered) {
  using Frame = typename Layout::Frame;
  std::memset(state, 0, sizeof(uint32_t) * static_cast<size_t>(n));
  int32_t top = -1;
  uint32_t counter = 0;
  uint32_t numComp = 0;
  auto enter = [&](Frame* f, int32_t v) {
    layout.Enter(f, v, ++counter);
    state[v] = counter;
    open[++top] = v;
  };
  for (int32_t r = 0; r < n; ++r) {
    if (state[r] != 0) continue;
    Frame* f = frames;
    enter(f, r);
    for (;;) {
      const int32_t v = f->node;
      uint32_t lv = state[v];
      const int32_t w = layout.Scan(f, state, &lv);
      state[v] = lv;
      if (w >= 0) {  // descend
        enter(++f, w);
        continue;
      }
      // v finishes.
      lv = StrongFinish(v, lv, f->disc, state, open, &top, &numComp);
      if (f == frames) break;
      --f;  // the parent's tree entry
      const int32_t p = f->node;
      state[p] = std::min(state[p], lv);
    }
  }
  for (int32_t v = 0; v < n; ++v) state[v] &= ~kStrongClosed;
  *discovered = counter;
  return numComp;
}

// The full graph's adjacency for the strong walk. A node's scan needs only
// its other-end ids and degree (its link records only when it has no ids),
// and its slot also holds the first id (-1 for none), so a walk that goes
// down a node's first entry reads the state and slot of that successor
// while the node's id array is still on its way.
struct StrongGraphLayout {
  struct Slot {
    const int32_t* ids;
    int32_t degree;
    int32_t first;
  };
  struct Frame {
    const int32_t* ids;
    int32_t degree;
    int32_t next;
    int32_t node;
    uint32_t disc;
  };
  static constexpr int32_t kAhead = 8;  // entries ahead in a scan whose state and slot are fetched

  const Slot* slots;
  GraphNode* const* nodes;
  int32_t first = -1;  // the first entry of the node entered last

  void Enter(Frame* f, int32_t v, uint32_t disc) {
    const Slot& s = slots[v];
    *f = {s.ids, s.degree, 0, v, disc};
    first = s.first;
  }

  int32_t Scan(Frame* f, const uint32_t* state, uint32_t* low) {
    const int32_t v = f->node;
    uint32_t lv = *low;
    int32_t i = f->next;
    int32_t w = -1;
    if (i == 0 && first >= 0) {  // the first entry, from the slot
      __builtin_prefetch(f->ids);
      __builtin_prefetch(slots + first);
      i = 1;
      if (StrongUnreached(state, first, &lv)) w = first;
    }
    const int32_t* ids = f->ids;
    const int32_t degree = f->degree;
    if (w < 0 && i == 1 && ids != nullptr) {
      // Past the first entry: the state and slot of the next ones are
      // asked for at once, so their misses overlap.
      for (int32_t j = 1, end = std::min(degree, kAhead + 1); j < end; ++j) {
        __builtin_prefetch(state + ids[j]);
        __builtin_prefetch(slots + ids[j]);
      }
    }
    while (w < 0 && i < degree) {
      int32_t x;
      if (ids != nullptr) {
        if (i + kAhead < degree) {
          __builtin_prefetch(state + ids[i + kAhead]);
          __builtin_prefetch(slots + ids[i + kAhead]);
        }
        x = ids[i];
      } else {
        x = GraphLink_OtherEnd(nodes[v]->adj[i], nodes[v])->id;
      }
      ++i;
      if (StrongUnreached(state, x, &lv)) {
        w = x;
        break;
      }
    }
    *low = lv;
    f->next = i;
    return w;
  }
};

// The thin graph's links laid out by from end (node v's entries are
// ends[start[v]] .. ends[start[v + 1] - 1]) for the strong walk.
struct StrongThinLayout {
  struct Frame {
    int32_t node;
    uint32_t next;  // entry of `ends`
    uint32_t disc;
  };
  static constexpr uint32_t kAhead = 8;  // entries ahead in a scan whose state and start are fetched

  const uint32_t* start;
  const int32_t* ends;

  void Enter(Frame* f, int32_t v, uint32_t disc) {
    *f = {v, start[v], disc};
    __builtin_prefetch(ends + f->next);
  }

  int32_t Scan(Frame* f, const uint32_t* state, uint32_t* low) {
    const int32_t v = f->node;
    uint32_t lv = *low;
    uint32_t i = f->next;
    const uint32_t end = start[v + 1];
    if (i == start[v]) {  // a new scan: the first entries' misses overlap
      for (uint32_t j = i, last = std::min(end, i + kAhead); j < last; ++j) {
        __builtin_prefetch(state + ends[j]);
        __builtin_prefetch(start + ends[j]);
      }
    }
    int32_t w = -1;
    while (i < end) {
      if (i + kAhead < end) {
        __builtin_prefetch(state + ends[i + kAhead]);
        __builtin_prefetch(start + ends[i + kAhead]);
      }
      const int32_t x = ends[i++];
      if (StrongUnreached(state, x, &lv)) {
        w = x;
        break;
      }
    }
    *low = lv;
    f->next = i;
    return w;
  }
};

// Strong components by the hooked walk's rule, in one pass: the walk visits
// the same nodes in the same order (roots by id, entries in adjacency order),
// so the same nodes close components, in the same order, and the component
// ids come out the same. The walk's state is kept in the result array and
// the open nodes in `root`, which only the hooked walk uses.
int32_t StrongDirect(Graph* graph, GraphConCompWork* work) {
  int64_t colourOff = -1;
  int32_t rc = CheckWalk(graph, &colourOff);
  if (rc != QV_OK) return rc;
  using Layout = StrongGraphLayout;
  const int32_t n = graph->n;
  EngineEnv* env = graph->env;
  const auto count = static_cast<size_t>(std::max(n, 1));
  auto* slots = static_cast<Layout::Slot*>(qvmAlloc(env->pool, sizeof(Layout::Slot) * count, 0));
  auto* frames = static_cast<Layout::Frame*>(qvmAlloc(env->pool, sizeof(Layout::Frame) * count, 0));
  auto release = [&](int32_t status) {
    Env_Free(env, slots);
    Env_Free(env, frames);
    return status;
  };
  if (slots == nullptr || frames == nullptr) return release(QV_NOMEM);
  GraphNode** nodes = graph->nodes;
  // Nothing below can fail, so every node gets the colour a complete walk
  // leaves (black) in the same pass.
  for (int32_t v = 0; v < n; ++v) {
    GraphNode* node = nodes[v];
    const int32_t* ids = GraphNode_CurrentNeighborIds(node);
    slots[v] = {ids, node->degree, ids != nullptr && node->degree > 0 ? ids[0] : -1};
    *reinterpret_cast<int32_t*>(static_cast<char*>(node->attrs) + colourOff) = 2;
  }
  Layout layout{slots, nodes};
  uint32_t counter = 0;
  const uint32_t numComp =
      StrongWalk(layout, n, frames, reinterpret_cast<uint32_t*>(work->result->comp), work->root, &counter);
  work->counter = static_cast<int32_t>(counter);
  work->result->numComp = static_cast<int32_t>(numComp);
  return release(QV_OK);
}

// Strong components of a directed thin graph by the rule of StrongDirect:
// the links laid out by from end (a counting sort), each node's in ascending
// order of to end, which is the full graph's adjacency order (a repeated link
// or a self link changes no low link), and the same walk with the same state
// in the result array. Memory: 4 bytes per link and 20 per node beside the
// result. A link whose ends lie outside the node count is refused before the
// result is touched.
int32_t StrongThin(const GraphThin* thin, GraphConComp* comp) {
  const int32_t n = thin->numNodes;
  const int32_t m = thin->numLinks;
  if (n < 0 || m < 0 || comp->n < n) return QV_ARGERROR;
  const int32_t* from = thin->from;
  const int32_t* to = thin->to;
  for (int32_t k = 0; k < m; ++k)
    if (from[k] < 0 || from[k] >= n || to[k] < 0 || to[k] >= n) return QV_ARGERROR;
  using Layout = StrongThinLayout;
  EngineEnv* env = thin->env;
  auto* start = static_cast<uint32_t*>(qvmAlloc(env->pool, sizeof(uint32_t) * (static_cast<size_t>(n) + 1), 0));
  auto* ends = AllocInts(env, m, false);
  auto* open = AllocInts(env, n, false);
  auto* frames =
      static_cast<Layout::Frame*>(qvmAlloc(env->pool, sizeof(Layout::Frame) * static_cast<size_t>(std::max(n, 1)), 0));
  auto release = [&](int32_t status) {
    Env_Free(env, start);
    Env_Free(env, ends);
    Env_Free(env, open);
    Env_Free(env, frames);
    return status;
  };
  if (start == nullptr || ends == nullptr || open == nullptr || frames == nullptr) return release(QV_NOMEM);
  std::fill(start, start + n + 1, 0u);
  for (int32_t k = 0; k < m; ++k) ++start[from[k] + 1];
  for (int32_t v = 0; v < n; ++v) start[v + 1] += start[v];
  // The place of the link this many ahead is asked for, so that the misses
  // of the scattered writes overlap.
  constexpr int32_t kPlaceAhead = 16;
  for (int32_t k = 0; k < m; ++k) {
    if (k + kPlaceAhead < m) __builtin_prefetch(ends + start[from[k + kPlaceAhead]], 1);
    ends[start[from[k]]++] = to[k];
  }
  for (int32_t v = n; v > 0; --v) start[v] = start[v - 1];  // each start moved to the next node's
  start[0] = 0;
  for (int32_t v = 0; v < n; ++v) std::sort(ends + start[v], ends + start[v + 1]);

  Layout layout{start, ends};
  uint32_t counter = 0;
  comp->numComp = static_cast<int32_t>(StrongWalk(layout, n, frames, reinterpret_cast<uint32_t*>(comp->comp), open,
                                                  &counter));
  return release(QV_OK);
}

// Biconnected components by the hooked walk's rule with the hooks' work
// inline: the same visiting order, the same stack of link entries and the
// same component numbers. The only state by node is the discovery number (0
// for a node not yet reached); a node's scan (ids, links, degree, next
// entry), low point and parent live in the walk's frame at its depth, so
// going back up to a node reads only the top of the frames. In an undirected
// walk every reached neighbour is an ancestor (discovered earlier, still
// open) or a descendant (discovered later, finished), so the discovery
// numbers alone tell a back link from the other end's copy of one. An entry
// is the link record alone: what lies above a node's tree link on the stack
// was pushed from its subtree, so a component closing at that node pops down
// to the tree link, whose place its frame keeps. A link's id is read only
// when its component is assigned, with the records of the entries below
// fetched ahead.
int32_t BiConCompDirect(Graph* graph, GraphBiConCompWork* work) {
  int64_t colourOff = -1;
  int32_t rc = CheckWalk(graph, &colourOff);
  if (rc != QV_OK) return rc;
  struct Frame {
    const int32_t* ids;
    GraphLink** adj;
    int64_t base;  // the place of the tree link into the node (-1 at a root)
    int32_t degree;
    int32_t node;
    int32_t next;
    int32_t disc;
    int32_t low;
  };
  const int32_t n = graph->n;
  const int64_t idOff = AttrLayout_FieldOffset(graph->linkLayout, LINKATTR_ID);
  EngineEnv* env = work->env;
  const auto count = static_cast<size_t>(std::max(n, 1));
  auto* frames = static_cast<Frame*>(qvmAlloc(env->pool, sizeof(Frame) * count, 0));
  auto* slots = static_cast<WalkSlot*>(qvmAlloc(env->pool, sizeof(WalkSlot) * count, 0));
  int64_t capacity = std::max<int64_t>(16, graph->numLinks / 2);
  using Entry = const GraphLink*;
  auto* entries = static_cast<Entry*>(qvmAlloc(env->pool, sizeof(Entry) * static_cast<size_t>(capacity), 0));
  auto release = [&](int32_t status) {
    Env_Free(env, frames);
    Env_Free(env, slots);
    Env_Free(env, entries);
    return status;
  };
  if (frames == nullptr || slots == nullptr || entries == nullptr) return release(QV_NOMEM);
  GraphNode** nodes = graph->nodes;
  for (int32_t v = 0; v < n; ++v) {
    GraphNode* node = nodes[v];
    const int32_t* ids = GraphNode_CurrentNeighborIds(node);
    slots[v] = {ids, node->adj, node->degree, ids != nullptr && node->degree > 0 ? ids[0] : -1};
    *reinterpret_cast<int32_t*>(static_cast<char*>(node->attrs) + colourOff) = 2;
  }
  GraphBiConComp* comp = work->result;
  int32_t* disc = work->discovery;
  int32_t* linkComp = comp->linkComp;
  int32_t* articulation = comp->articulation;
  const int32_t numLinks = comp->numLinks;
  int64_t top = -1;
  int32_t counter = 0;
  int32_t numComp = comp->numComp;
  std::memset(disc, 0, sizeof(int32_t) * count);  // white
  auto push = [&](const GraphLink* link) {
    if (top + 1 == capacity) {
      const int64_t grown = capacity * 2;
      auto* bigger = static_cast<Entry*>(qvmAlloc(env->pool, sizeof(Entry) * static_cast<size_t>(grown), 0));
      if (bigger == nullptr) return false;
      std::memcpy(bigger, entries, sizeof(Entry) * static_cast<size_t>(capacity));
      Env_Free(env, entries);
      entries = bigger;
      capacity = grown;
    }
    entries[++top] = link;
    return true;
  };
  constexpr int64_t kLinkAhead = 16;  // entries below the top whose link record is fetched
  constexpr int64_t kAttrsAhead = 8;  // and whose attribute record is fetched
  auto pop = [&]() {
    if (top >= kLinkAhead) __builtin_prefetch(entries[top - kLinkAhead]);
    if (top >= kAttrsAhead) __builtin_prefetch(entries[top - kAttrsAhead]->attrs);
    const GraphLink* link = entries[top--];
    const int32_t id = idOff >= 0 && link->attrs != nullptr
                           ? *reinterpret_cast<const int32_t*>(static_cast<const char*>(link->attrs) + idOff)
                           : -1;
    if (id >= 0 && id < numLinks) linkComp[id] = numComp;
  };
  auto enter = [&](Frame* f, int32_t v, int64_t base) {
    const WalkSlot& s = slots[v];
    disc[v] = ++counter;
    *f = {s.ids, s.adj, base, s.degree, v, 0, counter, counter};
    return s.first;
  };
  constexpr int32_t kDiscAhead = 8;  // entries ahead in a scan whose end's discovery number and slot are fetched
  for (int32_t r = 0; r < n && rc == QV_OK; ++r) {
    if (disc[r] != 0) continue;
    int32_t rootChildren = 0;
    Frame* f = frames;
    int32_t first = enter(f, r, -1);
    while (rc == QV_OK) {
      const int32_t u = f->node;
      const int32_t parent = f != frames ? f[-1].node : u;
      const int32_t* ids = f->ids;
      GraphLink** adj = f->adj;
      const int32_t degree = f->degree;
      int32_t i = f->next;
      bool descended = false;
      while (i < degree) {
        int32_t v;
        if (ids != nullptr && i == 0) {  // the first entry, from the slot
          v = first;
          __builtin_prefetch(ids);
          __builtin_prefetch(adj);
          __builtin_prefetch(slots + v);
        } else if (ids != nullptr) {
          if (i == 1) {
            // Past the first entry: the discovery numbers and slots of the
            // next ones are asked for at once, so their misses overlap.
            for (int32_t j = 1, end = std::min(degree, kDiscAhead + 1); j < end; ++j) {
              __builtin_prefetch(disc + ids[j]);
              __builtin_prefetch(slots + ids[j]);
            }
          }
          if (i + kDiscAhead < degree) {
            __builtin_prefetch(disc + ids[i + kDiscAhead]);
            __builtin_prefetch(slots + ids[i + kDiscAhead]);
          }
          v = ids[i];
        } else {
          if (adj[i] == nullptr) {
            rc = QV_ARGERROR;
            break;
          }
          v = GraphLink_OtherEnd(adj[i], nodes[u])->id;
        }
        ++i;
        const int32_t dv = disc[v];
        if (dv == 0) {  // a tree link
          if (f == frames) ++rootChildren;
          if (!push(adj[i - 1])) {
            rc = QV_NOMEM;
            break;
          }
          f->next = i;
          first = enter(++f, v, top);
          descended = true;
          break;
        }
        if (dv <= f->disc && v != parent) {  // a back link to an ancestor (or a self link)
          f->low = std::min(f->low, dv);
          if (!push(adj[i - 1])) {
            rc = QV_NOMEM;
            break;
          }
        }
      }
      if (descended || rc != QV_OK) continue;
      // u finishes.
      if (f == frames) {  // the root
        if (rootChildren >= 2) articulation[u] = 1;
        break;
      }
      const int32_t lu = f->low;
      const int64_t base = f->base;
      Frame& p = *--f;
      p.low = std::min(p.low, lu);
      if (lu < p.disc) continue;
      if (f != frames) articulation[p.node] = 1;
      while (top >= base) pop();
      ++numComp;
    }
  }
  comp->numComp = numComp;
  work->counter = counter;
  return release(rc);
}

}  // namespace
