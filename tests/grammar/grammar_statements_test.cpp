// Statements run through the generated tables by a minimal LL(1) driver that
// reads only the descriptor: each option form must give the tokens and
// actions (slots, values, ranges, data-set directions) the statement language
// defines, in order; malformed statements must stop the driver.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nodrix_grammar_tables.h"

namespace {

// Every helper reads the generated grammar through this one accessor.
const QvGrammar& G() { return NodrixGrammar; }

// Terminals are numbered from 1, hence `t - 1`; each name is stored with a leading length byte
// followed by its characters, so a name is at most 255 bytes.
std::string TokenName(int t) {
  const uint8_t* p = G().tokenNames + G().tokenNameIndex[t - 1];
  return std::string(reinterpret_cast<const char*>(p + 1), p[0]);
}

// Linear search over every terminal; 0 means no terminal has that name, which cannot clash because
// terminals start at 1.
int TokenNumber(const std::string& name) {
  for (int t = 1; t <= G().nTerminals; ++t)
    if (TokenName(t) == name) return t;
  return 0;
}

// Renders action k as "{kind}" or "{kind(a,...)}": QVGRAMMAR_NOARGS marks an action without
// arguments, otherwise actionArgs[at] holds the count and the arguments follow, so kind 20 with
// arguments 0 and 5 prints "{20(0,5)}".
std::string ActionText(int k) {
  std::string s = "{";
  s += std::to_string(G().actionKinds[k - 1]);
  uint16_t at = G().actionArgIndex[k - 1];
  if (at != QVGRAMMAR_NOARGS) {
    s += "(";
    for (int i = 1; i <= G().actionArgs[at]; ++i) {
      if (i > 1) s += ',';
      s += std::to_string(G().actionArgs[at + i]);
    }
    s += ")";
  }
  return s + "}";
}

struct Outcome {
  // True only when the parse stack empties with every token, the end mark included, consumed.
  bool ok = false;
  std::string trace;  // tokens and actions in the order the driver met them
  // Set when the driver stops on a mismatch, a missing prediction or an unknown word; empty
  // otherwise.
  std::string error;
};

// Parses the space-separated terminal names of `text` followed by ENDJB and
// the end mark, and records every matched token and every action.
Outcome Drive(const std::string& text) {
  std::istringstream in(text);
  std::vector<int> toks;
  // A word that names no terminal ends the parse at once with ok false and an empty trace.
  for (std::string w; in >> w;) {
    int t = TokenNumber(w);
    if (t == 0) return {false, "", "no terminal named " + w};
    toks.push_back(t);
  }
  // Each input is closed by ENDJB and then the end mark, which is terminal number nTerminals; the
  // trace trimming below expects it to print as "$$$".
  toks.push_back(TokenNumber("ENDJB"));
  toks.push_back(G().nTerminals);
  Outcome out;
  // Stack symbols are encoded by range: negative values are actions numbered by -x, 1 to
  // nTerminals are terminals, anything higher is a nonterminal.
  std::vector<int> stack{G().startSymbol};
  std::size_t pos = 0;
  auto emit = [&](const std::string& s) { out.trace.append(out.trace.empty() ? "" : " ").append(s); };
  while (!stack.empty()) {
    int x = stack.back();
    stack.pop_back();
    // Actions are emitted without reading input, so they land in the trace exactly where the rule
    // places them between tokens.
    if (x < 0) {
      emit(ActionText(-x));
    } else if (x <= G().nTerminals) {
      // A terminal on the stack must equal the lookahead; anything else stops the driver with both
      // names in the error.
      if (toks[pos] != x) {
        out.error = "expected " + TokenName(x) + ", found " + TokenName(toks[pos]);
        return out;
      }
      emit(TokenName(x));
      ++pos;
    } else {
      // Looks up the rule for nonterminal `x` under the current lookahead; 0 means the table has
      // no entry and the statement is rejected.
      int v = QvGrammar_Predict(&G(), static_cast<uint16_t>(x), static_cast<uint16_t>(toks[pos]));
      if (v == 0) {
        out.error = "no prediction for " + TokenName(toks[pos]);
        return out;
      }
      // The sign of a prediction is dropped; |v| - 1 indexes ruleIndex, whose entry in ruleRhs is
      // a count followed by that many symbols.
      const uint16_t* p = G().ruleRhs + G().ruleIndex[(v < 0 ? -v : v) - 1];
      // The symbols are pushed in stored order, so the last stored symbol is popped first; the
      // int16_t cast turns stored action values back into negative numbers.
      for (int i = 1; i <= p[0]; ++i) stack.push_back(static_cast<int16_t>(p[i]));
    }
  }
  // Tokens left over after the stack empties make the parse fail.
  out.ok = pos == toks.size();
  // Cuts the trailing " ENDJB $$$" so expected traces can end at the statement's closing action.
  const std::string tail = " ENDJB $$$";
  if (out.trace.size() >= tail.size() && out.trace.compare(out.trace.size() - tail.size(), tail.size(), tail) == 0)
    out.trace.resize(out.trace.size() - tail.size());
  return out;
}

// Opening actions of each statement.
const std::map<std::string, std::string> kOpen = {
    {"NODRIX", "{1} {3(300)}"},          {"DATA_LINKS_VAR", "{3(9)}"},
    {"DATA_NODES_VAR", "{3(4)}"},        {"DATA_LINKS_MATRIX_VAR", "{3(1)}"},
    {"DATA_MATRIX_VAR", "{3(1)}"},       {"LINEAR_ASSIGNMENT", "{3(20)}"},
    {"EIGENVECTOR", "{3(10)}"},          {"TRANSITIVE_CLOSURE", "{3(10)}"},
    {"REACH", "{3(10)}"},                {"SHORTPATH", "{3(10)}"},
    {"SUMMARY", "{3(10)}"},              {"CLIQUE", "{3(10)}"},
    {"NETFLOW_MINCOST", "{3(10)}"},      {"MINSPANTREE", "{3(10)}"},
    {"CORE", "{3(10)}"},                 {"CONCOMP", "{3(10)}"},
    {"BICONCOMP", "{3(10)}"},            {"CENTRALITY", "{3(20)}"},
    {"COMMUNITY", "{3(20)}"},            {"CYCLE", "{3(11)}"}};

// Shorthands in expected traces: $IN(s) / $OUT(s) a data-set name read as
// NAMEX going to slot s as input / output, $VAR one variable name.
std::string Expand(std::string s) {
  // Every data-set name expands to these three actions, the NAMEX token, and a {17(...)} action
  // built below.
  const std::string ds = "{30(208)} {30(108)} {15} NAMEX ";
  // Replaces one shorthand per pass until no '$' is left; "$VAR" becomes "{9} NAMEX {10(1)}".
  for (std::size_t at; (at = s.find('$')) != std::string::npos;) {
    if (s.compare(at, 4, "$VAR") == 0) {
      s.replace(at, 4, "{9} NAMEX {10(1)}");
      continue;
    }
    // Any '$' not starting "$VAR" or "$IN(" is read as "$OUT(": the slot starts 4 or 5 characters
    // on and runs to the next ')'.
    bool in = s.compare(at, 4, "$IN(") == 0;
    std::size_t open = at + (in ? 4 : 5), close = s.find(')', open);
    std::string slot = s.substr(open, close - open);
    // For example "$OUT(8)" becomes the data-set prefix followed by "{17(8,2,0,2,2,4,0,0)}", while
    // "$IN(1)" ends in "{17(1,1,1,2,2,3,0,0)}".
    s.replace(at, close + 1 - at,
              ds + "{17(" + slot + (in ? ",1,1,2,2,3,0,0)}" : ",2,0,2,2,4,0,0)}"));
  }
  return s;
}

struct Form {
  // Must be a key of kOpen, or kOpen.at throws when the test builds its expectation.
  const char* stmt;
  const char* text;   // the options, data-set names written as NAMEX
  const char* trace;  // what the driver must meet after the statement keyword, before {4}
};

// Lets gtest show the statement and its options when a parameter fails.
std::ostream& operator<<(std::ostream& o, const Form& f) { return o << f.stmt << " " << f.text; }

// Each form gives only the options; the test adds the statement's opening actions, its keyword and
// the closing {4}, and expands the $ shorthands in the trace.
const Form kForms[] = {
    // NODRIX
    {"NODRIX", "DATA_LINKS = NAMEX", "DATA_LINKS = $IN(1)"},
    {"NODRIX", "DATA_NODES = NAMEX", "DATA_NODES = $IN(2)"},
    {"NODRIX", "DATA_NODES_SUB = NAMEX", "DATA_NODES_SUB = $IN(3)"},
    {"NODRIX", "DATA_LINKS_MATRIX = NAMEX", "DATA_LINKS_MATRIX = $IN(4)"},
    {"NODRIX", "DATA_MATRIX = NAMEX", "DATA_MATRIX = $IN(5)"},
    {"NODRIX", "DATA_EM_CONTROL = NAMEX", "DATA_EM_CONTROL = $IN(6)"},
    {"NODRIX", "DATA_EM_TEST = NAMEX", "DATA_EM_TEST = $IN(7)"},
    {"NODRIX", "OUT_NODES = NAMEX", "OUT_NODES = $OUT(8)"},
    {"NODRIX", "OUT_LINKS = NAMEX", "OUT_LINKS = $OUT(9)"},
    {"NODRIX", "INCLUDE_SELFLINK", "INCLUDE_SELFLINK {5(23)}"},
    {"NODRIX", "LOGLEVEL = INT", "LOGLEVEL = {6(21,1)} {20(0,5)} INT"},
    {"NODRIX", "DBGLEVEL = INT", "DBGLEVEL = {6(22,1)} {20(0,5)} INT"},
    {"NODRIX", "GRAPH_DIRECTION = DIRECTED", "GRAPH_DIRECTION = DIRECTED {33(24,1)}"},
    {"NODRIX", "GRAPH_DIRECTION = UNDIRECTED", "GRAPH_DIRECTION = UNDIRECTED {33(24,0)}"},
    {"NODRIX", "DATA_CHECK = INT", "DATA_CHECK = {6(25,1)} {20(0,1)} INT"},
    {"NODRIX", "NTHREADS = INT", "NTHREADS = {6(26,1)} {20(1)} INT"},
    {"NODRIX", "CHUNKSIZE_NODES = INT", "CHUNKSIZE_NODES = {6(27,1)} {20(1)} INT"},
    {"NODRIX", "LAYOUT_GRIP = INT", "LAYOUT_GRIP = {6(38,1)} {20(0,1)} INT"},
    {"NODRIX", "FILTER_SUBGRAPH = INT", "FILTER_SUBGRAPH = {6(39,1)} {20(1)} INT"},
    {"NODRIX", "GRAPH_INTERNAL_FORMAT = FULL", "GRAPH_INTERNAL_FORMAT = FULL {33(40,0)}"},
    {"NODRIX", "GRAPH_INTERNAL_FORMAT = THIN", "GRAPH_INTERNAL_FORMAT = THIN {33(40,1)}"},
    // data-set name forms
    {"NODRIX", "DATA_LINKS = VLITERAL", "DATA_LINKS = {30(208)} {30(108)} {15} VLITERAL {17(1,1,1,2,2,3,0,0)}"},
    {"NODRIX", "DATA_LINKS = COMPOUND", "DATA_LINKS = {30(208)} {30(108)} {15} COMPOUND {17(1,1,1,2,2,3,0,0)}"},
    {"NODRIX", "DATA_LINKS = FMT", "DATA_LINKS = {30(208)} {30(108)} {15} FMT {17(1,1,1,2,2,3,0,0)}"},
    {"NODRIX", "DATA_LINKS = QS", "DATA_LINKS = {30(208)} {30(108)} {15} QS {17(1,1,1,2,2,3,0,0)}"},
    {"NODRIX", "OUT_LINKS = NAMEX ( )",
     "OUT_LINKS = {30(208)} {30(108)} {15} NAMEX {30(18)} {36(1)} ( {36(2)} ) {30(118)} {17(9,2,0,2,2,4,0,0)}"},
    // DATA_LINKS_VAR and DATA_NODES_VAR
    {"DATA_LINKS_VAR", "FROM_ID = NAMEX", "{32(1)} {8(0,1)} FROM_ID = $VAR"},
    {"DATA_LINKS_VAR", "TO_ID = NAMEX", "{32(1)} {8(1,1)} TO_ID = $VAR"},
    {"DATA_LINKS_VAR", "FROM_LABEL = NAMEX", "{32(1)} {8(2,3)} FROM_LABEL = $VAR"},
    {"DATA_LINKS_VAR", "TO_LABEL = NAMEX", "{32(1)} {8(3,3)} TO_LABEL = $VAR"},
    {"DATA_LINKS_VAR", "WEIGHT = NAMEX", "{32(1)} {8(4,1)} WEIGHT = $VAR"},
    {"DATA_LINKS_VAR", "LOWER = NAMEX", "{32(1)} {8(6,1)} LOWER = $VAR"},
    {"DATA_LINKS_VAR", "UPPER = NAMEX", "{32(1)} {8(7,1)} UPPER = $VAR"},
    {"DATA_LINKS_VAR", "CLUSTER_ID = VLITERAL", "{32(1)} {8(8,1)} CLUSTER_ID = {9} VLITERAL {10(1)}"},
    {"DATA_NODES_VAR", "ID = NAMEX", "{32(2)} {8(0,1)} ID = $VAR"},
    {"DATA_NODES_VAR", "LABEL = NAMEX", "{32(2)} {8(1,3)} LABEL = $VAR"},
    {"DATA_NODES_VAR", "CLUSTER = NAMEX", "{32(2)} {8(2,1)} CLUSTER = $VAR"},
    {"DATA_NODES_VAR", "WEIGHT = NAMEX", "{32(2)} {8(3,1)} WEIGHT = $VAR"},
    // variable lists
    {"DATA_LINKS_MATRIX_VAR", "VAR = NAMEX NAMEX", "{32(4)} {8(1,1)} VAR = $VAR $VAR"},
    {"DATA_MATRIX_VAR", "VAR =", "{32(5)} {8(1,1)} VAR ="},
    {"DATA_MATRIX_VAR", "VAR = VLITERAL", "{32(5)} {8(1,1)} VAR = {9} VLITERAL {10(1)}"},
    {"DATA_MATRIX_VAR", "VAR = NAMEX - NAMEX", "{32(5)} {8(1,1)} VAR = {9} NAMEX - {9} NAMEX {10(2)}"},
    {"DATA_MATRIX_VAR", "VAR = NAMEX - - NAMEX", "{32(5)} {8(1,1)} VAR = {9} NAMEX - - {9} NAMEX {10(3)}"},
    {"DATA_MATRIX_VAR", "VAR = NAMEX - NUMERIC - NAMEX",
     "{32(5)} {8(1,1)} VAR = {9} NAMEX - NUMERIC - {9} NAMEX {10(4)}"},
    {"DATA_MATRIX_VAR", "VAR = NAMEX - CHARACTER - NAMEX",
     "{32(5)} {8(1,1)} VAR = {9} NAMEX - CHARACTER - {9} NAMEX {10(5)}"},
    {"DATA_MATRIX_VAR", "VAR = NAMEX - CHAR - NAMEX", "{32(5)} {8(1,1)} VAR = {9} NAMEX - CHAR - {9} NAMEX {10(5)}"},
    {"DATA_MATRIX_VAR", "VAR = NAMEX :", "{32(5)} {8(1,1)} VAR = {9} NAMEX : {10(6)}"},
    {"DATA_MATRIX_VAR", "VAR = _NUMERIC_ _CHARACTER_ _CHAR_ _ALL_",
     "{32(5)} {8(1,1)} VAR = _NUMERIC_ {10(7)} _CHARACTER_ {10(8)} _CHAR_ {10(8)} _ALL_ {10(9)}"},
    // LINEAR_ASSIGNMENT
    {"LINEAR_ASSIGNMENT", "ID = ( NAMEX )", "{8(0,3)} ID = ( $VAR )"},
    {"LINEAR_ASSIGNMENT", "ID = ( )", "{8(0,3)} ID = ( )"},
    {"LINEAR_ASSIGNMENT", "WEIGHT = ( NAMEX - NAMEX )", "{32(5)} {8(1,1)} WEIGHT = ( {9} NAMEX - {9} NAMEX {10(2)} )"},
    {"LINEAR_ASSIGNMENT", "OUT = NAMEX", "OUT = $OUT(2)"},
    {"LINEAR_ASSIGNMENT", "EM_OPERATOR = DENSE", "EM_OPERATOR = DENSE {33(3,0)}"},
    {"LINEAR_ASSIGNMENT", "EM_OPERATOR = ABS_SUBTRACT", "EM_OPERATOR = ABS_SUBTRACT {33(3,1)}"},
    {"LINEAR_ASSIGNMENT", "EM_VAR_CONTROL = NAMEX", "{32(6)} {8(6,1)} EM_VAR_CONTROL = $VAR"},
    {"LINEAR_ASSIGNMENT", "EM_VAR_TEST = NAMEX", "{32(7)} {8(7,1)} EM_VAR_TEST = $VAR"},
    {"LINEAR_ASSIGNMENT", "EM_VAR_CONTROL_ID = ( NAMEX )", "{32(6)} {8(8,3)} EM_VAR_CONTROL_ID = ( $VAR )"},
    {"LINEAR_ASSIGNMENT", "EM_VAR_TEST_ID = ( NAMEX )", "{32(7)} {8(9,3)} EM_VAR_TEST_ID = ( $VAR )"},
    {"LINEAR_ASSIGNMENT", "ALGORITHM = DENSE", "ALGORITHM = DENSE {33(10,1)}"},
    {"LINEAR_ASSIGNMENT", "ALGORITHM = CORE", "ALGORITHM = CORE {33(10,2)}"},
    // CENTRALITY
    {"CENTRALITY", "DEGREE = IN", "DEGREE = IN {33(0,1)}"},
    {"CENTRALITY", "DEGREE = OUT", "DEGREE = OUT {33(0,2)}"},
    {"CENTRALITY", "DEGREE = BOTH", "DEGREE = BOTH {33(0,3)}"},
    {"CENTRALITY", "EIGEN = WEIGHT", "EIGEN = WEIGHT {33(1,1)}"},
    {"CENTRALITY", "EIGEN = UNWEIGHT", "EIGEN = UNWEIGHT {33(1,2)}"},
    {"CENTRALITY", "EIGEN = BOTH", "EIGEN = BOTH {33(1,3)}"},
    {"CENTRALITY", "CLOSE = WEIGHT", "CLOSE = WEIGHT {33(2,1)}"},
    {"CENTRALITY", "BETWEEN = UNWEIGHT", "BETWEEN = UNWEIGHT {33(3,2)}"},
    {"CENTRALITY", "HUB = BOTH", "HUB = BOTH {33(4,3)}"},
    {"CENTRALITY", "AUTH = WEIGHT", "AUTH = WEIGHT {33(5,1)}"},
    {"CENTRALITY", "INFLUENCE = UNWEIGHT", "INFLUENCE = UNWEIGHT {33(6,2)}"},
    {"CENTRALITY", "PAGERANK = BOTH", "PAGERANK = BOTH {33(7,3)}"},
    {"CENTRALITY", "WEIGHT2 = NAMEX", "{32(1)} {8(8,1)} WEIGHT2 = $VAR"},
    {"CENTRALITY", "CLUSTERING_COEF", "CLUSTERING_COEF {5(9)}"},
    {"CENTRALITY", "CLOSE_NOPATH = ZERO", "CLOSE_NOPATH = ZERO {33(10,0)}"},
    {"CENTRALITY", "CLOSE_NOPATH = DIAMETER", "CLOSE_NOPATH = DIAMETER {33(10,1)}"},
    {"CENTRALITY", "CLOSE_NOPATH = NNODES", "CLOSE_NOPATH = NNODES {33(10,2)}"},
    {"CENTRALITY", "BETWEEN_NORM = YES", "BETWEEN_NORM = YES {33(11,1)}"},
    {"CENTRALITY", "BETWEEN_NORM = NO", "BETWEEN_NORM = NO {33(11,0)}"},
    {"CENTRALITY", "GRID = YES", "GRID = YES {33(12,1)}"},
    {"CENTRALITY", "GRID = NO", "GRID = NO {33(12,0)}"},
    {"CENTRALITY", "EIGEN_MAXITER = INT", "EIGEN_MAXITER = {6(13,1)} {20(1)} INT"},
    {"CENTRALITY", "EIGEN_ALGORITHM = ARPACK", "EIGEN_ALGORITHM = ARPACK {33(14,0)}"},
    {"CENTRALITY", "EIGEN_ALGORITHM = POWER", "EIGEN_ALGORITHM = POWER {33(14,1)}"},
    {"CENTRALITY", "BETWEEN_HASH = YES", "BETWEEN_HASH = YES {33(15,1)}"},
    {"CENTRALITY", "BETWEEN_HASH = NO", "BETWEEN_HASH = NO {33(15,0)}"},
    {"CENTRALITY", "PAGERANK_ALPHA = NBR", "PAGERANK_ALPHA = {6(16,1)} {20(0,1)} NBR"},
    {"CENTRALITY", "PAGERANK_TOL = NBR", "PAGERANK_TOL = {6(17,1)} {20(0,1)} NBR"},
    {"CENTRALITY", "BY_CLUSTER", "BY_CLUSTER {5(18)}"},
    // EIGENVECTOR
    {"EIGENVECTOR", "WHICH = LA", "WHICH = LA {33(0,0)}"},
    {"EIGENVECTOR", "WHICH = SA", "WHICH = SA {33(0,1)}"},
    {"EIGENVECTOR", "WHICH = LM", "WHICH = LM {33(0,2)}"},
    {"EIGENVECTOR", "WHICH = SM", "WHICH = SM {33(0,3)}"},
    {"EIGENVECTOR", "WHICH = BE", "WHICH = BE {33(0,4)}"},
    {"EIGENVECTOR", "WEIGHT = WEIGHT", "WEIGHT = WEIGHT {33(1,1)}"},
    {"EIGENVECTOR", "WEIGHT = UNWEIGHT", "WEIGHT = UNWEIGHT {33(1,2)}"},
    {"EIGENVECTOR", "WEIGHT = BOTH", "WEIGHT = BOTH {33(1,3)}"},
    {"EIGENVECTOR", "NEIGEN = INT", "NEIGEN = {6(2,1)} {20(1)} INT"},
    {"EIGENVECTOR", "MAXITER = INT", "MAXITER = {6(3,1)} {20(1)} INT"},
    {"EIGENVECTOR", "ALGORITHM = ARPACK", "ALGORITHM = ARPACK {33(4,0)}"},
    {"EIGENVECTOR", "ALGORITHM = POWER", "ALGORITHM = POWER {33(4,1)}"},
    {"EIGENVECTOR", "OUT = NAMEX", "OUT = $OUT(5)"},
    // TRANSITIVE_CLOSURE, REACH, SHORTPATH
    {"TRANSITIVE_CLOSURE", "OUT = NAMEX", "OUT = $OUT(0)"},
    {"REACH", "OUT_LINKS = NAMEX", "OUT_LINKS = $OUT(0)"},
    {"REACH", "OUT_NODES = NAMEX", "OUT_NODES = $OUT(1)"},
    {"REACH", "OUT_COUNTS = NAMEX", "OUT_COUNTS = $OUT(2)"},
    {"REACH", "OUT_COUNTS1 = NAMEX", "OUT_COUNTS1 = $OUT(3)"},
    {"REACH", "OUT_COUNTS2 = NAMEX", "OUT_COUNTS2 = $OUT(4)"},
    {"REACH", "LIMIT = INT", "LIMIT = {6(5,1)} {20(1)} INT"},
    {"REACH", "DIGRAPH", "DIGRAPH {5(6)}"},
    {"REACH", "IGNORE_SELF", "IGNORE_SELF {5(7)}"},
    {"REACH", "EACH_SOURCE", "EACH_SOURCE {5(8)}"},
    {"REACH", "BY_CLUSTER", "BY_CLUSTER {5(9)}"},
    {"SHORTPATH", "OUT = NAMEX", "OUT = $OUT(0)"},
    {"SHORTPATH", "WEIGHT = YES", "WEIGHT = YES {33(1,1)}"},
    {"SHORTPATH", "WEIGHT = NO", "WEIGHT = NO {33(1,0)}"},
    {"SHORTPATH", "SOURCE_ID = INT", "SOURCE_ID = {6(2,1)} {20(0)} INT"},
    {"SHORTPATH", "SINK_ID = INT", "SINK_ID = {6(3,1)} {20(0)} INT"},
    {"SHORTPATH", "OUTFLAG = ALL", "OUTFLAG = ALL {33(4,0)}"},
    {"SHORTPATH", "OUTFLAG = SHORTEST", "OUTFLAG = SHORTEST {33(4,1)}"},
    {"SHORTPATH", "OUTFLAG = LONGEST", "OUTFLAG = LONGEST {33(4,2)}"},
    // COMMUNITY
    {"COMMUNITY", "THIN = INT", "THIN = {6(0,1)} {20(0,1)} INT"},
    {"COMMUNITY", "MODULARITY = NBR", "MODULARITY = {6(1,1)} {20(0,1)} NBR"},
    {"COMMUNITY", "MAX_ITERATIONS = INT", "MAX_ITERATIONS = {6(2,1)} {20(1)} INT"},
    {"COMMUNITY", "RESOLUTION_LIST = INT", "{8(18,4)} RESOLUTION_LIST = {19(1)} INT {19(4)}"},
    {"COMMUNITY", "RESOLUTION_LIST = ( INT , NBR )",
     "{8(18,4)} RESOLUTION_LIST = ( {19(1)} INT {19(4)} , {19(1)} NBR {19(4)} )"},
    {"COMMUNITY", "RESOLUTION_LIST = DATE TIME , DATETIME",
     "{8(18,4)} RESOLUTION_LIST = {19(1)} DATE {19(4)} {19(1)} TIME {19(4)} , {19(1)} DATETIME {19(4)}"},
    {"COMMUNITY", "RESOLUTION_LIST = INT TO NBR", "{8(18,4)} RESOLUTION_LIST = {19(1)} INT TO {19(2)} NBR {19(4)}"},
    {"COMMUNITY", "RESOLUTION_LIST = INT TO INT BY NBR",
     "{8(18,4)} RESOLUTION_LIST = {19(1)} INT TO {19(2)} INT BY {19(3)} NBR {19(4)}"},
    {"COMMUNITY", "RESOLUTION_LIST = INT TO INT BY ALT",
     "{8(18,4)} RESOLUTION_LIST = {19(1)} INT TO {19(2)} INT BY {19(5,99)} ALT {19(4)}"},
    {"COMMUNITY", "RESOLUTION_LIST = INT TO INT BY NAMEX",
     "{8(18,4)} RESOLUTION_LIST = {19(1)} INT TO {19(2)} INT BY {19(5,20)} NAMEX {19(4)}"},
    {"COMMUNITY", "RESOLUTION_LIST = INT TO INT BY FMT",
     "{8(18,4)} RESOLUTION_LIST = {19(1)} INT TO {19(2)} INT BY {19(5,20)} FMT {19(4)}"},
    {"COMMUNITY", "RECURSIVE ( MAX_COMM_SIZE = INT )", "RECURSIVE ( MAX_COMM_SIZE = {6(5,1)} {20(1)} INT )"},
    {"COMMUNITY", "RECURSIVE ( MAX_DIAMETER = INT RELATION = AND )",
     "RECURSIVE ( MAX_DIAMETER = {6(8,1)} {20(1)} INT RELATION = AND {33(9,1)} )"},
    {"COMMUNITY", "RECURSIVE ( MAX_COMM_SIZE = INT RELATION = OR MAX_DIAMETER = INT )",
     "RECURSIVE ( MAX_COMM_SIZE = {6(5,1)} {20(1)} INT RELATION = OR {33(9,0)} "
     "MAX_DIAMETER = {6(8,1)} {20(1)} INT )"},
    {"COMMUNITY", "OUT_LEVEL = NAMEX", "OUT_LEVEL = $OUT(6)"},
    {"COMMUNITY", "OUT_COMMUNITY = NAMEX", "OUT_COMMUNITY = $OUT(7)"},
    {"COMMUNITY", "OUT_OVERLAP = NAMEX", "OUT_OVERLAP = $OUT(15)"},
    {"COMMUNITY", "OUT_COMM_LINKS = NAMEX", "OUT_COMM_LINKS = $OUT(17)"},
    {"COMMUNITY", "LOGLEVEL = INT", "LOGLEVEL = {6(10,1)} {20(0,5)} INT"},
    {"COMMUNITY", "LABEL_PROPAGATION = INT", "LABEL_PROPAGATION = {6(12,1)} {20(0,1)} INT"},
    {"COMMUNITY", "BY_CLUSTER", "BY_CLUSTER {5(13)}"},
    {"COMMUNITY", "LINK_REMOVAL_RATIO = INT", "LINK_REMOVAL_RATIO = {6(14,1)} {20(0,100)} INT"},
    // SUMMARY, CLIQUE
    {"SUMMARY", "OUT = NAMEX", "OUT = $OUT(0)"},
    {"SUMMARY", "CONCOMP = INT", "CONCOMP = {6(1,1)} {20(0)} INT"},
    {"SUMMARY", "SHORTPATH = WEIGHT", "SHORTPATH = WEIGHT {33(2,1)}"},
    {"SUMMARY", "SHORTPATH = UNWEIGHT", "SHORTPATH = UNWEIGHT {33(2,2)}"},
    {"SUMMARY", "SHORTPATH = BOTH", "SHORTPATH = BOTH {33(2,3)}"},
    {"SUMMARY", "DIAMETER_APPROX = WEIGHT", "DIAMETER_APPROX = WEIGHT {33(3,1)}"},
    {"SUMMARY", "DIAMETER_APPROX = BOTH", "DIAMETER_APPROX = BOTH {33(3,3)}"},
    {"SUMMARY", "BY_CLUSTER", "BY_CLUSTER {5(4)}"},
    {"CLIQUE", "OUT = NAMEX", "OUT = $OUT(0)"},
    {"CLIQUE", "WEIGHT = WEIGHT", "WEIGHT = WEIGHT {33(1,1)}"},
    {"CLIQUE", "WEIGHT = UNWEIGHT", "WEIGHT = UNWEIGHT {33(1,2)}"},
    {"CLIQUE", "MAXCLIQUES = INT", "MAXCLIQUES = {6(2,1)} {20(1)} INT"},
    {"CLIQUE", "MAXTIME = NBR", "MAXTIME = {6(3,1)} {20(0)} NBR"},
    // CYCLE
    {"CYCLE", "OUT = NAMEX", "OUT = $OUT(0)"},
    {"CYCLE", "LOGLEVEL = INT", "LOGLEVEL = {6(1,1)} {20(0,5)} INT"},
    {"CYCLE", "MODE = HAS_CYCLE", "MODE = HAS_CYCLE {33(2,1)}"},
    {"CYCLE", "MODE = GET_CYCLE", "MODE = GET_CYCLE {33(2,2)}"},
    {"CYCLE", "MODE = HAS_ALL_CYCLES", "MODE = HAS_ALL_CYCLES {33(2,3)}"},
    {"CYCLE", "MODE = GET_ALL_CYCLES", "MODE = GET_ALL_CYCLES {33(2,4)}"},
    {"CYCLE", "MAXLENGTH = INT", "MAXLENGTH = {6(3,1)} {20(1)} INT"},
    {"CYCLE", "MINLENGTH = INT", "MINLENGTH = {6(4,1)} {20(2)} INT"},
    {"CYCLE", "MAXNODEWEIGHT = NBR", "MAXNODEWEIGHT = {6(5,1)} NBR"},
    {"CYCLE", "MINNODEWEIGHT = INT", "MINNODEWEIGHT = {6(6,1)} INT"},
    {"CYCLE", "MAXLINKWEIGHT = NBR", "MAXLINKWEIGHT = {6(7,1)} NBR"},
    {"CYCLE", "MINLINKWEIGHT = NBR", "MINLINKWEIGHT = {6(8,1)} NBR"},
    {"CYCLE", "MAXTIME = INT", "MAXTIME = {6(9,1)} {20(0)} INT"},
    {"CYCLE", "MAXCYCLES = INT", "MAXCYCLES = {6(10,1)} {20(1)} INT"},
    // NETFLOW_MINCOST, MINSPANTREE, CORE, CONCOMP, BICONCOMP
    {"NETFLOW_MINCOST", "MAXTIME = NBR", "MAXTIME = {6(0,1)} {20(0)} NBR"},
    {"MINSPANTREE", "OUT = NAMEX", "OUT = $OUT(0)"},
    {"MINSPANTREE", "LOGLEVEL = INT", "LOGLEVEL = {6(1,1)} {20(0,5)} INT"},
    {"CORE", "LOGLEVEL = INT", "LOGLEVEL = {6(0,1)} {20(0,5)} INT"},
    {"CORE", "DIRECTION = IN", "DIRECTION = IN {33(1,1)}"},
    {"CORE", "DIRECTION = OUT", "DIRECTION = OUT {33(1,2)}"},
    {"CORE", "DIRECTION = BOTH", "DIRECTION = BOTH {33(1,3)}"},
    {"CONCOMP", "ALGORITHM = DFS", "ALGORITHM = DFS {33(0,1)}"},
    {"CONCOMP", "ALGORITHM = UNION_FIND", "ALGORITHM = UNION_FIND {33(0,2)}"},
    {"BICONCOMP", "", ""},
    // an option given twice runs its actions twice
    {"CYCLE", "MAXLENGTH = INT MAXLENGTH = INT",
     "MAXLENGTH = {6(3,1)} {20(1)} INT MAXLENGTH = {6(3,1)} {20(1)} INT"},
    {"CENTRALITY", "DEGREE = IN DEGREE = OUT", "DEGREE = IN {33(0,1)} DEGREE = OUT {33(0,2)}"},
    {"NODRIX", "DATA_LINKS = NAMEX DATA_LINKS = NAMEX", "DATA_LINKS = $IN(1) DATA_LINKS = $IN(1)"},
    // options in any order
    {"REACH", "BY_CLUSTER LIMIT = INT DIGRAPH", "BY_CLUSTER {5(9)} LIMIT = {6(5,1)} {20(1)} INT DIGRAPH {5(6)}"},
};

class StatementForm : public testing::TestWithParam<Form> {};

// Builds the full expected trace: the opening actions from kOpen, the keyword, the expanded trace
// and {4}. An empty trace adds no extra space, so BICONCOMP expects "{3(10)} BICONCOMP {4}".
TEST_P(StatementForm, TokensAndActions) {
  const Form& f = GetParam();
  // Drive adds ENDJB and the end mark itself, so only the statement words are passed.
  Outcome o = Drive(std::string(f.stmt) + " " + f.text);
  ASSERT_TRUE(o.ok) << o.error << " after: " << o.trace;
  // Expand runs only on the form's own trace; the opening actions and {4} are compared exactly as
  // written.
  std::string want = kOpen.at(f.stmt) + " " + f.stmt + (*f.trace ? " " : "") + Expand(f.trace) + " {4}";
  EXPECT_EQ(o.trace, want);
}

// One test per entry of kForms, with each entry's expectations compared separately.
INSTANTIATE_TEST_SUITE_P(All, StatementForm, testing::ValuesIn(kForms));

// Malformed statements: the driver must stop.
const char* const kRejected[] = {
    "",                                                  // no statement
    "NODRIX NODRIX",                                     // one statement per input
    "NODRIX DATA_LINKS NAMEX",                           // "=" missing
    "NODRIX INCLUDE_SELFLINK = INT",                     // a flag takes no value
    "NODRIX NTHREADS = NBR",                             // an int option takes INT only
    "NODRIX LOGLEVEL = NAMEX",
    "NODRIX GRAPH_DIRECTION = YES",                      // not one of its choices
    "NODRIX OUT = NAMEX",                                // an option of another statement
    "NODRIX DATA_LINKS = NAMEX ( NAMEX )",               // nothing between the parentheses
    "LINEAR_ASSIGNMENT ID = NAMEX",                      // ID list needs its parentheses
    "LINEAR_ASSIGNMENT ID = ( NAMEX",
    "LINEAR_ASSIGNMENT EM_VAR_TEST = NAMEX NAMEX",       // one variable only
    "CENTRALITY DEGREE = WEIGHT",
    "CENTRALITY CLUSTERING_COEF = YES",
    "COMMUNITY RECURSIVE = ( MAX_COMM_SIZE = INT )",     // RECURSIVE takes no "="
    "COMMUNITY RECURSIVE ( )",                           // at least one limit
    "COMMUNITY RECURSIVE ( RELATION = AND )",            // a relation follows a limit
    "COMMUNITY RECURSIVE MAX_COMM_SIZE = INT",
    "COMMUNITY MAX_COMM_SIZE = INT",                     // only inside RECURSIVE( )
    "COMMUNITY RESOLUTION_LIST =",                       // at least one number
    "COMMUNITY RESOLUTION_LIST = ( )",
    "COMMUNITY RESOLUTION_LIST = INT BY INT",            // BY only after TO
    "COMMUNITY RESOLUTION_LIST = INT TO INT BY",
    "DATA_MATRIX_VAR VAR = NAMEX - INT",
    "DATA_MATRIX_VAR VAR = NAMEX - NUMERIC NAMEX",
    "DATA_MATRIX_VAR NAMEX",
    "BICONCOMP OUT = NAMEX",                             // takes no options
    "SHORTPATH SOURCE_ID = NBR",
    // Where the grammar cannot take a keyword, the keyword token is refused;
    // the host then reads the word as a name (see the next test).
    "DATA_NODES_VAR WEIGHT = WEIGHT",
    "NODRIX DATA_LINKS = OUT",
    "DATA_LINKS_VAR TO_ID = TO",
};

class RejectedStatement : public testing::TestWithParam<const char*> {};

// Any stop counts: a token mismatch, a missing prediction, or tokens left over.
TEST_P(RejectedStatement, DriverStops) {
  Outcome o = Drive(GetParam());
  EXPECT_FALSE(o.ok) << "accepted: " << o.trace;
}

// One test per malformed statement in kRejected.
INSTANTIATE_TEST_SUITE_P(All, RejectedStatement, testing::ValuesIn(kRejected));

// The same positions that refuse the keyword tokens in kRejected must take NAMEX, which is how the
// host reads those words.
TEST(ContextualKeywords, NameAcceptedWhereTheKeywordIsNot) {
  const char* const accepted[] = {"DATA_NODES_VAR WEIGHT = NAMEX", "NODRIX DATA_LINKS = NAMEX",
                                  "DATA_LINKS_VAR TO_ID = NAMEX"};
  // Drive runs a second time only to put its error text in the failure message.
  for (const char* s : accepted) EXPECT_TRUE(Drive(s).ok) << s << ": " << Drive(s).error;
}

}  // namespace
