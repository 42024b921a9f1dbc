/* kem_relvarcmd_int.h: the handlers of the relvar subcommands that live in units of their own
 * beside kem_relvarcmd.cpp, which dispatches to them. */
#ifndef KEM_RELVARCMD_INT_H
#define KEM_RELVARCMD_INT_H

#include "kem_relvar.h"

/* kem_relvarcmd_constraint.cpp */
int RelvarAssociationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarPartitionCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarCorrelationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarConstraintCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);

/* kem_relvarcmd_trace.cpp */
int RelvarTraceCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);

#endif
