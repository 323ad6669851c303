// The main flow of a NODRIX call, run through the real nodrix program: the
// version note and timing line, the status variable, the termination codes
// of a syntax error, a missing engine and allocation failures anywhere in
// the call.
#include <gtest/gtest.h>

#include "common/nodrix_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace nodrix_test;

class MainFlow : public ProgramTest {};

// A log without its timing lines, whose figures vary from run to run.
std::string Untimed(const std::string& log) {
  std::string out;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("TIME in", 0) != 0) out += line + "\n";
  return out;
}

constexpr const char* kVersionNote = "NOTE: Running NODRIX version 1.2.2 and VELMAR version 1.2.2.\n";
constexpr const char* kEngineFailed = "ERROR: Failed to create VELMAR extension.\n";
constexpr const char* kOutOfMemory = "ERROR: Out of memory.\n";

TEST_F(MainFlow, LogLevelOneRunsEndToEnd) {
  Outcome r = Nodrix("NODRIX LOGLEVEL=1;");
  EXPECT_EQ(r.status, 0) << r.log << r.err;
  EXPECT_TRUE(Has(r.log, kVersionNote)) << r.log;
  EXPECT_TRUE(Has(r.log, "TIME in NodrixInfo_Input cpu: ")) << r.log;
  EXPECT_FALSE(Has(r.log, "ERROR")) << r.log;
  EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=OK\n");
  EXPECT_TRUE(Has(r.log, "NOTE: _QZNODRIXST_=STATUS=OK\n")) << r.log;
}

TEST_F(MainFlow, LogLevelZeroPrintsNoNoteAndNoTimingLine) {
  for (const char* program : {"NODRIX;", "NODRIX LOGLEVEL=0 DBGLEVEL=0;", "nodrix loglevel=0;"}) {
    Outcome r = Nodrix(program);
    EXPECT_EQ(r.status, 0) << program << r.log;
    EXPECT_FALSE(Has(r.log, "Running NODRIX")) << program << r.log;
    EXPECT_FALSE(Has(r.log, "TIME in")) << program << r.log;
    EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=OK\n") << program;
  }
}

TEST_F(MainFlow, EveryCallOfAProgramSetsTheStatus) {
  Outcome r = Nodrix("NODRIX LOGLEVEL=1; NODRIX LOGLEVEL=1;");
  EXPECT_EQ(r.status, 0) << r.log;
  size_t notes = 0;
  for (size_t at = r.log.find(kVersionNote); at != std::string::npos; at = r.log.find(kVersionNote, at + 1)) ++notes;
  EXPECT_EQ(notes, 2u) << r.log;
  EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=OK\nCALL1._QZNODRIXST_=STATUS=OK\nCALL2._QZNODRIXST_=STATUS=OK\n");

  // A failing call after a good one: the variable tells the last call, the
  // file every call.
  r = Nodrix("NODRIX LOGLEVEL=1; NODRIX LOGLEVEL=9;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=ERROR\nCALL1._QZNODRIXST_=STATUS=OK\nCALL2._QZNODRIXST_=STATUS=ERROR\n");
  // A failing call before a good one is not hidden.
  r = Nodrix("NODRIX LOGLEVEL=9; NODRIX LOGLEVEL=1;");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=OK\nCALL1._QZNODRIXST_=STATUS=ERROR\nCALL2._QZNODRIXST_=STATUS=OK\n");
}

TEST_F(MainFlow, SyntaxErrorEndsWith1012AndRunsNothing) {
  for (const char* program : {"NODRIX LOGLEVEL=;", "NODRIX LOGLEVEL=1 BOGUS=2;", "NODRIX LOGLEVEL=6;"}) {
    Outcome r = Nodrix(program);
    EXPECT_EQ(r.status, 1) << program << r.log;
    EXPECT_TRUE(Has(r.log, "ERROR: ")) << program << r.log;
    EXPECT_FALSE(Has(r.log, "Running NODRIX")) << program << r.log;
    EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=ERROR\n") << program;
  }
}

