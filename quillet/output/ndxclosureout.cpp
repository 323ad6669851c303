// The closure writer (see ndxclosureout.h).
#include "output/ndxclosureout.h"

#include <cstddef>
#include <initializer_list>

#include "call/ndxbind.h"
#include "call/ndxreport.h"
#include "output/ndxout.h"

namespace {

using namespace nodrix_out;

// The order of these names must match the Slot enum, which indexes both this array and the
// descriptor's numeric slots.
constexpr const char* kNames[] = {"from_id", "to_id", "weight", "weight2", "from_label", "to_label"};
// SLOTS (6) is the numeric slot count given to NodrixODS_Create, so the label slots exist even
// when labels are written as text.
enum Slot : int32_t { FROM, TO, WEIGHT, WEIGHT2, FROM_LABEL, TO_LABEL, SLOTS };

// The graph's links with their weights, pool-owned until the end of the writer.
struct OwnLinks {
  QvPool* pool;
  int32_t* ends = nullptr;
  double* weights = nullptr;
  double* weights2 = nullptr;
  // Frees each array that was allocated, on every return path, including the early failure returns
  // below.
  ~OwnLinks() {
    for (void* p : {static_cast<void*>(ends), static_cast<void*>(weights), static_cast<void*>(weights2)})
      if (p != nullptr) qvmFree(pool, p);
  }
};

}  // namespace

