// Calls that fail never read as a success: an output that cannot be written
// or replaced, out of memory at any allocation, a signal, an output over an
// input of the call and a links data set without rows all end with an error
// line, the failing status and exit status, and every output of the call as
// it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/mpi_skip.h"
#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

constexpr const char* kOld = "old\n";
constexpr const char* kLinks = "from_id,to_id,weight\n0,1,1\n1,2,2\n2,0,1\n2,3,1\n3,4,2\n4,5,1\n5,3,1\n6,7,1\n";
constexpr const char* kSupply = "id,weight\n0,2\n1,0\n2,0\n3,0\n4,0\n5,-2\n6,1\n7,-1\n";
constexpr const char* kClusters = "id,cluster\n0,0\n1,0\n2,0\n3,1\n4,1\n5,1\n6,2\n7,2\n";

// One call per family and the output members it writes; `out.` is the
// library the outputs go to.
struct Family {
  const char* name;
  const char* program;
  std::vector<std::string> outputs;
  const char* args = "";  // of the program's command line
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
      {"COMMUNITY",
       "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; COMMUNITY OUT_LEVEL=out.lv OUT_COMMUNITY=out.cm "
       "OUT_COMM_LINKS=out.cl OUT_OVERLAP=out.ov;",
       {"nodes", "lv", "cm", "cl", "ov"}},
      {"COMMUNITY RECURSIVE",
       "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; COMMUNITY RECURSIVE(MAX_COMM_SIZE=2 MAX_DIAMETER=1) "
       "OUT_COMMUNITY=out.cm;",
       {"nodes", "cm"}},
      {"COMMUNITY LABEL_PROPAGATION",
       "NODRIX DATA_LINKS=links OUT_NODES=out.nodes; COMMUNITY LABEL_PROPAGATION=1 OUT_LEVEL=out.lv;",
       {"nodes", "lv"}},
      {"COMMUNITY BY_CLUSTER",
       "NODRIX DATA_LINKS=links DATA_NODES=clusters OUT_NODES=out.nodes GRAPH_INTERNAL_FORMAT=THIN; COMMUNITY "
       "BY_CLUSTER OUT_COMMUNITY=out.cm;",
       {"nodes", "cm"}},
      {"CENTRALITY GRID",
       "NODRIX DATA_LINKS=links OUT_NODES=out.nodes OUT_LINKS=out.olinks CHUNKSIZE_NODES=2; CENTRALITY CLOSE=BOTH "
       "BETWEEN=BOTH GRID=YES;",
       {"nodes", "olinks"},
       "--grid-units 2"},
      {"CENTRALITY BY_CLUSTER GRID",
       "NODRIX DATA_LINKS=links DATA_NODES=clusters OUT_NODES=out.nodes; CENTRALITY DEGREE=OUT CLOSE=BOTH "
       "BETWEEN=BOTH BY_CLUSTER GRID=YES;",
       {"nodes"},
       "--grid-units 2"},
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
    WriteFile("clusters.csv", kClusters);
  }
  void TearDown() override {
    if (mounted_) ::umount(out_.c_str());
    ProgramTest::TearDown();
  }

  Outcome Run(const std::string& program, const std::string& env = "", const std::string& args = "") {
    return Nodrix(program, env, "--lib out=" + Quote(out_) + " " + args);
  }
  static const Family& Named(const std::string& name) {
    for (const Family& f : Families())
      if (f.name == name) return f;
    ADD_FAILURE() << "no family " << name;
    return Families().front();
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

  // Runs `f` with every allocation failing from point k on, for k = 1,
  // 1 + stride, ... until a run gets past the call's last allocation: each
  // run ends with the out-of-memory line, STATUS=OUT_OF_MEMORY, exit 2 and
  // the outputs as they were (no leak under the sanitizers, whose reports
  // fail the run).
  void ExpectOutOfMemory(const Family& f, int stride, const std::string& env, const std::string& args) {
    int k = 1;
    for (; k < 20000; k += stride) {
      FillOld(f);
      const Outcome r =
          Run(f.program, "NODRIX_FAIL_ALLOC=" + std::to_string(k) + " NODRIX_FAIL_ALLOC_KEEP=1 " + env, args);
      const std::string where = std::string(f.name) + " " + args + " K=" + std::to_string(k) + "\n" + r.log + r.err;
      if (r.status == 0) {
        EXPECT_TRUE(Has(r.macros, "_QZNODRIXST_=STATUS=OK")) << where;
        break;  // past the call's last allocation
      }
      ASSERT_EQ(r.status, 2) << where;
      EXPECT_EQ(StatusOf(r).substr(0, 20), "STATUS=OUT_OF_MEMORY") << where;
      EXPECT_TRUE(Has(r.log, "ERROR: Out of memory.\n") || Has(r.log, " ran out of memory.\n")) << where;
      // The engine objects that memory kept from being made are not reported
      // as failures of their own besides it.
      EXPECT_FALSE(Has(r.log, "ERROR: Failed to create")) << where;
      EXPECT_FALSE(Has(r.err, "Sanitizer")) << where;
      ExpectUntouched(f, where);
    }
    EXPECT_LT(k, 20000) << f.name << ": the call never completed";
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
    const Outcome r = Run(f.program, "NODRIX_DS_FAIL_BYTES=20", f.args);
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
    const Outcome r = Run(f.program, "", f.args);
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

// Sets or clears a file's immutable flag, which refuses a rename over it
// even to root; false where the file system or this process cannot.
bool SetImmutable(const std::string& path, bool on) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// The last output's rename is refused (its earlier file is immutable): the
// output already replaced gets its earlier file back, or is removed when it
// had none, and the call fails naming the refused data set.
TEST_F(FailedCalls, ARefusedRenamePutsBackTheOutputsAlreadyReplaced) {
  const std::string locked = out_ + "/ol.csv";
  std::ofstream(locked) << kOld;
  if (!SetImmutable(locked, true))
    GTEST_SKIP() << "a file cannot be made immutable here (no root, or a file system without the flag), so no "
                    "rename can be refused after the output was written";
  struct Unlock {
    std::string path;
    ~Unlock() { SetImmutable(path, false); }  // else the test's directory could not be removed
  } unlock{locked};
  const std::string program = "NODRIX DATA_LINKS=links OUT_NODES=nodes OUT_LINKS=out.ol; CONCOMP;";
  for (bool nodesBefore : {true, false}) {
    const std::string nodes = dir_ + "/nodes.csv";
    if (nodesBefore) std::ofstream(nodes) << kOld;
    const Outcome r = Run(program);
    const std::string where = (nodesBefore ? "nodes before\n" : "no nodes before\n") + r.log + r.err;
    EXPECT_EQ(r.status, 1) << where;
    EXPECT_TRUE(Has(r.macros, "_QZNODRIXST_=STATUS=ERROR")) << where;
    EXPECT_TRUE(Has(r.log, "ERROR: Data set out.ol cannot be replaced: Operation not permitted.\n")) << where;
    if (nodesBefore) EXPECT_EQ(Slurp(nodes), kOld) << where;
    else EXPECT_NE(::access(nodes.c_str(), F_OK), 0) << where;
    EXPECT_EQ(Slurp(locked), kOld) << where;
    for (const std::string& d : {dir_, out_}) EXPECT_EQ(Hidden(d), std::vector<std::string>{}) << where;
    ::unlink(nodes.c_str());
  }
}

// SIGTERM, SIGINT and SIGHUP at random moments of a short call that writes
// five data sets: the five are all new (the call ended first, or the signal
// waited for the renames) or all as they were, nothing is left beside them,
// and a signal that came in time ends the program with its own status.
TEST_F(FailedCalls, ASignalAtAnyMomentLeavesTheOutputsAllNewOrAllAsTheyWere) {
  // 77 nodes in 7 weighted groups with links between them.
  WriteFile("g.csv", nodrix_test::GroupedLinksCsv());
  const std::string program =
      "NODRIX DATA_LINKS=g OUT_NODES=out.nodes; COMMUNITY OUT_LEVEL=out.lv OUT_COMMUNITY=out.cm "
      "OUT_COMM_LINKS=out.cl OUT_OVERLAP=out.ov;";
  const std::vector<std::string> members = {"nodes", "lv", "cm", "cl", "ov"};
  const std::string sentinel = "sentinel\n";
  const int sigs[] = {SIGTERM, SIGINT, SIGHUP};
  const std::string lib = "out=" + out_;
  auto start = [&](int sig) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::signal(sig, SIG_DFL);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(bin_.c_str(), bin_.c_str(), "--work", dir_.c_str(), "--lib", lib.c_str(), "--log", "/dev/null", "-e",
              program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  };
  // How long a whole run takes here, the span the signals fall into.
  std::chrono::microseconds span(0);
  for (int i = 0; i < 3; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = start(SIGTERM);
    ASSERT_GT(pid, 0);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "the call fails on its own: " << raw;
    span = std::max(span, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0));
  }
  if (span > std::chrono::seconds(1))
    GTEST_SKIP() << "a run takes " << span.count() / 1000 << " ms here: too slow for a few hundred signals";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kRuns = 100;
#else
  constexpr int kRuns = 300;
#endif
  std::mt19937 rng(58);
  std::uniform_int_distribution<int64_t> when(0, span.count() * 11 / 10);
  int before = 0, after = 0, finished = 0;
  for (int i = 0; i < kRuns; ++i) {
    for (const std::string& m : members) std::ofstream(out_ + "/" + m + ".csv") << sentinel;
    const int sig = sigs[i % 3];
    const pid_t pid = start(sig);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(when(rng)));
    ::kill(pid, sig);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    int old = 0;
    for (const std::string& m : members) old += Slurp(out_ + "/" + m + ".csv") == sentinel;
    const std::string where = "run " + std::to_string(i) + ", signal " + std::to_string(sig) + ", raw status " +
                              std::to_string(raw) + ", " + std::to_string(old) + " of 5 outputs as they were";
    ASSERT_TRUE(old == 0 || old == 5) << where;
    ASSERT_EQ(Hidden(out_), std::vector<std::string>{}) << where;
    if (WIFSIGNALED(raw)) {
      ASSERT_EQ(WTERMSIG(raw), sig) << where;
      (old == 5 ? before : after)++;
    } else {
      ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0 && old == 0) << where;
      finished++;
    }
  }
  std::cout << "[ signals  ] " << kRuns << " runs of " << span.count() / 1000 << " ms: " << before
            << " ended with the outputs as they were, " << after << " with all five new, " << finished
            << " finished before the signal\n";
}

