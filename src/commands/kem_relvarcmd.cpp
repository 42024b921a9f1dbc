/* kem_relvarcmd.cpp: the ::kem::relvar command: its subcommand table and the handlers of the
 * subcommands that create, read and change relvars and group changes into transactions. Every
 * handler receives the interpreter's relvar registry. A changing handler works inside a change
 * scope (ChangeScope): the relvar's value made private, the command's level opened or joined,
 * and always closed, on success and on failure alike. */
#include "kem_relvarcmd.h"

#include <cstring>
#include <vector>

#include "kem_alloc.h"
#include "kem_command.h"
#include "kem_holders.h"
#include "kem_predicate.h"
#include "kem_relvar_registry_int.h"
#include "kem_relvar_levels_int.h"
#include "kem_relvar_tuples_int.h"
#include "kem_relvar_value_int.h"
#include "kem_relvarcmd_int.h"
#include "kem_relvarmirror.h"
#include "kem_relvarobj_int.h"
#include "kem_relvartrace_int.h"
#include "kem_textform.h"
#include "kem_tupleobj.h"
#include "kem_words.h"

using kem::ErrorRecord;
using kem::IntVectorPtr;
using kem::ObjRef;
using kem::RelationPtr;

namespace {

using RelvarHandler = int (*)(Tcl_Interp *, int, Tcl_Obj *const[], Kem_RelvarInfo *);

int usage(Tcl_Interp *interp, Tcl_Obj *const objv[], const char *text) {
  Tcl_WrongNumArgs(interp, 2, objv, text);
  return TCL_ERROR;
}

/* The relvar a name word names, or null (reported). The same word in the same namespace names
 * the same relvar until one is registered or removed, so the last resolution is kept (not for
 * a relvar without its variable, which the full lookup gives its variable back when it can). */
Kem_Relvar *findRelvar(Tcl_Interp *interp, Kem_RelvarInfo *info, Tcl_Obj *nameObj) {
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

/* The scope of one changing command on one relvar. While it is open the relvar counts as busy:
 * a script that the command runs may then change it only by inserting (inside a transaction;
 * outside one, every nested change is refused). */
class ChangeScope final {
 public:
  ChangeScope(Tcl_Interp *interp, Kem_RelvarInfo *info, Kem_Relvar *relvar, int option,
              Tcl_Obj *nameWord, bool inserting = false)
      : interp_(interp), info_(info), relvar_(relvar) {
    if (!Kem_RelvarObjPrepare(interp, relvar)) return;
    if ((relvar->busy > 0 && !inserting) || !Kem_RelvarStartCommand(info, relvar)) {
      Kem_InterpErrorInfoObj(interp, KEM_CMD_RELVAR, option, KEM_ERR_ONGOING_CMD, nameWord);
      return;
    }
    ++relvar->busy;
    open_ = true;
  }
  ChangeScope(const ChangeScope &) = delete;
  ChangeScope &operator=(const ChangeScope &) = delete;
  ~ChangeScope() {
    if (open_) end(true);
  }
  bool open() const { return open_; }
  /* The relation, fetched again after scripts and made private for the next change. */
  Kem_Relation *relation() { return Kem_RelvarObjPrepare(interp_, relvar_); }
  /* Closes the scope: TCL_OK, or TCL_ERROR when the command failed or a constraint is
   * violated (the violation messages are then the result). */
  int end(bool failed) {
    open_ = false;
    --relvar_->busy;
    if (Tcl_InterpDeleted(interp_)) failed = true;
    return Kem_RelvarObjEndCmd(interp_, info_, failed);
  }

 private:
  Tcl_Interp *interp_;
  Kem_RelvarInfo *info_;
  Kem_Relvar *relvar_;
  bool open_ = false;
};

/* A new relation value holding the relvar's whole value, for results. */
Tcl_Obj *valueObj(Kem_Relvar *relvar) {
  Kem_RelvarRelation(relvar);
  return relvar->relObj;
}

/* ---- lifetime -------------------------------------------------------------------------------- */

/* relvar create relvarName heading id1 ?id2 id3 ...? */
int RelvarCreateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc < 5) return usage(interp, objv, "relvarName heading id1 ?id2 id3 ...?");
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_CREATE);
  Kem_TupleHeading *heading = Kem_TupleHeadingNewFromObj(interp, objv[3], rec.get());
  if (!heading) return TCL_ERROR;
  return Kem_RelvarObjNew(interp, info, Tcl_GetString(objv[2]), heading, objc - 4, objv + 4,
                          rec.get());
}

