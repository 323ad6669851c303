// Graph summary (see grsummary.h).
#include "centrality/grsummary.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <type_traits>

#include "graph/grattr.h"
#include "graph/grcomp.h"
#include "graph/grdecomp.h"
#include "graph/grpath.h"
#include "base/grthread.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"

namespace {

constexpr double kNoPath = 1e20;

template <typename T>
T* Alloc(EngineEnv* env, int64_t count, bool zero = true) {
  return static_cast<T*>(
      qvmAlloc(env->pool, sizeof(T) * static_cast<size_t>(std::max<int64_t>(count, 1)), zero ? QV_ALLOC_ZERO : 0));
}

inline void Set(int32_t* status, int32_t rc) {
  if (status != nullptr) *status = rc;
}

// Counts the char16_t units up to the terminating zero; the log and journal calls take this as the
// text's length.
int32_t Len(const char16_t* s) { return static_cast<int32_t>(std::char_traits<char16_t>::length(s)); }

// The option code for shortPaths and approxDiameter: 1 asks for the weighted kind only, 2 for the
// unweighted kind only and 3 for both, so any other value asks for neither.
bool Weighted(int32_t option) { return option == 1 || option == 3; }
bool Unweighted(int32_t option) { return option == 2 || option == 3; }

// Logs the refusal with the request's name when a log exists, and returns QVEGR_UNDIRECTED_ONLY so
// that callers can return it directly.
int32_t RefuseDirected(EngineEnv* env, const char16_t* what) {
  if (env != nullptr && env->log != nullptr)
    (void)env->log->PrintMsg(env->log, LOG_LEVEL_ERROR, QVEGR_UNDIRECTED_ONLY, Len(what), what);
  return QVEGR_UNDIRECTED_ONLY;
}

// Message 511 for the two requests a directed graph cannot take.
int32_t CheckDirection(EngineEnv* env, bool directed, const GraphSummaryParms* parms) {
  // An undirected graph may ask for anything, and a directed one may still ask for connected
  // components (components == 1) and exact short paths.
  if (!directed) return QV_OK;
  if (parms->components == 2) return RefuseDirected(env, u"bi-connected components");
  if (parms->approxDiameter != 0) return RefuseDirected(env, u"approximate diameter");
  return QV_OK;
}

// Clamps a 64-bit count to int32, e.g. 3,000,000,000 pairs are stored as INT32_MAX.
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX)); }

// Runs `f` while holding `lock` and returns f's status; the lock is released after `f` returns.
int32_t Locked(QvLock* lock, auto f) {
  lock->ops->acquire(lock, 1, 1);
  const int32_t rc = f();
  lock->ops->release(lock);
  return rc;
}

// The note goes to the thread's own journal under the shared lock, then to journalAll without
// taking it.
void Journal(GenThread* th, const char16_t* fmt, int32_t a, int32_t b, int32_t c) {
  (void)Locked(th->lock, [&] { return Jnl_PrintText(th->journal, LOG_LEVEL_NOTE, fmt, Len(fmt), a, b, c); });
  (void)Jnl_PrintText(th->journalAll, LOG_LEVEL_NOTE, fmt, Len(fmt), a, b, c);
}

// A worker's whole run: `body` works in a pool of the thread's own (descriptor
// first word 1) and returns its status, else the pool's destruction status
// counts; then the task's finished flag is set, the worker's last act.
int32_t InOwnPool(const char* name, int32_t* status, auto body) {
  QvPoolDesc desc{};
  desc.word0 = 1;
  QvPool* pool = Host_Kernel()->qvPoolCreate(&desc, nullptr, name);
  // Stays QV_NOMEM when the pool cannot be made; `body` then never runs.
  int32_t rc = QV_NOMEM;
  if (pool != nullptr) {
    EngineEnv env{};
    env.pool = pool;
    rc = body(&env);
    const int32_t rcPool = qvPoolDestroy(pool);
    // A failure in `body` outranks the pool's destruction status, which is reported only when the
    // body succeeded.
    if (rc == QV_OK) rc = rcPool;
  }
  *status = rc;
  // Set after *status is written, so whoever sees the task finished reads its final status.
  qvTaskSetFinished(Host_Kernel()->qvTaskCurrent());
  return rc;
}

// ---------------------------------------------------------------- searches

// The links a search follows, as flat arrays: node u's out-entries are
// to[start[u] .. start[u + 1]) with their lengths. Undirected: every
// adjacency entry; directed: the entries leaving the node. Self links are
// left out.
struct PathGraph {
  EngineEnv* env = nullptr;
  int32_t n = 0;
  // Holds n + 1 entries: start[u + 1] - start[u] is u's out-degree, and start[n] is the total
  // number of entries.
  int32_t* start = nullptr;
  int32_t* to = nullptr;
  // Read only by Dijkstra, so a weighted Search needs it to be set.
  double* len = nullptr;  // null when no weighted search is asked for

  // Frees through `env`, so `env` must be set before PathGraph_Build allocates; every caller sets
  // it first.
  ~PathGraph() {
    Env_Free(env, start);
    Env_Free(env, to);
    Env_Free(env, len);
  }
};

