/* kem_relation.cpp: relation values: the tuple vector in insertion order, the tuple index that
 * refuses duplicates, the hash-key types that index tuples by value or by a projection, and the
 * equality of two relations. */
#include "kem_relation.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_relation_int.h"
#include "kem_slots.h"

/* ---- hash-key types -------------------------------------------------------------------------
 * Keys of projections of tuples, for the indexes that find tuples by some of their attributes.
 * Entries are one allocation: the standard header, whose key word points at the copied key
 * record that follows it. Every entry holds a reference to its tuple. */

namespace {

// Keeps a relation as a vector of counted tuple pointers, with a table of hashes and vector
// offsets beside it that finds equal tuples. The table may lag behind: Kem_RelationAppendUnique
// only extends the vector, and operations that search, replace or erase first call
// Kem_RelationEnsureIndex, which adds the tuples from offset indexed on. A checked append then
// searches, places a slot, takes a reference, stores the pointer and advances indexed. Since slots
// hold offsets, growing the vector leaves them valid, but erasing has to renumber them. The Tcl
// hash-key types serve other tables, keyed by some attributes of a tuple.
struct AttrKeyEntry {
  Tcl_HashEntry header;
  Kem_TupleAttrKey key;
};

unsigned tupleAttrHashGenKey(Tcl_HashTable *, void *keyPtr) {
  auto *key = static_cast<Kem_TupleAttrKey *>(keyPtr);
  return Kem_TupleHashAttr(key->tuple, key->attrs);
}

// Each key brings its own attrs, so the probe and the stored key may pick their values from
// different attribute positions. Projections equal here must also hash alike in
// tupleAttrHashGenKey, or a lookup would miss them.
int tupleAttrHashCompareKeys(void *keyPtr, Tcl_HashEntry *hPtr) {
  auto *probe = static_cast<Kem_TupleAttrKey *>(keyPtr);
  auto *stored = reinterpret_cast<Kem_TupleAttrKey *>(hPtr->key.oneWordValue);
  return Kem_TupleAttrEqual(probe->tuple, probe->attrs, stored->tuple, stored->attrs);
}

// The key record is copied, so the caller's may be a temporary. Only the tuple gets a reference:
// what attrs refers to must outlive the entry.
Tcl_HashEntry *tupleAttrHashEntryAlloc(Tcl_HashTable *, void *keyPtr) {
  auto *entry = static_cast<AttrKeyEntry *>(kemPoolAlloc(sizeof(AttrKeyEntry)));
  entry->key = *static_cast<Kem_TupleAttrKey *>(keyPtr);
  ++entry->key.tuple->refCount;
  entry->header.key.oneWordValue = reinterpret_cast<char *>(&entry->key);
  entry->header.clientData = nullptr;
  return &entry->header;
}

void tupleAttrHashEntryFree(Tcl_HashEntry *hPtr) {
  auto *entry = reinterpret_cast<AttrKeyEntry *>(hPtr);
  Kem_TupleUnreference(entry->key.tuple);
  kemPoolFree(entry, sizeof(AttrKeyEntry));
}

// The entry owns the vector in clientData and deletes it when it is freed, so users of such a
// table may fill the vector but must not put another kind of value there.
Tcl_HashEntry *tupleAttrHashMultiEntryAlloc(Tcl_HashTable *table, void *keyPtr) {
  Tcl_HashEntry *hPtr = tupleAttrHashEntryAlloc(table, keyPtr);
  hPtr->clientData = Kem_IntVectorNewEmpty(3);
  return hPtr;
}

void tupleAttrHashMultiEntryFree(Tcl_HashEntry *hPtr) {
  // The vector goes first, because freeing the entry gives back the memory that holds clientData.
  Kem_IntVectorDelete(static_cast<Kem_IntVector *>(hPtr->clientData));
  tupleAttrHashEntryFree(hPtr);
}

int capacityOf(const Kem_Relation *r) {
  return static_cast<int>(r->endStorage - r->start);
}

/* A reordered copy of tuple on the relation's heading, or the tuple itself without a map. */
Kem_Tuple *candidateFor(const Kem_Relation *relation, Kem_Tuple *tuple,
                        const Kem_IntVector *orderMap) {
  // A reordered copy starts without a holder, so the caller has to hold it or delete it; without a
  // map the result is the caller's own tuple.
  return orderMap ? Kem_TupleDupOrdered(tuple, relation->heading, orderMap) : tuple;
}

}  // namespace

