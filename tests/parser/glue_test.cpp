// The front end's side of parsing and logging: the grammar hand-over
// (Nodrix_GrammarCreate, ProcGlue_Parse) and ProcLogHandler, over a copy of
// the host interface whose allocator, log sink, poll and printing are the
// test's own.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/qvk.h"
#include "statements/ndxgrammar.h"
#include "call/ndxlog.h"
#include "call/ndxreport.h"
#include "nodrix_grammar_tables.h"
#include "qv/qvstatus.h"
#include "qvprochost.h"

namespace {

// Thrown by TestTerminate, so a test can catch the host's termination and check its code instead
// of the process ending.
struct Terminated {
  int32_t code;
};

// One call to TestPrint; severity is filled only when withSeverity is true, that is, when the
// caller used the format that carries a severity.
struct Printed {
  bool withSeverity;
  int32_t severity;
  std::string text;
};

// What the fakes saw.
struct Record {
  // Sizes of the allocations that succeeded, in order; a refused allocation still raises
  // allocCount but adds nothing here.
  std::vector<size_t> allocs;
  int frees = 0;
  // Compared with allocCount after it is incremented, so setting it to allocCount + 1 makes the
  // very next request return null.
  int64_t failAlloc = 0;  // fail the n-th allocation (1-based); 0 never
  int64_t allocCount = 0;
  int polls = 0;
  std::vector<Printed> printed;
  std::vector<std::pair<int32_t, int32_t>> sysMessages;
  // The callback passed on each parser-object request, in call order, recorded even when the
  // request is made to fail.
  std::vector<QvParseCallbackFn> parserObjCallbacks;
  int32_t failParserObj = 0;  // what creating a parser object returns, 0 for success
  int32_t outOfMemory = 0;    // QvProc_OutOfMemory calls
  // Stays -1 unless TestRun is called, so tests can show that the parser never ran.
  int32_t runMode = -1;
  void* runGrammar = nullptr;
  void* runArgument = nullptr;
  ProcControl* runCtrl = nullptr;
};
// The fakes are plain functions with no user pointer, so they reach the fixture's Record through
// this global; SetUp sets it and TearDown clears it.
Record* gRec = nullptr;

// Every request is counted first, so failAlloc can name a position in the sequence; flag bit 0x2
// asks for zeroed memory, which malloc does not give.
void* TestAlloc(QvAllocator*, size_t size, uint32_t flags) {
  ++gRec->allocCount;
  if (gRec->failAlloc == gRec->allocCount) return nullptr;
  gRec->allocs.push_back(size);
  void* p = std::malloc(size);
  if (p && (flags & 0x2)) std::memset(p, 0, size);
  return p;
}
// Null blocks are ignored before counting, so frees counts real releases only and
// ProcLogHandler_Free(nullptr) leaves it unchanged.
void TestFree(QvAllocator*, void* block) {
  if (!block) return;
  ++gRec->frees;
  std::free(block);
}

// Two formats are accepted: "%*z%*s" passes a severity before the length and text, and anything
// else must be "%*s".
int32_t TestPrint(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  Printed p{};
  if (std::strcmp(format, "%*z%*s") == 0) {
    p.withSeverity = true;
    p.severity = va_arg(ap, int32_t);
  } else {
    EXPECT_STREQ(format, "%*s");
  }
  const int32_t len = va_arg(ap, int32_t);
  const char* text = va_arg(ap, const char*);
  // The text is bounded by its length argument rather than by a terminator, so only len bytes are
  // copied.
  p.text.assign(text, static_cast<size_t>(len));
  va_end(ap);
  gRec->printed.push_back(p);
  return 0;
}
// The comma expression counts the poll and still returns 0.
int32_t TestPoll() { return ++gRec->polls, 0; }
// The handler asks for kind 2; a real console handle is opened through the kernel so the handler
// under test gets a working sink.
QvIoHandle* TestSink(int32_t kind) {
  EXPECT_EQ(kind, 2);
  QvKernel* k = qvk::Kernel();
  return k->qvIoOpen("qvconio", 7, nullptr, k->userData, "test sink");
}
// Throwing unwinds out of the code under test, matching a host termination that never returns.
[[noreturn]] void TestTerminate(int32_t code, int32_t) { throw Terminated{code}; }
int32_t TestSysMessage(int32_t set, int32_t number) {
  gRec->sysMessages.emplace_back(set, number);
  return 0;
}
// Each successful request yields a distinct fake handle, 0x1000 plus the number of requests so
// far: the first is 0x1001, the second 0x1002, which lets tests tell which callback made which
// object.
int32_t TestParserObj(QvParseCallbackFn cb, QvParserObj** out, QvProcContext*, void*) {
  gRec->parserObjCallbacks.push_back(cb);
  if (gRec->failParserObj != 0) return gRec->failParserObj;
  *out = reinterpret_cast<QvParserObj*>(static_cast<uintptr_t>(0x1000 + gRec->parserObjCallbacks.size()));
  return 0;
}
void TestOutOfMemory(int32_t, int32_t) { ++gRec->outOfMemory; }
// A recognisable value, so a test can see that setupValue came from QvParse_Setup.
int64_t TestSetup(QvProcContext*) { return 77; }
// Records its arguments instead of parsing, so tests can check what ProcGlue_Parse handed over.
int32_t TestRun(void* g, ProcControl* ctrl, int32_t mode, void* arg, void*, void*) {
  gRec->runGrammar = g;
  gRec->runCtrl = ctrl;
  gRec->runMode = mode;
  gRec->runArgument = arg;
  return 0;
}
// Two distinct function addresses, so tests can tell which callback went to which parser object.
int32_t Cb1(QvParserObj*, int32_t, void*) { return 0; }
int32_t Cb2(QvParserObj*, int32_t, void*) { return 0; }

// Installs a copy of the real host interface with the allocator, printing, poll, log sink,
// termination, system messages, parser-object creation and parse entry points replaced by the
// fakes above.
class GlueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gRec = &rec_;
    // Copying leaves the real interface untouched; fields not replaced below, such as the kernel,
    // stay real.
    pi_ = *qvproc::Interface();
    alloc_ = {TestAlloc, TestFree, nullptr};
    // Both allocators point at the same fake, so every allocation the code makes is counted and
    // can be refused.
    pi_.allocator = &alloc_;
    pi_.contextAllocator = &alloc_;
    pi_.QvProc_PrintMessage = TestPrint;
    pi_.QvProc_Poll = TestPoll;
    pi_.QvProc_OpenLogSink = TestSink;
    pi_.QvProc_Terminate = TestTerminate;
    pi_.QvProc_PrintSysMessage = TestSysMessage;
    pi_.QvSys_CreateParserObj = TestParserObj;
    pi_.QvProc_OutOfMemory = TestOutOfMemory;
    pi_.QvParse_Setup = TestSetup;
    pi_.QvParse_Run = TestRun;
    pi_.QvParse_Callback1 = Cb1;
    pi_.QvParse_Callback2 = Cb2;
    ctx_.control = &ctrl_;
    // The front end reads these globals; TearDown resets them so no test sees another's fakes.
    Nodrix_PI = &pi_;
    Nodrix_Context = &ctx_;
    Nodrix_Kernel = pi_.kernel;
  }
  void TearDown() override {
    Nodrix_PI = nullptr;
    Nodrix_Context = nullptr;
    Nodrix_Kernel = nullptr;
    gRec = nullptr;
  }
  // The allocations made by creation are cleared, so a test sees only those made by its own calls.
  ProcLogHandler* Make() {
    ProcLogHandler* h = ProcLogHandler_Create();
    EXPECT_NE(h, nullptr);
    rec_.allocs.clear();
    return h;
  }
  LogHandler* L(ProcLogHandler* h) { return reinterpret_cast<LogHandler*>(h); }

  Record rec_;
  QvProcInterface pi_{};
  QvAllocator alloc_{};
  QvProcContext ctx_{};
  ProcControl ctrl_{};
};

