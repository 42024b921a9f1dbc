/* kem_relation.h: relation values: a heading plus a body of distinct tuples kept in insertion
 * order, with a hash index over their values that finds tuples and refuses duplicates; and the
 * relational operators, which never change their operands and return new relations that the
 * caller owns. A relation has exactly one owner; tuples and headings inside are shared by their
 * reference counts. */
#ifndef KEM_RELATION_H
#define KEM_RELATION_H

#include "kem_joinmap.h"
#include "kem_tuple.h"

KEM_EXTERN_C_BEGIN

typedef Kem_Tuple **Kem_RelationIter;

typedef struct Kem_Relation {
  Kem_TupleHeading *heading;
  Kem_Tuple **start;
  Kem_Tuple **finish;
  Kem_Tuple **endStorage;
  /* Kept where it was for the record's layout, initialised and always empty: the tuples are
   * indexed in the compact table below. Find tuples with Kem_RelationFind. */
  Tcl_HashTable index;
  /* The tuples [start, start + indexed) are in the index. Tuples appended with
   * Kem_RelationAppendUnique, which the caller knows to be distinct, are indexed when the index
   * is first needed. */
  int indexed;
  /* The tuple index: an open-addressing table with linear probing, one slot of (hash, offset)
   * per indexed tuple, no heap entry per tuple. Its capacity (slotMask + 1, a power of two) is
   * at least twice the number of indexed tuples; NULL until the first tuple is indexed. */
  struct Kem_TupleSlot *slots;
  unsigned slotMask;
  int slotCount;
} Kem_Relation;

/* A slot of the tuple index: the tuple's hash and its offset in the vector, -1 when empty. */
typedef struct Kem_TupleSlot {
  unsigned hash;
  int offset;
} Kem_TupleSlot;

/* The projection of a tuple on some of its attributes, as a hash key. */
typedef struct Kem_TupleAttrKey {
  Kem_Tuple *tuple;
  Kem_IntVector *attrs;
} Kem_TupleAttrKey;

KEM_API extern const Tcl_HashKeyType tupleAttrHashType;

static inline int Kem_RelationDegree(const Kem_Relation *r) {
  return Kem_TupleHeadingSize(r->heading);
}
static inline int Kem_RelationCardinality(const Kem_Relation *r) {
  return (int)(r->finish - r->start);
}
static inline Kem_RelationIter Kem_RelationBegin(const Kem_Relation *r) {
  return r->start;
}
static inline Kem_RelationIter Kem_RelationEnd(const Kem_Relation *r) {
  return r->finish;
}

/* ---- values ------------------------------------------------------------------------------ */
KEM_API Kem_Relation *Kem_RelationNew(Kem_TupleHeading *heading);
KEM_API void Kem_RelationDelete(Kem_Relation *relation);
KEM_API void Kem_RelationReserve(Kem_Relation *relation, int count);
KEM_API int Kem_RelationPushBack(Kem_Relation *relation, Kem_Tuple *tuple,
                                 const Kem_IntVector *orderMap);
/* Appends a tuple known to differ from every stored one, without looking it up; it must have the
 * relation's heading record and attribute order. */
KEM_API void Kem_RelationAppendUnique(Kem_Relation *relation, Kem_Tuple *tuple);
/* Brings the index up to date with every stored tuple. */
KEM_API void Kem_RelationEnsureIndex(const Kem_Relation *relation);
KEM_API int Kem_RelationIndexTuple(Kem_Relation *relation, Kem_Tuple *tuple, Kem_RelationIter pos);
KEM_API int Kem_RelationUpdate(Kem_Relation *relation, Kem_RelationIter pos, Kem_Tuple *tuple,
                               const Kem_IntVector *orderMap);
KEM_API Kem_RelationIter Kem_RelationFind(const Kem_Relation *relation, Kem_Tuple *tuple,
                                          const Kem_IntVector *orderMap);
KEM_API Kem_RelationIter Kem_RelationErase(Kem_Relation *relation, Kem_RelationIter first,
                                           Kem_RelationIter last);
KEM_API int Kem_RelationCopy(const Kem_Relation *src, Kem_RelationIter first, Kem_RelationIter last,
                             Kem_Relation *dst, const Kem_IntVector *orderMap);
KEM_API Kem_Relation *Kem_RelationShallowCopy(const Kem_Relation *relation);
KEM_API Kem_Relation *Kem_RelationDup(const Kem_Relation *relation);
/* The wrapping sum of the tuple hashes: the hash of a Relation-typed value. */
KEM_API unsigned Kem_RelationHash(const Kem_Relation *relation);

/* ---- the join family --------------------------------------------------------------------- */
KEM_API void Kem_RelationIndexByAttrs(Tcl_HashTable *table, const Kem_Relation *relation,
                                      Kem_IntVector *attrs);
KEM_API void Kem_RelationFindJoinTuples(const Kem_Relation *r1, const Kem_Relation *r2,
                                        Kem_JoinMap *map);
KEM_API Kem_Relation *Kem_RelationTimes(const Kem_Relation *r1, const Kem_Relation *r2);
KEM_API Kem_Relation *Kem_RelationJoin(const Kem_Relation *r1, const Kem_Relation *r2,
                                       Kem_JoinMap *map, Kem_ErrorInfo *errorInfo);
