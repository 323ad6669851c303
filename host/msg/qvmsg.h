// The host's message system: texts for status codes and catalogued messages.
//
// Engine codes 0x82FFF000 + n are resolved through the message catalogue of
// the module ostmer, loaded by name when the system is installed (a load
// that fails is tried again at the next use; any thread may use it). A message's arguments are read in the order and with the types of
// its signature (f: int width of a "%*s", s: const char16_t*, i: int32,
// d: double); width, precision and style of each conversion come from its
// text. The host's own statuses have texts of their own. An unknown code, or
// an engine code when the catalogue cannot be loaded, prints a fallback text
// naming the code in hex: a message is never dropped.
#ifndef NODRIX_HOST_QVMSG_H
#define NODRIX_HOST_QVMSG_H

#include <cstdarg>
#include <cstdint>
#include <string>

#include "qv/qvmsgcat.h"

namespace qvmsg {

// Installs the message system as the kernel's message formatter, so that
// every journal prints catalogued messages through it, and loads the
// catalogue. Idempotent.
void Install();

// Appends the text of `code` formatted with its arguments to `out`. Returns
// 0 when the code is known, QV_MSGNOTFOUND when the fallback text was
// appended instead. `ap` is read only for a catalogued message.
int32_t FormatMessage(int32_t code, std::u16string& out, va_list ap);
int32_t FormatMessageArgs(int32_t code, std::u16string* out, ...);

// The text of a status for the host's own reports. An engine message that
// takes arguments gives its catalogue text unformatted.
std::u16string StatusText(int32_t code);

// The catalogue, loaded on the first call that finds it not loaded; null
// when the module cannot be loaded (now).
MsgCatalog* Catalog();

}  // namespace qvmsg

#endif
