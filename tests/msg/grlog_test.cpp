// The engine's StdLogHandler on a file and on the console, and the
// Transcoder from the session encoding into UTF-16, on the real kernel.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/grlog.h"
#include "kernel/qvk.h"
#include "msg/qvmsg.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"

namespace {

// Reads the whole file as raw bytes, so the tests can compare exact line endings as well as text.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits on '\n' and drops the newline, so "before\n\nafter\n" gives three lines with an empty
// middle one and no trailing empty entry.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// True when `line` ends with `tail` (the handle may put a prefix in front).
bool EndsWith(const std::string& line, const std::string& tail) {
  return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}

class GrLog : public ::testing::Test {
 protected:
  // mkstemp replaces the XXXXXX with a unique name and creates the file; the descriptor is closed
  // at once because the handler opens the file by its path.
  void SetUp() override {
    kernel_ = qvk::Kernel();
    Host_SetKernel(kernel_);
    qvmsg::Install();
    const QvPoolDesc desc{};
    pool_ = kernel_->qvPoolCreate(&desc, nullptr, "grlog_test pool");
    ASSERT_NE(pool_, nullptr);
    char path[] = "/tmp/nodrix_grlog_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    path_ = path;
  }
  // Clearing the fault plan first means no injected failure can reach the pool teardown or the
  // next test; removing the file undoes mkstemp even when a test left it written.
  void TearDown() override {
    qvk::SetFaultPlan({});
    qvPoolDestroy(pool_);
    std::remove(path_.c_str());
  }

  // Only the in-use figure matters: zero after every free shows that the handler, its file state
  // and any merged text all went back to the pool.
  int64_t InUse() {
    int64_t inUse = 0, peak = 0;
    EXPECT_EQ(qvPoolUsage(pool_, &inUse, &peak), 0);
    return inUse;
  }

  // The path is passed as a pointer plus a length, so it is not read as a zero-terminated string.
  StdLogHandler* OpenOnFile(int32_t* rc) {
    return StdLogHandler_Create(pool_, path_.data(), static_cast<int32_t>(path_.size()), rc);
  }

