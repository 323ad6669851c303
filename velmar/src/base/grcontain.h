// Small growable containers of the engine's work lists, the generic
// quicksort, and a few string helpers.
//
// Every container takes its memory from the QvPool of the EngineEnv it is
// created with. Growth doubles the capacity; a capacity at or below 0 or above
// 0x7ffffffe is refused with QV_ARGERROR and the container keeps its items.
// A create that fails returns what it built with rc QV_NOMEM: the caller
// treats the object as not made and frees what it got back (every free
// accepts null and a record without its array). Popping is done by the
// callers on the record (stack: items[top--]; queue: count--, items[head],
// head advances with wrap-around).
#ifndef VELMAR_GRCONTAIN_H
#define VELMAR_GRCONTAIN_H

#include <stddef.h>
#include <stdint.h>

#include "velmar/loghandler.h"

extern "C" {

#define CONTAINER_MAX_CAPACITY 0x7ffffffe

typedef struct PtrStack {
  EngineEnv* env;
  int32_t    top;       // index of the top item, -1 when empty
  void**     items;
  int32_t    capacity;
} PtrStack;

typedef struct IntStack {
  EngineEnv* env;
  int32_t    top;
  int32_t*   items;
  int32_t    capacity;
} IntStack;

// A circular queue: indices wrap from capacity - 1 to 0.
typedef struct PtrQueue {
  EngineEnv* env;
  int32_t    head;      // oldest item
  int32_t    tail;      // newest item, -1 when new
  void**     items;
  int32_t    count;
  int32_t    capacity;
} PtrQueue;

typedef struct IntVec {
  int32_t* items;       // zero-filled
  int32_t  capacity;
  int32_t  count;
} IntVec;

typedef struct IntBuf {
  int32_t* items;       // zero-filled
  int32_t  capacity;
  int32_t  count;
  int64_t  userWord;    // kept for the owner
} IntBuf;

typedef struct IdKey {
  int32_t id;
  double  key;
} IdKey;

typedef struct IdKeyArray {
  IdKey*  items;        // not initialised
  int32_t count;
} IdKeyArray;

static_assert(sizeof(IdKey) == 16);
static_assert(offsetof(PtrStack, items) == 16);
static_assert(offsetof(PtrQueue, items) == 16);
static_assert(offsetof(IntBuf, userWord) == 16);

// ---------------------------------------------------------------- stacks

// A capacity below 1 is taken as 1.
PtrStack* PtrStack_Create(EngineEnv* env, int32_t capacity, int32_t* rc);
[[nodiscard]] int32_t PtrStack_Push(PtrStack* stack, void* item);
// Grows to at least `capacity` (the new part zero-filled); never shrinks.
[[nodiscard]] int32_t PtrStack_Reserve(PtrStack* stack, int32_t capacity);
void PtrStack_Free(PtrStack* stack);
void PtrStack_Dump(const PtrStack* stack);

IntStack* IntStack_Create(EngineEnv* env, int32_t capacity, int32_t* rc);
[[nodiscard]] int32_t IntStack_Push(IntStack* stack, int32_t item);
[[nodiscard]] int32_t IntStack_Reserve(IntStack* stack, int32_t capacity);
void IntStack_Free(IntStack* stack);
void IntStack_Dump(const IntStack* stack);

// ---------------------------------------------------------------- queue

PtrQueue* PtrQueue_Create(EngineEnv* env, int32_t capacity, int32_t* rc);
void PtrQueue_Reset(PtrQueue* queue);
// A full queue doubles first, its items moved oldest first to 0 .. count - 1.
[[nodiscard]] int32_t PtrQueue_Push(PtrQueue* queue, void* item);
void PtrQueue_Free(PtrQueue* queue);
void PtrQueue_Dump(const PtrQueue* queue);

// ---------------------------------------------------------------- int arrays

IntVec* IntVec_Create(EngineEnv* env, int32_t capacity, int32_t* rc);
[[nodiscard]] int32_t IntVec_Append(IntVec* vec, EngineEnv* env, int32_t value);
[[nodiscard]] int32_t IntVec_Reserve(IntVec* vec, EngineEnv* env, int32_t capacity);
void IntVec_Free(EngineEnv* env, IntVec* vec);

IntBuf* IntBuf_Create(EngineEnv* env, int32_t capacity, int64_t userWord, int32_t* rc);
void IntBuf_Free(EngineEnv* env, IntBuf* buf);
void IntBuf_Dump(const IntBuf* buf, EngineEnv* env);

IdKeyArray* IdKeyArray_Create(EngineEnv* env, int32_t capacity, int32_t* rc);
void IdKeyArray_Free(EngineEnv* env, IdKeyArray* array);

// ---------------------------------------------------------------- sorting

typedef int32_t (*QuickSortCompareFn)(const void* a, const void* b);

// Sorts `n` elements of `size` bytes in place. Not stable: equal elements end
// in the order this exact partitioning gives (middle pivot, swaps from both
// ends), which callers rely on. Recursion goes to the smaller side only, so
// the stack depth stays logarithmic whatever the input.
void Array_QuickSort(void* base, int64_t n, int64_t size, QuickSortCompareFn compare);
void Mem_SwapBytes(void* a, void* b, int64_t size);

// ---------------------------------------------------------------- strings

char* Str_CopyTo(char* dst, const char* src);       // no null checks
char* Str_Append(char* dst, const char* src);
char* Str_AppendNoBlanks(char* dst, const char* src);  // drops every ' '
// Removes tab, line feed, carriage return and blank from both ends in place.
char* Str_Trim(char* s);

// ---------------------------------------------------------------- pairs and pool records

typedef struct IntIntPair {
  int32_t first;
  int32_t second;
} IntIntPair;

typedef struct IntDoublePair {
  int32_t first;
  double  second;
} IntDoublePair;

void IntIntPair_Swap(IntIntPair* a, IntIntPair* b);
void IntDoublePair_Swap(IntDoublePair* a, IntDoublePair* b);

// An int32 array with a count and a user word, straight from a QvPool.
typedef struct PoolIntArray {
  int32_t* items;
  int32_t  count;
  int64_t  userWord;
} PoolIntArray;

PoolIntArray* PoolIntArray_Create(QvPool* pool, int32_t capacity, int64_t userWord, int32_t* rc);
void PoolIntArray_Free(QvPool* pool, PoolIntArray* array);

// 64-bit items with a count, straight from a QvPool.
typedef struct PoolInt64Array {
  int64_t* items;
  int32_t  count;
} PoolInt64Array;

PoolInt64Array* PoolInt64Array_Create(QvPool* pool, int32_t capacity, int32_t* rc);
void PoolInt64Array_Free(QvPool* pool, PoolInt64Array* array);

// A pointer array whose clear hands every non-null item to a callback.
typedef struct PoolPtrArray {
  QvPool*  pool;
  void**   items;
  int32_t  count;
  int32_t  capacity;
} PoolPtrArray;

typedef void (*PoolPtrItemFn)(void* item);

PoolPtrArray* PoolPtrArray_Create(QvPool* pool, int32_t capacity, int32_t* rc);
[[nodiscard]] int32_t PoolPtrArray_Append(PoolPtrArray* array, void* item);
void PoolPtrArray_Clear(PoolPtrArray* array, PoolPtrItemFn callback);
void PoolPtrArray_Free(PoolPtrArray* array, PoolPtrItemFn callback);

}  // extern "C"

