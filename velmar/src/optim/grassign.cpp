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

// The magnitudes of the link weights of the graph form.
int32_t PriceLinks(GraphLinearAssign* p, LapCosts* costs) {
  Graph* g = p->graph;
  for (int32_t r = 0; r < p->numRows; ++r) {
    const GraphNode* node = g->nodes[p->rowNodes[r]];
    for (int32_t e = 0; e < node->degree; ++e) {
      GraphLink* link = node->adj[e];
      const double w = QVGR_Graph_GetLinkWeight(link, g);
      if (!std::isfinite(w))
        return LinearAssign_ArgError(p->env,
                                     u"Linear Assignment Problem: the weight of the link from node %d to node %d is "
                                     u"not a finite number.",
                                     link->from->id, link->to->id);
      costs->Add(w);
      if (!costs->InRange())
        return LinearAssign_ArgError(p->env,
                                     u"Linear Assignment Problem: the link weights are too large (their magnitudes "
                                     u"reach %g at the link from node %d to node %d).",
                                     costs->sum, link->from->id, link->to->id);
    }
  }
  costs->count = QVGR_Graph_GetNumLinks(g);
  return QV_OK;
}

// Checks every cost, sets numCosts and bigM.
int32_t PriceMissing(GraphLinearAssign* p, LapCosts* costs) {
  const int32_t rc = p->graph != nullptr ? PriceLinks(p, costs)
                                         : LinearAssign_PriceTable(p->env, p->costRows, p->numRows, p->numCols, costs);
  if (rc != QV_OK) return rc;
  p->numCosts = costs->count;
  p->bigM = costs->BigM();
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
// dist[t]: the scan's test of an improved distance.
inline bool AnyImproved(const double* row, const int32_t* col, double h, const double* price, const double* dist) {
#if defined(__SSE2__)
  const __m128d hv = _mm_set1_pd(h);
  __m128d better = _mm_setzero_pd();
  for (int32_t t = 0; t < kBlock; t += 2) {
    const __m128d c = _mm_loadh_pd(_mm_load_sd(row + col[t] - 1), row + col[t + 1] - 1);
    const __m128d w = _mm_sub_pd(_mm_sub_pd(c, hv), _mm_loadu_pd(price + t));
    better = _mm_or_pd(better, _mm_cmplt_pd(w, _mm_loadu_pd(dist + t)));
  }
  return _mm_movemask_pd(better) != 0;
#else
  int32_t any = 0;
  for (int32_t t = 0; t < kBlock; ++t) any |= row[col[t] - 1] - h - price[t] < dist[t] ? 1 : 0;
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

// Two passes of augmenting row reduction (Lap_AugRowRed) over every row.
void AugRowRed(GraphLinearAssign* p, double minGap) {
  const int32_t nCols = p->dimCols;
  double* colDual = p->colDual;
  for (int32_t i = 1; i <= p->dimRows; ++i) {
    p->rowSol[i] = 0;
    p->freeRows[i] = i;
  }
  for (int32_t j = 1; j <= nCols; ++j) {
    p->colList[j] = j;
    p->colSol[j] = 0;
    colDual[j] = 0.0;
  }
  const LapSolution sol{p->rowSol, p->colSol, colDual, p->freeRows, 1, 0, minGap};
  p->numFree = Lap_AugRowRed(sol, p->dimRows, [&](int32_t i) {
    const double* row = RowCosts(p, i);
    LapLeastTwo t;
    t.Offer(Lap_Reduced(row[0], colDual[1]), 1);
    const auto offer = [&](int32_t j) { t.Offer(Lap_Reduced(row[j - 1], colDual[j]), j); };
    // A column at or above the second least changes nothing, and that only
    // falls: a block of columns none of which is below it is passed over
    // with one vector test.
    int32_t j = 2;
    for (; j + kBlock - 1 <= nCols; j += kBlock) {
      if (!AnyBelow(row + j - 1, colDual + j, t.second)) continue;
      for (int32_t u = 0; u < kBlock; ++u) offer(j + u);
    }
    for (; j <= nCols; ++j) offer(j);
    return t;
  });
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
            if (h < min) {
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
        if (Lap_Improves(w, dist[k])) {
          dist[k] = w;
          pred[j] = i;
          if (Lap_Joins(w, min)) {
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
    Lap_FlipPath(rowSol, colSol, pred, end, f);
  }
  for (int32_t k = 1; k <= nCols; ++k) dist[colList[k]] = price[k];
  std::copy(dist + 1, dist + nCols + 1, price + 1);
}

}  // namespace

// ---------------------------------------------------------------- create

int32_t GraphLinearAssign_AllocWork(GraphLinearAssign* p) {
  EngineEnv* env = p->env;
  p->bigM = 1e20;  // until solved
  p->status = 0;
  const int64_t rows = static_cast<int64_t>(p->dimRows) + 1, cols = static_cast<int64_t>(p->dimCols) + 1;
  p->rowSol = LinearAssign_Alloc<int32_t>(env, rows, false);
  p->freeRows = LinearAssign_Alloc<int32_t>(env, rows, false);
  p->colList = LinearAssign_Alloc<int32_t>(env, cols, false);
  p->colSol = LinearAssign_Alloc<int32_t>(env, cols, false);
  p->pred = LinearAssign_Alloc<int32_t>(env, cols, false);
  p->colDual = LinearAssign_Alloc<double>(env, cols, false);
  p->dist = LinearAssign_Alloc<double>(env, cols, false);
  p->assign = LinearAssign_Alloc<int32_t>(env, std::max(p->dimRows, p->dimCols), false);
  return WorkReady(p) ? QV_OK : QV_NOMEM;
}

GraphLinearAssign* GraphLinearAssign_Create(EngineEnv* env, int32_t reserved, int32_t rows, int32_t cols,
                                            int32_t* status) {
  auto* p = LinearAssign_NewRecord<GraphLinearAssign>(env, status);
  if (p == nullptr) return nullptr;
  if (reserved != 0 || rows < 0 || cols < 0) {
    LinearAssign_SetStatus(status, QV_ARGERROR);
    return p;
  }
  p->numRows = p->dimRows = rows;
  p->numCols = p->dimCols = cols;
  p->costRows = LinearAssign_Alloc<double*>(env, rows, true);
  if (p->costRows == nullptr) {
    LinearAssign_SetStatus(status, QV_NOMEM);
    return p;
  }
  const double missing = LinearAssign_MissingValue();
  for (int32_t r = 0; r < rows; ++r) {
    double* row = LinearAssign_Alloc<double>(env, cols, false);
    if (row == nullptr) {
      LinearAssign_SetStatus(status, QV_NOMEM);
      return p;
    }
    std::fill(row, row + cols, missing);
    p->costRows[r] = row;
  }
  if (cols < rows) {
    p->transposed = 1;
    std::swap(p->dimRows, p->dimCols);
    // The caller's columns are gathered one at a time as internal rows.
    p->costBuf = LinearAssign_Alloc<double>(env, static_cast<int64_t>(p->dimCols) + 1, false);
    if (p->costBuf == nullptr) {
      LinearAssign_SetStatus(status, QV_NOMEM);
      return p;
    }
  }
  LinearAssign_SetStatus(status, GraphLinearAssign_AllocWork(p));
  return p;
}

GraphLinearAssign* QVGR_GraphLinearAssign_Create(VelmarInst* inst, int32_t reserved, int32_t rows, int32_t cols,
                                                 int32_t* status) {
  return GraphLinearAssign_Create(Velmar_Env(inst), reserved, rows, cols, status);
}

GraphLinearAssign* GraphLinearAssign_CreateFromGraph(Graph* graph, int32_t* status) {
  if (graph == nullptr || !graph->finalized || graph->nodes == nullptr) {
    LinearAssign_SetStatus(status, QV_ARGERROR);
    return nullptr;
  }
  EngineEnv* env = graph->env;
  auto* p = LinearAssign_NewRecord<GraphLinearAssign>(env, status);
  if (p == nullptr) return nullptr;
  p->graph = graph;
  const int32_t n = graph->n;
  p->rowNodes = LinearAssign_Alloc<int32_t>(env, n, false);
  p->colNodes = LinearAssign_Alloc<int32_t>(env, n, false);
  p->rowIndex = LinearAssign_Alloc<int32_t>(env, n, false);
  p->colIndex = LinearAssign_Alloc<int32_t>(env, n, false);
  if (!p->rowNodes || !p->colNodes || !p->rowIndex || !p->colIndex) {
    LinearAssign_SetStatus(status, QV_NOMEM);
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
        LinearAssign_SetStatus(status, LinearAssign_ArgError(env,
                                                             u"Linear Assignment Problem: the link from node %d to "
                                                             u"node %d does not run from a row node to a column node.",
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
      LinearAssign_SetStatus(status, rc != QV_OK ? rc : QV_NOMEM);
      return p;
    }
  }
  p->costBuf = LinearAssign_Alloc<double>(env, static_cast<int64_t>(p->dimCols) + 1, false);
  if (p->costBuf == nullptr) {
    LinearAssign_SetStatus(status, QV_NOMEM);
    return p;
  }
  LinearAssign_SetStatus(status, GraphLinearAssign_AllocWork(p));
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
  LinearAssign_FreeAll(env, p->costBuf, p->rowNodes, p->colNodes, p->rowIndex, p->colIndex, p->rowSol, p->freeRows,
                       p->colList, p->colSol, p->colDual, p->dist, p->pred, p->assign);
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
  int32_t rc = LinearAssign_CheckSolvable(env, complete, p->solved,
                                          u"Linear Assignment Problem: the problem was not created completely.");
  if (rc != QV_OK) return rc;

  LinearAssign_Log(env, LOG_LEVEL_NOTE, u"Linear Assignment Problem Number of Rows is     %10d", p->numRows);
  LinearAssign_Log(env, LOG_LEVEL_NOTE, u"Linear Assignment Problem Number of Cols is     %10d", p->numCols);
  Timer* timer = Timer_Create(env, &rc);
  if (timer == nullptr || rc != QV_OK) {
    Timer_Free(timer);
    return rc != QV_OK ? rc : QV_NOMEM;
  }
  (void)Timer_Start(timer);

  LapCosts costs;
  if ((rc = PriceMissing(p, &costs)) != QV_OK) {
    Timer_Free(timer);
    return rc;
  }
  p->solved = 1;
  if (p->graph == nullptr && costs.count < static_cast<int64_t>(p->numRows) * p->numCols)
    LinearAssign_FillMissing(p->costRows, p->numRows, p->numCols, p->bigM);
  LinearAssign_Log(env, LOG_LEVEL_NOTE, u"Linear Assignment Problem Number of Links is    %10d", p->numCosts);

  if (p->dimRows > 0) {
    AugRowRed(p, costs.MinGap());
    Augment(p);
  }

  double total = 0.0;
  for (int32_t i = 1; i <= p->dimRows; ++i) {
    const double c = RowCosts(p, i)[p->rowSol[i] - 1];
    if (c != p->bigM) total += c;  // no real cost reaches bigM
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
