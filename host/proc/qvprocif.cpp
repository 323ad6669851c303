// The procedure interface's members and the running of one procedure call.
#include <time.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <new>
#include <set>

#include "qv/qvguard.h"
#include "qvdscalls.h"
#include "kernel/qvk.h"
#include "qvprintf.h"
#include "qvprochost.h"

namespace qvproc {

namespace {

// Thrown by QvProc_Terminate; caught around the handler in RunCall.
struct CallTerminated {
  // The code given to QvProc_Terminate, which RunCall takes as the call's result.
  int32_t code;
};

// An I/O handle on the host log handed out by QvProc_OpenLogSink; the host
// closes the ones a call did not close.
struct LogSink {
  // Because it is the first member, the sink functions can cast the module's QvIoHandle* back to
  // the LogSink.
  QvIoHandle base;  // first: the handle the module sees
  // The console handle opened from the kernel; every sink operation forwards to it.
  QvIoHandle* inner;
};

struct CallState;
// Points at RunCall's local CallState while a call runs and is null between calls; every member
// that needs the call checks it.
CallState* gCall = nullptr;
// Null until SetParser installs a parser; until then ParseRun falls back to ParserUnavailable.
ParseRunFn gParser = nullptr;

}  // namespace
}  // namespace qvproc

// The parser callback object (opaque to modules).
struct QvParserObj {
  // The three values given to CreateParserObj, kept as they were passed.
  QvParseCallbackFn callback;
  QvProcContext* ctx;
  void* pointer;
};

