// The host grid executor "qvmpiex": the module entry, the executor object and
// what both backends share (clocks, the unit journal file, the client core
// with the broadcast cache, the unit context and the statistics).
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <new>

#include "qv/hostglue.h"
#include "qvmpiex_internal.h"

QV_DEFINE_QVEXTENT

namespace mpiex {

// ---------------------------------------------------------------- clocks

uint64_t RealUs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Monotonic wall time in microseconds, with nanoseconds cut: tv_sec 2 and tv_nsec 500999 give
  // 2000500. Only differences between two calls have meaning, as in UnitSide::Run.
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// CPU time in microseconds, either of the calling thread alone (threadClock) or of the whole
// process. UnitSide::Run subtracts two readings made with the same choice.
uint64_t CpuUs(bool threadClock) {
  timespec ts{};
  clock_gettime(threadClock ? CLOCK_THREAD_CPUTIME_ID : CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

// A negative length gives an empty Block. A zero length still asks malloc for one byte, so a null
// Block always stands for an allocation failure, which is how callers test it.
Block AllocBlock(int64_t len) {
  if (len < 0) return Block();
  return Block(static_cast<unsigned char*>(std::malloc(len == 0 ? 1 : static_cast<size_t>(len))));
}

// ---------------------------------------------------------------- messages

void Reason::Set(const char* fmt, ...) {
  // Only the first text is kept: once a reason is set, later calls do nothing, so the earliest
  // failure explains the unit. Longer text is cut to the size of text_.
  if (!empty()) return;
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text_, sizeof text_, fmt, ap);
  va_end(ap);
}

// Formats on the stack: an error line must not need memory of its own (the
// journal that prints it does its best).
void LogError(const char* fmt, ...) {
  char text[1536];  // room for a unit's failure text (UnitReport::reason) and its prefix
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  QvKernel* k = Host_Kernel();
  if (k == nullptr) return;
  QvJournalDesc desc{};
  // A journal is made for each error line and released right after printing, so nothing is kept
  // between calls. Without a kernel or a journal, the line is dropped silently.
  QvJournal* jnl = k->qvJournalCreate(&desc, nullptr, "qvmpiex journal");
  if (jnl == nullptr) return;
  char16_t line[sizeof text];
  size_t n = 0;
  // Each byte is widened on its own, with no UTF-8 decoding: bytes at 0x80 and above become U+0080
  // to U+00FF. The line has as many elements as text, so the terminator always fits.
  for (const char* p = text; *p != '\0'; ++p) line[n++] = static_cast<unsigned char>(*p);
  line[n] = u'\0';
  (void)Jnl_PrintText(jnl, QV_LVL_ERROR, u"%s", 2, line);
  (void)jnl->ops->release(jnl);
}

// ---------------------------------------------------------------- journal file

std::string JournalDirFromEnv() {
  // Unset gives the empty string, and LineFile::Open then opens nothing, so journal files stay
  // off.
  const char* dir = std::getenv("NODRIX_GRID_JOURNAL");
  return dir != nullptr ? std::string(dir) : std::string();
}

LineFile::~LineFile() {
  if (file_ != nullptr) std::fclose(file_);
}

void LineFile::Open(const std::string& dir, int32_t unit) {
  // With no directory, or with a file already open, nothing happens: a second Open keeps the first
  // file.
  if (dir.empty() || file_ != nullptr) return;
  char path[4096];
  // A negative unit names the client's file. Unit 3 with the directory /j writes to
  // /j/grid-unit-3.log.
  if (unit < 0)
    std::snprintf(path, sizeof path, "%s/grid-client.log", dir.c_str());
  else
    std::snprintf(path, sizeof path, "%s/grid-unit-%d.log", dir.c_str(), unit);
  // If fopen fails, file_ stays null and Write and WriteText drop every line.
  file_ = std::fopen(path, "a");  // the lines of every run, in order
}

namespace {

// Hands the UTF-8 of each code point of s[0..n) to put(bytes, count), an
// unpaired surrogate as U+FFFD; stops when put returns false.
template <typename Put>
void EachUtf8(const char16_t* s, int32_t n, Put put) {
  for (int32_t i = 0; i < n; ++i) {
    uint32_t c = s[i];
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate that is not part of such a pair becomes U+FFFD.
      c = 0xFFFD;
    }
    char e[4];
    size_t k = 0;
    // One to four bytes, by range. U+00E9 becomes 0xC3 0xA9, from 0xC0 | (0xE9 >> 6) and 0x80 |
    // (0xE9 & 0x3F).
    if (c < 0x80) {
      e[k++] = static_cast<char>(c);
    } else if (c < 0x800) {
      e[k++] = static_cast<char>(0xC0 | (c >> 6));
      e[k++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      e[k++] = static_cast<char>(0xE0 | (c >> 12));
      e[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      e[k++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      e[k++] = static_cast<char>(0xF0 | (c >> 18));
      e[k++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      e[k++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      e[k++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    // Each code point reaches put whole. A put that refuses it ends the walk, so a caller can stop
    // before the first code point that does not fit.
    if (!put(e, k)) return;
  }
}

void AppendUtf8(std::string& out, const char16_t* s, int32_t n) {
  // The callback never refuses, so the whole of s is appended. std::string::append may throw
  // bad_alloc, which Write catches around its call.
  EachUtf8(s, n, [&out](const char* e, size_t k) {
    out.append(e, k);
    return true;
  });
}

}  // namespace

void LineFile::Write(int32_t level, int32_t channel, const char16_t* fmt, va_list ap) {
  QvKernel* k = Host_Kernel();
  if (file_ == nullptr || fmt == nullptr || k == nullptr) return;
  // qvIoPrintf takes the format's length, so the NUL-terminated format is measured first.
  int32_t fmtLen = 0;
  while (fmt[fmtLen] != u'\0') ++fmtLen;
  try {
    // The first try formats into 256 UTF-16 units. A longer line is reported as QV_BUFTOOSMALL,
    // with the size it needs in len.
    std::vector<char16_t> buf(256);
    int32_t len = 0;
    va_list copy;
    // Each formatting pass consumes its own copy of ap, because a va_list that has been read
    // cannot be read again for the retry.
    va_copy(copy, ap);
    int32_t st = k->qvIoPrintf(nullptr, fmt, fmtLen, buf.data(), static_cast<int32_t>(buf.size()), &len, copy);
    va_end(copy);
    if (st == QV_BUFTOOSMALL && len > 0) {
      // The buffer grows to the reported len and the line is formatted a second time from a fresh
      // copy of ap.
      buf.resize(static_cast<size_t>(len));
      va_copy(copy, ap);
      st = k->qvIoPrintf(nullptr, fmt, fmtLen, buf.data(), len, &len, copy);
      va_end(copy);
    }
    // Any other status, or a failed retry, drops the line.
    if (st != QV_OK) return;
    std::string text;
    AppendUtf8(text, buf.data(), len);
    WriteText(level, channel, text);
  } catch (const std::bad_alloc&) {
    // A journal line is not worth failing a run for.
  }
}

void LineFile::WriteText(int32_t level, int32_t channel, std::string_view text) {
  if (file_ == nullptr) return;
  // Lines read "[level/channel] text". Each one is flushed at once, so the file holds it even if
  // the process ends without closing the file.
  std::fprintf(file_, "[%d/%d] %.*s\n", level, channel, static_cast<int>(text.size()), text.data());
  std::fflush(file_);
}

// ---------------------------------------------------------------- statistics

void FillStats(const std::vector<UnitReport>& reports, const ClientTimes& times, ExecMpiStats* stats) {
  // Only the caller's size field survives the zeroing. Every phase total starts from 0 and is
  // built up by put.
  const int32_t size = stats->size;
  std::memset(stats, 0, sizeof *stats);
  stats->size = size;
  auto put = [stats](int phase, const PhaseTime& t) {
    stats->cpu[phase] += t.cpu;
    stats->real[phase] += t.real;
  };
  // The client's own phases come from its times. The unit phases that follow add up over all
  // reports.
  put(QV_MPIEX_INITIALIZING, times.init);
  put(QV_MPIEX_RUNNING, times.running);
  put(QV_MPIEX_GETFROMUNIT, times.getFromUnit);
  put(QV_MPIEX_SENDTOUNIT, times.sendToUnit);
  put(QV_MPIEX_ATBARRIER, times.atBarrier);
  bool first = true;
  for (const UnitReport& r : reports) {
    // A unit's processing time is its total less its receive and send time, clamped at zero. Total
    // 100 with receive 30 and send 80 gives 100 - min(100, 110) = 0.
    const uint64_t cpuProc = r.cpuTotal - std::min(r.cpuTotal, r.cpuRecv + r.cpuSend);
    const uint64_t realProc = r.realTotal - std::min(r.realTotal, r.realRecv + r.realSend);
    put(QV_MPIEX_PROCESSING, PhaseTime{cpuProc, realProc});
    put(QV_MPIEX_GETFROMCLIENT, PhaseTime{r.cpuRecv, r.realRecv});
    put(QV_MPIEX_SENDTOCLIENT, PhaseTime{r.cpuSend, r.realSend});
    stats->bytesGetFromClient += r.bytesRecv;
    stats->bytesSendToClient += r.bytesSent;
    // The first report seeds both minima, since the zeroed block would otherwise keep every
    // minimum at 0. The maxima can start from zero. With no reports, all four stay 0.
    stats->minCpuProcessing = first ? cpuProc : std::min(stats->minCpuProcessing, cpuProc);
    stats->maxCpuProcessing = std::max(stats->maxCpuProcessing, cpuProc);
    stats->minRealProcessing = first ? realProc : std::min(stats->minRealProcessing, realProc);
    stats->maxRealProcessing = std::max(stats->maxRealProcessing, realProc);
    first = false;
  }
}

namespace {

// Whether a failure text says nothing but "Out of memory." (once or more):
// the line that names the unit says that already.
bool OnlyOutOfMemory(const char* text) {
  // Spaces are skipped and the phrase is matched again and again. "Out of memory. Out of memory."
  // and an empty text both give true; "Out of memory.x" gives false.
  static constexpr char kWords[] = "Out of memory.";
  for (;;) {
    while (*text == ' ') ++text;
    if (*text == '\0') return true;
    if (std::strncmp(text, kWords, sizeof kWords - 1) != 0) return false;
    text += sizeof kWords - 1;
  }
}

int32_t JudgeOne(const UnitReport& r) {
  // Memory is judged first, then any other failing status, then the shape of the result. Only the
  // first match is logged and returned.
  if (r.status == QV_NOMEM) {
    if (!OnlyOutOfMemory(r.reason))
      LogError("Grid unit %d ran out of memory: %s", r.unit, r.reason);
    else
      LogError("Grid unit %d ran out of memory.", r.unit);
    return r.status;
  }
  if (r.status != QV_OK) {
    if (r.reason[0] != '\0')
      LogError("Grid unit %d failed (status 0x%08X): %s", r.unit, static_cast<uint32_t>(r.status), r.reason);
    else
      LogError("Grid unit %d ended with status 0x%08X.", r.unit, static_cast<uint32_t>(r.status));
    return r.status;
  }
  // A unit whose status is OK still fails unless it ended exactly one result message and never
  // broke one. For example, a unit that ended two results, or none, fails here.
  if (r.badResult != 0 || r.resultsSent != 1) {
    LogError("Grid unit %d ended without a well-formed result (%d complete result messages).", r.unit,
             r.resultsSent);
    return QV_ARGERROR;
  }
  return QV_OK;
}

}  // namespace

int32_t JudgeReport(const UnitReport& report) { return JudgeOne(report); }

int32_t JudgeReports(const std::vector<UnitReport>& reports, int32_t firstFailed) {
  // The unit that failed first is judged ahead of the rest, so its failure is the one logged and
  // returned. An index out of range, such as -1, skips this step.
  if (firstFailed >= 0 && static_cast<size_t>(firstFailed) < reports.size()) {
    if (const int32_t st = JudgeOne(reports[static_cast<size_t>(firstFailed)]); st != QV_OK) return st;
  }
  // The rest are judged in order and the first failure stops the loop. If firstFailed passed
  // above, it passes again here and logs nothing.
  for (const UnitReport& r : reports) {
    if (const int32_t st = JudgeOne(r); st != QV_OK) return st;
  }
  return QV_OK;
}

void ModuleNotLoaded(UnitReport* report, int32_t loadStatus) {
  // An out-of-memory load keeps QV_NOMEM with an empty reason, and JudgeOne then logs just "ran
  // out of memory.". Any other load status becomes QV_ARGERROR with a text.
  report->status = loadStatus == QV_NOMEM ? QV_NOMEM : QV_ARGERROR;
  std::snprintf(report->reason, sizeof report->reason, "%s",
                loadStatus == QV_NOMEM ? "" : "the client module could not be loaded on the unit");
}

// ---------------------------------------------------------------- client core

namespace {

// A chunk or broadcast message never needs more pieces than this; a send
// callback that never ends its message is stopped here instead of looping.
constexpr size_t kMaxPieces = 1u << 16;

// On the client side the context is no compute unit. Its unit number is -1, receiving and sending
// pieces return QV_ARGERROR, and the other unit operations do nothing.
int32_t CtxIsUnit(ExecMpiUnit*) { return 0; }
// The cast back to ClientCtx only holds for the ctx_.base that ClientCore's constructor wires to
// these ops.
void* CtxClientState(ExecMpiUnit* u) { return reinterpret_cast<ClientCtx*>(u)->core->clientState(); }
void CtxNothing(ExecMpiUnit*) {}
int32_t CtxNoUnit(ExecMpiUnit*) { return -1; }
uint8_t CtxNoAbort(ExecMpiUnit*) { return 0; }
void CtxNoFailureText(ExecMpiUnit*, const char16_t*, int32_t) {}
void CtxNoBegin(ExecMpiUnit*, int32_t) {}
int32_t CtxNoRecv(ExecMpiUnit*, int32_t, void**, int64_t*, const ExecMpiLayout*, int64_t) { return QV_ARGERROR; }
void CtxNoFree(ExecMpiUnit*, void*) {}
int32_t CtxNoSend(ExecMpiUnit*, const void*, int64_t, const ExecMpiLayout*, int64_t) { return QV_ARGERROR; }

// Each layout is BEGIN, one element, END. CtxElementLayout hands them out for the double and int32
// codes and returns null for any other code.
constexpr ExecMpiLayout kDoubleLayout[] = {{0, 0, 0, QV_MPILAYOUT_BEGIN}, {1, 0, 0, QV_MPILAYOUT_DOUBLE},
                                           {0, 0, 0, QV_MPILAYOUT_END}};
constexpr ExecMpiLayout kInt32Layout[] = {{0, 0, 0, QV_MPILAYOUT_BEGIN}, {1, 0, 0, QV_MPILAYOUT_INT32},
                                          {0, 0, 0, QV_MPILAYOUT_END}};

const ExecMpiLayout* CtxElementLayout(ExecMpiUnit*, int32_t typeCode) {
  if (typeCode == QV_MPIELEM_DOUBLE) return kDoubleLayout;
  if (typeCode == QV_MPIELEM_INT32) return kInt32Layout;
  return nullptr;
}

// Writes only when the client's journal file is open, and always returns QV_OK.
int32_t ClientJournalLine(ExecMpiUnit* u, int32_t level, int32_t channel, const char16_t* fmt, ...) {
  LineFile& f = reinterpret_cast<ClientCtx*>(u)->core->journal();
  if (f.on()) {
    va_list ap;
    va_start(ap, fmt);
    f.Write(level, channel, fmt, ap);
    va_end(ap);
  }
  return QV_OK;
}

constexpr ExecMpiUnitOps kClientOps = {
    .isComputeUnit = CtxIsUnit,
    .clientState = CtxClientState,
    .unitStarted = CtxNothing,
    .unitId = CtxNoUnit,
    .abortRequested = CtxNoAbort,
    .failureText = CtxNoFailureText,
    .reserved6 = nullptr,
    .beginRecv = CtxNoBegin,
    .recvPiece = CtxNoRecv,
    .endRecv = CtxNothing,
    .freeRecvBuffer = CtxNoFree,
    .reserved11 = nullptr,
    .reserved12 = nullptr,
    .beginSend = CtxNothing,
    .sendPiece = CtxNoSend,
    .endSend = CtxNothing,
    .reserved16 = nullptr,
    .reserved17 = nullptr,
    .elementLayout = CtxElementLayout,
    .reserved19 = nullptr,
    .journalLine = ClientJournalLine,
};

// Converts a module name for the error lines, which are narrow text.
std::string Utf8Of(const std::u16string& s) {
  std::string out;
  AppendUtf8(out, s.data(), static_cast<int32_t>(s.size()));
  return out;
}

}  // namespace

// Points the context at the client ops and back at this core, so callbacks that get &ctx_.base can
// reach clientState, journal and the clocks.
ClientCore::ClientCore() {
  ctx_.base.ops = &kClientOps;
  ctx_.core = this;
}

ClientCore::~ClientCore() { (void)qvExtRelease(module_); }

// The client state and clock choice are stored before loading. The phase timers use the clock
// choice, and CtxClientState returns the state.
int32_t ClientCore::Load(const std::u16string& moduleName, void* clientState, bool threadClock) {
  clientState_ = clientState;
  threadClock_ = threadClock;
  QvKernel* k = Host_Kernel();
  if (k == nullptr) return QV_NOOBJECT;
  module_ = static_cast<ExecMpiClientModule*>(
      k->qvExtLoad(moduleName.data(), static_cast<int32_t>(moduleName.size()), nullptr));
  if (module_ == nullptr) {
    // The loader's status says why loading failed, and it is passed on unchanged.
    const int32_t why = qvExtLoadStatus();
    if (why != QV_NOMEM)  // memory is reported as such by the caller
      LogError("The grid executor could not load the client module \"%s\".", Utf8Of(moduleName).c_str());
    return why;
  }
  // A loaded module counts as a grid client only when all three entries are present.
  if (module_->UnitCompute == nullptr || module_->ClientSend == nullptr || module_->ClientRecv == nullptr) {
    LogError("The module \"%s\" is not a grid client: it lacks the unit compute or a client callback.",
             Utf8Of(moduleName).c_str());
    return QV_ARGERROR;
  }
  return QV_OK;
}

// Turns a bad_alloc thrown while collecting pieces, for example by push_back, into QV_NOMEM.
int32_t ClientCore::Fetch(int32_t unit, std::vector<Piece>* pieces) {
  try {
    return FetchPieces(unit, pieces);
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
}

// ClientSend is called again and again for the same unit, -1 being the broadcast, until it hands
// out an empty piece. Every earlier piece is kept in order.
int32_t ClientCore::FetchPieces(int32_t unit, std::vector<Piece>* pieces) {
  pieces->clear();
  for (;;) {
    // The check comes before each call, so at most kMaxPieces pieces are ever collected.
    if (pieces->size() >= kMaxPieces) {
      LogError("The grid client's message for unit %d does not end (more than %zu pieces).", unit, kMaxPieces);
      return QV_ARGERROR;
    }
    void* buf = nullptr;
    int64_t len = 0;
    const int32_t st = module_->ClientSend(&ctx_.base, unit, &buf, &len);
    if (st != QV_OK) {
      LogError("The grid client's send callback failed for unit %d (status 0x%08X).", unit,
               static_cast<uint32_t>(st));
      return st;
    }
    if (len == 0) return QV_OK;  // the empty piece ends the message
    if (len < 0 || buf == nullptr) {
      LogError("The grid client handed out a piece of length %lld for unit %d without a buffer.",
               static_cast<long long>(len), unit);
      return QV_ARGERROR;
    }
    // The client may reuse its buffer on the next call: keep a copy.
    Piece p;
    // A copy is needed because the client may reuse its buffer on the next call.
    p.owned = AllocBlock(len);
    if (!p.owned) return QV_NOMEM;
    std::memcpy(p.owned.get(), buf, static_cast<size_t>(len));
    p.data = p.owned.get();
    p.len = len;
    pieces->push_back(std::move(p));
  }
}

int32_t ClientCore::Broadcast(const std::vector<Piece>** pieces) {
  // The broadcast is fetched once for the life of the core. Every later call gets the same pieces
  // and the same status, a failure included. The fetch time counts as sending to units.
  if (!broadcastFetched_) {
    PhaseTimer t(&times_.sendToUnit, threadClock_);
    broadcastFetched_ = true;
    broadcastStatus_ = Fetch(-1, &broadcast_);
  }
  *pieces = &broadcast_;
  return broadcastStatus_;
}

int32_t ClientCore::ChunkMessage(int32_t unit, std::vector<Piece>* pieces) {
  // A chunk message is fetched fresh for each call, and its time also counts as sending to units.
  PhaseTimer t(&times_.sendToUnit, threadClock_);
  return Fetch(unit, pieces);
}

int32_t ClientCore::DeliverResult(int32_t unit, const std::vector<Piece>& pieces) {
  // The pieces go to ClientRecv in their order, and the first refusal stops the rest. ClientRecv
  // takes a non-const pointer, hence the const_cast.
  PhaseTimer t(&times_.getFromUnit, threadClock_);
  for (const Piece& p : pieces) {
    const int32_t st = module_->ClientRecv(&ctx_.base, const_cast<unsigned char*>(p.data), p.len);
    if (st != QV_OK) {
      LogError("The grid client's receive callback refused a result piece of unit %d (status 0x%08X).", unit,
               static_cast<uint32_t>(st));
      return st;
    }
  }
  return QV_OK;
}

// ---------------------------------------------------------------- unit side

namespace {

// The cast holds for the UnitCtx that UnitSide's constructor wires to kUnitOps.
UnitSide* SideOf(ExecMpiUnit* u) { return reinterpret_cast<UnitCtx*>(u)->side; }

int32_t UnitIsUnit(ExecMpiUnit*) { return 1; }
void* UnitClientState(ExecMpiUnit*) { return nullptr; }
int32_t UnitId(ExecMpiUnit* u) { return SideOf(u)->unitId(); }
uint8_t UnitAbort(ExecMpiUnit* u) { return SideOf(u)->Abort() ? 1 : 0; }
void UnitFailureText(ExecMpiUnit* u, const char16_t* text, int32_t len) { SideOf(u)->AddFailureText(text, len); }
void UnitBeginRecv(ExecMpiUnit* u, int32_t first) { SideOf(u)->BeginRecv(first); }
// The layout arguments are ignored: pieces are matched by length alone.
int32_t UnitRecvPiece(ExecMpiUnit* u, int32_t source, void** buf, int64_t* len, const ExecMpiLayout*, int64_t) {
  return SideOf(u)->RecvPiece(source, buf, len);
}
void UnitEndRecv(ExecMpiUnit* u) { SideOf(u)->EndRecv(); }
void UnitFree(ExecMpiUnit* u, void* buf) { SideOf(u)->FreeBuffer(buf); }
void UnitBeginSend(ExecMpiUnit* u) { SideOf(u)->BeginSend(); }
int32_t UnitSendPiece(ExecMpiUnit* u, const void* buf, int64_t len, const ExecMpiLayout*, int64_t) {
  return SideOf(u)->SendPiece(buf, len);
}
void UnitEndSend(ExecMpiUnit* u) { SideOf(u)->EndSend(); }

int32_t UnitJournalLine(ExecMpiUnit* u, int32_t level, int32_t channel, const char16_t* fmt, ...) {
  LineFile& f = SideOf(u)->journal();
  if (f.on()) {
    va_list ap;
    va_start(ap, fmt);
    f.Write(level, channel, fmt, ap);
    va_end(ap);
  }
  return QV_OK;  // the modules return the journal's status: never fail them for a dropped line
}

constexpr ExecMpiUnitOps kUnitOps = {
    .isComputeUnit = UnitIsUnit,
    .clientState = UnitClientState,
    .unitStarted = CtxNothing,
    .unitId = UnitId,
    .abortRequested = UnitAbort,
    .failureText = UnitFailureText,
    .reserved6 = nullptr,
    .beginRecv = UnitBeginRecv,
    .recvPiece = UnitRecvPiece,
    .endRecv = UnitEndRecv,
    .freeRecvBuffer = UnitFree,
    .reserved11 = nullptr,
    .reserved12 = nullptr,
    .beginSend = UnitBeginSend,
    .sendPiece = UnitSendPiece,
    .endSend = UnitEndSend,
    .reserved16 = nullptr,
    .reserved17 = nullptr,
    .elementLayout = CtxElementLayout,
    .reserved19 = nullptr,
    .journalLine = UnitJournalLine,
};

}  // namespace

// report_ carries the unit number from the start. The unit's journal file opens only when
// journalDir is set.
UnitSide::UnitSide(int32_t unit, UnitTransport* transport, bool threadClock, const std::string& journalDir)
    : unit_(unit), transport_(transport), threadClock_(threadClock) {
  ctx_.base.ops = &kUnitOps;
  ctx_.side = this;
  report_.unit = unit;
  journal_.Open(journalDir, unit);
}

UnitSide::~UnitSide() {
  // Frees the buffers handed to the module that FreeBuffer never took back.
  for (void* p : supplied_) std::free(p);
}

int32_t UnitSide::Fail(int32_t status, const Reason& reason) {
  // The transport's reason is copied only when it has text, and only if no earlier reason is set.
  // The status comes back unchanged, so callers can return Fail(...).
  if (!reason.empty()) reason_.Set("%s", reason.c_str());
  return status;
}

int32_t UnitSide::Fail(int32_t status, const char* fmt, ...) {
  // The text is formatted only while no reason is set, cut at 255 characters.
  if (reason_.empty()) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    reason_.Set("%s", text);
  }
  return status;
}

// Appends to a fixed buffer (what does not fit is cut): the module calls this
// with its engine's error lines, out of memory among them.
void UnitSide::AddFailureText(const char16_t* text, int32_t len) {
  if (text == nullptr || len <= 0) return;
  char line[sizeof moduleText_];
  size_t n = 0;
  EachUtf8(text, len, [&](const char* e, size_t k) {
    // A code point that does not fit whole ends the copy, so line holds at most sizeof line - 1
    // bytes.
    if (n + k >= sizeof line) return false;
    std::memcpy(line + n, e, k);
    n += k;
    return true;
  });
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == ' ')) --n;
  if (n == 0) return;
  const size_t sep = moduleLen_ > 0 ? 1 : 0;
  // room leaves space for the terminator, and a later text is joined with one space. If
  // moduleText_ were 16 bytes with 10 in use, room would be 5, the space would take 1 and 4 bytes
  // of line would be copied.
  const size_t room = sizeof moduleText_ - 1 - moduleLen_;
  if (room <= sep) return;
  if (sep) moduleText_[moduleLen_++] = ' ';
  const size_t take = std::min(n, room - sep);
  std::memcpy(moduleText_ + moduleLen_, line, take);
  moduleLen_ += take;
  moduleText_[moduleLen_] = '\0';
}

UnitReport UnitSide::Run(ExecMpiClientModule* module) {
  // The whole compute is timed. The receive and send parts come from the phase timers in the
  // callbacks.
  const uint64_t cpu0 = CpuUs(threadClock_), real0 = RealUs();
  int32_t st = module->UnitCompute(&ctx_.base);
  report_.cpuTotal = CpuUs(threadClock_) - cpu0;
  report_.realTotal = RealUs() - real0;
  // A result begun but never ended marks the result as bad.
  if (sending_) report_.badResult = 1;
  report_.cpuRecv = recv_.cpu;
  report_.realRecv = recv_.real;
  report_.cpuSend = send_.cpu;
  report_.realSend = send_.real;
  // A unit compute that swallowed a failure of the executor still fails.
  if (st == QV_OK && fetchStatus_ != QV_OK) st = fetchStatus_;
  report_.status = st;
  // The module's own account of its failure (its engine's messages) comes
  // first; the executor's explains a failure of its own.
  const char* why = moduleLen_ > 0 && fetchStatus_ == QV_OK ? moduleText_ : reason_.c_str();
  // The reason is filled in only for a failing unit with something to say.
  if (st != QV_OK && why[0] != '\0') std::snprintf(report_.reason, sizeof report_.reason, "%s", why);
  return report_;
}

void UnitSide::BeginRecv(int32_t first) {
  PhaseTimer t(&recv_, threadClock_);
  // Pieces left from an earlier receive are dropped and both read positions go back to the first
  // piece.
  broadcast_.clear();
  chunk_.clear();
  nextBroadcast_ = nextChunk_ = 0;
  Reason reason;
  // Starting from QV_NOMEM means a bad_alloc thrown by Fetch leaves out-of-memory as the status.
  int32_t st = QV_NOMEM;
  try {
    st = transport_->Fetch(first != 0, &broadcast_, &chunk_, &reason);
  } catch (const std::bad_alloc&) {
  }
  if (st != QV_OK) {
    // Only the first transport failure is kept in fetchStatus_.
    if (fetchStatus_ == QV_OK) fetchStatus_ = st;
    Fail(st, reason);
  }
}

int32_t UnitSide::RecvPiece(int32_t source, void** buf, int64_t* len) {
  PhaseTimer t(&recv_, threadClock_);
  // Once a fetch has failed, every receive returns that status.
  if (fetchStatus_ != QV_OK) return fetchStatus_;
  if (buf == nullptr || len == nullptr) return Fail(QV_ARGERROR, "a receive without a buffer or length");
  std::vector<Piece>* from = nullptr;
  size_t* next = nullptr;
  // Source -1 reads the broadcast, and this unit's own number reads its chunk message. Any other
  // source is refused.
  if (source == -1) {
    from = &broadcast_;
    next = &nextBroadcast_;
  } else if (source == unit_) {
    from = &chunk_;
    next = &nextChunk_;
  } else {
    return Fail(QV_ARGERROR, "a receive from source %d, which is neither the broadcast nor this unit", source);
  }
  if (*next >= from->size())
    return Fail(QV_ARGERROR, "a receive past the end of the %s", source == -1 ? "broadcast" : "chunk message");
  // The read position moves before the length check, so a piece of the wrong length is still used
  // up.
  Piece& p = (*from)[(*next)++];
  // The module must ask for exactly the piece's length. For example, asking 8 bytes of a 16-byte
  // piece fails.
  if (p.len != *len)
    return Fail(QV_ARGERROR, "a piece of %lld bytes arrived where %lld were expected", static_cast<long long>(p.len),
                static_cast<long long>(*len));
  // With no buffer given, the executor hands one out. The module owns it until it calls
  // freeRecvBuffer, and the destructor frees any left over.
  if (*buf == nullptr) {
    // The buffer is tracked before it is handed out: one the list has no
    // room for is not handed out at all.
    try {
      supplied_.reserve(supplied_.size() + 1);
    } catch (const std::bad_alloc&) {
      return QV_NOMEM;
    }
    // A piece that still owns its copy gives that block away without copying. Otherwise a new
    // block gets a copy of the data.
    if (p.owned) {
      *buf = p.owned.release();
    } else {
      Block b = AllocBlock(p.len);
      if (!b) return QV_NOMEM;
      std::memcpy(b.get(), p.data, static_cast<size_t>(p.len));
      *buf = b.release();
    }
    // This cannot throw, since reserve already made room.
    supplied_.push_back(*buf);
  } else {
    // A buffer from the module gets a copy. Its size is taken to be the length the module asked
    // for, which matched.
    std::memcpy(*buf, p.data, static_cast<size_t>(p.len));
  }
  report_.bytesRecv += static_cast<uint64_t>(p.len);
  return QV_OK;
}

void UnitSide::EndRecv() {
  // The pieces are dropped here. Buffers already handed out stay tracked until freed.
  PhaseTimer t(&recv_, threadClock_);
  broadcast_.clear();
  chunk_.clear();
}

void UnitSide::FreeBuffer(void* buf) {
  auto it = std::find(supplied_.begin(), supplied_.end(), buf);
  // Each handed-out buffer is freed at most once, because it leaves the list here.
  if (it == supplied_.end()) return;  // not ours: never free what we did not hand out
  std::free(buf);
  supplied_.erase(it);
}

void UnitSide::BeginSend() {
  // Beginning a second result before ending the first marks the result as bad.
  if (sending_) report_.badResult = 1;
  sending_ = true;
}

int32_t UnitSide::SendPiece(const void* buf, int64_t len) {
  PhaseTimer t(&send_, threadClock_);
  if (!sending_) {
    report_.badResult = 1;
    return Fail(QV_ARGERROR, "a piece sent outside a result message");
  }
  // A zero-length piece with no buffer is allowed.
  if (len < 0 || (buf == nullptr && len > 0)) {
    // A broken piece marks the result, so EndSend will not end it.
    brokenResult_ = true;
    return Fail(QV_ARGERROR, "a piece without data sent");
  }
  Reason reason;
  // Starting from QV_NOMEM covers a bad_alloc thrown by the transport.
  int32_t st = QV_NOMEM;
  try {
    st = transport_->SendResultPiece(buf, len, &reason);
  } catch (const std::bad_alloc&) {
  }
  if (st != QV_OK) {
    // The unit fails, even if its compute goes on as if the piece went.
    brokenResult_ = true;
    if (fetchStatus_ == QV_OK) fetchStatus_ = st;
    return Fail(st, reason);
  }
  report_.bytesSent += static_cast<uint64_t>(len);
  return QV_OK;
}

void UnitSide::EndSend() {
  PhaseTimer t(&send_, threadClock_);
  if (!sending_) {
    report_.badResult = 1;
    return;
  }
  // A result message closes even when it is broken, so a later BeginSend is not taken for a nested
  // one.
  sending_ = false;
  // A result with a piece missing is never ended: the client would take the
  // next unit's pieces for the rest of it.
  if (brokenResult_) return;
  Reason reason;
  int32_t st = QV_NOMEM;
  try {
    st = transport_->EndResult(&reason);
  } catch (const std::bad_alloc&) {
  }
  if (st != QV_OK) {
    if (fetchStatus_ == QV_OK) fetchStatus_ = st;
    Fail(st, reason);
    return;
  }
  // JudgeOne later requires exactly one such result per unit.
  report_.resultsSent++;
}

}  // namespace mpiex

// ---------------------------------------------------------------- the executor object

namespace {

using namespace mpiex;

// Defaults the host program gives from its command line, when it exports them.
using GridDefaultsFn = int32_t (*)(int32_t* units, int32_t* backend, int32_t* unitTimeout);

constexpr int32_t kDefaultUnitTimeout = 60;  // seconds

// api comes first, so the QvMpiEx pointer the loader hands out has the Executor's address, and Ex
// and Destroy cast it back.
struct Executor {
  QvMpiEx api;  // first: the object the loader hands out
  std::unique_ptr<Backend> backend;
  bool initialized = false;
};

Executor* Ex(QvMpiEx* ex) { return reinterpret_cast<Executor*>(ex); }

// The interface version, 3.2.1. GetVersion below reports the module as 1.0.0.
int32_t GetVersion3(void*, int64_t* a, int64_t* b, int64_t* c) {
  *a = 3, *b = 2, *c = 1;
  return QV_OK;
}

int32_t GetVersion(void*, int64_t* a, int64_t* b, int64_t* c) {
  *a = 1, *b = 0, *c = 0;
  return QV_OK;
}

int32_t Destroy(void* obj) {
  // The api is the first member, so obj is the Executor itself.
  delete static_cast<Executor*>(obj);  // the backend tears down a run still in progress
  return QV_OK;
}

int32_t DefaultUnits() {
  // The number of online processors, or 1 when sysconf cannot tell.
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

int32_t ExecMpiGetParms(QvMpiEx* ex, ExecMpiParms* parms) {
  if (ex == nullptr || parms == nullptr) return QV_ARGERROR;
  std::memset(parms, 0, sizeof *parms);
  parms->size = static_cast<int32_t>(sizeof *parms);
  int32_t units = 0, backend = QV_MPIEX_BACKEND_THREADS, timeout = 0;
  // The host program's optional hook is looked up in the process's global symbols. If it is
  // absent, the zeros and the threads backend stand.
  if (auto fn = reinterpret_cast<GridDefaultsFn>(dlsym(RTLD_DEFAULT, "QvHost_GridDefaults")))
    (void)fn(&units, &backend, &timeout);
  // Any backend other than MPI becomes threads. With 8 processors and no host values, the threads
  // backend gets one process of 8 threads.
  parms->backend = backend == QV_MPIEX_BACKEND_MPI ? QV_MPIEX_BACKEND_MPI : QV_MPIEX_BACKEND_THREADS;
  parms->numProcesses = units > 0 ? units : DefaultUnits();
  parms->unitTimeout = timeout > 0 ? timeout : kDefaultUnitTimeout;
  if (parms->backend == QV_MPIEX_BACKEND_THREADS) {
    parms->maxProcessesPerHost = 1;
    parms->maxThreadsPerProcess = parms->numProcesses;
  } else {
    parms->maxProcessesPerHost = parms->numProcesses;
    parms->maxThreadsPerProcess = 1;
  }
  return QV_OK;
}

int32_t ExecMpiInitalize(QvMpiEx* ex, ExecMpiParms* parms, int32_t /*flags*/) {
  if (ex == nullptr || parms == nullptr) return QV_ARGERROR;
  Executor* e = Ex(ex);
  // Initialisation happens at most once. A failure below leaves initialized false, so it can be
  // tried again.
  if (e->initialized) {
    LogError("The grid executor was already initialised.");
    return QV_ARGERROR;
  }
  if (parms->size != static_cast<int32_t>(sizeof *parms)) {
    LogError("The grid executor's parameter block has size %d, not %zu.", parms->size, sizeof *parms);
    return QV_ARGERROR;
  }
  if (parms->numProcesses <= 0) {
    LogError("The grid has %d units; a run needs at least one.", parms->numProcesses);
    return QV_ARGERROR;
  }
  // The client module name must be 1 to 64 UTF-16 units long.
  if (parms->moduleName == nullptr || parms->moduleNameLen <= 0 || parms->moduleNameLen > 64) {
    LogError("The grid executor was given no client module name (or one over 64 characters).");
    return QV_ARGERROR;
  }
  RunSettings s;
  s.moduleName.assign(parms->moduleName, static_cast<size_t>(parms->moduleNameLen));
  s.clientState = parms->clientState;
  s.numUnits = parms->numProcesses;
  // A timeout of zero or less means 60 seconds.
  s.unitTimeoutSec = parms->unitTimeout > 0 ? parms->unitTimeout : kDefaultUnitTimeout;
  s.journalDir = JournalDirFromEnv();
  try {
    if (parms->backend == QV_MPIEX_BACKEND_MPI)
      e->backend = MakeMpiBackend();
    else if (parms->backend == QV_MPIEX_BACKEND_THREADS)
      e->backend = MakeThreadsBackend();
    else {
      LogError("The grid executor has no backend %d.", parms->backend);
      return QV_ARGERROR;
    }
    const int32_t st = e->backend->Initialize(s);
    if (st != QV_OK) {
      // The failed backend is dropped, so the guarded operations report the executor as not
      // initialised.
      e->backend.reset();
      return st;
    }
  } catch (const std::bad_alloc&) {
    e->backend.reset();
    return QV_NOMEM;
  }
  e->initialized = true;
  return QV_OK;
}

int32_t ExecMpiNumUnits(QvMpiEx* ex) {
  // Without a backend there are 0 units.
  if (ex == nullptr || !Ex(ex)->backend) return 0;
  return Ex(ex)->backend->NumUnits();
}

// The operations below keep exceptions inside the module.
template <typename F>
int32_t Guarded(QvMpiEx* ex, F&& f) {
  // Every guarded operation needs a backend from a successful ExecMpiInitalize.
  if (ex == nullptr || !Ex(ex)->backend) {
    LogError("The grid executor was not initialised.");
    return QV_ARGERROR;
  }
  try {
    return f(*Ex(ex)->backend);
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  } catch (...) {
    // Any other exception becomes QV_ARGERROR instead of leaving the module.
    return QV_ARGERROR;
  }
}

int32_t ExecMpiStart(QvMpiEx* ex) {
  return Guarded(ex, [](Backend& b) { return b.Start(); });
}

int32_t ExecMpiWait(QvMpiEx* ex, int32_t timeoutMs) {
  return Guarded(ex, [timeoutMs](Backend& b) { return b.Wait(timeoutMs); });
}

int32_t ExecMpiGetStats(QvMpiEx* ex, ExecMpiStats* stats) {
  // The caller's stats block must carry the exact size of this build, since FillStats keeps that
  // field.
  if (stats == nullptr || stats->size != static_cast<int32_t>(sizeof *stats)) return QV_ARGERROR;
  return Guarded(ex, [stats](Backend& b) { return b.Stats(stats); });
}

int32_t ExecMpiFinish(QvMpiEx* ex) {
  return Guarded(ex, [](Backend& b) { return b.Finish(); });
}

int32_t ExecMpiServeUnit(QvMpiEx* ex, int32_t argc, char** argv) {
  if (ex == nullptr) return 3;
  try {
    return ServeMpiUnit(argc, argv);
  } catch (...) {
    // Any exception gives 3, the exit status nodrix-unit uses for a unit that could not start.
    return 3;
  }
}

}  // namespace

QV_EXPORT void* qvmpiex(void* /*argument*/, QvJournal* /*errSink*/) {
  // Returns null when the executor cannot be allocated. moduleWord points back to the Executor.
  Executor* e = new (std::nothrow) Executor();
  if (e == nullptr) return nullptr;
  e->api.header.GetInterfaceVersion = GetVersion3;
  e->api.header.GetVersion = GetVersion;
  e->api.header.moduleWord = e;
  e->api.header.Destroy = Destroy;
  e->api.ExecMpiGetParms = ExecMpiGetParms;
  e->api.ExecMpiInitalize = ExecMpiInitalize;
  e->api.ExecMpiNumUnits = ExecMpiNumUnits;
  e->api.ExecMpiStart = ExecMpiStart;
  e->api.ExecMpiWait = ExecMpiWait;
  e->api.ExecMpiGetStats = ExecMpiGetStats;
  e->api.ExecMpiFinish = ExecMpiFinish;
  e->api.ExecMpiServeUnit = ExecMpiServeUnit;
  return e;
}
