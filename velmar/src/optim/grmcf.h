// Minimum-cost network flow: the parameters GraphMCFParms, the problem and
// result record GraphMCF, the driver that splits a thin graph into connected
// components, and the primal network simplex that solves one record.
//
// A thin graph is the network: link k is an arc from `from[k]` to `to[k]`
// with cost `weight[k]` (1 without weights) and flow bounds `lower[k]` (0
// without) .. `upper[k]` (unbounded without; a bound at or beyond +-1e20 is
// infinite, a finite one of magnitude above 1e15 is refused); node i has
// the supply range `nodeWeights[i]` .. `nodeUpper[i]` (the lower bound
// again without upper bounds, 0 without node weights). The net outflow of a
// node (out minus in) must lie in its range.
//
// Ownership: every record lives in the parameters' pool. A problem record
// owns its component records, the component parameters, the maps and every
// simplex array; QVGR_GraphMCF_Free releases all of it (null and partly
// built records accepted). A create that fails part-way returns what it
// built with the failing status. The total clock handed to create stays the
// caller's; a null clock skips the time-limit checks.
//
// A record is solved once: initialisation rewrites its capacities, costs and
// supplies, so a second QVGR_GraphMCF_Solve of a solved record gives
// QV_ARGERROR. Infeasibility, unboundedness, the time limit and an
// interrupt are solver statuses (GraphMCF::solverStatus), not errors.
#ifndef VELMAR_GRMCF_H
#define VELMAR_GRMCF_H

#include <cstddef>
#include <cstdint>

#include "base/grcontain.h"
#include "base/grtimer.h"
#include "qv/qvstatus.h"
#include "velmar/grthinrec.h"
#include "velmar/velapi.h"

// Parameter ids.
constexpr int32_t kMcfParmContext = 2;   // SetPtr: interrupt context
constexpr int32_t kMcfParmCallback = 3;  // SetCallback: interrupt callback
constexpr int32_t kMcfParmMsgLevel = 4;
constexpr int32_t kMcfParmLogFreq = 5;
constexpr int32_t kMcfParmLogLevel = 6;
constexpr int32_t kMcfParmUseRealTime = 7;
constexpr int32_t kMcfParmReserved8 = 8;
constexpr int32_t kMcfParmDebugLevel = 9;
constexpr int32_t kMcfParmNoSplit = 10;
constexpr int32_t kMcfParmTimeLimit = 11;
constexpr int32_t kMcfParmObjConst = 12;
constexpr int32_t kMcfParmObjMult = 13;

// Solver statuses.
constexpr int32_t kMcfNotSolved = 0;
constexpr int32_t kMcfEmpty = 1;
constexpr int32_t kMcfInfeasible = 2;
constexpr int32_t kMcfOptimal = 3;
constexpr int32_t kMcfUnbounded = 4;
constexpr int32_t kMcfTimeLimit = 5;
constexpr int32_t kMcfInterrupted = 6;

struct GraphMCFParms {
  EngineEnv* env;
  int32_t    msgLevel;     // 4: numbered messages (sizes >= 1, per component and times >= 2)
  int32_t    logFreq;      // 5: iteration log period; -1 automatic, 0 none
  int32_t    logLevel;     // 6: 2 component log, >= 3 iteration log
  int32_t    useRealTime;  // 7: times and the limit in wall-clock seconds
  int32_t    reserved8;    // 8: stored only
  int32_t    debugLevel;   // 9: traces at level 0
  int32_t    noSplit;      // 10: one problem, no component search
  double     timeLimit;    // 11: seconds
  double     objConst;     // 12
  double     objMult;      // 13
};

