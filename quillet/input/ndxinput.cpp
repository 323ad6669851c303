// The input phase of a call (ndxinput.h).
#include "input/ndxinput.h"

#include "call/ndxbind.h"
#include "call/ndxreport.h"
#include "input/ndxread.h"
#include "statements/ndxcheck.h"
#include "statements/ndxparse.h"

// Each step runs only after the one before it succeeded, and the first negative code is returned
// as it came. The one exception is the graph-parameter step: it gives an engine status, which is
// mapped to a front-end code first.
int32_t NodrixInfo_Input(NodrixInfo* info, QvStmt* first) {
  int32_t rc = NodrixInfo_ParseStatements(info, first);
  if (rc < 0) return rc;

  // When there is no extension, or the extension has no GetVersion, the version note still prints,
  // showing 0.0.0.
  if (info->logLevel > 0) {
    int64_t v1 = 0, v2 = 0, v3 = 0;
    VelmarExt* ext = info->binding ? info->binding->extension : nullptr;
    if (ext != nullptr && ext->header.GetVersion != nullptr) (void)ext->header.GetVersion(ext, &v1, &v2, &v3);
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[18], 1, 2, 2, static_cast<int>(v1), static_cast<int>(v2),
                                   static_cast<int>(v3));
  }

  // The first option checks run after the statement walk and the version note and before any data
  // set is read. A failure is reported under its own label at DBGLEVEL >= 1.
  rc = NodrixInfo_OptionsCheck1(info);
  if (rc < 0) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "NodrixInfo_OptionsCheck1");
    return rc;
  }
  NodrixInfo_WarnNoOutput(info);

  // The readers, each failure reported under its label at DBGLEVEL >= 1 and
  // each success followed by a timing mark with it.
  if ((rc = Nodrix_ReadMatrixInput(info)) < 0) return rc;
  // The graph parameters are made only when a graph algorithm is requested, and before the graph
  // readers, which set values on them.
  if (NodrixInfo_AnyGraphAlgo(info)) {
    const int32_t status = Nodrix_CreateGraphParms(info);
    if (status != 0) {
      rc = Nodrix_MapEngineRc(status);
      if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_CreateGraphParms");
      return rc;
    }
    if ((rc = Nodrix_ReadGraphInput(info)) < 0) return rc;
  }
  // The subset reader runs last because a subset by id or label is checked against the nodes and
  // labels that the graph readers left.
  if ((rc = Nodrix_ReadSubsetInput(info)) < 0) return rc;
  return rc;
}
