/* kem_relvarconstraint.cpp: associations, partitions and correlations: their records,
 * deletion, and evaluation with the violation messages. The subcommands that declare, describe
 * and delete them from script words are in kem_relvarcmd_constraint.cpp.
 *
 * Every kind is made of references: the tuples of a referring relvar must find, through an
 * identifier index of a referred-to relvar, the tuple whose identifier values equal theirs
 * (association: one reference; partition: one per subset, all to the super relvar;
 * correlation: two, from the correlation relvar to A and to B). The rule then counts matches
 * on each side.
 *
 * Checking only what changed. A constraint holds when the outermost level that changes its
 * relvars begins (it held at creation and at every such level's end, or the level was undone).
 * So a violation at that level's end can only involve a key value that the level touched: the
 * key of a referring tuple it added or removed, or the identifier value of a referred-to tuple
 * it added or removed. Each reference keeps, between levels, the referring tuples of every key
 * value (Referrers); at the level's end the touched keys are checked against it and the level's
 * changes, and the messages are written from those keys alone, in the same order and text as
 * the full evaluation would write them. The full evaluation runs at creation, at the end of
 * inner levels, when a level replaced a whole value, and for complete correlations. */
#include "kem_relvarconstraint.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_relvar_hooks.h"
#include "kem_relvar_ids_int.h"
#include "kem_relvar_tuples_int.h"
#include "kem_relvar_undo_int.h"
#include "kem_relvar_value_int.h"
#include "kem_relvarconstraint_int.h"
#include "kem_textform.h"
#include "kem_tupleobj.h"
#include "kem_words.h"

using kem::ObjRef;

const Multiplicity kemMultiplicities[] = {
    {"1", 0, 0}, {"+", 0, 1}, {"?", 1, 0}, {"*", 1, 1}, {nullptr, 0, 0}};

const char *kemMultiplicityWord(int cond, int mult) {
  return kemMultiplicities[cond * 2 + mult].word;
}

namespace {

/* ---- references and what they keep ----------------------------------------------------------- */

using Changes = std::vector<std::pair<Kem_Tuple *, int>>;

/* The referring tuples that have one key value, each with the position it was last seen at in
 * its relvar (-1 when not known): a look-up of their positions tries that one first. */
struct Referrers {
  std::vector<KemSeenTuple> seen;
  size_t size() const { return seen.size(); }
  bool empty() const { return seen.empty(); }
  void push(Kem_Tuple *t, int at) { seen.push_back({t, at}); }
  /* The index of t (the same record, else an equal tuple), or -1. */
  long find(Kem_Tuple *t) const {
    auto found =
        std::find_if(seen.begin(), seen.end(), [t](const KemSeenTuple &x) { return x.tuple == t; });
    if (found == seen.end())
      found = std::find_if(seen.begin(), seen.end(),
                           [t](const KemSeenTuple &x) { return Kem_TupleEqual(x.tuple, t); });
    return found == seen.end() ? -1 : found - seen.begin();
  }
  void eraseAt(long i) { seen.erase(seen.begin() + i); }
};

class Reference final {
 public:
  Reference(Kem_Relvar *referring, Kem_Relvar *referredTo, int idNum, Kem_JoinMap *map)
      : referring_(referring),
        referredTo_(referredTo),
        idNum_(idNum),
        map_(map),
        refAttrs_(Kem_JoinMapGetAttr(map, 0)) {
    Tcl_InitCustomHashTable(&referrers_, TCL_CUSTOM_PTR_KEYS, &tupleAttrHashType);
  }
  Reference(const Reference &) = delete;
  Reference &operator=(const Reference &) = delete;
  ~Reference() {
    clear();
    Tcl_DeleteHashTable(&referrers_);
  }

  Kem_Relvar *referring() const { return referring_; }
  Kem_Relvar *referredTo() const { return referredTo_; }
  Kem_JoinMap *map() const { return map_; }
  const Kem_IntVector *refAttrs() const { return refAttrs_.get(); }
  const Kem_IntVector *idAttrs() const { return referredTo_->identifiers[idNum_].idAttrs; }
  bool built() const { return built_; }

  /* The position of the referred-to tuple whose identifier values equal the key's, or -1. */
  int target(const Kem_TupleAttrKey *key) const {
    return kemRelvarIdTarget(referredTo_, idNum_, key->tuple, key->attrs);
  }

  /* The referring tuples that had the key value when the level began. */
  const Referrers *referrersOf(const Kem_TupleAttrKey *key) const {
    Tcl_HashEntry *e = Tcl_FindHashEntry(const_cast<Tcl_HashTable *>(&referrers_),
                                         reinterpret_cast<const char *>(key));
    return e ? static_cast<Referrers *>(Tcl_GetHashValue(e)) : nullptr;
  }

  void build(Kem_Relation *referringRelation) {
    clear();
    for (Kem_Tuple **t = referringRelation->start; t < referringRelation->finish; ++t)
      if (*t) add(*t, static_cast<int>(t - referringRelation->start));
    built_ = true;
  }

