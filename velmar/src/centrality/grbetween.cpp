// Closeness and betweenness passes (see grbetween.h).
#include "centrality/grbetween.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>

#include "graph/grattr.h"
#include "graph/graph.h"
#include "graph/grpath.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

// What the path-counting visitors of one weighted search work on.
struct PathContext {
  GraphCentrWork* work;
  int64_t linkIdOffset;  // of LINKATTR_ID in a link record; < 0: no link ids kept
  const int32_t* state;  // the search's node states
  int32_t source;
  bool late = false;     // a length tied a node already settled
};

int32_t PushHook(Graph* graph, GraphNode* node, void* user);
int32_t RelaxHook(Graph* graph, GraphLink* link, GraphNode* current, GraphNode* other, void* user);
int32_t TieHook(Graph* graph, GraphLink* link, GraphNode* current, GraphNode* other, void* user);
int32_t BfsPushHook(Graph* graph, GraphNode* node, void* user);
int32_t BfsTreeHook(Graph* graph, GraphLink* link, GraphNode* current, GraphNode* other, void* user);
int32_t BfsTieHook(Graph* graph, GraphLink* link, GraphNode* current, GraphNode* other, void* user);

inline int32_t LinkIdAt(const GraphLink* link, int64_t offset) {
  return *reinterpret_cast<const int32_t*>(static_cast<const char*>(link->attrs) + offset);
}

// Appends u (and the link id) to v's predecessor list; a list never grows
// past the slots its in-degree reserved.
inline void AddPredecessor(GraphCentrWork* w, int32_t v, int32_t u, int32_t linkId, bool linkIds) {
  const int32_t slot = w->predStart[v] + w->predCount[v];
  if (slot >= w->predStart[v + 1]) return;
  w->predList[slot] = u;
  if (linkIds) w->predLink[slot] = linkId;
  ++w->predCount[v];
}

// ---------------------------------------------------------------- visitors

int32_t PushHook(Graph*, GraphNode* node, void* user) {
  GraphCentrWork* w = static_cast<PathContext*>(user)->work;
  w->order[w->orderCount++] = node->id;
  return 0;
}

int32_t RelaxHook(Graph*, GraphLink* link, GraphNode* current, GraphNode* other, void* user) {
  const auto* ctx = static_cast<PathContext*>(user);
  GraphCentrWork* w = ctx->work;
  const int32_t u = current->id, v = other->id;
  const int32_t slot = w->predStart[v];
  if (slot < w->predStart[v + 1]) {
    w->predList[slot] = u;
    if (ctx->linkIdOffset >= 0) w->predLink[slot] = LinkIdAt(link, ctx->linkIdOffset);
    w->predCount[v] = 1;
  }
  w->sigma[v] = w->sigma[u];
  return 0;
}

int32_t TieHook(Graph* graph, GraphLink* link, GraphNode* current, GraphNode* other, void* user) {
  const auto* ctx = static_cast<PathContext*>(user);
  GraphCentrWork* w = ctx->work;
  const int32_t u = current->id, v = other->id;
  // A path never comes back to the source. A node already settled has
  // handed its paths on: a tie into it (over a link of length 0) has them
  // all counted again after the search.
  if (v == ctx->source) return 0;
  if (!GraphPath_LengthsTie(w->dist[u] + GraphLink_GetWeight2(graph, link), w->dist[v])) return 0;
  if (ctx->state[v] == kDijkDone) {
    static_cast<PathContext*>(user)->late = true;
    return 0;
  }
  w->sigma[v] += w->sigma[u];
  const bool ids = ctx->linkIdOffset >= 0;
  AddPredecessor(w, v, u, ids ? LinkIdAt(link, ctx->linkIdOffset) : -1, ids);
  return 0;
}

// The unweighted search counts paths itself (GraphCentr_BfsPaths); these
// visitors are the same steps for a breadth-first walk that calls hooks.
int32_t BfsPushHook(Graph* graph, GraphNode* node, void* user) { return PushHook(graph, node, user); }

int32_t BfsTreeHook(Graph* graph, GraphLink* link, GraphNode* current, GraphNode* other, void* user) {
  GraphCentrWork* w = static_cast<PathContext*>(user)->work;
  w->dist[other->id] = w->dist[current->id] + 1;
  return RelaxHook(graph, link, current, other, user);
}

int32_t BfsTieHook(Graph*, GraphLink* link, GraphNode* current, GraphNode* other, void* user) {
  const auto* ctx = static_cast<PathContext*>(user);
  GraphCentrWork* w = ctx->work;
  const int32_t u = current->id, v = other->id;
  if (!GraphPath_LengthsTie(w->dist[u] + 1, w->dist[v])) return 0;
  w->sigma[v] += w->sigma[u];
  const bool ids = ctx->linkIdOffset >= 0;
  AddPredecessor(w, v, u, ids ? LinkIdAt(link, ctx->linkIdOffset) : -1, ids);
  return 0;
}

// ---------------------------------------------------------------- searches

// Breadth-first distances from `s` into dist (which holds kCentrNoPath for
// every node on entry); with Paths also the path counts, the predecessor
// lists and the settled order. Dir2: only the links leaving a node are
// followed, as the weighted search does.
// Returns the number of nodes reached (the source included), which are
// queue[0 .. count - 1].
template <bool Paths, bool LinkIds, bool Dir2>
int32_t Bfs(Graph* graph, int32_t s, GraphCentrWork* w, int64_t linkIdOffset) {
  GraphNode* const* nodes = graph->nodes;
  double* dist = w->dist;
  int32_t* queue = w->queue;
  int32_t* parent = w->parent;
  double* sigma = w->sigma;
  int32_t* order = w->order;
  int32_t* predCount = w->predCount;
  const int32_t* predStart = w->predStart;
  int32_t* predList = w->predList;
  int32_t head = 0, tail = 0;
  dist[s] = 0;
  parent[s] = s;
  queue[tail++] = s;
  if constexpr (Paths) {
    sigma[s] = 1;
    order[w->orderCount++] = s;
  }
  while (head < tail) {
    const int32_t a = queue[head++];
    const GraphNode* na = nodes[a];
    const double next = dist[a] + 1;
    const int32_t deg = na->degree;
    const int32_t* nbr = na->nbrIds;
    GraphLink* const* adj = na->adj;
    for (int32_t i = 0; i < deg; ++i) {
      if constexpr (Dir2) {
        if (adj[i]->from != na) continue;
      }
      const int32_t v = nbr != nullptr ? nbr[i] : GraphLink_OtherEnd(adj[i], na)->id;
      if (dist[v] < kCentrNoPath) {
        if constexpr (Paths) {
          if (GraphPath_LengthsTie(next, dist[v])) {
            sigma[v] += sigma[a];
            const int32_t slot = predStart[v] + predCount[v];
            if (slot < predStart[v + 1]) {
              predList[slot] = a;
              if constexpr (LinkIds) w->predLink[slot] = LinkIdAt(adj[i], linkIdOffset);
              ++predCount[v];
            }
          }
        }
        continue;
      }
      dist[v] = next;
      parent[v] = a;
      queue[tail++] = v;
      if constexpr (Paths) {
        sigma[v] = sigma[a];
        const int32_t slot = predStart[v];
        if (slot < predStart[v + 1]) {
          predList[slot] = a;
          if constexpr (LinkIds) w->predLink[slot] = LinkIdAt(adj[i], linkIdOffset);
          predCount[v] = 1;
        }
        order[w->orderCount++] = v;
      }
    }
  }
  return tail;
}

template <bool Paths>
int32_t BfsAny(Graph* graph, int32_t s, GraphCentrWork* w, int64_t linkIdOffset) {
  const bool dir2 = graph->direction == 2;
  const bool ids = Paths && linkIdOffset >= 0;
  if (dir2)
    return ids ? Bfs<Paths, true, true>(graph, s, w, linkIdOffset) : Bfs<Paths, false, true>(graph, s, w, linkIdOffset);
  return ids ? Bfs<Paths, true, false>(graph, s, w, linkIdOffset) : Bfs<Paths, false, false>(graph, s, w, linkIdOffset);
}

// ---------------------------------------------------------------- weighted searches on the flat adjacency

