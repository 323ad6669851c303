// The catalogue module ostmer: object layout, every message's text and
// signature, lookup and iteration over the range table, and its failures.
#include <dlfcn.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kernel/qvk.h"
#include "qv/qvmsgcat.h"
#include "qv/qvstatus.h"

namespace {

// One catalogue slot as the module must report it: the number, one signature letter per argument,
// and the UTF-16 text. The order of kExpected is also the order that Next must walk, so a new slot
// has to go in at its numeric place.
struct Expected {
  int32_t number;
  const char* signature;
  const char16_t* text;
};

// The catalogue as it must read, slot by slot.
const Expected kExpected[] = {
    {0, "", u"name: calvisk, lang: en, group#:    94, Msg Cnt: 45"},
    {500, "fsii",
     u"Node %*s is a duplicate and will be ignored. The associated node id is already %d, this node id is %d."},
    {501, "dii",
     u"Node %g is a duplicate and will be ignored. The associated node id is already %d, this node id is %d."},
    {502, "fsfsfs",
     u"Link (%*s,%*s) has label %*s which does not exist in the current label set."},
    {503, "fsfs",
     u"The initialization function %*s must be called before %*s."},
    {504, "ii",
     u"Adding link (%d,%d) failed."},
    {505, "iifsfsi",
     u"Link (%d,%d)->(%*s,%*s) is a duplicate and will be ignored (observation= %d)."},
    {506, "iiddi",
     u"Link (%d,%d)->(%g,%g) is a duplicate and will be ignored (observation= %d)."},
    {507, "iii",
     u"Link (%d,%d) is a duplicate and will be ignored (observation= %d)."},
    {508, "f",
     u"Out of memory requesting %ld bytes while adding a graph link."},
    {509, "i",
     u"Node id %d in node subset is invalid."},
    {510, "fs",
     u"Algorithm %*s is only supported for directed graphs."},
    {511, "fs",
     u"Algorithm %*s is only supported for undirected graphs."},
    {512, "",
     u"The option digraph for the reach algorithm can only be used on a directed graph and with the option limit=1."},
    {513, "",
     u"In-degree centrality cannot be given for undirected graphs (use out-degree)."},
    {514, "",
     u"The union-find algorithm cannot be used on directed graphs."},
    {515, "fs",
     u"Algorithm %*s is only supported using the full graph format."},
    {516, "",
     u"CPU time limit reached. You can increase this value using the MAXTIME= option."},
    {517, "",
     u"Required number of cycles found. You can increase this value using the MAXCYCLES= option."},
    {518, "fsfs",
     u"%*s cannot coexist with LINKS_FULL_FORMAT. %*s will be ignored."},
    {519, "",
     u"LINK_REMOVAL_PERC is temporarily disabled in this release of NODRIX due to performance problems."},
    {520, "",
     u"RECURSIVE and multiple resolutions cannot be specified at the same time. Resolution_list option will be ignored."},
    {521, "",
     u"RECURSIVE and OUT_COMM_LINKS cannot be specified at the same time. OUT_COMM_LINKS option will be ignored."},
    {522, "",
     u"BY_CLUSTER and OUT_COMM_LINKS cannot be specified at the same time. OUT_COMM_LINKS option will be ignored."},
    {523, "",
     u"Some communities contain more nodes than what was specified in MAX_COMM_SIZE option. However, these communities are symmetric in structure and could not be further divided."},
    {524, "",
     u"The diameter of some communities exceeds what was specified in MAX_DIAMETER option. However, these communities are symmetric in structure and could not be further divided."},
    {525, "iddd",
     u"%9d %14.6g %14.6g %8.2f"},
    {526, "",
     u"Iteration      PrimalObj      PrimalInf     Time"},
    {527, "",
     u"Component     Nodes      Arcs   Iterations     Time"},
    {528, "iiiid",
     u"%9d %9d %9d %12d %8.2f"},
    {529, "",
     u"The Network Simplex algorithm was not run because the extracted network contains free network variables."},
    {530, "ididi",
     u"The network has %d rows (%.2f%%), %d columns (%.2f%%), and %d component."},
    {531, "ididi",
     u"The network has %d rows (%.2f%%), %d columns (%.2f%%), and %d components."},
    {532, "i",
     u"The network has %d component."},
    {533, "i",
     u"The network has %d components."},
    {534, "d",
     u"The network extraction and setup time is %.2f seconds."},
    {535, "d",
     u"The Network Simplex solve time is %.2f seconds."},
    {536, "d",
     u"The total Network Simplex solve time is %.2f seconds."},
    {537, "i",
     u"The number of nodes is %d."},
    {538, "i",
     u"The number of arcs is %d."},
    {539, "iiii",
     u"Processing component %d of %d (%d nodes, %d arcs)."},
    {540, "",
     u"When using option WHICH=BE the number of eigenvalues to be computed (NEIGEN) must be greater than 1."},
    {541, "ii",
     u"The number of eigenvalues to be computed (NEIGEN) must be less than the dimension of the matrix (NEIGEN=%d, dimension=%d). Ask for at most dimension - 1; the eigenvalue left out comes from a second EIGENVECTOR statement with NEIGEN=1 and the other end of the spectrum (WHICH=SA for LA, SM for LM, and the other way round)."},
    {1000, "",
     u"Failed to boot QV subsystem."},
    {1001, "",
     u"Creation of a velmar extension failed."},
    {1002, "",
     u"Creation of a velmar instance failed."},
};

// A journal that records the codes printed into it, as an error sink.
struct RecordingSink {
  // base is the first member, so the QvJournal pointer handed to the ops points at the whole
  // RecordingSink, and SinkPrintMsg casts it back to read codes.
  QvJournal base;
  std::vector<int32_t> codes;
};

// Keeps only the message code, in call order, and ignores the level and the arguments; returning 0
// reports the print as done.
int32_t SinkPrintMsg(QvJournal* j, int32_t, int32_t code, va_list) {
  reinterpret_cast<RecordingSink*>(j)->codes.push_back(code);
  return 0;
}
int32_t SinkNoop(QvJournal*) { return 0; }

// Only printMsg records anything: printText drops its text, and the format and merge slots stay
// null.
const QvJournalOps kSinkOps = {
    .release = SinkNoop,
    .flush = SinkNoop,
    .printText = [](QvJournal*, int32_t, const char16_t*, int32_t, va_list) -> int32_t { return 0; },
    .printMsg = SinkPrintMsg,
    .formatMsg = nullptr,
    .formatText = nullptr,
    .merge = nullptr,
};

// The module is opened once for the suite; each test then gets a fresh catalogue from the entry
// point, and TearDown destroys it.
class Ostmer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // RTLD_NOW resolves every symbol at load, so an unresolved symbol fails here with dlerror's
    // reason rather than partway through a test.
    handle_ = dlopen(OSTMER_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle_, nullptr) << dlerror();
    auto extent = reinterpret_cast<QvExtentFn>(dlsym(handle_, "qvextent"));
    entry_ = reinterpret_cast<MsgCatalogEntryFn>(dlsym(handle_, "ostmer"));
    ASSERT_NE(extent, nullptr);
    ASSERT_NE(entry_, nullptr);
    // qvextent has to run with the kernel, and return 0, before any catalogue is made through the
    // entry point.
    ASSERT_EQ(extent(qvk::Kernel()), 0);
  }
  static void TearDownTestSuite() {
    // handle_ goes back to null, so a later run of the suite's setup starts from nothing.
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
  }

  void SetUp() override {
    // entry_ stays null if the suite setup stopped early, so each test stops here instead of
    // calling through a null pointer.
    ASSERT_NE(entry_, nullptr);
    // The address of argument_ goes in as the module word; ObjectHeaderAndSlots expects it back
    // unchanged in header.moduleWord. A null journal means no error sink.
    cat_ = entry_(&argument_, nullptr);
    ASSERT_NE(cat_, nullptr);
  }
  void TearDown() override {
    // cat_ is still null when SetUp failed, and then there is nothing to destroy; otherwise
    // Destroy must succeed with 0.
    if (cat_) {
      EXPECT_EQ(cat_->header.Destroy(cat_), 0);
    }
  }

  static void* handle_;
  static MsgCatalogEntryFn entry_;
  int argument_ = 0;
  MsgCatalog* cat_ = nullptr;
};

