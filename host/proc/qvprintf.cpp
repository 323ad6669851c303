// The procedure message formatter.
#include "qvprintf.h"

#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace qvproc {

namespace {

// Length modifiers as parsed; 'q' is read as kLL.
enum class Len { kNone, kHH, kH, kL, kLL, kJ, kZ, kT, kBigL };

// One conversion rebuilt with numeric width and precision, for snprintf.
struct Spec {
  std::string flags;
  bool hasWidth = false;
  int width = 0;
  bool hasPrec = false;
  int prec = 0;
  bool leftFromStar = false;  // a negative '*' width means '-' and its magnitude
};

// Rebuilds one conversion for snprintf; flags "0", width 5, precision 2, length "ll" and 'd' give
// "%05.2lld".
std::string Build(const Spec& s, const char* length, char conv) {
  std::string f = "%";
  f += s.flags;
  if (s.leftFromStar) f += '-';
  if (s.hasWidth) f += std::to_string(s.width);
  if (s.hasPrec) {
    f += '.';
    f += std::to_string(s.prec);
  }
  f += length;
  f += conv;
  return f;
}

template <typename T>
void AppendPrintf(std::string& out, const std::string& fmt, T value) {
  // Most results fit the 128-byte buffer; a longer one is formatted again straight into `out`,
  // grown by n+1 for snprintf's closing NUL and then trimmed back to n.
  char small[128];
  const int n = std::snprintf(small, sizeof small, fmt.c_str(), value);
  // An encoding error from snprintf appends nothing.
  if (n < 0) return;
  if (static_cast<size_t>(n) < sizeof small) {
    out.append(small, static_cast<size_t>(n));
    return;
  }
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(n) + 1);
  std::snprintf(out.data() + at, static_cast<size_t>(n) + 1, fmt.c_str(), value);
  out.resize(at + static_cast<size_t>(n));
}

// Pads `text` to the width, left or right.
void AppendPadded(std::string& out, const char* text, size_t len, const Spec& s) {
  // Left-justified by a '-' flag or by a negative '*' width.
  const bool left = s.leftFromStar || s.flags.find('-') != std::string::npos;
  // No width, or width zero, means no padding; a text longer than the width is never cut.
  const size_t width = s.hasWidth && s.width > 0 ? static_cast<size_t>(s.width) : 0;
  const size_t pad = width > len ? width - len : 0;
  if (!left) out.append(pad, ' ');
  out.append(text, len);
  if (left) out.append(pad, ' ');
}

}  // namespace

// Unknown severities get an empty prefix.
const char* SeverityPrefix(int32_t severity) {
  switch (severity) {
    case kSevError: return "ERROR: ";
    case kSevWarning: return "WARNING: ";
    case kSevNote: return "NOTE: ";
    default: return "";
  }
}

