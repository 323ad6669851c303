// The procedure entry and the main flow of one call.
//
// Nodrix_Main runs on the host's thread: start-up and parsing, the
// information record with its engine binding, the input phase, the graph
// or matrix algorithms and their outputs, then the status variable and the
// termination code. Every failure goes to the one ending (Nodrix_Finish),
// which maps the code, sets _QZNODRIXST_, releases the record and
// terminates the call.
#include "ndxmain.h"

#include <cstddef>
#include <cstring>

#include "call/ndxbind.h"
#include "statements/ndxcheck.h"
#include "statements/ndxgrammar.h"
#include "statements/ndxopt.h"
#include "call/ndxinfo.h"
#include "run/ndxmatrix.h"
#include "output/ndxoutstep.h"
#include "input/ndxinput.h"
#include "input/ndxmerge.h"
#include "input/ndxread.h"
#include "call/ndxreport.h"
#include "run/ndxrun.h"
#include "call/ndxstr.h"
#include "qv/qvstatus.h"

// ---------------------------------------------------------------- module records

extern "C" {

const QvModuleRecord Nodrix_ModuleRecord = {
    .zero = 0,
    .ones = 0xFFFF,
    .size1 = 1024,
    .size2 = 1024,
    .name = "quillet",
    .handler = Nodrix_Main,
    .ids = {0, 0, 0, 0},
};

namespace {
constexpr char kNotice[] = "NODRIX network analysis and optimization procedure, version 1.2.2.";
}

const QvImageInfo VOR_Image_Information = {
    .tag = QV_IMAGE_INFO_TAG,
    .magic = QV_IMAGE_INFO_MAGIC,
    .version = QV_IMAGE_INFO_VERSION,
    .release = "1.2.2",
    .buildId = {'N', 'D', 'X', '1', '2', '2', '-', 'Q', 'U', 'I', 'L', 'L', 'E', 'T', '-', '1'},
    .zero = {0, 0, 0, 0},
    .buildDate = __DATE__,  // "Mmm dd yyyy", a blank before a one-digit day
    .moduleList = VOR_Image_Information.modules,
    .notice = kNotice,
    .level = "001",
    .modules = {&Nodrix_ModuleRecord, nullptr},
};

}  // extern "C"

static_assert(sizeof(VOR_Image_Information) == 128);
static_assert(offsetof(QvImageInfo, moduleList) == 0x58 && offsetof(QvImageInfo, modules) == 0x70);
static_assert(sizeof(Nodrix_ModuleRecord) == 48);
static_assert(offsetof(QvModuleRecord, handler) == 0x18 && offsetof(QvModuleRecord, ids) == 0x20);
static_assert(sizeof(__DATE__) == 12, "the build date is 11 characters");

extern "C" const QvImageInfo* mcn_main(QvProcInterface* pi, QvProcContext* ctx) {
  Nodrix_PI = pi;
  Nodrix_Context = ctx;
  Nodrix_Kernel = pi ? pi->kernel : nullptr;
  return &VOR_Image_Information;
}

// ---------------------------------------------------------------- start-up

namespace {

constexpr int32_t kDebugLocalBytes = 200;

// Sets the SYN and SEM flags from the upper-cased host option DEBUG.
// False when a long value cannot be copied.
bool ReadDebugOption(QvAllocator* allocator, ProcControl* ctrl) {
  int32_t len = 0;
  const char* value = Nodrix_PI->QvProc_GetOption ? Nodrix_PI->QvProc_GetOption("DEBUG", &len) : nullptr;
  if (value == nullptr || len <= 0 || Str_AllChar(value, len, ' ')) return true;

  char local[kDebugLocalBytes];
  char* buf = local;
  if (len > kDebugLocalBytes) {
    buf = static_cast<char*>(allocator->alloc(allocator, static_cast<size_t>(len), QV_PALLOC_PLAIN));
    if (buf == nullptr) return false;
  }
  std::memcpy(buf, value, static_cast<size_t>(len));
  auto* bytes = reinterpret_cast<uint8_t*>(buf);
  const QvLangContext* lang = Nodrix_PI->lang;
  if (lang != nullptr && lang->translate != nullptr && Nodrix_PI->QvSys_Translate != nullptr) {
    (void)Nodrix_PI->QvSys_Translate(bytes, len, bytes, lang->translate);
  } else if (lang != nullptr) {
    for (int32_t i = 0; i < len; ++i) bytes[i] = lang->upper[bytes[i]];
  }
  if (Str_Find(buf, len, "SYN", 3) >= 0) ctrl->syn = 1;
  if (Str_Find(buf, len, "SEM", 3) >= 0) ctrl->sem = 1;
  if (buf != local) allocator->free(allocator, buf);
  return true;
}

}  // namespace

