/* kem_relvarcmd.cpp: the ::kem::relvar command: its subcommand table, the dispatcher, and the
 * handlers of the subcommands that create, read and replace relvars and group changes into
 * transactions (those that change tuples, declare constraints and trace are in files of their
 * own beside this one). Every handler receives the interpreter's relvar registry. A changing
 * handler works inside a change scope (ChangeScope): the relvar's value made private, the
 * command's level opened or joined, and always closed, on success and on failure alike. */
#include "kem_relvarcmd.h"

#include <cstring>

#include "kem_alloc.h"
#include "kem_command.h"
#include "kem_holders.h"
#include "kem_relationobj.h"
#include "kem_relvar_levels_int.h"
#include "kem_relvar_registry_int.h"
#include "kem_relvarcmd_int.h"
#include "kem_relvarmirror.h"
#include "kem_relvartrace_int.h"
#include "kem_textform.h"

using kem::ChangeScope;
using kem::ErrorRecord;
using kem::ObjRef;
using kem::RelationPtr;

namespace {

using RelvarHandler = int (*)(Tcl_Interp *, int, Tcl_Obj *const[], Kem_RelvarInfo *);

/* A new relation value holding the relvar's whole value, for results. */
Tcl_Obj *valueObj(Kem_Relvar *relvar) {
  Kem_RelvarRelation(relvar);
  return relvar->relObj;
}

/* ---- lifetime -------------------------------------------------------------------------------- */

/* relvar create relvarName heading id1 ?id2 id3 ...? */
int RelvarCreateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc < 5) return kemRelvarUsage(interp, objv, "relvarName heading id1 ?id2 id3 ...?");
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_CREATE);
  Kem_TupleHeading *heading = Kem_TupleHeadingNewFromObj(interp, objv[3], rec.get());
  if (!heading) return TCL_ERROR;
  return Kem_RelvarObjNew(interp, info, Tcl_GetString(objv[2]), heading, objc - 4, objv + 4,
                          rec.get());
}

/* relvar unset ?relvar1 relvar2 ...? */
int RelvarUnsetCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc < 2) return kemRelvarUsage(interp, objv, "?relvar1 relvar2 ...?");
  for (int i = 2; i < objc; ++i)
    if (Kem_RelvarObjDelete(interp, info, objv[i]) != TCL_OK) return TCL_ERROR;
  Tcl_ResetResult(interp);
  return TCL_OK;
}

/* relvar exists relvarName */
int RelvarExistsCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc != 3) return kemRelvarUsage(interp, objv, "relvarName");
  int found = kemRelvarCmdFind(interp, info, objv[2]) != nullptr;
  Tcl_SetObjResult(interp, Tcl_NewBooleanObj(found));
  return TCL_OK;
}

/* relvar names ?pattern? */
int RelvarNamesCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc != 2 && objc != 3) return kemRelvarUsage(interp, objv, "?pattern?");
  const char *pattern = objc == 3 ? Tcl_GetString(objv[2]) : nullptr;
  Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
  Tcl_HashSearch search;
  for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&info->relvars, &search); e;
       e = Tcl_NextHashEntry(&search)) {
    const char *name = static_cast<const char *>(Tcl_GetHashKey(&info->relvars, e));
    if (!pattern || Tcl_StringMatch(name, pattern))
      Tcl_ListObjAppendElement(nullptr, names, Tcl_NewStringObj(name, -1));
  }
  Tcl_SetObjResult(interp, names);
  return TCL_OK;
}

/* relvar path relvarName */
int RelvarPathCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc != 3) return kemRelvarUsage(interp, objv, "relvarName");
  Kem_Relvar *relvar = kemRelvarCmdFind(interp, info, objv[2]);
  if (!relvar) return TCL_ERROR;
  Tcl_SetObjResult(interp, Tcl_NewStringObj(relvar->name, -1));
  return TCL_OK;
}

