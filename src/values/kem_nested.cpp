/* kem_nested.cpp: the values of Tuple- and Relation-typed attributes, which are Tcl values of
 * the library's own object types: equality and hash through the tuples and relations they
 * hold, conversion that aligns a value with its attribute's heading, and the text of a value
 * for scripts. */
#include "kem_nested.h"

#include <cstring>

#include "kem_alloc.h"
#include "kem_attribute_int.h"
#include "kem_hash.h"
#include "kem_holders.h"
#include "kem_relationobj.h"
#include "kem_textform.h"
#include "kem_tupleobj.h"
#include "kem_words.h"

namespace {

/* A value that lost its form (it no longer reads as its kind) compares and hashes by text. */
int textEqual(Tcl_Obj *v1, Tcl_Obj *v2) {
  if (v1 == v2) return 1;
  int n1, n2;
  const char *s1 = Tcl_GetStringFromObj(v1, &n1);
  const char *s2 = Tcl_GetStringFromObj(v2, &n2);
  return n1 == n2 && std::memcmp(s1, s2, n1) == 0;
}
unsigned textHash(Tcl_Obj *v) {
  int n;
  const char *s = Tcl_GetStringFromObj(v, &n);
  return kem::hashBytes(s, n);
}

/* A nested tuple whose heading equals the attribute's: returned as it is when its attributes
 * are in the attribute heading's order, else as a reordered copy, so that the text writer can
 * pair the attribute heading's names with the tuple's values by position. */
Tcl_Obj *alignedTupleValue(const Kem_Attribute *attr, Tcl_Obj *value) {
  Kem_Tuple *tuple = Kem_TupleObjTuple(value);
  if (tuple->heading == attr->heading) return value;
  kem::IntVectorPtr order(Kem_TupleHeadingNewOrderMap(attr->heading, tuple->heading));
  if (!order) return value;
  return Kem_TupleObjNew(Kem_TupleDupOrdered(tuple, attr->heading, order.get()));
}

Tcl_Obj *alignedRelationValue(const Kem_Attribute *attr, Tcl_Obj *value) {
  Kem_Relation *relation = Kem_RelationObjRelation(value);
  if (relation->heading == attr->heading) return value;
  kem::IntVectorPtr order(Kem_TupleHeadingNewOrderMap(attr->heading, relation->heading));
  if (!order) return value;
  kem::RelationPtr aligned(Kem_RelationNew(attr->heading));
  Kem_RelationReserve(aligned.get(), Kem_RelationCardinality(relation));
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t)
    Kem_RelationPushBack(aligned.get(), *t, order.get());
  return Kem_RelationObjNew(aligned.release());
}

/* Frees an object that nobody references. */
void freeIfUnused(Tcl_Obj *obj) {
  Tcl_IncrRefCount(obj);
  Tcl_DecrRefCount(obj);
}

bool hasHeading(Tcl_Obj *value, const Tcl_ObjType *type, const Kem_TupleHeading *heading) {
  if (value->typePtr != type) return false;
  const Kem_TupleHeading *own = type == &Kem_TupleObjType ? Kem_TupleObjTuple(value)->heading
                                                          : Kem_RelationObjRelation(value)->heading;
  return own == heading || Kem_TupleHeadingEqual(own, heading);
}

}  // namespace

int kemNestedValueEqual(const Kem_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2) {
  switch (attr->attrType) {
    case Tuple_Type: {
      if (v1 == v2) return 1;
      if (Tcl_ConvertToType(NULL, v1, &Kem_TupleObjType) != TCL_OK ||
          Tcl_ConvertToType(NULL, v2, &Kem_TupleObjType) != TCL_OK) {
        return textEqual(v1, v2);
      }
      return Kem_TupleEqual(Kem_TupleObjTuple(v1), Kem_TupleObjTuple(v2));
    }
    case Relation_Type: {
      if (v1 == v2) return 1;
      if (Tcl_ConvertToType(NULL, v1, &Kem_RelationObjType) != TCL_OK ||
          Tcl_ConvertToType(NULL, v2, &Kem_RelationObjType) != TCL_OK) {
        return textEqual(v1, v2);
      }
      return Kem_RelationEqual(Kem_RelationObjRelation(v1), Kem_RelationObjRelation(v2)) == 1;
    }
    default:
      kemFault("kemNestedValueEqual", "not a nested attribute type");
  }
}

