// Times QVGR_GraphMCF_CalcMcfLP (extraction, setup and solve) with every
// export (primal values, duals, reduced costs, row activities, basis)
// against GLPK's glp_simplex (with its presolver, reading back primal
// values and duals) and scipy's HiGHS (linprog, through compare_highs.py)
// on the same generated programs:
//   transport  an S x S transportation program: 'L' supply rows, 'E' demand
//              rows, one column per pair (2 S rows, S^2 columns);
//   mincost    a min-cost flow program of N rows and 10 N columns: a random
//              connected network with rows negated and scaled at random,
//              supplies from a flow within the bounds, and 1% loose side rows
//              of entries +-1 in 50 columns each.
// The objectives are compared first; the engine's time is the best of
// three runs, the peers run once.
//
// GLPK stops at a time limit (--glpk-limit seconds, default 600); the ratio
// is then a lower bound.
//
//   bench_mcflp [--size S] [--rows N] [--seed K] [--glpk-limit T] [--no-glpk] [--no-highs]
#include <glpk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "optim/grmcf.h"
#include "optim/grmcflp.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds elapsed on the steady clock since t.
double Since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A program stored by columns: column j's entries are rowIndex and values from colStart[j] for
// colLength[j] slots. sense, rhs and range are per row, while cost, lower and upper are per
// column. Columns are only appended through AddCol, which keeps the column arrays in step. The
// generators fill the row arrays directly, and nrows must match their length.
struct Lp {
  std::string name;
  int32_t nrows = 0, ncols = 0;
  std::vector<double> values, cost, lower, upper, rhs, range;
  std::vector<int32_t> rowIndex, colLength, colStart;
  std::string sense;
  // The entries are sorted by row and then by value, and only the first entry of a repeated row is
  // kept. So {(5,1),(2,-1),(5,-1)} becomes {(2,-1),(5,-1)}.
  void AddCol(std::vector<std::pair<int32_t, double>> col, double c, double l, double u) {
    std::sort(col.begin(), col.end());
    col.erase(std::unique(col.begin(), col.end(), [](auto& a, auto& b) { return a.first == b.first; }), col.end());
    colStart.push_back(static_cast<int32_t>(values.size()));
    colLength.push_back(static_cast<int32_t>(col.size()));
    for (auto [r, v] : col) {
      rowIndex.push_back(r);
      values.push_back(v);
    }
    cost.push_back(c);
    lower.push_back(l);
    upper.push_back(u);
    ++ncols;
  }
  int32_t Nnz() const { return static_cast<int32_t>(values.size()); }
};

Lp Transport(int32_t s, uint32_t seed) {
  std::mt19937 rng(seed);
  Lp lp;
  lp.name = "transport " + std::to_string(s) + "x" + std::to_string(s);
  lp.nrows = 2 * s;
  lp.sense.assign(s, 'L');
  lp.sense.append(s, 'E');
  lp.rhs.assign(lp.nrows, 0.0);
  lp.range.assign(lp.nrows, 0.0);
  double total = 0;
  // Each demand is 10 to 99. Each supply bound is ceil(1.2 * total / s) plus 0 to 19, so total
  // supply is at least 1.2 times total demand. With s = 2 and demands 50 and 30 (total 80), each
  // supply is at least 48, giving at least 96.
  for (int32_t j = 0; j < s; ++j) total += lp.rhs[s + j] = 10 + rng() % 90;
  for (int32_t i = 0; i < s; ++i) lp.rhs[i] = std::ceil(1.2 * total / s) + rng() % 20;
  for (int32_t i = 0; i < s; ++i)
    for (int32_t j = 0; j < s; ++j) lp.AddCol({{i, 1.0}, {s + j, 1.0}}, 1 + rng() % 100, 0, 1e30);
  return lp;
}

