// The program `nodrix`: reads a program, runs every NODRIX call in it through
// the procedure module quillet, and exits with the worst status of the calls.
//
// Exit status: 0 every call ended with termination code 0; 1 a call ended
// with 1012 (error); 2 a call ended with 1016 (out of memory); 3 the host
// could not start (bad arguments, an unreadable or unframeable program, a
// missing procedure module).
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "ds/qvds.h"
#include "qvframe.h"
#include "kernel/qvk.h"
#include "msg/qvmsg.h"
#include "qv/qvmpiex.h"
#include "qv/qvproc.h"
#include "qv/qvstatus.h"
#include "qvparse.h"
#include "qvprochost.h"

namespace {

constexpr int kExitStart = 3;

constexpr const char kUsage[] =
    "Usage: nodrix [OPTION]... (PROGRAM | -e TEXT | -)\n"
    "Runs every NODRIX call of a program. Input data sets are read from CSV files,\n"
    "output data sets are written as CSV files.\n"
    "\n"
    "Program:\n"
    "  PROGRAM               read the program from the file PROGRAM\n"
    "  -e TEXT               run the program TEXT\n"
    "  -                     read the program from standard input\n"
    "\n"
    "Options (a value may also follow as --name=VALUE):\n"
    "  --lib NAME=DIR        data sets NAME.member are the files DIR/member.csv (repeatable)\n"
    "  --work DIR            directory of one-level data set names (default: the current directory)\n"
    "  --log FILE            write the log (notes, warnings, errors, timing lines) to FILE\n"
    "                        instead of standard error\n"
    "  --option NAME=VALUE   set a host option that the procedure reads, for example\n"
    "                        --option DEBUG=SYN,SEM (repeatable; a later value replaces an earlier one)\n"
    "  --macro-out FILE      after every call, write the macro variables as NAME=value lines to FILE\n"
    "  --grid-units N        number of grid units for grid centrality (a positive integer)\n"
    "  --grid-backend KIND   grid executor backend: threads or mpi (default: threads)\n"
    "  --grid-timeout SECONDS  end a grid run when an mpi unit has not been heard from\n"
    "                        for SECONDS, or its units have not all started within\n"
    "                        SECONDS (a positive integer, default: 60)\n"
    "  -h, --help            print this help and exit\n"
    "\n"
    "Exit status: 0 every call ended normally; 1 a call ended with an error;\n"
    "2 a call ran out of memory; 3 nodrix could not start (bad arguments,\n"
    "unreadable program).\n";

struct Args {
  std::vector<std::string> libs;
  std::string work;
  bool workSet = false;
  std::string log;
  std::vector<std::string> options;
  std::string macroOut;
  qvproc::GridSettings grid;
  enum class Source { kNone, kFile, kText, kStdin } source = Source::kNone;
  std::string program;  // file name or text
  bool help = false;
};

bool SetSource(Args* a, Args::Source s, std::string program, std::string* error) {
  if (a->source != Args::Source::kNone) {
    *error = "more than one program given (a PROGRAM file, -e TEXT or -).";
    return false;
  }
  a->source = s;
  a->program = std::move(program);
  return true;
}

bool ParseArgs(int argc, char** argv, Args* a, std::string* error) {
  static const char* const kValued[] = {"--lib", "--work", "--log", "--option", "--macro-out", "--grid-units",
                                        "--grid-backend", "--grid-timeout"};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      a->help = true;
      continue;
    }
    if (arg == "-") {
      if (!SetSource(a, Args::Source::kStdin, "", error)) return false;
      continue;
    }
    if (arg == "-e") {
      if (i + 1 >= argc) {
        *error = "-e needs the program text.";
        return false;
      }
      if (!SetSource(a, Args::Source::kText, argv[++i], error)) return false;
      continue;
    }
    if (arg.size() < 2 || arg[0] != '-') {
      if (!SetSource(a, Args::Source::kFile, arg, error)) return false;
      continue;
    }
    std::string name = arg, value;
    bool hasValue = false;
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      hasValue = true;
    }
    bool known = false;
    for (const char* v : kValued) known = known || name == v;
    if (!known) {
      *error = "unknown option " + name + " (see nodrix --help).";
      return false;
    }
    if (!hasValue) {
      if (i + 1 >= argc) {
        *error = name + " needs a value.";
        return false;
      }
      value = argv[++i];
    }
    if (name == "--lib") {
      a->libs.push_back(value);
    } else if (name == "--work") {
      a->work = value;
      a->workSet = true;
    } else if (name == "--log") {
      a->log = value;
    } else if (name == "--option") {
      const size_t eq = value.find('=');
      if (eq == std::string::npos || eq == 0) {
        *error = "--option needs NAME=VALUE, not \"" + value + "\".";
        return false;
      }
      a->options.push_back(value);
    } else if (name == "--macro-out") {
      a->macroOut = value;
    } else if (name == "--grid-units") {
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > 1000000) {
        *error = "--grid-units needs a positive integer, not \"" + value + "\".";
        return false;
      }
      a->grid.units = static_cast<int32_t>(n);
    } else if (name == "--grid-backend") {
      if (value != "threads" && value != "mpi") {
        *error = "--grid-backend needs threads or mpi, not \"" + value + "\".";
        return false;
      }
      a->grid.backend = value;
    } else if (name == "--grid-timeout") {
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > 86400) {
        *error = "--grid-timeout needs a number of seconds from 1 to 86400, not \"" + value + "\".";
        return false;
      }
      a->grid.timeoutSeconds = static_cast<int32_t>(n);
    }
  }
  return true;
}

