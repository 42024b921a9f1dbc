/* relation_test.cpp: relation values: who owns a tuple handed to a relation, duplicates refused
 * through the index whatever the attribute order, replacing and erasing in place with the index
 * kept right, growth, and the two copies. */
#include <algorithm>
#include <string>
#include <vector>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_test.h"

namespace {

using kem::HeadingPtr;
using kem::HeadingRef;
using kem::IntVectorPtr;
using kem::RelationPtr;
using kem::TuplePtr;
using kem::TupleRef;
using kemtest::newHeading;
using kemtest::newTuple;

// Returns 0 outside the counting build so that tests can take a starting count without
// conditionals of their own; expectNewTuples then checks nothing.
long liveTuples() {
#ifdef KEM_COUNT_RECORDS
  return kemRecordCount(KEM_REC_TUPLE);
#else
  return 0;
#endif
}

/* Checks, in the counting build, how many tuples came to life since `before`. */
void expectNewTuples(long before, long count) {
#ifdef KEM_COUNT_RECORDS
  EXPECT_EQ(liveTuples() - before, count);
#else
  (void)count;
#endif
}

/* A relation on {a int b string} and tuples for it. */
class RelationTest : public kemtest::KemTest {
 protected:
  // The base class takes its counts before the relation exists, and TearDown releases the relation
  // before the base class compares. In the other order the fixture's own relation and heading
  // would be reported as left behind, since the member is destroyed only after TearDown.
  void SetUp() override {
    KemTest::SetUp();
    rel_.reset(Kem_RelationNew(newHeading("a int b string")));
  }
  void TearDown() override {
    rel_.reset();
    KemTest::TearDown();
  }
  Kem_Relation *rel() { return rel_.get(); }
  /* Deletes the relation now (the fixture's own release then does nothing). */
  void rel_reset() { rel_.reset(); }
  /* A fresh tuple on the relation's own heading. */
  Kem_Tuple *tuple(const char *nameValues) { return newTuple(rel()->heading, nameValues); }
  /* A fresh tuple with value a = i, b = "s<i>". */
  Kem_Tuple *tuple(int i) {
    std::string nv = "a " + std::to_string(i) + " b s" + std::to_string(i);
    return tuple(nv.c_str());
  }
  // Returns 1 when the tuple was stored and 0 when an equal one was there. A tuple passed without
  // a reference is the relation's from then on, so callers can hand over a fresh one without
  // keeping its pointer.
  int push(Kem_Tuple *t) { return Kem_RelationPushBack(rel(), t, nullptr); }
  /* The values of attribute a, in storage order. */
  std::vector<int> aValues() {
    std::vector<int> out;
    for (Kem_RelationIter t = Kem_RelationBegin(rel()); t != Kem_RelationEnd(rel()); ++t) {
      int a;
      EXPECT_EQ(Tcl_GetIntFromObj(nullptr, Kem_TupleGetAttrValue(*t, "a"), &a), TCL_OK);
      out.push_back(a);
    }
    return out;
  }
  /* Every stored tuple, and an equal probe of it, is found at its own position. */
  void expectIndexMatchesStorage() {
    // The stored tuple could be matched by its address alone. The duplicate has another address,
    // so finding it takes the hash and a comparison of values.
    for (Kem_RelationIter t = Kem_RelationBegin(rel()); t != Kem_RelationEnd(rel()); ++t) {
      EXPECT_EQ(Kem_RelationFind(rel(), *t, nullptr), t);
      TuplePtr probe(Kem_TupleDupShallow(*t));
      EXPECT_EQ(Kem_RelationFind(rel(), probe.get(), nullptr), t);
    }
    // Lookups cannot reveal slots that are left over for tuples already gone; the count can. It is
    // read after the lookups, which first index any tuples still waiting to be indexed.
    EXPECT_EQ(rel()->slotCount, Kem_RelationCardinality(rel()));
  }

