/* kem_relationobj.h: the "Relation" Tcl object type, which owns one relation alone, and the
 * helpers that fill relations from script values; also the reader of a join's "-using" words. */
#ifndef KEM_RELATIONOBJ_H
#define KEM_RELATIONOBJ_H

#include "kem_relation.h"

KEM_EXTERN_C_BEGIN

KEM_API extern const Tcl_ObjType Kem_RelationObjType;

/* The relation inside a "Relation" object (no conversion). */
#define Kem_RelationObjRelation(obj) ((Kem_Relation *)(obj)->internalRep.otherValuePtr)

/* A new object (refCount 0) that owns relation from now on; no error. */
KEM_API Tcl_Obj *Kem_RelationObjNew(Kem_Relation *relation);
/* Reads bodyObj's tuples into a relation on heading that dstObj then owns; errors into the
 * record and interp. A heading with no other reference is freed on failure. */
KEM_API int Kem_RelationObjConvert(Kem_TupleHeading *heading, Tcl_Interp *interp, Tcl_Obj *bodyObj,
                                   Tcl_Obj *dstObj, Kem_ErrorInfo *errorInfo);
/* Converts obj to the "Relation" type if needed and returns its relation, or null after
 * reporting. */
KEM_API Kem_Relation *Kem_RelationObjGet(Tcl_Interp *interp, Tcl_Obj *obj);
/* Pushes a tuple read from a name-value list; errors (DUPLICATE_TUPLE too) into record and
 * interp. */
KEM_API int Kem_RelationInsertTupleValue(Kem_Relation *relation, Tcl_Interp *interp,
                                         Tcl_Obj *tupleValue, Kem_ErrorInfo *errorInfo);
/* Pushes the Tuple object's tuple (shared, or reordered); errors into record and interp. */
KEM_API int Kem_RelationInsertTupleObj(Kem_Relation *relation, Tcl_Interp *interp,
                                       Tcl_Obj *tupleObj, Kem_ErrorInfo *errorInfo);
/* Replaces the tuple at pos (bad pos panics); the tuple's heading must equal the relation's
 * (not checked: the caller checks); errors into record and interp. */
KEM_API int Kem_RelationUpdateTupleObj(Kem_Relation *relation, Kem_RelationIter pos,
                                       Tcl_Interp *interp, Tcl_Obj *tupleObj,
                                       Kem_ErrorInfo *errorInfo);
/* Fills map from leading "-using list" words (objc/objv advanced past them), else with the common
 * attributes; errors into record and interp. */
KEM_API int Kem_RelationObjParseJoinArgs(Tcl_Interp *interp, int *objcPtr, Tcl_Obj *const **objvPtr,
                                         const Kem_Relation *r1, const Kem_Relation *r2,
                                         Kem_JoinMap *map, Kem_ErrorInfo *errorInfo);

KEM_EXTERN_C_END

#endif