bool ReadProgram(const Args& a, std::string* text, std::string* error) {
  if (a.source == Args::Source::kText) {
    *text = a.program;
    return true;
  }
  std::ostringstream buf;
  if (a.source == Args::Source::kStdin) {
    buf << std::cin.rdbuf();
    if (std::cin.bad()) {
      *error = "the program could not be read from standard input.";
      return false;
    }
    *text = buf.str();
    return true;
  }
  std::error_code ec;
  if (std::filesystem::is_directory(a.program, ec)) {
    *error = "the program " + a.program + " cannot be read: it is a directory.";
    return false;
  }
  std::ifstream in(a.program, std::ios::binary);
  if (!in) {
    *error = "the program " + a.program + " cannot be read: " + std::strerror(errno) + ".";
    return false;
  }
  buf << in.rdbuf();
  if (in.bad()) {
    *error = "the program " + a.program + " cannot be read.";
    return false;
  }
  *text = buf.str();
  return true;
}

// ---------------------------------------------------------------- the macro file at a signal

// The status variable of the NODRIX procedure.
constexpr char kStatusVariable[] = "_QZNODRIXST_";

// What the --macro-out file must say when an ending signal stops the
// program: the file as the call that runs would leave it had it ended with
// STATUS=ERROR (earlier calls as they ended), then a line naming the signal.
// Made before each call; the handler writes it through a temporary beside
// the file and renames it into place (open, write, rename and unlink are
// async-signal-safe). No image after the last call: the file is then what
// the last call left.
struct StopImage {
  std::string path;  // the --macro-out file
  std::string temp;  // the handler's temporary beside it
  std::string text;
};
std::atomic<StopImage*> gStopImage{nullptr};

// Puts `next` (or none) in place of the current image. The ending signals are
// held meanwhile, so no handler reads the image that is freed.
void PublishStopImage(std::unique_ptr<StopImage> next) {
  StopImage* before;
  {
    qvds::EndingSignalsHeld hold;
    before = gStopImage.exchange(next.release());
  }
  delete before;
}

// The names each call sets, in the order first set, recorded on their way to
// the host's table: the file keeps one CALLn line for each.
decltype(QvProcInterface::QvProc_SetMacroVar) gHostSetMacroVar = nullptr;
std::vector<std::string> gSetByCall;

int32_t RecordMacroVar(QvSymbolTable* table, const char* name, int32_t nameLen, const char* value, int32_t valueLen,
                       int32_t scope, int32_t reserved) {
  const int32_t rc = gHostSetMacroVar(table, name, nameLen, value, valueLen, scope, reserved);
  if (rc == QV_OK && name != nullptr && nameLen > 0) {
    // The record is the host's bookkeeping, like the macro file it feeds:
    // not part of the call's allocations, and no exception goes back into the
    // procedure. Without memory for it the variable stays set and only its
    // CALLn line is missing.
    const qvk::FaultPause pause;
    try {
      const std::string n(qvproc::TrimTrailingBlanks(std::string_view(name, static_cast<size_t>(nameLen))));
      if (std::find(gSetByCall.begin(), gSetByCall.end(), n) == gSetByCall.end()) gSetByCall.push_back(n);
    } catch (const std::bad_alloc&) {
    }
  }
  return rc;
}

