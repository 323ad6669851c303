/*
** GraphParms: the parameters that describe a graph before it is built.
**
** The record is the EngineEnv pointer followed by one int32 per option id
** 2..17 and 20..28; ids 0, 1, 18, 19 and every id above 28 have no field
** (0 and 1 are SetPtr ids of the shared environment). The grid client sends
** the record as its 112-byte image, little-endian: id k (2..17) at offset
** 4*k, id k (20..28) at offset 4*k - 8, four bytes of zero padding at 108.
** The pointer at offset 0 is meaningless on the receiving side.
**
** A new record holds 0 in every id except GRAPHPARMS_DROPSELFLINKS (1).
** Set and read it through the GraphApi slots (velapi.h); the front end and
** the grid executors may read the fields directly.
*/
#ifndef VELMAR_GRPARMSREC_H
#define VELMAR_GRPARMSREC_H

#include <stddef.h>
#include <stdint.h>

#include "velmar/loghandler.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Option ids. */
enum {
  GRAPHPARMS_PTR_POOL        = 0,  /* SetPtr: the shared environment's QvPool */
  GRAPHPARMS_PTR_LOGHANDLER  = 1,  /* SetPtr: the shared environment's LogHandler */
  GRAPHPARMS_DIRECTION       = 2,  /* 0 undirected, 1 directed, 2 directed with links in both adjacencies */
  GRAPHPARMS_LOGLEVEL        = 3,  /* >= 3: one message per ignored duplicate link */
  GRAPHPARMS_DROPSELFLINKS   = 4,  /* skip links whose ends are equal (default 1) */
  GRAPHPARMS_PREP_SHORTPATH  = 5,
  GRAPHPARMS_PREP_REACH      = 6,
  GRAPHPARMS_PREP_CONCOMP    = 7,
  GRAPHPARMS_PREP_BICONCOMP  = 8,
  GRAPHPARMS_PREP_SUMMARY    = 9,
  GRAPHPARMS_PREP_LAYOUT     = 10,
  GRAPHPARMS_REQ_EIGEN       = 11, /* front-end request; nothing in the engine reads it */
  GRAPHPARMS_REQ_DEGREE      = 12, /* likewise */
  GRAPHPARMS_CLOSENESS       = 13, /* 0 none, 1 weighted, 2 unweighted, 3 both */
  GRAPHPARMS_BETWEENNESS     = 14, /* same values */
  GRAPHPARMS_LINKBETWEENNESS = 15, /* same values */
  GRAPHPARMS_REQ_HUB         = 16, /* front-end request */
  GRAPHPARMS_REQ_AUTH        = 17, /* front-end request */
  GRAPHPARMS_REQ_CLIQUE      = 20, /* front-end request */
  GRAPHPARMS_PREP_CYCLE      = 21,
  GRAPHPARMS_LABELTYPE       = 22, /* 0 none, 1 text, 2 number */
  GRAPHPARMS_LABELLENGTH     = 23, /* bytes of a text label */
  GRAPHPARMS_NODEWEIGHTS     = 24, /* the input carries node weights */
  GRAPHPARMS_LINKWEIGHTS     = 25, /* ... link weights */
  GRAPHPARMS_LINKWEIGHTS2    = 26, /* ... a second link weight */
  GRAPHPARMS_LOWERBOUNDS     = 27, /* ... link lower bounds */
  GRAPHPARMS_UPPERBOUNDS     = 28  /* ... link upper bounds */
};

typedef struct GraphParms {
  EngineEnv* env;             /* 0   shared with the creating instance */
  int32_t direction;          /* 8   id 2 */
  int32_t logLevel;           /* 12  id 3 */
  int32_t dropSelfLinks;      /* 16  id 4 */
  int32_t prepShortPath;      /* 20  id 5 */
  int32_t prepReach;          /* 24  id 6 */
  int32_t prepConComp;        /* 28  id 7 */
  int32_t prepBiConComp;      /* 32  id 8 */
  int32_t prepSummary;        /* 36  id 9 */
  int32_t prepLayout;         /* 40  id 10 */
  int32_t reqEigen;           /* 44  id 11 */
  int32_t reqDegree;          /* 48  id 12 */
  int32_t closeness;          /* 52  id 13 */
  int32_t betweenness;        /* 56  id 14 */
  int32_t linkBetweenness;    /* 60  id 15 */
  int32_t reqHub;             /* 64  id 16 */
  int32_t reqAuth;            /* 68  id 17 */
  int32_t reqClique;          /* 72  id 20 */
  int32_t prepCycle;          /* 76  id 21 */
  int32_t labelType;          /* 80  id 22 */
  int32_t labelLength;        /* 84  id 23 */
  int32_t hasNodeWeights;     /* 88  id 24 */
  int32_t hasLinkWeights;     /* 92  id 25 */
  int32_t hasLinkWeights2;    /* 96  id 26 */
  int32_t hasLowerBounds;     /* 100 id 27 */
  int32_t hasUpperBounds;     /* 104 id 28 */
  int32_t padding;            /* 108 always 0 */
} GraphParms;

#define GRAPHPARMS_IMAGE_BYTES 112

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(void*) == 8, "the GraphParms image assumes 8-byte pointers");
static_assert(sizeof(GraphParms) == GRAPHPARMS_IMAGE_BYTES);
static_assert(offsetof(GraphParms, env) == 0);
static_assert(offsetof(GraphParms, direction) == 4 * GRAPHPARMS_DIRECTION);
static_assert(offsetof(GraphParms, dropSelfLinks) == 4 * GRAPHPARMS_DROPSELFLINKS);
static_assert(offsetof(GraphParms, reqAuth) == 4 * GRAPHPARMS_REQ_AUTH);
static_assert(offsetof(GraphParms, reqClique) == 4 * GRAPHPARMS_REQ_CLIQUE - 8);
static_assert(offsetof(GraphParms, labelType) == 4 * GRAPHPARMS_LABELTYPE - 8);
static_assert(offsetof(GraphParms, hasUpperBounds) == 4 * GRAPHPARMS_UPPERBOUNDS - 8);
static_assert(offsetof(GraphParms, padding) == 108);
#endif

#endif
