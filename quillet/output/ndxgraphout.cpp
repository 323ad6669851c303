// OUT_NODES and OUT_LINKS (see ndxgraphout.h).
#include "output/ndxgraphout.h"

#include <cstring>

#include "call/ndxbind.h"
#include "output/ndxout.h"
#include "call/ndxreport.h"
#include "input/ndxmerge.h"
#include "velmar/grparmsrec.h"
#include "velmar/grthinrec.h"

namespace {

using namespace nodrix_out;

// Every name entry is a fixed 30-byte array, so a name holds at most 29 characters plus its
// terminator.
constexpr int32_t kNameBytes = 30;

// OUT_NODES names by numeric slot; slot 38 is the numeric label.
constexpr char kNodeNames[39][kNameBytes] = {
    "node_id",          "cluster_id",         "weight",
    "centr_degree_in",  "centr_degree_out",   "centr_degree",
    "centr_eigen_wt",   "centr_eigen_unwt",   "centr_hub_wt",
    "centr_hub_unwt",   "centr_auth_wt",      "centr_auth_unwt",
    "centr_close_wt",   "centr_close_unwt",   "centr_close_in_wt",
    "centr_close_in_unwt", "centr_close_out_wt", "centr_close_out_unwt",
    "centr_between_wt", "centr_between_unwt", "centr_influence1_wt",
    "centr_influence2_wt", "centr_influence1_unwt", "centr_influence2_unwt",
    "centr_cluster",    "centr_pagerank_wt",  "centr_pagerank_unwt",
    "comp_id",          "art_point",          "layout_grip_x",
    "layout_grip_y",    "weight_sum1hop",     "eccentr_wt_out",
    "eccentr_unwt_out", "eccentr_wt_in",      "eccentr_unwt_in",
    "kcore_in",         "kcore_out",          "label"};
constexpr char kNodeTextLabel[kNameBytes] = "label";

// A slot indexes both kNodeNames and the numeric buffer ods->num; slots 6 to 26 are filled only
// through the centrality table in Nodrix_Output_Node.
enum NodeSlot : int32_t {
  NODE_ID = 0,
  NODE_CLUSTER = 1,
  NODE_WEIGHT = 2,
  NODE_DEGREE_IN = 3,
  NODE_DEGREE_OUT = 4,
  NODE_DEGREE = 5,
  NODE_COMP = 27,
  NODE_ART = 28,
  NODE_LAYOUT_X = 29,
  NODE_LAYOUT_Y = 30,
  NODE_WEIGHT_SUM = 31,
  NODE_ECC_WT_OUT = 32,
  NODE_ECC_UNWT_OUT = 33,
  NODE_ECC_WT_IN = 34,
  NODE_ECC_UNWT_IN = 35,
  NODE_KCORE_IN = 36,
  NODE_KCORE_OUT = 37,
  NODE_LABEL = 38,
  // NODE_SLOTS is also the first slot after the table: community level k + 1 is written to num[39
  // + k].
  NODE_SLOTS = 39,
};

// OUT_LINKS names by numeric slot.
constexpr char kLinkNames[13][kNameBytes] = {"from_id", "to_id",    "weight",           "weight2",
                                             "lower",   "upper",    "bicomp_id",        "reach",
                                             "flow_mcf", "centr_between_wt", "centr_between_unwt",
                                             "from_label", "to_label"};
// The character label columns get their own names because they point into ods->chr rather than
// into a numeric slot.
constexpr char kLinkTextLabels[2][kNameBytes] = {"from_label", "to_label"};

// A slot indexes both kLinkNames and ods->num, the same way the node slots do.
enum LinkSlot : int32_t {
  LINK_FROM = 0,
  LINK_TO = 1,
  LINK_WEIGHT = 2,
  LINK_WEIGHT2 = 3,
  LINK_LOWER = 4,
  LINK_UPPER = 5,
  LINK_BICOMP = 6,
  LINK_REACH = 7,
  LINK_FLOW = 8,
  LINK_BETWEEN_WT = 9,
  LINK_BETWEEN_UNWT = 10,
  LINK_FROM_LABEL = 11,
  LINK_TO_LABEL = 12,
};

// Blocks come back zeroed, which the counters in clusterSize and the flags in isSource rely on as
// their starting value.
void* Alloc(QvPool* pool, size_t bytes) { return qvmAlloc(pool, bytes, QV_ALLOC_ZERO); }
// Null is accepted so the cleanup lambdas can free every buffer whether or not it was allocated.
void Free(QvPool* pool, void* block) {
  if (block != nullptr) qvmFree(pool, block);
}

// For each row of the thin graph the link of the full graph it made or was
// merged into (`links` of them, in row order of their first rows), or -1
// for a dropped self link. Freed by the caller.
int32_t LinkOfRows(NodrixInfo* info, int64_t links, int32_t** linkOf) {
  // Rows are numbered in order: a new row takes the next link number, and a repeat row copies the
  // number of its first row. For example, with row 1 a dropped self link and row 2 a repeat of row
  // 0, rows 0 to 3 map to 0, -1, 0, 1.
  const GraphThin* thin = info->thin;
  NodrixRowMerge merge;
  int32_t rc = Nodrix_MergeRows(info, thin, &merge);
  if (rc < 0) return rc;
  const int32_t m = thin->numLinks, n = thin->numNodes;
  // At least one element is allocated, so an empty thin graph still yields a block the caller can
  // free.
  auto* of = static_cast<int32_t*>(Alloc(info->pool, sizeof(int32_t) * static_cast<size_t>(m > 0 ? m : 1)));
  if (of == nullptr) {
    Nodrix_MergeRows_Free(info, &merge);
    return Fail(info, NODRX_RC_NOMEM, "qvmAlloc");
  }
  const bool dropSelf = info->dropSelfLinks != 0;
  int64_t next = 0;
  for (int32_t k = 0, x = 0; k < m; ++k) {
    // Rows with an end outside 0..n-1, or rows past the first `links` links, also keep -1.
    of[k] = -1;
    // The repeat rows are consumed in ascending order with a single cursor, and each first row
    // must come before its repeat, since its number has to be assigned already.
    if (x < merge.repeats && merge.RepeatRow(x) == k) {
      of[k] = of[merge.FirstRow(x++)];
      continue;
    }
    const int32_t a = thin->from[k], b = thin->to[k];
    if ((a == b && dropSelf) || a < 0 || a >= n || b < 0 || b >= n || next >= links) continue;
    of[k] = static_cast<int32_t>(next++);
  }
  Nodrix_MergeRows_Free(info, &merge);
  *linkOf = of;
  return NODRX_RC_OK;
}

}  // namespace


