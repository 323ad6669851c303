// The engine module: its attach export, the entry `velmar` that makes the
// extension object, the engine instance with its environment, and the
// method table with every sub-table.
//
// Ownership: VelmarExt lives in its own pool "VelmarExt_pool" and dies with
// it. An instance lives in its own pool "VelmarInst_pool" together with its
// tables, its environment and every engine object made through it; the
// journal and the two host extensions are released before that pool. No
// operation throws out of the module; every failure is a status.
#include <cerrno>

#include "base/grenv.h"

#include "matrix/genarpack.h"
#include "matrix/genmatrix.h"
#include "optim/grassign.h"
#include "centrality/grcentr.h"
#include "graph/grderive.h"
#include "centrality/greigen.h"
#include "optim/grlapcore.h"
#include "layout/grlayout.h"
#include "graph/graph.h"
#include "structure/grclique.h"
#include "graph/grclosure.h"
#include "community/grcomm.h"
#include "graph/grcomp.h"
#include "structure/grcycle.h"
#include "structure/grkcore.h"
#include "graph/grlabels.h"
#include "base/grlog.h"
#include "optim/grmcf.h"
#include "optim/grmcflp.h"
#include "optim/grmst.h"
#include "optim/grnetex.h"
#include "base/grparms.h"
#include "graph/grpath.h"
#include "centrality/grreach.h"
#include "centrality/grsummary.h"
#include "centrality/grtcentr.h"
#include "graph/grthin.h"
#include "graph/grthinlp.h"
#include "qv/hostglue.h"
#include "qv/qvext.h"
#include "qv/qvguard.h"

QV_DEFINE_QVEXTENT

