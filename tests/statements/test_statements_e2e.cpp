// Statements of engine families that are not there yet, through the real
// nodrix program: the call ends with an error, the failing reader named in
// the log and the status variable saying ERROR, never a silent success.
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
    WriteFile("links.csv", "from,to\n0,1\n1,2\n");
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

TEST_F(StatementsEndToEnd, MissingFamilyEndsTheCallWithAnError) {
  const struct {
    const char* program;
    const char* label;
  } cases[] = {
      {"NODRIX DATA_LINKS=links; COMMUNITY;", "NodrixParse_Community"},
      {"NODRIX DATA_LINKS=links; CONCOMP; CYCLE MODE=HAS_CYCLE;", "NodrixParse_Cycle"},
      {"NODRIX DATA_LINKS=links; CENTRALITY DEGREE=BOTH;", "QVGR_GraphCentrParms_SetDefaults"},
  };
  for (const auto& c : cases) {
    std::string log, macros;
    EXPECT_EQ(Run(c.program, &log, &macros), 1) << c.program << "\n" << log;
    EXPECT_NE(log.find(std::string("ERROR:  in ") + c.label + " with "), std::string::npos) << c.program << "\n"
                                                                                           << log;
    EXPECT_NE(macros.find("_QZNODRIXST_=STATUS=ERROR"), std::string::npos) << c.program << "\n" << macros;
  }
}

}  // namespace