ProcControl* ProcGlue_StartUp(QvAllocator* allocator) {
  if (allocator == nullptr) return nullptr;
  auto* ctrl = static_cast<ProcControl*>(allocator->alloc(allocator, sizeof(ProcControl), QV_PALLOC_CONTROL));
  if (ctrl == nullptr) return nullptr;
  Nodrix_Context->control = ctrl;
  (void)Nodrix_PI->QvProc_Bind(Nodrix_Kernel, Nodrix_PI, Nodrix_Context);
  (void)Nodrix_PI->QvProc_BindStmtArea(Nodrix_Context, &ctrl->area);
  ctrl->startValue[0] = Nodrix_PI->QvProc_StartValue1(Nodrix_Context);
  ctrl->startValue[1] = Nodrix_PI->QvProc_StartValue2(Nodrix_Context);
  ctrl->startValue[2] = Nodrix_PI->QvProc_StartValue3(Nodrix_Context);
  (void)Nodrix_PI->QvProc_SetMode(Nodrix_Context, -2);
  if (!ReadDebugOption(allocator, ctrl)) return nullptr;
  return ctrl;
}

// ---------------------------------------------------------------- status variable

void Nodrix_SetStatusMacro(NodrixInfo* info, int32_t code) {
  int32_t lapStatus = NODRX_STATUS_ABSENT;
  int32_t mcfStatus = NODRX_STATUS_ABSENT;
  int32_t cycleStatus = NODRX_STATUS_ABSENT;
  VelmarInst* inst = (info != nullptr && info->binding != nullptr) ? info->binding->instance : nullptr;
  if (inst != nullptr) {
    // The linear-assignment status: the status field of a solved record.
    if (const NodrixLapView lap = Nodrix_LapView(info); lap.solved) lapStatus = lap.status;
    if (info->mcfResult != nullptr) mcfStatus = inst->api->mcfApi->QVGR_GraphMCF_GetStatus(info->mcfResult);
    if (info->cycleResult != nullptr) cycleStatus = inst->api->cycleApi->QVGR_GraphCycle_GetStatus(info->cycleResult);
  }
  // Out of memory: release the call's memory before anything else; the
  // caller does not release the record again.
  if (code == NODRX_RC_NOMEM) NodrixInfo_Destroy(info);
  Nodrix_PublishStatus(code, lapStatus, mcfStatus, cycleStatus);
}

// ---------------------------------------------------------------- the main flow

