// Repeated rows of the links input merged as the full graph merges them (see
// ndxmerge.h).
#include "input/ndxmerge.h"

#include <algorithm>

#include "call/ndxbind.h"
#include "call/ndxreport.h"
#include "velmar/grparmsrec.h"
#include "velmar/grthinrec.h"

namespace {

template <typename T>
T* PoolArray(NodrixInfo* info, int64_t count) {
  return static_cast<T*>(qvmAlloc(info->pool, sizeof(T) * static_cast<size_t>(count > 0 ? count : 1), 0));
}

void Release(NodrixInfo* info, void* block) {
  if (block != nullptr) qvmFree(info->pool, block);
}

int32_t NoMemory(const NodrixInfo* info) {
  if (info->dbgLevel >= 1) Nodrix_ReportRc(NODRX_RC_NOMEM, "qvmAlloc");
  return NODRX_RC_NOMEM;
}

}  // namespace

int32_t Nodrix_MergeRows(NodrixInfo* info, const GraphThin* thin, NodrixRowMerge* merge, bool nameRows) {
  *merge = {};
  const int32_t m = thin->numLinks, n = thin->numNodes;
  const int32_t* from = thin->from;
  const int32_t* to = thin->to;
  if (m <= 0 || n <= 0 || from == nullptr || to == nullptr) return NODRX_RC_OK;
  // The full graph treats (b, a) as (a, b) unless it is directed.
  const bool unordered = info->directed != 1;
  const bool dropSelf = info->dropSelfLinks != 0;
  auto ends = [&](int32_t k, int32_t* a, int32_t* b) {
    *a = from[k];
    *b = to[k];
    if (unordered && *b < *a) std::swap(*a, *b);
    // Self links dropped, and ids no full graph takes, make no link.
    return !(*a == *b && dropSelf) && *a >= 0 && *a < n && *b >= 0 && *b < n;
  };
  // The rows grouped by their smaller (or from) end a, in row order; then,
  // group by group, a row whose other end b was met before in the group
  // repeats the first row met with b. Only counted, the groups hold the
  // other ends themselves, so that no row is read again out of order.
  auto* start = PoolArray<uint32_t>(info, static_cast<int64_t>(n) + 1);
  auto* rows = PoolArray<int32_t>(info, m);   // row numbers, or other ends
  auto* seen = PoolArray<int32_t>(info, n);   // the last group + 1 that met b
  auto* first = nameRows ? PoolArray<int32_t>(info, n) : nullptr;  // the first row of that group with b
  auto done = [&](int32_t code) {
    Release(info, start);
    Release(info, rows);
    Release(info, seen);
    Release(info, first);
    if (code < 0) Nodrix_MergeRows_Free(info, merge);
    return code;
  };
  if (start == nullptr || rows == nullptr || seen == nullptr || (nameRows && first == nullptr))
    return done(NoMemory(info));
  std::fill(start, start + n + 1, 0u);
  std::fill(seen, seen + n, 0);
  int64_t placed = 0;
  for (int32_t k = 0; k < m; ++k) {
    int32_t a, b;
    if (!ends(k, &a, &b)) {
      if (from[k] == to[k] && dropSelf) ++merge->selfLinks;
      continue;
    }
    ++start[a + 1];
    ++placed;
  }
  for (int32_t v = 0; v < n; ++v) start[v + 1] += start[v];
  // The group of the row this many ahead is asked for, so that the misses of
  // the scattered writes overlap.
  constexpr int32_t kAhead = 16;
  for (int32_t k = 0; k < m; ++k) {
    int32_t a, b;
    if (k + kAhead < m && ends(k + kAhead, &a, &b)) __builtin_prefetch(rows + start[a], 1);
    if (ends(k, &a, &b)) rows[start[a]++] = nameRows ? k : b;
  }
  // start[v] is now where group v + 1 begins.
  int64_t repeats = 0, capacity = 0;
  for (int32_t v = 0, lo = 0; v < n; lo = static_cast<int32_t>(start[v]), ++v) {
    for (uint32_t x = static_cast<uint32_t>(lo); x < start[v]; ++x) {
      if (!nameRows && x + kAhead < placed) __builtin_prefetch(seen + rows[x + kAhead], 1);
      const int32_t k = rows[x];  // a row, or the other end itself
      const int32_t b = !nameRows ? k : unordered ? std::max(from[k], to[k]) : to[k];
      if (seen[b] != v + 1) {
        seen[b] = v + 1;
        if (nameRows) first[b] = k;
        continue;
      }
      if (!nameRows) {
        ++repeats;
        continue;
      }
      if (repeats == capacity) {
        capacity = std::max<int64_t>(64, 2 * capacity);
        auto* grown = static_cast<uint64_t*>(
            qvmRealloc(info->pool, merge->order, sizeof(uint64_t) * static_cast<size_t>(capacity), 0));
        if (grown == nullptr) return done(NoMemory(info));
        merge->order = grown;
      }
      merge->order[repeats++] = static_cast<uint64_t>(k) << 32 | static_cast<uint32_t>(first[b]);
    }
  }
  merge->repeats = repeats;
  merge->links = placed - repeats;
  if (repeats == 0 || !nameRows) return done(NODRX_RC_OK);
  // In row order, so that the last row's weights are the ones that stay.
  std::sort(merge->order, merge->order + repeats);
  return done(NODRX_RC_OK);
}

