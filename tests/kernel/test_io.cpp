// I/O handles on files and the console, and the kernel's format-into-buffer.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "kernel/qvk.h"
#include "kernel/qvk_internal.h"

namespace {

// Reads the whole file as raw bytes, so the UTF-8 sequences and newlines the handles wrote can be
// compared byte for byte.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class IoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so the array must be writable and dir_ takes
    // the changed name.
    char tmpl[] = "/tmp/nodrix-io-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/out.txt";
  }
  void TearDown() override {
    // Only out.txt is removed, so rmdir succeeds only if no test left another file in the
    // directory.
    std::remove(path_.c_str());
    rmdir(dir_.c_str());
  }
  // Opens the file provider by name plus name length; the path goes in as a byte pointer and byte
  // count, not as a C string.
  QvIoHandle* Open(int32_t mode, const std::string& path) {
    QvIoParams params{path.data(), static_cast<int32_t>(path.size()), mode, 8096, 0};
    return qvk::impl::IoOpen("qvfileio", 8, &params, nullptr, "qvfileio_hdl");
  }
  std::string dir_, path_;
};

TEST_F(IoTest, FileHandleWritesUtf8LinesWithoutPrefixes) {
  QvIoHandle* h = Open(2, path_);
  ASSERT_NE(h, nullptr);
  // The last text holds a lone high surrogate, which the file handle writes as U+FFFD (EF BF BD in
  // UTF-8) instead of failing.
  const std::u16string a = u"h\u00e9llo", b = u" w\u00f6rld \U0001F600", bad = u"x\xD800y";
  // The last argument of write decides the line end: 0 leaves the line open, so the next write
  // continues it, and 1 ends it with a newline.
  EXPECT_EQ(h->ops->write(h, a.data(), static_cast<int32_t>(a.size()), 0), QV_OK);
  EXPECT_EQ(h->ops->write(h, b.data(), static_cast<int32_t>(b.size()), 1), QV_OK);
  // On a file handle writeLine adds no severity prefix; the level only matters on the console.
  EXPECT_EQ(h->ops->writeLine(h, QV_LVL_ERROR, u"error text", 10), QV_OK);
  EXPECT_EQ(h->ops->writeLine(h, QV_LVL_NOTE, u"note", 4), QV_OK);
  EXPECT_EQ(h->ops->write(h, bad.data(), static_cast<int32_t>(bad.size()), 1), QV_OK);
  EXPECT_EQ(h->ops->flush(h), QV_OK);
  EXPECT_EQ(h->ops->close(h), QV_OK);
  EXPECT_EQ(ReadFile(path_),
            "h\xC3\xA9llo w\xC3\xB6rld \xF0\x9F\x98\x80\nerror text\nnote\nx\xEF\xBF\xBDy\n");
}

TEST_F(IoTest, WriteTruncatesAppendAppendsReadRefusesWrites) {
  QvIoHandle* h = Open(2, path_);
  ASSERT_NE(h, nullptr);
  h->ops->write(h, u"first", 5, 1);
  h->ops->close(h);
  // Mode 2 truncates and mode 3 appends, so "second" follows "first" in the file.
  h = Open(3, path_);
  ASSERT_NE(h, nullptr);
  h->ops->write(h, u"second", 6, 1);
  h->ops->close(h);
  EXPECT_EQ(ReadFile(path_), "first\nsecond\n");

  h = Open(1, path_);
  ASSERT_NE(h, nullptr);
  // A handle opened with mode 1 refuses writes with QV_IOERROR and leaves the file unchanged.
  EXPECT_EQ(h->ops->write(h, u"no", 2, 1), QV_IOERROR);
  h->ops->close(h);
  EXPECT_EQ(ReadFile(path_), "first\nsecond\n");

  // Opening with mode 2 and closing at once empties the file even though nothing was written.
  h = Open(2, path_);
  h->ops->close(h);
  EXPECT_EQ(ReadFile(path_), "");
}

TEST_F(IoTest, AJournalOnAFileHandleFlushesItsLinesInOrder) {
  QvIoHandle* h = Open(2, path_);
  ASSERT_NE(h, nullptr);
  QvJournalDesc desc{};
  desc.target = h;
  desc.bufferBytes = 8096;
  QvJournal* j = qvk::impl::JournalCreate(&desc, nullptr, "StdLogHandler journal");
  ASSERT_NE(j, nullptr);
  auto print = [j](int32_t level, const char16_t* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    j->ops->printText(j, level, fmt, static_cast<int32_t>(std::char_traits<char16_t>::length(fmt)), ap);
    va_end(ap);
  };
  print(QV_LVL_WARNING, u"%d links", 12);
  print(QV_LVL_TEXT, u"%.3f", 0.5);
  // The file stays empty until this flush, because the journal keeps its lines pending.
  EXPECT_EQ(j->ops->flush(j), QV_OK);
  EXPECT_EQ(ReadFile(path_), "12 links\n0.500\n");  // the flush reached the file
  EXPECT_EQ(j->ops->release(j), QV_OK);
  EXPECT_EQ(h->ops->close(h), QV_OK);
}

