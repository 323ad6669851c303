// LL(1) analysis, prediction table with displacement packing, action and
// name tables, and the error-repair costs and least-cost strings.
#include "ll1.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

namespace nodrixgram {

namespace {

// Rounds up to a multiple of 16: 17 gives 32 and 0 gives 0.
std::size_t Pad16(std::size_t n) { return (n + 15) / 16 * 16; }

// Reports whether any bit was newly set, which drives the fixed-point loops. It reads src at every
// index of dst, so src must be at least as long.
bool OrInto(std::vector<bool>& dst, const std::vector<bool>& src) {
  bool changed = false;
  for (std::size_t i = 0; i < dst.size(); ++i)
    if (src[i] && !dst[i]) { dst[i] = true; changed = true; }
  return changed;
}

// The end mark costs 127, the listed token classes 50, and every other terminal 10. Names are
// matched only in the token-class range, so a punctuation or keyword with such a name keeps 10.
int DeleteCost(const Grammar& g, int t) {
  static const char* const kDear[] = {"NAMEX", "QS", "INT", "NBR", "COMPOUND", "FMT",
                                      "DATE", "TIME", "DATETIME", "MISSING"};
  if (t == g.nTerminals) return 127;
  if (t <= g.nTokenClasses)
    for (const char* n : kDear)
      if (g.names[t] == n) return 50;
  return 10;
}

int TerminalInsertCost(const Grammar& g, int t) {
  static const std::pair<const char*, int> kCost[] = {
      {"NAMEX", 1}, {"QS", 2}, {"INT", 2}, {"NBR", 4}, {"COMPOUND", 5}, {"FMT", 3},
      {"DATE", 50}, {"TIME", 50}, {"DATETIME", 50}, {"MISSING", 50}};
  // Same scheme as DeleteCost: the end mark 127, listed token classes their own cost, others 10.
  if (t == g.nTerminals) return 127;
  if (t <= g.nTokenClasses)
    for (const auto& [n, c] : kCost)
      if (g.names[t] == n) return c;
  return 10;
}

// Prediction cells before packing: (nonterminal, terminal) -> entries.
using Cells = std::map<std::pair<int, int>, std::vector<int>>;

// Each cell entry is the rule index plus 1, positive when predicted by FIRST and negative by
// FOLLOW. For example, rule 4 with a nullable right side enters -5 under each terminal of its left
// side's FOLLOW. Actions are skipped.
Cells Predictions(const Grammar& g, const Analysis& a) {
  Cells cells;
  for (std::size_t r = 0; r < g.rules.size(); ++r) {
    const Rule& rule = g.rules[r];
    std::vector<bool> first(g.nTerminals + 1, false);
    bool nullable = true;
    for (int s : rule.rhs) {
      if (s < 0) continue;
      OrInto(first, a.first[s]);
      if (!a.nullable[s]) { nullable = false; break; }
    }
    int entry = static_cast<int>(r) + 1;
    for (int t = 1; t <= g.nTerminals; ++t)
      if (first[t]) cells[{rule.lhs, t}].push_back(entry);
    if (nullable)
      for (int t = 1; t <= g.nTerminals; ++t)
        if (a.follow[rule.lhs][t]) cells[{rule.lhs, t}].push_back(-entry);
  }
  return cells;
}

// Packs the rows by displacement, densest rows first, each at the lowest base
// where none of its cells is taken. The rule's left side is the check, so rows
// may interleave freely.
bool Pack(const Grammar& g, const Cells& cells, Tables& t, std::ostream& err) {
  int nNonterm = g.nSymbols - g.startSymbol + 1;
  std::vector<std::vector<std::pair<int, int>>> rows(nNonterm);
  // Only the first entry of a cell is kept; BuildTables calls Pack only after rejecting every cell
  // with two or more.
  for (const auto& [key, entries] : cells) rows[key.first - g.startSymbol].push_back({key.second, entries[0]});
  std::vector<int> order(nNonterm);
  for (int i = 0; i < nNonterm; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int x, int y) { return rows[x].size() > rows[y].size(); });
  std::vector<int> table;
  t.predictBase.assign(nNonterm, 0);
  for (int row : order) {
    const auto& cellsOfRow = rows[row];
    if (cellsOfRow.empty()) continue;
    // The first try puts the row's first cell at index 0, so a base may be negative: cells on
    // terminals 3 and 5 first try base -3, at indices 0 and 2.
    int base = -cellsOfRow.front().first;  // cells are sorted by terminal
    for (;; ++base) {
      bool fits = true;
      for (const auto& [term, v] : cellsOfRow) {
        std::size_t i = static_cast<std::size_t>(base + term);
        // Indices past the current size count as free. A zero means an empty slot, which works
        // because entries are never 0.
        if (i < table.size() && table[i] != 0) { fits = false; break; }
      }
      if (fits) break;
    }
    for (const auto& [term, v] : cellsOfRow) {
      std::size_t i = static_cast<std::size_t>(base + term);
      if (i >= table.size()) table.resize(i + 1, 0);
      table[i] = v;
    }
    // A row without cells keeps base 0.
    t.predictBase[row] = static_cast<int16_t>(base);
  }
  if (table.size() > 32767 || g.rules.size() >= 32767) {
    err << "grammar: the prediction table does not fit 16-bit entries\n";
    return false;
  }
  t.predictTable.assign(table.begin(), table.end());
  return true;
}

// Per rule, ruleRhs holds the length and then the items in reverse. a : B {2} C is stored as 3, C,
// -2, B, with -2 cast through int16_t to 0xFFFE. ruleLhs is relative to the start symbol.
void RuleTables(const Grammar& g, Tables& t) {
  for (const Rule& r : g.rules) {
    t.ruleIndex.push_back(static_cast<uint16_t>(t.ruleRhs.size()));
    t.ruleLhs.push_back(static_cast<uint16_t>(r.lhs - g.startSymbol));
    t.ruleRhs.push_back(static_cast<uint16_t>(r.rhs.size()));
    for (auto it = r.rhs.rbegin(); it != r.rhs.rend(); ++it)
      t.ruleRhs.push_back(static_cast<uint16_t>(static_cast<int16_t>(*it)));
  }
}

// Equal argument lists share one record of count then values: {1(4,5)} and {2(4,5)} both index 0
// of actionArgs [2,4,5]. 0xFFFF marks an action without arguments.
void ActionTables(const Grammar& g, Tables& t) {
  std::map<std::vector<int>, uint16_t> shared;
  for (const Action& a : g.actions) {
    t.actionKinds.push_back(static_cast<uint16_t>(a.kind));
    if (a.args.empty()) {
      t.actionArgIndex.push_back(0xFFFF);
      continue;
    }
    auto [it, fresh] = shared.emplace(a.args, static_cast<uint16_t>(t.actionArgs.size()));
    if (fresh) {
      t.actionArgs.push_back(static_cast<uint16_t>(a.args.size()));
      for (int v : a.args) t.actionArgs.push_back(static_cast<uint16_t>(v));
    }
    t.actionArgIndex.push_back(it->second);
  }
}

// Names are stored with a length-byte prefix. tokenMap maps each terminal to itself, padded to a
// multiple of 16, with index 0 left at zero.
void NameTables(const Grammar& g, Tables& t) {
  for (int s = 1; s <= g.nTerminals; ++s) {
    t.tokenNameIndex.push_back(static_cast<uint16_t>(t.tokenNames.size()));
    t.tokenNames.push_back(static_cast<uint8_t>(g.names[s].size()));
    t.tokenNames.insert(t.tokenNames.end(), g.names[s].begin(), g.names[s].end());
  }
  t.tokenMap.assign(Pad16(g.nTerminals + 1), 0);
  for (int s = 1; s <= g.nTerminals; ++s) t.tokenMap[s] = static_cast<uint16_t>(s);
}

// Insert costs: the least sum of terminal insert costs over the strings a
// nonterminal derives, then each nonterminal's least-cost string from the
// first rule (in rule order) that reaches its cost.
bool RepairTables(const Grammar& g, Tables& t, std::ostream& err) {
  // Capping sums with min at a quarter of the maximum keeps c + cost[s] from overflowing, since
  // both terms are at most kInf.
  const int64_t kInf = std::numeric_limits<int64_t>::max() / 4;
  std::vector<int64_t> cost(g.nSymbols + 1, kInf);
  for (int s = 1; s <= g.nTerminals; ++s) cost[s] = TerminalInsertCost(g, s);
  auto ruleCost = [&](const Rule& r) {
    int64_t c = 0;
    for (int s : r.rhs)
      if (s > 0) c = std::min(kInf, c + cost[s]);
    return c;
  };
  // Costs only decrease until nothing changes. Actions add nothing, and an empty rule costs 0.
  for (bool changed = true; changed;) {
    changed = false;
    for (const Rule& r : g.rules) {
      int64_t c = ruleCost(r);
      if (c < cost[r.lhs]) { cost[r.lhs] = c; changed = true; }
    }
  }
  bool ok = true;
  // A nonterminal still at kInf derives no finite terminal string, and the repair tables need one
  // for each.
  for (int s = g.startSymbol; s <= g.nSymbols; ++s)
    if (cost[s] >= kInf) {
      err << "grammar: nonterminal " << g.names[s] << " derives no terminal string\n";
      ok = false;
    }
  if (!ok) return false;

  // deleteCost covers terminals only, indexed s - 1; insertCost covers all symbols, clipped to
  // kCostCeiling.
  t.deleteCost.assign(Pad16(g.nTerminals), 0);
  for (int s = 1; s <= g.nTerminals; ++s) t.deleteCost[s - 1] = static_cast<uint8_t>(DeleteCost(g, s));
  t.insertCost.assign(Pad16(g.nSymbols), 0);
  for (int s = 1; s <= g.nSymbols; ++s)
    t.insertCost[s - 1] = static_cast<uint8_t>(std::min<int64_t>(cost[s], kCostCeiling));

  // Expansion of least-cost strings; a nonterminal met again while being
  // expanded would loop forever, which only a zero-cost cycle can cause.
  std::vector<int> state(g.nSymbols + 1, 0);  // 0 new, 1 expanding, 2 done
  std::vector<std::vector<uint16_t>> str(g.nSymbols + 1);
  // Takes the first rule in order whose cost equals the nonterminal's and concatenates its
  // terminals with the expanded strings of its nonterminals. State 2 memoises finished strings.
  auto expand = [&](auto& self, int a) -> bool {
    if (state[a] == 2) return true;
    if (state[a] == 1) {
      err << "grammar: the least-cost string of " << g.names[a] << " does not end\n";
      return false;
    }
    state[a] = 1;
    for (const Rule& r : g.rules) {
      if (r.lhs != a || ruleCost(r) != cost[a]) continue;
      for (int s : r.rhs) {
        if (s < 0) continue;
        if (g.isTerminal(s)) {
          str[a].push_back(static_cast<uint16_t>(s));
        } else {
          if (!self(self, s)) return false;
          str[a].insert(str[a].end(), str[s].begin(), str[s].end());
        }
      }
      break;
    }
    state[a] = 2;
    return true;
  };
  std::map<std::vector<uint16_t>, uint16_t> shared;
  for (int a = g.startSymbol; a <= g.nSymbols; ++a) {
    std::vector<uint16_t> s;
    // A nonterminal above the ceiling gets the empty string without expansion.
    if (cost[a] <= kCostCeiling) {
      if (!expand(expand, a)) return false;
      s = str[a];
    }
    // Equal strings share one record of length then terminal numbers, and minStringIndex holds one
    // index per nonterminal in symbol order.
    auto [it, fresh] = shared.emplace(s, static_cast<uint16_t>(t.minStrings.size()));
    if (fresh) {
      t.minStrings.push_back(static_cast<uint16_t>(s.size()));
      t.minStrings.insert(t.minStrings.end(), s.begin(), s.end());
    }
    t.minStringIndex.push_back(it->second);
  }
  return true;
}

}  // namespace

