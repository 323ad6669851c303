// GenMatrix: creation and growth arithmetic, the mended faults, products
// against a dense reference, and the further operations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "matrix/genmatrix.h"
#include "base/grenv.h"

namespace {

using Dense = std::vector<std::vector<double>>;

// The matrix as dense rows x cols (elements of one position summed).
Dense ToDense(const GenMatrix* m) {
  // The getters take a non-const matrix, hence the casts; they only read.
  const int32_t rows = QVGR_GenMatrix_GetNumRows(const_cast<GenMatrix*>(m));
  const int32_t cols = QVGR_GenMatrix_GetNumCols(const_cast<GenMatrix*>(m));
  Dense d(rows, std::vector<double>(cols, 0.0));
  // With orientation 1 each line is a row and index holds a column; otherwise each line is a
  // column and index holds a row. Repeated indices in one line add up through +=, matching how a
  // dense row sums them.
  for (int32_t i = 0; i < m->lineCount; ++i) {
    for (int32_t e = m->start[i]; e < m->start[i] + m->length[i]; ++e) {
      const int32_t j = m->index[e];
      if (m->orientation == 1) {
        d[i][j] += m->value[e];
      } else {
        d[j][i] += m->value[e];
      }
    }
  }
  return d;
}

// Structural invariants: lines in order inside the element capacity,
// indices inside the minor count, nnz the sum of the lengths.
void ExpectSound(const GenMatrix* m) {
  ASSERT_NE(m, nullptr);
  int64_t total = 0;
  // lineCount ≤ lineCapacity ≤ lineSlots and elemCapacity ≤ elemSlots; gaps between one line's end
  // and the next start are allowed as spare room.
  ASSERT_LE(m->lineCount, m->lineCapacity);
  ASSERT_LE(m->lineCapacity, m->lineSlots);
  ASSERT_LE(m->elemCapacity, m->elemSlots);
  for (int32_t i = 0; i < m->lineCount; ++i) {
    ASSERT_GE(m->length[i], 0);
    // start[i + 1] is read for the last line too, so start must have lineCount + 1 meaningful
    // entries.
    ASSERT_LE(m->start[i] + m->length[i], m->start[i + 1]) << "line " << i;
    ASSERT_LE(m->start[i + 1], m->elemSlots);
    for (int32_t e = m->start[i]; e < m->start[i] + m->length[i]; ++e) {
      ASSERT_GE(m->index[e], 0);
      ASSERT_LT(m->index[e], m->minorCount);
    }
    total += m->length[i];
  }
  EXPECT_EQ(total, m->nnz);
}

// With trans the result is xᵀ·d, of length cols; otherwise it is d·x, of length rows.
std::vector<double> DenseMult(const Dense& d, const std::vector<double>& x, bool trans) {
  const size_t rows = d.size(), cols = rows ? d[0].size() : 0;
  std::vector<double> y(trans ? cols : rows, 0.0);
  for (size_t i = 0; i < rows; ++i)
    for (size_t j = 0; j < cols; ++j) (trans ? y[j] : y[i]) += d[i][j] * (trans ? x[i] : x[j]);
  return y;
}

void ExpectProducts(const GenMatrix* m, const Dense& ref, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-1, 1);
  const size_t rows = ref.size(), cols = rows ? ref[0].size() : 0;
  std::vector<double> x(cols), xt(rows);
  for (double& v : x) v = u(rng);
  for (double& v : xt) v = u(rng);
  // Outputs are pre-filled with 99 so that a kernel leaving any entry unwritten, such as that of
  // an empty row, fails the comparison.
  std::vector<double> y(rows, 99.0), yt(cols, 99.0);
  ASSERT_EQ(GenMatrix_MultVec(m, x.data(), y.data()), 0);
  ASSERT_EQ(GenMatrix_MultTransVec(m, xt.data(), yt.data()), 0);
  const auto want = DenseMult(ref, x, false), wantT = DenseMult(ref, xt, true);
  for (size_t i = 0; i < rows; ++i) EXPECT_NEAR(y[i], want[i], 1e-12) << "row " << i;
  for (size_t j = 0; j < cols; ++j) EXPECT_NEAR(yt[j], wantT[j], 1e-12) << "col " << j;
}

class MatrixTest : public engine_test::EngineFixture {
 protected:
  // The matrix has `lines` empty lines, no elements and null index and value arrays; for lines = 0
  // the vectors' data() may be null.
  GenMatrix* Empty(int32_t orientation, int32_t lines, int32_t minor) {
    int32_t rc = -1;
    std::vector<int32_t> starts(lines, 0), lengths(lines, 0);
    GenMatrix* m = GenMatrix_Create(&env_, orientation, lines, minor, 0, starts.data(), lengths.data(), nullptr,
                                    nullptr, &rc);
    EXPECT_EQ(rc, 0);
    return m;
  }
};

// ---------------------------------------------------------------- creation and growth arithmetic