namespace qvproc {
namespace {

// Per-call state that lives on RunCall's stack; EndCall releases what its containers and
// allocators hold.
struct CallState {
  const Call* call = nullptr;
  int32_t number = 0;
  // Handed out as the interface's allocator and as the handler's fourth argument.
  CallAllocator interfaceAlloc;
  // Handed out as ctx.allocator and as the interface's contextAllocator.
  CallAllocator contextAlloc;
  QvProcContext ctx{};
  int32_t mode = 0;
  // Set by Bind once the module has bound itself to the running call's objects.
  bool bound = false;
  std::vector<std::unique_ptr<QvParserObj>> parserObjs;
  // Sinks that were opened and not yet closed. SinkClose removes its own entry, and EndCall closes
  // the rest.
  std::set<LogSink*> sinks;
  std::vector<std::string> macrosSet;  // in the order first set
};

// ---------------------------------------------------------------- helpers

void Use(int vector) { Interface()->usedVectors |= QV_PROCVEC_BIT(vector); }

// The prefix follows the severity: severity 2 writes "WARNING: " before the text, and kSevPlain
// writes none.
void EmitLine(int32_t severity, std::string_view text) { qvk::LogWriteLine(SeverityPrefix(severity), text); }

void HostError(const std::string& text) { EmitLine(kSevError, text); }

// A member given any context other than the running call's own gets false, and so does every
// context between calls.
bool InCall(const QvProcContext* ctx) { return gCall && ctx == &gCall->ctx; }

// The running call's statement count, or 0 between calls.
int32_t StatementCount() { return gCall ? static_cast<int32_t>(gCall->call->statements.size()) : 0; }

// ---------------------------------------------------------------- vector 30

[[noreturn]] void Terminate(int32_t code, int32_t) {
  // The exception unwinds to the catch in RunCall. The second argument is ignored.
  Use(30);
  throw CallTerminated{code};
}

void OutOfMemory(int32_t, int32_t) {
  Use(30);
  EmitLine(kSevError, "Out of memory.");
}

// Messages and macro variables report on the call: the failure injection
// leaves them alone (qvk::FaultPause), and under a real shortage a message
// that cannot be formatted is dropped, never thrown into the module.
int32_t PrintMessage(const char* format, ...) {
  Use(30);
  if (!format) return QV_ARGERROR;
  const qvk::FaultPause reporting;
  std::string text;
  int32_t severity = kSevPlain;
  va_list ap;
  va_start(ap, format);
  try {
    // The severity comes from the last directive in the format, so "%1zDisk full" logs "ERROR:
    // Disk full".
    FormatProcMessage(text, format, ap, &severity);
  } catch (const std::bad_alloc&) {
    va_end(ap);
    return QV_NOMEM;
  }
  va_end(ap);
  EmitLine(severity, text);
  return QV_OK;
}

int32_t PrintSysMessage(int32_t set, int32_t number) {
  Use(30);
  const qvk::FaultPause reporting;
  // The pair 129/54 gets its own text, and every other pair is reported by its numbers. The
  // function returns QV_OK either way.
  if (set == 129 && number == 54) {
    HostError("The host could not create the statement parser's callback objects.");
  } else {
    HostError("Host system message " + std::to_string(number) + " of set " + std::to_string(set) + ".");
  }
  return QV_OK;
}

int32_t FormatText(char* buffer, int32_t size, const char* format, ...) {
  Use(30);
  // A null buffer or format, or a size of zero or less, writes nothing and returns 0.
  if (!buffer || size <= 0 || !format) return 0;
  std::string text;
  int32_t severity = kSevPlain;
  va_list ap;
  va_start(ap, format);
  try {
    FormatProcMessage(text, format, ap, &severity);
  } catch (const std::bad_alloc&) {
    va_end(ap);
    return 0;
  }
  va_end(ap);
  // The text is cut to size bytes and no terminating NUL is added: with size 4, "hello" copies
  // "hell" and returns 4. Severity directives are consumed, but their value is dropped.
  const size_t n = std::min(text.size(), static_cast<size_t>(size));
  std::memcpy(buffer, text.data(), n);
  return static_cast<int32_t>(n);
}

const char* GetOption(const char* name, int32_t* length) {
  Use(30);
  // Names match without regard to case. An unknown or null name gives null and a length of 0;
  // otherwise the pointer refers into the option table.
  const std::string* v = name ? FindOption(name) : nullptr;
  if (length) *length = v ? static_cast<int32_t>(v->size()) : 0;
  return v ? v->c_str() : nullptr;
}

int32_t Bind(QvKernel* kernel, QvProcInterface* pi, QvProcContext* ctx) {
  Use(30);
  // All three must be the very objects RunCall handed out for the running call.
  if (!InCall(ctx) || pi != Interface() || kernel != qvk::Kernel()) return QV_ARGERROR;
  gCall->bound = true;
  return QV_OK;
}

int32_t BindStmtArea(QvProcContext* ctx, QvStmtArea* area) {
  Use(30);
  if (!InCall(ctx) || !area) return QV_ARGERROR;
  const Statement& first = gCall->call->statements.front();
  *area = QvStmtArea{};
  // The area was zeroed just above, so any member not set here reads 0. Line and column come from
  // the call's first statement.
  area->callNumber = gCall->number;
  area->statementCount = StatementCount();
  area->line = first.line();
  area->column = first.column();
  return QV_OK;
}

// The three start values give the call number, its statement count and its first statement's line,
// or 0 for any context other than the running call's.
int64_t StartValue1(QvProcContext* ctx) {
  Use(30);
  return InCall(ctx) ? gCall->number : 0;
}

int64_t StartValue2(QvProcContext* ctx) {
  Use(30);
  return InCall(ctx) ? StatementCount() : 0;
}

int64_t StartValue3(QvProcContext* ctx) {
  Use(30);
  return InCall(ctx) ? gCall->call->statements.front().line() : 0;
}

int32_t SetMode(QvProcContext* ctx, int32_t mode) {
  Use(30);
  if (!InCall(ctx)) return QV_ARGERROR;
  // Stored on the call state and dropped with it when the call ends.
  gCall->mode = mode;
  return QV_OK;
}

int32_t Poll() {
  Use(30);
  // Flushes the host log; nothing else is polled.
  qvk::LogFlush();
  return QV_OK;
}

int32_t SinkWrite(QvIoHandle* h, const char16_t* text, int32_t len, int32_t flag) {
  // Works only for handles made by OpenLogSink, whose base is the first member.
  auto* s = reinterpret_cast<LogSink*>(h);
  return s->inner->ops->write(s->inner, text, len, flag);
}
int32_t SinkWriteLine(QvIoHandle* h, int32_t level, const char16_t* text, int32_t len) {
  auto* s = reinterpret_cast<LogSink*>(h);
  return s->inner->ops->writeLine(s->inner, level, text, len);
}
int32_t SinkFlush(QvIoHandle* h) {
  auto* s = reinterpret_cast<LogSink*>(h);
  return s->inner->ops->flush(s->inner);
}
int32_t SinkClose(QvIoHandle* h) {
  // Closing null is accepted and returns QV_OK.
  if (!h) return QV_OK;
  auto* s = reinterpret_cast<LogSink*>(h);
  // Erasing before the delete keeps EndCall's loop from closing the same sink a second time.
  if (gCall) gCall->sinks.erase(s);
  const int32_t rc = s->inner->ops->close(s->inner);
  // The inner handle's close result is returned after the wrapper has been freed.
  delete s;
  return rc;
}
// The operation table shared by every sink.
constexpr QvIoOps kSinkOps = {
    .write = SinkWrite,
    .writeLine = SinkWriteLine,
    .flush = SinkFlush,
    .close = SinkClose,
};

// Opens one console handle from the kernel for each sink. The argument is ignored, and outside a
// call no sink is given.
QvIoHandle* OpenLogSink(int32_t) {
  Use(30);
  if (!gCall) return nullptr;
  QvKernel* k = qvk::Kernel();
  QvIoHandle* inner = k->qvIoOpen("qvconio", 7, nullptr, k->userData, "procedure log");
  if (!inner) return nullptr;
  // If the wrapper cannot be made or recorded, the inner handle is closed below and null is
  // returned.
  auto* s = new (std::nothrow) LogSink{{&kSinkOps}, inner};
  if (s) {
    try {
      gCall->sinks.insert(s);
      return &s->base;
    } catch (const std::bad_alloc&) {
      delete s;
    }
  }
  inner->ops->close(inner);
  return nullptr;
}

// ---------------------------------------------------------------- vector 40

int32_t SetMacroVar(QvSymbolTable* table, const char* name, int32_t nameLen, const char* value, int32_t valueLen,
                     int32_t, int32_t) {
  Use(40);
  // The table must be the one SymbolTable hands out. A null value is allowed only with length 0,
  // which stores an empty value.
  if (table != reinterpret_cast<QvSymbolTable*>(&Macros()) || !name || nameLen <= 0 || valueLen < 0 ||
      (!value && valueLen > 0))
    return QV_ARGERROR;
  const qvk::FaultPause reporting;
  // The name is trimmed here as well, so macrosSet records "X" for "X  ", matching what Set
  // stores.
  const std::string_view n = TrimTrailingBlanks(std::string_view(name, static_cast<size_t>(nameLen)));
  const int32_t rc = Macros().Set(n, std::string_view(value ? value : "", static_cast<size_t>(valueLen)));
  if (rc == QV_OK && gCall) {
    bool known = false;
    // Each name enters macrosSet once, at its first setting in the call; this fixes the order of
    // the notes RunCall prints.
    for (const auto& s : gCall->macrosSet) known = known || s == n;
    if (!known) gCall->macrosSet.emplace_back(n);
  }
  return rc;
}

// ---------------------------------------------------------------- vector 31

int32_t ParserUnavailable(void*, ProcControl* ctrl, int32_t, void*, void*, void*) {
  HostError("The statement parser is not available; the statements of the call are not run.");
  if (ctrl) {
    // Clearing firstStmt and raising parseFailed tells the caller that no statements were parsed.
    ctrl->firstStmt = nullptr;
    ctrl->parseFailed = 1;
  }
  return QV_NOTIMPL;
}

int32_t ParseRun(void* grammar, ProcControl* ctrl, int32_t mode, void* argument, void* r1, void* r2) {
  Use(31);
  if (!gCall || !ctrl) return QV_ARGERROR;
  // The installed parser, or ParserUnavailable, receives all six arguments unchanged.
  return (gParser ? gParser : ParserUnavailable)(grammar, ctrl, mode, argument, r1, r2);
}

int64_t ParseSetup(QvProcContext* ctx) {
  Use(31);
  return InCall(ctx) ? gCall->number : 0;
}

QvSymbolTable* SymbolTable(QvProcContext*) {
  Use(31);
  // Returns the same macro table for any context; SetMacroVar accepts only this pointer.
  return reinterpret_cast<QvSymbolTable*>(&Macros());
}

// The host has no work of its own to do at the parser's call-backs.
int32_t ParseCallback1(QvParserObj*, int32_t, void*) { return QV_OK; }
int32_t ParseCallback2(QvParserObj*, int32_t, void*) { return QV_OK; }

// ---------------------------------------------------------------- vector 0

int32_t CreateParserObj(QvParseCallbackFn callback, QvParserObj** out, QvProcContext* ctx, void* pointer) {
  Use(0);
  if (!out) return QV_ARGERROR;
  *out = nullptr;
  if (!gCall || !callback) return QV_ARGERROR;
  auto obj = std::unique_ptr<QvParserObj>(new (std::nothrow) QvParserObj{callback, ctx, pointer});
  if (!obj) return QV_NOMEM;
  *out = obj.get();
  // The call state owns the object, so the module's pointer stays valid only until EndCall clears
  // parserObjs.
  gCall->parserObjs.push_back(std::move(obj));
  return QV_OK;
}

std::chrono::steady_clock::time_point HostStart() {
  // Fixed on the first call, which MarkHostStart can make early; realMs counts from this point.
  static const auto start = std::chrono::steady_clock::now();
  return start;
}

int32_t Times(QvTimes* times) {
  Use(0);
  if (!times) return QV_ARGERROR;
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  const auto real = std::chrono::steady_clock::now() - HostStart();
  // Seconds and nanoseconds become milliseconds: 2 s and 345678901 ns give 2345.
  times->cpuMs = static_cast<int32_t>(static_cast<int64_t>(cpu.tv_sec) * 1000 + cpu.tv_nsec / 1000000);
  times->realMs = static_cast<int32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(real).count());
  return QV_OK;
}

int64_t JournalFlags(int32_t) {
  Use(0);
  return 0;
}

int32_t Translate(const uint8_t* in, int32_t length, uint8_t* out, const uint8_t* table) {
  Use(0);
  if (length < 0 || (length > 0 && (!in || !out || !table))) return QV_ARGERROR;
  // Each input byte indexes the 256-entry table. With in equal to out the bytes are translated in
  // place, and a length of 0 accepts null pointers.
  for (int32_t i = 0; i < length; ++i) out[i] = table[in[i]];
  return QV_OK;
}

QvLangContext* Lang() {
  static QvLangContext lang = [] {
    QvLangContext l{};
    // Only ASCII a to z are raised; every other byte maps to itself.
    for (int c = 0; c < 256; ++c) l.upper[c] = static_cast<uint8_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    l.sessionEncoding = QV_ENC_UTF8;
    QvNls* nls = qvk::Kernel()->nls;
    if (nls) {
      // Converters are opened only when the kernel has an NLS object; without one, both stay null.
      l.toSession = nls->ops->openConverter(nls, QV_ENC_UTF16LE, QV_ENC_UTF8, nullptr);
      l.fromSession = nls->ops->openConverter(nls, QV_ENC_UTF8, QV_ENC_UTF16LE, nullptr);
      // Known encodings: only memory makes them fail, and every message
      // depends on them. The set-up is tried again by the next caller.
      if (!l.toSession || !l.fromSession) {
        if (l.toSession) (void)l.toSession->ops->release(l.toSession);
        if (l.fromSession) (void)l.fromSession->ops->release(l.fromSession);
        // Throwing leaves the static uninitialized, so the lambda runs again on the next call to
        // Lang.
        throw std::bad_alloc();
      }
    }
    return l;
  }();
  // translate is pointed at upper again on every call.
  lang.translate = lang.upper;
  return &lang;
}

// Releases what a call left behind.
void EndCall(CallState& st) {
  while (!st.sinks.empty()) SinkClose(&(*st.sinks.begin())->base);
  // The sink loop above ends because each SinkClose erases its own entry. Parser objects go next,
  // then the call's data sets, and the allocator blocks last.
  st.parserObjs.clear();
  EndCallDataSets();
  st.interfaceAlloc.ReleaseAll();
  st.contextAlloc.ReleaseAll();
}

}  // namespace

