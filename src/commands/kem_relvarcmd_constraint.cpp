/* kem_relvarcmd_constraint.cpp: the relvar subcommands that declare constraints
 * (association, partition, correlation) and the constraint subcommand that deletes, tests for
 * and describes them: the constraints made from script words with every check, looked up by
 * the names scripts write, and described. Their records and evaluation are the constraint
 * unit's (kem_relvarconstraint.cpp). */
#include <cstring>
#include <string>
#include <vector>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_relvar_value_int.h"
#include "kem_relvarcmd_int.h"
#include "kem_relvarconstraint_int.h"
#include "kem_relvarobj.h"
#include "kem_relvarobj_int.h"
#include "kem_relvartrace_int.h"
#include "kem_words.h"

using kem::ObjRef;

namespace {

// Turns the words of the declaring subcommands into constraint records, and finds, lists,
// describes and deletes those records. The handlers at the end check the word count and pass the
// words after the subcommand to a Kem_RelvarObj function. Each creator refuses to run inside a
// transaction, then drives one Creation object: resolve relvars and word lists, register the
// record in info->constraints, fill it, link it into its relvars' constraint lists, and call
// finish. Returning early at any point is enough to undo a registration, because the Creation's
// destructor does it. Lookups share that registry and resolve names the same way.
int usage(Tcl_Interp *interp, int keep, Tcl_Obj *const objv[], const char *text) {
  Tcl_WrongNumArgs(interp, keep, objv, text);
  return TCL_ERROR;
}

}  // namespace

/* ---- creation
 * ---------------------------------------------------------------------------------------- */

namespace {

// Clearing the memory matters for creators that can fail after registering: the record deleted
// then has null or zero in the fields not reached yet, not garbage. It suits only plain structs
// without constructors.
template <typename T>
T *zeroed() {
  auto *p = static_cast<T *>(kemAlloc(sizeof(T)));
  std::memset(p, 0, sizeof(T));
  return p;
}

/* The state of one creation: errors go out with command relvar and the subcommand's option,
 * and a failure after registration deletes the constraint again. */
class Creation final {
 public:
  Creation(Tcl_Interp *interp, Kem_RelvarInfo *info, int option)
      : interp_(interp), info_(info), rec_(KEM_CMD_RELVAR, option) {}
  // A copy would hold the same registered_ name, and both destructors would then delete that
  // constraint.
  Creation(const Creation &) = delete;
  Creation &operator=(const Creation &) = delete;
  // Acts only between a successful registerAs and the end of finish, the span in which registered_
  // is not empty. Creators therefore need no cleanup of their own once registration has succeeded.
  ~Creation() {
    if (!registered_.empty()) Kem_ConstraintDeleteByName(registered_.c_str(), info_);
  }

  // Creators return this value directly as the command's result, so one statement both reports the
  // error and leaves.
  int fail(int code, const char *detail) { return rec_.set(interp_, code, detail); }
  int fail(int code, Tcl_Obj *detail) { return rec_.set(interp_, code, detail); }

  // Null means failure, and callers return TCL_ERROR without adding a message. Fetching the
  // relation here is what lets pairAttrs and the partition code read relObj's heading directly
  // afterwards.
  Kem_Relvar *relvar(Tcl_Obj *word) {
    Kem_Relvar *r = Kem_RelvarObjFindRelvar(interp_, info_, Tcl_GetString(word));
    if (r && !Kem_RelvarObjRelation(interp_, r)) return nullptr;
    return r;
  }

  // Each list gets a holder of its own that lives as long as the Creation, since the elements
  // array is read long after this call returns, for example by pairAttrs.
  bool words(Tcl_Obj *list, int *count, Tcl_Obj ***elements) {
    holders_.emplace_back();
    return kemListElements(interp_, list, holders_.back(), count, elements) == TCL_OK;
  }

  bool multiplicity(Tcl_Obj *word, const Multiplicity **found) {
    int index;
    // The struct size is the stride: Tcl reads the string at the start of each table element, so
    // the word must stay the first field of Multiplicity. Flags of 0 let a script use a unique
    // abbreviation.
    if (Tcl_GetIndexFromObjStruct(interp_, word, kemMultiplicities, sizeof(Multiplicity),
                                  "multiplicity specification", 0, &index) != TCL_OK)
      return false;
    *found = &kemMultiplicities[index];
    // The result points into the shared table; callers copy its cond and mult flags and must not
    // free it.
    return true;
  }

