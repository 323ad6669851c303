// GenMatrix: creation, growth, element edits, reorientation and products of
// the compressed-lines sparse matrix (genmatrix.h).
//
// Every growth builds the new arrays completely before it installs them, so
// a failed growth leaves the matrix as it was. Minor indices are checked on
// the way in, so the products never read outside x or write outside y.
#include "matrix/genmatrix.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "base/grenv.h"

namespace {

// Upper bound for every array's slot count, so each offset fits an int32_t; sizes are summed in 64
// bits and compared with it before any narrowing cast.
constexpr int64_t kMaxSlots = std::numeric_limits<int32_t>::max();

template <typename T>
T* Alloc(EngineEnv* env, int64_t count, bool zero) {
  // Gives null when there is no environment or pool, or when the count is negative; the zero flag
  // asks the pool for zero-filled memory.
  if (env == nullptr || env->pool == nullptr || count < 0) return nullptr;
  return static_cast<T*>(
      env->pool->ops->qvmAlloc(env->pool, static_cast<size_t>(count) * sizeof(T), zero ? QV_ALLOC_ZERO : 0u));
}

// Every array and record is given back through Env_Free of the same environment that allocated it.
void Release(EngineEnv* env, void* block) { Env_Free(env, block); }

// Slack by the number of lines at creation; wrapped caller arrays get 1.5
// in place of 2.0 for the smallest matrices.
double CreateSlack(int32_t lines, bool wrapping) {
  // For example, 500 lines get 2.0 (1.5 when wrapping), 5000 get 1.0, 20000 get 0.5 and 100000 get
  // 0.25.
  if (lines < 1000) return wrapping ? 1.5 : 2.0;
  if (lines < 10000) return 1.0;
  if (lines < 50000) return 0.5;
  return 0.25;
}

// Room for n elements in one line.
int64_t Room(const GenMatrix* m, int64_t n) {
  // With zero slack a line gets exactly n slots; otherwise the count is rounded up, so n = 3 with
  // lineSlack 0.5 gives ceil(4.5) = 5 and n = 4 gives 6.
  if (m->lineSlack == 0.0) return n;
  return static_cast<int64_t>(std::ceil(static_cast<double>(n) * (1.0 + m->lineSlack)));
}

// Extra line and element entries a column-lines matrix keeps for its
// identity columns.
int32_t Extra(const GenMatrix* m) { return m->orientation == 0 ? m->minorCount : 0; }

// Zero or negative counts copy nothing, so memcpy is never reached for an empty line.
void CopyInts(int32_t* dst, const int32_t* src, int64_t n) {
  if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(int32_t));
}
void CopyDoubles(double* dst, const double* src, int64_t n) {
  if (n > 0) std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(double));
}

// A record with no arrays, every count 0.
GenMatrix* NewRecord(EngineEnv* env, int32_t orientation, double slack) {
  // The record itself is not zero-filled by the pool; the next line value-initialises every field
  // before the slacks and environment are set.
  GenMatrix* m = Alloc<GenMatrix>(env, 1, false);
  if (m == nullptr) return nullptr;
  *m = GenMatrix{};
  m->orientation = orientation;
  m->totalSlack = slack;
  m->lineSlack = slack;
  m->env = env;
  return m;
}

// New element arrays of `slots` entries holding every line at `newStart`.
[[nodiscard]] int32_t MoveElements(GenMatrix* m, const int32_t* newStart, int64_t slots, int32_t** outIndex,
                                   double** outValue) {
  // Both arrays start zeroed, so the gaps between lines hold index 0 and value 0.0; newStart must
  // give each line at least length[i] slots. On failure both new arrays are released and m is
  // untouched.
  int32_t* index = Alloc<int32_t>(m->env, slots, true);
  double* value = Alloc<double>(m->env, slots, true);
  if (index == nullptr || value == nullptr) {
    Release(m->env, index);
    Release(m->env, value);
    return QV_NOMEM;
  }
  for (int32_t i = 0; i < m->lineCount; ++i) {
    CopyInts(index + newStart[i], m->index + m->start[i], m->length[i]);
    CopyDoubles(value + newStart[i], m->value + m->start[i], m->length[i]);
  }
  *outIndex = index;
  *outValue = value;
  return QV_OK;
}

// Makes room for `add` new lines of the given sizes behind the existing
// ones; the counts stay (the caller adds the lines).
[[nodiscard]] int32_t GrowLines(GenMatrix* m, int32_t add, const int32_t* sizes) {
  // The new line capacity is ceil(lines * (1 + lineSlack)) and never falls below the current one;
  // for example 10 lines plus 1 with lineSlack 2.0 gives 33.
  const int64_t lines = static_cast<int64_t>(m->lineCount) + add;
  int64_t lineCap = static_cast<int64_t>(std::ceil(static_cast<double>(lines) * (1.0 + m->lineSlack)));
  if (lineCap < m->lineCapacity) lineCap = m->lineCapacity;
  const int64_t lineSlots = lineCap + Extra(m);
  // The +1 is the closing entry of the start array, which has one entry more than the line arrays.
  if (lineSlots + 1 > kMaxSlots) return QV_NOMEM;

  int32_t* length = Alloc<int32_t>(m->env, lineSlots, true);
  int32_t* start = Alloc<int32_t>(m->env, lineSlots + 1, true);
  if (length == nullptr || start == nullptr) {
    Release(m->env, length);
    Release(m->env, start);
    return QV_NOMEM;
  }
  CopyInts(length, m->length, m->lineCount);
  // New lines take their sizes from the caller, or 0 when sizes is null, as AddEmptyLines passes.
  for (int32_t a = 0; a < add; ++a) length[m->lineCount + a] = sizes != nullptr ? sizes[a] : 0;
  int64_t pos = 0;
  start[0] = 0;
  // Each line is laid out with Room of its length; the loop stops once pos passes kMaxSlots, and
  // the check below then rejects the growth.
  for (int64_t i = 0; i < lines && pos <= kMaxSlots; ++i) {
    pos += Room(m, length[i]);
    if (pos <= kMaxSlots) start[i + 1] = static_cast<int32_t>(pos);
  }
  // Element capacity is the laid-out total times (1 + lineSlack), truncated: pos 12 with lineSlack
  // 0.5 gives 18.
  int64_t elemCap = static_cast<int64_t>(static_cast<double>(pos) * (1.0 + m->lineSlack));
  if (elemCap < m->elemCapacity) elemCap = m->elemCapacity;
  const int64_t elemSlots = elemCap + Extra(m);
  int32_t* index = nullptr;
  double* value = nullptr;
  // MoveElements runs only when the sizes fit; when it fails it has already released its own
  // arrays, so only the new line arrays are freed here.
  if (pos > kMaxSlots || elemSlots > kMaxSlots || MoveElements(m, start, elemSlots, &index, &value) != QV_OK) {
    Release(m->env, length);
    Release(m->env, start);
    return QV_NOMEM;
  }
  // The old arrays are released only once every new one exists, which is what leaves the matrix as
  // it was after a failed growth.
  Release(m->env, m->start);
  Release(m->env, m->length);
  Release(m->env, m->index);
  Release(m->env, m->value);
  m->start = start;
  m->length = length;
  m->index = index;
  m->value = value;
  // Each narrowing cast holds because the value was checked against kMaxSlots above.
  m->lineCapacity = static_cast<int32_t>(lineCap);
  m->lineSlots = static_cast<int32_t>(lineSlots);
  m->elemCapacity = static_cast<int32_t>(elemCap);
  m->elemSlots = static_cast<int32_t>(elemSlots);
  return QV_OK;
}

