// The program's global operator new and delete: blocks from malloc, as the
// library's own would be, but every allocation passes the failure injection
// first (when the process counts operator new, qvk::CountOperatorNew), so
// that the test switches reach std::vector, std::string and every other
// allocation through new, and the code that meets std::bad_alloc is tested
// like the code that meets a null pool block. A program that turns the
// counting on links these (CountOperatorNew lives here, so this object is
// taken from the kernel library even where a runtime linked first, such as
// the sanitizers', defines operator new); a module's new resolves to them
// through the program.
#include <cstdlib>
#include <new>

#include "qvk.h"
#include "qvkcore.h"

namespace {

[[noreturn]] void NoMemory() { throw std::bad_alloc(); }

void* Allocate(std::size_t n) {
  if (qvk::core::NewFault(n)) NoMemory();
  if (n == 0) n = 1;
  for (;;) {
    if (void* p = std::malloc(n)) return p;
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) NoMemory();
    h();
  }
}

void* AllocateAligned(std::size_t n, std::align_val_t al) {
  if (qvk::core::NewFault(n)) NoMemory();
  const std::size_t a = static_cast<std::size_t>(al) < sizeof(void*) ? sizeof(void*) : static_cast<std::size_t>(al);
  if (n == 0) n = 1;
  for (;;) {
    void* p = nullptr;
    if (posix_memalign(&p, a, n) == 0) return p;
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) NoMemory();
    h();
  }
}

}  // namespace

void qvk::CountOperatorNew(bool on) { core::gCountNew.store(on, std::memory_order_relaxed); }

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, std::align_val_t al) { return AllocateAligned(n, al); }
void* operator new[](std::size_t n, std::align_val_t al) { return AllocateAligned(n, al); }

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(n, al);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(n, al);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
