/* kem_tuple.cpp: tuples: construction from other tuples, access and copy-on-write update,
 * equality and hash. */
#include "kem_tuple.h"

#include <cstddef>
#include <cstring>

#include "kem_alloc.h"

namespace {

// Builds, updates, compares and hashes tuples, each a pooled record whose value slots are sized by
// its heading's capacity. Kem_TupleNew takes a heading reference and nulls the slots; the
// functions that derive tuples then fill them through storeValue, which counts references, so
// value objects are shared, not copied. Kem_TupleUpdateAttrValue replaces a slot in place and
// accepts only a tuple with at most one holder. Equality and hashing leave each value to its
// attribute, and the index-vector forms work on chosen positions.
int capacityOf(const Kem_TupleHeading *h) {
  return static_cast<int>(h->attrs.endStorage - h->attrs.start);
}

/* A tuple record holds a slot for every attribute its heading has room for. */
size_t recordSize(const Kem_TupleHeading *h) {
  // The record ends in a one-element array, so the size is counted from its offset: capacity 3
  // gives three pointers, and capacity 0 still gives one.
  int capacity = capacityOf(h);
  return offsetof(Kem_Tuple, storage) + sizeof(Tcl_Obj *) * (capacity > 0 ? capacity : 1);
}

void storeValue(Tcl_Obj **slot, Tcl_Obj *value) {
  // The new reference comes first because value may be the object already in the slot. With a
  // count of 1 it goes to 2 and back to 1; the other order would free it before it is stored.
  Tcl_IncrRefCount(value);
  if (*slot) Tcl_DecrRefCount(*slot);
  *slot = value;
}

}  // namespace

void Kem_TupleStoreValue(Kem_Tuple *tuple, int index, Tcl_Obj *value) {
  // The limit is the capacity, not the degree, so a slot can be filled before the heading gains
  // its attribute. Kem_TupleDelete releases only slots below the degree.
  KEM_CHECK(index >= 0 && index < capacityOf(tuple->heading), "Kem_TupleStoreValue",
            "index out of range");
  storeValue(&tuple->values[index], value);
}

/* ---- lifetime ---------------------------------------------------------------------------- */

Kem_Tuple *Kem_TupleNew(Kem_TupleHeading *heading) {
  auto *tuple = static_cast<Kem_Tuple *>(kemPoolAlloc(recordSize(heading)));
  KEM_COUNT(KEM_REC_TUPLE, 1);
  tuple->refCount = 0;
  tuple->heading = heading;
  ++heading->refCount;
  tuple->values = tuple->storage;
  // storeValue releases whatever non-null pointer it finds, so every slot must start as null.
  for (int i = 0, n = capacityOf(heading); i < n; ++i) tuple->values[i] = nullptr;
  return tuple;
}

void Kem_TupleDelete(Kem_Tuple *tuple) {
  if (!tuple) return;
  KEM_CHECK(tuple->refCount <= 0, "Kem_TupleDelete", "attempt to delete a referenced tuple");
  int n = Kem_TupleDegree(tuple);
  for (int i = 0; i < n; ++i)
    if (tuple->values[i]) Tcl_DecrRefCount(tuple->values[i]);
  // The size is worked out from the heading, so it must be taken before the reference is dropped,
  // which may free the heading.
  size_t size = recordSize(tuple->heading);
  Kem_TupleHeadingUnreference(tuple->heading);
  kemPoolFree(tuple, size);
  KEM_COUNT(KEM_REC_TUPLE, -1);
}

void Kem_TupleUnreference(Kem_Tuple *tuple) {
  // A tuple still at refCount 0 drops to -1 and is freed too, so this also disposes of a new tuple
  // that nobody has referenced.
  if (tuple && --tuple->refCount <= 0) {
    tuple->refCount = 0;
    Kem_TupleDelete(tuple);
  }
}

/* ---- construction ------------------------------------------------------------------------ */

Kem_Tuple *Kem_TupleSubset(const Kem_Tuple *tuple, Kem_TupleHeading *heading,
                           const Kem_IntVector *indices) {
  // Indices {2, 0} on values (a, b, c) give (c, a). The heading must have a slot for each index.
  Kem_Tuple *subset = Kem_TupleNew(heading);
  int degree = Kem_TupleDegree(tuple);
  Tcl_Obj **out = subset->values;
  for (int *i = indices->start; i < indices->finish; ++i, ++out) {
    KEM_CHECK(*i >= 0 && *i < degree, "Kem_TupleSubset", "index out of range");
    storeValue(out, tuple->values[*i]);
  }
  return subset;
}