// Lays out the entries the searches follow (grcentrres.h), with the weighted
// search's own reading of a link's length when the work space has room for
// lengths: the second weight, else the weight, else 1. False when the work
// space holds too few entries.
bool LayFlat(Graph* graph, GraphCentrWork* w, bool linkIds) {
  const int32_t n = graph->n;
  const bool dir2 = graph->direction == 2;
  const int64_t wOff = graph->weight2Offset >= 0 ? graph->weight2Offset : graph->weightOffset;
  const int64_t idOff = graph->linkIdOffset;
  const int64_t cap = 2 * static_cast<int64_t>(w->m);
  int64_t k = 0;
  w->flatGraph = nullptr;
  w->flatWhole = 0;
  for (int32_t u = 0; u < n; ++u) {
    w->flatStart[u] = static_cast<int32_t>(k);
    GraphNode* nu = graph->nodes[u];
    GraphLink* const* adj = nu->adj;
    const int32_t* nbr = nu->nbrIds;
    for (int32_t i = 0; i < nu->degree; ++i) {
      GraphLink* link = adj[i];
      if (dir2 && link->from != nu) continue;  // a link entering u
      const int32_t v = nbr != nullptr ? nbr[i] : GraphLink_OtherEnd(link, nu)->id;
      if (v == u) continue;
      if (k >= cap) return false;
      w->flatTo[k] = v;
      if (w->flatLen != nullptr)
        w->flatLen[k] = wOff < 0 || link->attrs == nullptr
                            ? 1.0
                            : *reinterpret_cast<const double*>(static_cast<const char*>(link->attrs) + wOff);
      if (linkIds) w->flatLink[k] = LinkIdAt(link, idOff);
      ++k;
    }
  }
  w->flatStart[n] = static_cast<int32_t>(k);
  w->flatGraph = graph;
  // Whole-number lengths below kCentrBuckets whose longest path stays far
  // below 1e14 (so two different path lengths never tie by the tie rule)
  // let closeness run on buckets (flatWhole 1): its distances are then
  // exact and the same in any order of equal lengths. When none is 0 the
  // path-counting search may too (flatWhole 2, see BucketSearch). The
  // buckets read each entry's other end and length from one arc.
  double longest = 0, shortest = kCentrBuckets;
  bool whole = w->flatLen != nullptr && w->bucketHead != nullptr && w->flatArc != nullptr;
  for (int64_t e = 0; whole && e < k; ++e) {
    const double len = w->flatLen[e];
    whole = len >= 0 && len < kCentrBuckets && len == static_cast<double>(static_cast<int32_t>(len));
    longest = std::max(longest, len);
    shortest = std::min(shortest, len);
  }
  w->flatWhole = !whole || longest * static_cast<double>(n) > 1e13 ? 0 : shortest >= 1 ? 2 : 1;
  if (w->flatWhole)
    for (int64_t e = 0; e < k; ++e) w->flatArc[e] = {w->flatTo[e], static_cast<int32_t>(w->flatLen[e])};
  // A tie into a settled node needs a length that the tie rule cannot tell
  // from 0 beside a path's length, which is at most n times the longest
  // link: with every length above that bound (with room for rounding) the
  // searches need not look for one.
  w->flatTiny = 0;
  if (w->flatLen != nullptr && k > 0) {
    double low = w->flatLen[0], high = w->flatLen[0];
    for (int64_t e = 1; e < k; ++e) {
      low = std::min(low, w->flatLen[e]);
      high = std::max(high, w->flatLen[e]);
    }
    w->flatTiny = !(low > 4 * kPathTieRel * static_cast<double>(n) * high);
  }
  return true;
}

// The flat weighted searches keep no predecessor lists. A node's first
// predecessor (the one whose shorter length set its distance last) is its
// parent, with the link in parentLink; a predecessor by a tie after it is
// marked on its own entry u -> v (a bit per flat entry, 64 to a word), and
// v keeps the rank of its parent (resetAt: the source ranks 0, the k-th node
// settled k): a marked entry of a node ranked below that is a tie dropped
// since. WeightedDependencies takes the same terms from both, the lists'
// predecessors exactly.
inline void MarkEntry(uint64_t* mark, int32_t e) { mark[e >> 6] |= uint64_t{1} << (e & 63); }

// What the flat weighted searches record of the shortest paths: counts, the
// parent and its link, the tie marks.
class PathRecord {
 public:
  explicit PathRecord(GraphCentrWork* w)
      : sigma_(w->sigma), mark_(w->predMark), resetAt_(w->resetAt), parent_(w->parent), lid_(w->flatLink),
        tieFrom_(w->tieFrom), parentLink_(w->flatLink != nullptr ? w->parentLink : nullptr) {}
  // Entry e of u (ranked `rank`, with su paths) gave v a shorter length.
  void Shorter(int32_t u, int32_t v, int32_t e, int32_t rank, double su) {
    resetAt_[v] = rank;  // the ties before it are dropped
    parent_[v] = u;
    if (parentLink_ != nullptr) parentLink_[v] = lid_[e];
    sigma_[v] = su;
  }
  // Entry e of u gave v an equal length.
  void Tie(int32_t u, int32_t v, int32_t e, double su) {
    sigma_[v] += su;
    MarkEntry(mark_, e);
    tieFrom_[u] = 1;
    ++ties_;
  }
  int32_t Ties() const { return ties_; }

 private:
  double* sigma_;
  uint64_t* mark_;
  int32_t* resetAt_;
  int32_t* parent_;
  const int32_t* lid_;
  uint8_t* tieFrom_;
  int32_t* parentLink_;  // null without link ids in the layout
  int32_t ties_ = 0;
};

// Dependencies of one flat weighted search, in the reverse of the settled
// order (w->order[0 .. count), then the source, for its links): node a
// first collects over its marked entries a -> x that still count (ties;
// read only where tieFrom says a made one), then, its dependency complete,
// hands its term to its parent, as Brandes' accumulation does over the
// lists: c = sigma[v] / sigma[w] (1 + delta[w]) for predecessor v of w.
template <bool LinkIds>
void WeightedDependencies(GraphCentrWork* w, int32_t s, int32_t count, double* between, double* linkBetween) {
  const int32_t* start = w->flatStart;
  const int32_t* to = w->flatTo;
  const int32_t* lid = w->flatLink;
  const double* sigma = w->sigma;
  double* delta = w->delta;
  uint64_t* mark = w->predMark;
  const int32_t* resetAt = w->resetAt;
  const int32_t* parent = w->parent;
  const int32_t* parentLink = w->parentLink;
  const int32_t* order = w->order;
  const bool ties = w->ties > 0;
  uint8_t* tieFrom = w->tieFrom;
  for (int32_t k = count - 1; k >= -1; --k) {
    const int32_t a = k >= 0 ? order[k] : s;
    if (ties && tieFrom[a] != 0 && (k >= 0 || LinkIds)) {
      tieFrom[a] = 0;
      const int32_t rank = k + 1;
      const double sa = sigma[a];
      // Only the marked entries are visited: a word of marks at a time,
      // narrowed to a's entries and cleared.
      const int32_t first = start[a], stop = start[a + 1];
      for (int32_t word = first >> 6; first < stop && word <= (stop - 1) >> 6; ++word) {
        const int32_t base = word * 64;
        uint64_t bits = mark[word];
        if (first > base) bits &= ~uint64_t{0} << (first - base);
        if (stop - base < 64) bits &= (uint64_t{1} << (stop - base)) - 1;
        if (bits == 0) continue;
        mark[word] &= ~bits;
        for (; bits != 0; bits &= bits - 1) {
          const int32_t e = base + __builtin_ctzll(bits);
          const int32_t x = to[e];
          if (resetAt[x] > rank) continue;  // dropped by a shorter length found later
          const double c = sa / sigma[x] * (1 + delta[x]);
          delta[a] += c;
          if constexpr (LinkIds) linkBetween[lid[e]] += c;
        }
      }
    }
    if (k < 0) break;
    between[a] += delta[a];
    const int32_t u = parent[a];
    const double c = sigma[u] / sigma[a] * (1 + delta[a]);
    delta[u] += c;
    if constexpr (LinkIds) linkBetween[parentLink[a]] += c;
  }
}

// ---------------------------------------------------------------- paths over links of length 0
//
// A search settles equal lengths in heap order, which follows the node
// numbering, and counts a node's paths when it settles it. Over a link of
// length 0 between two nodes at one distance that order need not be the
// order of the paths: a search that finds a length tying a node it has
// already settled (only a link of length 0, or one the tie rule cannot tell
// from 0, gives one) has its paths counted again here, over its
// shortest-path links (u -> v with dist[u] + length tying dist[v], never into
// the source), whatever the numbering:
// - Tarjan's strong components of those links; a component of more than one
//   node is held together by links of length 0 (all its nodes are at one
//   distance);
// - path counts in topological order: a component's nodes share the paths
//   that enter it, since a shortest path enters it once and goes on inside
//   it over links of length 0;
// - dependencies in the reverse order: Brandes' terms for a node of its own;
//   for the nodes of an undirected graph joined by links of length 0 that
//   form a tree, each path inside the tree is the one tree path from the
//   node where it enters to the node where it ends or leaves, which gives
//   each node and tree link its exact share (a count over the simple
//   shortest paths). Links of length 0 that form a cycle (any component of a
//   directed graph, a component of an undirected one that is no tree) are
//   one place: each of its nodes is on every path through the component and
//   on the paths to its other nodes, and the links among them carry none.
// Costs O(n + entries) for such a source.

// The entries a search follows, from the flat layout or from the graph.
struct FlatEntries {
  const int32_t* start;
  const int32_t* to;
  const double* len;
  const int32_t* lid;  // null without link ids
  int32_t Begin(int32_t u) const { return start[u]; }
  int32_t End(int32_t u) const { return start[u + 1]; }
  bool At(int32_t, int32_t pos, int32_t* v, double* l, int32_t* id) const {
    *v = to[pos];
    *l = len[pos];
    *id = lid != nullptr ? lid[pos] : -1;
    return true;
  }
};