// Gives line i room for extra[i] more elements (extra null: one more for
// line `only`); the line arrays keep their size.
[[nodiscard]] int32_t GrowRoom(GenMatrix* m, const int32_t* extra, int32_t only) {
  // Only the start and element arrays are rebuilt; length, lineCapacity and lineSlots stay, and
  // the new start array matches the old one's size.
  int32_t* start = Alloc<int32_t>(m->env, static_cast<int64_t>(m->lineSlots) + 1, true);
  if (start == nullptr) return QV_NOMEM;
  int64_t pos = 0;
  start[0] = 0;
  for (int32_t i = 0; i < m->lineCount && pos <= kMaxSlots; ++i) {
    // With extra null only line `only` gets one more slot; SpreadLine passes -1 with a non-null
    // extra.
    const int32_t more = extra != nullptr ? extra[i] : (i == only ? 1 : 0);
    pos += Room(m, static_cast<int64_t>(m->length[i]) + more);
    if (pos <= kMaxSlots) start[i + 1] = static_cast<int32_t>(pos);
  }
  // Unlike GrowLines, the element capacity here is scaled by totalSlack.
  int64_t elemCap = static_cast<int64_t>(static_cast<double>(pos) * (1.0 + m->totalSlack));
  if (elemCap < m->elemCapacity) elemCap = m->elemCapacity;
  const int64_t elemSlots = elemCap + Extra(m);
  int32_t* index = nullptr;
  double* value = nullptr;
  if (pos > kMaxSlots || elemSlots > kMaxSlots || MoveElements(m, start, elemSlots, &index, &value) != QV_OK) {
    Release(m->env, start);
    return QV_NOMEM;
  }
  Release(m->env, m->start);
  Release(m->env, m->index);
  Release(m->env, m->value);
  m->start = start;
  m->index = index;
  m->value = value;
  m->elemCapacity = static_cast<int32_t>(elemCap);
  m->elemSlots = static_cast<int32_t>(elemSlots);
  return QV_OK;
}

// Appends one line of k elements (indices checked by the caller).
[[nodiscard]] int32_t AppendLine(GenMatrix* m, int32_t k, const int32_t* idx, const double* vals) {
  // end is where the next line begins: the closing start entry, or 0 for a matrix with no lines.
  int32_t end = m->lineCount > 0 ? m->start[m->lineCount] : 0;
  // Grows when the line arrays are full or fewer than k element slots remain past end; passing &k
  // lays out room for the new line inside GrowLines.
  if (m->lineCount == m->lineCapacity || static_cast<int64_t>(m->elemCapacity) - end < k) {
    const int32_t rc = GrowLines(m, 1, &k);
    if (rc != QV_OK) return rc;
    // GrowLines rebuilt start, so end is read again from the new layout.
    end = m->start[m->lineCount];  // the lines have moved
  }
  m->length[m->lineCount] = k;
  CopyInts(m->index + end, idx, k);
  CopyDoubles(m->value + end, vals, k);
  // The next start is end plus Room(k), capped at elemCapacity: end 10, k 3 and lineSlack 1.0 give
  // 16.
  const int64_t next = end + Room(m, k);
  m->start[m->lineCount + 1] = static_cast<int32_t>(next < m->elemCapacity ? next : m->elemCapacity);
  if (m->lineCount == 0) m->start[0] = 0;
  // minorCount grows to the largest index plus one; indices need not be sorted or distinct.
  int32_t top = m->minorCount;
  for (int32_t e = 0; e < k; ++e)
    if (idx[e] + 1 > top) top = idx[e] + 1;
  m->minorCount = top;
  m->lineCount += 1;
  m->nnz += k;
  return QV_OK;
}

// One new minor index m->minorCount with an element in each listed line
// (lines checked by the caller); a line listed twice gets the sum.
[[nodiscard]] int32_t SpreadLine(GenMatrix* m, int32_t k, const int32_t* lines, const double* vals) {
  // The new minor index is the current minorCount, one past every index already stored.
  const int32_t row = m->minorCount;
  bool full = false;
  // The matrix counts as full when any listed line has no spare slot after its last element.
  for (int32_t e = 0; e < k && !full; ++e) {
    const int32_t j = lines[e];
    full = m->start[j] + m->length[j] >= m->start[j + 1];
  }
  if (full) {
    // Zeroed, so unlisted lines get no extra room; a line listed twice still gets one slot, since
    // the second entry is summed into the first.
    int32_t* extra = Alloc<int32_t>(m->env, m->lineCount, true);
    if (extra == nullptr) return QV_NOMEM;
    for (int32_t e = 0; e < k; ++e) extra[lines[e]] = 1;
    const int32_t rc = GrowRoom(m, extra, -1);
    Release(m->env, extra);
    if (rc != QV_OK) return rc;
  }
  for (int32_t e = 0; e < k; ++e) {
    const int32_t j = lines[e];
    // p is the first spare slot of line j.
    const int32_t p = m->start[j] + m->length[j];
    // Because row is new, an element with index row at the line's end can only come from an
    // earlier entry of this call: lines {2,2} with values {1.5,0.5} store one element 2.0.
    if (m->length[j] > 0 && m->index[p - 1] == row) {
      m->value[p - 1] += vals[e];  // the line is listed again in this row
      continue;
    }
    // The new index is larger than any already in the line, so a sorted line stays sorted.
    m->index[p] = row;
    m->value[p] = vals[e];
    m->length[j] += 1;
    m->nnz += 1;
  }
  m->minorCount = row + 1;
  return QV_OK;
}

