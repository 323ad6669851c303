// The input readers (see ndxread.h).
#include "input/ndxread.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string_view>

#include "call/ndxbind.h"
#include "call/ndxlog.h"
#include "call/ndxreport.h"
#include "qv/qvstatus.h"
#include "velmar/grassignrec.h"
#include "velmar/grthinrec.h"

// ---------------------------------------------------------------- conversions

bool Nodrix_IsMissing(double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  // An all-ones exponent field marks an IEEE infinity or NaN, so every NaN payload and both
  // infinities count as missing, and a finite value never does.
  return ((bits >> 52) & 0x7FFu) == 0x7FFu;
}

bool Nodrix_NeedNonNegativeWeights(const NodrixInfo* info) {
  // Any one of these requests is enough: closeness, betweenness, PageRank, shortest paths,
  // communities, or a SUMMARY with shortest paths or the approximate diameter. It makes the
  // readers refuse weights below -1e-10.
  const bool summaryPaths =
      info->doSummary && (info->summaryParms.shortPaths != 0 || info->summaryParms.approxDiameter != 0);
  return info->centrClose || info->centrBetween || info->centrPageRank || info->doShortPath || info->doCommunity ||
         summaryPaths;
}

namespace {

const GraphApi* Api(NodrixInfo* info) { return info->binding->instance->api->graphApi; }

template <typename... Args>
int32_t Message(int slot, Args... args) {
  Nodrix_PI->QvProc_PrintMessage(NodrixMessages[slot], args...);
  // The result is always NODRX_RC_ERROR, so a caller can print and fail in one `return
  // Message(...)`.
  return NODRX_RC_ERROR;
}

// A host call failure, reported under the routine's name.
int32_t HostFail(NodrixInfo* info, int32_t status, const char* name) {
  // Only QV_NOMEM becomes NODRX_RC_NOMEM; every other failing status is reported as
  // NODRX_RC_ERROR.
  const int32_t code = status == QV_NOMEM ? NODRX_RC_NOMEM : NODRX_RC_ERROR;
  if (info->dbgLevel >= 1) Nodrix_ReportRc(code, name);
  return code;
}

int32_t NoMem(NodrixInfo* info) {
  if (info->dbgLevel >= 1) Nodrix_ReportRc(NODRX_RC_NOMEM, "qvmAlloc");
  return NODRX_RC_NOMEM;
}

void* Alloc(NodrixInfo* info, size_t bytes) {
  // A request for zero bytes asks for one, so a count of 0 still gives a block that can be told
  // apart from a failure. QV_ALLOC_ZERO is what the zeroed descriptors of KeepDescs and the
  // cluster counters rely on.
  return qvmAlloc(info->pool, bytes == 0 ? 1 : bytes, QV_ALLOC_ZERO);
}

void Free(QvPool* pool, void* block) {
  if (block != nullptr) qvmFree(pool, block);
}

// Cuts trailing blanks of a character value in place.
void CutBlanks(char* text, int32_t length) {
  // strnlen keeps the scan inside `length` bytes, even for a value that fills its buffer with no
  // NUL. For "ab  " with length 4, n ends at 2 and text[2] becomes the terminator.
  int32_t n = static_cast<int32_t>(strnlen(text, static_cast<size_t>(length)));
  while (n > 0 && text[n - 1] == ' ') --n;
  text[n] = '\0';
}

// One role of a data set: its variable number (0: absent) and descriptor.
struct Role {
  // A role counts as present only when its number is above 0; Has tests just this.
  int32_t number = 0;
  QvVarDesc* desc = nullptr;
  // xvgetd fills `value` (8 bytes) for a numeric role. For a character role it fills `text`, which
  // Bind allocates.
  double value = 0;      // numeric target
  char* text = nullptr;  // character target
  int32_t textSize = 0;
  bool numeric() const { return desc->type == QV_VAR_NUMERIC; }
};

// A read of one data set: roles found by variable statement or default
// name, the targets bound, observation by observation. Buffers return to the
// pool with the read; an open handle is ended on every path.
class DsRead {
 public:
  // The roles are borrowed from the caller. What the read adds to them, each descriptor and text
  // buffer, is freed by the destructor.
  DsRead(NodrixInfo* info, QvDataSet* ds, Role* roles, int count) : info_(info), ds_(ds), roles_(roles), count_(count) {}
  ~DsRead() {
    // A handle still open is ended here and its code ignored. End and Release clear handle_ first,
    // so a handle is never ended twice.
    if (handle_ != nullptr) (void)Nodrix_PI->xvgett(handle_);
    for (int r = 0; r < count_; ++r) {
      Free(info_->pool, roles_[r].desc);
      Free(info_->pool, roles_[r].text);
    }
  }

  // xvallvr and xvsele: the number of variables and the read's start.
  int32_t Start() {
    // Start must come before Bind or Open, because xvgeti takes the variable count it stores.
    int32_t rc = Nodrix_PI->xvallvr(ds_, &nvars_);
    if (rc < 0) return HostFail(info_, rc, "xvallvr");
    if ((rc = Nodrix_PI->xvsele(ds_)) < 0) return HostFail(info_, rc, "xvsele");
    return NODRX_RC_OK;
  }

  int32_t variables() const { return nvars_; }

  // The number of the variable called `name`, or 0.
  int32_t Find(const char* name) const { return Find(name, static_cast<int32_t>(std::strlen(name))); }
  int32_t Find(const char* name, int32_t length) const {
    int32_t found = 0;
    // Any nonzero status from the lookup reads as "not found", the same 0 that an absent name
    // gives.
    if (Nodrix_PI->QvDs_FindVar(ds_, name, length, &found, 0) != 0) return 0;
    return found;
  }

  // Role r is variable `number`: its descriptor through xvname.
  int32_t Describe(int r, int32_t number) {
    // The descriptor is stored in the role before xvname runs, so the destructor frees it even
    // when xvname fails. The number is set only on success, which leaves a failed role absent.
    auto* desc = static_cast<QvVarDesc*>(Alloc(info_, sizeof(QvVarDesc)));
    if (desc == nullptr) return NoMem(info_);
    roles_[r].desc = desc;
    const int32_t rc = Nodrix_PI->xvname(ds_, number, desc);
    if (rc < 0) return HostFail(info_, rc, "xvname");
    roles_[r].number = number;
    return NODRX_RC_OK;
  }

  // Start, then for each role its given number or default name, with
  // xvname for every role found.
  int32_t FindRoles(int32_t* const* refs, const char* const* names) {
    int32_t rc = Start();
    if (rc < 0) return rc;
    for (int r = 0; r < count_; ++r) {
      int32_t number = 0;
      // A variable reference given for the role wins over the default name. A role with neither
      // stays absent.
      if (refs != nullptr && refs[r] != nullptr)
        number = *refs[r];
      else if (names != nullptr && names[r] != nullptr)
        number = Find(names[r]);
      // A number of 0 or less is no error: the role simply stays absent.
      if (number > 0 && (rc = Describe(r, number)) < 0) return rc;
    }
    return NODRX_RC_OK;
  }

  bool Has(int r) const { return roles_[r].number > 0; }

  // xvgeti, xvgetd for every role found (character roles into buffers of
  // at least `minText` bytes), xvgete.
  int32_t Bind(int32_t minText) {
    int32_t rc = Nodrix_PI->xvgeti(ds_, nvars_, &handle_);
    if (rc < 0) {
      // The handle is cleared on failure so that the destructor does not call xvgett on whatever
      // xvgeti left there.
      handle_ = nullptr;
      return HostFail(info_, rc, "xvgeti");
    }
    for (int r = 0; r < count_; ++r) {
      Role& role = roles_[r];
      // Absent roles are skipped, so the roles array may hold more slots than there are variables
      // described.
      if (role.number <= 0) continue;
      if (role.numeric()) {
        rc = Nodrix_PI->xvgetd(handle_, role.number, 0, &role.value, 8, QV_VAR_NUMERIC, 0, 0);
      } else {
        const int32_t len = role.desc->length;
        // The buffer is the longer of len + 1 and minText, plus one byte for CutBlanks'
        // terminator. A $10 label with minText 33 gets 33 + 1 bytes, while xvgetd fills only 11 of
        // them.
        role.textSize = (len + 1 > minText ? len + 1 : minText);
        role.text = static_cast<char*>(Alloc(info_, static_cast<size_t>(role.textSize) + 1));
        if (role.text == nullptr) return NoMem(info_);
        rc = Nodrix_PI->xvgetd(handle_, role.number, 0, role.text, len + 1, QV_VAR_CHARACTER, 0, 0);
      }
      if (rc < 0) return HostFail(info_, rc, "xvgetd");
    }
    // xvgete closes the list of bindings. Only after it can Next read observations into the
    // targets.
    if ((rc = Nodrix_PI->xvgete(handle_)) < 0) return HostFail(info_, rc, "xvgete");
    return NODRX_RC_OK;
  }

  // The next observation: 1 read, 0 end of data, < 0 a failure code.
  int32_t Next() {
    const int32_t rc = Nodrix_PI->xvget(handle_, 0);
    if (rc == QV_DS_COND_EOF) return 0;
    if (rc < 0) return HostFail(info_, rc, "XVGET");
    // Character values lose their trailing blanks after each observation, so "a " and "a" reach
    // the label maps as one label.
    for (int r = 0; r < count_; ++r)
      if (roles_[r].number > 0 && !roles_[r].numeric()) CutBlanks(roles_[r].text, roles_[r].desc->length);
    return 1;
  }

  int32_t End() {
    // handle_ is cleared before xvgett, so the destructor does not end it again even when xvgett
    // fails.
    QvDsRead* h = handle_;
    handle_ = nullptr;
    const int32_t rc = Nodrix_PI->xvgett(h);
    return rc < 0 ? HostFail(info_, rc, "xvgett") : NODRX_RC_OK;
  }

