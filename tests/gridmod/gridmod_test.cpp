// The grid centrality executors' own operations: chunk counts, result
// kinds, the client callbacks over a fake executor context, the closeness
// finish, the statistics lines, the unit's refusal, and whole runs in this
// process on the executor's threads backend against the engine's own
// single-process results.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gridint.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "velmar/velapi.h"

// The executor asks the host for its defaults: the units of the next run.
static int32_t g_units = 2;
// The executor looks this symbol up in the running process, so it has C linkage and default
// visibility. It reports `g_units` units on the threads backend and leaves the timeout untouched.
// Each whole-run test sets `g_units` before its run, and `GridRunTest::TearDown` puts it back to
// 2.
extern "C" __attribute__((visibility("default"))) int32_t QvHost_GridDefaults(int32_t* units, int32_t* backend,
                                                                             int32_t* /*unitTimeout*/) {
  *units = g_units;
  *backend = QV_MPIEX_BACKEND_THREADS;
  return 0;
}

namespace {

// The double's bytes are copied into an integer with memcpy. This lets tests compare exact bit
// patterns, which a comparison of double values cannot check.
uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// This is the bit pattern the tests expect wherever a value is missing. It is only ever compared
// through `Bits`, never as a double.
constexpr uint64_t kMissing = 0xFFFFD10000000000ull;

// ---------------------------------------------------------------- engine objects

// The engine module, loaded as the units load it, for the caller's objects.
class Engine {
 public:
  // The kernel is set before the load because `qvExtLoad` is reached through it. The name is
  // passed with its length of 6 UTF-16 units, and the instance's API table is cached for the
  // accessors below.
  Engine() {
    Host_SetKernel(qvk::Kernel());
    ext_ = static_cast<VelmarExt*>(qvk::Kernel()->qvExtLoad(u"velmar", 6, nullptr));
    inst_ = ext_->VelmarExt_CreateInstance(ext_, nullptr, 0, 0);
    api_ = inst_->api;
  }
  // Teardown runs in reverse order: the instance is destroyed before its extension is released.
  // Status results are ignored.
  ~Engine() {
    (void)api_->VelmarInst_Destroy(inst_);
    (void)qvExtRelease(ext_);
  }
  // These are the instance's graph and centrality tables. Every object a test creates through them
  // belongs to this engine's instance.
  const GraphApi* g() const { return api_->graphApi; }
  const GraphCentrApi* c() const { return api_->centrApi; }
  VelmarInst* inst() const { return inst_; }
  // Passing nullptr detaches the handler. Tests detach before their local `FormatLog` goes out of
  // scope.
  void SetLog(LogHandler* h) { (void)api_->VelmarInst_SetLogHandler(inst_, h); }

  // `w` and `w2` are the two weights handed to `AddLink`. Whether the graph uses them depends on
  // the weight flags given to `Parms`.
  struct Link {
    int32_t from, to;
    double w, w2;
  };
  // Graph parameters registering the centrality passes; weights declared
  // when the links carry them.
  GraphParms* Parms(int32_t direction, bool weights, bool weights2) {
    int32_t st = 0;
    GraphParms* p = g()->QVGR_GraphParms_Create(inst_, &st);
    EXPECT_EQ(st, 0);
    // Closeness, betweenness and link betweenness get 3. This uses the same bit layout the unit
    // test builds: 1 for the weighted pass and 2 for the unweighted one, so 3 registers both.
    for (auto [id, v] : {std::pair{GRAPHPARMS_DIRECTION, direction}, {GRAPHPARMS_CLOSENESS, 3},
                         {GRAPHPARMS_BETWEENNESS, 3}, {GRAPHPARMS_LINKBETWEENNESS, 3},
                         {GRAPHPARMS_LINKWEIGHTS, weights ? 1 : 0}, {GRAPHPARMS_LINKWEIGHTS2, weights2 ? 1 : 0}})
      EXPECT_EQ(g()->QVGR_GraphParms_SetInt(p, id, v), 0);
    return p;
  }
  GraphThin* Thin(GraphParms* p, const std::vector<Link>& links) {
    int32_t st = 0;
    // The capacity is the number of links plus one, so it stays at least 1 even for an empty list.
    GraphThin* t = g()->QVGR_GraphThin_Create2(p, 0, static_cast<int32_t>(links.size()) + 1, &st);
    EXPECT_EQ(st, 0);
    for (const Link& l : links) EXPECT_EQ(g()->QVGR_GraphThin_AddLink(t, l.from, l.to, l.w, l.w2), 0);
    return t;
  }
  // The adjacency list built here is needed by `CalcCentrality`. Only the whole-run node-chunk
  // tests build a `Graph`; the other tests use the thin graph directly.
  Graph* Build(GraphThin* t, GraphParms* p) {
    int32_t st = 0;
    Graph* gr = g()->QVGR_Graph_CreateFromGraphThin(t, p, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(g()->QVGR_Graph_CreateAdjList(gr), 0);
    return gr;
  }
  // Tests pass `work` 1 for the `CalcCentrality` comparisons and 0 for the client and subgraph
  // tests.
  GraphCentr* Centr(int32_t n, int32_t m, int32_t work, GraphCentrParms* cp) {
    int32_t st = 0;
    GraphCentr* r = c()->QVGR_GraphCentr_Create(inst_, n, m, work, cp, &st);
    EXPECT_EQ(st, 0);
    return r;
  }

 private:
  VelmarExt* ext_ = nullptr;
  VelmarInst* inst_ = nullptr;
  const VelmarApi* api_ = nullptr;
};

// A throwaway `Engine` exists only to fill in the defaults. `logLevel` is zeroed as every test
// here expects.
GraphCentrParms Defaults() {
  GraphCentrParms p{};  // the defaults keep the minimum subgraph size
  Host_SetKernel(qvk::Kernel());
  Engine e;
  (void)e.c()->QVGR_GraphCentrParms_SetDefaults(&p);
  p.logLevel = 0;
  return p;
}

// A LogHandler that keeps the formats it is asked to print, by level.
struct FormatLog {
  LogHandler base;
  std::vector<std::u16string> lines;
  std::vector<int32_t> levels;
  // Only the unformatted format text of length `len` is kept, and the variadic values are ignored.
  // As a result, `Has` matches words of the format itself. Each level is recorded for the
  // text-level count in the journal test.
  static int32_t Text(LogHandler* h, int32_t level, const char16_t* fmt, int32_t len, ...) {
    reinterpret_cast<FormatLog*>(h)->lines.emplace_back(fmt, static_cast<size_t>(len));
    reinterpret_cast<FormatLog*>(h)->levels.push_back(level);
    return 0;
  }
  // Messages by id are accepted and dropped.
  static int32_t Msg(LogHandler*, int32_t, int32_t, ...) { return 0; }
  // `base` is the first member, so the casts from `LogHandler*` back to `FormatLog` in the
  // callbacks land on this object. The third slot stays null.
  FormatLog() : base{Msg, Text, nullptr} {}
  bool Has(const std::u16string& part) const {
    for (const auto& l : lines)
      if (l.find(part) != std::u16string::npos) return true;
    return false;
  }
};

// ---------------------------------------------------------------- a fake executor context

struct FakeCtx {
  // `base` comes first so the static callbacks can cast an `ExecMpiUnit*` back to their `FakeCtx`.
  ExecMpiUnit base;
  ExecMpiUnitOps ops;
  void* state = nullptr;
  int32_t unit = 1;
  std::vector<std::u16string> journal;

