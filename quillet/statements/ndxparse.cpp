// The statement walk and the nineteen statement readers.
#include "statements/ndxparse.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "call/ndxbind.h"
#include "call/ndxreport.h"
#include "nodrix_grammar_tables.h"
#include "statements/ndxopt.h"
#include "qv/qvstatus.h"

// 1 sets only the first output, 2 only the second, and 3 both; 0 or any other value sets neither.
// For DEGREE the pair is (in, out); elsewhere it is (weighted, unweighted).
void NodrixParse_CentrKind(int32_t value, int32_t* first, int32_t* second) {
  *first = (value == 1 || value == 3) ? 1 : 0;
  *second = (value == 2 || value == 3) ? 1 : 0;
}

namespace {

// The engine's API table of the call, or null without an engine instance.
const VelmarApi* EngineApi(const NodrixInfo* info) {
  if (info->binding == nullptr || info->binding->instance == nullptr) return nullptr;
  return info->binding->instance->api;
}
// No null checks here; callers use it only after EngineApi has returned non-null.
VelmarInst* EngineInst(const NodrixInfo* info) { return info->binding->instance; }

// Returns the raw double, not truncated as Nodrix_OptInt does.
double OptDouble(const QvStmt* stmt, int32_t slot, double dflt) {
  const QvOptSlot* s = Nodrix_OptSlot(stmt, slot);
  return s ? s->v.number : dflt;
}

// Count and elements of a list slot; an unset slot leaves `list` alone.
void OptList(const QvStmt* stmt, int32_t slot, NodrixList* list) {
  if (const QvOptSlot* s = Nodrix_OptSlot(stmt, slot)) {
    // The list points at the slot's own items and count.
    list->count = s->v.count;
    list->items = static_cast<int32_t*>(s->items);
  }
}

// The element pointer of a variable slot when it holds a variable, else null.
int32_t* OptVarRef(const QvStmt* stmt, int32_t slot) {
  const QvOptSlot* s = Nodrix_OptSlot(stmt, slot);
  // A set slot with a count of 0 reads as null, like an unset one.
  return (s != nullptr && s->v.count != 0) ? static_cast<int32_t*>(s->items) : nullptr;
}

// The procedure statement of the call, whose slots 100 and 101 take the
// default variable lists.
QvStmt* ProcStmt(const NodrixInfo* info) { return info->proc ? info->proc->firstStmt : nullptr; }

// Every variable of `ds` (but those of `excluded` when given) into `list`,
// through slot `slot` of the procedure statement.
void QueryVars(QvDataSet* ds, QvStmt* proc, int32_t slot, const QvOptSlot* excluded, NodrixList* list) {
  // Without the host query routine the list keeps whatever it held.
  if (Nodrix_PI == nullptr || Nodrix_PI->QvDs_Query == nullptr) return;
  QvOptSlot local{};
  QvOptSlot* target =
      (proc != nullptr && proc->slots != nullptr && slot < proc->slotCount) ? &proc->slots[slot] : &local;
  // A negative result leaves the list untouched.
  if (Nodrix_PI->QvDs_Query(ds, 1, target, excluded ? 1 : 0, excluded) < 0) return;  // the host printed why
  list->count = target->v.count;
  list->items = static_cast<int32_t*>(target->items);
}

// Runs the engine calls of a second-group reader in order; the first
// nonzero status is reported under the reader's label and kept.
class EngineSteps {
 public:
  explicit EngineSteps(const char* label) : label_(label) {}
  bool Ok() const { return status_ == QV_OK; }
  int32_t Status() const { return status_; }
  // Records the status of one engine call (ignored after a failure).
  void Step(int32_t status) {
    // Only the first failure is kept and reported, so callers can chain Step calls and test Ok
    // once. Example: statuses OK, 5, 7 leave Status() at 5 with a single report.
    if (status_ != QV_OK || status == QV_OK) return;
    status_ = status;
    Nodrix_ReportEngineRc(status, label_);
  }

 private:
  const char* label_;
  int32_t status_ = QV_OK;
};

}  // namespace

// ---------------------------------------------------------------- first group

int32_t NodrixParse_DataLinksVar(NodrixInfo* info, QvStmt* stmt) {
  // Each of the nine variable slots is null unless it names a variable.
  for (int32_t i = 0; i < 9; ++i) info->linksVarRefs[i] = OptVarRef(stmt, i);
  return NODRX_RC_OK;
}

int32_t NodrixParse_DataNodesVar(NodrixInfo* info, QvStmt* stmt) {
  for (int32_t i = 0; i < 4; ++i) info->nodesVarRefs[i] = OptVarRef(stmt, i);
  return NODRX_RC_OK;
}

int32_t NodrixParse_DataLinksMatrixVar(NodrixInfo* info, QvStmt* stmt) {
  // An unset slot keeps the default list that NodrixInfo_ParseStatements queried before the walk.
  OptList(stmt, 1, &info->linksMatrixVarList);
  return NODRX_RC_OK;
}

