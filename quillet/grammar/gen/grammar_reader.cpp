// Reader of the grammar source: tokens, directives, rules with groups and
// repetition, flattened into plain rules (see grammar.h for the numbering).
#include "grammar.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace nodrixgram {

namespace {

// One lexical token. act is filled only for Act tokens and text for the others; a Punct token's
// text is its single character, which isPunct reads.
struct Tok {
  enum Type { End, Directive, Ident, Quoted, EndMark, Act, Punct } type = End;
  std::string text;  // name, quoted contents, directive name, or the punctuation char
  Action act;
  int line = 0;
};

struct Item;
using Seq = std::vector<Item>;

// One right-side element before flattening. alts is used only by Group items, and post is set only
// on Sym or Group items because parseSeq rejects a postfix after an action.
struct Item {
  enum Type { Sym, Act, Group } type = Sym;
  std::string name;  // Sym: symbol name ("$$$" for the end mark, punctuation as its text)
  bool quoted = false;
  Action act;
  std::vector<Seq> alts;  // Group
  char post = 0;          // '?', '*', '+' or 0
  int line = 0;
};

// altLines runs parallel to alts, one entry per alternative as parseAlts records them; flatten
// indexes both with the same position.
struct SourceRule {
  std::string lhs;
  std::vector<Seq> alts;
  std::vector<int> altLines;
  int line = 0;
};

// A flattened item before numbering.
struct FlatItem {
  bool isAction = false;
  std::string sym;
  bool quoted = false;
  Action act;
};

struct FlatRule {
  std::string lhs;
  std::vector<FlatItem> rhs;
  int line = 0;
};

// Runs lex, parse, flatten and number in that order, each step reading what the previous one
// stored. pos_ is the character position during lex and the token index afterwards.
class Reader {
 public:
  Reader(const std::string& text, const std::string& file) : src_(text), file_(file) {}
  bool run(Grammar& g, std::string& error);

 private:
  // Only the first message is kept, so a later failure cannot replace the one that run hands back.
  bool fail(int line, const std::string& msg) {
    if (error_.empty()) error_ = file_ + ":" + std::to_string(line) + ": " + msg;
    return false;
  }
  bool lex();
  bool lexAction(Tok& t);
  bool parse();
  bool parseDirective();
  bool parseRule();
  bool parseAlts(std::vector<Seq>& alts, std::vector<int>* lines);
  bool parseSeq(Seq& seq);
  // lex always appends an End token and no parse step advances past it, so peek stays within
  // toks_.
  const Tok& peek() const { return toks_[pos_]; }
  bool isPunct(char c) const { return peek().type == Tok::Punct && peek().text[0] == c; }

  bool flatten();
  bool flattenSeq(const Seq& seq, const std::string& owner, std::vector<FlatItem>& out);
  bool baseOf(const Item& it, const std::string& owner, std::string& name);
  std::string makeGenerated(const std::string& key, const std::string& name,
                            std::vector<std::vector<FlatItem>> alts, int line);
  static std::string seqKey(const std::vector<FlatItem>& s);
  bool number(Grammar& g);

  std::string src_, file_, error_;
  std::vector<Tok> toks_;
  std::size_t pos_ = 0;

  // The declaration lists in source order; repeated directives append to them.
  std::vector<std::string> tokenClasses_, punct_, keywords_;
  std::string endMark_;
  std::vector<Action> unused_;
  std::vector<SourceRule> source_;

