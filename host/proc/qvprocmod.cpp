// Procedure modules: loading by name and the image-information check.
//
// A procedure module is not an extension object: it has no entry export
// named like itself and its records are constants the host only reads. It
// is loaded by the same rules as the kernel's modules (a plain name, the
// module directory, the missing-module switch) and stays loaded until the
// program ends.
#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "kernel/qvk.h"
#include "qvprochost.h"

namespace qvproc {

namespace {

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 11) return false;  // the module record holds 11 bytes and a NUL
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

bool ProcModule::Load(std::string_view name, std::unique_ptr<ProcModule>* out, std::string* error) {
  if (!ValidName(name)) {
    *error = "The procedure module name \"" + std::string(name) + "\" is not valid.";
    return false;
  }
  const std::string path = qvk::ModuleDir() + "/lib" + std::string(name) + ".so";
  if (qvk::ModuleMissing(qvk::ToUtf16(name)) || access(path.c_str(), F_OK) != 0) {
    *error = "The procedure module " + std::string(name) + " was not found: " + path + " does not exist.";
    return false;
  }
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    *error = "The procedure module " + std::string(name) + " could not be loaded: " + (why ? why : "unknown error") + ".";
    return false;
  }
  auto extent = reinterpret_cast<QvExtentFn>(dlsym(handle, "qvextent"));
  auto main = reinterpret_cast<QvProcMainFn>(dlsym(handle, "mcn_main"));
  if (!main) {
    *error = "The procedure module " + std::string(name) + " does not export mcn_main.";
    dlclose(handle);
    return false;
  }
  if (extent) {
    const int32_t rc = extent(qvk::Kernel());
    if (rc != QV_OK) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(rc));
      *error = "The procedure module " + std::string(name) + " refused the kernel (status " + hex + ").";
      dlclose(handle);
      return false;
    }
  }
  auto m = std::unique_ptr<ProcModule>(new ProcModule());
  m->name_ = std::string(name);
  m->handle_ = handle;
  m->main_ = main;
  m->ids_[0] = 1;  // the program's first (and only) procedure module
  *out = std::move(m);
  return true;
}

ProcModule::~ProcModule() {
  if (handle_) dlclose(handle_);
}

const QvModuleRecord* CheckImageInfo(const QvImageInfo* info, std::string* error) {
  static constexpr char kTag[24] = QV_IMAGE_INFO_TAG;  // NUL-padded to 24 bytes
  if (!info) {
    *error = "mcn_main returned no image-information record.";
    return nullptr;
  }
  if (std::memcmp(info->tag, kTag, sizeof kTag) != 0) {
    *error = "the image-information record has a wrong tag.";
    return nullptr;
  }
  if (info->magic != QV_IMAGE_INFO_MAGIC || info->version != QV_IMAGE_INFO_VERSION) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "the image-information record has magic 0x%08X and version %u.",
                  static_cast<unsigned>(info->magic), static_cast<unsigned>(info->version));
    *error = buf;
    return nullptr;
  }
  const QvModuleRecord* rec = info->moduleList ? info->moduleList[0] : nullptr;
  if (!rec) {
    *error = "the image-information record lists no module.";
    return nullptr;
  }
  if (!rec->handler) {
    *error = "the module record names no handler.";
    return nullptr;
  }
  if (std::memchr(rec->name, '\0', sizeof rec->name) == nullptr) {
    *error = "the module record's name is not NUL-terminated.";
    return nullptr;
  }
  return rec;
}

}  // namespace qvproc
