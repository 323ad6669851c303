// The host's data set layer: CSV files read and written by the procedure.
//
// A data set is a CSV file (UTF-8, a header row of variable names, comma
// separated, RFC 4180 quoting). Names:
//   lib.member     DIR/member.csv, DIR given by Libraries::Assign (--lib)
//   member         WORKDIR/member.csv (Libraries::SetWork, --work; default ".")
//   "path" 'path'  the file path as written
// Input lookup ignores case (the file whose name matches case-insensitively);
// outputs are written with the member name in lower case. A name with data
// set options in parentheses is rejected. A name never reaches a shell.
//
// Reading: Input::Open maps the file and makes a first pass that counts the
// rows and infers the types. A variable is character when any non-missing
// cell is not a number (so "nan" or "inf" alone are text), with the length
// of its longest value in bytes (at least 1); otherwise it is numeric
// (length 8). Missing numeric cells are empty or ".". A numeric column that
// holds a non-finite number ("inf", "nan") beside finite numbers is an error
// that names the file, line and column; so is a NUL byte in a value or a
// name, and a header that names one variable twice (without regard to case
// or trailing blanks, as FindVar matches names). A Cursor then reads observation by
// observation into caller targets: a double for a numeric variable (missing
// cells read as kMissing), blank-padded fixed-length bytes for a character
// variable.
//
// Writing: Output (made by Session::CreateOutput) takes variable
// declarations bound to caller slots, then one Put per observation, then
// Close. It writes to a temporary file beside its target (mode 0600) and
// renames it into place on Close, so the target is replaced atomically and
// only by a complete file. Finish instead of Close makes the temporary
// complete and synced but leaves the rename to Session::CommitCall, which
// renames the finished outputs of a call together once the call succeeded:
// all of them or, when a rename is refused, none (the earlier files are kept
// aside until the last rename and put back after a refusal; the ending
// signals wait meanwhile).
// An output that is destroyed, abandoned, ended by Session::EndCall or left
// open (or finished but not committed) at a kernel abort or a signal never
// touches its target and leaves no temporary behind. A whole number below
// 2^53 in magnitude is written as its digits, any other number in shortest
// round-trip form; any NaN (the host's and the engine's missing values among
// them) is written as an empty cell; character values lose trailing blanks
// (and anything from the first NUL byte on).
//
// Every operation returns a Status; no exception leaves the layer. A memory
// failure is QV_NOMEM, whose message may be empty when even it could not be
// allocated. Objects are used by one thread at a time; several inputs and
// outputs may be open at once, and the same data set may be read and
// written in one call.
#ifndef NODRIX_HOST_DS_QVDS_H
#define NODRIX_HOST_DS_QVDS_H

#include <signal.h>
#include <time.h>

#include <atomic>
#include <bit>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qv/qvstatus.h"

namespace qvds {

// ---------------------------------------------------------------- values

// The host's missing value: a NaN whose top 16 bits are all ones.
inline constexpr uint64_t kMissingBits = 0xFFFF000000000000ull;
inline constexpr double kMissing = std::bit_cast<double>(kMissingBits);
// The engine's missing value (written as missing like every NaN).
inline constexpr uint64_t kEngineMissingBits = 0xFFFFD10000000000ull;
inline constexpr double kEngineMissing = std::bit_cast<double>(kEngineMissingBits);

// True for every value written as an empty cell: any NaN.
inline bool IsMissing(double v) { return v != v; }

// Variable types, as the procedure interface numbers them.
inline constexpr int32_t kNumeric = 1;
inline constexpr int32_t kCharacter = 2;
// Length of a numeric variable.
inline constexpr int32_t kNumericLength = 8;

// Where an input's character variable first holds a value that is not a
// number, for the message that refuses to read it as numbers.
struct NotNumber {
  int64_t observation = 0;  // from 1
  int64_t line = 0;         // the line the observation starts on
  std::string value;        // a printable excerpt
  bool nonFinite = false;   // the value is "inf" or "nan" (the column holds no finite number)
};

// A variable's descriptor.
struct VarDesc {
  int32_t type = kNumeric;         // kNumeric or kCharacter
  int32_t length = kNumericLength; // 8 for numeric; bytes for character (>= 1)
  std::string name;                // as in the header / as declared
  int64_t trailingBlanks = 0;      // input, character: values that end in a blank (the padding hides them)
  NotNumber notNumber;             // input, character
};

// ---------------------------------------------------------------- status

// Result of an operation: code QV_OK, or a failure status (negative) with a
// message fit for the log (no severity prefix, no trailing newline).
struct [[nodiscard]] Status {
  int32_t code = QV_OK;
  std::string message;

