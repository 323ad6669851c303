// Output data sets: the helpers of every writer and the descriptor protocol.
#include "output/ndxout.h"

#include <cstring>

#include "call/ndxbind.h"
#include "call/ndxreport.h"
#include "velmar/grparmsrec.h"
#include "velmar/grthinrec.h"

namespace nodrix_out {

// Yields the input descriptor at the role index, or null when there are no descriptors, the role
// is past the count, or the descriptor's length is below 1.
const QvVarDesc* InputDesc(const NodrixVarDescs& d, int32_t role) {
  if (d.descs == nullptr || role >= d.count) return nullptr;
  const QvVarDesc* desc = &d.descs[role];
  return desc->length >= 1 ? desc : nullptr;
}

// Reports only at debug level 1 or above and returns rc unchanged, so callers can write return
// Fail(...).
int32_t Fail(const NodrixInfo* info, int32_t rc, const char* label) {
  if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, label);
  return rc;
}

namespace {

// A template qualifies when it has the variable's type. A text variable is
// always declared with its own length, so a template narrower than the
// longest label never truncates one.
bool Fits(const QvVarDesc* t, const VarSpec& v) { return t != nullptr && t->type == v.type; }

}  // namespace

// Picks one of four descriptors: the input variable itself, a copy of way1 with the requested
// length, a copy of way2 renamed with its label cleared, or a fresh one from xvnamei. The copies
// all use ods->varDesc, which each call overwrites.
int32_t Declare(NodrixInfo* info, NodrixODS* ods, const VarSpec& v) {
  const QvVarDesc* desc = nullptr;
  const int32_t nameLen = static_cast<int32_t>(std::strlen(v.name));
  // A numeric template is taken at any length; a text one only when its length equals the
  // requested one.
  if (Fits(v.way1, v) && (v.type == QV_VAR_NUMERIC || v.way1->length == v.length)) {
    desc = v.way1;  // the input variable itself
  } else if (Fits(v.way1, v)) {
    *ods->varDesc = *v.way1;  // its own name, widened or narrowed to the labels
    ods->varDesc->length = v.length;
    desc = ods->varDesc;
  } else if (Fits(v.way2, v)) {
    *ods->varDesc = *v.way2;
    ods->varDesc->name = v.name;
    ods->varDesc->nameLen = static_cast<int16_t>(nameLen);
    ods->varDesc->label = "";
    ods->varDesc->labelLen = 0;
    if (v.type == QV_VAR_CHARACTER) ods->varDesc->length = v.length;
    desc = ods->varDesc;
  } else {
    // Zeroed first so fields xvnamei leaves alone are not stale from an earlier declaration.
    std::memset(ods->varDesc, 0, sizeof(QvVarDesc));
    const int32_t rc = Nodrix_PI->xvnamei(ods->varDesc);
    if (rc < 0) return Fail(info, rc, "xvnamei");
    ods->varDesc->name = v.name;
    ods->varDesc->nameLen = static_cast<int16_t>(nameLen);
    ods->varDesc->label = "";
    ods->varDesc->labelLen = 0;
    ods->varDesc->type = v.type;
    ods->varDesc->length = v.type == QV_VAR_NUMERIC ? 8 : v.length;
    desc = ods->varDesc;
  }
  // The bytes read from v.value: 8 for a number, the declared length for text.
  const int32_t valueLen = v.type == QV_VAR_NUMERIC ? 8 : v.length;
  const int32_t rc = Nodrix_PI->xvputd(ods->handle, desc, 0, v.value, valueLen, 0, 0);
  if (rc < 0) return Fail(info, rc, "xvputd");
  return QV_OK;
}

// xvputi with the exact count, every declaration, xvpute.
int32_t DeclareAll(NodrixInfo* info, NodrixODS* ods, const VarSpec* vars, int32_t count) {
  // On failure the handle is nulled, so a later close sees a data set never opened and skips
  // xvputt.
  int32_t rc = Nodrix_PI->xvputi(ods->ds, count, 0, &ods->handle);
  if (rc < 0) {
    ods->handle = nullptr;
    return Fail(info, rc, "xvputi");
  }
  for (int32_t i = 0; i < count; ++i) {
    rc = Declare(info, ods, vars[i]);
    if (rc < 0) return rc;
  }
  rc = Nodrix_PI->xvpute(ods->handle);
  if (rc < 0) return Fail(info, rc, "xvpute");
  return QV_OK;
}

