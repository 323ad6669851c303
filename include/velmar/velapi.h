/*
** The engine's API: the extension object VelmarExt, the instance VelmarInst
** and its method table VelmarApi with the 19 sub-tables, one per object
** family. The front end and the grid executors reach the engine only
** through these tables.
**
** Loading: the host loads the module "velmar" (qvextent, then the entry
** velmar(null, errSink)), which returns a VelmarExt. Its CreateInstance
** makes a VelmarInst with its own pool "VelmarInst_pool", the journal
** "VelmarJnl" and an EngineEnv holding the pool, no LogHandler and the
** qvperf and qveaa handles. On failure it returns null, raises 0x82FFF3EA
** (QVEGR_INSTANCE_FAILED) through the error sink and leaves nothing behind.
** The error sink may be null everywhere; failures are then only returned.
**
** Conventions of every sub-table:
** - Every engine object lives in the instance pool and dies, at the latest,
**   with VelmarInst_Destroy; a Free slot releases it earlier.
** - Forwarder slots take the VelmarInst first and hand the instance's
**   EngineEnv to the implementing operation; every other slot takes the
**   objects themselves, which carry their environment.
** - Creators take a status out-parameter (int32_t*) last and return the
**   object, or null with the status set; some return a partly built object
**   with a failing status, which the caller frees (the family's header says
**   which).
** - Parameter objects: Create, Free (null-safe, returns 0), SetInt/GetInt
**   by numeric id, SetPtr id 0 (pool) and id 1 (LogHandler) of the shared
**   EngineEnv. An unknown id gives QV_ARGERROR (0x803FC003) and prints it at
**   level 4 through the LogHandler when one is set.
** - Other slots return a status (0 success, qvstatus.h) unless the comment
**   names a value.
** - Slots of a family that the engine does not provide return QV_NOTIMPL
**   (creators: null with QV_NOTIMPL in the status out; getters 0 or null).
*/
#ifndef VELMAR_VELAPI_H
#define VELMAR_VELAPI_H

#include <stddef.h>
#include <stdint.h>

#include "qv/qvext.h"
#include "qv/qvkernel.h"
#include "velmar/grparmsrec.h"
#include "velmar/loghandler.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- engine objects */

/* Each family's own header defines the records that callers read directly. */
typedef struct Graph               Graph;
typedef struct GraphLink           GraphLink;
typedef struct GraphThin           GraphThin;
typedef struct GraphNodeLabels     GraphNodeLabels;
typedef struct GraphConCompParms   GraphConCompParms;
typedef struct GraphConComp        GraphConComp;
typedef struct GraphConCompWork    GraphConCompWork;
typedef struct GraphBiConCompParms GraphBiConCompParms;
typedef struct GraphBiConComp      GraphBiConComp;
typedef struct GraphBiConCompWork  GraphBiConCompWork;
typedef struct GraphLayout         GraphLayout;
typedef struct GenArpack           GenArpack;
typedef struct GenArpackOptions    GenArpackOptions;
typedef struct GraphSummary        GraphSummary;
typedef struct GraphSummaryParms   GraphSummaryParms;
typedef struct GenMatrix           GenMatrix;
typedef struct GraphShortPathParms GraphShortPathParms;
typedef struct GraphShortPath      GraphShortPath;
typedef struct PtrQueue            PtrQueue;
typedef struct GraphLinearAssign   GraphLinearAssign;
typedef struct GraphLAP            GraphLAP;
typedef struct GraphCommParms      GraphCommParms;
typedef struct GraphComm           GraphComm;
typedef struct GraphCentr          GraphCentr;
typedef struct GraphCentrParms     GraphCentrParms;
typedef struct GraphReach          GraphReach;
typedef struct GraphReachSource    GraphReachSource;
typedef struct GraphKCoreParms     GraphKCoreParms;
typedef struct GraphKCore          GraphKCore;
typedef struct GraphTransCl        GraphTransCl;
typedef struct GraphCliqueParms    GraphCliqueParms;
typedef struct GraphClique         GraphClique;
typedef struct GraphCycleParms     GraphCycleParms;
typedef struct GraphCycle          GraphCycle;
typedef struct GraphMCFParms       GraphMCFParms;
typedef struct GraphMCF            GraphMCF;
typedef struct Timer               Timer;
typedef struct NetExParms          NetExParms;
typedef struct NetEx               NetEx;
typedef struct GraphMSTParms       GraphMSTParms;
typedef struct GraphMST            GraphMST;

typedef struct VelmarInst      VelmarInst;
typedef struct VelmarInstState VelmarInstState;  /* the engine's own */
typedef struct VelmarApi       VelmarApi;

/* Operator of the eigen-solver: y = OP x over n entries; 0 on success. */
typedef int32_t (*GenArpackOpFn)(double* y, const double* x, int32_t n, void* data);

