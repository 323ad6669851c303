// Statement parser throughput with the procedure's grammar: a call of twenty
// statements with every value form, and a variable list of many names.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ds/qvds.h"
#include "kernel/qvk.h"
#include "nodrix_grammar_tables.h"
#include "qvdscalls.h"
#include "qvparse.h"
#include "qvprochost.h"

namespace {

// Work directory shared by every benchmark in the process; the first Prepare call creates it.
std::string gDir;

void Prepare(int columns) {
  // The directory and log are set up only once; later calls only rewrite wide.csv in the same
  // directory.
  if (gDir.empty()) {
    char tmpl[] = "/tmp/nodrix-parser-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    gDir = tmpl;
    qvproc::DataSets().Libs().SetWork(gDir);
    // Static, so /dev/null is opened once and stays the log file for the rest of the process.
    static std::FILE* devnull = std::fopen("/dev/null", "w");
    qvk::SetLogFile(devnull);
  }
  // wide.csv holds a header of names v1..vcolumns and one row of the values 1..columns; with 8
  // columns that is v1,...,v8 followed by 1,...,8.
  std::ofstream out(gDir + "/wide.csv");
  for (int i = 1; i <= columns; ++i) out << (i > 1 ? "," : "") << "v" << i;
  out << "\n";
  for (int i = 1; i <= columns; ++i) out << (i > 1 ? "," : "") << i;
  out << "\n";
}

void Run(benchmark::State& state, const std::string& text) {
  qvproc::Program program;
  qvproc::FrameError err;
  // Framing is done once, outside the timed loop, so only statement parsing is measured.
  if (!qvproc::FrameProgram(text, &program, &err)) std::abort();
  qvproc::CallAllocator alloc;
  int64_t statements = 0;
  for (auto _ : state) {
    ProcControl ctrl{};
    if (qvparse::ParseStatements(&NodrixGrammar, program.calls[0].statements, &ctrl, 0, alloc.get()) != QV_OK ||
        ctrl.parseFailed)
      std::abort();
    statements += static_cast<int64_t>(program.calls[0].statements.size());
    // Releasing the call's allocations and ending its data sets on every iteration makes each
    // iteration start from the same state.
    alloc.ReleaseAll();
    qvproc::EndCallDataSets();
  }
  // kIsRate divides the statement total by the elapsed time, which gives statements per second.
  state.counters["statements/s"] = benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kIsRate);
}

void BM_TypicalCall(benchmark::State& state) {
  Prepare(8);
  std::string text = "NODRIX DATA_LINKS=wide LOGLEVEL=1 GRAPH_DIRECTION=DIRECTED NTHREADS=4 OUT_NODES=n OUT_LINKS=l;\n"
                     "DATA_LINKS_VAR FROM_ID=v1 TO_ID=v2 WEIGHT=v3;\n";
  // Three copies of these six statements plus the two leading statements make twenty.
  for (int i = 0; i < 3; ++i)
    text += "CENTRALITY DEGREE=BOTH CLOSE=WEIGHT BETWEEN=BOTH PAGERANK_ALPHA=0.85 CLUSTERING_COEF;\n"
            "COMMUNITY RESOLUTION_LIST=0.5 TO 2 BY 0.25 RECURSIVE(MAX_COMM_SIZE=50 RELATION=AND) OUT_LEVEL=lv;\n"
            "CYCLE MODE=GET_ALL_CYCLES MINLENGTH=3 MAXNODEWEIGHT=-5 OUT=c;\n"
            "SHORTPATH OUT=sp SOURCE_ID=0 OUTFLAG=SHORTEST;\nREACH OUT_COUNTS=rc DIGRAPH LIMIT=3;\nCONCOMP;\n";
  Run(state, text);
}
BENCHMARK(BM_TypicalCall);

void BM_LongVariableList(benchmark::State& state) {
  const int columns = static_cast<int>(state.range(0));
  Prepare(columns);
  std::string text = "NODRIX DATA_LINKS_MATRIX=wide; DATA_LINKS_MATRIX_VAR VAR=";
  // Names are listed in descending order, vcolumns down to v1.
  for (int i = columns; i >= 1; --i) text += " v" + std::to_string(i);
  Run(state, text + ";");
  // Counts one item per listed variable per iteration.
  state.SetItemsProcessed(state.iterations() * columns);
}
BENCHMARK(BM_LongVariableList)->Arg(1000)->Arg(20000);

}  // namespace

BENCHMARK_MAIN();
