// The nodrix command line: help, bad arguments and unreadable programs.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Outcome of one run: the exit status, or -1 when the process did not exit normally, plus the full
// text the process wrote to standard output and standard error.
struct Result {
  int status;
  std::string out;
  std::string err;
};

// Reads the whole file in one insertion of the stream buffer, so the bytes come back as they are,
// newlines included.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs nodrix with `args` (shell words) and `input` on standard input.
Result Nodrix(const std::string& args, const std::string& input = "") {
  // mkdtemp rewrites the trailing XXXXXX in place, which is why the template is a writable array;
  // each run gets its own directory.
  char tmpl[] = "/tmp/nodrix-cli-XXXXXX";
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  std::ofstream(dir + "/stdin") << input;
  // Only the binary path is quoted; args are pasted in raw, so the shell splits them into words,
  // and cases can pass shell-quoted text such as -e 'NODRIX;'.
  const std::string cmd = std::string("'") + NODRIX_BIN + "' " + args + " <" + dir + "/stdin >" + dir + "/out 2>" +
                          dir + "/err";
  const int raw = std::system(cmd.c_str());
  // std::system returns a wait status, so WEXITSTATUS gives the exit code only after WIFEXITED
  // confirms a normal exit.
  Result r{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, Slurp(dir + "/out"), Slurp(dir + "/err")};
  std::system(("rm -rf '" + dir + "'").c_str());
  return r;
}

TEST(Cli, HelpDocumentsEveryFlag) {
  Result r = Nodrix("--help");
  EXPECT_EQ(r.status, 0);
  for (const char* flag : {"--lib NAME=DIR", "--work DIR", "--log FILE", "--option NAME=VALUE", "--macro-out FILE",
                           "--grid-units N", "--grid-backend KIND", "--grid-timeout SECONDS", "-e TEXT", "PROGRAM", "-h, --help"})
    EXPECT_NE(r.out.find(flag), std::string::npos) << flag;
  EXPECT_EQ(r.err, "");
}

// Every failure before a program runs must exit with status 3 and write exactly one line to
// standard error. The cases accept both "--flag value" and "--flag=value", as in
// --grid-backend=gpu.
TEST(Cli, StartFailuresGiveOneLineAndStatus3) {
  struct Case {
    const char* args;
    const char* err;
  } cases[] = {
      {"--bogus", "nodrix: unknown option --bogus (see nodrix --help).\n"},
      {"", "nodrix: no program given (see nodrix --help).\n"},
      {"/nonexistent/prog.ndx", "nodrix: the program /nonexistent/prog.ndx cannot be read: No such file or directory.\n"},
      {"/tmp", "nodrix: the program /tmp cannot be read: it is a directory.\n"},
      {"-e", "nodrix: -e needs the program text.\n"},
      {"-e 'NODRIX;' -", "nodrix: more than one program given (a PROGRAM file, -e TEXT or -).\n"},
      {"--grid-units 0 -e ''", "nodrix: --grid-units needs a positive integer, not \"0\".\n"},
      {"--grid-backend=gpu -e ''", "nodrix: --grid-backend needs threads or mpi, not \"gpu\".\n"},
      {"--grid-timeout 0 -e ''", "nodrix: --grid-timeout needs a number of seconds from 1 to 86400, not \"0\".\n"},
      {"--grid-timeout=5s -e ''", "nodrix: --grid-timeout needs a number of seconds from 1 to 86400, not \"5s\".\n"},
      {"--option DEBUG -e ''", "nodrix: --option needs NAME=VALUE, not \"DEBUG\".\n"},
      {"--work /nonexistent -e ''", "nodrix: the work directory /nonexistent does not exist.\n"},
      {"--log /nonexistent/dir/log -e ''", "nodrix: the log /nonexistent/dir/log cannot be written: No such file or directory.\n"},
      {"-e 'CONCOMP;'", "nodrix: Line 1, column 1: The statement CONCOMP is not part of a NODRIX call.\n"},
      {"-e 'NODRIX a=\"x;'", "nodrix: Line 1, column 10: The quoted string is not closed with \".\n"},
      {"-e 'NODRIX'", "nodrix: Line 1, column 1: The statement does not end with ';'.\n"},
  };
  // Each case is a separate process, so one case's state cannot leak into the next.
  for (const Case& c : cases) {
    Result r = Nodrix(c.args);
    EXPECT_EQ(r.status, 3) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
}

// A program with no NODRIX call exits 0. Examples are a lone comment, an empty statement read from
// standard input through "-", and empty text given with every grid option.
TEST(Cli, ProgramWithoutCallsRunsNothing) {
  EXPECT_EQ(Nodrix("-e '/* nothing */'").status, 0);
  Result r = Nodrix("-", "  ;\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Nodrix("--grid-units 4 --grid-backend mpi --grid-timeout 5 --lib a=/tmp --option X=1 -e ''").status, 0);
}

}  // namespace
