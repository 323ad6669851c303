// Network extraction (see grnetex.h).
#include "optim/grnetex.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "base/grparmtab.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

constexpr double kZero = 1e-14;  // entries at or below this do not count

constexpr ParmIntOption kNetExInts[] = {
    Parm_AnyInt(kNetExParmLogLevel, offsetof(NetExParms, logLevel)),
    Parm_AnyInt(kNetExParmDebugLevel, offsetof(NetExParms, debugLevel)),
    Parm_AnyInt(kNetExParmVariant, offsetof(NetExParms, variant)),
    Parm_AnyInt(kNetExParmStrategy, offsetof(NetExParms, strategy)),
};

// Asks the pool for at least one element, so an empty array still comes back non-null and a null
// result can be read as a failed allocation. The zero flag requests a zero-filled block.
template <typename T>
T* Alloc(EngineEnv* env, int64_t count, bool zero = false) {
  return static_cast<T*>(
      qvmAlloc(env->pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)), zero ? QV_ALLOC_ZERO : 0));
}

// Passes the literal's length without its terminating char16_t (N - 1). Nothing is printed when
// there is no environment or no log handler.
template <size_t N, typename... A>
void Print(const EngineEnv* env, int32_t level, const char16_t (&fmt)[N], A... args) {
  if (env != nullptr && env->log != nullptr) env->log->PrintText(env->log, level, fmt, static_cast<int32_t>(N - 1), args...);
}

// Releases the kept result through resultEnv and nulls the pointers, so a later KeepBest, Search
// or Free never releases them twice; numRows and numCols are left as they are.
void FreeResultArrays(NetEx* nx) {
  Env_Free(nx->resultEnv, nx->rows);
  Env_Free(nx->resultEnv, nx->rowSigns);
  Env_Free(nx->resultEnv, nx->rowScales);
  Env_Free(nx->resultEnv, nx->cols);
  nx->rows = nx->rowSigns = nx->cols = nullptr;
  nx->rowScales = nullptr;
}

// Accepts null. NewNetwork's record is zero-filled, so any array that failed or was never made
// (crossValue without exact values) is null when it reaches Env_Free here.
void FreeNetwork(NetExNetwork* net) {
  if (net == nullptr) return;
  Env_Free(net->env, net->entries);
  Env_Free(net->env, net->cand);
  Env_Free(net->env, net->cross);
  Env_Free(net->env, net->crossStart);
  Env_Free(net->env, net->crossCand);
  Env_Free(net->env, net->crossValue);
  Env_Free(net->env, net->state);
  Env_Free(net->env, net);
}

// A cross list entry packs the candidate index in the low 31 bits (kCandMask) and sets this bit
// when the stored value is not above zero, so the sign can be read without the value.
constexpr uint32_t kNotPositive = 0x80000000u;  // sign bit of a cross list entry
constexpr uint32_t kCandMask = 0x7fffffffu;

// Whether value / scale is exactly +1 or -1, so that comparing two entries'
// quotients is comparing their signs.
bool IsUnit(double v, double scale) {
  if (std::fabs(v) == scale && std::isfinite(scale)) return true;
  const double q = v / scale;
  return q == 1.0 || q == -1.0;
}

// The network's arrays: m entries, nCand candidates, room for crossCapacity
// cross lines, the values of the cross lists when `exact`.
NetExNetwork* NewNetwork(EngineEnv* env, int32_t m, int32_t nCand, int32_t crossCapacity, bool exact, int32_t* rc) {
  auto* net = static_cast<NetExNetwork*>(qvmAlloc(env->pool, sizeof(NetExNetwork), QV_ALLOC_ZERO));
  if (net == nullptr) {
    *rc = QV_NOMEM;
    return nullptr;
  }
  net->env = env;
  net->numEntries = m;
  net->numCand = nCand;
  net->entries = Alloc<NetExEntry>(env, m);
  net->cand = Alloc<NetExCandNode>(env, nCand);
  net->cross = Alloc<NetExCrossNode>(env, crossCapacity);
  net->crossStart = Alloc<int32_t>(env, static_cast<int64_t>(crossCapacity) + 1);
  net->crossCand = Alloc<uint32_t>(env, m);
  if (exact) net->crossValue = Alloc<double>(env, m);
  net->state = Alloc<uint8_t>(env, nCand, true);
  if (net->entries == nullptr || net->cand == nullptr || net->cross == nullptr || net->crossStart == nullptr ||
      net->crossCand == nullptr || (exact && net->crossValue == nullptr) || net->state == nullptr) {
    FreeNetwork(net);
    *rc = QV_NOMEM;
    return nullptr;
  }
  return net;
}

// Screening of the candidate lines (rows in variant 0, columns in variant
// 1): a line stays a candidate while every counted entry is +- the first
// one's absolute value, its scale. One record per line keeps the pass to one
// cache line per entry.
struct ScreenedLine {
  // Absolute value of the line's first counted entry.
  double scale;
  int32_t count;  // counted entries of a candidate
  int8_t state;   // 0 no counted entry, 1 candidate, 2 candidate with a value not exactly +-scale, -1 removed
};

