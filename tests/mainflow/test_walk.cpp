// The NODRIX statement's options as the statement walk turns them into the
// information record, the slot readers, and the status variable of a call
// that has no record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "call/ndxinfo.h"
#include "ndxmain.h"
#include "call/ndxreport.h"
#include "statements/ndxopt.h"
#include "statements/ndxparse.h"

namespace {

// A parsed NODRIX statement with an option area of 300 slots.
struct ProcStmt {
  // vector<QvOptSlot>(300) value-initialises every slot, so each slot starts with set = 0 and only
  // the slots a test names are seen by the walk as given.
  std::vector<QvOptSlot> slots = std::vector<QvOptSlot>(300);
  // Eight bytes give flag bits 0 to 63; bit 64 is the first bit past them, which the slot-reader
  // test probes.
  uint8_t flags[8] = {};
  QvStmt stmt{};
  // stmt points into this object's own vector and array, so copying a ProcStmt would leave the
  // copy's stmt aimed at the original's storage; each test builds its own in place.
  ProcStmt() {
    stmt.slots = slots.data();
    stmt.slotCount = static_cast<int32_t>(slots.size());
    stmt.flags = flags;
    stmt.flagBytes = sizeof flags;
  }
  // Numeric options are read from v.number and count only when set is nonzero, so both are
  // written.
  void Number(int slot, double v) {
    slots[slot].set = 1;
    slots[slot].v.number = v;
  }
  // Bits run most significant first: bit 9 lands in byte 9 / 8 = 1 as 0x80 >> 1 = 0x40.
  void Flag(int bit) { flags[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8)); }
};

// A statement with no slot set and no flag bit must yield these values, and a zero return from the
// walk marks success.
TEST(StatementWalk, NodrixOptionDefaults) {
  ProcStmt p;
  NodrixInfo info{};
  ASSERT_EQ(NodrixInfo_ParseStatements(&info, &p.stmt), 0);
  EXPECT_EQ(info.chunkSizeNodes, 2000);
  EXPECT_EQ(info.logLevel, 0);
  EXPECT_EQ(info.dbgLevel, 0);
  EXPECT_EQ(info.dropSelfLinks, 1);
  EXPECT_EQ(info.filterSubgraph, 0);
  EXPECT_EQ(info.directed, 0);
  EXPECT_EQ(info.nThreads, 1);
  EXPECT_EQ(info.dataCheck, 1);
  EXPECT_EQ(info.layoutGrip, 0);
  EXPECT_EQ(info.thinFormat, 0);
  EXPECT_EQ(info.commThin, 0);
  EXPECT_EQ(info.outNodes, nullptr);
  EXPECT_EQ(info.outLinks, nullptr);
  EXPECT_EQ(info.dataLinks, nullptr);
}

TEST(StatementWalk, NodrixOptionsReachTheRecord) {
  struct Case {
    int slot;
    double value;
    // A pointer to member lets one loop check a different record field for each case.
    int32_t NodrixInfo::*field;
    int32_t expected;
  };
  const Case cases[] = {
      {NODRIX_SLOT_LOGLEVEL, 3, &NodrixInfo::logLevel, 3},
      {NODRIX_SLOT_DBGLEVEL, 2, &NodrixInfo::dbgLevel, 2},
      {NODRIX_SLOT_GRAPH_DIRECTION, 1, &NodrixInfo::directed, 1},
      {NODRIX_SLOT_DATA_CHECK, 0, &NodrixInfo::dataCheck, 0},
      {NODRIX_SLOT_NTHREADS, 8, &NodrixInfo::nThreads, 8},
      {NODRIX_SLOT_CHUNKSIZE_NODES, 500, &NodrixInfo::chunkSizeNodes, 500},
      {NODRIX_SLOT_LAYOUT_GRIP, 1, &NodrixInfo::layoutGrip, 1},
      {NODRIX_SLOT_FILTER_SUBGRAPH, 4, &NodrixInfo::filterSubgraph, 4},
      {NODRIX_SLOT_GRAPH_INTERNAL_FORMAT, 1, &NodrixInfo::thinFormat, 1},
      {NODRIX_SLOT_GRAPH_INTERNAL_FORMAT, 1, &NodrixInfo::commThin, 1},  // the thin format carries over
      {NODRIX_SLOT_NTHREADS, 2.9, &NodrixInfo::nThreads, 2},             // truncated toward zero
  };
  for (const Case& c : cases) {
    // A fresh statement per case, so a slot set by an earlier case cannot reach a later one.
    ProcStmt p;
    p.Number(c.slot, c.value);
    NodrixInfo info{};
    ASSERT_EQ(NodrixInfo_ParseStatements(&info, &p.stmt), 0);
    // The slot number in the message identifies the failing case, since two cases share a slot.
    EXPECT_EQ(info.*c.field, c.expected) << "slot " << c.slot;
  }

  // INCLUDE_SELFLINK is a flag bit; the bit beside it changes nothing.
  ProcStmt p;
  p.Flag(NODRIX_FLAG_INCLUDE_SELFLINK);
  NodrixInfo info{};
  ASSERT_EQ(NodrixInfo_ParseStatements(&info, &p.stmt), 0);
  EXPECT_EQ(info.dropSelfLinks, 0);
  ProcStmt q;
  // Setting only the neighbouring bit leaves dropSelfLinks at its default 1, so the walk tests the
  // exact bit.
  q.Flag(NODRIX_FLAG_INCLUDE_SELFLINK + 1);
  NodrixInfo other{};
  ASSERT_EQ(NodrixInfo_ParseStatements(&other, &q.stmt), 0);
  EXPECT_EQ(other.dropSelfLinks, 1);
}

