// GenMatrix: the engine's sparse real matrix, compressed by lines.
//
// Orientation 1 stores every row as a line, orientation 0 every column. Line
// i holds its elements in slots start[i] .. start[i] + length[i] - 1 in the
// order they were added, and may grow up to slot start[i+1] - 1 without
// moving its neighbours; the matrix as a whole keeps spare element room too.
// Two slack factors chosen from the line count at creation decide how much
// room every growth leaves. A column-lines matrix keeps `minorCount` extra
// line and element entries beyond its capacities, room for one identity
// column per row (GenMatrix_AppendIdentity).
//
// Memory: the record and its four arrays come from the pool of the EngineEnv.
// A creator that fails part-way returns what it built with the failing
// status; GenMatrix_Free releases it. A growth that fails leaves the matrix
// consistent with its old arrays and returns QV_NOMEM.
#ifndef VELMAR_GENMATRIX_H
#define VELMAR_GENMATRIX_H

#include <cstddef>
#include <cstdint>

#include "velmar/velapi.h"

struct GenMatrix {
  int32_t    orientation;   // 1: lines are rows; 0: lines are columns
  int32_t    lineCount;
  int32_t    minorCount;    // columns (orientation 1) or rows (orientation 0)
  int32_t    nnz;           // stored elements
  int32_t    lineCapacity;  // lines that fit before the line arrays grow
  int32_t    lineSlots;     // entries of `length`; `start` has one more
  int32_t    elemCapacity;  // element slots the lines may use
  int32_t    elemSlots;     // entries of `index` and `value`
  double     totalSlack;    // growth share of the total element room
  double     lineSlack;     // growth share of each line's room
  int32_t*   start;
  int32_t*   length;
  int32_t*   index;         // minor index of each element
  double*    value;
  EngineEnv* env;
};

static_assert(offsetof(GenMatrix, orientation) == 0);
static_assert(offsetof(GenMatrix, elemSlots) == 28);
static_assert(offsetof(GenMatrix, totalSlack) == 32);
static_assert(offsetof(GenMatrix, start) == 48);
static_assert(offsetof(GenMatrix, value) == 72);
static_assert(offsetof(GenMatrix, env) == 80);
static_assert(sizeof(GenMatrix) == 88);

// ---------------------------------------------------------------- creation and release

// A matrix of `lines` lines over `minor` minor indices from compressed arrays
// (line i has lengths[i] elements at indices[starts[i]...] and
// values[starts[i]...]), each line with one spare slot. With lines 0 and nnz
// 0 the arrays may be null: an empty matrix of `minor` columns. QV_ARGERROR
// (null) for an orientation other than 0 or 1, a negative count, a missing
// array, a negative length, a line that reaches past nnz or a minor index
// outside 0 .. minor - 1; QV_NOMEM with the part built so far.
GenMatrix* GenMatrix_Create(EngineEnv* env, int32_t orientation, int32_t lines, int32_t minor, int32_t nnz,
                            const int32_t* starts, const int32_t* lengths, const int32_t* indices,
                            const double* values, int32_t* rc);
// The layout GenMatrix_Create makes, before any element is copied: line i
// gets lengths[i] slots at start[i] (then one spare), room for nnz elements
// in all (at least the sum of the lengths), index and value zero-filled.
// The caller writes each line's elements in place. QV_ARGERROR (null) for a
// bad orientation, a negative count or length, or lengths beyond nnz;
// QV_NOMEM with the part built.
GenMatrix* GenMatrix_CreateShaped(EngineEnv* env, int32_t orientation, int32_t lines, int32_t minor, int32_t nnz,
                                  const int32_t* lengths, int32_t* rc);
// GenMatrixApi slot 0: GenMatrix_Create with the instance's environment.
GenMatrix* QVGR_GenMatrix_Create(VelmarInst* inst, int32_t orientation, int32_t lines, int32_t minor, int32_t nnz,
                                 int32_t* starts, int32_t* lengths, int32_t* indices, double* values,
                                 int32_t* status);
// The matrix of the caller's compressed arrays stored along the other
// dimension: the arrays are wrapped without copying, reoriented, and only
// the wrapper record is freed. Orientation is that of the caller's arrays.
GenMatrix* GenMatrix_CreateReoriented(EngineEnv* env, int32_t orientation, int32_t lines, int32_t minor,
                                      int32_t nnz, int32_t* starts, int32_t* lengths, int32_t* indices,
                                      double* values, int32_t* rc);
// A new record with the same capacities and copies of the four arrays.
GenMatrix* GenMatrix_Copy(const GenMatrix* matrix, int32_t* rc);
// The same elements compressed along the other dimension, every new line
// sorted by its minor index. QV_ARGERROR (null) when the minor count is 0.
GenMatrix* GenMatrix_Reorient(const GenMatrix* matrix, int32_t* rc);
// Frees the four arrays and the record; a null matrix or one without an
// environment is ignored.
void GenMatrix_Free(GenMatrix* matrix);

// ---------------------------------------------------------------- growth

