/* kem_tupleheading.cpp: headings: lookup by name, the operations that build headings from
 * others, and reading headings and attribute-name lists from script values. */
#include "kem_tupleheading.h"

#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_joinmap.h"
#include "kem_tupleheading_int.h"
#include "kem_utils_int.h"
#include "kem_words.h"

namespace {

// Keeps two structures in step: an array of owned attributes in order, and a hash map from each
// name to its array index. Names are therefore unique, and a lookup is one hash probe. New
// headings start empty with a fixed number of slots and fill through Kem_TupleHeadingPushBack,
// which refuses a repeated name; union, join, compose and the script reader turn that refusal into
// a null result. Script values enter through kemHeadingFromObj, while lists of names become
// vectors of indices. Builders return headings with a reference count of zero, so the caller takes
// the first reference.
Tcl_HashEntry *nameEntry(const Kem_TupleHeading *h, const char *name) {
  return Tcl_FindHashEntry(const_cast<Tcl_HashTable *>(&h->nameMap), name);
}

// The index lives in the entry's client pointer itself, so nothing is allocated for it. Index 0 is
// stored as a null pointer, which is why callers test the entry and not its value for presence.
int entryIndex(Tcl_HashEntry *entry) {
  return static_cast<int>(reinterpret_cast<intptr_t>(Tcl_GetHashValue(entry)));
}

void setEntryIndex(Tcl_HashEntry *entry, int index) {
  Tcl_SetHashValue(entry, reinterpret_cast<ClientData>(static_cast<intptr_t>(index)));
}

}  // namespace

/* ---- lifetime ---------------------------------------------------------------------------- */

Kem_TupleHeading *Kem_TupleHeadingNew(int capacity) {
  if (capacity < 0) capacity = 0;
  // The record already contains one slot, so only capacity - 1 more are added: capacity 4 adds
  // three pointers, and capacities 0 and 1 add none.
  size_t size =
      sizeof(Kem_TupleHeading) + sizeof(Kem_Attribute *) * (capacity > 0 ? capacity - 1 : 0);
  auto *h = static_cast<Kem_TupleHeading *>(kemAlloc(size));
  KEM_COUNT(KEM_REC_HEADING, 1);
  h->refCount = 0;
  h->attrs.start = h->storage;
  h->attrs.finish = h->storage;
  // The limit follows the requested capacity, not the allocation: with capacity 0 the built-in
  // slot exists but may not be filled.
  h->attrs.endStorage = h->storage + capacity;
  // String keys are copied into the table's entries, so an entry does not depend on the lifetime
  // of the attribute whose name it was made from.
  Tcl_InitHashTable(&h->nameMap, TCL_STRING_KEYS);
  return h;
}

// Frees the heading whatever its reference count, together with the attributes it owns; null is
// accepted. Shared headings must go through Kem_TupleHeadingUnreference instead.
void Kem_TupleHeadingDelete(Kem_TupleHeading *h) {
  if (!h) return;
  for (Kem_Attribute **a = h->attrs.start; a < h->attrs.finish; ++a) Kem_AttributeDelete(*a);
  Tcl_DeleteHashTable(&h->nameMap);
  kemFree(h);
  KEM_COUNT(KEM_REC_HEADING, -1);
}

void Kem_TupleHeadingUnreference(Kem_TupleHeading *h) {
  // The test is for zero or below, so a heading that was built but never referenced (count 0, then
  // -1) is freed as well.
  if (h && --h->refCount <= 0) Kem_TupleHeadingDelete(h);
}

/* ---- access ------------------------------------------------------------------------------ */

Kem_Attribute *Kem_TupleHeadingFetch(const Kem_TupleHeading *h, int index) {
  KEM_CHECK(index >= 0 && index < Kem_TupleHeadingSize(h), "Kem_TupleHeadingFetch",
            "out of bounds access at offset");
  return h->attrs.start[index];
}

// A missing name gives finish, which must not be dereferenced; Kem_TupleHeadingIndexOf answers the
// same question with -1.
Kem_TupleHeadingIter Kem_TupleHeadingFind(const Kem_TupleHeading *h, const char *name) {
  Tcl_HashEntry *entry = nameEntry(h, name);
  return entry ? h->attrs.start + entryIndex(entry) : h->attrs.finish;
}

int Kem_TupleHeadingIndexOf(const Kem_TupleHeading *h, const char *name) {
  Tcl_HashEntry *entry = nameEntry(h, name);
  return entry ? entryIndex(entry) : -1;
}

