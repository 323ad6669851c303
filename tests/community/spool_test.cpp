// The spool's page formats byte for byte, and round trips of the entry pages.
#include <cstring>
#include <vector>

#include "comm_fixture.h"

namespace comm_test {
namespace {

// Little-endian page image builder.
struct Image {
  std::vector<unsigned char> bytes;
  explicit Image(size_t n) : bytes(n, 0) {}
  void Int(size_t at, int32_t v) { std::memcpy(&bytes[at], &v, 4); }
  void Dbl(size_t at, double v) { std::memcpy(&bytes[at], &v, 8); }
};

class SpoolTest : public CommFixture {
 protected:
  // Every page of an open-for-reading spool, as written.
  std::vector<std::vector<unsigned char>> Pages(CommSpool* spool) {
    std::vector<std::vector<unsigned char>> out;
    SpoolPageReader reader(spool);
    const unsigned char* page = nullptr;
    while (reader.Next(&page) == QV_OK && page != nullptr) out.emplace_back(page, page + spool->pageSize);
    return out;
  }
  // Node pages of the links, written and reopened for reading.
  int32_t Write(CommSpool* spool, int32_t n, const std::vector<int32_t>& from, const std::vector<int32_t>& to,
                const std::vector<double>* w, int32_t* maxDegree) {
    int32_t rc = writeLinksIntoUtil(spool, iop_, util_, n, static_cast<int32_t>(from.size()), from.data(), to.data(),
                                    w ? w->data() : nullptr, maxDegree);
    return rc == QV_OK ? openUtilForRead(spool) : rc;
  }
};

TEST_F(SpoolTest, NodePagesOfASmallNetwork) {
  ScopedEnv page("NODRIX_UTIL_PAGE_SIZE", "16");
  CommSpool spool{};
  // (0,1) weight 2, (1,2) weight 1; node 3 has only a self link.
  const std::vector<int32_t> from = {0, 1, 3}, to = {1, 2, 3};
  const std::vector<double> w = {2.0, 1.0, 5.0};
  int32_t maxDegree = -1;
  ASSERT_EQ(Write(&spool, 4, from, to, &w, &maxDegree), 0);
  EXPECT_EQ(maxDegree, 2);
  EXPECT_EQ(spool.pageSize, 48);  // 16 x 2 + 16 requested, above the default
  // Records: node 0 (24 bytes), node 1 (40), node 2 (24) with node 3 (8).
  const auto pages = Pages(&spool);
  ASSERT_EQ(spool.pages, 3);
  ASSERT_EQ(pages.size(), 3u);
  Image p1(48), p2(48), p3(48);
  p1.Int(0, 1), p1.Int(8, 0), p1.Int(12, 1), p1.Int(16, 1), p1.Dbl(24, 2.0);
  p2.Int(0, 1), p2.Int(8, 1), p2.Int(12, 2), p2.Int(16, 0), p2.Dbl(24, 2.0), p2.Int(32, 2), p2.Dbl(40, 1.0);
  p3.Int(0, 2), p3.Int(8, 2), p3.Int(12, 1), p3.Int(16, 1), p3.Dbl(24, 1.0), p3.Int(32, 3), p3.Int(36, 0);
  EXPECT_EQ(pages[0], p1.bytes);
  EXPECT_EQ(pages[1], p2.bytes);
  EXPECT_EQ(pages[2], p3.bytes);
  EXPECT_EQ(closeUtil(&spool, util_), 0);

  // The same network in one large page, no weights (1.0 written).
  ScopedEnv big("NODRIX_UTIL_PAGE_SIZE", "4096");
  ASSERT_EQ(Write(&spool, 3, {0, 1}, {1, 2}, nullptr, &maxDegree), 0);
  const auto one = Pages(&spool);
  ASSERT_EQ(one.size(), 1u);
  Image q(4096);
  q.Int(0, 3);
  q.Int(8, 0), q.Int(12, 1), q.Int(16, 1), q.Dbl(24, 1.0);
  q.Int(32, 1), q.Int(36, 2), q.Int(40, 0), q.Dbl(48, 1.0), q.Int(56, 2), q.Dbl(64, 1.0);
  q.Int(72, 2), q.Int(76, 1), q.Int(80, 1), q.Dbl(88, 1.0);
  EXPECT_EQ(one[0], q.bytes);
  int32_t seen = 0;
  EXPECT_EQ(Spool_ForEachNode(&spool, [&](int32_t node, int32_t k, const SpoolLinkEntry* e) {
              EXPECT_EQ(node, seen++);
              if (node == 1) {
                EXPECT_EQ(k, 2);
                EXPECT_EQ(e[1].other, 2);
              }
              return QV_OK;
            }),
            0);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(closeUtil(&spool, util_), 0);
}

TEST_F(SpoolTest, PageSizeFollowsTheLargestDegree) {
  ScopedEnv page("NODRIX_UTIL_PAGE_SIZE", "64");
  std::vector<int32_t> from, to;
  for (int32_t i = 1; i <= 1000; i++) from.push_back(0), to.push_back(i);
  CommSpool spool{};
  int32_t maxDegree = 0;
  ASSERT_EQ(Write(&spool, 1001, from, to, nullptr, &maxDegree), 0);
  EXPECT_EQ(maxDegree, 1000);
  EXPECT_EQ(spool.pageSize, 16016);
  // Node 0 fills its page to the last byte; the others pack 16016 / 24 to a page.
  const auto pages = Pages(&spool);
  ASSERT_EQ(static_cast<int32_t>(pages.size()), spool.pages);
  EXPECT_EQ(Spool_ReadInt(pages[0].data()), 1);
  EXPECT_EQ(Spool_ReadInt(pages[1].data()), (16016 - 8) / 24);
  EXPECT_EQ(closeUtil(&spool, util_), 0);

  // An end outside the network is refused before anything is written.
  EXPECT_EQ(writeLinksIntoUtil(&spool, iop_, util_, 2, 1, std::vector<int32_t>{0}.data(),
                               std::vector<int32_t>{2}.data(), nullptr, &maxDegree),
            QV_ARGERROR);
  EXPECT_EQ(closeUtil(&spool, util_), 0);
}

TEST_F(SpoolTest, EntryPagesRoundTrip) {
  ScopedEnv page("NODRIX_UTIL_PAGE_SIZE", "64");
  // Ten link entries: four to a page, three pages, the last with two.
  CommSpool spool{};
  SpoolEntryWriter w;
  ASSERT_EQ(w.Begin(iop_, util_, &spool, kSpoolLinkEntry), 0);
  for (int32_t i = 0; i < 10; i++) {
    int32_t rc = -1;
    unsigned char* p = w.Next(&rc);
    ASSERT_NE(p, nullptr);
    std::memcpy(p, &i, 4);
    const int32_t to = 100 + i;
    std::memcpy(p + 4, &to, 4);
    const double wt = 0.5 * i;
    std::memcpy(p + 8, &wt, 8);
  }
  ASSERT_EQ(w.Finish(), 0);
  EXPECT_EQ(spool.perPage, 4);
  EXPECT_EQ(spool.pages, 3);
  EXPECT_EQ(spool.total, 10);
  ASSERT_EQ(openUtilForRead(&spool), 0);
  const auto pages = Pages(&spool);
  ASSERT_EQ(pages.size(), 3u);
  Image last(64);
  last.Int(0, 8), last.Int(4, 108), last.Dbl(8, 4.0), last.Int(16, 9), last.Int(20, 109), last.Dbl(24, 4.5);
  EXPECT_EQ(pages[2], last.bytes);
  EXPECT_EQ(closeUtil(&spool, util_), 0);

  // Link pages read back into arrays; community pages likewise.
  CommArena arena{};
  for (int32_t n : {0, 10}) {
    ASSERT_EQ(w.Begin(iop_, util_, &spool, kSpoolLinkEntry), 0);
    for (int32_t i = 0; i < n; i++) {
      int32_t rc = -1;
      unsigned char* p = w.Next(&rc);
      const int32_t v[2] = {i, 2 * i};
      std::memcpy(p, v, 8);
      const double wt = i + 0.25;
      std::memcpy(p + 8, &wt, 8);
    }
    ASSERT_EQ(w.Finish(), 0);
    EXPECT_EQ(spool.pages, 1 + (n > 0 ? 2 : 0));
    int32_t *f = nullptr, *t = nullptr;
    double* wt = nullptr;
    ASSERT_EQ(readLinksFromUtil(&spool, util_, pool_, &arena, &f, &t, &wt), 0);
    for (int32_t i = 0; i < n; i++) {
      EXPECT_EQ(f[i], i);
      EXPECT_EQ(t[i], 2 * i);
      EXPECT_EQ(wt[i], i + 0.25);
    }
  }
  std::vector<CommEntry> comms = {{3, 1.5, 0.5}, {1, 2.0, 0.0}, {7, 9.0, 4.0}};
  const std::vector<int32_t> oldComm = {2, 0, 1, 2, 0};
  ASSERT_EQ(writeCommIntoUtil(iop_, util_, &spool, comms.data(), oldComm.data(), 5), 0);
  EXPECT_EQ(spool.entrySize, 24);
  EXPECT_EQ(spool.perPage, 2);
  EXPECT_EQ(spool.pages, 3);
  double *tot = nullptr, *in = nullptr;
  int32_t* size = nullptr;
  ASSERT_EQ(readCommFromUtil(&spool, util_, pool_, &arena, &tot, &in, &size), 0);
  for (int32_t j = 0; j < 5; j++) {
    EXPECT_EQ(tot[j], comms[oldComm[j]].tot);
    EXPECT_EQ(in[j], comms[oldComm[j]].in);
    EXPECT_EQ(size[j], comms[oldComm[j]].size);
  }
  EXPECT_EQ(spool.file, nullptr);
  checkBalance_ = false;  // the arena keeps its chunks until the pool goes
}

// A failing page read ends the pass with the host's status; the file is
// still removed by closeUtil.
TEST_F(SpoolTest, FailingPageReadEndsThePass) {
  ScopedEnv page("NODRIX_UTIL_PAGE_SIZE", "16");
  ScopedEnv fail("NODRIX_UTIL_FAIL_PAGE", "5");  // four pages written, the first read fails
  CommSpool spool{};
  int32_t maxDegree = 0;
  ASSERT_EQ(Write(&spool, 4, {0, 1, 2}, {1, 2, 3}, nullptr, &maxDegree), 0);
  EXPECT_EQ(spool.pages, 4);
  EXPECT_EQ(Spool_ForEachNode(&spool, [](int32_t, int32_t, const SpoolLinkEntry*) { return QV_OK; }), QV_IOERROR);
  EXPECT_EQ(closeUtil(&spool, util_), 0);
}

}  // namespace
}  // namespace comm_test
