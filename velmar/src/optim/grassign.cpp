// Dense linear assignment (see grassign.h).
#include "optim/grassign.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "graph/graph.h"
#include "graph/grderive.h"
#include "base/grtimer.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

constexpr double kInfinite = 1e20;  // the solver's "no value"
constexpr double kTie = 1e-6;       // reduced costs this close count as equal
constexpr double kJoin = 1e-8;      // a distance this close to the minimum joins the minimum set
constexpr double kAtBigM = 1e-14;   // an assigned cost this close to bigM is a missing one

template <typename T>
T* AllocArray(EngineEnv* env, int64_t count, bool zero) {
  return static_cast<T*>(
      qvmAlloc(env->pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)), zero ? QV_ALLOC_ZERO : 0));
}

inline void SetStatus(int32_t* status, int32_t rc) {
  if (status) *status = rc;
}

// QV_ARGERROR after its level-4 line.
template <size_t N, typename... Args>
int32_t ArgError(EngineEnv* env, const char16_t (&fmt)[N], Args... args) {
  LinearAssign_Log(env, LOG_LEVEL_ERROR, fmt, args...);
  return QV_ARGERROR;
}

double MissingCost() {
  double v;
  std::memcpy(&v, &kLapMissingBits, sizeof v);
  return v;
}

// True when every work array of the solve exists.
bool WorkReady(const GraphLinearAssign* p) {
  return p->rowSol && p->freeRows && p->colList && p->colSol && p->pred && p->colDual && p->dist && p->assign;
}

// The costs of one internal row as an array over the internal columns
// (entry j - 1 for column j): a caller row itself, or gathered into costBuf.
const double* RowCosts(GraphLinearAssign* p, int32_t i) {
  if (p->graph != nullptr) {
    GraphLinearAssign_GetCostRow(p, p->costBuf, i);
    return p->costBuf + 1;
  }
  if (!p->transposed) return p->costRows[i - 1];
  double* buf = p->costBuf + 1;
  const int32_t c = i - 1;
  for (int32_t j = 0; j < p->dimCols; ++j) buf[j] = p->costRows[j][c];
  return buf;
}

// Checks every cost, sets numCosts and bigM = 2 (1 + sum of |cost|).
int32_t PriceMissing(GraphLinearAssign* p) {
  EngineEnv* env = p->env;
  double sum = 0.0;
  int32_t count = 0;
  if (p->graph != nullptr) {
    Graph* g = p->graph;
    for (int32_t r = 0; r < p->numRows; ++r) {
      const GraphNode* node = g->nodes[p->rowNodes[r]];
      for (int32_t e = 0; e < node->degree; ++e) {
        GraphLink* link = node->adj[e];
        const double w = QVGR_Graph_GetLinkWeight(link, g);
        if (!std::isfinite(w))
          return ArgError(env, u"Linear Assignment Problem: the weight of the link from node %d to node %d is not a "
                               u"finite number.",
                          link->from->id, link->to->id);
        sum += std::fabs(w);
        if (2.0 * (1.0 + sum) >= kInfinite)
          return ArgError(env, u"Linear Assignment Problem: the link weights are too large (their magnitudes reach "
                               u"%g at the link from node %d to node %d).",
                          sum, link->from->id, link->to->id);
      }
    }
    count = QVGR_Graph_GetNumLinks(g);
  } else {
    const int32_t rc = LinearAssign_PriceTable(env, p->costRows, p->numRows, p->numCols, &sum, &count);
    if (rc != QV_OK) return rc;
  }
  p->numCosts = count;
  p->bigM = 2.0 * (1.0 + sum);
  return QV_OK;
}

// Columns per block of the scans' block tests.
constexpr int32_t kBlock = 16;

// True when some a[t] - b[t] (t < kBlock) is below `bound`: the same
// differences the scans compute, tested without a branch each.
inline bool AnyBelow(const double* a, const double* b, double bound) {
#if defined(__SSE2__)
  const __m128d lim = _mm_set1_pd(bound);
  __m128d below = _mm_setzero_pd();
  for (int32_t t = 0; t < kBlock; t += 2)
    below = _mm_or_pd(below, _mm_cmplt_pd(_mm_sub_pd(_mm_loadu_pd(a + t), _mm_loadu_pd(b + t)), lim));
  return _mm_movemask_pd(below) != 0;
#else
  int32_t any = 0;
  for (int32_t t = 0; t < kBlock; ++t) any |= a[t] - b[t] < bound ? 1 : 0;
  return any != 0;
#endif
}

