// The information record of a call: create, destroy, the timing marks and
// what the call asks for.
#include "call/ndxinfo.h"

#include <cmath>
#include <cstring>

#include "call/ndxbind.h"
#include "call/ndxreport.h"
#include "qv/qvstatus.h"
#include "velmar/grassignrec.h"

// ---------------------------------------------------------------- timing marks

void Nodrix_TimeMark(NodrixInfo* info, const char* label) {
  // Without the timing service the marks and steps keep their old values, zero right after
  // creation.
  if (Nodrix_PI == nullptr || Nodrix_PI->QvSys_Times == nullptr) return;
  (void)Nodrix_PI->QvSys_Times(&info->times);
  const double cpu = info->times.cpuMs;
  const double real = info->times.realMs;
  // Times come in milliseconds and steps are kept in seconds: cpu 2500 after a mark at 1000 gives
  // stepCpu 1.5.
  info->stepCpu = (cpu - info->markCpu) / 1000.0;
  info->stepReal = (real - info->markReal) / 1000.0;
  // The new mark becomes the base for the next step, so each step measures only the time since the
  // previous mark.
  info->markCpu = cpu;
  info->markReal = real;
  if (label != nullptr) Nodrix_TimeReport(info->logLevel, 1, info->stepCpu, info->stepReal, label);
}

// ---------------------------------------------------------------- create and destroy

NodrixInfo* NodrixInfo_Create(QvAllocator* allocator, ProcControl* proc, int32_t dbgLevel, int32_t* code) {
  *code = NODRX_RC_OK;
  auto* info = allocator ? static_cast<NodrixInfo*>(allocator->alloc(allocator, sizeof(NodrixInfo), QV_PALLOC_ZERO))
                         : nullptr;
  if (info == nullptr) {
    if (dbgLevel >= 1) Nodrix_ReportRc(NODRX_RC_NOMEM, "xmalloc");
    *code = NODRX_RC_NOMEM;
    return nullptr;
  }
  // Sets the base mark at creation; the step it computes counts from zero and is neither printed
  // nor used.
  Nodrix_TimeMark(info, nullptr);
  info->proc = proc;
  for (auto& ref : info->linksVarRefs) ref = nullptr;
  for (auto& ref : info->nodesVarRefs) ref = nullptr;
  info->weight2VarRef = nullptr;

  const QvPoolDesc desc = {0, 0, 0};
  // No error sink is passed, so a failure here is reported only under dbgLevel >= 1.
  info->pool = Nodrix_Kernel ? Nodrix_Kernel->qvPoolCreate(&desc, nullptr, "NODRIX_QV_Pool") : nullptr;
  if (info->pool == nullptr) {
    if (dbgLevel >= 1) Nodrix_ReportRc(NODRX_RC_NOMEM, "qvPoolCreate");
    *code = NODRX_RC_NOMEM;
    // Destroy accepts this partial record: binding and pool are null.
    NodrixInfo_Destroy(info);
    return nullptr;
  }
  int32_t rc = NODRX_RC_OK;
  info->binding = Nodrix_QveExtObj_Create(info->pool, dbgLevel, &rc);
  if (info->binding == nullptr) {
    if (dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_QveExtObj_Create");
    *code = rc < 0 ? rc : NODRX_RC_ERROR;
    NodrixInfo_Destroy(info);
    return nullptr;
  }
  return info;
}

GraphNodeLabels* NodrixInfo_NodeLabels(VelmarInst* inst, Graph* graph, GraphThin* thin) {
  if (inst == nullptr) return nullptr;
  const GraphApi* g = inst->api->graphApi;
  if (graph != nullptr) {
    GraphNodeLabels* labels = g->QVGR_Graph_GetNodeLabels(graph);
    // The full graph's map wins only when it holds an actual label array; an empty map falls
    // through to the thin graph's.
    if (labels != nullptr && g->QVGR_GraphNodeLabels_GetLabels(labels) != nullptr) return labels;
  }
  return thin != nullptr ? g->QVGR_GraphThin_GetNodeLabels(thin) : nullptr;
}

void NodrixInfo_Destroy(NodrixInfo* info) {
  if (info == nullptr) return;
  VelmarInst* inst = info->binding ? info->binding->instance : nullptr;
  if (inst != nullptr) {
    const VelmarApi* api = inst->api;
    // The thin graph's map is chosen first here, the reverse of NodrixInfo_NodeLabels.
    GraphNodeLabels* labels = info->thin    ? api->graphApi->QVGR_GraphThin_GetNodeLabels(info->thin)
                              : info->graph ? api->graphApi->QVGR_Graph_GetNodeLabels(info->graph)
                                            : nullptr;
    (void)api->graphApi->QVGR_GraphNodeLabels_Free(labels);
    // These results are freed through the instance's API, so they go before the binding destroys
    // the instance.
    if (info->commResult != nullptr) (void)api->commApi->QVGR_GraphComm_Free(info->commResult);
    info->commResult = nullptr;
    if (info->tcResult != nullptr) (void)api->transClApi->QVGR_GraphTransCl_Free(info->tcResult);
    info->tcResult = nullptr;
  }
  // The binding lives in info->pool, so it is torn down before that pool is destroyed.
  Nodrix_QveExtObj_Destroy(info->binding);
  info->binding = nullptr;
  (void)qvPoolDestroy(info->pool);
  info->pool = nullptr;
  // The record goes back through the host interface allocator only when one is present.
  if (Nodrix_PI != nullptr && Nodrix_PI->allocator != nullptr) Nodrix_PI->allocator->free(Nodrix_PI->allocator, info);
}

VelmarInst* NodrixInfo_Instance(const NodrixInfo* info) {
  return info->binding != nullptr ? info->binding->instance : nullptr;
}

int32_t NodrixInfo_EngineFail(const NodrixInfo* info, int32_t status, const char* label) {
  if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, label);
  return Nodrix_MapEngineRc(status);
}

