/* kem_joinmap.h: the join map: which attribute of a first relation matches which of a second
 * (attribute pairs), and, once matched, which tuples met (tuple pairs). It does not refer to the
 * relations; its indices mean something only with the pair its caller holds. */
#ifndef KEM_JOINMAP_H
#define KEM_JOINMAP_H

#include "kem_vector.h"

KEM_EXTERN_C_BEGIN

#define MAP_ELEMENT_COUNT 2

typedef struct Kem_MapElement {
  int m[MAP_ELEMENT_COUNT];
} Kem_MapElement;

typedef struct Kem_JoinMap {
  struct {
    Kem_MapElement *start;
    Kem_MapElement *finish;
    Kem_MapElement *endStorage;
  } attrMappings;
  struct {
    Kem_MapElement *start;
    Kem_MapElement *finish;
    Kem_MapElement *endStorage;
  } tupleMappings;
} Kem_JoinMap;

static inline int Kem_JoinMapAttrSize(const Kem_JoinMap *m) {
  return (int)(m->attrMappings.finish - m->attrMappings.start);
}
static inline int Kem_JoinMapTupleSize(const Kem_JoinMap *m) {
  return (int)(m->tupleMappings.finish - m->tupleMappings.start);
}

KEM_API Kem_JoinMap *Kem_JoinMapNew(int attrCapacity, int tupleCapacity);
KEM_API void Kem_JoinMapDelete(Kem_JoinMap *map);
KEM_API void Kem_JoinMapAttrReserve(Kem_JoinMap *map, int count);
KEM_API void Kem_JoinMapTupleReserve(Kem_JoinMap *map, int count);
KEM_API void Kem_JoinMapAddAttrMapping(Kem_JoinMap *map, int attr1, int attr2);
KEM_API void Kem_JoinMapAddTupleMapping(Kem_JoinMap *map, int tuple1, int tuple2);
KEM_API Kem_IntVector *Kem_JoinMapGetAttr(const Kem_JoinMap *map, int offset);
KEM_API Kem_IntVector *Kem_JoinMapAttrMap(const Kem_JoinMap *map, int offset, int size);
KEM_API int Kem_JoinMapFindAttr(const Kem_JoinMap *map, int offset, int attrIndex);
KEM_API void Kem_JoinMapSortAttr(Kem_JoinMap *map, int offset);
KEM_API Kem_IntVector *Kem_JoinMapTupleMap(const Kem_JoinMap *map, int offset, int size);
KEM_API int Kem_JoinMapTupleCounts(const Kem_JoinMap *map, int offset, Kem_IntVector *counts);
KEM_API Kem_IntVector *Kem_JoinMapMatchingTupleSet(const Kem_JoinMap *map, int offset,
                                                   int tupleOffset);

KEM_EXTERN_C_END

#endif
