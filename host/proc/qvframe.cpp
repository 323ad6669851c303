// Program framing: tokenizer, statements and calls.
#include "qvframe.h"

#include <cctype>

namespace qvproc {

namespace {

bool IsNameStart(unsigned char c) { return std::isalpha(c) || c == '_'; }
bool IsNameChar(unsigned char c) { return std::isalnum(c) || c == '_'; }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Walks the text keeping line and column; columns count characters, so a
// UTF-8 continuation byte does not advance the column.
class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  bool AtEnd() const { return pos_ >= text_.size(); }
  // Returns 0 past the end, so lookahead such as Peek(2) never reads outside the text.
  unsigned char Peek(size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? static_cast<unsigned char>(text_[pos_ + ahead]) : 0;
  }
  void Advance() {
    const unsigned char c = Peek();
    ++pos_;
    // A newline starts the next line at column 1; bytes of the form 10xxxxxx leave the column
    // alone, so a two-byte "é" advances it by one.
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column_;
    }
  }
  size_t pos() const { return pos_; }
  int32_t line() const { return line_; }
  int32_t column() const { return column_; }
  // The bytes from `from` up to the current position; `from` must not be past pos().
  std::string_view Slice(size_t from) const { return text_.substr(from, pos_ - from); }

 private:
  std::string_view text_;
  size_t pos_ = 0;
  int32_t line_ = 1;
  int32_t column_ = 1;
};

// A token after which '-' or '+' is an operator rather than a sign, when no
// blank separates them ("a-5" is a range, "a -5" and "=-5" hold a number).
bool EndsOperand(const Token& t) {
  switch (t.kind) {
    case TokKind::kName:
    case TokKind::kInt:
    case TokKind::kNumber:
    case TokKind::kQuoted:
    case TokKind::kCompound:
    case TokKind::kRParen: return true;
    default: return false;
  }
}

// True for a digit, or for '.' followed by a digit, at `ahead`: ".5" starts a number, a lone "."
// does not.
bool StartsNumber(const Cursor& c, size_t ahead) {
  return IsDigit(c.Peek(ahead)) || (c.Peek(ahead) == '.' && IsDigit(c.Peek(ahead + 1)));
}

// Reads digits, fraction and exponent; the sign, when any, has been read.
TokKind ReadNumber(Cursor& c) {
  bool real = false;
  while (IsDigit(c.Peek())) c.Advance();
  // A fraction makes the token real: "1.25" is kNumber, "125" stays kInt.
  if (c.Peek() == '.' && IsDigit(c.Peek(1))) {
    real = true;
    c.Advance();
    while (IsDigit(c.Peek())) c.Advance();
  } else if (c.Peek() == '.' && !IsNameStart(c.Peek(1))) {
    real = true;  // "5." is a number; "5.x" stays 5 followed by ".x"
    c.Advance();
  }
  // An exponent needs a digit, optionally after one sign: "1e5" and "1E-3" are real, while in "1e"
  // or "1e+" the 'e' is left to start a name.
  if ((c.Peek() == 'e' || c.Peek() == 'E') &&
      (IsDigit(c.Peek(1)) || ((c.Peek(1) == '+' || c.Peek(1) == '-') && IsDigit(c.Peek(2))))) {
    real = true;
    c.Advance();
    if (c.Peek() == '+' || c.Peek() == '-') c.Advance();
    while (IsDigit(c.Peek())) c.Advance();
  }
  return real ? TokKind::kNumber : TokKind::kInt;
}

// '+' has no kind of its own and falls to kOther, as does any unlisted character or UTF-8 lead
// byte.
TokKind PunctKind(unsigned char ch) {
  switch (ch) {
    case ';': return TokKind::kEndStmt;
    case '(': return TokKind::kLParen;
    case ')': return TokKind::kRParen;
    case ',': return TokKind::kComma;
    case '-': return TokKind::kMinus;
    case ':': return TokKind::kColon;
    case '=': return TokKind::kEquals;
    default: return TokKind::kOther;
  }
}

}  // namespace

std::string FrameError::Describe() const {
  return "Line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

bool IsWord(const Token& t, std::string_view word) {
  // Only plain kName tokens match; a compound "a.b" or a quoted string never does, even with the
  // same letters.
  if (t.kind != TokKind::kName || t.text.size() != word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(t.text[i])) != std::toupper(static_cast<unsigned char>(word[i])))
      return false;
  }
  return true;
}

