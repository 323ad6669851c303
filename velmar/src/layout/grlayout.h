// Two-dimensional graph layout by filtration sets: ever sparser node sets are
// chosen by hop distance, the sparsest is placed from its hop distances, each
// richer set's new nodes are placed near their nearest placed nodes and
// refined with a spring force and a local heat per node, and a force-directed
// refinement of the whole graph follows; the drawing is then shifted so that
// the smallest x and the smallest y are 0.
//
// Every distance is a hop count found by a breadth-first walk over the
// neighbour-id caches (QVGR_Graph_CreateAdjList must have run), with the
// collector hooks in graph attributes 15 and 18 for the walk's duration;
// they are cleared on every way out. On a directed graph walks follow
// out-links only.
//
// Not re-entrant: the verbose switch, the heat limit and the current initial
// heat are module-wide, so one layout runs at a time per process.
#ifndef VELMAR_GRLAYOUT_H
#define VELMAR_GRLAYOUT_H

#include <cstdint>

#include "graph/graph.h"
#include "velmar/velapi.h"

struct GraphLayout {
  EngineEnv* env;
  Graph* graph;  // not owned
  double* x;     // n, zero until the layout runs
  double* y;     // n
};

// GraphLayoutApi slot 0: a layout of `graph` with zero coordinates. Null with
// QV_ARGERROR without a graph, QV_NOMEM when memory runs out.
GraphLayout* QVGR_GraphLayout_Create(Graph* graph, int32_t* status);
// Slots 1 and 2: the coordinate arrays (n entries), or null.
double* QVGR_GraphLayout_GetX(GraphLayout* layout);
double* QVGR_GraphLayout_GetY(GraphLayout* layout);
// Slot 3: computes the coordinates. 0, or the first failure: a hook that
// cannot be stored, the timer not made, memory not obtained (QV_NOMEM).
// Costs a walk of the whole graph per refined node and set, and n^2 per round
// (at most 100) of the final refinement. A graph of n = 0 does nothing. A
// graph of several components (links taken both ways) has each laid out as
// a graph of its own, the drawings then set side by side in rows, largest
// first, a mean link length of the largest apart.
int32_t QVGR_GraphLayout_Layout(GraphLayout* layout);

// Frees the coordinate arrays and the record; null ignored.
void GraphLayout_Free(GraphLayout* layout);
// Module-wide settings: the verbose switch (returns the previous value) and
// the average heat below which a refinement stops after its fifth round
// (returns the value stored; default 0.1).
int32_t GraphLayout_SetVerbose(int32_t value);
double GraphLayout_SetHeatLimit(double value);

// The steps, for tests. Node sets are int32 arrays: [size, ids...].

// The filtration sets, first (largest) to last, each an int32 array from the
// environment's pool; *count receives how many. The caller frees each set and
// the array. Null with QV_NOMEM.
int32_t** GraphLayout_BuildFiltration(Graph* graph, int32_t* count, int32_t* status);
// The two intersections of the circles around (x1, y1) and (x2, y2) with
// radii r1 and r2, corrected so that they exist; out = x, y, x', y'.
void GraphLayout_Trilaterate(double x1, double y1, double r1, double x2, double y2, double r2, double out[4]);
// The hop distances of the initial placement from their three pairwise hop
// counts: the longest (ab before ac before bc on ties) is lowered to the sum
// of the other two, less 1 until the triangle is 10% short of flat (the
// quotient taken in single precision); sides it would lower to 0 (three nodes
// pairwise 1 apart) are kept.
void GraphLayout_TriangleSides(int32_t* ab, int32_t* ac, int32_t* bc);
// The initial heat of the current positions: sqrt(area / n) / 6 of their
// bounding box, or 5 when the area is 0.
double GraphLayout_InitialHeat(const double* x, const double* y, int32_t n);

#endif