const Tcl_HashKeyType tupleAttrHashType = {TCL_HASH_KEY_TYPE_VERSION, TCL_HASH_KEY_RANDOMIZE_HASH,
                                           tupleAttrHashGenKey,       tupleAttrHashCompareKeys,
                                           tupleAttrHashEntryAlloc,   tupleAttrHashEntryFree};

const Tcl_HashKeyType tupleAttrHashMultiType = {
    TCL_HASH_KEY_TYPE_VERSION, TCL_HASH_KEY_RANDOMIZE_HASH,  tupleAttrHashGenKey,
    tupleAttrHashCompareKeys,  tupleAttrHashMultiEntryAlloc, tupleAttrHashMultiEntryFree};

/* ---- the tuple index ---------------------------------------------------------------------
 * One slot of (hash, offset) per indexed tuple, linear probing, at most half full; deletion
 * shifts the following slots back, so no slot is ever a tombstone. The tuple vector holds the
 * references: the index only points into it. */

namespace {

using Slots = kem::SlotTable<Kem_TupleSlot, &Kem_TupleSlot::offset>;

unsigned slotCapacity(const Kem_Relation *r) {
  return Slots::capacity(r->slots, r->slotMask);
}

/* Makes room for count indexed tuples. */
void reserveSlots(Kem_Relation *r, long count) {
  Slots::reserve(r->slots, r->slotMask, count);
}

bool sameTuple(const Kem_Tuple *probe, const Kem_Tuple *stored) {
  // Tuples that share the heading object skip the full heading comparison, which would otherwise
  // run for every hash match.
  if (probe->heading != stored->heading)
    KEM_CHECK(Kem_TupleHeadingEqual(probe->heading, stored->heading), "sameTuple",
              "headings not equal");
  return Kem_TupleEqualValues(probe, stored);
}

/* The slot of the stored tuple equal to tuple, or -1. */
long findSlot(const Kem_Relation *r, const Kem_Tuple *tuple, unsigned hash) {
  if (!r->slots) return -1;
  // The walk wraps at the end of the table and ends because a half-full table has empty slots.
  // With slotMask 7, hash 13 starts at slot 5 and goes on to 6, 7 and 0.
  for (unsigned i = hash & r->slotMask;; i = (i + 1) & r->slotMask) {
    const Kem_TupleSlot &slot = r->slots[i];
    // An empty slot proves absence only because removal leaves no gap within a run of probes.
    if (slot.offset < 0) return -1;
    if (slot.hash == hash && sameTuple(tuple, r->start[slot.offset])) return i;
  }
}

/* The slot that holds offset, which the index must hold. */
unsigned slotOfOffset(const Kem_Relation *r, long offset) {
  // The hash comes from the tuple now at that offset, so the slot must be looked up before the
  // vector entry is overwritten, moved or released.
  unsigned hash = Kem_TupleHash(r->start[offset]);
  for (unsigned i = hash & r->slotMask;; i = (i + 1) & r->slotMask) {
    if (r->slots[i].offset == offset) return i;
    KEM_CHECK(r->slots[i].offset >= 0, "slotOfOffset", "tuple missing from the index");
  }
}

/* Hashes a block of tuples and asks memory for the index places their probes start at, so that
 * the misses of the block overlap; the index must be at its size for them. */
void hashBlock(const Kem_Relation *r, Kem_Tuple *const *tuples, int count, unsigned *hashes) {
  for (int k = 0; k < count; ++k) {
    hashes[k] = Kem_TupleHash(tuples[k]);
    __builtin_prefetch(&r->slots[hashes[k] & r->slotMask]);
  }
}

// Removal may move other slots, so a slot number found earlier must not be used after it.
void removeSlot(Kem_Relation *r, unsigned i) {
  Slots::remove(r->slots, r->slotMask, i);
  --r->slotCount;
}

}  // namespace

void kemRelationDropIndex(Kem_Relation *relation) {
  kemFree(relation->slots);
  relation->slots = nullptr;
  relation->slotMask = 0;
  relation->slotCount = 0;
  // The tuples stay; with indexed at 0 the next Kem_RelationEnsureIndex rebuilds the table from
  // the first tuple.
  relation->indexed = 0;
}

