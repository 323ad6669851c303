// A grammar read from its source file and flattened to plain rules.
//
// The reader numbers the symbols the way the parser tables need them: token
// classes from 1 in declaration order, punctuation after them, keywords in
// ascending byte order of their text, the end mark last among the terminals,
// then the nonterminals, the start symbol (left side of the first rule) first.
// Groups, X?, X* and X+ become generated nonterminals after the named ones;
// equal groups share one. Actions are numbered from 1: the declared unused
// ones first, then the others in order of first use in the rule list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nodrixgram {

struct Action {
  int kind = 0;
  std::vector<int> args;
  bool operator==(const Action&) const = default;
};

// One right-side item: a symbol (> 0) or an action (< 0, -k for action k).
struct Rule {
  int lhs = 0;
  std::vector<int> rhs;
  int line = 0;  // source line of the alternative
};

struct Grammar {
  std::vector<std::string> names;  // [symbol], index 0 unused
  int nTokenClasses = 0;
  int nPunct = 0;
  int nKeywords = 0;
  int nTerminals = 0;              // also the end mark's number
  int startSymbol = 0;             // nTerminals + 1
  int nSymbols = 0;                // terminals + nonterminals
  std::vector<Action> actions;     // [k-1]
  int nUnusedActions = 0;
  std::vector<Rule> rules;

  bool isTerminal(int s) const { return s >= 1 && s <= nTerminals; }
  bool isNonterminal(int s) const { return s >= startSymbol && s <= nSymbols; }
  int symbol(const std::string& name) const;  // 0 when unknown
  std::string itemText(int item) const;       // a symbol's name or {k(args)}
  std::string ruleText(std::size_t r) const;  // "lhs : items"
};

// Reads and flattens the grammar in `path`. On failure returns false with a
// message naming the file and line in `error`.
bool ReadGrammar(const std::string& path, Grammar& g, std::string& error);
bool ReadGrammarText(const std::string& text, const std::string& fileName, Grammar& g,
                     std::string& error);

}  // namespace nodrixgram
