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

KEM_API Kem_Tuple *Kem_TupleNew(Kem_TupleHeading *heading);
KEM_API void Kem_TupleDelete(Kem_Tuple *tuple);
KEM_API void Kem_TupleUnreference(Kem_Tuple *tuple);

KEM_API Kem_Tuple *Kem_TupleSubset(const Kem_Tuple *tuple, Kem_TupleHeading *heading,
                                   const Kem_IntVector *indices);
KEM_API Kem_Tuple *Kem_TupleExtend(const Kem_Tuple *tuple, Kem_TupleHeading *heading);
KEM_API int Kem_TupleCopyValues(Tcl_Obj *const *first, Tcl_Obj *const *last, Tcl_Obj **dest);
KEM_API int Kem_TupleCopy(const Kem_Tuple *src, Kem_TupleHeadingIter first,
                          Kem_TupleHeadingIter last, Kem_Tuple *dst);
KEM_API Kem_Tuple *Kem_TupleDup(const Kem_Tuple *tuple);
KEM_API Kem_Tuple *Kem_TupleDupShallow(const Kem_Tuple *tuple);
KEM_API Kem_Tuple *Kem_TupleDupOrdered(const Kem_Tuple *tuple, Kem_TupleHeading *heading,
                                       const Kem_IntVector *orderMap);

KEM_API Tcl_Obj *Kem_TupleGetAttrValue(const Kem_Tuple *tuple, const char *name);
KEM_API int Kem_TupleUpdateAttrValue(Kem_Tuple *tuple, const char *name, Tcl_Obj *value,
                                     Kem_ErrorInfo *errorInfo);

KEM_API int Kem_TupleEqual(const Kem_Tuple *t1, const Kem_Tuple *t2);
KEM_API int Kem_TupleEqualValues(const Kem_Tuple *t1, const Kem_Tuple *t2);
KEM_API int Kem_TupleAttrEqual(const Kem_Tuple *t1, const Kem_IntVector *indices1,
                               const Kem_Tuple *t2, const Kem_IntVector *indices2);
KEM_API unsigned Kem_TupleHash(const Kem_Tuple *tuple);
KEM_API unsigned Kem_TupleHashAttr(const Kem_Tuple *tuple, const Kem_IntVector *indices);

/* text form */
KEM_API int Kem_TupleScanValue(const Kem_Tuple *tuple, Kem_AttributeTypeScanFlags *typeFlags,
                               Kem_AttributeValueScanFlags *valueFlags);
KEM_API int Kem_TupleConvertValue(const Kem_Tuple *tuple, char *dst,
                                  Kem_AttributeTypeScanFlags *typeFlags,
                                  Kem_AttributeValueScanFlags *valueFlags);
KEM_API int Kem_TupleScan(const Kem_Tuple *tuple, Kem_AttributeTypeScanFlags *typeFlags,
                          Kem_AttributeValueScanFlags *valueFlags);
KEM_API int Kem_TupleConvert(const Kem_Tuple *tuple, char *dst,
                             Kem_AttributeTypeScanFlags *typeFlags,
                             Kem_AttributeValueScanFlags *valueFlags);
KEM_API char *Kem_TupleStringOf(const Kem_Tuple *tuple);
KEM_API char *Kem_TupleValueStringOf(const Kem_Tuple *tuple);

KEM_EXTERN_C_END

#endif
