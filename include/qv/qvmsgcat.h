/*
** The engine's message catalogue "calvisk", as offered by the module ostmer.
**
** The entry export `ostmer`(argument, errSink) returns a MsgCatalog: an
** extension object (QvExtHeader) allocated from the module's own pool
** "QVMsg Pool", which Destroy releases together with the object. The data is
** constant; every operation is safe from any thread.
**
** Message n is raised by the engine as the status 0x82FFF000 + n. Texts are
** NUL-terminated UTF-16 printf formats; a signature holds one letter per
** printf argument, in order: f the int width of a "%*s", s a UTF-16 string,
** i a 32-bit int, d a double; the empty string for none. Number 0 is the
** catalogue's header text.
**
** Statuses: QV_NOOBJECT for a null object (Next returns it sign-extended),
** QV_MSGNOTFOUND for a number the catalogue does not hold (text out null).
*/
#ifndef QV_QVMSGCAT_H
#define QV_QVMSGCAT_H

#include <stddef.h>
#include <stdint.h>

#include "qvext.h"
#include "qvkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QV_MSGCAT_TAG 0x6F76656Eu   /* the 32-bit tag at offset 0 */

typedef struct MsgCatalog MsgCatalog;

struct MsgCatalog {
  QvExtHeader header;   /* tag in hostWord0; versions 3,2,1 and 1,1,1; moduleWord = entry argument */
  QvPool*     pool;     /* 0x48 "QVMsg Pool", holds the object itself */
  /* 0x50: text (and, when `signature` is not null, signature) of message `number`. */
  int32_t (*Lookup)(MsgCatalog* cat, int32_t number, const char16_t** text, const char** signature);
  /* 0x58: the next catalogued number after `number`, 0 after the last or for an unknown number. */
  int64_t (*Next)(MsgCatalog* cat, int32_t number);
};

typedef MsgCatalog* (*MsgCatalogEntryFn)(void* argument, QvJournal* errSink);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(offsetof(MsgCatalog, header) == 0x00);
static_assert(offsetof(MsgCatalog, pool) == 0x48);
static_assert(offsetof(MsgCatalog, Lookup) == 0x50);
static_assert(offsetof(MsgCatalog, Next) == 0x58);
static_assert(sizeof(MsgCatalog) == 0x60);
#endif

#endif