struct GraphEntries {
  const Graph* graph;
  int64_t idOffset;  // < 0 without link ids
  int32_t Begin(int32_t) const { return 0; }
  int32_t End(int32_t u) const { return graph->nodes[u]->degree; }
  // As grpath's Dijkstra reads the entry: false when it does not follow it.
  bool At(int32_t u, int32_t pos, int32_t* v, double* l, int32_t* id) const {
    const GraphNode* nu = graph->nodes[u];
    const GraphLink* link = nu->adj[pos];
    if (graph->direction == 2 && link->from != nu) return false;
    *v = nu->nbrIds != nullptr ? nu->nbrIds[pos] : GraphLink_OtherEnd(link, nu)->id;
    if (*v == u) return false;
    *l = GraphLink_GetWeight2(graph, link);
    *id = idOffset >= 0 ? LinkIdAt(link, idOffset) : -1;
    return true;
  }
};

// Entry pos of u is a shortest-path link u -> *v of the last search from s.
template <typename Entries>
inline bool PathLink(const Entries& adj, const double* dist, int32_t s, int32_t u, int32_t pos, int32_t* v,
                     int32_t* id) {
  double l = 0;
  if (!adj.At(u, pos, v, &l, id) || *v == s || dist[*v] >= kCentrNoPath) return false;
  return GraphPath_LengthsTie(dist[u] + l, dist[*v]);
}

// The recount's scratch, n entries each (RecountPaths).
struct RecountScratch {
  int32_t* index;    // Tarjan's numbering + 1; 0: not met (zero between uses)
  int32_t* low;      // the lowest number reached; in a tree: the parent
  int32_t* comp;     // component, -1 while on Tarjan's stack
  int32_t* stack;    // Tarjan's stack; in a tree: the nodes in walk order
  int32_t* walkNode; // the depth-first walk by depth; in a tree: the link to the parent
  int32_t* walkPos;  // the walk's next entry; in a tree: met
  int32_t* member;   // the nodes by component, in the order found
  int32_t* compEnd;  // the end of each component in `member`
  double* enter;     // in a tree: the paths entering at the node, then its subtree's
  double* onward;    // in a tree: the node's share per path, then its subtree's
  double* below;     // in a tree: the children's terms
};

// The shares of component c, whose `count` nodes member[0 ..) are joined
// by links of length 0 of an undirected graph, when those links form a
// tree: false (nothing written) when they do not. `paths` is the paths
// entering the component (each node's count), `total` the sum of the
// nodes' shares per path (onward: 1 / paths for the node as the end, plus
// its terms over the links leaving the component, over paths). A node's
// dependency is its terms onward plus, for every part K of the tree without
// it, the share of K per path times the paths entering elsewhere; a tree
// link carries the paths that cross it either way.
template <typename Entries>
bool TreeShares(const Entries& adj, const double* dist, int32_t s, int32_t c, const int32_t* member, int32_t count,
                double paths, double total, const RecountScratch& r, double* between, double* linkBetween) {
  int32_t* parent = r.low;
  int32_t* order = r.stack;
  int32_t* upLink = r.walkNode;
  int32_t* met = r.walkPos;
  for (int32_t k = 0; k < count; ++k) met[member[k]] = 0;
  const int32_t root = member[0];
  order[0] = root;
  parent[root] = -1;
  met[root] = 1;
  int32_t found = 1;
  for (int32_t i = 0; i < found; ++i) {
    const int32_t x = order[i];
    for (int32_t pos = adj.Begin(x), end = adj.End(x); pos < end; ++pos) {
      int32_t v = 0, id = 0;
      if (!PathLink(adj, dist, s, x, pos, &v, &id) || r.comp[v] != c || v == parent[x]) continue;
      if (met[v] != 0) return false;  // a second way to v: a cycle
      met[v] = 1;
      parent[v] = x;
      upLink[v] = id;
      order[found++] = v;
    }
  }
  if (found != count) return false;
  // Subtree sums, leaves first.
  for (int32_t i = count - 1; i >= 0; --i) {
    const int32_t x = order[i];
    if (parent[x] < 0) continue;
    r.enter[parent[x]] += r.enter[x];
    r.onward[parent[x]] += r.onward[x];
    r.below[parent[x]] += r.onward[x] * std::max(0.0, paths - r.enter[x]);
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x = order[i];
    // below: the children's parts; the rest of the tree beyond the parent.
    const double rest = parent[x] < 0 ? 0 : std::max(0.0, total - r.onward[x]) * r.enter[x];
    between[x] += r.below[x] + rest;
    if (linkBetween != nullptr && parent[x] >= 0)
      linkBetween[upLink[x]] +=
          std::max(0.0, paths - r.enter[x]) * r.onward[x] + r.enter[x] * std::max(0.0, total - r.onward[x]);
  }
  return true;
}

// The counts and dependencies of the last search from s, made again as the
// block above says; adds the dependencies to between (and linkBetween).
// The distances are the search's; sigma and delta are rewritten for every
// node it reached. QV_NOMEM when the scratch cannot be had.
template <typename Entries>
int32_t RecountPaths(GraphCentrWork* w, const Entries& adj, bool undirected, int32_t s, double* between,
                     double* linkBetween) {
  const int32_t n = w->n;
  const size_t cells = static_cast<size_t>(std::max(n, 1));
  if (w->recount == nullptr) w->recount = static_cast<int32_t*>(qvmAlloc(w->env->pool, 8 * sizeof(int32_t) * cells, QV_ALLOC_ZERO));
  if (w->recountSums == nullptr) w->recountSums = static_cast<double*>(qvmAlloc(w->env->pool, 3 * sizeof(double) * cells, 0));
  if (w->recount == nullptr || w->recountSums == nullptr) return QV_NOMEM;
  int32_t* const a = w->recount;
  const RecountScratch r{a,         a + n,     a + 2 * n,       a + 3 * n,           a + 4 * n, a + 5 * n,
                         a + 6 * n, a + 7 * n, w->recountSums, w->recountSums + n, w->recountSums + 2 * n};
  const double* dist = w->dist;
  double* sigma = w->sigma;
  double* delta = w->delta;
  int32_t number = 0, top = 0, depth = 0, comps = 0, found = 0;
  // Every node the search reached is reached from s over the links: one
  // walk from s meets them all. Components come out sinks first.
  auto visit = [&](int32_t v) {
    r.index[v] = r.low[v] = ++number;
    r.comp[v] = -1;
    r.stack[top++] = v;
    r.walkNode[depth] = v;
    r.walkPos[depth++] = adj.Begin(v);
  };
  visit(s);
  while (depth > 0) {
    const int32_t u = r.walkNode[depth - 1];
    int32_t& pos = r.walkPos[depth - 1];
    bool deeper = false;
    for (const int32_t end = adj.End(u); pos < end; ++pos) {
      int32_t v = 0, id = 0;
      if (!PathLink(adj, dist, s, u, pos, &v, &id)) continue;
      if (r.index[v] == 0) {
        ++pos;
        visit(v);
        deeper = true;
        break;
      }
      if (r.comp[v] < 0) r.low[u] = std::min(r.low[u], r.index[v]);
    }
    if (deeper) continue;
    if (--depth > 0) r.low[r.walkNode[depth - 1]] = std::min(r.low[r.walkNode[depth - 1]], r.low[u]);
    if (r.low[u] != r.index[u]) continue;
    int32_t x;
    do {
      x = r.stack[--top];
      r.comp[x] = comps;
      r.member[found++] = x;
    } while (x != u);
    r.compEnd[comps++] = found;
  }
  for (int32_t k = 0; k < found; ++k) sigma[r.member[k]] = 0;
  sigma[s] = 1;
  // Path counts, sources first: a component takes the paths that enter it
  // (kept per node, for a tree), then hands them on over the links that
  // leave it.
  for (int32_t c = comps - 1; c >= 0; --c) {
    const int32_t first = c > 0 ? r.compEnd[c - 1] : 0, last = r.compEnd[c];
    if (last - first > 1) {
      double entering = 0;
      for (int32_t k = first; k < last; ++k) {
        const int32_t x = r.member[k];
        r.enter[x] = sigma[x];
        entering += sigma[x];
      }
      for (int32_t k = first; k < last; ++k) sigma[r.member[k]] = entering;
    }
    for (int32_t k = first; k < last; ++k) {
      const int32_t x = r.member[k];
      for (int32_t pos = adj.Begin(x), end = adj.End(x); pos < end; ++pos) {
        int32_t v = 0, id = 0;
        if (PathLink(adj, dist, s, x, pos, &v, &id) && r.comp[v] != c) sigma[v] += sigma[x];
      }
    }
  }
  // Dependencies, sinks first: Brandes' terms over the links that leave a
  // component; a component's share per path, (1 + delta) / sigma, is the same
  // at every one of its nodes for the links that enter it.
  for (int32_t c = 0; c < comps; ++c) {
    const int32_t first = c > 0 ? r.compEnd[c - 1] : 0, last = r.compEnd[c];
    const int32_t count = last - first;
    double leaving = 0;
    for (int32_t k = first; k < last; ++k) {
      const int32_t x = r.member[k];
      double terms = 0;
      for (int32_t pos = adj.Begin(x), end = adj.End(x); pos < end; ++pos) {
        int32_t v = 0, id = 0;
        if (!PathLink(adj, dist, s, x, pos, &v, &id) || r.comp[v] == c) continue;
        const double t = sigma[x] / sigma[v] * (1 + delta[v]);
        terms += t;
        if (linkBetween != nullptr) linkBetween[id] += t;
      }
      if (count == 1) {
        delta[x] = terms;
        if (x != s) between[x] += terms;
      } else {
        r.onward[x] = (1 + terms) / sigma[x];
        r.below[x] = terms;
        leaving += terms;
      }
    }
    if (count == 1) continue;
    const double up = count - 1 + leaving;
    const double paths = sigma[r.member[first]];
    if (!undirected || !TreeShares(adj, dist, s, c, r.member + first, count, paths, (1 + up) / paths, r, between,
                                   linkBetween))
      for (int32_t k = first; k < last; ++k) between[r.member[k]] += up;
    for (int32_t k = first; k < last; ++k) delta[r.member[k]] = up;
  }
  for (int32_t k = 0; k < found; ++k) r.index[r.member[k]] = 0;
  return QV_OK;
}

