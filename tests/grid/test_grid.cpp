// The host grid executor qvmpiex through the test module gridsum: the order
// it promises the modules, the sums and the statistics on both backends, and
// the faults that must end a run with an error instead of a hang or a false
// success. Threads runs happen in this process; every mpi run happens in a
// grid_driver process of its own (MPI starts once per process), bounded by
// `timeout`, with MPI traffic kept on loopback.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/mpi_skip.h"
#include "common/nodrix_run.h"
#include "sumrun.h"

namespace {

using sumproto::RunOptions;
using nodrix_test::Has;
using nodrix_test::Quote;
using nodrix_test::Slurp;

// A temporary directory removed with the object.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/nodrix-grid-XXXXXX";
    if (mkdtemp(tmpl) != nullptr) path = tmpl;
  }
  ~TempDir() {
    if (!path.empty()) std::filesystem::remove_all(path);
  }
};

// ---------------------------------------------------------------- threads backend

struct SumCase {
  int32_t units, n, numChunks;
};

class ThreadsSum : public ::testing::TestWithParam<SumCase> {};

TEST_P(ThreadsSum, EveryChunkOnceSumsExactStatisticsMatchTheBytes) {
  RunOptions o;
  o.units = GetParam().units;
  o.n = GetParam().n;
  o.numChunks = GetParam().numChunks;
  const sumproto::RunResult r = sumproto::Run(o);
  EXPECT_EQ(r.numUnits, o.units);
  EXPECT_EQ(sumproto::Problems(r), "");
}

// 1 to 4 units; fewer chunks than units; a chunk count that does not divide n.
INSTANTIATE_TEST_SUITE_P(Units, ThreadsSum,
                         ::testing::Values(SumCase{1, 1000, 7}, SumCase{2, 1000, 7}, SumCase{3, 100000, 50},
                                           SumCase{4, 1000, 7}, SumCase{4, 10, 2}, SumCase{3, 5, 5}));

struct FaultCase {
  const char* name;
  int32_t fault;
  int32_t expectStatus;  // 0: any non-zero status
};

class ThreadsFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ThreadsFault, EndsTheRunWithAnError) {
  RunOptions o;
  o.units = 3;
  o.numChunks = 20;
  o.fault = GetParam().fault;
  o.faultUnit = 1;
  const sumproto::RunResult r = sumproto::Run(o);
  ASSERT_EQ(r.initStatus, QV_OK);
  ASSERT_EQ(r.startStatus, QV_OK);
  if (GetParam().expectStatus != 0)
    EXPECT_EQ(r.waitStatus, GetParam().expectStatus);
  else
    EXPECT_NE(r.waitStatus, QV_OK);
  EXPECT_NE(r.waitStatus, QV_PENDING);
}

INSTANTIATE_TEST_SUITE_P(Faults, ThreadsFault,
                         ::testing::Values(FaultCase{"UnitFails", sumproto::kUnitFails, sumproto::kUnitStatus},
                                           FaultCase{"WrongResultLength", sumproto::kWrongResult, QV_ARGERROR},
                                           FaultCase{"WrongChunkLength", sumproto::kWrongChunk, QV_ARGERROR},
                                           FaultCase{"NoResult", sumproto::kNoResult, QV_ARGERROR}),
                         [](const auto& info) { return std::string(info.param.name); });

