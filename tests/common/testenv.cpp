// Linked into every test program: points NODRIX_BUILD_DIR and
// NODRIX_SOURCE_DIR at this build tree and source tree unless the caller has
// set them, so a test finds the program, the modules and the fixtures whether
// CTest or a developer runs it.
#include <cstdlib>

namespace {
const int kTestEnvSet = [] {
  setenv("NODRIX_BUILD_DIR", NODRIX_TEST_BUILD_DIR, 0);
  setenv("NODRIX_SOURCE_DIR", NODRIX_TEST_SOURCE_DIR, 0);
  return 0;
}();
}  // namespace
