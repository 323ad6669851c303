// The data set calls of the procedure interface over the data set layer.
//
// Every handle is a host object registered with the current call; a call
// checks its handle against the registry, so a stale or foreign pointer gives
// QV_ARGERROR instead of undefined behaviour. Handles are only marked ended
// by xvgett and xvputt and are freed when the call ends. Failures are printed
// here, where the data set, observation and variable are known.
#include "qvdscalls.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "ds/qvds.h"
#include "kernel/qvk.h"
#include "qvprochost.h"

// Host objects behind the handle types of qvproc.h.
struct QvDataSet {
  std::string name;  // as written in the program
  std::string path;     // the file read or written
  std::string display;  // the name shown in messages
  std::string option;   // the option that names it, or ""
  bool input = false;
  std::unique_ptr<qvds::Input> in;
  QvDsRead* read = nullptr;    // the latest read handle (XORWND, xvputc)
  QvDsWrite* write = nullptr;  // the output being written
};

struct QvDsRead {
  struct Binding {
    int32_t number;
    void* target;
    int32_t size;
    int32_t type;
  };
  QvDataSet* ds = nullptr;
  std::unique_ptr<qvds::Cursor> cursor;
  std::vector<Binding> bindings;
  bool ended = false;  // xvgett
};

struct QvDsWrite {
  struct Copied {
    int32_t number;        // variable of the input
    int32_t type;
    int32_t length;
    std::vector<char> slot;  // what the output reads at every observation
  };
  QvDataSet* ds = nullptr;
  std::unique_ptr<qvds::Output> out;
  QvDataSet* copyFrom = nullptr;  // input whose current observation the copies carry
  std::vector<std::unique_ptr<Copied>> copies;
  bool declared = false;  // xvpute
  bool ended = false;     // xvputt
};

