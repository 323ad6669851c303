// Graph layout by filtration sets (see grlayout.h).
#include "layout/grlayout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "graph/grattr.h"
#include "base/grcontain.h"
#include "base/grtimer.h"
#include "graph/grtrav.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

// Module-wide settings (one layout at a time per process).
int32_t gVerbose = 0;
double gHeatLimit = 0.1;
double gInitialHeat = 0.0;

constexpr int32_t kRounds = 100;

// Set while a graph whose filtration has a single set is laid out: every
// node lies within a hop or two of the first (a clique, a star), and the
// whole drawing is about one hop across.
bool gOneSet = false;

// The average heat below which a refinement stops: the heat limit, and for
// a drawing of one set the heat limit scaled down with the drawing when its
// initial heat is below 1. The plain limit would stop such a small drawing (a
// clique is about 0.5 across, its heat below 0.1 from the start) after its
// sixth round, long before it has spread.
inline double StopHeat() { return gOneSet ? gHeatLimit * std::min(1.0, gInitialHeat) : gHeatLimit; }
// The jitter of node 0 would otherwise seed the generator from the clock.
constexpr uint64_t kNodeZeroSeed = 0x2545F491u;

template <typename T>
T* Alloc(EngineEnv* env, size_t count, bool zero) {
  return static_cast<T*>(qvmAlloc(env->pool, sizeof(T) * std::max<size_t>(count, 1), zero ? QV_ALLOC_ZERO : 0));
}

// A trace line at level 0 through the LogHandler; `verbose` lines only with
// the verbose switch.
template <typename... A>
void Trace(EngineEnv* env, bool verbose, const char16_t* fmt, A... args) {
  if (verbose && gVerbose == 0) return;
  LogHandler* log = env != nullptr ? env->log : nullptr;
  if (log == nullptr) return;
  const auto len = static_cast<int32_t>(std::char_traits<char16_t>::length(fmt));
  (void)log->PrintText(log, LOG_LEVEL_TEXT, fmt, len, args...);
}

void TraceTime(EngineEnv* env, Timer* timer, const char16_t* fmt) {
  (void)Timer_Sample(timer);
  Trace(env, false, fmt, Timer_CpuSeconds(timer), Timer_RealSeconds(timer));
}

// ---------------------------------------------------------------- collector

// Collects up to `limit` placed nodes (state not 0) reached by a walk from
// `start`, in breadth-first order, with the hop distance of each reached
// node in `dist` (the start reads 0).
struct Collector {
  int32_t start;
  const uint8_t* state;
  int32_t limit;
  int32_t count;
  int32_t* ids;   // limit entries
  int32_t* dist;  // n entries, shared scratch
};

int32_t CollectDiscover(Graph*, GraphNode* node, void* user) {
  auto* c = static_cast<Collector*>(user);
  if (c == nullptr || node->id == c->start || c->state[node->id] == 0) return 0;
  c->ids[c->count++] = node->id;
  return c->count >= c->limit ? kHookStop : 0;
}

int32_t CollectTreeLink(Graph*, GraphLink*, GraphNode* from, GraphNode* to, void* user) {
  auto* c = static_cast<Collector*>(user);
  if (c != nullptr) c->dist[to->id] = c->dist[from->id] + 1;
  return 0;
}

// One layout's working state.
struct Work {
  EngineEnv* env;
  Graph* graph;
  int32_t n;
  double* x;
  double* y;
  uint8_t* state;   // 0 unplaced, 1 placed, 2.. refined
  int32_t* dist;    // collector scratch
  int32_t* colour;  // walk scratch
  PtrQueue* queue;
  // Heat records.
  double* moveX;
  double* moveY;
  double* heat;
  double* prevCos;

  // Walks from `start` collecting up to `limit` placed nodes into `ids`;
  // returns how many. A failing walk sets *rc (when it is still 0).
  int32_t Collect(int32_t start, int32_t limit, int32_t* ids, int32_t* rc) {
    Collector c{start, state, limit, 0, ids, dist};
    dist[start] = 0;
    if (limit <= 0) return 0;
    const int32_t st = GraphBFS_Traverse(graph, env, start, queue, colour, nullptr, &c);
    if (st != QV_OK && *rc == QV_OK) *rc = st;
    return c.count;
  }
};

// ---------------------------------------------------------------- forces and heat

struct Vec {
  double x, y;
};

// The spring force on v from `count` collected nodes at hop distances `d`;
// a node at distance 0 (the start, or a node no walk reached) is skipped.
Vec KKForce(const Work& w, int32_t v, const int32_t* ids, const int32_t* d, int32_t count) {
  Vec f{0.0, 0.0};
  const double vx = w.x[v], vy = w.y[v];
  for (int32_t i = 0; i < count; ++i) {
    const int32_t u = ids[i];
    if (u == v || d[i] <= 0) continue;
    const double du = d[i];
    double dx = w.x[u] - vx, dy = w.y[u] - vy;
    if (dx == 0.0 && dy == 0.0) {
      dx = dy = u < v ? -0.5 * du : 0.5 * du;
    }
    const double k = (dx * dx + dy * dy) / (du * du) - 1.0;
    f.x += dx * k;
    f.y += dy * k;
  }
  return f;
}

// Updates the heat of a record from the new force; the stored move becomes
// the force scaled to the new heat (the force itself when it is zero).
double UpdateHeat(Vec force, double* mx, double* my, double* heat, double* prevCos) {
  const double fl = std::sqrt(force.x * force.x + force.y * force.y);
  const double pl = std::sqrt(*mx * *mx + *my * *my);
  if (fl != 0.0 && pl != 0.0) {
    const double cosv = (*mx * force.x + *my * force.y) / (fl * pl);
    const double g = *heat * cosv * 0.15;
    *heat += *prevCos * cosv > 0.0 ? 3.0 * g : g;
    *prevCos = cosv;
  }
  if (fl != 0.0) {
    *mx = force.x / fl * *heat;
    *my = force.y / fl * *heat;
  } else {
    *mx = force.x;
    *my = force.y;
  }
  return *heat;
}

