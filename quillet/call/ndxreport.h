// Return codes, the message table, the step reporters, the timing line and
// the status words of the macro variable _QZNODRIXST_.
//
// Every front-end routine returns a front-end code (0, NODRX_RC_NOMEM,
// NODRX_RC_ERROR); a failing step is named by the reporters; messages of the
// table print whatever the debug level. All printing goes through the host's
// QvProc_PrintMessage; without an interface the reporters print nothing.
#ifndef NODRIX_QUILLET_NDXREPORT_H
#define NODRIX_QUILLET_NDXREPORT_H

#include <cstdint>

#include "qv/qvproc.h"

// Front-end return codes.
constexpr int32_t NODRX_RC_OK = 0;
constexpr int32_t NODRX_RC_NOMEM = -1;
constexpr int32_t NODRX_RC_ERROR = -2;

// Engine status of an algorithm that did not run (for the status words).
constexpr int32_t NODRX_STATUS_ABSENT = -1234;

// Module globals: the interface and context handed to mcn_main, and the
// kernel taken from the interface. Null until mcn_main runs.
extern QvProcInterface* Nodrix_PI;
extern QvProcContext* Nodrix_Context;
extern QvKernel* Nodrix_Kernel;

// The procedure message table: 100 slots of 1000 bytes, each text a format
// beginning with its severity directive; slots without a text are empty.
constexpr int kNodrixMessageSlots = 100;
constexpr int kNodrixMessageBytes = 1000;
extern const char NodrixMessages[kNodrixMessageSlots][kNodrixMessageBytes];

// QV_NOMEM and the map's QVEAA_NOMEM give NODRX_RC_NOMEM, every other status
// NODRX_RC_ERROR. For nonzero statuses.
int32_t Nodrix_MapEngineRc(int32_t status);

// Name of an engine status of the reporter's table, or null.
const char* Nodrix_EngineRcName(int32_t status);

// "%1z in <label> with return code = <name>", or the unknown-code form with
// the status as a signed 32-bit value.
void Nodrix_ReportEngineRc(int32_t status, const char* label);

// Reports a front-end code: -2 NODRX_RC_ERROR, -1 NODRX_RC_NOMEM, any other
// code in the unknown-code form.
void Nodrix_ReportRc(int32_t code, const char* label);

// The timing line, when level >= threshold.
void Nodrix_TimeReport(int32_t level, int32_t threshold, double cpuSeconds, double realSeconds,
                       const char* label);

// Name and value of the status macro variable.
constexpr int kNodrixStatusNameBytes = 12;
constexpr int kNodrixStatusValueBytes = 1024;
extern const char Nodrix_StatusMacroName[kNodrixStatusNameBytes + 1];

// Composes the 1024-byte value of _QZNODRIXST_: the STATUS word of `code`
// (0 OK, -1 OUT_OF_MEMORY, other ERROR), then the LAP, MCF and CYCLE words of
// the three algorithm statuses (NODRX_STATUS_ABSENT when the algorithm did not
// run), blanks up to the end. No NUL is written.
void Nodrix_ComposeStatusValue(int32_t code, int32_t lapStatus, int32_t mcfStatus, int32_t cycleStatus,
                               char value[kNodrixStatusValueBytes]);

// Composes the value and sets _QZNODRIXST_ through the host (scope 70) in
// the symbol table of the procedure's context; the host's result is ignored.
void Nodrix_PublishStatus(int32_t code, int32_t lapStatus, int32_t mcfStatus, int32_t cycleStatus);

#endif
