/* kem_relation_restructure.cpp: operators that change a relation's shape: group, ungroup,
 * unwrap, tag (whole or within groups) and transitive closure. */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_relation.h"
#include "kem_relation_int.h"
#include "kem_relationobj.h"
#include "kem_tupleobj.h"

using kem::HeadingPtr;
using kem::IntVectorPtr;
using kem::RelationPtr;

/* ---- group -------------------------------------------------------------------------------
 * Groups come out in the order in which each group's first tuple occurs in the source. */

Kem_Relation *Kem_RelationGroup(const Kem_Relation *relation, const char *newAttrName,
                                Kem_IntVector *attrs) {
  const Kem_TupleHeading *source = relation->heading;
  IntVectorPtr kept(Kem_IntVectorSetComplement(attrs, Kem_TupleHeadingSize(source)));
  kem::HeadingRef nested(Kem_TupleHeadingSubset(source, attrs));

  Kem_TupleHeading *heading = Kem_TupleHeadingNew(Kem_IntVectorSize(kept.get()) + 1);
  for (int *k = kept->start; k < kept->finish; ++k)
    Kem_TupleHeadingAppend(source, source->attrs.start + *k, source->attrs.start + *k + 1, heading);
  Kem_Attribute *groupAttr = Kem_AttributeNewRelationType(newAttrName, nested.get());
  if (Kem_TupleHeadingPushBack(heading, groupAttr) == Kem_TupleHeadingEnd(heading))
    kemFault("Kem_RelationGroup", "new attribute name clashes with a kept attribute");
  Kem_Relation *result = Kem_RelationNew(heading);

  kem::KeyIndex index(relation, kept.get());
  const Kem_IntVector *groups = index.groups();
  Kem_RelationReserve(result, Kem_IntVectorSize(groups));
  int keptCount = Kem_IntVectorSize(kept.get());
  for (int *g = groups->start; g < groups->finish; ++g) {
    Kem_Tuple *first = relation->start[*g];
    Kem_Tuple *tuple = Kem_TupleNew(heading);
    for (int k = 0; k < keptCount; ++k) {
      Tcl_Obj *v = first->values[kept->start[k]];
      Tcl_IncrRefCount(v);
      tuple->values[k] = v;
    }
    Kem_Relation *members = Kem_RelationNew(nested.get());
    Kem_RelationReserve(members, index.chainLength(*g));
    for (int o = *g; o >= 0; o = index.next(o))
      Kem_RelationAppendUnique(members, Kem_TupleSubset(relation->start[o], nested.get(), attrs));
    Tcl_Obj *membersObj = Kem_RelationObjNew(members);
    Tcl_IncrRefCount(membersObj);
    tuple->values[keptCount] = membersObj;
    Kem_RelationAppendUnique(result, tuple);
  }
  return result;
}

/* ---- ungroup and unwrap ---------------------------------------------------------------------
 * Both replace a nested attribute by the attributes of its heading, appended after the others. */