KEM_API Kem_Relation *Kem_RelationSemiJoin(const Kem_Relation *r1, const Kem_Relation *r2,
                                           Kem_JoinMap *map);
KEM_API Kem_Relation *Kem_RelationSemiMinus(const Kem_Relation *r1, const Kem_Relation *r2,
                                            Kem_JoinMap *map);
KEM_API Kem_Relation *Kem_RelationCompose(const Kem_Relation *r1, const Kem_Relation *r2,
                                          Kem_JoinMap *map, Kem_ErrorInfo *errorInfo);
KEM_API Kem_Relation *Kem_RelationDivide(const Kem_Relation *dividend, const Kem_Relation *divisor,
                                         const Kem_Relation *mediator, Kem_ErrorInfo *errorInfo);

/* ---- set operators and comparison ------------------------------------------------------- */
KEM_API Kem_Relation *Kem_RelationUnion(const Kem_Relation *r1, const Kem_Relation *r2,
                                        Kem_ErrorInfo *errorInfo);
KEM_API Kem_Relation *Kem_RelationIntersect(const Kem_Relation *r1, const Kem_Relation *r2,
                                            Kem_ErrorInfo *errorInfo);
KEM_API Kem_Relation *Kem_RelationMinus(const Kem_Relation *r1, const Kem_Relation *r2,
                                        Kem_ErrorInfo *errorInfo);
KEM_API int Kem_RelationCompare(const Kem_Relation *r1, const Kem_Relation *r2);
KEM_API int Kem_RelationEqual(const Kem_Relation *r1, const Kem_Relation *r2);
KEM_API int Kem_RelationNotEqual(const Kem_Relation *r1, const Kem_Relation *r2);
KEM_API int Kem_RelationSubsetOf(const Kem_Relation *r1, const Kem_Relation *r2);
KEM_API int Kem_RelationProperSubsetOf(const Kem_Relation *r1, const Kem_Relation *r2);
KEM_API int Kem_RelationSupersetOf(const Kem_Relation *r1, const Kem_Relation *r2);
KEM_API int Kem_RelationProperSupersetOf(const Kem_Relation *r1, const Kem_Relation *r2);
KEM_API Kem_Relation *Kem_RelationProject(const Kem_Relation *relation, const Kem_IntVector *attrs);
KEM_API int Kem_RelationRenameAttribute(Kem_Relation *relation, const char *oldName,
                                        const char *newName, Kem_ErrorInfo *errorInfo);
KEM_API Kem_IntVector *Kem_RelationSort(const Kem_Relation *relation, const Kem_IntVector *attrs,
                                        int descending);
KEM_API Kem_Relation *Kem_RelationExtract(const Kem_Relation *relation,
                                          const Kem_IntVector *offsets);
KEM_API int Kem_HeadingMatch(const Kem_TupleHeading *h1, const Kem_TupleHeading *h2,
                             Kem_ErrorInfo *errorInfo);

/* ---- restructuring ---------------------------------------------------------------------- */
KEM_API Kem_Relation *Kem_RelationGroup(const Kem_Relation *relation, const char *newAttrName,
                                        Kem_IntVector *attrs);
KEM_API Kem_Relation *Kem_RelationUngroup(const Kem_Relation *relation, const char *attrName,
                                          Kem_ErrorInfo *errorInfo);
KEM_API Kem_Relation *Kem_RelationUnwrap(const Kem_Relation *relation, const char *attrName,
                                         Kem_ErrorInfo *errorInfo);
KEM_API Kem_Relation *Kem_RelationTag(const Kem_Relation *relation, const char *tagName,
                                      const Kem_IntVector *order, Kem_ErrorInfo *errorInfo);
KEM_API Kem_Relation *Kem_RelationTagWithin(const Kem_Relation *relation, const char *tagName,
                                            const Kem_IntVector *order, Kem_IntVector *within,
                                            Kem_ErrorInfo *errorInfo);
KEM_API Kem_Relation *Kem_RelationTclose(const Kem_Relation *relation);

/* ---- text form --------------------------------------------------------------------------- */
KEM_API int Kem_RelationScan(const Kem_Relation *relation, Kem_AttributeTypeScanFlags *typeFlags,
                             Kem_AttributeValueScanFlags *valueFlags);
KEM_API int Kem_RelationScanValue(const Kem_Relation *relation,
                                  Kem_AttributeTypeScanFlags *typeFlags,
                                  Kem_AttributeValueScanFlags *valueFlags);
KEM_API int Kem_RelationConvert(const Kem_Relation *relation, char *dst,
                                Kem_AttributeTypeScanFlags *typeFlags,
                                Kem_AttributeValueScanFlags *valueFlags);
KEM_API int Kem_RelationConvertValue(const Kem_Relation *relation, char *dst,
                                     Kem_AttributeTypeScanFlags *typeFlags,
                                     Kem_AttributeValueScanFlags *valueFlags);
KEM_API char *Kem_RelationStringOf(const Kem_Relation *relation);
KEM_API char *Kem_RelationValueStringOf(const Kem_Relation *relation);

KEM_EXTERN_C_END

#endif
