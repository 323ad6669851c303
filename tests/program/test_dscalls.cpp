// The data set calls of the procedure interface: an input read through the
// reading calls and written back through the writing calls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ds/qvds.h"
#include "logcapture.h"
#include "qvdscalls.h"
#include "qvprochost.h"

namespace qvproc {
namespace {

namespace fs = std::filesystem;

// Gives each test a fresh temporary work directory holding in.csv. That file has four columns and
// three rows: row two has a quoted label with a comma and an empty weight, and row three has "."
// as its weight.
class DsCalls : public LogCapture {
 protected:
  void SetUp() override {
    LogCapture::SetUp();
    char tmpl[] = "/tmp/nodrix-ds-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    DataSets().Libs().SetWork(dir_);
    Write("in.csv", "From,to,Label,weight\n1,2,alpha,0.5\n3,4,\"b,c\",\n5,6,d,.\n");
  }
  // Data sets are ended before the directory is removed, so outputs still open are handled first.
  // The work directory is then reset to "." so later tests do not point at a deleted path.
  void TearDown() override {
    EndCallDataSets();
    fs::remove_all(dir_);
    DataSets().Libs().SetWork(".");
    LogCapture::TearDown();
  }
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  QvProcInterface* pi = Interface();
  std::string dir_;
};

TEST_F(DsCalls, ReadThroughTheInterface) {
  QvDataSet* in = OpenDataSet("IN", true);  // lookup ignores case
  ASSERT_NE(in, nullptr);
  int32_t n = 0;
  ASSERT_EQ(pi->xvallvr(in, &n), 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(pi->xvsele(in), 0);
  int32_t from = 0, label = 0, weight = 0, none = -1;
  // Only the given length of the name counts, so "from_" with length 4 matches From. Trailing
  // blanks and case are ignored. A name that is not found returns a negative value and sets the
  // index to 0. Indexes start at 1: From is 1 and Label is 3.
  EXPECT_EQ(pi->QvDs_FindVar(in, "from_", 4, &from, 0), 0);
  EXPECT_EQ(pi->QvDs_FindVar(in, "LABEL  ", 7, &label, 0), 0);
  EXPECT_EQ(pi->QvDs_FindVar(in, "weight", 6, &weight, 0), 0);
  EXPECT_LT(pi->QvDs_FindVar(in, "cluster_id", 10, &none, 0), 0);
  EXPECT_EQ(none, 0);
  EXPECT_EQ(from, 1);
  EXPECT_EQ(label, 3);

  QvVarDesc d{};
  ASSERT_EQ(pi->xvname(in, label, &d), 0);
  EXPECT_EQ(std::string(d.name, static_cast<size_t>(d.nameLen)), "Label");
  EXPECT_EQ(d.type, QV_VAR_CHARACTER);
  // A character variable takes the length of its longest value, here 5 from "alpha"; numeric
  // variables take 8.
  EXPECT_EQ(d.length, 5);
  ASSERT_EQ(pi->xvname(in, from, &d), 0);
  EXPECT_EQ(d.type, QV_VAR_NUMERIC);
  EXPECT_EQ(d.length, 8);
  EXPECT_LT(pi->xvname(in, 9, &d), 0);

  int64_t obs = 0;
  ASSERT_EQ(pi->xoinfo(in, 24, &obs), 0);
  EXPECT_EQ(obs, 3);
  QvDsRead* h = nullptr;
  // xvgeti opens a read handle and xvgetd binds each variable to a caller buffer. After xvgete
  // closes binding, each xvget fills the bound buffers from the next row.
  ASSERT_EQ(pi->xvgeti(in, n, &h), 0);
  double fromValue = 0, weightValue = 0;
  // The buffer is pre-filled with '#' so the test can see exactly what xvgetd writes. Asked for 6
  // bytes, it writes the 5 characters padded with blanks and a terminator at text[5].
  char text[6 + 1];
  std::memset(text, '#', sizeof text);
  ASSERT_EQ(pi->xvgetd(h, from, 0, &fromValue, 8, QV_VAR_NUMERIC, 0, 0), 0);
  ASSERT_EQ(pi->xvgetd(h, weight, 0, &weightValue, 8, QV_VAR_NUMERIC, 0, 0), 0);
  ASSERT_EQ(pi->xvgetd(h, label, 0, text, 6, QV_VAR_CHARACTER, 0, 0), 0);  // length + 1
  ASSERT_EQ(pi->xvgete(h), 0);
  struct Row {
    double from;
    const char* label;
    bool weightMissing;
  } rows[] = {{1, "alpha", false}, {3, "b,c  ", true}, {5, "d    ", true}};
  for (const Row& r : rows) {
    ASSERT_EQ(pi->xvget(h, 0), 0);
    EXPECT_EQ(fromValue, r.from);
    EXPECT_EQ(std::string(text, 5), r.label);
    EXPECT_EQ(text[5], '\0');
    EXPECT_EQ(std::isnan(weightValue), r.weightMissing);
  }
  EXPECT_EQ(pi->xvget(h, 0), QV_DS_COND_EOF);
  EXPECT_EQ(pi->QvDs_IoCondition(nullptr, QV_DS_COND_EOF, 0), 1);
  // Ending a null handle also returns 0. After the end, the handle is refused, as is a pointer
  // that never came from xvgeti.
  EXPECT_EQ(pi->xvgett(h), 0);
  EXPECT_EQ(pi->xvgett(nullptr), 0);
  EXPECT_LT(pi->xvget(h, 0), 0);  // ended
  EXPECT_LT(pi->xvget(reinterpret_cast<QvDsRead*>(&d), 0), 0);  // not a handle

  QvOptSlot all{}, excluded{};
  // Query 1 lists all four variable indexes. Excluding 1 and 3 leaves 2 and 4, the columns to and
  // weight.
  ASSERT_EQ(pi->QvDs_Query(in, 1, &all, 0, nullptr), 0);
  ASSERT_EQ(all.v.count, 4);
  int32_t skip[] = {1, 3};
  excluded.set = 1;
  excluded.v.count = 2;
  excluded.items = skip;
  QvOptSlot rest{};
  ASSERT_EQ(pi->QvDs_Query(in, 1, &rest, 1, &excluded), 0);
  ASSERT_EQ(rest.v.count, 2);
  EXPECT_EQ(static_cast<int32_t*>(rest.items)[0], 2);
  EXPECT_EQ(static_cast<int32_t*>(rest.items)[1], 4);
  EXPECT_NE(pi->usedVectors & QV_PROCVEC_BIT(203), 0u);
  EXPECT_NE(pi->usedVectors & QV_PROCVEC_BIT(39), 0u);
}

TEST_F(DsCalls, MissingInputIsAnErrorNamingIt) {
  EXPECT_EQ(OpenDataSet("nosuch", true), nullptr);
  const std::string log = Log();
  EXPECT_EQ(log.rfind("ERROR: ", 0), 0u) << log;
  EXPECT_NE(log.find("nosuch"), std::string::npos) << log;
}

TEST_F(DsCalls, WriteBackWithCopiedVariablesAfterARewind) {
  QvDataSet* in = OpenDataSet("in", true);
  QvDataSet* out = OpenDataSet("Out", false);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  QvDsRead* h = nullptr;
  ASSERT_EQ(pi->xvgeti(in, 4, &h), 0);
  double from = 0;
  ASSERT_EQ(pi->xvgetd(h, 1, 0, &from, 8, QV_VAR_NUMERIC, 0, 0), 0);
  ASSERT_EQ(pi->xvgete(h), 0);

  QvDsWrite* w = nullptr;
  // Four variables are announced: node_id, Label and the two copied by xvputc. The copies are
  // written in array order, weight before to.
  ASSERT_EQ(pi->xvputi(out, 4, 0, &w), 0);
  QvVarDesc d{};
  double id = 0;
  ASSERT_EQ(pi->xvnamei(&d), 0);
  d.name = "node_id";
  d.nameLen = 7;
  ASSERT_EQ(pi->xvputd(w, &d, 0, &id, 8, 0, 0), 0);
  EXPECT_LT(pi->xvputd(w, &d, 0, &id, 8, 0, 0), 0);  // a duplicate name fails
  EXPECT_NE(Log().find("node_id"), std::string::npos);
  QvVarDesc labelDesc{};
  ASSERT_EQ(pi->xvname(in, 3, &labelDesc), 0);
  char label[5];
  ASSERT_EQ(pi->xvputd(w, &labelDesc, 0, label, 5, 0, 0), 0);  // the input's descriptor unchanged
  int32_t copy[] = {4, 2};
  ASSERT_EQ(pi->xvputc(w, in, copy, 2, 0), 0);
  ASSERT_EQ(pi->xvpute(w), 0);

  // The first pass only reads to the end. XORWND then rewinds the input, so the same handle h
  // reads again from row one. On that pass each row writes id = from*10, giving 10, 30 and 50. The
  // label "xyz  " is written without trailing blanks, and the copied weight and to come from the
  // current input row.
  for (int pass = 0; pass < 2; ++pass) {  // read to the end, rewind, read again
    if (pass == 1) {
      ASSERT_EQ(pi->XORWND(in), 0);
    }
    while (pi->xvget(h, 0) == 0) {
      if (pass == 0) continue;
      id = from * 10;
      std::memcpy(label, "xyz  ", 5);
      ASSERT_EQ(pi->XVPUT(w), 0);
      QvDsAddArea area{};
      area.ds = out;
      ASSERT_EQ(pi->QvDs_AddObs(&area), 0);
    }
  }
  ASSERT_EQ(pi->xvputt(w), 0);
  // Output goes to a temporary file until QvDs_CommitOutputs; a missing weight is written as an
  // empty field.
  EXPECT_FALSE(std::ifstream(dir_ + "/out.csv").good());  // replaced only when the call commits
  ASSERT_EQ(pi->QvDs_CommitOutputs(nullptr), 0);
  EXPECT_EQ(Read("out.csv"), "node_id,Label,weight,to\n10,xyz,0.5,2\n30,xyz,,4\n50,xyz,,6\n");
}

// Announcing 2 variables but defining only 1 makes xvpute fail and log a message.
TEST_F(DsCalls, AnnouncedCountIsChecked) {
  QvDataSet* out = OpenDataSet("out", false);
  QvDsWrite* w = nullptr;
  ASSERT_EQ(pi->xvputi(out, 2, 0, &w), 0);
  QvVarDesc d{};
  double v = 0;
  ASSERT_EQ(pi->xvnamei(&d), 0);
  d.name = "a";
  d.nameLen = 1;
  ASSERT_EQ(pi->xvputd(w, &d, 0, &v, 8, 0, 0), 0);
  EXPECT_LT(pi->xvpute(w), 0);
  EXPECT_NE(Log(), "");
}

// The output is started over an existing file but never closed with xvputt. When the call ends,
// the old contents stay and no temporary file is left behind.
TEST_F(DsCalls, AnUnclosedOutputIsRemovedAndThePreviousFileKept) {
  Write("keep.csv", "old\n1\n");
  QvDataSet* out = OpenDataSet("keep", false);
  QvDsWrite* w = nullptr;
  ASSERT_EQ(pi->xvputi(out, 1, 0, &w), 0);
  QvVarDesc d{};
  double v = 7;
  ASSERT_EQ(pi->xvnamei(&d), 0);
  d.name = "new";
  d.nameLen = 3;
  ASSERT_EQ(pi->xvputd(w, &d, 0, &v, 8, 0, 0), 0);
  ASSERT_EQ(pi->xvpute(w), 0);
  ASSERT_EQ(pi->XVPUT(w), 0);
  EndCallDataSets();  // the call ends without xvputt
  EXPECT_EQ(Read("keep.csv"), "old\n1\n");
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir_)) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);  // in.csv and keep.csv: no temporary left
}

}  // namespace
}  // namespace qvproc
