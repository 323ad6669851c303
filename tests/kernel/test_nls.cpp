// The encoding service: exact converted sizes, UTF-8 <-> UTF-16LE converters,
// replacement of invalid input and its warning statuses, short buffers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/qvk.h"
#include "kernel/qvk_internal.h"

namespace {

// Every call in these tests goes through this service's ops table and passes the service itself as
// the first argument.
QvNls* Nls() { return qvk::impl::Nls(); }

// Reinterprets the code units as raw bytes, two per unit, in host byte order. The comparisons
// against UTF-16LE output below therefore hold only on a little-endian host.
std::string Bytes(const std::u16string& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.size() * 2); }

// The session encoding must be UTF-8. differs gives 1 for two distinct encodings and 0 for the
// same one twice. QV_ENC_DEFAULT counts as differing from UTF-16LE.
TEST(Nls, SessionEncodingAndDiffers) {
  int32_t enc = -1;
  EXPECT_EQ(Nls()->ops->sessionEncoding(Nls(), &enc), QV_OK);
  EXPECT_EQ(enc, QV_ENC_UTF8);
  EXPECT_EQ(Nls()->ops->differs(Nls(), QV_ENC_UTF8, QV_ENC_UTF16LE), 1);
  EXPECT_EQ(Nls()->ops->differs(Nls(), QV_ENC_UTF16LE, QV_ENC_UTF16LE), 0);
  EXPECT_EQ(Nls()->ops->differs(Nls(), QV_ENC_UTF8, QV_ENC_UTF8), 0);
  EXPECT_EQ(Nls()->ops->differs(Nls(), QV_ENC_DEFAULT, QV_ENC_UTF16LE), 1);
}

// Valid text in both forms: sizes are exact, both directions round-trip.
TEST(Nls, ValidTextConvertsBothWaysWithExactSizes) {
  // The texts cover the empty string, ASCII, two-byte and three-byte UTF-8 forms, and characters
  // outside the BMP that take a surrogate pair. The last string is built with an explicit length
  // of 10 so that its NUL and everything after it are kept.
  const std::u16string texts[] = {u"", u"plain ascii", u"caf\u00e9 \u00fc", u"\u4e2d\u6587\u7f51",
                                  u"\U0001F600 and \U00010348", std::u16string(u"nul\0inside", 10)};
  // Both converters are opened once and reused for every text, so each convert call must give a
  // complete result on its own.
  QvConverter* toU16 = Nls()->ops->openConverter(Nls(), QV_ENC_UTF8, 0, nullptr);  // 0: UTF-16LE
  QvConverter* toU8 = Nls()->ops->openConverter(Nls(), QV_ENC_UTF16LE, QV_ENC_UTF8, nullptr);
  ASSERT_NE(toU16, nullptr);
  ASSERT_NE(toU8, nullptr);
  for (const std::u16string& w : texts) {
    const std::string u8 = qvk::ToUtf8(w);
    EXPECT_EQ(qvk::ToUtf16(u8), w);

    int64_t size = -1;
    ASSERT_EQ(Nls()->ops->convertedSize(Nls(), QV_ENC_UTF8, QV_ENC_UTF16LE, u8.data(), static_cast<int64_t>(u8.size()),
                                        &size),
              QV_OK);
    EXPECT_EQ(size, static_cast<int64_t>(w.size() * 2));
    // The four '#' bytes past the declared size catch any write beyond the destination length
    // given to convert.
    std::vector<char> buf(static_cast<size_t>(size) + 4, '#');
    int64_t out = -1;
    EXPECT_EQ(toU16->ops->convert(toU16, u8.data(), static_cast<int64_t>(u8.size()), buf.data(), size, &out, 0), QV_OK);
    EXPECT_EQ(out, size);
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(out)), Bytes(w));
    EXPECT_EQ(buf[static_cast<size_t>(size)], '#');

    const std::string wb = Bytes(w);
    // In the other direction the size is the UTF-8 byte count. For example, the pair for U+1F600
    // is 4 bytes in both forms.
    ASSERT_EQ(Nls()->ops->convertedSize(Nls(), QV_ENC_UTF16LE, QV_ENC_UTF8, wb.data(), static_cast<int64_t>(wb.size()),
                                        &size),
              QV_OK);
    EXPECT_EQ(size, static_cast<int64_t>(u8.size()));
    // Refills the guard bytes for the UTF-8 run, since the buffer still holds the UTF-16 output.
    buf.assign(static_cast<size_t>(size) + 4, '#');
    EXPECT_EQ(toU8->ops->convert(toU8, wb.data(), static_cast<int64_t>(wb.size()), buf.data(), size, &out, 0), QV_OK);
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(out)), u8);
  }
  toU16->ops->release(toU16);
  toU8->ops->release(toU8);
}