// True when, for some t < kBlock, (row[col[t] - 1] - h) - price[t] <
// dist[t] - kTie: the scan's test of an improved distance.
inline bool AnyImproved(const double* row, const int32_t* col, double h, const double* price, const double* dist) {
#if defined(__SSE2__)
  const __m128d hv = _mm_set1_pd(h), tie = _mm_set1_pd(kTie);
  __m128d better = _mm_setzero_pd();
  for (int32_t t = 0; t < kBlock; t += 2) {
    const __m128d c = _mm_loadh_pd(_mm_load_sd(row + col[t] - 1), row + col[t + 1] - 1);
    const __m128d w = _mm_sub_pd(_mm_sub_pd(c, hv), _mm_loadu_pd(price + t));
    better = _mm_or_pd(better, _mm_cmplt_pd(w, _mm_sub_pd(_mm_loadu_pd(dist + t), tie)));
  }
  return _mm_movemask_pd(better) != 0;
#else
  int32_t any = 0;
  for (int32_t t = 0; t < kBlock; ++t) any |= row[col[t] - 1] - h - price[t] < dist[t] - kTie ? 1 : 0;
  return any != 0;
#endif
}

// True when some d[t] (t < kBlock) is at most `bound`.
inline bool AnyAtMost(const double* d, double bound) {
#if defined(__SSE2__)
  const __m128d lim = _mm_set1_pd(bound);
  __m128d le = _mm_setzero_pd();
  for (int32_t t = 0; t < kBlock; t += 2) le = _mm_or_pd(le, _mm_cmple_pd(_mm_loadu_pd(d + t), lim));
  return _mm_movemask_pd(le) != 0;
#else
  int32_t any = 0;
  for (int32_t t = 0; t < kBlock; ++t) any |= d[t] <= bound ? 1 : 0;
  return any != 0;
#endif
}

// Two passes of augmenting row reduction. A row takes its cheapest column
// (in reduced cost); when the second cheapest is strictly dearer the
// column's price drops by the difference and the displaced row is processed
// next at the same position, else it waits for the augmentation.
void AugRowRed(GraphLinearAssign* p) {
  const int32_t nCols = p->dimCols;
  int32_t* rowSol = p->rowSol;
  int32_t* colSol = p->colSol;
  int32_t* freeRows = p->freeRows;
  double* colDual = p->colDual;
  for (int32_t i = 1; i <= p->dimRows; ++i) {
    rowSol[i] = 0;
    freeRows[i] = i;
  }
  for (int32_t j = 1; j <= nCols; ++j) {
    p->colList[j] = j;
    colSol[j] = 0;
    colDual[j] = 0.0;
  }
  p->numFree = p->dimRows;
  for (int pass = 0; pass < 2; ++pass) {
    const int32_t listed = p->numFree;
    p->numFree = 0;
    int32_t k = 1;
    while (k <= listed) {
      const int32_t i = freeRows[k];
      const double* row = RowCosts(p, i);
      double umin = row[0] - colDual[1];
      double usubmin = kInfinite;
      int32_t j1 = 1, j2 = 1;  // a row with one usable column keeps it
      const auto step = [&](int32_t j) {
        const double h = row[j - 1] - colDual[j];
        if (h >= usubmin) return;
        if (h >= umin) {
          usubmin = h;
          j2 = j;
        } else {
          usubmin = umin;
          umin = h;
          j2 = j1;
          j1 = j;
        }
      };
      // A column at or above usubmin changes nothing, and usubmin only
      // falls: a block of columns none of which is below it is passed over
      // with one vector test.
      int32_t j = 2;
      for (; j + kBlock - 1 <= nCols; j += kBlock) {
        if (!AnyBelow(row + j - 1, colDual + j, usubmin)) continue;
        for (int32_t t = 0; t < kBlock; ++t) step(j + t);
      }
      for (; j <= nCols; ++j) step(j);
      int32_t i0 = colSol[j1];
      const bool strict = umin < usubmin - kTie;
      if (strict) {
        colDual[j1] -= usubmin - umin;
      } else if (i0 > 0) {
        j1 = j2;
        i0 = colSol[j2];
      }
      rowSol[i] = j1;
      colSol[j1] = i;
      if (i0 > 0) {
        rowSol[i0] = 0;
        if (strict) {
          freeRows[k] = i0;  // processed next, at this position
        } else {
          freeRows[++p->numFree] = i0;
          ++k;
        }
      } else {
        ++k;
      }
    }
  }
}

