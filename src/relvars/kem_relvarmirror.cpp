/* kem_relvarmirror.cpp: the mirror variables and their guard (see kem_relvarmirror.h for the
 * rule that this unit keeps).
 *
 * The guard is a variable trace whose client data is the relvar's mirror record, so that it
 * acts the same through any alias. It closes up the relation's holes before a read (and makes
 * the variable show the current value object, should it still hold an older one), puts the
 * value back after a write that did not come from the library, and makes the variable again
 * after an unset, unless its namespace or interpreter is going away: the relvar then goes on
 * without a variable until the namespace exists again.
 *
 * The mirror record outlives its relvar while a guard still points to it: Tcl may call a guard
 * once more for a variable that a script's unset is tearing down after a callback of that same
 * unset removed the relvar. Each guard put on a variable counts in the record, and each goes
 * when Tcl calls it with TCL_TRACE_DESTROYED or the library removes it. */
#include "kem_relvarmirror.h"

#include <cstring>
#include <string>
#include <vector>

#include "kem_relvar_hooks.h"
#include "kem_relvar_registry_int.h"
#include "kem_relvar_value_int.h"

namespace {

const int guardFlags = TCL_TRACE_READS | TCL_TRACE_WRITES | TCL_TRACE_UNSETS | TCL_GLOBAL_ONLY;
const char guardMessage[] = "relvar may only be modified using \"::kem::relvar\" command";

struct Mirror {
  Kem_Relvar *relvar; /* null once the relvar is gone */
  int guards;         /* guards on variables that point to this record */
  bool storing;       /* the library stores into or unsets the variable: its guard lets that pass */
};

Mirror *mirrorOf(const Kem_Relvar *relvar) {
  return static_cast<Mirror *>(relvar->mirror);
}

/* While the library stores into or unsets a mirror variable, the scripts that Tcl runs for the
 * variable's own traces may only read relvars; and the registry stays alive, should one of
 * them have the interpreter deleted (it counts as a running command). */
class Lock final {
 public:
  explicit Lock(Kem_RelvarInfo *info) : info_(info) {
    ++info_->locked;
    ++info_->depth;
  }
  Lock(const Lock &) = delete;
  Lock &operator=(const Lock &) = delete;
  ~Lock() {
    --info_->locked;
    kemRelvarCommandEnded(info_); /* may free the registry: nothing is touched after this */
  }

