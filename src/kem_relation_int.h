/* kem_relation_int.h: what the relation operator units share and do not export. */
#ifndef KEM_RELATION_INT_H
#define KEM_RELATION_INT_H

#include "kem_relation.h"

/* Keys a projection of tuples; each entry's value is the vector of offsets of all the tuples
 * that share the key, ascending. */
extern const Tcl_HashKeyType tupleAttrHashMultiType;

#ifdef __cplusplus
#include "kem_alloc.h"
#include "kem_holders.h"

/* Forgets the tuple index (for a relvar, which finds its tuples through its identifiers);
 * the next lookup builds it again. */
void kemRelationDropIndex(Kem_Relation *relation);

namespace kem {

/* Tuples grouped by the values of some of their attributes, for hash joins and grouping: an
 * open-addressing table with one slot per distinct key, holding the key's hash and the offset of
 * the first tuple that has it; the offsets of the others follow in a chain (next), ascending.
 * The groups are also listed in order of first occurrence. The tuple array and the attribute
 * vector are borrowed and must outlive the index. */
class KeyIndex final {
 public:
  KeyIndex(Kem_Tuple *const *tuples, int count, const Kem_IntVector *attrs);
  KeyIndex(const Kem_Relation *relation, const Kem_IntVector *attrs)
      : KeyIndex(relation->start, Kem_RelationCardinality(relation), attrs) {}
  KeyIndex(const KeyIndex &) = delete;
  KeyIndex &operator=(const KeyIndex &) = delete;
  ~KeyIndex() { kemFree(slots_); }

  /* The first offset whose key equals the projection of tuple on attrs, or -1. */
  int find(const Kem_Tuple *tuple, const Kem_IntVector *attrs) const;
  /* The same, given the hash of the projection (Kem_TupleHashAttr). */
  int find(const Kem_Tuple *tuple, const Kem_IntVector *attrs, unsigned hash) const;
  /* Ask memory early for what a find of that hash will read: its first slot, then the tuple
   * that slot names. Finds of many tuples overlap their misses this way. */
  void prefetchSlot(unsigned hash) const;
  void prefetchCandidate(unsigned hash) const;
  int next(int offset) const { return next_->start[offset]; }
  /* The number of offsets on the chain that starts at first. */
  int chainLength(int first) const {
    int n = 0;
    for (int o = first; o >= 0; o = next(o)) ++n;
    return n;
  }
  /* The first offset of each group, in order of first occurrence. */
  const Kem_IntVector *groups() const { return groups_.get(); }

 private:
  struct Slot {
    unsigned hash;
    int first; /* -1: empty */
  };
  void grow();
  Kem_Tuple *const *tuples_;
  const Kem_IntVector *attrs_;
  Slot *slots_;
  unsigned mask_;
  IntVectorPtr next_;
  IntVectorPtr groups_;
};

}  // namespace kem
#endif

#endif