void Nodrix_MergeRows_Free(NodrixInfo* info, NodrixRowMerge* merge) {
  Release(info, merge->order);
  merge->order = nullptr;
}

void Nodrix_NoteSelfLinks(const NodrixInfo* info, int64_t selfLinks) {
  if (selfLinks <= 0 || (info->dataLinks == nullptr && info->dataLinksMatrix == nullptr)) return;
  const bool one = selfLinks == 1;
  if (info->dataLinks != nullptr) {
    Nodrix_PI->QvProc_PrintMessage(
        "%3z%lld %s of DATA_LINKS (from a node to itself) %s left out of the graph. The INCLUDE_SELFLINK option "
        "keeps self links.",
        static_cast<long long>(selfLinks), one ? "self link" : "self links", one ? "was" : "were");
  } else {
    Nodrix_PI->QvProc_PrintMessage(
        "%3z%lld %s of DATA_LINKS_MATRIX (a(i,i), a link from a node to itself) %s left out of the graph. The "
        "INCLUDE_SELFLINK option keeps self links.",
        static_cast<long long>(selfLinks), one ? "diagonal entry" : "diagonal entries", one ? "was" : "were");
  }
}

void Nodrix_NoteMerged(const NodrixInfo* info, int64_t merged) {
  if (merged <= 0 || (info->dataLinks == nullptr && info->dataLinksMatrix == nullptr)) return;
  const bool one = merged == 1;
  // Beside NETFLOW_MINCOST, which solves on every row, OUT_LINKS keeps them.
  const char* outLinks = info->outLinks == nullptr ? ""
                         : info->mcfParms != nullptr
                             ? " OUT_LINKS has one row per observation, as NETFLOW_MINCOST solves on each."
                             : " OUT_LINKS has one row per link after merging.";
  if (info->dataLinks == nullptr) {
    // Only an undirected graph merges matrix entries: a(i,j) and a(j,i) name one link.
    Nodrix_PI->QvProc_PrintMessage(
        "%3z%lld %s of entries a(i,j) and a(j,i) of DATA_LINKS_MATRIX %s the same link, as the graph is "
        "undirected, and %s merged: the link takes the weight of the entry below the diagonal (a(i,j) with "
        "i > j).%s",
        static_cast<long long>(merged), one ? "pair" : "pairs", one ? "names" : "name", one ? "was" : "were",
        outLinks);
    return;
  }
  Nodrix_PI->QvProc_PrintMessage(
      "%3z%lld %s of DATA_LINKS %s an earlier link between the same two nodes%s and %s merged into it: the link "
      "keeps the ends it was first read with and takes the weights of its last observation.%s",
      static_cast<long long>(merged), one ? "link" : "links", one ? "repeats" : "repeat",
      info->directed == 0 ? " (in either direction, as the graph is undirected)" : "", one ? "was" : "were",
      outLinks);
}

void Nodrix_NoteMergedLinks(const NodrixInfo* info) {
  const GraphThin* thin = info->thin;
  VelmarInst* inst = info->binding != nullptr ? info->binding->instance : nullptr;
  if (thin == nullptr || info->graph == nullptr || inst == nullptr) return;
  int64_t selfLinks = 0;
  if (info->dropSelfLinks != 0 && thin->from != nullptr && thin->to != nullptr)
    for (int32_t k = 0; k < thin->numLinks; ++k) selfLinks += thin->from[k] == thin->to[k] ? 1 : 0;
  Nodrix_NoteSelfLinks(info, selfLinks);
  Nodrix_NoteMerged(info, static_cast<int64_t>(thin->numLinks) - selfLinks -
                              inst->api->graphApi->QVGR_Graph_GetNumLinks(info->graph));
}

