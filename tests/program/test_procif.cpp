// Members of the procedure interface that work outside a call: messages,
// formatting, options, allocators, macro variables, the image check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "logcapture.h"
#include "kernel/qvk.h"
#include "qvprochost.h"

namespace qvproc {
namespace {

// Each test gets the host's procedure interface. The capture base collects what is printed; the
// loops below expect every Log() to hold only the output since the previous call.
class ProcIf : public LogCapture {
 protected:
  QvProcInterface* pi = Interface();
};

// A leading %1z, %2z or %3z selects the ERROR, WARNING or NOTE prefix and prints nothing itself.
// %*z takes the level from an argument, and -3 or 7 give no prefix. %*s prints exactly the given
// byte count: "abcdEF" is cut to 4 bytes, and "a\0b" keeps its NUL. %n stores nothing and vanishes
// from the output, while %y and a lone trailing % print as written. A string argument's text is
// never reinterpreted, a null %s prints "(null)", and every message gets a newline.
TEST_F(ProcIf, MessageDirectivesAndFormats) {
  // Its address goes to %n; staying 17 shows that %n writes nothing through it.
  int untouched = 17;
  struct Case {
    std::function<void(QvProcInterface*)> print;
    std::string line;
  } cases[] = {
      {[](auto* p) { p->QvProc_PrintMessage("%1zbad %s", "x"); }, "ERROR: bad x\n"},
      {[](auto* p) { p->QvProc_PrintMessage("%2zw"); }, "WARNING: w\n"},
      {[](auto* p) { p->QvProc_PrintMessage("%3zn"); }, "NOTE: n\n"},
      {[](auto* p) { p->QvProc_PrintMessage("%*z%*s", 3, 4, "abcdEF"); }, "NOTE: abcd\n"},
      {[](auto* p) { p->QvProc_PrintMessage("%*z%*s", 2, 1, "w!"); }, "WARNING: w\n"},
      {[](auto* p) { p->QvProc_PrintMessage("%*z%*s", 1, 1, "e!"); }, "ERROR: e\n"},
      {[](auto* p) { p->QvProc_PrintMessage("%*z%*s", -3, 2, "hi"); }, "hi\n"},
      {[](auto* p) { p->QvProc_PrintMessage("%*zplain", 7); }, "plain\n"},
      {[](auto* p) { p->QvProc_PrintMessage("no directive"); }, "no directive\n"},
      {[](auto* p) { p->QvProc_PrintMessage("%*s|", 3, "a\0b"); }, std::string("a\0b|\n", 5)},
      {[](auto* p) { p->QvProc_PrintMessage("%-6s|%6s|%.2s", "ab", "cd", "xyz"); }, "ab    |    cd|xy\n"},
      {[](auto* p) {
         // %hhd narrows 300 to 44 (300 - 256). %u prints 4000000000, a value above the int range,
         // unsigned.
         p->QvProc_PrintMessage("%+05d %x %#o %lld %ld %hhd %zu %u", 42, 255, 8, -5LL, 7L, 300, size_t{9}, 4000000000u);
       },
       "+0042 ff 010 -5 7 44 9 4000000000\n"},
      {[](auto* p) { p->QvProc_PrintMessage("%8.3f %e %g %%", 1.5, 12345.678, 0.0001); },
       "   1.500 1.234568e+04 0.0001 %\n"},
      {[](auto* p) { p->QvProc_PrintMessage("%5d|%-*d|%.*f|%c", 1, 4, 2, 2, 3.14159, 'z'); }, "    1|2   |3.14|z\n"},
      {[](auto* p) { p->QvProc_PrintMessage("%s", "%d %s %n %1z"); }, "%d %s %n %1z\n"},
      {[](auto* p) { p->QvProc_PrintMessage("%s", static_cast<const char*>(nullptr)); }, "(null)\n"},
      {[&](auto* p) { p->QvProc_PrintMessage("%n done %y 50%", &untouched); }, " done %y 50%\n"},
  };
  for (const Case& c : cases) {
    c.print(pi);
    EXPECT_EQ(Log(), c.line);
  }
  EXPECT_EQ(untouched, 17);
}

// QvProc_OutOfMemory prints a fixed message. System message (129, 54) has its own text, while a
// pair without one, (3, 4), falls back to naming both numbers.
TEST_F(ProcIf, OutOfMemoryAndSystemMessages) {
  pi->QvProc_OutOfMemory(0, 0);
  EXPECT_EQ(Log(), "ERROR: Out of memory.\n");
  pi->QvProc_PrintSysMessage(129, 54);
  EXPECT_EQ(Log(), "ERROR: The host could not create the statement parser's callback objects.\n");
  pi->QvProc_PrintSysMessage(3, 4);
  EXPECT_EQ(Log(), "ERROR: Host system message 4 of set 3.\n");
}

// FormatText stores at most the given count and appends no terminator, so byte 5 keeps its '#'. It
// returns the bytes stored: 5 for "var12", 3 when "var12345" is cut to 3, and 0 for an empty
// result. The %3z directive is stripped without adding a prefix.
TEST_F(ProcIf, FormatTextStoresWithoutATerminator) {
  char buf[8];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(pi->QvProc_FormatText(buf, 5, "%3zvar%d", 12), 5);
  EXPECT_EQ(std::string(buf, 5), "var12");
  EXPECT_EQ(buf[5], '#');
  EXPECT_EQ(pi->QvProc_FormatText(buf, 3, "var%d", 12345), 3);
  EXPECT_EQ(std::string(buf, 3), "var");
  EXPECT_EQ(pi->QvProc_FormatText(buf, 8, "%s", ""), 0);
}

// Option names ignore case, and setting a name again replaces its value. GetOption returns a
// pointer plus a byte length; an unknown name gives nullptr with the length set to 0. Clearing on
// both sides keeps these options away from other tests.
TEST_F(ProcIf, HostOptions) {
  ClearOptions();
  SetOption("DEBUG", "syn");
  SetOption("debug", "SYN,SEM");  // replaces: names ignore case
  int32_t len = -1;
  const char* v = pi->QvProc_GetOption("Debug", &len);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::string(v, static_cast<size_t>(len)), "SYN,SEM");
  EXPECT_EQ(pi->QvProc_GetOption("OTHER", &len), nullptr);
  EXPECT_EQ(len, 0);
  ClearOptions();
}

// The volatile accumulator keeps the loop from being optimized away, so CPU time passes between
// the two readings, and neither time may go backwards. The missing value is compared bit for bit
// through memcpy rather than as a double, so its exact pattern is checked.
TEST_F(ProcIf, SystemServices) {
  QvTimes a{}, b{};
  EXPECT_EQ(pi->QvSys_Times(&a), 0);
  volatile double x = 0;
  for (int i = 0; i < 2000000; ++i) x = x + i;
  EXPECT_EQ(pi->QvSys_Times(&b), 0);
  EXPECT_GE(a.cpuMs, 0);
  EXPECT_GE(b.cpuMs, a.cpuMs);
  EXPECT_GE(b.realMs, a.realMs);
  EXPECT_EQ(pi->QvSys_JournalFlags(0), 0);

  ASSERT_NE(pi->lang, nullptr);
  ASSERT_NE(pi->lang->translate, nullptr);
  // The array holds nine characters plus a NUL; translating only 9 bytes in place leaves the
  // terminator for EXPECT_STREQ.
  uint8_t text[] = "syn,Sem_1";
  EXPECT_EQ(pi->QvSys_Translate(text, 9, text, pi->lang->translate), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "SYN,SEM_1");
  EXPECT_EQ(pi->lang->upper[static_cast<uint8_t>('q')], 'Q');
  EXPECT_EQ(pi->lang->upper[0xE9], 0xE9);
  EXPECT_EQ(pi->lang->sessionEncoding, QV_ENC_UTF8);
  EXPECT_EQ(pi->kernel, qvk::Kernel());
  uint64_t bits;
  std::memcpy(&bits, &pi->missingValue, sizeof bits);
  EXPECT_EQ(bits, QV_HOST_MISSING_BITS);
}

// Memory handed out with the ZERO or CONTROL flag must come back zeroed and 16-byte aligned, even
// after a freed block was filled with 0xAB. A zero-byte request still returns a block. The 0-byte
// and 10-byte blocks are never freed, giving 2 in use until ReleaseAll drops them.
TEST(CallAllocatorTest, ZeroFillAlignmentAndRelease) {
  CallAllocator ca;
  QvAllocator* a = ca.get();
  void* p = a->alloc(a, 4096, QV_PALLOC_PLAIN);
  ASSERT_NE(p, nullptr);
  std::memset(p, 0xAB, 4096);
  a->free(a, p);
  for (uint32_t flags : {QV_PALLOC_ZERO, QV_PALLOC_CONTROL}) {
    auto* z = static_cast<unsigned char*>(a->alloc(a, 4096, flags));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(z) % 16, 0u);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(z[i], 0) << i;
    std::memset(z, 0xCD, 4096);
    a->free(a, z);
  }
  EXPECT_NE(a->alloc(a, 0, QV_PALLOC_PLAIN), nullptr);
  (void)a->alloc(a, 10, QV_PALLOC_ZERO);
  EXPECT_EQ(ca.BlocksInUse(), 2);
  a->free(a, nullptr);
  ca.ReleaseAll();  // what a call left behind
  EXPECT_EQ(ca.BlocksInUse(), 0);
}