int32_t NodrixParse_DataMatrixVar(NodrixInfo* info, QvStmt* stmt) {
  OptList(stmt, 1, &info->matrixVarList);
  return NODRX_RC_OK;
}

int32_t NodrixParse_LinearAssign(NodrixInfo* info, QvStmt* stmt) {
  enum { kId = 0, kWeight = 1, kOut = 2, kEmOperator = 3, kEmVarControl = 6, kEmVarTest = 7,
         kEmVarControlId = 8, kEmVarTestId = 9, kAlgorithm = 10 };
  info->emOperator = 0;
  info->emOperatorCopy = 0;
  // lapAlgorithm starts at 1, so the statement counts as present in the checks even without
  // ALGORITHM=. An explicit ALGORITHM=0 clears it.
  info->lapAlgorithm = 1;
  OptList(stmt, kId, &info->lapIdList);
  // WEIGHT= replaces the matrix variable list. Otherwise the DATA_MATRIX variables, minus the ID
  // variables, are queried again and replace the default list.
  if (Nodrix_OptSlot(stmt, kWeight) != nullptr) {
    OptList(stmt, kWeight, &info->matrixVarList);
  } else if (info->dataMatrix != nullptr) {
    // Every variable of DATA_MATRIX but the ID variables.
    QueryVars(info->dataMatrix, ProcStmt(info), NODRIX_SLOT_LINKS_MATRIX_VARS, Nodrix_OptSlot(stmt, kId),
              &info->matrixVarList);
  }
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOut)) info->lapOut = ds;
  // Both copies are reset to 0 at the top, so a second statement without the operator clears them.
  if (Nodrix_OptSlot(stmt, kEmOperator) != nullptr) {
    info->emOperator = Nodrix_OptInt(stmt, kEmOperator, 0);
    info->emOperatorCopy = info->emOperator;
  }
  // Only the first element of each variable reference is kept.
  if (const int32_t* ref = OptVarRef(stmt, kEmVarControl)) info->emVarControl = ref[0];
  if (const int32_t* ref = OptVarRef(stmt, kEmVarTest)) info->emVarTest = ref[0];
  OptList(stmt, kEmVarControlId, &info->emControlIdList);
  OptList(stmt, kEmVarTestId, &info->emTestIdList);
  info->lapAlgorithm = Nodrix_OptInt(stmt, kAlgorithm, info->lapAlgorithm);
  return NODRX_RC_OK;
}

int32_t NodrixParse_Centrality(NodrixInfo* info, QvStmt* stmt) {
  enum { kDegree = 0, kEigen, kClose, kBetween, kHub, kAuth, kInfluence, kPageRank, kWeight2,
         kClusteringCoef, kCloseNoPath, kBetweenNorm, kGrid, kEigenMaxIter, kEigenAlgorithm, kBetweenHash,
         kPageRankAlpha, kPageRankTol, kByCluster };
  // A second CENTRALITY statement starts again from the defaults.
  info->centrDegree = info->centrEigen = info->centrClose = info->centrBetween = 0;
  info->centrHub = info->centrAuth = info->centrInfluence = info->centrClustering = info->centrPageRank = 0;
  info->centrGrid = 0;
  info->centrByCluster = 0;

  info->centrDegree = Nodrix_OptInt(stmt, kDegree, 0);
  info->centrEigen = Nodrix_OptInt(stmt, kEigen, 0);
  info->centrClose = Nodrix_OptInt(stmt, kClose, 0);
  info->centrBetween = Nodrix_OptInt(stmt, kBetween, 0);
  info->centrHub = Nodrix_OptInt(stmt, kHub, 0);
  info->centrAuth = Nodrix_OptInt(stmt, kAuth, 0);
  info->centrInfluence = Nodrix_OptInt(stmt, kInfluence, 0);
  info->centrPageRank = Nodrix_OptInt(stmt, kPageRank, 0);
  // Only a given WEIGHT2 replaces the reference; the resets above leave it alone.
  if (int32_t* ref = OptVarRef(stmt, kWeight2)) info->weight2VarRef = ref;
  if (Nodrix_OptFlag(stmt, kClusteringCoef)) info->centrClustering = 1;
  info->centrGrid = Nodrix_OptInt(stmt, kGrid, 0);
  if (Nodrix_OptFlag(stmt, kByCluster)) info->centrByCluster = 1;
  // The engine's centrality parameters start from its defaults (which keep
  // the minimum subgraph size the NODRIX statement sets).
  const VelmarApi* api = EngineApi(info);
  GraphCentrParms* p = &info->centrParms;
  // A missing engine becomes QV_ARGERROR, which is reported and mapped to a front-end code.
  const int32_t status = api ? api->centrApi->QVGR_GraphCentrParms_SetDefaults(p) : QV_ARGERROR;
  if (status != QV_OK) {
    Nodrix_ReportEngineRc(status, "QVGR_GraphCentrParms_SetDefaults");
    return Nodrix_MapEngineRc(status);
  }
  // The fields are written after SetDefaults, so given options override the engine defaults and
  // options not given keep them.
  p->grid = info->centrGrid;
  p->closeNoPath = Nodrix_OptInt(stmt, kCloseNoPath, p->closeNoPath);
  p->betweenNorm = Nodrix_OptInt(stmt, kBetweenNorm, p->betweenNorm);
  p->eigenMaxIter = Nodrix_OptInt(stmt, kEigenMaxIter, p->eigenMaxIter);
  p->eigenAlgorithm = Nodrix_OptInt(stmt, kEigenAlgorithm, p->eigenAlgorithm);
  p->pageRankAlpha = OptDouble(stmt, kPageRankAlpha, p->pageRankAlpha);
  p->pageRankTol = OptDouble(stmt, kPageRankTol, p->pageRankTol);
  (void)kBetweenHash;  // accepted and not read
  p->clusterCoef = info->centrClustering;
  // Example: EIGEN=3 sets eigenWt and eigenUnwt, while EIGEN=1 sets eigenWt only. DEGREE=1 sets
  // degreeIn only.
  NodrixParse_CentrKind(info->centrEigen, &p->eigenWt, &p->eigenUnwt);
  NodrixParse_CentrKind(info->centrClose, &p->closeWt, &p->closeUnwt);
  NodrixParse_CentrKind(info->centrBetween, &p->betweenWt, &p->betweenUnwt);
  NodrixParse_CentrKind(info->centrHub, &p->hubWt, &p->hubUnwt);
  NodrixParse_CentrKind(info->centrAuth, &p->authWt, &p->authUnwt);
  NodrixParse_CentrKind(info->centrInfluence, &p->influenceWt, &p->influenceUnwt);
  NodrixParse_CentrKind(info->centrPageRank, &p->pageRankWt, &p->pageRankUnwt);
  // DEGREE as (in, out): IN, OUT, BOTH.
  NodrixParse_CentrKind(info->centrDegree, &p->degreeIn, &p->degreeOut);
  // This only warns; the statement still returns OK.
  if (!(info->centrDegree || info->centrEigen || info->centrClose || info->centrBetween || info->centrHub ||
        info->centrAuth || info->centrInfluence || info->centrPageRank || info->centrClustering))
    Nodrix_PI->QvProc_PrintMessage(
        "%2zThe CENTRALITY statement asks for no metric (DEGREE=, CLOSE=, BETWEEN=, EIGEN=, HUB=, AUTH=, "
        "INFLUENCE=, PAGERANK= or CLUSTERING_COEF): it computes nothing.");
  return NODRX_RC_OK;
}

