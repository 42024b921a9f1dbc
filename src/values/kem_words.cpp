/* kem_words.cpp: words read as lists, the library's tuple and relation values from a copy. */
#include "kem_words.h"

#include "kem_relationobj.h"
#include "kem_tupleobj.h"

int kemListElements(Tcl_Interp *interp, Tcl_Obj *word, kem::ObjRef &holder, int *count,
                    Tcl_Obj ***elements) {
  if (word->typePtr == &Kem_TupleObjType || word->typePtr == &Kem_RelationObjType) {
    int length;
    const char *text = Tcl_GetStringFromObj(word, &length);
    holder.reset(Tcl_NewStringObj(text, length));
    word = holder.get();
  }
  return Tcl_ListObjGetElements(interp, word, count, elements);
}
