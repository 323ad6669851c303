// The output step of a call (ndxoutstep.h).
#include "output/ndxoutstep.h"

#include "call/ndxbind.h"
#include "call/ndxreport.h"
#include "output/ndxclosureout.h"
#include "output/ndxcommout.h"
#include "output/ndxeigenout.h"
#include "output/ndxgraphout.h"
#include "output/ndxlapout.h"
#include "output/ndxmstout.h"
#include "output/ndxout.h"

// ---------------------------------------------------------------- output step

namespace {

using namespace nodrix_out;

// OUT_LINKS from `graph` or the thin graph: a descriptor with both label
// buffers, the links writer, the release.
int32_t WriteLinksData(NodrixInfo* info, QvDataSet* ds, Graph* graph) {
  int32_t rc = NODRX_RC_OK;
  int32_t labelType = 0, labelLen = 0;
  LabelShape(info, &labelType, &labelLen);
  const bool haveLabels = NodrixInfo_NodeLabels(NodrixInfo_Instance(info), info->graph, info->thin) != nullptr;
  // Thirteen numeric slots and two character buffers; the buffers are sized to the label length
  // only when the call has node labels, otherwise they are zero bytes long.
  NodrixODS* ods = NodrixODS_Create(info, ds, 13, 2, haveLabels ? labelLen : 0, &rc);
  // NodrixODS_Create gives null with rc 0 for a null data set, so a non-negative rc is turned into
  // NODRX_RC_ERROR; a null descriptor always yields a negative code.
  if (ods == nullptr) return Fail(info, rc < 0 ? rc : NODRX_RC_ERROR, "NodrixODS_Create");
  rc = Nodrix_Output_Links(info, ods, graph, nullptr, -1, 0, 0, 1, 1);
  // The descriptor is released whether the writer succeeded or not. Free does not close the data
  // set.
  NodrixODS_Free(ods);
  // Only negative codes are reported; zero or a positive result from the writer is passed through
  // unchanged.
  return rc < 0 ? Fail(info, rc, "Nodrix_Output_Links") : rc;
}

}  // namespace

// The requested outputs are written in a fixed order: nodes, links, eigenvectors, closure, linear
// assignment, communities, then the minimum spanning tree. The first negative code returns at
// once, so no later data set is written.
int32_t NodrixInfo_Output(NodrixInfo* info) {
  int32_t rc = NODRX_RC_OK;
  if (info->outNodes != nullptr) {
    rc = Nodrix_Output_Node(info);
    if (rc < 0) return Fail(info, rc, "Nodrix_Output_Node");
    Nodrix_TimeMark(info, "Nodrix_Output_Node");
  }
  if (info->outLinks != nullptr) {
    rc = WriteLinksData(info, info->outLinks, info->graph);
    // WriteLinksData has already reported the failure, so the code is returned without a second
    // report.
    if (rc < 0) return rc;
    Nodrix_TimeMark(info, "Velmar: Nodrix_Output_Links");
  }
  // 3. EIGENVECTOR OUT.
  const bool eigenOut = info->eigenOptions.userWord != 0;
  // The eigenvector writer runs only when the solver that was used left a result: the arpack
  // result unless eigenPower is 1, and the power-method vector when it is 1.
  if (eigenOut && ((info->eigenPower != 1 && info->arpack != nullptr) ||
                   (info->eigenPower == 1 && info->powerVector != nullptr))) {
    rc = Nodrix_Output_Eigen(info, info->arpack);
    if (rc < 0) return Fail(info, rc, "Nodrix_Output_Eigen");
    Nodrix_TimeMark(info, "Nodrix_Output_Eigen");
  }
  // 4. The transitive closure.
  if (info->tcOut != nullptr && info->tcResult != nullptr) {
    rc = Nodrix_Output_Closure(info);
    if (rc < 0) return rc;
    Nodrix_TimeMark(info, "Nodrix_Output_Links");
  }
  // 5. The linear assignment on the bipartite graph.
  if (info->lapOut != nullptr && (info->lap != nullptr || info->lapCore != nullptr)) {
    rc = Nodrix_Output_LinearAssign(info, info->dataMatrix, info->lapOut);
    if (rc < 0) return Fail(info, rc, "Nodrix_Output_LinearAssign");
    Nodrix_TimeMark(info, "Nodrix_Output_LinearAssign");
  }
  // 6. The community outputs.
  if (info->commOutLevel != nullptr || info->commOutCommunity != nullptr || info->commOutOverlap != nullptr ||
      info->commOutCommLinks != nullptr) {
    rc = Nodrix_Output_Comm(info);
    if (rc < 0) return Fail(info, rc, "Nodrix_Output_Comm");
    Nodrix_TimeMark(info, "Nodrix_Output_Comm");
  }
  // 7. The minimum spanning tree.
  if (info->mstOut != nullptr) {
    rc = Nodrix_Output_MST(info);
    if (rc < 0) return Fail(info, rc, "Nodrix_Output_MST");
    Nodrix_TimeMark(info, "Nodrix_Output_MST");
  }
  // This is the code of the last writer that ran, or NODRX_RC_OK when none was requested.
  return rc;
}

// The matrix-input counterpart: the linear assignment is written first, then the eigenvectors, and
// the first negative code stops the rest.
int32_t NodrixInfo_OutputMatrix(NodrixInfo* info) {
  // 1. LINEAR_ASSIGNMENT OUT.
  if (info->lapOut != nullptr && (info->lap != nullptr || info->lapCore != nullptr)) {
    const int32_t rc = Nodrix_Output_LinearAssign(info, info->dataMatrix, info->lapOut);
    if (rc < 0) {
      // This is the same gated report that Fail makes, written inline.
      if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_Output_LinearAssign");
      return rc;
    }
    Nodrix_TimeMark(info, "Nodrix_Output_LinearAssign");
  }

  // 2. EIGENVECTOR OUT.
  if (const int32_t rc = NodrixInfo_OutputMatrixEigen(info); rc < 0) return rc;
  return 0;
}
