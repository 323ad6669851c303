// The host log: where journals without a target and the console handle write.
// Standard error by default, or the file of the program's --log. One mutex
// keeps lines from different threads whole.
#include <cstdio>
#include <mutex>
#include <string>

#include "qvk.h"

namespace qvk {
namespace {

std::mutex gLogMutex;
std::FILE* gLogFile = nullptr;  // null: standard error

std::FILE* Out() { return gLogFile != nullptr ? gLogFile : stderr; }

const char* Prefix(int32_t level) {
  switch (level) {
    case QV_LVL_ERROR: return "ERROR: ";
    case QV_LVL_WARNING: return "WARNING: ";
    case QV_LVL_NOTE: return "NOTE: ";
    default: return "";
  }
}

}  // namespace

void SetLogFile(std::FILE* f) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  if (gLogFile != nullptr) std::fflush(gLogFile);
  gLogFile = f;
}

void LogWrite(int32_t level, std::u16string_view text) {
  std::string line = Prefix(level);
  line += ToUtf8(text);
  line += '\n';
  std::lock_guard<std::mutex> lock(gLogMutex);
  std::fwrite(line.data(), 1, line.size(), Out());
}

void LogWriteUtf8(std::string_view text) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  std::fwrite(text.data(), 1, text.size(), Out());
}

void LogWriteLine(std::string_view prefix, std::string_view text) {
  std::lock_guard<std::mutex> lock(gLogMutex);
  std::FILE* out = Out();
  std::fwrite(prefix.data(), 1, prefix.size(), out);
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
}

void LogFlush() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  std::fflush(Out());
}

}  // namespace qvk
