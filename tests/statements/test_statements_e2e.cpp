// Statements of engine families that are not there yet, through the real
// nodrix program: the call ends with an error, the failing reader named in
// the log and the status variable saying ERROR, never a silent success.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

class StatementsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("NODRIX_BUILD_DIR");
    if (build == nullptr) GTEST_SKIP() << "NODRIX_BUILD_DIR is not set";
    bin_ = std::string(build) + "/bin/nodrix";
    char tmpl[] = "/tmp/nodrix-stmts-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    std::ofstream(dir_ + "/links.csv") << "from,to\n0,1\n1,2\n";
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf " + Quote(dir_)).c_str());
  }

  // Runs `program`; returns the exit status, the log in *log and the macro
  // file in *macros.
  int Run(const std::string& program, std::string* log, std::string* macros) {
    const std::string cmd = Quote(bin_) + " --work " + Quote(dir_) + " --log " + Quote(dir_ + "/log") +
                            " --macro-out " + Quote(dir_ + "/macros") + " -e " + Quote(program) +
                            " >/dev/null 2>&1";
    std::remove((dir_ + "/log").c_str());
    std::remove((dir_ + "/macros").c_str());
    const int raw = std::system(cmd.c_str());
    *log = Slurp(dir_ + "/log");
    *macros = Slurp(dir_ + "/macros");
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  std::string bin_;
  std::string dir_;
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