// Each entry above kZero is charged to its row (variant 0) or column (variant 1). The first sets
// scale and state 1. A later entry more than kZero away from both +scale and -scale removes the
// line for good. One within kZero but not exactly +-scale turns state 1 into 2. Example: a row
// with 2, -2, 2 ends in state 1 with count 3 and scale 2; a row with 2, 5 ends -1.
std::vector<ScreenedLine> ScreenLines(int32_t variant, int32_t ncols, int32_t nrows, const double* values,
                                      const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart) {
  std::vector<ScreenedLine> sc(static_cast<size_t>(variant == 0 ? nrows : ncols), ScreenedLine{0.0, 0, 0});
  for (int32_t j = 0; j < ncols; ++j)
    for (int32_t k = colStart[j], end = colStart[j] + colLength[j]; k < end; ++k) {
      const double v = values[k];
      const double a = std::fabs(v);
      if (a <= kZero) continue;
      ScreenedLine& line = sc[static_cast<size_t>(variant == 0 ? rowIndex[k] : j)];
      if (line.state < 0) continue;
      if (line.state == 0) {
        line.scale = a;
        line.state = 1;
      }
      const double s = line.scale;
      if (std::fabs(v - s) > kZero && std::fabs(v + s) > kZero) {
        line.state = -1;
        continue;
      }
      // A candidate always has count >= 1, because its first entry equals +-scale and is counted.
      ++line.count;
      if (line.state == 1 && !IsUnit(v, s)) line.state = 2;
    }
  return sc;
}

// Variant 0 in one pass over the columns: entries are placed by candidate
// (each candidate's in column order), every column's in candidate order
// (row order; a column whose row indices descend somewhere is sorted
// stably first), and the cross lists are written as they are met.
NetExNetwork* BuildByRows(EngineEnv* env, int32_t ncols, int32_t nrows, const double* values,
                          const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, int32_t* rc) {
  const std::vector<ScreenedLine> sc = ScreenLines(0, ncols, nrows, values, rowIndex, colLength, colStart);
  struct Slot {
    int32_t cand;  // -1 for a row that is no candidate
    int32_t next;  // where its next entry goes
  };
  std::vector<Slot> slot(static_cast<size_t>(nrows), Slot{-1, 0});
  int32_t nCand = 0;
  int64_t m = 0;
  bool exact = false;
  // Candidates are numbered in row order and each gets a contiguous block of the entry array as
  // long as its count. Example: rows 0 (count 2), 1 (removed) and 2 (count 3) become candidates 0
  // and 1 with blocks 0..1 and 2..4, so m = 5. Any state-2 line makes the whole network keep exact
  // values.
  for (int32_t r = 0; r < nrows; ++r)
    if (sc[r].state > 0) {
      slot[r] = {nCand++, static_cast<int32_t>(m)};
      m += sc[r].count;
      exact = exact || sc[r].state == 2;
    }
  // Each column may become a cross line, so ncols bounds the cross arrays; numCross is set from
  // the number actually written.
  NetExNetwork* net = NewNetwork(env, static_cast<int32_t>(m), nCand, ncols, exact, rc);
  if (net == nullptr) return nullptr;
  for (int32_t r = 0; r < nrows; ++r)
    if (slot[r].cand >= 0) net->cand[slot[r].cand] = {r, sc[r].scale, slot[r].next, sc[r].count};
  NetExEntry* entries = net->entries;
  uint32_t* crossCand = net->crossCand;
  double* crossValue = net->crossValue;
  // x numbers the non-empty columns written so far, p is the next cross list position, and first
  // and last chain the current column's entries.
  int32_t x = 0, p = 0, first = -1, last = -1;
  // Every entry links to the one after it; each candidate's last is mended below.
  auto place = [&](int32_t k) {
    const double v = values[k];
    // Same filter as ScreenLines, so each candidate receives exactly its count entries and its
    // block is filled to the end.
    if (std::fabs(v) <= kZero) return;
    Slot& sl = slot[static_cast<size_t>(rowIndex[k])];
    if (sl.cand < 0) return;
    const int32_t at = sl.next++;
    // Fields are value, candidate, cross line, nextInCand and nextInCross. nextInCand points at
    // the following slot; nextInCross is set when the column's next entry is placed.
    entries[at] = {v, sl.cand, x, at + 1, -1};
    if (last >= 0)
      entries[last].nextInCross = at;
    else
      first = at;
    last = at;
    crossCand[p] = static_cast<uint32_t>(sl.cand) | (v > 0 ? 0u : kNotPositive);
    if (crossValue != nullptr) crossValue[p] = v;
    ++p;
  };
  std::vector<int32_t> unsorted;
  net->crossStart[0] = 0;
  for (int32_t j = 0; j < ncols; ++j) {
    const int32_t b = colStart[j], e = colStart[j] + colLength[j];
    // k reaches e exactly when the column's row indices never descend. Storage order is then
    // already candidate order, since candidates are numbered by row.
    int32_t k = b + 1;
    while (k < e && rowIndex[k] >= rowIndex[k - 1]) ++k;
    first = last = -1;
    if (k >= e) {
      for (k = b; k < e; ++k) place(k);
    } else {
      unsorted.resize(static_cast<size_t>(e - b));
      std::iota(unsorted.begin(), unsorted.end(), b);
      // Stable, so a row listed twice in the column keeps its storage order.
      std::stable_sort(unsorted.begin(), unsorted.end(), [&](int32_t u, int32_t w) { return rowIndex[u] < rowIndex[w]; });
      for (const int32_t u : unsorted) place(u);
    }
    // A column without any candidate entry gets no cross line and x does not advance, so cross
    // indices stay dense.
    if (last < 0) continue;
    net->cross[x] = {j, first, last, p - net->crossStart[x]};
    net->crossStart[++x] = p;
  }
  net->numCross = x;
  // count is at least one, so this index lies inside the candidate's block and cuts its chain at
  // the end.
  for (int32_t c = 0; c < nCand; ++c) entries[net->cand[c].first + net->cand[c].count - 1].nextInCand = -1;
  return net;
}

