// The module "plumvex": the grid centrality executor per chunk of source nodes.
#include "gridint.h"
#include "qv/hostglue.h"

QV_DEFINE_QVEXTENT

namespace {

int32_t UnitCompute(ExecMpiUnit* unit) { return GridCentr_UnitCompute(kGridPlumvex, unit); }

int32_t Run(GraphCentr* centr, GraphParms* graphParms, GraphCentrParms* centrParms, GraphThin* thin,
            const int32_t* subgraphOfNode) {
  return GridCentr_Run(kGridPlumvex, centr, graphParms, centrParms, thin, subgraphOfNode);
}

}  // namespace

// The module entry: the first argument is not used; the error sink takes
// the pool's failure.
QV_EXPORT void* plumvex(void* /*argument*/, QvJournal* errSink) {
  return GridCentr_CreateExt(kGridPlumvex, errSink, UnitCompute, Run);
}
