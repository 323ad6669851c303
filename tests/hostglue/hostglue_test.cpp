// The host glue: clock formulas on a fixed clock, the random generator, the
// varargs wrappers, string and memory helpers, and the pointer array.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/qvk.h"
#include "qv/hostglue.h"

namespace {

// ---------------------------------------------------------------- a fixed clock

struct FixedOs {
  // The QvOs comes first so that the QvOs pointer the kernel hands back can be cast to the whole
  // FixedOs record.
  QvOs os;
  // Counted in 100 ns units from 1601, the same units as kEpoch1970 below.
  uint64_t systemTime;
  uint64_t counter;
  // Counter ticks per second; with 1000, a difference of 0x300 ticks is 0.768 s.
  uint64_t frequency;
};

// Each op recovers the FixedOs from the QvOs pointer and returns the field the test set, so the
// clock moves only when the test writes it.
uint64_t FixedSystemTime(QvOs* os) { return reinterpret_cast<FixedOs*>(os)->systemTime; }
uint64_t FixedCounter(QvOs* os) { return reinterpret_cast<FixedOs*>(os)->counter; }
uint64_t FixedFrequency(QvOs* os) { return reinterpret_cast<FixedOs*>(os)->frequency; }
// Always reports 13:07:42.250 and success, whatever the date.
int32_t FixedLocalTime(QvOs*, int32_t* h, int32_t* m, int32_t* s, int32_t* ms) {
  *h = 13;
  *m = 7;
  *s = 42;
  *ms = 250;
  return 0;
}
// Positional initialisation, so the order must match QvOsOps: local time, system time, counter,
// frequency.
const QvOsOps kFixedOsOps = {FixedLocalTime, FixedSystemTime, FixedCounter, FixedFrequency};

// Installs a kernel whose only service is a fixed clock; restores the real one.
class FixedClock : public ::testing::Test {
 protected:
  // The offset of 3600 comes back negated as the offset out-parameter of Host_TimeSince1960.
  void SetUp() override {
    fixed_.os.ops = &kFixedOsOps;
    fixed_.os.offset = 3600;
    fixed_.frequency = 1000;
    // Copies the real kernel record and swaps only its os pointer, so services other than the
    // clock still work during these tests.
    kernel_ = *qvk::Kernel();
    kernel_.os = &fixed_.os;
    Host_SetKernel(&kernel_);
  }
  // Reinstalls the real kernel so later tests do not see the fixed clock.
  void TearDown() override { Host_SetKernel(qvk::Kernel()); }

