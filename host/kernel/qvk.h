// The host kernel's own interface: what the rest of the host (the program,
// the message system, the procedure interface, the data set layer) and the
// tests use beyond the QvKernel table that modules see.
#ifndef NODRIX_HOST_QVK_H
#define NODRIX_HOST_QVK_H

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "qv/qvext.h"
#include "qv/qvkernel.h"

namespace qvk {

// ---------------------------------------------------------------- kernel

// The process's one kernel, made on first use; every QvKernel slot is filled.
QvKernel* Kernel();

// Directory modules are loaded from: <dir of the executable>/../lib/nodrix.
// Tests may replace it (the module directory of the build tree).
void SetModuleDir(std::string dir);
const std::string& ModuleDir();

// ---------------------------------------------------------------- test switches
//
// Set from the environment at kernel start so that they work through the
// real program too:
//   NODRIX_FAIL_ALLOC=K        fail the K-th counted allocation (1-based)
//   NODRIX_FAIL_ALLOC_KEEP=1   ... and every one after it
//   NODRIX_FAIL_BYTES=N        fail any allocation once N bytes were handed out
//   NODRIX_MISSING_MODULE=a,b  qvExtLoad of these names fails as if absent
// Pool allocations and the procedure allocators count; zero is "off". So
// does every operator new of a process that switched that on (the nodrix
// program and nodrix-unit do, first thing in main): allocations through new
// and the standard containers then fail by the same plan, with
// std::bad_alloc.
struct FaultPlan {
  int64_t failAt = 0;       // 0: off
  bool keepFailing = false;
  int64_t byteBudget = 0;   // 0: off
};
void SetFaultPlan(const FaultPlan& plan);  // also resets the counters
FaultPlan GetFaultPlan();
int64_t AllocationCount();                 // allocations counted since the plan was set
int64_t FaultsInjected();
// True when the next allocation of `bytes` must fail; counts it.
bool FaultNext(size_t bytes);
// Makes operator new of this process count in the plan (off by default, so
// that in-process tests set plans for the pools alone).
void CountOperatorNew(bool on);
// While one lives on a thread, that thread's allocations are neither counted
// nor failed: the host's report of a call that failed (its messages, status
// variable and macro file) stands for memory the call has given back.
class FaultPause {
 public:
  FaultPause();
  ~FaultPause();
  FaultPause(const FaultPause&) = delete;
  FaultPause& operator=(const FaultPause&) = delete;
};
void SetMissingModules(std::string commaSeparated);
bool ModuleMissing(std::u16string_view name);

// ---------------------------------------------------------------- host log

// Where journals without a target and the "qvconio" console write: standard
// error by default, or a file given by the program's --log.
void SetLogFile(std::FILE* f);  // null: standard error
void LogWrite(int32_t level, std::u16string_view text);  // one line, with severity prefix for 2..4
void LogWriteUtf8(std::string_view text);                // raw bytes, no newline added
// One line of UTF-8: prefix, text and newline, written whole and without
// allocating, so that a report of memory that ran out still gets out.
void LogWriteLine(std::string_view prefix, std::string_view text);
void LogFlush();

// ---------------------------------------------------------------- abort

// Hooks run by an orderly abort (for example: remove temporaries of outputs).
using AbortHook = void (*)(void* arg);
void AddAbortHook(AbortHook hook, void* arg);
void RemoveAbortHook(AbortHook hook, void* arg);
// Exit status of a process ended by qvAbort.
constexpr int kAbortExitStatus = 4;

// ---------------------------------------------------------------- formatting

// Source of printf arguments. The plain journal formatter reads a va_list;
// the message system reads arguments in the order and with the types of a
// message's signature.
class ArgSource {
 public:
  virtual ~ArgSource() = default;
  // `size` is the length modifier: 0 none/int, 1 'h', 2 'l', 3 'll'/'j'/'z'.
  virtual int64_t NextInt(int size, bool isUnsigned) = 0;
  virtual double NextDouble() = 0;
  virtual const char16_t* NextWString() = 0;  // "%s": NUL-terminated UTF-16
  virtual const void* NextPointer() = 0;      // "%p" and the pointer of "%*s"
};

class VaArgSource final : public ArgSource {
 public:
  explicit VaArgSource(va_list ap) { va_copy(ap_, ap); }
  ~VaArgSource() override { va_end(ap_); }
  int64_t NextInt(int size, bool isUnsigned) override;
  double NextDouble() override;
  const char16_t* NextWString() override;
  const void* NextPointer() override;

 private:
  va_list ap_;
};

// The host's UTF-16 printf: flags "-+ #0", width and precision (digits or
// '*'), length modifiers h, l, ll, j, z on integers and l/L on floating
// conversions; conversions d i u x X o c s p f F e E g G %. "%*s" takes a
// width and a pointer and prints exactly that many units (the text need not
// be NUL-terminated); "%-40s" pads. Appends to `out`. Re-entrant.
void FormatU16(std::u16string& out, std::u16string_view fmt, ArgSource& args);
// Convenience for the va_list case.
void FormatU16V(std::u16string& out, std::u16string_view fmt, va_list ap);

// The message system installs its formatter here; until then (and for codes
// it does not know) a catalogued message prints as "Message 0x%08X".
using MessageFormatter = int32_t (*)(int32_t code, std::u16string& out, va_list ap);
void SetMessageFormatter(MessageFormatter f);
// Formats message `code` with its arguments, through the installed formatter.
int32_t FormatMessage(int32_t code, std::u16string& out, va_list ap);

// ---------------------------------------------------------------- text

std::string ToUtf8(std::u16string_view s);   // unpaired surrogates become U+FFFD
std::u16string ToUtf16(std::string_view s);  // invalid bytes become U+FFFD

}  // namespace qvk

#endif
