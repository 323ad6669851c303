// Return codes, message table, reporters, timing line and status words.
#include "call/ndxreport.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// Procedure interface table. Print and Nodrix_PublishStatus below test it for null first, so
// reports made before it is set are dropped.
QvProcInterface* Nodrix_PI = nullptr;
// Procedure context handed to QvParse_SymbolTable when the status variable is published.
QvProcContext* Nodrix_Context = nullptr;
// Engine kernel; ProcLogHandler_Create returns null while it is unset.
QvKernel* Nodrix_Kernel = nullptr;

// ---------------------------------------------------------------- message table

constexpr char NodrixMessages[kNodrixMessageSlots][kNodrixMessageBytes] = {
    /*  0 */ "%1zA dense links matrix data set (DATA_LINKS_MATRIX) and a sparse links data set (DATA_LINKS) are both specified. Only one can be used as input at a time.",
    /*  1 */ "%1zA graph algorithm is set but an input graph has not been specified.",
    /*  2 */ "%1zThe REACH algorithm is set but a DATA_NODES_SUB has not been specified and EACH_SOURCE has not been set.",
    /*  3 */ "%1zThe length of the labels in DATA_NODES are smaller than the length of the labels in DATA_LINKS.",
    /*  4 */ "%1zThe %s data set variable %*s has incorrect type.",
    /*  5 */ "%1zLink weights cannot be negative when using this algorithm.",
    /*  6 */ "%1zThe DATA_LINKS data set variable %*s has the node identifier %.15g at observation %d, but node identifiers run from 0 to 2147483646.",
    /*  7 */ "%1zLink weights cannot be zero (or missing) when using weighted COMMUNITY.",
    /*  8 */ "%1zThe DATA_NODES (or DATA_NODES_SUB) data set has a missing entry at observation %d.",
    /*  9 */ "%1zThe BY_CLUSTER decomposition has been requested, but there is no CLUSTER variable defined in DATA_NODES.",
    /* 10 */ "%1zDATA_LINKS has a missing identifier at observation %d.",
    /* 11 */ "%1zREACH statement is set with a DATA_NODES_SUB data set, but a REACH variable has not been defined.",
    /* 12 */ "%1zCENTRALITY statement is set with a DATA_NODES_SUB data set, but a CENTR variable has not been defined.",
    /* 13 */ "%1zThe DATA_LINKS data set has a link with a node that is not defined in DATA_NODES.",
    /* 14 */ "%1zA dense matrix data set (DATA_MATRIX) and a sparse links data set (DATA_LINKS) are both specified. Only one can be used as input at a time.",
    /* 15 */ "%1zA dense matrix data set (DATA_MATRIX) and a dense links matrix data set (DATA_LINKS_MATRIX) are both specified. Only one can be used as input at a time.",
    /* 16 */ "%3zUsing CLUSTER variable from DATA_NODES to partition DATA_LINKS into subgraphs. Links that cross subgraphs will be ignored.",
    /* 17 */ "%1zAn overflow was detected (%lld * %lld) > MACLONG.",
    /* 18 */ "%3zRunning NODRIX version %d.%d.%d and VELMAR version %d.%d.%d.",
    /* 19 */ "%1zThe %s statement is set but none of its inputs has been specified. It needs %s.",
    /* 20 */ "%1zFailed to create VELMAR extension.",
    /* 21 */ "%1zIn the DATA_NODES_SUB data set, marker reach at observation %d is too large.",
    /* 22 */ "%1zFailed to create PROC log handler.",
    /* 23 */ "%1zThe DATA_LINKS_MATRIX data set does not contain the default variables VAR1-VAR<dimension>.",
    /* 24 */ "%1zThe DATA_LINKS_MATRIX data set must be square. The number of observations is %d, but the number of variables is %d.",
    /* 25 */ "%3zThe number of observations in DATA_LINKS_MATRIX data set is %lld.",
    /* 26 */ "%3zThe number of nodes in DATA_LINKS_MATRIX is %d.",
    /* 27 */ "%3zThe number of links in DATA_LINKS_MATRIX is %d.",
    /* 28 */ "%3zThe number of observations in DATA_MATRIX data set is %lld.",
    /* 29 */ "%3zThe number of columns  in DATA_MATRIX data set is %d.",
    /* 30 */ "%3zThe number of rows     in DATA_MATRIX data set is %d.",
    /* 31 */ "%3zThe number of nonzeros in DATA_MATRIX data set is %d.",
    /* 32 */ "%3zThe number of observations in DATA_NODES is %lld.",
    /* 33 */ "%1zFor the DATA_NODES data set, the only format supported is ID = 0 ... <number of nodes>-1 (ID=%d).",
    /* 34 */ "%1zFor the DATA_NODES data set, the only format supported is ID = 0 ... <number of nodes>-1 (node %d appears more than once).",
    /* 35 */ "%1zFor the DATA_NODES data set, the only format supported is CLUSTER = 0 ... <number of clusters>-1 (cluster %d is missing).",
    /* 36 */ "%1zThe CLUSTER identifier index (%d) cannot be larger than (or equal to) the number of nodes defined in DATA_NODES (%d).",
    /* 37 */ "%1zWhen using BY_CLUSTER, the DATA_NODES data set must define a CLUSTER identifier for all nodes. The number of nodes defined in the DATA_NODES data set is %d, but the number of nodes in DATA_LINKS is %d.",
    /* 38 */ "%1zThe CLUSTER identifier index (%d) cannot be less than 0.",
    /* 39 */ "%1zThe DATA_NODES data set has no observations.",
    /* 40 */ "%3zThe number of observations in DATA_LINKS is %lld.",
    /* 41 */ "%3zThe number of nodes in DATA_LINKS is %d.",
    /* 42 */ "%3zThe number of links in DATA_LINKS is %d.",
    /* 43 */ "%1zThe DATA_LINKS data set must have at least the variable FROM_ID and TO_ID or FROM_LABEL and TO_LABEL. %s",
    /* 44 */ "%1zIn the DATA_LINKS data set, the variable FROM_LABEL and TO_LABEL must be of the same type.",
    /* 45 */ "%2zThe DATA_LINKS data has both FROM_ID/TO_ID variables and FROM_LABEL/TO_LABEL variables. The FROM_ID/TO_ID variables will be ignored.",
    /* 46 */ "%1zThe DATA_LINKS data set has character labels, but the DATA_NODES data set does not. The node formats must match.",
    /* 47 */ "%1zThe DATA_LINKS data set has numeric labels, but the DATA_NODES data set does not. The node formats must match.",
    /* 48 */ "%1zThe DATA_LINKS data set has numeric identifiers, but the DATA_NODES data set does not. The node formats must match.",
    /* 49 */ "%1zThe LINEAR_ASSIGNMENT option ALGORITHM=CORE needs a DATA_MATRIX data set as input.",
    /* 50 */ "%3zThe number of observations in DATA_NODES_SUB data set is %lld.",
    /* 51 */ "%2zThe DATA_NODES_SUB data set is empty.",
    /* 52 */ "%1zIn the DATA_NODES_SUB data set, a label does not exist in DATA_NODES.",
    /* 53 */ "%1zIn the DATA_NODES_SUB data set, a node identifier does not exist in DATA_NODES.",
    /* 54 */ "%1zThe DATA_NODES_SUB data set must have either an ID variable or a LABEL variable. %s",
    /* 55 */ "%2zThe DATA_NODES_SUB data has both an ID variable and a LABEL variable. The LABEL variable will be ignored.",
    /* 56 */ "%1zIn the DATA_NODES_SUB data set, there are no marker columns. Options include: (REACH,SOURCE,SINK,CENTR).",
    /* 57 */ "%1zIn the DATA_NODES_SUB data set, marker %s at observation %d is invalid.",
    /* 58 */ "%1zThe DATA_NODES_SUB data set has numeric identifiers, but the DATA_NODES data set does not. The node formats must match.",
    /* 59 */ "%1zThe DATA_NODES_SUB data set has numeric identifiers, but the DATA_LINKS data set does not. The node formats must match.",
    /* 60 */ "%1zThe DATA_NODES_SUB data set has numeric labels, but the DATA_NODES data set does not. The node formats must match.",
    /* 61 */ "%1zThe DATA_NODES_SUB data set has character labels, but the DATA_NODES data set does not. The node formats must match.",
    /* 62 */ "%1zThe DATA_NODES_SUB data set has numeric labels, but the DATA_LINKS data set does not. The node formats must match.",
    /* 63 */ "%1zThe DATA_NODES_SUB data set has character labels, but the DATA_LINKS data set does not. The node formats must match.",
    /* 64 */ "%1zThe SHORTPATH SOURCE_ID (%d) is invalid. The graph has %d nodes.",
    /* 65 */ "%1zThe SHORTPATH SINK_ID (%d) is invalid. The graph has %d nodes.",
    /* 66 */ "%1zThe option OUT_COUNTS1 and OUT_COUNTS2 must be used together.",
    /* 67 */ "%1zThe option OUT_COUNTS1 and OUT_COUNTS2 can only be used for extracting reach counts. It can not be used with the REACH options OUT_NODES or OUT_LINKS.",
    /* 68 */ "%1zThe option OUT_COUNTS1 and OUT_COUNTS2 can only be used together with a CLUSTER variable from the DATA_NODES data set to partition DATA_LINKNS into subgraphs.",
    /* 69 */ "%2zUsing a CLUSTER variable in the DATA_NODES data set together with REACH and OUT_LINKS is not supported. The cluster information will be ignored and the DATA_LINKS will be treated as one graph.",
    /* 70 */ "%2zThe REACH algorithm is set with the EACH_SOURCE option, but a DATA_NODES_SUB data set has been specified. The nodes subset data will be ignored.",
    /* 71 */ "%1zThe REACH algorithm is set with the DIGRAPH option, but the graph is undirected.",
    /* 72 */ "%1zThe REACH algorithm is set with the DIGRAPH option, but the LIMIT option is not 1. When using the DIGRAPH option, the LIMIT option must be set to 1.",
    /* 73 */ "%1zThe REACH algorithm is set with the DIGRAPH and OUT_COUNTS2 options. When using the DIGRAPH option, the LIMIT option must be set to 1 and, therefore, the OUT_COUNTS2 option can not be used.",
    /* 74 */ "%1zWhen using the COMMUNITY algorithm, the thin graph format cannot be used with any other graph algorithms. To turn the thin client off set GRAPH_INTERNAL_FORMAT = FULL.",
    /* 75 */ "%1zCurrently, the COMMUNITY algorithm is only supported for undirected graphs.",
    /* 76 */ "%1zCurrently, when using the COMMUNITY algorithm with a BY_CLUSTER decomposition from DATA_NODES, GRAPH_INTERNAL_FORMAT must be set to THIN.",
    /* 77 */ "%1zThe BY_CLUSTER decomposition has been requested (%s BY_CLUSTER), but the call gives no DATA_NODES data set, whose CLUSTER variable defines the subgraphs. Give DATA_NODES= a data set with the variables id and cluster, or drop BY_CLUSTER.",
    /* 78 */ "%1zCurrently, when using the COMMUNITY algorithm with a BY_CLUSTER decomposition from DATA_NODES, OUT_LEVEL is not supported.",
    /* 79 */ "%1zUsing a DATA_NODES_SUB data set together with a CLUSTER variable is not supported.",
    /* 80 */ "",
    /* 81 */ "%1zUsing a CLUSTER variable to partition into subgraphs together with CENTRALITY link betweenness (BETWEEN) is not supported.",
    /* 82 */ "%2zUsing a DATA_NODES_SUB data set together with CENTRALITY betweenness (BETWEEN) will produce partial results. The only shortest paths contributing to the metric will be those with a source in the node subset.",
    /* 83 */ "%2zWhen using a DATA_NODES_SUB data set together with the following CENTRALITY metrics (EIGEN, AUTH, HUB), the subset will be ignored. When calculating these metrics the entire node set must be used.",
    /* 84 */ "%2zUsing a DATA_NODES_SUB data set together with a directed graph to calculate CENTRALITY closeness (CLOSE) can produce incorrect results. The out-closeness is correct, but the in-closeness can be incorrect.",
    /* 85 */ "%2zUsing a DATA_NODES_SUB data set together with CLOSE_NOPATH=DIAMETER can produce incorrect results. The diameter will be based on just those paths in the node subset, not the entire graph.",
    /* 86 */ "%1zThe EIGENVECTOR METHOD=POWER option can only be used to find the largest magnitude eigenvalue. That is, with options WHICH=LM and NEIGEN=1.",
    /* 87 */ "%2zWhen using DATA_LINKS_MATRIX with EIGENVECTOR, by default, self links are ignored when forming the adjacency matrix. To include self links, use the INCLUDE_SELFLINK option.",
    /* 88 */ "%1zWhen using option WHICH=BE the number of eigenvalues to be computed (NEIGEN) must be greater than 1.",
    /* 89 */ "%1zThe number of eigenvalues to be computed (NEIGEN) must be less than the dimension of the matrix (NEIGEN=%d, dimension=%d). Ask for at most dimension - 1; the eigenvalue left out comes from a second EIGENVECTOR statement with NEIGEN=1 and the other end of the spectrum (WHICH=SA for LA, SM for LM, and the other way round).",
    /* 90 */ "%1zThe eigenvector solver works for square matrices only (number of columns = %d, number of rows = %d).",
    /* 91 */ "%3zThe graph does have a cycle.",
    /* 92 */ "%3zThe graph does not have a cycle.",
    /* 93 */ "%3zThe graph has %d cycle%s.",
    /* 94 */ "%1zThe MINSPANTREE algorithm is only supported for undirected graphs.",
    /* 95 */ "%1zThe NETFLOW_MINCOST algorithm is only supported for directed graphs.",
    /* 96 */ "",
    /* 97 */ "%1zThe CORE algorithm on an undirected graph can only produce an out-core. The DIRECTION option can not be IN or BOTH.",
    /* 98 */ "%1zThe LINEAR_ASSIGNMENT algorithm is only supported for directed graphs.",
    /* 99 */ "%1zWhen running the LINEAR_ASSIGNMENT algorithm, the graph must be bipartite. This graph is not bipartite.",
};

