// EIGENVECTOR on graphs and matrices: the power method and the matrix runner's
// eigenvector steps (ndxeigen.h).
#include "run/ndxeigen.h"

#include <cstdio>
#include <cstring>

#include "call/ndxbind.h"
#include "call/ndxreport.h"
#include "velmar/grparmsrec.h"

namespace {

// Reports a failing engine status under its label only at DBGLEVEL 1 or more, and returns the
// status unchanged so callers can return it directly.
int32_t EngineFail(const NodrixInfo* info, int32_t status, const char* label) {
  if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, label);
  return status;
}

}  // namespace

int32_t Nodrix_EigenPower(NodrixInfo* info, bool* allocFailed) {
  *allocFailed = false;
  const VelmarApi* api = NodrixInfo_Instance(info)->api;
  const int32_t cols = api->matrixApi->QVGR_GenMatrix_GetNumCols(info->eigenMatrix);
  // The value is reset before any early return, so a failed call leaves powerValue at 0.
  info->powerValue = 0;
  // The byte count is computed in double, so the product cols * 8 cannot itself overflow while it
  // is checked.
  if (static_cast<double>(cols) * 8.0 > 1.8446744073709552e19) {
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[17], cols, 8);
    return QV_ARGERROR;
  }
  // A vector left by an earlier call is freed before the new one replaces it.
  if (info->powerVector != nullptr) qvmFree(info->pool, info->powerVector);
  info->powerVector = static_cast<double*>(
      qvmAlloc(info->pool, sizeof(double) * static_cast<size_t>(cols > 0 ? cols : 1), QV_ALLOC_ZERO));
  if (info->powerVector == nullptr) {
    *allocFailed = true;
    return QV_NOMEM;
  }
  return api->arpackApi->QVGR_GraphEigen_PowerMethod(info->eigenMatrix, info->logLevel, info->eigenMaxIter, 1,
                                                     info->powerVector, &info->powerValue);
}

// Unlike graph input, where setup sizes the solver record by the node count, matrix input creates
// it here, sized by the column count.
int32_t NodrixInfo_AlgoMatrixEigen(NodrixInfo* info) {
  VelmarInst* inst = NodrixInfo_Instance(info);
  if (inst == nullptr || info->eigenMatrix == nullptr) return QV_ARGERROR;
  const VelmarApi* api = inst->api;
  const int32_t cols = api->matrixApi->QVGR_GenMatrix_GetNumCols(info->eigenMatrix);
  const int32_t rows = api->matrixApi->QVGR_GenMatrix_GetNumRows(info->eigenMatrix);
  // A 3 x 4 matrix prints message 90 with 3 and 4 and returns QV_ARGERROR before any solver work.
  if (cols != rows) {
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[90], cols, rows);
    return QV_ARGERROR;
  }
  if (info->eigenPower == 1) {
    bool allocFailed = false;
    const int32_t status = Nodrix_EigenPower(info, &allocFailed);
    // Only engine failures are reported under the power method's label; an allocation failure or
    // any QV_ARGERROR, such as the size overflow already described by message 17, is returned
    // without a report.
    if (status != QV_OK)
      return allocFailed || status == QV_ARGERROR ? status : EngineFail(info, status, "QVGR_GraphEigen_PowerMethod");
    Nodrix_TimeMark(info, "QVGR_GraphEigen_PowerMethod");
    return QV_OK;
  }
  int32_t status = QV_OK;
  info->arpack = api->arpackApi->QVGR_GenArpack_Create(inst, &info->eigenOptions, cols, &status);
  if (status != QV_OK) return EngineFail(info, status, "QVGR_GenArpack_Create");
  Nodrix_TimeMark(info, "QVGR_GenArpack_Create");
  // The same matrix is passed in both matrix slots.
  status = api->arpackApi->QVGR_GenArpack_SymEigenSolve(info->arpack, &info->eigenOptions, nullptr,
                                                        info->eigenMatrix, info->eigenMatrix);
  if (status != QV_OK) return EngineFail(info, status, "QVGR_GenArpack_SymEigenSolve");
  Nodrix_TimeMark(info, "QVGR_GenArpack_SymEigenSolve");
  return QV_OK;
}
