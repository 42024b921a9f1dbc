/* kem_relationcmd_script.cpp: the relation subcommands that run a script or an expression once
 * per tuple: foreach, restrict, restrictwith and update. Each holds its own references on the
 * words and tuples it uses across evaluations, so a script that rewrites or unsets the
 * variables those came from cannot free them under the loop. */
#include <cstring>

#include "kem_command.h"
#include "kem_holders.h"
#include "kem_nested.h"
#include "kem_predicate.h"
#include "kem_relationcmd_int.h"
#include "kem_relationobj.h"
#include "kem_textform.h"
#include "kem_tupleobj.h"

using kem::ErrorRecord;
using kem::IntVectorPtr;
using kem::ObjRef;
using kem::RelationPtr;
using kem::relationResult;
using kem::TupleSnapshot;
using kem::usage;

namespace {

void unsetVar(Tcl_Interp *interp, Tcl_Obj *name) {
  Tcl_UnsetVar(interp, Tcl_GetString(name), 0);
}

}  // namespace

/* relation foreach tupleVarName relationValue ?-ascending | -descending? ?attr-list? script
 * Runs the script once per tuple, the variable holding a relation of that one tuple. The
 * result is what the last evaluation left. */
int RelationForeachCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 5 || objc > 7)
    return usage(interp, objv,
                 "tupleVarName relationValue ?-ascending | -descending? ?attr-list?script");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[3]);
  if (!r) return TCL_ERROR;
  int descending = 0;
  IntVectorPtr order;
  if (objc == 7 && kem::getOrdering(interp, objv[4], &descending) != TCL_OK) return TCL_ERROR;
  if (objc >= 6) {
    IntVectorPtr attrs(Kem_TupleHeadingAttrsFromObj(r->heading, interp, objv[objc - 2]));
    if (!attrs) return TCL_ERROR;
    if (kem::checkOrderedAttrs(interp, r->heading, attrs.get(), KEM_OPT_FOREACH) != TCL_OK)
      return TCL_ERROR;
    order.reset(Kem_RelationSort(r, attrs.get(), descending));
  } else {
    order.reset(Kem_IntVectorNew(Kem_RelationCardinality(r), 0));
    Kem_IntVectorFillConsecutive(order.get(), 0);
  }
  TupleSnapshot tuples(r);
  ObjRef varName(objv[2]), relationWord(objv[3]), script(objv[objc - 1]);
  Tcl_ResetResult(interp);
  int code = TCL_OK;
  for (int *pos = order->start; pos < order->finish; ++pos) {
    Kem_Relation *one = Kem_RelationNew(tuples.heading());
    Kem_RelationReserve(one, 1);
    Kem_RelationAppendUnique(one, tuples.at(*pos));
    ObjRef oneObj(Kem_RelationObjNew(one));
    if (!Tcl_ObjSetVar2(interp, varName.get(), nullptr, oneObj.get(), TCL_LEAVE_ERR_MSG)) {
      code = TCL_ERROR;
      break;
    }
    code = Tcl_EvalObjEx(interp, script.get(), 0);
    if (code == TCL_OK) continue;
    if (code == TCL_CONTINUE) {
      code = TCL_OK;
      continue;
    }
    if (code == TCL_BREAK) {
      code = TCL_OK;
    } else if (code == TCL_ERROR) {
      Tcl_AppendObjToErrorInfo(interp, Tcl_ObjPrintf("\n    (\"relation foreach\" body line %d)",
                                                     Tcl_GetErrorLine(interp)));
    }
    break;
  }
  if (tuples.size() > 0) unsetVar(interp, varName.get());
  return code;
}

/* relation restrict relValue tupleVarName expr
 * The tuples for which the expression is true, the variable holding each as a tuple value. */
int RelationRestrictCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 5) return usage(interp, objv, "relValue tupleVarName expr");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  TupleSnapshot tuples(r);
  RelationPtr result(Kem_RelationNew(tuples.heading()));
  ObjRef varName(objv[3]), expr(objv[4]);
  kem::Cleanup unset([&] { unsetVar(interp, varName.get()); });
  kem::PredicatePtr predicate;
  if (tuples.size() >= kem::kPredicateMinTuples)
    predicate = kem::predicateOverTupleVar(interp, expr.get(), varName.get(), tuples.heading());
  for (int i = 0; i < tuples.size(); ++i) {
    Kem_Tuple *tuple = tuples.at(i);
    /* the first tuple always through the interpreter, which sets the variable */
    int keep = kem::predicateAnswer(predicate.get(), tuples.data(), i, tuples.size());
    if (keep < 0) {
      if (!Tcl_ObjSetVar2(interp, varName.get(), nullptr, Kem_TupleObjNew(tuple),
                          TCL_LEAVE_ERR_MSG))
        return TCL_ERROR;
      if (kemExprBoolean(interp, expr.get(), &keep) != TCL_OK) return TCL_ERROR;
    }
    if (keep) Kem_RelationAppendUnique(result.get(), tuple);
  }
  return relationResult(interp, result.release());
}

/* relation restrictwith relValue expr
 * The tuples for which the expression is true, each attribute's value in the variable of its
 * name. */
int RelationRestrictWithCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 4) return usage(interp, objv, "relValue expr");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  TupleSnapshot tuples(r);
  Kem_TupleHeading *heading = tuples.heading();
  RelationPtr result(Kem_RelationNew(heading));
  ObjRef expr(objv[3]);
  kem::Cleanup unset([&] {
    for (Kem_Attribute **a = heading->attrs.start; a < heading->attrs.finish; ++a)
      Tcl_UnsetVar(interp, (*a)->name, 0);
  });
  /* the variable names, made once rather than once per tuple */
  int degree = Kem_TupleHeadingSize(heading);
  ObjRef names(Tcl_NewListObj(0, nullptr));
  for (int a = 0; a < degree; ++a)
    Tcl_ListObjAppendElement(nullptr, names.get(),
                             Tcl_NewStringObj(heading->attrs.start[a]->name, -1));
  Tcl_Obj **nameObjs;
  Tcl_ListObjGetElements(nullptr, names.get(), &degree, &nameObjs);
  kem::PredicatePtr predicate;
  if (tuples.size() >= kem::kPredicateMinTuples)
    predicate = kem::predicateOverAttributes(interp, expr.get(), heading);
  for (int i = 0; i < tuples.size(); ++i) {
    Kem_Tuple *tuple = tuples.at(i);
    /* the first tuple always through the interpreter, which sets the variables */
    int keep = kem::predicateAnswer(predicate.get(), tuples.data(), i, tuples.size());
    if (keep < 0) {
      for (int a = 0; a < degree; ++a) {
        Tcl_Obj *value = kemNestedValueForScript(heading->attrs.start[a], tuple->values[a]);
        if (!Tcl_ObjSetVar2(interp, nameObjs[a], nullptr, value, TCL_LEAVE_ERR_MSG))
          return TCL_ERROR;
      }
      if (kemExprBoolean(interp, expr.get(), &keep) != TCL_OK) return TCL_ERROR;
    }
    if (keep) Kem_RelationAppendUnique(result.get(), tuple);
  }
  return relationResult(interp, result.release());
}

/* relation update relationValue tupleVarName expr script
 * Tuples for which the expression is true are replaced by the script's result. break ends the
 * loop with the tuples handled so far; so does an application-defined code, which is then the
 * command's code. */
int RelationUpdateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 6) return usage(interp, objv, "relationValue tupleVarName expr script");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  TupleSnapshot tuples(r);
  Kem_TupleHeading *heading = tuples.heading();
  ObjRef varName(objv[3]), expr(objv[4]), script(objv[5]);
  RelationPtr result(Kem_RelationNew(heading));
  Kem_RelationReserve(result.get(), tuples.size());
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_UPDATE);
  kem::Cleanup unset([&] { unsetVar(interp, varName.get()); });

  int endCode = TCL_OK;
  for (int i = 0; i < tuples.size(); ++i) {
    Kem_Tuple *current = tuples.at(i);
    ObjRef tupleObj(Kem_TupleObjNew(current));
    if (!Tcl_ObjSetVar2(interp, varName.get(), nullptr, tupleObj.get(), TCL_LEAVE_ERR_MSG))
      return TCL_ERROR;
    int matches;
    if (kemExprBoolean(interp, expr.get(), &matches) != TCL_OK) return TCL_ERROR;
    /* The tuple to store is held by its own reference: the script may have turned the value in
     * the variable, or its own result, into another kind of value. */
    kem::TupleRef stored(current);
    ObjRef storedObj(tupleObj.get());
    if (matches) {
      int code = Tcl_EvalObjEx(interp, script.get(), 0);
      if (code == TCL_ERROR) {
        Tcl_AppendObjToErrorInfo(interp,
                                 Tcl_ObjPrintf("\n    (\"in ::kem::relation update\" body line %d)",
                                               Tcl_GetErrorLine(interp)));
        return TCL_ERROR;
      }
      if (code == TCL_BREAK) break;
      if (code < TCL_OK || code > TCL_CONTINUE) { /* an application code ends the loop, returned */
        endCode = code;
        break;
      }
      storedObj.reset(Tcl_GetObjResult(interp));
      Kem_Tuple *replacement = Kem_TupleObjGet(interp, storedObj.get());
      if (!replacement) return TCL_ERROR;
      if (!Kem_TupleHeadingEqual(replacement->heading, heading))
        return rec.set(interp, KEM_ERR_HEADING_NOT_EQUAL, storedObj.get());
      stored.reset(replacement);
    }
    Kem_Tuple *tuple = stored.get();
    IntVectorPtr order(Kem_TupleHeadingNewOrderMap(heading, tuple->heading));
    if (!Kem_RelationPushBack(result.get(), tuple, order.get())) {
      /* the detail is the value's text, or the tuple's if the value no longer holds it */
      Tcl_Obj *value = storedObj.get();
      if (value->typePtr == &Kem_TupleObjType && Kem_TupleObjTuple(value) == tuple)
        return rec.set(interp, KEM_ERR_DUPLICATE_TUPLE, value);
      kem::ObjRef text(kemTupleTextObj(interp, tuple, true));
      if (!text.get()) return TCL_ERROR;
      return rec.set(interp, KEM_ERR_DUPLICATE_TUPLE, text.get());
    }
  }
  relationResult(interp, result.release());
  return endCode;
}
