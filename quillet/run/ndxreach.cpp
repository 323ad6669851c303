// The REACH driver (see ndxreach.h).
#include "run/ndxreach.h"

#include <algorithm>

#include "call/ndxbind.h"
#include "call/ndxlog.h"
#include "call/ndxreport.h"
#include "output/ndxgraphout.h"
#include "output/ndxout.h"
#include "output/ndxreachout.h"

// ---------------------------------------------------------------- driver

namespace {

using namespace nodrix_out;

// The reach outputs of one driver call, released together.
struct ReachOutputs {
  NodrixODS* links = nullptr;
  NodrixODS* nodes = nullptr;
  NodrixODS* counts[3] = {};  // OUT_COUNTS, OUT_COUNTS1, OUT_COUNTS2

  ~ReachOutputs() {
    NodrixODS_Free(links);
    NodrixODS_Free(nodes);
    for (NodrixODS* c : counts) NodrixODS_Free(c);
  }
  // Commits every output that was opened; the first failing close is
  // returned, the others are still closed.
  int32_t CloseAll() {
    int32_t rc = QV_OK;
    for (NodrixODS* ods : {links, nodes, counts[0], counts[1], counts[2]}) {
      const int32_t c = NodrixODS_CloseCode(ods);
      if (rc == QV_OK) rc = c;
    }
    return rc;
  }
};

// Block of pool memory released at scope end.
struct PoolInts {
  QvPool* pool;
  int32_t* p;
  PoolInts(QvPool* pl, int64_t count)
      : pool(pl),
        p(static_cast<int32_t*>(qvmAlloc(pl, sizeof(int32_t) * static_cast<size_t>(std::max<int64_t>(count, 1)),
                                         QV_ALLOC_ZERO))) {}
  ~PoolInts() {
    if (p != nullptr) qvmFree(pool, p);
  }
};

}  // namespace