Lp MinCost(int32_t rows, uint32_t seed) {
  std::mt19937 rng(seed);
  Lp lp;
  // The last 1% of rows are side rows and the rest are node rows. With rows = 20000 that gives 200
  // side rows, 19800 nodes and 200000 arc columns.
  const int32_t side = rows / 100, nodes = rows - side, arcs = 10 * rows;
  lp.name = "mincost " + std::to_string(rows) + " rows";
  lp.nrows = rows;
  std::vector<double> mult(nodes);
  // Each node row gets a scale of ±1 or ±2. An arc column holds mult[f] at its tail and -mult[t]
  // at its head, so it is a network column whose rows were scaled and possibly negated.
  for (double& m : mult) m = (rng() % 2 ? -1.0 : 1.0) * (1 + rng() % 2);
  std::vector<std::vector<std::pair<int32_t, double>>> sideCols(arcs);
  for (int32_t d = 0; d < side; ++d)
    for (int32_t k = 0; k < 50; ++k) sideCols[rng() % arcs].push_back({nodes + d, rng() % 2 ? 1.0 : -1.0});
  for (int32_t j = 0; j < arcs; ++j) {
    int32_t f, t;
    if (j + 1 < nodes) {  // a spanning tree first: connected
      f = rng() % (j + 1);
      t = j + 1;
    } else {
      f = rng() % nodes;
      t = rng() % nodes;
      if (t == f) t = (t + 1) % nodes;
    }
    // The swap orients each arc either way at random, tree arcs included.
    if (rng() % 2) std::swap(f, t);
    std::vector<std::pair<int32_t, double>> col = {{f, mult[f]}, {t, -mult[t]}};
    for (auto& e : sideCols[j]) col.push_back(e);
    lp.AddCol(col, 1 + rng() % 100, 0, 1 + rng() % 1000);
  }
  // Right-hand sides from a flow within the bounds on a third of the arcs:
  // feasible.
  lp.rhs.assign(rows, 0.0);
  lp.range.assign(rows, 0.0);
  lp.sense.assign(rows, 'E');
  for (int32_t j = 0; j < arcs; ++j) {
    if (rng() % 3 != 0) continue;
    // x is drawn from 0 to upper[j], so it lies within the column's bounds. Only node rows receive
    // A x, which makes those equality rows satisfiable by the sum of these flows. Arcs not drawn
    // have flow 0.
    const double x = rng() % static_cast<uint32_t>(lp.upper[j] + 1);
    for (int32_t k = lp.colStart[j]; k < lp.colStart[j] + lp.colLength[j]; ++k)
      if (lp.rowIndex[k] < nodes) lp.rhs[lp.rowIndex[k]] += lp.values[k] * x;
  }
  for (int32_t d = 0; d < side; ++d) {  // loose: no flow reaches them
    lp.sense[nodes + d] = 'L';
    lp.rhs[nodes + d] = 1e7;
  }
  return lp;
}

struct Result {
  bool ok = false;
  bool limit = false;  // stopped at the time limit
  double objective = 0, seconds = 0;
};

// The GLPK time limit in seconds, set by --glpk-limit. It is passed to GLPK as milliseconds in
// tm_lim.
int32_t glpkLimitSeconds = 600;

// Runs three times, each with fresh parms. The timed span covers the solve and all five exports.
// seconds is the least of the three, while ok and objective come from the last run. The export
// codes are ORed into rc, so any nonzero return marks the run as failed.
Result Engine(const Lp& lp, EngineEnv* env) {
  Result best;
  best.seconds = 1e300;
  std::vector<double> x(lp.ncols), d(lp.ncols), y(lp.nrows), act(lp.nrows);
  std::string cs(lp.ncols, ' '), rs(lp.nrows, ' ');
  for (int run = 0; run < 3; ++run) {
    GraphMCFParms* parms = GraphMCFParms_Create(env, nullptr);
    parms->msgLevel = 0;
    parms->logLevel = 0;
    int32_t rc = -1;
    const auto t = Clock::now();
    GraphMCF* mcf = QVGR_GraphMCF_CalcMcfLP(lp.ncols, lp.nrows, lp.Nnz(), lp.cost.data(), lp.lower.data(),
                                            lp.upper.data(), lp.rhs.data(), lp.range.data(), lp.sense.data(),
                                            lp.values.data(), lp.rowIndex.data(), lp.colLength.data(),
                                            lp.colStart.data(), parms, &rc);
    if (rc == 0 && mcf != nullptr) {
      rc |= QVGR_GraphMCF_GetPrimal(mcf, x.data());
      rc |= QVGR_GraphMCF_GetDuals(mcf, y.data());
      rc |= QVGR_GraphMCF_GetReducedCosts(mcf, d.data());
      rc |= QVGR_GraphMCF_GetRowActivity(mcf, act.data());
      rc |= QVGR_GraphMCF_GetBasis(mcf, cs.data(), rs.data());
    }
    const double secs = Since(t);
    best.ok = rc == 0 && mcf != nullptr && QVGR_GraphMCF_GetStatus(mcf) == kMcfOptimal;
    if (best.ok) best.objective = QVGR_GraphMCF_GetObjective(mcf);
    best.seconds = std::min(best.seconds, secs);
    // The network statistics are printed only for the first run, so the output has one line per
    // program.
    if (run == 0 && mcf != nullptr)
      std::printf("  engine: %d of %d rows, %d of %d columns in the network, %d components, %d iterations\n",
                  mcf->nNetRows, lp.nrows, mcf->nNetCols, lp.ncols, mcf->numComps, mcf->iterations);
    QVGR_GraphMCF_Free(mcf);
    QVGR_GraphMCFParms_Free(parms);
  }
  return best;
}

