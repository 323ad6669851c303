// NodrixInfo: the record of one procedure call, which every front-end routine
// takes first, with the input records it holds, its create and destroy, the
// timing marks and the questions several stages ask of it (what the call
// requests, its assignment).
//
// The record comes from the host's interface allocator, zero-filled: every
// field that no reader sets is zero (none). Everything else the front end
// allocates for the call lives in `pool`, and every engine object in the
// engine instance of `binding`; destroying the record releases all three.
#ifndef NODRIX_QUILLET_NDXINFO_H
#define NODRIX_QUILLET_NDXINFO_H

#include <cstdint>

#include "qv/qvproc.h"
#include "velmar/genarpackrec.h"
#include "velmar/grcentrrec.h"
#include "velmar/grsummaryrec.h"
#include "velmar/velapi.h"

struct Nodrix_QveExtObj;

struct NodrixSPOutput;  // the shortest-path output record

// A list of a parsed statement: element count and elements (host variable
// numbers for variable lists).
struct NodrixList {
  int32_t count;
  int32_t* items;
};

// Host variable descriptors read from an input data set.
struct NodrixVarDescs {
  int32_t count;
  QvVarDesc* descs;
};

// ---------------------------------------------------------------- input records
//
// Filled by the input readers, read by the checks, the runner and the
// writers.

// The links input descriptor (info->linksInput).
struct NodrixIDSGraph {
  QvPool* pool;
  QvDataSet* nodes;     // DATA_NODES or null
  QvDataSet* links;     // DATA_LINKS or null
  int32_t nodeCount;    // -1 until read
  int32_t labelLength;  // 0: no labels
  int32_t hasLinkWeights;
  int32_t nodeMode;  // -1; 1 ids, 2 numeric labels, 3 character labels, 4 ids with numeric, 5 with character labels
  int32_t linkMode;  // -1; 1 ids, 2 numeric labels, 3 character labels
};

// The node subset (info->nodeSubset). Marker arrays are null when their
// variable is absent.
struct NodrixIDSNodeSub {
  QvPool* pool;
  QvDataSet* ds;
  int32_t count;  // observations
  int32_t* nodeIds;
  int32_t* source;
  int32_t* sink;
  int32_t* reach;
  int32_t* centr;
  int32_t subsetMode;  // 1 ids, 2 numeric labels, 3 character labels
  int32_t centrCount;  // nodes whose centr marker is 1
  int32_t* centrNodes;
};

// The values of the current observation of a matrix read
// (info->matrixVarNames).
struct NodrixDSVars {
  QvPool* pool;
  int32_t numericCount;
  int32_t charCount;
  int32_t charLength;
  double* values;  // numericCount
  char** chars;    // charCount buffers of charLength bytes
};

struct NodrixInfo {
  ProcControl* proc;
  Nodrix_QveExtObj* binding;
  QvTimes times;
  double markCpu, markReal;  // milliseconds at the last mark
  double stepCpu, stepReal;  // seconds since the previous mark
  QvPool* pool;              // "NODRIX_QV_Pool"

  // Options of the NODRIX statement.
  int32_t logLevel, dbgLevel, dropSelfLinks, directed, nThreads, chunkSizeNodes, filterSubgraph, thinFormat;

  // Requests of the algorithm statements.
  int32_t doBiconcomp, centrDegree, centrEigen, centrClose, centrBetween, centrHub, centrAuth, centrInfluence,
      centrClustering, centrPageRank;
  int32_t doShortPath, spWeight, spSource, spSink, spOutFlag;
  int32_t dataCheck;
  int32_t doCommunity, commThin, layoutGrip, lapAlgorithm, doEigenvector, eigenPower, eigenMaxIter, doTransClosure,
      doReach, reachLimit, reachDigraph, reachIncludeSelf, reachEachSource, centrGrid, doSummary, centrByCluster,
      reachByCluster, summaryByCluster, commByCluster;