// Two doubles as one vector (one register on every 64-bit target), and the
// lane masks of their comparisons.
typedef double V2 __attribute__((vector_size(16)));
typedef int64_t M2 __attribute__((vector_size(16)));

// The attraction d * |d|^2 of every link on its two ends, summed into ax
// and ay (n entries, zeroed by the caller). An undirected link sits in both
// ends' adjacency, so each end takes its own pull; a directed link only in
// its from node's, which then pulls its to node as well (a node with in-links
// only would otherwise be pushed away by repulsion alone, without end).
void FRAttraction(const Work& w, double* ax, double* ay) {
  const bool directed = Graph_GetDirection(w.graph) == 1;
  for (int32_t v = 0; v < w.n; ++v) {
    const GraphNode* node = w.graph->nodes[v];
    const int32_t* nbr = node->nbrIds;
    const double vx = w.x[v], vy = w.y[v];
    double fx = 0.0, fy = 0.0;
    for (int32_t i = 0; i < node->degree; ++i) {
      const int32_t u = nbr[i];
      const double dx = w.x[u] - vx, dy = w.y[u] - vy;
      const double s = dx * dx + dy * dy;
      fx += dx * s;
      fy += dy * s;
      if (directed) {
        ax[u] -= dx * s;
        ay[u] -= dy * s;
      }
    }
    ax[v] += fx;
    ay[v] += fy;
  }
}

// The repulsion 0.03 d / |d|^2 between every two nodes, linked or not
// (without it the nodes of a clique, or a leaf and its hub, draw onto one
// point), summed into rx and ry (n entries, zeroed by the caller); a pair
// closer than 0.1 adds nothing and raises both nodes' `close` count instead.
// Each pair is computed once, for the lower node, and counted for both; the
// pairs of one node are taken two at a time (the 0.03 / s of a close pair is
// masked out, so s = 0 is harmless), in a fixed order.
void FRRepulsion(const Work& w, double* rx, double* ry, double* close) {
  const int32_t n = w.n;
  const double* x = w.x;
  const double* y = w.y;
  const V2 near = {0.01, 0.01}, c = {0.03, 0.03}, one = {1.0, 1.0}, zero = {0.0, 0.0};
  for (int32_t v = 0; v < n; ++v) {
    const double vx = x[v], vy = y[v];
    const V2 cx = {vx, vx}, cy = {vy, vy};
    V2 sx = zero, sy = zero, near2 = zero;
    int32_t j = v + 1;
    for (; j + 2 <= n; j += 2) {
      V2 xs, ys, ax, ay, ac;
      std::memcpy(&xs, x + j, sizeof xs);
      std::memcpy(&ys, y + j, sizeof ys);
      const V2 dx = cx - xs, dy = cy - ys;
      const V2 s = dx * dx + dy * dy;
      const M2 far = s >= near;
      const V2 q = (V2)((M2)(c / s) & far);
      const V2 fx = dx * q, fy = dy * q;
      const V2 isNear = (V2)((M2)one & ~far);
      sx += fx;
      sy += fy;
      near2 += isNear;
      std::memcpy(&ax, rx + j, sizeof ax);
      std::memcpy(&ay, ry + j, sizeof ay);
      std::memcpy(&ac, close + j, sizeof ac);
      ax -= fx;
      ay -= fy;
      ac += isNear;
      std::memcpy(rx + j, &ax, sizeof ax);
      std::memcpy(ry + j, &ay, sizeof ay);
      std::memcpy(close + j, &ac, sizeof ac);
    }
    double px = sx[0] + sx[1], py = sy[0] + sy[1], pc = near2[0] + near2[1];
    for (; j < n; ++j) {
      const double dx = vx - x[j], dy = vy - y[j];
      const double s = dx * dx + dy * dy;
      if (s >= 0.01) {
        const double fx = 0.03 * dx / s, fy = 0.03 * dy / s;
        px += fx;
        py += fy;
        rx[j] -= fx;
        ry[j] -= fy;
      } else {
        pc += 1.0;
        close[j] += 1.0;
      }
    }
    rx[v] += px;
    ry[v] += py;
    close[v] += pc;
  }
}

// The jitter of v: a random move (r1 - 0.5, r2 - 0.5) for every other node
// closer than 0.1, in node order, from a seed restarted for every force.
Vec FRJitter(const Work& w, int32_t v) {
  Vec f{0.0, 0.0};
  const double vx = w.x[v], vy = w.y[v];
  uint64_t seed = v != 0 ? static_cast<uint64_t>(v) : kNodeZeroSeed;
  for (int32_t k = 0; k < w.n; ++k) {
    if (k == v) continue;
    const double dx = vx - w.x[k], dy = vy - w.y[k];
    if (dx * dx + dy * dy >= 0.01) continue;
    const double r1 = Host_Random(&seed) / 2147483647.0;
    const double r2 = Host_Random(&seed) / 2147483647.0;
    f.x += r1 - 0.5;
    f.y += r2 - 0.5;
  }
  return f;
}

// The bounding box of n positions, from the first node.
void Bounds(const double* x, const double* y, int32_t n, double box[4]) {
  box[0] = box[2] = n > 0 ? x[0] : 0.0;
  box[1] = box[3] = n > 0 ? y[0] : 0.0;
  for (int32_t i = 1; i < n; ++i) {
    box[0] = std::min(box[0], x[i]);
    box[1] = std::min(box[1], y[i]);
    box[2] = std::max(box[2], x[i]);
    box[3] = std::max(box[3], y[i]);
  }
}

