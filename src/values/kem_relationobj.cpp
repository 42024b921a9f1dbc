/* kem_relationobj.cpp: the "Relation" object type, the helpers that fill relations from script
 * values, and the reader of the join attributes ("-using" or the common attributes). */
#include "kem_relationobj.h"

#include <cstring>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_relation_int.h"
#include "kem_tupleobj.h"
#include "kem_utils_int.h"
#include "kem_words.h"

static void FreeRelationInternalRep(Tcl_Obj *obj);
static void DupRelationInternalRep(Tcl_Obj *src, Tcl_Obj *dup);
static void UpdateStringOfRelation(Tcl_Obj *obj);
static int SetRelationFromAny(Tcl_Interp *interp, Tcl_Obj *obj);

const Tcl_ObjType Kem_RelationObjType = {kem_relationTypeName, FreeRelationInternalRep,
                                         DupRelationInternalRep, UpdateStringOfRelation,
                                         SetRelationFromAny};

namespace {

// Makes relation the internal form of obj, which owns it from here on. The string form is left
// alone: a converted value keeps the text it was read from, and Kem_RelationObjNew drops the
// string itself.
void installRelation(Tcl_Obj *obj, Kem_Relation *relation) {
  // The old form has to go first, since its free procedure reads the internal fields that the next
  // line overwrites.
  if (obj->typePtr && obj->typePtr->freeIntRepProc) obj->typePtr->freeIntRepProc(obj);
  obj->internalRep.otherValuePtr = relation;
  obj->typePtr = &Kem_RelationObjType;
  // Balanced by the -1 in FreeRelationInternalRep; DupRelationInternalRep, which sets the type
  // without coming through here, adds its own.
  kemCountValue(1);
}

}  // namespace

/* ---- the object type --------------------------------------------------------------------- */

static void FreeRelationInternalRep(Tcl_Obj *obj) {
  Kem_RelationDelete(Kem_RelationObjRelation(obj));
  obj->internalRep.otherValuePtr = nullptr;
  obj->typePtr = nullptr;
  kemCountValue(-1);
}

static void DupRelationInternalRep(Tcl_Obj *src, Tcl_Obj *dup) {
  KEM_CHECK(src->typePtr == &Kem_RelationObjType, "DupRelationInternalRep",
            "source is not a relation");
  // The copy needs a relation of its own: each object's free procedure deletes the relation it
  // points to, so a shared pointer would be deleted twice.
  dup->internalRep.otherValuePtr = Kem_RelationDup(Kem_RelationObjRelation(src));
  dup->typePtr = &Kem_RelationObjType;
  kemCountValue(1);
}

static void UpdateStringOfRelation(Tcl_Obj *obj) {
  char *text = Kem_RelationStringOf(Kem_RelationObjRelation(obj));
  // The buffer comes from Tcl_Alloc in writeText, as Tcl requires of a string it will later free
  // itself. A text too long for Tcl panics in Kem_RelationStringOf, so text is not null here.
  obj->bytes = text;
  obj->length = static_cast<int>(std::strlen(text));
}

// Reads a two-element list of heading and body. In "{A int} {{A 1} {A 2}}" the heading is "A int"
// and the body holds two tuples, which are read against that heading.
static int SetRelationFromAny(Tcl_Interp *interp, Tcl_Obj *obj) {
  int count;
  Tcl_Obj **elems;
  if (Tcl_ListObjGetElements(interp, obj, &count, &elems) != TCL_OK) return TCL_ERROR;
  kem::ErrorRecord rec(KEM_CMD_SETFROMANY, KEM_OPT_NONE);
  if (count != 2) return kemReportErrorObj(interp, rec.get(), KEM_ERR_FORMAT_ERR, obj);
  // elems points into the list form of obj, which installRelation frees once the relation is
  // ready; these references keep both words alive until the return.
  kem::ObjRef headingObj(elems[0]), bodyObj(elems[1]);
  Kem_TupleHeading *heading = Kem_TupleHeadingNewFromObj(interp, headingObj.get(), rec.get());
  if (!heading) return TCL_ERROR;
  return Kem_RelationObjConvert(heading, interp, bodyObj.get(), obj, rec.get());
}

