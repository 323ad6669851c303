/*
** Centrality: the request record GraphCentrParms, the result record
** GraphCentr and the work space of its per-source passes.
**
** GraphCentrParms is the caller's (the front end embeds one in its call
** record). The grid executors copy it byte for byte into their broadcast, so
** its layout is a wire image: 136 bytes, little-endian, fields back to back.
**
** GraphCentr lives in the pool of the environment that created it and holds
** one array per requested metric and weight kind, null otherwise; callers
** test the pointer, never the request flag. The front end reads the node and
** link betweenness arrays directly, so the field order below is an interface.
** Arrays are indexed by node id, link betweenness by link id (the link's
** position in the graph's link list).
**
** GraphCentrWork is internal to the engine; only its existence is shared.
*/
#ifndef VELMAR_GRCENTRREC_H
#define VELMAR_GRCENTRREC_H

#include <stddef.h>
#include <stdint.h>

#include "velmar/loghandler.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct GraphCentrParms {
  int32_t logLevel;         /* 0   timing lines at >= 2, "BETWEEN i:" at >= 2, per-source trace at >= 4 */
  int32_t eigenWt;          /* 4   request flags, nonzero = requested */
  int32_t eigenUnwt;        /* 8 */
  int32_t degreeOut;        /* 12 */
  int32_t degreeIn;         /* 16 */
  int32_t closeWt;          /* 20  closeness, in- and out-closeness of the kind */
  int32_t closeUnwt;        /* 24 */
  int32_t betweenWt;        /* 28 */
  int32_t betweenUnwt;      /* 32 */
  int32_t linkBetweenWt;    /* 36  computed inside the node-betweenness pass of its kind */
  int32_t linkBetweenUnwt;  /* 40 */
  int32_t hubWt;            /* 44 */
  int32_t hubUnwt;          /* 48 */
  int32_t authWt;           /* 52 */
  int32_t authUnwt;         /* 56 */
  int32_t influenceWt;      /* 60  first- and second-order influence of the kind */
  int32_t influenceUnwt;    /* 64 */
  int32_t clusterCoef;      /* 68 */
  int32_t pageRankWt;       /* 72 */
  int32_t pageRankUnwt;     /* 76 */
  double  pageRankAlpha;    /* 80  damping factor */
  double  pageRankTol;      /* 88  stopping tolerance */
  int32_t nThreads;         /* 96 */
  int32_t chunkSizeNodes;   /* 100 source nodes per grid chunk */
  int32_t chunkSizeGraphs;  /* 104 subgraphs per grid chunk */
  int32_t grid;             /* 108 closeness and betweenness on the grid executor */
  int32_t minSubgraphSize;  /* 112 by subgraph: skip subgraphs of at most this many nodes */
  int32_t closeNoPath;      /* 116 a pair without a path adds: 0 nothing, 1 the largest distance, 2 the node count */
  int32_t betweenNorm;      /* 120 nonzero divides betweenness by (N - 1)(N - 2) */
  int32_t closeFinish;      /* 124 zero leaves the raw distance sums and unreached counts */
  int32_t eigenMaxIter;     /* 128 */
  int32_t eigenAlgorithm;   /* 132 0 the eigen solver, 1 the power method */
} GraphCentrParms;

#define GRAPHCENTRPARMS_IMAGE_BYTES 136

typedef struct GraphCentrWork GraphCentrWork;

