// Option checks and graph decisions.
#include "statements/ndxcheck.h"

#include <cstring>

#include "call/ndxbind.h"
#include "call/ndxreport.h"
#include "qv/qvstatus.h"
#include "velmar/grparmsrec.h"

namespace {

// Prints message `slot` of NodrixMessages with its arguments.
template <typename... Args>
void PrintSlot(int slot, Args... args) {
  // When the interface or its print routine is absent, the message is dropped. The caller still
  // records its failure, so a check's return code does not depend on whether anything was printed.
  if (Nodrix_PI != nullptr && Nodrix_PI->QvProc_PrintMessage != nullptr)
    (void)Nodrix_PI->QvProc_PrintMessage(NodrixMessages[slot], args...);
}

// Null when the call has no binding or no engine instance. Callers turn that into QV_ARGERROR, or
// treat the engine read as failed.
const VelmarApi* Api(const NodrixInfo* info) {
  return (info->binding != nullptr && info->binding->instance != nullptr) ? info->binding->instance->api : nullptr;
}

// Only DATA_LINKS and DATA_LINKS_MATRIX count as graph input here; DATA_NODES and DATA_MATRIX
// alone do not.
bool HasGraphInput(const NodrixInfo* info) { return info->dataLinks != nullptr || info->dataLinksMatrix != nullptr; }


// The input text filled into the missing-input message for SUMMARY, MINSPANTREE and
// NETFLOW_MINCOST, which accept only a graph input.
constexpr const char kGraphInputs[] = "DATA_LINKS or DATA_LINKS_MATRIX";

}  // namespace

// ---------------------------------------------------------------- a call that writes nothing

void NodrixInfo_WarnNoOutput(const NodrixInfo* info) {
  // Every output data set that a statement or the NODRIX statement can name. If any one of them is
  // non-null, results get written and the function returns without a warning.
  const QvDataSet* outs[] = {info->outLinks,       info->outNodes,        info->tcOut,          info->reachOutLinks,
                             info->reachOutNodes,  info->reachOutCounts,  info->reachOutCounts1, info->reachOutCounts2,
                             info->spOut,          info->commOutLevel,    info->commOutCommunity, info->commOutOverlap,
                             info->commOutCommLinks, info->summaryOut,    info->cliqueOut,      info->cycleOut,
                             info->mstOut,         info->lapOut};
  for (const QvDataSet* ds : outs)
    if (ds != nullptr) return;
  // The EIGENVECTOR OUT data set is kept as the solver options' user word by
  // NodrixParse_Eigenvector rather than in a field of its own, so a nonzero user word stands for
  // that output.
  if (info->eigenOptions.userWord != 0) return;
  // Cycle, min-cost flow and linear assignment report through the log or status words even without
  // an output data set, so their mere presence suppresses the warning.
  if (info->cycleParms != nullptr || info->mcfParms != nullptr || info->lapAlgorithm != 0) return;
  if (Nodrix_PI != nullptr && Nodrix_PI->QvProc_PrintMessage != nullptr)
    (void)Nodrix_PI->QvProc_PrintMessage(
        "%2zThe call names no output data set (OUT_NODES=, OUT_LINKS= or the OUT= of a statement): its results "
        "are computed and not written.");
}

// ---------------------------------------------------------------- any graph algorithm

int32_t NodrixInfo_AnyGraphAlgo(const NodrixInfo* info) {
  // Input data sets count as requests. A call that names DATA_LINKS or DATA_NODES and no algorithm
  // statement still answers 1. DATA_MATRIX, EIGENVECTOR and LINEAR_ASSIGNMENT are not in the list,
  // so a call using only those answers 0.
  const bool any = info->doBiconcomp || info->centrDegree || info->centrEigen || info->centrClose ||
                   info->centrBetween || info->centrHub || info->centrAuth || info->centrClustering ||
                   info->centrInfluence || info->centrPageRank || info->doShortPath || info->doCommunity ||
                   info->layoutGrip || info->doTransClosure || info->doReach || info->concompParms != nullptr ||
                   info->cliqueParms != nullptr || info->cycleParms != nullptr || info->kcoreParms != nullptr ||
                   info->dataLinks != nullptr || info->dataNodes != nullptr || info->dataLinksMatrix != nullptr;
  return any ? 1 : 0;
}

