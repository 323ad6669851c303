// nodrix-demo: a small end-to-end run of the host kernel. Loads the qvperf
// extension by name, measures the CPU time of a little work, and prints a few
// lines through a journal on the host log (standard error).
#include <cstdarg>
#include <cstdio>
#include <cstdint>

#include "kernel/qvk.h"

namespace {

int32_t Print(QvJournal* jnl, int32_t level, const char16_t* fmt, ...) {
  int32_t len = 0;
  while (fmt[len] != u'\0') len++;
  va_list ap;
  va_start(ap, fmt);
  int32_t rc = jnl->ops->printText(jnl, level, fmt, len, ap);
  va_end(ap);
  return rc;
}

// Some CPU work whose result the compiler cannot drop.
uint64_t Work() {
  uint64_t x = 88172645463325252ull, sum = 0;
  for (int i = 0; i < 20000000; i++) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    sum += x >> 60;
  }
  return sum;
}

}  // namespace

int main() {
  QvKernel* k = qvk::Kernel();
  QvJournalDesc desc{};
  QvJournal* jnl = k->qvJournalCreate(&desc, nullptr, "demo");
  if (jnl == nullptr) {
    std::fputs("nodrix-demo: the journal could not be created\n", stderr);
    return 3;
  }
  auto* perf = static_cast<QvPerf*>(k->qvExtLoad(u"qvperf", 6, jnl));
  if (perf == nullptr) {
    jnl->ops->release(jnl);
    return 3;
  }
  int32_t vMajor = 0, vMinor = 0, vPatch = 0;
  int64_t v1 = 0, v2 = 0, v3 = 0;
  perf->header.GetVersion(perf, &v1, &v2, &v3);
  vMajor = static_cast<int32_t>(v1);
  vMinor = static_cast<int32_t>(v2);
  vPatch = static_cast<int32_t>(v3);

  Print(jnl, QV_LVL_TEXT, u"NODRIX host kernel demo (qvperf %d.%d.%d loaded from %s)", vMajor, vMinor, vPatch,
        qvk::ToUtf16(qvk::ModuleDir()).c_str());

  QvPerfSnapshot a{}, b{};
  perf->snapshot(perf, &a);
  uint64_t result = Work();
  perf->snapshot(perf, &b);
  uint64_t sec = 0, usec = 0;
  perf->cpuDiff(perf, a.bytes + QV_PERF_CPU_OFFSET, b.bytes + QV_PERF_CPU_OFFSET, &sec, &usec);
  double cpu = static_cast<double>(sec) + static_cast<double>(usec) / 1e6;

  Print(jnl, QV_LVL_NOTE, u"The work step gave checksum %d.", static_cast<int32_t>(result));
  Print(jnl, QV_LVL_NOTE, u"CPU seconds used by the work step: %8.3f", cpu);
  Print(jnl, QV_LVL_WARNING, u"This is a demonstration; the nodrix program runs NODRIX calls.");

  jnl->ops->release(jnl);
  qvExtRelease(perf);
  return 0;
}
