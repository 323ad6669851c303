// Journals: lines of UTF-16 text, each with its level, kept until a flush
// writes them to the journal's I/O handle (or to the host log when it has
// none). Also the hook through which the message system formats numbered
// messages.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "qvk.h"
#include "qvk_internal.h"
#include "qvkcore.h"

namespace qvk {
namespace {

std::atomic<MessageFormatter> gMessageFormatter{nullptr};

// The text of a message nobody could format: it still prints, with its code.
void AppendFallback(int32_t code, std::u16string& out) {
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "Message 0x%08X", static_cast<unsigned>(code));
  out.append(buf, buf + n);
}

}  // namespace

void SetMessageFormatter(MessageFormatter f) { gMessageFormatter.store(f, std::memory_order_release); }

// A formatter declines a code by answering QV_MSGNOTFOUND (or QV_NOTIMPL);
// the fallback text is printed then. Other failures are returned.
int32_t FormatMessage(int32_t code, std::u16string& out, va_list ap) {
  const size_t mark = out.size();
  if (MessageFormatter f = gMessageFormatter.load(std::memory_order_acquire)) {
    va_list copy;
    va_copy(copy, ap);
    const int32_t st = f(code, out, copy);
    va_end(copy);
    if (st != QV_MSGNOTFOUND && st != QV_NOTIMPL) return st;
    out.resize(mark);
  }
  AppendFallback(code, out);
  return QV_OK;
}

namespace impl {
namespace {

struct Line {
  int32_t level;
  std::u16string text;
};

struct Journal : QvJournal {
  QvIoHandle* target = nullptr;  // null: the host log
  std::string name;
  std::vector<Line> lines;
};

inline Journal* J(QvJournal* j) { return static_cast<Journal*>(j); }

// Copies a formatted text into a caller buffer; reports the needed length.
int32_t CopyOut(const std::u16string& text, char16_t* buf, int32_t cap, int32_t* needed) {
  if (text.size() > static_cast<size_t>(INT32_MAX)) return QV_NOMEM;
  const auto len = static_cast<int32_t>(text.size());
  if (needed != nullptr) *needed = len;
  if (cap < len || (len > 0 && buf == nullptr)) return QV_BUFTOOSMALL;
  text.copy(buf, text.size());
  return QV_OK;
}

// Writes the pending lines in order; a line the target refuses stays pending
// with the lines after it, and its status is returned.
int32_t Flush(QvJournal* jnl) {
  if (jnl == nullptr) return QV_NOOBJECT;
  Journal* j = J(jnl);
  int32_t st = QV_OK;
  size_t done = 0;
  try {
    for (; done < j->lines.size(); ++done) {
      const Line& line = j->lines[done];
      if (j->target != nullptr) {
        st = j->target->ops->writeLine(j->target, line.level, line.text.data(),
                                       static_cast<int32_t>(line.text.size()));
        if (st < 0) break;
      } else {
        LogWrite(line.level, line.text);
      }
    }
  } catch (const std::bad_alloc&) {
    st = QV_NOMEM;
  }
  j->lines.erase(j->lines.begin(), j->lines.begin() + static_cast<std::ptrdiff_t>(done));
  if (st < 0) return st;
  if (j->target != nullptr) return j->target->ops->flush(j->target);
  LogFlush();
  return QV_OK;
}

int32_t Release(QvJournal* jnl) {
  if (jnl == nullptr) return QV_OK;
  const int32_t st = Flush(jnl);
  delete J(jnl);
  return st;
}

int32_t PrintText(QvJournal* jnl, int32_t level, const char16_t* fmt, int32_t fmtLen, va_list ap) {
  if (jnl == nullptr) return QV_NOOBJECT;
  if (fmtLen < 0 || (fmt == nullptr && fmtLen > 0)) return QV_ARGERROR;
  try {
    Line line{level, {}};
    FormatU16V(line.text, std::u16string_view(fmt, static_cast<size_t>(fmtLen)), ap);
    J(jnl)->lines.push_back(std::move(line));
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
  return QV_OK;
}

int32_t PrintMsg(QvJournal* jnl, int32_t level, int32_t code, va_list ap) {
  if (jnl == nullptr) return QV_NOOBJECT;
  try {
    Line line{level, {}};
    const int32_t st = FormatMessage(code, line.text, ap);
    if (st < 0) return st;
    J(jnl)->lines.push_back(std::move(line));
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
  return QV_OK;
}

int32_t FormatMsg(QvJournal* jnl, int32_t code, char16_t* buf, int32_t cap, int32_t* needed, va_list ap) {
  try {
    std::u16string text;
    const int32_t st = FormatMessage(code, text, ap);
    if (st < 0) return st;
    return CopyOut(text, buf, cap, needed);
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
}

int32_t FormatText(QvJournal* jnl, const char16_t* fmt, int32_t fmtLen, char16_t* buf, int32_t cap,
                   int32_t* needed, va_list ap) {
  if (fmtLen < 0 || (fmt == nullptr && fmtLen > 0)) return QV_ARGERROR;
  try {
    std::u16string text;
    FormatU16V(text, std::u16string_view(fmt, static_cast<size_t>(fmtLen)), ap);
    return CopyOut(text, buf, cap, needed);
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
}

// Moves the other journal's pending lines, in order, behind this one's.
// With flag 1 the receiving journal is flushed at once, so merged worker
// lines reach the log in the order they were merged.
int32_t Merge(QvJournal* jnl, QvJournal* other, int32_t flag) {
  if (jnl == nullptr || other == nullptr) return QV_NOOBJECT;
  if (jnl == other) return QV_OK;
  Journal* j = J(jnl);
  Journal* o = J(other);
  try {
    if (j->lines.empty()) {
      j->lines.swap(o->lines);
    } else {
      j->lines.reserve(j->lines.size() + o->lines.size());
      for (Line& line : o->lines) j->lines.push_back(std::move(line));
    }
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;  // reserve failed: nothing was moved
  }
  o->lines.clear();
  return flag == 1 ? Flush(jnl) : QV_OK;
}

constexpr QvJournalOps kJournalOps = {
    .release = Release,
    .flush = Flush,
    .printText = PrintText,
    .printMsg = PrintMsg,
    .formatMsg = FormatMsg,
    .formatText = FormatText,
    .merge = Merge,
};

}  // namespace

// A journal shares no state with others, so creating and releasing them is
// safe from any thread.
QvJournal* JournalCreate(const QvJournalDesc* desc, QvJournal* errSink, const char* name) {
  auto* j = new (std::nothrow) Journal;
  if (j == nullptr) {
    core::SinkStatus(errSink, QV_NOMEM);
    return nullptr;
  }
  j->ops = &kJournalOps;
  j->target = desc != nullptr ? desc->target : nullptr;
  try {
    if (name != nullptr) j->name = name;
  } catch (const std::bad_alloc&) {
    delete j;
    core::SinkStatus(errSink, QV_NOMEM);
    return nullptr;
  }
  return j;
}

}  // namespace impl
}  // namespace qvk
