// The host extension qveavl: trees of caller records keyed by one or two
// int32 values, walked in ascending key order.
//
// Inside, a tree is a hash table while it is filled and a sorted array while
// it is locked: find-or-insert is one probe of an open-addressing table whose
// 16-byte slots hold the packed key and the record's address, so a lookup of
// a present key touches one slot; locking sorts the (key, record) pairs once
// and the walk reads them in order. Records live in chunks that never move,
// so every record pointer stays valid until the tree is released. The table,
// the chunks, the sorted array and the tree itself come from the tree's own
// kernel pool, so releasing is one pool destroy and the kernel's allocation
// fault injection reaches every allocation here.
#include <algorithm>
#include <cstring>

#include "qv/hostglue.h"
#include "qv/qvstatus.h"

namespace {

struct Slot {
  uint64_t key;  // packed key (see PackKey)
  void* rec;     // null: empty slot
};
static_assert(sizeof(Slot) == 16);

struct Chunk {
  Chunk* next;
  int64_t used;      // records handed out
  int64_t capacity;  // records
  // records follow, 8-byte aligned
};

constexpr uint64_t kInitialSlots = 64;
constexpr int64_t kFirstChunkRecords = 256;
constexpr int64_t kMaxChunkRecords = int64_t{1} << 20;

struct AvlTree {
  QvAvlTree base;
  QvPool* pool;
  QvAvlDesc desc;
  int64_t count;
  uint64_t capacity;  // slots, a power of two
  Slot* slots;
  Chunk* chunks;      // newest first
  int64_t nextChunkRecords;
  Slot* sorted;       // while locked: (order key, record) ascending
  int64_t cursor;     // index in `sorted` of the record last handed out
  bool locked;
};

AvlTree* AsTree(QvAvlTree* t) { return reinterpret_cast<AvlTree*>(t); }

// Keys pack into 64 bits with the sign bits flipped, so that unsigned order
// of the packed value is signed order of the key, first key first.
inline uint64_t PackKey(const AvlTree* t, const int32_t* key) {
  const uint64_t k0 = static_cast<uint32_t>(key[0]) ^ 0x80000000u;
  if (t->desc.nKeys == 1) return k0;
  const uint64_t k1 = static_cast<uint32_t>(key[1]) ^ 0x80000000u;
  return (k0 << 32) | k1;
}

inline uint64_t PackRecordKey(const AvlTree* t, const void* rec) {
  int32_t key[2] = {0, 0};
  std::memcpy(key, static_cast<const char*>(rec) + t->desc.keyOffset, sizeof(int32_t) * t->desc.nKeys);
  return PackKey(t, key);
}

inline uint64_t HashKey(uint64_t k) {
  k ^= k >> 31;
  k *= 0x9e3779b97f4a7c15ull;
  k ^= k >> 29;
  return k;
}

Slot* Probe(AvlTree* t, uint64_t key) {
  const uint64_t mask = t->capacity - 1;
  for (uint64_t i = HashKey(key) & mask;; i = (i + 1) & mask) {
    Slot* s = &t->slots[i];
    if (s->rec == nullptr || s->key == key) return s;
  }
}

// Doubles the table; the tree is unchanged when memory runs out.
bool Grow(AvlTree* t) {
  const uint64_t capacity = t->capacity * 2;
  auto* slots = static_cast<Slot*>(qvmAlloc(t->pool, capacity * sizeof(Slot), QV_ALLOC_ZERO));
  if (slots == nullptr) return false;
  const uint64_t mask = capacity - 1;
  for (uint64_t j = 0; j < t->capacity; j++) {
    const Slot& s = t->slots[j];
    if (s.rec == nullptr) continue;
    uint64_t i = HashKey(s.key) & mask;
    while (slots[i].rec != nullptr) i = (i + 1) & mask;
    slots[i] = s;
  }
  qvmFree(t->pool, t->slots);
  t->slots = slots;
  t->capacity = capacity;
  return true;
}

// Room for one record, zero-filled; null when memory runs out.
void* NewRecord(AvlTree* t) {
  Chunk* c = t->chunks;
  if (c == nullptr || c->used == c->capacity) {
    const int64_t n = t->nextChunkRecords;
    c = static_cast<Chunk*>(
        qvmAlloc(t->pool, sizeof(Chunk) + static_cast<size_t>(n) * static_cast<size_t>(t->desc.recordSize), 0));
    if (c == nullptr) return nullptr;
    c->next = t->chunks;
    c->used = 0;
    c->capacity = n;
    t->chunks = c;
    t->nextChunkRecords = std::min(n * 2, kMaxChunkRecords);
  }
  char* rec = reinterpret_cast<char*>(c + 1) + c->used * t->desc.recordSize;
  std::memset(rec, 0, static_cast<size_t>(t->desc.recordSize));
  return rec;
}

void* TreeFindOrInsert(QvAvlTree* tree, const int32_t* key, int32_t* isNew, int32_t* status) {
  int32_t dummyNew, dummyStatus;
  if (isNew == nullptr) isNew = &dummyNew;
  if (status == nullptr) status = &dummyStatus;
  *isNew = 0;
  if (tree == nullptr || key == nullptr || AsTree(tree)->locked) {
    *status = QV_ARGERROR;
    return nullptr;
  }
  AvlTree* t = AsTree(tree);
  const uint64_t packed = PackKey(t, key);
  Slot* s = Probe(t, packed);
  if (s->rec != nullptr) {
    *status = QV_OK;
    return s->rec;
  }
  // Kept at most half full: probes stay short.
  if (static_cast<uint64_t>(t->count + 1) * 2 > t->capacity) {
    if (!Grow(t)) {
      *status = QV_NOMEM;
      return nullptr;
    }
    s = Probe(t, packed);
  }
  char* rec = static_cast<char*>(NewRecord(t));
  if (rec == nullptr) {
    *status = QV_NOMEM;
    return nullptr;
  }
  t->chunks->used++;
  std::memcpy(rec + t->desc.keyOffset, key, sizeof(int32_t) * t->desc.nKeys);
  s->key = packed;
  s->rec = rec;
  t->count++;
  *isNew = 1;
  *status = QV_OK;
  return rec;
}

int64_t TreeCount(QvAvlTree* tree) { return tree ? AsTree(tree)->count : 0; }

// Sorts the records by key into one array; QV_NOMEM leaves the tree unlocked.
int32_t TreeLock(QvAvlTree* tree) {
  if (tree == nullptr) return QV_ARGERROR;
  AvlTree* t = AsTree(tree);
  if (t->locked) return QV_OK;
  auto* sorted =
      static_cast<Slot*>(qvmAlloc(t->pool, static_cast<size_t>(std::max<int64_t>(t->count, 1)) * sizeof(Slot), 0));
  if (sorted == nullptr) return QV_NOMEM;
  int64_t n = 0;
  for (uint64_t j = 0; j < t->capacity; j++)
    if (t->slots[j].rec != nullptr) sorted[n++] = t->slots[j];
  std::sort(sorted, sorted + n, [](const Slot& a, const Slot& b) { return a.key < b.key; });
  t->sorted = sorted;
  t->cursor = -1;
  t->locked = true;
  return QV_OK;
}

void* TreeFirst(QvAvlTree* tree) {
  if (tree == nullptr || !AsTree(tree)->locked) return nullptr;
  AvlTree* t = AsTree(tree);
  t->cursor = t->count > 0 ? 0 : -1;
  return t->count > 0 ? t->sorted[0].rec : nullptr;
}

// The record after `record`: the cursor's successor when `record` is the one
// last handed out, else found by its key.
void* TreeNext(QvAvlTree* tree, const void* record) {
  if (tree == nullptr || record == nullptr || !AsTree(tree)->locked) return nullptr;
  AvlTree* t = AsTree(tree);
  int64_t at = t->cursor;
  if (at < 0 || at >= t->count || t->sorted[at].rec != record) {
    const uint64_t key = PackRecordKey(t, record);
    const Slot* hit = std::lower_bound(t->sorted, t->sorted + t->count, key,
                                       [](const Slot& s, uint64_t k) { return s.key < k; });
    if (hit == t->sorted + t->count || hit->rec != record) return nullptr;
    at = hit - t->sorted;
  }
  if (at + 1 >= t->count) {
    t->cursor = t->count;
    return nullptr;
  }
  t->cursor = at + 1;
  return t->sorted[at + 1].rec;
}

int32_t TreeUnlock(QvAvlTree* tree) {
  if (tree == nullptr) return QV_ARGERROR;
  AvlTree* t = AsTree(tree);
  if (t->sorted != nullptr) qvmFree(t->pool, t->sorted);
  t->sorted = nullptr;
  t->locked = false;
  return QV_OK;
}

int32_t TreeRelease(QvAvlTree* tree) {
  if (tree == nullptr) return QV_OK;
  return qvPoolDestroy(AsTree(tree)->pool);
}

constexpr QvAvlTreeOps kTreeOps = {
    .findOrInsert = TreeFindOrInsert,
    .count = TreeCount,
    .lock = TreeLock,
    .first = TreeFirst,
    .next = TreeNext,
    .unlock = TreeUnlock,
    .release = TreeRelease,
};

bool DescAcceptable(const QvAvlDesc* d) {
  if (d == nullptr || (d->nKeys != 1 && d->nKeys != 2) || d->keyOffset < 16 || d->keyOffset % 4 != 0) return false;
  const int64_t keyEnd = int64_t{d->keyOffset} + 4 * int64_t{d->nKeys};
  return d->recordSize >= keyEnd && d->recordSize % 8 == 0 && d->recordSize <= (1 << 20);
}

QvAvlTree* EavlCreateTree(QvEavl* eavl, const char* name, const QvAvlDesc* desc, int32_t* status) {
  int32_t dummy;
  if (status == nullptr) status = &dummy;
  QvKernel* k = Host_Kernel();
  if (eavl == nullptr || k == nullptr || !DescAcceptable(desc)) {
    *status = QV_ARGERROR;
    return nullptr;
  }
  QvPoolDesc pd{};
  QvPool* pool = k->qvPoolCreate(&pd, nullptr, name && name[0] ? name : "qveavl_tree");
  if (pool == nullptr) {
    *status = QV_NOMEM;
    return nullptr;
  }
  auto* t = static_cast<AvlTree*>(qvmAlloc(pool, sizeof(AvlTree), QV_ALLOC_ZERO));
  Slot* slots = t ? static_cast<Slot*>(qvmAlloc(pool, kInitialSlots * sizeof(Slot), QV_ALLOC_ZERO)) : nullptr;
  if (slots == nullptr) {
    qvPoolDestroy(pool);
    *status = QV_NOMEM;
    return nullptr;
  }
  t->base.ops = &kTreeOps;
  t->pool = pool;
  t->desc = *desc;
  t->capacity = kInitialSlots;
  t->slots = slots;
  t->nextChunkRecords = kFirstChunkRecords;
  *status = QV_OK;
  return &t->base;
}

int32_t EavlInterfaceVersion(void*, int64_t* v1, int64_t* v2, int64_t* v3) {
  if (v1) *v1 = 3;
  if (v2) *v2 = 2;
  if (v3) *v3 = 1;
  return QV_OK;
}

int32_t EavlVersion(void*, int64_t* v1, int64_t* v2, int64_t* v3) {
  if (v1) *v1 = 1;
  if (v2) *v2 = 0;
  if (v3) *v3 = 0;
  return QV_OK;
}

// Trees have pools of their own; release them before the object.
int32_t EavlDestroy(void* obj) {
  if (obj == nullptr) return QV_OK;
  return qvPoolDestroy(static_cast<QvPool*>(static_cast<QvExtHeader*>(obj)->moduleWord));
}

}  // namespace

QV_DEFINE_QVEXTENT

// Entry: creates the QvEavl object; null (with the status in the sink) on failure.
QV_EXPORT void* qveavl(void*, QvJournal* errSink) {
  QvKernel* k = Host_Kernel();
  if (k == nullptr) return nullptr;
  QvPoolDesc desc{};
  QvPool* pool = k->qvPoolCreate(&desc, errSink, "qveavl");
  if (pool == nullptr) return nullptr;
  auto* eavl = static_cast<QvEavl*>(qvmAlloc(pool, sizeof(QvEavl), QV_ALLOC_ZERO));
  if (eavl == nullptr) {
    qvPoolDestroy(pool);
    Jnl_PrintMsg(errSink, QV_LVL_ERROR, QV_NOMEM);
    return nullptr;
  }
  eavl->header.GetInterfaceVersion = EavlInterfaceVersion;
  eavl->header.GetVersion = EavlVersion;
  eavl->header.moduleWord = pool;
  eavl->header.Destroy = EavlDestroy;
  eavl->createTree = EavlCreateTree;
  return eavl;
}
