// The grid centrality executors' own declarations: the two variants, the
// result kinds each carries, the wire records, the client state of a run and
// the operations of the client (gridclient.cpp) and of a unit
// (gridunit.cpp). Both modules, dorven and plumvex, link the same code; the
// variant record says which one a call serves.
#ifndef NODRIX_GRID_GRIDINT_H
#define NODRIX_GRID_GRIDINT_H

#include <cstdint>

#include "qv/qvguard.h"
#include "qv/qvmpiex.h"
#include "velmar/gridcentr.h"

// One result kind: the GraphCentr array it carries and its element type.
enum class GridElem { kInt, kDouble, kLinkDouble };

struct GridKind {
  GridElem elem;
  double* GraphCentr::*dbl;  // double kinds
  int32_t* GraphCentr::*i32; // integer kinds
};

struct GridVariant {
  const char16_t* name;     // the module's name, loaded by the executor on every unit
  int32_t nameLen;
  const char* poolName;     // the module pool
  bool bySubgraph;          // dorven: chunks of subgraph ids; plumvex: chunks of source nodes
  const GridKind* kinds;    // kinds[1 .. complete - 1]; kinds[0] is the result header
  int32_t complete;         // the kind number that ends a unit's message
  int32_t problemBytes;     // problem header: 12 (with the weights flag) or 8
  int32_t resultBytes;      // result header: 16 or 64
};

extern const GridVariant kGridDorven;
extern const GridVariant kGridPlumvex;

constexpr int32_t kGridMaxKinds = 32;

// Problem header, first piece of the broadcast (plumvex sends 8 bytes: no
// weights flag).
struct GridProblemHeader {
  int32_t n;
  int32_t m;
  int32_t weights;
};

// Result header, first piece of a unit's result message (dorven sends the
// first 16 bytes). A non-zero status says the unit stopped before computing
// every chunk it was handed, so its sums are short.
struct GridResultHeader {
  int32_t unitId;
  int32_t status;
  int32_t n;
  int32_t m;
  double maxDistWt;
  double maxDistUnwt;
  double reserved[4];
};
static_assert(sizeof(GridResultHeader) == 64);

// One piece of the problem broadcast.
struct GridPiece {
  const void* data;
  int64_t len;
};

constexpr int32_t kGridMaxPieces = 8;

// The state of one run, on the stack of GridCentr_Run; the executor hands
// it back to the client callbacks.
struct GridClientState {
  int32_t sendState;        // next broadcast piece
  int32_t unitState;        // 0: a chunk id is next, 1: the empty piece
  int32_t recvState;        // kind of the next result piece
  GridProblemHeader problem;
  int32_t chunkId;          // the chunk id piece being handed out
  GraphParms graphParms;    // byte copies of the caller's records
  GraphCentrParms centrParms;
  const int32_t* subgraphOfNode;
  const int32_t* from;
  const int32_t* to;
  const double* weight;     // plumvex: `ones` when the caller has none
  double* ones;
  const double* weight2;    // sent when the graph parameters declare it
  GridResultHeader header;  // the latest one received
  void* scratch[kGridMaxKinds];
  EngineEnv* env;
  int32_t numChunks;
  int32_t chunksDone;
  GraphCentr* centr;
  // The run's own bookkeeping.
  const GridVariant* variant;
  GridPiece broadcast[kGridMaxPieces];
  int32_t numPieces;
  int32_t numUnits;
  int32_t chunkTotal;       // the items the chunks cover: source nodes or subgraph ids
  int32_t expectN;          // what every unit's header must say
  int32_t expectM;
  int32_t dropping;         // the current unit's message was refused
  int32_t failed;           // a unit's results were refused: the run fails (GridFault)
  int32_t failKind;         // the refused piece: its kind, expected and received bytes
  int64_t failExpected;
  int64_t failReceived;
};

// Why a unit's results were refused.
enum GridFault { kGridFaultNone = 0, kGridFaultLength = 1, kGridFaultHeader = 2 };

// Element count and bytes of a kind's piece for n nodes and m links.
int64_t GridKind_Count(const GridKind& k, int32_t n, int32_t m);
int64_t GridKind_Bytes(const GridKind& k, int32_t n, int32_t m);
// The kind's array in a GraphCentr, or null.
void* GridKind_Array(const GraphCentr* c, const GridKind& k);
// Adds the kind's array `from` into `to` for n nodes and m links (integer or
// missing-aware double additions); nothing when either is null.
void GridKind_Add(const GridKind& k, void* to, const void* from, int32_t n, int32_t m);

// Smallest kind above `kind` whose array exists in centr, else complete;
// kind 0 and below give the first present kind.
int32_t GridCentr_NextResultKind(const GridVariant& v, const GraphCentr* centr, int32_t kind);

