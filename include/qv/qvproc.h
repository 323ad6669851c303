/*
** The host's procedure interface: what a procedure module (the front end
** quillet) is handed for one procedure call, and the records both sides read.
**
** Module side. A procedure module exports
**     const QvImageInfo* mcn_main(QvProcInterface* pi, QvProcContext* ctx);
** (and, optionally, qvextent). The host calls mcn_main once per procedure
** call, checks the image-information record it returns (tag, magic, version),
** and calls the handler named by the first module record of its module list,
** once. The host reads the records and never writes into them; the module
** identification words it assigns are kept on the host's side.
**
** Ending a call. The handler ends the call with QvProc_Terminate (0, 1012 or
** 1016), which does not return: the host unwinds to the point where it called
** the handler. Every block taken from the two allocators, every callback
** object, every data set handle and every output left unclosed is released by
** the host at the end of the call; an unclosed output is removed.
**
** Messages. QvProc_PrintMessage and QvProc_FormatText take a printf format
** in the session encoding (UTF-8). Severity directives: "%1z" error, "%2z"
** warning, "%3z" note, "%*z" takes the severity from an int argument (1, 2,
** 3 as before; any other value, -3 for trace text among them, prints plain
** text without a prefix). Flags, width, precision and the length modifiers
** h, hh, l, ll, j, z, t, L work as in C; "%*s" takes an int length and a
** pointer and prints exactly that many bytes (the text need not end in a
** NUL); "%n" is refused. Arguments are never re-read as formats.
**
** Statuses are those of qvstatus.h; data set calls return a value < 0 on
** failure (QV_ARGERROR for a bad handle or argument, QV_IOERROR for a file
** problem, QV_NOMEM); the failure is printed by the host where it is found.
**
** Vector/slot numbers of the host's dispatch are given as "v/s" comments;
** calling a routine sets bit QV_PROCVEC_BIT(v) of `usedVectors`.
*/
#ifndef QV_QVPROC_H
#define QV_QVPROC_H

#include <stddef.h>
#include <stdint.h>

#include "qvkernel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Termination codes of a procedure call. */
#define QV_TERM_OK     0
#define QV_TERM_ERROR  1012
#define QV_TERM_NOMEM  1016

/* QvAllocator flags: bit 0x2 zero-fills (0x2006, 0x3006); 0x2004 does not. */
#define QV_PALLOC_PLAIN   0x2004u
#define QV_PALLOC_ZERO    0x2006u
#define QV_PALLOC_CONTROL 0x3006u

/* The host's missing value: a NaN whose top 16 bits are all ones (the
** engine's missing value 0xFFFFD10000000000 is a different NaN). */
#define QV_HOST_MISSING_BITS 0xFFFF000000000000ull

/* Bits of QvProcInterface.usedVectors. */
#define QV_PROCVEC_BIT(v) \
  ((v) == 0 ? 0x01u : (v) == 30 ? 0x02u : (v) == 31 ? 0x04u : (v) == 39 ? 0x08u : (v) == 40 ? 0x10u \
   : (v) == 203 ? 0x20u : 0u)

typedef struct QvProcInterface QvProcInterface;
typedef struct QvProcContext   QvProcContext;
typedef struct QvAllocator     QvAllocator;
typedef struct QvSymbolTable   QvSymbolTable;   /* host's macro-variable table */
typedef struct QvParserObj     QvParserObj;     /* host's parser callback object */
typedef struct QvDataSet       QvDataSet;       /* a data set named in the program */
typedef struct QvDsRead        QvDsRead;        /* read handle of an input */
typedef struct QvDsWrite       QvDsWrite;       /* output handle, xvputi .. xvputt */

/* ---------------------------------------------------------------- allocators */

/*
** A per-call allocator. alloc returns a block (16-byte aligned) or null;
** zero-fills when flags has bit 0x2. free accepts null. Blocks still held at
** the end of the call are released by the host.
*/
struct QvAllocator {
  void* (*alloc)(QvAllocator* a, size_t size, uint32_t flags);
  void  (*free)(QvAllocator* a, void* block);
  void* host;                                   /* the host's */
};

/* ---------------------------------------------------------------- parsed statements */

/*
** One option slot of a parsed statement (24 bytes). `set` is nonzero when
** the option was given. A number or keyword choice is `v.number`, a data set
** `v.handle` (a QvDataSet*), a list `v.count` elements at `items` (variable
** lists: int32 variable numbers, 1-based; number lists: doubles).
*/
typedef struct QvOptSlot {
  uint8_t set;                                  /* 0x00 */
  uint8_t reserved[7];
  union {
    double  number;
    void*   handle;
    int32_t count;
  } v;                                          /* 0x08 */
  void*   items;                                /* 0x10 list elements */
} QvOptSlot;

