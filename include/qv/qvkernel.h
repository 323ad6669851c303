/*
** The host kernel as the modules see it.
**
** A module receives the kernel through its `qvextent` export and reaches every
** host service through the tables below: memory pools, journals, I/O handles,
** events, locks, threads and tasks, module loading, text encoding, clocks and
** the abort service. Objects are C structs whose first member points to their
** table of operations; the inline helpers at the end spell the calls out.
**
** Ownership: every object made by a create/open call is released through its
** own release (or destroy) operation. Names passed to creates are copied.
** A failed create returns null and, where an error sink is given, prints the
** status there. Statuses are those of qvstatus.h.
**
** Threads: pools, journals and handles are used by one thread at a time,
** except where noted; creating and destroying pools, journals, events, locks
** and threads is safe from any thread.
*/
#ifndef QV_QVKERNEL_H
#define QV_QVKERNEL_H

#include <errno.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#include "qvstatus.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QvKernel    QvKernel;
typedef struct QvPool      QvPool;
typedef struct QvJournal   QvJournal;
typedef struct QvIoHandle  QvIoHandle;
typedef struct QvEvent     QvEvent;
typedef struct QvLock      QvLock;
typedef struct QvTask      QvTask;
typedef struct QvNls       QvNls;
typedef struct QvConverter QvConverter;
typedef struct QvOs        QvOs;

/* ---------------------------------------------------------------- pools */

#define QV_ALLOC_ZERO 0x80000000u   /* qvmAlloc/qvmRealloc flag: zero-fill */

/* Pool descriptor: word0 is 1 for an engine instance pool, else 0. */
typedef struct QvPoolDesc {
  int64_t word0;
  int64_t word1;
  int64_t word2;
} QvPoolDesc;

/*
** A named memory pool. Every block remembers its pool, so qvmFree needs only
** the block. A zero-byte request yields a valid, unique block. Destroying the
** pool frees every block still in it. Usage counters: bytes in use now and the
** highest number of bytes ever in use.
*/
typedef struct QvPoolOps {
  void*   (*qvmAlloc)(QvPool* pool, size_t size, uint32_t flags);        /* block or null */
  void    (*qvmFree)(QvPool* pool, void* block);       /* pool may be null: found from the block; null block ignored */
  void*   (*qvmRealloc)(QvPool* pool, void* block, size_t size, uint32_t flags); /* null block: alloc from pool */
  int32_t (*qvPoolDestroy)(QvPool* pool);                                /* null ignored, returns 0 */
  int32_t (*qvPoolUsage)(QvPool* pool, int64_t* inUse, int64_t* peak);
} QvPoolOps;

struct QvPool {
  const QvPoolOps* ops;
};

/* ---------------------------------------------------------------- journals */

/* Journal levels. */
#define QV_LVL_TEXT    0
#define QV_LVL_NOTE    2
#define QV_LVL_WARNING 3
#define QV_LVL_ERROR   4

/*
** Journal descriptor (56 bytes). `target` is the I/O handle the journal
** flushes to, or null: a journal without a target flushes to the host log.
** `bufferBytes` is a hint for the pending text buffer; 0 takes the default.
*/
typedef struct QvJournalDesc {
  QvIoHandle* target;
  int64_t     bufferBytes;
  int32_t     flags;
  int32_t     flags2;
  int64_t     hostFlags;
  int64_t     reserved[3];
} QvJournalDesc;

/*
** A journal collects lines (each with its level) and writes them to its
** target on flush and at release. Formats are UTF-16 (`char16_t`), with an
** explicit length in units; "%s" takes a NUL-terminated char16_t string and
** "%*s" a (length, pointer) pair printing exactly that many units.
** printMsg prints a catalogued message: the host's message system finds the
** text and argument signature of `code`; an unknown code still prints.
** formatMsg/formatText write into `buf` without a terminator; when `cap` is
** short they return QV_BUFTOOSMALL with the exact needed length in `*needed`
** (a capacity equal to the needed length succeeds). merge moves the other
** journal's pending text into this one and empties the other; with flag 1
** it then flushes this journal.
*/
typedef struct QvJournalOps {
  int32_t (*release)(QvJournal* jnl);                 /* flushes, then frees; null ignored */
  int32_t (*flush)(QvJournal* jnl);
  int32_t (*printText)(QvJournal* jnl, int32_t level, const char16_t* fmt, int32_t fmtLen, va_list ap);
  int32_t (*printMsg)(QvJournal* jnl, int32_t level, int32_t code, va_list ap);
  int32_t (*formatMsg)(QvJournal* jnl, int32_t code, char16_t* buf, int32_t cap, int32_t* needed, va_list ap);
  int32_t (*formatText)(QvJournal* jnl, const char16_t* fmt, int32_t fmtLen, char16_t* buf, int32_t cap,
                        int32_t* needed, va_list ap);
  int32_t (*merge)(QvJournal* jnl, QvJournal* other, int32_t flag);
} QvJournalOps;

