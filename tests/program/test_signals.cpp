// A program ended by SIGTERM, SIGINT or SIGHUP: the --macro-out file says
// STATUS=ERROR for the call the signal stopped, with a line naming the
// signal, and never what an earlier program left in it; no temporary is left
// in TMPDIR or beside the macro file, whatever the moment of the signal.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/nodrix_run.h"

namespace {

using namespace nodrix_test;

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (struct dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    ::closedir(d);
  }
  return out;
}

class Signals : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    tmp_ = dir_ + "/tmp";
    macroDir_ = dir_ + "/macro";
    ASSERT_EQ(::mkdir(tmp_.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(macroDir_.c_str(), 0700), 0);
    macros_ = macroDir_ + "/macros.txt";
  }

  // Starts nodrix reading the program from a pipe, waits until it blocks
  // reading it (its handlers are in place by then), then hands the program
  // over. The pid, or -1 when the wait cannot be seen here. With `fifo`, a
  // FIFO named `fifo` and the pid is made before nodrix starts.
  pid_t Start(const std::string& program, const std::string& fifo = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(fds[0], 0);
      ::close(fds[0]);
      ::close(fds[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
      ::setenv("TMPDIR", tmp_.c_str(), 1);
      if (!fifo.empty() && ::mkfifo((fifo + std::to_string(::getpid())).c_str(), 0600) != 0) ::_exit(126);
      ::execl(bin_.c_str(), bin_.c_str(), "--work", dir_.c_str(), "--log", "/dev/null", "--macro-out",
              macros_.c_str(), "-", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[0]);
    // Blocked in read(0, ...): /proc shows system call 0 on descriptor 0.
    bool reading = false;
    for (int i = 0; i < 20000 && !reading; ++i) {
      const std::string call = Slurp("/proc/" + std::to_string(pid) + "/syscall");
      reading = call.rfind("0 0x0 ", 0) == 0;
      if (!reading) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (!reading) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      ::close(fds[1]);
      return -1;
    }
    const bool written = ::write(fds[1], program.data(), program.size()) == static_cast<ssize_t>(program.size());
    ::close(fds[1]);
    return written ? pid : -1;
  }

  std::string tmp_, macroDir_, macros_;
};

TEST_F(Signals, AtAnyMomentTheMacroFileNamesTheStoppedCallAndNoTemporaryIsLeft) {
  // 77 nodes in 7 groups: the community solve spools its links through
  // utility files in TMPDIR.
  WriteFile("g.csv", nodrix_test::GroupedLinksCsv());
  const std::string program =
      "NODRIX DATA_LINKS=g OUT_NODES=n1; COMMUNITY RESOLUTION_LIST=1 0.5 2;\n"
      "NODRIX DATA_LINKS=g OUT_NODES=n2; COMMUNITY;\n";
  const std::string previous = "_QZNODRIXST_=STATUS=OK\nPREVIOUS=1\n";
  const std::string finished =
      "_QZNODRIXST_=STATUS=OK\nCALL1._QZNODRIXST_=STATUS=OK\nCALL2._QZNODRIXST_=STATUS=OK\n";
  const char* names[] = {"SIGTERM", "SIGINT", "SIGHUP"};
  const int sigs[] = {SIGTERM, SIGINT, SIGHUP};

  // How long a whole run takes from the handover: the span the signals fall into.
  std::chrono::microseconds span(0);
  for (int i = 0; i < 3; ++i) {
    std::ofstream(macros_) << previous;
    const pid_t pid = Start(program);
    if (pid < 0) GTEST_SKIP() << "the program's read of its standard input cannot be seen in /proc here";
    const auto t0 = std::chrono::steady_clock::now();
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    span = std::max(span, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0));
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << "the program fails on its own: " << raw;
    ASSERT_EQ(Slurp(macros_), finished);
  }
  if (span > std::chrono::seconds(1))
    GTEST_SKIP() << "a run takes " << span.count() / 1000 << " ms here: too slow for a few hundred signals";
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kRuns = 100;
#else
  constexpr int kRuns = 300;
#endif
  std::mt19937 rng(65);
  std::uniform_int_distribution<int64_t> when(1000, std::max<int64_t>(1001, span.count() * 11 / 10));
  int first = 0, second = 0, done = 0;
  for (int i = 0; i < kRuns; ++i) {
    std::ofstream(macros_) << previous;
    const int k = i % 3;
    const pid_t pid = Start(program);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(when(rng)));
    ::kill(pid, sigs[k]);
    int raw = 0;
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
    const std::string text = Slurp(macros_);
    const std::string where = "run " + std::to_string(i) + ", " + names[k] + ", raw status " + std::to_string(raw) +
                              ", macro file:\n" + text;
    ASSERT_EQ(Entries(tmp_), std::vector<std::string>{}) << where;
    ASSERT_EQ(Entries(macroDir_), std::vector<std::string>{"macros.txt"}) << where;
    const std::string ended = std::string("ENDED_BY_SIGNAL=") + names[k] + "\n";
    if (WIFEXITED(raw) || text == finished) {
      ASSERT_TRUE(text == finished && (WIFEXITED(raw) ? WEXITSTATUS(raw) == 0 : WTERMSIG(raw) == sigs[k])) << where;
      ++done;
    } else if (text == "_QZNODRIXST_=STATUS=ERROR\n" + ended) {
      ASSERT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == sigs[k]) << where;
      ++first;
    } else {
      ASSERT_EQ(text, "_QZNODRIXST_=STATUS=ERROR\nCALL1._QZNODRIXST_=STATUS=OK\nCALL2._QZNODRIXST_=STATUS=ERROR\n" +
                          ended)
          << where;
      ASSERT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == sigs[k]) << where;
      ++second;
    }
  }
  std::cout << "[ signals  ] " << kRuns << " runs of " << span.count() / 1000 << " ms: " << first
            << " stopped the first call, " << second << " the second, " << done << " came after the last\n";
}