  FakeCtx() {
    std::memset(&ops, 0, sizeof ops);
    // The context answers that it is not a compute unit, so it plays the client. For the same
    // reason, `GridCentr_UnitCompute` refuses it.
    ops.isComputeUnit = [](ExecMpiUnit*) -> int32_t { return 0; };
    // This hands the executor the state pointer that `Client` fills in.
    ops.clientState = [](ExecMpiUnit* u) { return reinterpret_cast<FakeCtx*>(u)->state; };
    ops.journalLine = Journal;
    // `base.ops` points at this object's own `ops` member. A copied `FakeCtx` would still point at
    // the original's table.
    base.ops = &ops;
  }
  ExecMpiUnit* ctx() { return &base; }
  // Only the format is stored; its arguments are not expanded.
  static int32_t Journal(ExecMpiUnit* u, int32_t, int32_t, const char16_t* fmt, ...) {
    reinterpret_cast<FakeCtx*>(u)->journal.emplace_back(fmt);
    return 0;
  }
};

// A prepared client state over the caller's objects, as the run prepares it.
struct Client {
  // The state is zeroed before `Prepare` fills it. `Release` in the destructor undoes `Prepare`.
  GridClientState s;
  FakeCtx fake;
  Client(const GridVariant& v, GraphCentr* c, GraphParms* gp, GraphCentrParms* cp, GraphThin* t,
         const int32_t* sub = nullptr, int32_t units = 2) {
    std::memset(&s, 0, sizeof s);
    EXPECT_EQ(GridClient_Prepare(&s, v, c, gp, cp, t, sub), 0);
    s.numUnits = units;
    // `fake` keeps a pointer into `s`, so a `Client` must stay where it was built and must not be
    // copied or moved.
    fake.state = &s;
  }
  ~Client() { GridClient_Release(&s); }
  // Every piece of one message for `unit` up to its empty piece.
  std::vector<GridPiece> Message(int32_t unit) {
    std::vector<GridPiece> out;
    for (int i = 0; i < 20; ++i) {
      void* buf = nullptr;
      int64_t len = -1;
      EXPECT_EQ(GridCentr_ClientSend(fake.ctx(), unit, &buf, &len), 0);
      if (len == 0) return out;
      out.push_back({buf, len});
    }
    ADD_FAILURE() << "no empty piece";
    return out;
  }
  // The client API takes a non-const buffer, hence the `const_cast`. It returns the callback's
  // status, so a refused piece can be checked.
  int32_t Recv(const void* data, int64_t len) { return GridCentr_ClientRecv(fake.ctx(), const_cast<void*>(data), len); }
};

// ---------------------------------------------------------------- pure operations

TEST(GridChunks, CountsRoundUp) {
  // The count is total divided by size, rounded up. For example, 10 items at 4 give 3 chunks,
  // while 0 items give 0 chunks.
  struct Case {
    int32_t total, size, chunks;
  } cases[] = {{10, 4, 3}, {10, 3, 4}, {6, 3, 2}, {1, 4, 1}, {1, 200, 1}, {0, 3, 0}, {7, 1, 7}};
  for (const Case& c : cases) EXPECT_EQ(GridCentr_NumChunks(c.total, c.size), c.chunks) << c.total << "/" << c.size;
}

// The dealt size and the chunks it makes: the chunk count a multiple of the
// units where the items allow, at least the asked number a unit, the items
// spread evenly, never more than the option asks a chunk; one unit, no items
// or one item a chunk change nothing.
TEST(GridChunks, DealtSoThatEveryUnitGetsTheSameShare) {
  // Worked example: 10000 items at 2000 would make 5 chunks for 4 units. Dealing 1250 instead
  // makes 8, a multiple of 4. With 10001 items the deal is 1251, and 8·1251 = 10008 covers them.
  // With 16 chunks a unit the deal is 157, which gives 64 chunks.
  struct Case {
    int32_t total, size, units, perUnit, dealt, chunks;
  } cases[] = {{10000, 2000, 4, 1, 1250, 8}, {10001, 2000, 4, 1, 1251, 8}, {10000, 500, 4, 1, 500, 20},
               {10000, 2000, 1, 1, 2000, 5}, {77, 10, 3, 1, 9, 9},         {450, 200, 3, 1, 150, 3},
               {450, 200, 4, 1, 113, 4},     {3, 2000, 4, 1, 1, 3},        {10, 3, 4, 1, 3, 4},
               {0, 3, 4, 1, 3, 0},           {7, 1, 3, 1, 1, 7},           {1, 200, 8, 1, 1, 1},
               {10000, 2000, 4, 16, 157, 64}, {10000, 100, 4, 16, 100, 100}, {10000, 2000, 1, 16, 2000, 5},
               {30, 2000, 4, 16, 1, 30},      {1000, 2000, 3, 16, 21, 48}};
  for (const Case& c : cases) {
    const int32_t dealt = GridCentr_DealtChunkSize(c.total, c.size, c.units, c.perUnit);
    EXPECT_EQ(dealt, c.dealt) << c.total << "/" << c.size << " on " << c.units << " x" << c.perUnit;
    EXPECT_EQ(GridCentr_NumChunks(c.total, dealt), c.chunks) << c.total << "/" << c.size << " on " << c.units;
  }
  // Units taking chunks in turn: the busiest never has more items than with
  // the undealt chunks, bar one item a chunk from rounding a finer deal.
  auto busiest = [](int32_t total, int32_t size, int32_t units) {
    // Units take chunks in turn, so the busiest unit gets ceil(chunks/units) chunks of `size`,
    // capped at `total`. For example, 10 items at 3 on 4 units make 4 chunks, so the busiest unit
    // has 3 items.
    const int32_t chunks = GridCentr_NumChunks(total, size);
    return std::min<int64_t>(total, static_cast<int64_t>((chunks + units - 1) / units) * size);
  };
  for (int32_t total = 0; total <= 300; ++total)
    for (int32_t size : {1, 2, 3, 7, 50, 2000})
      for (int32_t units = 1; units <= 9; ++units)
        for (int32_t perUnit : {1, kGridNodeChunksPerUnit}) {
          const int32_t dealt = GridCentr_DealtChunkSize(total, size, units, perUnit);
          ASSERT_TRUE(dealt >= 1 && dealt <= size) << total << "/" << size << " on " << units;
          // For several chunks a unit, `perUnit` items of slack are allowed for the rounding of
          // the finer deal.
          ASSERT_LE(busiest(total, dealt, units), busiest(total, size, units) + (perUnit > 1 ? perUnit : 0))
              << total << "/" << size << " on " << units << " x" << perUnit;
        }
}

// Kinds are walked by calling `NextResultKind` from 0 until it returns the variant's `complete`
// value.
TEST(GridKinds, FollowThePresentArraysInKindOrder) {
  Engine e;
  GraphCentrParms p = Defaults();
  p.closeUnwt = 1;
  GraphCentr* c = e.Centr(5, 4, 0, &p);
  std::vector<int32_t> seen;
  for (int32_t k = GridCentr_NextResultKind(kGridPlumvex, c, 0); k < kGridPlumvex.complete;
       k = GridCentr_NextResultKind(kGridPlumvex, c, k))
    seen.push_back(k);
  // Unweighted closeness alone yields five plumvex kinds. These match the five result pieces after
  // the header in the unit test.
  EXPECT_EQ(seen, (std::vector<int32_t>{8, 9, 10, 13, 14}));
  // A negative start behaves like 0 and gives the first present kind.
  EXPECT_EQ(GridCentr_NextResultKind(kGridPlumvex, c, -3), 8);
  // In dorven, the same request carries only kind 15.
  EXPECT_EQ(GridCentr_NextResultKind(kGridDorven, c, 0), 15);
  // Starting past the last kind gives `complete`.
  EXPECT_EQ(GridCentr_NextResultKind(kGridDorven, c, 17), kGridDorven.complete);

  GraphCentrParms q = Defaults();
  // Out-degree is kind 1 and eigenvector is kind 18. Plumvex carries neither, so it returns
  // `complete` at once.
  q.eigenWt = q.degreeOut = 1;  // eigenvector travels in dorven only
  GraphCentr* d = e.Centr(5, 4, 0, &q);
  EXPECT_EQ(GridCentr_NextResultKind(kGridDorven, d, 0), 1);
  EXPECT_EQ(GridCentr_NextResultKind(kGridDorven, d, 1), 18);
  EXPECT_EQ(GridCentr_NextResultKind(kGridPlumvex, d, 0), kGridPlumvex.complete);
}

TEST(GridSums, MissingValuesComeThroughTheAdditionsByTheirBits) {
  double missing;
  std::memcpy(&missing, &kMissing, sizeof missing);
  double to[] = {0.0, 1.5, missing, 0.0};
  const double from[] = {missing, 2.0, 0.0, 0.25};
  GridCentr_AddDoubles(to, from, 4);
  EXPECT_EQ(Bits(to[0]), kMissing);
  EXPECT_EQ(to[1], 3.5);
  EXPECT_EQ(Bits(to[2]), kMissing);
  EXPECT_EQ(to[3], 0.25);
}

// The third argument is the no-path rule. Under rule 0 a node that reaches nothing becomes
// missing. Rule 2 instead uses (n-1)/(n·u) with u unreached nodes: 2/(3·2) for node 2.
TEST(GridFinish, ClosenessRulesOnAnIsolatedNodeAndRefusals) {
  // Node 2 of 3 is isolated: distance sum 0, both others unreached.
  const int32_t unreached[] = {1, 1, 2};
  {
    double clo[] = {1.0, 1.0, 0.0};
    ASSERT_EQ(GridCentr_FinishCloseness(3, 0, 0, clo, nullptr, nullptr, nullptr, unreached, 0), 0);
    EXPECT_EQ(Bits(clo[2]), kMissing);        // c = 1: nothing reached
    EXPECT_DOUBLE_EQ(clo[0], 1.0 * 1.0 / 2);  // (c-1)/S scaled by (c-1)/(N-1)
  }
  {
    double clo[] = {1.0, 1.0, 0.0};
    ASSERT_EQ(GridCentr_FinishCloseness(3, 0, 2, clo, nullptr, nullptr, nullptr, unreached, 0), 0);
    EXPECT_EQ(clo[2], 2.0 / (3.0 * 2));  // (n - 1) / (n * u)
    EXPECT_EQ(clo[0], 2.0 / 4.0);
  }
  double clo[] = {0.0};
  const int32_t none[] = {0};
  // Rule 3 is refused, as `GridCentr_Run` refuses `closeNoPath` 3 in the argument test.
  EXPECT_EQ(GridCentr_FinishCloseness(1, 0, 3, clo, nullptr, nullptr, nullptr, none, 0), QV_ARGERROR);
  EXPECT_EQ(GridCentr_FinishCloseness(1, 1, 0, clo, nullptr, clo, none, none, 0), QV_ARGERROR);
}

// Stats printing tolerates a null handler. A speed line appears only once its time entry is
// non-zero: setting the get-from-client time brings out the get speed alone.
TEST(GridStats, LinesOnlyWithALogHandlerAndSpeedsOnlyWithTheirTime) {
  ExecMpiStats st;
  std::memset(&st, 0, sizeof st);
  GridClient_PrintStats(nullptr, st, 2);  // no handler, nothing to crash on
  FormatLog none;
  GridClient_PrintStats(&none.base, st, 2);
  EXPECT_TRUE(none.Has(u"totalBytesBetweenUnits"));
  EXPECT_TRUE(none.Has(u"max real time in procData"));
  EXPECT_FALSE(none.Has(u"get speed"));
  EXPECT_FALSE(none.Has(u"send speed"));
  st.real[QV_MPIEX_GETFROMCLIENT] = 10;
  FormatLog get;
  GridClient_PrintStats(&get.base, st, 2);
  EXPECT_TRUE(get.Has(u"get speed"));
  EXPECT_FALSE(get.Has(u"send speed"));
}

// ---------------------------------------------------------------- client callbacks

class GridClientTest : public ::testing::Test {
 protected:
  Engine e;
  GraphCentrParms cp = Defaults();
};

// Every broadcast starts with the problem header and the two parameter images. Dorven then sends
// subgraph ids, froms and tos, plus one array for each weight present. Plumvex always sends a
// first-weight array, filled with ones when the graph has none, which is why both variants give 6
// pieces without weights.
TEST_F(GridClientTest, BroadcastPiecesByVariantAndWeights) {
  const std::vector<Engine::Link> links = {{0, 1, 2.0, 5.0}, {1, 2, 3.0, 7.0}};
  const int32_t sub[] = {0, 0, 1};
  cp.closeWt = 1;
  struct Case {
    const GridVariant* v;
    bool weights, weights2;
    size_t pieces;
  } cases[] = {{&kGridDorven, false, false, 6}, {&kGridDorven, true, false, 7}, {&kGridDorven, true, true, 8},
               {&kGridPlumvex, false, false, 6}, {&kGridPlumvex, true, true, 7}};
  for (const Case& k : cases) {
    GraphParms* gp = e.Parms(0, k.weights, k.weights2);
    GraphThin* t = e.Thin(gp, links);
    // Weights are removed from the thin graph after `AddLink` stored them, so the client sees no
    // weight array.
    if (!k.weights) t->weight = nullptr;
    GraphCentr* c = e.Centr(3, 2, 0, &cp);
    Client cl(*k.v, c, gp, &cp, t, sub);
    const std::vector<GridPiece> b = cl.Message(-1);
    ASSERT_EQ(b.size(), k.pieces) << k.v->poolName << k.weights << k.weights2;
    EXPECT_EQ(b[0].len, k.v->problemBytes);
    EXPECT_EQ(b[1].len, GRAPHPARMS_IMAGE_BYTES);
    EXPECT_EQ(b[2].len, GRAPHCENTRPARMS_IMAGE_BYTES);
    // The header's `weights` flag is checked only for dorven.
    const int32_t flag = static_cast<const GridProblemHeader*>(b[0].data)->weights;
    if (k.v == &kGridDorven) {
      EXPECT_EQ(flag, k.weights ? 1 : 0);
    }
    // plumvex without weights sends one per link.
    if (k.v == &kGridPlumvex && !k.weights) {
      const auto* w = static_cast<const double*>(b[5].data);
      EXPECT_EQ(b[5].len, 16);
      EXPECT_EQ(w[0], 1.0);
      EXPECT_EQ(w[1], 1.0);
    }
    if (k.weights2) {
      EXPECT_EQ(static_cast<const double*>(b.back().data)[1], 7.0);
    }
    // After the broadcast is handed out once, a second request gets an empty message at once.
    EXPECT_TRUE(cl.Message(-1).empty());  // handed out once
  }
}

// Five nodes at 2 make 3 chunks. Ids are handed out in request order whatever the unit asking.
// After that, id 3 (equal to `numChunks`) is the end marker, returned to every later request.
TEST_F(GridClientTest, ChunkIdsInTurnThenTheEndMarkerForEveryLaterRequest) {
  GraphParms* gp = e.Parms(0, false, false);
  GraphThin* t = e.Thin(gp, {{0, 1, 1, 1}, {1, 2, 1, 1}, {2, 3, 1, 1}, {3, 4, 1, 1}});
  cp.closeUnwt = 1;
  cp.chunkSizeNodes = 2;
  GraphCentr* c = e.Centr(5, 4, 0, &cp);
  Client cl(kGridPlumvex, c, gp, &cp, t);
  ASSERT_EQ(cl.s.numChunks, 3);
  std::vector<int32_t> ids;
  for (int32_t unit : {0, 1, 0, 1, 0}) {
    const std::vector<GridPiece> m = cl.Message(unit);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0].len, 4);
    ids.push_back(*static_cast<const int32_t*>(m[0].data));
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 3, 3}));
}