  QvKernel* kernel_ = nullptr;
  QvPool* pool_ = nullptr;
  std::string path_;
};

// Printed lines reach the file at once (each print flushes); a worker's
// journal merged through the handler lands in the same file, in order.
TEST_F(GrLog, FileHandlerReceivesPrintedAndMergedText) {
  int32_t rc = -1;
  StdLogHandler* h = OpenOnFile(&rc);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(rc, 0);
  // Every call goes through the LogHandler function table and passes the handler itself as its
  // first argument.
  auto* log = reinterpret_cast<LogHandler*>(h);

  // Message 504 takes two integers and is printed as a catalogue message, which may carry a
  // prefix; plain text below is expected verbatim.
  EXPECT_EQ(log->PrintMsg(log, LOG_LEVEL_ERROR, QVEGR_MSG(504), 3, 7), 0);
  // The length 14 counts the UTF-16 units of the format "plain %d of %s", not the formatted
  // result.
  EXPECT_EQ(log->PrintText(log, LOG_LEVEL_TEXT, u"plain %d of %s", 14, 42, u"text"), 0);
  {
    // The file is read while the handler is still open, so both lines must already be on disk.
    const auto lines = Lines(ReadFile(path_));
    ASSERT_EQ(lines.size(), 2u) << "prints are not flushed at once";
    EXPECT_TRUE(EndsWith(lines[0], "Adding link (3,7) failed.")) << lines[0];
    EXPECT_EQ(lines[1], "plain 42 of text");
  }

  const QvJournalDesc zero{};
  // A journal made from a zeroed descriptor stands in for a worker's journal; it holds its
  // messages until they are merged.
  QvJournal* worker = kernel_->qvJournalCreate(&zero, nullptr, "thread_journal");
  ASSERT_NE(worker, nullptr);
  EXPECT_EQ(Jnl_PrintText(worker, 0, u"worker %d done", 14, 1), 0);
  EXPECT_EQ(Jnl_PrintMsg(worker, LOG_LEVEL_WARNING, QVEGR_MSG(509), 12), 0);
  EXPECT_EQ(log->Merge(log, worker), 0);
  EXPECT_EQ(log->Merge(log, worker), 0);  // drained: nothing is written twice
  // Releasing the journal after the merge must succeed and must not write its lines again.
  EXPECT_EQ(worker->ops->release(worker), 0);

  EXPECT_EQ(log->PrintMsg(log, LOG_LEVEL_NOTE, QVEGR_MSG(1000)), 0);
  // Freeing the handler before reading the file closes it, so the last message is included in the
  // count of 5.
  StdLogHandler_Free(h);

  const auto lines = Lines(ReadFile(path_));
  ASSERT_EQ(lines.size(), 5u) << ReadFile(path_);
  EXPECT_EQ(lines[2], "worker 1 done");
  EXPECT_TRUE(EndsWith(lines[3], "Node id 12 in node subset is invalid.")) << lines[3];
  EXPECT_TRUE(EndsWith(lines[4], "Failed to boot QV subsystem.")) << lines[4];
  EXPECT_EQ(InUse(), 0);
}

TEST_F(GrLog, EmptyFormatPrintsAnEmptyLine) {
  int32_t rc = -1;
  StdLogHandler* h = OpenOnFile(&rc);
  ASSERT_NE(h, nullptr);
  auto* log = reinterpret_cast<LogHandler*>(h);
  EXPECT_EQ(log->PrintText(log, LOG_LEVEL_TEXT, u"before", 6), 0);
  // A length of 0 ignores the format text completely and still writes a line, which gives the
  // empty middle line in "before\n\nafter\n".
  EXPECT_EQ(log->PrintText(log, LOG_LEVEL_TEXT, u"ignored", 0), 0);
  EXPECT_EQ(log->PrintText(log, LOG_LEVEL_TEXT, u"after", 5), 0);
  StdLogHandler_Free(h);
  EXPECT_EQ(ReadFile(path_), "before\n\nafter\n");
}

// Without a path the handler writes to the console provider, which is the
// host log.
TEST_F(GrLog, ConsoleHandlerWritesToTheHostLog) {
  // The captured host log uses the temporary file, so the same ReadFile check works for the
  // console path.
  std::FILE* capture = std::fopen(path_.c_str(), "w+");
  ASSERT_NE(capture, nullptr);
  qvk::SetLogFile(capture);
  int32_t rc = -1;
  StdLogHandler* h = StdLogHandler_Create(pool_, nullptr, 0, &rc);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(rc, 0);
  auto* log = reinterpret_cast<LogHandler*>(h);
  EXPECT_EQ(log->PrintText(log, LOG_LEVEL_TEXT, u"to the console", 14), 0);
  // Freeing the handler does not flush the host log; LogFlush must run before the capture is
  // detached and closed.
  StdLogHandler_Free(h);
  qvk::LogFlush();
  qvk::SetLogFile(nullptr);
  std::fclose(capture);
  EXPECT_NE(ReadFile(path_).find("to the console"), std::string::npos);
}

// A handle or journal that cannot be made leaves nothing behind.
TEST_F(GrLog, FailedCreateLeavesNothing) {
  int32_t rc = 0;
  const std::string bad = "/nonexistent-dir/sub/log.txt";
  // A directory that does not exist makes the create fail, and the handler reports it as QV_NOMEM
  // with nothing left allocated.
  EXPECT_EQ(StdLogHandler_Create(pool_, bad.data(), static_cast<int32_t>(bad.size()), &rc), nullptr);
  EXPECT_EQ(rc, QV_NOMEM);
  EXPECT_EQ(InUse(), 0);

  bool succeeded = false;
  // The loop moves k up until a create succeeds with no fault injected; until then every failed
  // create must report QV_NOMEM, and every outcome must leave the pool empty.
  for (int64_t k = 1; k <= 20 && !succeeded; ++k) {
    SCOPED_TRACE(k);
    for (bool keep : {false, true}) {
      rc = -1;
      qvk::SetFaultPlan({k, keep, 0});
      StdLogHandler* h = OpenOnFile(&rc);
      // The count is read before the plan is cleared; a handle that exists despite an injected
      // fault shows that the fault was absorbed, and it does not end the loop.
      const int64_t injected = qvk::FaultsInjected();
      qvk::SetFaultPlan({});
      if (h) {
        EXPECT_EQ(rc, 0);
        StdLogHandler_Free(h);
        if (injected == 0) succeeded = true;
      } else {
        EXPECT_EQ(rc, QV_NOMEM);
      }
      EXPECT_EQ(InUse(), 0);
    }
  }
  EXPECT_TRUE(succeeded);
}

class TranscoderTest : public GrLog {
 protected:
  void SetUp() override {
    GrLog::SetUp();
    // Only the pool is set in the environment; the transcoder allocates from it, so TearDown can
    // check that freeing it returns everything.
    env_.pool = pool_;
    int32_t rc = -1;
    t_ = Transcoder_Create(&env_, &rc);
    ASSERT_NE(t_, nullptr);
    ASSERT_EQ(rc, 0);
  }
  void TearDown() override {
    EXPECT_EQ(Transcoder_Free(t_), 0);
    EXPECT_EQ(InUse(), 0);
    GrLog::TearDown();
  }
  EngineEnv env_{};
  Transcoder* t_ = nullptr;
};

TEST_F(TranscoderTest, Utf8LabelsBecomeUtf16OfExactLength) {
  EXPECT_EQ(t_->needsConversion, 1);  // the UTF-8 session differs from UTF-16
  struct Case {
    const char* utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"node", u"node"},
      {"Z\xC3\xBCrich", u"Z\u00FCrich"},
      {"\xE2\x82\xAC" "5", u"\u20AC5"},
      {"a\xF0\x9F\x98\x80" "b", u"a\U0001F600b"},  // a surrogate pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    char16_t dst[32];
    // Filling with '#' shows that Convert writes exactly len units and adds no terminator.
    std::fill(std::begin(dst), std::end(dst), u'#');
    int32_t len = -1;
    // For example, "Z\xC3\xBCrich" is 7 bytes and becomes 6 units; "a\xF0\x9F\x98\x80b" is 6 bytes
    // and becomes 4 units, because the emoji takes two.
    ASSERT_EQ(Transcoder_Convert(t_, c.utf8, static_cast<int32_t>(std::strlen(c.utf8)), dst, &len), 0);
    ASSERT_EQ(len, static_cast<int32_t>(c.utf16.size()));
    EXPECT_EQ(std::u16string(dst, len), c.utf16);
    EXPECT_EQ(dst[len], u'#');  // nothing written past the text

    char16_t* alloc = nullptr;
    int32_t allocLen = -1;
    ASSERT_EQ(Transcoder_ConvertAlloc(t_, c.utf8, static_cast<int32_t>(std::strlen(c.utf8)), &alloc, &allocLen), 0);
    ASSERT_NE(alloc, nullptr);
    ASSERT_EQ(allocLen, len);
    EXPECT_EQ(std::u16string(alloc, allocLen), c.utf16);
    EXPECT_EQ(alloc[allocLen], u'\0');  // zero-filled beyond the text
    // The allocated buffer belongs to the caller and is returned to the same pool.
    qvmFree(pool_, alloc);
  }
}

