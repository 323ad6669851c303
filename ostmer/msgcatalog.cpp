// The message catalogue "calvisk": the engine's 45 English message texts with
// their printf argument signatures, looked up by number through a range table.
// The module ostmer offers it to the host's message system as an extension
// object; nothing here allocates after the entry, so any thread may look up.
#include <cstdint>
#include <cstring>

#include "qv/hostglue.h"
#include "qv/qvmsgcat.h"
#include "qv/qvstatus.h"

namespace {

// One text slot: the message number, its name, its signature, its text.
struct MsgEntry {
  // Message number the slot holds; RangesMatchTable checks it against the slot each range
  // computes.
  int32_t number;
  const char* name;
  // Argument signature handed out beside the text by MsgCatalog_Lookup.
  const char* signature;
  const char16_t* text;
};

// {first number, last number, first text slot}; the sentinel has slot -1.
struct MsgRange {
  // Lowest message number of the range, inclusive.
  int32_t first;
  // Highest message number of the range, inclusive; a number above it but below the next range's
  // first is not in the catalogue.
  int32_t last;
  // Slot in kMessages that holds `first`; later numbers of the range follow in consecutive slots.
  // A negative slot marks the sentinel that ends every walk.
  int32_t slot;
};

// One header slot (number 0) plus the 45 messages the header counts: 1 + 42 + 3 slots across the
// three ranges.
constexpr int32_t kSlotCount = 46;

// Slots run in the order of kRanges, so each range's numbers sit together and ascend; the
// static_assert below rejects a table that breaks this.
constexpr MsgEntry kMessages[kSlotCount] = {
    {0, "CALVISK_HEADER", "",
     u"name: calvisk, lang: en, group#:    94, Msg Cnt: 45"},
    {500, "QVEGR_NODE_DUPLICATE_STR", "fsii",
     u"Node %*s is a duplicate and will be ignored. The associated node id is already %d, this node id is %d."},
    {501, "QVEGR_NODE_DUPLICATE_DBL", "dii",
     u"Node %g is a duplicate and will be ignored. The associated node id is already %d, this node id is %d."},
    {502, "QVEGR_MISSING_LABEL", "fsfsfs",
     u"Link (%*s,%*s) has label %*s which does not exist in the current label set."},
    {503, "QVEGR_MISSING_INIT", "fsfs",
     u"The initialization function %*s must be called before %*s."},
    {504, "QVEGR_ADDLINK_FAILED", "ii",
     u"Adding link (%d,%d) failed."},
    {505, "QVEGR_ADDLINK_DUPLINK_STR", "iifsfsi",
     u"Link (%d,%d)->(%*s,%*s) is a duplicate and will be ignored (observation= %d)."},
    {506, "QVEGR_ADDLINK_DUPLINK_DBL", "iiddi",
     u"Link (%d,%d)->(%g,%g) is a duplicate and will be ignored (observation= %d)."},
    {507, "QVEGR_ADDLINK_DUPLINK", "iii",
     u"Link (%d,%d) is a duplicate and will be ignored (observation= %d)."},
    {508, "QVEGR_ADDLINK_NOMEM", "f",
     u"Out of memory requesting %ld bytes while adding a graph link."},
    {509, "QVEGR_NODESUBSET_INVALID", "i",
     u"Node id %d in node subset is invalid."},
    {510, "QVEGR_DIRECTED_ONLY", "fs",
     u"Algorithm %*s is only supported for directed graphs."},
    {511, "QVEGR_UNDIRECTED_ONLY", "fs",
     u"Algorithm %*s is only supported for undirected graphs."},
    {512, "QVEGR_REACH_DIGRAPH_LIMIT", "",
     u"The option digraph for the reach algorithm can only be used on a directed graph and with the option limit=1."},
    {513, "QVEGR_DEGREE_IN_UNDIRECTED", "",
     u"In-degree centrality cannot be given for undirected graphs (use out-degree)."},
    {514, "QVEGR_CONCOMP_ALGO_ERROR", "",
     u"The union-find algorithm cannot be used on directed graphs."},
    {515, "QVEGR_FULL_ONLY", "fs",
     u"Algorithm %*s is only supported using the full graph format."},
    {516, "QVEGR_TIME_LIMIT", "",
     u"CPU time limit reached. You can increase this value using the MAXTIME= option."},
    {517, "QVEGR_MAXCYCLE_LIMIT", "",
     u"Required number of cycles found. You can increase this value using the MAXCYCLES= option."},
    {518, "QVEGR_COMM_LINKS_FULL_FORMAT", "fsfs",
     u"%*s cannot coexist with LINKS_FULL_FORMAT. %*s will be ignored."},
    {519, "QVEGR_COMM_LINK_REMOVAL_PERC", "",
     u"LINK_REMOVAL_PERC is temporarily disabled in this release of NODRIX due to performance problems."},
    {520, "QVEGR_COMM_RECURSIVE_RESOLUTION", "",
     u"RECURSIVE and multiple resolutions cannot be specified at the same time. Resolution_list option will be ignored."},
    {521, "QVEGR_COMM_RECURSIVE_OUTCOMMLINKS", "",
     u"RECURSIVE and OUT_COMM_LINKS cannot be specified at the same time. OUT_COMM_LINKS option will be ignored."},
    {522, "QVEGR_COMM_BYCLUSTER_OUTCOMMLINKS", "",
     u"BY_CLUSTER and OUT_COMM_LINKS cannot be specified at the same time. OUT_COMM_LINKS option will be ignored."},
    {523, "QVEGR_COMM_EXCEED_MAX_COMM_SIZE", "",
     u"Some communities contain more nodes than what was specified in MAX_COMM_SIZE option. However, these communities are symmetric in structure and could not be further divided."},
    {524, "QVEGR_COMM_EXCEED_MAX_DIAMETER", "",
     u"The diameter of some communities exceeds what was specified in MAX_DIAMETER option. However, these communities are symmetric in structure and could not be further divided."},
    {525, "QVEGR_MCF_ITER_LINE", "iddd",
     u"%9d %14.6g %14.6g %8.2f"},
    {526, "QVEGR_MCF_ITER_HEADER", "",
     u"Iteration      PrimalObj      PrimalInf     Time"},
    {527, "QVEGR_MCF_COMP_HEADER", "",
     u"Component     Nodes      Arcs   Iterations     Time"},
    {528, "QVEGR_MCF_COMP_LINE", "iiiid",
     u"%9d %9d %9d %12d %8.2f"},
    {529, "QVEGR_MCF_FREEVAR", "",
     u"The Network Simplex algorithm was not run because the extracted network contains free network variables."},
    {530, "QVEGR_MCF_NETWORK_SIZE1", "ididi",
     u"The network has %d rows (%.2f%%), %d columns (%.2f%%), and %d component."},
    {531, "QVEGR_MCF_NETWORK_SIZE", "ididi",
     u"The network has %d rows (%.2f%%), %d columns (%.2f%%), and %d components."},
    {532, "QVEGR_MCF_NUM_COMP1", "i",
     u"The network has %d component."},
    {533, "QVEGR_MCF_NUM_COMP", "i",
     u"The network has %d components."},
    {534, "QVEGR_MCF_SETUP_TIME", "d",
     u"The network extraction and setup time is %.2f seconds."},
    {535, "QVEGR_MCF_SOLVE_TIME", "d",
     u"The Network Simplex solve time is %.2f seconds."},
    {536, "QVEGR_MCF_TOTAL_TIME", "d",
     u"The total Network Simplex solve time is %.2f seconds."},
    {537, "QVEGR_MCF_NUM_NODES", "i",
     u"The number of nodes is %d."},
    {538, "QVEGR_MCF_NUM_ARCS", "i",
     u"The number of arcs is %d."},
    {539, "QVEGR_MCF_PROCESSING_COMP", "iiii",
     u"Processing component %d of %d (%d nodes, %d arcs)."},
    {540, "QVEGR_EIGEN_OPTION_ERROR1", "",
     u"When using option WHICH=BE the number of eigenvalues to be computed (NEIGEN) must be greater than 1."},
    {541, "QVEGR_EIGEN_OPTION_ERROR2", "ii",
     u"The number of eigenvalues to be computed (NEIGEN) must be less than the dimension of the matrix (NEIGEN=%d, dimension=%d). Ask for at most dimension - 1; the eigenvalue left out comes from a second EIGENVECTOR statement with NEIGEN=1 and the other end of the spectrum (WHICH=SA for LA, SM for LM, and the other way round)."},
    {1000, "VELMAR_QVBOOT_FAILED", "",
     u"Failed to boot QV subsystem."},
    {1001, "VELMAR_EXTLOAD_FAILED", "",
     u"Creation of a velmar extension failed."},
    {1002, "VELMAR_INSTLOAD_FAILED", "",
     u"Creation of a velmar instance failed."},
};

// Ascending by `first`. The sentinel's first lies above every catalogued number, so
// FindCandidate's walk stops there at the latest.
constexpr MsgRange kRanges[] = {
    {0, 0, 0},
    {500, 541, 1},
    {1000, 1002, 43},
    {2049, 2049, -1},
};

// Every range maps its numbers onto consecutive slots holding those numbers,
// and the ranges together cover the table exactly.
constexpr bool RangesMatchTable() {
  // Counts the numbers the ranges reach, so that a slot no range points to also fails the check.
  int32_t covered = 0;
  for (const MsgRange& r : kRanges) {
    if (r.slot < 0) break;
    for (int32_t n = r.first; n <= r.last; ++n) {
      // For 1001: 1001 - 1000 + 43 = 44, the slot holding 1001.
      const int32_t slot = n - r.first + r.slot;
      if (slot >= kSlotCount || kMessages[slot].number != n) return false;
      ++covered;
    }
  }
  // 1 + 42 + 3 = 46 numbers must equal the 46 slots.
  return covered == kSlotCount;
}
// Evaluated at compile time, so a mismatched edit to either table stops the build instead of
// giving wrong texts.
static_assert(RangesMatchTable(), "range table and message table disagree");

// The range entry whose numbers could hold `number`: the last entry passed
// while walking the ascending table with first <= number. Null when the walk
// meets the sentinel or passes nothing.
const MsgRange* FindCandidate(int32_t number) {
  const MsgRange* candidate = nullptr;
  // The walk stops at the first entry whose first exceeds `number`. For 700 it passes {0,0,0} and
  // {500,541,1}, stops at {1000,...}, and returns the 500 range, which the caller then rejects
  // since 700 > 541. A negative number passes nothing and gets null.
  for (const MsgRange* r = kRanges; r->first <= number; ++r) {
    // Numbers at or above the sentinel's first reach it and get null.
    if (r->slot < 0) return nullptr;
    candidate = r;
  }
  return candidate;
}

int32_t MsgCatalog_GetInterfaceVersion(void* obj, int64_t* v1, int64_t* v2, int64_t* v3) {
  if (!obj) return QV_NOOBJECT;
  // Each output is written only when its pointer is non-null, so a caller may ask for any subset
  // of the three parts.
  if (v1) *v1 = 3;
  if (v2) *v2 = 2;
  if (v3) *v3 = 1;
  return 0;
}

int32_t MsgCatalog_GetVersion(void* obj, int64_t* v1, int64_t* v2, int64_t* v3) {
  if (!obj) return QV_NOOBJECT;
  if (v1) *v1 = 1;
  if (v2) *v2 = 1;
  if (v3) *v3 = 1;
  return 0;
}

// Destroys the module pool, and with it the object.
int32_t MsgCatalog_Destroy(void* obj) {
  if (!obj) return QV_NOOBJECT;
  // The pool pointer is read from the object before the pool, and the object in it, goes away;
  // `obj` must not be used after this call.
  qvPoolDestroy(static_cast<MsgCatalog*>(obj)->pool);
  return 0;
}

int32_t MsgCatalog_Lookup(MsgCatalog* cat, int32_t number, const char16_t** text, const char** signature) {
  if (!cat) return QV_NOOBJECT;
  const MsgRange* r = FindCandidate(number);
  if (!r || r->last < number) {
    if (text) *text = nullptr;
    // Only `text` is cleared here; `signature` keeps whatever the caller had in it.
    return QV_MSGNOTFOUND;
  }
  // For 530 with range {500,541,1}: 530 - 500 + 1 = 31, the slot holding 530.
  const MsgEntry& e = kMessages[number - r->first + r->slot];
  if (text) *text = e.text;
  if (signature) *signature = e.signature;
  return 0;
}

// Returns the catalogued number after `number`, or 0 when there is none or `number` is not
// catalogued. The walk goes 0, 500 through 541, 1000 through 1002, then 0.
int64_t MsgCatalog_Next(MsgCatalog* cat, int32_t number) {
  if (!cat) return QV_NOOBJECT;
  const MsgRange* r = FindCandidate(number);
  if (!r || number > r->last) return 0;
  // Inside a range the next number is simply number + 1.
  if (number < r->last) return number + 1;
  const MsgRange* following = r + 1;
  // At a range's end the walk jumps to the following range's first: 0 gives 500 and 541 gives
  // 1000. After 1002 the sentinel follows and 0 comes back.
  return following->slot < 0 ? 0 : following->first;
}

}  // namespace

