/* kem_relation.cpp: relation values: the tuple vector in insertion order, the tuple index that
 * refuses duplicates, and the hash-key types that index tuples by value or by a projection. */
#include "kem_relation.h"

#include <cstdint>
#include <cstring>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_relation_int.h"

/* ---- hash-key types -------------------------------------------------------------------------
 * Entries are one allocation: the standard header, whose key word points at the tuple (or at the
 * copied key record that follows the header). Every entry holds a reference to its tuple. */

namespace {

// The header must stay the first member: Tcl sees only a Tcl_HashEntry pointer, and
// tupleAttrHashEntryFree casts it back to the whole entry.
struct AttrKeyEntry {
  Tcl_HashEntry header;
  Kem_TupleAttrKey key;
};

unsigned tupleHashGenKey(Tcl_HashTable *, void *keyPtr) {
  return Kem_TupleHash(static_cast<Kem_Tuple *>(keyPtr));
}

int tupleHashCompareKeys(void *keyPtr, Tcl_HashEntry *hPtr) {
  auto *probe = static_cast<Kem_Tuple *>(keyPtr);
  auto *stored = reinterpret_cast<Kem_Tuple *>(hPtr->key.oneWordValue);
  // Tuples that share one heading skip the costly comparison. Different headings must at least be
  // equal, since the value comparison that follows is meaningful only between tuples of the same
  // type.
  if (probe->heading != stored->heading)
    KEM_CHECK(Kem_TupleHeadingEqual(probe->heading, stored->heading), "tupleHashCompareKeys",
              "headings not equal");
  return Kem_TupleEqualValues(probe, stored);
}

// The entry takes its own reference, separate from the one the tuple vector holds, so a tuple in
// both places is counted twice.
Tcl_HashEntry *tupleHashEntryAlloc(Tcl_HashTable *, void *keyPtr) {
  auto *hPtr = static_cast<Tcl_HashEntry *>(kemAlloc(sizeof(Tcl_HashEntry)));
  auto *tuple = static_cast<Kem_Tuple *>(keyPtr);
  ++tuple->refCount;
  hPtr->key.oneWordValue = reinterpret_cast<char *>(tuple);
  hPtr->clientData = nullptr;
  return hPtr;
}

void tupleHashEntryFree(Tcl_HashEntry *hPtr) {
  Kem_TupleUnreference(reinterpret_cast<Kem_Tuple *>(hPtr->key.oneWordValue));
  kemFree(hPtr);
}

unsigned tupleAttrHashGenKey(Tcl_HashTable *, void *keyPtr) {
  auto *key = static_cast<Kem_TupleAttrKey *>(keyPtr);
  return Kem_TupleHashAttr(key->tuple, key->attrs);
}

// Each side brings its own attribute list, so a tuple can be looked up by one projection in a
// table that was filled by another.
int tupleAttrHashCompareKeys(void *keyPtr, Tcl_HashEntry *hPtr) {
  auto *probe = static_cast<Kem_TupleAttrKey *>(keyPtr);
  auto *stored = reinterpret_cast<Kem_TupleAttrKey *>(hPtr->key.oneWordValue);
  return Kem_TupleAttrEqual(probe->tuple, probe->attrs, stored->tuple, stored->attrs);
}

Tcl_HashEntry *tupleAttrHashEntryAlloc(Tcl_HashTable *, void *keyPtr) {
  auto *entry = static_cast<AttrKeyEntry *>(kemAlloc(sizeof(AttrKeyEntry)));
  // The key record is copied, so the caller's may be a local variable. Only the tuple gains a
  // reference; the attribute list is not counted and has to outlive the entry.
  entry->key = *static_cast<Kem_TupleAttrKey *>(keyPtr);
  ++entry->key.tuple->refCount;
  entry->header.key.oneWordValue = reinterpret_cast<char *>(&entry->key);
  entry->header.clientData = nullptr;
  return &entry->header;
}

void tupleAttrHashEntryFree(Tcl_HashEntry *hPtr) {
  auto *entry = reinterpret_cast<AttrKeyEntry *>(hPtr);
  Kem_TupleUnreference(entry->key.tuple);
  kemFree(entry);
}

// Lets one key stand for several tuples: the entry starts with an empty int vector as its value,
// which users of the table fill and must not replace without taking over its deletion.
Tcl_HashEntry *tupleAttrHashMultiEntryAlloc(Tcl_HashTable *table, void *keyPtr) {
  Tcl_HashEntry *hPtr = tupleAttrHashEntryAlloc(table, keyPtr);
  hPtr->clientData = Kem_IntVectorNewEmpty(3);
  return hPtr;
}

void tupleAttrHashMultiEntryFree(Tcl_HashEntry *hPtr) {
  // The vector goes first, because the call after it frees the entry that points to it.
  Kem_IntVectorDelete(static_cast<Kem_IntVector *>(hPtr->clientData));
  tupleAttrHashEntryFree(hPtr);
}

// The randomize flag makes Tcl scramble the hash only when it picks a bucket; the entry keeps the
// plain tuple hash, which Kem_RelationHash adds up.
const Tcl_HashKeyType tupleHashType = {TCL_HASH_KEY_TYPE_VERSION, TCL_HASH_KEY_RANDOMIZE_HASH,
                                       tupleHashGenKey,           tupleHashCompareKeys,
                                       tupleHashEntryAlloc,       tupleHashEntryFree};

int offsetOf(Tcl_HashEntry *entry) {
  return static_cast<int>(reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry)));
}

