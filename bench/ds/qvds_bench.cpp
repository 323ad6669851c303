// Times reading a generated links file (from, to, weight) through the data
// set layer into three arrays, then pandas read_csv on the same file, and
// prints both times, their ratio and the reader's peak memory.
//
//   qvds_bench [ROWS] [--keep] [--no-pandas]     (default 10000000 rows)
//
// Build it in a Release tree (-DCMAKE_BUILD_TYPE=Release) for numbers that
// mean anything. pandas runs as /usr/bin/python3 (python3-pandas).
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ds/qvds.h"

extern char** environ;

namespace {

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Writes ROWS links: integer node ids below ROWS/10 and a weight with up to
// six decimals, as an edge list exported from elsewhere would look.
bool Generate(const std::string& path, int64_t rows) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::mt19937_64 rng(12345);
  const uint64_t nodes = static_cast<uint64_t>(rows / 10 + 1);
  std::string buf = "from,to,weight\n";
  char num[32];
  for (int64_t i = 0; i < rows; ++i) {
    const uint64_t a = rng() % nodes, b = rng() % nodes;
    const double w = static_cast<double>(rng() % 100000000) / 1e6;
    buf.append(num, std::to_chars(num, num + sizeof num, a).ptr);
    buf += ',';
    buf.append(num, std::to_chars(num, num + sizeof num, b).ptr);
    buf += ',';
    buf.append(num, std::to_chars(num, num + sizeof num, w).ptr);
    buf += '\n';
    if (buf.size() > (1 << 20)) {
      if (std::fwrite(buf.data(), 1, buf.size(), f) != buf.size()) return std::fclose(f), false;
      buf.clear();
    }
  }
  bool ok = std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
  return std::fclose(f) == 0 && ok;
}

// Runs python3 with pandas on `path`; returns the read time in seconds, or
// a negative value when pandas is not available.
double PandasSeconds(const std::string& path) {
  const char* script =
      "import sys, time\n"
      "try:\n"
      "    import pandas as pd\n"
      "except ImportError:\n"
      "    print(-1); sys.exit(0)\n"
      "t = time.perf_counter()\n"
      "df = pd.read_csv(sys.argv[1])\n"
      "e = time.perf_counter() - t\n"
      "assert len(df) > 0\n"
      "print(e)\n";
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::string py = "/usr/bin/python3";
  char* argv[] = {py.data(), const_cast<char*>("-c"), const_cast<char*>(script), const_cast<char*>(path.c_str()),
                  nullptr};
  pid_t pid;
  const int rc = posix_spawn(&pid, py.c_str(), &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return -1;
  }
  std::string out;
  char b[256];
  ssize_t n;
  while ((n = ::read(fds[0], b, sizeof b)) > 0) out.append(b, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return std::atof(out.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int64_t rows = 10000000;
  bool keep = false;
  bool pandas = true;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--keep") == 0) keep = true;
    else if (std::strcmp(argv[i], "--no-pandas") == 0) pandas = false;
    else rows = std::atoll(argv[i]);
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/qvds_bench.XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = dir + "/links.csv";
  double t0 = Now();
  if (!Generate(path, rows)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  struct stat st;
  ::stat(path.c_str(), &st);
  std::printf("generated %lld rows, %.1f MB in %.2f s: %s\n", static_cast<long long>(rows), st.st_size / 1e6,
              Now() - t0, path.c_str());

  // The layer: open (pass 1), then a cursor over all three variables (pass 2).
  struct rusage ru;
  ::getrusage(RUSAGE_SELF, &ru);
  const double baseMb = ru.ru_maxrss / 1024.0;
  t0 = Now();
  qvds::Session session;
  session.Libs().SetWork(dir);
  std::unique_ptr<qvds::Input> in;
  if (qvds::Status s = session.OpenInput("links", &in); !s.ok()) {
    std::fprintf(stderr, "%s\n", s.message.c_str());
    return 1;
  }
  const double tOpen = Now() - t0;
  const int64_t n = in->ObsCount();
  std::vector<double> from(static_cast<size_t>(n)), to(static_cast<size_t>(n)), weight(static_cast<size_t>(n));
  const double tArrays = Now() - t0 - tOpen;
  std::unique_ptr<qvds::Cursor> c;
  double v[3];
  if (!in->OpenCursor(&c).ok() || !c->Bind(in->FindVar("from"), &v[0], 8, qvds::kNumeric).ok() ||
      !c->Bind(in->FindVar("to"), &v[1], 8, qvds::kNumeric).ok() ||
      !c->Bind(in->FindVar("weight"), &v[2], 8, qvds::kNumeric).ok()) {
    std::fprintf(stderr, "cannot bind the variables\n");
    return 1;
  }
  for (int64_t i = 0;; ++i) {
    bool end = false;
    if (qvds::Status s = c->Next(&end); !s.ok()) {
      std::fprintf(stderr, "%s\n", s.message.c_str());
      return 1;
    }
    if (end) break;
    from[i] = v[0];
    to[i] = v[1];
    weight[i] = v[2];
  }
  const double tLayer = Now() - t0;
  double check = 0;
  for (int64_t i = 0; i < n; i += 1000) check += from[i] + to[i] + weight[i];
  ::getrusage(RUSAGE_SELF, &ru);
  const double peakMb = ru.ru_maxrss / 1024.0;
  const double boundMb = (st.st_size + 3.0 * 8 * n) / 1e6 * (1e6 / (1024.0 * 1024.0));
  std::printf("layer : %.3f s (pass 1 %.3f s, arrays %.3f s, pass 2 %.3f s), %lld rows, check %.6g\n", tLayer,
              tOpen, tArrays, tLayer - tOpen - tArrays, static_cast<long long>(n), check);
  std::printf("memory: peak RSS %.1f MiB above the %.1f MiB before reading; file + values read %.1f MiB\n",
              peakMb - baseMb, baseMb, boundMb);
  c.reset();
  in.reset();

  const double tPandas = pandas ? PandasSeconds(path) : -1;
  if (tPandas < 0) std::printf("pandas: not available\n");
  else std::printf("pandas: %.3f s\nratio : pandas / layer = %.2f\n", tPandas, tPandas / tLayer);

  if (!keep) {
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
  }
  return 0;
}
