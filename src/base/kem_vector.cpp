/* kem_vector.cpp: one template holds the growable array; the integer and pointer families
 * are thin C wrappers over its two instances. */
#include "kem_vector.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "kem_alloc.h"

namespace {

/* Vec<V, T> works on a record V whose three fields are T pointers. */
template <typename V, typename T>
struct Vec {
  // The record and its element storage are two separate allocations, so destroy has to free both.
  // A capacity of zero or less allocates no storage and leaves all three pointers null, which
  // still reads as size 0 and capacity 0.
  static V *make(int capacity) {
    V *v = static_cast<V *>(kemAlloc(sizeof(V)));
    KEM_COUNT(KEM_REC_VECTOR, 1);
    v->start = capacity > 0 ? static_cast<T *>(kemAlloc(sizeof(T) * capacity)) : nullptr;
    v->finish = v->start;
    v->endStorage = v->start + (capacity > 0 ? capacity : 0);
    return v;
  }
  // Accepts null. The counter step of -1 balances the +1 in make, so records should be released
  // through here rather than freed directly.
  static void destroy(V *v) {
    if (!v) return;
    kemFree(v->start);
    kemFree(v);
    KEM_COUNT(KEM_REC_VECTOR, -1);
  }
  static int size(const V *v) { return static_cast<int>(v->finish - v->start); }
  static int capacity(const V *v) { return static_cast<int>(v->endStorage - v->start); }

