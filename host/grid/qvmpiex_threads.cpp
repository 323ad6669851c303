// The threads backend: every unit is a host thread of the client's process
// with its own context (a module loaded on it creates its own engine
// instances). The client callbacks run on the unit threads, one at a time
// under the client lock. A unit that fails raises the abort for the others.
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "qv/hostglue.h"
#include "qvmpiex_internal.h"

namespace mpiex {
namespace {

class ThreadsBackend;

class ThreadTransport final : public UnitTransport {
 public:
  ThreadTransport(ThreadsBackend* backend, int32_t unit) : backend_(backend), unit_(unit) {}
  int32_t Fetch(bool first, std::vector<Piece>* broadcast, std::vector<Piece>* chunk, Reason* reason) override;
  int32_t SendResultPiece(const void* data, int64_t len, Reason* reason) override;
  int32_t EndResult(Reason* reason) override;
  bool AbortRequested() override;

 private:
  ThreadsBackend* backend_;
  int32_t unit_;
  std::vector<Piece> result_;
};

struct UnitThread {
  ThreadsBackend* backend = nullptr;
  int32_t unit = 0;
  QvEvent* exitEvent = nullptr;
  QvTask* task = nullptr;
  UnitReport report;
};

class ThreadsBackend final : public Backend {
 public:
  ~ThreadsBackend() override {
    abort_.store(true);
    JoinAll();
  }

  int32_t Initialize(const RunSettings& s) override {
    const PhaseTimer t(&core_.times().init, true);
    settings_ = s;
    return core_.Load(s.moduleName, s.clientState, true);
  }

  int32_t NumUnits() override { return settings_.numUnits; }

  int32_t Start() override {
    if (started_) {
      LogError("The grid run was already started.");
      return QV_ARGERROR;
    }
    started_ = true;
    start_ = RealUs();
    startCpu_ = CpuUs(true);
    core_.journal().Open(settings_.journalDir, -1);
    QvKernel* k = Host_Kernel();
    // Everything the wait needs is had before a unit runs: a wait that ran
    // out of memory would return with the units still running.
    units_.resize(static_cast<size_t>(settings_.numUnits));
    events_.reserve(units_.size());
    reports_.reserve(units_.size());
    for (int32_t u = 0; u < settings_.numUnits; ++u) {
      UnitThread& t = units_[static_cast<size_t>(u)];
      t.backend = this;
      t.unit = u;
      t.report.unit = u;
      t.exitEvent = k->qvEventCreate(nullptr, nullptr, "grid unit exit");
      QvThreadStart start{UnitMain, &t, t.exitEvent, 0, 0};
      if (t.exitEvent != nullptr) t.task = k->qvThreadCreate(&start, nullptr, "grid unit");
      if (t.task == nullptr) {
        LogError("The grid executor could not start the thread of unit %d.", u);
        abort_.store(true);
        JoinAll();
        return QV_NOMEM;
      }
      events_.push_back(t.exitEvent);
    }
    return QV_OK;
  }

  int32_t Wait(int32_t timeoutMs) override {
    if (!started_) {
      LogError("The grid run was not started.");
      return QV_ARGERROR;
    }
    if (done_) return final_;
    const uint64_t cpu0 = CpuUs(true), real0 = RealUs();
    const int32_t st = Host_WaitEvents(nullptr, static_cast<int32_t>(events_.size()), events_.data(), 0, 1,
                                       timeoutMs < 0 ? -1 : timeoutMs);
    core_.times().atBarrier.cpu += CpuUs(true) - cpu0;
    core_.times().atBarrier.real += RealUs() - real0;
    if (st == QV_PENDING) return QV_PENDING;
    JoinAll();
    core_.times().running.real = RealUs() - start_;
    core_.times().running.cpu = CpuUs(true) - startCpu_;
    reports_.clear();
    for (UnitThread& t : units_) reports_.push_back(t.report);
    final_ = clientStatus_ != QV_OK ? clientStatus_ : JudgeReports(reports_, firstFailed_.load());
    done_ = true;
    return final_;
  }

  int32_t Stats(ExecMpiStats* stats) override {
    reports_.clear();  // no allocation: room for every unit since the start
    for (UnitThread& t : units_) reports_.push_back(t.report);
    FillStats(reports_, core_.times(), stats);
    return QV_OK;
  }

  int32_t Finish() override {
    if (started_ && !done_) {
      abort_.store(true);
      JoinAll();
    }
    return QV_OK;
  }