  void apply(const Changes &changes) {
    for (const auto &change : changes) {
      if (change.second > 0)
        add(change.first, -1);
      else
        remove(change.first);
    }
  }

  /* The changes of the referring tuples that have one key value: one look-up for them all. */
  void applyAt(const Kem_TupleAttrKey *key, const Changes &changes) {
    if (changes.empty()) return;
    int isNew;
    Tcl_HashEntry *e =
        Tcl_CreateHashEntry(&referrers_, reinterpret_cast<const char *>(key), &isNew);
    if (isNew) Tcl_SetHashValue(e, new Referrers);
    auto *referrers = static_cast<Referrers *>(Tcl_GetHashValue(e));
    for (const auto &change : changes) {
      if (change.second > 0) {
        ++change.first->refCount;
        referrers->push(change.first, -1);
        continue;
      }
      takeOut(*referrers, change.first);
    }
    if (referrers->empty()) {
      delete referrers;
      Tcl_DeleteHashEntry(e);
    }
  }

 private:
  /* Removes t (the same record, else an equal tuple) from the referrers of one key. */
  static void takeOut(Referrers &referrers, Kem_Tuple *t) {
    long i = referrers.find(t);
    if (i < 0) return;
    Kem_TupleUnreference(referrers.seen[i].tuple);
    referrers.eraseAt(i);
  }

  void add(Kem_Tuple *t, int at) {
    Kem_TupleAttrKey key = {t, refAttrs_.get()};
    int isNew;
    Tcl_HashEntry *e = Tcl_CreateHashEntry(&referrers_, reinterpret_cast<char *>(&key), &isNew);
    if (isNew) Tcl_SetHashValue(e, new Referrers);
    ++t->refCount;
    static_cast<Referrers *>(Tcl_GetHashValue(e))->push(t, at);
  }

  void remove(Kem_Tuple *t) {
    Kem_TupleAttrKey key = {t, refAttrs_.get()};
    Tcl_HashEntry *e = Tcl_FindHashEntry(&referrers_, reinterpret_cast<char *>(&key));
    if (!e) return;
    auto *referrers = static_cast<Referrers *>(Tcl_GetHashValue(e));
    takeOut(*referrers, t);
    if (referrers->empty()) {
      delete referrers;
      Tcl_DeleteHashEntry(e);
    }
  }

  void clear() {
    Tcl_HashSearch search;
    for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&referrers_, &search); e;
         e = Tcl_NextHashEntry(&search)) {
      auto *referrers = static_cast<Referrers *>(Tcl_GetHashValue(e));
      for (const KemSeenTuple &t : referrers->seen) Kem_TupleUnreference(t.tuple);
      delete referrers;
    }
    Tcl_DeleteHashTable(&referrers_);
    Tcl_InitCustomHashTable(&referrers_, TCL_CUSTOM_PTR_KEYS, &tupleAttrHashType);
    built_ = false;
  }

  Kem_Relvar *referring_;
  Kem_Relvar *referredTo_;
  int idNum_;
  Kem_JoinMap *map_;
  kem::IntVectorPtr refAttrs_;
  Tcl_HashTable referrers_;
  bool built_ = false;
};

/* The references of a constraint, grouped by referred-to relvar (a partition's all go to the
 * super relvar; a correlation's to A and to B). */
class TouchedKeys;

struct References {
  std::vector<std::vector<Reference *>> groups;
  /* The touched keys of each group that the last check of changes found, kept for the commit
   * that may follow it at once (stamp: that check's evaluation). */
  std::vector<std::unique_ptr<TouchedKeys>> pending;
  unsigned pendingStamp = 0;
  ~References();
};

References *referencesOf(const Kem_Constraint *c) {
  return static_cast<References *>(c->referrers);
}

void makeReferences(Kem_Constraint *c) {
  auto *refs = new References;
  switch (c->type) {
    case ConstraintAssociation: {
      auto *a = static_cast<Kem_AssociationConstraint *>(c->details);
      refs->groups.push_back(
          {new Reference(a->referringRelvar, a->referredToRelvar, a->refToId, a->joinMap)});
      break;
    }
    case ConstraintPartition: {
      auto *p = static_cast<Kem_PartitionConstraint *>(c->details);
      std::vector<Reference *> group;
      for (void **s = p->subsetReferences->start; s < p->subsetReferences->finish; ++s) {
        auto *sub = static_cast<Kem_SubsetReference *>(*s);
        group.push_back(new Reference(sub->subRelvar, p->superRelvar, p->superId, sub->joinMap));
      }
      refs->groups.push_back(group);
      break;
    }
    case ConstraintCorrelation: {
      auto *k = static_cast<Kem_CorrelationConstraint *>(c->details);
      refs->groups.push_back(
          {new Reference(k->correlRelvar, k->aRefToRelvar, k->aRefToId, k->aJoinMap)});
      refs->groups.push_back(
          {new Reference(k->correlRelvar, k->bRefToRelvar, k->bRefToId, k->bJoinMap)});
      break;
    }
    default:
      kemFault("makeReferences", "unknown constraint type");
  }
  c->referrers = refs;
}

