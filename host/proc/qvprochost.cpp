// Host options, the macro-variable table and the per-call allocators.
#include "qvprochost.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ds/qvds.h"
#include "kernel/qvk.h"

namespace qvproc {

// ---------------------------------------------------------------- options

namespace {

// The host options as name/value pairs in the order each name was first set; every lookup scans
// the list from the front.
struct Options {
  std::vector<std::pair<std::string, std::string>> items;
};

// A function-local static, built on first use and shared by SetOption, FindOption and
// ClearOptions.
Options& TheOptions() {
  static Options o;
  return o;
}

// Compares byte by byte after toupper on unsigned char values, so "grid" matches "GRID"; strings
// of different length never match.
bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

// A name already present in any case gets the new value and keeps its first spelling:
// SetOption("Mode","a") then SetOption("MODE","b") leaves the one entry Mode=b.
void SetOption(std::string_view name, std::string_view value) {
  for (auto& [n, v] : TheOptions().items) {
    if (SameNoCase(n, name)) {
      v = std::string(value);
      return;
    }
  }
  TheOptions().items.emplace_back(std::string(name), std::string(value));
}

// The pointer refers into the table's own storage, so a later SetOption that appends an entry, or
// ClearOptions, can leave it dangling.
const std::string* FindOption(std::string_view name) {
  for (const auto& [n, v] : TheOptions().items) {
    if (SameNoCase(n, name)) return &v;
  }
  return nullptr;
}

void ClearOptions() { TheOptions().items.clear(); }

GridSettings& Grid() {
  static GridSettings g;
  return g;
}

// ---------------------------------------------------------------- macro variables

std::string_view TrimTrailingBlanks(std::string_view value) {
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  return value;
}

// Names compare exactly, case included, once their trailing blanks are cut: "X  " and "X" are one
// variable, "x" is another. The value is stored untrimmed.
int32_t MacroTable::Set(std::string_view name, std::string_view value) {
  name = TrimTrailingBlanks(name);
  if (name.empty()) return QV_ARGERROR;
  for (auto& [n, v] : entries_) {
    if (n == name) {
      v = std::string(value);
      return QV_OK;
    }
  }
  entries_.emplace_back(std::string(name), std::string(value));
  return QV_OK;
}

// The looked-up name is trimmed the same way, so Get("X ") finds what Set("X", ...) stored.
const std::string* MacroTable::Get(std::string_view name) const {
  name = TrimTrailingBlanks(name);
  for (const auto& [n, v] : entries_) {
    if (n == name) return &v;
  }
  return nullptr;
}

bool MacroTable::WriteFile(const std::string& path, std::string* error, const std::vector<std::string>* more) const {
  std::string text;
  for (const auto& [n, v] : entries_) {
    text += n;
    text += '=';
    text += TrimTrailingBlanks(v);
    text += '\n';
  }
  if (more != nullptr)
    for (const std::string& line : *more) text += line + '\n';
  // The temporary sits beside the target and carries the process id, so the rename stays within
  // one directory and two processes never share a temporary.
  const std::string tmp = path + ".tmp" + std::to_string(getpid());
  // The ending signals wait from the temporary's creation until it is
  // renamed into place or removed: their handler writes the file itself and
  // knows nothing of this temporary.
  bool ok = false;
  // err keeps the errno that explains the failure: fwrite's, else fclose's, else fopen's or
  // rename's. EIO is reported when none was recorded.
  int err = 0;
  {
    qvds::EndingSignalsHeld hold;
    if (std::FILE* f = std::fopen(tmp.c_str(), "wb")) {
      const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
      if (!written) err = errno;
      const bool closed = std::fclose(f) == 0;
      if (written && !closed) err = errno;
      // The rename runs only after a complete write and a successful close, so path holds either
      // its old content or the whole new text.
      ok = written && closed && std::rename(tmp.c_str(), path.c_str()) == 0;
      if (!ok && err == 0) err = errno;
      // On any failure after creation, the temporary is removed while the signals are still held.
      if (!ok) std::remove(tmp.c_str());
    } else {
      err = errno;
    }
  }
  if (!ok) {
    *error = "The macro variable file " + path + " could not be written: " + std::strerror(err != 0 ? err : EIO) + ".";
    return false;
  }
  return true;
}

MacroTable& Macros() {
  static MacroTable t;
  return t;
}

// ---------------------------------------------------------------- allocators

// Every block carries this header; 32 bytes keep the caller's part 16-byte aligned.
struct CallAllocator::Block {
  // Blocks form a doubly linked list from head_, newest first.
  Block* prev;
  Block* next;
  size_t size;
  // Set to kBlockMagic while the block is live and cleared when it is freed; Free checks it before
  // unlinking.
  uint64_t magic;
};


namespace {
constexpr uint64_t kBlockMagic = 0x51565041'4C4C4F43ull;  // "QVPALLOC"
// The bit of Alloc's flags that asks for the caller's bytes to be zeroed.
constexpr uint32_t kZeroFill = 0x2u;
}  // namespace

// Routes the QvAllocator's calls to the static Alloc and Free, which recover this object through
// host.
CallAllocator::CallAllocator() {
  alloc_.alloc = Alloc;
  alloc_.free = Free;
  alloc_.host = this;
}

CallAllocator::~CallAllocator() { ReleaseAll(); }

void* CallAllocator::Alloc(QvAllocator* a, size_t size, uint32_t flags) {
  if (!a) return nullptr;
  static_assert(sizeof(Block) == 32);
  auto* self = static_cast<CallAllocator*>(a->host);
  // Injected failures, and sizes that would overflow once the 32-byte header is added, both return
  // null before malloc is called.
  if (qvk::FaultNext(size) || size > SIZE_MAX - sizeof(Block)) return nullptr;
  auto* b = static_cast<Block*>(std::malloc(sizeof(Block) + size));
  if (!b) return nullptr;
  // Only the caller's part is cleared; the header is filled below.
  if (flags & kZeroFill) std::memset(b + 1, 0, size);
  b->size = size;
  b->magic = kBlockMagic;
  // malloc and the clearing run outside the lock; only linking at the head and counting need it.
  std::lock_guard<std::mutex> g(self->mutex_);
  b->prev = nullptr;
  b->next = self->head_;
  if (self->head_) self->head_->prev = b;
  self->head_ = b;
  ++self->blocks_;
  return b + 1;
}

void CallAllocator::Free(QvAllocator* a, void* block) {
  if (!a || !block) return;
  auto* self = static_cast<CallAllocator*>(a->host);
  // The header sits just before the caller's pointer, because Alloc returned b + 1.
  Block* b = static_cast<Block*>(block) - 1;
  std::lock_guard<std::mutex> g(self->mutex_);
  if (b->magic != kBlockMagic) return;  // not one of ours, or freed twice
  b->magic = 0;
  if (b->prev) b->prev->next = b->next;
  else self->head_ = b->next;
  if (b->next) b->next->prev = b->prev;
  --self->blocks_;
  std::free(b);
}

// Frees every tracked block, clearing each magic first, and resets the count. The destructor calls
// it, so no block outlives its allocator.
void CallAllocator::ReleaseAll() {
  std::lock_guard<std::mutex> g(mutex_);
  while (head_) {
    Block* next = head_->next;
    head_->magic = 0;
    std::free(head_);
    head_ = next;
  }
  blocks_ = 0;
}

int64_t CallAllocator::BlocksInUse() const {
  std::lock_guard<std::mutex> g(mutex_);
  return blocks_;
}

}  // namespace qvproc
