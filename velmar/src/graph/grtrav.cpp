// Breadth-first and depth-first walks over a Graph (see grtrav.h).
#include "graph/grtrav.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "graph/grattr.h"
#include "graph/graph.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

constexpr int32_t kWhite = 0;
constexpr int32_t kGrey = 1;
constexpr int32_t kBlack = 2;

// A walk ends either normally, because a hook returned 2 (status 0), or with
// a failure status.
enum class Step { kGo, kStop };

inline bool Stops(int32_t hookValue) { return hookValue == kHookStop; }

void* AllocInts(EngineEnv* env, int32_t n) {
  return qvmAlloc(env->pool, sizeof(int32_t) * static_cast<size_t>(std::max(n, 1)), QV_ALLOC_ZERO);
}

// ---------------------------------------------------------------- depth-first

// Every link's LINKATTR_VISITED mark at `visitedOff` set to `mark`, in the
// order of the link list.
void SetAllMarks(const Graph* g, int64_t visitedOff, int32_t mark) {
  for (PtrListNode* ln = g->links->head; ln != nullptr; ln = ln->next)
    *reinterpret_cast<int32_t*>(static_cast<char*>(static_cast<GraphLink*>(ln->data)->attrs) + visitedOff) = mark;
}

// A node's id array and degree by id, for the scans that read other ends'
// ids only: entering a node costs one miss here and one on its ids instead of
// a chain through the node array and the node record. Null ids: the other
// ends come through the links.
struct IdSlot {
  const int32_t* ids;
  int32_t degree;
};

struct DfsHooks {
  GraphNodeHook initNode;
  GraphRootHook start;
  GraphNodeHook discover;
  GraphNodeHook finish;
  GraphLinkHook examine;
  GraphLinkHook tree;
  GraphLinkHook back;

  explicit DfsHooks(const Graph* g)
      : initNode(Graph_GetHookT<GRATTR_DFS_INIT_NODE>(g)),
        start(Graph_GetHookT<GRATTR_DFS_START>(g)),
        discover(Graph_GetHookT<GRATTR_DFS_DISCOVER>(g)),
        finish(Graph_GetHookT<GRATTR_DFS_FINISH>(g)),
        examine(Graph_GetHookT<GRATTR_DFS_EXAMINE_LINK>(g)),
        tree(Graph_GetHookT<GRATTR_DFS_TREE_LINK>(g)),
        back(Graph_GetHookT<GRATTR_DFS_BACK_LINK>(g)) {}
};

// The state of one depth-first walk. The colour lives in NODEATTR_COLOR, where
// hooks may read it; `colour` mirrors it by node id so the scan does not touch
// the node records of ends it does not enter.
template <bool Undirected>
class DepthFirstWalk {
 public:
  DepthFirstWalk(Graph* graph, void* user, bool deferMarks)
      : graph_(graph), user_(user), hooks_(graph), deferMarks_(deferMarks) {}
  ~DepthFirstWalk() {
    Env_Free(graph_->env, resume_);
    Env_Free(graph_->env, colour_);
    Env_Free(graph_->env, slots_);
    PtrStack_Free(stack_);
  }
  DepthFirstWalk(const DepthFirstWalk&) = delete;
  DepthFirstWalk& operator=(const DepthFirstWalk&) = delete;

  int32_t Run();

 private:
  void SetColour(GraphNode* node, int32_t c) {
    colour_[node->id] = static_cast<uint8_t>(c);
    *reinterpret_cast<int32_t*>(static_cast<char*>(node->attrs) + colourOff_) = c;
  }
  // Visit follows the links; VisitLinkless, used when no link hook is
  // installed, reads the other ends' ids from the nodes' id arrays and never
  // touches a link record (the undirected walk's marks are then written
  // afterwards, MarkExamined).
  [[nodiscard]] Step Visit(GraphNode* root, int32_t* status);
  [[nodiscard]] Step VisitLinkless(GraphNode* root, int32_t* status);
  void MarkExamined(bool complete);
  void ClearMarks() { SetAllMarks(graph_, visitedOff_, 0); }
  int32_t* Mark(const GraphLink* link) const {
    return reinterpret_cast<int32_t*>(static_cast<char*>(link->attrs) + visitedOff_);
  }

  Graph* graph_;
  void* user_;
  DfsHooks hooks_;
  bool deferMarks_;  // undirected: the caller's hooks do not read link marks during the walk
  int64_t colourOff_ = -1;
  int64_t visitedOff_ = -1;
  int32_t* resume_ = nullptr;
  uint8_t* colour_ = nullptr;  // a byte per node keeps the mirror in the nearer caches
  IdSlot* slots_ = nullptr;  // linkless only
  PtrStack* stack_ = nullptr;
};

