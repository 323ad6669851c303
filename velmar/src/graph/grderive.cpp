// Derived graphs, link arrays, the adjacency matrix, the link map and the
// debug dump (grderive.h).
#include "graph/grderive.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "matrix/genmatrix.h"
#include "graph/grlabels.h"
#include "graph/grthin.h"
#include "base/grtimer.h"
#include "qv/hostglue.h"
#include "base/grenv.h"

namespace {

// Not zero-filled. Null for a missing environment or pool, or for a negative count.
template <typename T>
T* Alloc(EngineEnv* env, int64_t count) {
  if (env == nullptr || env->pool == nullptr || count < 0) return nullptr;
  return static_cast<T*>(env->pool->ops->qvmAlloc(env->pool, static_cast<size_t>(count) * sizeof(T), 0));
}

// Points writes at a local dummy when the caller gives no status, so later code can set *rc
// without checking for null.
int32_t* StatusOut(int32_t* status, int32_t* dummy) { return status != nullptr ? status : dummy; }

// A finalised graph of the source's n and direction with the weight
// attributes the source declares when `weights` is set.
Graph* NewLike(Graph* src, bool weights, int32_t* rc) {
  // The graph comes back even when a later step fails; only *rc tells the caller whether it is
  // usable. Weight attributes are declared only where the source has them, at an offset of 0 or
  // more.
  Graph* g = Graph_Alloc(src->env, src->n, rc);
  if (g == nullptr) return nullptr;
  *rc = Graph_DeclareDirection(g);
  if (*rc == QV_OK && weights && src->weightOffset >= 0) *rc = Graph_DeclareLinkWeight(g);
  if (*rc == QV_OK && weights && src->weight2Offset >= 0) *rc = Graph_DeclareLinkWeight2(g);
  if (*rc == QV_OK) *rc = Graph_Finalize(g);
  if (*rc == QV_OK) *rc = Graph_SetDirection(g, Graph_GetDirection(src));
  return g;
}

// Adds (from, to) with the weights of `link`; a duplicate is no failure.
[[nodiscard]] int32_t AddLinkLike(Graph* g, Graph* src, GraphLink* link, int32_t from, int32_t to) {
  // Both weights are read from the source link. A duplicate pair of ends is reported as success,
  // so parallel links collapse into the first one added.
  int32_t rc = QV_OK;
  QVGR_Graph_AddLinkWeighted(g, from, to, QVGR_Graph_GetLinkWeight(link, src), GraphLink_GetWeight2(src, link), &rc);
  return rc == QVEGR_ADDLINK_DUPLINK ? QV_OK : rc;
}

Graph* CopyLinks(Graph* src, bool reverse, int32_t* status) {
  int32_t dummy = 0;
  int32_t* rc = StatusOut(status, &dummy);
  *rc = QV_OK;
  if (src == nullptr || !src->finalized) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  Graph* g = NewLike(src, true, rc);
  // A graph whose set-up failed is still returned, together with the failing status.
  if (g == nullptr || *rc != QV_OK) return g;
  for (PtrListNode* p = PtrList_Head(src->links); p != nullptr; p = PtrListNode_Next(p)) {
    auto* link = static_cast<GraphLink*>(PtrListNode_Data(p));
    // The reverse form swaps the ends of every link; the plain copy keeps them. Links are added in
    // the source's link-list order.
    const int32_t from = reverse ? link->to->id : link->from->id;
    const int32_t to = reverse ? link->from->id : link->to->id;
    *rc = AddLinkLike(g, src, link, from, to);
    // Stops at the first failing add and returns the graph built so far with that status.
    if (*rc != QV_OK) break;
  }
  return g;
}

// Text of node `id` for the dump: its label or its id, formatted with
// `fmt` (one conversion) into buf. Returns the length, or -1 with *rc set.
int32_t FormatNode(Graph* g, int32_t id, const char16_t* idFmt, const char16_t* numFmt, const char16_t* textFmt,
                   char16_t* buf, int32_t cap, int32_t* rc) {
  GraphNodeLabels* labels = g->labels;
  const void* label = nullptr;
  // A label is looked up only when the table exists and the id lies below its capacity; any other
  // id is printed with the id format.
  if (labels != nullptr && labels->labels != nullptr && id < labels->capacity) label = labels->labels[id];
  int32_t len = 0;
  if (label != nullptr && labels->type == GRAPH_LABEL_NUMBER) {
    double v = 0;
    // memcpy reads the stored number without depending on the label's alignment.
    std::memcpy(&v, label, sizeof v);
    *rc = Host_IoPrintf(nullptr, numFmt, WStr_Len(numFmt), buf, cap, &len, v);
  } else if (label != nullptr && labels->type == GRAPH_LABEL_TEXT) {
    const char16_t* text = nullptr;
    int32_t textLen = 0;
    *rc = GraphNodeLabels_ToUtf16(labels, label, 0, &text, &textLen);
    if (*rc != QV_OK) return -1;
    *rc = Host_IoPrintf(nullptr, textFmt, WStr_Len(textFmt), buf, cap, &len, textLen, text);
  } else {
    *rc = Host_IoPrintf(nullptr, idFmt, WStr_Len(idFmt), buf, cap, &len, id);
  }
  return *rc == QV_OK ? len : -1;
}

// Appends a piece to the line (cut to the room left).
void Append(char16_t* line, int32_t cap, int32_t* used, const char16_t* piece, int32_t pieceLen) {
  *used += WStr_Join(line + *used, -(cap - *used), 0xFFFF, 1, piece, pieceLen);
}

}  // namespace

