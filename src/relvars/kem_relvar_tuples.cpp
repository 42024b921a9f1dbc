/* kem_relvar_tuples.cpp: the tuple operations of the relvar core, which keep the relation, the
 * identifier indexes and the newest undo log in step, and the closing of holes. The relation is
 * the relvar's value object's; a tuple passed in stays the caller's, the relvar taking references
 * of its own. This unit uses the indexes and writes the logs; neither of those calls it.
 *
 * Positions. A relvar's relation keeps its tuples in order. Erasing a tuple leaves its slot
 * empty (a hole) instead of moving the tuples behind it, so that deleting by identifier costs
 * a few hash operations; the holes are closed up in one pass (Kem_RelvarRelation) before anyone
 * sees the relation as a whole: a read of the mirror variable, a whole-value operation, a copy.
 * The indexes (the relation's own and the identifiers') store positions and are renumbered in
 * that pass by walking their entries, without hashing. */
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_relvar_ids_int.h"
#include "kem_relvar_tuples_int.h"
#include "kem_relvar_undo_int.h"
#include "kem_relvar_value_int.h"

using kem::Erasure;
using kem::findIdSlot;
using kem::idCapacity;
using kem::IdSlots;
using kem::indexNew;
using kem::kHashBlock;
using kem::logAppended;
using kem::logClosed;
using kem::logErased;
using kem::logErasedMany;
using kem::logReplaced;
using kem::logValue;
using kem::logWhole;
using kem::sameIdentifierValues;
using kem::storeOf;
using kem::storeToChange;

/* ---- the relation and its holes -------------------------------------------------------------- */

void kemRelvarCloseHoles(Kem_Relvar *relvar) {
  if (relvar->holes == 0) return;
  Kem_Relation *r = storeToChange(relvar);
  int n = Kem_RelationCardinality(r);
  std::vector<int> newPosition(n);
  auto *closed = new std::vector<int>;
  closed->reserve(relvar->holes);
  int to = 0;
  for (int from = 0; from < n; ++from) {
    newPosition[from] = to;
    if (r->start[from])
      r->start[to++] = r->start[from];
    else
      closed->push_back(from);
  }
  r->finish = r->start + to;
  relvar->holes = 0;
  kemRelvarRenumber(relvar, newPosition);
  logClosed(relvar, closed);
}

Kem_Relation *Kem_RelvarRelation(Kem_Relvar *relvar) {
  kemRelvarFetch(relvar);
  kemRelvarCloseHoles(relvar);
  return storeOf(relvar);
}

namespace {

/* A tuple to store: on the relation's heading record, in its attribute order. */
Kem_Tuple *onHeading(Kem_Relation *r, Kem_Tuple *tuple, const Kem_IntVector *orderMap) {
  if (orderMap) return Kem_TupleDupOrdered(tuple, r->heading, orderMap);
  if (tuple->heading == r->heading) return tuple;
  Kem_Tuple *copy = Kem_TupleNew(r->heading);
  Kem_TupleCopyValues(tuple->values, tuple->values + Kem_TupleDegree(tuple), copy->values);
  return copy;
}

/* Whether the relation holds this very record at position at (any int). */
bool heldAt(const Kem_Relation *r, const Kem_Tuple *tuple, int at) {
  return at >= 0 && at < Kem_RelationCardinality(r) && r->start[at] == tuple;
}

}  // namespace

/* ---- finding tuples -------------------------------------------------------------------------- */