// Moves node v by (dx, dy).
inline void Move(Work& w, int32_t v, double dx, double dy) {
  w.x[v] += dx;
  w.y[v] += dy;
}

// The mean position of the first `count` (at most 3) nodes of `ids`.
Vec Mean(const Work& w, const int32_t* ids, int32_t count) {
  Vec m{0.0, 0.0};
  count = std::min(count, 3);
  for (int32_t i = 0; i < count; ++i) {
    m.x += w.x[ids[i]];
    m.y += w.y[ids[i]];
  }
  if (count > 0) {
    m.x /= count;
    m.y /= count;
  }
  return m;
}

// ---------------------------------------------------------------- placement

// Places v near its three nearest placed nodes: their mean, then three
// moves by the spring force at a local heat.
int32_t PlaceNode(Work& w, int32_t v) {
  int32_t ids[3];
  int32_t dists[3];
  int32_t rc = QV_OK;
  const int32_t got = w.Collect(v, 3, ids, &rc);
  if (rc != QV_OK) return rc;
  for (int32_t i = 0; i < got; ++i) dists[i] = w.dist[ids[i]];
  if (got == 0) return QV_OK;  // nothing placed within reach: v stays where it is
  const Vec mean = Mean(w, ids, got);
  w.x[v] = mean.x;
  w.y[v] = mean.y;
  double heat = gInitialHeat, prevCos = 1.0, mx = mean.x, my = mean.y;
  for (int32_t round = 0; round < 3; ++round) {
    const Vec f = KKForce(w, v, ids, dists, got);
    (void)UpdateHeat(f, &mx, &my, &heat, &prevCos);
    if (f.x != 0.0 || f.y != 0.0) Move(w, v, mx, my);
  }
  return QV_OK;
}

int32_t PlaceNodes(Work& w, const int32_t* set) {
  Trace(w.env, false, u"--> place_nodes() for filter set of size %d", set[0]);
  int32_t rc = QV_OK;
  for (int32_t i = 1; rc == QV_OK && i <= set[0]; ++i) {
    const int32_t v = set[i];
    if (w.state[v] != 0) continue;
    rc = PlaceNode(w, v);
    w.state[v] = 1;
  }
  Trace(w.env, false, u"<-- place_nodes()");
  return rc;
}

// Places the first three nodes of the last set from their hop distances,
// then the rest of the set. A pair no walk joins counts as 1 apart.
int32_t InitialPlacement(Work& w, const int32_t* set) {
  Trace(w.env, false, u"--> initial_placement()");
  const int32_t size = set[0];
  const int32_t count = std::min(size, 3);
  int32_t node[3] = {-1, -1, -1};
  for (int32_t i = 0; i < count; ++i) node[i] = set[1 + i];
  int32_t ab = 1, ac = 1, bc = 1;
  int32_t ids[2];
  int32_t rc = QV_OK;
  auto hops = [&](int32_t target, int32_t got) {
    for (int32_t i = 0; i < got; ++i)
      if (ids[i] == target && w.dist[target] > 0) return w.dist[target];
    return 1;
  };
  if (count >= 2) {
    for (int32_t i = 1; i < count; ++i) w.state[node[i]] = 1;
    int32_t got = w.Collect(node[0], count - 1, ids, &rc);
    ab = hops(node[1], got);
    if (count == 3) {
      ac = hops(node[2], got);
      w.state[node[1]] = 0;
      got = w.Collect(node[1], 1, ids, &rc);
      bc = hops(node[2], got);
    }
    for (int32_t i = 1; i < count; ++i) w.state[node[i]] = 0;
    if (rc != QV_OK) {
      Trace(w.env, false, u"<-- initial_placement() OUT OF MEMORY");
      return rc;
    }
  }
  if (count == 3) GraphLayout_TriangleSides(&ab, &ac, &bc);
  if (count >= 1) {
    w.x[node[0]] = 0.0;
    w.y[node[0]] = 0.0;
  }
  if (count >= 2) {
    w.x[node[1]] = ab;
    w.y[node[1]] = 0.0;
  }
  if (count == 3) {
    double s[4];
    GraphLayout_Trilaterate(0.0, 0.0, ac, ab, 0.0, bc, s);
    const bool first = s[0] >= 0.0 && s[1] >= 0.0;
    w.x[node[2]] = first ? s[0] : s[2];
    w.y[node[2]] = first ? s[1] : s[3];
  }
  for (int32_t i = 0; i < count; ++i) w.state[node[i]] = 1;
  if (size > 3) rc = PlaceNodes(w, set);
  Trace(w.env, false, u"<-- initial_placement()");
  return rc;
}

// ---------------------------------------------------------------- refinement

