// Stacks, the circular queue, growable int arrays, (id, key) arrays, the
// generic quicksort and the string helpers.
#include "base/grcontain.h"

#include <cstring>

namespace {

QvPool* PoolOf(const EngineEnv* env) { return env ? env->pool : nullptr; }

// Takes an int64 so that a doubled int32 capacity can be checked before it is narrowed back. Zero,
// negative values and anything above CONTAINER_MAX_CAPACITY are rejected.
[[nodiscard]] bool CapacityValid(int64_t capacity) {
  return capacity > 0 && capacity <= CONTAINER_MAX_CAPACITY;
}

// Every caller passes at least 1; a smaller request still makes a usable
// container that can double.
int32_t CreateCapacity(int32_t capacity) { return capacity < 1 ? 1 : capacity; }

// A null pool yields null, which every caller reports as QV_NOMEM.
void* AllocRecord(QvPool* pool, size_t bytes, uint32_t flags) {
  return pool ? qvmAlloc(pool, bytes, flags) : nullptr;
}

// Reallocates `*items` to `capacity` elements of `elem` bytes; the grown part
// is zero-filled when `flags` says so. The old array stays on failure.
[[nodiscard]] int32_t Regrow(QvPool* pool, void** items, int64_t capacity, size_t elem, uint32_t flags) {
  // The capacity is checked before the pool, so a bad size reports QV_ARGERROR even when there is
  // no pool.
  if (!CapacityValid(capacity)) return QV_ARGERROR;
  if (!pool) return QV_NOOBJECT;
  // The result goes into a temporary, so `*items` still points at the old block when the
  // reallocation returns null.
  void* grown = qvmRealloc(pool, *items, static_cast<size_t>(capacity) * elem, flags);
  if (!grown) return QV_NOMEM;
  *items = grown;
  return 0;
}

// Output is dropped when there is no env or no log handler. `len` is the format's length in UTF-16
// code units; for example, u"Stack Cap  = %d" is 15 and u"%p" is 2.
void PrintLine(const EngineEnv* env, const char16_t* fmt, int32_t len, auto... args) {
  LogHandler* log = env ? env->log : nullptr;
  if (log) log->PrintText(log, LOG_LEVEL_TEXT, fmt, len, args...);
}

template <typename Stack, typename Item>
Stack* StackCreate(EngineEnv* env, int32_t capacity, int32_t* rc) {
  // A null env gives a null pool, so AllocRecord returns null and the function exits early. That
  // is why `env->pool` can be used directly below.
  capacity = CreateCapacity(capacity);
  auto* s = static_cast<Stack*>(AllocRecord(PoolOf(env), sizeof(Stack), 0));
  if (!s) {
    if (rc) *rc = QV_NOMEM;
    return nullptr;
  }
  s->env = env;
  // A top of -1 marks an empty stack, and the size is always top + 1.
  s->top = -1;
  s->capacity = capacity;
  s->items = static_cast<Item*>(qvmAlloc(env->pool, static_cast<size_t>(capacity) * sizeof(Item), 0));
  // If the item array cannot be allocated, the record is still returned, with rc set to QV_NOMEM.
  // StackFree skips a null item array.
  if (rc) *rc = s->items ? 0 : QV_NOMEM;
  return s;
}

template <typename Stack, typename Item>
[[nodiscard]] int32_t StackReserve(Stack* s, int64_t capacity) {
  if (!s) return QV_ARGERROR;
  // This only grows the stack and never shrinks it. A request at or below the current capacity,
  // including zero or a negative value, succeeds without doing anything.
  if (s->capacity >= capacity) return 0;
  void* items = s->items;
  // Slots gained by growth are zero-filled.
  int32_t rc = Regrow(PoolOf(s->env), &items, capacity, sizeof(Item), QV_ALLOC_ZERO);
  if (rc) return rc;
  s->items = static_cast<Item*>(items);
  s->capacity = static_cast<int32_t>(capacity);
  return 0;
}

template <typename Stack, typename Item>
[[nodiscard]] int32_t StackPush(Stack* s, Item item) {
  if (!s) return QV_ARGERROR;
  // Growth happens when the next slot index reaches capacity. For example, with capacity 4 and top
  // 3, the stack reserves 8. The doubling is computed in int64 so that it cannot wrap before
  // Regrow validates it.
  if (s->top + 1 >= s->capacity) {
    int32_t rc = StackReserve<Stack, Item>(s, 2 * static_cast<int64_t>(s->capacity));
    if (rc) return rc;
  }
  // The pre-increment moves top onto the new item's index.
  s->items[++s->top] = item;
  return 0;
}

template <typename Stack>
void StackFree(Stack* s) {
  if (!s) return;
  QvPool* pool = PoolOf(s->env);
  if (s->items) qvmFree(pool, s->items);
  qvmFree(pool, s);
}

// A record from `pool` holding an array of `capacity` elements.
template <typename Rec>
Rec* ArrayRecordCreate(QvPool* pool, int32_t capacity, size_t elem, uint32_t flags, int32_t* rc) {
  // The record is zero-filled, so `count` and the other fields start at zero whatever `flags`
  // says. `flags` applies only to the item array.
  auto* r = static_cast<Rec*>(AllocRecord(pool, sizeof(Rec), QV_ALLOC_ZERO));
  if (!r) {
    if (rc) *rc = QV_NOMEM;
    return nullptr;
  }
  using ItemPtr = decltype(r->items);
  // The array is sized with the clamped capacity, at least 1. This helper stores no capacity, so
  // callers that track one set it themselves.
  r->items = static_cast<ItemPtr>(qvmAlloc(pool, static_cast<size_t>(CreateCapacity(capacity)) * elem, flags));
  if (rc) *rc = r->items ? 0 : QV_NOMEM;
  return r;
}

template <typename Rec>
void ArrayRecordFree(QvPool* pool, Rec* r) {
  // With a null pool, neither the array nor the record is freed.
  if (!r || !pool) return;
  if (r->items) qvmFree(pool, r->items);
  qvmFree(pool, r);
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------- stacks

PtrStack* PtrStack_Create(EngineEnv* env, int32_t capacity, int32_t* rc) {
  return StackCreate<PtrStack, void*>(env, capacity, rc);
}
int32_t PtrStack_Push(PtrStack* stack, void* item) { return StackPush<PtrStack, void*>(stack, item); }
int32_t PtrStack_Reserve(PtrStack* stack, int32_t capacity) {
  return StackReserve<PtrStack, void*>(stack, capacity);
}
void PtrStack_Free(PtrStack* stack) { StackFree(stack); }

void PtrStack_Dump(const PtrStack* stack) {
  if (!stack) return;
  PrintLine(stack->env, u"Stack Cap  = %d", 15, stack->capacity);
  PrintLine(stack->env, u"Stack Size = %d", 15, stack->top + 1);
  // Items are printed from top down, so the most recently pushed comes first.
  for (int32_t i = stack->top; i >= 0; --i) PrintLine(stack->env, u"%p", 2, stack->items[i]);
}

IntStack* IntStack_Create(EngineEnv* env, int32_t capacity, int32_t* rc) {
  return StackCreate<IntStack, int32_t>(env, capacity, rc);
}
int32_t IntStack_Push(IntStack* stack, int32_t item) { return StackPush<IntStack, int32_t>(stack, item); }
int32_t IntStack_Reserve(IntStack* stack, int32_t capacity) {
  return StackReserve<IntStack, int32_t>(stack, capacity);
}
void IntStack_Free(IntStack* stack) { StackFree(stack); }

void IntStack_Dump(const IntStack* stack) {
  if (!stack) return;
  PrintLine(stack->env, u"Stack Cap  = %d", 15, stack->capacity);
  PrintLine(stack->env, u"Stack Size = %d", 15, stack->top + 1);
  for (int32_t i = stack->top; i >= 0; --i) PrintLine(stack->env, u"%d", 2, stack->items[i]);
}

// ---------------------------------------------------------------- queue

PtrQueue* PtrQueue_Create(EngineEnv* env, int32_t capacity, int32_t* rc) {
  capacity = CreateCapacity(capacity);
  auto* q = static_cast<PtrQueue*>(AllocRecord(PoolOf(env), sizeof(PtrQueue), 0));
  if (!q) {
    if (rc) *rc = QV_NOMEM;
    return nullptr;
  }
  q->env = env;
  q->capacity = capacity;
  // Reset runs before the item array exists; it touches only the indices and the count.
  PtrQueue_Reset(q);
  q->items = static_cast<void**>(qvmAlloc(env->pool, static_cast<size_t>(capacity) * sizeof(void*), 0));
  if (rc) *rc = q->items ? 0 : QV_NOMEM;
  return q;
}

void PtrQueue_Reset(PtrQueue* queue) {
  if (!queue) return;
  queue->head = 0;
  // A tail of -1 makes the first push land at index 0.
  queue->tail = -1;
  queue->count = 0;
}

int32_t PtrQueue_Push(PtrQueue* queue, void* item) {
  if (!queue) return QV_ARGERROR;
  // A full queue is unwrapped into a fresh array in logical order instead of being reallocated in
  // place. For example, with capacity 4, head 2 and count 4, the old slots 2, 3, 0, 1 become slots
  // 0 to 3. Then head is 0, tail is 3, capacity is 8, and the new item goes to slot 4.
  if (queue->count == queue->capacity) {
    int64_t cap = 2 * static_cast<int64_t>(queue->capacity);
    if (!CapacityValid(cap)) return QV_ARGERROR;
    QvPool* pool = PoolOf(queue->env);
    auto* items = static_cast<void**>(qvmAlloc(pool, static_cast<size_t>(cap) * sizeof(void*), 0));
    // The old array is freed only after the copy, so the queue is unchanged when the allocation
    // fails.
    if (!items) return QV_NOMEM;
    for (int32_t k = 0; k < queue->count; ++k)
      items[k] = queue->items[(static_cast<int64_t>(queue->head) + k) % queue->capacity];
    qvmFree(pool, queue->items);
    queue->items = items;
    queue->head = 0;
    queue->tail = queue->count - 1;
    queue->capacity = static_cast<int32_t>(cap);
  }
  // Tail wraps to 0 past the last slot, so items occupy head .. tail circularly.
  queue->tail = queue->tail + 1 == queue->capacity ? 0 : queue->tail + 1;
  queue->items[queue->tail] = item;
  ++queue->count;
  return 0;
}

void PtrQueue_Free(PtrQueue* queue) { StackFree(queue); }

void PtrQueue_Dump(const PtrQueue* queue) {
  if (!queue) return;
  PrintLine(queue->env, u"Queue Cap  = %d", 15, queue->capacity);
  PrintLine(queue->env, u"Queue Size = %d", 15, queue->count);
  for (int32_t k = 0; k < queue->count; ++k)
    PrintLine(queue->env, u"%p", 2, queue->items[(static_cast<int64_t>(queue->head) + k) % queue->capacity]);
}

// ---------------------------------------------------------------- int arrays

IntVec* IntVec_Create(EngineEnv* env, int32_t capacity, int32_t* rc) {
  IntVec* v = ArrayRecordCreate<IntVec>(PoolOf(env), capacity, sizeof(int32_t), QV_ALLOC_ZERO, rc);
  // The stored capacity is clamped exactly as the array was sized.
  if (v) v->capacity = CreateCapacity(capacity);
  return v;
}

int32_t IntVec_Reserve(IntVec* vec, EngineEnv* env, int32_t capacity) {
  if (!vec) return QV_ARGERROR;
  if (vec->capacity >= capacity) return 0;
  void* items = vec->items;
  // The array is reallocated in the pool of the env passed here, not in one stored in the vector.
  int32_t rc = Regrow(PoolOf(env), &items, capacity, sizeof(int32_t), QV_ALLOC_ZERO);
  if (rc) return rc;
  vec->items = static_cast<int32_t*>(items);
  vec->capacity = capacity;
  return 0;
}

int32_t IntVec_Append(IntVec* vec, EngineEnv* env, int32_t value) {
  if (!vec) return QV_ARGERROR;
  if (vec->count == vec->capacity) {
    // For example, with count and capacity both 16, this reserves 32. An invalid doubled size
    // returns QV_ARGERROR and leaves the vector untouched.
    int64_t cap = 2 * static_cast<int64_t>(vec->capacity);
    if (!CapacityValid(cap)) return QV_ARGERROR;
    int32_t rc = IntVec_Reserve(vec, env, static_cast<int32_t>(cap));
    if (rc) return rc;
  }
  vec->items[vec->count++] = value;
  return 0;
}

void IntVec_Free(EngineEnv* env, IntVec* vec) { ArrayRecordFree(PoolOf(env), vec); }

IntBuf* IntBuf_Create(EngineEnv* env, int32_t capacity, int64_t userWord, int32_t* rc) {
  IntBuf* b = ArrayRecordCreate<IntBuf>(PoolOf(env), capacity, sizeof(int32_t), QV_ALLOC_ZERO, rc);
  if (b) {
    b->capacity = CreateCapacity(capacity);
    b->userWord = userWord;
  }
  return b;
}

void IntBuf_Free(EngineEnv* env, IntBuf* buf) { ArrayRecordFree(PoolOf(env), buf); }

void IntBuf_Dump(const IntBuf* buf, EngineEnv* env) {
  if (!buf) return;
  // Each value is printed with a leading space, which makes the format 3 code units long.
  for (int32_t i = 0; i < buf->count; ++i) PrintLine(env, u" %d", 3, buf->items[i]);
}

IdKeyArray* IdKeyArray_Create(EngineEnv* env, int32_t capacity, int32_t* rc) {
  // Neither the array nor any capacity field is zero-filled or set here; only the record itself is
  // zeroed.
  return ArrayRecordCreate<IdKeyArray>(PoolOf(env), capacity, sizeof(IdKey), 0, rc);
}

void IdKeyArray_Free(EngineEnv* env, IdKeyArray* array) { ArrayRecordFree(PoolOf(env), array); }

// ---------------------------------------------------------------- sorting

void Mem_SwapBytes(void* a, void* b, int64_t size) {
  // The bytes are swapped one at a time, so any element size works. A size of 0 does nothing.
  auto* p = static_cast<uint8_t*>(a);
  auto* q = static_cast<uint8_t*>(b);
  for (int64_t k = 0; k < size; ++k) {
    uint8_t t = p[k];
    p[k] = q[k];
    q[k] = t;
  }
}

// Partition around the middle element: i advances over elements below the
// pivot, j retreats over elements above it, and the pair is swapped; the
// pivot's address follows it through swaps. Afterwards [0, j] and [i, n) are
// sorted independently. The two parts are disjoint, so sorting the smaller
// one by recursion and the larger one by the loop gives the same result as
// always recursing left first, with O(log n) stack depth.
void Array_QuickSort(void* base, int64_t n, int64_t size, QuickSortCompareFn compare) {
  // Adapts raw memory to element indices: element i starts at byte i * size, so with size 8,
  // element 3 is at b + 24. Offset(k) gives a view that starts at element k, which lets a
  // right-hand part be sorted as its own array.
  struct Bytes {
    uint8_t* b;
    int64_t size;
    QuickSortCompareFn cmp;
    int32_t Compare(int64_t i, int64_t j) const { return cmp(b + i * size, b + j * size); }
    void Swap(int64_t i, int64_t j) const { Mem_SwapBytes(b + i * size, b + j * size, size); }
    Bytes Offset(int64_t k) const { return {b + k * size, size, cmp}; }
  };
  Array_QuickSortSeq(Bytes{static_cast<uint8_t*>(base), size, compare}, n);
}

// ---------------------------------------------------------------- strings

char* Str_CopyTo(char* dst, const char* src) { return std::strcpy(dst, src); }

// `dst` must already be terminated and have room for both strings.
char* Str_Append(char* dst, const char* src) { return std::strcat(dst, src); }

// Only the ' ' character is skipped; tabs and other whitespace are kept. For example, dst "ab"
// with src "c d" becomes "abcd". `dst` needs room for the non-space characters plus the
// terminator.
char* Str_AppendNoBlanks(char* dst, const char* src) {
  char* out = dst + std::strlen(dst);
  for (; *src; ++src)
    if (*src != ' ') *out++ = *src;
  *out = 0;
  return dst;
}

char* Str_Trim(char* s) {
  auto white = [](char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  // The trailing whitespace is cut first, so the leading scan stops at the shortened length. For
  // example, "  hi \n" has len 6, which drops to 4; start becomes 2, two bytes are moved, and the
  // result is "hi". An all-whitespace string becomes empty.
  size_t len = std::strlen(s);
  while (len > 0 && white(s[len - 1])) --len;
  size_t start = 0;
  while (start < len && white(s[start])) ++start;
  // memmove is used because the source and destination overlap.
  std::memmove(s, s + start, len - start);
  s[len - start] = 0;
  return s;
}

// ---------------------------------------------------------------- pairs and pool records

void IntIntPair_Swap(IntIntPair* a, IntIntPair* b) {
  // The swap is a plain struct copy, which swaps both members at once.
  IntIntPair t = *a;
  *a = *b;
  *b = t;
}

void IntDoublePair_Swap(IntDoublePair* a, IntDoublePair* b) {
  IntDoublePair t = *a;
  *a = *b;
  *b = t;
}

PoolIntArray* PoolIntArray_Create(QvPool* pool, int32_t capacity, int64_t userWord, int32_t* rc) {
  // The pool is passed explicitly rather than taken from an env. The array is not zero-filled and
  // no capacity is stored.
  PoolIntArray* a = ArrayRecordCreate<PoolIntArray>(pool, capacity, sizeof(int32_t), 0, rc);
  if (a) a->userWord = userWord;
  return a;
}

void PoolIntArray_Free(QvPool* pool, PoolIntArray* array) { ArrayRecordFree(pool, array); }

PoolInt64Array* PoolInt64Array_Create(QvPool* pool, int32_t capacity, int32_t* rc) {
  return ArrayRecordCreate<PoolInt64Array>(pool, capacity, sizeof(int64_t), 0, rc);
}

void PoolInt64Array_Free(QvPool* pool, PoolInt64Array* array) { ArrayRecordFree(pool, array); }

PoolPtrArray* PoolPtrArray_Create(QvPool* pool, int32_t capacity, int32_t* rc) {
  PoolPtrArray* a = ArrayRecordCreate<PoolPtrArray>(pool, capacity, sizeof(void*), 0, rc);
  if (a) {
    // The pool is kept in the record, so Append, Clear and Free need no env.
    a->pool = pool;
    a->capacity = CreateCapacity(capacity);
  }
  return a;
}

int32_t PoolPtrArray_Append(PoolPtrArray* array, void* item) {
  if (!array) return QV_ARGERROR;
  // Doubling goes through Regrow, which rejects an out-of-range size and keeps the old items on
  // failure; for example, capacity 1 grows to 2, then 4. New slots are not zeroed, since only
  // slots below count are ever read.
  if (array->count == array->capacity) {
    void* items = array->items;
    int64_t cap = 2 * static_cast<int64_t>(array->capacity);
    int32_t rc = Regrow(array->pool, &items, cap, sizeof(void*), 0);
    if (rc) return rc;
    array->items = static_cast<void**>(items);
    array->capacity = static_cast<int32_t>(cap);
  }
  array->items[array->count++] = item;
  return 0;
}

void PoolPtrArray_Clear(PoolPtrArray* array, PoolPtrItemFn callback) {
  if (!array) return;
  // The callback is called only for non-null items. The count is reset either way and the array
  // memory is kept, so a null callback just empties the array.
  if (callback)
    for (int32_t i = 0; i < array->count; ++i)
      if (array->items[i]) callback(array->items[i]);
  array->count = 0;
}

void PoolPtrArray_Free(PoolPtrArray* array, PoolPtrItemFn callback) {
  if (!array) return;
  // Items are handed to the callback before the array and record are released through the stored
  // pool.
  PoolPtrArray_Clear(array, callback);
  ArrayRecordFree(array->pool, array);
}

}  // extern "C"