TEST_F(MainFlow, MissingEngineModulePrintsSlot20AndEndsWith1012) {
  // velmar itself, and qveaa that the engine instance needs.
  for (const char* missing : {"velmar", "qveaa"}) {
    Outcome r = Nodrix("NODRIX LOGLEVEL=1;", std::string("NODRIX_MISSING_MODULE=") + missing);
    EXPECT_EQ(r.status, 1) << missing << r.log;
    EXPECT_TRUE(Has(r.log, kEngineFailed)) << missing << r.log;
    EXPECT_FALSE(Has(r.log, "Running NODRIX")) << missing << r.log;
    EXPECT_FALSE(Has(r.log, " in ")) << missing << r.log;  // no step reports below DBGLEVEL 1
    EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=ERROR\n") << missing;
  }
  // With DBGLEVEL 1 the failing steps are named.
  Outcome r = Nodrix("NODRIX DBGLEVEL=1;", "NODRIX_MISSING_MODULE=velmar");
  EXPECT_EQ(r.status, 1) << r.log;
  EXPECT_TRUE(Has(r.log, kEngineFailed)) << r.log;
  EXPECT_TRUE(Has(r.log, "ERROR:  in Nodrix_QveExtObj_Create with return code = NODRX_RC_ERROR\n")) << r.log;
  EXPECT_TRUE(Has(r.log, "ERROR:  in NodrixInfo_Create with return code = NODRX_RC_ERROR\n")) << r.log;
}

TEST_F(MainFlow, DebugOptionIsReadWithoutRegardToCase) {
  // The parser prints its traces in the modes that SYN and SEM select; the
  // lower-case value selects the same ones.
  const Outcome plain = Nodrix("NODRIX LOGLEVEL=1;");
  for (const char* value : {"SYN", "SEM"}) {
    const std::string lower = std::string(value) == "SYN" ? "syn" : "Sem";
    const Outcome upperRun = Nodrix("NODRIX LOGLEVEL=1;", "", std::string("--option DEBUG=") + value);
    const Outcome lowerRun = Nodrix("NODRIX LOGLEVEL=1;", "", "--option DEBUG=" + lower);
    EXPECT_EQ(upperRun.status, 0) << value;
    EXPECT_EQ(lowerRun.status, 0) << value;
    EXPECT_NE(Untimed(upperRun.log), Untimed(plain.log)) << value << ": no trace printed";
    EXPECT_EQ(Untimed(lowerRun.log), Untimed(upperRun.log)) << value;
  }
  // A value longer than the start-up buffer is read whole.
  const Outcome syn = Nodrix("NODRIX LOGLEVEL=1;", "", "--option DEBUG=SYN");
  const Outcome longValue = Nodrix("NODRIX LOGLEVEL=1;", "", "--option DEBUG=" + std::string(240, 'x') + ",syn");
  EXPECT_EQ(longValue.status, 0);
  EXPECT_EQ(Untimed(longValue.log), Untimed(syn.log));
  // A blank value selects nothing.
  const Outcome blank = Nodrix("NODRIX LOGLEVEL=1;", "", "--option 'DEBUG=   '");
  EXPECT_EQ(blank.status, 0);
  EXPECT_EQ(Untimed(blank.log), Untimed(plain.log));
}