  // named_ and generated_ hold the flattened rules. genByKey_ maps a structural key to the
  // generated name that owns it, genOrder_ keeps creation order for numbering, and groupCount_ is
  // the per-owner counter behind names like expr#1.
  std::vector<FlatRule> named_, generated_;
  std::map<std::string, std::string> genByKey_;
  std::vector<std::string> genOrder_;
  std::map<std::string, int> groupCount_;
};

// Accepts {k} or {k(a,b,...)} with blanks between parts: "{3( 1, 2 )}" gives kind 3 with args
// {1,2}. A kind of 0 is rejected.
bool Reader::lexAction(Tok& t) {
  // At '{': {k} or {k(a,b,...)}, blanks allowed between the parts.
  std::size_t i = pos_;  // pos_ is reused as the character position while lexing
  auto skip = [&] { while (i < src_.size() && (src_[i] == ' ' || src_[i] == '\t')) ++i; };
  auto number = [&](int& v) {
    skip();
    if (i >= src_.size() || !std::isdigit(static_cast<unsigned char>(src_[i]))) return false;
    long n = 0;
    while (i < src_.size() && std::isdigit(static_cast<unsigned char>(src_[i]))) {
      n = n * 10 + (src_[i++] - '0');
      // Stopping at 65534 rejects large numbers as soon as they are passed, so n never overflows.
      if (n > 65534) return false;
    }
    v = static_cast<int>(n);
    return true;
  };
  ++i;
  if (!number(t.act.kind) || t.act.kind == 0) return fail(t.line, "bad action: kind expected");
  skip();
  if (i < src_.size() && src_[i] == '(') {
    ++i;
    for (;;) {
      int v = 0;
      if (!number(v)) return fail(t.line, "bad action: argument expected");
      t.act.args.push_back(v);
      skip();
      if (i < src_.size() && src_[i] == ',') { ++i; continue; }
      if (i < src_.size() && src_[i] == ')') { ++i; break; }
      return fail(t.line, "bad action: ',' or ')' expected");
    }
    skip();
  }
  if (i >= src_.size() || src_[i] != '}') return fail(t.line, "bad action: '}' expected");
  // lex resumes at the character after '}'.
  pos_ = i + 1;
  return true;
}

// Lines are counted only at '\n', and '#' starts a comment running to the end of the line.
bool Reader::lex() {
  int line = 1;
  pos_ = 0;
  while (pos_ < src_.size()) {
    char c = src_[pos_];
    if (c == '\n') { ++line; ++pos_; continue; }
    if (std::isspace(static_cast<unsigned char>(c))) { ++pos_; continue; }
    if (c == '#') {
      while (pos_ < src_.size() && src_[pos_] != '\n') ++pos_;
      continue;
    }
    Tok t;
    t.line = line;
    // A '%' is skipped and the name after it becomes a directive; a bare '%' is an error.
    // Identifiers start with a letter or '_'.
    if (c == '%' || c == '_' || std::isalpha(static_cast<unsigned char>(c))) {
      std::size_t b = pos_ + (c == '%');
      std::size_t e = b;
      while (e < src_.size() && (src_[e] == '_' || std::isalnum(static_cast<unsigned char>(src_[e])))) ++e;
      if (e == b) return fail(line, "name expected after '%'");
      t.type = c == '%' ? Tok::Directive : Tok::Ident;
      t.text = src_.substr(b, e - b);
      pos_ = e;
    } else if (c == '"') {
      std::size_t e = src_.find('"', pos_ + 1);
      // A newline before the closing quote means the terminal spans lines, which is rejected; ""
      // is rejected as empty.
      if (e == std::string::npos || e == pos_ + 1 || src_.find('\n', pos_) < e)
        return fail(line, "unterminated or empty quoted terminal");
      t.type = Tok::Quoted;
      t.text = src_.substr(pos_ + 1, e - pos_ - 1);
      pos_ = e + 1;
    } else if (src_.compare(pos_, 3, "$$$") == 0) {
      t.type = Tok::EndMark;
      t.text = "$$$";
      pos_ += 3;
    } else if (c == '{') {
      t.type = Tok::Act;
      if (!lexAction(t)) return false;
    } else if (std::string(":|;()*+?").find(c) != std::string::npos) {
      t.type = Tok::Punct;
      t.text = std::string(1, c);
      ++pos_;
    } else {
      return fail(line, std::string("unexpected character '") + c + "'");
    }
    toks_.push_back(std::move(t));
  }
  // The End token carries the last line, so errors at the end of the file still name a line.
  Tok end;
  end.line = line;
  toks_.push_back(end);
  // From here on pos_ indexes toks_ for the parser.
  pos_ = 0;
  return true;
}

bool Reader::parseDirective() {
  const Tok d = toks_[pos_++];
  // Takes tokens while they have the wanted type. An empty list such as "%tokens ;" is allowed,
  // and a token of another type makes the ';' check below fail.
  auto names = [&](std::vector<std::string>& out, Tok::Type type) {
    while (peek().type == type) out.push_back(toks_[pos_++].text);
    return true;
  };
  if (d.text == "tokens") {
    names(tokenClasses_, Tok::Ident);
  } else if (d.text == "punct") {
    names(punct_, Tok::Quoted);
  } else if (d.text == "keywords") {
    names(keywords_, Tok::Ident);
  } else if (d.text == "end") {
    if (peek().type != Tok::EndMark) return fail(d.line, "%end takes $$$");
    // A second %end replaces the earlier end mark.
    endMark_ = toks_[pos_++].text;
  } else if (d.text == "unused") {
    while (peek().type == Tok::Act) unused_.push_back(toks_[pos_++].act);
  } else {
    return fail(d.line, "unknown directive %" + d.text);
  }
  if (!isPunct(';')) return fail(peek().line, "';' expected to end %" + d.text);
  ++pos_;
  return true;
}

// Stops without consuming at the first token that cannot begin an item ('|', ';', ')', ':', a
// directive or End) and leaves the check to the caller, so an empty sequence is an empty
// alternative.
bool Reader::parseSeq(Seq& seq) {
  for (;;) {
    const Tok& t = peek();
    Item it;
    it.line = t.line;
    if (t.type == Tok::Ident) {
      it.type = Item::Sym;
      it.name = t.text;
      ++pos_;
    } else if (t.type == Tok::Quoted || t.type == Tok::EndMark) {
      it.type = Item::Sym;
      it.name = t.text;
      it.quoted = t.type == Tok::Quoted;
      ++pos_;
    } else if (t.type == Tok::Act) {
      it.type = Item::Act;
      it.act = t.act;
      ++pos_;
    } else if (t.type == Tok::Punct && t.text == "(") {
      ++pos_;
      it.type = Item::Group;
      if (!parseAlts(it.alts, nullptr)) return false;
      if (!isPunct(')')) return fail(peek().line, "')' expected to close a group");
      ++pos_;
    } else {
      return true;
    }
    // Only one postfix is taken; a second one is left for the caller, whose ';' or ')' check then
    // fails.
    if (peek().type == Tok::Punct && std::string("?*+").find(peek().text[0]) != std::string::npos) {
      if (it.type == Item::Act) return fail(it.line, "an action cannot be repeated or optional");
      it.post = peek().text[0];
      ++pos_;
    }
    seq.push_back(std::move(it));
  }
}

bool Reader::parseAlts(std::vector<Seq>& alts, std::vector<int>* lines) {
  for (;;) {
    // The line is that of the token opening the alternative; an empty alternative gets the line of
    // the '|' or ';' that ends it.
    if (lines) lines->push_back(peek().line);
    Seq s;
    if (!parseSeq(s)) return false;
    alts.push_back(std::move(s));
    if (!isPunct('|')) return true;
    ++pos_;
  }
}

bool Reader::parseRule() {
  const Tok& t = peek();
  // The lower-case first letter is the same test number uses to tell nonterminal references from
  // terminals.
  if (t.type != Tok::Ident || !std::islower(static_cast<unsigned char>(t.text[0])))
    return fail(t.line, "a rule must begin with a nonterminal name (lower case)");
  SourceRule r;
  r.lhs = t.text;
  r.line = t.line;
  ++pos_;
  if (!isPunct(':')) return fail(peek().line, "':' expected after " + r.lhs);
  ++pos_;
  if (!parseAlts(r.alts, &r.altLines)) return false;
  if (!isPunct(';')) return fail(peek().line, "';' or '|' expected in the rule for " + r.lhs);
  ++pos_;
  source_.push_back(std::move(r));
  return true;
}

bool Reader::parse() {
  while (peek().type != Tok::End) {
    if (peek().type == Tok::Directive) {
      if (!parseDirective()) return false;
    } else if (!parseRule()) {
      return false;
    }
  }
  if (source_.empty()) return fail(peek().line, "no rules");
  return true;
}

// Builds the structural key of a flattened sequence, each item followed by a blank and quoted
// symbols kept in quotes, so an identifier x and the punctuation "x" differ: a, "+", {2(5)} give a
// "+" {2,5} followed by a blank.
std::string Reader::seqKey(const std::vector<FlatItem>& s) {
  std::string k;
  for (const FlatItem& f : s) {
    if (f.isAction) {
      k += "{" + std::to_string(f.act.kind);
      for (int a : f.act.args) k += "," + std::to_string(a);
      k += "}";
    } else {
      k += (f.quoted ? "\"" + f.sym + "\"" : f.sym);
    }
    k += ' ';
  }
  return k;
}

// When the key is known, the earlier name is returned and alts is discarded; otherwise the rules
// are added under the new name, all carrying the given line.
std::string Reader::makeGenerated(const std::string& key, const std::string& name,
                                  std::vector<std::vector<FlatItem>> alts, int line) {
  auto it = genByKey_.find(key);
  if (it != genByKey_.end()) return it->second;
  genByKey_[key] = name;
  genOrder_.push_back(name);
  for (auto& a : alts) generated_.push_back(FlatRule{name, std::move(a), line});
  return name;
}

// The single symbol an item stands for, generating a nonterminal for a group.
bool Reader::baseOf(const Item& it, const std::string& owner, std::string& name) {
  if (it.type == Item::Sym) {
    name = it.name;
    return true;
  }
  std::vector<std::vector<FlatItem>> alts;
  std::string key = "(";
  for (const Seq& s : it.alts) {
    std::vector<FlatItem> f;
    if (!flattenSeq(s, owner, f)) return false;
    key += seqKey(f) + "|";
    alts.push_back(std::move(f));
  }
  // The counter advances even when the group turns out to be shared: distinct, equal, distinct
  // groups in expr give expr#1, expr#1, expr#3.
  int n = ++groupCount_[owner];
  name = makeGenerated(key, owner + "#" + std::to_string(n), std::move(alts), it.line);
  return true;
}

// X? becomes a generated X? with the alternatives X and empty. X* becomes X* with X X* and empty.
// X+ becomes X followed by X*, sharing the X* nonterminal with any X* of the same item.
bool Reader::flattenSeq(const Seq& seq, const std::string& owner, std::vector<FlatItem>& out) {
  for (const Item& it : seq) {
    if (it.type == Item::Act) {
      FlatItem f;
      f.isAction = true;
      f.act = it.act;
      out.push_back(f);
      continue;
    }
    std::string base;
    if (!baseOf(it, owner, base)) return false;
    FlatItem b;
    b.sym = base;
    // A group's base is a generated nonterminal, so only a plain symbol can be quoted.
    b.quoted = it.type == Item::Sym && it.quoted;
    if (it.post == 0) {
      out.push_back(b);
    } else if (it.post == '?') {
      FlatItem n;
      n.sym = makeGenerated("?" + seqKey({b}), base + "?", {{b}, {}}, it.line);
      out.push_back(n);
    } else {
      std::string list = base + "*";
      FlatItem n;
      n.sym = list;
      // n already names the list, so the generated rule refers to itself at its end.
      makeGenerated("*" + seqKey({b}), list, {{b, n}, {}}, it.line);
      if (it.post == '+') out.push_back(b);
      out.push_back(n);
    }
  }
  return true;
}

// Each alternative becomes its own rule in source order, so rule 0 is the first alternative of the
// first rule, the start symbol's rule that BuildTables requires.
bool Reader::flatten() {
  std::set<std::string> defined;
  for (const SourceRule& r : source_) {
    // A second rule for the same left side is rejected rather than merged.
    if (!defined.insert(r.lhs).second) return fail(r.line, "second rule for " + r.lhs + "; join the alternatives");
    for (std::size_t a = 0; a < r.alts.size(); ++a) {
      FlatRule f;
      f.lhs = r.lhs;
      f.line = r.altLines[a];
      if (!flattenSeq(r.alts[a], r.lhs, f.rhs)) return false;
      named_.push_back(std::move(f));
    }
  }
  return true;
}

bool Reader::number(Grammar& g) {
  g = Grammar{};
  g.names.push_back("");
  std::map<std::string, int> term, nonterm;
  std::set<std::string> quotedNames;
  auto addTerm = [&](const std::string& n, int line) {
    if (!term.emplace(n, static_cast<int>(g.names.size())).second) return fail(line, "terminal " + n + " declared twice");
    g.names.push_back(n);
    return true;
  };
  for (const auto& n : tokenClasses_) if (!addTerm(n, 1)) return false;
  for (const auto& n : punct_) {
    if (!addTerm(n, 1)) return false;
    quotedNames.insert(n);
  }
  std::vector<std::string> kw = keywords_;
  // Bytes compare as unsigned, so the order does not depend on the signedness of char and bytes
  // from 0x80 up sort after ASCII.
  std::sort(kw.begin(), kw.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
  });
  for (const auto& n : kw) if (!addTerm(n, 1)) return false;
  // The end mark is required and is numbered last, which makes its number equal nTerminals.
  if (endMark_.empty()) return fail(1, "%end missing");
  if (!addTerm(endMark_, 1)) return false;
  g.nTokenClasses = static_cast<int>(tokenClasses_.size());
  g.nPunct = static_cast<int>(punct_.size());
  g.nKeywords = static_cast<int>(kw.size());
  g.nTerminals = static_cast<int>(g.names.size()) - 1;
  g.startSymbol = g.nTerminals + 1;