  // The embedded centrality parameters, filled by the CENTRALITY reader and
  // the NODRIX statement's options.
  GraphCentrParms centrParms;
  // The eigen-solver options of EIGENVECTOR; userWord holds its OUT data set.
  GenArpackOptions eigenOptions;

  NodrixIDSGraph* linksInput;
  NodrixIDSNodeSub* nodeSubset;
  NodrixDSVars* matrixVarNames;

  // Host variable numbers from the variable statements.
  int32_t* linksVarRefs[9];  // from_id, to_id, from_label, to_label, weight, weight2, lower, upper, cluster_id
  int32_t* nodesVarRefs[4];  // id, label, cluster, weight
  int32_t* weight2VarRef;

  NodrixList linksMatrixVarList, matrixVarList, lapIdList;
  QvDataSet* lapOut;

  // Input data sets.
  QvDataSet* dataMatrix;
  QvDsRead* matrixReadHandle;
  QvDataSet *dataLinksMatrix, *dataLinks, *dataNodes, *dataNodesSub;

  NodrixVarDescs linksVarDescs, nodesVarDescs;

  QvDataSet *dataEmControl, *dataEmTest;
  int32_t emVarControl, emVarTest;
  NodrixList emControlIdList, emTestIdList;

  NodrixVarDescs matrixVarDescs, matrixIdDescs;

  // Output data sets.
  QvDataSet *outLinks, *outNodes, *tcOut, *reachOutLinks, *reachOutNodes, *reachOutCounts, *reachOutCounts1,
      *reachOutCounts2, *spOut, *commOutLevel, *commOutCommunity, *commOutOverlap, *commOutCommLinks, *summaryOut,
      *cliqueOut, *cycleOut, *mstOut;
  NodrixSPOutput* spOutput;

  // Engine objects.
  Graph* graph;
  GraphThin* thin;
  // On the thin graph alone, its links merged as the full graph merges
  // them, when any row merges or drops; null otherwise (input/ndxmerge.h).
  GraphThin* mergedThin;
  GraphParms* graphParms;
  GenMatrix* eigenMatrix;
  GenArpack* arpack;
  double* powerVector;
  double powerValue;
  GraphCentr* centr;
  GraphConComp* concompResult;
  GraphConCompParms* concompParms;
  GraphBiConComp* biconcompResult;
  GraphBiConCompParms* biconcompParms;
  GraphShortPath* shortPathObj;
  GraphShortPathParms* shortPathParms;
  GraphKCore* kcoreResult;
  GraphKCoreParms* kcoreParms;
  GraphClique* cliqueResult;
  GraphCliqueParms* cliqueParms;
  GraphCycle* cycleResult;
  GraphCycleParms* cycleParms;
  GraphComm* commResult;
  GraphCommParms* commParms;
  GraphMCF* mcfResult;
  GraphMCFParms* mcfParms;
  GraphMST* mstResult;
  GraphMSTParms* mstParms;
  GraphLayout* layout;
  GraphLinearAssign* lap;
  int32_t emOperator;
  GraphLAP* lapCore;
  int32_t emOperatorCopy;
  GraphTransCl* tcResult;  // the links the transitive closure adds
  GraphReach* reachObj;
  GraphReach* reachObj2;
  GraphSummary* summaryResult;

  GraphSummaryParms summaryParms;  // the SUMMARY request, read by the summary driver
  int32_t* clusterIds;  // one per node
  int32_t clusterIdCount;

  // Link arrays of the full graph cached by the links output.
  int32_t* linkPairs;
  double* linkWeights;
  double* linkWeights2;
};

// Creates the record for a call (interface allocator, zero-filled): first
// timing mark, the pool "NODRIX_QV_Pool" and the engine binding. Null with
// *code NODRX_RC_NOMEM or NODRX_RC_ERROR on failure, nothing left behind;
// failing steps are reported when dbgLevel >= 1.
NodrixInfo* NodrixInfo_Create(QvAllocator* allocator, ProcControl* proc, int32_t dbgLevel, int32_t* code);

