// The procedure module's entry: mcn_main with the image-information record
// and the module record, the procedure handler Nodrix_Main that runs one
// call from start-up to termination, start-up and the status variable.
#ifndef NODRIX_QUILLET_NDXMAIN_H
#define NODRIX_QUILLET_NDXMAIN_H

#include <cstdint>

#include "qv/qvproc.h"

struct NodrixInfo;

extern "C" {

// The module's image information (128 bytes) and its one module record
// (48 bytes) naming Nodrix_Main; constants the host only reads.
extern const QvImageInfo VOR_Image_Information;
extern const QvModuleRecord Nodrix_ModuleRecord;

// Keeps the interface, the context and the interface's kernel in the module
// globals and returns the image information.
__attribute__((visibility("default"))) const QvImageInfo* mcn_main(QvProcInterface* pi, QvProcContext* ctx);

// Runs one procedure call and ends it with QvProc_Terminate (0, 1012 or
// 1016); does not return. `startAllocator` serves the control record.
void Nodrix_Main(QvProcInterface* pi, QvProcContext* ctx, void* reserved, QvAllocator* startAllocator);

}  // extern "C"

// Start-up: allocates the control record from `allocator` (flags 0x3006),
// stores it in the context, binds it, hands its statement area to the host,
// keeps the three start-up values, sets the mode -2 and reads the host
// option DEBUG (upper-cased: "SYN" sets the SYN flag, "SEM" the SEM flag).
// Null when the record, or the copy of a long DEBUG value, cannot be
// allocated.
ProcControl* ProcGlue_StartUp(QvAllocator* allocator);

// Sets _QZNODRIXST_ for the final code of the call, with the words of the
// algorithms that ran. For code NODRX_RC_NOMEM it destroys the record itself
// (the caller must not). Null-safe: a call that failed before the record
// existed still sets the variable.
void Nodrix_SetStatusMacro(NodrixInfo* info, int32_t code);

#endif
