/* kem_relvarconstraint_int.h: what the constraint unit offers the relvar units above it and
 * does not export: the multiplicities, and the records' making and first check for the
 * subcommands that declare constraints. */
#ifndef KEM_RELVARCONSTRAINT_INT_H
#define KEM_RELVARCONSTRAINT_INT_H

#include "kem_relvarconstraint.h"

/* Sets the registry's hooks of this unit: constraints are checked at the end of every level
 * and freed with the registry. */
void kemRelvarConstraintsAttach(Kem_RelvarInfo *info);

/* How many tuples one side of a reference may match: cond 1 allows none, mult 1 allows more
 * than one. "1", "+", "?" and "*", in a table that ends with a null word. */
struct Multiplicity {
  const char *word;
  int cond;
  int mult;
};
extern const Multiplicity kemMultiplicities[];
const char *kemMultiplicityWord(int cond, int mult);

/* A constraint record of the type (Constraint...) under its fully qualified name, owning
 * details; not registered and not linked to its relvars yet. */
Kem_Constraint *kemConstraintNew(int type, const char *name, void *details);
/* A constraint just made and linked: 1 when the current values satisfy it (from now on it is
 * checked by the changes made), 0 after appending its violation messages to errorMsg. */
int kemConstraintCheckNew(Kem_Constraint *c, Tcl_DString *errorMsg);

#endif