Kem_Tuple *Kem_TupleExtend(const Kem_Tuple *tuple, Kem_TupleHeading *heading) {
  // The heading needs at least as many slots as tuple has values, with its first attributes
  // matching them by position.
  Kem_Tuple *extended = Kem_TupleNew(heading);
  Kem_TupleCopyValues(tuple->values, tuple->values + Kem_TupleDegree(tuple), extended->values);
  return extended;
}

int Kem_TupleCopyValues(Tcl_Obj *const *first, Tcl_Obj *const *last, Tcl_Obj **dest) {
  int count = static_cast<int>(last - first);
  for (; first < last; ++first, ++dest) storeValue(dest, *first);
  return count;
}

int Kem_TupleCopy(const Kem_Tuple *src, Kem_TupleHeadingIter first, Kem_TupleHeadingIter last,
                  Kem_Tuple *dst) {
  // Read before the append, which raises the degree. With 2 values in dst and attributes 1 and 2
  // of src appended, src values 1 and 2 go to slots 2 and 3.
  int at = Kem_TupleDegree(dst);
  if (!Kem_TupleHeadingAppend(src->heading, first, last, dst->heading)) return 0;
  int from = static_cast<int>(first - Kem_TupleHeadingBegin(src->heading));
  Kem_TupleCopyValues(src->values + from, src->values + from + (last - first), dst->values + at);
  return 1;
}

Kem_Tuple *Kem_TupleDup(const Kem_Tuple *tuple) {
  Kem_Tuple *copy = Kem_TupleNew(Kem_TupleHeadingDup(tuple->heading));
  Kem_TupleCopyValues(tuple->values, tuple->values + Kem_TupleDegree(tuple), copy->values);
  return copy;
}

Kem_Tuple *Kem_TupleDupShallow(const Kem_Tuple *tuple) {
  // The heading is shared with the original, so the copy must not be passed as dst to
  // Kem_TupleCopy, which changes the heading in place.
  Kem_Tuple *copy = Kem_TupleNew(tuple->heading);
  Kem_TupleCopyValues(tuple->values, tuple->values + Kem_TupleDegree(tuple), copy->values);
  return copy;
}

Kem_Tuple *Kem_TupleDupOrdered(const Kem_Tuple *tuple, Kem_TupleHeading *heading,
                               const Kem_IntVector *orderMap) {
  int degree = Kem_TupleDegree(tuple);
  KEM_CHECK(Kem_IntVectorSize(orderMap) == Kem_TupleHeadingSize(heading), "Kem_TupleDupOrdered",
            "order map does not fit the heading");
  Kem_Tuple *copy = Kem_TupleNew(heading);
  // The map goes from new position to old: {2, 0, 1} turns (a, b, c) into (c, a, b).
  for (int i = 0; i < Kem_IntVectorSize(orderMap); ++i) {
    int from = orderMap->start[i];
    KEM_CHECK(from >= 0 && from < degree, "Kem_TupleDupOrdered", "index out of range");
    storeValue(&copy->values[i], tuple->values[from]);
  }
  return copy;
}

/* ---- access and update ------------------------------------------------------------------- */

Tcl_Obj *Kem_TupleGetAttrValue(const Kem_Tuple *tuple, const char *name) {
  int index = Kem_TupleHeadingIndexOf(tuple->heading, name);
  return index < 0 ? nullptr : tuple->values[index];
}

int Kem_TupleUpdateAttrValue(Kem_Tuple *tuple, const char *name, Tcl_Obj *value,
                             Kem_ErrorInfo *errorInfo) {
  KEM_CHECK(tuple->refCount <= 1, "Kem_TupleUpdate", "attempt to update a shared tuple");
  int index = Kem_TupleHeadingIndexOf(tuple->heading, name);
  if (index < 0) {
    Kem_ErrorInfoSetError(errorInfo, KEM_ERR_UNKNOWN_ATTR, name);
    return 0;
  }
  // Conversion runs before the slot is touched, so a failure leaves the old value in place. No
  // interpreter or error record is passed; the failure is reported below with the value as given.
  Tcl_Obj *converted = Kem_AttributeConvertValueToType(
      NULL, Kem_TupleHeadingFetch(tuple->heading, index), value, NULL);
  if (!converted) {
    Kem_ErrorInfoSetErrorObj(errorInfo, KEM_ERR_BAD_VALUE, value);
    return 0;
  }
  storeValue(&tuple->values[index], converted);
  return 1;
}

