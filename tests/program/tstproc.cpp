// A procedure module for the host's tests: the host option TSTPROC_MODE
// selects how its handler ends the call.
#include <cstring>
#include <stdexcept>
#include <string>

#include "qv/qvproc.h"

namespace {

// Reads TSTPROC_MODE as a counted byte string and falls back to "ok" when the option is not set.
std::string Mode(QvProcInterface* pi) {
  int32_t len = 0;
  const char* v = pi->QvProc_GetOption("TSTPROC_MODE", &len);
  return v ? std::string(v, static_cast<size_t>(len)) : std::string("ok");
}

// The control record is the call's first allocation, which the run test's failAt 1 relies on. The
// run tests show QvProc_Terminate does not return to the handler: "ok" ends with 0, while falling
// off the end is reported as returning without ending the call. Each mode block can therefore end
// the call on its own.
void Handler(QvProcInterface* pi, QvProcContext* ctx, void*, QvAllocator* start) {
  auto* pc = static_cast<ProcControl*>(start->alloc(start, sizeof(ProcControl), QV_PALLOC_CONTROL));
  // The steps below dereference pc, so this relies on Terminate not returning.
  if (!pc) {
    pi->QvProc_OutOfMemory(0, 0);
    pi->QvProc_Terminate(QV_TERM_NOMEM, 0);
  }
  ctx->control = pc;
  if (pi->QvProc_Bind(pi->kernel, pi, ctx) != 0 || pi->QvProc_BindStmtArea(ctx, &pc->area) != 0) {
    pi->QvProc_PrintMessage("%1zbinding failed");
    pi->QvProc_Terminate(QV_TERM_ERROR, 0);
  }
  // In "ok" mode the second and third start values are printed as the statement count and the
  // line. For call 1 these are 2 and 1.
  pc->startValue[0] = pi->QvProc_StartValue1(ctx);
  pc->startValue[1] = pi->QvProc_StartValue2(ctx);
  pc->startValue[2] = pi->QvProc_StartValue3(ctx);
  (void)pi->QvProc_SetMode(ctx, -2);
  const std::string mode = Mode(pi);

  if (mode == "ok") {
    pi->QvProc_PrintMessage("%3zcall %d with %d statements at line %d, column %d", static_cast<int>(pc->area.callNumber),
                            static_cast<int>(pc->startValue[1]), static_cast<int>(pc->startValue[2]),
                            static_cast<int>(pc->area.column));
    // The name is blank-padded to 12 bytes and the value to 1024. The call number becomes a single
    // digit '0' + n, so calls 1 to 9 read as "call 1" to "call 9".
    char name[12];
    std::memcpy(name, "TSTVAR      ", 12);
    char value[1024];
    std::memset(value, ' ', sizeof value);
    std::memcpy(value, "call ", 5);
    value[5] = static_cast<char>('0' + pc->area.callNumber);
    // The host keeps all 1024 bytes but writes the value to the macro file without its trailing
    // blanks.
    pi->QvProc_SetMacroVar(pi->QvParse_SymbolTable(ctx), name, 12, value, 1024, 70, 0);
    // Left to the host: released at the end of the call.
    (void)pi->allocator->alloc(pi->allocator, 100, QV_PALLOC_PLAIN);
    (void)pi->contextAllocator->alloc(pi->contextAllocator, 200, QV_PALLOC_ZERO);
    pi->QvProc_Terminate(QV_TERM_OK, 0);
  }
  if (mode == "error") pi->QvProc_Terminate(QV_TERM_ERROR, 0);
  if (mode == "nomem") {
    pi->QvProc_OutOfMemory(0, 0);
    pi->QvProc_Terminate(QV_TERM_NOMEM, 0);
  }
  if (mode == "odd") pi->QvProc_Terminate(77, 0);
  if (mode == "throw") throw std::runtime_error("escaped");
  if (mode == "parse") {
    // With null arguments, the run test expects the "parser is not available" message and 1012.
    // The handler ends with an error only when the return code is nonzero and the control record's
    // parseFailed is set.
    const int32_t rc = pi->QvParse_Run(nullptr, pc, 0, nullptr, nullptr, nullptr);
    pi->QvProc_Terminate(rc != 0 && pc->parseFailed ? QV_TERM_ERROR : QV_TERM_OK, 0);
  }
  if (mode == "sink") {
    QvIoHandle* sink = pi->QvProc_OpenLogSink(2);  // left open: closed by the host
    pi->QvProc_Terminate(sink ? QV_TERM_OK : QV_TERM_ERROR, 0);
  }
  // "return": ends without a termination code.
}

// CheckImageInfo refuses a record without a handler or with a name lacking a NUL, and this one has
// both.
const QvModuleRecord kRecord = {
    .zero = 0, .ones = 0xFFFF, .size1 = 1024, .size2 = 1024, .name = "tstproc", .handler = Handler, .ids = {}};

// moduleList points at the same object's modules array, which ends with nullptr after kRecord.
// kBadInfo differs from kInfo only in its magic, which the host reports as "magic 0xB0BDEBEE and
// version 8".
#define TST_INFO(NAME, MAGIC)                                                                       \
  const QvImageInfo NAME = {.tag = QV_IMAGE_INFO_TAG,                                               \
                            .magic = MAGIC,                                                         \
                            .version = QV_IMAGE_INFO_VERSION,                                       \
                            .release = "1.0",                                                       \
                            .buildId = {'t', 's', 't', 'p', 'r', 'o', 'c', '-', '0', '0', '0', '0', \
                                        '0', '0', '0', '1'},                                        \
                            .zero = {},                                                             \
                            .buildDate = "Dec 15 2026",                                             \
                            .moduleList = NAME.modules,                                             \
                            .notice = "test module",                                                \
                            .level = "001",                                                         \
                            .modules = {&kRecord, nullptr}};
TST_INFO(kInfo, QV_IMAGE_INFO_MAGIC)
TST_INFO(kBadInfo, 0xB0BDEBEEu)

}  // namespace

// The host looks up this exported symbol when loading. It reads the mode before any handler runs,
// so "badmagic" and "null" fail the image check and every other mode gets kInfo.
extern "C" __attribute__((visibility("default"))) const QvImageInfo* mcn_main(QvProcInterface* pi, QvProcContext*) {
  const std::string mode = Mode(pi);
  if (mode == "badmagic") return &kBadInfo;
  if (mode == "null") return nullptr;
  return &kInfo;
}
