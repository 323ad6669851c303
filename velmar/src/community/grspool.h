// Link spooling: the community solver's utility files (qviop, qveutil).
//
// Three page formats, little-endian, bytes that carry nothing written as 0:
// - node pages (the input network): int32 record count, 4 bytes, then node
//   records: int32 node id, int32 k, k entries of 16 bytes (int32 other end,
//   4 bytes, double weight). Every node has a record, in ascending id; a link
//   with two different ends is listed at both ends in input order; self
//   links are not listed; a record never spans two pages.
// - community pages: 24-byte entries (double tot, double in, int32 size, 4
//   bytes), no header.
// - link pages: 16-byte entries (int32 from, int32 to, double weight).
// For the entry formats perPage = floor(pageSize / entrySize), every page
// but the last is full and an empty file still has one (empty) page.
//
// Every reader goes through SpoolPageReader: pages 1 to `pages` in order,
// each handed back before the next is read, one buffer for the whole pass.
#ifndef VELMAR_GRSPOOL_H
#define VELMAR_GRSPOOL_H

#include <cstdint>
#include <cstring>

#include "community/grarena.h"
#include "qv/qvext.h"
#include "qv/qvstatus.h"

struct CommSpool {
  char* name;          // the file name qveutil made (in nameBuf), or null
  int64_t nameLength;
  QvUtilFile* file;    // or null
  int32_t pages;       // pages written
  int32_t pageSize;    // bytes
  int32_t entrySize;   // 16 or 24; not used for node pages
  int32_t perPage;     // entries per page
  int32_t total;       // entries written
  char nameBuf[1024];
};

// One community entry of the solver (also the community page entry).
struct CommEntry {
  int32_t size;  // network nodes
  double tot;    // summed strength of the members
  double in;     // inner weight counted twice
};

// One link entry of a node page, as it lies in the page.
struct SpoolLinkEntry {
  int32_t other;
  int32_t unused;
  double weight;
};
static_assert(sizeof(SpoolLinkEntry) == 16);

inline constexpr int32_t kSpoolNodeHeader = 8;
inline constexpr int32_t kSpoolCommEntry = 24;
inline constexpr int32_t kSpoolLinkEntry = 16;

// Reference lists of the links by node: node i's references are
// refs[start[i] .. start[i + 1]), i + 1 at the from end of link i and
// -(i + 1) at its to end, in link order; self links are left out.
struct CommNodeRefs {
  int64_t* start;  // nNodes + 1
  int32_t* refs;
  int32_t maxCount;
};

// Groups the links by node in `pool`. QV_ARGERROR for an end outside
// 0 .. nNodes - 1, QV_NOMEM when the pool refuses.
[[nodiscard]] int32_t groupLinksByNode(QvPool* pool, int32_t nNodes, int32_t nLinks, const int32_t* from,
                                       const int32_t* to, CommNodeRefs* out);
// Writes the node pages of the grouped links (page size requested: 16 x the
// largest count + 16) and closes the writing.
[[nodiscard]] int32_t writeNodePages(QvIop* iop, QvEutil* util, CommSpool* spool, int32_t nNodes,
                                     const CommNodeRefs* refs, const int32_t* from, const int32_t* to,
                                     const double* weights);
// groupLinksByNode and writeNodePages in a pool "writeLinksIntoUtil"; the
// largest count is the largest degree.
[[nodiscard]] int32_t writeLinksIntoUtil(CommSpool* spool, QvIop* iop, QvEutil* util, int32_t nNodes,
                                         int32_t nLinks, const int32_t* from, const int32_t* to,
                                         const double* weights, int32_t* maxDegree);

// A new utility file, named and open for writing (page size requested, 0 for
// the default). What was made is left in the spool for closeUtil.
[[nodiscard]] int32_t openUtilForWrite(QvIop* iop, QvEutil* util, CommSpool* spool, int32_t pageSize);
[[nodiscard]] int32_t openUtilForRead(CommSpool* spool);
// Closes the file with deletion, frees it and deletes the name; the spool is
// cleared. The first failing status is returned; null or empty spool: 0.
int32_t closeUtil(CommSpool* spool, QvEutil* util);

// Writes fixed-size entries into a new utility file, a page whenever
// perPage entries are in it; Finish writes the last page and closes the
// writing.
class SpoolEntryWriter {
 public:
  [[nodiscard]] int32_t Begin(QvIop* iop, QvEutil* util, CommSpool* spool, int32_t entrySize);
  // Room for the next entry (entrySize bytes, zero), or null with the status.
  [[nodiscard]] unsigned char* Next(int32_t* status);
  [[nodiscard]] int32_t Finish();

 private:
  [[nodiscard]] int32_t FlushPage();
  CommSpool* spool_ = nullptr;
  unsigned char* page_ = nullptr;
  int32_t inPage_ = 0;
  int32_t pageNo_ = 0;
};

// community entries of the kept communities (comms[oldComm[j]] for new node j).
[[nodiscard]] int32_t writeCommIntoUtil(QvIop* iop, QvEutil* util, CommSpool* spool, const CommEntry* comms,
                                        const int32_t* oldComm, int32_t nNew);
// Reads the community pages into tot, in and size arrays of `total` entries
// from the arena; the file is closed (and deleted) in every case.
[[nodiscard]] int32_t readCommFromUtil(CommSpool* spool, QvEutil* util, QvPool* pool, CommArena* arena,
                                       double** tot, double** in, int32_t** size);
// Reads the link pages into from, to and weight arrays of `total` entries
// from the arena; the file is closed (and deleted) in every case.
[[nodiscard]] int32_t readLinksFromUtil(CommSpool* spool, QvEutil* util, QvPool* pool, CommArena* arena,
                                        int32_t** from, int32_t** to, double** weight);

// One pass over the pages of an open-for-reading spool: Next hands back the
// previous page and reads the next one; at the end it returns 0 and a null
// page. The last page is handed back by the destructor.
class SpoolPageReader {
 public:
  explicit SpoolPageReader(CommSpool* spool) : spool_(spool) {}
  ~SpoolPageReader() { HandBack(); }
  SpoolPageReader(const SpoolPageReader&) = delete;
  SpoolPageReader& operator=(const SpoolPageReader&) = delete;
  [[nodiscard]] int32_t Next(const unsigned char** page);
  int32_t pageNo() const { return pageNo_; }

 private:
  int32_t HandBack();
  CommSpool* spool_;
  const unsigned char* page_ = nullptr;
  int32_t pageNo_ = 0;
};

inline int32_t Spool_ReadInt(const unsigned char* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Calls f(node, k, entries) for every node record of the node pages, in page
// order; a nonzero status of f or of a page read ends the pass with it.
template <typename F>
[[nodiscard]] int32_t Spool_ForEachNode(CommSpool* spool, F&& f) {
  SpoolPageReader reader(spool);
  const unsigned char* page = nullptr;
  for (;;) {
    int32_t rc = reader.Next(&page);
    if (rc != QV_OK) return rc;
    if (page == nullptr) return QV_OK;
    const int32_t records = Spool_ReadInt(page);
    const unsigned char* p = page + kSpoolNodeHeader;
    for (int32_t r = 0; r < records; r++) {
      const int32_t node = Spool_ReadInt(p);
      const int32_t k = Spool_ReadInt(p + 4);
      const auto* entries = reinterpret_cast<const SpoolLinkEntry*>(p + 8);
      rc = f(node, k, entries);
      if (rc != QV_OK) return rc;
      p += 8 + static_cast<int64_t>(k) * kSpoolLinkEntry;
    }
  }
}

#endif