namespace qvproc {

namespace {

struct Registry {
  std::vector<std::unique_ptr<QvDataSet>> sets;
  std::vector<std::unique_ptr<QvDsRead>> reads;
  std::vector<std::unique_ptr<QvDsWrite>> writes;
  std::vector<std::unique_ptr<int32_t[]>> lists;  // QvDs_Query results
  std::set<const void*> live;
  // The handles last found live, checked first: every observation written
  // checks its handles. Nothing leaves `live` before the call ends, so they
  // stay live until EndCallDataSets forgets them.
  const void* recent[2] = {};
};

Registry& Reg() {
  static Registry r;
  return r;
}

template <typename T>
bool Live(const T* p) {
  if (!p) return false;
  Registry& r = Reg();
  if (p == r.recent[0] || p == r.recent[1]) return true;
  if (r.live.count(p) == 0) return false;
  r.recent[1] = r.recent[0];
  r.recent[0] = p;
  return true;
}

// Prints the failure's message as an error line, allocating nothing. A
// memory failure prints none here: the call it ends prints the one
// out-of-memory line.
int32_t Fail(const qvds::Status& s) {
  if (s.code != QV_NOMEM && !s.message.empty()) qvk::LogWriteLine("ERROR: ", s.message);
  return s.code < 0 ? s.code : QV_ARGERROR;
}

int32_t Fail(int32_t code, const std::string& message) { return Fail(qvds::Status::Error(code, message)); }

// Records the use of the procedure interface's vector `v`.
void Used(int v) { Interface()->usedVectors |= QV_PROCVEC_BIT(v); }

bool InputReady(QvDataSet* ds) { return Live(ds) && ds->input && ds->in; }

bool ReadReady(QvDsRead* h) { return Live(h) && !h->ended && h->cursor; }

bool WriteReady(QvDsWrite* h) { return Live(h) && !h->ended && h->out; }

// Binds a variable, keeping a NUL behind a character value when the target
// is longer than the variable.
qvds::Status BindOne(qvds::Cursor& c, const QvDsRead::Binding& b) {
  const qvds::VarDesc* v = c.In().Var(b.number);
  int32_t size = b.size;
  if (v && b.type == qvds::kCharacter && v->type == qvds::kCharacter && size > v->length) {
    std::memset(static_cast<char*>(b.target) + v->length, 0, static_cast<size_t>(size - v->length));
    size = v->length;
  }
  return c.Bind(b.number, b.target, size, b.type);
}

}  // namespace

qvds::Session& DataSets() {
  static qvds::Session s;
  return s;
}

namespace {

// The file behind `path`: device and inode, or false when it does not exist.
bool FileId(const std::string& path, dev_t* dev, ino_t* ino) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  *dev = st.st_dev;
  *ino = st.st_ino;
  return true;
}

// An output of the call that names the file of one of its inputs would
// replace what the call reads: refused, whichever of the two came first.
bool ClashesWithInputs(const QvDataSet& ds) {
  dev_t dev;
  ino_t ino;
  if (!FileId(ds.path, &dev, &ino)) return false;
  for (const auto& other : Reg().sets) {
    if (other->input == ds.input) continue;
    dev_t d;
    ino_t i;
    if (!FileId(other->path, &d, &i) || d != dev || i != ino) continue;
    const QvDataSet& out = ds.input ? *other : ds;
    const QvDataSet& in = ds.input ? ds : *other;
    (void)Fail(QV_ARGERROR, "The output data set " + out.display + " is the input data set " + in.display +
                                " of the same call; an output cannot replace an input of its call. Name another "
                                "output data set.");
    return true;
  }
  return false;
}

// realpath's result, freed however the copy ends (it may throw).
std::string RealPath(const std::string& path, bool* found) {
  const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
  *found = real != nullptr;
  return real ? std::string(real.get()) : std::string();
}

// The file an output path stands for: the real path, links resolved, when
// it exists; else, after following a link to a file not yet written, the
// real path of its directory with its own name.
std::string OutputTarget(std::string path) {
  bool found = false;
  for (int hops = 0;; ++hops) {
    if (std::string s = RealPath(path, &found); found) return s;
    struct stat st;
    if (hops == 40 || ::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
    const ssize_t len = ::readlink(path.c_str(), target.data(), target.size() - 1);
    if (len <= 0) break;
    std::string next(target.data(), static_cast<size_t>(len));
    const size_t at = path.rfind('/');
    if (next[0] != '/' && at != std::string::npos) next = path.substr(0, at + 1) + next;
    path = next;
  }
  const size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string s = RealPath(dir, &found);
  if (!found) return path;
  return s + (s.back() == '/' ? "" : "/") + base;
}

// Two outputs of the call that name one file (under any spelling, or through
// a link) would each replace the other's result: refused.
bool ClashesWithOutputs(const QvDataSet& ds) {
  if (ds.input) return false;
  const std::string target = OutputTarget(ds.path);
  dev_t dev = 0;
  ino_t ino = 0;
  const bool exists = FileId(ds.path, &dev, &ino);
  for (const auto& other : Reg().sets) {
    if (other->input) continue;
    bool same = OutputTarget(other->path) == target;
    dev_t d = 0;
    ino_t i = 0;
    if (!same && exists && FileId(other->path, &d, &i)) same = d == dev && i == ino;
    if (!same) continue;
    auto shown = [](const QvDataSet& s) { return s.display + (s.option.empty() ? "" : " of " + s.option); };
    (void)Fail(QV_ARGERROR, "The output data set " + shown(ds) + " is the output data set " + shown(*other) +
                                " (the same file); two outputs of one call cannot write one file. Name another "
                                "output data set.");
    return true;
  }
  return false;
}

}  // namespace

QvDataSet* OpenDataSet(std::string_view name, bool input, std::string_view option, bool* outOfMemory) {
  auto failed = [outOfMemory](const qvds::Status& s) {
    if (outOfMemory != nullptr && s.code == QV_NOMEM) *outOfMemory = true;
    (void)Fail(s);
    return nullptr;
  };
  try {
    auto ds = std::make_unique<QvDataSet>();
    ds->name = std::string(name);
    ds->input = input;
    ds->option = std::string(option);
    if (input) {
      if (qvds::Status s = DataSets().OpenInput(name, &ds->in); !s.ok()) return failed(s);
      ds->path = ds->in->Path();
      ds->display = ds->in->Display();
    } else {
      if (qvds::Status s = DataSets().Libs().ResolveOutput(name, &ds->path, &ds->display); !s.ok()) return failed(s);
    }
    if (ClashesWithInputs(*ds) || ClashesWithOutputs(*ds)) return nullptr;
    QvDataSet* p = ds.get();
    Reg().sets.push_back(std::move(ds));
    Reg().live.insert(p);
    return p;
  } catch (const std::bad_alloc&) {
    if (outOfMemory != nullptr) *outOfMemory = true;  // the caller's end reports it
    return nullptr;
  }
}

namespace {

// The commit, with its failure printed. Out of memory (in the commit, which
// then renamed nothing) prints the out-of-memory line when `reportNoMemory`;
// a module that asks for the commit itself prints that line as it ends.
int32_t Commit(bool reportNoMemory) {
  const qvds::Status s = DataSets().CommitCall();
  if (s.ok()) return QV_OK;
  if (s.code == QV_NOMEM) {
    if (reportNoMemory) qvk::LogWriteLine("ERROR: ", "Out of memory.");
    return s.code;
  }
  if (s.message.empty()) return s.code;  // reported when the write failed
  return Fail(s);
}

}  // namespace

int32_t CommitCallDataSets() { return Commit(true); }

void EndCallDataSets() {
  Registry& r = Reg();
  for (auto& w : r.writes) {
    if (w->out) w->out->Abandon();
  }
  DataSets().EndCall();
  r.writes.clear();  // outputs first: nothing of theirs refers to the reads
  r.reads.clear();
  r.sets.clear();
  r.lists.clear();
  r.live.clear();
  r.recent[0] = r.recent[1] = nullptr;
}

namespace ds {

// ---------------------------------------------------------------- reading

int32_t xvallvr(QvDataSet* ds, int32_t* count) {
  Used(203);
  if (!InputReady(ds) || !count) return QV_ARGERROR;
  *count = ds->in->VarCount();
  return QV_OK;
}

int32_t xvsele(QvDataSet* ds) {
  Used(203);
  return InputReady(ds) ? QV_OK : QV_ARGERROR;
}

int32_t FindVar(QvDataSet* ds, const char* name, int32_t length, int32_t* number, int32_t) {
  Used(203);
  if (!InputReady(ds) || !number || !name || length < 0) return QV_ARGERROR;
  *number = ds->in->FindVar(std::string_view(name, static_cast<size_t>(length)));
  return *number > 0 ? QV_OK : QV_NOTFOUND;
}

int32_t xvname(QvDataSet* ds, int32_t number, QvVarDesc* desc) {
  Used(39);
  if (!InputReady(ds) || !desc) return QV_ARGERROR;
  const qvds::VarDesc* v = ds->in->Var(number);
  if (!v) return QV_ARGERROR;
  std::memset(desc, 0, sizeof *desc);
  desc->name = v->name.data();  // the input lives until the call ends
  desc->nameLen = static_cast<int16_t>(std::min<size_t>(v->name.size(), INT16_MAX));
  desc->label = "";
  desc->labelLen = 0;
  desc->type = static_cast<uint8_t>(v->type);
  desc->length = v->length;
  desc->number = number;
  desc->trailingBlanks = v->trailingBlanks;
  return QV_OK;
}

std::string NotNumericText(QvDataSet* ds, int32_t number) {
  if (!InputReady(ds)) return {};
  const qvds::VarDesc* v = ds->in->Var(number);
  if (!v || v->type != qvds::kCharacter) return {};
  try {
    return ds->in->NotNumeric(number).message;
  } catch (const std::bad_alloc&) {
    return {};
  }
}

int32_t xvgeti(QvDataSet* ds, int32_t count, QvDsRead** handle) {
  Used(203);
  if (!handle) return QV_ARGERROR;
  *handle = nullptr;
  if (!InputReady(ds) || count < 0 || count > ds->in->VarCount()) return QV_ARGERROR;
  try {
    auto h = std::make_unique<QvDsRead>();
    h->ds = ds;
    if (qvds::Status s = ds->in->OpenCursor(&h->cursor); !s.ok()) return Fail(s);
    *handle = h.get();
    ds->read = h.get();
    Reg().live.insert(h.get());
    Reg().reads.push_back(std::move(h));
    return QV_OK;
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
}

int32_t xvgetd(QvDsRead* h, int32_t number, int32_t, void* target, int32_t size, int32_t type, int32_t, int32_t) {
  Used(203);
  if (!ReadReady(h) || !target) return QV_ARGERROR;
  const QvDsRead::Binding b{number, target, size, type};
  if (qvds::Status s = BindOne(*h->cursor, b); !s.ok()) return Fail(s);
  try {
    h->bindings.push_back(b);
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
  return QV_OK;
}

int32_t xvgete(QvDsRead* h) {
  Used(203);
  return ReadReady(h) ? QV_OK : QV_ARGERROR;
}

int32_t xoinfo(QvDataSet* ds, int32_t, int64_t* observations) {
  Used(203);
  if (!InputReady(ds) || !observations) return QV_ARGERROR;
  *observations = ds->in->ObsCount();
  return QV_OK;
}

int32_t xvget(QvDsRead* h, int32_t) {
  Used(203);
  if (!ReadReady(h)) return QV_ARGERROR;
  bool atEnd = false;
  if (qvds::Status s = h->cursor->Next(&atEnd); !s.ok()) return Fail(s);
  return atEnd ? QV_DS_COND_EOF : QV_OK;
}

int32_t xvgett(QvDsRead* h) {
  Used(203);
  if (!h) return QV_OK;
  if (!Live(h)) return QV_ARGERROR;
  h->ended = true;  // the cursor stays for copies of its values until the call ends
  return QV_OK;
}

int32_t IoCondition(void*, int32_t condition, int32_t) {
  Used(39);
  if (condition == QV_DS_COND_NONE) return 0;
  if (condition == QV_DS_COND_EOF) return 1;
  return condition < 0 ? condition : QV_ARGERROR;
}

int32_t Query(QvDataSet* ds, int32_t what, QvOptSlot* slot, int32_t haveExcluded, const QvOptSlot* excluded) {
  Used(203);
  if (!InputReady(ds) || !slot || what != 1) return QV_ARGERROR;
  const int32_t n = ds->in->VarCount();
  std::span<const int32_t> skip;
  if (haveExcluded == 1 && excluded && excluded->set && excluded->v.count > 0 && excluded->items)
    skip = {static_cast<const int32_t*>(excluded->items), static_cast<size_t>(excluded->v.count)};
  try {
    auto items = std::make_unique<int32_t[]>(static_cast<size_t>(n > 0 ? n : 1));
    int32_t count = 0;
    for (int32_t v = 1; v <= n; ++v) {
      bool left = false;
      for (int32_t e : skip) left = left || e == v;
      if (!left) items[static_cast<size_t>(count++)] = v;
    }
    std::memset(slot, 0, sizeof *slot);
    slot->set = 1;
    slot->v.count = count;
    slot->items = items.get();
    Reg().lists.push_back(std::move(items));
    return QV_OK;
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
}

int32_t XORWND(QvDataSet* ds) {
  Used(203);
  if (!InputReady(ds) || !Live(ds->read)) return QV_ARGERROR;
  QvDsRead* h = ds->read;
  std::unique_ptr<qvds::Cursor> fresh;
  if (qvds::Status s = ds->in->OpenCursor(&fresh); !s.ok()) return Fail(s);
  for (const auto& b : h->bindings) {
    if (qvds::Status s = BindOne(*fresh, b); !s.ok()) return Fail(s);
  }
  h->cursor = std::move(fresh);
  h->ended = false;
  return QV_OK;
}

// ---------------------------------------------------------------- writing

int32_t xvputi(QvDataSet* ds, int32_t count, int32_t, QvDsWrite** handle) {
  Used(203);
  if (!handle) return QV_ARGERROR;
  *handle = nullptr;
  if (!Live(ds) || ds->input || count < 0) return QV_ARGERROR;
  if (ds->write && !ds->write->ended) return Fail(QV_ARGERROR, "Data set " + ds->name + " is already being written.");
  try {
    auto h = std::make_unique<QvDsWrite>();
    h->ds = ds;
    if (qvds::Status s = DataSets().CreateOutput(ds->name, &h->out); !s.ok()) return Fail(s);
    if (qvds::Status s = h->out->ExpectVars(count); !s.ok()) return Fail(s);
    *handle = h.get();
    ds->write = h.get();
    Reg().live.insert(h.get());
    Reg().writes.push_back(std::move(h));
    return QV_OK;
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
}

int32_t xvnamei(QvVarDesc* desc) {
  Used(203);
  if (!desc) return QV_ARGERROR;
  std::memset(desc, 0, sizeof *desc);
  desc->label = "";
  desc->type = QV_VAR_NUMERIC;
  desc->length = 8;
  return QV_OK;
}

int32_t xvputd(QvDsWrite* h, const QvVarDesc* desc, int32_t, const void* value, int32_t valueLen, int32_t,
               int32_t) {
  Used(203);
  if (!WriteReady(h) || h->declared || !desc || !value || !desc->name || desc->nameLen <= 0) return QV_ARGERROR;
  const std::string_view name(desc->name, static_cast<size_t>(desc->nameLen));
  const int32_t type = desc->type;
  const int32_t length = type == QV_VAR_NUMERIC ? 8 : desc->length;
  if ((type != QV_VAR_NUMERIC && type != QV_VAR_CHARACTER) || length < 1 || valueLen < length)
    return Fail(QV_ARGERROR, "Variable " + std::string(name) + " of data set " + h->ds->name +
                                 " has a wrong type, length or value size.");
  if (qvds::Status s = h->out->AddVar(name, type, length, value); !s.ok()) return Fail(s);
  return QV_OK;
}

int32_t xvpute(QvDsWrite* h) {
  Used(203);
  if (!WriteReady(h) || h->declared) return QV_ARGERROR;
  if (qvds::Status s = h->out->EndDeclare(); !s.ok()) return Fail(s);
  h->declared = true;
  return QV_OK;
}

int32_t XVPUT(QvDsWrite* h) {
  Used(203);
  if (!WriteReady(h) || !h->declared) return QV_ARGERROR;
  if (!h->copies.empty()) {
    QvDsRead* r = h->copyFrom ? h->copyFrom->read : nullptr;
    if (!Live(r) || !r->cursor) return Fail(QV_ARGERROR, "The input copied into " + h->ds->name + " is not being read.");
    for (auto& c : h->copies) {
      if (qvds::Status s = r->cursor->Fill(c->number, c->slot.data(), c->length, c->type); !s.ok()) return Fail(s);
    }
  }
  if (qvds::Status s = h->out->Put(); !s.ok()) return Fail(s);
  return QV_OK;
}

int32_t AddObs(QvDsAddArea* area) {
  Used(203);
  if (!area || !Live(area->ds) || !WriteReady(area->ds->write)) return QV_ARGERROR;
  area->handle = area->ds->write;
  area->condition = QV_DS_COND_NONE;
  area->observations = area->ds->write->out->ObsCount();
  return QV_DS_COND_NONE;
}

int32_t xvputt(QvDsWrite* h) {
  Used(203);
  if (!h) return QV_OK;
  if (!Live(h) || h->ended || !h->out) return QV_ARGERROR;
  h->ended = true;
  if (qvds::Status s = h->out->Finish(); !s.ok()) return Fail(s);
  return QV_OK;
}

int32_t xvputc(QvDsWrite* h, QvDataSet* input, const int32_t* numbers, int32_t count, int32_t) {
  Used(203);
  if (!WriteReady(h) || h->declared || !InputReady(input) || count < 0 || (count > 0 && !numbers))
    return QV_ARGERROR;
  if (h->copyFrom && h->copyFrom != input)
    return Fail(QV_ARGERROR, "Data set " + h->ds->name + " already copies variables of another input.");
  try {
    for (int32_t i = 0; i < count; ++i) {
      const qvds::VarDesc* v = input->in->Var(numbers[i]);
      if (!v) return Fail(QV_ARGERROR, "Data set " + input->name + " has no variable " + std::to_string(numbers[i]) + ".");
      auto c = std::make_unique<QvDsWrite::Copied>();
      c->number = numbers[i];
      c->type = v->type;
      c->length = v->length;
      c->slot.assign(static_cast<size_t>(v->type == qvds::kNumeric ? 8 : v->length), ' ');
      if (v->type == qvds::kNumeric) {
        const double missing = qvds::kMissing;
        std::memcpy(c->slot.data(), &missing, sizeof missing);
      }
      if (qvds::Status s = h->out->AddVar(v->name, v->type, v->length, c->slot.data()); !s.ok()) return Fail(s);
      h->copies.push_back(std::move(c));
    }
  } catch (const std::bad_alloc&) {
    return QV_NOMEM;
  }
  h->copyFrom = input;
  return QV_OK;
}

int32_t CommitOutputs(QvProcContext*) {
  Used(203);
  return Commit(false);
}

}  // namespace ds

}  // namespace qvproc
