// The SHORTPATH driver (see ndxspath.h).
#include "run/ndxspath.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

#include "call/ndxbind.h"
#include "call/ndxreport.h"
#include "output/ndxout.h"
#include "output/ndxspathout.h"
#include "velmar/grparmsrec.h"
#include "velmar/grpathtie.h"

namespace {

using namespace nodrix_out;
using namespace nodrix_sp;

// Any distance at or above this counts as no path (the sink was not reached), and it is also the
// starting best length for SHORTEST, so the first reachable length beats it.
constexpr double kNoPath = 1e20;
// Byte counts are compared with this bound in double arithmetic, so the size check itself cannot
// wrap before an allocation is tried.
constexpr double kMaxBytes = 1.8446744073709552e19;

// The time of the searches of one SHORTPATH call, summed apart from the
// writing of OUT so that the log can show the two.
struct SearchClock {
  // Seconds summed over every search of the current call; the driver resets the whole clock at its
  // start, so nothing carries over from an earlier call.
  double cpu = 0, real = 0;
  // Runs `search` once, adds its CPU time (std::clock) and wall time (steady_clock) to the totals,
  // and passes its result back unchanged.
  template <typename F>
  auto Time(F&& search) {
    const std::clock_t c0 = std::clock();
    const auto r0 = std::chrono::steady_clock::now();
    auto result = search();
    cpu += static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    real += std::chrono::duration<double>(std::chrono::steady_clock::now() - r0).count();
    return result;
  }
};
// A single shared instance, so two calls running at once would mix their search times.
SearchClock gSearchClock;  // the front end runs one call at a time

// Every block comes back zero-filled, which the code relies on: null entry buffers in the
// best-paths record and search stamps of 0 in `kept`.
void* Alloc(QvPool* pool, size_t bytes) { return qvmAlloc(pool, bytes, QV_ALLOC_ZERO); }
void Free(QvPool* pool, void* block) {
  if (block != nullptr) qvmFree(pool, block);
}

// Frees the output record's index arrays, its kept weights and its descriptor, then clears the
// pointer, so a second call returns at once.
void FreeOutput(NodrixInfo* info) {
  if (info->spOutput == nullptr) return;
  Free(info->pool, info->spOutput->byEnds);
  Free(info->pool, info->spOutput->byEndsWeight);
  Free(info->pool, info->spOutput->kept);
  NodrixODS_Free(info->spOutput->ods);
  Free(info->pool, info->spOutput);
  info->spOutput = nullptr;
}

// Rows of `flags` (or every row when null) that are set.
int32_t Marked(const int32_t* flags, int32_t rows) {
  int32_t c = 0;
  for (int32_t r = 0; r < rows; ++r)
    if (flags[r] != 0) ++c;
  return c;
}

// A source or sink list: flags, node ids and length.
struct NodeList {
  const int32_t* flags = nullptr;
  const int32_t* ids = nullptr;
  int32_t length = 0;
};

// Accepts ids in [0, n); anything else prints the source message with the id and node count and
// returns an error.
int32_t ValidSource(int32_t id, int32_t n) {
  if (id >= 0 && id < n) return NODRX_RC_OK;
  Nodrix_PI->QvProc_PrintMessage(NodrixMessages[64], id, n);
  return NODRX_RC_ERROR;
}

// Same range check as ValidSource, but with the sink's own message, so the log tells which end was
// wrong.
int32_t ValidSink(int32_t id, int32_t n) {
  if (id >= 0 && id < n) return NODRX_RC_OK;
  Nodrix_PI->QvProc_PrintMessage(NodrixMessages[65], id, n);
  return NODRX_RC_ERROR;
}

int32_t NumNodes(const NodrixInfo* info) {
  return NodrixInfo_Instance(info)->api->graphApi->QVGR_Graph_GetNumNodes(info->graph);
}

// How OUT's `weight` is found: the link's own weight as the search read it
// (the second weight when the links have one, as the engine prefers it), 1
// by hops. The second weight is not reachable through a link, so its links
// are indexed by their ends once.
int32_t PrepareLinkLengths(NodrixInfo* info, int32_t weighted) {
  NodrixSPOutput* o = info->spOutput;
  // weightKind ends as 0 when the search runs by hops, 1 when only the first link weight exists,
  // and 2 when a second weight exists and has been indexed by ends.
  o->weightKind = 0;
  if (weighted == 0) return NODRX_RC_OK;
  const GraphApi* g = NodrixInfo_Instance(info)->api->graphApi;
  const int32_t n = g->QVGR_Graph_GetNumNodes(info->graph);
  const size_t nodes = static_cast<size_t>(n > 0 ? n : 1);
  // Stamps start at 1 while the zero-filled `kept` entries hold 0, so no entry matches the current
  // search until it is written.
  o->search = 1;
  // The per-node kept lengths (one entry per node, at least one) are allocated whatever the weight
  // kind.
  o->kept = static_cast<NodrixSPOutput::KeptLength*>(Alloc(info->pool, sizeof(NodrixSPOutput::KeptLength) * nodes));
  if (o->kept == nullptr) return Fail(info, NODRX_RC_NOMEM, "qvmAlloc");
  int32_t status = QV_OK;
  const int32_t hasW2 = g->QVGR_GraphParms_GetInt(info->graphParms, GRAPHPARMS_LINKWEIGHTS2, &status);
  if (status != QV_OK) return EngineFail(status, "QVGR_GraphParms_GetInt");
  if (hasW2 == 0) {
    o->weightKind = 1;
    return NODRX_RC_OK;
  }
  o->weightKind = 2;
  const int64_t m = g->QVGR_Graph_GetNumLinks(info->graph);
  const size_t count = static_cast<size_t>(m > 0 ? m : 1);
  // With second weights, five per-link arrays follow; the size check runs before any of them is
  // allocated.
  if (static_cast<double>(m) * 16.0 > kMaxBytes) {
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[17], static_cast<long long>(m), 16LL);
    return NODRX_RC_ERROR;
  }
  auto* ends = static_cast<int32_t*>(Alloc(info->pool, sizeof(int32_t) * 2 * count));
  auto* w2 = static_cast<double*>(Alloc(info->pool, sizeof(double) * count));
  auto* order = static_cast<int64_t*>(Alloc(info->pool, sizeof(int64_t) * count));
  o->byEnds = static_cast<uint64_t*>(Alloc(info->pool, sizeof(uint64_t) * count));
  o->byEndsWeight = static_cast<double*>(Alloc(info->pool, sizeof(double) * count));
  // Frees only the scratch arrays; byEnds and byEndsWeight belong to the output record and are
  // freed by FreeOutput when the driver finishes.
  auto release = [&](int32_t code) {
    Free(info->pool, ends);
    Free(info->pool, w2);
    Free(info->pool, order);
    return code;
  };
  if (ends == nullptr || w2 == nullptr || order == nullptr || o->byEnds == nullptr || o->byEndsWeight == nullptr)
    return release(Fail(info, NODRX_RC_NOMEM, "qvmAlloc"));
  // Fills the two ends of each link into `ends` and its second weight into `w2`, both in the
  // engine's link order.
  status = g->QVGR_Graph_PopulateLinkArray(info->graph, ends, nullptr, w2);
  if (status != QV_OK) return release(EngineFail(status, "QVGR_Graph_PopulateLinkArray"));
  const bool undirected = info->directed == 0;
  for (int64_t k = 0; k < m; ++k) order[k] = k;
  // The key is built by EndsKey from a link's two ends, with the undirected flag passed along.
  auto key = [&](int64_t k) { return EndsKey(ends[2 * k], ends[2 * k + 1], undirected); };
  // Link indexes are sorted by key, not the arrays themselves, so ends and weights stay paired;
  // byEnds and byEndsWeight are then parallel arrays in key order, and a link's second weight can
  // be looked up by its ends.
  std::sort(order, order + m, [&](int64_t a, int64_t b) { return key(a) < key(b); });
  for (int64_t k = 0; k < m; ++k) {
    o->byEnds[k] = key(order[k]);
    o->byEndsWeight[k] = w2[order[k]];
  }
  // nByEnds is the length of both sorted arrays and is 0 when the graph has no links.
  o->nByEnds = m;
  return release(NODRX_RC_OK);
}