// GenMatrixApi slot 2: one row of k elements (columns and values). A
// row-lines matrix appends a line; the largest column + 1 raises the column
// count. A column-lines matrix puts one element into each listed column, a
// column listed twice receives the sum of its values. QV_ARGERROR for a null
// matrix, k < 0, missing arrays, a negative column, or (column lines) a
// column outside 0 .. lineCount - 1, before anything is stored.
int32_t QVGR_GenMatrix_AddRow(GenMatrix* matrix, int32_t k, const int32_t* cols, const double* values);
// One column of k elements (rows and values): the transpose of AddRow.
int32_t GenMatrix_AddCol(GenMatrix* matrix, int32_t k, const int32_t* rows, const double* values);
// A block of `count` rows (or columns) in compressed form: starts of count + 1
// entries, indices and values. With limit > 0 an appended line's entries
// outside 0 .. limit - 1 or repeated within the line are stored all the
// same and make the result QV_ARGERROR; a spread item whose line index lies
// outside 0 .. lineCount - 1 gives QV_ARGERROR before anything is stored.
// With limit <= 0 spread items first add empty lines up to the largest line
// index used.
int32_t GenMatrix_AddRows(GenMatrix* matrix, int32_t count, const int32_t* starts, const int32_t* indices,
                          const double* values, int32_t limit);
int32_t GenMatrix_AddCols(GenMatrix* matrix, int32_t count, const int32_t* starts, const int32_t* indices,
                          const double* values, int32_t limit);
// GenMatrixApi slot 3: room for `lines` lines and at least `minElements`
// element slots (20 more per added line). Nothing when lines < 0 or the
// capacity already suffices.
int32_t QVGR_GenMatrix_Reserve(GenMatrix* matrix, int32_t lines, int32_t minElements);
// Grows to at least `rows` rows and `cols` columns (negative: keep); added
// lines are empty. Shrinking is QV_ARGERROR.
int32_t GenMatrix_Resize(GenMatrix* matrix, int32_t rows, int32_t cols);

// ---------------------------------------------------------------- elements

// The element (row, col) gets `value`; a zero removes an existing element
// (later elements of its line move down). A new non-zero element is appended
// when its line has room, else the line grows by one slot and the element is
// inserted in ascending minor order. QV_ARGERROR outside the matrix.
int32_t GenMatrix_SetElement(GenMatrix* matrix, int32_t row, int32_t col, double value);
// As SetElement, but a zero is stored, never removed.
int32_t GenMatrix_PutElement(GenMatrix* matrix, int32_t row, int32_t col, double value);
// Lines follow one another without room.
int32_t GenMatrix_Compact(GenMatrix* matrix);
// Removes every element whose magnitude is at most `threshold`.
int32_t GenMatrix_DropSmall(GenMatrix* matrix, double threshold);
// No lines, no minor indices, no elements; the arrays are kept.
int32_t GenMatrix_Empty(GenMatrix* matrix);
// Column-lines matrices only (else QV_ARGERROR): a column (r, 1.0) for every
// row r stored behind the ordinary lines; lineCount is unchanged.
int32_t GenMatrix_AppendIdentity(GenMatrix* matrix);
// Removes the `count` listed minor indices (each in range and listed once,
// else QV_ARGERROR) with their elements and renumbers the rest in order.
int32_t GenMatrix_DeleteMinor(GenMatrix* matrix, int32_t count, const int32_t* list);

// ---------------------------------------------------------------- products

// y = A x (y has the row count). QV_ARGERROR for a null matrix, x or y.
int32_t GenMatrix_MultVec(const GenMatrix* matrix, const double* x, double* y);
// y = A^T x (y has the column count).
int32_t GenMatrix_MultTransVec(const GenMatrix* matrix, const double* x, double* y);

// ---------------------------------------------------------------- accessors

int32_t QVGR_GenMatrix_GetNumNonzeros(GenMatrix* matrix);  // nnz
int32_t QVGR_GenMatrix_GetNumCols(GenMatrix* matrix);
int32_t QVGR_GenMatrix_GetNumRows(GenMatrix* matrix);
int32_t GenMatrix_GetOrientation(const GenMatrix* matrix);
int32_t* GenMatrix_GetStarts(const GenMatrix* matrix);
int32_t* GenMatrix_GetLengths(const GenMatrix* matrix);
int32_t* GenMatrix_GetIndices(const GenMatrix* matrix);
double* GenMatrix_GetValues(const GenMatrix* matrix);
// Start or length of line i; -1 outside 0 .. lineCount - 1.
int32_t GenMatrix_GetLineStart(const GenMatrix* matrix, int32_t i);
int32_t GenMatrix_GetLineLength(const GenMatrix* matrix, int32_t i);
// The index and value pointers of line i with its length; QV_ARGERROR with
// nulls and 0 outside 0 .. lineCount - 1.
int32_t GenMatrix_GetLine(const GenMatrix* matrix, int32_t i, int32_t** indices, double** values, int32_t* length);

// GenMatrixApi slot 1 (grderive.cpp): the adjacency matrix of a graph.
GenMatrix* QVGR_GenMatrix_CreateFromGraph(Graph* graph, int32_t weighted, int32_t* status);

#endif
