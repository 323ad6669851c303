// One eigen-solve on the adjacency matrix of a random undirected graph
// (uniform or power-law),
// timed, with the matrix, the solver's start vector and the eigenvalues written to a
// file for the peer to solve the same problem (compare_scipy.py).
//
// Usage: eigen_bench NODES LINKS WHICH K NCV TOL DUMP [uniform|powerlaw]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <unordered_set>
#include <vector>

#include "matrix/genarpack.h"
#include "matrix/genmatrix.h"
#include "matrix/lanczos.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"

namespace {

// The default product, counted: the solve's products beside eigsh's.
struct CountedOp {
  GenMatrix* matrix;
  int64_t products;
};

int32_t CountedMatVec(double* y, const double* x, int32_t n, void* data) {
  auto* c = static_cast<CountedOp*>(data);
  ++c->products;
  return GenArpack_DefaultMatVec(y, x, n, c->matrix);
}

// m distinct links of a Chung-Lu graph with a fixed seed: each end is
// drawn with probability proportional to an expected degree that falls as
// (rank + 10)^(-1 / (gamma - 1)) with gamma 2.5, so degrees follow a power
// law with exponent 2.5 (a few hubs of thousands of links, most nodes with
// a handful); self links and repeated links are drawn again.
void PowerLawLinks(int32_t n, int64_t m, std::vector<int32_t>* from, std::vector<int32_t>* to) {
  std::vector<double> cumulative(n);
  double total = 0.0;
  for (int32_t i = 0; i < n; ++i) cumulative[i] = total += std::pow(i + 10.0, -1.0 / 1.5);
  std::mt19937_64 rng(20261217);
  std::uniform_real_distribution<double> unit(0.0, total);
  auto draw = [&]() {
    const auto at = std::upper_bound(cumulative.begin(), cumulative.end(), unit(rng)) - cumulative.begin();
    return static_cast<int32_t>(std::min<std::ptrdiff_t>(at, n - 1));
  };
  std::unordered_set<uint64_t> seen;
  seen.reserve(static_cast<size_t>(2 * m));
  from->reserve(m);
  to->reserve(m);
  while (static_cast<int64_t>(from->size()) < m) {
    const int32_t a = draw(), b = draw();
    if (a == b) continue;
    const auto lo = static_cast<uint64_t>(std::min(a, b)), hi = static_cast<uint64_t>(std::max(a, b));
    if (!seen.insert(lo << 32 | hi).second) continue;
    from->push_back(a);
    to->push_back(b);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8 && argc != 9) {
    std::fprintf(stderr, "usage: eigen_bench NODES LINKS WHICH K NCV TOL DUMP [uniform|powerlaw]\n");
    return 2;
  }
  const int32_t n = std::atoi(argv[1]);
  const int64_t m = std::atoll(argv[2]);
  const char* which = argv[3];
  const int32_t k = std::atoi(argv[4]), ncv = std::atoi(argv[5]);
  const double tol = std::atof(argv[6]);
  const char* dump = argv[7];
  const bool powerLaw = argc == 9 && std::strcmp(argv[8], "powerlaw") == 0;

  // Links without self links, stored in both directions (CSR): uniform
  // ends (a repeated link is stored twice), or a power-law graph.
  std::vector<int32_t> from, to;
  if (powerLaw) {
    PowerLawLinks(n, m, &from, &to);
  } else {
    std::mt19937_64 rng(20261216);
    std::uniform_int_distribution<int32_t> node(0, n - 1);
    from.reserve(m);
    to.reserve(m);
    while (static_cast<int64_t>(from.size()) < m) {
      const int32_t a = node(rng), b = node(rng);
      if (a == b) continue;
      from.push_back(a);
      to.push_back(b);
    }
  }
  std::vector<int32_t> lengths(n, 0), starts(n + 1, 0);
  for (int64_t e = 0; e < m; ++e) ++lengths[from[e]], ++lengths[to[e]];
  for (int32_t i = 0; i < n; ++i) starts[i + 1] = starts[i] + lengths[i];
  const int32_t nnz = starts[n];
  std::vector<int32_t> cols(nnz), fill(starts.begin(), starts.end() - 1);
  std::vector<double> vals(nnz, 1.0);
  for (int64_t e = 0; e < m; ++e) {
    cols[fill[from[e]]++] = to[e];
    cols[fill[to[e]]++] = from[e];
  }

  Host_SetKernel(qvk::Kernel());
  QvPoolDesc desc{};
  QvPool* pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "eigen bench");
  EngineEnv env{};
  env.pool = pool;
  int32_t rc = 0;
  GenMatrix* a = GenMatrix_Create(&env, 1, n, n, nnz, starts.data(), lengths.data(), cols.data(), vals.data(), &rc);
  if (rc != 0) return 1;
  GenArpackOptions o{};
  QVGR_GenArpack_Options_SetDefaults(&o);
  const char* codes[] = {"LA", "SA", "LM", "SM", "BE"};
  int32_t code = 0;
  for (int32_t c = 0; c < 5; ++c)
    if (std::strcmp(codes[c], which) == 0) code = c;
  QVGR_GenArpack_Options_Set(&o, code, -1, k, 1 << 30, ncv, 0);
  o.tol = tol;
  GenArpack* w = GenArpack_Create(&env, &o, n, &rc);
  if (rc != 0) return 1;
  const auto t0 = std::chrono::steady_clock::now();
  const std::clock_t c0 = std::clock();
  rc = QVGR_GenArpack_SymEigenSolve(w, &o, nullptr, a, a);
  const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (rc != 0) {
    std::fprintf(stderr, "solve failed: %d\n", rc);
    return 1;
  }
  // The same solve with the operator given explicitly, from the same start:
  // the default operator's symmetry check is left out and every product
  // reads the values, which shows the share of both.
  GenArpack* w2 = GenArpack_Create(&env, &o, n, &rc);
  const auto t1 = std::chrono::steady_clock::now();
  CountedOp counted{a, 0};
  const bool top = k == 1 && (std::strcmp(which, "LA") == 0 || std::strcmp(which, "LM") == 0);
  rc = GenArpack_SymEigenSolveOp(w2, &o, CountedMatVec, &counted, top ? lengths.data() : nullptr);
  const double unchecked = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
  GenArpack_Free(w2);
  std::fprintf(stderr, "without the symmetry check, reading the values: %.3f s, %lld products\n", unchecked,
               static_cast<long long>(counted.products));
  // CPU time of the timed solve: fairer than elapsed time on a shared machine.
  std::fprintf(stderr, "cpu: %.6f s\n", cpu);
  std::printf("%.6f", secs);
  for (int32_t j = 0; j < k; ++j) std::printf(" %.17g", w->values[j]);
  std::printf("\n");

  // n, nnz, indptr, indices, the start vector.
  FILE* f = std::fopen(dump, "wb");
  const int32_t head[2] = {n, nnz};
  std::fwrite(head, sizeof(int32_t), 2, f);
  std::fwrite(starts.data(), sizeof(int32_t), n + 1, f);
  std::fwrite(cols.data(), sizeof(int32_t), nnz, f);
  std::vector<double> v0(n);
  // The solver's start: the row lengths for one pair of the top of this
  // non-negative matrix, else its random vector.
  if (top) {
    for (int32_t i = 0; i < n; ++i) v0[i] = lengths[i] ? lengths[i] : 1.0;
  } else {
    Arpack_RandomStart(n, v0.data());
  }
  std::fwrite(v0.data(), sizeof(double), n, f);
  std::fclose(f);
  GenArpack_Free(w);
  GenMatrix_Free(a);
  qvPoolDestroy(pool);
  return 0;
}
