/* kem_relation_join.cpp: the join family, and the key index (KeyIndex) that pairs and groups
 * tuples by attributes. Join, semijoin, semiminus and compose first pair the matching tuples
 * with a hash join (index the second relation on its join attributes, probe with each tuple of
 * the first): join and compose build their results in the order of the pairs, semijoin in the
 * order in which the second relation's tuples are first met, semiminus in the second
 * relation's own order. Times pairs every two tuples, and divide looks up each pair of a
 * dividend and a divisor tuple in the mediator. */
#include <algorithm>

#include "kem_alloc.h"
#include "kem_attribute_int.h"
#include "kem_holders.h"
#include "kem_relation.h"
#include "kem_relation_int.h"

using kem::IntVectorPtr;
using kem::RelationPtr;

/* ---- matching ------------------------------------------------------------------------------ */

void Kem_RelationIndexByAttrs(Tcl_HashTable *table, const Kem_Relation *relation,
                              Kem_IntVector *attrs) {
  Tcl_InitCustomHashTable(table, TCL_CUSTOM_PTR_KEYS, &tupleAttrHashMultiType);
  int offset = 0;
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t, ++offset) {
    Kem_TupleAttrKey key{*t, attrs};
    int isNew;
    Tcl_HashEntry *entry = Tcl_CreateHashEntry(table, reinterpret_cast<char *>(&key), &isNew);
    Kem_IntVectorPushBack(static_cast<Kem_IntVector *>(Tcl_GetHashValue(entry)), offset);
  }
}