// Builds the graph in two passes over the adjacency lists: one counts the kept entries to fill
// `start`, one fills `to` and `len`. For example, an undirected link 0-1 plus a self link at node
// 1 gives start = {0, 1, 2}, to = {1, 0}.
int32_t PathGraph_Build(Graph* graph, bool weights, PathGraph* pg) {
  EngineEnv* env = pg->env;
  const int32_t n = graph->n;
  const bool directed = graph->direction != 0;
  pg->n = n;
  pg->start = Alloc<int32_t>(env, static_cast<int64_t>(n) + 1, false);
  if (pg->start == nullptr) return QV_NOMEM;
  int64_t total = 0;
  for (int32_t u = 0; u < n; ++u) {
    pg->start[u] = static_cast<int32_t>(total);
    const GraphNode* node = graph->nodes[u];
    for (int32_t k = 0; k < node->degree; ++k) {
      const GraphLink* l = node->adj[k];
      // For a directed graph only links whose from end is this node are kept, so every search
      // follows links forward.
      if (l->from == l->to || (directed && l->from != node)) continue;
      ++total;
    }
  }
  // Entries are indexed by int32, so more than INT32_MAX of them are reported as QV_NOMEM;
  // ~PathGraph frees `start`.
  if (total > INT32_MAX) return QV_NOMEM;
  pg->start[n] = static_cast<int32_t>(total);
  pg->to = Alloc<int32_t>(env, total, false);
  if (weights) pg->len = Alloc<double>(env, total, false);
  // Any array already allocated is freed by ~PathGraph, so an early return leaks nothing.
  if (pg->to == nullptr || (weights && pg->len == nullptr)) return QV_NOMEM;
  int64_t e = 0;
  for (int32_t u = 0; u < n; ++u) {
    GraphNode* node = graph->nodes[u];
    for (int32_t k = 0; k < node->degree; ++k) {
      const GraphLink* l = node->adj[k];
      if (l->from == l->to || (directed && l->from != node)) continue;
      // Node ids serve as indexes into dist, done and every per-node array, with nodes[u] having
      // id u.
      pg->to[e] = GraphLink_OtherEnd(l, node)->id;
      if (weights) pg->len[e] = GraphLink_GetWeight2(graph, l);
      ++e;
    }
  }
  return QV_OK;
}

// `key` is the tentative distance at push time; a later, shorter push leaves the old item in the
// heap, and it is skipped when popped.
struct HeapItem {
  double key;
  int32_t node;
};

// One search's state: distances (kNoPath between searches), the settled
// flags of Dijkstra, the nodes reached in the order they were settled, and
// the heap (one push per successful relaxation at most).
struct PathWork {
  EngineEnv* env = nullptr;
  double* dist = nullptr;
  uint8_t* done = nullptr;
  int32_t* order = nullptr;
  HeapItem* heap = nullptr;

  ~PathWork() {
    Env_Free(env, dist);
    Env_Free(env, done);
    Env_Free(env, order);
    Env_Free(env, heap);
  }
};

// Readies the search arrays. `done` starts zeroed and `dist` all kNoPath, while `order` needs no
// start value; Reset restores the first two after each search.
int32_t PathWork_Init(const PathGraph& pg, PathWork* w) {
  const int32_t n = pg.n;
  w->dist = Alloc<double>(w->env, n, false);
  w->done = Alloc<uint8_t>(w->env, n, true);
  w->order = Alloc<int32_t>(w->env, n, false);
  // A node's entries are scanned only when it is settled, and each node is settled once, so pushes
  // are at most 1 + start[n]. The heap is sized for that.
  if (pg.len != nullptr) w->heap = Alloc<HeapItem>(w->env, static_cast<int64_t>(pg.start[n]) + 1, false);
  if (w->dist == nullptr || w->done == nullptr || w->order == nullptr || (pg.len != nullptr && w->heap == nullptr))
    return QV_NOMEM;
  std::fill(w->dist, w->dist + n, kNoPath);
  return QV_OK;
}

// Hop counts from s; returns the number of nodes reached (w.order).
int32_t Bfs(const PathGraph& g, PathWork& w, int32_t s) {
  double* dist = w.dist;
  int32_t* order = w.order;
  dist[s] = 0;
  order[0] = s;
  int32_t head = 0, tail = 1;
  // `order` doubles as the FIFO queue, with head..tail the nodes still to expand. From 0 on the
  // path 0-1-2 it ends as {0, 1, 2} with dist {0, 1, 2}, and 3 is returned.
  while (head < tail) {
    const int32_t u = order[head++];
    const double du = dist[u] + 1;
    for (int32_t e = g.start[u], end = g.start[u + 1]; e < end; ++e) {
      const int32_t v = g.to[e];
      // A node is unvisited while its distance is kNoPath; s is set to 0 first, so it is never
      // queued again.
      if (dist[v] >= kNoPath) {
        dist[v] = du;
        order[tail++] = v;
      }
    }
  }
  return tail;
}

// Dijkstra from s; a node is settled once, so negative lengths cannot make
// it count twice. Returns the number of nodes settled (w.order).
int32_t Dijkstra(const PathGraph& g, PathWork& w, int32_t s) {
  double* dist = w.dist;
  uint8_t* done = w.done;
  HeapItem* heap = w.heap;
  // std::pop_heap and push_heap build max-heaps, so the reversed comparison turns the heap into a
  // min-heap on key.
  auto later = [](const HeapItem& a, const HeapItem& b) { return a.key > b.key; };
  int32_t size = 0, settled = 0;
  dist[s] = 0;
  heap[size++] = {0, s};
  while (size > 0) {
    std::pop_heap(heap, heap + size, later);
    const int32_t u = heap[--size].node;
    // A stale item for a node already settled through a shorter push is dropped here.
    if (done[u]) continue;
    done[u] = 1;
    w.order[settled++] = u;
    const double du = dist[u];
    for (int32_t e = g.start[u], end = g.start[u + 1]; e < end; ++e) {
      const int32_t v = g.to[e];
      const double nd = du + g.len[e];
      // An equal length (by the tie rule) keeps the distance found first.
      if (!done[v] && (dist[v] >= kNoPath || GraphPath_Shorter(nd, dist[v]))) {
        dist[v] = nd;
        heap[size++] = {nd, v};
        std::push_heap(heap, heap + size, later);
      }
    }
  }
  return settled;
}

// Undoes only what the last search touched, costing `reached` steps rather than n. Both searches
// run until their queue or heap is empty, so every node whose dist changed is in `order`.
void Reset(PathWork& w, int32_t reached) {
  for (int32_t k = 0; k < reached; ++k) {
    w.dist[w.order[k]] = kNoPath;
    w.done[w.order[k]] = 0;
  }
}

// A weighted search needs pg.len and w.heap, which exist only when the PathGraph was built with
// weights.
int32_t Search(const PathGraph& g, PathWork& w, int32_t s, bool weighted) {
  return weighted ? Dijkstra(g, w, s) : Bfs(g, w, s);
}