  QvDsRead* handle() const { return handle_; }
  QvDataSet* ds() const { return ds_; }
  // Hands the open read handle over to the caller.
  QvDsRead* Release() {
    // After Release the caller owns the open handle: the destructor leaves it alone, and ending it
    // falls to the caller.
    QvDsRead* h = handle_;
    handle_ = nullptr;
    return h;
  }
  // Binds role r into a caller's target instead of the role's own.
  int32_t BindTo(int r, void* target, int32_t size, int32_t type) {
    // Valid only between Open and Close. The target must stay alive for as long as observations
    // are read into it.
    const int32_t rc = Nodrix_PI->xvgetd(handle_, roles_[r].number, 0, target, size, type, 0, 0);
    return rc < 0 ? HostFail(info_, rc, "xvgetd") : NODRX_RC_OK;
  }
  int32_t Open() {
    // Open, then BindTo for each target, then Close, does by hand what Bind does for the roles'
    // own targets.
    const int32_t rc = Nodrix_PI->xvgeti(ds_, nvars_, &handle_);
    if (rc < 0) {
      handle_ = nullptr;
      return HostFail(info_, rc, "xvgeti");
    }
    return NODRX_RC_OK;
  }
  int32_t Close() {
    const int32_t rc = Nodrix_PI->xvgete(handle_);
    return rc < 0 ? HostFail(info_, rc, "xvgete") : NODRX_RC_OK;
  }
  // The next observation into the caller's targets: 1, 0 at the end, < 0.
  int32_t NextRaw() {
    // Unlike Next, trailing blanks are not cut: the caller's targets are not known to be text.
    const int32_t rc = Nodrix_PI->xvget(handle_, 0);
    if (rc == QV_DS_COND_EOF) return 0;
    return rc < 0 ? HostFail(info_, rc, "XVGET") : 1;
  }

 private:
  NodrixInfo* info_;
  QvDataSet* ds_;
  Role* roles_;
  int count_;
  int32_t nvars_ = 0;
  QvDsRead* handle_ = nullptr;
};

// Observation count of a data set (xoinfo 24).
int32_t Observations(NodrixInfo* info, QvDataSet* ds, int64_t* count, const char* label = "xoinfo") {
  *count = 0;
  // The count is zeroed first, so a failed query leaves 0. The label is only the name that a
  // failure is reported under.
  const int32_t rc = Nodrix_PI->xoinfo(ds, 24, count);
  return rc < 0 ? HostFail(info, rc, label) : NODRX_RC_OK;
}

// A character label variable whose values end in blanks: labels are compared
// without trailing blanks, so such a label and the same label without them
// name one node; a note says so.
void NoteTrailingBlanks(const char* dataSet, const Role& role) {
  // The note is written only for a character variable whose descriptor counts values that end in
  // blanks; numeric labels never get it.
  if (role.desc == nullptr || role.desc->type != QV_VAR_CHARACTER || role.desc->trailingBlanks <= 0) return;
  const long long n = role.desc->trailingBlanks;
  Nodrix_PI->QvProc_PrintMessage(
      "%3z%lld %s of the %s variable %*s %s in blanks, which are dropped: a label with trailing blanks and the "
      "same label without them (\"a \" and \"a\") name one node.",
      n, n == 1 ? "value" : "values", dataSet, static_cast<int>(role.desc->nameLen), role.desc->name,
      n == 1 ? "ends" : "end");
}

// A role that must be numeric came as text. The host refuses to bind it as
// numbers with a message that names the first value that is not a number,
// its observation, line and column, and the header as read; slot 4 stands
// in should a host bind it all the same.
int32_t NotNumeric(DsRead& read, int r, const char* what, const QvVarDesc* desc) {
  double value = 0;
  // If Open fails, or the numeric bind is accepted, the reader's own slot-4 message is printed.
  // Only a refused bind returns without it, because the host has already spoken.
  if (read.Open() == NODRX_RC_OK && read.BindTo(r, &value, 8, QV_VAR_NUMERIC) < 0) return NODRX_RC_ERROR;
  return Message(4, what, static_cast<int>(desc->nameLen), desc->name);
}

// Appends `text` to the C string in out[size], cut at the buffer's end.
void Append(char* out, size_t size, const char* text) {
  const size_t used = std::strlen(out);
  // Text is added only while at least one byte and the NUL fit; strncat then copies at most size -
  // used - 1 bytes. With size 10 and used 7, two bytes are added.
  if (used + 1 < size) std::strncat(out, text, size - used - 1);
}

// Appends a name as messages show it: quoted, at most 40 bytes, control
// characters as \t, \r, \n or \xNN.
void AppendName(char* out, size_t size, const char* name, int32_t length) {
  // The worst case is 40 bytes escaped as \xNN (160), two quotes, "..." and a NUL, which is 166
  // and within 168.
  char shown[4 * 40 + 8];
  size_t k = 0;
  shown[k++] = '"';
  for (int32_t i = 0; i < length && i < 40; ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c >= 0x20 && c != 0x7F) {
      shown[k++] = static_cast<char>(c);
    } else {
      const char* esc = c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\n' ? "\\n" : nullptr;
      // The sizes 3 and 5 leave room for exactly two or four characters plus the NUL, so
      // snprintf's return equals what was written and k stays accurate.
      if (esc != nullptr) k += static_cast<size_t>(std::snprintf(shown + k, 3, "%s", esc));
      else k += static_cast<size_t>(std::snprintf(shown + k, 5, "\\x%02x", c));
    }
  }
  // The dots mark a name longer than the 40 bytes shown.
  if (length > 40) k += static_cast<size_t>(std::snprintf(shown + k, 4, "..."));
  shown[k++] = '"';
  shown[k] = '\0';
  Append(out, size, shown);
}

bool SameNameIgnoringCase(const char* a, int32_t length, const char* b) {
  // Names of different lengths fail at once. Otherwise bytes are compared through std::tolower, so
  // "FROM_ID" matches "from_id".
  if (static_cast<size_t>(length) != std::strlen(b)) return false;
  for (int32_t i = 0; i < length; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// For the messages of a data set that lacks the variables a reader looks
// for: the header as the reader split it (its first 20 names), what the
// names show went wrong (a file separated by semicolons or tabs, lines that
// end in a CR alone, blanks or tabs around an expected name) and then
// `expect`, the names to give; values are separated by commas, lines end in
// LF or CRLF.
void DescribeHeader(DsRead& read, const char* const* expected, int expectedCount, const char* expect, char* out,
                    size_t size) {
  // out is reset so that each call describes one header; Append keeps it terminated and within
  // `size`.
  out[0] = '\0';
  const int32_t n = read.variables();
  char text[160];
  std::snprintf(text, sizeof text, "The header reads %d %s", n, n == 1 ? "variable" : "variables");
  Append(out, size, text);
  bool semicolon = false, tab = false, cr = false;
  const char* padded = nullptr;
  int32_t paddedLength = 0;
  for (int32_t v = 1; v <= n; ++v) {
    QvVarDesc desc;
    // A failing xvname stops the scan, so the hints cover only the names read up to that point.
    if (Nodrix_PI->xvname(read.ds(), v, &desc) < 0) break;
    // Only the first 20 names are listed, but every name is scanned for the hints below.
    if (v <= 20) {
      Append(out, size, v == 1 ? ": " : ", ");
      AppendName(out, size, desc.name, desc.nameLen);
    }
    const std::string_view name(desc.name, static_cast<size_t>(desc.nameLen));
    semicolon |= name.find(';') != std::string_view::npos;
    tab |= name.find('\t') != std::string_view::npos;
    cr |= name.find('\r') != std::string_view::npos;
    // Names are found without regard to trailing blanks; other padding counts.
    size_t b = 0, e = name.size();
    while (b < e && (name[b] == ' ' || name[b] == '\t')) ++b;
    while (e > b && (name[e - 1] == ' ' || name[e - 1] == '\t')) --e;
    // A name counts as padded when it has leading blanks or tabs, or a tab after its last other
    // character, and, trimmed, it matches one of the first expectedCount expected names. "
    // from_id" qualifies; "from_id  " does not. Only the first such name is kept.
    if (padded == nullptr && (b > 0 || name.find('\t', e) != std::string_view::npos))
      for (int k = 0; k < expectedCount; ++k)
        if (SameNameIgnoringCase(name.data() + b, static_cast<int32_t>(e - b), expected[k])) {
          padded = desc.name;
          paddedLength = desc.nameLen;
        }
  }
  if (n > 20) {
    std::snprintf(text, sizeof text, " and %d more", n - 20);
    Append(out, size, text);
  }
  Append(out, size, ". ");
  // The semicolon and tab hints apply only to a header read as one variable, since a single
  // variable means no comma split the line.
  if (n == 1 && semicolon) Append(out, size, "It holds semicolons and no comma: is the file separated by semicolons? ");
  else if (n == 1 && tab) Append(out, size, "It holds tabs and no comma: is the file separated by tabs? ");
  // The CR hint is independent of the variable count: a name holding a CR shows that the host did
  // not split the line at it.
  if (cr) Append(out, size, "It holds a CR that no LF follows: do the lines end in a CR alone? ");
  if (padded != nullptr) {
    Append(out, size, "The name ");
    AppendName(out, size, padded, paddedLength);
    Append(out, size, " has blanks or tabs around it, which count as part of the name (only trailing blanks do "
                      "not). ");
  }
  Append(out, size, expect);
  Append(out, size, "; values are separated by commas, and lines end in LF or CRLF.");
}

// A node id that is not a whole number would be cut to one: refused, with
// the data set, the observation (from 1), the variable and the value.
int32_t FractionalId(const char* dataSet, const QvVarDesc* desc, int64_t observation, double value) {
  // %*s takes nameLen because descriptor names are not known to be NUL-terminated.
  Nodrix_PI->QvProc_PrintMessage(
      "%1zThe %s data set variable %*s has a node identifier that is not a whole number (%.15g) at observation "
      "%lld. Node identifiers are 0, 1, 2, ...",
      dataSet, static_cast<int>(desc->nameLen), desc->name, value, static_cast<long long>(observation));
  return NODRX_RC_ERROR;
}

// 2.0 passes and 2.5 fails. Callers test for missing values first, so a NaN never reaches this
// test.
bool Fractional(double v) { return v != std::floor(v); }

// The statements that read link weights as path lengths, for the messages
// that refuse a weight: "SHORTPATH, CENTRALITY CLOSE=" and so on.
void LengthUsers(const NodrixInfo* info, char* out, size_t size, bool pageRankToo) {
  // Each name is appended with strncat bounded by the room left, so a long list is cut rather than
  // overflowing out.
  out[0] = '\0';
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (out[0] != '\0') std::strncat(out, ", ", size - std::strlen(out) - 1);
    std::strncat(out, name, size - std::strlen(out) - 1);
  };
  const bool summaryPaths =
      info->doSummary && (info->summaryParms.shortPaths != 0 || info->summaryParms.approxDiameter != 0);
  add(info->doShortPath != 0, "SHORTPATH");
  add(info->centrClose != 0, "CENTRALITY CLOSE=");
  add(info->centrBetween != 0, "CENTRALITY BETWEEN=");
  // PageRank and COMMUNITY are listed only when pageRankToo is set, since they take weights but
  // not as path lengths.
  add(pageRankToo && info->centrPageRank != 0, "CENTRALITY PAGERANK=");
  add(pageRankToo && info->doCommunity != 0, "COMMUNITY");
  add(summaryPaths, "SUMMARY SHORTPATH= or DIAMETER_APPROX=");
}

// A link weight the requested statements cannot take: the rule, the
// observation (from 1), the variable, the value and the statements.
int32_t BadWeight(const NodrixInfo* info, int kind, const QvVarDesc* desc, int64_t observation, double value) {
  char users[256];
  // Kind 2, the 1e20 limit on path lengths, names only the path statements; kinds 0, 1 and 3 list
  // PageRank and COMMUNITY too.
  LengthUsers(info, users, sizeof users, kind != 2);
  const int len = static_cast<int>(desc->nameLen);
  const auto obs = static_cast<long long>(observation);
  // Kind 0 is a negative weight, 1 an exact zero or missing weight for communities, 3 a weight
  // small next to the largest, and any other kind a weight of 1e20 or more.
  if (kind == 0)
    Nodrix_PI->QvProc_PrintMessage(
        "%1zLink weights cannot be negative when using this algorithm: DATA_LINKS observation %lld has %*s = "
        "%.15g, and link weights must be 0 or more for %s.",
        obs, len, desc->name, value, users);
  else if (kind == 1 || kind == 3)
    Nodrix_PI->QvProc_PrintMessage(
        "%1zLink weights cannot be zero (or missing) when using weighted COMMUNITY: DATA_LINKS observation %lld has "
        "%*s = %.15g%s.",
        obs, len, desc->name, value, kind == 3 ? ", below 1e-12 of the largest link weight" : "");
  else
    Nodrix_PI->QvProc_PrintMessage(
        "%1zDATA_LINKS observation %lld has %*s = %.15g: link weights of 1e20 or more (or not a number) cannot be "
        "used for %s, where 1e20 stands for no path.",
        obs, len, desc->name, value, users);
  return NODRX_RC_ERROR;
}

// A link label that is missing (empty or blanks, or a missing number):
// refused with the observation (from 1) and the variable.
int32_t MissingLabel(const QvVarDesc* desc, int64_t observation) {
  Nodrix_PI->QvProc_PrintMessage("%1zThe DATA_LINKS data set variable %*s has a missing label at observation %lld.",
                                 static_cast<int>(desc->nameLen), desc->name, static_cast<long long>(observation));
  return NODRX_RC_ERROR;
}

// The first of `count` community weights that is zero next to the largest
// magnitude (below 1e-12 of it, so the test does not depend on the weights'
// scale), or -1.
int32_t NearZeroRow(const double* w, int32_t count) {
  // There is no weight array when the graph has no such weight, and then there is nothing to find.
  if (w == nullptr) return -1;
  double largest = 0;
  // The first pass finds the largest magnitude. If every weight is 0 the bound stays 0 and nothing
  // is below it, so -1 comes back.
  for (int32_t k = 0; k < count; ++k) largest = std::max(largest, std::fabs(w[k]));
  for (int32_t k = 0; k < count; ++k)
    if (std::fabs(w[k]) < 1e-12 * largest) return k;
  return -1;
}

int32_t SetParm(NodrixInfo* info, int32_t id, int32_t value) {
  // Every status other than QV_OK fails, reported through the engine failure path under the
  // setter's name.
  const int32_t rc = Api(info)->QVGR_GraphParms_SetInt(info->graphParms, id, value);
  return rc != QV_OK ? NodrixInfo_EngineFail(info, rc, "QVGR_GraphParms_SetInt") : NODRX_RC_OK;
}

// Clamps an observation count into [0, INT32_MAX] for the engine's int32 capacities; a negative
// count, such as -1, gives 0.
int32_t Capacity(int64_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n < 0 ? 0 : n); }