// ---------------------------------------------------------------- grammar hand-over

TEST_F(GlueTest, GrammarCreateCopiesTheDescriptor) {
  // Creation takes exactly one allocation of the size shown and copies the grammar descriptor byte
  // for byte; the tables stay shared pointers, and the callback objects and setup value are empty
  // until the first parse.
  QvGrammar* g = Nodrix_GrammarCreate();
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(rec_.allocs, std::vector<size_t>{328});
  EXPECT_EQ(std::memcmp(g, &NodrixGrammar, sizeof(QvGrammar)), 0);
  EXPECT_EQ(g->ruleRhs, NodrixRuleRhs);
  EXPECT_EQ(g->minStrings, NodrixMinStrings);
  EXPECT_EQ(g->callbackObj1, nullptr);
  EXPECT_EQ(g->setupValue, 0u);
  TestFree(nullptr, g);

  // With the next allocation refused, creation does not return null: it ends the call through
  // QvProc_Terminate with code 1016.
  rec_.failAlloc = rec_.allocCount + 1;
  try {
    (void)Nodrix_GrammarCreate();
    FAIL() << "no termination";
  } catch (const Terminated& t) {
    EXPECT_EQ(t.code, 1016);
  }
}

TEST_F(GlueTest, ParseFillsCallbacksAndSetupAndPassesTheMode) {
  // The expected mode is sem in bit 0 plus syn in bit 1: sem=1, syn=0 gives 1, sem=0, syn=1 gives
  // 2, and both give 3.
  struct Case {
    uint8_t sem, syn;
    int32_t mode;
  } cases[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}};
  for (const Case& c : cases) {
    rec_.parserObjCallbacks.clear();
    QvGrammar* g = Nodrix_GrammarCreate();
    ctrl_.sem = c.sem;
    ctrl_.syn = c.syn;
    int arg = 0;
    EXPECT_EQ(ProcGlue_Parse(g, &arg), 0);
    EXPECT_EQ(rec_.runMode, c.mode);
    EXPECT_EQ(rec_.runGrammar, g);
    EXPECT_EQ(rec_.runCtrl, &ctrl_);
    EXPECT_EQ(rec_.runArgument, &arg);
    // The first parse asks for two parser objects, Callback2's first, so callbackObj2 holds 0x1001
    // and callbackObj1 holds 0x1002.
    ASSERT_EQ(rec_.parserObjCallbacks.size(), 2u);
    EXPECT_EQ(rec_.parserObjCallbacks[0], Cb2);  // the first object comes from Callback2
    EXPECT_EQ(rec_.parserObjCallbacks[1], Cb1);
    EXPECT_EQ(g->callbackObj2, reinterpret_cast<void*>(0x1001));
    EXPECT_EQ(g->callbackObj1, reinterpret_cast<void*>(0x1002));
    EXPECT_EQ(g->setupValue, 77u);
    // A second parse keeps what is there.
    ProcGlue_SetSetupValue(g, 5);
    EXPECT_EQ(ProcGlue_Parse(g, nullptr), 0);
    EXPECT_EQ(rec_.parserObjCallbacks.size(), 2u);
    EXPECT_EQ(g->setupValue, 5u);
    TestFree(nullptr, g);
  }
}