 private:
  RelationPtr rel_;
};

TEST_F(RelationTest, FreshTupleBelongsToTheRelationOrIsFreed) {
  long before = liveTuples();
  EXPECT_EQ(push(tuple("a 1 b x")), 1);
  EXPECT_EQ(push(tuple("a 1 b x")), 0); /* refused: freed at once */
  expectNewTuples(before, 1);
  EXPECT_EQ(Kem_RelationCardinality(rel()), 1);
  {
    // The second relation shares the heading but has its own tuples and index, so leaving the
    // block must free exactly the one tuple pushed here.
    RelationPtr other(Kem_RelationNew(rel()->heading));
    Kem_RelationPushBack(other.get(), tuple("a 2 b y"), nullptr);
  }
  expectNewTuples(before, 1); /* deleting the relation freed its tuple */
}

TEST_F(RelationTest, CallersReferenceSurvivesEitherOutcome) {
  TupleRef held(tuple("a 1 b x"));
  EXPECT_EQ(push(held.get()), 1);
  // Refusing the very object that is stored must leave both references alone, the relation's and
  // the caller's. Dropping one would free the tuple while it is still in use.
  EXPECT_EQ(push(held.get()), 0); /* the same object twice */
  TupleRef equal(tuple("a 1 b x"));
  EXPECT_EQ(push(equal.get()), 0);
  // A count of 1 is the caller's own reference: the refused push neither kept one nor released one
  // that was not its to release.
  EXPECT_EQ(equal.get()->refCount, 1);
  EXPECT_EQ(Kem_RelationCardinality(rel()), 1);
  EXPECT_EQ(*Kem_RelationBegin(rel()), held.get());
}

TEST_F(RelationTest, OrderMapStoresAReorderedCopy) {
  ASSERT_EQ(push(tuple("a 1 b x")), 1);
  HeadingRef swapped(newHeading("b string a int"));
  IntVectorPtr map(Kem_TupleHeadingNewOrderMap(rel()->heading, swapped.get()));
  ASSERT_TRUE(map);

  long before = liveTuples();
  TupleRef same(newTuple(swapped.get(), "b x a 01"));
  // The map is {1, 0}: value 0 of the copy comes from position 1 of the given tuple and value 1
  // from position 0. "b x a 01" thus becomes a 01, b x, which equals the stored a 1, b x, as int
  // values compare by number.
  EXPECT_EQ(Kem_RelationPushBack(rel(), same.get(), map.get()), 0);
  EXPECT_EQ(Kem_RelationFind(rel(), same.get(), map.get()), Kem_RelationBegin(rel()));
  expectNewTuples(before, 1); /* only the probe itself: every copy was freed */

  TupleRef other(newTuple(swapped.get(), "b y a 2"));
  EXPECT_EQ(Kem_RelationPushBack(rel(), other.get(), map.get()), 1);
  ASSERT_EQ(Kem_RelationCardinality(rel()), 2);
  // What is stored is the copy on the relation's heading, not the tuple passed in. All stored
  // tuples then share one attribute order and can be compared by position.
  Kem_Tuple *stored = Kem_RelationBegin(rel())[1];
  EXPECT_NE(stored, other.get());
  EXPECT_EQ(stored->heading, rel()->heading);
  EXPECT_STREQ(Tcl_GetString(stored->values[0]), "2");
  EXPECT_STREQ(Tcl_GetString(stored->values[1]), "y");
  EXPECT_EQ(Kem_RelationFind(rel(), other.get(), map.get()), Kem_RelationBegin(rel()) + 1);
  expectIndexMatchesStorage();
}

TEST_F(RelationTest, FindMissesAnAbsentTuple) {
  push(tuple("a 1 b x"));
  TuplePtr absent(tuple("a 1 b y"));
  EXPECT_EQ(Kem_RelationFind(rel(), absent.get(), nullptr), Kem_RelationEnd(rel()));
}

TEST_F(RelationTest, UpdateByAnEqualValueSucceeds) {
  for (int i = 0; i < 3; ++i) push(tuple(i));
  Kem_RelationIter pos = Kem_RelationBegin(rel()) + 1;
  // 01 equals the 1 already at this position. The duplicate check must leave out the tuple being
  // replaced, or no tuple could be updated by an equal one; the new object still takes its place.
  TupleRef replacement(tuple("a 01 b s1"));
  EXPECT_EQ(Kem_RelationUpdate(rel(), pos, replacement.get(), nullptr), 1);
  EXPECT_EQ(*pos, replacement.get());
  EXPECT_EQ(aValues(), (std::vector<int>{0, 1, 2}));
  expectIndexMatchesStorage();
}

TEST_F(RelationTest, UpdateByANewValueReplacesInPlace) {
  for (int i = 0; i < 3; ++i) push(tuple(i));
  Kem_RelationIter pos = Kem_RelationBegin(rel()) + 1;
  TupleRef replacement(tuple("a 7 b s7"));
  EXPECT_EQ(Kem_RelationUpdate(rel(), pos, replacement.get(), nullptr), 1);
  EXPECT_EQ(aValues(), (std::vector<int>{0, 7, 2}));
  // The old value must leave the index together with the tuple. A slot left for it would lead to a
  // position that now holds 7.
  TuplePtr old(tuple(1));
  EXPECT_EQ(Kem_RelationFind(rel(), old.get(), nullptr), Kem_RelationEnd(rel()));
  expectIndexMatchesStorage();
}

TEST_F(RelationTest, UpdateByAnotherStoredValueIsRefused) {
  for (int i = 0; i < 3; ++i) push(tuple(i));
  Kem_RelationIter pos = Kem_RelationBegin(rel()) + 1;
  // Kept to show that a refused update leaves the very same object in place, not merely an equal
  // one.
  Kem_Tuple *old = *pos;
  TupleRef clash(tuple(2));
  EXPECT_EQ(Kem_RelationUpdate(rel(), pos, clash.get(), nullptr), 0);
  EXPECT_EQ(*pos, old);
  EXPECT_EQ(clash.get()->refCount, 1);
  EXPECT_EQ(aValues(), (std::vector<int>{0, 1, 2}));
  expectIndexMatchesStorage();

  /* the same through an order map: the reordered copy is dropped */
  HeadingRef swapped(newHeading("b string a int"));
  IntVectorPtr map(Kem_TupleHeadingNewOrderMap(rel()->heading, swapped.get()));
  TupleRef clashSwapped(newTuple(swapped.get(), "b s0 a 0"));
  // Counted after the caller's tuple has been made, so the expected difference is 0: the reordered
  // copy, equal to the tuple at position 0, must be gone once the update is refused.
  long before = liveTuples();
  EXPECT_EQ(Kem_RelationUpdate(rel(), pos, clashSwapped.get(), map.get()), 0);
  expectNewTuples(before, 0);
  EXPECT_EQ(*pos, old);
  expectIndexMatchesStorage();
}

TEST_F(RelationTest, EraseInTheMiddleReindexesTheRest) {
  for (int i = 0; i < 6; ++i) push(tuple(i));
  Kem_RelationIter b = Kem_RelationBegin(rel());
  // The range is half open: positions 1 and 2 go, and the tuples 3, 4 and 5 move down by two
  // places. Their index entries must follow, or lookups would give positions two too high. The
  // returned iterator is where the first tuple after the gap now stands.
  Kem_RelationIter next = Kem_RelationErase(rel(), b + 1, b + 3);
  EXPECT_EQ(next, b + 1);
  EXPECT_EQ(aValues(), (std::vector<int>{0, 3, 4, 5}));
  expectIndexMatchesStorage();
  for (int gone : {1, 2}) {
    TuplePtr probe(tuple(gone));
    EXPECT_EQ(Kem_RelationFind(rel(), probe.get(), nullptr), Kem_RelationEnd(rel()));
  }
  /* an erased value can be stored again, at the end */
  EXPECT_EQ(push(tuple(1)), 1);
  EXPECT_EQ(aValues(), (std::vector<int>{0, 3, 4, 5, 1}));
  expectIndexMatchesStorage();
}

TEST_F(RelationTest, EraseAtTheEndsAndEmptyRanges) {
  for (int i = 0; i < 5; ++i) push(tuple(i));
  Kem_RelationIter b = Kem_RelationBegin(rel());
  EXPECT_EQ(Kem_RelationErase(rel(), b + 2, b + 2), b + 2);
  EXPECT_EQ(aValues(), (std::vector<int>{0, 1, 2, 3, 4}));
  // With nothing behind the range, the result is the new end, which is why Kem_RelationEnd is read
  // again after the call. Erasing does not move the storage, so b can still be used below.
  Kem_RelationIter next = Kem_RelationErase(rel(), b + 3, Kem_RelationEnd(rel()));
  EXPECT_EQ(next, Kem_RelationEnd(rel()));
  EXPECT_EQ(aValues(), (std::vector<int>{0, 1, 2}));
  expectIndexMatchesStorage();
  Kem_RelationErase(rel(), b, b + 1);
  EXPECT_EQ(aValues(), (std::vector<int>{1, 2}));
  expectIndexMatchesStorage();
  Kem_RelationErase(rel(), Kem_RelationBegin(rel()), Kem_RelationEnd(rel()));
  EXPECT_EQ(Kem_RelationCardinality(rel()), 0);
  EXPECT_EQ(rel()->slotCount, 0);
}

/* Many tuples, so that the index's slots collide, wrap around its end and are shifted back on
 * removal: random erasures, replacements and appends against a model of the stored values. */
TEST_F(RelationTest, IndexStaysExactThroughRandomChanges) {
  std::vector<int> model;
  int nextValue = 0;
  for (; nextValue < 1500; ++nextValue) {
    push(tuple(nextValue));
    model.push_back(nextValue);
  }
  unsigned seed = 12345;
  // A small generator with a fixed seed, so that a failure repeats exactly. The low bits of such a
  // sequence have short periods, hence the shift before the remainder. n must not be 0, and the
  // model's size never is: 300 steps erase at most 3 tuples each, which leaves at least 600 of the
  // 1500.
  auto random = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int step = 0; step < 300; ++step) {
    // Read again at each step, because an append may have moved the storage to a larger block.
    Kem_RelationIter b = Kem_RelationBegin(rel());
    switch (random(3)) {
      case 0: { /* erase a short range anywhere */
        unsigned first = random(static_cast<unsigned>(model.size()));
        // Cuts the range off at the end: with 1500 tuples, first 1499 and a length of 2, last is
        // 1500 and one tuple is erased.
        unsigned last = std::min<unsigned>(static_cast<unsigned>(model.size()), first + random(4));
        Kem_RelationErase(rel(), b + first, b + last);
        model.erase(model.begin() + first, model.begin() + last);
        break;
      }
      case 1: { /* replace one by a new value, or refuse a stored one */
        unsigned at = random(static_cast<unsigned>(model.size()));
        unsigned other = random(static_cast<unsigned>(model.size()));
        TupleRef same(tuple(model[other]));
        // When both picks are the same position, the tuple is replaced by its own value and the
        // update succeeds; otherwise the value is stored elsewhere and it is refused. The list of
        // values is the same either way, so the model needs no change.
        EXPECT_EQ(Kem_RelationUpdate(rel(), b + at, same.get(), nullptr), at == other ? 1 : 0);
        TupleRef fresh(tuple(nextValue));
        EXPECT_EQ(Kem_RelationUpdate(rel(), b + at, fresh.get(), nullptr), 1);
        model[at] = nextValue++;
        break;
      }
      default:
        push(tuple(nextValue));
        model.push_back(nextValue++);
    }
  }
  EXPECT_EQ(aValues(), model);
  expectIndexMatchesStorage();
  // nextValue is raised after each use, so its current value has not been stored at any time.
  TuplePtr absent(tuple(nextValue));
  EXPECT_EQ(Kem_RelationFind(rel(), absent.get(), nullptr), Kem_RelationEnd(rel()));
}