// The order indexes roles, the references and kLinkNames alike. KeepDescs keeps roles up to
// kClusterId, so cluster_id must stay last.
enum LinkRole { kFromId, kToId, kFromLabel, kToLabel, kWeight, kWeight2, kLower, kUpper, kClusterId, kLinkRoles };
constexpr const char* kLinkNames[kLinkRoles] = {"from_id", "to_id",  "from_label", "to_label", "weight",
                                               "weight2", "lower", "upper",      "cluster_id"};

enum NodeRole { kNodeId, kNodeLabel, kNodeCluster, kNodeWeight, kNodeRoles };
// kNodeRoles counts the roles, and KeepDescs keeps all of them.
constexpr const char* kNodeNames[kNodeRoles] = {"id", "label", "cluster", "weight"};

// The writers name their variables after these: the descriptors of the
// first `count` roles, by role, kept in the record for the rest of the call
// (the names point into the input, which lives as long). An absent role
// keeps a zeroed descriptor, whose length 0 makes it no template.
int32_t KeepDescs(NodrixInfo* info, const Role* roles, int32_t count, NodrixVarDescs* out) {
  // Alloc zeroes the array, so an absent role keeps a zero descriptor. The old descriptors are
  // freed only after the new array exists, so a failure leaves the record as it was.
  auto* descs = static_cast<QvVarDesc*>(Alloc(info, sizeof(QvVarDesc) * static_cast<size_t>(count)));
  if (descs == nullptr) return NoMem(info);
  for (int32_t r = 0; r < count; ++r)
    if (roles[r].number > 0 && roles[r].desc != nullptr) descs[r] = *roles[r].desc;
  Free(info->pool, out->descs);
  out->descs = descs;
  out->count = count;
  return NODRX_RC_OK;
}

}  // namespace

// ---------------------------------------------------------------- records

NodrixIDSGraph* NodrixIDSGraph_Create(NodrixInfo* info, QvDataSet* nodes, QvDataSet* links, int32_t* code) {
  // The value -1 in nodeCount and in both modes means "not read yet". The links reader skips its
  // mode checks while nodeMode is still -1.
  auto* ids = static_cast<NodrixIDSGraph*>(Alloc(info, sizeof(NodrixIDSGraph)));
  if (ids == nullptr) {
    *code = NoMem(info);
    return nullptr;
  }
  ids->pool = info->pool;
  ids->nodes = nodes;
  ids->links = links;
  ids->nodeCount = -1;
  ids->labelLength = 0;
  ids->hasLinkWeights = 0;
  ids->nodeMode = -1;
  ids->linkMode = -1;
  *code = NODRX_RC_OK;
  return ids;
}

void NodrixIDSGraph_Free(NodrixIDSGraph* ids) {
  // Only the record goes back to the pool; the data sets it names are not its own.
  if (ids != nullptr) Free(ids->pool, ids);
}

NodrixIDSNodeSub* NodrixIDSNodeSub_Create(NodrixInfo* info, QvDataSet* ds, int32_t* code) {
  auto* sub = static_cast<NodrixIDSNodeSub*>(Alloc(info, sizeof(NodrixIDSNodeSub)));
  if (sub == nullptr) {
    *code = NoMem(info);
    return nullptr;
  }
  sub->pool = info->pool;
  sub->ds = ds;
  *code = NODRX_RC_OK;
  return sub;
}

void NodrixIDSNodeSub_Free(NodrixIDSNodeSub* sub) {
  if (sub == nullptr) return;
  // Free skips the arrays that were never allocated, so a subset read that failed partway can be
  // freed the same way.
  for (int32_t* a : {sub->nodeIds, sub->source, sub->sink, sub->reach, sub->centr, sub->centrNodes}) Free(sub->pool, a);
  Free(sub->pool, sub);
}

NodrixDSVars* NodrixDSVars_Create(NodrixInfo* info, int32_t numericCount, int32_t charCount, int32_t charLength,
                                  int32_t* code) {
  *code = NODRX_RC_OK;
  auto* vars = static_cast<NodrixDSVars*>(Alloc(info, sizeof(NodrixDSVars)));
  // Any failed allocation sets ok to false and stops the loop. The zeroed chars array leaves the
  // slots not yet reached null, so the free below can handle any partial state.
  bool ok = vars != nullptr;
  if (ok) {
    vars->pool = info->pool;
    vars->numericCount = numericCount;
    vars->charCount = charCount;
    vars->charLength = charLength;
    vars->values = static_cast<double*>(Alloc(info, sizeof(double) * static_cast<size_t>(numericCount)));
    vars->chars = static_cast<char**>(Alloc(info, sizeof(char*) * static_cast<size_t>(charCount)));
    ok = vars->values != nullptr && vars->chars != nullptr;
    for (int32_t k = 0; ok && k < charCount; ++k)
      ok = (vars->chars[k] = static_cast<char*>(Alloc(info, static_cast<size_t>(charLength)))) != nullptr;
  }
  if (!ok) {
    NodrixDSVars_Free(vars);
    if (info->dbgLevel >= 1) Nodrix_ReportRc(NODRX_RC_NOMEM, "qvmAlloc");
    *code = NODRX_RC_NOMEM;
    return nullptr;
  }
  return vars;
}

void NodrixDSVars_Free(NodrixDSVars* vars) {
  if (vars == nullptr) return;
  // chars may be null when its own allocation failed, so it is checked before its slots are
  // walked.
  if (vars->chars != nullptr)
    for (int32_t k = 0; k < vars->charCount; ++k) Free(vars->pool, vars->chars[k]);
  Free(vars->pool, vars->chars);
  Free(vars->pool, vars->values);
  Free(vars->pool, vars);
}

// ---------------------------------------------------------------- links and nodes

int32_t Nodrix_ReadData_Graph(NodrixInfo* info, QvDataSet* nodes, QvDataSet* links) {
  int32_t rc = NODRX_RC_OK;
  // The record is made before any data is read, and info keeps it, so the readers below find the
  // data sets through info->linksInput.
  info->linksInput = NodrixIDSGraph_Create(info, nodes, links, &rc);
  if (info->linksInput == nullptr) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "NodrixIDSGraph_Create");
    return rc;
  }
  rc = Nodrix_ReadData_Links(info);
  if (rc < 0 && info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_ReadData_Links");
  return rc;
}

