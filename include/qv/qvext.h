/*
** Extension objects and the host extensions loaded by name.
**
** Every module entry (velmar, ostmer, dorven, plumvex, and the host's own
** qvperf and qveaa) returns an extension object that begins with
** QvExtHeader. The host writes its release operation into `hostRelease`
** (0x10) when it loads the module; releasing calls the object's Destroy and
** then unloads the module. The module's own operations follow at 0x48.
**
** Module exports:
**   int32_t qvextent(QvKernel* kernel);            stores the kernel, returns 0
**   void*   <module>(void* argument, QvJournal* errSink);  the entry, named like the module
*/
#ifndef QV_QVEXT_H
#define QV_QVEXT_H

#include <stddef.h>
#include <stdint.h>

#include "qvkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*QvExtVersionFn)(void* obj, int64_t* v1, int64_t* v2, int64_t* v3);

typedef struct QvExtHeader {
  void*          hostWord0;                        /* 0x00 host's (the catalogue keeps its tag here) */
  void*          hostWord1;                        /* 0x08 host's */
  int32_t        (*hostRelease)(void* obj);        /* 0x10 the host's release for this object */
  QvExtVersionFn GetInterfaceVersion;              /* 0x18 writes 3, 2, 1 */
  QvExtVersionFn GetVersion;                       /* 0x20 the module's version */
  void*          moduleWord;                       /* 0x28 for the module */
  int32_t        (*Destroy)(void* obj);            /* 0x30 destroys the module pool holding the object */
  void*          zero[2];                          /* 0x38-0x47 */
} QvExtHeader;

typedef int32_t (*QvExtentFn)(QvKernel* kernel);
typedef void* (*QvExtEntryFn)(void* argument, QvJournal* errSink);

/* Releases an extension object through the host's release word; null ignored. */
static inline int32_t qvExtRelease(void* obj) {
  return obj ? ((QvExtHeader*)obj)->hostRelease(obj) : 0;
}

/* ---------------------------------------------------------------- qvperf */

/* A 120-byte snapshot of the process times; the CPU-time part (user plus
** system time of all threads) begins at byte 72. */
typedef struct QvPerfSnapshot {
  unsigned char bytes[120];
} QvPerfSnapshot;

#define QV_PERF_CPU_OFFSET 72

typedef struct QvPerf {
  QvExtHeader header;
  /* Takes a snapshot of the process times. */
  int32_t (*snapshot)(struct QvPerf* perf, QvPerfSnapshot* out);
  /* Difference b - a of two CPU-time parts (each QV_PERF_CPU_OFFSET bytes into
  ** a snapshot) as whole seconds and microseconds. */
  int32_t (*cpuDiff)(struct QvPerf* perf, const void* cpuPartA, const void* cpuPartB, uint64_t* seconds,
                     uint64_t* micros);
} QvPerf;

/* ---------------------------------------------------------------- qveaa */

typedef struct QvEaaMap QvEaaMap;

/*
** Associative maps from keys of up to `keyLen` bytes (shorter keys are
** allowed, and a key is its exact bytes) to 4-byte values.
** insert: 0 when the key was new, QVEAA_DUP when present (value unchanged),
** QVEAA_NOMEM, QVEAA_BADKEY for a key longer than keyLen.
** lookup: pointer to the stored value (valid until the next insert or clear)
** or null.
*/
typedef struct QvEaaMapOps {
  int32_t  (*insert)(QvEaaMap* map, int32_t value, const void* key, int32_t keyLen);
  int32_t* (*lookup)(QvEaaMap* map, const void* key, int32_t keyLen);
  int32_t  (*count)(QvEaaMap* map);
  int32_t  (*clear)(QvEaaMap* map);
  int32_t  (*release)(QvEaaMap* map);             /* null ignored */
} QvEaaMapOps;

struct QvEaaMap {
  const QvEaaMapOps* ops;
};

typedef struct QvEaa {
  QvExtHeader header;
  /* A named map for keys of up to keyLen bytes and 4-byte values; null on
  ** failure with *status set. `context` is the host context word (null). */
  QvEaaMap* (*createMap)(struct QvEaa* eaa, const char* name, int32_t keyLen, int32_t valueLen, void* context,
                         int32_t* status);
} QvEaa;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(offsetof(QvExtHeader, hostWord0) == 0x00);
static_assert(offsetof(QvExtHeader, hostWord1) == 0x08);
static_assert(offsetof(QvExtHeader, hostRelease) == 0x10);
static_assert(offsetof(QvExtHeader, GetInterfaceVersion) == 0x18);
static_assert(offsetof(QvExtHeader, GetVersion) == 0x20);
static_assert(offsetof(QvExtHeader, moduleWord) == 0x28);
static_assert(offsetof(QvExtHeader, Destroy) == 0x30);
static_assert(offsetof(QvExtHeader, zero) == 0x38);
static_assert(sizeof(QvExtHeader) == 0x48);
static_assert(sizeof(QvPerfSnapshot) == 120);
static_assert(offsetof(QvPerf, snapshot) == 0x48);
static_assert(offsetof(QvEaa, createMap) == 0x48);
#endif

#endif
