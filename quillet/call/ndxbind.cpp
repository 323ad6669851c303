// The engine binding: velmar, its instance and the procedure log handler.
#include "call/ndxbind.h"

#include <cerrno>

#include "call/ndxlog.h"
#include "call/ndxreport.h"
#include "qv/qvext.h"
#include "qv/qvstatus.h"

namespace {

// The handler type the log handler's creator hands out.
using ProcHandler = decltype(ProcLogHandler_Create());

constexpr char16_t kEngineModule[] = u"velmar";
constexpr int32_t kEngineModuleLen = 6;
static_assert(sizeof(kEngineModule) / sizeof(char16_t) == kEngineModuleLen + 1);

}  // namespace

namespace {

// The code of an engine object that could not be made: the makers give no
// status, so when they left errno ENOMEM (`why`, read right after them), or
// memory cannot be had now either, the call is out of memory, else it is an
// error (a missing module, for one).
int32_t CreateFailure(QvPool* pool, int why) {
  if (why == ENOMEM) return NODRX_RC_NOMEM;
  void* probe = qvmAlloc(pool, 64, 0);
  if (probe == nullptr) return NODRX_RC_NOMEM;
  qvmFree(pool, probe);
  return NODRX_RC_ERROR;
}

// Prints message `slot` for an engine object that could not be made, unless
// memory ran out: the call then ends with its one out-of-memory line.
void ReportCreateFailure(int32_t code, int slot) {
  if (code != NODRX_RC_NOMEM) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[slot]);
}

}  // namespace

Nodrix_QveExtObj* Nodrix_QveExtObj_Create(QvPool* pool, int32_t dbgLevel, int32_t* code) {
  *code = NODRX_RC_OK;
  if (pool == nullptr || Nodrix_Kernel == nullptr) {
    *code = NODRX_RC_ERROR;
    return nullptr;
  }
  auto* binding = static_cast<Nodrix_QveExtObj*>(qvmAlloc(pool, sizeof(Nodrix_QveExtObj), QV_ALLOC_ZERO));
  if (binding == nullptr) {
    if (dbgLevel >= 1) Nodrix_ReportRc(NODRX_RC_NOMEM, "qvmAlloc");
    *code = NODRX_RC_NOMEM;
    return nullptr;
  }

  // Each object is stored as soon as it exists, so that the destroy below
  // releases whatever a later step leaves behind.
  binding->extension = static_cast<VelmarExt*>(Nodrix_Kernel->qvExtLoad(kEngineModule, kEngineModuleLen, nullptr));
  if (binding->extension == nullptr) {
    *code = CreateFailure(pool, errno);
    ReportCreateFailure(*code, 20);
    Nodrix_QveExtObj_Destroy(binding);
    return nullptr;
  }
  binding->instance = binding->extension->VelmarExt_CreateInstance(binding->extension, nullptr, 0, 0);
  if (binding->instance == nullptr) {
    *code = CreateFailure(pool, errno);
    ReportCreateFailure(*code, 20);
    Nodrix_QveExtObj_Destroy(binding);
    return nullptr;
  }
  errno = 0;  // a failed allocation of the handler's leaves ENOMEM
  ProcHandler handler = ProcLogHandler_Create();
  if (handler == nullptr) {
    *code = CreateFailure(pool, errno);
    ReportCreateFailure(*code, 22);
    Nodrix_QveExtObj_Destroy(binding);
    return nullptr;
  }
  const int32_t status =
      binding->instance->api->VelmarInst_SetLogHandler(binding->instance, reinterpret_cast<LogHandler*>(handler));
  if (status != QV_OK) {
    // Not installed: the destroy would not find it in the instance.
    ProcLogHandler_Free(handler);
    if (dbgLevel >= 1) Nodrix_ReportEngineRc(status, "VelmarInst_SetLogHandler");
    *code = NODRX_RC_ERROR;
    Nodrix_QveExtObj_Destroy(binding);
    return nullptr;
  }
  binding->grid = nullptr;
  return binding;
}

void Nodrix_QveExtObj_Destroy(Nodrix_QveExtObj* binding) {
  if (binding == nullptr) return;
  if (VelmarInst* inst = binding->instance) {
    LogHandler* h = inst->api->VelmarInst_GetLogHandler(inst);
    if (h != nullptr) {
      (void)inst->api->VelmarInst_SetLogHandler(inst, nullptr);
      ProcLogHandler_Free(reinterpret_cast<ProcHandler>(h));
    }
    (void)inst->api->VelmarInst_Destroy(inst);
    binding->instance = nullptr;
  }
  (void)qvExtRelease(binding->extension);
  binding->extension = nullptr;
  (void)qvExtRelease(binding->grid);
  binding->grid = nullptr;
  // The binding's own block stays in the call's pool, which goes with it.
}