template <bool Undirected>
int32_t DepthFirstWalk<Undirected>::Run() {
  Graph* g = graph_;
  const int32_t n = g->n;
  if (!g->finalized || g->nodes == nullptr) return QV_ARGERROR;
  colourOff_ = AttrLayout_FieldOffset(g->nodeLayout, NODEATTR_COLOR);
  if (colourOff_ < 0) return QV_ARGERROR;
  if constexpr (Undirected) {
    visitedOff_ = AttrLayout_FieldOffset(g->linkLayout, LINKATTR_VISITED);
    if (visitedOff_ < 0) return QV_ARGERROR;
  }
  // The directed walk has no marks, so it never needs the link records
  // without link hooks; the undirected one only when the caller lets the
  // marks be written at the end.
  const bool linkless = hooks_.examine == nullptr && hooks_.tree == nullptr && hooks_.back == nullptr &&
                        (!Undirected || deferMarks_);
  if (linkless) {
    slots_ = static_cast<IdSlot*>(qvmAlloc(g->env->pool, sizeof(IdSlot) * static_cast<size_t>(std::max(n, 1)), 0));
    if (slots_ == nullptr) return QV_NOMEM;
  }
  resume_ = static_cast<int32_t*>(AllocInts(g->env, n));
  colour_ = static_cast<uint8_t*>(qvmAlloc(g->env->pool, static_cast<size_t>(std::max(n, 1)), QV_ALLOC_ZERO));
  if (resume_ == nullptr || colour_ == nullptr) return QV_NOMEM;
  int32_t rc = QV_OK;
  stack_ = PtrStack_Create(g->env, std::max(10, n / 2), &rc);
  if (stack_ == nullptr || rc != QV_OK) return QV_NOMEM;

  for (int32_t i = 0; i < n; ++i) {
    GraphNode* node = g->nodes[i];
    SetColour(node, kWhite);
    if (slots_ != nullptr) slots_[i] = {GraphNode_CurrentNeighborIds(node), node->degree};
    if (hooks_.initNode != nullptr && Stops(hooks_.initNode(g, node, user_))) return QV_OK;
  }
  if constexpr (Undirected) {
    if (!linkless) ClearMarks();  // deferred: cleared at the end, and only when the walk stops early
  }
  Step step = Step::kGo;
  int32_t status = QV_OK;
  for (int32_t r = 0; r < n && step == Step::kGo; ++r) {
    if (colour_[r] != kWhite) continue;
    GraphNode* root = g->nodes[r];
    if (hooks_.start != nullptr && Stops(hooks_.start(g, root, user_, -1))) {
      step = Step::kStop;
      break;
    }
    step = linkless ? VisitLinkless(root, &status) : Visit(root, &status);
  }
  if constexpr (Undirected) {
    if (linkless && status == QV_OK) MarkExamined(step == Step::kGo);
  }
  return status;
}

// Sets the mark of every link that the walk examined: after a complete walk
// every link; after a stop, the entries below the resume index of each grey
// node and every entry of each black node.
template <bool Undirected>
void DepthFirstWalk<Undirected>::MarkExamined(bool complete) {
  Graph* g = graph_;
  if (complete) {
    SetAllMarks(g, visitedOff_, 2);
    return;
  }
  ClearMarks();
  for (int32_t x = 0; x < g->n; ++x) {
    const GraphNode* node = g->nodes[x];
    const int32_t examined = colour_[x] == kBlack ? node->degree : (colour_[x] == kGrey ? resume_[x] : 0);
    for (int32_t j = 0; j < examined; ++j) *Mark(node->adj[j]) = 2;
  }
}

