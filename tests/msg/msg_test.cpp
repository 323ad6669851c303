// The host's message system: catalogued messages formatted from their
// signatures, the host's status texts, the fallback for unknown codes, and
// messages raised through a kernel journal.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/qvk.h"
#include "msg/qvmsg.h"
#include "qv/hostglue.h"
#include "qv/qvstatus.h"

namespace {

// Converts printf-built UTF-8 expectations into UTF-16 for comparison.
std::u16string U16(const std::string& s) { return qvk::ToUtf16(s); }

// Discards the status code, so tests that use it check only the produced text.
std::u16string Format(int32_t code, ...) {
  std::u16string out;
  va_list ap;
  va_start(ap, code);
  qvmsg::FormatMessage(code, out, ap);
  va_end(ap);
  return out;
}

class MsgSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    qvmsg::Install();
    ASSERT_NE(qvmsg::Catalog(), nullptr) << "the module ostmer could not be loaded";
  }
};

// Repeated lookups return the same catalogue pointer, so the module is loaded only once.
TEST_F(MsgSystem, CatalogueIsLoadedOnce) {
  MsgCatalog* first = qvmsg::Catalog();
  EXPECT_EQ(qvmsg::Catalog(), first);
}

// "%*s" prints exactly the counted units of a text that need not end there.
TEST_F(MsgSystem, CountedTextsPrintExactlyTheirUnits) {
  // The counts pick "abc" and "wxyz" from the longer texts; for 500, 2 of "n17" gives "n1".
  EXPECT_EQ(Format(QVEGR_MSG(503), 3, u"abcdef", 4, u"wxyzzz"),
            u"The initialization function abc must be called before wxyz.");
  EXPECT_EQ(Format(QVEGR_MSG(500), 2, u"n17", 4, 9),
            u"Node n1 is a duplicate and will be ignored. The associated node id is already 4, this node id is 9.");
  EXPECT_EQ(Format(QVEGR_MSG(505), 1, 2, 1, u"AB", 2, u"CD", 7),
            u"Link (1,2)->(A,CD) is a duplicate and will be ignored (observation= 7).");
  // A count of 0 prints nothing, which leaves the double space after "Algorithm".
  EXPECT_EQ(Format(QVEGR_MSG(511), 0, u"ignored"), u"Algorithm  is only supported for undirected graphs.");
}

// Width, precision and style come from the text; types and order from the
// signature, so 508's "%ld" reads the 32-bit int of its signature "f".
TEST_F(MsgSystem, NumbersFollowTheTextsConversions) {
  EXPECT_EQ(Format(QVEGR_MSG(508), -5), u"Out of memory requesting -5 bytes while adding a graph link.");
  // INT32_MAX prints whole, so the 32-bit value is not widened through a wrong type.
  EXPECT_EQ(Format(QVEGR_MSG(508), 2147483647),
            u"Out of memory requesting 2147483647 bytes while adding a graph link.");

  char want[128];
  // The expectation is built with the same conversions, so padding and %g rounding match the C
  // library exactly.
  std::snprintf(want, sizeof want, "%9d %14.6g %14.6g %8.2f", 12, 1234567.5, -0.000125, 3.14159);
  EXPECT_EQ(Format(QVEGR_MSG(525), 12, 1234567.5, -0.000125, 3.14159), U16(want));
  std::snprintf(want, sizeof want, "%9d %9d %9d %12d %8.2f", 1, 20, 300, 4000, 0.5);
  EXPECT_EQ(Format(QVEGR_MSG(528), 1, 20, 300, 4000, 0.5), U16(want));

  EXPECT_EQ(Format(QVEGR_MSG(531), 10, 50.0, 20, 25.5, 3),
            u"The network has 10 rows (50.00%), 20 columns (25.50%), and 3 components.");
  // Message 501 reads the node as a double, so 2.5 prints as "2.5".
  EXPECT_EQ(Format(QVEGR_MSG(501), 2.5, 1, 2),
            u"Node 2.5 is a duplicate and will be ignored. The associated node id is already 1, this node id is 2.");
  EXPECT_EQ(Format(QVEGR_MSG(541), 5, 4),
            u"The number of eigenvalues to be computed (NEIGEN) must be less than the dimension of the matrix "
            u"(NEIGEN=5, dimension=4). Ask for at most dimension - 1; the eigenvalue left out comes from a second "
            u"EIGENVECTOR statement with NEIGEN=1 and the other end of the spectrum (WHICH=SA for LA, SM for LM, and "
            u"the other way round).");
  EXPECT_EQ(Format(QVEGR_MSG(1002)), u"Creation of a velmar instance failed.");
}