// ---------------------------------------------------------------- the bipartite test

// One pass over the thin graph's to ids. Cost O(links).
int32_t QVGR_Graph_IsBipartite(Graph* graph, GraphThin* thin, int32_t* status) {
  int32_t dummy = 0;
  int32_t* rc = StatusOut(status, &dummy);
  // A null thin graph, or a graph that is null or not finalised, gives 0 with QV_ARGERROR.
  if (graph == nullptr || thin == nullptr || !graph->finalized) {
    *rc = QV_ARGERROR;
    return 0;
  }
  *rc = QV_OK;
  for (int32_t k = 0; k < thin->numLinks; ++k) {
    const GraphNode* head = Graph_GetNode(graph, thin->to[k]);
    if (head != nullptr && head->degree > 0) return 0;
  }
  return 1;
}

// ---------------------------------------------------------------- derived graphs

// For each node i one walk of j over 0..n-1 beside its sorted adjacency.
Graph* Graph_CreateComplement(Graph* src, int32_t* status) {
  int32_t dummy = 0;
  int32_t* rc = StatusOut(status, &dummy);
  *rc = QV_OK;
  if (src == nullptr || !src->finalized) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  // A timer is made only when there is a log to report to; if it cannot be made, each progress
  // line shows 0 seconds.
  Timer* timer = nullptr;
  LogHandler* log = src->env->log;
  if (log != nullptr) {
    int32_t trc = QV_OK;
    timer = Timer_Create(src->env, &trc);
    if (timer != nullptr) Timer_Start(timer);
  }
  Graph* g = NewLike(src, false, rc);
  // The loop stops as soon as the graph is missing or a status is not QV_OK.
  for (int32_t i = 0; g != nullptr && *rc == QV_OK && i < src->n; ++i) {
    if (log != nullptr) {
      static constexpr char16_t kFmt[] = u"Time = %8.2f, Compl Add Links for Node %10d";
      double secs = 0.0;
      if (timer != nullptr) {
        Timer_Sample(timer);
        secs = Timer_CpuSeconds(timer);
      }
      log->PrintText(log, LOG_LEVEL_TEXT, kFmt, static_cast<int32_t>(std::size(kFmt)) - 1, secs, i);
    }
    const GraphNode* node = src->nodes[i];
    int32_t e = 0;  // next adjacency entry; their other ends ascend
    for (int32_t j = 0; j < src->n && *rc == QV_OK; ++j) {
      while (e < node->degree && GraphLink_OtherEnd(node->adj[e], node)->id < j) ++e;
      if (j == i || (e < node->degree && GraphLink_OtherEnd(node->adj[e], node)->id == j)) continue;
      QVGR_Graph_AddLink(g, i, j, rc);
      // A pair already added from its other end reports a duplicate, which is not a failure.
      if (*rc == QVEGR_ADDLINK_DUPLINK) *rc = QV_OK;
    }
  }
  Timer_Free(timer);
  return g;
}

