/* kem_vector.h: growable arrays of integers and of untyped pointers. A vector owns its element
 * storage, never what pointer elements point to. Iterators are element addresses; end is one past
 * the last element. Misuse (an index out of range, an empty vector) is an internal fault. */
#ifndef KEM_VECTOR_H
#define KEM_VECTOR_H

#include "kem_utils.h"

/* Lays out both vector types as three pointers into one block, from which size, capacity and
   iterators are computed inline. The out-of-line functions create, change, search and compare the
   vectors, and have C linkage so that C and C++ callers share them. A vector begins with one of
   the New or Dup functions and ends with the matching Delete. In between, start <= finish <=
   endStorage must hold, and code that walks the fields directly relies on it. */
KEM_EXTERN_C_BEGIN

typedef struct Kem_IntVector {
  /* Null while no storage has been allocated, so test the size before reading through it. */
  int *start;
  /* One past the last element; moving it is what changes the size. */
  int *finish;
  /* One past the allocated block. Slots from finish up to here are spare and hold no elements. */
  int *endStorage;
} Kem_IntVector;

/* A plain address into the storage: any call that grows the vector can invalidate it, and an
   insert or erase shifts the elements behind it. Keep an index instead when the vector changes in
   between. */
typedef int *Kem_IntVectorIter;

/* The field names must stay the same as in Kem_IntVector, because the shared implementation
   reaches both records through them. */
typedef struct Kem_PtrVector {
  void **start;
  void **finish;
  void **endStorage;
} Kem_PtrVector;

typedef void **Kem_PtrVectorIter;

/* Counts elements, not bytes. The vector itself must not be null, though its start may be. */
static inline int Kem_IntVectorSize(const Kem_IntVector *v) {
  return (int)(v->finish - v->start);
}
static inline int Kem_IntVectorCapacity(const Kem_IntVector *v) {
  return (int)(v->endStorage - v->start);
}
static inline Kem_IntVectorIter Kem_IntVectorBegin(const Kem_IntVector *v) {
  return v->start;
}
/* Equals the begin iterator for an empty vector, so a loop from begin to end then does nothing. */
static inline Kem_IntVectorIter Kem_IntVectorEnd(const Kem_IntVector *v) {
  return v->finish;
}
static inline int Kem_PtrVectorSize(const Kem_PtrVector *v) {
  return (int)(v->finish - v->start);
}
static inline int Kem_PtrVectorCapacity(const Kem_PtrVector *v) {
  return (int)(v->endStorage - v->start);
}
static inline Kem_PtrVectorIter Kem_PtrVectorBegin(const Kem_PtrVector *v) {
  return v->start;
}
static inline Kem_PtrVectorIter Kem_PtrVectorEnd(const Kem_PtrVector *v) {
  return v->finish;
}

/* Creates size elements, each holding value, that can be fetched and stored at once. */
KEM_API Kem_IntVector *Kem_IntVectorNew(int size, int value);
/* Sets aside room but creates no elements: add them with PushBack or Insert, as a Store would fail
   its index check. */
KEM_API Kem_IntVector *Kem_IntVectorNewEmpty(int capacity);
KEM_API Kem_IntVector *Kem_IntVectorDup(const Kem_IntVector *v);
KEM_API void Kem_IntVectorDelete(Kem_IntVector *v);
KEM_API void Kem_IntVectorReserve(Kem_IntVector *v, int count);
KEM_API void Kem_IntVectorFill(Kem_IntVector *v, int value);
KEM_API void Kem_IntVectorFillConsecutive(Kem_IntVector *v, int first);
KEM_API int Kem_IntVectorFetch(const Kem_IntVector *v, int index);
KEM_API void Kem_IntVectorStore(Kem_IntVector *v, int index, int value);
KEM_API int Kem_IntVectorFront(const Kem_IntVector *v);
KEM_API int Kem_IntVectorBack(const Kem_IntVector *v);
KEM_API void Kem_IntVectorPushBack(Kem_IntVector *v, int value);
KEM_API void Kem_IntVectorPopBack(Kem_IntVector *v);
/* Continue with the returned iterator, since pos may point into released storage afterwards. */
KEM_API Kem_IntVectorIter Kem_IntVectorInsert(Kem_IntVector *v, Kem_IntVectorIter pos, int count,
                                              int value);
KEM_API Kem_IntVectorIter Kem_IntVectorErase(Kem_IntVector *v, Kem_IntVectorIter first,
                                             Kem_IntVectorIter last);