// ---------------------------------------------------------------- what the call asks for

int32_t NodrixInfo_AnyCentrality(const NodrixInfo* info) {
  // Biconnected components, shortest paths and the other algorithms do not count; only the nine
  // centrality flags do.
  return (info->centrDegree || info->centrEigen || info->centrClose || info->centrBetween || info->centrHub ||
          info->centrAuth || info->centrInfluence || info->centrClustering || info->centrPageRank)
             ? 1
             : 0;
}

namespace {

// Any algorithm besides communities, connected components and the summary.
bool OtherAlgorithm(const NodrixInfo* info) {
  // Communities, connected components and the summary are left out, so each "only" test below can
  // add back the ones it excludes.
  return info->doBiconcomp || info->centrDegree || info->centrEigen || info->centrClose || info->centrBetween ||
         info->centrHub || info->centrAuth || info->centrInfluence || info->centrPageRank || info->centrClustering ||
         info->doShortPath || info->layoutGrip || info->lapAlgorithm || info->doEigenvector || info->doTransClosure ||
         info->doReach || info->cliqueParms != nullptr || info->cycleParms != nullptr || info->kcoreParms != nullptr ||
         info->mstParms != nullptr || info->mcfParms != nullptr;
}

}  // namespace

int32_t NodrixInfo_CommunityOnly(const NodrixInfo* info) {
  if (!info->doCommunity) return 0;
  // The summary is not checked here: communities plus SUMMARY still give 1, but communities plus
  // connected components give 0.
  return OtherAlgorithm(info) || info->concompParms != nullptr ? 0 : 1;
}

int32_t NodrixInfo_ConCompOnly(const NodrixInfo* info) {
  if (info->concompParms == nullptr) return 0;
  // The summary does count here: connected components plus SUMMARY give 0.
  return OtherAlgorithm(info) || info->doCommunity || info->doSummary ? 0 : 1;
}

NodrixLapView Nodrix_LapView(const NodrixInfo* info) {
  NodrixLapView v{};
  // The core record takes precedence; it has no graph and no row or column nodes, so those stay
  // null.
  if (const GraphLAP* core = info->lapCore) {
    v = {core->costRows, core->numRows, core->numCols, core->bigM, core->assign, nullptr, nullptr, nullptr,
         core->status, core->solved};
  } else if (const GraphLinearAssign* lap = info->lap) {
    v = {lap->costRows, lap->numRows, lap->numCols, lap->bigM, lap->assign, lap->graph, lap->rowNodes,
         lap->colNodes, lap->status, lap->solved};
  }
  return v;
}