int32_t NodrixParse_Eigenvector(NodrixInfo* info, QvStmt* stmt) {
  enum { kWhich = 0, kWeight = 1, kNeigen = 2, kMaxIter = 3, kAlgorithm = 4, kOut = 5 };
  info->doEigenvector = 1;
  // Without these options the power flag is 0 and the limit is 5000 iterations.
  info->eigenPower = Nodrix_OptInt(stmt, kAlgorithm, 0);
  info->eigenMaxIter = Nodrix_OptInt(stmt, kMaxIter, 5000);

  // The solver options: the solver's defaults, then WHICH, WEIGHT (kept in
  // the mode word) and NEIGEN over them, the iteration limit, 2 NEIGEN + 1
  // Lanczos vectors and the OUT data set as the user word.
  const VelmarApi* api = EngineApi(info);
  GenArpackOptions* o = &info->eigenOptions;
  int32_t status = api ? api->arpackApi->QVGR_GenArpack_Options_SetDefaults(o) : QV_ARGERROR;
  if (status != QV_OK) {
    Nodrix_ReportEngineRc(status, "QVGR_GenArpack_Options_SetDefaults");
    return Nodrix_MapEngineRc(status);
  }
  // The data set pointer is kept in the 64-bit user word, which NodrixInfo_WarnNoOutput reads as
  // an output.
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOut)) o->userWord = static_cast<int64_t>(reinterpret_cast<intptr_t>(ds));
  // A WHICH code is its index in this list. The default is the index of the solver's current which
  // text, or 2 (LM) when it matches none; defaults holding SA give 1.
  static constexpr std::string_view kWhichText[] = {"LA", "SA", "LM", "SM", "BE"};
  int32_t which = 2;
  for (int32_t code = 0; code < 5; ++code)
    if (kWhichText[code] == std::string_view(o->which)) which = code;
  which = Nodrix_OptInt(stmt, kWhich, which);
  const int32_t weight = Nodrix_OptInt(stmt, kWeight, o->userMode);
  const int32_t nev = Nodrix_OptInt(stmt, kNeigen, o->nev);
  // Computed in 64 bits and clamped to INT32_MAX, so a large NEIGEN cannot overflow; NEIGEN=3
  // gives 7.
  const int64_t ncv = 2LL * nev + 1;
  // api is non-null here, because a null api made the earlier status QV_ARGERROR and returned.
  status = api->arpackApi->QVGR_GenArpack_Options_Set(o, which, weight, nev, info->eigenMaxIter,
                                                      static_cast<int32_t>(std::min<int64_t>(ncv, INT32_MAX)),
                                                      o->userWord);
  if (status != QV_OK) {
    Nodrix_ReportEngineRc(status, "QVGR_GenArpack_Options_Set");
    return Nodrix_MapEngineRc(status);
  }
  return NODRX_RC_OK;
}

