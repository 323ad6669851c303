// Journals: pending lines with their levels, flush to a handle or the host
// log, merge, formatting into caller buffers, catalogued messages.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "capture.h"
#include "kernel/qvk.h"
#include "kernel/qvk_internal.h"

namespace {

using Lines = std::vector<std::pair<int32_t, std::u16string>>;

// Passes the format length in UTF-16 units, counted up to the terminator, and forwards the varargs
// as a va_list.
int32_t Print(QvJournal* j, int32_t level, const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const int32_t st = j->ops->printText(j, level, fmt, static_cast<int32_t>(std::char_traits<char16_t>::length(fmt)), ap);
  va_end(ap);
  return st;
}

// The code picks the catalogued message, and the varargs after it fill that message's conversions.
int32_t PrintMsg(QvJournal* j, int32_t level, int32_t code, ...) {
  va_list ap;
  va_start(ap, code);
  const int32_t st = j->ops->printMsg(j, level, code, ap);
  va_end(ap);
  return st;
}

// needed is the last named parameter because va_start must name the one just before the varargs.
int32_t FormatText(QvJournal* j, const char16_t* fmt, char16_t* buf, int32_t cap, int32_t* needed, ...) {
  va_list ap;
  va_start(ap, needed);
  const int32_t st =
      j->ops->formatText(j, fmt, static_cast<int32_t>(std::char_traits<char16_t>::length(fmt)), buf, cap, needed, ap);
  va_end(ap);
  return st;
}

int32_t FormatMsg(QvJournal* j, int32_t code, char16_t* buf, int32_t cap, int32_t* needed, ...) {
  va_list ap;
  va_start(ap, needed);
  const int32_t st = j->ops->formatMsg(j, code, buf, cap, needed, ap);
  va_end(ap);
  return st;
}

// A null target makes the journal write to the host log on flush, as the later host-log test
// shows.
QvJournal* MakeJournal(QvIoHandle* target, const char* name = "test journal") {
  QvJournalDesc desc{};
  desc.target = target;
  desc.bufferBytes = 8096;
  return qvk::impl::JournalCreate(&desc, nullptr, name);
}

TEST(Journal, LinesWaitForTheFlushAndKeepTheirOrderAndLevels) {
  CaptureHandle cap;
  QvJournal* j = MakeJournal(&cap);
  ASSERT_NE(j, nullptr);
  EXPECT_EQ(Print(j, QV_LVL_TEXT, u"plain %d", 1), QV_OK);
  EXPECT_EQ(Print(j, QV_LVL_NOTE, u"note %s", u"two"), QV_OK);
  EXPECT_EQ(Print(j, QV_LVL_WARNING, u"warning %.1f", 3.0), QV_OK);
  EXPECT_EQ(Print(j, QV_LVL_ERROR, u""), QV_OK);  // an empty format is an empty line
  EXPECT_TRUE(cap.lines.empty());
  EXPECT_EQ(j->ops->flush(j), QV_OK);
  // Levels come back as plain numbers: TEXT 0, NOTE 2, WARNING 3, ERROR 4.
  const Lines want = {{0, u"plain 1"}, {2, u"note two"}, {3, u"warning 3.0"}, {4, u""}};
  EXPECT_EQ(cap.lines, want);
  EXPECT_GE(cap.flushes, 1);
  // A second flush writes nothing again; release flushes what came after.
  EXPECT_EQ(j->ops->flush(j), QV_OK);
  EXPECT_EQ(cap.lines.size(), 4u);
  EXPECT_EQ(Print(j, QV_LVL_NOTE, u"last"), QV_OK);
  EXPECT_EQ(j->ops->release(j), QV_OK);
  ASSERT_EQ(cap.lines.size(), 5u);
  EXPECT_EQ(cap.lines.back(), (std::pair<int32_t, std::u16string>{2, u"last"}));
}

TEST(Journal, AFailedWriteKeepsTheUnwrittenLinesPending) {
  CaptureHandle cap;
  // failAtLine 1 makes the second writeLine fail once; after that CaptureHandle clears it and
  // writes again.
  cap.failAtLine = 1;
  QvJournal* j = MakeJournal(&cap);
  for (const char16_t* t : {u"a", u"b", u"c"}) ASSERT_EQ(Print(j, 0, t), QV_OK);
  EXPECT_EQ(j->ops->flush(j), QV_IOERROR);
  // The flush stops at "b", so only "a" reached the handle and "b" and "c" stay pending in the
  // journal.
  EXPECT_EQ(cap.lines, (Lines{{0, u"a"}}));
  EXPECT_EQ(j->ops->flush(j), QV_OK);  // the handle recovered: nothing lost, nothing doubled
  EXPECT_EQ(cap.lines, (Lines{{0, u"a"}, {0, u"b"}, {0, u"c"}}));
  EXPECT_EQ(j->ops->release(j), QV_OK);
}

TEST(Journal, MergeMovesTheOtherJournalsLinesAndEmptiesIt) {
  CaptureHandle capMain, capWorker;
  // Runs once with lines already pending in the receiver and once without, to check that merged
  // lines go after the receiver's own.
  for (bool mainHasLines : {true, false}) {
    capMain.lines.clear();
    capWorker.lines.clear();
    QvJournal* main = MakeJournal(&capMain);
    QvJournal* worker = MakeJournal(&capWorker);
    if (mainHasLines) {
      Print(main, 0, u"m1");
      Print(main, 2, u"m2");
    }
    Print(worker, 3, u"w%d", 1);
    Print(worker, 4, u"w%d", 2);
    EXPECT_EQ(main->ops->merge(main, worker, 1), QV_OK);
    // With flag 1 the merge also flushes the receiver: 2 own lines plus 2 merged gives 4, or 2
    // when main had none.
    EXPECT_EQ(capMain.lines.size(), mainHasLines ? 4u : 2u) << "merge with flag 1 flushes the receiver";
    EXPECT_EQ(worker->ops->flush(worker), QV_OK);
    EXPECT_TRUE(capWorker.lines.empty()) << "merged journal still holds lines";
    EXPECT_EQ(main->ops->flush(main), QV_OK);
    Lines want;
    if (mainHasLines) want = {{0, u"m1"}, {2, u"m2"}};
    want.push_back({3, u"w1"});
    want.push_back({4, u"w2"});
    EXPECT_EQ(capMain.lines, want);
    // The drained journal goes on collecting.
    Print(worker, 0, u"again");
    EXPECT_EQ(main->ops->merge(main, worker, 0), QV_OK);
    // Merging a journal into itself is accepted and changes nothing.
    EXPECT_EQ(main->ops->merge(main, main, 0), QV_OK);
    main->ops->release(main);
    // The drained worker kept collecting after the first merge; the flag-0 merge moved "again"
    // without a flush, and release then flushed it.
    EXPECT_EQ(capMain.lines.back(), (std::pair<int32_t, std::u16string>{0, u"again"}));
    worker->ops->release(worker);
    EXPECT_TRUE(capWorker.lines.empty());
  }
}

TEST(Journal, FormatIntoABufferReportsTheExactNeededLength) {
  CaptureHandle cap;
  QvJournal* j = MakeJournal(&cap);
  const std::u16string want = u"x=42 y=0.50 name";
  const auto len = static_cast<int32_t>(want.size());
  // want is 16 units long, so the capacities tried are 26, 16, 15 and 0, and needed must be 16
  // every time.
  for (int32_t capacity : {len + 10, len, len - 1, 0}) {
    std::u16string buf(static_cast<size_t>(len + 10), u'#');
    int32_t needed = -1;
    const int32_t st = FormatText(j, u"x=%d y=%.2f %s", buf.data(), capacity, &needed, 42, 0.5, u"name");
    EXPECT_EQ(needed, len) << "capacity " << capacity;
    if (capacity >= len) {
      EXPECT_EQ(st, QV_OK) << "capacity " << capacity;
      EXPECT_EQ(buf.substr(0, want.size()), want);
      // The unit after the text must still be '#', so the formatter writes no terminator.
      EXPECT_EQ(buf[want.size()], u'#') << "a terminator or more was written";
    } else {
      EXPECT_EQ(st, QV_BUFTOOSMALL) << "capacity " << capacity;
    }
  }
  int32_t needed = -1;
  // A null buffer with capacity 0 still reports the needed length, here 3.
  EXPECT_EQ(FormatText(j, u"%s", nullptr, 0, &needed, u"abc"), QV_BUFTOOSMALL);
  EXPECT_EQ(needed, 3);
  EXPECT_EQ(FormatText(j, u"", nullptr, 0, &needed), QV_OK);
  EXPECT_EQ(needed, 0);
  j->ops->release(j);
  EXPECT_TRUE(cap.lines.empty()) << "formatting must not print";
}

constexpr int32_t kKnownCode = QVEGR_MSG(511);

// Formats only kKnownCode and returns QV_MSGNOTFOUND for every other code, which sends the journal
// to its fallback line "Message " plus the code in hex.
int32_t TestFormatter(int32_t code, std::u16string& out, va_list ap) {
  if (code != kKnownCode) return QV_MSGNOTFOUND;
  qvk::FormatU16V(out, u"Algorithm %*s is only supported for undirected graphs.", ap);
  return QV_OK;
}

TEST(Journal, CataloguedMessagesUseTheInstalledFormatterOrTheFallback) {
  CaptureHandle cap;
  QvJournal* j = MakeJournal(&cap);
  // With no formatter installed, every catalogued code prints the fallback line.
  qvk::SetMessageFormatter(nullptr);
  EXPECT_EQ(PrintMsg(j, QV_LVL_ERROR, QV_NOMEM), QV_OK);

  qvk::SetMessageFormatter(TestFormatter);
  const char16_t algo[] = {u'C', u'Y', u'C', u'L', u'E', u'!'};
  // The count 5 takes only "CYCLE" from the six units, so the '!' is never read.
  EXPECT_EQ(PrintMsg(j, QV_LVL_ERROR, kKnownCode, 5, algo), QV_OK);
  EXPECT_EQ(PrintMsg(j, QV_LVL_WARNING, QVEGR_MSG(600)), QV_OK);  // declined: fallback

  const std::u16string known = u"Algorithm CYCLE is only supported for undirected graphs.";
  std::u16string buf(known.size(), u'#');
  int32_t needed = -1;
  // A capacity one unit short returns QV_BUFTOOSMALL while needed still reports the full message
  // length.
  EXPECT_EQ(FormatMsg(j, kKnownCode, buf.data(), static_cast<int32_t>(buf.size()) - 1, &needed, 5, algo),
            QV_BUFTOOSMALL);
  EXPECT_EQ(needed, static_cast<int32_t>(known.size()));
  EXPECT_EQ(FormatMsg(j, kKnownCode, buf.data(), needed, &needed, 5, algo), QV_OK);
  EXPECT_EQ(buf, known);
  // The formatter is process-wide, so it is reset here and other tests start with none installed.
  qvk::SetMessageFormatter(nullptr);

  EXPECT_EQ(j->ops->flush(j), QV_OK);
  const Lines want = {{4, u"Message 0x803FC002"}, {4, known}, {3, u"Message 0x82FFF258"}};
  EXPECT_EQ(cap.lines, want);
  j->ops->release(j);
}

TEST(Journal, WithoutATargetLinesGoToTheHostLogWithSeverityPrefixes) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  qvk::SetLogFile(f);
  QvJournal* j = MakeJournal(nullptr);
  Print(j, QV_LVL_ERROR, u"bad %d", 1);
  Print(j, QV_LVL_WARNING, u"odd");
  Print(j, QV_LVL_NOTE, u"fine");
  Print(j, QV_LVL_TEXT, u"plain \u00e9");
  // Level 7 is none of the named levels and is written without a prefix, like QV_LVL_TEXT.
  Print(j, 7, u"other level");
  // Release flushes the pending lines to the host log before the file is detached and read back.
  EXPECT_EQ(j->ops->release(j), QV_OK);
  qvk::SetLogFile(nullptr);
  std::rewind(f);
  std::string text;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  EXPECT_EQ(text, "ERROR: bad 1\nWARNING: odd\nNOTE: fine\nplain \xC3\xA9\nother level\n");
}

