/* kem_relvar_tuples_int.h: the tuple operations of the relvar core beyond those it exports:
 * finding many tuples at once, deleting many as one change, and the closing of holes, which
 * the registry does for a value that may outlive its relvar. */
#ifndef KEM_RELVAR_TUPLES_INT_H
#define KEM_RELVAR_TUPLES_INT_H

#include <cstddef>
#include <vector>

#include "kem_relvar.h"

/* Closes up the holes of the relation; the closing is logged so that a rollback can reopen
 * them and find every logged position where it was. */
void kemRelvarCloseHoles(Kem_Relvar *relvar);
/* Kem_RelvarFindTuple, trying first the position where the tuple stood: scripts run since may
 * have moved it (closing up holes) or taken it away. */
int kemRelvarFindTupleAt(Kem_Relvar *relvar, Kem_Tuple *tuple, int position);
/* A tuple and the position where it was last seen in a relvar (-1: not known). */
struct KemSeenTuple {
  Kem_Tuple *tuple;
  int seenAt;
};
/* Kem_RelvarFindTuple for each of count tuples, in turn: the positions found are appended to
 * out (tuples not held are left out). The position where a tuple was seen is tried before the
 * identifier index. */
void kemRelvarFindTuples(Kem_Relvar *relvar, const KemSeenTuple *tuples, size_t count,
                         std::vector<int> &out);
/* Kem_RelvarDeleteTuple for each position in turn (positions of tuples, each once), as one
 * change when they are many. */
void kemRelvarDeleteTuples(Kem_Relvar *relvar, const std::vector<int> &positions);

/* The relation for an in-place change: fetched as above and private to the relvar and its
 * variable. When someone else holds the value object, the relvar goes on with a new one (a
 * shallow copy), which its variable shows at the end of the command. Null after reporting. */
Kem_Relation *kemRelvarPrepare(Tcl_Interp *interp, Kem_Relvar *relvar);

#endif