// Clears the tie marks of the last flat search from s (WeightedDependencies
// clears them as it reads them): the entries of every node that made one.
void ClearTieMarks(GraphCentrWork* w, int32_t s, int32_t count) {
  for (int32_t k = -1; k < count; ++k) {
    const int32_t a = k >= 0 ? w->order[k] : s;
    if (w->tieFrom[a] == 0) continue;
    w->tieFrom[a] = 0;
    for (int32_t e = w->flatStart[a]; e < w->flatStart[a + 1]; ++e) w->predMark[e >> 6] &= ~(uint64_t{1} << (e & 63));
  }
}

// Dijkstra from s on the flat adjacency, in the steps of grpath.h's search:
// the same distances and (with Paths) path counts and predecessor sets as
// that search steered by the path-counting visitors, without a call per
// link. Its heap compares keys exactly (grpath's by the tie rule): lengths
// equal by the rule may settle in another order, which changes no count and
// moves the dependency sums by rounding only. A length that ties
// v's counts as another path into v unless v is settled or the source.
// The settled nodes (not the source) go to w->order with Paths, else to
// w->queue; returns their number. A node reached at kCentrNoPath or beyond
// ends the search with *tooLong set (its length would read as no path). The
// node states are back at new afterwards; with Paths the other arrays are
// ClearReached's to reset.
// With Tiny (the layout has lengths of 0 or next to it), *late is set when a
// length ties a node already settled, whose paths are then to be counted
// again (RecountPaths).
template <bool Paths, bool Tiny = false>
int32_t FlatDijkstra(GraphCentrWork* w, int32_t s, bool* tooLong, bool* late = nullptr) {
  const int32_t* start = w->flatStart;
  const int32_t* to = w->flatTo;
  const double* len = w->flatLen;
  double* dist = w->dist;
  int32_t* state = w->heapState;
  BinHeap* heap = w->heap;
  int32_t* settled = Paths ? w->order : w->queue;
  double* sigma = w->sigma;
  PathRecord paths(w);
  int32_t count = 0;
  dist[s] = 0.0;
  state[s] = kDijkInHeap;
  if constexpr (Paths) sigma[s] = 1;
  int32_t u = s;
  double du = 0.0;
  for (;;) {
    const double su = Paths ? sigma[u] : 0.0;
    for (int32_t e = start[u], end = start[u + 1]; e < end; ++e) {
      const int32_t v = to[e];
      const double nd = du + len[e];
      const int32_t st = state[v];
      if (st != kDijkNew && !GraphPath_Shorter(nd, dist[v])) {
        if constexpr (Paths) {
          if (st == kDijkInHeap && v != s && GraphPath_LengthsTie(nd, dist[v])) {
            paths.Tie(u, v, e, su);
          } else if constexpr (Tiny) {
            if (st == kDijkDone && GraphPath_LengthsTie(nd, dist[v])) *late = true;
          }
        }
        continue;
      }
      dist[v] = nd;
      if constexpr (Paths) paths.Shorter(u, v, e, count, su);  // count: u's rank
      if (st == kDijkNew) {
        state[v] = kDijkInHeap;
        BinHeap_InsertInline<false>(heap, v, nd);
      } else if (st == kDijkInHeap) {
        BinHeap_DecreaseKeyInline<false>(heap, v, nd);
      }
    }
    if (u != s) state[u] = kDijkDone;
    u = BinHeap_PopMinFast(heap);
    if (u < 0) break;
    du = dist[u];
    if (du >= kCentrNoPath) {  // only reached nodes are in the heap: u stays >= 0
      state[u] = kDijkNew;
      dist[u] = kCentrNoPath;
      break;
    }
    settled[count++] = u;
  }
  // Nodes left in the heap (only after a length of no path) are reset.
  for (int32_t v; (v = BinHeap_PopMinFast(heap)) >= 0;) {
    state[v] = kDijkNew;
    dist[v] = kCentrNoPath;
  }
  for (int32_t k = 0; k < count; ++k) state[settled[k]] = kDijkNew;
  state[s] = kDijkNew;
  *tooLong = u >= 0;  // the loop ended at a length of no path, not on an empty heap
  if constexpr (Paths) w->ties = paths.Ties();
  return count;
}

// FlatDijkstra on whole-number lengths: Dial's buckets, one per length
// modulo kCentrBuckets, take the place of the heap. A node moves to a
// shorter length's bucket the way a key decreases; the buckets are scanned
// by rising length, and every length waiting lies within kCentrBuckets - 1
// of the one being taken, so no two share a bucket. No node states are
// needed: a settled node's length is at most the one being taken, so no
// link shortens it, and a node not yet reached has kCentrNoPath.
// Equal lengths leave in another order than the heap's. Without Paths
// (w->flatWhole nonzero) that changes no distance; the settled nodes go to
// w->queue. With Paths (w->flatWhole == 2: no length is 0) the path counts
// and predecessor sets are the heap's too, and only a node's predecessors
// are listed in another order, which changes no count (whole numbers of
// paths) and moves a dependency sum by rounding only: with no link of
// length 0 a tie never reaches a settled node or the source, and every
// predecessor of a node is settled before it. (Lengths of 0 keep the heap
// there, since the order of equal lengths decides which ties count.) The
// settled nodes (not the source) go to w->order. Returns their number, with
// every bucket empty.
template <bool Paths>
int32_t BucketSearch(GraphCentrWork* w, int32_t s) {
  const int32_t* start = w->flatStart;
  const GraphCentrArc* arc = w->flatArc;
  double* dist = w->dist;
  double* sigma = w->sigma;
  PathRecord paths(w);
  int32_t* head = w->bucketHead;
  int32_t* next = w->bucketNext;
  int32_t* prev = w->bucketPrev;
  int32_t* settled = Paths ? w->order : w->queue;
  constexpr int64_t kMask = kCentrBuckets - 1;
  int32_t count = 0, waiting = 0;
  dist[s] = 0.0;
  if constexpr (Paths) sigma[s] = 1;
  int32_t u = s;
  int64_t du = 0;
  for (;;) {
    const double su = Paths ? sigma[u] : 0.0;
    for (int32_t e = start[u], end = start[u + 1]; e < end; ++e) {
      const int32_t v = arc[e].to;
      const auto nd = static_cast<double>(du + arc[e].len);
      const double dv = dist[v];
      if (!(nd < dv)) {
        if constexpr (Paths) {
          if (nd == dv) {  // a tie
            paths.Tie(u, v, e, su);
          }
        }
        continue;
      }
      if (dv < kCentrNoPath) {  // waiting in the bucket of dv: taken out
        const int32_t p = prev[v], q = next[v];
        if (p >= 0) next[p] = q;
        else head[static_cast<int64_t>(dv) & kMask] = q;
        if (q >= 0) prev[q] = p;
      } else {
        ++waiting;
      }
      dist[v] = nd;
      int32_t* first = head + (static_cast<int64_t>(nd) & kMask);
      next[v] = *first;
      prev[v] = -1;
      if (*first >= 0) prev[*first] = v;
      *first = v;
      if constexpr (Paths) paths.Shorter(u, v, e, count, su);  // count: u's rank
    }
    if (waiting == 0) break;
    while (head[du & kMask] < 0) ++du;
    u = head[du & kMask];
    const int32_t q = next[u];
    head[du & kMask] = q;
    if (q >= 0) prev[q] = -1;
    --waiting;
    settled[count++] = u;
  }
  if constexpr (Paths) w->ties = paths.Ties();
  return count;
}

// ---------------------------------------------------------------- hop counts on the flat adjacency

// Hop counts from s on the flat adjacency into w->visit (0: not reached,
// else hops + 1; zero on entry): an int per node where a search reads one
// per entry. Every node the source can reach is known from FlatReach
// (w->parent), so a search ends as soon as it has found them all.

