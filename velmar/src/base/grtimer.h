// The stopwatch of long engine steps: CPU time from the qvperf extension of
// the EngineEnv (process time, summed over all threads), elapsed time from the
// host clock in seconds since 1960, optional limits on both, and the timing
// line. Every read of elapsed time samples first. A Timer belongs to one
// thread.
#ifndef VELMAR_GRTIMER_H
#define VELMAR_GRTIMER_H

#include <stddef.h>
#include <stdint.h>

#include "velmar/loghandler.h"

extern "C" {

#define TIMER_MODE_CPU  0
#define TIMER_MODE_REAL 1

typedef struct Timer {
  EngineEnv*     env;
  int32_t        mode;            // TIMER_MODE_CPU or TIMER_MODE_REAL; selects the mode-dependent operations
  double         ticksPerSecond;  // 1e6: divisor of the microsecond part
  double         cpuLimit;        // seconds; the largest finite double at creation
  double         cpuSeconds;      // CPU seconds from the start snapshot to the last sample
  QvPerfSnapshot startSample;
  QvPerfSnapshot currentSample;
  double         realLimit;
  double         realStart;       // seconds since 1960 at Timer_Start
  double         realLast;        // seconds since 1960 at the last sample
  double         realSeconds;     // realLast - realStart
} Timer;

static_assert(offsetof(Timer, startSample) == 40);
static_assert(offsetof(Timer, realLimit) == 280);
static_assert(sizeof(Timer) == 312);

// A zero-filled timer with both limits at the largest finite double. Null
// with *rc = QV_NOMEM without memory.
Timer* Timer_Create(EngineEnv* env, int32_t* rc);
void Timer_Free(Timer* timer);
// (Re)starts both clocks; returns 0.
int32_t Timer_Start(Timer* timer);
// Takes a snapshot and updates the CPU and real seconds; returns the
// snapshot's status (the values are stored all the same). Without a qvperf
// handle the CPU seconds are 0.
int32_t Timer_Sample(Timer* timer);

double  Timer_CpuSeconds(Timer* timer);
double  Timer_RealSeconds(Timer* timer);
int32_t Timer_CpuElapsed(Timer* timer, double* seconds);
int32_t Timer_RealElapsed(Timer* timer, double* seconds);
int32_t Timer_CpuRemaining(Timer* timer, double* seconds);
int32_t Timer_RealRemaining(Timer* timer, double* seconds);
int32_t Timer_CpuLimitReached(Timer* timer, int32_t* reached);
int32_t Timer_RealLimitReached(Timer* timer, int32_t* reached);
double  Timer_GetCpuLimit(const Timer* timer);
void    Timer_SetCpuLimit(Timer* timer, double seconds);
double  Timer_GetRealLimit(const Timer* timer);
void    Timer_SetRealLimit(Timer* timer, double seconds);

// The real-time form when `mode` is TIMER_MODE_REAL, else the CPU form.
int32_t Timer_Elapsed(Timer* timer, double* seconds);
int32_t Timer_Remaining(Timer* timer, double* seconds);
int32_t Timer_LimitReached(Timer* timer, int32_t* reached);
double  Timer_GetLimit(const Timer* timer);
void    Timer_SetLimit(Timer* timer, double seconds);

// Prints "TIME in <name padded to 40> cpu: <8.3f> real: <8.3f>" at level 0
// through the LogHandler of `env` when the timer is non-null, level >=
// threshold and a LogHandler is set. `name` is NUL-terminated UTF-16.
void Timer_Report(EngineEnv* env, int32_t level, int32_t threshold, Timer* timer, const char16_t* name);

}  // extern "C"

#endif
