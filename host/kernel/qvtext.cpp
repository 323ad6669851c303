// The kernel's UTF-8 / UTF-16 codec. Invalid input is never dropped: an
// unpaired surrogate, or each maximal invalid subsequence of UTF-8 bytes (the
// Unicode "substitution of maximal subparts" rule), becomes U+FFFD.
#include <string>
#include <string_view>

#include "qvk.h"
#include "qvkcore.h"

namespace qvk {
namespace core {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

inline bool IsHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Reads one code point of UTF-16 at s[i]; advances i; sets *bad for an
// unpaired surrogate (the result is then U+FFFD).
inline char32_t NextFrom16(std::u16string_view s, size_t& i, bool* bad) {
  char16_t u = s[i++];
  if (IsHigh(u)) {
    if (i < s.size() && IsLow(s[i])) {
      char16_t lo = s[i++];
      return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00);
    }
    *bad = true;
    return kReplacement;
  }
  if (IsLow(u)) {
    *bad = true;
    return kReplacement;
  }
  return u;
}

// Reads one code point of UTF-8 at s[i]; advances i past it, or past the
// maximal invalid subpart (then the result is U+FFFD and *bad is set).
inline char32_t NextFrom8(std::string_view s, size_t& i, bool* bad) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int more;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  char32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    more = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    more = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;        // no overlong forms
    if (b0 == 0xED) hi = 0x9F;        // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    more = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;        // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;        // nothing above U+10FFFF
  } else {
    ++i;
    *bad = true;
    return kReplacement;
  }
  ++i;
  for (int k = 0; k < more; ++k) {
    if (i >= s.size()) {
      *bad = true;
      return kReplacement;
    }
    const auto b = static_cast<unsigned char>(s[i]);
    const unsigned char l = (k == 0) ? lo : 0x80, h = (k == 0) ? hi : 0xBF;
    if (b < l || b > h) {
      *bad = true;  // the failing byte starts the next sequence
      return kReplacement;
    }
    cp = (cp << 6) | (b & 0x3F);
    ++i;
  }
  return cp;
}

inline size_t Utf8Len(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

inline char* PutUtf8(char32_t cp, char* o) {
  if (cp < 0x80) {
    *o++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *o++ = static_cast<char>(0xC0 | (cp >> 6));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *o++ = static_cast<char>(0xE0 | (cp >> 12));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *o++ = static_cast<char>(0xF0 | (cp >> 18));
    *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *o++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return o;
}

}  // namespace

size_t Utf8SizeOfUtf16(std::u16string_view s, bool* replaced) {
  bool bad = false;
  size_t n = 0;
  for (size_t i = 0; i < s.size();) n += Utf8Len(NextFrom16(s, i, &bad));
  if (replaced != nullptr) *replaced = bad;
  return n;
}

size_t Utf16UnitsOfUtf8(std::string_view s, bool* replaced) {
  bool bad = false;
  size_t n = 0;
  for (size_t i = 0; i < s.size();) n += NextFrom8(s, i, &bad) >= 0x10000 ? 2 : 1;
  if (replaced != nullptr) *replaced = bad;
  return n;
}

void Utf16ToUtf8(std::u16string_view s, char* out) {
  bool bad = false;
  for (size_t i = 0; i < s.size();) out = PutUtf8(NextFrom16(s, i, &bad), out);
}

void Utf8ToUtf16(std::string_view s, char16_t* out) {
  bool bad = false;
  for (size_t i = 0; i < s.size();) {
    char32_t cp = NextFrom8(s, i, &bad);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *out++ = static_cast<char16_t>(cp);
    }
  }
}

}  // namespace core

std::string ToUtf8(std::u16string_view s) {
  std::string out(core::Utf8SizeOfUtf16(s, nullptr), '\0');
  core::Utf16ToUtf8(s, out.data());
  return out;
}

std::u16string ToUtf16(std::string_view s) {
  std::u16string out(core::Utf16UnitsOfUtf8(s, nullptr), u'\0');
  core::Utf8ToUtf16(s, out.data());
  return out;
}

}  // namespace qvk