// Walks the tree below `root`. kStop with *status 0 when a hook ended the
// walk, kStop with a failure status, or kGo when the tree is done.
template <bool Undirected>
Step DepthFirstWalk<Undirected>::Visit(GraphNode* root, int32_t* status) {
  Graph* g = graph_;
  const DfsHooks& h = hooks_;
  SetColour(root, kGrey);
  resume_[root->id] = 0;
  if (h.discover != nullptr && Stops(h.discover(g, root, user_))) return Step::kStop;
  if ((*status = PtrStack_Push(stack_, root)) != QV_OK) return Step::kStop;

  while (stack_->top >= 0) {
    auto* u = static_cast<GraphNode*>(stack_->items[stack_->top--]);
    int32_t i = resume_[u->id];
    while (i < u->degree) {
      GraphLink* link = u->adj[i];
      if (link == nullptr) {
        *status = QV_ARGERROR;
        return Step::kStop;
      }
      GraphNode* v = GraphLink_OtherEnd(link, u);
      const int32_t cv = colour_[v->id];
      int32_t wasExamined = 0;
      if constexpr (Undirected) {
        int32_t* mark = Mark(link);
        wasExamined = *mark;
        *mark = 2;
      }
      if (h.examine != nullptr && Stops(h.examine(g, link, u, v, user_))) return Step::kStop;
      ++i;
      if (cv == kWhite) {
        if (h.tree != nullptr && Stops(h.tree(g, link, u, v, user_))) return Step::kStop;
        resume_[u->id] = i;
        if ((*status = PtrStack_Push(stack_, u)) != QV_OK) return Step::kStop;
        SetColour(v, kGrey);
        if (h.discover != nullptr && Stops(h.discover(g, v, user_))) return Step::kStop;
        u = v;
        i = 0;
      } else if (cv == kGrey && wasExamined == 0) {
        if (h.back != nullptr && Stops(h.back(g, link, u, v, user_))) return Step::kStop;
      }
    }
    SetColour(u, kBlack);
    if (h.finish != nullptr && Stops(h.finish(g, u, user_))) return Step::kStop;
  }
  return Step::kGo;
}

// Visit without link hooks: the same order of node hooks, with node ids on
// the stack and the other ends read from the id arrays.
template <bool Undirected>
Step DepthFirstWalk<Undirected>::VisitLinkless(GraphNode* root, int32_t* status) {
  Graph* g = graph_;
  GraphNode** nodes = g->nodes;
  const DfsHooks& h = hooks_;
  auto push = [this](int32_t id) { return PtrStack_Push(stack_, reinterpret_cast<void*>(static_cast<intptr_t>(id))); };
  SetColour(root, kGrey);
  resume_[root->id] = 0;
  if (h.discover != nullptr && Stops(h.discover(g, root, user_))) return Step::kStop;
  if ((*status = push(root->id)) != QV_OK) return Step::kStop;

  while (stack_->top >= 0) {
    auto uid = static_cast<int32_t>(reinterpret_cast<intptr_t>(stack_->items[stack_->top--]));
    int32_t i = resume_[uid];
    IdSlot slot = slots_[uid];
    for (;;) {
      if (i >= slot.degree) {
        GraphNode* u = nodes[uid];
        SetColour(u, kBlack);
        if (h.finish != nullptr && Stops(h.finish(g, u, user_))) return Step::kStop;
        break;
      }
      const int32_t vid = slot.ids != nullptr ? slot.ids[i] : GraphLink_OtherEnd(nodes[uid]->adj[i], nodes[uid])->id;
      ++i;
      if (colour_[vid] != kWhite) continue;
      resume_[uid] = i;
      if ((*status = push(uid)) != QV_OK) return Step::kStop;
      uid = vid;
      i = 0;
      slot = slots_[vid];
      resume_[vid] = 0;  // what a stop leaves examined of this node
      GraphNode* v = nodes[vid];
      SetColour(v, kGrey);
      if (h.discover != nullptr && Stops(h.discover(g, v, user_))) return Step::kStop;
    }
  }
  return Step::kGo;
}

}  // namespace

// ---------------------------------------------------------------- breadth-first