int32_t Nodrix_ReadData_Links(NodrixInfo* info) {
  NodrixIDSGraph* in = info->linksInput;
  const GraphApi* g = Api(info);
  Role roles[kLinkRoles];
  DsRead read(info, in->links, roles, kLinkRoles);

  // Roles: WEIGHT2 of CENTRALITY first, then DATA_LINKS_VAR, then the names.
  int32_t* refs[kLinkRoles];
  // The references are copied so that CENTRALITY's WEIGHT2 reference can replace the weight2 one
  // without touching the list given with DATA_LINKS_VAR.
  for (int r = 0; r < kLinkRoles; ++r) refs[r] = info->linksVarRefs[r];
  if (info->weight2VarRef != nullptr) refs[kWeight2] = info->weight2VarRef;
  int32_t rc = read.FindRoles(refs, kLinkNames);
  if (rc < 0) return rc;

  for (int r = 0; r < kLinkRoles; ++r) {
    if (!read.Has(r)) continue;
    // Each label role sets labelLength to the larger of its size and the size so far: 8 for a
    // numeric label, length + 1 for a character one. With $12 and $20 labels it ends at 21.
    if (r == kFromLabel || r == kToLabel) {
      const int32_t len = roles[r].numeric() ? 8 : roles[r].desc->length + 1;
      if (len > in->labelLength) in->labelLength = len;
    } else if (!roles[r].numeric()) {
      // Every role other than the two labels must be numeric.
      return NotNumeric(read, r, "links", roles[r].desc);
    }
  }
  // Labels count only when both ends are labels, and ids only when both are ids; a lone from_label
  // or from_id counts for neither.
  const bool byLabel = read.Has(kFromLabel) && read.Has(kToLabel);
  const bool byId = read.Has(kFromId) && read.Has(kToId);
  // Both labels must have the same type, since one label map holds them.
  if (byLabel && roles[kFromLabel].numeric() != roles[kToLabel].numeric()) return Message(44);
  // When both pairs are present, the slot-45 note is printed and the labels win, because the row
  // loop tests byLabel first.
  if (byLabel && byId) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[45]);
  if (!byLabel && !byId) {
    char header[1600];
    // The count 4 limits the padding hint to the four end-point names, from_id through to_label.
    DescribeHeader(read, kLinkNames, 4, "Name the columns from_id and to_id (node numbers) or from_label and "
                   "to_label (node labels), in any case, or name them with DATA_LINKS_VAR", header, sizeof header);
    return Message(43, header);
  }
  bool charLabels = byLabel && !roles[kFromLabel].numeric();
  // from_id ... upper; the cluster_id role names no output variable.
  if ((rc = KeepDescs(info, roles, kClusterId, &info->linksVarDescs)) < 0) return rc;

  in->hasLinkWeights = read.Has(kWeight);
  // The presence of weight, weight2, lower and upper goes into parameters 25 to 28 in that order;
  // the first failing setter stops the others.
  if ((rc = SetParm(info, 25, read.Has(kWeight))) < 0 || (rc = SetParm(info, 26, read.Has(kWeight2))) < 0 ||
      (rc = SetParm(info, 27, read.Has(kLower))) < 0 || (rc = SetParm(info, 28, read.Has(kUpper))) < 0)
    return rc;

  int64_t obs = 0;
  if ((rc = Observations(info, in->links, &obs)) < 0) return rc;

  // The nodes data set creates the thin graph; else it is made here.
  int32_t labelsFromNodes = 0;
  if (in->nodes != nullptr) {
    // A DATA_LINKS of a header only holds no label: its empty columns read as
    // numeric, so they say nothing of the labels, which are those of DATA_NODES.
    const bool noLinks = obs == 0 && byLabel;
    if (noLinks) in->labelLength = 0;
    // before keeps the links' label length so the nodes reader cannot shrink it: labels longer
    // than DATA_NODES holds are refused with slot 3.
    const int32_t before = in->labelLength;
    rc = Nodrix_ReadData_Nodes(info, obs, in->nodes, &labelsFromNodes);
    if (rc < 0) return rc;
    if (in->labelLength < before) return Message(3);
    // With no rows, the label type comes from DATA_NODES: node modes 3 and 5 hold character
    // labels.
    if (noLinks && labelsFromNodes) charLabels = in->nodeMode == 3 || in->nodeMode == 5;
  } else {
    int32_t status = QV_OK;
    // Without DATA_NODES the thin graph starts with 0 nodes and room for one link per observation.
    info->thin = g->QVGR_GraphThin_Create2(info->graphParms, 0, Capacity(obs), &status);
    if (info->thin == nullptr || status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphThin_Create2");
  }

  // linkMode is 3 for character labels, 2 for numeric labels and 1 for ids.
  in->linkMode = charLabels ? 3 : byLabel ? 2 : 1;
  // Node modes, as the nodes reader sets them: 1 is ids alone, 2 numeric labels, 3 character
  // labels, 4 ids with numeric labels, and 5 ids with character labels. Each link mode needs a
  // node mode that holds the same kind of key.
  if (in->nodeMode != -1) {
    if (!byLabel && in->nodeMode != 1 && in->nodeMode != 4 && in->nodeMode != 5) return Message(48);
    if (charLabels && in->nodeMode != 3 && in->nodeMode != 5) return Message(46);
    if (byLabel && !charLabels && in->nodeMode != 2 && in->nodeMode != 4) return Message(47);
  }
  const bool useNodeLabels = byLabel && labelsFromNodes;
  // Without labels from DATA_NODES, the links build their own label map.
  if (byLabel && !useNodeLabels) {
    if ((rc = SetParm(info, 23, in->labelLength)) < 0) return rc;
    int32_t status = QV_OK;
    // The map starts at one fifth of the rows, but never below 100: 1000 rows give 200, and 300
    // rows give 100.
    const int32_t cap = Capacity(obs / 5 > 100 ? obs / 5 : 100);
    GraphNodeLabels* labels =
        g->QVGR_GraphNodeLabels_Create(info->binding->instance, cap, in->labelLength, charLabels ? 1 : 2, &status);
    if (labels == nullptr || status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphNodeLabels_Create");
    // A label map already on the thin graph is freed and replaced, so the links' map is the only
    // one left.
    if (info->thin->labels != nullptr && info->thin->labels != labels) (void)g->QVGR_GraphNodeLabels_Free(info->thin->labels);
    info->thin->labels = labels;
  }

  // Character labels bound into buffers as long as the label map's labels.
  if ((rc = read.Bind(in->labelLength + 1)) < 0) return rc;
  if (info->logLevel > 1) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[40], static_cast<long long>(obs));

  const bool nonNegative = Nodrix_NeedNonNegativeWeights(info);
  const bool summaryLengths =
      info->doSummary && (info->summaryParms.shortPaths != 0 || info->summaryParms.approxDiameter != 0);
  const bool lengths = info->doShortPath || info->centrClose || info->centrBetween || summaryLengths;
  // A weight that is absent reads as 1 and a missing one as 0; only present weights are checked
  // below.
  auto weightOf = [&](int r) -> double {
    if (!read.Has(r)) return 1.0;
    const double w = roles[r].value;
    return Nodrix_IsMissing(w) ? 0.0 : w;
  };
  for (int32_t j = 0;; ++j) {
    const int32_t more = read.Next();
    if (more < 0) return more;
    if (more == 0) break;
    const double weight = weightOf(kWeight), weight2 = weightOf(kWeight2);
    for (int r : {kWeight, kWeight2}) {
      const double w = r == kWeight ? weight : weight2;
      if (!read.Has(r)) continue;
      // The test uses the converted weight, so a missing weight (0) is never refused as negative.
      // The message shows the value as read.
      if (nonNegative && w < -1e-10) return BadWeight(info, 0, roles[r].desc, j + 1, roles[r].value);
      // Near zero counts against the largest weight, checked once all are read.
      if (info->doCommunity && w == 0) return BadWeight(info, 1, roles[r].desc, j + 1, w);
      // The path searches read the second weight when there is one.
      const bool length = r == (read.Has(kWeight2) ? kWeight2 : kWeight);
      // When weight2 is present, only weight2 is held to the 1e20 limit: weight 1e25 with weight2
      // 3 passes.
      if (lengths && length && !(w < 1e20)) return BadWeight(info, 2, roles[r].desc, j + 1, w);
    }
    // lower is 0 when absent or missing. upper is 1e20 when absent and 0 when missing, so a
    // missing upper bound closes the link rather than opening it.
    const double lower = read.Has(kLower) && !Nodrix_IsMissing(roles[kLower].value) ? roles[kLower].value : 0.0;
    const double upper = !read.Has(kUpper)                     ? 1e20
                         : Nodrix_IsMissing(roles[kUpper].value) ? 0.0
                                                                 : roles[kUpper].value;
    if (byLabel) {
      // A missing label would become one node that every such row shares.
      for (int r : {kFromLabel, kToLabel}) {
        // For character labels, an empty string after CutBlanks means the value was empty or all
        // blanks.
        const bool missing = charLabels ? roles[r].text[0] == '\0' : Nodrix_IsMissing(roles[r].value);
        if (missing) return MissingLabel(roles[r].desc, j + 1);
      }
      const void* from = charLabels ? static_cast<const void*>(roles[kFromLabel].text) : &roles[kFromLabel].value;
      const void* to = charLabels ? static_cast<const void*>(roles[kToLabel].text) : &roles[kToLabel].value;
      if (useNodeLabels) {
        // AddLinkUseLabel finds the ends among the labels DATA_NODES gave, while AddLinkByLabel
        // adds the labels to the links' own map.
        rc = g->QVGR_GraphThin_AddLinkUseLabel(info->thin, from, to, weight, weight2, lower, upper);
        if (rc != QV_OK) return NodrixInfo_EngineFail(info, rc, "QVGR_GraphThin_AddLinkUseLabel");
      } else {
        rc = g->QVGR_GraphThin_AddLinkByLabel(info->thin, from, to, weight, weight2, lower, upper);
        if (rc != QV_OK) return NodrixInfo_EngineFail(info, rc, "QVGR_GraphThin_AddLinkByLabel");
      }
      continue;
    }
    const double fromV = roles[kFromId].value, toV = roles[kToId].value;
    // A missing end id is refused with slot 10, before the whole-number test, which a NaN would
    // fail anyway.
    if (Nodrix_IsMissing(fromV) || Nodrix_IsMissing(toV)) return Message(10, j + 1);
    for (int r : {kFromId, kToId})
      if (Fractional(roles[r].value)) return FractionalId("DATA_LINKS", roles[r].desc, j + 1, roles[r].value);
    const int32_t from = Nodrix_DoubleToInt(fromV), to = Nodrix_DoubleToInt(toV);
    if (in->nodes != nullptr) {
      // With DATA_NODES, every id must name one of its nodeCount nodes, or the row is refused with
      // slot 13.
      if (from < 0 || from >= in->nodeCount || to < 0 || to >= in->nodeCount) return Message(13);
    } else {
      // Ids become node numbers: a negative one, or one past the engine's
      // range, names its variable.
      for (int r : {kFromId, kToId}) {
        const int32_t id = r == kFromId ? from : to;
        if (id < 0 || id == INT32_MAX)
          return Message(6, static_cast<int>(roles[r].desc->nameLen), roles[r].desc->name, roles[r].value, j + 1);
      }
    }
    rc = g->QVGR_GraphThin_AddLinkWithBounds(info->thin, from, to, weight, weight2, lower, upper);
    if (rc != QV_OK) return NodrixInfo_EngineFail(info, rc, "QVGR_GraphThin_AddLinkWithBounds");
  }

  // The near-zero test needs every weight, so it runs only after the last row. It reads the
  // weights as the thin graph stored them.
  if (info->doCommunity) {
    for (int r : {kWeight, kWeight2}) {
      if (!read.Has(r)) continue;
      const GraphThin* thin = info->thin;
      const int32_t k = NearZeroRow(r == kWeight ? thin->weight : thin->weight2, thin->numLinks);
      if (k >= 0) return BadWeight(info, 3, roles[r].desc, k + 1, (r == kWeight ? thin->weight : thin->weight2)[k]);
    }
  }

  const int32_t nodes = g->QVGR_GraphThin_GetNumNodes(info->thin);
  if (info->logLevel > 0) {
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[41], nodes);
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[42], g->QVGR_GraphThin_GetNumLinks(info->thin));
  }
  // nodeCount now takes the thin graph's count, which the links may have raised above what
  // DATA_NODES set.
  in->nodeCount = nodes;
  // Cluster ids come from DATA_NODES, one per observation, and must cover every node of the graph;
  // slot 37 gives both counts.
  if (info->clusterIds != nullptr && info->clusterIdCount < nodes) return Message(37, info->clusterIdCount, nodes);
  if (charLabels) {
    NoteTrailingBlanks("DATA_LINKS", roles[kFromLabel]);
    NoteTrailingBlanks("DATA_LINKS", roles[kToLabel]);
  }
  // End's code is the reader's result, so a failure to end the read fails the call.
  return read.End();
}

