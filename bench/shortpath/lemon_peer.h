// The LEMON peer of the shortest-path benchmark.
#ifndef BENCH_SHORTPATH_LEMON_PEER_H
#define BENCH_SHORTPATH_LEMON_PEER_H

#include <cstdint>

// Builds an undirected SmartGraph of the m links and returns the best of
// three Dijkstra runs from `source` in seconds (build excluded), with the sum
// of the reached distances.
double LemonSingleSource(int32_t n, int64_t m, const int32_t* from, const int32_t* to, const double* w,
                         int32_t source, double* checksum);

#endif
