// The host glue's string and memory helpers, the two comparison functions of
// the sort helper, and the growable pointer array.
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "qv/hostglue.h"

namespace {

// Above this many bytes a copy between disjoint areas goes through memcpy.
constexpr int64_t kBlockCopyThreshold = 3200;

constexpr int32_t kPtrArrayFirstCapacity = 20;

}  // namespace

extern "C" {

int32_t Str_Len(const char* s) { return s ? static_cast<int32_t>(std::strlen(s)) : 0; }

int32_t WStr_Len(const char16_t* s) {
  if (!s) return 0;
  int32_t n = 0;
  while (s[n]) ++n;
  return n;
}

void Str_Copy(const char* src, char* dst) {
  if (!dst) return;
  if (!src) {
    dst[0] = 0;
    return;
  }
  std::strcpy(dst, src);
}

void WStr_Copy(const char16_t* src, char16_t* dst) {
  if (!dst) return;
  if (!src) {
    dst[0] = 0;
    return;
  }
  int32_t i = 0;
  do {
    dst[i] = src[i];
  } while (src[i++]);
}

void Str_ToUpper(char* buf, int32_t len) {
  for (int32_t i = 0; i < len; ++i)
    if (buf[i] >= 'a' && buf[i] <= 'z') buf[i] = static_cast<char>(buf[i] - 'a' + 'A');
}

void Str_ToLower(char* buf, int32_t len) {
  for (int32_t i = 0; i < len; ++i)
    if (buf[i] >= 'A' && buf[i] <= 'Z') buf[i] = static_cast<char>(buf[i] - 'A' + 'a');
}

int32_t Mem_AllEqual(uint8_t value, const void* buf, int64_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  for (int64_t i = 0; i < count; ++i)
    if (p[i] != value) return 0;
  return 1;
}

int32_t WMem_AllEqual(char16_t value, const char16_t* buf, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if (buf[i] != value) return 0;
  return 1;
}

void Mem_Fill(void* buf, uint8_t value, int64_t count) {
  if (count > 0) std::memset(buf, value, static_cast<size_t>(count));
}

void WMem_Fill(char16_t* buf, char16_t value, int64_t count) {
  for (int64_t i = 0; i < count; ++i) buf[i] = value;
}

int32_t Mem_Compare(const void* a, const void* b, int64_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(a);
  const uint8_t* q = static_cast<const uint8_t*>(b);
  for (int64_t i = 0; i < count; ++i)
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  return 0;
}

int32_t WMem_Compare(const char16_t* a, const char16_t* b, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

// A forward copy, byte by byte, so an overlapping target above the source
// repeats the leading bytes as the original did; long disjoint copies use
// memcpy.
void Mem_Copy(const void* src, void* dst, int64_t len) {
  if (len <= 0) return;
  const uint8_t* s = static_cast<const uint8_t*>(src);
  uint8_t* d = static_cast<uint8_t*>(dst);
  if (len > kBlockCopyThreshold && (d + len <= s || s + len <= d)) {
    std::memcpy(d, s, static_cast<size_t>(len));
    return;
  }
  for (int64_t i = 0; i < len; ++i) d[i] = s[i];
}

void Mem_Move(const void* src, void* dst, int64_t len) {
  if (len > 0) std::memmove(dst, src, static_cast<size_t>(len));
}

void* Mem_Dup(const void* block, int64_t len, QvPool* pool, uint32_t flags) {
  if (!block || !pool || len < 0) return nullptr;
  void* copy = qvmAlloc(pool, static_cast<size_t>(len), flags);
  if (copy && len > 0) std::memcpy(copy, block, static_cast<size_t>(len));
  return copy;
}

int64_t Mem_FindByte(const void* data, int64_t len, uint8_t value) {
  if (!data || len <= 0) return -1;
  const void* hit = std::memchr(data, value, static_cast<size_t>(len));
  return hit ? static_cast<const uint8_t*>(hit) - static_cast<const uint8_t*>(data) : -1;
}

int64_t Mem_SkipByte(const void* data, int64_t count, uint8_t value) {
  if (!data) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (int64_t i = 0; i < count; ++i)
    if (p[i] != value) return i;
  return -1;
}

int64_t WMem_SkipUnit(const char16_t* data, int64_t count, char16_t value) {
  if (!data) return -1;
  for (int64_t i = 0; i < count; ++i)
    if (data[i] != value) return i;
  return -1;
}

// Each entry is 8 bytes; its last 16-bit word sits at byte 6.
int32_t Mem_AnyEndMarked(const void* entries, int64_t count) {
  const uint8_t* p = static_cast<const uint8_t*>(entries);
  for (int64_t i = 0; i < count; ++i) {
    uint16_t w;
    std::memcpy(&w, p + i * 8 + 6, sizeof w);
    if (w == 0xFFFF) return 1;
  }
  return 0;
}

// Copies the pieces one after the other, each cut to the room left, with the
// separator between pieces (none when it is 0xFFFF). A negative capacity c
// gives room -c - 1 and a terminating zero after the text; otherwise the rest
// of the target is blank-filled. Returns the units of text written (pieces and
// separators; the padding and the terminator are not counted).
int32_t WStr_Join(char16_t* target, int32_t capacity, char16_t separator, int32_t count, ...) {
  bool terminate = capacity < 0;
  int64_t room = terminate ? -static_cast<int64_t>(capacity) - 1 : capacity;
  int64_t used = 0;
  va_list ap;
  va_start(ap, count);
  for (int32_t k = 0; k < count; ++k) {
    const char16_t* piece = va_arg(ap, const char16_t*);
    int32_t len = va_arg(ap, int32_t);
    if (k > 0 && separator != 0xFFFF && used < room) target[used++] = separator;
    if (!piece || len <= 0) continue;
    int64_t n = len < room - used ? len : room - used;
    for (int64_t i = 0; i < n; ++i) target[used + i] = piece[i];
    used += n;
  }
  va_end(ap);
  if (terminate)
    target[used] = 0;
  else
    WMem_Fill(target + used, u' ', room - used);
  return static_cast<int32_t>(used);
}

int32_t Array_CompareSecondInt(const void* a, const void* b) {
  int32_t x = static_cast<const int32_t*>(a)[1];
  int32_t y = static_cast<const int32_t*>(b)[1];
  return x > y ? 1 : (x < y ? -1 : 0);
}

int32_t Array_CompareInt(const void* a, const void* b) {
  int32_t x = *static_cast<const int32_t*>(a);
  int32_t y = *static_cast<const int32_t*>(b);
  return x > y ? 1 : (x < y ? -1 : 0);
}

// ---------------------------------------------------------------- PtrArray

PtrArray* PtrArray_Create(QvPool* pool, int32_t* status) {
  PtrArray* a = pool ? static_cast<PtrArray*>(qvmAlloc(pool, sizeof(PtrArray), QV_ALLOC_ZERO)) : nullptr;
  if (status) *status = a ? 0 : (pool ? QV_NOMEM : QV_ARGERROR);
  if (a) a->pool = pool;
  return a;
}

void PtrArray_Free(PtrArray* a) {
  if (!a) return;
  if (a->items) qvmFree(a->pool, a->items);
  qvmFree(a->pool, a);
}

// A full array grows to 20 slots the first time and doubles after that.
int32_t PtrArray_Append(PtrArray* a, void* item) {
  if (!a) return QV_ARGERROR;
  if (a->count == a->capacity) {
    int64_t cap = a->capacity == 0 ? kPtrArrayFirstCapacity : 2 * static_cast<int64_t>(a->capacity);
    if (cap > INT32_MAX) return QV_ARGERROR;
    void* grown = qvmRealloc(a->pool, a->items, static_cast<size_t>(cap) * sizeof(void*), 0);
    if (!grown) return QV_NOMEM;
    a->items = static_cast<void**>(grown);
    a->capacity = static_cast<int32_t>(cap);
  }
  a->items[a->count++] = item;
  return 0;
}

void* PtrArray_Get(const PtrArray* a, int32_t index) {
  if (!a || index < 0 || index >= a->count) return nullptr;
  return a->items[index];
}

int32_t PtrArray_Set(PtrArray* a, int32_t index, void* item) {
  if (!a || index < 0 || index >= a->count) return QV_ARGERROR;
  a->items[index] = item;
  return 0;
}

int32_t PtrArray_Count(const PtrArray* a) { return a ? a->count : 0; }

int32_t PtrArray_Capacity(const PtrArray* a) { return a ? a->capacity : 0; }

}  // extern "C"