namespace {

struct Flattening {
  int at;                    /* index of the nested attribute in the source */
  Kem_TupleHeading *heading; /* the result heading */
};

bool flattenHeading(const Kem_Relation *relation, const char *name, Kem_AttributeKind kind,
                    Kem_ErrorInfo *errorInfo, Flattening *out) {
  const Kem_TupleHeading *source = relation->heading;
  Kem_TupleHeadingIter at = Kem_TupleHeadingFind(source, name);
  if (at == Kem_TupleHeadingEnd(source)) {
    Kem_ErrorInfoSetError(errorInfo, KEM_ERR_UNKNOWN_ATTR, name);
    return false;
  }
  if ((*at)->attrType != kind) {
    Kem_ErrorInfoSetError(
        errorInfo, kind == Relation_Type ? KEM_ERR_NOT_A_RELATION : KEM_ERR_NOT_A_TUPLE, name);
    return false;
  }
  const Kem_TupleHeading *nested = (*at)->heading;
  HeadingPtr heading(
      Kem_TupleHeadingNew(Kem_TupleHeadingSize(source) - 1 + Kem_TupleHeadingSize(nested)));
  Kem_TupleHeadingAppend(source, source->attrs.start, at, heading.get());
  Kem_TupleHeadingAppend(source, at + 1, source->attrs.finish, heading.get());
  if (!Kem_TupleHeadingAppend(nested, nested->attrs.start, nested->attrs.finish, heading.get())) {
    Kem_ErrorInfoSetError(
        errorInfo, KEM_ERR_DUPLICATE_ATTR,
        kind == Relation_Type ? "while ungrouping relation" : "while unwrapping tuple");
    return false;
  }
  out->at = static_cast<int>(at - source->attrs.start);
  out->heading = heading.release();
  return true;
}

/* A new tuple: the outer values but the one at `at`, then the nested tuple's values. */
Kem_Tuple *flatTuple(Kem_TupleHeading *heading, const Kem_Tuple *outer, int at,
                     const Kem_Tuple *inner) {
  Kem_Tuple *tuple = Kem_TupleNew(heading);
  int degree = Kem_TupleDegree(outer);
  Tcl_Obj **out = tuple->values;
  out += Kem_TupleCopyValues(outer->values, outer->values + at, out);
  out += Kem_TupleCopyValues(outer->values + at + 1, outer->values + degree, out);
  Kem_TupleCopyValues(inner->values, inner->values + Kem_TupleDegree(inner), out);
  return tuple;
}

/* The nested tuple in the attribute's heading order. */
Kem_Tuple *orderedInner(const Kem_Attribute *attr, Kem_Tuple *inner, kem::TuplePtr &copy) {
  if (inner->heading == attr->heading) return inner;
  IntVectorPtr order(Kem_TupleHeadingNewOrderMap(attr->heading, inner->heading));
  if (!order) return inner;
  copy.reset(Kem_TupleDupOrdered(inner, attr->heading, order.get()));
  return copy.get();
}

/* Whether no two tuples of the relation agree on every attribute but the one at `at`. Then
 * flattening that attribute cannot make two equal tuples: each tuple's own flattened tuples
 * differ in what they take from the nested value, and those of two tuples in the rest. */
bool uniqueButFor(const Kem_Relation *relation, int at) {
  int degree = Kem_TupleHeadingSize(relation->heading);
  IntVectorPtr rest(Kem_IntVectorNewEmpty(degree));
  for (int i = 0; i < degree; ++i)
    if (i != at) Kem_IntVectorPushBack(rest.get(), i);
  kem::KeyIndex index(relation, rest.get(), false);
  return Kem_IntVectorSize(index.groups()) == Kem_RelationCardinality(relation);
}

}  // namespace

Kem_Relation *Kem_RelationUngroup(const Kem_Relation *relation, const char *attrName,
                                  Kem_ErrorInfo *errorInfo) {
  Flattening flat;
  if (!flattenHeading(relation, attrName, Relation_Type, errorInfo, &flat)) return nullptr;
  const Kem_Attribute *attr = relation->heading->attrs.start[flat.at];
  RelationPtr result(Kem_RelationNew(flat.heading));
  /* as group leaves them, the other attributes mostly tell the tuples apart: then no tuple of
   * the result needs looking up while it is built */
  bool unique = uniqueButFor(relation, flat.at);
  /* The nested tuples mostly share their values with tuples elsewhere, far apart in memory:
   * they are listed first, with their outer tuples, so that the pass that copies their values
   * can fetch those of the tuples a little ahead across the nested relations' bounds. */
  struct Member {
    Kem_Tuple *outer, *inner;
    const Kem_IntVector *order;
  };
  std::vector<Member> members;
  std::vector<IntVectorPtr> orders;
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t) {
    Tcl_Obj *value = (*t)->values[flat.at];
    if (Tcl_ConvertToType(nullptr, value, &Kem_RelationObjType) != TCL_OK) {
      Kem_ErrorInfoSetErrorObj(errorInfo, KEM_ERR_FORMAT_ERR, value);
      return nullptr;
    }
    const Kem_Relation *nested = Kem_RelationObjRelation(value);
    const Kem_IntVector *order = nullptr;
    if (nested->heading != attr->heading) {
      orders.emplace_back(Kem_TupleHeadingNewOrderMap(attr->heading, nested->heading));
      order = orders.back().get();
    }
    for (Kem_Tuple **n = nested->start; n < nested->finish; ++n)
      members.push_back(Member{*t, *n, order});
  }
  Kem_RelationReserve(result.get(), static_cast<int>(members.size()));
  constexpr size_t kRecordsAhead = 16, kValuesAhead = 8;
  for (size_t i = 0; i < members.size(); ++i) {
    if (i + kRecordsAhead < members.size()) __builtin_prefetch(members[i + kRecordsAhead].inner);
    if (i + kValuesAhead < members.size()) {
      const Kem_Tuple *ahead = members[i + kValuesAhead].inner;
      for (int v = 0, d = Kem_TupleDegree(ahead); v < d; ++v) __builtin_prefetch(ahead->values[v]);
    }
    kem::TuplePtr copy;
    Kem_Tuple *inner = members[i].inner;
    if (members[i].order) {
      copy.reset(Kem_TupleDupOrdered(inner, attr->heading, members[i].order));
      inner = copy.get();
    }
    Kem_Tuple *flattened = flatTuple(flat.heading, members[i].outer, flat.at, inner);
    if (unique)
      Kem_RelationAppendUnique(result.get(), flattened);
    else
      Kem_RelationPushBack(result.get(), flattened, nullptr);
  }
  return result.release();
}