bool Tokenize(std::string_view text, std::vector<Token>* out, FrameError* err) {
  Cursor c(text);
  bool blankBefore = true;  // whitespace or a comment since the last token
  while (!c.AtEnd()) {
    const unsigned char ch = c.Peek();
    if (std::isspace(ch)) {
      c.Advance();
      blankBefore = true;
      continue;
    }
    if (ch == '/' && c.Peek(1) == '*') {
      const int32_t line = c.line(), column = c.column();
      c.Advance();
      c.Advance();
      while (!c.AtEnd() && !(c.Peek() == '*' && c.Peek(1) == '/')) c.Advance();
      if (c.AtEnd()) {
        *err = {line, column, "The comment is not closed with '*/'."};
        return false;
      }
      c.Advance();
      c.Advance();
      blankBefore = true;
      continue;
    }
    Token t;
    t.line = c.line();
    t.column = c.column();
    // The token's first byte, for Slice; quoted tokens build their text byte by byte instead.
    const size_t start = c.pos();
    if (ch == '\'' || ch == '"') {
      t.kind = TokKind::kQuoted;
      t.quote = static_cast<char>(ch);
      c.Advance();
      for (;;) {
        if (c.AtEnd()) {
          *err = {t.line, t.column, std::string("The quoted string is not closed with ") + t.quote + "."};
          return false;
        }
        const unsigned char q = c.Peek();
        c.Advance();
        // Only the opening quote character can end the string, so the other quote is kept as text;
        // 'it''s' reads as it's.
        if (q == ch) {
          if (c.Peek() != ch) break;
          c.Advance();  // a doubled quote stands for one
        }
        t.text.push_back(static_cast<char>(q));
      }
    } else if (IsNameStart(ch)) {
      t.kind = TokKind::kName;
      while (IsNameChar(c.Peek())) c.Advance();
      // Each ".name" joins the token and makes it compound: "lib.member" and "a.b.c" are one
      // token, while "a.5" stays a name followed by the number ".5".
      while (c.Peek() == '.' && IsNameStart(c.Peek(1))) {
        t.kind = TokKind::kCompound;
        c.Advance();
        while (IsNameChar(c.Peek())) c.Advance();
      }
      t.text = std::string(c.Slice(start));
    } else if (StartsNumber(c, 0)) {
      t.kind = ReadNumber(c);
      t.text = std::string(c.Slice(start));
    } else if ((ch == '-' || ch == '+') && StartsNumber(c, 1) &&
               (blankBefore || out->empty() || !EndsOperand(out->back()))) {
      // A sign joins the number only when it cannot be an operator: "x=-5" gives '=' and "-5", but
      // "x-5" gives x, kMinus and 5.
      c.Advance();
      t.kind = ReadNumber(c);
      t.text = std::string(c.Slice(start));
    } else {
      // Anything else is a one-character punctuation token; '+' after an operand ends up here as
      // kOther.
      t.kind = PunctKind(ch);
      c.Advance();
      // Keep a whole UTF-8 character together in an unknown token.
      while (ch >= 0x80 && (c.Peek() & 0xC0) == 0x80) c.Advance();
      t.text = std::string(c.Slice(start));
    }
    out->push_back(std::move(t));
    // Cleared after every token, so a following sign can tell whether a blank separated it from
    // this one.
    blankBefore = false;
  }
  return true;
}

bool FrameProgram(std::string_view text, Program* out, FrameError* err) {
  std::vector<Token> tokens;
  if (!Tokenize(text, &tokens, err)) return false;
  Statement current;
  for (Token& t : tokens) {
    const bool ends = t.kind == TokKind::kEndStmt;
    if (ends && current.tokens.empty()) continue;  // an empty statement
    current.tokens.push_back(std::move(t));
    if (!ends) continue;
    // The NODRIX test looks at the statement's first token, once the statement's ';' has been
    // collected.
    if (IsWord(current.tokens.front(), "NODRIX")) {
      out->calls.emplace_back();
    } else if (out->calls.empty()) {
      *err = {current.line(), current.column(),
              "The statement " + current.tokens.front().text + " is not part of a NODRIX call."};
      return false;
    }
    out->calls.back().statements.push_back(std::move(current));
    // `current` was moved from; assigning a fresh Statement gives the next statement an empty
    // token list.
    current = Statement();
  }
  // Tokens after the last ';' form an unfinished statement, reported at its last token.
  if (!current.tokens.empty()) {
    const Token& last = current.tokens.back();
    *err = {last.line, last.column, "The statement does not end with ';'."};
    return false;
  }
  return true;
}

}  // namespace qvproc