  // Named nonterminals are numbered by first appearance as a left side, so the first rule's left
  // side gets nTerminals + 1, the start symbol.
  for (const FlatRule& r : named_)
    if (nonterm.emplace(r.lhs, static_cast<int>(g.names.size())).second) g.names.push_back(r.lhs);
  for (const std::string& n : genOrder_) {
    nonterm.emplace(n, static_cast<int>(g.names.size()));
    g.names.push_back(n);
  }
  g.nSymbols = static_cast<int>(g.names.size()) - 1;

  // Actions: the declared unused ones first, then in order of first use.
  g.actions = unused_;
  g.nUnusedActions = static_cast<int>(unused_.size());
  // Equal unused declarations are rejected by comparing each one with all before it.
  for (std::size_t i = 0; i < unused_.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (unused_[i] == unused_[j]) return fail(1, "an unused action is declared twice");

  // Named rules come first and generated ones after, and rule indices keep that order.
  std::vector<FlatRule> all = named_;
  all.insert(all.end(), generated_.begin(), generated_.end());
  for (const FlatRule& fr : all) {
    Rule r;
    r.lhs = nonterm.at(fr.lhs);
    r.line = fr.line;
    for (const FlatItem& f : fr.rhs) {
      if (f.isAction) {
        auto at = std::find(g.actions.begin(), g.actions.end(), f.act);
        // k is the action's position plus 1, or size plus 1 when it is absent and about to be
        // appended. With unused {1} and {2}, a first use of {5} gets k 3, and a use of {2} gets k
        // 2 and fails.
        int k = static_cast<int>(at - g.actions.begin()) + 1;
        if (k <= g.nUnusedActions) return fail(fr.line, "action " + g.itemText(-k) + " is declared unused");
        if (at == g.actions.end()) g.actions.push_back(f.act);
        r.rhs.push_back(-k);
        continue;
      }
      if (f.quoted) {
        // A quoted item must name declared punctuation.
        if (!quotedNames.count(f.sym)) return fail(fr.line, "undeclared punctuation \"" + f.sym + "\"");
        r.rhs.push_back(term.at(f.sym));
        continue;
      }
      // Generated names are recognised by searching the values of genByKey_, because a name such
      // as NAME? begins with an upper-case terminal name and would otherwise be taken for a
      // terminal.
      bool generated = genByKey_.end() != std::find_if(genByKey_.begin(), genByKey_.end(),
          [&](const auto& kv) { return kv.second == f.sym; });
      if (generated || std::islower(static_cast<unsigned char>(f.sym[0]))) {
        auto n = nonterm.find(f.sym);
        if (n == nonterm.end()) return fail(fr.line, "undefined nonterminal " + f.sym);
        r.rhs.push_back(n->second);
        continue;
      }
      auto t = term.find(f.sym);
      // A punctuation name written without quotes is rejected even though term holds it.
      if (t == term.end() || quotedNames.count(f.sym)) return fail(fr.line, "undeclared terminal " + f.sym);
      r.rhs.push_back(t->second);
    }
    g.rules.push_back(std::move(r));
  }
  // Action k is stored as -k in signed 16-bit right-side entries, which bounds the count.
  if (g.actions.size() > 32767) return fail(1, "too many actions");

  // Every nonterminal must be reachable from the start symbol.
  std::vector<bool> seen(g.nSymbols + 1, false);
  // Depth-first walk from the start symbol; each popped nonterminal scans every rule for its own.
  std::vector<int> work{g.startSymbol};
  seen[g.startSymbol] = true;
  while (!work.empty()) {
    int a = work.back();
    work.pop_back();
    for (const Rule& r : g.rules)
      if (r.lhs == a)
        for (int s : r.rhs)
          if (s > 0 && g.isNonterminal(s) && !seen[s]) { seen[s] = true; work.push_back(s); }
  }
  for (int a = g.startSymbol; a <= g.nSymbols; ++a)
    if (!seen[a]) return fail(1, "nonterminal " + g.names[a] + " cannot be reached from " + g.names[g.startSymbol]);
  return true;
}

bool Reader::run(Grammar& g, std::string& error) {
  // The steps short-circuit, and error is written only on failure.
  bool ok = lex() && parse() && flatten() && number(g);
  if (!ok) error = error_;
  return ok;
}

}  // namespace

