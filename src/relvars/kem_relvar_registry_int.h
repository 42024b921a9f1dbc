/* kem_relvar_registry_int.h: the registry of the relvar core (kem_relvar_registry.cpp) as the
 * units above the core use it beyond what it exports: what the registry keeps for the
 * commands. */
#ifndef KEM_RELVAR_REGISTRY_INT_H
#define KEM_RELVAR_REGISTRY_INT_H

#include "kem_relvar.h"

/* ---- the registry ---------------------------------------------------------------------------- */
/* The tuple's values that are small integers with no text yet, replaced by the registry's
 * shared object for each (the same value: an object Tcl made from the integer alone). A loop
 * of inserts makes one such object per tuple; sharing them keeps far fewer objects alive. */
void kemRelvarShareSmallInts(Kem_RelvarInfo *info, Kem_Tuple *tuple);
/* Drops the registry's memory of the last name resolved (see Kem_RelvarInfo). */
void kemRelvarForgetLastName(Kem_RelvarInfo *info);
/* A relvar command returns (it counted itself in info->depth): the registry is freed here when
 * the interpreter let go of it meanwhile. */
void kemRelvarCommandEnded(Kem_RelvarInfo *info);

#endif
