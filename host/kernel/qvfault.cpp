// Allocation failure injection: the test switch that fails the K-th counted
// allocation (once or from then on) or any allocation past a byte budget.
// Counters are atomic: pools and operator new on several threads count into
// the same plan; a pause is per thread.
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "qvk.h"
#include "qvkcore.h"

namespace qvk {
namespace core {
// True until the environment was read, then whenever a plan is in force.
std::atomic<bool> gFaultArmed{true};
std::atomic<int64_t> gAllocCount{0};
std::atomic<bool> gCountNew{false};
}  // namespace core

namespace {

using core::gAllocCount;

void Rearm();

std::atomic<int64_t> gFailAt{0};
std::atomic<bool> gKeepFailing{false};
std::atomic<int64_t> gByteBudget{0};
std::atomic<int64_t> gInjected{0};
std::atomic<int64_t> gBytesHandedOut{0};

thread_local int tPaused = 0;

std::once_flag gEnvOnce;
std::atomic<bool> gEnvRead{false};

int64_t EnvInt(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return 0;
  char* end = nullptr;
  long long n = std::strtoll(v, &end, 10);
  return (end != v && n > 0) ? static_cast<int64_t>(n) : 0;
}

// The plan comes from the environment once, before the first use of any switch,
// so that it works through the real program too.
void ReadEnvironmentOnce() {
  if (gEnvRead.load(std::memory_order_acquire)) return;
  std::call_once(gEnvOnce, [] {
    gFailAt.store(EnvInt("NODRIX_FAIL_ALLOC"), std::memory_order_relaxed);
    gKeepFailing.store(EnvInt("NODRIX_FAIL_ALLOC_KEEP") != 0, std::memory_order_relaxed);
    gByteBudget.store(EnvInt("NODRIX_FAIL_BYTES"), std::memory_order_relaxed);
    gEnvRead.store(true, std::memory_order_release);
    Rearm();
  });
}

void Rearm() {
  core::gFaultArmed.store(gFailAt.load(std::memory_order_relaxed) > 0 || gByteBudget.load(std::memory_order_relaxed) > 0,
                          std::memory_order_relaxed);
}

}  // namespace

void SetFaultPlan(const FaultPlan& plan) {
  ReadEnvironmentOnce();
  gFailAt.store(plan.failAt > 0 ? plan.failAt : 0, std::memory_order_relaxed);
  gKeepFailing.store(plan.keepFailing, std::memory_order_relaxed);
  gByteBudget.store(plan.byteBudget > 0 ? plan.byteBudget : 0, std::memory_order_relaxed);
  gAllocCount.store(0, std::memory_order_relaxed);
  gInjected.store(0, std::memory_order_relaxed);
  gBytesHandedOut.store(0, std::memory_order_relaxed);
  Rearm();
}

FaultPlan GetFaultPlan() {
  ReadEnvironmentOnce();
  FaultPlan p;
  p.failAt = gFailAt.load(std::memory_order_relaxed);
  p.keepFailing = gKeepFailing.load(std::memory_order_relaxed);
  p.byteBudget = gByteBudget.load(std::memory_order_relaxed);
  return p;
}

int64_t AllocationCount() { return gAllocCount.load(std::memory_order_relaxed); }

int64_t FaultsInjected() { return gInjected.load(std::memory_order_relaxed); }

FaultPause::FaultPause() { ++tPaused; }
FaultPause::~FaultPause() { --tPaused; }

bool FaultNext(size_t bytes) {
  if (tPaused > 0) return false;
  ReadEnvironmentOnce();
  const int64_t n = gAllocCount.fetch_add(1, std::memory_order_relaxed) + 1;
  const int64_t failAt = gFailAt.load(std::memory_order_relaxed);
  bool fail = failAt > 0 && (n == failAt || (n > failAt && gKeepFailing.load(std::memory_order_relaxed)));
  if (!fail) {
    const int64_t budget = gByteBudget.load(std::memory_order_relaxed);
    if (budget > 0) {
      const auto b = static_cast<int64_t>(bytes);
      const int64_t before = gBytesHandedOut.fetch_add(b, std::memory_order_relaxed);
      if (before + b > budget) {
        gBytesHandedOut.fetch_sub(b, std::memory_order_relaxed);
        fail = true;
      }
    }
  }
  if (fail) {
    gInjected.fetch_add(1, std::memory_order_relaxed);
    errno = ENOMEM;  // as malloc leaves it, for callers that tell memory from other causes by errno
  }
  return fail;
}

}  // namespace qvk