// Attribute order does not matter. Sizes are equal and names are unique within a heading, so
// finding each attribute of h1 in h2 with an equal type proves the reverse as well. For {A B}
// against {B A}, A differs from B at place 0 and is then looked up at place 1.
int Kem_TupleHeadingEqual(const Kem_TupleHeading *h1, const Kem_TupleHeading *h2) {
  if (h1 == h2) return 1;
  int n = Kem_TupleHeadingSize(h1);
  if (n != Kem_TupleHeadingSize(h2)) return 0;
  for (int i = 0; i < n; ++i) {
    const Kem_Attribute *a = h1->attrs.start[i];
    /* the common case, the same attribute at the same place, needs no lookup */
    const Kem_Attribute *b = h2->attrs.start[i];
    if (std::strcmp(a->name, b->name) != 0) {
      int j = Kem_TupleHeadingIndexOf(h2, a->name);
      if (j < 0) return 0;
      b = h2->attrs.start[j];
    }
    if (!Kem_AttributeTypeEqual(a, b)) return 0;
  }
  return 1;
}

/* ---- building ---------------------------------------------------------------------------- */

Kem_TupleHeadingIter Kem_TupleHeadingPushBack(Kem_TupleHeading *h, Kem_Attribute *attr) {
  // Room is checked before the name is entered, so the map cannot gain a name that has no slot.
  KEM_CHECK(h->attrs.finish < h->attrs.endStorage, "Kem_TupleHeadingPushBack", "overflow");
  int isNew;
  Tcl_HashEntry *entry = Tcl_CreateHashEntry(&h->nameMap, attr->name, &isNew);
  // The name is already present: nothing has changed, and attr still belongs to the caller, who
  // must delete it.
  if (!isNew) return h->attrs.finish;
  setEntryIndex(entry, Kem_TupleHeadingSize(h));
  *h->attrs.finish = attr;
  // The result is the slot just filled, while finish moves one past it. Success therefore shows as
  // a result different from the finish read after the call.
  return h->attrs.finish++;
}

// Replaces the attribute at iter in place, so the indices of the others stay valid. A name the
// heading already has, even that of the attribute being replaced, is refused: finish comes back,
// nothing changes and attr stays with the caller.
Kem_TupleHeadingIter Kem_TupleHeadingStore(Kem_TupleHeading *h, Kem_TupleHeadingIter iter,
                                           Kem_Attribute *attr) {
  KEM_CHECK(iter >= h->attrs.start && iter < h->attrs.finish, "Kem_TupleHeadingStore",
            "out of bounds access at offset");
  int isNew;
  Tcl_HashEntry *entry = Tcl_CreateHashEntry(&h->nameMap, attr->name, &isNew);
  if (!isNew) return h->attrs.finish;
  int index = static_cast<int>(iter - h->attrs.start);
  // The old entry must be found while the old attribute still exists, since its name is the key.
  // Removing it leaves the new entry pointer valid, because Tcl allocates hash entries separately.
  Tcl_HashEntry *old = nameEntry(h, (*iter)->name);
  KEM_CHECK(old && entryIndex(old) == index, "Kem_TupleHeadingStore", "inconsistent name map");
  Tcl_DeleteHashEntry(old);
  Kem_AttributeDelete(*iter);
  setEntryIndex(entry, index);
  *iter = attr;
  return iter;
}

// Copies the range [first, last) to the end of dst, leaving src as it was. On a repeated name it
// returns 0, and dst keeps the copies made before the clash, so a caller that fails must discard
// or accept a partly extended heading.
int Kem_TupleHeadingAppend(const Kem_TupleHeading *src, Kem_TupleHeadingIter first,
                           Kem_TupleHeadingIter last, Kem_TupleHeading *dst) {
  KEM_CHECK(first >= src->attrs.start && last <= src->attrs.finish && first <= last,
            "Kem_TupleHeadingAppend", "out of bounds access at source offset");
  KEM_CHECK(dst->attrs.endStorage - dst->attrs.finish >= last - first, "Kem_TupleHeadingAppend",
            "overflow of destination");
  for (; first < last; ++first) {
    Kem_Attribute *copy = Kem_AttributeDup(*first);
    if (Kem_TupleHeadingPushBack(dst, copy) == Kem_TupleHeadingEnd(dst)) {
      // A refused copy was not taken over by dst, so it is released here.
      Kem_AttributeDelete(copy);
      return 0;
    }
  }
  return 1;
}

// Leaves count free slots after the copied attributes for the caller to push into. The result of
// the append needs no test: names in h are already unique and the copy starts empty.
Kem_TupleHeading *Kem_TupleHeadingExtend(const Kem_TupleHeading *h, int count) {
  Kem_TupleHeading *copy = Kem_TupleHeadingNew(Kem_TupleHeadingSize(h) + count);
  Kem_TupleHeadingAppend(h, h->attrs.start, h->attrs.finish, copy);
  return copy;
}