  /* Pairs attributes by position into map: UNKNOWN_ATTR for a name missing from its relvar,
   * TYPE_MISMATCH (the referring name) for a pair of two types. */
  int pairAttrs(Kem_Relvar *from, Tcl_Obj **fromNames, Kem_Relvar *to, Tcl_Obj **toNames, int count,
                Kem_JoinMap *map) {
    // Both name arrays must hold at least count entries; callers compare the two list lengths
    // before they get here.
    const Kem_TupleHeading *fh = Kem_RelationObjRelation(from->relObj)->heading;
    const Kem_TupleHeading *th = Kem_RelationObjRelation(to->relObj)->heading;
    for (int i = 0; i < count; ++i) {
      int f = Kem_TupleHeadingIndexOf(fh, Tcl_GetString(fromNames[i]));
      if (f < 0) return fail(KEM_ERR_UNKNOWN_ATTR, fromNames[i]);
      int t = Kem_TupleHeadingIndexOf(th, Tcl_GetString(toNames[i]));
      if (t < 0) return fail(KEM_ERR_UNKNOWN_ATTR, toNames[i]);
      if (!Kem_AttributeTypeEqual(fh->attrs.start[f], th->attrs.start[t]))
        return fail(KEM_ERR_TYPE_MISMATCH, fromNames[i]);
      // The referring attribute goes on side 0 and the referred-to one on side 1. identifierOf and
      // attrNames rely on this convention.
      Kem_JoinMapAddAttrMapping(map, f, t);
    }
    // Puts the pairs in order of side 1, each pair staying together: pairs (2,1) and (0,0) become
    // (0,0) and (2,1). A description of the constraint thus lists attributes in this order, not as
    // the script wrote them.
    Kem_JoinMapSortAttr(map, 1);
    return TCL_OK;
  }

  /* The identifier of to that the map's side 1 forms, or -1. */
  static int identifierOf(Kem_Relvar *to, const Kem_JoinMap *map) {
    // The attribute vector is a temporary that the holder frees on return; only the identifier's
    // index is kept by callers.
    kem::IntVectorPtr attrs(Kem_JoinMapGetAttr(map, 1));
    return Kem_RelvarFindIdentifier(to, attrs.get());
  }

  /* Registers the constraint under its resolved name; null after DUP_CONSTRAINT. */
  Kem_Constraint *registerAs(Tcl_Obj *nameWord, int type, void *details, bool detailAsGiven) {
    // The resolved name serves as the hash key, as the constraint's own name and as the name the
    // destructor deletes by, so the three cannot differ.
    std::string name = kemRelvarQualifiedName(interp_, Tcl_GetString(nameWord));
    int isNew;
    // Testing and claiming the name are one step. If the entry exists it is left untouched, and
    // the caller still owns details and must free it.
    Tcl_HashEntry *e = Tcl_CreateHashEntry(&info_->constraints, name.c_str(), &isNew);
    if (!isNew) {
      // The error detail differs by kind: a partition reports the word as written, an association
      // or correlation the resolved name.
      if (detailAsGiven)
        fail(KEM_ERR_DUP_CONSTRAINT, nameWord);
      else
        fail(KEM_ERR_DUP_CONSTRAINT, name.c_str());
      return nullptr;
    }
    Kem_Constraint *c = kemConstraintNew(type, name.c_str(), details);
    Tcl_SetHashValue(e, c);
    // From here a failure deletes the constraint by name, so the caller must no longer free
    // details itself.
    registered_ = name;
    return c;
  }

  /* The constraint is complete: it must hold now. */
  int finish(Kem_Constraint *c) {
    // A new constraint is evaluated against the values the relvars hold now. If they break it, the
    // text gathered here becomes the command's result and the declaration is undone.
    kem::DString message;
    if (!kemConstraintCheckNew(c, message.get())) {
      Tcl_DStringResult(interp_, message.get());
      return TCL_ERROR;
    }
    /* a commit trace that refuses leaves it to the destructor to delete */
    if (kemRelvarCommitEvent(interp_, info_, "declare", c->name) != TCL_OK) return TCL_ERROR;
    // Emptying the name keeps the constraint, so this has to come after the last step that can
    // fail.
    registered_.clear();
    // Drops whatever the evaluation or the traces left as a result; a successful declaration
    // returns an empty one.
    Tcl_ResetResult(interp_);
    return TCL_OK;
  }

