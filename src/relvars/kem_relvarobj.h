/* kem_relvarobj.h: the script-facing side of relvars: names as scripts write them, the guarded
 * mirror variable, creation and removal, copy on shared, whole values, tuples built from words,
 * and the ends of command scopes and transactions, with errors reported into the interpreter.
 * Tuple objects returned here come with a reference for the caller.
 *
 * A change that gives a relvar a new value object (a copy made because someone else holds the
 * old one, a whole value installed, a rollback) does not store it into the mirror variable:
 * the relvar command does that when it returns, and a read of the variable always gives the
 * current value. */
#ifndef KEM_RELVAROBJ_H
#define KEM_RELVAROBJ_H

#include "kem_relvar.h"

KEM_EXTERN_C_BEGIN

/* The registry owns the relvar, the result is its value; heading is referenced while used (one
 * with no other reference is freed). Errors: record and interpreter. */
KEM_API int Kem_RelvarObjNew(Tcl_Interp *interp, Kem_RelvarInfo *info, const char *name,
                             Kem_TupleHeading *heading, int idCount, Tcl_Obj *const *idObjv,
                             Kem_ErrorInfo *errorInfo);
/* The relvar of a name as a script wrote it (relative names: the current namespace, then the
 * global one), or null after reporting UNKNOWN_NAME. */
/* The registry's relvar (not the caller's); the error goes into the interpreter. */
KEM_API Kem_Relvar *Kem_RelvarObjFindRelvar(Tcl_Interp *interp, Kem_RelvarInfo *info,
                                            const char *name);
/* Unsets and frees the relvar; refused during a transaction or with constraints, into interp. */
KEM_API int Kem_RelvarObjDelete(Tcl_Interp *interp, Kem_RelvarInfo *info, Tcl_Obj *nameObj);
/* Makes the value object private to the relvar and its variable before an in-place change. */
/* TCL_OK, or TCL_ERROR with the error in the interpreter; info is unused. */
KEM_API int Kem_RelvarObjCopyOnShared(Tcl_Interp *interp, Kem_RelvarInfo *info, Kem_Relvar *relvar);
/* The relvar's relation to read, read back from its text if a script changed the value's form;
 * never a copy. Null after reporting. */
/* The relvar's own relation, holes closed up (never free it); errors into the interpreter. */
KEM_API Kem_Relation *Kem_RelvarObjRelation(Tcl_Interp *interp, Kem_Relvar *relvar);
/* The relvar's relation for a change: read back from its text if a script changed the value's
 * form, and made private; null after reporting. */
/* The relvar's own relation (may hold null slots of erased tuples); errors into interp. */
KEM_API Kem_Relation *Kem_RelvarObjPrepare(Tcl_Interp *interp, Kem_Relvar *relvar);
/* Replaces the whole value by newRelObj's relation; 0 with IDENTITY_CONSTRAINT recorded. */
/* newRelObj must hold a Relation of the relvar's heading (not checked); shared, or copied into
 * the relvar's order. Record only. */
KEM_API int Kem_RelvarSetRelation(Kem_Relvar *relvar, Tcl_Obj *newRelObj, Kem_ErrorInfo *errorInfo);

/* Caller owns the key tuple (refCount 0, other values null; free it with Kem_TupleDelete);
 * null with the error in the record and the interpreter. */
KEM_API Kem_Tuple *Kem_RelvarObjKeyTuple(Tcl_Interp *interp, Kem_Relvar *relvar, int objc,
                                         Tcl_Obj *const *objv, int *idNumPtr,
                                         Kem_ErrorInfo *errorInfo);
/* A Tuple object with a reference for the caller, *orderMapPtr the caller's to free (maybe
 * null); null with the error in the interpreter. Inside a command scope only. */
KEM_API Tcl_Obj *Kem_RelvarObjInsertTuple(Tcl_Interp *interp, Kem_Relvar *relvar,
                                          Tcl_Obj *nameValueObj, Kem_IntVector **orderMapPtr,
                                          Kem_ErrorInfo *errorInfo);
/* Runs scriptObj and stores its result as the tuple at position (tupleObj is unused); errors
 * into the interpreter; updatedRelation (the caller's) gets the new tuple. */
KEM_API int Kem_RelvarObjUpdateTuple(Tcl_Interp *interp, Kem_Relvar *relvar, int position,
                                     Tcl_Obj *scriptObj, Tcl_Obj *tupleObj,
                                     Kem_Relation *updatedRelation, Kem_ErrorInfo *errorInfo);
/* Runs the update traces and replaces the tuple at position; errors into the interpreter;
 * updatedRelation (the caller's) gets the tuple stored. */
KEM_API int Kem_RelvarObjTraceUpdate(Tcl_Interp *interp, Kem_Relvar *relvar, int position,
                                     Tcl_Obj *newTupleObj, Kem_Relation *updatedRelation,
                                     Kem_ErrorInfo *errorInfo);

/* Kem_RelvarEndCommand with its messages as the interpreter's result on failure. */
KEM_API int Kem_RelvarObjEndCmd(Tcl_Interp *interp, Kem_RelvarInfo *info, int failed);
/* Kem_RelvarEndTransaction likewise; with no level open an error, not a fault. */
KEM_API int Kem_RelvarObjEndTrans(Tcl_Interp *interp, Kem_RelvarInfo *info, int failed);

KEM_EXTERN_C_END

#endif
