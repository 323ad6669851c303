// Writing data sets: outputs written to a temporary file beside the target
// and renamed into place when closed, and the session that removes the
// temporaries of outputs left open by a call or by an abort.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "ds/qvds.h"
#include "ds/qvdscsv.h"
#include "kernel/qvk.h"

namespace qvds {

namespace {

constexpr size_t kBufferSize = 1 << 20;
// Ending of the name the earlier file of an output takes while the call's
// outputs are replaced, where the file system cannot swap two files.
constexpr std::string_view kAsideSuffix = ".XXXXXX";
// Room for one number and its comma in a row of numbers.
constexpr size_t kNumberRoom = 33;

// Temporaries of every open or uncommitted output of the process, removed by
// a kernel abort or a signal handler. A fixed table of atomic slots, each a
// malloc'd copy of a path or null, so that the handler can walk it without a
// lock; a slot is emptied before its copy is freed.
constexpr size_t kTempSlots = 1024;
std::atomic<char*> gTemps[kTempSlots];

void RemoveTempsAtAbort(void*) { RemoveTemporaries(); }

// Installs the abort hook that removes the temporaries, once; false when
// it could not be installed for memory.
bool HookAbort() {
  static std::once_flag hook;
  try {
    std::call_once(hook, [] { qvk::AddAbortHook(&RemoveTempsAtAbort, nullptr); });
    return true;
  } catch (...) {
    return false;
  }
}

void RegisterTemp(const std::string& path) {
  (void)HookAbort();  // without it only the clean-up at an abort misses the file
  char* copy = strdup(path.c_str());
  if (copy == nullptr) return;  // only the clean-up at an abort or a signal misses it
  for (auto& slot : gTemps) {
    char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, copy)) return;
  }
  std::free(copy);
}

void UnregisterTemp(const std::string& path) {
  for (auto& slot : gTemps) {
    char* p = slot.load();
    if (p != nullptr && path == p && slot.compare_exchange_strong(p, nullptr)) {
      std::free(p);
      return;
    }
  }
}

// Permission bits of a new output: 0666 less the process's umask, read
// without changing it.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    mode_t mask = 022;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
      char line[256];
      while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "Umask:", 6) == 0) {
          mask = static_cast<mode_t>(std::strtoul(line + 6, nullptr, 8));
          break;
        }
      std::fclose(f);
    }
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

std::string ErrnoText(int err) { return std::strerror(err); }

// Test switch NODRIX_DS_FAIL_BYTES=N: the outputs of the process share N
// bytes of space; a write beyond them fails as on a full file system.
int64_t SpaceForOutputs() {
  static const int64_t limit = [] {
    const char* v = std::getenv("NODRIX_DS_FAIL_BYTES");
    return v != nullptr ? std::strtoll(v, nullptr, 10) : 0LL;
  }();
  return limit;
}
std::atomic<int64_t> gOutputBytes{0};

}  // namespace

void RemoveTemporaries() {
  for (auto& slot : gTemps)
    if (char* p = slot.load()) ::unlink(p);
}

namespace {

// The ending signals against a commit, in one word that a handler on any
// thread may change: 0 no commit, 1 a commit in progress (with a held signal
// in the bits above the lowest byte), 2 the program is ending.
constexpr int kCommitting = 1;
constexpr int kEnding = 2;
std::atomic<int> gCommitState{0};
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

EndingSignalsHeld::EndingSignalsHeld() {
  sigemptyset(&ending_);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending_, sig);
  pthread_sigmask(SIG_BLOCK, &ending_, &before_);
  int idle = 0;  // a hold on another thread ends first
  while (!gCommitState.compare_exchange_weak(idle, kCommitting)) {
    if (idle == kEnding)
      for (;;) ::pause();  // another thread is ending the program: touch nothing
    idle = 0;
  }
}

