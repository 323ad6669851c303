// The program `nodrix`: reads a program, runs every NODRIX call in it through
// the procedure module quillet, and exits with the worst status of the calls.
//
// Exit status: 0 every call ended with termination code 0; 1 a call ended
// with 1012 (error); 2 a call ended with 1016 (out of memory); 3 the host
// could not start (bad arguments, an unreadable or unframeable program, a
// missing procedure module).
#include <malloc.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ds/qvds.h"
#include "qvframe.h"
#include "kernel/qvk.h"
#include "msg/qvmsg.h"
#include "qv/qvmpiex.h"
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

// Prints a one-line start-up error and gives the start-up exit status.
int StartError(const std::string& message) {
  std::fprintf(stderr, "nodrix: %s\n", message.c_str());
  return kExitStart;
}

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

// SIGTERM, SIGINT and SIGHUP end the program as they would without a
// handler (so the exit status names the signal), but first remove the
// temporaries of the outputs not yet in place: earlier files stay as they
// were and nothing half-written is left beside them. While a call's outputs
// are being renamed into place the signal waits until they all are, or all
// are back as they were. A signal the program was started to ignore (nohup)
// stays ignored.
void EndBySignal(int sig) {
  if (!qvds::EndingSignal(sig)) return;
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
  Args args;
  std::string error;
  if (!ParseArgs(argc, argv, &args, &error)) return StartError(error);
  if (args.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (args.source == Args::Source::kNone) return StartError("no program given (see nodrix --help).");

  std::string text;
  if (!ReadProgram(args, &text, &error)) return StartError(error);
  qvproc::Program program;
  qvproc::FrameError frameError;
  if (!qvproc::FrameProgram(text, &program, &frameError)) {
    const std::string where = args.source == Args::Source::kFile ? args.program + ": " : std::string();
    return StartError(where + frameError.Describe());
  }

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
    // From the first call on, the failure injection (NODRIX_FAIL_ALLOC) also
    // counts operator new: std::vector, std::string and the rest. The
    // host's process-wide interface is set up before, like the module.
    (void)qvproc::Interface();
    qvk::CountOperatorNew(true);
    for (size_t i = 0; i < program.calls.size(); ++i) {
      const int32_t code = module->RunCall(program.calls[i], static_cast<int32_t>(i + 1), args.macroOut);
      status = std::max(status, static_cast<int>(qvproc::ExitStatusOf(code)));
    }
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
