// The mpi backend (OpenMPI): units are nodrix-unit processes, spawned per run
// with MPI_Comm_spawn, or the other ranks of the job when the host is rank 0
// of an mpirun job with more than one rank (those serve every run until the
// host ends).
//
// MPI starts once per process (MPI_Init_thread, errors returned rather than
// aborting) and never again after MPI_Finalize; once it is up this module
// stays mapped, and MPI is finalised at exit.
//
// Messages between the client (rank 0 of the world, or the parent of the
// spawned units) and unit u:
//   unit -> client  kHello {pid, host}             once, when the unit process starts
//   client -> unit  kRun {unit, units, module, journal dir}, kQuit, kAbort
//   unit -> client  kReq {first}                   the unit asks for its next message
//   client -> unit  kData {nb, nc, lengths...}, then every piece as kPart parts
//   unit -> client  kResultPiece {length}, kResultPart parts; kResultEnd ends the result
//   unit -> client  kDone {UnitReport}             after the unit compute returned
//   unit -> client  kBeat {}                       once a second while the unit runs
// A piece travels in parts of at most 1 GiB, so MPI's int counts never overflow.
//
// The client never blocks in MPI: it polls, and between polls checks that
// every unit process is still there, so a unit that dies ends the run within
// a few seconds instead of hanging it. A unit's heartbeat comes from a thread
// of its own, so it goes on while the engine computes; a unit the client has
// not heard from for the run's unit timeout (--grid-timeout) is stopped (a
// SIGSTOPped process, a frozen host) and the run fails.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <mpi.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "qv/hostglue.h"
#include "qvmpiex_internal.h"

namespace mpiex {
namespace {

enum Tag : int {
  kHello = 7101,
  kRun,
  kQuit,
  kAbort,
  kReq,
  kData,
  kPart,
  kResultPiece,
  kResultPart,
  kResultEnd,
  kDone,
  kBeat,
};

constexpr int64_t kPartBytes = int64_t{1} << 30;
constexpr int32_t kRunMagic = 0x51564D58;
constexpr uint64_t kLivenessUs = 100000;      // how often unit processes are checked
constexpr uint64_t kStallUs = 500000;         // a longer pause of the client's polling is not held against the units
constexpr uint64_t kAbortGraceUs = 5000000;   // how long aborted units get to report
constexpr uint64_t kStartupUs = 60000000;     // how long the ranks of an mpirun job get to say hello
constexpr auto kBeatInterval = std::chrono::seconds(1);

struct Hello {
  int32_t pid;
  int32_t beats;  // 1: the unit sends its heartbeat while it runs
  char host[64];
};

struct RunMsg {
  int32_t magic;
  int32_t unit;
  int32_t numUnits;
  int32_t nameLen;
  char16_t name[64];
  int32_t dirLen;
  char dir[1024];
};

struct Peer {
  int32_t pid = 0;
  bool local = false;  // on this host: its process can be watched
  bool beats = false;  // sends a heartbeat: silence for the unit timeout means lost
  bool dead = false;
};

// The text of an MPI error code, in a buffer of its own: it is printed where
// memory may have run out.
class MpiError {
 public:
  explicit MpiError(int rc) {
    int len = 0;
    if (MPI_Error_string(rc, text_, &len) != MPI_SUCCESS || len <= 0 || len >= MPI_MAX_ERROR_STRING)
      std::snprintf(text_, sizeof text_, "MPI error %d", rc);
    else
      text_[len] = '\0';
  }
  const char* c_str() const { return text_; }

 private:
  char text_[MPI_MAX_ERROR_STRING];
};

struct HostName {
  HostName() { gethostname(text, sizeof text - 1); }
  char text[64] = {};
};

// The line /proc keeps for process `pid` ("pid (name) S ppid ..."), read
// without allocating: the checks below must go on when memory is gone. Its
// length; 0 when the process is gone.
size_t ReadStat(int32_t pid, char (&line)[512]) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, line, sizeof line - 1);
  ::close(fd);
  if (n <= 0) return 0;
  line[n] = '\0';
  return static_cast<size_t>(n);
}

// A process on this host is alive while /proc knows it and it is no zombie.
bool ProcessAlive(int32_t pid) {
  char line[512];
  const size_t n = ReadStat(pid, line);
  const char* close = n > 0 ? std::strrchr(line, ')') : nullptr;
  if (close == nullptr || close + 2 >= line + n) return false;
  const char state = close[2];
  return state != 'Z' && state != 'X';
}

// The parent process of `pid` and its command name (at most 15 bytes, as
// /proc keeps it); false when the process is gone.
bool ParentAndName(int32_t pid, int32_t* parent, char (&name)[16]) {
  char line[512];
  const size_t n = ReadStat(pid, line);
  if (n == 0) return false;
  const char* open = std::strchr(line, '(');
  const char* close = std::strrchr(line, ')');
  if (open == nullptr || close == nullptr || close < open || close + 4 >= line + n) return false;
  const size_t len = std::min(static_cast<size_t>(close - open - 1), sizeof name - 1);
  std::memcpy(name, open + 1, len);
  name[len] = '\0';
  *parent = static_cast<int32_t>(std::strtol(close + 4, nullptr, 10));  // ") S ppid"
  return true;
}

// Calls f(pid) for every process whose parent is `parent` and, when `name`
// is given, whose command is `name`.
template <typename F>
void EachChild(int32_t parent, const char* name, F f) {
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return;
  while (dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || pid <= 0) continue;
    int32_t ppid = 0;
    char comm[16];
    if (!ParentAndName(static_cast<int32_t>(pid), &ppid, comm) || ppid != parent) continue;
    if (name == nullptr || std::strcmp(comm, name) == 0) f(static_cast<int32_t>(pid));
  }
  ::closedir(d);
}

// ---------------------------------------------------------------- the process's MPI

struct MpiProcess {
  std::mutex mutex;
  bool tried = false;
  bool up = false;
  std::string failure;
  bool unitProcess = false;
  bool threadMultiple = false;  // MPI may be called from several threads at once
  int worldSize = 1;
  int worldRank = 0;
  bool world = false;           // the host is rank 0 of a job with units
  std::vector<Peer> worldUnits; // ranks 1.. of that job
  bool worldBusy = false;       // a run owns the job's units
  bool worldBroken = false;     // a job unit was lost: no further runs
  bool peerLost = false;        // a unit died: finalising could wait for it forever
  bool runtimeLost = false;     // a start of units was given up and the runtime stopped: no further runs
};

MpiProcess& Mpi() {
  static MpiProcess* p = new MpiProcess;  // used by the exit handler: never destroyed
  return *p;
}

// Sends a small message without ever blocking for long.
void SendSmall(const void* data, int len, int rank, int tag, MPI_Comm comm, uint64_t boundUs) {
  MPI_Request req = MPI_REQUEST_NULL;
  if (MPI_Isend(data, len, MPI_BYTE, rank, tag, comm, &req) != MPI_SUCCESS) return;
  const uint64_t end = RealUs() + boundUs;
  int done = 0;
  while (MPI_Test(&req, &done, MPI_STATUS_IGNORE) == MPI_SUCCESS && !done && RealUs() < end)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  if (!done && req != MPI_REQUEST_NULL) {
    MPI_Cancel(&req);
    MPI_Request_free(&req);
  }
}

