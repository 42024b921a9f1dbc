/* kem_relvar_ids.cpp: the identifier indexes of the relvar core. The tables belong to the
 * relvar's identifiers, and each slot holds a reference to its tuple. The lowest unit of the
 * core, it calls no other; its header also gives the relation's accessors, shared by the tuple
 * operations and the undo replay, which thus depend on this unit and not on each other. */
#include <algorithm>
#include <vector>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_relvar_ids_int.h"
#include "kem_textform.h"

using kem::findIdSlot;
using kem::idCapacity;
using kem::IdSlots;
using kem::kHashBlock;

namespace {

/* Empties slot i and lets go of its tuple. */
void removeIdSlot(Kem_RelvarIdentifier *id, unsigned i) {
  // The tuple is read out first because removing slot i shifts the following slots back over it.
  // The reference goes last, since it may be the one that keeps the tuple alive.
  Kem_Tuple *tuple = id->slots[i].tuple;
  IdSlots::remove(id->slots, id->slotMask, i);
  --id->slotCount;
  Kem_TupleUnreference(tuple);
}

}  // namespace

// With slots null again, findIdSlot answers -1 at once, and the next indexed tuple starts a new
// table through reserve.
void kemRelvarFreeIdSlots(Kem_RelvarIdentifier *id) {
  for (unsigned i = 0; i < idCapacity(id); ++i)
    if (id->slots[i].position >= 0) Kem_TupleUnreference(id->slots[i].tuple);
  kemFree(id->slots);
  id->slots = nullptr;
  id->slotMask = 0;
  id->slotCount = 0;
}

// Only positions change: hashes come from attribute values, so every slot stays where it is. With
// position 1 erased from 0..3, the map sends 0 to 0, 2 to 1 and 3 to 2. No stored position may map
// to a negative number, which would mark its slot empty and break probe chains running through it.
void kemRelvarRenumber(Kem_Relvar *relvar, const std::vector<int> &newPosition) {
  for (int k = 0; k < relvar->idCount; ++k) {
    Kem_RelvarIdentifier *id = &relvar->identifiers[k];
    for (unsigned i = 0; i < idCapacity(id); ++i)
      if (id->slots[i].position >= 0) id->slots[i].position = newPosition[id->slots[i].position];
  }
}

void kemRelvarClearIndexes(Kem_Relvar *relvar) {
  for (int i = 0; i < relvar->idCount; ++i) kemRelvarFreeIdSlots(&relvar->identifiers[i]);
}

void kemRelvarHashAndFetch(const Kem_Relvar *relvar, const Kem_Tuple *tuple, unsigned *hashes) {
  for (int k = 0; k < relvar->idCount; ++k) {
    const Kem_RelvarIdentifier *id = &relvar->identifiers[k];
    hashes[k] = Kem_TupleHashAttr(tuple, id->idAttrs);
    if (id->slots) __builtin_prefetch(&id->slots[hashes[k] & id->slotMask]);
  }
}

// At a clash only the failing tuple's own slots are taken back. Tuples indexed before it stay in
// the tables, so a caller that gives up must clear them.
int kemRelvarIndexAll(Kem_Relvar *relvar, Kem_Relation *relation, Kem_ErrorInfo *errorInfo) {
  size_t n = Kem_RelationCardinality(relation);
  for (int k = 0; k < relvar->idCount; ++k) {
    Kem_RelvarIdentifier *id = &relvar->identifiers[k];
    // Room for the whole relation is made before the loops, so that the places fetched for a block
    // are not left behind by a table growing halfway.
    IdSlots::reserve(id->slots, id->slotMask, id->slotCount + static_cast<long>(n));
  }
  // One row of idCount hashes per tuple of the block. With two identifiers, tuple 18 in the block
  // from 16 uses entries 4 and 5.
  std::vector<unsigned> hashes(kHashBlock * static_cast<size_t>(relvar->idCount));
  for (size_t base = 0; base < n; base += kHashBlock) {
    size_t end = std::min(n, base + kHashBlock);
    for (size_t i = base; i < end; ++i)
      if (Kem_Tuple *t = relation->start[i])
        kemRelvarHashAndFetch(relvar, t, &hashes[(i - base) * relvar->idCount]);
    for (size_t i = base; i < end; ++i) {
      Kem_Tuple *t = relation->start[i];
      // An erased position holds null; its row of hashes was not filled either.
      if (!t) continue;
      if (kemRelvarIndexIds(relvar, t, static_cast<int>(i),
                            &hashes[(i - base) * relvar->idCount])) {
        kemRelvarTupleError(errorInfo, KEM_ERR_IDENTITY_CONSTRAINT, t);
        return 0;
      }
    }
  }
  return 1;
}

void kemRelvarTupleError(Kem_ErrorInfo *errorInfo, int code, Kem_Tuple *tuple) {
  if (!errorInfo) return;
  kem::ObjRef text(kemTupleTextObj(nullptr, tuple, true));
  if (text.get())
    Kem_ErrorInfoSetErrorObj(errorInfo, code, text.get());
  else
    Kem_ErrorInfoSetError(errorInfo, code, "(tuple text too long)");
}