namespace {

// Outcome of steps 1-9: a front-end code and an engine status (nonzero
// only when an engine operation failed).
struct Outcome {
  int32_t code = NODRX_RC_OK;
  int32_t engineStatus = QV_OK;
};

// Builds the full graph from the thin graph with its neighbour lists.
// Returns the engine status.
int32_t BuildFullGraph(NodrixInfo* info) {
  const GraphApi* g = info->binding->instance->api->graphApi;
  int32_t status = QV_OK;
  info->graph = g->QVGR_Graph_CreateFromGraphThin(info->thin, info->graphParms, &status);
  if (status != QV_OK) {
    if (info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, "QVGR_Graph_CreateFromGraphThin");
    return status;
  }
  Nodrix_TimeMark(info, "QVGR_Graph_CreateFromGraphThin");
  Nodrix_NoteMergedLinks(info);
  if (info->dbgLevel >= 5) (void)g->QVGR_Graph_Print(info->graph);
  status = g->QVGR_Graph_CreateAdjList(info->graph);
  if (status != QV_OK && info->dbgLevel >= 1) Nodrix_ReportEngineRc(status, "QVGR_Graph_CreateAdjList");
  return status;
}

// Steps 6-8: a graph was read.
Outcome RunGraph(NodrixInfo* info) {
  Outcome out;
  if (NodrixInfo_NeedFullGraph(info) == 0) {
    if (info->dbgLevel >= 1) Nodrix_PI->QvProc_PrintMessage("%3zUsing thin graph object.");
    out.code = Nodrix_MergeThinLinks(info);
    if (out.code < 0) return out;
  } else {
    if (info->dbgLevel >= 1) Nodrix_PI->QvProc_PrintMessage("%3zUsing full graph object.");
    out.engineStatus = BuildFullGraph(info);
    if (out.engineStatus != QV_OK) return out;
  }
  const GraphApi* g = info->binding->instance->api->graphApi;
  int32_t nodes = 0, links = 0;
  if (info->graph != nullptr) {
    nodes = g->QVGR_Graph_GetNumNodes(info->graph);
    links = g->QVGR_Graph_GetNumLinks(info->graph);
  } else if (info->thin != nullptr) {
    nodes = g->QVGR_GraphThin_GetNumNodes(info->thin);
    links = g->QVGR_GraphThin_GetNumLinks(info->thin);
  }
  if (nodes == 0 && links == 0) {
    // Nothing to run: the call fails rather than leave every output of an
    // earlier run in place as if it were this call's (as for DATA_NODES).
    int64_t rows = -1;
    if (info->dataLinks != nullptr && Nodrix_PI->xoinfo(info->dataLinks, 24, &rows) == QV_OK && rows == 0)
      Nodrix_PI->QvProc_PrintMessage("%1zThe DATA_LINKS data set has no observations.");
    else
      Nodrix_PI->QvProc_PrintMessage("%1zThe input graph has no nodes and no links.");
    out.code = NODRX_RC_ERROR;
    return out;
  }
  // In this order, each negative code reported under its name and ending the
  // call: NodrixInfo_Setup (then a timing mark), NodrixInfo_OptionsCheck2,
  // NodrixInfo_AlgoGraph, NodrixInfo_Output.
  int32_t rc = NodrixInfo_Setup(info);
  if (rc < 0) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "NodrixInfo_Setup");
    out.code = rc;
    return out;
  }
  Nodrix_TimeMark(info, "NodrixInfo_Setup");
  rc = NodrixInfo_OptionsCheck2(info);
  if (rc < 0) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "NodrixInfo_OptionsCheck2");
    out.code = rc;
    return out;
  }
  rc = NodrixInfo_AlgoGraph(info, info->graph, info->thin);
  if (rc < 0) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "NodrixInfo_AlgoGraph");
    out.code = rc;
    return out;
  }
  rc = NodrixInfo_Output(info);
  if (rc < 0) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "NodrixInfo_Output");
    out.code = rc;
  }
  return out;
}

// Step 9: no graph input.
Outcome RunMatrix(NodrixInfo* info) {
  Outcome out;
  if (info->lap != nullptr || info->lapCore != nullptr || info->doEigenvector) {
    // A nonzero result becomes the engine status, reported under
    // NodrixInfo_AlgoMatrix as NODRX_RC_ERROR.
    const int32_t status = NodrixInfo_AlgoMatrix(info);
    if (status != QV_OK) {
      if (info->dbgLevel >= 1) Nodrix_ReportRc(NODRX_RC_ERROR, "NodrixInfo_AlgoMatrix");
      out.engineStatus = status;
      return out;
    }
  }
  if (const int32_t rc = NodrixInfo_OutputMatrix(info); rc < 0) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "NodrixInfo_OutputMatrix");
    out.code = rc;
    return out;
  }
  if (info->matrixReadHandle != nullptr) {  // only a matrix that was read has a handle to end
    const int32_t rc = Nodrix_PI->xvgett(info->matrixReadHandle);
    info->matrixReadHandle = nullptr;
    if (rc < 0) {
      if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "xvgett");
      out.code = rc;
    }
  }
  return out;
}