// A unit's result message for a client: the header, then one piece per kind.
struct Result {
  // The pieces point into `h` and the inner vectors, so a `Result` must not be copied once built.
  GridResultHeader h = {};
  std::vector<std::vector<double>> dbl;
  std::vector<std::vector<int32_t>> i32;
  std::vector<GridPiece> pieces;
  Result(const GridVariant& v, const GraphCentr* c, int32_t unit, int32_t n, int32_t m, double value) {
    h.unitId = unit;
    h.n = n;
    h.m = m;
    pieces.push_back({&h, v.resultBytes});
    for (int32_t k = GridCentr_NextResultKind(v, c, 0); k < v.complete; k = GridCentr_NextResultKind(v, c, k)) {
      // `GridKind_Count` gives each kind's element count from n and m. Integer kinds get `value`
      // truncated.
      const int64_t count = GridKind_Count(v.kinds[k], n, m);
      if (v.kinds[k].elem == GridElem::kInt) {
        i32.emplace_back(static_cast<size_t>(count), static_cast<int32_t>(value));
        pieces.push_back({i32.back().data(), count * 4});
      } else {
        dbl.emplace_back(static_cast<size_t>(count), value);
        pieces.push_back({dbl.back().data(), count * 8});
      }
    }
    // Moving an inner vector keeps its buffer, so the pieces stay valid.
  }
};