TEST_F(RelationTest, CapacityGrowsByHalfPlusOne) {
  std::vector<int> capacities;
  for (int i = 0; i < 26; ++i) {
    push(tuple(i));
    int capacity = static_cast<int>(rel()->endStorage - rel()->start);
    if (capacities.empty() || capacities.back() != capacity) capacities.push_back(capacity);
  }
  // Each growth takes the old capacity, half of it rounded down, and one more: 7 becomes 7 + 3 + 1
  // = 11, and 17 becomes 17 + 8 + 1 = 26. The extra one gets the capacity off 0 and 1. The 26th
  // tuple fills the last size exactly.
  EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 7, 11, 17, 26}));
  expectIndexMatchesStorage();
}

TEST_F(RelationTest, ReserveIsATotalAndNeverShrinks) {
  Kem_RelationReserve(rel(), 5);
  EXPECT_EQ(rel()->endStorage - rel()->start, 5);
  push(tuple(0));
  Kem_RelationReserve(rel(), 2);
  EXPECT_EQ(rel()->endStorage - rel()->start, 5);
}

TEST_F(RelationTest, CopyAttemptsEveryTuple) {
  for (int i = 0; i < 3; ++i) push(tuple(i));
  RelationPtr dst(Kem_RelationNew(rel()->heading));
  Kem_RelationPushBack(dst.get(), tuple(1), nullptr);
  // The 0 reports that some tuple was refused, here the 1 already in dst, but the copying goes on
  // past it: 0 and 2 are added, giving 3 tuples.
  EXPECT_EQ(
      Kem_RelationCopy(rel(), Kem_RelationBegin(rel()), Kem_RelationEnd(rel()), dst.get(), nullptr),
      0);
  EXPECT_EQ(Kem_RelationCardinality(dst.get()), 3);
  RelationPtr fresh(Kem_RelationNew(rel()->heading));
  EXPECT_EQ(Kem_RelationCopy(rel(), Kem_RelationBegin(rel()), Kem_RelationEnd(rel()), fresh.get(),
                             nullptr),
            1);
}

