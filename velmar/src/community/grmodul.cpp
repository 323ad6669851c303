// Multi-level modularity optimisation (solveComm and its steps) and the
// population of the result (storeSolution, populateOutput, sortTriples).
//
// One level is one `CommApp`: its nodes with their community, strength and
// link references, the community entries and the active bitmap of the
// light-link rule. Local moving visits the nodes in ascending id and moves
// each to the neighbouring community of the largest gain ratio (the first
// in link order on ties); communities are then split into their connected
// pieces and shrunk into the nodes of the next level. At the top level the
// input network is read from the spool in every pass, and each level reaches
// the next through utility files, so only one level is held in memory.
// Every formula is evaluated in the order written (the build compiles with
// -ffp-contract=off). The decisions that compare weights (a move's gain,
// two candidates' ratios, the light-link threshold) count differences within
// kTie times the size of the terms compared as ties, so rounding, which
// changes with the weights' unit, never settles one.
#include "community/grmodul.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numeric>
#include <type_traits>
#include <utility>
#include <vector>

#include "community/grcommapp.h"
#include "community/grlabprop.h"
#include "community/grspool.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

using namespace commsolve;

namespace {

// Message id handed to the log when the largest first-level community is above maxCommSize; it is
// printed with that size as its argument.
constexpr int32_t kMsgExceedMaxCommSize = static_cast<int32_t>(0x82FFF20Bu);  // 523

// One resolution run's levels.
struct TmpSolution {
  // Owns every map and every array that saveTmpSolution grows; commMain makes it as a ScopedPool,
  // so all of a run's levels are freed when commMain returns.
  QvPool* pool;  // "commMain"
  // Node count of level 0 of the current run, set only when level 0 is saved and reset by
  // storeSolution; it is the number of rows that storeSolution maps through the levels.
  int32_t firstNodes;
  int32_t nLevels;
  // Entries allocated in each of the four per-level arrays; saveTmpSolution raises it to 8, then
  // doubles it (8, 16, 32, ...).
  int32_t capacity;
  int32_t** maps;     // per level: node -> new node id
  int32_t* mapSize;   // per level: nodes mapped
  double* modularity;
  int32_t* nComm;
};

// Numbering of one level's communities as the nodes of the next level. Its pool is freed by
// commMain's dropProblem or by secondPhase once the next level is built.
struct NewProblem {
  QvPool* pool;  // "initNewProblem"
  CommArena arena;
  int32_t nNew;
  int32_t* newId;    // per community id
  int32_t* oldComm;  // per new node: the community it stands for
  // Counted by buildNewLinks, one per aggregated pair of communities handed to the emitter.
  int32_t nNewLinks;
};

// Frees both of the level's pools and clears their pointers and arenas. solveComm calls it on both
// apps at the end, including an app that secondPhase has already destroyed.
void DestroyApp(CommApp* a) {
  qvPoolDestroy(a->pool);
  qvPoolDestroy(a->pool2);
  a->pool = a->pool2 = nullptr;
  a->arena = a->arena2 = {};
}

// ---------------------------------------------------------------- initApp

int32_t initApp(CommApp* a) {
  // Builds the per-level arrays for nNodes nodes and nLinks links. populateNodeData fills them
  // next, and removeSmallWeightLinks and initCommData follow.
  a->pool = NewPool("initApp");
  if (a->pool == nullptr) return QV_NOMEM;
  a->arena = {};
  a->W = a->Q = 0;
  a->gain = 0;
  a->level = 0;
  a->selfWeight = nullptr;
  a->nodeSize = nullptr;
  a->nodes = ArenaArray<CommNodeEntry>(a->pool, &a->arena, a->nNodes, true);
  // Every link starts active, with one bit per link rounded up to whole bytes; 10 links take (10 +
  // 7) / 8 = 2 bytes.
  a->activeBits = a->nLinks;
  a->active = ArenaArray<uint8_t>(a->pool, &a->arena, (static_cast<int64_t>(a->nLinks) + 7) / 8, false);
  if (a->active != nullptr) std::memset(a->active, 0xff, (static_cast<size_t>(a->nLinks) + 7) / 8);
  QvPool* cpool = a->pool;
  CommArena* carena = &a->arena;
  // At the top level the community entries go into a pool of their own. secondPhase can then free
  // them right after writing them to a utility file, before the next level's links are aggregated.
  if (a->topLevel) {
    a->pool2 = NewPool("initApp");
    if (a->pool2 == nullptr) return QV_NOMEM;
    a->arena2 = {};
    cpool = a->pool2;
    carena = &a->arena2;
  }
  a->comms = ArenaArray<CommEntry>(cpool, carena, a->nNodes, true);
  a->parent = ArenaArray<int32_t>(a->pool, &a->arena, a->nNodes, false);
  a->scratch = ArenaArray<int32_t>(a->pool, &a->arena, a->nNodes, false);
  // Any failed allocation gives QV_NOMEM. The pools already made stay in the app for DestroyApp to
  // free.
  if (a->nodes == nullptr || a->active == nullptr || a->comms == nullptr || a->parent == nullptr ||
      a->scratch == nullptr)
    return QV_NOMEM;
  return QV_OK;
}

// ---------------------------------------------------------------- populateNodeData

int32_t AllocNeighbourList(CommApp* a) {
  // neighComm and neighWeight list the distinct neighbouring communities of one node, which are
  // never more than its degree. neighPos is indexed by community id, and -1 means not listed;
  // firstPhaseMain puts back -1 after each node.
  a->neighComm = ArenaArray<int32_t>(a->pool, &a->arena, a->maxDegree, false);
  a->neighWeight = ArenaArray<double>(a->pool, &a->arena, a->maxDegree, false);
  a->neighPos = ArenaArray<int32_t>(a->pool, &a->arena, a->nNodes, false);
  if (a->neighComm == nullptr || a->neighWeight == nullptr || a->neighPos == nullptr) return QV_NOMEM;
  std::fill(a->neighPos, a->neighPos + a->nNodes, -1);
  return QV_OK;
}

int32_t populateNodeData(CommApp* a) {
  // The spool yields each link from both ends, so strength and W are summed only at the end with
  // the lower id. A link 3–5 of weight 2 is seen at both nodes and adds 2 to each strength and 4
  // to W once. Self-links have node == b and are never summed. An id out of range ends the walk
  // with QV_ARGERROR.
  if (a->readFromSpool) {
    int64_t half = 0, all = 0;
    const int32_t rc = Spool_ForEachNode(a->spool, [&](int32_t node, int32_t k, const SpoolLinkEntry* e) {
      if (node < 0 || node >= a->nNodes) return QV_ARGERROR;
      for (int32_t j = 0; j < k; j++) {
        const int32_t b = e[j].other;
        if (b < 0 || b >= a->nNodes) return QV_ARGERROR;
        all++;
        if (node < b) {
          const double w = e[j].weight;
          a->nodes[node].strength += w;
          a->nodes[b].strength += w;
          a->W += 2 * w;
          half++;
        }
      }
      return QV_OK;
    });
    if (rc != QV_OK) return rc;
    if (TraceTop(a, 0))
      Trace(a->env, u"populateNodeData nLinks: %d %d", static_cast<int32_t>(half), static_cast<int32_t>(all));
    return AllocNeighbourList(a);
  }
  // Two passes over the handed links. The first counts each node's references so that one flat
  // array can be cut into per-node slices; the second fills those slices. Self-links are skipped
  // in both, and nLinks ends as the count of the other links.
  const int32_t handed = a->nLinks;
  int64_t total = 0;
  for (int32_t i = 0; i < handed; i++) {
    if (a->from[i] == a->to[i]) continue;
    a->nodes[a->from[i]].nRefs++;
    a->nodes[a->to[i]].nRefs++;
    total += 2;
  }
  int32_t* flat = ArenaArray<int32_t>(a->pool, &a->arena, total, false);
  if (flat == nullptr) return QV_NOMEM;
  a->maxDegree = 0;
  for (int32_t v = 0; v < a->nNodes; v++) {
    a->nodes[v].refs = flat;
    flat += a->nodes[v].nRefs;
    a->maxDegree = std::max(a->maxDegree, a->nodes[v].nRefs);
    // The count becomes the fill cursor of the second pass, which brings it back to the same
    // degree.
    a->nodes[v].nRefs = 0;
  }
  a->nLinks = 0;
  for (int32_t i = 0; i < handed; i++) {
    const int32_t f = a->from[i], t = a->to[i];
    if (f == t) continue;
    a->nLinks++;
    const double w = a->weight != nullptr ? a->weight[i] : 1.0;
    // A link index i is stored as i + 1 at its from end and as -(i + 1) at its to end. The sign
    // tells which end the node is, and the +1 keeps index 0 apart from its negation.
    a->nodes[f].refs[a->nodes[f].nRefs++] = i + 1;
    a->nodes[t].refs[a->nodes[t].nRefs++] = -(i + 1);
    a->nodes[f].strength += w;
    a->nodes[t].strength += w;
    // W is twice the summed weight of all links that are not self-links.
    a->W += 2 * w;
  }
  return AllocNeighbourList(a);
}

// ---------------------------------------------------------------- communities

void initModularity(CommApp* a) {
  // Starting value for singleton communities, taken from the tot term alone and scaled by the
  // resolution. With two nodes joined by one link of weight 1, W = 2 and each tot is 1, so the sum
  // is 2 / 4 and Q = -0.5 at gamma 1. Without any weight Q is 0.
  const double gamma = Resolution(a);
  if (a->W <= 0) {
    a->Q = 0;
    return;
  }
  double sum = 0;
  for (int32_t c = 0; c < a->nNodes; c++) sum += a->comms[c].tot * a->comms[c].tot / (a->W * a->W);
  a->Q = -gamma * sum;
}

// ---------------------------------------------------------------- local moving

int32_t firstPhaseMain(CommApp* a) {
  // Repeats passes of local moving; n counts the passes that made no progress, and the loop ends
  // at the second one.
  const double gamma = Resolution(a);
  const auto t0 = Clock::now();
  auto tLine = t0;
  a->Qbefore = a->Q;
  if (TraceTop(a, 0))
    Trace(a->env, u"Network: %d nodes, %d links, %.0lf weight", a->nNodes, a->nLinks, a->W);
  double t = -1.0;
  int32_t n = 0;
  const int32_t sizeCap = a->parms.maxCommSize;
  for (int32_t pass = 0;; pass++) {
    const int32_t rc = VisitNodes(a, [&](int32_t i, const auto& links) {
      CommNodeEntry& node = a->nodes[i];
      const int32_t A = node.comm;
      // After the first pass without progress, only nodes still alone in their community are tried
      // again; every node in a larger community is skipped.
      if (n > 0 && a->comms[A].size > 1) return QV_OK;
      // collectNeighComm
      double own = 0;
      int32_t listed = 0;
      // Through NodeSize, a node of a later level weighs as the size of the community it stands
      // for, so the size cap below counts original nodes.
      const int32_t mySize = NodeSize(a, i);
      for (int32_t j = 0; j < links.size(); j++) {
        if (!Active(a, links.bit(j))) continue;
        const int32_t c = a->nodes[links.other(j)].comm;
        const double w = links.weight(j);
        if (c == A) {
          own += w;
          continue;
        }
        // A community already listed only gathers more weight. Each community is listed once
        // however many links reach it.
        if (a->neighPos[c] >= 0) {
          a->neighWeight[a->neighPos[c]] += w;
          continue;
        }
        // From level 2 on, with a cap set, a community is not listed when its size plus the node's
        // would exceed 100 x maxCommSize. At a cap of 5, a community of 480 and a node of 30 make
        // 510 > 500, so that community is left out. A community listed through an earlier link
        // stays listed.
        if (a->level >= 2 && sizeCap != 0 &&
            static_cast<int64_t>(a->comms[c].size) + mySize > 100 * static_cast<int64_t>(sizeCap))
          continue;
        a->neighPos[c] = listed;
        a->neighComm[listed] = c;
        a->neighWeight[listed] = w;
        listed++;
      }
      const double k = node.strength;
      const bool alone = a->comms[A].size == 1;
      // e is the gain of taking the node out of A: the expected weight it shares with the rest of
      // A, less the weight it actually has to A. It is 0 for a node alone, which has nothing to
      // leave.
      const double e = alone ? 0.0 : gamma * k * (a->comms[A].tot - k) / a->W - own;
      // The size of e's terms: the leave term is a difference of A's
      // strength, so its rounding follows that strength, not the difference.
      const double eSize = alone ? 0.0 : std::fabs(gamma) * k * a->comms[A].tot / a->W + own;
      // A candidate counts when its gain is above its slack (kTie x the
      // size of the gain's terms); a later one wins only when its ratio is
      // above the best's by more than both ratios' slacks, so the first in
      // list order takes every tie.
      int32_t best = -1;
      // With gamma 1, W = 10, k = 2, a node alone, a link weight of 3 to c and c's tot of 4, the
      // join term is 0.8 and the gain is 2.2; the ratio is 2.2 / 4 = 0.55.
      double bestRatio = 0, bestSlack = 0, bestGain = 0;
      for (int32_t l = 0; l < listed; l++) {
        const CommEntry& cc = a->comms[a->neighComm[l]];
        // A community with no strength is skipped, because the ratio divides by its tot.
        if (cc.tot == 0) continue;
        const double join = gamma * k * cc.tot / a->W;
        const double gain = a->neighWeight[l] - join + e;
        const double slack = kTie * (a->neighWeight[l] + std::fabs(join) + eSize);
        if (!(gain > slack)) continue;
        const double ratio = gain / cc.tot, ratioSlack = slack / cc.tot;
        // The ratio divides the gain by the target's tot, so an equal gain favours the community
        // of smaller strength.
        if (best < 0 || ratio - bestRatio > ratioSlack + bestSlack) {
          best = l;
          bestRatio = ratio;
          bestSlack = ratioSlack;
          bestGain = gain;
        }
      }
      // The move takes the node's strength, internal weight and size out of A and adds them to c.
      // in counts each internal link from both ends, hence 2 x own and 2 x the weight to c, plus
      // the node's self weight. Q rises by 2 x gain / W.
      if (best >= 0) {
        const int32_t c = a->neighComm[best];
        const double sw = SelfWeight(a, i);
        a->comms[A].tot -= k;
        a->comms[A].in -= sw + 2 * own;
        a->comms[A].size -= mySize;
        node.comm = c;
        a->comms[c].tot += k;
        a->comms[c].in += sw + 2 * a->neighWeight[best];
        a->comms[c].size += mySize;
        a->Q += 2 * bestGain / a->W;
      }
      // Only the listed entries are reset, so the cleanup costs the node's degree rather than
      // nNodes.
      for (int32_t l = 0; l < listed; l++) a->neighPos[a->neighComm[l]] = -1;
      return QV_OK;
    });
    if (rc != QV_OK) return rc;
    if (TraceTop(a, 1)) {
      Trace(a->env, u"pass: %3d, modularity: %.6lf time: %6.1f", pass, a->Q, Since(tLine));
      tLine = Clock::now();
    }
    // t is the last Q accepted as progress, and n is never reset, so the phase ends on the second
    // pass without progress in total. At tolerance 1e-3, t = 0.4 and u = 0.4002, the rise is
    // 0.0005 of u, so the pass counts as no progress. When Q is near 0 and t is not, t takes Q
    // without a count; when both are near 0, the pass counts.
    const double u = a->Q;
    if (std::fabs(u) > 1e-6) {
      // Progress needs a rise: at tolerance 0 the relative test alone would
      // pass a pass that moved nothing, for ever. Every move raises Q.
      if (u > t && (u - t) / std::fabs(u) >= a->parms.tolerance)
        t = u;
      else
        n++;
    } else if (std::fabs(t) > 1e-6) {
      t = u;
    } else {
      n++;
    }
    if (n >= 2) break;
  }
  // A gain of 0, meaning Q did not rise by more than 1e-6 during the phase, makes commMain end the
  // run at this level.
  a->gain = a->Q > a->Qbefore + 1e-6 ? 1 : 0;
  if (TraceTop(a, 0)) Trace(a->env, u"time in firstPhaseMain: %6.3lf", Since(t0));
  return QV_OK;
}

// ---------------------------------------------------------------- component split

int32_t Find(int32_t* parent, int32_t x) {
  // Walks up to the root, then points every node on the walked path straight at it (path
  // compression), so later finds on those nodes take one step.
  int32_t root = x;
  while (parent[root] != root) root = parent[root];
  while (parent[x] != root) {
    const int32_t next = parent[x];
    parent[x] = root;
    x = next;
  }
  return root;
}

// Joins the ends of every link whose ends share a community, without regard to the active bits.
// Each community is thereby split into its connected pieces, and each piece is named by the id of
// its root node.
int32_t findConnectComponents(CommApp* a) {
  const auto t0 = Clock::now();
  int32_t* parent = a->parent;
  for (int32_t i = 0; i < a->nNodes; i++) parent[i] = i;
  int32_t rc = VisitNodes(a, [&](int32_t i, const auto& links) {
    for (int32_t j = 0; j < links.size(); j++) {
      const int32_t o = links.other(j);
      // Each link is handled once, from its lower end; self-links also fall out here since o == i.
      if (o <= i || a->nodes[o].comm != a->nodes[i].comm) continue;
      const int32_t ri = Find(parent, i), rj = Find(parent, o);
      if (ri != rj) parent[rj] = ri;
    }
    return QV_OK;
  });
  if (rc != QV_OK) return rc;
  const double tUnion = Since(t0);
  const auto t1 = Clock::now();
  // Count distinct old communities (marks in scratch) and distinct roots.
  int32_t* mark = a->scratch;
  std::fill(mark, mark + a->nNodes, 0);
  int32_t nOld = 0, nRoots = 0;
  for (int32_t i = 0; i < a->nNodes; i++) {
    if (mark[a->nodes[i].comm] == 0) {
      mark[a->nodes[i].comm] = 1;
      nOld++;
    }
  }
  for (int32_t i = 0; i < a->nNodes; i++) {
    a->nodes[i].comm = Find(parent, i);
    if (a->nodes[i].comm == i) nRoots++;
  }
  if (TraceTop(a, 0)) Trace(a->env, u"numCommunities: %d, numComponents: %d", nOld, nRoots);
  // The split renames communities to root ids, so every entry is rebuilt from zero by summing size
  // and strength over the member nodes.
  std::memset(a->comms, 0, sizeof(CommEntry) * static_cast<size_t>(a->nNodes));
  for (int32_t i = 0; i < a->nNodes; i++) {
    CommEntry& c = a->comms[a->nodes[i].comm];
    c.size += NodeSize(a, i);
    c.tot += a->nodes[i].strength;
  }
  if (a->parms.maxCommSize == 0) {
    for (int32_t i = 0; i < a->nNodes; i++) a->comms[a->nodes[i].comm].in += SelfWeight(a, i);
    rc = VisitNodes(a, [&](int32_t i, const auto& links) {
      const int32_t ci = a->nodes[i].comm;
      for (int32_t j = 0; j < links.size(); j++)
        if (a->nodes[links.other(j)].comm == ci) a->comms[ci].in += links.weight(j);
      return QV_OK;
    });
    if (rc != QV_OK) return rc;
    double q = 0;
    if (a->W > 0) {
      for (int32_t c = 0; c < a->nNodes; c++) {
        const CommEntry& e = a->comms[c];
        // Plain modularity, without the resolution: the sum over communities of (in - tot^2 / W) /
        // W, skipping the ids that no node uses.
        if (e.in != 0 || e.tot != 0) q += (e.in - e.tot * e.tot / a->W) / a->W;
      }
    }
    a->Q = q;
  }
  if (TraceTop(a, 0)) {
    Trace(a->env, u"official modularity: %.6lf", a->Q);
    Trace(a->env, u"time in findConnectComponents: %6.3lf %6.3lf", tUnion, Since(t1));
  }
  return QV_OK;
}

// ---------------------------------------------------------------- new problem

int32_t initNewProblem(CommApp* a, NewProblem* np) {
  // newId has one entry per old community id, and ids range up to nNodes.
  np->pool = NewPool("initNewProblem");
  if (np->pool == nullptr) return QV_NOMEM;
  np->arena = {};
  np->newId = ArenaArray<int32_t>(np->pool, &np->arena, a->nNodes, false);
  return np->newId != nullptr ? QV_OK : QV_NOMEM;
}

// Communities in use numbered 0, 1, ... in ascending id.
int32_t mapComm2NewNode(CommApp* a, NewProblem* np) {
  // With nodes in communities {2, 5, 9} out of 10 ids, newId[2] = 0, newId[5] = 1 and newId[9] =
  // 2, every other id gets -1, and oldComm = {2, 5, 9}.
  int32_t* used = a->scratch;
  std::fill(used, used + a->nNodes, 0);
  for (int32_t i = 0; i < a->nNodes; i++) used[a->nodes[i].comm] = 1;
  np->nNew = 0;
  for (int32_t c = 0; c < a->nNodes; c++) np->newId[c] = used[c] ? np->nNew++ : -1;
  np->oldComm = ArenaArray<int32_t>(np->pool, &np->arena, np->nNew, false);
  if (np->oldComm == nullptr) return QV_NOMEM;
  for (int32_t c = 0; c < a->nNodes; c++)
    if (used[c]) np->oldComm[np->newId[c]] = c;
  return QV_OK;
}

// Plain modularity of the current communities (the resolution does not
// enter); 0 on a network without weight.
double computeQ(CommApp* a) {
  // Each community is summed once through the seen marks, since several nodes share it.
  int32_t* seen = a->scratch;
  std::fill(seen, seen + a->nNodes, 0);
  double sum = 0;
  for (int32_t i = 0; i < a->nNodes; i++) {
    const int32_t c = a->nodes[i].comm;
    if (seen[c]) continue;
    seen[c] = 1;
    sum += a->comms[c].in - a->comms[c].tot * a->comms[c].tot / a->W;
  }
  const double q = a->W > 0 ? sum / a->W : 0.0;
  if (TraceTop(a, 0)) Trace(a->env, u"official modularity: %.6lf", q);
  return q;
}

// Grows the four arrays together when the level reaches capacity. grow keeps the old array when
// qvmRealloc fails, so the arrays stay valid on a QV_NOMEM return.
int32_t saveTmpSolution(CommApp* a, NewProblem* np, TmpSolution* tmp, int32_t level) {
  if (level >= tmp->capacity) {
    const int32_t cap = std::max(8, tmp->capacity * 2);
    auto grow = [&](auto*& arr) {
      using T = std::remove_pointer_t<std::remove_reference_t<decltype(arr)>>;
      auto* bigger = static_cast<T*>(qvmRealloc(tmp->pool, arr, sizeof(T) * static_cast<size_t>(cap), 0));
      if (bigger != nullptr) arr = bigger;
      return bigger != nullptr;
    };
    if (!grow(tmp->maps) || !grow(tmp->mapSize) || !grow(tmp->modularity) || !grow(tmp->nComm)) return QV_NOMEM;
    tmp->capacity = cap;
  }
  // At resolution 1 the running Q already is plain modularity; at any other resolution computeQ
  // recomputes it without gamma.
  tmp->modularity[level] = Resolution(a) == 1.0 ? a->Q : computeQ(a);
  // At least one entry, so a level without nodes still asks for a nonzero size.
  int32_t* map = static_cast<int32_t*>(qvmAlloc(tmp->pool, sizeof(int32_t) * static_cast<size_t>(std::max(a->nNodes, 1)), 0));
  if (map == nullptr) return QV_NOMEM;
  // Node i's entry is the next-level node that stands for its community.
  for (int32_t i = 0; i < a->nNodes; i++) map[i] = np->newId[a->nodes[i].comm];
  tmp->maps[level] = map;
  tmp->mapSize[level] = a->nNodes;
  tmp->nComm[level] = np->nNew;
  // A level saved again overwrites its entry, and nLevels follows the last level saved.
  tmp->nLevels = level + 1;
  if (level == 0) tmp->firstNodes = a->nNodes;
  return QV_OK;
}

// ---------------------------------------------------------------- next level

struct LinkRecord {
  // findOrInsert is given the key {ci, cj}, and the walk reads it back as a and b; w gathers the
  // summed weight of the pair.
  unsigned char tree[16];
  int32_t a, b;
  double w;
};

// Links between communities a < b summed through a qveavl tree (each link
// once, from its end in the lower community), walked in ascending key order:
// the next level's links, (newId[a], newId[b], summed weight), handed to
// `emit` in that order.
template <typename Emit>
int32_t buildNewLinks(CommApp* a, NewProblem* np, Emit&& emit) {
  // Each link is seen from both ends. Skipping ci >= cj keeps only the end in the lower community
  // and drops links inside one community, so every link between two communities adds its weight
  // exactly once.
  const auto t0 = Clock::now();
  QvKernel* k = Host_Kernel();
  QvEavl* eavl = k != nullptr ? static_cast<QvEavl*>(k->qvExtLoad(u"qveavl", 6, nullptr)) : nullptr;
  if (eavl == nullptr) return QV_NOMEM;
  int32_t rc = QV_OK;
  const QvAvlDesc desc{static_cast<int32_t>(sizeof(LinkRecord)), 2, 16, 9, 1};
  QvAvlTree* tree = eavl->createTree(eavl, "buildNewLinks", &desc, &rc);
  if (tree != nullptr) {
    rc = VisitNodes(a, [&](int32_t i, const auto& links) {
      const int32_t ci = a->nodes[i].comm;
      for (int32_t j = 0; j < links.size(); j++) {
        const int32_t cj = a->nodes[links.other(j)].comm;
        if (ci >= cj) continue;
        const int32_t key[2] = {ci, cj};
        int32_t st = QV_OK;
        auto* r = static_cast<LinkRecord*>(tree->ops->findOrInsert(tree, key, nullptr, &st));
        if (r == nullptr) return st;
        r->w += links.weight(j);
      }
      return QV_OK;
    });
    const double tBuild = Since(t0);
    const auto t1 = Clock::now();
    // The tree is locked before the ordered walk; the first emitter failure ends the walk with
    // that status.
    if (rc == QV_OK) rc = tree->ops->lock(tree);
    np->nNewLinks = 0;
    for (auto* r = rc == QV_OK ? static_cast<LinkRecord*>(tree->ops->first(tree)) : nullptr; r != nullptr && rc == QV_OK;
         r = static_cast<LinkRecord*>(tree->ops->next(tree, r))) {
      rc = emit(np->newId[r->a], np->newId[r->b], r->w);
      np->nNewLinks++;
    }
    // The tree is released and the extension let go on every path once the extension has loaded.
    tree->ops->release(tree);
    if (rc == QV_OK && TraceTop(a, 0)) Trace(a->env, u"time in buildNewLinks: %6.3lf %6.3lf", tBuild, Since(t1));
  } else if (rc == QV_OK) {
    rc = QV_NOMEM;
  }
  qvExtRelease(eavl);
  return rc;
}

// Run-wide settings pass to the next level. W and Q overwrite the values that populateNodeData
// summed, so the new level keeps the weight inside its nodes.
void copyAppSettings(CommApp* next, const CommApp* a) {
  next->W = a->W;
  next->Q = a->Q;
  next->level = a->level;
  next->topLevel = a->topLevel;
  next->spoolInUse = a->spoolInUse;
  next->depth = a->depth;
  next->resIndex = a->resIndex;
  next->iop = a->iop;
  next->util = a->util;
  next->spool = a->spool;
  next->parms = a->parms;
  next->env = a->env;
}

// The network of the next level, one node per kept community, into `next`.
int32_t secondPhase(CommApp* a, NewProblem* np, CommApp* next) {
  // Top level: community data and aggregated links go through utility files, so the old level is
  // freed before the new one is built. Otherwise the links are built in memory straight from the
  // old level.
  const auto t0 = Clock::now();
  *next = {};
  next->env = a->env;
  next->topLevel = a->topLevel;
  next->nNodes = np->nNew;
  int32_t rc = QV_OK;
  if (a->topLevel) {
    CommSpool commFile{}, linkFile{};
    // Once the kept communities' data is written, their entries are no longer needed, since
    // buildNewLinks reads only each node's community.
    rc = writeCommIntoUtil(a->iop, a->util, &commFile, a->comms, np->oldComm, np->nNew);
    qvPoolDestroy(a->pool2);
    a->pool2 = nullptr;
    SpoolEntryWriter w;
    if (rc == QV_OK) rc = w.Begin(a->iop, a->util, &linkFile, kSpoolLinkEntry);
    if (rc == QV_OK)
      rc = buildNewLinks(a, np, [&](int32_t f, int32_t t, double wt) {
        int32_t st = QV_OK;
        unsigned char* p = w.Next(&st);
        if (p == nullptr) return st;
        // Each link record holds the from id at offset 0, the to id at 4 and the weight at 8.
        std::memcpy(p, &f, 4);
        std::memcpy(p + 4, &t, 4);
        std::memcpy(p + 8, &wt, 8);
        return QV_OK;
      });
    if (rc == QV_OK) rc = w.Finish();
    a->readFromSpool = 0;
    if (rc == QV_OK && TraceTop(a, 1)) Trace(a->env, u" numNewLinks: %d", np->nNewLinks);
    // The old level goes before initApp of the new one, so only one level's arrays are held at
    // once.
    DestroyApp(a);
    qvPoolDestroy(np->pool);
    np->pool = nullptr;
    if (rc == QV_OK) {
      next->nLinks = np->nNewLinks;
      rc = initApp(next);
    }
    int32_t *from = nullptr, *to = nullptr;
    double* wt = nullptr;
    if (rc == QV_OK) rc = readLinksFromUtil(&linkFile, a->util, next->pool, &next->arena, &from, &to, &wt);
    next->from = from, next->to = to, next->weight = wt;
    if (rc == QV_OK) rc = populateNodeData(next);
    double *tot = nullptr, *in = nullptr;
    int32_t* size = nullptr;
    if (rc == QV_OK) rc = readCommFromUtil(&commFile, a->util, next->pool, &next->arena, &tot, &in, &size);
    if (rc == QV_OK) {
      // Each new node takes its community's tot as strength, in as self weight and size as node
      // size, replacing the strength that populateNodeData summed from links between communities.
      for (int32_t j = 0; j < next->nNodes; j++) next->nodes[j].strength = tot[j];
      next->selfWeight = in;
      next->nodeSize = size;
    }
    (void)closeUtil(&commFile, a->util);
    (void)closeUtil(&linkFile, a->util);
  } else {
    // In memory: the aggregated links are at most the old level's links.
    rc = QV_NOMEM;
    // Every aggregated link comes from at least one old link, so the old link count bounds the new
    // one; the bound is at least 1 to avoid an empty allocation.
    next->pool = NewPool("initApp");
    if (next->pool != nullptr) {
      const int64_t cap = std::max<int64_t>(a->nLinks, 1);
      auto* from = ArenaArray<int32_t>(next->pool, &next->arena, cap, false);
      auto* to = ArenaArray<int32_t>(next->pool, &next->arena, cap, false);
      auto* wt = ArenaArray<double>(next->pool, &next->arena, cap, false);
      int32_t m = 0;
      rc = (from && to && wt) ? buildNewLinks(a, np, [&](int32_t f, int32_t t, double w) {
        from[m] = f, to[m] = t, wt[m] = w, m++;
        return QV_OK;
      })
                              : QV_NOMEM;
      // initApp makes a pool of its own; keep the links' pool as its second.
      QvPool* linkPool = next->pool;
      CommArena linkArena = next->arena;
      next->pool = nullptr;
      next->nLinks = m;
      if (rc == QV_OK) rc = initApp(next);
      next->pool2 = linkPool;
      next->arena2 = linkArena;
      next->from = from, next->to = to, next->weight = wt;
      double* sw = rc == QV_OK ? ArenaArray<double>(next->pool, &next->arena, next->nNodes, false) : nullptr;
      int32_t* ns = rc == QV_OK ? ArenaArray<int32_t>(next->pool, &next->arena, next->nNodes, false) : nullptr;
      if (rc == QV_OK && (sw == nullptr || ns == nullptr)) rc = QV_NOMEM;
      if (rc == QV_OK) rc = populateNodeData(next);
      if (rc == QV_OK) {
        for (int32_t j = 0; j < next->nNodes; j++) {
          // New node j stands for old community oldComm[j], whose entry is read before DestroyApp
          // frees it below.
          const CommEntry& c = a->comms[np->oldComm[j]];
          next->nodes[j].strength = c.tot;
          sw[j] = c.in;
          ns[j] = c.size;
        }
        next->selfWeight = sw;
        next->nodeSize = ns;
        if (TraceTop(a, 1)) Trace(a->env, u" numNewLinks: %d", np->nNewLinks);
      }
    }
    DestroyApp(a);
    qvPoolDestroy(np->pool);
    np->pool = nullptr;
  }
  if (rc != QV_OK) return rc;
  // Run after the new level's own sums, so the old W and Q overwrite them.
  copyAppSettings(next, a);
  // The same two steps that commMain runs on the first level, here on the new one.
  if ((rc = removeSmallWeightLinks(next)) != QV_OK) return rc;
  initCommData(next);
  if (TraceTop(next, 0)) Trace(next->env, u"time in secondPhase: %6.3lf", Since(t0));
  return QV_OK;
}

// ---------------------------------------------------------------- the level loop

int32_t storeSolution(GraphComm* result, CommApp* a, TmpSolution* tmp) {
  // Maps every level-0 node through all kept levels. With maps[0][7] = 3 and maps[1][3] = 1, node
  // 7 gets community 1 and sizes[1] grows by one.
  const int32_t r = a->resIndex;
  const int32_t L = tmp->nLevels;
  // The community count is taken from the last kept level.
  const int32_t nComm = tmp->nComm[L - 1];
  int32_t* nodeComm = static_cast<int32_t*>(qvmAlloc(result->pool, sizeof(int32_t) * static_cast<size_t>(std::max(tmp->firstNodes, 1)), 0));
  int32_t* sizes = static_cast<int32_t*>(qvmAlloc(result->pool, sizeof(int32_t) * static_cast<size_t>(std::max(nComm, 1)), QV_ALLOC_ZERO));
  if (nodeComm == nullptr || sizes == nullptr) return QV_NOMEM;
  for (int32_t i = 0; i < tmp->firstNodes; i++) {
    int32_t c = i;
    for (int32_t l = 0; l < L; l++) c = tmp->maps[l][c];
    nodeComm[i] = c;
    sizes[c]++;
  }
  result->nodeComm[r] = nodeComm;
  result->commSizes[r] = sizes;
  result->nComm[r] = nComm;
  result->modularity[r] = tmp->modularity[L - 1];
  // After the run's final advance, the current app's nodes are the last kept level's communities
  // and its links are the links between them. Each link is stored once from its lower end and
  // appended after the earlier runs' links.
  if (a->parms.commLinks && !a->readFromSpool) {
    int32_t count = 0;
    for (int32_t i = 0; i < a->nNodes; i++) {
      const MemLinks links{a, a->nodes[i].refs, a->nodes[i].nRefs};
      for (int32_t j = 0; j < links.size(); j++) count += i < links.other(j);
    }
    const size_t total = static_cast<size_t>(result->nCommLinks) + static_cast<size_t>(count);
    // Each array that grows is stored before the next is tried, so a failure leaves every pointer
    // valid.
    auto* f = static_cast<int32_t*>(qvmRealloc(result->pool, result->commLinkFrom, sizeof(int32_t) * std::max<size_t>(total, 1), 0));
    if (f != nullptr) result->commLinkFrom = f;
    auto* t = f ? static_cast<int32_t*>(qvmRealloc(result->pool, result->commLinkTo, sizeof(int32_t) * std::max<size_t>(total, 1), 0)) : nullptr;
    if (t != nullptr) result->commLinkTo = t;
    auto* w = t ? static_cast<double*>(qvmRealloc(result->pool, result->commLinkWeight, sizeof(double) * std::max<size_t>(total, 1), 0)) : nullptr;
    if (w == nullptr) return QV_NOMEM;
    result->commLinkWeight = w;
    int32_t g = result->nCommLinks;
    for (int32_t i = 0; i < a->nNodes; i++) {
      const MemLinks links{a, a->nodes[i].refs, a->nodes[i].nRefs};
      for (int32_t j = 0; j < links.size(); j++) {
        if (!(i < links.other(j))) continue;
        f[g] = i, t[g] = links.other(j), w[g] = links.weight(j);
        g++;
      }
    }
    // Run r's links follow those of the earlier runs; commLinkCount gives how many are run r's.
    result->commLinkCount[r] = count;
    result->nCommLinks = g;
  }
  // Cleared so the next run's level 0 sets firstNodes again. That level's nodes are this run's
  // communities, so nodeComm of a later run is indexed by the previous run's communities.
  tmp->firstNodes = 0;
  tmp->nLevels = 0;
  return QV_OK;
}

// One level per pass: local moving, component split, numbering, save, then advance. A run ends
// when a level brings no gain or maxIterations is reached; each run's result is stored, and the
// runs are repeated per resolution.
int32_t commMain(CommApp* apps, int32_t* current, GraphComm* result) {
  CommApp* a = &apps[*current];
  ScopedPool pool("commMain");
  if (pool.get() == nullptr) return QV_NOMEM;
  // The same order that secondPhase follows for every later level.
  int32_t rc = removeSmallWeightLinks(a);
  if (rc != QV_OK) return rc;
  initCommData(a);
  rc = allocCommSolution(result, a->nNodes, a->parms.nResolutions, a->parms.resolutions);
  if (rc != QV_OK) return rc;
  TmpSolution tmp{};
  tmp.pool = pool.get();
  initModularity(a);
  if (a->parms.logLevel >= 2 && a->depth == 0) Trace(a->env, u"initial modularity: %lf", a->Q);
  NewProblem np{};
  // Frees the numbering of the last level. It is called before each level and on every error, so
  // no failing path leaves that pool behind.
  auto dropProblem = [&np] {
    qvPoolDestroy(np.pool);
    np = {};
  };
  // The next level into the other app, which becomes the current one.
  auto advance = [&] {
    CommApp* next = &apps[1 - *current];
    const int32_t r = secondPhase(a, &np, next);
    if (r != QV_OK) {
      Trace(a->env, u"secondPhase status != 0");
      dropProblem();
      return r;
    }
    *current = 1 - *current;
    a = next;
    return QV_OK;
  };
  for (a->resIndex = 0; a->resIndex < a->parms.nResolutions;) {
    a->level = 0;
    bool keptLastOnly = false;  // the run ended on the network of its last kept level
    for (;;) {
      if (TraceTop(a, 0)) Trace(a->env, u"******iter: %d*******", a->level);
      dropProblem();
      rc = firstPhaseMain(a);
      if (rc == QV_OK) rc = findConnectComponents(a);
      if (rc == QV_OK) rc = initNewProblem(a, &np);
      if (rc == QV_OK) rc = mapComm2NewNode(a, &np);
      if (rc != QV_OK) {
        Trace(a->env, u"firstPhase status != 0");
        dropProblem();
        return rc;
      }
      rc = saveTmpSolution(a, &np, &tmp, a->level);
      if (rc != QV_OK) {
        Trace(a->env, u"saveTmpSolution status != 0");
        dropProblem();
        return rc;
      }
      // With no gain and an earlier level saved, the saved level repeats the previous level's
      // communities and is dropped; the current nodes already stand for the kept level. A
      // first-level run keeps its only level, whose communities are not yet nodes.
      if (a->gain == 0) {
        if (TraceTop(a, 0)) Trace(a->env, u"app->gain = 0 break");
        if (tmp.nLevels > 1)
          tmp.nLevels--;
        else
          keptLastOnly = true;
        break;
      }
      a->level++;
      if (a->level >= a->parms.maxIterations) {
        Trace(a->env, u"reached maxIterations");
        keptLastOnly = true;
        break;
      }
      if ((rc = advance()) != QV_OK) return rc;
    }
    // Levels stay a hierarchy: the next run, and the community links, take
    // the communities of the last kept level as their nodes.
    const bool needNext = a->resIndex + 1 < a->parms.nResolutions || a->parms.commLinks;
    // Advancing is needed only when a later run or the community links take the kept communities
    // as nodes.
    if (keptLastOnly && needNext && (rc = advance()) != QV_OK) return rc;
    dropProblem();
    rc = storeSolution(result, a, &tmp);
    if (rc != QV_OK) return rc;
    a->resIndex++;
  }
  return QV_OK;
}

}  // namespace