// A counted entry of a screened candidate line.
struct Triple {
  int32_t cand;   // candidate line
  int32_t cross;  // cross line
  double value;
};

// Variant 1: the counted entries of the candidate columns, ordered by
// (candidate, cross line) with two stable counting sorts, then linked; the
// cross lists follow the entry order.
NetExNetwork* BuildByCols(EngineEnv* env, int32_t ncols, int32_t nrows, const double* values,
                          const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, int32_t* rc) {
  const std::vector<ScreenedLine> sc = ScreenLines(1, ncols, nrows, values, rowIndex, colLength, colStart);
  std::vector<Triple> t;
  bool exact = false;
  std::vector<int32_t> candOf(static_cast<size_t>(ncols), -1), crossOf(static_cast<size_t>(nrows), -1);
  int32_t nCand = 0, nCross = 0;
  for (int32_t j = 0; j < ncols; ++j) {
    if (sc[j].state <= 0) continue;
    candOf[j] = nCand++;
    exact = exact || sc[j].state == 2;
    for (int32_t k = colStart[j]; k < colStart[j] + colLength[j]; ++k) {
      if (std::fabs(values[k]) <= kZero) continue;  // NaN counts
      t.push_back({j, rowIndex[k], values[k]});
      crossOf[rowIndex[k]] = 0;
    }
  }
  for (int32_t& xo : crossOf)
    if (xo == 0) xo = nCross++;
  const int32_t m = static_cast<int32_t>(t.size());
  NetExNetwork* net = NewNetwork(env, m, nCand, nCross, exact, rc);
  if (net == nullptr) return nullptr;
  net->numCross = nCross;
  // Stable counting sort. Counts per key are shifted by one, prefix sums give each key's first
  // slot, and a forward scatter keeps equal keys in input order.
  auto sortBy = [m](std::vector<Triple>& in, int32_t keys, auto key) {
    std::vector<int32_t> start(static_cast<size_t>(keys) + 1, 0);
    for (const Triple& e : in) ++start[key(e) + 1];
    for (int32_t k = 0; k < keys; ++k) start[k + 1] += start[k];
    std::vector<Triple> out(static_cast<size_t>(m));
    for (const Triple& e : in) out[start[key(e)]++] = e;
    in.swap(out);
  };
  // Sorting by cross line first and then by candidate gives (candidate, cross) order through
  // stability. Example: (c1,x2), (c0,x1), (c1,x0) becomes (c1,x0), (c0,x1), (c1,x2), then (c0,x1),
  // (c1,x0), (c1,x2).
  sortBy(t, nCross, [&](const Triple& e) { return crossOf[e.cross]; });
  sortBy(t, nCand, [&](const Triple& e) { return candOf[e.cand]; });
  for (int32_t j = 0; j < ncols; ++j)
    if (candOf[j] >= 0) net->cand[candOf[j]] = {j, sc[j].scale, -1, 0};
  for (int32_t r = 0; r < nrows; ++r)
    if (crossOf[r] >= 0) net->cross[crossOf[r]] = {r, -1, -1, 0};
  // Entries are walked in sorted order, so each candidate's block is contiguous and nextInCand
  // stays -1 at the block's end. Each cross chain is appended in candidate order.
  for (int32_t k = 0; k < m; ++k) {
    const int32_t c = candOf[t[k].cand], x = crossOf[t[k].cross];
    net->entries[k] = {t[k].value, c, x, -1, -1};
    NetExCandNode& cn = net->cand[c];
    if (cn.first < 0) cn.first = k;
    if (k + 1 < m && candOf[t[k + 1].cand] == c) net->entries[k].nextInCand = k + 1;
    ++cn.count;
    NetExCrossNode& xn = net->cross[x];
    if (xn.last >= 0)
      net->entries[xn.last].nextInCross = k;
    else
      xn.first = k;
    xn.last = k;
    ++xn.count;
  }
  net->crossStart[0] = 0;
  for (int32_t x = 0; x < nCross; ++x) net->crossStart[x + 1] = net->crossStart[x] + net->cross[x].count;
  // Per-line write cursors. Scattering in entry order puts every cross list in candidate order,
  // matching its chain.
  std::vector<int32_t> fill(net->crossStart, net->crossStart + nCross);
  for (int32_t k = 0; k < m; ++k) {
    const NetExEntry& e = net->entries[k];
    const int32_t at = fill[e.cross]++;
    net->crossCand[at] = static_cast<uint32_t>(e.cand) | (e.value > 0 ? 0u : kNotPositive);
    if (net->crossValue != nullptr) net->crossValue[at] = e.value;
  }
  return net;
}

// ---------------------------------------------------------------- the search

// Candidate flags during a search.
constexpr uint8_t kExcluded = 1, kFlipped = 2, kFixed = 4;

// The passes keep each candidate's flags in the network's state bytes and
// its entries unflipped; a value's sign is read through the flipped flag.
// The candidate passes keep the cross counters current; the cross passes
// never read them, so they only mark them stale and they are counted again
// when a set is kept and when the search returns.
struct Searcher {
  NetEx* nx;
  NetExNetwork* net;
  NetExSearch* s;
  // Per cross line, the admitted entries positive and not positive as they stand.
  NetExCross* cnt;
  uint8_t* st;
  // False when cnt may not match the flags; Count sets it.
  bool countsValid;