/* A parsed statement; the host fills it and chains the statements of a call. */
typedef struct QvStmt {
  struct QvStmt* next;                          /* 0x00 next statement of the call, or null */
  int32_t        keyword;                       /* 0x08 terminal number of the statement keyword */
  int32_t        slotCount;                     /* 0x0C entries of `slots` */
  QvOptSlot*     slots;                         /* 0x10 option area */
  uint8_t*       flags;                         /* 0x18 flag bytes: bit b is byte b/8, mask 0x80 >> (b % 8) */
  int32_t        flagBytes;                     /* 0x20 */
  int32_t        line;                          /* 0x24 position of the statement keyword */
  int32_t        column;                        /* 0x28 */
  int32_t        reserved;                      /* 0x2C */
} QvStmt;

/* The statement area handed to QvProc_BindStmtArea; the host writes the
** position of the call into it. */
typedef struct QvStmtArea {
  int32_t callNumber;                           /* 0x00 1 for the program's first call */
  int32_t statementCount;                       /* 0x04 statements of the call */
  int32_t line;                                 /* 0x08 position of the NODRIX statement */
  int32_t column;                               /* 0x0C */
  int64_t reserved[2];                          /* 0x10 */
} QvStmtArea;

/*
** Procedure control record: allocated by the module (flags 0x3006) and
** stored in QvProcContext.control. The host writes `firstStmt` and
** `parseFailed` (QvParse_Run) and `area` (QvProc_BindStmtArea).
*/
typedef struct ProcControl {
  QvStmt*    firstStmt;                         /* 0x00 */
  int16_t    parseFailed;                       /* 0x08 nonzero after a syntax error */
  int16_t    reserved0;
  int32_t    reserved1;
  int64_t    startValue[3];                     /* 0x10 QvProc_StartValue1..3 */
  QvStmtArea area;                              /* 0x28 */
  uint8_t    syn;                               /* 0x48 DEBUG holds "SYN" */
  uint8_t    sem;                               /* 0x49 DEBUG holds "SEM" */
  uint8_t    reserved2[6];
} ProcControl;

/* ---------------------------------------------------------------- contexts */

/* Language context: case table, optional host translation table, session
** encoding and its converters (both owned by the host). */
typedef struct QvLangContext {
  uint8_t        upper[256];                    /* 0x000 byte -> upper case (ASCII letters) */
  const uint8_t* translate;                     /* 0x100 upper-casing table for QvSys_Translate, or null */
  int32_t        sessionEncoding;               /* 0x108 QV_ENC_UTF8 */
  int32_t        reserved;
  QvConverter*   toSession;                     /* 0x110 UTF-16 -> session */
  QvConverter*   fromSession;                   /* 0x118 session -> UTF-16 */
} QvLangContext;

/* The host procedure context of one call. The module may store its control
** record in `control`; everything else is the host's. */
struct QvProcContext {
  ProcControl*  control;                        /* 0x00 set by the module at start-up */
  QvAllocator*  allocator;                      /* 0x08 the context's allocator */
  void*         host;                           /* 0x10 the host's */
};

/* Host record of QvSys_Times: CPU and real milliseconds since the host
** started as the first two ints; 32 bytes in all. */
typedef struct QvTimes {
  int32_t cpuMs;
  int32_t realMs;
  int32_t reserved[6];
} QvTimes;

/* ---------------------------------------------------------------- data sets */

#define QV_VAR_NUMERIC   1
#define QV_VAR_CHARACTER 2

/*
** Host variable descriptor (192 bytes). xvname fills it; its strings live
** until the call ends. Writers set name, nameLen, label, labelLen, type and
** length (8 for numeric) and pass it to xvputd.
*/
typedef struct QvVarDesc {
  const char* name;                             /* 0x00 not NUL-terminated */
  int16_t     nameLen;                          /* 0x08 */
  int16_t     labelLen;                         /* 0x0A */
  int32_t     length;                           /* 0x0C bytes; 8 for numeric */
  const char* label;                            /* 0x10 */
  uint8_t     type;                             /* 0x18 QV_VAR_NUMERIC or QV_VAR_CHARACTER */
  uint8_t     reserved0[3];
  int32_t     number;                           /* 0x1C variable number in its data set, 1-based */
  int64_t     trailingBlanks;                   /* 0x20 input, character: values that end in a blank */
  uint8_t     reserved[152];                    /* 0x28 */
} QvVarDesc;

