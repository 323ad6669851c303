/*
** The host glue that every extension module links (static library, hidden
** visibility): the module-wide kernel pointer and its `qvextent` export, the
** assertion stop, varargs wrappers over journals and formatting, the clock,
** the random number generator, string and memory helpers, two comparison
** functions for the sort helper, and a growable pointer array.
**
** Helpers that need the kernel read the module-wide pointer; none takes it as
** an argument. Without a kernel they return QV_NOOBJECT (or 0 where noted).
*/
#ifndef QV_HOSTGLUE_H
#define QV_HOSTGLUE_H

#include <stddef.h>
#include <stdint.h>

#include "qvext.h"
#include "qvkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The module's kernel, null until qvextent runs. */
QvKernel* Host_Kernel(void);

/* Export of every extension module: stores the kernel (again replaces it), returns 0.
** Each module defines it by calling Host_SetKernel, with default visibility. */
void Host_SetKernel(QvKernel* kernel);

/* The assertion stop. Returns only when the kernel flags word lets it; every
** caller then returns an error status of its own. */
void Host_AbortOnAssert(void);

/* Varargs wrappers over the journal's print operations. A null journal
** returns 0 and prints nothing. */
int32_t Jnl_PrintText(QvJournal* jnl, int32_t level, const char16_t* fmt, int32_t fmtLen, ...);
int32_t Jnl_PrintMsg(QvJournal* sink, int32_t level, int32_t code, ...);
int32_t Jnl_FormatText(QvJournal* jnl, const char16_t* fmt, int32_t fmtLen, char16_t* buf, int32_t cap,
                       int32_t* needed, ...);
int32_t Jnl_FormatMsg(QvJournal* jnl, int32_t code, char16_t* buf, int32_t cap, int32_t* needed, ...);

int32_t Host_NotImplemented(void);  /* QV_NOTIMPL */

/* Waits on events through a task: null (or the kernel pointer) means the
** caller's current task, else the kernel's main task; QV_NOOBJECT without. */
int32_t Host_WaitEvents(void* task, int32_t count, QvEvent** events, int32_t reserved, int32_t waitFlag,
                        int32_t timeoutMs);

/* Formats through qvIoPrintf of the module's kernel. */
int32_t Host_IoPrintf(QvIoHandle* h, const char16_t* fmt, int32_t fmtLen, char16_t* buf, int32_t cap,
                      int32_t* outLen, ...);

/* Clock services. */
double  Host_TimeSince1970(void);
double  Host_TimeSince1960(double* offset);
int32_t Host_TimeOfDay(int32_t* hour, int32_t* minute, double* seconds);
int32_t Host_Counter(uint32_t out[2]);
double  Host_CounterSeconds(const uint32_t first[2], const uint32_t second[2]);

/* Multiplicative congruential generator (multiplier 397204094, modulus
** 2^31 - 1) over a caller-owned seed; returns 1 .. 2^31 - 2. */
uint32_t Host_Random(uint64_t* seed);

/* String and memory helpers: byte strings are 8-bit, wide strings 16-bit units. */
int32_t Str_Len(const char* s);
int32_t WStr_Len(const char16_t* s);
void    Str_Copy(const char* src, char* dst);
void    WStr_Copy(const char16_t* src, char16_t* dst);
void    Str_ToUpper(char* buf, int32_t len);
void    Str_ToLower(char* buf, int32_t len);
int32_t Mem_AllEqual(uint8_t value, const void* buf, int64_t count);
int32_t WMem_AllEqual(char16_t value, const char16_t* buf, int64_t count);
void    Mem_Fill(void* buf, uint8_t value, int64_t count);
void    WMem_Fill(char16_t* buf, char16_t value, int64_t count);
int32_t Mem_Compare(const void* a, const void* b, int64_t count);
int32_t WMem_Compare(const char16_t* a, const char16_t* b, int64_t count);
void    Mem_Copy(const void* src, void* dst, int64_t len);
void    Mem_Move(const void* src, void* dst, int64_t len);
void*   Mem_Dup(const void* block, int64_t len, QvPool* pool, uint32_t flags);
int64_t Mem_FindByte(const void* data, int64_t len, uint8_t value);
int64_t Mem_SkipByte(const void* data, int64_t count, uint8_t value);
int64_t WMem_SkipUnit(const char16_t* data, int64_t count, char16_t value);
int32_t Mem_AnyEndMarked(const void* entries, int64_t count);
/* Copies `count` (piece, length) pairs given as (const char16_t*, int32_t). */
int32_t WStr_Join(char16_t* target, int32_t capacity, char16_t separator, int32_t count, ...);

/* Comparison functions for Array_QuickSort: 1 greater, -1 smaller, 0 tie. */
int32_t Array_CompareSecondInt(const void* a, const void* b);
int32_t Array_CompareInt(const void* a, const void* b);

/* Growable pointer array: 20 slots at the first append, then doubling. */
typedef struct PtrArray {
  void**  items;
  int32_t count;
  int32_t capacity;
  QvPool* pool;
} PtrArray;

PtrArray* PtrArray_Create(QvPool* pool, int32_t* status);
void      PtrArray_Free(PtrArray* a);
int32_t   PtrArray_Append(PtrArray* a, void* item);
void*     PtrArray_Get(const PtrArray* a, int32_t index);
int32_t   PtrArray_Set(PtrArray* a, int32_t index, void* item);
int32_t   PtrArray_Count(const PtrArray* a);
int32_t   PtrArray_Capacity(const PtrArray* a);

#ifdef __cplusplus
#define QV_EXTERN_C extern "C"
#else
#define QV_EXTERN_C
#endif

/* Every module defines its qvextent export with this macro, at file scope. */
#define QV_DEFINE_QVEXTENT                                                              \
  QV_EXTERN_C __attribute__((visibility("default"))) int32_t qvextent(QvKernel* kernel) { \
    Host_SetKernel(kernel);                                                             \
    return 0;                                                                           \
  }

#define QV_EXPORT QV_EXTERN_C __attribute__((visibility("default")))

#ifdef __cplusplus
}
#endif

#endif