  bool Excluded(int32_t c) const { return (st[c] & kExcluded) != 0; }
  bool Flipped(int32_t c) const { return (st[c] & kFlipped) != 0; }
  bool Fixed(int32_t c) const { return (st[c] & kFixed) != 0; }
  // Read from rowSense at the candidate's line; without rowSense no candidate counts as 'G'.
  bool IsG(int32_t c) const { return nx->rowSense != nullptr && nx->rowSense[net->cand[c].line] == 'G'; }

  // Entry e (candidate order) and cross list position p, as they stand.
  bool Positive(int32_t e) const {
    const NetExEntry& en = net->entries[e];
    return (Flipped(en.cand) ? -en.value : en.value) > 0;
  }
  // Without exact values the packed bit decides: a stored value not above zero reads positive only
  // when flipped. Example: value -1, flipped, gives true.
  bool PositiveAt(int32_t p) const {
    const uint32_t code = net->crossCand[p];
    const int32_t c = static_cast<int32_t>(code & kCandMask);
    if (net->crossValue != nullptr) return (Flipped(c) ? -net->crossValue[p] : net->crossValue[p]) > 0;
    return ((code & kNotPositive) != 0) == Flipped(c);
  }
  // Whether value / scale of the two agree within 1e-6.
  bool SameSign(int32_t p1, int32_t p2) const {
    const uint32_t a = net->crossCand[p1], b = net->crossCand[p2];
    const int32_t c1 = static_cast<int32_t>(a & kCandMask), c2 = static_cast<int32_t>(b & kCandMask);
    // Without crossValue every quotient is +-1, so comparing effective signs is the same test.
    if (net->crossValue == nullptr) return (((a & kNotPositive) != 0) != Flipped(c1)) == (((b & kNotPositive) != 0) != Flipped(c2));
    const double v1 = Flipped(c1) ? -net->crossValue[p1] : net->crossValue[p1];
    const double v2 = Flipped(c2) ? -net->crossValue[p2] : net->crossValue[p2];
    return std::fabs(v1 / net->cand[c1].scale - v2 / net->cand[c2].scale) <= 1e-6;
  }

  template <typename F>
  void ForEntries(int32_t c, F f) const {
    // Relies on each candidate's entries filling the contiguous block from first, which is how
    // both builders lay them out.
    for (int32_t e = net->cand[c].first, end = e + net->cand[c].count; e < end; ++e) f(e);
  }

  // Recounts every cross list from scratch, skipping the entries of excluded candidates.
  void Count() {
    const int32_t* start = net->crossStart;
    for (int32_t x = 0; x < net->numCross; ++x) {
      int32_t pos = 0, neg = 0;
      for (int32_t p = start[x]; p < start[x + 1]; ++p) {
        if (Excluded(static_cast<int32_t>(net->crossCand[p] & kCandMask))) continue;
        if (PositiveAt(p))
          ++pos;
        else
          ++neg;
      }
      cnt[x] = {pos, neg};
    }
    countsValid = true;
  }
  // Must see the flags the entry was counted under, which is why Flip removes the entries before
  // toggling and adds them back after.
  void Add(int32_t e, int32_t d) {
    NetExCross& k = cnt[net->entries[e].cross];
    (Positive(e) ? k.pos : k.neg) += d;
  }
  // Needs valid counters and c admitted, since one is taken off for the entry itself. Example: a
  // positive entry in a column with pos 3, neg 1 adds 2 to same and 1 to opp.
  void Conflicts(int32_t c) {
    int32_t same = 0, opp = 0;
    ForEntries(c, [&](int32_t e) {
      const NetExCross& k = cnt[net->entries[e].cross];
      const bool positive = Positive(e);
      same += (positive ? k.pos : k.neg) - 1;
      opp += positive ? k.neg : k.pos;
    });
    s[c].sameConflicts = same;
    s[c].oppConflicts = opp;
  }
  void Flip(int32_t c) {
    // An excluded candidate is not in the counters, so only its flag changes.
    const bool counted = !Excluded(c);
    if (counted) ForEntries(c, [&](int32_t e) { Add(e, -1); });
    st[c] ^= kFlipped;
    if (counted) ForEntries(c, [&](int32_t e) { Add(e, 1); });
  }
  // Exclude and Admit move a candidate's entries out of and into the counters. Callers only
  // exclude admitted candidates and only admit excluded ones.
  void Exclude(int32_t c) {
    ForEntries(c, [&](int32_t e) { Add(e, -1); });
    st[c] |= kExcluded;
  }
  void Admit(int32_t c) {
    ForEntries(c, [&](int32_t e) { Add(e, 1); });
    st[c] &= static_cast<uint8_t>(~kExcluded);
  }
  // Every candidate admitted, unflipped and unfixed; the counters counted
  // again when the next pass reads them.
  void Reset(bool countNow) {
    std::fill_n(st, net->numCand, uint8_t{0});
    std::fill_n(s, net->numCand, NetExSearch{});
    if (countNow)
      Count();
    else
      countsValid = false;
  }
  int32_t Active() const {
    int32_t n = 0;
    for (int32_t c = 0; c < net->numCand; ++c) n += !Excluded(c);
    return n;
  }