Tcl_Obj *Kem_RelationObjNew(Kem_Relation *relation) {
  Tcl_Obj *obj = Tcl_NewObj();
  // A new Tcl object starts with a valid string. Unless it is dropped, Tcl would go on returning
  // it and would not call UpdateStringOfRelation.
  Tcl_InvalidateStringRep(obj);
  installRelation(obj, relation);
  return obj;
}

// The relation still belongs to obj: the pointer is good only until obj is freed or converted to
// another type.
Kem_Relation *Kem_RelationObjGet(Tcl_Interp *interp, Tcl_Obj *obj) {
  if (Tcl_ConvertToType(interp, obj, &Kem_RelationObjType) != TCL_OK) return nullptr;
  return Kem_RelationObjRelation(obj);
}

int Kem_RelationObjConvert(Kem_TupleHeading *heading, Tcl_Interp *interp, Tcl_Obj *bodyObj,
                           Tcl_Obj *dstObj, Kem_ErrorInfo *errorInfo) {
  // Made before anything can fail, so that each error return deletes the relation and lets go of
  // the heading with it.
  kem::RelationPtr relation(Kem_RelationNew(heading));
  kem::ListWords elems; /* a word that is a tuple or relation keeps its form */
  if (elems.read(interp, bodyObj) != TCL_OK) return TCL_ERROR;
  Kem_RelationReserve(relation.get(), elems.size());
  int at = kem::appendMade(relation.get(), elems.size(), interp, errorInfo,
                           [&elems](int i, Kem_Tuple *tuple, Tcl_Interp *ip, Kem_ErrorInfo *ei) {
                             return Kem_TupleSetFromObj(tuple, ip, elems[i], ei);
                           });
  // -2 means that the failure is already reported; an index of zero or more is the word to report
  // as a duplicate.
  if (at == -2) return TCL_ERROR;
  if (at >= 0) return kemReportErrorObj(interp, errorInfo, KEM_ERR_DUPLICATE_TUPLE, elems[at]);
  // Nothing can fail after this, so dstObj, which may be the very object being converted, keeps
  // its old form on every error.
  installRelation(dstObj, relation.release());
  return TCL_OK;
}

/* ---- filling relations ------------------------------------------------------------------- */

int Kem_RelationInsertTupleValue(Kem_Relation *relation, Tcl_Interp *interp, Tcl_Obj *tupleValue,
                                 Kem_ErrorInfo *errorInfo) {
  kem::TuplePtr tuple(Kem_TupleNew(relation->heading));
  if (Kem_TupleSetFromObj(tuple.get(), interp, tupleValue, errorInfo) != TCL_OK) return TCL_ERROR;
  // The tuple was made on the relation's own heading, so its values already stand in order and no
  // order map is needed.
  if (!Kem_RelationPushBack(relation, tuple.release(), nullptr))
    return kemReportErrorObj(interp, errorInfo, KEM_ERR_DUPLICATE_TUPLE, tupleValue);
  return TCL_OK;
}

int Kem_RelationInsertTupleObj(Kem_Relation *relation, Tcl_Interp *interp, Tcl_Obj *tupleObj,
                               Kem_ErrorInfo *errorInfo) {
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, tupleObj);
  if (!tuple) return TCL_ERROR;
  // The tuple may list the same attributes in another order, say B A against the relation's A B;
  // the map lets the push match them up.
  kem::IntVectorPtr order(Kem_TupleHeadingNewOrderMap(relation->heading, tuple->heading));
  if (!Kem_RelationPushBack(relation, tuple, order.get()))
    return kemReportErrorObj(interp, errorInfo, KEM_ERR_DUPLICATE_TUPLE, tupleObj);
  return TCL_OK;
}

