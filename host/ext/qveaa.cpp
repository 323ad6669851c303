// The host extension qveaa: associative maps from byte keys to 4-byte values.
//
// A map is an open-addressing hash table with linear probing, kept at most
// three quarters full. A slot is 8 bytes: the key's 32-bit hash and the place
// of its record in the arena, one growing block holding the records in
// insertion order: the 4-byte value, the key's length and the key's bytes,
// padded to 4 bytes. Small slots keep the table dense, which is what a lookup
// in a map of millions of keys pays for (one cache miss in the table, one in
// the arena); growing the table reads only the slots. The table, the arena
// and the map itself come from the map's own kernel pool, so releasing the map
// is one pool destroy, and the kernel's allocation fault injection reaches
// every allocation here.
#include <cstring>

#include "qv/hostglue.h"

namespace {

struct Slot {
  uint32_t hash;
  uint32_t ref;  // record offset in 4-byte units; 0: empty slot
};
static_assert(sizeof(Slot) == 8);

constexpr uint64_t kInitialSlots = 16;
constexpr uint64_t kMaxSlots = uint64_t{1} << 32;
constexpr uint64_t kMaxArenaUnits = uint64_t{1} << 32;  // offsets fit the slot's 32 bits
constexpr uint64_t kFirstArenaUnits = 1024;
constexpr uint32_t kRecordHeader = 8;  // value, key length

struct EaaMap {
  QvEaaMap base;
  QvPool* pool;
  int32_t keyLen;  // longest key accepted
  int32_t count;
  uint64_t capacity;  // slots, a power of two
  Slot* slots;
  uint32_t* arena;     // records; unit 0 is never used, so ref 0 means empty
  uint64_t arenaUsed;  // units in use
  uint64_t arenaCap;   // units allocated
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
    for (int32_t j = len - 1; j >= i; j--) tail = (tail << 8) | key[j];
    h ^= MixKey(tail);
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<uint32_t>(h);
}

inline uint32_t* Record(const EaaMap* m, uint32_t ref) { return m->arena + ref; }

inline bool SlotHolds(const EaaMap* m, const Slot& s, uint32_t hash, const unsigned char* key, int32_t len) {
  if (s.hash != hash) return false;
  const uint32_t* rec = Record(m, s.ref);
  return static_cast<int32_t>(rec[1]) == len &&
         (len == 0 || std::memcmp(rec + 2, key, static_cast<size_t>(len)) == 0);
}

// The slot holding the key, or the empty slot where it would go.
Slot* Probe(EaaMap* m, uint32_t hash, const unsigned char* key, int32_t len) {
  uint64_t mask = m->capacity - 1;
  for (uint64_t i = hash & mask;; i = (i + 1) & mask) {
    Slot* s = &m->slots[i];
    if (s->ref == 0 || SlotHolds(m, *s, hash, key, len)) return s;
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
    if (s.ref == 0) continue;
    uint64_t i = s.hash & mask;
    while (slots[i].ref != 0) i = (i + 1) & mask;
    slots[i] = s;
  }
  qvmFree(m->pool, m->slots);
  m->slots = slots;
  m->capacity = capacity;
  return true;
}

// Room for `units` more 4-byte units in the arena, which doubles when full;
// false (arena unchanged) when memory runs out.
bool ArenaReserve(EaaMap* m, uint64_t units) {
  uint64_t need = m->arenaUsed + units;
  if (need <= m->arenaCap) return true;
  if (need > kMaxArenaUnits) return false;
  uint64_t cap = m->arenaCap ? m->arenaCap : kFirstArenaUnits;
  while (cap < need) cap *= 2;
  if (cap > kMaxArenaUnits) cap = kMaxArenaUnits;
  auto* arena = static_cast<uint32_t*>(qvmRealloc(m->pool, m->arena, cap * 4, 0));
  if (arena == nullptr) return false;
  m->arena = arena;
  m->arenaCap = cap;
  if (m->arenaUsed == 0) m->arenaUsed = 1;  // unit 0 stays unused
  return true;
}

bool KeyAcceptable(const EaaMap* m, const void* key, int32_t len) {
  return len >= 0 && len <= m->keyLen && (key != nullptr || len == 0);
}

// Inserts (key -> value): 0 for a new key, QVEAA_DUP (value unchanged) for a
// present one, QVEAA_BADKEY for a key longer than the map's key length,
// QVEAA_NOMEM when memory runs out (the map then holds what it held before).
int32_t MapInsert(QvEaaMap* map, int32_t value, const void* key, int32_t keyLen) {
  if (map == nullptr) return QV_ARGERROR;
  EaaMap* m = AsMap(map);
  if (!KeyAcceptable(m, key, keyLen)) return QVEAA_BADKEY;
  auto* k = static_cast<const unsigned char*>(key);
  uint32_t hash = HashKey(k, keyLen);
  Slot* s = Probe(m, hash, k, keyLen);
  if (s->ref != 0) return QVEAA_DUP;
  uint64_t units = (kRecordHeader + static_cast<uint64_t>(keyLen) + 3) / 4;
  if (!ArenaReserve(m, units + 1)) return QVEAA_NOMEM;  // +1: the unused unit 0 on first use
  if ((static_cast<uint64_t>(m->count) + 1) * 4 > m->capacity * 3) {
    if (m->count == INT32_MAX || !Grow(m)) return QVEAA_NOMEM;
    s = Probe(m, hash, k, keyLen);
  }
  uint32_t ref = static_cast<uint32_t>(m->arenaUsed);
  uint32_t* rec = Record(m, ref);
  rec[units - 1] = 0;  // zero the padding
  rec[0] = static_cast<uint32_t>(value);
  rec[1] = static_cast<uint32_t>(keyLen);
  if (keyLen > 0) std::memcpy(rec + 2, k, static_cast<size_t>(keyLen));
  m->arenaUsed += units;
  s->hash = hash;
  s->ref = ref;
  m->count++;
  return 0;
}

// The stored value of the key (valid until the next insert or clear), or null.
int32_t* MapLookup(QvEaaMap* map, const void* key, int32_t keyLen) {
  if (map == nullptr) return nullptr;
  EaaMap* m = AsMap(map);
  if (!KeyAcceptable(m, key, keyLen)) return nullptr;
  auto* k = static_cast<const unsigned char*>(key);
  Slot* s = Probe(m, HashKey(k, keyLen), k, keyLen);
  return s->ref ? reinterpret_cast<int32_t*>(Record(m, s->ref)) : nullptr;
}

int32_t MapCount(QvEaaMap* map) { return map ? AsMap(map)->count : 0; }

// Removes every key; the table and the arena keep their sizes for reuse.
int32_t MapClear(QvEaaMap* map) {
  if (map == nullptr) return QV_ARGERROR;
  EaaMap* m = AsMap(map);
  std::memset(m->slots, 0, m->capacity * sizeof(Slot));
  m->arenaUsed = m->arena ? 1 : 0;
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
