// The host's statement parser: a table-driven LL(1) driver over the grammar
// descriptor a procedure hands to QvParse_Run (include/qv/qvgrammar.h).
//
// The driver knows nothing of the procedure's language beyond the tables. It
// parses each statement of a call on its own (the grammar covers one
// statement, its end and the end mark), runs the semantic actions into the
// statement's option area and chains the statements in the control record.
//
// Tokens come from the program framing (host/proc/qvframe.h). A word is a
// keyword only where the grammar can take that keyword, otherwise a name; a
// quoted string is a name literal where the grammar takes one and no quoted
// string. A signed number is one token.
//
// Actions the host interprets (kind: arguments):
//   1        the statement being opened is the procedure statement
//   3 (N)    opens a statement; its option area holds N slots, or as many as
//            the highest slot any action of the statement's grammar names
//   4        closes the statement and chains it
//   5 (b)    sets flag bit b (byte b/8, mask 0x80 >> b%8)
//   6 (s,1)  the next number goes to slot s
//   8 (s,t)  the next list goes to slot s: t 1 numeric variables, 3 any
//            variables, 4 numbers
//   9, 10(e) a variable name; e the element form (1 name, 2 a1-a5, 3 a--b,
//            4 a-NUMERIC-b, 5 a-CHARACTER-b, 6 prefix:, 7 _NUMERIC_,
//            8 _CHARACTER_, 9 _ALL_)
//   15       the next name-like token names a data set
//   17 (s,d) opens that data set into slot s (d 1 input, 2 output)
//   19 (k[,v]) number-list steps: 1 item, 2 TO, 3 BY number, 4 item end,
//            5 BY word (not supported: an error)
//   20 (lo[,hi]) inclusive range check of the next number
//   32 (p)   the names of the next list belong to the data set in slot p of
//            the procedure statement; without it a list uses the first such
//            data set the statement's grammar names
//   33 (s,v) slot s receives v
//   36 (1)   a parenthesised part after a data set name: refused
// Other kinds (30 among them) have no effect.
//
// Errors print "ERROR: Line L, column C: ..." and set ctrl->parseFailed. A
// syntax error abandons its statement; the remaining statements are still
// checked for syntax, without opening data sets or resolving variables.
//
// Mode bit 1 (SEM) traces every action, bit 2 (SYN) every prediction and
// match, as plain log lines.
#ifndef NODRIX_HOST_PARSE_QVPARSE_H
#define NODRIX_HOST_PARSE_QVPARSE_H

#include <cstdint>
#include <span>

#include "qv/qvgrammar.h"
#include "qv/qvproc.h"
#include "qvframe.h"

namespace qvparse {

inline constexpr int32_t kModeSem = 1;
inline constexpr int32_t kModeSyn = 2;

// Lists longer than this are refused (a number list such as 1 TO 1E9).
inline constexpr int64_t kMaxListElements = 1000000;

// Parses `statements` with grammar `g` into ctrl->firstStmt, every block
// (statements, option areas, flag bytes, list elements) from `alloc`.
// ctrl->parseFailed is 1 after any error, else 0. Returns QV_OK, QV_ARGERROR
// for a missing argument, or QV_NOMEM (also marked as a failed parse).
[[nodiscard]] int32_t ParseStatements(const QvGrammar* g, std::span<const qvproc::Statement> statements,
                                      ProcControl* ctrl, int32_t mode, QvAllocator* alloc);

// The QvParse_Run routine: parses the current call's statements with the
// interface's allocator.
int32_t Run(void* grammar, ProcControl* ctrl, int32_t mode, void* argument, void* reserved1, void* reserved2);

// Installs Run as the host's parser (qvproc::SetParser).
void Install();

}  // namespace qvparse

#endif
