/* kem_relationcmd_summarize.cpp: extend, summarize and summarizeby: new attributes computed by
 * Tcl expressions, once per tuple or once per group of tuples. */
#include "kem_relationcmd_int.h"

using kem::ErrorRecord;
using kem::IntVectorPtr;
using kem::JoinMapPtr;
using kem::ObjRef;
using kem::relationResult;
using kem::RelationPtr;
using kem::TupleSnapshot;
using kem::usage;

namespace {

const char tripleDetail[] = "attribute / type / expression arguments must be given in triples";

/* Pushes one attribute per name/type/expression triple onto the heading. */
int addComputedAttrs(Tcl_Interp *interp, ErrorRecord &rec, Kem_TupleHeading *heading, int count,
                     Tcl_Obj *const triples[]) {
  for (int i = 0; i < count; i += 3) {
    Kem_Attribute *attr = Kem_AttributeNewFromObjs(interp, triples[i], triples[i + 1], rec.get());
    if (!attr) return TCL_ERROR;
    if (Kem_TupleHeadingPushBack(heading, attr) == Kem_TupleHeadingEnd(heading)) {
      Kem_AttributeDelete(attr);
      return rec.set(interp, KEM_ERR_DUPLICATE_ATTR, triples[i]);
    }
  }
  return TCL_OK;
}

/* Fills the values after the first `carried` slots of tuple from the expressions. */
int computeValues(Tcl_Interp *interp, ErrorRecord &rec, Kem_Tuple *tuple, int carried, int count,
                  Tcl_Obj *const triples[]) {
  for (int i = 0; i < count; i += 3) {
    int slot = carried + i / 3;
    Tcl_Obj *value; /* comes with a reference of ours */
    if (Tcl_ExprObj(interp, triples[i + 2], &value) != TCL_OK) return TCL_ERROR;
    Tcl_Obj *converted = Kem_AttributeConvertValueToType(
        interp, tuple->heading->attrs.start[slot], value, rec.get());
    if (converted) {
      Tcl_IncrRefCount(converted);
      tuple->values[slot] = converted;
    }
    Tcl_DecrRefCount(value);
    if (!converted) return TCL_ERROR;
  }
  return TCL_OK;
}

/* The common loop of summarize and summarizeby: one result tuple per per-tuple, computed with
 * the group variable holding the tuples of the given relation that match it. */
int summarizeGroups(Tcl_Interp *interp, ErrorRecord &rec, const TupleSnapshot &per,
                    const TupleSnapshot &given, Kem_JoinMap *map, Kem_Relation *result,
                    Tcl_Obj *varName, int count, Tcl_Obj *const triples[]) {
  kem::Cleanup unset([&] { Tcl_UnsetVar(interp, Tcl_GetString(varName), 0); });
  /* the pairs run by per-tuple, then by given tuple in storage order: each group is one run */
  Kem_MapElement *pair = map->tupleMappings.start;
  Kem_MapElement *end = map->tupleMappings.finish;
  int perDegree = Kem_TupleHeadingSize(per.heading());
  for (int k = 0; k < per.size(); ++k) {
    Kem_Relation *group = Kem_RelationNew(given.heading());
    ObjRef groupObj(Kem_RelationObjNew(group));
    for (; pair < end && pair->m[0] == k; ++pair)
      Kem_RelationPushBack(group, given.at(pair->m[1]), nullptr);
    Kem_Tuple *perTuple = per.at(k);
    kem::TuplePtr tuple(Kem_TupleNew(result->heading));
    if (!Tcl_ObjSetVar2(interp, varName, nullptr, groupObj.get(), TCL_LEAVE_ERR_MSG))
      return TCL_ERROR;
    Kem_TupleCopyValues(perTuple->values, perTuple->values + perDegree, tuple->values);
    if (computeValues(interp, rec, tuple.get(), perDegree, count, triples) != TCL_OK)
      return TCL_ERROR;
    Kem_RelationPushBack(result, tuple.release(), nullptr);
  }
  return TCL_OK;
}

}  // namespace

/* relation extend relationValue tupleVarName ?attr1 type1 expr1 ... attrN typeN exprN?
 * Each tuple gains one attribute per triple, its value the expression evaluated with the
 * variable holding the tuple. */
KEM_RELATION_HANDLER(RelationExtendCmd) {
  if (objc < 4)
    return usage(interp, objv,
                 "relationValue tupleVarName ?attr1 type1 expr1 ... attrN typeN exprN?");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_EXTEND);
  int count = objc - 4;
  if (count % 3 != 0) return rec.set(interp, KEM_ERR_BAD_TRIPLE_LIST, tripleDetail);
  kem::HeadingPtr heading(Kem_TupleHeadingExtend(r->heading, count / 3));
  if (addComputedAttrs(interp, rec, heading.get(), count, objv + 4) != TCL_OK) return TCL_ERROR;
  TupleSnapshot tuples(r);
  ObjRef varName(objv[3]);
  RelationPtr result(Kem_RelationNew(heading.release()));
  Kem_RelationReserve(result.get(), tuples.size());
  kem::Cleanup unset([&] { Tcl_UnsetVar(interp, Tcl_GetString(varName.get()), 0); });
  int degree = Kem_TupleHeadingSize(tuples.heading());
  for (int i = 0; i < tuples.size(); ++i) {
    Kem_Tuple *source = tuples.at(i);
    kem::TuplePtr tuple(Kem_TupleNew(result->heading));
    if (!Tcl_ObjSetVar2(interp, varName.get(), nullptr, Kem_TupleObjNew(source),
                        TCL_LEAVE_ERR_MSG))
      return TCL_ERROR;
    Kem_TupleCopyValues(source->values, source->values + degree, tuple->values);
    if (computeValues(interp, rec, tuple.get(), degree, count, objv + 4) != TCL_OK)
      return TCL_ERROR;
    Kem_RelationPushBack(result.get(), tuple.release(), nullptr);
  }
  return relationResult(interp, result.release());
}