// Out of memory ends the call as such; any other failure is the statement
// parser's error.
TEST_F(GlueTest, ParseEndsTheCallWhenNoCallbackObjectCanBeMade) {
  struct Case {
    int32_t rc, term, outOfMemory;
    std::vector<std::pair<int32_t, int32_t>> sysMessages;
  };
  // QV_NOMEM reports out of memory once with no system message and ends with QV_TERM_NOMEM;
  // QV_ARGERROR prints system message (129, 54) and ends with QV_TERM_ERROR.
  for (const Case& c : {Case{QV_NOMEM, QV_TERM_NOMEM, 1, {}}, Case{QV_ARGERROR, QV_TERM_ERROR, 0, {{129, 54}}}}) {
    // Reset for each case, so message and out-of-memory counts do not carry over from the previous
    // case.
    rec_ = Record{};
    QvGrammar* g = Nodrix_GrammarCreate();
    rec_.failParserObj = c.rc;
    try {
      (void)ProcGlue_Parse(g, nullptr);
      ADD_FAILURE() << "no termination for " << c.rc;
    } catch (const Terminated& t) {
      EXPECT_EQ(t.code, c.term) << c.rc;
    }
    EXPECT_EQ(rec_.sysMessages, c.sysMessages) << c.rc;
    EXPECT_EQ(rec_.outOfMemory, c.outOfMemory) << c.rc;
    EXPECT_EQ(rec_.runMode, -1);  // the parser never ran
    TestFree(nullptr, g);
  }
}

