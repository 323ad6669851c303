// Module loading by name and the host extensions qvperf and qveaa.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "kernel/qvk.h"

namespace {

QvKernel* K() { return qvk::Kernel(); }

// An error sink that keeps every line with its level.
struct SinkJournal {
  // Of casts a QvJournal* straight back to the SinkJournal*, which relies on base being the first
  // member.
  QvJournal base;
  std::vector<std::pair<int32_t, std::string>> lines;

  static SinkJournal* Of(QvJournal* j) { return reinterpret_cast<SinkJournal*>(j); }
  static int32_t Release(QvJournal*) { return 0; }
  static int32_t Flush(QvJournal*) { return 0; }
  // Formats the UTF-16 text with the caller's va_list and stores it as UTF-8 with its level, so
  // tests can search the message.
  static int32_t PrintText(QvJournal* j, int32_t level, const char16_t* fmt, int32_t len, va_list ap) {
    std::u16string out;
    qvk::FormatU16V(out, std::u16string_view(fmt, static_cast<size_t>(len)), ap);
    Of(j)->lines.emplace_back(level, qvk::ToUtf8(out));
    return 0;
  }
  // Records only the message code; the arguments are not read.
  static int32_t PrintMsg(QvJournal* j, int32_t level, int32_t code, va_list) {
    Of(j)->lines.emplace_back(level, "message " + std::to_string(code));
    return 0;
  }
  static int32_t FormatMsg(QvJournal*, int32_t, char16_t*, int32_t, int32_t*, va_list) { return QV_NOTIMPL; }
  static int32_t FormatText(QvJournal*, const char16_t*, int32_t, char16_t*, int32_t, int32_t*, va_list) {
    return QV_NOTIMPL;
  }
  // The entries follow the fields of QvJournalOps in order; the last slot is left null.
  static constexpr QvJournalOps kOps = {Release, Flush, PrintText, PrintMsg, FormatMsg, FormatText, nullptr};