// Out of memory at the allocation points of every family's call, operator
// new and the standard containers counted with the pools: every point of
// CONCOMP, every second of the plain and label propagation community
// solves, every fourth to eighth of the others (the grid with its units on
// threads, which count into the same plan), on the mpi backend every eighth
// (every run spawns its units: a unit process inherits the plan and counts
// its own allocations, fewer than the client makes before it spawns them,
// so there the client's points fail). Under the sanitizers, whose runs are
// slower, a quarter of those, and no mpi runs. One test per call, so that
// they run side by side.
struct MemoryCase {
  const char* family;
  int stride;
  bool mpi = false;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.family << (c.mpi ? " (mpi)" : ""); }

class OutOfMemory : public FailedCalls, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(OutOfMemory, AtEveryPointEndsAsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  constexpr int kScale = 4;
#else
  constexpr int kScale = 1;
#endif
  const MemoryCase& c = GetParam();
  const Family& f = Named(c.family);
  if (!c.mpi) return ExpectOutOfMemory(f, c.stride * kScale, "", f.args);
  SKIP_MPI_UNDER_SANITIZER();
  const std::string mpi =
      "OMPI_MCA_btl=self,vader,tcp OMPI_MCA_btl_tcp_if_include=lo OMPI_MCA_oob_tcp_if_include=lo "
      "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 OMPI_MCA_rmaps_base_oversubscribe=1 "
      "timeout -s KILL 120";  // loopback only; every run bounded in time
  ExpectOutOfMemory(f, c.stride, mpi, std::string(f.args) + " --grid-backend mpi");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, OutOfMemory,
    ::testing::Values(MemoryCase{"CONCOMP", 1}, MemoryCase{"BICONCOMP", 4}, MemoryCase{"CENTRALITY", 4},
                      MemoryCase{"CLIQUE", 6}, MemoryCase{"CORE", 6}, MemoryCase{"CYCLE", 6},
                      MemoryCase{"SUMMARY", 4}, MemoryCase{"TRANSITIVE_CLOSURE", 6}, MemoryCase{"MINSPANTREE", 6},
                      MemoryCase{"NETFLOW_MINCOST", 6}, MemoryCase{"LAYOUT_GRIP", 6}, MemoryCase{"COMMUNITY", 2},
                      MemoryCase{"COMMUNITY RECURSIVE", 4}, MemoryCase{"COMMUNITY LABEL_PROPAGATION", 2},
                      MemoryCase{"COMMUNITY BY_CLUSTER", 4}, MemoryCase{"CENTRALITY GRID", 4},
                      MemoryCase{"CENTRALITY BY_CLUSTER GRID", 4}, MemoryCase{"CENTRALITY GRID", 8, true},
                      MemoryCase{"CENTRALITY BY_CLUSTER GRID", 8, true}),
    [](const ::testing::TestParamInfo<MemoryCase>& info) {
      std::string name = info.param.family;
      std::replace(name.begin(), name.end(), ' ', '_');
      return name + (info.param.mpi ? "_mpi" : "");
    });