// Allocations fail from the k-th of a run on (or the k-th alone), operator
// new and the standard containers included, for k = 1, 2, ... until a run
// gets past its last allocation: every step ends out of memory or well, on
// the caller's thread and on the units' alike, and a run that ends well has
// every sum right.
TEST(ThreadsOutOfMemory, EveryFailingAllocationEndsTheRunAsOutOfMemory) {
  qvk::CountOperatorNew(true);
  for (const bool keep : {true, false}) {
    int64_t k = 1;
    for (; k < 20000; ++k) {
      RunOptions o;
      o.units = 3;
      o.numChunks = 8;
      o.loadArg = keep ? k : -k;
      o.beforeLoad = [](int64_t at) { qvk::SetFaultPlan({at > 0 ? at : -at, at > 0, 0}); };
      const sumproto::RunResult r = sumproto::Run(o);
      const int64_t injected = qvk::FaultsInjected();
      qvk::SetFaultPlan({});
      const std::string where = (keep ? "from allocation " : "allocation ") + std::to_string(k);
      for (const int32_t st : {r.initStatus, r.startStatus, r.waitStatus})
        EXPECT_TRUE(st == QV_OK || st == QV_NOMEM || st == -1) << where << ": status 0x" << std::hex << st;
      if (r.initStatus == QV_OK && r.startStatus == QV_OK && r.waitStatus == QV_OK) {
        EXPECT_EQ(sumproto::Problems(r), "") << where;
        if (injected == 0) break;  // past the run's last allocation
      }
    }
    EXPECT_LT(k, 20000) << "the run never completed";
  }
  qvk::CountOperatorNew(false);
}

QvMpiEx* LoadExecutor() { return static_cast<QvMpiEx*>(qvk::Kernel()->qvExtLoad(u"qvmpiex", 7, nullptr)); }

TEST(Executor, DefaultsAndRefusedInitialisations) {
  QvMpiEx* ex = LoadExecutor();
  ASSERT_NE(ex, nullptr);
  ExecMpiParms p;
  ASSERT_EQ(ex->ExecMpiGetParms(ex, &p), QV_OK);
  EXPECT_EQ(p.size, 240);
  EXPECT_EQ(p.backend, QV_MPIEX_BACKEND_THREADS);
  EXPECT_GT(p.numProcesses, 0);  // one unit per core without --grid-units
  EXPECT_EQ(p.maxThreadsPerProcess, p.numProcesses);
  EXPECT_EQ(ex->ExecMpiNumUnits(ex), 0);
  EXPECT_NE(ex->ExecMpiStart(ex), QV_OK);  // not initialised

  sumproto::Client client{};
  p.clientState = &client;
  p.moduleName = u"gridsum";
  p.moduleNameLen = 7;
  p.numProcesses = 0;  // zero units: nothing may divide by the unit count
  EXPECT_NE(ex->ExecMpiInitalize(ex, &p, 0), QV_OK);
  EXPECT_EQ(ex->ExecMpiNumUnits(ex), 0);
  p.numProcesses = 2;
  p.moduleName = u"../gridsum";  // names only, never paths
  p.moduleNameLen = 10;
  EXPECT_NE(ex->ExecMpiInitalize(ex, &p, 0), QV_OK);
  p.moduleName = u"nosuchmodule";
  p.moduleNameLen = 12;
  EXPECT_NE(ex->ExecMpiInitalize(ex, &p, 0), QV_OK);
  ExecMpiStats s{};
  s.size = 100;
  EXPECT_EQ(ex->ExecMpiGetStats(ex, &s), QV_ARGERROR);
  qvExtRelease(ex);
}

TEST(Executor, ReleaseAfterAFailedStartTearsTheUnitsDown) {
  QvMpiEx* ex = LoadExecutor();
  ASSERT_NE(ex, nullptr);
  std::vector<double> values(100, 1.0);
  sumproto::Client client{};
  client.header = sumproto::SumHeader{100, 5, 0, -1};
  client.values = values.data();
  ExecMpiParms p;
  ex->ExecMpiGetParms(ex, &p);
  p.clientState = &client;
  p.moduleName = u"gridsum";
  p.moduleNameLen = 7;
  p.numProcesses = 3;
  ASSERT_EQ(ex->ExecMpiInitalize(ex, &p, 0), QV_OK);
  ASSERT_EQ(ex->ExecMpiStart(ex), QV_OK);
  EXPECT_NE(ex->ExecMpiStart(ex), QV_OK);  // a second start fails; the caller then skips the finish
  EXPECT_EQ(qvExtRelease(ex), QV_OK);      // joins the unit threads
}

