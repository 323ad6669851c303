// y = A x and y = A^T x on the adjacency matrix of a random undirected graph
// of 1,000,000 nodes and 10,000,000 links (20,000,000 nonzeros), built the
// way the engine builds it: links added to a Graph, then
// QVGR_GenMatrix_CreateFromGraph with the link weights.
//
// With NODRIX_MATRIX_DUMP=<file> the matrix (compressed, no spare slots) and
// the vector x are written to <file> for compare_scipy.py: int32 n, int32
// nnz, int32 indptr[n + 1], int32 indices[nnz], double data[nnz], double x[n].
// NODRIX_MATRIX_NODES and NODRIX_MATRIX_LINKS change the size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "matrix/genmatrix.h"
#include "graph/grderive.h"
#include "graph/graph.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"

namespace {

// Shared by both benchmarks and built once by Setup. env points at pool, the matrix is built in
// that env, and x and y each hold one entry per node.
struct Fixture {
  QvPool* pool = nullptr;
  EngineEnv env{};
  GenMatrix* matrix = nullptr;
  std::vector<double> x, y;
};

// Each call advances *s by a fixed step and mixes it into the returned value. One state threads
// through the link endpoints, the weights and x, so the whole setup follows from one seed.
uint64_t SplitMix(uint64_t* s) {
  uint64_t z = (*s += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// An unset variable gives fallback. A set but non-numeric value gives 0 through atoi.
int32_t EnvInt(const char* name, int32_t fallback) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::atoi(v) : fallback;
}

// Row i's entries sit at start[i] for length[i] slots, and rows may have gaps between them. The
// entries are copied back to back, and indptr[i + 1] records the running count: rows of lengths 2
// and 3 give indptr 0, 2, 5. A file that cannot be opened is skipped without a message.
void Dump(const Fixture& f, const char* path) {
  const GenMatrix* m = f.matrix;
  std::FILE* out = std::fopen(path, "wb");
  if (out == nullptr) return;
  const int32_t n = m->lineCount, nnz = m->nnz;
  std::vector<int32_t> indptr(n + 1, 0), indices;
  std::vector<double> data;
  indices.reserve(nnz);
  data.reserve(nnz);
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t e = m->start[i]; e < m->start[i] + m->length[i]; ++e) {
      indices.push_back(m->index[e]);
      data.push_back(m->value[e]);
    }
    indptr[i + 1] = static_cast<int32_t>(indices.size());
  }
  std::fwrite(&n, sizeof n, 1, out);
  std::fwrite(&nnz, sizeof nnz, 1, out);
  std::fwrite(indptr.data(), sizeof(int32_t), indptr.size(), out);
  std::fwrite(indices.data(), sizeof(int32_t), indices.size(), out);
  std::fwrite(data.data(), sizeof(double), data.size(), out);
  std::fwrite(f.x.data(), sizeof(double), f.x.size(), out);
  std::fclose(out);
}

Fixture* Setup() {
  // The function-local static makes both benchmarks share one build. Only the first call builds,
  // and the fixture lives until the process ends.
  static Fixture* f = nullptr;
  if (f != nullptr) return f;
  f = new Fixture;
  Host_SetKernel(qvk::Kernel());
  QvPoolDesc desc{};
  f->pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "matrix bench");
  f->env.pool = f->pool;
  const int32_t n = EnvInt("NODRIX_MATRIX_NODES", 1000000);
  const int32_t links = EnvInt("NODRIX_MATRIX_LINKS", 10000000);
  int32_t rc = 0;
  Graph* g = Graph_Alloc(&f->env, n, &rc);
  if (rc == 0) rc = Graph_DeclareDirection(g);
  if (rc == 0) rc = Graph_DeclareLinkWeight(g);
  if (rc == 0) rc = Graph_Finalize(g);
  uint64_t seed = 20261215;
  // The loop runs until exactly `links` links are added. Self pairs are skipped without counting,
  // and a duplicate resets rc to 0 and draws again. Any other status ends the loop with rc still
  // set.
  for (int32_t added = 0; rc == 0 && added < links;) {
    const auto a = static_cast<int32_t>(SplitMix(&seed) % static_cast<uint64_t>(n));
    const auto b = static_cast<int32_t>(SplitMix(&seed) % static_cast<uint64_t>(n));
    if (a == b) continue;
    // Weights run from 0.5 to 1.499 in steps of 0.001, and the same w fills both weight arguments.
    const double w = 0.5 + static_cast<double>(SplitMix(&seed) % 1000) / 1000.0;
    QVGR_Graph_AddLinkWeighted(g, a, b, w, w, &rc);
    if (rc == QVEGR_ADDLINK_DUPLINK) {
      rc = 0;
    } else if (rc == 0) {
      ++added;
    }
  }
  // The graph is freed whether or not the build succeeded. A failure at any earlier step skips the
  // build and reaches the exit below with its status.
  if (rc == 0) f->matrix = QVGR_GenMatrix_CreateFromGraph(g, 1, &rc);
  QVGR_Graph_Free(g);
  if (rc != 0 || f->matrix == nullptr) {
    std::fprintf(stderr, "matrix_bench: building the matrix failed with status 0x%08X\n", static_cast<unsigned>(rc));
    std::exit(1);
  }
  f->x.resize(n);
  f->y.resize(n);
  // x takes values from -1.0 to 0.999 in steps of 0.001. They are drawn after the links from the
  // same state, so a dump holds exactly the x this run multiplies.
  for (double& v : f->x) v = static_cast<double>(SplitMix(&seed) % 2000) / 1000.0 - 1.0;
  if (const char* path = std::getenv("NODRIX_MATRIX_DUMP")) Dump(*f, path);
  return f;
}

void BM_MultVec(benchmark::State& state) {
  Fixture* f = Setup();
  for (auto _ : state) {
    GenMatrix_MultVec(f->matrix, f->x.data(), f->y.data());
    // DoNotOptimize and ClobberMemory make y count as read and memory as changed, so the multiply
    // cannot be dropped or hoisted out of the loop.
    benchmark::DoNotOptimize(f->y.data());
    benchmark::ClobberMemory();
  }
  state.counters["nnz"] = f->matrix->nnz;
  // One item per nonzero per multiply, so the reported rate is nonzeros per second.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f->matrix->nnz));
}
// Reports wall-clock time rather than the main thread's CPU time.
BENCHMARK(BM_MultVec)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MultTransVec(benchmark::State& state) {
  Fixture* f = Setup();
  for (auto _ : state) {
    GenMatrix_MultTransVec(f->matrix, f->x.data(), f->y.data());
    benchmark::DoNotOptimize(f->y.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(f->matrix->nnz));
}
BENCHMARK(BM_MultTransVec)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Arguments the benchmark library does not consume end the run with status 1.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