/* relvar identifiers relvarName: each identifier's attribute names, in heading order */
int RelvarIdentifiersCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                         Kem_RelvarInfo *info) {
  if (objc != 3) return kemRelvarUsage(interp, objv, "relvarName");
  Kem_Relvar *relvar = kemRelvarCmdFind(interp, info, objv[2]);
  if (!relvar || !Kem_RelvarObjRelation(interp, relvar)) return TCL_ERROR;
  const Kem_TupleHeading *heading = Kem_RelationObjRelation(relvar->relObj)->heading;
  Tcl_Obj *ids = Tcl_NewListObj(0, nullptr);
  for (int i = 0; i < relvar->idCount; ++i) {
    Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
    const Kem_IntVector *attrs = relvar->identifiers[i].idAttrs;
    for (int *a = attrs->start; a < attrs->finish; ++a)
      Tcl_ListObjAppendElement(nullptr, names,
                               Tcl_NewStringObj(heading->attrs.start[*a]->name, -1));
    Tcl_ListObjAppendElement(nullptr, ids, names);
  }
  Tcl_SetObjResult(interp, ids);
  return TCL_OK;
}

/* ---- whole values ---------------------------------------------------------------------------- */

/* Runs the set traces with a new value and installs what they return. */
int storeWhole(Tcl_Interp *interp, Kem_Relvar *relvar, ChangeScope &scope, Tcl_Obj *value,
               ErrorRecord &rec) {
  ObjRef given(value);
  ObjRef traced;
  traced.adopt(kemRelvarSetTraces(interp, relvar, given.get()));
  if (!traced.get()) return TCL_ERROR;
  Kem_Relation *r = scope.relation();
  if (!r) return TCL_ERROR;
  Kem_Relation *newRelation = Kem_RelationObjGet(interp, traced.get());
  if (!newRelation) return TCL_ERROR;
  if (!Kem_HeadingMatch(r->heading, newRelation->heading, rec.get())) return rec.report(interp);
  if (!Kem_RelvarSetRelation(relvar, traced.get(), rec.get())) return rec.report(interp);
  return TCL_OK;
}

int endWithValue(Tcl_Interp *interp, Kem_Relvar *relvar, ChangeScope &scope, int code) {
  if (scope.end(code != TCL_OK) != TCL_OK) return TCL_ERROR;
  Tcl_SetObjResult(interp, valueObj(relvar));
  return TCL_OK;
}

/* relvar set relvar ?relationValue? */
int RelvarSetCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc != 3 && objc != 4) return kemRelvarUsage(interp, objv, "relvar ?relationValue?");
  Kem_Relvar *relvar = kemRelvarCmdFind(interp, info, objv[2]);
  if (!relvar) return TCL_ERROR;
  if (objc == 3) {
    if (!Kem_RelvarObjRelation(interp, relvar)) return TCL_ERROR;
    Tcl_SetObjResult(interp, valueObj(relvar));
    return TCL_OK;
  }
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_SET);
  ObjRef value(objv[3]);
  Kem_Relation *given = Kem_RelationObjGet(interp, value.get());
  if (!given || !Kem_RelvarObjRelation(interp, relvar)) return TCL_ERROR;
  if (!Kem_TupleHeadingEqual(Kem_RelationObjRelation(relvar->relObj)->heading, given->heading)) {
    kem::ObjRef text(kemHeadingTextObj(interp, given->heading));
    return text.get() ? rec.set(interp, KEM_ERR_HEADING_NOT_EQUAL, text.get()) : TCL_ERROR;
  }
  ChangeScope scope(interp, info, relvar, KEM_OPT_SET, objv[2]);
  if (!scope.open()) return TCL_ERROR;
  return endWithValue(interp, relvar, scope, storeWhole(interp, relvar, scope, value.get(), rec));
}

/* relvar union relvarName ?relationValue ...?
 * relvar intersect relvarName ?relationValue ...? */