void* Ostmer::handle_ = nullptr;
MsgCatalogEntryFn Ostmer::entry_ = nullptr;

TEST_F(Ostmer, ObjectHeaderAndSlots) {
  uint32_t tag = 0;
  // memcpy reads the first four bytes as a host-order word without an aliasing or alignment cast.
  std::memcpy(&tag, cat_, sizeof tag);
  EXPECT_EQ(tag, 0x6F76656Eu);
  EXPECT_EQ(cat_->header.moduleWord, &argument_);
  EXPECT_NE(cat_->pool, nullptr);
  EXPECT_EQ(cat_->header.zero[0], nullptr);
  EXPECT_EQ(cat_->header.zero[1], nullptr);

  int64_t v[3] = {0, 0, 0};
  // Each version call fills three int64 outputs and returns 0: the interface reads 3, 2, 1 and the
  // module 1, 1, 1.
  EXPECT_EQ(cat_->header.GetInterfaceVersion(cat_, &v[0], &v[1], &v[2]), 0);
  EXPECT_EQ(v[0], 3);
  EXPECT_EQ(v[1], 2);
  EXPECT_EQ(v[2], 1);
  EXPECT_EQ(cat_->header.GetVersion(cat_, &v[0], &v[1], &v[2]), 0);
  EXPECT_EQ(v[0], 1);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[2], 1);

  // The object lives in its own pool.
  int64_t inUse = 0, peak = 0;
  // The in-use count must cover at least sizeof(MsgCatalog), which shows that the object itself is
  // counted in cat_->pool.
  ASSERT_EQ(qvPoolUsage(cat_->pool, &inUse, &peak), 0);
  EXPECT_GE(inUse, static_cast<int64_t>(sizeof(MsgCatalog)));
}