/* ---- lifetime ---------------------------------------------------------------------------- */

Kem_Relation *Kem_RelationNew(Kem_TupleHeading *heading) {
  auto *r = static_cast<Kem_Relation *>(kemPoolAlloc(sizeof(Kem_Relation)));
  KEM_COUNT(KEM_REC_RELATION, 1);
  r->heading = heading;
  // The relation holds its own reference to the heading until Kem_RelationDelete.
  ++heading->refCount;
  r->start = r->finish = r->endStorage = nullptr;
  Tcl_InitHashTable(&r->index, TCL_ONE_WORD_KEYS);
  r->indexed = 0;
  r->slots = nullptr;
  r->slotMask = 0;
  r->slotCount = 0;
  return r;
}

void Kem_RelationDelete(Kem_Relation *relation) {
  if (!relation) return;
  /* the tuples are mostly let go of for good: fetched ahead of their release */
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t) {
    kem::prefetchTuplesAhead(t, relation->finish);
    // Drops the one reference that the vector holds for each stored tuple; a tuple held elsewhere
    // lives on.
    Kem_TupleUnreference(*t);
  }
  Tcl_DeleteHashTable(&relation->index);
  kemFree(relation->slots);
  kemFree(relation->start);
  Kem_TupleHeadingUnreference(relation->heading);
  kemPoolFree(relation, sizeof(Kem_Relation));
  KEM_COUNT(KEM_REC_RELATION, -1);
}

// Count is the total capacity wanted, not an addition, and a smaller one changes nothing. Growth
// may move the vector, so positions taken before it become invalid.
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
  // Places only the slot: storing the tuple at pos, taking its reference and advancing indexed are
  // left to the caller. The search reads only offsets already in the table, so pos may be finish,
  // not yet written.
  unsigned hash = Kem_TupleHash(tuple);
  if (findSlot(relation, tuple, hash) >= 0) return 0;
  // Room is made before placing, since growing the table changes the mask that decides where a
  // slot goes.
  reserveSlots(relation, relation->slotCount + 1);
  Slots::place(relation->slots, relation->slotMask,
               Kem_TupleSlot{hash, static_cast<int>(pos - relation->start)});
  ++relation->slotCount;
  return 1;
}

namespace {

void growForOne(Kem_Relation *relation) {
  if (relation->finish >= relation->endStorage) {
    int c = capacityOf(relation);
    Kem_RelationReserve(relation, kemGrownCapacity(c));
  }
}

}  // namespace

void Kem_RelationEnsureIndex(const Kem_Relation *constRelation) {
  /* the index is a cache of the tuple vector: building it does not change the value */
  auto *relation = const_cast<Kem_Relation *>(constRelation);
  int n = Kem_RelationCardinality(relation);
  // indexed counts the leading tuples that the table covers. With 10 tuples and indexed at 7, only
  // offsets 7, 8 and 9 are hashed below.
  if (relation->indexed == n) return;
  // Sized once for all n tuples, so the table exists and keeps its mask while hashBlock prefetches
  // from it.
  reserveSlots(relation, n);
  /* a block at a time, as appending does */
  unsigned hashes[kem::kAppendBlock];
  for (int base = relation->indexed; base < n; base += kem::kAppendBlock) {
    int count = std::min(kem::kAppendBlock, n - base);
    hashBlock(relation, relation->start + base, count, hashes);
    for (int k = 0; k < count; ++k) {
      // Each tuple is placed before the next is searched, so this also catches two equal tuples
      // within one block.
      KEM_CHECK(findSlot(relation, relation->start[base + k], hashes[k]) < 0,
                "Kem_RelationEnsureIndex", "a tuple appended as unique is a duplicate");
      Slots::place(relation->slots, relation->slotMask, Kem_TupleSlot{hashes[k], base + k});
      ++relation->slotCount;
    }
  }
  relation->indexed = n;
}

// The caller vouches that no equal tuple is stored. Nothing is hashed here and indexed stays
// behind, so a broken promise shows only when the index is next brought up to date.
void Kem_RelationAppendUnique(Kem_Relation *relation, Kem_Tuple *tuple) {
  KEM_CHECK(tuple->heading == relation->heading ||
                Kem_TupleHeadingEqual(relation->heading, tuple->heading),
            "Kem_RelationAppendUnique", "headings not equal");
  growForOne(relation);
  ++tuple->refCount;
  *relation->finish++ = tuple;
}

