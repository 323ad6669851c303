// QVGR_GraphLinearAssign_Solve on generated dense cost tables:
//   Uniform/4000x4000   doubles uniform on [0, 1)
//   Uniform/2000x8000   the same, more columns than rows
//   Integer/4000x4000   whole numbers 0 .. 1e6
//   Sparse/4000x4000    uniform, about 41 costs a row, the rest missing
//   Uniform/2000x2000
//   Offset/2000x2000    uniform on [1000, 1001)
//   Tiny/2000x2000      uniform on [0, 1e-200)
// and, dense beside the sparse core solve (BM_SolveCore), 5000 x 5000 and
// 8000 x 8000 of both kinds.
// Each table comes from a fixed seed; only the solve is timed (the table is
// copied into a fresh problem outside the timing). The counter "total" is the
// optimal cost. With NODRIX_ASSIGN_DUMP=<dir> each table is written to
// <dir>/<kind>_<rows>x<cols>.bin for compare.py: int32 rows, int32 cols, double[rows * cols]
// row by row, missing costs as the engine's missing value.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "optim/grassign.h"
#include "optim/grlapcore.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"

namespace {

uint64_t SplitMix(uint64_t* s) {
  uint64_t z = (*s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

double Uniform(uint64_t* seed) { return static_cast<double>(SplitMix(seed) >> 11) * 0x1.0p-53; }

std::vector<double> Table(int32_t rows, int32_t cols, bool integral, uint64_t seed) {
  std::vector<double> t(static_cast<size_t>(rows) * cols);
  for (double& v : t) {
    const double u = Uniform(&seed);
    v = integral ? std::floor(u * 1000001.0) : u;
  }
  return t;
}

// A square table of n x n with `perRow` uniform costs at random columns of
// each row and the rest missing; row r also has column perm(r) of a random
// permutation, so a full assignment exists.
std::vector<double> SparseTable(int32_t n, int32_t perRow, uint64_t seed) {
  double missing;
  std::memcpy(&missing, &kLapMissingBits, sizeof missing);
  std::vector<double> t(static_cast<size_t>(n) * n, missing);
  std::vector<int32_t> perm(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) perm[i] = i;
  for (int32_t i = n - 1; i > 0; --i) std::swap(perm[i], perm[SplitMix(&seed) % static_cast<uint64_t>(i + 1)]);
  for (int32_t r = 0; r < n; ++r) {
    double* row = t.data() + static_cast<size_t>(r) * n;
    row[perm[r]] = Uniform(&seed);
    for (int32_t k = 0; k < perRow; ++k) row[SplitMix(&seed) % static_cast<uint64_t>(n)] = Uniform(&seed);
  }
  return t;
}

// The generated table of a bench: kind 0 uniform, 1 integer, 2 sparse, 3
// uniform plus 1000, 4 uniform times 1e-200 (3 and 4 from kind 0's values).
std::vector<double> MakeTable(int32_t rows, int32_t cols, int kind) {
  const uint64_t seed = 20261216u + static_cast<uint64_t>(kind > 2 ? 0 : kind);
  if (kind == 2) return SparseTable(rows, 40, seed);
  std::vector<double> t = Table(rows, cols, kind == 1, seed);
  for (double& v : t) v = kind == 3 ? v + 1000.0 : kind == 4 ? v * 1e-200 : v;
  return t;
}

void Dump(const std::string& name, int32_t rows, int32_t cols, const std::vector<double>& t) {
  const char* dir = std::getenv("NODRIX_ASSIGN_DUMP");
  if (dir == nullptr) return;
  const std::string path = std::string(dir) + "/" + name + ".bin";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(&rows, sizeof rows, 1, out);
  std::fwrite(&cols, sizeof cols, 1, out);
  std::fwrite(t.data(), sizeof(double), t.size(), out);
  std::fclose(out);
}

void BM_Solve(benchmark::State& state, const char* name, int32_t rows, int32_t cols, int kind) {
  Host_SetKernel(qvk::Kernel());
  QvPoolDesc desc{};
  QvPool* pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "assign bench");
  EngineEnv env{};
  env.pool = pool;
  const std::vector<double> t = MakeTable(rows, cols, kind);
  Dump(name, rows, cols, t);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int32_t rc = 0;
    GraphLinearAssign* p = GraphLinearAssign_Create(&env, 0, rows, cols, &rc);
    if (rc != 0) {
      state.SkipWithError("create failed");
      break;
    }
    for (int32_t r = 0; r < rows; ++r)
      std::copy(t.begin() + static_cast<ptrdiff_t>(r) * cols, t.begin() + static_cast<ptrdiff_t>(r + 1) * cols,
                p->costRows[r]);
    state.ResumeTiming();
    if (QVGR_GraphLinearAssign_Solve(p, nullptr) != 0) {
      state.SkipWithError("solve failed");
      break;
    }
    state.PauseTiming();
    total = 0;
    for (int32_t r = 0; r < rows; ++r)
      if (p->assign[r] >= 0) total += t[static_cast<size_t>(r) * cols + p->assign[r]];
    GraphLinearAssign_Free(p);
    state.ResumeTiming();
  }
  state.counters["total"] = total;
  qvPoolDestroy(pool);
}

// The sparse core solve (QVGR_GraphLAP_SolveC) on the same kind of table.
void BM_SolveCore(benchmark::State& state, const char* name, int32_t n, int kind) {
  Host_SetKernel(qvk::Kernel());
  QvPoolDesc desc{};
  QvPool* pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "assign bench");
  EngineEnv env{};
  env.pool = pool;
  const std::vector<double> t = MakeTable(n, n, kind);
  Dump(name, n, n, t);
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    int32_t rc = 0;
    GraphLAP* p = GraphLAP_Create(&env, 0, 0, n, n, &rc);
    if (rc != 0) {
      state.SkipWithError("create failed");
      break;
    }
    for (int32_t r = 0; r < n; ++r)
      std::copy(t.begin() + static_cast<ptrdiff_t>(r) * n, t.begin() + static_cast<ptrdiff_t>(r + 1) * n,
                p->costRows[r]);
    state.ResumeTiming();
    if (QVGR_GraphLAP_SolveC(p) != 0) {
      state.SkipWithError("solve failed");
      break;
    }
    state.PauseTiming();
    total = 0;
    for (int32_t r = 0; r < n; ++r)
      if (p->assign[r] >= 0) total += t[static_cast<size_t>(r) * n + p->assign[r]];
    GraphLAP_Free(p);
    state.ResumeTiming();
  }
  state.counters["total"] = total;
  qvPoolDestroy(pool);
}

