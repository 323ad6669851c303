// The steps every engine parameter object shares: creating the record in the
// environment's pool, SetPtr ids 0 (pool) and 1 (LogHandler), and int and
// double options read from one constexpr table per family (id, field offset,
// accepted range). A family adds rows to its table, not code:
//
//   constexpr ParmIntOption kFooInts[] = {
//       {kFooParmAlgorithm, offsetof(GraphFooParms, algorithm), 0, 2},
//   };
//   int32_t QVGR_GraphFooParms_SetInt(GraphFooParms* p, int32_t id, int32_t v) {
//     return p != nullptr ? Parm_SetInt(p, p->env, kFooInts, id, v) : QV_ARGERROR;
//   }
//
// An unknown id, a value out of range or a refused pointer gives QV_ARGERROR,
// printed at level 4 through the environment's LogHandler (Parm_ArgError);
// families whose setters must stay silent pass report = false.
#ifndef VELMAR_GRPARMTAB_H
#define VELMAR_GRPARMTAB_H

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

#include "qv/hostglue.h"
#include "qv/qvstatus.h"
#include "base/grenv.h"
#include "velmar/loghandler.h"

// SetPtr ids every parameter object shares.
inline constexpr int32_t kParmPtrPool = 0;
inline constexpr int32_t kParmPtrLogHandler = 1;

struct ParmIntOption {
  int32_t id;
  size_t offset;  // of the int32_t field in the record
  int32_t min;
  int32_t max;
};

// A row whose value is taken as given (the readers interpret it).
constexpr ParmIntOption Parm_AnyInt(int32_t id, size_t offset) { return {id, offset, INT32_MIN, INT32_MAX}; }

struct ParmDblOption {
  int32_t id;
  size_t offset;  // of the double field in the record
  double min;
  double max;
};

// QV_ARGERROR, printed at level 4 when `report` is set.
inline int32_t Parm_ArgError(EngineEnv* env, bool report = true) {
  return report ? Env_ReportStatus(env, LOG_LEVEL_ERROR, QV_ARGERROR) : QV_ARGERROR;
}

// A zeroed record of type T from the environment's pool with its env set
// (T's first member is `EngineEnv* env`); status QV_ARGERROR without a pool,
// QV_NOMEM when the pool refuses.
template <typename T>
T* Parm_Create(EngineEnv* env, int32_t* status) {
  int32_t rc = QV_OK;
  T* parms = nullptr;
  if (env == nullptr || env->pool == nullptr) {
    rc = QV_ARGERROR;
  } else {
    parms = static_cast<T*>(qvmAlloc(env->pool, sizeof(T), QV_ALLOC_ZERO));
    if (parms != nullptr)
      parms->env = env;
    else
      rc = QV_NOMEM;
  }
  if (status != nullptr) *status = rc;
  return parms;
}

// Frees a record made by Parm_Create; null ignored.
template <typename T>
int32_t Parm_Free(T* parms) {
  if (parms != nullptr) Env_Free(parms->env, parms);
  return QV_OK;
}

// SetPtr id 0 replaces the pool of the shared environment (null refused: every
// later allocation would fail), id 1 the LogHandler (null silences).
inline int32_t Parm_SetEnvPtr(EngineEnv* env, int32_t id, void* ptr, bool report = true) {
  if (env == nullptr) return QV_ARGERROR;
  switch (id) {
    case kParmPtrPool:
      if (ptr == nullptr) return Parm_ArgError(env, report);
      env->pool = static_cast<QvPool*>(ptr);
      return QV_OK;
    case kParmPtrLogHandler:
      env->log = static_cast<LogHandler*>(ptr);
      return QV_OK;
    default:
      return Parm_ArgError(env, report);
  }
}

template <typename Opt>
const Opt* Parm_Find(std::span<const Opt> table, int32_t id) {
  for (const Opt& o : table)
    if (o.id == id) return &o;
  return nullptr;
}

template <typename F>
F* Parm_Field(void* record, size_t offset) {
  return reinterpret_cast<F*>(static_cast<char*>(record) + offset);
}

template <typename T>
int32_t Parm_SetInt(T* parms, EngineEnv* env, std::span<const ParmIntOption> table, int32_t id, int32_t value,
                    bool report = true) {
  if (parms == nullptr || env == nullptr) return QV_ARGERROR;
  const ParmIntOption* o = Parm_Find(table, id);
  if (o == nullptr || value < o->min || value > o->max) return Parm_ArgError(env, report);
  *Parm_Field<int32_t>(parms, o->offset) = value;
  return QV_OK;
}

template <typename T>
int32_t Parm_GetInt(const T* parms, EngineEnv* env, std::span<const ParmIntOption> table, int32_t id,
                    int32_t* status, bool report = true) {
  int32_t rc = QV_ARGERROR;
  int32_t value = 0;
  if (parms != nullptr && env != nullptr) {
    if (const ParmIntOption* o = Parm_Find(table, id)) {
      value = *Parm_Field<const int32_t>(const_cast<T*>(parms), o->offset);
      rc = QV_OK;
    } else {
      rc = Parm_ArgError(env, report);
    }
  }
  if (status != nullptr) *status = rc;
  return value;
}

// NaN is out of every range.
template <typename T>
int32_t Parm_SetDouble(T* parms, EngineEnv* env, std::span<const ParmDblOption> table, int32_t id, double value,
                       bool report = true) {
  if (parms == nullptr || env == nullptr) return QV_ARGERROR;
  const ParmDblOption* o = Parm_Find(table, id);
  if (o == nullptr || !(value >= o->min && value <= o->max)) return Parm_ArgError(env, report);
  *Parm_Field<double>(parms, o->offset) = value;
  return QV_OK;
}

template <typename T>
double Parm_GetDouble(const T* parms, EngineEnv* env, std::span<const ParmDblOption> table, int32_t id,
                      int32_t* status, bool report = true) {
  int32_t rc = QV_ARGERROR;
  double value = 0.0;
  if (parms != nullptr && env != nullptr) {
    if (const ParmDblOption* o = Parm_Find(table, id)) {
      value = *Parm_Field<const double>(const_cast<T*>(parms), o->offset);
      rc = QV_OK;
    } else {
      rc = Parm_ArgError(env, report);
    }
  }
  if (status != nullptr) *status = rc;
  return value;
}

#endif
