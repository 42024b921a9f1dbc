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

/* Makes words of the type (the library's tuples and relations, whose units sit above this one
 * and name them when the library is loaded) be read from a copy of their text. */
void kemWordsReadThroughCopy(const Tcl_ObjType *type);

#endif
