/* kem_tuplecmd.cpp: the ::kem::tuple command: one small handler per subcommand. No handler
 * changes the tuple it is given: a different tuple is always a new one, sharing value objects. */
#include "kem_tuplecmd.h"

#include "kem_command.h"
#include "kem_holders.h"
#include "kem_nested.h"
#include "kem_relationobj.h"
#include "kem_textform.h"
#include "kem_tupleheading_int.h"
#include "kem_tupleobj.h"

namespace {

using kem::ErrorRecord;
using kem::HeadingPtr;
using kem::IntVectorPtr;
using kem::TuplePtr;

int usage(Tcl_Interp *interp, Tcl_Obj *const objv[], const char *text) {
  Tcl_WrongNumArgs(interp, 2, objv, text);
  return TCL_ERROR;
}

/* The indices of the named attributes in the order given, a repeated name counting once. */
Kem_IntVector *namedIndices(Tcl_Interp *interp, ErrorRecord &rec, const Kem_TupleHeading *h,
                            int count, Tcl_Obj *const names[]) {
  IndexSet indices(Kem_TupleHeadingSize(h), count);
  for (int i = 0; i < count; ++i) {
    int index = Kem_TupleHeadingIndexOf(h, Tcl_GetString(names[i]));
    if (index < 0) {
      rec.set(interp, KEM_ERR_UNKNOWN_ATTR, names[i]);
      return nullptr;
    }
    indices.add(index);
  }
  return indices.release();
}

/* The tuple on a new heading made of the attributes at indices, in their order. */
Tcl_Obj *subsetObj(const Kem_Tuple *tuple, const Kem_IntVector *indices) {
  Kem_TupleHeading *heading = Kem_TupleHeadingSubset(tuple->heading, indices);
  return Kem_TupleObjNew(Kem_TupleSubset(tuple, heading, indices));
}

/* tuple assign tupleValue ?attrName | attr-var-pair ... ?
 * Sets variables from the tuple's attributes; the result is how many were set. */
int TupleAssignCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) return usage(interp, objv, "tupleValue ?attrName | attr-var-pair ... ?");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  tuple = kemNestedTupleForScript(tuple);
  kem::TupleRef hold(tuple); /* a variable trace may shimmer the argument */
  ErrorRecord rec(KEM_CMD_TUPLE, KEM_OPT_ASSIGN);
  return Kem_TupleAssignToVars(tuple, interp, objc - 3, objv + 3, rec.get());
}

/* tuple attributes tupleValue: the attribute names in heading order. */
int TupleAttributesCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "tupleValue");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
  for (Kem_Attribute **a = tuple->heading->attrs.start; a < tuple->heading->attrs.finish; ++a)
    Tcl_ListObjAppendElement(nullptr, names, Tcl_NewStringObj((*a)->name, -1));
  Tcl_SetObjResult(interp, names);
  return TCL_OK;
}

/* tuple create heading name-value-list */
int TupleCreateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 4) return usage(interp, objv, "heading name-value-list");
  ErrorRecord rec(KEM_CMD_TUPLE, KEM_OPT_CREATE);
  Kem_TupleHeading *heading = Kem_TupleHeadingNewFromObj(interp, objv[2], rec.get());
  if (!heading) return TCL_ERROR;
  TuplePtr tuple(Kem_TupleNew(heading));
  if (Kem_TupleSetFromObj(tuple.get(), interp, objv[3], rec.get()) != TCL_OK) return TCL_ERROR;
  Tcl_SetObjResult(interp, Kem_TupleObjNew(tuple.release()));
  return TCL_OK;
}

/* tuple degree tupleValue */
int TupleDegreeCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "tupleValue");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  Tcl_SetObjResult(interp, Tcl_NewIntObj(Kem_TupleDegree(tuple)));
  return TCL_OK;
}

/* tuple eliminate tupleValue ?attr? ...
 * The tuple without the named attributes; the others keep their order. */
int TupleEliminateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) return usage(interp, objv, "tupleValue ?attr? ...");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  if (objc == 3) {
    Tcl_SetObjResult(interp, objv[2]);
    return TCL_OK;
  }
  ErrorRecord rec(KEM_CMD_TUPLE, KEM_OPT_ELIMINATE);
  IntVectorPtr named(namedIndices(interp, rec, tuple->heading, objc - 3, objv + 3));
  if (!named) return TCL_ERROR;
  IntVectorPtr kept(Kem_IntVectorSetComplement(named.get(), Kem_TupleDegree(tuple)));
  Tcl_SetObjResult(interp, subsetObj(tuple, kept.get()));
  return TCL_OK;
}