Result Glpk(const Lp& lp) {
  glp_term_out(GLP_OFF);
  Result r;
  const auto t = Clock::now();
  glp_prob* p = glp_create_prob();
  glp_set_obj_dir(p, GLP_MIN);
  glp_add_rows(p, lp.nrows);
  glp_add_cols(p, lp.ncols);
  // GLPK rows and columns are numbered from 1. 'E' fixes the row at rhs, 'G' gives it a lower
  // bound, and any other sense an upper bound. rhs is passed as both bounds, and GLPK uses the one
  // the type calls for.
  for (int32_t i = 0; i < lp.nrows; ++i)
    glp_set_row_bnds(p, i + 1, lp.sense[i] == 'E' ? GLP_FX : lp.sense[i] == 'G' ? GLP_LO : GLP_UP, lp.rhs[i],
                     lp.rhs[i]);
  // The arrays start with a dummy element because glp_load_matrix reads from index 1, which is why
  // the count passed is size - 1.
  std::vector<int> ia{0}, ja{0};
  std::vector<double> ar{0};
  for (int32_t j = 0; j < lp.ncols; ++j) {
    // Upper bounds of 1e11 or more count as none; the transport columns use 1e30. Those columns
    // get only a lower bound.
    const bool up = lp.upper[j] < 1e11;
    glp_set_col_bnds(p, j + 1, up ? GLP_DB : GLP_LO, lp.lower[j], up ? lp.upper[j] : 0.0);
    glp_set_obj_coef(p, j + 1, lp.cost[j]);
    for (int32_t k = lp.colStart[j]; k < lp.colStart[j] + lp.colLength[j]; ++k) {
      ia.push_back(lp.rowIndex[k] + 1);
      ja.push_back(j + 1);
      ar.push_back(lp.values[k]);
    }
  }
  glp_load_matrix(p, static_cast<int>(ia.size()) - 1, ia.data(), ja.data(), ar.data());
  glp_smcp parm;
  glp_init_smcp(&parm);
  parm.presolve = GLP_ON;
  parm.tm_lim = glpkLimitSeconds * 1000;
  const int rc = glp_simplex(p, &parm);
  r.limit = rc == GLP_ETMLIM;
  double sum = 0;
  // Reading back primal values and duals is part of the timed span. Their sum also feeds the ok
  // test below, so any non-finite value marks the run as failed.
  for (int32_t j = 0; j < lp.ncols; ++j) sum += glp_get_col_prim(p, j + 1) + glp_get_col_dual(p, j + 1);
  for (int32_t i = 0; i < lp.nrows; ++i) sum += glp_get_row_dual(p, i + 1);
  r.seconds = Since(t);
  // At the time limit glp_simplex returns GLP_ETMLIM, so ok is false and limit is true.
  r.ok = rc == 0 && glp_get_status(p) == GLP_OPT && std::isfinite(sum);
  r.objective = glp_get_obj_val(p);
  glp_delete_prob(p);
  return r;
}

