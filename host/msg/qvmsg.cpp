// The host's message system: status texts, the catalogue of engine messages
// (module ostmer) and the signature-driven argument reader that lets the
// kernel's UTF-16 printf format a catalogued message from a va_list.
#include "msg/qvmsg.h"

#include <atomic>
#include <cstdio>
#include <limits>
#include <mutex>
#include <new>
#include <string_view>

#include "kernel/qvk.h"
#include "qv/qvstatus.h"

namespace qvmsg {
namespace {

struct StatusEntry {
  int32_t code;
  const char16_t* text;
};

// Texts of the host's own statuses.
constexpr StatusEntry kStatusTexts[] = {
    {QV_OK, u"Success."},
    {QV_NOMEM, u"Out of memory."},
    {QV_ARGERROR, u"Invalid argument."},
    {QV_NOTIMPL, u"Operation not implemented."},
    {QV_PENDING, u"The grid wait has not finished."},
    {QV_NOOBJECT, u"No kernel or null object."},
    {QV_BUFTOOSMALL, u"Buffer too small."},
    {QV_MSGNOTFOUND, u"Message not found in the message catalogue."},
    {QV_IOERROR, u"A file could not be opened, read or written."},
    {QV_NOTFOUND, u"Module or named object not found."},
    {QV_TRANSCODE_WARN1, u"A character that could not be converted from UTF-16 was replaced."},
    {QV_TRANSCODE_WARN2, u"An invalid byte in UTF-8 text was replaced."},
    {QV_NLS_DEFAULTENC, u"The default encoding is in force."},
};

// Engine codes: message n raised as 0x82FFF000 + n, n in 1..0xFFF. Number 0
// is the catalogue's header, not a message.
constexpr uint32_t kEngineBase = 0x82FFF000u;
constexpr uint32_t kEngineSpan = 0x1000u;

bool EngineNumber(int32_t code, int32_t* number) {
  const uint32_t offset = static_cast<uint32_t>(code) - kEngineBase;
  if (offset == 0 || offset >= kEngineSpan) return false;
  *number = static_cast<int32_t>(offset);
  return true;
}

const char16_t* HostStatusText(int32_t code) {
  for (const StatusEntry& e : kStatusTexts)
    if (e.code == code) return e.text;
  return nullptr;
}

void AppendFallback(int32_t code, std::u16string& out) {
  char buf[96];
  int32_t number = 0;
  if (EngineNumber(code, &number))
    std::snprintf(buf, sizeof buf, "Unknown engine message %d (status code 0x%08X).", static_cast<int>(number),
                  static_cast<unsigned>(code));
  else
    std::snprintf(buf, sizeof buf, "Unknown status code 0x%08X.", static_cast<unsigned>(code));
  for (const char* p = buf; *p; ++p) out.push_back(static_cast<char16_t>(*p));
}

// The catalogue, once loaded; the object stays loaded for the process. A
// load that failed (the module missing, or its pool refused when memory ran
// out) is tried again at the next use, so one failure does not leave every
// later engine message as its code.
std::atomic<MsgCatalog*> g_catalog{nullptr};
std::mutex g_catalogMutex;
thread_local bool t_loading = false;  // a message printed while the catalogue loads gets the fallback

// Reads a message's arguments from a va_list in the order and with the C
// types its signature gives, and hands each one to the formatter as the kind
// the conversion asks for. A conversion beyond the signature gets a zero or
// a null string, so a text and signature that disagree cannot read past the
// arguments the caller passed.
class SignatureArgSource final : public qvk::ArgSource {
 public:
  SignatureArgSource(const char* signature, va_list ap) : sig_(signature ? signature : "") { va_copy(ap_, ap); }
  ~SignatureArgSource() override { va_end(ap_); }

  int64_t NextInt(int size, bool isUnsigned) override {
    const Value v = Take();
    switch (v.kind) {
      case 'f':
      case 'i':
        return v.i;
      case 'd':
        return DoubleToInt(v.d);
      default:
        return 0;
    }
  }
  double NextDouble() override {
    const Value v = Take();
    switch (v.kind) {
      case 'd':
        return v.d;
      case 'f':
      case 'i':
        return static_cast<double>(v.i);
      default:
        return 0.0;
    }
  }
  const char16_t* NextWString() override {
    const Value v = Take();
    return v.kind == 's' ? v.s : nullptr;  // the formatter prints a null text as "(null)"
  }
  const void* NextPointer() override {
    const Value v = Take();
    return v.kind == 's' ? v.s : nullptr;
  }