// Rejects a negative count and null arrays when elements exist; an index of INT32_MAX is refused
// so that idx + 1 in AppendLine cannot overflow.
[[nodiscard]] int32_t CheckItem(int32_t k, const int32_t* idx, const double* vals) {
  if (k < 0 || (k > 0 && (idx == nullptr || vals == nullptr))) return QV_ARGERROR;
  for (int32_t e = 0; e < k; ++e)
    if (idx[e] < 0 || idx[e] == std::numeric_limits<int32_t>::max()) return QV_ARGERROR;
  return QV_OK;
}

// One item along the lines (append) or across them (spread).
[[nodiscard]] int32_t AddItem(GenMatrix* m, bool append, int32_t k, const int32_t* idx, const double* vals) {
  // Append makes the item a new line; spread makes it a new minor index across existing lines, so
  // each of its indices must name a line already present.
  if (m == nullptr || m->env == nullptr) return QV_ARGERROR;
  int32_t rc = CheckItem(k, idx, vals);
  if (rc != QV_OK) return rc;
  if (append) return AppendLine(m, k, idx, vals);
  for (int32_t e = 0; e < k; ++e)
    if (idx[e] >= m->lineCount) return QV_ARGERROR;
  return SpreadLine(m, k, idx, vals);
}

// Adds `add` empty lines without room.
[[nodiscard]] int32_t AddEmptyLines(GenMatrix* m, int32_t add) {
  // Zero or negative counts do nothing, which Resize and AddBlock rely on.
  if (add <= 0) return QV_OK;
  // Line arrays grow only when capacity is exceeded; the null sizes give the new lines zero
  // length.
  if (static_cast<int64_t>(m->lineCount) + add > m->lineCapacity) {
    const int32_t rc = GrowLines(m, add, nullptr);
    if (rc != QV_OK) return rc;
  }
  // Every new line starts at base with no room, so the next appended line also begins at base.
  const int32_t base = m->lineCount > 0 ? m->start[m->lineCount] : 0;
  if (m->lineCount == 0) m->start[0] = 0;
  for (int32_t a = 0; a < add; ++a) {
    m->length[m->lineCount + a] = 0;
    m->start[m->lineCount + a + 1] = base;
  }
  m->lineCount += add;
  return QV_OK;
}

// A block of items along (append) or across (spread) the lines.
[[nodiscard]] int32_t AddBlock(GenMatrix* m, bool append, int32_t count, const int32_t* starts,
                               const int32_t* indices, const double* values, int32_t limit) {
  // starts holds count + 1 entries; item a covers entries starts[a] through starts[a + 1] - 1.
  if (m == nullptr || m->env == nullptr || count < 0) return QV_ARGERROR;
  if (count == 0) return QV_OK;
  if (starts == nullptr || starts[0] < 0) return QV_ARGERROR;
  // top becomes the largest index in the block, or stays -1 when every item is empty.
  int32_t top = -1;
  for (int32_t a = 0; a < count; ++a) {
    const int32_t k = starts[a + 1] - starts[a];
    if (CheckItem(k, indices + starts[a], values + starts[a]) != QV_OK) return QV_ARGERROR;
    for (int32_t e = starts[a]; e < starts[a + 1]; ++e) top = indices[e] > top ? indices[e] : top;
  }
  if (!append) {
    int32_t rc = QV_OK;
    // With a positive limit every index must name an existing line; otherwise lines up to top are
    // created, so lineCount 3 and top 5 add three empty lines.
    if (limit > 0) {
      if (top >= m->lineCount) return QV_ARGERROR;
    } else {
      rc = AddEmptyLines(m, top + 1 - m->lineCount);
      if (rc != QV_OK) return rc;
    }
    // Stops at the first failure; items spread before it stay in the matrix.
    for (int32_t a = 0; a < count && rc == QV_OK; ++a)
      rc = SpreadLine(m, starts[a + 1] - starts[a], indices + starts[a], values + starts[a]);
    return rc;
  }
  // Appended lines: entries beyond the limit or repeated in their line are
  // stored all the same and reported.
  int32_t* seen = limit > 0 ? Alloc<int32_t>(m->env, limit, true) : nullptr;
  if (limit > 0 && seen == nullptr) return QV_NOMEM;
  bool bad = false;
  int32_t rc = QV_OK;
  for (int32_t a = 0; a < count && rc == QV_OK; ++a) {
    // Without a limit seen is null and no entry is checked.
    for (int32_t e = starts[a]; seen != nullptr && e < starts[a + 1]; ++e) {
      const int32_t j = indices[e];
      if (j >= limit || seen[j] == a + 1) {
        bad = true;
      } else {
        seen[j] = a + 1;
      }
    }
    // The item is appended whether or not it had a bad entry.
    rc = AppendLine(m, starts[a + 1] - starts[a], indices + starts[a], values + starts[a]);
  }
  Release(m->env, seen);
  if (rc != QV_OK) return rc;
  // A failed append is reported ahead of any bad entry.
  return bad ? QV_ARGERROR : QV_OK;
}

// Line and minor index of (row, col) by orientation.
void LineOf(const GenMatrix* m, int32_t row, int32_t col, int32_t* line, int32_t* minor) {
  *line = m->orientation == 1 ? row : col;
  *minor = m->orientation == 1 ? col : row;
}