  kem::ErrorRecord &record() { return rec_; }

 private:
  Tcl_Interp *interp_;
  Kem_RelvarInfo *info_;
  kem::ErrorRecord rec_;
  // Keeps the split word lists usable until the creator returns.
  std::vector<ObjRef> holders_;
  // Name of the constraint to delete on failure; empty when there is nothing to undo.
  std::string registered_;
};

// TCL_OK means that no transaction is open and the creator may go on. Otherwise the error is
// already reported, with word as its detail. Creators call this before they build anything, so a
// refusal leaves nothing to undo.
int refuseInTransaction(Tcl_Interp *interp, Kem_RelvarInfo *info, int option, const char *word) {
  if (!Kem_RelvarIsTransOnGoing(info)) return TCL_OK;
  Kem_InterpErrorInfo(interp, KEM_CMD_RELVAR, option, KEM_ERR_BAD_TRANS_OP, word);
  return TCL_ERROR;
}

}  // namespace

// The words are name, referring relvar, its attributes, first spec, referred-to relvar, its
// attributes, second spec. Everything about them is checked before the constraint is registered,
// so after registration only finish can fail.
int Kem_RelvarObjCreateAssoc(Tcl_Interp *interp, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (refuseInTransaction(interp, info, KEM_OPT_ASSOCIATION, "association") != TCL_OK)
    return TCL_ERROR;
  Creation make(interp, info, KEM_OPT_ASSOCIATION);
  int fromCount, toCount;
  Tcl_Obj **fromNames, **toNames;
  const Multiplicity *refToMult, *refrngMult;
  Kem_Relvar *from = make.relvar(objv[1]);
  if (!from || !make.words(objv[2], &fromCount, &fromNames) ||
      !make.multiplicity(objv[3], &refToMult))
    return TCL_ERROR;
  Kem_Relvar *to = make.relvar(objv[4]);
  if (!to || !make.words(objv[5], &toCount, &toNames) || !make.multiplicity(objv[6], &refrngMult))
    return TCL_ERROR;
  // The referred-to attributes must form an identifier, so a referring tuple can match at most one
  // tuple there. A last spec that allows many is therefore refused.
  if (refrngMult->mult) return make.fail(KEM_ERR_BAD_MULT, objv[6]);
  // Names are paired by position, so lists of two and one names would make pairAttrs read past the
  // end of the shorter.
  if (fromCount != toCount) return make.fail(KEM_ERR_REFATTR_MISMATCH, objv[5]);
  // The holder frees the map on the error returns below, until the record takes it over.
  kem::JoinMapPtr map(Kem_JoinMapNew(fromCount, 0));
  if (make.pairAttrs(from, fromNames, to, toNames, fromCount, map.get()) != TCL_OK)
    return TCL_ERROR;
  // Matching the attributes is not enough: together they must be one of the referred-to relvar's
  // identifiers, whose index the record keeps.
  int id = Creation::identifierOf(to, map.get());
  if (id < 0) return make.fail(KEM_ERR_NOT_AN_IDENTIFIER, objv[5]);

  auto *a = zeroed<Kem_AssociationConstraint>();
  Kem_Constraint *c = make.registerAs(objv[0], ConstraintAssociation, a, false);
  if (!c) {
    // With the name already taken nothing was registered, so the destructor has nothing to delete
    // and the record is freed here.
    kemFree(a);
    return TCL_ERROR;
  }
  a->referringRelvar = from;
  a->refToCond = refToMult->cond;
  a->refToMult = refToMult->mult;
  a->referredToRelvar = to;
  a->refrngCond = refrngMult->cond;
  a->refrngMult = refrngMult->mult;
  a->refToId = id;
  // Ownership of the map passes to the record here; the holder no longer frees it.
  a->joinMap = map.release();
  // Both relvars list the constraint, which is how the member subcommand finds it from either one.
  // If from and to are the same relvar, it gets two entries.
  Kem_PtrVectorPushBack(from->constraints, c);
  Kem_PtrVectorPushBack(to->constraints, c);
  return make.finish(c);
}

