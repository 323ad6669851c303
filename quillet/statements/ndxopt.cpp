// The option readers of a parsed statement (see ndxopt.h).
#include "statements/ndxopt.h"

#include "call/ndxconv.h"

const QvOptSlot* Nodrix_OptSlot(const QvStmt* stmt, int32_t slot) {
  // A slot beyond the statement's area and a slot the user did not set both read as null, so every
  // reader falls back to its default.
  if (stmt == nullptr || stmt->slots == nullptr || slot < 0 || slot >= stmt->slotCount) return nullptr;
  const QvOptSlot* s = &stmt->slots[slot];
  return s->set ? s : nullptr;
}

int32_t Nodrix_OptInt(const QvStmt* stmt, int32_t slot, int32_t dflt) {
  const QvOptSlot* s = Nodrix_OptSlot(stmt, slot);
  return s ? Nodrix_DoubleToInt(s->v.number) : dflt;
}

QvDataSet* Nodrix_OptDataSet(const QvStmt* stmt, int32_t slot) {
  const QvOptSlot* s = Nodrix_OptSlot(stmt, slot);
  return s ? static_cast<QvDataSet*>(s->v.handle) : nullptr;
}

bool Nodrix_OptFlag(const QvStmt* stmt, int32_t bit) {
  if (stmt == nullptr || stmt->flags == nullptr || bit < 0 || bit / 8 >= stmt->flagBytes) return false;
  // Bits count from the most significant bit of each byte: bit 0 is 0x80 of byte 0, and bit 9 is
  // 0x40 of byte 1.
  return (stmt->flags[bit / 8] & (0x80u >> (bit % 8))) != 0;
}