/* The relvar's relation, read back if a script changed the value's form, its holes closed. */
Kem_Relation *relationOf(Kem_Relvar *relvar) {
  return Kem_RelvarRelation(relvar);
}

/* Like relationOf, but keeping the holes: positions stay as the indexes hold them. */
Kem_Relation *storeOf(Kem_Relvar *relvar) {
  return kemRelvarFetch(relvar);
}

void buildReferences(Kem_Constraint *c) {
  for (auto &group : referencesOf(c)->groups)
    for (Reference *r : group) r->build(relationOf(r->referring()));
}

/* ---- messages
 * ------------------------------------------------------------------------------------ */

std::string correlationText(const Kem_Constraint *c) {
  auto *k = static_cast<Kem_CorrelationConstraint *>(c->details);
  std::string text = std::string(c->name) + "(" + k->aRefToRelvar->name + " <== [" +
                     kemMultiplicityWord(k->aCond, k->aMult) + "] " + k->correlRelvar->name;
  if (k->complete) text += " (Complete)";
  text += std::string(" [") + kemMultiplicityWord(k->bCond, k->bMult) + "] ==> " +
          k->bRefToRelvar->name + ")";
  return text;
}

std::string kindPart(const Kem_Constraint *c) {
  switch (c->type) {
    case ConstraintAssociation: {
      auto *a = static_cast<Kem_AssociationConstraint *>(c->details);
      return std::string("for association ") + c->name + "(" + a->referringRelvar->name + " [" +
             kemMultiplicityWord(a->refToCond, a->refToMult) + "] ==> [" +
             kemMultiplicityWord(a->refrngCond, a->refrngMult) + "] " + a->referredToRelvar->name +
             ")";
    }
    case ConstraintPartition: {
      auto *p = static_cast<Kem_PartitionConstraint *>(c->details);
      std::string text = std::string("for partition ") + c->name + "(" + p->superRelvar->name +
                         " is partitioned [";
      for (void **s = p->subsetReferences->start; s < p->subsetReferences->finish; ++s) {
        if (s > p->subsetReferences->start) text += " | ";
        text += static_cast<Kem_SubsetReference *>(*s)->subRelvar->name;
      }
      return text + "])";
    }
    case ConstraintCorrelation:
      return "for correlation " + correlationText(c);
    default:
      kemFault("kindPart", "unknown constraint type");
  }
}

/* Makes room in msg for count more lines of about the given length, so that a long list does
 * not copy the message at every doubling (past 64 MiB it is left to grow as it will). */
void reserveLines(Tcl_DString *msg, int lineLength, size_t count) {
  long long room = static_cast<long long>(lineLength) * 5 / 4 * static_cast<long long>(count);
  int length = Tcl_DStringLength(msg);
  if (room <= 0 || length + room > (1 << 26)) return;
  Tcl_DStringSetLength(msg, length + static_cast<int>(room));
  Tcl_DStringSetLength(msg, length);
}

/* One block: the kind part, the relvar, and a line per offending tuple (positions ascending). */
void appendBlock(Tcl_DString *msg, const Kem_Constraint *c, Kem_Relvar *listed,
                 Kem_Relation *relation, const std::vector<int> &offenders, const char *phrase) {
  if (offenders.empty()) return;
  std::string head = kindPart(c);
  Tcl_DStringAppend(msg, head.c_str(), static_cast<int>(head.size()));
  Tcl_DStringAppend(msg, ", in relvar ", -1);
  Tcl_DStringAppend(msg, listed->name, -1);
  Tcl_DStringAppend(msg, "\n", 1);
  KemTupleTextWriter writer;
  int phraseLength = static_cast<int>(std::strlen(phrase));
  for (int p : offenders)
    KEM_CHECK(p >= 0 && p < Kem_RelationCardinality(relation) && relation->start[p], "appendBlock",
              "offender beyond the relvar");
  /* the offenders lie far apart in memory: for each block of them the records, then their
   * values, then the values' texts are fetched together before they are written */
  constexpr size_t kBlock = 32;
  for (size_t base = 0; base < offenders.size(); base += kBlock) {
    size_t end = std::min(offenders.size(), base + kBlock);
    for (size_t i = base; i < end; ++i) __builtin_prefetch(relation->start[offenders[i]]);
    for (size_t i = base; i < end; ++i) {
      const Kem_Tuple *t = relation->start[offenders[i]];
      for (int a = 0; a < Kem_TupleDegree(t); ++a)
        if (t->values[a]) __builtin_prefetch(t->values[a]);
    }
    for (size_t i = base; i < end; ++i) {
      const Kem_Tuple *t = relation->start[offenders[i]];
      for (int a = 0; a < Kem_TupleDegree(t); ++a)
        if (t->values[a] && t->values[a]->bytes) __builtin_prefetch(t->values[a]->bytes);
    }
    for (size_t i = base; i < end; ++i) {
      int before = Tcl_DStringLength(msg);
      Tcl_DStringAppend(msg, "tuple ", 6);
      if (!writer.append(msg, relation->start[offenders[i]]))
        Tcl_DStringAppend(msg, "(too long)", -1);
      Tcl_DStringAppend(msg, " ", 1);
      Tcl_DStringAppend(msg, phrase, phraseLength);
      Tcl_DStringAppend(msg, "\n", 1);
      if (i == 0) reserveLines(msg, Tcl_DStringLength(msg) - before, offenders.size() - 1);
    }
  }
}

