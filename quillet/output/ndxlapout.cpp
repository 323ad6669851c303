// The LINEAR_ASSIGNMENT OUT writer (see ndxlapout.h).
#include "output/ndxlapout.h"

#include <cstring>

#include "call/ndxbind.h"
#include "output/ndxout.h"
#include "call/ndxreport.h"
#include "qv/qvstatus.h"
#include "velmar/grassignrec.h"

namespace {

using namespace nodrix_out;

enum LapSlot : int32_t { LAP_OBS = 0, LAP_FROM = 1, LAP_ASSIGN = 2, LAP_COST = 3, LAP_SLOTS = 4 };

// The engine's missing value, written for a pair without a real cost.
double LapMissing() {
  const uint64_t bits = 0xFFFFD10000000000ull;
  double v;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// `cost`, or missing when it is the problem's bigM: the solve wrote bigM
// itself over the missing costs, and no real cost reaches it.
double RealCost(const NodrixLapView& lap, double cost) { return cost == lap.bigM ? LapMissing() : cost; }

// xvputi for `count` variables, the copies of the ID= variables, each
// declaration and xvpute.
int32_t Define(NodrixInfo* info, NodrixODS* ods, const NodrixList* ids, const VarSpec* vars, int32_t count) {
  const int32_t nIds = ids != nullptr ? ids->count : 0;
  int32_t rc = Nodrix_PI->xvputi(ods->ds, count + nIds, 0, &ods->handle);
  if (rc < 0) {
    ods->handle = nullptr;
    return Fail(info, rc, "xvputi");
  }
  if (nIds > 0 && (rc = Nodrix_PI->xvputc(ods->handle, info->dataMatrix, ids->items, nIds, 0)) < 0)
    return Fail(info, rc, "xvputc");
  for (int32_t k = 0; k < count; ++k)
    if ((rc = Declare(info, ods, vars[k])) < 0) return rc;
  if ((rc = Nodrix_PI->xvpute(ods->handle)) < 0) return Fail(info, rc, "xvpute");
  return QV_OK;
}

// DATA_MATRIX rows, observation r being row r of the problem. The ID=
// variables are copied from the input's current observation: a read of
// its rows with nothing bound (so no cell but the copied ones is converted)
// walks along, and without ID= variables the input is not read again.
int32_t MatrixRows(NodrixInfo* info, NodrixODS* ods, QvDataSet* input, int32_t nameLen) {
  const NodrixLapView lap = Nodrix_LapView(info);
  const NodrixVarDescs& cols = info->matrixVarDescs;
  VarSpec vars[3] = {{"obs_id", QV_VAR_NUMERIC, 8, nullptr, nullptr, &ods->num[LAP_OBS]},
                     {"assign", QV_VAR_CHARACTER, nameLen, nullptr, nullptr, ods->chr[1]},
                     {"cost", QV_VAR_NUMERIC, 8, nullptr, nullptr, &ods->num[LAP_COST]}};
  int32_t rc = Define(info, ods, &info->lapIdList, vars, 3);
  if (rc < 0) return rc;
  QvDsRead* ids = nullptr;
  struct EndRead {
    QvDsRead*& h;
    ~EndRead() {
      if (h != nullptr) (void)Nodrix_PI->xvgett(h);
    }
  } ender{ids};
  if (info->lapIdList.count > 0) {
    if ((rc = Nodrix_PI->xvgeti(input, 0, &ids)) < 0) {
      ids = nullptr;
      return Fail(info, rc, "xvgeti");
    }
    if ((rc = Nodrix_PI->xvgete(ids)) < 0) return Fail(info, rc, "xvgete");
  }
  for (int32_t r = 0; r < lap.numRows; ++r) {
    if (ids != nullptr) {
      rc = Nodrix_PI->xvget(ids, 0);
      if (rc == QV_DS_COND_EOF) break;
      if (rc < 0) return Fail(info, rc, "XVGET");
    }
    const int32_t j = lap.assign[r];
    if (j < 0 || j >= cols.count) continue;  // no column: the number is used up
    ods->num[LAP_OBS] = r + 1;
    ods->num[LAP_COST] = RealCost(lap, lap.costRows[r][j]);
    const QvVarDesc& d = cols.descs[j];
    std::memset(ods->chr[1], ' ', static_cast<size_t>(nameLen));
    std::memcpy(ods->chr[1], d.name, static_cast<size_t>(d.nameLen < nameLen ? d.nameLen : nameLen));
    if ((rc = NodrixODS_PutAdd(ods)) < 0) return Fail(info, rc, "NodrixODS_PutAdd");
  }
  return QV_OK;
}

// EM rows: test observation r + 1 with control observation j + 1.
int32_t EmRows(NodrixInfo* info, NodrixODS* ods) {
  const NodrixLapView lap = Nodrix_LapView(info);
  VarSpec vars[3] = {{"obs_id", QV_VAR_NUMERIC, 8, nullptr, nullptr, &ods->num[LAP_OBS]},
                     {"assign", QV_VAR_NUMERIC, 8, nullptr, nullptr, &ods->num[LAP_ASSIGN]},
                     {"cost", QV_VAR_NUMERIC, 8, nullptr, nullptr, &ods->num[LAP_COST]}};
  int32_t rc = Define(info, ods, nullptr, vars, 3);
  if (rc < 0) return rc;
  for (int32_t r = 0; r < lap.numRows; ++r) {
    const int32_t j = lap.assign[r];
    if (j < 0) continue;
    ods->num[LAP_OBS] = r + 1;
    ods->num[LAP_ASSIGN] = j + 1;
    ods->num[LAP_COST] = RealCost(lap, lap.costRows[r][j]);
    if ((rc = NodrixODS_PutAdd(ods)) < 0) return Fail(info, rc, "NodrixODS_PutAdd");
  }
  return QV_OK;
}

// Graph rows: the row node, its column node and the weight of their link.
int32_t GraphRows(NodrixInfo* info, NodrixODS* ods, void** labels, bool numLabels, int32_t textLen) {
  const NodrixLapView lap = Nodrix_LapView(info);
  const GraphApi* g = info->binding->instance->api->graphApi;
  const NodrixVarDescs& ld = info->linksVarDescs;
  const NodrixVarDescs& nd = info->nodesVarDescs;
  double* num = ods->num;
  VarSpec vars[3];
  if (labels == nullptr) {
    vars[0] = {"from_label", QV_VAR_NUMERIC, 8, InputDesc(ld, L_FROM_ID), InputDesc(nd, N_ID), &num[LAP_FROM]};
    vars[1] = {"assign", QV_VAR_NUMERIC, 8, InputDesc(ld, L_TO_ID), InputDesc(nd, N_ID), &num[LAP_ASSIGN]};
  } else if (numLabels) {
    vars[0] = {"from_label", QV_VAR_NUMERIC, 8, InputDesc(ld, L_FROM_LABEL), InputDesc(nd, N_LABEL),
               &num[LAP_FROM]};
    vars[1] = {"assign", QV_VAR_NUMERIC, 8, InputDesc(ld, L_TO_LABEL), InputDesc(nd, N_LABEL), &num[LAP_ASSIGN]};
  } else {
    vars[0] = {"from_label", QV_VAR_CHARACTER, textLen, InputDesc(ld, L_FROM_LABEL), InputDesc(nd, N_LABEL),
               ods->chr[0]};
    vars[1] = {"assign", QV_VAR_CHARACTER, textLen, InputDesc(ld, L_TO_LABEL), InputDesc(nd, N_LABEL), ods->chr[1]};
  }
  vars[2] = {"cost", QV_VAR_NUMERIC, 8, InputDesc(ld, L_WEIGHT), nullptr, &num[LAP_COST]};
  int32_t rc = Define(info, ods, nullptr, vars, 3);
  if (rc < 0) return rc;
  const int32_t nNodes = g->QVGR_Graph_GetNumNodes(lap.graph);
  for (int32_t r = 0; r < lap.numRows; ++r) {
    const int32_t j = lap.assign[r];
    if (j < 0) continue;
    const int32_t from = lap.rowNodes[r], to = lap.colNodes[j];
    int32_t status = QV_OK;
    GraphLink* link = g->QVGR_Graph_FindLink(lap.graph, from, to, &status);
    if (status != QV_OK) {
      if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, "QVGR_Graph_FindLink");
      return Nodrix_MapEngineRc(status);
    }
    num[LAP_COST] = link != nullptr ? g->QVGR_Graph_GetLinkWeight(link, lap.graph) : LapMissing();
    const void* fromLabel = labels != nullptr && from < nNodes ? labels[from] : nullptr;
    const void* toLabel = labels != nullptr && to < nNodes ? labels[to] : nullptr;
    if (labels == nullptr) {
      num[LAP_FROM] = from;
      num[LAP_ASSIGN] = to;
    } else if (numLabels) {
      num[LAP_FROM] = NumLabel(fromLabel);
      num[LAP_ASSIGN] = NumLabel(toLabel);
    } else {
      FillText(ods->chr[0], textLen, fromLabel);
      FillText(ods->chr[1], textLen, toLabel);
    }
    if ((rc = NodrixODS_PutAdd(ods)) < 0) return Fail(info, rc, "NodrixODS_PutAdd");
  }
  return QV_OK;
}

}  // namespace