// Breadth-first distances from s (dist holds kCentrNoPath for every node on
// entry) for closeness: the reached nodes go to w->queue, the source first;
// returns their number, with their distances written and their hop counts
// left in w->visit.
int32_t FlatBfs(GraphCentrWork* w, int32_t s) {
  const int32_t* start = w->flatStart;
  const int32_t* to = w->flatTo;
  int32_t* level = w->visit;
  int32_t* queue = w->queue;
  const int32_t reach = w->parent[s];
  int32_t head = 0, tail = 0;
  level[s] = 1;
  queue[tail++] = s;
  while (head < tail && tail < reach) {
    const int32_t a = queue[head++];
    const int32_t next = level[a] + 1;
    // Whether an entry finds a new node follows no pattern: the loop has no
    // branch on it. Every entry's node goes to the queue's end, which only a
    // new one moves past.
    for (int32_t e = start[a], end = start[a + 1]; e < end; ++e) {
      const int32_t v = to[e];
      const int32_t lv = level[v];
      const int32_t fresh = static_cast<int32_t>(lv == 0);
      queue[tail] = v;
      tail += fresh;
      level[v] = lv | (next & -fresh);
    }
  }
  double* dist = w->dist;
  for (int32_t k = 0; k < tail; ++k) dist[queue[k]] = level[queue[k]] - 1;
  return tail;
}

// Breadth-first searches from up to 64 sources at once for closeness, a bit
// per source: seen[v] holds the sources that have reached v, cur[v] those
// for which v is on the current level. A level's nodes pass their bits on
// along their entries; the bits new to a node put it on the next level, at
// a distance one more, for each of those sources. Adds to the arrays what
// GraphCentr_CloseSums adds for each source in turn: the sums are of whole
// hop counts, so the same values (up to 2^53) whatever the order. Every
// node the sources can reach is known from FlatReach (w->parent), so the
// search ends as soon as they have all been found. Leaves closeBits zero.
void CloseBatch(const Graph* graph, GraphCentrWork* w, const int32_t* sources, int32_t count,
                const GraphCentrPassArrays& a, double* maxDist) {
  const int32_t n = graph->n;
  const int32_t* start = w->flatStart;
  const int32_t* to = w->flatTo;
  uint64_t* seen = w->closeBits;
  uint64_t* cur = seen + n;
  uint64_t* next = cur + n;
  int32_t* level = w->closeList;
  int32_t* nextLevel = level + n;
  const bool in = graph->direction != 0 && a.closeIn != nullptr;
  int64_t sum[64] = {};
  int32_t found[64] = {};
  int64_t toFind = 0, total = 0;
  int32_t size = 0;
  for (int32_t b = 0; b < count; ++b) {
    const int32_t s = sources[b];
    if (cur[s] == 0) level[size++] = s;
    cur[s] |= uint64_t{1} << b;
    seen[s] |= uint64_t{1} << b;
    toFind += w->parent[s] - 1;
  }
  int32_t depth = 0, deepest = 0;
  while (size > 0 && total < toFind) {
    ++depth;
    int32_t nextSize = 0;
    for (int32_t k = 0; k < size; ++k) {
      const int32_t v = level[k];
      const uint64_t bits = cur[v];
      cur[v] = 0;
      for (int32_t e = start[v], end = start[v + 1]; e < end; ++e) {
        const int32_t u = to[e];
        const uint64_t fresh = bits & ~seen[u];
        if (fresh == 0) continue;
        seen[u] |= fresh;
        if (next[u] == 0) nextLevel[nextSize++] = u;
        next[u] |= fresh;
      }
    }
    for (int32_t k = 0; k < nextSize; ++k) {
      const int32_t u = nextLevel[k];
      uint64_t fresh = next[u];
      const int32_t reached = __builtin_popcountll(fresh);
      total += reached;
      if (in) a.closeIn[u] += static_cast<double>(depth) * reached;
      for (; fresh != 0; fresh &= fresh - 1) {
        const int32_t b = __builtin_ctzll(fresh);
        sum[b] += depth;
        ++found[b];
      }
    }
    if (nextSize > 0) deepest = depth;
    std::swap(cur, next);
    std::swap(level, nextLevel);
    size = nextSize;
  }
  for (int32_t k = 0; k < size; ++k) cur[level[k]] = 0;  // a level left when all were found
  const uint64_t all = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
  for (int32_t v = 0; v < n; ++v) {
    a.unreachedIn[v] += __builtin_popcountll(all & ~seen[v]);
    seen[v] = 0;
  }
  for (int32_t b = 0; b < count; ++b) {
    const int32_t s = sources[b];
    a.unreachedOut[s] += n - 1 - found[b];
    if (graph->direction == 0) {
      if (a.close != nullptr) a.close[s] += static_cast<double>(sum[b]);
    } else if (a.closeOut != nullptr) {
      a.closeOut[s] += static_cast<double>(sum[b]);
    }
  }
  if (deepest > *maxDist) *maxDist = deepest;
}

// The path-counting search from s (n the graph's nodes), level by level: the reached nodes go to
// w->order by rising hop count, the source first, and level d (hop count d)
// is order[levelStart[d] .. levelStart[d + 1]), with levelStart in
// w->predStart (the flat passes keep no predecessor lists). Returns the
// number of levels; sigma holds the path counts, dist the distances.
//
// A level is found top-down, each node of the level before scanning its
// entries, while that level has fewer nodes than are still to be found; on
// an undirected graph a bigger one is found bottom-up instead: each node not
// yet found sums the counts of its neighbours on the level before (an entry
// of its own is an entry into it), so the large middle levels of a search
// are scanned once, not twice. Either way a node's count is the sum over
// its entries from the level before, and predecessors are the neighbours one
// hop nearer (FlatDependencies reads them back from the same entries).
int32_t FlatPaths(GraphCentrWork* w, int32_t n, int32_t s, bool undirected) {
  const int32_t* start = w->flatStart;
  const int32_t* to = w->flatTo;
  int32_t* level = w->visit;
  double* sigma = w->sigma;
  int32_t* order = w->order;
  int32_t* levelStart = w->predStart;
  int32_t* waiting = w->queue;  // bottom-up: the nodes not found yet
  int32_t numWaiting = -1;      // -1: no list made yet
  const int32_t reach = w->parent[s];
  level[s] = 1;
  sigma[s] = 1;
  order[0] = s;
  int32_t tail = 1, levels = 1;
  levelStart[0] = 0;
  levelStart[1] = 1;
  while (tail < reach) {
    const int32_t begin = levelStart[levels - 1], end = levelStart[levels];
    if (begin == end) break;
    const int32_t next = levels + 1;  // the hop count of the level found, plus 1
    if (undirected && end - begin > reach - tail) {
      if (numWaiting < 0) {
        // The nodes of the source's component (those of another component
        // of the same size too, which never match) not found yet.
        numWaiting = 0;
        for (int32_t v = 0; v < n; ++v)
          if (level[v] == 0 && w->parent[v] == reach) waiting[numWaiting++] = v;
      }
      const int32_t here = levels;  // the level before, plus 1
      int32_t kept = 0;
      for (int32_t i = 0; i < numWaiting; ++i) {
        const int32_t v = waiting[i];
        if (level[v] != 0) continue;  // found top-down since the list was made
        double sum = 0;
        for (int32_t e = start[v], stop = start[v + 1]; e < stop; ++e) {
          const int32_t u = to[e];
          sum += sigma[u] * static_cast<double>(level[u] == here);
        }
        if (sum > 0) {
          level[v] = next;
          sigma[v] = sum;
          order[tail++] = v;
        } else {
          waiting[kept++] = v;
        }
      }
      numWaiting = kept;
    } else {
      for (int32_t k = begin; k < end; ++k) {
        const int32_t a = order[k];
        const double sa = sigma[a];
        // No branch on whether an entry finds a new node, which follows no
        // pattern: arithmetic on the comparisons instead. Every entry's node
        // goes to the end of the order, which only a new one moves past; a
        // node not found yet has count 0, and a new node or one a hop
        // farther gains sa.
        for (int32_t e = start[a], stop = start[a + 1]; e < stop; ++e) {
          const int32_t v = to[e];
          const int32_t lv = level[v];
          const int32_t fresh = static_cast<int32_t>(lv == 0);
          order[tail] = v;
          tail += fresh;
          level[v] = lv | (next & -fresh);
          sigma[v] += sa * static_cast<double>(fresh | static_cast<int32_t>(lv == next));
        }
      }
    }
    levelStart[++levels] = tail;
  }
  if (levelStart[levels] == levelStart[levels - 1]) --levels;  // the last level found nothing
  double* dist = w->dist;
  for (int32_t k = 0; k < tail; ++k) dist[order[k]] = level[order[k]] - 1;
  w->orderCount = tail;
  return levels;
}

