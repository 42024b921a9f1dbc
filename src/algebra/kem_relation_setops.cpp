/* kem_relation_setops.cpp: union, intersection, difference, the comparisons beyond equality,
 * projection, attribute rename, ordering by attributes and extraction by position. */
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kem_alloc.h"
#include "kem_attribute_int.h"
#include "kem_holders.h"
#include "kem_relation.h"
#include "kem_relation_int.h"
#include "kem_textform.h"

int Kem_HeadingMatch(const Kem_TupleHeading *h1, const Kem_TupleHeading *h2,
                     Kem_ErrorInfo *errorInfo) {
  if (Kem_TupleHeadingEqual(h1, h2)) return 1;
  kem::ObjRef text(kemHeadingTextObj(nullptr, h2));
  if (text.get())
    Kem_ErrorInfoSetErrorObj(errorInfo, KEM_ERR_HEADING_NOT_EQUAL, text.get());
  else
    Kem_ErrorInfoSetError(errorInfo, KEM_ERR_HEADING_NOT_EQUAL, "(heading text too long)");
  return 0;
}

namespace {

/* Calls each(t, found) for the tuples t of r in order, found telling whether other holds a
 * tuple equal to t. Tuples in other's attribute order are looked up a block at a time. */
template <typename Each>
void forEachPresence(const Kem_Relation *r, const Kem_Relation *other, Each each) {
  kem::IntVectorPtr order(Kem_TupleHeadingNewOrderMap(other->heading, r->heading));
  if (order) {
    for (Kem_Tuple **t = r->start; t < r->finish; ++t)
      each(*t, Kem_RelationFind(other, *t, order.get()) != other->finish);
    return;
  }
  bool found[kem::kAppendBlock];
  for (Kem_Tuple **base = r->start; base < r->finish; base += kem::kAppendBlock) {
    int count = static_cast<int>(std::min<long>(kem::kAppendBlock, r->finish - base));
    /* the records two blocks on, and the values of those one block on */
    for (int k = 0; k < count; ++k)
      kem::prefetchTuplesAhead(base + k, r->finish, 2 * kem::kAppendBlock, kem::kAppendBlock);
    kemRelationFindBlock(other, base, count, found);
    for (int k = 0; k < count; ++k) each(base[k], found[k]);
  }
}

}  // namespace

Kem_Relation *Kem_RelationUnion(const Kem_Relation *r1, const Kem_Relation *r2,
                                Kem_ErrorInfo *errorInfo) {
  if (!Kem_HeadingMatch(r1->heading, r2->heading, errorInfo)) return nullptr;
  Kem_Relation *result = Kem_RelationNew(r1->heading);
  Kem_RelationReserve(result, Kem_RelationCardinality(r1) + Kem_RelationCardinality(r2));
  for (Kem_Tuple **t = r1->start; t < r1->finish; ++t) Kem_RelationAppendUnique(result, *t);
  /* A tuple of r2 that r1 lacks differs from every tuple of r1 and, r2 being a relation, from
   * the other tuples of r2: looking each up in r1's index is enough. */
  kem::IntVectorPtr order(Kem_TupleHeadingNewOrderMap(r1->heading, r2->heading));
  forEachPresence(r2, r1, [&](Kem_Tuple *t, bool found) {
    if (found) return;
    if (order)
      Kem_RelationAppendUnique(result, Kem_TupleDupOrdered(t, r1->heading, order.get()));
    else
      Kem_RelationAppendUnique(result, t);
  });
  return result;
}

namespace {

/* The tuples of r1 that are (keep = true) or are not (keep = false) in r2, in r1's order. */
Kem_Relation *filterByPresence(const Kem_Relation *r1, const Kem_Relation *r2, bool keep) {
  Kem_Relation *result = Kem_RelationNew(r1->heading);
  Kem_RelationReserve(result, Kem_RelationCardinality(r1));
  forEachPresence(r1, r2, [&](Kem_Tuple *t, bool found) {
    if (found == keep) Kem_RelationAppendUnique(result, t);
  });
  return result;
}

}  // namespace

Kem_Relation *Kem_RelationIntersect(const Kem_Relation *r1, const Kem_Relation *r2,
                                    Kem_ErrorInfo *errorInfo) {
  if (!Kem_HeadingMatch(r1->heading, r2->heading, errorInfo)) return nullptr;
  return filterByPresence(r1, r2, true);
}

Kem_Relation *Kem_RelationMinus(const Kem_Relation *r1, const Kem_Relation *r2,
                                Kem_ErrorInfo *errorInfo) {
  if (!Kem_HeadingMatch(r1->heading, r2->heading, errorInfo)) return nullptr;
  return filterByPresence(r1, r2, false);
}

int Kem_RelationNotEqual(const Kem_Relation *r1, const Kem_Relation *r2) {
  int e = Kem_RelationEqual(r1, r2);
  return e < 0 ? e : !e;
}