namespace kem {

namespace {

/* Tuples are hashed and placed a block at a time: the block's slots, then the tuples that
 * their keys will be compared with, then those tuples' key values, are asked of memory before
 * they are used, so that the misses of a block overlap instead of following one another. */
constexpr int kBlock = 32;

inline void prefetchKeyValues(const Kem_Tuple *t, const Kem_IntVector *attrs) {
  __builtin_prefetch(t);
  for (const int *a = attrs->start; a < attrs->finish; ++a) __builtin_prefetch(t->values[*a]);
}

}  // namespace

inline bool KeyIndex::sameKey(int g, const IntegerKey &key, const Kem_Tuple *tuple,
                              const Kem_IntVector *attrs) const {
  if (key.known && keys_[g].known) return key.value == keys_[g].value;
  return Kem_TupleAttrEqual(tuples_[groups_->start[g]], attrs_, tuple, attrs);
}

KeyIndex::KeyIndex(Kem_Tuple *const *tuples, int count, const Kem_IntVector *attrs, bool chains)
    : tuples_(tuples), attrs_(attrs) {
  /* The table grows with the number of distinct keys, not of tuples, so that grouping many
   * tuples into few groups stays within the caches. */
  unsigned capacity = 16;
  mask_ = capacity - 1;
  slots_ = static_cast<Slot *>(kemAlloc(sizeof(Slot) * capacity));
  for (unsigned i = 0; i < capacity; ++i) slots_[i].group = -1;
  groups_.reset(Kem_IntVectorNewEmpty(0));
  /* A key of one integer attribute is kept by group as well: comparing with a group's key then
   * reads no tuple of the group, which lies anywhere in memory. */
  const Kem_Attribute *integer = nullptr;
  if (count > 0 && Kem_IntVectorSize(attrs) == 1) {
    const Kem_Attribute *a = tuples[0]->heading->attrs.start[attrs->start[0]];
    if (kemAttributeIsInteger(a)) integer = a;
  }
  std::vector<int> last; /* by group: its last offset */
  if (chains) {
    next_.reset(Kem_IntVectorNew(count, -1));
    groupOf_.resize(count);
  }
  /* Integer keys are read a stretch at a time, in a pass that streams through the stretch's
   * records and values; the table's work then reads them from a small array. */
  constexpr int kStretch = 1024;
  IntegerKey integerKeys[kStretch];
  unsigned hashes[kBlock];
  IntegerKey none{0, false};
  for (int base = 0; base < count; base += kBlock) {
    int n = count - base < kBlock ? count - base : kBlock;
    if (integer && base % kStretch == 0) {
      int a = attrs->start[0];
      for (int j = base, e = std::min(count, base + kStretch); j < e; ++j) {
        if (j + 16 < count) __builtin_prefetch(tuples[j + 16]);
        if (j + 8 < count) __builtin_prefetch(tuples[j + 8]->values[a]);
        IntegerKey &key = integerKeys[j - base];
        key.known = kemAttributeKnownInteger(integer, tuples[j]->values[a], &key.value);
      }
    }
    if (!integer && base + kBlock < count) {
      int ahead = count - base - kBlock < kBlock ? count - base - kBlock : kBlock;
      for (int k = 0; k < ahead; ++k) prefetchKeyValues(tuples[base + kBlock + k], attrs);
    }
    for (int k = 0; k < n; ++k) {
      const IntegerKey &key = integer ? integerKeys[(base + k) % kStretch] : none;
      hashes[k] =
          key.known ? kemIntegerHash(key.value) : Kem_TupleHashAttr(tuples[base + k], attrs);
      __builtin_prefetch(&slots_[hashes[k] & mask_]);
    }
    for (int k = 0; k < n; ++k) prefetchCandidate(hashes[k]);
    for (int k = 0; k < n; ++k) {
      int j = base + k;
      unsigned hash = hashes[k];
      const IntegerKey &key = integer ? integerKeys[j % kStretch] : none;
      for (unsigned i = hash & mask_;; i = (i + 1) & mask_) {
        Slot &slot = slots_[i];
        if (slot.group < 0) {
          slot.hash = hash;
          slot.group = Kem_IntVectorSize(groups_.get());
          Kem_IntVectorPushBack(groups_.get(), j);
          if (chains) {
            last.push_back(j);
            groupOf_[j] = slot.group;
          }
          if (integer) keys_.push_back(key);
          if (2u * static_cast<unsigned>(Kem_IntVectorSize(groups_.get())) > mask_) grow();
          break;
        }
        if (slot.hash == hash && sameKey(slot.group, key, tuples[j], attrs)) {
          if (chains) {
            next_->start[last[slot.group]] = j;
            last[slot.group] = j;
            groupOf_[j] = slot.group;
          }
          break;
        }
      }
    }
  }
}

void KeyIndex::grow() {
  unsigned capacity = 2 * (mask_ + 1);
  Slot *old = slots_;
  unsigned oldCapacity = mask_ + 1;
  slots_ = static_cast<Slot *>(kemAlloc(sizeof(Slot) * capacity));
  mask_ = capacity - 1;
  for (unsigned i = 0; i < capacity; ++i) slots_[i].group = -1;
  for (unsigned k = 0; k < oldCapacity; ++k) {
    if (old[k].group < 0) continue;
    unsigned i = old[k].hash & mask_;
    while (slots_[i].group >= 0) i = (i + 1) & mask_;
    slots_[i] = old[k];
  }
  kemFree(old);
}

int KeyIndex::find(const Kem_Tuple *tuple, const Kem_IntVector *attrs) const {
  return find(tuple, attrs, Kem_TupleHashAttr(tuple, attrs));
}

void KeyIndex::prefetchSlot(unsigned hash) const {
  __builtin_prefetch(&slots_[hash & mask_]);
}

void KeyIndex::prefetchCandidate(unsigned hash) const {
  const Slot &slot = slots_[hash & mask_];
  if (slot.group < 0 || slot.hash != hash) return;
  if (!keys_.empty())
    __builtin_prefetch(&keys_[slot.group]);
  else
    prefetchKeyValues(tuples_[groups_->start[slot.group]], attrs_);
}

int KeyIndex::find(const Kem_Tuple *tuple, const Kem_IntVector *attrs, unsigned hash) const {
  /* the probe's integer, when the groups' keys are kept */
  IntegerKey key{0, false};
  if (!keys_.empty()) {
    int a = attrs->start[0];
    key.known =
        kemAttributeKnownInteger(tuple->heading->attrs.start[a], tuple->values[a], &key.value);
  }
  for (unsigned i = hash & mask_;; i = (i + 1) & mask_) {
    const Slot &slot = slots_[i];
    if (slot.group < 0) return -1;
    if (slot.hash == hash && sameKey(slot.group, key, tuple, attrs))
      return groups_->start[slot.group];
  }
}

}  // namespace kem

