// The test module "gridsum": client and unit of a small sum protocol that the
// grid executor tests run on both backends.
//
// Broadcast (unit -1): a 16-byte SumHeader, then n doubles (value i + 1 at i).
// Chunk message: one int32 chunk id; ids 0..numChunks-1 are work, numChunks
// the end marker. Chunk c sums the values of [c*size, min(n, (c+1)*size)),
// size = ceil(n / numChunks).
// Result (once per unit): a 16-byte SumResultHeader, numChunks doubles (the
// sums of the chunks this unit computed, else 0), numChunks int32 (how often
// this unit computed each chunk).
//
// The client state records what the executor did, so the tests can check the
// order it promises.
#ifndef NODRIX_TESTS_GRID_GRIDSUM_H
#define NODRIX_TESTS_GRID_GRIDSUM_H

#include <cstdint>

namespace sumproto {

enum Fault : int32_t {
  kNone = 0,
  kUnitFails = 1,      // the fault unit returns kUnitStatus on its first chunk message
  kWrongResult = 2,    // the fault unit sends its counts one element short
  kUnitKilled = 3,     // the fault unit kills itself (SIGKILL) on its first chunk message
  kWrongChunk = 4,     // the client hands the fault unit an 8-byte chunk id piece
  kNoResult = 5,       // the fault unit returns 0 at its end without sending results
};

constexpr int32_t kUnitStatus = 0x0E0E0E01;
constexpr int32_t kMaxChunks = 4096;
constexpr int32_t kMaxUnits = 64;
constexpr int32_t kMaxViolations = 8;

struct SumHeader {
  int32_t n;
  int32_t numChunks;
  int32_t fault;
  int32_t faultUnit;
};
static_assert(sizeof(SumHeader) == 16);

struct SumResultHeader {
  int32_t unit;
  int32_t chunksComputed;
  double checksum;  // sum of every broadcast value the unit received
};
static_assert(sizeof(SumResultHeader) == 16);

struct Client {
  // Set by the test before the run.
  SumHeader header;
  const double* values;

  // The send callback's state.
  int32_t sendState;   // 0 header, 1 values, 2 end
  int32_t unitState;   // 0 chunk id next, 1 empty piece next
  int32_t unitInMessage;
  int32_t chunksDone;
  int32_t chunkPiece[2];  // the id piece (reused on every call)

  // The receive callback's state.
  int32_t recvState;   // 0 header, 1 sums, 2 counts
  int32_t recvUnit;
  SumResultHeader lastHeader;

  // What happened.
  int32_t broadcastHandouts;           // complete broadcasts handed out
  int32_t handedOut[kMaxChunks + kMaxUnits * 2];
  int32_t handedOutUnit[kMaxChunks + kMaxUnits * 2];
  int32_t numHandedOut;
  int32_t resultsOf[kMaxUnits];
  double checksumOf[kMaxUnits];
  double sums[kMaxChunks];
  int32_t counts[kMaxChunks];
  int64_t bytesBroadcast;
  int64_t bytesResults;
  int32_t afterWait;                   // set by the test after the last wait
  int32_t numViolations;
  char violations[kMaxViolations][120];
};

}  // namespace sumproto

#endif