void kemRelvarFindTuples(Kem_Relvar *relvar, const KemSeenTuple *tuples, size_t count,
                         std::vector<int> &out) {
  Kem_Relation *r = kemRelvarFetch(relvar);
  const Kem_RelvarIdentifier *id = &relvar->identifiers[0];
  /* tuples met far apart in memory: each step fetches what the next one reads for a block of
   * them at once (the places they were seen at; for the others the records, their identifier
   * values, the index places), so that the misses overlap */
  constexpr size_t kBlock = 32;
  unsigned hashes[kBlock];
  Kem_Tuple *sought[kBlock];
  for (size_t base = 0; base < count; base += kBlock) {
    size_t end = std::min(count, base + kBlock);
    for (size_t i = base; i < end; ++i)
      if (tuples[i].seenAt >= 0 && tuples[i].seenAt < Kem_RelationCardinality(r))
        __builtin_prefetch(&r->start[tuples[i].seenAt]);
    size_t n = 0;
    for (size_t i = base; i < end; ++i) {
      if (heldAt(r, tuples[i].tuple, tuples[i].seenAt))
        out.push_back(tuples[i].seenAt);
      else
        sought[n++] = tuples[i].tuple;
    }
    for (size_t i = 0; i < n; ++i) __builtin_prefetch(sought[i]);
    for (size_t i = 0; i < n; ++i)
      if (sought[i]->heading == r->heading)
        for (const int *a = id->idAttrs->start; a < id->idAttrs->finish; ++a)
          __builtin_prefetch(sought[i]->values[*a]);
    for (size_t i = 0; i < n; ++i) {
      if (sought[i]->heading != r->heading || !id->slots) continue;
      hashes[i] = Kem_TupleHashAttr(sought[i], id->idAttrs);
      __builtin_prefetch(&id->slots[hashes[i] & id->slotMask]);
    }
    for (size_t i = 0; i < n; ++i) {
      Kem_Tuple *t = sought[i];
      int p = -1;
      if (t->heading != r->heading) {
        p = Kem_RelvarFindTuple(relvar, t);
      } else {
        long slot = findIdSlot(id, t, id->idAttrs, hashes[i]);
        if (slot >= 0) {
          int position = id->slots[slot].position;
          Kem_Tuple *stored = r->start[position];
          if (stored == t || Kem_TupleEqual(stored, t)) p = position;
        }
      }
      if (p >= 0) out.push_back(p);
    }
  }
}

int kemRelvarFindTupleAt(Kem_Relvar *relvar, Kem_Tuple *tuple, int position) {
  if (heldAt(kemRelvarFetch(relvar), tuple, position)) return position;
  return Kem_RelvarFindTuple(relvar, tuple);
}

int Kem_RelvarFindTuple(Kem_Relvar *relvar, Kem_Tuple *tuple) {
  Kem_Relation *r = kemRelvarFetch(relvar);
  kem::TupleRef probe(tuple);
  if (tuple->heading != r->heading) {
    /* the values must stand in the relvar's attribute order for its identifier index */
    kem::IntVectorPtr order(Kem_TupleHeadingNewOrderMap(r->heading, tuple->heading));
    if (order) probe.reset(Kem_TupleDupOrdered(tuple, r->heading, order.get()));
  }
  const Kem_RelvarIdentifier *id = &relvar->identifiers[0];
  long slot = findIdSlot(id, probe.get());
  if (slot < 0) return -1;
  int position = id->slots[slot].position;
  Kem_Tuple *stored = r->start[position];
  return stored == tuple || Kem_TupleEqual(stored, tuple) ? position : -1;
}

/* ---- changing tuples ------------------------------------------------------------------------- */

int Kem_RelvarInsertTuple(Kem_Relvar *relvar, Kem_Tuple *tuple, const Kem_IntVector *orderMap,
                          Kem_ErrorInfo *errorInfo) {
  Kem_Relation *r = storeToChange(relvar);
  kem::TupleRef given(tuple);
  kem::TupleRef stored(onHeading(r, tuple, orderMap));
  int position = Kem_RelationCardinality(r);
  if (!indexNew(relvar, stored.get(), position, errorInfo)) return 0;
  Kem_RelationAppendUnique(r, stored.get());
  logAppended(relvar, position, stored.get());
  Tcl_InvalidateStringRep(relvar->relObj);
  return 1;
}

namespace {

void deleteAt(Kem_Relvar *relvar, int position, const unsigned *hashes) {
  Kem_Relation *r = storeToChange(relvar);
  KEM_CHECK(position >= 0 && position < Kem_RelationCardinality(r) && r->start[position],
            "Kem_RelvarDeleteTuple", "no tuple at that position");
  Kem_Tuple *tuple = r->start[position];
  kemRelvarUnindex(relvar, tuple, hashes);
  r->start[position] = nullptr;
  ++relvar->holes;
  logErased(relvar, position, tuple);
  Tcl_InvalidateStringRep(relvar->relObj);
}

}  // namespace

void Kem_RelvarDeleteTuple(Kem_Relvar *relvar, int position) {
  deleteAt(relvar, position, nullptr);
}

