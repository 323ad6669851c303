/*
** The host grid executor "qvmpiex" (QvMpiEx), as its clients and units see it.
**
** A client module (a grid executor such as dorven or plumvex) loads "qvmpiex"
** by name, fills an ExecMpiParms with the defaults (ExecMpiGetParms), names
** itself and its client state, and runs:
**
**   ExecMpiInitalize -> ExecMpiNumUnits -> ExecMpiStart ->
**   ExecMpiWait (again while QV_PENDING) -> ExecMpiGetStats -> ExecMpiFinish -> release
**
** Between ExecMpiStart and the end of the last ExecMpiWait the executor calls
** the client module's callbacks (ExecMpiClientModule, loaded by the same name
** on the client) one at a time, and on every unit it loads the module by that
** name from the host's module directory and calls its unit compute with that
** unit's context (ExecMpiUnit).
**
** Order the modules rely on: the broadcast is fetched once from the send
** callback (unit -1) up to its empty piece and handed to every unit before
** its first chunk message; one unit's chunk message (id piece, then empty
** piece) is fetched whole before another's, and the id piece is copied before
** the next call; the receive callback gets one unit's result pieces back to
** back, never an empty terminator; no callback after the last ExecMpiWait.
**
** Backends (ExecMpiParms.backend): threads (each unit a host thread of the
** client's process) or mpi (each unit a `nodrix-unit` process, spawned per
** run or one of the other ranks of the job). Statuses are those of
** qvstatus.h; a run whose units did not all finish their work never ends
** with 0. Releasing the executor object tears down a run still in progress.
*/
#ifndef QV_QVMPIEX_H
#define QV_QVMPIEX_H

#include <stddef.h>
#include <stdint.h>

#include "qvext.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- parameters */

#define QV_MPIEX_BACKEND_THREADS 0
#define QV_MPIEX_BACKEND_MPI     1

/* The parameter block (240 bytes). ExecMpiGetParms fills every field with the
** defaults: the backend, numProcesses and unitTimeout from the host's command
** line (--grid-backend, --grid-units, --grid-timeout; absent: threads, one
** unit per core and 60 seconds). */
typedef struct ExecMpiParms {
  int32_t         size;                 /*   0 set to 240 */
  int32_t         reserved0;            /*   4 */
  void*           clientState;          /*   8 handed back to the client callbacks */
  const char16_t* moduleName;           /*  16 the client module, loaded on every unit */
  int64_t         moduleNameLen;        /*  24 in UTF-16 units */
  int32_t         backend;              /*  32 QV_MPIEX_BACKEND_* */
  int32_t         reserved1;            /*  36 */
  int32_t         unitTimeout;          /*  40 mpi: seconds a unit may go unheard before it is lost */
  unsigned char   reserved2[168];       /*  44 */
  int32_t         numProcesses;         /* 212 number of units */
  int32_t         maxProcessesPerHost;  /* 216 */
  int32_t         maxThreadsPerProcess; /* 220 */
  unsigned char   reserved3[16];        /* 224 */
} ExecMpiParms;

/* ---------------------------------------------------------------- statistics */

/* Phases, in the order of the time arrays. */
enum {
  QV_MPIEX_INITIALIZING = 0, /* ExecMpiInitalize on the client (spawn included) */
  QV_MPIEX_RUNNING,          /* client: ExecMpiStart to the end of the run */
  QV_MPIEX_PROCESSING,       /* units: unit compute less its receives and sends */
  QV_MPIEX_GETFROMCLIENT,    /* units: receiving from the client */
  QV_MPIEX_SENDTOCLIENT,     /* units: sending to the client */
  QV_MPIEX_GETFROMUNIT,      /* client: receiving results and handing them to the client */
  QV_MPIEX_SENDTOUNIT,       /* client: fetching pieces from the client and sending them */
  QV_MPIEX_ATBARRIER,        /* client: waiting for the units with nothing to do */
  QV_MPIEX_PHASES
};

