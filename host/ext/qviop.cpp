// The host extension qviop: temporary paged utility files.
//
// A utility file is one descriptor on a file that qveutil named. The name is
// removed from its directory as soon as the file is open, and the same
// descriptor serves the writing and every later reading, so no path (a
// failure, a missing close, an abort) leaves the file behind. Page p lives
// at byte (p - 1) x page size and moves with one pread/pwrite of the whole
// page through the object's single page buffer.
//
// Test switches, read when a file object is made (like the kernel's):
//   NODRIX_UTIL_PAGE_SIZE=N  default page size in bytes (else 65536)
//   NODRIX_UTIL_FAIL_PAGE=K  the K-th page transfer (write or read) of every
//                            utility file fails with QV_IOERROR
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "qv/hostglue.h"
#include "qv/qvstatus.h"

namespace {

constexpr int32_t kDefaultPageSize = 65536;
constexpr int32_t kMinPageSize = 16;
constexpr int32_t kMaxPageSize = 1 << 30;
constexpr int64_t kMaxName = 4096;

struct UtilFile {
  QvUtilFile base;
  QvPool* pool;
  char* name;             // NUL-terminated copy, null until set
  int32_t requestedPage;  // from the attribute record; 0: default
  int32_t defaultPage;
  int32_t mode;           // QV_UTIL_WRITE, QV_UTIL_READ, or 0 between accesses
  bool open;              // the current access is open
  int fd;                 // -1 until the first open, then until the close with deletion
  int32_t pageSize;       // fixed at the first open
  unsigned char* buffer;  // pageSize bytes
  bool bufferOut;         // handed out and not yet written or handed back
  int64_t transfers;
  int64_t failAt;         // 0: off
};

UtilFile* AsFile(QvUtilFile* f) { return reinterpret_cast<UtilFile*>(f); }

int64_t EnvInt(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || *v == '\0') return 0;
  char* end = nullptr;
  const long long x = std::strtoll(v, &end, 10);
  return (end != nullptr && *end == '\0' && x > 0) ? x : 0;
}

int32_t FileSetName(QvUtilFile* file, const char* name, int64_t len) {
  if (file == nullptr || name == nullptr || len < 1 || len > kMaxName) return QV_ARGERROR;
  UtilFile* f = AsFile(file);
  if (f->fd >= 0) return QV_ARGERROR;
  char* copy = static_cast<char*>(qvmAlloc(f->pool, static_cast<size_t>(len) + 1, 0));
  if (copy == nullptr) return QV_NOMEM;
  std::memcpy(copy, name, static_cast<size_t>(len));
  copy[len] = '\0';
  if (std::strlen(copy) != static_cast<size_t>(len)) {
    qvmFree(f->pool, copy);
    return QV_ARGERROR;
  }
  if (f->name != nullptr) qvmFree(f->pool, f->name);
  f->name = copy;
  return QV_OK;
}

int32_t FileSetAttributes(QvUtilFile* file, const QvUtilAttr* attr) {
  if (file == nullptr || attr == nullptr || attr->pageSize < 0 || attr->pageSize > kMaxPageSize) return QV_ARGERROR;
  AsFile(file)->requestedPage = attr->pageSize;
  return QV_OK;
}

int32_t FileSetAccess(QvUtilFile* file, int32_t mode, int32_t, int32_t, int32_t, int64_t readPosition,
                      int32_t pageSize) {
  if (file == nullptr || (mode != QV_UTIL_WRITE && mode != QV_UTIL_READ) || readPosition != 0) return QV_ARGERROR;
  UtilFile* f = AsFile(file);
  if (f->open) return QV_ARGERROR;
  if (mode == QV_UTIL_READ && f->fd >= 0 && pageSize != 0 && pageSize != f->pageSize) return QV_ARGERROR;
  f->mode = mode;
  return QV_OK;
}