struct QvJournal {
  const QvJournalOps* ops;
};

/* ---------------------------------------------------------------- I/O handles */

/* Parameter block of the "qvfileio" provider. Mode 1 read, 2 write (truncate), 3 append. */
typedef struct QvIoParams {
  const char* path;        /* UTF-8, not necessarily NUL-terminated */
  int32_t     pathLen;
  int32_t     mode;
  int32_t     bufferBytes;
  int32_t     reserved;
} QvIoParams;

/*
** An output handle on a file ("qvfileio") or the console ("qvconio", standard
** error). write() converts the UTF-16 text to UTF-8 and writes it; flag 1 ends
** the line. writeLine() writes one line at a journal level; a handle on the
** host log puts the severity prefix ("ERROR: ", "WARNING: ", "NOTE: ") before
** levels 4, 3 and 2.
*/
typedef struct QvIoOps {
  int32_t (*write)(QvIoHandle* h, const char16_t* text, int32_t len, int32_t flag);
  int32_t (*writeLine)(QvIoHandle* h, int32_t level, const char16_t* text, int32_t len);
  int32_t (*flush)(QvIoHandle* h);
  int32_t (*close)(QvIoHandle* h);                   /* flushes and frees; null ignored */
} QvIoOps;

struct QvIoHandle {
  const QvIoOps* ops;
};

/* ---------------------------------------------------------------- events, locks, tasks */

/* An event stays signalled once set. */
typedef struct QvEventOps {
  int32_t (*set)(QvEvent* ev);
  int32_t (*reset)(QvEvent* ev);
  int32_t (*isSet)(QvEvent* ev);                     /* 1 or 0 */
  int32_t (*release)(QvEvent* ev);                   /* null ignored */
} QvEventOps;

struct QvEvent {
  const QvEventOps* ops;
};

typedef struct QvLockOps {
  int32_t (*acquire)(QvLock* lock, int32_t wait, int32_t exclusive); /* callers pass (1, 1) */
  int32_t (*release)(QvLock* lock);
  int32_t (*free)(QvLock* lock);                     /* null ignored */
} QvLockOps;

struct QvLock {
  const QvLockOps* ops;
};

/* Thread start block: the function, its argument, the event the host sets when
** the function has returned, and the stack size in bytes (0: host default). */
typedef int32_t (*QvThreadFn)(void* arg);

typedef struct QvThreadStart {
  QvThreadFn fn;
  void*      arg;
  QvEvent*   exitEvent;
  int64_t    stackSize;
  int64_t    reserved;
} QvThreadStart;

#define QV_TASK_MAIN   0
#define QV_TASK_THREAD 1

/*
** A task: the main task of the process or a thread made by qvThreadCreate
** (kind 1). `finished` is set to 1 by the worker as its last act and again by
** the host's thread wrapper after the function returns; read and write it
** with qvTaskIsFinished / qvTaskSetFinished (atomic). wait() waits for the
** events (waitFlag 1: all of them) or the time-out in ms, without spinning;
** it returns 0 when they are set, QV_PENDING on time-out. release() joins a
** thread task and frees it; it does nothing to the main task.
*/
typedef struct QvTaskOps {
  int32_t (*wait)(QvTask* task, int32_t count, QvEvent** events, int32_t reserved, int32_t waitFlag,
                  int32_t timeoutMs);
  int32_t (*release)(QvTask* task);
} QvTaskOps;

struct QvTask {
  const QvTaskOps* ops;
  int32_t finished;
  int32_t kind;
};

static inline int32_t qvTaskIsFinished(const QvTask* t) { return __atomic_load_n(&t->finished, __ATOMIC_ACQUIRE); }
static inline void qvTaskSetFinished(QvTask* t) { __atomic_store_n(&t->finished, 1, __ATOMIC_RELEASE); }

/* ---------------------------------------------------------------- text encoding */

/*
** Converter between two encodings. convert() writes at most `cap` bytes and
** reports the bytes written; an unpaired surrogate or invalid byte becomes
** U+FFFD and the call returns QV_TRANSCODE_WARN1 (from UTF-16) or
** QV_TRANSCODE_WARN2 (from UTF-8), which count as success. A short buffer
** gives QV_BUFTOOSMALL with the needed size in *outBytes.
*/
typedef struct QvConverterOps {
  int32_t (*convert)(QvConverter* cv, const void* src, int64_t srcBytes, void* dst, int64_t cap,
                     int64_t* outBytes, int32_t flags);
  int32_t (*release)(QvConverter* cv);
} QvConverterOps;

struct QvConverter {
  const QvConverterOps* ops;
};