// Unit 0 sends 1.0 and unit 1 sends 2.0, and the client adds them: 1 + 2 gives the expected 3 in
// both checked arrays. A `recvState` of 0 after each whole message means the next piece is read as
// a new header.
TEST_F(GridClientTest, ResultsAreAddedOnlyWhenWholeAndTheirHeaderFits) {
  GraphParms* gp = e.Parms(0, false, false);
  GraphThin* t = e.Thin(gp, {{0, 1, 1, 1}, {1, 2, 1, 1}});
  cp.closeUnwt = cp.betweenUnwt = 1;
  GraphCentr* c = e.Centr(3, 2, 0, &cp);
  {
    Client cl(kGridPlumvex, c, gp, &cp, t);
    for (int32_t unit : {0, 1}) {
      Result r(kGridPlumvex, c, unit, 3, 2, 1.0 + unit);
      for (const GridPiece& p : r.pieces) ASSERT_EQ(cl.Recv(p.data, p.len), 0);
      EXPECT_EQ(cl.s.recvState, 0);
    }
    EXPECT_EQ(c->betweenUnwt[2], 3.0);
    EXPECT_EQ(c->unreachedOutUnwt[1], 3);
    EXPECT_FALSE(cl.s.failed);
  }
  struct Case {
    const char* name;
    int32_t unit, n, status;
    int64_t shortBy;  // bytes taken off the second piece
  } cases[] = {{"more nodes", 0, 4, 0, 0}, {"unit out of range", 2, 3, 0, 0}, {"stopped early", 0, 3, 1, 0},
               {"short piece", 0, 3, 0, 8}};
  // Each bad message comes from a fresh `GraphCentr`: too many nodes, a unit id equal to
  // `numUnits`, a nonzero status, or a second piece 8 bytes short. The last piece is still refused
  // and nothing is added, so a rejected message never changes the sums.
  for (const Case& k : cases) {
    GraphCentr* fresh = e.Centr(3, 2, 0, &cp);
    Client cl(kGridPlumvex, fresh, gp, &cp, t);
    Result r(kGridPlumvex, fresh, k.unit, k.n, 2, 5.0);
    r.h.status = k.status;
    r.pieces[1].len -= k.shortBy;
    int32_t last = 0;
    for (const GridPiece& p : r.pieces) last = cl.Recv(p.data, p.len);
    EXPECT_EQ(last, QV_ARGERROR) << k.name;
    EXPECT_NE(cl.s.failed, 0) << k.name;
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(fresh->betweenUnwt[i], 0.0) << k.name;
  }
}