int32_t Nodrix_Output_Closure(NodrixInfo* info) {
  VelmarInst* inst = NodrixInfo_Instance(info);
  if (inst == nullptr || info->tcOut == nullptr || info->tcResult == nullptr || info->graph == nullptr)
    return Fail(info, NODRX_RC_ERROR, "Nodrix_Output_Closure");
  const GraphApi* g = inst->api->graphApi;
  const GraphTransClApi* tc = inst->api->transClApi;
  Graph* graph = info->graph;

  int32_t hasW = 0, hasW2 = 0;
  if (const int32_t rc = LinkWeightFlags(info, &hasW, &hasW2); rc != QV_OK) return rc;
  const int64_t nOwn = g->QVGR_Graph_GetNumLinks(graph);
  // Allocations never ask for zero elements: a graph with no links gives count 1, and the row loop
  // over nOwn then runs zero times.
  const size_t count = static_cast<size_t>(nOwn > 0 ? nOwn : 1);
  OwnLinks own{info->pool};
  // Links are stored as (from, to) pairs, so 5 links need 10 ints.
  own.ends = static_cast<int32_t*>(qvmAlloc(info->pool, sizeof(int32_t) * 2 * count, 0));
  // The weight arrays exist only when the graph has those weights; otherwise they stay null and
  // are passed as null to PopulateLinkArray.
  if (hasW) own.weights = static_cast<double*>(qvmAlloc(info->pool, sizeof(double) * count, 0));
  if (hasW2) own.weights2 = static_cast<double*>(qvmAlloc(info->pool, sizeof(double) * count, 0));
  // Any failed allocation ends the writer with NODRX_RC_NOMEM, and the destructor releases those
  // that succeeded.
  if (own.ends == nullptr || (hasW && own.weights == nullptr) || (hasW2 && own.weights2 == nullptr))
    return Fail(info, NODRX_RC_NOMEM, "qvmAlloc");
  int32_t status = g->QVGR_Graph_PopulateLinkArray(graph, own.ends, own.weights, own.weights2);
  if (status != QV_OK) {
    if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, "QVGR_Graph_PopulateLinkArray");
    return Nodrix_MapEngineRc(status);
  }
  const int64_t nAdded = tc->QVGR_GraphTransCl_GetNumAdded(info->tcResult);
  // Added links are read in the same pair layout as `ends`, nAdded pairs in all.
  const int32_t* added = tc->QVGR_GraphTransCl_GetAdded(info->tcResult);

  GraphNodeLabels* map = NodrixInfo_NodeLabels(inst, info->graph, info->thin);
  void** labels = map != nullptr ? g->QVGR_GraphNodeLabels_GetLabels(map) : nullptr;
  int32_t labelType = 0, labelLen = 0;
  LabelShape(info, &labelType, &labelLen);
  // A label type of 2 is written as numeric label columns; any other type with labels present is
  // written as character columns.
  const bool numLabels = labels != nullptr && labelType == 2;
  const bool textLabels = labels != nullptr && !numLabels;
  // The character variables are one byte shorter than each labelLen buffer; for example, labelLen
  // 17 gives 16-byte variables.
  const int32_t textLen = labelLen - 1;
  const int32_t nLabelNodes = NodeCount(info);

  int32_t rc = NODRX_RC_OK;
  NodrixODS* ods = NodrixODS_Create(info, info->tcOut, SLOTS, 2, labels != nullptr ? labelLen : 0, &rc);
  if (ods == nullptr) return Fail(info, rc < 0 ? rc : NODRX_RC_ERROR, "NodrixODS_Create");
  // Frees the descriptor on every return; freeing does not close, so a failure leaves the data set
  // open.
  struct OdsOwner {
    NodrixODS* ods;
    ~OdsOwner() { NodrixODS_Free(ods); }
  } odsOwner{ods};

  double* num = ods->num;
  const NodrixVarDescs& nd = info->nodesVarDescs;
  const NodrixVarDescs& ld = info->linksVarDescs;
  // SLOTS entries cover the largest case: ids, both weights and both labels.
  VarSpec vars[SLOTS];
  int32_t nVars = 0;
  vars[nVars++] = {kNames[FROM], QV_VAR_NUMERIC, 8, InputDesc(ld, L_FROM_ID), InputDesc(nd, N_ID), &num[FROM]};
  vars[nVars++] = {kNames[TO], QV_VAR_NUMERIC, 8, InputDesc(ld, L_TO_ID), InputDesc(nd, N_ID), &num[TO]};
  if (hasW) vars[nVars++] = {kNames[WEIGHT], QV_VAR_NUMERIC, 8, InputDesc(ld, L_WEIGHT), nullptr, &num[WEIGHT]};
  if (hasW2) vars[nVars++] = {kNames[WEIGHT2], QV_VAR_NUMERIC, 8, InputDesc(ld, L_WEIGHT2), nullptr, &num[WEIGHT2]};
  if (numLabels) {
    vars[nVars++] = {kNames[FROM_LABEL], QV_VAR_NUMERIC, 8, InputDesc(ld, L_FROM_LABEL), InputDesc(nd, N_LABEL),
                     &num[FROM_LABEL]};
    vars[nVars++] = {kNames[TO_LABEL], QV_VAR_NUMERIC, 8, InputDesc(ld, L_TO_LABEL), InputDesc(nd, N_LABEL),
                     &num[TO_LABEL]};
  } else if (textLabels) {
    vars[nVars++] = {kNames[FROM_LABEL], QV_VAR_CHARACTER, textLen, InputDesc(ld, L_FROM_LABEL),
                     InputDesc(nd, N_LABEL), ods->chr[0]};
    vars[nVars++] = {kNames[TO_LABEL], QV_VAR_CHARACTER, textLen, InputDesc(ld, L_TO_LABEL), InputDesc(nd, N_LABEL),
                     ods->chr[1]};
  }
  rc = DeclareAll(info, ods, vars, nVars);
  if (rc < 0) return rc;

  // One row: the ends, their weights, their labels.
  const auto put = [&](int32_t f, int32_t t, double w, double w2) {
    num[FROM] = f;
    num[TO] = t;
    num[WEIGHT] = w;
    num[WEIGHT2] = w2;
    if (numLabels) {
      // Labels are looked up by node id, bounded by nLabelNodes.
      num[FROM_LABEL] = NumLabel(LabelOf(labels, nLabelNodes, f));
      num[TO_LABEL] = NumLabel(LabelOf(labels, nLabelNodes, t));
    } else if (textLabels) {
      FillText(ods->chr[0], textLen, LabelOf(labels, nLabelNodes, f));
      FillText(ods->chr[1], textLen, LabelOf(labels, nLabelNodes, t));
    }
    const int32_t prc = NodrixODS_PutAdd(ods);
    return prc < 0 ? Fail(info, prc, "NodrixODS_PutAdd") : NODRX_RC_OK;
  };
  // The graph's own links come first; both loops stop at the first failed row because rc turns
  // negative.
  for (int64_t i = 0; i < nOwn && rc >= 0; ++i)
    rc = put(own.ends[2 * i], own.ends[2 * i + 1], hasW ? own.weights[i] : 0.0, hasW2 ? own.weights2[i] : 0.0);
  // Added links carry no weights, so both weight columns get 0.
  for (int64_t i = 0; i < nAdded && rc >= 0; ++i) rc = put(added[2 * i], added[2 * i + 1], 0.0, 0.0);
  if (rc < 0) return rc;
  return NodrixODS_CloseCode(ods);  // the close reports its own failure
}