TEST_F(RelationTest, ShallowCopySharesHeadingAndTuples) {
  for (int i = 0; i < 3; ++i) push(tuple(i));
  // Both relations hold the same tuple objects, so each must have references of its own. Otherwise
  // releasing the first would free what the other still holds.
  RelationPtr copy(Kem_RelationShallowCopy(rel()));
  EXPECT_EQ(copy->heading, rel()->heading);
  ASSERT_EQ(Kem_RelationCardinality(copy.get()), 3);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Kem_RelationBegin(copy.get())[i], Kem_RelationBegin(rel())[i]);
}

TEST_F(RelationTest, DupSharesNoHeadingOrTuple) {
  for (int i = 0; i < 3; ++i) push(tuple(i));
  // An unchanged count shows that the copy took no reference to this heading, not even for its
  // tuples, which must point to the copy's heading.
  int headingRefs = rel()->heading->refCount;
  RelationPtr copy(Kem_RelationDup(rel()));
  EXPECT_NE(copy->heading, rel()->heading);
  EXPECT_EQ(rel()->heading->refCount, headingRefs);
  EXPECT_EQ(Kem_TupleHeadingEqual(copy->heading, rel()->heading), 1);
  for (int i = 0; i < Kem_TupleHeadingSize(copy->heading); ++i)
    EXPECT_NE(Kem_TupleHeadingFetch(copy->heading, i), Kem_TupleHeadingFetch(rel()->heading, i));
  ASSERT_EQ(Kem_RelationCardinality(copy.get()), 3);
  for (int i = 0; i < 3; ++i) {
    Kem_Tuple *mine = Kem_RelationBegin(rel())[i], *theirs = Kem_RelationBegin(copy.get())[i];
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(theirs->heading, copy->heading);
    EXPECT_EQ(theirs->values[0], mine->values[0]); /* value objects are shared */
    // The probe lies on the original's heading. No order map is needed because the copy keeps the
    // same attribute order.
    EXPECT_EQ(Kem_RelationFind(copy.get(), mine, nullptr), Kem_RelationBegin(copy.get()) + i);
  }
}