namespace {

// Every text begins with a severity directive and ends in a NUL inside its slot.
constexpr bool MessagesWellFormed() {
  // Evaluated at compile time by the static_assert below, so a malformed entry stops the build
  // instead of printing wrongly.
  for (const auto& slot : NodrixMessages) {
    // Empty slots, such as 80 and 96, are allowed and skipped.
    if (slot[0] == '\0') continue;
    // A text must open with %1z, %2z or %3z, the severity directive handed to QvProc_PrintMessage.
    // Slot 16 starts with %3z and passes, while a text starting with plain words fails. Only these
    // first three characters are checked.
    if (slot[0] != '%' || (slot[1] != '1' && slot[1] != '2' && slot[1] != '3') || slot[2] != 'z') return false;
    // The slot's last byte must be zero, so each text together with its terminator fits within
    // kNodrixMessageBytes.
    if (slot[kNodrixMessageBytes - 1] != '\0') return false;
  }
  return true;
}
// Fails the build if any non-empty slot breaks the rules above.
static_assert(MessagesWellFormed());
// Fixes the table's total size at 100 * 1000 bytes, so changing either dimension constant fails to
// build until this line changes too.
static_assert(sizeof(NodrixMessages) == 100 * 1000);

// ---------------------------------------------------------------- status names

struct StatusName {
  // Stored unsigned so that the negative host codes, such as 0x803FC002u (-2143305726 as int32_t),
  // sort after the small positive QVEAA codes 1 to 5.
  uint32_t status;
  const char* name;
};

// Sorted by status (as unsigned) for the binary search below.
constexpr StatusName kStatusNames[] = {
    {1, "QVEAA_DUP"},
    {2, "QVEAA_NOMEM"},
    {3, "QVEAA_GENERR"},
    {4, "QVEAA_SUMERR"},
    {5, "QVEAA_ITERLOCK"},
    {0x803FC002u, "QV_NOMEM"},
    {0x803FC003u, "QV_ARGERROR"},
    {0x803FC004u, "QV_NOTIMPL"},
    {0x803FC006u, "QV_PENDING"},
    {0x803FC009u, "QV_NOOBJECT"},
    {0x803FC0C9u, "QV_BUFTOOSMALL"},
    {0x803FC0DDu, "QV_MSGNOTFOUND"},
    {0x803FC0E0u, "QV_IOERROR"},
    {0x803FC0E1u, "QV_NOTFOUND"},
    {0x82FFF1F4u, "QVEGR_NODE_DUPLICATE_STR"},
    {0x82FFF1F5u, "QVEGR_NODE_DUPLICATE_DBL"},
    {0x82FFF1F6u, "QVEGR_MISSING_LABEL"},
    {0x82FFF1F7u, "QVEGR_MISSING_INIT"},
    {0x82FFF1F8u, "QVEGR_ADDLINK_FAILED"},
    {0x82FFF1F9u, "QVEGR_ADDLINK_DUPLINK_STR"},
    {0x82FFF1FAu, "QVEGR_ADDLINK_DUPLINK_DBL"},
    {0x82FFF1FBu, "QVEGR_ADDLINK_DUPLINK"},
    {0x82FFF1FCu, "QVEGR_ADDLINK_NOMEM"},
    {0x82FFF1FDu, "QVEGR_NODESUBSET_INVALID"},
    {0x82FFF1FFu, "QVEGR_UNDIRECTED_ONLY"},
    {0x82FFF200u, "QVEGR_REACH_DIGRAPH_LIMIT"},
    {0x82FFF201u, "QVEGR_DEGREE_IN_UNDIRECTED"},
    {0x82FFF202u, "QVEGR_CONCOMP_ALGO_ERROR"},
    {0x82FFF203u, "QVEGR_FULL_ONLY"},
    {0x82FFF204u, "QVEGR_TIME_LIMIT"},
    {0x82FFF205u, "QVEGR_MAXCYCLE_LIMIT"},
    {0x82FFF206u, "QVEGR_COMM_LINKS_FULL_FORMAT"},
    {0x82FFF207u, "QVEGR_COMM_LINK_REMOVAL_PERC"},
    {0x82FFF208u, "QVEGR_COMM_RECURSIVE_RESOLUTION"},
    {0x82FFF209u, "QVEGR_COMM_RECURSIVE_OUTCOMMLINKS"},
    {0x82FFF20Bu, "QVEGR_COMM_EXCEED_MAX_COMM_SIZE"},
    {0x82FFF20Cu, "QVEGR_COMM_EXCEED_MAX_DIAMETER"},
    {0x82FFF211u, "QVEGR_MCF_FREEVAR"},
    {0x82FFF21Cu, "QVEGR_EIGEN_OPTION_ERROR1"},
    {0x82FFF21Du, "QVEGR_EIGEN_OPTION_ERROR2"},
    {0x82FFF3E8u, "VELMAR_QVBOOT_FAILED"},
    {0x82FFF3E9u, "VELMAR_EXTLOAD_FAILED"},
    {0x82FFF3EAu, "VELMAR_INSTLOAD_FAILED"},
};
// Counts the entries, so adding or removing a name without updating this number fails the build.
static_assert(std::size(kStatusNames) == 43);
// Nodrix_EngineRcName's lower_bound is correct only on ascending keys. This checks that order at
// compile time with the same unsigned comparison the search uses.
static_assert(std::is_sorted(std::begin(kStatusNames), std::end(kStatusNames),
                             [](const StatusName& a, const StatusName& b) { return a.status < b.status; }));

// Forwards a printf-style format and its arguments to the host's QvProc_PrintMessage. Nothing is
// printed while the interface or that routine is missing.
template <typename... Args>
void Print(const char* format, Args... args) {
  if (Nodrix_PI && Nodrix_PI->QvProc_PrintMessage) Nodrix_PI->QvProc_PrintMessage(format, args...);
}

// Appends `word` at `*pos`; the value area has room for every combination.
void Append(char* value, int* pos, const char* word) {
  // Relies on the caller's area having room. The longest sequence Nodrix_ComposeStatusValue builds
  // is 90 bytes: 20 for STATUS=OUT_OF_MEMORY, 23 for the LAP word, 23 for the MCF word and 24 for
  // CYCLE_STATUS=TIMELIMIT.
  const int n = static_cast<int>(std::strlen(word));
  // Copies the word without its NUL; the area is blank-padded at the end instead of terminated.
  std::memcpy(value + *pos, word, static_cast<size_t>(n));
  *pos += n;
}

}  // namespace