// The sums of one kind over a list of sources.
struct PassStats {
  // The number of (source, reached node) pairs counted, summed over sources. Unreachable pairs are
  // never counted.
  int64_t pairs = 0;
  double sum = 0;      // weighted distances
  int64_t hops = 0;    // hop counts, exact
  // The largest eccentricity of any source in the list.
  double diameter = 0;
};

// Sources `sources[0 .. count)` (0 .. count - 1 when null) of one kind:
// eccOut[source] and the running maximum eccIn[node] when given. `progress`
// is called before every source with its position. A node settled at
// kNoPath or beyond (its path would read as none) ends the run with
// QVEGR_PATH_LIMIT.
int32_t RunSources(const PathGraph& g, PathWork& w, bool weighted, bool noSelfPairs, const int32_t* sources,
                int32_t count, double* eccOut, double* eccIn, PassStats* st, auto progress) {
  for (int32_t i = 0; i < count; ++i) {
    progress(i);
    // With `sources` null, source i is node i, which is how the serial path runs every node.
    const int32_t s = sources != nullptr ? sources[i] : i;
    const int32_t reached = Search(g, w, s, weighted);
    double e = 0, sum = 0;
    int64_t pairs = 0;
    bool tooLong = false;
    for (int32_t k = 0; k < reached; ++k) {
      const int32_t j = w.order[k];
      // Without noSelfPairs the source counts as a pair of its own, at distance 0, adding to
      // `pairs` but not to the sum.
      if (noSelfPairs && j == s) continue;
      const double d = w.dist[j];
      if (d >= kNoPath) {  // every node in the order was reached
        tooLong = true;
        continue;
      }
      ++pairs;
      sum += d;
      if (d > e) e = d;
      // eccIn[j] becomes the longest distance from any source to j; it must start at 0, since it
      // is only ever raised.
      if (eccIn != nullptr && d > eccIn[j]) eccIn[j] = d;
    }
    st->pairs += pairs;
    if (weighted)
      st->sum += sum;
    else
      st->hops += static_cast<int64_t>(sum);
    st->diameter = std::max(st->diameter, e);
    if (eccOut != nullptr) eccOut[s] = e;
    Reset(w, reached);
    // The source's stats are recorded and the work arrays reset before the run stops, so `w` can
    // be reused.
    if (tooLong) return QVEGR_PATH_LIMIT;
  }
  return QV_OK;
}

void Finish(const PassStats& st, bool weighted, GraphSummaryItem* item) {
  const double sum = weighted ? st.sum : static_cast<double>(st.hops);
  // With no pairs the average reads as kNoPath (no path). Otherwise, for example, 6 pairs with a
  // sum of 8 give 1.333.
  const double ave = st.pairs > 0 ? sum / static_cast<double>(st.pairs) : kNoPath;
  // Both kinds write the same pairCount, so when both run, the unweighted pass's value is the one
  // that remains.
  item->pairCount = Saturate(st.pairs);
  if (weighted) {
    item->diameterWt = st.diameter;
    item->aveShortPathWt = ave;
  } else {
    item->diameterUnwt = st.diameter;
    item->aveShortPathUnwt = ave;
  }
}

// ---------------------------------------------------------------- sources on threads

struct NodeTask {
  const PathGraph* graph;
  GraphSummary* own;  // private record: its eccentricity arrays
  const GraphSummaryParms* parms;
  const WorkChunk* chunk;
  GenThread* thread;
  // The thread's sums for each kind, merged by ShortPathsThreaded after all threads end.
  PassStats wt, unwt;
  // Written by InOwnPool before the task is marked finished.
  int32_t status;
};

int32_t GraphSummary_NodeWorker(void* arg) {
  auto* task = static_cast<NodeTask*>(arg);
  return InOwnPool("GraphSumary_MemPool", &task->status, [task](EngineEnv* env) {
    PathWork w;
    w.env = env;
    // A failed init keeps rc non-zero, so neither pass runs and the failure becomes the task's
    // status.
    int32_t rc = PathWork_Init(*task->graph, &w);
    const GraphSummaryParms& p = *task->parms;
    const WorkChunk& chunk = *task->chunk;
    GenThread* th = task->thread;
    GraphSummary* own = task->own;
    task->wt = PassStats{};
    task->unwt = PassStats{};
    // Builds a per-source callback that journals every 1000th source of the chunk with the given
    // format.
    auto progress = [&](const char16_t* fmt) {
      return [&, fmt](int32_t i) {
        if (i % 1000 == 0) Journal(th, fmt, th->id, i, chunk.length);
      };
    };
    // Eccentricities go into this thread's private record, indexed by global node id, so no two
    // threads write the same array. The unweighted pass runs only if the weighted one succeeded.
    if (rc == QV_OK && Weighted(p.shortPaths))
      rc = RunSources(*task->graph, w, true, p.noSelfPairs != 0, chunk.ids, chunk.length, own->eccWt, own->eccInWt,
                      &task->wt, progress(u"Thread id=%d i=%d of %d nodes (wt)"));
    if (rc == QV_OK && Unweighted(p.shortPaths))
      rc = RunSources(*task->graph, w, false, p.noSelfPairs != 0, chunk.ids, chunk.length, own->eccUnwt,
                      own->eccInUnwt, &task->unwt, progress(u"Thread id=%d i=%d of %d nodes (un-wt)"));
    return rc;
  });
}

