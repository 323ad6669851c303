// Operations that read a finished Graph and produce another graph, link
// arrays, a matrix (QVGR_GenMatrix_CreateFromGraph, declared in genmatrix.h),
// a link map or the debug dump of the adjacency lists.
//
// Every derived graph lives in the source graph's pool and has the source's
// node count and direction, only the attributes named below and no
// neighbour-id caches. A builder that fails part-way returns the graph built
// so far with the failing status; Graph_Free releases it.
#ifndef VELMAR_GRDERIVE_H
#define VELMAR_GRDERIVE_H

#include <cstdint>

#include "graph/graph.h"
#include "velmar/velapi.h"

// GraphApi slot 7: 1 when no node that is the to end of a link of `thin` has
// an adjacency entry in `graph` (for a directed graph: no link head is also
// a link tail), else 0; status 0. A null graph or thin graph gives
// QV_ARGERROR and 0. To ids outside the graph's nodes are ignored.
int32_t QVGR_Graph_IsBipartite(Graph* graph, GraphThin* thin, int32_t* status);

// A link (i, j) for every ordered pair j != i that is not the other end of an
// adjacency entry of i, added in order of i, then j; additions that meet an
// existing link are skipped. With a LogHandler, one timing line at level 0
// per node. Only the direction attribute. Cost O(n^2 log degree).
Graph* Graph_CreateComplement(Graph* graph, int32_t* status);
// Every link of the link list in list order as (from, to) (Copy) or (to,
// from) (Reverse), with its weight and second weight; the weight attributes
// the source declares are declared.
Graph* Graph_Copy(Graph* graph, int32_t* status);
Graph* Graph_CreateReverse(Graph* graph, int32_t* status);
// For every marked node (marks[i] != 0) in id order, every link of its
// adjacency whose other end is marked, with its own ends and weights;
// duplicates skipped.
Graph* Graph_CreateInduced(Graph* graph, const int32_t* marks, int32_t* status);

// GraphApi slot 15: for the k-th link of the link list, ends[2k] = from id,
// ends[2k+1] = to id, weights[k] its weight (1.0 undeclared), weights2[k]
// its second weight (falling back to the weight, then 1.0); either weight
// array may be null. The caller sizes the arrays by the link count.
int32_t QVGR_Graph_PopulateLinkArray(Graph* graph, int32_t* ends, double* weights, double* weights2);

// A qveaa map "qveaa_linkmap" from the 8-byte double key i * n + j to the
// link number, for every adjacency entry (node i, other end j); keys[number]
// receives the key of the last entry of that link. The map belongs to the
// caller (its release operation). Null with QV_ARGERROR without qveaa.
QvEaaMap* Graph_CreateLinkMap(Graph* graph, int64_t unused, double* keys, int32_t* status);

// GraphApi slot 18: the debug dump through the LogHandler at level 0, one
// header per node with links ("VERT: <id or label> LEN: <degree> ->")
// followed by the other ends, a new line (starting with a blank) after
// every tenth entry. 0, or a transcoding status of a text label.
int32_t QVGR_Graph_Print(Graph* graph);

#endif
