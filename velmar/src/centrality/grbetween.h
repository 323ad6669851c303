// Closeness and betweenness: one pass computes, for one weight kind and a
// list of source nodes, closeness (in- and out-closeness on directed graphs)
// and node and link betweenness into the arrays of a GraphCentr, with its
// work space.
//
// Betweenness is Brandes' algorithm: per source a shortest-path search that
// counts the shortest paths and records each node's predecessors, then the
// dependencies accumulated in the reverse of the order the nodes were
// settled. The weighted kind runs grpath.h's Dijkstra (link length: second
// weight, else weight, else 1) on an adjacency laid out flat once per pass,
// with the path counting inline; without the flat arrays it runs grpath's
// search steered by three visitor hooks, with the same results. The
// unweighted kind uses a breadth-first loop of its own. Two lengths equal by
// grpath's tie rule (GraphPath_LengthsTie) are one shortest length, so a
// path that ties another, shorter or longer within the rule, is a second
// shortest path; a tie into a node already settled (over a link of length
// 0) or into the source is not.
//
// Closeness sums each source's finite distances and counts the pairs without
// a path; the finish turns the sums into values by the closeNoPath rule.
//
// Cost: one search per source, O(count (m + n log n)) weighted and
// O(count (n + m)) unweighted (closeness alone by hops: one search per 64
// sources, each node and entry passing a word per level); the predecessor lists are laid out once per
// pass from the in-degrees and only sigma, delta, the distances and the
// predecessor counts are cleared per source.
#ifndef VELMAR_GRBETWEEN_H
#define VELMAR_GRBETWEEN_H

#include <cstdint>

#include "centrality/grcentrres.h"
#include "velmar/grclosefinish.h"  // the closeness finish of a node

// Distances at or above this value are "no path"; a weighted search that
// settles a node that far ends the pass with the path-length error of
// grpath.h (printed through the graph's LogHandler, else handed up as
// QVEGR_PATH_LIMIT for the caller to print).
constexpr double kCentrNoPath = 1e20;

// One pass. Any of the five value arrays may be null; closeness needs both
// unreached arrays (QV_ARGERROR). `nodes` null means every node. Statuses:
// QV_ARGERROR without a work space or for a work space smaller than the
// graph; message 503 (0x82FFF1F7) when the graph lacks the registration the
// kind needs (the Dijkstra or breadth-first init, the path hooks, or the
// link ids for link betweenness); QV_NOMEM; the searches' statuses. The
// arrays hold partial sums after a failure.
int32_t GraphCentr_CloseBetween(Graph* graph, const GraphCentrParms* parms, GraphCentrWork* work, double* between,
                                double* linkBetween, double* close, double* closeIn, double* closeOut,
                                double* maxDist, int32_t* unreachedIn, int32_t* unreachedOut, int32_t weighted,
                                int32_t count, const int32_t* nodes);

// The arrays one pass writes (any may be null), as the pass takes them.
struct GraphCentrPassArrays {
  double* between;
  double* linkBetween;
  double* close;
  double* closeIn;
  double* closeOut;
  int32_t* unreachedIn;
  int32_t* unreachedOut;
  bool Paths() const { return between != nullptr || linkBetween != nullptr; }
  bool Closeness() const { return close != nullptr || closeIn != nullptr || closeOut != nullptr; }
};

// The steps of a pass, shared by the single-thread pass and the worker
// threads of the threaded one (grtcentr.h):
// - PassCheck: the arguments and the registrations the kind needs (message
//   503), before anything is written;
// - PassZero: zeroes the given arrays (node arrays over n, link over m);
// - PassPrepare: the work space for a pass over `graph` (QV_ARGERROR when it
//   lacks an array the pass needs or is too small): distances at no path,
//   sums cleared, the predecessor lists laid out from the in-degrees;
// - PassSource: one source's search added into the arrays;
// - PassFinish: the closeness finish over the listed nodes and the
//   betweenness normalisation.
int32_t GraphCentr_PassCheck(Graph* graph, const GraphCentrParms* parms, double* maxDist, const GraphCentrPassArrays& a,
                             int32_t weighted);