void Kem_RelationFindJoinTuples(const Kem_Relation *r1, const Kem_Relation *r2, Kem_JoinMap *map) {
  IntVectorPtr attrs2(Kem_JoinMapGetAttr(map, 1));
  IntVectorPtr attrs1(Kem_JoinMapGetAttr(map, 0));
  kem::KeyIndex index(r2, attrs2.get());
  /* probed a block at a time, the misses overlapping as in building the index */
  int count = Kem_RelationCardinality(r1);
  unsigned hashes[kem::kBlock];
  for (int base = 0; base < count; base += kem::kBlock) {
    int n = count - base < kem::kBlock ? count - base : kem::kBlock;
    Kem_Tuple **block = r1->start + base;
    for (int k = 0; k < n; ++k) {
      hashes[k] = Kem_TupleHashAttr(block[k], attrs1.get());
      index.prefetchSlot(hashes[k]);
    }
    for (int k = 0; k < n; ++k) index.prefetchCandidate(hashes[k]);
    for (int k = 0; k < n; ++k) {
      for (int j = index.find(block[k], attrs1.get(), hashes[k]); j >= 0; j = index.next(j))
        Kem_JoinMapAddTupleMapping(map, base + k, j);
    }
  }
}

/* ---- product and join ------------------------------------------------------------------- */

Kem_Relation *Kem_RelationTimes(const Kem_Relation *r1, const Kem_Relation *r2) {
  Kem_TupleHeading *heading = Kem_TupleHeadingUnion(r1->heading, r2->heading);
  if (!heading) return nullptr;
  Kem_Relation *result = Kem_RelationNew(heading);
  long long size =
      static_cast<long long>(Kem_RelationCardinality(r1)) * Kem_RelationCardinality(r2);
  if (size <= KEM_MAX_CARDINALITY) Kem_RelationReserve(result, static_cast<int>(size));
  int d1 = Kem_RelationDegree(r1), d2 = Kem_RelationDegree(r2);
  for (Kem_Tuple **t1 = r1->start; t1 < r1->finish; ++t1) {
    for (Kem_Tuple **t2 = r2->start; t2 < r2->finish; ++t2) {
      Kem_Tuple *tuple = Kem_TupleNew(heading);
      Kem_TupleCopyValues((*t1)->values, (*t1)->values + d1, tuple->values);
      Kem_TupleCopyValues((*t2)->values, (*t2)->values + d2, tuple->values + d1);
      Kem_RelationAppendUnique(result, tuple);
    }
  }
  return result;
}

namespace {

/* Appends the values of t whose entry in keep is not -1, in order; returns the next slot. */
Tcl_Obj **copyKept(const Kem_Tuple *t, const Kem_IntVector *keep, Tcl_Obj **out) {
  int n = Kem_IntVectorSize(keep);
  for (int i = 0; i < n; ++i) {
    if (keep->start[i] < 0) continue;
    Tcl_IncrRefCount(t->values[i]);
    *out++ = t->values[i];
  }
  return out;
}

}  // namespace

Kem_Relation *Kem_RelationJoin(const Kem_Relation *r1, const Kem_Relation *r2, Kem_JoinMap *map,
                               Kem_ErrorInfo *errorInfo) {
  Kem_RelationFindJoinTuples(r1, r2, map);
  Kem_IntVector *keepRaw = nullptr;
  Kem_TupleHeading *heading =
      Kem_TupleHeadingJoin(r1->heading, r2->heading, map, &keepRaw, errorInfo);
  if (!heading) return nullptr;
  IntVectorPtr keep(keepRaw);
  Kem_Relation *result = Kem_RelationNew(heading);
  Kem_RelationReserve(result, Kem_JoinMapTupleSize(map));
  int d1 = Kem_RelationDegree(r1);
  for (Kem_MapElement *p = map->tupleMappings.start; p < map->tupleMappings.finish; ++p) {
    const Kem_Tuple *t1 = r1->start[p->m[0]];
    const Kem_Tuple *t2 = r2->start[p->m[1]];
    Kem_Tuple *tuple = Kem_TupleNew(heading);
    Kem_TupleCopyValues(t1->values, t1->values + d1, tuple->values);
    copyKept(t2, keep.get(), tuple->values + d1);
    /* distinct operands pair into distinct tuples */
    Kem_RelationAppendUnique(result, tuple);
  }
  return result;
}

Kem_Relation *Kem_RelationSemiJoin(const Kem_Relation *r1, const Kem_Relation *r2,
                                   Kem_JoinMap *map) {
  Kem_RelationFindJoinTuples(r1, r2, map);
  Kem_Relation *result = Kem_RelationNew(r2->heading);
  IntVectorPtr unmatched(Kem_JoinMapTupleMap(map, 1, Kem_RelationCardinality(r2)));
  Kem_RelationReserve(result,
                      Kem_RelationCardinality(r2) -
                          static_cast<int>(std::count(unmatched->start, unmatched->finish, 1)));
  /* in first-met order: the pairs run in r1 order */
  IntVectorPtr taken(Kem_IntVectorNew(Kem_RelationCardinality(r2), 0));
  for (Kem_MapElement *p = map->tupleMappings.start; p < map->tupleMappings.finish; ++p) {
    int j = p->m[1];
    if (taken->start[j]) continue;
    taken->start[j] = 1;
    Kem_RelationAppendUnique(result, r2->start[j]);
  }
  return result;
}

