// The front end's hand-over of its statement grammar to the host parser.
#ifndef NODRIX_QUILLET_NDXGRAMMAR_H
#define NODRIX_QUILLET_NDXGRAMMAR_H

#include <cstdint>

#include "qv/qvgrammar.h"
#include "qv/qvproc.h"

// A copy of the constant descriptor NodrixGrammar with its fifteen table
// pointers, allocated (328 bytes, flags 0x2004) from the interface's
// allocator. Out of memory ends the call with QvProc_Terminate (1016).
QvGrammar* Nodrix_GrammarCreate();

// Fills the descriptor's callback objects (QvParse_Callback2 into the first,
// QvParse_Callback1 into the second) and its set-up value where they are
// zero, then has the host parse the call into the control record of the
// procedure context, with mode 1 for DEBUG=SEM plus 2 for DEBUG=SYN. A
// callback object the host cannot make prints host system message 129/54
// and ends the call (1012). Returns the host parser's status.
int32_t ProcGlue_Parse(QvGrammar* grammar, void* callbackArgument);

// Set-up routines kept beside ProcGlue_Parse for procedures that bring their
// own parser callbacks or set-up value; the front end does not call them.
void ProcGlue_SetCallback1(QvGrammar* grammar, QvParseCallbackFn callback);
void ProcGlue_SetCallback2(QvGrammar* grammar, QvParseCallbackFn callback);
void ProcGlue_SetSetupValue(QvGrammar* grammar, int64_t value);

#endif
