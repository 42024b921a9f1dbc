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

/* Commit traces. Each runs as {*}prefix records, relvars locked (scripts may only read them),
 * when a change is about to become final; the first that fails refuses the change, its error
 * left in the interpreter, and the rest do not run. The outermost level's commit runs them
 * from the core's hook (one record per run of appended, erased or replaced tuples: see
 * doc/relvar.md); the changes that are no transaction's run them through the event below, with
 * the record {kind name}: "create" after a relvar was made, "unset" before one goes, "declare"
 * after a constraint was declared, "remove" before one is deleted. TCL_OK: the change stands. */
int kemRelvarCommitEvent(Tcl_Interp *interp, Kem_RelvarInfo *info, const char *kind,
                         const char *name);

#endif
