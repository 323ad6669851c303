// Reading data sets: the mapped file, the scan that infers the variables,
// and the cursor that reads observations into caller targets.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include "ds/qvds.h"
#include "ds/qvdscsv.h"

namespace qvds {

namespace {

enum class RowFault { kNone, kUnterminated, kAfterQuote };

struct RowEnd {
  RowFault fault = RowFault::kNone;
  int32_t fields = 0;     // fields in the row
  int32_t faultField = 0; // 1-based field of a fault
  int64_t faultLine = 0;  // line of a fault
};

// Parses the row that starts at d[*pos] (not a blank line) and calls
// onField(index, begin, end, escaped) for each field; `escaped` says that the
// quoted value holds doubled quotes. Advances *pos past the row's line end
// and *line by the newlines consumed (those inside quoted values included).
template <class OnField>
RowEnd ParseRow(const char* d, size_t n, size_t* pos, int64_t* line, OnField&& onField) {
  RowEnd r;
  size_t p = *pos;
  int32_t idx = 0;
  for (;;) {
    if (p < n && d[p] == '"') {
      const int64_t startLine = *line;
      const size_t b = ++p;
      bool escaped = false;
      size_t closeAt;
      for (;;) {
        const void* q = std::memchr(d + p, '"', n - p);
        if (q == nullptr) {
          r.fault = RowFault::kUnterminated;
          r.faultField = idx + 1;
          r.faultLine = startLine;
          return r;
        }
        const size_t qi = static_cast<const char*>(q) - d;
        *line += std::count(d + p, d + qi, '\n');
        if (qi + 1 < n && d[qi + 1] == '"') {
          escaped = true;
          p = qi + 2;
          continue;
        }
        closeAt = qi;
        p = qi + 1;
        break;
      }
      onField(idx, b, closeAt, escaped);
      ++idx;
      if (p >= n) break;
      const char c = d[p];
      if (c == ',') {
        ++p;
        continue;
      }
      if (c == '\n') {
        ++p;
        ++*line;
        break;
      }
      if (c == '\r' && (p + 1 == n || d[p + 1] == '\n')) {
        p += (p + 1 == n) ? 1 : 2;
        ++*line;
        break;
      }
      r.fault = RowFault::kAfterQuote;
      r.faultField = idx;
      r.faultLine = *line;
      return r;
    }
    const size_t b = p;
    while (p < n && d[p] != ',' && d[p] != '\n') ++p;
    size_t e = p;
    if ((p >= n || d[p] == '\n') && e > b && d[e - 1] == '\r') --e;
    onField(idx, b, e, false);
    ++idx;
    if (p >= n) break;
    if (d[p] == ',') {
      ++p;
      continue;
    }
    ++p;
    ++*line;
    break;
  }
  r.fields = idx;
  *pos = p;
  return r;
}

// Skips blank lines (empty, or a lone CR) at d[*pos].
inline void SkipBlankLines(const char* d, size_t n, size_t* pos, int64_t* line) {
  size_t p = *pos;
  for (;;) {
    if (p < n && d[p] == '\n') {
      ++p;
      ++*line;
    } else if (p + 1 < n && d[p] == '\r' && d[p + 1] == '\n') {
      p += 2;
      ++*line;
    } else if (p + 1 == n && d[p] == '\r') {
      ++p;
    } else {
      break;
    }
  }
  *pos = p;
}

// Copies the value d[b, e) into `out`, undoing doubled quotes when escaped.
size_t Unescape(const char* d, size_t b, size_t e, bool escaped, char* out, size_t cap) {
  size_t k = 0;
  for (size_t i = b; i < e && k < cap; ++i) {
    out[k++] = d[i];
    if (escaped && d[i] == '"') ++i;  // the pair's second quote
  }
  return k;
}

size_t ValueLength(const char* d, size_t b, size_t e, bool escaped) {
  size_t len = e - b;
  if (escaped) len -= static_cast<size_t>(std::count(d + b, d + e, '"')) / 2;
  return len;
}

// Where a body row is: its observation (counted from 1, blank lines left
// out) and its first line; the header row is a line alone (observation 0).
std::string RowPlace(const std::string& where, int64_t observation, int64_t line) {
  std::string s = where;
  if (observation > 0) s.append(", observation ").append(std::to_string(observation));
  s.append(", line ").append(std::to_string(line));
  return s;
}

std::string RowFaultText(const std::string& where, const RowEnd& r, int64_t observation) {
  std::string s = RowPlace(where, observation, r.faultLine);
  s.append(", column ").append(std::to_string(r.faultField)).append(": ");
  if (r.fault == RowFault::kUnterminated) return s + "a quoted value has no closing quote.";
  return s + "a closing quote is followed by a character other than a comma or a line end.";
}

// A short, printable excerpt of a value or name for messages: at most 40
// bytes (not cutting a UTF-8 character), control characters shown as \0,
// \t, \r, \n or \xNN.
std::string Excerpt(std::string_view v) {
  static const char kHex[] = "0123456789abcdef";
  size_t shown = std::min<size_t>(v.size(), 40);
  while (shown < v.size() && shown > 0 && (static_cast<unsigned char>(v[shown]) & 0xC0) == 0x80) --shown;
  std::string s;
  for (size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(v[i]);
    if (c >= 0x20 && c != 0x7F) {
      s += static_cast<char>(c);
      continue;
    }
    s += '\\';
    switch (c) {
      case 0: s += '0'; break;
      case '\t': s += 't'; break;
      case '\r': s += 'r'; break;
      case '\n': s += 'n'; break;
      default: s.append({'x', kHex[c >> 4], kHex[c & 15]});
    }
  }
  if (v.size() > 40) s += "...";
  return s;
}

// The excerpt of the cell d[b, e), doubled quotes undone.
std::string ValueExcerpt(const char* d, size_t b, size_t e, bool escaped) {
  char buf[41];  // one byte past the excerpt, so that a longer value shows "..."
  return Excerpt(std::string_view(buf, Unescape(d, b, e, escaped, buf, sizeof buf)));
}

std::string NulAdvice() {
  return " A value cannot hold a NUL byte: remove the NUL bytes from the file (tr -d '\\000' does) or write the "
         "data set again without them.";
}

// ---------------------------------------------------------------- guarded mappings

// A mapped input whose file is truncated while it is read loses the pages
// past the new end, and reading them raises SIGBUS. The mappings of open
// inputs are listed in a fixed table of atomic slots that the handler reads
// without a lock: a fault inside one of them puts a page of zeros in place
// of the lost one, marks the input and returns, so the read goes on over
// zeros and the cursor, which looks at the mark after every row, ends with
// the error "changed while it was read". Any other SIGBUS goes to the
// handler that was there before, or ends the process as it would have.
struct MappedRange {
  std::atomic<uintptr_t> begin{0};  // 0: a free slot
  std::atomic<uintptr_t> end{0};
  std::atomic<std::atomic<int>*> mark{nullptr};
};
constexpr size_t kMappedSlots = 64;
MappedRange gMapped[kMappedSlots];
std::mutex gMappedMutex;  // registration and the handler's installation
struct sigaction gBusBefore;  // the disposition found when the handler was installed
uintptr_t gPageSize = 4096;

void OnBusError(int sig, siginfo_t* info, void* context) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
  for (MappedRange& m : gMapped) {
    const uintptr_t b = m.begin.load(std::memory_order_acquire);
    if (b == 0 || at < b || at >= m.end.load(std::memory_order_relaxed)) continue;
    std::atomic<int>* mark = m.mark.load(std::memory_order_relaxed);
    void* page = reinterpret_cast<void*>(at & ~(gPageSize - 1));
    if (::mmap(page, gPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      if (mark != nullptr) mark->store(1, std::memory_order_relaxed);
      return;  // the access is made again, on zeros
    }
    break;
  }
  const struct sigaction& before = gBusBefore;
  if ((before.sa_flags & SA_SIGINFO) != 0 && before.sa_sigaction != nullptr) {
    before.sa_sigaction(sig, info, context);
    return;
  }
  if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(sig);
    return;
  }
  // The default: a fault repeats without the handler and ends the process;
  // a SIGBUS that some process sent is raised again.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  (void)::sigaction(SIGBUS, &dfl, nullptr);
  if (info->si_code <= 0) (void)::raise(sig);
}

// Lists a mapping for the handler, installing the handler first when it is
// not in place (another library may have installed its own since). False
// when the table is full: the mapping is then read unguarded.
bool GuardMapping(const char* data, size_t size, std::atomic<int>* mark) {
  std::lock_guard<std::mutex> g(gMappedMutex);
  struct sigaction now {};
  if (::sigaction(SIGBUS, nullptr, &now) == 0 && !((now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == OnBusError)) {
    gPageSize = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    gBusBefore = now;
    struct sigaction sa {};
    sa.sa_sigaction = OnBusError;
    sa.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    if (::sigaction(SIGBUS, &sa, nullptr) != 0) return false;
  }
  for (MappedRange& m : gMapped) {
    if (m.begin.load(std::memory_order_relaxed) != 0) continue;
    m.end.store(reinterpret_cast<uintptr_t>(data) + size, std::memory_order_relaxed);
    m.mark.store(mark, std::memory_order_relaxed);
    m.begin.store(reinterpret_cast<uintptr_t>(data), std::memory_order_release);
    return true;
  }
  return false;
}

void UnguardMapping(const char* data) {
  std::lock_guard<std::mutex> g(gMappedMutex);
  for (MappedRange& m : gMapped)
    if (m.begin.load(std::memory_order_relaxed) == reinterpret_cast<uintptr_t>(data)) {
      m.begin.store(0, std::memory_order_release);
      m.mark.store(nullptr, std::memory_order_relaxed);
      return;
    }
}

}  // namespace

// ---------------------------------------------------------------- Input

Status Input::Open(const std::string& path, const std::string& display, std::unique_ptr<Input>* out) {
  out->reset();
  std::unique_ptr<Input> in(new (std::nothrow) Input());
  if (!in) return Status::NoMemory([&] { return "Out of memory opening " + path + "."; });
  try {
    in->path_ = path;
    in->display_ = display.empty() ? path : display;
  } catch (const std::bad_alloc&) {
    return Status::NoMemory([&] { return "Out of memory opening " + path + "."; });
  }

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    return Status::Error(err == ENOENT ? QV_NOTFOUND : QV_IOERROR,
                         "Data set " + in->display_ + " cannot be opened: " + std::strerror(err) + ".");
  }
  in->fd_ = fd;  // kept to see whether the file changes while it is read
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return Status::Error(QV_IOERROR, "Data set " + in->display_ + " is not a regular file.");
  in->size_ = static_cast<size_t>(st.st_size);
  in->mtime_ = st.st_mtim;
  if (in->size_ > 0) {
    void* m = ::mmap(nullptr, in->size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (m == MAP_FAILED) {
      const int err = errno;
      in->size_ = 0;
      return Status::Error(QV_IOERROR, "Data set " + in->display_ + " cannot be mapped: " + std::strerror(err) + ".");
    }
    in->data_ = static_cast<const char*>(m);
    in->guarded_ = GuardMapping(in->data_, in->size_, &in->lost_);
    ::madvise(m, in->size_, MADV_SEQUENTIAL);
  }
  try {
    // A content error of a file that changed meanwhile is the change's.
    if (Status s = in->Scan(); !s.ok()) {
      if (s.code == QV_ARGERROR)
        if (Status c = in->CheckUnchanged(); !c.ok()) return c;
      return s;
    }
  } catch (const std::bad_alloc&) {
    return Status::NoMemory([&] { return "Out of memory reading data set " + in->display_ + "."; });
  }
  *out = std::move(in);
  return Status::Ok();
}

Input::~Input() {
  if (guarded_) UnguardMapping(data_);
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
  if (fd_ >= 0) ::close(fd_);
}

std::string Input::Where() const { return "Data set " + display_ + (display_ == path_ ? "" : " (file " + path_ + ")"); }

Status Input::Changed(const std::string& how) const {
  return Status::Error(QV_IOERROR, Where() + " changed while it was read (" + how +
                                       "): its rows cannot be trusted. Run the call again once no other program "
                                       "writes the file.");
}

Status Input::CheckUnchanged() const {
  if (lost_.load(std::memory_order_relaxed) != 0) return Changed("it was truncated");
  struct stat st;
  if (::fstat(fd_, &st) != 0) return Changed(std::string("its state cannot be read: ") + std::strerror(errno));
  if (st.st_nlink == 0) return Changed("it was removed");
  if (static_cast<size_t>(st.st_size) < size_) return Changed("it was truncated");
  if (static_cast<size_t>(st.st_size) != size_ || st.st_mtim.tv_sec != mtime_.tv_sec ||
      st.st_mtim.tv_nsec != mtime_.tv_nsec)
    return Changed("it was written");
  return Status::Ok();
}

void Input::ReleasePages(size_t begin, size_t end) const {
  // A read-only private mapping: dropped pages come back from the file.
  static const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t base = reinterpret_cast<uintptr_t>(data_);
  const size_t from = (base + begin) / page * page;  // the mapping starts on a page
  const size_t to = end >= size_ ? base + size_ : (base + end) / page * page;
  if (data_ != nullptr && from < to) (void)::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

const VarDesc* Input::Var(int32_t number) const {
  if (number < 1 || number > VarCount()) return nullptr;
  return &vars_[number - 1];
}

int32_t Input::FindVar(std::string_view name) const {
  for (size_t i = 0; i < vars_.size(); ++i)
    if (csv::SameName(vars_[i].name, name)) return static_cast<int32_t>(i + 1);
  return 0;
}

std::string Input::HeaderText() const {
  constexpr size_t kShown = 20;
  std::string s = "the header reads " + std::to_string(vars_.size()) +
                  (vars_.size() == 1 ? " variable: " : " variables: ");
  for (size_t i = 0; i < std::min(vars_.size(), kShown); ++i)
    s.append(i == 0 ? "\"" : ", \"").append(Excerpt(vars_[i].name)).append("\"");
  if (vars_.size() > kShown) s.append(" and ").append(std::to_string(vars_.size() - kShown)).append(" more");
  return s;
}

namespace {

// "0x10" and the like, which a reader of decimal numbers takes for text:
// the same number in decimal ("16"), or "" for any other value.
std::string AsDecimal(std::string_view v) {
  const bool negative = !v.empty() && v[0] == '-';
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) v.remove_prefix(1);
  if (v.size() < 3 || v.size() > 17 || v[0] != '0' || (v[1] != 'x' && v[1] != 'X')) return "";
  uint64_t n = 0;
  auto r = std::from_chars(v.data() + 2, v.data() + v.size(), n, 16);
  if (r.ec != std::errc() || r.ptr != v.data() + v.size()) return "";
  std::string decimal(negative ? "-" : "");
  return decimal.append(std::to_string(n));
}

}  // namespace

Status Input::NotNumeric(int32_t number) const {
  const VarDesc& v = vars_[static_cast<size_t>(number - 1)];
  const NotNumber& x = v.notNumber;
  std::string s = Where();
  if (x.observation > 0)
    s = RowPlace(s, x.observation, x.line) + ", column " + std::to_string(number) + " (variable " + v.name +
        "): the value \"" + x.value + "\" is not " + (x.nonFinite ? "a finite number" : "a number") +
        ", and the variable is read as numbers; ";
  else
    s += ": variable " + v.name + " holds text and is read as numbers; ";
  s += HeaderText() + ". Write each value of " + v.name + " as a decimal number (such as 12, -0.5 or 1e6";
  if (const std::string decimal = AsDecimal(x.value); !decimal.empty()) s += "; " + x.value + " is written " + decimal;
  s += ") or as a missing value (. or an empty field), or read another variable.";
  return Status::Error(QV_ARGERROR, std::move(s));
}

namespace {

// What pass 1 learns about one variable over a range of rows.
struct ColScan {
  bool text = false;
  bool finite = false;
  bool nonFinite = false;     // a non-finite number was seen
  size_t maxLen = 0;
  int64_t trailingBlanks = 0; // values that end in a blank
  int64_t nonFiniteLine = 0;  // line of the first one (relative to the range's start)
  int64_t nonFiniteRow = 0;   // its row (0-based, relative to the range's start)
  std::string nonFiniteText;
  int64_t textLine = 0;       // the first value that is not a number, the same way
  int64_t textRow = 0;
  std::string textValue;
};

// What pass 1 learns about a range of rows.
struct RangeScan {
  std::vector<ColScan> cols;
  int64_t rows = 0;
  int64_t lines = 0;          // line ends consumed
  // The first malformed row, if any (lines relative to the range's start;
  // it is row `rows` of the range).
  bool bad = false;
  RowEnd badRow;
  int64_t badLine = 0;
  // The first row with a NUL byte in a value, if any (row `rows` of the
  // range; stops the range like a malformed row).
  bool nul = false;
  int32_t nulField = 0;  // 1-based
  int64_t nulLine = 0;
  std::string nulText;
};

// Scans the rows of d[begin, end) (which starts at a row and ends after a
// line end or at the end of the file), `nv` variables.
void ScanRange(const char* d, size_t begin, size_t end, int32_t nv, RangeScan* out) {
  out->cols.assign(nv, ColScan{});
  ColScan* cols = out->cols.data();
  // A NUL byte would cut the value it is in wherever the value is used as a
  // C string: the first one is found once, then the row that holds it.
  const void* nul = std::memchr(d + begin, '\0', end - begin);
  const size_t nulAt = nul == nullptr ? SIZE_MAX : static_cast<size_t>(static_cast<const char*>(nul) - d);
  size_t p = begin;
  int64_t line = 0;
  int64_t rows = 0;
  for (;;) {
    SkipBlankLines(d, end, &p, &line);
    if (p >= end) break;
    const int64_t rowLine = line;
    RowEnd r = ParseRow(d, end, &p, &line, [&](int32_t idx, size_t b, size_t e, bool escaped) {
      if (nulAt >= b && nulAt < e && out->nulField == 0) {
        out->nulField = idx + 1;
        out->nulText = ValueExcerpt(d, b, e, escaped);
      }
      if (idx >= nv) return;
      ColScan& c = cols[idx];
      const size_t len = ValueLength(d, b, e, escaped);
      if (len > c.maxLen) c.maxLen = len;
      if (e > b && d[e - 1] == ' ') ++c.trailingBlanks;
      if (c.text) return;
      // A value with a quote in it is not a number.
      const csv::Cell cell = escaped ? csv::Cell::kText : csv::ClassifyCell(d + b, d + e);
      switch (cell) {
        case csv::Cell::kMissing: break;
        case csv::Cell::kFinite: c.finite = true; break;
        case csv::Cell::kNonFinite:
          if (!c.nonFinite) {
            c.nonFinite = true;
            c.nonFiniteLine = rowLine;
            c.nonFiniteRow = rows;
            c.nonFiniteText = ValueExcerpt(d, b, e, escaped);
          }
          break;
        case csv::Cell::kText:
          c.text = true;
          c.textLine = rowLine;
          c.textRow = rows;
          c.textValue = ValueExcerpt(d, b, e, escaped);
          break;
      }
    });
    if (r.fault != RowFault::kNone || r.fields != nv) {
      out->bad = true;
      out->badRow = r;
      out->badLine = rowLine;
      break;
    }
    if (out->nulField != 0) {
      out->nul = true;
      out->nulLine = rowLine;
      break;
    }
    ++rows;
  }
  out->rows = rows;  // counted locally: the ranges' records share cache lines
  out->lines = line;
}

constexpr unsigned kMaxScanThreads = 8;

}  // namespace

size_t csv::gParallelScanBytes = size_t{8} << 20;

// Pass 1: the header row, then every row: counts the observations, checks
// that each row has one value per variable and infers the variable types.
// A body without quote characters is scanned in parallel ranges split at
// line ends; the result is the same as one scan in order.
Status Input::Scan() {
  const char* d = data_;
  const size_t n = size_;
  const std::string where = Where();
  size_t p = 0;
  int64_t line = 1;
  if (n >= 3 && std::memcmp(d, "\xEF\xBB\xBF", 3) == 0) p = 3;
  SkipBlankLines(d, n, &p, &line);
  if (p >= n) return Status::Error(QV_ARGERROR, where + " has no header row.");

  const int64_t headerLine = line;
  RowEnd hr = ParseRow(d, n, &p, &line, [&](int32_t, size_t b, size_t e, bool escaped) {
    VarDesc v;
    v.name.resize(ValueLength(d, b, e, escaped));
    Unescape(d, b, e, escaped, v.name.data(), v.name.size());
    vars_.push_back(std::move(v));
  });
  if (hr.fault != RowFault::kNone) return Status::Error(QV_ARGERROR, RowFaultText(where, hr, 0));
  if (Status s = CheckHeader(RowPlace(where, 0, headerLine)); !s.ok()) return s;
  const int32_t nv = VarCount();
  bodyStart_ = p;
  bodyLine_ = line;

  // Ranges: split at line ends, which are row ends when there are no quotes.
  std::vector<size_t> bounds{p};
  const size_t body = n - p;
  unsigned threads = std::min(kMaxScanThreads, std::max(1u, std::thread::hardware_concurrency()));
  threads = static_cast<unsigned>(std::min<size_t>(threads, body / std::max<size_t>(csv::gParallelScanBytes, 1)));
  quoteFree_ = body >= std::min(csv::gParallelScanBytes, csv::gPrefetchMinBytes) &&
               std::memchr(d + p, '"', body) == nullptr;
  if (threads > 1 && quoteFree_) {
    for (unsigned i = 1; i < threads; ++i) {
      size_t at = std::max(bounds.back(), p + body / threads * i);
      const void* nl = std::memchr(d + at, '\n', n - at);
      if (nl == nullptr) break;
      at = static_cast<const char*>(nl) - d + 1;
      if (at > bounds.back() && at < n) bounds.push_back(at);
    }
  }
  bounds.push_back(n);
  const size_t ranges = bounds.size() - 1;
  std::vector<RangeScan> scans(ranges);
  if (ranges == 1) {
    ScanRange(d, bounds[0], bounds[1], nv, &scans[0]);
  } else {
    std::vector<std::thread> workers;
    for (size_t i = 1; i < ranges; ++i)
      workers.emplace_back(ScanRange, d, bounds[i], bounds[i + 1], nv, &scans[i]);
    ScanRange(d, bounds[0], bounds[1], nv, &scans[0]);
    for (std::thread& t : workers) t.join();
  }
  // A file that changed during the scan makes every finding below suspect.
  if (Status s = CheckUnchanged(); !s.ok()) return s;

  // Merge in file order; the first malformed row wins.
  std::vector<ColScan> cols(nv);
  int64_t rows = 0;
  int64_t startLine = line;
  for (RangeScan& r : scans) {
    if (r.bad) {
      RowEnd e = r.badRow;
      const int64_t rowLine = startLine + r.badLine;
      const int64_t observation = rows + r.rows + 1;
      if (e.fault != RowFault::kNone) {
        e.faultLine += startLine;
        return Status::Error(QV_ARGERROR, RowFaultText(where, e, observation));
      }
      return Status::Error(QV_ARGERROR, RowPlace(where, observation, rowLine) + ": the row has " +
                                            std::to_string(e.fields) + " values, the header names " +
                                            std::to_string(nv) + " variables.");
    }
    if (r.nul)
      return Status::Error(QV_ARGERROR, RowPlace(where, rows + r.rows + 1, startLine + r.nulLine) + ", column " +
                                            std::to_string(r.nulField) + " (variable " + vars_[r.nulField - 1].name +
                                            "): the value \"" + r.nulText + "\" holds a NUL byte." + NulAdvice());
    for (int32_t i = 0; i < nv; ++i) {
      ColScan& c = cols[i];
      ColScan& x = r.cols[i];
      if (x.text && !c.text) {
        c.textLine = startLine + x.textLine;
        c.textRow = rows + x.textRow;
        c.textValue = std::move(x.textValue);
      }
      c.text |= x.text;
      c.finite |= x.finite;
      c.maxLen = std::max(c.maxLen, x.maxLen);
      c.trailingBlanks += x.trailingBlanks;
      if (x.nonFinite && !c.nonFinite) {
        c.nonFinite = true;
        c.nonFiniteLine = startLine + x.nonFiniteLine;
        c.nonFiniteRow = rows + x.nonFiniteRow;
        c.nonFiniteText = std::move(x.nonFiniteText);
      }
    }
    rows += r.rows;
    startLine += r.lines;
  }
  obsCount_ = rows;

  for (int32_t i = 0; i < nv; ++i) {
    ColScan& c = cols[i];
    VarDesc& v = vars_[i];
    if (!c.text && c.finite && c.nonFinite)
      return Status::Error(QV_ARGERROR, RowPlace(where, c.nonFiniteRow + 1, c.nonFiniteLine) + ", column " +
                                            std::to_string(i + 1) + " (variable " + v.name + "): the number \"" +
                                            c.nonFiniteText + "\" is not finite; a numeric column holds finite "
                                            "numbers or missing values (empty or \".\").");
    if (c.text || c.nonFinite) {
      if (c.maxLen > 0x7FFFFFFF)
        return Status::Error(QV_ARGERROR, where + ": variable " + v.name + " has a value longer than 2 GB.");
      v.type = kCharacter;
      v.length = static_cast<int32_t>(std::max<size_t>(c.maxLen, 1));
      v.trailingBlanks = c.trailingBlanks;
      v.notNumber = c.text ? NotNumber{c.textRow + 1, c.textLine, std::move(c.textValue), false}
                           : NotNumber{c.nonFiniteRow + 1, c.nonFiniteLine, std::move(c.nonFiniteText), true};
    } else {
      v.type = kNumeric;
      v.length = kNumericLength;
    }
  }
  return Status::Ok();
}

// A name with a NUL byte is refused, as a value with one is. Every role
// finds its variable by name, so a name that the header gives twice
// (without regard to case or trailing blanks, as names are matched) would
// let the first of the two columns stand for both: refused too.
Status Input::CheckHeader(const std::string& where) const {
  for (size_t i = 0; i < vars_.size(); ++i)
    if (const std::string& name = vars_[i].name; name.find('\0') != std::string::npos)
      return Status::Error(QV_ARGERROR, where + " (the header), column " + std::to_string(i + 1) + ": the name \"" +
                                            Excerpt(name) + "\" holds a NUL byte." +
                                            NulAdvice());
  std::unordered_map<std::string, size_t> seen;
  seen.reserve(vars_.size());
  for (size_t i = 0; i < vars_.size(); ++i) {
    const std::string_view name = csv::TrimTrailingBlanks(vars_[i].name);
    if (name.empty()) continue;  // an unnamed column is named by nothing
    const auto [it, fresh] = seen.emplace(csv::ToLower(name), i);
    if (fresh) continue;
    const std::string& first = vars_[it->second].name;
    const std::string& second = vars_[i].name;
    std::string s = where + " (the header): the variable " + first +
                    " is named twice, in columns " + std::to_string(it->second + 1) + " and " + std::to_string(i + 1);
    if (first != second) s += " (as " + first + " and " + second + "; names are matched without regard to case)";
    return Status::Error(QV_ARGERROR, s + ". Rename or drop one of the two columns.");
  }
  return Status::Ok();
}

Status Input::OpenCursor(std::unique_ptr<Cursor>* out) const {
  out->reset(new (std::nothrow) Cursor(*this));
  if (!*out) return Status::NoMemory([&] { return "Out of memory reading data set " + display_ + "."; });
  return Status::Ok();
}

// ---------------------------------------------------------------- Cursor

namespace {

// Stores the cell d[b, e) into a bound target (see Cursor::Bind).
inline void StoreValue(const char* d, size_t b, size_t e, bool escaped, char* target, int32_t size, int32_t type) {
  if (type == kNumeric) {
    double v = kMissing;
    if (csv::ParseCell(d + b, d + e, &v) != csv::Cell::kFinite) v = kMissing;
    std::memcpy(target, &v, sizeof v);
    return;
  }
  const size_t k = Unescape(d, b, e, escaped, target, static_cast<size_t>(size));
  if (k < static_cast<size_t>(size)) std::memset(target + k, ' ', static_cast<size_t>(size) - k);
}

}  // namespace

size_t csv::gPrefetchMinBytes = size_t{4} << 20;
size_t csv::gPrefetchBlockBytes = size_t{256} << 10;

// Blocks of rows parsed by worker threads into the values of the bound
// variables, a few blocks ahead of the caller. Block i lives in slot
// i % slots.size(); a worker takes block i only when the caller has left
// block i - slots.size(), so memory stays at a few blocks' values.
struct Cursor::Prefetch {
  // Aligned so that a worker filling one block shares no cache line with
  // the block the caller reads.
  struct alignas(64) Block {
    int64_t index = -1;  // block held; guarded by m
    bool ready = false;  // guarded by m
    bool changed = false;     // a row no longer matches the scan
    int64_t changedLine = 0;  // its line, relative to the block's first line
    bool noMemory = false;
    uint32_t rows = 0;
    int64_t lines = 0;  // line ends in the block
    // One record per row: its start (relative to the block start) and line
    // (relative to the block's first line) as two uint32, then the value of
    // each binding at valueAt[k].
    std::vector<char> recs;
  };

