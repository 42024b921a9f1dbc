/* kem_relation.h: relation values: a heading plus a body of distinct tuples kept in insertion
 * order, with a hash index over their values that finds tuples and refuses duplicates; and the
 * relational operators, which return new relations that the caller owns. The operators leave
 * their operands as they were, except where a line says otherwise (Kem_RelationRenameAttribute
 * renames in the heading itself, and the join family appends its pairs to the caller's map).
 * A relation has exactly one owner; tuples and headings inside are shared by their reference
 * counts. */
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
/* Caller owns the new empty relation, which takes a reference to heading; no error. */
KEM_API Kem_Relation *Kem_RelationNew(Kem_TupleHeading *heading);
/* Frees the relation, dropping its references to its tuples and heading; null is ignored. */
KEM_API void Kem_RelationDelete(Kem_Relation *relation);
/* Makes room for count tuples in all; no error, frees nothing. */
KEM_API void Kem_RelationReserve(Kem_Relation *relation, int count);
/* 1 when stored (the relation takes a reference to tuple, or to its reordered copy), 0 for a
 * duplicate: then a tuple that nobody referenced is freed. No error recorded. */
KEM_API int Kem_RelationPushBack(Kem_Relation *relation, Kem_Tuple *tuple,
                                 const Kem_IntVector *orderMap);
/* Appends a tuple known to differ from every stored one, without looking it up; it must have the
 * relation's heading record and attribute order. */
/* The relation takes a reference to tuple; headings not equal is a fault. */
KEM_API void Kem_RelationAppendUnique(Kem_Relation *relation, Kem_Tuple *tuple);
/* Brings the index up to date with every stored tuple. */
/* Changes only the index cache (so takes a const relation); a duplicate found is a fault. */
KEM_API void Kem_RelationEnsureIndex(const Kem_Relation *relation);
/* 1 when tuple (stored at pos) was indexed, 0 when an equal one is; takes no reference. */
KEM_API int Kem_RelationIndexTuple(Kem_Relation *relation, Kem_Tuple *tuple, Kem_RelationIter pos);
/* 1 when the tuple at pos was replaced (old reference dropped, new taken); 0 for a duplicate,
 * the relation unchanged and tuple NOT freed (unlike PushBack). Bad pos panics. No record. */
KEM_API int Kem_RelationUpdate(Kem_Relation *relation, Kem_RelationIter pos, Kem_Tuple *tuple,
                               const Kem_IntVector *orderMap);
/* The stored tuple equal to tuple (reordered by orderMap if given), or the end; frees nothing. */
KEM_API Kem_RelationIter Kem_RelationFind(const Kem_Relation *relation, Kem_Tuple *tuple,
                                          const Kem_IntVector *orderMap);
/* Removes [first, last), dropping their references; returns first. Bad iterators panic. */
KEM_API Kem_RelationIter Kem_RelationErase(Kem_Relation *relation, Kem_RelationIter first,
                                           Kem_RelationIter last);
/* Pushes src's [first, last) into dst (sharing the tuples); 1 when none was a duplicate. */
KEM_API int Kem_RelationCopy(const Kem_Relation *src, Kem_RelationIter first, Kem_RelationIter last,
                             Kem_Relation *dst, const Kem_IntVector *orderMap);
/* Caller owns the copy, which shares the heading and the tuples by reference; no error. */
KEM_API Kem_Relation *Kem_RelationShallowCopy(const Kem_Relation *relation);
/* Caller owns the copy, on a copy of the heading, with new tuples sharing the values. */
KEM_API Kem_Relation *Kem_RelationDup(const Kem_Relation *relation);
/* The wrapping sum of the tuple hashes: the hash of a Relation-typed value. */
/* No error; builds the index if it is behind (a cache: the value is unchanged). */
KEM_API unsigned Kem_RelationHash(const Kem_Relation *relation);

/* ---- the join family --------------------------------------------------------------------- */
/* Initialises table (the caller deletes it with Tcl_DeleteHashTable): Kem_TupleAttrKey keys
 * holding a tuple reference and attrs (which must outlive the table), values the Kem_IntVector *
 * of offsets, owned by the table. No error. */
KEM_API void Kem_RelationIndexByAttrs(Tcl_HashTable *table, const Kem_Relation *relation,
                                      Kem_IntVector *attrs);
