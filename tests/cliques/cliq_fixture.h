// The clique and core tests' fixture: the engine fixture (pool, balance
// check) with a LogHandler that keeps messages with their arguments and the
// text lines, a graph builder, and the reference answers of reference.py.
#ifndef TESTS_CLIQUES_CLIQ_FIXTURE_H
#define TESTS_CLIQUES_CLIQ_FIXTURE_H

#include <cstdarg>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "graph/graph.h"
#include "kernel/qvk.h"
#include "qv/qvstatus.h"

namespace cliq_test {

using Links = std::vector<std::pair<int32_t, int32_t>>;

struct Line {
  int32_t level;
  std::string text;
};

// Messages as "message <code>: <args>", text lines as formatted.
struct RecordingLog {
  LogHandler base;
  std::vector<Line> lines;

  static int32_t PrintMsg(LogHandler* h, int32_t level, int32_t code, ...) {
    std::string text = "message " + std::to_string(code - static_cast<int32_t>(0x82FFF000));
    if (code == QVEGR_UNDIRECTED_ONLY) {
      va_list ap;
      va_start(ap, code);
      const int32_t len = va_arg(ap, int32_t);
      text += ": " + qvk::ToUtf8(std::u16string_view(va_arg(ap, const char16_t*), len));
      va_end(ap);
    }
    reinterpret_cast<RecordingLog*>(h)->lines.push_back({level, text});
    return 0;
  }
  static int32_t PrintText(LogHandler* h, int32_t level, const char16_t* fmt, int32_t fmtLen, ...) {
    std::u16string out;
    va_list ap;
    va_start(ap, fmtLen);
    qvk::FormatU16V(out, std::u16string_view(fmt, fmtLen), ap);
    va_end(ap);
    reinterpret_cast<RecordingLog*>(h)->lines.push_back({level, qvk::ToUtf8(out)});
    return 0;
  }
  static int32_t Merge(LogHandler*, QvJournal*) { return 0; }
  RecordingLog() { base = {PrintMsg, PrintText, Merge}; }

  int Count(const std::string& text, int32_t level) const {
    int k = 0;
    for (const Line& l : lines) k += l.text == text && l.level == level ? 1 : 0;
    return k;
  }
};

// A qvperf whose CPU clock advances one microsecond per snapshot, so time
// limits are hit at a known reading.
struct TickingPerf {
  QvPerf perf;
  uint64_t micros = 0;
  static int32_t Snapshot(QvPerf* p, QvPerfSnapshot* out) {
    auto* t = reinterpret_cast<TickingPerf*>(p);
    std::memset(out->bytes, 0, sizeof out->bytes);
    std::memcpy(out->bytes + QV_PERF_CPU_OFFSET, &t->micros, sizeof t->micros);
    ++t->micros;
    return 0;
  }
  static int32_t CpuDiff(QvPerf*, const void* a, const void* b, uint64_t* seconds, uint64_t* micros) {
    uint64_t x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    *seconds = (y - x) / 1000000;
    *micros = (y - x) % 1000000;
    return 0;
  }
  TickingPerf() {
    perf.snapshot = Snapshot;
    perf.cpuDiff = CpuDiff;
  }
};

// A test name from a graph spec such as "gnp:30:0.3:1".
inline std::string SpecName(std::string spec) {
  for (char& ch : spec)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return spec;
}

// What reference.py printed for one graph: its links and the answer lines
// after the links, or why there is none.
struct Reference {
  int32_t n = 0;
  Links links;
  std::vector<std::string> answer;
  std::string skip;  // non-empty: the reference is not available
};

inline Reference RunReference(const std::string& graph, const std::string& kind) {
  Reference ref;
  const std::string cmd = std::string("/usr/bin/python3 ") + CLIQ_TEST_SOURCE_DIR + "/reference.py " + graph + " " +
                          kind + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) {
    ref.skip = "cannot run python3";
    return ref;
  }
  std::string text;
  char buf[65536];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, got);
  const int raw = pclose(p);
  if (!WIFEXITED(raw) || WEXITSTATUS(raw) != 0) {
    ref.skip = "networkx or igraph (python3) not available";
    return ref;
  }
  std::istringstream in(text);
  int32_t m = 0;
  in >> ref.n >> m;
  for (int32_t k = 0; k < m; ++k) {
    int32_t u, v;
    in >> u >> v;
    ref.links.push_back({u, v});
  }
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) ref.answer.push_back(line);
  return ref;
}

class CliqFixture : public engine_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    env_.log = &rec_.base;
  }
  void TearDown() override {
    qvk::SetFaultPlan({});
    for (Graph* g : graphs_) Graph_Free(g);
    EngineFixture::TearDown();
  }

  // A finalised graph of n nodes with `links` in order; repeats are skipped
  // by the graph. `prep` declares what an algorithm needs before the graph
  // is finalised. Freed at the end of the test.
  Graph* Build(int32_t n, const Links& links, int32_t direction = 0,
               const std::function<void(Graph*)>& prep = nullptr) {
    int32_t rc = -1;
    Graph* g = Graph_Alloc(&env_, n, &rc);
    EXPECT_EQ(rc, 0);
    if (g == nullptr) return nullptr;
    EXPECT_EQ(Graph_DeclareDirection(g), 0);
    if (prep) prep(g);
    EXPECT_EQ(Graph_Finalize(g), 0);
    EXPECT_EQ(Graph_SetDirection(g, direction), 0);
    for (auto [u, v] : links) {
      QVGR_Graph_AddLink(g, u, v, &rc);
      EXPECT_TRUE(rc == 0 || rc == QVEGR_ADDLINK_DUPLINK) << u << "," << v;
    }
    graphs_.push_back(g);
    return g;
  }

  RecordingLog rec_;
  std::vector<Graph*> graphs_;
};

}  // namespace cliq_test

#endif
