// Network extraction (see grnetex.h).
#include "grnetex.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "grparmtab.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "velmar.h"

namespace {

constexpr double kZero = 1e-14;  // entries at or below this do not count

constexpr ParmIntOption kNetExInts[] = {
    Parm_AnyInt(kNetExParmLogLevel, offsetof(NetExParms, logLevel)),
    Parm_AnyInt(kNetExParmDebugLevel, offsetof(NetExParms, debugLevel)),
    Parm_AnyInt(kNetExParmVariant, offsetof(NetExParms, variant)),
    Parm_AnyInt(kNetExParmStrategy, offsetof(NetExParms, strategy)),
};

template <typename T>
T* Alloc(EngineEnv* env, int64_t count, bool zero = false) {
  return static_cast<T*>(
      qvmAlloc(env->pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)), zero ? QV_ALLOC_ZERO : 0));
}

template <size_t N, typename... A>
void Print(const EngineEnv* env, int32_t level, const char16_t (&fmt)[N], A... args) {
  if (env != nullptr && env->log != nullptr) env->log->PrintText(env->log, level, fmt, static_cast<int32_t>(N - 1), args...);
}

void FreeResultArrays(NetEx* nx) {
  Env_Free(nx->resultEnv, nx->rows);
  Env_Free(nx->resultEnv, nx->rowSigns);
  Env_Free(nx->resultEnv, nx->rowScales);
  Env_Free(nx->resultEnv, nx->cols);
  nx->rows = nx->rowSigns = nx->cols = nullptr;
  nx->rowScales = nullptr;
}

void FreeNetwork(NetExNetwork* net) {
  if (net == nullptr) return;
  Env_Free(net->env, net->entries);
  Env_Free(net->env, net->cand);
  Env_Free(net->env, net->cross);
  Env_Free(net->env, net);
}

// A counted entry of a screened candidate line.
struct Triple {
  int32_t cand;   // candidate line
  int32_t cross;  // cross line
  double value;
};

// The linked form from the counted entries: candidate nodes by line, cross
// nodes by line, entries ordered by (candidate, cross) with two counting
// sorts, each candidate's entries in cross order and each cross line's in
// candidate order.
NetExNetwork* BuildNetwork(EngineEnv* env, std::vector<Triple>& t, int32_t candLines, int32_t crossLines,
                           const std::vector<double>& scale, int32_t* rc) {
  std::vector<int32_t> candOf(static_cast<size_t>(candLines), -1), crossOf(static_cast<size_t>(crossLines), -1);
  for (const Triple& e : t) {
    candOf[e.cand] = 0;
    crossOf[e.cross] = 0;
  }
  int32_t nCand = 0, nCross = 0;
  for (int32_t& c : candOf)
    if (c == 0) c = nCand++;
  for (int32_t& x : crossOf)
    if (x == 0) x = nCross++;
  auto* net = static_cast<NetExNetwork*>(qvmAlloc(env->pool, sizeof(NetExNetwork), QV_ALLOC_ZERO));
  if (net == nullptr) {
    *rc = QV_NOMEM;
    return nullptr;
  }
  net->env = env;
  const int32_t m = static_cast<int32_t>(t.size());
  net->numEntries = m;
  net->numCand = nCand;
  net->numCross = nCross;
  net->entries = Alloc<NetExEntry>(env, m);
  net->cand = Alloc<NetExCandNode>(env, nCand);
  net->cross = Alloc<NetExCrossNode>(env, nCross);
  if (net->entries == nullptr || net->cand == nullptr || net->cross == nullptr) {
    FreeNetwork(net);
    *rc = QV_NOMEM;
    return nullptr;
  }
  // Order by cross line, then stably by candidate.
  auto sortBy = [m](std::vector<Triple>& in, int32_t keys, auto key) {
    std::vector<int32_t> start(static_cast<size_t>(keys) + 1, 0);
    for (const Triple& e : in) ++start[key(e) + 1];
    for (int32_t k = 0; k < keys; ++k) start[k + 1] += start[k];
    std::vector<Triple> out(static_cast<size_t>(m));
    for (const Triple& e : in) out[start[key(e)]++] = e;
    in.swap(out);
  };
  sortBy(t, nCross, [&](const Triple& e) { return crossOf[e.cross]; });
  sortBy(t, nCand, [&](const Triple& e) { return candOf[e.cand]; });
  for (int32_t c = 0; c < candLines; ++c)
    if (candOf[c] >= 0) net->cand[candOf[c]] = {c, scale[c], -1, 0};
  for (int32_t x = 0; x < crossLines; ++x)
    if (crossOf[x] >= 0) net->cross[crossOf[x]] = {x, -1, -1, 0};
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
  return net;
}

