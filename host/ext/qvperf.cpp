// The host extension qvperf: snapshots of the process times.
//
// Snapshot layout (120 bytes, int64 fields in native byte order):
//    0 user CPU seconds, 8 user microseconds      (getrusage)
//   16 system CPU seconds, 24 system microseconds (getrusage)
//   32 peak resident set in KiB, 40 minor faults, 48 major faults,
//   56 voluntary and 64 involuntary context switches
//   72 process CPU time (all threads): seconds, 80 microseconds
//      (CLOCK_PROCESS_CPUTIME_ID; the part cpuDiff reads)
//   88 monotonic clock in nanoseconds; 96..119 zero
#include <sys/resource.h>

#include <cstring>
#include <ctime>

#include "qv/hostglue.h"

namespace {

struct CpuPart {
  int64_t seconds;
  int64_t micros;
};

void Put64(QvPerfSnapshot* s, size_t offset, int64_t v) { std::memcpy(s->bytes + offset, &v, sizeof v); }

CpuPart GetCpu(const void* part) {
  CpuPart c;
  std::memcpy(&c.seconds, part, 8);
  std::memcpy(&c.micros, static_cast<const unsigned char*>(part) + 8, 8);
  return c;
}

int32_t PerfSnapshot(QvPerf* perf, QvPerfSnapshot* out) {
  if (perf == nullptr || out == nullptr) return QV_ARGERROR;
  std::memset(out->bytes, 0, sizeof out->bytes);
  rusage ru{};
  if (getrusage(RUSAGE_SELF, &ru) == 0) {
    Put64(out, 0, ru.ru_utime.tv_sec);
    Put64(out, 8, ru.ru_utime.tv_usec);
    Put64(out, 16, ru.ru_stime.tv_sec);
    Put64(out, 24, ru.ru_stime.tv_usec);
    Put64(out, 32, ru.ru_maxrss);
    Put64(out, 40, ru.ru_minflt);
    Put64(out, 48, ru.ru_majflt);
    Put64(out, 56, ru.ru_nvcsw);
    Put64(out, 64, ru.ru_nivcsw);
  }
  timespec cpu{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu) != 0) {
    // Fall back to user plus system time from getrusage.
    int64_t us = (static_cast<int64_t>(ru.ru_utime.tv_sec) + ru.ru_stime.tv_sec) * 1000000 + ru.ru_utime.tv_usec +
                 ru.ru_stime.tv_usec;
    cpu.tv_sec = static_cast<time_t>(us / 1000000);
    cpu.tv_nsec = static_cast<long>(us % 1000000) * 1000;
  }
  Put64(out, QV_PERF_CPU_OFFSET, cpu.tv_sec);
  Put64(out, QV_PERF_CPU_OFFSET + 8, cpu.tv_nsec / 1000);
  timespec mono{};
  clock_gettime(CLOCK_MONOTONIC, &mono);
  Put64(out, 88, static_cast<int64_t>(mono.tv_sec) * 1000000000 + mono.tv_nsec);
  return QV_OK;
}

// b - a as whole seconds and microseconds. CPU time never runs backwards, so
// a later snapshot passed first gives zero rather than a wrapped value.
int32_t PerfCpuDiff(QvPerf* perf, const void* a, const void* b, uint64_t* seconds, uint64_t* micros) {
  if (a == nullptr || b == nullptr || seconds == nullptr || micros == nullptr) return QV_ARGERROR;
  CpuPart ca = GetCpu(a), cb = GetCpu(b);
  int64_t diff = (cb.seconds - ca.seconds) * 1000000 + (cb.micros - ca.micros);
  if (diff < 0) diff = 0;
  *seconds = static_cast<uint64_t>(diff / 1000000);
  *micros = static_cast<uint64_t>(diff % 1000000);
  return QV_OK;
}

int32_t PerfInterfaceVersion(void*, int64_t* v1, int64_t* v2, int64_t* v3) {
  if (v1) *v1 = 3;
  if (v2) *v2 = 2;
  if (v3) *v3 = 1;
  return QV_OK;
}

int32_t PerfVersion(void*, int64_t* v1, int64_t* v2, int64_t* v3) {
  if (v1) *v1 = 1;
  if (v2) *v2 = 0;
  if (v3) *v3 = 0;
  return QV_OK;
}

// The object lives in its own pool, kept in the header's module word.
int32_t PerfDestroy(void* obj) {
  if (obj == nullptr) return QV_OK;
  return qvPoolDestroy(static_cast<QvPool*>(static_cast<QvExtHeader*>(obj)->moduleWord));
}

}  // namespace

QV_DEFINE_QVEXTENT

// Entry: creates the QvPerf object; null (with the status in the sink) on failure.
QV_EXPORT void* qvperf(void*, QvJournal* errSink) {
  QvKernel* k = Host_Kernel();
  if (k == nullptr) return nullptr;
  QvPoolDesc desc{};
  QvPool* pool = k->qvPoolCreate(&desc, errSink, "qvperf");
  if (pool == nullptr) return nullptr;
  auto* perf = static_cast<QvPerf*>(qvmAlloc(pool, sizeof(QvPerf), QV_ALLOC_ZERO));
  if (perf == nullptr) {
    qvPoolDestroy(pool);
    Jnl_PrintMsg(errSink, QV_LVL_ERROR, QV_NOMEM);
    return nullptr;
  }
  perf->header.GetInterfaceVersion = PerfInterfaceVersion;
  perf->header.GetVersion = PerfVersion;
  perf->header.moduleWord = pool;
  perf->header.Destroy = PerfDestroy;
  perf->snapshot = PerfSnapshot;
  perf->cpuDiff = PerfCpuDiff;
  return perf;
}