/* relvar unset ?relvar1 relvar2 ...? */
int RelvarUnsetCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc < 2) return usage(interp, objv, "?relvar1 relvar2 ...?");
  for (int i = 2; i < objc; ++i)
    if (Kem_RelvarObjDelete(interp, info, objv[i]) != TCL_OK) return TCL_ERROR;
  Tcl_ResetResult(interp);
  return TCL_OK;
}

/* relvar exists relvarName */
int RelvarExistsCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc != 3) return usage(interp, objv, "relvarName");
  int found = findRelvar(interp, info, objv[2]) != nullptr;
  Tcl_SetObjResult(interp, Tcl_NewBooleanObj(found));
  return TCL_OK;
}

/* relvar names ?pattern? */
int RelvarNamesCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc != 2 && objc != 3) return usage(interp, objv, "?pattern?");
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
  if (objc != 3) return usage(interp, objv, "relvarName");
  Kem_Relvar *relvar = findRelvar(interp, info, objv[2]);
  if (!relvar) return TCL_ERROR;
  Tcl_SetObjResult(interp, Tcl_NewStringObj(relvar->name, -1));
  return TCL_OK;
}

/* relvar identifiers relvarName: each identifier's attribute names, in heading order */
int RelvarIdentifiersCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                         Kem_RelvarInfo *info) {
  if (objc != 3) return usage(interp, objv, "relvarName");
  Kem_Relvar *relvar = findRelvar(interp, info, objv[2]);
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
  if (objc != 3 && objc != 4) return usage(interp, objv, "relvar ?relationValue?");
  Kem_Relvar *relvar = findRelvar(interp, info, objv[2]);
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
  if (objc < 3) return usage(interp, objv, "relvarName ?relationValue ...?");
  Kem_Relvar *relvar = findRelvar(interp, info, objv[2]);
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
  if (objc != 4) return usage(interp, objv, "relvarName relationValue");
  Kem_Relvar *relvar = findRelvar(interp, info, objv[2]);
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
  if (objc < 5) return usage(interp, objv, "relvarValue attr value ?attr2 value 2 ...?");
  Kem_Relvar *relvar = findRelvar(interp, info, objv[2]);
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
  if (objc < 3) return usage(interp, objv, "arg ?arg ...?");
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
  if (objc != 3) return usage(interp, objv, "transaction option");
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

/* ---- changing tuples ------------------------------------------------------------------------- */

/* relvar insert relvarName ?name-value-list ...? */
int RelvarInsertCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc < 3) return usage(interp, objv, "relvarName ?name-value-list ...?");
  Kem_Relvar *relvar = findRelvar(interp, info, objv[2]);
  if (!relvar) return TCL_ERROR;
  ChangeScope scope(interp, info, relvar, KEM_OPT_INSERT, objv[2], true);
  if (!scope.open()) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_INSERT);
  RelationPtr inserted(Kem_RelationNew(Kem_RelationObjRelation(relvar->relObj)->heading));
  Kem_RelationReserve(inserted.get(), objc - 3);
  bool failed = false;
  for (int i = 3; i < objc && !failed; ++i) {
    ObjRef word(objv[i]);
    /* the common case, no insert trace and a whole tuple, without a value object for it */
    kem::TupleRef whole;
    whole.adopt(kemRelvarInsertWhole(interp, relvar, word.get(), rec.get(), &failed));
    if (failed) break;
    ObjRef tupleObj;
    if (!whole.get()) {
      Kem_IntVector *map = nullptr;
      tupleObj.adopt(Kem_RelvarObjInsertTuple(interp, relvar, word.get(), &map, rec.get()));
      IntVectorPtr order(map);
      if (!tupleObj.get()) {
        failed = true;
        break;
      }
    }
    Kem_Tuple *tuple = whole.get() ? whole.get() : Kem_TupleObjTuple(tupleObj.get());
    IntVectorPtr resultOrder(Kem_TupleHeadingNewOrderMap(inserted->heading, tuple->heading));
    if (Kem_RelationCardinality(inserted.get()) == 0 && !resultOrder) {
      Kem_RelationAppendUnique(inserted.get(), tuple); /* the first needs no look-up */
    } else if (!Kem_RelationPushBack(inserted.get(), tuple, resultOrder.get())) {
      if (!tupleObj.get()) tupleObj.reset(Kem_TupleObjNew(tuple));
      rec.set(interp, KEM_ERR_DUPLICATE_TUPLE, tupleObj.get());
      failed = true;
    }
  }
  if (scope.end(failed) != TCL_OK) return TCL_ERROR;
  Tcl_SetObjResult(interp, Kem_RelationObjNew(inserted.release()));
  return TCL_OK;
}

