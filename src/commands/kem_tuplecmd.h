/* kem_tuplecmd.h: the ::kem::tuple command. */
#ifndef KEM_TUPLECMD_H
#define KEM_TUPLECMD_H

#include "kem_utils.h"

/* tupleCmd must keep the Tcl_ObjCmdProc signature: Kem_Init registers it, with null clientData. */
KEM_EXTERN_C_BEGIN
KEM_API int tupleCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
KEM_EXTERN_C_END

#endif
