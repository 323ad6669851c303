// Captures the host log in a temporary file for the duration of a test.
#ifndef NODRIX_TESTS_PROGRAM_LOGCAPTURE_H
#define NODRIX_TESTS_PROGRAM_LOGCAPTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernel/qvk.h"

class LogCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::tmpfile();
    ASSERT_NE(log_, nullptr);
    qvk::SetLogFile(log_);
  }
  void TearDown() override {
    qvk::SetLogFile(nullptr);
    std::fclose(log_);
  }
  // Everything logged since the previous call.
  std::string Log() {
    qvk::LogFlush();
    std::string out;
    std::fseek(log_, static_cast<long>(read_), SEEK_SET);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, log_)) > 0) out.append(buf, n);
    read_ += out.size();
    std::fseek(log_, 0, SEEK_END);
    return out;
  }

 private:
  std::FILE* log_ = nullptr;
  size_t read_ = 0;
};

#endif