struct GraphMCF {
  EngineEnv*     env;
  Timer*         ownTimer;
  Timer*         totalTimer;     // the caller's, shared with the components; null skips the limit
  GraphMCFParms* parms;
  const double*  lpColLower;     // constraint-matrix entries only
  const char*    lpRowSense;
  int32_t        compIndex;      // -1 for the problem record
  int32_t        initialised;
  int32_t        nOrigRows, nOrigCols, nNetRows, nNetCols;
  int32_t        numEq, numGeq, numLeq;
  int32_t        allEq, allLeq, allGeq;
  GraphMCF**     comps;
  GraphMCFParms* compParms;
  int32_t        numComps;
  int32_t*       nodeMap;        // component node i is problem node nodeMap[i]
  int32_t*       arcMap;         // component arc i is problem arc arcMap[i]
  int32_t*       netToLpColInd;
  int32_t*       netToLpRowInd;
  int32_t*       rowFlip;
  int32_t        solverStatus;
  double         primalObj;
  double         dualObj;
  double         boundInfeas;
  double         supplyInfeas;
  double         dualInfeas;
  int32_t        iterations;
  double         solveTime;
  char           basisCodes[4];
  int32_t        node_num;
  int32_t        node_numNoDum;
  int32_t        _arc_num;
  // Network simplex data: arc arrays hold m + 2n entries, node arrays n + 1
  // (the root is node n).
  int32_t        _all_arc_num;
  int32_t        _search_arc_num;
  int32_t        hasLower;
  double         _sum_supply[2];
  int32_t*       arcPos;         // m: internal position of input arc i
  int32_t*       _arc_src;
  int32_t*       _arc_tgt;
  double*        _arc_lower;     // m, input bounds
  double*        _arc_upper;
  double*        _arc_cap;
  double*        _cost;
  double*        _supply[2];     // lower and upper supply bound per node
  double*        _arc_flow;
  double*        _potential;
  double*        _row_act;
  int32_t*       _tree_parent;
  int32_t*       _tree_arc;
  int32_t*       _thread_next;
  int32_t*       _thread_prev;
  int32_t*       _subtree_size;
  int32_t*       _subtree_last;
  int8_t*        _tree_dir;      // 1 the tree arc leaves the node, -1 it enters
  int8_t*        _arc_state;     // 1 at lower, 0 tree, -1 at upper
  int32_t        _root;
  IntVec*        dirtyRevs;
  int32_t        in_arc, join;
  double         delta;
  int32_t        u_in, v_in, u_out, v_out;
  int32_t        _scan_pos;
  int32_t        _block_len;
  // Arcs with lower bound <= -1e11 and upper bound < 1e11 are solved in the
  // reverse direction with negated cost (flow upper - x) and put back before
  // anything reads the solution.
  int32_t        numFlipped;
  int32_t        flipsActive;
  // Arcs without either bound (free arcs) shift no supply: they start at
  // flow 0, halfway along their held range, and are pivoted into the tree
  // before the search; while `freeActive` their flows are held as x - lower.
  int32_t        numFree;
  int32_t        freeActive;
  int32_t        solved;         // a second solve is refused
  // The thin graph's last node is an added root node that stands for no
  // row (constraint-matrix entries; on a component record: it holds it).
  // Kept here, not in the caller's parameters, which may serve other
  // problems.
  int32_t        hasArtRoot;
  // Constraint-matrix records (grmcflp.h): per problem arc its column and
  // per problem node its row, kept also when `noSplit` leaves the public
  // maps out; per column 1 when it was solved reflected (x' = -x); per row
  // the scale its node was divided by (1 outside the network).
  int32_t*       lpArcCol;
  int32_t*       lpNodeRow;
  int8_t*        colReflected;
  double*        rowScale;
  // Supply bounds and flow changes at or beyond `bigBound` count as
  // unbounded, infinite bounds are held as `heldBound`: 16 and 128 times the
  // power of two above the record's finite bounds and supplies summed, so
  // that no finite quantity is taken as infinite.
  double         bigBound;
  double         heldBound;
  // The tolerances of the flow and cost decisions, relative to the
  // problem's own scales (see GraphMCF_CreateCompState and GraphMCF_Init):
  // half the grid of the data when every value is a multiple of one power of
  // two and every sum stays exact, else 2^-40 of the largest flow quantity
  // and 2^-30 of the largest cost, each rounded down to a power of two.
  double         tolFlow;
  double         tolCost;
  double         art;            // the cost of an artificial arc
  int32_t        leavesUpper;    // the pivot's leaving arc ends at its upper bound
  // Arrays by node that exist while the record is solved (null otherwise),
  // one block that `treeUp` heads.
  // The flow of each node's tree arc towards its parent (`treeUp`, dir x
  // flow) between its bounds (`treeUpLo` <= 0 <= `treeUpHi`, one of them 0,
  // the other +-cap), so that the path walks read a room without looking at
  // the direction; _arc_flow of the tree arcs is brought up to date when the
  // pivots stop and for the iteration log.
  double*        treeUp;         // n + 1
  double*        treeUpLo;       // n + 1
  double*        treeUpHi;       // n + 1
  // The pivot's two tree paths, from the entering arc's source and target up
  // to (not including) the join node, as the join search walked them; the
  // leaving arc's node is at `outPos` of the path of u_in.
  int32_t*       pathSrc;        // n + 1
  int32_t*       pathTgt;        // n + 1
  int32_t        pathSrcLen, pathTgtLen;
  int32_t        outPos;
};

