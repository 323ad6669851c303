// K-core decomposition (see grkcore.h).
#include "structure/grkcore.h"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "graph/graph.h"
#include "base/grparmtab.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

// kIn counts, for each node, the adjacency entries that name it; kPlain and kOut both use the
// node's own adjacency length, and only kOut peels through the in-adjacency.
enum class Degree { kPlain, kIn, kOut };

// Both ids accept any int and are written at these offsets of GraphKCoreParms; any other id is
// refused by the table lookup.
constexpr ParmIntOption kKCoreInts[] = {
    Parm_AnyInt(kKCoreParmLogLevel, offsetof(GraphKCoreParms, logLevel)),
    Parm_AnyInt(kKCoreParmMode, offsetof(GraphKCoreParms, mode)),
};

// Blocks come back zeroed, which the counting loops rely on; a count of 0 still asks for one
// element, so an empty graph yields a non-null array and is not taken for a failed allocation.
int32_t* AllocInts(EngineEnv* env, int64_t count) {
  return static_cast<int32_t*>(
      qvmAlloc(env->pool, sizeof(int32_t) * static_cast<size_t>(std::max<int64_t>(count, 1)), QV_ALLOC_ZERO));
}

// The other end of each adjacency entry of v, as the graph stores it: from
// the neighbour-id cache when built, else from the link records.
template <typename F>
void ForEachNeighbour(const Graph* graph, int32_t v, F f) {
  const GraphNode* node = graph->nodes[v];
  if (node->nbrIds != nullptr) {
    for (int32_t k = 0; k < node->degree; ++k) f(node->nbrIds[k]);
  } else {
    for (int32_t k = 0; k < node->degree; ++k) f(GraphLink_OtherEnd(node->adj[k], node)->id);
  }
}

// Writes "name" and one "[i] value" line per entry at level 0.
void Dump(EngineEnv* env, const char16_t* name, int32_t nameLen, const int32_t* a, int32_t count) {
  // Without a log handler the dump prints nothing.
  LogHandler* log = env->log;
  if (log == nullptr) return;
  log->PrintText(log, LOG_LEVEL_TEXT, name, nameLen);
  static constexpr char16_t kLine[] = u"[%d] %d";
  for (int32_t i = 0; i < count; ++i)
    log->PrintText(log, LOG_LEVEL_TEXT, kLine, static_cast<int32_t>(std::size(kLine) - 1), i, a[i]);
}

// N counts the literal's terminator, so N - 1 is the text length passed on.
template <size_t N>
void Dump(EngineEnv* env, const char16_t (&name)[N], const int32_t* a, int32_t count) {
  Dump(env, name, static_cast<int32_t>(N - 1), a, count);
}

// The nodes whose degree each node contributes to, for the out-degree kind:
// the from ends of the links into it, as offsets and ids over all links.
struct InAdjacency {
  // Offsets into `from`: the entries for node v are from[start[v]] up to from[start[v + 1]].
  int32_t* start = nullptr;  // n + 1
  int32_t* from = nullptr;   // one per link
};

// A counting sort of the links by their target. Example: links 0->1, 2->1 and 0->2 on three nodes
// give start [0,0,2,3] and from [0,2,0], so node 1 is reached from 0 and 2. Sources are visited in
// id order, so each node's list is ascending.
[[nodiscard]] int32_t BuildInAdjacency(Graph* graph, EngineEnv* env, InAdjacency* in) {
  const int32_t n = graph->n;
  int64_t entries = 0;
  for (int32_t v = 0; v < n; ++v) entries += graph->nodes[v]->degree;
  in->start = AllocInts(env, static_cast<int64_t>(n) + 1);
  in->from = AllocInts(env, entries);
  // On failure the partly filled arrays stay in `in`, and Decompose frees them.
  if (in->start == nullptr || in->from == nullptr) return QV_NOMEM;
  for (int32_t v = 0; v < n; ++v) ForEachNeighbour(graph, v, [&](int32_t u) { ++in->start[u + 1]; });
  for (int32_t v = 0; v < n; ++v) in->start[v + 1] += in->start[v];
  int32_t* fill = AllocInts(env, n);
  if (fill == nullptr) return QV_NOMEM;
  for (int32_t v = 0; v < n; ++v) fill[v] = in->start[v];
  for (int32_t v = 0; v < n; ++v) ForEachNeighbour(graph, v, [&](int32_t u) { in->from[fill[u]++] = v; });
  Env_Free(env, fill);
  return QV_OK;
}

