/* kem_relationcmd_summarize.cpp: extend, summarize and summarizeby: new attributes computed by
 * Tcl expressions, once per tuple or once per group of tuples. */
#include <memory>
#include <vector>

#include "kem_command.h"
#include "kem_holders.h"
#include "kem_predicate.h"
#include "kem_relation_int.h"
#include "kem_relationcmd_int.h"
#include "kem_relationobj.h"
#include "kem_tupleobj.h"
#include "kem_words.h"

using kem::ErrorRecord;
using kem::IntVectorPtr;
using kem::JoinMapPtr;
using kem::ObjRef;
using kem::RelationPtr;
using kem::relationResult;
using kem::TupleSnapshot;
using kem::usage;

namespace {

/* summarize and summarizeby share one usage text, although summarizeby's second word is a list
 * of attribute names */
const char summarizeUsage[] =
    "relationValue perRelation relationVarName ?attr1 type1 expr1 ... attrN typeN exprN?";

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

/* Fills the values after the first `carried` slots of tuple from the expressions, or with
 * computed, from the values given for them. */
int computeValues(Tcl_Interp *interp, ErrorRecord &rec, Kem_Tuple *tuple, int carried, int count,
                  Tcl_Obj *const triples[], Tcl_Obj *const *computed = nullptr) {
  for (int i = 0; i < count; i += 3) {
    int slot = carried + i / 3;
    Tcl_Obj *value; /* comes with a reference of ours */
    if (computed) {
      value = computed[i / 3];
      Tcl_IncrRefCount(value);
    } else if (kemExprObj(interp, triples[i + 2], &value) != TCL_OK) {
      return TCL_ERROR;
    }
    Tcl_Obj *converted = Kem_AttributeConvertValueToType(interp, tuple->heading->attrs.start[slot],
                                                         value, rec.get());
    if (converted) {
      Tcl_IncrRefCount(converted);
      tuple->values[slot] = converted;
    }
    Tcl_DecrRefCount(value);
    if (!converted) return TCL_ERROR;
  }
  return TCL_OK;
}

/* Values computed for a tuple's expressions without the interpreter, each with a reference of
 * the holder's until it is cleared. */
class ComputedValues {
 public:
  explicit ComputedValues(size_t count) : values_(count, nullptr) {}
  ComputedValues(const ComputedValues &) = delete;
  ComputedValues &operator=(const ComputedValues &) = delete;
  ~ComputedValues() { clear(); }
  /* Keeps value (none: null) for expression k; whether there was one. */
  bool set(size_t k, Tcl_Obj *value) {
    values_[k] = value;
    if (value) Tcl_IncrRefCount(value);
    return value != nullptr;
  }
  void clear() {
    for (Tcl_Obj *&v : values_) {
      if (v) Tcl_DecrRefCount(v);
      v = nullptr;
    }
  }
  Tcl_Obj *const *data() const { return values_.data(); }

 private:
  std::vector<Tcl_Obj *> values_;
};

/* A summary expression of one of the forms answered without the interpreter. */
struct GroupSummary {
  kem::SummaryForm form = kem::SummaryForm::None;
  int attr = -1; /* Sum, Max, Min: the attribute of the members */
};

/* The summaries of the simple forms over every group of an index, found in one pass over the
 * members in their order (a group's members are met in the order of its chain, as the group
 * relation would hold them). A summary is as Tcl would compute it, or none where the interpreter
 * must say: a value that expr does not read as an integer of 64 bits, a sum beyond them, no
 * member to compare. A maximum or minimum is a number as expr makes the result of a command it
 * runs (16 for a largest value written 0x10). */
class GroupSummaries {
 public:
  GroupSummaries(const std::vector<GroupSummary> &forms, const kem::KeyIndex &index,
                 const TupleSnapshot &members)
      : forms_(forms), groups_(Kem_IntVectorSize(index.groups())) {
    cells_.assign(forms.size() * groups_, Cell{});
    for (int j = 0; j < members.size(); ++j) {
      int g = index.groupOf(j);
      const Kem_Tuple *t = members.at(j);
      for (size_t f = 0; f < forms.size(); ++f) add(forms[f], cell(f, g), t);
    }
  }