// ---------------------------------------------------------------- first checks

int32_t NodrixInfo_OptionsCheck1(NodrixInfo* info) {
  // Each rule records a failure and goes on, so every violated rule prints its slot before the
  // single return at the end.
  bool failed = false;
  auto fail = [&failed](int slot) {
    PrintSlot(slot);
    failed = true;
  };

  // Input combinations.
  if (info->dataMatrix && info->dataLinks) fail(14);
  // DATA_MATRIX goes with neither links input, and the two links inputs exclude each other. A call
  // naming all three inputs prints all three messages.
  if (info->dataMatrix && info->dataLinksMatrix) fail(15);
  if (info->dataLinksMatrix && info->dataLinks) fail(0);
  // Example: CENTRALITY with only DATA_NODES makes NodrixInfo_AnyGraphAlgo answer 1, since both
  // the request and DATA_NODES count. HasGraphInput is false, so slot 1 is printed.
  if (NodrixInfo_AnyGraphAlgo(info) && !HasGraphInput(info)) fail(1);

  // Statements outside the graph requests above that have nothing to work
  // on: without this they would run on a null matrix or end with no work.
  auto missing = [&failed](const char* statement, const char* inputs) {
    // One message slot serves every statement; the statement name and the list of inputs it
    // accepts fill its two %s fields.
    PrintSlot(kNodrixMsgMissingInput, statement, inputs);
    failed = true;
  };
  // EIGENVECTOR accepts the plain matrix as well as either graph input.
  if (info->doEigenvector && !info->dataMatrix && !HasGraphInput(info))
    missing("EIGENVECTOR", "DATA_MATRIX, DATA_LINKS or DATA_LINKS_MATRIX");
  // LINEAR_ASSIGNMENT passes with DATA_MATRIX, with DATA_EM_CONTROL and DATA_EM_TEST both given,
  // or with a graph input. Only one of the two EM inputs is not enough.
  if (info->lapAlgorithm && !info->dataMatrix && !(info->dataEmControl && info->dataEmTest) && !HasGraphInput(info))
    missing("LINEAR_ASSIGNMENT", "DATA_MATRIX, DATA_EM_CONTROL with DATA_EM_TEST, DATA_LINKS or DATA_LINKS_MATRIX");
  if (info->doSummary && !HasGraphInput(info)) missing("SUMMARY", kGraphInputs);
  if (info->mstParms && !HasGraphInput(info)) missing("MINSPANTREE", kGraphInputs);
  if (info->mcfParms && !HasGraphInput(info)) missing("NETFLOW_MINCOST", kGraphInputs);

  // Community detection on the thin graph runs alone, and undirected only.
  // Influence and the clustering coefficient do not count as other work.
  if (info->doCommunity && info->commThin &&
      (info->doShortPath || info->doBiconcomp || info->centrDegree || info->centrEigen || info->centrClose ||
       info->centrBetween || info->centrHub || info->centrAuth || info->centrPageRank || info->layoutGrip ||
       info->doTransClosure || info->doReach || info->doSummary || info->concompParms || info->cliqueParms ||
       info->cycleParms || info->kcoreParms))
    fail(74);
  // Any nonzero direction fails community detection, whether or not the thin graph is used.
  if (info->doCommunity && info->directed) fail(75);

  // Without DATA_MATRIX the assignment needs a direction of exactly 1; 0 and every other value
  // fail.
  if (info->lapAlgorithm && !info->dataMatrix && info->directed != 1) fail(98);

  if (info->doEigenvector) {
    const GenArpackOptions& o = info->eigenOptions;
    // With eigenPower 1, only WHICH=LM with a single eigenvalue passes; WHICH=LA or NEIGEN=2 each
    // print slot 86. The which text and nev are read from the options that NodrixParse_Eigenvector
    // set, so this check only means something after the statement walk.
    if (info->eigenPower == 1 && (std::strcmp(o.which, "LM") != 0 || o.nev > 1)) fail(86);
    // BE needs at least two eigenvalues, so NEIGEN=1 fails here.
    if (std::strcmp(o.which, "BE") == 0 && o.nev <= 1) fail(88);
  }

  // Min-cost flow needs a nonzero direction and MINSPANTREE needs direction 0. The two tests
  // mirror each other, so a call with both statements always fails exactly one of them.
  if (info->mcfParms && info->directed == 0) fail(95);
  if (info->mstParms && info->directed != 0) fail(94);

  if (info->doReach) {
    const bool c1 = info->reachOutCounts1 != nullptr;
    const bool c2 = info->reachOutCounts2 != nullptr;
    // The two count outputs come as a pair: giving only one of them fails. With the pair given,
    // the links and nodes outputs may not be asked for as well.
    if (c1 != c2) fail(66);
    if (c1 && c2 && (info->reachOutLinks || info->reachOutNodes)) fail(67);
    // Without EACH_SOURCE, a DATA_NODES_SUB data set is required.
    if (info->reachEachSource == 0 && !info->dataNodesSub) fail(2);
    // DIGRAPH needs a nonzero direction and a limit of exactly 1, which is NodrixParse_Reach's
    // default. It also excludes the second count output.
    if (info->reachDigraph && info->directed == 0) fail(71);
    if (info->reachDigraph && info->reachLimit != 1) fail(72);
    if (info->reachDigraph && c2) fail(73);
  }

  // For an undirected graph, the k-core parameter read under id 3 must equal 2, the value the code
  // labels OUT; any other value prints slot 97. This k-core read returns the status and passes the
  // value through the pointer.
  if (info->kcoreParms && info->directed == 0) {
    const VelmarApi* api = Api(info);
    int32_t direction = 2;  // OUT
    const int32_t status = api ? api->kcoreApi->QVGR_GraphKCoreParms_GetInt(info->kcoreParms, 3, &direction)
                               : QV_ARGERROR;
    // A failed read, or no engine API, marks the check failed without printing a slot message of
    // its own.
    if (status != QV_OK) failed = true;
    else if (direction != 2) fail(97);
  }
  return failed ? NODRX_RC_ERROR : NODRX_RC_OK;
}