int32_t NodrixParse_TransitiveClosure(NodrixInfo* info, QvStmt* stmt) {
  info->doTransClosure = 1;
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, 0)) info->tcOut = ds;
  return NODRX_RC_OK;
}

int32_t NodrixParse_Reach(NodrixInfo* info, QvStmt* stmt) {
  enum { kOutLinks = 0, kOutNodes, kOutCounts, kOutCounts1, kOutCounts2, kLimit, kDigraph, kIgnoreSelf,
         kEachSource, kByCluster };
  // These defaults are reset by every REACH statement. The output data sets are not reset, so a
  // second REACH keeps the first one's outputs unless it names new ones.
  info->doReach = 1;
  info->reachByCluster = 0;
  info->reachLimit = 1;
  info->reachDigraph = 0;
  info->reachIncludeSelf = 1;
  info->reachEachSource = 0;
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOutLinks)) info->reachOutLinks = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOutNodes)) info->reachOutNodes = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOutCounts)) info->reachOutCounts = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOutCounts1)) info->reachOutCounts1 = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOutCounts2)) info->reachOutCounts2 = ds;
  info->reachLimit = Nodrix_OptInt(stmt, kLimit, info->reachLimit);
  if (Nodrix_OptFlag(stmt, kDigraph)) info->reachDigraph = 1;
  if (Nodrix_OptFlag(stmt, kIgnoreSelf)) info->reachIncludeSelf = 0;
  if (Nodrix_OptFlag(stmt, kEachSource)) info->reachEachSource = 1;
  if (Nodrix_OptFlag(stmt, kByCluster)) info->reachByCluster = 1;
  return NODRX_RC_OK;
}

int32_t NodrixParse_ShortPath(NodrixInfo* info, QvStmt* stmt) {
  enum { kOut = 0, kWeight, kSourceId, kSinkId, kOutFlag };
  info->doShortPath = 1;
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOut)) info->spOut = ds;
  // Defaults: weight 1, source and sink -1, out flag 0.
  info->spWeight = Nodrix_OptInt(stmt, kWeight, 1);
  info->spSource = Nodrix_OptInt(stmt, kSourceId, -1);
  info->spSink = Nodrix_OptInt(stmt, kSinkId, -1);
  info->spOutFlag = Nodrix_OptInt(stmt, kOutFlag, 0);
  return NODRX_RC_OK;
}

int32_t NodrixParse_Summary(NodrixInfo* info, QvStmt* stmt) {
  enum { kOut = 0, kConComp, kShortPath, kDiameterApprox, kByCluster };
  info->doSummary = 1;
  info->summaryByCluster = 0;
  // No per-node arrays, components, paths or approximate diameter; density
  // over N(N - 1) pairs; one thread (the NODRIX statement's copy follows).
  GraphSummaryParms& p = info->summaryParms;
  // Every SUMMARY statement resets all eight fields. NodrixInfo_ParseStatements later overwrites
  // the thread count, log level and minimum subgraph size.
  p = GraphSummaryParms{0, 0, 0, 1, 0, 1, 0, 0};
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOut)) info->summaryOut = ds;
  p.components = Nodrix_OptInt(stmt, kConComp, p.components);
  p.shortPaths = Nodrix_OptInt(stmt, kShortPath, p.shortPaths);
  p.approxDiameter = Nodrix_OptInt(stmt, kDiameterApprox, p.approxDiameter);
  if (Nodrix_OptFlag(stmt, kByCluster)) info->summaryByCluster = 1;
  return NODRX_RC_OK;
}

// ---------------------------------------------------------------- second group