/* ---------------------------------------------------------------- GraphApi (slot 7)
**
** Graph parameters, the adjacency-list graph, the thin graph (parallel link
** arrays) and node labels. Graphs and thin graphs are built from a
** GraphParms and keep it; freeing a graph frees neither its GraphParms nor
** its GraphThin. Labels are text (NUL-terminated bytes) or numbers (the 8
** bytes of a double), as the label type says.
*/
typedef struct GraphApi {
  GraphParms*      (*QVGR_GraphParms_Create)(VelmarInst* inst, int32_t* status);                  /* 0  defaults: id 4 = 1, others 0 */
  int32_t          (*QVGR_GraphParms_Free)(GraphParms* parms);                                    /* 1  null-safe, 0 */
  int32_t          (*QVGR_GraphParms_SetInt)(GraphParms* parms, int32_t id, int32_t value);       /* 2  ids 2-17, 20-28 */
  int32_t          (*QVGR_GraphParms_SetPtr)(GraphParms* parms, int32_t id, void* ptr);           /* 3  0 pool, 1 LogHandler */
  int32_t          (*QVGR_GraphParms_GetInt)(GraphParms* parms, int32_t id, int32_t* status);     /* 4  value of an id */
  Graph*           (*QVGR_Graph_Create)(GraphParms* parms, int32_t n, int32_t* status);           /* 5  empty graph of n nodes */
  Graph*           (*QVGR_Graph_CreateFromGraphThin)(GraphThin* thin, GraphParms* parms, int32_t* status); /* 6 */
  int32_t          (*QVGR_Graph_IsBipartite)(Graph* graph, GraphThin* thin, int32_t* status);     /* 7  1 when no link head is a tail */
  int32_t          (*QVGR_Graph_Free)(Graph* graph);                                              /* 8  null-safe, 0 */
  GraphLink*       (*QVGR_Graph_AddLink)(Graph* graph, int32_t from, int32_t to, int32_t* status); /* 9 the new or existing link */
  GraphLink*       (*QVGR_Graph_AddLinkWeighted)(Graph* graph, int32_t from, int32_t to, double weight, double weight2,
                                                 int32_t* status);                                /* 10 */
  int32_t          (*QVGR_Graph_GetNumNodes)(Graph* graph);                                       /* 11 node count */
  int32_t          (*QVGR_Graph_GetNumLinks)(Graph* graph);                                       /* 12 link count */
  GraphNodeLabels* (*QVGR_Graph_GetNodeLabels)(Graph* graph);                                     /* 13 labels or null */
  double*          (*QVGR_Graph_GetNodeWeights)(Graph* graph);                                    /* 14 node weights or null */
  int32_t          (*QVGR_Graph_PopulateLinkArray)(Graph* graph, int32_t* ends, double* weights, double* weights2); /* 15 */
  GraphLink*       (*QVGR_Graph_FindLink)(Graph* graph, int32_t from, int32_t to, int32_t* status); /* 16 link or null */
  double           (*QVGR_Graph_GetLinkWeight)(GraphLink* link, Graph* graph);                    /* 17 weight, 1.0 undeclared */
  int32_t          (*QVGR_Graph_Print)(Graph* graph);                                             /* 18 debug dump at level 0 */
  double           (*QVGR_Graph_FindLinkWeight)(Graph* graph, int32_t from, int32_t to, int32_t* status); /* 19 */
  GraphThin*       (*QVGR_GraphThin_Create2)(GraphParms* parms, int32_t nodeCapacity, int32_t linkCapacity,
                                             int32_t* status);                                    /* 20 from ids 22-28 */
  GraphThin*       (*QVGR_GraphThin_CreateFromLP)(VelmarInst* inst, int32_t logLevel, int32_t ncols, int32_t nrows,
                                                  int64_t unused, const double* cost, const double* lower,
                                                  const double* upper, const double* rhs, const double* range,
                                                  const char* sense, const double* values, const int32_t* rowIndex,
                                                  const int32_t* colLength, const int32_t* colStart, int32_t nNetRows,
                                                  const int32_t* netRows, int32_t nNetCols, const int32_t* netCols,
                                                  const int32_t* rowFlip, const double* rowScale, int32_t* rowToNode,
                                                  int32_t* status);                               /* 21 network part of an LP */
  int32_t          (*QVGR_GraphThin_Free)(GraphThin* thin);                                       /* 22 null-safe, 0 */
  int32_t          (*QVGR_GraphThin_AddLink)(GraphThin* thin, int32_t from, int32_t to, double weight, double weight2); /* 23 */
  int32_t          (*QVGR_GraphThin_AddLinkWithBounds)(GraphThin* thin, int32_t from, int32_t to, double weight,
                                                       double weight2, double lower, double upper); /* 24 */
  int32_t          (*QVGR_GraphThin_AddLinkUseLabel)(GraphThin* thin, const void* fromLabel, const void* toLabel,
                                                     double weight, double weight2, double lower, double upper); /* 25 */
  int32_t          (*QVGR_GraphThin_AddLinkByLabelNoBounds)(GraphThin* thin, const void* fromLabel,
                                                            const void* toLabel, double weight, double weight2); /* 26 */
  int32_t          (*QVGR_GraphThin_AddLinkByLabel)(GraphThin* thin, const void* fromLabel, const void* toLabel,
                                                    double weight, double weight2, double lower, double upper); /* 27 */
  int32_t          (*QVGR_GraphThin_CreateNodeWeight)(GraphThin* thin, int32_t capacity);         /* 28 */
  int32_t          (*QVGR_GraphThin_SetNodeWeight)(GraphThin* thin, int32_t id, double value);    /* 29 grows the array */
  int32_t          (*QVGR_GraphThin_CreateNodeWeightsAtConst)(GraphThin* thin, double value);     /* 30 */
  int32_t          (*QVGR_GraphThin_GetNumNodes)(GraphThin* thin);                                /* 31 node count */
  int32_t          (*QVGR_GraphThin_GetNumLinks)(GraphThin* thin);                                /* 32 link count */
  double*          (*QVGR_GraphThin_GetNodeWeights)(GraphThin* thin);                             /* 33 node-weight array */
  GraphNodeLabels* (*QVGR_GraphThin_GetNodeLabels)(GraphThin* thin);                              /* 34 its labels */
  GraphNodeLabels* (*QVGR_GraphNodeLabels_Create)(VelmarInst* inst, int32_t capacity, int32_t labelLength,
                                                  int32_t type, int32_t* status);                 /* 35 type 1 text, 2 number */
  int32_t          (*QVGR_GraphNodeLabels_Free)(GraphNodeLabels* labels);                         /* 36 null-safe */
  int32_t          (*QVGR_GraphNodeLabels_AddNode)(GraphNodeLabels* labels, const void* label, int32_t id); /* 37 */
  void**           (*QVGR_GraphNodeLabels_GetLabels)(GraphNodeLabels* labels);                    /* 38 label copies by id */
  int32_t          (*QVGR_GraphNodeLabels_GetNodeId)(GraphNodeLabels* labels, const void* label, int32_t* status); /* 39 id or -1 */
  int32_t          (*QVGR_Graph_CreateAdjList)(Graph* graph);                                     /* 40 neighbour-id caches */
} GraphApi;

/* ---------------------------------------------------------------- GraphConCompApi (slot 8)
**
** Connected components (strong components on a directed graph) of a graph
** or, when the graph is null, of a thin graph (directed when parameter id 3
** is 1). The result holds the number
** of components and a component id per node. A workspace may be made once
** and lent to CalcCompInto; one made by a Calc operation is freed there.
*/
typedef struct GraphConCompApi {
  GraphConCompParms* (*QVGR_GraphConCompParms_Create)(VelmarInst* inst, int32_t* status);         /* 0 */
  int32_t            (*QVGR_GraphConCompParms_Free)(GraphConCompParms* parms);                    /* 1 */
  int32_t            (*QVGR_GraphConCompParms_GetInt)(GraphConCompParms* parms, int32_t id, int32_t* status); /* 2 ids 2, 3 */
  int32_t            (*QVGR_GraphConCompParms_SetInt)(GraphConCompParms* parms, int32_t id, int32_t value); /* 3 ids 2, 3 */
  int32_t            (*QVGR_GraphConCompParms_SetPtr)(GraphConCompParms* parms, int32_t id, void* ptr); /* 4 */
  GraphConCompWork*  (*QVGR_GraphConComp_CreateWork)(Graph* graph, GraphThin* thin, GraphConCompParms* parms,
                                                     int32_t* status);                            /* 5 */
  int32_t            (*QVGR_GraphConComp_FreeWork)(GraphConCompWork* work);                       /* 6 */
  GraphConComp*      (*QVGR_GraphConComp_Create)(Graph* graph, GraphThin* thin, GraphConCompParms* parms,
                                                 int32_t* status);                                /* 7 */
  int32_t            (*QVGR_GraphConComp_Free)(GraphConComp* comp);                               /* 8 */
  GraphConComp*      (*QVGR_GraphConComp_CalcComp)(Graph* graph, GraphThin* thin, GraphConCompParms* parms,
                                                   int32_t* status);                              /* 9 */
  int32_t            (*QVGR_GraphConComp_CalcCompInto)(Graph* graph, GraphThin* thin, GraphConCompParms* parms,
                                                       GraphConComp* comp, GraphConCompWork* work); /* 10 */
  int32_t            (*QVGR_GraphConComp_GetNumComp)(GraphConComp* comp);                         /* 11 number of components */
  int32_t*           (*QVGR_GraphConComp_GetNodeComp)(GraphConComp* comp);                        /* 12 component id per node */
} GraphConCompApi;

/* ---------------------------------------------------------------- GraphBiConCompApi (slot 9)
**
** Biconnected components of an undirected graph: a component id per link
** (by link number) and an articulation flag per node. Slot 2 is empty.
*/
typedef struct GraphBiConCompApi {
  GraphBiConCompParms* (*QVGR_GraphBiConCompParms_Create)(VelmarInst* inst, int32_t* status);     /* 0 */
  int32_t              (*QVGR_GraphBiConCompParms_Free)(GraphBiConCompParms* parms);              /* 1 */
  void                 (*empty2)(void);                                                           /* 2 always null */
  int32_t              (*QVGR_GraphBiConCompParms_SetPtr)(GraphBiConCompParms* parms, int32_t id, void* ptr); /* 3 */
  GraphBiConCompWork*  (*QVGR_GraphBiConComp_CreateWork)(Graph* graph, GraphBiConCompParms* parms, int32_t* status); /* 4 */
  int32_t              (*QVGR_GraphBiConComp_FreeWork)(GraphBiConCompWork* work);                 /* 5 */
  GraphBiConComp*      (*QVGR_GraphBiConComp_Create)(Graph* graph, GraphBiConCompParms* parms, int32_t* status); /* 6 */
  int32_t              (*QVGR_GraphBiConComp_Free)(GraphBiConComp* comp);                         /* 7 */
  GraphBiConComp*      (*QVGR_GraphBiConComp_CalcComp)(Graph* graph, GraphBiConCompParms* parms, int32_t* status); /* 8 */
  int32_t              (*GraphBiConComp_CalcComp)(Graph* graph, GraphBiConCompParms* parms, GraphBiConComp* comp,
                                                  GraphBiConCompWork* work);                      /* 9 into a caller's result */
  int32_t              (*QVGR_GraphBiConComp_GetNumComp)(GraphBiConComp* comp);                   /* 10 number of components */
  int32_t*             (*QVGR_GraphBiConComp_GetLinkComp)(GraphBiConComp* comp);                  /* 11 component id per link */
  int32_t*             (*QVGR_GraphBiConComp_GetArticulation)(GraphBiConComp* comp);              /* 12 articulation flag per node */
} GraphBiConCompApi;