namespace {

// ---------------------------------------------------------------- the sub-tables
//
// Templates copied into each instance. Designated initializers must follow
// declaration order, so a slot out of place does not compile. Every slot is
// guarded: an operation whose code meets std::bad_alloc (a container of the
// engine, a host service) returns QV_NOMEM instead of throwing into the
// caller's module.

constexpr GraphApi kGraphApi = {
    .QVGR_GraphParms_Create = QvGuarded<QVGR_GraphParms_Create>,
    .QVGR_GraphParms_Free = QvGuarded<QVGR_GraphParms_Free>,
    .QVGR_GraphParms_SetInt = QvGuarded<QVGR_GraphParms_SetInt>,
    .QVGR_GraphParms_SetPtr = QvGuarded<QVGR_GraphParms_SetPtr>,
    .QVGR_GraphParms_GetInt = QvGuarded<QVGR_GraphParms_GetInt>,
    .QVGR_Graph_Create = QvGuarded<QVGR_Graph_Create>,
    .QVGR_Graph_CreateFromGraphThin = QvGuarded<QVGR_Graph_CreateFromGraphThin>,
    .QVGR_Graph_IsBipartite = QvGuarded<QVGR_Graph_IsBipartite>,
    .QVGR_Graph_Free = QvGuarded<QVGR_Graph_Free>,
    .QVGR_Graph_AddLink = QvGuarded<QVGR_Graph_AddLink>,
    .QVGR_Graph_AddLinkWeighted = QvGuarded<QVGR_Graph_AddLinkWeighted>,
    .QVGR_Graph_GetNumNodes = QvGuarded<QVGR_Graph_GetNumNodes>,
    .QVGR_Graph_GetNumLinks = QvGuarded<QVGR_Graph_GetNumLinks>,
    .QVGR_Graph_GetNodeLabels = QvGuarded<QVGR_Graph_GetNodeLabels>,
    .QVGR_Graph_GetNodeWeights = QvGuarded<QVGR_Graph_GetNodeWeights>,
    .QVGR_Graph_PopulateLinkArray = QvGuarded<QVGR_Graph_PopulateLinkArray>,
    .QVGR_Graph_FindLink = QvGuarded<QVGR_Graph_FindLink>,
    .QVGR_Graph_GetLinkWeight = QvGuarded<QVGR_Graph_GetLinkWeight>,
    .QVGR_Graph_Print = QvGuarded<QVGR_Graph_Print>,
    .QVGR_Graph_FindLinkWeight = QvGuarded<QVGR_Graph_FindLinkWeight>,
    .QVGR_GraphThin_Create2 = QvGuarded<QVGR_GraphThin_Create2>,
    .QVGR_GraphThin_CreateFromLP = QvGuarded<QVGR_GraphThin_CreateFromLP>,
    .QVGR_GraphThin_Free = QvGuarded<QVGR_GraphThin_Free>,
    .QVGR_GraphThin_AddLink = QvGuarded<QVGR_GraphThin_AddLink>,
    .QVGR_GraphThin_AddLinkWithBounds = QvGuarded<QVGR_GraphThin_AddLinkWithBounds>,
    .QVGR_GraphThin_AddLinkUseLabel = QvGuarded<QVGR_GraphThin_AddLinkUseLabel>,
    .QVGR_GraphThin_AddLinkByLabelNoBounds = QvGuarded<QVGR_GraphThin_AddLinkByLabelNoBounds>,
    .QVGR_GraphThin_AddLinkByLabel = QvGuarded<QVGR_GraphThin_AddLinkByLabel>,
    .QVGR_GraphThin_CreateNodeWeight = QvGuarded<QVGR_GraphThin_CreateNodeWeight>,
    .QVGR_GraphThin_SetNodeWeight = QvGuarded<QVGR_GraphThin_SetNodeWeight>,
    .QVGR_GraphThin_CreateNodeWeightsAtConst = QvGuarded<QVGR_GraphThin_CreateNodeWeightsAtConst>,
    .QVGR_GraphThin_GetNumNodes = QvGuarded<QVGR_GraphThin_GetNumNodes>,
    .QVGR_GraphThin_GetNumLinks = QvGuarded<QVGR_GraphThin_GetNumLinks>,
    .QVGR_GraphThin_GetNodeWeights = QvGuarded<QVGR_GraphThin_GetNodeWeights>,
    .QVGR_GraphThin_GetNodeLabels = QvGuarded<QVGR_GraphThin_GetNodeLabels>,
    .QVGR_GraphNodeLabels_Create = QvGuarded<QVGR_GraphNodeLabels_Create>,
    .QVGR_GraphNodeLabels_Free = QvGuarded<QVGR_GraphNodeLabels_Free>,
    .QVGR_GraphNodeLabels_AddNode = QvGuarded<QVGR_GraphNodeLabels_AddNode>,
    .QVGR_GraphNodeLabels_GetLabels = QvGuarded<QVGR_GraphNodeLabels_GetLabels>,
    .QVGR_GraphNodeLabels_GetNodeId = QvGuarded<QVGR_GraphNodeLabels_GetNodeId>,
    .QVGR_Graph_CreateAdjList = QvGuarded<QVGR_Graph_CreateAdjList>,
};

// Copied by FillApi into api->conCompApi, second in its chain. If this copy fails, api->graphApi
// is already set and every later sub-table pointer stays null in the zero-filled VelmarApi, which
// is then freed with the pool.
constexpr GraphConCompApi kGraphConCompApi = {
    .QVGR_GraphConCompParms_Create = QvGuarded<QVGR_GraphConCompParms_Create>,
    .QVGR_GraphConCompParms_Free = QvGuarded<QVGR_GraphConCompParms_Free>,
    .QVGR_GraphConCompParms_GetInt = QvGuarded<QVGR_GraphConCompParms_GetInt>,
    .QVGR_GraphConCompParms_SetInt = QvGuarded<QVGR_GraphConCompParms_SetInt>,
    .QVGR_GraphConCompParms_SetPtr = QvGuarded<QVGR_GraphConCompParms_SetPtr>,
    .QVGR_GraphConComp_CreateWork = QvGuarded<QVGR_GraphConComp_CreateWork>,
    .QVGR_GraphConComp_FreeWork = QvGuarded<QVGR_GraphConComp_FreeWork>,
    .QVGR_GraphConComp_Create = QvGuarded<QVGR_GraphConComp_Create>,
    .QVGR_GraphConComp_Free = QvGuarded<QVGR_GraphConComp_Free>,
    .QVGR_GraphConComp_CalcComp = QvGuarded<QVGR_GraphConComp_CalcComp>,
    .QVGR_GraphConComp_CalcCompInto = QvGuarded<QVGR_GraphConComp_CalcCompInto>,
    .QVGR_GraphConComp_GetNumComp = QvGuarded<QVGR_GraphConComp_GetNumComp>,
    .QVGR_GraphConComp_GetNodeComp = QvGuarded<QVGR_GraphConComp_GetNodeComp>,
};

// Copied into api->biConCompApi. The slot empty2 is set to nullptr here, so it is null in every
// instance's copy and a caller has to test it before calling. Every other slot of this table holds
// a QvGuarded entry.
constexpr GraphBiConCompApi kGraphBiConCompApi = {
    .QVGR_GraphBiConCompParms_Create = QvGuarded<QVGR_GraphBiConCompParms_Create>,
    .QVGR_GraphBiConCompParms_Free = QvGuarded<QVGR_GraphBiConCompParms_Free>,
    .empty2 = nullptr,
    .QVGR_GraphBiConCompParms_SetPtr = QvGuarded<QVGR_GraphBiConCompParms_SetPtr>,
    .QVGR_GraphBiConComp_CreateWork = QvGuarded<QVGR_GraphBiConComp_CreateWork>,
    .QVGR_GraphBiConComp_FreeWork = QvGuarded<QVGR_GraphBiConComp_FreeWork>,
    .QVGR_GraphBiConComp_Create = QvGuarded<QVGR_GraphBiConComp_Create>,
    .QVGR_GraphBiConComp_Free = QvGuarded<QVGR_GraphBiConComp_Free>,
    .QVGR_GraphBiConComp_CalcComp = QvGuarded<QVGR_GraphBiConComp_CalcComp>,
    .GraphBiConComp_CalcComp = QvGuarded<GraphBiConComp_CalcComp>,
    .QVGR_GraphBiConComp_GetNumComp = QvGuarded<QVGR_GraphBiConComp_GetNumComp>,
    .QVGR_GraphBiConComp_GetLinkComp = QvGuarded<QVGR_GraphBiConComp_GetLinkComp>,
    .QVGR_GraphBiConComp_GetArticulation = QvGuarded<QVGR_GraphBiConComp_GetArticulation>,
};

// Copied into api->layoutApi, fourth in FillApi's chain. It has four slots, each wrapped by
// QvGuarded like those of the other templates.
constexpr GraphLayoutApi kGraphLayoutApi = {
    .QVGR_GraphLayout_Create = QvGuarded<QVGR_GraphLayout_Create>,
    .QVGR_GraphLayout_GetX = QvGuarded<QVGR_GraphLayout_GetX>,
    .QVGR_GraphLayout_GetY = QvGuarded<QVGR_GraphLayout_GetY>,
    .QVGR_GraphLayout_Layout = QvGuarded<QVGR_GraphLayout_Layout>,
};

// Copied into api->arpackApi. Besides the GenArpack entries, this table also carries
// QVGR_GraphEigen_PowerMethod, so callers reach that function through arpackApi and not through
// centrApi.
constexpr GenArpackApi kGenArpackApi = {
    .QVGR_GenArpack_Create = QvGuarded<QVGR_GenArpack_Create>,
    .QVGR_GenArpack_Options_SetDefaults = QvGuarded<QVGR_GenArpack_Options_SetDefaults>,
    .QVGR_GenArpack_Options_Set = QvGuarded<QVGR_GenArpack_Options_Set>,
    .QVGR_GenArpack_SymEigenSolve = QvGuarded<QVGR_GenArpack_SymEigenSolve>,
    .QVGR_GraphEigen_PowerMethod = QvGuarded<QVGR_GraphEigen_PowerMethod>,
};

// Copied into api->summaryApi, sixth in FillApi's chain.
constexpr GraphSummaryApi kGraphSummaryApi = {
    .QVGR_GraphSummary_Create = QvGuarded<QVGR_GraphSummary_Create>,
    .QVGR_GraphSummary_CalcSummary = QvGuarded<QVGR_GraphSummary_CalcSummary>,
    .QVGR_GraphSummary_CalcSummaryDecomp = QvGuarded<QVGR_GraphSummary_CalcSummaryDecomp>,
};

// Copied into api->matrixApi. Like every template here, it is constexpr, so the block in the pool
// is the only writable copy an instance has.
constexpr GenMatrixApi kGenMatrixApi = {
    .QVGR_GenMatrix_Create = QvGuarded<QVGR_GenMatrix_Create>,
    .QVGR_GenMatrix_CreateFromGraph = QvGuarded<QVGR_GenMatrix_CreateFromGraph>,
    .QVGR_GenMatrix_AddRow = QvGuarded<QVGR_GenMatrix_AddRow>,
    .QVGR_GenMatrix_Reserve = QvGuarded<QVGR_GenMatrix_Reserve>,
    .QVGR_GenMatrix_GetNumNonzeros = QvGuarded<QVGR_GenMatrix_GetNumNonzeros>,
    .QVGR_GenMatrix_GetNumCols = QvGuarded<QVGR_GenMatrix_GetNumCols>,
    .QVGR_GenMatrix_GetNumRows = QvGuarded<QVGR_GenMatrix_GetNumRows>,
};

// Copied into api->shortPathApi. Its slots take the declaration order of the GraphShortPathApi
// struct, not any grouping by function; designated initializers out of that order would not
// compile.
constexpr GraphShortPathApi kGraphShortPathApi = {
    .QVGR_GraphShortPathParms_Create = QvGuarded<QVGR_GraphShortPathParms_Create>,
    .QVGR_GraphShortPathParms_Free = QvGuarded<QVGR_GraphShortPathParms_Free>,
    .QVGR_GraphShortPathParms_SetInt = QvGuarded<QVGR_GraphShortPathParms_SetInt>,
    .QVGR_GraphShortPathParms_SetPtr = QvGuarded<QVGR_GraphShortPathParms_SetPtr>,
    .QVGR_GraphShortPath_DijkstraMem3 = QvGuarded<QVGR_GraphShortPath_DijkstraMem3>,
    .QVGR_GraphShortPath_DijkstraMemST3 = QvGuarded<QVGR_GraphShortPath_DijkstraMemST3>,
    .QVGR_GraphShortPath_BuildPath = QvGuarded<QVGR_GraphShortPath_BuildPath>,
    .QVGR_GraphShortPath_CreateDijkstraMem = QvGuarded<QVGR_GraphShortPath_CreateDijkstraMem>,
    .QVGR_GraphShortPath_CreateDijkstraMemST = QvGuarded<QVGR_GraphShortPath_CreateDijkstraMemST>,
    .QVGR_GraphShortPath_GetDistances = QvGuarded<QVGR_GraphShortPath_GetDistances>,
    .QVGR_GraphShortPath_GetPredecessors = QvGuarded<QVGR_GraphShortPath_GetPredecessors>,
    .QVGR_GraphShortPath_GetPathNodes = QvGuarded<QVGR_GraphShortPath_GetPathNodes>,
    .QVGR_GraphShortPath_GetPathBuffer = QvGuarded<QVGR_GraphShortPath_GetPathBuffer>,
    .QVGR_GraphShortPath_GetPathLength = QvGuarded<QVGR_GraphShortPath_GetPathLength>,
    .QVGR_GraphShortPath_Free = QvGuarded<QVGR_GraphShortPath_Free>,
    .QVGR_GraphShortPath_Create = QvGuarded<QVGR_GraphShortPath_Create>,
    .QVGR_GraphShortPath_PathFromPred = QvGuarded<QVGR_GraphShortPath_PathFromPred>,
    .QVGR_GraphShortPath_DijkstraMem = QvGuarded<QVGR_GraphShortPath_DijkstraMem>,
    .QVGR_GraphShortPath_DijkstraMemST = QvGuarded<QVGR_GraphShortPath_DijkstraMemST>,
    .QVGR_GraphShortPath_DijkstraUnweighted = QvGuarded<QVGR_GraphShortPath_DijkstraUnweighted>,
    .QVGR_GraphShortPath_DijkstraUnweightedST = QvGuarded<QVGR_GraphShortPath_DijkstraUnweightedST>,
};

// Copied into api->linearAssignApi. It mixes the GraphLinearAssign and GraphLAP entries in one
// sub-table.
constexpr GraphLinearAssignApi kGraphLinearAssignApi = {
    .QVGR_GraphLinearAssign_Create = QvGuarded<QVGR_GraphLinearAssign_Create>,
    .QVGR_GraphLinearAssign_CreateFromGraph = QvGuarded<QVGR_GraphLinearAssign_CreateFromGraph>,
    .QVGR_GraphLAP_Create = QvGuarded<QVGR_GraphLAP_Create>,
    .QVGR_GraphLinearAssign_Solve = QvGuarded<QVGR_GraphLinearAssign_Solve>,
    .QVGR_GraphLAP_SolveC = QvGuarded<QVGR_GraphLAP_SolveC>,
};

// Copied into api->commApi. The slot initComm takes a function without the QVGR_ prefix and is
// guarded like the rest.
constexpr GraphCommApi kGraphCommApi = {
    .QVGR_GraphCommParms_Create = QvGuarded<QVGR_GraphCommParms_Create>,
    .QVGR_GraphCommParms_Free = QvGuarded<QVGR_GraphCommParms_Free>,
    .QVGR_GraphCommParms_SetInt = QvGuarded<QVGR_GraphCommParms_SetInt>,
    .QVGR_GraphCommParms_SetDouble = QvGuarded<QVGR_GraphCommParms_SetDouble>,
    .QVGR_GraphCommParms_SetPtr = QvGuarded<QVGR_GraphCommParms_SetPtr>,
    .QVGR_GraphCommParms_SetDoubleArray = QvGuarded<QVGR_GraphCommParms_SetDoubleArray>,
    .QVGR_GraphCommParms_GetInt = QvGuarded<QVGR_GraphCommParms_GetInt>,
    .QVGR_GraphCommParms_GetDouble = QvGuarded<QVGR_GraphCommParms_GetDouble>,
    .QVGR_GraphCommParms_GetPtr = QvGuarded<QVGR_GraphCommParms_GetPtr>,
    .initComm = QvGuarded<initComm>,
    .QVGR_GraphComm_Free = QvGuarded<QVGR_GraphComm_Free>,
    .QVGR_GraphComm_CalcComm = QvGuarded<QVGR_GraphComm_CalcComm>,
    .QVGR_GraphComm_CalcCommInto = QvGuarded<QVGR_GraphComm_CalcCommInto>,
    .QVGR_GraphComm_CalcCommGraph = QvGuarded<QVGR_GraphComm_CalcCommGraph>,
    .QVGR_GraphComm_CalcCommGraphInto = QvGuarded<QVGR_GraphComm_CalcCommGraphInto>,
    .QVGR_GraphComm_CalcCommDecomp = QvGuarded<QVGR_GraphComm_CalcCommDecomp>,
    .QVGR_GraphComm_CalcCommDecompInto = QvGuarded<QVGR_GraphComm_CalcCommDecompInto>,
    .QVGR_GraphComm_GetNumLevels = QvGuarded<QVGR_GraphComm_GetNumLevels>,
    .QVGR_GraphComm_GetResolutions = QvGuarded<QVGR_GraphComm_GetResolutions>,
    .QVGR_GraphComm_GetNodeComm = QvGuarded<QVGR_GraphComm_GetNodeComm>,
    .QVGR_GraphComm_GetCommSizes = QvGuarded<QVGR_GraphComm_GetCommSizes>,
    .QVGR_GraphComm_GetModularity = QvGuarded<QVGR_GraphComm_GetModularity>,
    .QVGR_GraphComm_GetNumComm = QvGuarded<QVGR_GraphComm_GetNumComm>,
    .QVGR_GraphComm_GetNumOverlap = QvGuarded<QVGR_GraphComm_GetNumOverlap>,
    .QVGR_GraphComm_GetOverlapNodes = QvGuarded<QVGR_GraphComm_GetOverlapNodes>,
    .QVGR_GraphComm_GetOverlapComm = QvGuarded<QVGR_GraphComm_GetOverlapComm>,
    .QVGR_GraphComm_GetOverlapIntensity = QvGuarded<QVGR_GraphComm_GetOverlapIntensity>,
    .QVGR_GraphComm_GetNumCommLinks = QvGuarded<QVGR_GraphComm_GetNumCommLinks>,
    .QVGR_GraphComm_GetCommLinkCounts = QvGuarded<QVGR_GraphComm_GetCommLinkCounts>,
    .QVGR_GraphComm_GetCommLinkFrom = QvGuarded<QVGR_GraphComm_GetCommLinkFrom>,
    .QVGR_GraphComm_GetCommLinkTo = QvGuarded<QVGR_GraphComm_GetCommLinkTo>,
    .QVGR_GraphComm_GetCommLinkWeight = QvGuarded<QVGR_GraphComm_GetCommLinkWeight>,
};

// Copied into api->centrApi, eleventh in FillApi's chain.
constexpr GraphCentrApi kGraphCentrApi = {
    .QVGR_GraphCentr_Create = QvGuarded<QVGR_GraphCentr_Create>,
    .QVGR_GraphCentr_Reset = QvGuarded<QVGR_GraphCentr_Reset>,
    .QVGR_GraphCentr_Free = QvGuarded<QVGR_GraphCentr_Free>,
    .QVGR_GraphCentr_CalcCentrality = QvGuarded<QVGR_GraphCentr_CalcCentrality>,
    .QVGR_GraphCentr_CalcCentralityDecomp2 = QvGuarded<QVGR_GraphCentr_CalcCentralityDecomp2>,
    .QVGR_GraphCentrParms_SetDefaults = QvGuarded<QVGR_GraphCentrParms_SetDefaults>,
    .QVGR_GraphCentr_GetEigen = QvGuarded<QVGR_GraphCentr_GetEigen>,
    .QVGR_GraphCentr_GetDegreeOut = QvGuarded<QVGR_GraphCentr_GetDegreeOut>,
    .QVGR_GraphCentr_GetDegreeIn = QvGuarded<QVGR_GraphCentr_GetDegreeIn>,
    .QVGR_GraphCentr_GetClose = QvGuarded<QVGR_GraphCentr_GetClose>,
    .QVGR_GraphCentr_GetCloseIn = QvGuarded<QVGR_GraphCentr_GetCloseIn>,
    .QVGR_GraphCentr_GetCloseOut = QvGuarded<QVGR_GraphCentr_GetCloseOut>,
    .QVGR_GraphCentr_GetBetween = QvGuarded<QVGR_GraphCentr_GetBetween>,
    .QVGR_GraphCentr_GetLinkBetween = QvGuarded<QVGR_GraphCentr_GetLinkBetween>,
    .QVGR_GraphCentr_GetHub = QvGuarded<QVGR_GraphCentr_GetHub>,
    .QVGR_GraphCentr_GetAuth = QvGuarded<QVGR_GraphCentr_GetAuth>,
    .QVGR_GraphCentr_GetInfluence1 = QvGuarded<QVGR_GraphCentr_GetInfluence1>,
    .QVGR_GraphCentr_GetInfluence2 = QvGuarded<QVGR_GraphCentr_GetInfluence2>,
    .QVGR_GraphCentr_GetClusterCoef = QvGuarded<QVGR_GraphCentr_GetClusterCoef>,
    .QVGR_GraphCentr_GetPageRank = QvGuarded<QVGR_GraphCentr_GetPageRank>,
};

// Copied into api->reachApi. The GraphReachSource getters share this table with the GraphReach
// entries, so both come from one pointer.
constexpr GraphReachApi kGraphReachApi = {
    .QVGR_GraphReach_GetReached = QvGuarded<QVGR_GraphReach_GetReached>,
    .QVGR_GraphReach_GetNumSources = QvGuarded<QVGR_GraphReach_GetNumSources>,
    .QVGR_GraphReach_GetSource = QvGuarded<QVGR_GraphReach_GetSource>,
    .QVGR_GraphReachSource_GetNode = QvGuarded<QVGR_GraphReachSource_GetNode>,
    .QVGR_GraphReachSource_GetReachId = QvGuarded<QVGR_GraphReachSource_GetReachId>,
    .QVGR_GraphReachSource_GetClusterId = QvGuarded<QVGR_GraphReachSource_GetClusterId>,
    .QVGR_GraphReachSource_GetCount = QvGuarded<QVGR_GraphReachSource_GetCount>,
    .QVGR_GraphReachSource_GetCountNot = QvGuarded<QVGR_GraphReachSource_GetCountNot>,
    .QVGR_GraphReachSource_GetCountsInOut = QvGuarded<QVGR_GraphReachSource_GetCountsInOut>,
    .QVGR_GraphReachSource_GetCountWt = QvGuarded<QVGR_GraphReachSource_GetCountWt>,
    .QVGR_GraphReachSource_GetCountNotWt = QvGuarded<QVGR_GraphReachSource_GetCountNotWt>,
    .QVGR_GraphReachSource_GetCountsInOutWt = QvGuarded<QVGR_GraphReachSource_GetCountsInOutWt>,
    .QVGR_GraphReach_Create = QvGuarded<QVGR_GraphReach_Create>,
    .QVGR_GraphReach_CompDecompAllThreaded = QvGuarded<QVGR_GraphReach_CompDecompAllThreaded>,
    .QVGR_GraphReach_CompDecomp = QvGuarded<QVGR_GraphReach_CompDecomp>,
    .QVGR_GraphReach_CompGraph = QvGuarded<QVGR_GraphReach_CompGraph>,
    .QVGR_GraphReach_Comp = QvGuarded<QVGR_GraphReach_Comp>,
};

// Copied into api->kcoreApi.
constexpr GraphKCoreApi kGraphKCoreApi = {
    .QVGR_GraphKCoreParms_Create = QvGuarded<QVGR_GraphKCoreParms_Create>,
    .QVGR_GraphKCoreParms_Free = QvGuarded<QVGR_GraphKCoreParms_Free>,
    .QVGR_GraphKCoreParms_SetInt = QvGuarded<QVGR_GraphKCoreParms_SetInt>,
    .QVGR_GraphKCoreParms_GetInt = QvGuarded<QVGR_GraphKCoreParms_GetInt>,
    .QVGR_GraphKCoreParms_SetPtr = QvGuarded<QVGR_GraphKCoreParms_SetPtr>,
    .QVGR_GraphKCore_Create = QvGuarded<QVGR_GraphKCore_Create>,
    .QVGR_GraphKCore_Free = QvGuarded<QVGR_GraphKCore_Free>,
    .QVGR_GraphKCore_CalcCore = QvGuarded<QVGR_GraphKCore_CalcCore>,
    .QVGR_GraphKCore_CalcCoreInto = QvGuarded<QVGR_GraphKCore_CalcCoreInto>,
    .QVGR_GraphKCore_GetCoreOut = QvGuarded<QVGR_GraphKCore_GetCoreOut>,
    .QVGR_GraphKCore_GetCoreIn = QvGuarded<QVGR_GraphKCore_GetCoreIn>,
};

// Copied into api->transClApi. This is the only sub-table here without a Parms group.
constexpr GraphTransClApi kGraphTransClApi = {
    .QVGR_GraphTransCl_WarshallComp = QvGuarded<QVGR_GraphTransCl_WarshallComp>,
    .QVGR_GraphTransCl_CompAdded = QvGuarded<QVGR_GraphTransCl_CompAdded>,
    .QVGR_GraphTransCl_GetNumAdded = QvGuarded<QVGR_GraphTransCl_GetNumAdded>,
    .QVGR_GraphTransCl_GetAdded = QvGuarded<QVGR_GraphTransCl_GetAdded>,
    .QVGR_GraphTransCl_Free = QvGuarded<QVGR_GraphTransCl_Free>,
};

// Copied into api->cliqueApi.
constexpr GraphCliqueApi kGraphCliqueApi = {
    .QVGR_GraphCliqueParms_Create = QvGuarded<QVGR_GraphCliqueParms_Create>,
    .QVGR_GraphCliqueParms_Free = QvGuarded<QVGR_GraphCliqueParms_Free>,
    .QVGR_GraphCliqueParms_SetInt = QvGuarded<QVGR_GraphCliqueParms_SetInt>,
    .QVGR_GraphCliqueParms_SetDouble = QvGuarded<QVGR_GraphCliqueParms_SetDouble>,
    .QVGR_GraphCliqueParms_SetPtr = QvGuarded<QVGR_GraphCliqueParms_SetPtr>,
    .QVGR_GraphClique_Create = QvGuarded<QVGR_GraphClique_Create>,
    .QVGR_GraphClique_Free = QvGuarded<QVGR_GraphClique_Free>,
    .QVGR_GraphClique_CalcCliqueBacktrack = QvGuarded<QVGR_GraphClique_CalcCliqueBacktrack>,
    .QVGR_GraphClique_CalcCliqueBacktrackInto = QvGuarded<QVGR_GraphClique_CalcCliqueBacktrackInto>,
    .QVGR_GraphClique_CalcCliqueBK = QvGuarded<QVGR_GraphClique_CalcCliqueBK>,
    .QVGR_GraphClique_CalcCliqueBKInto = QvGuarded<QVGR_GraphClique_CalcCliqueBKInto>,
    .QVGR_GraphClique_GetNumCliques = QvGuarded<QVGR_GraphClique_GetNumCliques>,
    .QVGR_GraphClique_GetClique = QvGuarded<QVGR_GraphClique_GetClique>,
};

// Copied into api->cycleApi.
constexpr GraphCycleApi kGraphCycleApi = {
    .QVGR_GraphCycleParms_Create = QvGuarded<QVGR_GraphCycleParms_Create>,
    .QVGR_GraphCycleParms_Free = QvGuarded<QVGR_GraphCycleParms_Free>,
    .QVGR_GraphCycleParms_SetInt = QvGuarded<QVGR_GraphCycleParms_SetInt>,
    .QVGR_GraphCycleParms_SetDouble = QvGuarded<QVGR_GraphCycleParms_SetDouble>,
    .QVGR_GraphCycleParms_GetInt = QvGuarded<QVGR_GraphCycleParms_GetInt>,
    .QVGR_GraphCycleParms_SetPtr = QvGuarded<QVGR_GraphCycleParms_SetPtr>,
    .QVGR_GraphCycle_Create = QvGuarded<QVGR_GraphCycle_Create>,
    .QVGR_GraphCycle_Free = QvGuarded<QVGR_GraphCycle_Free>,
    .QVGR_GraphCycle_CalcAllCycles = QvGuarded<QVGR_GraphCycle_CalcAllCycles>,
    .QVGR_GraphCycle_GetCycle = QvGuarded<QVGR_GraphCycle_GetCycle>,
    .QVGR_GraphCycle_HasCycle = QvGuarded<QVGR_GraphCycle_HasCycle>,
    .QVGR_GraphCycle_GetNumCycles = QvGuarded<QVGR_GraphCycle_GetNumCycles>,
    .QVGR_GraphCycle_GetStatus = QvGuarded<QVGR_GraphCycle_GetStatus>,
    .QVGR_GraphCycle_GetFirstCycle = QvGuarded<QVGR_GraphCycle_GetFirstCycle>,
    .QVGR_GraphCycle_GetNextCycle = QvGuarded<QVGR_GraphCycle_GetNextCycle>,
};

// Copied into api->mcfApi, the largest sub-table after commApi. Its slots include
// QVGR_GraphMCFParms_SetCallback, which is guarded like the others.
constexpr GraphMCFApi kGraphMCFApi = {
    .QVGR_GraphMCFParms_Create = QvGuarded<QVGR_GraphMCFParms_Create>,
    .QVGR_GraphMCFParms_Free = QvGuarded<QVGR_GraphMCFParms_Free>,
    .QVGR_GraphMCFParms_SetInt = QvGuarded<QVGR_GraphMCFParms_SetInt>,
    .QVGR_GraphMCFParms_SetDouble = QvGuarded<QVGR_GraphMCFParms_SetDouble>,
    .QVGR_GraphMCFParms_SetPtr = QvGuarded<QVGR_GraphMCFParms_SetPtr>,
    .QVGR_GraphMCFParms_SetCallback = QvGuarded<QVGR_GraphMCFParms_SetCallback>,
    .QVGR_GraphMCF_SetCosts = QvGuarded<QVGR_GraphMCF_SetCosts>,
    .QVGR_GraphMCF_Create = QvGuarded<QVGR_GraphMCF_Create>,
    .QVGR_GraphMCF_Free = QvGuarded<QVGR_GraphMCF_Free>,
    .QVGR_GraphMCF_CalcMcf = QvGuarded<QVGR_GraphMCF_CalcMcf>,
    .QVGR_GraphMCF_Solve = QvGuarded<QVGR_GraphMCF_Solve>,
    .QVGR_GraphMCF_CalcMcfLP = QvGuarded<QVGR_GraphMCF_CalcMcfLP>,
    .QVGR_GraphMCF_CreateFromLPNet = QvGuarded<QVGR_GraphMCF_CreateFromLPNet>,
    .QVGR_GraphMCF_CreateFromLP = QvGuarded<QVGR_GraphMCF_CreateFromLP>,
    .QVGR_GraphMCF_SetBasisCodes = QvGuarded<QVGR_GraphMCF_SetBasisCodes>,
    .QVGR_GraphMCF_GetFlows = QvGuarded<QVGR_GraphMCF_GetFlows>,
    .QVGR_GraphMCF_GetStatus = QvGuarded<QVGR_GraphMCF_GetStatus>,
    .QVGR_GraphMCF_GetNumIterations = QvGuarded<QVGR_GraphMCF_GetNumIterations>,
    .QVGR_GraphMCF_GetObjective = QvGuarded<QVGR_GraphMCF_GetObjective>,
    .QVGR_GraphMCF_GetBoundInfeas = QvGuarded<QVGR_GraphMCF_GetBoundInfeas>,
    .QVGR_GraphMCF_GetSupplyInfeas = QvGuarded<QVGR_GraphMCF_GetSupplyInfeas>,
    .QVGR_GraphMCF_GetDualInfeas = QvGuarded<QVGR_GraphMCF_GetDualInfeas>,
    .QVGR_GraphMCF_GetSolveTime = QvGuarded<QVGR_GraphMCF_GetSolveTime>,
    .QVGR_GraphMCF_GetIndexMap = QvGuarded<QVGR_GraphMCF_GetIndexMap>,
    .QVGR_GraphMCF_GetLPCounts = QvGuarded<QVGR_GraphMCF_GetLPCounts>,
    .QVGR_GraphMCF_GetPrimal = QvGuarded<QVGR_GraphMCF_GetPrimal>,
    .QVGR_GraphMCF_GetBasis = QvGuarded<QVGR_GraphMCF_GetBasis>,
    .QVGR_GraphMCF_GetReducedCosts = QvGuarded<QVGR_GraphMCF_GetReducedCosts>,
    .QVGR_GraphMCF_GetDuals = QvGuarded<QVGR_GraphMCF_GetDuals>,
    .QVGR_GraphMCF_GetRowActivity = QvGuarded<QVGR_GraphMCF_GetRowActivity>,
};

// Copied into api->netExApi.
constexpr NetExApi kNetExApi = {
    .QVGR_NetExParms_Create = QvGuarded<QVGR_NetExParms_Create>,
    .QVGR_NetExParms_Free = QvGuarded<QVGR_NetExParms_Free>,
    .QVGR_NetExParms_SetInt = QvGuarded<QVGR_NetExParms_SetInt>,
    .QVGR_NetExParms_SetPtr = QvGuarded<QVGR_NetExParms_SetPtr>,
    .QVGR_NetEx_Extract = QvGuarded<QVGR_NetEx_Extract>,
    .QVGR_NetEx_Clear = QvGuarded<QVGR_NetEx_Clear>,
    .QVGR_NetEx_Free = QvGuarded<QVGR_NetEx_Free>,
    .QVGR_NetEx_Search = QvGuarded<QVGR_NetEx_Search>,
    .QVGR_NetEx_GetNumRows = QvGuarded<QVGR_NetEx_GetNumRows>,
    .QVGR_NetEx_GetNumCols = QvGuarded<QVGR_NetEx_GetNumCols>,
    .QVGR_NetEx_GetRows = QvGuarded<QVGR_NetEx_GetRows>,
    .QVGR_NetEx_GetRowSigns = QvGuarded<QVGR_NetEx_GetRowSigns>,
    .QVGR_NetEx_GetRowScales = QvGuarded<QVGR_NetEx_GetRowScales>,
    .QVGR_NetEx_GetCols = QvGuarded<QVGR_NetEx_GetCols>,
};

// Copied into api->mstApi, last in FillApi's chain. FillApi returns true only when this copy
// succeeds, which means all nineteen sub-tables were allocated.
constexpr GraphMSTApi kGraphMSTApi = {
    .QVGR_GraphMSTParms_Create = QvGuarded<QVGR_GraphMSTParms_Create>,
    .QVGR_GraphMSTParms_Free = QvGuarded<QVGR_GraphMSTParms_Free>,
    .QVGR_GraphMSTParms_SetInt = QvGuarded<QVGR_GraphMSTParms_SetInt>,
    .QVGR_GraphMSTParms_SetPtr = QvGuarded<QVGR_GraphMSTParms_SetPtr>,
    .QVGR_GraphMST_Create = QvGuarded<QVGR_GraphMST_Create>,
    .QVGR_GraphMST_Free = QvGuarded<QVGR_GraphMST_Free>,
    .QVGR_GraphMST_CalcMst = QvGuarded<QVGR_GraphMST_CalcMst>,
    .QVGR_GraphMST_CalcMstInto = QvGuarded<QVGR_GraphMST_CalcMstInto>,
    .QVGR_GraphMST_GetLinks = QvGuarded<QVGR_GraphMST_GetLinks>,
    .QVGR_GraphMST_GetNumLinks = QvGuarded<QVGR_GraphMST_GetNumLinks>,
    .QVGR_GraphMST_GetWeight = QvGuarded<QVGR_GraphMST_GetWeight>,
};
}  // namespace

