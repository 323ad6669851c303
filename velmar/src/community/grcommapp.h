// The solver state of one level of community detection and the helpers its
// solvers share: the modularity optimisation (grmodul.cpp), label
// propagation (grlabprop.cpp) and the recursive splitting (grsplit.cpp).
// The steps of a level that two solvers take are in grcommapp.cpp, below
// both. Internal to the community code.
#ifndef VELMAR_GRCOMMAPP_H
#define VELMAR_GRCOMMAPP_H

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "community/grcommres.h"
#include "community/grspool.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace commsolve {

// Relative size of a difference that counts as a tie in the modularity solve
// and the light-link rule: far above the rounding of the sums the solve keeps
// (a community's strength is updated by every move), far below any
// difference the input's weights can make.
constexpr double kTie = 1e-9;

using Clock = std::chrono::steady_clock;
inline double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

template <size_t N, typename... A>
void Trace(EngineEnv* env, const char16_t (&fmt)[N], A... args) {
  if (env != nullptr && env->log != nullptr)
    env->log->PrintText(env->log, LOG_LEVEL_TEXT, fmt, static_cast<int32_t>(N - 1), args...);
}

template <typename T>
T* ArenaArray(QvPool* pool, CommArena* arena, int64_t n, bool zero) {
  return static_cast<T*>(CommArena_Alloc(pool, arena, sizeof(T) * static_cast<size_t>(std::max<int64_t>(n, 1)), zero));
}

struct CommNodeEntry {
  int32_t comm;     // current community
  double strength;  // summed link weights (plus the inner weight above level 0)
  int32_t nRefs;
  int32_t* refs;    // i + 1 at the from end of link i, -(i + 1) at its to end
};

struct CommApp {
  EngineEnv* env;
  QvPool* pool;
  CommArena arena;
  QvPool* pool2;  // top level: the community entries, given back separately
  CommArena arena2;
  GraphCommParms parms;  // copy, resolutions in descending order
  int32_t maxDegree, nNodes, nLinks;
  int32_t activeBits;  // links (in memory) or link ends (spool) the bitmap covers
  double W, Q;
  int32_t gain;
  CommNodeEntry* nodes;
  double* selfWeight;  // null on level 0
  int32_t* nodeSize;   // null on level 0
  CommEntry* comms;
  uint8_t* active;
  const int32_t* from;
  const int32_t* to;
  const double* weight;
  int32_t* parent;
  int32_t* scratch;
  int32_t* neighComm;   // the neighbour-community list
  double* neighWeight;
  int32_t* neighPos;    // per community: its place in the list, -1 when absent
  CommSpool* spool;
  QvIop* iop;
  QvEutil* util;
  int32_t spoolInUse, readFromSpool;
  int32_t level;
  double Qbefore;
  int32_t topLevel, resIndex, depth;
};

inline bool Active(const CommApp* a, int64_t bit) { return (a->active[bit >> 3] & (0x80u >> (bit & 7))) != 0; }
inline void ClearActive(CommApp* a, int64_t bit) { a->active[bit >> 3] &= static_cast<uint8_t>(~(0x80u >> (bit & 7))); }
inline int32_t NodeSize(const CommApp* a, int32_t i) { return a->nodeSize != nullptr ? a->nodeSize[i] : 1; }
inline double SelfWeight(const CommApp* a, int32_t i) { return a->selfWeight != nullptr ? a->selfWeight[i] : 0.0; }
inline double Resolution(const CommApp* a) { return a->parms.resolutions[a->resIndex]; }
inline bool TraceTop(const CommApp* a, int32_t above) { return a->parms.logLevel > above && a->depth == 0; }

// The links of one node in memory.
struct MemLinks {
  const CommApp* a;
  const int32_t* refs;
  int32_t k;
  int32_t size() const { return k; }
  int32_t Link(int32_t j) const { return (refs[j] > 0 ? refs[j] : -refs[j]) - 1; }
  int32_t other(int32_t j) const { return refs[j] > 0 ? a->to[Link(j)] : a->from[Link(j)]; }
  double weight(int32_t j) const { return a->weight != nullptr ? a->weight[Link(j)] : 1.0; }
  int64_t bit(int32_t j) const { return Link(j); }
};

// The links of one node record of the spool; bits count the link ends in
// page order.
struct SpoolLinks {
  const SpoolLinkEntry* e;
  int32_t k;
  int64_t pos0;
  int32_t size() const { return k; }
  int32_t other(int32_t j) const { return e[j].other; }
  double weight(int32_t j) const { return e[j].weight; }
  int64_t bit(int32_t j) const { return pos0 + j; }
};

// Calls f(node, links) for every node in ascending id, from the spool on the
// top level's first network, else from the references.
template <typename F>
int32_t VisitNodes(CommApp* a, F&& f) {
  if (a->readFromSpool) {
    int64_t pos = 0;
    return Spool_ForEachNode(a->spool, [&](int32_t node, int32_t k, const SpoolLinkEntry* e) {
      if (node < 0 || node >= a->nNodes) return QV_ARGERROR;
      SpoolLinks links{e, k, pos};
      pos += k;
      return f(node, links);
    });
  }
  for (int32_t i = 0; i < a->nNodes; i++) {
    const MemLinks links{a, a->nodes[i].refs, a->nodes[i].nRefs};
    const int32_t rc = f(i, links);
    if (rc != QV_OK) return rc;
  }
  return QV_OK;
}

// The steps of a level that the modularity solve and label propagation
// share (grcommapp.cpp).

// Light-link rule: a link (in memory) or a link end (spool) stays active when
// its weight is above p x the heaviest weight at that end (p the link removal
// percent over 100); a weight within kTie x the heaviest of the threshold is
// at it. The rest are cleared in the active bitmap. QV_NOMEM when its bitmap
// cannot be had.
[[nodiscard]] int32_t removeSmallWeightLinks(CommApp* a);
// Every node in a community of its own: the entries take its size, strength
// and self weight.
void initCommData(CommApp* a);

}  // namespace commsolve

#endif