int32_t Nodrix_ReadData_Nodes(NodrixInfo* info, int64_t linkCount, QvDataSet* nodes, int32_t* labelsPresent) {
  NodrixIDSGraph* in = info->linksInput;
  const GraphApi* g = Api(info);
  Role roles[kNodeRoles];
  DsRead read(info, nodes, roles, kNodeRoles);
  int32_t rc = read.FindRoles(info->nodesVarRefs, kNodeNames);
  if (rc < 0) return rc;

  int32_t labelLength = 0;
  for (int r = 0; r < kNodeRoles; ++r) {
    if (!read.Has(r)) continue;
    // The label size is 8 bytes for a numeric label and length + 1 for a character one, as on the
    // links side.
    if (r == kNodeLabel)
      labelLength = roles[r].numeric() ? 8 : roles[r].desc->length + 1;
    else if (!roles[r].numeric())
      return NotNumeric(read, r, "nodes", roles[r].desc);
  }
  // The descriptors of all four roles are kept for the writers.
  if ((rc = KeepDescs(info, roles, kNodeRoles, &info->nodesVarDescs)) < 0) return rc;
  const bool hasLabel = read.Has(kNodeLabel);
  const bool charLabels = hasLabel && !roles[kNodeLabel].numeric();
  *labelsPresent = hasLabel ? 1 : 0;
  if (read.Has(kNodeId))
    in->nodeMode = !hasLabel ? 1 : charLabels ? 5 : 4;
  else
    in->nodeMode = !hasLabel ? -1 : charLabels ? 3 : 2;
  // A label length from the links is adopted only when there is none; it must not be longer than
  // the nodes' own. Links at $20 (21) against nodes at $10 (11) are refused with slot 3.
  if (hasLabel) {
    if (in->labelLength == 0) in->labelLength = labelLength;
    if (labelLength < in->labelLength) return Message(3);
  }

  int64_t obs = 0;
  if ((rc = Observations(info, nodes, &obs)) < 0) return rc;
  // An empty DATA_NODES is refused with slot 39, and a count that does not fit int32 with slot 17.
  if (obs <= 0) return Message(39);
  if (obs >= INT32_MAX) return Message(17, static_cast<long long>(obs), 4LL);
  const int32_t count = static_cast<int32_t>(obs);

  // Parameter 22 takes the label type (1 for character, 2 for numeric), 23 the label size and 24
  // the node weights. They are set before the thin graph is made, so Create2 sees them.
  if (hasLabel && ((rc = SetParm(info, 22, charLabels ? 1 : 2)) < 0 || (rc = SetParm(info, 23, labelLength)) < 0))
    return rc;
  if (read.Has(kNodeWeight) && (rc = SetParm(info, 24, 1)) < 0) return rc;

  int32_t status = QV_OK;
  // A thin graph already made by the links-matrix reader gets the node weights and the label map
  // that it lacks; otherwise one is made with count nodes.
  if (info->thin != nullptr) {
    if (read.Has(kNodeWeight) && g->QVGR_GraphThin_GetNodeWeights(info->thin) == nullptr &&
        (status = g->QVGR_GraphThin_CreateNodeWeight(info->thin, count)) != QV_OK)
      return NodrixInfo_EngineFail(info, status, "QVGR_GraphThin_CreateNodeWeight");
    if (hasLabel && info->thin->labels == nullptr) {
      GraphNodeLabels* labels =
          g->QVGR_GraphNodeLabels_Create(info->binding->instance, count, labelLength, charLabels ? 1 : 2, &status);
      if (labels == nullptr || status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphNodeLabels_Create");
      info->thin->labels = labels;
    }
  } else {
    info->thin = g->QVGR_GraphThin_Create2(info->graphParms, count, Capacity(linkCount), &status);
    if (info->thin == nullptr || status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphThin_Create2");
  }
  // Either path must end with the label map and the node weights the roles need, or the read fails
  // with a plain error.
  if ((hasLabel && info->thin->labels == nullptr) ||
      (read.Has(kNodeWeight) && g->QVGR_GraphThin_GetNodeWeights(info->thin) == nullptr)) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(NODRX_RC_ERROR, "Nodrix_ReadData_Nodes");
    return NODRX_RC_ERROR;
  }

  // Per-node arrays: cluster ids (kept in the record), cluster counters and
  // the seen marks (returned to the pool at the end).
  struct Scratch {
    QvPool* pool;
    int32_t* seen = nullptr;
    int32_t* counter = nullptr;
    ~Scratch() {
      Free(pool, seen);
      Free(pool, counter);
    }
  } scratch{info->pool};
  if (read.Has(kNodeCluster)) {
    info->clusterIdCount = count;
    info->clusterIds = static_cast<int32_t*>(Alloc(info, sizeof(int32_t) * static_cast<size_t>(count)));
    scratch.counter = static_cast<int32_t*>(Alloc(info, sizeof(int32_t) * static_cast<size_t>(count)));
    // The zeroed allocation makes every cluster counter start at 0.
    if (info->clusterIds == nullptr || scratch.counter == nullptr) return NoMem(info);
  }
  scratch.seen = static_cast<int32_t*>(Alloc(info, sizeof(int32_t) * static_cast<size_t>(count)));
  if (scratch.seen == nullptr) return NoMem(info);
  if (info->logLevel > 1) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[32], static_cast<long long>(obs));

  if ((rc = read.Bind(labelLength + 1)) < 0) return rc;
  for (int32_t j = 0;; ++j) {
    const int32_t more = read.Next();
    if (more < 0) return more;
    if (more == 0) break;
    // Without an id role, the observation number is the node id.
    int32_t id = j;
    if (read.Has(kNodeId)) {
      if (Nodrix_IsMissing(roles[kNodeId].value)) return Message(8, j + 1);
      if (Fractional(roles[kNodeId].value))
        return FractionalId("DATA_NODES", roles[kNodeId].desc, j + 1, roles[kNodeId].value);
      id = Nodrix_DoubleToInt(roles[kNodeId].value);
    }
    if (id < 0 || id >= count) return Message(33, id);
    // seen[id]++ is nonzero only for an id already met. With count ids in 0..count-1 and no
    // repeats, every id appears exactly once: ids 0, 2, 2 fail at the third.
    if (scratch.seen[id]++ != 0) return Message(34, id);
    if (read.Has(kNodeCluster)) {
      if (Nodrix_IsMissing(roles[kNodeCluster].value)) return Message(8, j + 1);
      const int32_t c = Nodrix_DoubleToInt(roles[kNodeCluster].value);
      // A cluster must lie in 0..count-1. Too large is slot 36 and negative is slot 38.
      if (c >= count) return Message(36, c, count);
      if (c < 0) return Message(38, c);
      info->clusterIds[id] = c;
      ++scratch.counter[c];
    }
    if (read.Has(kNodeWeight)) {
      // A missing node weight is set as 0.
      const double w = Nodrix_IsMissing(roles[kNodeWeight].value) ? 0.0 : roles[kNodeWeight].value;
      if ((status = g->QVGR_GraphThin_SetNodeWeight(info->thin, id, w)) != QV_OK)
        return NodrixInfo_EngineFail(info, status, "QVGR_GraphThin_SetNodeWeight");
    }
    if (hasLabel) {
      // The label passes as the text buffer or as the address of the double, matching the map's
      // type set in parameter 22.
      const void* label = charLabels ? static_cast<const void*>(roles[kNodeLabel].text) : &roles[kNodeLabel].value;
      if ((status = g->QVGR_GraphNodeLabels_AddNode(info->thin->labels, label, id)) != QV_OK)
        return NodrixInfo_EngineFail(info, status, "QVGR_GraphNodeLabels_AddNode");
    }
  }

  // Every id 0..count-1 was seen once, so the nodes are the observations,
  // also when a repeated label left the highest id out of the label map.
  // A links matrix already holds its dimension of nodes: never fewer.
  if (info->thin->numNodes < count) info->thin->numNodes = count;
  in->nodeCount = info->thin->numNodes;
  if (read.Has(kNodeCluster)) {
    // top is the highest cluster used. Every cluster from 0 to top must hold a node: clusters {0,
    // 2} leave 1 empty and are refused with slot 35.
    int32_t top = -1;
    for (int32_t c = count - 1; c >= 0 && top < 0; --c)
      if (scratch.counter[c] != 0) top = c;
    for (int32_t c = 0; c <= top; ++c)
      if (scratch.counter[c] == 0) return Message(35, c);
  }
  if (charLabels) NoteTrailingBlanks("DATA_NODES", roles[kNodeLabel]);
  return read.End();
}

