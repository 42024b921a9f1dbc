/* kem_relationcmd_build.cpp: the relation subcommands that make relation values from script
 * text and take them apart into variables, lists and dictionaries. None changes its argument. */
#include <cstring>

#include "kem_holders.h"
#include "kem_nested.h"
#include "kem_relation_int.h"
#include "kem_relationcmd_int.h"
#include "kem_relationobj.h"
#include "kem_textform.h"
#include "kem_tupleobj.h"

using kem::ErrorRecord;
using kem::RelationPtr;
using kem::relationResult;
using kem::usage;

namespace {

/* The index of a named attribute, or -1 after reporting UNKNOWN_ATTR. */
int attrIndex(Tcl_Interp *interp, ErrorRecord &rec, const Kem_Relation *r, Tcl_Obj *name) {
  int index = Kem_TupleHeadingIndexOf(r->heading, Tcl_GetString(name));
  if (index < 0) rec.set(interp, KEM_ERR_UNKNOWN_ATTR, name);
  return index;
}

/* The single tuple of a relation, or null after reporting CARDINALITY_ONE. */
Kem_Tuple *singleTuple(Tcl_Interp *interp, ErrorRecord &rec, const Kem_Relation *r,
                       Tcl_Obj *relationObj) {
  if (Kem_RelationCardinality(r) != 1) {
    rec.set(interp, KEM_ERR_CARDINALITY_ONE, relationObj);
    return nullptr;
  }
  return r->start[0];
}

/* A new relation on the heading given as text, or null after reporting. */
Kem_Relation *relationFromHeading(Tcl_Interp *interp, ErrorRecord &rec, Tcl_Obj *headingObj,
                                  int reserve) {
  Kem_TupleHeading *heading = Kem_TupleHeadingNewFromObj(interp, headingObj, rec.get());
  if (!heading) return nullptr;
  Kem_Relation *relation = Kem_RelationNew(heading);
  Kem_RelationReserve(relation, reserve);
  return relation;
}

}  // namespace

/* relation array relation arrayName keyAttr valueAttr
 * Sets one array element per tuple, the key attribute's value naming the element. */
int RelationArrayCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 6) return usage(interp, objv, "relation arrayName keyAttr valueAttr");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_ARRAY);
  int key = attrIndex(interp, rec, r, objv[4]);
  if (key < 0) return TCL_ERROR;
  int value = attrIndex(interp, rec, r, objv[5]);
  if (value < 0) return TCL_ERROR;
  /* a variable trace may shimmer the relation's value: iterate over tuples held by a copy */
  RelationPtr snapshot(Kem_RelationShallowCopy(r));
  for (Kem_Tuple **t = snapshot->start; t < snapshot->finish; ++t) {
    Kem_Attribute **attrs = snapshot->heading->attrs.start;
    kem::ObjRef element(kemNestedValueForScript(attrs[key], (*t)->values[key]));
    if (!Tcl_ObjSetVar2(interp, objv[3], element.get(),
                        kemNestedValueForScript(attrs[value], (*t)->values[value]),
                        TCL_LEAVE_ERR_MSG))
      return TCL_ERROR;
  }
  Tcl_ResetResult(interp);
  return TCL_OK;
}

/* relation assign relationValue ?attrName | attr-var-list ...?
 * Sets variables from the single tuple of the relation. */
int RelationAssignCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) return usage(interp, objv, "relationValue ?attrName | attr-var-list ...?");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_ASSIGN);
  Kem_Tuple *tuple = singleTuple(interp, rec, r, objv[2]);
  if (!tuple) return TCL_ERROR;
  kem::TupleRef hold(tuple);
  return Kem_TupleAssignToVars(tuple, interp, objc - 3, objv + 3, rec.get());
}

/* relation attributes relationValue */
int RelationAttributesCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "relationValue");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
  for (Kem_Attribute **a = r->heading->attrs.start; a < r->heading->attrs.finish; ++a)
    Tcl_ListObjAppendElement(nullptr, names, Tcl_NewStringObj((*a)->name, -1));
  Tcl_SetObjResult(interp, names);
  return TCL_OK;
}