 private:
  struct Value {
    char kind = 0;  // signature letter, 0 past the end
    int64_t i = 0;
    double d = 0.0;
    const char16_t* s = nullptr;
  };

  Value Take() {
    Value v;
    if (!sig_[pos_]) return v;
    v.kind = sig_[pos_++];
    switch (v.kind) {
      case 'f':
      case 'i':
        v.i = va_arg(ap_, int);
        break;
      case 'd':
        v.d = va_arg(ap_, double);
        break;
      case 's':
        v.s = va_arg(ap_, const char16_t*);
        break;
      default:  // not a signature letter: read nothing more
        v.kind = 0;
        pos_ = std::char_traits<char>::length(sig_);
        break;
    }
    return v;
  }

  static int64_t DoubleToInt(double d) {
    if (!(d == d)) return 0;
    if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
  }

  const char* sig_;
  size_t pos_ = 0;
  va_list ap_;
};

// Yields nothing: formats a text that takes no arguments.
class NoArgSource final : public qvk::ArgSource {
 public:
  int64_t NextInt(int, bool) override { return 0; }
  double NextDouble() override { return 0.0; }
  const char16_t* NextWString() override { return nullptr; }
  const void* NextPointer() override { return nullptr; }
};

// The kernel's journals print whatever text comes back: the fallback of an
// unknown code is a successful print, not a failure of the journal.
int32_t FormatMessageThunk(int32_t code, std::u16string& out, va_list ap) {
  FormatMessage(code, out, ap);
  return 0;
}

}  // namespace

MsgCatalog* Catalog() {
  if (MsgCatalog* cat = g_catalog.load(std::memory_order_acquire)) return cat;
  if (t_loading) return nullptr;
  std::lock_guard<std::mutex> lock(g_catalogMutex);
  MsgCatalog* cat = g_catalog.load(std::memory_order_relaxed);
  if (cat == nullptr) {
    t_loading = true;
    try {
      cat = static_cast<MsgCatalog*>(qvk::Kernel()->qvExtLoad(u"ostmer", 6, nullptr));
    } catch (const std::bad_alloc&) {
      cat = nullptr;
    }
    t_loading = false;
    g_catalog.store(cat, std::memory_order_release);
  }
  return cat;
}

// The catalogue is loaded here, at the start, rather than at the first
// engine message, which may come when memory has run out.
void Install() {
  qvk::SetMessageFormatter(FormatMessageThunk);
  (void)Catalog();
}

int32_t FormatMessage(int32_t code, std::u16string& out, va_list ap) {
  if (const char16_t* text = HostStatusText(code)) {
    out += text;
    return 0;
  }
  int32_t number = 0;
  if (EngineNumber(code, &number)) {
    MsgCatalog* cat = Catalog();
    const char16_t* text = nullptr;
    const char* signature = nullptr;
    if (cat && cat->Lookup(cat, number, &text, &signature) == 0 && text) {
      SignatureArgSource args(signature, ap);
      qvk::FormatU16(out, std::u16string_view(text), args);
      return 0;
    }
  }
  AppendFallback(code, out);
  return QV_MSGNOTFOUND;
}

int32_t FormatMessageArgs(int32_t code, std::u16string* out, ...) {
  va_list ap;
  va_start(ap, out);  // a pointer: va_start after a reference parameter is undefined
  const int32_t rc = FormatMessage(code, *out, ap);
  va_end(ap);
  return rc;
}

std::u16string StatusText(int32_t code) {
  std::u16string out;
  if (const char16_t* text = HostStatusText(code)) return text;
  int32_t number = 0;
  if (EngineNumber(code, &number)) {
    MsgCatalog* cat = Catalog();
    const char16_t* text = nullptr;
    const char* signature = nullptr;
    if (cat && cat->Lookup(cat, number, &text, &signature) == 0 && text) {
      if (signature && *signature) return text;
      NoArgSource none;
      qvk::FormatU16(out, std::u16string_view(text), none);
      return out;
    }
  }
  AppendFallback(code, out);
  return out;
}

}  // namespace qvmsg
