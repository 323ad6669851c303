// MPI runs stay out of the sanitizer build: OpenMPI never frees some of its
// allocations and unloads its components at MPI_Finalize, so LeakSanitizer
// reports them from frames it cannot place in any library and no suppression
// can name OpenMPI alone. A test that starts MPI begins with
// SKIP_MPI_UNDER_SANITIZER().
#ifndef NODRIX_TESTS_MPI_SKIP_H
#define NODRIX_TESTS_MPI_SKIP_H

#include <gtest/gtest.h>

namespace nodrix_test {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace nodrix_test

#define SKIP_MPI_UNDER_SANITIZER() \
  if (::nodrix_test::kSanitized) GTEST_SKIP() << "mpi runs are not checked under the sanitizer (OpenMPI's own leaks)"

#endif