TEST_F(MatrixTest, GrowthArithmetic) {
  // Reserve on an empty row-lines matrix: 20 element slots per added line.
  GenMatrix* m = Empty(1, 0, 5);
  // A 0-line matrix still reports one line of capacity and a total slack of 2.
  EXPECT_EQ(m->lineCapacity, 1);
  EXPECT_EQ(m->elemCapacity, 0);
  EXPECT_EQ(m->totalSlack, 2.0);
  ASSERT_EQ(QVGR_GenMatrix_Reserve(m, 10, 0), 0);
  EXPECT_EQ(m->lineCapacity, 10);
  // Growing the capacity from 1 to 10 lines adds 9 lines at 20 slots each: 9 × 20 = 180.
  EXPECT_EQ(m->elemCapacity, 180);
  ASSERT_EQ(QVGR_GenMatrix_Reserve(m, 4, 0), 0);  // already enough: unchanged
  EXPECT_EQ(m->lineCapacity, 10);
  GenMatrix_Free(m);

  // The first row of three grows a 0-line matrix to 3 lines and 27 slots.
  m = Empty(1, 0, 5);
  const int32_t cols[3] = {0, 2, 7};
  const double vals[3] = {1, 2, 3};
  ASSERT_EQ(QVGR_GenMatrix_AddRow(m, 3, cols, vals), 0);
  EXPECT_EQ(m->lineCapacity, 3);
  EXPECT_EQ(m->elemCapacity, 27);
  EXPECT_EQ(m->start[1], 9);
  // A row-lines matrix grows its column count to the largest index plus one: 7 + 1 = 8.
  EXPECT_EQ(QVGR_GenMatrix_GetNumCols(m), 8);  // column 7 raises the count past 5
  EXPECT_EQ(QVGR_GenMatrix_GetNumRows(m), 1);
  EXPECT_EQ(QVGR_GenMatrix_GetNumNonzeros(m), 3);
  ExpectSound(m);
  GenMatrix_Free(m);

  // Slack by line count at creation.
  for (auto [lines, slack] : {std::pair{999, 2.0}, {1000, 1.0}, {9999, 1.0}, {10000, 0.5}, {50000, 0.25}}) {
    m = Empty(1, lines, 3);
    EXPECT_EQ(m->lineSlack, slack) << lines;
    EXPECT_EQ(m->totalSlack, slack) << lines;
    GenMatrix_Free(m);
  }
}

TEST_F(MatrixTest, CreateCopiesLinesWithOneSpareSlot) {
  // 3 x 4, rows {0:1, 3:2}, {}, {1:3}; caller arrays with a gap.
  int32_t starts[3] = {0, 2, 3};
  int32_t lengths[3] = {2, 0, 1};
  int32_t idx[4] = {0, 3, 9, 1};
  double val[4] = {1, 2, 0, 3};
  int32_t rc = -1;
  GenMatrix* m = GenMatrix_Create(&env_, 1, 3, 4, 4, starts, lengths, idx, val, &rc);
  ASSERT_EQ(rc, 0);
  ExpectSound(m);
  EXPECT_EQ(m->start[1], 3);
  EXPECT_EQ(m->start[2], 4);
  EXPECT_EQ(m->start[3], 6);
  EXPECT_EQ(m->nnz, 3);
  EXPECT_EQ(ToDense(m), (Dense{{1, 0, 0, 2}, {0, 0, 0, 0}, {0, 3, 0, 0}}));
  // The same arrays as columns: 4 rows x 3 columns.
  GenMatrix* c = GenMatrix_Create(&env_, 0, 3, 4, 4, starts, lengths, idx, val, &rc);
  ASSERT_EQ(rc, 0);
  // For column lines the pinned sizes are lines + 1 + minor count and lines + nnz + minor count.
  EXPECT_EQ(c->lineSlots, 3 + 1 + 4);
  EXPECT_EQ(c->elemSlots, 3 + 4 + 4);
  // Column 0 holds rows 0 and 3 and column 2 holds row 1, giving the transpose of the row-lines
  // result above.
  EXPECT_EQ(ToDense(c), (Dense{{1, 0, 0}, {0, 0, 3}, {0, 0, 0}, {2, 0, 0}}));
  GenMatrix_Free(c);
  GenMatrix_Free(m);
}

