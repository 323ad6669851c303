// The runner of matrix input (ndxmatrix.h). Each step belongs to its
// statement's family.
#include "run/ndxmatrix.h"

#include "call/ndxbind.h"
#include "run/ndxeigen.h"
#include "call/ndxlog.h"
#include "call/ndxreport.h"

int32_t NodrixInfo_AlgoMatrix(NodrixInfo* info) {
  // 1. Linear assignment on the matrix or EM input.
  if (info->lapAlgorithm == 1 && info->lap != nullptr) {
    VelmarInst* inst = info->binding != nullptr ? info->binding->instance : nullptr;
    if (inst == nullptr) return QV_NOOBJECT;
    const int32_t status = inst->api->linearAssignApi->QVGR_GraphLinearAssign_Solve(info->lap, &info->emOperator);
    if (status != QV_OK) {
      if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, "QVGR_GraphLinearAssign_Solve");
      return status;
    }
    Nodrix_TimeMark(info, "QVGR_GraphLinearAssign_Solve");
  } else if (info->lapAlgorithm == 2 && info->lapCore != nullptr) {
    VelmarInst* inst = info->binding != nullptr ? info->binding->instance : nullptr;
    if (inst == nullptr) return QV_NOOBJECT;
    // The core method's trace lines need LOGLEVEL 1 or more.
    const ProcLogQuietText quiet(inst->api->VelmarInst_GetLogHandler(inst), info->logLevel < 1);
    const int32_t status = inst->api->linearAssignApi->QVGR_GraphLAP_SolveC(info->lapCore);
    if (status != QV_OK) {
      if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, "QVGR_GraphLAP_SolveC");
      return status;
    }
    Nodrix_TimeMark(info, "QVGR_GraphLAP_SolveC");
  }

  // 2-4. Eigenvectors.
  if (info->doEigenvector) {
    if (const int32_t status = NodrixInfo_AlgoMatrixEigen(info); status != 0) return status;
  }
  return 0;
}