void FinalizeAtExit() {
  MpiProcess& m = Mpi();
  if (!m.up) return;
  int finalized = 0;
  MPI_Finalized(&finalized);
  if (finalized) return;
  if (m.world && !m.unitProcess) {
    int32_t zero = 0;
    for (size_t i = 0; i < m.worldUnits.size(); ++i)
      if (!m.worldUnits[i].dead) SendSmall(&zero, sizeof zero, static_cast<int>(i) + 1, kQuit, MPI_COMM_WORLD, 2000000);
  }
  // With a unit gone, finalising may wait for it forever: leave the rest to
  // the process's end.
  if (!m.peerLost) MPI_Finalize();
}

// Keeps this module mapped for the life of the process: MPI's state and the
// exit handler live in it.
void PinModule() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FinalizeAtExit), &info) != 0 && info.dli_fname != nullptr)
    (void)dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Collects the hello of every rank after the first (world mode).
bool CollectWorldHellos(MpiProcess& m) {
  m.worldUnits.assign(static_cast<size_t>(m.worldSize - 1), Peer());
  const HostName host;
  const uint64_t end = RealUs() + kStartupUs;
  for (int got = 0; got < m.worldSize - 1;) {
    int flag = 0;
    MPI_Status st;
    if (MPI_Iprobe(MPI_ANY_SOURCE, kHello, MPI_COMM_WORLD, &flag, &st) != MPI_SUCCESS) return false;
    if (!flag) {
      if (RealUs() > end) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    Hello h{};
    MPI_Recv(&h, sizeof h, MPI_BYTE, st.MPI_SOURCE, kHello, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    h.host[sizeof h.host - 1] = '\0';
    Peer& p = m.worldUnits[static_cast<size_t>(st.MPI_SOURCE - 1)];
    p.pid = h.pid;
    p.beats = h.beats != 0;
    p.local = std::strcmp(host.text, h.host) == 0;
    ++got;
  }
  return true;
}

// Whether the host is a rank that a launcher (mpirun) started.
bool UnderLauncher() { return std::getenv("OMPI_COMM_WORLD_SIZE") != nullptr || std::getenv("PMIX_RANK") != nullptr; }

// A host started on its own (no launcher around it) spawns its units on this
// machine, where they talk through shared memory. Open MPI's default choice
// of messaging layer first opens the matching-transport layer (cm) and the
// interconnect libraries behind it (PSM, PSM2, OFI), about 0.2 s in the host
// and as much again in every spawn, only to fall back to ob1 where there is
// no such network. The host asks for ob1 directly unless the user chose a
// layer; the units inherit the setting, so every process of the run agrees.
// Under a launcher the ranks already run with the launcher's settings, which
// the host keeps.
void PreferSharedMemoryMessaging() {
  if (std::getenv("OMPI_MCA_pml") != nullptr || UnderLauncher()) return;
  (void)setenv("OMPI_MCA_pml", "ob1", 0);
}

// Under an address-space limit (ulimit -v) each thread's malloc arena
// reserves 64 MB (128 MB aligned) that it mostly never uses. OpenMPI's
// threads in the host, in its runtime daemon and in every unit each take
// that much of the limit, and a start that then runs short fails hard (an
// exit or a crash inside OpenMPI), at limits where it would fit, and not the
// same way each time. So a host started on its own under a limit has the
// processes of the run keep to one heap each (MALLOC_ARENA_MAX=1), unless
// the user chose.
void OneHeapUnderALimit() {
  rlimit limit{};
  if (UnderLauncher() || std::getenv("MALLOC_ARENA_MAX") != nullptr || getrlimit(RLIMIT_AS, &limit) != 0 ||
      limit.rlim_cur == RLIM_INFINITY)
    return;
  (void)mallopt(M_ARENA_MAX, 1);
  (void)setenv("MALLOC_ARENA_MAX", "1", 0);  // the probe, the daemon and the units
}

// A host started on its own has OpenMPI fork its runtime daemon while MPI
// starts; that daemon prints OpenMPI's own text (a unit process that died,
// the job it aborted, a peer that hung up, in multi-line boxes) on the
// standard error it inherited, which is where the host's log goes by
// default. For the time MPI starts, standard error is the journal file
// DIR/grid-mpi.log (NODRIX_GRID_JOURNAL=DIR) or nothing, so that text stays
// out of the log; the host's own standard error is back once MPI is up.
class MpiTextToJournal {
 public:
  MpiTextToJournal() {
    if (UnderLauncher()) return;  // the launcher prints OpenMPI's text where its user looks
    const std::string dir = JournalDirFromEnv();
    const std::string path = dir.empty() ? std::string("/dev/null") : dir + "/grid-mpi.log";
    const int to = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (to < 0) return;
    std::fflush(stderr);
    saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0 && ::dup2(to, 2) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
    ::close(to);
  }
  ~MpiTextToJournal() {
    if (saved_ < 0) return;
    std::fflush(stderr);
    (void)::dup2(saved_, 2);
    ::close(saved_);
  }
  MpiTextToJournal(const MpiTextToJournal&) = delete;
  MpiTextToJournal& operator=(const MpiTextToJournal&) = delete;

 private:
  int saved_ = -1;
};

bool MpiStartFits(int32_t units, int32_t timeoutSec, std::string* why);

// Starts MPI once for the process. A unit process does not look for world
// units. The host's first run (`run`) sizes the start-up probe under a
// memory limit.
int32_t EnsureMpi(bool asUnit, const RunSettings* run = nullptr) {
  MpiProcess& m = Mpi();
  std::lock_guard<std::mutex> g(m.mutex);
  if (m.tried) {
    if (!m.up) LogError("MPI is not available in this process: %s", m.failure.c_str());
    return m.up ? QV_OK : QV_ARGERROR;
  }
  m.tried = true;
  m.unitProcess = asUnit;
  // The host's loader opens modules RTLD_LOCAL; OpenMPI's components expect
  // libmpi's symbols in global scope.
  (void)dlopen("libmpi.so.40", RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
  int finalized = 0, initialized = 0;
  MPI_Finalized(&finalized);
  if (finalized) {
    m.failure = "MPI was finalised already and cannot start again";
    LogError("MPI is not available in this process: %s", m.failure.c_str());
    return QV_ARGERROR;
  }
  MPI_Initialized(&initialized);
  int provided = MPI_THREAD_SINGLE;
  if (!initialized) {
    if (!asUnit) {
      PreferSharedMemoryMessaging();
      OneHeapUnderALimit();
    }
    int rc;
    {
      std::optional<MpiTextToJournal> quiet;
      if (!asUnit) quiet.emplace();
      if (!asUnit && !UnderLauncher() && run != nullptr &&
          !MpiStartFits(run->numUnits, run->unitTimeoutSec, &m.failure)) {
        quiet.reset();
        LogError("The grid units could not be started: %s.", m.failure.c_str());
        return QV_ARGERROR;
      }
      // A unit's heartbeat thread sends while its main thread waits in MPI.
      rc = MPI_Init_thread(nullptr, nullptr, asUnit ? MPI_THREAD_MULTIPLE : MPI_THREAD_SERIALIZED, &provided);
    }
    if (rc != MPI_SUCCESS) {
      m.failure = std::string("MPI could not start: ") + MpiError(rc).c_str();
      LogError("MPI is not available in this process: %s", m.failure.c_str());
      return QV_ARGERROR;
    }
  } else {
    MPI_Query_thread(&provided);
  }
  m.threadMultiple = provided >= MPI_THREAD_MULTIPLE;
  MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN);
  MPI_Comm_set_errhandler(MPI_COMM_SELF, MPI_ERRORS_RETURN);
  // A write to the socket of a unit that died raises SIGPIPE, which would
  // end the host instead of failing the run: the write fails with EPIPE.
  if (!asUnit) {
    struct sigaction old {};
    if (::sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) (void)std::signal(SIGPIPE, SIG_IGN);
  }
  PinModule();
  std::atexit(FinalizeAtExit);
  m.up = true;
  MPI_Comm_size(MPI_COMM_WORLD, &m.worldSize);
  MPI_Comm_rank(MPI_COMM_WORLD, &m.worldRank);
  if (!asUnit && m.worldSize > 1) {
    if (m.worldRank != 0) {
      m.worldBroken = true;
      LogError("The host is rank %d of an MPI job; it must be rank 0, with the units after it.", m.worldRank);
    } else if (!CollectWorldHellos(m)) {
      m.worldBroken = true;
      LogError("The %d ranks after the host in this MPI job did not all report as grid units "
               "(start them as nodrix-unit).", m.worldSize - 1);
    }
    m.world = true;
  }
  return QV_OK;
}

// nodrix-unit beside the host's programs: <module dir>/../../bin/nodrix-unit.
std::string UnitProgramPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&FinalizeAtExit), &info) == 0 || info.dli_fname == nullptr) return "";
  std::filesystem::path p = std::filesystem::path(info.dli_fname).parent_path() / ".." / ".." / "bin" / "nodrix-unit";
  return p.lexically_normal().string();
}