  bool ok() const { return code == QV_OK; }
  static Status Ok() { return {}; }
  static Status Error(int32_t code, std::string message) { return {code, std::move(message)}; }
  // A failure with the message `describe` makes; out of memory without a
  // message when that cannot be allocated. Never throws, so that a handler
  // of a memory failure cannot fail itself.
  template <typename Describe>
  static Status Failure(int32_t code, Describe&& describe) noexcept {
    try {
      return {code, describe()};
    } catch (...) {
      return {QV_NOMEM, std::string()};
    }
  }
  template <typename Describe>
  static Status NoMemory(Describe&& describe) noexcept {
    return Failure(QV_NOMEM, describe);
  }
};

// ---------------------------------------------------------------- names

// A parsed data set name.
struct DsName {
  bool isPath = false;   // a quoted path
  std::string lib;       // library name as written ("" for a one-level name or a path)
  std::string member;    // member name as written, or the path for a quoted name
};

// Parses a data set name (surrounding blanks ignored). Fails with
// QV_ARGERROR for an empty or malformed name and for data set options.
Status ParseName(std::string_view text, DsName* out);

// The library map: --lib NAME=DIR and the default library --work DIR.
// Library names are matched without regard to case; "work" names the
// default library unless assigned explicitly.
class Libraries {
 public:
  Libraries();

  // Assigns library `name` (an identifier) to `dir`; a later assignment of
  // the same name replaces the earlier one.
  Status Assign(std::string_view name, std::string dir);
  // Same, from a "NAME=DIR" command-line value.
  Status AssignSpec(std::string_view spec);
  void SetWork(std::string dir);
  const std::string& Work() const { return work_; }
  // Directory of library `name`, or null when it is not assigned.
  const std::string* Find(std::string_view name) const;

  // Path of an existing input file for `name` (case-insensitive member
  // lookup) and the name to show in messages (the name as written: "lib.member",
  // "member" or the path). QV_NOTFOUND when the library is not assigned, no
  // file matches or the match is a directory.
  Status ResolveInput(std::string_view name, std::string* path, std::string* display) const;
  // Path of the output file for `name`: DIR/<member in lower case>.csv, or
  // the path as written.
  Status ResolveOutput(std::string_view name, std::string* path, std::string* display) const;

 private:
  struct Lib {
    std::string name;  // upper case
    std::string dir;
  };
  std::vector<Lib> libs_;
  std::string work_ = ".";
};

// ---------------------------------------------------------------- reading

class Cursor;

// An input data set: the mapped file, its variables and observation count.
class Input {
 public:
  // Maps and scans `path`; `display` names the data set in messages (the
  // path when empty). Content errors fail with QV_ARGERROR, unreadable files
  // with QV_IOERROR or QV_NOTFOUND.
  static Status Open(const std::string& path, const std::string& display,
                     std::unique_ptr<Input>* out);
  ~Input();
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  int32_t VarCount() const { return static_cast<int32_t>(vars_.size()); }
  // Variable `number` (1-based), or null when out of range.
  const VarDesc* Var(int32_t number) const;
  // Number (1-based) of the first variable named `name` without regard to
  // case, trailing blanks ignored on both sides; 0 when there is none.
  int32_t FindVar(std::string_view name) const;
  int64_t ObsCount() const { return obsCount_; }
  const std::string& Path() const { return path_; }
  const std::string& Display() const { return display_; }