BENCHMARK_CAPTURE(BM_Solve, Uniform/2000x2000, "uniform_2000x2000", 2000, 2000, 0)->Unit(benchmark::kMillisecond)->Iterations(3);
// The same costs with an offset and at a tiny scale.
BENCHMARK_CAPTURE(BM_Solve, Offset/2000x2000, "offset_2000x2000", 2000, 2000, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Solve, Tiny/2000x2000, "tiny_2000x2000", 2000, 2000, 4)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Solve, Uniform/4000x4000, "uniform_4000x4000", 4000, 4000, 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Solve, Uniform/2000x8000, "uniform_2000x8000", 2000, 8000, 0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Solve, Integer/4000x4000, "integer_4000x4000", 4000, 4000, 1)->Unit(benchmark::kMillisecond)->Iterations(3);
// 41 costs a row (0.01 of the table), the rest missing: dense and core.
BENCHMARK_CAPTURE(BM_Solve, Sparse/4000x4000, "sparse_4000x4000", 4000, 4000, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_SolveCore, Sparse/4000x4000, "sparse_4000x4000", 4000, 2)->Unit(benchmark::kMillisecond)->Iterations(3);
// Dense and core on the same square tables.
BENCHMARK_CAPTURE(BM_Solve, Uniform/5000x5000, "uniform_5000x5000", 5000, 5000, 0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SolveCore, Uniform/5000x5000, "uniform_5000x5000", 5000, 0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Solve, Integer/5000x5000, "integer_5000x5000", 5000, 5000, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SolveCore, Integer/5000x5000, "integer_5000x5000", 5000, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Solve, Uniform/8000x8000, "uniform_8000x8000", 8000, 8000, 0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SolveCore, Uniform/8000x8000, "uniform_8000x8000", 8000, 0)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_Solve, Integer/8000x8000, "integer_8000x8000", 8000, 8000, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_SolveCore, Integer/8000x8000, "integer_8000x8000", 8000, 1)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
