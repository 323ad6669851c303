// Calls that fail never read as a success: an output that cannot be written,
// out of memory at any allocation, a signal, an output over an input of the
// call and a links data set without rows all end with an error line, the
// failing status and exit status, and every output of the call as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

constexpr const char* kOld = "old\n";
constexpr const char* kLinks = "from_id,to_id,weight\n0,1,1\n1,2,2\n2,0,1\n2,3,1\n3,4,2\n4,5,1\n5,3,1\n6,7,1\n";
constexpr const char* kSupply = "id,weight\n0,2\n1,0\n2,0\n3,0\n4,0\n5,-2\n6,1\n7,-1\n";

// One call per family and the output members it writes; `out.` is the
// library the outputs go to.
struct Family {
  const char* name;
  const char* program;
  std::vector<std::string> outputs;
};

const std::vector<Family>& Families() {
  static const std::vector<Family> f = {
      {"CONCOMP", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes OUT_LINKS=out.olinks; CONCOMP;", {"nodes", "olinks"}},
      {"BICONCOMP", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes OUT_LINKS=out.olinks; BICONCOMP;",
       {"nodes", "olinks"}},
      {"CENTRALITY",
       "NODRIX DATA_LINKS=links OUT_NODES=out.nodes OUT_LINKS=out.olinks; CENTRALITY DEGREE=OUT CLOSE=BOTH "
       "BETWEEN=BOTH;",
       {"nodes", "olinks"}},
      {"CLIQUE", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; CLIQUE OUT=out.cl;", {"nodes", "cl"}},
      {"CORE", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; CORE;", {"nodes"}},
      {"CYCLE", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; CYCLE MODE=GET_ALL_CYCLES OUT=out.cy;", {"nodes", "cy"}},
      {"SUMMARY",
       "NODRIX DATA_LINKS=links OUT_NODES=out.nodes NTHREADS=2; SUMMARY OUT=out.sum SHORTPATH=BOTH CONCOMP=2;",
       {"nodes", "sum"}},
      {"TRANSITIVE_CLOSURE", "NODRIX DATA_LINKS=links GRAPH_DIRECTION=DIRECTED; TRANSITIVE_CLOSURE OUT=out.tc;",
       {"tc"}},
      {"MINSPANTREE", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; MINSPANTREE OUT=out.mst;", {"nodes", "mst"}},
      {"NETFLOW_MINCOST",
       "NODRIX DATA_LINKS=links DATA_NODES=supply GRAPH_DIRECTION=DIRECTED OUT_LINKS=out.olinks; NETFLOW_MINCOST;",
       {"olinks"}},
      {"LAYOUT_GRIP", "NODRIX DATA_LINKS=links OUT_NODES=out.nodes LAYOUT_GRIP=1;", {"nodes"}},
  };
  return f;
}

class FailedCalls : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (dir_.empty()) return;
    out_ = dir_ + "/out";
    ASSERT_EQ(::mkdir(out_.c_str(), 0700), 0);
    WriteFile("links.csv", kLinks);
    WriteFile("supply.csv", kSupply);
  }
  void TearDown() override {
    if (mounted_) ::umount(out_.c_str());
    ProgramTest::TearDown();
  }

  Outcome Run(const std::string& program, const std::string& env = "") {
    return Nodrix(program, env, "--lib out=" + Quote(out_));
  }
  // Every output member of `f` holds "old".
  void FillOld(const Family& f) {
    for (const std::string& m : f.outputs) std::ofstream(out_ + "/" + m + ".csv") << kOld;
  }
  // The output members are still "old" and no temporary is left anywhere.
  void ExpectUntouched(const Family& f, const std::string& where) {
    for (const std::string& m : f.outputs) EXPECT_EQ(Slurp(out_ + "/" + m + ".csv"), kOld) << m << "\n" << where;
    for (const std::string& d : {dir_, out_}) EXPECT_EQ(Hidden(d), std::vector<std::string>{}) << where;
  }
  static std::vector<std::string> Hidden(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != ".." && n[0] == '.') names.push_back(n);
      }
      ::closedir(d);
    }
    return names;
  }
  // Mounts a small tmpfs on the output library and fills it up; false when
  // this process may not mount.
  bool MountFullFileSystem() {
    if (::mount("tmpfs", out_.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
    mounted_ = true;
    return true;
  }
  void FillUp() {
    std::ofstream fill(out_ + "/fill");
    const std::string block(4096, 'x');
    for (int i = 0; i < 64 && fill; ++i) fill << block << std::flush;
  }

  std::string out_;
  bool mounted_ = false;
};

void ExpectWriteError(const Outcome& r, const std::string& where) {
  EXPECT_EQ(r.status, 1) << where;
  EXPECT_TRUE(Has(r.macros, "_QZNODRIXST_=STATUS=ERROR")) << where;
  EXPECT_TRUE(Has(r.log, "ERROR: Data set out.")) << where;
  EXPECT_TRUE(Has(r.log, ": No space left on device.\n")) << where;
  EXPECT_FALSE(Has(r.log, "unknown return code")) << where;
}

// A write failure injected at the data set layer: the outputs share 20
// bytes, so the first output's first flush fails.
TEST_F(FailedCalls, AnOutputThatCannotBeWrittenEndsTheCallAndKeepsEveryOutput) {
  for (const Family& f : Families()) {
    FillOld(f);
    const Outcome r = Run(f.program, "NODRIX_DS_FAIL_BYTES=20");
    const std::string where = std::string(f.name) + "\n" + r.log + r.err;
    ExpectWriteError(r, where);
    ExpectUntouched(f, where);
  }
}

// The same on a file system that is really full, where this process may
// mount one.
TEST_F(FailedCalls, AFullFileSystemEndsTheCallAndKeepsEveryOutput) {
  if (!MountFullFileSystem()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
  for (const Family& f : Families()) {
    ::unlink((out_ + "/fill").c_str());
    FillOld(f);
    FillUp();
    const Outcome r = Run(f.program);
    const std::string where = std::string(f.name) + "\n" + r.log + r.err;
    ExpectWriteError(r, where);
    ExpectUntouched(f, where);
  }
}

// The outputs of a call are all or nothing: the first output written
// completely, a later one refused, and neither replaces its file.
TEST_F(FailedCalls, AFailingLaterOutputLeavesTheEarlierOnesAsTheyWere) {
  ASSERT_EQ(::mkdir((out_ + "/olinks.csv").c_str(), 0700), 0);  // OUT_LINKS cannot be created
  for (const char* name : {"BICONCOMP", "CENTRALITY", "CONCOMP"}) {
    for (const Family& f : Families()) {
      if (f.name != std::string(name)) continue;
      std::ofstream(out_ + "/nodes.csv") << kOld;
      const Outcome r = Run(f.program);
      const std::string where = std::string(f.name) + "\n" + r.log + r.err;
      EXPECT_EQ(r.status, 1) << where;
      EXPECT_TRUE(Has(r.macros, "_QZNODRIXST_=STATUS=ERROR")) << where;
      EXPECT_TRUE(Has(r.log, "ERROR: Data set out.olinks cannot be created: Is a directory.\n")) << where;
      EXPECT_EQ(Slurp(out_ + "/nodes.csv"), kOld) << where;
      EXPECT_EQ(Hidden(out_), std::vector<std::string>{}) << where;
    }
  }
}

// Out of memory at the allocation points of a few calls, every allocation
// from that point on failing: an error line, STATUS=OUT_OF_MEMORY, exit 2 and
// the outputs as they were (no leak under the sanitizers, whose reports fail
// the run). Every point of CONCOMP, every fourth of the others; under the
// sanitizers, whose runs are slower, a quarter of those.
TEST_F(FailedCalls, OutOfMemoryAtEveryPointEndsAsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kScale = 4;
#else
  constexpr int kScale = 1;
#endif
  const struct {
    const char* name;
    int stride;
  } calls[] = {{"CONCOMP", 1}, {"BICONCOMP", 4}, {"CENTRALITY", 4}, {"SUMMARY", 4}};
  for (const auto& call : calls) {
    const char* name = call.name;
    const Family* f = nullptr;
    for (const Family& g : Families())
      if (g.name == std::string(name)) f = &g;
    ASSERT_NE(f, nullptr);
    int k = 1;
    for (; k < 5000; k += call.stride * kScale) {
      FillOld(*f);
      const Outcome r = Run(f->program, "NODRIX_FAIL_ALLOC=" + std::to_string(k) + " NODRIX_FAIL_ALLOC_KEEP=1");
      const std::string where = std::string(name) + " K=" + std::to_string(k) + "\n" + r.log + r.err;
      if (r.status == 0) {
        EXPECT_TRUE(Has(r.macros, "_QZNODRIXST_=STATUS=OK")) << where;
        break;  // past the call's last allocation
      }
      ASSERT_EQ(r.status, 2) << where;
      EXPECT_EQ(StatusOf(r).substr(0, 20), "STATUS=OUT_OF_MEMORY") << where;
      EXPECT_TRUE(Has(r.log, "ERROR: ")) << where;
      EXPECT_FALSE(Has(r.err, "Sanitizer")) << where;
      ExpectUntouched(*f, where);
    }
    EXPECT_LT(k, 5000) << name << ": the call never completed";
  }
}

// A call that runs out of memory after a good one sets its own status.
TEST_F(FailedCalls, OutOfMemoryInASecondCallSetsItsStatus) {
  const std::string program =
      "NODRIX DATA_LINKS=links OUT_NODES=out.first; CONCOMP; NODRIX DATA_LINKS=links OUT_NODES=out.nodes; CONCOMP;";
  const Outcome good = Run(program, "NODRIX_FAIL_ALLOC=1000000");
  ASSERT_EQ(good.status, 0) << good.log;
  // The first allocation of the second call: one past the first call's own.
  const int first = FirstPastLastAllocation([&](int k) {
    return Run("NODRIX DATA_LINKS=links OUT_NODES=out.first; CONCOMP;",
               "NODRIX_FAIL_ALLOC=" + std::to_string(k) + " NODRIX_FAIL_ALLOC_KEEP=1");
  });
  ASSERT_GT(first, 0);
  for (int k = first; k < first + 4; ++k) {
    const Outcome r = Run(program, "NODRIX_FAIL_ALLOC=" + std::to_string(k) + " NODRIX_FAIL_ALLOC_KEEP=1");
    const std::string where = "K=" + std::to_string(k) + "\n" + r.log + r.err;
    EXPECT_EQ(r.status, 2) << where;
    EXPECT_EQ(StatusOf(r).substr(0, 20), "STATUS=OUT_OF_MEMORY") << where;
    EXPECT_TRUE(Has(r.log, "ERROR: Out of memory.\n")) << where;
  }
}

// A links data set with a header and no rows is an error, not a call that
// succeeds and leaves the outputs of an earlier run in place.
TEST_F(FailedCalls, ALinksDataSetWithoutRowsIsAnError) {
  WriteFile("empty.csv", "from_id,to_id,weight\n");
  const Family f{"CONCOMP", "NODRIX DATA_LINKS=empty OUT_NODES=out.nodes OUT_LINKS=out.olinks; CONCOMP;",
                 {"nodes", "olinks"}};
  FillOld(f);
  const Outcome r = Run(f.program);
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_TRUE(Has(r.macros, "_QZNODRIXST_=STATUS=ERROR")) << r.log;
  EXPECT_TRUE(Has(r.log, "ERROR: The DATA_LINKS data set has no observations.\n")) << r.log;
  ExpectUntouched(f, r.log);
}

// An output data set that is an input of the same call is refused before
// the call reads anything, whichever is named first and however it is named.
TEST_F(FailedCalls, AnOutputOverAnInputOfTheCallIsRefused) {
  WriteFile("nodesin.csv", "id\n0\n1\n2\n3\n4\n5\n6\n7\n");
  const struct {
    const char* program;
    const char* output;
    const char* input;
  } cases[] = {
      {"NODRIX DATA_LINKS=links OUT_LINKS=links; CONCOMP;", "links", "links"},
      {"NODRIX OUT_LINKS=Links DATA_LINKS=links LOGLEVEL=1; CONCOMP;", "Links", "links"},
      {"NODRIX DATA_LINKS=links DATA_NODES=nodesin OUT_NODES=nodesin; CONCOMP;", "nodesin", "nodesin"},
      {"NODRIX DATA_LINKS=links OUT_NODES=out.x; SUMMARY OUT='@/links.csv';", "@/links.csv", "links"},
  };
  for (const auto& c : cases) {
    std::string program = c.program, output = c.output;
    for (std::string* s : {&program, &output})
      if (const size_t at = s->find('@'); at != std::string::npos) s->replace(at, 1, dir_);
    const Outcome r = Run(program);
    const std::string where = program + "\n" + r.log + r.err;
    EXPECT_EQ(r.status, 1) << where;
    EXPECT_TRUE(Has(r.macros, "_QZNODRIXST_=STATUS=ERROR")) << where;
    EXPECT_TRUE(Has(r.log, "ERROR: The output data set " + output + " is the input data set " + c.input +
                               " of the same call")) << where;
    EXPECT_FALSE(Has(r.log, "Running NODRIX")) << where;
    EXPECT_EQ(Slurp(dir_ + "/links.csv"), kLinks) << where;
    EXPECT_EQ(Slurp(dir_ + "/nodesin.csv"), "id\n0\n1\n2\n3\n4\n5\n6\n7\n") << where;
  }
}

// Two outputs of the call that name one file, under any spelling or through
// a symbolic link, are refused before the call reads anything; the file an
// earlier call wrote stays.
TEST_F(FailedCalls, TwoOutputsNamingOneFileAreRefused) {
  ASSERT_EQ(symlink((dir_ + "/o.csv").c_str(), (dir_ + "/alias.csv").c_str()), 0);
  ASSERT_EQ(symlink(dir_.c_str(), (dir_ + "/via").c_str()), 0);
  const struct {
    const char* program;
    const char* first;
    const char* second;
  } cases[] = {
      {"NODRIX DATA_LINKS=links OUT_NODES=o OUT_LINKS='@/o.csv'; CONCOMP;", "o of NODRIX OUT_NODES=",
       "@/o.csv of NODRIX OUT_LINKS="},
      {"NODRIX DATA_LINKS=links OUT_NODES=o; CLIQUE OUT='@/via/o.csv';", "o of NODRIX OUT_NODES=",
       "@/via/o.csv of CLIQUE OUT="},
      {"NODRIX DATA_LINKS=links OUT_NODES=alias OUT_LINKS=o; CONCOMP;", "alias of NODRIX OUT_NODES=",
       "o of NODRIX OUT_LINKS="},
  };
  for (const auto& c : cases) {
    std::string program = c.program, first = c.first, second = c.second;
    for (std::string* s : {&program, &first, &second})
      if (const size_t at = s->find('@'); at != std::string::npos) s->replace(at, 1, dir_);
    std::ofstream(dir_ + "/o.csv") << kOld;
    const Outcome r = Run(program);
    const std::string where = program + "\n" + r.log + r.err;
    EXPECT_EQ(r.status, 1) << where;
    EXPECT_TRUE(Has(r.macros, "_QZNODRIXST_=STATUS=ERROR")) << where;
    EXPECT_TRUE(Has(r.log, "ERROR: The output data set " + second + " is the output data set " + first)) << where;
    EXPECT_FALSE(Has(r.log, "Running NODRIX")) << where;
    EXPECT_EQ(Slurp(dir_ + "/o.csv"), kOld) << where;
  }
  // A link to a file that no call has written yet.
  ASSERT_EQ(symlink("fresh.csv", (dir_ + "/later.csv").c_str()), 0);
  const Outcome r = Run("NODRIX DATA_LINKS=links OUT_NODES=later OUT_LINKS=fresh; CONCOMP;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_TRUE(Has(r.log, "ERROR: The output data set fresh of NODRIX OUT_LINKS= is the output data set "
                         "later of NODRIX OUT_NODES=")) << r.log;
  EXPECT_FALSE(Exists("fresh")) << r.log;
}

// SIGTERM, SIGINT and SIGHUP while an output's temporary exists: the
// temporary is removed, the earlier file stays, and the program ends as the
// signal ends it.
TEST_F(FailedCalls, ASignalRemovesTheTemporariesAndKeepsTheEarlierOutput) {
  // A graph whose betweenness takes long enough after the clique output.
  std::string links = "from_id,to_id\n";
  uint64_t x = 12345;
  for (int i = 0; i < 30000; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    links += std::to_string((x >> 20) % 6000) + "," + std::to_string((x >> 40) % 6000) + "\n";
  }
  WriteFile("big.csv", links);
  const std::string program = "NODRIX DATA_LINKS=big; CLIQUE OUT=out.cl; CENTRALITY BETWEEN=UNWEIGHT;";
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    std::ofstream(out_ + "/cl.csv") << kOld;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const std::string lib = "out=" + out_;
      const std::string log = dir_ + "/log";
      ::signal(sig, SIG_DFL);
      ::execl(bin_.c_str(), bin_.c_str(), "--work", dir_.c_str(), "--lib", lib.c_str(), "--log", log.c_str(), "-e",
              program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    bool seen = false;
    for (int i = 0; i < 30000 && !seen; ++i) {
      for (const std::string& n : Hidden(out_)) seen = seen || n.rfind(".cl.csv.", 0) == 0;
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(seen) << "no temporary of the clique output appeared";
    ASSERT_EQ(::kill(pid, sig), 0);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == sig) << "signal " << sig << " raw status " << raw;
    EXPECT_EQ(Hidden(out_), std::vector<std::string>{}) << "signal " << sig;
    EXPECT_EQ(Slurp(out_ + "/cl.csv"), kOld) << "signal " << sig;
  }
}

}  // namespace