// ---------------------------------------------------------------- starting under a memory limit

constexpr int64_t kMpiStartMargin = int64_t{64} << 20;  // how much OpenMPI's start varies from run to run

// The address space this process has in use (VmSize), in bytes; -1 when
// unknown.
int64_t AddressSpaceInUse() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[8192];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const char* line = std::strstr(text, "\nVmSize:");
  return line != nullptr ? std::strtoll(line + 8, nullptr, 10) * 1024 : -1;
}

// Takes address space (reserved, never touched) until this process has
// `target` bytes in use. False when the limit does not allow it.
bool TakeAddressSpace(int64_t target) {
  const int64_t own = AddressSpaceInUse();
  return own < 0 || target <= own ||
         mmap(nullptr, static_cast<size_t>(target - own), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1,
              0) != MAP_FAILED;
}

// Stops the runtime daemon OpenMPI started for process `parent` (its child
// named orted) and the processes the daemon started. False when there was
// none.
bool StopDaemonOf(int32_t parent) {
  bool stopped = false;
  EachChild(parent, "orted", [&stopped](int32_t daemon) {
    EachChild(daemon, nullptr, [](int32_t unit) { kill(unit, SIGKILL); });
    kill(daemon, SIGKILL);
    (void)waitpid(daemon, nullptr, 0);
    stopped = true;
  });
  return stopped;
}