typedef struct GraphCentr {
  EngineEnv* env;
  double*  eigenWt;
  double*  eigenUnwt;
  int32_t* degreeOut;
  int32_t* degreeIn;
  double*  closeWt;
  double*  closeUnwt;
  double*  closeInWt;        /* in-closeness (directed graphs) */
  double*  closeInUnwt;
  double*  closeOutWt;       /* out-closeness (directed graphs) */
  double*  closeOutUnwt;
  int32_t* unreachedInWt;    /* per node: sources without a path to it */
  int32_t* unreachedInUnwt;
  int32_t* unreachedOutWt;   /* per source: nodes it has no path to */
  int32_t* unreachedOutUnwt;
  double*  betweenWt;
  double*  betweenUnwt;
  double*  linkBetweenWt;    /* m entries, by link id; null when m is 0 */
  double*  linkBetweenUnwt;
  double*  hubWt;
  double*  hubUnwt;
  double*  authWt;
  double*  authUnwt;
  double*  influence1Wt;
  double*  influence1Unwt;
  double*  influence2Wt;
  double*  influence2Unwt;
  double*  clusterCoef;
  double*  pageRankWt;
  double*  pageRankUnwt;
  double   maxDistWt;        /* largest finite distance of the weighted closeness pass */
  double   maxDistUnwt;
  GraphCentrWork* work;      /* or null */
  int32_t  n;                /* nodes and links the arrays were made for */
  int32_t  m;
} GraphCentr;

#ifdef __cplusplus
}  /* extern "C" */

static_assert(sizeof(GraphCentrParms) == GRAPHCENTRPARMS_IMAGE_BYTES);
static_assert(offsetof(GraphCentrParms, logLevel) == 0);
static_assert(offsetof(GraphCentrParms, eigenWt) == 4);
static_assert(offsetof(GraphCentrParms, eigenUnwt) == 8);
static_assert(offsetof(GraphCentrParms, degreeOut) == 12);
static_assert(offsetof(GraphCentrParms, degreeIn) == 16);
static_assert(offsetof(GraphCentrParms, closeWt) == 20);
static_assert(offsetof(GraphCentrParms, closeUnwt) == 24);
static_assert(offsetof(GraphCentrParms, betweenWt) == 28);
static_assert(offsetof(GraphCentrParms, betweenUnwt) == 32);
static_assert(offsetof(GraphCentrParms, linkBetweenWt) == 36);
static_assert(offsetof(GraphCentrParms, linkBetweenUnwt) == 40);
static_assert(offsetof(GraphCentrParms, hubWt) == 44);
static_assert(offsetof(GraphCentrParms, hubUnwt) == 48);
static_assert(offsetof(GraphCentrParms, authWt) == 52);
static_assert(offsetof(GraphCentrParms, authUnwt) == 56);
static_assert(offsetof(GraphCentrParms, influenceWt) == 60);
static_assert(offsetof(GraphCentrParms, influenceUnwt) == 64);
static_assert(offsetof(GraphCentrParms, clusterCoef) == 68);
static_assert(offsetof(GraphCentrParms, pageRankWt) == 72);
static_assert(offsetof(GraphCentrParms, pageRankUnwt) == 76);
static_assert(offsetof(GraphCentrParms, pageRankAlpha) == 80);
static_assert(offsetof(GraphCentrParms, pageRankTol) == 88);
static_assert(offsetof(GraphCentrParms, nThreads) == 96);
static_assert(offsetof(GraphCentrParms, chunkSizeNodes) == 100);
static_assert(offsetof(GraphCentrParms, chunkSizeGraphs) == 104);
static_assert(offsetof(GraphCentrParms, grid) == 108);
static_assert(offsetof(GraphCentrParms, minSubgraphSize) == 112);
static_assert(offsetof(GraphCentrParms, closeNoPath) == 116);
static_assert(offsetof(GraphCentrParms, betweenNorm) == 120);
static_assert(offsetof(GraphCentrParms, closeFinish) == 124);
static_assert(offsetof(GraphCentrParms, eigenMaxIter) == 128);
static_assert(offsetof(GraphCentrParms, eigenAlgorithm) == 132);

// The record the front end reads directly: the betweenness arrays sit where
// the field order puts them.
static_assert(offsetof(GraphCentr, betweenWt) == 8 * 15);
static_assert(offsetof(GraphCentr, linkBetweenUnwt) == 8 * 18);
static_assert(offsetof(GraphCentr, work) == 8 * 32);
#endif

#endif
