// The host's UTF-16 printf. Numbers are formatted by the C library's snprintf
// with the same flags, width and precision, then widened, so every numeric
// conversion prints exactly what C prints. Texts are UTF-16 throughout.
// Nothing static is written: the formatter is re-entrant.
#include <climits>
#include <cstdio>
#include <string>

#include "qvk.h"

namespace qvk {

// ---------------------------------------------------------------- va_list source

int64_t VaArgSource::NextInt(int size, bool isUnsigned) {
  switch (size) {
    case 1:  // promoted to int, then narrowed as C does for 'h'
      return isUnsigned ? static_cast<int64_t>(static_cast<unsigned short>(va_arg(ap_, unsigned int)))
                        : static_cast<int64_t>(static_cast<short>(va_arg(ap_, int)));
    case 2:
      return isUnsigned ? static_cast<int64_t>(va_arg(ap_, unsigned long)) : va_arg(ap_, long);
    case 3:
      return isUnsigned ? static_cast<int64_t>(va_arg(ap_, unsigned long long)) : va_arg(ap_, long long);
    default:
      return isUnsigned ? static_cast<int64_t>(va_arg(ap_, unsigned int)) : va_arg(ap_, int);
  }
}

double VaArgSource::NextDouble() { return va_arg(ap_, double); }

const char16_t* VaArgSource::NextWString() { return va_arg(ap_, const char16_t*); }

const void* VaArgSource::NextPointer() { return va_arg(ap_, const void*); }

// ---------------------------------------------------------------- the formatter

namespace {

struct Spec {
  bool minus = false, plus = false, space = false, hash = false, zero = false;
  bool widthStar = false, hasWidth = false;
  bool precStar = false, hasPrec = false;
  int width = 0;
  int prec = 0;
  int size = 0;         // 0 none, 1 h, 2 l, 3 ll/j/z
  bool longDouble = false;
};

constexpr char16_t kNull[] = u"(null)";

inline bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int ParseNumber(std::u16string_view fmt, size_t& i) {
  int64_t v = 0;
  while (i < fmt.size() && IsDigit(fmt[i])) {
    v = v * 10 + (fmt[i++] - u'0');
    if (v > INT_MAX) v = INT_MAX;
  }
  return static_cast<int>(v);
}

void Pad(std::u16string& out, int n) {
  if (n > 0) out.append(static_cast<size_t>(n), u' ');
}

// Appends `len` units of `p` in a field of the conversion's width.
void AppendField(std::u16string& out, const char16_t* p, size_t len, const Spec& sp) {
  const int64_t fill = sp.hasWidth ? static_cast<int64_t>(sp.width) - static_cast<int64_t>(len) : 0;
  if (!sp.minus) Pad(out, static_cast<int>(fill > 0 ? fill : 0));
  out.append(p, len);
  if (sp.minus) Pad(out, static_cast<int>(fill > 0 ? fill : 0));
}

// Builds the narrow conversion spec ("%-+ #0<w>.<p><len><conv>") for snprintf.
void BuildNarrowSpec(char* spec, const Spec& sp, const char* lenMod, char conv, bool withPrec) {
  char* s = spec;
  *s++ = '%';
  if (sp.minus) *s++ = '-';
  if (sp.plus) *s++ = '+';
  if (sp.space) *s++ = ' ';
  if (sp.hash) *s++ = '#';
  if (sp.zero) *s++ = '0';
  if (sp.hasWidth) s += std::snprintf(s, 12, "%d", sp.width);
  if (withPrec && sp.hasPrec) s += std::snprintf(s, 13, ".%d", sp.prec);
  while (*lenMod != '\0') *s++ = *lenMod++;
  *s++ = conv;
  *s = '\0';
}

// Formats one value through snprintf and appends it, widened to UTF-16.
template <typename T>
void AppendNarrow(std::u16string& out, const char* spec, T value) {
  char small[128];
  int n = std::snprintf(small, sizeof small, spec, value);
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, small + n);  // ASCII: each byte widens to one unit
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec, value);
  out.append(big.data(), big.data() + n);
}

size_t BoundedLength(const char16_t* p, bool bounded, int max) {
  size_t n = 0;
  if (bounded) {
    while (n < static_cast<size_t>(max) && p[n] != u'\0') ++n;
  } else {
    while (p[n] != u'\0') ++n;
  }
  return n;
}

}  // namespace

