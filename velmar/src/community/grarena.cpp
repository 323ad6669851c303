// The community code's bump arena (see grarena.h).
#include "community/grarena.h"

#include <algorithm>
#include <cstring>

// Rounds the request up to a multiple of 8 (13 bytes becomes 16; 0 becomes 8) and bumps `cur` by
// that much. When the current chunk cannot hold it, a new chunk of max(kCommArenaChunk, need)
// replaces it and the old remainder is abandoned. Returns null, with the arena unchanged, when the
// pool or arena is null or the pool refuses.
void* CommArena_Alloc(QvPool* pool, CommArena* arena, size_t bytes, bool zero) {
  if (pool == nullptr || arena == nullptr) return nullptr;
  const size_t need = (std::max<size_t>(bytes, 1) + 7) & ~size_t{7};
  if (arena->cur == nullptr || static_cast<size_t>(arena->end - arena->cur) < need) {
    const size_t chunk = std::max<size_t>(kCommArenaChunk, need);
    char* block = static_cast<char*>(qvmAlloc(pool, chunk, 0));
    if (block == nullptr) return nullptr;
    arena->cur = block;
    arena->end = block + chunk;
    arena->chunkSize = static_cast<int64_t>(chunk);
  }
  void* p = arena->cur;
  arena->cur += need;
  arena->pieceSize = static_cast<int64_t>(need);
  if (zero) std::memset(p, 0, bytes);
  return p;
}