  // The flags from the search records, the entries unflipped; and back.
  void Load() {
    for (int32_t c = 0; c < net->numCand; ++c) {
      st[c] = static_cast<uint8_t>((s[c].excluded ? kExcluded : 0) | (s[c].flipped ? kFlipped : 0) |
                                   (s[c].fixed ? kFixed : 0));
      // Between searches a flipped candidate's entries hold negated values. Negating them here
      // restores the raw values that Positive reads through the flag. The packed cross lists are
      // never negated.
      if (Flipped(c)) ForEntries(c, [&](int32_t e) { net->entries[e].value = -net->entries[e].value; });
    }
    countsValid = false;
  }
  void Store() {
    for (int32_t c = 0; c < net->numCand; ++c) {
      s[c].excluded = Excluded(c);
      s[c].flipped = Flipped(c);
      s[c].fixed = Fixed(c);
      // Negation undoes itself, so the entries of the finally flipped candidates are stored
      // negated for the next Load.
      if (Flipped(c)) ForEntries(c, [&](int32_t e) { net->entries[e].value = -net->entries[e].value; });
    }
    // Leaves the counters matching the final flags, for PrintCounts.
    if (!countsValid) Count();
  }

  // Whether a candidate lists one column twice: no sign makes it a network
  // row, and its conflicts with itself survive every flip.
  std::vector<char> TwiceInAColumn() const {
    std::vector<char> twice(static_cast<size_t>(net->numCand), 0);
    std::vector<int32_t> seen(static_cast<size_t>(net->numCross), -1);
    for (int32_t c = 0; c < net->numCand; ++c)
      ForEntries(c, [&](int32_t e) {
        // seen keeps the last candidate that touched each cross line. A candidate's entries are
        // visited together, so finding its own mark means a repeat.
        int32_t& mark = seen[static_cast<size_t>(net->entries[e].cross)];
        if (mark == c) twice[static_cast<size_t>(c)] = 1;
        mark = c;
      });
    return twice;
  }

  // Until no kept candidate shares a sign with another in some column: flip
  // a candidate when that leaves it fewer conflicts (never a 'G' row), else
  // exclude it; then admit again every excluded candidate that fits. A
  // candidate listing one column twice is excluded for good: flipping it
  // would never end.
  void CandidateGreedy(const std::vector<int32_t>& order, const std::vector<char>& twice) {
    for (bool changed = true; changed;) {
      changed = false;
      for (const int32_t c : order) {
        if (Excluded(c)) continue;
        if (twice[static_cast<size_t>(c)]) {
          Exclude(c);
          changed = true;
          continue;
        }
        Conflicts(c);
        // No same-sign neighbour anywhere, so the candidate is left as it is.
        if (s[c].sameConflicts <= 0) continue;
        // Flips only when that leaves strictly fewer conflicts; a tie or a 'G' row is excluded
        // instead.
        if (s[c].oppConflicts < s[c].sameConflicts && !IsG(c))
          Flip(c);
        else
          Exclude(c);
        changed = true;
      }
    }
    // Readmission reads the counters as each earlier Admit left them, so the order decides which
    // of two clashing candidates returns. Example: a column holding one admitted positive entry
    // takes back a candidate whose entry there is negative.
    for (const int32_t c : order) {
      if (!Excluded(c) || twice[static_cast<size_t>(c)]) continue;
      bool fits = true;
      ForEntries(c, [&](int32_t e) {
        const NetExCross& k = cnt[net->entries[e].cross];
        if ((Positive(e) ? k.pos : k.neg) != 0) fits = false;
      });
      if (fits) Admit(c);
    }
  }

  // One pass over the columns: each keeps at most two candidates, of
  // opposite signs, both then fixed. A second candidate of the first one's
  // sign is excluded when both are fixed already, and the next candidate of
  // the column becomes the second; otherwise the first of the pair that is
  // not fixed is flipped. 'G' rows may be flipped here: the thin-graph
  // builder reads the flip into the row's supply range.
  void CrossGreedy(const std::vector<int32_t>& order) {
    const int32_t* start = net->crossStart;
    const uint32_t* crossCand = net->crossCand;
    // Flags are changed directly below without Add, so the counters go stale.
    countsValid = false;
    for (const int32_t x : order) {
      // Example: unfixed A+, B+, C- in one line. C is excluded, A is flipped, and A and B are
      // fixed.
      int32_t pair[2] = {-1, -1};
      int32_t n = 0;
      for (int32_t p = start[x]; p < start[x + 1]; ++p) {
        const int32_t c = static_cast<int32_t>(crossCand[p] & kCandMask);
        if (Excluded(c)) continue;
        if (n == 2) {
          st[c] |= kExcluded;
          continue;
        }
        pair[n++] = p;
        if (n == 2 && SameSign(pair[0], pair[1]) && Fixed(static_cast<int32_t>(crossCand[pair[0]] & kCandMask)) &&
            Fixed(c)) {
          st[c] |= kExcluded;
          n = 1;
        }
      }
      if (n != 2) continue;
      const int32_t c1 = static_cast<int32_t>(crossCand[pair[0]] & kCandMask);
      const int32_t c2 = static_cast<int32_t>(crossCand[pair[1]] & kCandMask);
      // At most one of the pair is fixed here, because two fixed ones of one sign were split
      // above. Only an unfixed candidate is flipped, and a candidate is fixed once paired. So no
      // pair of an earlier line loses its opposite signs.
      if (SameSign(pair[0], pair[1])) st[Fixed(c1) ? c2 : c1] ^= kFlipped;
      st[c1] |= kFixed;
      st[c2] |= kFixed;
    }
  }

