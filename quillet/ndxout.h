// Output data sets: the descriptor every writer works through (open, declare
// the variables, one observation per row, close, release), the nodes and
// links writers of the NODRIX statement and the output step of a call.
//
// Every value of an observation lives in the descriptor's `num` slots or
// `chr` buffers; each variable is bound to its slot once when declared and
// every observation write stores what the slots hold at that moment.
#ifndef NODRIX_QUILLET_NDXOUT_H
#define NODRIX_QUILLET_NDXOUT_H

#include <cstdint>

#include "ndxinfo.h"

struct NodrixODS {
  QvPool* pool;        // the pool the descriptor and its buffers come from
  QvDataSet* ds;       // the output data set
  QvDsWrite* handle;   // from xvputi; null until the data set is opened
  QvVarDesc* varDesc;  // scratch descriptor for new variables (192 bytes)
  QvDsAddArea addArea; // first word the data set
  int32_t nNum;
  double* num;
  int32_t charLen;
  int32_t nChar;
  char** chr;
};

// A descriptor for `ds` with nNum numeric slots and nChar character buffers
// of charLen bytes, all zero-filled. A null data set gives null with *rc 0;
// an allocation failure gives null with *rc NODRX_RC_NOMEM.
NodrixODS* NodrixODS_Create(NodrixInfo* info, QvDataSet* ds, int32_t nNum, int32_t nChar, int32_t charLen,
                            int32_t* rc);
// Closes the data set (xvputt); a descriptor whose data set was never opened
// is left alone. A failure is reported under "xvputt" and returned.
int32_t NodrixODS_Close(NodrixODS* ods);
// Releases the descriptor and its buffers; null-safe; does not close.
void NodrixODS_Free(NodrixODS* ods);
// Writes one observation from the slots. 0, or a negative host status.
[[nodiscard]] int32_t NodrixODS_PutAdd(NodrixODS* ods);

// The outputs of a call after its graph algorithms. Returns a front-end code.
[[nodiscard]] int32_t NodrixInfo_Output(NodrixInfo* info);
// OUT_NODES: opens, writes and closes it.
[[nodiscard]] int32_t Nodrix_Output_Node(NodrixInfo* info);
// One observation per link of `graph` (null: of the thin graph) into an open
// descriptor of 13 numeric slots and 2 character buffers. `selected` (or
// null) keeps the links whose two ends are selected. closureMode or
// reachMode give the simple form (no bounds and no algorithm columns);
// reachId > 0 in reach mode adds `reach`. define != 0 declares the
// variables, else rows are appended to an earlier call's; close != 0 closes
// the data set after the rows.
[[nodiscard]] int32_t Nodrix_Output_Links(NodrixInfo* info, NodrixODS* ods, Graph* graph, const int32_t* selected,
                                          int32_t reachId, int32_t closureMode, int32_t reachMode, int32_t define,
                                          int32_t close);

#endif
