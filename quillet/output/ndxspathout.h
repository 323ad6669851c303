// The SHORTPATH OUT writer: its descriptor of one driver call, the variables,
// and one row per link of a path.
#ifndef NODRIX_QUILLET_NDXSPATHOUT_H
#define NODRIX_QUILLET_NDXSPATHOUT_H

#include <cstdint>
#include <utility>

#include "call/ndxinfo.h"
#include "call/ndxreport.h"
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

namespace nodrix_sp {

// SHORTPATH OUT numeric slots.
enum SPSlot : int32_t {
  SP_ORDER = 0,
  SP_SOURCE = 1,
  SP_SINK = 2,
  SP_FROM = 3,
  SP_TO = 4,
  SP_SOURCE_LABEL = 5,
  SP_WEIGHT = 9,
  SP_SLOTS = 10,
};

// The key of a link in `byEnds`.
inline uint64_t EndsKey(int32_t from, int32_t to, bool undirected) {
  if (undirected && to < from) std::swap(from, to);
  return static_cast<uint64_t>(static_cast<uint32_t>(from)) << 32 | static_cast<uint32_t>(to);
}

// A SHORTPATH engine status is reported whatever the debug level says.
inline int32_t EngineFail(int32_t status, const char* label) {
  Nodrix_ReportEngineRc(status, label);
  return Nodrix_MapEngineRc(status);
}

}  // namespace nodrix_sp

// Declares the SHORTPATH OUT variables on info->spOutput.
[[nodiscard]] int32_t Nodrix_Output_ShortPath_Init(NodrixInfo* info);
// Writes the path source -> sink given by the predecessors, one row per link.
[[nodiscard]] int32_t Nodrix_Output_ShortPathUV(NodrixInfo* info, int32_t source, int32_t sink,
                                                const double* distances, const int32_t* predecessors,
                                                int32_t* buffer);

#endif
