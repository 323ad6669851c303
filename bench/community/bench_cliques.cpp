// Times the maximal-clique search (count and store, no output), the core
// numbers and the cycle enumeration (count, then store) on a generated
// graph or the links of a CSV file (--links FILE: a header line, then
// "from,to" node ids), the graph build excluded. --maxlength L sets the
// cycle enumeration's length limit. With --edges FILE
// it writes the graph's links (int32 pairs, native order, duplicates and
// self links removed) for compare_igraph.py, which times the peer on the
// same links.
//
//   bench_cliques --graph gnm:N:M:SEED | gnp:N:P:SEED | ba:N:K:SEED
//                        | dcomplete:N:0:0 | ring:N:0:0 | path:N:0:0
//                 | --links FILE
//                 [--directed 1] [--what cliques|cores|cycles] [--edges FILE]
//                 [--maxlength L] [--repeat R]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "graph/grattr.h"
#include "graph/graph.h"
#include "base/grparms.h"
#include "graph/grthin.h"
#include "structure/grclique.h"
#include "structure/grcycle.h"
#include "structure/grkcore.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"

namespace {

using Clock = std::chrono::steady_clock;
using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// Wall-clock seconds elapsed on the steady clock since t0, so changes to the system clock cannot
// skew a timing.
double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Distinct links without self links; undirected pairs as (min, max).
void Normalise(Pairs* links, bool directed) {
  // For undirected graphs each pair is put as (min, max), so (3,1) and (3,1)'s twin (1,3) both
  // become (1,3) and the unique step below collapses them.
  if (!directed)
    for (auto& [u, v] : *links)
      if (u > v) std::swap(u, v);
  links->erase(std::remove_if(links->begin(), links->end(), [](auto& p) { return p.first == p.second; }),
               links->end());
  // std::unique only removes adjacent repeats, so the sort must come first; the links stay sorted
  // afterwards.
  std::sort(links->begin(), links->end());
  links->erase(std::unique(links->begin(), links->end()), links->end());
}

// Splits the spec at each colon into kind:N:third:SEED, for example "gnm:10:20:1" into
// {"gnm","10","20","1"}; part.at(3) throws std::out_of_range when fewer than four fields are
// given. The meaning of the third field depends on the kind, and n comes from the second.
Pairs Generate(const std::string& spec, bool directed, int32_t* n) {
  std::vector<std::string> part;
  size_t at = 0;
  for (size_t c; (c = spec.find(':', at)) != std::string::npos; at = c + 1) part.push_back(spec.substr(at, c - at));
  part.push_back(spec.substr(at));
  // The seed comes from the spec, so the same spec always yields the same links.
  std::mt19937_64 rng(std::stoull(part.at(3)));
  *n = std::stoi(part.at(1));
  Pairs links;
  if (part[0] == "gnm") {
    const int64_t m = std::stoll(part[2]);
    std::uniform_int_distribution<int32_t> node(0, *n - 1);
    // Each pass draws only the shortfall, m minus the current count; Normalise then drops self
    // links and duplicates, so the loop repeats until exactly m distinct links remain.
    while (static_cast<int64_t>(links.size()) < m) {
      for (int64_t k = static_cast<int64_t>(links.size()); k < m; ++k) links.push_back({node(rng), node(rng)});
      Normalise(&links, directed);
    }
    // Normalise leaves the links sorted; the shuffle puts them back in random order before they
    // reach the graph builder.
    std::shuffle(links.begin(), links.end(), rng);
  } else if (part[0] == "gnp") {
    const double p = std::stod(part[2]);
    // Each pair u < v is kept independently with probability p, and only in that one direction,
    // whatever directed says.
    std::bernoulli_distribution keep(p);
    for (int32_t u = 0; u < *n; ++u)
      for (int32_t v = u + 1; v < *n; ++v)
        if (keep(rng)) links.push_back({u, v});
  } else if (part[0] == "ba") {
    // Preferential attachment: each new node links to k distinct earlier
    // nodes drawn in proportion to their degrees (a list of link ends).
    const int32_t k = std::stoi(part[2]);
    // Each link adds both of its ends here, so a node appears once per unit of degree; a uniform
    // pick from this list therefore favours nodes in proportion to their degree.
    std::vector<int32_t> ends;
    for (int32_t v = k; v < *n; ++v) {
      std::vector<int32_t> targets;
      while (static_cast<int32_t>(targets.size()) < k) {
        // Node k, the first new node, or an empty list, takes targets 0, 1, ..., k-1 in order,
        // because targets.size() counts up and each value is new. For example, with k = 2 node 2
        // links to 0 and 1, ends becomes {0,2,1,2}, and node 3 then draws node 2 with probability
        // 1/2.
        const int32_t t = ends.empty() || v == k ? static_cast<int32_t>(targets.size())
                                                 : ends[std::uniform_int_distribution<size_t>(0, ends.size() - 1)(rng)];
        // A repeated draw is discarded and redrawn, so each new node gets k distinct targets.
        if (std::find(targets.begin(), targets.end(), t) == targets.end()) targets.push_back(t);
      }
      for (int32_t t : targets) {
        links.push_back({t, v});
        ends.push_back(t);
        ends.push_back(v);
      }
    }
  } else if (part[0] == "dcomplete") {
    // Every ordered pair with u != v is added, giving n(n-1) links; for n = 4 that is 12.
    for (int32_t u = 0; u < *n; ++u)
      for (int32_t v = 0; v < *n; ++v)
        if (u != v) links.push_back({u, v});
  } else if (part[0] == "ring" || part[0] == "path") {
    // Links v to v+1 for a path of n-1 links; a ring adds one more link, closing n-1 back to 0.
    for (int32_t v = 0; v + 1 < *n; ++v) links.push_back({v, v + 1});
    if (part[0] == "ring") links.push_back({*n - 1, 0});
  } else {
    // An unknown kind ends the program with exit code 2.
    std::fprintf(stderr, "unknown graph %s\n", spec.c_str());
    std::exit(2);
  }
  return links;
}

// The links of a CSV file with a header line; n is one more than the
// largest id.
Pairs ReadLinks(const char* path, bool directed, int32_t* n) {
  Pairs links;
  FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot read %s\n", path);
    std::exit(2);
  }
  char line[256];
  // The first line is read and discarded as the header.
  if (std::fgets(line, sizeof line, f) == nullptr) line[0] = 0;  // the header
  *n = 0;
  // Reading stops at the first line that does not parse as two integers separated by a comma, or
  // at the end of the file.
  for (int32_t u, v; std::fscanf(f, "%d,%d", &u, &v) == 2;) {
    links.push_back({u, v});
    *n = std::max({*n, u + 1, v + 1});
  }
  std::fclose(f);
  // Normalising happens after n is set, so n still counts ids seen only in dropped self links; a
  // file holding just "7,7" gives n = 8 and no links.
  Normalise(&links, directed);
  return links;
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults: a gnm graph of 100000 nodes and 1000000 links with seed 1, timing the clique search.
  std::string spec = "gnm:100000:1000000:1", what = "cliques";
  const char* edgesOut = nullptr;
  const char* linksIn = nullptr;
  bool directed = false;
  int32_t maxLength = INT32_MAX, repeat = 3;
  // Arguments are read as flag/value pairs; an unknown flag is skipped together with its value,
  // and a final flag with no value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--graph")) spec = argv[i + 1];
    else if (!std::strcmp(argv[i], "--links")) linksIn = argv[i + 1];
    else if (!std::strcmp(argv[i], "--maxlength")) maxLength = std::atoi(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--repeat")) repeat = std::max(1, std::atoi(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--what")) what = argv[i + 1];
    else if (!std::strcmp(argv[i], "--directed")) directed = std::atoi(argv[i + 1]) != 0;
    else if (!std::strcmp(argv[i], "--edges")) edgesOut = argv[i + 1];
  }
  int32_t n = 0;
  // With --links the file path replaces the generated spec, both as the link source and as the
  // name printed below.
  if (linksIn != nullptr) spec = linksIn;
  const Pairs links = linksIn != nullptr ? ReadLinks(linksIn, directed, &n) : Generate(spec, directed, &n);
  if (edgesOut != nullptr) {
    FILE* f = std::fopen(edgesOut, "wb");
    if (f == nullptr) return 2;
    // Each pair is written as its in-memory bytes, first from and then to, in native byte order
    // with no header.
    std::fwrite(links.data(), sizeof(links[0]), links.size(), f);
    std::fclose(f);
  }
  std::printf("graph %s: %d nodes, %zu links%s\n", spec.c_str(), n, links.size(), directed ? " (directed)" : "");

  Host_SetKernel(qvk::Kernel());
  QvPoolDesc desc{1, 0, 0};
  QvPool* pool = qvk::Kernel()->qvPoolCreate(&desc, nullptr, "bench cliques");
  EngineEnv env{};
  env.pool = pool;
  std::vector<int32_t> from(links.size()), to(links.size());
  // The builder takes separate from and to arrays, so the pairs are split here in the same order.
  for (size_t k = 0; k < links.size(); ++k) std::tie(from[k], to[k]) = links[k];
  int32_t rc = 0;
  GraphParms* gp = GraphParms_Create(&env, &rc);
  QVGR_GraphParms_SetInt(gp, GRAPHPARMS_DIRECTION, directed ? 1 : 0);
  QVGR_GraphParms_SetInt(gp, GRAPHPARMS_PREP_CYCLE, what == "cycles" ? 1 : 0);
  GraphThin* thin = QVGR_GraphThin_Create2(gp, n, static_cast<int32_t>(links.size()), &rc);
  // Every link is added with 1.0 for both of its value arguments.
  for (size_t k = 0; k < links.size(); ++k) QVGR_GraphThin_AddLink(thin, from[k], to[k], 1.0, 1.0);
  Graph* g = QVGR_Graph_CreateFromGraphThin(thin, gp, &rc);
  if (rc != 0) {
    std::fprintf(stderr, "graph build failed: %d\n", rc);
    return 1;
  }

  if (what == "cycles") {
    GraphCycleParms* parms = GraphCycleParms_Create(&env, &rc);
    QVGR_GraphCycleParms_SetInt(parms, kCycleParmFirstOnly, 0);
    QVGR_GraphCycleParms_SetInt(parms, kCycleParmMaxLength, maxLength);
    // Two passes: store 0 only counts cycles, and store 1 also keeps them, so the two printed
    // times can be compared.
    for (int32_t store : {0, 1}) {
      QVGR_GraphCycleParms_SetInt(parms, kCycleParmReturnCycles, store);
      double best = 1e30;
      int64_t count = 0, entries = 0;
      for (int r = 0; r < repeat; ++r) {
        // Only the CalcAllCycles call is timed; the walk over the result and the free fall outside
        // it.
        const auto t0 = Clock::now();
        GraphCycle* c = QVGR_GraphCycle_CalcAllCycles(g, parms, &rc);
        best = std::min(best, Since(t0));
        // count and entries come from the last run only, while best is the minimum over all runs;
        // entries sums the lengths the walk returns.
        count = QVGR_GraphCycle_GetNumCycles(c);
        entries = 0;
        int32_t* ids = nullptr;
        int32_t len = 0;
        for (void* h = QVGR_GraphCycle_GetFirstCycle(c, &ids, &len); h; h = QVGR_GraphCycle_GetNextCycle(h, &ids, &len))
          entries += len;
        QVGR_GraphCycle_Free(c);
        // A failure is reported but does not stop the loop, and the numbers are still printed
        // afterwards.
        if (rc != 0) std::fprintf(stderr, "cycle search failed: %d\n", rc);
      }
      std::printf("engine cycles %s: %.3f s, %lld cycles, %lld entries\n", store ? "store" : "count", best,
                  static_cast<long long>(count), static_cast<long long>(entries));
    }
    QVGR_GraphCycleParms_Free(parms);
  } else if (what == "cliques") {
    GraphCliqueParms* parms = GraphCliqueParms_Create(&env, &rc);
    double best = 1e30;
    int64_t count = 0, members = 0;
    for (int r = 0; r < 3; ++r) {
      const auto t0 = Clock::now();
      GraphClique* list = QVGR_GraphClique_CalcCliqueBK(g, parms, &rc);
      best = std::min(best, Since(t0));
      count = QVGR_GraphClique_GetNumCliques(list);
      members = 0;
      // members is the sum of clique sizes read from list->sizes.
      for (int32_t c = 0; c < count; ++c) members += list->sizes[c];
      QVGR_GraphClique_Free(list);
      if (rc != 0) std::fprintf(stderr, "clique search failed: %d\n", rc);
    }
    std::printf("engine cliques: %.3f s, %lld cliques, %lld members\n", best, static_cast<long long>(count),
                static_cast<long long>(members));
    QVGR_GraphCliqueParms_Free(parms);
  } else {
    GraphKCoreParms* parms = GraphKCoreParms_Create(&env, &rc);
    const struct {
      const char* name;
      int32_t mode;
    } modes[] = {{"in", 1}, {"out", 2}, {"both", 3}};
    for (const auto& m : modes) {
      // An undirected graph runs only the mode with code 2, and its result is printed as
      // "undirected".
      if (!directed && m.mode != 2) continue;
      QVGR_GraphKCoreParms_SetInt(parms, kKCoreParmMode, m.mode);
      double best = 1e30;
      int64_t sumIn = 0, sumOut = 0;
      for (int r = 0; r < 3; ++r) {
        const auto t0 = Clock::now();
        GraphKCore* core = QVGR_GraphKCore_CalcCore(g, parms, &rc);
        best = std::min(best, Since(t0));
        sumIn = sumOut = 0;
        // The core numbers are summed over all n nodes, but only from the arrays the result
        // actually holds; an absent array leaves its sum at 0.
        for (int32_t v = 0; v < n; ++v) {
          if (core->coreIn) sumIn += core->coreIn[v];
          if (core->coreOut) sumOut += core->coreOut[v];
        }
        QVGR_GraphKCore_Free(core);
      }
      std::printf("engine cores %s: %.3f s, sum in %lld, sum out %lld\n", directed ? m.name : "undirected", best,
                  static_cast<long long>(sumIn), static_cast<long long>(sumOut));
    }
    QVGR_GraphKCoreParms_Free(parms);
  }
  // Everything is freed in reverse order of creation, with the pool destroyed last.
  Graph_Free(g);
  QVGR_GraphThin_Free(thin);
  QVGR_GraphParms_Free(gp);
  qvPoolDestroy(pool);
  return 0;
}