// Here objc counts only the words from the name on. With nine words in the whole command it is 7,
// and the loop below runs with i at 3 and 5, for two subsets.
int Kem_RelvarObjCreatePartition(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                                 Kem_RelvarInfo *info) {
  if (refuseInTransaction(interp, info, KEM_OPT_PARTITION, "partition") != TCL_OK) return TCL_ERROR;
  Creation make(interp, info, KEM_OPT_PARTITION);
  Kem_Relvar *super = make.relvar(objv[1]);
  int superCount;
  Tcl_Obj **superNames;
  if (!super || !make.words(objv[2], &superCount, &superNames)) return TCL_ERROR;
  const Kem_TupleHeading *sh = Kem_RelationObjRelation(super->relObj)->heading;
  // Holds the heading positions of the superset attributes, in the order written, to test them for
  // repeats and against the identifiers.
  kem::IntVectorPtr superAttrs(Kem_IntVectorNewEmpty(superCount));
  for (int i = 0; i < superCount; ++i) {
    int index = Kem_TupleHeadingIndexOf(sh, Tcl_GetString(superNames[i]));
    if (index < 0) return make.fail(KEM_ERR_UNKNOWN_ATTR, superNames[i]);
    // A list such as {A A} is refused here, before the identifier lookup.
    if (Kem_IntVectorFind(superAttrs.get(), index) != Kem_IntVectorEnd(superAttrs.get()))
      return make.fail(KEM_ERR_DUP_ATTR_IN_ID, superNames[i]);
    Kem_IntVectorPushBack(superAttrs.get(), index);
  }
  int superId = Kem_RelvarFindIdentifier(super, superAttrs.get());
  if (superId < 0) return make.fail(KEM_ERR_NOT_AN_IDENTIFIER, objv[2]);

  auto *p = zeroed<Kem_PartitionConstraint>();
  p->subsetReferences = Kem_PtrVectorNew(2);
  // Unlike an association, a partition is registered before its subsets are examined. Each error
  // return in the loop below counts on the destructor of make to remove the half-built constraint.
  Kem_Constraint *c = make.registerAs(objv[0], ConstraintPartition, p, true);
  if (!c) {
    // No constraint took over the record, so both the vector and the record have to be freed by
    // hand.
    Kem_PtrVectorDelete(p->subsetReferences);
    kemFree(p);
    return TCL_ERROR;
  }
  p->superRelvar = super;
  p->superId = superId;
  Kem_PtrVectorPushBack(super->constraints, c);
  for (int i = 3; i + 1 < objc; i += 2) {
    /* the relvars as resolved, not the words as written, must differ */
    Kem_Relvar *sub = make.relvar(objv[i]);
    if (!sub) return TCL_ERROR;
    // Comparing pointers catches a superset named again through a different spelling of its name.
    if (sub == super) return make.fail(KEM_ERR_SUPER_NAME, objv[1]);
    // Looks through the subsets accepted so far, so the second mention of a relvar is the one
    // reported.
    for (void **s = p->subsetReferences->start; s < p->subsetReferences->finish; ++s)
      if (static_cast<Kem_SubsetReference *>(*s)->subRelvar == sub)
        return make.fail(KEM_ERR_DUP_NAME, objv[i]);
    int subCount;
    Tcl_Obj **subNames;
    if (!make.words(objv[i + 1], &subCount, &subNames)) return TCL_ERROR;
    if (subCount != superCount) return make.fail(KEM_ERR_REFATTR_MISMATCH, objv[i + 1]);
    auto *ref = zeroed<Kem_SubsetReference>();
    ref->subRelvar = sub;
    ref->joinMap = Kem_JoinMapNew(subCount, 0);
    // The reference joins the record before its attributes are paired, so if pairAttrs fails it is
    // reachable from the constraint being deleted and is not lost.
    Kem_PtrVectorPushBack(p->subsetReferences, ref);
    // The subset is on side 0 and the superset on side 1 in each map. Kem_RelvarObjConstraintInfo
    // depends on this when it reads the superset's attributes back.
    if (make.pairAttrs(sub, subNames, super, superNames, subCount, ref->joinMap) != TCL_OK)
      return TCL_ERROR;
    Kem_PtrVectorPushBack(sub->constraints, c);
  }
  return make.finish(c);
}