TEST(Executor, UnitJournalLinesGoToOneFilePerUnitOnlyWithTheSwitch) {
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  RunOptions o;
  o.units = 2;
  setenv("NODRIX_GRID_JOURNAL", dir.path.c_str(), 1);
  const sumproto::RunResult on = sumproto::Run(o);
  unsetenv("NODRIX_GRID_JOURNAL");
  EXPECT_EQ(sumproto::Problems(on), "");
  for (int u = 0; u < 2; ++u) {
    const std::string text = Slurp(dir.path + "/grid-unit-" + std::to_string(u) + ".log");
    EXPECT_TRUE(Has(text, "[15/16] <--- Compute(" + std::to_string(u) + ") --- pid=")) << text;
    EXPECT_TRUE(Has(text, " --- Compute(" + std::to_string(u) + ") --->")) << text;
  }
  EXPECT_TRUE(Has(Slurp(dir.path + "/grid-client.log"), "[15/32] <--- Send unit=-1 sendState=0"));

  TempDir quiet;
  const sumproto::RunResult off = sumproto::Run(o);
  EXPECT_EQ(sumproto::Problems(off), "");
  EXPECT_TRUE(std::filesystem::is_empty(quiet.path));
}

// ---------------------------------------------------------------- mpi backend

// The mpi runs stay out of the sanitizer build (common/mpi_skip.h); the
// code the backends share runs under the sanitizer through the threads tests
// above.

constexpr const char* kMpiEnv =
    "OMPI_MCA_btl=self,vader,tcp OMPI_MCA_btl_tcp_if_include=lo OMPI_MCA_oob_tcp_if_include=lo "
    "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1";

struct DriverOutcome {
  int status = -1;
  std::string out;
  std::vector<int> unitPids;  // from the unit journals
};

std::string BuildDir() {
  const char* b = std::getenv("NODRIX_BUILD_DIR");
  return b != nullptr ? b : "";
}

// Runs `command` under the MPI settings and a time bound, with the unit
// journals in a fresh directory.
DriverOutcome RunBounded(const std::string& command, const std::string& extraEnv, int seconds) {
  TempDir dir;
  DriverOutcome r;
  const std::string cmd = "env " + std::string(kMpiEnv) + " " + extraEnv + " NODRIX_GRID_JOURNAL=" + Quote(dir.path) +
                          " timeout -s KILL " + std::to_string(seconds) + " " + command + " >" +
                          Quote(dir.path + "/out") + " 2>&1";
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = Slurp(dir.path + "/out");
  const std::regex pid("pid=([0-9]+)");
  for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
    if (e.path().filename().string().rfind("grid-unit-", 0) != 0) continue;
    const std::string text = Slurp(e.path().string());
    for (std::sregex_iterator it(text.begin(), text.end(), pid), end; it != end; ++it)
      r.unitPids.push_back(std::stoi((*it)[1]));
  }
  return r;
}

DriverOutcome Driver(const std::string& args, const std::string& extraEnv = "OMPI_MCA_rmaps_base_oversubscribe=1") {
  return RunBounded(Quote(BuildDir() + "/bin/grid_driver") + " " + args, extraEnv, 60);
}

// True while a process of that id runs the unit program.
bool UnitProcessAlive(int pid) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return !ec && exe.filename() == "nodrix-unit";
}

void ExpectNoUnitLeft(const DriverOutcome& r) {
  for (int pid : r.unitPids) EXPECT_FALSE(UnitProcessAlive(pid)) << "unit process " << pid << " outlived its run";
}

class MpiSpawn : public ::testing::TestWithParam<int> {};