unsigned kemNestedHashValue(const Kem_Attribute *attr, Tcl_Obj *value) {
  switch (attr->attrType) {
    case Tuple_Type:
      if (Tcl_ConvertToType(NULL, value, &Kem_TupleObjType) != TCL_OK) return textHash(value);
      return Kem_TupleHash(Kem_TupleObjTuple(value));
    case Relation_Type:
      if (Tcl_ConvertToType(NULL, value, &Kem_RelationObjType) != TCL_OK) return textHash(value);
      return Kem_RelationHash(Kem_RelationObjRelation(value));
    default:
      kemFault("kemNestedHashValue", "not a nested attribute type");
  }
}

/* Reads a nested value from its text: the name-value list (or body) that the attribute's
 * heading governs; failing that, a whole tuple (or relation) text with an equal heading, the
 * form in which a nested value reaches scripts. */
Tcl_Obj *kemNestedConvertValueToType(Tcl_Interp *interp, const Kem_Attribute *attr, Tcl_Obj *value,
                                     Kem_ErrorInfo *errorInfo) {
  KEM_CHECK(attr->attrType == Tuple_Type || attr->attrType == Relation_Type,
            "kemNestedConvertValueToType", "not a nested attribute type");
  bool isTuple = attr->attrType == Tuple_Type;
  const Tcl_ObjType *type = isTuple ? &Kem_TupleObjType : &Kem_RelationObjType;
  if (hasHeading(value, type, attr->heading))
    return isTuple ? alignedTupleValue(attr, value) : alignedRelationValue(attr, value);

  /* Only a value that nobody holds is converted in place. Converting one that a list or a
   * variable holds would rewrite that holder's text (the nested value's string form becomes the
   * whole tuple text), so such a value is converted through a copy. */
  Tcl_Obj *target = value->refCount > 0 ? Tcl_DuplicateObj(value) : value;
  int rc = isTuple ? Kem_TupleObjConvert(attr->heading, NULL, target, target, NULL)
                   : Kem_RelationObjConvert(attr->heading, NULL, target, target, NULL);
  if (rc == TCL_OK) {
    Tcl_InvalidateStringRep(target);
    return target;
  }
  Tcl_Obj *whole = Tcl_DuplicateObj(value);
  Tcl_Obj *aligned = nullptr;
  if (Tcl_ConvertToType(NULL, whole, type) == TCL_OK && hasHeading(whole, type, attr->heading))
    aligned = isTuple ? alignedTupleValue(attr, whole) : alignedRelationValue(attr, whole);
  if (aligned != whole) freeIfUnused(whole);
  if (aligned) {
    if (target != value) freeIfUnused(target);
    return aligned;
  }
  /* report the reading of the name-value list (or body), the form the type asks for; a
   * caller that wants no report (a nested reading) gets none: reading again at every level of
   * nesting would double the work per level */
  if (interp || errorInfo) {
    if (isTuple)
      Kem_TupleObjConvert(attr->heading, interp, target, target, errorInfo);
    else
      Kem_RelationObjConvert(attr->heading, interp, target, target, errorInfo);
  }
  if (target != value) freeIfUnused(target);
  return nullptr;
}

/* ---- values handed to scripts ------------------------------------------------------------
 * A nested value may list the attributes of its heading, below the top level, in another order
 * than its attribute's heading (the value was made elsewhere, or came through an operand whose
 * heading lists them so). Its own text then shows that order. What scripts receive is aligned
 * at every depth, so that a value reads the same however its relation was made. */

