// The information record with the real kernel, engine and procedure
// interface: what Create builds, what Destroy and the status variable
// release, and who owns the record for an out-of-memory ending.
#include <gtest/gtest.h>

#include "common/frontend_host.h"

#include <cstdlib>
#include <string>

#include "kernel/qvk.h"
#include "call/ndxbind.h"
#include "call/ndxinfo.h"
#include "ndxmain.h"
#include "call/ndxreport.h"
#include "qvprochost.h"

namespace {

class Record : public nodrix_test::FrontEndTest {
 protected:
  void SetUp() override {
    const char* build = std::getenv("NODRIX_BUILD_DIR");
    if (build == nullptr) GTEST_SKIP() << "NODRIX_BUILD_DIR is not set";
    qvk::SetModuleDir(std::string(build) + "/lib/nodrix");
    // A copy of the host's interface whose log sink is the kernel's console,
    // so that the log handler can be made outside a procedure call.
    InstallHost();
  }
  void TearDown() override {
    RestoreHost();
  }

  static std::string Status() {
    const std::string* v = qvproc::Macros().Get("_QZNODRIXST_");
    return v ? std::string(qvproc::TrimTrailingBlanks(*v)) : std::string();
  }

};

TEST_F(Record, CreateBuildsPoolAndBindingAndDestroyReleasesThem) {
  int32_t code = 1;
  NodrixInfo* info = NodrixInfo_Create(alloc_.get(), nullptr, 0, &code);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(code, 0);
  ASSERT_NE(info->pool, nullptr);
  ASSERT_NE(info->binding, nullptr);
  ASSERT_NE(info->binding->instance, nullptr);
  ASSERT_NE(info->binding->extension, nullptr);
  EXPECT_EQ(info->binding->grid, nullptr);
  // The procedure log handler is installed in the instance.
  VelmarInst* inst = info->binding->instance;
  EXPECT_NE(inst->api->VelmarInst_GetLogHandler(inst), nullptr);
  // Without graphs there are no node labels.
  EXPECT_EQ(NodrixInfo_NodeLabels(inst, nullptr, nullptr), nullptr);
  EXPECT_EQ(NodrixInfo_NodeLabels(nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(alloc_.BlocksInUse(), 2);  // the record and the log handler
  NodrixInfo_Destroy(info);
  EXPECT_EQ(alloc_.BlocksInUse(), 0);
}

TEST_F(Record, StatusMacroOwnsTheRecordOnlyForOutOfMemory) {
  int32_t code = 1;
  NodrixInfo* info = NodrixInfo_Create(alloc_.get(), nullptr, 0, &code);
  ASSERT_NE(info, nullptr);
  Nodrix_SetStatusMacro(info, NODRX_RC_ERROR);
  EXPECT_EQ(Status(), "STATUS=ERROR");
  EXPECT_GT(alloc_.BlocksInUse(), 0);  // still the caller's
  NodrixInfo_Destroy(info);
  EXPECT_EQ(alloc_.BlocksInUse(), 0);

  info = NodrixInfo_Create(alloc_.get(), nullptr, 0, &code);
  ASSERT_NE(info, nullptr);
  Nodrix_SetStatusMacro(info, NODRX_RC_NOMEM);  // releases it
  EXPECT_EQ(Status(), "STATUS=OUT_OF_MEMORY");
  EXPECT_EQ(alloc_.BlocksInUse(), 0);
}

TEST_F(Record, MissingEngineLeavesNothingBehind) {
  qvk::SetMissingModules("velmar");
  int32_t code = 0;
  NodrixInfo* info = NodrixInfo_Create(alloc_.get(), nullptr, 0, &code);
  qvk::SetMissingModules("");
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(code, NODRX_RC_ERROR);
  EXPECT_EQ(alloc_.BlocksInUse(), 0);
}

}  // namespace