  ~Prefetch() {
    {
      std::lock_guard<std::mutex> g(m);
      stop = true;
    }
    workCv.notify_all();
    for (std::thread& t : threads) t.join();
  }

  void Work();
  void Parse(size_t i, Block& b);

  // Read by the workers; set before they start and not changed after.
  // (Workers never read the cursor, whose members the caller changes on
  // every row.)
  const char* data = nullptr;
  int32_t nv = 0;
  std::vector<Binding> binds;
  std::vector<size_t> bounds;  // block starts, then the end of the file
  std::vector<Block> slots;
  std::vector<std::vector<int32_t>> byVar;  // binding indices per variable
  std::vector<size_t> valueAt;              // offset of each binding's value in a record
  size_t recBytes = 0;
  std::mutex m;
  std::condition_variable workCv, readyCv;
  size_t nextClaim = 0;  // guarded by m
  size_t cur = 0;        // block the caller reads; guarded by m
  bool stop = false;     // guarded by m
  // Caller side only.
  alignas(64) bool curReady = false;
  uint32_t row = 0;  // next row of the current block
  int64_t curLine = 0;
  std::vector<std::thread> threads;
};

void Cursor::Prefetch::Work() {
  std::unique_lock<std::mutex> lk(m);
  const size_t blocks = bounds.size() - 1;
  for (;;) {
    if (stop) return;
    if (nextClaim < blocks && nextClaim < cur + slots.size()) {
      const size_t i = nextClaim++;
      Block& b = slots[i % slots.size()];
      lk.unlock();
      try {
        Parse(i, b);
      } catch (const std::bad_alloc&) {
        b.noMemory = true;
      }
      lk.lock();
      b.index = static_cast<int64_t>(i);
      b.ready = true;
      readyCv.notify_all();
    } else {
      workCv.wait(lk);
    }
  }
}

void Cursor::Prefetch::Parse(size_t i, Block& b) {
  const char* d = data;
  const int32_t nv = this->nv;
  const Binding* binds = this->binds.data();
  const size_t* valueAt = this->valueAt.data();
  const std::vector<int32_t>* byVar = this->byVar.data();
  const size_t recBytes = this->recBytes;
  b.rows = 0;
  b.changed = false;
  b.noMemory = false;
  size_t cap = b.recs.size() / recBytes;
  uint32_t rows = 0;
  size_t p = bounds[i];
  const size_t end = bounds[i + 1];
  int64_t line = 0;
  for (;;) {
    SkipBlankLines(d, end, &p, &line);
    if (p >= end) break;
    if (rows == cap) {
      // A block holds about 256 KB of text: 32 KB of records to start with
      // (1024 rows of a few numbers, 16 of a wide matrix row), doubled as it
      // fills, so wide rows do not have megabytes cleared that they never use.
      cap = std::max(std::max<size_t>(16, (size_t{32} << 10) / recBytes), cap * 2);
      b.recs.resize(cap * recBytes);
    }
    const size_t rowStart = p;
    const int64_t rowLine = line;
    char* rec = b.recs.data() + static_cast<size_t>(rows) * recBytes;
    RowEnd re = ParseRow(d, end, &p, &line, [&](int32_t idx, size_t fb, size_t fe, bool escaped) {
      if (idx >= nv) return;
      for (int32_t k : byVar[idx]) {
        const Binding& bd = binds[k];
        StoreValue(d, fb, fe, escaped, rec + valueAt[k], bd.size, bd.type);
      }
    });
    if (re.fault != RowFault::kNone || re.fields != nv) {
      b.changed = true;
      b.changedLine = rowLine;
      break;
    }
    const uint32_t where[2] = {static_cast<uint32_t>(rowStart - bounds[i]), static_cast<uint32_t>(rowLine)};
    std::memcpy(rec, where, sizeof where);
    ++rows;
  }
  b.rows = rows;
  b.lines = line;
}

Cursor::Cursor(const Input& in) : in_(in), pos_(in.bodyStart_), nextLine_(in.bodyLine_) {}

Cursor::~Cursor() = default;  // the prefetch, if any, stops its workers

// Starts the workers over the rest of the body (the cursor is before its
// first observation). False when the input does not qualify or threads
// cannot be had; the cursor then reads in order.
bool Cursor::StartPrefetch() {
  const size_t n = in_.size_;
  if (!in_.quoteFree_ || bindings_.empty() || n - pos_ < csv::gPrefetchMinBytes) return false;
  const unsigned hw = std::thread::hardware_concurrency();
  if (hw < 2) return false;
  const unsigned workers = std::min(hw, kMaxScanThreads);
  try {
    auto pf = std::make_unique<Prefetch>();
    const size_t step = std::max<size_t>(csv::gPrefetchBlockBytes, 1);
    pf->bounds.push_back(pos_);
    while (n - pf->bounds.back() > step) {
      const size_t at = pf->bounds.back() + step;
      const void* nl = std::memchr(in_.data_ + at, '\n', n - at);
      if (nl == nullptr) break;
      const size_t next = static_cast<const char*>(nl) - in_.data_ + 1;
      if (next >= n) break;
      pf->bounds.push_back(next);
    }
    pf->bounds.push_back(n);
    pf->slots.resize(2 * workers);
    pf->byVar.resize(in_.VarCount());
    pf->recBytes = 2 * sizeof(uint32_t);
    for (size_t k = 0; k < bindings_.size(); ++k) {
      pf->byVar[bindings_[k].var].push_back(static_cast<int32_t>(k));
      pf->valueAt.push_back(pf->recBytes);
      pf->recBytes += static_cast<size_t>(bindings_[k].size);
    }
    pf->recBytes = (pf->recBytes + 7) / 8 * 8;
    pf->curLine = nextLine_;
    pf->data = in_.data_;
    pf->nv = in_.VarCount();
    pf->binds = bindings_;
    Prefetch* raw = pf.get();
    pre_ = std::move(pf);
    for (unsigned t = 0; t < workers; ++t) raw->threads.emplace_back([raw] { raw->Work(); });
  } catch (...) {  // no memory or no threads: read in order
    pre_.reset();
    return false;
  }
  return true;
}

// Stops the workers; the cursor goes on in order after the current row.
void Cursor::StopPrefetch() {
  if (!pre_) return;
  pre_.reset();
  if (row_ != nullptr) {
    pos_ = static_cast<size_t>(row_ - in_.data_);
    nextLine_ = line_;
    ParseRow(in_.data_, in_.size_, &pos_, &nextLine_, [](int32_t, size_t, size_t, bool) {});
  }
}

Status Cursor::Bind(int32_t number, void* target, int32_t size, int32_t type) {
  const VarDesc* v = in_.Var(number);
  if (v == nullptr)
    return Status::Error(QV_ARGERROR, "Data set " + in_.Display() + " has no variable number " +
                                          std::to_string(number) + ".");
  if (target == nullptr || size < 1)
    return Status::Error(QV_ARGERROR, "Variable " + v->name + " of data set " + in_.Display() +
                                          " is bound to no memory.");
  if (type == kNumeric && v->type == kCharacter) return in_.NotNumeric(number);
  if (type != v->type)
    return Status::Error(QV_ARGERROR, "Variable " + v->name + " of data set " + in_.Display() + " is " +
                                          (v->type == kNumeric ? "numeric" : "character") + ", not " +
                                          (type == kNumeric ? "numeric" : type == kCharacter ? "character"
                                                                                             : "of a known type") +
                                          ".");
  if (type == kNumeric && size != static_cast<int32_t>(sizeof(double)))
    return Status::Error(QV_ARGERROR, "Numeric variable " + v->name + " of data set " + in_.Display() +
                                          " needs a target of 8 bytes.");
  StopPrefetch();  // the workers read the bindings
  try {
    bindings_.push_back({number - 1, static_cast<char*>(target), size, type});
  } catch (const std::bad_alloc&) {
    return Status::NoMemory([&] { return "Out of memory reading data set " + in_.Display() + "."; });
  }
  return Status::Ok();
}

bool Cursor::AtEnd() const { return obsNumber_ >= in_.ObsCount(); }

Status Cursor::NextPrefetched(bool* atEnd) {
  Prefetch& pf = *pre_;
  for (;;) {
    if (pf.cur + 1 >= pf.bounds.size()) {
      if (Status s = in_.CheckUnchanged(); !s.ok()) return s;
      in_.ReleasePages();
      *atEnd = true;
      return Status::Ok();
    }
    Prefetch::Block& b = pf.slots[pf.cur % pf.slots.size()];
    if (!pf.curReady) {
      std::unique_lock<std::mutex> lk(pf.m);
      pf.readyCv.wait(lk, [&] { return b.ready && b.index == static_cast<int64_t>(pf.cur); });
      pf.curReady = true;
    }
    if (pf.row < b.rows) {
      const char* rec = b.recs.data() + static_cast<size_t>(pf.row++) * pf.recBytes;
      const size_t nb = bindings_.size();
      for (size_t k = 0; k < nb; ++k) {
        const Binding& bd = bindings_[k];
        if (bd.size == 8) std::memcpy(bd.target, rec + pf.valueAt[k], 8);
        else std::memcpy(bd.target, rec + pf.valueAt[k], static_cast<size_t>(bd.size));
      }
      uint32_t where[2];
      std::memcpy(where, rec, sizeof where);
      row_ = in_.data_ + pf.bounds[pf.cur] + where[0];
      line_ = pf.curLine + where[1];
      fieldsValid_ = false;
      if (in_.Lost()) return in_.CheckUnchanged();  // the values may come from zeros
      ++obsNumber_;
      *atEnd = false;
      return Status::Ok();
    }
    if (b.noMemory)
      return Status::NoMemory([&] { return "Out of memory reading data set " + in_.Display() + "."; });
    if (b.changed) return ChangedAt(pf.curLine + b.changedLine);
    pf.curLine += b.lines;
    {
      std::lock_guard<std::mutex> g(pf.m);
      b.ready = false;
      b.index = -1;
      ++pf.cur;
    }
    pf.workCv.notify_all();
    // No worker reads a block before the current one: the file's pages
    // behind it go back as the read moves on.
    in_.ReleasePages(pf.bounds[pf.cur - 1], pf.bounds[pf.cur]);
    pf.curReady = false;
    pf.row = 0;
  }
}

Status Cursor::Next(bool* atEnd) {
  if (obsNumber_ == 0 && !pre_) StartPrefetch();
  if (pre_) return NextPrefetched(atEnd);
  const char* d = in_.data_;
  const size_t n = in_.size_;
  SkipBlankLines(d, n, &pos_, &nextLine_);
  if (pos_ >= n) {
    if (Status s = in_.CheckUnchanged(); !s.ok()) return s;
    in_.ReleasePages();
    *atEnd = true;
    return Status::Ok();
  }
  *atEnd = false;
  const size_t rowStart = pos_;
  const int64_t rowLine = nextLine_;
  const int32_t nv = in_.VarCount();
  if (fields_.size() != static_cast<size_t>(nv)) {
    try {
      fields_.resize(nv);
    } catch (const std::bad_alloc&) {
      return Status::NoMemory([&] { return "Out of memory reading data set " + in_.Display() + "."; });
    }
  }
  Field* f = fields_.data();
  RowEnd r = ParseRow(d, n, &pos_, &nextLine_, [&](int32_t idx, size_t b, size_t e, bool escaped) {
    if (idx < nv) f[idx] = {static_cast<uint32_t>(b - rowStart), static_cast<uint32_t>(e - rowStart), escaped};
  });
  row_ = d + rowStart;
  line_ = rowLine;
  fieldsValid_ = r.fault == RowFault::kNone && r.fields == nv;
  if (!fieldsValid_) return ChangedAt(rowLine);
  for (const Binding& b : bindings_) Store(b.var, b.target, b.size, b.type);
  if (in_.Lost()) return in_.CheckUnchanged();
  ++obsNumber_;
  return Status::Ok();
}

// A row that no longer has the shape the first pass found.
Status Cursor::ChangedAt(int64_t line) const {
  if (Status s = in_.CheckUnchanged(); !s.ok()) return s;
  return in_.Changed("line " + std::to_string(line) + " no longer holds the row read when the file was opened");
}

// Finds the cells of the row at row_; false when the row no longer has one
// value per variable (the scan checked every row, so the file changed).
bool Cursor::ParseFields() const {
  const int32_t nv = in_.VarCount();
  if (fields_.size() != static_cast<size_t>(nv)) fields_.resize(nv);
  const size_t rowStart = static_cast<size_t>(row_ - in_.data_);
  size_t p = rowStart;
  int64_t line = 0;
  Field* f = fields_.data();
  RowEnd r = ParseRow(in_.data_, in_.size_, &p, &line, [&](int32_t idx, size_t b, size_t e, bool escaped) {
    if (idx < nv) f[idx] = {static_cast<uint32_t>(b - rowStart), static_cast<uint32_t>(e - rowStart), escaped};
  });
  fieldsValid_ = r.fault == RowFault::kNone && r.fields == nv;
  return fieldsValid_;
}

void Cursor::Store(int32_t var, char* target, int32_t size, int32_t type) const {
  const Field& f = fields_[var];
  StoreValue(row_, f.begin, f.end, f.quoted, target, size, type);
}

Status Cursor::Fill(int32_t number, void* target, int32_t size, int32_t type) const {
  const VarDesc* v = in_.Var(number);
  if (v == nullptr || target == nullptr || size < 1 || type != v->type ||
      (type == kNumeric && size != static_cast<int32_t>(sizeof(double))))
    return Status::Error(QV_ARGERROR, "Data set " + in_.Display() + ": variable number " + std::to_string(number) +
                                          " cannot be copied into the given memory.");
  if (row_ == nullptr)
    return Status::Error(QV_ARGERROR, "Data set " + in_.Display() + " has no current observation.");
  try {
    if (!fieldsValid_ && !ParseFields()) return ChangedAt(line_);
  } catch (const std::bad_alloc&) {
    return Status::NoMemory([&] { return "Out of memory reading data set " + in_.Display() + "."; });
  }
  Store(number - 1, static_cast<char*>(target), size, type);
  if (in_.Lost()) return in_.CheckUnchanged();
  return Status::Ok();
}

}  // namespace qvds
