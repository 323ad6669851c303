/*
 * Builds a LEMON ListGraph from parallel from/to/weight arrays, runs kruskal on it and returns the
 * tree's total weight and link count. Only the kruskal call is timed, so building the graph stays
 * out of the measurement.
 */
#include "lemon_mst.h"

#include <chrono>
#include <vector>

#include <lemon/kruskal.h>
#include <lemon/list_graph.h>

double LemonKruskal(int32_t n, int64_t m, const int32_t* from, const int32_t* to, const double* w, int64_t* links,
                    double* solveSeconds) {
  lemon::ListGraph g;
  g.reserveNode(n);
  g.reserveEdge(static_cast<int>(m));
  std::vector<lemon::ListGraph::Node> nodes(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) nodes[static_cast<size_t>(i)] = g.addNode();
  lemon::ListGraph::EdgeMap<double> cost(g);
  // Edge k gets weight w[k]; from[k] and to[k] must be node indices below n.
  for (int64_t k = 0; k < m; ++k) cost[g.addEdge(nodes[from[k]], nodes[to[k]])] = w[k];
  lemon::ListGraph::EdgeMap<bool> tree(g);
  const auto t0 = std::chrono::steady_clock::now();
  const double total = lemon::kruskal(g, cost, tree);
  *solveSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  int64_t count = 0;
  for (lemon::ListGraph::EdgeIt e(g); e != lemon::INVALID; ++e)
    if (tree[e]) ++count;
  *links = count;
  return total;
}