 private:
  Kem_RelvarInfo *info_;
};

/* ---- namespaces ------------------------------------------------------------------------------ */

/* The namespace part of a full name ("::" for the global namespace). */
std::string namespaceOf(const char *fullName) {
  const char *last = nullptr;
  for (const char *p = fullName; (p = std::strstr(p, "::")); p += 2) last = p;
  if (!last || last == fullName) return "::";
  return std::string(fullName, last - fullName);
}

/* Whether the relvar's namespace exists and is not being deleted. Tcl's own lookup still finds
 * a namespace while it is being torn down; the namespace command does not. */
bool namespaceExists(Tcl_Interp *interp, const Kem_Relvar *relvar) {
  std::string ns = namespaceOf(relvar->name);
  if (!Tcl_FindNamespace(interp, ns.c_str(), nullptr, TCL_GLOBAL_ONLY)) return false;
  Tcl_Obj *words[3] = {Tcl_NewStringObj("::namespace", -1), Tcl_NewStringObj("exists", -1),
                       Tcl_NewStringObj(ns.c_str(), -1)};
  for (Tcl_Obj *w : words) Tcl_IncrRefCount(w);
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  int exists = 0;
  if (Tcl_EvalObjv(interp, 3, words, TCL_EVAL_GLOBAL) == TCL_OK)
    Tcl_GetBooleanFromObj(nullptr, Tcl_GetObjResult(interp), &exists);
  Tcl_RestoreInterpState(interp, saved);
  for (Tcl_Obj *w : words) Tcl_DecrRefCount(w);
  return exists != 0;
}

/* ---- the variable ---------------------------------------------------------------------------- */

char *guard(ClientData clientData, Tcl_Interp *interp, const char *name1, const char *name2,
            int flags);

bool guarded(Tcl_Interp *interp, const Kem_Relvar *relvar) {
  ClientData data = nullptr;
  while ((data = Tcl_VarTraceInfo2(interp, relvar->name, nullptr, TCL_GLOBAL_ONLY, guard, data)))
    if (data == relvar->mirror) return true;
  return false;
}

void addGuard(Tcl_Interp *interp, Kem_Relvar *relvar) {
  if (guarded(interp, relvar)) return;
  if (Tcl_TraceVar2(interp, relvar->name, nullptr, guardFlags, guard, relvar->mirror) == TCL_OK)
    ++mirrorOf(relvar)->guards;
}

void removeGuard(Tcl_Interp *interp, Kem_Relvar *relvar) {
  if (!guarded(interp, relvar)) return;
  Tcl_UntraceVar2(interp, relvar->name, nullptr, guardFlags, guard, relvar->mirror);
  --mirrorOf(relvar)->guards;
}

/* Stores the value object into the variable; what the variable holds once its traces have run
 * (null when it holds nothing, or when a trace failed). */
Tcl_Obj *store(Tcl_Interp *interp, Kem_Relvar *relvar, int flags) {
  Mirror *m = mirrorOf(relvar);
  m->storing = true;
  Tcl_Obj *now =
      Tcl_SetVar2Ex(interp, relvar->name, nullptr, relvar->relObj, TCL_GLOBAL_ONLY | flags);
  m->storing = false;
  return now;
}

void unsetVariable(Tcl_Interp *interp, Kem_Relvar *relvar) {
  Mirror *m = mirrorOf(relvar);
  m->storing = true;
  Tcl_UnsetVar2(interp, relvar->name, nullptr, TCL_GLOBAL_ONLY);
  m->storing = false;
}

/* Makes the variable hold the value object, guarded. The variable's own traces run with relvars
 * locked; one that unsets the variable or stores something else into it is undone by storing
 * again, after an unset that takes every trace of the script's with it. A script whose unset
 * traces put traces back that do the same again could go on for ever: after three rounds the
 * variable is left as it is, still guarded, and the relvar counts it as holding nothing. */
bool show(Tcl_Interp *interp, Kem_Relvar *relvar, int firstFlags = 0) {
  Lock lock(relvar->info);
  relvar->shown = nullptr;
  for (int round = 0; round < 3; ++round) {
    if (round > 0) unsetVariable(interp, relvar);
    if (Tcl_InterpDeleted(interp)) return true;
    Tcl_Obj *now = store(interp, relvar, round == 0 ? firstFlags : 0);
    if (Tcl_InterpDeleted(interp)) return true;
    /* an error left for the caller (a variable that cannot be set) */
    if (!now && (firstFlags & TCL_LEAVE_ERR_MSG)) return false;
    /* a trace may have deleted the namespace: the relvar goes on without a variable */
    if (now != relvar->relObj && !namespaceExists(interp, relvar)) {
      relvar->detached = 1;
      return true;
    }
    addGuard(interp, relvar);
    if (now == relvar->relObj) {
      relvar->shown = now;
      return true;
    }
  }
  return true;
}

/* The relation's holes closed before a script sees the value: unless a script has made the
 * value something else, whose text was written with them closed. */
void closeHolesForScripts(Kem_Relvar *relvar) {
  if (relvar->relObj->typePtr == &Kem_RelationObjType) Kem_RelvarRelation(relvar);
}

char *guard(ClientData clientData, Tcl_Interp *interp, const char *name1, const char *name2,
            int flags) {
  auto *m = static_cast<Mirror *>(clientData);
  Kem_Relvar *relvar = m->relvar;
  if (flags & TCL_TRACE_UNSETS) {
    /* this guard goes with the variable */
    if (flags & TCL_TRACE_DESTROYED) --m->guards;
    if (!relvar) {
      if (m->guards == 0) delete m;
      return nullptr;
    }
    if (m->storing) return nullptr; /* the library's own unset, or one while it stores */
    relvar->shown = nullptr;
    if ((flags & TCL_INTERP_DESTROYED) || Tcl_InterpDeleted(interp) ||
        !namespaceExists(interp, relvar)) {
      relvar->detached = 1;
      return nullptr;
    }
    closeHolesForScripts(relvar);
    show(interp, relvar);
    return nullptr;
  }
  if (!relvar) return nullptr;
  int scope = flags & (TCL_GLOBAL_ONLY | TCL_NAMESPACE_ONLY);
  if (flags & TCL_TRACE_READS) {
    closeHolesForScripts(relvar);
    /* Tcl runs no trace of a variable while its traces run: storing here runs no script */
    if (relvar->shown != relvar->relObj && !m->storing) {
      m->storing = true;
      if (Tcl_SetVar2Ex(interp, name1, name2, relvar->relObj, scope) == relvar->relObj)
        relvar->shown = relvar->relObj;
      m->storing = false;
    }
    return nullptr;
  }
  if (m->storing) return nullptr;
  /* a script's write has happened: put the value back, through the name the script used */
  m->storing = true;
  if (Tcl_SetVar2Ex(interp, name1, name2, relvar->relObj, scope) == relvar->relObj)
    relvar->shown = relvar->relObj;
  m->storing = false;
  return const_cast<char *>(guardMessage);
}

/* ---- hooks ----------------------------------------------------------------------------------- */

void mirrorGone(Kem_Relvar *relvar) {
  Mirror *m = mirrorOf(relvar);
  if (!m) return;
  relvar->mirror = nullptr;
  m->relvar = nullptr;
  if (m->guards == 0) delete m;
}

void removeAllMirrors(Kem_RelvarInfo *info) {
  /* the list first: the variables' unset traces run scripts */
  std::vector<Kem_Relvar *> relvars;
  Tcl_HashSearch search;
  for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&info->relvars, &search); e;
       e = Tcl_NextHashEntry(&search))
    relvars.push_back(static_cast<Kem_Relvar *>(Tcl_GetHashValue(e)));
  for (Kem_Relvar *relvar : relvars) {
    /* the value may outlive the library in a script's variable: its holes go first */
    closeHolesForScripts(relvar);
    kemRelvarMirrorRemove(info->interp, relvar);
  }
}

}  // namespace