// The position is kept as an offset from start, not as a pointer, so the index stays valid when
// the vector is reallocated.
void setOffset(Tcl_HashEntry *entry, long offset) {
  Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(static_cast<intptr_t>(offset)));
}

int capacityOf(const Kem_Relation *r) {
  return static_cast<int>(r->endStorage - r->start);
}

/* A reordered copy of tuple on the relation's heading, or the tuple itself without a map. */
Kem_Tuple *candidateFor(const Kem_Relation *relation, Kem_Tuple *tuple,
                        const Kem_IntVector *orderMap) {
  return orderMap ? Kem_TupleDupOrdered(tuple, relation->heading, orderMap) : tuple;
}

}  // namespace

const Tcl_HashKeyType tupleAttrHashType = {TCL_HASH_KEY_TYPE_VERSION, TCL_HASH_KEY_RANDOMIZE_HASH,
                                           tupleAttrHashGenKey,       tupleAttrHashCompareKeys,
                                           tupleAttrHashEntryAlloc,   tupleAttrHashEntryFree};

const Tcl_HashKeyType tupleAttrHashMultiType = {
    TCL_HASH_KEY_TYPE_VERSION, TCL_HASH_KEY_RANDOMIZE_HASH,  tupleAttrHashGenKey,
    tupleAttrHashCompareKeys,  tupleAttrHashMultiEntryAlloc, tupleAttrHashMultiEntryFree};

/* ---- lifetime ---------------------------------------------------------------------------- */

Kem_Relation *Kem_RelationNew(Kem_TupleHeading *heading) {
  auto *r = static_cast<Kem_Relation *>(kemAlloc(sizeof(Kem_Relation)));
  KEM_COUNT(KEM_REC_RELATION, 1);
  r->heading = heading;
  ++heading->refCount;
  r->start = r->finish = r->endStorage = nullptr;
  Tcl_InitCustomHashTable(&r->index, TCL_CUSTOM_PTR_KEYS, &tupleHashType);
  r->indexed = 0;
  return r;
}