int32_t NodrixParse_Community(NodrixInfo* info, QvStmt* stmt) {
  enum { kThin = 0, kModularity = 1, kMaxIterations = 2, kMaxCommSize = 5, kOutLevel = 6, kOutCommunity = 7,
         kMaxDiameter = 8, kRelation = 9, kLogLevel = 10, kLabelPropagation = 12, kByCluster = 13,
         kLinkRemovalRatio = 14, kOutOverlap = 15, kOutCommLinks = 17, kResolutionList = 18 };
  // The resolution list is copied into a fixed array of this size, so longer lists are rejected
  // before the copy.
  constexpr int32_t kMaxResolutions = 100;
  const char* label = "NodrixParse_Community";
  const VelmarApi* api = EngineApi(info);
  if (api == nullptr) {
    Nodrix_ReportEngineRc(QV_ARGERROR, label);
    return QV_ARGERROR;
  }
  const GraphCommApi* c = api->commApi;
  EngineSteps steps(label);
  int32_t status = QV_OK;
  // The parameters object is created first; the request flags are set only once it exists.
  info->commParms = c->QVGR_GraphCommParms_Create(EngineInst(info), &status);
  if (info->commParms == nullptr && status == QV_OK) status = QV_NOMEM;
  steps.Step(status);
  if (!steps.Ok()) return steps.Status();

  info->doCommunity = 1;
  info->commByCluster = 0;
  // NodrixInfo_ParseStatements later sets commThin from GRAPH_INTERNAL_FORMAT unconditionally, so
  // the THIN= value read here does not survive the walk.
  info->commThin = Nodrix_OptInt(stmt, kThin, info->commThin);
  GraphCommParms* p = info->commParms;
  if (Nodrix_OptSlot(stmt, kModularity)) steps.Step(c->QVGR_GraphCommParms_SetDouble(p, 14, OptDouble(stmt, kModularity, 0)));
  if (steps.Ok() && Nodrix_OptSlot(stmt, kMaxIterations))
    steps.Step(c->QVGR_GraphCommParms_SetInt(p, 3, Nodrix_OptInt(stmt, kMaxIterations, 0)));
  if (steps.Ok()) {
    if (const QvOptSlot* s = Nodrix_OptSlot(stmt, kResolutionList)) {
      const int32_t count = s->v.count;
      // Example: 101 values print the message and return NODRX_RC_ERROR. A count of 0 sends 0 and
      // an array that is never filled.
      if (count > kMaxResolutions || count < 0) {
        Nodrix_PI->QvProc_PrintMessage("%1zCOMMUNITY RESOLUTION_LIST= gives %d values, but at most %d are allowed.",
                                       count, kMaxResolutions);
        return NODRX_RC_ERROR;
      } else {
        double values[kMaxResolutions];
        // The values are copied as doubles from the slot's items.
        if (count > 0) std::memcpy(values, s->items, sizeof(double) * static_cast<size_t>(count));
        steps.Step(c->QVGR_GraphCommParms_SetInt(p, 12, count));
        if (steps.Ok()) steps.Step(c->QVGR_GraphCommParms_SetDoubleArray(p, 15, count, values));
      }
    }
  }
  // Integer options in the order the engine receives them.
  const struct {
    int32_t slot, id;
  } ints[] = {{kMaxCommSize, 4}, {kMaxDiameter, 5},      {kRelation, 6},
              {kLogLevel, 2},    {kLinkRemovalRatio, 9}, {kLabelPropagation, 8}};
  for (const auto& o : ints) {
    if (steps.Ok() && Nodrix_OptSlot(stmt, o.slot))
      steps.Step(c->QVGR_GraphCommParms_SetInt(p, o.id, Nodrix_OptInt(stmt, o.slot, 0)));
  }
  // No output data set is recorded unless every option call so far succeeded.
  if (!steps.Ok()) return steps.Status();
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOutLevel)) info->commOutLevel = ds;
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOutCommunity)) info->commOutCommunity = ds;
  // The data set is recorded even when its flag call fails; that failure then skips the overlap
  // call and is returned.
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOutCommLinks)) {
    steps.Step(c->QVGR_GraphCommParms_SetInt(p, 11, 1));
    info->commOutCommLinks = ds;
  }
  if (Nodrix_OptFlag(stmt, kByCluster)) info->commByCluster = 1;
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOutOverlap); ds != nullptr && steps.Ok()) {
    steps.Step(c->QVGR_GraphCommParms_SetInt(p, 10, 1));
    info->commOutOverlap = ds;
  }
  return steps.Status();
}

int32_t NodrixParse_Clique(NodrixInfo* info, QvStmt* stmt) {
  enum { kOut = 0, kWeight = 1, kMaxCliques = 2, kMaxTime = 3 };
  const char* label = "NodrixParse_Clique";
  const VelmarApi* api = EngineApi(info);
  if (api == nullptr) {
    Nodrix_ReportEngineRc(QV_ARGERROR, label);
    return QV_ARGERROR;
  }
  const GraphCliqueApi* c = api->cliqueApi;
  EngineSteps steps(label);
  int32_t status = QV_OK;
  info->cliqueParms = c->QVGR_GraphCliqueParms_Create(EngineInst(info), &status);
  if (info->cliqueParms == nullptr && status == QV_OK) status = QV_NOMEM;
  steps.Step(status);
  if (!steps.Ok()) return steps.Status();
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOut)) info->cliqueOut = ds;
  // No Ok test is needed here, since a failed creation has already returned.
  if (Nodrix_OptSlot(stmt, kMaxCliques))
    steps.Step(c->QVGR_GraphCliqueParms_SetInt(info->cliqueParms, 3, Nodrix_OptInt(stmt, kMaxCliques, 0)));
  if (steps.Ok() && Nodrix_OptSlot(stmt, kMaxTime))
    steps.Step(c->QVGR_GraphCliqueParms_SetDouble(info->cliqueParms, 4, OptDouble(stmt, kMaxTime, 0)));
  (void)kWeight;  // accepted and not read
  return steps.Status();
}