  // Keeps the current set when it is strictly larger than the best so far.
  [[nodiscard]] int32_t KeepBest() {
    const int32_t active = Active();
    nx->numActive = active;
    // Only a strictly larger set replaces a kept one; with nothing kept yet, any non-empty set is
    // taken.
    if (nx->kept && active <= nx->numRows) return QV_OK;
    if (!nx->kept && active == 0) return QV_OK;
    EngineEnv* env = nx->resultEnv;
    if (!countsValid) Count();
    int32_t numCols = 0;
    for (int32_t x = 0; x < net->numCross; ++x) numCols += cnt[x].pos + cnt[x].neg > 0;
    // The new arrays are made before the old ones are freed, so a failed allocation leaves the
    // previous result whole.
    auto* rows = Alloc<int32_t>(env, active);
    auto* signs = Alloc<int32_t>(env, active);
    auto* scales = Alloc<double>(env, active);
    auto* cols = Alloc<int32_t>(env, numCols);
    if (rows == nullptr || signs == nullptr || scales == nullptr || cols == nullptr) {
      for (void* p : {static_cast<void*>(rows), static_cast<void*>(signs), static_cast<void*>(scales),
                      static_cast<void*>(cols)})
        Env_Free(env, p);
      return QV_NOMEM;
    }
    FreeResultArrays(nx);
    int32_t k = 0;
    for (int32_t c = 0; c < net->numCand; ++c) {
      if (Excluded(c)) continue;
      rows[k] = net->cand[c].line;
      // Sign 1 marks a flipped candidate.
      signs[k] = Flipped(c) ? 1 : 0;
      scales[k++] = net->cand[c].scale;
    }
    k = 0;
    // Lists the cross lines that still have an admitted entry, in cross order.
    for (int32_t x = 0; x < net->numCross; ++x)
      if (cnt[x].pos + cnt[x].neg > 0) cols[k++] = net->cross[x].line;
    nx->rows = rows;
    nx->rowSigns = signs;
    nx->rowScales = scales;
    nx->cols = cols;
    nx->numRows = active;
    nx->numCols = numCols;
    nx->kept = 1;
    return QV_OK;
  }

  [[nodiscard]] int32_t CandidatePasses() {
    const int32_t k = net->numCand;
    std::vector<int32_t> order(static_cast<size_t>(k));
    // Computed once, since it does not depend on the flags.
    const std::vector<char> twice = TwiceInAColumn();
    // Four orders, each from a fresh start: index, reverse index, most same-sign conflicts first,
    // fewest first. Ties keep index order through stable_sort.
    for (int32_t pass = 0; pass < 4; ++pass) {
      Reset(true);
      std::iota(order.begin(), order.end(), 0);
      if (pass == 1) std::reverse(order.begin(), order.end());
      if (pass >= 2) {
        for (int32_t c = 0; c < k; ++c) Conflicts(c);
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
          return pass == 2 ? s[a].sameConflicts > s[b].sameConflicts : s[a].sameConflicts < s[b].sameConflicts;
        });
      }
      CandidateGreedy(order, twice);
      const int32_t rc = KeepBest();
      if (rc != QV_OK) return rc;
    }
    return QV_OK;
  }

  // Cross lines by descending (pass 2) or ascending entry count, ties in
  // index order.
  void ByCount(std::vector<int32_t>& order, bool descending) const {
    const int32_t k = net->numCross;
    int32_t most = 0;
    for (int32_t x = 0; x < k; ++x) most = std::max(most, net->cross[x].count);
    // Keys run 0 .. most, shifted by one. Example: counts 2, 0, 2, 1 sorted descending give keys
    // 0, 2, 0, 1 and the order 0, 2, 3, 1.
    std::vector<int32_t> start(static_cast<size_t>(most) + 2, 0);
    auto key = [&](int32_t x) { return descending ? most - net->cross[x].count : net->cross[x].count; };
    for (int32_t x = 0; x < k; ++x) ++start[key(x) + 1];
    for (int32_t b = 0; b <= most; ++b) start[b + 1] += start[b];
    for (int32_t x = 0; x < k; ++x) order[start[key(x)]++] = x;
  }

  [[nodiscard]] int32_t CrossPasses() {
    const int32_t k = net->numCross;
    std::vector<int32_t> order(static_cast<size_t>(k));
    for (int32_t pass = 0; pass < 4; ++pass) {
      // The first pass starts from the flags as they stand, either loaded from the search records
      // or reset by strategy 0, so fixed flags of an earlier search carry over. Later passes start
      // afresh.
      if (pass > 0) {
        // Once the kept set holds every candidate, no pass can beat it.
        if (nx->numRows >= net->numCand) break;
        Reset(false);
      }
      if (pass < 2) {
        std::iota(order.begin(), order.end(), 0);
        if (pass == 1) std::reverse(order.begin(), order.end());
      } else {
        ByCount(order, pass == 2);
      }
      CrossGreedy(order);
      const int32_t rc = KeepBest();
      if (rc != QV_OK) return rc;
    }
    return QV_OK;
  }

  // Columns of the last pass with no kept entry, one +1 only, one -1 only.
  void PrintCounts(int32_t debugLevel) const {
    // Needs debug level 2 or more. The counters are those Store left, which follow the last pass
    // and not the kept set.
    if (debugLevel <= 1) return;
    int32_t n00 = 0, n10 = 0, n01 = 0;
    for (int32_t x = 0; x < net->numCross; ++x) {
      n00 += cnt[x].pos == 0 && cnt[x].neg == 0;
      n10 += cnt[x].pos == 1 && cnt[x].neg == 0;
      n01 += cnt[x].pos == 0 && cnt[x].neg == 1;
    }
    if (n00 != 0) Print(nx->env, LOG_LEVEL_TEXT, u"NetEx. Num 00: %d", n00);
    if (n10 != 0) Print(nx->env, LOG_LEVEL_TEXT, u"NetEx. Num 10: %d", n10);
    if (n01 != 0) Print(nx->env, LOG_LEVEL_TEXT, u"NetEx. Num 01: %d", n01);
  }
};