void FormatProcMessage(std::string& out, const char* format, va_list apIn, int32_t* severity) {
  // A null format appends nothing.
  if (!format) return;
  va_list ap;
  // Arguments are read from a copy, so the caller's `apIn` is never advanced; the copy is ended at
  // the end.
  va_copy(ap, apIn);
  const char* p = format;
  while (*p) {
    // Literal text up to the next '%' is appended in one piece.
    if (*p != '%') {
      const char* q = std::strchr(p, '%');
      const size_t n = q ? static_cast<size_t>(q - p) : std::strlen(p);
      out.append(p, n);
      p += n;
      continue;
    }
    const char* start = p++;
    // Severity directives: one digit or '*', then 'z'.
    if ((*p == '*' || (*p >= '0' && *p <= '9')) && p[1] == 'z') {
      // "%*z" reads the severity from an int argument and "%3z" from the digit; the directive
      // prints nothing, and each one overwrites *severity, so the last wins.
      const int32_t sev = *p == '*' ? va_arg(ap, int) : *p - '0';
      if (severity) *severity = sev;
      p += 2;
      continue;
    }
    Spec s;
    while (*p && std::strchr("-+ #0", *p)) s.flags += *p++;
    bool starWidth = false;
    // A '*' width reads an int argument; a negative one means left justification with its
    // magnitude, and INT32_MIN, whose magnitude does not fit, becomes width 0.
    if (*p == '*') {
      starWidth = true;
      s.hasWidth = true;
      s.width = va_arg(ap, int);
      if (s.width < 0) {
        s.leftFromStar = true;
        s.width = s.width == INT32_MIN ? 0 : -s.width;
      }
      ++p;
    } else {
      // Written widths and precisions stop growing at 100000, so long digit runs cannot overflow
      // int.
      while (*p >= '0' && *p <= '9') {
        s.hasWidth = true;
        if (s.width < 100000) s.width = s.width * 10 + (*p - '0');
        ++p;
      }
    }
    if (*p == '.') {
      ++p;
      s.hasPrec = true;
      if (*p == '*') {
        s.prec = va_arg(ap, int);
        if (s.prec < 0) s.hasPrec = false;  // as printf: a negative precision is none
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') {
          if (s.prec < 100000) s.prec = s.prec * 10 + (*p - '0');
          ++p;
        }
      }
    }
    // The modifier picks the type read with va_arg; every integer is then widened and printed with
    // "ll".
    Len len = Len::kNone;
    if (p[0] == 'h' && p[1] == 'h') len = Len::kHH, p += 2;
    else if (*p == 'h') len = Len::kH, ++p;
    else if (p[0] == 'l' && p[1] == 'l') len = Len::kLL, p += 2;
    else if (*p == 'l') len = Len::kL, ++p;
    else if (*p == 'q') len = Len::kLL, ++p;
    else if (*p == 'j') len = Len::kJ, ++p;
    else if (*p == 'z') len = Len::kZ, ++p;
    else if (*p == 't') len = Len::kT, ++p;
    else if (*p == 'L') len = Len::kBigL, ++p;
    const char conv = *p;
    if (conv == '\0') {  // a format ending inside a conversion prints as written
      out.append(start);
      break;
    }
    ++p;
    switch (conv) {
      case '%': out.push_back('%'); break;
      case 'd':
      case 'i': {
        // Narrowed back as the modifier says: with "hh", an int 200 prints as -56 on a two's
        // complement machine.
        long long v;
        switch (len) {
          case Len::kHH: v = static_cast<signed char>(va_arg(ap, int)); break;
          case Len::kH: v = static_cast<short>(va_arg(ap, int)); break;
          case Len::kL: v = va_arg(ap, long); break;
          case Len::kLL: v = va_arg(ap, long long); break;
          case Len::kJ: v = va_arg(ap, intmax_t); break;
          case Len::kZ: v = va_arg(ap, ssize_t); break;
          case Len::kT: v = va_arg(ap, ptrdiff_t); break;
          default: v = va_arg(ap, int); break;
        }
        AppendPrintf(out, Build(s, "ll", conv), v);
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        unsigned long long v;
        switch (len) {
          case Len::kHH: v = static_cast<unsigned char>(va_arg(ap, unsigned)); break;
          case Len::kH: v = static_cast<unsigned short>(va_arg(ap, unsigned)); break;
          case Len::kL: v = va_arg(ap, unsigned long); break;
          case Len::kLL: v = va_arg(ap, unsigned long long); break;
          case Len::kJ: v = va_arg(ap, uintmax_t); break;
          case Len::kZ: v = va_arg(ap, size_t); break;
          case Len::kT: v = static_cast<unsigned long long>(va_arg(ap, ptrdiff_t)); break;
          default: v = va_arg(ap, unsigned); break;
        }
        AppendPrintf(out, Build(s, "ll", conv), v);
        break;
      }
      case 'c': {
        // Padded by hand; a precision has no effect on %c.
        const char ch = static_cast<char>(va_arg(ap, int));
        AppendPadded(out, &ch, 1, s);
        break;
      }
      case 's': {
        const char* text = va_arg(ap, const char*);
        // Only a '*' width without a precision takes this path; a null text, a zero width or a
        // negative width then append nothing.
        if (starWidth && !s.hasPrec) {
          // "%*s": exactly `width` bytes of a text that need not end in a NUL.
          if (text && s.width > 0 && !s.leftFromStar) out.append(text, static_cast<size_t>(s.width));
          break;
        }
        // A precision bounds the bytes read with strnlen, so "%.3s" of "abcdef" gives "abc" and
        // the text needs no NUL within those three bytes.
        if (!text) text = "(null)";
        const size_t n = s.hasPrec ? strnlen(text, static_cast<size_t>(s.prec)) : std::strlen(text);
        AppendPadded(out, text, n, s);
        break;
      }
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // Only 'L' reads a long double; any other modifier, including 'l', reads a double.
        if (len == Len::kBigL) {
          AppendPrintf(out, Build(s, "L", conv), va_arg(ap, long double));
        } else {
          AppendPrintf(out, Build(s, "", conv), va_arg(ap, double));
        }
        break;
      case 'p': AppendPrintf(out, Build(s, "", 'p'), va_arg(ap, void*)); break;
      case 'n': (void)va_arg(ap, void*); break;  // never written through
      // An unknown conversion is printed back as written, from '%' through the conversion
      // character, and reads no argument of its own.
      default: out.append(start, static_cast<size_t>(p - start)); break;
    }
  }
  va_end(ap);
}

}  // namespace qvproc
