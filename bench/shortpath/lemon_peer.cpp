// LEMON's Dijkstra on the benchmark's links, in a translation unit of its own:
// LEMON 1.3 builds as C++17 (it calls allocator members that C++20 removed).
#include "lemon_peer.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include <lemon/dijkstra.h>
#include <lemon/smart_graph.h>

double LemonSingleSource(int32_t n, int64_t m, const int32_t* from, const int32_t* to, const double* w,
                         int32_t source, double* checksum) {
  lemon::SmartGraph g;
  g.reserveNode(n);
  g.reserveEdge(static_cast<int>(m));
  std::vector<lemon::SmartGraph::Node> nodes(n);
  for (int32_t i = 0; i < n; ++i) nodes[i] = g.addNode();
  lemon::SmartGraph::EdgeMap<double> weight(g);
  for (int64_t k = 0; k < m; ++k) weight[g.addEdge(nodes[from[k]], nodes[to[k]])] = w[k];
  lemon::Dijkstra<lemon::SmartGraph, lemon::SmartGraph::EdgeMap<double>> dij(g, weight);
  double best = 1e30;
  for (int r = 0; r < 3; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    dij.run(nodes[source]);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  double sum = 0;
  for (int32_t i = 0; i < n; ++i)
    if (dij.reached(nodes[i])) sum += dij.dist(nodes[i]);
  *checksum = sum;
  return best;
}