  SinkJournal() { base.ops = &kOps; }
  QvJournal* j() { return &base; }
  std::string All() const {
    std::string s;
    for (auto& [level, text] : lines) s += std::to_string(level) + ": " + text + "\n";
    return s;
  }
};

// For example, "qvperf" becomes <module dir>/libqvperf.so.
std::string ModulePath(const char* name) { return qvk::ModuleDir() + "/lib" + name + ".so"; }

// True while the module is mapped into the process.
bool ModuleMapped(const char* name) {
  // RTLD_NOLOAD returns a handle only for an object already mapped and never loads it. The dlclose
  // drops the extra reference this dlopen took, so the check itself keeps nothing mapped.
  void* h = dlopen(ModulePath(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h == nullptr) return false;
  dlclose(h);
  return true;
}

class Modules : public ::testing::Test {
 protected:
  // NODRIX_BUILD_DIR, when set, points module lookup at the build tree's lib/nodrix. The missing
  // list is cleared so a list from an earlier test hides no module.
  void SetUp() override {
    if (const char* build = std::getenv("NODRIX_BUILD_DIR")) qvk::SetModuleDir(std::string(build) + "/lib/nodrix");
    qvk::SetMissingModules("");
  }
  void TearDown() override { qvk::SetMissingModules(""); }

  // The name is passed as a pointer plus a length in code units, so no terminator is read.
  template <typename T>
  T* Load(std::u16string_view name, QvJournal* sink = nullptr) {
    return static_cast<T*>(K()->qvExtLoad(name.data(), static_cast<int32_t>(name.size()), sink));
  }
};

// ---------------------------------------------------------------- loading

TEST_F(Modules, LoadByNameFillsHeaderAndReleaseUnloads) {
  for (const char* name : {"qvperf", "qveaa"}) {
    SCOPED_TRACE(name);
    std::string n(name);
    // Each char is copied into one char16_t, which is enough for these ASCII names.
    auto* obj = Load<QvExtHeader>(std::u16string(n.begin(), n.end()));
    ASSERT_NE(obj, nullptr);
    EXPECT_NE(obj->hostRelease, nullptr);
    int64_t v[3] = {};
    EXPECT_EQ(obj->GetInterfaceVersion(obj, &v[0], &v[1], &v[2]), 0);
    // The check folds the version triple into one number; for example, 3, 2, 1 gives 321.
    EXPECT_EQ(v[0] * 100 + v[1] * 10 + v[2], 321);
    EXPECT_EQ(obj->GetVersion(obj, &v[0], &v[1], &v[2]), 0);
    EXPECT_EQ(v[0] * 100 + v[1] * 10 + v[2], 100);
    EXPECT_TRUE(ModuleMapped(name));
    // Releasing the only object unmaps the module.
    EXPECT_EQ(qvExtRelease(obj), 0);
    EXPECT_FALSE(ModuleMapped(name));
  }
  EXPECT_EQ(qvExtRelease(nullptr), 0);
}

TEST_F(Modules, TwoLoadsGiveTwoObjectsSharingTheModule) {
  auto* a = Load<QvPerf>(u"qvperf");
  auto* b = Load<QvPerf>(u"qvperf");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(qvExtRelease(a), 0);
  EXPECT_TRUE(ModuleMapped("qvperf"));  // b still needs the code
  QvPerfSnapshot s{};
  EXPECT_EQ(b->snapshot(b, &s), 0);
  EXPECT_EQ(qvExtRelease(b), 0);
  EXPECT_FALSE(ModuleMapped("qvperf"));
}

TEST_F(Modules, NameLengthIsRespected) {
  // A length of 6 takes only "qvperf"; the trailing "XYZ" is ignored.
  auto* p = K()->qvExtLoad(u"qvperfXYZ", 6, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(qvExtRelease(p), 0);
}

TEST_F(Modules, NamesThatAreNotPlainIdentifiersAreRefused) {
  // The names contain separators, dots, a space, a newline, a hyphen or non-ASCII text, or are
  // empty. Each is refused with exactly one error line containing "not valid".
  const std::u16string bad[] = {u"",        u"..",          u"../qvperf", u"nodrix/../qvperf", u"a/b",
                                u"a\\b",    u"/tmp/qvperf", u"qv perf",   u"qvperf.so",        u"qvperf\n",
                                u"qv-perf", u"qvp\u00e9rf"};
  for (const std::u16string& name : bad) {
    SCOPED_TRACE(qvk::ToUtf8(name));
    SinkJournal sink;
    EXPECT_EQ(Load<void>(name, sink.j()), nullptr);
    ASSERT_EQ(sink.lines.size(), 1u) << sink.All();
    EXPECT_EQ(sink.lines[0].first, QV_LVL_ERROR);
    EXPECT_NE(sink.lines[0].second.find("not valid"), std::string::npos) << sink.All();
  }
  // A null name, or a length of 0 or less, gives null; with no sink, nothing is reported.
  EXPECT_EQ(K()->qvExtLoad(nullptr, 6, nullptr), nullptr);
  EXPECT_EQ(K()->qvExtLoad(u"qvperf", 0, nullptr), nullptr);
  EXPECT_EQ(K()->qvExtLoad(u"qvperf", -1, nullptr), nullptr);
}

TEST_F(Modules, AbsentModuleFailsWithMessage) {
  SinkJournal sink;
  EXPECT_EQ(Load<void>(u"nosuchmodule", sink.j()), nullptr);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_EQ(sink.lines[0].first, QV_LVL_ERROR);
  EXPECT_NE(sink.lines[0].second.find("nosuchmodule was not found"), std::string::npos) << sink.All();
  EXPECT_EQ(Load<void>(u"nosuchmodule"), nullptr);  // without a sink: silent
}

TEST_F(Modules, MissingSwitchMakesModulesAbsent) {
  // The list is comma-separated and blanks around names are dropped. A listed module fails with
  // the same "was not found" message as an absent one and is never mapped.
  qvk::SetMissingModules("other, qveaa");
  EXPECT_TRUE(qvk::ModuleMissing(u"qveaa"));
  EXPECT_TRUE(qvk::ModuleMissing(u"other"));
  EXPECT_FALSE(qvk::ModuleMissing(u"qvperf"));
  SinkJournal sink;
  EXPECT_EQ(Load<void>(u"qveaa", sink.j()), nullptr);
  ASSERT_EQ(sink.lines.size(), 1u);
  EXPECT_NE(sink.lines[0].second.find("qveaa was not found"), std::string::npos) << sink.All();
  EXPECT_FALSE(ModuleMapped("qveaa"));

  auto* perf = Load<void>(u"qvperf");
  EXPECT_NE(perf, nullptr);
  qvExtRelease(perf);

  qvk::SetMissingModules("");
  auto* eaa = Load<void>(u"qveaa");
  EXPECT_NE(eaa, nullptr);
  qvExtRelease(eaa);
}

// Every allocation of a load failing in turn, the pools' alone and then
// operator new's too: each load either succeeds or fails as out of memory
// (qvExtLoadStatus), and a failed load leaves the module unloaded.
TEST_F(Modules, FailedAllocationsUnloadTheModule) {
  // n counts up until a load succeeds with no fault injected, which means n has passed every
  // allocation the load makes. When operator new is counted, a load can also succeed with a fault
  // injected, so the loop continues. ASSERT_LT bounds the search at 200.
  for (const bool countNew : {false, true}) {
    qvk::CountOperatorNew(countNew);
    for (int64_t n = 1;; n++) {
      SCOPED_TRACE((countNew ? "with operator new, allocation " : "allocation ") + std::to_string(n));
      SinkJournal sink;
      qvk::SetFaultPlan({n, false, 0});
      void* obj = Load<void>(u"qveaa", sink.j());
      // The status is read straight after the failed load, before the plan is cleared.
      const int32_t status = obj == nullptr ? qvExtLoadStatus() : QV_OK;
      const bool injected = qvk::FaultsInjected() > 0;
      qvk::SetFaultPlan({});
      if (obj != nullptr) {
        if (!countNew) {
          EXPECT_FALSE(injected);  // operator new's failures may fall where nothing needs them
        }
        qvExtRelease(obj);
        if (!injected) break;
        continue;
      }
      EXPECT_TRUE(injected);
      EXPECT_EQ(status, QV_NOMEM);
      if (!countNew) {
        EXPECT_FALSE(sink.lines.empty());
      }
      EXPECT_FALSE(ModuleMapped("qveaa"));
      ASSERT_LT(n, 200);
    }
  }
  qvk::CountOperatorNew(false);
}

// A slot of a host extension that runs out of memory says so with its
// status; the exception does not reach the caller's module.
TEST_F(Modules, AnExtensionSlotOutOfMemoryReturnsTheStatus) {
  // With every allocation failing, operator new included, both slots return QV_NOMEM instead of
  // throwing. The 26 is the length of the path passed to deleteName.
  auto* util = Load<QvEutil>(u"qveutil");
  ASSERT_NE(util, nullptr);
  qvk::CountOperatorNew(true);
  qvk::SetFaultPlan({1, true, 0});
  char buf[512];
  int64_t len = 0;
  int32_t named = -1, deleted = -1;
  EXPECT_NO_THROW(named = util->tempName(util, buf, sizeof buf, &len));
  EXPECT_NO_THROW(deleted = util->deleteName(util, "/nonexistent/nodrix-util-x", 26));
  qvk::SetFaultPlan({});
  qvk::CountOperatorNew(false);
  EXPECT_EQ(named, QV_NOMEM);
  EXPECT_EQ(deleted, QV_NOMEM);
  qvExtRelease(util);
}

// The death-test child below: with an address-space limit just above what
// the process has in use, loads velmar (with its libraries, far more).
[[noreturn]] void LoadUnderATightLimit() {
  // VmSize is in kB. The limit is VmSize plus 2048 kB, converted to bytes; for example, 100000 kB
  // gives 102048*1024. Exit code 2 marks a setup failure, kept apart from 1, which means the load
  // was not reported as out of memory.
  if (const char* build = std::getenv("NODRIX_BUILD_DIR")) qvk::SetModuleDir(std::string(build) + "/lib/nodrix");
  std::ifstream status("/proc/self/status");
  long long kb = -1;
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmSize:", 0) == 0) kb = std::atoll(line.c_str() + 7);
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(kb + 2048) * 1024;
  if (kb < 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(2);
  void* obj = K()->qvExtLoad(u"velmar", 6, nullptr);
  std::_Exit(obj == nullptr && qvExtLoadStatus() == QV_NOMEM ? 0 : 1);
}

// A module that cannot be mapped for want of address space (ulimit -v) is
// out of memory, not a broken module.
TEST(ModulesEnvironment, AModuleWithoutAddressSpaceIsOutOfMemory) {
  // The limit is set only in the child process, so the test runner keeps its address space.
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process
  EXPECT_EXIT(LoadUnderATightLimit(), ::testing::ExitedWithCode(0), "");
}

// Loads and releases from several threads at once keep the module count right:
// the module is unloaded exactly when the last object goes.
TEST_F(Modules, ConcurrentLoadsAndReleases) {
  // Four threads each do 50 load-and-release pairs, alternating modules by the parity of t+i. Both
  // modules must end unmapped, so their counts must return to zero.
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; i++) {
        std::u16string_view name = (t + i) % 2 ? u"qvperf" : u"qveaa";
        void* obj = K()->qvExtLoad(name.data(), static_cast<int32_t>(name.size()), nullptr);
        if (obj == nullptr) failures++;
        else if (qvExtRelease(obj) != 0) failures++;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_FALSE(ModuleMapped("qvperf"));
  EXPECT_FALSE(ModuleMapped("qveaa"));
}

// The missing-module switch is read from the environment at first use; a
// death-test child starts with fresh kernel state.
TEST(ModulesEnvironment, MissingSwitchFromEnvironment) {
  // The variable is set inside the child before the kernel's first use, so this is where it is
  // read. velmar is not listed and must not count as missing.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("NODRIX_MISSING_MODULE", "qvperf, qveaa", 1);
        bool ok = qvk::ModuleMissing(u"qvperf") && qvk::ModuleMissing(u"qveaa") && !qvk::ModuleMissing(u"velmar");
        ok = ok && K()->qvExtLoad(u"qvperf", 6, nullptr) == nullptr;
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------- qvperf

struct CpuPart {
  // Matches the 16 bytes at QV_PERF_CPU_OFFSET that are copied out at the end of the test.
  int64_t seconds, micros;
};

TEST_F(Modules, PerfDiffGivesSecondsAndMicroseconds) {
  auto* perf = Load<QvPerf>(u"qvperf");
  ASSERT_NE(perf, nullptr);
  struct Case {
    CpuPart a, b;
    uint64_t seconds, micros;
  };
  // In the first case, 3.000001 minus 1.999999 borrows one second, giving 1 s and 2 µs. A reversed
  // pair gives zero.
  const Case cases[] = {
      {{1, 999999}, {3, 1}, 1, 2},
      {{5, 0}, {5, 0}, 0, 0},
      {{0, 250000}, {0, 750000}, 0, 500000},
      {{10, 0}, {12, 500000}, 2, 500000},
      {{7, 0}, {6, 0}, 0, 0},  // reversed: zero, not a wrapped value
  };
  for (const Case& c : cases) {
    uint64_t s = 99, us = 99;
    EXPECT_EQ(perf->cpuDiff(perf, &c.a, &c.b, &s, &us), 0);
    EXPECT_EQ(s, c.seconds);
    EXPECT_EQ(us, c.micros);
  }

  // Real snapshots around work: CPU time grows, and the part at byte 72 is
  // what the difference reads.
  QvPerfSnapshot a{}, b{};
  ASSERT_EQ(perf->snapshot(perf, &a), 0);
  // The volatile loop burns enough CPU that the second snapshot shows a nonzero difference.
  volatile uint64_t x = 1;
  for (int i = 0; i < 30000000; i++) x = x * 6364136223846793005ull + 1;
  ASSERT_EQ(perf->snapshot(perf, &b), 0);
  uint64_t s = 0, us = 0;
  EXPECT_EQ(perf->cpuDiff(perf, a.bytes + QV_PERF_CPU_OFFSET, b.bytes + QV_PERF_CPU_OFFSET, &s, &us), 0);
  EXPECT_LT(us, 1000000u);
  EXPECT_GT(s * 1000000 + us, 0u);
  CpuPart pa, pb;
  std::memcpy(&pa, a.bytes + QV_PERF_CPU_OFFSET, sizeof pa);
  std::memcpy(&pb, b.bytes + QV_PERF_CPU_OFFSET, sizeof pb);
  // The result must equal the raw field arithmetic, while microseconds stay below one million.
  EXPECT_EQ(static_cast<int64_t>(s * 1000000 + us), (pb.seconds - pa.seconds) * 1000000 + (pb.micros - pa.micros));
  EXPECT_EQ(perf->snapshot(perf, nullptr), QV_ARGERROR);
  qvExtRelease(perf);
}

// ---------------------------------------------------------------- qveaa

class Eaa : public Modules {
 protected:
  // Each test loads its own qveaa object, and TearDown releases it.
  void SetUp() override {
    Modules::SetUp();
    eaa = Load<QvEaa>(u"qveaa");
    ASSERT_NE(eaa, nullptr);
  }
  void TearDown() override {
    qvExtRelease(eaa);
    Modules::TearDown();
  }
  // Every map holds 4-byte values, enough for the int32 values inserted; keyLen is the longest key
  // accepted.
  QvEaaMap* Create(int32_t keyLen) {
    int32_t status = -1;
    QvEaaMap* m = eaa->createMap(eaa, "qveaa_map", keyLen, 4, nullptr, &status);
    EXPECT_EQ(status, 0);
    EXPECT_NE(m, nullptr);
    return m;
  }
  QvEaa* eaa = nullptr;
};

int32_t Insert(QvEaaMap* m, int32_t v, std::string_view key) {
  return m->ops->insert(m, v, key.data(), static_cast<int32_t>(key.size()));
}
int32_t* Lookup(QvEaaMap* m, std::string_view key) {
  return m->ops->lookup(m, key.data(), static_cast<int32_t>(key.size()));
}

TEST_F(Eaa, InsertLookupDuplicateAndBadKey) {
  QvEaaMap* m = Create(8);
  EXPECT_EQ(Insert(m, 7, "alpha"), 0);
  EXPECT_EQ(Insert(m, 9, "alpha"), QVEAA_DUP);
  ASSERT_NE(Lookup(m, "alpha"), nullptr);
  EXPECT_EQ(*Lookup(m, "alpha"), 7);  // a duplicate leaves the value alone

  // A key is its exact bytes: prefixes, embedded zeros and case differ.
  EXPECT_EQ(Lookup(m, "alph"), nullptr);
  EXPECT_EQ(Insert(m, 1, "alph"), 0);
  EXPECT_EQ(Insert(m, 2, std::string_view("alph\0", 5)), 0);
  EXPECT_EQ(Insert(m, 3, "ALPHA"), 0);
  EXPECT_EQ(*Lookup(m, "alph"), 1);
  EXPECT_EQ(*Lookup(m, std::string_view("alph\0", 5)), 2);
  EXPECT_EQ(Insert(m, 4, "12345678"), 0);  // exactly the key length

  // With key length 8, a 9-byte key is refused and is not stored. A negative length is refused
  // too, so the count stays 5: alpha, alph, alph\0, ALPHA and 12345678.
  EXPECT_EQ(Insert(m, 5, "123456789"), QVEAA_BADKEY);
  EXPECT_EQ(Lookup(m, "123456789"), nullptr);
  EXPECT_EQ(m->ops->insert(m, 5, "x", -1), QVEAA_BADKEY);
  EXPECT_EQ(m->ops->count(m), 5);
  // The ops pointer is saved first because m may no longer be read once released.
  const QvEaaMapOps* ops = m->ops;
  EXPECT_EQ(ops->release(m), 0);
  EXPECT_EQ(ops->release(nullptr), 0);
}

TEST_F(Eaa, NumberKeysAreTheirBytes) {
  QvEaaMap* m = Create(8);
  // 0.0 and -0.0 differ in the sign bit, so they are separate keys even though they compare equal
  // as doubles.
  double zero = 0.0, negZero = -0.0;
  EXPECT_EQ(m->ops->insert(m, 0, &zero, 8), 0);
  EXPECT_EQ(m->ops->lookup(m, &negZero, 8), nullptr);
  EXPECT_EQ(m->ops->insert(m, 1, &negZero, 8), 0);
  EXPECT_EQ(*m->ops->lookup(m, &zero, 8), 0);
  EXPECT_EQ(*m->ops->lookup(m, &negZero, 8), 1);
  m->ops->release(m);
}

TEST_F(Eaa, ManyKeysSurviveGrowthAndClear) {
  QvEaaMap* m = Create(24);
  constexpr int kKeys = 300000;
  // 1000003 is prime, so multiplying by 7919 gives distinct residues for every i below it, and all
  // 300000 keys differ. The int64 avoids overflow: 299999*7919 is about 2.4e9. The longest key,
  // "node-1000002/x", is 14 bytes, within 24.
  auto key = [](int i) { return "node-" + std::to_string(int64_t{i} * 7919 % 1000003) + (i % 3 ? "" : "/x"); };
  for (int i = 0; i < kKeys; i++) ASSERT_EQ(Insert(m, i, key(i)), 0) << i;
  EXPECT_EQ(m->ops->count(m), kKeys);
  for (int i = 0; i < kKeys; i += 1) {
    int32_t* v = Lookup(m, key(i));
    ASSERT_NE(v, nullptr) << i;
    ASSERT_EQ(*v, i);
  }
  for (int i = 0; i < kKeys; i += 97) EXPECT_EQ(Insert(m, -1, key(i)), QVEAA_DUP);
  EXPECT_EQ(Lookup(m, "node-unknown"), nullptr);
  EXPECT_EQ(m->ops->count(m), kKeys);

  // After clear the map is empty but still usable.
  EXPECT_EQ(m->ops->clear(m), 0);
  EXPECT_EQ(m->ops->count(m), 0);
  EXPECT_EQ(Lookup(m, key(1)), nullptr);
  EXPECT_EQ(Insert(m, 42, key(1)), 0);
  EXPECT_EQ(*Lookup(m, key(1)), 42);
  m->ops->release(m);
}

TEST_F(Eaa, CreateChecksLengths) {
  // A value length of 8 or 0, or a key length of 0 or -1, gives no map and QV_ARGERROR.
  for (auto [keyLen, valueLen] : {std::pair{8, 8}, {8, 0}, {0, 4}, {-1, 4}}) {
    int32_t status = 0;
    EXPECT_EQ(eaa->createMap(eaa, "m", keyLen, valueLen, nullptr, &status), nullptr);
    EXPECT_EQ(status, QV_ARGERROR);
  }
}

// Allocation failures inside the map give QVEAA_NOMEM and leave the map as it was.
TEST_F(Eaa, OutOfMemoryLeavesMapUnchanged) {
  QvEaaMap* m = Create(16);
  int inserted = 0;
  // Each round fails the n-th allocation and every one after it, then inserts until one insert
  // fails. i is incremented past the failing insert. For example, if k5 fails, the loop ends at i
  // = 6, so inserted = 5 and k5 must be absent. The next round starts by retrying k5.
  for (int64_t n = 1; n <= 6; n++) {
    SCOPED_TRACE(n);
    qvk::SetFaultPlan({n, true, 0});
    int32_t rc = 0;
    int i = inserted;
    for (; i < inserted + 100000 && rc == 0; i++) rc = Insert(m, i, std::string("k").append(std::to_string(i)));
    qvk::SetFaultPlan({});
    ASSERT_EQ(rc, QVEAA_NOMEM);
    inserted = i - 1;  // the failing key was not added
    EXPECT_EQ(m->ops->count(m), inserted);
    EXPECT_EQ(Lookup(m, std::string("k").append(std::to_string(inserted))), nullptr);
    for (int j = 0; j < inserted; j++) ASSERT_EQ(*Lookup(m, std::string("k").append(std::to_string(j))), j);
  }
  m->ops->release(m);
}

}  // namespace