// Shortest augmenting paths (Dijkstra over reduced costs) from each free
// row in turn; colList keeps the order the previous augmentation left.
//
// While the augmentations run, the distances and the prices are held by
// position in colList instead of by column: the scans walk colList from a
// position to the end, so all but the cost of the column are read in order,
// and a column that moves in colList takes its distance and price along.
// The prices go back to column order at the end. The steps, and so the
// results, are those of the same search over arrays by column.
void Augment(GraphLinearAssign* p) {
  const int32_t nCols = p->dimCols;
  int32_t* rowSol = p->rowSol;
  int32_t* colSol = p->colSol;
  int32_t* colList = p->colList;
  int32_t* pred = p->pred;
  double* price = p->colDual;  // by position while this runs
  double* dist = p->dist;      // by position
  for (int32_t k = 1; k <= nCols; ++k) dist[k] = price[colList[k]];
  std::copy(dist + 1, dist + nCols + 1, price + 1);
  const auto swapPos = [&](int32_t a, int32_t b) {
    std::swap(colList[a], colList[b]);
    std::swap(dist[a], dist[b]);
    std::swap(price[a], price[b]);
  };
  for (int32_t n = 1; n <= p->numFree; ++n) {
    const int32_t f = p->freeRows[n];
    const double* rowF = RowCosts(p, f);
    for (int32_t k = 1; k <= nCols; ++k) dist[k] = rowF[colList[k] - 1] - price[k];
    std::fill(pred + 1, pred + nCols + 1, f);
    int32_t low = 1, up = 1, last = 0, end = 0;
    double min = 0.0;
    while (end == 0) {
      if (up == low) {
        // The next minimum set: the columns at the least distance move to
        // positions low .. up - 1.
        last = low - 1;
        min = dist[up++];
        const auto gather = [&](int32_t k) {
          const double h = dist[k];
          if (h <= min) {
            if (h < min - kTie) {
              up = low;
              min = h;
            }
            swapPos(k, up++);
          }
        };
        // min only falls: a block with no distance at or below it is
        // passed over (the swaps only touch positions before the block).
        int32_t k = up;
        for (; k + kBlock - 1 <= nCols; k += kBlock) {
          if (!AnyAtMost(dist + k, min)) continue;
          for (int32_t t = 0; t < kBlock; ++t) gather(k + t);
        }
        for (; k <= nCols; ++k) gather(k);
        for (int32_t k = low; k < up; ++k) {
          if (colSol[colList[k]] == 0) {
            end = colList[k];
            break;
          }
        }
        if (end != 0) break;
      }
      // Scan the row of the next column of the minimum set.
      const int32_t j1 = colList[low];
      const double p1 = price[low++];
      const int32_t i = colSol[j1];
      const double* rowI = RowCosts(p, i);
      const double h = rowI[j1 - 1] - min - p1;
      // Returns true at a free column at the minimum: the path's end.
      const auto relax = [&](int32_t k) {
        const int32_t j = colList[k];
        const double w = rowI[j - 1] - h - price[k];
        if (w < dist[k] - kTie) {
          dist[k] = w;
          pred[j] = i;
          if (std::fabs(w - min) <= kJoin) {
            if (colSol[j] == 0) {
              end = j;
              return true;
            }
            swapPos(k, up++);
          }
        }
        return false;
      };
      // A block none of whose distances improves is passed over; a swap
      // moves the column at k to `up`, before the block, and brings one
      // already scanned to k.
      int32_t k = up;
      bool found = false;
      for (; !found && k + kBlock - 1 <= nCols; k += kBlock) {
        if (!AnyImproved(rowI, colList + k, h, price + k, dist + k)) continue;
        for (int32_t t = 0; t < kBlock && !found; ++t) found = relax(k + t);
      }
      for (; !found && k <= nCols; ++k) found = relax(k);
    }
    for (int32_t k = 1; k <= last; ++k) price[k] += dist[k] - min;
    int32_t i = 0;
    do {
      i = pred[end];
      colSol[end] = i;
      const int32_t t = rowSol[i];
      rowSol[i] = end;
      end = t;
    } while (i != f);
  }
  for (int32_t k = 1; k <= nCols; ++k) dist[colList[k]] = price[k];
  std::copy(dist + 1, dist + nCols + 1, price + 1);
}

}  // namespace

