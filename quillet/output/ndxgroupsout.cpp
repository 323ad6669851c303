// The clique and cycle writers (see ndxgroupsout.h).
#include "output/ndxgroupsout.h"

#include "call/ndxbind.h"
#include "output/ndxout.h"
#include "call/ndxreport.h"

namespace {

using namespace nodrix_out;

constexpr int32_t kNameBytes = 20;
constexpr int32_t kMaxIdColumns = 2;

// A data set of rows (id columns..., node_id, label): the ids in slots
// 0..nIds-1, the node in slot nIds, a numeric label in slot nIds + 1 or a
// text label in buffer 0. Only a complete data set is closed: one left open
// by a failure is removed by the host, so no half-written output replaces an
// earlier one.
class NodeRows {
 public:
  explicit NodeRows(NodrixInfo* info) : info_(info) {}
  ~NodeRows() { NodrixODS_Free(ods_); }
  NodeRows(const NodeRows&) = delete;
  NodeRows& operator=(const NodeRows&) = delete;

  // Opens `ds` and declares its variables; a front-end code.
  [[nodiscard]] int32_t Open(QvDataSet* ds, const char (*idNames)[kNameBytes], int32_t nIds) {
    VelmarInst* inst = info_->binding != nullptr ? info_->binding->instance : nullptr;
    if (inst == nullptr || nIds > kMaxIdColumns) return NODRX_RC_ERROR;
    const GraphApi* g = inst->api->graphApi;
    GraphNodeLabels* map = NodrixInfo_NodeLabels(inst, info_->graph, info_->thin);
    labels_ = map != nullptr ? g->QVGR_GraphNodeLabels_GetLabels(map) : nullptr;
    nLabels_ = info_->graph != nullptr ? g->QVGR_Graph_GetNumNodes(info_->graph) : 0;
    int32_t labelType = 0, labelLen = 0;
    LabelShape(info_, &labelType, &labelLen);
    numLabels_ = labels_ != nullptr && labelType == 2;
    const bool textLabels = labels_ != nullptr && !numLabels_;
    textLen_ = labelLen - 1;
    nIds_ = nIds;
    int32_t rc = NODRX_RC_OK;
    ods_ = NodrixODS_Create(info_, ds, nIds + 2, textLabels ? 1 : 0, textLabels ? labelLen : 0, &rc);
    if (ods_ == nullptr) return Fail(info_, rc < 0 ? rc : NODRX_RC_ERROR, "NodrixODS_Create");

    static constexpr char kNode[kNameBytes] = "node_id";
    static constexpr char kLabel[kNameBytes] = "label";
    const NodrixVarDescs& nd = info_->nodesVarDescs;
    const NodrixVarDescs& ld = info_->linksVarDescs;
    double* num = ods_->num;
    VarSpec vars[kMaxIdColumns + 2];
    int32_t count = 0;
    for (int32_t k = 0; k < nIds; ++k) vars[count++] = {idNames[k], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[k]};
    vars[count++] = {kNode, QV_VAR_NUMERIC, 8, InputDesc(nd, N_ID), InputDesc(ld, L_FROM_ID), &num[nIds]};
    if (numLabels_)
      vars[count++] = {kLabel, QV_VAR_NUMERIC, 8, InputDesc(nd, N_LABEL), InputDesc(ld, L_FROM_LABEL),
                       &num[nIds + 1]};
    else if (textLabels)
      vars[count++] = {kLabel, QV_VAR_CHARACTER, textLen_, InputDesc(nd, N_LABEL), InputDesc(ld, L_FROM_LABEL),
                       ods_->chr[0]};
    return DeclareAll(info_, ods_, vars, count);
  }

  // One row: the id columns and the node with its label.
  [[nodiscard]] int32_t Put(const double* ids, int32_t node) {
    double* num = ods_->num;
    for (int32_t k = 0; k < nIds_; ++k) num[k] = ids[k];
    num[nIds_] = node;
    const void* label = labels_ != nullptr && node >= 0 && node < nLabels_ ? labels_[node] : nullptr;
    if (numLabels_)
      num[nIds_ + 1] = NumLabel(label);
    else if (labels_ != nullptr)
      FillText(ods_->chr[0], textLen_, label);
    const int32_t rc = NodrixODS_PutAdd(ods_);
    return rc < 0 ? Fail(info_, rc, "NodrixODS_PutAdd") : NODRX_RC_OK;
  }

  // Closes the complete data set; a failure is reported by the close and
  // returned as a front-end code.
  [[nodiscard]] int32_t Close() { return NodrixODS_CloseCode(ods_); }

 private:
  NodrixInfo* info_;
  NodrixODS* ods_ = nullptr;
  int32_t nIds_ = 0;
  void** labels_ = nullptr;
  int32_t nLabels_ = 0;
  bool numLabels_ = false;
  int32_t textLen_ = 0;
};

}  // namespace

int32_t Nodrix_Output_Clique(NodrixInfo* info) {
  VelmarInst* inst = info->binding != nullptr ? info->binding->instance : nullptr;
  if (inst == nullptr || info->cliqueOut == nullptr || info->cliqueResult == nullptr)
    return Fail(info, NODRX_RC_ERROR, "Nodrix_Output_Clique");
  const GraphCliqueApi* c = inst->api->cliqueApi;
  static constexpr char kIds[1][kNameBytes] = {"clique_id"};
  NodeRows rows(info);
  int32_t rc = rows.Open(info->cliqueOut, kIds, 1);
  const int32_t count = c->QVGR_GraphClique_GetNumCliques(info->cliqueResult);
  for (int32_t k = 0; rc >= 0 && k < count; ++k) {
    int32_t size = 0;
    double value = 0.0;
    const int32_t* nodes = c->QVGR_GraphClique_GetClique(info->cliqueResult, k, &size, &value);
    const double id = k;
    for (int32_t j = 0; rc >= 0 && nodes != nullptr && j < size; ++j) rc = rows.Put(&id, nodes[j]);
  }
  if (rc < 0) return rc;
  return rows.Close();
}

int32_t Nodrix_Output_Cycle(NodrixInfo* info) {
  VelmarInst* inst = info->binding != nullptr ? info->binding->instance : nullptr;
  if (inst == nullptr || info->cycleOut == nullptr || info->cycleResult == nullptr)
    return Fail(info, NODRX_RC_ERROR, "Nodrix_Output_Cycle");
  const GraphCycleApi* c = inst->api->cycleApi;
  static constexpr char kIds[2][kNameBytes] = {"cycle_id", "cycle_order"};
  NodeRows rows(info);
  int32_t rc = rows.Open(info->cycleOut, kIds, 2);
  int32_t* nodes = nullptr;
  int32_t length = 0;
  int32_t cycle = 0;
  for (void* h = rc >= 0 ? c->QVGR_GraphCycle_GetFirstCycle(info->cycleResult, &nodes, &length) : nullptr;
       h != nullptr && rc >= 0; h = c->QVGR_GraphCycle_GetNextCycle(h, &nodes, &length), ++cycle) {
    for (int32_t k = 0; rc >= 0 && k < length; ++k) {
      const double ids[2] = {static_cast<double>(cycle), static_cast<double>(k)};
      rc = rows.Put(ids, nodes[k]);
    }
  }
  if (rc < 0) return rc;
  return rows.Close();
}
