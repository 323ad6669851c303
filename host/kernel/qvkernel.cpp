// Assembles the process's one QvKernel from the kernel's services.
#include "qvk.h"
#include "qvk_internal.h"

namespace qvk {

// Builds the table once, through a lambda that initializes a function-local static; every call
// returns that same object's address.
QvKernel* Kernel() {
  static QvKernel kernel = [] {
    QvKernel k{};
    k.version = 0x00030201;
    k.flags = 0;
    k.userData = nullptr;
    // The service objects come from their accessors at that first call, and the remaining members
    // point at the kernel's entry functions.
    k.nls = impl::Nls();
    k.os = impl::Os();
    k.mainTask = impl::MainTask();
    k.qvPoolCreate = impl::PoolCreate;
    k.qvJournalCreate = impl::JournalCreate;
    k.qvEventCreate = impl::EventCreate;
    k.qvLockCreate = impl::LockCreate;
    k.qvThreadCreate = impl::ThreadCreate;
    k.qvTaskCurrent = impl::TaskCurrent;
    k.qvExtLoad = impl::ExtLoad;
    k.qvIoOpen = impl::IoOpen;
    k.qvIoPrintf = impl::IoPrintf;
    k.qvAbort = impl::Abort;
    return k;
  }();
  return &kernel;
}

}  // namespace qvk
