// Label propagation on one in-memory level of the community solver.
//
// Every node starts with its own id as label; a sweep visits the nodes in
// ascending id and gives each the label that carries the largest summed
// weight of its active links, seeing the labels already changed in the same
// sweep. A node tied with its current label keeps it; a tie between other
// labels is drawn with the engine's generator (Host_Random) from a seed of
// 1234 that lives for one call, so the same network gives the same labels in
// every run. Sweeps repeat until one changes nothing. The label groups become
// the result's single level, numbered in ascending label order.
//
// Cost: per sweep, each node sorts the labels of its links (O(d log d)). The
// active links are packed once into a neighbour array (4 bytes per link end,
// 12 with weights) beside a compact label array, so a sweep reads memory in
// node order plus one label per link end; these and the scratch buffers
// (maxDegree entries each) come from a pool "labelPropagation" destroyed at
// the end of the call.
#ifndef VELMAR_GRLABPROP_H
#define VELMAR_GRLABPROP_H

#include <cstdint>

#include "community/grcommapp.h"

namespace commsolve {

// The label of one link's other end with the link's weight; `pos` is the
// link's place among the node's links, so that a sort by (label, pos) keeps
// the links of one label in link order.
struct LabelWeight {
  int32_t label;
  int32_t pos;
  double weight;
};

// Sorts by label, ascending; the pairs of one label keep their order.
void sortLabelWeights(LabelWeight* pairs, int32_t n);

// The active links of every node in reference order, packed for the sweeps:
// node i's neighbours are nbr[off[i] .. off[i + 1]), with their weights in
// wt (null: every weight 1.0); label holds the current label of every node.
struct LabelNet {
  const int64_t* off;
  const int32_t* nbr;
  const double* wt;
  int32_t* label;
};

// The update of one node: its active links' labels with their weights into
// `pairs`, sorted and summed per label into `sumLabels` / `sums`; the labels
// within 1e-6 of the largest sum (taken as at least 0) are tied, ascending,
// in `tied`. A node without active links, without a tied label (every sum
// negative) or tied with its current label keeps it; one tied label is
// taken; among several, index floor(count x r / 2147483647) with r the next
// value of the generator at `seed`. Returns 1 when the label changed.
int32_t updateNodeLabel(const LabelNet& net, int32_t node, LabelWeight* pairs, int32_t* sumLabels, double* sums,
                        int32_t* tied, uint64_t* seed);

// Modularity of the current labels over the active links:
// sum over labels of (in - tot^2 / W) / W, with `perLabel` a scratch entry
// per node id (cleared here). Traced as "official modularity 2" at logLevel
// > 0 at depth 0.
double computeQ2(CommApp* a, const LabelNet& net, CommEntry* perLabel);

// Runs label propagation on `a` (after populateNodeData) and stores the
// groups into `result` as one level: nodeComm[0], commSizes[0] and nComm[0]
// (the modularity is left to populateOutput). QV_NOMEM when a buffer, the
// qveavl extension or its tree cannot be had.
[[nodiscard]] int32_t labelPropagation(CommApp* a, GraphComm* result);

}  // namespace commsolve

#endif
