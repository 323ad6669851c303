// Link spooling (see grspool.h).
#include "community/grspool.h"

#include <algorithm>
#include <cstring>

#include "qv/hostglue.h"
#include "qv/qvstatus.h"

namespace {

inline void PutInt(unsigned char* p, int32_t v) { std::memcpy(p, &v, sizeof v); }
inline void PutDouble(unsigned char* p, double v) { std::memcpy(p, &v, sizeof v); }
inline double GetDouble(const unsigned char* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

// ---------------------------------------------------------------- node pages

int32_t groupLinksByNode(QvPool* pool, int32_t nNodes, int32_t nLinks, const int32_t* from, const int32_t* to,
                         CommNodeRefs* out) {
  // Null `from`/`to` are accepted only when there are no links. `out` is zeroed before any
  // allocation, so an early error return leaves it empty.
  if (pool == nullptr || out == nullptr || nNodes < 0 || nLinks < 0 || (nLinks > 0 && (from == nullptr || to == nullptr)))
    return QV_ARGERROR;
  *out = {};
  // Zero-filled with nNodes + 1 entries. Node v's count is kept at v + 1, so the running sum below
  // turns the counts directly into start offsets.
  auto* start = static_cast<int64_t*>(qvmAlloc(pool, sizeof(int64_t) * (static_cast<size_t>(nNodes) + 1), QV_ALLOC_ZERO));
  if (start == nullptr) return QV_NOMEM;
  for (int32_t i = 0; i < nLinks; i++) {
    const int32_t a = from[i], b = to[i];
    // An end out of range stops the count at once and returns QV_ARGERROR. What was allocated so
    // far stays in the caller's pool.
    if (a < 0 || a >= nNodes || b < 0 || b >= nNodes) return QV_ARGERROR;
    // Self links take no entry at either end, so they never reach the node pages.
    if (a == b) continue;
    start[a + 1]++;
    start[b + 1]++;
  }
  int64_t maxCount = 0;
  // Running sum of the counts, taking the largest count on the way. For nodes 0..2 with links
  // (0,1) and (1,2) the counts 1,2,1 become start = 0,1,3,4 and maxCount = 2.
  for (int32_t v = 0; v < nNodes; v++) {
    maxCount = std::max(maxCount, start[v + 1]);
    start[v + 1] += start[v];
  }
  // writeNodePages asks for a page of 16 * maxCount + 16 bytes. Keeping maxCount below INT32_MAX /
  // 16 - 1 lets that size fit in int32.
  if (maxCount > INT32_MAX / 16 - 1) return QV_ARGERROR;  // the page of that node would not be addressable
  // At least one entry, so a graph without non-self links still gets a nonzero allocation.
  auto* refs = static_cast<int32_t*>(qvmAlloc(pool, sizeof(int32_t) * static_cast<size_t>(std::max<int64_t>(start[nNodes], 1)), 0));
  // Per-node write cursors, copied from `start` so that `start` itself stays intact for the
  // caller.
  auto* fill = static_cast<int64_t*>(qvmAlloc(pool, sizeof(int64_t) * (static_cast<size_t>(nNodes) + 1), 0));
  if (refs == nullptr || fill == nullptr) return QV_NOMEM;
  std::memcpy(fill, start, sizeof(int64_t) * (static_cast<size_t>(nNodes) + 1));
  for (int32_t i = 0; i < nLinks; i++) {
    const int32_t a = from[i], b = to[i];
    if (a == b) continue;
    // The sign records which end this node is (positive: from, negative: to). The + 1 gives link 0
    // a sign too.
    refs[fill[a]++] = i + 1;
    refs[fill[b]++] = -(i + 1);
  }
  qvmFree(pool, fill);
  out->start = start;
  out->refs = refs;
  // Fits in int32 because of the bound checked above.
  out->maxCount = static_cast<int32_t>(maxCount);
  return QV_OK;
}

int32_t writeNodePages(QvIop* iop, QvEutil* util, CommSpool* spool, int32_t nNodes, const CommNodeRefs* refs,
                       const int32_t* from, const int32_t* to, const double* weights) {
  // Asks for the size of the largest record plus the page header: 8 bytes of page header, 8 of
  // record head and 16 per entry. For maxCount 3 that is 64 bytes. The page size actually granted
  // is read back below.
  int32_t rc = openUtilForWrite(iop, util, spool, 16 * refs->maxCount + 16);
  if (rc != QV_OK) return rc;
  QvUtilFile* f = spool->file;
  int32_t pageSize = 0;
  if ((rc = f->ops->pageSize(f, &pageSize)) != QV_OK) return rc;
  // Pages are numbered from 1.
  int32_t pageNo = 1;
  unsigned char* page = static_cast<unsigned char*>(f->ops->pageBuffer(f, pageNo, &rc));
  if (page == nullptr) return rc;
  // Each page starts with the int32 record count and 4 unused bytes.
  int64_t used = kSpoolNodeHeader;
  int32_t records = 0;
  for (int32_t v = 0; v < nNodes; v++) {
    const int64_t k = refs->start[v + 1] - refs->start[v];
    const int64_t need = 8 + 16 * k;
    // A record that would overrun the page ends it. The count goes into the header and the page is
    // written, so no record is ever split across pages.
    if (used + need > pageSize) {
      PutInt(page, records);
      if ((rc = f->ops->writePage(f, pageNo, page)) != QV_OK) return rc;
      page = static_cast<unsigned char*>(f->ops->pageBuffer(f, ++pageNo, &rc));
      if (page == nullptr) return rc;
      used = kSpoolNodeHeader;
      records = 0;
    }
    unsigned char* p = page + used;
    PutInt(p, v);
    PutInt(p + 4, static_cast<int32_t>(k));
    p += 8;
    for (int64_t j = refs->start[v]; j < refs->start[v + 1]; j++, p += kSpoolLinkEntry) {
      const int32_t r = refs->refs[j];
      // Decodes the reference. From the from end (r > 0) the other end is to[link]; from the to
      // end it is from[link].
      const int32_t link = (r > 0 ? r : -r) - 1;
      PutInt(p, r > 0 ? to[link] : from[link]);
      // Links written without weights get weight 1.0.
      PutDouble(p + 8, weights != nullptr ? weights[link] : 1.0);
    }
    used += need;
    records++;
  }
  // The last page is always written, so zero nodes still gives one page with a count of 0.
  PutInt(page, records);
  if ((rc = f->ops->writePage(f, pageNo, page)) != QV_OK) return rc;
  // pageSize and pages are what openUtilForRead and SpoolPageReader use for the later pass.
  spool->pageSize = pageSize;
  spool->pages = pageNo;
  // Close flag 0 ends the writing but keeps the file; only closeUtil closes with deletion.
  return f->ops->close(f, 0);
}

int32_t writeLinksIntoUtil(CommSpool* spool, QvIop* iop, QvEutil* util, int32_t nNodes, int32_t nLinks,
                           const int32_t* from, const int32_t* to, const double* weights, int32_t* maxDegree) {
  if (spool == nullptr || iop == nullptr || util == nullptr) return QV_ARGERROR;
  // The grouping arrays live only in this pool and go away with it when the function returns.
  ScopedPool pool("writeLinksIntoUtil");
  if (pool.get() == nullptr) return QV_NOMEM;
  CommNodeRefs refs{};
  int32_t rc = groupLinksByNode(pool.get(), nNodes, nLinks, from, to, &refs);
  if (rc == QV_OK) rc = writeNodePages(iop, util, spool, nNodes, &refs, from, to, weights);
  // The count excludes self links. It is reported only when both steps succeed.
  if (rc == QV_OK && maxDegree != nullptr) *maxDegree = refs.maxCount;
  return rc;
}

// ---------------------------------------------------------------- files

int32_t openUtilForWrite(QvIop* iop, QvEutil* util, CommSpool* spool, int32_t pageSize) {
  if (iop == nullptr || util == nullptr || spool == nullptr || pageSize < 0) return QV_ARGERROR;
  int32_t rc = QV_OK;
  spool->file = iop->createUtilFile(iop, &rc);
  // A null file that came with no failing status is reported as QV_ARGERROR.
  if (spool->file == nullptr) return rc != QV_OK ? rc : QV_ARGERROR;
  int64_t len = 0;
  // The name is recorded in the spool as soon as it exists, so closeUtil can delete it even if a
  // later step here fails.
  if ((rc = util->tempName(util, spool->nameBuf, sizeof spool->nameBuf, &len)) != QV_OK) return rc;
  spool->name = spool->nameBuf;
  spool->nameLength = len;
  QvUtilFile* f = spool->file;
  if ((rc = f->ops->setName(f, spool->name, spool->nameLength)) != QV_OK) return rc;
  QvUtilAttr attr{};
  attr.pageSize = pageSize;
  if ((rc = f->ops->setAttributes(f, &attr)) != QV_OK) return rc;
  if ((rc = f->ops->setAccess(f, QV_UTIL_WRITE, 0, 1, 10, 0, 0)) != QV_OK) return rc;
  return f->ops->open(f);
}

int32_t openUtilForRead(CommSpool* spool) {
  if (spool == nullptr || spool->file == nullptr) return QV_ARGERROR;
  QvUtilFile* f = spool->file;
  // Reading passes the page size recorded when the file was written.
  const int32_t rc = f->ops->setAccess(f, QV_UTIL_READ, 1, 0, 10, 0, spool->pageSize);
  return rc != QV_OK ? rc : f->ops->open(f);
}

int32_t closeUtil(CommSpool* spool, QvEutil* util) {
  if (spool == nullptr) return QV_OK;
  int32_t rc = QV_OK;
  // The file is released even when closing fails. Of the three statuses, the first failure is the
  // one returned.
  if (QvUtilFile* f = spool->file) {
    rc = f->ops->close(f, 1);
    const int32_t r2 = f->ops->release(f);
    if (rc == QV_OK) rc = r2;
  }
  if (spool->name != nullptr && util != nullptr) {
    const int32_t r3 = util->deleteName(util, spool->name, spool->nameLength);
    if (rc == QV_OK) rc = r3;
  }
  spool->file = nullptr;
  spool->name = nullptr;
  spool->nameLength = 0;
  // Resetting the counts lets the same spool be written again.
  spool->pages = spool->pageSize = spool->entrySize = spool->perPage = spool->total = 0;
  return rc;
}

// ---------------------------------------------------------------- entry pages

int32_t SpoolEntryWriter::Begin(QvIop* iop, QvEutil* util, CommSpool* spool, int32_t entrySize) {
  spool_ = spool;
  // Page size 0 takes the file's default; the size granted is read back next.
  int32_t rc = openUtilForWrite(iop, util, spool, 0);
  if (rc != QV_OK) return rc;
  int32_t pageSize = 0;
  if ((rc = spool->file->ops->pageSize(spool->file, &pageSize)) != QV_OK) return rc;
  // A page must hold at least one entry, so perPage is at least 1.
  if (pageSize < entrySize) return QV_ARGERROR;
  spool->pageSize = pageSize;
  spool->entrySize = entrySize;
  // For example, 24-byte entries on a 4096-byte page give 170 entries per page, with 16 bytes left
  // unused.
  spool->perPage = pageSize / entrySize;
  spool->pages = 0;
  spool->total = 0;
  inPage_ = 0;
  // The buffer for page 1 is taken at once, so Finish writes one page even when no entry was
  // added.
  pageNo_ = 1;
  page_ = static_cast<unsigned char*>(spool->file->ops->pageBuffer(spool->file, pageNo_, &rc));
  return page_ != nullptr ? QV_OK : rc;
}

int32_t SpoolEntryWriter::FlushPage() {
  QvUtilFile* f = spool_->file;
  const int32_t rc = f->ops->writePage(f, pageNo_, page_);
  page_ = nullptr;
  // `pages` advances only when the write succeeds.
  if (rc == QV_OK) spool_->pages = pageNo_;
  return rc;
}

unsigned char* SpoolEntryWriter::Next(int32_t* status) {
  // A full page is written only when one more entry is asked for. A page filled exactly by the
  // last entry is therefore written by Finish, and no empty trailing page is made.
  if (inPage_ == spool_->perPage) {
    if ((*status = FlushPage()) != QV_OK) return nullptr;
    page_ = static_cast<unsigned char*>(spool_->file->ops->pageBuffer(spool_->file, ++pageNo_, status));
    if (page_ == nullptr) return nullptr;
    inPage_ = 0;
  }
  unsigned char* p = page_ + static_cast<int64_t>(inPage_) * spool_->entrySize;
  inPage_++;
  // `total` counts every slot handed out. Readers use it to tell how many entries the last page
  // holds.
  spool_->total++;
  *status = QV_OK;
  return p;
}

int32_t SpoolEntryWriter::Finish() {
  const int32_t rc = FlushPage();
  return rc != QV_OK ? rc : spool_->file->ops->close(spool_->file, 0);
}

int32_t writeCommIntoUtil(QvIop* iop, QvEutil* util, CommSpool* spool, const CommEntry* comms,
                          const int32_t* oldComm, int32_t nNew) {
  SpoolEntryWriter w;
  int32_t rc = w.Begin(iop, util, spool, kSpoolCommEntry);
  // The loop stops at the first failing status, which Next leaves in rc.
  for (int32_t j = 0; rc == QV_OK && j < nNew; j++) {
    unsigned char* p = w.Next(&rc);
    if (p == nullptr) break;
    // Entry j is the community of old community number oldComm[j], so the file follows the new
    // numbering.
    const CommEntry& c = comms[oldComm[j]];
    PutDouble(p, c.tot);
    PutDouble(p + 8, c.in);
    PutInt(p + 16, c.size);
  }
  // On failure Finish is skipped; closeUtil still disposes of the file.
  return rc == QV_OK ? w.Finish() : rc;
}

// ---------------------------------------------------------------- readers

int32_t SpoolPageReader::HandBack() {
  // Does nothing when no page is held, so the destructor may call it after a Next that reached the
  // end.
  if (page_ == nullptr) return QV_OK;
  const int32_t rc = spool_->file->ops->handBack(spool_->file, page_);
  page_ = nullptr;
  return rc;
}

int32_t SpoolPageReader::Next(const unsigned char** page) {
  *page = nullptr;
  // The previous page goes back before the next is read, which keeps one buffer in use for the
  // whole pass.
  int32_t rc = HandBack();
  if (rc != QV_OK) return rc;
  if (spool_ == nullptr || spool_->file == nullptr) return QV_ARGERROR;
  // pageNo_ counts the pages read. Once it reaches `pages`, the end is reported as QV_OK with a
  // null page.
  if (pageNo_ >= spool_->pages) return QV_OK;
  page_ = static_cast<const unsigned char*>(spool_->file->ops->readPage(spool_->file, pageNo_ + 1, &rc));
  // A null page that came with no failing status is reported as QV_IOERROR.
  if (page_ == nullptr) return rc != QV_OK ? rc : QV_IOERROR;
  pageNo_++;
  *page = page_;
  return QV_OK;
}

namespace {

// Every entry of an entry file in order: f(index, bytes).
template <typename F>
int32_t ForEachEntry(CommSpool* spool, F&& f) {
  SpoolPageReader reader(spool);
  const unsigned char* page = nullptr;
  int32_t index = 0;
  for (;;) {
    const int32_t rc = reader.Next(&page);
    if (rc != QV_OK || page == nullptr) return rc;
    // Every page but the last is full. For total 400 and perPage 170 there are 3 pages, and the
    // last holds 400 - 2 * 170 = 60 entries. An empty file gives 1 page with 0 entries.
    const int32_t inPage = reader.pageNo() < spool->pages ? spool->perPage
                                                           : spool->total - (spool->pages - 1) * spool->perPage;
    for (int32_t e = 0; e < inPage; e++) f(index++, page + static_cast<int64_t>(e) * spool->entrySize);
  }
}

}  // namespace

int32_t readCommFromUtil(CommSpool* spool, QvEutil* util, QvPool* pool, CommArena* arena, double** tot,
                         double** in, int32_t** size) {
  // The array length comes from the writer's entry count.
  const size_t n = static_cast<size_t>(spool->total);
  *tot = static_cast<double*>(CommArena_Alloc(pool, arena, sizeof(double) * n, false));
  *in = static_cast<double*>(CommArena_Alloc(pool, arena, sizeof(double) * n, false));
  *size = static_cast<int32_t*>(CommArena_Alloc(pool, arena, sizeof(int32_t) * n, false));
  // The file is opened for reading only when all three arrays were allocated.
  int32_t rc = (*tot != nullptr && *in != nullptr && *size != nullptr) ? openUtilForRead(spool) : QV_NOMEM;
  if (rc == QV_OK) {
    double* t = *tot;
    double* i = *in;
    int32_t* s = *size;
    rc = ForEachEntry(spool, [&](int32_t j, const unsigned char* p) {
      t[j] = GetDouble(p);
      i[j] = GetDouble(p + 8);
      s[j] = Spool_ReadInt(p + 16);
    });
  }
  // The file is closed and deleted whatever happened. A read failure takes precedence over a close
  // failure.
  const int32_t rc2 = closeUtil(spool, util);
  return rc != QV_OK ? rc : rc2;
}

int32_t readLinksFromUtil(CommSpool* spool, QvEutil* util, QvPool* pool, CommArena* arena, int32_t** from,
                          int32_t** to, double** weight) {
  const size_t n = static_cast<size_t>(spool->total);
  *from = static_cast<int32_t*>(CommArena_Alloc(pool, arena, sizeof(int32_t) * n, false));
  *to = static_cast<int32_t*>(CommArena_Alloc(pool, arena, sizeof(int32_t) * n, false));
  *weight = static_cast<double*>(CommArena_Alloc(pool, arena, sizeof(double) * n, false));
  int32_t rc = (*from != nullptr && *to != nullptr && *weight != nullptr) ? openUtilForRead(spool) : QV_NOMEM;
  if (rc == QV_OK) {
    int32_t* f = *from;
    int32_t* t = *to;
    double* w = *weight;
    // Link entry layout: from at offset 0, to at offset 4, weight at offset 8.
    rc = ForEachEntry(spool, [&](int32_t j, const unsigned char* p) {
      f[j] = Spool_ReadInt(p);
      t[j] = Spool_ReadInt(p + 4);
      w[j] = GetDouble(p + 8);
    });
  }
  const int32_t rc2 = closeUtil(spool, util);
  return rc != QV_OK ? rc : rc2;
}