// With no kind requested, a header of 16 bytes (four int32 fields) completes a dorven message, and
// the receive state returns to 0.
TEST_F(GridClientTest, NothingThatTravelsGivesTheHeaderAlone) {
  GraphParms* gp = e.Parms(0, false, false);
  GraphThin* t = e.Thin(gp, {{0, 1, 1, 1}});
  GraphCentrParms none = Defaults();  // no request at all
  GraphCentr* c = e.Centr(2, 1, 0, &none);
  const int32_t sub[] = {0, 0};
  Client cl(kGridDorven, c, gp, &none, t, sub);
  GridResultHeader h = {1, 0, 2, 1, 0, 0, {}};
  EXPECT_EQ(cl.Recv(&h, 16), 0);
  EXPECT_EQ(cl.s.recvState, 0);
}

// The refusals are: no thin graph, no graph parameters, a zero node chunk size, rule 3, and dorven
// without subgraph ids. No "numUnits" line is logged, which shows each refusal comes before the
// run prints its options.
TEST_F(GridClientTest, ArgumentsAreRefusedBeforeTheExecutorStarts) {
  GraphParms* gp = e.Parms(0, false, false);
  GraphThin* t = e.Thin(gp, {{0, 1, 1, 1}});
  cp.closeWt = 1;
  GraphCentr* c = e.Centr(2, 1, 0, &cp);
  FormatLog log;
  e.SetLog(&log.base);
  GraphCentrParms zero = cp, rule = cp;
  zero.chunkSizeNodes = 0;
  rule.closeNoPath = 3;
  EXPECT_EQ(GridCentr_Run(kGridPlumvex, c, gp, &cp, nullptr, nullptr), QV_ARGERROR);
  EXPECT_EQ(GridCentr_Run(kGridPlumvex, c, nullptr, &cp, t, nullptr), QV_ARGERROR);
  EXPECT_EQ(GridCentr_Run(kGridPlumvex, c, gp, &zero, t, nullptr), QV_ARGERROR);
  EXPECT_EQ(GridCentr_Run(kGridPlumvex, c, gp, &rule, t, nullptr), QV_ARGERROR);
  EXPECT_EQ(GridCentr_Run(kGridDorven, c, gp, &cp, t, nullptr), QV_ARGERROR);  // no subgraph ids
  EXPECT_FALSE(log.Has(u"numUnits"));
  e.SetLog(nullptr);
}

