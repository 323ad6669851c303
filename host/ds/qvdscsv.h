// CSV pieces shared by the reader and the writer of the data set layer.
#ifndef NODRIX_HOST_DS_QVDSCSV_H
#define NODRIX_HOST_DS_QVDSCSV_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <fast_float/fast_float.h>

namespace qvds::csv {

// A body without quotes is scanned by several threads when it has at least
// this many bytes per thread (a variable so that tests can lower it).
extern size_t gParallelScanBytes;
// A cursor over a body without quotes of at least gPrefetchMinBytes parses
// ahead on worker threads, in blocks of about gPrefetchBlockBytes.
extern size_t gPrefetchMinBytes;
extern size_t gPrefetchBlockBytes;

// Lower-case ASCII; other bytes unchanged (names are compared this way).
inline char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string ToLower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = Lower(c);
  return r;
}
inline std::string ToUpper(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}
inline std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}
// Names match without regard to ASCII case, trailing blanks ignored.
inline bool SameName(std::string_view a, std::string_view b) {
  a = TrimTrailingBlanks(a);
  b = TrimTrailingBlanks(b);
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// What a cell holds, for type inference and number reading.
enum class Cell { kMissing, kFinite, kNonFinite, kText };

inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Classifies the (unescaped) cell text [b, e) and parses its number. A
// number may carry surrounding blanks and a leading '+'; empty and "." are
// missing; "nan", "inf" and "infinity" (any case, signed) are non-finite
// numbers; anything else that fast_float does not consume whole is text.
inline Cell ParseCell(const char* b, const char* e, double* value) {
  while (b < e && IsBlank(*b)) ++b;
  while (e > b && IsBlank(e[-1])) --e;
  if (b == e || (e - b == 1 && *b == '.')) return Cell::kMissing;
  if (*b == '+' && e - b > 1 && b[1] != '-' && b[1] != '+') ++b;
  double v = 0;
  auto r = fast_float::from_chars(b, e, v);
  if (r.ec != std::errc() || r.ptr != e) return Cell::kText;
  *value = v;
  // Finite check without <cmath>: NaN and infinities have all exponent bits set.
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return ((bits >> 52) & 0x7FF) == 0x7FF ? Cell::kNonFinite : Cell::kFinite;
}

// What ParseCell would say of the cell [b, e), without converting the
// number where its form alone settles it: a plain decimal of at most 19
// digits with at most a two-digit exponent is finite (its magnitude lies
// between 1e-120 and 1e119, or it is 0). Anything else goes to ParseCell.
// The first pass classifies every cell; the read converts each one once.
inline Cell ClassifyCell(const char* b, const char* e) {
  const char* p = b;
  while (p < e && IsBlank(*p)) ++p;
  const char* q = e;
  while (q > p && IsBlank(q[-1])) --q;
  const char* s = p;
  if (s < q && *s == '-') ++s;
  int digits = 0;
  while (s < q && static_cast<unsigned char>(*s - '0') < 10) ++s, ++digits;
  if (digits > 0 && s < q && *s == '.') {
    const int before = digits;
    ++s;
    while (s < q && static_cast<unsigned char>(*s - '0') < 10) ++s, ++digits;
    if (digits == before) digits = 0;  // "1." and the like: ParseCell decides
  }
  if (digits > 0 && digits <= 19 && s < q && (*s == 'e' || *s == 'E')) {
    ++s;
    if (s < q && (*s == '+' || *s == '-')) ++s;
    int exp = 0;
    while (s < q && static_cast<unsigned char>(*s - '0') < 10) ++s, ++exp;
    if (exp == 0 || exp > 2) digits = 0;
  }
  if (digits > 0 && digits <= 19 && s == q) return Cell::kFinite;
  double v;
  return ParseCell(b, e, &v);
}

// True when a character value must be quoted in a CSV cell.
inline bool NeedsQuotes(std::string_view v) {
  for (char c : v)
    if (c == ',' || c == '"' || c == '\n' || c == '\r') return true;
  return false;
}

}  // namespace qvds::csv

#endif
