// Named memory pools. Each block carries a small header that names its pool
// and links it into the pool's circular list, so qvmFree needs only the block
// and qvPoolDestroy frees whatever is still allocated. Blocks come straight
// from malloc, large ones from their own mapping; alloc, free and realloc do
// no work per block held.
#include <sys/mman.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "qvk.h"
#include "qvk_internal.h"
#include "qvkcore.h"

namespace qvk::impl {
namespace {

struct Pool;

struct BlockHeader {
  BlockHeader* prev;
  BlockHeader* next;
  Pool* pool;
  uint64_t size;  // bytes asked for
};
// The header keeps the block behind it on malloc's 16-byte alignment.
static_assert(sizeof(BlockHeader) % 16 == 0);
static_assert(alignof(std::max_align_t) >= 16);

struct Pool : QvPool {
  BlockHeader list;  // sentinel of the circular block list
  int64_t inUse = 0;
  int64_t peak = 0;
  int64_t kind = 0;  // descriptor word0: 1 for an engine instance pool
  std::string name;
};

inline BlockHeader* HeaderOf(void* block) { return static_cast<BlockHeader*>(block) - 1; }
inline void* BlockOf(BlockHeader* h) { return h + 1; }

inline void Link(Pool* p, BlockHeader* h) {
  h->prev = &p->list;
  h->next = p->list.next;
  p->list.next->prev = h;
  p->list.next = h;
}

inline void Unlink(BlockHeader* h) {
  h->prev->next = h->next;
  h->next->prev = h->prev;
}

inline void AddUsage(Pool* p, int64_t delta) {
  p->inUse += delta;
  if (p->inUse > p->peak) p->peak = p->inUse;
}

inline bool TooLarge(size_t size) { return size > SIZE_MAX - sizeof(BlockHeader); }

// Large blocks (graph arrays of millions of entries, written in random order)
// are mapped directly, 2 MB aligned and rounded up to whole 2 MB pages, and
// ask for transparent huge pages: one fault per 2 MB instead of per 4 KB,
// which on a virtual machine is most of the cost of fresh memory, and no
// partial huge page at either end. Fresh mappings are zero, so such a block
// is never cleared by hand. Whether a block is mapped follows from its size
// alone. Under the sanitizers every block comes from malloc, so they see all.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr size_t kMapFrom = SIZE_MAX;
#else
constexpr size_t kMapFrom = size_t{4} << 20;
#endif
constexpr size_t kHugePage = size_t{2} << 20;

inline bool Mapped(uint64_t size) { return size >= kMapFrom; }
inline size_t MapLength(uint64_t size) { return (sizeof(BlockHeader) + size + kHugePage - 1) & ~(kHugePage - 1); }

BlockHeader* MapBlock(size_t size) {
  const size_t len = MapLength(size);
  void* raw = mmap(nullptr, len + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto a = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t base = (a + kHugePage - 1) & ~(kHugePage - 1);
  if (base > a) (void)munmap(raw, base - a);
  (void)munmap(reinterpret_cast<void*>(base + len), a + kHugePage - base);
  (void)madvise(reinterpret_cast<void*>(base), len, MADV_HUGEPAGE);  // a hint; failure changes nothing
  return reinterpret_cast<BlockHeader*>(base);
}

inline void Release(BlockHeader* h) {
  if (Mapped(h->size))
    (void)munmap(h, MapLength(h->size));
  else
    std::free(h);
}

void* PoolAlloc(QvPool* qp, size_t size, uint32_t flags) {
  if (qp == nullptr) return nullptr;
  auto* p = static_cast<Pool*>(qp);
  if (core::PoolFault(size) || TooLarge(size)) return nullptr;
  // calloc skips the clearing of fresh pages, which the system gives zeroed.
  const size_t total = sizeof(BlockHeader) + size;
  auto* h = Mapped(size)                     ? MapBlock(size)
            : (flags & QV_ALLOC_ZERO) != 0 ? static_cast<BlockHeader*>(std::calloc(1, total))
                                           : static_cast<BlockHeader*>(std::malloc(total));
  if (h == nullptr) return nullptr;
  h->pool = p;
  h->size = size;
  Link(p, h);
  AddUsage(p, static_cast<int64_t>(size));
  return BlockOf(h);
}

void PoolFree(QvPool* /*pool: found from the block*/, void* block) {
  if (block == nullptr) return;
  BlockHeader* h = HeaderOf(block);
  Unlink(h);
  AddUsage(h->pool, -static_cast<int64_t>(h->size));
  Release(h);
}

// A mapped block that keeps its mapping length, or that shrinks, stays where
// it is; one that grows tries to extend its mapping in place.
BlockHeader* ResizeMapped(BlockHeader* old, size_t size) {
  const size_t oldLen = MapLength(old->size), len = MapLength(size);
  if (len == oldLen) return old;
  if (len < oldLen) {
    (void)munmap(reinterpret_cast<char*>(old) + len, oldLen - len);
    return old;
  }
  return mremap(old, oldLen, len, 0) != MAP_FAILED ? old : nullptr;
}

void* PoolRealloc(QvPool* qp, void* block, size_t size, uint32_t flags) {
  if (block == nullptr) return PoolAlloc(qp, size, flags);
  BlockHeader* old = HeaderOf(block);
  Pool* p = old->pool;
  if (core::PoolFault(size) || TooLarge(size)) return nullptr;
  const uint64_t oldSize = old->size;
  BlockHeader* h = nullptr;
  uint64_t dirtyEnd = size;  // bytes past it are known to be zero
  if (!Mapped(oldSize) && !Mapped(size)) {
    h = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + size));
  } else {
    if (Mapped(oldSize) && Mapped(size)) {
      h = ResizeMapped(old, size);
      if (h != nullptr) dirtyEnd = std::min<uint64_t>(size, MapLength(oldSize) - sizeof(BlockHeader));
    }
    // Between the two kinds, or a mapping that cannot grow in place: a new
    // block and a copy.
    if (h == nullptr) h = Mapped(size) ? MapBlock(size) : static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
    if (h != nullptr && h != old) {
      std::memcpy(h, old, sizeof(BlockHeader) + std::min<uint64_t>(size, oldSize));
      Release(old);
      if (Mapped(size)) dirtyEnd = std::min<uint64_t>(size, oldSize);
    }
  }
  // On failure the old block stays valid and linked, as with C realloc.
  if (h == nullptr) return nullptr;
  // The neighbours are relinked to wherever the header is now.
  h->prev->next = h;
  h->next->prev = h;
  h->size = size;
  AddUsage(p, static_cast<int64_t>(size) - static_cast<int64_t>(oldSize));
  if ((flags & QV_ALLOC_ZERO) != 0 && dirtyEnd > oldSize)
    std::memset(static_cast<char*>(BlockOf(h)) + oldSize, 0, dirtyEnd - oldSize);
  return BlockOf(h);
}

int32_t PoolDestroy(QvPool* qp) {
  if (qp == nullptr) return QV_OK;
  auto* p = static_cast<Pool*>(qp);
  BlockHeader* h = p->list.next;
  while (h != &p->list) {
    BlockHeader* next = h->next;
    Release(h);
    h = next;
  }
  delete p;
  return QV_OK;
}

int32_t PoolUsage(QvPool* qp, int64_t* inUse, int64_t* peak) {
  if (qp == nullptr) return QV_NOOBJECT;
  auto* p = static_cast<Pool*>(qp);
  if (inUse != nullptr) *inUse = p->inUse;
  if (peak != nullptr) *peak = p->peak;
  return QV_OK;
}

constexpr QvPoolOps kPoolOps = {
    .qvmAlloc = PoolAlloc,
    .qvmFree = PoolFree,
    .qvmRealloc = PoolRealloc,
    .qvPoolDestroy = PoolDestroy,
    .qvPoolUsage = PoolUsage,
};

}  // namespace

// Pools share no state, so creating and destroying them is safe from any thread.
QvPool* PoolCreate(const QvPoolDesc* desc, QvJournal* errSink, const char* name) {
  auto* p = new (std::nothrow) Pool;
  if (p == nullptr) {
    core::SinkStatus(errSink, QV_NOMEM);
    return nullptr;
  }
  p->ops = &kPoolOps;
  p->list.prev = p->list.next = &p->list;
  p->list.pool = p;
  p->list.size = 0;
  p->kind = desc != nullptr ? desc->word0 : 0;
  try {
    if (name != nullptr) p->name = name;
  } catch (...) {
    delete p;
    core::SinkStatus(errSink, QV_NOMEM);
    return nullptr;
  }
  return p;
}

}  // namespace qvk::impl