EndingSignalsHeld::~EndingSignalsHeld() {
  const int held = gCommitState.exchange(0) >> 8;
  if (held != 0) ::raise(held);  // pending here until the mask is restored
  pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void RegisterTemporary(const std::string& path) { RegisterTemp(path); }
void ForgetTemporary(const std::string& path) { UnregisterTemp(path); }

bool EndingSignal(int sig) {
  int state = gCommitState.load();
  for (;;) {
    if (state == kEnding) return false;  // the handler that got there first ends it
    if (state == 0) {
      if (gCommitState.compare_exchange_weak(state, kEnding)) {
        RemoveTemporaries();
        return true;
      }
      continue;
    }
    const int held = (state >> 8) != 0 ? state : (sig << 8) | kCommitting;
    if (gCommitState.compare_exchange_weak(state, held)) return false;
  }
}

// ---------------------------------------------------------------- Session

Session::~Session() {
  EndCall();
}

void Session::EndCall() {
  while (!open_.empty()) open_.back()->Abandon();  // Abandon unregisters
  failedCode_ = QV_OK;
}

Status Session::CommitCall() {
  if (failedCode_ != QV_OK) return Status::Error(failedCode_, std::string());
  for (const Output* o : open_)
    if (!o->IsFinished())
      return Status::Failure(QV_IOERROR, [o] {
        return "Data set " + o->display_ + " was not completed; no output of the call is written.";
      });
  if (open_.empty()) return Status::Ok();
  // All or nothing: each output replaces its target while the earlier file
  // is kept aside; a refused replacement puts every earlier file back. No
  // ending signal comes between the first replacement and the last, and
  // nothing between them allocates, so a shortage of memory cannot stop
  // the commit halfway.
  EndingSignalsHeld window;
  size_t placed = 0;
  int err = 0;
  for (; placed < open_.size(); ++placed)
    if ((err = open_[placed]->Replace()) != 0) break;
  if (placed == open_.size()) {
    while (!open_.empty()) open_.front()->DropAside();  // which leaves the list
    return Status::Ok();
  }
  const Output* refused = open_[placed];
  Status failed = Status::Failure(QV_IOERROR, [refused, err] {
    return "Data set " + refused->display_ + " cannot be replaced: " + ErrnoText(err) + ".";
  });
  // Newest first, so that a target written twice ends as it was.
  while (placed > 0) open_[--placed]->PutBack(&failed.message);
  if (failedCode_ == QV_OK) failedCode_ = failed.code;
  return failed;  // EndCall removes the temporaries
}

Status Session::OpenInput(std::string_view name, std::unique_ptr<Input>* out) const {
  out->reset();
  std::string path, display;
  if (Status s = libs_.ResolveInput(name, &path, &display); !s.ok()) return s;
  return Input::Open(path, display, out);
}

Status Session::CreateOutput(std::string_view name, std::unique_ptr<Output>* out) {
  out->reset();
  // Everything the output needs in memory, up to its commit, is allocated
  // before its temporary exists: a shortage leaves no file behind.
  std::string path, display;
  std::unique_ptr<Output> o;
  try {
    if (Status s = libs_.ResolveOutput(name, &path, &display); !s.ok()) return s;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (failedCode_ == QV_OK) failedCode_ = QV_IOERROR;
      return Status::Error(QV_IOERROR, "Data set " + display + " cannot be created: " + ErrnoText(EISDIR) + ".");
    }
    o.reset(new Output());
    o->path_ = path;
    o->display_ = display;
    const size_t slash = path.rfind('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    o->tmpPath_ = path.substr(0, base) + "." + path.substr(base) + ".XXXXXX";
    o->aside_.reserve(o->tmpPath_.size() + kAsideSuffix.size());
    o->buf_.reset(new char[kBufferSize]());  // zeroed: the text cache copies whole rooms
    open_.reserve(open_.size() + 1);
    if (!HookAbort()) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    return Status::NoMemory([name] { return "Out of memory creating data set " + std::string(name) + "."; });
  }
  // The signals whose handler removes the temporaries wait until this one
  // is in the table, so none can come between its creation and its entry.
  int fd;
  {
    EndingSignalsHeld hold;
    fd = ::mkostemp(o->tmpPath_.data(), O_CLOEXEC);  // mode 0600
    if (fd >= 0) RegisterTemp(o->tmpPath_);
  }
  if (fd < 0) {
    const int err = errno;
    if (failedCode_ == QV_OK) failedCode_ = QV_IOERROR;
    return Status::Failure(QV_IOERROR, [&] {
      return "Data set " + display + " cannot be created: " + ErrnoText(err) + ".";
    });
  }
  o->fd_ = fd;
  o->session_ = this;
  open_.push_back(o.get());  // within the room reserved
  *out = std::move(o);
  return Status::Ok();
}

// ---------------------------------------------------------------- Output

Output::~Output() { Abandon(); }

void Output::Abandon() {
  if (fd_ >= 0 || finished_) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    finished_ = false;
    ::unlink(tmpPath_.c_str());
    UnregisterTemp(tmpPath_);
  }
  if (session_ != nullptr) {
    auto& v = session_->open_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    session_ = nullptr;
  }
}