const char referencedMany[] = "is referenced by multiple tuples";
const char referencedNone[] = "is not referenced by any tuple";
const char referencesMany[] = "references multiple tuples";
const char referencesNone[] = "references no tuple";
const char referredMany[] = "is referred to by multiple tuples";
const char referredNone[] = "is not referred to by any tuple";

/* ---- the full evaluation --------------------------------------------------------------------- */

/* The offenders of one side: counts against a specification. */
struct Offenders {
  std::vector<int> multiples, missing;
  bool empty() const { return multiples.empty() && missing.empty(); }
};

Offenders checkCounts(const Kem_IntVector *counts, int mult, int cond) {
  Offenders o;
  for (int p = 0; p < Kem_IntVectorSize(counts); ++p) {
    int n = counts->start[p];
    if (n > 1 && !mult) o.multiples.push_back(p);
    if (n == 0 && !cond) o.missing.push_back(p);
  }
  return o;
}

/* Fills the reference's tuple pairs: (referring position, referred-to position). */
void findJoinTuples(const Reference &r) {
  Kem_Relation *from = relationOf(r.referring());
  relationOf(r.referredTo());
  Kem_JoinMap *map = r.map();
  map->tupleMappings.finish = map->tupleMappings.start;
  for (Kem_Tuple **t = from->start; t < from->finish; ++t) {
    Kem_TupleAttrKey key = {*t, const_cast<Kem_IntVector *>(r.refAttrs())};
    int q = r.target(&key);
    if (q >= 0) Kem_JoinMapAddTupleMapping(map, static_cast<int>(t - from->start), q);
  }
}

Offenders countSide(const Reference &r, int side, int mult, int cond) {
  Kem_Relvar *relvar = side == 0 ? r.referring() : r.referredTo();
  kem::IntVectorPtr counts(Kem_IntVectorNew(Kem_RelationCardinality(relationOf(relvar)), 0));
  Kem_JoinMapTupleCounts(r.map(), side, counts.get());
  return checkCounts(counts.get(), mult, cond);
}

void emptyPairs(const Reference &r) {
  r.map()->tupleMappings.finish = r.map()->tupleMappings.start;
}

/* The referred-to side against (toMult, toCond), then the referring side, which must find
 * exactly one tuple unless referringCond allows none. */
bool evalReference(const Kem_Constraint *c, const Reference &r, int toMult, int toCond,
                   int referringCond, Tcl_DString *msg) {
  findJoinTuples(r);
  Offenders to = countSide(r, 1, toMult, toCond);
  Offenders from = countSide(r, 0, 0, referringCond);
  emptyPairs(r);
  Kem_Relation *toRel = relationOf(r.referredTo()), *fromRel = relationOf(r.referring());
  appendBlock(msg, c, r.referredTo(), toRel, to.multiples, referencedMany);
  appendBlock(msg, c, r.referredTo(), toRel, to.missing, referencedNone);
  appendBlock(msg, c, r.referring(), fromRel, from.multiples, referencesMany);
  appendBlock(msg, c, r.referring(), fromRel, from.missing, referencesNone);
  return to.empty() && from.empty();
}

bool evalPartitionFully(const Kem_Constraint *c, Tcl_DString *msg) {
  auto *p = static_cast<Kem_PartitionConstraint *>(c->details);
  const auto &group = referencesOf(c)->groups[0];
  Kem_Relation *super = relationOf(p->superRelvar);
  kem::IntVectorPtr counts(Kem_IntVectorNew(Kem_RelationCardinality(super), 0));
  bool holds = true;
  for (Reference *r : group) {
    findJoinTuples(*r);
    Kem_Relation *sub = relationOf(r->referring());
    int pairs = Kem_JoinMapTupleCounts(r->map(), 1, counts.get());
    if (pairs != Kem_RelationCardinality(sub)) {
      kem::IntVectorPtr unmatched(Kem_JoinMapTupleMap(r->map(), 0, Kem_RelationCardinality(sub)));
      std::vector<int> missing;
      for (int i = 0; i < Kem_IntVectorSize(unmatched.get()); ++i)
        if (unmatched->start[i]) missing.push_back(i);
      appendBlock(msg, c, r->referring(), sub, missing, referencesNone);
      holds = false;
    }
    emptyPairs(*r);
  }
  Offenders o = checkCounts(counts.get(), 0, 0);
  super = relationOf(p->superRelvar);
  appendBlock(msg, c, p->superRelvar, super, o.multiples, referredMany);
  appendBlock(msg, c, p->superRelvar, super, o.missing, referredNone);
  return holds && o.empty();
}

