/* kem_relationcmd_algebra.cpp: the relation subcommands of the algebra: set operators, the
 * join family, projection and renaming, restructuring, tag, rank, closure and comparison. Each
 * parses its words, converts its relation arguments just before it first uses them, calls an
 * operator and returns a new relation value. No argument is ever changed. */
#include <cstring>
#include <utility>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_relation_int.h"
#include "kem_relationcmd_int.h"
#include "kem_relationobj.h"
#include "kem_tupleheading_int.h"
#include "kem_tupleobj.h"

using kem::ErrorRecord;
using kem::IntVectorPtr;
using kem::JoinMapPtr;
using kem::RelationPtr;
using kem::relationResult;
using kem::usage;

namespace {

using BinaryOperator = Kem_Relation *(*)(const Kem_Relation *, const Kem_Relation *,
                                         Kem_ErrorInfo *);

/* Combines words 3, 4, ... left to right: ((r1 step r2) step r3) ... A step gets the running
 * result, the next relation and its word, and returns the new result or null after reporting. */
template <typename Step>
int foldRelations(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Step step) {
  const Kem_Relation *left = Kem_RelationObjGet(interp, objv[2]);
  if (!left) return TCL_ERROR;
  RelationPtr running;
  for (int i = 3; i < objc; ++i) {
    Kem_Relation *next = Kem_RelationObjGet(interp, objv[i]);
    if (!next) return TCL_ERROR;
    Kem_Relation *result = step(left, next, objv[i]);
    if (!result) return TCL_ERROR;
    running.reset(result);
    left = result;
  }
  return relationResult(interp, running.release());
}

/* Folds with a set operator, which records its own error. */
int foldSetOperator(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int option,
                    BinaryOperator op) {
  ErrorRecord rec(KEM_CMD_RELATION, option);
  return foldRelations(interp, objc, objv,
                       [&](const Kem_Relation *left, const Kem_Relation *next, Tcl_Obj *) {
                         Kem_Relation *result = op(left, next, rec.get());
                         if (!result) rec.report(interp);
                         return result;
                       });
}

/* ---- the join family ------------------------------------------------------------------------ */

using JoinOperator = Kem_Relation *(*)(const Kem_Relation *, const Kem_Relation *, Kem_JoinMap *,
                                       Kem_ErrorInfo *);

Kem_Relation *joinOp(const Kem_Relation *r1, const Kem_Relation *r2, Kem_JoinMap *map,
                     Kem_ErrorInfo *info) {
  return Kem_RelationJoin(r1, r2, map, info);
}
Kem_Relation *composeOp(const Kem_Relation *r1, const Kem_Relation *r2, Kem_JoinMap *map,
                        Kem_ErrorInfo *info) {
  return Kem_RelationCompose(r1, r2, map, info);
}
Kem_Relation *semijoinOp(const Kem_Relation *r1, const Kem_Relation *r2, Kem_JoinMap *map,
                         Kem_ErrorInfo *) {
  return Kem_RelationSemiJoin(r1, r2, map);
}
Kem_Relation *semiminusOp(const Kem_Relation *r1, const Kem_Relation *r2, Kem_JoinMap *map,
                          Kem_ErrorInfo *) {
  return Kem_RelationSemiMinus(r1, r2, map);
}

bool isUsing(Tcl_Obj *word) {
  return std::strcmp(Tcl_GetString(word), "-using") == 0;
}

/* relation1 relation2 ?-using joinAttrs? ?relation3 ?-using joinAttrs? ...?, left to right. */
int joinFamily(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], int option,
               const char *usageText, JoinOperator op) {
  if (objc < 4) return usage(interp, objv, usageText);
  /* an option word with no value after it is a wrong word count */
  for (int i = 4; i < objc; ++i)
    if (isUsing(objv[i]) && i == objc - 1) return usage(interp, objv, usageText);
  ErrorRecord rec(KEM_CMD_RELATION, option);
  Kem_Relation *first = Kem_RelationObjGet(interp, objv[2]);
  if (!first) return TCL_ERROR;
  RelationPtr running;
  const Kem_Relation *left = first;
  int remaining = objc - 3;
  Tcl_Obj *const *words = objv + 3;
  while (remaining > 0) {
    Kem_Relation *right = Kem_RelationObjGet(interp, words[0]);
    if (!right) return TCL_ERROR;
    --remaining;
    ++words;
    JoinMapPtr map(Kem_JoinMapNew(0, 0));
    if (Kem_RelationObjParseJoinArgs(interp, &remaining, &words, left, right, map.get(),
                                     rec.get()) != TCL_OK)
      return TCL_ERROR;
    Kem_Relation *result = op(left, right, map.get(), rec.get());
    if (!result) return rec.report(interp);
    running.reset(result);
    left = running.get();
  }
  return relationResult(interp, running.release());
}