// ---------------------------------------------------------------- ProcLogHandler

TEST_F(GlueTest, CreateAndFree) {
  ProcLogHandler* h = ProcLogHandler_Create();
  ASSERT_NE(h, nullptr);
  // Creation takes a single allocation of the handler record; the journal and sink are opened
  // without further counted allocations.
  EXPECT_EQ(rec_.allocs, std::vector<size_t>{sizeof(ProcLogHandler)});
  EXPECT_EQ(h->PrintMsg, &ProcLogHandler_PrintMsg);
  EXPECT_EQ(h->PrintText, &ProcLogHandler_PrintText);
  EXPECT_EQ(h->Merge, &ProcLogHandler_Merge);
  EXPECT_NE(h->journal, nullptr);
  EXPECT_NE(h->sink, nullptr);
  EXPECT_EQ(h->reserved, nullptr);
  EXPECT_EQ(h->chainMsg, nullptr);
  EXPECT_EQ(h->chainText, nullptr);
  ProcLogHandler_Free(h);
  EXPECT_EQ(rec_.frees, 1);
  ProcLogHandler_Free(nullptr);

  // No record: null, nothing to free.
  rec_.failAlloc = rec_.allocCount + 1;
  EXPECT_EQ(ProcLogHandler_Create(), nullptr);
  EXPECT_EQ(rec_.frees, 1);
  // No sink: the record is freed again.
  rec_.failAlloc = 0;
  // When the sink cannot be opened, the record already allocated is freed, raising frees from 1 to
  // 2.
  pi_.QvProc_OpenLogSink = [](int32_t) -> QvIoHandle* { return nullptr; };
  EXPECT_EQ(ProcLogHandler_Create(), nullptr);
  EXPECT_EQ(rec_.frees, 2);
}

// Levels 4, 3 and 2 map to host severities 1, 2 and 3; levels 1, 100 and 101 map to -3; levels 0
// and 7 print without a severity.
TEST_F(GlueTest, LevelsMapToHostSeverities) {
  ProcLogHandler* h = Make();
  struct Case {
    int32_t level;
    bool withSeverity;
    int32_t severity;
  } cases[] = {{4, true, 1},   {3, true, 2},    {2, true, 3},  {1, true, -3},
               {100, true, -3}, {101, true, -3}, {0, false, 0}, {7, false, 0}};
  for (const Case& c : cases) {
    rec_.printed.clear();
    // The format "n=%d" has length 4 and one argument, 42.
    EXPECT_EQ(L(h)->PrintText(L(h), c.level, u"n=%d", 4, 42), 0);
    ASSERT_EQ(rec_.printed.size(), 1u) << c.level;
    EXPECT_EQ(rec_.printed[0].withSeverity, c.withSeverity) << c.level;
    EXPECT_EQ(rec_.printed[0].severity, c.severity) << c.level;
    EXPECT_EQ(rec_.printed[0].text, "n=42");
  }
  // All eight cases each poll once, and short text never takes a heap buffer.
  EXPECT_EQ(rec_.polls, 8);  // once per line
  EXPECT_TRUE(rec_.allocs.empty());
  ProcLogHandler_Free(h);
}

