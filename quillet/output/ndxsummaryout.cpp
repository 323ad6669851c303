// The SUMMARY OUT writer (see ndxsummaryout.h).
#include "output/ndxsummaryout.h"

#include "call/ndxbind.h"
#include "call/ndxreport.h"

namespace {

using namespace nodrix_out;

// Fixed width of each name row.
constexpr int32_t kNameBytes = 30;
using nodrix_summary::kSlots;

// SUMMARY OUT names by numeric slot.
constexpr char kSummaryNames[kSlots][kNameBytes] = {
    "cluster_id",         "num_nodes",          "num_links",    "num_concomp",
    "num_biconcomp",      "num_artpoints",      "ave_links_per_node", "density",
    "diameter_wt",        "diameter_unwt",      "diameter_approx_wt", "diameter_approx_unwt",
    "ave_shortpath_wt",   "ave_shortpath_unwt"};

// Slots in the same order as kSummaryNames, so a slot indexes both the name and ods->num.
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

// Option 1 means weighted, 2 unweighted and 3 both.
bool Weighted(int32_t option) { return option == 1 || option == 3; }
bool Unweighted(int32_t option) { return option == 2 || option == 3; }

// The engine's "no pair" average (1e20) is an undefined result: missing.
double AveragePath(double v) { return v >= 1e20 ? Nodrix_PI->missingValue : v; }

}  // namespace

// Only the slots that p asks for are written. components >= 1 adds the connected count, and >= 2
// adds the biconnected and articulation counts. Other slots keep whatever they held before.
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
  // cluster_id keeps the nodes input's cluster variable under its own name when there is one.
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
  // Columns follow this declaration order: diameters, then averages, then approximate diameters.
  // This differs from the slot order.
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
  // With no cluster items, the whole graph's summary is the only row.
  if (summary->numItems == 0) return row(summary->whole);
  for (int32_t i = 0; i < summary->numItems; ++i) {
    // Clusters without nodes get no row.
    if (summary->items[i].numNodes == 0) continue;
    if ((rc = row(summary->items[i])) < 0) return rc;
  }
  // The data set is left open; the caller closes it.
  return NODRX_RC_OK;
}
