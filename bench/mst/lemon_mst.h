// LEMON's kruskal on the same links, in a unit of its own (LEMON 1.3 needs
// C++17).
#ifndef NODRIX_BENCH_MST_LEMON_MST_H
#define NODRIX_BENCH_MST_LEMON_MST_H

#include <cstdint>

// Builds a ListGraph of n nodes and the m links once per call and runs
// kruskal on it; returns the total weight and sets *links to the tree's link
// count. *solveSeconds gets the time of kruskal alone.
double LemonKruskal(int32_t n, int64_t m, const int32_t* from, const int32_t* to, const double* w, int64_t* links,
                    double* solveSeconds);

#endif
