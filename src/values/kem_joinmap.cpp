/* kem_joinmap.cpp: the join map's two growable arrays of pairs and the views callers take of
 * them. */
#include "kem_joinmap.h"

#include <cstdlib>

#include "kem_alloc.h"

namespace {

// Keeps two arrays of int pairs and answers questions about them by scanning from start to finish.
// Both arrays grow and append through the same templates, since each is of its own unnamed struct
// type. An offset of 0 or 1 picks one side of a pair and 1 - offset the other, so the readers
// check it before they index with it. The vectors they return are made for the call and are not
// kept by the map.
template <typename A>
void reserveArray(A &array, int count) {
  int capacity = static_cast<int>(array.endStorage - array.start);
  if (capacity >= count) return;
  // The count is taken before the reallocation, which may move the block and leave finish pointing
  // into the old one.
  int n = static_cast<int>(array.finish - array.start);
  array.start =
      static_cast<Kem_MapElement *>(kemRealloc(array.start, sizeof(Kem_MapElement) * count));
  array.finish = array.start + n;
  array.endStorage = array.start + count;
}

template <typename A>
void pushPair(A &array, int first, int second) {
  // A new array has three null pointers and so capacity 0; its first append grows it here too.
  if (array.finish >= array.endStorage) {
    int c = static_cast<int>(array.endStorage - array.start);
    reserveArray(array, kemGrownCapacity(c));
  }
  array.finish->m[0] = first;
  array.finish->m[1] = second;
  ++array.finish;
}

void checkSide(int offset) {
  KEM_CHECK(offset >= 0 && offset < MAP_ELEMENT_COUNT, "Kem_JoinMap", "offset < MAP_ELEMENT_COUNT");
}

int attr_0_cmp(const void *a, const void *b) {
  int x = static_cast<const Kem_MapElement *>(a)->m[0];
  int y = static_cast<const Kem_MapElement *>(b)->m[0];
  return x - y;
}

int attr_1_cmp(const void *a, const void *b) {
  int x = static_cast<const Kem_MapElement *>(a)->m[1];
  int y = static_cast<const Kem_MapElement *>(b)->m[1];
  return x - y;
}

// Indexed by the side of the pair, so entry 0 must compare m[0] and entry 1 must compare m[1].
int (*const cmpFuncs[MAP_ELEMENT_COUNT])(const void *, const void *) = {attr_0_cmp, attr_1_cmp};

}  // namespace

Kem_JoinMap *Kem_JoinMapNew(int attrCapacity, int tupleCapacity) {
  auto *map = static_cast<Kem_JoinMap *>(kemAlloc(sizeof(Kem_JoinMap)));
  KEM_COUNT(KEM_REC_JOINMAP, 1);
  map->attrMappings.start = map->attrMappings.finish = map->attrMappings.endStorage = nullptr;
  map->tupleMappings.start = map->tupleMappings.finish = map->tupleMappings.endStorage = nullptr;
  if (attrCapacity > 0) reserveArray(map->attrMappings, attrCapacity);
  if (tupleCapacity > 0) reserveArray(map->tupleMappings, tupleCapacity);
  return map;
}

void Kem_JoinMapDelete(Kem_JoinMap *map) {
  if (!map) return;
  kemFree(map->attrMappings.start);
  kemFree(map->tupleMappings.start);
  kemFree(map);
  KEM_COUNT(KEM_REC_JOINMAP, -1);
}

void Kem_JoinMapAttrReserve(Kem_JoinMap *map, int count) {
  reserveArray(map->attrMappings, count);
}
void Kem_JoinMapTupleReserve(Kem_JoinMap *map, int count) {
  reserveArray(map->tupleMappings, count);
}

void Kem_JoinMapAddAttrMapping(Kem_JoinMap *map, int attr1, int attr2) {
  pushPair(map->attrMappings, attr1, attr2);
}

void Kem_JoinMapAddTupleMapping(Kem_JoinMap *map, int tuple1, int tuple2) {
  pushPair(map->tupleMappings, tuple1, tuple2);
}

Kem_IntVector *Kem_JoinMapGetAttr(const Kem_JoinMap *map, int offset) {
  checkSide(offset);
  Kem_IntVector *v = Kem_IntVectorNewEmpty(Kem_JoinMapAttrSize(map));
  for (Kem_MapElement *e = map->attrMappings.start; e < map->attrMappings.finish; ++e)
    Kem_IntVectorPushBack(v, e->m[offset]);
  return v;
}

// Stores 0 at each index that occurs on the chosen side, over a vector made with 1s. With pairs
// (0,2) and (3,1), offset 0 and size 4 the result is 0 1 1 0. Every index on that side must be
// below size.
Kem_IntVector *Kem_JoinMapAttrMap(const Kem_JoinMap *map, int offset, int size) {
  checkSide(offset);
  Kem_IntVector *v = Kem_IntVectorNew(size, 1);
  for (Kem_MapElement *e = map->attrMappings.start; e < map->attrMappings.finish; ++e)
    Kem_IntVectorStore(v, e->m[offset], 0);
  return v;
}

// The first matching pair in the current order wins. With the pair (2,5), offset 0 and index 2
// give 5, while offset 1 and index 5 give 2.
int Kem_JoinMapFindAttr(const Kem_JoinMap *map, int offset, int attrIndex) {
  checkSide(offset);
  for (Kem_MapElement *e = map->attrMappings.start; e < map->attrMappings.finish; ++e)
    if (e->m[offset] == attrIndex) return e->m[1 - offset];
  return -1;
}

void Kem_JoinMapSortAttr(Kem_JoinMap *map, int offset) {
  checkSide(offset);
  std::qsort(map->attrMappings.start, Kem_JoinMapAttrSize(map), sizeof(Kem_MapElement),
             cmpFuncs[offset]);
}

Kem_IntVector *Kem_JoinMapTupleMap(const Kem_JoinMap *map, int offset, int size) {
  checkSide(offset);
  Kem_IntVector *v = Kem_IntVectorNew(size, 1);
  for (Kem_MapElement *e = map->tupleMappings.start; e < map->tupleMappings.finish; ++e)
    Kem_IntVectorStore(v, e->m[offset], 0);
  return v;
}

// Adds to what counts already holds, so the caller sets its starting values and its length. The
// result is the number of pairs, not of distinct tuples.
int Kem_JoinMapTupleCounts(const Kem_JoinMap *map, int offset, Kem_IntVector *counts) {
  checkSide(offset);
  for (Kem_MapElement *e = map->tupleMappings.start; e < map->tupleMappings.finish; ++e) {
    int at = e->m[offset];
    Kem_IntVectorStore(counts, at, Kem_IntVectorFetch(counts, at) + 1);
  }
  return Kem_JoinMapTupleSize(map);
}

// A tuple can have several partners, so the scan goes on after a match, unlike
// Kem_JoinMapFindAttr.
Kem_IntVector *Kem_JoinMapMatchingTupleSet(const Kem_JoinMap *map, int offset, int tupleOffset) {
  checkSide(offset);
  Kem_IntVector *v = Kem_IntVectorNewEmpty(5);
  for (Kem_MapElement *e = map->tupleMappings.start; e < map->tupleMappings.finish; ++e)
    if (e->m[offset] == tupleOffset) Kem_IntVectorSetAdd(v, e->m[1 - offset]);
  return v;
}