Analysis Analyse(const Grammar& g) {
  Analysis a;
  const int n = g.nSymbols + 1;
  a.nullable.assign(n, false);
  a.first.assign(n, std::vector<bool>(g.nTerminals + 1, false));
  a.follow.assign(n, std::vector<bool>(g.nTerminals + 1, false));
  // A terminal's FIRST is itself and it is never nullable, so a terminal ends each right-side
  // scan.
  for (int t = 1; t <= g.nTerminals; ++t) a.first[t][t] = true;

  for (bool changed = true; changed;) {
    changed = false;
    for (const Rule& r : g.rules) {
      bool allNullable = true;
      for (int s : r.rhs) {
        if (s < 0) continue;
        // FIRST and nullability grow together in one fixed point; the scan of a right side stops
        // at its first non-nullable symbol.
        if (OrInto(a.first[r.lhs], a.first[s])) changed = true;
        if (!a.nullable[s]) { allNullable = false; break; }
      }
      if (allNullable && !a.nullable[r.lhs]) { a.nullable[r.lhs] = true; changed = true; }
    }
  }
  // FOLLOW sets start empty, including the start symbol's, so the end mark enters only through
  // rules that contain it.
  for (bool changed = true; changed;) {
    changed = false;
    for (const Rule& r : g.rules) {
      // Walk the right side backwards, carrying what can follow each symbol.
      std::vector<bool> trailer = a.follow[r.lhs];
      for (auto it = r.rhs.rbegin(); it != r.rhs.rend(); ++it) {
        int s = *it;
        if (s < 0) continue;
        if (g.isNonterminal(s) && OrInto(a.follow[s], trailer)) changed = true;
        // For A : B C D with D nullable, FOLLOW(C) receives FIRST(D) and FOLLOW(A). A non-nullable
        // symbol resets the trailer to its FIRST alone.
        if (a.nullable[s]) {
          OrInto(trailer, a.first[s]);
        } else {
          trailer = a.first[s];
        }
      }
    }
  }
  return a;
}

