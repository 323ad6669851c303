// The grid executor benchmark's own side: one gridsum run through qvmpiex on
// the given backend, with the run's time (the Running phase), the speeds the
// statistics report and a checksum of the sums.
// Arguments: threads|mpi units n chunks.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sumrun.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_grid threads|mpi units n chunks\n");
    return 3;
  }
  sumproto::RunOptions o;
  o.backend = std::string(argv[1]) == "mpi" ? QV_MPIEX_BACKEND_MPI : QV_MPIEX_BACKEND_THREADS;
  o.units = std::atoi(argv[2]);
  o.n = std::atoi(argv[3]);
  o.numChunks = std::atoi(argv[4]);
  const sumproto::RunResult r = sumproto::Run(o);
  const std::string problems = sumproto::Problems(r);
  if (!problems.empty()) {
    std::fprintf(stderr, "bench_grid: the run went wrong: %s\n", problems.c_str());
    return 1;
  }
  double total = 0;
  for (int32_t i = 0; i < o.numChunks; ++i) total += r.client->sums[i];
  const ExecMpiStats& s = r.stats;
  auto mbps = [](uint64_t bytes, uint64_t us) { return us == 0 ? 0.0 : bytes / (us / 1e6) / 1048576.0; };
  std::printf("%s seconds=%.6f checksum=%.17g get_speed=%.1f send_speed=%.1f init_seconds=%.3f\n", argv[1],
              s.real[QV_MPIEX_RUNNING] / 1e6, total, mbps(s.bytesGetFromClient, s.real[QV_MPIEX_GETFROMCLIENT]),
              mbps(s.bytesSendToClient, s.real[QV_MPIEX_SENDTOCLIENT]), s.real[QV_MPIEX_INITIALIZING] / 1e6);
  return 0;
}
