// The SUMMARY driver (see ndxsummary.h).
#include "run/ndxsummary.h"

#include "call/ndxbind.h"
#include "call/ndxreport.h"
#include "output/ndxout.h"
#include "output/ndxsummaryout.h"

namespace {

using namespace nodrix_out;
using nodrix_summary::kSlots;

}  // namespace

int32_t NodrixInfo_AlgoSummary(NodrixInfo* info) {
  VelmarInst* inst = info->binding != nullptr ? info->binding->instance : nullptr;
  if (inst == nullptr || info->thin == nullptr) return NODRX_RC_ERROR;
  const VelmarApi* api = inst->api;

  // 1. The descriptor; the data set is opened only when rows follow.
  NodrixODS* ods = nullptr;
  if (info->summaryOut != nullptr) {
    int32_t rc = NODRX_RC_OK;
    ods = NodrixODS_Create(info, info->summaryOut, kSlots, 0, 0, &rc);
    if (ods == nullptr) return rc < 0 ? Fail(info, rc, "NodrixODS_Create") : NODRX_RC_ERROR;
  }
  auto done = [&](int32_t code) {
    // Only a complete data set is closed; one left open by a failed write is
    // removed by the host and an earlier data set of that name stays.
    if (code >= 0) code = NodrixODS_CloseCode(ods);
    NodrixODS_Free(ods);
    return code;
  };

  // 2. Threads and the per-node arrays (for OUT_NODES).
  GraphSummaryParms* p = &info->summaryParms;
  p->nThreads = info->nThreads;
  p->nodeValues = info->outNodes != nullptr ? 1 : 0;

  // 3. Nodes and, by cluster, one item per cluster id.
  const int32_t n = api->graphApi->QVGR_GraphThin_GetNumNodes(info->thin);
  const bool byCluster = info->clusterIds != nullptr && info->summaryByCluster;
  int32_t items = 0;
  if (byCluster) {
    for (int32_t v = 0; v < n; ++v)
      if (info->clusterIds[v] + 1 > items) items = info->clusterIds[v] + 1;
  }

  // 4. The record; a failed one ends the step.
  const GraphSummaryApi* s = api->summaryApi;
  int32_t status = QV_OK;
  info->summaryResult = s->QVGR_GraphSummary_Create(inst, info->directed, n, p, items, &status);
  if (status != QV_OK) {
    info->summaryResult = nullptr;  // a partly built record is never read
    return done(NodrixInfo_EngineFail(info, status, "QVGR_GraphSummary_Create"));
  }

  // 5. The calculation.
  if (byCluster)
    status = s->QVGR_GraphSummary_CalcSummaryDecomp(inst, info->thin, info->graphParms, info->summaryResult, p,
                                                    info->directed, info->clusterIds);
  else if (info->graph != nullptr)
    status = s->QVGR_GraphSummary_CalcSummary(info->graph, info->summaryResult, p);
  else
    status = QV_ARGERROR;
  if (status != QV_OK) return done(NodrixInfo_EngineFail(info, status, "QVGR_GraphSummary_CalcSummaryDecomp"));
  Nodrix_TimeMark(info, "QVGR_GraphSummary_CalcSummaryDecomp");

  // 6. The rows.
  if (ods != nullptr) {
    const int32_t rc = Nodrix_Output_GraphSummary(info, ods, info->summaryResult, p);
    if (rc < 0) {
      if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_Output_GraphSummary");
      return done(rc);
    }
  }
  return done(NODRX_RC_OK);
}
