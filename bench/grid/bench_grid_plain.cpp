// The peer of the grid executor benchmark: a plain OpenMPI program doing the
// sends and receives of the gridsum protocol by hand. Rank 0 is the client,
// ranks 1.. the units: each unit asks for its first message (header and the
// values, the broadcast), then for chunk ids until the end marker, sums its
// chunks and sends its sums and counts back. Prints the time from the first
// request to the last result and a checksum of the sums.
// Arguments: n chunks.
#include <mpi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  MPI_Init(&argc, &argv);
  int rank = 0, size = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int k = argc > 2 ? std::atoi(argv[2]) : 10;
  const int units = size - 1;
  const int chunk = (n + k - 1) / k;
  MPI_Barrier(MPI_COMM_WORLD);
  if (rank == 0) {
    std::vector<double> values(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) values[static_cast<size_t>(i)] = i + 1;
    int header[4] = {n, k, 0, -1};
    const auto t0 = std::chrono::steady_clock::now();
    int next = 0, finished = 0;
    std::vector<double> sums(static_cast<size_t>(k), 0.0), got(static_cast<size_t>(k));
    std::vector<int> counts(static_cast<size_t>(k), 0), gotCounts(static_cast<size_t>(k));
    while (finished < units) {
      MPI_Status st;
      MPI_Probe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &st);
      if (st.MPI_TAG == 1) {  // a request
        int first = 0;
        MPI_Recv(&first, 1, MPI_INT, st.MPI_SOURCE, 1, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (first) {
          MPI_Send(header, 4, MPI_INT, st.MPI_SOURCE, 2, MPI_COMM_WORLD);
          MPI_Send(values.data(), n, MPI_DOUBLE, st.MPI_SOURCE, 2, MPI_COMM_WORLD);
        }
        int id = next < k ? next++ : k;
        MPI_Send(&id, 1, MPI_INT, st.MPI_SOURCE, 2, MPI_COMM_WORLD);
      } else {  // a result
        MPI_Recv(got.data(), k, MPI_DOUBLE, st.MPI_SOURCE, 3, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        MPI_Recv(gotCounts.data(), k, MPI_INT, st.MPI_SOURCE, 3, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        for (int i = 0; i < k; ++i) sums[static_cast<size_t>(i)] += got[static_cast<size_t>(i)];
        for (int i = 0; i < k; ++i) counts[static_cast<size_t>(i)] += gotCounts[static_cast<size_t>(i)];
        finished++;
      }
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double total = 0;
    for (double s : sums) total += s;
    std::printf("plain seconds=%.6f checksum=%.17g\n", secs, total);
  } else {
    int header[4];
    std::vector<double> values;
    std::vector<double> sums;
    std::vector<int> counts;
    for (int first = 1;; first = 0) {
      MPI_Send(&first, 1, MPI_INT, 0, 1, MPI_COMM_WORLD);
      if (first) {
        MPI_Recv(header, 4, MPI_INT, 0, 2, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        values.resize(static_cast<size_t>(header[0]));
        MPI_Recv(values.data(), header[0], MPI_DOUBLE, 0, 2, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        sums.assign(static_cast<size_t>(k), 0.0);
        counts.assign(static_cast<size_t>(k), 0);
      }
      int id = 0;
      MPI_Recv(&id, 1, MPI_INT, 0, 2, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      if (id >= k) break;
      double s = 0;
      for (int i = id * chunk; i < n && i < (id + 1) * chunk; ++i) s += values[static_cast<size_t>(i)];
      sums[static_cast<size_t>(id)] += s;
      counts[static_cast<size_t>(id)]++;
    }
    MPI_Send(sums.data(), k, MPI_DOUBLE, 0, 3, MPI_COMM_WORLD);
    MPI_Send(counts.data(), k, MPI_INT, 0, 3, MPI_COMM_WORLD);
  }
  MPI_Finalize();
  return 0;
}