int combineWith(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info,
                int option) {
  if (objc < 3) return kemRelvarUsage(interp, objv, "relvarName ?relationValue ...?");
  Kem_Relvar *relvar = kemRelvarCmdFind(interp, info, objv[2]);
  if (!relvar) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELVAR, option);
  ChangeScope scope(interp, info, relvar, option, objv[2]);
  if (!scope.open()) return TCL_ERROR;
  Kem_Relation *r = Kem_RelvarRelation(relvar);
  RelationPtr result(Kem_RelationShallowCopy(r));
  int code = TCL_OK;
  for (int i = 3; i < objc && code == TCL_OK; ++i) {
    ObjRef word(objv[i]);
    Kem_Relation *other = Kem_RelationObjGet(interp, word.get());
    Kem_Relation *next = !other ? nullptr
                         : option == KEM_OPT_UNION
                             ? Kem_RelationUnion(result.get(), other, rec.get())
                             : Kem_RelationIntersect(result.get(), other, rec.get());
    if (!next) {
      if (other) rec.report(interp);
      code = TCL_ERROR;
    } else {
      result.reset(next);
    }
  }
  if (code == TCL_OK)
    code = storeWhole(interp, relvar, scope, Kem_RelationObjNew(result.release()), rec);
  return endWithValue(interp, relvar, scope, code);
}

int RelvarUnionCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  return combineWith(interp, objc, objv, info, KEM_OPT_UNION);
}

int RelvarIntersectCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  return combineWith(interp, objc, objv, info, KEM_OPT_INTERSECT);
}

/* relvar minus relvarName relationValue */
int RelvarMinusCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc != 4) return kemRelvarUsage(interp, objv, "relvarName relationValue");
  Kem_Relvar *relvar = kemRelvarCmdFind(interp, info, objv[2]);
  if (!relvar) return TCL_ERROR;
  ObjRef word(objv[3]);
  if (!Kem_RelationObjGet(interp, word.get())) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_MINUS);
  ChangeScope scope(interp, info, relvar, KEM_OPT_MINUS, objv[2]);
  if (!scope.open()) return TCL_ERROR;
  int code = TCL_ERROR;
  Kem_Relation *other = Kem_RelationObjGet(interp, word.get());
  Kem_Relation *difference =
      other ? Kem_RelationMinus(Kem_RelvarRelation(relvar), other, rec.get()) : nullptr;
  if (difference)
    code = storeWhole(interp, relvar, scope, Kem_RelationObjNew(difference), rec);
  else if (other)
    rec.report(interp);
  return endWithValue(interp, relvar, scope, code);
}

/* ---- reading by identifier ------------------------------------------------------------------ */

/* relvar restrictone relvarValue attr value ?attr2 value 2 ...? */
int RelvarRestrictOneCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                         Kem_RelvarInfo *info) {
  if (objc < 5) return kemRelvarUsage(interp, objv, "relvarValue attr value ?attr2 value 2 ...?");
  Kem_Relvar *relvar = kemRelvarCmdFind(interp, info, objv[2]);
  if (!relvar || !Kem_RelvarObjRelation(interp, relvar)) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_RESTRICTONE);
  if (objc % 2 == 0)
    return rec.set(interp, KEM_ERR_BAD_PAIRS_LIST,
                   "attribute / value arguments must be given in pairs");
  int idNum;
  kem::TuplePtr key(Kem_RelvarObjKeyTuple(interp, relvar, objc - 3, objv + 3, &idNum, rec.get()));
  if (!key) return TCL_ERROR;
  Kem_Relation *r = Kem_RelationObjRelation(relvar->relObj);
  RelationPtr result(Kem_RelationNew(r->heading));
  int position = Kem_RelvarFindById(relvar, idNum, key.get());
  if (position >= 0) Kem_RelationAppendUnique(result.get(), r->start[position]);
  Tcl_SetObjResult(interp, Kem_RelationObjNew(result.release()));
  return TCL_OK;
}

/* ---- transactions ---------------------------------------------------------------------------- */

/* Runs the transaction traces. Levels that their callbacks began and left open are rolled
 * back at once: the level about to end must be the innermost one again. */
