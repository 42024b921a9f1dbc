/* kem_relvarhooks.cpp: where the relvar core reaches constraints and traces. No relvar has
 * either yet: constraints hold, traces change nothing, and there is nothing to release. */
#include "kem_relvar_int.h"

int kemRelvarEvalConstraints(Kem_RelvarInfo *, Kem_RelvarTransaction *, Tcl_DString *) {
  return 0;
}

bool kemRelvarTraced(const Kem_Relvar *, int) {
  return false;
}

void kemRelvarFreeTraces(Kem_Relvar *) {}
void kemRelvarFreeConstraints(Kem_RelvarInfo *) {}
void kemRelvarFreeEvalTraces(Kem_RelvarInfo *) {}

Tcl_Obj *kemRelvarInsertTraces(Tcl_Interp *, Kem_Relvar *, Tcl_Obj *tupleObj) {
  return tupleObj;
}

int kemRelvarDeleteTraces(Tcl_Interp *, Kem_Relvar *, Tcl_Obj *) {
  return TCL_OK;
}

Tcl_Obj *kemRelvarUpdateTraces(Tcl_Interp *, Kem_Relvar *, Tcl_Obj *, Tcl_Obj *newObj) {
  return newObj;
}

Tcl_Obj *kemRelvarSetTraces(Tcl_Interp *, Kem_Relvar *, Tcl_Obj *relationObj) {
  return relationObj;
}

void kemRelvarUnsetTraces(Tcl_Interp *, Kem_Relvar *) {}

int kemRelvarEvalTraces(Tcl_Interp *, Kem_RelvarInfo *, const char *, int) {
  return TCL_OK;
}
