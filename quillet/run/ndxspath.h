// The SHORTPATH driver: target-directed searches per pair or full searches
// per source through the engine and the best-paths record of OUTFLAG=SHORTEST
// and LONGEST; each path goes to the SHORTPATH OUT writer (output/ndxspathout.h).
#ifndef NODRIX_QUILLET_NDXSPATH_H
#define NODRIX_QUILLET_NDXSPATH_H

#include <cstdint>

#include "call/ndxinfo.h"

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
// One target-directed search and its output or best-path check.
[[nodiscard]] int32_t Nodrix_ShortPathUV(NodrixInfo* info, int32_t weighted, int32_t source, int32_t sink,
                                         NodrixSPBest* best);
// One full search from `source` and the output or best-path check of every
// flagged sink of the list.
[[nodiscard]] int32_t Nodrix_ShortPathU(NodrixInfo* info, int32_t weighted, int32_t source, int32_t unused,
                                        const int32_t* sinkFlags, int32_t nSinks, const int32_t* sinkIds,
                                        NodrixSPBest* best);
// Keeps the path source -> sink of the last search when it ties (by the
// searches' tie rule) or beats the best length for outFlag (1 SHORTEST, 2
// LONGEST); the best length stays the first of its ties.
[[nodiscard]] int32_t Nodrix_SPBest_Check(VelmarInst* inst, NodrixSPBest* best, GraphShortPath* sp,
                                          NodrixInfo* info, int32_t source, int32_t sink, int32_t outFlag);

#endif
