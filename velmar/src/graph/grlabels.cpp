// Node labels (see grlabels.h).
#include "graph/grlabels.h"

#include <cstring>

#include "base/grenv.h"

namespace {

// Warnings for a label registered a second time: the text one takes the UTF-16 length and text,
// the number one the double, and each is followed by the kept id and the refused id.
constexpr int32_t kMsgDuplicateText = QVEGR_MSG(500);
constexpr int32_t kMsgDuplicateNumber = QVEGR_MSG(501);

// Writes the status only where the caller gave a place for it, and hands the value back.
int32_t Set(int32_t* status, int32_t value) {
  if (status) *status = value;
  return value;
}

bool Usable(const GraphNodeLabels* labels, const void* label) {
  // The check every lookup and registration shares: without the object, the label or its map there
  // is nothing to ask, and callers answer QV_ARGERROR.
  return labels != nullptr && label != nullptr && labels->map != nullptr;
}

// Grows the label array to hold `id`: the larger of twice the capacity and
// id + 1, the new slots zero-filled. The one growth rule of both ways of
// registration.
int32_t Reserve(GraphNodeLabels* labels, int32_t id) {
  if (id < labels->capacity) return QV_OK;
  int64_t cap = 2 * static_cast<int64_t>(labels->capacity);
  // The doubling is done in 64 bits so that a capacity near INT32_MAX cannot overflow. For
  // example, capacity 4 and id 9: doubling gives 8, which is below 10, so the array grows to 10
  // slots and slots 4..9 are zeroed.
  if (cap < static_cast<int64_t>(id) + 1) cap = static_cast<int64_t>(id) + 1;
  auto* grown = static_cast<void**>(
      qvmRealloc(labels->env->pool, labels->labels, sizeof(void*) * static_cast<size_t>(cap), 0));
  if (grown == nullptr) return QV_NOMEM;
  // Only the slots beyond the old capacity are cleared, because the realloc keeps the old
  // pointers. Store relies on a null slot meaning the id has no label.
  std::memset(grown + labels->capacity, 0, sizeof(void*) * static_cast<size_t>(cap - labels->capacity));
  labels->labels = grown;
  labels->capacity = static_cast<int32_t>(cap);
  return QV_OK;
}

// Stores a copy of the label at `id` (the text with its terminator, or the 8
// bytes of the number) and enters it into the map.
int32_t Store(GraphNodeLabels* labels, const void* label, int32_t keyLen, int32_t id) {
  int32_t rc = Reserve(labels, id);
  if (rc != QV_OK) return rc;
  // A number copies exactly 8 bytes. A text gets keyLen + 1 zero-filled bytes, so the keyLen bytes
  // copied below stay NUL-terminated by the fill.
  const size_t bytes = labels->type == GRAPH_LABEL_NUMBER ? 8 : static_cast<size_t>(keyLen) + 1;
  auto* copy = static_cast<char*>(qvmAlloc(labels->env->pool, bytes, QV_ALLOC_ZERO));
  if (copy == nullptr) return QV_NOMEM;
  std::memcpy(copy, label, static_cast<size_t>(keyLen));
  // The map is entered before the array is touched, so a refused insert leaves the array as it was
  // and only the new copy is released.
  rc = labels->map->ops->insert(labels->map, id, copy, keyLen);
  if (rc != 0) {
    Env_Free(labels->env, copy);
    return rc;
  }
  // A different label registered at an id that already held one replaces it
  // in the array (the map keeps its own key bytes; the old label still
  // resolves to the id).
  if (labels->labels[id] != nullptr) Env_Free(labels->env, labels->labels[id]);
  labels->labels[id] = copy;
  return QV_OK;
}

}  // namespace

int32_t GraphNodeLabels_KeyLength(const GraphNodeLabels* labels, const void* label) {
  if (labels->type == GRAPH_LABEL_NUMBER) return 8;
  const int32_t max = labels->labelLength > 0 ? labels->labelLength : 0;
  // For example, with labelLength 4, "ab" gives 2 and "abcdef" gives 4. Labels that share their
  // first labelLength bytes therefore share one key.
  const void* end = std::memchr(label, 0, static_cast<size_t>(max));
  return end != nullptr ? static_cast<int32_t>(static_cast<const char*>(end) - static_cast<const char*>(label)) : max;
}