// ---------------------------------------------------------------- OUT_NODES

int32_t Nodrix_Output_Node(NodrixInfo* info) {
  VelmarInst* inst = NodrixInfo_Instance(info);
  if (inst == nullptr) return Fail(info, NODRX_RC_ERROR, "Nodrix_Output_Node");
  const VelmarApi* api = inst->api;
  const GraphApi* g = api->graphApi;

  // Sources of the columns; a null array means no column.
  GraphNodeLabels* map = NodrixInfo_NodeLabels(inst, info->graph, info->thin);
  void** labels = map != nullptr ? g->QVGR_GraphNodeLabels_GetLabels(map) : nullptr;
  int32_t labelType = 0, labelLen = 0;
  LabelShape(info, &labelType, &labelLen);
  const bool numLabels = labels != nullptr && labelType == 2;
  const bool textLabels = labels != nullptr && !numLabels;
  const double* nodeWeights = NodeWeights(info);
  const int32_t* comp = info->concompParms != nullptr && info->concompResult != nullptr
                            ? api->conCompApi->QVGR_GraphConComp_GetNodeComp(info->concompResult)
                            : nullptr;
  const int32_t* art = info->doBiconcomp && info->biconcompResult != nullptr
                           ? api->biConCompApi->QVGR_GraphBiConComp_GetArticulation(info->biconcompResult)
                           : nullptr;
  const double* layoutX = info->layoutGrip && info->layout != nullptr ? api->layoutApi->QVGR_GraphLayout_GetX(info->layout)
                                                                       : nullptr;
  const double* layoutY = info->layoutGrip && info->layout != nullptr ? api->layoutApi->QVGR_GraphLayout_GetY(info->layout)
                                                                       : nullptr;
  // Centrality: the degree counts, then every double column in declaration
  // order with its numeric slot.
  GraphCentr* centr = info->centr;
  const GraphCentrApi* c = api->centrApi;
  const int32_t* degIn = info->centrDegree ? c->QVGR_GraphCentr_GetDegreeIn(centr) : nullptr;
  const int32_t* degOut = info->centrDegree ? c->QVGR_GraphCentr_GetDegreeOut(centr) : nullptr;
  // Directed values 1 and 2 both count as directed; in- and out-closeness are read only then.
  const bool directed = info->directed == 1 || info->directed == 2;
  // slot names both the output column and the numeric buffer entry; with bySource, nodes outside a
  // centr subset get the missing value instead of the computed one.
  struct CentrColumn {
    int32_t slot;
    const double* values;
    bool bySource = false;  // a value of the source nodes only (a centr subset)
  };
  // Argument 1 fills the _wt slot and 0 the _unwt slot. Columns are declared in table order, so
  // the weighted closeness columns 12, 14 and 16 come before the unweighted 13, 15 and 17.
  const CentrColumn centrColumns[] = {
      {6, info->centrEigen ? c->QVGR_GraphCentr_GetEigen(centr, 1) : nullptr},
      {7, info->centrEigen ? c->QVGR_GraphCentr_GetEigen(centr, 0) : nullptr},
      {8, info->centrHub ? c->QVGR_GraphCentr_GetHub(centr, 1) : nullptr},
      {9, info->centrHub ? c->QVGR_GraphCentr_GetHub(centr, 0) : nullptr},
      {10, info->centrAuth ? c->QVGR_GraphCentr_GetAuth(centr, 1) : nullptr},
      {11, info->centrAuth ? c->QVGR_GraphCentr_GetAuth(centr, 0) : nullptr},
      {12, info->centrClose ? c->QVGR_GraphCentr_GetClose(centr, 1) : nullptr, true},
      {14, info->centrClose && directed ? c->QVGR_GraphCentr_GetCloseIn(centr, 1) : nullptr, true},
      {16, info->centrClose && directed ? c->QVGR_GraphCentr_GetCloseOut(centr, 1) : nullptr, true},
      {13, info->centrClose ? c->QVGR_GraphCentr_GetClose(centr, 0) : nullptr, true},
      {15, info->centrClose && directed ? c->QVGR_GraphCentr_GetCloseIn(centr, 0) : nullptr, true},
      {17, info->centrClose && directed ? c->QVGR_GraphCentr_GetCloseOut(centr, 0) : nullptr, true},
      {18, info->centrBetween && centr != nullptr ? centr->betweenWt : nullptr},
      {19, info->centrBetween && centr != nullptr ? centr->betweenUnwt : nullptr},
      {20, info->centrInfluence ? c->QVGR_GraphCentr_GetInfluence1(centr, 1) : nullptr, true},
      {21, info->centrInfluence ? c->QVGR_GraphCentr_GetInfluence2(centr, 1) : nullptr, true},
      {22, info->centrInfluence ? c->QVGR_GraphCentr_GetInfluence1(centr, 0) : nullptr, true},
      {23, info->centrInfluence ? c->QVGR_GraphCentr_GetInfluence2(centr, 0) : nullptr, true},
      {24, info->centrClustering ? c->QVGR_GraphCentr_GetClusterCoef(centr) : nullptr, true},
      {25, info->centrPageRank ? c->QVGR_GraphCentr_GetPageRank(centr, 1) : nullptr},
      {26, info->centrPageRank ? c->QVGR_GraphCentr_GetPageRank(centr, 0) : nullptr},
  };
  const GraphKCoreApi* kc = api->kcoreApi;
  const int32_t* kcoreIn = info->kcoreResult != nullptr ? kc->QVGR_GraphKCore_GetCoreIn(info->kcoreResult) : nullptr;
  const int32_t* kcoreOut = info->kcoreResult != nullptr ? kc->QVGR_GraphKCore_GetCoreOut(info->kcoreResult) : nullptr;

  // Community levels: comm_id_1 ... comm_id_L in the numeric slots after the table's.
  const GraphCommApi* capi = api->commApi;
  const int32_t commLevels =
      info->doCommunity && info->commResult != nullptr ? capi->QVGR_GraphComm_GetNumLevels(info->commResult) : 0;
  int32_t** commLevel = commLevels > 0 ? capi->QVGR_GraphComm_GetNodeComm(info->commResult) : nullptr;
  // If the level arrays are unavailable, nComm drops to zero and no comm_id column is made.
  const int32_t nComm = commLevel != nullptr ? commLevels : 0;

  // Summary: weight sums and eccentricities when the node-level flag asked
  // for them; a null array (a kind not computed, or in-values of an
  // undirected graph) means no column.
  const GraphSummary* summary =
      info->doSummary && info->summaryParms.nodeValues ? info->summaryResult : nullptr;
  const CentrColumn summaryColumns[] = {
      {NODE_WEIGHT_SUM, summary != nullptr ? summary->weightSum : nullptr},
      {NODE_ECC_WT_OUT, summary != nullptr ? summary->eccWt : nullptr},
      {NODE_ECC_UNWT_OUT, summary != nullptr ? summary->eccUnwt : nullptr},
      {NODE_ECC_WT_IN, summary != nullptr ? summary->eccInWt : nullptr},
      {NODE_ECC_UNWT_IN, summary != nullptr ? summary->eccInUnwt : nullptr},
  };

  int32_t rc = NODRX_RC_OK;
  const int32_t textLen = labelLen - 1;  // the longest label
  // Numeric slots cover the fixed table plus one slot per community level; a single character
  // buffer of labelLen bytes is made only for text labels.
  NodrixODS* ods = NodrixODS_Create(info, info->outNodes, NODE_SLOTS + nComm, textLabels ? 1 : 0,
                                    textLabels ? labelLen : 0, &rc);
  // A null ods with a non-negative rc returns that rc unchanged, without a failure report.
  if (ods == nullptr) return rc < 0 ? Fail(info, rc, "NodrixODS_Create") : rc;

  constexpr int32_t kCommNameBytes = 32;
  const int32_t n = NodeCount(info);
  int32_t* selected = static_cast<int32_t*>(Alloc(info->pool, sizeof(int32_t) * (n > 0 ? n : 1)));
  int32_t* clusterSize = nullptr;
  // With a centr subset, degree, closeness, influence and clustering are
  // computed for its nodes only: every other node gets the missing value.
  const NodrixIDSNodeSub* centrSub = info->nodeSubset;
  // The per-source rule is off when centrality runs by cluster, i.e. when clusterIds are present
  // with centrByCluster set.
  const bool bySource = centr != nullptr && centrSub != nullptr && centrSub->centrCount > 0 &&
                        centrSub->centrNodes != nullptr && !(info->clusterIds != nullptr && info->centrByCluster);
  int32_t* isSource = bySource ? static_cast<int32_t*>(Alloc(info->pool, sizeof(int32_t) * (n > 0 ? n : 1)))
                               : nullptr;
  char* commNames = nComm > 0 ? static_cast<char*>(Alloc(info->pool, static_cast<size_t>(nComm) * kCommNameBytes))
                              : nullptr;
  // Room for every numeric slot plus the text label column, more than the declarations below can
  // use.
  auto* vars = static_cast<VarSpec*>(Alloc(info->pool, sizeof(VarSpec) * (NODE_SLOTS + 1 + nComm)));
  auto done = [&](int32_t code) {
    Free(info->pool, selected);
    Free(info->pool, clusterSize);
    Free(info->pool, isSource);
    Free(info->pool, commNames);
    Free(info->pool, vars);
    NodrixODS_Free(ods);
    return code;
  };
  if (selected == nullptr || vars == nullptr || (nComm > 0 && commNames == nullptr) ||
      (bySource && isSource == nullptr))
    return done(Fail(info, NODRX_RC_NOMEM, "qvmAlloc"));
  // Every node is written by default; the subset and cluster filters below only clear entries.
  for (int32_t i = 0; i < n; ++i) selected[i] = 1;
  if (bySource) {
    for (int32_t k = 0; k < centrSub->centrCount; ++k) {
      const int32_t id = centrSub->centrNodes[k];
      // Ids outside 0..n-1 are ignored, so those nodes stay non-source and get missing values.
      if (id >= 0 && id < n) isSource[id] = 1;
    }
  }
  // A node subset narrows the rows to its marked nodes, unless a written
  // column needs every node (closeness, betweenness, components, communities,
  // layout, summary and k-core values).
  const bool everyNode = info->centrClose || info->centrBetween || info->concompParms != nullptr ||
                         info->doBiconcomp || info->doCommunity || info->layoutGrip || summary != nullptr ||
                         info->kcoreResult != nullptr;
  // A centr column that marks no node stands for every node.
  const bool centrEvery = info->nodeSubset != nullptr && info->nodeSubset->centr != nullptr &&
                          info->nodeSubset->centrCount == 0 && NodrixInfo_AnyCentrality(info);
  // When narrowing applies, a node is kept if any row naming it has a source, sink, reach or centr
  // flag set; rows without a nodeIds array, or with an out-of-range id, keep nothing.
  if (!everyNode && !centrEvery && info->nodeSubset != nullptr) {
    const NodrixIDSNodeSub* sub = info->nodeSubset;
    for (int32_t i = 0; i < n; ++i) selected[i] = 0;
    for (int32_t r = 0; r < sub->count; ++r) {
      const int32_t id = sub->nodeIds != nullptr ? sub->nodeIds[r] : -1;
      if (id < 0 || id >= n) continue;
      const bool marked = (sub->source && sub->source[r]) || (sub->sink && sub->sink[r]) ||
                          (sub->reach && sub->reach[r]) || (sub->centr && sub->centr[r]);
      if (marked) selected[id] = 1;
    }
  }

  // Nodes of clusters with at most filterSubgraph nodes are left out.
  const int32_t* clusters = info->clusterIds;
  // Sizes are counted first, then small clusters are cleared: with filterSubgraph 2 and clusters
  // 0,0,1,1,1, cluster 0 has 2 nodes, so nodes 0 and 1 are dropped. Negative cluster ids are
  // neither counted nor dropped.
  if (clusters != nullptr && info->filterSubgraph != 0) {
    int32_t maxId = -1;
    for (int32_t i = 0; i < n; ++i)
      if (clusters[i] > maxId) maxId = clusters[i];
    // Sized by the largest id plus one, with one element when every id is negative.
    clusterSize = static_cast<int32_t*>(Alloc(info->pool, sizeof(int32_t) * (maxId + 1 > 0 ? maxId + 1 : 1)));
    if (clusterSize == nullptr) return done(Fail(info, NODRX_RC_NOMEM, "qvmAlloc"));
    for (int32_t i = 0; i < n; ++i)
      if (clusters[i] >= 0) ++clusterSize[clusters[i]];
    for (int32_t i = 0; i < n; ++i)
      if (clusters[i] >= 0 && clusterSize[clusters[i]] <= info->filterSubgraph) selected[i] = 0;
  }

  const NodrixVarDescs& nd = info->nodesVarDescs;
  const NodrixVarDescs& ld = info->linksVarDescs;
  int32_t count = 0;
  double* num = ods->num;
  // Declaration order sets the column order (id, label, cluster, weight, degrees, centrality,
  // components, layout, levels, summary, k-core); values are placed by slot, so the two orders
  // differ.
  vars[count++] = {kNodeNames[NODE_ID], QV_VAR_NUMERIC, 8, InputDesc(nd, N_ID), InputDesc(ld, L_FROM_ID),
                   &num[NODE_ID]};
  if (numLabels)
    vars[count++] = {kNodeNames[NODE_LABEL], QV_VAR_NUMERIC, 8, InputDesc(nd, N_LABEL), InputDesc(ld, L_FROM_LABEL),
                     &num[NODE_LABEL]};
  if (textLabels)
    vars[count++] = {kNodeTextLabel, QV_VAR_CHARACTER, textLen, InputDesc(nd, N_LABEL),
                     InputDesc(ld, L_FROM_LABEL), ods->chr[0]};
  if (clusters != nullptr)
    vars[count++] = {kNodeNames[NODE_CLUSTER], QV_VAR_NUMERIC, 8, InputDesc(nd, N_CLUSTER), nullptr,
                     &num[NODE_CLUSTER]};
  if (nodeWeights != nullptr)
    vars[count++] = {kNodeNames[NODE_WEIGHT], QV_VAR_NUMERIC, 8, InputDesc(nd, N_WEIGHT), nullptr,
                     &num[NODE_WEIGHT]};
  auto column = [&](int32_t slot) { vars[count++] = {kNodeNames[slot], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[slot]}; };
  if (degIn != nullptr) column(NODE_DEGREE_IN);
  if (degOut != nullptr) column(NODE_DEGREE_OUT);
  // The total degree column exists only when both directions were fetched.
  if (degIn != nullptr && degOut != nullptr) column(NODE_DEGREE);
  for (const CentrColumn& col : centrColumns)
    if (col.values != nullptr) column(col.slot);
  if (comp != nullptr) vars[count++] = {kNodeNames[NODE_COMP], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[NODE_COMP]};
  if (art != nullptr) vars[count++] = {kNodeNames[NODE_ART], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[NODE_ART]};
  if (layoutX != nullptr)
    vars[count++] = {kNodeNames[NODE_LAYOUT_X], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[NODE_LAYOUT_X]};
  if (layoutY != nullptr)
    vars[count++] = {kNodeNames[NODE_LAYOUT_Y], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[NODE_LAYOUT_Y]};
  for (int32_t k = 0; k < nComm; ++k) {
    char* name = commNames + static_cast<ptrdiff_t>(k) * kCommNameBytes;
    // The level names comm_id_1, comm_id_2 and so on are built into their own 32-byte blocks,
    // which must outlive DeclareAll.
    Nodrix_PI->QvProc_FormatText(name, kCommNameBytes, "comm_id_%d", k + 1);
    vars[count++] = {name, QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[NODE_SLOTS + k]};
  }
  for (const CentrColumn& col : summaryColumns)
    if (col.values != nullptr) column(col.slot);
  if (kcoreIn != nullptr)
    vars[count++] = {kNodeNames[NODE_KCORE_IN], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[NODE_KCORE_IN]};
  if (kcoreOut != nullptr)
    vars[count++] = {kNodeNames[NODE_KCORE_OUT], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[NODE_KCORE_OUT]};

  rc = DeclareAll(info, ods, vars, count);
  if (rc < 0) return done(rc);

  for (int32_t i = 0; i < n; ++i) {
    if (!selected[i]) continue;
    num[NODE_ID] = i;
    if (numLabels) num[NODE_LABEL] = NumLabel(LabelOf(labels, n, i));
    if (textLabels) FillText(ods->chr[0], textLen, LabelOf(labels, n, i));
    if (clusters != nullptr) num[NODE_CLUSTER] = clusters[i];
    if (nodeWeights != nullptr) num[NODE_WEIGHT] = nodeWeights[i];
    // Only the degree columns and the table columns marked bySource turn missing for a node
    // outside the centr subset; the other columns keep their values.
    const bool undefined = bySource && isSource[i] == 0;
    const double missing = Nodrix_PI->missingValue;
    if (degIn != nullptr) num[NODE_DEGREE_IN] = undefined ? missing : degIn[i];
    if (degOut != nullptr) num[NODE_DEGREE_OUT] = undefined ? missing : degOut[i];
    if (degIn != nullptr && degOut != nullptr)
      num[NODE_DEGREE] = undefined ? missing : static_cast<double>(degIn[i]) + degOut[i];
    for (const CentrColumn& col : centrColumns)
      if (col.values != nullptr) num[col.slot] = undefined && col.bySource ? missing : col.values[i];
    if (comp != nullptr) num[NODE_COMP] = comp[i];
    if (art != nullptr) num[NODE_ART] = art[i];
    if (layoutX != nullptr) num[NODE_LAYOUT_X] = layoutX[i];
    if (layoutY != nullptr) num[NODE_LAYOUT_Y] = layoutY[i];
    // Levels chain: level 1 by node, each further level by the previous level's community.
    for (int32_t k = 0, c = i; k < nComm; ++k) {
      c = commLevel[k][c];
      num[NODE_SLOTS + k] = c;
    }
    for (const CentrColumn& col : summaryColumns)
      if (col.values != nullptr) num[col.slot] = col.values[i];
    if (kcoreIn != nullptr) num[NODE_KCORE_IN] = kcoreIn[i];
    if (kcoreOut != nullptr) num[NODE_KCORE_OUT] = kcoreOut[i];
    rc = NodrixODS_PutAdd(ods);
    if (rc < 0) return done(Fail(info, rc, "NodrixODS_PutAdd"));
  }
  // Only the success path reaches the close; every failure returns through done without closing.
  return done(NodrixODS_CloseCode(ods));  // the close reports its own failure
}