// With removeZero (SetElement) a zero deletes the stored element and is never stored; without it
// (PutElement) a zero is stored like any value.
[[nodiscard]] int32_t StoreElement(GenMatrix* m, int32_t row, int32_t col, double v, bool removeZero) {
  if (m == nullptr || m->env == nullptr) return QV_ARGERROR;
  int32_t line = 0, minor = 0;
  LineOf(m, row, col, &line, &minor);
  // The element must lie inside the current dimensions; nothing here raises lineCount or
  // minorCount.
  if (line < 0 || line >= m->lineCount || minor < 0 || minor >= m->minorCount) return QV_ARGERROR;
  int32_t s = m->start[line];
  int32_t len = m->length[line];
  for (int32_t e = s; e < s + len; ++e) {
    if (m->index[e] != minor) continue;
    if (v == 0.0 && removeZero) {
      // The tail of the line shifts left by one, and the freed last slot becomes spare room of the
      // line.
      std::memmove(m->index + e, m->index + e + 1, static_cast<size_t>(s + len - e - 1) * sizeof(int32_t));
      std::memmove(m->value + e, m->value + e + 1, static_cast<size_t>(s + len - e - 1) * sizeof(double));
      m->length[line] -= 1;
      m->nnz -= 1;
    } else {
      m->value[e] = v;
    }
    return QV_OK;
  }
  if (v == 0.0 && removeZero) return QV_OK;
  // A spare slot takes the new element at the line's end, without keeping index order.
  if (s + len < m->start[line + 1]) {
    m->index[s + len] = minor;
    m->value[s + len] = v;
  } else {
    // With no spare slot GrowRoom gives this line one more, then the element goes in front of the
    // first index not below minor: {1,4,7} with minor 5 becomes {1,4,5,7}.
    const int32_t rc = GrowRoom(m, nullptr, line);
    if (rc != QV_OK) return rc;
    // GrowRoom moved the lines, so the start is read again.
    s = m->start[line];
    int32_t p = s;
    while (p < s + len && m->index[p] < minor) ++p;
    std::memmove(m->index + p + 1, m->index + p, static_cast<size_t>(s + len - p) * sizeof(int32_t));
    std::memmove(m->value + p + 1, m->value + p, static_cast<size_t>(s + len - p) * sizeof(double));
    m->index[p] = minor;
    m->value[p] = v;
  }
  m->length[line] += 1;
  m->nnz += 1;
  return QV_OK;
}

// y (lineCount entries): per line, the sum in stored order of value * x[index].
void LineKernel(const GenMatrix* m, const double* x, double* y) {
  // x needs minorCount entries and y lineCount; only the first length[i] slots of a line are read,
  // so spare room never enters a sum.
  const int32_t* start = m->start;
  const int32_t* length = m->length;
  const int32_t* index = m->index;
  const double* value = m->value;
  const int32_t lines = m->lineCount;
  for (int32_t i = 0; i < lines; ++i) {
    const int32_t* ix = index + start[i];
    const double* v = value + start[i];
    const int32_t len = length[i];
    double s = 0.0;
    // Sums follow the stored element order, so reordering a line can change the rounding of y[i].
    for (int32_t e = 0; e < len; ++e) s += v[e] * x[ix[e]];
    y[i] = s;
  }
}

// y (minorCount entries) zeroed, then x[i] * value added into y[index] for
// every line i with x[i] != 0.
void MinorKernel(const GenMatrix* m, const double* x, double* y) {
  // y needs minorCount entries and x lineCount; lines with x[i] == 0 are skipped whole, so their
  // values add nothing to y even when infinite or NaN.
  for (int32_t j = 0; j < m->minorCount; ++j) y[j] = 0.0;
  for (int32_t i = 0; i < m->lineCount; ++i) {
    const double xi = x[i];
    if (xi == 0.0) continue;
    const int32_t s = m->start[i];
    const int32_t len = m->length[i];
    for (int32_t e = s; e < s + len; ++e) y[m->index[e]] += xi * m->value[e];
  }
}

// Checks compressed caller arrays (see GenMatrix_Create); the sum of the
// line lengths comes back in *total.
[[nodiscard]] int32_t CheckArrays(int32_t orientation, int32_t lines, int32_t minor, int32_t nnz,
                                  const int32_t* starts, const int32_t* lengths, const int32_t* indices,
                                  const double* values, int64_t* total) {
  // Each line's slice starts[i] .. starts[i] + len - 1 must lie within nnz entries; slices may
  // leave gaps, and total is the sum of lengths, as starts {0,3} with lengths {3,2} and nnz 5 give
  // 5.
  if ((orientation != 0 && orientation != 1) || lines < 0 || minor < 0 || nnz < 0) return QV_ARGERROR;
  *total = 0;
  if (lines > 0 && (starts == nullptr || lengths == nullptr)) return QV_ARGERROR;
  for (int32_t i = 0; i < lines; ++i) {
    const int32_t len = lengths[i];
    // The sum is taken in 64 bits so a start near INT32_MAX cannot wrap past the nnz test.
    if (len < 0 || starts[i] < 0 || static_cast<int64_t>(starts[i]) + len > nnz) return QV_ARGERROR;
    if (len > 0 && (indices == nullptr || values == nullptr)) return QV_ARGERROR;
    for (int32_t e = starts[i]; e < starts[i] + len; ++e)
      if (indices[e] < 0 || indices[e] >= minor) return QV_ARGERROR;
    *total += len;
  }
  if (*total > nnz) return QV_ARGERROR;
  // The combined bound keeps the layout GenMatrix_CreateShaped builds, lines + nnz element slots
  // plus minor identity slots, within kMaxSlots.
  if (static_cast<int64_t>(lines) + nnz + minor + 2 > kMaxSlots) return QV_ARGERROR;
  return QV_OK;
}

}  // namespace

// ---------------------------------------------------------------- creation and release

GenMatrix* GenMatrix_CreateShaped(EngineEnv* env, int32_t orientation, int32_t lines, int32_t minor, int32_t nnz,
                                  const int32_t* lengths, int32_t* rc) {
  // rc is optional; without it results are written to a local.
  int32_t dummy = 0;
  if (rc == nullptr) rc = &dummy;
  *rc = QV_OK;
  int64_t total = 0;
  // The same bounds as CheckArrays, without the index arrays, which this function never reads.
  bool ok = env != nullptr && (orientation == 0 || orientation == 1) && lines >= 0 && minor >= 0 && nnz >= 0 &&
            (lines == 0 || lengths != nullptr) &&
            static_cast<int64_t>(lines) + nnz + minor + 2 <= kMaxSlots;
  // Stops at the first negative length; total collects the lengths checked against nnz.
  for (int32_t i = 0; ok && i < lines; ++i) {
    ok = lengths[i] >= 0;
    total += lengths[i];
  }
  if (!ok || total > nnz) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  GenMatrix* m = NewRecord(env, orientation, CreateSlack(lines, false));
  if (m == nullptr) {
    *rc = QV_NOMEM;
    return nullptr;
  }
  // Only column-lines matrices keep one extra line and element slot per minor index for
  // GenMatrix_AppendIdentity.
  const int32_t extra = orientation == 0 ? minor : 0;
  m->lineCount = lines;
  m->minorCount = minor;
  m->nnz = static_cast<int32_t>(total);
  m->lineCapacity = lines + 1;
  m->lineSlots = lines + 1 + extra;
  m->elemCapacity = lines + nnz;
  m->elemSlots = lines + nnz + extra;
  // Every array exists even for an empty matrix, so later rows and the
  // products never meet a null array.
  m->start = Alloc<int32_t>(env, static_cast<int64_t>(m->lineSlots) + 1, true);
  m->length = Alloc<int32_t>(env, m->lineSlots, true);
  m->index = Alloc<int32_t>(env, m->elemSlots, true);
  m->value = Alloc<double>(env, m->elemSlots, true);
  // The partly built record comes back with rc set to QV_NOMEM, so callers must test rc rather
  // than the pointer.
  if (m->start == nullptr || m->length == nullptr || m->index == nullptr || m->value == nullptr) {
    *rc = QV_NOMEM;
    return m;
  }
  m->start[0] = 0;
  // Each line gets its length plus one spare slot: lengths {2,0,3} give starts {0,3,4,8}; index
  // and value are left zeroed for the caller to fill.
  for (int32_t i = 0; i < lines; ++i) {
    m->length[i] = lengths[i];
    m->start[i + 1] = m->start[i] + lengths[i] + 1;
  }
  return m;
}