// Writes a binary file for the script: nrows, ncols, nnz, then cost, lower, upper and rhs as
// doubles, sense as bytes, colStart with nnz appended (ncols + 1 values), row indices and values.
// The script's output must begin with a status, an objective and seconds. That time is the one the
// script prints, not one measured here. A failed mkstemp or unreadable output leaves ok false.
Result Highs(const Lp& lp) {
  Result r;
  char path[] = "/tmp/bench_mcflp_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return r;
  FILE* f = fdopen(fd, "wb");
  const int32_t head[3] = {lp.nrows, lp.ncols, lp.Nnz()};
  std::vector<int32_t> start(lp.colStart);
  start.push_back(lp.Nnz());
  std::fwrite(head, sizeof(int32_t), 3, f);
  for (const std::vector<double>* v : {&lp.cost, &lp.lower, &lp.upper, &lp.rhs})
    std::fwrite(v->data(), sizeof(double), v->size(), f);
  std::fwrite(lp.sense.data(), 1, lp.sense.size(), f);
  std::fwrite(start.data(), sizeof(int32_t), start.size(), f);
  std::fwrite(lp.rowIndex.data(), sizeof(int32_t), lp.rowIndex.size(), f);
  std::fwrite(lp.values.data(), sizeof(double), lp.values.size(), f);
  std::fclose(f);
  const std::string cmd = std::string("/usr/bin/python3 ") + HIGHS_SCRIPT + " " + path;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    int status = -1;
    if (std::fscanf(p, "%d %lf %lf", &status, &r.objective, &r.seconds) == 3) r.ok = status == 0;
    pclose(p);
  }
  // The temporary file is removed whether or not the script ran.
  std::remove(path);
  return r;
}

void Compare(const Lp& lp, EngineEnv* env, bool glpk, bool highs) {
  std::printf("%s: %d rows, %d columns, %d nonzeros\n", lp.name.c_str(), lp.nrows, lp.ncols, lp.Nnz());
  const Result e = Engine(lp, env);
  std::printf("  engine (extraction, solve, all exports): %s objective %.10g, %.3f s\n", e.ok ? "optimal" : "FAILED",
              e.objective, e.seconds);
  for (int peer = 0; peer < 2; ++peer) {
    if ((peer == 0 && !glpk) || (peer == 1 && !highs)) continue;
    const char* name = peer == 0 ? "GLPK glp_simplex" : "HiGHS (scipy linprog)";
    const Result r = peer == 0 ? Glpk(lp) : Highs(lp);
    // Objectives agree when |e - r| <= 1e-9 * (1 + |r|). For example, r = 1000 allows a gap of up
    // to 1.001e-6. Both sides must also report ok.
    const bool same = e.ok && r.ok && std::fabs(e.objective - r.objective) <= 1e-9 * (1 + std::fabs(r.objective));
    // When GLPK stops at its limit, its objective line is skipped. The printed ratio is only a
    // lower bound, because GLPK would have needed more time.
    if (r.limit) {
      std::printf("  %s: stopped at its time limit after %.3f s; ratio > %.1fx\n", name, r.seconds,
                  r.seconds / e.seconds);
      continue;
    }
    std::printf("  %s: %s objective %.10g, %.3f s; objectives %s; ratio %.1fx\n", name, r.ok ? "optimal" : "FAILED",
                r.objective, r.seconds, same ? "agree" : "DIFFER", r.seconds / e.seconds);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int32_t size = 500, rows = 20000;
  uint32_t seed = 1;
  bool glpk = true, highs = true;
  // An option that takes a value consumes the next argument only when one follows. Unknown
  // arguments are ignored.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--size") && i + 1 < argc) size = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) rows = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--seed") && i + 1 < argc) seed = static_cast<uint32_t>(std::atoi(argv[++i]));
    else if (!std::strcmp(argv[i], "--glpk-limit") && i + 1 < argc) glpkLimitSeconds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--no-glpk")) glpk = false;
    else if (!std::strcmp(argv[i], "--no-highs")) highs = false;
  }
  Host_SetKernel(qvk::Kernel());
  QvPoolDesc desc{};
  QvPool* pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "bench_mcflp");
  EngineEnv env{};
  env.pool = pool;
  // Both programs share one pool. Engine frees its results and parameters after every run, and the
  // pool is destroyed only at the end.
  Compare(Transport(size, seed), &env, glpk, highs);
  Compare(MinCost(rows, seed), &env, glpk, highs);
  qvPoolDestroy(pool);
  return 0;
}