// failAt 2 with keepFailing false fails only the second allocation, so the third succeeds. failAt
// 1 with keepFailing true fails every one from the first on. FaultsInjected is 3 rather than 4,
// which shows that setting a plan restarts the count. The empty plan turns injection off; the
// first and third blocks remain in use.
TEST(CallAllocatorTest, FailureInjection) {
  CallAllocator ca;
  QvAllocator* a = ca.get();
  qvk::SetFaultPlan({.failAt = 2, .keepFailing = false, .byteBudget = 0});
  void* first = a->alloc(a, 8, QV_PALLOC_ZERO);
  void* second = a->alloc(a, 8, QV_PALLOC_ZERO);
  void* third = a->alloc(a, 8, QV_PALLOC_PLAIN);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  qvk::SetFaultPlan({.failAt = 1, .keepFailing = true, .byteBudget = 0});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a->alloc(a, 8, QV_PALLOC_CONTROL), nullptr);
  EXPECT_EQ(qvk::FaultsInjected(), 3);
  qvk::SetFaultPlan({});
  EXPECT_EQ(ca.BlocksInUse(), 2);
}

// Trailing blanks are cut from names, so "B   " and "B" are the same variable, and an all-blank
// name returns QV_ARGERROR. A value keeps all 1024 bytes in the table but is written to the file
// without its trailing blanks. Replacing B keeps B's first place, so B is written before A. A path
// in a missing directory makes WriteFile fail with a message.
TEST(MacroTableTest, WritesNameValueLinesWithTrailingBlanksCut) {
  MacroTable t;
  EXPECT_EQ(t.Set("B   ", "x y   "), 0);
  EXPECT_EQ(t.Set("A", std::string(1024, ' ').replace(0, 3, "1 2")), 0);
  EXPECT_EQ(t.Set("B", "second"), 0);  // replaces, keeps its place
  EXPECT_EQ(t.Set("   ", "v"), QV_ARGERROR);
  EXPECT_EQ(t.Get("A")->size(), 1024u);
  char dir[] = "/tmp/nodrix-macro-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/macros.txt";
  std::string error;
  ASSERT_TRUE(t.WriteFile(path, &error)) << error;
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "B=second\nA=1 2\n");
  EXPECT_FALSE(t.WriteFile(std::string(dir) + "/no/such/dir/m.txt", &error));
  EXPECT_NE(error.find("could not be written"), std::string::npos);
  std::remove(path.c_str());
  rmdir(dir);
}

