// The host extension qveaa: associative maps from byte keys to 4-byte values.
//
// A map is an open-addressing hash table with linear probing, kept at most
// three quarters full. Each slot holds the key's 32-bit hash, its length and
// a pointer to its record in an arena: the 4-byte value followed by the key's
// bytes. Records never move, so a value pointer handed out by lookup stays
// valid until the map is cleared or released; growing the table moves only
// the 16-byte slots. The table, the arena chunks and the map itself come from
// the map's own kernel pool, so releasing the map is one pool destroy, and the
// kernel's allocation fault injection reaches every allocation here.
#include <cstring>

#include "qv/hostglue.h"

namespace {

struct Slot {
  const unsigned char* record;  // null: empty slot
  uint32_t hash;
  int32_t keyLen;
};
static_assert(sizeof(Slot) == 16);

struct Chunk {
  Chunk* next;
  size_t size;  // bytes of data after the header
};

constexpr uint64_t kInitialSlots = 16;
constexpr uint64_t kMaxSlots = uint64_t{1} << 31;
constexpr size_t kFirstChunk = 4096;
constexpr size_t kMaxChunk = size_t{4} << 20;

struct EaaMap {
  QvEaaMap base;
  QvPool* pool;
  int32_t keyLen;  // longest key accepted
  int32_t count;
  uint64_t capacity;  // slots, a power of two
  Slot* slots;
  Chunk* chunks;         // newest first
  unsigned char* free;   // next free byte in the newest chunk
  size_t freeBytes;
  size_t nextChunk;
};

EaaMap* AsMap(QvEaaMap* m) { return reinterpret_cast<EaaMap*>(m); }

inline uint64_t Load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline uint64_t Rotl(uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

inline uint64_t MixKey(uint64_t k) {
  k *= 0x87c37b91114253d5ull;
  k = Rotl(k, 31);
  return k * 0x4cf5ad432745937full;
}

// A 64-bit hash of the key's bytes (eight at a time), folded to 32 bits.
uint32_t HashKey(const unsigned char* key, int32_t len) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ (static_cast<uint64_t>(len) * 0xff51afd7ed558ccdull);
  int32_t i = 0;
  for (; i + 8 <= len; i += 8) {
    h ^= MixKey(Load64(key + i));
    h = Rotl(h, 27) * 5 + 0x52dce729;
  }
  if (i < len) {
    uint64_t tail = 0;
    std::memcpy(&tail, key + i, static_cast<size_t>(len - i));
    h ^= MixKey(tail);
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

inline bool SlotHolds(const Slot& s, uint32_t hash, const unsigned char* key, int32_t len) {
  return s.hash == hash && s.keyLen == len &&
         (len == 0 || std::memcmp(s.record + 4, key, static_cast<size_t>(len)) == 0);
}

// The slot holding the key, or the empty slot where it would go.
Slot* Probe(EaaMap* m, uint32_t hash, const unsigned char* key, int32_t len) {
  uint64_t mask = m->capacity - 1;
  for (uint64_t i = hash & mask;; i = (i + 1) & mask) {
    Slot* s = &m->slots[i];
    if (s->record == nullptr || SlotHolds(*s, hash, key, len)) return s;
  }
}

// Doubles the table; the map is unchanged when memory runs out.
bool Grow(EaaMap* m) {
  uint64_t capacity = m->capacity * 2;
  if (capacity > kMaxSlots) return false;
  auto* slots = static_cast<Slot*>(qvmAlloc(m->pool, capacity * sizeof(Slot), QV_ALLOC_ZERO));
  if (slots == nullptr) return false;
  uint64_t mask = capacity - 1;
  for (uint64_t j = 0; j < m->capacity; j++) {
    const Slot& s = m->slots[j];
    if (s.record == nullptr) continue;
    uint64_t i = s.hash & mask;
    while (slots[i].record != nullptr) i = (i + 1) & mask;
    slots[i] = s;
  }
  qvmFree(m->pool, m->slots);
  m->slots = slots;
  m->capacity = capacity;
  return true;
}

// Room for one record of `bytes` (a multiple of 4) in the arena.
unsigned char* ArenaTake(EaaMap* m, size_t bytes) {
  if (m->freeBytes < bytes) {
    size_t size = m->nextChunk;
    if (size < bytes) size = bytes;
    auto* c = static_cast<Chunk*>(qvmAlloc(m->pool, sizeof(Chunk) + size, 0));
    if (c == nullptr) return nullptr;
    c->next = m->chunks;
    c->size = size;
    m->chunks = c;
    m->free = reinterpret_cast<unsigned char*>(c + 1);
    m->freeBytes = size;
    if (m->nextChunk < kMaxChunk) m->nextChunk *= 2;
  }
  unsigned char* p = m->free;
  m->free += bytes;
  m->freeBytes -= bytes;
  return p;
}

bool KeyAcceptable(const EaaMap* m, const void* key, int32_t len) {
  return len >= 0 && len <= m->keyLen && (key != nullptr || len == 0);
}

// Inserts (key -> value): 0 for a new key, QVEAA_DUP (value unchanged) for a
// present one, QVEAA_BADKEY for a key longer than the map's key length,
// QVEAA_NOMEM when memory runs out (the map is then unchanged).
int32_t MapInsert(QvEaaMap* map, int32_t value, const void* key, int32_t keyLen) {
  if (map == nullptr) return QV_ARGERROR;
  EaaMap* m = AsMap(map);
  if (!KeyAcceptable(m, key, keyLen)) return QVEAA_BADKEY;
  auto* k = static_cast<const unsigned char*>(key);
  uint32_t hash = HashKey(k, keyLen);
  Slot* s = Probe(m, hash, k, keyLen);
  if (s->record != nullptr) return QVEAA_DUP;
  if ((static_cast<uint64_t>(m->count) + 1) * 4 > m->capacity * 3) {
    if (m->count == INT32_MAX || !Grow(m)) return QVEAA_NOMEM;
    s = Probe(m, hash, k, keyLen);
  }
  size_t bytes = (4 + static_cast<size_t>(keyLen) + 3) & ~size_t{3};
  unsigned char* rec = ArenaTake(m, bytes);
  if (rec == nullptr) return QVEAA_NOMEM;
  std::memcpy(rec, &value, 4);
  if (keyLen > 0) std::memcpy(rec + 4, k, static_cast<size_t>(keyLen));
  s->record = rec;
  s->hash = hash;
  s->keyLen = keyLen;
  m->count++;
  return 0;
}

// The stored value of the key, or null.
int32_t* MapLookup(QvEaaMap* map, const void* key, int32_t keyLen) {
  if (map == nullptr) return nullptr;
  EaaMap* m = AsMap(map);
  if (!KeyAcceptable(m, key, keyLen)) return nullptr;
  auto* k = static_cast<const unsigned char*>(key);
  Slot* s = Probe(m, HashKey(k, keyLen), k, keyLen);
  // The record is 4-aligned and begins with the value.
  return s->record ? reinterpret_cast<int32_t*>(const_cast<unsigned char*>(s->record)) : nullptr;
}

int32_t MapCount(QvEaaMap* map) { return map ? AsMap(map)->count : 0; }

// Removes every key; the table keeps its size, the arena is given back.
int32_t MapClear(QvEaaMap* map) {
  if (map == nullptr) return QV_ARGERROR;
  EaaMap* m = AsMap(map);
  std::memset(m->slots, 0, m->capacity * sizeof(Slot));
  for (Chunk* c = m->chunks; c != nullptr;) {
    Chunk* next = c->next;
    qvmFree(m->pool, c);
    c = next;
  }
  m->chunks = nullptr;
  m->free = nullptr;
  m->freeBytes = 0;
  m->nextChunk = kFirstChunk;
  m->count = 0;
  return 0;
}

int32_t MapRelease(QvEaaMap* map) {
  if (map == nullptr) return QV_OK;
  return qvPoolDestroy(AsMap(map)->pool);
}

constexpr QvEaaMapOps kMapOps = {
    .insert = MapInsert,
    .lookup = MapLookup,
    .count = MapCount,
    .clear = MapClear,
    .release = MapRelease,
};

// A map for keys of up to keyLen bytes with 4-byte values, in a pool of its
// own named after the map. Null on failure: QV_ARGERROR for a key length
// below 1 or a value length other than 4, QV_NOMEM without memory.
QvEaaMap* EaaCreateMap(QvEaa* eaa, const char* name, int32_t keyLen, int32_t valueLen, void*, int32_t* status) {
  int32_t dummy;
  if (status == nullptr) status = &dummy;
  QvKernel* k = Host_Kernel();
  if (eaa == nullptr || k == nullptr || keyLen < 1 || valueLen != 4) {
    *status = QV_ARGERROR;
    return nullptr;
  }
  QvPoolDesc desc{};
  QvPool* pool = k->qvPoolCreate(&desc, nullptr, name && name[0] ? name : "qveaa_map");
  if (pool == nullptr) {
    *status = QV_NOMEM;
    return nullptr;
  }
  auto* m = static_cast<EaaMap*>(qvmAlloc(pool, sizeof(EaaMap), QV_ALLOC_ZERO));
  Slot* slots = m ? static_cast<Slot*>(qvmAlloc(pool, kInitialSlots * sizeof(Slot), QV_ALLOC_ZERO)) : nullptr;
  if (slots == nullptr) {
    qvPoolDestroy(pool);
    *status = QV_NOMEM;
    return nullptr;
  }
  m->base.ops = &kMapOps;
  m->pool = pool;
  m->keyLen = keyLen;
  m->count = 0;
  m->capacity = kInitialSlots;
  m->slots = slots;
  m->nextChunk = kFirstChunk;
  *status = QV_OK;
  return &m->base;
}

int32_t EaaInterfaceVersion(void*, int64_t* v1, int64_t* v2, int64_t* v3) {
  if (v1) *v1 = 3;
  if (v2) *v2 = 2;
  if (v3) *v3 = 1;
  return QV_OK;
}

int32_t EaaVersion(void*, int64_t* v1, int64_t* v2, int64_t* v3) {
  if (v1) *v1 = 1;
  if (v2) *v2 = 0;
  if (v3) *v3 = 0;
  return QV_OK;
}

// The object lives in its own pool, kept in the header's module word. Maps
// have pools of their own; release them before the object, whose release
// unloads the module's code.
int32_t EaaDestroy(void* obj) {
  if (obj == nullptr) return QV_OK;
  return qvPoolDestroy(static_cast<QvPool*>(static_cast<QvExtHeader*>(obj)->moduleWord));
}

}  // namespace

QV_DEFINE_QVEXTENT

// Entry: creates the QvEaa object; null (with the status in the sink) on failure.
QV_EXPORT void* qveaa(void*, QvJournal* errSink) {
  QvKernel* k = Host_Kernel();
  if (k == nullptr) return nullptr;
  QvPoolDesc desc{};
  QvPool* pool = k->qvPoolCreate(&desc, errSink, "qveaa");
  if (pool == nullptr) return nullptr;
  auto* eaa = static_cast<QvEaa*>(qvmAlloc(pool, sizeof(QvEaa), QV_ALLOC_ZERO));
  if (eaa == nullptr) {
    qvPoolDestroy(pool);
    Jnl_PrintMsg(errSink, QV_LVL_ERROR, QV_NOMEM);
    return nullptr;
  }
  eaa->header.GetInterfaceVersion = EaaInterfaceVersion;
  eaa->header.GetVersion = EaaVersion;
  eaa->header.moduleWord = pool;
  eaa->header.Destroy = EaaDestroy;
  eaa->createMap = EaaCreateMap;
  return eaa;
}
