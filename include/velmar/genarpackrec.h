/*
** GenArpackOptions and GenArpack: the eigen-solver's options and work record,
** which the front end embeds (the options) and reads (the eigenpairs found).
**
** The caller fills the options (GenArpackApi slots 1 and 2, `tol` directly),
** creates a work record for order n (slot 0) and solves (slot 3). A solve
** may raise `ncv` to nev + 1 and lower it to n; those changes stay in the
** options, and `lworkl` follows `ncv`. The work record's arrays are re-made
** by a solve that needs more room than they have.
**
** After a successful solve `values` holds the nev eigenvalues in ascending
** order and `vectors[k]` the eigenvector of values[k] (n entries each).
** Everything past `vectors` belongs to the engine. The record and its arrays
** come from the pool of the instance; the instance's destruction reclaims
** them.
*/
#ifndef VELMAR_GENARPACKREC_H
#define VELMAR_GENARPACKREC_H

#include <stddef.h>
#include <stdint.h>

#include "velmar/loghandler.h"

#ifdef __cplusplus
extern "C" {
#endif

struct GenArpackOptions {
  int64_t userWord;  /* the caller's own word; the solver never reads it */
  int32_t userMode;  /* the caller's own selector; the solver never reads it */
  int32_t maxOuter;  /* most operator applications per solve */
  int32_t nev;       /* eigenpairs wanted */
  int32_t pad0;
  double  tol;       /* convergence tolerance; <= 0: machine precision */
  char    which[3];  /* "LA", "SA", "LM", "SM", "BE" (others are refused) */
  char    pad1[1];
  int32_t ncv;       /* Lanczos basis vectors */
  int32_t lworkl;    /* ncv * (ncv + 8) */
  int32_t pad2;
};

struct GenArpack {
  EngineEnv*        env;
  GenArpackOptions* options;  /* set by every solve */
  int32_t           n;
  int32_t           pad0;
  double*           resid;    /* n */
  double*           v;        /* n x ncv, column-major; the eigenvectors after extraction */
  double*           workd;    /* 3 n */
  double*           workl;    /* lworkl */
  int32_t*          select;   /* ncv */
  double*           d;        /* 2 ncv */
  double*           values;   /* nev */
  double**          vectors;  /* nev arrays of n */
  /* The sizes the arrays were made for. */
  int32_t           madeN, madeNcv, madeNev, madeLworkl;
};

#ifdef __cplusplus
static_assert(offsetof(GenArpackOptions, maxOuter) == 12, "GenArpackOptions layout");
static_assert(offsetof(GenArpackOptions, tol) == 24, "GenArpackOptions layout");
static_assert(offsetof(GenArpackOptions, ncv) == 36, "GenArpackOptions layout");
static_assert(sizeof(GenArpackOptions) == 48, "GenArpackOptions layout");
static_assert(offsetof(GenArpack, resid) == 24, "GenArpack layout");
static_assert(offsetof(GenArpack, vectors) == 80, "GenArpack layout");
#endif

#ifdef __cplusplus
}
#endif

#endif