int Kem_RelationSubsetOf(const Kem_Relation *r1, const Kem_Relation *r2) {
  int c = Kem_RelationCompare(r1, r2);
  int p = Kem_RelationCardinality(r1), q = Kem_RelationCardinality(r2);
  return c < 0 ? c : (c == p && p <= q);
}

int Kem_RelationProperSubsetOf(const Kem_Relation *r1, const Kem_Relation *r2) {
  int c = Kem_RelationCompare(r1, r2);
  int p = Kem_RelationCardinality(r1), q = Kem_RelationCardinality(r2);
  return c < 0 ? c : (c == p && p < q);
}

int Kem_RelationSupersetOf(const Kem_Relation *r1, const Kem_Relation *r2) {
  int c = Kem_RelationCompare(r1, r2);
  int p = Kem_RelationCardinality(r1), q = Kem_RelationCardinality(r2);
  return c < 0 ? c : (c == q && p >= q);
}

int Kem_RelationProperSupersetOf(const Kem_Relation *r1, const Kem_Relation *r2) {
  int c = Kem_RelationCompare(r1, r2);
  int p = Kem_RelationCardinality(r1), q = Kem_RelationCardinality(r2);
  return c < 0 ? c : (c == q && p > q);
}

/* The first tuple of each group of equal projections, in source order, cut down to the
 * attributes: equal results are found by a key index over the source, so only kept tuples are
 * made. */
Kem_Relation *Kem_RelationProject(const Kem_Relation *relation, const Kem_IntVector *attrs) {
  Kem_TupleHeading *heading = Kem_TupleHeadingSubset(relation->heading, attrs);
  Kem_Relation *result = Kem_RelationNew(heading);
  kem::KeyIndex index(relation, attrs, false);
  const Kem_IntVector *groups = index.groups();
  Kem_RelationReserve(result, Kem_IntVectorSize(groups));
  for (int *g = groups->start; g < groups->finish; ++g)
    Kem_RelationAppendUnique(result, Kem_TupleSubset(relation->start[*g], heading, attrs));
  return result;
}

int Kem_RelationRenameAttribute(Kem_Relation *relation, const char *oldName, const char *newName,
                                Kem_ErrorInfo *errorInfo) {
  Kem_TupleHeading *h = relation->heading;
  Kem_TupleHeadingIter old = Kem_TupleHeadingFind(h, oldName);
  if (old == Kem_TupleHeadingEnd(h)) {
    Kem_ErrorInfoSetError(errorInfo, KEM_ERR_UNKNOWN_ATTR, oldName);
    return 0;
  }
  Kem_Attribute *renamed = Kem_AttributeRename(*old, newName);
  if (Kem_TupleHeadingStore(h, old, renamed) == Kem_TupleHeadingEnd(h)) {
    Kem_AttributeDelete(renamed);
    Kem_ErrorInfoSetError(errorInfo, KEM_ERR_DUPLICATE_ATTR, newName);
    return 0;
  }
  return 1;
}

/* ---- ordering ----------------------------------------------------------------------------
 * A heap sort over tuple offsets. It is not stable, and its order among equal keys is visible
 * (foreach with a sort, tag), so it is kept exactly: two equal keys come out in reverse storage
 * order, three as the second, the third, the first. */

namespace {

struct SortContext {
  const Kem_Relation *relation;
  const Kem_IntVector *attrs;
  Kem_IntVector *positions;
  int descending;
};

}  // namespace

int Kem_TupleCompare(const SortContext *ctx, int i, int j) {
  Kem_Tuple *t1 = ctx->relation->start[ctx->positions->start[i]];
  Kem_Tuple *t2 = ctx->relation->start[ctx->positions->start[j]];
  int result = 0;
  for (int *a = ctx->attrs->start; a < ctx->attrs->finish && result == 0; ++a) {
    result = Kem_AttributeValueCompare(ctx->relation->heading->attrs.start[*a], t1->values[*a],
                                       t2->values[*a]);
  }
  return ctx->descending ? -result : result;
}

void Kem_DownHeap(const SortContext *ctx, int i, int m) {
  int c = 2 * i + 1;
  while (c < m) {
    if (c + 1 < m && Kem_TupleCompare(ctx, c + 1, c) > 0) ++c;
    if (Kem_TupleCompare(ctx, i, c) >= 0) break;
    Kem_IntVectorExchange(ctx->positions, i, c);
    i = c;
    c = 2 * c + 1;
  }
}