Graph* Graph_Copy(Graph* graph, int32_t* status) { return CopyLinks(graph, false, status); }

Graph* Graph_CreateReverse(Graph* graph, int32_t* status) { return CopyLinks(graph, true, status); }

// A link is added with its own orientation, so a direction-2 graph keeps the
// direction of the links it finds among a node's in-links.
Graph* Graph_CreateInduced(Graph* src, const int32_t* marks, int32_t* status) {
  int32_t dummy = 0;
  int32_t* rc = StatusOut(status, &dummy);
  *rc = QV_OK;
  if (src == nullptr || marks == nullptr || !src->finalized) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  Graph* g = NewLike(src, true, rc);
  for (int32_t i = 0; g != nullptr && *rc == QV_OK && i < src->n; ++i) {
    // Only links between two marked nodes are kept. A link met again from its other end is
    // absorbed as a duplicate by AddLinkLike.
    if (marks[i] == 0) continue;
    const GraphNode* node = src->nodes[i];
    for (int32_t e = 0; e < node->degree && *rc == QV_OK; ++e) {
      GraphLink* link = node->adj[e];
      if (marks[GraphLink_OtherEnd(link, node)->id] == 0) continue;
      // For direction 2 the link keeps its own from and to ends; otherwise it is added from the
      // current node i to the other end.
      const bool keepEnds = Graph_GetDirection(src) == 2;
      *rc = AddLinkLike(g, src, link, keepEnds ? link->from->id : i,
                        keepEnds ? link->to->id : GraphLink_OtherEnd(link, node)->id);
    }
  }
  return g;
}

// ---------------------------------------------------------------- link arrays and the matrix

int32_t QVGR_Graph_PopulateLinkArray(Graph* graph, int32_t* ends, double* weights, double* weights2) {
  // ends needs two entries per link and each weight array one, all in link-list order; the sizes
  // are not checked here.
  if (graph == nullptr || ends == nullptr) return QV_ARGERROR;
  int64_t k = 0;
  for (PtrListNode* p = PtrList_Head(graph->links); p != nullptr; p = PtrListNode_Next(p), ++k) {
    auto* link = static_cast<GraphLink*>(PtrListNode_Data(p));
    ends[2 * k] = link->from->id;
    ends[2 * k + 1] = link->to->id;
    if (weights != nullptr) weights[k] = QVGR_Graph_GetLinkWeight(link, graph);
    if (weights2 != nullptr) weights2[k] = GraphLink_GetWeight2(graph, link);
  }
  return QV_OK;
}