// A new search (or a kept path with its own predecessors): the weights kept
// for the last one no longer hold.
void NextSearch(NodrixInfo* info) {
  NodrixSPOutput* o = info->spOutput;
  if (o == nullptr || o->kept == nullptr) return;
  // When the stamp would pass INT32_MAX, every node's stamp is cleared to 0 and the counter
  // restarts, so the increment below yields 1 and old stamps can never match a new search.
  if (o->search == INT32_MAX) {
    const int32_t n = NumNodes(info);
    for (int32_t v = 0; v < n; ++v) o->kept[v].search = 0;
    o->search = 0;
  }
  ++o->search;
}

}  // namespace

// ---------------------------------------------------------------- best paths

int32_t Nodrix_SPBest_Check(VelmarInst* inst, NodrixSPBest* best, GraphShortPath* spObj, NodrixInfo* info,
                            int32_t source, int32_t sink, int32_t outFlag) {
  const GraphShortPathApi* sp = inst->api->shortPathApi;
  const double* dist = sp->QVGR_GraphShortPath_GetDistances(spObj);
  const int32_t* pred = sp->QVGR_GraphShortPath_GetPredecessors(spObj);
  // Read before the source == sink test: dist must cover the sink id, which the callers check
  // beforehand.
  const double d = dist[sink];
  if (d >= kNoPath || source == sink) return NODRX_RC_OK;
  // Lengths of different pairs compare by the searches' tie rule, so that
  // the kept paths do not depend on the unit of the weights.
  int32_t index;
  // Ties are tested first, so a length equal to the best never restarts the list. Example for
  // SHORTEST with best 5.0 and two paths kept: another 5.0 goes to slot 2 and count becomes 3,
  // while 4.0 takes slot 0 with count 1 and best 4.0.
  if (best->count > 0 && PathLengths_Tie(d, best->best)) {
    // Once kSPBestEntries ties are held, further ties are written into slot 0 while count keeps
    // growing; the driver writes at most kSPBestEntries paths.
    index = best->count < kSPBestEntries ? best->count : 0;
    ++best->count;
  } else if (best->count == 0 || (outFlag == 1 && d < best->best) || (outFlag == 2 && d > best->best)) {
    index = 0;
    best->count = 1;
    best->best = d;
  } else {
    return NODRX_RC_OK;
  }
  NodrixSPBestEntry& e = best->entries[index];
  const int32_t n = best->n;
  // A slot's buffers are allocated the first time it is used and reused when it is overwritten;
  // the driver's cleanup frees them.
  if (e.distances == nullptr) {
    if (static_cast<double>(n) * 8.0 > kMaxBytes) {
      Nodrix_PI->QvProc_PrintMessage(NodrixMessages[17], n, 8);
      return NODRX_RC_ERROR;
    }
    e.distances = static_cast<double*>(Alloc(info->pool, sizeof(double) * static_cast<size_t>(n > 0 ? n : 1)));
    if (e.distances == nullptr) return Fail(info, NODRX_RC_NOMEM, "qvmAlloc");
  }
  if (e.predecessors == nullptr) {
    if (static_cast<double>(n) * 4.0 > kMaxBytes) {
      Nodrix_PI->QvProc_PrintMessage(NodrixMessages[17], n, 4);
      return NODRX_RC_ERROR;
    }
    e.predecessors = static_cast<int32_t*>(Alloc(info->pool, sizeof(int32_t) * static_cast<size_t>(n > 0 ? n : 1)));
    if (e.predecessors == nullptr) return Fail(info, NODRX_RC_NOMEM, "qvmAlloc");
  }
  e.source = source;
  e.sink = sink;
  // The arrays are copied because the engine's distance and predecessor arrays are overwritten by
  // the next search.
  std::memcpy(e.distances, dist, sizeof(double) * static_cast<size_t>(n));
  std::memcpy(e.predecessors, pred, sizeof(int32_t) * static_cast<size_t>(n));
  return NODRX_RC_OK;
}