// The image for call `number` (1-based): the macro table with the status
// variable at STATUS=ERROR, and from the second call on the CALLn lines of
// the calls before it and of this one.
std::unique_ptr<StopImage> StoppedAt(const std::string& path, int32_t number, const std::vector<std::string>& byCall) {
  auto img = std::make_unique<StopImage>();
  img->path = path;
  img->temp = path + ".signal" + std::to_string(::getpid());
  qvproc::MacroTable table = qvproc::Macros();
  (void)table.Set(kStatusVariable, "STATUS=ERROR");
  for (const auto& [name, value] : table.Entries())
    img->text += name + "=" + std::string(qvproc::TrimTrailingBlanks(value)) + "\n";
  if (number > 1) {
    for (const std::string& line : byCall) img->text += line + "\n";
    img->text += "CALL" + std::to_string(number) + "." + kStatusVariable + "=STATUS=ERROR\n";
  }
  return img;
}

bool WriteAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Async-signal-safe.
void WriteStopImage(int sig) {
  const StopImage* img = gStopImage.load();
  if (img == nullptr) return;
  const char* line = sig == SIGTERM ? "ENDED_BY_SIGNAL=SIGTERM\n"
                     : sig == SIGINT ? "ENDED_BY_SIGNAL=SIGINT\n"
                                     : "ENDED_BY_SIGNAL=SIGHUP\n";
  const int saved = errno;
  const int fd = ::open(img->temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0) {
    bool ok = WriteAll(fd, img->text.data(), img->text.size()) && WriteAll(fd, line, std::strlen(line));
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(img->temp.c_str(), img->path.c_str()) != 0) (void)::unlink(img->temp.c_str());
  }
  errno = saved;
}

// Prints a one-line start-up error and gives the start-up exit status. No
// call runs, and the --macro-out file stays as it was.
int StartError(const std::string& message) {
  PublishStopImage(nullptr);
  std::fprintf(stderr, "nodrix: %s\n", message.c_str());
  return kExitStart;
}

// SIGTERM, SIGINT and SIGHUP end the program as they would without a
// handler (so the exit status names the signal), but first remove the
// temporaries of the outputs not yet in place (earlier files stay as they
// were and nothing half-written is left beside them) and of the utility
// files, and write the --macro-out file for the call they stop. While a
// call's outputs are being renamed into place the signal waits until they
// all are, or all are back as they were. A signal the program was started
// to ignore (nohup) stays ignored.
void EndBySignal(int sig) {
  if (!qvds::EndingSignal(sig)) return;
  WriteStopImage(sig);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  (void)::sigaction(sig, &dfl, nullptr);
  ::raise(sig);  // blocked in the handler: delivered once it returns
}

void InstallSignalHandlers() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = EndBySignal;
    sigemptyset(&sa.sa_mask);
    (void)::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace

// The host extension qveutil makes its utility files through the program
// when it runs in it: the name is made with mkstemp while the ending signals
// are held and registered with the temporaries that a signal or an abort
// removes, until qveutil deletes it. The descriptor, or -1 with errno.
extern "C" __attribute__((visibility("default"))) int QvHost_MakeTempFile(char* tmpl) {
  qvds::EndingSignalsHeld hold;
  const int fd = ::mkostemp(tmpl, O_CLOEXEC);
  if (fd >= 0) qvds::RegisterTemporary(tmpl);
  return fd;
}

extern "C" __attribute__((visibility("default"))) void QvHost_ForgetTempFile(const char* path) {
  if (path != nullptr) qvds::ForgetTemporary(path);
}

// The grid executor (a module) asks the program for its command-line
// defaults: the number of units (0: not given), the backend
// (QV_MPIEX_BACKEND_THREADS or QV_MPIEX_BACKEND_MPI) and the seconds an mpi
// unit may go unheard.
extern "C" __attribute__((visibility("default"))) int32_t QvHost_GridDefaults(int32_t* units, int32_t* backend,
                                                                             int32_t* unitTimeout) {
  const qvproc::GridSettings& g = qvproc::Grid();
  if (units != nullptr) *units = g.units;
  if (backend != nullptr) *backend = g.backend == "mpi" ? QV_MPIEX_BACKEND_MPI : QV_MPIEX_BACKEND_THREADS;
  if (unitTimeout != nullptr) *unitTimeout = g.timeoutSeconds;
  return 0;
}

