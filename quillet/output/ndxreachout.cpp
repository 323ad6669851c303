// The REACH node writers (see ndxreachout.h).
#include "output/ndxreachout.h"

#include "call/ndxbind.h"
#include "call/ndxreport.h"

namespace {

using namespace nodrix_out;

// Fixed width of each name row, so that a name can be picked by indexing with its slot.
constexpr int32_t kNameBytes = 30;

// Reach outputs by numeric slot; the last is the numeric label.
constexpr char kCountNames[17][kNameBytes] = {
    "node_id",  "weight",      "reach",     "cluster_id",         "count",           "count_in",
    "count_out", "count_in_or_out", "count_in_and_out", "count_not", "count_wt", "count_in_wt",
    "count_out_wt", "count_in_or_out_wt", "count_in_and_out_wt", "count_not_wt", "label"};
constexpr char kTextLabel[kNameBytes] = "label";

// Slots of the counts writer: each value indexes both ods->num and kCountNames. C_SLOTS (17) is
// also the largest number of variables the writer can declare.
enum CountSlot : int32_t {
  C_NODE = 0,
  C_WEIGHT = 1,
  C_REACH = 2,
  C_CLUSTER = 3,
  C_COUNT = 4,
  C_IN = 5,  // in, out, exactly one, both: 5 .. 8
  C_NOT = 9,
  C_COUNT_WT = 10,
  C_IN_WT = 11,  // 11 .. 14
  C_NOT_WT = 15,
  C_LABEL = 16,
  C_SLOTS = 17,
};

// Slots of the simple writer in ods->num. The variable names still come from kCountNames by their
// C_ index, so S_REACH is declared as "reach".
enum SimpleSlot : int32_t { S_NODE = 0, S_REACH = 1, S_CLUSTER = 2, S_LABEL = 3, S_SLOTS = 4 };

// The call's node labels as the reach writers declare them: numeric in a
// slot, or text as long as the label map's full length.
struct Labels {
  // The label map's labels, indexed by node id.
  void** labels = nullptr;
  // Set to the call's node count; LabelOf returns null for any id at or beyond it.
  int32_t nLabels = 0;
  bool numeric = false;
  bool text = false;
  int32_t length = 0;
};

// Numeric labels need only a slot. Text labels also need the descriptor to have a character buffer
// at least as long as the labels, so with labels 32 bytes long and charLen 20 neither flag is set
// and no label variable appears.
Labels CallLabels(NodrixInfo* info, const NodrixODS* ods) {
  Labels l;
  VelmarInst* inst = NodrixInfo_Instance(info);
  GraphNodeLabels* map = NodrixInfo_NodeLabels(inst, info->graph, info->thin);
  l.labels = map != nullptr ? inst->api->graphApi->QVGR_GraphNodeLabels_GetLabels(map) : nullptr;
  int32_t type = 0;
  LabelShape(info, &type, &l.length);
  l.numeric = l.labels != nullptr && type == 2;
  l.text = l.labels != nullptr && !l.numeric && ods->nChar >= 1 && ods->chr != nullptr && ods->charLen >= l.length;
  l.nLabels = NodeCount(info);
  return l;
}

// The label variable of a reach writer, when the call has labels.
void AddLabel(const NodrixInfo* info, NodrixODS* ods, const Labels& l, int32_t slot, VarSpec* vars, int32_t* count) {
  const NodrixVarDescs& nd = info->nodesVarDescs;
  const NodrixVarDescs& ld = info->linksVarDescs;
  if (l.numeric)
    vars[(*count)++] = {kCountNames[C_LABEL], QV_VAR_NUMERIC, 8, InputDesc(nd, N_LABEL), InputDesc(ld, L_FROM_LABEL),
                        &ods->num[slot]};
  else if (l.text)
    vars[(*count)++] = {kTextLabel, QV_VAR_CHARACTER, l.length, InputDesc(nd, N_LABEL), InputDesc(ld, L_FROM_LABEL),
                        ods->chr[0]};
}

// For an unlabelled node, or an id beyond nLabels, this writes the missing value or a blank-filled
// buffer.
void FillLabel(NodrixODS* ods, const Labels& l, int32_t slot, int32_t id) {
  if (l.numeric) ods->num[slot] = NumLabel(LabelOf(l.labels, l.nLabels, id));
  if (l.text) FillText(ods->chr[0], l.length, LabelOf(l.labels, l.nLabels, id));
}

// node_id keeps the nodes input's id variable under its own name. Otherwise it renames the links'
// from-id template.
VarSpec NodeIdVar(const NodrixInfo* info, double* value) {
  return {kCountNames[C_NODE], QV_VAR_NUMERIC, 8, InputDesc(info->nodesVarDescs, N_ID),
          InputDesc(info->linksVarDescs, L_FROM_ID), value};
}

VarSpec ClusterVar(const NodrixInfo* info, double* value) {
  return {kCountNames[C_CLUSTER], QV_VAR_NUMERIC, 8, InputDesc(info->nodesVarDescs, N_CLUSTER), nullptr, value};
}

// The name is kCountNames[slot], so the slot must be a CountSlot for the name to match the value.
VarSpec NewVar(NodrixODS* ods, int32_t slot) {
  return {kCountNames[slot], QV_VAR_NUMERIC, 8, nullptr, nullptr, &ods->num[slot]};
}

}  // namespace