// The shape alone: the lines laid out as Create lays them out, filled in
// place by the caller.
TEST_F(MatrixTest, CreateShapedLaysOutTheLinesForTheCaller) {
  const int32_t lengths[3] = {2, 0, 1};
  int32_t rc = -1;
  GenMatrix* m = GenMatrix_CreateShaped(&env_, 1, 3, 4, 3, lengths, &rc);
  ASSERT_EQ(rc, 0);
  // The same layout as Create: nnz already counts the lengths before any element is filled in.
  EXPECT_EQ(m->start[1], 3);
  EXPECT_EQ(m->start[3], 6);
  EXPECT_EQ(m->nnz, 3);
  m->index[0] = 0, m->value[0] = 1, m->index[1] = 3, m->value[1] = 2, m->index[4] = 1, m->value[4] = 3;
  ExpectSound(m);
  EXPECT_EQ(ToDense(m), (Dense{{1, 0, 0, 2}, {0, 0, 0, 0}, {0, 3, 0, 0}}));
  GenMatrix_Free(m);
  const int32_t negative[2] = {1, -1};
  EXPECT_EQ(GenMatrix_CreateShaped(&env_, 1, 2, 4, 3, negative, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  // The lengths sum to 3, which exceeds the nnz of 2.
  EXPECT_EQ(GenMatrix_CreateShaped(&env_, 1, 3, 4, 2, lengths, &rc), nullptr);  // lengths beyond nnz
  EXPECT_EQ(rc, QV_ARGERROR);
}

// ---------------------------------------------------------------- argument checks

TEST_F(MatrixTest, CreateRefusesBadArguments) {
  int32_t starts[2] = {0, 1};
  int32_t lengths[2] = {1, 1};
  int32_t idx[2] = {0, 1};
  double val[2] = {1, 1};
  int32_t negLen[2] = {1, -1};
  int32_t farStart[2] = {0, 2};
  int32_t badIdx[2] = {0, 2};
  int32_t negIdx[2] = {-1, 0};
  struct Case {
    const char* what;
    int32_t orientation, lines, minor, nnz;
    int32_t *starts, *lengths, *idx;
    double* val;
  } cases[] = {
      {"orientation 2", 2, 2, 2, 2, starts, lengths, idx, val},
      {"negative lines", 1, -1, 2, 2, starts, lengths, idx, val},
      {"negative minor", 1, 2, -1, 2, starts, lengths, idx, val},
      {"negative nnz", 1, 2, 2, -1, starts, lengths, idx, val},
      {"no lengths", 1, 2, 2, 2, starts, nullptr, idx, val},
      {"no starts", 1, 2, 2, 2, nullptr, lengths, idx, val},
      {"no values", 1, 2, 2, 2, starts, lengths, idx, nullptr},
      {"negative length", 1, 2, 2, 2, starts, negLen, idx, val},
      {"line past nnz", 1, 2, 2, 2, farStart, lengths, idx, val},
      {"more elements than nnz", 1, 2, 2, 1, starts, lengths, idx, val},
      {"index past minor", 0, 2, 2, 2, starts, lengths, badIdx, val},
      {"negative index", 1, 2, 2, 2, starts, lengths, negIdx, val},
  };
  for (const Case& c : cases) {
    int32_t rc = 0;
    EXPECT_EQ(GenMatrix_Create(&env_, c.orientation, c.lines, c.minor, c.nnz, c.starts, c.lengths, c.idx, c.val, &rc),
              nullptr)
        << c.what;
    EXPECT_EQ(rc, QV_ARGERROR) << c.what;
  }
  int32_t rc = 0;
  EXPECT_EQ(GenMatrix_Create(nullptr, 1, 0, 2, 0, nullptr, nullptr, nullptr, nullptr, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
}

TEST_F(MatrixTest, AddRowRefusesBadArgumentsBeforeStoring) {
  GenMatrix* rowsM = Empty(1, 0, 3);
  // Three column lines and no rows.
  GenMatrix* colsM = Empty(0, 3, 0);
  const int32_t good[2] = {0, 1}, negative[2] = {0, -1}, past[2] = {1, 3};
  const int32_t huge[1] = {std::numeric_limits<int32_t>::max()};
  const double v[2] = {1, 2};
  EXPECT_EQ(QVGR_GenMatrix_AddRow(nullptr, 2, good, v), QV_ARGERROR);
  for (GenMatrix* m : {rowsM, colsM}) {
    EXPECT_EQ(QVGR_GenMatrix_AddRow(m, -1, good, v), QV_ARGERROR);
    EXPECT_EQ(QVGR_GenMatrix_AddRow(m, 2, nullptr, v), QV_ARGERROR);
    EXPECT_EQ(QVGR_GenMatrix_AddRow(m, 2, good, nullptr), QV_ARGERROR);
    EXPECT_EQ(QVGR_GenMatrix_AddRow(m, 2, negative, v), QV_ARGERROR);
    // On a row-lines matrix this index would make the column count INT32_MAX + 1.
    EXPECT_EQ(QVGR_GenMatrix_AddRow(m, 1, huge, v), QV_ARGERROR);
  }
  // A column-lines matrix has only its lines as columns.
  EXPECT_EQ(QVGR_GenMatrix_AddRow(colsM, 2, past, v), QV_ARGERROR);
  // None of the refused calls stored anything or changed a count.
  EXPECT_EQ(rowsM->lineCount, 0);
  EXPECT_EQ(rowsM->nnz, 0);
  EXPECT_EQ(colsM->minorCount, 0);
  EXPECT_EQ(colsM->nnz, 0);
  // Null arrays are fine for an empty row.
  EXPECT_EQ(QVGR_GenMatrix_AddRow(rowsM, 0, nullptr, nullptr), 0);
  GenMatrix_Free(rowsM);
  GenMatrix_Free(colsM);
}

// ---------------------------------------------------------------- mended faults

TEST_F(MatrixTest, EmptyMatricesTakeRowsAndProducts) {
  // A one-row all-zero matrix made from a 0-line matrix.
  GenMatrix* m = Empty(1, 0, 4);
  // Even a 0-line matrix must have a length array for AddRow to extend.
  ASSERT_NE(m->length, nullptr);
  ASSERT_EQ(QVGR_GenMatrix_AddRow(m, 0, nullptr, nullptr), 0);
  EXPECT_EQ(QVGR_GenMatrix_GetNumRows(m), 1);
  const double x[4] = {1, 2, 3, 4};
  // Preset to 7, so the test sees the product write 0 for the empty row.
  double y[1] = {7};
  ASSERT_EQ(GenMatrix_MultVec(m, x, y), 0);
  EXPECT_EQ(y[0], 0.0);
  GenMatrix_Free(m);

  // Columns created with no elements still take rows into their spare slots.
  m = Empty(0, 3, 0);
  const int32_t cols[2] = {2, 0};
  const double v[2] = {5, 6};
  ASSERT_EQ(QVGR_GenMatrix_AddRow(m, 2, cols, v), 0);
  ExpectSound(m);
  // Entries {2:5, 0:6} land by column regardless of their order in the call.
  EXPECT_EQ(ToDense(m), (Dense{{6, 0, 5}}));
  GenMatrix_Free(m);
}

TEST_F(MatrixTest, RepeatedColumnOfAColumnLinesRowIsMerged) {
  // Three columns, each with exactly one spare slot: column 1 listed twice
  // must not spill into column 2.
  GenMatrix* m = Empty(0, 3, 0);
  const int32_t twice[2] = {1, 1};
  const double tv[2] = {2, 3};
  // Column 1's values 2 + 3 become one element 5, so with column 2 from the next row nnz is 2.
  ASSERT_EQ(QVGR_GenMatrix_AddRow(m, 2, twice, tv), 0);
  const int32_t third[1] = {2};
  const double fv[1] = {4};
  ASSERT_EQ(QVGR_GenMatrix_AddRow(m, 1, third, fv), 0);
  ExpectSound(m);
  EXPECT_EQ(m->nnz, 2);
  EXPECT_EQ(ToDense(m), (Dense{{0, 5, 0}, {0, 0, 4}}));
  // Again on full columns, which grow first.
  const int32_t rep[4] = {1, 1, 2, 1};
  const double v[4] = {2, 3, 4, 5};
  // Column 1 collects 2 + 3 + 5 = 10 and column 2 gets 4, for two more elements and nnz 4.
  ASSERT_EQ(QVGR_GenMatrix_AddRow(m, 4, rep, v), 0);
  ExpectSound(m);
  EXPECT_EQ(m->nnz, 4);
  EXPECT_EQ(ToDense(m), (Dense{{0, 5, 0}, {0, 0, 4}, {0, 10, 4}}));
  // The row-lines matrix of the same rows gives the same products.
  GenMatrix* r = Empty(1, 0, 3);
  ASSERT_EQ(QVGR_GenMatrix_AddRow(r, 2, twice, tv), 0);
  ASSERT_EQ(QVGR_GenMatrix_AddRow(r, 1, third, fv), 0);
  ASSERT_EQ(QVGR_GenMatrix_AddRow(r, 4, rep, v), 0);
  std::mt19937 rng(5);
  ExpectProducts(m, ToDense(r), rng);
  GenMatrix_Free(r);
  GenMatrix_Free(m);
}

TEST_F(MatrixTest, ReorientRecordsItsCapacityAndTakesEmptyMatrices) {
  // A reoriented matrix grows like any other within the arrays it has.
  GenMatrix* m = Empty(1, 0, 6);
  const int32_t c[2] = {1, 5};
  const double v[2] = {1, 2};
  ASSERT_EQ(QVGR_GenMatrix_AddRow(m, 2, c, v), 0);
  int32_t rc = -1;
  // Reorient returns a new matrix; m stays valid and is freed separately.
  GenMatrix* t = GenMatrix_Reorient(m, &rc);
  ASSERT_EQ(rc, 0);
  ExpectSound(t);
  EXPECT_EQ(t->orientation, 0);
  EXPECT_EQ(t->lineCount, 6);
  // The reoriented matrix records its line capacity so that later growth stays inside lineSlots.
  EXPECT_EQ(t->lineSlots, t->lineCapacity + t->minorCount);
  EXPECT_EQ(ToDense(t), ToDense(m));
  std::vector<int32_t> allCols(6);
  std::vector<double> ones(6, 1.0);
  for (int32_t j = 0; j < 6; ++j) allCols[j] = j;
  // Forty full rows force every column line to grow repeatedly: 1 + 40 = 41 rows.
  for (int k = 0; k < 40; ++k) ASSERT_EQ(QVGR_GenMatrix_AddRow(t, 6, allCols.data(), ones.data()), 0);
  ExpectSound(t);
  EXPECT_EQ(QVGR_GenMatrix_GetNumRows(t), 41);
  GenMatrix_Free(t);
  GenMatrix_Free(m);

  // No nonzeros, any slack: succeeds while the minor count is at least 1.
  for (int32_t lines : {0, 5, 1000, 10000, 50000}) {
    m = Empty(1, lines, 3);
    t = GenMatrix_Reorient(m, &rc);
    ASSERT_EQ(rc, 0) << lines;
    ExpectSound(t);
    EXPECT_EQ(QVGR_GenMatrix_GetNumRows(t), lines);
    EXPECT_EQ(QVGR_GenMatrix_GetNumCols(t), 3);
    GenMatrix_Free(t);
    GenMatrix_Free(m);
  }
  // A minor count of 0 fails.
  m = Empty(1, 4, 0);
  rc = 0;
  EXPECT_EQ(GenMatrix_Reorient(m, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  GenMatrix_Free(m);
}

// ---------------------------------------------------------------- products against a dense reference

TEST_F(MatrixTest, RandomRowsMatchDenseReference) {
  std::mt19937 rng(12345);
  for (int trial = 0; trial < 30; ++trial) {
    const int32_t orientation = trial % 2;
    // A column count from 1 to 9, used as the lines of a column-lines matrix or the starting minor
    // count of a row-lines one.
    const int32_t fixed = 1 + static_cast<int32_t>(rng() % 9);  // columns of a column-lines matrix
    GenMatrix* m = Empty(orientation, orientation == 0 ? fixed : 0, orientation == 0 ? 0 : fixed);
    if (trial % 3 == 0) {
      // Every third trial reserves room first, so both grown and reserved layouts are exercised.
      ASSERT_EQ(QVGR_GenMatrix_Reserve(m, 3, 5), 0);
    }
    Dense ref;
    const int rows = 1 + static_cast<int>(rng() % 25);
    for (int r = 0; r < rows; ++r) {
      const int32_t k = static_cast<int32_t>(rng() % 7);
      std::vector<int32_t> cols(k);
      std::vector<double> vals(k);
      for (int32_t e = 0; e < k; ++e) {
        // Row-lines indices may reach fixed + 2 and so widen the matrix; column-lines indices stay
        // below fixed, which AddRow would otherwise refuse.
        cols[e] = static_cast<int32_t>(rng() % (orientation == 0 ? fixed : fixed + 3));
        vals[e] = std::uniform_real_distribution<double>(-2, 2)(rng);
      }
      ASSERT_EQ(QVGR_GenMatrix_AddRow(m, k, cols.data(), vals.data()), 0);
      ref.emplace_back();
      for (int32_t e = 0; e < k; ++e) {
        if (static_cast<int32_t>(ref.back().size()) <= cols[e]) ref.back().resize(cols[e] + 1, 0.0);
        ref.back()[cols[e]] += vals[e];
      }
    }
    const size_t width = QVGR_GenMatrix_GetNumCols(m);
    // Reference rows are resized only as far as their own entries reach, so all are padded to the
    // matrix's final width here.
    for (auto& row : ref) row.resize(width, 0.0);
    ExpectSound(m);
    const Dense got = ToDense(m);
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i)
      for (size_t j = 0; j < width; ++j) EXPECT_NEAR(got[i][j], ref[i][j], 1e-12);
    ExpectProducts(m, ref, rng);

    int32_t rc = -1;
    GenMatrix* t = GenMatrix_Reorient(m, &rc);
    ASSERT_EQ(rc, 0);
    ExpectSound(t);
    ExpectProducts(t, ref, rng);
    // Each reoriented line is sorted by its minor index.
    for (int32_t i = 0; i < t->lineCount; ++i)
      for (int32_t e = t->start[i] + 1; e < t->start[i] + t->length[i]; ++e) EXPECT_LE(t->index[e - 1], t->index[e]);
    GenMatrix* c = GenMatrix_Copy(t, &rc);
    ASSERT_EQ(rc, 0);
    ExpectProducts(c, ref, rng);
    GenMatrix_Free(c);
    GenMatrix_Free(t);
    GenMatrix_Free(m);
  }
}

TEST_F(MatrixTest, ColumnKernelSkipsZeroEntriesOfX) {
  // Column 1 holds an infinity; with x[1] = 0 it is never touched.
  int32_t starts[2] = {0, 1};
  int32_t lengths[2] = {1, 1};
  int32_t idx[2] = {0, 1};
  // 0 × infinity would be NaN, so y[1] = 0 shows column 1 is skipped when x[1] = 0; y[0] = 2 × 3 =
  // 6.
  double val[2] = {2, std::numeric_limits<double>::infinity()};
  int32_t rc = -1;
  GenMatrix* m = GenMatrix_Create(&env_, 0, 2, 2, 2, starts, lengths, idx, val, &rc);
  ASSERT_EQ(rc, 0);
  const double x[2] = {3, 0};
  double y[2] = {-1, -1};
  ASSERT_EQ(GenMatrix_MultVec(m, x, y), 0);
  EXPECT_EQ(y[0], 6.0);
  EXPECT_EQ(y[1], 0.0);
  EXPECT_EQ(GenMatrix_MultVec(m, x, nullptr), QV_ARGERROR);
  EXPECT_EQ(GenMatrix_MultTransVec(m, x, nullptr), QV_ARGERROR);
  GenMatrix_Free(m);
}

// ---------------------------------------------------------------- further operations

TEST_F(MatrixTest, ElementEdits) {
  for (int32_t orientation : {1, 0}) {
    GenMatrix* m = Empty(orientation, 0, 0);
    ASSERT_EQ(GenMatrix_Resize(m, 3, 4), 0);
    EXPECT_EQ(QVGR_GenMatrix_GetNumRows(m), 3);
    EXPECT_EQ(QVGR_GenMatrix_GetNumCols(m), 4);
    // A negative column count is refused.
    EXPECT_EQ(GenMatrix_Resize(m, 2, -1), QV_ARGERROR);  // no shrinking
    // Every line starts without room: each new element grows it.
    ASSERT_EQ(GenMatrix_SetElement(m, 1, 3, 4.0), 0);
    ASSERT_EQ(GenMatrix_SetElement(m, 1, 0, 1.0), 0);
    ASSERT_EQ(GenMatrix_SetElement(m, 1, 2, 3.0), 0);
    ASSERT_EQ(GenMatrix_SetElement(m, 2, 2, 5.0), 0);
    // An existing element is overwritten, not added: 3 becomes 6 and nnz stays 4.
    ASSERT_EQ(GenMatrix_SetElement(m, 1, 2, 6.0), 0);  // existing: new value
    ExpectSound(m);
    EXPECT_EQ(m->nnz, 4);
    EXPECT_EQ(ToDense(m), (Dense{{0, 0, 0, 0}, {1, 0, 6, 4}, {0, 0, 5, 0}}));
    // Setting zero removes the element, taking nnz from 4 to 3.
    ASSERT_EQ(GenMatrix_SetElement(m, 1, 0, 0.0), 0);  // zero removes
    EXPECT_EQ(m->nnz, 3);
    ASSERT_EQ(GenMatrix_SetElement(m, 0, 0, 0.0), 0);  // zero for a missing element: nothing
    EXPECT_EQ(m->nnz, 3);
    // Put replaces (2,2)'s 5 with a stored 0, so nnz stays 3 while the dense row shows zero.
    ASSERT_EQ(GenMatrix_PutElement(m, 2, 2, 0.0), 0);  // put keeps a zero
    EXPECT_EQ(m->nnz, 3);
    EXPECT_EQ(GenMatrix_SetElement(m, 3, 0, 1.0), QV_ARGERROR);
    EXPECT_EQ(GenMatrix_SetElement(m, 0, 4, 1.0), QV_ARGERROR);
    EXPECT_EQ(GenMatrix_SetElement(m, -1, 0, 1.0), QV_ARGERROR);
    EXPECT_EQ(ToDense(m), (Dense{{0, 0, 0, 0}, {0, 0, 6, 4}, {0, 0, 0, 0}}));

    // A threshold of 0 still removes the exactly-zero element Put left.
    ASSERT_EQ(GenMatrix_DropSmall(m, 0.0), 0);  // the stored zero goes
    EXPECT_EQ(m->nnz, 2);
    // After compaction every line ends where the next begins, as the loop below checks.
    ASSERT_EQ(GenMatrix_Compact(m), 0);
    ExpectSound(m);
    for (int32_t i = 0; i + 1 < m->lineCount; ++i) EXPECT_EQ(m->start[i] + m->length[i], m->start[i + 1]);
    EXPECT_EQ(ToDense(m), (Dense{{0, 0, 0, 0}, {0, 0, 6, 4}, {0, 0, 0, 0}}));
    ASSERT_EQ(GenMatrix_SetElement(m, 0, 1, 7.0), 0);  // grows again after the compaction
    ExpectSound(m);
    EXPECT_EQ(ToDense(m)[0][1], 7.0);
    ASSERT_EQ(GenMatrix_Empty(m), 0);
    EXPECT_EQ(QVGR_GenMatrix_GetNumRows(m), 0);
    EXPECT_EQ(m->nnz, 0);
    GenMatrix_Free(m);
  }
}

TEST_F(MatrixTest, DeleteMinorRenumbers) {
  // 2 x 5 row-lines: delete columns 1 and 3.
  int32_t starts[2] = {0, 5};
  int32_t lengths[2] = {5, 2};
  int32_t idx[7] = {0, 1, 2, 3, 4, 3, 4};
  double val[7] = {1, 2, 3, 4, 5, 6, 7};
  int32_t rc = -1;
  GenMatrix* m = GenMatrix_Create(&env_, 1, 2, 5, 7, starts, lengths, idx, val, &rc);
  ASSERT_EQ(rc, 0);
  const int32_t twice[2] = {1, 1}, outside[1] = {5};
  // A repeated column and a column outside 0 to 4 are each refused without changing the matrix.
  EXPECT_EQ(GenMatrix_DeleteMinor(m, 2, twice), QV_ARGERROR);
  EXPECT_EQ(GenMatrix_DeleteMinor(m, 1, outside), QV_ARGERROR);
  EXPECT_EQ(m->nnz, 7);
  const int32_t del[2] = {3, 1};
  // Deletion accepts the unsorted list {3, 1}; the remaining columns 0, 2 and 4 become 0, 1 and 2,
  // so row 1 loses 6 and keeps 7 at new column 2.
  ASSERT_EQ(GenMatrix_DeleteMinor(m, 2, del), 0);
  ExpectSound(m);
  EXPECT_EQ(ToDense(m), (Dense{{1, 3, 5}, {0, 0, 7}}));
  const int32_t all[3] = {0, 1, 2};
  ASSERT_EQ(GenMatrix_DeleteMinor(m, 3, all), 0);
  EXPECT_EQ(m->nnz, 0);
  EXPECT_EQ(QVGR_GenMatrix_GetNumCols(m), 0);
  GenMatrix_Free(m);
}

TEST_F(MatrixTest, BlocksColumnsAndIdentity) {
  // Two rows as a block, appended to a row-lines matrix with limit 3: the
  // repeated and the out-of-range entries are stored and reported.
  GenMatrix* m = Empty(1, 0, 3);
  const int32_t starts[3] = {0, 2, 5};
  const int32_t idx[5] = {0, 2, 1, 1, 4};
  const double val[5] = {1, 2, 3, 4, 5};
  // Row 1 repeats column 1 and uses column 4 at limit 3: both rows are still stored (nnz 5) while
  // the call reports QV_ARGERROR.
  EXPECT_EQ(GenMatrix_AddRows(m, 2, starts, idx, val, 3), QV_ARGERROR);
  EXPECT_EQ(QVGR_GenMatrix_GetNumRows(m), 2);
  EXPECT_EQ(m->nnz, 5);
  const int32_t clean[3] = {0, 2, 3};
  // These rows are {0:1, 2:2} and {1:3}. In the dense check below, row 1 shows 3 + 4 = 7 at column
  // 1 and 5 at column 4.
  EXPECT_EQ(GenMatrix_AddRows(m, 2, clean, idx, val, 3), 0);
  // Columns spread across the rows (one element per listed row).
  const int32_t rows[2] = {0, 3};
  const double cv[2] = {8, 9};
  // The new column 5 gets 8 in row 0 and 9 in row 3.
  EXPECT_EQ(GenMatrix_AddCol(m, 2, rows, cv), 0);
  ExpectSound(m);
  EXPECT_EQ(ToDense(m), (Dense{{1, 0, 2, 0, 0, 8}, {0, 7, 0, 0, 5, 0}, {1, 0, 2, 0, 0, 0}, {0, 3, 0, 0, 0, 9}}));
  const int32_t far[1] = {4};
  // Row 4 does not exist among the four rows.
  EXPECT_EQ(GenMatrix_AddCol(m, 1, far, cv), QV_ARGERROR);
  GenMatrix_Free(m);

  // Spread rows into a column-lines matrix: with a limit a line index
  // outside the columns is refused before anything is stored; without one
  // the columns are added first.
  m = Empty(0, 2, 0);
  const int32_t spreadStarts[2] = {0, 2};
  const int32_t spreadIdx[2] = {0, 3};
  const double spreadVal[2] = {1, 2};
  // With limit 2, index 3 is refused before any element is stored.
  EXPECT_EQ(GenMatrix_AddRows(m, 1, spreadStarts, spreadIdx, spreadVal, 2), QV_ARGERROR);
  EXPECT_EQ(m->nnz, 0);
  // With limit 0 the matrix grows to 4 columns to hold index 3.
  EXPECT_EQ(GenMatrix_AddRows(m, 1, spreadStarts, spreadIdx, spreadVal, 0), 0);
  EXPECT_EQ(QVGR_GenMatrix_GetNumCols(m), 4);
  EXPECT_EQ(ToDense(m), (Dense{{1, 0, 0, 2}}));
  // Whole columns appended to it.
  const int32_t colStarts[2] = {0, 1};
  const int32_t colIdx[1] = {0};
  const double colVal[1] = {6};
  // One column whose single element is 6 in row 0, with limit 1 matching the one row.
  EXPECT_EQ(GenMatrix_AddCols(m, 1, colStarts, colIdx, colVal, 1), 0);
  ExpectSound(m);
  EXPECT_EQ(ToDense(m), (Dense{{1, 0, 0, 2, 6}}));

  // The identity block sits behind the ordinary columns.
  const int32_t more[1] = {1};
  const double mv[1] = {3};
  ASSERT_EQ(QVGR_GenMatrix_AddRow(m, 1, more, mv), 0);
  // Two rows give two identity lines, stored after the five ordinary column lines and not counted
  // in lineCount.
  ASSERT_EQ(GenMatrix_AppendIdentity(m), 0);
  EXPECT_EQ(m->lineCount, 5);
  for (int32_t r = 0; r < 2; ++r) {
    const int32_t line = m->lineCount + r;
    EXPECT_EQ(m->length[line], 1);
    EXPECT_EQ(m->index[m->start[line]], r);
    EXPECT_EQ(m->value[m->start[line]], 1.0);
  }
  GenMatrix_Free(m);
  m = Empty(1, 0, 2);
  // A row-lines matrix is refused.
  EXPECT_EQ(GenMatrix_AppendIdentity(m), QV_ARGERROR);
  GenMatrix_Free(m);
}

TEST_F(MatrixTest, CreateReorientedWrapsCallerArrays) {
  int32_t starts[2] = {0, 2};
  int32_t lengths[2] = {2, 1};
  int32_t idx[3] = {2, 0, 1};
  double val[3] = {1, 2, 3};
  int32_t rc = -1;
  GenMatrix* m = GenMatrix_CreateReoriented(&env_, 1, 2, 3, 3, starts, lengths, idx, val, &rc);
  ASSERT_EQ(rc, 0);
  ExpectSound(m);
  EXPECT_EQ(m->orientation, 0);
  // The pinned slack of 1.5 differs from the creation bands above.
  EXPECT_EQ(m->totalSlack, 1.5);
  EXPECT_EQ(ToDense(m), (Dense{{2, 0, 1}, {0, 3, 0}}));
  // The caller's arrays are untouched and still theirs.
  EXPECT_EQ(idx[0], 2);
  EXPECT_EQ(val[2], 3.0);
  GenMatrix_Free(m);
}

TEST_F(MatrixTest, Accessors) {
  int32_t starts[2] = {0, 1};
  int32_t lengths[2] = {1, 2};
  int32_t idx[3] = {0, 0, 1};
  double val[3] = {1, 2, 3};
  int32_t rc = -1;
  GenMatrix* m = GenMatrix_Create(&env_, 1, 2, 2, 3, starts, lengths, idx, val, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(GenMatrix_GetOrientation(m), 1);
  EXPECT_EQ(GenMatrix_GetStarts(m), m->start);
  EXPECT_EQ(GenMatrix_GetLengths(m), m->length);
  EXPECT_EQ(GenMatrix_GetIndices(m), m->index);
  EXPECT_EQ(GenMatrix_GetValues(m), m->value);
  EXPECT_EQ(GenMatrix_GetLineStart(m, 1), 2);
  EXPECT_EQ(GenMatrix_GetLineLength(m, 1), 2);
  // An index past the last line gives -1.
  EXPECT_EQ(GenMatrix_GetLineLength(m, 2), -1);
  int32_t* li = nullptr;
  double* lv = nullptr;
  int32_t len = -1;
  ASSERT_EQ(GenMatrix_GetLine(m, 1, &li, &lv, &len), 0);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(lv[1], 3.0);
  EXPECT_EQ(GenMatrix_GetLine(m, 2, &li, &lv, &len), QV_ARGERROR);
  // On failure the outputs are reset to null and 0.
  EXPECT_EQ(li, nullptr);
  EXPECT_EQ(lv, nullptr);
  EXPECT_EQ(len, 0);
  GenMatrix_Free(m);
  GenMatrix_Free(nullptr);
}

TEST_F(MatrixTest, ApiSlotsUseTheInstanceEnvironment) {
  // The forwarder hands the instance's environment to GenMatrix_Create: the
  // matrix lives in that pool.
  VelmarInstState state{&env_, pool_, nullptr};
  VelmarInst inst{nullptr, &state, nullptr};
  int32_t rc = -1;
  GenMatrix* m = QVGR_GenMatrix_Create(&inst, 1, 0, 3, 0, nullptr, nullptr, nullptr, nullptr, &rc);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(m->env, &env_);
  // A nonzero pool count shows the matrix was allocated from the instance's pool.
  EXPECT_GT(InUse(), 0);
  rc = -1;
  EXPECT_EQ(QVGR_GenMatrix_Create(nullptr, 1, 0, 3, 0, nullptr, nullptr, nullptr, nullptr, &rc), nullptr);
  EXPECT_EQ(rc, QV_ARGERROR);
  // Null matrices give 0 counts, and Reserve refuses them.
  EXPECT_EQ(QVGR_GenMatrix_GetNumRows(nullptr), 0);
  EXPECT_EQ(QVGR_GenMatrix_GetNumCols(nullptr), 0);
  EXPECT_EQ(QVGR_GenMatrix_GetNumNonzeros(nullptr), 0);
  EXPECT_EQ(QVGR_GenMatrix_Reserve(nullptr, 3, 0), QV_ARGERROR);
  GenMatrix_Free(m);
}

// ---------------------------------------------------------------- out of memory

TEST_F(MatrixTest, OutOfMemoryLeavesSoundMatrices) {
  for (bool keep : {false, true}) {
    // Each n picks a later allocation to fail; the loop ends at the first n whose run injects no
    // fault.
    for (int64_t n = 1;; ++n) {
      qvk::SetFaultPlan({n, keep, 0});
      int32_t rc = -1;
      GenMatrix* m = GenMatrix_Create(&env_, 1, 0, 4, 0, nullptr, nullptr, nullptr, nullptr, &rc);
      GenMatrix* t = nullptr;
      // Growth stops at the first failure, and rc carries it on to the later steps.
      for (int32_t r = 0; r < 30 && rc == 0; ++r) {
        const int32_t cols[3] = {r % 4, (r + 1) % 4, 3};
        const double v[3] = {1.0 * r, 2, 3};
        rc = QVGR_GenMatrix_AddRow(m, 3, cols, v);
      }
      if (rc == 0) t = GenMatrix_Reorient(m, &rc);
      for (int32_t r = 0; r < 30 && rc == 0; ++r) {
        const int32_t cols[2] = {r % 4, (r + 2) % 4};
        const double v[2] = {1, 2};
        rc = QVGR_GenMatrix_AddRow(t, 2, cols, v);
      }
      const bool injected = qvk::FaultsInjected() > 0;
      // The plan is cleared before the checks, so their own allocations cannot fail.
      qvk::SetFaultPlan({});
      EXPECT_TRUE(rc == 0 || rc == QV_NOMEM) << "n=" << n << " rc=" << rc;
      // A matrix whose creation failed part-way may lack its arrays and is then not inspected.
      if (m != nullptr && m->start != nullptr && m->index != nullptr) ExpectSound(m);
      if (!injected) {
        EXPECT_EQ(rc, 0);
        ExpectSound(t);
        // 30 rows of 3 elements plus 30 rows of 2 give 90 + 60 = 150.
        EXPECT_EQ(t->nnz, 150);
      }
      GenMatrix_Free(t);
      GenMatrix_Free(m);
      // Every failure path must return all its memory to the pool.
      EXPECT_EQ(InUse(), 0) << "n=" << n;
      if (!injected) break;
    }
  }
}

}  // namespace