GraphNodeLabels* GraphNodeLabels_Create(EngineEnv* env, int32_t capacity, int32_t labelLength, int32_t type,
                                        int32_t* status) {
  // Text labels need a positive labelLength because it sizes the map key and both work buffers;
  // number labels ignore it.
  if (env == nullptr || env->pool == nullptr || capacity < 0 || (type == GRAPH_LABEL_TEXT && labelLength <= 0)) {
    Set(status, QV_ARGERROR);
    return nullptr;
  }
  auto* labels = static_cast<GraphNodeLabels*>(qvmAlloc(env->pool, sizeof(GraphNodeLabels), QV_ALLOC_ZERO));
  if (labels == nullptr) {
    Set(status, QV_NOMEM);
    return nullptr;
  }
  labels->env = env;
  labels->capacity = capacity;
  labels->labelLength = labelLength;
  labels->type = type;
  int32_t rc = QV_OK;
  if (env->eaa != nullptr) {
    const int32_t keyLen = type == GRAPH_LABEL_TEXT ? labelLength : 8;
    // Without a qveaa the map stays null and creation fails below as QV_NOMEM; the map's own
    // status in rc is not passed on.
    labels->map = env->eaa->createMap(env->eaa, "qveaa_map", keyLen, 4, env->mapContext, &rc);
  }
  bool ok = labels->map != nullptr;
  ok = ok && (labels->labels = static_cast<void**>(
                  qvmAlloc(env->pool, sizeof(void*) * static_cast<size_t>(capacity), QV_ALLOC_ZERO))) != nullptr;
  if (ok && type == GRAPH_LABEL_TEXT) {
    const size_t bytes = sizeof(char16_t) * static_cast<size_t>(labelLength);
    ok = (labels->work1 = static_cast<char16_t*>(qvmAlloc(env->pool, bytes, QV_ALLOC_ZERO))) != nullptr &&
         (labels->work2 = static_cast<char16_t*>(qvmAlloc(env->pool, bytes, QV_ALLOC_ZERO))) != nullptr;
  }
  // Every failure up to here is reported as QV_NOMEM, and the partly built object goes through the
  // ordinary release.
  if (!ok) {
    QVGR_GraphNodeLabels_Free(labels);
    Set(status, QV_NOMEM);
    return nullptr;
  }
  if (type != GRAPH_LABEL_NUMBER) {
    labels->transcoder = Transcoder_Create(env, &rc);
    // On a transcoder failure the object is still returned, so the caller must release it.
    if (rc != QV_OK) {
      Set(status, rc);
      return labels;
    }
  }
  Set(status, QV_OK);
  return labels;
}

GraphNodeLabels* QVGR_GraphNodeLabels_Create(VelmarInst* inst, int32_t capacity, int32_t labelLength, int32_t type,
                                             int32_t* status) {
  return GraphNodeLabels_Create(Velmar_Env(inst), capacity, labelLength, type, status);
}

int32_t QVGR_GraphNodeLabels_Free(GraphNodeLabels* labels) {
  if (labels == nullptr) return QV_OK;
  EngineEnv* env = labels->env;
  if (labels->map != nullptr) labels->map->ops->release(labels->map);
  if (labels->labels != nullptr) {
    for (int32_t i = 0; i < labels->capacity; ++i) Env_Free(env, labels->labels[i]);
    Env_Free(env, labels->labels);
  }
  Transcoder_Free(labels->transcoder);
  Env_Free(env, labels->work1);
  Env_Free(env, labels->work2);
  Env_Free(env, labels);
  return QV_OK;
}

int32_t GraphNodeLabels_Lookup(GraphNodeLabels* labels, const void* label, int32_t* id) {
  *id = -1;
  if (!Usable(labels, label)) return QV_ARGERROR;
  const int32_t* value = labels->map->ops->lookup(labels->map, label, GraphNodeLabels_KeyLength(labels, label));
  if (value != nullptr) *id = *value;
  return QV_OK;
}