/* Observation-add block of an output: zero-filled by the writer, its first
** word set to the output's data set. */
typedef struct QvDsAddArea {
  QvDataSet* ds;                                /* 0x00 */
  QvDsWrite* handle;                            /* 0x08 filled by the host */
  int32_t    condition;                         /* 0x10 last condition of the add step */
  int32_t    askCondition;                      /* 0x14 nonzero: the data set wants QvDs_IoCondition */
  int64_t    observations;                      /* 0x18 observations added */
  int64_t    reserved[2];                       /* 0x20 */
} QvDsAddArea;

/* Conditions of the read and add steps. */
#define QV_DS_COND_NONE 0
#define QV_DS_COND_EOF  1                       /* xvget: no further observation */

/* ---------------------------------------------------------------- module records */

/* Image-information record (128 bytes) returned by mcn_main. */
#define QV_IMAGE_INFO_TAG     "VOR_Image_Information="
#define QV_IMAGE_INFO_MAGIC   0xB0BDEBEDu
#define QV_IMAGE_INFO_VERSION 8u

typedef struct QvModuleRecord QvModuleRecord;

typedef struct QvImageInfo {
  char                  tag[24];                /* 0x00 QV_IMAGE_INFO_TAG, NUL-padded */
  uint32_t              magic;                  /* 0x18 */
  uint32_t              version;                /* 0x1C */
  char                  release[6];             /* 0x20 NUL-padded */
  char                  buildId[16];            /* 0x26 no NUL */
  uint8_t               zero[4];                /* 0x36 */
  char                  buildDate[30];          /* 0x3A "Mmm dd yyyy", NUL-padded */
  const QvModuleRecord* const* moduleList;      /* 0x58 points at `modules` */
  const char*           notice;                 /* 0x60 */
  char                  level[8];               /* 0x68 "001" */
  const QvModuleRecord* modules[2];             /* 0x70 the module record, then null */
} QvImageInfo;

/* The procedure handler: runs one call and ends it with QvProc_Terminate.
** `startAllocator` is the allocator for the control record. */
typedef void (*QvProcHandlerFn)(QvProcInterface* pi, QvProcContext* ctx, void* reserved,
                                QvAllocator* startAllocator);

struct QvModuleRecord {
  uint16_t        zero;                         /* 0x00 0 */
  uint16_t        ones;                         /* 0x02 0xFFFF */
  uint32_t        size1;                        /* 0x04 1024 */
  uint32_t        size2;                        /* 0x08 1024 */
  char            name[12];                     /* 0x0C NUL-padded */
  QvProcHandlerFn handler;                      /* 0x18 */
  uint32_t        ids[4];                       /* 0x20 the host's; never written by the host */
};

typedef const QvImageInfo* (*QvProcMainFn)(QvProcInterface* pi, QvProcContext* ctx);

/* Parser callback (QvParse_Callback1/2 and their like). */
typedef int32_t (*QvParseCallbackFn)(QvParserObj* obj, int32_t event, void* data);

/* ---------------------------------------------------------------- the interface */

struct QvProcInterface {
  uint32_t        version;                      /* 0x00 1 */
  uint32_t        usedVectors;                  /* 0x04 QV_PROCVEC_BIT of every vector used */
  QvAllocator*    allocator;                    /* 0x08 the interface's allocator */
  QvAllocator*    contextAllocator;             /* 0x10 the procedure context's allocator */
  QvLangContext*  lang;                         /* 0x18 */
  QvKernel*       kernel;                       /* 0x20 */
  double          missingValue;                 /* 0x28 bits QV_HOST_MISSING_BITS */

