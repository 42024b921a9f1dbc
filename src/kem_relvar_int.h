/* kem_relvar_int.h: what the relvar units share and do not export: the undo-log record, the
 * hooks by which the core reaches constraints and traces, and the registry's view of the
 * mirror variables. */
#ifndef KEM_RELVAR_INT_H
#define KEM_RELVAR_INT_H

#include "kem_relationobj.h"
#include "kem_relvar.h"
#include "kem_textform.h"
#include "kem_tupleobj.h"

/* One level's undo information for one relvar (kem_relvar.cpp). */
struct KemUndoLog;

Kem_RelvarTransaction *kemRelvarInnermost(const Kem_RelvarInfo *info);
/* The relation was rebuilt from the value's text after a script changed the value's form. */
void kemRelvarRelationRebuilt(Kem_Relvar *relvar);
int kemRelvarHoles(const Kem_Relvar *relvar);

/* Constraints (kem_relvarconstraint.cpp) and traces (kem_relvartrace.cpp): the number of violated constraints among those
 * of the level's relvars, their messages appended to errorMsg; releasing what a relvar or the
 * registry holds of them. */
int kemRelvarEvalConstraints(Kem_RelvarInfo *info, Kem_RelvarTransaction *level,
                             Tcl_DString *errorMsg);
void kemRelvarFreeTraces(Kem_Relvar *relvar);
void kemRelvarFreeConstraints(Kem_RelvarInfo *info);
void kemRelvarFreeEvalTraces(Kem_RelvarInfo *info);

/* Whether any variable trace of the relvar watches the operation (KEM_TRACE_...): without one,
 * commands skip building the values that traces would see. */
enum { KEM_TRACE_DELETE = 1, KEM_TRACE_INSERT = 2, KEM_TRACE_SET = 4, KEM_TRACE_UNSET = 8,
       KEM_TRACE_UPDATE = 16 };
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

/* relvar trace option type ?arg arg ...? (kem_relvartrace.cpp) */
int kemRelvarTraceCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);

/* The value object read back as a relation if a script changed its form, and private to the
 * relvar and its variable (kem_relvarobj.cpp), before the core changes it in place. */
void kemRelvarMakePrivate(Kem_Relvar *relvar);

/* Mirror variables (kem_relvarobj.cpp): removes the guard and the variable of every relvar,
 * when the library leaves a live interpreter. */
void kemRelvarDetachAll(Tcl_Interp *interp, Kem_RelvarInfo *info);

#endif