int Grammar::symbol(const std::string& name) const {
  // Index 0 is the unused slot and is skipped; the search is linear.
  for (std::size_t s = 1; s < names.size(); ++s)
    if (names[s] == name) return static_cast<int>(s);
  return 0;
}

std::string Grammar::itemText(int item) const {
  if (item > 0) {
    // Symbols in the punctuation range are shown quoted, as in the source.
    if (item >= 1 + nTokenClasses && item < 1 + nTokenClasses + nPunct) return "\"" + names[item] + "\"";
    return names[item];
  }
  // An action item -k shows actions[k-1] in its source form, such as {3(1,2)}.
  const Action& a = actions[-item - 1];
  std::string t = "{" + std::to_string(a.kind);
  if (!a.args.empty()) {
    t += "(";
    for (std::size_t i = 0; i < a.args.size(); ++i) t += (i ? "," : "") + std::to_string(a.args[i]);
    t += ")";
  }
  return t + "}";
}

std::string Grammar::ruleText(std::size_t r) const {
  std::string t = names[rules[r].lhs] + " :";
  for (int i : rules[r].rhs) t += " " + itemText(i);
  if (rules[r].rhs.empty()) t += " (empty)";
  return t;
}

bool ReadGrammarText(const std::string& text, const std::string& fileName, Grammar& g,
                     std::string& error) {
  Reader reader(text, fileName);
  return reader.run(g, error);
}

bool ReadGrammar(const std::string& path, Grammar& g, std::string& error) {
  // Binary mode passes the bytes unchanged; a '\r' is then skipped as whitespace by lex.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot be read";
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  return ReadGrammarText(s.str(), path, g, error);
}

}  // namespace nodrixgram