int32_t NodrixParse_Cycle(NodrixInfo* info, QvStmt* stmt) {
  enum { kOut = 0, kLogLevel, kMode, kMaxLength, kMinLength, kMaxNodeWeight, kMinNodeWeight, kMaxLinkWeight,
         kMinLinkWeight, kMaxTime, kMaxCycles };
  const char* label = "NodrixParse_Cycle";
  const VelmarApi* api = EngineApi(info);
  if (api == nullptr) {
    Nodrix_ReportEngineRc(QV_ARGERROR, label);
    return QV_ARGERROR;
  }
  const GraphCycleApi* c = api->cycleApi;
  EngineSteps steps(label);
  int32_t status = QV_OK;
  info->cycleParms = c->QVGR_GraphCycleParms_Create(EngineInst(info), &status);
  if (info->cycleParms == nullptr && status == QV_OK) status = QV_NOMEM;
  steps.Step(status);
  if (!steps.Ok()) return steps.Status();
  GraphCycleParms* p = info->cycleParms;
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, kOut)) info->cycleOut = ds;
  if (Nodrix_OptSlot(stmt, kLogLevel)) steps.Step(c->QVGR_GraphCycleParms_SetInt(p, 2, Nodrix_OptInt(stmt, kLogLevel, 0)));
  if (steps.Ok() && Nodrix_OptSlot(stmt, kMode)) {
    // MODE as (return the cycles, first cycle only): HAS_CYCLE, GET_CYCLE,
    // HAS_ALL_CYCLES, GET_ALL_CYCLES.
    static constexpr int32_t kModes[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    const int32_t mode = Nodrix_OptInt(stmt, kMode, 0);
    // Example: MODE=2 sends 1 and then 1 from its row. Values outside 1..4 send nothing and keep
    // the engine's settings.
    if (mode >= 1 && mode <= 4) {
      steps.Step(c->QVGR_GraphCycleParms_SetInt(p, 3, kModes[mode - 1][0]));
      if (steps.Ok()) steps.Step(c->QVGR_GraphCycleParms_SetInt(p, 4, kModes[mode - 1][1]));
    }
  }
  if (steps.Ok() && Nodrix_OptSlot(stmt, kMaxLength))
    steps.Step(c->QVGR_GraphCycleParms_SetInt(p, 5, Nodrix_OptInt(stmt, kMaxLength, 0)));
  if (steps.Ok() && Nodrix_OptSlot(stmt, kMinLength))
    steps.Step(c->QVGR_GraphCycleParms_SetInt(p, 6, Nodrix_OptInt(stmt, kMinLength, 0)));
  // The weight bounds and time limit go as doubles, in this order.
  const struct {
    int32_t slot, id;
  } doubles[] = {{kMaxNodeWeight, 7}, {kMinNodeWeight, 8}, {kMaxLinkWeight, 9}, {kMinLinkWeight, 10}, {kMaxTime, 11}};
  for (const auto& o : doubles) {
    if (steps.Ok() && Nodrix_OptSlot(stmt, o.slot))
      steps.Step(c->QVGR_GraphCycleParms_SetDouble(p, o.id, OptDouble(stmt, o.slot, 0)));
  }
  if (steps.Ok() && Nodrix_OptSlot(stmt, kMaxCycles))
    steps.Step(c->QVGR_GraphCycleParms_SetInt(p, 12, Nodrix_OptInt(stmt, kMaxCycles, 0)));
  return steps.Status();
}

int32_t NodrixParse_MCF(NodrixInfo* info, QvStmt* stmt) {
  const char* label = "NodrixParse_MCF";
  const VelmarApi* api = EngineApi(info);
  if (api == nullptr) {
    Nodrix_ReportEngineRc(QV_ARGERROR, label);
    return QV_ARGERROR;
  }
  const GraphMCFApi* c = api->mcfApi;
  EngineSteps steps(label);
  int32_t status = QV_OK;
  // Unlike the other creators there is no early return; the Ok test on the option skips it after a
  // failed creation, and that status is returned.
  info->mcfParms = c->QVGR_GraphMCFParms_Create(EngineInst(info), &status);
  if (info->mcfParms == nullptr && status == QV_OK) status = QV_NOMEM;
  steps.Step(status);
  if (steps.Ok() && Nodrix_OptSlot(stmt, 0))
    steps.Step(c->QVGR_GraphMCFParms_SetDouble(info->mcfParms, 11, OptDouble(stmt, 0, 0)));
  return steps.Status();
}

int32_t NodrixParse_MST(NodrixInfo* info, QvStmt* stmt) {
  const char* label = "NodrixParse_MST";
  const VelmarApi* api = EngineApi(info);
  if (api == nullptr) {
    Nodrix_ReportEngineRc(QV_ARGERROR, label);
    return QV_ARGERROR;
  }
  const GraphMSTApi* c = api->mstApi;
  EngineSteps steps(label);
  int32_t status = QV_OK;
  info->mstParms = c->QVGR_GraphMSTParms_Create(EngineInst(info), &status);
  if (info->mstParms == nullptr && status == QV_OK) status = QV_NOMEM;
  steps.Step(status);
  if (!steps.Ok()) return steps.Status();
  if (QvDataSet* ds = Nodrix_OptDataSet(stmt, 0)) info->mstOut = ds;
  if (Nodrix_OptSlot(stmt, 1)) steps.Step(c->QVGR_GraphMSTParms_SetInt(info->mstParms, 2, Nodrix_OptInt(stmt, 1, 0)));
  return steps.Status();
}

