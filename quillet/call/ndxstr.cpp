// Text helpers for blank-padded fields.
#include "call/ndxstr.h"

#include <cstring>

int32_t Str_CopyPad(const char* src, int32_t srcLen, char* dst, int32_t dstLen) {
  if (dst == nullptr) return 0;
  if (srcLen < 0 || src == nullptr) srcLen = 0;
  if (dstLen < 0) {
    // -(dstLen + 1) recovers L: a dstLen of -5 gives limit 4, so "hello" copies "hell" and the NUL
    // goes to dst[4], which dst must have room for.
    const int32_t limit = -(dstLen + 1);
    const int32_t n = srcLen < limit ? srcLen : limit;
    if (n > 0) std::memmove(dst, src, static_cast<size_t>(n));
    dst[n] = '\0';
    return n;
  }
  // The positive form writes no NUL: "ab" copied into a dstLen of 5 gives "ab" followed by three
  // blanks, and the call returns 2.
  const int32_t n = srcLen < dstLen ? srcLen : dstLen;
  if (n > 0) std::memmove(dst, src, static_cast<size_t>(n));
  if (dstLen > n) std::memset(dst + n, ' ', static_cast<size_t>(dstLen - n));
  return n;
}

int32_t Str_AllChar(const char* buf, int32_t len, char c) {
  for (int32_t i = 0; i < len; ++i) {
    if (buf[i] != c) return 0;
  }
  return 1;
}

int32_t Str_Find(const char* buf, int32_t len, const char* text, int32_t textLen) {
  if (textLen <= 0) return 0;
  if (buf == nullptr || text == nullptr) return -1;
  // The bound i + textLen <= len keeps memcmp inside buf, so a text longer than buf is never
  // found.
  for (int32_t i = 0; i + textLen <= len; ++i) {
    if (buf[i] == text[0] && std::memcmp(buf + i, text, static_cast<size_t>(textLen)) == 0) return i;
  }
  return -1;
}

int32_t Str_TrimLen(const char* buf, int32_t len) {
  while (len > 0 && buf[len - 1] == ' ') --len;
  return len;
}