Kem_TupleHeading *Kem_TupleHeadingDup(const Kem_TupleHeading *h) {
  return Kem_TupleHeadingExtend(h, 0);
}

// The order of the indices becomes the order of the result: {2, 0} taken from {A B C} gives {C A}.
// An index may appear only once, as it would repeat a name.
Kem_TupleHeading *Kem_TupleHeadingSubset(const Kem_TupleHeading *h, const Kem_IntVector *indices) {
  Kem_TupleHeading *subset = Kem_TupleHeadingNew(Kem_IntVectorSize(indices));
  for (int *i = indices->start; i < indices->finish; ++i) {
    Kem_Attribute *copy = Kem_AttributeDup(Kem_TupleHeadingFetch(h, *i));
    if (Kem_TupleHeadingPushBack(subset, copy) == Kem_TupleHeadingEnd(subset))
      kemFault("Kem_TupleHeadingSubset", "repeated index");
  }
  return subset;
}

Kem_TupleHeading *Kem_TupleHeadingUnion(const Kem_TupleHeading *h1, const Kem_TupleHeading *h2) {
  Kem_TupleHeading *u = Kem_TupleHeadingNew(Kem_TupleHeadingSize(h1) + Kem_TupleHeadingSize(h2));
  Kem_TupleHeadingAppend(h1, h1->attrs.start, h1->attrs.finish, u);
  if (!Kem_TupleHeadingAppend(h2, h2->attrs.start, h2->attrs.finish, u)) {
    // Any shared name makes the union fail, even when the types agree. Deleting u also frees the
    // copies already appended to it.
    Kem_TupleHeadingDelete(u);
    return nullptr;
  }
  return u;
}

Kem_TupleHeading *Kem_TupleHeadingIntersect(const Kem_TupleHeading *h1,
                                            const Kem_TupleHeading *h2) {
  int n1 = Kem_TupleHeadingSize(h1), n2 = Kem_TupleHeadingSize(h2);
  // The result cannot outgrow the smaller heading, so this capacity is enough.
  Kem_TupleHeading *x = Kem_TupleHeadingNew(n1 < n2 ? n1 : n2);
  for (Kem_Attribute **a = h1->attrs.start; a < h1->attrs.finish; ++a) {
    Kem_TupleHeadingIter b = Kem_TupleHeadingFind(h2, (*a)->name);
    // A shared name alone is not enough; the attributes must be equal too. The copies follow h1's
    // order.
    if (b != h2->attrs.finish && Kem_AttributeEqual(*a, *b))
      Kem_TupleHeadingPushBack(x, Kem_AttributeDup(*a));
  }
  return x;
}

namespace {

/* Appends the attributes of src that the keep-vector marks, renumbering each kept entry to its
 * index in dst; joined attributes become -1. A name clash records DUPLICATE_ATTR. */
bool appendKept(const Kem_TupleHeading *src, Kem_IntVector *keep, Kem_TupleHeading *dst,
                Kem_ErrorInfo *errorInfo) {
  // On entry zero marks a joined attribute and nonzero a kept one; on exit the same vector holds
  // destination indices. Joined entries become -1 because 0 is now a real index.
  for (int i = 0; i < Kem_TupleHeadingSize(src); ++i) {
    if (!keep->start[i]) {
      keep->start[i] = -1;
      continue;
    }
    Kem_Attribute *copy = Kem_AttributeDup(src->attrs.start[i]);
    Kem_TupleHeadingIter at = Kem_TupleHeadingPushBack(dst, copy);
    if (at == Kem_TupleHeadingEnd(dst)) {
      // The name belongs to copy, so the error is recorded before copy is deleted.
      Kem_ErrorInfoSetError(errorInfo, KEM_ERR_DUPLICATE_ATTR, copy->name);
      Kem_AttributeDelete(copy);
      return false;
    }
    keep->start[i] = static_cast<int>(at - dst->attrs.start);
  }
  return true;
}

}  // namespace