/* The indices of the words as attribute names of r (repeats count once). */
Kem_IntVector *namedAttrs(Tcl_Interp *interp, const Kem_Relation *r, int count,
                          Tcl_Obj *const words[]) {
  return Kem_TupleHeadingAttrsFromVect(r->heading, interp, count, words);
}

}  // namespace

/* relation union relation1 relation2 ?relation3 ...?
 * The first relation's tuples, then the new ones of each later relation, in the first's
 * heading order. */
int RelationUnionCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 4) return usage(interp, objv, "relation1 relation2 ?relation3 ...?");
  return foldSetOperator(interp, objc, objv, KEM_OPT_UNION, Kem_RelationUnion);
}

/* relation intersect relation1 relation2 ?relation3 ...? */
int RelationIntersectCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 4) return usage(interp, objv, "relation1 relation2 ?relation3 ...?");
  return foldSetOperator(interp, objc, objv, KEM_OPT_INTERSECT, Kem_RelationIntersect);
}

/* relation minus relation1 relation2 */
int RelationMinusCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 4) return usage(interp, objv, "relation1 relation2");
  return foldSetOperator(interp, objc, objv, KEM_OPT_MINUS, Kem_RelationMinus);
}

/* relation times relation1 relation2 ?relation3 ...?
 * The product; relations that share an attribute name cannot be multiplied. */
int RelationTimesCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 4) return usage(interp, objv, "relation1 relation2 ?relation3 ...?");
  return foldRelations(
      interp, objc, objv,
      [&](const Kem_Relation *left, const Kem_Relation *next, Tcl_Obj *nextWord) -> Kem_Relation * {
        long long size =
            static_cast<long long>(Kem_RelationCardinality(left)) * Kem_RelationCardinality(next);
        if (size > KEM_MAX_CARDINALITY) {
          Tcl_SetObjResult(
              interp, Tcl_ObjPrintf("product of %d and %d tuples is too large",
                                    Kem_RelationCardinality(left), Kem_RelationCardinality(next)));
          Tcl_SetErrorCode(interp, "KEM", "relation", "times", "TOO_LARGE", (char *)nullptr);
          return nullptr;
        }
        Kem_Relation *product = Kem_RelationTimes(left, next);
        if (!product)
          Kem_InterpErrorInfoObj(interp, KEM_CMD_RELATION, KEM_OPT_TIMES, KEM_ERR_DUPLICATE_ATTR,
                                 nextWord);
        return product;
      });
}

/* relation join relation1 relation2 ?-using joinAttrs relation3 ... ? */
int RelationJoinCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  return joinFamily(interp, objc, objv, KEM_OPT_JOIN,
                    "relation1 relation2 ?-using joinAttrs relation3 ... ?", joinOp);
}

/* relation semijoin relation1 relation2 ?-using joinAttrs?
 * The tuples of the last relation that match the ones before it. */
int RelationSemijoinCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  return joinFamily(interp, objc, objv, KEM_OPT_SEMIJOIN, "relation1 relation2 ?-using joinAttrs?",
                    semijoinOp);
}