// ---------------------------------------------------------------- public

void MarkHostStart() { (void)HostStart(); }

// Installs the parser used by later ParseRun calls; passing null brings back ParserUnavailable.
void SetParser(ParseRunFn run) { gParser = run; }

const Call* CurrentCall() { return gCall ? gCall->call : nullptr; }
int32_t CurrentCallNumber() { return gCall ? gCall->number : 0; }

// The table is built once and shared by every call. RunCall rewrites usedVectors and the two
// allocators for each call.
QvProcInterface* Interface() {
  // Every member but the variadic ones (which catch for themselves) and the
  // termination (which throws on purpose) is guarded: a host service out of
  // memory returns QV_NOMEM to the module instead of throwing into it.
  static QvProcInterface pi = {
      .version = 1,
      .usedVectors = 0,
      .allocator = nullptr,
      .contextAllocator = nullptr,
      .lang = nullptr,
      .kernel = nullptr,
      .missingValue = 0.0,
      .QvProc_Terminate = Terminate,
      .QvProc_OutOfMemory = QvGuarded<OutOfMemory>,
      .QvProc_PrintMessage = PrintMessage,
      .QvProc_PrintSysMessage = QvGuarded<PrintSysMessage>,
      .QvProc_FormatText = FormatText,
      .QvProc_GetOption = QvGuarded<GetOption>,
      .QvProc_Bind = QvGuarded<Bind>,
      .QvProc_BindStmtArea = QvGuarded<BindStmtArea>,
      .QvProc_StartValue1 = QvGuarded<StartValue1>,
      .QvProc_StartValue2 = QvGuarded<StartValue2>,
      .QvProc_StartValue3 = QvGuarded<StartValue3>,
      .QvProc_SetMode = QvGuarded<SetMode>,
      .QvProc_Poll = QvGuarded<Poll>,
      .QvProc_OpenLogSink = QvGuarded<OpenLogSink>,
      .QvProc_SetMacroVar = QvGuarded<SetMacroVar>,
      .QvParse_Run = QvGuarded<ParseRun>,
      .QvParse_Setup = QvGuarded<ParseSetup>,
      .QvParse_SymbolTable = QvGuarded<SymbolTable>,
      .QvParse_Callback1 = QvGuarded<ParseCallback1>,
      .QvParse_Callback2 = QvGuarded<ParseCallback2>,
      .QvSys_CreateParserObj = QvGuarded<CreateParserObj>,
      .QvSys_Times = QvGuarded<Times>,
      .QvSys_JournalFlags = QvGuarded<JournalFlags>,
      .QvSys_Translate = QvGuarded<Translate>,
      .xvallvr = QvGuarded<ds::xvallvr>,
      .xvsele = QvGuarded<ds::xvsele>,
      .QvDs_FindVar = QvGuarded<ds::FindVar>,
      .xvname = QvGuarded<ds::xvname>,
      .xvgeti = QvGuarded<ds::xvgeti>,
      .xvgetd = QvGuarded<ds::xvgetd>,
      .xvgete = QvGuarded<ds::xvgete>,
      .xoinfo = QvGuarded<ds::xoinfo>,
      .xvget = QvGuarded<ds::xvget>,
      .xvgett = QvGuarded<ds::xvgett>,
      .QvDs_IoCondition = QvGuarded<ds::IoCondition>,
      .QvDs_Query = QvGuarded<ds::Query>,
      .XORWND = QvGuarded<ds::XORWND>,
      .xvputi = QvGuarded<ds::xvputi>,
      .xvnamei = QvGuarded<ds::xvnamei>,
      .xvputd = QvGuarded<ds::xvputd>,
      .xvpute = QvGuarded<ds::xvpute>,
      .XVPUT = QvGuarded<ds::XVPUT>,
      .QvDs_AddObs = QvGuarded<ds::AddObs>,
      .xvputt = QvGuarded<ds::xvputt>,
      .xvputc = QvGuarded<ds::xvputc>,
      .QvDs_CommitOutputs = QvGuarded<ds::CommitOutputs>,
  };
  // Members that need the kernel are filled once, on first use. If Lang throws, this
  // initialization runs again on the next call to Interface.
  static const bool filled = [] {
    pi.lang = Lang();
    pi.kernel = qvk::Kernel();
    pi.missingValue = std::bit_cast<double>(QV_HOST_MISSING_BITS);
    return true;
  }();
  (void)filled;
  return &pi;
}