// Holds the 12 name characters plus the literal's NUL; only the first kNodrixStatusNameBytes bytes
// are copied when publishing.
const char Nodrix_StatusMacroName[kNodrixStatusNameBytes + 1] = "_QZNODRIXST_";

// ---------------------------------------------------------------- codes and reporters

int32_t Nodrix_MapEngineRc(int32_t status) {
  // Only QV_NOMEM and QVEAA_NOMEM become NODRX_RC_NOMEM. Any other status, whatever its sign
  // (QV_BUFTOOSMALL, for example), yields NODRX_RC_ERROR.
  return (status == QV_NOMEM || status == QVEAA_NOMEM) ? NODRX_RC_NOMEM : NODRX_RC_ERROR;
}

// Returns a string from the static table, or null for a status with no entry.
const char* Nodrix_EngineRcName(int32_t status) {
  // The cast gives the same order the table is sorted in; for example, -2143305726 becomes
  // 0x803FC002 and is found as QV_NOMEM.
  const uint32_t key = static_cast<uint32_t>(status);
  // Binary search that stops at the first entry whose status is not below key, or at the end.
  const auto* it = std::lower_bound(std::begin(kStatusNames), std::end(kStatusNames), key,
                                    [](const StatusName& e, uint32_t k) { return e.status < k; });
  // lower_bound finds only the insertion point, so the key must also match exactly. A status
  // absent from the table, such as 6, lands on the QV_NOMEM entry and yields null.
  return (it != std::end(kStatusNames) && it->status == key) ? it->name : nullptr;
}