/* Distinct pairs of A and B tuples that correlation tuples reach, against |A| x |B|. */
bool correlationComplete(const Kem_Constraint *c) {
  auto *k = static_cast<Kem_CorrelationConstraint *>(c->details);
  const auto &groups = referencesOf(c)->groups;
  const Reference &ra = *groups[0][0], &rb = *groups[1][0];
  Kem_Relation *corr = relationOf(k->correlRelvar);
  long long cardA = Kem_RelationCardinality(relationOf(k->aRefToRelvar));
  long long cardB = Kem_RelationCardinality(relationOf(k->bRefToRelvar));
  std::unordered_set<uint64_t> pairs;
  for (Kem_Tuple **t = corr->start; t < corr->finish; ++t) {
    Kem_TupleAttrKey ka = {*t, const_cast<Kem_IntVector *>(ra.refAttrs())};
    Kem_TupleAttrKey kb = {*t, const_cast<Kem_IntVector *>(rb.refAttrs())};
    int a = ra.target(&ka), b = rb.target(&kb);
    if (a >= 0 && b >= 0) pairs.insert((static_cast<uint64_t>(a) << 32) | static_cast<uint32_t>(b));
  }
  return static_cast<long long>(pairs.size()) == cardA * cardB;
}

bool evalCorrelationFully(const Kem_Constraint *c, Tcl_DString *msg) {
  auto *k = static_cast<Kem_CorrelationConstraint *>(c->details);
  const auto &groups = referencesOf(c)->groups;
  bool holds = evalReference(c, *groups[0][0], k->aMult, k->aCond, 0, msg);
  holds = evalReference(c, *groups[1][0], k->bMult, k->bCond, 0, msg) && holds;
  if (k->complete && !correlationComplete(c)) {
    std::string text =
        "correlation " + correlationText(c) + " does not form a complete correlation";
    Tcl_DStringAppend(msg, text.c_str(), static_cast<int>(text.size()));
    holds = false;
  }
  return holds;
}

bool evalFully(const Kem_Constraint *c, Tcl_DString *msg) {
  switch (c->type) {
    case ConstraintAssociation: {
      auto *a = static_cast<Kem_AssociationConstraint *>(c->details);
      return evalReference(c, *referencesOf(c)->groups[0][0], a->refToMult, a->refToCond,
                           a->refrngCond, msg);
    }
    case ConstraintPartition:
      return evalPartitionFully(c, msg);
    case ConstraintCorrelation:
      return evalCorrelationFully(c, msg);
    default:
      kemFault("evalFully", "a constraint record of no known kind");
  }
}

/* ---- checking what a level changed ----------------------------------------------------------- */

/* The key values a level touched in one group of references, each with the changes of every
 * reference's referring tuples that have it. */
class TouchedKeys final {
 public:
  explicit TouchedKeys(size_t references) : references_(references) {
    Tcl_InitCustomHashTable(&keys_, TCL_CUSTOM_PTR_KEYS, &tupleAttrHashType);
  }
  TouchedKeys(const TouchedKeys &) = delete;
  TouchedKeys &operator=(const TouchedKeys &) = delete;
  ~TouchedKeys() {
    Tcl_HashSearch search;
    for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&keys_, &search); e; e = Tcl_NextHashEntry(&search))
      delete static_cast<std::vector<Changes> *>(Tcl_GetHashValue(e));
    Tcl_DeleteHashTable(&keys_);
  }
  /* Notes the key (tuple, attrs); with a reference number, also the change of that reference's
   * referring tuple. */
  void touch(Kem_Tuple *t, const Kem_IntVector *attrs, int reference = -1, int sign = 0) {
    Kem_TupleAttrKey key = {t, const_cast<Kem_IntVector *>(attrs)};
    int isNew;
    Tcl_HashEntry *e = Tcl_CreateHashEntry(&keys_, reinterpret_cast<char *>(&key), &isNew);
    if (isNew) Tcl_SetHashValue(e, new std::vector<Changes>(references_));
    if (reference >= 0)
      (*static_cast<std::vector<Changes> *>(Tcl_GetHashValue(e)))[reference].emplace_back(t, sign);
  }
  template <typename F>
  void forEach(F f) const {
    Tcl_HashSearch search;
    for (Tcl_HashEntry *e = Tcl_FirstHashEntry(const_cast<Tcl_HashTable *>(&keys_), &search); e;
         e = Tcl_NextHashEntry(&search))
      f(reinterpret_cast<const Kem_TupleAttrKey *>(e->key.oneWordValue),
        *static_cast<std::vector<Changes> *>(Tcl_GetHashValue(e)));
  }

 private:
  size_t references_;
  Tcl_HashTable keys_;
};

References::~References() {
  pending.clear();
  for (auto &group : groups)
    for (Reference *r : group) delete r;
}

/* The referring tuples with the key now: those of the level's start, changed as the level
 * changed them. */