// Copies the caller's lines, each followed by one spare slot. Cost O(lines + nnz).
GenMatrix* GenMatrix_Create(EngineEnv* env, int32_t orientation, int32_t lines, int32_t minor, int32_t nnz,
                            const int32_t* starts, const int32_t* lengths, const int32_t* indices,
                            const double* values, int32_t* rc) {
  int32_t dummy = 0;
  if (rc == nullptr) rc = &dummy;
  *rc = QV_OK;
  int64_t total = 0;
  // CheckArrays also checks every index against minor, which GenMatrix_CreateShaped cannot see.
  if (env == nullptr ||
      CheckArrays(orientation, lines, minor, nnz, starts, lengths, indices, values, &total) != QV_OK) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  GenMatrix* m = GenMatrix_CreateShaped(env, orientation, lines, minor, nnz, lengths, rc);
  // On failure the record from GenMatrix_CreateShaped, possibly partial, is passed on with its rc.
  if (*rc != QV_OK) return m;
  // Lines are copied from the caller's starts to the new ones, so gaps in the caller's layout are
  // dropped.
  for (int32_t i = 0; i < lines; ++i) {
    CopyInts(m->index + m->start[i], indices + starts[i], lengths[i]);
    CopyDoubles(m->value + m->start[i], values + starts[i], lengths[i]);
  }
  return m;
}

GenMatrix* QVGR_GenMatrix_Create(VelmarInst* inst, int32_t orientation, int32_t lines, int32_t minor, int32_t nnz,
                                 int32_t* starts, int32_t* lengths, int32_t* indices, double* values,
                                 int32_t* status) {
  // Only resolves the instance's environment; every check and rc value comes from
  // GenMatrix_Create.
  return GenMatrix_Create(Velmar_Env(inst), orientation, lines, minor, nnz, starts, lengths, indices, values, status);
}

// Wraps the caller's arrays in a record of its own (nothing copied), so
// that Reorient reads them in place.
GenMatrix* GenMatrix_CreateReoriented(EngineEnv* env, int32_t orientation, int32_t lines, int32_t minor,
                                      int32_t nnz, int32_t* starts, int32_t* lengths, int32_t* indices,
                                      double* values, int32_t* rc) {
  int32_t dummy = 0;
  if (rc == nullptr) rc = &dummy;
  int64_t total = 0;
  if (env == nullptr ||
      CheckArrays(orientation, lines, minor, nnz, starts, lengths, indices, values, &total) != QV_OK) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  // The slack from CreateSlack(lines, true) reaches the result through totalSlack and lineSlack.
  GenMatrix* wrap = NewRecord(env, orientation, CreateSlack(lines, true));
  if (wrap == nullptr) {
    *rc = QV_NOMEM;
    return nullptr;
  }
  wrap->lineCount = lines;
  wrap->minorCount = minor;
  wrap->nnz = static_cast<int32_t>(total);
  // Capacities equal the caller's array sizes, and the record has no identity slots.
  wrap->lineCapacity = wrap->lineSlots = lines;
  wrap->elemCapacity = wrap->elemSlots = nnz;
  wrap->start = starts;
  wrap->length = lengths;
  wrap->index = indices;
  wrap->value = values;
  // GenMatrix_Reorient sets *rc on every path, including success.
  GenMatrix* out = GenMatrix_Reorient(wrap, rc);
  // Only the wrapping record is released; the caller keeps its arrays.
  Release(env, wrap);
  return out;
}

GenMatrix* GenMatrix_Copy(const GenMatrix* src, int32_t* rc) {
  int32_t dummy = 0;
  if (rc == nullptr) rc = &dummy;
  *rc = QV_OK;
  if (src == nullptr || src->env == nullptr) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  // The whole record is then overwritten from src, environment and array pointers included, and
  // the pointers are replaced by fresh arrays below.
  GenMatrix* m = NewRecord(src->env, src->orientation, src->totalSlack);
  if (m == nullptr) {
    *rc = QV_NOMEM;
    return nullptr;
  }
  *m = *src;
  // No zero-fill is needed, as every slot is copied over.
  m->start = Alloc<int32_t>(m->env, static_cast<int64_t>(m->lineSlots) + 1, false);
  m->length = Alloc<int32_t>(m->env, m->lineSlots, false);
  m->index = Alloc<int32_t>(m->env, m->elemSlots, false);
  m->value = Alloc<double>(m->env, m->elemSlots, false);
  // The partial record comes back with rc set to QV_NOMEM.
  if (m->start == nullptr || m->length == nullptr || m->index == nullptr || m->value == nullptr) {
    *rc = QV_NOMEM;
    return m;
  }
  // All slots are copied, spare room and identity slots too, so the copy keeps the source's exact
  // layout.
  CopyInts(m->start, src->start, static_cast<int64_t>(m->lineSlots) + 1);
  CopyInts(m->length, src->length, m->lineSlots);
  CopyInts(m->index, src->index, m->elemSlots);
  CopyDoubles(m->value, src->value, m->elemSlots);
  return m;
}

