/* kem_tupleobj.h: the "Tuple" Tcl object type, which keeps a parsed tuple inside a Tcl value,
 * and the readers that fill tuples from script values (name-value lists, value lists) and assign
 * tuple values to script variables. A "Tuple" object holds one reference to its tuple. */
#ifndef KEM_TUPLEOBJ_H
#define KEM_TUPLEOBJ_H

#include "kem_tuple.h"

KEM_EXTERN_C_BEGIN

KEM_API extern const Tcl_ObjType Kem_TupleObjType;

/* The tuple inside a "Tuple" object (no conversion). */
#define Kem_TupleObjTuple(obj) ((Kem_Tuple *)(obj)->internalRep.twoPtrValue.ptr1)

/* A new object (refCount 0) holding a reference to tuple; no error. */
KEM_API Tcl_Obj *Kem_TupleObjNew(Kem_Tuple *tuple);
/* Reads srcObj's name-value list into a tuple on heading that dstObj then holds; errors into
 * the record and interp. A heading with no other reference is freed on failure. */
KEM_API int Kem_TupleObjConvert(Kem_TupleHeading *heading, Tcl_Interp *interp, Tcl_Obj *srcObj,
                                Tcl_Obj *dstObj, Kem_ErrorInfo *errorInfo);
/* Converts obj to the "Tuple" type if needed and returns its tuple, or null after reporting. */
KEM_API Kem_Tuple *Kem_TupleObjGet(Tcl_Interp *interp, Tcl_Obj *obj);

/* Fills every value from a name-value list (each converted, referenced); errors into the
 * record and interp. */
KEM_API int Kem_TupleSetFromObj(Kem_Tuple *tuple, Tcl_Interp *interp, Tcl_Obj *nvObj,
                                Kem_ErrorInfo *errorInfo);
/* Changes the named values of an unshared tuple; errors into the record and interp (the pairs
 * before a bad one already changed). */
KEM_API int Kem_TupleUpdateFromObj(Kem_Tuple *tuple, Tcl_Interp *interp, Tcl_Obj *nvObj,
                                   Kem_ErrorInfo *errorInfo);
/* Fills every value from a list in heading order; errors into the record and interp. */
KEM_API int Kem_TupleSetFromValueList(Kem_Tuple *tuple, Tcl_Interp *interp, Tcl_Obj *valueListObj,
                                      Kem_ErrorInfo *errorInfo);
/* A new Tuple object (refCount 0) of the named attributes only; null with the error in the
 * record and interp. */
KEM_API Tcl_Obj *Kem_TuplePartialSetFromObj(Kem_TupleHeading *heading, Tcl_Interp *interp,
                                            Tcl_Obj *nvObj, Kem_ErrorInfo *errorInfo);
/* Sets variables; the count assigned becomes the result; errors into the record and interp. */
KEM_API int Kem_TupleAssignToVars(Kem_Tuple *tuple, Tcl_Interp *interp, int count,
                                  Tcl_Obj *const *specs, Kem_ErrorInfo *errorInfo);

KEM_EXTERN_C_END

#endif