int transactionTraces(Tcl_Interp *interp, Kem_RelvarInfo *info, const char *op) {
  int before = Kem_PtrVectorSize(info->transactions);
  int code = kemRelvarEvalTraces(interp, info, op, Kem_RelvarExplicitLevels(info));
  while (!Tcl_InterpDeleted(interp) && Kem_PtrVectorSize(info->transactions) > before)
    Kem_RelvarEndTransaction(info, 1, nullptr);
  return code;
}

/* Ends the innermost level as failed, after its transaction traces (unless a callback ended
 * it already: the level to end is a begun one, which a command at its depth may end). */
void rollBackInnermost(Tcl_Interp *interp, Kem_RelvarInfo *info) {
  int levels = Kem_PtrVectorSize(info->transactions);
  Kem_RelvarTransaction *level = kemRelvarInnermost(info);
  transactionTraces(interp, info, "end");
  if (Tcl_InterpDeleted(interp)) return;
  if (Kem_PtrVectorSize(info->transactions) == levels && kemRelvarInnermost(info) == level)
    Kem_RelvarEndTransaction(info, 1, nullptr);
}

int badTransaction(Tcl_Interp *interp) {
  Kem_InterpErrorInfo(interp, KEM_CMD_RELVAR, KEM_OPT_TRANSACTION, KEM_ERR_BAD_TRANS_OP,
                      "transaction");
  return TCL_ERROR;
}

/* relvar eval arg ?arg ...? */
int RelvarEvalCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc < 3) return kemRelvarUsage(interp, objv, "arg ?arg ...?");
  Kem_RelvarStartTransaction(info, KEM_LEVEL_EVAL);
  Kem_RelvarTransaction *own = kemRelvarInnermost(info);
  int code = transactionTraces(interp, info, "begin");
  if (code == TCL_OK) {
    ObjRef script(objc == 3 ? objv[2] : Tcl_ConcatObj(objc - 2, objv + 2));
    code = Tcl_EvalObjEx(interp, script.get(), 0);
    if (code == TCL_ERROR)
      Tcl_AppendObjToErrorInfo(interp,
                               Tcl_ObjPrintf("\n    (\"in ::kem::relvar eval\" body line %d)",
                                             Tcl_GetErrorLine(interp)));
  }
  if (Tcl_InterpDeleted(interp)) return TCL_ERROR;
  /* levels that the script began and left open are rolled back, and so is this one */
  if (kemRelvarInnermost(info) != own) {
    while (kemRelvarInnermost(info) != own && !Tcl_InterpDeleted(interp))
      rollBackInnermost(interp, info);
    if (!Tcl_InterpDeleted(interp)) rollBackInnermost(interp, info);
    return Tcl_InterpDeleted(interp) ? TCL_ERROR : badTransaction(interp);
  }
  if (transactionTraces(interp, info, "end") != TCL_OK && code != TCL_ERROR) code = TCL_ERROR;
  if (Tcl_InterpDeleted(interp)) return TCL_ERROR;
  if (Kem_RelvarObjEndTrans(interp, info, code == TCL_ERROR) != TCL_OK) return TCL_ERROR;
  return code;
}

/* relvar transaction begin | end | rollback */
int RelvarTransactionCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                         Kem_RelvarInfo *info) {
  static const char *const transactionOptions[] = {"begin", "end", "rollback", nullptr};
  enum { BEGIN, END, ROLLBACK };
  if (objc != 3) return kemRelvarUsage(interp, objv, "transaction option");
  int option;
  if (Tcl_GetIndexFromObj(interp, objv[2], transactionOptions, "transaction option", 0, &option) !=
      TCL_OK)
    return TCL_ERROR;
  Kem_RelvarTransaction *level = kemRelvarInnermost(info);
  if (option == BEGIN) {
    /* not above the level of a running command, which must find its own level at its end */
    if (level && level->isSingleCmd) return badTransaction(interp);
    Kem_RelvarStartTransaction(info, KEM_LEVEL_BEGIN);
    return transactionTraces(interp, info, "begin");
  }
  if (!level) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("end transaction with no beginning", -1));
    return option == END ? TCL_ERROR : TCL_OK;
  }
  /* only a level that begin opened, from the same depth of running commands */
  if (level->opener != KEM_LEVEL_BEGIN || level->depth != info->depth)
    return badTransaction(interp);
  int traced = transactionTraces(interp, info, "end");
  if (Tcl_InterpDeleted(interp)) return TCL_ERROR;
  if (option == END) {
    int code = Kem_RelvarObjEndTrans(interp, info, traced != TCL_OK);
    return traced != TCL_OK ? TCL_ERROR : code;
  }
  Kem_RelvarObjEndTrans(interp, info, 1);
  if (traced != TCL_OK) return TCL_ERROR;
  Tcl_ResetResult(interp);
  return TCL_OK;
}