int32_t GraphBFS_Traverse(Graph* graph, EngineEnv* env, int32_t start, PtrQueue* queue, int32_t* colour,
                          int32_t* parent, void* user) {
  if (graph == nullptr) return QV_ARGERROR;
  int32_t rc = Graph_RequireInit(graph, GRATTR_BFS_INIT, u"GraphBFS_Init", u"GraphBFS_Traverse");
  if (rc != QV_OK) return rc;
  const int32_t n = graph->n;
  if (!graph->finalized || graph->nodes == nullptr || start < 0 || start >= n) return QV_ARGERROR;
  if (env == nullptr) env = graph->env;

  PtrQueue* ownQueue = nullptr;
  int32_t* ownColour = nullptr;
  if (queue != nullptr) {
    PtrQueue_Reset(queue);
  } else {
    ownQueue = PtrQueue_Create(env, std::max(10, n / 2), &rc);
    if (ownQueue == nullptr || rc != QV_OK) {
      PtrQueue_Free(ownQueue);
      return QV_NOMEM;
    }
    queue = ownQueue;
  }
  if (colour != nullptr) {
    std::memset(colour, 0, sizeof(int32_t) * static_cast<size_t>(n));
  } else {
    colour = ownColour = static_cast<int32_t*>(AllocInts(env, n));
    if (colour == nullptr) {
      PtrQueue_Free(ownQueue);
      return QV_NOMEM;
    }
  }

  const GraphNodeHook initNode = Graph_GetHookT<GRATTR_BFS_INIT_NODE>(graph);
  const GraphNodeHook discover = Graph_GetHookT<GRATTR_BFS_DISCOVER>(graph);
  const GraphNodeHook examine = Graph_GetHookT<GRATTR_BFS_EXAMINE>(graph);
  const GraphNodeHook finish = Graph_GetHookT<GRATTR_BFS_FINISH>(graph);
  const GraphLinkHook tree = Graph_GetHookT<GRATTR_BFS_TREE_LINK>(graph);
  const GraphLinkHook nontree = Graph_GetHookT<GRATTR_BFS_NONTREE_LINK>(graph);
  GraphNode** nodes = graph->nodes;

  rc = QV_OK;
  [&] {
    for (int32_t i = 0; i < n; ++i) {
      if (initNode != nullptr && Stops(initNode(graph, nodes[i], user))) return;
      colour[i] = 0;
    }
    colour[start] = 1;
    if (discover != nullptr && Stops(discover(graph, nodes[start], user))) return;
    if ((rc = PtrQueue_Push(queue, reinterpret_cast<void*>(static_cast<intptr_t>(start)))) != QV_OK) return;
    while (queue->count > 0) {
      const auto u = static_cast<int32_t>(reinterpret_cast<intptr_t>(queue->items[queue->head]));
      --queue->count;
      queue->head = queue->head + 1 == queue->capacity ? 0 : queue->head + 1;
      GraphNode* nu = nodes[u];
      if (examine != nullptr && Stops(examine(graph, nu, user))) return;
      const int32_t* nbr = nu->nbrIds;
      if (nbr == nullptr) {
        rc = QV_ARGERROR;
        return;
      }
      for (int32_t i = 0; i < nu->degree; ++i) {
        const int32_t v = nbr[i];
        if (colour[v] == 0) {
          if (parent != nullptr) parent[v] = u;
          if (tree != nullptr && Stops(tree(graph, nu->adj[i], nu, nodes[v], user))) return;
          colour[v] = 1;
          if (discover != nullptr && Stops(discover(graph, nodes[v], user))) return;
          if ((rc = PtrQueue_Push(queue, reinterpret_cast<void*>(static_cast<intptr_t>(v)))) != QV_OK) return;
        } else if (nontree != nullptr && Stops(nontree(graph, nu->adj[i], nu, nodes[v], user))) {
          return;
        }
      }
      colour[u] = 2;
      if (finish != nullptr && Stops(finish(graph, nu, user))) return;
    }
  }();

  PtrQueue_Free(ownQueue);
  Env_Free(env, ownColour);
  return rc;
}

// ---------------------------------------------------------------- depth-first

int32_t GraphDFS_Traverse(Graph* graph, void* user) {
  if (graph == nullptr) return QV_ARGERROR;
  const int32_t rc = Graph_RequireInit(graph, GRATTR_DFS_INIT, u"GraphDFS_Init", u"GraphDFS_Traverse");
  if (rc != QV_OK) return rc;
  DepthFirstWalk<false> walk(graph, user, false);
  return walk.Run();
}

int32_t GraphUDFS_Traverse(Graph* graph, void* user) {
  if (graph == nullptr) return QV_ARGERROR;
  const int32_t rc = Graph_RequireInit(graph, GRATTR_UDFS_INIT, u"GraphUDFS_Init", u"GraphUDFS_Traverse");
  if (rc != QV_OK) return rc;
  DepthFirstWalk<true> walk(graph, user, false);
  return walk.Run();
}

int32_t GraphUDFS_TraverseDeferMarks(Graph* graph, void* user) {
  if (graph == nullptr) return QV_ARGERROR;
  const int32_t rc = Graph_RequireInit(graph, GRATTR_UDFS_INIT, u"GraphUDFS_Init", u"GraphUDFS_Traverse");
  if (rc != QV_OK) return rc;
  DepthFirstWalk<true> walk(graph, user, true);
  return walk.Run();
}

