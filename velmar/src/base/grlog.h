// The engine's own LogHandler (on a file or the console through a host
// journal) and the transcoder of node-label text into UTF-16.
#ifndef VELMAR_GRLOG_H
#define VELMAR_GRLOG_H

#include <stdint.h>

#include "velmar/loghandler.h"

extern "C" {

typedef struct StdLogHandler {
  LogPrintMsgFn  PrintMsg;
  LogPrintTextFn PrintText;
  LogMergeFn     Merge;
  QvPool*        pool;
  QvJournal*     journal;   // "StdLogHandler journal"
  QvIoHandle*    ioHandle;  // "qvfileio_hdl" or "qvconio_hdl"
} StdLogHandler;

// A handler on the file `path` (UTF-8, `pathLen` bytes) or, for a null path,
// the console. Null with *rc = QV_NOMEM on failure (nothing left behind).
StdLogHandler* StdLogHandler_Create(QvPool* pool, const char* path, int32_t pathLen, int32_t* rc);
int32_t StdLogHandler_PrintMsg(LogHandler* h, int32_t level, int32_t code, ...);
int32_t StdLogHandler_PrintText(LogHandler* h, int32_t level, const char16_t* fmt, int32_t fmtLen, ...);
int32_t StdLogHandler_Merge(LogHandler* h, QvJournal* other);
void StdLogHandler_Free(StdLogHandler* h);  // null ignored

typedef struct Transcoder {
  EngineEnv*   env;
  QvNls*       nls;
  int32_t      sessionEncoding;
  int32_t      needsConversion;
  QvConverter* converter;
} Transcoder;

Transcoder* Transcoder_Create(EngineEnv* env, int32_t* rc);
int32_t Transcoder_Convert(Transcoder* t, const char* src, int32_t srcLen, char16_t* dst, int32_t* outLen);
int32_t Transcoder_ConvertAlloc(Transcoder* t, const char* src, int32_t srcLen, char16_t** dst, int32_t* outLen);
int32_t Transcoder_Free(Transcoder* t);

}  // extern "C"

#endif
