// The host extensions qveavl (trees of records), qviop and qveutil (paged
// utility files) through their loaded modules.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstring>
#include <map>
#include <random>
#include <utility>

#include "comm_fixture.h"

namespace comm_test {
namespace {

// Record layout the trees hand back: 16 + 4 + 4 + 8 = 32 bytes, which matches the 32 in the
// descriptor built by Tree(); the key ints `a` (and `b` when there are two keys) sit right after
// the leading 16-byte block.
struct PairRecord {
  unsigned char tree[16];
  int32_t a, b;
  double w;
};

// Loads qveavl on top of the utility-file extensions the base fixture loads, and releases it
// before the base tear-down checks the temporary directory.
class EavlTest : public CommFixture {
 protected:
  void SetUp() override {
    CommFixture::SetUp();
    eavl_ = static_cast<QvEavl*>(qvk::Kernel()->qvExtLoad(u"qveavl", 6, nullptr));
    ASSERT_NE(eavl_, nullptr);
  }
  void TearDown() override {
    qvExtRelease(eavl_);
    CommFixture::TearDown();
  }
  QvAvlTree* Tree(int32_t nKeys, int32_t* status) {
    // Only the key count varies between trees; each of the four descriptors in the test's `bad`
    // list is refused with QV_ARGERROR.
    const QvAvlDesc d{32, nKeys, 16, 9, 1};
    return eavl_->createTree(eavl_, "test tree", &d, status);
  }
  QvEavl* eavl_ = nullptr;
};

// Random keys with repeats against std::map: one record per key, weights
// summed into the record, the walk ascending (first key first, signed).
TEST_F(EavlTest, MatchesOrderedMapOnRandomKeys) {
  for (int32_t nKeys : {1, 2}) {
    int32_t st = -1;
    QvAvlTree* t = Tree(nKeys, &st);
    ASSERT_EQ(st, 0);
    std::mt19937 rng(7 + nKeys);
    std::uniform_int_distribution<int32_t> key(-300, 300);
    std::map<std::pair<int32_t, int32_t>, double> ref;
    for (int i = 0; i < 20000; i++) {
      // With one key the second slot stays 0, so `ref` is keyed by (k, 0) and still counts each
      // distinct key once.
      int32_t k[2] = {key(rng), nKeys == 2 ? key(rng) : 0};
      int32_t isNew = -1;
      auto* r = static_cast<PairRecord*>(t->ops->findOrInsert(t, k, &isNew, &st));
      ASSERT_NE(r, nullptr);
      const bool fresh = ref.find({k[0], k[1]}) == ref.end();
      EXPECT_EQ(isNew, fresh ? 1 : 0);
      if (fresh) {
        EXPECT_EQ(r->w, 0.0);
        if (nKeys == 1) { EXPECT_EQ(r->b, 0); }  // zeroed past the key
      }
      EXPECT_EQ(r->a, k[0]);
      // Adding `i` to both the record and `ref` checks that repeated keys reach the same record:
      // the final weight is the sum of every `i` drawn for that key.
      r->w += i;
      ref[{k[0], k[1]}] += i;
    }
    EXPECT_EQ(t->ops->count(t), static_cast<int64_t>(ref.size()));
    // The walk needs the tree locked; before lock() first() yields nothing, and while locked
    // findOrInsert is refused with QV_ARGERROR until unlock().
    EXPECT_EQ(t->ops->first(t), nullptr);  // not locked yet
    ASSERT_EQ(t->ops->lock(t), 0);
    int32_t k0[2] = {0, 0};
    EXPECT_EQ(t->ops->findOrInsert(t, k0, nullptr, &st), nullptr);
    EXPECT_EQ(st, QV_ARGERROR);
    auto it = ref.begin();
    for (auto* r = static_cast<PairRecord*>(t->ops->first(t)); r != nullptr;
         r = static_cast<PairRecord*>(t->ops->next(t, r)), ++it) {
      ASSERT_NE(it, ref.end());
      EXPECT_EQ(r->a, it->first.first);
      if (nKeys == 2) { EXPECT_EQ(r->b, it->first.second); }
      EXPECT_EQ(r->w, it->second);
    }
    EXPECT_EQ(it, ref.end());
    EXPECT_EQ(t->ops->unlock(t), 0);
    int32_t isNew = -1;
    EXPECT_NE(t->ops->findOrInsert(t, k0, &isNew, &st), nullptr);
    EXPECT_EQ(t->ops->release(t), 0);
  }
  const QvAvlDesc bad[] = {{32, 3, 16, 9, 1}, {16, 2, 16, 9, 1}, {32, 2, 8, 9, 1}, {20, 1, 16, 9, 1}};
  for (const QvAvlDesc& d : bad) {
    int32_t st = 0;
    EXPECT_EQ(eavl_->createTree(eavl_, "bad", &d, &st), nullptr);
    EXPECT_EQ(st, QV_ARGERROR);
  }
}

// Every allocation failed in turn, once and for good: each call ends in a
// clean status, the tree holds exactly the keys that went in, and the walk
// still comes out in order.
TEST_F(EavlTest, FailedAllocationsLeaveACleanTree) {
  for (bool keep : {false, true}) {
    int64_t injected = 1;
    // Fault `n` is injected into the n-th allocation; the loop stops at the first `n` that injects
    // nothing (the plan has outrun every allocation) or at 199.
    for (int64_t n = 1; injected > 0 && n < 200; ++n) {
      qvk::SetFaultPlan({n, keep, 0});
      int32_t st = -1;
      QvAvlTree* t = Tree(2, &st);
      std::map<std::pair<int32_t, int32_t>, int> ref;
      bool locked = false;
      if (t != nullptr) {
        for (int32_t i = 0; i < 3000; i++) {
          // The keys repeat every 700 steps (i = 703 gives (3, -3), as i = 3 does), so at most 700
          // distinct pairs go in and later calls mostly find existing records.
          int32_t k[2] = {i % 700, -i % 5};
          void* r = t->ops->findOrInsert(t, k, nullptr, &st);
          if (r == nullptr)
            EXPECT_EQ(st, QV_NOMEM);
          else
            ref[{k[0], k[1]}] = 1;
        }
        // lock() can fail while faults are still planned; it is then retried once the plan is
        // cleared.
        locked = t->ops->lock(t) == 0;
      } else {
        EXPECT_EQ(st, QV_NOMEM);
      }
      injected = qvk::FaultsInjected();
      qvk::SetFaultPlan({});
      if (t == nullptr) continue;
      EXPECT_EQ(t->ops->count(t), static_cast<int64_t>(ref.size()));
      if (!locked) { ASSERT_EQ(t->ops->lock(t), 0); }
      auto it = ref.begin();
      for (auto* r = static_cast<PairRecord*>(t->ops->first(t)); r != nullptr;
           r = static_cast<PairRecord*>(t->ops->next(t, r)), ++it) {
        ASSERT_NE(it, ref.end());
        EXPECT_EQ(std::make_pair(r->a, r->b), it->first);
      }
      EXPECT_EQ(it, ref.end());
      EXPECT_EQ(t->ops->release(t), 0);
    }
    EXPECT_EQ(injected, 0) << "fault plan never exhausted";
  }
}

// ---------------------------------------------------------------- utility files

class UtilFileTest : public CommFixture {
 protected:
  // A file object named by qveutil and opened for writing.
  QvUtilFile* OpenForWrite(int32_t pageSize, std::string* name = nullptr) {
    int32_t st = -1;
    QvUtilFile* f = iop_->createUtilFile(iop_, &st);
    EXPECT_EQ(st, 0);
    // tempName fills `buf` and reports the name's length in `len`, which setName takes explicitly.
    char buf[512];
    int64_t len = 0;
    EXPECT_EQ(util_->tempName(util_, buf, sizeof buf, &len), 0);
    if (name) *name = buf;
    EXPECT_EQ(f->ops->setName(f, buf, len), 0);
    QvUtilAttr attr{};
    attr.pageSize = pageSize;
    EXPECT_EQ(f->ops->setAttributes(f, &attr), 0);
    EXPECT_EQ(f->ops->setAccess(f, QV_UTIL_WRITE, 0, 1, 10, 0, 0), 0);
    EXPECT_EQ(f->ops->open(f), 0);
    return f;
  }
};

TEST_F(UtilFileTest, NamesAreMode0600AndPagesComeBackAsWritten) {
  char buf[512];
  int64_t len = 0;
  ASSERT_EQ(util_->tempName(util_, buf, sizeof buf, &len), 0);
  struct stat st;
  ASSERT_EQ(stat(buf, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::string(buf).rfind(tmpDir_, 0), 0u);
  EXPECT_EQ(util_->deleteName(util_, buf, len), 0);
  // Deleting a name that is already gone still returns 0.
  EXPECT_EQ(util_->deleteName(util_, buf, len), 0);  // already gone
  char small[8];
  EXPECT_EQ(util_->tempName(util_, small, sizeof small, &len), QV_BUFTOOSMALL);

  ScopedEnv page("NODRIX_UTIL_PAGE_SIZE", "64");
  std::string name;
  QvUtilFile* f = OpenForWrite(100, &name);
  // The name is removed once the file is open, so the directory is empty even with the file in
  // use.
  EXPECT_EQ(CountFiles(tmpDir_), 0) << "the name goes as soon as the file is open";
  int32_t size = 0;
  ASSERT_EQ(f->ops->pageSize(f, &size), 0);
  // With a 64-byte default from the environment and 100 requested, the larger value, 100, is used.
  EXPECT_EQ(size, 100);  // max(requested, default)
  // Pages go out of order (2, 1, 3); each fresh buffer starts zeroed, and a second pageBuffer call
  // fails until writePage returns the buffer.
  for (int32_t p : {2, 1, 3}) {
    int32_t rc = -1;
    auto* b = static_cast<unsigned char*>(f->ops->pageBuffer(f, p, &rc));
    ASSERT_NE(b, nullptr);
    for (int32_t i = 0; i < size; i++) EXPECT_EQ(b[i], 0);
    std::memset(b, 'a' + p, static_cast<size_t>(size));
    EXPECT_EQ(f->ops->pageBuffer(f, p, &rc), nullptr) << "one buffer out at a time";
    EXPECT_EQ(f->ops->writePage(f, p, b), 0);
  }
  EXPECT_EQ(f->ops->close(f, 0), 0);
  // Reopened for reading with the page size from above, so each page read back is checked at its
  // first and last byte.
  ASSERT_EQ(f->ops->setAccess(f, QV_UTIL_READ, 1, 0, 10, 0, size), 0);
  ASSERT_EQ(f->ops->open(f), 0);
  for (int32_t p : {1, 3, 2}) {
    int32_t rc = -1;
    auto* b = static_cast<const unsigned char*>(f->ops->readPage(f, p, &rc));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 'a' + p);
    EXPECT_EQ(b[size - 1], 'a' + p);
    EXPECT_EQ(f->ops->handBack(f, b), 0);
  }
  int32_t rc = 0;
  // Page 4 was never written, so reading it fails with QV_IOERROR rather than returning zeros.
  EXPECT_EQ(f->ops->readPage(f, 4, &rc), nullptr);
  EXPECT_EQ(rc, QV_IOERROR);
  EXPECT_EQ(f->ops->close(f, 1), 0);
  EXPECT_EQ(f->ops->release(f), 0);
  EXPECT_EQ(util_->deleteName(util_, name.c_str(), static_cast<int64_t>(name.size())), 0);
}

// The n-th transfer fails when the switch says so, and the file is gone all
// the same; a process killed with an open file leaves nothing either.
TEST_F(UtilFileTest, NothingLeftAfterAFailureOrAnAbort) {
  {
    // The switch makes the second page transfer fail: page 1 writes, page 2 returns QV_IOERROR.
    ScopedEnv fail("NODRIX_UTIL_FAIL_PAGE", "2");
    QvUtilFile* f = OpenForWrite(0);
    int32_t rc = -1;
    void* b = f->ops->pageBuffer(f, 1, &rc);
    EXPECT_EQ(f->ops->writePage(f, 1, b), 0);
    b = f->ops->pageBuffer(f, 2, &rc);
    EXPECT_EQ(f->ops->writePage(f, 2, b), QV_IOERROR);
    EXPECT_EQ(f->ops->release(f), 0);  // released without a close
  }
  EXPECT_EQ(CountFiles(tmpDir_), 0);

  // The child is killed with SIGKILL while its file is open, so no cleanup code in that process
  // runs; since the name went at open, nothing stays in the directory.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QvUtilFile* f = OpenForWrite(0);
    int32_t rc = -1;
    void* b = f->ops->pageBuffer(f, 1, &rc);
    (void)f->ops->writePage(f, 1, b);
    raise(SIGKILL);
    _exit(0);
  }
  int wstatus = 0;
  ASSERT_EQ(waitpid(child, &wstatus, 0), child);
  EXPECT_TRUE(WIFSIGNALED(wstatus));
  EXPECT_EQ(CountFiles(tmpDir_), 0);
}

}  // namespace
}  // namespace comm_test
