/* kem_relvarcmd_tuples.cpp: the relvar subcommands that change tuples: insert, delete,
 * deleteone, update, updateone and updateper. Each works inside a change scope (ChangeScope); the
 * passes over a relvar visit the tuples present when they began, each found again by value
 * after the scripts that run in between. */
#include <cstring>
#include <vector>

#include "kem_command.h"
#include "kem_holders.h"
#include "kem_predicate.h"
#include "kem_relvar_tuples_int.h"
#include "kem_relvar_value_int.h"
#include "kem_relvarcmd_int.h"
#include "kem_relvarobj_int.h"
#include "kem_relvartrace_int.h"
#include "kem_tupleobj.h"
#include "kem_words.h"

using kem::ChangeScope;
using kem::ErrorRecord;
using kem::IntVectorPtr;
using kem::ObjRef;
using kem::RelationPtr;

/* relvar insert relvarName ?name-value-list ...? */
int RelvarInsertCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc < 3) return kemRelvarUsage(interp, objv, "relvarName ?name-value-list ...?");
  Kem_Relvar *relvar = kemRelvarCmdFind(interp, info, objv[2]);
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

namespace {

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

}  // namespace

/* relvar delete relvarName tupleVarName expr */
int RelvarDeleteCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc != 5) return kemRelvarUsage(interp, objv, "relvarName tupleVarName expr");
  Kem_Relvar *relvar = kemRelvarCmdFind(interp, info, objv[2]);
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
    return kemRelvarUsage(interp, objv,
                          "relvarName relvarName ?attrName1 value1 attrName2 value2 ...?");
  Kem_Relvar *relvar = kemRelvarCmdFind(interp, info, objv[2]);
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

namespace {

/* The end of update and updateone: the relation of the replacement tuples, with the code that
 * ended the loop (an application code passes on), or the failure. */
int endUpdate(Tcl_Interp *interp, ChangeScope &scope, RelationPtr &updated, int code) {
  if (scope.end(code == TCL_ERROR) != TCL_OK || code == TCL_ERROR) return TCL_ERROR;
  Tcl_SetObjResult(interp, Kem_RelationObjNew(updated.release()));
  return code;
}

}  // namespace

/* relvar update relvarName tupleVarName expr script */
int RelvarUpdateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc != 6) return kemRelvarUsage(interp, objv, "relvarName tupleVarName expr script");
  Kem_Relvar *relvar = kemRelvarCmdFind(interp, info, objv[2]);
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
  if (objc != 6) return kemRelvarUsage(interp, objv, "relvarName tupleVarName idValueList script");
  Kem_Relvar *relvar = kemRelvarCmdFind(interp, info, objv[2]);
  if (!relvar || !Kem_RelvarObjRelation(interp, relvar)) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_UPDATEONE);
  kem::ListWords words;
  if (words.read(interp, objv[4]) != TCL_OK) return TCL_ERROR;
  int idNum;
  kem::TuplePtr key(
      Kem_RelvarObjKeyTuple(interp, relvar, words.size(), words.data(), &idNum, rec.get()));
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
  if (objc != 4) return kemRelvarUsage(interp, objv, "relvarName relationValue");
  Kem_Relvar *relvar = kemRelvarCmdFind(interp, info, objv[2]);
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
      Kem_TupleStoreValue(key.get(), index, u->values[a]);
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