Kem_Relation *Kem_RelationUnwrap(const Kem_Relation *relation, const char *attrName,
                                 Kem_ErrorInfo *errorInfo) {
  Flattening flat;
  if (!flattenHeading(relation, attrName, Tuple_Type, errorInfo, &flat)) return nullptr;
  const Kem_Attribute *attr = relation->heading->attrs.start[flat.at];
  RelationPtr result(Kem_RelationNew(flat.heading));
  Kem_RelationReserve(result.get(), Kem_RelationCardinality(relation));
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t) {
    Tcl_Obj *value = (*t)->values[flat.at];
    if (Tcl_ConvertToType(nullptr, value, &Kem_TupleObjType) != TCL_OK) {
      Kem_ErrorInfoSetErrorObj(errorInfo, KEM_ERR_FORMAT_ERR, value);
      return nullptr;
    }
    kem::TuplePtr copy;
    Kem_Tuple *inner = orderedInner(attr, Kem_TupleObjTuple(value), copy);
    /* distinct tuples unwrap to distinct tuples (equal ones would have had equal nested
     * tuples, and so been equal) */
    Kem_RelationAppendUnique(result.get(), flatTuple(flat.heading, *t, flat.at, inner));
  }
  return result.release();
}

/* ---- tag ---------------------------------------------------------------------------------- */

namespace {

/* The source heading followed by an int attribute named tagName; null with DUPLICATE_ATTR. */
Kem_TupleHeading *taggedHeading(const Kem_Relation *relation, const char *tagName,
                                Kem_ErrorInfo *errorInfo) {
  HeadingPtr heading(Kem_TupleHeadingExtend(relation->heading, 1));
  Kem_Attribute *tag = Kem_AttributeNewTclType(tagName, "int");
  if (Kem_TupleHeadingPushBack(heading.get(), tag) == Kem_TupleHeadingEnd(heading.get())) {
    Kem_AttributeDelete(tag);
    Kem_ErrorInfoSetError(errorInfo, KEM_ERR_DUPLICATE_ATTR, tagName);
    return nullptr;
  }
  return heading.release();
}

void appendTagged(Kem_Relation *result, const Kem_Tuple *source, int tag) {
  Kem_Tuple *tuple = Kem_TupleExtend(source, result->heading);
  Tcl_Obj *value = Tcl_NewIntObj(tag);
  Tcl_IncrRefCount(value);
  tuple->values[Kem_TupleDegree(source)] = value;
  Kem_RelationAppendUnique(result, tuple);
}

}  // namespace

Kem_Relation *Kem_RelationTag(const Kem_Relation *relation, const char *tagName,
                              const Kem_IntVector *order, Kem_ErrorInfo *errorInfo) {
  Kem_TupleHeading *heading = taggedHeading(relation, tagName, errorInfo);
  if (!heading) return nullptr;
  Kem_Relation *result = Kem_RelationNew(heading);
  Kem_RelationReserve(result, Kem_IntVectorSize(order));
  int k = 0;
  for (int *o = order->start; o < order->finish; ++o)
    appendTagged(result, relation->start[*o], k++);
  return result;
}

Kem_Relation *Kem_RelationTagWithin(const Kem_Relation *relation, const char *tagName,
                                    const Kem_IntVector *order, Kem_IntVector *within,
                                    Kem_ErrorInfo *errorInfo) {
  Kem_TupleHeading *heading = taggedHeading(relation, tagName, errorInfo);
  if (!heading) return nullptr;
  Kem_Relation *result = Kem_RelationNew(heading);
  Kem_RelationReserve(result, Kem_IntVectorSize(order));
  Tcl_HashTable counters;
  Tcl_InitCustomHashTable(&counters, TCL_CUSTOM_PTR_KEYS, &tupleAttrHashType);
  for (int *o = order->start; o < order->finish; ++o) {
    Kem_Tuple *source = relation->start[*o];
    Kem_TupleAttrKey key{source, within};
    int isNew;
    Tcl_HashEntry *entry = Tcl_CreateHashEntry(&counters, reinterpret_cast<char *>(&key), &isNew);
    auto count = reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry));
    appendTagged(result, source, static_cast<int>(count));
    Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(count + 1));
  }
  Tcl_DeleteHashTable(&counters);
  return result;
}