// ---------------------------------------------------------------- searches

int32_t Nodrix_ShortPathUV(NodrixInfo* info, int32_t weighted, int32_t source, int32_t sink, NodrixSPBest* best) {
  (void)weighted;  // set on the parameters by the driver
  VelmarInst* inst = NodrixInfo_Instance(info);
  const GraphShortPathApi* sp = inst->api->shortPathApi;
  const int32_t n = NumNodes(info);
  // Both ids are checked before the search, since the engine's arrays are later read at the sink.
  if (ValidSource(source, n) < 0 || ValidSink(sink, n) < 0) return NODRX_RC_ERROR;
  const int32_t status = gSearchClock.Time([&] {
    return sp->QVGR_GraphShortPath_DijkstraMemST3(info->graph, info->shortPathParms, info->shortPathObj, source, sink);
  });
  if (status != QV_OK) return EngineFail(status, "QVGR_GraphShortPath_DijkstraMemST3");
  // Without an OUT data set there is no output record, so nothing is written or checked for best
  // paths: the searches run and are timed only.
  if (info->spOutput == nullptr) return NODRX_RC_OK;
  // The stamp moves on before the new path is written, so weights kept from the previous search
  // are not reused.
  NextSearch(info);
  GraphShortPath* obj = info->shortPathObj;
  int32_t rc;
  // OUTFLAG 0 writes each path at once; 1 and 2 only offer it to the best-paths record, which is
  // written after all searches.
  if (info->spOutFlag == 0) {
    rc = Nodrix_Output_ShortPathUV(info, source, sink, sp->QVGR_GraphShortPath_GetDistances(obj),
                                   sp->QVGR_GraphShortPath_GetPredecessors(obj),
                                   sp->QVGR_GraphShortPath_GetPathBuffer(obj));
    if (rc < 0) return Fail(info, rc, "Nodrix_Output_ShortPathUV");
  } else {
    rc = Nodrix_SPBest_Check(inst, best, obj, info, source, sink, info->spOutFlag);
    if (rc < 0) return Fail(info, rc, "Nodrix_SPBest_Check");
  }
  return NODRX_RC_OK;
}

