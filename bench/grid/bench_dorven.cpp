// Per-cluster grid centrality (dorven) at chunk sizes the statement does not
// offer: the front end always cuts 200 cluster ids a chunk, so 1,000 clusters
// make 5 chunks and 4 units can be at most 2.5 times faster than one. This
// runs the module's run directly, on the executor's threads backend, with
// 1 and 4 units at 200 and at 25 ids a chunk, checks that every run gives
// the bits of the single-process by-cluster driver, and prints real times
// and the ratios.
//
//   bench_dorven [clusters 1000] [cluster size 100] [links per cluster 400]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "gridint.h"
#include "kernel/qvk.h"
#include "qv/hostglue.h"
#include "velmar/velapi.h"

static int32_t g_units = 1;
extern "C" __attribute__((visibility("default"))) int32_t QvHost_GridDefaults(int32_t* units, int32_t* backend,
                                                                             int32_t* /*unitTimeout*/) {
  *units = g_units;
  *backend = QV_MPIEX_BACKEND_THREADS;
  return 0;
}

namespace {

double Seconds(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

bool SameBits(const GraphCentr* a, const GraphCentr* b) {
  for (int32_t k = GridCentr_NextResultKind(kGridDorven, a, 0); k < kGridDorven.complete;
       k = GridCentr_NextResultKind(kGridDorven, a, k))
    if (std::memcmp(GridKind_Array(a, kGridDorven.kinds[k]), GridKind_Array(b, kGridDorven.kinds[k]),
                    static_cast<size_t>(GridKind_Bytes(kGridDorven.kinds[k], a->n, a->m))) != 0)
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int32_t clusters = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int32_t size = argc > 2 ? std::atoi(argv[2]) : 100;
  const int32_t perCluster = argc > 3 ? std::atoi(argv[3]) : 400;
  Host_SetKernel(qvk::Kernel());
  auto* ext = static_cast<VelmarExt*>(qvk::Kernel()->qvExtLoad(u"velmar", 6, nullptr));
  if (ext == nullptr) {
    std::fprintf(stderr, "bench_dorven: the engine could not be loaded\n");
    return 1;
  }
  VelmarInst* inst = ext->VelmarExt_CreateInstance(ext, nullptr, 0, 0);
  const GraphApi* g = inst->api->graphApi;
  const GraphCentrApi* c = inst->api->centrApi;
  int32_t st = 0;
  GraphParms* gp = g->QVGR_GraphParms_Create(inst, &st);
  (void)g->QVGR_GraphParms_SetInt(gp, GRAPHPARMS_LINKWEIGHTS, 1);
  const int32_t n = clusters * size;
  GraphThin* thin = g->QVGR_GraphThin_Create2(gp, n, clusters * perCluster, &st);
  std::mt19937 rng(1);
  std::vector<int32_t> sub(static_cast<size_t>(n));
  for (int32_t k = 0; k < clusters; ++k) {
    std::uniform_int_distribution<int32_t> node(k * size, (k + 1) * size - 1);
    for (int32_t i = 0; i < size; ++i) sub[static_cast<size_t>(k * size + i)] = k;
    for (int32_t l = 0; l < perCluster; ++l)
      (void)g->QVGR_GraphThin_AddLink(thin, node(rng), node(rng), 1 + static_cast<double>(rng() % 9), 1);
  }
  GraphCentrParms p{};  // the defaults keep the minimum subgraph size
  (void)c->QVGR_GraphCentrParms_SetDefaults(&p);
  p.logLevel = 0;
  p.degreeOut = p.closeWt = p.closeUnwt = p.betweenWt = p.betweenUnwt = p.influenceWt = p.influenceUnwt = 1;
  p.clusterCoef = p.pageRankWt = p.pageRankUnwt = p.eigenWt = p.eigenUnwt = 1;

  GraphCentr* want = c->QVGR_GraphCentr_Create(inst, n, thin->numLinks, 0, &p, &st);
  auto t0 = std::chrono::steady_clock::now();
  (void)c->QVGR_GraphCentr_CalcCentralityDecomp2(inst, thin, gp, want, &p, 0, sub.data(), 0, nullptr);
  std::printf("%d clusters of %d nodes, %d links; every centrality by cluster\n", clusters, size, thin->numLinks);
  std::printf("  %-26s %8.3f s\n", "engine, one thread", Seconds(t0));
  int status = 0;
  for (int32_t chunk : {200, 25}) {
    double one = 0;
    for (int32_t units : {1, 4}) {
      g_units = units;
      GraphCentrParms q = p;
      q.chunkSizeGraphs = chunk;
      GraphCentr* got = c->QVGR_GraphCentr_Create(inst, n, thin->numLinks, 0, &q, &st);
      t0 = std::chrono::steady_clock::now();
      const int32_t rc = GridCentr_Run(kGridDorven, got, gp, &q, thin, sub.data());
      const double t = Seconds(t0);
      if (rc != 0 || !SameBits(want, got)) {
        std::printf("  chunk %d, %d units: rc 0x%08X or results differ\n", chunk, units, static_cast<unsigned>(rc));
        status = 1;
      }
      if (units == 1) one = t;
      char label[64];
      std::snprintf(label, sizeof label, "dorven %d units, %d a chunk", units, chunk);
      std::printf("  %-26s %8.3f s  %d chunks  1 unit/this %5.2f\n", label, t,
                  GridCentr_NumChunks(clusters, chunk), one / t);
      (void)c->QVGR_GraphCentr_Free(got);
    }
  }
  (void)inst->api->VelmarInst_Destroy(inst);
  (void)qvExtRelease(ext);
  return status;
}
