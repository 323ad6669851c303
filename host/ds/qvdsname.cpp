// Data set names and the library map.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "ds/qvds.h"
#include "ds/qvdscsv.h"

namespace qvds {

namespace {

bool IsIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// An identifier starts with an ASCII letter or underscore and goes on with letters, digits or
// underscores. For example, "_a1" passes, while "1a" and the empty string fail. Both library and
// member names must pass this test.
bool IsIdentifier(std::string_view s) {
  if (s.empty() || !IsIdentStart(s[0])) return false;
  return std::all_of(s.begin(), s.end(), IsIdentChar);
}

// Only spaces and tabs are stripped, so a name carrying a line end stays invalid.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The refusal of an input whose file is a directory.
Status DirectoryInput(const std::string& display, const std::string& path) {
  // A quoted path is its own display, so it is named once. A library member also names the
  // directory file it resolved to.
  if (display == path) return Status::Error(QV_NOTFOUND, "Data set " + display + " is a directory, not a CSV file.");
  return Status::Error(QV_NOTFOUND, "Data set " + display + " is the directory " + path + ", not a CSV file.");
}

// An empty directory gives the bare file name, and a trailing slash is not doubled: "lib/" and
// "a.csv" give "lib/a.csv".
std::string JoinPath(const std::string& dir, const std::string& file) {
  if (dir.empty()) return file;
  if (dir.back() == '/') return dir + file;
  return dir + "/" + file;
}

}  // namespace

// *out is reset first, so every error return leaves an empty DsName. The text is either a quoted
// path or an unquoted LIB.MEMBER or MEMBER.
Status ParseName(std::string_view text, DsName* out) {
  *out = DsName{};
  std::string_view s = Trim(text);
  if (s.empty()) return Status::Error(QV_ARGERROR, "The data set name is empty.");
  // The trimmed text as written, kept for error messages.
  std::string shown(s);

  // The opening quote character must also close the path, and a doubled quote inside stands for
  // one. For example, 'it''s.csv' gives the path it's.csv.
  if (s[0] == '"' || s[0] == '\'') {
    const char q = s[0];
    std::string path;
    size_t i = 1;
    bool closed = false;
    while (i < s.size()) {
      if (s[i] == q) {
        if (i + 1 < s.size() && s[i + 1] == q) {
          path += q;
          i += 2;
          continue;
        }
        closed = true;
        ++i;
        break;
      }
      path += s[i++];
    }
    if (!closed) return Status::Error(QV_ARGERROR, "The data set name " + shown + " has no closing quote.");
    // Only blanks may follow the closing quote. A parenthesis there is reported as options, and
    // anything else as an invalid name.
    std::string_view rest = Trim(s.substr(i));
    if (!rest.empty() && rest[0] == '(')
      return Status::Error(QV_ARGERROR, "Data set options are not supported: " + shown + ".");
    if (!rest.empty()) return Status::Error(QV_ARGERROR, "The data set name " + shown + " is not valid.");
    if (path.empty()) return Status::Error(QV_ARGERROR, "The data set path is empty.");
    // The path is later passed to stat and open as a C string, where a NUL byte would cut it
    // short.
    if (path.find('\0') != std::string::npos)
      return Status::Error(QV_ARGERROR, "The data set path " + shown + " is not valid.");
    out->isPath = true;
    out->member = std::move(path);
    return Status::Ok();
  }

  // This is checked before the dot split, so "a.b(x)" is reported as options rather than as an
  // invalid name.
  if (s.find('(') != std::string_view::npos)
    return Status::Error(QV_ARGERROR, "Data set options are not supported: " + shown + ".");
  std::string_view lib, member = s;
  // Only the first dot splits the name. For example, "a.b.c" gives the member "b.c", which then
  // fails the identifier test.
  size_t dot = s.find('.');
  if (dot != std::string_view::npos) {
    lib = s.substr(0, dot);
    member = s.substr(dot + 1);
    if (!IsIdentifier(lib) || !IsIdentifier(member))
      return Status::Error(QV_ARGERROR, "The data set name " + shown + " is not valid.");
  } else if (!IsIdentifier(member)) {
    return Status::Error(QV_ARGERROR, "The data set name " + shown + " is not valid.");
  }
  // Both parts keep the case as written. Libraries are looked up upper-cased.
  out->lib = std::string(lib);
  out->member = std::string(member);
  return Status::Ok();
}

Libraries::Libraries() = default;

// Library names are stored upper-cased, so "Mylib" and "MYLIB" are one library. Assigning it again
// replaces its directory in place.
Status Libraries::Assign(std::string_view name, std::string dir) {
  if (!IsIdentifier(name))
    return Status::Error(QV_ARGERROR, "The library name " + std::string(name) + " is not valid.");
  if (dir.empty())
    return Status::Error(QV_ARGERROR, "The directory of library " + std::string(name) + " is empty.");
  std::string upper = csv::ToUpper(name);
  for (Lib& l : libs_)
    if (l.name == upper) {
      l.dir = std::move(dir);
      return Status::Ok();
    }
  libs_.push_back({std::move(upper), std::move(dir)});
  return Status::Ok();
}

// The spec is split at the first '=': "A=x=y" assigns the directory "x=y", and "=dir" is refused
// by Assign as an invalid name.
Status Libraries::AssignSpec(std::string_view spec) {
  size_t eq = spec.find('=');
  if (eq == std::string_view::npos)
    return Status::Error(QV_ARGERROR, "A library is assigned as NAME=DIR, not " + std::string(spec) + ".");
  return Assign(spec.substr(0, eq), std::string(spec.substr(eq + 1)));
}

// An empty work directory becomes ".", the current directory.
void Libraries::SetWork(std::string dir) { work_ = dir.empty() ? std::string(".") : std::move(dir); }

// Assigned libraries are searched before the WORK fallback, so an explicit assignment of WORK
// takes precedence over work_.
const std::string* Libraries::Find(std::string_view name) const {
  std::string upper = csv::ToUpper(name);
  for (const Lib& l : libs_)
    if (l.name == upper) return &l.dir;
  if (upper == "WORK") return &work_;
  return nullptr;
}

namespace {

// Directory and display name of a parsed library member: the name as
// written, a one-level name without a library.
Status MemberDir(const Libraries& libs, const DsName& n, const std::string** dir, std::string* display) {
  *dir = n.lib.empty() ? &libs.Work() : libs.Find(n.lib);
  *display = n.lib.empty() ? n.member : n.lib + "." + n.member;
  // Only a named library can get here, since the work directory's address is never null.
  if (*dir == nullptr) return Status::Error(QV_NOTFOUND, "Library " + n.lib + " is not assigned.");
  return Status::Ok();
}

}  // namespace

Status Libraries::ResolveInput(std::string_view name, std::string* path, std::string* display) const {
  DsName n;
  if (Status s = ParseName(name, &n); !s.ok()) return s;
  if (n.isPath) {
    *path = n.member;
    *display = n.member;
    // The directory case is tested first, giving a clearer message than "does not exist".
    if (IsDirectory(*path)) return DirectoryInput(*display, *path);
    if (!IsRegularFile(*path)) return Status::Error(QV_NOTFOUND, "Data set " + *display + " does not exist.");
    return Status::Ok();
  }
  const std::string* dir = nullptr;
  if (Status s = MemberDir(*this, n, &dir, display); !s.ok()) return s;

  // The file we would write (lower case) wins, then the name as written,
  // then any other spelling (the first in byte order, for a stable choice).
  const std::string want = n.member + ".csv";
  const std::string lower = csv::ToLower(want);
  // For the member Sales, "sales.csv" is tried first, then "Sales.csv". When the two spellings are
  // equal, the same file is simply checked twice.
  for (const std::string& f : {lower, want}) {
    std::string p = JoinPath(*dir, f);
    if (IsRegularFile(p)) {
      *path = std::move(p);
      return Status::Ok();
    }
    // A directory under either exact spelling ends the search instead of falling through to the
    // case-insensitive scan.
    if (IsDirectory(p)) return DirectoryInput(*display, p);
  }
  DIR* d = ::opendir(dir->c_str());
  if (d == nullptr)
    return Status::Error(QV_NOTFOUND, "Data set " + *display + " does not exist (the library directory " +
                                          *dir + " cannot be read).");
  std::vector<std::string> matches;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view f(e->d_name);
    // Only entries of the same length that lower-case to the wanted name count, such as
    // "SALES.CSV". Entries that are not regular files are dropped.
    if (f.size() == want.size() && csv::ToLower(f) == lower) {
      std::string p = JoinPath(*dir, std::string(f));
      if (IsRegularFile(p)) matches.push_back(std::move(p));
    }
  }
  ::closedir(d);
  if (matches.empty())
    return Status::Error(QV_NOTFOUND, "Data set " + *display + " does not exist (no file " + lower + " in " +
                                          *dir + ").");
  // Sorting makes the choice independent of the order readdir returns entries.
  std::sort(matches.begin(), matches.end());
  *path = std::move(matches.front());
  return Status::Ok();
}

// No file-system check is made here. A member always maps to its lower-cased name in the library
// directory, so WORK.Sales becomes sales.csv there. A quoted path is used exactly as written.
Status Libraries::ResolveOutput(std::string_view name, std::string* path, std::string* display) const {
  DsName n;
  if (Status s = ParseName(name, &n); !s.ok()) return s;
  if (n.isPath) {
    *path = n.member;
    *display = n.member;
    return Status::Ok();
  }
  const std::string* dir = nullptr;
  if (Status s = MemberDir(*this, n, &dir, display); !s.ok()) return s;
  *path = JoinPath(*dir, csv::ToLower(n.member) + ".csv");
  return Status::Ok();
}

}  // namespace qvds
