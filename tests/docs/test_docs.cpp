// docs/STATEMENTS.md through the real program: every example of a section
// marked built runs with the shipped example data and ends with STATUS=OK, so
// the reference cannot drift from what the program does.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

struct Example {
  std::string statement;  // the section's heading
  bool built;
  std::string program;
};

// The `nodrix` blocks of every "## NAME" section, with the section's status.
std::vector<Example> Examples(const std::string& doc) {
  std::vector<Example> out;
  std::string statement;
  bool built = false;
  size_t pos = 0;
  while (pos < doc.size()) {
    size_t end = doc.find('\n', pos);
    if (end == std::string::npos) end = doc.size();
    const std::string line = doc.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("## ", 0) == 0) {
      statement = line.substr(3);
      built = false;
    } else if (line == "Status: built.") {
      built = true;
    } else if (line == "```nodrix") {
      const size_t close = doc.find("\n```", pos - 1);
      if (close == std::string::npos) break;
      out.push_back({statement, built, doc.substr(pos, close + 1 - pos)});
      pos = close + 5;
    }
  }
  return out;
}

class Docs : public ProgramTest {};

TEST_F(Docs, ExamplesOfBuiltStatementsRun) {
  const char* source = std::getenv("NODRIX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::string doc = Slurp(std::string(source) + "/docs/STATEMENTS.md");
  ASSERT_FALSE(doc.empty());
  const std::vector<Example> examples = Examples(doc);
  int ran = 0;
  for (const Example& e : examples) {
    if (!e.built) continue;
    ++ran;
    const Outcome r = Nodrix(e.program, "", "--lib ex=" + Quote(std::string(source) + "/examples/data"));
    EXPECT_EQ(r.status, 0) << e.statement << ":\n" << e.program << r.log << r.err;
    // STATUS=OK, followed by the status words of the algorithms that report one.
    const std::string status = StatusOf(r);
    EXPECT_TRUE(status == "STATUS=OK" || status.rfind("STATUS=OK  ", 0) == 0)
        << e.statement << ":\n" << e.program << r.log << status;
  }
  EXPECT_GT(ran, 0) << "no example of a built statement";
}

}  // namespace