  // Grows to exactly count and never shrinks. The storage may move, so iterators taken earlier
  // must be treated as invalid after a call that grows it.
  static void reserve(V *v, int count) {
    if (capacity(v) >= count) return;
    // The size must be taken before the reallocation: finish still points into the old block and
    // is rebuilt from this count.
    int n = size(v);
    v->start = static_cast<T *>(kemRealloc(v->start, sizeof(T) * count));
    v->finish = v->start + n;
    v->endStorage = v->start + count;
  }
  // The copy's capacity equals the source's size, so spare room is not carried over and the next
  // push on the copy has to grow it. Pointer elements are copied as addresses, leaving both
  // vectors pointing at the same objects.
  static V *dup(const V *src) {
    int n = size(src);
    V *v = make(n);
    if (n) std::memcpy(v->start, src->start, sizeof(T) * n);
    v->finish = v->start + n;
    return v;
  }
  // Runs to finish, not endStorage: it overwrites existing elements and does not change the size.
  static void fill(V *v, T value) {
    for (T *p = v->start; p < v->finish; ++p) *p = value;
  }
  static void checkIndex(const V *v, int index, const char *where) {
    if (index < 0 || index >= size(v)) outOfBounds(where, "out of bounds access at offset", index);
  }
  static void checkNotEmpty(const V *v, const char *where) {
    if (v->finish == v->start) kemFault(where, "access to empty vector");
  }
  // Callers carry on as if their check had passed, so this must not return. Index 7 gives the
  // text: out of bounds access at offset "7".
  [[noreturn]] static void outOfBounds(const char *where, const char *what, long index) {
    char text[96];
    std::snprintf(text, sizeof text, "%s \"%ld\"", what, index);
    kemFault(where, text);
  }
  // Accepts finish as well as element addresses, because insertion at the end and empty ranges
  // need it. Element access goes through checkIndex, which refuses that position.
  static void checkIter(const V *v, const T *it, const char *where, const char *what) {
    if (it < v->start || it > v->finish) outOfBounds(where, what, static_cast<long>(it - v->start));
  }
  static void pushBack(V *v, T value) {
    if (v->finish >= v->endStorage) {
      int c = capacity(v);
      // The new capacity must exceed c, also when c is 0, since the store below does not test for
      // room again.
      reserve(v, kemGrownCapacity(c));
    }
    *v->finish++ = value;
  }
  // Opens a gap of count elements before pos and fills it with value. Inserting two 9s at offset 1
  // of {4, 5} gives {4, 9, 9, 5} and returns the address of the first 9. A count of zero or less
  // changes nothing.
  static T *insert(V *v, T *pos, int count, T value, const char *where) {
    checkIter(v, pos, where, "out of bounds access at offset");
    // The position is kept as an offset because reserve may move the storage and leave pos
    // pointing into the old block.
    int at = static_cast<int>(pos - v->start);
    int n = size(v);
    if (count <= 0) return v->start + at;
    // Grows to the exact size needed, unlike pushBack, which asks kemGrownCapacity for the new
    // capacity.
    if (n + count > capacity(v)) reserve(v, n + count);
    pos = v->start + at;
    // The old and new places of the tail can overlap, which memmove allows and memcpy does not.
    std::memmove(pos + count, pos, sizeof(T) * (n - at));
    for (int i = 0; i < count; ++i) pos[i] = value;
    v->finish += count;
    return pos;
  }
  // Removes the elements from first up to but not including last by sliding the tail down;
  // capacity stays as it was. Erasing offsets 1 to 3 of {1, 2, 3, 4} leaves {1, 4}, and the
  // returned address now holds the 4.
  static T *erase(V *v, T *first, T *last, const char *where) {
    checkIter(v, first, where, "out of bounds access at offset");
    checkIter(v, last, where, "out of bounds access at offset");
    if (last < first) outOfBounds(where, "out of bounds access at offset", first - v->start);
    std::memmove(first, last, sizeof(T) * (v->finish - last));
    v->finish -= last - first;
    return first;
  }
  // A linear scan that returns the first match, or finish when there is none; compare the result
  // with finish before reading through it.
  static T *find(const V *v, T value) {
    T *p = v->start;
    while (p < v->finish && *p != value) ++p;
    return p;
  }
  // Returns 1 if the value was appended and 0 if it was already there. Uniqueness holds only while
  // additions go through here, as pushBack and insert do not look for duplicates.
  static int setAdd(V *v, T value) {
    if (find(v, value) != v->finish) return 0;
    pushBack(v, value);
    return 1;
  }
  // Order counts: {1, 2} and {2, 1} are not equal. Vectors used as sets must be sorted first to be
  // compared this way.
  static int equal(const V *a, const V *b) {
    int n = size(a);
    if (n != size(b)) return 0;
    for (int i = 0; i < n; ++i)
      if (a->start[i] != b->start[i]) return 0;
    return 1;
  }
  // Each element of a is looked up separately, so order and repeats do not matter: {2, 2} is a
  // subset of {2, 5}. An empty a is a subset of anything.
  static int subsetOf(const V *a, const V *b) {
    int found = 0;
    for (T *p = a->start; p < a->finish; ++p)
      if (find(b, *p) != b->finish) ++found;
    return found == size(a);
  }
  // Inserts the range [first, last) of src before pos in dst, growing dst rather than overwriting
  // its elements. Both positions are checked before dst is touched. Copying the first two elements
  // of {1, 2, 3} to its own end gives {1, 2, 3, 1, 2}.
  static T *copy(const V *src, T *first, T *last, V *dst, T *pos, const char *where) {
    if (first < src->start || first > src->finish || last < first || last > src->finish)
      outOfBounds(where, "out of bounds access at source offset", first - src->start);
    if (pos < dst->start || pos > dst->finish)
      outOfBounds(where, "out of bounds access at dest offset", pos - dst->start);
    int count = static_cast<int>(last - first);
    int at = static_cast<int>(pos - dst->start);
    if (count == 0) return dst->start + at;
    /* the source may be the destination: copy the range aside before opening the gap */
    T *tmp = static_cast<T *>(kemAlloc(sizeof(T) * count));
    std::memcpy(tmp, first, sizeof(T) * count);
    // The T() values are placeholders that the next line overwrites. The copy must go to the
    // returned address, since pos may be stale once insert has grown dst.
    T *open = insert(dst, pos, count, T(), where);
    std::memcpy(open, tmp, sizeof(T) * count);
    kemFree(tmp);
    return open;
  }
};

using IntVec = Vec<Kem_IntVector, int>;
using PtrVec = Vec<Kem_PtrVector, void *>;

// Yields -1, 0 or 1 from two comparisons; subtracting would overflow for pairs such as 2000000000
// and -2000000000.
int compareInts(const void *a, const void *b) {
  int x = *static_cast<const int *>(a), y = *static_cast<const int *>(b);
  return (x > y) - (x < y);
}

// Orders by address, not by what the pointers refer to. Converting to integers gives a total order
// even for pointers into unrelated objects.
int comparePtrs(const void *a, const void *b) {
  auto x = reinterpret_cast<uintptr_t>(*static_cast<void *const *>(a));
  auto y = reinterpret_cast<uintptr_t>(*static_cast<void *const *>(b));
  return (x > y) - (x < y);
}

/* Writes "index: value" lines from iter to end into a 512-byte buffer, cut at its end, with the
 * final newline dropped. */
template <typename V, typename T>
const char *printInto(char (&buffer)[512], const V *v, T *iter, const char *format) {
  char *out = buffer;
  char *limit = buffer + sizeof buffer;
  buffer[0] = '\0';
  // Stops once only the byte for the terminator is left, so room is at least 2 on every pass.
  for (T *p = iter; p < v->finish && out < limit - 1; ++p) {
    int room = static_cast<int>(limit - out);
    int written;
    // The caller's format has to match the branch chosen here: an int value for integers, an
    // unsigned long for pointers. The choice is made at compile time, so the cast that suits only
    // pointers is not compiled for int.
    if constexpr (sizeof(T) == sizeof(int) && !std::is_pointer_v<T>) {
      written = std::snprintf(out, room, format, static_cast<int>(p - v->start), *p);
    } else {
      written = std::snprintf(out, room, format, static_cast<int>(p - v->start),
                              static_cast<unsigned long>(reinterpret_cast<uintptr_t>(*p)));
    }
    if (written < 0) break;
    // snprintf returns the length it wanted, not what it wrote. With 10 bytes of room and a
    // 14-byte line, out moves 9 to the terminator, which ends the loop.
    out += written < room ? written : room - 1;
  }
  if (out > buffer && out[-1] == '\n') out[-1] = '\0';
  return buffer;
}

}  // namespace

