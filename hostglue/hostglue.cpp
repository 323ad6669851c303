// The host glue's kernel-facing half: the module-wide kernel pointer, the
// assertion stop, the varargs wrappers over journals and formatting, the
// event wait, the clock services and the random number generator.
#include "qv/hostglue.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>

namespace {

// Written at attach time (qvextent), read afterwards. The loader hands the
// kernel again at every load of the module, possibly from another thread
// while this one reads it (grid units load the engine each), so it is atomic.
std::atomic<QvKernel*> gKernel{nullptr};

QvKernel* Kern() { return gKernel.load(std::memory_order_acquire); }

QvOs* KernelOs() {
  QvKernel* k = Kern();
  return k ? k->os : nullptr;
}

constexpr uint32_t kRandomModulus = 0x7FFFFFFFu;     // 2^31 - 1
constexpr uint64_t kRandomMultiplier = 397204094u;

}  // namespace

extern "C" {

QvKernel* Host_Kernel(void) { return Kern(); }

void Host_SetKernel(QvKernel* kernel) { gKernel.store(kernel, std::memory_order_release); }

// The kernel's abort returns only when its flags word lets assertions return.
// Without a kernel there is nobody to ask, so the process ends here.
void Host_AbortOnAssert(void) {
  QvKernel* k = Kern();
  if (k && k->qvAbort) {
    k->qvAbort();
    return;
  }
  std::abort();
}

int32_t Jnl_PrintText(QvJournal* jnl, int32_t level, const char16_t* fmt, int32_t fmtLen, ...) {
  if (!jnl) return 0;
  va_list ap;
  va_start(ap, fmtLen);
  int32_t rc = jnl->ops->printText(jnl, level, fmt, fmtLen, ap);
  va_end(ap);
  return rc;
}

int32_t Jnl_PrintMsg(QvJournal* sink, int32_t level, int32_t code, ...) {
  if (!sink) return 0;
  va_list ap;
  va_start(ap, code);
  int32_t rc = sink->ops->printMsg(sink, level, code, ap);
  va_end(ap);
  return rc;
}

// The format wrappers have no journal to fall back on; a null one is reported
// rather than taken as an empty success, since the caller reads the buffer.
int32_t Jnl_FormatText(QvJournal* jnl, const char16_t* fmt, int32_t fmtLen, char16_t* buf, int32_t cap,
                       int32_t* needed, ...) {
  if (!jnl) return QV_NOOBJECT;
  va_list ap;
  va_start(ap, needed);
  int32_t rc = jnl->ops->formatText(jnl, fmt, fmtLen, buf, cap, needed, ap);
  va_end(ap);
  return rc;
}

int32_t Jnl_FormatMsg(QvJournal* jnl, int32_t code, char16_t* buf, int32_t cap, int32_t* needed, ...) {
  if (!jnl) return QV_NOOBJECT;
  va_list ap;
  va_start(ap, needed);
  int32_t rc = jnl->ops->formatMsg(jnl, code, buf, cap, needed, ap);
  va_end(ap);
  return rc;
}

int32_t Host_NotImplemented(void) { return QV_NOTIMPL; }

int32_t Host_WaitEvents(void* task, int32_t count, QvEvent** events, int32_t reserved, int32_t waitFlag,
                        int32_t timeoutMs) {
  QvKernel* k = Kern();
  if (!k) return QV_NOOBJECT;
  QvTask* t = static_cast<QvTask*>(task);
  if (!t || task == static_cast<void*>(k)) {
    t = k->qvTaskCurrent ? k->qvTaskCurrent() : nullptr;
    if (!t) t = k->mainTask;
  }
  if (!t) return QV_NOOBJECT;
  return t->ops->wait(t, count, events, reserved, waitFlag, timeoutMs);
}

int32_t Host_IoPrintf(QvIoHandle* h, const char16_t* fmt, int32_t fmtLen, char16_t* buf, int32_t cap,
                      int32_t* outLen, ...) {
  QvKernel* k = Kern();
  if (!k || !k->qvIoPrintf) return QV_NOOBJECT;
  va_list ap;
  va_start(ap, outLen);
  int32_t rc = k->qvIoPrintf(h, fmt, fmtLen, buf, cap, outLen, ap);
  va_end(ap);
  return rc;
}

// ---------------------------------------------------------------- clocks

// The 100 ns system time since 1601, in halves as the host hands it over:
// low/10^7 + high * 2^32/10^7, less the seconds from 1601 to 1970.
double Host_TimeSince1970(void) {
  QvOs* os = KernelOs();
  if (!os) return 0.0;
  uint64_t t = os->ops->systemTime(os);
  double low = static_cast<double>(static_cast<uint32_t>(t));
  double high = static_cast<double>(static_cast<uint32_t>(t >> 32));
  return low / 10000000.0 + high * 429.4967296 - 11644473600.0;
}

double Host_TimeSince1960(double* offset) {
  if (offset) {
    QvOs* os = KernelOs();
    *offset = os ? -static_cast<double>(os->offset) : 0.0;
  }
  return Host_TimeSince1970() + 315619200.0;
}

int32_t Host_TimeOfDay(int32_t* hour, int32_t* minute, double* seconds) {
  QvOs* os = KernelOs();
  if (!os) return QV_NOOBJECT;
  int32_t h = 0, m = 0, s = 0, ms = 0;
  int32_t rc = os->ops->localTime(os, &h, &m, &s, &ms);
  if (hour) *hour = h;
  if (minute) *minute = m;
  if (seconds) *seconds = s + ms / 1000.0;
  return rc;
}

int32_t Host_Counter(uint32_t out[2]) {
  QvOs* os = KernelOs();
  if (!os) return QV_NOOBJECT;
  uint64_t c = os->ops->counter(os);
  out[0] = static_cast<uint32_t>(c);
  out[1] = static_cast<uint32_t>(c >> 32);
  return 0;
}

// second - first in ticks (the 64-bit subtraction does the borrow between
// the halves), divided by the ticks per second.
double Host_CounterSeconds(const uint32_t first[2], const uint32_t second[2]) {
  QvOs* os = KernelOs();
  if (!os) return 0.0;
  uint64_t freq = os->ops->counterFrequency(os);
  if (freq == 0) return 0.0;
  uint64_t a = (static_cast<uint64_t>(first[1]) << 32) | first[0];
  uint64_t b = (static_cast<uint64_t>(second[1]) << 32) | second[0];
  return static_cast<double>(static_cast<int64_t>(b - a)) / static_cast<double>(freq);
}

// ---------------------------------------------------------------- random

// x * 397204094 mod (2^31 - 1) by the shift-and-add reduction. A state that is
// 0 modulo 2^31 - 1 (0 itself, or the modulus) would map to 0 and stay there,
// so it is replaced by a start value from the clock.
uint32_t Host_Random(uint64_t* seed) {
  uint32_t x = static_cast<uint32_t>(*seed);
  while (x % kRandomModulus == 0) {
    double t = Host_TimeSince1960(nullptr) * 100.0;
    x = static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(t)));
  }
  uint64_t p = static_cast<uint64_t>(x) * kRandomMultiplier;
  uint32_t r = static_cast<uint32_t>(p >> 31) + static_cast<uint32_t>(p & 0x7FFFFFFFu);
  if (r >= kRandomModulus) r -= kRandomModulus;
  *seed = r;
  return r;
}

}  // extern "C"