// The partitioning of Array_QuickSort over any sequence: `seq` gives
// Compare(i, j) (the comparator's result for elements i and j), Swap(i, j)
// and Offset(k) (the sequence from element k on). Array_QuickSort runs it on
// bytes through its comparator; a caller with a fixed element type and an
// inline comparator runs it on typed elements (Array_QuickSortTyped) and
// gets the very same order, equal elements included, without the indirect
// calls and byte swaps.
template <typename Seq>
void Array_QuickSortSeq(Seq seq, int64_t n) {
  while (n > 1) {
    int64_t pivot = n / 2;
    int64_t i = 0;
    int64_t j = n - 1;
    while (j >= i) {
      while (i < n && seq.Compare(i, pivot) < 0) ++i;
      while (j >= 0 && seq.Compare(j, pivot) > 0) --j;
      if (j < i) break;
      seq.Swap(i, j);
      if (pivot == j)
        pivot = i;
      else if (pivot == i)
        pivot = j;
      ++i;
      --j;
    }
    const int64_t left = j > 0 ? j + 1 : 0;
    const int64_t right = i < n - 1 ? n - i : 0;
    if (left <= right) {
      if (left > 1) Array_QuickSortSeq(seq, left);
      seq = seq.Offset(i);
      n = right;
    } else {
      if (right > 1) Array_QuickSortSeq(seq.Offset(i), right);
      n = left;
    }
  }
}

// Array_QuickSort's order on an array of T with `compare`(const T&, const
// T&) returning greater 1, equal 0, less -1.
template <typename T, typename Cmp>
void Array_QuickSortTyped(T* base, int64_t n, Cmp compare) {
  struct Seq {
    T* b;
    Cmp* cmp;
    int32_t Compare(int64_t i, int64_t j) const { return (*cmp)(b[i], b[j]); }
    void Swap(int64_t i, int64_t j) const {
      T t = b[i];
      b[i] = b[j];
      b[j] = t;
    }
    Seq Offset(int64_t k) const { return {b + k, cmp}; }
  };
  Array_QuickSortSeq(Seq{base, &compare}, n);
}

#endif