  /* ---- vector 30: procedure services */
  /* 30/4 ends the call (0, 1012 or 1016); does not return. */
  void    (*QvProc_Terminate)(int32_t code, int32_t reserved);
  /* 30/38 prints "ERROR: Out of memory." */
  void    (*QvProc_OutOfMemory)(int32_t reserved1, int32_t reserved2);
  /* 30/89 prints one log line; returns 0 or a status. */
  int32_t (*QvProc_PrintMessage)(const char* format, ...);
  /* 30/70 prints a host system message (set, number). */
  int32_t (*QvProc_PrintSysMessage)(int32_t set, int32_t number);
  /* 30/79 formats into buffer (no NUL added); returns the bytes stored,
  ** at most size. */
  int32_t (*QvProc_FormatText)(char* buffer, int32_t size, const char* format, ...);
  /* 30/41 host option `name` (from --option NAME=VALUE, name matched without
  ** regard to case); null when absent. The value lives until the call ends. */
  const char* (*QvProc_GetOption)(const char* name, int32_t* length);
  /* 30/132 binds the control record's call: (kernel, interface, context). */
  int32_t (*QvProc_Bind)(QvKernel* kernel, QvProcInterface* pi, QvProcContext* ctx);
  /* 30/118 the host writes the call's position into `area`. */
  int32_t (*QvProc_BindStmtArea)(QvProcContext* ctx, QvStmtArea* area);
  /* 30/119, 30/116, 30/117 start-up values: the call number, the number of
  ** statements of the call, the line of its NODRIX statement. */
  int64_t (*QvProc_StartValue1)(QvProcContext* ctx);
  int64_t (*QvProc_StartValue2)(QvProcContext* ctx);
  int64_t (*QvProc_StartValue3)(QvProcContext* ctx);
  /* 30/108 procedure mode (-2); kept by the host. */
  int32_t (*QvProc_SetMode)(QvProcContext* ctx, int32_t mode);
  /* 30/352 lets the host serve its log; returns 0. */
  int32_t (*QvProc_Poll)(void);
  /* 30/318 an I/O handle on the host log (kind 2); the caller closes it. */
  QvIoHandle* (*QvProc_OpenLogSink)(int32_t kind);

  /* ---- vector 40: macro variables */
  /* 40/31 sets macro variable name[0..nameLen) (trailing blanks cut) to the
  ** nameLen..valueLen bytes of value, all kept; scope 70. */
  int32_t (*QvProc_SetMacroVar)(QvSymbolTable* table, const char* name, int32_t nameLen, const char* value,
                                int32_t valueLen, int32_t scope, int32_t reserved);

  /* ---- vector 31: statement parser */
  /* 31/249 parses the call's statements into ctrl->firstStmt; a syntax error
  ** sets ctrl->parseFailed. */
  int32_t (*QvParse_Run)(void* grammar, ProcControl* ctrl, int32_t mode, void* argument, void* reserved1,
                         void* reserved2);
  /* 31/137 the set-up value stored in the grammar descriptor. */
  int64_t (*QvParse_Setup)(QvProcContext* ctx);
  /* 31/277 the host's macro-variable table. */
  QvSymbolTable* (*QvParse_SymbolTable)(QvProcContext* ctx);
  /* 31/236, 31/121 the host's parser callbacks. */
  QvParseCallbackFn QvParse_Callback1;
  QvParseCallbackFn QvParse_Callback2;

  /* ---- vector 0: system */
  /* 0/76 makes a parser callback object for `callback`; 0 on success. */
  int32_t (*QvSys_CreateParserObj)(QvParseCallbackFn callback, QvParserObj** out, QvProcContext* ctx,
                                   void* pointer);
  /* 0/205 CPU and real milliseconds since the host started. */
  int32_t (*QvSys_Times)(QvTimes* times);
  /* 0/411 the host flags word for journal descriptors. */
  int64_t (*QvSys_JournalFlags)(int32_t reserved);
  /* 0/331 out[i] = table[in[i]] for i < length; in and out may be the same. */
  int32_t (*QvSys_Translate)(const uint8_t* in, int32_t length, uint8_t* out, const uint8_t* table);

  /* ---- vectors 203 and 39: data sets, reading */
  int32_t (*xvallvr)(QvDataSet* ds, int32_t* count);                                   /* 203/59 */
  int32_t (*xvsele)(QvDataSet* ds);                                                    /* 203/72 */
  /* 203/60 variable number of name (case ignored, trailing blanks cut): 0 found. */
  int32_t (*QvDs_FindVar)(QvDataSet* ds, const char* name, int32_t length, int32_t* number, int32_t reserved);
  int32_t (*xvname)(QvDataSet* ds, int32_t number, QvVarDesc* desc);                  /* 39/42 */
  int32_t (*xvgeti)(QvDataSet* ds, int32_t count, QvDsRead** handle);                  /* 203/63 */
  /* 203/61 binds variable `number` to target (size bytes; type 1: a double,
  ** type 2: the value blank-padded, NUL behind it when size > length). */
  int32_t (*xvgetd)(QvDsRead* h, int32_t number, int32_t reserved1, void* target, int32_t size, int32_t type,
                    int32_t reserved2, int32_t reserved3);
  int32_t (*xvgete)(QvDsRead* h);                                                      /* 203/62 */
  int32_t (*xoinfo)(QvDataSet* ds, int32_t what, int64_t* observations);               /* 203/50 (24) */
  /* 203/27 next observation into the targets; QV_DS_COND_EOF after the last. */
  int32_t (*xvget)(QvDsRead* h, int32_t reserved);
  int32_t (*xvgett)(QvDsRead* h);                                                      /* 203/23 null: 0 */
  /* 39/39 decides a condition of a read or add step: EOF gives 1, none 0,
  ** others a negative status. */
  int32_t (*QvDs_IoCondition)(void* area, int32_t condition, int32_t mode);
  /* 203/65 fills `slot` with every variable number of ds (what 1), leaving
  ** out those of `excluded` when haveExcluded is 1. */
  int32_t (*QvDs_Query)(QvDataSet* ds, int32_t what, QvOptSlot* slot, int32_t haveExcluded,
                        const QvOptSlot* excluded);
  int32_t (*XORWND)(QvDataSet* ds);                                                    /* 203/19 rewinds its read */

