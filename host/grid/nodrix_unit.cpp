// The program `nodrix-unit`: one unit of the grid executor's mpi backend. It
// creates the host kernel and its loader (modules from the module directory
// fixed relative to this program, host extensions included), loads the
// executor "qvmpiex" and lets it serve the runs of its client: each run loads
// the client's module by name, runs its unit compute and reports the unit's
// status and statistics. It exits when the client ends it. A host under an
// address-space limit first starts it as `nodrix-unit --mpi-probe BYTES
// UNITS`, which tries OpenMPI's start under that limit and spawns UNITS
// copies of itself as `--mpi-probe-unit BYTES`.
//
// Exit status: 0 after the client ended it (a probe: the start fitted); 3
// when it was not started as a grid unit or the executor could not be
// loaded; 4 to 7 a probe whose start did not fit (when OpenMPI does not end
// it first).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "kernel/qvk.h"
#include "msg/qvmsg.h"
#include "qv/qvmpiex.h"

namespace {

// The test switch NODRIX_GRID_FAULT=<unit>:start makes that unit end before
// MPI has started in it, as a unit that cannot start does. A spawned unit
// learns its number from OpenMPI's environment.
bool StartFault() {
  const char* fault = std::getenv("NODRIX_GRID_FAULT");
  const char* rank = std::getenv("OMPI_COMM_WORLD_RANK");
  if (fault == nullptr || rank == nullptr) return false;
  const char* colon = std::strchr(fault, ':');
  return colon != nullptr && std::strcmp(colon, ":start") == 0 &&
         std::string_view(fault, static_cast<size_t>(colon - fault)) == rank;
}

}  // namespace

int main(int argc, char** argv) {
  if (StartFault()) return 3;
  qvk::CountOperatorNew(true);
  QvKernel* k = qvk::Kernel();
  qvmsg::Install();  // engine messages of the unit's modules print in words
  auto* ex = static_cast<QvMpiEx*>(k->qvExtLoad(u"qvmpiex", 7, nullptr));
  if (ex == nullptr) {
    std::fprintf(stderr, "nodrix-unit: the grid executor qvmpiex could not be loaded from %s.\n",
                 qvk::ModuleDir().c_str());
    return 3;
  }
  const int32_t status = ex->ExecMpiServeUnit(ex, argc, argv);
  (void)qvExtRelease(ex);
  qvk::LogFlush();
  return status;
}