TEST(StatementWalk, DataSetSlotsKeepTheirHandles) {
  // Only the distinct addresses matter; the ints are never read, and each record field must hold
  // the very pointer placed in its slot.
  int handles[6];
  ProcStmt p;
  const int slots[] = {NODRIX_SLOT_DATA_LINKS, NODRIX_SLOT_DATA_NODES, NODRIX_SLOT_DATA_NODES_SUB,
                       NODRIX_SLOT_DATA_EM_CONTROL, NODRIX_SLOT_OUT_NODES, NODRIX_SLOT_OUT_LINKS};
  for (int i = 0; i < 6; ++i) {
    p.slots[slots[i]].set = 1;
    p.slots[slots[i]].v.handle = &handles[i];
  }
  NodrixInfo info{};
  ASSERT_EQ(NodrixInfo_ParseStatements(&info, &p.stmt), 0);
  EXPECT_EQ(static_cast<void*>(info.dataLinks), &handles[0]);
  EXPECT_EQ(static_cast<void*>(info.dataNodes), &handles[1]);
  EXPECT_EQ(static_cast<void*>(info.dataNodesSub), &handles[2]);
  EXPECT_EQ(static_cast<void*>(info.dataEmControl), &handles[3]);
  EXPECT_EQ(static_cast<void*>(info.outNodes), &handles[4]);
  EXPECT_EQ(static_cast<void*>(info.outLinks), &handles[5]);
  // No slot for dataEmTest is set, so it must stay null.
  EXPECT_EQ(info.dataEmTest, nullptr);
}

TEST(SlotReaders, OutOfAreaAndUnsetSlotsGiveTheDefault) {
  ProcStmt p;
  // Slots 0 to 29 form the area; slot 40 still exists in the vector, so the reader must honour
  // slotCount rather than the storage.
  p.stmt.slotCount = 30;  // an area that ends before slot 30
  p.Number(22, -2.7);
  p.Number(25, 1e12);
  p.Number(26, -1e12);
  p.Number(40, 1);  // beyond the area
  // -2.7 truncates toward zero to -2, while 1e12 and -1e12 clamp to the int32 limits; unset slot
  // 21, slot 40 past the area, slot -1 and a null statement each give the default 7.
  EXPECT_EQ(Nodrix_OptInt(&p.stmt, 22, 7), -2);
  EXPECT_EQ(Nodrix_OptInt(&p.stmt, 25, 7), INT32_MAX);
  EXPECT_EQ(Nodrix_OptInt(&p.stmt, 26, 7), INT32_MIN);
  EXPECT_EQ(Nodrix_OptInt(&p.stmt, 21, 7), 7);
  EXPECT_EQ(Nodrix_OptInt(&p.stmt, 40, 7), 7);
  EXPECT_EQ(Nodrix_OptInt(&p.stmt, -1, 7), 7);
  EXPECT_EQ(Nodrix_OptInt(nullptr, 21, 7), 7);
  EXPECT_FALSE(Nodrix_OptFlag(&p.stmt, 64));  // beyond the flag bytes
  EXPECT_EQ(Nodrix_OptDataSet(&p.stmt, 1), nullptr);
}

// A host that records the macro variables set.
std::string gName, gValue;
// Copies exactly nameLen and valueLen bytes, so neither string needs a terminator; the two
// trailing int arguments are ignored.
int32_t RecordMacro(QvSymbolTable*, const char* name, int32_t nameLen, const char* value, int32_t valueLen, int32_t,
                    int32_t) {
  gName.assign(name, static_cast<size_t>(nameLen));
  gValue.assign(value, static_cast<size_t>(valueLen));
  return 0;
}
// With no symbol table available, the status variable must still be set.
QvSymbolTable* NoTable(QvProcContext*) { return nullptr; }

TEST(StatusMacro, CallWithoutRecordStillSetsTheVariable) {
  QvProcInterface pi{};
  pi.QvProc_SetMacroVar = RecordMacro;
  pi.QvParse_SymbolTable = NoTable;
  // Nodrix_PI is global, so the caller's interface is saved here and put back at the end.
  QvProcInterface* saved = Nodrix_PI;
  Nodrix_PI = &pi;
  const struct {
    int32_t code;
    const char* word;
  } cases[] = {{0, "STATUS=OK"}, {-1, "STATUS=OUT_OF_MEMORY"}, {-2, "STATUS=ERROR"}};
  for (const auto& c : cases) {
    gName.clear();
    gValue.clear();
    Nodrix_SetStatusMacro(nullptr, c.code);
    EXPECT_EQ(gName, "_QZNODRIXST_");
    // The value is padded with blanks to 1024 characters, e.g. "STATUS=OK" is 9 characters
    // followed by 1015 blanks.
    ASSERT_EQ(gValue.size(), 1024u) << c.code;
    EXPECT_EQ(gValue, c.word + std::string(1024 - std::strlen(c.word), ' ')) << c.code;
  }
  // Destroying a null record is expected to return without effect.
  NodrixInfo_Destroy(nullptr);  // null-safe
  Nodrix_PI = saved;
}

}  // namespace