int32_t Nodrix_ShortPathU(NodrixInfo* info, int32_t weighted, int32_t source, int32_t unused, const int32_t* sinkFlags,
                          int32_t nSinks, const int32_t* sinkIds, NodrixSPBest* best) {
  (void)weighted;
  (void)unused;
  VelmarInst* inst = NodrixInfo_Instance(info);
  const GraphShortPathApi* sp = inst->api->shortPathApi;
  const int32_t n = NumNodes(info);
  if (ValidSource(source, n) < 0) return NODRX_RC_ERROR;
  const int32_t status = gSearchClock.Time(
      [&] { return sp->QVGR_GraphShortPath_DijkstraMem3(info->graph, info->shortPathParms, info->shortPathObj, source); });
  if (status != QV_OK) return EngineFail(status, "QVGR_GraphShortPath_DijkstraMem3");
  if (info->spOutput == nullptr) return NODRX_RC_OK;
  NextSearch(info);
  GraphShortPath* obj = info->shortPathObj;
  const double* dist = sp->QVGR_GraphShortPath_GetDistances(obj);
  const int32_t* pred = sp->QVGR_GraphShortPath_GetPredecessors(obj);
  int32_t* buffer = sp->QVGR_GraphShortPath_GetPathBuffer(obj);
  for (int32_t k = 0; k < nSinks; ++k) {
    // A zero flag skips the row; with a single sink option the list is one row whose flag is
    // always set.
    if (sinkFlags[k] == 0) continue;
    // The arrays are read at the sink id: it is checked as in the pair step.
    if (ValidSink(sinkIds[k], n) < 0) return NODRX_RC_ERROR;
    int32_t rc;
    if (info->spOutFlag == 0) {
      rc = Nodrix_Output_ShortPathUV(info, source, sinkIds[k], dist, pred, buffer);
      if (rc < 0) return Fail(info, rc, "Nodrix_Output_ShortPathUV");
    } else {
      rc = Nodrix_SPBest_Check(inst, best, obj, info, source, sinkIds[k], info->spOutFlag);
      if (rc < 0) return Fail(info, rc, "Nodrix_SPBest_Check");
    }
  }
  return NODRX_RC_OK;
}

// ---------------------------------------------------------------- driver