// One decomposition into the result's array of `kind`.
[[nodiscard]] int32_t Decompose(Graph* graph, const GraphKCoreParms* parms, GraphKCore* core, Degree kind) {
  EngineEnv* env = parms->env;
  // A reference to the result slot; kPlain and kOut both fill coreOut. The old array is released
  // first, so a failed run leaves the slot null.
  int32_t*& target = kind == Degree::kIn ? core->coreIn : core->coreOut;
  Env_Free(env, target);
  target = nullptr;
  const int32_t n = graph->n;
  const bool dump = parms->logLevel >= 3;

  int32_t* deg = AllocInts(env, n);
  int32_t* pos = AllocInts(env, n);
  int32_t* vert = AllocInts(env, n);
  int32_t* bin = nullptr;
  InAdjacency in;
  int32_t rc = deg != nullptr && pos != nullptr && vert != nullptr ? QV_OK : QV_NOMEM;

  if (rc == QV_OK) {
    if (kind == Degree::kIn) {
      // Each entry naming u adds one to u's degree, giving the in-degree on a direction-1 graph.
      for (int32_t v = 0; v < n; ++v) ForEachNeighbour(graph, v, [&](int32_t u) { ++deg[u]; });
    } else {
      for (int32_t v = 0; v < n; ++v) deg[v] = graph->nodes[v]->degree;
    }
    int32_t md = 0;
    // The largest degree sizes the bucket array, which has md + 1 slots.
    for (int32_t v = 0; v < n; ++v) md = std::max(md, deg[v]);
    if (dump) Dump(env, u"deg[]", deg, n);

    // Buckets: vert lists the nodes by degree (equal degrees in id order),
    // bin[d] is where degree d starts, pos[v] is v's place in vert.
    bin = AllocInts(env, static_cast<int64_t>(md) + 1);
    if (bin == nullptr) rc = QV_NOMEM;
    if (rc == QV_OK) {
      // The counts become bucket starts. Example: degrees [2,1,1,0] count to [1,2,1] and turn into
      // the starts [0,1,3].
      for (int32_t v = 0; v < n; ++v) ++bin[deg[v]];
      if (dump) Dump(env, u"bin[]", bin, md + 1);
      int32_t start = 0;
      for (int32_t d = 0; d <= md; ++d) {
        const int32_t num = bin[d];
        bin[d] = start;
        start += num;
      }
      if (dump) Dump(env, u"bin[]", bin, md + 1);
      // Each node is placed at its bucket's next free slot, which moves bin[d] past the bucket;
      // afterwards bin[d] holds where degree d + 1 starts.
      for (int32_t v = 0; v < n; ++v) {
        pos[v] = bin[deg[v]];
        vert[pos[v]] = v;
        ++bin[deg[v]];
      }
      if (dump) {
        Dump(env, u"pos[]", pos, n);
        Dump(env, u"vert[]", vert, n);
      }
      // This shifts the starts back one slot. In the example, bin goes from [1,3,4] to [0,1,3].
      for (int32_t d = md; d >= 1; --d) bin[d] = bin[d - 1];
      bin[0] = 0;
      if (dump) Dump(env, u"bin[]", bin, md + 1);
    }
    // The in-adjacency is built only for the out kind, which needs to find the links pointing into
    // each peeled node.
    if (rc == QV_OK && kind == Degree::kOut) rc = BuildInAdjacency(graph, env, &in);
  }

  if (rc == QV_OK) {
    // Peeling: each node in turn moves every neighbour of higher degree one
    // bucket down, keeping vert sorted by the current degrees.
    auto lower = [&](int32_t u, int32_t dv) {
      if (deg[u] <= dv) return;
      const int32_t du = deg[u];
      const int32_t pu = pos[u];
      const int32_t pw = bin[du];
      const int32_t w = vert[pw];
      if (u != w) {
        pos[u] = pw;
        vert[pu] = w;
        pos[w] = pu;
        vert[pw] = u;
      }
      ++bin[du];
      --deg[u];
    };
    // vert[i] always has the least current degree among the nodes not yet peeled, so that degree
    // is final and is its core number.
    for (int32_t i = 0; i < n; ++i) {
      const int32_t v = vert[i];
      const int32_t dv = deg[v];
      if (kind == Degree::kOut) {
        // Removing v takes away the links into it, which lowers the out-degree of every source of
        // those links.
        for (int32_t e = in.start[v]; e < in.start[v + 1]; ++e) lower(in.from[e], dv);
      } else {
        ForEachNeighbour(graph, v, [&](int32_t u) { lower(u, dv); });
      }
    }
    // Ownership of deg passes to the result; clearing it keeps the frees below from releasing the
    // returned array.
    target = deg;
    deg = nullptr;
  } else {
    Env_ReportStatus(env, LOG_LEVEL_ERROR, rc);
  }
  Env_Free(env, deg);
  Env_Free(env, pos);
  Env_Free(env, vert);
  Env_Free(env, bin);
  Env_Free(env, in.start);
  Env_Free(env, in.from);
  return rc;
}

}  // namespace

// ================================================================ parameters

GraphKCoreParms* GraphKCoreParms_Create(EngineEnv* env, int32_t* status) {
  int32_t rc = QV_OK;
  // The mode defaults to out-cores; only an allocation failure is printed here.
  auto* parms = Parm_Create<GraphKCoreParms>(env, &rc);
  if (parms != nullptr)
    parms->mode = kKCoreModeOut;
  else if (rc == QV_NOMEM)
    Env_ReportStatus(env, LOG_LEVEL_ERROR, rc);
  if (status != nullptr) *status = rc;
  return parms;
}

