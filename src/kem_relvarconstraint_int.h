/* kem_relvarconstraint_int.h: what the constraint unit offers the relvar units above it and
 * does not export. */
#ifndef KEM_RELVARCONSTRAINT_INT_H
#define KEM_RELVARCONSTRAINT_INT_H

#include "kem_relvarconstraint.h"

/* Sets the registry's hooks of this unit: constraints are checked at the end of every level
 * and freed with the registry. */
void kemRelvarConstraintsAttach(Kem_RelvarInfo *info);

#endif
