// The EIGENVECTOR OUT writer (ndxeigenout.h).
#include "output/ndxeigenout.h"

#include <cstdio>
#include <cstring>

#include "call/ndxbind.h"
#include "call/ndxreport.h"
#include "output/ndxout.h"
#include "velmar/grparmsrec.h"

namespace {

using namespace nodrix_out;

// The output data set travels in eigenOptions.userWord as an integer and is cast back to a pointer
// here; a null result means no EIGENVECTOR OUT was asked for.
QvDataSet* EigenOut(const NodrixInfo* info) {
  return reinterpret_cast<QvDataSet*>(static_cast<intptr_t>(info->eigenOptions.userWord));
}

}  // namespace

int32_t NodrixInfo_OutputMatrixEigen(NodrixInfo* info) {
  // Nothing to write is not an error: without an output, or without eigenpairs from either ARPACK
  // or the power method, the step returns OK and writes no time mark.
  if (EigenOut(info) == nullptr || (info->arpack == nullptr && info->powerVector == nullptr)) return NODRX_RC_OK;
  const int32_t rc = Nodrix_Output_Eigen(info, info->arpack);
  if (rc < 0) return Fail(info, rc, "Nodrix_Output_Eigen");
  Nodrix_TimeMark(info, "Nodrix_Output_Eigen");
  return NODRX_RC_OK;
}

int32_t Nodrix_Output_Eigen(NodrixInfo* info, GenArpack* arpack) {
  VelmarInst* inst = NodrixInfo_Instance(info);
  if (inst == nullptr || (info->linksInput == nullptr && info->eigenMatrix == nullptr)) return NODRX_RC_ERROR;
  const VelmarApi* api = inst->api;
  // The row count is the node count of graph input, replaced by the matrix's column count whenever
  // a matrix is present.
  int32_t n = info->linksInput != nullptr ? info->linksInput->nodeCount : 0;
  if (info->eigenMatrix != nullptr) n = api->matrixApi->QVGR_GenMatrix_GetNumCols(info->eigenMatrix);

  int32_t nev = 1;
  const double* values = &info->powerValue;
  const double* const* vectors = &info->powerVector;
  // With eigenPower 1 the single pair is read through the addresses of powerValue and powerVector
  // as arrays of length one; any other setting takes nev pairs from arpack.
  if (info->eigenPower != 1) {
    if (arpack == nullptr) return NODRX_RC_ERROR;
    nev = info->eigenOptions.nev;
    values = arpack->values;
    vectors = arpack->vectors;
  }
  if (values == nullptr || vectors == nullptr) return NODRX_RC_ERROR;

  // Node labels of graph input.
  GraphNodeLabels* map = info->linksInput != nullptr ? NodrixInfo_NodeLabels(inst, info->graph, info->thin) : nullptr;
  void** labels = map != nullptr ? api->graphApi->QVGR_GraphNodeLabels_GetLabels(map) : nullptr;
  int32_t labelType = 0, labelLen = 0;
  LabelShape(info, &labelType, &labelLen);
  // Label type 2 is written as a number; labels of any other type are written as text.
  const bool numLabels = labels != nullptr && labelType == 2;
  const bool textLabels = labels != nullptr && !numLabels;
  const int32_t textLen = labelLen - 1;

  int32_t rc = NODRX_RC_OK;
  // Numeric slots are node_id, label and nev eigen columns, so nev + 2; one character buffer
  // exists only for text labels.
  NodrixODS* ods = NodrixODS_Create(info, EigenOut(info), nev + 2, textLabels ? 1 : 0, textLabels ? labelLen : 0, &rc);
  if (ods == nullptr) return rc < 0 ? Fail(info, rc, "NodrixODS_Create") : NODRX_RC_ERROR;
  VarSpec* vars = static_cast<VarSpec*>(qvmAlloc(info->pool, sizeof(VarSpec) * (nev + 2), QV_ALLOC_ZERO));
  // Each eigen column name gets its own 32-byte block, formatted by snprintf below and truncated
  // to fit.
  char* names = static_cast<char*>(qvmAlloc(info->pool, 32 * static_cast<size_t>(nev), QV_ALLOC_ZERO));
  // A failing writer leaves its output unclosed: the host then removes it
  // and the earlier file stays.
  auto done = [&](int32_t code) {
    // The output is closed only on success, and a failing close replaces the OK code; on any
    // failure the output is freed unclosed.
    if (code >= 0)
      if (const int32_t closed = NodrixODS_CloseCode(ods); closed < 0) code = closed;
    NodrixODS_Free(ods);
    if (vars != nullptr) qvmFree(info->pool, vars);
    if (names != nullptr) qvmFree(info->pool, names);
    return code;
  };
  if (vars == nullptr || names == nullptr) return done(Fail(info, NODRX_RC_NOMEM, "qvmAlloc"));

  const NodrixVarDescs& nd = info->nodesVarDescs;
  const NodrixVarDescs& ld = info->linksVarDescs;
  double* num = ods->num;
  int32_t count = 0;
  // Slot layout: num[0] the node id, num[1] a numeric label, num[2 + k] eigenvector k + 1.
  vars[count++] = {"node_id", QV_VAR_NUMERIC, 8, InputDesc(nd, N_ID), InputDesc(ld, L_FROM_ID), &num[0]};
  if (numLabels)
    vars[count++] = {"label", QV_VAR_NUMERIC, 8, InputDesc(nd, N_LABEL), InputDesc(ld, L_FROM_LABEL), &num[1]};
  if (textLabels)
    vars[count++] = {"label", QV_VAR_CHARACTER, textLen, InputDesc(nd, N_LABEL), InputDesc(ld, L_FROM_LABEL),
                     ods->chr[0]};
  for (int32_t k = 0; k < nev; ++k) {
    char* name = names + 32 * k;
    std::snprintf(name, 32, "eigen_%d", k + 1);
    vars[count++] = {name, QV_VAR_NUMERIC, 8, nullptr, nullptr, &num[2 + k]};
  }
  rc = DeclareAll(info, ods, vars, count);
  if (rc < 0) return done(rc);

  for (int32_t i = 0; i < n; ++i) {
    num[0] = i;
    const void* label = labels != nullptr ? labels[i] : nullptr;
    if (numLabels) num[1] = NumLabel(label);
    if (textLabels) FillText(ods->chr[0], textLen, label);
    // Row i takes component i of every vector, so each vector must hold at least n values.
    for (int32_t k = 0; k < nev; ++k) num[2 + k] = vectors[k][i];
    rc = NodrixODS_PutAdd(ods);
    if (rc < 0) return done(Fail(info, rc, "NodrixODS_PutAdd"));
  }
  // The trailing row carries the eigenvalues under the eigen columns with missing id and labels;
  // for n = 3 and nev = 2 the output has 4 rows.
  num[0] = Nodrix_PI->missingValue;
  if (numLabels) num[1] = Nodrix_PI->missingValue;
  if (textLabels) FillText(ods->chr[0], textLen, nullptr);
  for (int32_t k = 0; k < nev; ++k) num[2 + k] = values[k];
  rc = NodrixODS_PutAdd(ods);
  if (rc < 0) return done(Fail(info, rc, "NodrixODS_PutAdd"));
  return done(NODRX_RC_OK);
}