// A cut-short but otherwise valid start gives one U+FFFD for all its bytes. "\xF0\x9F\x98" gives
// 1, and "\xE2\x82" before "A" gives 1. Overlong forms, encoded surrogates and values above
// U+10FFFF give one U+FFFD per byte: 2, 3, 3 and 4 here.
TEST(Nls, InvalidUtf8BecomesReplacementWithWarning2) {
  struct Row {
    std::string in;
    std::u16string out;
  };
  const Row rows[] = {
      {"a\xFF" "b", u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},                                  // cut short at the end
      {"\xE2\x82" "A", u"\uFFFDA"},                         // cut short before a new character
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                        // overlong form
      {"\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},              // overlong form
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},              // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},    // above U+10FFFF
      {"\xF0\x9F\x98", u"\uFFFD"},                          // one maximal subpart
      {"\x80\x80", u"\uFFFD\uFFFD"},                        // stray continuation bytes
  };
  QvConverter* cv = Nls()->ops->openConverter(Nls(), QV_ENC_UTF8, QV_ENC_UTF16LE, nullptr);
  ASSERT_NE(cv, nullptr);
  for (const Row& row : rows) {
    EXPECT_EQ(qvk::ToUtf16(row.in), row.out);
    int64_t size = -1;
    ASSERT_EQ(Nls()->ops->convertedSize(Nls(), QV_ENC_UTF8, QV_ENC_UTF16LE, row.in.data(),
                                        static_cast<int64_t>(row.in.size()), &size),
              QV_OK);
    EXPECT_EQ(size, static_cast<int64_t>(row.out.size() * 2));
    // The buffer holds exactly out.size() units and size is out.size()*2 bytes, so there is no
    // slack. An overrun or a short write would show in the comparison.
    std::u16string buf(row.out.size(), u'#');
    int64_t out = -1;
    EXPECT_EQ(cv->ops->convert(cv, row.in.data(), static_cast<int64_t>(row.in.size()), buf.data(), size, &out, 0),
              QV_TRANSCODE_WARN2);
    EXPECT_EQ(buf, row.out);
  }
  cv->ops->release(cv);
}