// Whether OpenMPI can start in this process and its units under the
// address-space limit (ulimit -v) they inherit. OpenMPI's start takes a few
// hundred MB of address space, and one that runs short of it ends the
// process from inside OpenMPI (an abort, a crash or an exit), before the
// call could end. So a process under such a limit first has the start made
// by a probe, `nodrix-unit --mpi-probe BYTES UNITS`: it inherits the limit,
// takes as much address space as this process has in use and a margin,
// starts MPI and spawns as many units as the run, each of which takes the
// margin too before it starts MPI and answers. A probe that has not ended
// within the unit timeout is stopped with its daemon and units. Without a
// limit there is nothing to probe.
bool MpiStartFits(int32_t units, int32_t timeoutSec, std::string* why) {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  const int64_t used = AddressSpaceInUse();
  const std::string program = UnitProgramPath();
  if (used < 0 || program.empty()) return true;  // nothing to go by: MPI is tried
  char target[32], count[16];
  std::snprintf(target, sizeof target, "%lld", static_cast<long long>(used + kMpiStartMargin));
  std::snprintf(count, sizeof count, "%d", static_cast<int>(units));
  char arg0[] = "nodrix-unit", arg1[] = "--mpi-probe";
  char* argv[] = {arg0, arg1, target, count, nullptr};
  pid_t pid = 0;
  int status = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
    pid_t got = 0;
    while ((got = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (got != pid) {
      (void)StopDaemonOf(static_cast<int32_t>(pid));
      kill(pid, SIGKILL);
      (void)waitpid(pid, &status, 0);
      status = -1;
    }
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  *why = "Open MPI cannot start within the address space this process may use (ulimit -v: " +
         std::to_string(static_cast<unsigned long long>(limit.rlim_cur >> 20)) + " MB)";
  return false;
}

// The probe's side (nodrix-unit --mpi-probe BYTES UNITS): takes address
// space up to BYTES in all, starts MPI as the host would and spawns UNITS
// probe units, which must all answer. 0 when they did; OpenMPI itself ends
// the process when it cannot start.
int32_t ProbeMpiStart(const char* bytes, const char* units) {
  if (!TakeAddressSpace(std::strtoll(bytes, nullptr, 10))) return 4;
  (void)dlopen("libmpi.so.40", RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
  int provided = MPI_THREAD_SINGLE;
  if (MPI_Init_thread(nullptr, nullptr, MPI_THREAD_SERIALIZED, &provided) != MPI_SUCCESS) return 5;
  MPI_Comm_set_errhandler(MPI_COMM_SELF, MPI_ERRORS_RETURN);
  const int count = static_cast<int>(std::strtol(units, nullptr, 10));
  int32_t rc = 0;
  if (count > 0) {
    const std::string program = UnitProgramPath();
    char arg0[] = "--mpi-probe-unit";
    char margin[32];
    std::snprintf(margin, sizeof margin, "%lld", static_cast<long long>(kMpiStartMargin));
    char* argv[] = {arg0, margin, nullptr};
    MPI_Comm comm = MPI_COMM_NULL;
    if (MPI_Comm_spawn(program.c_str(), argv, count, MPI_INFO_NULL, 0, MPI_COMM_SELF, &comm, MPI_ERRCODES_IGNORE) !=
        MPI_SUCCESS)
      return 6;
    MPI_Comm_set_errhandler(comm, MPI_ERRORS_RETURN);
    for (int i = 0; i < count && rc == 0; ++i) {
      Hello h{};
      if (MPI_Recv(&h, sizeof h, MPI_BYTE, MPI_ANY_SOURCE, kHello, comm, MPI_STATUS_IGNORE) != MPI_SUCCESS) rc = 7;
    }
    if (rc == 0) MPI_Comm_disconnect(&comm);
  }
  if (rc == 0) MPI_Finalize();
  return rc;
}

// A probe unit (nodrix-unit --mpi-probe-unit BYTES): takes BYTES of address
// space more than it has, starts MPI as a unit would and answers its probe.
int32_t ProbeMpiUnit(const char* bytes) {
  const int64_t own = AddressSpaceInUse();
  if (!TakeAddressSpace((own < 0 ? 0 : own) + std::strtoll(bytes, nullptr, 10))) return 4;
  (void)dlopen("libmpi.so.40", RTLD_NOW | RTLD_NOLOAD | RTLD_GLOBAL);
  int provided = MPI_THREAD_SINGLE;
  if (MPI_Init_thread(nullptr, nullptr, MPI_THREAD_MULTIPLE, &provided) != MPI_SUCCESS) return 5;
  MPI_Comm parent = MPI_COMM_NULL;
  MPI_Comm_get_parent(&parent);
  if (parent == MPI_COMM_NULL) return 3;
  Hello h{};
  h.pid = static_cast<int32_t>(getpid());
  if (MPI_Send(&h, sizeof h, MPI_BYTE, 0, kHello, parent) != MPI_SUCCESS) return 3;
  MPI_Comm_disconnect(&parent);
  MPI_Finalize();
  return 0;
}

// ---------------------------------------------------------------- the client

class MpiBackend final : public Backend {
 public:
  ~MpiBackend() override { (void)Finish(); }

  int32_t Initialize(const RunSettings& s) override {
    const PhaseTimer t(&core_.times().init, false);
    settings_ = s;
    if (const int32_t st = EnsureMpi(false, &s); st != QV_OK) return st;
    MpiProcess& m = Mpi();
    if (m.runtimeLost) {
      LogError("MPI cannot start grid units in this process any more: an earlier start was given up.");
      return QV_ARGERROR;
    }
    if (m.world) {
      std::lock_guard<std::mutex> g(m.mutex);
      if (m.worldBroken) {
        LogError("The units of this MPI job are not usable (a unit was lost or never reported).");
        return QV_ARGERROR;
      }
      if (m.worldBusy) {
        LogError("Another grid run is using the units of this MPI job.");
        return QV_ARGERROR;
      }
      m.worldBusy = true;
      ownsWorld_ = true;
      comm_ = MPI_COMM_WORLD;
      rankBase_ = 1;
      peers_ = m.worldUnits;
      settings_.numUnits = m.worldSize - 1;
    } else {
      // The units' records exist before the units do: the teardown of a
      // run that ran out of memory next relies on them.
      peers_.assign(static_cast<size_t>(settings_.numUnits), Peer());
      if (const int32_t st = Spawn(); st != QV_OK) return st;
    }
    units_.clear();
    units_.resize(static_cast<size_t>(settings_.numUnits));
    reports_.reserve(units_.size());  // the wait's judgement allocates nothing
    for (size_t u = 0; u < units_.size(); ++u) units_[u].report.unit = static_cast<int32_t>(u);
    return core_.Load(settings_.moduleName, settings_.clientState, false);
  }

  int32_t NumUnits() override { return settings_.numUnits; }

  int32_t Start() override {
    if (started_) {
      LogError("The grid run was already started.");
      return QV_ARGERROR;
    }
    started_ = true;
    startReal_ = RealUs();
    startCpu_ = CpuUs(false);
    core_.journal().Open(settings_.journalDir, -1);
    timeoutUs_ = static_cast<uint64_t>(std::max(settings_.unitTimeoutSec, 1)) * 1000000u;
    for (UnitState& s : units_) s.heardUs = startReal_;
    for (int32_t u = 0; u < settings_.numUnits; ++u) {
      RunMsg msg{};
      msg.magic = kRunMagic;
      msg.unit = u;
      msg.numUnits = settings_.numUnits;
      msg.nameLen = static_cast<int32_t>(settings_.moduleName.size());
      std::memcpy(msg.name, settings_.moduleName.data(), settings_.moduleName.size() * sizeof(char16_t));
      const size_t dirLen = std::min(settings_.journalDir.size(), sizeof msg.dir - 1);
      msg.dirLen = static_cast<int32_t>(dirLen);
      std::memcpy(msg.dir, settings_.journalDir.data(), dirLen);
      MPI_Request req = MPI_REQUEST_NULL;
      int rc = MPI_Isend(&msg, sizeof msg, MPI_BYTE, RankOf(u), kRun, comm_, &req);
      const Transfer t = rc == MPI_SUCCESS ? WaitRequests(&req, 1, u) : Transfer::kFailed;
      if (t != Transfer::kDone) {
        if (t == Transfer::kSilent) UnitSilent(u);
        LogError("The grid run could not be started on unit %d.", u);
        Fail(QV_ARGERROR, u, nullptr);
        return QV_ARGERROR;
      }
    }
    return QV_OK;
  }

  int32_t Wait(int32_t timeoutMs) override {
    if (!started_) {
      LogError("The grid run was not started.");
      return QV_ARGERROR;
    }
    if (done_) return final_;
    const uint64_t waitReal0 = RealUs(), waitCpu0 = CpuUs(false);
    const uint64_t deadline = timeoutMs < 0 ? UINT64_MAX : waitReal0 + static_cast<uint64_t>(timeoutMs) * 1000u;
    const PhaseTime busy0 = Busy();
    uint64_t idleSince = RealUs();
    int32_t result = QV_PENDING;
    for (;;) {
      if (AllEnded()) {
        Conclude();
        result = final_;
        break;
      }
      int flag = 0;
      MPI_Status st;
      const int rc = MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, comm_, &flag, &st);
      if (rc != MPI_SUCCESS) {
        LogError("MPI failed while the grid run was waiting: %s", MpiError(rc).c_str());
        Fail(QV_ARGERROR, -1, nullptr);
        for (UnitState& s : units_) s.ended = true;
        continue;
      }
      const uint64_t now = RealUs();
      // Time the client spent away from this loop (a long transfer, the
      // caller between two waits) is no unit's silence.
      if (lastPoll_ != 0 && now - lastPoll_ > kStallUs)
        for (UnitState& s : units_) s.heardUs = std::min(now, s.heardUs + (now - lastPoll_));
      lastPoll_ = now;
      if (flag) {
        try {
          Handle(st);
        } catch (const std::bad_alloc&) {
          // The client's own memory ran out handling a unit's message: the
          // run fails as such and the loop goes on until every unit ended.
          Fail(QV_NOMEM, -1, nullptr);
        }
        idleSince = RealUs();
        continue;
      }
      if (now - lastCheck_ >= kLivenessUs) {
        lastCheck_ = now;
        CheckUnits();
      }
      if (now >= deadline) break;
      // Poll at full speed for a moment (a unit usually answers within
      // microseconds), then sleep between polls.
      if (now - idleSince > 2000) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    const PhaseTime busy1 = Busy();
    ClientTimes& ct = core_.times();
    const uint64_t waitReal = RealUs() - waitReal0, waitCpu = CpuUs(false) - waitCpu0;
    const uint64_t busyReal = busy1.real - busy0.real, busyCpu = busy1.cpu - busy0.cpu;
    ct.atBarrier.real += waitReal - std::min(waitReal, busyReal);
    ct.atBarrier.cpu += waitCpu - std::min(waitCpu, busyCpu);
    return result;
  }

  int32_t Stats(ExecMpiStats* stats) override {
    reports_.clear();  // no allocation: room for every unit since the initialisation
    for (const UnitState& s : units_) reports_.push_back(s.report);
    FillStats(reports_, core_.times(), stats);
    return QV_OK;
  }

  int32_t Finish() override {
    if (finished_) return QV_OK;
    finished_ = true;
    if (started_ && !done_) {
      Fail(QV_ARGERROR, -1, nullptr);
      while (!AllEnded()) (void)Wait(1000);
    }
    MpiProcess& m = Mpi();
    if (spawned_) {
      int32_t zero = 0;
      for (int32_t u = 0; u < settings_.numUnits; ++u)
        if (!peers_[static_cast<size_t>(u)].dead) SendSmall(&zero, sizeof zero, RankOf(u), kQuit, comm_, 2000000);
      bool lost = false;
      for (const Peer& p : peers_) lost = lost || p.dead;
      if (lost) {
        // A dead member makes the collective disconnect wait forever.
        MPI_Comm_free(&comm_);
      } else {
        MPI_Comm_disconnect(&comm_);
      }
      ReapSpawned();
    }
    if (ownsWorld_) {
      std::lock_guard<std::mutex> g(m.mutex);
      for (size_t u = 0; u < peers_.size(); ++u)
        if (peers_[u].dead || (started_ && !units_[u].reported)) m.worldBroken = true;
      m.worldBusy = false;
      ownsWorld_ = false;
    }
    return QV_OK;
  }

 private:
  struct UnitState {
    bool ended = false;     // reported, or dead, or given up
    bool reported = false;  // its done message arrived
    uint64_t heardUs = 0;   // when its last message arrived (the run's start before that)
    int32_t results = 0;    // complete result messages
    std::vector<Piece> pending;
    UnitReport report;
  };

  // Parts of at most kPartBytes that a piece travels in.
  static size_t PartsOf(int64_t len) { return len <= kPartBytes ? 1 : static_cast<size_t>((len - 1) / kPartBytes + 1); }

  int RankOf(int32_t unit) const { return unit + rankBase_; }
  int32_t UnitOf(int rank) const { return rank - rankBase_; }

  PhaseTime Busy() const {
    const ClientTimes& ct = core_.times();
    return PhaseTime{ct.getFromUnit.cpu + ct.sendToUnit.cpu, ct.getFromUnit.real + ct.sendToUnit.real};
  }

  // One MPI_Comm_spawn, run on a thread of its own: OpenMPI gives no way to
  // bound it, and a unit that dies before MPI has started in it keeps it
  // waiting for minutes.
  struct SpawnJob {
    std::string program;
    int count = 0;
    std::vector<int> codes;
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    int rc = MPI_SUCCESS;
    MPI_Comm comm = MPI_COMM_NULL;
  };

  // Starts the units; every unit must have said hello within the unit
  // timeout of the start, else the start is given up.
  int32_t Spawn() {
    const std::string program = UnitProgramPath();
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
      LogError("The grid unit program %s is missing.", program.c_str());
      return QV_ARGERROR;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings_.unitTimeoutSec);
    auto job = std::make_shared<SpawnJob>();
    job->program = program;
    job->count = settings_.numUnits;
    job->codes.assign(static_cast<size_t>(settings_.numUnits), MPI_SUCCESS);
    const HostName host;
    std::thread spawner;
    try {
      spawner = std::thread([job] {
      char arg0[] = "--grid-unit";
      char* argv[] = {arg0, nullptr};
      MPI_Comm comm = MPI_COMM_NULL;
      const int rc = MPI_Comm_spawn(job->program.c_str(), argv, job->count, MPI_INFO_NULL, 0, MPI_COMM_SELF, &comm,
                                    job->codes.data());
      std::lock_guard<std::mutex> g(job->mutex);
      job->rc = rc;
      job->comm = comm;
      job->done = true;
      job->cv.notify_all();
      });
    } catch (const std::system_error&) {
      return QV_NOMEM;  // no thread to be had: the process is out of memory (or of threads)
    }
    spawner.detach();
    {
      std::unique_lock<std::mutex> g(job->mutex);
      if (!job->cv.wait_until(g, deadline, [&job] { return job->done; })) {
        g.unlock();
        GiveUpSpawn(job);
        LogError("The grid units could not be started: not all of the %d units answered within %d seconds "
                 "(--grid-timeout).", settings_.numUnits, settings_.unitTimeoutSec);
        return QV_ARGERROR;
      }
    }
    comm_ = job->comm;
    if (job->rc != MPI_SUCCESS) {
      LogError("The %d grid units could not be started: %s", settings_.numUnits, MpiError(job->rc).c_str());
      comm_ = MPI_COMM_NULL;
      return QV_ARGERROR;
    }
    for (int c : job->codes) {
      if (c != MPI_SUCCESS) {
        LogError("A grid unit could not be started: %s", MpiError(c).c_str());
        MPI_Comm_free(&comm_);
        return QV_ARGERROR;
      }
    }
    spawned_ = true;
    MPI_Comm_set_errhandler(comm_, MPI_ERRORS_RETURN);
    for (int32_t got = 0; got < settings_.numUnits;) {
      int flag = 0;
      MPI_Status st;
      const bool late = std::chrono::steady_clock::now() > deadline;
      if (MPI_Iprobe(MPI_ANY_SOURCE, kHello, comm_, &flag, &st) != MPI_SUCCESS || (!flag && late)) {
        LogError("The grid units could not be started: %d of the %d units did not answer within %d seconds "
                 "(--grid-timeout).", settings_.numUnits - got, settings_.numUnits, settings_.unitTimeoutSec);
        for (Peer& p : peers_) p.dead = true;
        (void)StopRuntime();
        return QV_ARGERROR;
      }
      if (!flag) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        continue;
      }
      Hello h{};
      MPI_Recv(&h, sizeof h, MPI_BYTE, st.MPI_SOURCE, kHello, comm_, MPI_STATUS_IGNORE);
      h.host[sizeof h.host - 1] = '\0';
      Peer& p = peers_[static_cast<size_t>(UnitOf(st.MPI_SOURCE))];
      p.pid = h.pid;
      p.beats = h.beats != 0;
      p.local = std::strcmp(host.text, h.host) == 0;
      ++got;
    }
    return QV_OK;
  }

  // A start given up: the runtime daemon OpenMPI started for this process
  // (a child named orted) and the unit processes it started are stopped. MPI
  // cannot serve another run in this process then. Under a launcher the
  // daemon is not this process's child and its processes are left to the
  // launcher. False when there was no daemon to stop.
  static bool StopRuntime() {
    MpiProcess& m = Mpi();
    m.runtimeLost = true;
    m.peerLost = true;  // finalising would wait for the units
    return StopDaemonOf(static_cast<int32_t>(getpid()));
  }

  // A spawn that did not return in time: stopping the runtime makes it
  // return; under a launcher it is left to its thread.
  void GiveUpSpawn(const std::shared_ptr<SpawnJob>& job) {
    if (!StopRuntime()) return;
    std::unique_lock<std::mutex> g(job->mutex);
    (void)job->cv.wait_for(g, std::chrono::microseconds(kAbortGraceUs), [&job] { return job->done; });
  }

  // Spawned units end after their quit; one that does not within a few
  // seconds is stopped, so no unit process outlives the run.
  void ReapSpawned() {
    const uint64_t end = RealUs() + kAbortGraceUs;
    for (Peer& p : peers_) {
      // A unit given up as lost may still run: it is stopped too.
      if (!p.local || p.pid <= 0) continue;
      while (ProcessAlive(p.pid) && RealUs() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (ProcessAlive(p.pid)) {
        kill(p.pid, SIGKILL);
        Mpi().peerLost = true;
      }
    }
  }

  bool AllEnded() const {
    for (const UnitState& s : units_)
      if (!s.ended) return false;
    return true;
  }

  // Records the run's failure (the first one counts), prints `why` and tells
  // the units still running to stop.
  void Fail(int32_t status, int32_t unit, const char* why) {
    if (failStatus_ == QV_OK) {
      failStatus_ = status;
      if (why != nullptr) LogError("%s", why);
    }
    if (aborting_) return;
    aborting_ = true;
    abortStart_ = RealUs();
    int32_t zero = 0;
    for (int32_t u = 0; u < settings_.numUnits; ++u) {
      const size_t i = static_cast<size_t>(u);
      if (u == unit || units_[i].ended || peers_[i].dead) continue;
      MPI_Request req = MPI_REQUEST_NULL;
      if (MPI_Isend(&zero, sizeof zero, MPI_BYTE, RankOf(u), kAbort, comm_, &req) == MPI_SUCCESS)
        MPI_Request_free(&req);  // small: delivered eagerly
    }
  }

  void UnitLost(int32_t u, const char* what) {
    UnitState& s = units_[static_cast<size_t>(u)];
    Peer& p = peers_[static_cast<size_t>(u)];
    p.dead = true;
    s.ended = true;
    Mpi().peerLost = true;
    char why[256];
    std::snprintf(why, sizeof why, "Grid unit %d (process %d) %s.", u, p.pid, what);
    // The first failure names its unit in the log; the units lost after it
    // (often torn down with the run) only in the client's journal.
    if (failStatus_ == QV_OK)
      Fail(QV_ARGERROR, u, why);
    else
      core_.journal().WriteText(QV_LVL_ERROR, 0, why);
  }

  // A unit that sends its heartbeat and was not heard from for the unit
  // timeout is stopped (when it is a process of this run on this host) and
  // given up.
  bool Silent(int32_t u, uint64_t now) const {
    const size_t i = static_cast<size_t>(u);
    return peers_[i].beats && now > units_[i].heardUs && now - units_[i].heardUs > timeoutUs_;
  }

  void UnitSilent(int32_t u) {
    const Peer& p = peers_[static_cast<size_t>(u)];
    const bool stop = spawned_ && p.local && p.pid > 0;
    if (stop) kill(p.pid, SIGKILL);
    char what[160];
    std::snprintf(what, sizeof what, "was not heard from for %d seconds (--grid-timeout); %s",
                  settings_.unitTimeoutSec, stop ? "it was stopped" : "it is taken as lost");
    UnitLost(u, what);
  }

  void CheckUnits() {
    const uint64_t now = RealUs();
    for (int32_t u = 0; u < settings_.numUnits; ++u) {
      const size_t i = static_cast<size_t>(u);
      if (units_[i].ended) continue;
      if (peers_[i].local && !ProcessAlive(peers_[i].pid))
        UnitLost(u, "ended without reporting its results");
      else if (Silent(u, now))
        UnitSilent(u);
    }
    if (aborting_ && RealUs() - abortStart_ > kAbortGraceUs) {
      for (int32_t u = 0; u < settings_.numUnits; ++u) {
        const size_t i = static_cast<size_t>(u);
        if (units_[i].ended) continue;
        if (spawned_ && peers_[i].local && peers_[i].pid > 0) kill(peers_[i].pid, SIGKILL);
        UnitLost(u, "did not stop after the run was aborted");
      }
    }
  }

  enum class Transfer { kDone, kFailed, kSilent };

  // Reads the heartbeats unit u sent so far.
  void TakeBeats(int32_t u) {
    for (;;) {
      int flag = 0;
      MPI_Status st;
      if (MPI_Iprobe(RankOf(u), kBeat, comm_, &flag, &st) != MPI_SUCCESS || !flag) return;
      int32_t zero = 0;
      MPI_Recv(&zero, sizeof zero, MPI_BYTE, RankOf(u), kBeat, comm_, MPI_STATUS_IGNORE);
      units_[static_cast<size_t>(u)].heardUs = RealUs();
    }
  }

  // Waits for requests to unit u without blocking in MPI; kFailed when the
  // unit died or MPI failed, kSilent when the unit went unheard for the unit
  // timeout (the requests are cancelled then).
  Transfer WaitRequests(MPI_Request* reqs, size_t count, int32_t u) {
    uint64_t last = RealUs();
    Transfer result = Transfer::kFailed;
    for (;;) {
      int done = 0;
      if (MPI_Testall(static_cast<int>(count), reqs, &done, MPI_STATUSES_IGNORE) != MPI_SUCCESS) break;
      if (done) {
        units_[static_cast<size_t>(u)].heardUs = RealUs();
        return Transfer::kDone;
      }
      const uint64_t now = RealUs();
      if (now - last >= kLivenessUs) {
        last = now;
        const Peer& p = peers_[static_cast<size_t>(u)];
        if (p.local && !ProcessAlive(p.pid)) break;
        TakeBeats(u);
        if (Silent(u, RealUs())) {
          result = Transfer::kSilent;
          break;
        }
      }
    }
    for (size_t i = 0; i < count; ++i) {
      if (reqs[i] == MPI_REQUEST_NULL) continue;
      MPI_Cancel(&reqs[i]);
      MPI_Request_free(&reqs[i]);
    }
    return result;
  }

  // Posts the parts of one piece; `reqs` has room for them (PartsOf), so
  // that no posted request is lost to a failed allocation.
  bool PostParts(bool send, unsigned char* data, int64_t len, int rank, int tag, std::vector<MPI_Request>* reqs) {
    int64_t off = 0;
    do {
      const int n = static_cast<int>(std::min(kPartBytes, len - off));
      MPI_Request r = MPI_REQUEST_NULL;
      const int rc = send ? MPI_Isend(data + off, n, MPI_BYTE, rank, tag, comm_, &r)
                          : MPI_Irecv(data + off, n, MPI_BYTE, rank, tag, comm_, &r);
      if (rc != MPI_SUCCESS) return false;
      reqs->push_back(r);
      off += n;
    } while (off < len);
    return true;
  }

  void Handle(const MPI_Status& st) {
    const int32_t u = UnitOf(st.MPI_SOURCE);
    if (u < 0 || u >= settings_.numUnits) return Drop(st);
    UnitState& s = units_[static_cast<size_t>(u)];
    s.heardUs = RealUs();
    switch (st.MPI_TAG) {
      case kBeat: {
        int32_t zero = 0;
        MPI_Recv(&zero, sizeof zero, MPI_BYTE, st.MPI_SOURCE, kBeat, comm_, MPI_STATUS_IGNORE);
        return;
      }
      case kReq: {
        int32_t first = 0;
        MPI_Recv(&first, sizeof first, MPI_BYTE, st.MPI_SOURCE, kReq, comm_, MPI_STATUS_IGNORE);
        if (!aborting_ && !s.ended) SendMessage(u, first != 0);
        return;
      }
      case kResultPiece: {
        int64_t len = -1;
        MPI_Recv(&len, sizeof len, MPI_BYTE, st.MPI_SOURCE, kResultPiece, comm_, MPI_STATUS_IGNORE);
        const PhaseTimer t(&core_.times().getFromUnit, false);
        if (len < 0) {
          UnitLost(u, "sent a result piece that could not be received");
          return;
        }
        Piece p;
        p.owned = AllocBlock(len);
        if (!p.owned) {
          // No room for the piece here: the run is out of memory; its parts
          // are dropped as they come.
          Fail(QV_NOMEM, -1, nullptr);
          return;
        }
        p.data = p.owned.get();
        p.len = len;
        std::vector<MPI_Request> reqs;
        reqs.reserve(PartsOf(len));
        const Transfer got = PostParts(false, p.owned.get(), len, st.MPI_SOURCE, kResultPart, &reqs)
                                 ? WaitRequests(reqs.data(), reqs.size(), u)
                                 : Transfer::kFailed;
        if (got != Transfer::kDone) {
          if (got == Transfer::kSilent)
            UnitSilent(u);
          else
            UnitLost(u, "ended while sending its results");
          return;
        }
        s.pending.push_back(std::move(p));
        return;
      }
      case kResultEnd: {
        int32_t zero = 0;
        MPI_Recv(&zero, sizeof zero, MPI_BYTE, st.MPI_SOURCE, kResultEnd, comm_, MPI_STATUS_IGNORE);
        std::vector<Piece> pieces = std::move(s.pending);
        s.pending.clear();
        ++s.results;
        if (aborting_) return;  // the run failed already: its results are not added
        if (const int32_t rc = core_.DeliverResult(u, pieces); rc != QV_OK) Fail(rc, -1, nullptr);
        return;
      }
      case kDone: {
        UnitReport r{};
        MPI_Recv(&r, sizeof r, MPI_BYTE, st.MPI_SOURCE, kDone, comm_, MPI_STATUS_IGNORE);
        r.unit = u;
        r.reason[sizeof r.reason - 1] = '\0';
        r.resultsSent = s.results;  // what arrived, not what the unit believes it sent
        if (!s.pending.empty()) r.badResult = 1;
        s.report = r;
        s.reported = true;
        s.ended = true;
        if (r.status != QV_OK && !aborting_) {
          (void)JudgeReport(r);  // prints the unit's failure
          Fail(r.status, u, nullptr);
        }
        return;
      }
      default:
        return Drop(st);
    }
  }

  // Takes a message nobody wants (parts of a piece that was given up, noise)
  // off the queue into a small buffer: a longer one is cut, which MPI
  // reports and the drop ignores, so dropping needs no memory.
  void Drop(const MPI_Status& st) {
    unsigned char sink[256];
    (void)MPI_Recv(sink, sizeof sink, MPI_BYTE, st.MPI_SOURCE, st.MPI_TAG, comm_, MPI_STATUS_IGNORE);
  }

  // Sends unit u its next message: the broadcast when it asks for its first,
  // then its chunk message.
  void SendMessage(int32_t u, bool first) {
    const std::vector<Piece>* broadcast = nullptr;
    std::vector<Piece> chunk;
    if (first) {
      if (const int32_t st = core_.Broadcast(&broadcast); st != QV_OK) return Fail(st, -1, nullptr);
    }
    if (const int32_t st = core_.ChunkMessage(u, &chunk); st != QV_OK) return Fail(st, -1, nullptr);
    const PhaseTimer t(&core_.times().sendToUnit, false);
    const size_t nb = broadcast ? broadcast->size() : 0;
    std::vector<int64_t> header{static_cast<int64_t>(nb), static_cast<int64_t>(chunk.size())};
    for (size_t i = 0; i < nb; ++i) header.push_back((*broadcast)[i].len);
    for (const Piece& p : chunk) header.push_back(p.len);
    // Room for every request first: none is posted that could be lost.
    size_t parts = 1;
    for (size_t i = 0; i < nb; ++i) parts += PartsOf((*broadcast)[i].len);
    for (const Piece& p : chunk) parts += PartsOf(p.len);
    std::vector<MPI_Request> reqs;
    reqs.reserve(parts);
    MPI_Request r = MPI_REQUEST_NULL;
    bool ok = MPI_Isend(header.data(), static_cast<int>(header.size() * sizeof(int64_t)), MPI_BYTE, RankOf(u),
                        kData, comm_, &r) == MPI_SUCCESS;
    reqs.push_back(r);
    for (size_t i = 0; ok && i < nb; ++i) {
      const Piece& p = (*broadcast)[i];
      ok = PostParts(true, const_cast<unsigned char*>(p.data), p.len, RankOf(u), kPart, &reqs);
    }
    for (size_t i = 0; ok && i < chunk.size(); ++i)
      ok = PostParts(true, const_cast<unsigned char*>(chunk[i].data), chunk[i].len, RankOf(u), kPart, &reqs);
    const Transfer sent = ok ? WaitRequests(reqs.data(), reqs.size(), u) : Transfer::kFailed;
    if (sent == Transfer::kSilent)
      UnitSilent(u);
    else if (sent != Transfer::kDone)
      UnitLost(u, "ended while it was sent its work");
  }

  void Conclude() {
    done_ = true;
    ClientTimes& ct = core_.times();
    ct.running.real = RealUs() - startReal_;
    ct.running.cpu = CpuUs(false) - startCpu_;
    if (failStatus_ != QV_OK) {
      final_ = failStatus_;
      return;
    }
    reports_.clear();
    for (const UnitState& s : units_) reports_.push_back(s.report);
    final_ = JudgeReports(reports_, -1);
  }

  RunSettings settings_;
  ClientCore core_;
  MPI_Comm comm_ = MPI_COMM_NULL;
  int rankBase_ = 0;
  bool spawned_ = false, ownsWorld_ = false;
  std::vector<Peer> peers_;
  std::vector<UnitState> units_;
  std::vector<UnitReport> reports_;  // room for the judgement and the statistics
  bool started_ = false, done_ = false, finished_ = false, aborting_ = false;
  int32_t final_ = QV_OK, failStatus_ = QV_OK;
  uint64_t startReal_ = 0, startCpu_ = 0, lastCheck_ = 0, abortStart_ = 0, lastPoll_ = 0;
  uint64_t timeoutUs_ = 60000000;
};

// ---------------------------------------------------------------- the unit

// The test switch NODRIX_GRID_FAULT=<unit>:stop makes that unit stop its
// own process (SIGSTOP) once it has its first chunk, as a frozen host would.
bool StopFaultFor(int32_t unit) {
  const char* s = std::getenv("NODRIX_GRID_FAULT");
  if (s == nullptr) return false;
  char* end = nullptr;
  const long u = std::strtol(s, &end, 10);
  return end != s && u == unit && std::strcmp(end, ":stop") == 0;
}

// The test switch NODRIX_GRID_FAULT=<unit>:silent makes that unit start MPI
// and then never answer, as a hung unit does. A spawned unit learns its
// number from OpenMPI's environment.
bool SilentFault() {
  const char* s = std::getenv("NODRIX_GRID_FAULT");
  const char* rank = std::getenv("OMPI_COMM_WORLD_RANK");
  if (s == nullptr || rank == nullptr) return false;
  char* end = nullptr;
  const long u = std::strtol(s, &end, 10);
  return end != s && u == std::strtol(rank, nullptr, 10) && std::strcmp(end, ":silent") == 0;
}

class MpiUnitTransport final : public UnitTransport {
 public:
  MpiUnitTransport(MPI_Comm comm, int32_t unit) : comm_(comm), stopFault_(StopFaultFor(unit)) {}

  // A message this unit has no memory for is left to the serving loop, which
  // drops what follows of it (ServeMpiUnit).
  int32_t Fetch(bool first, std::vector<Piece>* broadcast, std::vector<Piece>* chunk, Reason* reason) override {
    if (aborted_) {
      reason->Set("the run was aborted");
      return QV_ARGERROR;
    }
    const int32_t req = first ? 1 : 0;
    if (MPI_Send(&req, sizeof req, MPI_BYTE, 0, kReq, comm_) != MPI_SUCCESS) return Broken(reason);
    MPI_Status st;
    if (MPI_Probe(0, MPI_ANY_TAG, comm_, &st) != MPI_SUCCESS) return Broken(reason);
    int bytes = 0;
    MPI_Get_count(&st, MPI_BYTE, &bytes);
    if (st.MPI_TAG == kAbort) {
      int32_t zero = 0;
      MPI_Recv(&zero, sizeof zero, MPI_BYTE, 0, kAbort, comm_, MPI_STATUS_IGNORE);
      aborted_ = true;
      reason->Set("the run was aborted");
      return QV_ARGERROR;
    }
    std::vector<int64_t> header(static_cast<size_t>(bytes) / sizeof(int64_t) + 1);
    MPI_Recv(header.data(), bytes, MPI_BYTE, 0, st.MPI_TAG, comm_, MPI_STATUS_IGNORE);
    const size_t n = static_cast<size_t>(bytes) / sizeof(int64_t);
    if (st.MPI_TAG != kData || n < 2 || header[0] < 0 || header[1] < 0 ||
        static_cast<size_t>(header[0] + header[1]) != n - 2) {
      reason->Set("a malformed message arrived from the client");
      return QV_ARGERROR;
    }
    broadcast->reserve(static_cast<size_t>(header[0]));
    chunk->reserve(static_cast<size_t>(header[1]));
    for (size_t i = 0; i < n - 2; ++i) {
      const int64_t len = header[2 + i];
      Piece p;
      p.owned = AllocBlock(len);
      if (!p.owned) return QV_NOMEM;
      int64_t off = 0;
      do {
        const int part = static_cast<int>(std::min(kPartBytes, len - off));
        if (MPI_Recv(p.owned.get() + off, part, MPI_BYTE, 0, kPart, comm_, MPI_STATUS_IGNORE) != MPI_SUCCESS)
          return Broken(reason);
        off += part;
      } while (off < len);
      p.data = p.owned.get();
      p.len = len;
      (i < static_cast<size_t>(header[0]) ? broadcast : chunk)->push_back(std::move(p));
    }
    if (first && stopFault_) raise(SIGSTOP);
    return QV_OK;
  }

  int32_t SendResultPiece(const void* data, int64_t len, Reason* reason) override {
    if (MPI_Send(&len, sizeof len, MPI_BYTE, 0, kResultPiece, comm_) != MPI_SUCCESS) return Broken(reason);
    int64_t off = 0;
    do {
      const int part = static_cast<int>(std::min(kPartBytes, len - off));
      if (MPI_Send(static_cast<const unsigned char*>(data) + off, part, MPI_BYTE, 0, kResultPart, comm_) !=
          MPI_SUCCESS)
        return Broken(reason);
      off += part;
    } while (off < len);
    return QV_OK;
  }

  int32_t EndResult(Reason* reason) override {
    const int32_t zero = 0;
    if (MPI_Send(&zero, sizeof zero, MPI_BYTE, 0, kResultEnd, comm_) != MPI_SUCCESS) return Broken(reason);
    return QV_OK;
  }

  bool AbortRequested() override {
    if (!aborted_) {
      int flag = 0;
      MPI_Status st;
      if (MPI_Iprobe(0, kAbort, comm_, &flag, &st) == MPI_SUCCESS && flag) {
        int32_t zero = 0;
        MPI_Recv(&zero, sizeof zero, MPI_BYTE, 0, kAbort, comm_, MPI_STATUS_IGNORE);
        aborted_ = true;
      }
    }
    return aborted_;
  }

 private:
  int32_t Broken(Reason* reason) {
    reason->Set("the connection to the client failed");
    return QV_ARGERROR;
  }

  MPI_Comm comm_;
  bool stopFault_;
  bool aborted_ = false;
};

// The unit's heartbeat: a thread that tells the client once a second that
// the unit is there, whatever its main thread does (the engine never comes
// back to the executor inside a chunk). Stopped before the unit reports, so
// no beat follows the report. A thread that cannot be had (the process is
// out of memory or threads) throws std::system_error.
class Heartbeat {
 public:
  explicit Heartbeat(MPI_Comm comm) {
    if (Mpi().threadMultiple) thread_ = std::thread([this, comm] { Beat(comm); });
  }
  ~Heartbeat() { Stop(); }
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;

  void Stop() {
    {
      std::lock_guard<std::mutex> g(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Beat(MPI_Comm comm) {
    std::unique_lock<std::mutex> g(mutex_);
    while (!wake_.wait_for(g, kBeatInterval, [this] { return stop_; })) {
      g.unlock();
      const int32_t zero = 0;
      SendSmall(&zero, sizeof zero, 0, kBeat, comm, 1000000);
      g.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread thread_;
};

// Runs one unit and sends its report, whatever happens: a unit process out
// of memory (or of threads for its heartbeat) reports QV_NOMEM.
void RunUnit(MPI_Comm comm, const RunMsg& msg) {
  UnitReport report{};
  report.unit = msg.unit;
  try {
    Heartbeat beat(comm);
    QvKernel* k = Host_Kernel();
    auto* module = static_cast<ExecMpiClientModule*>(k->qvExtLoad(msg.name, msg.nameLen, nullptr));
    const int32_t loaded = module != nullptr ? QV_OK : qvExtLoadStatus();
    if (module == nullptr || module->UnitCompute == nullptr) {
      ModuleNotLoaded(&report, loaded);
    } else {
      try {
        MpiUnitTransport transport(comm, msg.unit);
        UnitSide side(msg.unit, &transport, false, std::string(msg.dir, static_cast<size_t>(msg.dirLen)));
        report = side.Run(module);
      } catch (const std::bad_alloc&) {
        report.status = QV_NOMEM;
      }
    }
    (void)qvExtRelease(module);
    beat.Stop();
  } catch (const std::bad_alloc&) {
    report.status = QV_NOMEM;  // the heartbeat thread's state
  } catch (const std::system_error&) {
    report.status = QV_NOMEM;
  }
  MPI_Send(&report, sizeof report, MPI_BYTE, 0, kDone, comm);
}

}  // namespace

std::unique_ptr<Backend> MakeMpiBackend() { return std::make_unique<MpiBackend>(); }

int32_t ServeMpiUnit(int32_t argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--mpi-probe") == 0) return ProbeMpiStart(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "--mpi-probe-unit") == 0) return ProbeMpiUnit(argv[2]);
  if (EnsureMpi(true) != QV_OK) return 3;
  MpiProcess& m = Mpi();
  MPI_Comm parent = MPI_COMM_NULL;
  MPI_Comm_get_parent(&parent);
  MPI_Comm comm = parent;
  if (parent == MPI_COMM_NULL) {
    if (m.worldSize < 2 || m.worldRank == 0) {
      std::fprintf(stderr, "nodrix-unit: runs only as a grid unit: started by nodrix with --grid-backend mpi, "
                           "or as a rank after the first of an mpirun job whose first rank is nodrix.\n");
      return 3;
    }
    comm = MPI_COMM_WORLD;
  } else {
    MPI_Comm_set_errhandler(parent, MPI_ERRORS_RETURN);
  }
  if (SilentFault())
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  Hello h{};
  h.pid = static_cast<int32_t>(getpid());
  h.beats = m.threadMultiple ? 1 : 0;
  std::snprintf(h.host, sizeof h.host, "%s", HostName().text);
  if (MPI_Send(&h, sizeof h, MPI_BYTE, 0, kHello, comm) != MPI_SUCCESS) return 3;
  for (;;) {
    MPI_Status st;
    if (MPI_Probe(0, MPI_ANY_TAG, comm, &st) != MPI_SUCCESS) break;
    int bytes = 0;
    MPI_Get_count(&st, MPI_BYTE, &bytes);
    if (st.MPI_TAG != kRun || bytes != static_cast<int>(sizeof(RunMsg))) {
      // The quit, a stale abort, the rest of a message the last run had no
      // memory for, or noise: taken off the queue into a small buffer (a
      // longer message is cut, which MPI reports and this ignores).
      unsigned char sink[256];
      if (MPI_Recv(sink, sizeof sink, MPI_BYTE, 0, st.MPI_TAG, comm, MPI_STATUS_IGNORE) != MPI_SUCCESS &&
          bytes <= static_cast<int>(sizeof sink))
        break;
      if (st.MPI_TAG == kQuit) break;
      continue;
    }
    RunMsg msg;
    if (MPI_Recv(&msg, sizeof msg, MPI_BYTE, 0, kRun, comm, MPI_STATUS_IGNORE) != MPI_SUCCESS) break;
    if (msg.magic != kRunMagic || msg.nameLen <= 0 || msg.nameLen > 64 || msg.dirLen < 0 ||
        msg.dirLen >= static_cast<int32_t>(sizeof msg.dir))
      continue;
    RunUnit(comm, msg);
  }
  if (parent != MPI_COMM_NULL) MPI_Comm_disconnect(&parent);
  return 0;
}

}  // namespace mpiex