// The refusal comes before any journal line.
TEST_F(GridClientTest, OnlyAComputeUnitComputes) {
  FakeCtx fake;  // says it is not a compute unit
  EXPECT_EQ(GridCentr_UnitCompute(kGridPlumvex, fake.ctx()), QV_ARGERROR);
  EXPECT_EQ(GridCentr_UnitCompute(kGridDorven, fake.ctx()), QV_ARGERROR);
  EXPECT_TRUE(fake.journal.empty());
}

// ---------------------------------------------------------------- whole runs

std::vector<Engine::Link> RandomLinks(int32_t n, int32_t m, uint32_t seed) {
  // A fixed seed makes the links repeat from run to run. Self-links and repeated pairs can occur,
  // and both weights are whole numbers from 1 to 9.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int32_t> node(0, n - 1);
  std::uniform_int_distribution<int32_t> w(1, 9);
  std::vector<Engine::Link> links;
  for (int32_t i = 0; i < m; ++i) links.push_back({node(rng), node(rng), double(w(rng)), double(w(rng))});
  return links;
}

// Double arrays equal to 1e-12 relative (bitwise when `exact`), integer
// arrays equal, for every kind the variant carries.
void ExpectSame(const GridVariant& v, const GraphCentr* want, const GraphCentr* got, bool exact, const char* what) {
  // Kinds are walked by the expected object. The pointers to members in the kind select the array
  // on both objects.
  for (int32_t k = GridCentr_NextResultKind(v, want, 0); k < v.complete; k = GridCentr_NextResultKind(v, want, k)) {
    const GridKind& kd = v.kinds[k];
    const int64_t count = GridKind_Count(kd, want->n, want->m);
    for (int64_t i = 0; i < count; ++i) {
      if (kd.elem == GridElem::kInt) {
        EXPECT_EQ((want->*kd.i32)[i], (got->*kd.i32)[i]) << what << " kind " << k << " at " << i;
        continue;
      }
      const double a = (want->*kd.dbl)[i], b = (got->*kd.dbl)[i];
      // Missing values are compared by bits even in tolerance mode, since a tolerance does not
      // apply to that pattern.
      if (exact || Bits(a) == kMissing)
        EXPECT_EQ(Bits(a), Bits(b)) << what << " kind " << k << " at " << i << ": " << a << " vs " << b;
      else
        EXPECT_NEAR(a, b, 1e-12 * std::max(1.0, std::fabs(a))) << what << " kind " << k << " at " << i;
    }
  }
}

