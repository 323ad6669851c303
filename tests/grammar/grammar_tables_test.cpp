// The generated parser tables: prediction cells against a second, naive LL(1)
// construction from the same grammar source, terminal and keyword numbering,
// action table, repair costs, descriptor layout, and the generator's refusal
// of faulty grammars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "grammar.h"
#include "ll1.h"
#include "nodrix_grammar_tables.h"

using nodrixgram::Grammar;

namespace {

const QvGrammar& G() { return NodrixGrammar; }

const Grammar& Source() {
  static Grammar g = [] {
    Grammar x;
    std::string err;
    if (!nodrixgram::ReadGrammar(NODRIX_GRAMMAR_FILE, x, err)) ADD_FAILURE() << err;
    return x;
  }();
  return g;
}

// Terminals are numbered from 1 while `tokenNameIndex` is zero-based, so terminal t reads slot
// t-1. Each name is stored as one length byte followed by that many characters, with no
// terminator. For example, bytes {3,'I','N','T'} give "INT".
std::string TokenName(int t) {
  const uint8_t* p = G().tokenNames + G().tokenNameIndex[t - 1];
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// Rule r's right side as stored: items in reverse order after the count.
std::vector<int> StoredRhs(int r) {
  // `ruleIndex[r]` points at a count word, and the items follow in reverse. Reading from the count
  // down to 1 restores source order, so a stored {3, x, y, z} yields {z, y, x}. The cast to
  // `int16_t` brings back negative items, which stand for action references.
  const uint16_t* p = G().ruleRhs + G().ruleIndex[r];
  std::vector<int> items;
  for (int i = p[0]; i >= 1; --i) items.push_back(static_cast<int16_t>(p[i]));
  return items;
}

// Actions are numbered from 1. The sentinel `QVGRAMMAR_NOARGS` means the action has no arguments.
// Otherwise `actionArgs[at]` holds the argument count and the arguments follow it.
std::vector<int> ActionArgs(int k) {
  uint16_t at = G().actionArgIndex[k - 1];
  if (at == QVGRAMMAR_NOARGS) return {};
  return std::vector<int>(G().actionArgs + at + 1, G().actionArgs + at + 1 + G().actionArgs[at]);
}

// ---------------------------------------------------------------- naive LL(1)

// Textbook construction with plain sets, one symbol at a time, repeated until
// nothing changes; kept deliberately unlike the generator's.
std::map<std::pair<int, int>, std::set<int>> NaiveCells(const Grammar& g) {
  // The result maps each (nonterminal, terminal) pair to a set of signed rule numbers. +(r+1)
  // means the rule was predicted through FIRST, and -(r+1) means it was predicted through FOLLOW
  // because the rule derives the empty string. A set with two or more entries is a conflict.
  std::set<int> nullable;
  std::map<int, std::set<int>> first, follow;
  // Negative items are action references, so they are dropped here. Only grammar symbols take part
  // in FIRST, FOLLOW and nullability.
  auto symbols = [](const nodrixgram::Rule& r) {
    std::vector<int> s;
    for (int i : r.rhs)
      if (i > 0) s.push_back(i);
    return s;
  };
  auto firstOf = [&](int s) -> std::set<int> {
    if (g.isTerminal(s)) return {s};
    return first[s];
  };
  auto isNullable = [&](int s) { return !g.isTerminal(s) && nullable.count(s) > 0; };
  bool changed = true;
  while (changed) {
    changed = false;
    for (const auto& r : g.rules) {
      auto s = symbols(r);
      // `std::all_of` over an empty range is true, so an empty right side makes its left side
      // nullable on the first pass.
      if (!nullable.count(r.lhs) && std::all_of(s.begin(), s.end(), isNullable)) {
        nullable.insert(r.lhs);
        changed = true;
      }
      // Each symbol's FIRST is added in turn, stopping after the first symbol that cannot derive
      // the empty string.
      for (std::size_t i = 0; i < s.size(); ++i) {
        for (int t : firstOf(s[i]))
          if (first[r.lhs].insert(t).second) changed = true;
        if (!isNullable(s[i])) break;
      }
    }
  }
  // FIRST of a symbol string and whether it derives the empty string.
  auto firstOfString = [&](const std::vector<int>& s, std::size_t from, bool& empty) {
    std::set<int> out;
    empty = true;
    for (std::size_t i = from; i < s.size() && empty; ++i) {
      for (int t : firstOf(s[i])) out.insert(t);
      empty = isNullable(s[i]);
    }
    return out;
  };
  // FOLLOW is not seeded with an end marker. The first rule carries terminal 183 explicitly, as
  // the first test checks, so the end marker reaches FOLLOW sets through the ordinary rules.
  changed = true;
  while (changed) {
    changed = false;
    for (const auto& r : g.rules) {
      auto s = symbols(r);
      for (std::size_t i = 0; i < s.size(); ++i) {
        if (g.isTerminal(s[i])) continue;
        bool empty = false;
        std::set<int> add = firstOfString(s, i + 1, empty);
        // When everything after s[i] can vanish, whatever follows the rule's left side also
        // follows s[i].
        if (empty) add.insert(follow[r.lhs].begin(), follow[r.lhs].end());
        for (int t : add)
          if (follow[s[i]].insert(t).second) changed = true;
      }
    }
  }
  std::map<std::pair<int, int>, std::set<int>> cells;
  for (std::size_t r = 0; r < g.rules.size(); ++r) {
    const auto& rule = g.rules[r];
    bool empty = false;
    std::set<int> f = firstOfString(symbols(rule), 0, empty);
    // Rule numbers are shifted up by one so that 0 is free to mean an empty cell in the packed
    // table.
    for (int t : f) cells[{rule.lhs, t}].insert(static_cast<int>(r) + 1);
    if (empty)
      for (int t : follow[rule.lhs]) cells[{rule.lhs, t}].insert(-(static_cast<int>(r) + 1));
  }
  return cells;
}

TEST(GrammarTables, RulesAndActionsMatchTheSource) {
  const Grammar& g = Source();
  ASSERT_EQ(static_cast<int>(g.rules.size()), NodrixGrammarRules);
  ASSERT_EQ(g.startSymbol, G().startSymbol);
  for (int r = 0; r < NodrixGrammarRules; ++r) {
    // `ruleLhs` is stored relative to the start symbol, so the start symbol is added back before
    // comparing with the source numbering.
    EXPECT_EQ(G().ruleLhs[r] + G().startSymbol, g.rules[r].lhs) << "rule " << r;
    EXPECT_EQ(StoredRhs(r), g.rules[r].rhs) << g.ruleText(r);
  }
  // The right sides must be packed back to back from offset 0, with the last rule's count word and
  // items ending exactly at `NodrixGrammarRuleRhsLength`.
  EXPECT_EQ(G().ruleIndex[0], 0);
  const uint16_t* lastCount = G().ruleRhs + G().ruleIndex[NodrixGrammarRules - 1];
  EXPECT_EQ(lastCount + *lastCount + 1, G().ruleRhs + NodrixGrammarRuleRhsLength);
  ASSERT_EQ(static_cast<int>(g.actions.size()), NodrixGrammarActions);
  for (int k = 1; k <= NodrixGrammarActions; ++k) {
    EXPECT_EQ(G().actionKinds[k - 1], g.actions[k - 1].kind) << "action " << k;
    EXPECT_EQ(ActionArgs(k), g.actions[k - 1].args) << "action " << k;
  }
  // Rule 0 is `input` followed by terminal 183, the `$$$` end marker, which is how the end marker
  // reaches FOLLOW sets.
  EXPECT_EQ(g.rules[0].rhs, (std::vector<int>{g.symbol("input"), 183}));
}

TEST(GrammarTables, PredictionTableEqualsNaiveConstruction) {
  const Grammar& g = Source();
  auto cells = NaiveCells(g);
  // Each cell must hold exactly one rule, meaning the naive construction also finds the grammar
  // LL(1). The conflicting nonterminal and terminal are named on failure.
  for (const auto& [key, entries] : cells)
    EXPECT_EQ(entries.size(), 1u) << "naive construction finds a conflict in " << g.names[key.first]
                                  << " on " << g.names[key.second];
  EXPECT_EQ(static_cast<int>(cells.size()), NodrixGrammarPredictEntries);

  // Every (nonterminal, terminal) pair reads back exactly the naive entry.
  for (int a = g.startSymbol; a <= g.nSymbols; ++a) {
    for (int t = 1; t <= g.nTerminals; ++t) {
      auto it = cells.find({a, t});
      // `want` is the single signed entry, or 0 when the naive construction leaves the pair empty.
      // Because of the sign, `QvGrammar_Predict` must also keep FOLLOW-derived predictions
      // negative.
      int want = it == cells.end() ? 0 : *it->second.begin();
      ASSERT_EQ(QvGrammar_Predict(&G(), static_cast<uint16_t>(a), static_cast<uint16_t>(t)), want)
          << g.names[a] << " on " << g.names[t];
    }
  }
  // Every nonzero cell of the packed table is the valid cell of one pair.
  int used = 0;
  // The packed table places each nonterminal's row at an offset given by `predictBase`, so rows
  // overlap. Each nonzero cell must therefore be traced back to its owner.
  for (int i = 0; i < G().predictLength; ++i) {
    int v = G().predictTable[i];
    if (v == 0) continue;
    ++used;
    // The cell's rule gives its row through `ruleLhs`, and subtracting that row's base gives the
    // terminal. For example, a base of 40 and a cell at 45 mean terminal 5. Anything outside
    // 1..nTerminals is a cell no lookup could reach.
    int r = std::abs(v) - 1;
    ASSERT_LT(r, NodrixGrammarRules);
    int row = G().ruleLhs[r];
    int t = i - G().predictBase[row];
    ASSERT_TRUE(t >= 1 && t <= g.nTerminals) << "stray cell " << i;
    auto it = cells.find(std::make_pair(row + g.startSymbol, t));
    EXPECT_TRUE(it != cells.end() && *it->second.begin() == v) << "cell " << i;
  }
  // Together with the per-cell check, equal counts mean the packed table holds no nonzero cell
  // beyond the naive ones.
  EXPECT_EQ(used, NodrixGrammarPredictEntries);
  // `predictLength` must stop on an entry, so no trailing zeros are counted in the used length.
  EXPECT_NE(G().predictTable[G().predictLength - 1], 0) << "used length ends on an entry";
}

// ---------------------------------------------------------------- numbering

TEST(GrammarTables, TerminalNumbering) {
  // Terminals 1–19 are token classes, 20–25 are punctuation, 26–182 are keywords and 183 is `$$$`,
  // as the checks below fix.
  const char* const classes[] = {"ENDJB", "NAMEX", "QS", "INT", "NBR", "COMPOUND", "FMT",
                                 "DATE", "TIME", "DATETIME", "MISSING", "VLITERAL", "CATNAME",
                                 "VORDS", "RESERVED1", "RESERVED2", "RESERVED3", "RESERVED4",
                                 "RESERVED5"};
  const char* const punct[] = {"(", ")", ",", "-", ":", "="};
  ASSERT_EQ(G().nTerminals, 183);
  ASSERT_EQ(G().nTokenClasses, 19);
  for (int t = 1; t <= 19; ++t) EXPECT_EQ(TokenName(t), classes[t - 1]);
  for (int t = 20; t <= 25; ++t) EXPECT_EQ(TokenName(t), punct[t - 20]);
  EXPECT_EQ(TokenName(183), "$$$");
  // `tokenMap` has 192 slots. It maps 0..183 to themselves and the remaining slots to 0.
  for (int i = 0; i < 192; ++i) EXPECT_EQ(G().tokenMap[i], i <= 183 ? i : 0) << i;
}

TEST(GrammarTables, KeywordsInAscendingByteOrder) {
  // The keyword list as the statement language defines it, in its own order.
  const std::string listed =
      "ABS_SUBTRACT ALGORITHM ALL ALT AND ARPACK AUTH BE BETWEEN BETWEEN_HASH BETWEEN_NORM "
      "BICONCOMP BOTH BY BY_CLUSTER CENTRALITY CHAR CHARACTER CHUNKSIZE_NODES CLIQUE CLOSE "
      "CLOSE_NOPATH CLUSTER CLUSTERING_COEF CLUSTER_ID COMMUNITY CONCOMP CORE CYCLE DATA_CHECK "
      "DATA_EM_CONTROL DATA_EM_TEST DATA_LINKS DATA_LINKS_MATRIX DATA_LINKS_MATRIX_VAR "
      "DATA_LINKS_VAR DATA_MATRIX DATA_MATRIX_VAR DATA_NODES DATA_NODES_SUB DATA_NODES_VAR "
      "DBGLEVEL DEGREE DENSE DFS DIAMETER DIAMETER_APPROX DIGRAPH DIRECTED DIRECTION EACH_SOURCE "
      "EIGEN EIGENVECTOR EIGEN_ALGORITHM EIGEN_MAXITER EM_OPERATOR EM_VAR_CONTROL "
      "EM_VAR_CONTROL_ID EM_VAR_TEST EM_VAR_TEST_ID FILTER_SUBGRAPH FROM_ID FROM_LABEL FULL "
      "GET_ALL_CYCLES GET_CYCLE GRAPH_DIRECTION GRAPH_INTERNAL_FORMAT GRID HAS_ALL_CYCLES "
      "HAS_CYCLE HUB ID IGNORE_SELF IN INCLUDE_SELFLINK INFLUENCE LA LABEL LABEL_PROPAGATION "
      "LAYOUT_GRIP LIMIT LINEAR_ASSIGNMENT LINK_REMOVAL_RATIO LM LOGLEVEL LONGEST LOWER "
      "MAXCLIQUES MAXCYCLES MAXITER MAXLENGTH MAXLINKWEIGHT MAXNODEWEIGHT MAXTIME MAX_COMM_SIZE "
      "MAX_DIAMETER MAX_ITERATIONS MINLENGTH MINLINKWEIGHT MINNODEWEIGHT MINSPANTREE MODE "
      "MODULARITY NEIGEN NETFLOW_MINCOST NNODES NO NODRIX NTHREADS NUMERIC OR OUT OUTFLAG "
      "OUT_COMMUNITY OUT_COMM_LINKS OUT_COUNTS OUT_COUNTS1 OUT_COUNTS2 OUT_LEVEL OUT_LINKS "
      "OUT_NODES OUT_OVERLAP PAGERANK PAGERANK_ALPHA PAGERANK_TOL POWER REACH RECURSIVE RELATION "
      "RESOLUTION_LIST SA SHORTEST SHORTPATH SINK_ID SM SOURCE_ID SUMMARY THIN TO TO_ID TO_LABEL "
      "TRANSITIVE_CLOSURE UNDIRECTED UNION_FIND UNWEIGHT UPPER VAR WEIGHT WEIGHT2 WHICH YES ZERO "
      "_ALL_ _CHARACTER_ _CHAR_ _NUMERIC_";
  std::istringstream in(listed);
  std::vector<std::string> expected{std::istream_iterator<std::string>(in), {}};
  ASSERT_EQ(expected.size(), 157u);
  // Comparison is by raw bytes with `memcmp`, and on a common prefix the shorter string sorts
  // first. Since '_' sorts above every capital letter, "CLUSTERING_COEF" precedes "CLUSTER_ID" and
  // "ZERO" precedes "_ALL_", as the checks below confirm.
  std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
    return std::memcmp(a.data(), b.data(), std::min(a.size(), b.size())) < 0 ||
           (std::memcmp(a.data(), b.data(), std::min(a.size(), b.size())) == 0 && a.size() < b.size());
  });
  // The 157 keywords must fill terminals 26 to 182 exactly, in this sorted order.
  for (int t = 26; t <= 182; ++t) EXPECT_EQ(TokenName(t), expected[t - 26]) << "terminal " << t;

