// The message system when the catalogue module cannot be loaded: engine
// codes still print a text naming the code, and the host's statuses keep
// their own texts; once the module can be loaded, the next message loads it.
// (A process of its own: a loaded catalogue stays for the process.)
#include <cstdarg>
#include <string>

#include <gtest/gtest.h>

#include "kernel/qvk.h"
#include "msg/qvmsg.h"
#include "qv/qvstatus.h"

namespace {

int32_t KernelFormat(int32_t code, std::u16string* out, ...) {
  va_list ap;
  va_start(ap, out);
  const int32_t rc = qvk::FormatMessage(code, *out, ap);
  va_end(ap);
  return rc;
}

TEST(MsgWithoutCatalogue, EngineCodesFallBackAndHostTextsRemain) {
  qvk::SetMissingModules("ostmer");
  qvmsg::Install();
  ASSERT_EQ(qvmsg::Catalog(), nullptr);

  std::u16string out;
  EXPECT_EQ(qvmsg::FormatMessageArgs(QVEGR_MSG(504), &out, 1, 2), QV_MSGNOTFOUND);
  EXPECT_NE(out.find(u"0x82FFF1F8"), std::u16string::npos);
  EXPECT_NE(qvmsg::StatusText(QVEGR_INSTANCE_FAILED).find(u"0x82FFF3EA"), std::u16string::npos);
  EXPECT_EQ(qvmsg::StatusText(QV_NOMEM), u"Out of memory.");

  // Through the kernel's formatter, as every journal prints.
  std::u16string viaKernel;
  EXPECT_EQ(KernelFormat(QVEGR_MSG(503), &viaKernel, 3, u"abc", 3, u"def"), 0);
  EXPECT_NE(viaKernel.find(u"0x82FFF1F7"), std::u16string::npos);

  // A failed load is not final: the next engine message loads the catalogue.
  qvk::SetMissingModules("");
  out.clear();
  EXPECT_EQ(qvmsg::FormatMessageArgs(QVEGR_MSG(504), &out, 1, 2), 0);
  EXPECT_EQ(out.find(u"Unknown engine message"), std::u16string::npos);
  EXPECT_NE(qvmsg::Catalog(), nullptr);
}

}  // namespace