// ---------------------------------------------------------------- the instance

namespace {

// Passed as jd.bufferBytes when the instance's journal is created: 1024000 bytes, that is 1000 ×
// 1024.
constexpr int64_t kJournalBufferBytes = 1024000;

// Closes the StdLogHandler the instance opened, if any; it is uninstalled
// only while it is still the installed handler.
void CloseOwnStdLog(VelmarInstState* st) {
  // With no handler opened by the instance there is nothing to free, so CloseStdLogHandler without
  // a prior open still returns QV_OK.
  if (st->stdLog == nullptr) return;
  // If SetLogHandler has since installed another handler, env->log no longer equals stdLog and is
  // left alone. For example: open a std log, set a custom handler, then close; the custom handler
  // stays installed and only the file handler is freed.
  if (st->env != nullptr && st->env->log == reinterpret_cast<LogHandler*>(st->stdLog)) st->env->log = nullptr;
  // StdLogHandler_Create allocated the handler from the instance pool, so it is freed here while
  // that pool still exists.
  StdLogHandler_Free(st->stdLog);
  // Clearing the pointer makes a second close, or the later call from VelmarInst_Destroy, do
  // nothing.
  st->stdLog = nullptr;
}

// Accepts a null instance and a null state, which returns QV_OK. Releases, in order, the std log
// handler, the journal, qvperf and qveaa, then the pool that holds the instance, its state, its
// tables and its environment.
int32_t VelmarInst_Destroy(VelmarInst* inst) {
  if (inst == nullptr) return QV_OK;
  VelmarInstState* st = inst->state;
  // The pool pointer is read out first because st itself lives in that pool and is gone once the
  // pool is destroyed.
  QvPool* pool = st != nullptr ? st->pool : nullptr;
  // The handler is closed before anything else so that st->env can still be read for the
  // comparison inside CloseOwnStdLog.
  if (st != nullptr) CloseOwnStdLog(st);
  // The journal was created by the kernel outside the pool, so it is released through its own ops
  // table and not by qvPoolDestroy.
  if (inst->journal != nullptr) inst->journal->ops->release(inst->journal);
  if (st != nullptr && st->env != nullptr) {
    // qvperf and qveaa were loaded by qvExtLoad outside the pool. The env that holds their
    // pointers lives in the pool, so they must be released before the pool is destroyed.
    qvExtRelease(st->env->perf);
    qvExtRelease(st->env->eaa);
  }
  // The instance itself lives in this pool: nothing is touched after it.
  qvPoolDestroy(pool);
  // The status of qvPoolDestroy is not passed on; this function returns QV_OK on every path.
  return QV_OK;
}

// Replaces the active handler only. A std handler the instance opened earlier stays in st->stdLog,
// and its file stays open until CloseStdLogHandler, the next open or Destroy. Passing null clears
// the active handler.
int32_t VelmarInst_SetLogHandler(VelmarInst* inst, LogHandler* handler) {
  EngineEnv* env = Velmar_Env(inst);
  if (env == nullptr) return QV_ARGERROR;
  env->log = handler;
  return QV_OK;
}

// Returns null both for an instance without an env and for one with no handler set, so the result
// cannot tell the two apart.
LogHandler* VelmarInst_GetLogHandler(VelmarInst* inst) {
  EngineEnv* env = Velmar_Env(inst);
  return env != nullptr ? env->log : nullptr;
}

// A second open replaces the StdLogHandler the instance opened before (its
// file is closed); a failed open leaves everything as it was.
int32_t VelmarInst_OpenStdLogHandler(VelmarInst* inst, const char* path, int32_t pathLen) {
  // After a non-null env, the code reads inst->state without a further check and relies on
  // Velmar_Env having accepted the instance.
  EngineEnv* env = Velmar_Env(inst);
  if (env == nullptr) return QV_ARGERROR;
  VelmarInstState* st = inst->state;
  int32_t rc = QV_OK;
  // The new handler is created before the old one is closed. If creation fails, the old handler,
  // its file and env->log are all unchanged.
  StdLogHandler* h = StdLogHandler_Create(st->pool, path, pathLen, &rc);
  // When creation returns null without setting rc, the failure is reported as QV_NOMEM.
  if (h == nullptr) return rc != QV_OK ? rc : QV_NOMEM;
  // This closes the handler the instance opened before, if any. A handler installed through
  // SetLogHandler is not freed, but is replaced in env->log by the next line.
  CloseOwnStdLog(st);
  st->stdLog = h;
  env->log = reinterpret_cast<LogHandler*>(h);
  return QV_OK;
}

// Frees the instance's own std handler. env->log is cleared only if that handler is still the
// active one.
int32_t VelmarInst_CloseStdLogHandler(VelmarInst* inst) {
  if (Velmar_Env(inst) == nullptr) return QV_ARGERROR;
  CloseOwnStdLog(inst->state);
  return QV_OK;
}

// Passes the pool's current and peak usage through from qvPoolUsage, together with its status. An
// instance without an env or pool gives QV_ARGERROR and leaves both outputs untouched.
int32_t VelmarInst_GetPoolUsage(VelmarInst* inst, int64_t* inUse, int64_t* peak) {
  if (Velmar_Env(inst) == nullptr || inst->state->pool == nullptr) return QV_ARGERROR;
  return qvPoolUsage(inst->state->pool, inUse, peak);
}

// Returns null for an instance Velmar_Env does not accept, the same test the other instance
// methods use before returning QV_ARGERROR.
EngineEnv* VelmarInst_GetEnv(VelmarInst* inst) { return Velmar_Env(inst); }

// A zero-filled block of the instance pool holding a copy of `tmpl`.
template <typename T>
T* CopyTable(QvPool* pool, const T& tmpl) {
  // The block is zero-filled first and then overwritten by the assignment. Each instance thus gets
  // its own writable table in its pool, and writing to it changes neither the constexpr template
  // nor any other instance.
  T* t = static_cast<T*>(qvmAlloc(pool, sizeof(T), QV_ALLOC_ZERO));
  // On a failed allocation, null is returned and FillApi's chain stops at that sub-table.
  if (t != nullptr) *t = tmpl;
  return t;
}

template <typename T>
T* AllocZero(QvPool* pool) {
  // Used for the instance, its method table, its state and its env. Zero-filling gives every
  // pointer field a null start, which the destroy and failure paths test.
  return static_cast<T*>(qvmAlloc(pool, sizeof(T), QV_ALLOC_ZERO));
}

// Fills the method table; false when a sub-table could not be allocated.
bool FillApi(QvPool* pool, VelmarApi* api) {
  // The instance-level entries point at this file's functions through QvGuarded, so a
  // std::bad_alloc inside them, for example in StdLogHandler_Create, comes back as QV_NOMEM.
  api->VelmarInst_Destroy = QvGuarded<VelmarInst_Destroy>;
  api->VelmarInst_SetLogHandler = QvGuarded<VelmarInst_SetLogHandler>;
  api->VelmarInst_GetLogHandler = QvGuarded<VelmarInst_GetLogHandler>;
  api->VelmarInst_OpenStdLogHandler = QvGuarded<VelmarInst_OpenStdLogHandler>;
  api->VelmarInst_CloseStdLogHandler = QvGuarded<VelmarInst_CloseStdLogHandler>;
  api->VelmarInst_GetPoolUsage = QvGuarded<VelmarInst_GetPoolUsage>;
  api->VelmarInst_GetEnv = QvGuarded<VelmarInst_GetEnv>;
  // The && chain stops at the first sub-table that cannot be allocated. Tables copied before it
  // stay in the pool and are freed with it, and later pointers stay null.
  return (api->graphApi = CopyTable(pool, kGraphApi)) != nullptr &&
         (api->conCompApi = CopyTable(pool, kGraphConCompApi)) != nullptr &&
         (api->biConCompApi = CopyTable(pool, kGraphBiConCompApi)) != nullptr &&
         (api->layoutApi = CopyTable(pool, kGraphLayoutApi)) != nullptr &&
         (api->arpackApi = CopyTable(pool, kGenArpackApi)) != nullptr &&
         (api->summaryApi = CopyTable(pool, kGraphSummaryApi)) != nullptr &&
         (api->matrixApi = CopyTable(pool, kGenMatrixApi)) != nullptr &&
         (api->shortPathApi = CopyTable(pool, kGraphShortPathApi)) != nullptr &&
         (api->linearAssignApi = CopyTable(pool, kGraphLinearAssignApi)) != nullptr &&
         (api->commApi = CopyTable(pool, kGraphCommApi)) != nullptr &&
         (api->centrApi = CopyTable(pool, kGraphCentrApi)) != nullptr &&
         (api->reachApi = CopyTable(pool, kGraphReachApi)) != nullptr &&
         (api->kcoreApi = CopyTable(pool, kGraphKCoreApi)) != nullptr &&
         (api->transClApi = CopyTable(pool, kGraphTransClApi)) != nullptr &&
         (api->cliqueApi = CopyTable(pool, kGraphCliqueApi)) != nullptr &&
         (api->cycleApi = CopyTable(pool, kGraphCycleApi)) != nullptr &&
         (api->mcfApi = CopyTable(pool, kGraphMCFApi)) != nullptr &&
         (api->netExApi = CopyTable(pool, kNetExApi)) != nullptr &&
         (api->mstApi = CopyTable(pool, kGraphMSTApi)) != nullptr;
}

// Makes an engine instance. A failure after the pool exists releases what
// was loaded or created outside the pool (qveaa, qvperf, the journal, in
// reverse order of creation), then the pool with everything in it, and
// raises QVEGR_INSTANCE_FAILED alone through the error sink. A null instance
// leaves errno ENOMEM when memory was the cause, as qvExtLoad does, else
// the loader's errno of the module that could not be loaded.
VelmarInst* VelmarExt_CreateInstance(VelmarExt* /*ext*/, QvJournal* errSink, int64_t /*unused1*/,
                                     int64_t /*unused2*/) {
  // Without a kernel there is no pool and no journal service, so this path sets errno and writes
  // no message.
  QvKernel* k = Host_Kernel();
  if (k == nullptr) {
    errno = EINVAL;
    return nullptr;  // not attached: there is no host to report to
  }

  // The instance pool is described as {1, 0, 0}, unlike the {0, 0, 0} of VelmarExt_pool.
  const QvPoolDesc poolDesc = {1, 0, 0};
  QvPool* pool = k->qvPoolCreate(&poolDesc, errSink, "VelmarInst_pool");
  if (pool == nullptr) {
    // Only this path writes QV_NOMEM before QVEGR_INSTANCE_FAILED. Later failures write
    // QVEGR_INSTANCE_FAILED alone.
    Jnl_PrintMsg(errSink, QV_LVL_ERROR, QV_NOMEM);
    Jnl_PrintMsg(errSink, QV_LVL_ERROR, QVEGR_INSTANCE_FAILED);
    errno = ENOMEM;
    return nullptr;
  }
  // This is the errno left when the failure is a null allocation, a failed sub-table copy or a
  // failed journal creation.
  int why = ENOMEM;  // every step but the module loads fails only for memory

  QvJournal* journal = nullptr;
  QvPerf* perf = nullptr;
  QvEaa* eaa = nullptr;
  // All three blocks come from the instance pool. Each is checked together with FillApi on the
  // next line before any is used.
  auto* inst = AllocZero<VelmarInst>(pool);
  auto* api = AllocZero<VelmarApi>(pool);
  auto* st = AllocZero<VelmarInstState>(pool);
  EngineEnv* env = nullptr;
  // journal, perf, eaa, inst, api, st and env are all declared and initialized before the first
  // goto, so no jump to fail skips an initialization. The labelled cleanup can also test each of
  // them.
  if (inst == nullptr || api == nullptr || st == nullptr || !FillApi(pool, api)) goto fail;

  {
    // The braces give jd its own scope, so the later gotos to fail do not jump past its
    // initialization.
    QvJournalDesc jd{};
    jd.bufferBytes = kJournalBufferBytes;
    // The journal comes from the kernel and is not part of the pool. That is why the failure path
    // releases it by hand before destroying the pool.
    journal = k->qvJournalCreate(&jd, errSink, "VelmarJnl");
    if (journal == nullptr) goto fail;
  }

  env = AllocZero<EngineEnv>(pool);
  if (env == nullptr) goto fail;
  // The second argument is the name's length in UTF-16 units: 6 for "qvperf", as 5 is for "qveaa"
  // below.
  perf = static_cast<QvPerf*>(k->qvExtLoad(u"qvperf", 6, errSink));
  if (perf == nullptr) {
    // errno is captured right after the failed load, because the cleanup calls on the fail path
    // could change it before it is restored.
    why = errno;
    goto fail;
  }
  eaa = static_cast<QvEaa*>(k->qvExtLoad(u"qveaa", 5, errSink));
  if (eaa == nullptr) {
    why = errno;
    goto fail;
  }

  // The fields are wired only once every step has succeeded. A failed attempt therefore never
  // leaves a half-filled instance that other code could reach.
  env->pool = pool;
  env->perf = perf;
  env->eaa = eaa;
  st->env = env;
  st->pool = pool;
  inst->journal = journal;
  inst->state = st;
  inst->api = api;
  // The caller owns the instance and ends it with api->VelmarInst_Destroy, which also frees the
  // tables and env handed out from it.
  return inst;

fail:
  // The objects made outside the pool are released in reverse order of creation: qveaa, then
  // qvperf, then the journal. Any of them may still be null, depending on which step failed.
  qvExtRelease(eaa);
  qvExtRelease(perf);
  if (journal != nullptr) journal->ops->release(journal);
  // Destroying the pool frees inst, api, st, env and any sub-tables already copied, so none of
  // them may be touched afterwards.
  qvPoolDestroy(pool);
  Jnl_PrintMsg(errSink, QV_LVL_ERROR, QVEGR_INSTANCE_FAILED);
  // errno is set last so that it reports the cause and not whatever the cleanup calls left behind.
  errno = why;
  return nullptr;
}

// ---------------------------------------------------------------- the extension object

int32_t VelmarExt_GetInterfaceVersion(void* /*obj*/, int64_t* v1, int64_t* v2, int64_t* v3) {
  // Each out-pointer is optional; a null one is skipped, and the call always returns QV_OK.
  if (v1) *v1 = 3;
  if (v2) *v2 = 2;
  if (v3) *v3 = 1;
  return QV_OK;
}

// Same contract as the interface version: null out-pointers are skipped and the status is always
// QV_OK.
int32_t VelmarExt_GetVersion(void* /*obj*/, int64_t* v1, int64_t* v2, int64_t* v3) {
  if (v1) *v1 = 1;
  if (v2) *v2 = 2;
  if (v3) *v3 = 2;
  return QV_OK;
}

// Destroys "VelmarExt_pool", which holds the object itself.
int32_t VelmarExt_Destroy(void* obj) {
  // A null object is accepted and gives QV_OK, with nothing destroyed.
  if (obj == nullptr) return QV_OK;
  // The object lives in the pool it names, so the pool pointer is read before the pool is
  // destroyed, and the object is gone once this returns.
  return qvPoolDestroy(static_cast<VelmarExt*>(obj)->pool);
}

}  // namespace

