// The module "dorven": the grid centrality executor per subgraph of a cluster partition.
#include "gridint.h"
#include "qv/hostglue.h"

GRIDCENTR_MODULE(dorven, kGridDorven)