/* relation semiminus relation1 relation2 ?-using joinAttrs?
 * The tuples of the last relation that match none of the ones before it. */
int RelationSemiminusCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  return joinFamily(interp, objc, objv, KEM_OPT_SEMIMINUS, "relation1 relation2 ?-using joinAttrs?",
                    semiminusOp);
}

/* relation compose relation1 relation2 ?-using joinAttrs?
 * The join without the join attributes. */
int RelationComposeCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  return joinFamily(interp, objc, objv, KEM_OPT_COMPOSE, "relation1 relation2 ?-using joinAttrs?",
                    composeOp);
}

/* relation divide dividend divisor mediator */
int RelationDivideCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 5) return usage(interp, objv, "dividend divisor mediator");
  Kem_Relation *dividend = Kem_RelationObjGet(interp, objv[2]);
  if (!dividend) return TCL_ERROR;
  Kem_Relation *divisor = Kem_RelationObjGet(interp, objv[3]);
  if (!divisor) return TCL_ERROR;
  Kem_Relation *mediator = Kem_RelationObjGet(interp, objv[4]);
  if (!mediator) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_DIVIDE);
  Kem_Relation *quotient = Kem_RelationDivide(dividend, divisor, mediator, rec.get());
  if (!quotient) return rec.report(interp);
  return relationResult(interp, quotient);
}

/* relation project relationValue ?attr ... ?: the heading lists the attributes as named. */
int RelationProjectCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) return usage(interp, objv, "relationValue ?attr ... ?");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  IntVectorPtr attrs(namedAttrs(interp, r, objc - 3, objv + 3));
  if (!attrs) return TCL_ERROR;
  return relationResult(interp, Kem_RelationProject(r, attrs.get()));
}

/* relation eliminate relationValue ?attr ... ?: the others keep the heading's order. */
int RelationEliminateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) return usage(interp, objv, "relationValue ?attr ... ?");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  IntVectorPtr named(namedAttrs(interp, r, objc - 3, objv + 3));
  if (!named) return TCL_ERROR;
  IntVectorPtr kept(Kem_IntVectorSetComplement(named.get(), Kem_RelationDegree(r)));
  return relationResult(interp, Kem_RelationProject(r, kept.get()));
}

/* relation rename relationValue ?oldname newname ... ?
 * Pairs apply in order on a private copy, so a b b c turns a into c. */
int RelationRenameCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 3) return usage(interp, objv, "relationValue ?oldname newname ... ?");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_RENAME);
  if (objc % 2 == 0)
    return rec.set(interp, KEM_ERR_BAD_PAIRS_LIST,
                   "oldname / newname arguments must be given in pairs");
  RelationPtr copy(Kem_RelationDup(r));
  for (int i = 3; i < objc; i += 2) {
    if (!Kem_RelationRenameAttribute(copy.get(), Tcl_GetString(objv[i]), Tcl_GetString(objv[i + 1]),
                                     rec.get()))
      return rec.report(interp);
  }
  return relationResult(interp, copy.release());
}

/* relation group relation newattribute ?attr1 attr2 ...?
 * The named attributes fold into one Relation-typed attribute per group of the others. */
int RelationGroupCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 4) return usage(interp, objv, "relation newattribute ?attr1 attr2 ...?");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_GROUP);
  IndexSet names(Kem_RelationDegree(r), objc - 4);
  for (int i = 4; i < objc; ++i) {
    int index = Kem_TupleHeadingIndexOf(r->heading, Tcl_GetString(objv[i]));
    if (index < 0) return rec.set(interp, KEM_ERR_UNKNOWN_ATTR, objv[i]);
    names.add(index);
  }
  IntVectorPtr grouped(names.release());
  if (Kem_IntVectorSize(grouped.get()) >= Kem_RelationDegree(r))
    return rec.set(interp, KEM_ERR_TOO_MANY_ATTRS,
                   "attempt to group all attributes in the relation");
  {
    kem::HeadingRef nested(Kem_TupleHeadingSubset(r->heading, grouped.get()));
    if (kemCheckNesting(interp, rec.get(), nested.get()) != TCL_OK) return TCL_ERROR;
  }
  int clash = Kem_TupleHeadingIndexOf(r->heading, Tcl_GetString(objv[3]));
  if (clash >= 0 && Kem_IntVectorFind(grouped.get(), clash) == Kem_IntVectorEnd(grouped.get()))
    return rec.set(interp, KEM_ERR_DUPLICATE_ATTR, objv[3]);
  return relationResult(interp, Kem_RelationGroup(r, Tcl_GetString(objv[3]), grouped.get()));
}