int32_t NodrixParse_Core(NodrixInfo* info, QvStmt* stmt) {
  const char* label = "NodrixParse_Core";
  const VelmarApi* api = EngineApi(info);
  if (api == nullptr) {
    Nodrix_ReportEngineRc(QV_ARGERROR, label);
    return QV_ARGERROR;
  }
  const GraphKCoreApi* c = api->kcoreApi;
  EngineSteps steps(label);
  int32_t status = QV_OK;
  info->kcoreParms = c->QVGR_GraphKCoreParms_Create(EngineInst(info), &status);
  if (info->kcoreParms == nullptr && status == QV_OK) status = QV_NOMEM;
  steps.Step(status);
  // Both options are sent only while the previous step succeeded.
  if (steps.Ok() && Nodrix_OptSlot(stmt, 0))
    steps.Step(c->QVGR_GraphKCoreParms_SetInt(info->kcoreParms, 2, Nodrix_OptInt(stmt, 0, 0)));
  if (steps.Ok() && Nodrix_OptSlot(stmt, 1))
    steps.Step(c->QVGR_GraphKCoreParms_SetInt(info->kcoreParms, 3, Nodrix_OptInt(stmt, 1, 0)));
  return steps.Status();
}

int32_t NodrixParse_ConComp(NodrixInfo* info, QvStmt* stmt) {
  const char* label = "NodrixParse_ConComp";
  const VelmarApi* api = EngineApi(info);
  if (api == nullptr) {
    Nodrix_ReportEngineRc(QV_ARGERROR, label);
    return QV_ARGERROR;
  }
  const GraphConCompApi* c = api->conCompApi;
  EngineSteps steps(label);
  int32_t status = QV_OK;
  info->concompParms = c->QVGR_GraphConCompParms_Create(EngineInst(info), &status);
  if (info->concompParms == nullptr && status == QV_OK) status = QV_NOMEM;
  steps.Step(status);
  // The algorithm goes to id 2, the id that NodrixInfo_StrongComponents and
  // NodrixInfo_NeedFullGraph read back.
  if (steps.Ok() && Nodrix_OptSlot(stmt, 0))
    steps.Step(c->QVGR_GraphConCompParms_SetInt(info->concompParms, 2, Nodrix_OptInt(stmt, 0, 0)));
  return steps.Status();
}

int32_t NodrixParse_BiConComp(NodrixInfo* info, QvStmt*) {
  info->doBiconcomp = 1;
  return QV_OK;
}

// ---------------------------------------------------------------- statement walk

namespace {

using Reader = int32_t (*)(NodrixInfo*, QvStmt*);

struct StmtReader {
  std::string_view keyword;
  Reader reader;
  bool frontEnd;      // first group: a front-end code; second: an engine status
  const char* label;  // report label of the first group
};

// Keywords are distinct, so the order does not affect lookup. First-group readers return front-end
// codes reported under their label; second-group readers report their own engine failures.
constexpr StmtReader kReaders[] = {
    {"DATA_LINKS_VAR", NodrixParse_DataLinksVar, true, "NodrixParse_DataLinksVar"},
    {"DATA_NODES_VAR", NodrixParse_DataNodesVar, true, "NodrixParse_DataNodesVar"},
    {"DATA_LINKS_MATRIX_VAR", NodrixParse_DataLinksMatrixVar, true, "NodrixParse_DataLinksVar"},
    {"DATA_MATRIX_VAR", NodrixParse_DataMatrixVar, true, "NodrixParse_DataMatrixVar"},
    {"LINEAR_ASSIGNMENT", NodrixParse_LinearAssign, true, "NodrixParse_LinearAssign"},
    {"CENTRALITY", NodrixParse_Centrality, true, "NodrixParse_Centrality"},
    {"EIGENVECTOR", NodrixParse_Eigenvector, true, "NodrixParse_Eigenvector"},
    {"TRANSITIVE_CLOSURE", NodrixParse_TransitiveClosure, true, "NodrixParse_TransitiveClosure"},
    {"REACH", NodrixParse_Reach, true, "NodrixParse_Reach"},
    {"SHORTPATH", NodrixParse_ShortPath, true, "NodrixParse_ShortPath"},
    {"COMMUNITY", NodrixParse_Community, false, nullptr},
    {"SUMMARY", NodrixParse_Summary, true, "NodrixParse_Summary"},
    {"CLIQUE", NodrixParse_Clique, false, nullptr},
    {"CYCLE", NodrixParse_Cycle, false, nullptr},
    {"CORE", NodrixParse_Core, false, nullptr},
    {"NETFLOW_MINCOST", NodrixParse_MCF, false, nullptr},
    {"MINSPANTREE", NodrixParse_MST, false, nullptr},
    {"CONCOMP", NodrixParse_ConComp, false, nullptr},
    {"BICONCOMP", NodrixParse_BiConComp, false, nullptr},
};

// The statement keyword's text from the grammar's terminal names.
std::string_view StmtName(const QvStmt* stmt) {
  // The keyword is a 1-based terminal number. 0, negatives and values above nTerminals give an
  // empty name, which matches no reader.
  const int32_t t = stmt->keyword;
  if (t < 1 || t > NodrixGrammar.nTerminals) return {};
  // Names are length-prefixed: the byte at the index gives the length and the text follows it,
  // with no terminator read.
  const uint8_t* p = NodrixGrammar.tokenNames + NodrixGrammar.tokenNameIndex[t - 1];
  return {reinterpret_cast<const char*>(p + 1), p[0]};
}

const StmtReader* FindReader(const QvStmt* stmt) {
  const std::string_view name = StmtName(stmt);
  for (const StmtReader& r : kReaders)
    if (name == r.keyword) return &r;
  return nullptr;  // the NODRIX statement
}

}  // namespace