  // `num` returns 0 for a name no terminal carries. That makes the ordering checks below fail
  // instead of passing by accident.
  auto num = [](const char* name) {
    for (int t = 1; t <= 183; ++t)
      if (TokenName(t) == name) return t;
    return 0;
  };
  EXPECT_EQ(num("ABS_SUBTRACT"), 26);
  EXPECT_LT(num("CLUSTERING_COEF"), num("CLUSTER_ID"));
  EXPECT_LT(num("OUTFLAG"), num("OUT_COMMUNITY"));
  EXPECT_LT(num("ZERO"), num("_ALL_"));
  EXPECT_EQ(num("_ALL_"), 179);
  EXPECT_EQ(num("_NUMERIC_"), 182);
}

TEST(GrammarTables, EveryKeywordIsTakenBySomeRule) {
  std::set<int> used;
  for (int r = 0; r < NodrixGrammarRules; ++r)
    for (int i : StoredRhs(r))
      if (i > 0) used.insert(i);
  // A keyword that appears in no rule's right side would be declared but never accepted by the
  // grammar.
  for (int t = 26; t <= 182; ++t) EXPECT_TRUE(used.count(t)) << TokenName(t) << " is in no rule";
}

// ---------------------------------------------------------------- actions

TEST(GrammarTables, UnusedActionsFirstAndAllActionsDistinct) {
  struct Want { int kind; std::vector<int> args; };
  // Actions 1–16 must be exactly these kind and argument pairs, in this order, ahead of every
  // action a rule uses.
  const Want unused[16] = {{21, {}},  {10, {10}}, {2, {}},  {29, {0}}, {29, {3}}, {29, {1}},
                           {29, {2}}, {27, {}},   {25, {2}}, {25, {1}}, {16, {1, 1, 1}},
                           {26, {}},  {26, {1}},  {13, {1}}, {13, {2}}, {13, {3}}};
  for (int k = 1; k <= 16; ++k) {
    EXPECT_EQ(G().actionKinds[k - 1], unused[k - 1].kind) << "action " << k;
    EXPECT_EQ(ActionArgs(k), unused[k - 1].args) << "action " << k;
  }
  std::set<int> used;
  for (int r = 0; r < NodrixGrammarRules; ++r)
    for (int i : StoredRhs(r))
      if (i < 0) used.insert(-i);
  for (int k = 1; k <= NodrixGrammarActions; ++k)
    EXPECT_EQ(used.count(k) == 1, k > 16) << "action " << k << (k > 16 ? " unused" : " used");
  std::set<std::pair<int, std::vector<int>>> seen;
  // No two actions may share both kind and arguments, so each distinct action is stored once.
  for (int k = 1; k <= NodrixGrammarActions; ++k)
    EXPECT_TRUE(seen.insert({G().actionKinds[k - 1], ActionArgs(k)}).second) << "action " << k << " repeats";
}

