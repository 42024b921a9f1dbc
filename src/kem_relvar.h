/* kem_relvar.h: the per-interpreter relvar registry. It is attached to the interpreter as
 * associated data and owns every relvar and constraint made in it. */
#ifndef KEM_RELVAR_H
#define KEM_RELVAR_H

#include "kem_relation.h"

KEM_EXTERN_C_BEGIN

typedef struct Kem_RelvarInfo {
  Kem_PtrVector *transactions;
  Tcl_HashTable relvars;
  Tcl_HashTable constraints;
  void *evalTraces;
} Kem_RelvarInfo;

KEM_API Kem_RelvarInfo *Kem_RelvarNewInfo(const char *name, Tcl_Interp *interp);
KEM_API void Kem_RelvarDeleteInfo(ClientData clientData, Tcl_Interp *interp);

KEM_EXTERN_C_END

#endif
