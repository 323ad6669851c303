// Running calls through a test procedure module: termination codes, the
// image check, macro variables, what the host releases at a call's end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "logcapture.h"
#include "kernel/qvk.h"
#include "qvprochost.h"

namespace qvproc {
namespace {

// SetUp loads tstproc from TSTPROC_DIR with no module marked missing, frames a two-call program
// and empties the macro table. TearDown clears the options and the fault plan, so one test's mode
// or injected faults cannot reach the next.
class RunCallTest : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    qvk::SetModuleDir(TSTPROC_DIR);
    qvk::SetMissingModules("");
    std::string error;
    ASSERT_TRUE(ProcModule::Load("tstproc", &module_, &error)) << error;
    FrameError err;
    ASSERT_TRUE(FrameProgram("NODRIX;\n  CONCOMP;\n\n   nodrix a=1;", &program_, &err));
    Macros().Clear();
  }
  void TearDown() override {
    ClearOptions();
    qvk::SetFaultPlan({});
    LogCapture::TearDown();
  }
  // The mode reaches tstproc as the TSTPROC_MODE host option, which both mcn_main and the handler
  // read. Call index 0 runs as call number 1.
  int32_t Run(const char* mode, int call = 0, const std::string& macroOut = "") {
    SetOption("TSTPROC_MODE", mode);
    return module_->RunCall(program_.calls[static_cast<size_t>(call)], call + 1, macroOut);
  }
  std::unique_ptr<ProcModule> module_;
  Program program_;
};

// Any end other than a normal or out-of-memory termination gives 1012: an error, an unknown code,
// returning without terminating, an exception, a failed image check or an unavailable parser. Only
// the error mode prints nothing. Leaving a log sink open still ends normally. CurrentCall() is
// null after every case, however the call ended.
TEST_F(RunCallTest, TerminationCodesAndMessages) {
  struct Case {
    const char* mode;
    int32_t code;
    const char* log;
  } cases[] = {
      {"error", 1012, ""},
      {"nomem", 1016, "ERROR: Out of memory.\n"},
      {"odd", 1012, "ERROR: The procedure tstproc ended the call with the unknown termination code 77.\n"},
      {"return", 1012, "ERROR: The procedure tstproc returned without ending the call.\n"},
      {"throw", 1012, "ERROR: The procedure tstproc ended the call with an unexpected exception.\n"},
      {"badmagic", 1012,
       "ERROR: The procedure module tstproc cannot be run: the image-information record has magic 0xB0BDEBEE and "
       "version 8.\n"},
      {"null", 1012, "ERROR: The procedure module tstproc cannot be run: mcn_main returned no image-information record.\n"},
      {"parse", 1012, "ERROR: The statement parser is not available; the statements of the call are not run.\n"},
      {"sink", 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.mode), c.code) << c.mode;
    EXPECT_EQ(Log(), c.log) << c.mode;
    EXPECT_EQ(CurrentCall(), nullptr);
  }
}

// tstproc prints the call number, the statement count, the line and the column it received. The
// macro file is given the latest value, then one CALLn-prefixed line for each call that set the
// variable.
TEST_F(RunCallTest, StartValuesMacroVariablesAndTheMacroFile) {
  char dir[] = "/tmp/nodrix-run-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/macros.txt";
  EXPECT_EQ(Run("ok", 0, out), 0);
  EXPECT_EQ(Log(), "NOTE: call 1 with 2 statements at line 1, column 1\nNOTE: TSTVAR=call 1\n");
  EXPECT_EQ(Run("ok", 1, out), 0);
  EXPECT_EQ(Log(), "NOTE: call 2 with 1 statements at line 4, column 4\nNOTE: TSTVAR=call 2\n");
  const std::string* v = Macros().Get("TSTVAR");
  ASSERT_NE(v, nullptr);
  // tstproc passes a 1024-byte blank-padded value, and the table keeps it whole.
  EXPECT_EQ(v->size(), 1024u);  // every byte kept
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  // The last value, then what each call of the program set.
  EXPECT_EQ(ss.str(), "TSTVAR=call 2\nCALL1.TSTVAR=call 1\nCALL2.TSTVAR=call 2\n");
  // A call that sets nothing prints no macro note.
  EXPECT_EQ(Run("error", 0, out), 1012);
  EXPECT_EQ(Log(), "");
  std::remove(out.c_str());
  rmdir(dir);
}

TEST_F(RunCallTest, TheControlRecordAllocationFailing) {
  // The control record is the call's first allocation; the module ends the
  // call as out of memory.
  qvk::SetFaultPlan({.failAt = 1, .keepFailing = false, .byteBudget = 0});
  // failAt 1 without keepFailing fails only that first allocation, so exactly one fault is
  // injected and the call returns 1016.
  EXPECT_EQ(Run("ok"), 1016);
  EXPECT_EQ(Log(), "ERROR: Out of memory.\n");
  EXPECT_EQ(qvk::FaultsInjected(), 1);
}

// usedVectors is a bitmask of interface vectors; after a normal call, bits 30, 31 and 40 are set
// and bit 203 is not.
TEST_F(RunCallTest, UsedVectorsAreRecorded) {
  EXPECT_EQ(Run("ok"), 0);
  const uint32_t used = Interface()->usedVectors;
  EXPECT_EQ(used & QV_PROCVEC_BIT(30), QV_PROCVEC_BIT(30));
  EXPECT_EQ(used & QV_PROCVEC_BIT(31), QV_PROCVEC_BIT(31));
  EXPECT_EQ(used & QV_PROCVEC_BIT(40), QV_PROCVEC_BIT(40));
  EXPECT_EQ(used & QV_PROCVEC_BIT(203), 0u);
}

// An empty name or one containing a path part is rejected before any lookup. A name listed by
// SetMissingModules is reported as not found, like an absent file. rfind(message, 0) == 0 checks
// only the prefix, because the not-found message goes on with a reason. A failed load leaves the
// module pointer null.
TEST(ProcModuleLoad, Errors) {
  qvk::SetModuleDir(TSTPROC_DIR);
  struct Case {
    const char* name;
    const char* missing;
    const char* message;
  } cases[] = {
      {"nosuch", "", "The procedure module nosuch was not found: "},
      {"../tstproc", "", "The procedure module name \"../tstproc\" is not valid."},
      {"", "", "The procedure module name \"\" is not valid."},
      {"tstproc", "tstproc", "The procedure module tstproc was not found: "},
      {"tstnomain", "", "The procedure module tstnomain does not export mcn_main."},
  };
  for (const Case& c : cases) {
    qvk::SetMissingModules(c.missing);
    std::unique_ptr<ProcModule> m;
    std::string error;
    EXPECT_FALSE(ProcModule::Load(c.name, &m, &error)) << c.name;
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
    EXPECT_EQ(m, nullptr);
  }
  qvk::SetMissingModules("");
}

}  // namespace
}  // namespace qvproc