// The result is all of h1 followed by the attributes of h2 that are not joined. Joining {A B} with
// {B C} on B needs 2 + 2 - 1 = 3 slots and gives {A B C}; the map for h2 is then {-1, 2}. No map
// is needed for h1, whose indices do not change.
Kem_TupleHeading *Kem_TupleHeadingJoin(const Kem_TupleHeading *h1, const Kem_TupleHeading *h2,
                                       Kem_JoinMap *joinMap, Kem_IntVector **attrMapOut,
                                       Kem_ErrorInfo *errorInfo) {
  int k = Kem_JoinMapAttrSize(joinMap);
  kem::HeadingPtr joined(
      Kem_TupleHeadingNew(Kem_TupleHeadingSize(h1) + Kem_TupleHeadingSize(h2) - k));
  Kem_TupleHeadingAppend(h1, h1->attrs.start, h1->attrs.finish, joined.get());
  kem::IntVectorPtr keep(Kem_JoinMapAttrMap(joinMap, 1, Kem_TupleHeadingSize(h2)));
  *attrMapOut = nullptr;
  if (!appendKept(h2, keep.get(), joined.get(), errorInfo)) return nullptr;
  *attrMapOut = keep.release();
  return joined.release();
}

// Unlike the join, this drops the joined attributes from both sides, hence 2 * k. Composing {A B}
// with {B C} on B gives {A C}, with maps {0, -1} and {-1, 1}. Both maps are handed out only after
// both sides succeed, so a failure leaves both outputs null.
Kem_TupleHeading *Kem_TupleHeadingCompose(const Kem_TupleHeading *h1, const Kem_TupleHeading *h2,
                                          Kem_JoinMap *joinMap, Kem_IntVector **map1Out,
                                          Kem_IntVector **map2Out, Kem_ErrorInfo *errorInfo) {
  int k = Kem_JoinMapAttrSize(joinMap);
  kem::HeadingPtr composed(
      Kem_TupleHeadingNew(Kem_TupleHeadingSize(h1) + Kem_TupleHeadingSize(h2) - 2 * k));
  *map1Out = *map2Out = nullptr;
  kem::IntVectorPtr keep1(Kem_JoinMapAttrMap(joinMap, 0, Kem_TupleHeadingSize(h1)));
  if (!appendKept(h1, keep1.get(), composed.get(), errorInfo)) return nullptr;
  kem::IntVectorPtr keep2(Kem_JoinMapAttrMap(joinMap, 1, Kem_TupleHeadingSize(h2)));
  if (!appendKept(h2, keep2.get(), composed.get(), errorInfo)) return nullptr;
  *map1Out = keep1.release();
  *map2Out = keep2.release();
  return composed.release();
}

int Kem_TupleHeadingCommonAttributes(const Kem_TupleHeading *h1, const Kem_TupleHeading *h2,
                                     Kem_JoinMap *joinMap) {
  int common = 0;
  for (Kem_Attribute **a = h1->attrs.start; a < h1->attrs.finish; ++a) {
    int j = Kem_TupleHeadingIndexOf(h2, (*a)->name);
    if (j >= 0 && Kem_AttributeEqual(*a, h2->attrs.start[j])) {
      ++common;
      // The pair is recorded as the index in h1, then the index in h2. A null joinMap just counts.
      if (joinMap) Kem_JoinMapAddAttrMapping(joinMap, static_cast<int>(a - h1->attrs.start), j);
    }
  }
  return common;
}

// Entry i of the map is the place in h2 of h1's attribute i. The vector is made only at the first
// difference, and the consecutive fill supplies the entries already passed. For {A B C} against {A
// C B} it appears at i = 1 as {0, 1, 2} and ends as {0, 2, 1}.
Kem_IntVector *Kem_TupleHeadingNewOrderMap(const Kem_TupleHeading *h1, const Kem_TupleHeading *h2) {
  if (h1 == h2) return nullptr;
  int n = Kem_TupleHeadingSize(h1);
  KEM_CHECK(n == Kem_TupleHeadingSize(h2), "Kem_TupleHeadingNewOrderMap", "headings not equal");
  Kem_IntVector *map = nullptr;
  for (int i = 0; i < n; ++i) {
    int j = Kem_TupleHeadingIndexOf(h2, h1->attrs.start[i]->name);
    KEM_CHECK(j >= 0, "Kem_TupleHeadingNewOrderMap", "headings not equal");
    if (j != i && !map) {
      map = Kem_IntVectorNew(n, 0);
      Kem_IntVectorFillConsecutive(map, 0);
    }
    if (map) map->start[i] = j;
  }
  return map;
}

// Rewrites the vector in place, so the caller's old indices into h1 are lost.
void Kem_TupleHeadingMapIndices(const Kem_TupleHeading *h1, Kem_IntVector *indices,
                                const Kem_TupleHeading *h2) {
  for (int *i = indices->start; i < indices->finish; ++i) {
    int j = Kem_TupleHeadingIndexOf(h2, Kem_TupleHeadingFetch(h1, *i)->name);
    KEM_CHECK(j >= 0, "Kem_TupleHeadingMapIndices", "attribute missing from second heading");
    *i = j;
  }
}

