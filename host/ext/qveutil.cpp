// The host extension qveutil: names and deletes the utility files of qviop.
// Names are made with mkstemp in $TMPDIR (else /tmp), so each name is a new
// empty file of mode 0600 that no other process could have prepared. In the
// nodrix program the name is made through the program's registry of
// temporaries (QvHost_MakeTempFile), so that a signal or an abort before
// qviop takes the file removes it.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qv/hostglue.h"
#include "qv/qvguard.h"
#include "qv/qvstatus.h"

namespace {

using MakeTempFn = int (*)(char* tmpl);
using ForgetTempFn = void (*)(const char* path);

// The program's registry, when the host that loaded this module has one.
MakeTempFn HostMakeTemp() {
  static const auto fn = reinterpret_cast<MakeTempFn>(dlsym(RTLD_DEFAULT, "QvHost_MakeTempFile"));
  return fn;
}
ForgetTempFn HostForgetTemp() {
  static const auto fn = reinterpret_cast<ForgetTempFn>(dlsym(RTLD_DEFAULT, "QvHost_ForgetTempFile"));
  return fn;
}

int32_t UtilTempName(QvEutil* util, char* buf, int64_t capacity, int64_t* length) {
  if (util == nullptr || buf == nullptr || capacity < 1) return QV_ARGERROR;
  const char* dir = std::getenv("TMPDIR");
  std::string path = (dir != nullptr && dir[0] != '\0') ? dir : "/tmp";
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  path += "/nodrix-util-XXXXXX";
  if (static_cast<int64_t>(path.size()) + 1 > capacity) {
    if (length != nullptr) *length = static_cast<int64_t>(path.size());
    return QV_BUFTOOSMALL;
  }
  const mode_t old = ::umask(077);
  const MakeTempFn make = HostMakeTemp();
  const int fd = make != nullptr ? make(path.data()) : ::mkstemp(path.data());
  ::umask(old);
  if (fd < 0) return QV_IOERROR;
  ::fchmod(fd, 0600);
  ::close(fd);
  std::memcpy(buf, path.c_str(), path.size() + 1);
  if (length != nullptr) *length = static_cast<int64_t>(path.size());
  return QV_OK;
}

int32_t UtilDeleteName(QvEutil* util, const char* name, int64_t len) {
  if (util == nullptr || name == nullptr || len < 1) return QV_ARGERROR;
  std::string path(name, static_cast<size_t>(len));
  if (path.find('\0') != std::string::npos) return QV_ARGERROR;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return QV_IOERROR;
  if (const ForgetTempFn forget = HostForgetTemp()) forget(path.c_str());
  return QV_OK;
}

int32_t UtilInterfaceVersion(void*, int64_t* v1, int64_t* v2, int64_t* v3) {
  if (v1) *v1 = 3;
  if (v2) *v2 = 2;
  if (v3) *v3 = 1;
  return QV_OK;
}

int32_t UtilVersion(void*, int64_t* v1, int64_t* v2, int64_t* v3) {
  if (v1) *v1 = 1;
  if (v2) *v2 = 0;
  if (v3) *v3 = 0;
  return QV_OK;
}

int32_t UtilDestroy(void* obj) {
  if (obj == nullptr) return QV_OK;
  return qvPoolDestroy(static_cast<QvPool*>(static_cast<QvExtHeader*>(obj)->moduleWord));
}

}  // namespace

QV_DEFINE_QVEXTENT

// Entry: creates the QvEutil object; null (with the status in the sink) on failure.
QV_EXPORT void* qveutil(void*, QvJournal* errSink) {
  QvKernel* k = Host_Kernel();
  if (k == nullptr) return nullptr;
  QvPoolDesc desc{};
  QvPool* pool = k->qvPoolCreate(&desc, errSink, "qveutil");
  if (pool == nullptr) return nullptr;
  auto* util = static_cast<QvEutil*>(qvmAlloc(pool, sizeof(QvEutil), QV_ALLOC_ZERO));
  if (util == nullptr) {
    qvPoolDestroy(pool);
    Jnl_PrintMsg(errSink, QV_LVL_ERROR, QV_NOMEM);
    return nullptr;
  }
  util->header.GetInterfaceVersion = UtilInterfaceVersion;
  util->header.GetVersion = UtilVersion;
  util->header.moduleWord = pool;
  util->header.Destroy = UtilDestroy;
  util->tempName = QvGuarded<UtilTempName>;  // their paths are strings: QV_NOMEM instead of a throw
  util->deleteName = QvGuarded<UtilDeleteName>;
  return util;
}
