// The host's table-driven LL(1) statement parser.
#include "qvparse.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/qvk.h"
#include "qvdscalls.h"
#include "qvprintf.h"
#include "qvprochost.h"

namespace qvparse {

namespace {

// Token classes of the descriptor contract (1..19) the host's tokens map to.
constexpr int32_t kEndStmt = 1, kNamex = 2, kQs = 3, kInt = 4, kNbr = 5, kCompound = 6, kFmt = 7, kDate = 8,
                  kTime = 9, kDatetime = 10, kVliteral = 12;

// A parse-stack entry: a symbol (> 0) or an action (-k), and the rule whose
// right side it came from (-1 for the start symbol).
struct Entry {
  // Positive values are symbols: terminals up to nTerminals, nonterminals above that. Negative
  // values are actions, numbered -k. Right-side items are stored as uint16 and read back as int16,
  // so an action comes out negative.
  int32_t item;
  // The zero-based rule, taken as abs(prediction) - 1. RunAction passes it on so that an opening
  // action (kind 3) can size its statement through ShapeOf(rule).
  int32_t rule;
};

// Filled in two stages per data set handle. OpenDataSet records the name as written. ListDataSet
// reads the variables on the first lookup through a list.
struct DsInfo {
  std::string name;  // as written in the program
  QvDataSet* handle = nullptr;
  struct Var {
    std::string name;
    int32_t type;
  };
  // Variable numbers come from xvname and run from 1 to n, so number i is stored at index i - 1.
  std::vector<Var> vars;  // by variable number - 1
  // emplace keeps the first entry, so two names that differ only in case resolve to the lower
  // variable number.
  std::unordered_map<std::string, int32_t> byName;  // upper-case name -> first variable number
  // Set only after all n variables have been read without error.
  bool loaded = false;
};

// What a statement's grammar can name, found once per opening rule.
struct StmtShape {
  // Highest slot index named by an action of kind 6, 8, 17 or 33 (-1 for none). OpenStatement
  // allocates at least maxSlot + 1 slots.
  int32_t maxSlot = -1;
  // Highest flag bit set by a kind-5 action. It gives flagBytes = maxBit / 8 + 1; for example, bit
  // 13 needs 2 bytes.
  int32_t maxBit = -1;
  // Becomes defaultListDs_ when the statement opens, and is used by OpenList when no kind-32
  // action names a list data set first.
  int32_t firstListDs = -1;  // first kind-32 argument, or -1
};

// Upper-cases byte by byte through unsigned char. Keyword, variable and prefix matching all
// compare these forms, so they ignore case.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Tokens of these classes are read with strtod by Number when Consume matches them.
bool IsNumberClass(int32_t t) { return t == kInt || t == kNbr || t == kDate || t == kTime || t == kDatetime; }

// Prints up to 15 significant digits: 0.1 prints as "0.1" and 1e20 as "1e+20".
std::string FormatNumber(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Parses each statement by LL(1) prediction over the grammar tables and runs the grammar's
// semantic actions. The actions build a linked list of QvStmt records, allocated zeroed from
// alloc_, whose head goes to ctrl_->firstStmt. Once any error is printed, failed_ turns every
// later action off and the rest is checked for syntax only.
class Parser {
 public:
  Parser(const QvGrammar* g, ProcControl* ctrl, int32_t mode, QvAllocator* alloc)
      : g_(g), ctrl_(ctrl), mode_(mode), alloc_(alloc) {
    // Keywords are the terminals after the token classes whose names start with a letter or '_'.
    // Punctuation terminals are reached through tokenMap instead.
    for (int32_t t = g_->nTokenClasses + 1; t <= g_->nTerminals; ++t) {
      const std::string name = TerminalName(t);
      if (!name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_'))
        keywords_.emplace(Upper(name), t);
    }
  }

  // Syntax and value errors do not stop the loop: they only set failed_, which is reported through
  // ctrl_->parseFailed. Only running out of memory ends the run early and changes the return
  // value.
  int32_t Run(std::span<const qvproc::Statement> statements) {
    ctrl_->firstStmt = nullptr;
    ctrl_->parseFailed = 0;
    for (const qvproc::Statement& s : statements) {
      if (!ParseOne(s)) break;  // out of memory
    }
    ctrl_->parseFailed = failed_ ? 1 : 0;
    return nomem_ ? QV_NOMEM : QV_OK;
  }

 private:
  // ------------------------------------------------------------ tables

  std::string TerminalName(int32_t t) const {
    // Out-of-range numbers give "?", never an empty name.
    if (t < 1 || t > g_->nTerminals) return "?";
    // tokenNames holds length-prefixed names: one count byte, then that many bytes of text with no
    // NUL. tokenNameIndex[t - 1] is the offset of terminal t.
    const uint8_t* p = g_->tokenNames + g_->tokenNameIndex[t - 1];
    return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
  }

  // How an expected terminal is shown in an error.
  std::string Describe(int32_t t) const {
    // Token classes are described generically. Other terminals are shown by name.
    switch (t) {
      case kEndStmt: return "';'";
      case kNamex: return "a name";
      case kQs: return "a quoted string";
      case kInt: return "an integer";
      case kNbr: return "a number";
      case kCompound: return "a two-level name";
      case kVliteral: return "a name literal";
      default: break;
    }
    // The highest terminal number is the end-of-statement marker, which Classify returns past the
    // last token.
    if (t == g_->nTerminals) return "the end of the statement";
    std::string n = TerminalName(t);
    // Terminals that are not words are quoted, such as '='. Keywords are shown bare.
    if (t > g_->nTokenClasses && !n.empty() && !std::isalpha(static_cast<unsigned char>(n[0])) && n[0] != '_')
      return "'" + n + "'";
    return n;
  }

  // At ruleIndex[rule]: a count, then the items. The items are stored in reverse text order, so
  // pushing them in storage order leaves the first symbol on top of the stack.
  std::span<const uint16_t> Rhs(int32_t rule) const {
    const uint16_t* p = g_->ruleRhs + g_->ruleIndex[rule];
    return {p + 1, p[0]};
  }

  // 0 means no rule applies. Otherwise abs(v) - 1 is the rule index. A terminal outside
  // 1..nTerminals (Classify's -1) always predicts nothing.
  int32_t Predict(int32_t nt, int32_t t) const {
    if (t < 1 || t > g_->nTerminals) return 0;
    return QvGrammar_Predict(g_, static_cast<uint16_t>(nt), static_cast<uint16_t>(t));
  }

  // Actions are numbered from 1, so kind and argument index tables are read at k - 1.
  uint16_t ActionKind(int32_t k) const { return g_->actionKinds[k - 1]; }
  std::span<const uint16_t> ActionArgs(int32_t k) const {
    const uint16_t at = g_->actionArgIndex[k - 1];
    // Otherwise the entry at `at` is an argument count, followed by the arguments.
    if (at == QVGRAMMAR_NOARGS) return {};
    return {g_->actionArgs + at + 1, g_->actionArgs[at]};
  }
  // A missing argument gives dflt. For example, a kind-20 action with one argument leaves
  // rangeHigh_ at 0, and rangeArgs_ then marks it unused.
  int32_t Arg(int32_t k, size_t i, int32_t dflt = 0) const {
    auto a = ActionArgs(k);
    return i < a.size() ? a[i] : dflt;
  }

  // The rules of nonterminal nt, in rule order, found through the prediction
  // table (the descriptor carries no rule count).
  const std::vector<int32_t>& RulesOf(int32_t nt) {
    // Memoized per nonterminal. Only rules that some terminal predicts can be found.
    auto it = rulesOf_.find(nt);
    if (it != rulesOf_.end()) return it->second;
    std::vector<int32_t> rules;
    for (int32_t t = 1; t <= g_->nTerminals; ++t) {
      const int32_t v = Predict(nt, t);
      if (v != 0) rules.push_back(std::abs(v) - 1);
    }
    // Many terminals predict the same rule, so the list is sorted and duplicates are removed.
    std::sort(rules.begin(), rules.end());
    rules.erase(std::unique(rules.begin(), rules.end()), rules.end());
    return rulesOf_.emplace(nt, std::move(rules)).first->second;
  }

  // Slots, flag bits and list data sets named by the actions of `rule` and
  // of every rule reachable from it.
  const StmtShape& ShapeOf(int32_t rule) {
    // Memoized per opening rule. The reachable rules are gathered breadth-first: `rules` grows
    // while it is walked.
    auto it = shapes_.find(rule);
    if (it != shapes_.end()) return it->second;
    std::vector<int32_t> rules{rule};
    std::vector<char> seenNt;
    for (size_t i = 0; i < rules.size(); ++i) {
      for (uint16_t item : Rhs(rules[i])) {
        const int32_t x = static_cast<int16_t>(item);
        // This skips terminals and, since they are negative, actions too.
        if (x <= g_->nTerminals) continue;
        // Nonterminals are indexed as offsets from startSymbol, and the seen-vector grows on
        // demand.
        const size_t idx = static_cast<size_t>(x - g_->startSymbol);
        if (idx >= seenNt.size()) seenNt.resize(idx + 1, 0);
        // Each nonterminal is expanded once, so recursive rules do not loop.
        if (seenNt[idx]) continue;
        seenNt[idx] = 1;
        for (int32_t r : RulesOf(x)) {
          if (std::find(rules.begin(), rules.end(), r) == rules.end()) rules.push_back(r);
        }
      }
    }
    // Sorted so that firstListDs comes from the lowest-numbered rule that carries a kind-32
    // action.
    std::sort(rules.begin(), rules.end());
    StmtShape s;
    for (int32_t r : rules) {
      for (uint16_t item : Rhs(r)) {
        const int32_t x = static_cast<int16_t>(item);
        if (x >= 0) continue;
        const int32_t k = -x;
        switch (ActionKind(k)) {
          case 6:
          case 8:
          case 17:
          // Number into slot (6), list (8), data set (17) and constant (33) all name their slot in
          // argument 0.
          case 33: s.maxSlot = std::max(s.maxSlot, Arg(k, 0)); break;
          case 5: s.maxBit = std::max(s.maxBit, Arg(k, 0)); break;
          default: break;
        }
      }
      // Right sides are stored in reverse; the first kind 32 in text order
      // is the last one in storage.
      auto rhs = Rhs(r);
      for (size_t j = rhs.size(); j-- > 0;) {
        const int32_t x = static_cast<int16_t>(rhs[j]);
        if (x < 0 && ActionKind(-x) == 32 && s.firstListDs < 0) s.firstListDs = Arg(-x, 0);
      }
    }
    return shapes_.emplace(rule, s).first->second;
  }

  // True when terminal t can be matched next with the parse stack `stack`
  // (actions skipped, nonterminals expanded by prediction).
  bool Accepts(const std::vector<Entry>& stack, int32_t t) const {
    // Simulates the parse on a copy of the stack items, without running actions or consuming
    // input.
    std::vector<int32_t> sim;
    sim.reserve(stack.size() + 16);
    for (const Entry& e : stack) sim.push_back(e.item);
    // The guard bounds the number of expansions. If a cycle of nonterminals exhausts it, the
    // terminal is reported as not accepted.
    for (int guard = 0; !sim.empty() && guard < 100000; ++guard) {
      const int32_t x = sim.back();
      sim.pop_back();
      if (x < 0) continue;
      // The first terminal reached decides. Nonterminals with empty right sides just vanish and
      // the scan goes on below them.
      if (x <= g_->nTerminals) return x == t;
      const int32_t v = Predict(x, t);
      if (v == 0) return false;
      auto rhs = Rhs(std::abs(v) - 1);
      // Pushed in storage order, as ParseOne does, so the first symbol of the rule is examined
      // next.
      for (uint16_t item : rhs) sim.push_back(static_cast<int16_t>(item));
    }
    return false;
  }

  // ------------------------------------------------------------ output

  void Print(int32_t severity, const std::string& text) {
    // Each message is one log line: severity prefix, text and newline, written as UTF-8.
    std::string line = qvproc::SeverityPrefix(severity);
    line += text;
    line += '\n';
    qvk::LogWriteUtf8(line);
  }
  void Error(const qvproc::Token& at, const std::string& text) {
    // Sticky for the whole run: syntaxOnly() returns it, so no action runs after the first error.
    failed_ = true;
    Print(qvproc::kSevError,
          "Line " + std::to_string(at.line) + ", column " + std::to_string(at.column) + ": " + text);
  }
  void Trace(const std::string& text) { Print(qvproc::kSevPlain, text); }

  std::string Shown(const qvproc::Token& t) const {
    // A quoted token is shown with its own quote character at both ends.
    if (t.kind == qvproc::TokKind::kQuoted) return t.quote + t.text + t.quote;
    return t.text;
  }

  void* Alloc(size_t size) {
    // A zero-byte request asks for 1 byte, so null always means failure. Zeroed memory leaves
    // QvStmt links, set marks and flags at 0.
    void* p = alloc_->alloc(alloc_, size ? size : 1, QV_PALLOC_ZERO);
    // Only the first failure is printed. nomem_ ends the run from ParseOne.
    if (!p && !nomem_) {
      nomem_ = failed_ = true;
      Print(qvproc::kSevError, "Out of memory while parsing the statements.");
    }
    return p;
  }

  // ------------------------------------------------------------ tokens

  // The terminal of token i, decided with the stack in force when it is
  // first looked at.
  int32_t Classify(size_t i, const std::vector<Entry>& stack) {
    // Past the last token, the end marker nTerminals is returned.
    if (i >= toks_.size()) return g_->nTerminals;
    // The class is cached: a token keeps the terminal decided with the stack in force when it was
    // first looked at, even if it is classified again later.
    if (terms_[i] != 0) return terms_[i];
    const qvproc::Token& tok = *toks_[i];
    int32_t t = -1;  // no terminal: always a syntax error
    switch (tok.kind) {
      case qvproc::TokKind::kName: {
        t = kNamex;
        auto it = keywords_.find(Upper(tok.text));
        // A word spelled like a keyword is the keyword when the grammar can take that keyword
        // here, or cannot take a name here. Otherwise it stays a plain name, so keywords can be
        // used as names wherever a keyword is not expected.
        if (it != keywords_.end() && (Accepts(stack, it->second) || !Accepts(stack, kNamex))) t = it->second;
        break;
      }
      case qvproc::TokKind::kQuoted:
        // A quoted string is a name literal only where a quoted string cannot come but a name
        // literal can.
        t = (!Accepts(stack, kQs) && Accepts(stack, kVliteral)) ? kVliteral : kQs;
        break;
      case qvproc::TokKind::kOther: t = -1; break;
      default: {
        const int32_t n = static_cast<int32_t>(tok.kind);
        // Other token kinds map through tokenMap by their numeric kind, 1..191. An unmapped kind
        // (0) becomes -1, which no prediction accepts.
        t = n >= 1 && n < 192 ? g_->tokenMap[n] : 0;
        if (t == 0) t = -1;
        break;
      }
    }
    terms_[i] = t;
    return t;
  }

  // ------------------------------------------------------------ one statement

  bool ParseOne(const qvproc::Statement& s) {
    // toks_ points into s.tokens, so it is valid only during this call. terms_ caches
    // classifications per token.
    toks_.clear();
    for (const qvproc::Token& t : s.tokens) toks_.push_back(&t);
    // A copy of the last token, so errors at the end of a statement carry its line and column. An
    // empty statement uses a default token.
    endTok_ = s.tokens.empty() ? qvproc::Token{} : s.tokens.back();
    terms_.assign(toks_.size(), 0);
    ResetStatement();

    std::vector<Entry> stack{{g_->startSymbol, -1}};
    size_t pos = 0;
    while (!stack.empty()) {
      const Entry top = stack.back();
      // Actions are popped and run before the next token is classified. In syntax-only mode they
      // are skipped.
      if (top.item < 0) {
        stack.pop_back();
        if (!syntaxOnly()) RunAction(-top.item, top.rule, pos);
        if (nomem_) return false;
        continue;
      }
      // Classified with the whole current stack, so the keyword-or-name decision sees what can
      // come next.
      const int32_t t = Classify(pos, stack);
      const qvproc::Token& cur = pos < toks_.size() ? *toks_[pos] : endTok_;
      if (top.item <= g_->nTerminals) {
        if (t != top.item) return SyntaxError(cur, t, stack, pos);
        stack.pop_back();
        if (mode_ & kModeSyn)
          Trace("SYN: match " + TerminalName(t) + (pos < toks_.size() ? " \"" + Shown(cur) + "\"" : ""));
        // Only real tokens are consumed. Matching the end marker just advances pos past the
        // tokens.
        if (pos < toks_.size() && !syntaxOnly()) Consume(t, cur);
        ++pos;
        continue;
      }
      // An unclassified token (-1) never predicts, so it leads straight to a syntax error.
      const int32_t v = t > 0 ? Predict(top.item, t) : 0;
      if (v == 0) return SyntaxError(cur, t, stack, pos);
      stack.pop_back();
      const int32_t rule = std::abs(v) - 1;
      auto rhs = Rhs(rule);
      if (mode_ & kModeSyn) {
        std::string line = "SYN: " + std::to_string(top.item) + " predicts rule " + std::to_string(rule + 1) +
                           " on " + TerminalName(t) + ":";
        // Traced in text order: storage is walked from the end.
        for (size_t j = rhs.size(); j-- > 0;) {
          const int32_t x = static_cast<int16_t>(rhs[j]);
          line += " " + (x < 0 ? "{" + std::to_string(-x) + "}"
                               : x <= g_->nTerminals ? TerminalName(x) : std::to_string(x));
        }
        if (rhs.empty()) line += " (empty)";
        Trace(line);
      }
      for (uint16_t item : rhs) stack.push_back({static_cast<int16_t>(item), rule});
    }
    // An empty stack means the statement was fully accepted.
    return true;
  }

  // Lists every terminal the current stack could accept, deduplicated by description. It returns
  // true so that Run goes on to the next statement.
  bool SyntaxError(const qvproc::Token& cur, int32_t t, const std::vector<Entry>& stack, size_t pos) {
    std::vector<std::string> expected;
    for (int32_t e = 1; e <= g_->nTerminals; ++e) {
      if (!Accepts(stack, e)) continue;
      std::string d = Describe(e);
      if (std::find(expected.begin(), expected.end(), d) == expected.end()) expected.push_back(std::move(d));
    }
    std::string found;
    if (pos >= toks_.size()) found = "the end of the statement";
    else if (t == kEndStmt) found = "';'";
    else found = "\"" + Shown(cur) + "\"";
    std::string text = "Syntax error: found " + found + ", expected ";
    if (expected.empty()) text += "nothing more";
    for (size_t i = 0; i < expected.size(); ++i) {
      // Joins with commas and a final "or", e.g. "a name, ';' or 'OUT'".
      if (i > 0) text += i + 1 == expected.size() ? " or " : ", ";
      text += expected[i];
    }
    text += ".";
    // A data set name with a character a name cannot hold (DATA_LINKS=my-links):
    // say how to write it.
    if (pos < toks_.size() && pos >= 3 && cur.kind != qvproc::TokKind::kQuoted && toks_[pos - 2]->text == "=" &&
        toks_[pos - 1]->kind != qvproc::TokKind::kQuoted) {
      std::string option = toks_[pos - 3]->text;
      for (char& ch : option) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      // Only data set options get the hint: names starting DATA_, or starting OUT but not OUTFLAG.
      if (option.rfind("DATA_", 0) == 0 || (option.rfind("OUT", 0) == 0 && option != "OUTFLAG"))
        text += " A data set name is a word of letters, digits and _ (or lib.member); any other name is a file "
                "path in quotes, with its extension, such as " + toks_[pos - 3]->text + "=\"my-links.csv\".";
    }
    Error(cur, text);
    // The statement is abandoned; later statements are checked for syntax only.
    current_ = nullptr;
    return true;
  }

  // Once any error is printed, actions stop for this and every later statement.
  bool syntaxOnly() const { return failed_; }

  // ------------------------------------------------------------ statement state

  void ResetStatement() {
    // Only per-statement state is reset here. failed_, nomem_, lastStmt_, procedure_ and dsInfo_
    // last for the whole run.
    current_ = nullptr;
    nextIsProcedure_ = false;
    numberDest_ = NumberDest::kNone;
    rangeLow_ = rangeHigh_ = 0;
    rangeArgs_ = 0;
    expectDs_ = expectVar_ = dsRefused_ = false;
    listOpen_ = false;
    pendingListDs_ = -1;
    lastKeyword_.clear();
  }

  QvOptSlot* Slot(int32_t s) {
    // Null before a kind-3 action opens a statement, after a failed allocation or syntax error, or
    // for a slot out of range. Actions that use it then do nothing.
    if (!current_ || s < 0 || s >= current_->slotCount) return nullptr;
    return &current_->slots[s];
  }

  void OpenStatement(int32_t rule, int32_t n, size_t pos) {
    const StmtShape& shape = ShapeOf(rule);
    auto* st = static_cast<QvStmt*>(Alloc(sizeof(QvStmt)));
    if (!st) return;
    // Enough slots for both the action's argument and every slot that any reachable action can
    // name. For example, n = 4 and maxSlot = 6 give 7 slots.
    st->slotCount = std::max(n, shape.maxSlot + 1);
    // At least one slot and one flag byte are allocated, even when none are named.
    st->slots = static_cast<QvOptSlot*>(Alloc(sizeof(QvOptSlot) * static_cast<size_t>(std::max(1, st->slotCount))));
    st->flagBytes = shape.maxBit >= 0 ? shape.maxBit / 8 + 1 : 0;
    st->flags = static_cast<uint8_t*>(Alloc(static_cast<size_t>(std::max(1, st->flagBytes))));
    // If an allocation failed, current_ stays null; nomem_ is already set and ends the run.
    if (!st->slots || !st->flags) return;
    const qvproc::Token& kw = pos < toks_.size() ? *toks_[pos] : endTok_;
    // The keyword is the terminal of the token at pos, the one about to be matched when the
    // opening action ran.
    st->keyword = pos < terms_.size() ? terms_[pos] : 0;
    st->line = kw.line;
    st->column = kw.column;
    current_ = st;
    defaultListDs_ = shape.firstListDs;
    // A kind-1 action before the opening marks this statement as the procedure statement. List
    // data sets are looked up in its slots.
    if (nextIsProcedure_) procedure_ = st;
    nextIsProcedure_ = false;
  }

  void CloseStatement() {
    // A list still open is stored before the statement is linked.
    CloseList();
    if (!current_ || nomem_) return;
    // Statements are linked in parse order, and the first becomes ctrl_->firstStmt.
    if (!lastStmt_) ctrl_->firstStmt = current_;
    else lastStmt_->next = current_;
    lastStmt_ = current_;
    current_ = nullptr;
  }

  // ------------------------------------------------------------ actions

  void RunAction(int32_t k, int32_t rule, size_t pos) {
    const int32_t kind = ActionKind(k);
    if (mode_ & kModeSem) {
      std::string line = "SEM: action " + std::to_string(k) + " kind " + std::to_string(kind);
      auto a = ActionArgs(k);
      if (!a.empty()) {
        line += " (";
        for (size_t i = 0; i < a.size(); ++i) line += (i ? "," : "") + std::to_string(a[i]);
        line += ")";
      }
      Trace(line);
    }
    const qvproc::Token& at = pos < toks_.size() ? *toks_[pos] : endTok_;
    switch (kind) {
      case 1: nextIsProcedure_ = true; break;
      case 3: OpenStatement(rule, Arg(k, 0), pos); break;
      case 4: CloseStatement(); break;
      case 5: {
        const int32_t b = Arg(k, 0);
        // Bits are numbered from the most significant bit of byte 0. For example, bit 10 sets 0x20
        // in byte 1 (0x80 >> 2).
        if (current_ && b / 8 < current_->flagBytes) current_->flags[b / 8] |= static_cast<uint8_t>(0x80u >> (b % 8));
        break;
      }
      case 6:
        // The next number token is stored in slot Arg 0.
        numberDest_ = NumberDest::kSlot;
        numberSlot_ = Arg(k, 0);
        break;
      case 8: OpenList(Arg(k, 0), Arg(k, 1)); break;
      // The next name token is collected for the following list element.
      case 9: expectVar_ = true; break;
      case 10: ListElement(Arg(k, 0), at); break;
      // The next name is a data set name. dsOption_ is built as "KEYWORD OPTION=" from the
      // statement's keyword and the last keyword matched, and OpenDataSet passes it on.
      case 15:
        expectDs_ = true;
        dsRefused_ = false;
        dsName_.clear();
        dsOption_.clear();
        if (current_ != nullptr) dsOption_.append(TerminalName(current_->keyword)).append(1, ' ');
        dsOption_.append(lastKeyword_).append(1, '=');
        break;
      case 17: OpenDataSet(Arg(k, 0), Arg(k, 1), at); break;
      case 19: NumberStep(Arg(k, 0), Arg(k, 1), at); break;
      case 20:
        // One argument gives a minimum only. Two give inclusive bounds. The check applies to the
        // next number only.
        rangeArgs_ = static_cast<int32_t>(ActionArgs(k).size());
        rangeLow_ = Arg(k, 0);
        rangeHigh_ = Arg(k, 1);
        break;
      // Selects the procedure slot that holds the data set of the next list. OpenList uses it
      // once.
      case 32: pendingListDs_ = Arg(k, 0); break;
      case 33:
        if (QvOptSlot* s = Slot(Arg(k, 0))) {
          s->set = 1;
          // A constant from the grammar, stored as the slot's number.
          s->v.number = Arg(k, 1);
        }
        break;
      // Argument 1 rejects parenthesised data set options. dsRefused_ then makes OpenDataSet skip
      // this data set.
      case 36:
        if (Arg(k, 0) == 1) {
          dsRefused_ = true;
          Error(at, "Data set options in parentheses are not supported (data set " + dsName_ + ").");
        }
        break;
      default: break;
    }
  }

  // A matched token with the pending action state.
  void Consume(int32_t t, const qvproc::Token& tok) {
    // Remembers the last word keyword matched (not a token class or the end marker). It is used
    // for dsOption_ and range messages.
    if (t > g_->nTokenClasses && t != g_->nTerminals && std::isalpha(static_cast<unsigned char>(TerminalName(t)[0])))
      lastKeyword_ = TerminalName(t);
    // After a kind-15 action, the next name-like or quoted token is the data set name. A quoted
    // name is re-quoted so that the host sees it as a path.
    if (expectDs_ && (t == kNamex || t == kVliteral || t == kCompound || t == kFmt || t == kQs)) {
      expectDs_ = false;
      dsName_ = t == kQs ? Quoted(tok) : tok.text;
      dsTok_ = tok;
      return;
    }
    // After a kind-9 action, a name or name literal is queued for ListElement.
    if (expectVar_ && (t == kNamex || t == kVliteral)) {
      expectVar_ = false;
      names_.push_back(tok);
      return;
    }
    if (IsNumberClass(t)) Number(tok);
  }

  // Wraps the text in its own quote character (' when it has none) and doubles any inner quote.
  // For example, it's in single quotes becomes 'it''s'.
  static std::string Quoted(const qvproc::Token& tok) {
    std::string s(1, tok.quote ? tok.quote : '\'');
    for (char c : tok.text) {
      s += c;
      if (c == s[0]) s += c;
    }
    return s + s[0];
  }

  void Number(const qvproc::Token& tok) {
    const double v = std::strtod(tok.text.c_str(), nullptr);
    if (rangeArgs_ > 0) {
      // Compares the double with the integer bounds. NaN fails every comparison, so it is tested
      // on its own. With bounds (1, 10), the value 12 gives "between 1 and 10".
      const bool low = v < rangeLow_, high = rangeArgs_ > 1 && v > rangeHigh_;
      if (low || high || std::isnan(v)) {
        std::string opt = lastKeyword_.empty() ? "" : " of " + lastKeyword_;
        Error(tok, "The value " + tok.text + opt + " is out of range: it must be " +
                       (rangeArgs_ > 1 ? "between " + std::to_string(rangeLow_) + " and " + std::to_string(rangeHigh_)
                                       : "at least " + std::to_string(rangeLow_)) +
                       ".");
      }
      // The range applies to a single number and is cleared here.
      rangeArgs_ = 0;
    }
    // The destination set by a kind-6 or kind-19 action receives this one number, then is cleared
    // below.
    switch (numberDest_) {
      case NumberDest::kSlot:
        if (QvOptSlot* s = Slot(numberSlot_)) {
          s->set = 1;
          s->v.number = v;
        }
        break;
      case NumberDest::kStart: item_.start = v; break;
      case NumberDest::kEnd:
        item_.end = v;
        item_.hasEnd = true;
        break;
      case NumberDest::kStep:
        item_.step = v;
        item_.hasStep = true;
        break;
      case NumberDest::kNone: break;
    }
    numberDest_ = NumberDest::kNone;
  }

  // ------------------------------------------------------------ data sets

  void OpenDataSet(int32_t slot, int32_t direction, const qvproc::Token& at) {
    // Nothing is opened when the options were refused or no name was matched after the kind-15
    // action.
    if (dsRefused_ || dsName_.empty()) return;
    bool outOfMemory = false;
    QvDataSet* ds = qvproc::OpenDataSet(dsName_, direction == 1, dsOption_, &outOfMemory);
    if (!ds) {
      failed_ = true;  // the host has printed why, naming the data set
      if (outOfMemory) nomem_ = true;
      (void)at;
      return;
    }
    // The name as written is kept under the handle, for later messages about its variables.
    dsInfo_[ds].name = dsName_;
    if (QvOptSlot* s = Slot(slot)) {
      s->set = 1;
      s->v.handle = ds;
      // The slot now carries a handle, not a list of items.
      s->items = nullptr;
    }
  }

  DsInfo* ListDataSet(const qvproc::Token& at) {
    // The list's data set is the handle in slot listDs_ of the procedure statement. Without one,
    // no variable can be resolved.
    if (listDs_ < 0 || !procedure_ || listDs_ >= procedure_->slotCount || !procedure_->slots[listDs_].set ||
        !procedure_->slots[listDs_].v.handle) {
      Error(at, "The variable " + Shown(at) + " cannot be looked up: its list belongs to a data set that is not given.");
      return nullptr;
    }
    auto* ds = static_cast<QvDataSet*>(procedure_->slots[listDs_].v.handle);
    DsInfo& info = dsInfo_[ds];
    info.handle = ds;
    // Variables are read once per handle: the count from xvallvr, then each of 1..n from xvname.
    if (!info.loaded) {
      int32_t n = 0;
      if (qvproc::ds::xvallvr(ds, &n) < 0) {
        Error(at, "The variables of data set " + info.name + " cannot be read.");
        return nullptr;
      }
      for (int32_t i = 1; i <= n; ++i) {
        QvVarDesc d;
        if (qvproc::ds::xvname(ds, i, &d) < 0) {
          Error(at, "The variables of data set " + info.name + " cannot be read.");
          return nullptr;
        }
        info.vars.push_back({std::string(d.name, static_cast<size_t>(d.nameLen)), d.type});
        info.byName.emplace(Upper(info.vars.back().name), i);
      }
      info.loaded = true;
    }
    return &info;
  }

  // ------------------------------------------------------------ lists

  enum class NumberDest { kNone, kSlot, kStart, kEnd, kStep };

  // One number-list item: start [TO end] [BY step]. bad is set for an unsupported BY so that
  // ExpandItem adds nothing.
  struct Item {
    double start = 0, end = 0, step = 1;
    bool hasEnd = false, hasStep = false, bad = false;
  };

  void OpenList(int32_t slot, int32_t type) {
    // A new list first stores any list still open.
    CloseList();
    listOpen_ = true;
    listSlot_ = slot;
    listType_ = type;
    // A data set chosen by a kind-32 action wins over the statement's default, for this list only.
    listDs_ = pendingListDs_ >= 0 ? pendingListDs_ : defaultListDs_;
    pendingListDs_ = -1;
    varItems_.clear();
    numItems_.clear();
    names_.clear();
    listTooLong_ = false;
  }

  // Copies the gathered items into the list's slot. Type 4 lists hold doubles; others hold int32
  // variable numbers.
  void CloseList() {
    if (!listOpen_) return;
    listOpen_ = false;
    QvOptSlot* s = Slot(listSlot_);
    if (!s) return;
    const bool numbers = listType_ == 4;
    const size_t count = numbers ? numItems_.size() : varItems_.size();
    void* items = nullptr;
    // An empty list still marks the slot set, with count 0 and null items.
    if (count > 0) {
      const size_t bytes = numbers ? count * sizeof(double) : count * sizeof(int32_t);
      items = Alloc(bytes);
      // If the copy cannot be allocated, the slot is left untouched; nomem_ then ends the run.
      if (!items) return;
      std::memcpy(items, numbers ? static_cast<const void*>(numItems_.data()) : varItems_.data(), bytes);
    }
    s->set = 1;
    s->v.number = 0;
    s->v.count = static_cast<int32_t>(count);
    s->items = items;
  }

  bool AddCount(size_t more, const qvproc::Token& at) {
    const size_t have = listType_ == 4 ? numItems_.size() : varItems_.size();
    // The limit counts the whole list, and the error is printed once per list.
    if (static_cast<int64_t>(have + more) > kMaxListElements) {
      if (!listTooLong_) Error(at, "The list has more than " + std::to_string(kMaxListElements) + " elements.");
      listTooLong_ = true;
      return false;
    }
    return true;
  }

  static int32_t FindVar(const DsInfo& info, const std::string& name) {
    // Case-insensitive. 0 means not found, since variable numbers start at 1.
    auto it = info.byName.find(Upper(name));
    return it == info.byName.end() ? 0 : it->second;
  }

  void AddVar(const DsInfo& info, int32_t number, const qvproc::Token& at) {
    const DsInfo::Var& v = info.vars[static_cast<size_t>(number - 1)];
    // List type 1 takes numeric variables only.
    if (listType_ == 1 && v.type != QV_VAR_NUMERIC) {
      // The data set layer names the value that made the variable text, with
      // its row, as it does when a reader binds the variable as numbers.
      const std::string why = qvproc::ds::NotNumericText(info.handle, number);
      Error(at, why.empty() ? "Variable " + v.name + " of data set " + info.name + " is not numeric." : why);
      return;
    }
    if (!AddCount(1, at)) return;
    varItems_.push_back(number);
  }

  void ListElement(int32_t form, const qvproc::Token& at) {
    // The queued names are taken even when no list is open, so they never carry over into the next
    // element.
    std::vector<qvproc::Token> names;
    names.swap(names_);
    if (!listOpen_) return;
    // Errors about the data set point at the first name, or at the current token when there are
    // none.
    const qvproc::Token& first = names.empty() ? at : names.front();
    DsInfo* info = ListDataSet(first);
    if (!info) return;
    auto need = [&](const qvproc::Token& tok) -> int32_t {
      const int32_t n = FindVar(*info, tok.text);
      if (n == 0) Error(tok, "Variable " + tok.text + " is not found in data set " + info->name + ".");
      return n;
    };
    const int32_t nvars = static_cast<int32_t>(info->vars.size());
    switch (form) {
      case 1:
        if (names.size() == 1) {
          if (int32_t n = need(names[0])) AddVar(*info, n, names[0]);
        }
        break;
      case 2: {  // x1-x5: the numbered names between two names of one prefix
        // Both ends need the same prefix, ignoring case, and a non-decreasing number. For example,
        // x1-x5 adds x1 to x5, and the count of 5 is checked before any is added. Generated names
        // have no leading zeros, so x01-x03 looks up x1, x2, x3.
        if (names.size() != 2) break;
        std::string p1, p2;
        long long a = 0, b = 0;
        if (!SplitNumbered(names[0].text, &p1, &a) || !SplitNumbered(names[1].text, &p2, &b) ||
            Upper(p1) != Upper(p2) || a > b) {
          Error(names[0], "The range " + names[0].text + "-" + names[1].text +
                              " is not a numbered range such as x1-x5.");
          break;
        }
        if (!AddCount(static_cast<size_t>(b - a + 1), names[0])) break;
        for (long long i = a; i <= b; ++i) {
          qvproc::Token t = names[0];
          t.text = p1 + std::to_string(i);
          if (int32_t n = need(t)) AddVar(*info, n, names[0]);
        }
        break;
      }
      case 3:
      case 4:
      case 5: {  // a--b by position, of any type / numeric / character
        if (names.size() != 2) break;
        // Ranges by position in data set order. Forms 4 and 5 silently skip variables of the other
        // type.
        const int32_t a = need(names[0]), b = need(names[1]);
        if (!a || !b) break;
        if (a > b) {
          Error(names[0], "Variable " + names[1].text + " comes before " + names[0].text + " in data set " +
                              info->name + ".");
          break;
        }
        for (int32_t i = a; i <= b; ++i) {
          const int32_t type = info->vars[static_cast<size_t>(i - 1)].type;
          if ((form == 4 && type != QV_VAR_NUMERIC) || (form == 5 && type != QV_VAR_CHARACTER)) continue;
          AddVar(*info, i, names[0]);
        }
        break;
      }
      case 6: {  // prefix:
        // Adds every variable whose name begins with the prefix, ignoring case, in data set order.
        if (names.size() != 1) break;
        const std::string p = Upper(names[0].text);
        bool any = false;
        for (int32_t i = 1; i <= nvars; ++i) {
          if (Upper(info->vars[static_cast<size_t>(i - 1)].name).compare(0, p.size(), p) != 0) continue;
          any = true;
          AddVar(*info, i, names[0]);
        }
        if (!any) Error(names[0], "No variable of data set " + info->name + " begins with " + names[0].text + ".");
        break;
      }
      case 7:
      case 8:
      case 9:
        // Every variable of the data set: form 7 numeric ones, 8 character ones, 9 all.
        for (int32_t i = 1; i <= nvars; ++i) {
          const int32_t type = info->vars[static_cast<size_t>(i - 1)].type;
          if ((form == 7 && type != QV_VAR_NUMERIC) || (form == 8 && type != QV_VAR_CHARACTER)) continue;
          AddVar(*info, i, at);
        }
        break;
      default: break;
    }
  }

  // Splits off trailing digits. The prefix must be non-empty and have 1 to 9 digits after it:
  // "abc12" gives "abc" and 12, while "12" fails.
  static bool SplitNumbered(const std::string& name, std::string* prefix, long long* number) {
    size_t i = name.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(name[i - 1]))) --i;
    if (i == 0 || i == name.size() || name.size() - i > 9) return false;
    *prefix = name.substr(0, i);
    *number = std::atoll(name.c_str() + i);
    return true;
  }

  void NumberStep(int32_t step, int32_t value, const qvproc::Token& at) {
    // Steps of one number item: 1 starts it, 2 marks TO, 3 marks BY, 4 expands it, 5 rejects an
    // unsupported BY.
    switch (step) {
      case 1:
        item_ = Item{};
        itemTok_ = at;
        numberDest_ = NumberDest::kStart;
        break;
      case 2: numberDest_ = NumberDest::kEnd; break;
      case 3: numberDest_ = NumberDest::kStep; break;
      case 5:
        item_.bad = true;
        Error(at, std::string("BY ") + (value == 99 ? "ALT" : "with a name") +
                      " is not supported in a number list; give the step as a number.");
        break;
      case 4: ExpandItem(itemTok_); break;
      default: break;
    }
  }

  void ExpandItem(const qvproc::Token& at) {
    if (!listOpen_ || item_.bad) return;
    if (!item_.hasEnd) {
      if (AddCount(1, at)) numItems_.push_back(item_.start);
      return;
    }
    // Without BY, the step is +1 or -1 toward the end.
    const double step = item_.hasStep ? item_.step : (item_.end >= item_.start ? 1.0 : -1.0);
    // The number of steps from start to end. A negative span means the step points away from the
    // end.
    const double span = (item_.end - item_.start) / step;
    if (step == 0 || !std::isfinite(span) || span < -1e-9) {
      Error(at, "The number list item " + FormatNumber(item_.start) + " TO " + FormatNumber(item_.end) + " BY " +
                    FormatNumber(step) + " has no elements.");
      return;
    }
    // The tolerance absorbs rounding: 1 TO 2 BY 0.1 gives a span just under 10, and so 11
    // elements.
    const double n = std::floor(span + 1e-9) + 1;
    // A count above the limit is passed as limit + 1, so that the error is printed without
    // converting a huge double to size_t.
    if (n > static_cast<double>(kMaxListElements)) {
      (void)AddCount(static_cast<size_t>(kMaxListElements) + 1, at);
      return;
    }
    if (!AddCount(static_cast<size_t>(n), at)) return;
    // Each element is computed from start, not by adding step repeatedly, so rounding does not
    // build up.
    for (int64_t i = 0; i < static_cast<int64_t>(n); ++i) numItems_.push_back(item_.start + static_cast<double>(i) * step);
  }

  // ------------------------------------------------------------ state

  const QvGrammar* g_;
  ProcControl* ctrl_;
  int32_t mode_;
  QvAllocator* alloc_;
  std::unordered_map<std::string, int32_t> keywords_;
  // Memoized rule lists per nonterminal, and shapes per opening rule.
  std::unordered_map<int32_t, std::vector<int32_t>> rulesOf_;
  std::unordered_map<int32_t, StmtShape> shapes_;
  // Keyed by handle and kept for the whole run, so each data set's variables are read at most
  // once.
  std::map<QvDataSet*, DsInfo> dsInfo_;

  bool failed_ = false, nomem_ = false;
  QvStmt* lastStmt_ = nullptr;
  // The statement opened after a kind-1 action. Its slots hold the data sets that lists resolve
  // against.
  QvStmt* procedure_ = nullptr;

  std::vector<const qvproc::Token*> toks_;
  std::vector<int32_t> terms_;
  qvproc::Token endTok_;

  QvStmt* current_ = nullptr;
  bool nextIsProcedure_ = false;
  NumberDest numberDest_ = NumberDest::kNone;
  int32_t numberSlot_ = 0;
  int32_t rangeArgs_ = 0, rangeLow_ = 0, rangeHigh_ = 0;
  bool expectDs_ = false, expectVar_ = false, dsRefused_ = false;
  std::string dsName_;
  qvproc::Token dsTok_;
  std::string lastKeyword_;
  std::string dsOption_;  // the option of the data set being named, as "NODRIX OUT_NODES="


  bool listOpen_ = false, listTooLong_ = false;
  // listDs_ is the procedure slot of the open list. pendingListDs_ comes from kind 32.
  // defaultListDs_ comes from the statement's shape.
  int32_t listSlot_ = 0, listType_ = 0, listDs_ = -1, pendingListDs_ = -1, defaultListDs_ = -1;
  std::vector<int32_t> varItems_;
  std::vector<double> numItems_;
  std::vector<qvproc::Token> names_;
  Item item_;
  qvproc::Token itemTok_;
};

}  // namespace

// Checks that the grammar is version 1 and that every table it reads is present. Otherwise it
// reports failure through ctrl and the log without parsing.
int32_t ParseStatements(const QvGrammar* g, std::span<const qvproc::Statement> statements, ProcControl* ctrl,
                        int32_t mode, QvAllocator* alloc) {
  if (!ctrl) return QV_ARGERROR;
  if (!g || !alloc || g->version != 1 || !g->ruleRhs || !g->ruleIndex || !g->ruleLhs || !g->predictTable ||
      !g->predictBase || !g->actionKinds || !g->actionArgIndex || !g->actionArgs || !g->tokenNames ||
      !g->tokenNameIndex || !g->tokenMap) {
    ctrl->firstStmt = nullptr;
    ctrl->parseFailed = 1;
    qvk::LogWriteUtf8(std::string(qvproc::SeverityPrefix(qvproc::kSevError)) +
                      "The statement parser was handed no usable grammar.\n");
    return QV_ARGERROR;
  }
  // Allocation failures in the parser's own containers surface as bad_alloc and are reported as
  // QV_NOMEM.
  try {
    Parser p(g, ctrl, mode, alloc);
    return p.Run(statements);
  } catch (const std::bad_alloc&) {
    ctrl->parseFailed = 1;
    qvk::LogWriteUtf8(std::string(qvproc::SeverityPrefix(qvproc::kSevError)) +
                      "Out of memory while parsing the statements.\n");
    return QV_NOMEM;
  }
}

// Parses the statements of the current call with the host interface's allocator. The three
// trailing pointers are not used.
int32_t Run(void* grammar, ProcControl* ctrl, int32_t mode, void*, void*, void*) {
  const qvproc::Call* call = qvproc::CurrentCall();
  if (!ctrl) return QV_ARGERROR;
  if (!call) {
    ctrl->firstStmt = nullptr;
    ctrl->parseFailed = 1;
    return QV_ARGERROR;
  }
  return ParseStatements(static_cast<const QvGrammar*>(grammar), call->statements, ctrl, mode,
                         qvproc::Interface()->allocator);
}

// Registers Run as the host's statement parser.
void Install() { qvproc::SetParser(Run); }

}  // namespace qvparse
