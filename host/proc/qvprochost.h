// The host side of the procedure interface: host options, the macro-variable
// table, the per-call allocators, procedure modules and the running of one
// procedure call.
//
// One call runs at a time, on the host's thread. RunCall builds the call's
// context, calls the module's mcn_main, checks the image-information record,
// calls the handler of its module record and catches the termination that
// QvProc_Terminate throws. Whatever the call left behind (allocator blocks,
// parser objects, log sinks, data set handles, unclosed outputs) is released
// when it ends.
#ifndef NODRIX_HOST_PROC_QVPROCHOST_H
#define NODRIX_HOST_PROC_QVPROCHOST_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qv/qvproc.h"
#include "qvframe.h"

namespace qvds {
class Session;
}

namespace qvproc {

// ---------------------------------------------------------------- host state

// Takes the host's start time for QvSys_Times (also taken on first use).
void MarkHostStart();

// Host options (--option NAME=VALUE): names matched without regard to case;
// a later value replaces an earlier one.
void SetOption(std::string_view name, std::string_view value);
// The value of option `name`, or null.
const std::string* FindOption(std::string_view name);
void ClearOptions();

// The data set layer of the host (libraries, outputs of the current call).
qvds::Session& DataSets();

// Grid settings of the command line, kept for the grid executor.
struct GridSettings {
  int32_t units = 0;              // --grid-units; 0: not given
  std::string backend = "threads";  // --grid-backend: "threads" or "mpi"
  int32_t timeoutSeconds = 60;      // --grid-timeout: how long an mpi unit may go unheard
};
GridSettings& Grid();

// ---------------------------------------------------------------- macro variables

// The macro-variable table: it outlives every call and keeps each value's
// bytes as given (all 1024 of the status variable).
class MacroTable {
 public:
  // Sets `name` (trailing blanks cut; must not be empty) to `value`.
  int32_t Set(std::string_view name, std::string_view value);
  const std::string* Get(std::string_view name) const;
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }
  // Writes NAME=value lines (trailing blanks of the value cut) in the order
  // the variables were first set, then the lines of `more` (each without its
  // newline), to a temporary renamed onto `path`.
  bool WriteFile(const std::string& path, std::string* error, const std::vector<std::string>* more = nullptr) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

MacroTable& Macros();
// A value without its trailing blanks.
std::string_view TrimTrailingBlanks(std::string_view value);

// ---------------------------------------------------------------- allocators

// A per-call QvAllocator: tracks its blocks so that ReleaseAll frees what a
// call left behind. Allocations go through the kernel's failure injection.
class CallAllocator {
 public:
  CallAllocator();
  ~CallAllocator();
  CallAllocator(const CallAllocator&) = delete;
  CallAllocator& operator=(const CallAllocator&) = delete;

  QvAllocator* get() { return &alloc_; }
  void ReleaseAll();
  int64_t BlocksInUse() const;

 private:
  struct Block;
  static void* Alloc(QvAllocator* a, size_t size, uint32_t flags);
  static void Free(QvAllocator* a, void* block);

  QvAllocator alloc_;
  mutable std::mutex mutex_;
  Block* head_ = nullptr;
  int64_t blocks_ = 0;
};

// ---------------------------------------------------------------- the interface

// The one procedure interface of the host, with every member filled.
QvProcInterface* Interface();

// The statement parser behind QvParse_Run. Until one is installed the
// routine reports that the parser is not available and fails the parse.
using ParseRunFn = int32_t (*)(void* grammar, ProcControl* ctrl, int32_t mode, void* argument, void* reserved1,
                               void* reserved2);
void SetParser(ParseRunFn run);

// The call being run, or null between calls; its number (1-based) or 0.
const Call* CurrentCall();
int32_t CurrentCallNumber();

// ---------------------------------------------------------------- calls

// Exit status contribution of a termination code: 0 for 0, 1 for 1012,
// 2 for 1016 (any other code counts as an error).
int32_t ExitStatusOf(int32_t terminationCode);

// A procedure module loaded from the module directory.
class ProcModule {
 public:
  // Loads lib<name>.so by name (letters, digits and '_' only) from the
  // kernel's module directory, honouring the missing-module switch; calls
  // its qvextent when it has one and finds mcn_main. False with a message.
  static bool Load(std::string_view name, std::unique_ptr<ProcModule>* out, std::string* error);
  ~ProcModule();
  ProcModule(const ProcModule&) = delete;
  ProcModule& operator=(const ProcModule&) = delete;

  const std::string& Name() const { return name_; }

  // Runs one call and returns its termination code (0, 1012 or 1016).
  // Prints the macro variables the call set as a note, and writes the
  // macro table to `macroOut` when it is not empty.
  int32_t RunCall(const Call& call, int32_t number, const std::string& macroOut);

 private:
  ProcModule() = default;
  std::string name_;
  void* handle_ = nullptr;
  QvProcMainFn main_ = nullptr;
  uint32_t ids_[4] = {};  // the host's identification words of the module
};

// Checks an image-information record: tag, magic and version, a module list
// whose first record names a handler. Returns that record, or null with a
// message.
const QvModuleRecord* CheckImageInfo(const QvImageInfo* info, std::string* error);

}  // namespace qvproc

#endif
