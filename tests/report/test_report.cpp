// The front end's reporters print through the host's QvProc_PrintMessage;
// the log is captured in a temporary file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "call/ndxreport.h"
#include "kernel/qvk.h"
#include "qvprochost.h"

namespace {

// Each test routes the kernel log into a fresh temporary file and points Nodrix_PI at the host
// interface, so every reporter's output can be read back with Log().
class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = std::tmpfile();
    ASSERT_NE(log_, nullptr);
    qvk::SetLogFile(log_);
    Nodrix_PI = qvproc::Interface();
    Nodrix_Context = nullptr;
  }
  // The log file is detached from the kernel before it is closed, so no later message writes to a
  // closed stream.
  void TearDown() override {
    qvk::SetLogFile(nullptr);
    std::fclose(log_);
    Nodrix_PI = nullptr;
  }
  // Everything logged since the last call.
  std::string Log() {
    // Buffered messages must reach the file before it is read.
    qvk::LogFlush();
    std::string out;
    // read_ marks how far earlier calls got, so each call returns only new text.
    std::fseek(log_, static_cast<long>(read_), SEEK_SET);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, log_)) > 0) out.append(buf, n);
    read_ += out.size();
    // The C library needs a seek between reading and writing an update stream; seeking to the end
    // also puts the next logged message after all earlier text.
    std::fseek(log_, 0, SEEK_END);
    return out;
  }
  std::FILE* log_ = nullptr;
  size_t read_ = 0;
};

// Named statuses print their name; any other prints as a signed 32-bit value, so 0x82FFF20A
// appears as -2097155574 (2197811722 minus 2^32). Both 6 and 0 have no name.
TEST_F(ReportTest, EngineStatusesByNameOrAsSignedValue) {
  struct Case {
    uint32_t status;
    const char* line;
  } cases[] = {
      {0x803FC002u, "ERROR:  in qvmAlloc with return code = QV_NOMEM\n"},
      {0x803FC003u, "ERROR:  in qvmAlloc with return code = QV_ARGERROR\n"},
      {1, "ERROR:  in qvmAlloc with return code = QVEAA_DUP\n"},
      {5, "ERROR:  in qvmAlloc with return code = QVEAA_ITERLOCK\n"},
      {0x82FFF1F4u, "ERROR:  in qvmAlloc with return code = QVEGR_NODE_DUPLICATE_STR\n"},
      {0x82FFF209u, "ERROR:  in qvmAlloc with return code = QVEGR_COMM_RECURSIVE_OUTCOMMLINKS\n"},
      {0x82FFF3EAu, "ERROR:  in qvmAlloc with return code = VELMAR_INSTLOAD_FAILED\n"},
      {0x82FFF20Au, "ERROR:  in qvmAlloc with unknown return code = -2097155574\n"},
      {0x82FFF1FEu, "ERROR:  in qvmAlloc with unknown return code = -2097155586\n"},
      {6, "ERROR:  in qvmAlloc with unknown return code = 6\n"},
      {0, "ERROR:  in qvmAlloc with unknown return code = 0\n"},
  };
  for (const Case& c : cases) {
    Nodrix_ReportEngineRc(static_cast<int32_t>(c.status), "qvmAlloc");
    EXPECT_EQ(Log(), c.line) << std::hex << c.status;
  }
}

// The unnamed statuses lie in gaps: 0x82FFF20D to 0x82FFF210 and 0x82FFF212 to 0x82FFF21B have no
// name, while 0x82FFF211 between them and 0x82FFF21D after them do.
TEST_F(ReportTest, UnnamedEngineStatusesHaveNoName) {
  std::vector<uint32_t> unnamed = {0x82FFF1FEu, 0x82FFF20Au};
  for (uint32_t s = 0x82FFF20Du; s <= 0x82FFF210u; ++s) unnamed.push_back(s);
  for (uint32_t s = 0x82FFF212u; s <= 0x82FFF21Bu; ++s) unnamed.push_back(s);
  for (uint32_t s : unnamed) EXPECT_EQ(Nodrix_EngineRcName(static_cast<int32_t>(s)), nullptr) << std::hex << s;
  EXPECT_STREQ(Nodrix_EngineRcName(static_cast<int32_t>(0x82FFF211u)), "QVEGR_MCF_FREEVAR");
  EXPECT_STREQ(Nodrix_EngineRcName(static_cast<int32_t>(0x82FFF21Du)), "QVEGR_EIGEN_OPTION_ERROR2");
}