TEST_F(RelationTest, RenamingInADupKeepsItsIndexUsable) {
  for (int i = 0; i < 3; ++i) push(tuple(i));
  RelationPtr copy(Kem_RelationDup(rel()));
  // The tuple hash leaves out attribute names, so the index stays valid after the rename without
  // being rebuilt. Only the copy's heading changes, as the two relations do not share one.
  ASSERT_EQ(Kem_RelationRenameAttribute(copy.get(), "a", "z", nullptr), 1);
  EXPECT_EQ(kemtest::names(rel()->heading), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(kemtest::names(copy->heading), (std::vector<std::string>{"z", "b"}));
  for (int i = 0; i < 3; ++i) {
    std::string nv = "z " + std::to_string(i) + " b s" + std::to_string(i);
    TuplePtr probe(newTuple(copy->heading, nv.c_str()));
    EXPECT_EQ(Kem_RelationFind(copy.get(), probe.get(), nullptr), Kem_RelationBegin(copy.get()) + i)
        << nv;
  }
  EXPECT_EQ(Kem_RelationPushBack(copy.get(), newTuple(copy->heading, "z 1 b s1"), nullptr), 0);
  EXPECT_EQ(Kem_RelationCardinality(copy.get()), 3);
}

/* Tuples appended as unique are indexed only when a lookup first needs the index; every
 * operation that reads the index must see them, and deleting a relation whose tail was never
 * indexed must release exactly what it holds. */
TEST_F(RelationTest, AppendedTuplesAreIndexedWhenFirstNeeded) {
  long before = liveTuples();
  for (int i = 0; i < 4; ++i) Kem_RelationAppendUnique(rel(), tuple(i));
  // No slot is in use yet: appending makes no duplicate check, so it is for the caller to know
  // that the tuple is new.
  EXPECT_EQ(rel()->slotCount, 0);
  EXPECT_EQ(push(tuple(2)), 0); /* the duplicate check indexes the appended tuples first */
  EXPECT_EQ(push(tuple(4)), 1);
  Kem_RelationAppendUnique(rel(), tuple(5));
  expectIndexMatchesStorage();
  // Leaves a mixed state for the erase: 0 to 5 are indexed and 6 is not. Removing the value 1
  // shifts both kinds, and the later lookups must still find each of them.
  Kem_RelationAppendUnique(rel(), tuple(6));
  Kem_RelationIter second = Kem_RelationBegin(rel()) + 1;
  Kem_RelationErase(rel(), second, second + 1);
  EXPECT_EQ(aValues(), (std::vector<int>{0, 2, 3, 4, 5, 6}));
  expectIndexMatchesStorage();
  Kem_RelationAppendUnique(rel(), tuple(7));
  {
    // The holder deletes this tuple at the end of the block although it has no reference. A
    // refused update therefore must not free it, whereas a refused push does free an unreferenced
    // tuple.
    TuplePtr refused(tuple(7)); /* a refused replacement stays the caller's */
    EXPECT_EQ(Kem_RelationUpdate(rel(), Kem_RelationBegin(rel()), refused.get(), nullptr), 0);
  }
  expectIndexMatchesStorage();
  // Left out of the index on purpose, as no lookup follows before the relation is deleted. Release
  // has to go by the stored tuples and not by the slots.
  Kem_RelationAppendUnique(rel(), tuple(8));
  rel_reset();
  expectNewTuples(before, 0);
}

TEST_F(RelationTest, RelationHashCountsAppendedTuples) {
  RelationPtr indexed(Kem_RelationNew(rel()->heading));
  for (int i = 0; i < 3; ++i) {
    Kem_RelationAppendUnique(rel(), tuple(i));
    Kem_RelationPushBack(indexed.get(), tuple(i), nullptr);
  }
  // One relation has not indexed any of its tuples and the other has indexed all three. The hash
  // must depend on the tuples held, not on how far indexing has got.
  EXPECT_EQ(Kem_RelationHash(rel()), Kem_RelationHash(indexed.get()));
  EXPECT_EQ(Kem_RelationEqual(rel(), indexed.get()), 1);
}

TEST_F(RelationTest, DegreeZeroHoldsOnlyTheEmptyTuple) {
  // Without attributes any two tuples are equal, so such a relation holds one tuple at most and
  // the second push is a duplicate.
  RelationPtr dee(Kem_RelationNew(newHeading("")));
  EXPECT_EQ(Kem_RelationPushBack(dee.get(), Kem_TupleNew(dee->heading), nullptr), 1);
  EXPECT_EQ(Kem_RelationPushBack(dee.get(), Kem_TupleNew(dee->heading), nullptr), 0);
  EXPECT_EQ(Kem_RelationCardinality(dee.get()), 1);
}

TEST_F(RelationTest, TuplesDifferingOnlyInNestedValuesAreTold) {
  struct Case {
    const char *heading, *nv1, *nv2;
  };
  // Attribute a is 1 throughout, so only the nested value can tell the two tuples apart. In the
  // second row one nested relation contains the other, which a one-way comparison would take for
  // equal.
  const Case cases[] = {
      {"a int p {Tuple {x int}}", "a 1 p {x 1}", "a 1 p {x 2}"},
      {"a int r {Relation {x int}}", "a 1 r {{x 1}}", "a 1 r {{x 1} {x 2}}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.heading);
    RelationPtr r(Kem_RelationNew(newHeading(c.heading)));
    Kem_Tuple *t1 = newTuple(r->heading, c.nv1);
    Kem_Tuple *t2 = newTuple(r->heading, c.nv2);
    EXPECT_EQ(Kem_RelationPushBack(r.get(), t1, nullptr), 1);
    EXPECT_EQ(Kem_RelationPushBack(r.get(), t2, nullptr), 1);
    EXPECT_EQ(Kem_RelationFind(r.get(), t1, nullptr), Kem_RelationBegin(r.get()));
    EXPECT_EQ(Kem_RelationFind(r.get(), t2, nullptr), Kem_RelationBegin(r.get()) + 1);
    EXPECT_EQ(Kem_RelationPushBack(r.get(), newTuple(r->heading, c.nv2), nullptr), 0);
  }
}

}  // namespace