// Checks bounds only. Each column's range must lie inside 0 .. nnz, computed in 64 bits so start +
// length cannot wrap, and each row index must lie inside 0 .. nrows - 1.
bool MatrixValid(int32_t ncols, int32_t nrows, int32_t nnz, const int32_t* rowIndex, const int32_t* colLength,
                 const int32_t* colStart) {
  if (ncols < 0 || nrows < 0 || nnz < 0) return false;
  for (int32_t j = 0; j < ncols; ++j) {
    if (colLength[j] < 0 || colStart[j] < 0 || static_cast<int64_t>(colStart[j]) + colLength[j] > nnz) return false;
    for (int32_t k = colStart[j]; k < colStart[j] + colLength[j]; ++k)
      if (rowIndex[k] < 0 || rowIndex[k] >= nrows) return false;
  }
  return true;
}

}  // namespace

// ================================================================ parameters

NetExParms* NetExParms_Create(EngineEnv* env, int32_t* status) {
  auto* parms = Parm_Create<NetExParms>(env, status);
  // Strategy 2 (cross passes only) is the default set here; the other fields keep what Parm_Create
  // gives them.
  if (parms != nullptr) parms->strategy = 2;
  return parms;
}

NetExParms* QVGR_NetExParms_Create(VelmarInst* inst, int32_t* status) {
  EngineEnv* env = Velmar_Env(inst);
  if (env == nullptr) {
    if (status != nullptr) *status = QV_ARGERROR;
    return nullptr;
  }
  return NetExParms_Create(env, status);
}

int32_t QVGR_NetExParms_Free(NetExParms* parms) { return Parm_Free(parms); }

int32_t QVGR_NetExParms_SetInt(NetExParms* parms, int32_t id, int32_t value) {
  // Without parameters, the environment passed on is null.
  return Parm_SetInt(parms, parms != nullptr ? parms->env : nullptr, kNetExInts, id, value, false);
}

int32_t QVGR_NetExParms_SetPtr(NetExParms* parms, int32_t id, void* ptr) {
  return parms != nullptr ? Parm_SetEnvPtr(parms->env, id, ptr, false) : QV_ARGERROR;
}

// ================================================================ extraction

bool NetEx_IsPureNetwork(int32_t ncols, int32_t nrows, const double* values, const int32_t* colLength,
                         const int32_t* colStart, const char* rowSense) {
  // Without row senses nothing is a pure network.
  if (rowSense == nullptr) return false;
  for (int32_t r = 0; r < nrows; ++r)
    if (rowSense[r] != 'E' && rowSense[r] != 'G') return false;
  for (int32_t j = 0; j < ncols; ++j) {
    // Every column must hold exactly two stored entries, +1 and -1 in either order within 1e-8.
    // Example: 1.0, -1.0 passes, 1.0, 1.0 fails.
    if (colLength[j] != 2) return false;
    const double a = values[colStart[j]], b = values[colStart[j] + 1];
    const bool pm = std::fabs(a - 1) <= 1e-8 && std::fabs(b + 1) <= 1e-8;
    const bool mp = std::fabs(a + 1) <= 1e-8 && std::fabs(b - 1) <= 1e-8;
    if (!pm && !mp) return false;
  }
  return true;
}

NetEx* QVGR_NetEx_Extract(int32_t ncols, int32_t nrows, int32_t nnz, const double* values, const int32_t* rowIndex,
                          const int32_t* colLength, const int32_t* colStart, const char* rowSense, NetExParms* parms,
                          int32_t* status) {
  int32_t rc = QV_OK;
  NetEx* nx = nullptr;
  // Variant 1 needs a square matrix. All bounds are checked before anything is allocated.
  if (parms == nullptr || parms->env == nullptr || parms->env->pool == nullptr || values == nullptr ||
      rowIndex == nullptr || colLength == nullptr || colStart == nullptr ||
      (parms->variant != 0 && parms->variant != 1) || (parms->variant == 1 && nrows != ncols) ||
      !MatrixValid(ncols, nrows, nnz, rowIndex, colLength, colStart)) {
    rc = QV_ARGERROR;
  } else {
    EngineEnv* env = parms->env;
    nx = static_cast<NetEx*>(qvmAlloc(env->pool, sizeof(NetEx), QV_ALLOC_ZERO));
    if (nx == nullptr) {
      rc = QV_NOMEM;
    } else {
      nx->env = nx->resultEnv = env;
      // Only the pointer is kept, and IsG reads it during Search, so the array must outlive the
      // searches.
      nx->rowSense = rowSense;
      nx->nrows = nrows;
      nx->ncols = ncols;
      // A pure network in variant 0 needs no search structures, because Search then returns the
      // whole matrix.
      if (parms->variant == 0 && NetEx_IsPureNetwork(ncols, nrows, values, colLength, colStart, rowSense)) {
        nx->wholeMatrix = 1;
      } else {
        nx->network = parms->variant == 0
                          ? BuildByRows(env, ncols, nrows, values, rowIndex, colLength, colStart, &rc)
                          : BuildByCols(env, ncols, nrows, values, rowIndex, colLength, colStart, &rc);
        if (rc == QV_OK) {
          // Both zero-filled: records with no flags, and counters at zero until the first Count.
          nx->search = Alloc<NetExSearch>(env, nx->network->numCand, true);
          nx->counters = Alloc<NetExCross>(env, nx->network->numCross, true);
          if (nx->search == nullptr || nx->counters == nullptr) rc = QV_NOMEM;
        }
      }
      // Free copes with the partial record, including a null network.
      if (rc != QV_OK) {
        QVGR_NetEx_Free(nx);
        nx = nullptr;
      }
    }
  }
  if (status != nullptr) *status = rc;
  return nx;
}