/* relation body relationValue: the tuples' name-value lists, without the enclosing braces. */
int RelationBodyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "relationValue");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  kem::ObjRef text(kemRelationTextObj(interp, r, false));
  if (!text.get()) return TCL_ERROR;
  int length;
  const char *body = Tcl_GetStringFromObj(text.get(), &length);
  Tcl_SetObjResult(interp, Tcl_NewStringObj(body + 1, length - 2));
  return TCL_OK;
}

/* relation cardinality relationValue */
int RelationCardinalityCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "relationValue");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  Tcl_SetObjResult(interp, Tcl_NewIntObj(Kem_RelationCardinality(r)));
  return TCL_OK;
}

/* relation create heading ?tuple1 tuple2 ...?
 * Each tuple word is a name-value list naming every attribute once. */
int RelationCreateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) return usage(interp, objv, "heading ?tuple1 tuple2 ...?");
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_CREATE);
  RelationPtr relation(relationFromHeading(interp, rec, objv[2], objc - 3));
  if (!relation) return TCL_ERROR;
  Tcl_Obj *const *tuples = objv + 3;
  int at = kem::appendMade(relation.get(), objc - 3, interp, rec.get(),
                           [tuples](int i, Kem_Tuple *tuple, Tcl_Interp *ip, Kem_ErrorInfo *ei) {
                             return Kem_TupleSetFromObj(tuple, ip, tuples[i], ei);
                           });
  if (at == -2) return TCL_ERROR;
  if (at >= 0) return rec.set(interp, KEM_ERR_DUPLICATE_TUPLE, objv[3 + at]);
  return relationResult(interp, relation.release());
}

/* relation degree relationValue */
int RelationDegreeCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "relationValue");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  Tcl_SetObjResult(interp, Tcl_NewIntObj(Kem_RelationDegree(r)));
  return TCL_OK;
}

/* relation dict relation keyAttr valueAttr
 * A dictionary from the key attribute's values to the value attribute's; the last tuple with a
 * given key wins. */
int RelationDictCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 5) return usage(interp, objv, "relation keyAttr valueAttr");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_DICT);
  int key = attrIndex(interp, rec, r, objv[3]);
  if (key < 0) return TCL_ERROR;
  int value = attrIndex(interp, rec, r, objv[4]);
  if (value < 0) return TCL_ERROR;
  kem::ObjRef dict(Tcl_NewDictObj());
  for (Kem_Tuple **t = r->start; t < r->finish; ++t) {
    Kem_Attribute **attrs = r->heading->attrs.start;
    kem::ObjRef k(kemNestedValueForScript(attrs[key], (*t)->values[key]));
    kem::ObjRef v(kemNestedValueForScript(attrs[value], (*t)->values[value]));
    if (Tcl_DictObjPut(interp, dict.get(), k.get(), v.get()) != TCL_OK) return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, dict.get());
  return TCL_OK;
}

/* relation emptyof relationValue: the empty relation of the same heading. */
int RelationEmptyofCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "relationValue");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  return relationResult(interp, Kem_RelationNew(r->heading));
}

/* relation extract relationValue attrName ?attrName2 ...?
 * Values of the single tuple: one name gives the bare value, more give a list. */
int RelationExtractCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 4) return usage(interp, objv, "relationValue attrName ?attrName2 ...?");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_EXTRACT);
  Kem_Tuple *tuple = singleTuple(interp, rec, r, objv[2]);
  if (!tuple) return TCL_ERROR;
  kem::ObjRef values(Tcl_NewListObj(0, nullptr));
  Tcl_Obj *single = nullptr;
  for (int i = 3; i < objc; ++i) {
    int index = attrIndex(interp, rec, r, objv[i]);
    if (index < 0) return TCL_ERROR;
    single = kemNestedValueForScript(tuple->heading->attrs.start[index], tuple->values[index]);
    Tcl_ListObjAppendElement(nullptr, values.get(), single);
  }
  Tcl_SetObjResult(interp, objc == 4 ? single : values.get());
  return TCL_OK;
}