/* ---- the integer family ------------------------------------------------------------------ */

Kem_IntVector *Kem_IntVectorNew(int size, int value) {
  Kem_IntVector *v = IntVec::make(size);
  // make leaves the vector empty, so finish must be advanced before fill, which stops at finish. A
  // negative size gives an empty vector.
  v->finish = v->start + (size > 0 ? size : 0);
  IntVec::fill(v, value);
  return v;
}
Kem_IntVector *Kem_IntVectorNewEmpty(int capacity) {
  return IntVec::make(capacity);
}
Kem_IntVector *Kem_IntVectorDup(const Kem_IntVector *v) {
  return IntVec::dup(v);
}
void Kem_IntVectorDelete(Kem_IntVector *v) {
  IntVec::destroy(v);
}
void Kem_IntVectorReserve(Kem_IntVector *v, int count) {
  IntVec::reserve(v, count);
}
void Kem_IntVectorFill(Kem_IntVector *v, int value) {
  IntVec::fill(v, value);
}
// Renumbers the elements already present: a vector of three with first 5 becomes 5, 6, 7.
void Kem_IntVectorFillConsecutive(Kem_IntVector *v, int first) {
  for (int *p = v->start; p < v->finish; ++p) *p = first++;
}
int Kem_IntVectorFetch(const Kem_IntVector *v, int index) {
  IntVec::checkIndex(v, index, "Kem_IntVectorFetch");
  return v->start[index];
}
void Kem_IntVectorStore(Kem_IntVector *v, int index, int value) {
  IntVec::checkIndex(v, index, "Kem_IntVectorStore");
  v->start[index] = value;
}
int Kem_IntVectorFront(const Kem_IntVector *v) {
  IntVec::checkNotEmpty(v, "Kem_IntVectorFront");
  return v->start[0];
}
int Kem_IntVectorBack(const Kem_IntVector *v) {
  IntVec::checkNotEmpty(v, "Kem_IntVectorBack");
  return v->finish[-1];
}
void Kem_IntVectorPushBack(Kem_IntVector *v, int value) {
  IntVec::pushBack(v, value);
}
void Kem_IntVectorPopBack(Kem_IntVector *v) {
  IntVec::checkNotEmpty(v, "Kem_IntVectorPopBack");
  --v->finish;
}
Kem_IntVectorIter Kem_IntVectorInsert(Kem_IntVector *v, Kem_IntVectorIter pos, int count,
                                      int value) {
  return IntVec::insert(v, pos, count, value, "Kem_IntVectorInsert");
}
Kem_IntVectorIter Kem_IntVectorErase(Kem_IntVector *v, Kem_IntVectorIter first,
                                     Kem_IntVectorIter last) {
  return IntVec::erase(v, first, last, "Kem_IntVectorErase");
}
void Kem_IntVectorExchange(Kem_IntVector *v, int index1, int index2) {
  IntVec::checkIndex(v, index1, "Kem_IntVectorExchange");
  IntVec::checkIndex(v, index2, "Kem_IntVectorExchange");
  std::swap(v->start[index1], v->start[index2]);
}
Kem_IntVectorIter Kem_IntVectorFind(const Kem_IntVector *v, int value) {
  return IntVec::find(v, value);
}
// Turns the "not found" address into -1, so that callers working with indexes need not compare
// iterators.
int Kem_IntVectorIndexOf(const Kem_IntVector *v, int value) {
  int *p = IntVec::find(v, value);
  return p == v->finish ? -1 : static_cast<int>(p - v->start);
}
int Kem_IntVectorOffsetOf(const Kem_IntVector *v, Kem_IntVectorIter iter) {
  // The end position is refused here, unlike in checkIter, because the result is meant to index an
  // element.
  if (iter < v->start || iter >= v->finish)
    IntVec::outOfBounds("Kem_IntVectorOffsetOf", "out of bounds access at offset", iter - v->start);
  return static_cast<int>(iter - v->start);
}
int Kem_IntVectorSetAdd(Kem_IntVector *v, int value) {
  return IntVec::setAdd(v, value);
}
// Builds a vector of count flags with a 1 at each index that occurs in v: {1, 3} with count 4
// gives 0, 1, 0, 1. Repeats are harmless, but a value outside 0 to count - 1 fails the index check
// in the store.
Kem_IntVector *Kem_IntVectorBooleanMap(const Kem_IntVector *v, int count) {
  Kem_IntVector *map = Kem_IntVectorNew(count, 0);
  for (int *p = v->start; p < v->finish; ++p) Kem_IntVectorStore(map, *p, 1);
  return map;
}
void Kem_IntVectorSort(Kem_IntVector *v) {
  if (IntVec::size(v) > 1) std::qsort(v->start, IntVec::size(v), sizeof(int), compareInts);
}
// Returns, in ascending order, the numbers from 0 to count - 1 that v lacks: {3, 1} with count 5
// gives {0, 2, 4}. It sorts v in place, so the caller's element order is lost. The elements of v
// must be distinct and in range.
Kem_IntVector *Kem_IntVectorSetComplement(Kem_IntVector *v, int count) {
  int n = count - IntVec::size(v);
  KEM_CHECK(n >= 0, "Kem_IntVectorSetComplement", "more elements than numbers");
  Kem_IntVector *result = Kem_IntVectorNew(n, -1);
  // The single pass below advances through v and k together, which works only on ascending values.
  Kem_IntVectorSort(v);
  int *in = v->start;
  int *out = result->start;
  for (int k = 0; k < count; ++k) {
    if (in < v->finish && *in == k) {
      ++in;
    } else {
      // Catches duplicates and out-of-range values, which stop the pass from consuming all of v:
      // {1, 1} with count 3 leaves one result slot, but both 0 and 2 need one.
      KEM_CHECK(out < result->finish, "Kem_IntVectorSetComplement", "element out of range");
      *out++ = k;
    }
  }
  return result;
}
// The result follows the order of v1 and keeps its repeats: {3, 1, 3} with {3} gives {3, 3}. The
// caller owns the new vector, which is empty rather than null when nothing matches.
Kem_IntVector *Kem_IntVectorIntersect(const Kem_IntVector *v1, const Kem_IntVector *v2) {
  Kem_IntVector *result = Kem_IntVectorNewEmpty(1);
  for (int *p = v1->start; p < v1->finish; ++p)
    if (IntVec::find(v2, *p) != v2->finish) IntVec::pushBack(result, *p);
  return result;
}
Kem_IntVector *Kem_IntVectorMinus(const Kem_IntVector *v1, const Kem_IntVector *v2) {
  Kem_IntVector *result = Kem_IntVectorNewEmpty(1);
  for (int *p = v1->start; p < v1->finish; ++p)
    if (IntVec::find(v2, *p) == v2->finish) IntVec::pushBack(result, *p);
  return result;
}
int Kem_IntVectorEqual(const Kem_IntVector *v1, const Kem_IntVector *v2) {
  return IntVec::equal(v1, v2);
}
int Kem_IntVectorSubsetOf(const Kem_IntVector *v1, const Kem_IntVector *v2) {
  return IntVec::subsetOf(v1, v2);
}
// Stops at the first shared value; if either vector is empty the answer is 0.
int Kem_IntVectorContainsAny(const Kem_IntVector *v1, const Kem_IntVector *v2) {
  for (int *p = v2->start; p < v2->finish; ++p)
    if (IntVec::find(v1, *p) != v1->finish) return 1;
  return 0;
}
Kem_IntVectorIter Kem_IntVectorCopy(const Kem_IntVector *src, Kem_IntVectorIter first,
                                    Kem_IntVectorIter last, Kem_IntVector *dst,
                                    Kem_IntVectorIter pos) {
  return IntVec::copy(src, first, last, dst, pos, "Kem_IntVectorCopy");
}
const char *Kem_IntVectorPrint(const Kem_IntVector *v, Kem_IntVectorIter iter) {
  // The buffer outlives the call and is reused by the next one, so the text must be used or copied
  // before printing another integer vector.
  static char buffer[512];
  return printInto(buffer, v, iter, "%d: %d\n");
}