int Kem_RelvarObjCreateCorrelation(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                                   Kem_RelvarInfo *info) {
  if (refuseInTransaction(interp, info, KEM_OPT_CORRELATION, "correlation") != TCL_OK)
    return TCL_ERROR;
  Creation make(interp, info, KEM_OPT_CORRELATION);
  int complete = std::strcmp(Tcl_GetString(objv[0]), "-complete") == 0;
  // The flag doubles as an offset: with -complete first, w starts one word later, so w[0] is the
  // constraint name in both forms.
  Tcl_Obj *const *w = objv + complete;
  (void)objc; /* the caller has checked that the ten words are there */
  /* name, correlation relvar, then per side: its attributes, spec, relvar, attributes */
  Kem_Relvar *corr = make.relvar(w[1]);
  int caCount, cbCount, aCount, bCount;
  Tcl_Obj **caNames, **cbNames, **aNames, **bNames;
  const Multiplicity *aMult, *bMult;
  if (!corr || !make.words(w[2], &caCount, &caNames) || !make.words(w[6], &cbCount, &cbNames))
    return TCL_ERROR;
  if (!make.multiplicity(w[3], &aMult)) return TCL_ERROR;
  // With -complete, each side's spec must have both the cond and the mult flag set; the spec word
  // at fault is the error's detail.
  if (complete && !(aMult->cond && aMult->mult)) return make.fail(KEM_ERR_INCOMPLETE_SPEC, w[3]);
  if (!make.multiplicity(w[7], &bMult)) return TCL_ERROR;
  if (complete && !(bMult->cond && bMult->mult)) return make.fail(KEM_ERR_INCOMPLETE_SPEC, w[7]);
  Kem_Relvar *a = make.relvar(w[4]);
  if (!a || !make.words(w[5], &aCount, &aNames)) return TCL_ERROR;
  Kem_Relvar *b = make.relvar(w[8]);
  if (!b || !make.words(w[9], &bCount, &bNames)) return TCL_ERROR;
  // Each side is compared with its own list of correlation attributes, since pairAttrs walks the
  // two by position.
  if (aCount != caCount) return make.fail(KEM_ERR_REFATTR_MISMATCH, w[5]);
  if (bCount != cbCount) return make.fail(KEM_ERR_REFATTR_MISMATCH, w[9]);

  auto *k = zeroed<Kem_CorrelationConstraint>();
  // Registration comes before the attribute pairing, so the error returns below rely on make to
  // delete the constraint.
  Kem_Constraint *c = make.registerAs(w[0], ConstraintCorrelation, k, false);
  if (!c) {
    kemFree(k);
    return TCL_ERROR;
  }
  k->correlRelvar = corr;
  k->aRefToRelvar = a;
  k->aCond = aMult->cond;
  k->aMult = aMult->mult;
  // Both maps are stored in the record while still empty, so they belong to the constraint before
  // pairing can fail.
  k->aJoinMap = Kem_JoinMapNew(aCount, 0);
  k->bRefToRelvar = b;
  k->bCond = bMult->cond;
  k->bMult = bMult->mult;
  k->bJoinMap = Kem_JoinMapNew(bCount, 0);
  k->complete = complete;
  if (make.pairAttrs(corr, caNames, a, aNames, aCount, k->aJoinMap) != TCL_OK) return TCL_ERROR;
  // A failed lookup leaves -1 in the record, which does no harm because the return deletes the
  // constraint.
  if ((k->aRefToId = Creation::identifierOf(a, k->aJoinMap)) < 0)
    return make.fail(KEM_ERR_NOT_AN_IDENTIFIER, w[5]);
  if (make.pairAttrs(corr, cbNames, b, bNames, bCount, k->bJoinMap) != TCL_OK) return TCL_ERROR;
  if ((k->bRefToId = Creation::identifierOf(b, k->bJoinMap)) < 0)
    return make.fail(KEM_ERR_NOT_AN_IDENTIFIER, w[9]);
  // The relvars get their entries only after both sides have passed, so a failed pairing never
  // shows in their lists.
  Kem_PtrVectorPushBack(a->constraints, c);
  Kem_PtrVectorPushBack(b->constraints, c);
  Kem_PtrVectorPushBack(corr->constraints, c);
  return make.finish(c);
}

