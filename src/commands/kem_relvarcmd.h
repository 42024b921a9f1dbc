/* kem_relvarcmd.h: the ::kem::relvar command. */
#ifndef KEM_RELVARCMD_H
#define KEM_RELVARCMD_H

#include "kem_relvar.h"

/* Declares, with C linkage, the command procedure, whose client data is the registry. */
KEM_EXTERN_C_BEGIN
KEM_API int relvarCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
KEM_EXTERN_C_END

#endif
