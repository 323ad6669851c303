// The result's memory (see grcommres.h).
#include "community/grcommres.h"

#include <algorithm>
#include <cstring>

#include "qv/qvstatus.h"

namespace {

// Asks for at least one element, so a count of zero still yields a block and a null return means
// only a failed allocation; the block comes zero-filled.
template <typename T>
T* PoolArray(QvPool* pool, int32_t n) {
  return static_cast<T*>(qvmAlloc(pool, sizeof(T) * static_cast<size_t>(std::max(n, 1)), QV_ALLOC_ZERO));
}

}  // namespace

int32_t recreateSolutionMemory(GraphComm* result) {
  EngineEnv* env = result->env;
  qvPoolDestroy(result->pool);
  // Every array the result handed out lived in the old pool and goes with it, and only env
  // survives the clear. If the new pool cannot be created, pool stays null and QV_NOMEM is
  // returned.
  std::memset(result, 0, sizeof *result);
  result->env = env;
  result->pool = NewPool("createSolutionMemory");
  return result->pool != nullptr ? QV_OK : QV_NOMEM;
}

int32_t allocCommSolution(GraphComm* result, int32_t nNodes, int32_t nLevels, const double* resolutions) {
  if (result == nullptr || nLevels < 0 || nNodes < 0) return QV_ARGERROR;
  if (result->pool == nullptr && recreateSolutionMemory(result) != QV_OK) return QV_NOMEM;
  QvPool* pool = result->pool;
  result->nodeComm = PoolArray<int32_t*>(pool, nLevels);
  result->commSizes = PoolArray<int32_t*>(pool, nLevels);
  result->resolutions = PoolArray<double>(pool, nLevels);
  result->modularity = PoolArray<double>(pool, nLevels);
  result->nComm = PoolArray<int32_t>(pool, nLevels);
  result->commLinkCount = PoolArray<int32_t>(pool, nLevels);
  // On a failure, the arrays already taken stay in the pool and go when it is destroyed.
  if (result->nodeComm == nullptr || result->commSizes == nullptr || result->resolutions == nullptr ||
      result->modularity == nullptr || result->nComm == nullptr || result->commLinkCount == nullptr)
    return QV_NOMEM;
  // resolutions must hold at least nLevels values; with null, the per-level resolutions stay zero.
  if (resolutions != nullptr && nLevels > 0)
    std::memcpy(result->resolutions, resolutions, sizeof(double) * static_cast<size_t>(nLevels));
  result->nNodes = nNodes;
  result->nLevels = nLevels;
  result->nCommLinks = 0;
  result->commLinkFrom = result->commLinkTo = nullptr;
  result->commLinkWeight = nullptr;
  return QV_OK;
}
