/* kem_relvartrace.cpp: variable traces on relvars and transaction traces. No relvar has a trace
 * yet: the hooks change nothing and there is nothing to release. */
#include "kem_relvar_int.h"

bool kemRelvarTraced(const Kem_Relvar *, int) {
  return false;
}

void kemRelvarFreeTraces(Kem_Relvar *) {}
void kemRelvarFreeEvalTraces(Kem_RelvarInfo *) {}

Tcl_Obj *kemRelvarInsertTraces(Tcl_Interp *, Kem_Relvar *, Tcl_Obj *tupleObj) {
  Tcl_IncrRefCount(tupleObj);
  return tupleObj;
}

int kemRelvarDeleteTraces(Tcl_Interp *, Kem_Relvar *, Tcl_Obj *) {
  return TCL_OK;
}

Tcl_Obj *kemRelvarUpdateTraces(Tcl_Interp *, Kem_Relvar *, Tcl_Obj *, Tcl_Obj *newObj) {
  Tcl_IncrRefCount(newObj);
  return newObj;
}

Tcl_Obj *kemRelvarSetTraces(Tcl_Interp *, Kem_Relvar *, Tcl_Obj *relationObj) {
  Tcl_IncrRefCount(relationObj);
  return relationObj;
}

void kemRelvarUnsetTraces(Tcl_Interp *, Kem_Relvar *) {}

int kemRelvarEvalTraces(Tcl_Interp *, Kem_RelvarInfo *, const char *, int) {
  return TCL_OK;
}