TEST_F(ReportTest, FrontEndCodes) {
  // Front-end codes use the same line format as engine statuses.
  Nodrix_ReportRc(NODRX_RC_ERROR, "NodrixInfo_Input");
  EXPECT_EQ(Log(), "ERROR:  in NodrixInfo_Input with return code = NODRX_RC_ERROR\n");
  Nodrix_ReportRc(NODRX_RC_NOMEM, "xmalloc");
  EXPECT_EQ(Log(), "ERROR:  in xmalloc with return code = NODRX_RC_NOMEM\n");
  Nodrix_ReportRc(-3, "xvgett");
  EXPECT_EQ(Log(), "ERROR:  in xvgett with unknown return code = -3\n");
  // Host statuses that host routines hand on have their names.
  Nodrix_ReportRc(static_cast<int32_t>(0x803FC003u), "xvputi");
  EXPECT_EQ(Log(), "ERROR:  in xvputi with return code = QV_ARGERROR\n");
  // Each host status in this list prints by its name.
  for (const auto& [status, name] : std::vector<std::pair<int32_t, std::string>>{
           {QV_IOERROR, "QV_IOERROR"}, {QV_NOMEM, "QV_NOMEM"}, {QV_NOTFOUND, "QV_NOTFOUND"},
           {QV_NOTIMPL, "QV_NOTIMPL"}, {QV_NOOBJECT, "QV_NOOBJECT"}, {QV_PENDING, "QV_PENDING"},
           {QV_BUFTOOSMALL, "QV_BUFTOOSMALL"}, {QV_MSGNOTFOUND, "QV_MSGNOTFOUND"}}) {
    Nodrix_ReportRc(status, "xvputt");
    EXPECT_EQ(Log(), "ERROR:  in xvputt with return code = " + name + "\n");
  }
}

TEST_F(ReportTest, MapEngineRc) {
  // Only the out-of-memory statuses, host and engine, map to NODRX_RC_NOMEM; the other statuses
  // checked here become NODRX_RC_ERROR.
  EXPECT_EQ(Nodrix_MapEngineRc(QV_NOMEM), NODRX_RC_NOMEM);
  EXPECT_EQ(Nodrix_MapEngineRc(QVEAA_NOMEM), NODRX_RC_NOMEM);
  EXPECT_EQ(Nodrix_MapEngineRc(QVEAA_DUP), NODRX_RC_ERROR);
  EXPECT_EQ(Nodrix_MapEngineRc(QV_ARGERROR), NODRX_RC_ERROR);
  EXPECT_EQ(Nodrix_MapEngineRc(static_cast<int32_t>(0x82FFF1FCu)), NODRX_RC_ERROR);  // the engine's own NOMEM word
}

TEST_F(ReportTest, TimingLineOnlyFromItsThreshold) {
  // With the first argument 0 and the second 1 nothing prints; with 1 or 3 the line appears. cpu
  // and real show three decimals right-aligned in eight characters, and 12345.500, nine
  // characters, widens its field rather than being cut.
  Nodrix_TimeReport(0, 1, 0.125, 1.5, "NodrixInfo_Input");
  EXPECT_EQ(Log(), "");
  Nodrix_TimeReport(1, 1, 0.125, 1.5, "NodrixInfo_Input");
  EXPECT_EQ(Log(), "TIME in NodrixInfo_Input cpu:    0.125 real:    1.500\n");
  // Labels are printed whole, however long.
  Nodrix_TimeReport(3, 1, 12345.5, 0, "A_label_that_is_longer_than_forty_characters_in_all");
  EXPECT_EQ(Log(), "TIME in A_label_that_is_longer_than_forty_characters_in_all cpu: 12345.500 real:    0.000\n");
}

TEST_F(ReportTest, MessageTableTexts) {
  int filled = 0;
  // Counts the slots whose text is not empty.
  for (const auto& slot : NodrixMessages) filled += slot[0] != '\0';
  EXPECT_EQ(filled, 98);
  for (int empty : {80, 96}) EXPECT_STREQ(NodrixMessages[empty], "") << empty;
  // Slot 49 refuses ALGORITHM=CORE of LINEAR_ASSIGNMENT on graph input.
  EXPECT_EQ(std::string(NodrixMessages[49]).rfind("%1z", 0), 0u);
  EXPECT_STREQ(NodrixMessages[19],
               "%1zThe %s statement is set but none of its inputs has been specified. It needs %s.");
  EXPECT_STREQ(NodrixMessages[20], "%1zFailed to create VELMAR extension.");
  EXPECT_STREQ(NodrixMessages[29], "%3zThe number of columns  in DATA_MATRIX data set is %d.");
  EXPECT_NE(std::strstr(NodrixMessages[68], "partition DATA_LINKNS into subgraphs."), nullptr);
  EXPECT_STREQ(NodrixMessages[99],
               "%1zWhen running the LINEAR_ASSIGNMENT algorithm, the graph must be bipartite. This graph is not "
               "bipartite.");

  // Printed by handing the slot's text itself as the format.
  Nodrix_PI->QvProc_PrintMessage(NodrixMessages[4], "links matrix", 3, "abcdef");
  EXPECT_EQ(Log(), "ERROR: The links matrix data set variable abc has incorrect type.\n");
  // Values beyond 32 bits are printed whole, which is why the arguments are passed as long long.
  Nodrix_PI->QvProc_PrintMessage(NodrixMessages[17], 3000000000LL, 4000000000LL);
  EXPECT_EQ(Log(), "ERROR: An overflow was detected (3000000000 * 4000000000) > MACLONG.\n");
  // Six integers make the two version numbers, three each.
  Nodrix_PI->QvProc_PrintMessage(NodrixMessages[18], 1, 2, 2, 1, 2, 2);
  EXPECT_EQ(Log(), "NOTE: Running NODRIX version 1.2.2 and VELMAR version 1.2.2.\n");
  Nodrix_PI->QvProc_PrintMessage(NodrixMessages[45]);
  // Only the start of this warning is compared.
  EXPECT_EQ(Log().rfind("WARNING: The DATA_LINKS data has both", 0), 0u);
}