// The first open takes the named file (made by qveutil, never followed
// through a link), fixes the page size and removes the name; later opens
// reuse the descriptor.
int32_t FileOpen(QvUtilFile* file) {
  if (file == nullptr) return QV_ARGERROR;
  UtilFile* f = AsFile(file);
  if (f->mode == 0 || f->open) return QV_ARGERROR;
  if (f->fd < 0) {
    if (f->mode != QV_UTIL_WRITE || f->name == nullptr) return QV_ARGERROR;
    const int32_t size = f->requestedPage > f->defaultPage ? f->requestedPage : f->defaultPage;
    f->buffer = static_cast<unsigned char*>(qvmAlloc(f->pool, static_cast<size_t>(size), QV_ALLOC_ZERO));
    if (f->buffer == nullptr) return QV_NOMEM;
    const int fd = ::open(f->name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return QV_IOERROR;
    struct stat st;
    // A file that is already empty is not truncated: ext4 flushes a file that
    // was truncated to nothing when it is closed, which made every small
    // spool wait for the disk.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, 0600) != 0 ||
        (st.st_size != 0 && ::ftruncate(fd, 0) != 0)) {
      ::close(fd);
      return QV_IOERROR;
    }
    ::unlink(f->name);
    f->fd = fd;
    f->pageSize = size;
  }
  f->open = true;
  f->bufferOut = false;
  return QV_OK;
}

int32_t FilePageSize(QvUtilFile* file, int32_t* size) {
  if (file == nullptr || size == nullptr || AsFile(file)->fd < 0) return QV_ARGERROR;
  *size = AsFile(file)->pageSize;
  return QV_OK;
}

bool PageUsable(const UtilFile* f, int32_t page, int32_t mode) {
  return f->open && f->mode == mode && page >= 1 && !f->bufferOut;
}

// One more transfer; false when the test switch says this one fails.
bool TransferAllowed(UtilFile* f) {
  f->transfers++;
  return f->failAt == 0 || f->transfers != f->failAt;
}

void* FilePageBuffer(QvUtilFile* file, int32_t page, int32_t* status) {
  int32_t dummy;
  if (status == nullptr) status = &dummy;
  if (file == nullptr || !PageUsable(AsFile(file), page, QV_UTIL_WRITE)) {
    *status = QV_ARGERROR;
    return nullptr;
  }
  UtilFile* f = AsFile(file);
  std::memset(f->buffer, 0, static_cast<size_t>(f->pageSize));
  f->bufferOut = true;
  *status = QV_OK;
  return f->buffer;
}