namespace {

/* Erases the tuples at positions (ascending, each holding a tuple) as one change: each
 * identifier index is swept once for their slots instead of probed for each of them, which is
 * cheaper once they are a good part of it, and one log entry holds them all. */
void eraseMany(Kem_Relvar *relvar, Kem_Relation *r, const std::vector<int> &positions) {
  int n = Kem_RelationCardinality(r);
  /* a bit per position, and one more (never set) that empty slots read */
  std::vector<uint64_t> doomed(static_cast<size_t>(n) / 64 + 1);
  /* the relation's reference moves to the log, and so do the index slots' (every slot of a
   * stored tuple holds that tuple), the slots being swept below */
  auto *erased = new Erasure{1 + relvar->idCount, positions, {}};
  erased->tuples.reserve(positions.size());
  uintptr_t erasedSum = 0; /* the slots emptied must hold these tuples: their sums agree */
  for (int p : positions) {
    KEM_CHECK(p >= 0 && p < n && r->start[p], "kemRelvarDeleteTuples", "no tuple at that position");
    doomed[static_cast<size_t>(p) >> 6] |= uint64_t{1} << (p & 63);
    erased->tuples.push_back(std::exchange(r->start[p], nullptr));
    erasedSum += reinterpret_cast<uintptr_t>(erased->tuples.back());
  }
  relvar->holes += static_cast<int>(positions.size());
  for (int k = 0; k < relvar->idCount; ++k) {
    Kem_RelvarIdentifier *id = &relvar->identifiers[k];
    uintptr_t emptiedSum = 0;
    long removed = IdSlots::removeIf(id->slots, id->slotMask, [&](const Kem_RelvarIdSlot &slot) {
      auto p = static_cast<unsigned>(slot.position); /* an empty slot's -1 reads bit n */
      p = p < static_cast<unsigned>(n) ? p : static_cast<unsigned>(n);
      bool d = ((doomed[p >> 6] >> (p & 63)) & 1) != 0;
      emptiedSum += d ? reinterpret_cast<uintptr_t>(slot.tuple) : 0;
      return d;
    });
    KEM_CHECK(removed == static_cast<long>(positions.size()) && emptiedSum == erasedSum,
              "kemRelvarDeleteTuples", "an identifier index does not hold the tuples erased");
    id->slotCount -= static_cast<int>(removed);
  }
  logErasedMany(relvar, erased);
  Tcl_InvalidateStringRep(relvar->relObj);
}

}  // namespace

void kemRelvarDeleteTuples(Kem_Relvar *relvar, const std::vector<int> &positions) {
  Kem_Relation *r = storeToChange(relvar);
  /* a sweep of an index costs a few nanoseconds a slot, a probe for one tuple a few misses */
  if (positions.size() >= 64 && relvar->idCount > 0 &&
      positions.size() * 8 >= idCapacity(&relvar->identifiers[0])) {
    eraseMany(relvar, r, positions);
    return;
  }
  std::vector<unsigned> hashes(kHashBlock * static_cast<size_t>(relvar->idCount));
  for (size_t base = 0; base < positions.size(); base += kHashBlock) {
    size_t end = std::min(positions.size(), base + kHashBlock);
    for (size_t i = base; i < end; ++i) {
      int p = positions[i];
      KEM_CHECK(p >= 0 && p < Kem_RelationCardinality(r) && r->start[p], "kemRelvarDeleteTuples",
                "no tuple at that position");
      kemRelvarHashAndFetch(relvar, r->start[p], &hashes[(i - base) * relvar->idCount]);
    }
    for (size_t i = base; i < end; ++i)
      deleteAt(relvar, positions[i], &hashes[(i - base) * relvar->idCount]);
  }
}

int Kem_RelvarReplaceTuple(Kem_Relvar *relvar, int position, Kem_Tuple *tuple,
                           const Kem_IntVector *orderMap, Kem_ErrorInfo *errorInfo) {
  Kem_Relation *r = storeToChange(relvar);
  KEM_CHECK(position >= 0 && position < Kem_RelationCardinality(r) && r->start[position],
            "Kem_RelvarReplaceTuple", "no tuple at that position");
  kem::TupleRef given(tuple);
  kem::TupleRef stored(onHeading(r, tuple, orderMap));
  Kem_Tuple *old = r->start[position];
  if (sameIdentifierValues(relvar, old, stored.get())) {
    /* the entries stay where they are, for the new tuple: nothing can clash (a tuple equal to
     * the new one would share the old one's identifier values) */
    for (int i = 0; i < relvar->idCount; ++i) {
      Kem_RelvarIdentifier *id = &relvar->identifiers[i];
      long slot = findIdSlot(id, old);
      KEM_CHECK(slot >= 0, "Kem_RelvarReplaceTuple", "tuple missing from an identifier index");
      ++stored.get()->refCount;
      Kem_TupleUnreference(std::exchange(id->slots[slot].tuple, stored.get()));
    }
  } else {
    Kem_RelvarIdUnindexTuple(relvar, old);
    if (!indexNew(relvar, stored.get(), position, errorInfo)) {
      int restored = !kemRelvarIndexIds(relvar, old, position);
      KEM_CHECK(restored, "Kem_RelvarReplaceTuple", "the old tuple clashes");
      return 0;
    }
  }
  logReplaced(relvar, position, old, stored.get());
  ++stored.get()->refCount; /* the relation's */
  r->start[position] = stored.get();
  Tcl_InvalidateStringRep(relvar->relObj);
  return 1;
}