// CheckImageInfo returns the first listed module record when tag, magic, version, module list,
// handler and NUL-terminated name all pass. Otherwise it returns nullptr and puts the reason in
// why. A null record is also refused.
TEST(ImageInfo, Checks) {
  static const QvModuleRecord rec = {0, 0xFFFF, 1024, 1024, "quillet", [](QvProcInterface*, QvProcContext*, void*, QvAllocator*) {}, {}};
  auto good = [] {
    QvImageInfo info{};
    std::memcpy(info.tag, QV_IMAGE_INFO_TAG, sizeof QV_IMAGE_INFO_TAG);
    info.magic = QV_IMAGE_INFO_MAGIC;
    info.version = QV_IMAGE_INFO_VERSION;
    info.modules[0] = &rec;
    return info;
  };
  QvImageInfo info = good();
  // moduleList must point into this copy's own modules array. If it were set inside good(), it
  // would point into the lambda's local, which is gone once good() returns.
  info.moduleList = info.modules;
  std::string why;
  EXPECT_EQ(CheckImageInfo(&info, &why), &rec);

  QvModuleRecord noHandler = rec;
  noHandler.handler = nullptr;
  QvModuleRecord longName = rec;
  // Filling the whole name with 'q' leaves no NUL inside it.
  std::memset(longName.name, 'q', sizeof longName.name);
  struct Case {
    std::function<void(QvImageInfo&)> spoil;
    const char* message;
  } cases[] = {
      {[](QvImageInfo& i) { i.tag[21] = '-'; }, "wrong tag"},
      {[](QvImageInfo& i) { i.tag[23] = 'x'; }, "wrong tag"},
      {[](QvImageInfo& i) { i.magic = 0xB0BDEBEE; }, "magic 0xB0BDEBEE and version 8"},
      {[](QvImageInfo& i) { i.version = 7; }, "version 7"},
      {[](QvImageInfo& i) { i.moduleList = nullptr; }, "lists no module"},
      {[](QvImageInfo& i) { i.modules[0] = nullptr; }, "lists no module"},
      {[&](QvImageInfo& i) { i.modules[0] = &noHandler; }, "names no handler"},
      {[&](QvImageInfo& i) { i.modules[0] = &longName; }, "not NUL-terminated"},
  };
  for (const Case& c : cases) {
    QvImageInfo bad = good();
    // This is redone after copying, for the same reason as with info above, before each case
    // spoils one field.
    bad.moduleList = bad.modules;
    c.spoil(bad);
    EXPECT_EQ(CheckImageInfo(&bad, &why), nullptr) << c.message;
    EXPECT_NE(why.find(c.message), std::string::npos) << why;
  }
  EXPECT_EQ(CheckImageInfo(nullptr, &why), nullptr);
}

// Code 0 maps to exit status 0 and 1016 to 2. Code 1012 and any other nonzero code, such as 5, map
// to 1. In the run tests, 1016 is what an out-of-memory call returns.
TEST(ExitStatus, FromTerminationCodes) {
  EXPECT_EQ(ExitStatusOf(0), 0);
  EXPECT_EQ(ExitStatusOf(1012), 1);
  EXPECT_EQ(ExitStatusOf(1016), 2);
  EXPECT_EQ(ExitStatusOf(5), 1);
}

}  // namespace
}  // namespace qvproc