// ---------------------------------------------------------------- OUT_LINKS

int32_t Nodrix_Output_Links(NodrixInfo* info, NodrixODS* ods, Graph* graph, const int32_t* selected, int32_t reachId,
                            int32_t closureMode, int32_t reachMode, int32_t define, int32_t close) {
  VelmarInst* inst = NodrixInfo_Instance(info);
  if (inst == nullptr || ods == nullptr) return Fail(info, NODRX_RC_ERROR, "Nodrix_Output_Links");
  const VelmarApi* api = inst->api;
  const GraphApi* g = api->graphApi;

  // 1. The links. Beside NETFLOW_MINCOST every row of the links input with
  // its own weights, bounds and flow, whatever else the call runs, so that
  // weight x flow over the rows is the objective; otherwise the links of the
  // full graph (cached), or those a full graph would hold.
  const bool simple = closureMode != 0 || reachMode != 0;
  // Row-wise MCF output applies only to the full graph the flows were computed on, or when no
  // graph is given.
  const bool mcfRows =
      !simple && info->mcfResult != nullptr && info->thin != nullptr && (graph == nullptr || graph == info->graph);
  int64_t nLinks = 0;
  const int32_t *from = nullptr, *to = nullptr;
  const double *weights = nullptr, *weights2 = nullptr, *lower = nullptr, *upper = nullptr;
  if (mcfRows) {
    const GraphThin* thin = info->thin;
    nLinks = thin->numLinks;
    from = thin->from;
    to = thin->to;
    weights = thin->weight;
    weights2 = thin->weight2;
    lower = thin->lower;
    upper = thin->upper;
  } else if (graph != nullptr) {
    nLinks = g->QVGR_Graph_GetNumLinks(graph);
    int32_t hasW = 0, hasW2 = 0;
    if (const int32_t rc = LinkWeightFlags(info, &hasW, &hasW2); rc != QV_OK) return rc;
    // Without define, the cached arrays of an earlier defining call are reused; if none exist, the
    // check further down fails.
    if (define != 0) {
      if (2.0 * static_cast<double>(nLinks) * 4.0 > 1.8446744073709552e19) {
        Nodrix_PI->QvProc_PrintMessage(NodrixMessages[17], 2 * nLinks, 4);
        return NODRX_RC_ERROR;
      }
      // The old arrays are freed and nulled first, so repeated defining calls never leave a stale
      // or doubly freed block behind.
      Free(info->pool, info->linkPairs);
      Free(info->pool, info->linkWeights);
      Free(info->pool, info->linkWeights2);
      info->linkPairs = nullptr;
      info->linkWeights = info->linkWeights2 = nullptr;
      const size_t count = static_cast<size_t>(nLinks > 0 ? nLinks : 1);
      info->linkPairs = static_cast<int32_t*>(Alloc(info->pool, sizeof(int32_t) * 2 * count));
      if (hasW) info->linkWeights = static_cast<double*>(Alloc(info->pool, sizeof(double) * count));
      if (hasW2) info->linkWeights2 = static_cast<double*>(Alloc(info->pool, sizeof(double) * count));
      if (info->linkPairs == nullptr || (hasW && !info->linkWeights) || (hasW2 && !info->linkWeights2))
        return Fail(info, NODRX_RC_NOMEM, "qvmAlloc");
      const int32_t status =
          g->QVGR_Graph_PopulateLinkArray(graph, info->linkPairs, info->linkWeights, info->linkWeights2);
      if (status != QV_OK) {
        if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, "QVGR_Graph_PopulateLinkArray");
        return Nodrix_MapEngineRc(status);
      }
    }
    if (info->linkPairs == nullptr) return Fail(info, NODRX_RC_ERROR, "Nodrix_Output_Links");
    weights = hasW ? info->linkWeights : nullptr;
    weights2 = hasW2 ? info->linkWeights2 : nullptr;
  } else if (info->thin != nullptr) {
    const GraphThin* thin = NodrixInfo_LinksThin(info);
    nLinks = thin->numLinks;
    from = thin->from;
    to = thin->to;
    weights = thin->weight;
    weights2 = thin->weight2;
  } else {
    return Fail(info, NODRX_RC_ERROR, "Nodrix_Output_Links");
  }
  const bool fromGraph = !mcfRows && graph != nullptr;

  // 2. Algorithm columns outside the simple form: the flows by row, the
  // per-link columns of the full graph by link (a row takes those of its
  // link).
  const int32_t* bicomp = nullptr;
  if (!simple && info->doBiconcomp && info->biconcompResult != nullptr)
    bicomp = api->biConCompApi->QVGR_GraphBiConComp_GetLinkComp(info->biconcompResult);
  double* flows = nullptr;     // freed on every return below
  int32_t* linkOf = nullptr;   // the link of each row, with flows beside a full graph
  // The destructor frees flows and linkOf on every return, including the early error returns
  // below.
  struct Owner {
    QvPool* pool;
    double** flows;
    int32_t** linkOf;
    ~Owner() {
      Free(pool, *flows);
      Free(pool, *linkOf);
    }
  } owner{info->pool, &flows, &linkOf};
  if (mcfRows) {
    // Flows are indexed by thin row, one value per links input row.
    flows = static_cast<double*>(Alloc(info->pool, sizeof(double) * static_cast<size_t>(nLinks > 0 ? nLinks : 1)));
    if (flows == nullptr) return Fail(info, NODRX_RC_NOMEM, "qvmAlloc");
    const int32_t status = api->mcfApi->QVGR_GraphMCF_GetPrimal(info->mcfResult, flows);
    if (status != QV_OK) {
      if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, "QVGR_GraphMCF_GetPrimal");
      return Nodrix_MapEngineRc(status);
    }
  }
  // Link betweenness by link id: row i is link i of the full graph.
  const double* linkBetweenWt = nullptr;
  const double* linkBetweenUnwt = nullptr;
  // Link betweenness is indexed by link id of the full graph.
  if (!simple && graph != nullptr && info->centr != nullptr) {
    linkBetweenWt = info->centr->linkBetweenWt;
    linkBetweenUnwt = info->centr->linkBetweenUnwt;
  }
  // The row-to-link map is built only when rows are thin rows and a per-link column is written;
  // otherwise row i reads link i.
  if (mcfRows && graph != nullptr && (bicomp != nullptr || linkBetweenWt != nullptr || linkBetweenUnwt != nullptr)) {
    const int32_t rc = LinkOfRows(info, g->QVGR_Graph_GetNumLinks(graph), &linkOf);
    if (rc < 0) return rc;
  }

  GraphNodeLabels* map = NodrixInfo_NodeLabels(inst, info->graph, info->thin);
  void** labels = map != nullptr ? g->QVGR_GraphNodeLabels_GetLabels(map) : nullptr;
  int32_t labelType = 0, labelLen = 0;
  LabelShape(info, &labelType, &labelLen);
  const bool numLabels = labels != nullptr && labelType == 2;
  // Text labels need both buffers, each wide enough for the longest label.
  const bool textLabels =
      labels != nullptr && !numLabels && ods->nChar >= 2 && ods->chr != nullptr && ods->charLen >= labelLen;
  const int32_t textLen = labelLen - 1;
  // The node count bounds the label lookups done through LabelOf.
  const int32_t nLabelNodes = NodeCount(info);

  double* num = ods->num;
  // When define is zero, no column is declared here, and rows go into the columns the ods already
  // has.
  if (define != 0) {
    const NodrixVarDescs& nd = info->nodesVarDescs;
    const NodrixVarDescs& ld = info->linksVarDescs;
    // Thirteen entries are enough: at most one column per link slot.
    VarSpec vars[13];
    int32_t count = 0;
    vars[count++] = {kLinkNames[LINK_FROM], QV_VAR_NUMERIC, 8, InputDesc(ld, L_FROM_ID), InputDesc(nd, N_ID),
                     &num[LINK_FROM]};
    vars[count++] = {kLinkNames[LINK_TO], QV_VAR_NUMERIC, 8, InputDesc(ld, L_TO_ID), InputDesc(nd, N_ID),
                     &num[LINK_TO]};
    if (weights)
      vars[count++] = {kLinkNames[LINK_WEIGHT], QV_VAR_NUMERIC, 8, InputDesc(ld, L_WEIGHT), nullptr, &num[LINK_WEIGHT]};
    if (weights2)
      vars[count++] = {kLinkNames[LINK_WEIGHT2], QV_VAR_NUMERIC, 8, InputDesc(ld, L_WEIGHT2), nullptr,
                       &num[LINK_WEIGHT2]};
    if (lower && !simple)
      vars[count++] = {kLinkNames[LINK_LOWER], QV_VAR_NUMERIC, 8, InputDesc(ld, L_LOWER), nullptr, &num[LINK_LOWER]};
    if (upper && !simple)
      vars[count++] = {kLinkNames[LINK_UPPER], QV_VAR_NUMERIC, 8, InputDesc(ld, L_UPPER), nullptr, &num[LINK_UPPER]};
    if (numLabels) {
      vars[count++] = {kLinkNames[LINK_FROM_LABEL], QV_VAR_NUMERIC, 8, InputDesc(ld, L_FROM_LABEL),
                       InputDesc(nd, N_LABEL), &num[LINK_FROM_LABEL]};
      vars[count++] = {kLinkNames[LINK_TO_LABEL], QV_VAR_NUMERIC, 8, InputDesc(ld, L_TO_LABEL),
                       InputDesc(nd, N_LABEL), &num[LINK_TO_LABEL]};
    }
    if (textLabels) {
      vars[count++] = {kLinkTextLabels[0], QV_VAR_CHARACTER, textLen, InputDesc(ld, L_FROM_LABEL),
                       InputDesc(nd, N_LABEL), ods->chr[0]};
      vars[count++] = {kLinkTextLabels[1], QV_VAR_CHARACTER, textLen, InputDesc(ld, L_TO_LABEL),
                       InputDesc(nd, N_LABEL), ods->chr[1]};
    }
    if (reachMode != 0 && reachId > 0)
      vars[count++] = {kLinkNames[LINK_REACH], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[LINK_REACH]};
    if (bicomp) vars[count++] = {kLinkNames[LINK_BICOMP], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[LINK_BICOMP]};
    if (flows) vars[count++] = {kLinkNames[LINK_FLOW], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[LINK_FLOW]};
    if (linkBetweenWt)
      vars[count++] = {kLinkNames[LINK_BETWEEN_WT], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[LINK_BETWEEN_WT]};
    if (linkBetweenUnwt)
      vars[count++] = {kLinkNames[LINK_BETWEEN_UNWT], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[LINK_BETWEEN_UNWT]};
    const int32_t rc = DeclareAll(info, ods, vars, count);
    if (rc < 0) return rc;
  }

  const double missing = Nodrix_PI->missingValue;
  for (int64_t i = 0; i < nLinks; ++i) {
    const int32_t f = fromGraph ? info->linkPairs[2 * i] : from[i];
    const int32_t t = fromGraph ? info->linkPairs[2 * i + 1] : to[i];
    // The link of this row for the per-link columns; -1 for a row that made
    // none (a dropped self link).
    const int64_t link = linkOf != nullptr ? linkOf[i] : i;
    // A row is skipped when either end is an unselected node; a null selected array keeps every
    // row.
    if (selected != nullptr && (!selected[f] || !selected[t])) continue;
    num[LINK_FROM] = f;
    num[LINK_TO] = t;
    if (weights) num[LINK_WEIGHT] = weights[i];
    if (weights2) num[LINK_WEIGHT2] = weights2[i];
    if (lower && !simple) num[LINK_LOWER] = lower[i];
    if (upper && !simple) num[LINK_UPPER] = upper[i];
    if (numLabels) {
      num[LINK_FROM_LABEL] = NumLabel(LabelOf(labels, nLabelNodes, f));
      num[LINK_TO_LABEL] = NumLabel(LabelOf(labels, nLabelNodes, t));
    }
    if (textLabels) {
      FillText(ods->chr[0], textLen, LabelOf(labels, nLabelNodes, f));
      FillText(ods->chr[1], textLen, LabelOf(labels, nLabelNodes, t));
    }
    // The reach column holds the reachId passed in, the same for every row of this call.
    if (reachMode != 0 && reachId > 0) num[LINK_REACH] = reachId;
    // Self links, and rows whose link is -1, get a missing biconnected component.
    if (bicomp) num[LINK_BICOMP] = f == t || link < 0 ? missing : bicomp[link];
    if (flows) num[LINK_FLOW] = flows[i];
    if (linkBetweenWt) num[LINK_BETWEEN_WT] = link < 0 ? missing : linkBetweenWt[link];
    if (linkBetweenUnwt) num[LINK_BETWEEN_UNWT] = link < 0 ? missing : linkBetweenUnwt[link];
    const int32_t rc = NodrixODS_PutAdd(ods);
    if (rc < 0) return Fail(info, rc, "NodrixODS_PutAdd");
  }
  // Closing only on request lets a caller add rows to one ods over several calls and close it on
  // the last.
  return close != 0 ? NodrixODS_CloseCode(ods) : NODRX_RC_OK;  // the close reports its own failure
}