  // Called by the unit threads.
  std::mutex& lock() { return lock_; }
  ClientCore& core() { return core_; }
  bool aborting() const { return abort_.load(); }
  // A failure of the client side: remembered for the final status, and the
  // other units are told to stop.
  void ClientFailed(int32_t status) {
    if (clientStatus_ == QV_OK) clientStatus_ = status;
    abort_.store(true);
  }

 private:
  static int32_t UnitMain(void* arg) {
    auto* t = static_cast<UnitThread*>(arg);
    ThreadsBackend* b = t->backend;
    QvKernel* k = Host_Kernel();
    auto* module = static_cast<ExecMpiClientModule*>(
        k->qvExtLoad(b->settings_.moduleName.data(), static_cast<int32_t>(b->settings_.moduleName.size()), nullptr));
    const int32_t loaded = module != nullptr ? QV_OK : qvExtLoadStatus();
    if (module == nullptr || module->UnitCompute == nullptr) {
      ModuleNotLoaded(&t->report, loaded);
    } else {
      try {
        ThreadTransport transport(b, t->unit);
        UnitSide side(t->unit, &transport, true, b->settings_.journalDir);
        t->report = side.Run(module);
      } catch (const std::bad_alloc&) {
        // The unit's own set-up; its report stays as it was made.
        t->report.status = QV_NOMEM;
      }
    }
    (void)qvExtRelease(module);
    if (t->report.status != QV_OK) {
      int32_t none = -1;
      b->firstFailed_.compare_exchange_strong(none, t->unit);
      b->abort_.store(true);
    }
    return t->report.status;
  }

  void JoinAll() {
    for (UnitThread& t : units_) {
      if (t.task != nullptr) (void)t.task->ops->release(t.task);  // joins
      t.task = nullptr;
      if (t.exitEvent != nullptr) (void)t.exitEvent->ops->release(t.exitEvent);
      t.exitEvent = nullptr;
    }
  }

  RunSettings settings_;
  ClientCore core_;
  std::mutex lock_;
  std::atomic<bool> abort_{false};
  std::atomic<int32_t> firstFailed_{-1};
  std::vector<UnitThread> units_;
  std::vector<QvEvent*> events_;     // the units' exit events
  std::vector<UnitReport> reports_;  // room for the judgement and the statistics
  bool started_ = false, done_ = false;
  int32_t final_ = QV_OK;
  int32_t clientStatus_ = QV_OK;  // guarded by lock_ until the units are joined
  uint64_t start_ = 0, startCpu_ = 0;
};

int32_t ThreadTransport::Fetch(bool first, std::vector<Piece>* broadcast, std::vector<Piece>* chunk,
                               Reason* reason) {
  std::lock_guard<std::mutex> g(backend_->lock());
  if (backend_->aborting()) {
    reason->Set("the run was aborted");
    return QV_ARGERROR;
  }
  ClientCore& core = backend_->core();
  if (first) {
    const std::vector<Piece>* cached = nullptr;
    const int32_t st = core.Broadcast(&cached);
    if (st != QV_OK) {
      backend_->ClientFailed(st);
      if (st != QV_NOMEM) reason->Set("the client could not hand out the broadcast");
      return st;
    }
    // Views of the cache: the unit copies what it takes.
    for (const Piece& p : *cached) broadcast->push_back(Piece{p.data, p.len, Block()});
  }
  const int32_t st = core.ChunkMessage(unit_, chunk);
  if (st != QV_OK) {
    backend_->ClientFailed(st);
    if (st != QV_NOMEM) reason->Set("the client could not hand out a chunk message");
  }
  return st;
}

int32_t ThreadTransport::SendResultPiece(const void* data, int64_t len, Reason*) {
  Piece p;
  p.owned = AllocBlock(len);
  if (!p.owned) return QV_NOMEM;
  if (len > 0) std::memcpy(p.owned.get(), data, static_cast<size_t>(len));
  p.data = p.owned.get();
  p.len = len;
  result_.push_back(std::move(p));
  return QV_OK;
}

int32_t ThreadTransport::EndResult(Reason* reason) {
  std::lock_guard<std::mutex> g(backend_->lock());
  std::vector<Piece> pieces = std::move(result_);
  result_.clear();
  if (backend_->aborting()) return QV_OK;  // the run failed already; results are not added
  const int32_t st = backend_->core().DeliverResult(unit_, pieces);
  if (st != QV_OK) {
    backend_->ClientFailed(st);
    reason->Set("the client refused the unit's results");
  }
  return st;
}

bool ThreadTransport::AbortRequested() { return backend_->aborting(); }

}  // namespace

std::unique_ptr<Backend> MakeThreadsBackend() { return std::make_unique<ThreadsBackend>(); }

}  // namespace mpiex