/* relation summarize relationValue perRelation relationVarName ?attr1 type1 expr1 ...?
 * One tuple per tuple of the per relation, whose heading must be part of the given relation's;
 * the variable holds the matching tuples of the given relation. */
KEM_RELATION_HANDLER(RelationSummarizeCmd) {
  if (objc < 5)
    return usage(interp, objv,
                 "relationValue perRelation relationVarName ?attr1 type1 expr1 ... attrN typeN "
                 "exprN?");
  Kem_Relation *given = Kem_RelationObjGet(interp, objv[2]);
  if (!given) return TCL_ERROR;
  TupleSnapshot givenTuples(given);
  Kem_Relation *per = Kem_RelationObjGet(interp, objv[3]);
  if (!per) return TCL_ERROR;
  given = Kem_RelationObjGet(interp, objv[2]); /* the same value may have been reread */
  if (!given) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_SUMMARIZE);
  JoinMapPtr map(Kem_JoinMapNew(Kem_RelationDegree(per), Kem_RelationCardinality(given)));
  if (Kem_TupleHeadingCommonAttributes(per->heading, given->heading, map.get()) !=
      Kem_RelationDegree(per))
    return rec.set(interp, KEM_ERR_NOT_A_PROJECTION, objv[3]);
  int count = objc - 5;
  if (count % 3 != 0) return rec.set(interp, KEM_ERR_BAD_TRIPLE_LIST, tripleDetail);
  kem::HeadingPtr heading(Kem_TupleHeadingExtend(per->heading, count / 3));
  if (addComputedAttrs(interp, rec, heading.get(), count, objv + 5) != TCL_OK) return TCL_ERROR;
  RelationPtr result(Kem_RelationNew(heading.release()));
  Kem_RelationReserve(result.get(), Kem_RelationCardinality(per));
  Kem_RelationFindJoinTuples(per, given, map.get());
  TupleSnapshot perTuples(per);
  ObjRef varName(objv[4]);
  if (summarizeGroups(interp, rec, perTuples, givenTuples, map.get(), result.get(), varName.get(),
                      count, objv + 5) != TCL_OK)
    return TCL_ERROR;
  return relationResult(interp, result.release());
}

/* relation summarizeby relationValue attrList relationVarName ?attr1 type1 expr1 ...?
 * One tuple per distinct combination of the listed attributes' values, in order of first
 * occurrence; the variable holds the tuples that have it. */
KEM_RELATION_HANDLER(RelationSummarizebyCmd) {
  if (objc < 5)
    return usage(interp, objv,
                 "relationValue perRelation relationVarName ?attr1 type1 expr1 ... attrN typeN "
                 "exprN?");
  Kem_Relation *given = Kem_RelationObjGet(interp, objv[2]);
  if (!given) return TCL_ERROR;
  TupleSnapshot givenTuples(given);
  int listed;
  Tcl_Obj **names;
  if (Tcl_ListObjGetElements(interp, objv[3], &listed, &names) != TCL_OK) return TCL_ERROR;
  given = Kem_RelationObjGet(interp, objv[2]);
  if (!given) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_SUMMARIZEBY);
  int count = objc - 5;
  if (count % 3 != 0) return rec.set(interp, KEM_ERR_BAD_TRIPLE_LIST, tripleDetail);
  kem::HeadingPtr heading(Kem_TupleHeadingNew(listed + count / 3));
  JoinMapPtr map(Kem_JoinMapNew(listed, Kem_RelationCardinality(given)));
  const Kem_TupleHeading *source = given->heading;
  for (int i = 0; i < listed; ++i) {
    Kem_TupleHeadingIter at = Kem_TupleHeadingFind(source, Tcl_GetString(names[i]));
    if (at == Kem_TupleHeadingEnd(source)) return rec.set(interp, KEM_ERR_UNKNOWN_ATTR, names[i]);
    if (!Kem_TupleHeadingAppend(source, at, at + 1, heading.get()))
      return rec.set(interp, KEM_ERR_DUPLICATE_ATTR, names[i]);
    Kem_JoinMapAddAttrMapping(map.get(), i, static_cast<int>(at - source->attrs.start));
  }
  if (addComputedAttrs(interp, rec, heading.get(), count, objv + 5) != TCL_OK) return TCL_ERROR;
  RelationPtr result(Kem_RelationNew(heading.release()));
  IntVectorPtr projected(Kem_JoinMapGetAttr(map.get(), 1));
  RelationPtr per(Kem_RelationProject(given, projected.get()));
  Kem_RelationReserve(result.get(), Kem_RelationCardinality(per.get()));
  Kem_RelationFindJoinTuples(per.get(), given, map.get());
  TupleSnapshot perTuples(per.get());
  ObjRef varName(objv[4]);
  if (summarizeGroups(interp, rec, perTuples, givenTuples, map.get(), result.get(), varName.get(),
                      count, objv + 5) != TCL_OK)
    return TCL_ERROR;
  return relationResult(interp, result.release());
}