// An invalid byte becomes U+FFFD with the converter's warning status, which
// counts as success; the destination sized by the converted size holds it.
TEST_F(TranscoderTest, InvalidBytesAreReplaced) {
  char16_t dst[8];
  int32_t len = -1;
  // The three bytes give three units, and the replacement takes the place of the single bad byte.
  EXPECT_EQ(Transcoder_Convert(t_, "a\xFF" "b", 3, dst, &len), QV_TRANSCODE_WARN2);
  ASSERT_EQ(len, 3);
  EXPECT_EQ(std::u16string(dst, len), u"a\uFFFDb");
}

TEST_F(TranscoderTest, EmptyInputWritesNothing) {
  char16_t dst[4] = {u'#', u'#', u'#', u'#'};
  int32_t len = -1;
  // A null source with a nonzero length is treated as empty input and succeeds.
  EXPECT_EQ(Transcoder_Convert(t_, nullptr, 5, dst, &len), 0);
  EXPECT_EQ(Transcoder_Convert(t_, "abc", 0, dst, &len), 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(dst[0], u'#');
  // The out pointer is preset to a non-null value, to show that ConvertAlloc clears it for empty
  // input.
  char16_t* alloc = dst;
  EXPECT_EQ(Transcoder_ConvertAlloc(t_, "abc", 0, &alloc, &len), 0);
  EXPECT_EQ(alloc, nullptr);
}

TEST(TranscoderFree, NullAndRecordWithoutEnvironment) {
  EXPECT_EQ(Transcoder_Free(nullptr), 0);
  // A zeroed record has no environment, so Free reports an argument error instead of freeing
  // anything.
  Transcoder orphan{};
  EXPECT_EQ(Transcoder_Free(&orphan), QV_ARGERROR);
}

}  // namespace