  // The header as the reader split it, for messages: "the header reads 3
  // variables: "a", "b", "c"" (names as excerpts, the first 20 of them).
  std::string HeaderText() const;

  // The error for reading character variable `number` as numbers: where its
  // first value that is not a number is (observation, line, column), that
  // value, the header and what a number looks like. Cursor::Bind gives it.
  Status NotNumeric(int32_t number) const;

  // A cursor over the observations, positioned before the first one. The
  // input must outlive it.
  Status OpenCursor(std::unique_ptr<Cursor>* out) const;

  // Fails with QV_IOERROR ("changed while it was read") when the file is
  // no longer what was mapped: it became shorter under the mapping, was
  // written (its size or modification time differs) or was removed.
  Status CheckUnchanged() const;

  // Gives the mapped file's pages back to the system (a cursor that reaches
  // the end does): the memory a read leaves in use is then what the caller
  // built from it. A later read maps them in again from the file.
  void ReleasePages() const { ReleasePages(0, size_); }
  // The same for the pages from the one holding byte `begin` up to the one
  // holding byte `end` (kept, unless `end` is the file's end): a prefetching
  // cursor gives back each block of rows it has passed.
  void ReleasePages(size_t begin, size_t end) const;

 private:
  friend class Cursor;
  Input() = default;
  Status Scan();
  Status CheckHeader(const std::string& where) const;
  std::string Where() const;  // "Data set NAME (file PATH)" for messages
  Status Changed(const std::string& how) const;
  bool Lost() const { return lost_.load(std::memory_order_relaxed) != 0; }

  std::string path_;
  std::string display_;
  const char* data_ = nullptr;  // the mapped file
  size_t size_ = 0;
  int fd_ = -1;                 // the file, open while the input is
  struct timespec mtime_ {};    // its modification time when it was opened
  bool guarded_ = false;        // the mapping is listed for the SIGBUS handler
  std::atomic<int> lost_{0};    // set by the handler: a page of the file vanished under the mapping
  size_t bodyStart_ = 0;        // first byte after the header row
  int64_t bodyLine_ = 2;        // line number of bodyStart_
  bool quoteFree_ = false;      // the body holds no quote character
  std::vector<VarDesc> vars_;
  int64_t obsCount_ = 0;
};

// Reads observations of an input into bound targets.
class Cursor {
 public:
  ~Cursor();
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // Binds variable `number` (1-based) to `target` of `size` bytes with
  // `type`: a numeric variable needs kNumeric and size 8 (one double); a
  // character variable needs kCharacter and size >= 1, and receives its
  // value's bytes followed by blanks up to `size` (a longer value is cut).
  // A variable may be bound more than once. A character variable bound as
  // numeric fails with Input::NotNumeric.
  Status Bind(int32_t number, void* target, int32_t size, int32_t type);

  // Reads the next observation into the bound targets; *atEnd becomes true
  // (and no target changes) when there is none left. Over a large input
  // without quotes, worker threads parse blocks of rows ahead of the
  // caller (a few blocks at a time, so memory stays bounded). A file that
  // changed while it is read (a row no longer matches the first pass, the
  // file became shorter under the mapping, or, at the end, it was written
  // or removed: Input::CheckUnchanged) fails with QV_IOERROR, "changed
  // while it was read".
  Status Next(bool* atEnd);
  bool AtEnd() const;
  // Number (1-based) of the current observation; 0 before the first.
  int64_t ObsNumber() const { return obsNumber_; }
  // Line of the file where the current observation starts; 0 before the first.
  int64_t Line() const { return line_; }

  // Copies the current observation's value of variable `number` into
  // `target` as Bind describes (used to carry input values into outputs).
  Status Fill(int32_t number, void* target, int32_t size, int32_t type) const;

  const Input& In() const { return in_; }

