// The assertion stop and the orderly end of the process.
//
// With QV_KFLAG_ASSERT_RETURN in the kernel flags word Abort returns to its
// caller. Otherwise the first thread to abort runs the abort hooks (newest
// first), flushes the host log and ends the process with kAbortExitStatus;
// any other thread that aborts meanwhile waits for that end. A hook that
// aborts again ends the process at once, without running the hooks twice.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "qvk_internal.h"

namespace qvk {
namespace {

struct HookList {
  std::mutex mutex;
  std::vector<std::pair<AbortHook, void*>> hooks;
};

HookList& Hooks() {
  static HookList* list = new HookList;  // never destroyed: an abort may come during static destruction
  return *list;
}

std::atomic<bool> gAborting{false};
thread_local bool tAbortingThread = false;

}  // namespace

void AddAbortHook(AbortHook hook, void* arg) {
  if (hook == nullptr) return;
  HookList& h = Hooks();
  std::lock_guard<std::mutex> g(h.mutex);
  h.hooks.emplace_back(hook, arg);
}

// Removes the newest registration of (hook, arg); nothing when absent.
void RemoveAbortHook(AbortHook hook, void* arg) {
  HookList& h = Hooks();
  std::lock_guard<std::mutex> g(h.mutex);
  for (auto it = h.hooks.rbegin(); it != h.hooks.rend(); ++it) {
    if (it->first == hook && it->second == arg) {
      h.hooks.erase(std::next(it).base());
      return;
    }
  }
}

namespace impl {

void Abort() {
  if (__atomic_load_n(&Kernel()->flags, __ATOMIC_ACQUIRE) & QV_KFLAG_ASSERT_RETURN) return;

  if (gAborting.exchange(true)) {
    if (tAbortingThread) {  // a hook aborted: end now
      LogFlush();
      _exit(kAbortExitStatus);
    }
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));  // the aborting thread ends the process
  }
  tAbortingThread = true;

  std::vector<std::pair<AbortHook, void*>> hooks;
  {
    HookList& h = Hooks();
    std::lock_guard<std::mutex> g(h.mutex);
    hooks.swap(h.hooks);
  }
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) it->first(it->second);
  LogFlush();
  _exit(kAbortExitStatus);
}

}  // namespace impl
}  // namespace qvk