// Blanks over the variable's length, then the label's bytes at its start.
void FillText(char* buffer, int32_t length, const void* label) {
  // Blank padded, no terminator: length 5 with label "ab" gives "ab   ", and a longer label is cut
  // at 5 bytes.
  std::memset(buffer, ' ', static_cast<size_t>(length));
  if (label == nullptr) return;
  const char* text = static_cast<const char*>(label);
  std::memcpy(buffer, text, strnlen(text, static_cast<size_t>(length)));
}

// A label points at the 8 bytes of a double; a null label reads as the host's missing value.
double NumLabel(const void* label) {
  if (label == nullptr) return Nodrix_PI->missingValue;
  double v;
  std::memcpy(&v, label, sizeof v);
  return v;
}

// Type (1 text, 2 number, 0 none) and length of the call's node labels, the
// length counting the terminator of the longest text label: the links read by
// label decide, else the nodes data set.
void LabelShape(const NodrixInfo* info, int32_t* type, int32_t* length) {
  *type = info->graphParms != nullptr ? info->graphParms->labelType : 0;
  *length = info->graphParms != nullptr ? info->graphParms->labelLength : 0;
  // A link mode of 3 or 2 decides the type ahead of the node mode; the longer of the two lengths
  // is kept.
  if (const NodrixIDSGraph* in = info->linksInput) {
    if (in->linkMode == 3 || in->linkMode == 2) *type = in->linkMode == 3 ? 1 : 2;
    else if (in->nodeMode == 3 || in->nodeMode == 5) *type = 1;
    else if (in->nodeMode == 2 || in->nodeMode == 4) *type = 2;
    if (in->labelLength > *length) *length = in->labelLength;
  }
  // At least 2, so a text length taken as length - 1 is never below 1.
  if (*length < 2) *length = 2;
}

const void* LabelOf(void** labels, int32_t nLabels, int32_t id) {
  if (labels == nullptr || id < 0 || id >= nLabels) return nullptr;
  return labels[id];
}

int32_t NodeCount(const NodrixInfo* info) {
  // A non-negative count from the links input wins, then the graph, then the thin graph, else 0.
  if (info->linksInput != nullptr && info->linksInput->nodeCount >= 0) return info->linksInput->nodeCount;
  const GraphApi* g = info->binding->instance->api->graphApi;
  if (info->graph != nullptr) return g->QVGR_Graph_GetNumNodes(info->graph);
  if (info->thin != nullptr) return g->QVGR_GraphThin_GetNumNodes(info->thin);
  return 0;
}

// The graph's node weights when there is a graph; the thin graph's only when the parameters say
// node weights were read.
const double* NodeWeights(const NodrixInfo* info) {
  const GraphApi* g = info->binding->instance->api->graphApi;
  if (info->graph != nullptr) return g->QVGR_Graph_GetNodeWeights(info->graph);
  const bool read = info->graphParms != nullptr && info->graphParms->hasNodeWeights != 0;
  return read && info->thin != nullptr ? g->QVGR_GraphThin_GetNodeWeights(info->thin) : nullptr;
}

int32_t LinkWeightFlags(const NodrixInfo* info, int32_t* hasW, int32_t* hasW2) {
  const GraphApi* g = info->binding->instance->api->graphApi;
  int32_t status = QV_OK;
  *hasW = g->QVGR_GraphParms_GetInt(info->graphParms, GRAPHPARMS_LINKWEIGHTS, &status);
  *hasW2 = 0;
  // The second flag is read only after the first succeeded; on a failure hasW2 stays 0 and the
  // mapped engine code is returned.
  if (status == QV_OK) *hasW2 = g->QVGR_GraphParms_GetInt(info->graphParms, GRAPHPARMS_LINKWEIGHTS2, &status);
  if (status != QV_OK) {
    if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, "QVGR_GraphParms_GetInt");
    return Nodrix_MapEngineRc(status);
  }
  return QV_OK;
}

}  // namespace nodrix_out