bool TransferAll(int fd, unsigned char* buf, size_t n, off_t at, bool write) {
  size_t done = 0;
  while (done < n) {
    const ssize_t r = write ? ::pwrite(fd, buf + done, n - done, at + static_cast<off_t>(done))
                            : ::pread(fd, buf + done, n - done, at + static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    done += static_cast<size_t>(r);
  }
  return true;
}

int32_t FileWritePage(QvUtilFile* file, int32_t page, const void* buffer) {
  if (file == nullptr) return QV_ARGERROR;
  UtilFile* f = AsFile(file);
  if (!f->open || f->mode != QV_UTIL_WRITE || page < 1 || !f->bufferOut || buffer != f->buffer) return QV_ARGERROR;
  f->bufferOut = false;
  if (!TransferAllowed(f)) return QV_IOERROR;
  const off_t at = static_cast<off_t>(page - 1) * f->pageSize;
  return TransferAll(f->fd, f->buffer, static_cast<size_t>(f->pageSize), at, true) ? QV_OK : QV_IOERROR;
}

const void* FileReadPage(QvUtilFile* file, int32_t page, int32_t* status) {
  int32_t dummy;
  if (status == nullptr) status = &dummy;
  if (file == nullptr || !PageUsable(AsFile(file), page, QV_UTIL_READ)) {
    *status = QV_ARGERROR;
    return nullptr;
  }
  UtilFile* f = AsFile(file);
  const off_t at = static_cast<off_t>(page - 1) * f->pageSize;
  if (!TransferAllowed(f) || !TransferAll(f->fd, f->buffer, static_cast<size_t>(f->pageSize), at, false)) {
    *status = QV_IOERROR;
    return nullptr;
  }
  f->bufferOut = true;
  *status = QV_OK;
  return f->buffer;
}

int32_t FileHandBack(QvUtilFile* file, const void* buffer) {
  if (file == nullptr || buffer != AsFile(file)->buffer) return QV_ARGERROR;
  AsFile(file)->bufferOut = false;
  return QV_OK;
}

int32_t FileClose(QvUtilFile* file, int32_t deleteFile) {
  if (file == nullptr) return QV_ARGERROR;
  UtilFile* f = AsFile(file);
  f->open = false;
  f->mode = 0;
  f->bufferOut = false;
  if (deleteFile && f->fd >= 0) {
    const int rc = ::close(f->fd);
    f->fd = -1;
    if (rc != 0) return QV_IOERROR;
  }
  return QV_OK;
}

int32_t FileRelease(QvUtilFile* file) {
  if (file == nullptr) return QV_OK;
  UtilFile* f = AsFile(file);
  if (f->fd >= 0) ::close(f->fd);
  return qvPoolDestroy(f->pool);
}

constexpr QvUtilFileOps kFileOps = {
    .setName = FileSetName,
    .setAttributes = FileSetAttributes,
    .setAccess = FileSetAccess,
    .open = FileOpen,
    .pageSize = FilePageSize,
    .pageBuffer = FilePageBuffer,
    .writePage = FileWritePage,
    .readPage = FileReadPage,
    .handBack = FileHandBack,
    .close = FileClose,
    .release = FileRelease,
};

QvUtilFile* IopCreateUtilFile(QvIop* iop, int32_t* status) {
  int32_t dummy;
  if (status == nullptr) status = &dummy;
  QvKernel* k = Host_Kernel();
  if (iop == nullptr || k == nullptr) {
    *status = QV_ARGERROR;
    return nullptr;
  }
  QvPoolDesc pd{};
  QvPool* pool = k->qvPoolCreate(&pd, nullptr, "qviop_file");
  if (pool == nullptr) {
    *status = QV_NOMEM;
    return nullptr;
  }
  auto* f = static_cast<UtilFile*>(qvmAlloc(pool, sizeof(UtilFile), QV_ALLOC_ZERO));
  if (f == nullptr) {
    qvPoolDestroy(pool);
    *status = QV_NOMEM;
    return nullptr;
  }
  f->base.ops = &kFileOps;
  f->pool = pool;
  f->fd = -1;
  const int64_t page = EnvInt("NODRIX_UTIL_PAGE_SIZE");
  f->defaultPage = (page >= kMinPageSize && page <= kMaxPageSize) ? static_cast<int32_t>(page) : kDefaultPageSize;
  f->failAt = EnvInt("NODRIX_UTIL_FAIL_PAGE");
  *status = QV_OK;
  return &f->base;
}

int32_t IopInterfaceVersion(void*, int64_t* v1, int64_t* v2, int64_t* v3) {
  if (v1) *v1 = 3;
  if (v2) *v2 = 2;
  if (v3) *v3 = 1;
  return QV_OK;
}

int32_t IopVersion(void*, int64_t* v1, int64_t* v2, int64_t* v3) {
  if (v1) *v1 = 1;
  if (v2) *v2 = 0;
  if (v3) *v3 = 0;
  return QV_OK;
}

// File objects have pools of their own; release them before the object.
int32_t IopDestroy(void* obj) {
  if (obj == nullptr) return QV_OK;
  return qvPoolDestroy(static_cast<QvPool*>(static_cast<QvExtHeader*>(obj)->moduleWord));
}

}  // namespace

QV_DEFINE_QVEXTENT

// Entry: creates the QvIop object; null (with the status in the sink) on failure.
QV_EXPORT void* qviop(void*, QvJournal* errSink) {
  QvKernel* k = Host_Kernel();
  if (k == nullptr) return nullptr;
  QvPoolDesc desc{};
  QvPool* pool = k->qvPoolCreate(&desc, errSink, "qviop");
  if (pool == nullptr) return nullptr;
  auto* iop = static_cast<QvIop*>(qvmAlloc(pool, sizeof(QvIop), QV_ALLOC_ZERO));
  if (iop == nullptr) {
    qvPoolDestroy(pool);
    Jnl_PrintMsg(errSink, QV_LVL_ERROR, QV_NOMEM);
    return nullptr;
  }
  iop->header.GetInterfaceVersion = IopInterfaceVersion;
  iop->header.GetVersion = IopVersion;
  iop->header.moduleWord = pool;
  iop->header.Destroy = IopDestroy;
  iop->createUtilFile = IopCreateUtilFile;
  return iop;
}
