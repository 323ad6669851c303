// The engine module's own view of an instance, and the helpers every family
// uses to reach its environment and to report a status.
#ifndef VELMAR_GRENV_H
#define VELMAR_GRENV_H

#include <cstdint>

#include "velmar/loghandler.h"
#include "velmar/velapi.h"

struct StdLogHandler;

// The instance state behind VelmarInst::state.
struct VelmarInstState {
  EngineEnv* env;           // shared by every object of the instance
  QvPool* pool;             // the instance's own pool; env->pool may be replaced by SetPtr id 0
  StdLogHandler* stdLog;    // the StdLogHandler this instance opened, or null
};

// The instance's environment; null for a null instance.
inline EngineEnv* Velmar_Env(VelmarInst* inst) {
  return (inst != nullptr && inst->state != nullptr) ? inst->state->env : nullptr;
}

// Prints `status` as a numbered message at `level` through the environment's
// LogHandler when one is set, and returns the status.
int32_t Env_ReportStatus(EngineEnv* env, int32_t level, int32_t status);

// Frees a block into the pool it came from (the kernel finds the pool from
// the block); null ignored.
void Env_Free(EngineEnv* env, void* block);

#endif