// Count is the number of further tuples: room for them is made in both the vector and the table,
// so that appending them need not grow either.
void kemRelationExpect(Kem_Relation *relation, int count) {
  Kem_RelationEnsureIndex(relation);
  Kem_RelationReserve(relation, Kem_RelationCardinality(relation) + count);
  reserveSlots(relation, relation->slotCount + static_cast<long>(count));
}

// Returns -1 when all were added, else the position in the block of the first duplicate. For A, B,
// A it returns 2: A and B stay stored, and the tuples from position 2 on are neither stored nor
// referenced.
int kemRelationAppendBlock(Kem_Relation *relation, Kem_Tuple *const *tuples, int count) {
  KEM_CHECK(count <= kem::kAppendBlock, "kemRelationAppendBlock", "block too large");
  Kem_RelationEnsureIndex(relation);
  int needed = Kem_RelationCardinality(relation) + count;
  // Taking the larger of the two sizes keeps the growth steps of single appends, so that a run of
  // small blocks does not reallocate each time.
  if (capacityOf(relation) < needed)
    Kem_RelationReserve(relation, std::max(needed, kemGrownCapacity(capacityOf(relation))));
  reserveSlots(relation, relation->slotCount + count);
  unsigned hashes[kem::kAppendBlock];
  // The same heading object is required, not just an equal one, because there is no order map here
  // to rearrange values. The whole block is checked before anything is stored.
  for (int k = 0; k < count; ++k)
    KEM_CHECK(tuples[k]->heading == relation->heading, "kemRelationAppendBlock",
              "headings not the same");
  hashBlock(relation, tuples, count, hashes);
  for (int k = 0; k < count; ++k) {
    if (findSlot(relation, tuples[k], hashes[k]) >= 0) return k;
    // The cardinality is the offset this tuple is about to get, so it is read before finish
    // advances.
    Slots::place(relation->slots, relation->slotMask,
                 Kem_TupleSlot{hashes[k], Kem_RelationCardinality(relation)});
    ++relation->slotCount;
    ++tuples[k]->refCount;
    *relation->finish++ = tuples[k];
    ++relation->indexed;
  }
  return -1;
}

int Kem_RelationPushBack(Kem_Relation *relation, Kem_Tuple *tuple, const Kem_IntVector *orderMap) {
  if (tuple->heading != relation->heading)
    KEM_CHECK(Kem_TupleHeadingEqual(relation->heading, tuple->heading), "Kem_RelationPushBack",
              "headings not equal");
  // Tuples appended without a check must be in the table first, or a duplicate of one would be
  // accepted.
  Kem_RelationEnsureIndex(relation);
  // Growing comes before finish is passed as the position, since it may move the vector.
  growForOne(relation);
  // Both holders last until return, so a tuple that nobody else references does not survive a
  // refusal; a caller that still needs it must hold it.
  kem::TupleRef given(tuple);
  kem::TupleRef candidate(candidateFor(relation, tuple, orderMap));
  int added = Kem_RelationIndexTuple(relation, candidate.get(), relation->finish);
  if (added) {
    // This reference belongs to the vector, apart from the holder's, which ends on return.
    ++candidate.get()->refCount;
    *relation->finish++ = candidate.get();
    ++relation->indexed;
  }
  return added;
}

int Kem_RelationUpdate(Kem_Relation *relation, Kem_RelationIter pos, Kem_Tuple *tuple,
                       const Kem_IntVector *orderMap) {
  KEM_CHECK(pos >= relation->start && pos < relation->finish, "Kem_RelationUpdate",
            "the position holds no tuple of the relation");
  Kem_RelationEnsureIndex(relation);
  Kem_Tuple *old = *pos;
  long offset = pos - relation->start;
  // The old tuple's slot goes first, while *pos still leads to it; otherwise a replacement equal
  // to the old tuple would be refused as its duplicate.
  removeSlot(relation, slotOfOffset(relation, offset));
  Kem_Tuple *replacement = candidateFor(relation, tuple, orderMap);
  *pos = replacement;
  if (Kem_RelationIndexTuple(relation, replacement, pos)) {
    // Referenced before the old one is released, because both may be the same tuple: a count of 1
    // goes to 2 and back to 1 instead of reaching 0.
    ++replacement->refCount;
    Kem_TupleUnreference(old);
    return 1;
  }
  /* equal to another stored tuple: put the old one back */
  if (replacement != tuple) Kem_TupleDelete(replacement);
  *pos = old;
  // This has to succeed: the old tuple was distinct from the others before, and no other tuple has
  // changed.
  int reindexed = Kem_RelationIndexTuple(relation, old, pos);
  KEM_CHECK(reindexed, "Kem_RelationUpdate", "old tuple could not be re-indexed");
  return 0;
}

