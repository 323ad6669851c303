// The UTF-16 printf against the C library's snprintf on the same specs, the
// counted "%*s" text, strings, and the formatter's handling of odd specs.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "kernel/qvk.h"

namespace {

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string Fmt(const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::u16string out;
  qvk::FormatU16V(out, fmt, ap);
  va_end(ap);
  return out;
}

template <typename... T>
std::string CFmt(const char* fmt, T... args) {
  char buf[2048];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  return n < 0 ? std::string("<error>") : std::string(buf, static_cast<size_t>(n));
}

template <typename... T>
void ExpectLikeC(const char* fmt, T... args) {
  const std::u16string wfmt = Widen(fmt);
  EXPECT_EQ(qvk::ToUtf8(Fmt(wfmt.c_str(), args...)), CFmt(fmt, args...)) << "format \"" << fmt << "\"";
}

// ------------------------------------------------------------ numbers, one value each

struct NumRow {
  const char* fmt;
  std::variant<int, unsigned, long, unsigned long, long long, unsigned long long, double, const void*> value;
};

const NumRow kNumRows[] = {
    // the specs the host's messages and timing lines use
    {"%9d", 12345}, {"%9d", -7}, {"%14.6g", 3.14159265358979}, {"%14.6g", 1e-9}, {"%8.2f", 2.0 / 3.0},
    {"%.2f%%", 99.5}, {"%12.10f", M_PI}, {"%6.3lf", 1.0005}, {"%12lld", -1234567890123LL},
    {"%12lld", LLONG_MIN}, {"%10ld", 42L}, {"%8.3f", 0.0004}, {"%d", INT_MIN}, {"%i", INT_MAX},
    // flags on integers
    {"%+d", 0}, {"% d", 5}, {"%05d", -42}, {"%-6d|", 42}, {"%-+8.3d|", 7}, {"%.0d", 0}, {"%.5d", -12},
    {"%u", 4000000000u}, {"%x", 0xBEEFu}, {"%X", 0xBEEFu}, {"%#x", 255u}, {"%#x", 0u}, {"%#X", 255u},
    {"%o", 8u}, {"%#o", 8u}, {"%#o", 0u}, {"%08.3x", 0x1Fu},
    // length modifiers
    {"%hd", 70000}, {"%hu", 70000u}, {"%hx", -1}, {"%ld", LONG_MIN}, {"%lu", ULONG_MAX}, {"%lx", ULONG_MAX},
    {"%llu", ULLONG_MAX}, {"%llx", 0x123456789ABCDEFULL}, {"%jd", -99L}, {"%zu", 12345UL}, {"%zx", 255UL},
    // floating conversions
    {"%f", 0.0}, {"%f", -0.0}, {"%f", 1e300}, {"%e", 123.456}, {"%E", -1e-300}, {"%g", 100000.0},
    {"%g", 1000000.0}, {"%G", 1e-5}, {"%#g", 1.0}, {"%+.3e", 6.02214076e23}, {"% f", 1.5}, {"%010.3f", -3.5},
    {"%-10.2f|", 2.345}, {"%.0f", 2.5}, {"%.0f", 3.5}, {"%#.0f", 3.0}, {"%F", INFINITY}, {"%f", -INFINITY},
    {"%e", NAN}, {"%G", NAN}, {"%.17g", 0.1}, {"%.20e", DBL_MIN}, {"%f", DBL_MAX},
    {"%.3lf", 1.0 / 3.0},
    // pointers
    {"%p", static_cast<const void*>(nullptr)}, {"%p", reinterpret_cast<const void*>(0x7ffe1234)},
    {"%20p|", reinterpret_cast<const void*>(0xabc)}, {"%-20p|", reinterpret_cast<const void*>(0xabc)},
};

TEST(FormatU16, NumbersPrintExactlyAsSnprintf) {
  for (const NumRow& row : kNumRows) {
    const std::string fmt = row.fmt;
    std::visit([&](auto v) { ExpectLikeC(row.fmt, v); }, row.value);
  }
  // 'L' is accepted on floating conversions; the argument sources deliver doubles.
  EXPECT_EQ(qvk::ToUtf8(Fmt(u"%8.3Lf|%Le", 2.5, 1.0)), CFmt("%8.3Lf|%Le", 2.5L, 1.0L));
}

TEST(FormatU16, StarWidthAndPrecisionReadIntsFirst) {
  ExpectLikeC("%*d|", 8, 42);
  ExpectLikeC("%-*d|", 8, 42);
  ExpectLikeC("%*d|", -6, 42);  // a negative width left-justifies
  ExpectLikeC("%.*f", 3, 3.14159);
  ExpectLikeC("%.*f", -1, 3.14159);  // a negative precision is none
  ExpectLikeC("%*.*f|", 10, 2, 2.71828);
  ExpectLikeC("%0*.*e|", 14, 3, -0.000123);
  EXPECT_EQ(qvk::ToUtf8(Fmt(u"[%*.*s]", 6, 2, u"abcdef")), CFmt("[%*.*s]", 6, 2, "abcdef"));
}

TEST(FormatU16, SeveralConversionsAndLiteralsInOneFormat) {
  EXPECT_EQ(qvk::ToUtf8(Fmt(u"TIME in %-40s cpu: %8.3f real: %8.3f", u"label", 0.25, 1.5)),
            CFmt("TIME in %-40s cpu: %8.3f real: %8.3f", "label", 0.25, 1.5));
  EXPECT_EQ(qvk::ToUtf8(Fmt(u"(%d,%d) = %.4g; %s%%", 3, -4, 0.125, u"ok")),
            CFmt("(%d,%d) = %.4g; %s%%", 3, -4, 0.125, "ok"));
  ExpectLikeC("%5.1f%% of %u nodes, %lld links, %c", 12.34, 10u, 99LL, 'x');
}

// ------------------------------------------------------------ texts

TEST(FormatU16, StringsPadAndCutAsCDoes) {
  const std::string longLabel(50, 'L');
  struct Row {
    const char* fmt;
    std::string text;
  };
  const Row rows[] = {
      {"%s", "abc"}, {"[%-40s]", "Computing centrality"}, {"[%-1.40s]", longLabel}, {"[%-1.40s]", "short"},
      {"[%10s]", "right"}, {"[%.2s]", "abcdef"}, {"[%-10.3s]", "abcdef"}, {"[%3s]", "longer than 3"},
      {"[%s]", ""}, {"[%.0s]", "gone"},
  };
  for (const Row& row : rows) {
    const std::u16string wtext = Widen(row.text);
    EXPECT_EQ(qvk::ToUtf8(Fmt(Widen(row.fmt).c_str(), wtext.c_str())), CFmt(row.fmt, row.text.c_str()))
        << row.fmt << " with \"" << row.text << "\"";
  }
  EXPECT_EQ(Fmt(u"[%s]", static_cast<const char16_t*>(nullptr)), u"[(null)]");
  // UTF-16 text is counted in units, also beyond ASCII.
  EXPECT_EQ(Fmt(u"[%-5s]", u"\u00e9\u4e2d"), u"[\u00e9\u4e2d   ]");
}

TEST(FormatU16, StarStringIsACountedTextOfExactlyThatManyUnits) {
  // No terminator anywhere near: the formatter must stop at the count.
  const char16_t raw[5] = {u'a', u'b', u'c', u'd', u'e'};
  EXPECT_EQ(Fmt(u"[%*s]", 3, raw), u"[abc]");
  EXPECT_EQ(Fmt(u"[%*s]", 5, raw), u"[abcde]");
  EXPECT_EQ(Fmt(u"[%*s]", 0, raw), u"[]");
  // Embedded blanks and terminators are part of the count.
  const char16_t padded[4] = {u'x', u' ', u'\0', u'y'};
  EXPECT_EQ(Fmt(u"[%*s]", 4, padded), std::u16string(u"[x \0y]", 6));
  // The shape of the engine's catalogue messages.
  const char16_t from[] = {u'N', u'1', u'?'}, to[] = {u'N', u'2', u'?'};
  EXPECT_EQ(Fmt(u"Link (%d,%d)->(%*s,%*s) is a duplicate and will be ignored (observation= %d).", 1, 2, 2, from,
                2, to, 7),
            u"Link (1,2)->(N1,N2) is a duplicate and will be ignored (observation= 7).");
  // "%-*s" is C's left-justified field of a NUL-terminated text.
  EXPECT_EQ(Fmt(u"[%-*s]", 6, u"ab"), u"[ab    ]");
  EXPECT_EQ(Fmt(u"[%-*s]", 1, u"abc"), u"[abc]");
}

TEST(FormatU16, CharactersAndPercent) {
  ExpectLikeC("%c|%3c|%-3c|", 'A', 'B', 'C');
  ExpectLikeC("%%|%d%%", 50);
  EXPECT_EQ(Fmt(u"%c", 0x4e2d), u"\u4e2d");
}

// An argument source that hands out sign-extended ints for unsigned
// conversions, as a signature-driven source may; the formatter narrows them.
class WideIntSource : public qvk::ArgSource {
 public:
  int64_t NextInt(int, bool) override { return -1; }
  double NextDouble() override { return 0.5; }
  const char16_t* NextWString() override { return u"w"; }
  const void* NextPointer() override { return nullptr; }
};

TEST(FormatU16, UnknownConversionsAndCutSpecsAreCopiedWithoutReadingArguments) {
  EXPECT_EQ(Fmt(u"%y %d", 5), u"%y 5");
  EXPECT_EQ(Fmt(u"%-08.3q|%s", u"next"), u"%-08.3q|next");
  EXPECT_EQ(Fmt(u"100%"), u"100%");
  EXPECT_EQ(Fmt(u"tail %-5"), u"tail %-5");
  EXPECT_EQ(Fmt(u""), u"");
  // A format with an explicit length may hold a NUL unit; it is text like any other.
  WideIntSource none;
  std::u16string out;
  qvk::FormatU16(out, std::u16string_view(u"a\0b", 3), none);
  EXPECT_EQ(out, std::u16string(u"a\0b", 3));
}

TEST(FormatU16, UnsignedValuesAreNarrowedToTheirSize) {
  WideIntSource src;
  std::u16string out;
  qvk::FormatU16(out, u"%x %u %hx %llx %d", src);
  EXPECT_EQ(out, u"ffffffff 4294967295 ffff ffffffffffffffff -1");
}

// A source that formats while it is being asked for a text: the formatter must
// not keep state of its own across calls.
class NestedSource : public qvk::ArgSource {
 public:
  int64_t NextInt(int, bool) override { return 7; }
  double NextDouble() override { return 1.25; }
  const char16_t* NextWString() override {
    WideIntSource inner;
    inner_.clear();
    qvk::FormatU16(inner_, u"<%5.2f|%s>", inner);
    return inner_.c_str();
  }
  const void* NextPointer() override { return nullptr; }

 private:
  std::u16string inner_;
};

TEST(FormatU16, IsReentrantAndSafeOnSeveralThreads) {
  NestedSource src;
  std::u16string out;
  qvk::FormatU16(out, u"%d %s %.1f", src);
  EXPECT_EQ(out, u"7 < 0.50|w> 1.2");

  std::vector<std::thread> threads;
  std::vector<int> bad(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 2000; ++i) {
        const double v = t * 1000.0 + i + 0.125;
        if (qvk::ToUtf8(Fmt(u"%d:%12.3f:%s", i, v, u"x")) != CFmt("%d:%12.3f:%s", i, v, "x")) ++bad[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}

}  // namespace
