/* kem_relationcmd_int.h: what the units of the ::kem::relation command share: the handlers of
 * each family, the static option tables, and small helpers for words and results. */
#ifndef KEM_RELATIONCMD_INT_H
#define KEM_RELATIONCMD_INT_H

#include "kem_internal.h"
#include "kem_relationcmd.h"
#include "kem_relationobj.h"
#include "kem_textform.h"
#include "kem_tupleobj.h"

namespace kem {

using RelationHandler = int (*)(Tcl_Interp *, int, Tcl_Obj *const[]);

// The name and its flag sit together, so the word that is matched also yields the value handed on
// as the sort direction.
struct OrderOption {
  const char *name;
  // Nonzero for descending; RelationForeachCmd starts from 0 and keeps it when no ordering word is
  // given.
  int descending;
};
extern const OrderOption orderOptions[];

/* Reads -ascending or -descending (abbreviations allowed) into *descending. */
int getOrdering(Tcl_Interp *interp, Tcl_Obj *word, int *descending);

// The 2 keeps the command and subcommand words in the message, so objv must hold at least those
// two. Returning TCL_ERROR lets a handler report and leave in one statement.
inline int usage(Tcl_Interp *interp, Tcl_Obj *const objv[], const char *text) {
  Tcl_WrongNumArgs(interp, 2, objv, text);
  return TCL_ERROR;
}

/* Sets the interpreter result to a new relation value owning relation. */
inline int relationResult(Tcl_Interp *interp, Kem_Relation *relation) {
  // Ownership passes here, so callers hand over a released pointer and must not free the relation
  // afterwards.
  Tcl_SetObjResult(interp, Kem_RelationObjNew(relation));
  // RelationUpdateCmd ignores this code and returns its own, since a script's application code
  // must survive a stored result.
  return TCL_OK;
}

/* Refuses to order by attributes that have no order (Tuple- and Relation-typed). */
int checkOrderedAttrs(Tcl_Interp *interp, const Kem_TupleHeading *heading,
                      const Kem_IntVector *attrs, int option);

/* The tuples of a relation, each with a reference of its own, taken before any script runs: a
 * script may shimmer the relation's value and free the relation itself. */
class TupleSnapshot final {
 public:
  // Copies pointers, not tuples, in the relation's order. Index i here is position i there, which
  // is why RelationForeachCmd can apply a sort order computed on the relation itself.
  explicit TupleSnapshot(const Kem_Relation *r)
      : heading_(r->heading), size_(Kem_RelationCardinality(r)) {
    ++heading_->refCount;
    // An empty relation still gets one slot, so the allocator is never asked for zero bytes: 3
    // tuples take 3 pointers, 0 tuples take 1.
    tuples_ = static_cast<Kem_Tuple **>(kemAlloc(sizeof(Kem_Tuple *) * (size_ ? size_ : 1)));
    for (int i = 0; i < size_; ++i) {
      tuples_[i] = r->start[i];
      ++tuples_[i]->refCount;
    }
  }
  // A copy would share the array, then drop each reference and free the array a second time.
  TupleSnapshot(const TupleSnapshot &) = delete;
  TupleSnapshot &operator=(const TupleSnapshot &) = delete;
  ~TupleSnapshot() {
    for (int i = 0; i < size_; ++i) Kem_TupleUnreference(tuples_[i]);
    kemFree(tuples_);
    Kem_TupleHeadingUnreference(heading_);
  }
  int size() const { return size_; }
  // The pointer is borrowed and the index unchecked: i must lie in 0 to size() - 1, and a tuple
  // kept beyond the snapshot needs its own reference.
  Kem_Tuple *at(int i) const { return tuples_[i]; }
  // The key indexes in summarize and summarizeby are built over this array, so the positions they
  // return are valid arguments to at().
  Kem_Tuple *const *data() const { return tuples_; }
  Kem_TupleHeading *heading() const { return heading_; }

 private:
  Kem_TupleHeading *heading_;
  // Declared before tuples_ because the constructor sizes the array from it.
  int size_;
  Kem_Tuple **tuples_;
};

}  // namespace kem

#define KEM_RELATION_HANDLER(name) int name(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])

/* building and inspecting */
KEM_RELATION_HANDLER(RelationArrayCmd);
KEM_RELATION_HANDLER(RelationAssignCmd);
KEM_RELATION_HANDLER(RelationAttributesCmd);
KEM_RELATION_HANDLER(RelationBodyCmd);
KEM_RELATION_HANDLER(RelationCardinalityCmd);
KEM_RELATION_HANDLER(RelationCreateCmd);
KEM_RELATION_HANDLER(RelationDegreeCmd);
KEM_RELATION_HANDLER(RelationDictCmd);
KEM_RELATION_HANDLER(RelationEmptyofCmd);
KEM_RELATION_HANDLER(RelationExtractCmd);
KEM_RELATION_HANDLER(RelationHeadingCmd);
KEM_RELATION_HANDLER(RelationInsertCmd);
KEM_RELATION_HANDLER(RelationIsemptyCmd);
KEM_RELATION_HANDLER(RelationIsnotemptyCmd);
KEM_RELATION_HANDLER(RelationListCmd);
KEM_RELATION_HANDLER(RelationTableCmd);
KEM_RELATION_HANDLER(RelationTupleCmd);
/* algebra */
KEM_RELATION_HANDLER(RelationComposeCmd);
KEM_RELATION_HANDLER(RelationDivideCmd);
KEM_RELATION_HANDLER(RelationEliminateCmd);
KEM_RELATION_HANDLER(RelationGroupCmd);
KEM_RELATION_HANDLER(RelationIntersectCmd);
KEM_RELATION_HANDLER(RelationIsCmd);
KEM_RELATION_HANDLER(RelationJoinCmd);
KEM_RELATION_HANDLER(RelationMinusCmd);
KEM_RELATION_HANDLER(RelationProjectCmd);
KEM_RELATION_HANDLER(RelationRankCmd);
KEM_RELATION_HANDLER(RelationRenameCmd);
KEM_RELATION_HANDLER(RelationSemijoinCmd);
KEM_RELATION_HANDLER(RelationSemiminusCmd);
KEM_RELATION_HANDLER(RelationTagCmd);
KEM_RELATION_HANDLER(RelationTcloseCmd);
KEM_RELATION_HANDLER(RelationTimesCmd);
KEM_RELATION_HANDLER(RelationUngroupCmd);
KEM_RELATION_HANDLER(RelationUnionCmd);
KEM_RELATION_HANDLER(RelationUnwrapCmd);
KEM_RELATION_HANDLER(RelationWrapCmd);
/* per-tuple scripts */
KEM_RELATION_HANDLER(RelationForeachCmd);
KEM_RELATION_HANDLER(RelationRestrictCmd);
KEM_RELATION_HANDLER(RelationRestrictWithCmd);
KEM_RELATION_HANDLER(RelationUpdateCmd);
/* extend and summarize */
KEM_RELATION_HANDLER(RelationExtendCmd);
KEM_RELATION_HANDLER(RelationSummarizeCmd);
KEM_RELATION_HANDLER(RelationSummarizebyCmd);

#endif
