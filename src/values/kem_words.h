/* kem_words.h: reading script words as lists without disturbing the library's own values. Not
 * installed.
 *
 * Reading a word as a list replaces its internal form. A word that holds one of the library's
 * tuples or relations may be the very object of an argument whose record the caller is still
 * using (a script can pass one object in two places), so such a word is read from a private
 * copy of its text, kept alive by holder. */
#ifndef KEM_WORDS_H
#define KEM_WORDS_H

#include <tcl.h>

#include "kem_holders.h"

int kemListElements(Tcl_Interp *interp, Tcl_Obj *word, kem::ObjRef &holder, int *count,
                    Tcl_Obj ***elements);

namespace kem {

/* A word's list elements, read as kemListElements reads them, with the copy they may belong to
 * kept alive as long as the holder:
 *
 *   kem::ListWords words;
 *   if (words.read(interp, word) != TCL_OK) return TCL_ERROR;
 *   for (int i = 0; i < words.size(); ++i) use(words[i]);
 *
 * A failed read leaves the list error in interp (when given) and no elements. */
class ListWords {
 public:
  int read(Tcl_Interp *interp, Tcl_Obj *word) {
    return kemListElements(interp, word, copy_, &count_, &elements_);
  }
  int size() const { return count_; }
  Tcl_Obj *operator[](int i) const { return elements_[i]; }
  Tcl_Obj **data() const { return elements_; }

 private:
  ObjRef copy_;
  int count_ = 0;
  Tcl_Obj **elements_ = nullptr;
};

}  // namespace kem

/* Makes words of the type (the library's tuples and relations, whose units sit above this one
 * and name them when the library is loaded) be read from a copy of their text. */
void kemWordsReadThroughCopy(const Tcl_ObjType *type);

#endif