// Dependencies of one FlatPaths search, level by level from the farthest:
// node a collects from every entry a -> x one hop farther (the entries that
// counted a's paths into x) sigma[a] (1 + delta[x]) / sigma[x], Brandes'
// terms summed at their node instead of pushed to it over predecessor
// lists. Once a node's dependency is known, delta holds its share per path,
// (1 + delta) / sigma, so a term costs a multiplication, and the loops over
// the entries have no branch (an entry not one hop farther adds share * 0;
// every share is finite). On an undirected graph a level larger than the one
// after it takes its terms from the smaller one instead: each node there
// hands its share to its neighbours one hop nearer. Clears the hop counts of
// w->visit.
template <bool LinkIds>
void FlatDependencies(GraphCentrWork* w, int32_t levels, bool undirected, double* between, double* linkBetween) {
  const int32_t* start = w->flatStart;
  const int32_t* to = w->flatTo;
  const int32_t* lid = w->flatLink;
  int32_t* level = w->visit;
  const double* sigma = w->sigma;
  double* share = w->delta;  // zero until a node's dependency is known
  const int32_t* order = w->order;
  const int32_t* levelStart = w->predStart;
  for (int32_t d = levels - 1; d >= 0; --d) {
    const int32_t begin = levelStart[d], end = levelStart[d + 1];
    const int32_t after = d + 1 < levels ? levelStart[d + 2] - end : 0;
    const int32_t farther = d + 2;  // the hop count of level d + 1, plus 1
    if (after == 0) {
      // Nothing farther: a share of 1 / sigma each.
      for (int32_t k = begin; k < end; ++k) share[order[k]] = 1 / sigma[order[k]];
      continue;
    }
    if (undirected && after < end - begin) {
      // From the level after: its shares handed to their nodes one hop
      // nearer, summed in share (still 0 there).
      const int32_t here = d + 1;
      for (int32_t k = end, last = end + after; k < last; ++k) {
        const int32_t x = order[k];
        const double sx = share[x];
        for (int32_t e = start[x], stop = start[x + 1]; e < stop; ++e) {
          const int32_t u = to[e];
          const double c = sx * static_cast<double>(level[u] == here);
          share[u] += c;
          if constexpr (LinkIds) linkBetween[lid[e]] += sigma[u] * c;
        }
      }
      if (d == 0) break;  // the source: its links only
      for (int32_t k = begin; k < end; ++k) {
        const int32_t a = order[k];
        const double da = sigma[a] * share[a];
        between[a] += da;
        share[a] = (1 + da) / sigma[a];
      }
      continue;
    }
    for (int32_t k = begin; k < end; ++k) {
      const int32_t a = order[k];
      const double sa = sigma[a];
      // Two running sums halve the chain of additions.
      double sum0 = 0, sum1 = 0;
      int32_t e = start[a];
      const int32_t stop = start[a + 1];
      for (; e + 1 < stop; e += 2) {
        const int32_t x0 = to[e], x1 = to[e + 1];
        const double c0 = share[x0] * static_cast<double>(level[x0] == farther);
        const double c1 = share[x1] * static_cast<double>(level[x1] == farther);
        sum0 += c0;
        sum1 += c1;
        if constexpr (LinkIds) {
          linkBetween[lid[e]] += sa * c0;
          linkBetween[lid[e + 1]] += sa * c1;
        }
      }
      if (e < stop) {
        const int32_t x = to[e];
        const double c = share[x] * static_cast<double>(level[x] == farther);
        sum0 += c;
        if constexpr (LinkIds) linkBetween[lid[e]] += sa * c;
      }
      if (d == 0) break;  // the source: its links only
      const double da = sa * (sum0 + sum1);
      between[a] += da;
      share[a] = (1 + da) / sa;
    }
  }
  for (int32_t j = 0; j < w->orderCount; ++j) level[order[j]] = 0;
}

// The number of nodes a hop-count search from each node reaches, into
// w->parent, for FlatBfs to stop at: on an undirected graph the size of the
// node's component (one walk over the flat adjacency), else n.
void FlatReach(const Graph* graph, GraphCentrWork* w) {
  const int32_t n = graph->n;
  int32_t* reach = w->parent;
  if (graph->direction != 0) {
    std::fill(reach, reach + n, n);
    return;
  }
  std::fill(reach, reach + n, 0);
  int32_t* list = w->queue;
  for (int32_t r = 0; r < n; ++r) {
    if (reach[r] != 0) continue;
    int32_t head = 0, tail = 0;
    list[tail++] = r;
    reach[r] = -1;
    while (head < tail) {
      const int32_t a = list[head++];
      for (int32_t e = w->flatStart[a], end = w->flatStart[a + 1]; e < end; ++e) {
        const int32_t v = w->flatTo[e];
        if (reach[v] == 0) {
          reach[v] = -1;
          list[tail++] = v;
        }
      }
    }
    for (int32_t k = 0; k < tail; ++k) reach[list[k]] = tail;
  }
}

// Resets what one path-counting search wrote, node by node: the distances,
// counts, dependencies and predecessor counts of the nodes it settled and of
// the source, so a search costs what it reaches, not n. (The weighted
// search rewrites every distance itself; resetting them here is harmless.)
void ClearReached(GraphCentrWork* w, int32_t s) {
  for (int32_t k = 0; k < w->orderCount; ++k) {
    const int32_t v = w->order[k];
    w->dist[v] = kCentrNoPath;
    w->sigma[v] = 0;
    w->delta[v] = 0;
    w->predCount[v] = 0;
  }
  w->dist[s] = kCentrNoPath;
  w->sigma[s] = 0;
  w->delta[s] = 0;
  w->predCount[s] = 0;
  w->orderCount = 0;
}

// Dependencies of one source, in the reverse of the settled order.
void Accumulate(GraphCentrWork* w, int32_t s, double* between, double* linkBetween) {
  const double* sigma = w->sigma;
  double* delta = w->delta;
  const int32_t* predStart = w->predStart;
  const int32_t* predCount = w->predCount;
  const int32_t* predList = w->predList;
  const int32_t* predLink = w->predLink;
  for (int32_t k = w->orderCount - 1; k >= 0; --k) {
    const int32_t node = w->order[k];
    if (node == s) continue;
    const double sw = sigma[node];
    const double dw = 1 + delta[node];
    const int32_t first = predStart[node];
    const int32_t last = first + predCount[node];
    for (int32_t j = first; j < last; ++j) {
      const int32_t v = predList[j];
      const double c = sigma[v] / sw * dw;
      delta[v] += c;
      if (linkBetween != nullptr) linkBetween[predLink[j]] += c;
    }
    between[node] += delta[node];
  }
}

// In-degree of every node, the sizes of the predecessor lists.
void InDegrees(const Graph* graph, int32_t* out) {
  const int32_t n = graph->n;
  const int32_t dir = graph->direction;
  std::memset(out, 0, sizeof(int32_t) * static_cast<size_t>(n));
  for (int32_t u = 0; u < n; ++u) {
    const GraphNode* node = graph->nodes[u];
    if (dir == 0) {
      out[u] = node->degree;
    } else if (dir == 1) {
      for (int32_t i = 0; i < node->degree; ++i) ++out[GraphLink_GetToId(node->adj[i])];
    } else {
      out[u] = GraphNode_CountIn(node);
    }
  }
}

const char16_t kInit[] = u"GraphCentr_Init";
const char16_t kPass[] = u"GraphCentr_CloseBetween";

constexpr int32_t kWeightedHooks[] = {GRATTR_DIJK_EXAMINE, GRATTR_DIJK_RELAXED, GRATTR_DIJK_NOT_RELAXED};
constexpr int32_t kUnweightedHooks[] = {GRATTR_BFS_DISCOVER, GRATTR_BFS_TREE_LINK, GRATTR_BFS_NONTREE_LINK};

// Clears the pass's hooks on every way out.
class PathHooks {
 public:
  PathHooks(Graph* graph, int32_t weighted) : graph_(graph), weighted_(weighted) {}
  ~PathHooks() {
    if (set_) GraphCentr_ClearPathHooks(graph_, weighted_);
  }
  PathHooks(const PathHooks&) = delete;
  PathHooks& operator=(const PathHooks&) = delete;
  int32_t Set() {
    const int32_t rc = GraphCentr_SetPathHooks(graph_, weighted_);
    set_ = rc == QV_OK;
    return rc;
  }

 private:
  Graph* graph_;
  int32_t weighted_;
  bool set_ = false;
};

}  // namespace

// ================================================================ hooks

int32_t GraphCentr_SetPathHooks(Graph* graph, int32_t weighted) {
  for (int32_t id : weighted ? kWeightedHooks : kUnweightedHooks) {
    const int32_t rc = Graph_RequireInit(graph, id, kInit, kPass);
    if (rc != QV_OK) return rc;
  }
  if (weighted) {
    (void)Graph_SetHookT<GRATTR_DIJK_EXAMINE>(graph, PushHook);
    (void)Graph_SetHookT<GRATTR_DIJK_RELAXED>(graph, RelaxHook);
    (void)Graph_SetHookT<GRATTR_DIJK_NOT_RELAXED>(graph, TieHook);
  } else {
    (void)Graph_SetHookT<GRATTR_BFS_DISCOVER>(graph, BfsPushHook);
    (void)Graph_SetHookT<GRATTR_BFS_TREE_LINK>(graph, BfsTreeHook);
    (void)Graph_SetHookT<GRATTR_BFS_NONTREE_LINK>(graph, BfsTieHook);
  }
  return QV_OK;
}

void GraphCentr_ClearPathHooks(Graph* graph, int32_t weighted) {
  for (int32_t id : weighted ? kWeightedHooks : kUnweightedHooks) (void)Graph_SetHook(graph, id, nullptr);
}

// ================================================================ one source

void GraphCentr_BfsPaths(Graph* graph, int32_t source, GraphCentrWork* work, bool linkIds) {
  BfsAny<true>(graph, source, work, linkIds ? graph->linkIdOffset : -1);
}