/* ---- lookup and introspection
 * --------------------------------------------------------------------- */

Kem_Constraint *Kem_RelvarObjFindConstraint(Tcl_Interp *interp, Kem_RelvarInfo *info,
                                            const char *name) {
  // The name resolved in the current namespace wins; the fallback is tried only when that finds
  // nothing, and an empty fallback means there is none. Null comes back without an error message.
  Kem_Constraint *c = Kem_ConstraintFindByName(kemRelvarQualifiedName(interp, name).c_str(), info);
  if (c) return c;
  std::string fallback = kemRelvarFallbackName(interp, name);
  return fallback.empty() ? nullptr : Kem_ConstraintFindByName(fallback.c_str(), info);
}

namespace {

// For subcommands to which a missing constraint is an error. The exists subcommand calls
// Kem_RelvarObjFindConstraint directly, since there absence is an answer.
Kem_Constraint *findOrReport(Tcl_Interp *interp, Kem_RelvarInfo *info, const char *name) {
  Kem_Constraint *c = Kem_RelvarObjFindConstraint(interp, info, name);
  if (!c)
    Kem_InterpErrorInfo(interp, KEM_CMD_RELVAR, KEM_OPT_CONSTRAINT, KEM_ERR_UNKNOWN_CONSTRAINT,
                        name);
  return c;
}

Tcl_Obj *nameObj(const char *name) {
  return Tcl_NewStringObj(name, -1);
}

/* The names of one side's attributes of a map, in pair order. */
Tcl_Obj *attrNames(const Kem_JoinMap *map, int side, Kem_Relvar *relvar) {
  // The map stores positions, so relvar must be the one that side was built from. For a pair
  // (2,0), side 0 reads position 2 of the referring heading and side 1 position 0 of the
  // referred-to one.
  const Kem_TupleHeading *h = kemRelvarFetch(relvar)->heading;
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  for (Kem_MapElement *e = map->attrMappings.start; e < map->attrMappings.finish; ++e)
    Tcl_ListObjAppendElement(nullptr, list, nameObj(Kem_TupleHeadingFetch(h, e->m[side])->name));
  return list;
}

// Tcl requires the list to be unshared; the callers pass lists they have just made and not yet
// handed out.
void append(Tcl_Obj *list, Tcl_Obj *element) {
  Tcl_ListObjAppendElement(nullptr, list, element);
}

}  // namespace

int Kem_RelvarObjConstraintDelete(Tcl_Interp *interp, const char *name, Kem_RelvarInfo *info) {
  Kem_Constraint *c = findOrReport(interp, info, name);
  if (!c) return TCL_ERROR;
  // The name is copied because c->name belongs to the record that is about to be deleted.
  std::string fullName = c->name;
  // Traces run before the removal, so one that refuses leaves the constraint in force.
  if (kemRelvarCommitEvent(interp, info, "remove", fullName.c_str()) != TCL_OK) return TCL_ERROR;
  /* (relvars are locked while commit traces run: the constraint is still there) */
  Kem_ConstraintDeleteByName(fullName.c_str(), info);
  return TCL_OK;
}

int Kem_RelvarObjConstraintPath(Tcl_Interp *interp, Tcl_Obj *nameWord, Kem_RelvarInfo *info) {
  Kem_Constraint *c = findOrReport(interp, info, Tcl_GetString(nameWord));
  if (!c) return TCL_ERROR;
  Tcl_SetObjResult(interp, nameObj(c->name));
  return TCL_OK;
}

int Kem_RelvarObjConstraintNames(Tcl_Interp *interp, const char *pattern, Kem_RelvarInfo *info) {
  Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
  Tcl_HashSearch search;
  for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&info->constraints, &search); e;
       e = Tcl_NextHashEntry(&search)) {
    // The pattern is matched against the full stored name, so it must allow for the namespace
    // part. Names come out in hash table order, which is not sorted.
    const char *name = static_cast<Kem_Constraint *>(Tcl_GetHashValue(e))->name;
    if (Tcl_StringMatch(name, pattern)) append(names, nameObj(name));
  }
  Tcl_SetObjResult(interp, names);
  return TCL_OK;
}