int32_t Nodrix_Output_LinearAssign(NodrixInfo* info, QvDataSet* input, QvDataSet* out) {
  const NodrixLapView lap = Nodrix_LapView(info);
  if (lap.assign == nullptr || !lap.solved || out == nullptr) return NODRX_RC_ERROR;
  const bool em = info->dataEmTest != nullptr && info->dataEmControl != nullptr && lap.graph == nullptr;
  const bool graph = lap.graph != nullptr;

  // The character length: the longest column name of the matrix, or the
  // graph's labels.
  int32_t charLen = 0, textLen = 0;
  void** labels = nullptr;
  bool numLabels = false;
  if (graph) {
    VelmarInst* inst = info->binding->instance;
    GraphNodeLabels* map = NodrixInfo_NodeLabels(inst, lap.graph, info->thin);
    labels = map != nullptr ? inst->api->graphApi->QVGR_GraphNodeLabels_GetLabels(map) : nullptr;
    int32_t labelType = 0;
    LabelShape(info, &labelType, &charLen);
    numLabels = labels != nullptr && labelType == 2;
    textLen = charLen - 1;
    if (labels == nullptr) charLen = 0;
  } else if (!em) {
    for (int32_t k = 0; k < info->matrixVarDescs.count; ++k)
      if (info->matrixVarDescs.descs[k].nameLen > charLen) charLen = info->matrixVarDescs.descs[k].nameLen;
  }
  int32_t rc = NODRX_RC_OK;
  NodrixODS* ods = NodrixODS_Create(info, out, LAP_SLOTS, 2, charLen > 0 ? charLen : 1, &rc);
  if (ods == nullptr) return Fail(info, rc < 0 ? rc : NODRX_RC_ERROR, "NodrixODS_Create");

  if (graph) rc = GraphRows(info, ods, labels, numLabels, textLen);
  else if (em) rc = EmRows(info, ods);
  else if (input != nullptr && info->matrixReadHandle != nullptr) rc = MatrixRows(info, ods, input, charLen);
  else rc = Fail(info, NODRX_RC_ERROR, "Nodrix_Output_LinearAssign");
  if (rc >= 0) rc = NodrixODS_CloseCode(ods);  // the close reports its own failure
  NodrixODS_Free(ods);
  return rc;
}
