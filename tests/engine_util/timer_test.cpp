// Timers with a scripted qvperf: exact CPU seconds, limits, modes, and the
// timing line read back as numbers.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "base/grtimer.h"

namespace {

using engine_test::EngineFixture;

// A qvperf whose CPU clock is a counter of microseconds the test advances;
// it is written into the CPU part of each snapshot.
struct FakePerf {
  // Keep `perf` as the first member: FakeSnapshot casts the QvPerf pointer it is handed back to
  // the whole FakePerf, which only lands on `micros` and `snapshotStatus` while the QvPerf sits at
  // offset zero.
  QvPerf perf;
  // The scripted CPU clock in microseconds, which the tests advance by hand; 5000000 followed by
  // 2250000 more reads as 2.25 seconds since the start.
  uint64_t micros = 0;
  // Returned by every snapshot, so setting it to QV_IOERROR makes each later sample fail.
  int32_t snapshotStatus = 0;
};

// Fills the snapshot with a non-zero byte and then writes the counter at QV_PERF_CPU_OFFSET, so
// nothing outside the CPU part reads as zero.
int32_t FakeSnapshot(QvPerf* p, QvPerfSnapshot* out) {
  auto* f = reinterpret_cast<FakePerf*>(p);
  std::memset(out->bytes, 0xCC, sizeof out->bytes);
  std::memcpy(out->bytes + QV_PERF_CPU_OFFSET, &f->micros, sizeof f->micros);
  return f->snapshotStatus;
}

// Reads a counter at each of `a` and `b` and splits their difference into whole seconds and
// leftover microseconds, e.g. 7250000 - 5000000 = 2250000 gives 2 and 250000; the exact values
// expected below hold only if the timer passes the CPU part of its two snapshots.
int32_t FakeCpuDiff(QvPerf*, const void* a, const void* b, uint64_t* seconds, uint64_t* micros) {
  uint64_t x, y;
  std::memcpy(&x, a, sizeof x);
  std::memcpy(&y, b, sizeof y);
  *seconds = (y - x) / 1000000;
  *micros = (y - x) % 1000000;
  return 0;
}

// Installs the fake on `env_` in SetUp, so every Timer a test creates reads the scripted clock.
class TimerTest : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    fake_.perf.snapshot = FakeSnapshot;
    fake_.perf.cpuDiff = FakeCpuDiff;
    env_.perf = &fake_.perf;
  }
  // Value-initialised, so the clock starts at 0 and snapshots succeed until a test says otherwise.
  FakePerf fake_{};
};