namespace {

using Flattener = Kem_Relation *(*)(const Kem_Relation *, const char *, Kem_ErrorInfo *);

/* ungroup and unwrap: a relation and the name of the nested attribute to flatten. */
int flattenCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], const char *usageText,
               int option, Flattener flatten) {
  if (objc != 4) return usage(interp, objv, usageText);
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, option);
  Kem_Relation *result = flatten(r, Tcl_GetString(objv[3]), rec.get());
  if (!result) return rec.report(interp);
  return relationResult(interp, result);
}

}  // namespace

/* relation ungroup relation attribute */
int RelationUngroupCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  return flattenCmd(interp, objc, objv, "relation attribute", KEM_OPT_UNGROUP, Kem_RelationUngroup);
}

/* relation unwrap relationValue attribute */
int RelationUnwrapCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  return flattenCmd(interp, objc, objv, "relationValue attribute", KEM_OPT_UNWRAP,
                    Kem_RelationUnwrap);
}

/* relation wrap relationValue newAttr ?attr attr2 ...?
 * The named attributes move into one new Tuple-typed attribute, appended last. */
int RelationWrapCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 4) return usage(interp, objv, "relationValue newAttr ?attr attr2 ...?");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_WRAP);
  const Kem_TupleHeading *heading = r->heading;
  int count = objc - 4;

  kem::HeadingPtr wrapped(Kem_TupleHeadingNew(count));
  IntVectorPtr listed(Kem_IntVectorNewEmpty(count));
  for (int i = 4; i < objc; ++i) {
    Kem_TupleHeadingIter at = Kem_TupleHeadingFind(heading, Tcl_GetString(objv[i]));
    if (at == Kem_TupleHeadingEnd(heading)) return rec.set(interp, KEM_ERR_UNKNOWN_ATTR, objv[i]);
    if (!Kem_TupleHeadingAppend(heading, at, at + 1, wrapped.get()))
      return rec.set(interp, KEM_ERR_DUPLICATE_ATTR, objv[i]);
    Kem_IntVectorPushBack(listed.get(), static_cast<int>(at - heading->attrs.start));
  }
  if (kemCheckNesting(interp, rec.get(), wrapped.get()) != TCL_OK) return TCL_ERROR;
  IntVectorPtr inner(Kem_IntVectorDup(listed.get()));
  IntVectorPtr kept(Kem_IntVectorSetComplement(listed.get(), Kem_TupleHeadingSize(heading)));

  kem::HeadingPtr outer(Kem_TupleHeadingNew(Kem_IntVectorSize(kept.get()) + 1));
  for (int *k = kept->start; k < kept->finish; ++k)
    Kem_TupleHeadingAppend(heading, heading->attrs.start + *k, heading->attrs.start + *k + 1,
                           outer.get());
  Kem_Attribute *tupleAttr = Kem_AttributeNewTupleType(Tcl_GetString(objv[3]), wrapped.release());
  if (Kem_TupleHeadingPushBack(outer.get(), tupleAttr) == Kem_TupleHeadingEnd(outer.get())) {
    Kem_AttributeDelete(tupleAttr);
    return rec.set(interp, KEM_ERR_DUPLICATE_ATTR, objv[3]);
  }
  Kem_TupleHeading *innerHeading = tupleAttr->heading;
  int keptCount = Kem_IntVectorSize(kept.get());

  RelationPtr result(Kem_RelationNew(outer.release()));
  Kem_RelationReserve(result.get(), Kem_RelationCardinality(r));
  for (Kem_Tuple **t = r->start; t < r->finish; ++t) {
    Kem_Tuple *outerTuple = Kem_TupleNew(result->heading);
    for (int k = 0; k < keptCount; ++k) {
      Tcl_Obj *v = (*t)->values[kept->start[k]];
      Tcl_IncrRefCount(v);
      outerTuple->values[k] = v;
    }
    Kem_Tuple *innerTuple = Kem_TupleSubset(*t, innerHeading, inner.get());
    Tcl_Obj *innerObj = Kem_TupleObjNew(innerTuple);
    Tcl_IncrRefCount(innerObj);
    outerTuple->values[keptCount] = innerObj;
    Kem_RelationAppendUnique(result.get(), outerTuple);
  }
  return relationResult(interp, result.release());
}