KEM_API void Kem_IntVectorExchange(Kem_IntVector *v, int index1, int index2);
/* Returns the end iterator, not null, when the value is absent. */
KEM_API Kem_IntVectorIter Kem_IntVectorFind(const Kem_IntVector *v, int value);
KEM_API int Kem_IntVectorIndexOf(const Kem_IntVector *v, int value);
KEM_API int Kem_IntVectorOffsetOf(const Kem_IntVector *v, Kem_IntVectorIter iter);
KEM_API int Kem_IntVectorSetAdd(Kem_IntVector *v, int value);
KEM_API Kem_IntVector *Kem_IntVectorBooleanMap(const Kem_IntVector *v, int count);
KEM_API void Kem_IntVectorSort(Kem_IntVector *v);
/* Takes v without const because it is reordered; pass a duplicate if its order matters. The result
   is a new vector for the caller to delete. */
KEM_API Kem_IntVector *Kem_IntVectorSetComplement(Kem_IntVector *v, int count);
KEM_API Kem_IntVector *Kem_IntVectorIntersect(const Kem_IntVector *v1, const Kem_IntVector *v2);
KEM_API Kem_IntVector *Kem_IntVectorMinus(const Kem_IntVector *v1, const Kem_IntVector *v2);
KEM_API int Kem_IntVectorEqual(const Kem_IntVector *v1, const Kem_IntVector *v2);
KEM_API int Kem_IntVectorSubsetOf(const Kem_IntVector *v1, const Kem_IntVector *v2);
KEM_API int Kem_IntVectorContainsAny(const Kem_IntVector *v1, const Kem_IntVector *v2);
/* Adds to dst, which may be the same vector as src; first, last and pos may all be stale
   afterwards if dst is src. */
KEM_API Kem_IntVectorIter Kem_IntVectorCopy(const Kem_IntVector *src, Kem_IntVectorIter first,
                                            Kem_IntVectorIter last, Kem_IntVector *dst,
                                            Kem_IntVectorIter pos);
/* Lists elements from iter to the end, numbered by their place in the whole vector: starting at
   the third element, the first line begins with 2. */
KEM_API const char *Kem_IntVectorPrint(const Kem_IntVector *v, Kem_IntVectorIter iter);

/* Takes a capacity, not a size: the new vector has no elements. */
KEM_API Kem_PtrVector *Kem_PtrVectorNew(int capacity);
KEM_API Kem_PtrVector *Kem_PtrVectorDup(const Kem_PtrVector *v);
KEM_API void Kem_PtrVectorDelete(Kem_PtrVector *v);
KEM_API void Kem_PtrVectorReserve(Kem_PtrVector *v, int count);
KEM_API void Kem_PtrVectorFill(Kem_PtrVector *v, void *value);
KEM_API void *Kem_PtrVectorFetch(const Kem_PtrVector *v, int index);
KEM_API void Kem_PtrVectorStore(Kem_PtrVector *v, int index, void *value);
KEM_API void *Kem_PtrVectorFront(const Kem_PtrVector *v);
KEM_API void *Kem_PtrVectorBack(const Kem_PtrVector *v);
KEM_API void Kem_PtrVectorPushBack(Kem_PtrVector *v, void *value);
KEM_API void Kem_PtrVectorPopBack(Kem_PtrVector *v);
KEM_API Kem_PtrVectorIter Kem_PtrVectorInsert(Kem_PtrVector *v, Kem_PtrVectorIter pos, int count,
                                              void *value);
KEM_API Kem_PtrVectorIter Kem_PtrVectorErase(Kem_PtrVector *v, Kem_PtrVectorIter first,
                                             Kem_PtrVectorIter last);
KEM_API Kem_PtrVectorIter Kem_PtrVectorFind(const Kem_PtrVector *v, void *value);
/* Compares addresses, so two equal objects at different places are both added. */
KEM_API int Kem_PtrVectorSetAdd(Kem_PtrVector *v, void *value);
KEM_API void Kem_PtrVectorSort(Kem_PtrVector *v);
KEM_API int Kem_PtrVectorEqual(const Kem_PtrVector *v1, const Kem_PtrVector *v2);
KEM_API int Kem_PtrVectorSubsetOf(const Kem_PtrVector *v1, const Kem_PtrVector *v2);
KEM_API Kem_PtrVectorIter Kem_PtrVectorCopy(const Kem_PtrVector *src, Kem_PtrVectorIter first,
                                            Kem_PtrVectorIter last, Kem_PtrVector *dst,
                                            Kem_PtrVectorIter pos);
KEM_API const char *Kem_PtrVectorPrint(const Kem_PtrVector *v, Kem_PtrVectorIter iter);

KEM_EXTERN_C_END

#endif