/* Run statistics (192 bytes), in microseconds: CPU from each process's (a
** thread unit: its thread's) CPU clock, real time from the monotonic clock;
** unit phases are summed over the units. */
typedef struct ExecMpiStats {
  int32_t  size;                        /*   0 set to 192 by the caller */
  int32_t  reserved;                    /*   4 */
  uint64_t cpu[QV_MPIEX_PHASES];        /*   8 */
  uint64_t real[QV_MPIEX_PHASES];       /*  72 */
  uint64_t bytesGetFromClient;          /* 136 received by the units */
  uint64_t bytesSendToClient;           /* 144 sent by the units */
  uint64_t bytesBetweenUnits;           /* 152 always 0: units never talk */
  uint64_t minCpuProcessing;            /* 160 per unit */
  uint64_t maxCpuProcessing;            /* 168 */
  uint64_t minRealProcessing;           /* 176 */
  uint64_t maxRealProcessing;           /* 184 */
} ExecMpiStats;

/* ---------------------------------------------------------------- layouts */

/* A layout descriptor is a sequence of 4-byte items: element count (1 in a
** field item, 0 in the markers), 0, flags, type. It describes how a piece is
** built; pieces travel as they lie in memory on the sending side. */
typedef struct ExecMpiLayout {
  uint8_t count;
  uint8_t zero;
  uint8_t flags;
  uint8_t type;
} ExecMpiLayout;

#define QV_MPILAYOUT_INT32   3
#define QV_MPILAYOUT_DOUBLE  5
#define QV_MPILAYOUT_POINTER 8
#define QV_MPILAYOUT_BEGIN   9
#define QV_MPILAYOUT_END     10
#define QV_MPILAYOUT_UNITID  27   /* unit id and status fields of a result header */

/* Element type codes of ExecMpiUnitOps.elementLayout. */
#define QV_MPIELEM_DOUBLE 0
#define QV_MPIELEM_INT32  4

/* Journal channels of ExecMpiUnitOps.journalLine. */
#define QV_MPIJNL_COMPUTE 16
#define QV_MPIJNL_SEND    32
#define QV_MPIJNL_RECEIVE 64

/* ---------------------------------------------------------------- unit context */

typedef struct ExecMpiUnit ExecMpiUnit;

/*
** The unit context, handed to the unit compute on a unit and to the client
** callbacks on the client. Slots not listed are reserved (null).
**
** recvPiece reads the next piece of the current message: source -1 the
** broadcast, the unit's own id its chunk message. *len is the expected length
** in bytes; a piece of another length fails the receive (QV_ARGERROR). With
** *buf null the executor supplies the buffer (give it back with
** freeRecvBuffer), else the piece is copied into *buf. A piece sent through
** sendPiece is copied or sent before the call returns.
*/
typedef struct ExecMpiUnitOps {
  int32_t (*isComputeUnit)(ExecMpiUnit* u);                          /*  0 non-zero on a unit */
  void*   (*clientState)(ExecMpiUnit* u);                            /*  1 the client state (client) */
  void    (*unitStarted)(ExecMpiUnit* u);                            /*  2 called once after slot 0 */
  int32_t (*unitId)(ExecMpiUnit* u);                                 /*  3 0 .. numUnits-1 */
  uint8_t (*abortRequested)(ExecMpiUnit* u);                         /*  4 non-zero: stop and send totals */
  /* 5: adds a line (len UTF-16 units) to the text of the unit's failure,
  ** which the client's log prints with the unit's status when the unit
  ** compute returns one that is not 0 (a unit passes its engine's error
  ** messages on this way); a no-op on the client. */
  void    (*failureText)(ExecMpiUnit* u, const char16_t* text, int32_t len);
  void*   reserved6;                                                 /*  6 */
  void    (*beginRecv)(ExecMpiUnit* u, int32_t first);               /*  7 first: broadcast expected */
  int32_t (*recvPiece)(ExecMpiUnit* u, int32_t source, void** buf, int64_t* len, const ExecMpiLayout* layout,
                       int64_t count);                               /*  8 */
  void    (*endRecv)(ExecMpiUnit* u);                                /*  9 */
  void    (*freeRecvBuffer)(ExecMpiUnit* u, void* buf);              /* 10 */
  void*   reserved11;                                                /* 11 */
  void*   reserved12;                                                /* 12 */
  void    (*beginSend)(ExecMpiUnit* u);                              /* 13 */
  int32_t (*sendPiece)(ExecMpiUnit* u, const void* buf, int64_t len, const ExecMpiLayout* layout,
                       int64_t count);                               /* 14 */
  void    (*endSend)(ExecMpiUnit* u);                                /* 15 */
  void*   reserved16;                                                /* 16 */
  void*   reserved17;                                                /* 17 */
  const ExecMpiLayout* (*elementLayout)(ExecMpiUnit* u, int32_t typeCode); /* 18 */
  void*   reserved19;                                                /* 19 */
  /* 20: formats a line with the kernel's UTF-16 printf (NUL-terminated
  ** format); written to the unit's journal file when the host's switch
  ** NODRIX_GRID_JOURNAL names a directory, else dropped; returns 0. */
  int32_t (*journalLine)(ExecMpiUnit* u, int32_t level, int32_t channel, const char16_t* fmt, ...);
} ExecMpiUnitOps;

