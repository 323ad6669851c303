// The option readers of a parsed statement: a slot that was not given (or
// lies beyond the statement's option area) leaves the default.
#ifndef NODRIX_QUILLET_NDXOPT_H
#define NODRIX_QUILLET_NDXOPT_H

#include <cstdint>

#include "qv/qvproc.h"

// Slot `slot` when it was given, else null.
const QvOptSlot* Nodrix_OptSlot(const QvStmt* stmt, int32_t slot);
// A number or keyword choice, truncated toward zero (and held to the int32
// range); `dflt` when not given.
int32_t Nodrix_OptInt(const QvStmt* stmt, int32_t slot, int32_t dflt);
// A data set given in the slot, else null.
QvDataSet* Nodrix_OptDataSet(const QvStmt* stmt, int32_t slot);
// True when flag bit `bit` of the statement is set.
bool Nodrix_OptFlag(const QvStmt* stmt, int32_t bit);

#endif