namespace {

using namespace nodrix_out;

// Zeroed blocks leave every unset pointer of a descriptor null, which the cleanup after a partial
// allocation depends on.
void* Alloc(QvPool* pool, size_t bytes) { return qvmAlloc(pool, bytes, QV_ALLOC_ZERO); }
void Free(QvPool* pool, void* block) {
  if (block != nullptr) qvmFree(pool, block);
}

}  // namespace

// ---------------------------------------------------------------- descriptor

NodrixODS* NodrixODS_Create(NodrixInfo* info, QvDataSet* ds, int32_t nNum, int32_t nChar, int32_t charLen,
                            int32_t* rc) {
  *rc = NODRX_RC_OK;
  // No data set means no output: null with rc still OK, which callers tell apart from a failure by
  // rc.
  if (ds == nullptr) return nullptr;
  QvPool* pool = info->pool;
  auto* ods = static_cast<NodrixODS*>(Alloc(pool, sizeof(NodrixODS)));
  if (ods == nullptr) {
    *rc = Fail(info, NODRX_RC_NOMEM, "qvmAlloc");
    return nullptr;
  }
  ods->pool = pool;
  ods->ds = ds;
  ods->addArea.ds = ds;
  ods->nNum = nNum;
  ods->nChar = nChar;
  ods->charLen = charLen;
  bool ok = (ods->varDesc = static_cast<QvVarDesc*>(Alloc(pool, sizeof(QvVarDesc)))) != nullptr;
  // At least one slot, so a count of 0 still yields a usable pointer.
  ok = ok && (ods->num = static_cast<double*>(Alloc(pool, sizeof(double) * (nNum > 0 ? nNum : 1)))) != nullptr;
  if (ok && nChar > 0) {
    ok = (ods->chr = static_cast<char**>(Alloc(pool, sizeof(char*) * nChar))) != nullptr;
    for (int32_t i = 0; ok && i < nChar; ++i)
      ok = (ods->chr[i] = static_cast<char*>(Alloc(pool, charLen > 0 ? charLen : 1))) != nullptr;
  }
  if (!ok) {
    // Releases whatever was allocated; the members not reached are still null from the zeroed
    // block.
    NodrixODS_Free(ods);
    *rc = Fail(info, NODRX_RC_NOMEM, "qvmAlloc");
    return nullptr;
  }
  return ods;
}

int32_t NodrixODS_Close(NodrixODS* ods) {
  // A null handle means never opened or already closed, and counts as success.
  if (ods == nullptr || ods->handle == nullptr) return QV_OK;  // never opened: nothing to close
  const int32_t rc = Nodrix_PI->xvputt(ods->handle);
  // Cleared before reporting, so a second close is a no-op.
  ods->handle = nullptr;
  if (rc != 0) Nodrix_ReportRc(rc, "xvputt");
  return rc;
}

int32_t NodrixODS_CloseCode(NodrixODS* ods) {
  const int32_t rc = NodrixODS_Close(ods);
  return rc == QV_OK ? NODRX_RC_OK : Nodrix_MapEngineRc(rc);
}

// Releases memory only and does not close, so a data set left open stays for the host to remove.
void NodrixODS_Free(NodrixODS* ods) {
  if (ods == nullptr) return;
  QvPool* pool = ods->pool;
  Free(pool, ods->varDesc);
  Free(pool, ods->num);
  if (ods->chr != nullptr) {
    for (int32_t i = 0; i < ods->nChar; ++i) Free(pool, ods->chr[i]);
    Free(pool, ods->chr);
  }
  Free(pool, ods);
}

int32_t NodrixODS_PutAdd(NodrixODS* ods) {
  // The row is written, then added; the I/O condition step runs only when AddObs reports a
  // condition or one was asked for.
  int32_t rc = Nodrix_PI->XVPUT(ods->handle);
  if (rc < 0) return rc;
  const int32_t cond = Nodrix_PI->QvDs_AddObs(&ods->addArea);
  if (cond < 0) return cond;
  if (cond != QV_DS_COND_NONE || ods->addArea.askCondition != 0) {
    rc = Nodrix_PI->QvDs_IoCondition(&ods->addArea, cond, 4);
    if (rc < 0) return rc;
  }
  return QV_OK;
}