GraphKCoreParms* QVGR_GraphKCoreParms_Create(VelmarInst* inst, int32_t* status) {
  return GraphKCoreParms_Create(Velmar_Env(inst), status);
}

int32_t QVGR_GraphKCoreParms_Free(GraphKCoreParms* parms) {
  // Parms that have lost their environment are refused rather than freed.
  if (parms != nullptr && parms->env == nullptr) return QV_ARGERROR;
  return Parm_Free(parms);
}

int32_t QVGR_GraphKCoreParms_SetInt(GraphKCoreParms* parms, int32_t id, int32_t value) {
  return Parm_SetInt(parms, parms != nullptr ? parms->env : nullptr, kKCoreInts, id, value);
}

int32_t QVGR_GraphKCoreParms_GetInt(GraphKCoreParms* parms, int32_t id, int32_t* value) {
  int32_t rc = QV_ARGERROR;
  // The caller's value is written only on success.
  const int32_t v = Parm_GetInt(parms, parms != nullptr ? parms->env : nullptr, kKCoreInts, id, &rc);
  if (rc == QV_OK && value != nullptr) *value = v;
  return rc;
}

int32_t QVGR_GraphKCoreParms_SetPtr(GraphKCoreParms* parms, int32_t id, void* ptr) {
  // Pointer ids are handed to the environment's own setter.
  return parms != nullptr ? Parm_SetEnvPtr(parms->env, id, ptr) : QV_ARGERROR;
}

// ================================================================ result

GraphKCore* QVGR_GraphKCore_Create(Graph* graph, GraphKCoreParms* parms, int32_t* status) {
  EngineEnv* env = parms != nullptr ? parms->env : nullptr;
  int32_t rc = QV_OK;
  GraphKCore* core = nullptr;
  // The error is printed through env, which may itself be null here.
  if (graph == nullptr || env == nullptr || env->pool == nullptr) {
    rc = Env_ReportStatus(env, LOG_LEVEL_ERROR, QV_ARGERROR);
  } else if ((core = static_cast<GraphKCore*>(qvmAlloc(env->pool, sizeof(GraphKCore), QV_ALLOC_ZERO))) ==
             nullptr) {
    rc = Env_ReportStatus(env, LOG_LEVEL_ERROR, QV_NOMEM);
  } else {
    core->env = env;
    // Recording n lets CalcCoreInto refuse this result for a graph with more nodes.
    core->n = graph->n;
  }
  if (status != nullptr) *status = rc;
  return core;
}

int32_t QVGR_GraphKCore_Free(GraphKCore* core) {
  if (core == nullptr) return QV_OK;
  Env_Free(core->env, core->coreOut);
  Env_Free(core->env, core->coreIn);
  Env_Free(core->env, core);
  return QV_OK;
}

int32_t QVGR_GraphKCore_CalcCoreInto(Graph* graph, GraphKCoreParms* parms, GraphKCore* core) {
  if (graph == nullptr || parms == nullptr || parms->env == nullptr || core == nullptr || core->n < graph->n)
    return QV_ARGERROR;
  const int32_t direction = Graph_GetDirection(graph);
  // Direction 0 is undirected: plain-degree cores go into coreOut whatever the mode.
  if (direction == 0) return Decompose(graph, parms, core, Degree::kPlain);
  // Direction 2 keeps every link in both ends' adjacency, so neither walk
  // would see the links of one orientation only.
  if (direction != 1) return Env_ReportStatus(parms->env, LOG_LEVEL_ERROR, QV_ARGERROR);
  switch (parms->mode) {
    case kKCoreModeIn:
      return Decompose(graph, parms, core, Degree::kIn);
    case kKCoreModeOut:
      return Decompose(graph, parms, core, Degree::kOut);
    case kKCoreModeBoth: {
      const int32_t rc = Decompose(graph, parms, core, Degree::kIn);
      // In-cores come first; if they fail, the out pass is skipped and their error is returned.
      return rc != QV_OK ? rc : Decompose(graph, parms, core, Degree::kOut);
    }
    default:
      return QV_OK;
  }
}

// The result is returned even when the computation fails, with its arrays possibly null; the
// status tells which. A failed Create passes its own status through.
GraphKCore* QVGR_GraphKCore_CalcCore(Graph* graph, GraphKCoreParms* parms, int32_t* status) {
  int32_t rc = QV_OK;
  GraphKCore* core = QVGR_GraphKCore_Create(graph, parms, &rc);
  if (core != nullptr) rc = QVGR_GraphKCore_CalcCoreInto(graph, parms, core);
  if (status != nullptr) *status = rc;
  return core;
}

// Both getters accept null and return null until the matching kind has been computed.
int32_t* QVGR_GraphKCore_GetCoreOut(GraphKCore* core) { return core != nullptr ? core->coreOut : nullptr; }
int32_t* QVGR_GraphKCore_GetCoreIn(GraphKCore* core) { return core != nullptr ? core->coreIn : nullptr; }
