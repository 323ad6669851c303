// The front end's helpers for blank-padded fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "call/ndxstr.h"

namespace {

struct PadCase {
  const char* src;  // null: no source
  int32_t srcLen;
  int32_t dstLen;
  const char* expected;  // the bytes of the destination that matter
  int32_t expectedLen;   // bytes compared (dstLen, or the C string and its NUL)
  int32_t copied;
};

TEST(TextHelpers, CopyPadFillsWithBlanksOrEndsWithNul) {
  const PadCase cases[] = {
      {"abc", 3, 6, "abc   ", 6, 3},
      {"abcdef", 6, 4, "abcd", 4, 4},          // cut to the destination
      {"abc", 3, 3, "abc", 3, 3},
      {"abc", 0, 3, "   ", 3, 0},
      {nullptr, 5, 4, "    ", 4, 0},            // no source: all blanks
      {"abcdef", 6, -4, "abc\0", 4, 3},         // -L-1 with L = 3: at most 3 bytes and a NUL
      {"ab", 2, -6, "ab\0", 3, 2},
      {nullptr, 2, -6, "\0", 1, 0},             // no source: empty string
      {"abc", 3, -1, "\0", 1, 0},               // L = 0
  };
  for (const PadCase& c : cases) {
    char dst[16];
    std::memset(dst, 'x', sizeof dst);
    const int32_t n = Str_CopyPad(c.src, c.srcLen, dst, c.dstLen);
    EXPECT_EQ(n, c.copied) << c.dstLen;
    EXPECT_EQ(std::string(dst, static_cast<size_t>(c.expectedLen)), std::string(c.expected, static_cast<size_t>(c.expectedLen)))
        << (c.src ? c.src : "(null)") << " " << c.dstLen;
    // Nothing is written past the destination.
    const int32_t used = c.dstLen >= 0 ? c.dstLen : c.expectedLen;
    EXPECT_EQ(dst[used], 'x') << c.dstLen;
  }
}

TEST(TextHelpers, CopyPadHandlesOverlappingAreas) {
  char buf[] = "abcdefgh";
  EXPECT_EQ(Str_CopyPad(buf, 5, buf + 2, 6), 5);  // forward overlap
  EXPECT_EQ(std::string(buf, 8), "ababcde ");
  char buf2[] = "abcdefgh";
  EXPECT_EQ(Str_CopyPad(buf2 + 2, 4, buf2, 6), 4);  // backward overlap
  EXPECT_EQ(std::string(buf2, 8), "cdef  gh");
}

TEST(TextHelpers, AllCharFindAndTrimLength) {
  EXPECT_EQ(Str_AllChar("    ", 4, ' '), 1);
  EXPECT_EQ(Str_AllChar("  x ", 4, ' '), 0);
  EXPECT_EQ(Str_AllChar("", 0, ' '), 1);

  EXPECT_EQ(Str_Find("SYN,SEM", 7, "SEM", 3), 4);
  EXPECT_EQ(Str_Find("SYN,SEM", 7, "SYN", 3), 0);
  EXPECT_EQ(Str_Find("SY", 2, "SYN", 3), -1);       // text longer than the buffer
  EXPECT_EQ(Str_Find("SYNSEMX", 6, "EMX", 3), -1);  // only within the given length
  EXPECT_EQ(Str_Find("abc", 3, "", 0), 0);

  EXPECT_EQ(Str_TrimLen("ab  ", 4), 2);
  EXPECT_EQ(Str_TrimLen("    ", 4), 0);
  EXPECT_EQ(Str_TrimLen(" a b", 4), 4);
}

}  // namespace