  // Value-initialised, so systemTime and counter read zero until a test sets them.
  FixedOs fixed_{};
  QvKernel kernel_{};
};

// 100 ns units from 1601 to 1970.
constexpr uint64_t kEpoch1970 = 116444736000000000ull;

TEST_F(FixedClock, TimeFormulasFollowTheSystemTimeHalves) {
  struct Case {
    uint64_t systemTime;
    double since1970;
  };
  // 10,000,000 units of 100 ns are 1 s, and 17e15 units are 1.7e9 s; 5 units give 5e-7 s, which
  // the 1e-5 tolerance allows.
  const Case cases[] = {
      {kEpoch1970, 0.0},
      {kEpoch1970 + 10000000ull, 1.0},
      {kEpoch1970 + 17000000000000000ull, 1700000000.0},
      {kEpoch1970 + 5ull, 5e-7},
  };
  for (const Case& c : cases) {
    fixed_.systemTime = c.systemTime;
    double t70 = Host_TimeSince1970();
    EXPECT_NEAR(t70, c.since1970, 1e-5) << c.systemTime;
    double offset = 0;
    double t60 = Host_TimeSince1960(&offset);
    // 315,619,200 s is 3653 days (ten years, three of them leap years) times 86,400, the gap from
    // 1960 to 1970.
    EXPECT_DOUBLE_EQ(t60, t70 + 315619200.0);
    // SetUp put 3600 in os.offset; the reported offset is its negation.
    EXPECT_EQ(offset, -3600.0);
    // A null offset pointer is accepted and gives the same time.
    EXPECT_DOUBLE_EQ(Host_TimeSince1960(nullptr), t60);
  }
}

TEST_F(FixedClock, TimeOfDayAndCounter) {
  int32_t h = 0, m = 0;
  double s = 0;
  ASSERT_EQ(Host_TimeOfDay(&h, &m, &s), 0);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(m, 7);
  // The seconds combine s and ms: 42 + 250/1000 = 42.25.
  EXPECT_DOUBLE_EQ(s, 42.25);

  // 0x1FFFFFF00 splits into low word 0xFFFFFF00 in a[0] and high word 1 in a[1].
  fixed_.counter = 0x00000001FFFFFF00ull;
  uint32_t a[2];
  ASSERT_EQ(Host_Counter(a), 0);
  EXPECT_EQ(a[0], 0xFFFFFF00u);
  EXPECT_EQ(a[1], 1u);
  fixed_.counter += 0x300;  // crosses into the high half: the borrow must be taken
  uint32_t b[2];
  ASSERT_EQ(Host_Counter(b), 0);
  EXPECT_EQ(b[1], 2u);
  // b is 0x200000200, whose low word 0x200 is below a's 0xFFFFFF00, so the difference must borrow
  // from the high word to give 0x300 ticks, and 0x300 ticks at 1000 per second is 0.768 s.
  EXPECT_DOUBLE_EQ(Host_CounterSeconds(a, b), 0x300 / 1000.0);
}

// With no kernel, both time calls give only the epoch term (0 and the 1960 gap), and each call
// that needs a kernel object returns QV_NOOBJECT; EXPECT failures do not stop the test, so the
// real kernel is always put back at the end.
TEST(HostGlueNoKernel, ClockAndWaitReportTheMissingKernel) {
  Host_SetKernel(nullptr);
  EXPECT_EQ(Host_TimeSince1970(), 0.0);
  EXPECT_EQ(Host_TimeSince1960(nullptr), 315619200.0);
  int32_t h, m;
  double s;
  EXPECT_EQ(Host_TimeOfDay(&h, &m, &s), QV_NOOBJECT);
  uint32_t c[2];
  EXPECT_EQ(Host_Counter(c), QV_NOOBJECT);
  EXPECT_EQ(Host_WaitEvents(nullptr, 0, nullptr, 0, 1, 0), QV_NOOBJECT);
  char16_t buf[8];
  int32_t len = 0;
  EXPECT_EQ(Host_IoPrintf(nullptr, u"x", 1, buf, 8, &len), QV_NOOBJECT);
  EXPECT_EQ(Host_NotImplemented(), QV_NOTIMPL);
  Host_SetKernel(qvk::Kernel());
}

TEST(HostGlue, RealClockIsNowAndTheEpochsDifferByTheFixedOffset) {
  Host_SetKernel(qvk::Kernel());
  double t70 = Host_TimeSince1970();
  EXPECT_GT(t70, 1.7e9);  // after 2023
  double t60 = Host_TimeSince1960(nullptr);
  // Two separate reads of a running clock, hence the one-second tolerance.
  EXPECT_NEAR(t60 - t70, 315619200.0, 1.0);
}

// ---------------------------------------------------------------- random

TEST(HostRandom, FixedSeedsGiveTheMultiplicativeSequence) {
  Host_SetKernel(qvk::Kernel());
  // Only the low 32 bits seed the reference recurrence: 0x1234500000001 starts like 1, and
  // 0xFFFFFFFF times the multiplier still fits in 64 bits.
  const uint64_t seeds[] = {1, 2, 12345, 0x7FFFFFFEull, 0xFFFFFFFFull, 0x1234500000001ull};
  for (uint64_t s0 : seeds) {
    uint64_t seed = s0;
    uint64_t x = static_cast<uint32_t>(s0);
    for (int k = 0; k < 50; ++k) {
      // x = x * 397204094 mod (2^31 - 1); every draw must match it and stay in 1..0x7FFFFFFE.
      x = (x * 397204094ull) % 0x7FFFFFFFull;  // the reference recurrence
      uint32_t r = Host_Random(&seed);
      ASSERT_EQ(r, x) << "seed " << s0 << " draw " << k;
      // The generator writes its draw back as the next seed.
      ASSERT_EQ(seed, r);
      ASSERT_GE(r, 1u);
      ASSERT_LE(r, 0x7FFFFFFEu);
    }
  }
  uint64_t one = 1;
  // From seed 1 the first draw is the multiplier itself.
  EXPECT_EQ(Host_Random(&one), 397204094u);
}

TEST(HostRandom, SeedsThatAreZeroModuloTheModulusDrawFromTheClock) {
  Host_SetKernel(qvk::Kernel());
  // 0, the modulus, twice the modulus, and high bits set over a zero low word.
  const uint64_t seeds[] = {0, 0x7FFFFFFFull, 0xFFFFFFFEull, 0xABCD00000000ull, 0x100000007FFFFFFFull};
  // The low word of each of these seeds is 0 modulo 2^31 - 1, from which the recurrence would only
  // ever yield 0, so the test demands that every draw still lands in 1..0x7FFFFFFE.
  for (uint64_t s0 : seeds) {
    uint64_t seed = s0;
    for (int k = 0; k < 20; ++k) {
      uint32_t r = Host_Random(&seed);
      ASSERT_GE(r, 1u) << s0;
      ASSERT_LE(r, 0x7FFFFFFEu) << s0;
    }
  }
}

// ---------------------------------------------------------------- journal wrappers

// A journal that records what its operations were handed.
struct RecJournal {
  // First member, so the QvJournal pointer casts back to the recording record.
  QvJournal base;
  // -1 until an operation records a level.
  int32_t level = -1;
  int32_t code = 0;
  std::u16string fmt;
  int32_t firstArg = 0;
  double secondArg = 0;
};

// Pulls an int32 and then a double, the order the test passes them; 7 is a marker showing the
// wrapper returns the operation's status.
int32_t RecPrintText(QvJournal* j, int32_t level, const char16_t* fmt, int32_t len, va_list ap) {
  auto* r = reinterpret_cast<RecJournal*>(j);
  r->level = level;
  r->fmt.assign(fmt, len);
  r->firstArg = va_arg(ap, int32_t);
  r->secondArg = va_arg(ap, double);
  return 7;
}
// Returns 9 so the test can tell this operation's status from RecPrintText's.
int32_t RecPrintMsg(QvJournal* j, int32_t level, int32_t code, va_list ap) {
  auto* r = reinterpret_cast<RecJournal*>(j);
  r->level = level;
  r->code = code;
  r->firstArg = va_arg(ap, int32_t);
  return 9;
}
// Takes the needed size from the first vararg and reports QV_BUFTOOSMALL when it exceeds cap: 6
// against 4.
int32_t RecFormatText(QvJournal*, const char16_t*, int32_t, char16_t* buf, int32_t cap, int32_t* needed,
                      va_list ap) {
  *needed = va_arg(ap, int32_t);
  return *needed > cap ? QV_BUFTOOSMALL : 0;
}
// Positional ops table; the null slots are operations no test here calls.
const QvJournalOps kRecOps = {nullptr, nullptr, RecPrintText, RecPrintMsg, nullptr, RecFormatText, nullptr};

TEST(HostGlue, JournalWrappersPassTheArgumentsAndStatusThrough) {
  RecJournal j;
  j.base.ops = &kRecOps;
  // The length 9 counts the units of "a %d b %f"; the trailing 42 and 2.5 reach RecPrintText
  // through the va_list.
  EXPECT_EQ(Jnl_PrintText(&j.base, 3, u"a %d b %f", 9, 42, 2.5), 7);
  EXPECT_EQ(j.level, 3);
  EXPECT_EQ(j.fmt, u"a %d b %f");
  EXPECT_EQ(j.firstArg, 42);
  EXPECT_EQ(j.secondArg, 2.5);
  EXPECT_EQ(Jnl_PrintMsg(&j.base, 4, QV_NOMEM, 17), 9);
  EXPECT_EQ(j.code, QV_NOMEM);
  EXPECT_EQ(j.firstArg, 17);
  char16_t buf[4];
  int32_t needed = 0;
  EXPECT_EQ(Jnl_FormatText(&j.base, u"x", 1, buf, 4, &needed, 6), QV_BUFTOOSMALL);
  EXPECT_EQ(needed, 6);

  // With a null journal the print wrappers return 0 but the format wrapper returns QV_NOOBJECT.
  EXPECT_EQ(Jnl_PrintText(nullptr, 0, u"x", 1), 0);
  EXPECT_EQ(Jnl_PrintMsg(nullptr, 4, QV_NOMEM), 0);
  EXPECT_EQ(Jnl_FormatText(nullptr, u"x", 1, buf, 4, &needed), QV_NOOBJECT);
}

TEST(HostGlue, IoPrintfFormatsThroughTheKernel) {
  Host_SetKernel(qvk::Kernel());
  char16_t buf[32];
  int32_t len = 0;
  // 4 is the length of "n=%d"; len receives the units written, 5 for "n=123", with no terminator
  // counted.
  ASSERT_EQ(Host_IoPrintf(nullptr, u"n=%d", 4, buf, 32, &len, 123), 0);
  EXPECT_EQ(std::u16string(buf, len), u"n=123");
}

// ---------------------------------------------------------------- strings and memory

TEST(HostStrings, LengthsCopiesAndCase) {
  // A null string has length 0.
  EXPECT_EQ(Str_Len(nullptr), 0);
  EXPECT_EQ(Str_Len(""), 0);
  EXPECT_EQ(Str_Len("abc"), 3);
  EXPECT_EQ(WStr_Len(nullptr), 0);
  EXPECT_EQ(WStr_Len(u"abcd"), 4);

  char t[8] = "zzzzzzz";
  // A null source copies an empty string, overwriting the z's with a terminator.
  Str_Copy(nullptr, t);
  EXPECT_STREQ(t, "");
  Str_Copy("hi", t);
  EXPECT_STREQ(t, "hi");
  Str_Copy("x", nullptr);  // nothing happens

  char16_t w[8] = u"zzzzzzz";
  WStr_Copy(u"ab", w);
  EXPECT_EQ(std::u16string(w), u"ab");
  WStr_Copy(nullptr, w);
  EXPECT_EQ(w[0], 0);

  char s[] = "aZ9 _mQ\xe9";
  // Count 5 covers "aZ9 _", so only 'a' changes; 'm' and 'Q' at indexes 5 and 6 stay as they are.
  Str_ToUpper(s, 5);  // only the first five
  EXPECT_STREQ(s, "AZ9 _mQ\xe9");
  // sizeof s - 1 is 8, every byte but the terminator; digits, space, underscore and the 0xE9 byte
  // are left unchanged.
  Str_ToLower(s, static_cast<int32_t>(sizeof s - 1));
  EXPECT_STREQ(s, "az9 _mq\xe9");
}

TEST(HostMemory, CompareFillAndScanEdgeCases) {
  const uint8_t a[] = {1, 2, 0x80, 4};
  const uint8_t b[] = {1, 2, 0x7F, 4};
  // Results are -1, 0 or 1; bytes compare unsigned.
  EXPECT_EQ(Mem_Compare(a, b, 4), 1);  // unsigned: 0x80 > 0x7F
  EXPECT_EQ(Mem_Compare(b, a, 4), -1);
  // The first two bytes are equal, and a zero count compares nothing, so both give 0.
  EXPECT_EQ(Mem_Compare(a, b, 2), 0);
  EXPECT_EQ(Mem_Compare(a, b, 0), 0);
  const char16_t wa[] = {1, 0x8000};
  const char16_t wb[] = {1, 0x7FFF};
  EXPECT_EQ(WMem_Compare(wa, wb, 2), 1);
  EXPECT_EQ(WMem_Compare(wb, wa, 2), -1);

  uint8_t f[5];
  Mem_Fill(f, 0xAB, 5);
  EXPECT_EQ(Mem_AllEqual(0xAB, f, 5), 1);
  f[4] = 0;
  EXPECT_EQ(Mem_AllEqual(0xAB, f, 5), 0);
  // A zero count is vacuously all equal and gives 1.
  EXPECT_EQ(Mem_AllEqual(0xAB, f, 0), 1);
  char16_t wf[3];
  WMem_Fill(wf, u'x', 3);
  EXPECT_EQ(WMem_AllEqual(u'x', wf, 3), 1);
  EXPECT_EQ(WMem_AllEqual(u'y', wf, 0), 1);

  const uint8_t d[] = {' ', ' ', 'q', ' '};
  // Returns the index of the first match, or -1 for no match, a null pointer or a zero count.
  EXPECT_EQ(Mem_FindByte(d, 4, 'q'), 2);
  EXPECT_EQ(Mem_FindByte(d, 4, 'z'), -1);
  EXPECT_EQ(Mem_FindByte(nullptr, 4, 'q'), -1);
  EXPECT_EQ(Mem_FindByte(d, 0, ' '), -1);
  // Returns the index of the first byte that differs from the one given, or -1 when the whole
  // count matches it.
  EXPECT_EQ(Mem_SkipByte(d, 4, ' '), 2);
  EXPECT_EQ(Mem_SkipByte(d, 2, ' '), -1);
  const char16_t wd[] = {u' ', u'a'};
  EXPECT_EQ(WMem_SkipUnit(wd, 2, u' '), 1);
  EXPECT_EQ(WMem_SkipUnit(wd, 1, u' '), -1);

  uint16_t entries[3][4] = {{1, 2, 3, 4}, {0xFFFF, 0, 0, 0}, {5, 6, 7, 0xFFFF}};
  // Rows are four 16-bit words; row 1 starts with 0xFFFF yet two rows give 0, while row 2, ending
  // in 0xFFFF, makes three rows give 1.
  EXPECT_EQ(Mem_AnyEndMarked(entries, 2), 0);  // 0xFFFF in a leading word does not count
  EXPECT_EQ(Mem_AnyEndMarked(entries, 3), 1);
}

TEST(HostMemory, CopyMoveAndDup) {
  // Short and long copies, disjoint: the block path and the byte path agree.
  for (int64_t n : {0, 1, 3200, 3201, 10000}) {
    // dst has one extra byte, 0xEE, that must survive to show no write past n.
    std::vector<uint8_t> src(n), dst(n + 1, 0xEE);
    for (int64_t i = 0; i < n; ++i) src[i] = static_cast<uint8_t>(i * 7);
    // Source comes first and destination second, unlike memcpy.
    Mem_Copy(src.data(), dst.data(), n);
    EXPECT_TRUE(std::equal(src.begin(), src.end(), dst.begin())) << n;
    EXPECT_EQ(dst[n], 0xEE) << n;
  }
  // Overlapping areas: Mem_Move is exact in both directions.
  for (int64_t n : {10, 5000}) {
    std::vector<uint8_t> buf(n + 3), ref(n + 3);
    for (int64_t i = 0; i < n + 3; ++i) buf[i] = ref[i] = static_cast<uint8_t>(i);
    // Mem_Move also takes source then destination, so this matches memmove(ref + 3, ref, n).
    Mem_Move(buf.data(), buf.data() + 3, n);
    std::memmove(ref.data() + 3, ref.data(), n);
    EXPECT_EQ(buf, ref);
    Mem_Move(buf.data() + 3, buf.data(), n);
    std::memmove(ref.data(), ref.data() + 3, n);
    EXPECT_EQ(buf, ref);
  }

  Host_SetKernel(qvk::Kernel());
  QvPoolDesc desc{};
  // Mem_Dup allocates from this pool, and its block is given back with qvmFree.
  QvPool* pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "hostglue test");
  ASSERT_NE(pool, nullptr);
  const char text[] = "duplicate me";
  auto* copy = static_cast<char*>(Mem_Dup(text, sizeof text, pool, 0));
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, text);
  qvmFree(pool, copy);
  // A null source or a null pool gives null instead of a copy.
  EXPECT_EQ(Mem_Dup(nullptr, 4, pool, 0), nullptr);
  EXPECT_EQ(Mem_Dup(text, 4, nullptr, 0), nullptr);
  qvPoolDestroy(pool);
}