Kem_Relation *Kem_RelationSemiMinus(const Kem_Relation *r1, const Kem_Relation *r2,
                                    Kem_JoinMap *map) {
  Kem_RelationFindJoinTuples(r1, r2, map);
  Kem_Relation *result = Kem_RelationNew(r2->heading);
  int n = Kem_RelationCardinality(r2);
  IntVectorPtr unmatched(Kem_JoinMapTupleMap(map, 1, n));
  Kem_RelationReserve(result, static_cast<int>(std::count(unmatched->start, unmatched->finish, 1)));
  for (int j = 0; j < n; ++j)
    if (unmatched->start[j]) Kem_RelationAppendUnique(result, r2->start[j]);
  return result;
}

Kem_Relation *Kem_RelationCompose(const Kem_Relation *r1, const Kem_Relation *r2, Kem_JoinMap *map,
                                  Kem_ErrorInfo *errorInfo) {
  Kem_RelationFindJoinTuples(r1, r2, map);
  Kem_IntVector *keep1Raw = nullptr, *keep2Raw = nullptr;
  Kem_TupleHeading *heading =
      Kem_TupleHeadingCompose(r1->heading, r2->heading, map, &keep1Raw, &keep2Raw, errorInfo);
  if (!heading) return nullptr;
  IntVectorPtr keep1(keep1Raw), keep2(keep2Raw);
  Kem_Relation *result = Kem_RelationNew(heading);
  Kem_RelationReserve(result, Kem_JoinMapTupleSize(map));
  for (Kem_MapElement *p = map->tupleMappings.start; p < map->tupleMappings.finish; ++p) {
    Kem_Tuple *tuple = Kem_TupleNew(heading);
    Tcl_Obj **out = copyKept(r1->start[p->m[0]], keep1.get(), tuple->values);
    copyKept(r2->start[p->m[1]], keep2.get(), out);
    Kem_RelationPushBack(result, tuple, nullptr); /* equal composed tuples: the first stays */
  }
  return result;
}

Kem_Relation *Kem_RelationDivide(const Kem_Relation *dividend, const Kem_Relation *divisor,
                                 const Kem_Relation *mediator, Kem_ErrorInfo *errorInfo) {
  const Kem_TupleHeading *hd = dividend->heading, *hs = divisor->heading, *hm = mediator->heading;
  if (Kem_TupleHeadingCommonAttributes(hd, hs, nullptr) != 0) {
    Kem_ErrorInfoSetError(errorInfo, KEM_ERR_NOT_DISJOINT, "while computing quotient");
    return nullptr;
  }
  int dd = Kem_TupleHeadingSize(hd), ds = Kem_TupleHeadingSize(hs);
  if (Kem_TupleHeadingCommonAttributes(hd, hm, nullptr) != dd ||
      Kem_TupleHeadingCommonAttributes(hs, hm, nullptr) != ds ||
      dd + ds != Kem_TupleHeadingSize(hm)) {
    Kem_ErrorInfoSetError(errorInfo, KEM_ERR_NOT_UNION, "while computing quotient");
    return nullptr;
  }
  Kem_Relation *result = Kem_RelationNew(dividend->heading);
  kem::HeadingRef both(Kem_TupleHeadingUnion(hd, hs));
  IntVectorPtr order(Kem_TupleHeadingNewOrderMap(hm, both.get()));
  kem::TupleRef scratch(Kem_TupleNew(both.get()));
  Tcl_Obj **values = scratch.get()->values;
  int needed = Kem_RelationCardinality(divisor);
  for (Kem_Tuple **t = dividend->start; t < dividend->finish; ++t) {
    Kem_TupleCopyValues((*t)->values, (*t)->values + dd, values);
    int hits = 0;
    for (Kem_Tuple **s = divisor->start; s < divisor->finish; ++s) {
      Kem_TupleCopyValues((*s)->values, (*s)->values + ds, values + dd);
      if (Kem_RelationFind(mediator, scratch.get(), order.get()) != mediator->finish) ++hits;
    }
    if (hits == needed) Kem_RelationAppendUnique(result, *t);
  }
  return result;
}
