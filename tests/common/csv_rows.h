// The rows of a small CSV fixture (header skipped, fields split at commas,
// no quoting), for the engine tests that compare against reference data.
#ifndef TESTS_COMMON_CSV_ROWS_H
#define TESTS_COMMON_CSV_ROWS_H

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace nodrix_test {

// `keepTrailingEmpty` keeps the empty last field of a line ending in ",".
inline std::vector<std::vector<std::string>> FixtureRows(const std::string& path, bool keepTrailingEmpty = false) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> row;
    std::stringstream ss(line);
    std::string cell;
    while (std::getline(ss, cell, ',')) row.push_back(cell);
    if (keepTrailingEmpty && !line.empty() && line.back() == ',') row.push_back("");
    rows.push_back(row);
  }
  return rows;
}

}  // namespace nodrix_test

#endif