int32_t QVGR_GraphNodeLabels_GetNodeId(GraphNodeLabels* labels, const void* label, int32_t* status) {
  int32_t id = -1;
  Set(status, GraphNodeLabels_Lookup(labels, label, &id));
  return id;
}

int32_t GraphNodeLabels_ToUtf16(GraphNodeLabels* labels, const void* label, int32_t which, const char16_t** text,
                                int32_t* length) {
  // which 0 selects work1 and any other value selects work2. A number-label object has neither
  // buffer, so the call gives QV_ARGERROR with an empty text.
  char16_t* buf = which == 0 ? labels->work1 : labels->work2;
  *text = buf;
  *length = 0;
  if (buf == nullptr) return QV_ARGERROR;
  return Transcoder_Convert(labels->transcoder, static_cast<const char*>(label),
                            GraphNodeLabels_KeyLength(labels, label), buf, length);
}

int32_t QVGR_GraphNodeLabels_AddNode(GraphNodeLabels* labels, const void* label, int32_t id) {
  // Refusing INT32_MAX keeps the counter, which may become this id, below the bound LookupOrInsert
  // checks.
  if (!Usable(labels, label) || id < 0 || id == INT32_MAX) return QV_ARGERROR;
  int32_t existing = -1;
  int32_t rc = GraphNodeLabels_Lookup(labels, label, &existing);
  if (rc != QV_OK) return rc;
  // A known label keeps its first id and gets only the warning, with result QV_OK even when `id`
  // differs. A negative transcoding status is returned instead.
  if (existing >= 0) {
    LogHandler* log = labels->env->log;
    if (labels->type == GRAPH_LABEL_NUMBER) {
      double value;
      std::memcpy(&value, label, 8);
      if (log != nullptr) log->PrintMsg(log, LOG_LEVEL_WARNING, kMsgDuplicateNumber, value, existing, id);
    } else {
      const char16_t* text = nullptr;
      int32_t len = 0;
      rc = GraphNodeLabels_ToUtf16(labels, label, 0, &text, &len);
      if (rc < 0) return rc;
      if (log != nullptr) log->PrintMsg(log, LOG_LEVEL_WARNING, kMsgDuplicateText, len, text, existing, id);
    }
    return QV_OK;
  }
  rc = Store(labels, label, GraphNodeLabels_KeyLength(labels, label), id);
  if (rc != QV_OK) return rc;
  // The counter holds the highest id: adding 5 and then 2 leaves it at 5.
  if (id > labels->counter) labels->counter = id;
  return QV_OK;
}

void** QVGR_GraphNodeLabels_GetLabels(GraphNodeLabels* labels) {
  return labels != nullptr ? labels->labels : nullptr;
}

int32_t GraphNodeLabels_LookupOrInsert(GraphNodeLabels* labels, const void* label, int32_t* id) {
  int32_t rc = GraphNodeLabels_Lookup(labels, label, id);
  // A failed lookup or a found id ends here; only an unseen label is stored.
  if (rc != QV_OK || *id >= 0) return rc;
  if (labels->counter == INT32_MAX) return QV_ARGERROR;
  rc = Store(labels, label, GraphNodeLabels_KeyLength(labels, label), labels->counter);
  if (rc != QV_OK) return rc;
  *id = labels->counter++;
  return QV_OK;
}

int32_t GraphNodeLabels_LookupOrInsertPair(GraphNodeLabels* labels, const void* fromLabel, const void* toLabel,
                                           int32_t* fromId, int32_t* toId) {
  *toId = -1;
  // Lookup has already set fromId to -1 on failure, and toId was reset above, so a failed from
  // label leaves both outputs -1.
  int32_t rc = GraphNodeLabels_LookupOrInsert(labels, fromLabel, fromId);
  return rc != QV_OK ? rc : GraphNodeLabels_LookupOrInsert(labels, toLabel, toId);
}

int32_t GraphNodeLabels_LookupPair(GraphNodeLabels* labels, const void* fromLabel, const void* toLabel,
                                   int32_t* fromId, int32_t* toId) {
  *toId = -1;
  int32_t rc = GraphNodeLabels_Lookup(labels, fromLabel, fromId);
  return rc != QV_OK ? rc : GraphNodeLabels_Lookup(labels, toLabel, toId);
}
