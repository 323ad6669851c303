/*
** Status codes shared by the host and every module.
**
** A status is a 32-bit integer: 0 is success, values with the top bit set are
** failures. The host's own statuses live in 0x803FC000..0x803FFFFF; the
** engine raises catalogue message n as the status 0x82FFF000 + n. A few
** positive values are informational and count as success where noted.
*/
#ifndef QV_QVSTATUS_H
#define QV_QVSTATUS_H

#include <stdint.h>

#define QV_OK                  0
#define QV_NOMEM               ((int32_t)0x803FC002u) /* out of memory */
#define QV_ARGERROR            ((int32_t)0x803FC003u) /* invalid argument, unknown id, missing object */
#define QV_NOTIMPL             ((int32_t)0x803FC004u) /* operation not provided */
#define QV_PENDING             ((int32_t)0x803FC006u) /* grid wait not finished */
#define QV_NOOBJECT            ((int32_t)0x803FC009u) /* no kernel or null object */
#define QV_BUFTOOSMALL         ((int32_t)0x803FC0C9u) /* buffer too small; needed length reported */
#define QV_MSGNOTFOUND         ((int32_t)0x803FC0DDu) /* no such message number */
#define QV_IOERROR             ((int32_t)0x803FC0E0u) /* file could not be opened, read or written */
#define QV_NOTFOUND            ((int32_t)0x803FC0E1u) /* module or named object not found */

/* Transcoding warnings: a character was replaced (U+FFFD). Both count as success. */
#define QV_TRANSCODE_WARN1     ((int32_t)0x803FE808u)
#define QV_TRANSCODE_WARN2     ((int32_t)0x803FE813u)

/* The session encoding query answers with this when the default encoding is in
** force; it counts as success (encoding 0 is then meant). */
#define QV_NLS_DEFAULTENC      ((int32_t)0x003FE801)

/* Associative-map (qveaa) statuses. */
#define QVEAA_DUP              1  /* key already present */
#define QVEAA_NOMEM            2  /* the map's out of memory */
#define QVEAA_NOTFOUND         3
#define QVEAA_BADKEY           4  /* key longer than the map's key length */
#define QVEAA_ITERLOCK         5  /* map changed during an iteration */

/* Engine statuses: catalogue message n raised as a status. */
#define QVEGR_MSG(n)           ((int32_t)(0x82FFF000u + (uint32_t)(n)))
#define QVEGR_MSG_BASE         ((int32_t)0x82FFF000u)
#define QVEGR_NOTINIT          QVEGR_MSG(503)  /* missing initialisation (registration) */
#define QVEGR_ADDLINK_FAILED   QVEGR_MSG(504)
#define QVEGR_ADDLINK_DUPLINK  QVEGR_MSG(507)  /* soft: builders reset it to 0 */
#define QVEGR_UNDIRECTED_ONLY  QVEGR_MSG(511)
#define QVEGR_UNIONFIND_DIRECTED QVEGR_MSG(514)
#define QVEGR_INSTANCE_FAILED  QVEGR_MSG(1002)
/* A shortest path reached 1e20, the length that stands for no path. Not in
** the catalogue: the engine prints its own text where a LogHandler is at
** hand and returns QV_ARGERROR instead (GraphPath_ReportLimit). */
#define QVEGR_PATH_LIMIT       QVEGR_MSG(600)

/* Encodings known to the host's NLS service. */
#define QV_ENC_DEFAULT         0
#define QV_ENC_UTF8            20   /* the session encoding on this host */
#define QV_ENC_UTF16LE         25   /* the engine's text form */

#endif