/* Rolls back the levels that transaction begin opened from deeper than the running command;
 * true if there were any. */
bool closeLeftOpen(Tcl_Interp *interp, Kem_RelvarInfo *info) {
  bool any = false;
  for (Kem_RelvarTransaction *level = kemRelvarInnermost(info);
       level && level->opener == KEM_LEVEL_BEGIN && level->depth > info->depth &&
       !Tcl_InterpDeleted(interp);
       level = kemRelvarInnermost(info)) {
    rollBackInnermost(interp, info);
    any = true;
  }
  return any;
}

/* What a subcommand does to the registry, for the time while relvars are locked (the library
 * is storing into or unsetting a mirror variable, and Tcl runs that variable's own traces):
 * then only reading runs. */
enum Access {
  READS,
  CHANGES,           /* its first argument a relvar name */
  CHANGES_SOMETHING, /* (eval, transaction, the constraint declarations) */
  SET_ACCESS,        /* reads with the relvar name alone */
  CONSTRAINT_ACCESS, /* changes with delete */
  TRACE_ACCESS       /* reads with info */
};

struct RelvarSubcommand {
  const char *name;
  RelvarHandler handler;
  int option; /* KEM_OPT_... */
  Access access;
};

const RelvarSubcommand cmdTable[] = {
    {"association", RelvarAssociationCmd, KEM_OPT_ASSOCIATION, CHANGES_SOMETHING},
    {"constraint", RelvarConstraintCmd, KEM_OPT_CONSTRAINT, CONSTRAINT_ACCESS},
    {"correlation", RelvarCorrelationCmd, KEM_OPT_CORRELATION, CHANGES_SOMETHING},
    {"create", RelvarCreateCmd, KEM_OPT_CREATE, CHANGES},
    {"delete", RelvarDeleteCmd, KEM_OPT_DELETE, CHANGES},
    {"deleteone", RelvarDeleteOneCmd, KEM_OPT_DELETEONE, CHANGES},
    {"eval", RelvarEvalCmd, KEM_OPT_EVAL, CHANGES_SOMETHING},
    {"exists", RelvarExistsCmd, KEM_OPT_NONE, READS},
    {"identifiers", RelvarIdentifiersCmd, KEM_OPT_IDENTIFIERS, READS},
    {"insert", RelvarInsertCmd, KEM_OPT_INSERT, CHANGES},
    {"intersect", RelvarIntersectCmd, KEM_OPT_INTERSECT, CHANGES},
    {"minus", RelvarMinusCmd, KEM_OPT_MINUS, CHANGES},
    {"names", RelvarNamesCmd, KEM_OPT_NAMES, READS},
    {"partition", RelvarPartitionCmd, KEM_OPT_PARTITION, CHANGES_SOMETHING},
    {"path", RelvarPathCmd, KEM_OPT_NONE, READS},
    {"restrictone", RelvarRestrictOneCmd, KEM_OPT_RESTRICTONE, READS},
    {"set", RelvarSetCmd, KEM_OPT_SET, SET_ACCESS},
    {"trace", RelvarTraceCmd, KEM_OPT_TRACE, TRACE_ACCESS},
    {"transaction", RelvarTransactionCmd, KEM_OPT_TRANSACTION, CHANGES_SOMETHING},
    {"union", RelvarUnionCmd, KEM_OPT_UNION, CHANGES},
    {"unset", RelvarUnsetCmd, KEM_OPT_UNSET, CHANGES},
    {"update", RelvarUpdateCmd, KEM_OPT_UPDATE, CHANGES},
    {"updateone", RelvarUpdateOneCmd, KEM_OPT_UPDATEONE, CHANGES},
    {"updateper", RelvarUpdatePerCmd, KEM_OPT_UPDATEPER, CHANGES},
    {nullptr, nullptr, KEM_OPT_NONE, READS}};