// Every catalogued number resolves to its catalogue text; a message without
// arguments prints exactly that text.
TEST_F(MsgSystem, EveryCatalogueNumberResolves) {
  MsgCatalog* cat = qvmsg::Catalog();
  int count = 0;
  // Next(cat, 0) gives the first number and 0 marks the end; each number fits in int32 for the
  // Lookup call.
  for (int64_t n = cat->Next(cat, 0); n != 0; n = cat->Next(cat, static_cast<int32_t>(n))) {
    SCOPED_TRACE(n);
    const char16_t* text = nullptr;
    const char* signature = nullptr;
    ASSERT_EQ(cat->Lookup(cat, static_cast<int32_t>(n), &text, &signature), 0);
    const std::u16string status = qvmsg::StatusText(QVEGR_MSG(n));
    EXPECT_EQ(status, std::u16string(text));
    // Only messages whose signature is empty are formatted here, because the others would read
    // arguments that are not passed.
    if (*signature == '\0') {
      EXPECT_EQ(Format(QVEGR_MSG(n)), std::u16string(text));
    }
    ++count;
  }
  // The catalogue holds exactly 45 messages; adding or removing one changes this count.
  EXPECT_EQ(count, 45);
}

TEST_F(MsgSystem, HostStatusesHaveTextsOfTheirOwn) {
  // These are nine host statuses; each needs a nonempty text of its own that is not the fallback,
  // that Format also returns, and that differs from every other one in the list.
  const int32_t codes[] = {QV_NOMEM,    QV_ARGERROR,    QV_NOTIMPL,  QV_PENDING,  QV_NOOBJECT,
                           QV_MSGNOTFOUND, QV_BUFTOOSMALL, QV_IOERROR, QV_NOTFOUND};
  std::vector<std::u16string> seen;
  for (int32_t code : codes) {
    SCOPED_TRACE(code);
    const std::u16string text = qvmsg::StatusText(code);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find(u"Unknown"), std::u16string::npos);
    EXPECT_EQ(Format(code), text);
    for (const auto& other : seen) EXPECT_NE(text, other);
    seen.push_back(text);
  }
  EXPECT_EQ(qvmsg::StatusText(QV_NOMEM), u"Out of memory.");
}

TEST_F(MsgSystem, UnknownCodesPrintTheFallbackWithTheCode) {
  struct Case {
    int32_t code;
    const char16_t* hex;
  };
  const Case cases[] = {
      {0x12345678, u"0x12345678"},
      {static_cast<int32_t>(0x803FC0FFu), u"0x803FC0FF"},
      {QVEGR_MSG(700), u"0x82FFF2BC"},
      {QVEGR_MSG(499), u"0x82FFF1F3"},
      {QVEGR_MSG(0), u"0x82FFF000"},  // the catalogue header is not a message
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::u16string out;
    // An unknown code still fills the output with the fallback, and it also returns
    // QV_MSGNOTFOUND; StatusText must give the same text.
    EXPECT_EQ(qvmsg::FormatMessageArgs(c.code, &out), QV_MSGNOTFOUND);
    EXPECT_NE(out.find(c.hex), std::u16string::npos);
    EXPECT_EQ(qvmsg::StatusText(c.code), out);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An engine status raised through an error sink (a kernel journal) prints
// its catalogue text; an unknown one prints the fallback, never nothing.
TEST_F(MsgSystem, StatusRaisedThroughAJournalPrintsItsText) {
  char path[] = "/tmp/nodrix_msg_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  QvKernel* k = qvk::Kernel();
  Host_SetKernel(k);
  // The path length is given explicitly, next to the path.
  const QvIoParams params{path, static_cast<int32_t>(std::strlen(path)), 2, 8096, 0};
  // The 8 is the length of the provider name "qvfileio".
  QvIoHandle* io = k->qvIoOpen("qvfileio", 8, &params, k->userData, "msg_test_hdl");
  ASSERT_NE(io, nullptr);
  QvJournalDesc desc{};
  // The journal writes to the file handle, so each message printed to it ends up in the temporary
  // file.
  desc.target = io;
  QvJournal* sink = k->qvJournalCreate(&desc, nullptr, "msg_test journal");
  ASSERT_NE(sink, nullptr);

  EXPECT_EQ(Jnl_PrintMsg(sink, QV_LVL_ERROR, QVEGR_INSTANCE_FAILED), 0);
  EXPECT_EQ(Jnl_PrintMsg(sink, QV_LVL_ERROR, QV_NOMEM), 0);
  EXPECT_EQ(Jnl_PrintMsg(sink, QV_LVL_WARNING, QVEGR_MSG(504), 3, 8), 0);
  // Code 777 is not in the catalogue, so its line must contain the fallback with the hex code,
  // 0x82FFF309.
  EXPECT_EQ(Jnl_PrintMsg(sink, QV_LVL_ERROR, QVEGR_MSG(777)), 0);
  // The journal is released before the file handle is closed, so the file is read only after both
  // are done with it.
  EXPECT_EQ(sink->ops->release(sink), 0);
  EXPECT_EQ(io->ops->close(io), 0);

  const std::string log = ReadFile(path);
  std::remove(path);
  const char* want[] = {"Creation of a velmar instance failed.", "Out of memory.", "Adding link (3,8) failed.",
                        "0x82FFF309"};
  size_t at = 0;
  for (const char* w : want) {
    // Each search starts where the previous text was found, so the four texts must appear in the
    // order they were printed.
    const size_t found = log.find(w, at);
    ASSERT_NE(found, std::string::npos) << w << " in\n" << log;
    at = found;
  }
}

}  // namespace