/* ---- transitive closure ---------------------------------------------------------------------
 * Nodes are numbered in order of first appearance (first value, then second, tuple by tuple;
 * values with equal strings are one node). Each node's successors are searched once from it,
 * so memory follows the graph and the result, not the square of the node count. The result
 * lists the pairs ordered by the first node's number, then the second's. */

Kem_Relation *Kem_RelationTclose(const Kem_Relation *relation) {
  int m = Kem_RelationCardinality(relation);
  Tcl_HashTable numbers;
  Tcl_InitObjHashTable(&numbers);
  kem::PtrVectorPtr nodes(Kem_PtrVectorNew(2 * m));
  IntVectorPtr edgeFrom(Kem_IntVectorNewEmpty(m)), edgeTo(Kem_IntVectorNewEmpty(m));
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t) {
    int ends[2];
    for (int side = 0; side < 2; ++side) {
      Tcl_Obj *value = (*t)->values[side];
      int isNew;
      Tcl_HashEntry *entry = Tcl_CreateHashEntry(&numbers, reinterpret_cast<char *>(value), &isNew);
      if (isNew) {
        Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(
                                    static_cast<intptr_t>(Kem_PtrVectorSize(nodes.get()))));
        Kem_PtrVectorPushBack(nodes.get(), value);
      }
      ends[side] = static_cast<int>(reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry)));
    }
    Kem_IntVectorPushBack(edgeFrom.get(), ends[0]);
    Kem_IntVectorPushBack(edgeTo.get(), ends[1]);
  }
  Tcl_DeleteHashTable(&numbers);
  int n = Kem_PtrVectorSize(nodes.get());

  /* adjacency in compressed rows: the successors of node i are succ[first[i] .. first[i+1]) */
  IntVectorPtr first(Kem_IntVectorNew(n + 1, 0));
  for (int e = 0; e < m; ++e) ++first->start[edgeFrom->start[e] + 1];
  for (int i = 0; i < n; ++i) first->start[i + 1] += first->start[i];
  IntVectorPtr succ(Kem_IntVectorNew(m, 0));
  IntVectorPtr fill(Kem_IntVectorDup(first.get()));
  for (int e = 0; e < m; ++e) succ->start[fill->start[edgeFrom->start[e]]++] = edgeTo->start[e];

  Kem_Relation *result = Kem_RelationNew(relation->heading);
  Kem_RelationReserve(result, m);
  IntVectorPtr seen(Kem_IntVectorNew(n, -1)); /* seen[j] == i: j is reachable from i */
  IntVectorPtr reached(Kem_IntVectorNewEmpty(16));
  for (int i = 0; i < n; ++i) {
    reached->finish = reached->start;
    for (int s = first->start[i]; s < first->start[i + 1]; ++s) {
      int j = succ->start[s];
      if (seen->start[j] != i) {
        seen->start[j] = i;
        Kem_IntVectorPushBack(reached.get(), j);
      }
    }
    for (int k = 0; k < Kem_IntVectorSize(reached.get()); ++k) {
      int j = reached->start[k];
      for (int s = first->start[j]; s < first->start[j + 1]; ++s) {
        int next = succ->start[s];
        if (seen->start[next] != i) {
          seen->start[next] = i;
          Kem_IntVectorPushBack(reached.get(), next);
        }
      }
    }
    std::sort(reached->start, reached->finish);
    for (int *j = reached->start; j < reached->finish; ++j) {
      Kem_Tuple *tuple = Kem_TupleNew(relation->heading);
      Tcl_Obj *from = static_cast<Tcl_Obj *>(nodes->start[i]);
      Tcl_Obj *to = static_cast<Tcl_Obj *>(nodes->start[*j]);
      Tcl_IncrRefCount(from);
      Tcl_IncrRefCount(to);
      tuple->values[0] = from;
      tuple->values[1] = to;
      Kem_RelationPushBack(result, tuple, nullptr);
    }
  }
  return result;
}
