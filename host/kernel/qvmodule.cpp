// Module loading by name.
//
// A module is lib<name>.so in the host's module directory; the name is a
// plain identifier, so no path taken from input can reach dlopen. Loading
// hands the kernel to the module's qvextent export, calls its entry (the
// export named like the module) and writes the host's release operation into
// the object's header. The host keeps the object -> module mapping here, never
// in the module's records; dlopen handles are reference-counted per module so
// that two objects of one module share one handle and the module stays mapped
// until the last of them is released.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

#include "qvk_internal.h"

#ifndef NODRIX_DEFAULT_MODULE_DIR
#define NODRIX_DEFAULT_MODULE_DIR "lib/nodrix"
#endif

namespace qvk {
namespace {

struct ModuleState {
  std::mutex mutex;
  bool dirSet = false;
  std::string dir;
  bool missingSet = false;
  std::set<std::u16string, std::less<>> missing;
};

ModuleState& State() {
  static ModuleState s;
  return s;
}

// <dir of the executable>/../lib/nodrix when it exists, else the build's
// module directory.
std::string DefaultModuleDir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    std::filesystem::path dir = (exe.parent_path() / ".." / "lib" / "nodrix").lexically_normal();
    if (std::filesystem::is_directory(dir, ec)) return dir.string();
  }
  return NODRIX_DEFAULT_MODULE_DIR;
}

// Replaces the missing-module list by the comma-separated names in `text`
// (blanks around names ignored). Caller holds the state mutex.
void ParseMissing(ModuleState& s, std::string_view text) {
  s.missing.clear();
  s.missingSet = false;  // until the whole list is in
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.empty()) s.missing.insert(ToUtf16(item));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  s.missingSet = true;
}

}  // namespace

void SetModuleDir(std::string dir) {
  ModuleState& s = State();
  std::lock_guard<std::mutex> g(s.mutex);
  s.dir = std::move(dir);
  s.dirSet = true;
}

const std::string& ModuleDir() {
  ModuleState& s = State();
  std::lock_guard<std::mutex> g(s.mutex);
  if (!s.dirSet) {
    s.dir = DefaultModuleDir();
    s.dirSet = true;
  }
  return s.dir;
}

void SetMissingModules(std::string commaSeparated) {
  ModuleState& s = State();
  std::lock_guard<std::mutex> g(s.mutex);
  ParseMissing(s, commaSeparated);
}

bool ModuleMissing(std::u16string_view name) {
  ModuleState& s = State();
  std::lock_guard<std::mutex> g(s.mutex);
  if (!s.missingSet) {
    const char* env = std::getenv("NODRIX_MISSING_MODULE");
    ParseMissing(s, env ? env : "");
  }
  return s.missing.find(name) != s.missing.end();
}