// Up to 1024 units are formatted without an allocation. Past that, a retry buffer of two bytes per
// unit is allocated, so 1025 units take 2050 bytes. The converted bytes get their own heap buffer
// only beyond 2048: 2048 units need only the 4096-byte retry buffer, while 2049 units also take a
// 2049-byte conversion buffer.
TEST_F(GlueTest, LongTextsTakeHeapBuffers) {
  ProcLogHandler* h = Make();
  struct Case {
    size_t units;                // ASCII text: as many bytes converted
    std::vector<size_t> allocs;  // format retry buffer (2 bytes a unit), then the conversion buffer
  } cases[] = {
      {1024, {}},
      {1025, {2050}},
      {1500, {3000}},  // second attempt into a 3000-byte heap buffer
      {2048, {4096}},  // 2048 converted bytes still fit the stack buffer
      {2049, {4098, 2049}},
  };
  for (const Case& c : cases) {
    rec_.allocs.clear();
    rec_.printed.clear();
    const int frees = rec_.frees;
    std::u16string text(c.units, u'x');
    // A different last unit shows the end of the text is not cut off.
    text[c.units - 1] = u'y';
    EXPECT_EQ(L(h)->PrintText(L(h), 2, u"%s", 2, text.c_str()), 0);
    EXPECT_EQ(rec_.allocs, c.allocs) << c.units;
    // Each heap buffer taken within the call is freed before PrintText returns.
    EXPECT_EQ(rec_.frees - frees, static_cast<int>(c.allocs.size()));
    ASSERT_EQ(rec_.printed.size(), 1u);
    EXPECT_EQ(rec_.printed[0].text.size(), c.units);
    EXPECT_EQ(rec_.printed[0].text.back(), 'y');
  }
  // Non-ASCII text converts to more bytes than units.
  rec_.allocs.clear();
  rec_.printed.clear();
  // 1100 units exceed 1024, so a 2200-byte retry buffer is taken; the 2200 UTF-8 bytes exceed
  // 2048, so a 2200-byte conversion buffer follows.
  std::u16string wide(1100, u'\u00e9');  // 2 bytes each in UTF-8
  EXPECT_EQ(L(h)->PrintText(L(h), 0, u"%s", 2, wide.c_str()), 0);
  EXPECT_EQ(rec_.allocs, (std::vector<size_t>{2200, 2200}));
  EXPECT_EQ(rec_.printed[0].text.size(), 2200u);
  ProcLogHandler_Free(h);
}

// A journal whose formatting always asks for more room.
int32_t gFormatCalls = 0;
// Lets one test switch the fakes between asking for more room and failing outright.
int32_t gFormatStatus = QV_BUFTOOSMALL;
// Each call reports needing 100 units more than it was given, so no buffer is ever large enough.
int32_t GreedyFormat(QvJournal*, const char16_t*, int32_t, char16_t*, int32_t cap, int32_t* needed, va_list) {
  ++gFormatCalls;
  *needed = cap + 100;
  return gFormatStatus;
}
int32_t GreedyMsg(QvJournal*, int32_t, char16_t*, int32_t cap, int32_t* needed, va_list) {
  ++gFormatCalls;
  *needed = cap + 100;
  return gFormatStatus;
}