bool GraphUDFS_CanLabelTrees(const Graph* graph) {
  return graph != nullptr && Graph_GetHookT<GRATTR_DFS_INIT_NODE>(graph) == nullptr &&
         Graph_GetHookT<GRATTR_DFS_FINISH>(graph) == nullptr &&
         Graph_GetHookT<GRATTR_DFS_EXAMINE_LINK>(graph) == nullptr &&
         Graph_GetHookT<GRATTR_DFS_TREE_LINK>(graph) == nullptr && Graph_GetHookT<GRATTR_DFS_BACK_LINK>(graph) == nullptr;
}

// A tree of the walk holds exactly the nodes reachable from its root, and the
// roots come in id order, so any search from each unlabelled node in id order
// gives the walk's labels. This one is breadth-first: the queue says which
// nodes come next, so their index entries and id arrays are fetched ahead and
// the misses of a large graph overlap instead of following one another as a
// depth-first descent makes them.
int32_t GraphUDFS_LabelTrees(Graph* graph, int32_t* label, int32_t* numTrees) {
  if (graph == nullptr || label == nullptr || numTrees == nullptr) return QV_ARGERROR;
  int32_t rc = Graph_RequireInit(graph, GRATTR_UDFS_INIT, u"GraphUDFS_Init", u"GraphUDFS_Traverse");
  if (rc != QV_OK) return rc;
  const int32_t n = graph->n;
  if (!graph->finalized || graph->nodes == nullptr) return QV_ARGERROR;
  const int64_t colourOff = AttrLayout_FieldOffset(graph->nodeLayout, NODEATTR_COLOR);
  const int64_t visitedOff = AttrLayout_FieldOffset(graph->linkLayout, LINKATTR_VISITED);
  if (colourOff < 0 || visitedOff < 0) return QV_ARGERROR;

  EngineEnv* env = graph->env;
  const auto count = static_cast<size_t>(std::max(n, 1));
  auto* slots = static_cast<IdSlot*>(qvmAlloc(env->pool, sizeof(IdSlot) * count, 0));
  auto* queue = static_cast<int32_t*>(qvmAlloc(env->pool, sizeof(int32_t) * count, 0));
  auto* seen = static_cast<uint8_t*>(qvmAlloc(env->pool, count, QV_ALLOC_ZERO));
  if (slots == nullptr || queue == nullptr || seen == nullptr) {
    Env_Free(env, slots);
    Env_Free(env, queue);
    Env_Free(env, seen);
    return QV_NOMEM;
  }
  // No hook can watch the colours change, so each node takes the colour a
  // complete walk leaves (black) in the pass that reads its record.
  GraphNode** nodes = graph->nodes;
  for (int32_t i = 0; i < n; ++i) {
    GraphNode* node = nodes[i];
    slots[i] = {GraphNode_CurrentNeighborIds(node), node->degree};
    *reinterpret_cast<int32_t*>(static_cast<char*>(node->attrs) + colourOff) = kBlack;
  }

  constexpr int32_t kSlotAhead = 16;  // queue places ahead whose index entry is fetched
  constexpr int32_t kIdsAhead = 8;    // and whose id array is fetched
  int32_t trees = 0;
  int32_t tail = 0;
  for (int32_t r = 0; r < n && rc == QV_OK; ++r) {
    if (seen[r] != 0) continue;
    const int32_t tree = trees++;
    int32_t head = tail;
    seen[r] = 1;
    label[r] = tree;
    queue[tail++] = r;
    while (head < tail) {
      if (head + kSlotAhead < tail) __builtin_prefetch(slots + queue[head + kSlotAhead]);
      if (head + kIdsAhead < tail) __builtin_prefetch(slots[queue[head + kIdsAhead]].ids);
      const int32_t u = queue[head++];
      const IdSlot s = slots[u];
      for (int32_t j = 0; j < s.degree; ++j) {
        int32_t v;
        if (s.ids != nullptr) {
          v = s.ids[j];
        } else {
          const GraphLink* link = nodes[u]->adj[j];
          if (link == nullptr) {
            rc = QV_ARGERROR;
            break;
          }
          v = GraphLink_OtherEnd(link, nodes[u])->id;
        }
        if (seen[v] != 0) continue;
        seen[v] = 1;
        label[v] = tree;
        queue[tail++] = v;
      }
    }
  }

  if (rc == QV_OK) SetAllMarks(graph, visitedOff, 2);
  *numTrees = trees;
  Env_Free(env, slots);
  Env_Free(env, queue);
  Env_Free(env, seen);
  return rc;
}