/* Visits the tuples present when a pass begins, in storage order, each found again by value
 * before it is used: scripts run in between may close up holes, copy the value or insert. */
class Pass final {
 public:
  explicit Pass(Kem_Relation *r) {
    tuples_.reserve(static_cast<size_t>(r->finish - r->start));
    for (Kem_Tuple **t = r->start; t < r->finish; ++t) {
      if (!*t) continue;
      ++(*t)->refCount;
      tuples_.push_back(*t);
    }
  }
  Pass(const Pass &) = delete;
  Pass &operator=(const Pass &) = delete;
  ~Pass() {
    for (Kem_Tuple *t : tuples_) Kem_TupleUnreference(t);
  }
  const std::vector<Kem_Tuple *> &tuples() const { return tuples_; }

 private:
  std::vector<Kem_Tuple *> tuples_;
};

/* Where the tuples of a pass stand now. The pass meets them in storage order, so each stands
 * just after the one before it, past holes; a script run in between may have moved them
 * (closing up holes, reading the value back from its text), and then the tuple is found by
 * value. */
class PassCursor final {
 public:
  explicit PassCursor(Kem_Relvar *relvar) : relvar_(relvar) {}
  PassCursor(const PassCursor &) = delete;
  PassCursor &operator=(const PassCursor &) = delete;

  /* The tuple's position, or -1 when it is gone. */
  int locate(Kem_Tuple *tuple) {
    int p = atExpectedPlace(tuple);
    if (p < 0) p = Kem_RelvarFindTuple(relvar_, tuple);
    if (p >= 0) next_ = p + 1;
    return p;
  }
  /* The pass goes past a tuple that it leaves alone. */
  void skip(Kem_Tuple *tuple) {
    int p = atExpectedPlace(tuple);
    if (p >= 0) next_ = p + 1;
  }

 private:
  int atExpectedPlace(const Kem_Tuple *tuple) const {
    Kem_Relation *r = kemRelvarFetch(relvar_);
    for (int p = next_; p < Kem_RelationCardinality(r); ++p) {
      if (r->start[p] == tuple) return p;
      if (r->start[p]) break; /* another tuple: the pass lost its place */
    }
    return -1;
  }

  Kem_Relvar *relvar_;
  int next_ = 0;
};

/* Sets the tuple variable for one tuple; unset when the scope ends (only if it was set). */
class TupleVariable final {
 public:
  TupleVariable(Tcl_Interp *interp, Tcl_Obj *name) : interp_(interp), name_(name) {}
  TupleVariable(const TupleVariable &) = delete;
  TupleVariable &operator=(const TupleVariable &) = delete;
  ~TupleVariable() {
    if (set_ && !Tcl_InterpDeleted(interp_)) Tcl_UnsetVar(interp_, Tcl_GetString(name_.get()), 0);
  }
  bool set(Tcl_Obj *value) {
    if (!Tcl_ObjSetVar2(interp_, name_.get(), nullptr, value, TCL_LEAVE_ERR_MSG)) return false;
    set_ = true;
    return true;
  }

 private:
  Tcl_Interp *interp_;
  ObjRef name_;
  bool set_ = false;
};

