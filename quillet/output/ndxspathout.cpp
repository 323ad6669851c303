// The SHORTPATH OUT writer (see ndxspathout.h).
#include "output/ndxspathout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "call/ndxbind.h"
#include "call/ndxreport.h"
#include "velmar/grparmsrec.h"

namespace {

using namespace nodrix_out;
using namespace nodrix_sp;

// Fixed width of each name row.
constexpr int32_t kNameBytes = 20;

// SHORTPATH OUT names by numeric slot, and the text label names by buffer.
constexpr char kSPNames[10][kNameBytes] = {"order",        "source",    "sink",       "from_id",  "to_id",
                                           "source_label", "sink_label", "from_label", "to_label", "weight"};
// Text label names by buffer: index k matches ods->chr[k], with source and sink in 0 and 1 and the
// link ends in 2 and 3.
constexpr char kSPTextNames[4][kNameBytes] = {"source_label", "sink_label", "from_label", "to_label"};

// The first of two candidate templates that exists.
const QvVarDesc* Either(const QvVarDesc* a, const QvVarDesc* b) { return a != nullptr ? a : b; }

// A null result means no labels or an out-of-range id; NumLabel and FillText turn it into the
// missing value or blanks.
const void* LabelOf(const NodrixSPOutput* o, int32_t id) {
  if (o->labels == nullptr || id < 0 || id >= o->nLabels) return nullptr;
  return o->labels[id];
}

// The `weight` of the path's link from -> to, found once per search.
double LinkLength(const NodrixInfo* info, int32_t from, int32_t to) {
  NodrixSPOutput* o = info->spOutput;
  if (o->weightKind == 0) return 1.0;
  // The cache is keyed by the link's destination: within one search each node has one predecessor,
  // so `to` identifies the link.
  NodrixSPOutput::KeptLength& kept = o->kept[to];
  if (kept.search == o->search) return kept.weight;
  // A link that is not found stays missing, and that missing value is cached as well.
  double w = Nodrix_PI->missingValue;
  if (o->weightKind == 1) {
    const GraphApi* g = NodrixInfo_Instance(info)->api->graphApi;
    int32_t status = QV_OK;
    GraphLink* link = g->QVGR_Graph_FindLink(info->graph, from, to, &status);
    if (link != nullptr) w = g->QVGR_Graph_GetLinkWeight(link, info->graph);
  } else {
    // On an undirected graph the smaller end comes first, so link 7–3 and link 3–7 both give key 3
    // << 32 | 7. lower_bound needs byEnds to be ascending.
    const uint64_t k = EndsKey(from, to, info->directed == 0);
    const uint64_t* at = std::lower_bound(o->byEnds, o->byEnds + o->nByEnds, k);
    if (at != o->byEnds + o->nByEnds && *at == k) w = o->byEndsWeight[at - o->byEnds];
  }
  kept.search = o->search;
  kept.weight = w;
  return w;
}

}  // namespace

// ---------------------------------------------------------------- output