Status Output::Fail(Status s) {
  if (session_ != nullptr && session_->failedCode_ == QV_OK) session_->failedCode_ = s.code < 0 ? s.code : QV_IOERROR;
  Abandon();
  return s;
}

namespace {
Status NotOpen(const std::string& display) {
  return Status::Error(QV_ARGERROR, "Data set " + display + " is not open for writing.");
}
}  // namespace

Status Output::ExpectVars(int32_t count) {
  if (!IsOpen()) return NotOpen(display_);
  if (declared_ || count < 0)
    return Status::Error(QV_ARGERROR, "Data set " + display_ + ": the variable count cannot be announced now.");
  expected_ = count;
  return Status::Ok();
}

Status Output::AddVar(std::string_view name, int32_t type, int32_t length, const void* slot) {
  if (!IsOpen()) return NotOpen(display_);
  name = csv::TrimTrailingBlanks(name);
  if (declared_)
    return Status::Error(QV_ARGERROR, "Data set " + display_ + ": variable " + std::string(name) +
                                          " is declared after the declarations ended.");
  if (name.empty()) return Status::Error(QV_ARGERROR, "Data set " + display_ + ": a variable name is empty.");
  if (type != kNumeric && type != kCharacter)
    return Status::Error(QV_ARGERROR, "Data set " + display_ + ": variable " + std::string(name) +
                                          " has an unknown type " + std::to_string(type) + ".");
  if (type == kCharacter && length < 1)
    return Status::Error(QV_ARGERROR, "Data set " + display_ + ": character variable " + std::string(name) +
                                          " has length " + std::to_string(length) + ".");
  if (slot == nullptr)
    return Status::Error(QV_ARGERROR, "Data set " + display_ + ": variable " + std::string(name) +
                                          " is bound to no memory.");
  for (const Var& v : vars_)
    if (csv::SameName(v.desc.name, name))
      return Status::Error(QV_ARGERROR, "Data set " + display_ + ": variable " + std::string(name) +
                                            " is declared twice.");
  try {
    Var v;
    v.desc.type = type;
    v.desc.length = type == kNumeric ? kNumericLength : length;
    v.desc.name = std::string(name);
    v.slot = slot;
    vars_.push_back(std::move(v));
  } catch (const std::bad_alloc&) {
    return Status::NoMemory([this] { return "Out of memory writing data set " + display_ + "."; });
  }
  return Status::Ok();
}

Status Output::CopyVars(const Cursor& from, std::span<const int32_t> numbers) {
  if (!IsOpen()) return NotOpen(display_);
  if (declared_)
    return Status::Error(QV_ARGERROR, "Data set " + display_ + ": variables are copied after the declarations ended.");
  const Input& in = from.In();
  std::vector<int32_t> all;
  if (numbers.empty()) {
    for (int32_t i = 1; i <= in.VarCount(); ++i) all.push_back(i);
    numbers = all;
  }
  for (int32_t k : numbers) {
    const VarDesc* d = in.Var(k);
    if (d == nullptr)
      return Status::Error(QV_ARGERROR, "Data set " + in.Display() + " has no variable number " + std::to_string(k) +
                                            " to copy into " + display_ + ".");
    for (const Var& v : vars_)
      if (csv::SameName(v.desc.name, d->name))
        return Status::Error(QV_ARGERROR, "Data set " + display_ + ": variable " + d->name + " is declared twice.");
    Var v;
    v.desc = *d;
    v.from = &from;
    v.fromVar = k;
    vars_.push_back(std::move(v));
  }
  return Status::Ok();
}

Status Output::Append(const char* p, size_t n) {
  if (used_ + n > kBufferSize) {
    if (Status s = Flush(); !s.ok()) return s;
    if (n > kBufferSize) return Write(p, n);  // a huge value: written through
  }
  std::memcpy(buf_.get() + used_, p, n);
  used_ += n;
  return Status::Ok();
}

Status Output::AppendText(std::string_view v) {
  if (!csv::NeedsQuotes(v)) return Append(v.data(), v.size());
  std::string q;
  q.reserve(v.size() + 2);
  q += '"';
  for (char c : v) {
    q += c;
    if (c == '"') q += '"';
  }
  q += '"';
  return Append(q.data(), q.size());
}

