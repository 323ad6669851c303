// The host's message formatter for procedure messages: printf over 8-bit
// (UTF-8) formats with the severity directives of the procedure interface.
//
// "%1z", "%2z", "%3z" and "%*z" (severity from an int argument) set the
// severity and print nothing. Every other conversion works as printf's, with
// flags, width and precision (digits or '*') and the length modifiers hh, h,
// l, ll, q, j, z, t and L; "%*s" takes an int length and a pointer and prints
// exactly that many bytes (NULs included); "%n" consumes its pointer and
// writes nothing; an unknown conversion prints as written and takes no
// argument. Arguments are only ever printed, never read as formats.
#ifndef NODRIX_HOST_PROC_QVPRINTF_H
#define NODRIX_HOST_PROC_QVPRINTF_H

#include <cstdarg>
#include <cstdint>
#include <string>

namespace qvproc {

// Severity of a line: the directive's value, kSevPlain without a directive.
constexpr int32_t kSevPlain = 0;
constexpr int32_t kSevError = 1;
constexpr int32_t kSevWarning = 2;
constexpr int32_t kSevNote = 3;

// Appends the formatted text to `out`; `*severity` receives the last
// directive's value (unchanged without one). A null format appends nothing.
void FormatProcMessage(std::string& out, const char* format, va_list ap, int32_t* severity);

// The log prefix of a severity: "ERROR: ", "WARNING: ", "NOTE: ", or "" for
// any other value (-3, the trace level, among them).
const char* SeverityPrefix(int32_t severity);

}  // namespace qvproc

#endif