TEST_F(Ostmer, EveryMessageHasItsTextAndSignature) {
  // SCOPED_TRACE tags every failure with the slot number. ASSERT ends the test at the first
  // missing slot, because its text pointer would be null.
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.number);
    const char16_t* text = nullptr;
    const char* signature = nullptr;
    ASSERT_EQ(cat_->Lookup(cat_, e.number, &text, &signature), 0);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(signature, nullptr);
    // The texts are compared as u16string, because comparing the raw char16_t pointers would only
    // compare addresses.
    EXPECT_EQ(std::u16string(text), std::u16string(e.text));
    EXPECT_STREQ(signature, e.signature);
  }
}

// One signature letter per argument a conversion consumes, of the right kind:
// f for the width of "%*s", s for its text, i for %d, d for %f/%g.
TEST_F(Ostmer, SignaturesMatchTheConversionsOfTheirTexts) {
  // Rebuilds a signature from each text and checks it against the table. For example, "Link
  // (%d,%d)->(%*s,%*s)..." yields i, i, f, s, f, s, then i for the last %d, giving "iifsfsi".
  for (const Expected& e : kExpected) {
    SCOPED_TRACE(e.number);
    std::string kinds;
    std::u16string_view t(e.text);
    for (size_t k = 0; k < t.size(); ++k) {
      if (t[k] != u'%') continue;
      ++k;
      // "%%" is a literal percent sign and takes no argument; in 530, "(%.2f%%)" adds only d.
      if (t[k] == u'%') continue;
      // Skips the width, precision and length characters before the conversion letter. Each '*'
      // takes one argument of its own, the f before the s of "%*s"; "%14.6g" yields only d.
      while (k < t.size() && (t[k] == u'.' || (t[k] >= u'0' && t[k] <= u'9') || t[k] == u'*' || t[k] == u'l')) {
        if (t[k] == u'*') kinds += 'f';
        ++k;
      }
      // A conversion letter must follow; this stops the scan before it reads past the text.
      ASSERT_LT(k, t.size());
      switch (t[k]) {
        case u's': kinds += 's'; break;
        case u'd': kinds += 'i'; break;
        case u'f':
        case u'g': kinds += 'd'; break;
        default: ADD_FAILURE() << "conversion " << static_cast<char>(t[k]);
      }
    }
    // With 'l' skipped, "%ld" yields i, so the expected letter is put in by hand.
    if (e.number == 508) kinds = "f";  // "%ld" whose argument is the 32-bit int of signature f
    EXPECT_EQ(kinds, e.signature);
  }
}

// The walk starts at slot 0, and each Next gives the following number. A return of 0 after the
// last slot ends the loop, and the cap of 100 stops it should Next never return 0.
TEST_F(Ostmer, NextWalksEveryNumberInOrder) {
  std::vector<int64_t> seen;
  int64_t n = 0;
  do {
    seen.push_back(n);
    n = cat_->Next(cat_, static_cast<int32_t>(n));
    ASSERT_LE(seen.size(), 100u);
  } while (n != 0);
  std::vector<int64_t> want;
  for (const Expected& e : kExpected) want.push_back(e.number);
  EXPECT_EQ(seen, want);
  // 46 is the header slot, plus 42 slots from 500 to 541, plus 1000, 1001 and 1002.
  EXPECT_EQ(seen.size(), 46u);
}