// ---------------------------------------------------------------- writers

int32_t Nodrix_Output_NodesSimple(NodrixInfo* info, NodrixODS* ods, int32_t n, const int32_t* reached,
                                  const int32_t* clusterIds, int32_t reachId, int32_t define, int32_t close) {
  // reached may be null only when n is 0. A null ods or instance is reported as an error.
  if (NodrixInfo_Instance(info) == nullptr || ods == nullptr || (n > 0 && reached == nullptr))
    return Fail(info, NODRX_RC_ERROR, "Nodrix_Output_NodesSimple");
  const Labels labels = CallLabels(info, ods);
  double* num = ods->num;
  if (define != 0) {
    // Four entries cover the most this writer declares: node, label, reach and cluster.
    VarSpec vars[S_SLOTS];
    int32_t count = 0;
    vars[count++] = NodeIdVar(info, &num[S_NODE]);
    AddLabel(info, ods, labels, S_LABEL, vars, &count);
    if (reachId > 0) vars[count++] = {kCountNames[C_REACH], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[S_REACH]};
    if (clusterIds != nullptr) vars[count++] = ClusterVar(info, &num[S_CLUSTER]);
    const int32_t rc = DeclareAll(info, ods, vars, count);
    if (rc < 0) return rc;
  }
  for (int32_t i = 0; i < n; ++i) {
    // Only reached nodes get a row, and node_id is the index i itself.
    if (reached[i] == 0) continue;
    num[S_NODE] = i;
    FillLabel(ods, labels, S_LABEL, i);
    // The reach slot is written on every row; it reaches the data set only when reachId > 0
    // declared it.
    num[S_REACH] = reachId;
    if (clusterIds != nullptr) num[S_CLUSTER] = clusterIds[i];
    const int32_t rc = NodrixODS_PutAdd(ods);
    if (rc < 0) return Fail(info, rc, "NodrixODS_PutAdd");
  }
  // With close 0 the data set stays open, so a later call can append rows with define 0.
  return close != 0 ? NodrixODS_CloseCode(ods) : NODRX_RC_OK;  // the close reports its own failure
}