Status Output::Flush() {
  if (Status s = Write(buf_.get(), used_); !s.ok()) return s;
  used_ = 0;
  StartWriteBack();
  return Status::Ok();
}

void Output::StartWriteBack() {
  // Every few megabytes; a failure here only leaves the work to the fsync,
  // which reports it.
  constexpr int64_t kWriteBackStep = 8 << 20;
  if (flushed_ - writtenBack_ < kWriteBackStep) return;
  (void)::sync_file_range(fd_, writtenBack_, flushed_ - writtenBack_, SYNC_FILE_RANGE_WRITE);
  writtenBack_ = flushed_;
}

Status Output::Write(const char* p, size_t left) {
  const int64_t space = SpaceForOutputs();
  while (left > 0) {
    size_t n = left;
    if (space > 0) n = static_cast<size_t>(std::clamp<int64_t>(space - gOutputBytes.load(), 0, static_cast<int64_t>(n)));
    const ssize_t w = n > 0 ? ::write(fd_, p, n) : (errno = ENOSPC, -1);
    if (w > 0 && space > 0) gOutputBytes += w;
    if (w < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      return Status::Error(QV_IOERROR, "Data set " + display_ + " cannot be written: " + ErrnoText(err) + ".");
    }
    p += w;
    left -= static_cast<size_t>(w);
    flushed_ += w;
  }
  return Status::Ok();
}

Status Output::EndDeclare() {
  if (!IsOpen()) return NotOpen(display_);
  if (declared_) return Status::Error(QV_ARGERROR, "Data set " + display_ + ": the declarations ended twice.");
  if (expected_ >= 0 && expected_ != VarCount())
    return Fail(Status::Error(QV_ARGERROR, "Data set " + display_ + ": " + std::to_string(expected_) +
                                               " variables were announced and " + std::to_string(VarCount()) +
                                               " declared."));
  try {
    size_t longest = 0;
    for (const Var& v : vars_)
      if (v.from != nullptr && v.desc.type == kCharacter) longest = std::max<size_t>(longest, v.desc.length);
    scratch_.resize(std::max<size_t>(longest, sizeof(double)));
    const bool numbers = std::all_of(vars_.begin(), vars_.end(), [](const Var& v) {
      return v.desc.type == kNumeric && v.from == nullptr;
    });
    if (numbers && vars_.size() * kNumberRoom + 3 <= kBufferSize) {
      for (const Var& v : vars_) numbers_.push_back(static_cast<const double*>(v.slot));
      formatted_.reset(new Formatted[size_t{1} << kFormattedBits]);
      for (size_t i = 0; i < size_t{1} << kFormattedBits; ++i) formatted_[i] = {kMissingBits, 0, {}};  // matches no number written
    }
    for (size_t i = 0; i < vars_.size(); ++i) {
      if (i > 0)
        if (Status s = Append(",", 1); !s.ok()) return Fail(std::move(s));
      if (Status s = AppendText(vars_[i].desc.name); !s.ok()) return Fail(std::move(s));
    }
    if (Status s = Append("\n", 1); !s.ok()) return Fail(std::move(s));
  } catch (const std::bad_alloc&) {
    return Fail(Status::NoMemory([this] { return "Out of memory writing data set " + display_ + "."; }));
  }
  declared_ = true;
  return Status::Ok();
}

namespace {

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Decimal digits of u, u below 1e16.
int DigitCount(uint64_t u) {
  static constexpr uint64_t kPow10[] = {1,           10,           100,           1000,           10000,
                                        100000,      1000000,      10000000,      100000000,      1000000000,
                                        10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
                                        1000000000000000};
  if (u < 10) return 1;
  const int bits = 64 - __builtin_clzll(u);
  const int t = (bits * 1233) >> 12;  // log10 of 2^bits, rounded down
  return t + (u >= kPow10[t] ? 1 : 0);
}

// Writes the digits of u so that they end at `end`.
template <typename U>
void DigitsBefore(char* end, U u) {
  for (; u >= 100; u /= 100) {
    end -= 2;
    std::memcpy(end, kPairs + 2 * (u % 100), 2);
  }
  if (u >= 10)
    std::memcpy(end - 2, kPairs + 2 * u, 2);
  else
    end[-1] = static_cast<char>('0' + u);
}

// Every whole number below 2^53 in magnitude is exact as a double and is
// written as its digits (100000, not 1e+05), as the tools that read ids
// expect; -0 keeps its sign through std::to_chars. Any other number is the
// shortest text that reads back as the same double (std::to_chars, fixed or
// scientific, fixed on a tie). `out` has 32 bytes, of which at most 24 are
// used.
[[gnu::always_inline]] inline size_t FormatNumber(char* out, double x) {
  constexpr double kExactWhole = 9007199254740992.0;  // 2^53
  if (x > -kExactWhole && x < kExactWhole) {
    const auto v = static_cast<int64_t>(x);
    if (static_cast<double>(v) == x && !(v == 0 && std::signbit(x))) {
      uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
      size_t k = 0;
      if (v < 0) out[k++] = '-';
      const int count = DigitCount(u);
      char* const end = out + k + count;
      if (u <= UINT32_MAX)
        DigitsBefore(end, static_cast<uint32_t>(u));  // cheaper divisions
      else
        DigitsBefore(end, u);
      return k + static_cast<size_t>(count);
    }
  }
  return static_cast<size_t>(std::to_chars(out, out + 32, x).ptr - out);
}

}  // namespace