/* ---- equality and hash ------------------------------------------------------------------- */

int Kem_TupleEqual(const Kem_Tuple *t1, const Kem_Tuple *t2) {
  if (t1 == t2) return 1;
  // Headings go first because Kem_TupleEqualValues relies on every attribute of t1 being found in
  // t2.
  return Kem_TupleHeadingEqual(t1->heading, t2->heading) && Kem_TupleEqualValues(t1, t2);
}

int Kem_TupleEqualValues(const Kem_Tuple *t1, const Kem_Tuple *t2) {
  if (t1 == t2) return 1;
  const Kem_TupleHeading *h1 = t1->heading, *h2 = t2->heading;
  int n = Kem_TupleHeadingSize(h1);
  for (int i = 0; i < n; ++i) {
    const Kem_Attribute *attr = h1->attrs.start[i];
    // The same position is tried first and a lookup by name is made only when the names differ
    // there. For headings (a, b) and (b, a), i = 0 gives j = 1.
    int j = i;
    /* tuples of one heading (the case of every relation index) pair values by position */
    if (h1 != h2 && std::strcmp(attr->name, h2->attrs.start[i]->name) != 0) {
      j = Kem_TupleHeadingIndexOf(h2, attr->name);
      KEM_CHECK(j >= 0, "Kem_TupleEqualValues", "attribute missing from second tuple");
    }
    if (!Kem_AttributeValueEqual(attr, t1->values[i], t2->values[j])) return 0;
  }
  return 1;
}

int Kem_TupleAttrEqual(const Kem_Tuple *t1, const Kem_IntVector *indices1, const Kem_Tuple *t2,
                       const Kem_IntVector *indices2) {
  int n = Kem_IntVectorSize(indices1);
  KEM_CHECK(n == Kem_IntVectorSize(indices2), "Kem_TupleAttrEqual", "index vectors differ in size");
  int d1 = Kem_TupleDegree(t1), d2 = Kem_TupleDegree(t2);
  for (int k = 0; k < n; ++k) {
    int i = indices1->start[k], j = indices2->start[k];
    KEM_CHECK(i >= 0 && i < d1 && j >= 0 && j < d2, "Kem_TupleAttrEqual", "index out of range");
    // Names are not compared, so differently named attributes can be matched; the attribute of t1
    // decides how both values are compared. Empty vectors compare equal.
    const Kem_Attribute *a1 = t1->heading->attrs.start[i];
    if (!Kem_AttributeValueEqual(a1, t1->values[i], t2->values[j])) return 0;
  }
  return 1;
}

unsigned Kem_TupleHash(const Kem_Tuple *tuple) {
  unsigned hash = 0;
  const Kem_TupleHeading *h = tuple->heading;
  int n = Kem_TupleHeadingSize(h);
  for (int i = 0; i < n; ++i) {
    const Kem_Attribute *attr = h->attrs.start[i];
    // A sum does not depend on attribute order, so tuples that Kem_TupleEqualValues matches by
    // name across reordered headings can hash alike. Unsigned overflow simply wraps.
    hash += Kem_AttributeHashValue(attr, tuple->values[i]);
  }
  return hash;
}

unsigned Kem_TupleHashAttr(const Kem_Tuple *tuple, const Kem_IntVector *indices) {
  unsigned hash = 0;
  int degree = Kem_TupleDegree(tuple);
  for (int *i = indices->start; i < indices->finish; ++i) {
    KEM_CHECK(*i >= 0 && *i < degree, "Kem_TupleHashAttr", "index out of range");
    const Kem_Attribute *attr = tuple->heading->attrs.start[*i];
    // The order of the indices does not affect the sum, but a repeated index is added again each
    // time. An empty vector hashes to 0.
    hash += Kem_AttributeHashValue(attr, tuple->values[*i]);
  }
  return hash;
}