// Starts `count` threads over `tasks` (each with its GenThread made), waits
// until every started one has ended and frees them all. Returns the first
// failure of making, starting or waiting; the workers' own statuses are the
// caller's to read.
template <typename Task>
int32_t RunThreads(EngineEnv* env, Task* tasks, int32_t count, QvThreadFn fn, QvLock* lock, int32_t logLevel) {
  int32_t rc = QV_OK;
  for (int32_t k = 0; rc == QV_OK && k < count; ++k)
    tasks[k].thread = GenThread_Create(env, k, fn, &tasks[k], lock, &rc);
  int32_t started = 0;
  // A thread the host cannot start lacks memory (its stack), as the other
  // threaded families count it.
  for (; rc == QV_OK && started < count; ++started)
    if (GenThread_Start(tasks[started].thread) != QV_OK) rc = QV_NOMEM;
  // The loop's increment runs after a failed start too, so the failed thread is counted. If its
  // task is null it never ran and is not waited for. For example, with 4 threads and thread 2
  // failing, `started` goes 3 → 2.
  if (rc != QV_OK && started > 0 && tasks[started - 1].thread->task == nullptr) --started;
  if (started > 0) {
    GenThread** list = Alloc<GenThread*>(env, started);
    if (list != nullptr) {
      for (int32_t k = 0; k < started; ++k) list[k] = tasks[k].thread;
      const int32_t rcWait = GenThread_WaitAll(list, started, lock, env, logLevel, 1000);
      if (rc == QV_OK) rc = rcWait;
      Env_Free(env, list);
    } else {
      // Without the list, wait for each thread in turn.
      for (int32_t k = 0; k < started; ++k) (void)GenThread_Wait(tasks[k].thread, lock, env, logLevel, 1000);
      // Every started thread has still been waited for, but the run as a whole reports QV_NOMEM.
      if (rc == QV_OK) rc = QV_NOMEM;
    }
  }
  // Joins every thread before anything it reads is freed.
  for (int32_t k = 0; k < count; ++k) {
    if (tasks[k].thread == nullptr) continue;
    const int32_t rcFree = GenThread_Free(env, tasks[k].thread);
    // The first failure of any kind is kept; later ones only stop it being overwritten.
    if (rc == QV_OK) rc = rcFree;
    tasks[k].thread = nullptr;
  }
  return rc;
}

int32_t ShortPathsThreaded(const PathGraph& pg, GraphSummary* summary, const GraphSummaryParms& p, bool directed) {
  EngineEnv* env = summary->env;
  const int32_t n = pg.n;
  // Each thread needs at least one source node.
  const int32_t threads = std::min(p.nThreads, n);  // no thread without a source
  int32_t rc = QV_OK;
  auto* tasks = Alloc<NodeTask>(env, threads);
  if (tasks == nullptr) return QV_NOMEM;
  // Round-robin dealing gives each chunk at most n / threads + 1 ids. For example, n = 10 over 3
  // threads gives 4, 3 and 3 with room for 4.
  WorkChunks* chunks = WorkChunks_Create(env, threads, n / threads + 1, &rc);
  if (rc == QV_OK) rc = WorkChunks_DealRoundRobin(chunks, n, threads);
  // Private records hold the eccentricities of each thread's sources.
  GraphSummaryParms own = p;
  // Private records need no approximate-diameter arrays, and they get no items (numItems 0).
  own.approxDiameter = 0;
  for (int32_t k = 0; rc == QV_OK && k < threads; ++k) {
    // Each private record is sized for all n nodes, so its arrays share the global indexing.
    tasks[k].own = GraphSummary_Create(env, directed, n, &own, 0, &rc);
    tasks[k].graph = &pg;
    tasks[k].parms = &p;
    tasks[k].chunk = &chunks->chunks[k];
  }
  QvLock* lock = nullptr;
  if (rc == QV_OK && (lock = Host_Kernel()->qvLockCreate("lock")) == nullptr) rc = QV_NOMEM;
  if (rc == QV_OK) {
    rc = RunThreads(env, tasks, threads, GraphSummary_NodeWorker, lock, p.logLevel);
    // Reads the workers' statuses only when running the threads succeeded, stopping at the first
    // failure.
    for (int32_t k = 0; rc == QV_OK && k < threads; ++k) rc = tasks[k].status;
  }
  if (rc == QV_OK) {
    // Sums the threads' stats for one kind and sets summary->whole. Each eccentricity is copied
    // only for the thread's own sources, since its other entries stay untouched. In-eccentricities
    // take the maximum over threads.
    auto merge = [&](bool weighted, double* ecc, double* eccIn) {
      PassStats all;
      for (int32_t k = 0; k < threads; ++k) {
        const PassStats& st = weighted ? tasks[k].wt : tasks[k].unwt;
        all.pairs += st.pairs;
        all.sum += st.sum;
        all.hops += st.hops;
        all.diameter = std::max(all.diameter, st.diameter);
        const GraphSummary* own = tasks[k].own;
        const double* ownEcc = weighted ? own->eccWt : own->eccUnwt;
        const double* ownIn = weighted ? own->eccInWt : own->eccInUnwt;
        const WorkChunk& c = chunks->chunks[k];
        if (ecc != nullptr)
          for (int32_t i = 0; i < c.length; ++i) ecc[c.ids[i]] = ownEcc[c.ids[i]];
        if (eccIn != nullptr)
          for (int32_t j = 0; j < n; ++j) eccIn[j] = std::max(eccIn[j], ownIn[j]);
      }
      Finish(all, weighted, &summary->whole);
    };
    if (Weighted(p.shortPaths)) merge(true, summary->eccWt, summary->eccInWt);
    if (Unweighted(p.shortPaths)) merge(false, summary->eccUnwt, summary->eccInUnwt);
  }
  // Cleanup runs on every path. The tasks were zeroed, so a task whose record was never made
  // passes null to GraphSummary_Free, which returns at once.
  if (lock != nullptr) lock->ops->free(lock);
  for (int32_t k = 0; k < threads; ++k) GraphSummary_Free(tasks[k].own);
  WorkChunks_Free(env, chunks);
  Env_Free(env, tasks);
  return rc;
}

// ---------------------------------------------------------------- per subgraph

struct DecompRun {
  GraphThin* thin;
  // The subgraph id of each thin node, passed on to GraphDecomp_BuildSubgraph.
  const int32_t* cluster;
  GraphSummary* summary;
  const GraphSummaryParms* parms;
  const GraphDecomp* decomp;
  // The build flags for every subgraph: summary on, the direction, and dropSelfLinks from the
  // caller's GraphParms.
  GraphInitFlags request;
  int32_t directed;
};