Status Output::Put() {
  if (!IsOpen()) return NotOpen(display_);
  if (!declared_)
    return Status::Error(QV_ARGERROR, "Data set " + display_ + ": an observation is written before the "
                                      "declarations ended.");
  if (!numbers_.empty()) return PutNumbers();
  // Commas and numbers gather in `row` and go to the buffer together, before
  // a text value and at the end of the row.
  char row[256];
  size_t used = 0;
  auto flush = [&]() {
    Status s = used > 0 ? Append(row, used) : Status::Ok();
    used = 0;
    return s;
  };
  bool rowEmpty = true;
  for (size_t i = 0; i < vars_.size(); ++i) {
    const Var& v = vars_[i];
    if (used + 40 > sizeof row)
      if (Status s = flush(); !s.ok()) return Fail(std::move(s));
    if (i > 0) row[used++] = ',';
    const char* src = static_cast<const char*>(v.slot);
    if (v.from != nullptr) {
      if (Status s = v.from->Fill(v.fromVar, scratch_.data(), v.desc.type == kNumeric ? 8 : v.desc.length,
                                  v.desc.type);
          !s.ok())
        return Fail(std::move(s));
      src = scratch_.data();
    }
    if (v.desc.type == kNumeric) {
      double x;
      std::memcpy(&x, src, sizeof x);
      if (IsMissing(x)) continue;
      used += FormatNumber(row + used, x);
      rowEmpty = false;
    } else {
      std::string_view text(src, v.desc.length);
      text = text.substr(0, std::min(text.size(), text.find('\0')));
      text = csv::TrimTrailingBlanks(text);
      if (text.empty()) continue;
      if (Status s = flush(); !s.ok()) return Fail(std::move(s));
      if (Status s = AppendText(text); !s.ok()) return Fail(std::move(s));
      rowEmpty = false;
    }
  }
  // A row of one empty cell would read back as a blank line, which readers
  // skip: write it as an empty quoted value instead.
  if (rowEmpty && vars_.size() == 1) {
    row[used++] = '"';
    row[used++] = '"';
  }
  row[used++] = '\n';
  if (Status s = flush(); !s.ok()) return Fail(std::move(s));
  ++obsCount_;
  return Status::Ok();
}

Status Output::PutNumbers() {
  // Formatted straight into the buffer, which has room for the longest row.
  if (used_ + numbers_.size() * kNumberRoom + 3 > kBufferSize)
    if (Status s = Flush(); !s.ok()) return Fail(std::move(s));
  char* const row = buf_.get() + used_;
  char* p = row;
  // In locals: the stores into the row could otherwise be members' stores.
  const double* const* const slots = numbers_.data();
  const size_t count = numbers_.size();
  Formatted* const formatted = formatted_.get();
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) *p++ = ',';
    double x;
    std::memcpy(&x, slots[i], sizeof x);
    if (IsMissing(x)) continue;
    const auto bits = std::bit_cast<uint64_t>(x);
    Formatted& f = formatted[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kFormattedBits)];
    if (f.bits != bits) {
      // The room of a number holds the 24 bytes copied either way.
      f.length = static_cast<uint32_t>(FormatNumber(p, x));
      f.bits = bits;
      std::memcpy(f.text, p, sizeof f.text);
    } else {
      std::memcpy(p, f.text, sizeof f.text);
    }
    p += f.length;
  }
  if (p == row && count == 1) {  // as in Put
    *p++ = '"';
    *p++ = '"';
  }
  *p++ = '\n';
  used_ = static_cast<size_t>(p - buf_.get());
  ++obsCount_;
  return Status::Ok();
}