Kem_RelationIter Kem_RelationFind(const Kem_Relation *relation, Kem_Tuple *tuple,
                                  const Kem_IntVector *orderMap) {
  Kem_RelationEnsureIndex(relation);
  long slot;
  if (orderMap) {
    // The copy is needed only for the search; the slot number stays usable after it is gone.
    kem::TupleRef probe(Kem_TupleDupOrdered(tuple, relation->heading, orderMap));
    slot = findSlot(relation, probe.get(), Kem_TupleHash(probe.get()));
  } else {
    slot = findSlot(relation, tuple, Kem_TupleHash(tuple));
  }
  return slot >= 0 ? relation->start + relation->slots[slot].offset : relation->finish;
}

void kemRelationFindBlock(const Kem_Relation *relation, Kem_Tuple *const *tuples, int count,
                          bool *found) {
  KEM_CHECK(count <= kem::kAppendBlock, "kemRelationFindBlock", "block too large");
  Kem_RelationEnsureIndex(relation);
  // An empty relation may have no table yet, and hashBlock would then read through a null pointer.
  if (!relation->slots) {
    for (int k = 0; k < count; ++k) found[k] = false;
    return;
  }
  unsigned hashes[kem::kAppendBlock];
  hashBlock(relation, tuples, count, hashes);
  /* the stored tuple of each first slot that may be the one, and then its values */
  const Kem_Tuple *candidates[kem::kAppendBlock];
  for (int k = 0; k < count; ++k) {
    const Kem_TupleSlot &slot = relation->slots[hashes[k] & relation->slotMask];
    // This is only a guess from the first slot, used for prefetching. After a collision the match
    // may lie further on, so findSlot decides below.
    candidates[k] =
        slot.offset >= 0 && slot.hash == hashes[k] ? relation->start[slot.offset] : nullptr;
    if (candidates[k]) __builtin_prefetch(candidates[k]);
  }
  for (int k = 0; k < count; ++k)
    if (candidates[k])
      for (int i = 0, n = Kem_TupleDegree(candidates[k]); i < n; ++i)
        __builtin_prefetch(candidates[k]->values[i]);
  for (int k = 0; k < count; ++k) found[k] = findSlot(relation, tuples[k], hashes[k]) >= 0;
}

// Erases from first up to but not including last. The result is the position of the tuple that
// followed them, or finish when none did.
Kem_RelationIter Kem_RelationErase(Kem_Relation *relation, Kem_RelationIter first,
                                   Kem_RelationIter last) {
  KEM_CHECK(first >= relation->start && first <= relation->finish, "Kem_RelationErase",
            "the first position is outside the relation");
  KEM_CHECK(last >= relation->start && last <= relation->finish, "Kem_RelationErase",
            "the last position is outside the relation");
  KEM_CHECK(first <= last, "Kem_RelationErase", "the first position is after the last");
  Kem_RelationEnsureIndex(relation);
  long removed = last - first;
  if (removed == 0) return first;
  if (removed == Kem_RelationCardinality(relation)) {
    // With every tuple going, the slots are emptied in one pass instead of being looked up one by
    // one; the table keeps its size.
    for (unsigned i = 0; i < slotCapacity(relation); ++i) relation->slots[i].offset = -1;
    relation->slotCount = 0;
  } else {
    // All slots are removed before any tuple is released or moved, since finding a slot hashes the
    // tuple at its offset.
    for (Kem_Tuple **t = first; t < last; ++t)
      removeSlot(relation, slotOfOffset(relation, t - relation->start));
  }
  for (Kem_Tuple **t = first; t < last; ++t) Kem_TupleUnreference(*t);
  // Noted before finish changes: when the erased range reached the end, no later offset needs
  // renumbering.
  bool reachedEnd = last == relation->finish;
  long lastOffset = last - relation->start;
  std::memmove(first, last, sizeof(Kem_Tuple *) * (relation->finish - last));
  relation->finish -= removed;
  relation->indexed = Kem_RelationCardinality(relation);
  if (!reachedEnd) {
    // Slots keep their places, which depend on the hash alone; only offsets past the gap drop.
    // Erasing offsets 1 and 2 of six turns 3, 4, 5 into 1, 2, 3. Empty slots, at -1, stay below
    // lastOffset.
    for (unsigned i = 0; i < slotCapacity(relation); ++i)
      if (relation->slots[i].offset >= lastOffset) relation->slots[i].offset -= removed;
  }
  return first;
}