/* Appends the matching pairs to map's tuple mappings (so a map is matched once); no error. */
KEM_API void Kem_RelationFindJoinTuples(const Kem_Relation *r1, const Kem_Relation *r2,
                                        Kem_JoinMap *map);
/* Caller owns the product; null when the headings share a name, with NO error recorded. */
KEM_API Kem_Relation *Kem_RelationTimes(const Kem_Relation *r1, const Kem_Relation *r2);
/* Caller owns the result; null with the error in the record (interp untouched). Fills map's
 * tuple mappings. */
KEM_API Kem_Relation *Kem_RelationJoin(const Kem_Relation *r1, const Kem_Relation *r2,
                                       Kem_JoinMap *map, Kem_ErrorInfo *errorInfo);
/* Caller owns the result: the tuples of r2 that match r1, sharing them. Fills map; no error. */
KEM_API Kem_Relation *Kem_RelationSemiJoin(const Kem_Relation *r1, const Kem_Relation *r2,
                                           Kem_JoinMap *map);
/* Caller owns the result: the tuples of r2 that match no tuple of r1. Fills map; no error. */
KEM_API Kem_Relation *Kem_RelationSemiMinus(const Kem_Relation *r1, const Kem_Relation *r2,
                                            Kem_JoinMap *map);
/* Caller owns the result; null with the error in the record (interp untouched). Fills map. */
KEM_API Kem_Relation *Kem_RelationCompose(const Kem_Relation *r1, const Kem_Relation *r2,
                                          Kem_JoinMap *map, Kem_ErrorInfo *errorInfo);
/* Caller owns the quotient (dividend's tuples, shared); null with NOT_DISJOINT or NOT_UNION. */
KEM_API Kem_Relation *Kem_RelationDivide(const Kem_Relation *dividend, const Kem_Relation *divisor,
                                         const Kem_Relation *mediator, Kem_ErrorInfo *errorInfo);

/* ---- set operators and comparison ------------------------------------------------------- */
/* Caller owns the result (tuples shared); null with HEADING_NOT_EQUAL in the record only. */
KEM_API Kem_Relation *Kem_RelationUnion(const Kem_Relation *r1, const Kem_Relation *r2,
                                        Kem_ErrorInfo *errorInfo);
/* Caller owns the result (r1's tuples, shared); null with HEADING_NOT_EQUAL in the record only. */
KEM_API Kem_Relation *Kem_RelationIntersect(const Kem_Relation *r1, const Kem_Relation *r2,
                                            Kem_ErrorInfo *errorInfo);
/* Caller owns the result (r1's tuples, shared); null with HEADING_NOT_EQUAL in the record only. */
KEM_API Kem_Relation *Kem_RelationMinus(const Kem_Relation *r1, const Kem_Relation *r2,
                                        Kem_ErrorInfo *errorInfo);
/* How many tuples of r1 are in r2, or -1 when the headings differ; no error, frees nothing. */
KEM_API int Kem_RelationCompare(const Kem_Relation *r1, const Kem_Relation *r2);
/* 1 or 0, or -1 when the headings differ; no error, frees nothing. */
KEM_API int Kem_RelationEqual(const Kem_Relation *r1, const Kem_Relation *r2);
/* 1 or 0, or -1 when the headings differ; no error, frees nothing. */
KEM_API int Kem_RelationNotEqual(const Kem_Relation *r1, const Kem_Relation *r2);
/* 1 or 0, or -1 when the headings differ; no error, frees nothing. */
KEM_API int Kem_RelationSubsetOf(const Kem_Relation *r1, const Kem_Relation *r2);
/* 1 or 0, or -1 when the headings differ; no error, frees nothing. */
KEM_API int Kem_RelationProperSubsetOf(const Kem_Relation *r1, const Kem_Relation *r2);
/* 1 or 0, or -1 when the headings differ; no error, frees nothing. */
KEM_API int Kem_RelationSupersetOf(const Kem_Relation *r1, const Kem_Relation *r2);
/* 1 or 0, or -1 when the headings differ; no error, frees nothing. */
KEM_API int Kem_RelationProperSupersetOf(const Kem_Relation *r1, const Kem_Relation *r2);
/* Caller owns the projection on attrs (indices, in that order); no error. */
KEM_API Kem_Relation *Kem_RelationProject(const Kem_Relation *relation, const Kem_IntVector *attrs);
/* Renames in relation's heading IN PLACE (seen by all who share it); 0 with UNKNOWN_ATTR or
 * DUPLICATE_ATTR in the record only. */