// ---------------------------------------------------------------- WStr_Join

struct JoinCase {
  const char* name;
  // Positive capacity pads the remaining room with blanks; negative capacity c leaves |c| - 1
  // units for text plus one terminator, so -9 fits "ab,cd" and a NUL.
  int32_t capacity;
  // 0xFFFF means no separator between pieces.
  char16_t separator;
  std::vector<std::u16string> pieces;
  std::u16string expectText;  // the units counted in the result
  std::u16string expectAfter; // what follows the text in the target
};

// Shown by name in test listings (the default prints the record's bytes).
void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class WStrJoinTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(WStrJoinTest, CutsPiecesToTheRoomLeft) {
  const JoinCase& c = GetParam();
  // Filled with '#' so any write past the room shows up.
  std::u16string target(20, u'#');
  int32_t n = 0;
  const auto& p = c.pieces;
  std::vector<const char16_t*> ptr;
  std::vector<int32_t> len;
  for (const auto& s : p) {
    ptr.push_back(s.data());
    len.push_back(static_cast<int32_t>(s.size()));
  }
  // A variadic call has fixed arity, so each piece count needs its own call with pointer and
  // length pairs.
  switch (p.size()) {
    case 1: n = WStr_Join(target.data(), c.capacity, c.separator, 1, ptr[0], len[0]); break;
    case 2: n = WStr_Join(target.data(), c.capacity, c.separator, 2, ptr[0], len[0], ptr[1], len[1]); break;
    case 3:
      n = WStr_Join(target.data(), c.capacity, c.separator, 3, ptr[0], len[0], ptr[1], len[1], ptr[2], len[2]);
      break;
    default: FAIL();
  }
  // The return counts only text units, not padding or the terminator.
  EXPECT_EQ(n, static_cast<int32_t>(c.expectText.size()));
  std::u16string whole = c.expectText + c.expectAfter;
  EXPECT_EQ(target.substr(0, whole.size()), whole);
  // Every unit after the expected text and padding or terminator must still be '#'.
  for (size_t i = whole.size(); i < target.size(); ++i) EXPECT_EQ(target[i], u'#') << "wrote past the room at " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WStrJoinTest,
    ::testing::Values(
        JoinCase{"blankPadded", 8, u',', {u"ab", u"cd"}, u"ab,cd", u"   "},
        JoinCase{"terminated", -9, u',', {u"ab", u"cd"}, u"ab,cd", std::u16string(1, u'\0')},
        JoinCase{"noSeparatorLongPiece", 4, 0xFFFF, {u"abcdefg"}, u"abcd", u""},
        JoinCase{"noSeparatorLongPieceTerminated", -5, 0xFFFF, {u"abcdefg"}, u"abcd", std::u16string(1, u'\0')},
        JoinCase{"secondPieceCut", 6, u' ', {u"abc", u"defgh"}, u"abc de", u""},
        JoinCase{"separatorFillsTheRoom", 4, u'-', {u"abc", u"def"}, u"abc-", u""},
        JoinCase{"threePiecesNoSeparator", 10, 0xFFFF, {u"a", u"", u"bc"}, u"abc", u"       "},
        JoinCase{"emptyMiddlePieceKeepsSeparators", -10, u'|', {u"a", u"", u"b"}, u"a||b", std::u16string(1, u'\0')},
        JoinCase{"zeroCapacity", 0, u',', {u"abc"}, u"", u""},
        JoinCase{"minusOneCapacityOnlyTerminates", -1, u',', {u"abc"}, u"", std::u16string(1, u'\0')}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- comparisons, PtrArray

TEST(HostGlue, ComparisonFunctions) {
  int32_t a = 3, b = 5;
  // Results are exactly -1, 0 or 1.
  EXPECT_EQ(Array_CompareInt(&a, &b), -1);
  EXPECT_EQ(Array_CompareInt(&b, &a), 1);
  EXPECT_EQ(Array_CompareInt(&a, &a), 0);
  int32_t minv = INT32_MIN, maxv = INT32_MAX;  // no overflow from a subtraction
  // INT32_MIN minus INT32_MAX would overflow, yet the result is still -1.
  EXPECT_EQ(Array_CompareInt(&minv, &maxv), -1);
  int32_t p[2] = {100, 1}, q[2] = {-100, 2};
  // Only the second element is compared; the first elements' opposite order is ignored.
  EXPECT_EQ(Array_CompareSecondInt(p, q), -1);
  EXPECT_EQ(Array_CompareSecondInt(q, p), 1);
  q[1] = 1;
  EXPECT_EQ(Array_CompareSecondInt(p, q), 0);
}

TEST(HostGlue, PtrArrayGrowsTo20ThenDoublesAndIsNullSafe) {
  Host_SetKernel(qvk::Kernel());
  QvPoolDesc desc{};
  QvPool* pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "ptrarray test");
  ASSERT_NE(pool, nullptr);
  int32_t rc = -1;
  // A new array holds no storage: capacity 0 until the first append.
  PtrArray* a = PtrArray_Create(pool, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(PtrArray_Capacity(a), 0);
  // Static so the stored addresses stay valid for the whole test.
  static int32_t cells[100];
  for (int32_t i = 0; i < 100; ++i) {
    ASSERT_EQ(PtrArray_Append(a, &cells[i]), 0);
    // The append of index i makes count i + 1, so capacity is 20 for the first 20, then doubles to
    // 40, 80 and 160 as the 21st, 41st and 81st entries arrive.
    int32_t want = i < 20 ? 20 : (i < 40 ? 40 : (i < 80 ? 80 : 160));
    ASSERT_EQ(PtrArray_Capacity(a), want) << i;
  }
  EXPECT_EQ(PtrArray_Count(a), 100);
  for (int32_t i = 0; i < 100; ++i) ASSERT_EQ(PtrArray_Get(a, i), &cells[i]);
  EXPECT_EQ(PtrArray_Set(a, 5, nullptr), 0);
  EXPECT_EQ(PtrArray_Get(a, 5), nullptr);
  EXPECT_EQ(PtrArray_Get(a, 100), nullptr);
  EXPECT_EQ(PtrArray_Get(a, -1), nullptr);
  // Set only replaces existing entries; index 100 equals the count and is rejected.
  EXPECT_EQ(PtrArray_Set(a, 100, nullptr), QV_ARGERROR);

  EXPECT_EQ(PtrArray_Get(nullptr, 0), nullptr);
  EXPECT_EQ(PtrArray_Count(nullptr), 0);
  EXPECT_EQ(PtrArray_Capacity(nullptr), 0);
  EXPECT_EQ(PtrArray_Append(nullptr, nullptr), QV_ARGERROR);
  EXPECT_EQ(PtrArray_Set(nullptr, 0, nullptr), QV_ARGERROR);
  PtrArray_Free(a);
  PtrArray_Free(nullptr);
  int64_t inUse = -1, peak = 0;
  qvPoolUsage(pool, &inUse, &peak);
  // Zero bytes in use after PtrArray_Free shows the array gave all of its storage back to the
  // pool.
  EXPECT_EQ(inUse, 0);
  qvPoolDestroy(pool);
}

}  // namespace

namespace {

TEST(HostAbortOnAssert, ReturnsOnlyWhenTheKernelFlagAllowsIt) {
  Host_SetKernel(qvk::Kernel());
  QvKernel* k = qvk::Kernel();
  // Sets the flag bit atomically, leaving any other flag bits alone.
  __atomic_or_fetch(&k->flags, QV_KFLAG_ASSERT_RETURN, __ATOMIC_ACQ_REL);
  Host_AbortOnAssert();  // returns
  // Clears the bit again so later tests see the default, in which the call ends the process.
  __atomic_and_fetch(&k->flags, ~QV_KFLAG_ASSERT_RETURN, __ATOMIC_ACQ_REL);
  SUCCEED();
}

TEST(HostAbortOnAssertDeathTest, EndsTheProcessWithoutTheFlag) {
  // The threadsafe style runs the statement in a fresh process, which then exits with the kernel's
  // abort status.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Host_SetKernel(qvk::Kernel());
        Host_AbortOnAssert();
        std::exit(0);  // not reached
      },
      ::testing::ExitedWithCode(qvk::kAbortExitStatus), "");
}

}  // namespace

namespace {

// A null task and the kernel pointer both mean the caller's task (here the
// kernel's main task, as the test thread is not one the kernel made).
TEST(HostGlue, WaitEventsThroughTheCallersTask) {
  Host_SetKernel(qvk::Kernel());
  QvKernel* k = qvk::Kernel();
  const int64_t desc[4] = {};
  QvEvent* ev = k->qvEventCreate(desc, nullptr, "hostglue event");
  ASSERT_NE(ev, nullptr);
  // With the event not yet set, the wait returns QV_PENDING.
  EXPECT_EQ(Host_WaitEvents(nullptr, 1, &ev, 0, 1, 1), QV_PENDING);
  ev->ops->set(ev);
  // The event stays set across these three waits, and each task form, null, the kernel pointer and
  // the main task, returns 0.
  EXPECT_EQ(Host_WaitEvents(nullptr, 1, &ev, 0, 1, 1000), 0);
  EXPECT_EQ(Host_WaitEvents(k, 1, &ev, 0, 1, 1000), 0);
  EXPECT_EQ(Host_WaitEvents(k->mainTask, 1, &ev, 0, 1, 1000), 0);
  // Releases the event the test created.
  ev->ops->release(ev);
}

}  // namespace