/* ---------------------------------------------------------------- GraphLayoutApi (slot 10)
**
** Two-dimensional layout of a graph: x and y per node, zero until Layout
** has run. Only one layout runs at a time in a process.
*/
typedef struct GraphLayoutApi {
  GraphLayout* (*QVGR_GraphLayout_Create)(Graph* graph, int32_t* status);                         /* 0 */
  double*      (*QVGR_GraphLayout_GetX)(GraphLayout* layout);                                     /* 1 x per node */
  double*      (*QVGR_GraphLayout_GetY)(GraphLayout* layout);                                     /* 2 y per node */
  int32_t      (*QVGR_GraphLayout_Layout)(GraphLayout* layout);                                   /* 3 computes */
} GraphLayoutApi;

/* ---------------------------------------------------------------- GenArpackApi (slot 11)
**
** The symmetric eigen-solver and the power method. The options record is
** the caller's; the work record is made for one order n and one options
** record and may be partly built on QV_NOMEM. A null operator means the
** product with the GenMatrix given.
*/
typedef struct GenArpackApi {
  GenArpack* (*QVGR_GenArpack_Create)(VelmarInst* inst, GenArpackOptions* options, int32_t n, int32_t* status); /* 0 */
  int32_t    (*QVGR_GenArpack_Options_SetDefaults)(GenArpackOptions* options);                    /* 1 */
  int32_t    (*QVGR_GenArpack_Options_Set)(GenArpackOptions* options, int32_t which, int32_t userMode, int32_t nev,
                                           int32_t maxOuter, int32_t ncv, int64_t userWord);      /* 2 */
  int32_t    (*QVGR_GenArpack_SymEigenSolve)(GenArpack* work, GenArpackOptions* options, GenArpackOpFn op,
                                             GenMatrix* matrix, void* opData);                    /* 3 */
  int32_t    (*QVGR_GraphEigen_PowerMethod)(GenMatrix* matrix, int32_t logLevel, int32_t maxIter, int32_t mode,
                                            double* x, double* eigenvalue);                       /* 4 mode 1 A x, 0 A' x */
} GenArpackApi;

/* ---------------------------------------------------------------- GraphSummaryApi (slot 12)
**
** Graph summary of a whole graph or per subgraph of a thin graph. The
** GraphSummaryParms is the caller's; the GraphSummary record may be partly
** built on QV_NOMEM.
*/
typedef struct GraphSummaryApi {
  GraphSummary* (*QVGR_GraphSummary_Create)(VelmarInst* inst, int32_t directed, int32_t n, GraphSummaryParms* parms,
                                            int32_t numItems, int32_t* status);                   /* 0 */
  int32_t       (*QVGR_GraphSummary_CalcSummary)(Graph* graph, GraphSummary* summary, GraphSummaryParms* parms); /* 1 */
  int32_t       (*QVGR_GraphSummary_CalcSummaryDecomp)(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms,
                                                       GraphSummary* summary, GraphSummaryParms* parms,
                                                       int32_t directed, const int32_t* clusterOfNode); /* 2 */
} GraphSummaryApi;

/* ---------------------------------------------------------------- GenMatrixApi (slot 13)
**
** Sparse matrices in compressed lines (orientation 1: rows, 0: columns).
*/
typedef struct GenMatrixApi {
  GenMatrix* (*QVGR_GenMatrix_Create)(VelmarInst* inst, int32_t orientation, int32_t lines, int32_t minor,
                                      int32_t nnz, int32_t* starts, int32_t* lengths, int32_t* indices,
                                      double* values, int32_t* status);                           /* 0 */
  GenMatrix* (*QVGR_GenMatrix_CreateFromGraph)(Graph* graph, int32_t weighted, int32_t* status);  /* 1 adjacency matrix */
  int32_t    (*QVGR_GenMatrix_AddRow)(GenMatrix* matrix, int32_t k, const int32_t* cols, const double* values); /* 2 */
  int32_t    (*QVGR_GenMatrix_Reserve)(GenMatrix* matrix, int32_t lines, int32_t minElements);    /* 3 */
  int32_t    (*QVGR_GenMatrix_GetNumNonzeros)(GenMatrix* matrix);                                 /* 4 stored elements */
  int32_t    (*QVGR_GenMatrix_GetNumCols)(GenMatrix* matrix);                                     /* 5 columns */
  int32_t    (*QVGR_GenMatrix_GetNumRows)(GenMatrix* matrix);                                     /* 6 rows */
} GenMatrixApi;

/* ---------------------------------------------------------------- GraphShortPathApi (slot 14)
**
** Shortest paths from one source (Dijkstra, or hop counts when unweighted).
** A GraphShortPath result holds distances, predecessors and a path buffer
** for n nodes. Distances of unreached nodes are 1e20.
*/
typedef struct GraphShortPathApi {
  GraphShortPathParms* (*QVGR_GraphShortPathParms_Create)(VelmarInst* inst, int32_t* status);     /* 0 */
  int32_t         (*QVGR_GraphShortPathParms_Free)(GraphShortPathParms* parms);                   /* 1 */
  int32_t         (*QVGR_GraphShortPathParms_SetInt)(GraphShortPathParms* parms, int32_t id, int32_t value); /* 2 ids 2, 3 */
  int32_t         (*QVGR_GraphShortPathParms_SetPtr)(GraphShortPathParms* parms, int32_t id, void* ptr); /* 3 */
  int32_t         (*QVGR_GraphShortPath_DijkstraMem3)(Graph* graph, GraphShortPathParms* parms, GraphShortPath* result,
                                                      int32_t source);                            /* 4 */
  int32_t         (*QVGR_GraphShortPath_DijkstraMemST3)(Graph* graph, GraphShortPathParms* parms,
                                                        GraphShortPath* result, int32_t source, int32_t target); /* 5 */
  int32_t         (*QVGR_GraphShortPath_BuildPath)(GraphShortPath* result, int32_t source, int32_t target); /* 6 */
  GraphShortPath* (*QVGR_GraphShortPath_CreateDijkstraMem)(Graph* graph, GraphShortPathParms* parms, int32_t source,
                                                           int32_t* status);                      /* 7 */
  GraphShortPath* (*QVGR_GraphShortPath_CreateDijkstraMemST)(Graph* graph, GraphShortPathParms* parms,
                                                             int32_t source, int32_t target, int32_t* status); /* 8 */
  double*         (*QVGR_GraphShortPath_GetDistances)(GraphShortPath* result);                    /* 9  distance per node */
  int32_t*        (*QVGR_GraphShortPath_GetPredecessors)(GraphShortPath* result);                 /* 10 predecessor per node */
  int32_t*        (*QVGR_GraphShortPath_GetPathNodes)(GraphShortPath* result);                    /* 11 path buffer */
  int32_t*        (*QVGR_GraphShortPath_GetPathBuffer)(GraphShortPath* result);                   /* 12 the same buffer */
  int32_t         (*QVGR_GraphShortPath_GetPathLength)(GraphShortPath* result);                   /* 13 nodes of the last path */
  int32_t         (*QVGR_GraphShortPath_Free)(GraphShortPath* result);                            /* 14 */
  GraphShortPath* (*QVGR_GraphShortPath_Create)(VelmarInst* inst, Graph* graph, int32_t* status); /* 15 */
  int32_t         (*QVGR_GraphShortPath_PathFromPred)(void* ignored, int32_t source, int32_t target,
                                                      const int32_t* predecessors, int32_t* path, int32_t* count); /* 16 */
  int32_t         (*QVGR_GraphShortPath_DijkstraMem)(VelmarInst* inst, Graph* graph, int32_t source, int32_t* state,
                                                     int32_t* predecessors, double* distances, void* user); /* 17 */
  int32_t         (*QVGR_GraphShortPath_DijkstraMemST)(Graph* graph, int32_t source, int32_t target, int32_t* state,
                                                       int32_t* predecessors, double* distances); /* 18 */
  int32_t         (*QVGR_GraphShortPath_DijkstraUnweighted)(VelmarInst* inst, Graph* graph, int32_t source,
                                                            int32_t* predecessors, double* distances,
                                                            int32_t* colours, PtrQueue* queue);   /* 19 */
  int32_t         (*QVGR_GraphShortPath_DijkstraUnweightedST)(VelmarInst* inst, Graph* graph, int32_t source,
                                                              int32_t target, int32_t* predecessors, double* distances,
                                                              int32_t* colours, PtrQueue* queue); /* 20 */
} GraphShortPathApi;