int32_t Nodrix_ShortPath(NodrixInfo* info, QvDataSet* out) {
  VelmarInst* inst = NodrixInfo_Instance(info);
  // All four engine objects must exist before anything is allocated, so this early return has
  // nothing to free.
  if (inst == nullptr || info->graph == nullptr || info->shortPathObj == nullptr || info->shortPathParms == nullptr)
    return Fail(info, NODRX_RC_ERROR, "Nodrix_ShortPath");
  const VelmarApi* api = inst->api;
  const GraphShortPathApi* sp = api->shortPathApi;
  QvPool* pool = info->pool;
  // Clears the search times left over from an earlier call.
  gSearchClock = SearchClock{};

  // 1. Weighted only with a weight variable (a lone second weight runs by
  // hops); the engine then prefers the second weight.
  const int32_t n = api->graphApi->QVGR_Graph_GetNumNodes(info->graph);
  // Weighted only when the link input has weights and the weight option is set; otherwise the
  // search runs by hops.
  const int32_t weighted =
      info->linksInput != nullptr && info->linksInput->hasLinkWeights != 0 && info->spWeight != 0 ? 1 : 0;
  // The weight choice is set on the shared search parameters once here, so the search steps ignore
  // their own `weighted` argument.
  int32_t status = sp->QVGR_GraphShortPathParms_SetInt(info->shortPathParms, 2, weighted);
  if (status != QV_OK) return EngineFail(status, "QVGR_GraphShortPathParms_SetInt");

  int32_t* wholeFlags = nullptr;
  int32_t* wholeIds = nullptr;
  NodrixSPBest best{};
  // Every exit, success included, goes through this: it frees the whole-graph lists, every
  // best-path buffer and the output record, so none of them outlive the call.
  auto done = [&](int32_t code) {
    Free(pool, wholeFlags);
    Free(pool, wholeIds);
    if (best.entries != nullptr) {
      for (int32_t i = 0; i < kSPBestEntries; ++i) {
        Free(pool, best.entries[i].predecessors);
        Free(pool, best.entries[i].distances);
      }
      Free(pool, best.entries);
    }
    FreeOutput(info);
    return code;
  };

  // 2. The output descriptor.
  if (out != nullptr) {
    GraphNodeLabels* map = NodrixInfo_NodeLabels(inst, info->graph, info->thin);
    void** labels = map != nullptr ? api->graphApi->QVGR_GraphNodeLabels_GetLabels(map) : nullptr;
    int32_t labelType = 0, labelLen = 0;
    LabelShape(info, &labelType, &labelLen);
    const bool numLabels = labels == nullptr || labelType == 2;
    int32_t rc = NODRX_RC_OK;
    // Zero-filled, so the index arrays and kept weights read as absent until PrepareLinkLengths
    // fills them.
    info->spOutput = static_cast<NodrixSPOutput*>(Alloc(pool, sizeof(NodrixSPOutput)));
    if (info->spOutput == nullptr) return done(Fail(info, NODRX_RC_NOMEM, "qvmAlloc"));
    info->spOutput->ods = NodrixODS_Create(info, out, SP_SLOTS, numLabels ? 0 : 4, labels ? labelLen : 0, &rc);
    if (info->spOutput->ods == nullptr) return done(Fail(info, rc < 0 ? rc : NODRX_RC_ERROR, "Nodrix_ODS_Create"));
    info->spOutput->labels = labels;
    info->spOutput->nLabels = n;
    info->spOutput->numLabels = numLabels ? 1 : 0;
    info->spOutput->textLen = labelLen - 1;
    rc = Nodrix_Output_ShortPath_Init(info);
    if (rc < 0) return done(Fail(info, rc, "Nodrix_Output_ShortPath_Init"));
    // Runs after the writer is initialised, since it fills fields of the same output record.
    rc = PrepareLinkLengths(info, weighted);
    if (rc < 0) return done(rc);
  }

  // 3. The best-paths record.
  const int32_t outFlag = info->spOutFlag;
  if (outFlag == 1 || outFlag == 2) {
    best.n = n;
    best.count = 0;
    // Because the first path found always becomes the best, the starting value is only used by the
    // comparisons that follow.
    best.best = outFlag == 1 ? kNoPath : 0.0;
    best.entries = static_cast<NodrixSPBestEntry*>(Alloc(pool, sizeof(NodrixSPBestEntry) * kSPBestEntries));
    if (best.entries == nullptr) return done(Fail(info, NODRX_RC_NOMEM, "qvmAlloc"));
  }

  // 4. Counts and 5. the search mode.
  const NodrixIDSNodeSub* sub = info->nodeSubset;
  const int32_t rows = sub != nullptr ? sub->count : 0;
  const int32_t* subSource = sub != nullptr ? sub->source : nullptr;
  const int32_t* subSink = sub != nullptr ? sub->sink : nullptr;
  // A source option gives one source, a subset source column gives its marked rows, and otherwise
  // every node is a source.
  const int32_t nSources = info->spSource != -1 ? 1 : subSource != nullptr ? Marked(subSource, rows) : n;
  const int32_t nSinks = info->spSink != -1 ? 1 : subSink != nullptr ? Marked(subSink, rows) : n;
  // Example: with n = 100, ceil(0.1 * 100) is 10, so up to 10 sinks get one target-directed search
  // each and 11 or more get one full search per source.
  const bool useST = static_cast<double>(nSinks) <= std::ceil(0.1 * n);
  // ceil(0.1n) is at least 1 for any n of 1 or more, so this rejects one sink only when n is 0 or
  // less.
  if (nSinks == 1 && !useST) return done(NODRX_RC_ERROR);
  // More than one weighted search: the graph stays as it is meanwhile, so
  // the engine may keep a flat copy of its links for them (parameter 3).
  const double searches = static_cast<double>(nSources) * (useST ? nSinks : 1);
  status = sp->QVGR_GraphShortPathParms_SetInt(info->shortPathParms, 3, weighted != 0 && searches > 1 ? 1 : 0);
  if (status != QV_OK) return done(EngineFail(status, "QVGR_GraphShortPathParms_SetInt"));
  if (info->logLevel > 1)
    Nodrix_PI->QvProc_PrintMessage("nSourceNodes= %d, nSinkSNodes= %d, useST= %d", nSources, nSinks, useST ? 1 : 0);

  // 7. The lists; whole-graph arrays where the subset has no column.
  const bool needWhole = (info->spSource == -1 && subSource == nullptr) || (info->spSink == -1 && subSink == nullptr);
  if (needWhole) {
    if (static_cast<double>(n) * 4.0 > kMaxBytes) {
      Nodrix_PI->QvProc_PrintMessage(NodrixMessages[17], n, 4);
      return done(NODRX_RC_ERROR);
    }
    const size_t count = static_cast<size_t>(n > 0 ? n : 1);
    wholeFlags = static_cast<int32_t*>(Alloc(pool, sizeof(int32_t) * count));
    wholeIds = static_cast<int32_t*>(Alloc(pool, sizeof(int32_t) * count));
    if (wholeFlags == nullptr || wholeIds == nullptr) return done(Fail(info, NODRX_RC_NOMEM, "qvmAlloc"));
    // Every node is flagged and is its own id, so the list covers all n nodes in id order.
    for (int32_t i = 0; i < n; ++i) wholeFlags[i] = 1, wholeIds[i] = i;
  }
  const int32_t oneFlag = 1;
  // An option other than -1 gives a one-row list with no id array, a subset column gives the
  // subset's rows and node ids, and otherwise the whole-graph arrays are used.
  auto listOf = [&](int32_t option, const int32_t* column) {
    NodeList l;
    if (option != -1) {
      l.flags = &oneFlag;
      l.ids = nullptr;  // the option itself
      l.length = 1;
    } else if (column != nullptr) {
      l.flags = column;
      l.ids = sub->nodeIds;
      l.length = rows;
    } else {
      l.flags = wholeFlags;
      l.ids = wholeIds;
      l.length = n;
    }
    return l;
  };
  NodeList sources = listOf(info->spSource, subSource);
  NodeList sinks = listOf(info->spSink, subSink);
  const int32_t sinkOption = info->spSink;
  // With a sink option there is no id array, so the option value stands in as the one-element id
  // list that the full-search step reads.
  const int32_t* sinkIds = sinks.ids != nullptr ? sinks.ids : &sinkOption;

  // 8. The searches, up to the first failure.
  auto progress = [&](int32_t i) {
    if (info->logLevel > 1 && i % 1000 == 0)
      Nodrix_PI->QvProc_PrintMessage("source node i=%8d of %8d", i, sources.length);
  };
  int32_t rc = NODRX_RC_OK;
  // Looping over sources is needed only without a source option; with one, the single source goes
  // straight to either search mode.
  if (info->spSource == -1) {
    // The `rc >= 0` test ends both loops at the first failure; rows already written stay.
    for (int32_t i = 0; i < sources.length && rc >= 0; ++i) {
      progress(i);
      if (sources.flags[i] == 0) continue;
      const int32_t s = sources.ids[i];
      // Few enough sinks use pair searches, either over the sink list or with the single sink
      // option; otherwise one full search serves all the sinks of this source.
      if (!useST) {
        rc = Nodrix_ShortPathU(info, weighted, s, -1, sinks.flags, sinks.length, sinkIds, &best);
        if (rc < 0) rc = Fail(info, rc, "Nodrix_ShortPathU");
      } else if (info->spSink == -1) {
        for (int32_t k = 0; k < sinks.length && rc >= 0; ++k) {
          if (sinks.flags[k] == 0) continue;
          rc = Nodrix_ShortPathUV(info, weighted, s, sinks.ids[k], &best);
          if (rc < 0) rc = Fail(info, rc, "Nodrix_ShortPathUV");
        }
      } else {
        rc = Nodrix_ShortPathUV(info, weighted, s, info->spSink, &best);
        if (rc < 0) rc = Fail(info, rc, "Nodrix_ShortPathUV");
      }
    }
  } else if (useST) {
    if (info->spSink == -1) {
      for (int32_t k = 0; k < sinks.length && rc >= 0; ++k) {
        if (sinks.flags[k] == 0) continue;
        rc = Nodrix_ShortPathUV(info, weighted, info->spSource, sinks.ids[k], &best);
        if (rc < 0) rc = Fail(info, rc, "Nodrix_ShortPathUV");
      }
    } else {
      rc = Nodrix_ShortPathUV(info, weighted, info->spSource, info->spSink, &best);
      if (rc < 0) rc = Fail(info, rc, "Nodrix_ShortPathUV");
    }
  } else {
    rc = Nodrix_ShortPathU(info, weighted, info->spSource, -1, sinks.flags, sinks.length, sinkIds, &best);
    if (rc < 0) rc = Fail(info, rc, "Nodrix_ShortPathU");
  }
  if (rc < 0) return done(rc);

  // 9. The kept paths, in the order found.
  if ((outFlag == 1 || outFlag == 2) && info->spOutput != nullptr) {
    int32_t* buffer = sp->QVGR_GraphShortPath_GetPathBuffer(info->shortPathObj);
    const int32_t kept = best.count < kSPBestEntries ? best.count : kSPBestEntries;
    for (int32_t i = 0; i < kept; ++i) {
      const NodrixSPBestEntry& e = best.entries[i];
      // Each kept path brings its own predecessors, so the stamp moves on to keep weights from the
      // previous path from being reused.
      NextSearch(info);
      // The engine's path buffer serves as scratch space for each kept path.
      rc = Nodrix_Output_ShortPathUV(info, e.source, e.sink, e.distances, e.predecessors, buffer);
      if (rc < 0) return done(Fail(info, rc, "Nodrix_Output_ShortPathUV"));
    }
  }

  // 10. Close, and the two timing lines: the searches, and the rest of the
  // step (the output written).
  if (info->spOutput != nullptr) {
    // Closed before the cleanup frees the descriptor; any nonzero result, positive or negative, is
    // treated as a failure.
    rc = NodrixODS_Close(info->spOutput->ods);
    if (rc != 0) return done(Fail(info, rc < 0 ? rc : NODRX_RC_ERROR, "NodrixODS_Close"));
  }
  // The memory is released before timing, so the output time covers the cleanup too.
  rc = done(NODRX_RC_OK);
  Nodrix_TimeMark(info, nullptr);
  Nodrix_TimeReport(info->logLevel, 1, gSearchClock.cpu, gSearchClock.real, "Nodrix_ShortPath search");
  // Output time is the step's totals in info less the search time, clamped at 0 so timer rounding
  // cannot make it negative.
  Nodrix_TimeReport(info->logLevel, 1, std::max(0.0, info->stepCpu - gSearchClock.cpu),
                    std::max(0.0, info->stepReal - gSearchClock.real), "Nodrix_ShortPath output");
  return rc;
}
