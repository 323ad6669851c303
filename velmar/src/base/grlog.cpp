// The engine's standard LogHandler, writing through a host journal to a file
// or the console, and the Transcoder of node-label text from the session
// encoding into the engine's UTF-16 text.
#include "base/grlog.h"

#include <cstdarg>
#include <cstring>

#include "qv/hostglue.h"
#include "qv/qvstatus.h"

namespace {

constexpr int32_t kStdLogBufferBytes = 8096;
constexpr int32_t kEncUtf16 = QV_ENC_UTF16LE;  // the engine's text form

// Prints into the handler's journal; on success flushes it, so every line
// reaches the file or console at once.
int32_t FlushAfter(StdLogHandler* h, int32_t rc) {
  if (rc != 0) return rc;
  return h->journal->ops->flush(h->journal);
}

}  // namespace

extern "C" {

StdLogHandler* StdLogHandler_Create(QvPool* pool, const char* path, int32_t pathLen, int32_t* rc) {
  QvKernel* kernel = Host_Kernel();
  if (!pool || !kernel) {
    if (rc) *rc = QV_NOMEM;
    return nullptr;
  }
  auto* h = static_cast<StdLogHandler*>(qvmAlloc(pool, sizeof(StdLogHandler), QV_ALLOC_ZERO));
  if (!h) {
    if (rc) *rc = QV_NOMEM;
    return nullptr;
  }
  h->PrintMsg = StdLogHandler_PrintMsg;
  h->PrintText = StdLogHandler_PrintText;
  h->Merge = StdLogHandler_Merge;
  h->pool = pool;

  if (path) {
    const QvIoParams params{path, pathLen, 2, kStdLogBufferBytes, 0};
    h->ioHandle = kernel->qvIoOpen("qvfileio", 8, &params, kernel->userData, "qvfileio_hdl");
  } else {
    h->ioHandle = kernel->qvIoOpen("qvconio", 7, nullptr, kernel->userData, "qvconio_hdl");
  }
  if (h->ioHandle) {
    QvJournalDesc desc{};
    desc.target = h->ioHandle;
    desc.bufferBytes = kStdLogBufferBytes;
    h->journal = kernel->qvJournalCreate(&desc, nullptr, "StdLogHandler journal");
  }
  if (!h->ioHandle || !h->journal) {
    StdLogHandler_Free(h);
    if (rc) *rc = QV_NOMEM;
    return nullptr;
  }
  if (rc) *rc = 0;
  return h;
}

int32_t StdLogHandler_PrintMsg(LogHandler* handler, int32_t level, int32_t code, ...) {
  auto* h = reinterpret_cast<StdLogHandler*>(handler);
  if (!h || !h->journal) return QV_NOOBJECT;
  va_list ap;
  va_start(ap, code);
  const int32_t rc = h->journal->ops->printMsg(h->journal, level, code, ap);
  va_end(ap);
  return FlushAfter(h, rc);
}

int32_t StdLogHandler_PrintText(LogHandler* handler, int32_t level, const char16_t* fmt, int32_t fmtLen, ...) {
  auto* h = reinterpret_cast<StdLogHandler*>(handler);
  if (!h || !h->journal) return QV_NOOBJECT;
  va_list ap;
  va_start(ap, fmtLen);
  const int32_t rc = h->journal->ops->printText(h->journal, level, fmtLen > 0 ? fmt : u"", fmtLen > 0 ? fmtLen : 0, ap);
  va_end(ap);
  return FlushAfter(h, rc);
}

// Hands a worker's journal over: its pending text moves into this handler's
// journal (the other journal is drained) and is flushed to this handler's
// file or console at once.
int32_t StdLogHandler_Merge(LogHandler* handler, QvJournal* other) {
  auto* h = reinterpret_cast<StdLogHandler*>(handler);
  if (!h || !h->journal) return QV_NOOBJECT;
  if (!other) return 0;
  return FlushAfter(h, h->journal->ops->merge(h->journal, other, 0));
}

void StdLogHandler_Free(StdLogHandler* h) {
  if (!h) return;
  if (h->journal) h->journal->ops->release(h->journal);
  if (h->ioHandle) h->ioHandle->ops->close(h->ioHandle);
  h->journal = nullptr;
  h->ioHandle = nullptr;
  qvmFree(h->pool, h);
}

Transcoder* Transcoder_Create(EngineEnv* env, int32_t* rc) {
  int32_t status = 0;
  Transcoder* t = nullptr;
  if (env && env->pool) t = static_cast<Transcoder*>(qvmAlloc(env->pool, sizeof(Transcoder), QV_ALLOC_ZERO));
  if (!t) {
    if (rc) *rc = QV_NOMEM;
    return nullptr;
  }
  t->env = env;
  QvKernel* kernel = Host_Kernel();
  t->nls = kernel ? kernel->nls : nullptr;
  if (!t->nls) {
    if (rc) *rc = QV_ARGERROR;
    return t;
  }
  int32_t encoding = 0;
  status = t->nls->ops->sessionEncoding(t->nls, &encoding);
  if (status == QV_NLS_DEFAULTENC) status = 0;
  t->sessionEncoding = encoding;
  if (status != 0) {
    if (rc) *rc = status;
    return t;
  }
  t->needsConversion = t->nls->ops->differs(t->nls, t->sessionEncoding, kEncUtf16);
  t->converter = t->nls->ops->openConverter(t->nls, t->sessionEncoding, 0, env->mapContext);
  if (rc) *rc = t->converter ? 0 : QV_ARGERROR;
  return t;
}

int32_t Transcoder_Convert(Transcoder* t, const char* src, int32_t srcLen, char16_t* dst, int32_t* outLen) {
  if (!src || srcLen <= 0) {
    if (outLen) *outLen = 0;
    return 0;
  }
  if (!t || !t->nls || !dst) return QV_ARGERROR;
  int64_t size = 0;
  int32_t rc = t->nls->ops->convertedSize(t->nls, t->sessionEncoding, kEncUtf16, src, srcLen, &size);
  if (rc != 0) return rc;
  if (t->needsConversion) {
    if (!t->converter) return QV_ARGERROR;
    int64_t bytes = 0;
    rc = t->converter->ops->convert(t->converter, src, srcLen, dst, size, &bytes, 0);
    if (outLen) *outLen = static_cast<int32_t>(bytes / 2);
    return rc;
  }
  // The session text is already UTF-16: copy it as it is.
  std::memcpy(dst, src, static_cast<size_t>(srcLen));
  if (outLen) *outLen = srcLen / 2;
  return 0;
}

int32_t Transcoder_ConvertAlloc(Transcoder* t, const char* src, int32_t srcLen, char16_t** dst, int32_t* outLen) {
  if (dst) *dst = nullptr;
  if (outLen) *outLen = 0;
  if (!src || srcLen <= 0) return 0;
  if (!t || !t->nls || !t->env || !dst) return QV_ARGERROR;
  int64_t size = 0;
  int32_t rc = t->nls->ops->convertedSize(t->nls, t->sessionEncoding, kEncUtf16, src, srcLen, &size);
  if (rc != 0) return rc;
  // Room for twice the converted size plus 8 bytes; the unconverted copy
  // needs at most srcLen bytes.
  const int64_t room = (size > srcLen ? size : srcLen) * 2 + 8;
  auto* buf = static_cast<char16_t*>(qvmAlloc(t->env->pool, static_cast<size_t>(room), QV_ALLOC_ZERO));
  if (!buf) return QV_NOMEM;
  rc = Transcoder_Convert(t, src, srcLen, buf, outLen);
  *dst = buf;
  return rc;
}

int32_t Transcoder_Free(Transcoder* t) {
  if (!t) return 0;
  if (!t->env) return QV_ARGERROR;
  if (t->converter) t->converter->ops->release(t->converter);
  t->converter = nullptr;
  qvmFree(t->env->pool, t);
  return 0;
}

}  // extern "C"
