// The SUMMARY driver and the SUMMARY OUT writer (see ndxsummary.h).
#include "run/ndxsummary.h"

#include "call/ndxbind.h"
#include "call/ndxreport.h"

namespace {

using namespace nodrix_out;

constexpr int32_t kNameBytes = 30;
constexpr int32_t kSlots = 14;

// SUMMARY OUT names by numeric slot.
constexpr char kSummaryNames[kSlots][kNameBytes] = {
    "cluster_id",         "num_nodes",          "num_links",    "num_concomp",
    "num_biconcomp",      "num_artpoints",      "ave_links_per_node", "density",
    "diameter_wt",        "diameter_unwt",      "diameter_approx_wt", "diameter_approx_unwt",
    "ave_shortpath_wt",   "ave_shortpath_unwt"};

enum SummarySlot : int32_t {
  S_CLUSTER = 0,
  S_NODES,
  S_LINKS,
  S_CONCOMP,
  S_BICONCOMP,
  S_ARTPOINTS,
  S_AVE_LINKS,
  S_DENSITY,
  S_DIAM_WT,
  S_DIAM_UNWT,
  S_APPROX_WT,
  S_APPROX_UNWT,
  S_AVE_WT,
  S_AVE_UNWT,
};

bool Weighted(int32_t option) { return option == 1 || option == 3; }
bool Unweighted(int32_t option) { return option == 2 || option == 3; }

int32_t EngineFail(const NodrixInfo* info, int32_t status, const char* label) {
  if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, label);
  return Nodrix_MapEngineRc(status);
}

// The engine's "no pair" average (1e20) is an undefined result: missing.
double AveragePath(double v) { return v >= 1e20 ? Nodrix_PI->missingValue : v; }

}  // namespace

void Nodrix_SummaryCopy(const GraphSummaryItem* v, const GraphSummaryParms* p, double* slots) {
  slots[S_CLUSTER] = v->clusterId;
  slots[S_NODES] = v->numNodes;
  slots[S_LINKS] = v->numLinks;
  slots[S_AVE_LINKS] = v->aveLinksPerNode;
  slots[S_DENSITY] = v->density;
  if (p->components >= 1) slots[S_CONCOMP] = v->numConComp;
  if (p->components >= 2) {
    slots[S_BICONCOMP] = v->numBiconComp;
    slots[S_ARTPOINTS] = v->numArtPoints;
  }
  if (Weighted(p->shortPaths)) {
    slots[S_DIAM_WT] = v->diameterWt;
    slots[S_AVE_WT] = AveragePath(v->aveShortPathWt);
  }
  if (Unweighted(p->shortPaths)) {
    slots[S_DIAM_UNWT] = v->diameterUnwt;
    slots[S_AVE_UNWT] = AveragePath(v->aveShortPathUnwt);
  }
  if (Weighted(p->approxDiameter)) slots[S_APPROX_WT] = v->diameterApproxWt;
  if (Unweighted(p->approxDiameter)) slots[S_APPROX_UNWT] = v->diameterApproxUnwt;
}

int32_t Nodrix_Output_GraphSummary(NodrixInfo* info, NodrixODS* ods, const GraphSummary* summary,
                                   const GraphSummaryParms* p) {
  if (ods == nullptr || summary == nullptr || p == nullptr)
    return Fail(info, NODRX_RC_ERROR, "Nodrix_Output_GraphSummary");
  double* num = ods->num;
  VarSpec vars[kSlots];
  int32_t count = 0;
  auto add = [&](int32_t slot) {
    vars[count++] = {kSummaryNames[slot], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[slot]};
  };
  vars[count++] = {kSummaryNames[S_CLUSTER], QV_VAR_NUMERIC, 8, InputDesc(info->nodesVarDescs, N_CLUSTER), nullptr,
                   &num[S_CLUSTER]};
  add(S_NODES);
  add(S_LINKS);
  add(S_AVE_LINKS);
  add(S_DENSITY);
  if (p->components >= 1) add(S_CONCOMP);
  // A directed graph has no biconnected components; an API caller may still
  // ask, the engine then refuses before any row exists.
  if (p->components >= 2 && info->directed == 0) {
    add(S_BICONCOMP);
    add(S_ARTPOINTS);
  }
  if (Weighted(p->shortPaths)) add(S_DIAM_WT);
  if (Unweighted(p->shortPaths)) add(S_DIAM_UNWT);
  if (Weighted(p->shortPaths)) add(S_AVE_WT);
  if (Unweighted(p->shortPaths)) add(S_AVE_UNWT);
  if (Weighted(p->approxDiameter)) add(S_APPROX_WT);
  if (Unweighted(p->approxDiameter)) add(S_APPROX_UNWT);
  int32_t rc = DeclareAll(info, ods, vars, count);
  if (rc < 0) return rc;

  auto row = [&](const GraphSummaryItem& item) {
    Nodrix_SummaryCopy(&item, p, num);
    const int32_t put = NodrixODS_PutAdd(ods);
    return put < 0 ? Fail(info, put, "NodrixODS_PutAdd") : NODRX_RC_OK;
  };
  if (summary->numItems == 0) return row(summary->whole);
  for (int32_t i = 0; i < summary->numItems; ++i) {
    if (summary->items[i].numNodes == 0) continue;
    if ((rc = row(summary->items[i])) < 0) return rc;
  }
  return NODRX_RC_OK;
}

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
    return done(EngineFail(info, status, "QVGR_GraphSummary_Create"));
  }

  // 5. The calculation.
  if (byCluster)
    status = s->QVGR_GraphSummary_CalcSummaryDecomp(inst, info->thin, info->graphParms, info->summaryResult, p,
                                                    info->directed, info->clusterIds);
  else if (info->graph != nullptr)
    status = s->QVGR_GraphSummary_CalcSummary(info->graph, info->summaryResult, p);
  else
    status = QV_ARGERROR;
  if (status != QV_OK) return done(EngineFail(info, status, "QVGR_GraphSummary_CalcSummaryDecomp"));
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