/* relvar delete relvarName tupleVarName expr */
int RelvarDeleteCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc != 5) return usage(interp, objv, "relvarName tupleVarName expr");
  Kem_Relvar *relvar = findRelvar(interp, info, objv[2]);
  if (!relvar) return TCL_ERROR;
  ChangeScope scope(interp, info, relvar, KEM_OPT_DELETE, objv[2]);
  if (!scope.open()) return TCL_ERROR;
  ObjRef expr(objv[4]);
  int deleted = 0;
  bool failed = false;
  {
    TupleVariable var(interp, objv[3]);
    Kem_Relation *current = Kem_RelationObjRelation(relvar->relObj);
    Pass pass(current);
    PassCursor cursor(relvar);
    /* without delete traces no script runs between the tuples, and an expression of a simple
     * form can be answered without the interpreter */
    kem::PredicatePtr predicate;
    if (pass.tuples().size() >= static_cast<size_t>(kem::kPredicateMinTuples) &&
        !kemRelvarTraced(relvar, KEM_RELVAR_TRACE_DELETE))
      predicate = kem::predicateOverTupleVar(interp, expr.get(), objv[3], current->heading);
    /* with such an expression nothing run in the pass reads the relvar (and no trace runs),
     * so its deletions are gathered and made together, before the interpreter next runs and
     * at the end */
    std::vector<int> matched;
    const std::vector<Kem_Tuple *> &tuples = pass.tuples();
    for (size_t i = 0; i < tuples.size(); ++i) {
      Kem_Tuple *tuple = tuples[i];
      int matches = kem::predicateAnswer(predicate.get(), tuples.data(), i, tuples.size());
      ObjRef tupleObj;
      if (matches < 0) {
        /* the interpreter may run scripts (an asynchronous handler, say) that read the value:
         * the deletions so far are made first, as they would have been */
        kemRelvarDeleteTuples(relvar, matched);
        deleted += static_cast<int>(matched.size());
        matched.clear();
        tupleObj.reset(Kem_TupleObjNew(tuple));
        if (!var.set(tupleObj.get()) || kemExprBoolean(interp, expr.get(), &matches) != TCL_OK ||
            Tcl_InterpDeleted(interp)) {
          failed = true;
          break;
        }
      }
      if (!matches) {
        cursor.skip(tuple);
        continue;
      }
      if (predicate) {
        int position = cursor.locate(tuple);
        if (position >= 0) matched.push_back(position);
        continue;
      }
      if (kemRelvarDeleteTraces(interp, relvar, tupleObj.get()) != TCL_OK || !scope.relation()) {
        failed = true;
        break;
      }
      int position = cursor.locate(tuple);
      if (position < 0) continue;
      Kem_RelvarDeleteTuple(relvar, position);
      ++deleted;
    }
    if (!failed) {
      kemRelvarDeleteTuples(relvar, matched);
      deleted += static_cast<int>(matched.size());
    }
  }
  if (scope.end(failed) != TCL_OK) return TCL_ERROR;
  Tcl_SetObjResult(interp, Tcl_NewIntObj(deleted));
  return TCL_OK;
}

/* relvar deleteone relvarName ?attrName1 value1 attrName2 value2 ...? */
int RelvarDeleteOneCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc < 3)
    return usage(interp, objv, "relvarName relvarName ?attrName1 value1 attrName2 value2 ...?");
  Kem_Relvar *relvar = findRelvar(interp, info, objv[2]);
  if (!relvar) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_DELETEONE);
  ChangeScope scope(interp, info, relvar, KEM_OPT_DELETEONE, objv[2]);
  if (!scope.open()) return TCL_ERROR;
  int idNum;
  kem::TuplePtr key(Kem_RelvarObjKeyTuple(interp, relvar, objc - 3, objv + 3, &idNum, rec.get()));
  bool failed = !key;
  int deleted = 0;
  if (key) {
    int position = Kem_RelvarFindById(relvar, idNum, key.get());
    if (position >= 0) {
      Kem_Tuple *tuple = Kem_RelationObjRelation(relvar->relObj)->start[position];
      kem::TupleRef held(tuple);
      ObjRef tupleObj(Kem_TupleObjNew(tuple));
      if (kemRelvarDeleteTraces(interp, relvar, tupleObj.get()) != TCL_OK || !scope.relation()) {
        failed = true;
      } else if ((position = kemRelvarFindTupleAt(relvar, tuple, position)) >= 0) {
        Kem_RelvarDeleteTuple(relvar, position);
        deleted = 1;
      }
    }
  }
  if (scope.end(failed) != TCL_OK) return TCL_ERROR;
  Tcl_SetObjResult(interp, Tcl_NewBooleanObj(deleted));
  return TCL_OK;
}

/* The end of update and updateone: the relation of the replacement tuples, with the code that
 * ended the loop (an application code passes on), or the failure. */