  /* ---- vector 203: data sets, writing */
  int32_t (*xvputi)(QvDataSet* ds, int32_t count, int32_t reserved, QvDsWrite** handle); /* 203/71 */
  int32_t (*xvnamei)(QvVarDesc* desc);                                                 /* 203/66 */
  /* 203/69 declares a variable bound to value (valueLen bytes). */
  int32_t (*xvputd)(QvDsWrite* h, const QvVarDesc* desc, int32_t reserved1, const void* value,
                    int32_t valueLen, int32_t reserved2, int32_t reserved3);
  int32_t (*xvpute)(QvDsWrite* h);                                                     /* 203/70 */
  int32_t (*XVPUT)(QvDsWrite* h);                                                      /* 203/28 */
  /* The add step of an observation staged by XVPUT: 0 or a condition. */
  int32_t (*QvDs_AddObs)(QvDsAddArea* area);
  int32_t (*xvputt)(QvDsWrite* h);                                                     /* 203/25 */
  /* 203/68 declares copies of input variables (numbers) that carry the
  ** current observation of the input's read. */
  int32_t (*xvputc)(QvDsWrite* h, QvDataSet* input, const int32_t* numbers, int32_t count, int32_t reserved);
  /* Ends the outputs of a call that succeeded: every output ended by xvputt
  ** replaces its target now, all together; until then none has. A failure
  ** (an output that could not be written or replaced) is printed and
  ** returned, and then no output of the call replaces its target. A call
  ** that ends with code 0 without it is committed by the host; any other
  ** ending removes the call's outputs. */
  int32_t (*QvDs_CommitOutputs)(QvProcContext* ctx);
};

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(QvOptSlot) == 24);
static_assert(offsetof(QvOptSlot, v) == 8);
static_assert(offsetof(QvOptSlot, items) == 16);
static_assert(offsetof(QvStmt, slots) == 0x10);
static_assert(offsetof(QvStmt, column) == 0x28);
static_assert(sizeof(QvStmt) == 0x30);
static_assert(sizeof(QvStmtArea) == 0x20);
static_assert(offsetof(ProcControl, parseFailed) == 0x08);
static_assert(offsetof(ProcControl, startValue) == 0x10);
static_assert(offsetof(ProcControl, area) == 0x28);
static_assert(offsetof(ProcControl, syn) == 0x48);
static_assert(sizeof(ProcControl) == 0x50);
static_assert(offsetof(QvLangContext, translate) == 0x100);
static_assert(offsetof(QvLangContext, fromSession) == 0x118);
static_assert(sizeof(QvTimes) == 32);
static_assert(sizeof(QvVarDesc) == 192);
static_assert(offsetof(QvVarDesc, type) == 0x18);
static_assert(offsetof(QvVarDesc, trailingBlanks) == 0x20);
static_assert(offsetof(QvDsAddArea, ds) == 0);
static_assert(offsetof(QvImageInfo, magic) == 0x18);
static_assert(offsetof(QvImageInfo, version) == 0x1C);
static_assert(offsetof(QvImageInfo, release) == 0x20);
static_assert(offsetof(QvImageInfo, buildId) == 0x26);
static_assert(offsetof(QvImageInfo, zero) == 0x36);
static_assert(offsetof(QvImageInfo, buildDate) == 0x3A);
static_assert(offsetof(QvImageInfo, moduleList) == 0x58);
static_assert(offsetof(QvImageInfo, notice) == 0x60);
static_assert(offsetof(QvImageInfo, level) == 0x68);
static_assert(offsetof(QvImageInfo, modules) == 0x70);
static_assert(sizeof(QvImageInfo) == 128);
static_assert(offsetof(QvModuleRecord, name) == 0x0C);
static_assert(offsetof(QvModuleRecord, handler) == 0x18);
static_assert(offsetof(QvModuleRecord, ids) == 0x20);
static_assert(sizeof(QvModuleRecord) == 48);
static_assert(offsetof(QvProcInterface, QvProc_Terminate) == 0x30);
#endif

#endif