KEM_API int Kem_RelationRenameAttribute(Kem_Relation *relation, const char *oldName,
                                        const char *newName, Kem_ErrorInfo *errorInfo);
/* Caller owns the vector of tuple offsets in order of attrs (heap sort: not stable); no error;
 * an attribute with no order is a fault. */
KEM_API Kem_IntVector *Kem_RelationSort(const Kem_Relation *relation, const Kem_IntVector *attrs,
                                        int descending);
/* Caller owns the tuples at offsets (shared), in that order; an offset out of range or given
 * twice is a fault: the caller checks them. */
KEM_API Kem_Relation *Kem_RelationExtract(const Kem_Relation *relation,
                                          const Kem_IntVector *offsets);
/* 1 when equal; 0 with HEADING_NOT_EQUAL (h2's text) in the record only. */
KEM_API int Kem_HeadingMatch(const Kem_TupleHeading *h1, const Kem_TupleHeading *h2,
                             Kem_ErrorInfo *errorInfo);

/* ---- restructuring ---------------------------------------------------------------------- */
/* Caller owns the result; newAttrName equal to a kept attribute is a fault (caller checks). */
KEM_API Kem_Relation *Kem_RelationGroup(const Kem_Relation *relation, const char *newAttrName,
                                        Kem_IntVector *attrs);
/* Caller owns the result; null with the error in the record only. */
KEM_API Kem_Relation *Kem_RelationUngroup(const Kem_Relation *relation, const char *attrName,
                                          Kem_ErrorInfo *errorInfo);
/* Caller owns the result; null with the error in the record only. */
KEM_API Kem_Relation *Kem_RelationUnwrap(const Kem_Relation *relation, const char *attrName,
                                         Kem_ErrorInfo *errorInfo);
/* Caller owns the result, tuple order[k] tagged k (order: each offset once, unchecked); null
 * with DUPLICATE_ATTR in the record only. */
KEM_API Kem_Relation *Kem_RelationTag(const Kem_Relation *relation, const char *tagName,
                                      const Kem_IntVector *order, Kem_ErrorInfo *errorInfo);
/* As Kem_RelationTag, counting within each combination of the within attributes. */
KEM_API Kem_Relation *Kem_RelationTagWithin(const Kem_Relation *relation, const char *tagName,
                                            const Kem_IntVector *order, Kem_IntVector *within,
                                            Kem_ErrorInfo *errorInfo);
/* Caller owns the closure; the relation must have degree 2 (unchecked). No error. */
KEM_API Kem_Relation *Kem_RelationTclose(const Kem_Relation *relation);

/* ---- text form --------------------------------------------------------------------------- */
/* A bound on the whole text (INT_MAX: too long); fills typeFlags and valueFlags. */
KEM_API int Kem_RelationScan(const Kem_Relation *relation, Kem_AttributeTypeScanFlags *typeFlags,
                             Kem_AttributeValueScanFlags *valueFlags);
/* A bound on the body's text; fills the flags for ConvertValue (the caller frees them). */
KEM_API int Kem_RelationScanValue(const Kem_Relation *relation,
                                  Kem_AttributeTypeScanFlags *typeFlags,
                                  Kem_AttributeValueScanFlags *valueFlags);
/* Writes the whole text into dst, returns its length, and FREES typeFlags and valueFlags. */
KEM_API int Kem_RelationConvert(const Kem_Relation *relation, char *dst,
                                Kem_AttributeTypeScanFlags *typeFlags,
                                Kem_AttributeValueScanFlags *valueFlags);
/* Writes the body's text into dst, returns its length; does NOT free the flags. */
KEM_API int Kem_RelationConvertValue(const Kem_Relation *relation, char *dst,
                                     Kem_AttributeTypeScanFlags *typeFlags,
                                     Kem_AttributeValueScanFlags *valueFlags);
/* The whole text as a new string the caller frees with Tcl_Free; panics only past INT_MAX. */
KEM_API char *Kem_RelationStringOf(const Kem_Relation *relation);
/* The body's text as a new string the caller frees with Tcl_Free; panics only past INT_MAX. */
KEM_API char *Kem_RelationValueStringOf(const Kem_Relation *relation);

KEM_EXTERN_C_END

#endif
