/* vector_test.cpp: the integer and pointer vectors: growth, set operations, editing and the
 * printed form. */
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "kem_holders.h"
#include "kem_test.h"

namespace {

using kem::IntVectorPtr;
using kem::PtrVectorPtr;
using kemtest::elements;
using kemtest::newVector;

// The two fixtures add nothing to KemTest. They only sort the tests into one suite for integer
// vectors and one for pointer vectors.
class IntVectorTest : public kemtest::KemTest {};
class PtrVectorTest : public kemtest::KemTest {};

// A push into a full vector takes the capacity from c to c + c/2 + 1, with the half rounded down:
// 0, 1, 2, 4, 7. The fifth push finds 4 slots full and gets 4 + 2 + 1 = 7.
TEST_F(IntVectorTest, PushBackGrowsByHalfPlusOne) {
  IntVectorPtr v(Kem_IntVectorNewEmpty(0));
  // Starting the list with the capacity before the first push puts the 0 in it; after that a
  // capacity is recorded only when it differs from the last one.
  std::vector<int> capacities{Kem_IntVectorCapacity(v.get())};
  for (int i = 0; i < 5; ++i) {
    Kem_IntVectorPushBack(v.get(), i * 10);
    if (Kem_IntVectorCapacity(v.get()) != capacities.back())
      capacities.push_back(Kem_IntVectorCapacity(v.get()));
  }
  EXPECT_EQ(capacities, (std::vector<int>{0, 1, 2, 4, 7}));
  EXPECT_EQ(elements(v.get()), (std::vector<int>{0, 10, 20, 30, 40}));
}

TEST_F(IntVectorTest, NewFillsAndDupKeepsOnlyTheSize) {
  IntVectorPtr v(Kem_IntVectorNew(3, 4));
  EXPECT_EQ(elements(v.get()), (std::vector<int>{4, 4, 4}));
  Kem_IntVectorFillConsecutive(v.get(), 5);
  EXPECT_EQ(elements(v.get()), (std::vector<int>{5, 6, 7}));
  // Spare room is made before the copy, so that the capacity of 3 checked below shows the copy is
  // sized by the elements and not by the 10 slots of its source.
  Kem_IntVectorReserve(v.get(), 10);
  IntVectorPtr d(Kem_IntVectorDup(v.get()));
  EXPECT_EQ(elements(d.get()), elements(v.get()));
  EXPECT_EQ(Kem_IntVectorCapacity(d.get()), 3);
  EXPECT_NE(d->start, v->start);
  // Writing through the copy and reading the source shows that the two share no storage.
  Kem_IntVectorStore(d.get(), 0, 99);
  EXPECT_EQ(Kem_IntVectorFetch(v.get(), 0), 5);
}

// The capacity becomes exactly the 9 asked for, without the rounding up that growth by a push
// does. A smaller request leaves capacity and elements alone.
TEST_F(IntVectorTest, ReserveSetsExactCapacityAndNeverShrinks) {
  IntVectorPtr v(newVector({1, 2}));
  Kem_IntVectorReserve(v.get(), 9);
  EXPECT_EQ(Kem_IntVectorCapacity(v.get()), 9);
  Kem_IntVectorReserve(v.get(), 1);
  EXPECT_EQ(Kem_IntVectorCapacity(v.get()), 9);
  EXPECT_EQ(elements(v.get()), (std::vector<int>{1, 2}));
}

// The result tells whether the value was appended: 0 for one already there, 1 for a new one. New
// values go to the end, so the vector keeps its order and is not sorted.
TEST_F(IntVectorTest, SetAddAppendsOnlyAbsentValues) {
  IntVectorPtr v(newVector({3, 1}));
  EXPECT_EQ(Kem_IntVectorSetAdd(v.get(), 1), 0);
  EXPECT_EQ(elements(v.get()), (std::vector<int>{3, 1}));
  EXPECT_EQ(Kem_IntVectorSetAdd(v.get(), 2), 1);
  EXPECT_EQ(elements(v.get()), (std::vector<int>{3, 1, 2}));
}

// With 4 stored at 0 and 2, the first position wins. A miss is -1 from the index lookup but the
// end iterator from the find, so callers must test the two differently.
TEST_F(IntVectorTest, FindAndIndexOf) {
  IntVectorPtr v(newVector({4, 8, 4}));
  EXPECT_EQ(Kem_IntVectorIndexOf(v.get(), 4), 0);
  EXPECT_EQ(Kem_IntVectorIndexOf(v.get(), 8), 1);
  EXPECT_EQ(Kem_IntVectorIndexOf(v.get(), 5), -1);
  EXPECT_EQ(Kem_IntVectorFind(v.get(), 8), Kem_IntVectorBegin(v.get()) + 1);
  EXPECT_EQ(Kem_IntVectorFind(v.get(), 5), Kem_IntVectorEnd(v.get()));
  EXPECT_EQ(Kem_IntVectorOffsetOf(v.get(), Kem_IntVectorBegin(v.get()) + 2), 2);
}

// The complement holds the values from 0 to count - 1 that are absent from the input, ascending:
// {3, 0} with count 5 gives {1, 2, 4}. Sorting the input in place is a side effect callers must
// expect when its order matters to them.
TEST_F(IntVectorTest, SetComplementSortsItsInput) {
  struct Case {
    std::initializer_list<int> input;
    int count;
    std::vector<int> complement;
    std::vector<int> sortedInput;
  };
  // The initializer_list members only refer to arrays. Brace initialization of this aggregate
  // keeps those arrays alive as long as cases; a constructor in Case taking the lists would end
  // that.
  const Case cases[] = {
      {{3, 0}, 5, {1, 2, 4}, {0, 3}},
      {{}, 3, {0, 1, 2}, {}},
      {{2, 0, 1}, 3, {}, {0, 1, 2}},
      {{4}, 5, {0, 1, 2, 3}, {4}},
  };
  for (const Case &c : cases) {
    IntVectorPtr v(newVector(c.input));
    IntVectorPtr complement(Kem_IntVectorSetComplement(v.get(), c.count));
    EXPECT_EQ(elements(complement.get()), c.complement);
    EXPECT_EQ(elements(v.get()), c.sortedInput);
  }
}

TEST_F(IntVectorTest, SubsetOfAndContainsAny) {
  struct Case {
    std::initializer_list<int> v1, v2;
    int subsetOf, containsAny;
  };
  // An empty first vector is a subset of everything, even of another empty one, yet shares no
  // value with it. {1, 4} against {1, 2} separates the two questions: 1 is shared, but 4 is
  // missing. Order plays no part.
  const Case cases[] = {
      {{}, {1, 2}, 1, 0},        {{}, {}, 1, 0},         {{1, 2}, {}, 0, 0},
      {{2, 1}, {1, 2, 3}, 1, 1}, {{1, 4}, {1, 2}, 0, 1}, {{5}, {1, 2}, 0, 0},
  };
  for (const Case &c : cases) {
    IntVectorPtr v1(newVector(c.v1)), v2(newVector(c.v2));
    EXPECT_EQ(Kem_IntVectorSubsetOf(v1.get(), v2.get()), c.subsetOf)
        << Kem_IntVectorPrint(v1.get(), Kem_IntVectorBegin(v1.get()));
    EXPECT_EQ(Kem_IntVectorContainsAny(v1.get(), v2.get()), c.containsAny)
        << Kem_IntVectorPrint(v1.get(), Kem_IntVectorBegin(v1.get()));
  }
}

// Each element of the first vector is kept or dropped on its own, so its repeats survive: both 5s
// stay in the intersection, although the second vector holds 5 once.
TEST_F(IntVectorTest, IntersectAndMinusKeepTheFirstOrder) {
  IntVectorPtr v1(newVector({5, 1, 5, 3})), v2(newVector({3, 5}));
  IntVectorPtr both(Kem_IntVectorIntersect(v1.get(), v2.get()));
  IntVectorPtr rest(Kem_IntVectorMinus(v1.get(), v2.get()));
  EXPECT_EQ(elements(both.get()), (std::vector<int>{5, 5, 3}));
  EXPECT_EQ(elements(rest.get()), (std::vector<int>{1}));
  IntVectorPtr empty(newVector({}));
  IntVectorPtr none(Kem_IntVectorIntersect(empty.get(), v2.get()));
  EXPECT_EQ(Kem_IntVectorSize(none.get()), 0);
}

TEST_F(IntVectorTest, EqualAndBooleanMap) {
  IntVectorPtr a(newVector({1, 2})), b(newVector({1, 2})), c(newVector({2, 1}));
  EXPECT_EQ(Kem_IntVectorEqual(a.get(), b.get()), 1);
  EXPECT_EQ(Kem_IntVectorEqual(a.get(), c.get()), 0);
  IntVectorPtr shorter(newVector({1}));
  EXPECT_EQ(Kem_IntVectorEqual(a.get(), shorter.get()), 0);
  // Slot i of the map is 1 when i occurs in the vector, and the second argument is the number of
  // slots: {2, 1} over 4 slots gives 0 1 1 0.
  IntVectorPtr map(Kem_IntVectorBooleanMap(c.get(), 4));
  EXPECT_EQ(elements(map.get()), (std::vector<int>{0, 1, 1, 0}));
}

TEST_F(IntVectorTest, InsertOpensSlotsAnywhereUpToEnd) {
  IntVectorPtr v(newVector({1, 2}));
  // The iterator returned points at the first new slot in the storage as it is after the
  // insertion. It is compared with a freshly read begin, because growing may have moved the
  // elements.
  Kem_IntVectorIter at = Kem_IntVectorInsert(v.get(), Kem_IntVectorEnd(v.get()), 2, 9);
  EXPECT_EQ(at, Kem_IntVectorBegin(v.get()) + 2);
  EXPECT_EQ(elements(v.get()), (std::vector<int>{1, 2, 9, 9}));
  /* a short capacity grows to exactly the size needed */
  EXPECT_EQ(Kem_IntVectorCapacity(v.get()), 4);
  // The vector is full at 4 elements, so this insertion has to grow it again; iterators taken
  // earlier can't be used here.
  at = Kem_IntVectorInsert(v.get(), Kem_IntVectorBegin(v.get()) + 1, 1, 0);
  EXPECT_EQ(*at, 0);
  EXPECT_EQ(elements(v.get()), (std::vector<int>{1, 0, 2, 9, 9}));
  // A count of 0 is allowed and inserts nothing, whatever the value given.
  Kem_IntVectorInsert(v.get(), Kem_IntVectorBegin(v.get()), 0, 7);
  EXPECT_EQ(elements(v.get()), (std::vector<int>{1, 0, 2, 9, 9}));
}

// Ranges are half open: [b + 1, b + 3) removes 2 and 3 and leaves 1 and 4. The result is the
// position where the erased range began, and b stays usable because erasing does not move the
// storage.
TEST_F(IntVectorTest, EraseMovesTheTailDown) {
  IntVectorPtr v(newVector({1, 2, 3, 4}));
  Kem_IntVectorIter b = Kem_IntVectorBegin(v.get());
  EXPECT_EQ(Kem_IntVectorErase(v.get(), b + 2, b + 2), b + 2);
  EXPECT_EQ(elements(v.get()), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(Kem_IntVectorErase(v.get(), b + 1, b + 3), b + 1);
  EXPECT_EQ(elements(v.get()), (std::vector<int>{1, 4}));
  Kem_IntVectorErase(v.get(), Kem_IntVectorBegin(v.get()), Kem_IntVectorEnd(v.get()));
  EXPECT_EQ(Kem_IntVectorSize(v.get()), 0);
}

TEST_F(IntVectorTest, ExchangeFrontBackPopBack) {
  IntVectorPtr v(newVector({1, 2, 3}));
  Kem_IntVectorExchange(v.get(), 0, 2);
  EXPECT_EQ(Kem_IntVectorFront(v.get()), 3);
  EXPECT_EQ(Kem_IntVectorBack(v.get()), 1);
  Kem_IntVectorPopBack(v.get());
  EXPECT_EQ(elements(v.get()), (std::vector<int>{3, 2}));
}

// Copying inserts and does not overwrite: 2 and 3 go in before the 8, which moves up. An empty
// source range, as in the second call, leaves the size at 4.
TEST_F(IntVectorTest, CopyInsertsARange) {
  IntVectorPtr src(newVector({1, 2, 3})), dst(newVector({7, 8}));
  Kem_IntVectorIter at =
      Kem_IntVectorCopy(src.get(), Kem_IntVectorBegin(src.get()) + 1, Kem_IntVectorEnd(src.get()),
                        dst.get(), Kem_IntVectorBegin(dst.get()) + 1);
  EXPECT_EQ(at, Kem_IntVectorBegin(dst.get()) + 1);
  EXPECT_EQ(elements(dst.get()), (std::vector<int>{7, 2, 3, 8}));
  EXPECT_EQ(elements(src.get()), (std::vector<int>{1, 2, 3}));
  Kem_IntVectorCopy(src.get(), Kem_IntVectorBegin(src.get()), Kem_IntVectorBegin(src.get()),
                    dst.get(), Kem_IntVectorEnd(dst.get()));
  EXPECT_EQ(Kem_IntVectorSize(dst.get()), 4);
}

TEST_F(IntVectorTest, CopyOfAVectorIntoItself) {
  /* the storage moves while the gap opens, so the source range must not be read from it */
  IntVectorPtr v(newVector({1, 2, 3}));
  // The whole old content 1 2 3 lands at index 1, between the old 1 and the old 2 3. Reading the
  // source after the tail had shifted would pick up displaced values.
  Kem_IntVectorCopy(v.get(), Kem_IntVectorBegin(v.get()), Kem_IntVectorEnd(v.get()), v.get(),
                    Kem_IntVectorBegin(v.get()) + 1);
  EXPECT_EQ(elements(v.get()), (std::vector<int>{1, 1, 2, 3, 2, 3}));
}

TEST_F(IntVectorTest, SortAscendsOverTheWholeRange) {
  // The two extremes catch a comparison done by subtraction, which overflows for them; the
  // repeated 5 must come out twice.
  IntVectorPtr v(newVector({5, INT_MIN, -1, INT_MAX, 0, 5}));
  Kem_IntVectorSort(v.get());
  EXPECT_EQ(elements(v.get()), (std::vector<int>{INT_MIN, -1, 0, 5, 5, INT_MAX}));
}

TEST_F(IntVectorTest, PrintListsIndexAndValueFromTheIterator) {
  IntVectorPtr v(newVector({7, 9}));
  EXPECT_STREQ(Kem_IntVectorPrint(v.get(), Kem_IntVectorBegin(v.get())), "0: 7\n1: 9");
  // The number printed is the position in the vector, not a count from the iterator, and the last
  // line has no newline.
  EXPECT_STREQ(Kem_IntVectorPrint(v.get(), Kem_IntVectorBegin(v.get()) + 1), "1: 9");
  EXPECT_STREQ(Kem_IntVectorPrint(v.get(), Kem_IntVectorEnd(v.get())), "");
}

TEST_F(IntVectorTest, PrintIsCutAtItsBuffer) {
  IntVectorPtr v(Kem_IntVectorNewEmpty(0));
  std::string full;
  for (int i = 0; i < 100; ++i) {
    Kem_IntVectorPushBack(v.get(), 100000 + i);
    char line[32];
    std::snprintf(line, sizeof line, "%d: %d\n", i, 100000 + i);
    full += line;
  }
  // Ten lines of 10 characters and 37 of 11 fill 507, so the 511 characters kept end with "47: ".
  // A cut at a newline would be ambiguous, since printing leaves out the final newline.
  ASSERT_NE(full[510], '\n') << "fixture: the cut must fall inside a line";
  const char *text = Kem_IntVectorPrint(v.get(), Kem_IntVectorBegin(v.get()));
  EXPECT_EQ(std::strlen(text), 511u);
  EXPECT_EQ(std::string(text), full.substr(0, 511));
}

TEST_F(PtrVectorTest, NewIsEmptyWithNullSlots) {
  PtrVectorPtr v(Kem_PtrVectorNew(3));
  EXPECT_EQ(Kem_PtrVectorSize(v.get()), 0);
  EXPECT_EQ(Kem_PtrVectorCapacity(v.get()), 3);
  // The loop runs to endStorage and not to the end of the elements, since it is the reserved,
  // unused slots that must be null.
  for (void **p = v->start; p < v->endStorage; ++p) EXPECT_EQ(*p, nullptr);
}

TEST_F(PtrVectorTest, ComparesByIdentity) {
  int a = 1, b = 1, c = 2;
  PtrVectorPtr v(Kem_PtrVectorNew(0));
  EXPECT_EQ(Kem_PtrVectorSetAdd(v.get(), &a), 1);
  EXPECT_EQ(Kem_PtrVectorSetAdd(v.get(), &b), 1); /* equal contents, another object */
  EXPECT_EQ(Kem_PtrVectorSetAdd(v.get(), &a), 0);
  EXPECT_EQ(Kem_PtrVectorSize(v.get()), 2);
  EXPECT_EQ(Kem_PtrVectorFind(v.get(), &b), Kem_PtrVectorBegin(v.get()) + 1);
  EXPECT_EQ(Kem_PtrVectorFind(v.get(), &c), Kem_PtrVectorEnd(v.get()));

  PtrVectorPtr w(Kem_PtrVectorDup(v.get()));
  EXPECT_EQ(Kem_PtrVectorEqual(v.get(), w.get()), 1);
  EXPECT_EQ(Kem_PtrVectorSubsetOf(w.get(), v.get()), 1);
  // Replacing &b by &c in the copy breaks both equality and the subset relation, while v keeps its
  // own pointers.
  Kem_PtrVectorStore(w.get(), 1, &c);
  EXPECT_EQ(Kem_PtrVectorEqual(v.get(), w.get()), 0);
  EXPECT_EQ(Kem_PtrVectorSubsetOf(w.get(), v.get()), 0);
  PtrVectorPtr empty(Kem_PtrVectorNew(0));
  EXPECT_EQ(Kem_PtrVectorSubsetOf(empty.get(), v.get()), 1);
}

TEST_F(PtrVectorTest, EditingAndSortByAddress) {
  // Only the addresses of the cells are used, never their contents. Being in one array, they
  // ascend with the index, which fixes the order expected after the sort.
  int cells[4];
  PtrVectorPtr v(Kem_PtrVectorNew(0));
  for (int i : {2, 0, 3}) Kem_PtrVectorPushBack(v.get(), &cells[i]);
  Kem_PtrVectorInsert(v.get(), Kem_PtrVectorEnd(v.get()), 1, &cells[1]);
  EXPECT_EQ(Kem_PtrVectorBack(v.get()), &cells[1]);
  Kem_PtrVectorSort(v.get());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Kem_PtrVectorFetch(v.get(), i), &cells[i]);

  PtrVectorPtr dst(Kem_PtrVectorNew(0));
  Kem_PtrVectorCopy(v.get(), Kem_PtrVectorBegin(v.get()) + 1, Kem_PtrVectorBegin(v.get()) + 3,
                    dst.get(), Kem_PtrVectorBegin(dst.get()));
  // Stops the test here if the copy failed, as reading front and back needs elements.
  ASSERT_EQ(Kem_PtrVectorSize(dst.get()), 2);
  EXPECT_EQ(Kem_PtrVectorFront(dst.get()), &cells[1]);
  EXPECT_EQ(Kem_PtrVectorBack(dst.get()), &cells[2]);

  // Erasing three of the four leaves &cells[3] for the pop to remove.
  Kem_PtrVectorErase(v.get(), Kem_PtrVectorBegin(v.get()), Kem_PtrVectorBegin(v.get()) + 3);
  Kem_PtrVectorPopBack(v.get());
  EXPECT_EQ(Kem_PtrVectorSize(v.get()), 0);
}

// The values are made-up addresses that are printed but never followed. They come out without a 0x
// prefix or leading zeros.
TEST_F(PtrVectorTest, PrintInUpperCaseHex) {
  PtrVectorPtr v(Kem_PtrVectorNew(2));
  Kem_PtrVectorPushBack(v.get(), reinterpret_cast<void *>(0xABCDEFu));
  Kem_PtrVectorPushBack(v.get(), reinterpret_cast<void *>(0x1fu));
  EXPECT_STREQ(Kem_PtrVectorPrint(v.get(), Kem_PtrVectorBegin(v.get())), "0: ABCDEF\n1: 1F");
  EXPECT_STREQ(Kem_PtrVectorPrint(v.get(), Kem_PtrVectorBegin(v.get()) + 1), "1: 1F");
}

}  // namespace