// Steps 1-9. *infoOut receives the record once it exists.
Outcome RunSteps(QvAllocator* startAllocator, NodrixInfo** infoOut) {
  Outcome out;
  ProcControl* ctrl = ProcGlue_StartUp(startAllocator);
  if (ctrl == nullptr) {
    out.code = NODRX_RC_NOMEM;
    return out;
  }
  const int32_t parsed = ProcGlue_Parse(Nodrix_GrammarCreate(), nullptr);
  QvStmt* first = ctrl->firstStmt;
  if (parsed == QV_NOMEM) {  // the parser printed why
    out.code = NODRX_RC_NOMEM;
    return out;
  }
  if (ctrl->parseFailed != 0 || first == nullptr) {
    out.code = NODRX_RC_ERROR;
    return out;
  }

  const int32_t dbgLevel = Nodrix_OptInt(first, NODRIX_SLOT_DBGLEVEL, 0);
  int32_t rc = NODRX_RC_OK;
  NodrixInfo* info = NodrixInfo_Create(Nodrix_PI->allocator, ctrl, dbgLevel, &rc);
  if (info == nullptr) {
    if (dbgLevel >= 1) Nodrix_ReportRc(rc, "NodrixInfo_Create");
    out.code = rc < 0 ? rc : NODRX_RC_ERROR;
    return out;
  }
  *infoOut = info;

  rc = NodrixInfo_Input(info, first);
  if (rc < 0) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "NodrixInfo_Input");
    out.code = rc;
    return out;
  }
  Nodrix_TimeMark(info, "NodrixInfo_Input");

  return info->linksInput != nullptr ? RunGraph(info) : RunMatrix(info);
}

// Step 10: maps the code, sets the status variable, releases the record and
// ends the call (QvProc_Terminate does not return).
void Finish(NodrixInfo* info, Outcome out) {
  int32_t code = out.code;
  if (out.engineStatus != QV_OK) code = Nodrix_MapEngineRc(out.engineStatus);
  // A host status that a writer handed on (an output that could not be
  // written, or the host out of memory) is mapped like an engine status.
  if (code < NODRX_RC_ERROR) code = Nodrix_MapEngineRc(code);
  // The outputs replace their targets together, and only now: a failure
  // here (printed by the host) makes the whole call fail with none replaced.
  if (code == NODRX_RC_OK && Nodrix_PI->QvDs_CommitOutputs != nullptr)
    if (const int32_t rc = Nodrix_PI->QvDs_CommitOutputs(Nodrix_Context); rc != QV_OK) code = Nodrix_MapEngineRc(rc);
  Nodrix_SetStatusMacro(info, code);  // releases the record itself for NODRX_RC_NOMEM
  if (code != NODRX_RC_NOMEM) NodrixInfo_Destroy(info);
  if (code == NODRX_RC_OK) {
    Nodrix_PI->QvProc_Terminate(QV_TERM_OK, 0);
  } else if (code == NODRX_RC_NOMEM) {
    Nodrix_PI->QvProc_OutOfMemory(0, 0);
    Nodrix_PI->QvProc_Terminate(QV_TERM_NOMEM, 0);
  } else {
    Nodrix_PI->QvProc_Terminate(QV_TERM_ERROR, 0);
  }
}

}  // namespace

extern "C" void Nodrix_Main(QvProcInterface* pi, QvProcContext* ctx, void* /*reserved*/, QvAllocator* startAllocator) {
  if (pi != nullptr) {
    Nodrix_PI = pi;
    Nodrix_Kernel = pi->kernel;
  }
  if (ctx != nullptr) Nodrix_Context = ctx;
  NodrixInfo* info = nullptr;
  const Outcome out = RunSteps(startAllocator, &info);
  Finish(info, out);
}