namespace {

int Run(int argc, char** argv) {
  // Engine steps take scratch memory in pools of chunks of about 1 MB and
  // destroy them when the step ends. With glibc's defaults every such chunk
  // went back to the system and was faulted in again by the next step (a
  // community solve per cluster did this thousands of times): requests below
  // 4 MiB are served from the heap, which keeps up to 16 MiB free at its top.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);
  qvproc::MarkHostStart();
  InstallSignalHandlers();
  qvparse::Install();
  qvmsg::Install();  // engine messages print in words
  QvProcInterface* pi = qvproc::Interface();
  gHostSetMacroVar = pi->QvProc_SetMacroVar;
  pi->QvProc_SetMacroVar = RecordMacroVar;
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, &args, &error)) return StartError(error);
  if (args.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.source == Args::Source::kNone) return StartError("no program given (see nodrix --help).");
  // From here on a signal stops the first call, which is about to run:
  // the file says so, and no longer what an earlier program left in it.
  if (!args.macroOut.empty()) PublishStopImage(StoppedAt(args.macroOut, 1, {}));

  std::string text;
  if (!ReadProgram(args, &text, &error)) return StartError(error);
  qvproc::Program program;
  qvproc::FrameError frameError;
  if (!qvproc::FrameProgram(text, &program, &frameError)) {
    const std::string where = args.source == Args::Source::kFile ? args.program + ": " : std::string();
    return StartError(where + frameError.Describe());
  }

  if (program.calls.empty()) PublishStopImage(nullptr);

  qvds::Libraries& libs = qvproc::DataSets().Libs();
  for (const std::string& spec : args.libs) {
    if (qvds::Status s = libs.AssignSpec(spec); !s.ok()) return StartError(s.message);
  }
  if (args.workSet) {
    std::error_code ec;
    if (!std::filesystem::is_directory(args.work, ec))
      return StartError("the work directory " + args.work + " does not exist.");
    libs.SetWork(args.work);
  }
  for (const std::string& opt : args.options) {
    const size_t eq = opt.find('=');
    qvproc::SetOption(std::string_view(opt).substr(0, eq), std::string_view(opt).substr(eq + 1));
  }
  qvproc::Grid() = args.grid;

  std::FILE* log = nullptr;
  if (!args.log.empty()) {
    log = std::fopen(args.log.c_str(), "w");
    if (!log) return StartError("the log " + args.log + " cannot be written: " + std::strerror(errno) + ".");
    qvk::SetLogFile(log);
  }

  int status = 0;
  if (!program.calls.empty()) {
    std::unique_ptr<qvproc::ProcModule> module;
    if (!qvproc::ProcModule::Load("quillet", &module, &error)) {
      if (log) {
        qvk::SetLogFile(nullptr);
        std::fclose(log);
      }
      return StartError(error);
    }
    // While a call runs, the failure injection (NODRIX_FAIL_ALLOC) also
    // counts operator new: std::vector, std::string and the rest. The
    // host's process-wide interface is set up before, like the module, and
    // the bookkeeping between calls is not counted.
    (void)qvproc::Interface();
    std::vector<std::string> byCall;  // the CALLn lines of the calls that ended
    for (size_t i = 0; i < program.calls.size(); ++i) {
      const auto number = static_cast<int32_t>(i + 1);
      if (!args.macroOut.empty() && i > 0) PublishStopImage(StoppedAt(args.macroOut, number, byCall));
      gSetByCall.clear();
      qvk::CountOperatorNew(true);
      const int32_t code = module->RunCall(program.calls[i], number, args.macroOut);
      qvk::CountOperatorNew(false);
      status = std::max(status, static_cast<int>(qvproc::ExitStatusOf(code)));
      for (const std::string& name : gSetByCall) {
        const std::string* v = qvproc::Macros().Get(name);
        byCall.push_back("CALL" + std::to_string(number) + "." + name + "=" +
                         std::string(qvproc::TrimTrailingBlanks(v != nullptr ? *v : std::string())));
      }
    }
    PublishStopImage(nullptr);
  }
  qvk::LogFlush();
  if (log) {
    qvk::SetLogFile(nullptr);
    std::fclose(log);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Only outside a call: a call ends its own shortage with its status.
    qvk::LogWriteLine("", "nodrix: out of memory.");
    qvk::LogFlush();
    return kExitStart;
  }
}