// ---------------------------------------------------------------- repair costs

int Insert(int s) { return G().insertCost[s - 1]; }

// `minStringIndex` is indexed relative to the start symbol. Each entry is a count followed by that
// many terminal numbers.
std::vector<int> MinString(int nt) {
  const uint16_t* p = G().minStrings + G().minStringIndex[nt - G().startSymbol];
  return std::vector<int>(p + 1, p + 1 + p[0]);
}

TEST(GrammarTables, DeleteAndTerminalInsertCosts) {
  const std::map<std::string, std::pair<int, int>> special = {
      {"NAMEX", {50, 1}}, {"QS", {50, 2}},        {"INT", {50, 2}},      {"NBR", {50, 4}},
      {"COMPOUND", {50, 5}}, {"FMT", {50, 3}},    {"DATE", {50, 50}},    {"TIME", {50, 50}},
      {"DATETIME", {50, 50}}, {"MISSING", {50, 50}}, {"$$$", {127, 127}}};
  for (int t = 1; t <= 183; ++t) {
    auto it = special.find(TokenName(t));
    // Terminals not listed in `special` must have delete and insert costs of 10 each.
    auto [del, ins] = it == special.end() ? std::pair<int, int>{10, 10} : it->second;
    EXPECT_EQ(G().deleteCost[t - 1], del) << TokenName(t);
    EXPECT_EQ(Insert(t), ins) << TokenName(t);
  }
  // `deleteCost` runs to 192 entries. Slots past terminal 183 must be zero.
  for (int i = 183; i < 192; ++i) EXPECT_EQ(G().deleteCost[i], 0);
  // Any padding in `NodrixInsertCost` beyond the terminals and nonterminals must be zero, and the
  // array's size must be a multiple of 16.
  for (std::size_t i = NodrixGrammarTerminals + NodrixGrammarNonterminals; i < sizeof NodrixInsertCost; ++i)
    EXPECT_EQ(NodrixInsertCost[i], 0);
  EXPECT_EQ(sizeof NodrixInsertCost % 16, 0u);
}