// Builds subgraph `id`, summarises it into `tmp` and copies the values to
// items[id] and the per-node arrays at the thin ids.
int32_t RunSubgraph(const DecompRun& run, EngineEnv* env, int32_t id, GraphSummary* tmp, int32_t* localIndex) {
  int32_t rc = QV_OK;
  // `localIndex` is scratch that maps thin ids to subgraph positions. It must be all -1 on entry,
  // and it is restored to -1 before returning.
  Graph* sub = GraphDecomp_BuildSubgraph(env, run.thin, run.cluster, id, localIndex, run.directed,
                                         run.decomp->nodeLists[id], run.decomp->linkLists[id], &run.request,
                                         nullptr, &rc);
  if (sub == nullptr) return rc;
  // Cleared so that fields this subgraph does not compute keep no values from the previous one.
  tmp->whole = GraphSummaryItem{};
  // Runs the whole-graph summary on the subgraph with the same parms, so a big subgraph may itself
  // thread over its sources.
  rc = GraphSummary_CalcSummary(sub, tmp, run.parms);
  if (rc == QV_OK) {
    GraphSummary* s = run.summary;
    s->items[id] = tmp->whole;
    s->items[id].clusterId = id;
    if (run.parms->nodeValues) {
      // The destination and source arrays are paired by position; an array missing on either side
      // is skipped.
      double* const to[] = {s->weightSum, s->eccWt, s->eccUnwt, s->eccInWt, s->eccInUnwt};
      const double* const from[] = {tmp->weightSum, tmp->eccWt, tmp->eccUnwt, tmp->eccInWt, tmp->eccInUnwt};
      for (int32_t k = 0; k < sub->n; ++k) {
        // NODEATTR_ORIG_ID gives the node's thin id, defaulting to its local index k.
        const int32_t v = GraphNode_GetAttrInt(sub, sub->nodes[k], NODEATTR_ORIG_ID, k);
        for (size_t a = 0; a < std::size(to); ++a)
          if (to[a] != nullptr && from[a] != nullptr) to[a][v] = from[a][k];
      }
    }
  }
  // Runs on failure too, so the next subgraph finds localIndex all -1 again.
  for (int32_t k = 0; k < sub->n; ++k) localIndex[GraphNode_GetAttrInt(sub, sub->nodes[k], NODEATTR_ORIG_ID, k)] = -1;
  Graph_Free(sub);
  return rc;
}

struct SubgraphTask {
  const DecompRun* run;
  const WorkChunk* chunk;
  int32_t largest;  // nodes of the biggest subgraph of the chunk
  int32_t logLevel;
  GenThread* thread;
  int32_t status;
};

int32_t ProgressStep(int32_t logLevel) {
  switch (logLevel) {
    case 1: return 1000;
    case 2:
    case 3: return 100;
    case 4: return 10;
    case 5: return 1;
    default: return 0;
  }
}

int32_t GraphSummary_SubgraphWorker(void* arg) {
  auto* task = static_cast<SubgraphTask*>(arg);
  return InOwnPool("GraphSummary_MemPool", &task->status, [task](EngineEnv* env) {
    const DecompRun& run = *task->run;
    const int32_t n = run.thin->numNodes;
    int32_t rc = QV_OK;
    int32_t* localIndex = Alloc<int32_t>(env, n, false);
    // Sized for the chunk's biggest subgraph, so the one record can be reused for each subgraph of
    // the chunk.
    GraphSummary* tmp = GraphSummary_Create(env, run.directed, task->largest, run.parms, 0, &rc);
    if (rc == QV_OK && localIndex == nullptr) rc = QV_NOMEM;
    // RunSubgraph expects every entry to be -1 when it starts.
    if (rc == QV_OK) std::fill(localIndex, localIndex + n, -1);
    const WorkChunk& chunk = *task->chunk;
    GenThread* th = task->thread;
    const int32_t step = ProgressStep(task->logLevel);
    // The chunk stops at its first failing subgraph, and that status becomes the task's.
    for (int32_t i = 0; rc == QV_OK && i < chunk.length; ++i) {
      if (step > 0 && i % step == 0) Journal(th, u"Thread id=%d i=%d of %d subgraphs", th->id, i, chunk.length);
      rc = RunSubgraph(run, env, chunk.ids[i], tmp, localIndex);
    }
    GraphSummary_Free(tmp);
    Env_Free(env, localIndex);
    return rc;
  });
}

}  // namespace

// ================================================================ record

GraphSummary* GraphSummary_Create(EngineEnv* env, int32_t directed, int32_t n, const GraphSummaryParms* parms,
                                  int32_t numItems, int32_t* status) {
  // Bad arguments give a null record and QV_ARGERROR.
  if (env == nullptr || env->pool == nullptr || parms == nullptr || n < 0 || numItems < 0) {
    Set(status, QV_ARGERROR);
    return nullptr;
  }
  auto* s = Alloc<GraphSummary>(env, 1);
  if (s == nullptr) {
    Set(status, QV_NOMEM);
    return nullptr;
  }
  s->env = env;
  bool ok = true;
  // Allocates one zeroed per-node array of n entries when `wanted`. After any allocation fails,
  // the remaining arrays are left null.
  auto array = [&](bool wanted, auto** out) {
    using T = std::remove_reference_t<decltype(**out)>;
    if (!wanted || !ok) return;
    *out = Alloc<T>(env, n);
    ok = *out != nullptr;
  };
  const bool values = parms->nodeValues != 0;
  array(values, &s->weightSum);
  array(values && Weighted(parms->shortPaths), &s->eccWt);
  array(values && Unweighted(parms->shortPaths), &s->eccUnwt);
  // In-eccentricity arrays exist only for directed graphs, where the distance to a node can differ
  // from the distance from it.
  array(values && directed && Weighted(parms->shortPaths), &s->eccInWt);
  array(values && directed && Unweighted(parms->shortPaths), &s->eccInUnwt);
  // Both are needed only by GraphSummary_ApproxDiameter, which returns QV_ARGERROR when either is
  // missing.
  array(parms->approxDiameter != 0, &s->approxNear);
  array(parms->approxDiameter != 0, &s->approxUsed);
  if (ok && numItems > 0) {
    s->items = Alloc<GraphSummaryItem>(env, numItems);
    ok = s->items != nullptr;
    if (ok) s->numItems = numItems;
  }
  // On QV_NOMEM the partly built record is still returned; its arrays are freed along with it by
  // GraphSummary_Free.
  Set(status, ok ? QV_OK : QV_NOMEM);
  return s;
}