// ---------------------------------------------------------------- parameters

GraphMCFParms* GraphMCFParms_Create(EngineEnv* env, int32_t* status);
GraphMCFParms* QVGR_GraphMCFParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_GraphMCFParms_Free(GraphMCFParms* parms);
// Ids 4-10 (ints), 11-13 (doubles); other ids QV_ARGERROR without printing.
int32_t QVGR_GraphMCFParms_SetInt(GraphMCFParms* parms, int32_t id, int32_t value);
int32_t QVGR_GraphMCFParms_SetDouble(GraphMCFParms* parms, int32_t id, double value);
// Into the shared EngineEnv: 0 pool, 1 LogHandler, 2 interrupt context.
int32_t QVGR_GraphMCFParms_SetPtr(GraphMCFParms* parms, int32_t id, void* ptr);
// Id 3: the interrupt callback in the shared EngineEnv, called every 10000
// iterations with (context, iteration count); nonzero interrupts.
int32_t QVGR_GraphMCFParms_SetCallback(GraphMCFParms* parms, int32_t id, McfInterruptFn callback);

// ---------------------------------------------------------------- problems

// The problem record of a thin graph: one record with the simplex arrays, or
// with several connected components (links taken as undirected) one record
// per component. QV_ARGERROR without graph, parameters or environment.
GraphMCF* QVGR_GraphMCF_Create(GraphThin* thin, GraphMCFParms* parms, Timer* totalTimer, int32_t* status);
// QVGR_GraphMCF_Create with the constraint-matrix sizes set before the split
// (the network-size messages report them) and the added root node recorded.
// Without a thin graph the record is empty (solverStatus 1).
GraphMCF* GraphMCF_CreateWithSizes(GraphThin* thin, GraphMCFParms* parms, Timer* totalTimer, int32_t nOrigRows,
                                   int32_t nOrigCols, int32_t nNetRows, int32_t nNetCols, int32_t hasArtRoot,
                                   int32_t* status);
// The records no longer refer to a clock that is going away.
void GraphMCF_ForgetTotalTimer(GraphMCF* mcf);
int32_t QVGR_GraphMCF_Free(GraphMCF* problem);
// Create and solve with a clock of its own, which is gone when this returns:
// the records no longer refer to it.
GraphMCF* QVGR_GraphMCF_CalcMcf(GraphThin* thin, GraphMCFParms* parms, int32_t* status);
// Solves every component in order; 0 or the first failing status.
int32_t QVGR_GraphMCF_Solve(GraphMCF* problem, GraphMCFParms* parms);
// New costs before solving. Without components: arc a (each listed arc, or
// 0..count-1 without a list) gets costs[a]; with components the list must
// be null and component arcs take costs[problem arc] for problem arcs below
// count. An arc outside 0..m-1 gives QV_ARGERROR.
int32_t QVGR_GraphMCF_SetCosts(GraphMCF* problem, int32_t count, const int32_t* arcList, const double* costs);
int32_t QVGR_GraphMCF_SetBasisCodes(GraphMCF* problem, char basic, char atUpper, char atLower, char fourth);

