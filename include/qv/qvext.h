/*
** Extension objects and the host extensions loaded by name.
**
** Every module entry (velmar, ostmer, dorven, plumvex, and the host's own
** qvperf, qveaa, qveavl, qviop and qveutil) returns an extension object that begins with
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


/* ---------------------------------------------------------------- qveavl */

typedef struct QvAvlTree QvAvlTree;

/*
** A tree of caller records of `recordSize` bytes, keyed by `nKeys` (1 or 2)
** int32 values at `keyOffset` (16: the first 16 bytes belong to the tree).
** Keys compare as signed ints, the first key first. `valueType` (9) and
** `flag` (1) describe the caller's values to the host and are kept as given.
*/
typedef struct QvAvlDesc {
  int32_t recordSize;
  int32_t nKeys;
  int32_t keyOffset;
  int32_t valueType;
  int32_t flag;
} QvAvlDesc;

/*
** findOrInsert: the record of the key; a new record is zero past the key
** (isNew 1) and every record pointer stays valid until release. Null with
** *status QV_NOMEM when memory runs out (the tree holds what it held), or
** QV_ARGERROR while the tree is locked.
** lock: no more inserts; the records can be walked in ascending key order:
** first gives the smallest record, next the one after `record` (null at the
** end; both null when the tree is not locked). unlock allows inserts again.
** release frees every record and the tree; null ignored.
*/
typedef struct QvAvlTreeOps {
  void*   (*findOrInsert)(QvAvlTree* tree, const int32_t* key, int32_t* isNew, int32_t* status);
  int64_t (*count)(QvAvlTree* tree);
  int32_t (*lock)(QvAvlTree* tree);
  void*   (*first)(QvAvlTree* tree);
  void*   (*next)(QvAvlTree* tree, const void* record);
  int32_t (*unlock)(QvAvlTree* tree);
  int32_t (*release)(QvAvlTree* tree);
} QvAvlTreeOps;

struct QvAvlTree {
  const QvAvlTreeOps* ops;
};

typedef struct QvEavl {
  QvExtHeader header;
  /* A tree in a pool of its own named `name`; null with *status QV_ARGERROR
  ** for a bad descriptor, QV_NOMEM without memory. */
  QvAvlTree* (*createTree)(struct QvEavl* eavl, const char* name, const QvAvlDesc* desc, int32_t* status);
} QvEavl;

/* ---------------------------------------------------------------- qviop, qveutil */

typedef struct QvUtilFile QvUtilFile;

/* The attribute record handed to a utility file: the first int32 is the
** requested page size (0: the default), the rest zero. */
typedef struct QvUtilAttr {
  int32_t pageSize;
  unsigned char rest[92];
} QvUtilAttr;

#define QV_UTIL_WRITE 2
#define QV_UTIL_READ  1

/*
** A temporary paged file. Pages are numbered from 1 and are `pageSize`
** bytes: max(requested, the host default). The file object keeps one page
** buffer: pageBuffer hands it out zeroed for writing page `page`, readPage
** fills it with page `page` as written; handBack returns it before the next
** page. One descriptor serves writing and reading: close(0) ends the current
** access and keeps the data; close(1) closes and deletes the file. The file
** is removed from its directory as soon as it is open, so nothing is left
** behind on any path. Every operation returns QV_OK or a host status
** (QV_IOERROR for a failed transfer, QV_ARGERROR for a misuse).
*/
typedef struct QvUtilFileOps {
  int32_t (*setName)(QvUtilFile* file, const char* name, int64_t nameLength);
  int32_t (*setAttributes)(QvUtilFile* file, const QvUtilAttr* attr);
  /* mode QV_UTIL_WRITE or QV_UTIL_READ; a, b, c are the host's access values;
  ** readPosition and pageSize apply to reading. */
  int32_t (*setAccess)(QvUtilFile* file, int32_t mode, int32_t a, int32_t b, int32_t c, int64_t readPosition,
                       int32_t pageSize);
  int32_t (*open)(QvUtilFile* file);
  int32_t (*pageSize)(QvUtilFile* file, int32_t* size);
  void*   (*pageBuffer)(QvUtilFile* file, int32_t page, int32_t* status);
  int32_t (*writePage)(QvUtilFile* file, int32_t page, const void* buffer);
  const void* (*readPage)(QvUtilFile* file, int32_t page, int32_t* status);
  int32_t (*handBack)(QvUtilFile* file, const void* buffer);
  int32_t (*close)(QvUtilFile* file, int32_t deleteFile);
  int32_t (*release)(QvUtilFile* file);           /* closes with deletion when still open; null ignored */
} QvUtilFileOps;

struct QvUtilFile {
  const QvUtilFileOps* ops;
};

typedef struct QvIop {
  QvExtHeader header;
  /* A utility-file object in a pool of its own; null with *status QV_NOMEM. */
  QvUtilFile* (*createUtilFile)(struct QvIop* iop, int32_t* status);
} QvIop;

typedef struct QvEutil {
  QvExtHeader header;
  /* Makes a new empty file (mode 0600) in $TMPDIR, else /tmp, and writes its
  ** NUL-terminated name into buf: QV_BUFTOOSMALL (with *length) when it does
  ** not fit, QV_IOERROR when it cannot be made. */
  int32_t (*tempName)(struct QvEutil* util, char* buf, int64_t capacity, int64_t* length);
  /* Deletes the file of that name; a name already gone succeeds. */
  int32_t (*deleteName)(struct QvEutil* util, const char* name, int64_t nameLength);
} QvEutil;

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
static_assert(offsetof(QvEavl, createTree) == 0x48);
static_assert(offsetof(QvIop, createUtilFile) == 0x48);
static_assert(offsetof(QvEutil, tempName) == 0x48);
static_assert(sizeof(QvUtilAttr) == 96);
#endif

#endif