// Chunks of `total` items at `size` per chunk, rounded up in double
// precision.
int32_t GridCentr_NumChunks(int32_t total, int32_t size);

// The chunk size a run deals to `units` units for `total` items at most
// `size` a chunk: the chunk count rounded up to a multiple of the units, at
// least `minPerUnit` chunks a unit, and the items spread evenly over that
// many chunks, so that units taking their chunks in turn get the same share
// (one unit never computes a last chunk alone while the others wait). At
// most `size`, at least 1.
int32_t GridCentr_DealtChunkSize(int32_t total, int32_t size, int32_t units, int32_t minPerUnit);

// The chunks a unit gets at least of a run over source nodes.
constexpr int32_t kGridNodeChunksPerUnit = 16;

// Adds `count` values into `to`: the engine's missing value in either
// operand comes through unchanged (its bits would not survive an addition).
void GridCentr_AddDoubles(double* to, const double* from, int64_t count);

// Turns the summed distances of one weight kind into closeness values for
// every node, as the engine's own finish does (rule 0 included: the share of
// the graph a node reaches scales it). QV_ARGERROR for a rule other than
// 0-2 or, on a directed graph, a missing in/out array.
int32_t GridCentr_FinishCloseness(int32_t n, int32_t directed, int32_t rule, double* clo, double* cloIn,
                                  double* cloOut, const int32_t* unreachedIn, const int32_t* unreachedOut,
                                  double maxDist);

// The client callbacks and the unit compute, for either variant (the
// callbacks find it in the client state).
int32_t GridCentr_ClientSend(ExecMpiUnit* ctx, int32_t unit, void** buf, int64_t* len);
int32_t GridCentr_ClientRecv(ExecMpiUnit* ctx, void* data, int64_t len);
int32_t GridCentr_UnitCompute(const GridVariant& v, ExecMpiUnit* unit);

// The run's steps without the executor: the argument checks (QV_ARGERROR
// before anything starts), the client state of a zero-filled record (the
// broadcast, the chunks, the scratch buffers; QV_NOMEM) and its release.
int32_t GridClient_Check(const GridVariant& v, const GraphCentr* centr, const GraphParms* graphParms,
                         const GraphCentrParms* centrParms, const GraphThin* thin, const int32_t* subgraphOfNode);
int32_t GridClient_Prepare(GridClientState* s, const GridVariant& v, GraphCentr* centr, const GraphParms* graphParms,
                           const GraphCentrParms* centrParms, const GraphThin* thin, const int32_t* subgraphOfNode);
void GridClient_Release(GridClientState* s);
// Deals the prepared chunks to `units` units: the chunk size the broadcast
// carries and the chunk count become the dealt ones.
void GridClient_Deal(GridClientState* s, int32_t units);
// The run's statistics, as the run prints them after the wait (nothing
// without a LogHandler; a speed line only when its real time is not 0).
void GridClient_PrintStats(LogHandler* log, const ExecMpiStats& stats, int32_t numUnits);

// The run.
int32_t GridCentr_Run(const GridVariant& v, GraphCentr* centr, GraphParms* graphParms, GraphCentrParms* centrParms,
                      GraphThin* thin, const int32_t* subgraphOfNode);

// The module entry: the extension object in a fresh module pool, or null
// (nothing left behind).
GridCentrExt* GridCentr_CreateExt(const GridVariant& v, QvJournal* errSink, int32_t (*unitCompute)(ExecMpiUnit*),
                                  GridCentrRunFn run);

// The body of a module's source file: the kernel export, the unit compute
// and run of `variant` (guarded: no exception leaves the module), and the
// module entry `name` (its first argument is not used; the error sink takes
// the pool's failure).
#define GRIDCENTR_MODULE(name, variant)                                                                      \
  QV_DEFINE_QVEXTENT                                                                                         \
  namespace {                                                                                                \
  int32_t UnitCompute(ExecMpiUnit* unit) { return GridCentr_UnitCompute(variant, unit); }                   \
  int32_t Run(GraphCentr* centr, GraphParms* graphParms, GraphCentrParms* centrParms, GraphThin* thin,       \
              const int32_t* subgraphOfNode) {                                                               \
    return GridCentr_Run(variant, centr, graphParms, centrParms, thin, subgraphOfNode);                      \
  }                                                                                                          \
  }                                                                                                          \
  QV_EXPORT void* name(void* /*argument*/, QvJournal* errSink) {                                             \
    return GridCentr_CreateExt(variant, errSink, QvGuarded<UnitCompute>, QvGuarded<Run>);                    \
  }

#endif