// Each nonterminal's cost is the least over its rules (capped), and its
// least-cost string costs exactly that and comes from the first such rule.
TEST(GrammarTables, NonterminalCostsAndLeastCostStrings) {
  const Grammar& g = Source();
  for (int a = g.startSymbol; a <= g.nSymbols; ++a) {
    // The strict `<` keeps the earliest rule among those tied for least cost. That rule is the one
    // the least-cost string must follow.
    int best = 1 << 30, firstBest = -1;
    for (std::size_t r = 0; r < g.rules.size(); ++r) {
      if (g.rules[r].lhs != a) continue;
      int c = 0;
      // Actions cost nothing. Nonterminal costs are read from the table itself, so this checks the
      // table's consistency one level deep rather than rerunning the cost fixpoint.
      for (int s : g.rules[r].rhs)
        if (s > 0) c += Insert(s);
      if (c < best) { best = c; firstBest = static_cast<int>(r); }
    }
    ASSERT_GE(firstBest, 0);
    EXPECT_EQ(Insert(a), std::min(best, 127)) << g.names[a];
    std::vector<int> s = MinString(a);
    // When the cost reaches the 127 ceiling, the least-cost string is not checked against it.
    if (best > 127 || Insert(a) == 127) continue;
    int sum = 0;
    for (int t : s) {
      ASSERT_TRUE(g.isTerminal(t)) << g.names[a];
      sum += Insert(t);
    }
    EXPECT_EQ(sum, Insert(a)) << g.names[a];
    // The string begins with what the first least-cost rule begins with.
    for (int item : g.rules[firstBest].rhs) {
      if (item < 0) continue;
      if (g.isTerminal(item)) {
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.front(), item) << g.names[a];
      } else if (!MinString(item).empty()) {
        EXPECT_EQ(s.front(), MinString(item).front()) << g.names[a];
      } else {
        continue;
      }
      break;
    }
  }
  auto nt = [&](const char* n) { return g.symbol(n); };
  int namex = g.symbol("NAMEX"), intTok = g.symbol("INT");
  // These spot values pin concrete cases: `ds` costs 1 via NAMEX, `numbers` costs 2 via INT,
  // `vars` derives the empty string at cost 0, and `statement` costs 10 via NODRIX.
  EXPECT_EQ(Insert(nt("ds")), 1);
  EXPECT_EQ(MinString(nt("ds")), std::vector<int>{namex});
  EXPECT_EQ(Insert(nt("num")), 2);
  EXPECT_EQ(Insert(nt("numbers")), 2);
  EXPECT_EQ(MinString(nt("numbers")), std::vector<int>{intTok});
  EXPECT_EQ(Insert(nt("vars")), 0);
  EXPECT_TRUE(MinString(nt("vars")).empty());
  EXPECT_EQ(Insert(nt("statement")), 10);
  EXPECT_EQ(MinString(nt("statement")), std::vector<int>{g.symbol("NODRIX")});
  EXPECT_EQ(Insert(g.startSymbol), 127);
  EXPECT_TRUE(MinString(g.startSymbol).empty()) << "the start symbol exceeds the ceiling";
  // No stored string may run past `minStringsLength`.
  const uint16_t* last = G().minStrings + G().minStringsLength;
  for (int a = g.startSymbol; a <= g.nSymbols; ++a) {
    const uint16_t* p = G().minStrings + G().minStringIndex[a - g.startSymbol];
    EXPECT_LE(p + 1 + p[0], last);
  }
}