int endUpdate(Tcl_Interp *interp, ChangeScope &scope, RelationPtr &updated, int code) {
  if (scope.end(code == TCL_ERROR) != TCL_OK || code == TCL_ERROR) return TCL_ERROR;
  Tcl_SetObjResult(interp, Kem_RelationObjNew(updated.release()));
  return code;
}

/* relvar update relvarName tupleVarName expr script */
int RelvarUpdateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc != 6) return usage(interp, objv, "relvarName tupleVarName expr script");
  Kem_Relvar *relvar = findRelvar(interp, info, objv[2]);
  if (!relvar) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_UPDATE);
  ChangeScope scope(interp, info, relvar, KEM_OPT_UPDATE, objv[2]);
  if (!scope.open()) return TCL_ERROR;
  ObjRef expr(objv[4]), script(objv[5]);
  RelationPtr updated(Kem_RelationNew(Kem_RelationObjRelation(relvar->relObj)->heading));
  int code = TCL_OK;
  {
    TupleVariable var(interp, objv[3]);
    Pass pass(Kem_RelationObjRelation(relvar->relObj));
    PassCursor cursor(relvar);
    for (Kem_Tuple *tuple : pass.tuples()) {
      ObjRef tupleObj(Kem_TupleObjNew(tuple));
      int matches;
      if (!var.set(tupleObj.get()) || kemExprBoolean(interp, expr.get(), &matches) != TCL_OK ||
          Tcl_InterpDeleted(interp) || !scope.relation()) {
        code = TCL_ERROR;
        break;
      }
      if (!matches) {
        cursor.skip(tuple);
        continue;
      }
      int position = cursor.locate(tuple);
      if (position < 0) continue;
      code = Kem_RelvarObjUpdateTuple(interp, relvar, position, script.get(), tupleObj.get(),
                                      updated.get(), rec.get());
      if (code != TCL_OK) break;
    }
  }
  if (code == TCL_BREAK) code = TCL_OK;
  return endUpdate(interp, scope, updated, code);
}

/* relvar updateone relvarName tupleVarName idValueList script */
int RelvarUpdateOneCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc != 6) return usage(interp, objv, "relvarName tupleVarName idValueList script");
  Kem_Relvar *relvar = findRelvar(interp, info, objv[2]);
  if (!relvar || !Kem_RelvarObjRelation(interp, relvar)) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_UPDATEONE);
  int count;
  Tcl_Obj **words;
  ObjRef copy;
  if (kemListElements(interp, objv[4], copy, &count, &words) != TCL_OK) return TCL_ERROR;
  int idNum;
  kem::TuplePtr key(Kem_RelvarObjKeyTuple(interp, relvar, count, words, &idNum, rec.get()));
  if (!key) return TCL_ERROR;
  int position = Kem_RelvarFindById(relvar, idNum, key.get());
  key.reset();
  ChangeScope scope(interp, info, relvar, KEM_OPT_UPDATEONE, objv[2]);
  if (!scope.open()) return TCL_ERROR;
  RelationPtr updated(Kem_RelationNew(Kem_RelationObjRelation(relvar->relObj)->heading));
  int code = TCL_OK;
  if (position >= 0) {
    TupleVariable var(interp, objv[3]);
    kem::TupleRef target(Kem_RelationObjRelation(relvar->relObj)->start[position]);
    ObjRef tupleObj(Kem_TupleObjNew(target.get()));
    ObjRef script(objv[5]);
    /* setting the variable may run a script (a trace of the caller's) that reads the value */
    if (!var.set(tupleObj.get()) || !scope.relation())
      code = TCL_ERROR;
    else if ((position = kemRelvarFindTupleAt(relvar, target.get(), position)) >= 0)
      code = Kem_RelvarObjUpdateTuple(interp, relvar, position, script.get(), tupleObj.get(),
                                      updated.get(), rec.get());
  }
  return endUpdate(interp, scope, updated, code);
}