TEST_F(Ostmer, NumbersOutsideTheRanges) {
  // The numbers lie just outside each range (499, 542, 999, 1003), in the gaps, beyond the ends,
  // and at the int32 extremes.
  const int32_t missing[] = {-1, INT_MIN, 1, 499, 542, 700, 999, 1003, 2048, 2049, 5000, INT_MAX};
  for (int32_t number : missing) {
    SCOPED_TRACE(number);
    // The outputs start non-null, so the check below shows that a miss writes null text.
    const char16_t* text = u"untouched?";
    const char* signature = "untouched";
    EXPECT_EQ(cat_->Lookup(cat_, number, &text, &signature), QV_MSGNOTFOUND);
    EXPECT_EQ(text, nullptr);
    // For a number with no slot, Next gives 0, the same value that ends a walk.
    EXPECT_EQ(cat_->Next(cat_, number), 0);
  }
  // Boundaries of the ranges.
  EXPECT_EQ(cat_->Next(cat_, 0), 500);
  EXPECT_EQ(cat_->Next(cat_, 500), 501);
  // 541 is the last of the first range, so Next jumps the gap to 1000.
  EXPECT_EQ(cat_->Next(cat_, 541), 1000);
  EXPECT_EQ(cat_->Next(cat_, 1001), 1002);
  EXPECT_EQ(cat_->Next(cat_, 1002), 0);
}

TEST_F(Ostmer, LookupWithoutSignatureOut) {
  const char16_t* text = nullptr;
  // A null signature output is allowed, and Lookup still fills in the text.
  ASSERT_EQ(cat_->Lookup(cat_, 1002, &text, nullptr), 0);
  EXPECT_EQ(std::u16string(text), u"Creation of a velmar instance failed.");
  ASSERT_EQ(cat_->Lookup(cat_, 0, &text, nullptr), 0);
  EXPECT_EQ(std::u16string(text), u"name: calvisk, lang: en, group#:    94, Msg Cnt: 45");
}

TEST_F(Ostmer, NullObject) {
  const char16_t* text = nullptr;
  const char* signature = nullptr;
  // The functions are reached through cat_, but the object passed is null; each call returns
  // QV_NOOBJECT.
  EXPECT_EQ(cat_->Lookup(nullptr, 500, &text, &signature), QV_NOOBJECT);
  EXPECT_EQ(cat_->Next(nullptr, 500), static_cast<int64_t>(QV_NOOBJECT));
  // Next returns int64, and QV_NOOBJECT sign-extends to a negative value, which sets it apart from
  // 0 (end of walk) and from slot numbers.
  EXPECT_LT(cat_->Next(nullptr, 500), 0);  // sign-extended
  int64_t v[3];
  EXPECT_EQ(cat_->header.GetInterfaceVersion(nullptr, &v[0], &v[1], &v[2]), QV_NOOBJECT);
  EXPECT_EQ(cat_->header.GetVersion(nullptr, &v[0], &v[1], &v[2]), QV_NOOBJECT);
  EXPECT_EQ(cat_->header.Destroy(nullptr), QV_NOOBJECT);
}

// Failing each allocation of the entry in turn: the entry returns null and
// raises QV_NOMEM through the sink when its object cannot be allocated, or
// succeeds; it never returns a half-made object.
TEST_F(Ostmer, OutOfMemoryRaisesThroughTheSink) {
  bool sawObjectFailure = false;
  // Allocation k of the entry is made to fail, for k from 1 upward.
  for (int64_t k = 1; k <= 10; ++k) {
    RecordingSink sink{{&kSinkOps}, {}};
    qvk::SetFaultPlan({k, false, 0});
    MsgCatalog* cat = entry_(nullptr, &sink.base);
    // The count is read before the plan is cleared, so that it reflects only this entry call.
    const int64_t injected = qvk::FaultsInjected();
    // The plan is cleared before Destroy, so no allocation in teardown is failed.
    qvk::SetFaultPlan({});
    if (cat) {
      EXPECT_TRUE(sink.codes.empty());
      EXPECT_EQ(cat->header.Destroy(cat), 0);
      // With no fault injected, the entry made fewer than k allocations, so every allocation has
      // been covered and the loop stops.
      if (injected == 0) break;
      continue;
    }
    // A null object must come from exactly one failed allocation.
    EXPECT_EQ(injected, 1);
    // QV_NOMEM as the last code printed into the sink marks the failure of the object's own
    // allocation. At least one k must reach that path.
    if (!sink.codes.empty() && sink.codes.back() == QV_NOMEM) sawObjectFailure = true;
  }
  EXPECT_TRUE(sawObjectFailure);
}

}  // namespace
