// Centrality on worker threads, in two ways.
//
// By subgraph: QVGR_GraphCentr_CalcCentralityDecomp2 cuts a thin graph into
// the subgraphs of a cluster partition (grdecomp.h) and computes every
// requested metric on each subgraph as a graph of its own. Subgraphs of at
// most 10,000 nodes are dealt by size to T worker threads, each running the
// single-threaded driver once per subgraph; the bigger ones follow one at a
// time on the calling thread, each with threaded closeness and betweenness.
// Values land in one GraphCentr indexed by the whole graph's node ids; the
// workers write it without a lock (every node belongs to one subgraph).
//
// Threaded closeness and betweenness: GraphCentr_CloseBetweenThreaded deals
// the source nodes cyclically to T threads; each keeps private sums over its
// sources and adds them into the shared arrays under the run's lock. The
// driver takes it when nThreads is 2 or more.
//
// Every worker allocates only from a pool of its own and writes its journal
// only under the lock; the caller merges the journals after every wake. A
// run's first failing status (in thread order) is returned once every
// thread has ended and everything is released.
#ifndef VELMAR_GRTCENTR_H
#define VELMAR_GRTCENTR_H

#include <cstdint>

#include "centrality/grbetween.h"
#include "centrality/grcentr.h"
#include "base/grcontain.h"
#include "base/grthread.h"
#include "velmar/grthinrec.h"
#include "velmar/velapi.h"

// Subgraphs up to this many nodes go to the worker threads.
constexpr int32_t kCentrSmallSubgraph = 10000;

// One subgraph worker.
struct GraphCentrSubgraphItem {
  int32_t status;  // written by the worker
  const GraphThin* thin;
  const GraphParms* graphParms;
  GraphCentr* centr;              // shared, written without the lock
  const GraphCentrParms* parms;   // the run's parameters (one thread per subgraph)
  int32_t directed;
  const int32_t* cluster;
  const WorkChunk* chunk;         // the worker's subgraph ids
  IntVec* const* nodeLists;
  IntVec* const* linkLists;
  GenThread* thread;
  int32_t largestLinks;           // most inner links among the chunk's subgraphs
};

// One source worker.
struct GraphCentrSourceArgs {
  EngineEnv* env;  // the caller's
  Graph* graph;
  const GraphCentrParms* parms;
  int32_t thread;
  int32_t numSources;
  const int32_t* sources;
  GraphCentrPassArrays shared;  // the pass's arrays, added into under the lock
  double maxDist;  // written by the worker
  int32_t weighted;
  int32_t status;  // written by the worker
  QvJournal* journal;     // "thread journal", written under the lock
  QvJournal* journalAll;  // "thread journal all"
  QvLock* lock;
  // The caller's flat adjacency of the graph, laid out once and read by
  // every worker; null: each worker searches with its own.
  const GraphCentrWork* flat;
};

// Centrality of every subgraph of `cluster` (one id >= 0 per node of `thin`)
// into `centr`, made for the thin graph's node count; count ids in `ids`
// restrict the run to those clusters (0 and null: all), and clusters of at
// most parms->minSubgraphSize nodes are left out. Refused up front:
// eigenvector centrality on a directed graph (message 511, 0x82FFF1FF), hub
// or authority on an undirected one (510, 0x82FFF1FE), in-degree on an
// undirected one (513, 0x82FFF201). Each subgraph runs without the grid; T =
// nThreads (below 1 counts as 1). parms itself is never changed. Statuses:
// QV_ARGERROR for missing inputs, a negative cluster id or a record smaller
// than the graph; QV_NOMEM (also when a thread cannot be started); the
// driver's statuses.
int32_t GraphCentr_CalcCentralityDecomp2(GraphThin* thin, GraphParms* graphParms, GraphCentr* centr,
                                         GraphCentrParms* parms, EngineEnv* env, int32_t directed,
                                         const int32_t* cluster, int32_t count, const int32_t* ids);
int32_t QVGR_GraphCentr_CalcCentralityDecomp2(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms,
                                              GraphCentr* centr, GraphCentrParms* parms, int32_t directed,
                                              const int32_t* clusterOfNode, int32_t count, const int32_t* ids);

// Copies a subgraph's values (node k of `sub` is node NODEATTR_ORIG_ID of
// the whole graph) from `from` into `to`, for every array both records hold
// but link betweenness and the unreached counts.
void GraphCentr_CopySubgraph(const Graph* sub, const GraphCentr* from, GraphCentr* to);

int32_t GraphCentr_SubgraphWorker(void* item);

// The contract of GraphCentr_CloseBetween with parms->nThreads threads (an
// assertion stop without a work space, for T < 1, or with betweenness when
// the work space holds a settled order). A source listed twice counts
// twice, as in the single-thread pass. QV_NOMEM when a lock, journal, event
// or thread cannot be made.
int32_t GraphCentr_CloseBetweenThreaded(Graph* graph, const GraphCentrParms* parms, GraphCentrWork* work,
                                        double* between, double* linkBetween, double* close, double* closeIn,
                                        double* closeOut, double* maxDist, int32_t* unreachedIn,
                                        int32_t* unreachedOut, int32_t weighted, int32_t count, const int32_t* nodes);

int32_t GraphCentr_SourceWorker(void* args);

#endif
