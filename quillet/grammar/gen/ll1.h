// LL(1) analysis of a flattened grammar and the parser tables made from it.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "grammar.h"

namespace nodrixgram {

// The fifteen tables in the layout of include/qv/qvgrammar.h.
struct Tables {
  std::vector<uint16_t> ruleRhs, ruleIndex, ruleLhs;
  std::vector<int16_t> predictTable, predictBase;
  std::vector<uint16_t> actionKinds, actionArgIndex, actionArgs;
  std::vector<uint8_t> tokenNames;
  std::vector<uint16_t> tokenNameIndex, tokenMap;
  std::vector<uint8_t> deleteCost, insertCost;
  std::vector<uint16_t> minStringIndex, minStrings;
  int predictEntries = 0;  // cells holding an entry
};

inline constexpr int kCostCeiling = 127;

// Nullable, FIRST and FOLLOW, ignoring actions; indexed by symbol.
struct Analysis {
  std::vector<bool> nullable;
  std::vector<std::vector<bool>> first, follow;  // [symbol][terminal]
};

Analysis Analyse(const Grammar& g);

// Builds every table. Prints each LL(1) conflict (or another fault of the
// grammar) to `err` and returns false when there is any.
bool BuildTables(const Grammar& g, Tables& t, std::ostream& err);

}  // namespace nodrixgram