/* relation heading relationValue: the heading text, without braces. */
int RelationHeadingCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "relationValue");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  Tcl_Obj *text = kemHeadingTextObj(interp, r->heading);
  if (!text) return TCL_ERROR;
  Tcl_SetObjResult(interp, text);
  return TCL_OK;
}

/* relation insert relationValue ?name-value-list ...?
 * A new relation: the given one plus the new tuples; a tuple already present is an error. */
int RelationInsertCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) return usage(interp, objv, "relationValue ?name-value-list ...?");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_INSERT);
  RelationPtr copy(Kem_RelationShallowCopy(r));
  Kem_RelationReserve(copy.get(), Kem_RelationCardinality(r) + objc - 3);
  for (int i = 3; i < objc; ++i) {
    if (Kem_RelationInsertTupleValue(copy.get(), interp, objv[i], rec.get()) != TCL_OK)
      return TCL_ERROR;
  }
  return relationResult(interp, copy.release());
}

/* relation isempty relationValue */
int RelationIsemptyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "relationValue");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  Tcl_SetObjResult(interp, Tcl_NewBooleanObj(Kem_RelationCardinality(r) == 0));
  return TCL_OK;
}

/* relation isnotempty relationValue */
int RelationIsnotemptyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "relationValue");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  Tcl_SetObjResult(interp, Tcl_NewBooleanObj(Kem_RelationCardinality(r) != 0));
  return TCL_OK;
}

/* relation list relationValue ?attrName?
 * One attribute's value from every tuple, in storage order; without a name the relation must
 * have degree one. */
int RelationListCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3 && objc != 4) return usage(interp, objv, "relationValue ?attrName?");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_LIST);
  int index = 0;
  if (objc == 3) {
    if (Kem_RelationDegree(r) != 1) return rec.set(interp, KEM_ERR_DEGREE_ONE, objv[2]);
  } else {
    index = attrIndex(interp, rec, r, objv[3]);
    if (index < 0) return TCL_ERROR;
  }
  int n = Kem_RelationCardinality(r);
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  if (n > 0) {
    Tcl_Obj **values = reinterpret_cast<Tcl_Obj **>(Tcl_Alloc(sizeof(Tcl_Obj *) * n));
    Kem_Attribute *attr = r->heading->attrs.start[index];
    for (int i = 0; i < n; ++i)
      values[i] = kemNestedValueForScript(attr, r->start[i]->values[index]);
    Tcl_SetListObj(list, n, values);
    Tcl_Free(reinterpret_cast<char *>(values));
  }
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}

/* relation table heading ?value-list1 value-list2 ...?
 * Each word lists one value per attribute, in heading order. */
int RelationTableCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) return usage(interp, objv, "heading ?value-list1 value-list2 ...?");
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_TABLE);
  RelationPtr relation(relationFromHeading(interp, rec, objv[2], objc - 3));
  if (!relation) return TCL_ERROR;
  const Tcl_Obj *const *lists = objv + 3;
  int at = kem::appendMade(relation.get(), objc - 3, interp, rec.get(),
                           [lists](int i, Kem_Tuple *tuple, Tcl_Interp *ip, Kem_ErrorInfo *ei) {
                             return Kem_TupleSetFromValueList(tuple, ip,
                                                              const_cast<Tcl_Obj *>(lists[i]), ei);
                           });
  if (at == -2) return TCL_ERROR;
  if (at >= 0) return rec.set(interp, KEM_ERR_DUPLICATE_TUPLE, objv[3 + at]);
  return relationResult(interp, relation.release());
}

/* relation tuple relationValue: the single tuple, as a tuple value. */
int RelationTupleCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "relationValue");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_TUPLE);
  Kem_Tuple *tuple = singleTuple(interp, rec, r, objv[2]);
  if (!tuple) return TCL_ERROR;
  Tcl_SetObjResult(interp, Kem_TupleObjNew(Kem_TupleDup(tuple)));
  return TCL_OK;
}