// Screening: a line stays a candidate while every counted entry is +- the
// first one's absolute value, its scale. Variant 0 screens rows (cross lines
// are columns), variant 1 the columns themselves (cross lines are rows).
NetExNetwork* Screen(EngineEnv* env, int32_t variant, int32_t ncols, int32_t nrows, const double* values,
                     const int32_t* rowIndex, const int32_t* colLength, const int32_t* colStart, int32_t* rc) {
  const int32_t candLines = variant == 0 ? nrows : ncols;
  const int32_t crossLines = variant == 0 ? ncols : nrows;
  std::vector<double> scale(static_cast<size_t>(candLines), 0.0);
  std::vector<int8_t> state(static_cast<size_t>(candLines), 0);  // 0 unseen, 1 candidate, -1 removed
  for (int32_t j = 0; j < ncols; ++j)
    for (int32_t k = colStart[j]; k < colStart[j] + colLength[j]; ++k) {
      const double v = values[k];
      if (std::fabs(v) <= kZero) continue;
      const int32_t c = variant == 0 ? rowIndex[k] : j;
      if (state[c] < 0) continue;
      if (state[c] == 0) {
        scale[c] = std::fabs(v);
        state[c] = 1;
      }
      if (std::fabs(v - scale[c]) > kZero && std::fabs(v + scale[c]) > kZero) state[c] = -1;
    }
  std::vector<Triple> t;
  for (int32_t j = 0; j < ncols; ++j)
    for (int32_t k = colStart[j]; k < colStart[j] + colLength[j]; ++k) {
      const double v = values[k];
      if (std::fabs(v) <= kZero) continue;
      const int32_t c = variant == 0 ? rowIndex[k] : j;
      const int32_t x = variant == 0 ? j : rowIndex[k];
      if (state[c] > 0) t.push_back({c, x, v});
    }
  return BuildNetwork(env, t, candLines, crossLines, scale, rc);
}

// ---------------------------------------------------------------- the search

struct Searcher {
  NetEx* nx;
  NetExNetwork* net;
  NetExSearch* s;
  NetExCross* cnt;

  bool Positive(int32_t e) const { return net->entries[e].value > 0; }
  bool IsG(int32_t c) const { return nx->rowSense != nullptr && nx->rowSense[net->cand[c].line] == 'G'; }

  template <typename F>
  void ForEntries(int32_t c, F f) const {
    for (int32_t e = net->cand[c].first; e >= 0; e = net->entries[e].nextInCand) f(e);
  }
  void Count() {
    for (int32_t x = 0; x < net->numCross; ++x) cnt[x] = {0, 0};
    for (int32_t c = 0; c < net->numCand; ++c)
      if (s[c].excluded == 0) ForEntries(c, [&](int32_t e) { Add(e, 1); });
  }
  void Add(int32_t e, int32_t d) {
    NetExCross& k = cnt[net->entries[e].cross];
    (Positive(e) ? k.pos : k.neg) += d;
  }
  void Conflicts(int32_t c) {
    int32_t same = 0, opp = 0;
    ForEntries(c, [&](int32_t e) {
      const NetExCross& k = cnt[net->entries[e].cross];
      same += (Positive(e) ? k.pos : k.neg) - 1;
      opp += Positive(e) ? k.neg : k.pos;
    });
    s[c].sameConflicts = same;
    s[c].oppConflicts = opp;
  }
  void Flip(int32_t c) {
    const bool counted = s[c].excluded == 0;
    ForEntries(c, [&](int32_t e) {
      if (counted) Add(e, -1);
      net->entries[e].value = -net->entries[e].value;
      if (counted) Add(e, 1);
    });
    s[c].flipped ^= 1;
  }
  void Exclude(int32_t c) {
    ForEntries(c, [&](int32_t e) { Add(e, -1); });
    s[c].excluded = 1;
  }
  void Admit(int32_t c) {
    ForEntries(c, [&](int32_t e) { Add(e, 1); });
    s[c].excluded = 0;
  }
  void Reset() {
    for (int32_t c = 0; c < net->numCand; ++c) {
      if (s[c].flipped) ForEntries(c, [&](int32_t e) { net->entries[e].value = -net->entries[e].value; });
      s[c] = {};
    }
    Count();
  }
  int32_t Active() const {
    int32_t n = 0;
    for (int32_t c = 0; c < net->numCand; ++c) n += s[c].excluded == 0;
    return n;
  }

