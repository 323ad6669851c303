// EIGENVECTOR through the nodrix program: matrix and graph input, the power
// method, the option checks and the refusals, with nothing written for a
// refused request.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/nodrix_run.h"

namespace {

using nodrix_test::Has;
using nodrix_test::Outcome;
using nodrix_test::Table;

// Whether the text holds "nan" or "inf" (any case) as a word of its own.
bool HasNonFiniteWord(const std::string& text) {
  auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  for (size_t i = 0; i + 3 <= text.size(); ++i) {
    std::string w = text.substr(i, 3);
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if ((w == "nan" || w == "inf") && (i == 0 || !letter(text[i - 1])) &&
        (i + 3 == text.size() || !letter(text[i + 3])))
      return true;
  }
  return false;
}

class EigenE2E : public nodrix_test::ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // The 4 x 4 tridiagonal (2 on the diagonal, 1 beside it): eigenvalues
    // 2 + 2 cos(k pi / 5).
    WriteFile("m.csv", "a,b,c,d\n2,1,0,0\n1,2,1,0\n0,1,2,1\n0,0,1,2\n");
    WriteFile("wide.csv", "a,b,c,d\n1,2,3,4\n2,1,0,0\n0,1,2,1\n");
    WriteFile("skew.csv", "a,b,c\n1,2,0\n0,1,2\n3,0,1\n");
    WriteFile("pairs.csv", "from_id,to_id\n0,1\n");
    WriteFile("tri.csv", "from_label,to_label\nx,y\ny,z\nz,x\nz,w\n");
  }
  static double Eig(int k) { return 2 + 2 * std::cos(k * std::acos(-1.0) / 5); }
};

TEST_F(EigenE2E, MatrixInputWritesVectorsThenTheEigenvalueRow) {
  const Outcome r = Nodrix("NODRIX DATA_MATRIX=m; EIGENVECTOR WHICH=LA NEIGEN=2 OUT=ev;");
  ASSERT_EQ(r.status, 0) << r.log;
  EXPECT_EQ(StatusOf(r), "STATUS=OK");
  const Table t = ReadCsv("ev");
  ASSERT_EQ(t.header, (nodrix_test::Row{"node_id", "eigen_1", "eigen_2"}));
  ASSERT_EQ(t.rows.size(), 5u);
  EXPECT_EQ(t.At(4, "node_id"), "");  // the eigenvalue row
  EXPECT_NEAR(t.Num(4, "eigen_1"), Eig(2), 1e-12);
  EXPECT_NEAR(t.Num(4, "eigen_2"), Eig(1), 1e-12);
  for (int k = 1; k <= 2; ++k) {
    const std::string col = "eigen_" + std::to_string(k);
    const double lambda = t.Num(4, col);
    double norm = 0;
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(t.Int(i, "node_id"), i);
      const double left = i > 0 ? t.Num(i - 1, col) : 0, right = i < 3 ? t.Num(i + 1, col) : 0;
      EXPECT_NEAR(2 * t.Num(i, col) + left + right, lambda * t.Num(i, col), 1e-10);
      norm += t.Num(i, col) * t.Num(i, col);
    }
    EXPECT_NEAR(norm, 1.0, 1e-12);
  }
}