void GraphSummary_Free(GraphSummary* s) {
  if (s == nullptr) return;
  EngineEnv* env = s->env;
  // Frees each array, then the record, all through the env the record was created with.
  for (void* p : {static_cast<void*>(s->items), static_cast<void*>(s->weightSum), static_cast<void*>(s->eccWt),
                  static_cast<void*>(s->eccUnwt), static_cast<void*>(s->eccInWt), static_cast<void*>(s->eccInUnwt),
                  static_cast<void*>(s->approxNear), static_cast<void*>(s->approxUsed)})
    Env_Free(env, p);
  Env_Free(env, s);
}

GraphSummary* QVGR_GraphSummary_Create(VelmarInst* inst, int32_t directed, int32_t n, GraphSummaryParms* parms,
                                       int32_t numItems, int32_t* status) {
  // Resolves the instance's environment and creates the record from it.
  return GraphSummary_Create(Velmar_Env(inst), directed, n, parms, numItems, status);
}

// ================================================================ whole graph

int32_t GraphSummary_CalcSummary(Graph* graph, GraphSummary* summary, const GraphSummaryParms* parms) {
  // Only a finalized graph is accepted.
  if (graph == nullptr || summary == nullptr || parms == nullptr || !graph->finalized) return QV_ARGERROR;
  EngineEnv* env = summary->env;
  const bool directed = Graph_GetDirection(graph) != 0;
  int32_t rc = CheckDirection(env, directed, parms);
  if (rc != QV_OK) return rc;

  const int32_t n = graph->n;
  const int32_t m = graph->numLinks;
  GraphSummaryItem& item = summary->whole;
  item.numNodes = n;
  item.numLinks = m;
  // Possible ordered pairs: n(n - 1) without self pairs, n² with them. For example, n = 4, m = 6
  // and noSelfPairs give a density of 6/12 = 0.5.
  const double pairs = parms->noSelfPairs ? static_cast<double>(n) * (n - 1.0) : static_cast<double>(n) * n;
  // With no pairs (n = 0, or n = 1 without self pairs) the density is set to 1.0.
  item.density = pairs > 0 ? m / pairs : 1.0;
  item.aveLinksPerNode = n > 0 ? static_cast<double>(m) / n : 0.0;

  // Each node's total link weight. In an undirected graph a node adds every link in its adjacency
  // list, so a link counts at both ends through their two lists.
  if (parms->nodeValues && summary->weightSum != nullptr) {
    double* ws = summary->weightSum;
    std::fill(ws, ws + n, 0.0);
    for (int32_t j = 0; j < n; ++j) {
      GraphNode* node = graph->nodes[j];
      for (int32_t k = 0; k < node->degree; ++k) {
        GraphLink* l = node->adj[k];
        // A directed link counts at both ends, once: from its from node's entry.
        if (directed && l->from != node) continue;
        const double w = QVGR_Graph_GetLinkWeight(l, graph);
        ws[j] += w;
        if (directed) ws[l->to->id] += w;
      }
    }
  }

  // A components value of 1 or more gives connected components, and 2 or more adds bi-connected
  // ones.
  if (parms->components >= 1) {
    GraphConCompParms* cp = GraphConCompParms_Create(env, &rc);
    GraphConComp* cc = rc == QV_OK ? QVGR_GraphConComp_CalcComp(graph, nullptr, cp, &rc) : nullptr;
    if (rc == QV_OK) item.numConComp = QVGR_GraphConComp_GetNumComp(cc);
    (void)QVGR_GraphConComp_Free(cc);
    (void)QVGR_GraphConCompParms_Free(cp);
    if (rc != QV_OK) return rc;
  }
  // CheckDirection refused components == 2 for directed graphs; larger values on a directed graph
  // skip this block.
  if (parms->components >= 2 && !directed) {
    GraphBiConCompParms* bp = GraphBiConCompParms_Create(env, &rc);
    GraphBiConComp* bc = rc == QV_OK ? QVGR_GraphBiConComp_CalcComp(graph, bp, &rc) : nullptr;
    if (rc == QV_OK) {
      item.numBiconComp = QVGR_GraphBiConComp_GetNumComp(bc);
      item.numArtPoints = bc->numArt;
    }
    (void)QVGR_GraphBiConComp_Free(bc);
    (void)QVGR_GraphBiConCompParms_Free(bp);
    if (rc != QV_OK) return rc;
  }
  // Short paths run before the approximate diameter, and any failure returns before it.
  if (parms->shortPaths != 0) {
    rc = GraphSummary_CalcShortPaths(graph, summary, parms);
    if (rc != QV_OK) return rc;
  }
  if (parms->approxDiameter != 0) rc = GraphSummary_ApproxDiameter(graph, summary, parms);
  return rc;
}

int32_t QVGR_GraphSummary_CalcSummary(Graph* graph, GraphSummary* summary, GraphSummaryParms* parms) {
  return GraphSummary_CalcSummary(graph, summary, parms);
}

int32_t GraphSummary_CalcShortPaths(Graph* graph, GraphSummary* summary, const GraphSummaryParms* parms) {
  if (graph == nullptr || summary == nullptr || parms == nullptr || !graph->finalized) return QV_ARGERROR;
  const int32_t n = graph->n;
  const bool directed = Graph_GetDirection(graph) != 0;
  const bool wt = Weighted(parms->shortPaths), unwt = Unweighted(parms->shortPaths);
  if (!wt && !unwt) return QV_OK;
  // Zeroed because RunSources only raises these entries.
  for (double* a : {summary->eccInWt, summary->eccInUnwt})
    if (a != nullptr) std::fill(a, a + n, 0.0);

  PathGraph pg;
  pg.env = summary->env;
  int32_t rc = PathGraph_Build(graph, wt, &pg);
  if (rc != QV_OK) return rc;
  // Big graphs with two or more threads requested go through the threaded search. The result goes
  // through GraphPath_ReportLimit, as does a failing weighted serial pass.
  if (n > kSummaryThreadNodes && parms->nThreads >= 2)
    return GraphPath_ReportLimit(summary->env, ShortPathsThreaded(pg, summary, *parms, directed));

  PathWork w;
  w.env = summary->env;
  rc = PathWork_Init(pg, &w);
  if (rc != QV_OK) return rc;
  // The serial path logs no progress.
  auto none = [](int32_t) {};
  const bool x = parms->noSelfPairs != 0;
  if (wt) {
    PassStats st;
    rc = RunSources(pg, w, true, x, nullptr, n, summary->eccWt, summary->eccInWt, &st, none);
    if (rc != QV_OK) return GraphPath_ReportLimit(summary->env, rc);
    Finish(st, true, &summary->whole);
  }
  if (unwt) {
    PassStats st;
    rc = RunSources(pg, w, false, x, nullptr, n, summary->eccUnwt, summary->eccInUnwt, &st, none);
    if (rc != QV_OK) return rc;
    Finish(st, false, &summary->whole);
  }
  return QV_OK;
}

