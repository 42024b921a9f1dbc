/* kem_tuple.h: a heading plus one Tcl value per attribute, in heading order. Tuples are
 * reference counted and never change once shared; the operations that make tuples from other
 * tuples share the value objects. */
#ifndef KEM_TUPLE_H
#define KEM_TUPLE_H

#include "kem_tupleheading.h"

KEM_EXTERN_C_BEGIN

typedef struct Kem_Tuple {
  int refCount;
  Kem_TupleHeading *heading;
  Tcl_Obj **values;
  Tcl_Obj *storage[1]; /* heading capacity slots, allocated with the record */
} Kem_Tuple;

static inline int Kem_TupleDegree(const Kem_Tuple *t) {
  return Kem_TupleHeadingSize(t->heading);
}

/* Caller owns the new tuple (refCount 0, values null), which takes a reference to heading. */
KEM_API Kem_Tuple *Kem_TupleNew(Kem_TupleHeading *heading);
/* Frees an unreferenced tuple (refCount > 0 is a fault), its value references and heading's. */
KEM_API void Kem_TupleDelete(Kem_Tuple *tuple);
/* Drops one reference; at zero frees the tuple as Kem_TupleDelete does. Null is ignored. */
KEM_API void Kem_TupleUnreference(Kem_Tuple *tuple);

/* Caller owns the new tuple on heading (referenced), sharing the values at indices; no error. */
KEM_API Kem_Tuple *Kem_TupleSubset(const Kem_Tuple *tuple, Kem_TupleHeading *heading,
                                   const Kem_IntVector *indices);
/* Caller owns the new tuple on heading (referenced) with tuple's values first, the rest null. */
KEM_API Kem_Tuple *Kem_TupleExtend(const Kem_Tuple *tuple, Kem_TupleHeading *heading);
/* Stores value as the tuple's value at index, taking a reference to it and dropping the one
 * to what the place held (if anything); no error, frees what nothing else holds. */
KEM_API void Kem_TupleStoreValue(Kem_Tuple *tuple, int index, Tcl_Obj *value);
/* Stores [first, last) into dest, each referenced, dropping what dest held; returns the count. */
KEM_API int Kem_TupleCopyValues(Tcl_Obj *const *first, Tcl_Obj *const *last, Tcl_Obj **dest);
/* Appends attributes and values to dst, changing its heading in place (which must not be shared);
 * 0 on a name clash, the attributes before it already appended. No error recorded. */
KEM_API int Kem_TupleCopy(const Kem_Tuple *src, Kem_TupleHeadingIter first,
                          Kem_TupleHeadingIter last, Kem_Tuple *dst);
/* Caller owns the copy, on a new copy of the heading, sharing the values; no error. */
KEM_API Kem_Tuple *Kem_TupleDup(const Kem_Tuple *tuple);
/* Caller owns the copy, on the same heading (referenced), sharing the values; no error. */
KEM_API Kem_Tuple *Kem_TupleDupShallow(const Kem_Tuple *tuple);
/* Caller owns the copy on heading (referenced), value i taken from orderMap[i]; no error. */
KEM_API Kem_Tuple *Kem_TupleDupOrdered(const Kem_Tuple *tuple, Kem_TupleHeading *heading,
                                       const Kem_IntVector *orderMap);

/* The tuple's own value object (no reference for the caller), or null for an unknown name. */
KEM_API Tcl_Obj *Kem_TupleGetAttrValue(const Kem_Tuple *tuple, const char *name);
/* 1, or 0 with UNKNOWN_ATTR or BAD_VALUE in the record (the interpreter is not touched); the
 * tuple must be unshared (refCount <= 1, else a fault); the old value's reference is dropped. */
KEM_API int Kem_TupleUpdateAttrValue(Kem_Tuple *tuple, const char *name, Tcl_Obj *value,
                                     Kem_ErrorInfo *errorInfo);

/* 1 when headings and values are equal; no error, frees nothing. */
KEM_API int Kem_TupleEqual(const Kem_Tuple *t1, const Kem_Tuple *t2);
/* 1 when the values are equal by name; the headings must be equal (else a fault). */
KEM_API int Kem_TupleEqualValues(const Kem_Tuple *t1, const Kem_Tuple *t2);
/* 1 when the values at indices1 of t1 equal those at indices2 of t2; no error, frees nothing. */
KEM_API int Kem_TupleAttrEqual(const Kem_Tuple *t1, const Kem_IntVector *indices1,
                               const Kem_Tuple *t2, const Kem_IntVector *indices2);
/* The sum of the attribute hashes of the values; no error, frees nothing. */
KEM_API unsigned Kem_TupleHash(const Kem_Tuple *tuple);
/* The sum of the hashes of the values at indices; no error, frees nothing. */
KEM_API unsigned Kem_TupleHashAttr(const Kem_Tuple *tuple, const Kem_IntVector *indices);

/* text form */
/* A bound on the text of the values; fills typeFlags and valueFlags for ConvertValue (the caller
 * frees both with the Kem_Attribute*ScanFlagsFree functions). */
KEM_API int Kem_TupleScanValue(const Kem_Tuple *tuple, Kem_AttributeTypeScanFlags *typeFlags,
                               Kem_AttributeValueScanFlags *valueFlags);
/* Writes the values' text into dst, returns its length; does NOT free typeFlags or valueFlags. */
KEM_API int Kem_TupleConvertValue(const Kem_Tuple *tuple, char *dst,
                                  Kem_AttributeTypeScanFlags *typeFlags,
                                  Kem_AttributeValueScanFlags *valueFlags);
/* A bound on the whole text (heading and values; INT_MAX: too long); fills both flags. */
KEM_API int Kem_TupleScan(const Kem_Tuple *tuple, Kem_AttributeTypeScanFlags *typeFlags,
                          Kem_AttributeValueScanFlags *valueFlags);
/* Writes the whole text into dst, returns its length, and FREES typeFlags and valueFlags. */
KEM_API int Kem_TupleConvert(const Kem_Tuple *tuple, char *dst,
                             Kem_AttributeTypeScanFlags *typeFlags,
                             Kem_AttributeValueScanFlags *valueFlags);
/* The whole text as a new string the caller frees with Tcl_Free; panics only past INT_MAX. */
KEM_API char *Kem_TupleStringOf(const Kem_Tuple *tuple);
/* The values' text as a new string the caller frees with Tcl_Free; panics only past INT_MAX. */
KEM_API char *Kem_TupleValueStringOf(const Kem_Tuple *tuple);

KEM_EXTERN_C_END

#endif