/* ---------------------------------------------------------------- GraphLinearAssignApi (slot 15)
**
** Linear assignment: dense from a cost table, from a bipartite graph, or
** the sparse-core form. There is no free slot: the records live until the
** instance pool is released. The front end reads GraphLinearAssign fields.
*/
typedef struct GraphLinearAssignApi {
  GraphLinearAssign* (*QVGR_GraphLinearAssign_Create)(VelmarInst* inst, int32_t reserved, int32_t rows, int32_t cols,
                                                      int32_t* status);                           /* 0 dense */
  GraphLinearAssign* (*QVGR_GraphLinearAssign_CreateFromGraph)(VelmarInst* inst, Graph* graph, int32_t* status); /* 1 */
  GraphLAP*          (*QVGR_GraphLAP_Create)(VelmarInst* inst, int32_t type, int32_t value, int32_t rows,
                                             int32_t cols, int32_t* status);                      /* 2 sparse core */
  int32_t            (*QVGR_GraphLinearAssign_Solve)(GraphLinearAssign* problem, void* unused);   /* 3 */
  int32_t            (*QVGR_GraphLAP_SolveC)(GraphLAP* problem);                                  /* 4 */
} GraphLinearAssignApi;

/* ---------------------------------------------------------------- GraphCommApi (slot 16)
**
** Community detection. Setters and getters of GraphCommParms give
** QV_ARGERROR without a message for a null record or environment. A
** GraphComm result has its own pool; getters return 0 or null for a null
** result. Per-level arrays are indexed by level (one level per resolution).
*/
typedef struct GraphCommApi {
  GraphCommParms* (*QVGR_GraphCommParms_Create)(VelmarInst* inst, int32_t* status);               /* 0 */
  int32_t    (*QVGR_GraphCommParms_Free)(GraphCommParms* parms);                                  /* 1 */
  int32_t    (*QVGR_GraphCommParms_SetInt)(GraphCommParms* parms, int32_t id, int32_t value);     /* 2 */
  int32_t    (*QVGR_GraphCommParms_SetDouble)(GraphCommParms* parms, int32_t id, double value);   /* 3 id 14 */
  int32_t    (*QVGR_GraphCommParms_SetPtr)(GraphCommParms* parms, int32_t id, void* ptr);         /* 4 */
  int32_t    (*QVGR_GraphCommParms_SetDoubleArray)(GraphCommParms* parms, int32_t id, int32_t count,
                                                   const double* values);                         /* 5 id 15 */
  int32_t    (*QVGR_GraphCommParms_GetInt)(GraphCommParms* parms, int32_t id, int32_t* status);   /* 6 */
  double     (*QVGR_GraphCommParms_GetDouble)(GraphCommParms* parms, int32_t id, int32_t* status); /* 7 */
  void*      (*QVGR_GraphCommParms_GetPtr)(GraphCommParms* parms, int32_t id, int32_t* status);   /* 8 */
  GraphComm* (*initComm)(GraphCommParms* parms, int32_t* status);                                 /* 9 empty result */
  int32_t    (*QVGR_GraphComm_Free)(GraphComm* comm);                                             /* 10 */
  GraphComm* (*QVGR_GraphComm_CalcComm)(GraphThin* thin, GraphCommParms* parms, int32_t* status); /* 11 */
  int32_t    (*QVGR_GraphComm_CalcCommInto)(GraphThin* thin, GraphCommParms* parms, GraphComm* comm); /* 12 */
  GraphComm* (*QVGR_GraphComm_CalcCommGraph)(Graph* graph, GraphCommParms* parms, int32_t* status); /* 13 */
  int32_t    (*QVGR_GraphComm_CalcCommGraphInto)(Graph* graph, GraphCommParms* parms, GraphComm* comm); /* 14 */
  GraphComm* (*QVGR_GraphComm_CalcCommDecomp)(GraphThin* thin, GraphParms* graphParms, GraphCommParms* parms,
                                              const int32_t* clusterOfNode, int32_t* status);     /* 15 */
  int32_t    (*QVGR_GraphComm_CalcCommDecompInto)(GraphThin* thin, GraphParms* graphParms, GraphCommParms* parms,
                                                  GraphComm* comm, const int32_t* clusterOfNode); /* 16 */
  int32_t    (*QVGR_GraphComm_GetNumLevels)(GraphComm* comm);                                     /* 17 number of levels */
  double*    (*QVGR_GraphComm_GetResolutions)(GraphComm* comm);                                   /* 18 resolution per level */
  int32_t**  (*QVGR_GraphComm_GetNodeComm)(GraphComm* comm);                                      /* 19 per level, community per node */
  int32_t**  (*QVGR_GraphComm_GetCommSizes)(GraphComm* comm);                                     /* 20 per level, community sizes */
  double*    (*QVGR_GraphComm_GetModularity)(GraphComm* comm);                                    /* 21 modularity per level */
  int32_t*   (*QVGR_GraphComm_GetNumComm)(GraphComm* comm);                                       /* 22 communities per level */
  int32_t    (*QVGR_GraphComm_GetNumOverlap)(GraphComm* comm);                                    /* 23 overlap rows */
  int32_t*   (*QVGR_GraphComm_GetOverlapNodes)(GraphComm* comm);                                  /* 24 node per overlap row */
  int32_t*   (*QVGR_GraphComm_GetOverlapComm)(GraphComm* comm);                                   /* 25 community per row */
  double*    (*QVGR_GraphComm_GetOverlapIntensity)(GraphComm* comm);                              /* 26 intensity per row */
  int32_t    (*QVGR_GraphComm_GetNumCommLinks)(GraphComm* comm);                                  /* 27 total community links */
  int32_t*   (*QVGR_GraphComm_GetCommLinkCounts)(GraphComm* comm);                                /* 28 community links per level */
  int32_t*   (*QVGR_GraphComm_GetCommLinkFrom)(GraphComm* comm);                                  /* 29 */
  int32_t*   (*QVGR_GraphComm_GetCommLinkTo)(GraphComm* comm);                                    /* 30 */
  double*    (*QVGR_GraphComm_GetCommLinkWeight)(GraphComm* comm);                                /* 31 */
} GraphCommApi;