int32_t Nodrix_Output_NodesCounts(NodrixInfo* info, NodrixODS* ods, GraphReach* result, int32_t define,
                                  int32_t close) {
  VelmarInst* inst = NodrixInfo_Instance(info);
  if (inst == nullptr || ods == nullptr) return Fail(info, NODRX_RC_ERROR, "Nodrix_Output_NodesCounts");
  const GraphReachApi* r = inst->api->reachApi;
  const double* weights = NodeWeights(info);
  const int32_t n = NodeCount(info);
  // REACH DIGRAPH adds the four in/out counts, both unweighted and weighted.
  const bool digraph = info->reachDigraph != 0;
  const bool have = result != nullptr;
  const Labels labels = CallLabels(info, ods);
  double* num = ods->num;
  if (define != 0) {
    VarSpec vars[C_SLOTS];
    int32_t count = 0;
    vars[count++] = NodeIdVar(info, &num[C_NODE]);
    AddLabel(info, ods, labels, C_LABEL, vars, &count);
    if (weights != nullptr)
      vars[count++] = {kCountNames[C_WEIGHT], QV_VAR_NUMERIC, 8, InputDesc(info->nodesVarDescs, N_WEIGHT), nullptr,
                       &num[C_WEIGHT]};
    if (have) vars[count++] = NewVar(ods, C_REACH);
    if (info->clusterIds != nullptr) vars[count++] = ClusterVar(info, &num[C_CLUSTER]);
    if (have) {
      vars[count++] = NewVar(ods, C_COUNT);
      vars[count++] = NewVar(ods, C_NOT);
      if (digraph)
        for (int32_t k = 0; k < 4; ++k) vars[count++] = NewVar(ods, C_IN + k);
      if (weights != nullptr) {
        vars[count++] = NewVar(ods, C_COUNT_WT);
        vars[count++] = NewVar(ods, C_NOT_WT);
        if (digraph)
          for (int32_t k = 0; k < 4; ++k) vars[count++] = NewVar(ods, C_IN_WT + k);
      }
    }
    const int32_t rc = DeclareAll(info, ods, vars, count);
    if (rc < 0) return rc;
  }
  // One row per source listed in the result, in the result's order.
  const int32_t rows = have ? r->QVGR_GraphReach_GetNumSources(result) : 0;
  for (int32_t s = 0; s < rows; ++s) {
    GraphReachSource* e = r->QVGR_GraphReach_GetSource(result, s);
    const int32_t node = r->QVGR_GraphReachSource_GetNode(e);
    num[C_NODE] = node;
    FillLabel(ods, labels, C_LABEL, node);
    // A node id outside 0 .. n-1 has no weight entry, so it gets the missing value.
    if (weights != nullptr) num[C_WEIGHT] = node >= 0 && node < n ? weights[node] : Nodrix_PI->missingValue;
    num[C_REACH] = r->QVGR_GraphReachSource_GetReachId(e);
    num[C_CLUSTER] = r->QVGR_GraphReachSource_GetClusterId(e);
    num[C_COUNT] = r->QVGR_GraphReachSource_GetCount(e);
    num[C_NOT] = r->QVGR_GraphReachSource_GetCountNot(e);
    // Zero-initialised, so a getter that fails leaves zeros; its status is ignored. Every slot is
    // filled on each row, but only the slots bound by declarations are stored.
    int32_t in[4] = {};
    (void)r->QVGR_GraphReachSource_GetCountsInOut(e, &in[0], &in[1], &in[2], &in[3]);
    for (int32_t k = 0; k < 4; ++k) num[C_IN + k] = in[k];
    num[C_COUNT_WT] = r->QVGR_GraphReachSource_GetCountWt(e);
    num[C_NOT_WT] = r->QVGR_GraphReachSource_GetCountNotWt(e);
    (void)r->QVGR_GraphReachSource_GetCountsInOutWt(e, &num[C_IN_WT], &num[C_IN_WT + 1], &num[C_IN_WT + 2],
                                                    &num[C_IN_WT + 3]);
    const int32_t rc = NodrixODS_PutAdd(ods);
    if (rc < 0) return Fail(info, rc, "NodrixODS_PutAdd");
  }
  return close != 0 ? NodrixODS_CloseCode(ods) : NODRX_RC_OK;  // the close reports its own failure
}