// Row i: one element per adjacency entry in adjacency order, written into
// the matrix's own arrays (no scratch copy of the elements). Cost
// O(n + entries).
GenMatrix* QVGR_GenMatrix_CreateFromGraph(Graph* graph, int32_t weighted, int32_t* status) {
  int32_t dummy = 0;
  int32_t* rc = StatusOut(status, &dummy);
  *rc = QV_OK;
  if (graph == nullptr || !graph->finalized) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  EngineEnv* env = graph->env;
  const int32_t n = graph->n;
  int64_t total = 0;
  for (int32_t i = 0; i < n; ++i) total += graph->nodes[i]->degree;
  // Adjacency entries plus 2n + 2 must fit in an int32, or the call fails with QV_NOMEM. This also
  // keeps the later cast of total from wrapping.
  if (total > INT32_MAX - static_cast<int64_t>(n) * 2 - 2) {
    *rc = QV_NOMEM;
    return nullptr;
  }
  int32_t* lengths = Alloc<int32_t>(env, n);
  if (lengths == nullptr) {
    *rc = QV_NOMEM;
    return nullptr;
  }
  for (int32_t i = 0; i < n; ++i) lengths[i] = graph->nodes[i]->degree;
  GenMatrix* m = GenMatrix_CreateShaped(env, 1, n, n, static_cast<int32_t>(total), lengths, rc);
  Env_Free(env, lengths);
  // When shaping fails, the matrix, possibly null, returns with the failing status.
  if (*rc != QV_OK) return m;
  const bool useWeights = weighted != 0 && graph->weightOffset >= 0;
  for (int32_t i = 0; i < n; ++i) {
    const GraphNode* node = graph->nodes[i];
    // Row i fills its degree slots from m->start[i], in adjacency order.
    int32_t* cols = m->index + m->start[i];
    double* values = m->value + m->start[i];
    // The neighbour-id cache spares a visit to every link and its other
    // end; only weights need the link itself.
    const int32_t* nbr = node->nbrIds;
    for (int32_t e = 0; e < node->degree; ++e) {
      GraphLink* link = node->adj[e];
      cols[e] = nbr != nullptr ? nbr[e] : GraphLink_OtherEnd(link, node)->id;
      // Each value is 1.0 when no weights are asked for or the graph declares none.
      values[e] = useWeights ? QVGR_Graph_GetLinkWeight(link, graph) : 1.0;
    }
  }
  return m;
}

// ---------------------------------------------------------------- the link map

namespace {
// Pairs a link's address with its position in the link list. Sorted by address, it lets a binary
// search recover the position.
struct LinkNumber {
  const GraphLink* link;
  int32_t number;
};
}  // namespace

// Link numbers come from LINKATTR_ID when declared, else from the position
// in the link list (found by a search over the links sorted by address).
QvEaaMap* Graph_CreateLinkMap(Graph* graph, int64_t unused, double* keys, int32_t* status) {
  int32_t dummy = 0;
  int32_t* rc = StatusOut(status, &dummy);
  *rc = QV_OK;
  if (graph == nullptr || !graph->finalized || graph->env->eaa == nullptr) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  EngineEnv* env = graph->env;
  QvEaaMap* map = env->eaa->createMap(env->eaa, "qveaa_linkmap", 8, 4, env->mapContext, rc);
  if (map == nullptr) {
    if (*rc == QV_OK) *rc = QV_NOMEM;
    return nullptr;
  }
  LinkNumber* order = nullptr;
  const int32_t m = graph->numLinks;
  // Without LINKATTR_ID, links are numbered by their position in the link list.
  if (graph->linkIdOffset < 0) {
    order = Alloc<LinkNumber>(env, m);
    if (order == nullptr) {
      map->ops->release(map);
      *rc = QV_NOMEM;
      return nullptr;
    }
    int32_t k = 0;
    // The k < m guard keeps the array in bounds even if the list holds more than numLinks links.
    for (PtrListNode* p = PtrList_Head(graph->links); p != nullptr && k < m; p = PtrListNode_Next(p), ++k)
      order[k] = {static_cast<const GraphLink*>(PtrListNode_Data(p)), k};
    std::sort(order, order + m, [](const LinkNumber& a, const LinkNumber& b) { return a.link < b.link; });
  }
  const double n = static_cast<double>(graph->n);
  for (int32_t i = 0; i < graph->n && *rc == QV_OK; ++i) {
    const GraphNode* node = graph->nodes[i];
    for (int32_t e = 0; e < node->degree && *rc == QV_OK; ++e) {
      const GraphLink* link = node->adj[e];
      int32_t number = -1;
      if (order == nullptr) {
        number = GraphLink_GetId(graph, link);
      } else {
        const LinkNumber* hit = std::lower_bound(order, order + m, link, [](const LinkNumber& a, const GraphLink* l) {
          return a.link < l;
        });
        // A link that is not found keeps the number -1.
        if (hit != order + m && hit->link == link) number = hit->number;
      }
      // The key is i times n plus the other end: with 10 nodes, node 3's entry for a link to node
      // 7 gets key 37. A link in the adjacency of both its ends is inserted twice, as 37 and 73,
      // under one number, and keys[number] keeps the later node's key, 73.
      const double key = static_cast<double>(i) * n + static_cast<double>(GraphLink_OtherEnd(link, node)->id);
      *rc = map->ops->insert(map, number, &key, 8);
      if (keys != nullptr && number >= 0 && number < m) keys[number] = key;
    }
  }
  Env_Free(env, order);
  return map;
}