/* ---------------------------------------------------------------- GraphCentrApi (slot 17)
**
** Centrality. GraphCentrParms is the caller's record; a GraphCentr holds an
** array per requested metric (null otherwise) and may be partly built on
** QV_NOMEM. Getters return null for a null result or an absent array; a
** flag selects the weighted array (1) or the unweighted one (0).
*/
typedef struct GraphCentrApi {
  GraphCentr* (*QVGR_GraphCentr_Create)(VelmarInst* inst, int32_t n, int32_t m, int32_t withWork,
                                        GraphCentrParms* parms, int32_t* status);                 /* 0 */
  int32_t     (*QVGR_GraphCentr_Reset)(GraphCentr* centr, int32_t n, int32_t m);                  /* 1 zeroes the arrays */
  int32_t     (*QVGR_GraphCentr_Free)(GraphCentr* centr);                                         /* 2 null-safe */
  int32_t     (*QVGR_GraphCentr_CalcCentrality)(Graph* graph, GraphThin* thin, GraphParms* graphParms,
                                                GraphCentr* centr, GraphCentrParms* parms, int32_t count,
                                                const int32_t* nodes);                            /* 3 */
  int32_t     (*QVGR_GraphCentr_CalcCentralityDecomp2)(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms,
                                                       GraphCentr* centr, GraphCentrParms* parms, int32_t directed,
                                                       const int32_t* clusterOfNode, int32_t count,
                                                       const int32_t* ids);                       /* 4 by subgraph */
  int32_t     (*QVGR_GraphCentrParms_SetDefaults)(GraphCentrParms* parms);                        /* 5 */
  double*     (*QVGR_GraphCentr_GetEigen)(GraphCentr* centr, int32_t weighted);                   /* 6 */
  int32_t*    (*QVGR_GraphCentr_GetDegreeOut)(GraphCentr* centr);                                 /* 7 */
  int32_t*    (*QVGR_GraphCentr_GetDegreeIn)(GraphCentr* centr);                                  /* 8 */
  double*     (*QVGR_GraphCentr_GetClose)(GraphCentr* centr, int32_t weighted);                   /* 9 */
  double*     (*QVGR_GraphCentr_GetCloseIn)(GraphCentr* centr, int32_t weighted);                 /* 10 */
  double*     (*QVGR_GraphCentr_GetCloseOut)(GraphCentr* centr, int32_t weighted);                /* 11 */
  double*     (*QVGR_GraphCentr_GetBetween)(GraphCentr* centr, int32_t weighted);                 /* 12 */
  double*     (*QVGR_GraphCentr_GetLinkBetween)(GraphCentr* centr, int32_t weighted);             /* 13 */
  double*     (*QVGR_GraphCentr_GetHub)(GraphCentr* centr, int32_t weighted);                     /* 14 */
  double*     (*QVGR_GraphCentr_GetAuth)(GraphCentr* centr, int32_t weighted);                    /* 15 */
  double*     (*QVGR_GraphCentr_GetInfluence1)(GraphCentr* centr, int32_t weighted);              /* 16 */
  double*     (*QVGR_GraphCentr_GetInfluence2)(GraphCentr* centr, int32_t weighted);              /* 17 */
  double*     (*QVGR_GraphCentr_GetClusterCoef)(GraphCentr* centr);                               /* 18 */
  double*     (*QVGR_GraphCentr_GetPageRank)(GraphCentr* centr, int32_t weighted);                /* 19 */
} GraphCentrApi;

/* ---------------------------------------------------------------- GraphReachApi (slot 18)
**
** Reach: the nodes reached from sets of sources within L hops, with one
** GraphReachSource entry per source of a computed set. The record may be
** partly built on QV_NOMEM; it has no free slot.
*/
typedef struct GraphReachApi {
  int32_t*          (*QVGR_GraphReach_GetReached)(GraphReach* reach);                             /* 0  reached flag per node */
  int32_t           (*QVGR_GraphReach_GetNumSources)(GraphReach* reach);                          /* 1  source entries */
  GraphReachSource* (*QVGR_GraphReach_GetSource)(GraphReach* reach, int32_t i);                   /* 2  entry i, no range check */
  int32_t           (*QVGR_GraphReachSource_GetNode)(GraphReachSource* src);                      /* 3  */
  int32_t           (*QVGR_GraphReachSource_GetReachId)(GraphReachSource* src);                   /* 4  */
  int32_t           (*QVGR_GraphReachSource_GetClusterId)(GraphReachSource* src);                 /* 5  */
  int32_t           (*QVGR_GraphReachSource_GetCount)(GraphReachSource* src);                     /* 6  reached count */
  int32_t           (*QVGR_GraphReachSource_GetCountNot)(GraphReachSource* src);                  /* 7  not-reached count */
  int32_t           (*QVGR_GraphReachSource_GetCountsInOut)(GraphReachSource* src, int32_t* in, int32_t* out,
                                                            int32_t* exactlyOne, int32_t* both);  /* 8  */
  double            (*QVGR_GraphReachSource_GetCountWt)(GraphReachSource* src);                   /* 9  reached weight */
  double            (*QVGR_GraphReachSource_GetCountNotWt)(GraphReachSource* src);                /* 10 not-reached weight */
  int32_t           (*QVGR_GraphReachSource_GetCountsInOutWt)(GraphReachSource* src, double* in, double* out,
                                                              double* exactlyOne, double* both);  /* 11 */
  GraphReach*       (*QVGR_GraphReach_Create)(VelmarInst* inst, int32_t n, int32_t digraph, int32_t* status); /* 12 */
  int32_t           (*QVGR_GraphReach_CompDecompAllThreaded)(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms,
                                                             GraphReach* reach, GraphReach* reach2, int32_t directed,
                                                             const int32_t* clusterOfNode, int32_t count,
                                                             const int32_t* sources, const int32_t* reachIds,
                                                             int32_t nThreads, int32_t maxHops, int32_t clearAfter,
                                                             int32_t digraph, int32_t includeSources,
                                                             int32_t eachSource);                 /* 13 */
  int32_t           (*QVGR_GraphReach_CompDecomp)(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms,
                                                  GraphReach* reach, int32_t directed, const int32_t* clusterOfNode,
                                                  int32_t count, const int32_t* sources, int32_t reachId,
                                                  int32_t maxHops, int32_t clearAfter, int32_t digraph,
                                                  int32_t includeSources);                        /* 14 */
  int32_t           (*QVGR_GraphReach_CompGraph)(Graph* graph, GraphReach* reach, int32_t count, const int32_t* sources,
                                                 int32_t reachId, int32_t maxHops, int32_t digraph,
                                                 int32_t includeSources, int32_t* status);        /* 15 returns 0 */
  int32_t           (*QVGR_GraphReach_Comp)(Graph* graph, GraphReach* reach, int32_t count, const int32_t* sources,
                                            int32_t reachId, int32_t clusterId, int32_t maxHops, int32_t clearAfter,
                                            int32_t digraph, int32_t includeSources);             /* 16 */
} GraphReachApi;

/* ---------------------------------------------------------------- GraphKCoreApi (slot 19)
**
** K-core decomposition: core numbers per node by out-links (also for an
** undirected graph) and by in-links.
*/
typedef struct GraphKCoreApi {
  GraphKCoreParms* (*QVGR_GraphKCoreParms_Create)(VelmarInst* inst, int32_t* status);             /* 0 */
  int32_t     (*QVGR_GraphKCoreParms_Free)(GraphKCoreParms* parms);                               /* 1 */
  int32_t     (*QVGR_GraphKCoreParms_SetInt)(GraphKCoreParms* parms, int32_t id, int32_t value);  /* 2 ids 2, 3 */
  int32_t     (*QVGR_GraphKCoreParms_GetInt)(GraphKCoreParms* parms, int32_t id, int32_t* value); /* 3 ids 2, 3 */
  int32_t     (*QVGR_GraphKCoreParms_SetPtr)(GraphKCoreParms* parms, int32_t id, void* ptr);      /* 4 */
  GraphKCore* (*QVGR_GraphKCore_Create)(Graph* graph, GraphKCoreParms* parms, int32_t* status);   /* 5 */
  int32_t     (*QVGR_GraphKCore_Free)(GraphKCore* core);                                          /* 6 */
  GraphKCore* (*QVGR_GraphKCore_CalcCore)(Graph* graph, GraphKCoreParms* parms, int32_t* status); /* 7 */
  int32_t     (*QVGR_GraphKCore_CalcCoreInto)(Graph* graph, GraphKCoreParms* parms, GraphKCore* core); /* 8 */
  int32_t*    (*QVGR_GraphKCore_GetCoreOut)(GraphKCore* core);                                    /* 9  core number by out-links */
  int32_t*    (*QVGR_GraphKCore_GetCoreIn)(GraphKCore* core);                                     /* 10 core number by in-links */
} GraphKCoreApi;

