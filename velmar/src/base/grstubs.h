// Operations of the families the engine does not provide yet. Each does
// nothing: a creator returns null with QV_NOTIMPL in its status out, an
// operation returns QV_NOTIMPL, a getter 0 or null. The declarations are
// grouped by family; a family that is built moves its block into its own
// header and defines the real functions in its source file, and its block
// in grstubs.cpp goes away.
#ifndef VELMAR_GRSTUBS_H
#define VELMAR_GRSTUBS_H

#include <cstdint>

#include "velmar/velapi.h"

// ---- GraphApi: derived graphs and exports: grderive.h

// ---- GraphLayoutApi: grlayout.h

// ---- GenArpackApi: genarpack.h, greigen.h

// ---- GraphSummaryApi: grsummary.h

// ---- GenMatrixApi: genmatrix.h, grderive.h

// ---- GraphShortPathApi: grpath.h

// ---- GraphLinearAssignApi: grassign.h (dense and graph forms), grlapcore.h (sparse core)

// ---- GraphCommApi: grcomm.h

// ---- GraphCentrApi: centrality by subgraph
int32_t QVGR_GraphCentr_CalcCentralityDecomp2(VelmarInst* inst, GraphThin* thin, GraphParms* graphParms, GraphCentr* centr, GraphCentrParms* parms, int32_t directed, const int32_t* clusterOfNode, int32_t count, const int32_t* ids);

// ---- GraphKCoreApi: grkcore.h

// ---- GraphTransClApi: grclosure.h

// ---- GraphCliqueApi: grclique.h

// ---- GraphCycleApi: grcycle.h

// ---- GraphMCFApi: grmcf.h, grmcflp.h (constraint-matrix entries)

// ---- GraphMSTApi: grmst.h

#endif
