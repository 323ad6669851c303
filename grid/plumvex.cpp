// The module "plumvex": the grid centrality executor per chunk of source nodes.
#include "gridint.h"
#include "qv/hostglue.h"

GRIDCENTR_MODULE(plumvex, kGridPlumvex)