TEST_F(TimerTest, CreateSetsTheDefaultsOnAZeroFilledRecord) {
  int32_t rc = -1;
  Timer* t = Timer_Create(&env_, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(t->mode, TIMER_MODE_CPU);
  EXPECT_EQ(t->ticksPerSecond, 1e6);
  EXPECT_EQ(t->cpuLimit, DBL_MAX);
  EXPECT_EQ(t->realLimit, DBL_MAX);
  EXPECT_EQ(t->realStart, 0.0);
  EXPECT_EQ(t->cpuSeconds, 0.0);
  QvPerfSnapshot zero{};
  EXPECT_EQ(std::memcmp(&t->startSample, &zero, sizeof zero), 0);

  int32_t reached = -1;
  double remaining = 0;
  EXPECT_EQ(Timer_CpuLimitReached(t, &reached), 0);
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(Timer_RealLimitReached(t, &reached), 0);
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(Timer_CpuRemaining(t, &remaining), 0);
  // With a DBL_MAX limit and nothing elapsed, the remaining time stays above 1.7e308.
  EXPECT_GT(remaining, 1.7e308);
  EXPECT_EQ(Timer_RealRemaining(t, &remaining), 0);
  EXPECT_GT(remaining, 1.7e308);
  // Never started: the real seconds are those since 1960.
  EXPECT_NEAR(Timer_RealSeconds(t), Host_TimeSince1960(nullptr), 5.0);
  Timer_Free(t);
  Timer_Free(nullptr);
}

TEST_F(TimerTest, CpuSecondsComeFromTheSnapshotDifference) {
  int32_t rc = -1;
  Timer* t = Timer_Create(&env_, &rc);
  // The start snapshot captures 5 s; only the difference from it counts.
  fake_.micros = 5000000;
  ASSERT_EQ(Timer_Start(t), 0);
  fake_.micros += 2250000;
  EXPECT_EQ(Timer_CpuSeconds(t), 2.25);
  double s = 0;
  // The reading is cumulative since Start: 2250000 + 750001 = 3000001 µs, which is 3 s and 1 µs.
  fake_.micros += 750001;
  EXPECT_EQ(Timer_CpuElapsed(t, &s), 0);
  EXPECT_EQ(s, 3.000001);
  // Real time comes from the wall clock, not the fake, so only loose bounds are checked.
  EXPECT_EQ(Timer_RealElapsed(t, &s), 0);
  EXPECT_GE(s, 0.0);
  EXPECT_LT(s, 60.0);

  // A restart measures from the new start.
  ASSERT_EQ(Timer_Start(t), 0);
  fake_.micros += 1000000;
  EXPECT_EQ(Timer_CpuSeconds(t), 1.0);

  // A failing snapshot is passed back; the values are still stored.
  fake_.snapshotStatus = QV_IOERROR;
  // 1000000 since the restart plus 500000 gives 1.5, stored even though the snapshot reports
  // failure.
  fake_.micros += 500000;
  EXPECT_EQ(Timer_Sample(t), QV_IOERROR);
  EXPECT_EQ(t->cpuSeconds, 1.5);
  Timer_Free(t);
}

TEST_F(TimerTest, LimitsAndTheModeSwitch) {
  int32_t rc = -1;
  Timer* t = Timer_Create(&env_, &rc);
  ASSERT_EQ(Timer_Start(t), 0);
  Timer_SetCpuLimit(t, 2.0);
  Timer_SetRealLimit(t, 1000.0);
  EXPECT_EQ(Timer_GetCpuLimit(t), 2.0);
  EXPECT_EQ(Timer_GetRealLimit(t), 1000.0);
  // 1.5 s used of a 2.0 s CPU limit leaves 0.5.
  fake_.micros += 1500000;
  double s = 0;
  int32_t reached = -1;
  EXPECT_EQ(Timer_Remaining(t, &s), 0);  // CPU mode
  EXPECT_EQ(s, 0.5);
  EXPECT_EQ(Timer_LimitReached(t, &reached), 0);
  EXPECT_EQ(reached, 0);
  // Reaching the limit exactly already counts as reached.
  fake_.micros += 500000;  // exactly at the limit
  EXPECT_EQ(Timer_LimitReached(t, &reached), 0);
  EXPECT_EQ(reached, 1);
  EXPECT_EQ(Timer_Elapsed(t, &s), 0);
  EXPECT_EQ(s, 2.0);
  EXPECT_EQ(Timer_GetLimit(t), 2.0);

  // Setting `mode` directly points the generic getters and setters at the real limit; the CPU
  // limit is left as it was.
  t->mode = TIMER_MODE_REAL;
  EXPECT_EQ(Timer_GetLimit(t), 1000.0);
  Timer_SetLimit(t, 500.0);
  EXPECT_EQ(Timer_GetRealLimit(t), 500.0);
  EXPECT_EQ(Timer_GetCpuLimit(t), 2.0);
  EXPECT_EQ(Timer_LimitReached(t, &reached), 0);
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(Timer_Remaining(t, &s), 0);
  // Little real time has passed since Start, so nearly all of the 500 s remain.
  EXPECT_GT(s, 400.0);
  EXPECT_LE(s, 500.0);
  // A zero limit counts as reached at once.
  Timer_SetLimit(t, 0.0);
  EXPECT_EQ(Timer_LimitReached(t, &reached), 0);
  EXPECT_EQ(reached, 1);
  Timer_Free(t);
}

TEST_F(TimerTest, WithoutQvperfTheCpuTimeIsZero) {
  env_.perf = nullptr;
  int32_t rc = -1;
  Timer* t = Timer_Create(&env_, &rc);
  ASSERT_EQ(Timer_Start(t), 0);
  EXPECT_EQ(Timer_CpuSeconds(t), 0.0);
  EXPECT_EQ(Timer_Sample(t), 0);
  Timer_Free(t);
}

// The parts of one timing line.
struct TimeLine {
  std::string name;
  double cpu = -1, real = -1;
  size_t cpuColumn = 0;
};

// Accepts only lines starting "TIME in ", finds the last " cpu: " and " real: ", takes everything
// between the prefix and " cpu: " as the name (padding included), and succeeds only when both
// numbers parse.
bool ParseTimeLine(const std::string& line, TimeLine* out) {
  const std::string head = "TIME in ";
  if (line.compare(0, head.size(), head) != 0) return false;
  size_t cpu = line.rfind(" cpu: ");
  size_t real = line.rfind(" real: ");
  if (cpu == std::string::npos || real == std::string::npos) return false;
  out->name = line.substr(head.size(), cpu - head.size());
  out->cpuColumn = cpu;
  return std::sscanf(line.c_str() + cpu, " cpu: %lf real: %lf", &out->cpu, &out->real) == 2;
}

TEST_F(TimerTest, ReportPrintsOneLineWhenTheLevelAllows) {
  int32_t rc = -1;
  Timer* t = Timer_Create(&env_, &rc);
  ASSERT_EQ(Timer_Start(t), 0);
  fake_.micros += 1234567;

  Timer_Report(&env_, 5, 2, t, u"Centrality (Eigen)");  // no LogHandler: silence
  UseLog();
  // Prints only when the first number is at least the second, as the 2,2 and 3,2 calls below show.
  Timer_Report(&env_, 1, 2, t, u"Centrality (Eigen)");  // level below threshold
  Timer_Report(&env_, 5, 2, nullptr, u"Centrality (Eigen)");
  EXPECT_TRUE(capture_.lines.empty());

  Timer_Report(&env_, 2, 2, t, u"Centrality (Eigen)");
  const std::string longName(45, 'n');
  std::u16string longName16(45, u'n');
  Timer_Report(&env_, 3, 2, t, longName16.c_str());
  ASSERT_EQ(capture_.lines.size(), 2u);
  EXPECT_EQ(capture_.levels[0], 0);

  TimeLine a, b;
  ASSERT_TRUE(ParseTimeLine(capture_.lines[0], &a)) << capture_.lines[0];
  // The 18-character name is left-aligned and padded with 22 spaces, so " cpu: " starts at 8 + 40
  // = 48.
  EXPECT_EQ(a.name, "Centrality (Eigen)" + std::string(40 - 18, ' '));  // left-aligned, padded to 40
  EXPECT_EQ(a.cpuColumn, 8u + 40u);
  // 1234567 µs is 1.234567 s, printed with three decimals as 1.235.
  EXPECT_NEAR(a.cpu, 1.235, 1e-9);  // %8.3f of 1.234567
  EXPECT_GE(a.real, 0.0);
  EXPECT_LT(a.real, 60.0);
  ASSERT_TRUE(ParseTimeLine(capture_.lines[1], &b)) << capture_.lines[1];
  EXPECT_EQ(b.name, longName);  // printed whole
  // " cpu: " (6), an 8-wide number, " real: " (7), another 8-wide number: 29 characters from the
  // column to the end.
  EXPECT_EQ(capture_.lines[0].size() - a.cpuColumn, 6u + 8u + 7u + 8u);  // both numbers 8 wide
  Timer_Free(t);
}

}  // namespace

