// The host's encoding service. The session encoding is UTF-8; the engine's
// text is UTF-16LE. Converters go between the two, or copy when both ends are
// the same encoding. Replaced input is reported with a warning status that
// counts as success.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "qvk.h"
#include "qvk_internal.h"
#include "qvkcore.h"

namespace qvk::impl {
namespace {

// The encoding a number stands for: 0 is the default (the session's).
inline int32_t Resolve(int32_t enc) { return enc == QV_ENC_DEFAULT ? QV_ENC_UTF8 : enc; }
inline bool Known(int32_t enc) { return enc == QV_ENC_UTF8 || enc == QV_ENC_UTF16LE; }

// UTF-16LE bytes as units (this host is little-endian); a trailing odd byte
// is reported through *oddByte.
std::u16string_view AsUnits(const void* src, int64_t srcBytes, std::u16string& scratch, bool* oddByte) {
  const auto n = static_cast<size_t>(srcBytes) / 2;
  *oddByte = (srcBytes % 2) != 0;
  if (reinterpret_cast<uintptr_t>(src) % alignof(char16_t) == 0)
    return std::u16string_view(static_cast<const char16_t*>(src), n);
  scratch.resize(n);
  std::memcpy(scratch.data(), src, n * 2);
  return scratch;
}

// Size in bytes of src converted from one encoding to the other, and whether
// any input is replaced on the way.
int64_t ConvertedBytes(int32_t from, int32_t to, const void* src, int64_t srcBytes, bool* replaced) {
  *replaced = false;
  if (srcBytes <= 0) return 0;
  if (from == to) return srcBytes;
  if (from == QV_ENC_UTF8) {
    std::string_view s(static_cast<const char*>(src), static_cast<size_t>(srcBytes));
    return static_cast<int64_t>(core::Utf16UnitsOfUtf8(s, replaced) * 2);
  }
  std::u16string scratch;
  bool odd = false;
  std::u16string_view units = AsUnits(src, srcBytes, scratch, &odd);
  int64_t n = static_cast<int64_t>(core::Utf8SizeOfUtf16(units, replaced));
  if (odd) {
    *replaced = true;
    n += 3;  // the odd byte becomes U+FFFD
  }
  return n;
}

// ------------------------------------------------------------ converters

struct Converter : QvConverter {
  int32_t from = 0;
  int32_t to = 0;
};

int32_t Convert(QvConverter* qcv, const void* src, int64_t srcBytes, void* dst, int64_t cap, int64_t* outBytes,
                int32_t /*flags*/) {
  if (qcv == nullptr) return QV_NOOBJECT;
  if (srcBytes < 0 || cap < 0 || (src == nullptr && srcBytes > 0)) return QV_ARGERROR;
  auto* cv = static_cast<Converter*>(qcv);
  try {
    bool replaced = false;
    const int64_t need = ConvertedBytes(cv->from, cv->to, src, srcBytes, &replaced);
    if (outBytes != nullptr) *outBytes = need;
    if (need > cap || (need > 0 && dst == nullptr)) return QV_BUFTOOSMALL;
    if (need == 0) return QV_OK;
    if (cv->from == cv->to) {
      std::memmove(dst, src, static_cast<size_t>(need));
      return QV_OK;
    }
    if (cv->from == QV_ENC_UTF8) {
      std::string_view s(static_cast<const char*>(src), static_cast<size_t>(srcBytes));
      if (reinterpret_cast<uintptr_t>(dst) % alignof(char16_t) == 0) {
        core::Utf8ToUtf16(s, static_cast<char16_t*>(dst));
      } else {
        std::u16string tmp(static_cast<size_t>(need / 2), u'\0');
        core::Utf8ToUtf16(s, tmp.data());
        std::memcpy(dst, tmp.data(), static_cast<size_t>(need));
      }
      return replaced ? QV_TRANSCODE_WARN2 : QV_OK;
    }
    std::u16string scratch;
    bool odd = false;
    std::u16string_view units = AsUnits(src, srcBytes, scratch, &odd);
    auto* out = static_cast<char*>(dst);
    core::Utf16ToUtf8(units, out);
    if (odd) std::memcpy(out + need - 3, "\xEF\xBF\xBD", 3);
    return replaced ? QV_TRANSCODE_WARN1 : QV_OK;
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
}

int32_t ReleaseConverter(QvConverter* cv) {
  delete static_cast<Converter*>(cv);
  return QV_OK;
}

constexpr QvConverterOps kConverterOps = {
    .convert = Convert,
    .release = ReleaseConverter,
};

// ------------------------------------------------------------ the service

int32_t SessionEncoding(QvNls* /*nls*/, int32_t* encoding) {
  if (encoding == nullptr) return QV_ARGERROR;
  *encoding = QV_ENC_UTF8;
  return QV_OK;
}

// A target of 0 means the engine's form, as for openConverter.
int32_t Differs(QvNls* /*nls*/, int32_t encoding, int32_t target) {
  const int32_t t = target == 0 ? QV_ENC_UTF16LE : target;
  return Resolve(encoding) != t ? 1 : 0;
}

int32_t ConvertedSize(QvNls* /*nls*/, int32_t fromEnc, int32_t toEnc, const void* src, int64_t srcBytes,
                      int64_t* outBytes) {
  const int32_t from = Resolve(fromEnc), to = toEnc == 0 ? QV_ENC_UTF16LE : toEnc;
  if (!Known(from) || !Known(to) || outBytes == nullptr || srcBytes < 0 || (src == nullptr && srcBytes > 0))
    return QV_ARGERROR;
  try {
    bool replaced = false;
    *outBytes = ConvertedBytes(from, to, src, srcBytes, &replaced);
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
  return QV_OK;
}

QvConverter* OpenConverter(QvNls* /*nls*/, int32_t fromEnc, int32_t toEnc, void* /*context*/) {
  const int32_t from = Resolve(fromEnc), to = toEnc == 0 ? QV_ENC_UTF16LE : toEnc;
  if (!Known(from) || !Known(to)) return nullptr;
  auto* cv = new (std::nothrow) Converter;
  if (cv == nullptr) return nullptr;
  cv->ops = &kConverterOps;
  cv->from = from;
  cv->to = to;
  return cv;
}

constexpr QvNlsOps kNlsOps = {
    .sessionEncoding = SessionEncoding,
    .differs = Differs,
    .convertedSize = ConvertedSize,
    .openConverter = OpenConverter,
};

QvNls gNls = {&kNlsOps};

}  // namespace

QvNls* Nls() { return &gNls; }

}  // namespace qvk::impl