// A counting pass per minor index, then one pass that appends (old line,
// value) to the new line of each element's minor index, so every new line
// comes out sorted. The new record's capacities are those of its arrays.
// Cost O(lines + minor + nnz).
GenMatrix* GenMatrix_Reorient(const GenMatrix* src, int32_t* rc) {
  int32_t dummy = 0;
  if (rc == nullptr) rc = &dummy;
  *rc = QV_OK;
  if (src == nullptr || src->env == nullptr) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  EngineEnv* env = src->env;
  // Minor indices of the source become the lines of the result.
  const int32_t lines = src->minorCount;  // of the new matrix
  // For example minorCount 4 with totalSlack 0.5 gives a line capacity of 6.
  const int64_t lineCap =
      static_cast<int64_t>(std::ceil(static_cast<double>(lines) * (1.0 + src->totalSlack)));
  // A source with no minor index is rejected.
  if (lines <= 0 || lineCap <= 0) {
    *rc = QV_ARGERROR;
    return nullptr;
  }
  const int32_t newOrientation = 1 - src->orientation;
  // A column-lines result needs one identity slot per minor index, which is the source's line
  // count.
  const int32_t extra = newOrientation == 0 ? src->lineCount : 0;
  if (lineCap + extra + 1 > kMaxSlots) {
    *rc = QV_NOMEM;
    return nullptr;
  }
  int32_t* count = Alloc<int32_t>(env, lines, true);
  if (count == nullptr) {
    *rc = QV_NOMEM;
    return nullptr;
  }
  // count[k] ends as the number of elements with minor index k; the visiting order does not change
  // the counts.
  for (int32_t i = src->lineCount - 1; i >= 0; --i)
    for (int32_t e = src->start[i]; e < src->start[i] + src->length[i]; ++e) count[src->index[e]] += 1;

  GenMatrix* m = NewRecord(env, newOrientation, src->totalSlack);
  if (m == nullptr) {
    Release(env, count);
    *rc = QV_NOMEM;
    return nullptr;
  }
  // The result takes totalSlack from NewRecord and the source's lineSlack.
  m->lineSlack = src->lineSlack;
  m->lineCount = lines;
  m->minorCount = src->lineCount;
  m->nnz = src->nnz;
  m->lineCapacity = static_cast<int32_t>(lineCap);
  m->lineSlots = static_cast<int32_t>(lineCap + extra);
  m->start = Alloc<int32_t>(env, static_cast<int64_t>(m->lineSlots) + 1, true);
  m->length = Alloc<int32_t>(env, m->lineSlots, true);
  if (m->start == nullptr || m->length == nullptr) {
    Release(env, count);
    *rc = QV_NOMEM;
    // The partial record comes back with rc set to QV_NOMEM, as on the later failures.
    return m;
  }
  // Each new line gets Room of its count; counts {2,0,3} with lineSlack 0 give starts {0,2,2,5},
  // start[0] being 0 from the zeroed allocation.
  int64_t pos = 0;
  for (int32_t k = 0; k < lines && pos <= kMaxSlots; ++k) {
    pos += Room(m, count[k]);
    if (pos <= kMaxSlots) m->start[k + 1] = static_cast<int32_t>(pos);
  }
  Release(env, count);
  // The element capacity is pos plus the whole part of totalSlack: pos 5 with totalSlack 2.0 gives
  // 7.
  const int64_t elemCap = pos + static_cast<int64_t>(std::floor(src->totalSlack));
  if (pos > kMaxSlots || elemCap + extra > kMaxSlots) {
    *rc = QV_NOMEM;
    return m;
  }
  m->elemCapacity = static_cast<int32_t>(elemCap);
  m->elemSlots = static_cast<int32_t>(elemCap + extra);
  m->index = Alloc<int32_t>(env, m->elemSlots, true);
  m->value = Alloc<double>(env, m->elemSlots, true);
  if (m->index == nullptr || m->value == nullptr) {
    *rc = QV_NOMEM;
    return m;
  }
  // Source lines are visited in rising order, so each new line lists old line numbers in ascending
  // order.
  for (int32_t i = 0; i < src->lineCount; ++i) {
    for (int32_t e = src->start[i]; e < src->start[i] + src->length[i]; ++e) {
      const int32_t k = src->index[e];
      // length[k] serves as the fill cursor and ends equal to count[k].
      const int32_t p = m->start[k] + m->length[k]++;
      m->index[p] = i;
      m->value[p] = src->value[e];
    }
  }
  return m;
}

void GenMatrix_Free(GenMatrix* m) {
  // A record without an environment is left alone.
  if (m == nullptr || m->env == nullptr) return;
  EngineEnv* env = m->env;
  Release(env, m->start);
  Release(env, m->length);
  Release(env, m->index);
  Release(env, m->value);
  Release(env, m);
}

// ---------------------------------------------------------------- growth

int32_t QVGR_GenMatrix_AddRow(GenMatrix* m, int32_t k, const int32_t* cols, const double* values) {
  // A row-lines matrix (orientation 1) appends the row as a new line; a column-lines matrix
  // spreads it as a new minor index across existing columns.
  return AddItem(m, m != nullptr && m->orientation == 1, k, cols, values);
}

// The reverse of QVGR_GenMatrix_AddRow: appended as a line only when orientation is 0.
int32_t GenMatrix_AddCol(GenMatrix* m, int32_t k, const int32_t* rows, const double* values) {
  return AddItem(m, m != nullptr && m->orientation == 0, k, rows, values);
}

int32_t GenMatrix_AddRows(GenMatrix* m, int32_t count, const int32_t* starts, const int32_t* indices,
                          const double* values, int32_t limit) {
  // The block counterpart of QVGR_GenMatrix_AddRow; limit works as in AddBlock.
  return AddBlock(m, m != nullptr && m->orientation == 1, count, starts, indices, values, limit);
}

int32_t GenMatrix_AddCols(GenMatrix* m, int32_t count, const int32_t* starts, const int32_t* indices,
                          const double* values, int32_t limit) {
  // The block counterpart of GenMatrix_AddCol.
  return AddBlock(m, m != nullptr && m->orientation == 0, count, starts, indices, values, limit);
}