class GridRunTest : public ::testing::Test {
 protected:
  // `g_units` is restored so the next test starts with 2 units.
  void TearDown() override { g_units = 2; }
  Engine e;
};

// Each case is run twice through `CalcCentrality`: once in a single process and once with `grid`
// set. It is compared within tolerance, while `maxDistWt` must match exactly. The fields are
// direction, no-path rule, betweenness normalisation, unit count and node chunk size.
TEST_F(GridRunTest, NodeChunksEqualTheSingleProcessPass) {
  // Node 13 is isolated (its self-link is dropped); the one- and two-node
  // graphs make the betweenness divisor 0.
  std::vector<Engine::Link> big = RandomLinks(12, 20, 7);
  big.push_back({13, 13, 1, 1});
  struct Case {
    std::vector<Engine::Link> links;
    int32_t direction, rule, norm, units, chunk;
    bool weights2;
  } cases[] = {{big, 0, 0, 1, 3, 3, false}, {big, 0, 2, 1, 4, 100, true}, {big, 1, 1, 0, 2, 1, false},
               {big, 1, 0, 1, 1, 5, true},  {{{0, 0, 1, 1}}, 0, 0, 1, 2, 1, false},
               {{{0, 1, 2, 2}}, 0, 2, 1, 4, 1, false}};
  for (const Case& k : cases) {
    g_units = k.units;
    GraphParms* gp = e.Parms(k.direction, true, k.weights2);
    GraphThin* t = e.Thin(gp, k.links);
    // The second weight is removed when a case does not use it.
    if (!k.weights2) t->weight2 = nullptr;
    Graph* g = e.Build(t, gp);
    // n and m are read from the built graph, because dropped self-links change the link count.
    const int32_t n = e.g()->QVGR_Graph_GetNumNodes(g), m = e.g()->QVGR_Graph_GetNumLinks(g);
    GraphCentrParms p = Defaults();
    p.closeWt = p.closeUnwt = p.betweenWt = p.betweenUnwt = p.linkBetweenWt = p.linkBetweenUnwt = 1;
    p.closeNoPath = k.rule;
    p.betweenNorm = k.norm;
    p.chunkSizeNodes = k.chunk;
    GraphCentr* want = e.Centr(n, m, 1, &p);
    ASSERT_EQ(e.c()->QVGR_GraphCentr_CalcCentrality(g, t, gp, want, &p, -1, nullptr), 0);
    GraphCentr* got = e.Centr(n, m, 1, &p);
    GraphCentrParms q = p;
    q.grid = 1;
    ASSERT_EQ(e.c()->QVGR_GraphCentr_CalcCentrality(g, t, gp, got, &q, -1, nullptr), 0);
    const std::string what = "n=" + std::to_string(n) + " dir=" + std::to_string(k.direction) +
                             " rule=" + std::to_string(k.rule) + " units=" + std::to_string(k.units);
    ExpectSame(kGridPlumvex, want, got, false, what.c_str());
    EXPECT_EQ(got->maxDistWt, want->maxDistWt) << what;
  }
}