int32_t GraphCentr_BetweenSource(Graph* graph, const GraphCentrParms*, EngineEnv*, int32_t source,
                                 GraphCentrWork* w, double* between, double* linkBetween, int32_t weighted) {
  const bool ids = linkBetween != nullptr;
  if (weighted && w->flatGraph == graph) {
    bool tooLong = false, late = false;
    w->orderCount = w->flatWhole == 2 ? BucketSearch<true>(w, source)
                    : w->flatTiny     ? FlatDijkstra<true, true>(w, source, &tooLong, &late)
                                      : FlatDijkstra<true>(w, source, &tooLong);
    if (tooLong) return QVEGR_PATH_LIMIT;
    if (late) {
      ClearTieMarks(w, source, w->orderCount);
      const FlatEntries adj{w->flatStart, w->flatTo, w->flatLen, ids ? w->flatLink : nullptr};
      return RecountPaths(w, adj, graph->direction == 0, source, between, ids ? linkBetween : nullptr);
    }
    if (ids)
      WeightedDependencies<true>(w, source, w->orderCount, between, linkBetween);
    else
      WeightedDependencies<false>(w, source, w->orderCount, between, nullptr);
    return QV_OK;
  } else if (weighted) {
    w->sigma[source] = 1;
    w->orderCount = 0;
    PathContext ctx{w, ids ? graph->linkIdOffset : -1, w->heapState, source};
    const int32_t rc =
        GraphShortPath_DijkstraHeap(graph, w->heap, source, w->heapState, w->parent, w->dist, &ctx);
    if (rc != QV_OK) return rc;
    if (ctx.late) return RecountPaths(w, GraphEntries{graph, ids ? graph->linkIdOffset : -1}, graph->direction == 0, source, between,
                                      ids ? linkBetween : nullptr);
  } else if (w->flatGraph == graph) {
    const bool undirected = graph->direction == 0;
    const int32_t levels = FlatPaths(w, graph->n, source, undirected);
    if (ids)
      FlatDependencies<true>(w, levels, undirected, between, linkBetween);
    else
      FlatDependencies<false>(w, levels, undirected, between, nullptr);
    return QV_OK;
  } else {
    w->orderCount = 0;
    GraphCentr_BfsPaths(graph, source, w, ids);
  }
  Accumulate(w, source, between, linkBetween);
  return QV_OK;
}

int32_t GraphCentr_CloseSource(Graph* graph, const GraphCentrParms*, int32_t source, GraphCentrWork* w,
                               double* close, double* closeIn, double* closeOut, int32_t* unreachedIn,
                               int32_t* unreachedOut, double* maxDist, int32_t weighted) {
  if (weighted && w->flatGraph == graph) {
    // Whole lengths on buckets keep every path far below kCentrNoPath.
    bool tooLong = false;
    const int32_t reached =
        w->flatWhole ? BucketSearch<false>(w, source) : FlatDijkstra<false>(w, source, &tooLong);
    if (tooLong) {
      for (int32_t k = 0; k < reached; ++k) w->dist[w->queue[k]] = kCentrNoPath;
      w->dist[source] = kCentrNoPath;
      return QVEGR_PATH_LIMIT;
    }
    GraphCentr_CloseSums(graph, source, w->dist, close, closeIn, closeOut, unreachedIn, unreachedOut, maxDist);
    for (int32_t k = 0; k < reached; ++k) w->dist[w->queue[k]] = kCentrNoPath;
    w->dist[source] = kCentrNoPath;
    return QV_OK;
  }
  if (weighted) {
    const int32_t rc = GraphShortPath_DijkstraHeap(graph, w->heap, source, w->heapState, w->parent, w->dist, nullptr);
    if (rc != QV_OK) return rc;
    GraphCentr_CloseSums(graph, source, w->dist, close, closeIn, closeOut, unreachedIn, unreachedOut, maxDist);
    return QV_OK;
  }
  // The queue of the breadth-first loop doubles as the list of reached
  // nodes, whose distances are reset afterwards (dist holds kCentrNoPath
  // everywhere between searches).
  const bool flat = w->flatGraph == graph;
  const int32_t reached = flat ? FlatBfs(w, source) : BfsAny<false>(graph, source, w, -1);
  GraphCentr_CloseSums(graph, source, w->dist, close, closeIn, closeOut, unreachedIn, unreachedOut, maxDist);
  for (int32_t k = 0; k < reached; ++k) w->dist[w->queue[k]] = kCentrNoPath;
  if (flat)
    for (int32_t k = 0; k < reached; ++k) w->visit[w->queue[k]] = 0;
  return QV_OK;
}

void GraphCentr_CloseSums(const Graph* graph, int32_t s, const double* dist, double* close, double* closeIn,
                          double* closeOut, int32_t* unreachedIn, int32_t* unreachedOut, double* maxDist) {
  const int32_t n = graph->n;
  const bool undirected = graph->direction == 0;
  double top = *maxDist;
  double sum = 0;
  int32_t missed = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (i == s) continue;
    const double d = dist[i];
    if (d >= kCentrNoPath) {
      ++missed;
      ++unreachedIn[i];
      continue;
    }
    if (d > top) top = d;
    sum += d;
    if (!undirected && closeIn != nullptr) closeIn[i] += d;
  }
  unreachedOut[s] += missed;
  *maxDist = top;
  if (undirected) {
    if (close != nullptr) close[s] += sum;
  } else if (closeOut != nullptr) {
    closeOut[s] += sum;
  }
}

// ================================================================ finish

int32_t GraphCentr_CloseFinish(const Graph* graph, const GraphCentrParms* parms, double* close, double* closeIn,
                               double* closeOut, const int32_t* unreachedIn, const int32_t* unreachedOut,
                               double maxDist, int32_t count, const int32_t* nodes) {
  if (nodes == nullptr) {
    Host_AbortOnAssert();
    return QV_ARGERROR;
  }
  if (close == nullptr || unreachedOut == nullptr) return QV_ARGERROR;
  const bool undirected = graph->direction == 0;
  if (!undirected && (closeIn == nullptr || closeOut == nullptr || unreachedIn == nullptr)) return QV_ARGERROR;
  const double n = graph->n;
  for (int32_t k = 0; k < count; ++k)
    Centr_CloseFinishNode(!undirected, parms->closeNoPath, n, maxDist, nodes[k], close, closeIn, closeOut, unreachedIn,
                          unreachedOut);
  return QV_OK;
}

// ================================================================ the pass

int32_t GraphCentr_PassCheck(Graph* graph, const GraphCentrParms* parms, double* maxDist, const GraphCentrPassArrays& a,
                             int32_t weighted) {
  if (graph == nullptr || parms == nullptr || maxDist == nullptr || !graph->finalized) return QV_ARGERROR;
  if (a.Closeness() && (a.unreachedIn == nullptr || a.unreachedOut == nullptr)) return QV_ARGERROR;
  // Betweenness of a kind needs its node array; link betweenness rides on it.
  if (a.linkBetween != nullptr && a.between == nullptr) return QV_ARGERROR;
  if (!a.Paths() && !a.Closeness()) return QV_OK;
  int32_t rc = weighted ? Graph_RequireInit(graph, GRATTR_DIJK_INIT, u"GraphShortPath_DijkInit", kPass)
                        : Graph_RequireInit(graph, GRATTR_BFS_INIT, u"GraphBFS_Init", kPass);
  if (rc != QV_OK) return rc;
  if (a.linkBetween != nullptr && graph->linkIdOffset < 0) {
    // Without link ids the dependencies would land at link index -1.
    EngineEnv* e = graph->env;
    if (e != nullptr && e->log != nullptr)
      (void)e->log->PrintMsg(e->log, LOG_LEVEL_ERROR, QVEGR_NOTINIT, WStr_Len(kInit), kInit, WStr_Len(kPass), kPass);
    return QVEGR_NOTINIT;
  }
  return QV_OK;
}

void GraphCentr_PassZero(const Graph* graph, const GraphCentrPassArrays& a) {
  const auto n = static_cast<size_t>(graph->n);
  for (double* x : {a.between, a.close, a.closeIn, a.closeOut})
    if (x != nullptr) std::memset(x, 0, sizeof(double) * n);
  if (a.linkBetween != nullptr && graph->numLinks > 0)
    std::memset(a.linkBetween, 0, sizeof(double) * static_cast<size_t>(graph->numLinks));
  for (int32_t* x : {a.unreachedIn, a.unreachedOut})
    if (x != nullptr) std::memset(x, 0, sizeof(int32_t) * n);
}