int32_t LinearAssign_PriceTable(EngineEnv* env, double* const* rows, int32_t numRows, int32_t numCols, double* sum,
                                int32_t* count) {
  *sum = 0.0;
  *count = 0;
  for (int32_t r = 0; r < numRows; ++r) {
    const double* row = rows[r];
    // The row summed in the same order without a test per cost (a missing
    // one adds +0, which leaves the sum as it is); only a row with a cost
    // that is not finite, or that takes bigM too high, is gone over again
    // cost by cost for the line that names the place.
    double s = *sum;
    int32_t present = 0;
    bool bad = false;
    for (int32_t c = 0; c < numCols; ++c) {
      const double v = row[c];
      const bool missing = LinearAssign_IsMissing(v);
      s += missing ? 0.0 : std::fabs(v);
      present += missing ? 0 : 1;
      bad |= !missing && !std::isfinite(v);
    }
    if (!bad && 2.0 * (1.0 + s) < kInfinite) {
      *sum = s;
      *count += present;
      continue;
    }
    for (int32_t c = 0; c < numCols; ++c) {
      const double v = row[c];
      if (LinearAssign_IsMissing(v)) continue;
      if (!std::isfinite(v))
        return ArgError(env, u"Linear Assignment Problem: the cost at row %d, column %d is not a finite number.",
                        r + 1, c + 1);
      *sum += std::fabs(v);
      if (2.0 * (1.0 + *sum) >= kInfinite)
        return ArgError(env, u"Linear Assignment Problem: the costs are too large (their magnitudes reach %g at "
                             u"row %d, column %d).",
                        *sum, r + 1, c + 1);
      ++*count;
    }
  }
  return QV_OK;
}

bool LinearAssign_IsMissing(double cost) {
  uint64_t bits;
  std::memcpy(&bits, &cost, sizeof bits);
  return (bits >> 48) == 0xFFFFu;
}

// ---------------------------------------------------------------- create

int32_t GraphLinearAssign_AllocWork(GraphLinearAssign* p) {
  EngineEnv* env = p->env;
  p->bigM = kInfinite;
  p->status = 0;
  const int64_t rows = static_cast<int64_t>(p->dimRows) + 1, cols = static_cast<int64_t>(p->dimCols) + 1;
  p->rowSol = AllocArray<int32_t>(env, rows, false);
  p->freeRows = AllocArray<int32_t>(env, rows, false);
  p->colList = AllocArray<int32_t>(env, cols, false);
  p->colSol = AllocArray<int32_t>(env, cols, false);
  p->pred = AllocArray<int32_t>(env, cols, false);
  p->colDual = AllocArray<double>(env, cols, false);
  p->dist = AllocArray<double>(env, cols, false);
  p->assign = AllocArray<int32_t>(env, std::max(p->dimRows, p->dimCols), false);
  return WorkReady(p) ? QV_OK : QV_NOMEM;
}

GraphLinearAssign* GraphLinearAssign_Create(EngineEnv* env, int32_t reserved, int32_t rows, int32_t cols,
                                            int32_t* status) {
  SetStatus(status, QV_OK);
  if (env == nullptr || env->pool == nullptr) {
    SetStatus(status, QV_ARGERROR);
    return nullptr;
  }
  auto* p = AllocArray<GraphLinearAssign>(env, 1, true);
  if (p == nullptr) {
    SetStatus(status, QV_NOMEM);
    return nullptr;
  }
  p->env = env;
  if (reserved != 0 || rows < 0 || cols < 0) {
    SetStatus(status, QV_ARGERROR);
    return p;
  }
  p->numRows = p->dimRows = rows;
  p->numCols = p->dimCols = cols;
  p->costRows = AllocArray<double*>(env, rows, true);
  if (p->costRows == nullptr) {
    SetStatus(status, QV_NOMEM);
    return p;
  }
  const double missing = MissingCost();
  for (int32_t r = 0; r < rows; ++r) {
    double* row = AllocArray<double>(env, cols, false);
    if (row == nullptr) {
      SetStatus(status, QV_NOMEM);
      return p;
    }
    std::fill(row, row + cols, missing);
    p->costRows[r] = row;
  }
  if (cols < rows) {
    p->transposed = 1;
    std::swap(p->dimRows, p->dimCols);
    // The caller's columns are gathered one at a time as internal rows.
    p->costBuf = AllocArray<double>(env, static_cast<int64_t>(p->dimCols) + 1, false);
    if (p->costBuf == nullptr) {
      SetStatus(status, QV_NOMEM);
      return p;
    }
  }
  SetStatus(status, GraphLinearAssign_AllocWork(p));
  return p;
}

