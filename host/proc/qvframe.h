// Program framing: the program text split into tokens, statements and
// procedure calls.
//
// A statement ends at ';' outside quotes and comments; "/* ... */" is a
// comment. A call is a NODRIX statement (keyword matched without regard to
// case) with every statement after it up to the next NODRIX statement or the
// end of the program. Every token keeps the line and column (1-based,
// counted in characters) where it starts, so that later errors can name them.
#ifndef NODRIX_HOST_PROC_QVFRAME_H
#define NODRIX_HOST_PROC_QVFRAME_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvproc {

// Token kinds; the numbers are the statement grammar's token classes and
// punctuation terminals.
enum class TokKind : int32_t {
  kOther = 0,      // a character the language has no use for; the parser reports it
  kEndStmt = 1,    // ';'
  kName = 2,       // letters, digits and '_', not starting with a digit
  kQuoted = 3,     // '...' or "..."; text is the value, a doubled quote read as one
  kInt = 4,        // digits, optionally signed
  kNumber = 5,     // digits with a fraction or an exponent, optionally signed
  kCompound = 6,   // name.name (a library member)
  kLParen = 20,
  kRParen = 21,
  kComma = 22,
  kMinus = 23,
  kColon = 24,
  kEquals = 25,
};

struct Token {
  TokKind kind = TokKind::kOther;
  std::string text;  // as written, except for kQuoted (the value)
  int32_t line = 0;
  int32_t column = 0;
  char quote = 0;  // the quote character of kQuoted
};

// One statement: its tokens, the last one the kEndStmt.
struct Statement {
  std::vector<Token> tokens;
  int32_t line() const { return tokens.front().line; }
  int32_t column() const { return tokens.front().column; }
};

struct Call {
  std::vector<Statement> statements;  // the first is the NODRIX statement
};

struct Program {
  std::vector<Call> calls;
};

struct FrameError {
  int32_t line = 0;
  int32_t column = 0;
  std::string message;  // without position; "Line L, column C: " is put in front by Describe
  std::string Describe() const;
};

// Splits `text` into tokens; false with `err` on an unterminated quote or
// comment.
bool Tokenize(std::string_view text, std::vector<Token>* out, FrameError* err);

// Frames a whole program: false with `err` for a lexical error, a statement
// before the first NODRIX statement or a statement without its ';'.
bool FrameProgram(std::string_view text, Program* out, FrameError* err);

// True when the token is the name `word`, compared without regard to case.
bool IsWord(const Token& t, std::string_view word);

}  // namespace qvproc

#endif