int32_t Nodrix_Output_ShortPath_Init(NodrixInfo* info) {
  // This must run before any path row is written, because DeclareAll opens the data set for
  // exactly these variables.
  NodrixSPOutput* o = info->spOutput;
  if (o == nullptr || o->ods == nullptr) return Fail(info, NODRX_RC_ERROR, "Nodrix_Output_ShortPath_Init");
  NodrixODS* ods = o->ods;
  double* num = ods->num;
  const NodrixVarDescs& nd = info->nodesVarDescs;
  const NodrixVarDescs& ld = info->linksVarDescs;
  const QvVarDesc* nodeId = InputDesc(nd, N_ID);
  const QvVarDesc* nodeLabel = InputDesc(nd, N_LABEL);
  const bool labels = o->labels != nullptr;
  VarSpec vars[SP_SLOTS];
  int32_t count = 0;
  vars[count++] = {kSPNames[SP_ORDER], QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[SP_ORDER]};
  // source and sink have no way 1. They rename the links' from-id or to-id template, falling back
  // to the nodes' id.
  vars[count++] = {kSPNames[SP_SOURCE], QV_VAR_NUMERIC, 8, nullptr, Either(InputDesc(ld, L_FROM_ID), nodeId),
                   &num[SP_SOURCE]};
  vars[count++] = {kSPNames[SP_SINK], QV_VAR_NUMERIC, 8, nullptr, Either(InputDesc(ld, L_TO_ID), nodeId),
                   &num[SP_SINK]};
  // from_id and to_id keep the links' id variable under its own name, or else rename the nodes'
  // id.
  vars[count++] = {kSPNames[SP_FROM], QV_VAR_NUMERIC, 8, InputDesc(ld, L_FROM_ID), nodeId, &num[SP_FROM]};
  vars[count++] = {kSPNames[SP_TO], QV_VAR_NUMERIC, 8, InputDesc(ld, L_TO_ID), nodeId, &num[SP_TO]};
  if (labels) {
    // source, sink, from and to labels: way 2 from the links' label
    // variables for the ends of the search, way 1 for the link's own ends.
    const QvVarDesc* linkLabel[4] = {InputDesc(ld, L_FROM_LABEL), InputDesc(ld, L_TO_LABEL),
                                     InputDesc(ld, L_FROM_LABEL), InputDesc(ld, L_TO_LABEL)};
    for (int32_t k = 0; k < 4; ++k) {
      const bool own = k >= 2;
      const QvVarDesc* way1 = own ? linkLabel[k] : nullptr;
      // For the link ends (k 2, 3) way 1 is the links' own label variable. For the path ends (k 0,
      // 1) it is renamed, preferring the links' label over the nodes'.
      const QvVarDesc* way2 = own ? nodeLabel : Either(linkLabel[k], nodeLabel);
      if (o->numLabels)
        vars[count++] = {kSPNames[SP_SOURCE_LABEL + k], QV_VAR_NUMERIC, 8, way1, way2, &num[SP_SOURCE_LABEL + k]};
      else
        vars[count++] = {kSPTextNames[k], QV_VAR_CHARACTER, o->textLen, way1, way2, ods->chr[k]};
    }
  }
  // weight keeps the links' first weight variable under its own name when the input has one.
  vars[count++] = {kSPNames[SP_WEIGHT], QV_VAR_NUMERIC, 8, InputDesc(ld, L_WEIGHT), nullptr, &num[SP_WEIGHT]};

  const int32_t rc = DeclareAll(info, ods, vars, count);
  if (rc < 0) return rc;
  return NODRX_RC_OK;
}

int32_t Nodrix_Output_ShortPathUV(NodrixInfo* info, int32_t source, int32_t sink, const double* distances,
                                  const int32_t* predecessors, int32_t* buffer) {
  (void)distances;  // a difference of two distances is not the link's weight
  NodrixSPOutput* o = info->spOutput;
  // Without a SHORTPATH OUT descriptor nothing is written, and the call still succeeds.
  if (o == nullptr || o->ods == nullptr) return NODRX_RC_OK;
  const GraphShortPathApi* sp = NodrixInfo_Instance(info)->api->shortPathApi;
  int32_t length = 0;
  const int32_t status =
      sp->QVGR_GraphShortPath_PathFromPred(info->graph, source, sink, predecessors, buffer, &length);
  if (status != QV_OK) return EngineFail(status, "QVGR_GraphShortPath_PathFromPred");
  // With length 1 (the source is the sink) the loop starts at k = -1, so no row is written.
  if (length < 1) return NODRX_RC_OK;

  NodrixODS* ods = o->ods;
  double* num = ods->num;
  const bool labels = o->labels != nullptr;
  // Source, sink and their labels are set once per path and stay in their slots for every row of
  // that path.
  num[SP_SOURCE] = source;
  num[SP_SINK] = sink;
  if (labels && o->numLabels) {
    num[SP_SOURCE_LABEL] = NumLabel(LabelOf(o, source));
    num[SP_SOURCE_LABEL + 1] = NumLabel(LabelOf(o, sink));
  } else if (labels) {
    FillText(ods->chr[0], o->textLen, LabelOf(o, source));
    FillText(ods->chr[1], o->textLen, LabelOf(o, sink));
  }
  int32_t order = 0;
  // The buffer runs from the sink back to the source.
  for (int32_t k = length - 2; k >= 0; --k) {
    const int32_t from = buffer[k + 1];
    const int32_t to = buffer[k];
    num[SP_ORDER] = ++order;
    num[SP_FROM] = from;
    num[SP_TO] = to;
    num[SP_WEIGHT] = LinkLength(info, from, to);
    if (labels && o->numLabels) {
      num[SP_SOURCE_LABEL + 2] = NumLabel(LabelOf(o, from));
      num[SP_SOURCE_LABEL + 3] = NumLabel(LabelOf(o, to));
    } else if (labels) {
      FillText(ods->chr[2], o->textLen, LabelOf(o, from));
      FillText(ods->chr[3], o->textLen, LabelOf(o, to));
    }
    const int32_t rc = NodrixODS_PutAdd(ods);
    if (rc < 0) return Fail(info, rc, "NodrixODS_PutAdd");
  }
  return NODRX_RC_OK;
}