  // Until no kept candidate shares a sign with another in some column: flip
  // a candidate when that leaves it fewer conflicts (never a 'G' row), else
  // exclude it; then admit again every excluded candidate that fits.
  void CandidateGreedy(const std::vector<int32_t>& order) {
    for (bool changed = true; changed;) {
      changed = false;
      for (const int32_t c : order) {
        if (s[c].excluded) continue;
        Conflicts(c);
        if (s[c].sameConflicts <= 0) continue;
        if (s[c].oppConflicts < s[c].sameConflicts && !IsG(c))
          Flip(c);
        else
          Exclude(c);
        changed = true;
      }
    }
    for (const int32_t c : order) {
      if (!s[c].excluded) continue;
      bool fits = true;
      ForEntries(c, [&](int32_t e) {
        const NetExCross& k = cnt[net->entries[e].cross];
        if ((Positive(e) ? k.pos : k.neg) != 0) fits = false;
      });
      if (fits) Admit(c);
    }
  }

  bool SameSign(int32_t e1, int32_t e2) const {
    const NetExEntry& a = net->entries[e1];
    const NetExEntry& b = net->entries[e2];
    return std::fabs(a.value / net->cand[a.cand].scale - b.value / net->cand[b.cand].scale) <= 1e-6;
  }

  // One pass over the columns: each keeps at most two candidates, of
  // opposite signs, both then fixed. A second candidate of the first one's
  // sign is excluded when both are fixed already, and the next candidate of
  // the column becomes the second; otherwise the first of the pair that is
  // not fixed is flipped. 'G' rows may be flipped here: the thin-graph
  // builder reads the flip into the row's supply range.
  void CrossGreedy(const std::vector<int32_t>& order) {
    for (const int32_t x : order) {
      int32_t pair[2] = {-1, -1};
      int32_t n = 0;
      for (int32_t e = net->cross[x].first; e >= 0; e = net->entries[e].nextInCross) {
        const int32_t c = net->entries[e].cand;
        if (s[c].excluded) continue;
        if (n == 2) {
          Exclude(c);
          continue;
        }
        pair[n++] = e;
        if (n == 2 && SameSign(pair[0], pair[1]) && s[net->entries[pair[0]].cand].fixed &&
            s[net->entries[pair[1]].cand].fixed) {
          Exclude(c);
          n = 1;
        }
      }
      if (n != 2) continue;
      const int32_t c1 = net->entries[pair[0]].cand, c2 = net->entries[pair[1]].cand;
      if (SameSign(pair[0], pair[1])) Flip(s[c1].fixed ? c2 : c1);
      s[c1].fixed = s[c2].fixed = 1;
    }
  }

  // Keeps the current set when it is strictly larger than the best so far.
  [[nodiscard]] int32_t KeepBest() {
    const int32_t active = Active();
    nx->numActive = active;
    if (nx->kept && active <= nx->numRows) return QV_OK;
    if (!nx->kept && active == 0) return QV_OK;
    EngineEnv* env = nx->resultEnv;
    Count();
    int32_t numCols = 0;
    for (int32_t x = 0; x < net->numCross; ++x) numCols += cnt[x].pos + cnt[x].neg > 0;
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
      if (s[c].excluded) continue;
      rows[k] = net->cand[c].line;
      signs[k] = s[c].flipped;
      scales[k++] = net->cand[c].scale;
    }
    k = 0;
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
    for (int32_t pass = 0; pass < 4; ++pass) {
      Reset();
      std::iota(order.begin(), order.end(), 0);
      if (pass == 1) std::reverse(order.begin(), order.end());
      if (pass >= 2) {
        for (int32_t c = 0; c < k; ++c) Conflicts(c);
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
          return pass == 2 ? s[a].sameConflicts > s[b].sameConflicts : s[a].sameConflicts < s[b].sameConflicts;
        });
      }
      CandidateGreedy(order);
      const int32_t rc = KeepBest();
      if (rc != QV_OK) return rc;
    }
    return QV_OK;
  }

  [[nodiscard]] int32_t CrossPasses() {
    const int32_t k = net->numCross;
    std::vector<int32_t> order(static_cast<size_t>(k));
    for (int32_t pass = 0; pass < 4; ++pass) {
      if (pass > 0) {
        if (nx->numRows >= net->numCand) break;
        Reset();
      }
      std::iota(order.begin(), order.end(), 0);
      if (pass == 1) std::reverse(order.begin(), order.end());
      if (pass >= 2)
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
          return pass == 2 ? net->cross[a].count > net->cross[b].count : net->cross[a].count < net->cross[b].count;
        });
      CrossGreedy(order);
      const int32_t rc = KeepBest();
      if (rc != QV_OK) return rc;
    }
    return QV_OK;
  }

  // Columns of the last pass with no kept entry, one +1 only, one -1 only.
  void PrintCounts(int32_t debugLevel) const {
    int32_t n00 = 0, n10 = 0, n01 = 0;
    for (int32_t x = 0; x < net->numCross; ++x) {
      n00 += cnt[x].pos == 0 && cnt[x].neg == 0;
      n10 += cnt[x].pos == 1 && cnt[x].neg == 0;
      n01 += cnt[x].pos == 0 && cnt[x].neg == 1;
    }
    if (debugLevel <= 1) return;
    if (n00 != 0) Print(nx->env, LOG_LEVEL_TEXT, u"NetEx. Num 00: %d", n00);
    if (n10 != 0) Print(nx->env, LOG_LEVEL_TEXT, u"NetEx. Num 10: %d", n10);
    if (n01 != 0) Print(nx->env, LOG_LEVEL_TEXT, u"NetEx. Num 01: %d", n01);
  }
};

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
  return Parm_SetInt(parms, parms != nullptr ? parms->env : nullptr, kNetExInts, id, value, false);
}