// Any code other than QV_TERM_OK and QV_TERM_NOMEM counts as 1, QV_TERM_ERROR included.
int32_t ExitStatusOf(int32_t terminationCode) {
  switch (terminationCode) {
    case QV_TERM_OK: return 0;
    case QV_TERM_NOMEM: return 2;
    default: return 1;
  }
}

int32_t ProcModule::RunCall(const Call& call, int32_t number, const std::string& macroOut) {
  QvProcInterface* pi = Interface();
  CallState st;
  st.call = &call;
  st.number = number;
  st.ctx.control = nullptr;
  st.ctx.allocator = st.contextAlloc.get();
  st.ctx.host = &st;
  // Every member sets its vector's bit through Use, so after the call usedVectors shows which
  // vectors this call touched.
  pi->usedVectors = 0;
  pi->allocator = st.interfaceAlloc.get();
  pi->contextAllocator = st.contextAlloc.get();
  // From here on, InCall accepts &st.ctx and the other members see this call.
  gCall = &st;

  // Starts as an error, so a bad image record, a handler that returns, or an unexpected exception
  // all end as QV_TERM_ERROR.
  int32_t code = QV_TERM_ERROR;
  try {
    const QvImageInfo* info = main_(pi, &st.ctx);
    std::string why;
    const QvModuleRecord* rec = CheckImageInfo(info, &why);
    if (!rec) {
      HostError("The procedure module " + name_ + " cannot be run: " + why);
    } else {
      // The handler is expected to leave through QvProc_Terminate; reaching the next line means it
      // returned.
      rec->handler(pi, &st.ctx, nullptr, st.interfaceAlloc.get());
      HostError("The procedure " + name_ + " returned without ending the call.");
    }
  } catch (const CallTerminated& t) {
    code = t.code;
  } catch (const std::bad_alloc&) {
    EmitLine(kSevError, "Out of memory.");
    code = QV_TERM_NOMEM;
  } catch (...) {
    const qvk::FaultPause reporting;
    HostError("The procedure " + name_ + " ended the call with an unexpected exception.");
  }

  // A call that ended well and did not commit its outputs itself.
  if (code == QV_TERM_OK) {
    // Stays QV_NOMEM when the commit throws bad_alloc, so that path ends as QV_TERM_NOMEM.
    int32_t rc = QV_NOMEM;
    try {
      rc = CommitCallDataSets();
    } catch (const std::bad_alloc&) {
      EmitLine(kSevError, "Out of memory.");
    }
    // Any other failure of the commit becomes QV_TERM_ERROR.
    if (rc != QV_OK) code = rc == QV_NOMEM ? QV_TERM_NOMEM : QV_TERM_ERROR;
  }
  // What follows reports on the call that ended and releases what it left:
  // the memory it had is back, so the failure injection stays out of it.
  const qvk::FaultPause reporting;
  // A code passed to QvProc_Terminate that the host does not know is reported and turned into
  // QV_TERM_ERROR.
  if (code != QV_TERM_OK && code != QV_TERM_ERROR && code != QV_TERM_NOMEM) {
    HostError("The procedure " + name_ + " ended the call with the unknown termination code " +
              std::to_string(code) + ".");
    code = QV_TERM_ERROR;
  }
  // EndCall must run while gCall still points at st: SinkClose erases from gCall's set, and with
  // gCall null the sink loop would never empty it.
  EndCall(st);
  gCall = nullptr;
  // The allocators belong to a call state that has been released, so the interface stops handing
  // them out.
  pi->allocator = nullptr;
  pi->contextAllocator = nullptr;

  // Every call sets the status variable anew; from the second call of a
  // program on, the macro file also keeps what each call set, as
  // CALLn.NAME=value lines, so a failed call is not hidden by a later one.
  static std::vector<std::string> byCall;
  // Call 1 starts a new program's history; later calls append to it.
  if (number <= 1) byCall.clear();
  for (const std::string& name : st.macrosSet) {
    const std::string* v = Macros().Get(name);
    // For example, call 2 setting X to "a  " prints the note "X=a" and adds "CALL2.X=a" to the
    // history.
    const std::string line = name + "=" + std::string(TrimTrailingBlanks(v ? *v : std::string()));
    EmitLine(kSevNote, line);
    byCall.push_back("CALL" + std::to_string(number) + "." + line);
  }
  if (!macroOut.empty()) {
    std::string error;
    // The history is written only from the second call on.
    if (!Macros().WriteFile(macroOut, &error, number > 1 ? &byCall : nullptr)) {
      HostError(error);
      // A failed write turns a successful call into QV_TERM_ERROR; a call that already failed
      // keeps its code.
      if (code == QV_TERM_OK) code = QV_TERM_ERROR;
    }
  }
  // Flushes so the call's messages reach the log before the code is returned.
  qvk::LogFlush();
  return code;
}

}  // namespace qvproc