// ---------------------------------------------------------------- descriptor

template <typename T>
T At(std::size_t off) {
  // The value is copied with `memcpy` from a byte offset into the descriptor, so unaligned offsets
  // and type punning cause no trouble.
  T v;
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(&G()) + off, sizeof v);
  return v;
}

TEST(GrammarDescriptor, ByteLayout) {
  // The descriptor must be exactly 328 bytes, with the fields at the fixed offsets asserted below.
  ASSERT_EQ(sizeof(QvGrammar), 328u);
  EXPECT_EQ(At<uint16_t>(0x00), 1);
  EXPECT_EQ(At<uint16_t>(0x02), 184);
  EXPECT_EQ(At<uint16_t>(0x04), 183);
  EXPECT_EQ(At<uint16_t>(0x06), sizeof NodrixPredictTable / sizeof NodrixPredictTable[0]);
  // The fifteen table pointers must sit at 8-byte steps from 0x08, in this order, and equal the
  // addresses of the generated arrays.
  const void* tables[15] = {NodrixRuleRhs,        NodrixRuleIndex,      NodrixRuleLhs,
                            NodrixPredictTable,   NodrixPredictBase,    NodrixActionKinds,
                            NodrixActionArgIndex, NodrixActionArgs,     NodrixTokenNames,
                            NodrixTokenNameIndex, NodrixTokenMap,       NodrixDeleteCost,
                            NodrixInsertCost,     NodrixMinStringIndex, NodrixMinStrings};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(At<const void*>(0x08 + 8 * i), tables[i]) << "pointer " << i;
  EXPECT_EQ(At<uint16_t>(0x80), 127);
  EXPECT_EQ(At<uint16_t>(0x82), 63);
  EXPECT_EQ(At<uint16_t>(0x84), sizeof NodrixMinStrings / sizeof NodrixMinStrings[0]);
  EXPECT_EQ(At<uint64_t>(0x88), 0u);
  EXPECT_EQ(At<uint64_t>(0x90), 0u);
  EXPECT_EQ(At<uint16_t>(0xC0), 19);
  EXPECT_EQ(At<uint64_t>(0xF8), 0u);
  // Every byte outside the named fields is zero.
  std::vector<bool> named(328, false);
  auto mark = [&](std::size_t off, std::size_t n) { for (std::size_t i = 0; i < n; ++i) named[off + i] = true; };
  mark(0x00, 8);
  mark(0x08, 15 * 8);
  mark(0x80, 6);
  mark(0xC0, 2);
  for (std::size_t i = 0; i < 328; ++i) {
    if (!named[i]) {
      EXPECT_EQ(At<uint8_t>(i), 0) << "byte 0x" << std::hex << i;
    }
  }
}

