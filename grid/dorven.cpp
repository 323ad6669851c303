// The module "dorven": the grid centrality executor per subgraph of a cluster partition.
#include "gridint.h"
#include "qv/hostglue.h"

QV_DEFINE_QVEXTENT

namespace {

int32_t UnitCompute(ExecMpiUnit* unit) { return GridCentr_UnitCompute(kGridDorven, unit); }

int32_t Run(GraphCentr* centr, GraphParms* graphParms, GraphCentrParms* centrParms, GraphThin* thin,
            const int32_t* subgraphOfNode) {
  return GridCentr_Run(kGridDorven, centr, graphParms, centrParms, thin, subgraphOfNode);
}

}  // namespace

// The module entry: the first argument is not used; the error sink takes
// the pool's failure.
QV_EXPORT void* dorven(void* /*argument*/, QvJournal* errSink) {
  return GridCentr_CreateExt(kGridDorven, errSink, UnitCompute, Run);
}
