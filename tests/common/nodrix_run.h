// Running the real nodrix program from a test: a temporary work library per
// test, CSV fixtures written into it, and the outcome of a run (exit status,
// log, standard error and the --macro-out file).
#ifndef NODRIX_TESTS_NODRIX_RUN_H
#define NODRIX_TESTS_NODRIX_RUN_H

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace nodrix_test {

struct Outcome {
  int status = -1;  // exit status; -1 when ended by a signal
  std::string log;
  std::string err;
  std::string macros;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Quotes a word for /bin/sh.
inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

using Row = std::vector<std::string>;

// A CSV data set read back: the header and the rows, fields by name.
struct Table {
  Row header;
  std::vector<Row> rows;

  int Col(const std::string& name) const {
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == name) return static_cast<int>(i);
    return -1;
  }
  const std::string& At(size_t row, const std::string& name) const { return rows.at(row).at(Col(name)); }
  double Num(size_t row, const std::string& name) const { return std::stod(At(row, name)); }
  int Int(size_t row, const std::string& name) const { return std::stoi(At(row, name)); }
};

// RFC 4180 fields of one CSV text.
inline Table ParseCsv(const std::string& text) {
  Table t;
  Row row;
  std::string field;
  bool quoted = false, any = false;
  auto endRow = [&] {
    row.push_back(field);
    field.clear();
    if (t.header.empty()) t.header = row;
    else t.rows.push_back(row);
    row.clear();
    any = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\n') {
      endRow();
    } else if (c != '\r') {
      field += c;
      any = true;
    }
  }
  if (any || !field.empty()) endRow();
  return t;
}

// The header, and every row followed by ";", each as comma-joined text.
inline std::string HeaderText(const Table& t) {
  std::string s;
  for (size_t i = 0; i < t.header.size(); ++i) s += (i ? "," : "") + t.header[i];
  return s;
}
inline std::string RowsText(const Table& t) {
  std::string s;
  for (const Row& r : t.rows) {
    for (size_t i = 0; i < r.size(); ++i) s += (i ? "," : "") + r[i];
    s += ";";
  }
  return s;
}

inline bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A links CSV (from_id,to_id,weight) of 77 nodes in 7 groups of 11, dense
// inside a group and sparse between them, weights 1..5: a graph on which the
// community solve spools its links through utility files.
inline std::string GroupedLinksCsv() {
  std::string links = "from_id,to_id,weight\n";
  std::mt19937 graph(77);
  for (int a = 0; a < 77; ++a)
    for (int b = a + 1; b < 77; ++b)
      if ((a / 11 == b / 11 && graph() % 3 == 0) || graph() % 60 == 0)
        links += std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(1 + graph() % 5) + "\n";
  return links;
}

// A test that runs nodrix in a fresh work library `dir_`.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("NODRIX_BUILD_DIR");
    if (build == nullptr) GTEST_SKIP() << "NODRIX_BUILD_DIR is not set";
    bin_ = std::string(build) + "/bin/nodrix";
    char tmpl[] = "/tmp/nodrix-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf " + Quote(dir_)).c_str());
  }

  // Writes the file `name` (a file name, not a member name) into the library.
  void WriteFile(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }

  // Reads back the output member `member` of the library.
  Table ReadCsv(const std::string& member) { return ParseCsv(Slurp(dir_ + "/" + member + ".csv")); }
  bool Exists(const std::string& member) { return access((dir_ + "/" + member + ".csv").c_str(), F_OK) == 0; }

  // The value of the status variable _QZNODRIXST_ after a run, or "".
  static std::string StatusOf(const Outcome& r) {
    const size_t at = r.macros.find("_QZNODRIXST_=");
    if (at == std::string::npos) return "";
    return r.macros.substr(at + 13, r.macros.find('\n', at) - at - 13);
  }

  // Runs `program` (the text of -e) with the environment assignments `env`
  // and the further arguments `args`.
  Outcome Nodrix(const std::string& program, const std::string& env = "", const std::string& args = "") {
    std::remove((dir_ + "/log").c_str());
    std::remove((dir_ + "/macros").c_str());
    const std::string cmd = "env " + env + " " + Quote(bin_) + " --work " + Quote(dir_) + " --log " +
                            Quote(dir_ + "/log") + " --macro-out " + Quote(dir_ + "/macros") + " " + args + " -e " +
                            Quote(program) + " >/dev/null 2>" + Quote(dir_ + "/err");
    const int raw = std::system(cmd.c_str());
    Outcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.log = Slurp(dir_ + "/log");
    r.err = Slurp(dir_ + "/err");
    r.macros = Slurp(dir_ + "/macros");
    return r;
  }

  // The exit status of the source tree's Python script `script` (a path
  // from the source root) run with `args` by /usr/bin/python3; its output
  // goes to *out.
  int RunScript(const std::string& script, const std::string& args, std::string* out) {
    const char* src = std::getenv("NODRIX_SOURCE_DIR");
    const std::string path = std::string(src ? src : ".") + "/" + script;
    const std::string python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    const std::string cmd = python + " " + Quote(path) + " " + args + " >" + Quote(dir_ + "/script.out") + " 2>&1";
    const int rc = std::system(cmd.c_str());
    *out = Slurp(dir_ + "/script.out");
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  // The smallest k in 1 .. 4096 for which failAt(k) (a run with
  // NODRIX_FAIL_ALLOC=k) succeeds: the first injection past the run's last
  // allocation. -1 when even 4096 fails.
  template <typename FailAt>
  static int FirstPastLastAllocation(FailAt failAt) {
    int lo = 1, hi = 4096;
    if (failAt(hi).status != 0) return -1;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (failAt(mid).status == 0) hi = mid;
      else lo = mid + 1;
    }
    return lo;
  }

  std::string bin_;
  std::string dir_;
};

}  // namespace nodrix_test

#endif
