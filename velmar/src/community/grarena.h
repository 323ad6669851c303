// The pools and the bump arena the community code allocates from.
#ifndef VELMAR_GRARENA_H
#define VELMAR_GRARENA_H

#include <cstddef>
#include <cstdint>

#include "qv/hostglue.h"

// A new pool of the kernel named `name`; null when there is no kernel or it
// refuses.
inline QvPool* NewPool(const char* name) {
  QvKernel* k = Host_Kernel();
  QvPoolDesc desc{};
  return k != nullptr ? k->qvPoolCreate(&desc, nullptr, name) : nullptr;
}

// A pool of NewPool destroyed with the scope; get() is null when the pool
// could not be had.
class ScopedPool {
 public:
  explicit ScopedPool(const char* name) : pool_(NewPool(name)) {}
  ~ScopedPool() { qvPoolDestroy(pool_); }
  ScopedPool(const ScopedPool&) = delete;
  ScopedPool& operator=(const ScopedPool&) = delete;
  QvPool* get() const { return pool_; }

 private:
  QvPool* pool_;
};

// A bump allocator over a pool: requests rounded up to 8 bytes; a request
// that does not fit takes a new chunk of max(1,000,000, request) bytes and
// abandons the rest of the old one; nothing is given back before the pool is
// destroyed.
struct CommArena {
  char* cur;
  char* end;
  int64_t pieceSize;  // the last request, rounded
  int64_t chunkSize;  // the current chunk's size
};

inline constexpr int64_t kCommArenaChunk = 1000000;

// `bytes` from the arena, zero-filled when asked (only the request is
// cleared); null when the pool refuses.
void* CommArena_Alloc(QvPool* pool, CommArena* arena, size_t bytes, bool zero);

#endif