// ---------------------------------------------------------------- links matrix

namespace {

// An array of `n` roles from the pool, returned with its holder.
struct RoleArray {
  QvPool* pool;
  Role* roles = nullptr;
  RoleArray(NodrixInfo* info, int32_t n) : pool(info->pool) {
    // The pool gives raw memory, so each Role is constructed in place to get number 0 and null
    // pointers. The array is freed as a block because Role has nothing to destroy.
    roles = static_cast<Role*>(Alloc(info, sizeof(Role) * static_cast<size_t>(n)));
    if (roles != nullptr)
      for (int32_t k = 0; k < n; ++k) new (&roles[k]) Role();
  }
  ~RoleArray() { Free(pool, roles); }
};

// An array of `n` ints from the pool, returned with its holder.
struct IntArray {
  QvPool* pool;
  int32_t* p;
  // p may be null; callers test it before use.
  IntArray(NodrixInfo* info, int32_t n)
      : pool(info->pool), p(static_cast<int32_t*>(Alloc(info, sizeof(int32_t) * static_cast<size_t>(n)))) {}
  ~IntArray() { Free(pool, p); }
};

// The columns of a matrix data set: the variable list when given, else
// var1, var2, ... up to the first name that does not exist. Returns the
// column count (0: none) or a negative code.
int32_t MatrixColumns(NodrixInfo* info, DsRead& read, const NodrixList& list, int32_t* numbers) {
  if (list.count > 0) {
    // A given list is used as it stands; `numbers` must hold list.count entries, which each
    // caller's room provides.
    for (int32_t k = 0; k < list.count; ++k) numbers[k] = list.items[k];
    return list.count;
  }
  int32_t n = 0;
  // Columns stop at the first gap: var1, var2 and var4 give two columns.
  for (int32_t k = 1; k <= read.variables(); ++k) {
    char name[32];
    // The formatted text carries no NUL: its length is the result.
    const int32_t len = Nodrix_PI->QvProc_FormatText(name, sizeof name, "var%d", k);
    // A failed or empty format gives length 0 and ends the columns.
    const int32_t number = len > 0 ? read.Find(name, len) : 0;
    if (number <= 0) break;
    numbers[n++] = number;
  }
  (void)info;
  return n;
}

}  // namespace

int32_t Nodrix_ReadData_LinksMatrix(NodrixInfo* info, QvDataSet* ds) {
  const GraphApi* g = Api(info);
  int32_t rc = NODRX_RC_OK;
  info->linksInput = NodrixIDSGraph_Create(info, nullptr, nullptr, &rc);
  if (info->linksInput == nullptr) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "NodrixIDSGraph_Create");
    return rc;
  }
  // Every entry of the matrix is a weight, so the graph always has link weights.
  info->linksInput->hasLinkWeights = 1;

  // Room for every variable of the data set (a given list holds no more).
  int32_t nvars = 0;
  if ((rc = Nodrix_PI->xvallvr(ds, &nvars)) < 0) return HostFail(info, rc, "xvallvr");
  // The room is the larger of the variable count and the list length, plus one.
  const int32_t room = (nvars > info->linksMatrixVarList.count ? nvars : info->linksMatrixVarList.count) + 1;
  RoleArray holder(info, room);
  IntArray numbersHolder(info, room);
  int32_t* numbers = numbersHolder.p;
  if (holder.roles == nullptr || numbers == nullptr) return NoMem(info);

  // holder is declared before read, so read is destroyed first and frees each role's descriptor
  // and text while the role array still exists.
  DsRead read(info, ds, holder.roles, room);
  if ((rc = read.Start()) < 0) return rc;
  const int32_t cols = MatrixColumns(info, read, info->linksMatrixVarList, numbers);
  if (cols < 0) return cols;
  // No columns means no matrix, which is refused with slot 23.
  if (cols == 0) return Message(23);
  for (int32_t k = 0; k < cols; ++k) {
    if ((rc = read.Describe(k, numbers[k])) < 0) return rc;
    if (!holder.roles[k].numeric()) return NotNumeric(read, k, "links matrix", holder.roles[k].desc);
  }

  int64_t obs = 0;
  if ((rc = Observations(info, ds, &obs, "xvgete")) < 0) return rc;
  // The matrix must be square: as many observations as columns. Slot 24 shows the count clamped to
  // int.
  if (obs != cols) return Message(24, static_cast<int>(obs > INT32_MAX ? INT32_MAX : obs), cols);
  if ((rc = SetParm(info, 25, 1)) < 0) return rc;
  int32_t status = QV_OK;
  // cols * cols is computed in 64 bits and then clamped: 50000 columns would give 2.5e9 and become
  // INT32_MAX.
  info->thin = g->QVGR_GraphThin_Create2(info->graphParms, 0, Capacity(static_cast<int64_t>(cols) * cols), &status);
  if (info->thin == nullptr || status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphThin_Create2");
  if (info->logLevel >= 2) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[25], static_cast<long long>(obs));

  // Every column role is numeric, so minText 0 does not matter. Slots past the columns are absent
  // and are skipped.
  if ((rc = read.Bind(0)) < 0) return rc;
  const bool nonNegative = Nodrix_NeedNonNegativeWeights(info);
  for (int32_t i = 0;; ++i) {
    const int32_t more = read.Next();
    if (more < 0) return more;
    if (more == 0) break;
    // Entry (i, j) becomes a link from i to j with weight2 0. A missing entry counts as 0. The
    // negative test runs before the skip, and a zero entry makes no link.
    for (int32_t j = 0; j < cols; ++j) {
      double w = holder.roles[j].value;
      if (Nodrix_IsMissing(w)) w = 0.0;
      if (nonNegative && w < -1e-10) return Message(5);
      if (w == 0.0) continue;
      if ((status = g->QVGR_GraphThin_AddLink(info->thin, i, j, w, 0.0)) != QV_OK)
        return NodrixInfo_EngineFail(info, status, "QVGR_GraphThin_AddLink");
    }
  }
  // Every row and column is a node, also a trailing one without links.
  info->thin->numNodes = cols;
  if (info->logLevel >= 1) {
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[26], cols);
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[27], g->QVGR_GraphThin_GetNumLinks(info->thin));
  }
  // The node count is the dimension, whatever links were added.
  info->linksInput->nodeCount = cols;
  return read.End();
}

// ---------------------------------------------------------------- node subset

namespace {

enum SubRole { kSubId, kSubLabel, kSubSource, kSubSink, kSubReach, kSubCentr, kSubRoles };
constexpr const char* kSubNames[kSubRoles] = {"id", "label", "source", "sink", "reach", "centr"};

bool ModeIn(int32_t mode, std::initializer_list<int32_t> allowed) {
  for (int32_t m : allowed)
    if (mode == m) return true;
  return false;
}

}  // namespace