// (code, LAP, MCF, CYCLE) -> the status value without its blank padding.
struct StatusCase {
  int32_t code, lap, mcf, cycle;
  const char* words;
};

class StatusWords : public ::testing::TestWithParam<StatusCase> {};

// Passing A for lap, mcf or cycle leaves that word out of the value, as the table shows.
constexpr int32_t A = NODRX_STATUS_ABSENT;

// The buffer is filled with x first, so the test sees that the composer blank-pads every byte
// after the words, with no terminator.
TEST_P(StatusWords, Composes) {
  const StatusCase& c = GetParam();
  char value[kNodrixStatusValueBytes];
  std::memset(value, 'x', sizeof value);
  Nodrix_ComposeStatusValue(c.code, c.lap, c.mcf, c.cycle, value);
  const size_t n = std::strlen(c.words);
  EXPECT_EQ(std::string(value, n), c.words);
  for (size_t i = n; i < sizeof value; ++i) ASSERT_EQ(value[i], ' ') << "byte " << i;
}

// Words are joined by two blanks in the order STATUS, LAP, MCF, CYCLE. STATUS is OK for 0,
// OUT_OF_MEMORY for -1 and ERROR for -2 or 7. CYCLE_STATUS is written only for 0 and 1; LAP_STATUS
// prints UNKNOWN for 9 and -1; MCF_STATUS names 2 to 5 and leaves out 1 and 6.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusWords,
    ::testing::Values(
        StatusCase{0, A, A, A, "STATUS=OK"}, StatusCase{-1, A, A, A, "STATUS=OUT_OF_MEMORY"},
        StatusCase{-2, A, A, A, "STATUS=ERROR"}, StatusCase{7, A, A, A, "STATUS=ERROR"},
        StatusCase{0, A, A, 1, "STATUS=OK  CYCLE_STATUS=TIMELIMIT"},
        StatusCase{0, A, A, 0, "STATUS=OK  CYCLE_STATUS=OK"},
        StatusCase{0, A, A, 2, "STATUS=OK"}, StatusCase{0, A, A, -1, "STATUS=OK"},
        StatusCase{0, 0, A, 0, "STATUS=OK  LAP_STATUS=OPTIMAL  CYCLE_STATUS=OK"},
        StatusCase{0, 2, A, 1, "STATUS=OK  LAP_STATUS=INFEASIBLE  CYCLE_STATUS=TIMELIMIT"},
        StatusCase{-2, 1, A, A, "STATUS=ERROR  LAP_STATUS=ERROR"},
        StatusCase{0, 9, A, A, "STATUS=OK  LAP_STATUS=UNKNOWN"},
        StatusCase{0, -1, A, A, "STATUS=OK  LAP_STATUS=UNKNOWN"},
        StatusCase{0, A, 3, A, "STATUS=OK  MCF_STATUS=OPTIMAL"},
        StatusCase{0, A, 2, A, "STATUS=OK  MCF_STATUS=INFEASIBLE"},
        StatusCase{0, A, 4, A, "STATUS=OK  MCF_STATUS=UNBOUNDED"},
        StatusCase{0, A, 5, A, "STATUS=OK  MCF_STATUS=TIMELIMIT"},
        StatusCase{0, A, 1, A, "STATUS=OK"}, StatusCase{0, A, 6, A, "STATUS=OK"},
        StatusCase{-1, 0, 3, 1, "STATUS=OUT_OF_MEMORY  LAP_STATUS=OPTIMAL  MCF_STATUS=OPTIMAL  CYCLE_STATUS=TIMELIMIT"}));

TEST_F(ReportTest, PublishSetsTheMacroVariableWithAll1024Bytes) {
  // Cleared first so the final count sees only the entry this test makes.
  qvproc::Macros().Clear();
  Nodrix_PublishStatus(0, A, A, 1);
  const std::string* v = qvproc::Macros().Get("_QZNODRIXST_");
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->size(), 1024u);
  // 33 is the length of the composed words; every later byte is a blank.
  EXPECT_EQ(v->substr(0, 33), "STATUS=OK  CYCLE_STATUS=TIMELIMIT");
  EXPECT_EQ(v->find_first_not_of(' ', 33), std::string::npos);
  // A later call replaces the value.
  Nodrix_PublishStatus(-2, A, A, A);
  EXPECT_EQ(qvproc::TrimTrailingBlanks(*qvproc::Macros().Get("_QZNODRIXST_")), "STATUS=ERROR");
  EXPECT_EQ(qvproc::Macros().Entries().size(), 1u);
}

}  // namespace