int32_t GraphCentr_PassPrepare(Graph* graph, GraphCentrWork* w, const GraphCentrPassArrays& a, int32_t weighted) {
  const int32_t n = graph->n;
  const bool paths = a.Paths();
  if (w == nullptr || w->n < n || (weighted && (w->heap == nullptr || w->heapState == nullptr)) ||
      w->dist == nullptr || w->queue == nullptr || w->parent == nullptr)
    return QV_ARGERROR;
  if (paths && (w->sigma == nullptr || w->delta == nullptr || w->predStart == nullptr || w->predCount == nullptr))
    return QV_ARGERROR;
  // Per-node state starts clean; each search resets what it touched.
  for (int32_t i = 0; i < n; ++i) w->dist[i] = kCentrNoPath;
  if (w->visit != nullptr) std::memset(w->visit, 0, sizeof(int32_t) * static_cast<size_t>(n));
  const bool lists = w->predList != nullptr && (a.linkBetween == nullptr || w->predLink != nullptr);
  if (paths) {
    std::memset(w->sigma, 0, sizeof(double) * static_cast<size_t>(n));
    std::memset(w->delta, 0, sizeof(double) * static_cast<size_t>(n));
    std::memset(w->predCount, 0, sizeof(int32_t) * static_cast<size_t>(n));
  }
  if (paths && lists) {
    // The predecessor lists, laid out once from the in-degrees.
    InDegrees(graph, w->predCount);
    w->predStart[0] = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t next = static_cast<int64_t>(w->predStart[i]) + w->predCount[i];
      if (next > w->predCapacity) return QV_ARGERROR;  // a work space made for fewer links
      w->predStart[i + 1] = static_cast<int32_t>(next);
    }
    std::memset(w->predCount, 0, sizeof(int32_t) * static_cast<size_t>(n));
  }
  w->orderCount = 0;
  if (w->flatShared) {
    // Another work space's layout, read only: it must be of this graph, and
    // hold the lengths and link ids the pass needs.
    if (w->flatGraph != graph || (weighted && w->flatLen == nullptr) ||
        (a.linkBetween != nullptr && w->flatLink == nullptr))
      return QV_ARGERROR;
  } else {
    w->flatGraph = nullptr;
    if (GraphCentr_FlatFits(w, weighted, a.linkBetween != nullptr)) (void)LayFlat(graph, w, a.linkBetween != nullptr);
  }
  const bool flat = w->flatGraph == graph;
  // Paths are counted on the flat adjacency, or over the predecessor lists.
  if (paths && !flat && !lists) return QV_ARGERROR;
  if (paths && weighted && flat) {
    if (w->predMark == nullptr || w->resetAt == nullptr || w->tieFrom == nullptr || (a.linkBetween != nullptr && w->parentLink == nullptr))
      return QV_ARGERROR;
    const int64_t entries = w->flatStart[n];
    std::memset(w->predMark, 0, sizeof(uint64_t) * static_cast<size_t>(entries / 64 + 1));
    std::memset(w->tieFrom, 0, static_cast<size_t>(n));
  }
  // The flat weighted searches start with every node state new and leave
  // them so; the flat hop-count searches need the reach of every node.
  if (weighted && flat) std::memset(w->heapState, 0, sizeof(int32_t) * static_cast<size_t>(n));
  if (!weighted && flat) FlatReach(graph, w);
  return QV_OK;
}

bool GraphCentr_FlatFits(const GraphCentrWork* w, int32_t weighted, bool linkIds) {
  // The hop-count searches count in `visit`.
  return w->flatStart != nullptr && w->flatTo != nullptr &&
         (weighted || (w->visit != nullptr && w->parent != nullptr && w->queue != nullptr)) &&
         (!weighted || w->flatLen != nullptr) &&
         (!linkIds || w->flatLink != nullptr);
}

bool GraphCentr_LayFlat(Graph* graph, GraphCentrWork* w, int32_t weighted, bool linkIds) {
  w->flatGraph = nullptr;
  return w->n >= graph->n && GraphCentr_FlatFits(w, weighted, linkIds) && LayFlat(graph, w, linkIds);
}

int32_t GraphCentr_PassSource(Graph* graph, const GraphCentrParms* parms, GraphCentrWork* w, int32_t s,
                              const GraphCentrPassArrays& a, double* maxDist, int32_t weighted) {
  if (s < 0 || s >= graph->n) return QV_ARGERROR;
  if (!a.Paths())
    return GraphCentr_CloseSource(graph, parms, s, w, a.close, a.closeIn, a.closeOut, a.unreachedIn, a.unreachedOut,
                                  maxDist, weighted);
  const int32_t rc = GraphCentr_BetweenSource(graph, parms, graph->env, s, w, a.between, a.linkBetween, weighted);
  if (rc != QV_OK) {
    ClearReached(w, s);
    return rc;
  }
  if (a.Closeness())
    GraphCentr_CloseSums(graph, s, w->dist, a.close, a.closeIn, a.closeOut, a.unreachedIn, a.unreachedOut, maxDist);
  ClearReached(w, s);
  return QV_OK;
}

int32_t GraphCentr_PassWidth(const Graph* graph, const GraphCentrWork* w, const GraphCentrPassArrays& a,
                             int32_t weighted) {
  const bool batch = !weighted && !a.Paths() && a.Closeness() && w->flatGraph == graph && w->closeBits != nullptr &&
                     w->closeList != nullptr;
  return batch ? 64 : 1;
}

int32_t GraphCentr_PassSources(Graph* graph, const GraphCentrParms* parms, GraphCentrWork* w, const int32_t* sources,
                               int32_t count, const GraphCentrPassArrays& a, double* maxDist, int32_t weighted) {
  if (count == 1) return GraphCentr_PassSource(graph, parms, w, sources[0], a, maxDist, weighted);
  if (count < 1 || count > GraphCentr_PassWidth(graph, w, a, weighted)) return QV_ARGERROR;
  for (int32_t k = 0; k < count; ++k)
    if (sources[k] < 0 || sources[k] >= graph->n) return QV_ARGERROR;
  CloseBatch(graph, w, sources, count, a, maxDist);
  return QV_OK;
}

int32_t GraphCentr_PassFinish(const Graph* graph, const GraphCentrParms* parms, const GraphCentrPassArrays& a,
                              double maxDist, int32_t count, const int32_t* nodes) {
  if (a.Closeness() && parms->closeFinish) {
    const int32_t rc = GraphCentr_CloseFinish(graph, parms, a.close, a.closeIn, a.closeOut, a.unreachedIn,
                                              a.unreachedOut, maxDist, count, nodes);
    if (rc != QV_OK) return rc;
  }
  if (parms->betweenNorm && a.Paths()) {
    const int32_t n = graph->n, m = graph->numLinks;
    double d = (static_cast<double>(n) - 1) * (static_cast<double>(n) - 2);
    if (d < 1) d = 1;
    // Every node's value is divided, listed or not: a source's dependencies
    // land on every node it reaches, and all rows must share one scale.
    if (a.between != nullptr)
      for (int32_t v = 0; v < n; ++v) a.between[v] /= d;
    if (a.linkBetween != nullptr)
      for (int32_t e = 0; e < m; ++e) a.linkBetween[e] /= d;
  }
  return QV_OK;
}

int32_t GraphCentr_CloseBetween(Graph* graph, const GraphCentrParms* parms, GraphCentrWork* w, double* between,
                                double* linkBetween, double* close, double* closeIn, double* closeOut,
                                double* maxDist, int32_t* unreachedIn, int32_t* unreachedOut, int32_t weighted,
                                int32_t count, const int32_t* nodes) {
  if (w == nullptr) {
    Host_AbortOnAssert();
    return QV_ARGERROR;
  }
  const GraphCentrPassArrays a{between, linkBetween, close, closeIn, closeOut, unreachedIn, unreachedOut};
  // The registrations the kind needs, reported before anything is written.
  int32_t rc = GraphCentr_PassCheck(graph, parms, maxDist, a, weighted);
  if (rc != QV_OK || (!a.Paths() && !a.Closeness())) return rc;
  if (w->n < graph->n) return QV_ARGERROR;

  PathHooks hooks(graph, weighted);
  if (a.Paths()) {
    rc = hooks.Set();
    if (rc != QV_OK) return rc;
  }
  *maxDist = 0;
  GraphCentr_PassZero(graph, a);
  rc = GraphCentr_PassPrepare(graph, w, a, weighted);
  if (rc != QV_OK) return rc;

  EngineEnv* env = graph->env;
  LogHandler* log = env != nullptr ? env->log : nullptr;
  const int32_t width = GraphCentr_PassWidth(graph, w, a, weighted);
  for (int32_t i = 0; i < count;) {
    const int32_t taken = std::min(width, count - i);
    for (int32_t j = i; j < i + taken; ++j) {
      if (parms->logLevel >= 2 && j % 100 == 0 && log != nullptr) {
        const char16_t fmt[] = u"BETWEEN i: %10d";
        (void)log->PrintText(log, LOG_LEVEL_TEXT, fmt, static_cast<int32_t>(std::size(fmt)) - 1, j);
      }
    }
    rc = GraphCentr_PassSources(graph, parms, w, nodes + i, taken, a, maxDist, weighted);
    if (rc != QV_OK) return GraphPath_ReportLimit(env, rc);
    if (a.Paths() && parms->logLevel >= 4 && log != nullptr) {
      const char16_t fmt[] = u"betweenness[i: %d -> s: %d]  = %g";
      (void)log->PrintText(log, LOG_LEVEL_TEXT, fmt, static_cast<int32_t>(std::size(fmt)) - 1, i, nodes[i],
                           between[nodes[i]]);
    }
    i += taken;
  }
  return GraphCentr_PassFinish(graph, parms, a, *maxDist, count, nodes);
}