/* tuple equal tuple1 tuple2: same attributes and types, in any order, and equal values. */
int TupleEqualCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 4) return usage(interp, objv, "tuple1 tuple2");
  Kem_Tuple *t1 = Kem_TupleObjGet(interp, objv[2]);
  if (!t1) return TCL_ERROR;
  kem::TupleRef hold(t1); /* converting the second may free the first (the same object) */
  Kem_Tuple *t2 = Kem_TupleObjGet(interp, objv[3]);
  if (!t2) return TCL_ERROR;
  Tcl_SetObjResult(interp, Tcl_NewBooleanObj(Kem_TupleEqual(t1, t2)));
  return TCL_OK;
}

/* tuple extend tupleValue ?name type value ... ?
 * The tuple with the new attributes appended in the order given. */
int TupleExtendCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3 || (objc - 3) % 3 != 0)
    return usage(interp, objv, "tupleValue ?name type value ... ?");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  if (objc == 3) {
    Tcl_SetObjResult(interp, objv[2]);
    return TCL_OK;
  }
  kem::TupleRef hold(tuple);
  ErrorRecord rec(KEM_CMD_TUPLE, KEM_OPT_EXTEND);
  int added = (objc - 3) / 3;
  TuplePtr extended(Kem_TupleExtend(tuple, Kem_TupleHeadingExtend(tuple->heading, added)));
  Kem_TupleHeading *heading = extended->heading;
  for (int i = 3; i < objc; i += 3) {
    Kem_Attribute *attr = Kem_AttributeNewFromObjs(interp, objv[i], objv[i + 1], rec.get());
    if (!attr) return TCL_ERROR;
    if (Kem_TupleHeadingPushBack(heading, attr) == Kem_TupleHeadingEnd(heading)) {
      Kem_AttributeDelete(attr);
      return rec.set(interp, KEM_ERR_DUPLICATE_ATTR, objv[i]);
    }
    Tcl_Obj *value = Kem_AttributeConvertValueToType(interp, attr, objv[i + 2], rec.get());
    if (!value) return TCL_ERROR;
    Tcl_IncrRefCount(value);
    extended->values[Kem_TupleHeadingSize(heading) - 1] = value;
  }
  Tcl_SetObjResult(interp, Kem_TupleObjNew(extended.release()));
  return TCL_OK;
}

/* tuple extract tupleValue attr ?...?
 * One name gives the bare value; more give a list of values in the order named. */
int TupleExtractCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 4) return usage(interp, objv, "tupleValue attr ?...?");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  kem::TupleRef aligned(kemNestedTupleForScript(tuple));
  tuple = aligned.get();
  ErrorRecord rec(KEM_CMD_TUPLE, KEM_OPT_EXTRACT);
  /* one attribute's value is the result itself: no list to build */
  kem::ObjRef values(objc == 4 ? nullptr : Tcl_NewListObj(0, nullptr));
  Tcl_Obj *single = nullptr;
  for (int i = 3; i < objc; ++i) {
    single = Kem_TupleGetAttrValue(tuple, Tcl_GetString(objv[i]));
    if (!single) return rec.set(interp, KEM_ERR_UNKNOWN_ATTR, objv[i]);
    if (values.get()) Tcl_ListObjAppendElement(nullptr, values.get(), single);
  }
  Tcl_SetObjResult(interp, objc == 4 ? single : values.get());
  return TCL_OK;
}

/* tuple get tupleValue: the name-value list in heading order. */
int TupleGetCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "tupleValue");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  kem::TupleRef aligned(kemNestedTupleForScript(tuple));
  tuple = aligned.get();
  int n = Kem_TupleDegree(tuple);
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  for (int i = 0; i < n; ++i) {
    Tcl_ListObjAppendElement(nullptr, list,
                             Tcl_NewStringObj(tuple->heading->attrs.start[i]->name, -1));
    Tcl_ListObjAppendElement(nullptr, list, tuple->values[i]);
  }
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}

/* tuple heading tupleValue: the heading text. */
int TupleHeadingCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "tupleValue");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  Tcl_Obj *text = kemHeadingTextObj(interp, tuple->heading);
  if (!text) return TCL_ERROR;
  Tcl_SetObjResult(interp, text);
  return TCL_OK;
}