 private:
  friend class Input;
  explicit Cursor(const Input& in);
  struct Binding {
    int32_t var;   // 0-based
    char* target;
    int32_t size;
    int32_t type;
  };
  struct Field {
    uint32_t begin;  // offset from the row start
    uint32_t end;
    bool quoted;     // value holds doubled quotes to undo
  };
  struct Prefetch;  // worker threads that parse blocks of rows ahead
  void Store(int32_t var, char* target, int32_t size, int32_t type) const;
  [[nodiscard]] bool ParseFields() const;
  Status ChangedAt(int64_t line) const;
  bool StartPrefetch();
  void StopPrefetch();
  Status NextPrefetched(bool* atEnd);

  const Input& in_;
  std::vector<Binding> bindings_;
  mutable std::vector<Field> fields_;  // the current row's cells, one per variable
  mutable bool fieldsValid_ = false;   // fields_ describe the current row
  std::unique_ptr<Prefetch> pre_;
  const char* row_ = nullptr;  // start of the current row
  size_t pos_;                 // offset of the next row
  int64_t nextLine_;
  int64_t obsNumber_ = 0;
  int64_t line_ = 0;
};

// ---------------------------------------------------------------- writing

class Session;

// An output data set being written. Made by Session::CreateOutput.
class Output {
 public:
  ~Output();  // an output not closed is abandoned
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // Announces how many variables will be declared; EndDeclare then checks
  // the count. Optional.
  Status ExpectVars(int32_t count);
  // Declares a variable bound to `slot`: a double for kNumeric, `length`
  // bytes (blank-padded) for kCharacter. A name already declared in this
  // output (without regard to case or trailing blanks) fails.
  Status AddVar(std::string_view name, int32_t type, int32_t length, const void* slot);
  Status AddVar(const VarDesc& desc, const void* slot) {
    return AddVar(desc.name, desc.type, desc.length, slot);
  }
  // Declares the variables `numbers` (1-based; empty: all) of the cursor's
  // input with their descriptors; each Put writes the cursor's current
  // observation's values for them. The cursor must outlive the output's
  // last Put.
  Status CopyVars(const Cursor& from, std::span<const int32_t> numbers);
  // Ends the declarations and writes the header row.
  Status EndDeclare();
  // Writes one observation from the bound slots.
  Status Put();
  // Flushes, syncs and renames the temporary onto the target. After a
  // failure the output is abandoned (target untouched, temporary removed).
  Status Close();
  // Flushes and syncs the temporary and closes it, leaving the rename to
  // Session::CommitCall (or the removal to EndCall). After a failure the
  // output is abandoned.
  Status Finish();
  // Removes the temporary; the target is left as it was. Idempotent.
  void Abandon();

  bool IsOpen() const { return fd_ >= 0; }
  // Finished and waiting for the call's commit.
  bool IsFinished() const { return finished_; }
  const std::string& Path() const { return path_; }
  const std::string& Display() const { return display_; }
  int32_t VarCount() const { return static_cast<int32_t>(vars_.size()); }
  int64_t ObsCount() const { return obsCount_; }

 private:
  friend class Session;
  Output() = default;
  struct Var {
    VarDesc desc;
    const void* slot = nullptr;   // bound slot, or null for a copied variable
    const Cursor* from = nullptr; // source of a copied variable
    int32_t fromVar = 0;          // its number (1-based) there
  };
  Status Fail(Status s);
  // Renames the finished temporary onto the target, keeping the earlier
  // file aside; PutBack undoes it (a note on a file it cannot put back goes
  // to `note`), DropAside removes the earlier file and leaves the session.
  // Replace and ReplaceByRenames return errno, or 0, and allocate nothing:
  // the room for the earlier file's name was reserved with the temporary.
  Status Commit();
  int Replace();
  int ReplaceByRenames();
  void PutBack(std::string* note);
  void DropAside();
  Status Append(const char* p, size_t n);
  Status AppendText(std::string_view v);
  Status Flush();
  Status Write(const char* p, size_t n);  // straight to the file
  // Starts the write-back of the bytes flushed since the last call, so that
  // the fsync of Finish finds most of the file on its way to the disk.
  void StartWriteBack();
  // Put of a row whose variables are all numeric and bound to slots.
  Status PutNumbers();