// Prints the status by name when the table knows it, otherwise as its raw value, after the error
// directive and the caller's label.
void Nodrix_ReportEngineRc(int32_t status, const char* label) {
  if (const char* name = Nodrix_EngineRcName(status)) {
    // The label comes first to fill the first %s, and the name fills the second.
    Print("%1z in %s with return code = %s", label, name);
  } else {
    // %ld reads a long on this platform: widen the 32-bit status.
    Print("%1z in %s with unknown return code = %ld", label, static_cast<long>(status));
  }
}

// Reports a front-end return code, falling back to the host status names for negative codes.
void Nodrix_ReportRc(int32_t code, const char* label) {
  // The two front-end codes are named directly and take precedence over any table lookup.
  if (code == NODRX_RC_ERROR) {
    Print("%1z in %s with return code = %s", label, "NODRX_RC_ERROR");
  } else if (code == NODRX_RC_NOMEM) {
    Print("%1z in %s with return code = %s", label, "NODRX_RC_NOMEM");
  } else if (const char* name = code < 0 ? Nodrix_EngineRcName(code) : nullptr) {
    // A host status handed on by a host routine (xvputt, xvputi ...).
    Print("%1z in %s with return code = %s", label, name);
  } else {
    // Reached by negative codes missing from the table and by any other positive code, since only
    // negative codes are looked up. A positive code reaching this point prints as unknown even
    // when it equals a QVEAA value from 1 to 5.
    Print("%1z in %s with unknown return code = %d", label, static_cast<int>(code));
  }
}

