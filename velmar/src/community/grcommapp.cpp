// The steps of one level that the community solvers share (see grcommapp.h).
#include "community/grcommapp.h"

#include <algorithm>
#include <cstdint>

#include "qv/qvstatus.h"

namespace commsolve {

// Adds with +=, so the community entries must come in zeroed. On level 0 the null nodeSize and
// selfWeight give each node size 1 and self weight 0.
void initCommData(CommApp* a) {
  for (int32_t i = 0; i < a->nNodes; i++) {
    a->nodes[i].comm = i;
    a->comms[i].size += NodeSize(a, i);
    a->comms[i].tot += a->nodes[i].strength;
    a->comms[i].in += SelfWeight(a, i);
  }
}

int32_t removeSmallWeightLinks(CommApp* a) {
  if (a->parms.linkRemovalPercent == 0) return QV_OK;
  const auto t0 = Clock::now();
  // Example: 50 percent and a heaviest weight of 4 give a threshold just above 2, so a weight of
  // exactly 2 is cleared and 2.1 stays.
  const double p = a->parms.linkRemovalPercent / 100.0 + kTie;
  ScopedPool pool("removeSmallWeightLinks");
  CommArena arena{};
  uint8_t* kept = ArenaArray<uint8_t>(pool.get(), &arena, (static_cast<int64_t>(a->activeBits) + 7) / 8, true);
  if (kept == nullptr) return QV_NOMEM;
  int64_t marked = 0;
  const int32_t rc = VisitNodes(a, [&](int32_t, const auto& links) {
    double h = 0;
    for (int32_t j = 0; j < links.size(); j++) h = std::max(h, links.weight(j));
    for (int32_t j = 0; j < links.size(); j++) {
      if (!(links.weight(j) > h * p)) continue;
      const int64_t b = links.bit(j);
      const uint8_t m = static_cast<uint8_t>(0x80u >> (b & 7));
      // In memory each link is seen from both of its ends and stays if either end keeps it; this
      // test counts each kept bit only once. Bits that no end marks are cleared by the AND below.
      if ((kept[b >> 3] & m) == 0) marked++;
      kept[b >> 3] |= m;
    }
    return QV_OK;
  });
  if (rc != QV_OK) return rc;
  const int64_t bytes = (static_cast<int64_t>(a->activeBits) + 7) / 8;
  for (int64_t i = 0; i < bytes; i++) a->active[i] &= kept[i];
  if (TraceTop(a, 0)) {
    Trace(a->env, u"modified nLinks: %d", static_cast<int32_t>(marked));
    Trace(a->env, u"time in removeSmallWeightLinks: %6.3lf", Since(t0));
  }
  return QV_OK;
}

}  // namespace commsolve