int32_t GraphSummary_ApproxDiameter(Graph* graph, GraphSummary* summary, const GraphSummaryParms* parms) {
  if (graph == nullptr || summary == nullptr || parms == nullptr || !graph->finalized) return QV_ARGERROR;
  if (Graph_GetDirection(graph) != 0) return RefuseDirected(summary->env, u"approximate diameter");
  const int32_t n = graph->n;
  const bool wt = Weighted(parms->approxDiameter), unwt = Unweighted(parms->approxDiameter);
  summary->whole.diameterApproxWt = 0;
  summary->whole.diameterApproxUnwt = 0;
  // Both estimates are zeroed first, so an early return leaves them at 0.
  if ((!wt && !unwt) || n == 0) return QV_OK;
  double* near = summary->approxNear;
  int32_t* used = summary->approxUsed;
  if (near == nullptr || used == nullptr) return QV_ARGERROR;

  EngineEnv* env = summary->env;
  PathGraph pg;
  pg.env = env;
  int32_t rc = PathGraph_Build(graph, wt, &pg);
  PathWork w;
  w.env = env;
  if (rc == QV_OK) rc = PathWork_Init(pg, &w);
  // The connected components, each a run of `members` in rising id order.
  int32_t* members = rc == QV_OK ? Alloc<int32_t>(env, n, false) : nullptr;
  int32_t* runEnd = rc == QV_OK ? Alloc<int32_t>(env, n, false) : nullptr;
  if (rc == QV_OK && (members == nullptr || runEnd == nullptr)) rc = QV_NOMEM;
  int32_t runs = 0;
  if (rc == QV_OK) {
    // used[] holds each node's component while they are found; one
    // breadth-first walk per component, then the nodes counted out by
    // component in id order.
    std::fill(used, used + n, -1);
    for (int32_t r = 0; r < n; ++r) {
      if (used[r] >= 0) continue;
      const int32_t reached = Bfs(pg, w, r);
      // `runs` is the next component number; each BFS labels everything it reaches.
      for (int32_t k = 0; k < reached; ++k) used[w.order[k]] = runs;
      runEnd[runs++] = reached;
      Reset(w, reached);
    }
    // Turns the sizes into starting offsets. For example, sizes {3, 1, 2} become {0, 3, 4}.
    for (int32_t c = 0, at = 0; c < runs; ++c) {
      const int32_t size = runEnd[c];
      runEnd[c] = at;  // the run's start while it is filled
      at += size;
    }
    // Each placement advances its run's offset, so the starts become ends: {0, 3, 4} turn into {3,
    // 4, 6}. Ids are placed in rising order, so each run is sorted.
    for (int32_t v = 0; v < n; ++v) members[runEnd[used[v]]++] = v;
  }
  const bool x = parms->noSelfPairs != 0;
  bool tooLong = false;
  // Farthest-first in one component (`list`, `size` nodes in id order):
  // ceil(sqrt(size)) sources, the first its lowest id, each next one the
  // node not yet a source farthest from every source so far (beyond the
  // tie rule, the lowest id on ties), which must be above 0.
  auto component = [&](const int32_t* list, int32_t size, bool weighted) {
    // Caps the source count at the component size. For example, 10 nodes give ceil(3.16) = 4
    // sources, and 1 node gives 1.
    const int32_t k = std::min<int32_t>(size, static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(size)))));
    for (int32_t i = 0; i < size; ++i) {
      near[list[i]] = kNoPath;
      // The component labels are no longer needed once `members` is built, so `used` is reused as
      // the is-a-source flag.
      used[list[i]] = 0;
    }
    double diameter = 0;
    int32_t g = list[0];
    for (int32_t s = 0; s < k && g >= 0 && !tooLong; ++s) {
      used[g] = 1;
      const int32_t reached = Search(pg, w, g, weighted);
      double e = 0;
      for (int32_t r = 0; r < reached; ++r) {
        const int32_t j = w.order[r];
        const double d = w.dist[j];
        // near[j] keeps the distance from j to its closest source so far.
        near[j] = std::min(near[j], d);
        if (d >= kNoPath) tooLong = true;  // a reached node: its path would read as none
        else if (!(x && j == g)) e = std::max(e, d);
      }
      Reset(w, reached);
      diameter = std::max(diameter, e);
      int32_t next = -1;
      for (int32_t i = 0; i < size; ++i) {
        const int32_t j = list[i];
        // Sources, and nodes at distance 0 or NaN, are never picked; if no node is left, `next`
        // stays -1 and the loop ends early.
        if (used[j] || !(near[j] > 0)) continue;
        // A node replaces the pick only when strictly farther and not tied, so on ties the
        // earlier, lower id in the sorted list wins.
        if (next < 0 || (near[j] > near[next] && !GraphPath_LengthsTie(near[j], near[next]))) next = j;
      }
      g = next;
    }
    return diameter;
  };
  // The largest of the components' values: a component's estimate is the
  // one it has as a graph of its own.
  auto pass = [&](bool weighted) {
    double diameter = 0;
    // Run c starts where run c - 1 ended, at runEnd[c - 1].
    for (int32_t c = 0, first = 0; c < runs && !tooLong; first = runEnd[c++])
      diameter = std::max(diameter, component(members + first, runEnd[c] - first, weighted));
    return diameter;
  };
  if (rc == QV_OK && wt) summary->whole.diameterApproxWt = pass(true);
  // The unweighted estimate is skipped once the weighted pass has hit the path limit.
  if (rc == QV_OK && unwt && !tooLong) summary->whole.diameterApproxUnwt = pass(false);
  Env_Free(env, members);
  Env_Free(env, runEnd);
  // The limit is reported only after the scratch arrays are freed.
  if (rc == QV_OK && tooLong) rc = GraphPath_ReportLimit(env, QVEGR_PATH_LIMIT);
  return rc;
}