int32_t QVGR_NetExParms_SetPtr(NetExParms* parms, int32_t id, void* ptr) {
  return parms != nullptr ? Parm_SetEnvPtr(parms->env, id, ptr, false) : QV_ARGERROR;
}

// ================================================================ extraction

bool NetEx_IsPureNetwork(int32_t ncols, int32_t nrows, const double* values, const int32_t* colLength,
                         const int32_t* colStart, const char* rowSense) {
  if (rowSense == nullptr) return false;
  for (int32_t r = 0; r < nrows; ++r)
    if (rowSense[r] != 'E' && rowSense[r] != 'G') return false;
  for (int32_t j = 0; j < ncols; ++j) {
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
      nx->rowSense = rowSense;
      nx->nrows = nrows;
      nx->ncols = ncols;
      if (parms->variant == 0 && NetEx_IsPureNetwork(ncols, nrows, values, colLength, colStart, rowSense)) {
        nx->wholeMatrix = 1;
      } else {
        nx->network = Screen(env, parms->variant, ncols, nrows, values, rowIndex, colLength, colStart, &rc);
        if (rc == QV_OK) {
          nx->search = Alloc<NetExSearch>(env, nx->network->numCand, true);
          nx->counters = Alloc<NetExCross>(env, nx->network->numCross, true);
          if (nx->search == nullptr || nx->counters == nullptr) rc = QV_NOMEM;
        }
      }
      if (rc != QV_OK) {
        QVGR_NetEx_Free(nx);
        nx = nullptr;
      }
    }
  }
  if (status != nullptr) *status = rc;
  return nx;
}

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
  if (nx == nullptr) return QV_OK;
  (void)QVGR_NetEx_Clear(nx);
  FreeResultArrays(nx);
  Env_Free(nx->env, nx);
  return QV_OK;
}

int32_t QVGR_NetEx_Search(NetEx* nx, NetExParms* parms) {
  if (nx == nullptr || parms == nullptr) return QV_ARGERROR;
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
  Searcher s{nx, nx->network, nx->search, nx->counters};
  if (parms->debugLevel > 0) {
    Print(nx->env, LOG_LEVEL_NOTE, u"Number of candidate network rows = %8d", nx->network->numCand);
    Print(nx->env, LOG_LEVEL_NOTE, u"Number of candidate network cols = %8d", nx->network->numCross);
  }
  s.Count();
  int32_t rc = QV_OK;
  switch (parms->strategy) {
    case 0:
      rc = s.CandidatePasses();
      if (rc == QV_OK) {
        s.Reset();
        rc = s.CrossPasses();
      }
      break;
    case 1: rc = s.CandidatePasses(); break;
    case 2: rc = s.CrossPasses(); break;
    default: break;
  }
  if (rc != QV_OK) return rc;
  s.PrintCounts(parms->debugLevel);
  return QV_OK;
}

int32_t QVGR_NetEx_GetNumRows(NetEx* nx) { return nx != nullptr ? nx->numRows : 0; }
int32_t QVGR_NetEx_GetNumCols(NetEx* nx) { return nx != nullptr ? nx->numCols : 0; }
int32_t* QVGR_NetEx_GetRows(NetEx* nx) { return nx != nullptr ? nx->rows : nullptr; }
int32_t* QVGR_NetEx_GetRowSigns(NetEx* nx) { return nx != nullptr ? nx->rowSigns : nullptr; }
double* QVGR_NetEx_GetRowScales(NetEx* nx) { return nx != nullptr ? nx->rowScales : nullptr; }
int32_t* QVGR_NetEx_GetCols(NetEx* nx) { return nx != nullptr ? nx->cols : nullptr; }

int32_t NetEx_GetNetworkSizes(NetEx* nx, int32_t* candidates, int32_t* crossLines, int32_t* entries) {
  if (nx == nullptr) return QV_ARGERROR;
  const NetExNetwork* net = nx->network;
  if (candidates != nullptr) *candidates = net != nullptr ? net->numCand : 0;
  if (crossLines != nullptr) *crossLines = net != nullptr ? net->numCross : 0;
  if (entries != nullptr) *entries = net != nullptr ? net->numEntries : 0;
  return QV_OK;
}