// ---------------------------------------------------------------- graph parameters

int32_t Nodrix_CreateGraphParms(NodrixInfo* info) {
  const VelmarApi* api = Api(info);
  // Without an engine nothing is created, and info->graphParms is left as it was.
  if (api == nullptr) return QV_ARGERROR;
  const GraphApi* g = api->graphApi;
  int32_t status = QV_OK;
  info->graphParms = g->QVGR_GraphParms_Create(info->binding->instance, &status);
  // A null object with an OK status is taken as out of memory, so success never comes back with a
  // null graphParms.
  if (info->graphParms == nullptr && status == QV_OK) status = QV_NOMEM;
  if (status != QV_OK) {
    if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, "QVGR_GraphParms_Create");
    return status;
  }

  // Each setting carries an apply flag so that conditional ids stay in the one table. A false flag
  // skips the call, so this function never sets that id.
  struct Setting {
    int32_t id;
    int32_t value;
    bool apply;
  };
  // The SetInt calls go in table order, and the first failure returns with later ids unset and
  // graphParms already created. Example: with CONCOMP the components id gets 1, and without it
  // that id is skipped. Link betweenness is set, to centrBetween, only when OUT_LINKS is named.
  const Setting settings[] = {
      {GRAPHPARMS_DIRECTION, info->directed, true},
      {GRAPHPARMS_LOGLEVEL, info->logLevel, true},
      {GRAPHPARMS_DROPSELFLINKS, info->dropSelfLinks, true},
      {GRAPHPARMS_PREP_SHORTPATH, info->doShortPath, true},
      {GRAPHPARMS_PREP_REACH, info->doReach, true},
      {GRAPHPARMS_PREP_CONCOMP, 1, info->concompParms != nullptr},
      {GRAPHPARMS_PREP_BICONCOMP, info->doBiconcomp, true},
      {GRAPHPARMS_PREP_SUMMARY, info->doSummary, true},
      {GRAPHPARMS_PREP_LAYOUT, info->layoutGrip, true},
      {GRAPHPARMS_REQ_EIGEN, info->centrEigen, true},
      {GRAPHPARMS_REQ_DEGREE, info->centrDegree, true},
      {GRAPHPARMS_CLOSENESS, info->centrClose, true},
      {GRAPHPARMS_BETWEENNESS, info->centrBetween, true},
      {GRAPHPARMS_LINKBETWEENNESS, info->centrBetween, info->outLinks != nullptr},
      {GRAPHPARMS_REQ_HUB, info->centrHub, true},
      {GRAPHPARMS_REQ_AUTH, info->centrAuth, true},
      {GRAPHPARMS_REQ_CLIQUE, 1, info->cliqueParms != nullptr},
      {GRAPHPARMS_PREP_CYCLE, 1, info->cycleParms != nullptr},
  };
  for (const Setting& s : settings) {
    if (!s.apply) continue;
    status = g->QVGR_GraphParms_SetInt(info->graphParms, s.id, s.value);
    if (status != QV_OK) {
      if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, "QVGR_GraphParms_SetInt");
      return status;
    }
  }
  return QV_OK;
}

