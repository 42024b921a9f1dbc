/* kem_relvar.cpp: the relvar registry. */
#include "kem_relvar.h"

#include "kem_alloc.h"

Kem_RelvarInfo *Kem_RelvarNewInfo(const char *name, Tcl_Interp *interp) {
  auto *info = static_cast<Kem_RelvarInfo *>(kemAlloc(sizeof(Kem_RelvarInfo)));
  info->transactions = Kem_PtrVectorNew(0);
  Tcl_InitHashTable(&info->relvars, TCL_STRING_KEYS);
  Tcl_InitHashTable(&info->constraints, TCL_STRING_KEYS);
  info->evalTraces = nullptr;
  Tcl_SetAssocData(interp, name, Kem_RelvarDeleteInfo, info);
  return info;
}

void Kem_RelvarDeleteInfo(ClientData clientData, Tcl_Interp *) {
  auto *info = static_cast<Kem_RelvarInfo *>(clientData);
  Kem_PtrVectorDelete(info->transactions);
  Tcl_DeleteHashTable(&info->relvars);
  Tcl_DeleteHashTable(&info->constraints);
  kemFree(info);
}