/* tuple project tupleValue ?attr? ...
 * The tuple of the named attributes only, in the order named. */
int TupleProjectCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) return usage(interp, objv, "tupleValue ?attr? ...");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_TUPLE, KEM_OPT_PROJECT);
  IntVectorPtr named(namedIndices(interp, rec, tuple->heading, objc - 3, objv + 3));
  if (!named) return TCL_ERROR;
  Tcl_SetObjResult(interp, subsetObj(tuple, named.get()));
  return TCL_OK;
}

/* tuple relation tupleValue: the relation holding this one tuple. */
int TupleRelationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "tupleValue");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  Kem_Relation *relation = Kem_RelationNew(tuple->heading);
  Kem_RelationReserve(relation, 1);
  Kem_RelationAppendUnique(relation, tuple);
  Tcl_SetObjResult(interp, Kem_RelationObjNew(relation));
  return TCL_OK;
}

/* tuple rename tupleValue ?oldname newname ... ?
 * Pairs apply in sequence on a private copy, so a b b c turns a into c. */
int TupleRenameCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) return usage(interp, objv, "tupleValue ?oldname newname ... ?");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_TUPLE, KEM_OPT_RENAME);
  if ((objc - 3) % 2 != 0)
    return rec.set(interp, KEM_ERR_BAD_PAIRS_LIST, "for oldname / newname arguments");
  TuplePtr copy(Kem_TupleDup(tuple));
  Kem_TupleHeading *heading = copy->heading;
  for (int i = 3; i < objc; i += 2) {
    Kem_TupleHeadingIter old = Kem_TupleHeadingFind(heading, Tcl_GetString(objv[i]));
    if (old == Kem_TupleHeadingEnd(heading)) return rec.set(interp, KEM_ERR_UNKNOWN_ATTR, objv[i]);
    Kem_Attribute *renamed = Kem_AttributeRename(*old, Tcl_GetString(objv[i + 1]));
    if (Kem_TupleHeadingStore(heading, old, renamed) == Kem_TupleHeadingEnd(heading)) {
      Kem_AttributeDelete(renamed);
      return rec.set(interp, KEM_ERR_DUPLICATE_ATTR, objv[i + 1]);
    }
  }
  Tcl_SetObjResult(interp, Kem_TupleObjNew(copy.release()));
  return TCL_OK;
}

/* tuple unwrap tupleValue tupleAttribute
 * The nested tuple's attributes take the place of the Tuple-typed attribute. */
int TupleUnwrapCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 4) return usage(interp, objv, "tupleValue tupleAttribute");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  kem::TupleRef hold(tuple);
  ErrorRecord rec(KEM_CMD_TUPLE, KEM_OPT_UNWRAP);
  Kem_TupleHeading *outer = tuple->heading;
  Kem_TupleHeadingIter at = Kem_TupleHeadingFind(outer, Tcl_GetString(objv[3]));
  if (at == Kem_TupleHeadingEnd(outer)) return rec.set(interp, KEM_ERR_UNKNOWN_ATTR, objv[3]);
  if ((*at)->attrType != Tuple_Type) return rec.set(interp, KEM_ERR_NOT_A_TUPLE, objv[3]);
  Tcl_Obj *value = tuple->values[at - outer->attrs.start];
  Kem_Tuple *inner = Kem_TupleObjGet(interp, value);
  if (!inner) return TCL_ERROR;
  int degree = Kem_TupleDegree(tuple) + Kem_TupleDegree(inner) - 1;
  TuplePtr result(Kem_TupleNew(Kem_TupleHeadingNew(degree)));
  if (!Kem_TupleCopy(tuple, outer->attrs.start, at, result.get()) ||
      !Kem_TupleCopy(inner, inner->heading->attrs.start, inner->heading->attrs.finish,
                     result.get()) ||
      !Kem_TupleCopy(tuple, at + 1, outer->attrs.finish, result.get())) {
    return rec.set(interp, KEM_ERR_DUPLICATE_ATTR, "while unwrapping tuple");
  }
  Tcl_SetObjResult(interp, Kem_TupleObjNew(result.release()));
  return TCL_OK;
}

/* tuple update tupleValue ?attr1 value1 attr2 value2?
 * A copy with the values replaced; the last value of a repeated name wins. */
int TupleUpdateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) return usage(interp, objv, "tupleValue ?attr1 value1 attr2 value2?");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_TUPLE, KEM_OPT_UPDATE);
  if ((objc - 3) % 2 != 0)
    return rec.set(interp, KEM_ERR_BAD_PAIRS_LIST,
                   "for attribute name / attribute value arguments");
  TuplePtr copy(Kem_TupleDupShallow(tuple));
  for (int i = 3; i < objc; i += 2) {
    if (!Kem_TupleUpdateAttrValue(copy.get(), Tcl_GetString(objv[i]), objv[i + 1], rec.get()))
      return rec.report(interp);
  }
  Tcl_SetObjResult(interp, Kem_TupleObjNew(copy.release()));
  return TCL_OK;
}

/* tuple wrap tupleValue newAttr ?attr attr2 ...?
 * The named attributes move into one new Tuple-typed attribute, appended last. */
int TupleWrapCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 4) return usage(interp, objv, "tupleValue newAttr ?attr attr2 ...?");
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[2]);
  if (!tuple) return TCL_ERROR;
  kem::TupleRef hold(tuple);
  ErrorRecord rec(KEM_CMD_TUPLE, KEM_OPT_WRAP);
  const Kem_TupleHeading *heading = tuple->heading;
  int count = objc - 4;

  TuplePtr inner(Kem_TupleNew(Kem_TupleHeadingNew(count)));
  for (int i = 4; i < objc; ++i) {
    Kem_TupleHeadingIter at = Kem_TupleHeadingFind(heading, Tcl_GetString(objv[i]));
    if (at == Kem_TupleHeadingEnd(heading)) return rec.set(interp, KEM_ERR_UNKNOWN_ATTR, objv[i]);
    if (!Kem_TupleCopy(tuple, at, at + 1, inner.get()))
      return rec.set(interp, KEM_ERR_DUPLICATE_ATTR, objv[i]);
  }
  Kem_TupleHeading *innerHeading = inner->heading;
  if (kemCheckNesting(interp, rec.get(), innerHeading) != TCL_OK) return TCL_ERROR;
  kem::ObjRef innerObj(Kem_TupleObjNew(inner.release()));

  TuplePtr outer(Kem_TupleNew(Kem_TupleHeadingNew(Kem_TupleDegree(tuple) - count + 1)));
  for (Kem_TupleHeadingIter a = heading->attrs.start; a < heading->attrs.finish; ++a) {
    if (Kem_TupleHeadingFind(innerHeading, (*a)->name) == Kem_TupleHeadingEnd(innerHeading))
      Kem_TupleCopy(tuple, a, a + 1, outer.get());
  }
  Kem_Attribute *wrapped = Kem_AttributeNewTupleType(Tcl_GetString(objv[3]), innerHeading);
  if (Kem_TupleHeadingPushBack(outer->heading, wrapped) == Kem_TupleHeadingEnd(outer->heading)) {
    Kem_AttributeDelete(wrapped);
    return rec.set(interp, KEM_ERR_DUPLICATE_ATTR, objv[3]);
  }
  if (!Kem_TupleUpdateAttrValue(outer.get(), wrapped->name, innerObj.get(), rec.get()))
    return rec.report(interp);
  Tcl_SetObjResult(interp, Kem_TupleObjNew(outer.release()));
  return TCL_OK;
}

struct TupleSubcommand {
  const char *name;
  int (*handler)(Tcl_Interp *, int, Tcl_Obj *const[]);
};

const TupleSubcommand cmdTable[] = {{"assign", TupleAssignCmd},
                                    {"attributes", TupleAttributesCmd},
                                    {"create", TupleCreateCmd},
                                    {"degree", TupleDegreeCmd},
                                    {"eliminate", TupleEliminateCmd},
                                    {"equal", TupleEqualCmd},
                                    {"extend", TupleExtendCmd},
                                    {"extract", TupleExtractCmd},
                                    {"get", TupleGetCmd},
                                    {"heading", TupleHeadingCmd},
                                    {"project", TupleProjectCmd},
                                    {"relation", TupleRelationCmd},
                                    {"rename", TupleRenameCmd},
                                    {"unwrap", TupleUnwrapCmd},
                                    {"update", TupleUpdateCmd},
                                    {"wrap", TupleWrapCmd},
                                    {nullptr, nullptr}};

}  // namespace

int tupleCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  int index;
  if (kemLookupSubcommand(interp, objc, objv, cmdTable, &index) != TCL_OK) return TCL_ERROR;
  RunningCommand running;
  return cmdTable[index].handler(interp, objc, objv);
}
