// One grid run of the gridsum protocol through the executor qvmpiex loaded by
// name, and the checks of what the executor promises (used by the in-process
// tests and by the grid_driver program of the mpi tests).
#ifndef NODRIX_TESTS_GRID_SUMRUN_H
#define NODRIX_TESTS_GRID_SUMRUN_H

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gridsum.h"
#include "kernel/qvk.h"
#include "qv/qvmpiex.h"

namespace sumproto {

// Defaults give 2 units summing 1000 values in 7 chunks with no fault.
struct RunOptions {
  int32_t backend = QV_MPIEX_BACKEND_THREADS;
  int32_t units = 2;
  int32_t n = 1000;
  int32_t numChunks = 7;
  int32_t fault = kNone;
  int32_t faultUnit = -1;
  void (*beforeLoad)(int64_t) = nullptr;  // called with `loadArg` right before the executor is loaded
  int64_t loadArg = 0;
};

// Statuses start at -1 so a stage never reached fails the status check in Problems. The client
// sits behind a unique_ptr so its address, handed to the executor as clientState, stays put when
// RunResult moves.
struct RunResult {
  int32_t initStatus = -1;
  int32_t startStatus = -1;
  int32_t waitStatus = -1;
  int32_t numUnits = 0;
  ExecMpiParms parms{};
  ExecMpiStats stats{};
  std::vector<double> values;
  std::unique_ptr<Client> client;
};

// Runs the whole client sequence: parameters, initialise, start, wait while
// pending, statistics, finish, release.
inline RunResult Run(const RunOptions& o) {
  RunResult r;
  r.values.resize(static_cast<size_t>(o.n));
  // Value i + 1 at index i, so the total is n(n+1)/2.
  for (int32_t i = 0; i < o.n; ++i) r.values[static_cast<size_t>(i)] = i + 1;
  r.client = std::make_unique<Client>();
  Client* c = r.client.get();
  // Zeroes every state and counter; the callbacks rely on each machine starting at state 0.
  std::memset(c, 0, sizeof *c);
  c->header = SumHeader{o.n, o.numChunks, o.fault, o.faultUnit};
  c->values = r.values.data();
  if (o.beforeLoad != nullptr) o.beforeLoad(o.loadArg);
  auto* ex = static_cast<QvMpiEx*>(qvk::Kernel()->qvExtLoad(u"qvmpiex", 7, nullptr));
  // On a failed load only initStatus is set, from qvExtLoadStatus; the other statuses stay -1.
  if (ex == nullptr) {
    r.initStatus = qvExtLoadStatus();
    return r;
  }
  // Takes the executor's defaults first, then overrides only the fields this run needs.
  ex->ExecMpiGetParms(ex, &r.parms);
  r.parms.size = sizeof r.parms;
  r.parms.clientState = c;
  r.parms.moduleName = u"gridsum";
  r.parms.moduleNameLen = 7;
  r.parms.backend = o.backend;
  r.parms.numProcesses = o.units;
  r.initStatus = ex->ExecMpiInitalize(ex, &r.parms, 0);
  if (r.initStatus == QV_OK) {
    r.numUnits = ex->ExecMpiNumUnits(ex);
    r.startStatus = ex->ExecMpiStart(ex);
    if (r.startStatus == QV_OK) {
      // Waits without a time limit, repeating while the executor still reports QV_PENDING.
      do {
        r.waitStatus = ex->ExecMpiWait(ex, -1);
      } while (r.waitStatus == QV_PENDING);
      // Set before statistics and finish, so any callback after the last wait records a violation.
      c->afterWait = 1;
      r.stats.size = sizeof r.stats;
      ex->ExecMpiGetStats(ex, &r.stats);
      ex->ExecMpiFinish(ex);
    }
  }
  // Released whether or not initialisation succeeded.
  qvExtRelease(ex);
  return r;
}

// What a successful run must show; empty when it does.
inline std::string Problems(const RunResult& r) {
  std::string p;
  // Each failed check appends its text and "; ", so an empty result means every check passed.
  auto bad = [&p](const std::string& s) { p += s + "; "; };
  const Client& c = *r.client;
  const int32_t k = c.header.numChunks, n = c.header.n, units = r.numUnits;
  if (r.initStatus != 0 || r.startStatus != 0 || r.waitStatus != 0) bad("the run did not end with status 0");
  for (int32_t i = 0; i < c.numViolations && i < kMaxViolations; ++i) bad(c.violations[i]);
  if (c.broadcastHandouts != 1) bad("broadcast handed out " + std::to_string(c.broadcastHandouts) + " times");
  // Chunk ids 0..k-1 in order, then one end marker per unit.
  if (c.numHandedOut != k + units) bad("handed out " + std::to_string(c.numHandedOut) + " chunk messages");
  std::vector<int32_t> ends(static_cast<size_t>(units), 0);
  // Bounded by both the recorded count and k + units, so a short or overlong record cannot read
  // past either.
  for (int32_t i = 0; i < c.numHandedOut && i < k + units; ++i) {
    if (i < k && c.handedOut[i] != i) bad("chunk " + std::to_string(i) + " handed out out of order");
    if (i >= k && c.handedOut[i] != k) bad("a work chunk after an end marker");
    if (c.handedOut[i] == k && c.handedOutUnit[i] >= 0 && c.handedOutUnit[i] < units)
      ends[static_cast<size_t>(c.handedOutUnit[i])]++;
  }
  for (int32_t u = 0; u < units; ++u) {
    if (ends[static_cast<size_t>(u)] != 1) bad("unit " + std::to_string(u) + " got " +
                                               std::to_string(ends[static_cast<size_t>(u)]) + " end markers");
    if (c.resultsOf[u] != 1) bad("unit " + std::to_string(u) + " returned " + std::to_string(c.resultsOf[u]) +
                                 " results");
    // e.g. n=1000 expects 500500 from every unit.
    if (c.checksumOf[u] != static_cast<double>(n) * (n + 1) / 2)
      bad("unit " + std::to_string(u) + " did not receive the broadcast whole");
  }
  // The same ceiling division as ChunkSize in the module.
  const int32_t size = k > 0 ? (n + k - 1) / k : 0;
  for (int32_t ch = 0; ch < k; ++ch) {
    double expect = 0;
    for (int32_t i = ch * size; i < n && i < (ch + 1) * size; ++i) expect += i + 1;
    if (c.counts[ch] != 1) bad("chunk " + std::to_string(ch) + " computed " + std::to_string(c.counts[ch]) + " times");
    if (c.sums[ch] != expect) bad("chunk " + std::to_string(ch) + " summed wrong");
  }
  // Bytes: every unit receives the broadcast and k + units chunk ids of 4
  // bytes in all; every unit sends one result.
  const uint64_t got = static_cast<uint64_t>(units) * static_cast<uint64_t>(c.bytesBroadcast) +
                       4u * static_cast<uint64_t>(k + units);
  // e.g. 2 units, n=1000, k=7: 2*8016 + 4*9 = 16068.
  if (r.stats.bytesGetFromClient != got)
    bad("bytesGetFromClient " + std::to_string(r.stats.bytesGetFromClient) + ", expected " + std::to_string(got));
  if (r.stats.bytesSendToClient != static_cast<uint64_t>(c.bytesResults))
    bad("bytesSendToClient " + std::to_string(r.stats.bytesSendToClient) + ", expected " +
        std::to_string(c.bytesResults));
  // Per unit 16 + 8k + 4k bytes, e.g. k=7 with 2 units gives 200.
  if (c.bytesResults != static_cast<int64_t>(units) * (16 + 12 * static_cast<int64_t>(k))) bad("result bytes");
  // Units never exchange data in this protocol.
  if (r.stats.bytesBetweenUnits != 0) bad("bytes between units");
  if (r.stats.real[QV_MPIEX_RUNNING] == 0) bad("no running time");
  if (r.stats.real[QV_MPIEX_PROCESSING] == 0) bad("no processing time");
  if (r.stats.real[QV_MPIEX_GETFROMCLIENT] == 0) bad("no receive time on the units");
  if (r.stats.minRealProcessing > r.stats.maxRealProcessing) bad("min processing above max");
  // Together with the check above requires min <= max <= total processing time.
  if (r.stats.maxRealProcessing > r.stats.real[QV_MPIEX_PROCESSING]) bad("max processing above the total");
  return p;
}

}  // namespace sumproto

#endif