namespace {

/* Indexes the relvar's identifiers on a relation that is to replace current; at a clash (0,
 * recorded) the indexes are those of current again. */
int reindexFor(Kem_Relvar *relvar, Kem_Relation *fresh, Kem_Relation *current,
               Kem_ErrorInfo *errorInfo) {
  kemRelvarClearIndexes(relvar);
  if (kemRelvarIndexAll(relvar, fresh, errorInfo)) return 1;
  kemRelvarClearIndexes(relvar);
  int indexed = kemRelvarIndexAll(relvar, current, nullptr);
  KEM_CHECK(indexed, "reindexFor", "the current relation clashes");
  return 0;
}

}  // namespace

int Kem_RelvarInstallRelation(Kem_Relvar *relvar, Kem_Relation *relation,
                              Kem_ErrorInfo *errorInfo) {
  kem::RelationPtr fresh(relation);
  Kem_Relation *current = storeOf(relvar);
  kem::IntVectorPtr order(Kem_TupleHeadingNewOrderMap(current->heading, relation->heading));
  if (order) {
    /* the relvar keeps its attribute order */
    kem::RelationPtr aligned(Kem_RelationNew(current->heading));
    Kem_RelationReserve(aligned.get(), Kem_RelationCardinality(relation));
    for (Kem_Tuple **t = relation->start; t < relation->finish; ++t)
      Kem_RelationAppendUnique(aligned.get(),
                               Kem_TupleDupOrdered(*t, current->heading, order.get()));
    fresh.reset(aligned.release());
  }
  if (!reindexFor(relvar, fresh.get(), current, errorInfo)) return 0;
  logWhole(relvar, current, relvar->holes);
  relvar->relObj->internalRep.otherValuePtr = fresh.release();
  relvar->holes = 0;
  Tcl_InvalidateStringRep(relvar->relObj);
  return 1;
}

int Kem_RelvarAdoptValue(Kem_Relvar *relvar, Tcl_Obj *valueObj, Kem_ErrorInfo *errorInfo) {
  Kem_Relation *fresh = Kem_RelationObjRelation(valueObj);
  if (!reindexFor(relvar, fresh, storeOf(relvar), errorInfo)) return 0;
  logValue(relvar, relvar->relObj, relvar->holes);
  Tcl_IncrRefCount(valueObj);
  relvar->relObj = valueObj;
  relvar->holes = 0;
  kemRelvarQueueUnshown(relvar);
  return 1;
}

/* ---- privacy --------------------------------------------------------------------------------- */

Kem_Relation *kemRelvarPrepare(Tcl_Interp *interp, Kem_Relvar *relvar) {
  if (!kemRelvarValue(interp, relvar)) return nullptr;
  /* the relvar holds its value, and so does its variable when it shows this very object */
  int holders = 1 + (relvar->shown == relvar->relObj);
  if (relvar->relObj->refCount <= holders) return storeOf(relvar);
  /* the result of an earlier command (relvar set returns the value) is no holder to keep */
  Tcl_Interp *owner = relvar->info->interp;
  if (!Tcl_InterpDeleted(owner) && Tcl_GetObjResult(owner) == relvar->relObj) {
    Tcl_ResetResult(owner);
    if (relvar->relObj->refCount <= holders) return storeOf(relvar);
  }
  /* someone else holds the value: they keep it; the relvar goes on with a copy that shares the
   * tuple records (tuples never change once shared) */
  Kem_Relation *copy = Kem_RelationShallowCopy(Kem_RelvarRelation(relvar));
  Tcl_Obj *obj = Kem_RelationObjNew(copy);
  Tcl_IncrRefCount(obj);
  Tcl_DecrRefCount(std::exchange(relvar->relObj, obj));
  kemRelvarQueueUnshown(relvar);
  return copy;
}