int Kem_RelationUpdateTupleObj(Kem_Relation *relation, Kem_RelationIter pos, Tcl_Interp *interp,
                               Tcl_Obj *tupleObj, Kem_ErrorInfo *errorInfo) {
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, tupleObj);
  if (!tuple) return TCL_ERROR;
  kem::IntVectorPtr order(Kem_TupleHeadingNewOrderMap(relation->heading, tuple->heading));
  // Fails when the new tuple would duplicate another one in the relation.
  if (!Kem_RelationUpdate(relation, pos, tuple, order.get()))
    return kemReportErrorObj(interp, errorInfo, KEM_ERR_DUPLICATE_TUPLE, tupleObj);
  return TCL_OK;
}

/* ---- join attributes --------------------------------------------------------------------- */

int Kem_RelationObjParseJoinArgs(Tcl_Interp *interp, int *objcPtr, Tcl_Obj *const **objvPtr,
                                 const Kem_Relation *r1, const Kem_Relation *r2, Kem_JoinMap *map,
                                 Kem_ErrorInfo *errorInfo) {
  // A lone "-using" with no word after it is not taken as the option: the common attributes are
  // used and the word stays in objv for the caller.
  if (*objcPtr < 2 || std::strcmp(Tcl_GetString((*objvPtr)[0]), "-using") != 0) {
    Kem_TupleHeadingCommonAttributes(r1->heading, r2->heading, map);
    return TCL_OK;
  }
  Tcl_Obj *listObj = (*objvPtr)[1];
  kem::ListWords names;
  if (names.read(interp, listObj) != TCL_OK) return TCL_ERROR;
  if (names.size() % 2 != 0)
    return kemReportErrorObj(interp, errorInfo, KEM_ERR_BAD_PAIRS_LIST, listObj);
  // Names alternate between the relations: "A X B Y" has size 4, reserves 2 mappings and joins A
  // of r1 with X of r2, then B with Y. An empty list passes and maps nothing.
  Kem_JoinMapAttrReserve(map, names.size() / 2);
  for (int i = 0; i < names.size(); i += 2) {
    int a1 = Kem_TupleHeadingIndexOf(r1->heading, Tcl_GetString(names[i]));
    if (a1 < 0) return kemReportErrorObj(interp, errorInfo, KEM_ERR_UNKNOWN_ATTR, names[i]);
    int a2 = Kem_TupleHeadingIndexOf(r2->heading, Tcl_GetString(names[i + 1]));
    if (a2 < 0) return kemReportErrorObj(interp, errorInfo, KEM_ERR_UNKNOWN_ATTR, names[i + 1]);
    /* each attribute may be joined once on each side, and only with one of its own type */
    if (Kem_JoinMapFindAttr(map, 0, a1) >= 0)
      return kemReportErrorObj(interp, errorInfo, KEM_ERR_DUPLICATE_ATTR, names[i]);
    // The second side is searched here: for "A X B X" the second pair finds X's index already in
    // m[1] and is refused.
    for (Kem_MapElement *e = map->attrMappings.start; e < map->attrMappings.finish; ++e)
      if (e->m[1] == a2)
        return kemReportErrorObj(interp, errorInfo, KEM_ERR_DUPLICATE_ATTR, names[i + 1]);
    if (!Kem_AttributeTypeEqual(r1->heading->attrs.start[a1], r2->heading->attrs.start[a2]))
      return kemReportErrorObj(interp, errorInfo, KEM_ERR_TYPE_MISMATCH, names[i]);
    // Pairs are added as they pass, so an error in a later pair leaves the earlier ones in map,
    // while objc and objv, moved only after the loop, are unchanged.
    Kem_JoinMapAddAttrMapping(map, a1, a2);
  }
  *objcPtr -= 2;
  *objvPtr += 2;
  return TCL_OK;
}