/* ---------------------------------------------------------------- GraphTransClApi (slot 20)
**
** Transitive closure: a new graph, or the links it adds to the given graph's
** own (from, to per link, in the closure's link order); the given graph is
** not changed.
*/
typedef struct GraphTransClApi {
  Graph* (*QVGR_GraphTransCl_WarshallComp)(Graph* graph, int32_t* status);                        /* 0 */
  GraphTransCl*  (*QVGR_GraphTransCl_CompAdded)(Graph* graph, int32_t* status);                   /* 1 */
  int64_t        (*QVGR_GraphTransCl_GetNumAdded)(GraphTransCl* closure);                         /* 2 */
  const int32_t* (*QVGR_GraphTransCl_GetAdded)(GraphTransCl* closure);                            /* 3 2 ids a link */
  int32_t        (*QVGR_GraphTransCl_Free)(GraphTransCl* closure);                                /* 4 null-safe */
} GraphTransClApi;

/* ---------------------------------------------------------------- GraphCliqueApi (slot 21)
**
** Maximal cliques of an undirected graph. A directed graph is refused with
** message 511 (0x82FFF1FF). The calculating creators return the list also
** when the status is not 0.
*/
typedef struct GraphCliqueApi {
  GraphCliqueParms* (*QVGR_GraphCliqueParms_Create)(VelmarInst* inst, int32_t* status);           /* 0 */
  int32_t      (*QVGR_GraphCliqueParms_Free)(GraphCliqueParms* parms);                            /* 1 */
  int32_t      (*QVGR_GraphCliqueParms_SetInt)(GraphCliqueParms* parms, int32_t id, int32_t value); /* 2 ids 2, 3 */
  int32_t      (*QVGR_GraphCliqueParms_SetDouble)(GraphCliqueParms* parms, int32_t id, double value); /* 3 id 4 */
  int32_t      (*QVGR_GraphCliqueParms_SetPtr)(GraphCliqueParms* parms, int32_t id, void* ptr);   /* 4 */
  GraphClique* (*QVGR_GraphClique_Create)(GraphCliqueParms* parms, int32_t* status);              /* 5 empty list */
  int32_t      (*QVGR_GraphClique_Free)(GraphClique* list);                                       /* 6 */
  GraphClique* (*QVGR_GraphClique_CalcCliqueBacktrack)(Graph* graph, GraphCliqueParms* parms, int32_t* status); /* 7 */
  int32_t      (*QVGR_GraphClique_CalcCliqueBacktrackInto)(Graph* graph, GraphCliqueParms* parms, GraphClique* list); /* 8 */
  GraphClique* (*QVGR_GraphClique_CalcCliqueBK)(Graph* graph, GraphCliqueParms* parms, int32_t* status); /* 9 */
  int32_t      (*QVGR_GraphClique_CalcCliqueBKInto)(Graph* graph, GraphCliqueParms* parms, GraphClique* list); /* 10 */
  int32_t      (*QVGR_GraphClique_GetNumCliques)(GraphClique* list);                              /* 11 number of cliques */
  int32_t*     (*QVGR_GraphClique_GetClique)(GraphClique* list, int32_t index, int32_t* size, double* value); /* 12 nodes */
} GraphCliqueApi;

/* ---------------------------------------------------------------- GraphCycleApi (slot 22)
**
** Cycles: enumeration of all cycles, one cycle, or a has-cycle test. A
** stored cycle is a closed walk of L + 1 node ids; the iteration handle is
** the list node of a stored cycle.
*/
typedef struct GraphCycleApi {
  GraphCycleParms* (*QVGR_GraphCycleParms_Create)(VelmarInst* inst, int32_t* status);             /* 0 */
  int32_t     (*QVGR_GraphCycleParms_Free)(GraphCycleParms* parms);                               /* 1 */
  int32_t     (*QVGR_GraphCycleParms_SetInt)(GraphCycleParms* parms, int32_t id, int32_t value);  /* 2 ids 2-6, 12 */
  int32_t     (*QVGR_GraphCycleParms_SetDouble)(GraphCycleParms* parms, int32_t id, double value); /* 3 ids 7-11 */
  int32_t     (*QVGR_GraphCycleParms_GetInt)(GraphCycleParms* parms, int32_t id, int32_t* value); /* 4 ids 2-6, 12 */
  int32_t     (*QVGR_GraphCycleParms_SetPtr)(GraphCycleParms* parms, int32_t id, void* ptr);      /* 5 */
  GraphCycle* (*QVGR_GraphCycle_Create)(Graph* graph, GraphCycleParms* parms, int32_t* status);   /* 6 */
  int32_t     (*QVGR_GraphCycle_Free)(GraphCycle* cycles);                                        /* 7 */
  GraphCycle* (*QVGR_GraphCycle_CalcAllCycles)(Graph* graph, GraphCycleParms* parms, int32_t* status); /* 8 */
  GraphCycle* (*QVGR_GraphCycle_GetCycle)(Graph* graph, GraphCycleParms* parms, int32_t* status); /* 9 one cycle */
  int32_t     (*QVGR_GraphCycle_HasCycle)(Graph* graph, GraphCycleParms* parms, int32_t* status); /* 10 1 or 0 */
  int32_t     (*QVGR_GraphCycle_GetNumCycles)(GraphCycle* cycles);                                /* 11 cycles found */
  int32_t     (*QVGR_GraphCycle_GetStatus)(GraphCycle* cycles);                                   /* 12 stop status */
  void*       (*QVGR_GraphCycle_GetFirstCycle)(GraphCycle* cycles, int32_t** nodes, int32_t* length); /* 13 handle or null */
  void*       (*QVGR_GraphCycle_GetNextCycle)(void* handle, int32_t** nodes, int32_t* length);    /* 14 handle or null */
} GraphCycleApi;

