/* kem_relation_int.h: what the relation operator units share and do not export. */
#ifndef KEM_RELATION_INT_H
#define KEM_RELATION_INT_H

#include "kem_relation.h"

/* Keys a projection of tuples; each entry's value is the vector of offsets of all the tuples
 * that share the key, ascending. */
extern const Tcl_HashKeyType tupleAttrHashMultiType;

#ifdef __cplusplus
#include <vector>

#include "kem_alloc.h"
#include "kem_holders.h"

/* Forgets the tuple index (for a relvar, which finds its tuples through its identifiers);
 * the next lookup builds it again. */
void kemRelationDropIndex(Kem_Relation *relation);

namespace kem {

constexpr int kAppendBlock = 32;

/* In a pass over many tuples, at t (up to end; nulls allowed), asks memory for what the pass
 * reads a little ahead: the records `records` tuples on (16), and the values of those `values`
 * on (8), whose records are there by then, so that the misses of a long pass overlap. */
inline void prefetchTuplesAhead(Kem_Tuple *const *t, Kem_Tuple *const *end, long records = 16,
                                long values = 8) {
  if (end - t > records && t[records]) __builtin_prefetch(t[records]);
  if (end - t > values && t[values]) {
    const Kem_Tuple *ahead = t[values];
    for (int i = 0, n = Kem_TupleDegree(ahead); i < n; ++i) __builtin_prefetch(ahead->values[i]);
  }
}

}  // namespace kem

/* Appends count tuples (on the relation's own heading, at most kem::kAppendBlock) in turn, as
 * Kem_RelationPushBack would, with their hashes taken and their index places fetched together
 * first, so that the misses of the block overlap. Stops at the first that equals a stored tuple
 * (or an earlier one of the block) and returns its place in the block; -1 when all were
 * appended, each with the relation's reference. */
int kemRelationAppendBlock(Kem_Relation *relation, Kem_Tuple *const *tuples, int count);

/* Each tuple's rank by one ordered attribute: 1 plus the number of tuples whose value orders
 * before its own (after it, descending); the vector's i-th element is tuple i's rank. */
Kem_IntVector *kemRelationRanks(const Kem_Relation *relation, int attr, int descending);

/* Makes room, in the tuple vector and its index, for count more tuples. */
void kemRelationExpect(Kem_Relation *relation, int count);

/* Looks up count tuples (on the relation's own heading, at most kem::kAppendBlock) as
 * Kem_RelationFind would, their hashes taken and their index places and candidates fetched
 * together first, so that the misses of the block overlap: found[k] tells whether the relation
 * holds a tuple equal to tuples[k]. */
void kemRelationFindBlock(const Kem_Relation *relation, Kem_Tuple *const *tuples, int count,
                          bool *found);

namespace kem {

/* Fills a relation with count tuples made one by one, as making each and pushing it back in
 * turn would, but a block at a time (kemRelationAppendBlock). make(i, tuple, interp,
 * errorInfo) fills a new tuple on the relation's heading from item i and returns TCL_OK or
 * TCL_ERROR; it is first asked quietly (no interpreter, a scratch record), and a failure is
 * made again aloud once the tuples before it are in, so that a duplicate among those is what
 * is reported, as it would have been. Returns -1 when all are in, -2 after make reported an
 * error, or the item whose tuple is a duplicate (for the caller to report). */
template <typename Make>
int appendMade(Kem_Relation *relation, int count, Tcl_Interp *interp, Kem_ErrorInfo *errorInfo,
               Make make) {
  Kem_Tuple *block[kAppendBlock];
  if (count > 0) kemRelationExpect(relation, count);
  int i = 0;
  while (i < count) {
    int made = 0;
    bool failed = false;
    {
      ErrorRecord scratch(errorInfo ? errorInfo->cmd : 0, errorInfo ? errorInfo->option : 0);
      while (made < kAppendBlock && i + made < count) {
        TuplePtr tuple(Kem_TupleNew(relation->heading));
        if (make(i + made, tuple.get(), nullptr, scratch.get()) != TCL_OK) {
          failed = true;
          break;
        }
        block[made++] = tuple.release();
      }
    }
    int duplicate = kemRelationAppendBlock(relation, block, made);
    int appended = duplicate < 0 ? made : duplicate;
    for (int k = appended; k < made; ++k) Kem_TupleDelete(block[k]);
    if (duplicate >= 0) return i + duplicate;
    i += made;
    if (!failed) continue;
    TuplePtr tuple(Kem_TupleNew(relation->heading));
    if (make(i, tuple.get(), interp, errorInfo) != TCL_OK) return -2;
    /* it was made aloud after all: in it goes, as it would have */
    Kem_Tuple *one = tuple.release();
    int dup = kemRelationAppendBlock(relation, &one, 1);
    if (dup >= 0) {
      Kem_TupleDelete(one);
      return i;
    }
    ++i;
  }
  return -1;
}

/* Tuples grouped by the values of some of their attributes, for hash joins and grouping: an
 * open-addressing table with one slot per distinct key, holding the key's hash and the offset of
 * the first tuple that has it; the offsets of the others follow in a chain (next), ascending.
 * The groups are also listed in order of first occurrence. The tuple array and the attribute
 * vector are borrowed and must outlive the index. */
class KeyIndex final {
 public:
  /* Without chains, only the groups' first offsets are kept (next must not be asked). */
  KeyIndex(Kem_Tuple *const *tuples, int count, const Kem_IntVector *attrs, bool chains = true);
  KeyIndex(const Kem_Relation *relation, const Kem_IntVector *attrs, bool chains = true)
      : KeyIndex(relation->start, Kem_RelationCardinality(relation), attrs, chains) {}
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
  /* With chains, the number in groups() of the group of the tuple at offset. */
  int groupOf(int offset) const { return groupOf_[offset]; }

 private:
  struct Slot {
    unsigned hash;
    int group; /* its number in groups_; -1: empty */
  };
  /* A group's key, for a key of one integer attribute: its integer, when Tcl holds it parsed. */
  struct IntegerKey {
    long value;
    bool known;
  };
  void grow();
  /* Whether the value at attrs of tuple (the attrs of its relation), whose integer is key when
   * known, is group g's key. */
  bool sameKey(int g, const IntegerKey &key, const Kem_Tuple *tuple,
               const Kem_IntVector *attrs) const;
  Kem_Tuple *const *tuples_;
  const Kem_IntVector *attrs_;
  Slot *slots_;
  unsigned mask_;
  IntVectorPtr next_;
  IntVectorPtr groups_;
  std::vector<IntegerKey> keys_; /* by group, for one integer attribute; else empty */
  std::vector<int> groupOf_;     /* by offset, with chains */
};

}  // namespace kem
#endif

#endif