struct ExecMpiUnit {
  const ExecMpiUnitOps* ops;
};

/* ---------------------------------------------------------------- client module */

/* What the executor uses of the client module it loads by name: the common
** extension header, then these three slots. */
typedef struct ExecMpiClientModule {
  QvExtHeader header;
  int32_t (*UnitCompute)(ExecMpiUnit* unit);                                        /* 0x48 */
  /* Hands out one piece per call for `unit` (-1: the broadcast); an empty
  ** piece (null, 0) ends a message. */
  int32_t (*ClientSend)(ExecMpiUnit* ctx, int32_t unit, void** buf, int64_t* len); /* 0x50 */
  /* Takes one piece of a unit's result message; a non-zero status fails the run. */
  int32_t (*ClientRecv)(ExecMpiUnit* ctx, void* data, int64_t len);               /* 0x58 */
} ExecMpiClientModule;

/* ---------------------------------------------------------------- the executor */

typedef struct QvMpiEx QvMpiEx;

struct QvMpiEx {
  QvExtHeader header;
  int32_t (*ExecMpiGetParms)(QvMpiEx* ex, ExecMpiParms* parms);                    /* 0x48 defaults */
  /* Prepares the units (threads, or spawned/world processes) and loads the
  ** client module; zero units, a missing module or a failed spawn fail it. */
  int32_t (*ExecMpiInitalize)(QvMpiEx* ex, ExecMpiParms* parms, int32_t flags);    /* 0x50 */
  int32_t (*ExecMpiNumUnits)(QvMpiEx* ex);                                         /* 0x58 */
  int32_t (*ExecMpiStart)(QvMpiEx* ex);                                            /* 0x60 */
  /* QV_PENDING while the run goes on after timeoutMs (-1: until it ends), else
  ** the run's final status (the same on every later call). */
  int32_t (*ExecMpiWait)(QvMpiEx* ex, int32_t timeoutMs);                          /* 0x68 */
  int32_t (*ExecMpiGetStats)(QvMpiEx* ex, ExecMpiStats* stats);                    /* 0x70 */
  int32_t (*ExecMpiFinish)(QvMpiEx* ex);                                           /* 0x78 */
  /* The unit side of the mpi backend, run by the nodrix-unit program: serves
  ** every run the client sends until it is told to end; returns the exit
  ** status of the program. */
  int32_t (*ExecMpiServeUnit)(QvMpiEx* ex, int32_t argc, char** argv);             /* 0x80 */
};

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(ExecMpiParms) == 240);
static_assert(offsetof(ExecMpiParms, size) == 0);
static_assert(offsetof(ExecMpiParms, clientState) == 8);
static_assert(offsetof(ExecMpiParms, moduleName) == 16);
static_assert(offsetof(ExecMpiParms, moduleNameLen) == 24);
static_assert(offsetof(ExecMpiParms, backend) == 32);
static_assert(offsetof(ExecMpiParms, unitTimeout) == 40);
static_assert(offsetof(ExecMpiParms, numProcesses) == 212);
static_assert(offsetof(ExecMpiParms, maxProcessesPerHost) == 216);
static_assert(offsetof(ExecMpiParms, maxThreadsPerProcess) == 220);

