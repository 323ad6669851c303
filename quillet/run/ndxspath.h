// The SHORTPATH driver: target-directed searches per pair or full searches
// per source through the engine, the best-paths record of OUTFLAG=SHORTEST
// and LONGEST, and the SHORTPATH OUT writer (one row per link of a path).
#ifndef NODRIX_QUILLET_NDXSPATH_H
#define NODRIX_QUILLET_NDXSPATH_H

#include <cstdint>

#include "call/ndxinfo.h"
#include "output/ndxout.h"

// The SHORTPATH OUT descriptor of one driver call (info->spOutput).
struct NodrixSPOutput {
  NodrixODS* ods;   // 10 numeric slots; 4 character buffers with text labels
  void** labels;    // node labels, or null
  int32_t nLabels;  // nodes the labels cover
  int32_t numLabels;  // 1: numeric labels in slots 5-8; 0: text in the buffers
  int32_t textLen;    // length of the text label variables
  // The `weight` of a row: 0 by hops (1 a link), 1 the link's weight, 2 its
  // second weight, found in `byEnds` (link ends as from << 32 | to, the
  // smaller end first on an undirected graph, ascending) at the same index
  // of `byEndsWeight`.
  int32_t weightKind;
  int64_t nByEnds;
  uint64_t* byEnds;
  double* byEndsWeight;
  // The weight of the path link into node v, kept while kept[v].search
  // equals `search` (raised with every search and every kept path written):
  // in one search each node has one predecessor.
  int32_t search;
  struct KeptLength {
    double weight;
    int32_t search;
  }* kept;
};

constexpr int32_t kSPBestEntries = 100;

struct NodrixSPBestEntry {
  int32_t source;
  int32_t sink;
  int32_t* predecessors;  // n, allocated on first use and reused
  double* distances;      // n
};

// The paths of the best length found so far (OUTFLAG=SHORTEST or LONGEST).
struct NodrixSPBest {
  int32_t n;
  int32_t count;  // paths of the best length; goes on counting past 100
  double best;    // 1e20 for SHORTEST, 0 for LONGEST at the start
  NodrixSPBestEntry* entries;  // kSPBestEntries, zero-filled
};

// Runs the statement on info->graph; `out` (or null) is its OUT data set.
// Returns a front-end code; rows written before a failure stay.
[[nodiscard]] int32_t Nodrix_ShortPath(NodrixInfo* info, QvDataSet* out);
// Declares the SHORTPATH OUT variables on info->spOutput.
[[nodiscard]] int32_t Nodrix_Output_ShortPath_Init(NodrixInfo* info);
// One target-directed search and its output or best-path check.
[[nodiscard]] int32_t Nodrix_ShortPathUV(NodrixInfo* info, int32_t weighted, int32_t source, int32_t sink,
                                         NodrixSPBest* best);
// One full search from `source` and the output or best-path check of every
// flagged sink of the list.
[[nodiscard]] int32_t Nodrix_ShortPathU(NodrixInfo* info, int32_t weighted, int32_t source, int32_t unused,
                                        const int32_t* sinkFlags, int32_t nSinks, const int32_t* sinkIds,
                                        NodrixSPBest* best);
// Keeps the path source -> sink of the last search when it ties or beats the
// best length for outFlag (1 SHORTEST, 2 LONGEST).
[[nodiscard]] int32_t Nodrix_SPBest_Check(VelmarInst* inst, NodrixSPBest* best, GraphShortPath* sp,
                                          NodrixInfo* info, int32_t source, int32_t sink, int32_t outFlag);
// Writes the path source -> sink given by the predecessors, one row per link.
[[nodiscard]] int32_t Nodrix_Output_ShortPathUV(NodrixInfo* info, int32_t source, int32_t sink,
                                                const double* distances, const int32_t* predecessors,
                                                int32_t* buffer);

#endif