  /* Summary f of the group whose first member is at first (-1: a group with no member), as a
   * new object, or null. */
  Tcl_Obj *value(size_t f, const kem::KeyIndex &index, int first) const {
    const GroupSummary &form = forms_[f];
    if (first < 0) {
      if (form.form == kem::SummaryForm::Count) return Tcl_NewIntObj(0);
      return form.form == kem::SummaryForm::Sum ? Tcl_NewWideIntObj(0) : nullptr;
    }
    const Cell &c = cells_[f * groups_ + index.groupOf(first)];
    if (form.form == kem::SummaryForm::Count) return Tcl_NewIntObj(static_cast<int>(c.value));
    return c.failed ? nullptr : Tcl_NewWideIntObj(c.value);
  }

 private:
  struct Cell {
    Tcl_WideInt value = 0;
    bool any = false, failed = false;
  };
  Cell &cell(size_t f, int g) { return cells_[f * groups_ + g]; }
  static void add(const GroupSummary &form, Cell &c, const Kem_Tuple *t) {
    if (form.form == kem::SummaryForm::Count) {
      ++c.value;
      return;
    }
    Tcl_WideInt x;
    if (c.failed) return;
    if (!kem::exprInteger(t->values[form.attr], &x)) {
      c.failed = true;
    } else if (form.form == kem::SummaryForm::Sum) {
      c.failed = __builtin_add_overflow(c.value, x, &c.value);
    } else if (!c.any || (form.form == kem::SummaryForm::Max ? x > c.value : x < c.value)) {
      c.value = x;
    }
    c.any = true;
  }
  const std::vector<GroupSummary> &forms_;
  size_t groups_;
  std::vector<Cell> cells_;
};

/* The common end of summarize and summarizeby: one result tuple per group, in the order given.
 * Group k carries the values of carriedFrom(k) at carriedAttrs, and its members are the given
 * tuples on the index chain that starts at firstMember(k); the expressions are evaluated with
 * the group variable holding those members as a relation. */
template <typename CarriedFrom, typename FirstMember>
int summarizeGroups(Tcl_Interp *interp, ErrorRecord &rec, Kem_TupleHeading *heading, int groupCount,
                    CarriedFrom carriedFrom, const Kem_IntVector *carriedAttrs,
                    FirstMember firstMember, const kem::KeyIndex &index,
                    const TupleSnapshot &givenTuples, Tcl_Obj *varWord, int count,
                    Tcl_Obj *const triples[]) {
  RelationPtr result(Kem_RelationNew(heading));
  Kem_RelationReserve(result.get(), groupCount);
  ObjRef varName(varWord);
  kem::Cleanup unset([&] { Tcl_UnsetVar(interp, Tcl_GetString(varName.get()), 0); });
  int carried = Kem_IntVectorSize(carriedAttrs);
  /* Summaries of the simple forms (the group's size, or the sum, maximum or minimum of an
   * integer attribute) are answered from the members when all of them are: the group relations
   * are then not even made. The first group, and one whose members a form cannot answer (a
   * value that is no integer, a sum that overflows, no member to compare), go through the
   * interpreter, which sets the variable as it would. */
  std::vector<GroupSummary> simple;
  if (count > 0 && groupCount >= kem::kPredicateMinTuples) {
    for (int i = 0; i < count; i += 3) {
      GroupSummary g;
      g.form =
          kem::summaryForm(interp, triples[i + 2], varName.get(), givenTuples.heading(), &g.attr);
      if (g.form == kem::SummaryForm::None) {
        simple.clear();
        break;
      }
      simple.push_back(g);
    }
  }
  std::unique_ptr<GroupSummaries> summaries;
  if (!simple.empty()) summaries.reset(new GroupSummaries(simple, index, givenTuples));
  ComputedValues computed(count / 3);
  for (int k = 0; k < groupCount; ++k) {
    int first = firstMember(k);
    bool answered = k > 0 && summaries;
    for (size_t s = 0; s < simple.size() && answered; ++s)
      answered = computed.set(s, summaries->value(s, index, first));
    if (!answered) {
      computed.clear();
      Kem_Relation *group = Kem_RelationNew(givenTuples.heading());
      ObjRef groupObj(Kem_RelationObjNew(group));
      Kem_RelationReserve(group, index.chainLength(first));
      for (int j = first; j >= 0; j = index.next(j))
        Kem_RelationAppendUnique(group, givenTuples.at(j));
      if (!Tcl_ObjSetVar2(interp, varName.get(), nullptr, groupObj.get(), TCL_LEAVE_ERR_MSG))
        return TCL_ERROR;
    }
    kem::TuplePtr tuple(Kem_TupleNew(heading));
    const Kem_Tuple *from = carriedFrom(k);
    for (int a = 0; a < carried; ++a) {
      Tcl_Obj *v = from->values[carriedAttrs->start[a]];
      Tcl_IncrRefCount(v);
      tuple->values[a] = v;
    }
    int code = computeValues(interp, rec, tuple.get(), carried, count, triples,
                             answered ? computed.data() : nullptr);
    computed.clear();
    if (code != TCL_OK) return TCL_ERROR;
    Kem_RelationAppendUnique(result.get(), tuple.release());
  }
  return relationResult(interp, result.release());
}

}  // namespace

