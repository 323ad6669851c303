// Engine setup and the algorithm runner.
#include "run/ndxrun.h"

#include "call/ndxbind.h"
#include "run/ndxeigen.h"
#include "call/ndxlog.h"
#include "output/ndxgroupsout.h"
#include "run/ndxreach.h"
#include "call/ndxreport.h"
#include "input/ndxmerge.h"
#include "run/ndxspath.h"
#include "statements/ndxcheck.h"
#include "run/ndxsummary.h"
#include "velmar/grassignrec.h"
#include "velmar/gridcentr.h"


// Creates the engine objects that later steps read from info: layout, centrality, shortest paths,
// eigenvector and reach. It stops at the first failure, leaving any objects already created in
// info.
int32_t NodrixInfo_Setup(NodrixInfo* info) {
  VelmarInst* inst = info->binding != nullptr ? info->binding->instance : nullptr;
  // Without a binding or instance the front-end error is returned without an engine report.
  if (inst == nullptr) return NODRX_RC_ERROR;
  const VelmarApi* api = inst->api;
  // 1. The layout, on the full graph.
  if (info->layoutGrip && info->graph != nullptr) {
    int32_t status = QV_OK;
    info->layout = api->layoutApi->QVGR_GraphLayout_Create(info->graph, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphLayout_Create");
  }

  // 2. Centrality.
  if (NodrixInfo_AnyCentrality(info)) {
    // The node count falls back to 0 when there is no links input or its count is not positive.
    const int32_t n = info->linksInput != nullptr && info->linksInput->nodeCount > 0 ? info->linksInput->nodeCount : 0;
    // The link count comes from the full graph, else the thin graph, else 0.
    const int32_t m = info->graph != nullptr ? api->graphApi->QVGR_Graph_GetNumLinks(info->graph)
                      : info->thin != nullptr ? api->graphApi->QVGR_GraphThin_GetNumLinks(info->thin)
                                              : 0;
    // For example, with cluster ids and centrByCluster set, withWork is 0; this is the same
    // condition under which step 7 of the runner takes the by-cluster path.
    const int32_t withWork = !(info->clusterIds != nullptr && info->centrByCluster);
    int32_t status = QV_OK;
    info->centr = api->centrApi->QVGR_GraphCentr_Create(inst, n, m, withWork, &info->centrParms, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphCentr_Create");
  }

  // 3. Shortest paths.
  if (info->doShortPath) {
    int32_t status = QV_OK;
    info->shortPathParms = api->shortPathApi->QVGR_GraphShortPathParms_Create(inst, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphCentr_Create");
    // The path object is built on the full graph.
    info->shortPathObj = api->shortPathApi->QVGR_GraphShortPath_Create(inst, info->graph, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphShortPath_Create");
  }
  // 4. Eigenvectors: the solver's work record and the adjacency matrix.
  if (info->doEigenvector) {
    int32_t status = QV_OK;
    // Unlike centrality and reach, this count is not clamped; it is 0 only when there is no links
    // input.
    const int32_t n = info->linksInput != nullptr ? info->linksInput->nodeCount : 0;
    info->arpack = api->arpackApi->QVGR_GenArpack_Create(inst, &info->eigenOptions, n, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GenArpack_Create");
    // Nodrix_EigenPower sizes its vector from this matrix's column count.
    info->eigenMatrix = api->matrixApi->QVGR_GenMatrix_CreateFromGraph(info->graph, 1, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GenMatrix_CreateFromGraph");
  }
  // 5. Reach: the result record, and a second one for the 2-hop counts.
  if (info->doReach) {
    int32_t status = QV_OK;
    const int32_t n = info->linksInput != nullptr && info->linksInput->nodeCount > 0 ? info->linksInput->nodeCount : 0;
    // The second record exists only when both OUT_COUNTS1 and OUT_COUNTS2 are requested. Both
    // creates share one status, so a failure in either is reported under the same label.
    info->reachObj = api->reachApi->QVGR_GraphReach_Create(inst, n, info->reachDigraph, &status);
    if (status == QV_OK && info->reachOutCounts1 != nullptr && info->reachOutCounts2 != nullptr)
      info->reachObj2 = api->reachApi->QVGR_GraphReach_Create(inst, n, info->reachDigraph, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphReach_Create");
  }
  return NODRX_RC_OK;
}

// Runs each requested algorithm in a fixed order, each step gated by its parameters or flag, and
// stores the results in info. It returns at the first failure, and a step that fails leaves the
// results of earlier steps in place.
int32_t NodrixInfo_AlgoGraph(NodrixInfo* info, Graph* graph, GraphThin* thin) {
  VelmarInst* inst = info->binding != nullptr ? info->binding->instance : nullptr;
  if (inst == nullptr) return NODRX_RC_ERROR;
  const VelmarApi* api = inst->api;
  int32_t status = QV_OK;

  // 1. Cycles: a test, one cycle, or all cycles, as ids 3 (return the
  // cycles) and 4 (first cycle only) say.
  if (info->cycleParms != nullptr) {
    const GraphCycleApi* c = api->cycleApi;
    int32_t returnCycles = 0, firstOnly = 0;
    // The second read runs only if the first succeeded, so one check covers both.
    status = c->QVGR_GraphCycleParms_GetInt(info->cycleParms, 3, &returnCycles);
    if (status == QV_OK) status = c->QVGR_GraphCycleParms_GetInt(info->cycleParms, 4, &firstOnly);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphCliqueParms_GetInt");
    const char* label = nullptr;
    int32_t found = 0;
    // The flags choose the call. firstOnly=1 with returnCycles=0 only tests for a cycle and keeps
    // no result record; firstOnly=1 with returnCycles=1 gets one cycle; firstOnly=0 lists every
    // cycle.
    if (firstOnly && !returnCycles) {
      label = "QVGR_GraphCycle_HasCycle";
      // On this path the returned value itself is the found flag.
      found = c->QVGR_GraphCycle_HasCycle(graph, info->cycleParms, &status);
    } else if (firstOnly) {
      label = "QVGR_GraphCycle_GetCycle";
      info->cycleResult = c->QVGR_GraphCycle_GetCycle(graph, info->cycleParms, &status);
      found = c->QVGR_GraphCycle_GetNumCycles(info->cycleResult);
    } else {
      label = "QVGR_GraphCycle_CalcAllCycles";
      info->cycleResult = c->QVGR_GraphCycle_CalcAllCycles(graph, info->cycleParms, &status);
      found = c->QVGR_GraphCycle_GetNumCycles(info->cycleResult);
    }
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, label);
    // One of two messages is printed, depending on whether anything was found.
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[found != 0 ? 91 : 92]);
    // The count and stop status are read only for the all-cycles call. With found=3 the message
    // gets 3 and "s"; with found=1 it gets the empty suffix.
    if (!firstOnly) {
      Nodrix_PI->QvProc_PrintMessage(NodrixMessages[93], found, found == 1 ? "" : "s");
      // A stop by a limit leaves a partial list: a warning (the time limit
      // also has its status word, CYCLE_STATUS=TIMELIMIT).
      const int32_t stop = c->QVGR_GraphCycle_GetStatus(info->cycleResult);
      // Stop status 1 names the MAXTIME limit and 2 names MAXCYCLES; any other value prints
      // nothing.
      if (stop == 1 || stop == 2)
        Nodrix_PI->QvProc_PrintMessage(
            "%2zCYCLE stopped at the %s= limit: the %d cycle%s found may be only part of the graph's cycles.",
            stop == 1 ? "MAXTIME" : "MAXCYCLES", found, found == 1 ? "" : "s");
    }
    Nodrix_TimeMark(info, label);
    // The output needs returned cycles, so the test-only path never writes it.
    if (returnCycles && info->cycleOut != nullptr) {
      const int32_t rc = Nodrix_Output_Cycle(info);
      if (rc < 0) {
        // Output failures are front-end codes, so they are reported with Nodrix_ReportRc rather
        // than as engine statuses.
        if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_Output_Cycle");
        return rc;
      }
      Nodrix_TimeMark(info, "Nodrix_Output_Cycle");
    }
  }

  // 2. Cliques, by Bron-Kerbosch on the full graph.
  if (info->cliqueParms != nullptr) {
    const GraphCliqueApi* c = api->cliqueApi;
    // The clique parameter with id 2 takes the log level before each solve.
    status = c->QVGR_GraphCliqueParms_SetInt(info->cliqueParms, 2, info->logLevel);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphCliqueParms_SetInt");
    info->cliqueResult = c->QVGR_GraphClique_CalcCliqueBK(graph, info->cliqueParms, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphClique_CalcCliqueBK");
    Nodrix_TimeMark(info, "QVGR_GraphClique_CalcCliqueBK");
    if (info->cliqueOut != nullptr) {
      const int32_t rc = Nodrix_Output_Clique(info);
      if (rc < 0) {
        if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_Output_Clique");
        return rc;
      }
      Nodrix_TimeMark(info, "Nodrix_Output_Clique");
    }
  }

  // 3. Shortest paths.
  if (info->doShortPath) {
    // Negative codes are failures.
    const int32_t rc = Nodrix_ShortPath(info, info->spOut);
    if (rc < 0) {
      if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_ShortPath");
      return rc;
    }  // the step logs its search and output times itself
  }

  // 4. Connected components.
  if (info->concompParms != nullptr) {
    // On the thin graph alone the engine takes the direction from the
    // parameters: strong components by the walk, and union-find refused as on
    // the full graph.
    if (graph == nullptr && info->directed != 0) {
      // Set only when the thin graph is used alone on directed input: parameter 3 is set to 1
      // before the solve.
      status = api->conCompApi->QVGR_GraphConCompParms_SetInt(info->concompParms, 3, 1);
      if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphConCompParms_SetInt");
    }
    info->concompResult = api->conCompApi->QVGR_GraphConComp_CalcComp(graph, thin, info->concompParms, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphConComp_CalcComp");
    Nodrix_TimeMark(info, "QVGR_GraphConComp_CalcComp");
  }

  // 5. Biconnected components.
  if (info->doBiconcomp) {
    const GraphBiConCompApi* b = api->biConCompApi;
    // Unlike the other steps, the biconnected parameters are created here rather than in setup.
    info->biconcompParms = b->QVGR_GraphBiConCompParms_Create(inst, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphConCompParms_Create");
    info->biconcompResult = b->QVGR_GraphBiConComp_CalcComp(graph, info->biconcompParms, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphConCompParms_Create");
    Nodrix_TimeMark(info, "QVGR_GraphBiConComp_CalcComp");
  }

  // 6. K-core.
  if (info->kcoreParms != nullptr) {
    info->kcoreResult = api->kcoreApi->QVGR_GraphKCore_CalcCore(graph, info->kcoreParms, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphKCore_CalcCore");
    Nodrix_TimeMark(info, "QVGR_GraphKCore_CalcCore");
  }

  // 7. Centrality.
  if (NodrixInfo_AnyCentrality(info)) {
    // The by-cluster path always works on the thin graph with the cluster ids; the full graph is
    // not passed.
    if (info->clusterIds != nullptr && info->centrByCluster) {
      Nodrix_PI->QvProc_PrintMessage(NodrixMessages[16]);
      if (info->centrParms.grid) {
        // By subgraphs on the grid, through the executor module dorven.
        static constexpr char16_t kGridModule[] = u"dorven";
        // 6 is the length of the module name in UTF-16 units.
        void* grid = Nodrix_Kernel->qvExtLoad(kGridModule, 6, nullptr);
        if (grid == nullptr) {
          // An out-of-memory load is returned as NODRX_RC_NOMEM without a message; any other load
          // failure prints one and returns an error.
          if (qvExtLoadStatus() == QV_NOMEM) return NODRX_RC_NOMEM;
          Nodrix_PI->QvProc_PrintMessage("%1zFailed to create dorven extension.");
          return NODRX_RC_ERROR;
        }
        // The extension is kept on the binding.
        info->binding->grid = static_cast<GridCentrExt*>(grid);  // released with the binding
        status = info->binding->grid->GridCentr_Run(info->centr, info->graphParms, &info->centrParms, thin,
                                                    info->clusterIds);
        if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "DORVEN GraphCentr_CalcCentralityBySubgraph");
        Nodrix_TimeMark(info, "DORVEN GraphCentr_CalcCentralityBySubgraph");
      } else {
        status = api->centrApi->QVGR_GraphCentr_CalcCentralityDecomp2(inst, thin, info->graphParms, info->centr,
                                                                     &info->centrParms, info->directed,
                                                                     info->clusterIds, 0, nullptr);
        if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphCentr_CalcCentralityDecomp2");
        Nodrix_TimeMark(info, "QVGR_GraphCentr_CalcCentralityDecomp2");
      }
    } else {
      const NodrixIDSNodeSub* sub = info->nodeSubset;
      // A subset is used only when it lists at least one centrality node. Otherwise -1 and nullptr
      // are passed.
      const bool subset = sub != nullptr && sub->centrCount > 0 && sub->centrNodes != nullptr;
      if (subset) {
        // These notes, which depend on the chosen measures, direction and closeNoPath, are printed
        // before the solve.
        if (info->centrBetween) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[82]);
        if (info->centrHub || info->centrAuth || info->centrEigen) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[83]);
        if (info->centrClose && info->directed != 0) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[84]);
        if (info->centrParms.closeNoPath == 1) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[85]);
      }
      status = api->centrApi->QVGR_GraphCentr_CalcCentrality(graph, thin, info->graphParms, info->centr,
                                                             &info->centrParms, subset ? sub->centrCount : -1,
                                                             subset ? sub->centrNodes : nullptr);
      if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphCentr_CalcCentrality");
      Nodrix_TimeMark(info, "QVGR_GraphCentr_CalcCentrality");
    }
  }

  // 8. Communities. Alone in the call and without link outputs, the solve
  // may free the thin graph's link arrays once it has spooled them.
  if (info->doCommunity) {
    const GraphCommApi* c = api->commApi;
    // Parameter 13 is set to 1 only when communities are the only algorithm in the call and
    // neither OUT_LINKS nor the community links output exists, because the thin graph's link
    // arrays may be freed.
    if (NodrixInfo_CommunityOnly(info) && info->outLinks == nullptr && info->commOutCommLinks == nullptr) {
      status = c->QVGR_GraphCommParms_SetInt(info->commParms, 13, 1);
      if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphComm_CalcComm");
    }
    if (info->clusterIds != nullptr && info->commByCluster) {
      info->commResult =
          c->QVGR_GraphComm_CalcCommDecomp(thin, info->graphParms, info->commParms, info->clusterIds, &status);
    } else if (info->commThin && graph == nullptr) {
      // The links as the full graph holds them, so the answer is the same.
      info->commResult = c->QVGR_GraphComm_CalcComm(NodrixInfo_LinksThin(info), info->commParms, &status);
    } else {
      info->commResult = c->QVGR_GraphComm_CalcCommGraph(graph, info->commParms, &status);
    }
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphComm_CalcComm");
    Nodrix_TimeMark(info, "QVGR_GraphComm_CalcComm");
  }

  // 9. Layout.
  if (info->layout != nullptr) {
    {
      // The layout's trace and timing lines need LOGLEVEL 1 or more.
      const ProcLogQuietText quiet(api->VelmarInst_GetLogHandler(inst), info->logLevel < 1);
      status = api->layoutApi->QVGR_GraphLayout_Layout(info->layout);
    }
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphLayout_Layout");
    Nodrix_TimeMark(info, "QVGR_GraphLayout_Layout");
  }

  // 10. Eigenvectors of the adjacency matrix.
  if (info->doEigenvector) {
    // The note prints only for links-matrix input with self links dropped.
    if (info->dataLinksMatrix != nullptr && info->dropSelfLinks) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[87]);
    if (info->eigenPower == 1) {
      bool allocFailed = false;
      status = Nodrix_EigenPower(info, &allocFailed);
      // The allocation failure is checked before the status and reported as the front-end
      // NODRX_RC_NOMEM; the size-overflow QV_ARGERROR falls through to the engine failure below.
      if (allocFailed) {
        if (info->dbgLevel >= 1) Nodrix_ReportRc(NODRX_RC_NOMEM, "qvmAlloc");
        return NODRX_RC_NOMEM;
      }
      if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphEigen_PowerMethod");
      Nodrix_TimeMark(info, "QVGR_GraphEigen_PowerMethod");
    } else {
      status = api->arpackApi->QVGR_GenArpack_SymEigenSolve(info->arpack, &info->eigenOptions, nullptr,
                                                            info->eigenMatrix, info->eigenMatrix);
      if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GenArpack_SymEigenSolve");
      Nodrix_TimeMark(info, "QVGR_GenArpack_SymEigenSolve");
    }
  }

  // 11. Transitive closure; without an OUT data set it is released at once.
  if (info->doTransClosure) {
    info->tcResult = api->transClApi->QVGR_GraphTransCl_CompAdded(graph, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphTransCl_CompAdded");
    Nodrix_TimeMark(info, "QVGR_GraphTransCl_CompAdded");
    // Without OUT the result is freed and the pointer is cleared, so no later step sees the freed
    // record.
    if (info->tcOut == nullptr) {
      (void)api->transClApi->QVGR_GraphTransCl_Free(info->tcResult);
      info->tcResult = nullptr;
    }
  }


  // 12. Min-cost flow on the thin graph; nodes without supplies get 0.
  if (info->mcfParms != nullptr) {
    const GraphApi* g = api->graphApi;
    // Nodes get zero supplies only when the thin graph has no node weights; existing weights are
    // kept.
    if (g->QVGR_GraphThin_GetNodeWeights(thin) == nullptr) {
      status = g->QVGR_GraphThin_CreateNodeWeightsAtConst(thin, 0.0);
      if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphThin_CreateNodeWeightsAtConst");
    }
    (void)api->mcfApi->QVGR_GraphMCFParms_SetInt(info->mcfParms, 6, info->logLevel + 1);
    info->mcfResult = api->mcfApi->QVGR_GraphMCF_CalcMcf(thin, info->mcfParms, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphMCF_CalcMcf");
    Nodrix_TimeMark(info, "QVGR_GraphMCF_CalcMcf");
  }

  // 13. Minimum spanning tree on the thin graph's link arrays.
  if (info->mstParms != nullptr) {
    // The spanning tree uses only the thin graph.
    info->mstResult = api->mstApi->QVGR_GraphMST_CalcMst(thin, info->mstParms, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphMST_CalcMst");
    Nodrix_TimeMark(info, "QVGR_GraphMST_CalcMst");
  }

  // 14. Reach, with its own driver and outputs.
  if (info->doReach) {
    // The driver returns front-end codes; negative ones are reported under the driver's name and
    // returned.
    const int32_t rc = NodrixInfo_AlgoReach(info);
    if (rc < 0) {
      if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "NodrixInfo_AlgoReach");
      return rc;
    }
    Nodrix_TimeMark(info, "NodrixInfo_AlgoReach");
  }

  // 15. The graph summary and its output.
  if (info->doSummary) {
    const int32_t rc = NodrixInfo_AlgoSummary(info);
    // A summary failure is returned without a report here.
    if (rc < 0) return rc;
  }

  // 16. Linear assignment on the graph. The core algorithm works on a
  // DATA_MATRIX only; on graph input it is refused instead of doing nothing.
  if (info->lapAlgorithm == 2) {
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[49]);
    return NODRX_RC_ERROR;
  }
  if (info->lapAlgorithm == 1) {
    // Non-bipartite input prints message 99 and returns QV_ARGERROR mapped to a front-end code.
    const int32_t bipartite = api->graphApi->QVGR_Graph_IsBipartite(graph, thin, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_Graph_IsBipartite");
    if (!bipartite) {
      Nodrix_PI->QvProc_PrintMessage(NodrixMessages[99]);
      return Nodrix_MapEngineRc(QV_ARGERROR);
    }
    const GraphLinearAssignApi* la = api->linearAssignApi;
    info->lap = la->QVGR_GraphLinearAssign_CreateFromGraph(inst, graph, &status);
    if (status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphLinearAssign_CreateFromGraph");
    Nodrix_TimeMark(info, "QVGR_GraphLinearAssign_CreateFromGraph");
    // The assignment is solved into info->emOperator.
    if ((status = la->QVGR_GraphLinearAssign_Solve(info->lap, &info->emOperator)) != QV_OK)
      return NodrixInfo_EngineFail(info, status, "QVGR_GraphLinearAssign_Solve");
    Nodrix_TimeMark(info, "QVGR_GraphLinearAssign_Solve");
  }
  return NODRX_RC_OK;
}