Kem_IntVector *Kem_RelationSort(const Kem_Relation *relation, const Kem_IntVector *attrs,
                                int descending) {
  int n = Kem_RelationCardinality(relation);
  Kem_IntVector *positions = Kem_IntVectorNew(n, 0);
  Kem_IntVectorFillConsecutive(positions, 0);
  if (Kem_IntVectorSize(attrs) == 0) return positions;
  SortContext ctx{relation, attrs, positions, descending};
  for (int i = n / 2 - 1; i >= 0; --i) Kem_DownHeap(&ctx, i, n);
  for (int k = n - 1; k >= 1; --k) {
    Kem_IntVectorExchange(positions, 0, k);
    Kem_DownHeap(&ctx, 0, k);
  }
  return positions;
}

namespace {

struct OrderKey {
  uint64_t key;
  int position;
};

/* Sorts by key, least significant 16 bits first; a pass whose digit all keys share is left out,
 * so keys of a small range take one or two passes. */
void radixSort(std::vector<OrderKey> &items) {
  constexpr int kDigits = 4, kBuckets = 1 << 16;
  size_t n = items.size();
  if (n < 2) return;
  std::vector<uint32_t> counts(static_cast<size_t>(kDigits) * kBuckets, 0);
  for (const OrderKey &item : items)
    for (int d = 0; d < kDigits; ++d) ++counts[d * kBuckets + ((item.key >> (16 * d)) & 0xffff)];
  std::vector<OrderKey> scratch(n);
  for (int d = 0; d < kDigits; ++d) {
    uint32_t *count = &counts[d * kBuckets];
    if (count[(items[0].key >> (16 * d)) & 0xffff] == n) continue;
    uint32_t at = 0;
    for (int b = 0; b < kBuckets; ++b) {
      uint32_t c = count[b];
      count[b] = at;
      at += c;
    }
    for (const OrderKey &item : items) scratch[count[(item.key >> (16 * d)) & 0xffff]++] = item;
    items.swap(scratch);
  }
}

/* Ranks by keys when every value has one (else false): the empty values, which order before
 * every other, share the first rank ascending and the last descending. */
bool ranksByKeys(const Kem_Relation *relation, int attr, int descending, Kem_IntVector *ranks) {
  const Kem_Attribute *attribute = relation->heading->attrs.start[attr];
  int n = Kem_RelationCardinality(relation);
  std::vector<OrderKey> items;
  items.reserve(n);
  std::vector<int> empties;
  for (int i = 0; i < n; ++i) {
    uint64_t key;
    int kind = kemAttributeOrderKey(attribute, relation->start[i]->values[attr], &key);
    if (kind < 0) return false;
    if (kind == 0)
      empties.push_back(i);
    else
      items.push_back(OrderKey{descending ? ~key : key, i});
  }
  radixSort(items);
  int before = descending ? 0 : static_cast<int>(empties.size());
  for (size_t k = 0; k < items.size(); ++k) {
    bool tied = k > 0 && items[k].key == items[k - 1].key;
    ranks->start[items[k].position] =
        tied ? ranks->start[items[k - 1].position] : before + static_cast<int>(k) + 1;
  }
  int emptyRank = descending ? static_cast<int>(items.size()) + 1 : 1;
  for (int i : empties) ranks->start[i] = emptyRank;
  return true;
}

}  // namespace

Kem_IntVector *kemRelationRanks(const Kem_Relation *relation, int attr, int descending) {
  int n = Kem_RelationCardinality(relation);
  kem::IntVectorPtr ranks(Kem_IntVectorNew(n, 0));
  if (ranksByKeys(relation, attr, descending, ranks.get())) return ranks.release();
  /* In sorted order, a tuple's rank is one plus the number of tuples before the first one
   * equal to it. */
  const Kem_Attribute *attribute = relation->heading->attrs.start[attr];
  kem::IntVectorPtr attrs(Kem_IntVectorNew(1, attr));
  kem::IntVectorPtr sorted(Kem_RelationSort(relation, attrs.get(), descending));
  for (int k = 0; k < n; ++k) {
    int at = sorted->start[k];
    int rank = k + 1;
    if (k > 0) {
      int prev = sorted->start[k - 1];
      if (Kem_AttributeValueCompare(attribute, relation->start[prev]->values[attr],
                                    relation->start[at]->values[attr]) == 0)
        rank = ranks->start[prev];
    }
    ranks->start[at] = rank;
  }
  return ranks.release();
}

Kem_Relation *Kem_RelationExtract(const Kem_Relation *relation, const Kem_IntVector *offsets) {
  Kem_Relation *result = Kem_RelationNew(relation->heading);
  Kem_RelationReserve(result, Kem_IntVectorSize(offsets));
  int n = Kem_RelationCardinality(relation);
  for (int *o = offsets->start; o < offsets->finish; ++o) {
    KEM_CHECK(*o >= 0 && *o < n, "Kem_RelationExtract", "offset out of range");
    int added = Kem_RelationPushBack(result, relation->start[*o], nullptr);
    KEM_CHECK(added, "Kem_RelationExtract", "offset given twice");
  }
  return result;
}
