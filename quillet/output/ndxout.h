// Output data sets: the descriptor every writer works through (open, declare
// the variables, one observation per row, close, release) and the helpers
// every writer shares.
//
// Every value of an observation lives in the descriptor's `num` slots or
// `chr` buffers; each variable is bound to its slot once when declared and
// every observation write stores what the slots hold at that moment.
#ifndef NODRIX_QUILLET_NDXOUT_H
#define NODRIX_QUILLET_NDXOUT_H

#include <cstdint>

#include "call/ndxinfo.h"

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
// The same, as a front-end code: 0, or the close's failure mapped
// (NODRX_RC_NOMEM or NODRX_RC_ERROR). A writer's result on success.
int32_t NodrixODS_CloseCode(NodrixODS* ods);
// Releases the descriptor and its buffers; null-safe; does not close.
void NodrixODS_Free(NodrixODS* ods);
// Writes one observation from the slots. 0, or a negative host status.
[[nodiscard]] int32_t NodrixODS_PutAdd(NodrixODS* ods);

// ---------------------------------------------------------------- helpers of every writer

namespace nodrix_out {

// Roles of the input descriptors kept by the readers (NodrixInfo's
// linksVarDescs and nodesVarDescs).
enum LinksRole : int32_t { L_FROM_ID, L_TO_ID, L_FROM_LABEL, L_TO_LABEL, L_WEIGHT, L_WEIGHT2, L_LOWER, L_UPPER };
enum NodesRole : int32_t { N_ID, N_LABEL, N_CLUSTER, N_WEIGHT };

// The kept descriptor of `role`, or null when the input had no such variable.
const QvVarDesc* InputDesc(const NodrixVarDescs& d, int32_t role);

// One variable to declare: its output name, type and (for text) length,
// the templates of way 1 (the input variable under its own name) and way 2
// (a template renamed to `name`), null when none, and its value memory.
struct VarSpec {
  const char* name;
  uint8_t type;
  int32_t length;  // text only
  const QvVarDesc* way1;
  const QvVarDesc* way2;
  void* value;
};

// Reports a failing step at DBGLEVEL >= 1 and returns its code.
int32_t Fail(const NodrixInfo* info, int32_t rc, const char* label);
// Declares one variable of an open data set by the first way that applies.
[[nodiscard]] int32_t Declare(NodrixInfo* info, NodrixODS* ods, const VarSpec& v);
// Opens the data set for exactly `count` variables (xvputi), declares each
// and ends the declarations (xvpute).
[[nodiscard]] int32_t DeclareAll(NodrixInfo* info, NodrixODS* ods, const VarSpec* vars, int32_t count);
// Blanks over the variable's length, then the label's bytes at its start.
void FillText(char* buffer, int32_t length, const void* label);
// A numeric label's value, or the host's missing value for no label.
double NumLabel(const void* label);
// Type (1 text, 2 number, 0 none) and length of the call's node labels.
void LabelShape(const NodrixInfo* info, int32_t* type, int32_t* length);
// The label of node `id`, or null: a node without a label, or an id beyond
// the nLabels nodes the labels were made for.
const void* LabelOf(void** labels, int32_t nLabels, int32_t id);
// The nodes of the call: the readers' count, else the full or thin graph's.
int32_t NodeCount(const NodrixInfo* info);
// The node weights read from DATA_NODES (the full graph's, else the thin
// graph's), or null. Supplies that a min-cost flow made up are none.
const double* NodeWeights(const NodrixInfo* info);
// Whether the call's links carry a first and a second weight; a failing
// read of the graph's parameters is reported and its code returned.
[[nodiscard]] int32_t LinkWeightFlags(const NodrixInfo* info, int32_t* hasW, int32_t* hasW2);

}  // namespace nodrix_out

#endif