// Each tuple loses the vector's reference first and then, as the table is deleted, the reference
// of its index entry. Tuples appended but not yet indexed have only the first. The heading is let
// go after the tuples.
void Kem_RelationDelete(Kem_Relation *relation) {
  if (!relation) return;
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t) Kem_TupleUnreference(*t);
  Tcl_DeleteHashTable(&relation->index);
  kemFree(relation->start);
  Kem_TupleHeadingUnreference(relation->heading);
  kemFree(relation);
  KEM_COUNT(KEM_REC_RELATION, -1);
}

// Makes room for count tuples in total, not for count more, and never shrinks. A reallocation can
// move the vector, so iterators taken before the call must not be used after it.
void Kem_RelationReserve(Kem_Relation *relation, int count) {
  if (capacityOf(relation) >= count) return;
  long n = relation->finish - relation->start;
  relation->start =
      static_cast<Kem_Tuple **>(kemRealloc(relation->start, sizeof(Kem_Tuple *) * count));
  relation->finish = relation->start + n;
  relation->endStorage = relation->start + count;
}

/* ---- storing tuples ---------------------------------------------------------------------- */

int Kem_RelationIndexTuple(Kem_Relation *relation, Kem_Tuple *tuple, Kem_RelationIter pos) {
  int isNew;
  Tcl_HashEntry *entry =
      Tcl_CreateHashEntry(&relation->index, reinterpret_cast<char *>(tuple), &isNew);
  // For a duplicate the entry found belongs to the tuple already stored, so its offset is left
  // alone and 0 is returned. The vector itself is the caller's to change.
  if (isNew) setOffset(entry, pos - relation->start);
  return isNew;
}

namespace {

void growForOne(Kem_Relation *relation) {
  if (relation->finish >= relation->endStorage) {
    int c = capacityOf(relation);
    Kem_RelationReserve(relation, kemGrownCapacity(c));
  }
}

}  // namespace

// Brings the index up to date with the vector. The first indexed tuples already have entries, so
// only those appended since are added: with 5 tuples and indexed at 3, the loop handles positions
// 3 and 4.
void Kem_RelationEnsureIndex(const Kem_Relation *constRelation) {
  /* the index is a cache of the tuple vector: building it does not change the value */
  auto *relation = const_cast<Kem_Relation *>(constRelation);
  int n = Kem_RelationCardinality(relation);
  for (Kem_Tuple **t = relation->start + relation->indexed; t < relation->finish; ++t) {
    int isNew = Kem_RelationIndexTuple(relation, *t, t);
    KEM_CHECK(isNew, "Kem_RelationEnsureIndex", "a tuple appended as unique is a duplicate");
  }
  relation->indexed = n;
}

// Stores without looking for duplicates; the caller vouches that the tuple is new. The index is
// left behind and catches up in Kem_RelationEnsureIndex, where a broken promise ends in a fault.
void Kem_RelationAppendUnique(Kem_Relation *relation, Kem_Tuple *tuple) {
  KEM_CHECK(tuple->heading == relation->heading ||
                Kem_TupleHeadingEqual(relation->heading, tuple->heading),
            "Kem_RelationAppendUnique", "headings not equal");
  growForOne(relation);
  ++tuple->refCount;
  *relation->finish++ = tuple;
}

int Kem_RelationPushBack(Kem_Relation *relation, Kem_Tuple *tuple, const Kem_IntVector *orderMap) {
  if (tuple->heading != relation->heading)
    KEM_CHECK(Kem_TupleHeadingEqual(relation->heading, tuple->heading), "Kem_RelationPushBack",
              "headings not equal");
  // Tuples appended without indexing must get their entries first, or an equal one among them
  // would go unnoticed and the count raised below would no longer match the positions it covers.
  Kem_RelationEnsureIndex(relation);
  growForOne(relation);
  // The holders keep the given tuple and the candidate alive until the return; without a map both
  // count the same tuple. A stored candidate ends up with two lasting references, the index
  // entry's and the vector's, while a refused reordered copy is dropped with its holder.
  kem::TupleRef given(tuple);
  kem::TupleRef candidate(candidateFor(relation, tuple, orderMap));
  int added = Kem_RelationIndexTuple(relation, candidate.get(), relation->finish);
  if (added) {
    ++candidate.get()->refCount;
    *relation->finish++ = candidate.get();
    ++relation->indexed;
  }
  return added;
}