GraphLinearAssign* QVGR_GraphLinearAssign_Create(VelmarInst* inst, int32_t reserved, int32_t rows, int32_t cols,
                                                 int32_t* status) {
  return GraphLinearAssign_Create(Velmar_Env(inst), reserved, rows, cols, status);
}

GraphLinearAssign* GraphLinearAssign_CreateFromGraph(Graph* graph, int32_t* status) {
  SetStatus(status, QV_OK);
  if (graph == nullptr || graph->env == nullptr || !graph->finalized || graph->nodes == nullptr) {
    SetStatus(status, QV_ARGERROR);
    return nullptr;
  }
  EngineEnv* env = graph->env;
  auto* p = AllocArray<GraphLinearAssign>(env, 1, true);
  if (p == nullptr) {
    SetStatus(status, QV_NOMEM);
    return nullptr;
  }
  p->env = env;
  p->graph = graph;
  const int32_t n = graph->n;
  p->rowNodes = AllocArray<int32_t>(env, n, false);
  p->colNodes = AllocArray<int32_t>(env, n, false);
  p->rowIndex = AllocArray<int32_t>(env, n, false);
  p->colIndex = AllocArray<int32_t>(env, n, false);
  if (!p->rowNodes || !p->colNodes || !p->rowIndex || !p->colIndex) {
    SetStatus(status, QV_NOMEM);
    return p;
  }
  for (int32_t v = 0; v < n; ++v) {
    const GraphNode* node = graph->nodes[v];
    p->rowIndex[v] = p->colIndex[v] = -1;
    if (GraphNode_GetDegree(node) > 0) {
      p->rowIndex[v] = p->numRows;
      p->rowNodes[p->numRows++] = v;
    } else {
      p->colIndex[v] = p->numCols;
      p->colNodes[p->numCols++] = v;
    }
  }
  // Every link must end at a column: a to end with out-links would be a row.
  for (int32_t r = 0; r < p->numRows; ++r) {
    const GraphNode* node = graph->nodes[p->rowNodes[r]];
    for (int32_t e = 0; e < node->degree; ++e) {
      const GraphLink* link = node->adj[e];
      if (link->from != node || GraphNode_GetDegree(link->to) > 0) {
        SetStatus(status, ArgError(env, u"Linear Assignment Problem: the link from node %d to node %d does not run "
                                        u"from a row node to a column node.",
                                   link->from->id, link->to->id));
        return p;
      }
    }
  }
  p->dimRows = p->numRows;
  p->dimCols = p->numCols;
  if (p->numCols < p->numRows) {
    p->transposed = 1;
    std::swap(p->dimRows, p->dimCols);
    int32_t rc = QV_OK;
    p->revGraph = Graph_CreateReverse(graph, &rc);
    if (rc != QV_OK || p->revGraph == nullptr) {
      SetStatus(status, rc != QV_OK ? rc : QV_NOMEM);
      return p;
    }
  }
  p->costBuf = AllocArray<double>(env, static_cast<int64_t>(p->dimCols) + 1, false);
  if (p->costBuf == nullptr) {
    SetStatus(status, QV_NOMEM);
    return p;
  }
  SetStatus(status, GraphLinearAssign_AllocWork(p));
  return p;
}

GraphLinearAssign* QVGR_GraphLinearAssign_CreateFromGraph(VelmarInst* /*inst*/, Graph* graph, int32_t* status) {
  return GraphLinearAssign_CreateFromGraph(graph, status);
}

void GraphLinearAssign_GetCostRow(GraphLinearAssign* p, double* buffer, int32_t i) {
  std::fill(buffer, buffer + p->dimCols + 1, p->bigM);
  Graph* g = p->transposed ? p->revGraph : p->graph;
  const int32_t* other = p->transposed ? p->rowIndex : p->colIndex;
  const GraphNode* node = g->nodes[(p->transposed ? p->colNodes : p->rowNodes)[i - 1]];
  for (int32_t e = 0; e < node->degree; ++e) {
    GraphLink* link = node->adj[e];
    buffer[other[GraphLink_OtherEnd(link, node)->id] + 1] = QVGR_Graph_GetLinkWeight(link, g);
  }
}

