/*
** The engine's message sink and its environment.
**
** LogHandler: a record whose first three members are its operations. An
** implementation (the engine's StdLogHandler, the front end's
** ProcLogHandler) keeps its own data after them. Levels: 0 plain text,
** 2 note, 3 warning, 4 error. Message codes are 0x82FFF000 + the catalogue
** number; their arguments follow the message's signature. Formats are UTF-16
** with their length in units. A null LogHandler means silence: every caller
** tests for it.
**
** EngineEnv: the first member of every engine object. Parameter objects share
** their creator's environment, so SetPtr id 0 (pool) and id 1 (LogHandler)
** change it for every object of the instance.
*/
#ifndef VELMAR_LOGHANDLER_H
#define VELMAR_LOGHANDLER_H

#include <stdarg.h>
#include <stdint.h>

#include "qv/qvext.h"
#include "qv/qvkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct LogHandler LogHandler;

typedef int32_t (*LogPrintMsgFn)(LogHandler* h, int32_t level, int32_t code, ...);
typedef int32_t (*LogPrintTextFn)(LogHandler* h, int32_t level, const char16_t* fmt, int32_t fmtLen, ...);
typedef int32_t (*LogMergeFn)(LogHandler* h, QvJournal* other);

struct LogHandler {
  LogPrintMsgFn  PrintMsg;   /* slot 0 */
  LogPrintTextFn PrintText;  /* slot 1 */
  LogMergeFn     Merge;      /* slot 2 */
};

/* Interrupt callback of the min-cost flow solver, called every 10000
** iterations with its context and the iteration count: nonzero stops the
** solve. */
typedef int32_t (*McfInterruptFn)(void* context, int32_t iterations);

typedef struct EngineEnv {
  QvPool*        pool;        /* all engine objects of the instance allocate here */
  LogHandler*    log;         /* null until one is set */
  void*          mapContext;  /* host context word handed to map creation; null */
  QvPerf*        perf;        /* qvperf */
  QvEaa*         eaa;         /* qveaa */
  McfInterruptFn mcfCallback; /* null until set through the min-cost flow parameters */
  void*          mcfContext;
} EngineEnv;

#define LOG_LEVEL_TEXT    0
#define LOG_LEVEL_NOTE    2
#define LOG_LEVEL_WARNING 3
#define LOG_LEVEL_ERROR   4

#ifdef __cplusplus
}
#endif

#endif
