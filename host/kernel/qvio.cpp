// I/O handles: "qvfileio" writes UTF-8 text to a file, "qvconio" writes to the
// host log (standard error or the program's --log file). Also the kernel's
// format-into-a-buffer service.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "qvk.h"
#include "qvk_internal.h"
#include "qvkcore.h"

namespace qvk::impl {
namespace {

// The kernel hands a Handle out as a QvIoHandle, and H casts it back. A null file marks the
// console, which every operation sends to the host log instead of a stream.
struct Handle : QvIoHandle {
  std::FILE* file = nullptr;  // null for the console
  bool writable = false;
  void* userData = nullptr;
  std::string name;
};

inline Handle* H(QvIoHandle* h) { return static_cast<Handle*>(h); }

// Rejects a negative length, or a null text with a positive length; a null text of length zero
// passes and writes nothing.
inline bool BadText(const char16_t* text, int32_t len) { return len < 0 || (text == nullptr && len > 0); }

// The console ignores `writable` and always succeeds. A file opened "rb" or a short fwrite gives
// QV_IOERROR. Empty bytes skip fwrite.
int32_t WriteBytes(Handle* h, std::string_view bytes) {
  if (h->file == nullptr) {
    LogWriteUtf8(bytes);
    return QV_OK;
  }
  if (!h->writable) return QV_IOERROR;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), h->file) != bytes.size()) return QV_IOERROR;
  return QV_OK;
}

// ------------------------------------------------------------ files and console

int32_t Write(QvIoHandle* qh, const char16_t* text, int32_t len, int32_t flag) {
  if (qh == nullptr) return QV_NOOBJECT;
  if (BadText(text, len)) return QV_ARGERROR;
  try {
    // Unpaired surrogates become U+FFFD here, so a file always receives valid UTF-8.
    std::string bytes = ToUtf8(std::u16string_view(text, static_cast<size_t>(len)));
    // Only flag 1 adds a newline; any other value writes the text as is, so "ab" with flag 1
    // writes "ab\n".
    if (flag == 1) bytes += '\n';
    return WriteBytes(H(qh), bytes);
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
}

// The console writes through the host log and so carries the severity
// prefix; a file gets the plain text.
int32_t WriteLine(QvIoHandle* qh, int32_t level, const char16_t* text, int32_t len) {
  if (qh == nullptr) return QV_NOOBJECT;
  if (BadText(text, len)) return QV_ARGERROR;
  try {
    const std::u16string_view view(text, static_cast<size_t>(len));
    Handle* h = H(qh);
    // The console passes the level to LogWrite, which adds the severity prefix. A file ignores the
    // level and always gets a newline.
    if (h->file == nullptr) {
      LogWrite(level, view);
      return QV_OK;
    }
    std::string bytes = ToUtf8(view);
    bytes += '\n';
    return WriteBytes(h, bytes);
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
}

int32_t Flush(QvIoHandle* qh) {
  if (qh == nullptr) return QV_NOOBJECT;
  Handle* h = H(qh);
  if (h->file == nullptr) {
    LogFlush();
    return QV_OK;
  }
  return std::fflush(h->file) == 0 ? QV_OK : QV_IOERROR;
}

// A null handle closes successfully. The handle is deleted even when fclose fails, so the caller
// must not use it after any result.
int32_t Close(QvIoHandle* qh) {
  if (qh == nullptr) return QV_OK;
  Handle* h = H(qh);
  int32_t st = QV_OK;
  if (h->file != nullptr) {
    if (std::fclose(h->file) != 0) st = QV_IOERROR;
  } else {
    LogFlush();
  }
  delete h;
  return st;
}

// Both kinds of handle share this one table; each operation decides by whether `file` is null.
constexpr QvIoOps kIoOps = {
    .write = Write,
    .writeLine = WriteLine,
    .flush = Flush,
    .close = Close,
};

// If the name copy throws, the half-built handle is deleted and null is returned; a handle made
// here alone is a console.
Handle* NewHandle(void* userData, const char* handleName) {
  auto* h = new (std::nothrow) Handle;
  if (h == nullptr) return nullptr;
  h->ops = &kIoOps;
  h->userData = userData;
  try {
    if (handleName != nullptr) h->name = handleName;
  } catch (const std::bad_alloc&) {
    delete h;
    return nullptr;
  }
  return h;
}

QvIoHandle* OpenFile(const QvIoParams* params, void* userData, const char* handleName) {
  if (params == nullptr || params->path == nullptr || params->pathLen <= 0) return nullptr;
  const char* mode = nullptr;
  switch (params->mode) {
    case 1: mode = "rb"; break;
    case 2: mode = "wb"; break;
    case 3: mode = "ab"; break;
    default: return nullptr;
  }
  std::string path;
  try {
    path.assign(params->path, static_cast<size_t>(params->pathLen));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // fopen would stop at an embedded NUL and open a shorter path, so such a path is refused.
  if (path.find('\0') != std::string::npos) return nullptr;  // a path is cut at no hidden NUL
  Handle* h = NewHandle(userData, handleName);
  if (h == nullptr) return nullptr;
  h->file = std::fopen(path.c_str(), mode);
  if (h->file == nullptr) {
    delete h;
    return nullptr;
  }
  h->writable = params->mode != 1;
  // setvbuf runs right after fopen, before any I/O, as C requires. A size of zero or less keeps
  // the default buffering.
  if (params->bufferBytes > 0) std::setvbuf(h->file, nullptr, _IOFBF, static_cast<size_t>(params->bufferBytes));
  return h;
}

}  // namespace

QvIoHandle* IoOpen(const char* provider, int32_t providerLen, const QvIoParams* params, void* userData,
                   const char* handleName) {
  if (provider == nullptr || providerLen < 0) return nullptr;
  const std::string_view name(provider, static_cast<size_t>(providerLen));
  if (name == "qvfileio") return OpenFile(params, userData, handleName);
  // The console ignores `params`; an unknown or empty provider name yields null.
  if (name == "qvconio") return NewHandle(userData, handleName);
  return nullptr;
}

int32_t IoPrintf(QvIoHandle* /*h: not written*/, const char16_t* fmt, int32_t fmtLen, char16_t* buf, int32_t cap,
                 int32_t* outLen, va_list ap) {
  if (fmtLen < 0 || (fmt == nullptr && fmtLen > 0)) return QV_ARGERROR;
  try {
    std::u16string text;
    FormatU16V(text, std::u16string_view(fmt, static_cast<size_t>(fmtLen)), ap);
    if (text.size() > static_cast<size_t>(INT32_MAX)) return QV_NOMEM;
    const auto len = static_cast<int32_t>(text.size());
    if (outLen != nullptr) *outLen = len;
    // `outLen` is set before the capacity check, so a caller can retry with a larger buffer: 5
    // units with cap 3 report 5 and QV_BUFTOOSMALL. Exactly `len` units are copied, with no NUL
    // after them.
    if (cap < len || (len > 0 && buf == nullptr)) return QV_BUFTOOSMALL;
    text.copy(buf, text.size());
    return QV_OK;
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
}

}  // namespace qvk::impl