namespace {

Tcl_Obj *alignedValue(const Kem_Attribute *attr, Tcl_Obj *value);

/* The tuple on heading h (equal to its own; order maps h from it, or is null when both list
 * their attributes alike) with every value aligned at every depth: the tuple itself when it is
 * on h and nothing moves, else a new tuple on h. */
Kem_Tuple *alignedTuple(Kem_TupleHeading *h, Kem_Tuple *tuple, const Kem_IntVector *order) {
  int n = Kem_TupleHeadingSize(h);
  Kem_Tuple *copy = order ? Kem_TupleDupOrdered(tuple, h, order) : nullptr;
  for (int i = 0; i < n; ++i) {
    Tcl_Obj *v = tuple->values[order ? order->start[i] : i];
    Tcl_Obj *aligned = alignedValue(h->attrs.start[i], v);
    if (aligned == v) continue;
    if (!copy) {
      copy = Kem_TupleNew(h);
      Kem_TupleCopyValues(tuple->values, tuple->values + n, copy->values);
    }
    Kem_TupleStoreValue(copy, i, aligned);
  }
  return copy ? copy : tuple;
}

/* The order map from a heading equal to h onto h, or null when it lists the attributes alike. */
Kem_IntVector *orderOnto(const Kem_TupleHeading *h, const Kem_TupleHeading *own) {
  return own == h ? nullptr : Kem_TupleHeadingNewOrderMap(h, own);
}

Tcl_Obj *alignedValue(const Kem_Attribute *attr, Tcl_Obj *value) {
  switch (attr->attrType) {
    case Tuple_Type: {
      if (!hasHeading(value, &Kem_TupleObjType, attr->heading)) return value;
      Kem_Tuple *tuple = Kem_TupleObjTuple(value);
      kem::IntVectorPtr order(orderOnto(attr->heading, tuple->heading));
      Kem_Tuple *aligned = alignedTuple(attr->heading, tuple, order.get());
      return aligned == tuple ? value : Kem_TupleObjNew(aligned);
    }
    case Relation_Type: {
      if (!hasHeading(value, &Kem_RelationObjType, attr->heading)) return value;
      Kem_Relation *relation = Kem_RelationObjRelation(value);
      kem::IntVectorPtr order(orderOnto(attr->heading, relation->heading));
      int n = Kem_RelationCardinality(relation);
      /* the copy, on the attribute's heading, is made at the first tuple that moves; the
       * tuples before it are taken over as they are (they stay distinct) */
      kem::RelationPtr copy;
      for (int k = 0; k < n; ++k) {
        Kem_Tuple *t = relation->start[k];
        Kem_Tuple *aligned = alignedTuple(attr->heading, t, order.get());
        if (aligned == t && !copy) continue;
        if (!copy) {
          copy.reset(Kem_RelationNew(attr->heading));
          Kem_RelationReserve(copy.get(), n);
          for (int j = 0; j < k; ++j)
            Kem_RelationAppendUnique(copy.get(),
                                     Kem_TupleExtend(relation->start[j], attr->heading));
        }
        Kem_RelationAppendUnique(copy.get(),
                                 aligned == t ? Kem_TupleExtend(t, attr->heading) : aligned);
      }
      return copy ? Kem_RelationObjNew(copy.release()) : value;
    }
    default:
      return value;
  }
}

}  // namespace

Tcl_Obj *kemNestedValueForScript(const Kem_Attribute *attr, Tcl_Obj *value) {
  if (attr->attrType == Tcl_Type) return value;
  return alignedValue(attr, value);
}

Kem_Tuple *kemNestedTupleForScript(Kem_Tuple *tuple) {
  return alignedTuple(tuple->heading, tuple, nullptr);
}

Tcl_Obj *kemNestedValueObj(Tcl_Interp *interp, const Kem_Attribute *attr, Tcl_Obj *value) {
  switch (attr->attrType) {
    case Tuple_Type: {
      if (Tcl_ConvertToType(NULL, value, &Kem_TupleObjType) != TCL_OK) return nullptr;
      return kemTupleTextObj(interp, Kem_TupleObjTuple(value), false);
    }
    case Relation_Type: {
      if (Tcl_ConvertToType(NULL, value, &Kem_RelationObjType) != TCL_OK) return nullptr;
      return kemRelationTextObj(interp, Kem_RelationObjRelation(value), false);
    }
    default:
      kemFault("kemNestedValueObj", "not a nested attribute type");
  }
}

/* ---- registration ------------------------------------------------------------------------- */

namespace {

const KemNestedKinds nestedKinds = {kemNestedValueEqual, kemNestedHashValue,
                                    kemNestedConvertValueToType, kemNestedValueObj};

/* When the library is loaded: the attribute unit and the reading of words, below this unit,
 * learn what nested values do and which values are the library's own. */
const bool registered = [] {
  kemAttributeSetNestedKinds(&nestedKinds);
  kemWordsReadThroughCopy(&Kem_TupleObjType);
  kemWordsReadThroughCopy(&Kem_RelationObjType);
  return true;
}();

}  // namespace
