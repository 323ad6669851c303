/*
** Graph summary: the request record GraphSummaryParms, the values of one graph
** or subgraph GraphSummaryItem, and the result record GraphSummary.
**
** GraphSummaryParms is the caller's (the front end embeds one in its call
** record). GraphSummary lives in the pool of the environment that created it,
** zero-filled; the front end reads its whole-graph values, its per-node arrays
** and its items directly, so the field order below is an interface. Arrays
** are indexed by node id (null when not asked for); items by cluster id. A
** value that a computation does not produce keeps what the record held.
*/
#ifndef VELMAR_GRSUMMARYREC_H
#define VELMAR_GRSUMMARYREC_H

#include <stddef.h>
#include <stdint.h>

#include "velmar/loghandler.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GraphSummaryParms {
  int32_t nodeValues;       /* 0  nonzero: per-node weight sums and eccentricities */
  int32_t components;       /* 4  0 none, 1 components, 2 also biconnected components and articulation points */
  int32_t shortPaths;       /* 8  0 none, 1 weighted, 2 unweighted, 3 both */
  int32_t noSelfPairs;      /* 12 nonzero: density over N(N - 1) and no (v, v) pairs in the path statistics */
  int32_t approxDiameter;   /* 16 0 none, 1 weighted, 2 unweighted, 3 both */
  int32_t nThreads;         /* 20 */
  int32_t logLevel;         /* 24 */
  int32_t minSubgraphSize;  /* 28 by subgraph: skip subgraphs of at most this many nodes (0 keeps all) */
} GraphSummaryParms;

typedef struct GraphSummaryItem {
  int32_t clusterId;          /* 0  0 for a whole graph */
  int32_t numBiconComp;       /* 4 */
  int32_t numArtPoints;       /* 8 */
  int32_t numLinks;           /* 12 */
  int32_t numNodes;           /* 16 */
  int32_t numConComp;         /* 20 strong components on a directed graph */
  double  aveLinksPerNode;    /* 24 links / nodes, 0 without nodes */
  double  density;            /* 32 links over ordered node pairs */
  double  diameterWt;         /* 40 */
  double  diameterUnwt;       /* 48 */
  int32_t pairCount;          /* 56 reachable pairs of the last exact pass, saturated at INT32_MAX */
  double  aveShortPathWt;     /* 64 1e20 when no pair has a path */
  double  aveShortPathUnwt;   /* 72 */
  double  diameterApproxWt;   /* 80 */
  double  diameterApproxUnwt; /* 88 */
} GraphSummaryItem;

typedef struct GraphSummary {
  EngineEnv*       env;        /* 0 */
  GraphSummaryItem whole;      /* 8   the values of the whole graph (clusterId 0) */
  double*          weightSum;  /* 104 per node: the weights of its links (1 for an unweighted link) */
  double*          eccWt;      /* 112 per source: the largest finite distance from it */
  double*          eccUnwt;    /* 120 */
  double*          eccInWt;    /* 128 per node: the largest finite distance to it (directed graphs) */
  double*          eccInUnwt;  /* 136 */
  double*          approxNear; /* 144 work arrays of the approximate diameter */
  int32_t*         approxUsed; /* 152 */
  int32_t          numItems;   /* 160 */
  GraphSummaryItem* items;     /* 168 numItems entries, by cluster id */
} GraphSummary;

#ifdef __cplusplus
}  /* extern "C" */

static_assert(sizeof(GraphSummaryParms) == 32);
static_assert(offsetof(GraphSummaryParms, nodeValues) == 0);
static_assert(offsetof(GraphSummaryParms, components) == 4);
static_assert(offsetof(GraphSummaryParms, shortPaths) == 8);
static_assert(offsetof(GraphSummaryParms, noSelfPairs) == 12);
static_assert(offsetof(GraphSummaryParms, approxDiameter) == 16);
static_assert(offsetof(GraphSummaryParms, nThreads) == 20);
static_assert(offsetof(GraphSummaryParms, logLevel) == 24);
static_assert(offsetof(GraphSummaryParms, minSubgraphSize) == 28);

static_assert(sizeof(GraphSummaryItem) == 96);
static_assert(offsetof(GraphSummaryItem, clusterId) == 0);
static_assert(offsetof(GraphSummaryItem, numBiconComp) == 4);
static_assert(offsetof(GraphSummaryItem, numArtPoints) == 8);
static_assert(offsetof(GraphSummaryItem, numLinks) == 12);
static_assert(offsetof(GraphSummaryItem, numNodes) == 16);
static_assert(offsetof(GraphSummaryItem, numConComp) == 20);
static_assert(offsetof(GraphSummaryItem, aveLinksPerNode) == 24);
static_assert(offsetof(GraphSummaryItem, density) == 32);
static_assert(offsetof(GraphSummaryItem, diameterWt) == 40);
static_assert(offsetof(GraphSummaryItem, diameterUnwt) == 48);
static_assert(offsetof(GraphSummaryItem, pairCount) == 56);
static_assert(offsetof(GraphSummaryItem, aveShortPathWt) == 64);
static_assert(offsetof(GraphSummaryItem, aveShortPathUnwt) == 72);
static_assert(offsetof(GraphSummaryItem, diameterApproxWt) == 80);
static_assert(offsetof(GraphSummaryItem, diameterApproxUnwt) == 88);

static_assert(sizeof(GraphSummary) == 176);
static_assert(offsetof(GraphSummary, env) == 0);
static_assert(offsetof(GraphSummary, whole) == 8);
static_assert(offsetof(GraphSummary, weightSum) == 104);
static_assert(offsetof(GraphSummary, eccWt) == 112);
static_assert(offsetof(GraphSummary, eccUnwt) == 120);
static_assert(offsetof(GraphSummary, eccInWt) == 128);
static_assert(offsetof(GraphSummary, eccInUnwt) == 136);
static_assert(offsetof(GraphSummary, approxNear) == 144);
static_assert(offsetof(GraphSummary, approxUsed) == 152);
static_assert(offsetof(GraphSummary, numItems) == 160);
static_assert(offsetof(GraphSummary, items) == 168);
#endif

#endif
