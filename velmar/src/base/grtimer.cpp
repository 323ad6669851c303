// Timers: CPU time through qvperf, real time through the host clock.
#include "base/grtimer.h"

#include <cfloat>
#include <cstring>

#include "qv/hostglue.h"

namespace {

// Without an env or a qvperf handle, Timer_Sample leaves the CPU seconds at 0.
QvPerf* PerfOf(const Timer* t) { return t->env ? t->env->perf : nullptr; }

}  // namespace

extern "C" {

Timer* Timer_Create(EngineEnv* env, int32_t* rc) {
  QvPool* pool = env ? env->pool : nullptr;
  // A null env and a refused allocation both give QV_NOMEM.
  auto* t = pool ? static_cast<Timer*>(qvmAlloc(pool, sizeof(Timer), QV_ALLOC_ZERO)) : nullptr;
  if (!t) {
    if (rc) *rc = QV_NOMEM;
    return nullptr;
  }
  t->env = env;
  // CPU mode is the default, so the mode-dependent calls read CPU time until `mode` is changed.
  t->mode = TIMER_MODE_CPU;
  t->ticksPerSecond = 1000000.0;
  t->cpuLimit = DBL_MAX;
  t->realLimit = DBL_MAX;
  if (rc) *rc = 0;
  return t;
}

void Timer_Free(Timer* timer) {
  // Every timer Timer_Create returns has a non-null env, whose pool receives it back.
  if (timer) qvmFree(timer->env->pool, timer);
}

int32_t Timer_Start(Timer* timer) {
  QvPerf* perf = PerfOf(timer);
  // The snapshot's status is dropped here; without perf, startSample keeps its zeroes.
  if (perf) (void)perf->snapshot(perf, &timer->startSample);
  timer->realStart = Host_TimeSince1960(nullptr);
  return 0;
}

int32_t Timer_Sample(Timer* timer) {
  QvPerf* perf = PerfOf(timer);
  int32_t rc = 0;
  if (perf) {
    rc = perf->snapshot(perf, &timer->currentSample);
    uint64_t seconds = 0, micros = 0;
    (void)perf->cpuDiff(perf, timer->startSample.bytes + QV_PERF_CPU_OFFSET,
                        timer->currentSample.bytes + QV_PERF_CPU_OFFSET, &seconds, &micros);
    // For example, seconds 2 and micros 500000 give 2 + 500000 / 1e6 = 2.5 CPU seconds.
    timer->cpuSeconds = static_cast<double>(seconds) + static_cast<double>(micros) / timer->ticksPerSecond;
  } else {
    timer->cpuSeconds = 0.0;
  }
  timer->realLast = Host_TimeSince1960(nullptr);
  // Before any Timer_Start, realStart is 0 from creation, so this equals the whole time since
  // 1960.
  timer->realSeconds = timer->realLast - timer->realStart;
  return rc;
}

double Timer_CpuSeconds(Timer* timer) {
  (void)Timer_Sample(timer);
  return timer->cpuSeconds;
}

double Timer_RealSeconds(Timer* timer) {
  (void)Timer_Sample(timer);
  return timer->realSeconds;
}

int32_t Timer_CpuElapsed(Timer* timer, double* seconds) {
  int32_t rc = Timer_Sample(timer);
  *seconds = timer->cpuSeconds;
  return rc;
}

int32_t Timer_RealElapsed(Timer* timer, double* seconds) {
  int32_t rc = Timer_Sample(timer);
  *seconds = timer->realSeconds;
  return rc;
}

int32_t Timer_CpuRemaining(Timer* timer, double* seconds) {
  int32_t rc = Timer_Sample(timer);
  *seconds = timer->cpuLimit - timer->cpuSeconds;
  return rc;
}

int32_t Timer_RealRemaining(Timer* timer, double* seconds) {
  int32_t rc = Timer_Sample(timer);
  *seconds = timer->realLimit - timer->realSeconds;
  return rc;
}

int32_t Timer_CpuLimitReached(Timer* timer, int32_t* reached) {
  int32_t rc = Timer_Sample(timer);
  *reached = timer->cpuSeconds >= timer->cpuLimit ? 1 : 0;
  return rc;
}

int32_t Timer_RealLimitReached(Timer* timer, int32_t* reached) {
  int32_t rc = Timer_Sample(timer);
  *reached = timer->realSeconds >= timer->realLimit ? 1 : 0;
  return rc;
}

double Timer_GetCpuLimit(const Timer* timer) { return timer->cpuLimit; }
void Timer_SetCpuLimit(Timer* timer, double seconds) { timer->cpuLimit = seconds; }
double Timer_GetRealLimit(const Timer* timer) { return timer->realLimit; }
void Timer_SetRealLimit(Timer* timer, double seconds) { timer->realLimit = seconds; }

int32_t Timer_Elapsed(Timer* timer, double* seconds) {
  // Any mode other than TIMER_MODE_REAL selects the CPU form.
  return timer->mode == TIMER_MODE_REAL ? Timer_RealElapsed(timer, seconds) : Timer_CpuElapsed(timer, seconds);
}

int32_t Timer_Remaining(Timer* timer, double* seconds) {
  return timer->mode == TIMER_MODE_REAL ? Timer_RealRemaining(timer, seconds)
                                        : Timer_CpuRemaining(timer, seconds);
}

int32_t Timer_LimitReached(Timer* timer, int32_t* reached) {
  return timer->mode == TIMER_MODE_REAL ? Timer_RealLimitReached(timer, reached)
                                        : Timer_CpuLimitReached(timer, reached);
}

double Timer_GetLimit(const Timer* timer) {
  return timer->mode == TIMER_MODE_REAL ? timer->realLimit : timer->cpuLimit;
}

void Timer_SetLimit(Timer* timer, double seconds) {
  if (timer->mode == TIMER_MODE_REAL)
    timer->realLimit = seconds;
  else
    timer->cpuLimit = seconds;
}

void Timer_Report(EngineEnv* env, int32_t level, int32_t threshold, Timer* timer, const char16_t* name) {
  if (!timer || level < threshold || !env || !env->log) return;
  (void)Timer_Sample(timer);
  LogHandler* log = env->log;
  log->PrintText(log, LOG_LEVEL_TEXT, u"TIME in %-40s cpu: %8.3f real: %8.3f", 36, name, timer->cpuSeconds,
                 timer->realSeconds);
}

}  // extern "C"
