// The grid executor's own pieces, shared by its two backends: clocks, owned
// buffers, the unit journal file, the client core (the client module's
// callbacks with the broadcast cache), the unit side (the ExecMpiUnit context
// of one unit) and the backend interface.
#ifndef NODRIX_HOST_GRID_QVMPIEX_INTERNAL_H
#define NODRIX_HOST_GRID_QVMPIEX_INTERNAL_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qv/qvmpiex.h"

namespace mpiex {

// ---------------------------------------------------------------- clocks

uint64_t RealUs();                 // monotonic clock
uint64_t CpuUs(bool threadClock);  // the calling thread's, or the process's CPU clock

// Accumulates the CPU and real time of one phase.
struct PhaseTime {
  uint64_t cpu = 0;
  uint64_t real = 0;
};

class PhaseTimer {
 public:
  PhaseTimer(PhaseTime* into, bool threadClock)
      : into_(into), threadClock_(threadClock), cpu0_(CpuUs(threadClock)), real0_(RealUs()) {}
  ~PhaseTimer() {
    into_->cpu += CpuUs(threadClock_) - cpu0_;
    into_->real += RealUs() - real0_;
  }
  PhaseTimer(const PhaseTimer&) = delete;
  PhaseTimer& operator=(const PhaseTimer&) = delete;

