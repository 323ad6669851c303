// Reference answers for the assignment tests: scipy's linear_sum_assignment
// and maximum matching through tests/assign/reference.py, run by the python3
// that has scipy and networkx (the tests skip without one).
#ifndef TESTS_ASSIGN_ASSIGN_REF_H
#define TESTS_ASSIGN_ASSIGN_REF_H

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "optim/grassign.h"

namespace assign_test {

using Table = std::vector<std::vector<double>>;

// The engine's missing cost.
inline const double M = [] {
  double v;
  std::memcpy(&v, &kLapMissingBits, sizeof v);
  return v;
}();

// The interpreter that has scipy and networkx, or "" (looked up once).
inline const std::string& ReferencePython() {
  static const std::string found = [] {
    for (const char* py : {"/usr/bin/python3", "python3"}) {
      const std::string cmd =
          std::string(py) + " -c 'import scipy.optimize, scipy.sparse.csgraph, networkx' 2>/dev/null";
      if (std::system(cmd.c_str()) == 0) return std::string(py);
    }
    return std::string();
  }();
  return found;
}

inline std::string RunCapture(const std::string& cmd) {
  std::string out;
  FILE* f = popen(cmd.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

struct RefAnswer {
  double total;
  int32_t onBigM;
  int32_t matched;
};

inline std::vector<RefAnswer> Reference(const std::string& py, const std::vector<Table>& tables) {
  char path[] = "/tmp/nodrix-assign-XXXXXX";
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  std::ostringstream text;
  text.precision(17);
  for (const Table& t : tables) {
    text << t.size() << " " << t[0].size() << "\n";
    for (const auto& row : t) {
      for (double v : row) {
        if (LinearAssign_IsMissing(v)) text << "M ";
        else text << v << " ";
      }
      text << "\n";
    }
  }
  const std::string s = text.str();
  EXPECT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  close(fd);
  std::istringstream in(RunCapture(py + " " + ASSIGN_REFERENCE + " matrices " + path));
  std::remove(path);
  std::vector<RefAnswer> out;
  RefAnswer a{};
  while (in >> a.total >> a.onBigM >> a.matched) out.push_back(a);
  EXPECT_EQ(out.size(), tables.size());
  return out;
}

}  // namespace assign_test

#endif