// Under a real address-space limit, from just below a call's need to just
// above it, every run ends either with all its outputs written or out of
// memory with its one line, its status and every output as it was, nothing
// left beside them. The families with the most outputs, whose buffers are
// among the last allocations before the commit.
TEST_F(FailedCalls, UnderARealMemoryLimitACallWritesEveryOutputOrNone) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers reserve more address space than any limit near a call's need";
#endif
  std::string links = "from_id,to_id,weight\n";
  for (int i = 0; i < 3000; ++i)
    links += std::to_string(i) + "," + std::to_string((i * 7 + 1) % 3000) + "," + std::to_string(1 + i % 5) + "\n";
  WriteFile("links.csv", links);
  for (const char* name : {"CONCOMP", "COMMUNITY"}) {
    const Family& f = Named(name);
    auto run = [&](int64_t kb) {
      return Run(f.program, "prlimit --as=" + std::to_string(kb * 1024), f.args);
    };
    // The smallest limit (in KiB) at which the call gets through.
    int64_t fails = 1024, passes = int64_t{4} << 20;
    ASSERT_EQ(run(passes).status, 0) << name << ": the call fails even with 4 GiB";
    while (passes - fails > 256) {
      const int64_t mid = (fails + passes) / 2;
      FillOld(f);
      (run(mid).status == 0 ? passes : fails) = mid;
    }
    const int64_t step = std::max<int64_t>(passes / 50, 64);
    int outOfMemory = 0;
    for (int i = -6; i < 4; ++i) {
      FillOld(f);
      const Outcome r = run(passes + i * step);
      const std::string where = std::string(name) + " under " + std::to_string(passes + i * step) + " KiB\n" +
                                r.log + r.err;
      if (r.status == 0) {
        EXPECT_TRUE(Has(r.macros, "_QZNODRIXST_=STATUS=OK")) << where;
        for (const std::string& m : f.outputs) EXPECT_NE(Slurp(out_ + "/" + m + ".csv"), kOld) << m << "\n" << where;
        for (const std::string& d : {dir_, out_}) EXPECT_EQ(Hidden(d), std::vector<std::string>{}) << where;
        continue;
      }
      ++outOfMemory;
      ASSERT_EQ(r.status, 2) << where;
      EXPECT_EQ(StatusOf(r).substr(0, 20), "STATUS=OUT_OF_MEMORY") << where;
      EXPECT_TRUE(Has(r.log, "ERROR: Out of memory.\n")) << where;
      // No other error line but the report of a step that failed for it.
      std::istringstream lines(r.log);
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("ERROR:", 0) == 0 && line != "ERROR: Out of memory." && line.rfind("ERROR:  in ", 0) != 0)
          ADD_FAILURE() << line << "\n" << where;
      ExpectUntouched(f, where);
    }
    EXPECT_GT(outOfMemory, 0) << name << ": no run of the sweep ran out of memory";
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
