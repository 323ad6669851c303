// The community tests' fixture: the engine fixture with the utility-file
// extensions loaded, a private TMPDIR whose emptiness the tests check, and
// small thin graphs.
#ifndef TESTS_COMMUNITY_COMM_FIXTURE_H
#define TESTS_COMMUNITY_COMM_FIXTURE_H

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "engine_util/engine_fixture.h"
#include "community/grcomm.h"
#include "community/grspool.h"
#include "graph/grthin.h"
#include "kernel/qvk.h"
#include "qv/qvext.h"

namespace comm_test {

// Files in a directory (without . and ..).
inline int CountFiles(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++n;
    closedir(d);
  }
  return n;
}

// Sets an environment variable for the scope of a test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_, old_.c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

using WLinks = std::vector<std::tuple<int32_t, int32_t, double>>;

class CommFixture : public engine_test::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    char tmpl[] = "/tmp/nodrix-comm-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    tmpDir_ = tmpl;
    tmpEnv_ = new ScopedEnv("TMPDIR", tmpDir_);
    iop_ = static_cast<QvIop*>(qvk::Kernel()->qvExtLoad(u"qviop", 5, nullptr));
    util_ = static_cast<QvEutil*>(qvk::Kernel()->qvExtLoad(u"qveutil", 7, nullptr));
    ASSERT_NE(iop_, nullptr) << "libqviop.so not found in " << qvk::ModuleDir();
    ASSERT_NE(util_, nullptr);
  }
  void TearDown() override {
    qvExtRelease(util_);
    qvExtRelease(iop_);
    EXPECT_EQ(CountFiles(tmpDir_), 0) << "utility files left in " << tmpDir_;
    delete tmpEnv_;
    rmdir(tmpDir_.c_str());
    EngineFixture::TearDown();
  }

  // A thin graph of the links; weights unless `weighted` is false.
  GraphThin* Thin(int32_t n, const WLinks& links, bool weighted = true) {
    int32_t rc = -1;
    GraphThin* t = GraphThin_Alloc(&env_, n, static_cast<int32_t>(links.size()), weighted ? 1 : 0, 0, 0, 0, 0, 0,
                                   0, &rc);
    EXPECT_EQ(rc, 0);
    for (auto [a, b, w] : links) EXPECT_EQ(QVGR_GraphThin_AddLink(t, a, b, w, w), 0);
    t->numNodes = n;
    return t;
  }

  std::string tmpDir_;
  ScopedEnv* tmpEnv_ = nullptr;
  QvIop* iop_ = nullptr;
  QvEutil* util_ = nullptr;
};

// The solver tests' fixture: a parameter record made at set-up, and the thin
// graph and result of the latest solve, freed at tear-down.
class CommSolveFixture : public CommFixture {
 protected:
  void SetUp() override {
    CommFixture::SetUp();
    int32_t st = -1;
    parms_ = GraphCommParms_Create(&env_, &st);
    ASSERT_EQ(st, 0);
  }
  void TearDown() override {
    QVGR_GraphComm_Free(comm_);
    QVGR_GraphThin_Free(thin_);
    QVGR_GraphCommParms_Free(parms_);
    CommFixture::TearDown();
  }

  GraphCommParms* parms_ = nullptr;
  GraphComm* comm_ = nullptr;
  GraphThin* thin_ = nullptr;
};

}  // namespace comm_test

#endif
