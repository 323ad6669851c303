// Node labels: a map from labels to node ids 0..n-1 and back, on a qveaa map.
//
// A label is text (a NUL-terminated byte string in the session encoding, at
// most `labelLength` bytes count) or a number (the 8 bytes of a double, so
// 0.0 and -0.0 differ). Two ways to register, one per run: explicit ids
// (GraphNodeLabels_AddNode; the counter is then the highest registered id)
// or lookup-or-insert (an unseen label gets the counter as its id; the
// counter is then the number of labels seen). The object owns its copies of
// the labels; GetLabels lends the array of copies indexed by id.
#ifndef VELMAR_GRLABELS_H
#define VELMAR_GRLABELS_H

#include <cstdint>

#include "base/grlog.h"
#include "velmar/velapi.h"

enum GraphLabelType : int32_t {
  GRAPH_LABEL_TEXT = 1,
  GRAPH_LABEL_NUMBER = 2,
};

struct GraphNodeLabels {
  EngineEnv*  env;
  int32_t     capacity;     // label slots
  int32_t     labelLength;  // bytes of a text label
  int32_t     counter;
  int32_t     type;         // 1 text, 2 number
  void**      labels;       // copy per id, null where none
  char16_t*   work1;        // labelLength units each (text labels): labels shown in messages
  char16_t*   work2;
  QvEaaMap*   map;          // "qveaa_map": label bytes -> id
  Transcoder* transcoder;   // every type but 2
};

// The record, its map, transcoder (type != 2), zero-filled label array and
// work buffers (type 1). Null with QV_NOMEM on an allocation or map failure;
// a transcoder failure returns the object with the transcoder's status.
GraphNodeLabels* GraphNodeLabels_Create(EngineEnv* env, int32_t capacity, int32_t labelLength, int32_t type,
                                        int32_t* status);
GraphNodeLabels* QVGR_GraphNodeLabels_Create(VelmarInst* inst, int32_t capacity, int32_t labelLength, int32_t type,
                                             int32_t* status);
int32_t QVGR_GraphNodeLabels_Free(GraphNodeLabels* labels);  // null-safe
// Registers `label` with `id`. A known label keeps its first id: warning 500
// (text) or 501 (number) at level 3, result 0. QV_ARGERROR for a null object,
// label or map, or an id < 0 or >= INT32_MAX.
int32_t QVGR_GraphNodeLabels_AddNode(GraphNodeLabels* labels, const void* label, int32_t id);
void** QVGR_GraphNodeLabels_GetLabels(GraphNodeLabels* labels);
// The label's id, or -1: unknown (status 0), failure (the map's status), or
// QV_ARGERROR for a null object, label or map.
int32_t QVGR_GraphNodeLabels_GetNodeId(GraphNodeLabels* labels, const void* label, int32_t* status);

// Lookup of one label: its id or -1; status 0 or QV_ARGERROR.
[[nodiscard]] int32_t GraphNodeLabels_Lookup(GraphNodeLabels* labels, const void* label, int32_t* id);
// Lookup-or-insert of one label: an unseen label gets the counter as its id,
// its copy is stored, it enters the map and the counter grows by 1.
[[nodiscard]] int32_t GraphNodeLabels_LookupOrInsert(GraphNodeLabels* labels, const void* label, int32_t* id);
// Both ends of a link, the from label resolved (and inserted) before the to
// label is looked at, so "Z" to "Z" names one node.
[[nodiscard]] int32_t GraphNodeLabels_LookupOrInsertPair(GraphNodeLabels* labels, const void* fromLabel,
                                                         const void* toLabel, int32_t* fromId, int32_t* toId);
// Both ends looked up; -1 for an unknown label.
[[nodiscard]] int32_t GraphNodeLabels_LookupPair(GraphNodeLabels* labels, const void* fromLabel, const void* toLabel,
                                                 int32_t* fromId, int32_t* toId);

// Key length of a label: its text length (at most labelLength) or 8.
int32_t GraphNodeLabels_KeyLength(const GraphNodeLabels* labels, const void* label);
// A text label transcoded to UTF-16 into work buffer `which` (0 or 1), for messages.
[[nodiscard]] int32_t GraphNodeLabels_ToUtf16(GraphNodeLabels* labels, const void* label, int32_t which,
                                              const char16_t** text, int32_t* length);

#endif