/* relvar updateper relvarName relationValue */
int RelvarUpdatePerCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc != 4) return usage(interp, objv, "relvarName relationValue");
  Kem_Relvar *relvar = findRelvar(interp, info, objv[2]);
  if (!relvar || !Kem_RelvarObjRelation(interp, relvar)) return TCL_ERROR;
  ObjRef word(objv[3]);
  Kem_Relation *given = Kem_RelationObjGet(interp, word.get());
  if (!given) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_UPDATEPER);
  const Kem_TupleHeading *heading = Kem_RelationObjRelation(relvar->relObj)->heading;
  const Kem_TupleHeading *uHeading = given->heading;
  /* every attribute of the given relation is one of the relvar's, of the same type */
  std::vector<int> relvarIndexOf(Kem_TupleHeadingSize(uHeading));
  for (int u = 0; u < Kem_TupleHeadingSize(uHeading); ++u) {
    const Kem_Attribute *attr = uHeading->attrs.start[u];
    int index = Kem_TupleHeadingIndexOf(heading, attr->name);
    if (index < 0) return rec.set(interp, KEM_ERR_UNKNOWN_ATTR, attr->name);
    if (!Kem_AttributeTypeEqual(attr, heading->attrs.start[index]))
      return rec.set(interp, KEM_ERR_TYPE_MISMATCH, attr->name);
    relvarIndexOf[u] = index;
  }
  /* the identifiers wholly in the given heading; one partly in it is an error */
  std::vector<int> usable;
  std::vector<bool> isKey(Kem_TupleHeadingSize(uHeading), false);
  for (int i = 0; i < relvar->idCount; ++i) {
    const Kem_IntVector *attrs = relvar->identifiers[i].idAttrs;
    int found = 0;
    for (int *a = attrs->start; a < attrs->finish; ++a) {
      int u = Kem_TupleHeadingIndexOf(uHeading, heading->attrs.start[*a]->name);
      if (u < 0) break;
      ++found;
    }
    if (found == 0) continue;
    if (found < Kem_IntVectorSize(attrs))
      return rec.set(interp, KEM_ERR_NOT_AN_IDENTIFIER, word.get());
    usable.push_back(i);
    for (int *a = attrs->start; a < attrs->finish; ++a)
      isKey[Kem_TupleHeadingIndexOf(uHeading, heading->attrs.start[*a]->name)] = true;
  }
  if (usable.empty()) return rec.set(interp, KEM_ERR_NOT_AN_IDENTIFIER, word.get());

  ChangeScope scope(interp, info, relvar, KEM_OPT_UPDATEPER, objv[2]);
  if (!scope.open()) return TCL_ERROR;
  RelationPtr updated(Kem_RelationNew(Kem_RelationObjRelation(relvar->relObj)->heading));
  /* key tuples on the relvar's heading carry a given tuple's values */
  Pass givenTuples(given);
  bool failed = false;
  for (Kem_Tuple *u : givenTuples.tuples()) {
    Kem_Relation *r = scope.relation();
    if (!r) {
      failed = true;
      break;
    }
    kem::TuplePtr key(Kem_TupleNew(r->heading));
    for (int a = 0; a < Kem_TupleHeadingSize(uHeading); ++a) {
      int index = relvarIndexOf[a];
      Tcl_IncrRefCount(u->values[a]);
      key->values[index] = u->values[a];
    }
    int position = -1;
    bool same = true;
    for (int id : usable) {
      int found = Kem_RelvarFindById(relvar, id, key.get());
      if (found < 0 || (position >= 0 && found != position)) same = false;
      position = found;
    }
    if (!same || position < 0) continue;
    Kem_Tuple *target = r->start[position];
    /* two given tuples that reach one stored tuple: it is replaced once */
    if (Kem_RelationFind(updated.get(), target, nullptr) != updated->finish) continue;
    kem::TuplePtr replacement(Kem_TupleDupShallow(target));
    for (int a = 0; a < Kem_TupleHeadingSize(uHeading); ++a) {
      if (isKey[a]) continue;
      Tcl_Obj **slot = &replacement->values[relvarIndexOf[a]];
      Tcl_IncrRefCount(u->values[a]);
      Tcl_DecrRefCount(*slot);
      *slot = u->values[a];
    }
    ObjRef replacementObj(Kem_TupleObjNew(replacement.release()));
    if (Kem_RelvarObjTraceUpdate(interp, relvar, position, replacementObj.get(), updated.get(),
                                 rec.get()) != TCL_OK) {
      failed = true;
      break;
    }
  }
  if (scope.end(failed) != TCL_OK) return TCL_ERROR;
  Tcl_SetObjResult(interp, Kem_RelationObjNew(updated.release()));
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
