/*
** GraphThin: the link-list form of a graph, the record the front end reads
** and writes directly.
**
** Parallel arrays with one entry per link (from and to ids, and the weight,
** second weight, lower and upper bound arrays that were requested at
** creation; an absent array is null), a node count (one more than the
** largest id of any added link, or as the caller sets it), the node values
** (node weights; in a thin graph made from a constraint matrix the lower
** supply bounds, with the upper supply bounds beside them) and the node
** labels or null.
**
** The front end may write `numNodes` and `labels` and read the link arrays
** for 0 <= k < numLinks. Everything after `labels` belongs to the engine.
** Links are added through the GraphApi slots 23-27, which grow the link
** arrays (doubling) when the announced link capacity is reached, and refuse
** an id < 0 or >= INT32_MAX with QV_ARGERROR.
**
** Ownership of the node labels and node weights: the thin graph owns what it
** made. A Graph built from it takes both over (QVGR_Graph_CreateFromGraphThin);
** the two then share the pointers and whichever of them is freed first hands
** the values to the other, so each is freed exactly once.
*/
#ifndef VELMAR_GRTHINREC_H
#define VELMAR_GRTHINREC_H

#include <stddef.h>
#include <stdint.h>

#include "velmar/loghandler.h"

#ifdef __cplusplus
extern "C" {
#endif

struct Graph;
struct GraphNodeLabels;

struct GraphThin {
  EngineEnv*              env;            /* 0 */
  int32_t                 numLinks;       /* 8 */
  int32_t                 numNodes;       /* 12 */
  int32_t*                from;           /* 16 link capacity entries */
  int32_t*                to;             /* 24 */
  double*                 weight;         /* 32 or null */
  double*                 weight2;        /* 40 or null */
  double*                 lower;          /* 48 or null */
  double*                 upper;          /* 56 or null */
  int32_t                 nodeCapacity;   /* 64 entries of the node-value arrays */
  int32_t                 pad0;           /* 68 */
  double*                 nodeWeights;    /* 72 or lower supply bounds; or null */
  double*                 nodeUpper;      /* 80 upper supply bounds; or null */
  struct GraphNodeLabels* labels;         /* 88 or null */
  /* The engine's own fields. */
  int32_t                 linkCapacity;   /* 96 */
  int32_t                 ownsLabels;     /* 100 GraphThin_Free frees the labels */
  int32_t                 ownsNodeWeights;/* 104 ... the node weights */
  int32_t                 pad1;           /* 108 */
  struct Graph*           heir;           /* 112 the graph that took the values over, or null */
};

#ifdef __cplusplus
}
static_assert(offsetof(GraphThin, env) == 0);
static_assert(offsetof(GraphThin, numLinks) == 8);
static_assert(offsetof(GraphThin, numNodes) == 12);
static_assert(offsetof(GraphThin, from) == 16);
static_assert(offsetof(GraphThin, to) == 24);
static_assert(offsetof(GraphThin, weight) == 32);
static_assert(offsetof(GraphThin, weight2) == 40);
static_assert(offsetof(GraphThin, lower) == 48);
static_assert(offsetof(GraphThin, upper) == 56);
static_assert(offsetof(GraphThin, nodeCapacity) == 64);
static_assert(offsetof(GraphThin, nodeWeights) == 72);
static_assert(offsetof(GraphThin, nodeUpper) == 80);
static_assert(offsetof(GraphThin, labels) == 88);
static_assert(offsetof(GraphThin, linkCapacity) == 96);
static_assert(offsetof(GraphThin, heir) == 112);
static_assert(sizeof(GraphThin) == 120);
#endif

#endif
