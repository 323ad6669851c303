// The MINSPANTREE OUT writer (see ndxmstout.h).
#include "output/ndxmstout.h"

#include "call/ndxbind.h"
#include "output/ndxout.h"
#include "call/ndxreport.h"
#include "velmar/grthinrec.h"

namespace {

using namespace nodrix_out;

// Each name is a fixed buffer of this many bytes, the width the id tables of the group writers
// also use.
constexpr int32_t kNameBytes = 20;
// The variable names, indexed by MstSlot, so the name at k and the numeric slot k of the
// descriptor describe the same column.
constexpr char kMstNames[5][kNameBytes] = {"from_id", "to_id", "from_label", "to_label", "weight"};

// Slots of ods->num; the two label slots hold values only for numeric labels, while text labels go
// to chr[0] and chr[1].
enum MstSlot : int32_t { MST_FROM = 0, MST_TO = 1, MST_FROM_LABEL = 2, MST_TO_LABEL = 3, MST_WEIGHT = 4 };

}  // namespace

int32_t Nodrix_Output_MST(NodrixInfo* info) {
  const char* label = "Nodrix_Output_MST";
  VelmarInst* inst = info->binding != nullptr ? info->binding->instance : nullptr;
  const GraphThin* thin = info->thin;
  // The link arrays are required only when the thin graph has links, so an empty thin graph with
  // null arrays still gets through.
  if (inst == nullptr || thin == nullptr || info->mstResult == nullptr ||
      (thin->numLinks > 0 && (thin->from == nullptr || thin->to == nullptr)))
    return Fail(info, NODRX_RC_ERROR, label);
  const VelmarApi* api = inst->api;
  const GraphMSTApi* t = api->mstApi;
  const int32_t* tree = t->QVGR_GraphMST_GetLinks(info->mstResult);
  const int32_t treeLength = t->QVGR_GraphMST_GetNumLinks(info->mstResult);
  // A tree of zero links may come with a null array; it yields a data set with its variables
  // declared and no rows.
  if (treeLength > 0 && tree == nullptr) return Fail(info, NODRX_RC_ERROR, label);

  GraphNodeLabels* map = NodrixInfo_NodeLabels(inst, info->graph, info->thin);
  void** labels = map != nullptr ? api->graphApi->QVGR_GraphNodeLabels_GetLabels(map) : nullptr;
  int32_t labelType = 0, labelLen = 0;
  LabelShape(info, &labelType, &labelLen);
  const bool numLabels = labels != nullptr && labelType == 2;
  const bool textLabels = labels != nullptr && !numLabels;
  // Bounds the label lookups: an end outside 0..nLabelNodes-1 gets a missing number or a blank
  // text.
  const int32_t nLabelNodes = NodeCount(info);
  const double* weights = thin->weight;

  int32_t rc = NODRX_RC_OK;
  // Five numeric slots always; two character buffers unless labels are numeric, and without labels
  // each buffer is the minimal one byte Create allocates for a zero length.
  NodrixODS* ods = NodrixODS_Create(info, info->mstOut, 5, numLabels ? 0 : 2, labels != nullptr ? labelLen : 0, &rc);
  // A null mstOut makes Create return null with rc still OK, so the call returns OK without
  // writing anything.
  if (ods == nullptr) return rc < 0 ? Fail(info, rc, "NodrixODS_Create") : rc;
  // Closing commits the data set, so only a complete one is closed; one left
  // open by a failure is removed by the host and the previous file stays.
  auto done = [&](int32_t code) {
    // Only a success is closed, so a failed data set stays open and is removed by the host.
    if (code >= 0) code = NodrixODS_CloseCode(ods);  // the close reports its own failure
    NodrixODS_Free(ods);
    return code;
  };

  const NodrixVarDescs& nd = info->nodesVarDescs;
  const NodrixVarDescs& ld = info->linksVarDescs;
  double* num = ods->num;
  VarSpec vars[5];
  int32_t count = 0;
  // The order of declaration fixes the column order: ids, then labels, then weight; count ends as
  // the exact number passed to DeclareAll.
  vars[count++] = {kMstNames[MST_FROM], QV_VAR_NUMERIC, 8, InputDesc(ld, L_FROM_ID), InputDesc(nd, N_ID),
                   &num[MST_FROM]};
  vars[count++] = {kMstNames[MST_TO], QV_VAR_NUMERIC, 8, InputDesc(ld, L_TO_ID), InputDesc(nd, N_ID), &num[MST_TO]};
  if (numLabels) {
    vars[count++] = {kMstNames[MST_FROM_LABEL], QV_VAR_NUMERIC, 8, InputDesc(ld, L_FROM_LABEL),
                     InputDesc(nd, N_LABEL), &num[MST_FROM_LABEL]};
    vars[count++] = {kMstNames[MST_TO_LABEL], QV_VAR_NUMERIC, 8, InputDesc(ld, L_TO_LABEL), InputDesc(nd, N_LABEL),
                     &num[MST_TO_LABEL]};
  }
  if (textLabels) {
    vars[count++] = {kMstNames[MST_FROM_LABEL], QV_VAR_CHARACTER, labelLen, InputDesc(ld, L_FROM_LABEL),
                     InputDesc(nd, N_LABEL), ods->chr[0]};
    vars[count++] = {kMstNames[MST_TO_LABEL], QV_VAR_CHARACTER, labelLen, InputDesc(ld, L_TO_LABEL),
                     InputDesc(nd, N_LABEL), ods->chr[1]};
  }
  if (weights != nullptr)
    vars[count++] = {kMstNames[MST_WEIGHT], QV_VAR_NUMERIC, 8, InputDesc(ld, L_WEIGHT), nullptr, &num[MST_WEIGHT]};
  rc = DeclareAll(info, ods, vars, count);
  if (rc < 0) return done(rc);

  for (int32_t k = 0; k < treeLength; ++k) {
    const int32_t l = tree[k];
    // A tree entry outside the thin link range fails the whole output rather than skipping the
    // row.
    if (l < 0 || l >= thin->numLinks) return done(Fail(info, NODRX_RC_ERROR, label));
    // The ends come from the thin arrays at the tree's link index: tree[k] = 3 gives from[3] and
    // to[3].
    const int32_t f = thin->from[l], to = thin->to[l];
    num[MST_FROM] = f;
    num[MST_TO] = to;
    if (numLabels) {
      num[MST_FROM_LABEL] = NumLabel(LabelOf(labels, nLabelNodes, f));
      num[MST_TO_LABEL] = NumLabel(LabelOf(labels, nLabelNodes, to));
    }
    if (textLabels) {
      FillText(ods->chr[0], labelLen, LabelOf(labels, nLabelNodes, f));
      FillText(ods->chr[1], labelLen, LabelOf(labels, nLabelNodes, to));
    }
    // The weight is taken at the same link index, so it stays paired with the ends above.
    if (weights != nullptr) num[MST_WEIGHT] = weights[l];
    rc = NodrixODS_PutAdd(ods);
    if (rc < 0) return done(Fail(info, rc, "NodrixODS_PutAdd"));
  }
  return done(NODRX_RC_OK);
}
