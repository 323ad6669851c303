// RowTeam: worker threads that run one function over the rows of a product
// split into contiguous parts, one part per thread, for operators whose rows
// are independent (y[i] depends on row i alone). Every row is computed by
// one thread exactly as it would be by a single thread, so the results are
// the same bit for bit at any thread count.
//
// The workers (GenThreads) are started once and wait between runs on one of
// two events used in turn, so a run costs two event signals, not a thread
// start. A team of one thread (or null) runs everything on the caller.
#ifndef VELMAR_ROWTEAM_H
#define VELMAR_ROWTEAM_H

#include <cstdint>

#include "velmar/loghandler.h"

struct RowTeam;

// f(first, end, data) computes rows first .. end - 1.
using RowTeamFn = void (*)(int32_t first, int32_t end, void* data);

// A team of `threads` threads (the caller counts as one) over rows
// 0 .. n - 1, the rows split so that each part holds about the same number
// of rows plus elements (start: n + 1 row starts, as in a compressed row
// matrix). Null with rc 0 for threads <= 1 or n below the size worth
// splitting; null with QV_NOMEM when a thread or its events cannot be made.
RowTeam* RowTeam_Create(EngineEnv* env, int32_t threads, int32_t n, const int64_t* start, int32_t* rc);
// Stops and joins the workers; null is ignored.
void RowTeam_Free(RowTeam* team);
// f over every part, the caller's part on the caller; returns when all
// parts are done. A null team runs f(0, n) on the caller.
void RowTeam_Run(RowTeam* team, int32_t n, RowTeamFn f, void* data);
// The same over items 0 .. count - 1 split into parts of equal counts (the
// blocks of a dense sweep): f(first, end, data) per part. A null team runs
// f(0, count) on the caller.
void RowTeam_RunEven(RowTeam* team, int32_t count, RowTeamFn f, void* data);
// The team's thread count (1 for a null team).
int32_t RowTeam_Threads(const RowTeam* team);

#endif
