/* kem_relvarconstraint.cpp: constraints between relvars. None exists yet: every level's
 * constraints hold, and there is nothing to release. */
#include "kem_relvar_int.h"

int kemRelvarEvalConstraints(Kem_RelvarInfo *, Kem_RelvarTransaction *, bool, Tcl_DString *) {
  return 0;
}

void kemRelvarConstraintsCommitted(Kem_RelvarInfo *, Kem_RelvarTransaction *) {}

void kemRelvarFreeConstraints(Kem_RelvarInfo *) {}
