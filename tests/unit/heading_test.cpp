/* heading_test.cpp: tuple headings: building, equality across attribute orders, order maps,
 * renaming in place and the headings made from others. */
#include <string>

#include "kem_holders.h"
#include "kem_test.h"

namespace {

using kem::HeadingPtr;
using kem::IntVectorPtr;
using kemtest::elements;
using kemtest::names;
using kemtest::newHeading;
using kemtest::newVector;

// Nothing is added to KemTest, but its teardown applies here: in the counting build a heading or
// attribute left behind fails a test whose own expectations all held. That is why headings sit in
// holders and refused attributes are deleted by hand.
class HeadingTest : public kemtest::KemTest {};

// Gives an empty string for a missing name, so that a failed lookup shows as a wrong type and the
// end iterator is not dereferenced.
std::string typeOf(const Kem_TupleHeading *h, const char *name) {
  Kem_TupleHeadingIter a = Kem_TupleHeadingFind(h, name);
  return a == Kem_TupleHeadingEnd(h) ? "" : (*a)->typeName;
}

/* Every attribute is found by its name at its own index. */
void expectNameMapConsistent(const Kem_TupleHeading *h) {
  int i = 0;
  for (Kem_TupleHeadingIter a = Kem_TupleHeadingBegin(h); a != Kem_TupleHeadingEnd(h); ++a, ++i)
    EXPECT_EQ(Kem_TupleHeadingIndexOf(h, (*a)->name), i) << (*a)->name;
  // The walk alone would miss an entry left under a name no attribute has any more. If renaming b
  // to z kept the entry for b, the map would hold 4 entries for 3 attributes.
  EXPECT_EQ(h->nameMap.numEntries, Kem_TupleHeadingSize(h));
}

TEST_F(HeadingTest, PushBackRefusesAPresentName) {
  HeadingPtr h(Kem_TupleHeadingNew(3));
  Kem_Attribute *a = Kem_AttributeNewTclType("a", "int");
  EXPECT_EQ(Kem_TupleHeadingPushBack(h.get(), a), Kem_TupleHeadingBegin(h.get()));
  Kem_Attribute *again = Kem_AttributeNewTclType("a", "string");
  Kem_TupleHeadingIter at = Kem_TupleHeadingPushBack(h.get(), again);
  // The end iterator is the sign of refusal; a successful push returns the position of the new
  // attribute. Ownership moves only on success.
  EXPECT_EQ(at, Kem_TupleHeadingEnd(h.get()));
  Kem_AttributeDelete(again); /* refused: still ours */
  EXPECT_EQ(names(h.get()), (std::vector<std::string>{"a"}));
  EXPECT_EQ(typeOf(h.get(), "a"), "int");
  expectNameMapConsistent(h.get());
}

TEST_F(HeadingTest, FindAndIndexOf) {
  HeadingPtr h(newHeading("a int b string"));
  EXPECT_EQ(Kem_TupleHeadingIndexOf(h.get(), "b"), 1);
  EXPECT_EQ(Kem_TupleHeadingIndexOf(h.get(), "c"), -1);
  EXPECT_EQ(Kem_TupleHeadingFind(h.get(), "c"), Kem_TupleHeadingEnd(h.get()));
  EXPECT_STREQ(Kem_TupleHeadingFetch(h.get(), 0)->name, "a");
}

TEST_F(HeadingTest, EqualityIgnoresOrderButNotTypes) {
  struct Case {
    const char *h1, *h2;
    int equal;
  };
  // The shorter heading appears on either side, because every attribute of "a int" is also in "a
  // int b string": a comparison that walked one side without checking sizes would call them equal.
  // The nested rows ask for the same order-blind comparison one level down, and for Tuple and
  // Relation to stay distinct.
  const Case cases[] = {
      {"a int b string", "b string a int", 1},
      {"a int b string", "a int b string", 1},
      {"", "", 1},
      {"a int b string", "a int b int", 0},
      {"a int b string", "a int", 0},
      {"a int", "a int b string", 0},
      {"a int", "b int", 0},
      {"p {Tuple {x int y string}}", "p {Tuple {y string x int}}", 1},
      {"p {Tuple {x int}}", "p {Relation {x int}}", 0},
  };
  for (const Case &c : cases) {
    HeadingPtr h1(newHeading(c.h1)), h2(newHeading(c.h2));
    EXPECT_EQ(Kem_TupleHeadingEqual(h1.get(), h2.get()), c.equal) << c.h1 << " / " << c.h2;
  }
}

TEST_F(HeadingTest, OrderMapTranslatesPositions) {
  HeadingPtr h1(newHeading("a int b string")), h2(newHeading("b string a int"));
  IntVectorPtr map(Kem_TupleHeadingNewOrderMap(h1.get(), h2.get()));
  ASSERT_TRUE(map);
  EXPECT_EQ(elements(map.get()), (std::vector<int>{1, 0}));
  // A null map means that positions already agree and nothing needs translating. The second
  // heading below is a separate object, so the answer has to come from comparing attributes, not
  // pointers.
  EXPECT_EQ(Kem_TupleHeadingNewOrderMap(h1.get(), h1.get()), nullptr);
  HeadingPtr same(newHeading("a int b string"));
  EXPECT_EQ(Kem_TupleHeadingNewOrderMap(h1.get(), same.get()), nullptr);

  HeadingPtr h3(newHeading("c int a int b string")), h4(newHeading("b string c int a int"));
  // Element i is the position in the second heading of attribute i of the first: c is at 1, a at
  // 2, b at 0. Swapping two attributes gives the same map in both directions; this rotation does
  // not, since its inverse is {2, 0, 1}.
  IntVectorPtr map3(Kem_TupleHeadingNewOrderMap(h3.get(), h4.get()));
  ASSERT_TRUE(map3);
  EXPECT_EQ(elements(map3.get()), (std::vector<int>{1, 2, 0}));
}

TEST_F(HeadingTest, StoreRenamesInPlaceOrLeavesTheHeadingAlone) {
  HeadingPtr h(newHeading("a int b string c double"));
  Kem_TupleHeadingIter b = Kem_TupleHeadingBegin(h.get()) + 1;
  // The attribute's own name counts as taken too, so storing b over b is refused like a clash with
  // a neighbour on either side.
  for (const char *taken : {"b", "a", "c"}) {
    Kem_Attribute *renamed = Kem_AttributeRename(*b, taken);
    EXPECT_EQ(Kem_TupleHeadingStore(h.get(), b, renamed), Kem_TupleHeadingEnd(h.get())) << taken;
    Kem_AttributeDelete(renamed);
    EXPECT_EQ(names(h.get()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(typeOf(h.get(), "b"), "string");
    expectNameMapConsistent(h.get());
  }
  // This time the heading takes the renamed attribute over, so the test must not delete it. The
  // iterator b stays good because the attribute is replaced in its slot.
  Kem_Attribute *renamed = Kem_AttributeRename(*b, "z");
  EXPECT_EQ(Kem_TupleHeadingStore(h.get(), b, renamed), b);
  EXPECT_EQ(names(h.get()), (std::vector<std::string>{"a", "z", "c"}));
  EXPECT_EQ(typeOf(h.get(), "z"), "string");
  EXPECT_EQ(Kem_TupleHeadingIndexOf(h.get(), "b"), -1);
  expectNameMapConsistent(h.get());
}

TEST_F(HeadingTest, UnionNeedsDisjointNames) {
  HeadingPtr h1(newHeading("a int b string")), h2(newHeading("c int d int"));
  HeadingPtr both(Kem_TupleHeadingUnion(h1.get(), h2.get()));
  ASSERT_TRUE(both);
  EXPECT_EQ(names(both.get()), (std::vector<std::string>{"a", "b", "c", "d"}));
  expectNameMapConsistent(both.get());

  // A shared name is enough to refuse the union, even when the type agrees as well: b is a string
  // in both h1 and sameType. The result is then null, not a merged heading.
  HeadingPtr sameType(newHeading("c int b string")), otherType(newHeading("b int"));
  EXPECT_EQ(Kem_TupleHeadingUnion(h1.get(), sameType.get()), nullptr);
  EXPECT_EQ(Kem_TupleHeadingUnion(h1.get(), otherType.get()), nullptr);
}

TEST_F(HeadingTest, DupCopiesEveryAttribute) {
  HeadingPtr h(newHeading("a int p {Tuple {x int}}"));
  HeadingPtr d(Kem_TupleHeadingDup(h.get()));
  EXPECT_EQ(d->refCount, 0);
  EXPECT_EQ(Kem_TupleHeadingEqual(h.get(), d.get()), 1);
  EXPECT_EQ(names(d.get()), names(h.get()));
  for (int i = 0; i < Kem_TupleHeadingSize(h.get()); ++i)
    EXPECT_NE(Kem_TupleHeadingFetch(d.get(), i), Kem_TupleHeadingFetch(h.get(), i));
  /* a private copy can be renamed without touching the original */
  Kem_TupleHeadingIter a = Kem_TupleHeadingBegin(d.get());
  // The renamed attribute goes straight into the call, which works only because "q" is free: after
  // a refusal it would still belong to the caller, who has kept no pointer to it.
  ASSERT_EQ(Kem_TupleHeadingStore(d.get(), a, Kem_AttributeRename(*a, "q")), a);
  EXPECT_EQ(names(h.get()), (std::vector<std::string>{"a", "p"}));
}

TEST_F(HeadingTest, ExtendLeavesRoomForMore) {
  HeadingPtr h(newHeading("a int"));
  // The second argument counts the additional attributes, not the total: one is copied from h and
  // two more can be pushed.
  HeadingPtr e(Kem_TupleHeadingExtend(h.get(), 2));
  for (const char *name : {"b", "c"}) {
    Kem_TupleHeadingIter at =
        Kem_TupleHeadingPushBack(e.get(), Kem_AttributeNewTclType(name, "int"));
    EXPECT_EQ(at, Kem_TupleHeadingEnd(e.get()) - 1) << name;
  }
  EXPECT_EQ(names(e.get()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Kem_TupleHeadingSize(h.get()), 1);
}

TEST_F(HeadingTest, SubsetFollowsTheIndexOrder) {
  HeadingPtr h(newHeading("a int b string c double"));
  IntVectorPtr indices(newVector({2, 0}));
  HeadingPtr s(Kem_TupleHeadingSubset(h.get(), indices.get()));
  EXPECT_EQ(names(s.get()), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(typeOf(s.get(), "c"), "double");
  expectNameMapConsistent(s.get());
  // An empty index list gives a heading without attributes, not a null pointer.
  IntVectorPtr none(newVector({}));
  HeadingPtr empty(Kem_TupleHeadingSubset(h.get(), none.get()));
  EXPECT_EQ(Kem_TupleHeadingSize(empty.get()), 0);
}

TEST_F(HeadingTest, IntersectKeepsEqualNamesakesInFirstOrder) {
  HeadingPtr h1(newHeading("a int b string c double d int"));
  HeadingPtr h2(newHeading("d int c string a int"));
  HeadingPtr common(Kem_TupleHeadingIntersect(h1.get(), h2.get()));
  // b has no namesake in h2, and c is dropped because it is a double in one and a string in the
  // other. The order is that of h1, although h2 lists d before a.
  EXPECT_EQ(names(common.get()), (std::vector<std::string>{"a", "d"}));
  expectNameMapConsistent(common.get());
  EXPECT_EQ(Kem_TupleHeadingCommonAttributes(h1.get(), h2.get(), nullptr), 2);
}

TEST_F(HeadingTest, AppendStopsAtAClash) {
  HeadingPtr src(newHeading("x int y int z int"));
  HeadingPtr dst(Kem_TupleHeadingNew(4));
  Kem_TupleHeadingPushBack(dst.get(), Kem_AttributeNewTclType("y", "string"));
  // x is appended, then y meets the y already there and the copying ends, so z is not tried. The
  // result 0 does not mean that dst is unchanged: x stays in it.
  EXPECT_EQ(Kem_TupleHeadingAppend(src.get(), Kem_TupleHeadingBegin(src.get()),
                                   Kem_TupleHeadingEnd(src.get()), dst.get()),
            0);
  EXPECT_EQ(names(dst.get()), (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(typeOf(dst.get(), "y"), "string");
  expectNameMapConsistent(dst.get());
}

TEST_F(HeadingTest, MapIndicesRewritesToTheOtherHeading) {
  HeadingPtr h1(newHeading("a int b int c int")), h2(newHeading("c int a int b int"));
  IntVectorPtr indices(newVector({0, 2}));
  // The vector is rewritten in place and keeps its order: index 0 is a, found at 1 in h2, and
  // index 2 is c, found at 0.
  Kem_TupleHeadingMapIndices(h1.get(), indices.get(), h2.get());
  EXPECT_EQ(elements(indices.get()), (std::vector<int>{1, 0}));
}

TEST_F(HeadingTest, AttrsFromVectCountsARepeatOnce) {
  HeadingPtr h(newHeading("a int b int c int"));
  Tcl_Obj *words[] = {Tcl_NewStringObj("c", -1), Tcl_NewStringObj("a", -1),
                      Tcl_NewStringObj("c", -1)};
  // New Tcl objects start with a reference count of zero. One reference each keeps the words alive
  // through the call and lets the closing loop free them.
  for (Tcl_Obj *w : words) Tcl_IncrRefCount(w);
  IntVectorPtr indices(Kem_TupleHeadingAttrsFromVect(h.get(), kemtest::interp(), 3, words));
  ASSERT_TRUE(indices);
  // Indices follow the first mention of each name: c gives 2, a gives 0, and the second c adds
  // nothing.
  EXPECT_EQ(elements(indices.get()), (std::vector<int>{2, 0}));
  for (Tcl_Obj *w : words) Tcl_DecrRefCount(w);
}

}  // namespace
