/* kem_relvar_ids_int.h: the identifier indexes, the lowest unit of the relvar core: one table of
 * slots per identifier, keyed by the tuples' values on it and holding their positions; and the
 * relvar's relation as the units above it reach it, to read it or to change it. */
#ifndef KEM_RELVAR_IDS_INT_H
#define KEM_RELVAR_IDS_INT_H

#include <cstddef>
#include <vector>

#include "kem_relation_int.h"
#include "kem_relationobj.h"
#include "kem_relvar.h"
#include "kem_slots.h"

namespace kem {

/* ---- the relation ---------------------------------------------------------------------------- */

inline Kem_Relation *storeOf(const Kem_Relvar *relvar) {
  return Kem_RelationObjRelation(relvar->relObj);
}

/* A relvar finds its tuples through its identifiers: every tuple has a value on the first
 * one, a duplicate tuple always clashes there, so the relation's own index of whole tuples
 * is not kept. A reader may build that index (it is a cache); the relvar drops it before it
 * changes the relation, and readers build it again when they need it. */
inline Kem_Relation *storeToChange(const Kem_Relvar *relvar) {
  Kem_Relation *r = storeOf(relvar);
  if (r->indexed > 0 || r->slots) kemRelationDropIndex(r);
  return r;
}

/* ---- identifier indexes --------------------------------------------------------------------
 * One table of slots per identifier, as the relation's own tuple index: linear probing, at most
 * half full, deletion by shifting the following slots back. A slot keys its tuple's projection
 * on the identifier's attributes; a probe may be another tuple projected on other attributes of
 * the same types (a referring tuple, for a constraint). */

using IdSlots = kem::SlotTable<Kem_RelvarIdSlot, &Kem_RelvarIdSlot::position>;

inline unsigned idCapacity(const Kem_RelvarIdentifier *id) {
  return IdSlots::capacity(id->slots, id->slotMask);
}

/* The slot whose tuple agrees with tuple's values at attrs on the identifier, or -1. */
inline long findIdSlot(const Kem_RelvarIdentifier *id, const Kem_Tuple *tuple,
                       const Kem_IntVector *attrs, unsigned hash) {
  if (!id->slots) return -1;
  for (unsigned i = hash & id->slotMask;; i = (i + 1) & id->slotMask) {
    const Kem_RelvarIdSlot &slot = id->slots[i];
    if (slot.position < 0) return -1;
    if (slot.hash != hash) continue;
    /* the tuple itself is found without reading its values (only when they are read at the
     * identifier's own attributes: a tuple can stand in two relvars) */
    if ((slot.tuple == tuple && attrs == id->idAttrs) ||
        Kem_TupleAttrEqual(slot.tuple, id->idAttrs, tuple, attrs))
      return i;
  }
}

inline long findIdSlot(const Kem_RelvarIdentifier *id, const Kem_Tuple *tuple) {
  return findIdSlot(id, tuple, id->idAttrs, Kem_TupleHashAttr(tuple, id->idAttrs));
}

/* Loops that index or unindex many tuples take them a block at a time: hashing the block's
 * tuples on every identifier first and fetching their index places, so that the cache misses
 * of a block overlap; hashes has room for kHashBlock * idCount. */
constexpr size_t kHashBlock = 16;

}  // namespace kem

/* Takes the tuple's hash on every identifier into hashes and fetches the index places. */
void kemRelvarHashAndFetch(const Kem_Relvar *relvar, const Kem_Tuple *tuple, unsigned *hashes);
/* Indexes the tuple on every identifier (hashes, when given, are its hashes on each); at a
 * clash, takes back the entries made for it and returns the stored tuple it clashed with. */
Kem_Tuple *kemRelvarIndexIds(Kem_Relvar *relvar, Kem_Tuple *tuple, int position,
                             const unsigned *hashes = nullptr);
/* Indexes every tuple of the relation on every identifier; 0 at the first clash. */
int kemRelvarIndexAll(Kem_Relvar *relvar, Kem_Relation *relation, Kem_ErrorInfo *errorInfo);
/* Takes the tuple out of every identifier index; hashes, when given, are its hashes on each. */
void kemRelvarUnindex(Kem_Relvar *relvar, Kem_Tuple *tuple, const unsigned *hashes);
/* Empties the identifier's index, letting go of its tuples. */
void kemRelvarFreeIdSlots(Kem_RelvarIdentifier *id);
/* The same for every identifier of the relvar. */
void kemRelvarClearIndexes(Kem_Relvar *relvar);
/* Renumbers every slot of every identifier through a map of old positions to new ones. */
void kemRelvarRenumber(Kem_Relvar *relvar, const std::vector<int> &newPosition);
/* Records the error code with the tuple's text (errorInfo may be null: nothing is recorded). */
void kemRelvarTupleError(Kem_ErrorInfo *errorInfo, int code, Kem_Tuple *tuple);

namespace kem {

/* Indexes a tuple that takes a place in the relation: a tuple equal to a stored one is a
 * duplicate (it clashes with that one on the first identifier), any other clash breaks an
 * identifier. */
inline int indexNew(Kem_Relvar *relvar, Kem_Tuple *tuple, int position, Kem_ErrorInfo *errorInfo) {
  Kem_Tuple *clash = kemRelvarIndexIds(relvar, tuple, position);
  if (!clash) return 1;
  kemRelvarTupleError(
      errorInfo,
      Kem_TupleEqual(clash, tuple) ? KEM_ERR_DUPLICATE_TUPLE : KEM_ERR_IDENTITY_CONSTRAINT, tuple);
  return 0;
}

/* Whether two tuples of the relvar's attribute order agree on every identifier. */
inline bool sameIdentifierValues(const Kem_Relvar *relvar, const Kem_Tuple *t1,
                                 const Kem_Tuple *t2) {
  for (int i = 0; i < relvar->idCount; ++i) {
    const Kem_IntVector *attrs = relvar->identifiers[i].idAttrs;
    if (!Kem_TupleAttrEqual(t1, attrs, t2, attrs)) return false;
  }
  return true;
}

}  // namespace kem

/* The position of the tuple whose values on identifier idNum equal tuple's values at attrs
 * (attributes of the same types, in the identifier's order), or -1. */
int kemRelvarIdTarget(const Kem_Relvar *relvar, int idNum, const Kem_Tuple *tuple,
                      const Kem_IntVector *attrs);
/* The identifier whose attribute set is the n attribute indices at attrs (any order: they are
 * sorted in place), or -1. */
int kemRelvarIdentifierOf(const Kem_Relvar *relvar, int *attrs, int n);

#endif