// Polls `done` for up to two seconds.
template <typename F>
bool Within2s(F done) {
  for (int i = 0; i < 20000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return false;
}

// A signal that comes while the macro table rewrites the file waits until
// the rewrite's temporary is renamed into place: a FIFO where the temporary
// goes holds the rewrite at its open until the test opens the other end.
TEST_F(Signals, ASignalDuringTheMacroFileRewriteWaitsForTheRename) {
  WriteFile("g.csv", "from_id,to_id\n0,1\n1,2\n");
  std::ofstream(macros_) << "_QZNODRIXST_=STATUS=OK\nPREVIOUS=1\n";
  const pid_t pid = Start("NODRIX DATA_LINKS=g; CONCOMP;\n", macros_ + ".tmp");
  if (pid < 0) GTEST_SKIP() << "the program's read of its standard input cannot be seen in /proc here";
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string fifo = macros_ + ".tmp" + std::to_string(pid);
  auto stop = [&](const char* why) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::unlink(fifo.c_str());
    GTEST_SKIP() << why;
  };
  if (!Within2s([&] { return Slurp(proc + "/wchan").rfind("wait_for_partner", 0) == 0; }))
    return stop("the rewrite's wait at the FIFO cannot be seen in /proc here");
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  // Held, the signal stays pending for the process; unheld, it ends it.
  int raw = 0;
  pid_t ended = 0;
  auto pending = [&] {
    const std::string status = Slurp(proc + "/status");
    const size_t at = status.find("ShdPnd:");
    return at != std::string::npos &&
           (std::strtoull(status.c_str() + at + 7, nullptr, 16) & (1ull << (SIGTERM - 1))) != 0;
  };
  if (!Within2s([&] { return (ended = ::waitpid(pid, &raw, WNOHANG)) != 0 || pending(); }))
    return stop("the pending signal cannot be seen in /proc here");
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the rewrite go on
  if (ended == 0) {
    ASSERT_EQ(::waitpid(pid, &raw, 0), pid);
  }
  if (reader >= 0) ::close(reader);
  EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << raw;
  EXPECT_EQ(Entries(macroDir_), std::vector<std::string>{"macros.txt"});
  EXPECT_EQ(Slurp(macros_), "_QZNODRIXST_=STATUS=ERROR\nENDED_BY_SIGNAL=SIGTERM\n");
  ::unlink(fifo.c_str());
}

}  // namespace
