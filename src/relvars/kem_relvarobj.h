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

KEM_API int Kem_RelvarObjNew(Tcl_Interp *interp, Kem_RelvarInfo *info, const char *name,
                             Kem_TupleHeading *heading, int idCount, Tcl_Obj *const *idObjv,
                             Kem_ErrorInfo *errorInfo);
/* The relvar of a name as a script wrote it (relative names: the current namespace, then the
 * global one), or null after reporting UNKNOWN_NAME. */
KEM_API Kem_Relvar *Kem_RelvarObjFindRelvar(Tcl_Interp *interp, Kem_RelvarInfo *info,
                                            const char *name);
KEM_API int Kem_RelvarObjDelete(Tcl_Interp *interp, Kem_RelvarInfo *info, Tcl_Obj *nameObj);
/* Makes the value object private to the relvar and its variable before an in-place change. */
KEM_API int Kem_RelvarObjCopyOnShared(Tcl_Interp *interp, Kem_RelvarInfo *info, Kem_Relvar *relvar);
/* The relvar's relation to read, read back from its text if a script changed the value's form;
 * never a copy. Null after reporting. */
KEM_API Kem_Relation *Kem_RelvarObjRelation(Tcl_Interp *interp, Kem_Relvar *relvar);
/* The relvar's relation for a change: read back from its text if a script changed the value's
 * form, and made private; null after reporting. */
KEM_API Kem_Relation *Kem_RelvarObjPrepare(Tcl_Interp *interp, Kem_Relvar *relvar);
/* Replaces the whole value by newRelObj's relation; 0 with IDENTITY_CONSTRAINT recorded. */
KEM_API int Kem_RelvarSetRelation(Kem_Relvar *relvar, Tcl_Obj *newRelObj, Kem_ErrorInfo *errorInfo);

KEM_API Kem_Tuple *Kem_RelvarObjKeyTuple(Tcl_Interp *interp, Kem_Relvar *relvar, int objc,
                                         Tcl_Obj *const *objv, int *idNumPtr,
                                         Kem_ErrorInfo *errorInfo);
KEM_API Tcl_Obj *Kem_RelvarObjInsertTuple(Tcl_Interp *interp, Kem_Relvar *relvar,
                                          Tcl_Obj *nameValueObj, Kem_IntVector **orderMapPtr,
                                          Kem_ErrorInfo *errorInfo);
KEM_API int Kem_RelvarObjUpdateTuple(Tcl_Interp *interp, Kem_Relvar *relvar, int position,
                                     Tcl_Obj *scriptObj, Tcl_Obj *tupleObj,
                                     Kem_Relation *updatedRelation, Kem_ErrorInfo *errorInfo);
KEM_API int Kem_RelvarObjTraceUpdate(Tcl_Interp *interp, Kem_Relvar *relvar, int position,
                                     Tcl_Obj *newTupleObj, Kem_Relation *updatedRelation,
                                     Kem_ErrorInfo *errorInfo);

KEM_API int Kem_RelvarObjEndCmd(Tcl_Interp *interp, Kem_RelvarInfo *info, int failed);
KEM_API int Kem_RelvarObjEndTrans(Tcl_Interp *interp, Kem_RelvarInfo *info, int failed);

KEM_EXTERN_C_END

#endif
