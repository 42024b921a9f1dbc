/* kem_relationcmd_int.h: what the units of the ::kem::relation command share: the handlers of
 * each family, the static option tables, and small helpers for words and results. */
#ifndef KEM_RELATIONCMD_INT_H
#define KEM_RELATIONCMD_INT_H

#include <tcl.h>

#include "kem_alloc.h"
#include "kem_relationobj.h"

namespace kem {

using RelationHandler = int (*)(Tcl_Interp *, int, Tcl_Obj *const[]);

struct OrderOption {
  const char *name;
  int descending;
};
extern const OrderOption orderOptions[];

/* Reads -ascending or -descending (abbreviations allowed) into *descending. */
int getOrdering(Tcl_Interp *interp, Tcl_Obj *word, int *descending);

// The prefix of two words keeps the command and subcommand in the message, so relation restrict
// with a missing word reports "relation restrict relValue tupleVarName expr". The constant error
// code lets a handler refuse and leave in one return statement.
inline int usage(Tcl_Interp *interp, Tcl_Obj *const objv[], const char *text) {
  Tcl_WrongNumArgs(interp, 2, objv, text);
  return TCL_ERROR;
}

/* Sets the interpreter result to a new relation value owning relation. */
inline int relationResult(Tcl_Interp *interp, Kem_Relation *relation) {
  // Ownership of relation passes to the new value, which is why handlers hand over
  // result.release() and not result.get(): a holder that kept its pointer would delete it a second
  // time.
  Tcl_SetObjResult(interp, Kem_RelationObjNew(relation));
  return TCL_OK;
}

/* Refuses to order by attributes that have no order (Tuple- and Relation-typed). */
int checkOrderedAttrs(Tcl_Interp *interp, const Kem_TupleHeading *heading,
                      const Kem_IntVector *attrs, int option);

/* The tuples of a relation, each with a reference of its own, taken before any script runs: a
 * script may shimmer the relation's value and free the relation itself. */
class TupleSnapshot final {
 public:
  // Must be built while r is still alive and before the first evaluation; r itself is not kept, so
  // nothing here reads it later.
  explicit TupleSnapshot(const Kem_Relation *r)
      : heading_(r->heading), size_(Kem_RelationCardinality(r)) {
    // The heading needs a reference of its own because loops and cleanups still walk it after
    // scripts have run, as when restrictwith unsets one variable per attribute.
    ++heading_->refCount;
    // An empty relation still asks for one slot, so the allocation is never of zero bytes.
    tuples_ = static_cast<Kem_Tuple **>(kemAlloc(sizeof(Kem_Tuple *) * (size_ ? size_ : 1)));
    for (int i = 0; i < size_; ++i) {
      // Only pointers are copied, in the relation's order, so a position found by sorting the
      // relation is also valid for at().
      tuples_[i] = r->start[i];
      ++tuples_[i]->refCount;
    }
  }
  // A copy would drop the same references and free the same array twice.
  TupleSnapshot(const TupleSnapshot &) = delete;
  TupleSnapshot &operator=(const TupleSnapshot &) = delete;
  ~TupleSnapshot() {
    // Tuples go first and the heading last, so the heading is still held while they are released.
    for (int i = 0; i < size_; ++i) Kem_TupleUnreference(tuples_[i]);
    kemFree(tuples_);
    Kem_TupleHeadingUnreference(heading_);
  }
  int size() const { return size_; }
  // Borrowed and without a range check: i must lie in 0 to size() - 1, so walks along an index
  // chain have to stop at a negative position before calling this.
  Kem_Tuple *at(int i) const { return tuples_[i]; }
  Kem_Tuple *const *data() const { return tuples_; }
  Kem_TupleHeading *heading() const { return heading_; }

 private:
  Kem_TupleHeading *heading_;
  int size_;
  Kem_Tuple **tuples_;
};

}  // namespace kem

/* building and inspecting */
int RelationArrayCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationAssignCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationAttributesCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationBodyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationCardinalityCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationCreateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationDegreeCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationDictCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationEmptyofCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationExtractCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationHeadingCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationInsertCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationIsemptyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationIsnotemptyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationListCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationTableCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationTupleCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
/* algebra */
int RelationComposeCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationDivideCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationEliminateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationGroupCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationIntersectCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationIsCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationJoinCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationMinusCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationProjectCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationRankCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationRenameCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationSemijoinCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationSemiminusCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationTagCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationTcloseCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationTimesCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationUngroupCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationUnionCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationUnwrapCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationWrapCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
/* per-tuple scripts */
int RelationForeachCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
int RelationRestrictCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
// Caller variables named like attributes are overwritten and then unset, on errors too.
int RelationRestrictWithCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
// The result is checked as it grows: with tuples 1 and 2, rewriting 1 to 2 stores 2 first, and the
// untouched 2 then fails as a duplicate. On break the current tuple is left out as well as the
// later ones, while a script ending in continue or return still has its result taken as the
// replacement.
int RelationUpdateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
/* extend and summarize */
int RelationExtendCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
// A per tuple without matches still yields a tuple, its group being an empty relation: a count
// gives 0 there.
int RelationSummarizeCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);
// Groups come from the given tuples themselves, so none is empty. Computed values follow the
// listed ones: with two names listed, the second triple fills slot 2 + 3 / 3 = 3.
int RelationSummarizebyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

#endif