namespace impl {
namespace {

struct Module {
  void* handle = nullptr;
  int32_t refs = 0;
};

struct Loader {
  std::mutex mutex;
  std::map<std::string, Module> modules;           // by module name
  std::unordered_map<void*, std::string> objects;  // live object -> its module's name
};

Loader& TheLoader() {
  static Loader* loader = new Loader;  // never destroyed: objects may outlive static destruction
  return *loader;
}

// Prints one error line (level 4) into the sink; nothing without a sink.
void SinkError(QvJournal* sink, const char16_t* fmt, ...) {
  if (sink == nullptr) return;
  int32_t len = 0;
  while (fmt[len] != u'\0') len++;
  va_list ap;
  va_start(ap, fmt);
  (void)sink->ops->printText(sink, QV_LVL_ERROR, fmt, len, ap);
  va_end(ap);
}

bool ValidModuleName(const char16_t* name, int32_t len) {
  if (name == nullptr || len <= 0) return false;
  for (int32_t i = 0; i < len; i++) {
    char16_t c = name[i];
    bool ok = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    if (!ok) return false;
  }
  return true;
}

// Drops one reference to a module; unloads it with the last one.
void UnrefModule(const std::string& name) {
  Loader& l = TheLoader();
  std::lock_guard<std::mutex> g(l.mutex);
  auto it = l.modules.find(name);
  if (it == l.modules.end()) return;
  if (--it->second.refs == 0) {
    dlclose(it->second.handle);
    l.modules.erase(it);
  }
}

// The host's release operation written into every loaded object's header:
// destroys the object through its module, then drops the module reference.
int32_t ReleaseObject(void* obj) {
  if (obj == nullptr) return QV_OK;
  Loader& l = TheLoader();
  std::string name;
  {
    std::lock_guard<std::mutex> g(l.mutex);
    auto it = l.objects.find(obj);
    if (it == l.objects.end()) return QV_ARGERROR;
    name = std::move(it->second);
    l.objects.erase(it);
  }
  auto destroy = static_cast<QvExtHeader*>(obj)->Destroy;
  int32_t rc = destroy ? destroy(obj) : QV_OK;
  UnrefModule(name);
  return rc;
}

// dlopen says why only in words: an allocation it could not make ends its
// text with strerror(ENOMEM), and a segment it could not map for want of
// address space (ulimit -v) says "failed to map segment" with no reason
// (a mapping refused for another cause names that cause).
bool LoadFailedForMemory(const char* why) {
  if (why == nullptr) return false;
  if (std::strstr(why, std::strerror(ENOMEM)) != nullptr) return true;
  return std::strstr(why, "failed to map segment") != nullptr && std::strstr(why, std::strerror(EPERM)) == nullptr &&
         std::strstr(why, std::strerror(EACCES)) == nullptr;
}

// The second half of a load: the module's exports, with one reference to
// the module held (and dropped here on a failure that returns).
void* MakeObject(const char16_t* name, int32_t nameLen, QvJournal* errSink, const std::string& modName,
                 void* handle) {
  std::u16string_view name16(name, static_cast<size_t>(nameLen));
  Loader& l = TheLoader();
  // The module's exports are called without the loader's lock: an entry may
  // load further modules.
  auto extent = reinterpret_cast<QvExtentFn>(dlsym(handle, "qvextent"));
  auto entry = reinterpret_cast<QvExtEntryFn>(dlsym(handle, modName.c_str()));
  if (extent == nullptr || entry == nullptr) {
    std::u16string missingExport(extent == nullptr ? std::u16string_view(u"qvextent") : name16);
    SinkError(errSink, u"The module %*s does not export %s.", nameLen, name, missingExport.c_str());
    UnrefModule(modName);
    errno = ELIBBAD;
    return nullptr;
  }
  int32_t rc = extent(Kernel());
  if (rc != QV_OK) {
    SinkError(errSink, u"The module %*s refused the kernel (status 0x%08X).", nameLen, name,
              static_cast<uint32_t>(rc));
    UnrefModule(modName);
    errno = ELIBBAD;
    return nullptr;
  }
  void* obj = entry(nullptr, errSink);
  if (obj == nullptr) {
    SinkError(errSink, u"The module %*s could not create its object.", nameLen, name);
    UnrefModule(modName);
    errno = ENOMEM;  // a module's entry fails only when its memory runs out
    return nullptr;
  }
  static_cast<QvExtHeader*>(obj)->hostRelease = ReleaseObject;
  try {
    std::lock_guard<std::mutex> g(l.mutex);
    l.objects.emplace(obj, modName);
  } catch (...) {
    if (auto destroy = static_cast<QvExtHeader*>(obj)->Destroy) (void)destroy(obj);
    throw;
  }
  return obj;
}

// The first half: the module mapped, with one more reference.
void* LoadModule(const char16_t* name, int32_t nameLen, QvJournal* errSink) {
  if (!ValidModuleName(name, nameLen)) {
    if (name != nullptr && nameLen > 0)
      SinkError(errSink, u"The module name \"%*s\" is not valid: a module name has only letters, digits and "
                         u"underscores.", nameLen, name);
    else
      SinkError(errSink, u"The module name is not valid: it is empty.");
    errno = EINVAL;
    return nullptr;
  }
  std::u16string_view name16(name, static_cast<size_t>(nameLen));
  std::string modName(name16.begin(), name16.end());  // ASCII, checked above
  std::string dir = ModuleDir();
  std::string path = dir + "/lib" + modName + ".so";
  std::u16string path16 = ToUtf16(path);

  if (ModuleMissing(name16) || access(path.c_str(), F_OK) != 0) {
    SinkError(errSink, u"The module %*s was not found: %s does not exist.", nameLen, name, path16.c_str());
    errno = ENOENT;
    return nullptr;
  }

  Loader& l = TheLoader();
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> g(l.mutex);
    Module& m = l.modules[modName];
    if (m.handle == nullptr) {
      m.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (m.handle == nullptr) {
        const char* err = dlerror();
        l.modules.erase(modName);
        const int why = LoadFailedForMemory(err) ? ENOMEM : ELIBBAD;
        std::u16string err16 = ToUtf16(err ? err : "unknown error");
        SinkError(errSink, u"The module %*s could not be loaded: %s.", nameLen, name, err16.c_str());
        errno = why;
        return nullptr;
      }
    }
    m.refs++;
    handle = m.handle;
  }
  try {
    return MakeObject(name, nameLen, errSink, modName, handle);
  } catch (...) {
    UnrefModule(modName);
    throw;
  }
}

}  // namespace

// A load that runs out of memory anywhere returns null with ENOMEM, and
// leaves no reference or object behind.
void* ExtLoad(const char16_t* name, int32_t nameLen, QvJournal* errSink) {
  try {
    return LoadModule(name, nameLen, errSink);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;
    return nullptr;
  }
}

}  // namespace impl
}  // namespace qvk
