/* kem.cpp: the package entry points: creating the namespace ::kem with its three exported
 * ensemble commands, the relvar registry and the configuration values, and undoing all of it. */
#include "kem.h"

#include <tclTomMath.h>

#include "kem_internal.h"

namespace {

const char kemNamespace[] = "::kem";

const Tcl_Config kemConfig[] = {
    {"pkgname", KEM_PACKAGE_NAME},
    {"version", KEM_PACKAGE_VERSION},
    {"rcsid", "kem " KEM_PACKAGE_VERSION},
    {"copyright", "Copyright (c) 2026 the kem developers; released under the BSD licence"},
    {nullptr, nullptr}};

/* Creates ::kem::<word> and exports it; TCL_ERROR if the export fails. */
int createExported(Tcl_Interp *interp, Tcl_Namespace *ns, Tcl_DString *name, int prefixLength,
                   const char *word, Tcl_ObjCmdProc *proc, ClientData clientData) {
  Tcl_DStringSetLength(name, prefixLength);
  Tcl_DStringAppend(name, word, -1);
  Tcl_CreateObjCommand(interp, Tcl_DStringValue(name), proc, clientData, nullptr);
  return Tcl_Export(interp, ns, word, 0);
}

}  // namespace

int Kem_Init(Tcl_Interp *interp) {
  if (Tcl_InitStubs(interp, "8.5", 0) == nullptr) return TCL_ERROR;
  if (Tcl_TomMath_InitStubs(interp, "8.5") == nullptr) return TCL_ERROR;

  kem::DString name;
  Tcl_DStringAppend(name.get(), "::", -1);
  Tcl_DStringAppend(name.get(), KEM_PACKAGE_NAME, -1);
  Tcl_Namespace *ns = Tcl_CreateNamespace(interp, Tcl_DStringValue(name.get()), nullptr, nullptr);
  if (!ns) return TCL_ERROR;
  Tcl_DStringAppend(name.get(), "::", -1);
  int prefixLength = Tcl_DStringLength(name.get());

  if (createExported(interp, ns, name.get(), prefixLength, "tuple", tupleCmd, nullptr) != TCL_OK)
    return TCL_ERROR;
  if (createExported(interp, ns, name.get(), prefixLength, "relation", relationCmd, nullptr) !=
      TCL_OK)
    return TCL_ERROR;
  /* a second initialisation of one interpreter keeps its registry */
  auto *info = static_cast<Kem_RelvarInfo *>(Tcl_GetAssocData(interp, KEM_PACKAGE_NAME, nullptr));
  if (!info) info = Kem_RelvarNewInfo(KEM_PACKAGE_NAME, interp);
  if (createExported(interp, ns, name.get(), prefixLength, "relvar", relvarCmd, info) != TCL_OK)
    return TCL_ERROR;

  Tcl_RegisterConfig(interp, KEM_PACKAGE_NAME, kemConfig, "iso8859-1");
  kemRegisterDebugCommands(interp);
  Tcl_PkgProvide(interp, KEM_PACKAGE_NAME, KEM_PACKAGE_VERSION);
  return TCL_OK;
}

int Kem_SafeInit(Tcl_Interp *interp) {
  return Kem_Init(interp);
}

/* Detaching from an interpreter removes the registry (with every relvar) and the namespace
 * (with the commands and pkgconfig). Detaching from the process is refused while values of the
 * library's object types exist anywhere, since freeing one later would call unloaded code. */
int Kem_Unload(Tcl_Interp *interp, int flags) {
  /* a script that a library command runs must not unload the code it returns into */
  if (kemRunningCommands() > 0) {
    Tcl_SetObjResult(
        interp, Tcl_NewStringObj("cannot unload kem while one of its commands is running", -1));
    Tcl_SetErrorCode(interp, "KEM", "unload", "COMMAND_RUNNING", (char *)nullptr);
    return TCL_ERROR;
  }
  if (flags == TCL_UNLOAD_DETACH_FROM_PROCESS && kemLiveValues() > 0) {
    Tcl_SetObjResult(interp,
                     Tcl_ObjPrintf("cannot unload kem from the process: %ld tuple or relation "
                                   "values still exist",
                                   kemLiveValues()));
    Tcl_SetErrorCode(interp, "KEM", "unload", "VALUES_EXIST", (char *)nullptr);
    return TCL_ERROR;
  }
  Tcl_DeleteAssocData(interp, KEM_PACKAGE_NAME);
  Tcl_Namespace *ns = Tcl_FindNamespace(interp, kemNamespace, nullptr, 0);
  if (ns) Tcl_DeleteNamespace(ns);
  return TCL_OK;
}

int Kem_SafeUnload(Tcl_Interp *interp, int flags) {
  return Kem_Unload(interp, flags);
}