// The SQLite way: fail the K-th allocation for K = 1, 2, ... until a run
// injects nothing, once failing only that allocation and once every
// allocation from it on. Every run must end cleanly: out of memory with
// 1016, its line and STATUS=OUT_OF_MEMORY (the grammar descriptor's
// allocation too), or an error with 1012 and STATUS=ERROR (a failed engine
// load or log handler while memory can be had again), never a crash. A
// single failure the program absorbs ends with STATUS=OK (the message
// catalogue, loaded at the start, is loaded again at the first engine
// message): the sweep ends at the third success in a row.
TEST_F(MainFlow, AllocationFailureAnywhereEndsTheCallCleanly) {
  constexpr int kLimit = 3000;
  for (const bool keep : {false, true}) {
    bool sawCreateStep1 = false;
    bool sawProcControl = false;
    int k = 1;
    int successes = 0;
    for (; k <= kLimit; ++k) {
      const std::string env = "NODRIX_FAIL_ALLOC=" + std::to_string(k) + (keep ? " NODRIX_FAIL_ALLOC_KEEP=1" : "");
      Outcome r = Nodrix("NODRIX LOGLEVEL=1 DBGLEVEL=1;", env);
      const std::string where = env + "\n" + r.log + r.err;
      if (r.status == 0) {
        EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=OK\n") << where;
        if (++successes == 3) break;  // nothing was injected
        continue;
      }
      successes = 0;
      ASSERT_TRUE(r.status == 1 || r.status == 2) << where;
      if (r.status == 2) {
        EXPECT_TRUE(Has(r.log, kOutOfMemory)) << where;
        EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=OUT_OF_MEMORY\n") << where;
      } else {
        EXPECT_FALSE(Has(r.log, kOutOfMemory)) << where;
        EXPECT_EQ(r.macros, "_QZNODRIXST_=STATUS=ERROR\n") << where;
      }
      // NodrixInfo_Create step 1: the record itself.
      if (Has(r.log, "ERROR:  in xmalloc with return code = NODRX_RC_NOMEM\n")) {
        sawCreateStep1 = true;
        EXPECT_EQ(r.status, 2) << where;
        EXPECT_TRUE(Has(r.log, "ERROR:  in NodrixInfo_Create with return code = NODRX_RC_NOMEM\n")) << where;
        EXPECT_FALSE(Has(r.log, "Running NODRIX")) << where;
      }
      // The control record: nothing of the call ran before the note.
      if (r.status == 2 && r.log == std::string(kOutOfMemory) + "NOTE: _QZNODRIXST_=STATUS=OUT_OF_MEMORY\n")
        sawProcControl = true;
    }
    EXPECT_LE(k, kLimit) << "the call never completed";
    EXPECT_TRUE(sawCreateStep1) << "keep=" << keep;
    EXPECT_TRUE(sawProcControl) << "keep=" << keep;
  }
}

// Every engine message that an allocation failure brings prints its text
// from the catalogue: the catalogue is loaded before memory can run out
// (a COMMUNITY BY_CLUSTER run that fails adding a link printed "Unknown
// engine message 504" when the first engine message loaded it).
TEST_F(MainFlow, EngineMessagesKeepTheirTextsWhenMemoryRunsOut) {
  WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n2,0\n3,4\n4,5\n5,3\n");
  WriteFile("nodes.csv", "id,cluster\n0,0\n1,0\n2,0\n3,1\n4,1\n5,1\n");
  const std::string program =
      "NODRIX DATA_LINKS=links DATA_NODES=nodes OUT_NODES=o GRAPH_INTERNAL_FORMAT=THIN; COMMUNITY BY_CLUSTER;";
  constexpr int kLimit = 3000;
  int k = 1;
  for (; k <= kLimit; ++k) {
    const std::string env = "NODRIX_FAIL_ALLOC=" + std::to_string(k) + " NODRIX_FAIL_ALLOC_KEEP=1";
    const Outcome r = Nodrix(program, env);
    if (r.status == 0) break;
    EXPECT_FALSE(Has(r.log, "Unknown engine message")) << env << "\n" << r.log;
    EXPECT_EQ(r.status, 2) << env << "\n" << r.log;
  }
  EXPECT_LE(k, kLimit) << "the call never completed";
}

// The statistics of a grid run say their units: the raw times in
// microseconds, the byte counts in bytes, the derived times in seconds.
TEST_F(MainFlow, GridStatisticsLinesNameTheirUnits) {
  WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n2,0\n3,4\n");
  const Outcome r = Nodrix("NODRIX DATA_LINKS=links OUT_NODES=o; CENTRALITY CLOSE=BOTH GRID=YES;");
  ASSERT_EQ(r.status, 0) << r.log;
  int raw = 0, bytes = 0, secs = 0;
  std::istringstream in(r.log);
  for (std::string line; std::getline(in, line);) {
    const auto ends = [&line](const std::string& unit) {
      return line.size() > unit.size() && line.compare(line.size() - unit.size(), unit.size(), unit) == 0;
    };
    if (line.rfind("totalCpuTime", 0) == 0 || line.rfind("totalRealTime", 0) == 0) {
      EXPECT_TRUE(ends(" us")) << line;
      ++raw;
    } else if (line.rfind("totalBytes", 0) == 0) {
      EXPECT_TRUE(ends(" bytes")) << line;
      ++bytes;
    } else if (line.find(" time ") != std::string::npos && line.find(" = ") != std::string::npos) {
      EXPECT_TRUE(ends(" secs")) << line;
      ++secs;
    }
  }
  EXPECT_EQ(raw, 16) << r.log;
  EXPECT_EQ(bytes, 3) << r.log;
  EXPECT_EQ(secs, 20) << r.log;
}

}  // namespace