void GraphLinearAssign_Free(GraphLinearAssign* p) {
  if (p == nullptr) return;
  EngineEnv* env = p->env;
  if (p->costRows != nullptr) {
    for (int32_t r = 0; r < p->numRows; ++r) Env_Free(env, p->costRows[r]);
    Env_Free(env, p->costRows);
  }
  for (void* block : {static_cast<void*>(p->costBuf), static_cast<void*>(p->rowNodes),
                      static_cast<void*>(p->colNodes), static_cast<void*>(p->rowIndex),
                      static_cast<void*>(p->colIndex), static_cast<void*>(p->rowSol),
                      static_cast<void*>(p->freeRows), static_cast<void*>(p->colList), static_cast<void*>(p->colSol),
                      static_cast<void*>(p->colDual), static_cast<void*>(p->dist), static_cast<void*>(p->pred),
                      static_cast<void*>(p->assign)})
    Env_Free(env, block);
  (void)QVGR_Graph_Free(p->revGraph);
  Env_Free(env, p);
}

// ---------------------------------------------------------------- solve

int32_t QVGR_GraphLinearAssign_Solve(GraphLinearAssign* p, void* /*unused*/) {
  if (p == nullptr || p->env == nullptr) return QV_ARGERROR;
  EngineEnv* env = p->env;
  bool complete = WorkReady(p) && (p->graph != nullptr ? p->costBuf && (!p->transposed || p->revGraph)
                                                               : p->costRows && (!p->transposed || p->costBuf));
  for (int32_t r = 0; complete && p->graph == nullptr && r < p->numRows; ++r) complete = p->costRows[r] != nullptr;
  if (!complete) return ArgError(env, u"Linear Assignment Problem: the problem was not created completely.");
  if (p->solved) return ArgError(env, u"Linear Assignment Problem: the problem is already solved.");

  LinearAssign_Log(env, LOG_LEVEL_NOTE, u"Linear Assignment Problem Number of Rows is     %10d", p->numRows);
  LinearAssign_Log(env, LOG_LEVEL_NOTE, u"Linear Assignment Problem Number of Cols is     %10d", p->numCols);
  int32_t rc = QV_OK;
  Timer* timer = Timer_Create(env, &rc);
  if (timer == nullptr || rc != QV_OK) {
    Timer_Free(timer);
    return rc != QV_OK ? rc : QV_NOMEM;
  }
  (void)Timer_Start(timer);

  if ((rc = PriceMissing(p)) != QV_OK) {
    Timer_Free(timer);
    return rc;
  }
  p->solved = 1;
  if (p->graph == nullptr) {
    for (int32_t r = 0; r < p->numRows; ++r) {
      double* row = p->costRows[r];
      for (int32_t c = 0; c < p->numCols; ++c)
        if (LinearAssign_IsMissing(row[c])) row[c] = p->bigM;
    }
  }
  LinearAssign_Log(env, LOG_LEVEL_NOTE, u"Linear Assignment Problem Number of Links is    %10d", p->numCosts);

  if (p->dimRows > 0) {
    AugRowRed(p);
    Augment(p);
  }

  double total = 0.0;
  for (int32_t i = 1; i <= p->dimRows; ++i) {
    const double c = RowCosts(p, i)[p->rowSol[i] - 1];
    if (std::fabs(c - p->bigM) > kAtBigM) total += c;
    else p->status = 2;
  }
  if (p->status == 2) LinearAssign_Log(env, LOG_LEVEL_WARNING, u"Linear Assignment Problem is INFEASIBLE");
  LinearAssign_Log(env, LOG_LEVEL_NOTE, u"Linear Assignment Problem Minimum-Cost is       %10g", total);
  LinearAssign_Log(env, LOG_LEVEL_NOTE, u"Linear Assignment Problem CPU Time is           %10.2f", Timer_CpuSeconds(timer));

  // Without internal rows (no rows, or rows without a column) nothing is
  // assigned and the solution arrays were never filled.
  const int32_t* sol = p->transposed ? p->colSol : p->rowSol;
  for (int32_t r = 0; r < p->numRows; ++r) p->assign[r] = p->dimRows > 0 ? sol[r + 1] - 1 : -1;
  Timer_Free(timer);
  return QV_OK;
}
