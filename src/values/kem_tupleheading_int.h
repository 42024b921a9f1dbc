/* kem_tupleheading_int.h: what the heading and attribute units share with the units above them
 * and do not export: the bound on nested types, the readers of headings and attributes from
 * script words at a given depth, and the set of attribute indices that name lists build. Not
 * installed. */
#ifndef KEM_TUPLEHEADING_INT_H
#define KEM_TUPLEHEADING_INT_H

#include <tcl.h>

#include "kem_holders.h"
#include "kem_tupleheading.h"

/* ---- reading headings ----------------------------------------------------------------------
 * Nested Tuple and Relation types may nest this deep; every value operation recurses through
 * them, so a deeper heading is refused before it can exhaust the stack. */
#define KEM_MAX_NESTING 1000
Kem_TupleHeading *kemHeadingFromObj(Tcl_Interp *interp, Tcl_Obj *headingObj,
                                    Kem_ErrorInfo *errorInfo, int depth);
Kem_Attribute *kemAttributeFromObjs(Tcl_Interp *interp, Tcl_Obj *nameObj, Tcl_Obj *typeObj,
                                    Kem_ErrorInfo *errorInfo, int depth);
/* How many nested types deep the heading goes: 0 when it has no Tuple or Relation attribute. */
int kemHeadingNesting(const Kem_TupleHeading *heading);
/* Refuses (HEADING_ERR, reported) a new nested type around inner that would nest too deeply. */
int kemCheckNesting(Tcl_Interp *interp, Kem_ErrorInfo *errorInfo, const Kem_TupleHeading *inner);

/* ---- attribute indices ---------------------------------------------------------------------
 * Collects distinct attribute indices in the order first given, in time linear in their
 * number (a long list of names must not cost a scan per name). */
class IndexSet final {
 public:
  IndexSet(int degree, int expected)
      : seen_(Kem_IntVectorNew(degree, 0)), indices_(Kem_IntVectorNewEmpty(expected)) {}
  void add(int index) {
    if (seen_->start[index]) return;
    seen_->start[index] = 1;
    Kem_IntVectorPushBack(indices_.get(), index);
  }
  Kem_IntVector *get() const { return indices_.get(); }
  Kem_IntVector *release() { return indices_.release(); }

 private:
  kem::IntVectorPtr seen_;
  kem::IntVectorPtr indices_;
};

#endif
