// The host clocks: local time of day, system time in 100 ns units since
// 1601-01-01 UTC, and a monotonic nanosecond counter.
#include <ctime>

#include "qvk_internal.h"

namespace qvk::impl {
namespace {

// Seconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t kEpochDelta1601 = 11644473600ull;

// Splits the real-time clock into local hour, minute, second and millisecond. A null out-pointer
// is skipped, and a failed local-time conversion returns QV_ARGERROR with nothing written.
int32_t OsLocalTime(QvOs*, int32_t* hour, int32_t* minute, int32_t* second, int32_t* millis) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm tm{};
  if (localtime_r(&ts.tv_sec, &tm) == nullptr) return QV_ARGERROR;
  if (hour) *hour = tm.tm_hour;
  if (minute) *minute = tm.tm_min;
  if (second) *second = tm.tm_sec;
  if (millis) *millis = static_cast<int32_t>(ts.tv_nsec / 1000000);
  return QV_OK;
}

uint64_t OsSystemTime(QvOs*) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // Example: tv_sec 0 (the Unix epoch) gives 11644473600 × 10^7 units, and 250 ns adds 2.
  return (static_cast<uint64_t>(ts.tv_sec) + kEpochDelta1601) * 10000000ull +
         static_cast<uint64_t>(ts.tv_nsec) / 100u;
}

// It is monotonic, so a change of the wall clock never moves it. It counts nanoseconds, matching
// the 10^9 per second that OsCounterFrequency reports.
uint64_t OsCounter(QvOs*) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t OsCounterFrequency(QvOs*) { return 1000000000ull; }

constexpr QvOsOps kOsOps = {
    .localTime = OsLocalTime,
    .systemTime = OsSystemTime,
    .counter = OsCounter,
    .counterFrequency = OsCounterFrequency,
};

}  // namespace

QvOs* Os() {
  static QvOs os{&kOsOps, 0};
  return &os;
}

}  // namespace qvk::impl