// Names must be packed back to back in terminal order, with no gaps. Each index must equal the
// running sum of 1 plus each earlier name's length, so "ENDJB" then "NAMEX" sit at 0 and 6.
TEST(GrammarDescriptor, TokenNamesArePackedInOrder) {
  std::size_t off = 0;
  for (int t = 1; t <= 183; ++t) {
    EXPECT_EQ(G().tokenNameIndex[t - 1], off);
    off += 1 + G().tokenNames[off];
  }
  EXPECT_EQ(off, sizeof NodrixTokenNames);
}

// ---------------------------------------------------------------- the generator

// Grammars the generator must refuse, each with a phrase of its message.
struct BadGrammar {
  const char* what;
  const char* rules;
  const char* message;
};

// Each entry is appended to a prefix that declares keywords A, B and C and marks action {21}
// unused. That makes D an undeclared terminal, "+" undeclared punctuation, and {21} an action
// declared unused.
const BadGrammar kBad[] = {
    {"FIRST/FIRST conflict", "start : s $$$ ; s : A B | A C ;", "conflict in s on A"},
    {"FIRST/FOLLOW conflict", "start : s $$$ ; s : o A ; o : A | ;", "conflict in o on A"},
    {"conflict reached through a group", "start : ( A | B ) ( A )* A $$$ ;", "conflict"},
    {"left recursion", "start : s $$$ ; s : s A | B ;", "conflict in s on B"},
    {"undefined nonterminal", "start : s $$$ ;", "undefined nonterminal s"},
    {"undeclared keyword", "start : D $$$ ;", "undeclared terminal D"},
    {"undeclared punctuation", "start : \"+\" $$$ ;", "undeclared punctuation"},
    {"unreachable nonterminal", "start : A $$$ ; lost : B ;", "cannot be reached"},
    {"unproductive nonterminal", "start : s $$$ ; s : A s ;", "derives no terminal string"},
    {"action declared unused", "start : {21} A $$$ ;", "declared unused"},
    {"second rule for a name", "start : A $$$ ; start : B $$$ ;", "second rule"},
};

