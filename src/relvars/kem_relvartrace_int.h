/* kem_relvartrace_int.h: what the trace unit offers the relvar units above it and does not
 * export: whether a relvar is traced, and the runs of the callbacks at each change. */
#ifndef KEM_RELVARTRACE_INT_H
#define KEM_RELVARTRACE_INT_H

#include "kem_relvartrace.h"

/* Sets the registry's hooks of this unit. */
void kemRelvarTracesAttach(Kem_RelvarInfo *info);

/* Whether any variable trace of the relvar watches the operation (KEM_RELVAR_TRACE_...):
 * without one, commands skip building the values that traces would see. */
bool kemRelvarTraced(const Kem_Relvar *relvar, int operation);

/* Traces run at each change: each filter returns the value to go on with (the one given when
 * no trace replaces it), carrying one reference that belongs to the caller, or null after
 * reporting a trace's error. Unset and transaction traces ignore their callbacks' failures and
 * leave the interpreter's result and error state as they found them. */
Tcl_Obj *kemRelvarInsertTraces(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *tupleObj);
int kemRelvarDeleteTraces(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *tupleObj);
Tcl_Obj *kemRelvarUpdateTraces(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *oldObj,
                               Tcl_Obj *newObj);
Tcl_Obj *kemRelvarSetTraces(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *relationObj);
void kemRelvarUnsetTraces(Tcl_Interp *interp, Kem_Relvar *relvar);
/* Transaction traces, op "begin" or "end", level the number of open explicit levels. */
int kemRelvarEvalTraces(Tcl_Interp *interp, Kem_RelvarInfo *info, const char *op, int level);

#endif