// ================================================================ per subgraph

int32_t GraphSummary_CalcSummaryDecomp(GraphThin* thin, GraphParms* graphParms, GraphSummary* summary,
                                       const GraphSummaryParms* parms, EngineEnv* env, int32_t directed,
                                       const int32_t* clusterOfNode) {
  if (thin == nullptr || summary == nullptr || parms == nullptr || env == nullptr || clusterOfNode == nullptr)
    return QV_ARGERROR;
  int32_t rc = CheckDirection(env, directed != 0, parms);
  if (rc != QV_OK) return rc;
  const int32_t L = parms->logLevel;
  // Groups the thin nodes by subgraph, using minSubgraphSize as a parameter.
  GraphDecomp* d = GraphDecomp_Create(env, L, thin, clusterOfNode, parms->minSubgraphSize, 0, nullptr, &rc);
  if (d == nullptr) return rc;
  // Every subgraph id needs its own slot in summary->items.
  if (d->numIds > summary->numItems) {
    GraphDecomp_Free(d);
    return QV_ARGERROR;
  }

  DecompRun run{};
  run.thin = thin;
  run.cluster = clusterOfNode;
  run.summary = summary;
  run.parms = parms;
  run.decomp = d;
  run.request.summary = 1;
  run.request.direction = directed;
  run.request.dropSelfLinks = graphParms != nullptr ? graphParms->dropSelfLinks : 0;
  run.directed = directed;

  const int32_t P = d->numToProcess;
  // Uses at least one thread, and no more than there are subgraphs.
  const int32_t threads = std::max(std::min(parms->nThreads, P), 1);  // no thread without a subgraph
  int32_t dealt = 0;
  if (P > 0) {
    auto* tasks = Alloc<SubgraphTask>(env, threads);
    WorkChunks* chunks = tasks != nullptr ? WorkChunks_Create(env, threads, P / threads + 1, &rc) : nullptr;
    if (tasks == nullptr) rc = QV_NOMEM;
    if (rc == QV_OK) {
      // The threads take toProcess[0 .. dealt), as dealt here. Everything from `dealt` on is
      // handled one by one below.
      dealt = WorkChunks_DealBySize(chunks, reinterpret_cast<const int32_t*>(d->toProcess), P, kSummaryThreadNodes,
                                    threads);
    }
    QvLock* lock = nullptr;
    if (rc == QV_OK && dealt > 0 && (lock = Host_Kernel()->qvLockCreate("lock")) == nullptr) rc = QV_NOMEM;
    if (rc == QV_OK && dealt > 0) {
      for (int32_t k = 0; k < threads; ++k) {
        tasks[k].run = &run;
        tasks[k].chunk = &chunks->chunks[k];
        tasks[k].logLevel = L;
        // Dealt in ascending size: the chunk's last id is its biggest.
        const WorkChunk& c = chunks->chunks[k];
        // The chunk's largest subgraph sizes the worker's reusable record.
        tasks[k].largest = c.length > 0 ? static_cast<int32_t>(d->nodeLists[c.ids[c.length - 1]]->count) : 0;
      }
      rc = RunThreads(env, tasks, threads, GraphSummary_SubgraphWorker, lock, L);
      // A worker has no LogHandler: a path-length error is told here.
      for (int32_t k = 0; rc == QV_OK && k < threads; ++k) rc = GraphPath_ReportLimit(env, tasks[k].status);
    }
    if (lock != nullptr) lock->ops->free(lock);
    WorkChunks_Free(env, chunks);
    Env_Free(env, tasks);
  }

  // The big subgraphs one by one, each with threads over its sources.
  if (rc == QV_OK && dealt < P) {
    // The last entry's size serves as the bound for every remaining subgraph, so tmp fits each of
    // them.
    const int32_t largest = d->toProcess[P - 1].size;
    GraphSummary* tmp = GraphSummary_Create(env, directed, largest, parms, 0, &rc);
    int32_t* localIndex = Alloc<int32_t>(env, thin->numNodes, false);
    if (rc == QV_OK && localIndex == nullptr) rc = QV_NOMEM;
    if (rc == QV_OK) std::fill(localIndex, localIndex + thin->numNodes, -1);
    for (int32_t i = dealt; rc == QV_OK && i < P; ++i) {
      const GraphDecompPair pair = d->toProcess[i];
      // Each big subgraph is logged above log level 1, when a log exists.
      if (L > 1 && env->log != nullptr) {
        static constexpr char16_t kLine[] = u"Big SubGraph=%8d: %8d of %8d Size=%10d";
        (void)env->log->PrintText(env->log, LOG_LEVEL_TEXT, kLine, Len(kLine), pair.id, i, P, pair.size);
      }
      rc = RunSubgraph(run, env, pair.id, tmp, localIndex);
    }
    Env_Free(env, localIndex);
    GraphSummary_Free(tmp);
  }
  // The decomposition is freed on every path that reaches here, after all subgraphs are done.
  GraphDecomp_Free(d);
  return rc;
}

// Resolves the instance's environment and runs the per-subgraph summary with it.
int32_t QVGR_GraphSummary_CalcSummaryDecomp(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms,
                                            GraphSummary* summary, GraphSummaryParms* parms, int32_t directed,
                                            const int32_t* clusterOfNode) {
  return GraphSummary_CalcSummaryDecomp(thin, graphParms, summary, parms, Velmar_Env(inst), directed, clusterOfNode);
}