int Kem_RelvarObjConstraintMember(Tcl_Interp *interp, Tcl_Obj *relvarNameObj,
                                  Kem_RelvarInfo *info) {
  // Only the relvar's constraint list is needed, so its value is not fetched. The names come in
  // the order in which the constraints were linked.
  Kem_Relvar *relvar = Kem_RelvarObjFindRelvar(interp, info, Tcl_GetString(relvarNameObj));
  if (!relvar) return TCL_ERROR;
  Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
  for (void **p = relvar->constraints->start; p < relvar->constraints->finish; ++p)
    append(names, nameObj(static_cast<Kem_Constraint *>(*p)->name));
  Tcl_SetObjResult(interp, names);
  return TCL_OK;
}

// The list repeats the words of the declaring subcommand in the order it accepts them, starting
// with the subcommand itself, so a script can put the relvar command in front and declare the
// constraint again. A change to the word order on one side must be made on the other.
int Kem_RelvarObjConstraintInfo(Tcl_Interp *interp, Tcl_Obj *nameWord, Kem_RelvarInfo *info) {
  Kem_Constraint *c = findOrReport(interp, info, Tcl_GetString(nameWord));
  if (!c) return TCL_ERROR;
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  switch (c->type) {
    case ConstraintAssociation: {
      auto *a = static_cast<Kem_AssociationConstraint *>(c->details);
      append(list, nameObj("association"));
      append(list, nameObj(c->name));
      append(list, nameObj(a->referringRelvar->name));
      append(list, attrNames(a->joinMap, 0, a->referringRelvar));
      append(list, nameObj(kemMultiplicityWord(a->refToCond, a->refToMult)));
      append(list, nameObj(a->referredToRelvar->name));
      append(list, attrNames(a->joinMap, 1, a->referredToRelvar));
      append(list, nameObj(kemMultiplicityWord(a->refrngCond, a->refrngMult)));
      break;
    }
    case ConstraintPartition: {
      auto *p = static_cast<Kem_PartitionConstraint *>(c->details);
      append(list, nameObj("partition"));
      append(list, nameObj(c->name));
      append(list, nameObj(p->superRelvar->name));
      // The record keeps the superset's attributes only inside the subset maps. Any of them would
      // do, because each covers the same identifier and is sorted by side 1; the first exists
      // because the handler demands at least one subset.
      auto *first = static_cast<Kem_SubsetReference *>(p->subsetReferences->start[0]);
      append(list, attrNames(first->joinMap, 1, p->superRelvar));
      for (void **s = p->subsetReferences->start; s < p->subsetReferences->finish; ++s) {
        auto *sub = static_cast<Kem_SubsetReference *>(*s);
        append(list, nameObj(sub->subRelvar->name));
        append(list, attrNames(sub->joinMap, 0, sub->subRelvar));
      }
      break;
    }
    case ConstraintCorrelation: {
      auto *k = static_cast<Kem_CorrelationConstraint *>(c->details);
      append(list, nameObj("correlation"));
      // The option goes ahead of the name, where the correlation subcommand looks for it.
      if (k->complete) append(list, nameObj("-complete"));
      append(list, nameObj(c->name));
      append(list, nameObj(k->correlRelvar->name));
      append(list, attrNames(k->aJoinMap, 0, k->correlRelvar));
      append(list, nameObj(kemMultiplicityWord(k->aCond, k->aMult)));
      append(list, nameObj(k->aRefToRelvar->name));
      append(list, attrNames(k->aJoinMap, 1, k->aRefToRelvar));
      append(list, attrNames(k->bJoinMap, 0, k->correlRelvar));
      append(list, nameObj(kemMultiplicityWord(k->bCond, k->bMult)));
      append(list, nameObj(k->bRefToRelvar->name));
      append(list, attrNames(k->bJoinMap, 1, k->bRefToRelvar));
      break;
    }
    default:
      kemFault("Kem_RelvarObjConstraintInfo", "unknown constraint type");
  }
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}

/* ---- the subcommands ------------------------------------------------------------------------- */

/* relvar association name refrngRelvar refrngAttrList refToSpec refToRelvar refToAttrList
 *   refrngSpec */
int RelvarAssociationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                         Kem_RelvarInfo *info) {
  // Nine is the command, the subcommand and seven arguments; objv + 2 below makes the constraint
  // name word 0 for the creator.
  if (objc != 9)
    return usage(interp, 2, objv,
                 "name refrngRelvar refrngAttrList refToSpec refToRelvar refToAttrList refrngSpec");
  return Kem_RelvarObjCreateAssoc(interp, objv + 2, info);
}

/* relvar partition name super super-attrs sub1 sub1-attrs ?sub2 sub2-attrs ...? */
int RelvarPartitionCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  // One subset makes seven words and each further one adds two, so a valid count is odd. Eight
  // words would mean a subset without its attribute list.
  if (objc < 7 || objc % 2 == 0)
    return usage(interp, 2, objv,
                 "name super super-attrs sub1 sub1-attrs ?sub2 sub2-attrs sub3 sub3-attrs ...?");
  Tcl_ResetResult(interp);
  return Kem_RelvarObjCreatePartition(interp, objc - 2, objv + 2, info);
}

/* relvar correlation ?-complete? name corrRelvar corr-attr-list1 spec1 relvar1 attr-list1
 *   corr-attr-list2 spec2 relvar2 attr-list2 (the words come in this order; the usage text
 *   names them otherwise) */
int RelvarCorrelationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                         Kem_RelvarInfo *info) {
  const char *text =
      "?-complete? name corrRelvar corr-attr-list1 relvar1 attr-list1 spec1 corr-attr-list2 "
      "relvar2 attr-list2 spec2";
  if (objc != 12 && objc != 13) return usage(interp, 2, objv, text);
  bool complete = std::strcmp(Tcl_GetString(objv[2]), "-complete") == 0;
  // Twelve words including -complete are one short, as the option itself takes up one of them.
  if (complete && objc != 13) return usage(interp, 2, objv, text);
  return Kem_RelvarObjCreateCorrelation(interp, objc - 2, objv + 2, info);
}

/* relvar constraint delete | exists | info | names | member | path ... */
int RelvarConstraintCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  // The order must match the enum below, which names the indexes. The table is static because Tcl
  // may cache its address in the word's object.
  static const char *const constraintCmds[] = {"delete", "exists", "info", "names",
                                               "member", "path",   nullptr};
  enum { DELETE, EXISTS, INFO, NAMES, MEMBER, PATH };
  if (objc < 3)
    return usage(interp, 2, objv, "delete | info | names ?args? | member <relvar> | path <name>");
  int sub;
  if (Tcl_GetIndexFromObj(interp, objv[2], constraintCmds, "constraint subcommand", 0, &sub) !=
      TCL_OK)
    return TCL_ERROR;
  switch (sub) {
    case DELETE:
      // Names are handled one by one and the first failure stops the loop; constraints deleted
      // before it stay deleted. With no names at all the command succeeds.
      for (int i = 3; i < objc; ++i)
        if (Kem_RelvarObjConstraintDelete(interp, Tcl_GetString(objv[i]), info) != TCL_OK)
          return TCL_ERROR;
      Tcl_ResetResult(interp);
      return TCL_OK;
    case EXISTS:
      if (objc != 4) return usage(interp, 3, objv, "name");
      Tcl_SetObjResult(interp,
                       Tcl_NewBooleanObj(Kem_RelvarObjFindConstraint(
                                             interp, info, Tcl_GetString(objv[3])) != nullptr));
      return TCL_OK;
    case INFO:
      if (objc != 4) return usage(interp, 3, objv, "name");
      return Kem_RelvarObjConstraintInfo(interp, objv[3], info);
    // Without a pattern, "*" matches every name.
    case NAMES:
      if (objc != 3 && objc != 4) return usage(interp, 3, objv, "?pattern?");
      return Kem_RelvarObjConstraintNames(interp, objc == 4 ? Tcl_GetString(objv[3]) : "*", info);
    case MEMBER:
      if (objc != 4) return usage(interp, 3, objv, "relvarName");
      return Kem_RelvarObjConstraintMember(interp, objv[3], info);
    // Only PATH is left for this branch, as Tcl_GetIndexFromObj has already rejected unknown
    // words.
    default:
      if (objc < 4) return usage(interp, 3, objv, "name");
      return Kem_RelvarObjConstraintPath(interp, objv[3], info);
  }
}
