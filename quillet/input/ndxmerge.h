// The links of the thin graph as the full graph holds them: a later row
// between the same two nodes (either way round unless the graph is directed)
// is merged into the first, which keeps its ends and takes the weights of the
// last; self links are dropped unless INCLUDE_SELFLINK is given. The full
// graph's links are the kept rows in row order, so a thin call can write,
// and solve on, exactly the links a full call has.
#ifndef NODRIX_QUILLET_NDXMERGE_H
#define NODRIX_QUILLET_NDXMERGE_H

#include <cstdint>

#include "call/ndxinfo.h"

// How the rows of a thin graph merge. Memory from the call's pool.
struct NodrixRowMerge {
  int64_t links = 0;       // links after merging
  int64_t selfLinks = 0;   // self links dropped
  int64_t repeats = 0;     // rows merged into an earlier row
  // With repeats: row << 32 | first row of its link, in ascending row order.
  uint64_t* order = nullptr;
  int32_t RepeatRow(int64_t x) const { return static_cast<int32_t>(order[x] >> 32); }
  int32_t FirstRow(int64_t x) const { return static_cast<int32_t>(order[x] & 0xffffffffu); }
};

// Finds the repeats and the dropped self links of `thin`; `order` names the
// rows only with `nameRows` (else the counts alone, in one pass less over
// the rows out of order). Returns a front-end code (NODRX_RC_NOMEM reported
// as "qvmAlloc").
[[nodiscard]] int32_t Nodrix_MergeRows(NodrixInfo* info, const GraphThin* thin, NodrixRowMerge* merge,
                                       bool nameRows = true);
void Nodrix_MergeRows_Free(NodrixInfo* info, NodrixRowMerge* merge);

// The note on the self links of DATA_LINKS (or diagonal entries of
// DATA_LINKS_MATRIX) left out, with the option that keeps them.
void Nodrix_NoteSelfLinks(const NodrixInfo* info, int64_t selfLinks);
// The note on the rows of DATA_LINKS (or entries of DATA_LINKS_MATRIX)
// merged into earlier links; it names OUT_LINKS only when the call writes it
// (by link, or by row beside NETFLOW_MINCOST).
void Nodrix_NoteMerged(const NodrixInfo* info, int64_t merged);
// After the full graph is built from DATA_LINKS or DATA_LINKS_MATRIX: the
// self-link note and the merge note, the count being the rows that made no
// link less the self links dropped.
void Nodrix_NoteMergedLinks(const NodrixInfo* info);

// On the thin graph alone (no full graph): the note, and the merged copy
// `mergedThin` of the thin graph when rows merge or drop and communities or
// OUT_LINKS take the merged links. Returns a front-end code.
[[nodiscard]] int32_t Nodrix_MergeThinLinks(NodrixInfo* info);

// The links that communities and OUT_LINKS take on the thin graph alone:
// the merged copy when there is one, else the thin graph.
GraphThin* NodrixInfo_LinksThin(const NodrixInfo* info);

#endif