TEST(Journal, NullObjectsAndBadLengths) {
  // JournalCreate accepts a null descriptor and gives a journal that writes to the host log.
  QvJournal* bare = qvk::impl::JournalCreate(nullptr, nullptr, nullptr);  // no descriptor: the host log
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->ops->release(bare), QV_OK);
  CaptureHandle cap;
  QvJournal* j = MakeJournal(&cap);
  // Releasing null returns QV_OK, but flush and merge with a null journal return QV_NOOBJECT.
  EXPECT_EQ(j->ops->release(nullptr), QV_OK);
  EXPECT_EQ(j->ops->flush(nullptr), QV_NOOBJECT);
  EXPECT_EQ(j->ops->merge(j, nullptr, 0), QV_NOOBJECT);
  // The va_list is zero-initialized and never read: every printText call here either fails its
  // checks or has no conversions.
  va_list ap{};
  EXPECT_EQ(j->ops->printText(j, 0, u"x", -1, ap), QV_ARGERROR);
  EXPECT_EQ(j->ops->printText(j, 0, nullptr, 3, ap), QV_ARGERROR);
  // A null format with length 0 is accepted as an empty line, while null with length 3 or a
  // negative length is QV_ARGERROR.
  EXPECT_EQ(j->ops->printText(j, 0, nullptr, 0, ap), QV_OK);
  EXPECT_EQ(j->ops->flush(j), QV_OK);
  EXPECT_EQ(cap.lines, (Lines{{0, u""}}));
  j->ops->release(j);
}

TEST(Journal, CreateAndReleaseOnSeveralThreads) {
  constexpr int kThreads = 8, kRounds = 300;
  std::vector<std::thread> threads;
  std::vector<int> bad(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &bad] {
      // Each thread has its own CaptureHandle, so line counts are never shared between threads.
      CaptureHandle cap;
      for (int r = 0; r < kRounds; ++r) {
        QvJournal* a = MakeJournal(&cap, "a");
        QvJournal* b = MakeJournal(nullptr, "b");
        if (a == nullptr || b == nullptr) {
          ++bad[t];
          continue;
        }
        Print(b, 0, u"%d/%d", t, r);
        // The flag-1 merge flushes b's one line into cap, so after every round cap holds exactly
        // kRounds lines.
        a->ops->merge(a, b, 1);
        b->ops->release(b);
        a->ops->release(a);
      }
      if (cap.lines.size() != static_cast<size_t>(kRounds)) ++bad[t];
    });
  }
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