namespace {

/* Headings share nested headings, so each distinct one is measured once: the time is linear in
 * the distinct parts, not in the paths to them (which can double at every level). */
int nestingOf(const Kem_TupleHeading *heading,
              std::unordered_map<const Kem_TupleHeading *, int> &known) {
  int deepest = 0;
  for (Kem_Attribute **a = heading->attrs.start; a < heading->attrs.finish; ++a) {
    if ((*a)->attrType == Tcl_Type) continue;
    const Kem_TupleHeading *inner = (*a)->heading;
    auto found = known.find(inner);
    int nesting = found != known.end() ? found->second : nestingOf(inner, known);
    if (found == known.end()) known.emplace(inner, nesting);
    // The inner heading's own nesting plus one for the type around it: a relation whose heading
    // holds a tuple of plain attributes counts 2.
    if (nesting + 1 > deepest) deepest = nesting + 1;
  }
  return deepest;
}

}  // namespace

int kemHeadingNesting(const Kem_TupleHeading *heading) {
  std::unordered_map<const Kem_TupleHeading *, int> known;
  return nestingOf(heading, known);
}

int kemCheckNesting(Tcl_Interp *interp, Kem_ErrorInfo *errorInfo, const Kem_TupleHeading *inner) {
  // The new type adds one level around inner, so the test is strict: nesting 999 is accepted and
  // becomes 1000, while 1000 is refused.
  if (kemHeadingNesting(inner) < KEM_MAX_NESTING) return TCL_OK;
  return kemReportError(interp, errorInfo, KEM_ERR_HEADING_ERR, "types nested too deeply");
}

/* ---- from script values ------------------------------------------------------------------ */

Kem_TupleHeading *Kem_TupleHeadingNewFromObj(Tcl_Interp *interp, Tcl_Obj *headingObj,
                                             Kem_ErrorInfo *errorInfo) {
  return kemHeadingFromObj(interp, headingObj, errorInfo, 0);
}

// Reads alternating names and types; an empty list gives a heading without attributes. The depth
// is passed on to kemAttributeFromObjs unchanged, and the public entry point starts it at 0.
Kem_TupleHeading *kemHeadingFromObj(Tcl_Interp *interp, Tcl_Obj *headingObj,
                                    Kem_ErrorInfo *errorInfo, int depth) {
  kem::ListWords words; /* a word that is a tuple or relation keeps its form */
  if (words.read(interp, headingObj) != TCL_OK) return nullptr;
  if (words.size() % 2 != 0) {
    kemReportErrorObj(interp, errorInfo, KEM_ERR_BAD_PAIRS_LIST, headingObj);
    return nullptr;
  }
  kem::HeadingPtr heading(Kem_TupleHeadingNew(words.size() / 2));
  for (int i = 0; i < words.size(); i += 2) {
    Kem_Attribute *attr = kemAttributeFromObjs(interp, words[i], words[i + 1], errorInfo, depth);
    if (!attr) return nullptr;
    if (Kem_TupleHeadingPushBack(heading.get(), attr) == Kem_TupleHeadingEnd(heading.get())) {
      // The message uses attr's name, so attr is deleted only after the report.
      kemReportError(interp, errorInfo, KEM_ERR_DUPLICATE_ATTR, attr->name);
      Kem_AttributeDelete(attr);
      return nullptr;
    }
  }
  return heading.release();
}

// Returns indices in the order first named, with repeats dropped: A B A on heading {A B} gives {0,
// 1}. No names give an empty vector, so null means an unknown name.
Kem_IntVector *Kem_TupleHeadingAttrsFromVect(const Kem_TupleHeading *h, Tcl_Interp *interp,
                                             int count, Tcl_Obj *const *objv) {
  IndexSet indices(Kem_TupleHeadingSize(h), count);
  for (int i = 0; i < count; ++i) {
    int index = Kem_TupleHeadingIndexOf(h, Tcl_GetString(objv[i]));
    if (index < 0) {
      Kem_InterpErrorInfoObj(interp, KEM_CMD_UNKNOWN, KEM_OPT_NONE, KEM_ERR_UNKNOWN_ATTR, objv[i]);
      return nullptr;
    }
    indices.add(index);
  }
  return indices.release();
}

Kem_IntVector *Kem_TupleHeadingAttrsFromObj(const Kem_TupleHeading *h, Tcl_Interp *interp,
                                            Tcl_Obj *listObj) {
  kem::ListWords words;
  if (words.read(interp, listObj) != TCL_OK) return nullptr;
  return Kem_TupleHeadingAttrsFromVect(h, interp, words.size(), words.data());
}