Referrers referrersNow(const Reference &r, const Kem_TupleAttrKey *key, const Changes &changes) {
  Referrers now;
  if (const Referrers *before = r.referrersOf(key)) now = *before;
  for (const auto &change : changes) {
    if (change.second > 0) {
      now.push(change.first, -1);
      continue;
    }
    long i = now.find(change.first);
    if (i >= 0) now.eraseAt(i);
  }
  return now;
}

long long countNow(const Reference &r, const Kem_TupleAttrKey *key, const Changes &changes) {
  const Referrers *before = r.referrersOf(key);
  long long n = before ? static_cast<long long>(before->size()) : 0;
  for (const auto &change : changes) n += change.second;
  return n;
}

void addPositions(std::vector<int> &out, Kem_Relvar *relvar, const Referrers &referrers) {
  kemRelvarFindTuples(relvar, referrers.seen.data(), referrers.size(), out);
}

void sortUnique(std::vector<int> &v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

/* The keys that the level touched in a group: the referring tuples it added or removed, and
 * the referred-to tuples it added or removed. False when a relvar's changes are not listed. */
bool touchedKeys(const std::vector<Reference *> &group, Kem_RelvarTransaction *level,
                 TouchedKeys &keys) {
  for (size_t i = 0; i < group.size(); ++i) {
    Changes changes;
    if (!kemRelvarLevelChanges(group[i]->referring(), level, changes)) return false;
    for (const auto &change : changes)
      keys.touch(change.first, group[i]->refAttrs(), static_cast<int>(i), change.second);
  }
  Changes changes;
  if (!kemRelvarLevelChanges(group[0]->referredTo(), level, changes)) return false;
  for (const auto &change : changes) keys.touch(change.first, group[0]->idAttrs());
  return true;
}

/* The offenders that a level can have made in one reference of an association or correlation:
 * they involve touched keys only. */
struct ReferenceOffenders {
  Offenders to, from;
  bool empty() const { return to.empty() && from.empty(); }
};

bool checkReferenceChanges(const Reference &r, Kem_RelvarTransaction *level, int toMult, int toCond,
                           int referringCond, ReferenceOffenders &out,
                           std::unique_ptr<TouchedKeys> &kept) {
  kept.reset(new TouchedKeys(1));
  TouchedKeys &keys = *kept;
  if (!touchedKeys({const_cast<Reference *>(&r)}, level, keys)) return false;
  keys.forEach([&](const Kem_TupleAttrKey *key, const std::vector<Changes> &changes) {
    int q = r.target(key);
    long long n = countNow(r, key, changes[0]);
    if (q >= 0) {
      if (n > 1 && !toMult) out.to.multiples.push_back(q);
      if (n == 0 && !toCond) out.to.missing.push_back(q);
    } else if (n > 0 && !referringCond) {
      addPositions(out.from.missing, r.referring(), referrersNow(r, key, changes[0]));
    }
  });
  sortUnique(out.to.multiples);
  sortUnique(out.to.missing);
  sortUnique(out.from.missing);
  return true;
}

void appendReferenceBlocks(const Kem_Constraint *c, const Reference &r, const ReferenceOffenders &o,
                           Tcl_DString *msg) {
  Kem_Relation *to = storeOf(r.referredTo()), *from = storeOf(r.referring());
  appendBlock(msg, c, r.referredTo(), to, o.to.multiples, referencedMany);
  appendBlock(msg, c, r.referredTo(), to, o.to.missing, referencedNone);
  appendBlock(msg, c, r.referring(), from, o.from.missing, referencesNone);
}

int checkChanges(const Kem_Constraint *c, Kem_RelvarTransaction *level, Tcl_DString *msg);

/* 1 holds, 0 violated (messages appended), -1 when the changes cannot be checked alone (then
 * nothing is kept for the commit). */
int evalChanges(const Kem_Constraint *c, Kem_RelvarTransaction *level, Tcl_DString *msg) {
  int holds = checkChanges(c, level, msg);
  if (holds < 0) referencesOf(c)->pending.clear();
  return holds;
}

int checkChanges(const Kem_Constraint *c, Kem_RelvarTransaction *level, Tcl_DString *msg) {
  References *refs = referencesOf(c);
  refs->pending.clear();
  refs->pending.resize(refs->groups.size());
  refs->pendingStamp = c->stamp;
  for (auto &group : refs->groups) {
    for (Reference *r : group) {
      if (!r->built()) return -1;
      /* read back any value a script changed the form of, before positions are taken */
      storeOf(r->referring());
      storeOf(r->referredTo());
    }
  }
  switch (c->type) {
    case ConstraintAssociation: {
      auto *a = static_cast<Kem_AssociationConstraint *>(c->details);
      ReferenceOffenders o;
      if (!checkReferenceChanges(*refs->groups[0][0], level, a->refToMult, a->refToCond,
                                 a->refrngCond, o, refs->pending[0]))
        return -1;
      appendReferenceBlocks(c, *refs->groups[0][0], o, msg);
      return o.empty();
    }
    case ConstraintCorrelation: {
      auto *k = static_cast<Kem_CorrelationConstraint *>(c->details);
      if (k->complete) return -1;
      ReferenceOffenders oa, ob;
      if (!checkReferenceChanges(*refs->groups[0][0], level, k->aMult, k->aCond, 0, oa,
                                 refs->pending[0]) ||
          !checkReferenceChanges(*refs->groups[1][0], level, k->bMult, k->bCond, 0, ob,
                                 refs->pending[1]))
        return -1;
      appendReferenceBlocks(c, *refs->groups[0][0], oa, msg);
      appendReferenceBlocks(c, *refs->groups[1][0], ob, msg);
      return oa.empty() && ob.empty();
    }
    case ConstraintPartition: {
      auto *p = static_cast<Kem_PartitionConstraint *>(c->details);
      const auto &group = refs->groups[0];
      refs->pending[0].reset(new TouchedKeys(group.size()));
      TouchedKeys &keys = *refs->pending[0];
      if (!touchedKeys(group, level, keys)) return -1;
      std::vector<std::vector<int>> subMissing(group.size());
      Offenders super;
      keys.forEach([&](const Kem_TupleAttrKey *key, const std::vector<Changes> &changes) {
        int q = group[0]->target(key);
        long long total = 0;
        for (size_t i = 0; i < group.size(); ++i) {
          long long n = countNow(*group[i], key, changes[i]);
          total += n;
          if (q < 0 && n > 0)
            addPositions(subMissing[i], group[i]->referring(),
                         referrersNow(*group[i], key, changes[i]));
        }
        if (q >= 0 && total > 1) super.multiples.push_back(q);
        if (q >= 0 && total == 0) super.missing.push_back(q);
      });
      bool holds = super.empty();
      for (size_t i = 0; i < group.size(); ++i) {
        sortUnique(subMissing[i]);
        appendBlock(msg, c, group[i]->referring(), storeOf(group[i]->referring()), subMissing[i],
                    referencesNone);
        holds = holds && subMissing[i].empty();
      }
      sortUnique(super.multiples);
      sortUnique(super.missing);
      Kem_Relation *s = storeOf(p->superRelvar);
      appendBlock(msg, c, p->superRelvar, s, super.multiples, referredMany);
      appendBlock(msg, c, p->superRelvar, s, super.missing, referredNone);
      return holds;
    }
    default:
      kemFault("evalChanges", "unknown constraint type");
  }
}

/* ---- records --------------------------------------------------------------------------------- */

}  // namespace

