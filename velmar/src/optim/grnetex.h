// Network extraction: in the constraint matrix of a linear program, a large
// set of rows that form a pure network once some rows are multiplied by -1
// and each row is divided by its scale: every column keeps at most one +1
// and at most one -1 among the chosen rows.
//
// Rows are screened first (every counted entry of a candidate row, |v| >
// 1e-14, has one absolute value: its scale), then greedy passes choose and
// orient rows: candidate passes (four row orders; a 'G' row is never flipped
// there) and cross passes (up to four column orders, pairing the two rows a
// column may keep). The largest set found is kept, the first of equal ones.
//
// Ownership: the result NetEx and everything in it live in the parameters'
// pool. QVGR_NetEx_Clear frees the search structures and keeps the result;
// QVGR_NetEx_Free frees all (null accepted). The input arrays are read only
// and must outlive the NetEx (the row senses are kept by reference).
#ifndef VELMAR_GRNETEX_H
#define VELMAR_GRNETEX_H

#include <cstdint>

#include "velmar/velapi.h"

constexpr int32_t kNetExParmLogLevel = 2;
constexpr int32_t kNetExParmDebugLevel = 3;
constexpr int32_t kNetExParmVariant = 4;
constexpr int32_t kNetExParmStrategy = 5;

struct NetExParms {
  EngineEnv* env;
  int32_t    debugLevel;  // 3: > 0 candidate counts, > 1 final counts
  int32_t    logLevel;    // 2: stored only
  int32_t    variant;     // 4: 0 candidates are rows, 1 the compressed dimension (square input)
  int32_t    strategy;    // 5: 0 both passes, 1 candidate passes, 2 cross passes (default)
};

// Per candidate line.
struct NetExSearch {
  int32_t excluded;
  int32_t flipped;
  int32_t sameConflicts;
  int32_t oppConflicts;
  int32_t fixed;
};

// Per cross line: entries of positive and of negative sign among the
// non-excluded candidates.
struct NetExCross {
  int32_t pos;
  int32_t neg;
};

struct NetExEntry {
  double  value;        // negated while its candidate is flipped
  int32_t cand;         // candidate node
  int32_t cross;        // cross node
  int32_t nextInCand;   // next entry of the candidate (column order), -1
  int32_t nextInCross;  // next entry of the cross line (candidate order), -1
};

struct NetExCandNode {
  int32_t line;         // its row (variant 0)
  double  scale;
  int32_t first;        // first entry, -1
  int32_t count;
};

struct NetExCrossNode {
  int32_t line;         // its column (variant 0)
  int32_t first, last;  // entries, -1
  int32_t count;
};

// The linked sparse form of the candidate part, nodes in index order; each
// candidate's entries are consecutive. The passes read flat copies: cross
// line x's entries in candidate order at crossStart[x] .. crossStart[x + 1] -
// 1, each as its candidate with bit 31 set for a value that is not positive,
// and their values (crossValue) only when some entry's value / scale is not
// exactly +1 or -1 (null otherwise). During a search the entries keep their
// unflipped values and `state` holds each candidate's excluded, flipped and
// fixed flags; the search records and the flipped values are written back
// when it returns.
struct NetExNetwork {
  EngineEnv*      env;
  int32_t         numEntries;
  NetExEntry*     entries;
  int32_t         numCand;
  int32_t         numCross;
  NetExCandNode*  cand;
  NetExCrossNode* cross;
  int32_t*        crossStart;
  uint32_t*       crossCand;
  double*         crossValue;
  uint8_t*        state;
};

struct NetEx {
  EngineEnv*    env;
  NetExSearch*  search;       // per candidate
  NetExCross*   counters;     // per cross line
  NetExNetwork* network;
  int32_t       numActive;    // non-excluded candidates of the current pass
  EngineEnv*    resultEnv;    // owner of the result arrays
  int32_t       numRows;
  int32_t       numCols;
  int32_t       kept;
  int32_t*      rows;
  int32_t*      rowSigns;     // 1 for a row taken with sign -1
  double*       rowScales;
  int32_t*      cols;
  const char*   rowSense;
  int32_t       wholeMatrix;
  int32_t       nrows;
  int32_t       ncols;
};

NetExParms* NetExParms_Create(EngineEnv* env, int32_t* status);
NetExParms* QVGR_NetExParms_Create(VelmarInst* inst, int32_t* status);
int32_t QVGR_NetExParms_Free(NetExParms* parms);
// Ids 2-5; other ids QV_ARGERROR without printing.
int32_t QVGR_NetExParms_SetInt(NetExParms* parms, int32_t id, int32_t value);
int32_t QVGR_NetExParms_SetPtr(NetExParms* parms, int32_t id, void* ptr);

// Screens the matrix (compressed columns) and builds the search structures,
// or only marks a matrix that is a network already. QV_ARGERROR for missing
// arguments, a variant other than 0 or 1 (1 needs a square matrix), or
// column starts, lengths or row indices outside the matrix; null then.
NetEx* QVGR_NetEx_Extract(int32_t ncols, int32_t nrows, int32_t nnz, const double* values, const int32_t* rowIndex,
                          const int32_t* colLength, const int32_t* colStart, const char* rowSense, NetExParms* parms,
                          int32_t* status);
int32_t QVGR_NetEx_Clear(NetEx* netex);
int32_t QVGR_NetEx_Free(NetEx* netex);
// Runs the passes of the parameters' strategy and keeps the best set.
int32_t QVGR_NetEx_Search(NetEx* netex, NetExParms* parms);
int32_t QVGR_NetEx_GetNumRows(NetEx* netex);
int32_t QVGR_NetEx_GetNumCols(NetEx* netex);
int32_t* QVGR_NetEx_GetRows(NetEx* netex);
int32_t* QVGR_NetEx_GetRowSigns(NetEx* netex);
double* QVGR_NetEx_GetRowScales(NetEx* netex);
int32_t* QVGR_NetEx_GetCols(NetEx* netex);
// The three sizes of the search structures (0 when cleared).
int32_t NetEx_GetNetworkSizes(NetEx* netex, int32_t* candidates, int32_t* crossLines, int32_t* entries);
// Every sense 'E' or 'G', every column exactly two stored entries, +1 and -1
// within 1e-8.
bool NetEx_IsPureNetwork(int32_t ncols, int32_t nrows, const double* values, const int32_t* colLength,
                         const int32_t* colStart, const char* rowSense);

#endif