// Reallocates the line arrays for `lines` lines and the element arrays for
// 20 more slots per added line (at least `minElements`); every line keeps
// its slots.
int32_t QVGR_GenMatrix_Reserve(GenMatrix* m, int32_t lines, int32_t minElements) {
  if (m == nullptr || m->env == nullptr) return QV_ARGERROR;
  // Negative or already covered line counts are accepted without change.
  if (lines < 0 || m->lineCapacity >= lines) return QV_OK;
  const int64_t lineSlots = static_cast<int64_t>(lines) + Extra(m);
  int64_t elemCap = static_cast<int64_t>(m->elemCapacity) + 20 * (static_cast<int64_t>(lines) - m->lineCapacity);
  if (elemCap < minElements) elemCap = minElements;
  const int64_t elemSlots = elemCap + Extra(m);
  if (lineSlots + 1 > kMaxSlots || elemSlots > kMaxSlots) return QV_NOMEM;
  int32_t* start = Alloc<int32_t>(m->env, lineSlots + 1, true);
  int32_t* length = Alloc<int32_t>(m->env, lineSlots, true);
  int32_t* index = Alloc<int32_t>(m->env, elemSlots, true);
  double* value = Alloc<double>(m->env, elemSlots, true);
  if (start == nullptr || length == nullptr || index == nullptr || value == nullptr) {
    Release(m->env, start);
    Release(m->env, length);
    Release(m->env, index);
    Release(m->env, value);
    return QV_NOMEM;
  }
  // Starts and lengths are copied for existing lines and element slots one by one, so every line
  // keeps its offset and spare room.
  CopyInts(start, m->start, static_cast<int64_t>(m->lineCount) + 1);
  CopyInts(length, m->length, m->lineCount);
  // Copies no more slots than either element array holds.
  const int64_t keep = elemSlots < m->elemSlots ? elemSlots : m->elemSlots;
  CopyInts(index, m->index, keep);
  CopyDoubles(value, m->value, keep);
  Release(m->env, m->start);
  Release(m->env, m->length);
  Release(m->env, m->index);
  Release(m->env, m->value);
  m->start = start;
  m->length = length;
  m->index = index;
  m->value = value;
  m->lineCapacity = lines;
  m->lineSlots = static_cast<int32_t>(lineSlots);
  m->elemCapacity = static_cast<int32_t>(elemCap);
  m->elemSlots = static_cast<int32_t>(elemSlots);
  return QV_OK;
}

int32_t GenMatrix_Resize(GenMatrix* m, int32_t rows, int32_t cols) {
  if (m == nullptr || m->env == nullptr) return QV_ARGERROR;
  int32_t lines = 0, minor = 0;
  // Rows and columns map to lines and minor indices by orientation; a negative value keeps the
  // current count.
  LineOf(m, rows, cols, &lines, &minor);
  if (lines < 0) lines = m->lineCount;
  if (minor < 0) minor = m->minorCount;
  // Shrinking is refused; with orientation 1, rows 5, cols -1 and lineCount 3, two empty lines are
  // added and minorCount stays.
  if (lines < m->lineCount || minor < m->minorCount) return QV_ARGERROR;
  const int32_t rc = AddEmptyLines(m, lines - m->lineCount);
  if (rc != QV_OK) return rc;
  m->minorCount = minor;
  return QV_OK;
}

// ---------------------------------------------------------------- elements

int32_t GenMatrix_SetElement(GenMatrix* m, int32_t row, int32_t col, double value) {
  // Zero removes the element, and a missing element set to zero is not stored.
  return StoreElement(m, row, col, value, true);
}

int32_t GenMatrix_PutElement(GenMatrix* m, int32_t row, int32_t col, double value) {
  // Zero is stored as an explicit element.
  return StoreElement(m, row, col, value, false);
}

// Lines are packed in line order, memmove covering overlap; afterwards no line has spare room, so
// the next insertion into any line goes through GrowRoom.
int32_t GenMatrix_Compact(GenMatrix* m) {
  if (m == nullptr || m->env == nullptr) return QV_ARGERROR;
  int32_t pos = 0;
  for (int32_t i = 0; i < m->lineCount; ++i) {
    const int32_t old = m->start[i];
    const int32_t len = m->length[i];
    std::memmove(m->index + pos, m->index + old, static_cast<size_t>(len) * sizeof(int32_t));
    std::memmove(m->value + pos, m->value + old, static_cast<size_t>(len) * sizeof(double));
    m->start[i] = pos;
    pos += len;
  }
  m->start[m->lineCount] = pos;
  return QV_OK;
}

// Elements with |value| <= threshold are removed in place, keeping order; NaN values fail the test
// and stay, and freed slots become spare room.
int32_t GenMatrix_DropSmall(GenMatrix* m, double threshold) {
  if (m == nullptr || m->env == nullptr) return QV_ARGERROR;
  for (int32_t i = 0; i < m->lineCount; ++i) {
    const int32_t s = m->start[i];
    int32_t w = s;
    for (int32_t e = s; e < s + m->length[i]; ++e) {
      if (std::fabs(m->value[e]) <= threshold) continue;
      m->index[w] = m->index[e];
      m->value[w] = m->value[e];
      ++w;
    }
    m->nnz -= m->length[i] - (w - s);
    m->length[i] = w - s;
  }
  return QV_OK;
}

// Only the counts are reset; arrays, capacities and slot counts stay for reuse.
int32_t GenMatrix_Empty(GenMatrix* m) {
  if (m == nullptr || m->env == nullptr) return QV_ARGERROR;
  m->lineCount = 0;
  m->minorCount = 0;
  m->nnz = 0;
  m->start[0] = 0;
  return QV_OK;
}

// The identity columns sit in the line slots lineCount .. lineCount + rows - 1
// and the element slots after start[lineCount]; short arrays grow to twice
// what they need.
int32_t GenMatrix_AppendIdentity(GenMatrix* m) {
  // Only column-lines matrices take identity columns, one per minor index.
  if (m == nullptr || m->env == nullptr || m->orientation != 0) return QV_ARGERROR;
  const int32_t rows = m->minorCount;
  const int64_t needLines = static_cast<int64_t>(m->lineCount) + rows;
  // base is the end of the last counted line, where the identity elements begin.
  const int32_t base = m->lineCount > 0 ? m->start[m->lineCount] : 0;
  const int64_t needElems = static_cast<int64_t>(base) + rows;
  // Short line arrays grow to twice the need; lineCapacity and elemCapacity stay, only the slot
  // counts change.
  if (needLines > m->lineSlots) {
    const int64_t slots = 2 * needLines;
    if (slots + 1 > kMaxSlots) return QV_NOMEM;
    int32_t* start = Alloc<int32_t>(m->env, slots + 1, true);
    int32_t* length = Alloc<int32_t>(m->env, slots, true);
    if (start == nullptr || length == nullptr) {
      Release(m->env, start);
      Release(m->env, length);
      return QV_NOMEM;
    }
    CopyInts(start, m->start, static_cast<int64_t>(m->lineCount) + 1);
    CopyInts(length, m->length, m->lineCount);
    Release(m->env, m->start);
    Release(m->env, m->length);
    m->start = start;
    m->length = length;
    m->lineSlots = static_cast<int32_t>(slots);
  }
  if (needElems > m->elemSlots) {
    const int64_t slots = 2 * needElems;
    if (slots > kMaxSlots) return QV_NOMEM;
    int32_t* index = Alloc<int32_t>(m->env, slots, true);
    double* value = Alloc<double>(m->env, slots, true);
    if (index == nullptr || value == nullptr) {
      Release(m->env, index);
      Release(m->env, value);
      return QV_NOMEM;
    }
    CopyInts(index, m->index, m->elemSlots);
    CopyDoubles(value, m->value, m->elemSlots);
    Release(m->env, m->index);
    Release(m->env, m->value);
    m->index = index;
    m->value = value;
    m->elemSlots = static_cast<int32_t>(slots);
  }
  // Column r holds one element 1.0 at row r; lineCount is not raised, so the products and
  // accessors, which stop at lineCount, do not see these columns.
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t line = m->lineCount + r;
    m->start[line] = base + r;
    m->length[line] = 1;
    m->index[base + r] = r;
    m->value[base + r] = 1.0;
  }
  m->start[m->lineCount + rows] = base + rows;
  return QV_OK;
}

