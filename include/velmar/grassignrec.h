/*
** The linear assignment records the front end reads directly.
**
** GraphLinearAssign: the dense problem, from a cost table the caller fills
** row by row or from a bipartite directed graph (rows are the nodes with
** out-links, every other node is a column). The solver works with no more
** rows than columns, so a table with more rows than columns is solved
** transposed; `dimRows` and `dimCols` are the internal sizes. The arrays of
** the solution work (rowSol .. pred) are 1-based. After the solve `assign`
** holds, for each caller row, its caller column or -1; `status` is 2 when
** some internal row could only be assigned at `bigM` (a missing cost), else
** 0. A missing cost is a double whose top 16 bits are all ones.
**
** Every record and array comes from the pool of the creating EngineEnv and
** lives until that pool is released (there is no free slot).
*/
#ifndef VELMAR_GRASSIGNREC_H
#define VELMAR_GRASSIGNREC_H

#include <stddef.h>
#include <stdint.h>

#include "velmar/loghandler.h"
#include "velmar/velapi.h"

#ifdef __cplusplus
extern "C" {
#endif

struct GraphLinearAssign {
  EngineEnv* env;
  int32_t    numRows;     /* caller's rows */
  int32_t    numCols;     /* caller's columns */
  int32_t    numCosts;    /* after solve: non-missing costs, or links of the graph */
  int32_t    transposed;  /* 1 when numCols < numRows */
  int32_t    dimRows;     /* min(numRows, numCols) */
  int32_t    dimCols;     /* max(numRows, numCols) */
  double**   costRows;    /* dense: numRows arrays of numCols costs, missing until written */
  Graph*     graph;       /* graph form: the bipartite graph, not owned */
  Graph*     revGraph;    /* graph form, transposed: every link reversed, owned */
  double*    costBuf;     /* graph form: one internal row of costs, dimCols + 1, 1-based */
  int32_t*   rowNodes;    /* graph form: node id of each caller row */
  int32_t*   colNodes;    /* graph form: node id of each caller column */
  int32_t*   rowIndex;    /* graph form: caller row of a row node */
  int32_t*   colIndex;    /* graph form: caller column of a column node */
  int32_t*   rowSol;      /* dimRows + 1: column of each internal row, 0 none */
  int32_t*   freeRows;    /* dimRows + 1: free internal rows */
  int32_t*   colList;     /* dimCols + 1: column order of the augmentation */
  int32_t*   colSol;      /* dimCols + 1: row of each internal column, 0 none */
  double*    colDual;     /* dimCols + 1: column prices */
  double*    dist;        /* dimCols + 1: path lengths of the current augmentation */
  int32_t*   pred;        /* dimCols + 1: predecessor row of each column */
  double     bigM;        /* cost of a missing entry; 1e20 until solved */
  int32_t    numFree;     /* entries of freeRows */
  int32_t    status;      /* 0 feasible, 2 infeasible */
  int32_t*   assign;      /* max(numRows, numCols): caller column of each caller row, or -1 */
  int32_t    solved;      /* 1 once solved: a record is solved once */
};

#ifdef __cplusplus
static_assert(offsetof(GraphLinearAssign, numRows) == 8);
static_assert(offsetof(GraphLinearAssign, costRows) == 32);
static_assert(offsetof(GraphLinearAssign, graph) == 40);
static_assert(offsetof(GraphLinearAssign, rowNodes) == 64);
static_assert(offsetof(GraphLinearAssign, pred) == 144);
static_assert(offsetof(GraphLinearAssign, bigM) == 152);
static_assert(offsetof(GraphLinearAssign, status) == 164);
static_assert(offsetof(GraphLinearAssign, assign) == 168);
static_assert(offsetof(GraphLinearAssign, solved) == 176);
static_assert(sizeof(GraphLinearAssign) == 184);
#endif

/*
** GraphLAP: the sparse core form over a dense table made square (N = dim =
** max(rows, cols); dummy rows or columns cost 0). Each row keeps a core
** list of columns; the solve runs on the lists and checks the whole table
** for entries of negative reduced cost, which join their lists and free
** their rows, until none is left. Indices are 0-based; "free" is INT32_MAX.
** The last fields hold what the front end reads after the solve: bigM, the
** status with the dense meaning (0 feasible, 2 some caller row on bigM), the
** solved flag and, per caller row, its caller column or -1 (none, or a dummy
** column).
*/
struct GraphLAP {
  EngineEnv* env;
  int32_t    numCols;     /* caller's columns */
  int32_t    numRows;     /* caller's rows */
  int32_t    dim;         /* N */
  double**   costRows;    /* type 0: N rows of N costs; the caller fills its rows and columns */
  double*    typeData1;   /* type 4: N doubles, not read by the solve */
  double*    typeData2;
  int32_t    inputType;   /* 0 .. 4 */
  int32_t    inputValue;  /* not read by the solve */
  int32_t    listCap0;    /* 2 x coreSize */
  int32_t*   rowSol;      /* N + 1: column of each row */
  int32_t*   colSol;      /* N + 1: row of each column */
  int32_t    numFree;     /* entries of freeRows */
  int32_t    coreSize;    /* columns first kept per row */
  double*    rowDual;     /* N */
  double*    colDual;     /* N */
  int32_t**  listCols;    /* N lists: the columns of each row's core list */
  int32_t*   listLen;     /* N + 1 */
  int32_t*   listCap;     /* N + 1 */
  double**   listCost;    /* N lists: the costs, parallel to listCols */
  int32_t*   ready;       /* N + 1 */
  int32_t*   queue;       /* N + 1: the queue from 1 up, scanned columns from N down */
  double*    dist;        /* N */
  int32_t*   pred;        /* N + 1 */
  int32_t*   freeRows;    /* N + 1 */
  double     bigM;        /* cost of a missing entry; 1e20 until solved */
  int32_t    status;      /* 0 feasible, 2 infeasible */
  int32_t    solved;      /* 1 once solved */
  int32_t*   assign;      /* numRows: caller column of each caller row, or -1 */
};

#ifdef __cplusplus
static_assert(offsetof(GraphLAP, costRows) == 24);
static_assert(offsetof(GraphLAP, listCap0) == 56);
static_assert(offsetof(GraphLAP, rowSol) == 64);
static_assert(offsetof(GraphLAP, numFree) == 80);
static_assert(offsetof(GraphLAP, freeRows) == 168);
static_assert(offsetof(GraphLAP, bigM) == 176);
static_assert(offsetof(GraphLAP, status) == 184);
static_assert(offsetof(GraphLAP, assign) == 192);
static_assert(sizeof(GraphLAP) == 200);
#endif

#ifdef __cplusplus
}
#endif

#endif