 private:
  PhaseTime* into_;
  bool threadClock_;
  uint64_t cpu0_;
  uint64_t real0_;
};

// ---------------------------------------------------------------- buffers

// A malloc'd block: what the executor supplies to a unit (freeRecvBuffer
// gives it back with free) and what travels as a piece.
struct FreeDeleter {
  void operator()(unsigned char* p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeDeleter>;
Block AllocBlock(int64_t len);  // null on failure; a zero length gives a valid block

// One piece of a message: either a view of bytes someone else keeps (the
// broadcast cache of the threads backend) or bytes of its own.
struct Piece {
  const unsigned char* data = nullptr;
  int64_t len = 0;
  Block owned;  // when set, data points into it
};

// ---------------------------------------------------------------- journal file

// The switch that keeps unit journal lines: NODRIX_GRID_JOURNAL=DIR writes
// the lines of unit i to DIR/grid-unit-i.log (the client's to
// DIR/grid-client.log), appended run after run. Empty: lines are dropped.
std::string JournalDirFromEnv();

class LineFile {
 public:
  LineFile() = default;
  ~LineFile();
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  // Opens DIR/grid-unit-<unit>.log (unit -1: grid-client.log); an empty dir
  // or a file that cannot be opened leaves the journal off.
  void Open(const std::string& dir, int32_t unit);
  bool on() const { return file_ != nullptr; }
  // Formats with the kernel's UTF-16 printf and writes one line.
  void Write(int32_t level, int32_t channel, const char16_t* fmt, va_list ap);
  // Writes one line of UTF-8 text as it is.
  void WriteText(int32_t level, int32_t channel, std::string_view text);

 private:
  std::FILE* file_ = nullptr;
};

// ---------------------------------------------------------------- failure texts

// The explanation of a failure, in a fixed buffer: it is written where
// memory may have run out. The first one set stays.
class Reason {
 public:
  void Set(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  bool empty() const { return text_[0] == '\0'; }
  const char* c_str() const { return text_; }

 private:
  char text_[256] = {};
};

// ---------------------------------------------------------------- run outcome

// What one unit reports at its end (also the mpi backend's done message).
struct UnitReport {
  int32_t unit = -1;
  int32_t status = 0;          // the unit compute's status, or the executor's
  int32_t resultsSent = 0;     // complete result messages sent
  int32_t badResult = 0;       // a result begun and not ended, or a send outside one
  uint64_t cpuTotal = 0, realTotal = 0;
  uint64_t cpuRecv = 0, realRecv = 0;
  uint64_t cpuSend = 0, realSend = 0;
  uint64_t bytesRecv = 0, bytesSent = 0;
  char reason[1024] = {};      // the module's or the executor's explanation of a failure, UTF-8
};

// The client-side times of a run.
struct ClientTimes {
  PhaseTime init, running, getFromUnit, sendToUnit, atBarrier;
};

// Fills `stats` (size already checked) from the units' reports and the client times.
void FillStats(const std::vector<UnitReport>& reports, const ClientTimes& times, ExecMpiStats* stats);

// Prints an error line of the executor to the host log.
void LogError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The run's failure among the reports (with its line printed), else 0: the
// unit that failed first when known (the others may only have been aborted),
// else the first failing one in unit order.
int32_t JudgeReports(const std::vector<UnitReport>& reports, int32_t firstFailed);
// The same for one report.
int32_t JudgeReport(const UnitReport& report);

// The report of a unit whose client module did not load (with the load's
// status, qvExtLoadStatus, or QV_OK when it loaded but is no grid client):
// out of memory when that was the cause.
void ModuleNotLoaded(UnitReport* report, int32_t loadStatus);

// ---------------------------------------------------------------- client core

class ClientCore;

// The context handed to the client callbacks.
struct ClientCtx {
  ExecMpiUnit base;  // first: the callbacks see an ExecMpiUnit*
  ClientCore* core;
};

// The client module's callbacks and the broadcast cache. Not thread-safe: the
// backends call it one thread at a time.
class ClientCore {
 public:
  ClientCore();
  ~ClientCore();
  ClientCore(const ClientCore&) = delete;
  ClientCore& operator=(const ClientCore&) = delete;

  // Loads the client module by name; prints why when it fails.
  int32_t Load(const std::u16string& moduleName, void* clientState, bool threadClock);
  void* clientState() const { return clientState_; }
  LineFile& journal() { return journal_; }

  // The broadcast pieces, fetched from unit -1 on the first call.
  int32_t Broadcast(const std::vector<Piece>** pieces);
  // Fetches unit `unit`'s chunk message up to its empty piece, copying each piece.
  int32_t ChunkMessage(int32_t unit, std::vector<Piece>* pieces);
  // Hands one unit's result pieces to the receive callback, back to back.
  int32_t DeliverResult(int32_t unit, const std::vector<Piece>& pieces);

  ClientTimes& times() { return times_; }
  const ClientTimes& times() const { return times_; }
  bool threadClock() const { return threadClock_; }

 private:
  // Out of memory (a piece or its place in the list) is QV_NOMEM.
  int32_t Fetch(int32_t unit, std::vector<Piece>* pieces);
  int32_t FetchPieces(int32_t unit, std::vector<Piece>* pieces);

  ExecMpiClientModule* module_ = nullptr;
  void* clientState_ = nullptr;
  ClientCtx ctx_{};
  LineFile journal_;
  bool threadClock_ = true;
  bool broadcastFetched_ = false;
  int32_t broadcastStatus_ = 0;
  std::vector<Piece> broadcast_;
  ClientTimes times_;
};

// ---------------------------------------------------------------- unit side

// How a unit obtains its messages and returns its results. A failure
// explains itself in `reason` (out of memory needs no words: QV_NOMEM says
// it); the calls may throw std::bad_alloc, which the unit side takes as
// QV_NOMEM.
class UnitTransport {
 public:
  virtual ~UnitTransport() = default;
  // The unit's next message: the broadcast pieces when `first`, then the
  // chunk message's pieces.
  virtual int32_t Fetch(bool first, std::vector<Piece>* broadcast, std::vector<Piece>* chunk, Reason* reason) = 0;
  virtual int32_t SendResultPiece(const void* data, int64_t len, Reason* reason) = 0;
  virtual int32_t EndResult(Reason* reason) = 0;
  virtual bool AbortRequested() = 0;
};

class UnitSide;

struct UnitCtx {
  ExecMpiUnit base;  // first
  UnitSide* side;
};

// One unit: its context, its current message, the buffers it was given, its
// times and its journal. Used by one thread. No context slot throws: memory
// that runs out in one fails the unit with QV_NOMEM.
class UnitSide {
 public:
  UnitSide(int32_t unit, UnitTransport* transport, bool threadClock, const std::string& journalDir);
  ~UnitSide();
  UnitSide(const UnitSide&) = delete;
  UnitSide& operator=(const UnitSide&) = delete;

  // Runs the module's unit compute and returns the unit's report.
  UnitReport Run(ExecMpiClientModule* module);

  // The context slots.
  int32_t unitId() const { return unit_; }
  bool Abort() { return transport_->AbortRequested(); }
  void BeginRecv(int32_t first);
  int32_t RecvPiece(int32_t source, void** buf, int64_t* len);
  void EndRecv();
  void FreeBuffer(void* buf);
  void AddFailureText(const char16_t* text, int32_t len);
  void BeginSend();
  int32_t SendPiece(const void* buf, int64_t len);
  void EndSend();
  LineFile& journal() { return journal_; }

 private:
  int32_t Fail(int32_t status, const Reason& reason);
  int32_t Fail(int32_t status, const char* fmt, ...) __attribute__((format(printf, 3, 4)));

  int32_t unit_;
  UnitTransport* transport_;
  bool threadClock_;
  UnitCtx ctx_{};
  LineFile journal_;
  std::vector<Piece> broadcast_, chunk_;
  size_t nextBroadcast_ = 0, nextChunk_ = 0;
  int32_t fetchStatus_ = 0;
  bool sending_ = false;
  bool brokenResult_ = false;  // a piece of the result could not be sent
  std::vector<void*> supplied_;  // buffers handed out and not given back
  PhaseTime recv_, send_;
  UnitReport report_;
  Reason reason_;                           // the executor's
  char moduleText_[sizeof report_.reason] = {};  // the module's, through the failureText slot
  size_t moduleLen_ = 0;
};

// ---------------------------------------------------------------- backends

struct RunSettings {
  std::u16string moduleName;
  void* clientState = nullptr;
  int32_t numUnits = 0;
  int32_t unitTimeoutSec = 60;  // mpi: how long a unit may go unheard
  std::string journalDir;
};

class Backend {
 public:
  virtual ~Backend() = default;  // tears down a run still in progress
  virtual int32_t Initialize(const RunSettings& settings) = 0;
  virtual int32_t NumUnits() = 0;
  virtual int32_t Start() = 0;
  virtual int32_t Wait(int32_t timeoutMs) = 0;
  virtual int32_t Stats(ExecMpiStats* stats) = 0;
  virtual int32_t Finish() = 0;
};

std::unique_ptr<Backend> MakeThreadsBackend();
std::unique_ptr<Backend> MakeMpiBackend();
// The unit side of the mpi backend (nodrix-unit).
int32_t ServeMpiUnit(int32_t argc, char** argv);

}  // namespace mpiex

#endif
