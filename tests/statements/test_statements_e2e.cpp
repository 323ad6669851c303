// Statements of engine families that are not there yet, through the real
// nodrix program: the call ends with one error line naming the statement and
// the status variable saying ERROR, never a silent success.
#include <gtest/gtest.h>

#include "common/nodrix_run.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace nodrix_test;

class StatementsEndToEnd : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    WriteFile("links.csv", "from_id,to_id\n0,1\n1,2\n");
  }

  // Runs `program`; returns the exit status, the log in *log and the macro
  // file in *macros.
  int Run(const std::string& program, std::string* log, std::string* macros) {
    const Outcome r = Nodrix(program);
    *log = r.log;
    *macros = r.macros;
    return r.status;
  }
};

// A failing allocation inside the statement parser ends the call as out of
// memory, like every other allocation failure.
TEST_F(StatementsEndToEnd, OutOfMemoryInTheParserEndsAsOutOfMemory) {
  bool seen = false;
  for (int n = 1; n <= 40 && !seen; ++n) {
    const Outcome r = Nodrix("NODRIX LOGLEVEL=1; CONCOMP;", "NODRIX_FAIL_ALLOC=" + std::to_string(n));
    if (!Has(r.log, "Out of memory while parsing the statements.")) continue;
    seen = true;
    EXPECT_EQ(r.status, 2) << n << "\n" << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=OUT_OF_MEMORY") << n << "\n" << r.log;
  }
  EXPECT_TRUE(seen) << "no failing allocation reached the parser";
}

}  // namespace
