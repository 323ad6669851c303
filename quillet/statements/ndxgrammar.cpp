// The front end's hand-over of its statement grammar to the host parser.
#include "statements/ndxgrammar.h"

#include <cstring>

#include "call/ndxreport.h"
#include "nodrix_grammar_tables.h"

namespace {

// Makes a parser callback object into `slot` unless it holds one; a failure
// ends the call.
void MakeCallbackObj(QvParseCallbackFn callback, void** slot) {
  // An object already in the slot is kept. So ProcGlue_Parse does not replace a callback installed
  // by ProcGlue_SetCallback1 or 2, and a second set-up call has no effect.
  if (*slot != nullptr) return;
  QvParserObj* obj = nullptr;
  // A null callback is treated like a host failure and ends the call below.
  const int32_t rc =
      callback == nullptr ? QV_ARGERROR : Nodrix_PI->QvSys_CreateParserObj(callback, &obj, Nodrix_Context, Nodrix_Context);
  // Out of memory gets its own status and terminate code; any other failure takes the general
  // branch.
  if (rc == QV_NOMEM) {
    Nodrix_PublishStatus(NODRX_RC_NOMEM, NODRX_STATUS_ABSENT, NODRX_STATUS_ABSENT, NODRX_STATUS_ABSENT);
    Nodrix_PI->QvProc_OutOfMemory(0, 0);
    Nodrix_PI->QvProc_Terminate(QV_TERM_NOMEM, 0);
  }
  // A zero status that still leaves a null object also ends the call.
  if (rc != 0 || obj == nullptr) {
    (void)Nodrix_PI->QvProc_PrintSysMessage(129, 54);
    Nodrix_PublishStatus(NODRX_RC_ERROR, NODRX_STATUS_ABSENT, NODRX_STATUS_ABSENT, NODRX_STATUS_ABSENT);
    Nodrix_PI->QvProc_Terminate(QV_TERM_ERROR, 0);
  }
  *slot = obj;
}

}  // namespace

QvGrammar* Nodrix_GrammarCreate() {
  QvAllocator* a = Nodrix_PI->allocator;
  auto* g = static_cast<QvGrammar*>(a->alloc(a, sizeof(QvGrammar), QV_PALLOC_PLAIN));
  if (g == nullptr) {
    // The call ends here, so it says why and sets its status itself.
    Nodrix_PublishStatus(NODRX_RC_NOMEM, NODRX_STATUS_ABSENT, NODRX_STATUS_ABSENT, NODRX_STATUS_ABSENT);
    Nodrix_PI->QvProc_OutOfMemory(0, 0);
    Nodrix_PI->QvProc_Terminate(QV_TERM_NOMEM, 0);
  }
  // The constant descriptor is copied, then its table pointers are set. Each call gets a writable
  // descriptor whose callback and set-up fields can be filled without touching NodrixGrammar.
  std::memcpy(g, &NodrixGrammar, sizeof(QvGrammar));
  g->ruleRhs = NodrixRuleRhs;
  g->ruleIndex = NodrixRuleIndex;
  g->ruleLhs = NodrixRuleLhs;
  g->predictTable = NodrixPredictTable;
  g->predictBase = NodrixPredictBase;
  g->actionKinds = NodrixActionKinds;
  g->actionArgIndex = NodrixActionArgIndex;
  g->actionArgs = NodrixActionArgs;
  g->tokenNames = NodrixTokenNames;
  g->tokenNameIndex = NodrixTokenNameIndex;
  g->tokenMap = NodrixTokenMap;
  g->deleteCost = NodrixDeleteCost;
  g->insertCost = NodrixInsertCost;
  g->minStringIndex = NodrixMinStringIndex;
  g->minStrings = NodrixMinStrings;
  return g;
}

int32_t ProcGlue_Parse(QvGrammar* grammar, void* callbackArgument) {
  MakeCallbackObj(Nodrix_PI->QvParse_Callback2, &grammar->callbackObj2);
  MakeCallbackObj(Nodrix_PI->QvParse_Callback1, &grammar->callbackObj1);
  // The set-up routine runs only while the value is zero. A nonzero value from
  // ProcGlue_SetSetupValue or an earlier parse is kept.
  if (grammar->setupValue == 0) grammar->setupValue = static_cast<uint64_t>(Nodrix_PI->QvParse_Setup(Nodrix_Context));
  ProcControl* ctrl = Nodrix_Context->control;
  // Example: with SEM and SYN both set the mode is 3. Without a control record the mode is 0 and a
  // null record goes to the host.
  const int32_t mode = (ctrl != nullptr && ctrl->sem ? 1 : 0) + (ctrl != nullptr && ctrl->syn ? 2 : 0);
  return Nodrix_PI->QvParse_Run(grammar, ctrl, mode, callbackArgument, nullptr, nullptr);
}

void ProcGlue_SetCallback1(QvGrammar* grammar, QvParseCallbackFn callback) {
  MakeCallbackObj(callback, &grammar->callbackObj1);
}

void ProcGlue_SetCallback2(QvGrammar* grammar, QvParseCallbackFn callback) {
  MakeCallbackObj(callback, &grammar->callbackObj2);
}

// The value is stored as its unsigned bit pattern, so a negative value is nonzero and also skips
// the set-up routine.
void ProcGlue_SetSetupValue(QvGrammar* grammar, int64_t value) { grammar->setupValue = static_cast<uint64_t>(value); }