// Refines the set's nodes below state 2 by simultaneous spring moves against
// every placed node they reach, then raises the state of every node of the
// set by 1. Each refined node keeps its collected nodes and their distances.
int32_t RefineNodes(Work& w, const int32_t* set, int32_t depth) {
  Trace(w.env, false, u"--> refine_nodes(depth=%d) filter set has %d nodes", depth, set[0]);
  gInitialHeat = GraphLayout_InitialHeat(w.x, w.y, w.n);
  const int32_t size = set[0];
  EngineEnv* env = w.env;
  int32_t rc = QV_OK;
  auto* movers = Alloc<int32_t>(env, static_cast<size_t>(size), false);
  auto* counts = Alloc<int32_t>(env, static_cast<size_t>(size), true);
  auto* lists = Alloc<int32_t*>(env, static_cast<size_t>(size), true);
  auto* dists = Alloc<int32_t*>(env, static_cast<size_t>(size), true);
  auto* fx = Alloc<double>(env, static_cast<size_t>(size), false);
  auto* fy = Alloc<double>(env, static_cast<size_t>(size), false);
  auto* scratch = Alloc<int32_t>(env, static_cast<size_t>(w.n), false);
  int32_t m = 0;
  if (movers == nullptr || counts == nullptr || lists == nullptr || dists == nullptr || fx == nullptr ||
      fy == nullptr || scratch == nullptr)
    rc = QV_NOMEM;
  for (int32_t i = 1; rc == QV_OK && i <= size; ++i) {
    const int32_t v = set[i];
    if (w.state[v] >= 2) continue;
    const int32_t got = w.Collect(v, w.n, scratch, &rc);
    if (rc != QV_OK) break;
    lists[m] = Alloc<int32_t>(env, static_cast<size_t>(got), false);
    dists[m] = Alloc<int32_t>(env, static_cast<size_t>(got), false);
    if (lists[m] == nullptr || dists[m] == nullptr) {
      rc = QV_NOMEM;
      ++m;
      break;
    }
    for (int32_t k = 0; k < got; ++k) {
      lists[m][k] = scratch[k];
      dists[m][k] = w.dist[scratch[k]];
    }
    counts[m] = got;
    movers[m] = v;
    const Vec mean = Mean(w, scratch, got);
    w.heat[v] = gInitialHeat;
    w.prevCos[v] = 1.0;
    w.moveX[v] = got > 0 ? mean.x - w.x[v] : 0.0;
    w.moveY[v] = got > 0 ? mean.y - w.y[v] : 0.0;
    ++m;
  }
  for (int32_t round = 0; rc == QV_OK && m > 0 && round < kRounds; ++round) {
    double sum = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      const int32_t v = movers[i];
      const Vec f = KKForce(w, v, lists[i], dists[i], counts[i]);
      sum += UpdateHeat(f, &w.moveX[v], &w.moveY[v], &w.heat[v], &w.prevCos[v]);
      const bool moves = f.x != 0.0 || f.y != 0.0;
      fx[i] = moves ? w.moveX[v] : 0.0;
      fy[i] = moves ? w.moveY[v] : 0.0;
    }
    for (int32_t i = 0; i < m; ++i) Move(w, movers[i], fx[i], fy[i]);
    const double avg = sum / m;
    Trace(env, true, u"KK round %d avg heat = %g (%g/%d)", round, avg, sum, m);
    if (round > 4 && avg < StopHeat()) {
      Trace(env, true, u"exitting refinement loop after %d iterations because avg heat < %4.2f (%g)", round,
            StopHeat(), avg);
      break;
    }
  }
  if (rc == QV_OK)
    for (int32_t i = 1; i <= size; ++i) ++w.state[set[i]];
  for (int32_t i = 0; i < m; ++i) {
    Env_Free(env, lists[i]);
    Env_Free(env, dists[i]);
  }
  Env_Free(env, movers);
  Env_Free(env, counts);
  Env_Free(env, lists);
  Env_Free(env, dists);
  Env_Free(env, fx);
  Env_Free(env, fy);
  Env_Free(env, scratch);
  Trace(env, false, u"<-- refine_nodes(depth=%d)", depth);
  return rc;
}

// Force-directed refinement of every node with simultaneous moves.
int32_t FinalRefinement(Work& w) {
  const int32_t n = w.n;
  Trace(w.env, false, u"--> final_refinement(filter set has %d nodes", n);
  gInitialHeat = GraphLayout_InitialHeat(w.x, w.y, n);
  auto* fx = Alloc<double>(w.env, static_cast<size_t>(n), false);
  auto* fy = Alloc<double>(w.env, static_cast<size_t>(n), false);
  auto* rx = Alloc<double>(w.env, static_cast<size_t>(n), false);
  auto* ry = Alloc<double>(w.env, static_cast<size_t>(n), false);
  auto* close = Alloc<double>(w.env, static_cast<size_t>(n), false);
  auto* ax = Alloc<double>(w.env, static_cast<size_t>(n), false);
  auto* ay = Alloc<double>(w.env, static_cast<size_t>(n), false);
  int32_t rc = QV_OK;
  if (!fx || !fy || !rx || !ry || !close || !ax || !ay) rc = QV_NOMEM;
  if (rc == QV_OK) {
    for (int32_t v = 0; v < n; ++v) {
      w.heat[v] = gInitialHeat;
      w.prevCos[v] = 1.0;
      w.moveX[v] = w.x[v];
      w.moveY[v] = w.y[v];
    }
  }
  for (int32_t round = 0; rc == QV_OK && round < kRounds; ++round) {
    std::fill(rx, rx + n, 0.0);
    std::fill(ry, ry + n, 0.0);
    std::fill(close, close + n, 0.0);
    std::fill(ax, ax + n, 0.0);
    std::fill(ay, ay + n, 0.0);
    FRAttraction(w, ax, ay);
    FRRepulsion(w, rx, ry, close);
    double sum = 0.0;
    for (int32_t v = 0; v < n; ++v) {
      Vec f{ax[v] + rx[v], ay[v] + ry[v]};
      if (close[v] > 0.0) {
        const Vec j = FRJitter(w, v);
        f.x += j.x;
        f.y += j.y;
      }
      sum += UpdateHeat(f, &w.moveX[v], &w.moveY[v], &w.heat[v], &w.prevCos[v]);
      const bool moves = f.x != 0.0 || f.y != 0.0;
      fx[v] = moves ? w.moveX[v] : 0.0;
      fy[v] = moves ? w.moveY[v] : 0.0;
    }
    for (int32_t v = 0; v < n; ++v) Move(w, v, fx[v], fy[v]);
    const double avg = sum / n;
    Trace(w.env, true, u"FR round %d avg heat = %g", round, avg);
    if (round > 4 && avg < StopHeat()) {
      Trace(w.env, true, u"exitting refinement loop after %d iterations because avg heat < %4.2f (%g)", round,
            StopHeat(), avg);
      break;
    }
  }
  Env_Free(w.env, fx);
  Env_Free(w.env, fy);
  Env_Free(w.env, rx);
  Env_Free(w.env, ry);
  Env_Free(w.env, close);
  Env_Free(w.env, ax);
  Env_Free(w.env, ay);
  Trace(w.env, false, u"<-- final_refinement()");
  return rc;
}

