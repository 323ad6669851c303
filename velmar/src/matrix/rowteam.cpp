// Worker threads over the rows of a product (rowteam.h).
#include "matrix/rowteam.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "base/grthread.h"
#include "base/grenv.h"
#include "qv/hostglue.h"

struct RowTeamWorker {
  RowTeam* team;
  int32_t part;
  GenThread* thread;
};

struct RowTeam {
  EngineEnv* env;
  int32_t parts;      // threads, the caller's part 0 among them
  int32_t* bounds;    // parts + 1 row bounds
  int32_t* even;      // parts + 1 bounds of an even split (RowTeam_RunEven)
  const int32_t* use; // the bounds of the current run
  QvEvent* go[2];     // run r starts with go[r % 2]; the other is reset
  QvEvent* done;      // set by the last worker to finish a run
  uint32_t round;     // runs started (the caller's count)
  std::atomic<int32_t> remaining;
  std::atomic<bool> stop;
  RowTeamFn fn;
  void* data;
  RowTeamWorker* workers;  // parts - 1 of them, for parts 1 ..
};

namespace {

void Wait(QvEvent* event) { (void)Host_WaitEvents(nullptr, 1, &event, 0, 1, -1); }

// A worker: run r waits on go[r % 2]; the team's function and data are
// written before that event is set and read after it, and the event's
// set and wait order them.
int32_t WorkerMain(void* arg) {
  auto* w = static_cast<RowTeamWorker*>(arg);
  RowTeam* t = w->team;
  for (uint32_t round = 0;; ++round) {
    Wait(t->go[round % 2]);
    if (t->stop.load(std::memory_order_acquire)) break;
    t->fn(t->use[w->part], t->use[w->part + 1], t->data);
    if (t->remaining.fetch_sub(1, std::memory_order_acq_rel) == 1) t->done->ops->set(t->done);
  }
  if (QvTask* task = Host_Kernel()->qvTaskCurrent()) qvTaskSetFinished(task);
  return 0;
}

QvEvent* NewEvent(const char* name) {
  const int64_t desc[4] = {};
  return Host_Kernel()->qvEventCreate(desc, nullptr, name);
}

}  // namespace

RowTeam* RowTeam_Create(EngineEnv* env, int32_t threads, int32_t n, const int64_t* start, int32_t* rc) {
  *rc = QV_OK;
  const int32_t parts = std::min(threads, n);
  if (parts <= 1 || env == nullptr || env->pool == nullptr || start == nullptr || Host_Kernel() == nullptr)
    return nullptr;
  auto* t = static_cast<RowTeam*>(qvmAlloc(env->pool, sizeof(RowTeam), QV_ALLOC_ZERO));
  if (t == nullptr) {
    *rc = QV_NOMEM;
    return nullptr;
  }
  new (t) RowTeam{};
  t->env = env;
  t->parts = parts;
  t->bounds = static_cast<int32_t*>(qvmAlloc(env->pool, sizeof(int32_t) * (parts + 1), QV_ALLOC_ZERO));
  t->even = static_cast<int32_t*>(qvmAlloc(env->pool, sizeof(int32_t) * (parts + 1), QV_ALLOC_ZERO));
  t->workers = static_cast<RowTeamWorker*>(qvmAlloc(env->pool, sizeof(RowTeamWorker) * parts, QV_ALLOC_ZERO));
  t->go[0] = NewEvent("row team go 0");
  t->go[1] = NewEvent("row team go 1");
  t->done = NewEvent("row team done");
  if (t->bounds == nullptr || t->even == nullptr || t->workers == nullptr || t->go[0] == nullptr || t->go[1] == nullptr ||
      t->done == nullptr) {
    t->parts = 1;  // no worker to stop
    RowTeam_Free(t);
    *rc = QV_NOMEM;
    return nullptr;
  }
  // Part p starts at the first row whose rows-plus-elements count before it
  // reaches p / parts of the whole.
  const int64_t total = n + start[n];
  t->bounds[0] = 0;
  t->bounds[parts] = n;
  int32_t row = 0;
  for (int32_t p = 1; p < parts; ++p) {
    const int64_t goal = total * p / parts;
    while (row < n && row + start[row] < goal) ++row;
    t->bounds[p] = row;
  }
  int32_t started = 1;
  for (int32_t p = 1; p < parts && *rc == QV_OK; ++p, ++started) {
    RowTeamWorker* w = &t->workers[p - 1];
    w->team = t;
    w->part = p;
    w->thread = GenThread_Create(env, p, WorkerMain, w, nullptr, rc);
    if (*rc == QV_OK && GenThread_Start(w->thread) != QV_OK) *rc = QV_NOMEM;
  }
  if (*rc != QV_OK) {
    t->parts = started;  // the workers made so far (the last may not run)
    RowTeam_Free(t);
    return nullptr;
  }
  return t;
}

void RowTeam_Free(RowTeam* team) {
  if (team == nullptr) return;
  EngineEnv* env = team->env;
  team->stop.store(true, std::memory_order_release);
  if (team->parts > 1) team->go[team->round % 2]->ops->set(team->go[team->round % 2]);
  for (int32_t p = 1; p < team->parts; ++p) {
    if (team->workers[p - 1].thread != nullptr) (void)GenThread_Free(env, team->workers[p - 1].thread);
  }
  for (QvEvent* e : {team->go[0], team->go[1], team->done})
    if (e != nullptr) (void)e->ops->release(e);
  Env_Free(env, team->bounds);
  Env_Free(env, team->even);
  Env_Free(env, team->workers);
  team->~RowTeam();
  Env_Free(env, team);
}

namespace {

// One run over the bounds `use` (parts + 1 entries).
void RunParts(RowTeam* team, const int32_t* use, RowTeamFn f, void* data) {
  const uint32_t round = team->round++;
  team->use = use;
  team->fn = f;
  team->data = data;
  team->remaining.store(team->parts - 1, std::memory_order_relaxed);
  // Every worker has passed the other event in the run before this one.
  team->go[(round + 1) % 2]->ops->reset(team->go[(round + 1) % 2]);
  team->go[round % 2]->ops->set(team->go[round % 2]);
  f(use[0], use[1], data);
  Wait(team->done);
  team->done->ops->reset(team->done);
}

}  // namespace

void RowTeam_Run(RowTeam* team, int32_t n, RowTeamFn f, void* data) {
  if (team == nullptr) {
    f(0, n, data);
    return;
  }
  RunParts(team, team->bounds, f, data);
}

void RowTeam_RunEven(RowTeam* team, int32_t count, RowTeamFn f, void* data) {
  if (team == nullptr) {
    f(0, count, data);
    return;
  }
  for (int32_t p = 0; p <= team->parts; ++p)
    team->even[p] = static_cast<int32_t>(static_cast<int64_t>(count) * p / team->parts);
  RunParts(team, team->even, f, data);
}

int32_t RowTeam_Threads(const RowTeam* team) { return team == nullptr ? 1 : team->parts; }