// Each unpaired surrogate becomes the three bytes EF BF BD and the status is QV_TRANSCODE_WARN1.
// For example, "a\xD800b" is 3 units (6 bytes) in and 5 bytes out. A low surrogate followed by a
// high one is two unpaired units, not a pair.
TEST(Nls, UnpairedSurrogatesBecomeReplacementWithWarning1) {
  struct Row {
    std::u16string in;
    std::string out;
  };
  const Row rows[] = {
      {u"a\xD800" u"b", "a\xEF\xBF\xBD" "b"},
      {u"\xDC00", "\xEF\xBF\xBD"},
      {u"x\xD83D", "x\xEF\xBF\xBD"},  // high surrogate at the end
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // wrong order
  };
  QvConverter* cv = Nls()->ops->openConverter(Nls(), QV_ENC_UTF16LE, QV_ENC_UTF8, nullptr);
  ASSERT_NE(cv, nullptr);
  for (const Row& row : rows) {
    EXPECT_EQ(qvk::ToUtf8(row.in), row.out);
    const std::string in = Bytes(row.in);
    int64_t size = -1;
    ASSERT_EQ(Nls()->ops->convertedSize(Nls(), QV_ENC_UTF16LE, QV_ENC_UTF8, in.data(), static_cast<int64_t>(in.size()),
                                        &size),
              QV_OK);
    EXPECT_EQ(size, static_cast<int64_t>(row.out.size()));
    std::string buf(row.out.size(), '#');
    int64_t out = -1;
    EXPECT_EQ(cv->ops->convert(cv, in.data(), static_cast<int64_t>(in.size()), buf.data(), size, &out, 0),
              QV_TRANSCODE_WARN1);
    EXPECT_EQ(buf, row.out);
  }
  cv->ops->release(cv);
}

// "caf\xC3\xA9" is 5 bytes in and 4 units, so 8 bytes, out. A destination of 7 bytes fails with
// out set to the 8 needed, and 8 bytes succeeds. Empty input with a null destination of length 0
// is accepted and gives out == 0.
TEST(Nls, ShortDestinationReportsTheNeededSize) {
  QvConverter* cv = Nls()->ops->openConverter(Nls(), QV_ENC_UTF8, 0, nullptr);
  ASSERT_NE(cv, nullptr);
  const std::string in = "caf\xC3\xA9";  // 4 units: 8 bytes
  char buf[16];
  std::memset(buf, '#', sizeof buf);
  int64_t out = -1;
  EXPECT_EQ(cv->ops->convert(cv, in.data(), 5, buf, 7, &out, 0), QV_BUFTOOSMALL);
  EXPECT_EQ(out, 8);
  EXPECT_EQ(buf[0], '#') << "a short destination is not written";
  EXPECT_EQ(cv->ops->convert(cv, in.data(), 5, buf, 8, &out, 0), QV_OK);
  EXPECT_EQ(out, 8);
  EXPECT_EQ(cv->ops->convert(cv, in.data(), 0, nullptr, 0, &out, 0), QV_OK);
  EXPECT_EQ(out, 0);
  cv->ops->release(cv);
}

// A converter whose source and target are the same copies bytes without checking them. An unknown
// encoding, 99 or 1252, on either side gives no converter, and convertedSize rejects it with
// QV_ARGERROR.
TEST(Nls, IdentityConvertersCopyAndUnknownEncodingsFail) {
  QvConverter* same = Nls()->ops->openConverter(Nls(), QV_ENC_UTF8, QV_ENC_UTF8, nullptr);
  ASSERT_NE(same, nullptr);
  const std::string in = "as is \xFF";  // copied unchanged, not validated
  char buf[16];
  int64_t out = -1;
  EXPECT_EQ(same->ops->convert(same, in.data(), static_cast<int64_t>(in.size()), buf, sizeof buf, &out, 0), QV_OK);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(out)), in);
  same->ops->release(same);
  // A target of 0 means UTF-16LE, so this opens the UTF-16LE identity converter.
  QvConverter* u16 = Nls()->ops->openConverter(Nls(), QV_ENC_UTF16LE, 0, nullptr);
  ASSERT_NE(u16, nullptr);
  u16->ops->release(u16);

  EXPECT_EQ(Nls()->ops->openConverter(Nls(), 99, QV_ENC_UTF8, nullptr), nullptr);
  EXPECT_EQ(Nls()->ops->openConverter(Nls(), QV_ENC_UTF8, 1252, nullptr), nullptr);
  int64_t size = -1;
  EXPECT_EQ(Nls()->ops->convertedSize(Nls(), 99, QV_ENC_UTF8, "x", 1, &size), QV_ARGERROR);
}

}  // namespace
