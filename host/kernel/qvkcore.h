// Helpers shared by the kernel's pool, journal, I/O and text sources.
#ifndef NODRIX_HOST_QVKCORE_H
#define NODRIX_HOST_QVKCORE_H

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "qvk.h"

namespace qvk::core {

// Prints message `code` at `level` through a journal, without arguments.
inline int32_t PrintMsgNoArgs(QvJournal* jnl, int32_t level, int32_t code, ...) {
  va_list ap;
  va_start(ap, code);
  const int32_t st = jnl->ops->printMsg(jnl, level, code, ap);
  va_end(ap);
  return st;
}

// Prints `status` at level 4 through an error sink (a journal); a null sink
// prints nothing. Returns the status.
inline int32_t SinkStatus(QvJournal* errSink, int32_t status) {
  if (errSink != nullptr && errSink->ops != nullptr) PrintMsgNoArgs(errSink, QV_LVL_ERROR, status);
  return status;
}

// The pools' fast path of FaultNext: with no plan in force (and the
// environment read) an allocation is only counted.
extern std::atomic<bool> gFaultArmed;
extern std::atomic<int64_t> gAllocCount;
inline bool PoolFault(size_t bytes) {
  if (!gFaultArmed.load(std::memory_order_relaxed)) {
    gAllocCount.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  return FaultNext(bytes);
}

// Whether operator new of this process passes the plan (CountOperatorNew).
extern std::atomic<bool> gCountNew;
// operator new's test: only with a plan in force is it counted at all, so
// that an ordinary run pays one load and no shared counter.
inline bool NewFault(size_t bytes) {
  return gCountNew.load(std::memory_order_relaxed) && gFaultArmed.load(std::memory_order_relaxed) &&
         FaultNext(bytes);
}

// Encoded sizes and conversions with replacement of invalid input by U+FFFD.
// `replaced` is set when at least one replacement happened.
size_t Utf8SizeOfUtf16(std::u16string_view s, bool* replaced);
size_t Utf16UnitsOfUtf8(std::string_view s, bool* replaced);
// Both write exactly the size the functions above report.
void Utf16ToUtf8(std::u16string_view s, char* out);
void Utf8ToUtf16(std::string_view s, char16_t* out);

}  // namespace qvk::core

#endif
