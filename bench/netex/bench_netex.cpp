// Times network extraction (QVGR_NetEx_Extract and QVGR_NetEx_Search) plus
// GraphThin_CreateFromLP on a generated linear program: the incidence matrix
// of a random connected network (N nodes, M arcs; rows negated and scaled at
// random, right-hand sides from supply/demand pairs) with 1% side rows of
// entries +-1 in K columns each, at size 1 and size 2, against the network
// simplex solve (QVGR_GraphMCF_CalcMcf) of the extracted network. Times are
// CPU seconds of this thread (the machine may be shared), each the best of
// R runs (3), with the extraction split into screening, search and build.
//
//   bench_netex [--nodes N] [--arcs M] [--side-entries K] [--seed S] [--runs R]
//               [--solve 0]   (extraction only, for profiling)
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "optim/grmcf.h"
#include "optim/grnetex.h"
#include "graph/grthin.h"
#include "graph/grthinlp.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"

namespace {

// CPU time of the calling thread in seconds, so other threads or processes on a shared machine do
// not inflate the measurement.
double CpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// A linear program in column-major sparse form: column j's entries are values and rowIndex over
// [colStart[j], colStart[j] + colLength[j]), and every row has a sense, a right-hand side and a
// range.
struct Lp {
  int32_t nrows = 0, ncols = 0;
  std::vector<double> values, cost, lower, upper, rhs, range;
  std::vector<int32_t> rowIndex, colLength, colStart;
  std::string sense;
};

Lp Generate(int32_t nodes, int32_t arcs, int32_t sideEntries, uint32_t seed) {
  std::mt19937 rng(seed);
  // One side row per hundred nodes, at least one: 50 nodes give 1 side row, 100000 give 1000.
  const int32_t side = std::max(1, nodes / 100);
  Lp lp;
  lp.nrows = nodes + side;
  lp.ncols = arcs;
  std::vector<double> mult(lp.nrows);
  // Each row gets a multiplier of ±1, ±2 or ±3; a column puts +mult at its tail row and -mult at
  // its head row, so every node row is an incidence row negated and scaled by it.
  for (double& m : mult) m = (rng() % 2 ? -1.0 : 1.0) * (1 + rng() % 3);
  // Side entries are scattered before the columns are built: each side row gets sideEntries random
  // ±1 entries, each in a random column.
  std::vector<std::vector<std::pair<int32_t, double>>> sideCols(arcs);
  for (int32_t d = 0; d < side; ++d)
    for (int32_t k = 0; k < sideEntries; ++k) sideCols[rng() % arcs].push_back({nodes + d, rng() % 2 ? 1.0 : -1.0});
  for (int32_t j = 0; j < arcs; ++j) {
    int32_t f, t;
    // The first nodes-1 columns join node j+1 to an earlier node, forming a spanning tree that
    // keeps the network connected; later columns join random pairs.
    if (j + 1 < nodes) {
      f = rng() % (j + 1);
      t = j + 1;
    } else {
      f = rng() % nodes;
      t = rng() % nodes;
      // A self loop is turned into a link to the next node, wrapping around at nodes.
      if (t == f) t = (t + 1) % nodes;
    }
    lp.colStart.push_back(static_cast<int32_t>(lp.values.size()));
    std::vector<std::pair<int32_t, double>> col = {{f, mult[f]}, {t, -mult[t]}};
    for (auto& e : sideCols[j]) col.push_back(e);
    // Sorting orders entries by row, then by value; unique keeps the first of each row. Two side
    // entries that land on the same side row with different signs therefore leave -1.
    std::sort(col.begin(), col.end());
    col.erase(std::unique(col.begin(), col.end(), [](auto& a, auto& b) { return a.first == b.first; }), col.end());
    for (auto [r, v] : col) {
      lp.rowIndex.push_back(r);
      lp.values.push_back(v);
    }
    lp.colLength.push_back(static_cast<int32_t>(col.size()));
    // Costs lie in 1..100, lower bounds are 0 and upper bounds lie in 1..1000.
    lp.cost.push_back(1 + rng() % 100);
    lp.lower.push_back(0);
    lp.upper.push_back(1 + rng() % 1000);
  }
  lp.rhs.assign(lp.nrows, 0.0);
  lp.range.assign(lp.nrows, 0.0);
  lp.sense.assign(lp.nrows, 'E');
  // Makes nodes/10 supply/demand pairs. The amount is added to row a and taken from row b, each
  // scaled by its row multiplier so it matches the scaled rows; when a equals b the two cancel.
  for (int32_t k = 0; k < nodes / 10; ++k) {
    const int32_t a = rng() % nodes, b = rng() % nodes;
    const double amount = 1 + rng() % 50;
    lp.rhs[a] += amount * mult[a];
    lp.rhs[b] -= amount * mult[b];
  }
  return lp;
}

// The best-of times start at 1e30 so that the first run's value replaces them; status stays -1
// unless a solve runs.
struct Times {
  double extract = 1e30, solve = 1e30, screen = 1e30, search = 1e30, build = 1e30;
  int32_t rows = 0, cols = 0, status = -1;
  size_t nnz = 0;
};

Times Run(const Lp& lp, int32_t runs, bool solve) {
  QvPoolDesc desc{};
  QvPool* pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "bench netex");
  EngineEnv env{};
  env.pool = pool;
  int32_t st = 0;
  NetExParms* np = NetExParms_Create(&env, &st);
  GraphMCFParms* mp = GraphMCFParms_Create(&env, &st);
  mp->msgLevel = 0;
  Times t;
  t.nnz = lp.values.size();
  // Each run repeats extraction and the graph build from scratch, and only the minimum of each
  // phase is kept.
  for (int32_t r = 0; r < runs; ++r) {
    const double t0 = CpuSeconds();
    NetEx* nx = QVGR_NetEx_Extract(lp.ncols, lp.nrows, static_cast<int32_t>(lp.values.size()), lp.values.data(),
                                   lp.rowIndex.data(), lp.colLength.data(), lp.colStart.data(), lp.sense.data(), np,
                                   &st);
    const double t1 = CpuSeconds();
    st = QVGR_NetEx_Search(nx, np);
    // The build below still passes nx's row and column lists, signs and scales, which are read
    // after this call.
    QVGR_NetEx_Clear(nx);
    const double t2 = CpuSeconds();
    GraphThin* thin = GraphThin_CreateFromLP(
        &env, 0, lp.ncols, lp.nrows, static_cast<int64_t>(lp.values.size()), lp.cost.data(), lp.lower.data(),
        lp.upper.data(), lp.rhs.data(), lp.range.data(), lp.sense.data(), lp.values.data(), lp.rowIndex.data(),
        lp.colLength.data(), lp.colStart.data(), nx->numRows, nx->rows, nx->numCols, nx->cols, nx->rowSigns,
        nx->rowScales, nullptr, &st);
    const double t3 = CpuSeconds();
    // Each phase keeps its own minimum, possibly from different runs, so screen + search + build
    // need not equal extract.
    t.extract = std::min(t.extract, t3 - t0);
    t.screen = std::min(t.screen, t1 - t0);
    t.search = std::min(t.search, t2 - t1);
    t.build = std::min(t.build, t3 - t2);
    t.rows = nx->numRows;
    t.cols = nx->numCols;
    // The network simplex runs only on the first run, so its time is a single measurement rather
    // than a best of R.
    if (r == 0 && solve) {
      const double s0 = CpuSeconds();
      GraphMCF* mcf = QVGR_GraphMCF_CalcMcf(thin, mp, &st);
      t.solve = CpuSeconds() - s0;
      t.status = mcf != nullptr ? mcf->solverStatus : -1;
      QVGR_GraphMCF_Free(mcf);
    }
    QVGR_GraphThin_Free(thin);
    QVGR_NetEx_Free(nx);
  }
  QVGR_GraphMCFParms_Free(mp);
  QVGR_NetExParms_Free(np);
  qvPoolDestroy(pool);
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  int32_t nodes = 100000, arcs = 1000000, sideEntries = 2000;
  uint32_t seed = 1;
  int32_t runs = 3;
  bool solve = true;
  // Options come in name/value pairs. An unknown name is skipped together with its value, and a
  // trailing name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--nodes")) nodes = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--arcs")) arcs = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--side-entries")) sideEntries = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--seed")) seed = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--runs")) runs = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--solve")) solve = std::atoi(argv[i + 1]) != 0;
  }
  Host_SetKernel(qvk::Kernel());
  Times small{}, large{};
  for (int32_t scale : {1, 2}) {
    // Scale 1 halves the requested nodes and arcs and scale 2 uses them in full, with the same
    // seed and side entries: 100000 nodes give 50000, then 100000.
    const Lp lp = Generate(nodes * scale / 2, arcs * scale / 2, sideEntries, seed);
    const Times t = Run(lp, runs, solve);
    (scale == 1 ? small : large) = t;
    std::printf("rows %d cols %d nnz %zu: network rows %d cols %d; extract+build %.3f s (screen %.3f, search %.3f, "
                "build %.3f), solve %.3f s (status %d), ratio %.3f\n",
                lp.nrows, lp.ncols, t.nnz, t.rows, t.cols, t.extract, t.screen, t.search, t.build, t.solve, t.status,
                t.extract / t.solve);
  }
  // A time ratio close to the nonzero ratio means extraction time grows in proportion to the
  // matrix size.
  std::printf("twice the size: %.2f x the extraction time (nonzeros %.2f x)\n", large.extract / small.extract,
              double(large.nnz) / double(small.nnz));
  return 0;
}