TEST_F(EigenE2E, PowerMethodWritesOneColumnAndItsEigenvalue) {
  const Outcome r = Nodrix("NODRIX DATA_MATRIX=m; EIGENVECTOR ALGORITHM=POWER OUT=ev;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table t = ReadCsv("ev");
  ASSERT_EQ(t.header, (nodrix_test::Row{"node_id", "eigen_1"}));
  ASSERT_EQ(t.rows.size(), 5u);
  EXPECT_NEAR(t.Num(4, "eigen_1"), Eig(1), 1e-3);
  EXPECT_NEAR(t.Num(1, "eigen_1"), 1.0, 1e-12);  // scaled to largest magnitude 1
  // The 2-node graph: one iteration, eigenvalue 1 (that of the last product).
  const Outcome p = Nodrix("NODRIX DATA_LINKS=pairs; EIGENVECTOR ALGORITHM=POWER OUT=pv;");
  ASSERT_EQ(p.status, 0) << p.log;
  const Table pv = ReadCsv("pv");
  ASSERT_EQ(pv.rows.size(), 3u);
  EXPECT_EQ(pv.Num(0, "eigen_1"), 1.0);
  EXPECT_EQ(pv.Num(1, "eigen_1"), 1.0);
  EXPECT_EQ(pv.Num(2, "eigen_1"), 1.0);
}

TEST_F(EigenE2E, GraphInputKeepsLabels) {
  const Outcome r = Nodrix("NODRIX DATA_LINKS=tri; EIGENVECTOR WHICH=LA NEIGEN=1 OUT=ev;");
  ASSERT_EQ(r.status, 0) << r.log;
  const Table t = ReadCsv("ev");
  ASSERT_EQ(t.header, (nodrix_test::Row{"node_id", "label", "eigen_1"}));
  ASSERT_EQ(t.rows.size(), 5u);
  EXPECT_EQ(t.At(0, "label"), "x");
  EXPECT_EQ(t.At(3, "label"), "w");
  EXPECT_EQ(t.At(4, "label"), "");
  // Triangle with a pendant: the largest eigenvalue solves l^3 - 4 l - 2 = 0
  // on the symmetric vector (x = y); check the eigen-equation instead.
  const double l = t.Num(4, "eigen_1");
  const double x = t.Num(0, "eigen_1"), y = t.Num(1, "eigen_1"), z = t.Num(2, "eigen_1"), w = t.Num(3, "eigen_1");
  EXPECT_NEAR(y + z, l * x, 1e-10);
  EXPECT_NEAR(x + y + w, l * z, 1e-10);
  EXPECT_NEAR(z, l * w, 1e-10);
}

// Refused requests end the call with an error and write nothing; an output
// written earlier stays as it was.
TEST_F(EigenE2E, RefusalsWriteNothing) {
  WriteFile("ev.csv", "keep\n1\n");
  const struct {
    const char* program;
    const char* line;
  } cases[] = {
      {"NODRIX DATA_MATRIX=wide; EIGENVECTOR OUT=ev;",
       "The eigenvector solver works for square matrices only (number of columns = 4, number of rows = 3)."},
      {"NODRIX DATA_MATRIX=skew; EIGENVECTOR OUT=ev;", "symmetric matrices only: a(0,1) = 2 but a(1,0) = 0"},
      {"NODRIX DATA_LINKS=tri GRAPH_DIRECTION=DIRECTED; EIGENVECTOR OUT=ev;", "symmetric matrices only"},
      {"NODRIX DATA_MATRIX=m; EIGENVECTOR NEIGEN=4 OUT=ev;", "(NEIGEN=4, dimension=4)"},
      {"NODRIX DATA_LINKS=tri; EIGENVECTOR NEIGEN=4 OUT=ev;", "(NEIGEN=4, dimension=4)"},
      {"NODRIX DATA_LINKS=tri; EIGENVECTOR ALGORITHM=POWER WHICH=LA NEIGEN=2 OUT=ev;",
       "The EIGENVECTOR METHOD=POWER option can only be used"},
      {"NODRIX DATA_LINKS=tri; EIGENVECTOR WHICH=BE NEIGEN=1 OUT=ev;",
       "When using option WHICH=BE the number of eigenvalues"},
  };
  for (const auto& c : cases) {
    const Outcome r = Nodrix(c.program);
    EXPECT_EQ(r.status, 1) << c.program << "\n" << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=ERROR") << c.program;
    EXPECT_TRUE(Has(r.log, c.line)) << c.program << "\n" << r.log;
    EXPECT_EQ(nodrix_test::Slurp(dir_ + "/ev.csv"), "keep\n1\n") << c.program;
  }
}

// An unconverged solve, and a pair count at or beyond the order, end the
// call with an error that says what to change; nothing is written.
TEST_F(EigenE2E, UnconvergedAndOversizedRequestsAreErrors) {
  WriteFile("karate.csv", nodrix_test::Slurp(std::string(NODRIX_SOURCE_DIR) + "/examples/data/karate_links.csv"));
  WriteFile("ev.csv", "keep\n1\n");
  WriteFile("nodes.csv", "keep\n1\n");
  const struct {
    const char* program;
    const char* line;
  } cases[] = {
      {"NODRIX DATA_MATRIX=m; EIGENVECTOR NEIGEN=1 MAXITER=1 OUT=ev;",
       "ERROR: The eigen-solver did not converge within its iteration limit of 1 matrix products"},
      {"NODRIX DATA_LINKS=karate; EIGENVECTOR WHICH=LA MAXITER=5 OUT=ev;",
       "ERROR: The eigen-solver did not converge within its iteration limit of 5 matrix products"},
      {"NODRIX DATA_LINKS=karate OUT_NODES=nodes; CENTRALITY EIGEN=WEIGHT EIGEN_MAXITER=5;",
       "ERROR: The eigen-solver did not converge within its iteration limit of 5 matrix products"},
      {"NODRIX DATA_MATRIX=m; EIGENVECTOR NEIGEN=9999999999999 OUT=ev;", "(NEIGEN=2147483647, dimension=4)"},
      {"NODRIX DATA_LINKS=tri; EIGENVECTOR NEIGEN=9999999999999 OUT=ev;", "(NEIGEN=2147483647, dimension=4)"},
  };
  for (const auto& c : cases) {
    const Outcome r = Nodrix(c.program);
    EXPECT_EQ(r.status, 1) << c.program << "\n" << r.log;
    EXPECT_EQ(StatusOf(r), "STATUS=ERROR") << c.program;
    EXPECT_TRUE(Has(r.log, c.line)) << c.program << "\n" << r.log;
    EXPECT_TRUE(Has(r.log, "MAXITER=") || Has(r.log, "NEIGEN")) << c.program;
    EXPECT_EQ(nodrix_test::Slurp(dir_ + "/ev.csv"), "keep\n1\n") << c.program;
    EXPECT_EQ(nodrix_test::Slurp(dir_ + "/nodes.csv"), "keep\n1\n") << c.program;
  }
  // With the default limit the karate graph converges: 6.7256977 to 1e-10.
  const Outcome ok = Nodrix("NODRIX DATA_LINKS=karate; EIGENVECTOR WHICH=LA OUT=ev;");
  ASSERT_EQ(ok.status, 0) << ok.log;
  EXPECT_NEAR(ReadCsv("ev").Num(34, "eigen_1"), 6.725697727631732, 1e-10);
}

// Inputs at the ends of the range of doubles: entries near the smallest
// subnormal numbers are solved at their own scale; an eigenvalue beyond the
// largest double is an error that says so. No message shows "nan" or "inf".
TEST_F(EigenE2E, ScalesAtTheEndsOfTheRangeGiveNumbersOrAClearError) {
  WriteFile("tiny.csv", "from_id,to_id,weight\n0,1,1e-310\n1,2,2e-310\n2,3,1e-310\n0,3,3e-310\n");
  WriteFile("huge.csv", "c1,c2\n1e308,1e308\n1e308,1e308\n");
  const struct {
    const char* program;
    double value;  // the eigenvalue row's eigen_1; 0: an error naming the range
  } cases[] = {
      // The 4-cycle weighted 1, 2, 1, 3 times 1e-310, checked below by its
      // eigen-equation.
      {"NODRIX DATA_LINKS=tiny; EIGENVECTOR WHICH=LA OUT=ev;", -1},
      {"NODRIX DATA_LINKS=tiny; EIGENVECTOR ALGORITHM=POWER OUT=ev;", -1},
      {"NODRIX DATA_MATRIX=huge; EIGENVECTOR WHICH=LA OUT=ev;", 0},
      {"NODRIX DATA_MATRIX=huge; EIGENVECTOR ALGORITHM=POWER OUT=ev;", 0},
  };
  for (const auto& c : cases) {
    WriteFile("ev.csv", "keep\n1\n");
    const Outcome r = Nodrix(c.program);
    EXPECT_FALSE(HasNonFiniteWord(r.log))
        << c.program << "\n" << r.log;
    if (c.value == 0) {
      EXPECT_EQ(StatusOf(r), "STATUS=ERROR") << c.program;
      EXPECT_TRUE(Has(r.log, "is beyond the range of double precision numbers")) << c.program << "\n" << r.log;
      EXPECT_EQ(nodrix_test::Slurp(dir_ + "/ev.csv"), "keep\n1\n") << c.program;
      continue;
    }
    ASSERT_EQ(r.status, 0) << c.program << "\n" << r.log;
    const Table t = ReadCsv("ev");
    ASSERT_EQ(t.rows.size(), 5u);
    // strtod: the eigenvalue is subnormal, which std::stod refuses.
    auto num = [&](size_t row) { return std::strtod(t.At(row, "eigen_1").c_str(), nullptr); };
    const double l = num(4);
    EXPECT_GT(l, 3e-310) << c.program;
    // The eigen-equation at node 0 (links 0-1 of 1e-310, 0-3 of 3e-310),
    // relative to the scale of the entries.
    EXPECT_NEAR(num(1) + 3 * num(3), l / 1e-310 * num(0), 1e-8) << c.program;
  }
}

// Symmetric inputs whose wanted eigenvectors change sign under a symmetry
// of the input, which a start made from the row lengths cannot reach.
TEST_F(EigenE2E, SymmetricInputsGiveTheWantedEndOfTheSpectrum) {
  std::string path = "from_id,to_id\n", negated = "c0";
  for (int i = 0; i < 21; ++i) path += std::to_string(i) + "," + std::to_string(i + 1) + "\n";
  for (int j = 1; j < 22; ++j) negated += ",c" + std::to_string(j);
  negated += "\n";
  for (int i = 0; i < 22; ++i) {
    for (int j = 0; j < 22; ++j) negated += std::string(j ? "," : "") + (std::abs(i - j) == 1 ? "-1" : "0");
    negated += "\n";
  }
  WriteFile("path.csv", path);
  WriteFile("negated.csv", negated);
  WriteFile("lap.csv", "c1,c2,c3\n1,-1,0\n-1,2,-1\n0,-1,1\n");
  const double pi = std::acos(-1.0);
  const struct {
    const char* program;
    int32_t column;
    double value;
  } cases[] = {
      {"NODRIX DATA_LINKS=path; EIGENVECTOR WHICH=SA NEIGEN=1 OUT=ev;", 1, 2 * std::cos(22 * pi / 23)},
      {"NODRIX DATA_LINKS=path; EIGENVECTOR WHICH=BE NEIGEN=2 OUT=ev;", 1, 2 * std::cos(22 * pi / 23)},
      {"NODRIX DATA_MATRIX=negated; EIGENVECTOR WHICH=LA NEIGEN=1 OUT=ev;", 1, 2 * std::cos(pi / 23)},
      {"NODRIX DATA_MATRIX=lap; EIGENVECTOR ALGORITHM=POWER OUT=ev;", 1, 3.0},
  };
  for (const auto& c : cases) {
    const Outcome r = Nodrix(c.program);
    ASSERT_EQ(r.status, 0) << c.program << "\n" << r.log;
    const Table t = ReadCsv("ev");
    EXPECT_NEAR(t.Num(t.rows.size() - 1, "eigen_" + std::to_string(c.column)), c.value, 1e-10) << c.program;
  }
}

}  // namespace
