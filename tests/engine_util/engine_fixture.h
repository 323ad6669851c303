// A pool, an EngineEnv and a capturing LogHandler over the real kernel.
#ifndef TESTS_ENGINE_UTIL_ENGINE_FIXTURE_H
#define TESTS_ENGINE_UTIL_ENGINE_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdarg>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/qvk.h"
#include "qv/hostglue.h"
#include "velmar/loghandler.h"

namespace engine_test {

// The lines a LogHandler received, as UTF-8, with their levels. Merged
// journals arrive through a journal whose target is this capture.
struct Capture {
  // Add takes this lock so that lines and levels stay the same length even if handlers call it
  // from more than one thread.
  std::mutex mu;
  std::vector<std::string> lines;
  std::vector<int32_t> levels;
  int32_t merges = 0;
  // Receives the journal that was just merged, after the merge and the flush have been tried.
  void (*mergeHook)(void* arg, QvJournal* merged) = nullptr;  // runs after each merge
  void* mergeHookArg = nullptr;

  // Text arrives as UTF-16 and is stored as UTF-8 so tests can compare it with narrow literals.
  void Add(int32_t level, std::u16string_view text) {
    std::lock_guard<std::mutex> g(mu);
    lines.push_back(qvk::ToUtf8(text));
    levels.push_back(level);
  }
};

// base must stay the first member, because the callbacks cast a QvIoHandle* straight back to a
// CaptureIo*.
struct CaptureIo {
  QvIoHandle base;
  Capture* capture;
};

// Plain writes are recorded at level 0, and the last argument is ignored.
inline int32_t CaptureWrite(QvIoHandle* h, const char16_t* text, int32_t len, int32_t) {
  reinterpret_cast<CaptureIo*>(h)->capture->Add(0, std::u16string_view(text, len));
  return 0;
}
inline int32_t CaptureWriteLine(QvIoHandle* h, int32_t level, const char16_t* text, int32_t len) {
  reinterpret_cast<CaptureIo*>(h)->capture->Add(level, std::u16string_view(text, len));
  return 0;
}
inline int32_t CaptureFlush(QvIoHandle*) { return 0; }
inline int32_t CaptureClose(QvIoHandle*) { return 0; }
// The initialiser is positional, so its order must match the field order of QvIoOps.
inline const QvIoOps kCaptureIoOps = {CaptureWrite, CaptureWriteLine, CaptureFlush, CaptureClose};

// Uses the same first-member cast as CaptureIo; sink is the journal that merges are poured into.
struct CaptureLog {
  LogHandler base;
  Capture* capture;
  QvJournal* sink;
};

// The variadic arguments are ignored, and only the code is recorded, as "message <code>".
inline int32_t CapturePrintMsg(LogHandler* h, int32_t level, int32_t code, ...) {
  reinterpret_cast<CaptureLog*>(h)->capture->Add(level, u"message " + qvk::ToUtf16(std::to_string(code)));
  return 0;
}
inline int32_t CapturePrintText(LogHandler* h, int32_t level, const char16_t* fmt, int32_t fmtLen, ...) {
  std::u16string out;
  va_list ap;
  va_start(ap, fmtLen);
  qvk::FormatU16V(out, std::u16string_view(fmt, fmtLen), ap);
  va_end(ap);
  reinterpret_cast<CaptureLog*>(h)->capture->Add(level, out);
  return 0;
}
// Merges into sink and flushes only when the merge returned 0; the flush sends the text through
// io_ into the capture. The counter and the hook run whatever rc is.
inline int32_t CaptureMerge(LogHandler* h, QvJournal* other) {
  auto* log = reinterpret_cast<CaptureLog*>(h);
  int32_t rc = log->sink->ops->merge(log->sink, other, 0);
  if (rc == 0) rc = log->sink->ops->flush(log->sink);
  ++log->capture->merges;
  if (log->capture->mergeHook) log->capture->mergeHook(log->capture->mergeHookArg, other);
  return rc;
}

class EngineFixture : public ::testing::Test {
 protected:
  // env_.log stays null until UseLog, so engine output is dropped unless a test asks for it.
  void SetUp() override {
    Host_SetKernel(qvk::Kernel());
    QvPoolDesc desc{};
    pool_ = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "engine util test");
    ASSERT_NE(pool_, nullptr);
    env_.pool = pool_;
    io_.base.ops = &kCaptureIoOps;
    io_.capture = &capture_;
    QvJournalDesc jd{};
    jd.target = &io_.base;
    log_.base = {CapturePrintMsg, CapturePrintText, CaptureMerge};
    log_.capture = &capture_;
    log_.sink = qvk::Kernel()->qvJournalCreate(&jd, nullptr, "capture sink");
    ASSERT_NE(log_.sink, nullptr);
  }
  // The sink is released before the balance check and the pool is destroyed last.
  void TearDown() override {
    log_.sink->ops->release(log_.sink);
    if (checkBalance_) {
      int64_t inUse = -1, peak = 0;
      qvPoolUsage(pool_, &inUse, &peak);
      EXPECT_EQ(inUse, 0) << "pool not balanced";
    }
    qvPoolDestroy(pool_);
  }

  void UseLog() { env_.log = &log_.base; }
  int64_t InUse() {
    int64_t inUse = -1, peak = 0;
    qvPoolUsage(pool_, &inUse, &peak);
    return inUse;
  }

  QvPool* pool_ = nullptr;
  EngineEnv env_{};
  Capture capture_;
  CaptureIo io_{};
  CaptureLog log_{};
  // A test can clear this to skip TearDown's balance check.
  bool checkBalance_ = true;
};

}  // namespace engine_test

#endif
