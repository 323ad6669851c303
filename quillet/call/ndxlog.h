// ProcLogHandler: the engine's LogHandler over the host procedure log.
//
// Every message and text line the engine reports is formatted through a host
// journal of the handler's own ("ProcLogHandler journal", on a host log sink),
// converted from UTF-16 to the session encoding and printed with
// QvProc_PrintMessage under the host severity of its level: 4 error, 3
// warning, 2 note, 1/100/101 trace (-3); any other level prints plain.
//
// The record is allocated from the procedure context's allocator (flags
// 0x2004) and owned by the engine binding, which frees it with
// ProcLogHandler_Free after taking it back from the instance.
#ifndef NODRIX_QUILLET_NDXLOG_H
#define NODRIX_QUILLET_NDXLOG_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "qv/qvkernel.h"
#include "velmar/loghandler.h"

// Chained callbacks: when set, a message is first offered to them; any result
// but QV_NOTIMPL is final. They take the argument list as a va_list, since a
// variable argument list cannot be passed on otherwise. Null except while a
// ProcLogQuietText is in force.
typedef int32_t (*ProcLogChainMsgFn)(LogHandler* h, int32_t level, int32_t code, va_list ap);
typedef int32_t (*ProcLogChainTextFn)(LogHandler* h, int32_t level, const char16_t* fmt, int32_t fmtLen, va_list ap);

struct ProcLogHandler {
  LogPrintMsgFn PrintMsg;        // slot 0: ProcLogHandler_PrintMsg
  LogPrintTextFn PrintText;      // slot 1: ProcLogHandler_PrintText
  LogMergeFn Merge;              // slot 2: ProcLogHandler_Merge
  QvJournal* journal;            // "ProcLogHandler journal"
  QvIoHandle* sink;              // QvProc_OpenLogSink (2)
  void* reserved;                // zero
  ProcLogChainMsgFn chainMsg;    // null
  ProcLogChainTextFn chainText;  // null
};

static_assert(offsetof(ProcLogHandler, PrintMsg) == 0);
static_assert(offsetof(ProcLogHandler, Merge) == 16);
static_assert(offsetof(ProcLogHandler, journal) == 24);
static_assert(offsetof(ProcLogHandler, chainText) == 56);
static_assert(sizeof(ProcLogHandler) == 64);

// Units of the stack buffer of the first formatting attempt, and the bytes of
// the stack buffer of the conversion.
constexpr int32_t kProcLogFormatUnits = 1024;
constexpr int64_t kProcLogEmitBytes = 2048;

// A handler, or null when the record, the sink or the journal cannot be made
// (whatever was made is released).
ProcLogHandler* ProcLogHandler_Create();

// Releases the journal, then the sink, then the record. Null is ignored.
void ProcLogHandler_Free(ProcLogHandler* h);

int32_t ProcLogHandler_PrintMsg(LogHandler* h, int32_t level, int32_t code, ...);
int32_t ProcLogHandler_PrintText(LogHandler* h, int32_t level, const char16_t* fmt, int32_t fmtLen, ...);

// Merges `other` into the handler's journal (flushing it), then lets the host
// serve its log unless the caller runs on a worker thread.
int32_t ProcLogHandler_Merge(LogHandler* h, QvJournal* other);

// Converts `len` UTF-16 units to the session encoding and prints them at the
// host severity of `level`. Returns 0 or the failing status.
int32_t ProcLogHandler_Emit(QvKernel* kernel, int32_t level, const char16_t* text, int32_t len);

// The host severity of a level: 1 error, 2 warning, 3 note, -3 trace, 0 none.
int32_t ProcLogHandler_Severity(int32_t level);

// While in scope with `quiet` set, the engine's plain text lines (level 0:
// the traces and timing lines of an engine step the log level does not ask
// for) are dropped; messages and text lines of every other level pass.
// `h` is the instance's handler (a ProcLogHandler) or null.
class ProcLogQuietText {
 public:
  ProcLogQuietText(LogHandler* h, bool quiet);
  ~ProcLogQuietText();
  ProcLogQuietText(const ProcLogQuietText&) = delete;
  ProcLogQuietText& operator=(const ProcLogQuietText&) = delete;

 private:
  ProcLogHandler* h_;
  ProcLogChainTextFn saved_;
};

#endif