class GeneratorRefuses : public testing::TestWithParam<BadGrammar> {};

TEST_P(GeneratorRefuses, FaultyGrammar) {
  const BadGrammar& b = GetParam();
  std::string text = std::string("%tokens ENDJB NAMEX ; %punct \"(\" \"=\" ; %end $$$ ; %keywords A B C ;\n"
                                 "%unused {21} ;\n") + b.rules;
  Grammar g;
  std::string err;
  std::ostringstream out;
  // Refusal may come from reading or from table building. In the second case the builder's stream
  // output becomes the message to search.
  bool ok = nodrixgram::ReadGrammarText(text, "bad.grammar", g, err);
  if (ok) {
    nodrixgram::Tables t;
    ok = nodrixgram::BuildTables(g, t, out);
    err = out.str();
  }
  EXPECT_FALSE(ok) << b.what;
  EXPECT_NE(err.find(b.message), std::string::npos) << b.what << ": " << err;
}

INSTANTIATE_TEST_SUITE_P(All, GeneratorRefuses, testing::ValuesIn(kBad));

TEST(Generator, ConflictReportNamesBothRules) {
  std::string text =
      "%tokens ENDJB ; %punct \"=\" ; %end $$$ ; %keywords A B C ;\n"
      "start : s $$$ ;\ns : A B\n  | A C ;\n";
  Grammar g;
  std::string err;
  ASSERT_TRUE(nodrixgram::ReadGrammarText(text, "c.grammar", g, err)) << err;
  std::ostringstream out;
  nodrixgram::Tables t;
  EXPECT_FALSE(nodrixgram::BuildTables(g, t, out));
  EXPECT_NE(out.str().find("s : A B"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("s : A C"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find("line 3"), std::string::npos) << out.str();
}

}  // namespace