void Nodrix_TimeReport(int32_t level, int32_t threshold, double cpuSeconds, double realSeconds,
                       const char* label) {
  // The timing line prints only when level reaches threshold: level 1 with threshold 2 prints
  // nothing, while level 2 with threshold 2 prints.
  if (level < threshold) return;
  // Each %8.3f field shows three decimals in at least eight columns, so 1.5 seconds prints as "
  // 1.500".
  Print("TIME in %s cpu: %8.3f real: %8.3f", label, cpuSeconds, realSeconds);
}

// ---------------------------------------------------------------- status words

void Nodrix_ComposeStatusValue(int32_t code, int32_t lapStatus, int32_t mcfStatus, int32_t cycleStatus,
                               char value[kNodrixStatusValueBytes]) {
  std::memset(value, 0, kNodrixStatusValueBytes);
  // pos is the next free byte, and each Append advances it by the word's length.
  int pos = 0;
  // The STATUS word is always written first; any code other than OK or NOMEM reads STATUS=ERROR.
  Append(value, &pos, code == NODRX_RC_OK      ? "STATUS=OK"
                      : code == NODRX_RC_NOMEM ? "STATUS=OUT_OF_MEMORY"
                                               : "STATUS=ERROR");
  // NODRX_STATUS_ABSENT adds nothing, and 0, 1 and 2 have their own words. Any other value, 7 for
  // example, adds LAP_STATUS=UNKNOWN.
  switch (lapStatus) {
    case NODRX_STATUS_ABSENT: break;
    case 0: Append(value, &pos, "  LAP_STATUS=OPTIMAL"); break;
    case 1: Append(value, &pos, "  LAP_STATUS=ERROR"); break;
    case 2: Append(value, &pos, "  LAP_STATUS=INFEASIBLE"); break;
    default: Append(value, &pos, "  LAP_STATUS=UNKNOWN"); break;
  }
  // The front end's min-cost flow gives only 2..5; the empty network (1) and
  // an interrupt (6) would add no word, like an absent run.
  switch (mcfStatus) {
    case 2: Append(value, &pos, "  MCF_STATUS=INFEASIBLE"); break;
    case 3: Append(value, &pos, "  MCF_STATUS=OPTIMAL"); break;
    case 4: Append(value, &pos, "  MCF_STATUS=UNBOUNDED"); break;
    case 5: Append(value, &pos, "  MCF_STATUS=TIMELIMIT"); break;
    default: break;
  }
  // Only 0 and 1 add a cycle word; any other value adds nothing.
  switch (cycleStatus) {
    case 0: Append(value, &pos, "  CYCLE_STATUS=OK"); break;
    case 1: Append(value, &pos, "  CYCLE_STATUS=TIMELIMIT"); break;
    default: break;
  }
  // Pads the rest with blanks, so the result is fixed width and has no NUL. For example, code OK
  // with only mcfStatus 3 gives "STATUS=OK  MCF_STATUS=OPTIMAL", which is 29 bytes followed by
  // blanks to the end.
  std::memset(value + pos, ' ', static_cast<size_t>(kNodrixStatusValueBytes - pos));
}

// Sets the host macro variable named by Nodrix_StatusMacroName to the composed status words.
void Nodrix_PublishStatus(int32_t code, int32_t lapStatus, int32_t mcfStatus, int32_t cycleStatus) {
  // Without the interface or its macro setter, nothing is composed or published.
  if (!Nodrix_PI || !Nodrix_PI->QvProc_SetMacroVar) return;
  // The name is handed over with an explicit length, so this copy needs no terminator.
  char name[kNodrixStatusNameBytes];
  std::memcpy(name, Nodrix_StatusMacroName, sizeof name);  // exactly 12 bytes, no NUL
  char value[kNodrixStatusValueBytes];
  // The value is composed in full, blank padding included, and passed with its whole fixed length.
  Nodrix_ComposeStatusValue(code, lapStatus, mcfStatus, cycleStatus, value);
  // When the parser's symbol-table hook is missing, a null table is passed to the setter.
  QvSymbolTable* table =
      Nodrix_PI->QvParse_SymbolTable ? Nodrix_PI->QvParse_SymbolTable(Nodrix_Context) : nullptr;
  (void)Nodrix_PI->QvProc_SetMacroVar(table, name, kNodrixStatusNameBytes, value, kNodrixStatusValueBytes, 70, 0);
}
