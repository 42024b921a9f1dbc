/* kem_tupleheading.h: the ordered, reference-counted set of attributes that tuples and
 * relations share. A heading is built by one owner, then treated as immutable once referenced;
 * it owns its attributes. Capacity is fixed at creation. */
#ifndef KEM_TUPLEHEADING_H
#define KEM_TUPLEHEADING_H

#include "kem_attribute.h"
#include "kem_vector.h"

/* Lays out a heading as a single record: a counted header, a name map and the attribute slots
   behind them. Code that walks attributes uses the inline begin, end and size helpers, while code
   that has a name goes through the map. Iterators are plain pointers into the slots, and
   subtracting start from one gives the attribute's index. A heading is filled while its builder
   alone holds it, then shared by reference count, and the operations that combine headings copy
   attributes into a new one. */
KEM_EXTERN_C_BEGIN

typedef struct Kem_JoinMap Kem_JoinMap;
typedef Kem_Attribute **Kem_TupleHeadingIter;

/* Attribute i sits at attrs.start[i] and its name maps to i in nameMap; a change to one side
   without the other breaks every lookup. The record must not be moved or copied bytewise, since
   attrs points into its own storage and a small Tcl hash table points into itself. */
struct Kem_TupleHeading {
  /* Starts at 0, so whoever keeps a heading must add one before Kem_TupleHeadingUnreference may
     take it away. */
  int refCount;
  /* start <= finish <= endStorage holds throughout. With capacity 5 and two attributes, the size
     is 2 and three more can be pushed. */
  struct {
    Kem_Attribute **start;
    Kem_Attribute **finish;
    Kem_Attribute **endStorage;
  } attrs;
  Tcl_HashTable nameMap;
  /* Must stay the last member, because the further slots are reached by indexing past it. */
  Kem_Attribute *storage[1]; /* capacity slots, allocated with the record */
};

static inline Kem_TupleHeadingIter Kem_TupleHeadingBegin(const Kem_TupleHeading *h) {
  return h->attrs.start;
}
/* Moves with each successful push, so a value kept from before a push no longer marks the end. */
static inline Kem_TupleHeadingIter Kem_TupleHeadingEnd(const Kem_TupleHeading *h) {
  return h->attrs.finish;
}
static inline int Kem_TupleHeadingSize(const Kem_TupleHeading *h) {
  return (int)(h->attrs.finish - h->attrs.start);
}

KEM_API Kem_TupleHeading *Kem_TupleHeadingNew(int capacity);
KEM_API void Kem_TupleHeadingDelete(Kem_TupleHeading *h);
KEM_API void Kem_TupleHeadingUnreference(Kem_TupleHeading *h);

KEM_API Kem_Attribute *Kem_TupleHeadingFetch(const Kem_TupleHeading *h, int index);
KEM_API Kem_TupleHeadingIter Kem_TupleHeadingFind(const Kem_TupleHeading *h, const char *name);
KEM_API int Kem_TupleHeadingIndexOf(const Kem_TupleHeading *h, const char *name);
KEM_API int Kem_TupleHeadingEqual(const Kem_TupleHeading *h1, const Kem_TupleHeading *h2);

/* The heading owns attr only on success; a result equal to the end means a repeated name. */
KEM_API Kem_TupleHeadingIter Kem_TupleHeadingPushBack(Kem_TupleHeading *h, Kem_Attribute *attr);
KEM_API Kem_TupleHeadingIter Kem_TupleHeadingStore(Kem_TupleHeading *h, Kem_TupleHeadingIter iter,
                                                   Kem_Attribute *attr);
KEM_API int Kem_TupleHeadingAppend(const Kem_TupleHeading *src, Kem_TupleHeadingIter first,
                                   Kem_TupleHeadingIter last, Kem_TupleHeading *dst);
KEM_API Kem_TupleHeading *Kem_TupleHeadingDup(const Kem_TupleHeading *h);
KEM_API Kem_TupleHeading *Kem_TupleHeadingExtend(const Kem_TupleHeading *h, int count);
KEM_API Kem_TupleHeading *Kem_TupleHeadingSubset(const Kem_TupleHeading *h,
                                                 const Kem_IntVector *indices);
KEM_API Kem_TupleHeading *Kem_TupleHeadingUnion(const Kem_TupleHeading *h1,
                                                const Kem_TupleHeading *h2);
KEM_API Kem_TupleHeading *Kem_TupleHeadingIntersect(const Kem_TupleHeading *h1,
                                                    const Kem_TupleHeading *h2);
/* On success the caller owns the vector left in attrMapOut, as well as the heading. */
KEM_API Kem_TupleHeading *Kem_TupleHeadingJoin(const Kem_TupleHeading *h1,
                                               const Kem_TupleHeading *h2, Kem_JoinMap *joinMap,
                                               Kem_IntVector **attrMapOut,
                                               Kem_ErrorInfo *errorInfo);
KEM_API Kem_TupleHeading *Kem_TupleHeadingCompose(const Kem_TupleHeading *h1,
                                                  const Kem_TupleHeading *h2, Kem_JoinMap *joinMap,
                                                  Kem_IntVector **map1Out, Kem_IntVector **map2Out,
                                                  Kem_ErrorInfo *errorInfo);
KEM_API int Kem_TupleHeadingCommonAttributes(const Kem_TupleHeading *h1, const Kem_TupleHeading *h2,
                                             Kem_JoinMap *joinMap);
/* Null is not an error: it means that both orders already agree and no mapping is needed.
   Otherwise the caller owns the vector. */
KEM_API Kem_IntVector *Kem_TupleHeadingNewOrderMap(const Kem_TupleHeading *h1,
                                                   const Kem_TupleHeading *h2);
/* Each indexed attribute of h1 must also be in h2 by name. */
KEM_API void Kem_TupleHeadingMapIndices(const Kem_TupleHeading *h1, Kem_IntVector *indices,
                                        const Kem_TupleHeading *h2);

KEM_API Kem_TupleHeading *Kem_TupleHeadingNewFromObj(Tcl_Interp *interp, Tcl_Obj *headingObj,
                                                     Kem_ErrorInfo *errorInfo);
KEM_API Kem_IntVector *Kem_TupleHeadingAttrsFromVect(const Kem_TupleHeading *h, Tcl_Interp *interp,
                                                     int count, Tcl_Obj *const *objv);
KEM_API Kem_IntVector *Kem_TupleHeadingAttrsFromObj(const Kem_TupleHeading *h, Tcl_Interp *interp,
                                                    Tcl_Obj *listObj);

/* text form */
KEM_API int Kem_TupleHeadingScan(const Kem_TupleHeading *h, Kem_AttributeTypeScanFlags *typeFlags);
KEM_API int Kem_TupleHeadingConvert(const Kem_TupleHeading *h, char *dst,
                                    const Kem_AttributeTypeScanFlags *typeFlags);
KEM_API char *Kem_TupleHeadingStringOf(const Kem_TupleHeading *h);

KEM_EXTERN_C_END

#endif