/* relation tag relation attrName ?-ascending | -descending sort-attr-list? ?-within attr-list?
 * Numbers the tuples 0, 1, 2, ... in the sort order, restarting within each group. */
int RelationTagCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  static const char *usageText =
      "relation attrName ?-ascending | -descending sort-attr-list? ?-within attr-list?";
  if (objc < 4 || objc > 8 || (objc - 4) % 2 != 0) return usage(interp, objv, usageText);
  struct TagOption {
    const char *name;
    int value;
  };
  static const TagOption optTable[] = {
      {"-ascending", 0}, {"-descending", 1}, {"-within", 2}, {nullptr, 0}};
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_TAG);
  IntVectorPtr order, within;
  for (int i = 4; i < objc; i += 2) {
    int index;
    if (Tcl_GetIndexFromObjStruct(interp, objv[i], optTable, sizeof(TagOption), "tag option", 0,
                                  &index) != TCL_OK)
      return TCL_ERROR;
    int option = optTable[index].value;
    if ((option < 2 && order) || (option == 2 && within))
      return rec.set(interp, KEM_ERR_DUPLICATE_OPTION, objv[i]);
    IntVectorPtr attrs(Kem_TupleHeadingAttrsFromObj(r->heading, interp, objv[i + 1]));
    if (!attrs) return TCL_ERROR;
    if (option == 2) {
      within = std::move(attrs);
    } else {
      if (kem::checkOrderedAttrs(interp, r->heading, attrs.get(), KEM_OPT_TAG) != TCL_OK)
        return TCL_ERROR;
      order.reset(Kem_RelationSort(r, attrs.get(), option));
    }
  }
  if (!order) {
    order.reset(Kem_IntVectorNew(Kem_RelationCardinality(r), 0));
    Kem_IntVectorFillConsecutive(order.get(), 0);
  }
  Kem_Relation *result =
      within
          ? Kem_RelationTagWithin(r, Tcl_GetString(objv[3]), order.get(), within.get(), rec.get())
          : Kem_RelationTag(r, Tcl_GetString(objv[3]), order.get(), rec.get());
  if (!result) return rec.report(interp);
  return relationResult(interp, result);
}

/* relation rank relationValue ?-ascending | -descending? rankAttr newAttr
 * Each tuple's rank is 1 plus the number of tuples whose rank attribute orders before its own;
 * the tuples keep their storage order. */
int RelationRankCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 5 && objc != 6)
    return usage(interp, objv, "relationValue ?-ascending | -descending? rankAttr newAttr");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_RANK);
  Tcl_Obj *rankName = objv[objc - 2];
  Tcl_Obj *newName = objv[objc - 1];
  int rankIndex = Kem_TupleHeadingIndexOf(r->heading, Tcl_GetString(rankName));
  if (rankIndex < 0) return rec.set(interp, KEM_ERR_UNKNOWN_ATTR, rankName);
  const Kem_Attribute *rankAttr = r->heading->attrs.start[rankIndex];
  if (!Kem_AttributeIsOrdered(rankAttr)) return rec.set(interp, KEM_ERR_BAD_RANK_TYPE, rankName);

  kem::HeadingPtr heading(Kem_TupleHeadingExtend(r->heading, 1));
  Kem_Attribute *attr = Kem_AttributeNewTclType(Tcl_GetString(newName), "int");
  if (Kem_TupleHeadingPushBack(heading.get(), attr) == Kem_TupleHeadingEnd(heading.get())) {
    Kem_AttributeDelete(attr);
    return rec.set(interp, KEM_ERR_DUPLICATE_ATTR, newName);
  }
  int descending = 0;
  if (objc == 6 && kem::getOrdering(interp, objv[3], &descending) != TCL_OK) return TCL_ERROR;

  int n = Kem_RelationCardinality(r);
  IntVectorPtr ranks(kemRelationRanks(r, rankIndex, descending));
  int degree = Kem_RelationDegree(r);
  RelationPtr result(Kem_RelationNew(heading.release()));
  Kem_RelationReserve(result.get(), n);
  for (int i = 0; i < n; ++i) {
    Kem_Tuple *tuple = Kem_TupleExtend(r->start[i], result->heading);
    Tcl_Obj *rank = Tcl_NewIntObj(ranks->start[i]);
    Tcl_IncrRefCount(rank);
    tuple->values[degree] = rank;
    Kem_RelationAppendUnique(result.get(), tuple);
  }
  return relationResult(interp, result.release());
}

/* relation tclose relation: the transitive closure of a relation of two attributes of one
 * type. */
int RelationTcloseCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 3) return usage(interp, objv, "relation");
  Kem_Relation *r = Kem_RelationObjGet(interp, objv[2]);
  if (!r) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_TCLOSE);
  if (Kem_RelationDegree(r) != 2) return rec.set(interp, KEM_ERR_DEGREE_TWO, objv[2]);
  if (!Kem_AttributeTypeEqual(r->heading->attrs.start[0], r->heading->attrs.start[1]))
    return rec.set(interp, KEM_ERR_TYPE_MISMATCH, objv[2]);
  return relationResult(interp, Kem_RelationTclose(r));
}

/* relation is relation1 compareop relation2 */
int RelationIsCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 5) return usage(interp, objv, "relation1 compareop relation2");
  struct CompareOp {
    const char *name;
    int (*compare)(const Kem_Relation *, const Kem_Relation *);
  };
  static const CompareOp cmpTable[] = {{"equal", Kem_RelationEqual},
                                       {"==", Kem_RelationEqual},
                                       {"notequal", Kem_RelationNotEqual},
                                       {"!=", Kem_RelationNotEqual},
                                       {"propersubsetof", Kem_RelationProperSubsetOf},
                                       {"<", Kem_RelationProperSubsetOf},
                                       {"propersupersetof", Kem_RelationProperSupersetOf},
                                       {">", Kem_RelationProperSupersetOf},
                                       {"subsetof", Kem_RelationSubsetOf},
                                       {"<=", Kem_RelationSubsetOf},
                                       {"supersetof", Kem_RelationSupersetOf},
                                       {">=", Kem_RelationSupersetOf},
                                       {nullptr, nullptr}};
  Kem_Relation *r1 = Kem_RelationObjGet(interp, objv[2]);
  if (!r1) return TCL_ERROR;
  int index;
  if (Tcl_GetIndexFromObjStruct(interp, objv[3], cmpTable, sizeof(CompareOp), "compareop", 0,
                                &index) != TCL_OK)
    return TCL_ERROR;
  Kem_Relation *r2 = Kem_RelationObjGet(interp, objv[4]);
  if (!r2) return TCL_ERROR;
  int result = cmpTable[index].compare(r1, r2);
  if (result < 0) {
    Kem_InterpErrorInfoObj(interp, KEM_CMD_RELATION, KEM_OPT_IS, KEM_ERR_HEADING_NOT_EQUAL,
                           objv[4]);
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, Tcl_NewBooleanObj(result));
  return TCL_OK;
}