// The module entry: the host's loader calls velmar(null, errSink).
QV_EXPORT void* velmar(void* /*argument*/, QvJournal* errSink) {
  // No kernel means no pool can be made and no message can be written, so the loader just gets
  // null.
  QvKernel* k = Host_Kernel();
  if (k == nullptr) return nullptr;
  const QvPoolDesc poolDesc = {0, 0, 0};
  // The extension object gets a pool apart from any instance pool, so destroying the extension
  // frees nothing an instance owns.
  QvPool* pool = k->qvPoolCreate(&poolDesc, errSink, "VelmarExt_pool");
  if (pool == nullptr) {
    Jnl_PrintMsg(errSink, QV_LVL_ERROR, QV_NOMEM);
    return nullptr;
  }
  // A zero-filled block leaves every member not set below at null.
  auto* ext = static_cast<VelmarExt*>(qvmAlloc(pool, sizeof(VelmarExt), QV_ALLOC_ZERO));
  if (ext == nullptr) {
    Jnl_PrintMsg(errSink, QV_LVL_ERROR, QV_NOMEM);
    // The pool made just above is destroyed on this path, so a failed entry call leaves nothing
    // behind.
    qvPoolDestroy(pool);
    return nullptr;
  }
  // The three header methods are stored unwrapped. They only write integers or destroy the pool,
  // while CreateInstance below goes through QvGuarded.
  ext->header.GetInterfaceVersion = VelmarExt_GetInterfaceVersion;
  ext->header.GetVersion = VelmarExt_GetVersion;
  ext->header.Destroy = VelmarExt_Destroy;
  // VelmarExt_Destroy reads this field to find the pool that holds the object.
  ext->pool = pool;
  // Creating instances goes through QvGuarded, so a std::bad_alloc raised while an instance is
  // being built does not throw into the caller's module.
  ext->VelmarExt_CreateInstance = QvGuarded<VelmarExt_CreateInstance>;
  // The caller ends the extension through header.Destroy. Instances live in their own pools and
  // are not freed by it.
  return ext;
}