/* relation extend relationValue tupleVarName ?attr1 type1 expr1 ... attrN typeN exprN?
 * Each tuple gains one attribute per triple, its value the expression evaluated with the
 * variable holding the tuple. */
int RelationExtendCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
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
  /* Expressions of the simple forms are computed without the interpreter, when all of them are
   * (they have no effects, so nothing else could see it); a tuple for which one is not goes
   * through the interpreter whole, the variable set as before. */
  Tcl_Obj *const *triples = objv + 4;
  std::vector<kem::PredicatePtr> simple;
  if (tuples.size() >= kem::kPredicateMinTuples) {
    for (int i = 0; i < count; i += 3) {
      simple.push_back(
          kem::predicateOverTupleVar(interp, triples[i + 2], varName.get(), tuples.heading()));
      if (!simple.back()) {
        simple.clear();
        break;
      }
    }
  }
  ComputedValues computed(count / 3);
  for (int i = 0; i < tuples.size(); ++i) {
    Kem_Tuple *source = tuples.at(i);
    kem::TuplePtr tuple(Kem_TupleNew(result->heading));
    Kem_TupleCopyValues(source->values, source->values + degree, tuple->values);
    bool answered = !simple.empty();
    for (size_t k = 0; k < simple.size() && answered; ++k)
      answered =
          computed.set(k, kem::predicateValue(simple[k].get(), tuples.data(), i, tuples.size()));
    int code;
    if (answered) {
      code = computeValues(interp, rec, tuple.get(), degree, count, triples, computed.data());
    } else if (!Tcl_ObjSetVar2(interp, varName.get(), nullptr, Kem_TupleObjNew(source),
                               TCL_LEAVE_ERR_MSG)) {
      code = TCL_ERROR;
    } else {
      code = computeValues(interp, rec, tuple.get(), degree, count, triples);
    }
    computed.clear();
    if (code != TCL_OK) return TCL_ERROR;
    Kem_RelationAppendUnique(result.get(), tuple.release());
  }
  return relationResult(interp, result.release());
}

/* relation summarize relationValue perRelation relationVarName ?attr1 type1 expr1 ...?
 * One tuple per tuple of the per relation, whose heading must be part of the given relation's;
 * the variable holds the matching tuples of the given relation. */
int RelationSummarizeCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 5) return usage(interp, objv, summarizeUsage);
  Kem_Relation *given = Kem_RelationObjGet(interp, objv[2]);
  if (!given) return TCL_ERROR;
  TupleSnapshot givenTuples(given);
  Kem_Relation *per = Kem_RelationObjGet(interp, objv[3]);
  if (!per) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_SUMMARIZE);
  JoinMapPtr map(Kem_JoinMapNew(Kem_RelationDegree(per), 0));
  if (Kem_TupleHeadingCommonAttributes(per->heading, given->heading, map.get()) !=
      Kem_RelationDegree(per))
    return rec.set(interp, KEM_ERR_NOT_A_PROJECTION, objv[3]);
  int count = objc - 5;
  if (count % 3 != 0) return rec.set(interp, KEM_ERR_BAD_TRIPLE_LIST, tripleDetail);
  kem::HeadingPtr heading(Kem_TupleHeadingExtend(per->heading, count / 3));
  if (addComputedAttrs(interp, rec, heading.get(), count, objv + 5) != TCL_OK) return TCL_ERROR;
  /* each per tuple's group: the given tuples whose values at the paired attributes are its own */
  IntVectorPtr perAttrs(Kem_JoinMapGetAttr(map.get(), 0));
  IntVectorPtr givenAttrs(Kem_JoinMapGetAttr(map.get(), 1));
  kem::KeyIndex index(givenTuples.data(), givenTuples.size(), givenAttrs.get());
  TupleSnapshot perTuples(per);
  IntVectorPtr all(Kem_IntVectorNew(Kem_RelationDegree(per), 0));
  Kem_IntVectorFillConsecutive(all.get(), 0);
  return summarizeGroups(
      interp, rec, heading.release(), perTuples.size(), [&](int k) { return perTuples.at(k); },
      all.get(), [&](int k) { return index.find(perTuples.at(k), perAttrs.get()); }, index,
      givenTuples, objv[4], count, objv + 5);
}

/* relation summarizeby relationValue attrList relationVarName ?attr1 type1 expr1 ...?
 * One tuple per distinct combination of the listed attributes' values, in order of first
 * occurrence; the variable holds the tuples that have it. */
int RelationSummarizebyCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc < 5) return usage(interp, objv, summarizeUsage);
  Kem_Relation *given = Kem_RelationObjGet(interp, objv[2]);
  if (!given) return TCL_ERROR;
  TupleSnapshot givenTuples(given);
  kem::ListWords names;
  if (names.read(interp, objv[3]) != TCL_OK) return TCL_ERROR;
  ErrorRecord rec(KEM_CMD_RELATION, KEM_OPT_SUMMARIZEBY);
  int count = objc - 5;
  if (count % 3 != 0) return rec.set(interp, KEM_ERR_BAD_TRIPLE_LIST, tripleDetail);
  kem::HeadingPtr heading(Kem_TupleHeadingNew(names.size() + count / 3));
  JoinMapPtr map(Kem_JoinMapNew(names.size(), 0));
  const Kem_TupleHeading *source = given->heading;
  for (int i = 0; i < names.size(); ++i) {
    Kem_TupleHeadingIter at = Kem_TupleHeadingFind(source, Tcl_GetString(names[i]));
    if (at == Kem_TupleHeadingEnd(source)) return rec.set(interp, KEM_ERR_UNKNOWN_ATTR, names[i]);
    if (!Kem_TupleHeadingAppend(source, at, at + 1, heading.get()))
      return rec.set(interp, KEM_ERR_DUPLICATE_ATTR, names[i]);
    Kem_JoinMapAddAttrMapping(map.get(), i, static_cast<int>(at - source->attrs.start));
  }
  if (addComputedAttrs(interp, rec, heading.get(), count, objv + 5) != TCL_OK) return TCL_ERROR;
  /* one group per distinct combination of the listed values, in order of first occurrence */
  IntVectorPtr listedAttrs(Kem_JoinMapGetAttr(map.get(), 1));
  kem::KeyIndex index(givenTuples.data(), givenTuples.size(), listedAttrs.get());
  const Kem_IntVector *groups = index.groups();
  return summarizeGroups(
      interp, rec, heading.release(), Kem_IntVectorSize(groups),
      [&](int k) { return givenTuples.at(groups->start[k]); }, listedAttrs.get(),
      [&](int k) { return groups->start[k]; }, index, givenTuples, objv[4], count, objv + 5);
}
