/*
** Grammar descriptor and tables read by the host's statement parser.
**
** A procedure hands the host's LL(1) driver one QvGrammar: a 328-byte record
** of counts and pointers to fifteen read-only tables that a generator made
** from the procedure's grammar source. The driver knows nothing of the
** procedure beyond these tables.
**
** Symbols are 16-bit numbers. Terminals are 1..nTerminals: the token classes
** 1..nTokenClasses first (1 is the end of a statement), then punctuation, then
** keywords in ascending byte order of their text, and last the end mark
** (number nTerminals). Nonterminals follow from startSymbol (= nTerminals + 1)
** upwards; the start symbol is the first. Actions are numbered 1..n; in a
** rule's right side an action k is stored as the 16-bit two's complement of k.
**
** Tables (indexes as stated; "nt" is a nonterminal minus startSymbol):
**   ruleRhs        per rule: item count n, then the n items in reverse order
**                  (top of the parse stack last), each a symbol (> 0) or an
**                  action (< 0 read as int16_t).
**   ruleIndex      [rule]   position of the rule's count in ruleRhs.
**   ruleLhs        [rule]   the rule's left side as an nt index.
**   predictTable   packed prediction cells, predictLength used.
**   predictBase    [nt]     row base, may be negative.
**                  The cell for (A, t) is predictTable[predictBase[nt] + t]; it
**                  is valid when the index lies in 0..predictLength-1, the value
**                  v is nonzero and ruleLhs[|v| - 1] == nt. Then rule |v| - 1
**                  is predicted; v < 0 marks a rule whose right side derives
**                  the empty string, predicted because t may follow A.
**                  QvGrammar_Predict below applies exactly this rule.
**   actionKinds    [k-1]    kind of action k.
**   actionArgIndex [k-1]    position of action k's argument list in
**                  actionArgs, QVGRAMMAR_NOARGS when it has none.
**   actionArgs     argument lists: a count followed by that many values;
**                  actions with equal lists may share one.
**   tokenNames     terminal names packed, each a length byte and its bytes.
**   tokenNameIndex [t-1]    offset of terminal t's name in tokenNames.
**   tokenMap       [token]  terminal number of a token number (the identity
**                  on 1..nTerminals, 0 elsewhere), padded to a multiple of 16.
**   deleteCost     [t-1]    cost of deleting terminal t, padded with zeros.
**   insertCost     [s-1]    cost of inserting symbol s (terminals, then
**                  nonterminals), capped at costCeiling, padded with zeros.
**   minStringIndex [nt]     position of the nonterminal's least-cost terminal
**                  string in minStrings.
**   minStrings     strings, each a count followed by terminal numbers; a
**                  nonterminal whose cost exceeds the ceiling has count 0.
**
** The procedure owns the descriptor; the host only reads the tables and fills
** the two callback objects and the set-up value.
*/
#ifndef QV_QVGRAMMAR_H
#define QV_QVGRAMMAR_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QVGRAMMAR_SIZE   328
#define QVGRAMMAR_NOARGS 0xFFFFu

typedef struct QvGrammar {
  uint16_t        version;          /* 0x00: 1 */
  uint16_t        startSymbol;      /* 0x02: first nonterminal, the start symbol */
  uint16_t        nTerminals;       /* 0x04: number of terminals, the end mark's number */
  uint16_t        predictLength;    /* 0x06: used length of predictTable */
  const uint16_t* ruleRhs;          /* 0x08 */
  const uint16_t* ruleIndex;        /* 0x10 */
  const uint16_t* ruleLhs;          /* 0x18 */
  const int16_t*  predictTable;     /* 0x20 */
  const int16_t*  predictBase;      /* 0x28 */
  const uint16_t* actionKinds;      /* 0x30 */
  const uint16_t* actionArgIndex;   /* 0x38 */
  const uint16_t* actionArgs;       /* 0x40 */
  const uint8_t*  tokenNames;       /* 0x48 */
  const uint16_t* tokenNameIndex;   /* 0x50 */
  const uint16_t* tokenMap;         /* 0x58 */
  const uint8_t*  deleteCost;       /* 0x60 */
  const uint8_t*  insertCost;       /* 0x68 */
  const uint16_t* minStringIndex;   /* 0x70 */
  const uint16_t* minStrings;       /* 0x78 */
  uint16_t        costCeiling;      /* 0x80: 127, ceiling of the repair costs */
  uint16_t        repairWord;       /* 0x82: 63, for the host's error repair */
  uint16_t        minStringsLength; /* 0x84: used length of minStrings */
  uint16_t        reserved86;
  void*           callbackObj2;     /* 0x88: parser callback object (QvParse_Callback2), zero until filled */
  void*           callbackObj1;     /* 0x90: parser callback object (QvParse_Callback1), zero until filled */
  uint8_t         reserved98[0xC0 - 0x98];
  uint16_t        nTokenClasses;    /* 0xC0: number of token classes */
  uint8_t         reservedC2[0xF8 - 0xC2];
  uint64_t        setupValue;       /* 0xF8: value of QvParse_Setup, zero until filled */
  uint8_t         reserved100[QVGRAMMAR_SIZE - 0x100];
} QvGrammar;

/*
** The prediction entry for nonterminal `nt` (a symbol number) and terminal
** `t`: rule number + 1, negated for an empty-string prediction, or 0 when the
** grammar cannot take t there.
*/
static inline int32_t QvGrammar_Predict(const QvGrammar* g, uint16_t nt, uint16_t t) {
  int32_t row = (int32_t)nt - (int32_t)g->startSymbol;
  int32_t i = (int32_t)g->predictBase[row] + (int32_t)t;
  if (i < 0 || i >= (int32_t)g->predictLength) return 0;
  int32_t v = g->predictTable[i];
  if (v == 0) return 0;
  int32_t r = (v < 0 ? -v : v) - 1;
  return (int32_t)g->ruleLhs[r] == row ? v : 0;
}

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(QvGrammar) == QVGRAMMAR_SIZE, "QvGrammar is 328 bytes");
static_assert(offsetof(QvGrammar, startSymbol) == 0x02, "layout");
static_assert(offsetof(QvGrammar, nTerminals) == 0x04, "layout");
static_assert(offsetof(QvGrammar, predictLength) == 0x06, "layout");
static_assert(offsetof(QvGrammar, ruleRhs) == 0x08, "layout");
static_assert(offsetof(QvGrammar, predictTable) == 0x20, "layout");
static_assert(offsetof(QvGrammar, tokenNames) == 0x48, "layout");
static_assert(offsetof(QvGrammar, minStrings) == 0x78, "layout");
static_assert(offsetof(QvGrammar, costCeiling) == 0x80, "layout");
static_assert(offsetof(QvGrammar, repairWord) == 0x82, "layout");
static_assert(offsetof(QvGrammar, minStringsLength) == 0x84, "layout");
static_assert(offsetof(QvGrammar, callbackObj2) == 0x88, "layout");
static_assert(offsetof(QvGrammar, callbackObj1) == 0x90, "layout");
static_assert(offsetof(QvGrammar, nTokenClasses) == 0xC0, "layout");
static_assert(offsetof(QvGrammar, setupValue) == 0xF8, "layout");
#else
_Static_assert(sizeof(QvGrammar) == QVGRAMMAR_SIZE, "QvGrammar is 328 bytes");
#endif

#endif /* QV_QVGRAMMAR_H */