bool BuildTables(const Grammar& g, Tables& t, std::ostream& err) {
  // Tables are cleared first. Rule, action and name tables are filled before packing, so a later
  // failure leaves them partly built.
  t = Tables{};
  if (g.rules.empty() || g.rules[0].lhs != g.startSymbol) {
    err << "grammar: the first rule must define the start symbol\n";
    return false;
  }
  Analysis a = Analyse(g);
  Cells cells = Predictions(g, a);
  bool ok = true;
  for (const auto& [key, entries] : cells) {
    if (entries.size() < 2) continue;
    // Every conflicting cell is reported before failing, each rule shown with its zero-based index
    // and source line.
    ok = false;
    err << "grammar: LL(1) conflict in " << g.names[key.first] << " on " << g.itemText(key.second) << ":\n";
    for (int e : entries)
      err << "  rule " << (e < 0 ? -e : e) - 1 << (e < 0 ? " (by FOLLOW)" : " (by FIRST)") << " line "
          << g.rules[(e < 0 ? -e : e) - 1].line << ": " << g.ruleText((e < 0 ? -e : e) - 1) << "\n";
  }
  if (!ok) return false;
  t.predictEntries = static_cast<int>(cells.size());
  RuleTables(g, t);
  ActionTables(g, t);
  NameTables(g, t);
  return Pack(g, cells, t, err) && RepairTables(g, t, err);
}

}  // namespace nodrixgram
