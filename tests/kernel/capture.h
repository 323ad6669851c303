// A QvIoHandle that records what journals write to it, for the kernel tests.
#ifndef NODRIX_TESTS_KERNEL_CAPTURE_H
#define NODRIX_TESTS_KERNEL_CAPTURE_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qv/qvkernel.h"

struct CaptureHandle : QvIoHandle {
  std::vector<std::pair<int32_t, std::u16string>> lines;
  int flushes = 0;
  int failAtLine = -1;  // writeLine number (0-based, counted over the handle's life) that fails once
  int written = 0;

  CaptureHandle() { ops = &kOps; }

  static CaptureHandle* Of(QvIoHandle* h) { return static_cast<CaptureHandle*>(h); }
  static int32_t Write(QvIoHandle* h, const char16_t* text, int32_t len, int32_t) {
    Of(h)->lines.emplace_back(-1, std::u16string(text, static_cast<size_t>(len)));
    return 0;
  }
  static int32_t WriteLine(QvIoHandle* h, int32_t level, const char16_t* text, int32_t len) {
    CaptureHandle* c = Of(h);
    if (c->written == c->failAtLine) {
      c->failAtLine = -1;
      return QV_IOERROR;
    }
    ++c->written;
    c->lines.emplace_back(level, std::u16string(text, static_cast<size_t>(len)));
    return 0;
  }
  static int32_t Flush(QvIoHandle* h) {
    ++Of(h)->flushes;
    return 0;
  }
  static int32_t Close(QvIoHandle*) { return 0; }
  static constexpr QvIoOps kOps = {Write, WriteLine, Flush, Close};
};

#endif