// Releases the node labels, the community result, the engine binding (and
// with its instance every engine object), the pool and the record.
// Null-safe; also takes a record whose creation stopped part-way.
void NodrixInfo_Destroy(NodrixInfo* info);

// The node-label map of the call: the full graph's when it holds labels,
// else the thin graph's; null without either graph.
GraphNodeLabels* NodrixInfo_NodeLabels(VelmarInst* inst, Graph* graph, GraphThin* thin);

// The engine instance of the call's binding; null without one.
VelmarInst* NodrixInfo_Instance(const NodrixInfo* info);

// An engine failure of a step: reported under the step's label when the
// debug level is 1 or more, and returned mapped to a front-end code.
int32_t NodrixInfo_EngineFail(const NodrixInfo* info, int32_t status, const char* label);

// A timing mark: the CPU and real time since the previous mark become
// stepCpu and stepReal and the timing line `label` prints at LOGLEVEL >= 1.
// A null label only moves the mark.
void Nodrix_TimeMark(NodrixInfo* info, const char* label);

// ---------------------------------------------------------------- what the call asks for

// 1 when any centrality metric is requested (CENTRALITY with a metric), else 0.
int32_t NodrixInfo_AnyCentrality(const NodrixInfo* info);

// 1 when communities are the only graph algorithm requested, else 0.
int32_t NodrixInfo_CommunityOnly(const NodrixInfo* info);

// 1 when connected components are the only graph algorithm requested, else 0.
int32_t NodrixInfo_ConCompOnly(const NodrixInfo* info);

// The assignment of a call, whichever record holds it (the sparse core
// record when present, else the dense one): sizes, cost rows, bigM, the
// caller column of each caller row (or -1) and, for a graph, the nodes.
struct NodrixLapView {
  double** costRows;  // null for the graph form or without a problem
  int32_t numRows, numCols;
  double bigM;
  const int32_t* assign;
  Graph* graph;
  const int32_t* rowNodes;
  const int32_t* colNodes;
  int32_t status, solved;
};
// All zero (no costRows, no assign) without a problem.
NodrixLapView Nodrix_LapView(const NodrixInfo* info);

// Option slots and flag bits of the NODRIX statement.
enum NodrixProcSlot : int32_t {
  NODRIX_SLOT_DATA_LINKS = 1,
  NODRIX_SLOT_DATA_NODES = 2,
  NODRIX_SLOT_DATA_NODES_SUB = 3,
  NODRIX_SLOT_DATA_LINKS_MATRIX = 4,
  NODRIX_SLOT_DATA_MATRIX = 5,
  NODRIX_SLOT_DATA_EM_CONTROL = 6,
  NODRIX_SLOT_DATA_EM_TEST = 7,
  NODRIX_SLOT_OUT_NODES = 8,
  NODRIX_SLOT_OUT_LINKS = 9,
  NODRIX_SLOT_LOGLEVEL = 21,
  NODRIX_SLOT_DBGLEVEL = 22,
  NODRIX_FLAG_INCLUDE_SELFLINK = 23,
  NODRIX_SLOT_GRAPH_DIRECTION = 24,
  NODRIX_SLOT_DATA_CHECK = 25,
  NODRIX_SLOT_NTHREADS = 26,
  NODRIX_SLOT_CHUNKSIZE_NODES = 27,
  NODRIX_SLOT_LAYOUT_GRIP = 38,
  NODRIX_SLOT_FILTER_SUBGRAPH = 39,
  NODRIX_SLOT_GRAPH_INTERNAL_FORMAT = 40,
  NODRIX_SLOT_LINKS_MATRIX_VARS = 100,  // filled through QvDs_Query, not by the parser
  NODRIX_SLOT_MATRIX_VARS = 101,
};

#endif
