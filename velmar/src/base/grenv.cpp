// The environment helpers every area uses (see grenv.h).
#include "base/grenv.h"

int32_t Env_ReportStatus(EngineEnv* env, int32_t level, int32_t status) {
  if (env != nullptr && env->log != nullptr) env->log->PrintMsg(env->log, level, status);
  return status;
}

void Env_Free(EngineEnv* env, void* block) {
  if (block == nullptr || env == nullptr || env->pool == nullptr) return;
  env->pool->ops->qvmFree(nullptr, block);
}
