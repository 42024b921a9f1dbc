/* kem_relvar_levels_int.h: the transaction levels of the relvar core beyond what it exports:
 * the registry's stack of open levels, the innermost last. */
#ifndef KEM_RELVAR_LEVELS_INT_H
#define KEM_RELVAR_LEVELS_INT_H

#include "kem_relvar.h"

/* The innermost open level, or null. */
Kem_RelvarTransaction *kemRelvarInnermost(const Kem_RelvarInfo *info);

#endif
