// ProcLogHandler: the engine's LogHandler over the host procedure log.
#include "call/ndxlog.h"

#include <cstring>

#include "call/ndxreport.h"
#include "qv/qvproc.h"
#include "qv/qvstatus.h"

namespace {

constexpr int32_t kJournalFlags = 0x6000000;

QvAllocator* Allocator() { return Nodrix_PI ? Nodrix_PI->contextAllocator : nullptr; }

// The journal operation of one formatting attempt.
struct MsgFormat {
  int32_t code;
  int32_t operator()(QvJournal* j, char16_t* buf, int32_t cap, int32_t* needed, va_list ap) const {
    return j->ops->formatMsg(j, code, buf, cap, needed, ap);
  }
};
struct TextFormat {
  const char16_t* fmt;
  int32_t fmtLen;
  int32_t operator()(QvJournal* j, char16_t* buf, int32_t cap, int32_t* needed, va_list ap) const {
    return j->ops->formatText(j, fmt, fmtLen, buf, cap, needed, ap);
  }
};

// Formats into the stack buffer, then at most twice into a heap buffer of the
// needed length, and emits the text.
template <typename Format>
int32_t FormatAndEmit(ProcLogHandler* h, int32_t level, const Format& format, va_list ap) {
  // Calls the host's poll hook, when the interface provides one, once before any formatting is
  // tried.
  if (Nodrix_PI->QvProc_Poll) (void)Nodrix_PI->QvProc_Poll();
  char16_t stackBuf[kProcLogFormatUnits];
  char16_t* buf = stackBuf;
  int32_t cap = kProcLogFormatUnits;
  QvAllocator* a = Allocator();
  // Attempt 1 uses the 1024-unit stack buffer, and attempts 2 and 3 use a heap buffer sized from
  // the last reported need. For a 1500-unit text, attempt 1 reports 1500, so a 3000-byte block is
  // allocated with cap 1500, and attempt 2 fits and emits.
  for (int attempt = 1;; ++attempt) {
    int32_t needed = 0;
    va_list copy;
    // Each attempt reads its own copy, since a va_list consumed by a failed attempt cannot be read
    // again; ap itself is never read here.
    va_copy(copy, ap);
    const int32_t status = format(h->journal, buf, cap, &needed, copy);
    va_end(copy);
    if (status == QV_OK) {
      // On success, needed is taken as the number of units to emit, and Emit's status becomes the
      // result.
      const int32_t rc = ProcLogHandler_Emit(Nodrix_Kernel, level, buf, needed);
      if (buf != stackBuf) a->free(a, buf);
      return rc;
    }
    if (buf != stackBuf) a->free(a, buf);
    // Keeps buf different from stackBuf only while it holds a live heap block, which the frees
    // above test for.
    buf = stackBuf;
    // Stops on any failure other than a too-small buffer, after the third attempt, or when no
    // positive need was reported, returning the formatter's status.
    if (status != QV_BUFTOOSMALL || attempt == 3 || needed <= 0) return status;
    buf = static_cast<char16_t*>(a->alloc(a, 2 * static_cast<size_t>(needed), QV_PALLOC_PLAIN));
    if (buf == nullptr) return QV_NOMEM;
    cap = needed;
  }
}

}  // namespace

// Level 3 maps to 2 and level 4 to 1. Levels 1, 100 and 101 share -3, and any other level maps to
// 0, which Emit prints without a severity directive.
int32_t ProcLogHandler_Severity(int32_t level) {
  switch (level) {
    case 1:
    case 100:
    case 101: return -3;
    case 2: return 3;
    case 3: return 2;
    case 4: return 1;
    default: return 0;
  }
}

ProcLogHandler* ProcLogHandler_Create() {
  QvAllocator* a = Allocator();
  if (a == nullptr || Nodrix_Kernel == nullptr) return nullptr;
  auto* h = static_cast<ProcLogHandler*>(a->alloc(a, sizeof(ProcLogHandler), QV_PALLOC_PLAIN));
  if (h == nullptr) return nullptr;
  h->journal = nullptr;
  // The sink is opened before the journal because the journal descriptor names it as its target.
  h->sink = Nodrix_PI->QvProc_OpenLogSink(2);
  if (h->sink == nullptr) {
    a->free(a, h);
    return nullptr;
  }
  QvJournalDesc desc;
  std::memset(&desc, 0, sizeof desc);
  desc.target = h->sink;
  desc.flags = kJournalFlags;
  desc.hostFlags = Nodrix_PI->QvSys_JournalFlags(0);
  h->journal = Nodrix_Kernel->qvJournalCreate(&desc, nullptr, "ProcLogHandler journal");
  if (h->journal == nullptr) {
    (void)h->sink->ops->close(h->sink);
    a->free(a, h);
    return nullptr;
  }
  // The callbacks and chain fields are filled only after sink and journal both exist, so a
  // returned record is always complete.
  h->PrintMsg = ProcLogHandler_PrintMsg;
  h->PrintText = ProcLogHandler_PrintText;
  h->Merge = ProcLogHandler_Merge;
  h->reserved = nullptr;
  h->chainMsg = nullptr;
  h->chainText = nullptr;
  return h;
}

void ProcLogHandler_Free(ProcLogHandler* h) {
  if (h == nullptr) return;
  // The journal is released first, while the sink it was created on is still open.
  if (h->journal != nullptr) (void)h->journal->ops->release(h->journal);
  if (h->sink != nullptr) (void)h->sink->ops->close(h->sink);
  QvAllocator* a = Allocator();
  if (a != nullptr) a->free(a, h);
}