void kemRelvarMirrorAttach(Kem_RelvarInfo *info) {
  info->hooks->relvarFreed = mirrorGone;
  info->hooks->detachAll = removeAllMirrors;
}

int kemRelvarMirrorCreate(Tcl_Interp *interp, Kem_Relvar *relvar) {
  relvar->mirror = new Mirror{relvar, 0, false};
  return show(interp, relvar, TCL_LEAVE_ERR_MSG) ? TCL_OK : TCL_ERROR;
}

void kemRelvarMirrorShowAll(Kem_RelvarInfo *info) {
  Tcl_Interp *interp = info->interp;
  if (info->unshown->start == info->unshown->finish) return;
  Lock lock(info);
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  while (Kem_Relvar *relvar = kemRelvarTakeUnshown(info))
    if (!relvar->detached && !Tcl_InterpDeleted(interp)) show(interp, relvar);
  if (Tcl_InterpDeleted(interp))
    Tcl_DiscardInterpState(saved);
  else
    Tcl_RestoreInterpState(interp, saved);
}

void kemRelvarMirrorRevive(Tcl_Interp *interp, Kem_Relvar *relvar) {
  if (!relvar->detached || relvar->info->locked || Tcl_InterpDeleted(interp) ||
      !namespaceExists(interp, relvar))
    return;
  relvar->detached = 0;
  closeHolesForScripts(relvar);
  show(interp, relvar);
}

void kemRelvarMirrorRemove(Tcl_Interp *interp, Kem_Relvar *relvar) {
  if (relvar->detached) return;
  relvar->detached = 1;
  relvar->shown = nullptr;
  if (Tcl_InterpDeleted(interp)) return;
  Lock lock(relvar->info);
  removeGuard(interp, relvar);
  unsetVariable(interp, relvar);
}