void GraphCentr_PassZero(const Graph* graph, const GraphCentrPassArrays& a);
int32_t GraphCentr_PassPrepare(Graph* graph, GraphCentrWork* work, const GraphCentrPassArrays& a, int32_t weighted);
int32_t GraphCentr_PassSource(Graph* graph, const GraphCentrParms* parms, GraphCentrWork* work, int32_t source,
                              const GraphCentrPassArrays& a, double* maxDist, int32_t weighted);
int32_t GraphCentr_PassFinish(const Graph* graph, const GraphCentrParms* parms, const GraphCentrPassArrays& a,
                              double maxDist, int32_t count, const int32_t* nodes);
// How many sources one PassSources call takes after PassPrepare: 64 for
// closeness alone by hops on the flat adjacency with the work space's
// closeBits (one breadth-first search for them all), else 1. PassSources
// adds what PassSource adds for each of sources[0 .. count) in turn, the
// same values; QV_ARGERROR for a count beyond the width or a source out of
// range.
int32_t GraphCentr_PassWidth(const Graph* graph, const GraphCentrWork* work, const GraphCentrPassArrays& a,
                             int32_t weighted);
int32_t GraphCentr_PassSources(Graph* graph, const GraphCentrParms* parms, GraphCentrWork* work,
                               const int32_t* sources, int32_t count, const GraphCentrPassArrays& a, double* maxDist,
                               int32_t weighted);

// The flat adjacency of the searches (grcentrres.h): whether the work space has
// the arrays a pass of the kind needs, and its layout of `graph` (false when
// it does not fit; the work space then has none). The threaded pass lays it
// out once and lends it to its workers.
bool GraphCentr_FlatFits(const GraphCentrWork* w, int32_t weighted, bool linkIds);
bool GraphCentr_LayFlat(Graph* graph, GraphCentrWork* w, int32_t weighted, bool linkIds);

// Search and accumulation for one source: adds its dependencies to
// `between` and, when given, to `linkBetween`; leaves the distances in the
// work space.
int32_t GraphCentr_BetweenSource(Graph* graph, const GraphCentrParms* parms, EngineEnv* env, int32_t source,
                                 GraphCentrWork* work, double* between, double* linkBetween, int32_t weighted);

// The unweighted search from `source`: distances, path counts and
// predecessor lists in the work space (with link ids when `linkIds`).
void GraphCentr_BfsPaths(Graph* graph, int32_t source, GraphCentrWork* work, bool linkIds);

// Distances only from `source` into the work space's `dist`, then
// GraphCentr_CloseSums.
int32_t GraphCentr_CloseSource(Graph* graph, const GraphCentrParms* parms, int32_t source, GraphCentrWork* work,
                               double* close, double* closeIn, double* closeOut, int32_t* unreachedIn,
                               int32_t* unreachedOut, double* maxDist, int32_t weighted);

// Adds one source's distances: a node without a path counts once in the
// source's unreached-out and the node's unreached-in; otherwise the maximum
// distance rises to the distance, and it is added to closeness[source]
// (undirected) or to out-closeness[source] and in-closeness[node].
void GraphCentr_CloseSums(const Graph* graph, int32_t source, const double* dist, double* close, double* closeIn,
                          double* closeOut, int32_t* unreachedIn, int32_t* unreachedOut, double* maxDist);

// Turns the sums of the listed nodes into values: (c - 1) / S, where the
// rule decides S and c (0: S the sum, c the reached count; 1: every
// unreached pair adds the maximum distance, c = N; 2: it adds N, c = N); a
// sum of 0 gives the largest finite double unless c is 1, which gives the
// missing value. Directed: closeness is the value of the mean of the in and
// out sums with the out count. Rule 0 then scales every value by
// (c - 1)/(N - 1), c of the out step on directed graphs (also for
// in-closeness), leaving missing values alone.
int32_t GraphCentr_CloseFinish(const Graph* graph, const GraphCentrParms* parms, double* close, double* closeIn,
                               double* closeOut, const int32_t* unreachedIn, const int32_t* unreachedOut,
                               double maxDist, int32_t count, const int32_t* nodes);

// Installs the weighted (hooks 9, 12, 13) or unweighted (15, 18, 19)
// path-counting visitors; 503 when a hook was never declared.
int32_t GraphCentr_SetPathHooks(Graph* graph, int32_t weighted);
void GraphCentr_ClearPathHooks(Graph* graph, int32_t weighted);

#endif