// ---------------------------------------------------------------- full or thin graph

int32_t NodrixInfo_StrongComponents(const NodrixInfo* info) {
  // Calls without CONCOMP, and undirected graphs, never ask for strong components.
  if (info->concompParms == nullptr || info->directed == 0) return 0;
  const VelmarApi* api = Api(info);
  int32_t status = QV_ARGERROR;
  // status starts as QV_ARGERROR, so a missing API reads as a failure and answers 0. The
  // components read returns the value and writes the status through the pointer, the reverse of
  // the k-core read.
  const int32_t algorithm = api ? api->conCompApi->QVGR_GraphConCompParms_GetInt(info->concompParms, 2, &status) : 0;
  // Example: on a directed graph, a CONCOMP whose id 2 reads 1 answers 1; if it reads 0, or the
  // read fails, the answer is 0.
  return status == QV_OK && algorithm == 1 ? 1 : 0;
}

// The rules are tried in order and the first that applies decides. The components-only test comes
// before the format test, so it can answer 0 even when the format is FULL.
int32_t NodrixInfo_NeedFullGraph(NodrixInfo* info) {
  // Components alone, in either format, are found on the thin graph's links
  // with the ids the full graph gives (undirected by either algorithm,
  // strong by the depth-first walk); only OUT_LINKS, whose rows follow the
  // full graph's links, needs it.
  if (NodrixInfo_ConCompOnly(info) && info->outLinks == nullptr &&
      (info->directed == 0 || NodrixInfo_StrongComponents(info)))
    return 0;
  // All the rules below apply only to the thin format.
  if (info->thinFormat == 0) return 1;  // FULL
  // Community detection takes the thin graph when asked to; the other
  // requests still decide for themselves.
  if (info->doCommunity && !info->commThin) return 1;

  // This is the same read as NodrixInfo_StrongComponents, but here a failed read, or algorithm 1
  // on either direction, asks for the full graph.
  if (info->concompParms != nullptr) {
    const VelmarApi* api = Api(info);
    int32_t status = QV_ARGERROR;
    const int32_t algorithm =
        api ? api->conCompApi->QVGR_GraphConCompParms_GetInt(info->concompParms, 2, &status) : 0;
    if (status != QV_OK || algorithm == 1) return 1;  // DFS walks the adjacency lists
  }

  // Under the thin format these requests always need the full graph.
  if (info->cliqueParms || info->cycleParms || info->kcoreParms || info->doShortPath || info->doBiconcomp ||
      info->centrEigen || info->centrHub || info->centrAuth || info->layoutGrip || info->doEigenvector ||
      info->lapAlgorithm || info->doTransClosure)
    return 1;

  // By cluster, these are computed on subgraphs built from the thin graph.
  const bool centrOnClusters = info->clusterIds != nullptr && info->centrByCluster;
  // Example: DEGREE= with BY_CLUSTER and cluster ids falls through to the next rule. The same
  // request without cluster ids returns 1.
  if (!centrOnClusters && (info->centrDegree || info->centrClose || info->centrBetween || info->centrInfluence ||
                           info->centrClustering || info->centrPageRank))
    return 1;

  // REACH stays on the thin graph only when it writes counts alone and runs by cluster with
  // cluster ids. OUT_COUNTS1 without OUT_COUNTS2 does not count as counts.
  if (info->doReach) {
    if (info->reachOutLinks || info->reachOutNodes) return 1;
    const bool counts = info->reachOutCounts || (info->reachOutCounts1 && info->reachOutCounts2);
    if (!(counts && info->clusterIds != nullptr && info->reachByCluster)) return 1;
  }

  if (info->doSummary && !(info->clusterIds != nullptr && info->summaryByCluster)) return 1;
  // No rule asked for the full graph; this includes a call with none of these requests at all.
  return 0;
}

