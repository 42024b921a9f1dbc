/* kem_words.cpp: words read as lists, the library's tuple and relation values from a copy. */
#include "kem_words.h"

#include "kem_alloc.h"

namespace {

/* The types of words read through a copy (set as the library is loaded, before any reading). */
const Tcl_ObjType *copiedTypes[2];

bool readThroughCopy(const Tcl_ObjType *type) {
  return type && (type == copiedTypes[0] || type == copiedTypes[1]);
}

}  // namespace

void kemWordsReadThroughCopy(const Tcl_ObjType *type) {
  for (const Tcl_ObjType *&slot : copiedTypes) {
    if (slot == type) return;
    if (!slot) {
      slot = type;
      return;
    }
  }
  kemFault("kemWordsReadThroughCopy", "more types than there are places for");
}

int kemListElements(Tcl_Interp *interp, Tcl_Obj *word, kem::ObjRef &holder, int *count,
                    Tcl_Obj ***elements) {
  if (readThroughCopy(word->typePtr)) {
    int length;
    const char *text = Tcl_GetStringFromObj(word, &length);
    holder.reset(Tcl_NewStringObj(text, length));
    word = holder.get();
  }
  return Tcl_ListObjGetElements(interp, word, count, elements);
}