double* QVGR_GraphMCF_GetFlows(GraphMCF* problem);
int32_t QVGR_GraphMCF_GetStatus(GraphMCF* problem);
int32_t QVGR_GraphMCF_GetNumIterations(GraphMCF* problem);
double QVGR_GraphMCF_GetObjective(GraphMCF* problem);
double QVGR_GraphMCF_GetBoundInfeas(GraphMCF* problem);
double QVGR_GraphMCF_GetSupplyInfeas(GraphMCF* problem);
double QVGR_GraphMCF_GetDualInfeas(GraphMCF* problem);
double QVGR_GraphMCF_GetSolveTime(GraphMCF* problem);
int32_t* QVGR_GraphMCF_GetIndexMap(GraphMCF* problem);
int32_t QVGR_GraphMCF_GetLPCounts(GraphMCF* problem, int32_t* origRows, int32_t* origCols, int32_t* netRows,
                                  int32_t* netCols);

// ---------------------------------------------------------------- network simplex

// Builds one record's arrays from the given nodes and links of the thin
// graph (all of them when the lists are null).
[[nodiscard]] int32_t GraphMCF_CreateCompState(GraphMCF* mcf, const GraphThin* thin, int32_t n, const int32_t* nodes,
                                               int32_t m, const int32_t* links, const int32_t* localOf);
// Init, simplex and the measures of one record.
[[nodiscard]] int32_t GraphMCF_SolveComp(GraphMCF* mcf, GraphMCFParms* parms);
// 1 ready, 0 infeasible (solverStatus is then set by the caller).
int32_t GraphMCF_Init(GraphMCF* mcf, GraphMCFParms* parms);
[[nodiscard]] int32_t GraphMCF_Simplex(GraphMCF* mcf, GraphMCFParms* parms);
// 1 continue, 0 stop (unbounded, or a failure in *status).
int32_t GraphMCF_InitialPivots(GraphMCF* mcf, GraphMCFParms* parms, int32_t* status);
bool GraphMCF_FindEnteringArc(GraphMCF* mcf);
void GraphMCF_FindJoinNode(GraphMCF* mcf);
bool GraphMCF_FindLeavingArc(GraphMCF* mcf);
void GraphMCF_ChangeFlow(GraphMCF* mcf, bool change);
[[nodiscard]] int32_t GraphMCF_UpdateTree(GraphMCF* mcf);
void GraphMCF_UpdatePotential(GraphMCF* mcf);
// The spanning tree's invariants: the thread visits every node once from the
// root, _thread_prev inverts _thread_next, subtree sizes and last nodes match
// the parents, each node keeps its tree arc's bounds. Debug builds check it
// after every pivot.
bool GraphMCF_CheckTree(const GraphMCF* mcf);

void GraphMCF_ComputeRowActivity(GraphMCF* mcf);
void GraphMCF_SupplyInfeas(GraphMCF* mcf, GraphMCFParms* parms);
void GraphMCF_BoundInfeas(GraphMCF* mcf, GraphMCFParms* parms);
void GraphMCF_DualInfeas(GraphMCF* mcf, GraphMCFParms* parms);
void GraphMCF_PrimalObjective(GraphMCF* mcf, GraphMCFParms* parms);
void GraphMCF_DualObjective(GraphMCF* mcf, GraphMCFParms* parms);
void GraphMCF_LogIterHeader(GraphMCF* mcf, GraphMCFParms* parms);
void GraphMCF_LogIter(GraphMCF* mcf, GraphMCFParms* parms);

// Reporting helpers of the family's sources.
namespace mcf_detail {

// A numbered message through the environment's LogHandler.
template <typename... A>
void Msg(const EngineEnv* env, int32_t level, int32_t number, A... args) {
  if (env != nullptr && env->log != nullptr) env->log->PrintMsg(env->log, level, QVEGR_MSG(number), args...);
}

// A diagnostic line at level 0.
template <size_t N, typename... A>
void Trace(const EngineEnv* env, const char16_t (&fmt)[N], A... args) {
  if (env != nullptr && env->log != nullptr)
    env->log->PrintText(env->log, LOG_LEVEL_TEXT, fmt, static_cast<int32_t>(N - 1), args...);
}

// CPU or, with useRealTime, real seconds of a clock; 0 without one.
inline double Seconds(Timer* timer, const GraphMCFParms* parms) {
  if (timer == nullptr) return 0.0;
  return parms->useRealTime != 0 ? Timer_RealSeconds(timer) : Timer_CpuSeconds(timer);
}

}  // namespace mcf_detail

#endif