// Replaces the tuple at pos and returns 1, or returns 0 with the relation unchanged when the new
// value equals a tuple at another position. No tuple moves, so the other offsets stay right.
int Kem_RelationUpdate(Kem_Relation *relation, Kem_RelationIter pos, Kem_Tuple *tuple,
                       const Kem_IntVector *orderMap) {
  if (pos < relation->start || pos >= relation->finish)
    Tcl_Panic("Kem_RelationUpdate: attempt to update non-existant tuple");
  Kem_RelationEnsureIndex(relation);
  Kem_Tuple *old = *pos;
  Tcl_HashEntry *entry = Tcl_FindHashEntry(&relation->index, reinterpret_cast<char *>(old));
  KEM_CHECK(entry, "Kem_RelationUpdate", "tuple missing from the index");
  // The old entry has to go before the new tuple is indexed, otherwise a replacement equal to the
  // old tuple would be refused as a duplicate. The vector's reference still keeps the old tuple
  // alive.
  Tcl_DeleteHashEntry(entry);
  Kem_Tuple *replacement = candidateFor(relation, tuple, orderMap);
  *pos = replacement;
  if (Kem_RelationIndexTuple(relation, replacement, pos)) {
    ++replacement->refCount;
    Kem_TupleUnreference(old);
    return 1;
  }
  /* equal to another stored tuple: put the old one back */
  if (replacement != tuple) Kem_TupleDelete(replacement);
  *pos = old;
  int reindexed = Kem_RelationIndexTuple(relation, old, pos);
  KEM_CHECK(reindexed, "Kem_RelationUpdate", "old tuple could not be re-indexed");
  return 0;
}

// Returns the position of the stored tuple equal to the given one, or finish if there is none. The
// lookup may first have to build the index, so even this reading call can write to the relation's
// cache.
Kem_RelationIter Kem_RelationFind(const Kem_Relation *relation, Kem_Tuple *tuple,
                                  const Kem_IntVector *orderMap) {
  Kem_RelationEnsureIndex(relation);
  auto *index = const_cast<Tcl_HashTable *>(&relation->index);
  Tcl_HashEntry *entry;
  if (orderMap) {
    // The reordered probe serves only the lookup, which adds no entry; the holder drops it at the
    // end of the block.
    kem::TupleRef probe(Kem_TupleDupOrdered(tuple, relation->heading, orderMap));
    entry = Tcl_FindHashEntry(index, reinterpret_cast<char *>(probe.get()));
  } else {
    entry = Tcl_FindHashEntry(index, reinterpret_cast<char *>(tuple));
  }
  return entry ? relation->start + offsetOf(entry) : relation->finish;
}

