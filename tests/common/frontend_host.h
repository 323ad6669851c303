// Running front-end routines outside a procedure call: a copy of the host's
// procedure interface, with its own allocator and the kernel's console as
// log sink, installed as the front end's interface, context and kernel and
// taken out again afterwards.
#ifndef NODRIX_TESTS_FRONTEND_HOST_H
#define NODRIX_TESTS_FRONTEND_HOST_H

#include <gtest/gtest.h>

#include "kernel/qvk.h"
#include "call/ndxreport.h"
#include "qvprochost.h"

namespace nodrix_test {

class FrontEndTest : public ::testing::Test {
 protected:
  void InstallHost() {
    pi_ = *qvproc::Interface();
    pi_.allocator = alloc_.get();
    pi_.contextAllocator = alloc_.get();
    pi_.QvProc_OpenLogSink = [](int32_t) -> QvIoHandle* {
      QvKernel* k = qvk::Kernel();
      return k->qvIoOpen("qvconio", 7, nullptr, k->userData, "test log");
    };
    ctx_.allocator = alloc_.get();
    savedPI_ = Nodrix_PI;
    savedContext_ = Nodrix_Context;
    savedKernel_ = Nodrix_Kernel;
    Nodrix_PI = &pi_;
    Nodrix_Context = &ctx_;
    Nodrix_Kernel = pi_.kernel;
  }
  void RestoreHost() {
    Nodrix_PI = savedPI_;
    Nodrix_Context = savedContext_;
    Nodrix_Kernel = savedKernel_;
  }

  qvproc::CallAllocator alloc_;
  QvProcInterface pi_{};
  QvProcContext ctx_{};

 private:
  QvProcInterface* savedPI_ = nullptr;
  QvProcContext* savedContext_ = nullptr;
  QvKernel* savedKernel_ = nullptr;
};

}  // namespace nodrix_test

#endif