Kem_Constraint *kemConstraintNew(int type, const char *name, void *details) {
  size_t length = std::strlen(name);
  auto *c = static_cast<Kem_Constraint *>(kemAlloc(sizeof(Kem_Constraint) + length + 1));
  KEM_COUNT(KEM_REC_CONSTRAINT, 1);
  c->type = type;
  c->name = reinterpret_cast<char *>(c + 1);
  std::memcpy(c->name, name, length + 1);
  c->details = details;
  c->stamp = 0;
  c->referrers = nullptr;
  return c;
}

int kemConstraintCheckNew(Kem_Constraint *c, Tcl_DString *errorMsg) {
  makeReferences(c);
  if (!Kem_RelvarConstraintEval(c, errorMsg)) return 0;
  buildReferences(c);
  return 1;
}

namespace {

void unlink(Kem_Relvar *relvar, Kem_Constraint *c) {
  if (!relvar) return;
  Kem_PtrVectorIter found = Kem_PtrVectorFind(relvar->constraints, c);
  if (found != relvar->constraints->finish)
    Kem_PtrVectorErase(relvar->constraints, found, found + 1);
}

void freeConstraint(Kem_Constraint *c) {
  delete referencesOf(c);
  switch (c->type) {
    case ConstraintAssociation: {
      auto *a = static_cast<Kem_AssociationConstraint *>(c->details);
      Kem_JoinMapDelete(a->joinMap);
      kemFree(a);
      break;
    }
    case ConstraintPartition: {
      auto *p = static_cast<Kem_PartitionConstraint *>(c->details);
      for (void **s = p->subsetReferences->start; s < p->subsetReferences->finish; ++s) {
        auto *sub = static_cast<Kem_SubsetReference *>(*s);
        Kem_JoinMapDelete(sub->joinMap);
        kemFree(sub);
      }
      Kem_PtrVectorDelete(p->subsetReferences);
      kemFree(p);
      break;
    }
    case ConstraintCorrelation: {
      auto *k = static_cast<Kem_CorrelationConstraint *>(c->details);
      Kem_JoinMapDelete(k->aJoinMap);
      Kem_JoinMapDelete(k->bJoinMap);
      kemFree(k);
      break;
    }
    default:
      kemFault("freeConstraint", "unknown constraint type");
  }
  kemFree(c);
  KEM_COUNT(KEM_REC_CONSTRAINT, -1);
}

}  // namespace