// Removes the tuples from first up to but not including last and returns first, which then denotes
// the tuple that followed them, or finish. An empty range removes nothing.
Kem_RelationIter Kem_RelationErase(Kem_Relation *relation, Kem_RelationIter first,
                                   Kem_RelationIter last) {
  if (first < relation->start || first > relation->finish)
    Tcl_Panic("Kem_RelationErase: first iterator out of bounds");
  if (last < relation->start || last > relation->finish)
    Tcl_Panic("Kem_RelationErase: last iterator out of bounds");
  if (first > last) Tcl_Panic("Kem_RelationErase: first iterator greater than last");
  Kem_RelationEnsureIndex(relation);
  for (Kem_Tuple **t = first; t < last; ++t) {
    Tcl_HashEntry *entry = Tcl_FindHashEntry(&relation->index, reinterpret_cast<char *>(*t));
    KEM_CHECK(entry, "Kem_RelationErase", "tuple missing from the index");
    // The entry is found by hashing the tuple's values, so it must be removed while the vector's
    // reference still keeps the tuple alive.
    Tcl_DeleteHashEntry(entry);
    Kem_TupleUnreference(*t);
  }
  bool reachedEnd = last == relation->finish;
  std::memmove(first, last, sizeof(Kem_Tuple *) * (relation->finish - last));
  relation->finish -= last - first;
  relation->indexed = Kem_RelationCardinality(relation);
  // Tuples behind the gap moved down and their entries need new offsets. Erasing positions 1 and 2
  // of 5 moves 3 and 4 to 1 and 2, and just these two are corrected; after erasing at the end
  // nothing has moved.
  if (!reachedEnd) {
    for (Kem_Tuple **t = first; t < relation->finish; ++t) {
      Tcl_HashEntry *entry = Tcl_FindHashEntry(&relation->index, reinterpret_cast<char *>(*t));
      KEM_CHECK(entry, "Kem_RelationErase", "tuple missing from the index");
      setOffset(entry, t - relation->start);
    }
  }
  return first;
}

// Adds the range to dst one tuple at a time and goes on after a duplicate, so a result of 0 means
// that at least one tuple was refused, not that copying stopped.
int Kem_RelationCopy(const Kem_Relation *src, Kem_RelationIter first, Kem_RelationIter last,
                     Kem_Relation *dst, const Kem_IntVector *orderMap) {
  if (src->heading != dst->heading)
    KEM_CHECK(Kem_TupleHeadingEqual(src->heading, dst->heading), "Kem_RelationCopy",
              "headings not equal");
  // This covers the range alone; if dst already holds tuples, Kem_RelationPushBack grows the
  // vector as needed.
  Kem_RelationReserve(dst, static_cast<int>(last - first));
  int all = 1;
  for (; first < last; ++first) all &= Kem_RelationPushBack(dst, *first, orderMap);
  return all;
}

// The copy shares the heading and the tuples by reference. Tuples of one relation are distinct, so
// they are appended unchecked and the copy's index is built only when something needs it.
Kem_Relation *Kem_RelationShallowCopy(const Kem_Relation *relation) {
  Kem_Relation *copy = Kem_RelationNew(relation->heading);
  Kem_RelationReserve(copy, Kem_RelationCardinality(relation));
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t)
    Kem_RelationAppendUnique(copy, *t);
  return copy;
}

// Unlike the shallow copy, this gives the result a heading and tuple records of its own, with the
// values copied across one tuple at a time.
Kem_Relation *Kem_RelationDup(const Kem_Relation *relation) {
  Kem_Relation *copy = Kem_RelationNew(Kem_TupleHeadingDup(relation->heading));
  Kem_RelationReserve(copy, Kem_RelationCardinality(relation));
  int degree = Kem_RelationDegree(relation);
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t) {
    Kem_Tuple *tuple = Kem_TupleNew(copy->heading);
    Kem_TupleCopyValues((*t)->values, (*t)->values + degree, tuple->values);
    Kem_RelationAppendUnique(copy, tuple);
  }
  return copy;
}

#if !TCL_HASH_KEY_STORE_HASH
#error "the relation hash reads the tuple hashes that the index entries keep"
#endif

// Adds the hashes kept in the index entries instead of computing them again. A sum does not depend
// on order, so neither the insertion order nor the bucket layout affects it; unsigned overflow
// just wraps, and an empty relation gives 0.
unsigned Kem_RelationHash(const Kem_Relation *relation) {
  Kem_RelationEnsureIndex(relation);
  unsigned hash = 0;
  for (Tcl_HashEntry **bucket = relation->index.buckets;
       bucket < relation->index.buckets + relation->index.numBuckets; ++bucket) {
    for (Tcl_HashEntry *e = *bucket; e; e = e->nextPtr)
      hash += static_cast<unsigned>(reinterpret_cast<uintptr_t>(e->hash));
  }
  return hash;
}