// Drops the search structures but keeps the result, so the getters still answer. A later Search
// then gives QV_ARGERROR unless the whole matrix was taken.
int32_t QVGR_NetEx_Clear(NetEx* nx) {
  if (nx == nullptr) return QV_ARGERROR;
  FreeNetwork(nx->network);
  Env_Free(nx->env, nx->search);
  Env_Free(nx->env, nx->counters);
  nx->network = nullptr;
  nx->search = nullptr;
  nx->counters = nullptr;
  return QV_OK;
}

int32_t QVGR_NetEx_Free(NetEx* nx) {
  // Null is accepted and gives QV_OK.
  if (nx == nullptr) return QV_OK;
  (void)QVGR_NetEx_Clear(nx);
  FreeResultArrays(nx);
  Env_Free(nx->env, nx);
  return QV_OK;
}

int32_t QVGR_NetEx_Search(NetEx* nx, NetExParms* parms) {
  if (nx == nullptr || parms == nullptr) return QV_ARGERROR;
  // Every row unflipped (signs zero-filled) with scale 1, and every column. This replaces any
  // earlier result regardless of size.
  if (nx->wholeMatrix) {
    EngineEnv* env = nx->resultEnv;
    auto* rows = Alloc<int32_t>(env, nx->nrows);
    auto* signs = Alloc<int32_t>(env, nx->nrows, true);
    auto* scales = Alloc<double>(env, nx->nrows);
    auto* cols = Alloc<int32_t>(env, nx->ncols);
    if (rows == nullptr || signs == nullptr || scales == nullptr || cols == nullptr) {
      for (void* p : {static_cast<void*>(rows), static_cast<void*>(signs), static_cast<void*>(scales),
                      static_cast<void*>(cols)})
        Env_Free(env, p);
      return QV_NOMEM;
    }
    FreeResultArrays(nx);
    std::iota(rows, rows + nx->nrows, 0);
    std::fill_n(scales, nx->nrows, 1.0);
    std::iota(cols, cols + nx->ncols, 0);
    nx->rows = rows;
    nx->rowSigns = signs;
    nx->rowScales = scales;
    nx->cols = cols;
    nx->numRows = nx->nrows;
    nx->numCols = nx->ncols;
    nx->kept = 1;
    return QV_OK;
  }
  if (nx->network == nullptr || nx->search == nullptr || nx->counters == nullptr) return QV_ARGERROR;
  Searcher s{nx, nx->network, nx->search, nx->counters, nx->network->state, false};
  if (parms->debugLevel > 0) {
    Print(nx->env, LOG_LEVEL_NOTE, u"Number of candidate network rows = %8d", nx->network->numCand);
    Print(nx->env, LOG_LEVEL_NOTE, u"Number of candidate network cols = %8d", nx->network->numCross);
  }
  // Entries must be raw and the flags set before any pass reads them.
  s.Load();
  int32_t rc = QV_OK;
  // Strategy 0 runs the candidate passes, then the cross passes from a fresh start. Strategies 1
  // and 2 run one family each. Any other value runs none, so the result stays as it was.
  switch (parms->strategy) {
    case 0:
      rc = s.CandidatePasses();
      if (rc == QV_OK) {
        s.Reset(false);
        rc = s.CrossPasses();
      }
      break;
    case 1: rc = s.CandidatePasses(); break;
    case 2: rc = s.CrossPasses(); break;
    default: break;
  }
  // Stored even after a failure, so the records and the negated entries stay consistent for the
  // next Search.
  s.Store();
  if (rc != QV_OK) return rc;
  s.PrintCounts(parms->debugLevel);
  return QV_OK;
}

int32_t QVGR_NetEx_GetNumRows(NetEx* nx) { return nx != nullptr ? nx->numRows : 0; }
int32_t QVGR_NetEx_GetNumCols(NetEx* nx) { return nx != nullptr ? nx->numCols : 0; }
// The getters accept null. The arrays belong to nx and are released by Free or replaced when a
// larger set is kept.
int32_t* QVGR_NetEx_GetRows(NetEx* nx) { return nx != nullptr ? nx->rows : nullptr; }
int32_t* QVGR_NetEx_GetRowSigns(NetEx* nx) { return nx != nullptr ? nx->rowSigns : nullptr; }
double* QVGR_NetEx_GetRowScales(NetEx* nx) { return nx != nullptr ? nx->rowScales : nullptr; }
int32_t* QVGR_NetEx_GetCols(NetEx* nx) { return nx != nullptr ? nx->cols : nullptr; }

// Reports zeros when no network was built or it was cleared.
int32_t NetEx_GetNetworkSizes(NetEx* nx, int32_t* candidates, int32_t* crossLines, int32_t* entries) {
  if (nx == nullptr) return QV_ARGERROR;
  const NetExNetwork* net = nx->network;
  if (candidates != nullptr) *candidates = net != nullptr ? net->numCand : 0;
  if (crossLines != nullptr) *crossLines = net != nullptr ? net->numCross : 0;
  if (entries != nullptr) *entries = net != nullptr ? net->numEntries : 0;
  return QV_OK;
}
