// The engine binding of a procedure call: the engine module velmar, its
// instance with the procedure log handler installed, and the grid extension
// once the runner loads one.
#ifndef NODRIX_QUILLET_NDXBIND_H
#define NODRIX_QUILLET_NDXBIND_H

#include <cstdint>

#include "velmar/velapi.h"

struct GridCentrExt;

struct Nodrix_QveExtObj {
  VelmarInst* instance;
  VelmarExt* extension;
  GridCentrExt* grid;  // dorven, loaded by the runner; else null
};

// Loads velmar by name, creates an instance and installs a procedure log
// handler in it. Allocated zero-filled from `pool`. Null on failure with
// *code NODRX_RC_NOMEM (allocation) or NODRX_RC_ERROR (engine load, instance
// or handler; message slots 20 and 22 print whatever the debug level); what
// was made so far is released.
Nodrix_QveExtObj* Nodrix_QveExtObj_Create(QvPool* pool, int32_t dbgLevel, int32_t* code);

// Frees the log handler the instance holds, destroys the instance (and with
// it every engine object of the call) and releases the engine and grid
// extensions; the binding's block is released with its pool. Null-safe;
// takes partly filled bindings.
void Nodrix_QveExtObj_Destroy(Nodrix_QveExtObj* binding);

#endif