static_assert(sizeof(ExecMpiStats) == 192);
static_assert(offsetof(ExecMpiStats, cpu) == 8);
static_assert(offsetof(ExecMpiStats, real) == 72);
static_assert(offsetof(ExecMpiStats, bytesGetFromClient) == 136);
static_assert(offsetof(ExecMpiStats, bytesSendToClient) == 144);
static_assert(offsetof(ExecMpiStats, bytesBetweenUnits) == 152);
static_assert(offsetof(ExecMpiStats, minCpuProcessing) == 160);
static_assert(offsetof(ExecMpiStats, maxCpuProcessing) == 168);
static_assert(offsetof(ExecMpiStats, minRealProcessing) == 176);
static_assert(offsetof(ExecMpiStats, maxRealProcessing) == 184);

static_assert(sizeof(ExecMpiLayout) == 4);

static_assert(offsetof(ExecMpiUnitOps, isComputeUnit) == 0 * 8);
static_assert(offsetof(ExecMpiUnitOps, clientState) == 1 * 8);
static_assert(offsetof(ExecMpiUnitOps, unitStarted) == 2 * 8);
static_assert(offsetof(ExecMpiUnitOps, unitId) == 3 * 8);
static_assert(offsetof(ExecMpiUnitOps, abortRequested) == 4 * 8);
static_assert(offsetof(ExecMpiUnitOps, failureText) == 5 * 8);
static_assert(offsetof(ExecMpiUnitOps, beginRecv) == 7 * 8);
static_assert(offsetof(ExecMpiUnitOps, recvPiece) == 8 * 8);
static_assert(offsetof(ExecMpiUnitOps, endRecv) == 9 * 8);
static_assert(offsetof(ExecMpiUnitOps, freeRecvBuffer) == 10 * 8);
static_assert(offsetof(ExecMpiUnitOps, beginSend) == 13 * 8);
static_assert(offsetof(ExecMpiUnitOps, sendPiece) == 14 * 8);
static_assert(offsetof(ExecMpiUnitOps, endSend) == 15 * 8);
static_assert(offsetof(ExecMpiUnitOps, elementLayout) == 18 * 8);
static_assert(offsetof(ExecMpiUnitOps, journalLine) == 20 * 8);
static_assert(sizeof(ExecMpiUnitOps) == 21 * 8);

static_assert(offsetof(ExecMpiClientModule, UnitCompute) == 0x48);
static_assert(offsetof(ExecMpiClientModule, ClientSend) == 0x50);
static_assert(offsetof(ExecMpiClientModule, ClientRecv) == 0x58);

static_assert(offsetof(QvMpiEx, ExecMpiGetParms) == 0x48);
static_assert(offsetof(QvMpiEx, ExecMpiInitalize) == 0x50);
static_assert(offsetof(QvMpiEx, ExecMpiNumUnits) == 0x58);
static_assert(offsetof(QvMpiEx, ExecMpiStart) == 0x60);
static_assert(offsetof(QvMpiEx, ExecMpiWait) == 0x68);
static_assert(offsetof(QvMpiEx, ExecMpiGetStats) == 0x70);
static_assert(offsetof(QvMpiEx, ExecMpiFinish) == 0x78);
static_assert(offsetof(QvMpiEx, ExecMpiServeUnit) == 0x80);
#endif

#endif