/* While relvars are locked, a subcommand that would change something fails with ONGOING_CMD,
 * its detail the relvar name as given (or the subcommand's name when it has none first). */
int refuseWhileLocked(Tcl_Interp *interp, const RelvarSubcommand &sub, int objc,
                      Tcl_Obj *const objv[]) {
  const char *word = objc > 2 ? Tcl_GetString(objv[2]) : "";
  bool changes;
  switch (sub.access) {
    case READS:
      changes = false;
      break;
    case SET_ACCESS:
      changes = objc > 3;
      break;
    case CONSTRAINT_ACCESS:
      changes = std::strcmp(word, "delete") == 0;
      break;
    case TRACE_ACCESS:
      changes = std::strcmp(word, "info") != 0;
      break;
    default:
      changes = true;
      break;
  }
  if (!changes) return TCL_OK;
  bool named = sub.access == CHANGES || sub.access == SET_ACCESS;
  Kem_InterpErrorInfo(interp, KEM_CMD_RELVAR, sub.option, KEM_ERR_ONGOING_CMD,
                      named && objc > 2 ? word : sub.name);
  return TCL_ERROR;
}

}  // namespace

/* The relvar a name word names, or null (reported). The same word in the same namespace names
 * the same relvar until one is registered or removed, so the last resolution is kept (not for
 * a relvar without its variable, which the full lookup gives its variable back when it can). */
Kem_Relvar *kemRelvarCmdFind(Tcl_Interp *interp, Kem_RelvarInfo *info, Tcl_Obj *nameObj) {
  Tcl_Namespace *ns = Tcl_GetCurrentNamespace(interp);
  if (nameObj == info->lastWord && ns == info->lastNamespace &&
      std::strcmp(ns->fullName, info->lastNamespaceName) == 0 && !info->lastRelvar->detached)
    return info->lastRelvar;
  Kem_Relvar *relvar = Kem_RelvarObjFindRelvar(interp, info, Tcl_GetString(nameObj));
  if (!relvar) return nullptr;
  kemRelvarForgetLastName(info);
  Tcl_IncrRefCount(nameObj);
  info->lastWord = nameObj;
  info->lastNamespace = ns;
  size_t length = std::strlen(ns->fullName);
  info->lastNamespaceName = static_cast<char *>(kemAlloc(length + 1));
  std::memcpy(info->lastNamespaceName, ns->fullName, length + 1);
  info->lastRelvar = relvar;
  return relvar;
}

int relvarCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  int index;
  if (kemLookupSubcommand(interp, objc, objv, cmdTable, &index) != TCL_OK) return TCL_ERROR;
  auto *info = static_cast<Kem_RelvarInfo *>(clientData);
  if (info->locked && refuseWhileLocked(interp, cmdTable[index], objc, objv) != TCL_OK)
    return TCL_ERROR;
  RunningCommand running;
  /* the registry outlives the interpreter's deletion while this command runs (it counts in
   * depth) */
  ++info->depth;
  int code = cmdTable[index].handler(interp, objc, objv, info);
  /* a level that a script of this command began and left open is rolled back, and the command
   * fails: nothing could ever close that level */
  if (!Tcl_InterpDeleted(interp) && closeLeftOpen(interp, info) && !Tcl_InterpDeleted(interp))
    code = badTransaction(interp);
  /* the variables of relvars that have new value objects show them, now that no change is
   * half done */
  kemRelvarMirrorShowAll(info);
  kemRelvarCommandEnded(info);
  return code;
}
