/* kem_textform.h: the library's own side of the two-pass text writer of headings, tuples and
 * relations. The exported scan functions return int bounds; inside, bounds are summed in 64
 * bits and a text that would pass Tcl's maximum value size is refused before anything is
 * written. Not installed. */
#ifndef KEM_TEXTFORM_H
#define KEM_TEXTFORM_H

#include <tcl.h>

#include <vector>

#include "kem_relation.h"

/* The text of a tuple (with its heading, or only its name-value list) or of a relation (with
 * its heading, or only its body) as a new object, or of a heading. When the text would be
 * longer than Tcl's maximum value size, the result is null and, with an interpreter, the error
 * is Tcl's own for that case. */
Tcl_Obj *kemTupleTextObj(Tcl_Interp *interp, const Kem_Tuple *tuple, bool withHeading);
Tcl_Obj *kemRelationTextObj(Tcl_Interp *interp, const Kem_Relation *relation, bool withHeading);
Tcl_Obj *kemHeadingTextObj(Tcl_Interp *interp, const Kem_TupleHeading *heading);

/* Writes tuples' name-value lists (the text kemTupleTextObj makes without the heading) straight
 * into a Tcl_DString, scanning a heading once for all the tuples written on it: for messages
 * that list many tuples. */
class KemTupleTextWriter final {
 public:
  KemTupleTextWriter();
  KemTupleTextWriter(const KemTupleTextWriter &) = delete;
  KemTupleTextWriter &operator=(const KemTupleTextWriter &) = delete;
  ~KemTupleTextWriter();
  /* Appends the tuple's text; false, with nothing appended, when it would be too long. */
  bool append(Tcl_DString *ds, const Kem_Tuple *tuple);

 private:
  void clearFlags();
  void scan(const Kem_TupleHeading *heading);
  const Kem_TupleHeading *heading_ = nullptr; /* the heading of typeFlags_, when scanned */
  bool fits_ = false;
  Kem_AttributeTypeScanFlags typeFlags_;
  /* a heading of scalars only, and then room for one int of flags per value */
  bool scalars_ = false;
  std::vector<int> scalarFlags_;
};

#endif