int32_t NodrixInfo_AlgoReach(NodrixInfo* info) {
  VelmarInst* inst = NodrixInfo_Instance(info);
  if (inst == nullptr || info->reachObj == nullptr) return Fail(info, NODRX_RC_ERROR, "NodrixInfo_AlgoReach");
  const VelmarApi* api = inst->api;
  const GraphReachApi* ra = api->reachApi;
  const NodrixIDSNodeSub* sub = info->nodeSubset;
  const bool each = info->reachEachSource != 0;

  // 1-2. The sets: every node alone, or the subset's nodes by reach mark.
  if (sub != nullptr && each) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[70]);
  const int32_t n = info->graph != nullptr  ? api->graphApi->QVGR_Graph_GetNumNodes(info->graph)
                    : info->thin != nullptr ? api->graphApi->QVGR_GraphThin_GetNumNodes(info->thin)
                                            : -1;
  if (n < 0) return Fail(info, NODRX_RC_ERROR, "NodrixInfo_AlgoReach");
  const int32_t rows = sub != nullptr ? sub->count : 0;
  const int32_t* marks = sub != nullptr ? sub->reach : nullptr;
  const int32_t* ids = sub != nullptr ? sub->nodeIds : nullptr;
  if (!each) {
    if (rows == 0 || marks == nullptr || ids == nullptr) return NODRX_RC_OK;
    if (*std::max_element(marks, marks + rows) <= 0) return NODRX_RC_OK;
  }

  // 3. The outputs, opened once and appended to group by group.
  int32_t labelType = 0, labelLen = 0;
  LabelShape(info, &labelType, &labelLen);
  const int32_t charLen = NodrixInfo_NodeLabels(inst, info->graph, info->thin) != nullptr ? labelLen : 0;
  ReachOutputs out;
  int32_t rc = NODRX_RC_OK;
  struct Open {
    QvDataSet* ds;
    NodrixODS** ods;
    int32_t nNum, nChar;
  } const opens[] = {{info->reachOutLinks, &out.links, 13, 2},     {info->reachOutNodes, &out.nodes, 4, 1},
                     {info->reachOutCounts, &out.counts[0], 17, 1}, {info->reachOutCounts1, &out.counts[1], 17, 1},
                     {info->reachOutCounts2, &out.counts[2], 17, 1}};
  for (const Open& o : opens) {
    if (o.ds == nullptr) continue;
    *o.ods = NodrixODS_Create(info, o.ds, o.nNum, o.nChar, charLen, &rc);
    if (*o.ods == nullptr) return Fail(info, rc < 0 ? rc : NODRX_RC_ERROR, "NodrixODS_Create");
  }

  // 4. The sources of every set in one list: the subset's rows with a mark,
  // ordered by mark and, within a mark, in subset order, so each set is one
  // slice (a node listed twice in a set stays listed twice).
  const bool byCluster = info->clusterIds != nullptr && info->reachByCluster;
  const int64_t listLength = each ? 1 : rows;
  if (static_cast<double>(listLength) * 4.0 > 1.8446744073709552e19) {
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[17], static_cast<long long>(listLength), 4LL);
    return NODRX_RC_ERROR;
  }
  PoolInts sources(info->pool, listLength), setMarks(info->pool, listLength);
  if (sources.p == nullptr || setMarks.p == nullptr) return Fail(info, NODRX_RC_NOMEM, "qvmAlloc");
  if (byCluster) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[16]);

  const bool countsOut = info->reachOutCounts != nullptr;
  const bool pairOut = info->reachOutCounts1 != nullptr && info->reachOutCounts2 != nullptr;
  if (info->reachOutLinks == nullptr && info->reachOutNodes == nullptr && (countsOut || pairOut) && byCluster) {
    // 5. Counts only, by cluster: every set in one threaded pass, which
    // prints the cluster size histogram whatever the log level.
    const int32_t status = ra->QVGR_GraphReach_CompDecompAllThreaded(
        inst, info->thin, info->graphParms, info->reachObj, info->reachObj2, info->directed, info->clusterIds,
        each ? 0 : rows, each ? nullptr : ids, each ? nullptr : marks, info->nThreads, info->reachLimit, 1,
        info->reachDigraph, info->reachIncludeSelf, info->reachEachSource);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphReach_CompDecompAllThreaded");
    Nodrix_TimeMark(info, "QVGR_GraphReach_CompDecompAllThreaded");
  } else {
    // 6. Set by set.
    int32_t numListed = 0;
    if (!each) {
      PoolInts order(info->pool, rows);
      if (order.p == nullptr) return Fail(info, NODRX_RC_NOMEM, "qvmAlloc");
      for (int32_t r = 0; r < rows; ++r)
        if (marks[r] > 0) order.p[numListed++] = r;
      std::stable_sort(order.p, order.p + numListed, [&](int32_t a, int32_t b) { return marks[a] < marks[b]; });
      for (int32_t k = 0; k < numListed; ++k) {
        sources.p[k] = ids[order.p[k]];
        setMarks.p[k] = marks[order.p[k]];
      }
    }
    const int32_t numSets = each ? n : numListed;
    const int32_t countsOnly = info->reachOutNodes == nullptr ? 1 : 0;
    const int32_t total = each ? n : rows;
    Graph* graph = info->graph;
    if (graph == nullptr && !(byCluster && info->reachOutLinks == nullptr))
      return Fail(info, NODRX_RC_ERROR, "NodrixInfo_AlgoReach");
    // The timing line of the sets (with the rows they append) is labelled
    // by the engine call that ran them.
    const char* setsLabel = info->reachOutLinks != nullptr ? "QVGR_GraphReach_CompGraph"
                            : byCluster                    ? "QVGR_GraphReach_CompDecomp"
                                                           : "QVGR_GraphReach_Comp";
    bool first = true;
    for (int32_t k = 0, done = 0; k < numSets; ++done) {
      // The set: node k alone (reach id k + 1), or the slice of one mark.
      int32_t count = 1, reachId = 0;
      const int32_t* set = nullptr;
      if (each) {
        sources.p[0] = k;
        set = sources.p;
        reachId = k + 1;
        ++k;
      } else {
        reachId = setMarks.p[k];
        set = sources.p + k;
        count = 0;
        while (k < numSets && setMarks.p[k] == reachId) ++k, ++count;
      }
      if (info->reachOutLinks != nullptr) {
        if (byCluster) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[69]);  // for every set
        int32_t status = QV_OK;
        {
          // The set's timing line needs LOGLEVEL 1 or more.
          const ProcLogQuietText quiet(inst->api->VelmarInst_GetLogHandler(inst), info->logLevel < 1);
          (void)ra->QVGR_GraphReach_CompGraph(graph, info->reachObj, count, set, reachId, info->reachLimit,
                                              info->reachDigraph, info->reachIncludeSelf, &status);
        }
        if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphReach_CompGraph");
        rc = Nodrix_Output_Links(info, out.links, graph, ra->QVGR_GraphReach_GetReached(info->reachObj), reachId, 0,
                                 1, first ? 1 : 0, 0);
        if (rc < 0) return Fail(info, rc, "Nodrix_Output_Links");
      } else if (info->reachOutNodes != nullptr || countsOut) {
        int32_t status = QV_OK;
        if (byCluster) {
          status = ra->QVGR_GraphReach_CompDecomp(inst, info->thin, info->graphParms, info->reachObj, info->directed,
                                                  info->clusterIds, count, set, reachId, info->reachLimit,
                                                  countsOnly, info->reachDigraph, info->reachIncludeSelf);
        } else {
          status = ra->QVGR_GraphReach_Comp(graph, info->reachObj, count, set, reachId, 0, info->reachLimit,
                                            countsOnly, info->reachDigraph, info->reachIncludeSelf);
        }
        if (status != QV_OK) return NodrixInfo_EngineFail(info, status, setsLabel);
      }
      if (info->reachOutNodes != nullptr) {
        rc = Nodrix_Output_NodesSimple(info, out.nodes, n, ra->QVGR_GraphReach_GetReached(info->reachObj),
                                       info->clusterIds, reachId, first ? 1 : 0, 0);
        if (rc < 0) return Fail(info, rc, "Nodrix_Output_NodesSimple");
      }
      first = false;
      if (info->logLevel > 1 && (done + 1) % 1000 == 0)
        Nodrix_PI->QvProc_PrintMessage("reach graph r=%d of %d", done + 1, total);
    }
    Nodrix_TimeMark(info, setsLabel);
  }

  // 7. The counts after the last set; every output is committed only now.
  GraphReach* results[3] = {info->reachObj, info->reachObj, info->reachObj2};
  for (int32_t c = 0; c < 3; ++c) {
    if (out.counts[c] == nullptr) continue;
    rc = Nodrix_Output_NodesCounts(info, out.counts[c], results[c], 1, 0);
    if (rc < 0) return Fail(info, rc, "Nodrix_Output_NodesCounts");
  }
  if (const int32_t c = out.CloseAll(); c != NODRX_RC_OK) return Fail(info, c, "NodrixODS_Close");
  return NODRX_RC_OK;
}