GraphThin* NodrixInfo_LinksThin(const NodrixInfo* info) {
  return info->mergedThin != nullptr ? info->mergedThin : info->thin;
}

int32_t Nodrix_MergeThinLinks(NodrixInfo* info) {
  GraphThin* thin = info->thin;
  if (thin == nullptr || info->graph != nullptr) return NODRX_RC_OK;
  NodrixRowMerge merge;
  const bool communities = info->doCommunity && info->commThin && !(info->clusterIds != nullptr && info->commByCluster);
  const bool links = info->outLinks != nullptr && info->mcfParms == nullptr;
  int32_t rc = Nodrix_MergeRows(info, thin, &merge, communities || links);
  if (rc < 0) return rc;
  // Min-cost flows see every row, and so does OUT_LINKS beside them; the
  // other algorithms leave the self links out as the full graph does, and
  // the notes come in its order.
  if (info->mcfParms == nullptr) {
    Nodrix_NoteSelfLinks(info, merge.selfLinks);
    Nodrix_NoteMerged(info, merge.repeats);
  }
  if ((merge.repeats == 0 && merge.selfLinks == 0) || !(communities || links)) {
    Nodrix_MergeRows_Free(info, &merge);
    return NODRX_RC_OK;
  }

  // The merged copy: the kept rows in order, each with the weights of its
  // link's last row.
  const GraphApi* g = info->binding->instance->api->graphApi;
  int32_t status = QV_OK;
  GraphParms* parms = g->QVGR_GraphParms_Create(info->binding->instance, &status);
  const bool hasW = thin->weight != nullptr, hasW2 = thin->weight2 != nullptr;
  if (parms != nullptr && status == QV_OK) status = g->QVGR_GraphParms_SetInt(parms, GRAPHPARMS_LINKWEIGHTS, hasW);
  if (parms != nullptr && status == QV_OK) status = g->QVGR_GraphParms_SetInt(parms, GRAPHPARMS_LINKWEIGHTS2, hasW2);
  GraphThin* copy = nullptr;
  if (parms != nullptr && status == QV_OK) {
    copy = g->QVGR_GraphThin_Create2(parms, thin->numNodes, static_cast<int32_t>(std::max<int64_t>(merge.links, 1)),
                                     &status);
  }
  (void)g->QVGR_GraphParms_Free(parms);
  double* w = hasW ? PoolArray<double>(info, thin->numLinks) : nullptr;
  double* w2 = hasW2 ? PoolArray<double>(info, thin->numLinks) : nullptr;
  auto done = [&](int32_t code) {
    Release(info, w);
    Release(info, w2);
    Nodrix_MergeRows_Free(info, &merge);
    return code;
  };
  if (copy == nullptr || status != QV_OK) {
    (void)g->QVGR_GraphThin_Free(copy);
    return done(NodrixInfo_EngineFail(info, status != QV_OK ? status : QV_NOMEM, "QVGR_GraphThin_Create2"));
  }
  info->mergedThin = copy;
  if ((hasW && w == nullptr) || (hasW2 && w2 == nullptr)) return done(NoMemory(info));
  // The last row's weights go to the first row of each link.
  if (hasW) std::copy(thin->weight, thin->weight + thin->numLinks, w);
  if (hasW2) std::copy(thin->weight2, thin->weight2 + thin->numLinks, w2);
  for (int64_t x = 0; x < merge.repeats; ++x) {
    if (hasW) w[merge.FirstRow(x)] = thin->weight[merge.RepeatRow(x)];
    if (hasW2) w2[merge.FirstRow(x)] = thin->weight2[merge.RepeatRow(x)];
  }
  const bool dropSelf = info->dropSelfLinks != 0;
  const int32_t n = thin->numNodes;
  for (int32_t k = 0, x = 0; k < thin->numLinks; ++k) {
    const int32_t f = thin->from[k], t = thin->to[k];
    if (x < merge.repeats && merge.RepeatRow(x) == k) {
      ++x;
      continue;
    }
    if ((f == t && dropSelf) || f < 0 || f >= n || t < 0 || t >= n) continue;
    status = g->QVGR_GraphThin_AddLink(copy, f, t, hasW ? w[k] : 1.0, hasW2 ? w2[k] : 1.0);
    if (status != QV_OK) return done(NodrixInfo_EngineFail(info, status, "QVGR_GraphThin_AddLink"));
  }
  copy->numNodes = n;
  return done(NODRX_RC_OK);
}