QV_DEFINE_QVEXTENT

// Entry of the module: makes the catalogue object in its own pool. The pool
// service reports its own failure through the sink; a failed allocation of
// the object is raised here as QV_NOMEM.
QV_EXPORT MsgCatalog* ostmer(void* argument, QvJournal* errSink) {
  QvKernel* kernel = Host_Kernel();
  if (!kernel) return nullptr;
  // Zero-initialized pool description, so the pool service's defaults apply.
  const QvPoolDesc desc{};
  QvPool* pool = kernel->qvPoolCreate(&desc, errSink, "QVMsg Pool");
  if (!pool) return nullptr;
  // Flag 0 does not ask for zeroing, so the memset below clears the block.
  auto* cat = static_cast<MsgCatalog*>(qvmAlloc(pool, sizeof(MsgCatalog), 0));
  if (!cat) {
    Jnl_PrintMsg(errSink, QV_LVL_ERROR, QV_NOMEM);
    // The object failed but the pool exists; destroying it leaves nothing behind on the failure
    // path.
    qvPoolDestroy(pool);
    return nullptr;
  }
  // Zeroes every header and object field not set below.
  std::memset(cat, 0, sizeof *cat);
  // The catalogue tag is kept as a pointer-sized integer in the first host word.
  cat->header.hostWord0 = reinterpret_cast<void*>(static_cast<uintptr_t>(QV_MSGCAT_TAG));
  cat->header.GetInterfaceVersion = MsgCatalog_GetInterfaceVersion;
  cat->header.GetVersion = MsgCatalog_GetVersion;
  // The entry's argument is kept unread in the header for the host.
  cat->header.moduleWord = argument;
  cat->header.Destroy = MsgCatalog_Destroy;
  // MsgCatalog_Destroy reads this pointer to release the pool and the object with it.
  cat->pool = pool;
  cat->Lookup = MsgCatalog_Lookup;
  cat->Next = MsgCatalog_Next;
  return cat;
}