TEST_P(MpiSpawn, SpawnedUnitsGiveTheSameResultsAsThreads) {
  SKIP_MPI_UNDER_SANITIZER();
  const int units = GetParam();
  // Two runs in one process: MPI starts once, units are spawned per run.
  const DriverOutcome r = Driver("mpi " + std::to_string(units) + " 20000 13 0 -1 2");
  EXPECT_EQ(r.status, 0) << r.out;
  for (int run = 0; run < 2; ++run)
    EXPECT_TRUE(Has(r.out, "run=" + std::to_string(run) + " init=0x00000000 wait=0x00000000 units=" +
                               std::to_string(units) + " problems=none"))
        << r.out;
  EXPECT_EQ(r.unitPids.size(), static_cast<size_t>(2 * units)) << r.out;
  ExpectNoUnitLeft(r);
}

INSTANTIATE_TEST_SUITE_P(Units, MpiSpawn, ::testing::Values(2, 3, 4));

class MpiFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(MpiFault, EndsTheRunWithAnErrorAndLeavesNoUnitBehind) {
  SKIP_MPI_UNDER_SANITIZER();
  const DriverOutcome r = Driver("mpi 3 1000 30 " + std::to_string(GetParam().fault) + " 1 1");
  EXPECT_EQ(r.status, 0) << r.out;  // the host carries on
  EXPECT_TRUE(Has(r.out, "init=0x00000000")) << r.out;
  EXPECT_FALSE(Has(r.out, "wait=0x00000000")) << r.out;
  if (GetParam().expectStatus != 0) {
    char want[32];
    std::snprintf(want, sizeof want, "wait=0x%08X", static_cast<unsigned>(GetParam().expectStatus));
    EXPECT_TRUE(Has(r.out, want)) << r.out;
  }
  EXPECT_TRUE(Has(r.out, "unit 1")) << r.out;  // the message names the unit
  ExpectNoUnitLeft(r);
}

INSTANTIATE_TEST_SUITE_P(Faults, MpiFault,
                         ::testing::Values(FaultCase{"UnitFails", sumproto::kUnitFails, sumproto::kUnitStatus},
                                           FaultCase{"WrongResultLength", sumproto::kWrongResult, QV_ARGERROR},
                                           FaultCase{"WrongChunkLength", sumproto::kWrongChunk, QV_ARGERROR},
                                           FaultCase{"UnitKilled", sumproto::kUnitKilled, QV_ARGERROR}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Mpi, MoreUnitsThanCoresWithoutOversubscriptionFailTheInitialisation) {
  SKIP_MPI_UNDER_SANITIZER();
  const DriverOutcome r = Driver("mpi 512 100 4 0 -1 1", "OMPI_MCA_rmaps_base_oversubscribe=0");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(Has(r.out, "run=0 init=0x803FC003")) << r.out;
  EXPECT_TRUE(r.unitPids.empty());
}

TEST(Mpi, UnitsOfAnMpirunJobServeEveryRunOfTheHost) {
  SKIP_MPI_UNDER_SANITIZER();
  if (std::system("command -v mpirun >/dev/null 2>&1") != 0) GTEST_SKIP() << "mpirun is not installed";
  const std::string bin = BuildDir() + "/bin/";
  const DriverOutcome r = RunBounded("mpirun --oversubscribe -np 1 " + Quote(bin + "grid_driver") +
                                         " mpi 1 20000 13 0 -1 2 : -np 3 " + Quote(bin + "nodrix-unit"),
                                     "", 90);
  EXPECT_EQ(r.status, 0) << r.out;
  for (int run = 0; run < 2; ++run)
    EXPECT_TRUE(Has(r.out, "run=" + std::to_string(run) + " init=0x00000000 wait=0x00000000 units=3 problems=none"))
        << r.out;
  ExpectNoUnitLeft(r);
}

TEST(Mpi, UnitProgramRefusesToRunOnItsOwn) {
  SKIP_MPI_UNDER_SANITIZER();
  const DriverOutcome r = RunBounded(Quote(BuildDir() + "/bin/nodrix-unit"), "", 30);
  EXPECT_EQ(r.status, 3) << r.out;
  EXPECT_TRUE(Has(r.out, "runs only as a grid unit")) << r.out;
}

}  // namespace