  Session* session_ = nullptr;
  std::string path_;
  std::string display_;
  std::string tmpPath_;
  int fd_ = -1;
  bool finished_ = false;  // the temporary is complete, its rename pending
  std::string aside_;      // the earlier file while the call's outputs are replaced
  int32_t expected_ = -1;
  bool declared_ = false;
  std::vector<Var> vars_;
  std::vector<char> scratch_;   // copied character values
  std::vector<const double*> numbers_;  // the slots, when every variable is a bound number
  // The text of numbers written lately, by a hash of their bits: ids,
  // counts and small whole numbers recur from row to row and column to
  // column, and a copy is cheaper than formatting them again.
  struct Formatted {
    uint64_t bits;
    uint32_t length;
    char text[24];
  };
  static constexpr int kFormattedBits = 8;
  std::unique_ptr<Formatted[]> formatted_;  // 1 << kFormattedBits, with rows of numbers
  std::unique_ptr<char[]> buf_;  // kBufferSize bytes, `used_` of them filled
  size_t used_ = 0;
  int64_t flushed_ = 0;     // bytes written to the file
  int64_t writtenBack_ = 0; // of them, bytes whose write-back was started
  int64_t obsCount_ = 0;
};

// The data set layer of a host: the library map and the outputs of the
// current call. Outputs must not outlive their session.
class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Libraries& Libs() { return libs_; }
  const Libraries& Libs() const { return libs_; }

  Status OpenInput(std::string_view name, std::unique_ptr<Input>* out) const;
  Status CreateOutput(std::string_view name, std::unique_ptr<Output>* out);

  // A call that succeeded: renames every finished output onto its target,
  // in the order they were created. Fails, renaming nothing, when an output
  // of the call failed to be written (that failure's status, whose message
  // was reported when it happened, comes back with an empty message) or is
  // still open; then the call's outputs are left for EndCall to remove.
  // A refused rename puts back every target already replaced and fails
  // with its message.
  Status CommitCall();
  // End of a call: abandons every output of this session still open or not
  // committed (their temporaries are removed; the objects stay valid and
  // report closed) and forgets the call's write failures.
  void EndCall();
  int32_t OpenOutputs() const { return static_cast<int32_t>(open_.size()); }

 private:
  friend class Output;
  Libraries libs_;
  std::vector<Output*> open_;  // open or finished, not yet committed
  int32_t failedCode_ = QV_OK; // first write failure of the call
};

// Removes the temporaries of every output of the process that is open or
// finished and not committed, and the other temporaries registered below.
// Async-signal-safe.
void RemoveTemporaries();

// A temporary file of the process that is not an output (a utility file in
// $TMPDIR, a file the program writes at a signal): registered, it is
// removed with the outputs' temporaries at an abort or an ending signal
// until it is forgotten. Register it inside an EndingSignalsHeld, so that no
// signal comes between its creation and its entry.
void RegisterTemporary(const std::string& path);
void ForgetTemporary(const std::string& path);

// Holds SIGTERM, SIGINT and SIGHUP from its creation to its end: they are
// blocked on this thread, and the handler, on any other thread, finds the
// hold through EndingSignal and leaves its signal to be raised again when the
// hold ends. A hold waits for one on another thread to end; holds do not nest.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t ending_, before_;
};

// For the handler of SIGTERM, SIGINT and SIGHUP, on any thread
// (async-signal-safe). True: the temporaries were removed and the handler
// ends the program. False: the handler returns and ends nothing; either the
// signals are held (the outputs of a call are being renamed into place, or
// another EndingSignalsHeld), and the signal is raised again when the hold
// ends, or another handler is already ending the program.
bool EndingSignal(int sig);

}  // namespace qvds

#endif
