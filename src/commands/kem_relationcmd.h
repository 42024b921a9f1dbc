/* kem_relationcmd.h: the ::kem::relation command. */
#ifndef KEM_RELATIONCMD_H
#define KEM_RELATIONCMD_H

#include "kem_utils.h"

/* Declares one entry point with C linkage and Tcl's object-command signature, so it can be
   registered directly with an interpreter. */
KEM_EXTERN_C_BEGIN
KEM_API int relationCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
KEM_EXTERN_C_END

#endif