int32_t NodrixInfo_ParseStatements(NodrixInfo* info, QvStmt* first) {
  // The first statement is the NODRIX statement; its slots hold the call-wide options.
  QvStmt* proc = first;
  // Read before the walk so reader failures can be reported; info->dbgLevel is set only after the
  // walk.
  const int32_t dbgLevel = Nodrix_OptInt(proc, NODRIX_SLOT_DBGLEVEL, 0);

  // The default variable lists: all variables of the matrix inputs.
  if (QvDataSet* ds = Nodrix_OptDataSet(proc, NODRIX_SLOT_DATA_MATRIX)) info->dataMatrix = ds;
  // The matrix inputs and default lists come before the walk, so LINEAR_ASSIGNMENT sees dataMatrix
  // and the *_VAR statements can replace the lists.
  if (QvDataSet* ds = Nodrix_OptDataSet(proc, NODRIX_SLOT_DATA_LINKS_MATRIX)) info->dataLinksMatrix = ds;
  if (info->dataLinksMatrix)
    QueryVars(info->dataLinksMatrix, proc, NODRIX_SLOT_LINKS_MATRIX_VARS, nullptr, &info->linksMatrixVarList);
  if (info->dataMatrix) QueryVars(info->dataMatrix, proc, NODRIX_SLOT_MATRIX_VARS, nullptr, &info->matrixVarList);

  int32_t rc = NODRX_RC_OK;
  // Statements run in their given order, so a later statement overwrites fields an earlier one
  // set.
  for (QvStmt* stmt = first; stmt != nullptr; stmt = stmt->next) {
    const StmtReader* r = FindReader(stmt);
    if (r == nullptr) continue;
    rc = r->reader(info, stmt);
    // A front-end reader fails only on a negative code; an engine reader fails on any status other
    // than QV_OK.
    if (r->frontEnd) {
      if (rc < 0) {
        if (dbgLevel >= 1) Nodrix_ReportRc(rc, r->label);
        return rc;
      }
    } else if (rc != QV_OK) {
      return Nodrix_MapEngineRc(rc);  // the reader reported the engine failure
    }
  }
  rc = NODRX_RC_OK;

  // The NODRIX statement's own options.
  info->chunkSizeNodes = 2000;
  // These defaults are set after the walk, so no reader sees them. outLinks and outNodes are
  // cleared and come back only if given.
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
  // Reading them again gives the same data sets as before the walk.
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

  // The centrality parameters take the NODRIX statement's log level, thread
  // count, node chunk size and minimum subgraph size; with OUT_LINKS link
  // betweenness follows node betweenness. The summary parameters take the
  // same thread count, log level and minimum subgraph size.
  GraphCentrParms* cp = &info->centrParms;
  cp->logLevel = info->logLevel;
  cp->nThreads = info->nThreads;
  cp->chunkSizeNodes = info->chunkSizeNodes;
  cp->minSubgraphSize = info->filterSubgraph;
  // With OUT_LINKS, link betweenness takes the weighted and unweighted choice that
  // NodrixParse_Centrality put into the betweenness fields.
  if (info->outLinks != nullptr) {
    cp->linkBetweenWt = cp->betweenWt;
    cp->linkBetweenUnwt = cp->betweenUnwt;
  }
  GraphSummaryParms* sp = &info->summaryParms;
  sp->nThreads = info->nThreads;
  sp->logLevel = info->logLevel;
  sp->minSubgraphSize = info->filterSubgraph;
  // A format of 1 gives thin community detection; 0 or any other value gives full.
  info->commThin = info->thinFormat == 1 ? 1 : 0;
  // NETFLOW_MINCOST forces the thin format only after commThin was derived. Example: with format
  // 0, thinFormat becomes 1 and commThin stays 0.
  if (info->mcfParms != nullptr) info->thinFormat = 1;
  return rc;
}
