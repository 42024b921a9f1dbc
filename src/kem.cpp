/* kem.cpp: the package entry points: creating the namespace ::kem with its three exported
 * ensemble commands, the relvar registry and the configuration values, and undoing all of it. */
#include "kem.h"

#include <tclTomMath.h>

#include "kem_alloc.h"
#include "kem_command.h"
#include "kem_holders.h"
#include "kem_relvar.h"
#include "kem_relvarconstraint_int.h"
#include "kem_relvarmirror.h"
#include "kem_relvartrace_int.h"

namespace {

const char kemNamespace[] = "::kem";

const Tcl_Config kemConfig[] = {
    {"pkgname", KEM_PACKAGE_NAME},
    {"version", KEM_PACKAGE_VERSION},
    {"rcsid", "kem " KEM_PACKAGE_VERSION},
    {"copyright", "Copyright (c) 2026 the kem developers; released under the BSD licence"},
    {nullptr, nullptr}};

/* The commands the library made in one interpreter, by token, attached to it as associated
 * data. A script may rename them anywhere, even out of ::kem; unloading deletes them wherever
 * they are, so none is left to call unloaded code. A command trace forgets a token when its
 * command goes. */
const char commandsKey[] = "kem::commands";

enum { CMD_TUPLE, CMD_RELATION, CMD_RELVAR, CMD_DEBUG, CMD_COUNT };

struct CommandTokens {
  Tcl_Command tokens[CMD_COUNT];
};

void forgetCommand(ClientData slot, Tcl_Interp *, const char *, const char *, int flags) {
  if (flags & TCL_TRACE_DELETE) *static_cast<Tcl_Command *>(slot) = nullptr;
}

void freeCommandTokens(ClientData clientData, Tcl_Interp *) {
  kemFree(clientData);
}

CommandTokens *commandTokens(Tcl_Interp *interp) {
  auto *commands = static_cast<CommandTokens *>(Tcl_GetAssocData(interp, commandsKey, nullptr));
  if (commands) return commands;
  commands = static_cast<CommandTokens *>(kemAlloc(sizeof(CommandTokens)));
  for (Tcl_Command &token : commands->tokens) token = nullptr;
  Tcl_SetAssocData(interp, commandsKey, freeCommandTokens, commands);
  return commands;
}

/* Deletes the command of a slot, wherever it now lives; its trace clears the slot. */
void deleteCommand(Tcl_Interp *interp, Tcl_Command &slot) {
  if (slot) Tcl_DeleteCommandFromToken(interp, slot);
  slot = nullptr;
}

/* Remembers a command the library made, so that it is found by its token later. */
void keepCommand(Tcl_Interp *interp, Tcl_Command &slot, Tcl_Command token) {
  slot = token;
  if (!token) return;
  Tcl_Obj *name = Tcl_NewObj();
  Tcl_IncrRefCount(name);
  Tcl_GetCommandFullName(interp, token, name);
  Tcl_TraceCommand(interp, Tcl_GetString(name), TCL_TRACE_DELETE, forgetCommand, &slot);
  Tcl_DecrRefCount(name);
}

/* Creates ::kem::<word>, keeps its token and exports it; TCL_ERROR if the export fails. An
 * earlier command of this kind (from an earlier initialisation) goes first, wherever it is. */
int createExported(Tcl_Interp *interp, Tcl_Namespace *ns, Tcl_DString *name, int prefixLength,
                   Tcl_Command &slot, const char *word, Tcl_ObjCmdProc *proc,
                   ClientData clientData) {
  deleteCommand(interp, slot);
  Tcl_DStringSetLength(name, prefixLength);
  Tcl_DStringAppend(name, word, -1);
  keepCommand(interp, slot,
              Tcl_CreateObjCommand(interp, Tcl_DStringValue(name), proc, clientData, nullptr));
  return Tcl_Export(interp, ns, word, 0);
}

}  // namespace

Tcl_Command kemTupleCommand(Tcl_Interp *interp) {
  return commandTokens(interp)->tokens[CMD_TUPLE];
}

Tcl_Command kemRelationCommand(Tcl_Interp *interp) {
  return commandTokens(interp)->tokens[CMD_RELATION];
}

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

  Tcl_Command *tokens = commandTokens(interp)->tokens;
  if (createExported(interp, ns, name.get(), prefixLength, tokens[CMD_TUPLE], "tuple", tupleCmd,
                     nullptr) != TCL_OK)
    return TCL_ERROR;
  if (createExported(interp, ns, name.get(), prefixLength, tokens[CMD_RELATION], "relation",
                     relationCmd, nullptr) != TCL_OK)
    return TCL_ERROR;
  /* a second initialisation of one interpreter keeps its registry */
  auto *info = static_cast<Kem_RelvarInfo *>(Tcl_GetAssocData(interp, KEM_PACKAGE_NAME, nullptr));
  if (!info) {
    info = Kem_RelvarNewInfo(KEM_PACKAGE_NAME, interp);
    /* the units above the relvar core take part in its events */
    kemRelvarConstraintsAttach(info);
    kemRelvarTracesAttach(info);
    kemRelvarMirrorAttach(info);
  }
  if (createExported(interp, ns, name.get(), prefixLength, tokens[CMD_RELVAR], "relvar", relvarCmd,
                     info) != TCL_OK)
    return TCL_ERROR;

  Tcl_RegisterConfig(interp, KEM_PACKAGE_NAME, kemConfig, "iso8859-1");
  deleteCommand(interp, tokens[CMD_DEBUG]);
  keepCommand(interp, tokens[CMD_DEBUG], kemRegisterDebugCommands(interp));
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
  /* the commands first, wherever they now are, then what they use */
  if (auto *commands =
          static_cast<CommandTokens *>(Tcl_GetAssocData(interp, commandsKey, nullptr))) {
    for (Tcl_Command &slot : commands->tokens) deleteCommand(interp, slot);
  }
  Tcl_Namespace *ns = Tcl_FindNamespace(interp, kemNamespace, nullptr, 0);
  if (ns) Tcl_DeleteNamespace(ns);
  Tcl_DeleteAssocData(interp, KEM_PACKAGE_NAME);
  Tcl_DeleteAssocData(interp, commandsKey);
  /* the last interpreter lets the library go: the tuple pools go back to Tcl's allocator */
  if (flags == TCL_UNLOAD_DETACH_FROM_PROCESS) kemPoolRelease();
  return TCL_OK;
}

int Kem_SafeUnload(Tcl_Interp *interp, int flags) {
  return Kem_Unload(interp, flags);
}