/* ---------------------------------------------------------------- GraphMCFApi (slot 23)
**
** Minimum-cost flow by network simplex, on a thin graph or on the network
** part of a linear program (compressed columns, senses 'E', 'G', 'L').
** Parameter setters return QV_ARGERROR without printing. A totalTimer is a
** created and started Timer that the solve reads for its time limit.
*/
typedef struct GraphMCFApi {
  GraphMCFParms* (*QVGR_GraphMCFParms_Create)(VelmarInst* inst, int32_t* status);                 /* 0 */
  int32_t   (*QVGR_GraphMCFParms_Free)(GraphMCFParms* parms);                                     /* 1 */
  int32_t   (*QVGR_GraphMCFParms_SetInt)(GraphMCFParms* parms, int32_t id, int32_t value);        /* 2 ids 4-10 */
  int32_t   (*QVGR_GraphMCFParms_SetDouble)(GraphMCFParms* parms, int32_t id, double value);      /* 3 ids 11-13 */
  int32_t   (*QVGR_GraphMCFParms_SetPtr)(GraphMCFParms* parms, int32_t id, void* ptr);            /* 4 0 pool, 1 log, 2 context */
  int32_t   (*QVGR_GraphMCFParms_SetCallback)(GraphMCFParms* parms, int32_t id, McfInterruptFn callback); /* 5 id 3 */
  int32_t   (*QVGR_GraphMCF_SetCosts)(GraphMCF* problem, int32_t count, const int32_t* arcList, const double* costs); /* 6 */
  GraphMCF* (*QVGR_GraphMCF_Create)(GraphThin* thin, GraphMCFParms* parms, Timer* totalTimer, int32_t* status); /* 7 */
  int32_t   (*QVGR_GraphMCF_Free)(GraphMCF* problem);                                             /* 8 null-safe */
  GraphMCF* (*QVGR_GraphMCF_CalcMcf)(GraphThin* thin, GraphMCFParms* parms, int32_t* status);     /* 9 create and solve */
  int32_t   (*QVGR_GraphMCF_Solve)(GraphMCF* problem, GraphMCFParms* parms);                      /* 10 */
  GraphMCF* (*QVGR_GraphMCF_CalcMcfLP)(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost,
                                       const double* lower, const double* upper, const double* rhs, const double* rhs2,
                                       const char* sense, const double* values, const int32_t* rowIndex,
                                       const int32_t* colLength, const int32_t* colStart, GraphMCFParms* parms,
                                       int32_t* status);                                          /* 11 */
  GraphMCF* (*QVGR_GraphMCF_CreateFromLPNet)(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost,
                                             const double* lower, const double* upper, const double* rhs,
                                             const double* rhs2, const char* sense, const double* values,
                                             const int32_t* rowIndex, const int32_t* colLength,
                                             const int32_t* colStart, int32_t nNetRows, const int32_t* netRows,
                                             int32_t nNetCols, const int32_t* netCols, const int32_t* rowSigns,
                                             const double* rowScales, Timer* totalTimer, GraphMCFParms* parms,
                                             int32_t* status);                                    /* 12 */
  GraphMCF* (*QVGR_GraphMCF_CreateFromLP)(int32_t ncols, int32_t nrows, int32_t nnz, const double* cost,
                                          const double* lower, const double* upper, const double* rhs,
                                          const double* rhs2, const char* sense, const double* values,
                                          const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart,
                                          Timer* totalTimer, GraphMCFParms* parms, int32_t* status); /* 13 */
  int32_t   (*QVGR_GraphMCF_SetBasisCodes)(GraphMCF* problem, char basic, char atUpper, char atLower, char fourth); /* 14 */
  double*   (*QVGR_GraphMCF_GetFlows)(GraphMCF* problem);                                         /* 15 flow per internal arc */
  int32_t   (*QVGR_GraphMCF_GetStatus)(GraphMCF* problem);                                        /* 16 solver status */
  int32_t   (*QVGR_GraphMCF_GetNumIterations)(GraphMCF* problem);                                 /* 17 pivots */
  double    (*QVGR_GraphMCF_GetObjective)(GraphMCF* problem);                                     /* 18 (obj + const) * mult */
  double    (*QVGR_GraphMCF_GetBoundInfeas)(GraphMCF* problem);                                   /* 19 */
  double    (*QVGR_GraphMCF_GetSupplyInfeas)(GraphMCF* problem);                                  /* 20 */
  double    (*QVGR_GraphMCF_GetDualInfeas)(GraphMCF* problem);                                    /* 21 */
  double    (*QVGR_GraphMCF_GetSolveTime)(GraphMCF* problem);                                     /* 22 seconds */
  int32_t*  (*QVGR_GraphMCF_GetIndexMap)(GraphMCF* problem);                                      /* 23 network node -> row */
  int32_t   (*QVGR_GraphMCF_GetLPCounts)(GraphMCF* problem, int32_t* origRows, int32_t* origCols, int32_t* netRows,
                                         int32_t* netCols);                                       /* 24 */
  int32_t   (*QVGR_GraphMCF_GetPrimal)(GraphMCF* problem, double* out);                           /* 25 flow per caller arc */
  int32_t   (*QVGR_GraphMCF_GetBasis)(GraphMCF* problem, char* colStatus, char* rowStatus);       /* 26 */
  int32_t   (*QVGR_GraphMCF_GetReducedCosts)(GraphMCF* problem, double* out);                     /* 27 */
  int32_t   (*QVGR_GraphMCF_GetDuals)(GraphMCF* problem, double* out);                            /* 28 */
  int32_t   (*QVGR_GraphMCF_GetRowActivity)(GraphMCF* problem, double* out);                      /* 29 */
} GraphMCFApi;

/* ---------------------------------------------------------------- NetExApi (slot 24)
**
** Network extraction: finds a set of rows of a constraint matrix (compressed
** columns) that, with signs and scales, form a network. Setters return
** QV_ARGERROR without printing.
*/
typedef struct NetExApi {
  NetExParms* (*QVGR_NetExParms_Create)(VelmarInst* inst, int32_t* status);                       /* 0 */
  int32_t     (*QVGR_NetExParms_Free)(NetExParms* parms);                                         /* 1 */
  int32_t     (*QVGR_NetExParms_SetInt)(NetExParms* parms, int32_t id, int32_t value);            /* 2 ids 2-5 */
  int32_t     (*QVGR_NetExParms_SetPtr)(NetExParms* parms, int32_t id, void* ptr);                /* 3 */
  NetEx*      (*QVGR_NetEx_Extract)(int32_t ncols, int32_t nrows, int32_t nnz, const double* values,
                                    const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart,
                                    const char* rowSense, NetExParms* parms, int32_t* status);    /* 4 */
  int32_t     (*QVGR_NetEx_Clear)(NetEx* netex);                                                  /* 5 keeps the result */
  int32_t     (*QVGR_NetEx_Free)(NetEx* netex);                                                   /* 6 */
  int32_t     (*QVGR_NetEx_Search)(NetEx* netex, NetExParms* parms);                              /* 7 */
  int32_t     (*QVGR_NetEx_GetNumRows)(NetEx* netex);                                             /* 8  rows of the network */
  int32_t     (*QVGR_NetEx_GetNumCols)(NetEx* netex);                                             /* 9  columns it touches */
  int32_t*    (*QVGR_NetEx_GetRows)(NetEx* netex);                                                /* 10 row numbers */
  int32_t*    (*QVGR_NetEx_GetRowSigns)(NetEx* netex);                                            /* 11 1 for a flipped row */
  double*     (*QVGR_NetEx_GetRowScales)(NetEx* netex);                                           /* 12 scale per row */
  int32_t*    (*QVGR_NetEx_GetCols)(NetEx* netex);                                                /* 13 column numbers */
} NetExApi;

/* ---------------------------------------------------------------- GraphMSTApi (slot 25)
**
** Minimum spanning forest of a thin graph by Kruskal.
*/
typedef struct GraphMSTApi {
  GraphMSTParms* (*QVGR_GraphMSTParms_Create)(VelmarInst* inst, int32_t* status);                 /* 0 */
  int32_t   (*QVGR_GraphMSTParms_Free)(GraphMSTParms* parms);                                     /* 1 */
  int32_t   (*QVGR_GraphMSTParms_SetInt)(GraphMSTParms* parms, int32_t id, int32_t value);        /* 2 ids 2, 3 */
  int32_t   (*QVGR_GraphMSTParms_SetPtr)(GraphMSTParms* parms, int32_t id, void* ptr);            /* 3 */
  GraphMST* (*QVGR_GraphMST_Create)(GraphThin* thin, GraphMSTParms* parms, int32_t* status);      /* 4 */
  int32_t   (*QVGR_GraphMST_Free)(GraphMST* mst);                                                 /* 5 */
  GraphMST* (*QVGR_GraphMST_CalcMst)(GraphThin* thin, GraphMSTParms* parms, int32_t* status);     /* 6 */
  int32_t   (*QVGR_GraphMST_CalcMstInto)(GraphThin* thin, GraphMST* mst, GraphMSTParms* parms);   /* 7 */
  int32_t*  (*QVGR_GraphMST_GetLinks)(GraphMST* mst);                                             /* 8  tree link indices */
  int32_t   (*QVGR_GraphMST_GetNumLinks)(GraphMST* mst);                                          /* 9  links taken */
  double    (*QVGR_GraphMST_GetWeight)(GraphMST* mst);                                            /* 10 total weight */
} GraphMSTApi;

