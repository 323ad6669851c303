// The information record of a call: create, destroy, the input phase, the
// NODRIX statement's options and the timing marks.
#include "ndxinfo.h"

#include <cmath>
#include <cstring>

#include "ndxbind.h"
#include "ndxcheck.h"
#include "ndxreport.h"
#include "qv/qvstatus.h"

// ---------------------------------------------------------------- option slots

const QvOptSlot* Nodrix_OptSlot(const QvStmt* stmt, int32_t slot) {
  if (stmt == nullptr || stmt->slots == nullptr || slot < 0 || slot >= stmt->slotCount) return nullptr;
  const QvOptSlot* s = &stmt->slots[slot];
  return s->set ? s : nullptr;
}

int32_t Nodrix_OptInt(const QvStmt* stmt, int32_t slot, int32_t dflt) {
  const QvOptSlot* s = Nodrix_OptSlot(stmt, slot);
  if (s == nullptr) return dflt;
  const double v = std::trunc(s->v.number);
  if (!(v >= INT32_MIN)) return INT32_MIN;  // also NaN
  if (v > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(v);
}

QvDataSet* Nodrix_OptDataSet(const QvStmt* stmt, int32_t slot) {
  const QvOptSlot* s = Nodrix_OptSlot(stmt, slot);
  return s ? static_cast<QvDataSet*>(s->v.handle) : nullptr;
}

bool Nodrix_OptFlag(const QvStmt* stmt, int32_t bit) {
  if (stmt == nullptr || stmt->flags == nullptr || bit < 0 || bit / 8 >= stmt->flagBytes) return false;
  return (stmt->flags[bit / 8] & (0x80u >> (bit % 8))) != 0;
}

// ---------------------------------------------------------------- timing marks

void Nodrix_TimeMark(NodrixInfo* info, const char* label) {
  if (Nodrix_PI == nullptr || Nodrix_PI->QvSys_Times == nullptr) return;
  (void)Nodrix_PI->QvSys_Times(&info->times);
  const double cpu = info->times.cpuMs;
  const double real = info->times.realMs;
  info->stepCpu = (cpu - info->markCpu) / 1000.0;
  info->stepReal = (real - info->markReal) / 1000.0;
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
  Nodrix_TimeMark(info, nullptr);
  info->proc = proc;
  for (auto& ref : info->linksVarRefs) ref = nullptr;
  for (auto& ref : info->nodesVarRefs) ref = nullptr;
  info->weight2VarRef = nullptr;

  const QvPoolDesc desc = {0, 0, 0};
  info->pool = Nodrix_Kernel ? Nodrix_Kernel->qvPoolCreate(&desc, nullptr, "NODRIX_QV_Pool") : nullptr;
  if (info->pool == nullptr) {
    if (dbgLevel >= 1) Nodrix_ReportRc(NODRX_RC_NOMEM, "qvPoolCreate");
    *code = NODRX_RC_NOMEM;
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
    if (labels != nullptr && g->QVGR_GraphNodeLabels_GetLabels(labels) != nullptr) return labels;
  }
  return thin != nullptr ? g->QVGR_GraphThin_GetNodeLabels(thin) : nullptr;
}

void NodrixInfo_Destroy(NodrixInfo* info) {
  if (info == nullptr) return;
  VelmarInst* inst = info->binding ? info->binding->instance : nullptr;
  if (inst != nullptr) {
    const VelmarApi* api = inst->api;
    GraphNodeLabels* labels = info->thin    ? api->graphApi->QVGR_GraphThin_GetNodeLabels(info->thin)
                              : info->graph ? api->graphApi->QVGR_Graph_GetNodeLabels(info->graph)
                                            : nullptr;
    (void)api->graphApi->QVGR_GraphNodeLabels_Free(labels);
    if (info->commResult != nullptr) (void)api->commApi->QVGR_GraphComm_Free(info->commResult);
    info->commResult = nullptr;
  }
  Nodrix_QveExtObj_Destroy(info->binding);
  info->binding = nullptr;
  (void)qvPoolDestroy(info->pool);
  info->pool = nullptr;
  if (Nodrix_PI != nullptr && Nodrix_PI->allocator != nullptr) Nodrix_PI->allocator->free(Nodrix_PI->allocator, info);
}

// ---------------------------------------------------------------- statement walk

namespace {

// Every variable of `ds` as the default variable list.
void QueryAllVars(QvDataSet* ds, QvStmt* proc, int32_t slot, NodrixList* list) {
  if (Nodrix_PI->QvDs_Query == nullptr) return;
  QvOptSlot local{};
  QvOptSlot* target = (proc->slots != nullptr && slot < proc->slotCount) ? &proc->slots[slot] : &local;
  if (Nodrix_PI->QvDs_Query(ds, 1, target, 0, nullptr) < 0) return;  // the host printed why
  list->count = target->v.count;
  list->items = static_cast<int32_t*>(target->items);
}

}  // namespace

int32_t NodrixInfo_ParseStatements(NodrixInfo* info, QvStmt* first) {
  QvStmt* proc = first;
  const int32_t dbgLevel = Nodrix_OptInt(proc, NODRIX_SLOT_DBGLEVEL, 0);
  (void)dbgLevel;  // for the readers' reports

  // The default variable lists: all variables of the matrix inputs.
  if (QvDataSet* ds = Nodrix_OptDataSet(proc, NODRIX_SLOT_DATA_MATRIX)) info->dataMatrix = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(proc, NODRIX_SLOT_DATA_LINKS_MATRIX)) info->dataLinksMatrix = ds;
  if (info->dataLinksMatrix) QueryAllVars(info->dataLinksMatrix, proc, NODRIX_SLOT_LINKS_MATRIX_VARS, &info->linksMatrixVarList);
  if (info->dataMatrix) QueryAllVars(info->dataMatrix, proc, NODRIX_SLOT_MATRIX_VARS, &info->matrixVarList);

  int32_t rc = NODRX_RC_OK;
  for (QvStmt* stmt = first ? first->next : nullptr; stmt != nullptr; stmt = stmt->next) {
    // Each statement goes to its reader here (DATA_LINKS_VAR ... BICONCOMP),
    // by the statement keyword; the readers come with the statements.
  }

  // The NODRIX statement's own options.
  info->chunkSizeNodes = 2000;
  info->logLevel = 0;
  info->dbgLevel = 0;
  info->dropSelfLinks = 1;
  info->filterSubgraph = 0;
  info->directed = 0;
  info->nThreads = 1;
  info->dataCheck = 1;
  info->layoutGrip = 0;
  info->thinFormat = 0;
  info->outNodes = nullptr;
  info->outLinks = nullptr;

  if (QvDataSet* ds = Nodrix_OptDataSet(proc, NODRIX_SLOT_DATA_LINKS)) info->dataLinks = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(proc, NODRIX_SLOT_DATA_NODES)) info->dataNodes = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(proc, NODRIX_SLOT_DATA_NODES_SUB)) info->dataNodesSub = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(proc, NODRIX_SLOT_DATA_MATRIX)) info->dataMatrix = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(proc, NODRIX_SLOT_DATA_LINKS_MATRIX)) info->dataLinksMatrix = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(proc, NODRIX_SLOT_DATA_EM_CONTROL)) info->dataEmControl = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(proc, NODRIX_SLOT_DATA_EM_TEST)) info->dataEmTest = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(proc, NODRIX_SLOT_OUT_LINKS)) info->outLinks = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(proc, NODRIX_SLOT_OUT_NODES)) info->outNodes = ds;
  info->logLevel = Nodrix_OptInt(proc, NODRIX_SLOT_LOGLEVEL, info->logLevel);
  info->dbgLevel = Nodrix_OptInt(proc, NODRIX_SLOT_DBGLEVEL, info->dbgLevel);
  if (Nodrix_OptFlag(proc, NODRIX_FLAG_INCLUDE_SELFLINK)) info->dropSelfLinks = 0;
  info->directed = Nodrix_OptInt(proc, NODRIX_SLOT_GRAPH_DIRECTION, info->directed);
  info->nThreads = Nodrix_OptInt(proc, NODRIX_SLOT_NTHREADS, info->nThreads);
  info->chunkSizeNodes = Nodrix_OptInt(proc, NODRIX_SLOT_CHUNKSIZE_NODES, info->chunkSizeNodes);
  info->filterSubgraph = Nodrix_OptInt(proc, NODRIX_SLOT_FILTER_SUBGRAPH, info->filterSubgraph);
  info->thinFormat = Nodrix_OptInt(proc, NODRIX_SLOT_GRAPH_INTERNAL_FORMAT, info->thinFormat);
  info->dataCheck = Nodrix_OptInt(proc, NODRIX_SLOT_DATA_CHECK, info->dataCheck);
  info->layoutGrip = Nodrix_OptInt(proc, NODRIX_SLOT_LAYOUT_GRIP, info->layoutGrip);

  // The centrality and summary parameters take the log level, thread count,
  // node chunk size and minimum subgraph size here (and, with OUT_LINKS, the
  // link-betweenness flags follow the node-betweenness ones) once those
  // records are part of the information record.
  info->commThin = info->thinFormat == 1 ? 1 : 0;
  if (info->mcfParms != nullptr) info->thinFormat = 1;
  return rc;
}