void Scale(Work& w) {
  Trace(w.env, false, u"--> Scale()");
  double box[4];
  Bounds(w.x, w.y, w.n, box);
  Trace(w.env, false, u"minX=%g minY=%g", box[0], box[1]);
  for (int32_t i = 0; i < w.n; ++i) {
    w.x[i] -= box[0];
    w.y[i] -= box[1];
  }
  Trace(w.env, false, u"<-- Scale()");
}

// ---------------------------------------------------------------- filtration

int32_t* NewSet(EngineEnv* env, int32_t capacity) {
  auto* set = Alloc<int32_t>(env, static_cast<size_t>(std::max(capacity, 3)) + 1, false);
  if (set != nullptr) set[0] = 0;
  return set;
}

void FreeSets(EngineEnv* env, int32_t** sets, int32_t count) {
  if (sets == nullptr) return;
  for (int32_t i = 0; i < count; ++i) Env_Free(env, sets[i]);
  Env_Free(env, sets);
}

bool InSet(const int32_t* set, int32_t v) {
  for (int32_t i = 1; i <= set[0]; ++i)
    if (set[i] == v) return true;
  return false;
}

// Marks the neighbourhood of v: a node h hops away (through nodes not
// selected in this round) gets at least radius - h + 1.
void MarkAround(const Graph* g, int32_t v, int32_t radius, int32_t* mark, int32_t* queue, int32_t* level) {
  int32_t head = 0, tail = 0;
  queue[tail] = v;
  level[tail++] = radius;
  while (head < tail) {
    const int32_t u = queue[head];
    const int32_t r = level[head++];
    if (r <= 0) continue;
    const GraphNode* node = g->nodes[u];
    const int32_t* nbr = node->nbrIds;
    for (int32_t i = 0; i < node->degree; ++i) {
      const int32_t w = nbr[i];
      if (mark[w] < 0 || mark[w] >= r) continue;
      mark[w] = r;
      queue[tail] = w;
      level[tail++] = r - 1;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- public steps

int32_t GraphLayout_SetVerbose(int32_t value) {
  const int32_t old = gVerbose;
  gVerbose = value;
  return old;
}

double GraphLayout_SetHeatLimit(double value) {
  gHeatLimit = value;
  return gHeatLimit;
}

void GraphLayout_Trilaterate(double x1, double y1, double r1, double x2, double y2, double r2, double out[4]) {
  const double ex = x2 - x1, ey = y2 - y1;
  const double h = std::sqrt(ex * ex + ey * ey);
  if (h < 0.01 || r1 + r2 <= 0.0) {
    out[0] = out[2] = (x1 + x2) / 2.0;
    out[1] = out[3] = (y1 + y2) / 2.0;
    return;
  }
  if (h > r1 + r2) {
    const double f = h / (r1 + r2) * 1.000001;
    r1 *= f;
    r2 *= f;
  }
  const double m = h - 0.001;
  if (r2 > h + r1) r2 = r1 + m;
  if (r1 > h + r2) r1 = m + r2;
  const double o = (h * h - r2 * r2 + r1 * r1) / (2.0 * h);
  const double t = std::sqrt(std::max(0.0, r1 * r1 - o * o));
  const double dx = ex / h, dy = ey / h;
  out[0] = x1 + o * dx + t * dy;
  out[1] = y1 + o * dy - t * dx;
  out[2] = x1 + o * dx - t * dy;
  out[3] = y1 + o * dy + t * dx;
}

void GraphLayout_TriangleSides(int32_t* ab, int32_t* ac, int32_t* bc) {
  int32_t* longest = ab;
  if (*ac > *longest) longest = ac;
  if (*bc > *longest) longest = bc;
  const int32_t l = *longest;
  if (l <= 0) return;
  int32_t s = *ab + *ac + *bc - l;
  auto flat = [&](int32_t sum) {
    const float q = static_cast<float>(sum) / static_cast<float>(l);
    return 1.0 - q < 0.1;
  };
  if (!flat(s)) return;
  while (s > 0 && flat(s)) --s;
  // Three nodes pairwise 1 apart have no shorter whole side: lowering it to 0
  // would put two of them, and then every node placed from them, on one point.
  if (s == 0) return;
  *longest = s;
}

double GraphLayout_InitialHeat(const double* x, const double* y, int32_t n) {
  if (n <= 0) return 5.0;
  double box[4];
  Bounds(x, y, n, box);
  const double area = (box[2] - box[0]) * (box[3] - box[1]);
  return area > 0.0 ? std::sqrt(area / n) / 6.0 : 5.0;
}

int32_t** GraphLayout_BuildFiltration(Graph* graph, int32_t* count, int32_t* status) {
  *count = 0;
  EngineEnv* env = graph->env;
  const int32_t n = graph->n;
  // At most one set per doubling of the radius, and the radius stays below 2n.
  int32_t capacity = 2;
  for (int64_t d = 1; d < 2 * static_cast<int64_t>(n) + 2; d = 2 * d + 1) ++capacity;
  auto** sets = Alloc<int32_t*>(env, static_cast<size_t>(capacity), true);
  auto* mark = Alloc<int32_t>(env, static_cast<size_t>(n), true);
  auto* queue = Alloc<int32_t>(env, static_cast<size_t>(n) + 1, false);
  auto* level = Alloc<int32_t>(env, static_cast<size_t>(n) + 1, false);
  auto* chosen = Alloc<int32_t>(env, static_cast<size_t>(n), false);
  int32_t rc = (sets && mark && queue && level && chosen) ? QV_OK : QV_NOMEM;
  int32_t a = n;
  int32_t last = -1;
  while (rc == QV_OK && a > 3) {
    const int32_t k = *count;
    const int64_t radius = (int64_t{1} << std::min(k + 1, 40)) - 1;
    const auto r = static_cast<int32_t>(std::min<int64_t>(radius, INT32_MAX));
    int32_t i = 0;
    for (int32_t v = 0; v < n; ++v) {
      if (mark[v] > 0) continue;
      mark[v] = -1;
      chosen[i++] = v;
      MarkAround(graph, v, r, mark, queue, level);
    }
    last = i;
    if (i == a) {
      Trace(env, false, u"WARNING: same number of entries (%d) for set %d as for %d", i, k, k - 1);
      for (int32_t j = 0; j < i; ++j) mark[chosen[j]] = 0;
      break;
    }
    int32_t* set = NewSet(env, i);
    if (set == nullptr) {
      rc = QV_NOMEM;
      break;
    }
    set[0] = i;
    std::memcpy(set + 1, chosen, sizeof(int32_t) * static_cast<size_t>(i));
    sets[(*count)++] = set;
    for (int32_t j = 0; j < i; ++j) mark[chosen[j]] = 0;
    if (n < radius) break;
    a = i;
  }
  if (rc == QV_OK && *count > 0 && last < 3) {
    int32_t* set = sets[*count - 1];
    Trace(env, false, u"last set size < 3 (%d)", last);
    const int32_t* before = *count > 1 ? sets[*count - 2] : nullptr;
    int32_t pos = before != nullptr ? before[0] : n - 1;
    while (set[0] < 3 && set[0] < n) {
      int32_t v;
      if (before != nullptr) {
        if (pos < 1) break;
        v = before[pos--];
      } else {
        if (pos < 0) break;
        v = pos--;
      }
      if (InSet(set, v)) continue;
      set[++set[0]] = v;
      Trace(env, false, u"moving node %d into last set; last set now has %d elements", v, set[0]);
    }
  }
  Env_Free(env, mark);
  Env_Free(env, queue);
  Env_Free(env, level);
  Env_Free(env, chosen);
  if (rc != QV_OK) {
    FreeSets(env, sets, *count);
    *count = 0;
    sets = nullptr;
  }
  *status = rc;
  return sets;
}

// ---------------------------------------------------------------- API

GraphLayout* QVGR_GraphLayout_Create(Graph* graph, int32_t* status) {
  EngineEnv* env = graph != nullptr ? graph->env : nullptr;
  if (env == nullptr || env->pool == nullptr) {
    if (status) *status = QV_ARGERROR;
    return nullptr;
  }
  auto* layout = Alloc<GraphLayout>(env, 1, true);
  if (layout != nullptr) {
    layout->env = env;
    layout->graph = graph;
    layout->x = Alloc<double>(env, static_cast<size_t>(graph->n), true);
    layout->y = Alloc<double>(env, static_cast<size_t>(graph->n), true);
    if (layout->x == nullptr || layout->y == nullptr) {
      GraphLayout_Free(layout);
      layout = nullptr;
    }
  }
  if (status) *status = layout != nullptr ? QV_OK : QV_NOMEM;
  return layout;
}

double* QVGR_GraphLayout_GetX(GraphLayout* layout) { return layout != nullptr ? layout->x : nullptr; }
double* QVGR_GraphLayout_GetY(GraphLayout* layout) { return layout != nullptr ? layout->y : nullptr; }

void GraphLayout_Free(GraphLayout* layout) {
  if (layout == nullptr) return;
  Env_Free(layout->env, layout->x);
  Env_Free(layout->env, layout->y);
  Env_Free(layout->env, layout);
}

namespace {

// The layout of one graph whose nodes one walk joins (or that has no links),
// into x and y (n entries each).
int32_t LayoutConnected(EngineEnv* env, Graph* g, double* x, double* y) {
  const int32_t n = g->n;
  GraphHookScope hooks(g);
  int32_t rc = hooks.Set<GRATTR_BFS_DISCOVER>(CollectDiscover);
  if (rc == QV_OK) rc = hooks.Set<GRATTR_BFS_TREE_LINK>(CollectTreeLink);
  if (rc != QV_OK) return rc;
  Timer* timer = Timer_Create(env, &rc);
  if (timer == nullptr || rc != QV_OK) {
    Timer_Free(timer);
    return rc != QV_OK ? rc : QV_NOMEM;
  }
  (void)Timer_Start(timer);

  Work w{};
  w.env = env;
  w.graph = g;
  w.n = n;
  w.x = x;
  w.y = y;
  w.state = Alloc<uint8_t>(env, static_cast<size_t>(n), true);
  w.dist = Alloc<int32_t>(env, static_cast<size_t>(n), true);
  w.colour = Alloc<int32_t>(env, static_cast<size_t>(n), false);
  w.moveX = Alloc<double>(env, static_cast<size_t>(n), true);
  w.moveY = Alloc<double>(env, static_cast<size_t>(n), true);
  w.heat = Alloc<double>(env, static_cast<size_t>(n), true);
  w.prevCos = Alloc<double>(env, static_cast<size_t>(n), true);
  w.queue = PtrQueue_Create(env, std::max(10, n / 2), &rc);
  if (!w.state || !w.dist || !w.colour || !w.moveX || !w.moveY || !w.heat || !w.prevCos || !w.queue)
    rc = QV_NOMEM;

  int32_t count = 0;
  int32_t** sets = nullptr;
  int32_t* all = nullptr;
  if (rc == QV_OK) sets = GraphLayout_BuildFiltration(g, &count, &rc);
  if (rc == QV_OK) {
    all = NewSet(env, n);
    if (all == nullptr) rc = QV_NOMEM;
  }
  if (rc == QV_OK) {
    all[0] = n;
    for (int32_t i = 0; i < n; ++i) all[1 + i] = i;
    (void)Timer_Sample(timer);
    Trace(env, false, u"TIME to create %d filtration sets for %d nodes (cpu,real) (%8.3f, %8.3f)", count, n,
          Timer_CpuSeconds(timer), Timer_RealSeconds(timer));
    // Without a set (at most three nodes, or no links) all nodes form the one set.
    const int32_t sets_ = count > 0 ? count : 1;
    gOneSet = sets_ == 1;
    auto setAt = [&](int32_t k) { return count > 0 ? sets[k] : all; };
    Trace(env, false, u"%d filter sets. |v[%d]| = %d", sets_, sets_ - 1, setAt(sets_ - 1)[0]);
    (void)Timer_Start(timer);
    gInitialHeat = GraphLayout_InitialHeat(w.x, w.y, n);
    rc = InitialPlacement(w, setAt(sets_ - 1));
    if (rc == QV_OK) {
      Trace(env, false, u"initial placement done");
      for (int32_t i = 0; i < n; ++i) {
        w.heat[i] = gInitialHeat;
        w.prevCos[i] = 1.0;
        w.moveX[i] = w.moveY[i] = 0.0;
      }
      int32_t depth = sets_ - 1;
      rc = RefineNodes(w, setAt(depth), depth);
      for (int32_t k = sets_ - 2; rc == QV_OK && k >= 0; --k) {
        --depth;
        Trace(env, false, u"filter set %d", depth);
        rc = PlaceNodes(w, sets[k]);
        if (rc == QV_OK) rc = RefineNodes(w, sets[k], depth);
        if (rc == QV_OK) {
          Trace(env, false, u"after refinement of set %d", depth);
          Trace(env, false, u"");
        }
      }
    }
    if (rc == QV_OK) rc = PlaceNodes(w, all);
    if (rc == QV_OK) {
      Trace(env, false, u"after placement of final set");
      TraceTime(env, timer, u"TIME before final refinement (cpu,real) (%8.3f, %8.3f)");
      std::memset(w.state, 1, static_cast<size_t>(n));
      (void)Timer_Start(timer);
      rc = FinalRefinement(w);
    }
    if (rc == QV_OK) {
      Trace(env, false, u"after FR refinement of final set");
      TraceTime(env, timer, u"TIME for FR refinement of whole graph (cpu,real) (%8.3f, %8.3f)");
      Scale(w);
    }
  }
  FreeSets(env, sets, count);
  Env_Free(env, all);
  Env_Free(env, w.state);
  Env_Free(env, w.dist);
  Env_Free(env, w.colour);
  Env_Free(env, w.moveX);
  Env_Free(env, w.moveY);
  Env_Free(env, w.heat);
  Env_Free(env, w.prevCos);
  PtrQueue_Free(w.queue);
  Timer_Free(timer);
  return rc;
}

// The components of the graph, links taken both ways: comp[v] numbers them
// 0, 1, ... in the order of their smallest node; returns how many.
int32_t Components(const Graph* g, int32_t* comp, int32_t* parent) {
  const int32_t n = g->n;
  for (int32_t v = 0; v < n; ++v) parent[v] = v;
  auto find = [parent](int32_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (int32_t v = 0; v < n; ++v) {
    const GraphNode* node = g->nodes[v];
    for (int32_t i = 0; i < node->degree; ++i) {
      const int32_t a = find(v), b = find(node->nbrIds[i]);
      if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
  }
  int32_t count = 0;
  for (int32_t v = 0; v < n; ++v) {
    const int32_t r = find(v);
    comp[v] = r == v ? count++ : comp[r];
  }
  return count;
}

// The mean length of the links of a drawing, 0 without links.
double MeanLinkLength(const Graph* g, const double* x, const double* y) {
  double sum = 0.0;
  int64_t count = 0;
  for (int32_t v = 0; v < g->n; ++v) {
    const GraphNode* node = g->nodes[v];
    for (int32_t i = 0; i < node->degree; ++i) {
      const int32_t u = node->nbrIds[i];
      if (u == v) continue;
      sum += std::hypot(x[u] - x[v], y[u] - y[v]);
      ++count;
    }
  }
  return count > 0 ? sum / static_cast<double>(count) : 0.0;
}

// A graph of several components: each is laid out as a graph of its own
// (the largest with the trace lines, the others silently) and the drawings
// are set side by side in rows, the largest first, one mean link length of
// the largest apart (1 when it has no link); a node without links is a
// drawing of one point. Forces between components would only push them
// apart without end.
int32_t LayoutComponents(EngineEnv* env, Graph* g, int32_t count, const int32_t* comp, double* x, double* y) {
  const int32_t n = g->n;
  struct Part {
    int32_t first, size, at;  // smallest node, node count, start in `members`
    double w, h;
  };
  auto* parts = Alloc<Part>(env, static_cast<size_t>(count), true);
  auto* members = Alloc<int32_t>(env, static_cast<size_t>(n), false);
  auto* local = Alloc<int32_t>(env, static_cast<size_t>(n), false);
  auto* order = Alloc<int32_t>(env, static_cast<size_t>(count), false);
  int32_t rc = parts && members && local && order ? QV_OK : QV_NOMEM;
  if (rc == QV_OK) {
    for (int32_t v = n - 1; v >= 0; --v) parts[comp[v]].first = v;
    for (int32_t v = 0; v < n; ++v) local[v] = parts[comp[v]].size++;
    for (int32_t c = 1; c < count; ++c) parts[c].at = parts[c - 1].at + parts[c - 1].size;
    for (int32_t v = 0; v < n; ++v) members[parts[comp[v]].at + local[v]] = v;
    for (int32_t c = 0; c < count; ++c) order[c] = c;
    std::stable_sort(order, order + count, [parts](int32_t a, int32_t b) { return parts[a].size > parts[b].size; });
  }
  // The links of one component in its own ids: each once (undirected: from
  // its lower end), as the graph holds them.
  int32_t* from = nullptr;
  int32_t* to = nullptr;
  double* px = nullptr;
  double* py = nullptr;
  if (rc == QV_OK) {
    int64_t links = 0;
    for (int32_t v = 0; v < n; ++v) links += g->nodes[v]->degree;
    from = Alloc<int32_t>(env, static_cast<size_t>(links), false);
    to = Alloc<int32_t>(env, static_cast<size_t>(links), false);
    px = Alloc<double>(env, static_cast<size_t>(n), true);
    py = Alloc<double>(env, static_cast<size_t>(n), true);
    if (!from || !to || !px || !py) rc = QV_NOMEM;
  }
  const int32_t direction = Graph_GetDirection(g);
  EngineEnv quiet = *env;
  quiet.log = nullptr;
  double gap = 1.0;
  for (int32_t k = 0; rc == QV_OK && k < count; ++k) {
    Part& p = parts[order[k]];
    const int32_t* ids = members + p.at;
    double* cx = px + p.at;
    double* cy = py + p.at;
    if (p.size > 1) {
      int32_t m = 0;
      for (int32_t i = 0; i < p.size; ++i) {
        const GraphNode* node = g->nodes[ids[i]];
        for (int32_t j = 0; j < node->degree; ++j) {
          const int32_t u = node->nbrIds[j];
          if (direction == 0 && u < ids[i]) continue;
          from[m] = i;
          to[m++] = local[u];
        }
      }
      GraphInitFlags flags{};
      flags.layout = 1;
      flags.direction = direction;
      EngineEnv* use = k == 0 ? env : &quiet;
      Graph* sub = Graph_CreateFromArrays(use, p.size, m, from, to, nullptr, nullptr, &flags, nullptr, &rc);
      if (sub != nullptr && rc == QV_OK) rc = LayoutConnected(use, sub, cx, cy);
      else if (rc == QV_OK) rc = QV_NOMEM;
      if (sub != nullptr && rc == QV_OK && k == 0) {
        const double mean = MeanLinkLength(sub, cx, cy);
        if (mean > 0.0) gap = mean;
      }
      if (sub != nullptr) Graph_Free(sub);
    }
    double box[4];
    Bounds(cx, cy, p.size, box);
    p.w = box[2] - box[0];
    p.h = box[3] - box[1];
  }
  if (rc == QV_OK) {
    // Rows as wide as the widest drawing or the side of the square that the
    // drawings and their gaps would fill, whichever is larger.
    double area = 0.0, widest = 0.0;
    for (int32_t c = 0; c < count; ++c) {
      area += (parts[c].w + gap) * (parts[c].h + gap);
      widest = std::max(widest, parts[c].w);
    }
    const double rowWidth = std::max(widest, std::sqrt(area));
    double atX = 0.0, atY = 0.0, rowHeight = 0.0;
    for (int32_t k = 0; k < count; ++k) {
      const Part& p = parts[order[k]];
      if (atX > 0.0 && atX + p.w > rowWidth) {
        atY += rowHeight + gap;
        atX = 0.0;
        rowHeight = 0.0;
      }
      for (int32_t i = 0; i < p.size; ++i) {
        x[members[p.at + i]] = px[p.at + i] + atX;
        y[members[p.at + i]] = py[p.at + i] + atY;
      }
      atX += p.w + gap;
      rowHeight = std::max(rowHeight, p.h);
    }
  }
  Env_Free(env, parts);
  Env_Free(env, members);
  Env_Free(env, local);
  Env_Free(env, order);
  Env_Free(env, from);
  Env_Free(env, to);
  Env_Free(env, px);
  Env_Free(env, py);
  return rc;
}

}  // namespace

int32_t QVGR_GraphLayout_Layout(GraphLayout* layout) {
  if (layout == nullptr || layout->graph == nullptr || layout->env == nullptr) return QV_ARGERROR;
  EngineEnv* env = layout->env;
  Graph* g = layout->graph;
  const int32_t n = g->n;
  Trace(env, false, u"-->Graph_Layout()");
  if (n == 0) {
    Trace(env, false, u"<-- Graph_Layout())");
    return QV_OK;
  }
  // The walks and the forces read the neighbour-id caches.
  for (int32_t i = 0; i < n; ++i) {
    const GraphNode* node = g->nodes != nullptr ? g->nodes[i] : nullptr;
    if (node == nullptr || (node->degree > 0 && node->nbrIds == nullptr)) return QV_ARGERROR;
  }
  auto* comp = Alloc<int32_t>(env, static_cast<size_t>(n), false);
  auto* scratch = Alloc<int32_t>(env, static_cast<size_t>(n), false);
  int32_t rc = comp && scratch ? QV_OK : QV_NOMEM;
  const int32_t count = rc == QV_OK ? Components(g, comp, scratch) : 0;
  Env_Free(env, scratch);
  if (rc == QV_OK)
    rc = count > 1 ? LayoutComponents(env, g, count, comp, layout->x, layout->y)
                   : LayoutConnected(env, g, layout->x, layout->y);
  Env_Free(env, comp);
  Trace(env, false, u"<-- Graph_Layout())");
  return rc;
}
