// Named memory pools. Each block carries a small header that names its pool
// and links it into the pool's circular list, so qvmFree needs only the block
// and qvPoolDestroy frees whatever is still allocated. Blocks come straight
// from malloc; every alloc, free and realloc is O(1).
#include <sys/mman.h>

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
// ask for transparent huge pages: one fault and one TLB entry per 2 MB
// instead of per 4 KB. Only whole huge pages inside the block are advised;
// the advice is a hint and its failure changes nothing.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kHugeFrom = size_t{8} << 20;

inline void AdviseHuge(void* start, size_t bytes) {
  if (bytes < kHugeFrom) return;
  const auto a = reinterpret_cast<uintptr_t>(start);
  const uintptr_t lo = (a + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t hi = (a + bytes) & ~(kHugePage - 1);
  if (hi > lo) (void)madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
}

void* PoolAlloc(QvPool* qp, size_t size, uint32_t flags) {
  if (qp == nullptr) return nullptr;
  auto* p = static_cast<Pool*>(qp);
  if (core::PoolFault(size) || TooLarge(size)) return nullptr;
  // calloc skips the clearing of fresh pages, which the system gives zeroed.
  const size_t total = sizeof(BlockHeader) + size;
  auto* h = static_cast<BlockHeader*>((flags & QV_ALLOC_ZERO) != 0 ? std::calloc(1, total) : std::malloc(total));
  if (h == nullptr) return nullptr;
  AdviseHuge(h, total);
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
  std::free(h);
}

void* PoolRealloc(QvPool* qp, void* block, size_t size, uint32_t flags) {
  if (block == nullptr) return PoolAlloc(qp, size, flags);
  BlockHeader* old = HeaderOf(block);
  Pool* p = old->pool;
  if (core::PoolFault(size) || TooLarge(size)) return nullptr;
  const uint64_t oldSize = old->size;
  // The neighbours are relinked to wherever realloc puts the header; on
  // failure the old block stays valid and linked, as with C realloc.
  auto* h = static_cast<BlockHeader*>(std::realloc(old, sizeof(BlockHeader) + size));
  if (h == nullptr) return nullptr;
  if (h != old) AdviseHuge(h, sizeof(BlockHeader) + size);
  h->prev->next = h;
  h->next->prev = h;
  h->size = size;
  AddUsage(p, static_cast<int64_t>(size) - static_cast<int64_t>(oldSize));
  if ((flags & QV_ALLOC_ZERO) != 0 && size > oldSize)
    std::memset(static_cast<char*>(BlockOf(h)) + oldSize, 0, size - oldSize);
  return BlockOf(h);
}

int32_t PoolDestroy(QvPool* qp) {
  if (qp == nullptr) return QV_OK;
  auto* p = static_cast<Pool*>(qp);
  BlockHeader* h = p->list.next;
  while (h != &p->list) {
    BlockHeader* next = h->next;
    std::free(h);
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