int32_t ProcLogHandler_PrintMsg(LogHandler* lh, int32_t level, int32_t code, ...) {
  auto* h = reinterpret_cast<ProcLogHandler*>(lh);
  va_list ap;
  va_start(ap, code);
  int32_t rc = QV_NOTIMPL;
  // The chain function reads a copy, leaving ap unread for the fallback formatting.
  if (h->chainMsg != nullptr) {
    va_list copy;
    va_copy(copy, ap);
    rc = h->chainMsg(lh, level, code, copy);
    va_end(copy);
  }
  // Only QV_NOTIMPL falls through to formatting; any other chain result, failure included, is
  // returned as it is.
  if (rc == QV_NOTIMPL) rc = FormatAndEmit(h, level, MsgFormat{code}, ap);
  va_end(ap);
  return rc;
}

int32_t ProcLogHandler_PrintText(LogHandler* lh, int32_t level, const char16_t* fmt, int32_t fmtLen, ...) {
  auto* h = reinterpret_cast<ProcLogHandler*>(lh);
  va_list ap;
  va_start(ap, fmtLen);
  int32_t rc = QV_NOTIMPL;
  if (h->chainText != nullptr) {
    va_list copy;
    va_copy(copy, ap);
    rc = h->chainText(lh, level, fmt, fmtLen, copy);
    va_end(copy);
  }
  if (rc == QV_NOTIMPL) rc = FormatAndEmit(h, level, TextFormat{fmt, fmtLen}, ap);
  va_end(ap);
  return rc;
}

int32_t ProcLogHandler_Merge(LogHandler* lh, QvJournal* other) {
  auto* h = reinterpret_cast<ProcLogHandler*>(lh);
  QvTask* task = Nodrix_Kernel->qvTaskCurrent();
  const int32_t rc = h->journal->ops->merge(h->journal, other, 1);
  // A null current task counts as not a thread, so the host is polled in that case too.
  if (!(task != nullptr && task->kind == QV_TASK_THREAD) && Nodrix_PI->QvProc_Poll) (void)Nodrix_PI->QvProc_Poll();
  return rc;
}

int32_t ProcLogHandler_Emit(QvKernel* kernel, int32_t level, const char16_t* text, int32_t len) {
  QvLangContext* lang = Nodrix_PI->lang;
  // A negative length counts as zero. The byte count is two per UTF-16 unit, computed in 64 bits.
  const int64_t srcBytes = 2 * static_cast<int64_t>(len > 0 ? len : 0);
  int64_t size = 0;
  int32_t st = kernel->nls->ops->convertedSize(kernel->nls, QV_ENC_UTF16LE, lang->sessionEncoding, text, srcBytes,
                                               &size);
  if (st != QV_OK) return st;
  char stackBuf[kProcLogEmitBytes];
  char* buf = stackBuf;
  QvAllocator* a = Allocator();
  // Converted texts of up to 2048 bytes use the stack buffer. A 3000-byte result gets a heap
  // block, which is freed before every return below.
  if (size > kProcLogEmitBytes) {
    buf = static_cast<char*>(a->alloc(a, static_cast<size_t>(size), QV_PALLOC_PLAIN));
    if (buf == nullptr) return QV_NOMEM;
  }
  int64_t written = 0;
  st = lang->toSession->ops->convert(lang->toSession, text, srcBytes, buf, size > 0 ? size : 0, &written, 0x2);
  if (st != QV_OK && st != QV_TRANSCODE_WARN1 && st != QV_TRANSCODE_WARN2) {
    if (buf != stackBuf) a->free(a, buf);
    return st;
  }
  const int32_t severity = ProcLogHandler_Severity(level);
  // The severity is the width argument of %*z and written is the width of %*s, so buf needs no
  // terminating NUL.
  if (severity != 0) {
    (void)Nodrix_PI->QvProc_PrintMessage("%*z%*s", severity, static_cast<int32_t>(written), buf);
  } else {
    (void)Nodrix_PI->QvProc_PrintMessage("%*s", static_cast<int32_t>(written), buf);
  }
  if (buf != stackBuf) a->free(a, buf);
  return QV_OK;
}

namespace {

int32_t DropPlainText(LogHandler*, int32_t level, const char16_t*, int32_t, va_list) {
  // Returning QV_OK for the plain text level consumes the line without printing it. Other levels
  // get QV_NOTIMPL, so PrintText formats them as usual.
  return level == LOG_LEVEL_TEXT ? QV_OK : QV_NOTIMPL;
}

}  // namespace

// With quiet false, h_ stays null and both constructor and destructor do nothing. Otherwise h is
// cast unchecked, so it must be a ProcLogHandler.
ProcLogQuietText::ProcLogQuietText(LogHandler* h, bool quiet)
    : h_(quiet ? reinterpret_cast<ProcLogHandler*>(h) : nullptr), saved_(nullptr) {
  if (h_ == nullptr) return;
  // The prior chain function is kept only for restoring and is not called while this guard is
  // active; nested guards restore in reverse order.
  saved_ = h_->chainText;
  h_->chainText = DropPlainText;
}

ProcLogQuietText::~ProcLogQuietText() {
  if (h_ != nullptr) h_->chainText = saved_;
}