// ================================================================ solveComm

int32_t solveComm(EngineEnv* env, QvIop* iop, QvEutil* util, const int32_t* from, const int32_t* to,
                  const double* weights, const int32_t* wholeIds, int32_t nNodes, int32_t nLinks, GraphComm* result,
                  GraphCommParms* parms, CommSpool* spool, int32_t maxDegree, int32_t depth, int32_t totalNodes,
                  int32_t* nextFinalId, int32_t* finalComm) {
  (void)wholeIds, (void)totalNodes, (void)nextFinalId, (void)finalComm;  // the split keeps its own
  // A null result or parms, or a negative count, is rejected with QV_ARGERROR before anything is
  // allocated.
  if (result == nullptr || parms == nullptr || nNodes < 0 || nLinks < 0) return QV_ARGERROR;
  // Without links the result is one level of a single node in community 0 of size 1, whatever
  // nNodes is, and nLevels is 0.
  if (nLinks < 1) {
    const double one = 1.0;
    int32_t rc = allocCommSolution(result, 1, 1, &one);
    if (rc != QV_OK) return rc;
    result->nodeComm[0] = static_cast<int32_t*>(qvmAlloc(result->pool, sizeof(int32_t), QV_ALLOC_ZERO));
    result->commSizes[0] = static_cast<int32_t*>(qvmAlloc(result->pool, sizeof(int32_t), 0));
    if (result->nodeComm[0] == nullptr || result->commSizes[0] == nullptr) return QV_NOMEM;
    result->commSizes[0][0] = 1;
    result->nComm[0] = 1;
    result->nLevels = 0;
    return QV_OK;
  }
  // Input needs a spool, or both the from and to arrays.
  if (spool == nullptr && nLinks > 0 && (from == nullptr || to == nullptr)) return QV_ARGERROR;

  CommApp apps[2] = {};
  int32_t current = 0;
  CommApp* a = &apps[0];
  a->env = env;
  a->parms = *parms;
  // Resolutions go in descending order, because each later run takes the previous run's
  // communities as its nodes.
  if (a->parms.nResolutions > 1)
    std::sort(a->parms.resolutions, a->parms.resolutions + a->parms.nResolutions, std::greater<double>());
  a->from = from;
  a->to = to;
  a->weight = weights;
  a->nNodes = nNodes;
  a->nLinks = nLinks;
  a->depth = depth;
  // Only depth 0 is the top level, the one that keeps communities in a second pool and passes
  // levels through utility files.
  a->topLevel = depth == 0 ? 1 : 0;
  a->iop = iop;
  a->util = util;
  if (spool != nullptr) {
    a->spool = spool;
    a->maxDegree = maxDegree;
    a->spoolInUse = a->readFromSpool = 1;
  }
  int32_t rc = initApp(a);
  // Ids handed in memory are checked here; ids from the spool are checked in populateNodeData.
  if (rc == QV_OK && spool == nullptr) {
    for (int32_t i = 0; i < nLinks && rc == QV_OK; i++)
      if (from[i] < 0 || from[i] >= nNodes || to[i] < 0 || to[i] >= nNodes) rc = QV_ARGERROR;
  }
  if (rc == QV_OK) rc = populateNodeData(a);
  // The chosen method runs on the populated level and fills result.
  if (rc == QV_OK) rc = a->parms.labelPropagation ? labelPropagation(a, result) : commMain(apps, &current, result);
  // Either app may be the current one after commMain, so both are destroyed.
  DestroyApp(&apps[0]);
  DestroyApp(&apps[1]);
  return rc;
}