// ---------------------------------------------------------------- the debug dump

int32_t QVGR_Graph_Print(Graph* graph) {
  if (graph == nullptr || !graph->finalized) return QV_ARGERROR;
  LogHandler* log = graph->env->log;
  if (log == nullptr) return QV_OK;
  // A piece is a blank and a number, or a blank, a label and "(o)".
  const int32_t labelUnits = graph->labels != nullptr ? graph->labels->labelLength : 0;
  // A piece has room for 40 units plus the longest label. A line has room for a header and twelve
  // pieces.
  const int32_t pieceCap = 40 + labelUnits;
  const int32_t lineCap = 64 + 12 * pieceCap;
  char16_t* line = Alloc<char16_t>(graph->env, lineCap);
  char16_t* piece = Alloc<char16_t>(graph->env, pieceCap);
  int32_t rc = line != nullptr && piece != nullptr ? QV_OK : QV_NOMEM;
  // For direction 2, each neighbour is marked (o) when the link leaves this node and (i)
  // otherwise.
  const bool bothEnds = Graph_GetDirection(graph) == 2;
  for (int32_t i = 0; i < graph->n && rc == QV_OK; ++i) {
    const GraphNode* node = graph->nodes[i];
    // Nodes without links print nothing.
    if (node->degree == 0) continue;
    int32_t used = 0;
    int32_t len = FormatNode(graph, i, u"VERT: %4d", u"VERT: %g", u"VERT: %*s", piece, pieceCap, &rc);
    if (len < 0) break;
    Append(line, lineCap, &used, piece, len);
    rc = Host_IoPrintf(nullptr, u" LEN: %d ->", 11, piece, pieceCap, &len, node->degree);
    if (rc != QV_OK) break;
    Append(line, lineCap, &used, piece, len);
    for (int32_t e = 0; e < node->degree; ++e) {
      const GraphLink* link = node->adj[e];
      len = FormatNode(graph, GraphLink_OtherEnd(link, node)->id, u" %d", u" %g", u" %*s", piece, pieceCap, &rc);
      if (len < 0) break;
      Append(line, lineCap, &used, piece, len);
      if (bothEnds) Append(line, lineCap, &used, link->from == node ? u"(o)" : u"(i)", 3);
      const bool last = e + 1 == node->degree;
      // The first line is printed after entries 0 through 10, later lines after each further 10
      // entries and at the last one. Every continuation line starts with a blank.
      if ((e > 0 && e % 10 == 0) || last) {
        rc = log->PrintText(log, LOG_LEVEL_TEXT, u"%s", 2, line);
        used = 0;
        if (!last) Append(line, lineCap, &used, u" ", 1);
      }
    }
  }
  Env_Free(graph->env, line);
  Env_Free(graph->env, piece);
  // The status of the last format or print call, or QV_NOMEM when the buffers could not be
  // allocated.
  return rc;
}