// Identifiers are tried in order, so the tuple returned is the one met on the first identifier
// that clashes; indexNew compares it to tell a duplicate from a broken identifier.
Kem_Tuple *kemRelvarIndexIds(Kem_Relvar *relvar, Kem_Tuple *tuple, int position,
                             const unsigned *hashes) {
  for (int i = 0; i < relvar->idCount; ++i) {
    Kem_RelvarIdentifier *id = &relvar->identifiers[i];
    unsigned hash = hashes ? hashes[i] : Kem_TupleHashAttr(tuple, id->idAttrs);
    long clash = findIdSlot(id, tuple, id->idAttrs, hash);
    if (clash >= 0) {
      /* the clash is another tuple's slot: take back only the slots made for this tuple */
      Kem_Tuple *other = id->slots[clash].tuple;
      // Identifier i has no new slot yet. A clash at i = 2 removes those made on 0 and 1.
      for (int j = 0; j < i; ++j) {
        Kem_RelvarIdentifier *made = &relvar->identifiers[j];
        long slot = findIdSlot(made, tuple);
        KEM_CHECK(slot >= 0, "Kem_RelvarIdIndexTuple", "slot just made is missing");
        removeIdSlot(made, static_cast<unsigned>(slot));
      }
      return other;
    }
    // Growing before placing keeps empty slots in the table, and findIdSlot's loop ends only at a
    // match or an empty slot.
    IdSlots::reserve(id->slots, id->slotMask, id->slotCount + 1);
    // One reference per identifier: a tuple indexed on two gains two.
    ++tuple->refCount;
    IdSlots::place(id->slots, id->slotMask, Kem_RelvarIdSlot{hash, position, tuple});
    ++id->slotCount;
  }
  return nullptr;
}

// Any clash is reported as an identity violation, even with an equal tuple; indexNew makes that
// distinction.
int Kem_RelvarIdIndexTuple(Kem_Relvar *relvar, Kem_Tuple *tuple, int position,
                           Kem_ErrorInfo *errorInfo) {
  if (!kemRelvarIndexIds(relvar, tuple, position)) return 1;
  kemRelvarTupleError(errorInfo, KEM_ERR_IDENTITY_CONSTRAINT, tuple);
  return 0;
}

// The tuple must be held by more than these indexes: its values are read again for the next
// identifier after a reference has gone.
void kemRelvarUnindex(Kem_Relvar *relvar, Kem_Tuple *tuple, const unsigned *hashes) {
  for (int i = 0; i < relvar->idCount; ++i) {
    Kem_RelvarIdentifier *id = &relvar->identifiers[i];
    unsigned hash = hashes ? hashes[i] : Kem_TupleHashAttr(tuple, id->idAttrs);
    long slot = findIdSlot(id, tuple, id->idAttrs, hash);
    KEM_CHECK(slot >= 0, "Kem_RelvarIdUnindexTuple", "tuple missing from an identifier index");
    removeIdSlot(id, static_cast<unsigned>(slot));
  }
}

void Kem_RelvarIdUnindexTuple(Kem_Relvar *relvar, Kem_Tuple *tuple) {
  kemRelvarUnindex(relvar, tuple, nullptr);
}

int Kem_RelvarFindIdentifier(const Kem_Relvar *relvar, const Kem_IntVector *attrs) {
  // A copy, because the search sorts its array in place and attrs is the caller's.
  std::vector<int> sorted(attrs->start, attrs->finish);
  return kemRelvarIdentifierOf(relvar, sorted.data(), static_cast<int>(sorted.size()));
}

// Identifier attributes are ascending, so after sorting, a plain comparison tests set equality:
// 3,1 becomes 1,3 and matches an identifier on 1 and 3.
int kemRelvarIdentifierOf(const Kem_Relvar *relvar, int *attrs, int n) {
  std::sort(attrs, attrs + n);
  for (int i = 0; i < relvar->idCount; ++i) {
    const Kem_IntVector *id = relvar->identifiers[i].idAttrs;
    if (Kem_IntVectorSize(id) == n && std::equal(attrs, attrs + n, id->start)) return i;
  }
  return -1;
}

int Kem_RelvarFindById(Kem_Relvar *relvar, int idNum, Kem_Tuple *keyTuple) {
  KEM_CHECK(idNum >= 0 && idNum < relvar->idCount, "Kem_RelvarFindById", "no such identifier");
  const Kem_RelvarIdentifier *id = &relvar->identifiers[idNum];
  long slot = findIdSlot(id, keyTuple);
  return slot >= 0 ? id->slots[slot].position : -1;
}

// Hashing at attrs gives the hash stored for equal identifier values. For an identifier on 0,2 and
// attrs 3,1, the tuple's value 3 is matched with stored value 0, and 1 with 2.
int kemRelvarIdTarget(const Kem_Relvar *relvar, int idNum, const Kem_Tuple *tuple,
                      const Kem_IntVector *attrs) {
  const Kem_RelvarIdentifier *id = &relvar->identifiers[idNum];
  long slot = findIdSlot(id, tuple, attrs, Kem_TupleHashAttr(tuple, attrs));
  return slot >= 0 ? id->slots[slot].position : -1;
}
