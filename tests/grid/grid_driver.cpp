// grid_driver: runs the gridsum protocol through qvmpiex in a process of its
// own, for the mpi tests (each needs a fresh process, as MPI starts once per
// process). Prints one line per run:
//   run=R init=0x... wait=0x... units=U problems=<text or none>
// Arguments: backend (threads|mpi) units n chunks fault faultUnit runs.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sumrun.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: grid_driver threads|mpi units n chunks fault faultUnit runs\n");
    return 3;
  }
  sumproto::RunOptions o;
  o.backend = std::string(argv[1]) == "mpi" ? QV_MPIEX_BACKEND_MPI : QV_MPIEX_BACKEND_THREADS;
  o.units = std::atoi(argv[2]);
  o.n = std::atoi(argv[3]);
  o.numChunks = std::atoi(argv[4]);
  o.fault = std::atoi(argv[5]);
  o.faultUnit = std::atoi(argv[6]);
  const int runs = std::atoi(argv[7]);
  for (int run = 0; run < runs; ++run) {
    const sumproto::RunResult r = sumproto::Run(o);
    const std::string problems = o.fault == sumproto::kNone ? sumproto::Problems(r) : std::string();
    std::printf("run=%d init=0x%08X wait=0x%08X units=%d problems=%s\n", run, static_cast<unsigned>(r.initStatus),
                static_cast<unsigned>(r.waitStatus), r.numUnits, problems.empty() ? "none" : problems.c_str());
    std::fflush(stdout);
  }
  qvk::LogFlush();
  return 0;
}
