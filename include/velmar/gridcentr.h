/*
** The grid centrality executors "dorven" (per subgraph: a chunk is a run of
** consecutive subgraph ids of a cluster partition) and "plumvex" (per node:
** a chunk is a run of consecutive source node ids). Both are extension
** modules built from the one source set in grid/; they spread centrality
** over the units of the host's grid executor "qvmpiex".
**
** The module entry returns a GridCentrExt: the common extension header
** (interface version 3, 2, 1; version 1, 0, 0), then the unit compute and
** the two client callbacks the executor calls (the layout of
** ExecMpiClientModule), the holder of the module pool ("dorvenext pool" or
** "plumvexext pool"), and the run. Destroy destroys the pool and with it the
** object.
**
** GridCentr_Run(centr, graphParms, centrParms, thin, subgraphOfNode) adds
** into the caller's GraphCentr (its arrays say what is wanted and start at
** zero) what the units compute:
** - dorven: every per-subgraph metric of the cluster partition
**   `subgraphOfNode` (int32 per node, ids 0..k-1);
** - plumvex: closeness and betweenness of the whole graph (the last
**   argument is not read); the client finishes the summed distances and
**   normalises betweenness as the engine does.
** It returns the run's status: QV_ARGERROR for missing arguments or an
** executor that could not be had, the executor's status otherwise (a unit
** whose results do not fit the caller's counts fails the run).
*/
#ifndef VELMAR_GRIDCENTR_H
#define VELMAR_GRIDCENTR_H

#include <stddef.h>
#include <stdint.h>

#include "qv/qvext.h"
#include "qv/qvmpiex.h"
#include "velmar/grcentrrec.h"
#include "velmar/grparmsrec.h"
#include "velmar/grthinrec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The zero-filled record that keeps the module pool. */
typedef struct GridCentrHolder {
  QvPool* pool;
} GridCentrHolder;

typedef int32_t (*GridCentrRunFn)(GraphCentr* centr, GraphParms* graphParms, GraphCentrParms* centrParms,
                                  GraphThin* thin, const int32_t* subgraphOfNode);

typedef struct GridCentrExt {
  QvExtHeader      header;                                                                    /* 0x00 */
  int32_t          (*GridCentr_UnitCompute)(ExecMpiUnit* unit);                               /* 0x48 */
  int32_t          (*GridCentr_ClientSend)(ExecMpiUnit* ctx, int32_t unit, void** buf, int64_t* len); /* 0x50 */
  int32_t          (*GridCentr_ClientRecv)(ExecMpiUnit* ctx, void* data, int64_t len);        /* 0x58 */
  GridCentrHolder* holder;                                                                    /* 0x60 */
  GridCentrRunFn   GridCentr_Run;                                                             /* 0x68 */
} GridCentrExt;

#ifdef __cplusplus
}

static_assert(offsetof(GridCentrExt, GridCentr_UnitCompute) == offsetof(ExecMpiClientModule, UnitCompute));
static_assert(offsetof(GridCentrExt, GridCentr_ClientSend) == offsetof(ExecMpiClientModule, ClientSend));
static_assert(offsetof(GridCentrExt, GridCentr_ClientRecv) == offsetof(ExecMpiClientModule, ClientRecv));
static_assert(offsetof(GridCentrExt, holder) == 0x60);
static_assert(offsetof(GridCentrExt, GridCentr_Run) == 0x68);
#endif

#endif