// Each cluster is a chain with weights 1+i, closed by one extra link when it has more than two
// nodes. The grid dorven run must reproduce `CalcCentralityDecomp2` bit for bit for every unit and
// chunk pair.
TEST_F(GridRunTest, SubgraphChunksGiveTheSingleProcessBits) {
  // Ten clusters of random sizes, some a single node; every metric.
  std::mt19937 rng(3);
  std::vector<int32_t> sub;
  std::vector<Engine::Link> links;
  for (int32_t c = 0; c < 10; ++c) {
    const int32_t size = 1 + static_cast<int32_t>(rng() % 6), first = static_cast<int32_t>(sub.size());
    for (int32_t i = 0; i < size; ++i) sub.push_back(c);
    for (int32_t i = 0; i + 1 < size; ++i) links.push_back({first + i, first + i + 1, 1.0 + i, 2.0});
    if (size > 2) links.push_back({first, first + size - 1, 3.0, 1.0});
  }
  const auto n = static_cast<int32_t>(sub.size());
  for (int32_t direction : {0, 1}) {
    GraphParms* gp = e.Parms(direction, true, false);
    GraphThin* t = e.Thin(gp, links);
    ASSERT_EQ(t->numNodes, n);
    GraphCentrParms p = Defaults();
    p.degreeOut = p.closeWt = p.closeUnwt = p.betweenWt = p.betweenUnwt = p.influenceWt = p.influenceUnwt = 1;
    p.clusterCoef = p.pageRankWt = p.pageRankUnwt = 1;
    // Eigenvector is requested only for undirected graphs; in-degree, hub and authority only for
    // directed ones.
    if (direction == 0) p.eigenWt = p.eigenUnwt = 1;
    else p.degreeIn = p.hubWt = p.hubUnwt = p.authWt = p.authUnwt = 1;
    GraphCentr* want = e.Centr(n, t->numLinks, 0, &p);
    ASSERT_EQ(e.c()->QVGR_GraphCentr_CalcCentralityDecomp2(e.inst(), t, gp, want, &p, direction, sub.data(), 0,
                                                           nullptr),
              0);
    // The pairs are (units, subgraphs a chunk). A chunk of 200 exceeds the 10 subgraphs, so the
    // deal must shrink it.
    for (auto [units, chunk] : {std::pair{1, 1}, {3, 3}, {4, 4}, {2, 200}}) {
      g_units = units;
      GraphCentrParms q = p;
      q.chunkSizeGraphs = chunk;
      GraphCentr* got = e.Centr(n, t->numLinks, 0, &q);
      ASSERT_EQ(GridCentr_Run(kGridDorven, got, gp, &q, t, sub.data()), 0);
      const std::string what = "dir=" + std::to_string(direction) + " units=" + std::to_string(units) +
                               " chunk=" + std::to_string(chunk);
      ExpectSame(kGridDorven, want, got, true, what.c_str());
    }
  }
}

TEST_F(GridRunTest, UnitsJournalTheirChunksAndTheRunPrintsItsOptions) {
  // The journal directory is named after the process id and emptied first. The environment
  // variable points the units at it, and unit 0 writes `grid-unit-0.log` there.
  const std::string dir = std::filesystem::temp_directory_path() / ("gridmod." + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  setenv("NODRIX_GRID_JOURNAL", dir.c_str(), 1);
  // With one unit the deal keeps 4 subgraphs a chunk. Ten subgraphs of two nodes then make chunk 2
  // hold subgraphs 8 and 9.
  g_units = 1;
  std::vector<int32_t> sub;
  std::vector<Engine::Link> links;
  for (int32_t c = 0; c < 10; ++c) {
    sub.push_back(c);
    sub.push_back(c);
    links.push_back({2 * c, 2 * c + 1, 1, 1});
  }
  GraphParms* gp = e.Parms(0, false, false);
  GraphThin* t = e.Thin(gp, links);
  GraphCentrParms p = Defaults();
  p.degreeOut = 1;
  p.chunkSizeGraphs = 4;
  p.logLevel = 0;  // the run's options and statistics are text lines at any log level
  GraphCentr* c = e.Centr(20, 10, 0, &p);
  FormatLog log;
  e.SetLog(&log.base);
  ASSERT_EQ(GridCentr_Run(kGridDorven, c, gp, &p, t, sub.data()), 0);
  e.SetLog(nullptr);
  // Every line the run printed came at the text level.
  EXPECT_EQ(std::count(log.levels.begin(), log.levels.end(), LOG_LEVEL_TEXT), static_cast<long>(log.levels.size()));
  // The variable is cleared before the checks, so a failing check cannot leave later runs
  // journalling.
  unsetenv("NODRIX_GRID_JOURNAL");
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ(c->degreeOut[i], 1);
  std::ifstream in(dir + "/grid-unit-0.log");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find("Compute(unitId=0, chunkId=2) 2 subgraphs of 10. Beg=8 End=9."), std::string::npos)
      << text.str();
  for (const char16_t* line : {u"numUnits", u"numChunks", u"VELMAR OPT chunkSizeGraphs", u"totalBytesGetFromClient"})
    EXPECT_TRUE(log.Has(line)) << std::string(line, line + std::char_traits<char16_t>::length(line));
  std::filesystem::remove_all(dir);
}

// Four units share three chunks of one node, so one unit's first chunk message is the end marker.
// The run has no log handler set and must still match bit for bit.
TEST_F(GridRunTest, MoreUnitsThanChunksAndNoLogHandler) {
  g_units = 4;
  GraphParms* gp = e.Parms(0, false, false);
  GraphThin* t = e.Thin(gp, {{0, 1, 1, 1}, {1, 2, 1, 1}});
  Graph* g = e.Build(t, gp);
  GraphCentrParms p = Defaults();
  p.betweenUnwt = 1;
  GraphCentr* want = e.Centr(3, 2, 1, &p);
  ASSERT_EQ(e.c()->QVGR_GraphCentr_CalcCentrality(g, t, gp, want, &p, -1, nullptr), 0);
  p.grid = 1;  // three chunks of one node: one unit gets only the end marker
  GraphCentr* got = e.Centr(3, 2, 1, &p);
  ASSERT_EQ(e.c()->QVGR_GraphCentr_CalcCentrality(g, t, gp, got, &p, -1, nullptr), 0);
  ExpectSame(kGridPlumvex, want, got, true, "4 units");
}

}  // namespace