int Kem_RelationCopy(const Kem_Relation *src, Kem_RelationIter first, Kem_RelationIter last,
                     Kem_Relation *dst, const Kem_IntVector *orderMap) {
  if (src->heading != dst->heading)
    KEM_CHECK(Kem_TupleHeadingEqual(src->heading, dst->heading), "Kem_RelationCopy",
              "headings not equal");
  Kem_RelationReserve(dst, static_cast<int>(last - first));
  int all = 1;
  // The &= still pushes the remaining tuples after a refusal; the result is 1 only if every one
  // was added.
  for (; first < last; ++first) all &= Kem_RelationPushBack(dst, *first, orderMap);
  return all;
}

// Shares the heading and the tuples through references. The source's tuples are distinct already,
// so nothing is hashed until the copy's index is first needed.
Kem_Relation *Kem_RelationShallowCopy(const Kem_Relation *relation) {
  Kem_Relation *copy = Kem_RelationNew(relation->heading);
  Kem_RelationReserve(copy, Kem_RelationCardinality(relation));
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t)
    Kem_RelationAppendUnique(copy, *t);
  return copy;
}

Kem_Relation *Kem_RelationDup(const Kem_Relation *relation) {
  Kem_Relation *copy = Kem_RelationNew(Kem_TupleHeadingDup(relation->heading));
  Kem_RelationReserve(copy, Kem_RelationCardinality(relation));
  int degree = Kem_RelationDegree(relation);
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t) {
    // Made on the copy's own heading, so no tuple of the result is shared with the source.
    Kem_Tuple *tuple = Kem_TupleNew(copy->heading);
    Kem_TupleCopyValues((*t)->values, (*t)->values + degree, tuple->values);
    Kem_RelationAppendUnique(copy, tuple);
  }
  return copy;
}

unsigned Kem_RelationHash(const Kem_Relation *relation) {
  Kem_RelationEnsureIndex(relation);
  // A sum does not depend on order, so relations with the same tuple hashes agree whatever their
  // insertion order or table size. It wraps as unsigned arithmetic does, and an empty relation
  // gives 0.
  unsigned hash = 0;
  for (unsigned i = 0; i < slotCapacity(relation); ++i)
    if (relation->slots[i].offset >= 0) hash += relation->slots[i].hash;
  return hash;
}

/* ---- equality (nested values compare with it) ---------------------------------------------- */

int Kem_RelationCompare(const Kem_Relation *r1, const Kem_Relation *r2) {
  // -1 means different headings; otherwise the result counts the tuples of r1 that r2 also holds.
  // Only r2 needs its index for this.
  if (!Kem_TupleHeadingEqual(r1->heading, r2->heading)) return -1;
  kem::IntVectorPtr order(Kem_TupleHeadingNewOrderMap(r2->heading, r1->heading));
  int count = 0;
  for (Kem_Tuple **t = r1->start; t < r1->finish; ++t)
    if (Kem_RelationFind(r2, *t, order.get()) != r2->finish) ++count;
  return count;
}

int Kem_RelationEqual(const Kem_Relation *r1, const Kem_Relation *r2) {
  int p = Kem_RelationCardinality(r1), q = Kem_RelationCardinality(r2);
  // Different cardinalities rule out equality without any lookup; the headings only decide between
  // 0 and -1.
  if (p != q) return Kem_TupleHeadingEqual(r1->heading, r2->heading) ? 0 : -1;
  int c = Kem_RelationCompare(r1, r2);
  // Both sides hold distinct tuples in equal number, so finding all p of r1 in r2 proves the sets
  // equal: for p = 3, a count of 2 gives 0 and 3 gives 1. Callers must compare with 1, since -1
  // also counts as true.
  return c < 0 ? c : (c == p && p == q);
}