// ---------------------------------------------------------------- second checks

int32_t NodrixInfo_OptionsCheck2(NodrixInfo* info) {
  bool failed = false;
  auto fail = [&failed](int slot) {
    PrintSlot(slot);
    failed = true;
  };
  // clusterIds comes from the data read, which is why these checks live in the second pass.
  const bool clusters = info->clusterIds != nullptr;
  // BY_CLUSTER without cluster ids: a DATA_NODES without a CLUSTER
  // variable, or no DATA_NODES at all, each said as it is.
  auto noClusters = [&](const char* statement) {
    // With DATA_NODES present, the missing cluster variable prints slot 9 without a statement
    // name; otherwise slot 77 names the statement. Two BY_CLUSTER statements print one message
    // each.
    if (info->dataNodes != nullptr) {
      fail(9);
    } else {
      PrintSlot(77, statement);
      failed = true;
    }
  };

  if (NodrixInfo_AnyCentrality(info)) {
    if (info->centrByCluster && !clusters) noClusters("CENTRALITY");
    if (info->centrByCluster && clusters) {
      // With cluster ids, a node subset holding centrality entries rejects BY_CLUSTER, and so does
      // link betweenness. NodrixInfo_ParseStatements copies link betweenness from node betweenness
      // when OUT_LINKS is named.
      if (info->nodeSubset != nullptr && info->nodeSubset->centrCount > 0) fail(79);
      if (info->centrParms.linkBetweenWt || info->centrParms.linkBetweenUnwt) fail(81);
    }
  }

  if (info->doCommunity && info->commByCluster && !clusters) noClusters("COMMUNITY");
  // By-cluster community detection requires the thin format (thinFormat 0 fails) and excludes the
  // level output.
  if (info->doCommunity && clusters && info->commByCluster) {
    if (info->thinFormat == 0) fail(76);
    if (info->commOutLevel != nullptr) fail(78);
  }

  if (info->doEigenvector) {
    // NEIGEN against the dimension: the node count of the links input, or
    // for matrix input the matrix's own (its column count).
    const VelmarApi* api = Api(info);
    // The dimension stays 0 when there is neither a links input nor a readable eigen matrix, and
    // then every NEIGEN of 0 or more fails slot 89. Example: a links input of 10 nodes fails
    // NEIGEN=10 and passes NEIGEN=9.
    int32_t dimension = info->linksInput != nullptr ? info->linksInput->nodeCount : 0;
    int32_t cols = 0, rows = 0;
    // Without a matrix or an API, cols and rows both stay 0 and the square test passes. With a
    // links input, the node count stays the dimension even when a matrix is read.
    if (info->eigenMatrix != nullptr && api != nullptr) {
      cols = api->matrixApi->QVGR_GenMatrix_GetNumCols(info->eigenMatrix);
      rows = api->matrixApi->QVGR_GenMatrix_GetNumRows(info->eigenMatrix);
      if (info->linksInput == nullptr) dimension = cols;
    }
    if (info->eigenOptions.nev >= dimension) {
      PrintSlot(89, static_cast<int>(info->eigenOptions.nev), static_cast<int>(dimension));
      failed = true;
    }
    // Example: a matrix with 5 columns and 4 rows prints slot 90 with 5 and 4.
    if (cols != rows) {
      PrintSlot(90, static_cast<int>(cols), static_cast<int>(rows));
      failed = true;
    }
  }

  if (info->doReach) {
    if (info->reachByCluster && !clusters) noClusters("REACH");
    // The paired count outputs need cluster ids even when BY_CLUSTER is not given.
    if (info->reachOutCounts1 && info->reachOutCounts2 && !clusters) fail(68);
  }

  if (info->doSummary && info->summaryByCluster && !clusters) noClusters("SUMMARY");
  return failed ? NODRX_RC_ERROR : NODRX_RC_OK;
}