void FormatU16(std::u16string& out, std::u16string_view fmt, ArgSource& args) {
  const size_t n = fmt.size();
  size_t i = 0;
  while (i < n) {
    const size_t pct = fmt.find(u'%', i);
    if (pct == std::u16string_view::npos) {
      out.append(fmt.substr(i));
      return;
    }
    out.append(fmt.substr(i, pct - i));
    const size_t start = pct;
    i = pct + 1;

    // Parse the whole spec first; arguments are read only once the
    // conversion is known, so an unknown conversion consumes none.
    Spec sp;
    for (; i < n; ++i) {
      const char16_t c = fmt[i];
      if (c == u'-') sp.minus = true;
      else if (c == u'+') sp.plus = true;
      else if (c == u' ') sp.space = true;
      else if (c == u'#') sp.hash = true;
      else if (c == u'0') sp.zero = true;
      else break;
    }
    if (i < n && fmt[i] == u'*') {
      sp.widthStar = sp.hasWidth = true;
      ++i;
    } else if (i < n && IsDigit(fmt[i])) {
      sp.hasWidth = true;
      sp.width = ParseNumber(fmt, i);
    }
    if (i < n && fmt[i] == u'.') {
      ++i;
      sp.hasPrec = true;
      if (i < n && fmt[i] == u'*') {
        sp.precStar = true;
        ++i;
      } else {
        sp.prec = ParseNumber(fmt, i);
      }
    }
    if (i < n) {
      const char16_t c = fmt[i];
      if (c == u'h') {
        sp.size = 1;
        ++i;
      } else if (c == u'l') {
        ++i;
        if (i < n && fmt[i] == u'l') {
          sp.size = 3;
          ++i;
        } else {
          sp.size = 2;
        }
      } else if (c == u'j' || c == u'z') {
        sp.size = 3;
        ++i;
      } else if (c == u'L') {
        sp.longDouble = true;
        ++i;
      }
    }
    if (i >= n) {  // the format ends inside a spec: copy it
      out.append(fmt.substr(start));
      return;
    }
    const char16_t conv = fmt[i++];

    const bool known = conv == u'd' || conv == u'i' || conv == u'u' || conv == u'x' || conv == u'X' ||
                       conv == u'o' || conv == u'c' || conv == u's' || conv == u'p' || conv == u'f' ||
                       conv == u'F' || conv == u'e' || conv == u'E' || conv == u'g' || conv == u'G' ||
                       conv == u'%';
    if (!known) {
      out.append(fmt.substr(start, i - start));
      continue;
    }
    if (conv == u'%') {
      out.push_back(u'%');
      continue;
    }

    // "%*s" without '-' and precision is a counted text: exactly that many units.
    if (conv == u's' && sp.widthStar && !sp.minus && !sp.hasPrec) {
      const auto count = static_cast<int32_t>(args.NextInt(0, false));
      const auto* p = static_cast<const char16_t*>(args.NextPointer());
      if (count <= 0) continue;
      if (p == nullptr) out.append(kNull);
      else out.append(p, static_cast<size_t>(count));
      continue;
    }

    if (sp.widthStar) {
      const auto w = static_cast<int32_t>(args.NextInt(0, false));
      if (w < 0) {  // as in C: a negative width is the '-' flag and its size
        sp.minus = true;
        sp.width = w == INT_MIN ? INT_MAX : -w;
      } else {
        sp.width = w;
      }
    }
    if (sp.precStar) {
      const auto p = static_cast<int32_t>(args.NextInt(0, false));
      if (p < 0) sp.hasPrec = false;  // a negative precision is none
      else sp.prec = p;
    }

    char spec[48];
    switch (conv) {
      case u'd':
      case u'i': {
        const int64_t raw = args.NextInt(sp.size, false);
        long long v = sp.size == 0 ? static_cast<int32_t>(raw) : sp.size == 1 ? static_cast<int16_t>(raw) : raw;
        BuildNarrowSpec(spec, sp, "ll", static_cast<char>(conv), true);
        AppendNarrow(out, spec, v);
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        const auto raw = static_cast<uint64_t>(args.NextInt(sp.size, true));
        unsigned long long v =
            sp.size == 0 ? static_cast<uint32_t>(raw) : sp.size == 1 ? static_cast<uint16_t>(raw) : raw;
        BuildNarrowSpec(spec, sp, "ll", static_cast<char>(conv), true);
        AppendNarrow(out, spec, v);
        break;
      }
      case u'c': {
        const auto unit = static_cast<char16_t>(args.NextInt(0, false));
        AppendField(out, &unit, 1, sp);
        break;
      }
      case u's': {
        const char16_t* p = args.NextWString();
        if (p == nullptr) p = kNull;
        AppendField(out, p, BoundedLength(p, sp.hasPrec, sp.prec), sp);
        break;
      }
      case u'p': {
        const void* p = args.NextPointer();
        BuildNarrowSpec(spec, sp, "", 'p', false);
        AppendNarrow(out, spec, p);
        break;
      }
      default: {  // f F e E g G; the value is read as a double
        const double v = args.NextDouble();
        BuildNarrowSpec(spec, sp, "", static_cast<char>(conv), true);
        AppendNarrow(out, spec, v);
        break;
      }
    }
  }
}

void FormatU16V(std::u16string& out, std::u16string_view fmt, va_list ap) {
  VaArgSource src(ap);
  FormatU16(out, fmt, src);
}

}  // namespace qvk