TEST_F(IoTest, ProvidersAndPathsThatDoNotOpen) {
  QvIoParams params{path_.data(), static_cast<int32_t>(path_.size()), 2, 0, 0};
  // The provider name is matched with its given length, so a count of 7 means "qvfilei", which
  // names no provider.
  EXPECT_EQ(qvk::impl::IoOpen("qvfileio", 7, &params, nullptr, "x"), nullptr);  // "qvfilei"
  EXPECT_EQ(qvk::impl::IoOpen("qvnetio", 7, &params, nullptr, "x"), nullptr);
  EXPECT_EQ(qvk::impl::IoOpen(nullptr, 0, &params, nullptr, "x"), nullptr);
  EXPECT_EQ(qvk::impl::IoOpen("qvfileio", 8, nullptr, nullptr, "x"), nullptr);
  EXPECT_EQ(Open(2, dir_ + "/no/such/dir/file.txt"), nullptr);
  EXPECT_EQ(Open(1, dir_ + "/missing.txt"), nullptr);
  // Mode 7 is none of the accepted modes, so the open fails.
  EXPECT_EQ(Open(7, path_), nullptr);
  // The path is the given bytes, not a C string: a longer buffer is cut at pathLen.
  const std::string padded = path_ + "IGNORED";
  QvIoParams cut{padded.data(), static_cast<int32_t>(path_.size()), 2, 0, 0};
  QvIoHandle* h = qvk::impl::IoOpen("qvfileio", 8, &cut, nullptr, "x");
  ASSERT_NE(h, nullptr);
  h->ops->write(h, u"ok", 2, 0);
  // Closing a null handle is accepted and returns QV_OK.
  EXPECT_EQ(h->ops->close(nullptr), QV_OK);
  h->ops->close(h);
  EXPECT_EQ(ReadFile(path_), "ok");
  // A path with a NUL inside is refused rather than cut short.
  std::string withNul = path_ + std::string(1, '\0') + "x";
  QvIoParams nul{withNul.data(), static_cast<int32_t>(withNul.size()), 2, 0, 0};
  EXPECT_EQ(qvk::impl::IoOpen("qvfileio", 8, &nul, nullptr, "x"), nullptr);
}

TEST_F(IoTest, ConsoleHandleWritesToTheHostLogWithSeverityPrefixes) {
  std::FILE* f = std::fopen(path_.c_str(), "w+b");
  ASSERT_NE(f, nullptr);
  qvk::SetLogFile(f);
  // The console provider takes no params; it writes to the file given to SetLogFile.
  QvIoHandle* h = qvk::impl::IoOpen("qvconio", 7, nullptr, nullptr, "qvconio_hdl");
  ASSERT_NE(h, nullptr);
  h->ops->writeLine(h, QV_LVL_ERROR, u"e", 1);
  h->ops->writeLine(h, QV_LVL_WARNING, u"w", 1);
  h->ops->writeLine(h, QV_LVL_NOTE, u"n", 1);
  // QV_LVL_TEXT lines get no prefix, and the two writes after it join into one line because the
  // first passes 0.
  h->ops->writeLine(h, QV_LVL_TEXT, u"t", 1);
  h->ops->write(h, u"part ", 5, 0);
  h->ops->write(h, u"whole", 5, 1);
  EXPECT_EQ(h->ops->flush(h), QV_OK);
  EXPECT_EQ(h->ops->close(h), QV_OK);
  // The log file is detached before fclose, so the kernel is not left holding a closed stream.
  qvk::SetLogFile(nullptr);
  std::fclose(f);
  EXPECT_EQ(ReadFile(path_), "ERROR: e\nWARNING: w\nNOTE: n\nt\npart whole\n");
}

int32_t IoPrintf(char16_t* buf, int32_t cap, int32_t* outLen, const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The first argument is passed as null, and the format length is counted up to the terminator.
  const int32_t st = qvk::impl::IoPrintf(nullptr, fmt, static_cast<int32_t>(std::char_traits<char16_t>::length(fmt)),
                                         buf, cap, outLen, ap);
  va_end(ap);
  return st;
}

TEST(IoPrintf, FormatsIntoTheBufferOrReportsTheNeededLength) {
  char16_t buf[32];
  int32_t len = -1;
  EXPECT_EQ(IoPrintf(buf, 32, &len, u"%5d|%s", 42, u"ab"), QV_OK);
  EXPECT_EQ(std::u16string(buf, static_cast<size_t>(len)), u"   42|ab");
  // A capacity of exactly 8 units, the length of "   42|ab", succeeds, so no room is needed for a
  // terminator.
  EXPECT_EQ(IoPrintf(buf, 8, &len, u"%5d|%s", 42, u"ab"), QV_OK);  // exactly the length
  EXPECT_EQ(len, 8);
  // With one unit short, the status is QV_BUFTOOSMALL, but len still reports the full 8.
  EXPECT_EQ(IoPrintf(buf, 7, &len, u"%5d|%s", 42, u"ab"), QV_BUFTOOSMALL);
  EXPECT_EQ(len, 8);
  // A null buffer with capacity 0 is a size query that reports the needed length, here 4.
  EXPECT_EQ(IoPrintf(nullptr, 0, &len, u"%s", u"abcd"), QV_BUFTOOSMALL);
  EXPECT_EQ(len, 4);
}

}  // namespace