namespace {

// The host's own qvperf, loaded by name from the build tree's module directory.
TEST_F(EngineFixture, TimerOnTheRealQvperfCountsProcessCpuTime) {
  // When NODRIX_BUILD_DIR is set, modules are looked up in its lib/nodrix directory.
  const char* build = std::getenv("NODRIX_BUILD_DIR");
  if (build) qvk::SetModuleDir(std::string(build) + "/lib/nodrix");
  // 6 is the length of u"qvperf" in char16_t units.
  auto* perf = static_cast<QvPerf*>(qvk::Kernel()->qvExtLoad(u"qvperf", 6, nullptr));
  if (!perf) GTEST_SKIP() << "qvperf module not available";
  env_.perf = perf;
  int32_t rc = -1;
  Timer* t = Timer_Create(&env_, &rc);
  ASSERT_EQ(Timer_Start(t), 0);
  double last = 0;
  // The volatile sink keeps the busy loop from being optimised away; rounds repeat until the real
  // CPU clock shows time above zero, and each reading must not go below the one before it.
  volatile uint64_t sink = 0;
  for (int round = 0; round < 100000 && last == 0.0; ++round) {
    for (int k = 0; k < 100000; ++k) sink = sink + static_cast<uint64_t>(k) * 31;
    double now = Timer_CpuSeconds(t);
    ASSERT_GE(now, last);
    last = now;
  }
  EXPECT_GT(last, 0.0);
  double again = 0;
  // Taken after the last reading, so it can only be equal or larger.
  EXPECT_EQ(Timer_CpuElapsed(t, &again), 0);
  EXPECT_GE(again, last);
  Timer_Free(t);
  qvExtRelease(perf);
}

}  // namespace