int32_t Nodrix_ReadData_NodeSub(NodrixInfo* info, QvDataSet* ds) {
  const GraphApi* g = Api(info);
  // The label map is taken before the read, from the full graph or else the thin graph. A null map
  // makes every label lookup below fail.
  GraphNodeLabels* labels = NodrixInfo_NodeLabels(info->binding->instance, info->graph, info->thin);
  int32_t rc = NODRX_RC_OK;
  info->nodeSubset = NodrixIDSNodeSub_Create(info, ds, &rc);
  if (info->nodeSubset == nullptr) {
    Nodrix_ReportRc(rc, "NodrixIDSNodeSub_Create");
    return rc;
  }
  NodrixIDSNodeSub* sub = info->nodeSubset;
  Role roles[kSubRoles];
  DsRead read(info, ds, roles, kSubRoles);
  // Subset roles are found by their default names only.
  if ((rc = read.FindRoles(nullptr, kSubNames)) < 0) return rc;
  // Every role except label must be numeric.
  for (int r = 0; r < kSubRoles; ++r)
    if (read.Has(r) && r != kSubLabel && !roles[r].numeric()) return NotNumeric(read, r, "nodes subset", roles[r].desc);

  const bool byId = read.Has(kSubId);
  if (byId && read.Has(kSubLabel)) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[55]);
  if (!byId && !read.Has(kSubLabel)) {
    char header[1600];
    DescribeHeader(read, kSubNames, 2, "Name the node column id (node numbers) or label (node labels), in any case",
                   header, sizeof header);
    return Message(54, header);
  }
  // REACH needs the reach column unless each source is reached by itself, and the degree,
  // closeness and betweenness metrics need the centr column.
  if (info->doReach && !info->reachEachSource && !read.Has(kSubReach)) return Message(11);
  if ((info->centrDegree || info->centrClose || info->centrBetween) && !read.Has(kSubCentr)) return Message(12);
  // A subset that marks nothing is refused with slot 56.
  if (!read.Has(kSubSource) && !read.Has(kSubSink) && !read.Has(kSubReach) && !read.Has(kSubCentr)) return Message(56);

  const NodrixIDSGraph* in = info->linksInput;
  // Without a links input both modes are -1, which only a subset by id accepts.
  const int32_t nodeMode = in ? in->nodeMode : -1, linkMode = in ? in->linkMode : -1;
  if (byId) {
    // Subset mode 1 is ids, 2 numeric labels and 3 character labels. Each needs node and link
    // modes that hold the same kind of key.
    sub->subsetMode = 1;
    if (!ModeIn(nodeMode, {1, 4, 5, -1})) return Message(58);
    if (!ModeIn(linkMode, {1, 4, 5, -1})) return Message(59);
  } else if (info->dataNodes == nullptr) {
    // Subset labels are looked up among the labels of DATA_NODES.
    Nodrix_PI->QvProc_PrintMessage(
        "%1zThe DATA_NODES_SUB data set names its nodes by %s label, and such a subset needs a DATA_NODES data set "
        "with a LABEL variable of that type, but the call gives no DATA_NODES. Give DATA_NODES=, or name the subset "
        "nodes by ID.",
        roles[kSubLabel].numeric() ? "numeric" : "character");
    return NODRX_RC_ERROR;
  } else if (roles[kSubLabel].numeric()) {
    sub->subsetMode = 2;
    if (!ModeIn(nodeMode, {2, 4})) return Message(60);
    if (!ModeIn(linkMode, {2, 4})) return Message(62);
  } else {
    sub->subsetMode = 3;
    if (!ModeIn(nodeMode, {3, 5})) return Message(61);
    if (!ModeIn(linkMode, {3, 5})) return Message(63);
  }

  int64_t obs = 0;
  if ((rc = Observations(info, ds, &obs)) < 0) return rc;
  // Unlike DATA_NODES, an empty subset is allowed: slot 51 notes it below.
  if (obs >= INT32_MAX) return Message(17, static_cast<long long>(obs), 4LL);
  const int32_t count = static_cast<int32_t>(obs);
  sub->count = count;
  // With count 0 the size is 0, which Alloc turns into one byte.
  const size_t bytes = sizeof(int32_t) * static_cast<size_t>(count);
  sub->nodeIds = static_cast<int32_t*>(Alloc(info, bytes));
  sub->centrNodes = static_cast<int32_t*>(Alloc(info, bytes));
  if (sub->nodeIds == nullptr || sub->centrNodes == nullptr) return NoMem(info);
  // The marker arrays follow the role order. id and label have no array, and an array is allocated
  // only for a role present.
  int32_t** markers[kSubRoles] = {nullptr, nullptr, &sub->source, &sub->sink, &sub->reach, &sub->centr};
  for (int r = kSubSource; r < kSubRoles; ++r)
    if (read.Has(r) && (*markers[r] = static_cast<int32_t*>(Alloc(info, bytes))) == nullptr) return NoMem(info);
  if (info->logLevel > 1) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[50], static_cast<long long>(obs));
  if (count == 0) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[51]);

  // Without a links input nodeCount is -1, so every id fails the range test with slot 53.
  const int32_t nodeCount = in ? in->nodeCount : -1;
  // Character labels are bound with the links' label size plus one, as long as the map's labels.
  if ((rc = read.Bind((in ? in->labelLength : 0) + 1)) < 0) return rc;
  // The loop is bounded by the observation count; an early end of data leaves the remaining
  // entries zero.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t more = read.Next();
    if (more < 0) return more;
    if (more == 0) break;
    int32_t node = -1;
    if (byId) {
      if (Nodrix_IsMissing(roles[kSubId].value)) return Message(8, i + 1);
      if (Fractional(roles[kSubId].value))
        return FractionalId("DATA_NODES_SUB", roles[kSubId].desc, i + 1, roles[kSubId].value);
      node = Nodrix_DoubleToInt(roles[kSubId].value);
      if (node < 0 || node >= nodeCount) return Message(53);
    } else {
      const void* label = sub->subsetMode == 3 ? static_cast<const void*>(roles[kSubLabel].text)
                                               : &roles[kSubLabel].value;
      int32_t status = QV_OK;
      node = labels ? g->QVGR_GraphNodeLabels_GetNodeId(labels, label, &status) : -1;
      // A negative id from the lookup means the label is not in the map, and the row is refused
      // with slot 52.
      if (node < 0) return Message(52);
    }
    sub->nodeIds[i] = node;
    for (int r = kSubSource; r < kSubRoles; ++r) {
      if (!read.Has(r)) continue;
      // A missing mark counts as 0. reach must be at least 0 and not INT32_MAX (slot 21), while
      // source, sink and centr must be 0 or 1.
      const double v = Nodrix_IsMissing(roles[r].value) ? 0.0 : roles[r].value;
      const int32_t mark = Nodrix_DoubleToInt(v);
      if (r == kSubReach && mark == INT32_MAX) return Message(21, i + 1);
      if (r == kSubReach ? mark < 0 : (mark != 0 && mark != 1)) return Message(57, kSubNames[r], i + 1);
      (*markers[r])[i] = mark;
      // centr = 1 lists the node. There is one entry at most per observation, so centrCount never
      // exceeds count.
      if (r == kSubCentr && mark == 1) sub->centrNodes[sub->centrCount++] = node;
    }
  }
  // No node marked is read as every node, by every metric alike.
  if (read.Has(kSubCentr) && sub->centrCount == 0 && NodrixInfo_AnyCentrality(info))
    Nodrix_PI->QvProc_PrintMessage(
        "%2zThe centr variable of DATA_NODES_SUB marks no node (no value is 1): the centrality metrics are computed "
        "and written for every node.");
  if (!byId) NoteTrailingBlanks("DATA_NODES_SUB", roles[kSubLabel]);
  return read.End();
}

// ---------------------------------------------------------------- matrix and EM

int32_t Nodrix_ReadData_Matrix(NodrixInfo* info, QvDataSet* ds) {
  VelmarInst* inst = info->binding->instance;
  int32_t rc = NODRX_RC_OK;
  int32_t nvars = 0;
  if ((rc = Nodrix_PI->xvallvr(ds, &nvars)) < 0) return HostFail(info, rc, "xvallvr");
  const int32_t ids = info->lapIdList.count > 0 ? info->lapIdList.count : 0;
  // The id variables get slots after the columns, so the room is the larger of the variable count
  // and the list length, plus the ids, plus one.
  const int32_t room = (nvars > info->matrixVarList.count ? nvars : info->matrixVarList.count) + ids + 1;
  RoleArray holder(info, room);
  IntArray numbersHolder(info, room);
  int32_t* numbers = numbersHolder.p;
  if (holder.roles == nullptr || numbers == nullptr) return NoMem(info);

  DsRead read(info, ds, holder.roles, room);
  if ((rc = read.Start()) < 0) return rc;
  const int32_t cols = MatrixColumns(info, read, info->matrixVarList, numbers);
  if (cols < 0) return cols;
  if (cols == 0) return Message(23);
  for (int32_t k = 0; k < cols; ++k) {
    if ((rc = read.Describe(k, numbers[k])) < 0) return rc;
    if (!holder.roles[k].numeric()) return NotNumeric(read, k, "matrix", holder.roles[k].desc);
  }
  // The assignment writer names the columns after these.
  if ((rc = KeepDescs(info, holder.roles, cols, &info->matrixVarDescs)) < 0) return rc;
  // The id variables: numeric ones after the columns, character ones into
  // buffers of the longest length.
  int32_t numericIds = 0, charIds = 0, charLength = 1;
  for (int32_t k = 0; k < ids; ++k) {
    if ((rc = read.Describe(cols + k, info->lapIdList.items[k])) < 0) return rc;
    const Role& role = holder.roles[cols + k];
    if (role.numeric()) {
      ++numericIds;
    } else {
      ++charIds;
      if (role.desc->length + 1 > charLength) charLength = role.desc->length + 1;
    }
  }

  int64_t obs = 0;
  if ((rc = Observations(info, ds, &obs)) < 0) return rc;
  // The product is computed in 64 bits: 50000 rows by 50000 columns fail here instead of wrapping.
  if (obs >= INT32_MAX || obs * cols >= INT32_MAX) return Message(17, static_cast<long long>(obs), static_cast<long long>(cols));
  const int32_t rows = static_cast<int32_t>(obs);

  // The bindings go straight into the vars record: values first, then numeric ids after the
  // columns, then character ids.
  if ((rc = read.Open()) < 0) return rc;
  info->matrixVarNames = NodrixDSVars_Create(info, cols + numericIds, charIds, charLength, &rc);
  if (info->matrixVarNames == nullptr) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "NodrixDSVars_Create");
    return rc;
  }
  NodrixDSVars* vars = info->matrixVarNames;
  for (int32_t k = 0, n = cols, c = 0; k < cols + ids; ++k) {
    const Role& role = holder.roles[k];
    if (k < cols)
      rc = read.BindTo(k, &vars->values[k], 8, QV_VAR_NUMERIC);
    else if (role.numeric())
      rc = read.BindTo(k, &vars->values[n++], 8, QV_VAR_NUMERIC);
    else
      rc = read.BindTo(k, vars->chars[c++], role.desc->length + 1, QV_VAR_CHARACTER);
    if (rc < 0) return rc;
  }
  if ((rc = read.Close()) < 0) return rc;
  // The open handle moves to info. Rows are read below with xvget on it, and read's destructor no
  // longer ends it.
  info->matrixReadHandle = read.Release();

  int32_t status = QV_OK;
  // lapAlgorithm 1 makes the linear-assignment object and 2 the core; any other value makes
  // neither, and lapRows may then be null.
  if (info->lapAlgorithm == 1) {
    info->lap = inst->api->linearAssignApi->QVGR_GraphLinearAssign_Create(inst, 0, rows, cols, &status);
    if (info->lap == nullptr || status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphLinearAssign_Create");
  } else if (info->lapAlgorithm == 2) {
    // The engine's log text is quieted during creation when LOGLEVEL is below 1.
    const ProcLogQuietText quiet(inst->api->VelmarInst_GetLogHandler(inst), info->logLevel < 1);  // its sizes
    info->lapCore = inst->api->linearAssignApi->QVGR_GraphLAP_Create(inst, 0, 0, rows, cols, &status);
    if (info->lapCore == nullptr || status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphLAP_Create");
  }
  // The assignment's own cost rows receive the values: the table is held once.
  double** lapRows = Nodrix_LapView(info).costRows;

  const GenMatrixApi* gm = inst->api->matrixApi;
  int32_t* rowCols = nullptr;
  double* rowValues = nullptr;
  // The holder keeps references to the two pointers, so buffers allocated later are freed on every
  // return.
  struct RowBuffers {
    QvPool* pool;
    int32_t*& c;
    double*& v;
    ~RowBuffers() {
      Free(pool, c);
      Free(pool, v);
    }
  } rowHolder{info->pool, rowCols, rowValues};
  if (info->doEigenvector) {
    info->eigenMatrix = gm->QVGR_GenMatrix_Create(inst, 1, 0, cols, 0, nullptr, nullptr, nullptr, nullptr, &status);
    if (info->eigenMatrix == nullptr || status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GenMatrix_Create");
    // The reserve guesses 5% nonzeros: 200 rows by 100 columns reserve 1000.
    if ((status = gm->QVGR_GenMatrix_Reserve(info->eigenMatrix, rows,
                                             Nodrix_DoubleToInt(cols * 0.05 * rows))) != QV_OK)
      return NodrixInfo_EngineFail(info, status, "QVGR_GenMatrix_Reserve");
    rowCols = static_cast<int32_t*>(Alloc(info, sizeof(int32_t) * static_cast<size_t>(cols)));
    rowValues = static_cast<double*>(Alloc(info, sizeof(double) * static_cast<size_t>(cols)));
    if (rowCols == nullptr || rowValues == nullptr) return NoMem(info);
  }
  if (info->logLevel > 1) Nodrix_PI->QvProc_PrintMessage(NodrixMessages[28], static_cast<long long>(obs));

  for (int32_t i = 0; i < rows; ++i) {
    const int32_t rcGet = Nodrix_PI->xvget(info->matrixReadHandle, 0);
    // An early end of data stops the loop, leaving the rows not read as they were.
    if (rcGet == QV_DS_COND_EOF) break;
    if (rcGet < 0) return HostFail(info, rcGet, "XVGET");
    if (info->eigenMatrix != nullptr) {
      // Every nonzero enters the row, however small: smallness is relative
      // to the matrix's largest entry, which the solver allows for.
      int32_t n = 0;
      for (int32_t j = 0; j < cols; ++j) {
        const double v = Nodrix_IsMissing(vars->values[j]) ? 0.0 : vars->values[j];
        if (v != 0.0) {
          rowCols[n] = j;
          rowValues[n++] = v;
        }
      }
      if ((status = gm->QVGR_GenMatrix_AddRow(info->eigenMatrix, n, rowCols, rowValues)) != QV_OK)
        return NodrixInfo_EngineFail(info, status, "QVGR_GenMatrix_AddRow");
    }
    // Each cost row takes the whole row of values as read, missing values included, unlike the
    // eigenvector rows, where they become 0.
    if (lapRows != nullptr) std::memcpy(lapRows[i], vars->values, sizeof(double) * cols);
  }
  if (info->logLevel > 0) {
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[29], cols);
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[30], rows);
  }
  if (info->eigenMatrix != nullptr)
    Nodrix_PI->QvProc_PrintMessage(NodrixMessages[31], gm->QVGR_GenMatrix_GetNumNonzeros(info->eigenMatrix));
  return NODRX_RC_OK;
}