/* ---- the pointer family ------------------------------------------------------------------ */

Kem_PtrVector *Kem_PtrVectorNew(int capacity) {
  Kem_PtrVector *v = PtrVec::make(capacity);
  // Clears the reserved slots, not elements: finish stays at start, so the size is 0. This differs
  // from Kem_IntVectorNew, whose argument is a size.
  for (void **p = v->start; p < v->endStorage; ++p) *p = nullptr;
  return v;
}
Kem_PtrVector *Kem_PtrVectorDup(const Kem_PtrVector *v) {
  return PtrVec::dup(v);
}
void Kem_PtrVectorDelete(Kem_PtrVector *v) {
  PtrVec::destroy(v);
}
void Kem_PtrVectorReserve(Kem_PtrVector *v, int count) {
  PtrVec::reserve(v, count);
}
void Kem_PtrVectorFill(Kem_PtrVector *v, void *value) {
  PtrVec::fill(v, value);
}
void *Kem_PtrVectorFetch(const Kem_PtrVector *v, int index) {
  PtrVec::checkIndex(v, index, "Kem_PtrVectorFetch");
  return v->start[index];
}
void Kem_PtrVectorStore(Kem_PtrVector *v, int index, void *value) {
  PtrVec::checkIndex(v, index, "Kem_PtrVectorStore");
  v->start[index] = value;
}
void *Kem_PtrVectorFront(const Kem_PtrVector *v) {
  PtrVec::checkNotEmpty(v, "Kem_PtrVectorFront");
  return v->start[0];
}
void *Kem_PtrVectorBack(const Kem_PtrVector *v) {
  PtrVec::checkNotEmpty(v, "Kem_PtrVectorBack");
  return v->finish[-1];
}
void Kem_PtrVectorPushBack(Kem_PtrVector *v, void *value) {
  PtrVec::pushBack(v, value);
}
void Kem_PtrVectorPopBack(Kem_PtrVector *v) {
  PtrVec::checkNotEmpty(v, "Kem_PtrVectorPopBack");
  // The slot is dropped from the vector, but whatever the pointer refers to is left alone.
  --v->finish;
}
Kem_PtrVectorIter Kem_PtrVectorInsert(Kem_PtrVector *v, Kem_PtrVectorIter pos, int count,
                                      void *value) {
  return PtrVec::insert(v, pos, count, value, "Kem_PtrVectorInsert");
}
Kem_PtrVectorIter Kem_PtrVectorErase(Kem_PtrVector *v, Kem_PtrVectorIter first,
                                     Kem_PtrVectorIter last) {
  return PtrVec::erase(v, first, last, "Kem_PtrVectorErase");
}
Kem_PtrVectorIter Kem_PtrVectorFind(const Kem_PtrVector *v, void *value) {
  return PtrVec::find(v, value);
}
int Kem_PtrVectorSetAdd(Kem_PtrVector *v, void *value) {
  return PtrVec::setAdd(v, value);
}
void Kem_PtrVectorSort(Kem_PtrVector *v) {
  // Vectors of fewer than two elements are already sorted, and skipping them keeps a null start
  // away from qsort.
  if (PtrVec::size(v) > 1) std::qsort(v->start, PtrVec::size(v), sizeof(void *), comparePtrs);
}
int Kem_PtrVectorEqual(const Kem_PtrVector *v1, const Kem_PtrVector *v2) {
  return PtrVec::equal(v1, v2);
}
int Kem_PtrVectorSubsetOf(const Kem_PtrVector *v1, const Kem_PtrVector *v2) {
  return PtrVec::subsetOf(v1, v2);
}
Kem_PtrVectorIter Kem_PtrVectorCopy(const Kem_PtrVector *src, Kem_PtrVectorIter first,
                                    Kem_PtrVectorIter last, Kem_PtrVector *dst,
                                    Kem_PtrVectorIter pos) {
  return PtrVec::copy(src, first, last, dst, pos, "Kem_PtrVectorCopy");
}
const char *Kem_PtrVectorPrint(const Kem_PtrVector *v, Kem_PtrVectorIter iter) {
  static char buffer[512];
  return printInto(buffer, v, iter, "%d: %lX\n");
}
