// The program's global operator new and delete: every allocation passes the
// failure injection first (when the process counts operator new,
// qvk::CountOperatorNew), so that the test switches reach std::vector,
// std::string and every other allocation through new, and the code that
// meets std::bad_alloc is tested like the code that meets a null pool block.
// The blocks come from malloc, as the library's own would; under
// AddressSanitizer they come from the sanitizer's operator new and go back
// through its delete (the next definitions after the program's), so that it
// still knows each block's kind and reports a delete that does not match its
// new. A program that turns the counting on links these (CountOperatorNew
// lives here, so this object is taken from the kernel library even where a
// runtime linked first, such as the sanitizers', defines operator new); a
// module's new resolves to them through the program.
#include <cstdlib>
#include <new>

#include "qvk.h"
#include "qvkcore.h"

#if defined(__SANITIZE_ADDRESS__)
#define QV_NEW_FROM_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_NEW_FROM_SANITIZER 1
#endif
#endif

#ifdef QV_NEW_FROM_SANITIZER
#include <dlfcn.h>
#endif

namespace {

[[noreturn]] void NoMemory() { throw std::bad_alloc(); }

#ifdef QV_NEW_FROM_SANITIZER

// The sanitizer runtime's operators, found once; `ok` only when every one
// was found (a runtime linked into the program itself has none to find, and
// then malloc and free serve, as in other builds).
struct NextOperators {
  void* (*newOne)(std::size_t);
  void* (*newArray)(std::size_t);
  void* (*newOneAligned)(std::size_t, std::align_val_t);
  void* (*newArrayAligned)(std::size_t, std::align_val_t);
  void (*deleteOne)(void*);
  void (*deleteArray)(void*);
  void (*deleteOneSized)(void*, std::size_t);
  void (*deleteArraySized)(void*, std::size_t);
  void (*deleteOneAligned)(void*, std::align_val_t);
  void (*deleteArrayAligned)(void*, std::align_val_t);
  void (*deleteOneSizedAligned)(void*, std::size_t, std::align_val_t);
  void (*deleteArraySizedAligned)(void*, std::size_t, std::align_val_t);
  bool ok;
};

template <typename F>
void Find(F* f, const char* name, bool* ok) {
  *f = reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
  *ok = *ok && *f != nullptr;
}

const NextOperators& Next() {
  static const NextOperators next = [] {
    NextOperators n{};
    n.ok = true;
    Find(&n.newOne, "_Znwm", &n.ok);
    Find(&n.newArray, "_Znam", &n.ok);
    Find(&n.newOneAligned, "_ZnwmSt11align_val_t", &n.ok);
    Find(&n.newArrayAligned, "_ZnamSt11align_val_t", &n.ok);
    Find(&n.deleteOne, "_ZdlPv", &n.ok);
    Find(&n.deleteArray, "_ZdaPv", &n.ok);
    Find(&n.deleteOneSized, "_ZdlPvm", &n.ok);
    Find(&n.deleteArraySized, "_ZdaPvm", &n.ok);
    Find(&n.deleteOneAligned, "_ZdlPvSt11align_val_t", &n.ok);
    Find(&n.deleteArrayAligned, "_ZdaPvSt11align_val_t", &n.ok);
    Find(&n.deleteOneSizedAligned, "_ZdlPvmSt11align_val_t", &n.ok);
    Find(&n.deleteArraySizedAligned, "_ZdaPvmSt11align_val_t", &n.ok);
    return n;
  }();
  return next;
}

#endif

// `array`: for new[] (the sanitizer tells the two kinds apart).
void* Allocate(std::size_t n, [[maybe_unused]] bool array) {
  if (qvk::core::NewFault(n)) NoMemory();
#ifdef QV_NEW_FROM_SANITIZER
  if (const NextOperators& next = Next(); next.ok) return array ? next.newArray(n) : next.newOne(n);
#endif
  if (n == 0) n = 1;
  for (;;) {
    if (void* p = std::malloc(n)) return p;
    std::new_handler h = std::get_new_handler();
    if (h == nullptr) NoMemory();
    h();
  }
}

void* AllocateAligned(std::size_t n, std::align_val_t al, [[maybe_unused]] bool array) {
  if (qvk::core::NewFault(n)) NoMemory();
#ifdef QV_NEW_FROM_SANITIZER
  if (const NextOperators& next = Next(); next.ok)
    return array ? next.newArrayAligned(n, al) : next.newOneAligned(n, al);
#endif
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

void* operator new(std::size_t n) { return Allocate(n, false); }
void* operator new[](std::size_t n) { return Allocate(n, true); }
void* operator new(std::size_t n, std::align_val_t al) { return AllocateAligned(n, al, false); }
void* operator new[](std::size_t n, std::align_val_t al) { return AllocateAligned(n, al, true); }

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n, false);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n, true);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(n, al, false);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, std::align_val_t al, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(n, al, true);
  } catch (...) {
    return nullptr;
  }
}

// A block goes back the way it came: through the sanitizer's delete of the
// same kind, or to free.
#ifdef QV_NEW_FROM_SANITIZER
#define QV_RELEASE(call)                                \
  do {                                                  \
    if (const NextOperators& next = Next(); next.ok) {  \
      next.call;                                        \
      return;                                           \
    }                                                   \
  } while (0)
#else
#define QV_RELEASE(call) \
  do {                   \
  } while (0)
#endif

void operator delete(void* p) noexcept {
  QV_RELEASE(deleteOne(p));
  std::free(p);
}
void operator delete[](void* p) noexcept {
  QV_RELEASE(deleteArray(p));
  std::free(p);
}
void operator delete(void* p, [[maybe_unused]] std::size_t n) noexcept {
  QV_RELEASE(deleteOneSized(p, n));
  std::free(p);
}
void operator delete[](void* p, [[maybe_unused]] std::size_t n) noexcept {
  QV_RELEASE(deleteArraySized(p, n));
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  QV_RELEASE(deleteOne(p));
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  QV_RELEASE(deleteArray(p));
  std::free(p);
}
void operator delete(void* p, [[maybe_unused]] std::align_val_t al) noexcept {
  QV_RELEASE(deleteOneAligned(p, al));
  std::free(p);
}
void operator delete[](void* p, [[maybe_unused]] std::align_val_t al) noexcept {
  QV_RELEASE(deleteArrayAligned(p, al));
  std::free(p);
}
void operator delete(void* p, [[maybe_unused]] std::size_t n, [[maybe_unused]] std::align_val_t al) noexcept {
  QV_RELEASE(deleteOneSizedAligned(p, n, al));
  std::free(p);
}
void operator delete[](void* p, [[maybe_unused]] std::size_t n, [[maybe_unused]] std::align_val_t al) noexcept {
  QV_RELEASE(deleteArraySizedAligned(p, n, al));
  std::free(p);
}
void operator delete(void* p, [[maybe_unused]] std::align_val_t al, const std::nothrow_t&) noexcept {
  QV_RELEASE(deleteOneAligned(p, al));
  std::free(p);
}
void operator delete[](void* p, [[maybe_unused]] std::align_val_t al, const std::nothrow_t&) noexcept {
  QV_RELEASE(deleteArrayAligned(p, al));
  std::free(p);
}