Kem_Constraint *Kem_ConstraintFindByName(const char *name, Kem_RelvarInfo *info) {
  Tcl_HashEntry *e = Tcl_FindHashEntry(&info->constraints, name);
  return e ? static_cast<Kem_Constraint *>(Tcl_GetHashValue(e)) : nullptr;
}

void Kem_ConstraintDelete(Kem_Constraint *c) {
  switch (c->type) {
    case ConstraintAssociation: {
      auto *a = static_cast<Kem_AssociationConstraint *>(c->details);
      unlink(a->referringRelvar, c);
      unlink(a->referredToRelvar, c);
      break;
    }
    case ConstraintPartition: {
      auto *p = static_cast<Kem_PartitionConstraint *>(c->details);
      unlink(p->superRelvar, c);
      for (void **s = p->subsetReferences->start; s < p->subsetReferences->finish; ++s)
        unlink(static_cast<Kem_SubsetReference *>(*s)->subRelvar, c);
      break;
    }
    case ConstraintCorrelation: {
      auto *k = static_cast<Kem_CorrelationConstraint *>(c->details);
      unlink(k->correlRelvar, c);
      unlink(k->aRefToRelvar, c);
      unlink(k->bRefToRelvar, c);
      break;
    }
    default:
      kemFault("Kem_ConstraintDelete", "unknown constraint type");
  }
  freeConstraint(c);
}

int Kem_ConstraintDeleteByName(const char *name, Kem_RelvarInfo *info) {
  Tcl_HashEntry *e = Tcl_FindHashEntry(&info->constraints, name);
  if (!e) return 0;
  auto *c = static_cast<Kem_Constraint *>(Tcl_GetHashValue(e));
  Tcl_DeleteHashEntry(e);
  Kem_ConstraintDelete(c);
  return 1;
}

int Kem_RelvarConstraintEval(Kem_Constraint *constraint, Tcl_DString *errorMsg) {
  return evalFully(constraint, errorMsg) ? 1 : 0;
}

/* ---- the core's hooks
 * ----------------------------------------------------------------------------- */

namespace {

/* Calls f once for each constraint of the level's relvars, in the order of first mention. */
template <typename F>
void forEachConstraint(Kem_RelvarInfo *info, Kem_RelvarTransaction *level, F f) {
  unsigned stamp = ++info->evalStamp;
  std::vector<Kem_Constraint *> collected;
  for (void **p = level->modified->start; p < level->modified->finish; ++p) {
    auto *relvar = static_cast<Kem_Relvar *>(*p);
    for (void **q = relvar->constraints->start; q < relvar->constraints->finish; ++q) {
      auto *c = static_cast<Kem_Constraint *>(*q);
      if (c->stamp == stamp) continue;
      c->stamp = stamp;
      collected.push_back(c);
    }
  }
  for (Kem_Constraint *c : collected) f(c);
}

int checkConstraints(Kem_RelvarInfo *info, Kem_RelvarTransaction *level, bool outermost,
                     Tcl_DString *errorMsg) {
  int violated = 0;
  forEachConstraint(info, level, [&](Kem_Constraint *c) {
    int holds = outermost ? evalChanges(c, level, errorMsg) : -1;
    if (holds < 0) holds = evalFully(c, errorMsg);
    if (!holds) ++violated;
  });
  return violated;
}

void catchUpWithCommit(Kem_RelvarInfo *info, Kem_RelvarTransaction *level) {
  unsigned evaluation = info->evalStamp; /* the evaluation that has just run */
  forEachConstraint(info, level, [&](Kem_Constraint *c) {
    References *refs = referencesOf(c);
    bool kept = refs->pendingStamp == evaluation && refs->pending.size() == refs->groups.size();
    for (size_t g = 0; g < refs->groups.size(); ++g) {
      const auto &group = refs->groups[g];
      TouchedKeys *keys = kept ? refs->pending[g].get() : nullptr;
      bool built = true;
      for (Reference *r : group) built = built && r->built();
      if (keys && built) {
        /* the keys that the check found, each changed with one look-up */
        keys->forEach([&](const Kem_TupleAttrKey *key, const std::vector<Changes> &changes) {
          for (size_t i = 0; i < group.size(); ++i) group[i]->applyAt(key, changes[i]);
        });
        continue;
      }
      for (Reference *r : group) {
        Changes changes;
        if (r->built() && kemRelvarLevelChanges(r->referring(), level, changes))
          r->apply(changes);
        else
          r->build(relationOf(r->referring()));
      }
    }
    refs->pending.clear();
  });
}

void freeAllConstraints(Kem_RelvarInfo *info) {
  Tcl_HashSearch search;
  for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&info->constraints, &search); e;
       e = Tcl_NextHashEntry(&search))
    freeConstraint(static_cast<Kem_Constraint *>(Tcl_GetHashValue(e)));
}

}  // namespace

void kemRelvarConstraintsAttach(Kem_RelvarInfo *info) {
  info->hooks->checkLevel = checkConstraints;
  info->hooks->committed = catchUpWithCommit;
  info->hooks->freeConstraints = freeAllConstraints;
}