namespace {

// Variable `number` of an EM data set, observation by observation: each
// value (missing as read) goes to use(index, value).
template <typename Use>
int32_t ReadEmValues(NodrixInfo* info, QvDataSet* ds, int32_t number, int32_t count, Use use) {
  Role role;
  DsRead read(info, ds, &role, 1);
  int32_t rc = read.Start();
  if (rc < 0) return rc;
  // Without a variable number the role stays absent. The read then returns OK at once, and the
  // costs stay as they were.
  if (number > 0 && (rc = read.Describe(0, number)) < 0) return rc;
  if (!read.Has(0)) return NODRX_RC_OK;
  // The EM variable must be numeric.
  if (!role.numeric()) return NotNumeric(read, 0, "EM", role.desc);
  if ((rc = read.Bind(0)) < 0) return rc;
  for (int32_t i = 0; i < count; ++i) {
    // NextRaw is used because the value goes straight to `use`, with no trimming.
    const int32_t more = read.NextRaw();
    if (more < 0) {
      if (info->dbgLevel >= 1) Nodrix_ReportRc(more, "xvget");
      return more;
    }
    if (more == 0) break;
    use(i, role.value);
  }
  return read.End();
}

}  // namespace

int32_t Nodrix_ReadData_LapEM(NodrixInfo* info) {
  VelmarInst* inst = info->binding->instance;
  int64_t tests = 0, controls = 0;
  int32_t rc = Observations(info, info->dataEmTest, &tests);
  if (rc < 0) return rc;
  if ((rc = Observations(info, info->dataEmControl, &controls, "xvgete")) < 0) return rc;
  // tests * controls is computed in 64 bits and must stay below INT32_MAX.
  if (tests >= INT32_MAX || controls >= INT32_MAX || tests * controls >= INT32_MAX)
    return Message(17, static_cast<long long>(tests), static_cast<long long>(controls));
  const int32_t rows = static_cast<int32_t>(tests), cols = static_cast<int32_t>(controls);
  int32_t status = QV_OK;
  const GraphLinearAssignApi* la = inst->api->linearAssignApi;
  // lapAlgorithm 2 makes the core; any other value makes the linear-assignment object.
  if (info->lapAlgorithm == 2) {
    const ProcLogQuietText quiet(inst->api->VelmarInst_GetLogHandler(inst), info->logLevel < 1);  // its sizes
    info->lapCore = la->QVGR_GraphLAP_Create(inst, 0, 0, rows, cols, &status);
    if (info->lapCore == nullptr || status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphLAP_Create");
  } else {
    info->lap = la->QVGR_GraphLinearAssign_Create(inst, 0, rows, cols, &status);
    if (info->lap == nullptr || status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphLinearAssign_Create");
  }
  // Test must be read before Control, because Control reads the test values already placed in the
  // costs.
  if ((rc = Nodrix_ReadData_LapEM_Test(info)) < 0) return rc;
  return Nodrix_ReadData_LapEM_Control(info);
}

// Row i of the costs takes test value i in every column ...
int32_t Nodrix_ReadData_LapEM_Test(NodrixInfo* info) {
  const NodrixLapView lap = Nodrix_LapView(info);
  return ReadEmValues(info, info->dataEmTest, info->emVarTest, lap.numRows, [&](int32_t i, double v) {
    // Test value 3 with 4 columns fills row i with 3, 3, 3, 3.
    std::fill(lap.costRows[i], lap.costRows[i] + lap.numCols, v);
  });
}

// ... and column j becomes its distance to control value j: the absolute
// difference is the one operation defined for EM pairs. A missing value on
// either side leaves the pair missing (forbidden), never a NaN cost.
int32_t Nodrix_ReadData_LapEM_Control(NodrixInfo* info) {
  const NodrixLapView lap = Nodrix_LapView(info);
  const double missing = Nodrix_PI->missingValue;
  return ReadEmValues(info, info->dataEmControl, info->emVarControl, lap.numCols, [&](int32_t j, double v) {
    const bool vMissing = Nodrix_IsMissing(v);
    for (int32_t i = 0; i < lap.numRows; ++i) {
      double& c = lap.costRows[i][j];
      // Test 3 against control 5 leaves a cost of 2. A missing value on either side gives the
      // host's missing value.
      c = vMissing || Nodrix_IsMissing(c) ? missing : std::fabs(c - v);
    }
  });
}

// ---------------------------------------------------------------- input phase

int32_t Nodrix_ReadGraphInput(NodrixInfo* info) {
  // Parameters are made here when none exist, so the readers can always set values on them.
  if (info->graphParms == nullptr) {
    // Nodrix_CreateGraphParms normally made them with the requests' ids.
    int32_t status = QV_OK;
    info->graphParms = Api(info)->QVGR_GraphParms_Create(info->binding->instance, &status);
    if (info->graphParms == nullptr || status != QV_OK) return NodrixInfo_EngineFail(info, status, "QVGR_GraphParms_Create");
  }
  int32_t rc = NODRX_RC_OK;
  // DATA_LINKS wins: the matrix is read only when there is no DATA_LINKS. With neither, nothing is
  // read and the result is OK.
  if (info->dataLinks != nullptr) {
    rc = Nodrix_ReadData_Graph(info, info->dataNodes, info->dataLinks);
    if (rc < 0) {
      if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_ReadData_Graph");
      return rc;
    }
    Nodrix_TimeMark(info, "Nodrix_ReadData_Graph");
    return rc;
  }
  if (info->dataLinksMatrix == nullptr) return rc;
  rc = Nodrix_ReadData_LinksMatrix(info, info->dataLinksMatrix);
  if (rc < 0) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_ReadData_LinksMatrix");
    return rc;
  }
  Nodrix_TimeMark(info, "Nodrix_ReadData_LinksMatrix");
  if (info->dataNodes != nullptr) {
    int32_t labels = 0;
    // After a links matrix the thin graph already exists, so the link count of -1 is never used as
    // a capacity.
    rc = Nodrix_ReadData_Nodes(info, -1, info->dataNodes, &labels);
    if (rc < 0) {
      if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_ReadData_Nodes");
      return rc;
    }
    Nodrix_TimeMark(info, "Nodrix_ReadData_Nodes");
  }
  return rc;
}

int32_t Nodrix_ReadSubsetInput(NodrixInfo* info) {
  if (info->dataNodesSub == nullptr) return NODRX_RC_OK;
  // The subset is read only for a request that uses it; otherwise DATA_NODES_SUB is ignored.
  if (!(info->doShortPath || info->doReach || info->centrDegree || info->centrClose || info->centrBetween ||
        info->centrClustering || info->centrInfluence))
    return NODRX_RC_OK;
  const int32_t rc = Nodrix_ReadData_NodeSub(info, info->dataNodesSub);
  if (rc < 0) {
    if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_ReadData_NodeSub");
    return rc;
  }
  Nodrix_TimeMark(info, "Nodrix_ReadData_NodeSub");
  return rc;
}

int32_t Nodrix_ReadMatrixInput(NodrixInfo* info) {
  int32_t rc = NODRX_RC_OK;
  // The matrix is read when an assignment or an eigenvector is requested and DATA_MATRIX is given.
  if ((info->lapAlgorithm || info->doEigenvector) && info->dataMatrix != nullptr) {
    if ((rc = Nodrix_ReadData_Matrix(info, info->dataMatrix)) < 0) {
      if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_ReadData_Graph");
      return rc;
    }
    Nodrix_TimeMark(info, "Nodrix_ReadData_Graph");
  }
  // EM costs need an assignment algorithm and both the test and the control data sets.
  if (info->lapAlgorithm && info->dataEmControl != nullptr && info->dataEmTest != nullptr) {
    if ((rc = Nodrix_ReadData_LapEM(info)) < 0) {
      if (info->dbgLevel >= 1) Nodrix_ReportRc(rc, "Nodrix_ReadData_LapEM");
      return rc;
    }
    Nodrix_TimeMark(info, "Nodrix_ReadData_LapEM");
  }
  return rc;
}
