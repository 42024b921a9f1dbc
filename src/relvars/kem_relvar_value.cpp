/* kem_relvar_value.cpp: each relvar's value object, the bottom of the relvar core: the relation
 * read back after a script used the value as something else, and the registry's list of
 * relvars whose mirror variables do not show their value objects yet. */
#include <algorithm>

#include "kem_alloc.h"
#include "kem_relvar_ids_int.h"
#include "kem_relvar_value_int.h"

using kem::storeOf;

Kem_Relation *kemRelvarValue(Tcl_Interp *interp, Kem_Relvar *relvar) {
  if (relvar->relObj->typePtr != &Kem_RelationObjType) {
    /* a script used the value as something else: read it back from its text, which holds no
     * holes (the holes are closed before anyone sees the value) */
    if (Tcl_ConvertToType(interp, relvar->relObj, &Kem_RelationObjType) != TCL_OK) return nullptr;
    relvar->holes = 0;
  }
  return storeOf(relvar);
}

Kem_Relation *kemRelvarFetch(Kem_Relvar *relvar) {
  Kem_Relation *r = kemRelvarValue(nullptr, relvar);
  /* the value's text is the relvar's own canonical text, which always reads back */
  KEM_CHECK(r, "kemRelvarFetch", "the value no longer reads as a relation");
  return r;
}

void kemRelvarQueueUnshown(Kem_Relvar *relvar) {
  if (relvar->unshown || relvar->detached) return;
  relvar->unshown = 1;
  Kem_PtrVectorPushBack(relvar->info->unshown, relvar);
}

Kem_Relvar *kemRelvarTakeUnshown(Kem_RelvarInfo *info) {
  Kem_PtrVector *list = info->unshown;
  if (list->start == list->finish) return nullptr;
  auto *relvar = static_cast<Kem_Relvar *>(*--list->finish);
  relvar->unshown = 0;
  return relvar;
}

void kemRelvarDropUnshown(Kem_Relvar *relvar) {
  if (!relvar->unshown) return;
  Kem_PtrVector *list = relvar->info->unshown;
  list->finish = std::remove(list->start, list->finish, static_cast<void *>(relvar));
  relvar->unshown = 0;
}