typedef struct QvNlsOps {
  /* The session encoding (QV_ENC_UTF8 here); may answer QV_NLS_DEFAULTENC. */
  int32_t (*sessionEncoding)(QvNls* nls, int32_t* encoding);
  /* 1 when `encoding` differs from `target`, else 0. */
  int32_t (*differs)(QvNls* nls, int32_t encoding, int32_t target);
  /* Exact size in bytes of `src` converted from one encoding to the other. */
  int32_t (*convertedSize)(QvNls* nls, int32_t fromEnc, int32_t toEnc, const void* src, int64_t srcBytes,
                           int64_t* outBytes);
  /* A converter from `fromEnc` to `toEnc` (0 means QV_ENC_UTF16LE); null on failure. */
  QvConverter* (*openConverter)(QvNls* nls, int32_t fromEnc, int32_t toEnc, void* context);
} QvNlsOps;

struct QvNls {
  const QvNlsOps* ops;
};

/* ---------------------------------------------------------------- clocks */

typedef struct QvOsOps {
  int32_t  (*localTime)(QvOs* os, int32_t* hour, int32_t* minute, int32_t* second, int32_t* millis);
  uint64_t (*systemTime)(QvOs* os);           /* 100 ns units since 1601-01-01 UTC */
  uint64_t (*counter)(QvOs* os);              /* monotonic counter */
  uint64_t (*counterFrequency)(QvOs* os);     /* counter ticks per second */
} QvOsOps;

struct QvOs {
  const QvOsOps* ops;
  int64_t offset;                              /* signed offset word: local minus UTC in seconds (0 here) */
};

/* ---------------------------------------------------------------- the kernel */

/* Kernel flags word: with this bit set an assertion stop returns to its caller. */
#define QV_KFLAG_ASSERT_RETURN 0x20000u

struct QvKernel {
  uint32_t version;                            /* 0x00030201 */
  uint32_t flags;                              /* kernel flags word */
  void*    userData;                           /* the kernel's user-data word, handed to qvIoOpen */
  QvNls*   nls;
  QvOs*    os;
  QvTask*  mainTask;

  QvPool*     (*qvPoolCreate)(const QvPoolDesc* desc, QvJournal* errSink, const char* name);
  QvJournal*  (*qvJournalCreate)(const QvJournalDesc* desc, QvJournal* errSink, const char* name);
  QvEvent*    (*qvEventCreate)(const void* desc, QvJournal* errSink, const char* name);
  QvLock*     (*qvLockCreate)(const char* name);
  QvTask*     (*qvThreadCreate)(const QvThreadStart* start, QvJournal* journal, const char* name);
  QvTask*     (*qvTaskCurrent)(void);          /* null on a thread the kernel did not make */
  /* Loads lib<name>.so from the host's module directory and returns the object
  ** of its entry export; release it through the header's release word (0x10).
  ** Null on failure, with errno ENOMEM when the module's entry could not
  ** create its object (out of memory; see qvExtLoadStatus), ENOENT when the
  ** module is missing, else EINVAL or ELIBBAD. */
  void*       (*qvExtLoad)(const char16_t* name, int32_t nameLen, QvJournal* errSink);
  QvIoHandle* (*qvIoOpen)(const char* provider, int32_t providerLen, const QvIoParams* params, void* userData,
                          const char* handleName);
  /* Formats into buf (capacity in units, no terminator written); QV_BUFTOOSMALL
  ** with *outLen the needed length when short. The handle is not written. */
  int32_t     (*qvIoPrintf)(QvIoHandle* h, const char16_t* fmt, int32_t fmtLen, char16_t* buf, int32_t cap,
                            int32_t* outLen, va_list ap);
  /* The assertion stop: returns when QV_KFLAG_ASSERT_RETURN is set, else ends
  ** the process in an orderly way (log flushed, unclosed outputs removed). */
  void        (*qvAbort)(void);
};

/* ---------------------------------------------------------------- call helpers */

static inline void* qvmAlloc(QvPool* p, size_t n, uint32_t flags) { return p->ops->qvmAlloc(p, n, flags); }
static inline void qvmFree(QvPool* p, void* b) { p->ops->qvmFree(p, b); }
static inline void* qvmRealloc(QvPool* p, void* b, size_t n, uint32_t flags) { return p->ops->qvmRealloc(p, b, n, flags); }
static inline int32_t qvPoolDestroy(QvPool* p) { return p ? p->ops->qvPoolDestroy(p) : 0; }
static inline int32_t qvPoolUsage(QvPool* p, int64_t* a, int64_t* b) { return p->ops->qvPoolUsage(p, a, b); }

/* The status of a qvExtLoad that returned null, read from errno right after
** it: QV_NOMEM when the module ran out of memory creating its object, else
** QV_ARGERROR (a module missing or not loadable). */
static inline int32_t qvExtLoadStatus(void) { return errno == ENOMEM ? QV_NOMEM : QV_ARGERROR; }

#ifdef __cplusplus
}
#endif

#endif