/* ---------------------------------------------------------------- the instance
**
** VelmarInst_Destroy closes a StdLogHandler that the instance opened, then
** releases the journal, qvperf, qveaa and the instance's own pool with
** everything allocated from it; a LogHandler set by the caller is not freed.
** OpenStdLogHandler makes a StdLogHandler on the file (UTF-8 path of
** pathLen bytes) or, for a null path, the console, and installs it;
** CloseStdLogHandler frees only a StdLogHandler the instance opened, and
** uninstalls it only while it is still the installed handler.
*/
struct VelmarApi {
  int32_t     (*VelmarInst_Destroy)(VelmarInst* inst);                                            /* 0 null-safe, 0 */
  int32_t     (*VelmarInst_SetLogHandler)(VelmarInst* inst, LogHandler* handler);                 /* 1 */
  LogHandler* (*VelmarInst_GetLogHandler)(VelmarInst* inst);                                      /* 2 */
  int32_t     (*VelmarInst_OpenStdLogHandler)(VelmarInst* inst, const char* path, int32_t pathLen); /* 3 */
  int32_t     (*VelmarInst_CloseStdLogHandler)(VelmarInst* inst);                                 /* 4 */
  int32_t     (*VelmarInst_GetPoolUsage)(VelmarInst* inst, int64_t* inUse, int64_t* peak);        /* 5 */
  EngineEnv*  (*VelmarInst_GetEnv)(VelmarInst* inst);                                             /* 6 */
  const GraphApi*             graphApi;             /* 7 */
  const GraphConCompApi*      conCompApi;           /* 8 */
  const GraphBiConCompApi*    biConCompApi;         /* 9 */
  const GraphLayoutApi*       layoutApi;            /* 10 */
  const GenArpackApi*         arpackApi;            /* 11 */
  const GraphSummaryApi*      summaryApi;           /* 12 */
  const GenMatrixApi*         matrixApi;            /* 13 */
  const GraphShortPathApi*    shortPathApi;         /* 14 */
  const GraphLinearAssignApi* linearAssignApi;      /* 15 */
  const GraphCommApi*         commApi;              /* 16 */
  const GraphCentrApi*        centrApi;             /* 17 */
  const GraphReachApi*        reachApi;             /* 18 */
  const GraphKCoreApi*        kcoreApi;             /* 19 */
  const GraphTransClApi*      transClApi;           /* 20 */
  const GraphCliqueApi*       cliqueApi;            /* 21 */
  const GraphCycleApi*        cycleApi;             /* 22 */
  const GraphMCFApi*          mcfApi;               /* 23 */
  const NetExApi*             netExApi;             /* 24 */
  const GraphMSTApi*          mstApi;               /* 25 */
};

/* The instance: its journal "VelmarJnl", the engine's state (which holds the
** EngineEnv) and the method table. */
struct VelmarInst {
  QvJournal*       journal;
  VelmarInstState* state;
  const VelmarApi* api;
};

/* ---------------------------------------------------------------- the extension object */

typedef struct VelmarExt VelmarExt;

/* Makes an engine instance; the two words are not used (pass 0). Null on
** failure, with errno ENOMEM when memory was the cause (else the errno of a
** host module that could not be loaded). */
typedef VelmarInst* (*VelmarExtCreateInstanceFn)(VelmarExt* ext, QvJournal* errSink, int64_t unused1,
                                                 int64_t unused2);

/* What the entry `velmar` returns: the header (interface version 3, 2, 1;
** version 1, 2, 2; Destroy destroys "VelmarExt_pool" and with it the
** object), the pool, and CreateInstance. */
struct VelmarExt {
  QvExtHeader               header;                    /* 0x00 */
  QvPool*                   pool;                      /* 0x48 "VelmarExt_pool" */
  VelmarExtCreateInstanceFn VelmarExt_CreateInstance;  /* 0x50 */
};

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* Every table slot is one pointer; a sub-table holds exactly its slot count. */
#define VELAPI_TABLE_CHECK(T, n, first, last)                 \
  static_assert(sizeof(T) == (n) * sizeof(void*));            \
  static_assert(offsetof(T, first) == 0);                     \
  static_assert(offsetof(T, last) == ((n) - 1) * sizeof(void*))

VELAPI_TABLE_CHECK(GraphApi, 41, QVGR_GraphParms_Create, QVGR_Graph_CreateAdjList);
VELAPI_TABLE_CHECK(GraphConCompApi, 13, QVGR_GraphConCompParms_Create, QVGR_GraphConComp_GetNodeComp);
VELAPI_TABLE_CHECK(GraphBiConCompApi, 13, QVGR_GraphBiConCompParms_Create, QVGR_GraphBiConComp_GetArticulation);
VELAPI_TABLE_CHECK(GraphLayoutApi, 4, QVGR_GraphLayout_Create, QVGR_GraphLayout_Layout);
VELAPI_TABLE_CHECK(GenArpackApi, 5, QVGR_GenArpack_Create, QVGR_GraphEigen_PowerMethod);
VELAPI_TABLE_CHECK(GraphSummaryApi, 3, QVGR_GraphSummary_Create, QVGR_GraphSummary_CalcSummaryDecomp);
VELAPI_TABLE_CHECK(GenMatrixApi, 7, QVGR_GenMatrix_Create, QVGR_GenMatrix_GetNumRows);
VELAPI_TABLE_CHECK(GraphShortPathApi, 21, QVGR_GraphShortPathParms_Create, QVGR_GraphShortPath_DijkstraUnweightedST);
VELAPI_TABLE_CHECK(GraphLinearAssignApi, 5, QVGR_GraphLinearAssign_Create, QVGR_GraphLAP_SolveC);
VELAPI_TABLE_CHECK(GraphCommApi, 32, QVGR_GraphCommParms_Create, QVGR_GraphComm_GetCommLinkWeight);
VELAPI_TABLE_CHECK(GraphCentrApi, 20, QVGR_GraphCentr_Create, QVGR_GraphCentr_GetPageRank);
VELAPI_TABLE_CHECK(GraphReachApi, 17, QVGR_GraphReach_GetReached, QVGR_GraphReach_Comp);
VELAPI_TABLE_CHECK(GraphKCoreApi, 11, QVGR_GraphKCoreParms_Create, QVGR_GraphKCore_GetCoreIn);
VELAPI_TABLE_CHECK(GraphTransClApi, 5, QVGR_GraphTransCl_WarshallComp, QVGR_GraphTransCl_Free);
VELAPI_TABLE_CHECK(GraphCliqueApi, 13, QVGR_GraphCliqueParms_Create, QVGR_GraphClique_GetClique);
VELAPI_TABLE_CHECK(GraphCycleApi, 15, QVGR_GraphCycleParms_Create, QVGR_GraphCycle_GetNextCycle);
VELAPI_TABLE_CHECK(GraphMCFApi, 30, QVGR_GraphMCFParms_Create, QVGR_GraphMCF_GetRowActivity);
VELAPI_TABLE_CHECK(NetExApi, 14, QVGR_NetExParms_Create, QVGR_NetEx_GetCols);
VELAPI_TABLE_CHECK(GraphMSTApi, 11, QVGR_GraphMSTParms_Create, QVGR_GraphMST_GetWeight);
VELAPI_TABLE_CHECK(VelmarApi, 26, VelmarInst_Destroy, mstApi);
#undef VELAPI_TABLE_CHECK

static_assert(offsetof(GraphBiConCompApi, empty2) == 2 * sizeof(void*));
static_assert(offsetof(VelmarApi, graphApi) == 7 * sizeof(void*));
static_assert(offsetof(VelmarInst, journal) == 0);
static_assert(offsetof(VelmarInst, state) == 8);
static_assert(offsetof(VelmarInst, api) == 16);
static_assert(sizeof(VelmarInst) == 24);
static_assert(offsetof(VelmarExt, header) == 0);
static_assert(offsetof(VelmarExt, pool) == 0x48);
static_assert(offsetof(VelmarExt, VelmarExt_CreateInstance) == 0x50);
static_assert(sizeof(VelmarExt) == 0x58);
#endif

#endif