// ---------------------------------------------------------------- input phase

int32_t NodrixInfo_Input(NodrixInfo* info, QvStmt* first) {
  int32_t rc = NodrixInfo_ParseStatements(info, first);
  if (rc < 0) return rc;

  if (info->logLevel > 0) {
    int64_t v1 = 0, v2 = 0, v3 = 0;
    VelmarExt* ext = info->binding ? info->binding->extension : nullptr;
    if (ext != nullptr && ext->header.GetVersion != nullptr) (void)ext->header.GetVersion(ext, &v1, &v2, &v3);
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[18], 1, 2, 2, static_cast<int>(v1), static_cast<int>(v2),
                                   static_cast<int>(v3));
  }

  rc = NodrixInfo_OptionsCheck1(info);
  if (rc < 0) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "NodrixInfo_OptionsCheck1");
    return rc;
  }

  // In this order, each failure reported under its label at DBGLEVEL >= 1
  // and each success followed by a timing mark with it:
  //   with lapAlgorithm or doEigenvector and dataMatrix: Nodrix_ReadData_Matrix;
  //   with lapAlgorithm, dataEmControl and dataEmTest: Nodrix_ReadData_LapEM;
  //   when a graph algorithm is requested: Nodrix_CreateGraphParms, then
  //     Nodrix_ReadData_Graph (dataLinks) or Nodrix_ReadData_LinksMatrix and
  //     Nodrix_ReadData_Nodes (dataLinksMatrix);
  //   with a node-subset algorithm and dataNodesSub: Nodrix_ReadData_NodeSub.
  // The checks and readers come with the input issue.
  return rc;
}