TEST_F(GlueTest, FormattingGivesUpAfterThreeAttempts) {
  ProcLogHandler* h = Make();
  QvJournal* real = h->journal;
  // Only the two formatting operations are replaced; the real journal is put back before
  // ProcLogHandler_Free.
  QvJournalOps ops = *real->ops;
  ops.formatText = GreedyFormat;
  ops.formatMsg = GreedyMsg;
  QvJournal fake{&ops};
  h->journal = &fake;

  gFormatCalls = 0;
  EXPECT_EQ(L(h)->PrintText(L(h), 4, u"x", 1), QV_BUFTOOSMALL);
  EXPECT_EQ(gFormatCalls, 3);
  // Trace: the first attempt has 1024 units and asks for 1124, so a 2248-byte buffer is taken; the
  // second asks for 1224 and gets 2448 bytes; the third still fails, and QV_BUFTOOSMALL is
  // returned with both buffers freed.
  EXPECT_EQ(rec_.allocs, (std::vector<size_t>{2 * 1124, 2 * 1224}));
  EXPECT_EQ(rec_.frees, 2);
  gFormatCalls = 0;
  EXPECT_EQ(L(h)->PrintMsg(L(h), 4, 12), QV_BUFTOOSMALL);
  EXPECT_EQ(gFormatCalls, 3);

  // Any other failure is returned at once; no retry buffer is taken.
  gFormatStatus = QV_ARGERROR;
  gFormatCalls = 0;
  rec_.allocs.clear();
  // A failure other than QV_BUFTOOSMALL ends the call after one attempt, without a retry buffer.
  EXPECT_EQ(L(h)->PrintText(L(h), 4, u"x", 1), QV_ARGERROR);
  EXPECT_EQ(gFormatCalls, 1);
  EXPECT_TRUE(rec_.allocs.empty());
  gFormatStatus = QV_BUFTOOSMALL;

  // A retry buffer that cannot be had.
  rec_.failAlloc = rec_.allocCount + 1;
  EXPECT_EQ(L(h)->PrintText(L(h), 4, u"x", 1), QV_NOMEM);
  EXPECT_TRUE(rec_.printed.empty());
  h->journal = real;
  ProcLogHandler_Free(h);
}

TEST_F(GlueTest, ArgumentsSurviveEveryAttempt) {
  // The argument list is copied for each attempt: the retried line still
  // shows every argument.
  ProcLogHandler* h = Make();
  // 1100 units force a second attempt, so the arguments must be read again from the start.
  std::u16string pad(1100, u'-');
  EXPECT_EQ(L(h)->PrintText(L(h), 2, u"%s|%d|%s", 8, pad.c_str(), 12345, u"end"), 0);
  ASSERT_EQ(rec_.printed.size(), 1u);
  EXPECT_EQ(rec_.printed[0].text, std::string(1100, '-') + "|12345|end");
  ProcLogHandler_Free(h);
}

int32_t gChainResult = 0;
// Checks that the chained callback receives the caller's arguments, here the 9.
int32_t ChainText(LogHandler*, int32_t, const char16_t*, int32_t, va_list ap) {
  EXPECT_EQ(va_arg(ap, int32_t), 9);
  return gChainResult;
}

// Any result other than QV_NOTIMPL from the chained callback is returned as is, with nothing
// printed; QV_NOTIMPL falls back to the handler's own printing, which returns 0.
TEST_F(GlueTest, ChainedCallbackDecidesUnlessNotImplemented) {
  ProcLogHandler* h = Make();
  h->chainText = ChainText;
  gChainResult = 55;
  EXPECT_EQ(L(h)->PrintText(L(h), 2, u"%d", 2, 9), 55);
  EXPECT_TRUE(rec_.printed.empty());
  gChainResult = QV_NOTIMPL;
  EXPECT_EQ(L(h)->PrintText(L(h), 2, u"%d", 2, 9), 0);
  ASSERT_EQ(rec_.printed.size(), 1u);
  EXPECT_EQ(rec_.printed[0].text, "9");
  h->chainText = nullptr;
  ProcLogHandler_Free(h);
}

TEST_F(GlueTest, MergePollsOnTheProcedureThread) {
  ProcLogHandler* h = Make();
  QvJournalDesc d{};
  // The journal to merge is made with the real kernel and released after the merge.
  QvJournal* other = pi_.kernel->qvJournalCreate(&d, nullptr, "other");
  ASSERT_NE(other, nullptr);
  const int polls = rec_.polls;
  EXPECT_EQ(L(h)->Merge(L(h), other), 0);
  // A merge polls the host once.
  EXPECT_EQ(rec_.polls, polls + 1);
  (void)other->ops->release(other);
  ProcLogHandler_Free(h);
}

}  // namespace
