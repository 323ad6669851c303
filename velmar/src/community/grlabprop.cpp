// Label propagation (see grlabprop.h).
#include "community/grlabprop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "qv/qvstatus.h"

namespace commsolve {

namespace {

// Fixed starting state of the tie-break draws, so each call of labelPropagation starts its draws
// from the same seed.
constexpr uint64_t kLabelSeed = 1234;
constexpr double kLabelTie = 1e-6;  // sums of label weights this close are tied

// A record of the numbering tree: 16 bytes of the tree, the label (key) and
// its node count.
struct LabelRecord {
  unsigned char tree[16];
  int32_t label;
  int32_t count;
};
// Pins the layout that the descriptor's record size relies on: 16 tree bytes, label at offset 16,
// count at 20, no padding.
static_assert(sizeof(LabelRecord) == 24);

// pos, the entry's index in the node's list, is unique, so no two entries compare equal and the
// insertion sort and std::sort below give the same order.
inline bool Before(const LabelWeight& x, const LabelWeight& y) {
  return x.label < y.label || (x.label == y.label && x.pos < y.pos);
}

}  // namespace

void sortLabelWeights(LabelWeight* pairs, int32_t n) {
  if (n <= 16) {
    for (int32_t i = 1; i < n; i++) {
      const LabelWeight x = pairs[i];
      int32_t j = i;
      for (; j > 0 && Before(x, pairs[j - 1]); j--) pairs[j] = pairs[j - 1];
      pairs[j] = x;
    }
    return;
  }
  std::sort(pairs, pairs + n, Before);
}

// Labels change in place, so nodes later in the same sweep already see this node's new label.
// pairs, sumLabels, sums and tied need room for the node's link count. Returns 1 only when the
// label changed; a node without links keeps its label.
int32_t updateNodeLabel(const LabelNet& net, int32_t node, LabelWeight* pairs, int32_t* sumLabels, double* sums,
                        int32_t* tied, uint64_t* seed) {
  const int64_t first = net.off[node];
  const int32_t k = static_cast<int32_t>(net.off[node + 1] - first);
  for (int32_t j = 0; j < k; j++)
    pairs[j] = {net.label[net.nbr[first + j]], j, net.wt != nullptr ? net.wt[first + j] : 1.0};
  if (k == 0) return 0;
  // Sorting makes equal labels adjacent, so one run sums each label. Example: labels 3 (1.0), 5
  // (2.0), 3 (1.5) give sums 2.5 for label 3 and 2.0 for label 5, so best is 2.5.
  sortLabelWeights(pairs, k);
  int32_t d = 0;
  double best = 0;  // never below 0
  for (int32_t i = 0; i < k;) {
    const int32_t label = pairs[i].label;
    double s = 0;
    for (; i < k && pairs[i].label == label; i++) s += pairs[i].weight;
    sumLabels[d] = label;
    sums[d] = s;
    best = std::max(best, s);
    d++;
  }
  const int32_t current = net.label[node];
  int32_t t = 0;
  for (int32_t x = 0; x < d; x++) {
    // The distance is absolute, not scaled by the weights; the negated test also skips a sum that
    // compares false, such as NaN.
    if (!(std::fabs(sums[x] - best) < kLabelTie)) continue;
    // The current label wins any tie, so a tied node keeps its label and counts as no change.
    if (sumLabels[x] == current) return 0;
    tied[t++] = sumLabels[x];
  }
  if (t == 0) return 0;  // every sum negative: no label carries the node
  int32_t pick = tied[0];
  if (t > 1) {
    const uint32_t r = Host_Random(seed);
    // Picks among the tied labels: with t = 3 and r = 1000000000, 3000000000 / 2147483647 gives
    // index 1.
    pick = tied[static_cast<int64_t>(t) * static_cast<int64_t>(r) / 2147483647];
  }
  net.label[node] = pick;
  return pick != current ? 1 : 0;
}

// Rebuilds each label's totals from scratch: tot sums its nodes' strengths, and in sums their self
// weights plus the packed link ends whose neighbour shares the label, so an inner active link
// counts from both ends. Labels index perLabel, so they must stay below nNodes; they start as node
// ids and only copy neighbours' labels. No resolution factor is applied, and a W of 0 gives 0.
double computeQ2(CommApp* a, const LabelNet& net, CommEntry* perLabel) {
  std::memset(perLabel, 0, sizeof(CommEntry) * static_cast<size_t>(a->nNodes));
  for (int32_t i = 0; i < a->nNodes; i++) {
    const int32_t label = net.label[i];
    CommEntry& e = perLabel[label];
    e.tot += a->nodes[i].strength;
    e.in += SelfWeight(a, i);
    for (int64_t r = net.off[i]; r < net.off[i + 1]; r++)
      if (net.label[net.nbr[r]] == label) e.in += net.wt != nullptr ? net.wt[r] : 1.0;
  }
  double q = 0;
  if (a->W > 0)
    for (int32_t c = 0; c < a->nNodes; c++)
      if (perLabel[c].in != 0 || perLabel[c].tot != 0) q += (perLabel[c].in - perLabel[c].tot * perLabel[c].tot / a->W) / a->W;
  if (TraceTop(a, 0)) Trace(a->env, u"official modularity 2: %.6lf", q);
  return q;
}

namespace {

// The groups as the result's single level, numbered in ascending label order
// through a one-key qveavl tree of the distinct labels and their counts.
int32_t StoreLabels(CommApp* a, GraphComm* result, int32_t* countOf) {
  QvKernel* k = Host_Kernel();
  QvEavl* eavl = k != nullptr ? static_cast<QvEavl*>(k->qvExtLoad(u"qveavl", 6, nullptr)) : nullptr;
  if (eavl == nullptr) return QV_NOMEM;
  int32_t rc = QV_OK;
  const QvAvlDesc desc{static_cast<int32_t>(sizeof(LabelRecord)), 1, 16, 9, 1};
  QvAvlTree* tree = eavl->createTree(eavl, "labelPropagation", &desc, &rc);
  if (tree == nullptr) {
    qvExtRelease(eavl);
    return QV_NOMEM;
  }
  const int32_t n = a->nNodes;
  std::fill(countOf, countOf + n, 0);
  // Labels are node ids, so countOf indexed by label holds each label's node count; nodes[].comm
  // must already hold the final labels.
  for (int32_t j = 0; j < n; j++) countOf[a->nodes[j].comm]++;
  // Each label with nodes is inserted once, so the tree's count is the number of groups.
  for (int32_t label = 0; label < n && rc == QV_OK; label++) {
    if (countOf[label] == 0) continue;
    auto* r = static_cast<LabelRecord*>(tree->ops->findOrInsert(tree, &label, nullptr, &rc));
    if (r != nullptr) r->count += countOf[label];
  }
  // Room is taken for every resolution level, but only level 0 is filled here; the other levels'
  // pointers stay null.
  if (rc == QV_OK) rc = allocCommSolution(result, n, a->parms.nResolutions, a->parms.resolutions);
  const int32_t groups = static_cast<int32_t>(tree->ops->count(tree));
  int32_t* nodeComm = nullptr;
  int32_t* sizes = nullptr;
  if (rc == QV_OK) {
    nodeComm = static_cast<int32_t*>(CommArena_Alloc(result->pool, &result->arena, sizeof(int32_t) * std::max(n, 1), false));
    sizes = static_cast<int32_t*>(CommArena_Alloc(result->pool, &result->arena, sizeof(int32_t) * std::max(groups, 1), true));
    if (nodeComm == nullptr || sizes == nullptr) rc = QV_NOMEM;
  }
  if (rc == QV_OK) rc = tree->ops->lock(tree);
  if (rc == QV_OK) {
    // countOf becomes the community id of each label.
    int32_t id = 0;
    // The walk runs in ascending label order, so ids follow the labels: nodes labelled 7, 2, 7 get
    // ids 1, 0, 1.
    for (auto* r = static_cast<LabelRecord*>(tree->ops->first(tree)); r != nullptr;
         r = static_cast<LabelRecord*>(tree->ops->next(tree, r)), id++) {
      sizes[id] = r->count;
      countOf[r->label] = id;
    }
    for (int32_t j = 0; j < n; j++) nodeComm[j] = countOf[a->nodes[j].comm];
    result->nodeComm[0] = nodeComm;
    result->commSizes[0] = sizes;
    result->nComm[0] = groups;
  }
  // Reached on every path once the tree exists, so the tree and the extension are given back on
  // failure too.
  tree->ops->release(tree);
  qvExtRelease(eavl);
  return rc;
}

// The links between the final groups, as the modularity runs give them:
// every link between two groups (active or not, weight 1.0 when none) once,
// summed per pair (lower id first) and in ascending pair order, stored as the
// level's community links.
int32_t StoreLabelLinks(CommApp* a, GraphComm* result, QvPool* pool, CommArena* arena) {
  struct Pair {
    int32_t from, to;
    double weight;
  };
  const int32_t* comm = result->nodeComm[0];
  // Each link appears at both of its ends; counting only the end whose group id is lower takes it
  // once and skips links inside a group. This first pass sizes the array that the second pass
  // fills.
  int64_t count = 0;
  for (int32_t i = 0; i < a->nNodes; i++) {
    const MemLinks links{a, a->nodes[i].refs, a->nodes[i].nRefs};
    for (int32_t j = 0; j < links.size(); j++) count += comm[i] < comm[links.other(j)];
  }
  auto* pairs = ArenaArray<Pair>(pool, arena, count, false);
  if (pairs == nullptr) return QV_NOMEM;
  int64_t k = 0;
  for (int32_t i = 0; i < a->nNodes; i++) {
    const MemLinks links{a, a->nodes[i].refs, a->nodes[i].nRefs};
    for (int32_t j = 0; j < links.size(); j++)
      if (comm[i] < comm[links.other(j)]) pairs[k++] = {comm[i], comm[links.other(j)], links.weight(j)};
  }
  // After sorting, equal pairs are adjacent and the loop below folds them: 0–2 with 1.0 and 0–2
  // with 0.5 become one link 0–2 of weight 1.5.
  std::sort(pairs, pairs + count,
            [](const Pair& x, const Pair& y) { return x.from < y.from || (x.from == y.from && x.to < y.to); });
  int64_t distinct = 0;
  for (int64_t i = 0; i < count; i++) {
    if (distinct > 0 && pairs[distinct - 1].from == pairs[i].from && pairs[distinct - 1].to == pairs[i].to)
      pairs[distinct - 1].weight += pairs[i].weight;
    else
      pairs[distinct++] = pairs[i];
  }
  const size_t n = static_cast<size_t>(std::max<int64_t>(distinct, 1));
  // Each array is assigned as soon as it is resized, so a later failure leaves the result's pool
  // owning all of them.
  auto* f = static_cast<int32_t*>(qvmRealloc(result->pool, result->commLinkFrom, sizeof(int32_t) * n, 0));
  if (f != nullptr) result->commLinkFrom = f;
  auto* t = f ? static_cast<int32_t*>(qvmRealloc(result->pool, result->commLinkTo, sizeof(int32_t) * n, 0)) : nullptr;
  if (t != nullptr) result->commLinkTo = t;
  auto* w = t ? static_cast<double*>(qvmRealloc(result->pool, result->commLinkWeight, sizeof(double) * n, 0)) : nullptr;
  if (w == nullptr) return QV_NOMEM;
  result->commLinkWeight = w;
  for (int64_t i = 0; i < distinct; i++) f[i] = pairs[i].from, t[i] = pairs[i].to, w[i] = pairs[i].weight;
  // Only level 0 has links, so its count is also the total.
  result->commLinkCount[0] = static_cast<int32_t>(distinct);
  result->nCommLinks = static_cast<int32_t>(distinct);
  return QV_OK;
}

// Packs the active links of every node, in reference order.
int32_t PackLinks(CommApp* a, QvPool* pool, CommArena* arena, LabelNet* net) {
  // Builds compressed rows: off[i] to off[i + 1] holds node i's active link ends, counted in a
  // first pass and filled in a second. A link whose bit is active appears at both of its ends. wt
  // stays null for unweighted input.
  const int32_t n = a->nNodes;
  auto* off = ArenaArray<int64_t>(pool, arena, static_cast<int64_t>(n) + 1, false);
  auto* label = ArenaArray<int32_t>(pool, arena, n, false);
  if (off == nullptr || label == nullptr) return QV_NOMEM;
  off[0] = 0;
  for (int32_t i = 0; i < n; i++) {
    const MemLinks links{a, a->nodes[i].refs, a->nodes[i].nRefs};
    int64_t k = 0;
    for (int32_t j = 0; j < links.size(); j++) k += Active(a, links.bit(j));
    off[i + 1] = off[i] + k;
    label[i] = a->nodes[i].comm;
  }
  auto* nbr = ArenaArray<int32_t>(pool, arena, off[n], false);
  double* wt = a->weight != nullptr ? ArenaArray<double>(pool, arena, off[n], false) : nullptr;
  if (nbr == nullptr || (a->weight != nullptr && wt == nullptr)) return QV_NOMEM;
  for (int32_t i = 0; i < n; i++) {
    const MemLinks links{a, a->nodes[i].refs, a->nodes[i].nRefs};
    int64_t r = off[i];
    for (int32_t j = 0; j < links.size(); j++) {
      if (!Active(a, links.bit(j))) continue;
      nbr[r] = links.other(j);
      if (wt != nullptr) wt[r] = links.weight(j);
      r++;
    }
  }
  *net = {off, nbr, wt, label};
  return QV_OK;
}

}  // namespace

int32_t labelPropagation(CommApp* a, GraphComm* result) {
  // Light links are cleared first so that the packing below sees only the kept ones.
  int32_t rc = removeSmallWeightLinks(a);
  if (rc != QV_OK) return rc;
  initCommData(a);  // every node's label is its id
  ScopedPool pool("labelPropagation");
  CommArena arena{};
  // The buffers are sized by maxDegree, which must cover every node's reference count, since
  // updateNodeLabel writes one entry per link.
  const int32_t deg = a->maxDegree;
  auto* pairs = ArenaArray<LabelWeight>(pool.get(), &arena, deg, false);
  auto* sumLabels = ArenaArray<int32_t>(pool.get(), &arena, deg, false);
  auto* sums = ArenaArray<double>(pool.get(), &arena, deg, false);
  auto* tied = ArenaArray<int32_t>(pool.get(), &arena, deg, false);
  auto* countOf = ArenaArray<int32_t>(pool.get(), &arena, a->nNodes, false);
  if (pairs == nullptr || sumLabels == nullptr || sums == nullptr || tied == nullptr || countOf == nullptr)
    return QV_NOMEM;
  const bool trace = TraceTop(a, 0);
  CommEntry* perLabel = trace ? ArenaArray<CommEntry>(pool.get(), &arena, a->nNodes, false) : nullptr;
  if (trace && perLabel == nullptr) return QV_NOMEM;
  LabelNet net{};
  if ((rc = PackLinks(a, pool.get(), &arena, &net)) != QV_OK) return rc;
  uint64_t seed = kLabelSeed;
  // With a maximum degree of 0 there are no sweeps, and every node keeps its own id as its label.
  if (deg >= 1) {
    // Sweeps repeat, with no cap, until one full pass changes no label.
    for (int32_t sweep = 1;; sweep++) {
      int32_t changes = 0;
      for (int32_t i = 0; i < a->nNodes; i++) changes += updateNodeLabel(net, i, pairs, sumLabels, sums, tied, &seed);
      if (trace) {
        Trace(a->env, u"loop: %d # changes, %d", sweep, changes);
        (void)computeQ2(a, net, perLabel);  // only printed
      }
      if (changes == 0) break;
    }
  }
  // StoreLabels reads the labels from nodes[].comm, so they are copied back first.
  for (int32_t i = 0; i < a->nNodes; i++) a->nodes[i].comm = net.label[i];
  rc = StoreLabels(a, result, countOf);
  if (rc == QV_OK && a->parms.commLinks) rc = StoreLabelLinks(a, result, pool.get(), &arena);
  return rc;
}

}  // namespace commsolve