// ================================================================ output population

void sortTriples(int32_t* nodes, int32_t* comms, double* weights, int32_t n) {
  // Returns at once when the rows are already ascending by node. Otherwise it sorts a permutation
  // stably and gathers all three arrays through it.
  if (n < 2 || std::is_sorted(nodes, nodes + n)) return;
  // Stable by node id: the rows of one node keep their order.
  std::vector<int32_t> order(static_cast<size_t>(n));
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int32_t x, int32_t y) { return nodes[x] < nodes[y]; });
  std::vector<int32_t> nd(order.size()), cm(order.size());
  std::vector<double> wt(order.size());
  for (size_t i = 0; i < order.size(); i++) nd[i] = nodes[order[i]], cm[i] = comms[order[i]], wt[i] = weights[order[i]];
  std::copy(nd.begin(), nd.end(), nodes);
  std::copy(cm.begin(), cm.end(), comms);
  std::copy(wt.begin(), wt.end(), weights);
}

namespace {

// Keyed by (node, community), with weight gathering the link weight between that node and that
// community.
struct OverlapRecord {
  unsigned char tree[16];
  int32_t node, community;
  double weight;
};

}  // namespace

int32_t populateOutput(EngineEnv* env, GraphComm* result, GraphCommParms* parms, CommSpool* spool, int32_t nNodes,
                       int32_t nLinks, const int32_t* from, const int32_t* to, const double* weights) {
  // An empty input returns QV_OK and leaves result untouched.
  if (nNodes == 0 || nLinks == 0) return QV_OK;
  if (result == nullptr || parms == nullptr || result->nLevels < 1) return result != nullptr && parms ? QV_OK : QV_ARGERROR;
  const int32_t L = result->nLevels;
  ScopedPool pool("populateOutput");
  CommArena arena{};
  // in and tot are kept per community of the last level; final holds each node's community at that
  // level.
  const int32_t nLast = result->nComm[L - 1];
  double* in = ArenaArray<double>(pool.get(), &arena, nLast, true);
  double* tot = ArenaArray<double>(pool.get(), &arena, nLast, true);
  int32_t* final = ArenaArray<int32_t>(pool.get(), &arena, result->nNodes, false);
  if (in == nullptr || tot == nullptr || final == nullptr) return QV_NOMEM;
  // Sizes are recounted at every level by composing nodeComm: nodeComm[0] maps nodes to
  // communities, and each later level maps the previous level's communities.
  for (int32_t s = 0; s < L; s++) std::fill(result->commSizes[s], result->commSizes[s] + result->nComm[s], 0);
  for (int32_t j = 0; j < result->nNodes; j++) {
    int32_t c = result->nodeComm[0][j];
    result->commSizes[0][c]++;
    for (int32_t s = 1; s < L; s++) {
      c = result->nodeComm[s][c];
      result->commSizes[s][c]++;
    }
    final[j] = c;
  }
  if (parms->maxCommSize != 0) {
    // Only the first-level communities are measured against maxCommSize, and only for the warning.
    const int32_t largest = result->nComm[0] > 0 ? *std::max_element(result->commSizes[0], result->commSizes[0] + result->nComm[0]) : 0;
    if (largest > parms->maxCommSize && env != nullptr && env->log != nullptr)
      env->log->PrintMsg(env->log, LOG_LEVEL_WARNING, kMsgExceedMaxCommSize, largest);
  }
  QvEavl* eavl = nullptr;
  QvAvlTree* tree = nullptr;
  // Releases the tree and then the extension, and nulls both, so every later path sees no tree.
  auto releaseTree = [&] {
    if (tree != nullptr) tree->ops->release(tree);
    qvExtRelease(eavl);
    tree = nullptr;
    eavl = nullptr;
  };
  if (parms->overlap) {
    QvKernel* k = Host_Kernel();
    eavl = k != nullptr ? static_cast<QvEavl*>(k->qvExtLoad(u"qveavl", 6, nullptr)) : nullptr;
    int32_t st = QV_OK;
    const QvAvlDesc desc{static_cast<int32_t>(sizeof(OverlapRecord)), 2, 16, 9, 1};
    tree = eavl != nullptr ? eavl->createTree(eavl, "populateOutput", &desc, &st) : nullptr;
    if (tree == nullptr) {
      releaseTree();
      return QV_NOMEM;
    }
  }
  double total = 0;
  // With link 4–9 of weight 2, final[4] = 0 and final[9] = 1: in is unchanged, tot[0] and tot[1]
  // each rise by 2, total rises by 2, and overlap records (4, 1) and (9, 0) each get 2.
  auto contribute = [&](int32_t a, int32_t b, double w) {
    if (a < 0 || a >= result->nNodes || b < 0 || b >= result->nNodes) return QV_ARGERROR;
    const int32_t ca = final[a], cb = final[b];
    if (ca == cb) in[ca] += w;
    tot[ca] += w;
    tot[cb] += w;
    total += w;
    if (tree != nullptr) {
      int32_t st = QV_OK;
      const int32_t k1[2] = {a, cb}, k2[2] = {b, ca};
      auto* r1 = static_cast<OverlapRecord*>(tree->ops->findOrInsert(tree, k1, nullptr, &st));
      if (r1 == nullptr) return st;
      r1->weight += w;
      auto* r2 = static_cast<OverlapRecord*>(tree->ops->findOrInsert(tree, k2, nullptr, &st));
      if (r2 == nullptr) return st;
      r2->weight += w;
    }
    return QV_OK;
  };
  int32_t rc = QV_OK;
  if (spool != nullptr) {
    // The spool gives each link from both ends, doubling in, tot and total. The ratios in the
    // formula below cancel that factor, so the spool and the arrays give the same modularity.
    rc = Spool_ForEachNode(spool, [&](int32_t node, int32_t k, const SpoolLinkEntry* e) {
      for (int32_t j = 0; j < k; j++) {
        const int32_t r = contribute(node, e[j].other, e[j].weight);
        if (r != QV_OK) return r;
      }
      return QV_OK;
    });
  } else {
    for (int32_t j = 0; j < nLinks && rc == QV_OK; j++) rc = contribute(from[j], to[j], weights ? weights[j] : 1.0);
  }
  if (rc != QV_OK) {
    releaseTree();
    return rc;
  }
  double q = 0;
  if (total > 0)
    for (int32_t c = 0; c < nLast; c++) q += in[c] / total - tot[c] * tot[c] / (4 * total * total);
  result->modularity[L - 1] = q;
  if (parms->logLevel > 1) Trace(env, u"final modularity: %lf", q);
  if (tree != nullptr) {
    const int64_t count = tree->ops->count(tree);
    // Counts beyond int32 range cannot be indexed by the arrays below.
    if (count > INT32_MAX) {
      releaseTree();
      return QV_NOMEM;
    }
    const int32_t n = static_cast<int32_t>(count);
    result->overlapNode = ArenaArray<int32_t>(result->pool, &result->arena, n, false);
    result->overlapComm = ArenaArray<int32_t>(result->pool, &result->arena, n, false);
    result->overlapIntensity = ArenaArray<double>(result->pool, &result->arena, n, false);
    // The tree is locked before the ordered walk.
    if (result->overlapNode == nullptr || result->overlapComm == nullptr || result->overlapIntensity == nullptr ||
        tree->ops->lock(tree) != QV_OK) {
      releaseTree();
      return QV_NOMEM;
    }
    int32_t i = 0;
    for (auto* r = static_cast<OverlapRecord*>(tree->ops->first(tree)); r != nullptr;
         r = static_cast<OverlapRecord*>(tree->ops->next(tree, r)), i++) {
      result->overlapNode[i] = r->node;
      result->overlapComm[i] = r->community;
      result->overlapIntensity[i] = r->weight;
    }
    releaseTree();
    result->nOverlap = n;
    // Stable by node, so a node's rows keep the tree's community order.
    sortTriples(result->overlapNode, result->overlapComm, result->overlapIntensity, n);
    // Each node's intensities are divided by their sum, so they add up to 1. Node 4 with weight 3
    // to community 0 and 1 to community 1 gets 0.75 and 0.25.
    for (int32_t s = 0; s < n;) {
      int32_t e = s;
      double sum = 0;
      for (; e < n && result->overlapNode[e] == result->overlapNode[s]; e++) sum += result->overlapIntensity[e];
      for (int32_t j = s; j < e; j++) result->overlapIntensity[j] /= sum;
      s = e;
    }
  }
  return QV_OK;
}