Status Output::Close() {
  if (Status s = Finish(); !s.ok()) return s;
  return Commit();
}

Status Output::Finish() {
  if (!IsOpen()) return NotOpen(display_);
  if (!declared_)
    if (Status s = EndDeclare(); !s.ok()) return s;
  if (Status s = Flush(); !s.ok()) return Fail(std::move(s));
  // Values copied from an input are good only if it stayed as it was read.
  const Input* checked = nullptr;
  for (const Var& v : vars_) {
    if (v.from == nullptr || &v.from->In() == checked) continue;
    checked = &v.from->In();
    if (Status s = checked->CheckUnchanged(); !s.ok()) return Fail(std::move(s));
  }
  struct stat st;
  const mode_t mode = ::stat(path_.c_str(), &st) == 0 ? (st.st_mode & 0777) : NewFileMode();
  if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0) {
    const int err = errno;
    return Fail(Status::Error(QV_IOERROR, "Data set " + display_ + " cannot be written: " + ErrnoText(err) + "."));
  }
  const int fd = fd_;
  fd_ = -1;
  finished_ = true;
  if (::close(fd) != 0) {
    const int err = errno;
    return Fail(Status::Error(QV_IOERROR, "Data set " + display_ + " cannot be written: " + ErrnoText(err) + "."));
  }
  return Status::Ok();
}

Status Output::Commit() {
  EndingSignalsHeld window;
  if (const int err = Replace(); err != 0)
    return Fail(Status::Failure(QV_IOERROR, [this, err] {
      return "Data set " + display_ + " cannot be replaced: " + ErrnoText(err) + ".";
    }));
  DropAside();
  return Status::Ok();
}

int Output::Replace() {
  if (!finished_) return EBADF;
  // The earlier file, when there is one, swaps places with the temporary;
  // where the file system cannot swap, it is renamed aside first.
  aside_.assign(tmpPath_);
  int err = 0;
  if (::renameat2(AT_FDCWD, tmpPath_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE) == 0) {
    // A directory in the way is refused, as a rename refuses it.
    struct stat st;
    if (::lstat(tmpPath_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    (void)::renameat2(AT_FDCWD, tmpPath_.c_str(), AT_FDCWD, path_.c_str(), RENAME_EXCHANGE);
    err = EISDIR;
  } else {
    err = errno;
  }
  aside_.clear();
  if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP) {
    err = ReplaceByRenames();
    if (err == 0) return 0;
  }
  if (err == ENOENT) {  // no earlier file: a plain rename
    if (::rename(tmpPath_.c_str(), path_.c_str()) == 0) return 0;
    err = errno;
  }
  return err;
}

int Output::ReplaceByRenames() {
  struct stat st;
  if (::lstat(path_.c_str(), &st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // A name of our own, then the earlier file under it.
  aside_.assign(tmpPath_).append(kAsideSuffix);
  int err = 0;
  const int fd = ::mkostemp(aside_.data(), O_CLOEXEC);
  if (fd < 0) {
    err = errno;
  } else {
    ::close(fd);
    if (::rename(path_.c_str(), aside_.c_str()) != 0) {
      err = errno;
      ::unlink(aside_.c_str());
    } else if (::rename(tmpPath_.c_str(), path_.c_str()) != 0) {
      err = errno;
      (void)::rename(aside_.c_str(), path_.c_str());
    }
  }
  if (err != 0) aside_.clear();
  return err;
}

void Output::PutBack(std::string* note) {
  const bool ok = aside_.empty() ? ::unlink(path_.c_str()) == 0 : ::rename(aside_.c_str(), path_.c_str()) == 0;
  if (!ok && !aside_.empty()) {
    // The earlier file stays where it is, out of the temporaries' reach.
    UnregisterTemp(tmpPath_);
    tmpPath_.clear();
    finished_ = false;
    try {
      *note += " The earlier file of data set " + display_ + " is kept as " + aside_ + ".";
    } catch (const std::bad_alloc&) {
    }
  }
  aside_.clear();
}

void Output::DropAside() {
  if (!aside_.empty()) ::unlink(aside_.c_str());
  aside_.clear();
  finished_ = false;
  UnregisterTemp(tmpPath_);
  Abandon();  // only leaves the session's list: the file is in place
}

}  // namespace qvds