int32_t GenMatrix_DeleteMinor(GenMatrix* m, int32_t count, const int32_t* list) {
  if (m == nullptr || m->env == nullptr || count < 0 || (count > 0 && list == nullptr)) return QV_ARGERROR;
  if (count == 0) return QV_OK;
  int32_t* renumber = Alloc<int32_t>(m->env, m->minorCount, true);
  // With minorCount 0 any listed index is out of range, so a null array reports an argument error.
  if (renumber == nullptr) return m->minorCount > 0 ? QV_NOMEM : QV_ARGERROR;
  int32_t rc = QV_OK;
  // A negative, out-of-range or repeated index stops the loop; the matrix is rewritten only when
  // every index passed.
  for (int32_t d = 0; d < count && rc == QV_OK; ++d) {
    const int32_t j = list[d];
    if (j < 0 || j >= m->minorCount || renumber[j] != 0) {
      rc = QV_ARGERROR;
    } else {
      renumber[j] = -1;
    }
  }
  if (rc == QV_OK) {
    int32_t next = 0;
    // Surviving indices are renumbered in order: minorCount 5 with {1,3} deleted gives
    // {0,-1,1,-1,2} and a new minorCount of 3.
    for (int32_t j = 0; j < m->minorCount; ++j) renumber[j] = renumber[j] == -1 ? -1 : next++;
    for (int32_t i = 0; i < m->lineCount; ++i) {
      const int32_t s = m->start[i];
      int32_t w = s;
      for (int32_t e = s; e < s + m->length[i]; ++e) {
        const int32_t to = renumber[m->index[e]];
        // Elements in a deleted minor index are dropped and the rest slide down inside the line.
        if (to < 0) continue;
        m->index[w] = to;
        m->value[w] = m->value[e];
        ++w;
      }
      m->nnz -= m->length[i] - (w - s);
      m->length[i] = w - s;
    }
    m->minorCount = next;
  }
  Release(m->env, renumber);
  return rc;
}

// ---------------------------------------------------------------- products

int32_t GenMatrix_MultVec(const GenMatrix* m, const double* x, double* y) {
  // Computes y = A x: x holds one entry per column and y one per row; row lines give dot products,
  // column lines a scatter.
  if (m == nullptr || x == nullptr || y == nullptr) return QV_ARGERROR;
  if (m->orientation == 1) {
    LineKernel(m, x, y);
  } else {
    MinorKernel(m, x, y);
  }
  return QV_OK;
}

// Computes y = A^T x by swapping the two kernels; x then holds one entry per row and y one per
// column.
int32_t GenMatrix_MultTransVec(const GenMatrix* m, const double* x, double* y) {
  if (m == nullptr || x == nullptr || y == nullptr) return QV_ARGERROR;
  if (m->orientation == 1) {
    MinorKernel(m, x, y);
  } else {
    LineKernel(m, x, y);
  }
  return QV_OK;
}

// ---------------------------------------------------------------- accessors

int32_t QVGR_GenMatrix_GetNumNonzeros(GenMatrix* m) { return m != nullptr ? m->nnz : 0; }

// Columns are the minor indices of a row-lines matrix and the lines of a column-lines one.
int32_t QVGR_GenMatrix_GetNumCols(GenMatrix* m) {
  if (m == nullptr) return 0;
  return m->orientation == 1 ? m->minorCount : m->lineCount;
}

int32_t QVGR_GenMatrix_GetNumRows(GenMatrix* m) {
  if (m == nullptr) return 0;
  return m->orientation == 1 ? m->lineCount : m->minorCount;
}

int32_t GenMatrix_GetOrientation(const GenMatrix* m) { return m != nullptr ? m->orientation : 0; }
// These return the internal arrays; any call that grows the matrix releases and replaces them, so
// the pointers must be fetched again.
int32_t* GenMatrix_GetStarts(const GenMatrix* m) { return m != nullptr ? m->start : nullptr; }
int32_t* GenMatrix_GetLengths(const GenMatrix* m) { return m != nullptr ? m->length : nullptr; }
int32_t* GenMatrix_GetIndices(const GenMatrix* m) { return m != nullptr ? m->index : nullptr; }
double* GenMatrix_GetValues(const GenMatrix* m) { return m != nullptr ? m->value : nullptr; }

// -1 marks a null matrix or an index outside the counted lines.
int32_t GenMatrix_GetLineStart(const GenMatrix* m, int32_t i) {
  return (m != nullptr && i >= 0 && i < m->lineCount) ? m->start[i] : -1;
}

int32_t GenMatrix_GetLineLength(const GenMatrix* m, int32_t i) {
  return (m != nullptr && i >= 0 && i < m->lineCount) ? m->length[i] : -1;
}

// Each output is optional; pointers point into the internal arrays until the next growth, and a
// bad line gives null pointers, length 0 and QV_ARGERROR.
int32_t GenMatrix_GetLine(const GenMatrix* m, int32_t i, int32_t** indices, double** values, int32_t* length) {
  const bool ok = m != nullptr && i >= 0 && i < m->lineCount;
  if (indices != nullptr) *indices = ok ? m->index + m->start[i] : nullptr;
  if (values != nullptr) *values = ok ? m->value + m->start[i] : nullptr;
  if (length != nullptr) *length = ok ? m->length[i] : 0;
  return ok ? QV_OK : QV_ARGERROR;
}
