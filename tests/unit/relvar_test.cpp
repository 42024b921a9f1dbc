/* relvar_test.cpp: the relvar core below the commands: an index insertion that fails part way
 * takes back only its own entries, failed installs and tuple operations leave every index
 * exact, and rolling back a level restores order and indexes after holes were closed up in the
 * middle of it, also when an inner level handed its changes to an outer one. Many tuples
 * erased at once are taken out of the indexes by a sweep that must leave every other slot
 * reachable. */
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

#include "kem_holders.h"
#include "kem_relationobj.h"
#include "kem_relvar_tuples_int.h"
#include "kem_relvar_undo_int.h"
#include "kem_slots.h"
#include "kem_test.h"

namespace {

using kem::ErrorRecord;
using kem::RelationPtr;
using kem::TupleRef;
using kemtest::interp;
using kemtest::newHeading;
using kemtest::newTuple;

const char relvarName[] = "::UnitR";

/* A relvar ::UnitR {A int B int C int} with the three identifiers A, B and C, made through the
 * command; each test works on it with the core functions. */
class RelvarTest : public kemtest::KemTest {
 protected:
  void SetUp() override {
    KemTest::SetUp();
    info_ = static_cast<Kem_RelvarInfo *>(Tcl_GetAssocData(interp(), "kem", nullptr));
    ASSERT_NE(info_, nullptr);
    eval("::kem::relvar create ::UnitR {A int B int C int} A B C");
    relvar_ = Kem_RelvarFind(info_, relvarName);
    ASSERT_NE(relvar_, nullptr);
  }
  void TearDown() override {
    /* levels a failed test left open */
    while (Kem_RelvarIsTransOnGoing(info_)) Kem_RelvarEndTransaction(info_, 1, nullptr);
    eval("::kem::relvar unset ::UnitR");
    Tcl_ResetResult(interp());
    KemTest::TearDown();
  }

  void eval(const std::string &script) {
    ASSERT_EQ(Tcl_Eval(interp(), script.c_str()), TCL_OK) << Tcl_GetStringResult(interp());
  }
  /* Inserts tuples {A i B i C i} for each i given. */
  void fill(std::initializer_list<int> values) {
    std::string script = "::kem::relvar insert ::UnitR";
    for (int i : values) {
      std::string v = std::to_string(i);
      script += " {A " + v + " B " + v + " C " + v + "}";
    }
    eval(script);
  }
  /* The heading, read without closing up holes (which would move the tuples). */
  Kem_TupleHeading *heading() { return Kem_RelationObjRelation(relvar_->relObj)->heading; }
  /* A new tuple of the relvar's heading with one reference held by the caller's TupleRef. */
  Kem_Tuple *tuple(const char *nameValues) { return newTuple(heading(), nameValues); }
  Kem_Tuple *tuple(int a, int b, int c) {
    std::string nv =
        "A " + std::to_string(a) + " B " + std::to_string(b) + " C " + std::to_string(c);
    return tuple(nv.c_str());
  }
  /* The position that identifier id finds for the values of t, or -1. */
  int findBy(int id, Kem_Tuple *t) { return Kem_RelvarFindById(relvar_, id, t); }
  int entries(int id) { return relvar_->identifiers[id].slotCount; }
  /* The A values of the relation in storage order, holes closed up. */
  std::vector<int> aValues() {
    std::vector<int> out;
    Kem_Relation *r = Kem_RelvarRelation(relvar_);
    for (Kem_Tuple **t = r->start; t < r->finish; ++t) {
      int a = -1;
      EXPECT_EQ(Tcl_GetIntFromObj(nullptr, Kem_TupleGetAttrValue(*t, "A"), &a), TCL_OK);
      out.push_back(a);
    }
    return out;
  }
  /* Every tuple is found at its own position by each identifier and by the relation's index,
   * and the indexes hold nothing else. Closes up holes first. */
  void expectIndexesExact() {
    Kem_Relation *r = Kem_RelvarRelation(relvar_);
    int n = Kem_RelationCardinality(r);
    for (int p = 0; p < n; ++p) {
      for (int id = 0; id < relvar_->idCount; ++id) EXPECT_EQ(findBy(id, r->start[p]), p);
      EXPECT_EQ(Kem_RelvarFindTuple(relvar_, r->start[p]), p);
    }
    for (int id = 0; id < relvar_->idCount; ++id) EXPECT_EQ(entries(id), n);
  }
  /* Opens a level of the given kind and the scope of one command on the relvar in it. */
  void startCommand() { ASSERT_EQ(Kem_RelvarStartCommand(info_, relvar_), 1); }
  int endCommand(bool failed) {
    kem::DString messages;
    return Kem_RelvarEndCommand(info_, failed, messages.get());
  }
  int endLevel(bool failed) {
    kem::DString messages;
    return Kem_RelvarEndTransaction(info_, failed, messages.get());
  }

  Kem_RelvarInfo *info_ = nullptr;
  Kem_Relvar *relvar_ = nullptr;
};

/* ---- identifier indexes ---------------------------------------------------------------------- */

TEST_F(RelvarTest, IndexFailingOnSecondIdentifierTakesBackOnlyItsOwnEntries) {
  fill({1, 2});
  TupleRef t(tuple(9, 1, 9)); /* B clashes with the first tuple */
  int refs = t.get()->refCount;
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_INSERT);
  EXPECT_EQ(Kem_RelvarIdIndexTuple(relvar_, t.get(), 5, rec.get()), 0);
  EXPECT_EQ(rec.get()->errorCode, KEM_ERR_IDENTITY_CONSTRAINT);
  EXPECT_STREQ(Tcl_DStringValue(&rec.get()->detail), "{A int B int C int} {A 9 B 1 C 9}");
  EXPECT_EQ(findBy(0, t.get()), -1); /* its A entry was taken back */
  EXPECT_EQ(findBy(1, t.get()), 0);  /* the clashing entry is the first tuple's, untouched */
  EXPECT_EQ(findBy(2, t.get()), -1); /* never reached */
  EXPECT_EQ(t.get()->refCount, refs);
  expectIndexesExact();
}

/* Enough tuples that the slots of each identifier collide, wrap around and shift back on
 * removal: random deletions, replacements and inserts by the core functions, in one level
 * that ends well, against a model of the stored A values. */
TEST_F(RelvarTest, IndexesStayExactThroughRandomChanges) {
  std::vector<int> model;
  std::string script = "::kem::relvar insert ::UnitR";
  for (int i = 0; i < 600; ++i) {
    std::string v = std::to_string(i);
    script += " {A " + v + " B " + std::to_string(i + 10000) + " C " + std::to_string(-i) + "}";
    model.push_back(i);
  }
  eval(script);
  int next = 600;
  unsigned seed = 4242;
  auto random = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  startCommand();
  for (int step = 0; step < 400; ++step) {
    Kem_RelvarRelation(relvar_); /* closes up the holes: positions are the model's */
    unsigned at = random(static_cast<unsigned>(model.size()));
    switch (random(3)) {
      case 0:
        Kem_RelvarDeleteTuple(relvar_, static_cast<int>(at));
        model.erase(model.begin() + at);
        break;
      case 1: {
        TupleRef fresh(tuple(next, next + 10000, -next));
        EXPECT_EQ(
            Kem_RelvarReplaceTuple(relvar_, static_cast<int>(at), fresh.get(), nullptr, nullptr),
            1);
        model[at] = next++;
        break;
      }
      default: {
        TupleRef fresh(tuple(next, next + 10000, -next));
        EXPECT_EQ(Kem_RelvarInsertTuple(relvar_, fresh.get(), nullptr, nullptr), 1);
        model.push_back(next++);
        /* a clash on the last identifier only is refused and leaves nothing behind */
        TupleRef clash(tuple(next + 50000, next + 60000, -model[at]));
        EXPECT_EQ(Kem_RelvarInsertTuple(relvar_, clash.get(), nullptr, nullptr), 0);
      }
    }
  }
  EXPECT_EQ(endCommand(false), 1);
  EXPECT_EQ(aValues(), model);
  expectIndexesExact();
}

TEST_F(RelvarTest, IndexFailingOnLastIdentifierTakesBackTheEarlierEntries) {
  fill({1, 2, 3});
  TupleRef t(tuple(9, 8, 3));
  int refs = t.get()->refCount;
  EXPECT_EQ(Kem_RelvarIdIndexTuple(relvar_, t.get(), 3, nullptr), 0);
  EXPECT_EQ(findBy(0, t.get()), -1);
  EXPECT_EQ(findBy(1, t.get()), -1);
  EXPECT_EQ(findBy(2, t.get()), 2);
  EXPECT_EQ(t.get()->refCount, refs);
  expectIndexesExact();
}

TEST_F(RelvarTest, IndexFailingOnFirstIdentifierAddsNothing) {
  fill({1});
  TupleRef t(tuple(1, 7, 7));
  EXPECT_EQ(Kem_RelvarIdIndexTuple(relvar_, t.get(), 1, nullptr), 0);
  EXPECT_EQ(findBy(1, t.get()), -1);
  EXPECT_EQ(findBy(2, t.get()), -1);
  expectIndexesExact();
}

TEST_F(RelvarTest, IndexAndUnindexGiveBackTheirReferences) {
  fill({1});
  TupleRef t(tuple(9, 9, 9));
  int refs = t.get()->refCount;
  ASSERT_EQ(Kem_RelvarIdIndexTuple(relvar_, t.get(), 7, nullptr), 1);
  for (int id = 0; id < 3; ++id) EXPECT_EQ(findBy(id, t.get()), 7);
  EXPECT_EQ(t.get()->refCount, refs + 3);
  Kem_RelvarIdUnindexTuple(relvar_, t.get());
  for (int id = 0; id < 3; ++id) EXPECT_EQ(findBy(id, t.get()), -1);
  EXPECT_EQ(t.get()->refCount, refs);
  expectIndexesExact();
}

TEST_F(RelvarTest, FindIdentifierTakesTheAttributesInAnyOrder) {
  kem::IntVectorPtr c(kemtest::newVector({2}));
  kem::IntVectorPtr ab(kemtest::newVector({1, 0}));
  kem::IntVectorPtr twice(kemtest::newVector({0, 0}));
  EXPECT_EQ(Kem_RelvarFindIdentifier(relvar_, c.get()), 2);
  EXPECT_EQ(Kem_RelvarFindIdentifier(relvar_, ab.get()), -1);
  EXPECT_EQ(Kem_RelvarFindIdentifier(relvar_, twice.get()), -1);
}

/* ---- tuple operations that fail -------------------------------------------------------------- */

TEST_F(RelvarTest, FailedInsertLeavesRelationAndIndexesAsTheyWere) {
  fill({1, 2});
  startCommand();
  {
    TupleRef clash(tuple(9, 9, 2)); /* C clashes: the third identifier */
    ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_INSERT);
    EXPECT_EQ(Kem_RelvarInsertTuple(relvar_, clash.get(), nullptr, rec.get()), 0);
    EXPECT_EQ(rec.get()->errorCode, KEM_ERR_IDENTITY_CONSTRAINT);
    EXPECT_EQ(Kem_RelvarFindTuple(relvar_, clash.get()), -1);
    EXPECT_EQ(findBy(0, clash.get()), -1);
    TupleRef same(tuple(1, 1, 1));
    ErrorRecord dup(KEM_CMD_RELVAR, KEM_OPT_INSERT);
    EXPECT_EQ(Kem_RelvarInsertTuple(relvar_, same.get(), nullptr, dup.get()), 0);
    EXPECT_EQ(dup.get()->errorCode, KEM_ERR_DUPLICATE_TUPLE);
  }
  EXPECT_EQ(aValues(), (std::vector<int>{1, 2}));
  expectIndexesExact();
  EXPECT_EQ(endCommand(false), 1);
  expectIndexesExact();
}

TEST_F(RelvarTest, FailedReplaceKeepsTheOldTupleIndexedAtItsPosition) {
  fill({1, 2, 3});
  startCommand();
  Kem_RelvarDeleteTuple(relvar_, 0); /* a hole before the tuple replaced */
  {
    TupleRef clash(tuple(2, 9, 3)); /* B and C free, but C clashes with the third tuple */
    TupleRef clashA(tuple(3, 8, 8));
    ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_UPDATE);
    EXPECT_EQ(Kem_RelvarReplaceTuple(relvar_, 1, clash.get(), nullptr, rec.get()), 0);
    EXPECT_EQ(rec.get()->errorCode, KEM_ERR_IDENTITY_CONSTRAINT);
    ErrorRecord recA(KEM_CMD_RELVAR, KEM_OPT_UPDATE);
    EXPECT_EQ(Kem_RelvarReplaceTuple(relvar_, 1, clashA.get(), nullptr, recA.get()), 0);
    TupleRef old(tuple(2, 2, 2));
    for (int id = 0; id < 3; ++id) EXPECT_EQ(findBy(id, old.get()), 1);
    EXPECT_EQ(findBy(1, clash.get()), -1);
    EXPECT_EQ(findBy(1, clashA.get()), -1);
  }
  EXPECT_EQ(aValues(), (std::vector<int>{2, 3}));
  expectIndexesExact();
  EXPECT_EQ(endCommand(true), 0);
  EXPECT_EQ(aValues(), (std::vector<int>{1, 2, 3}));
  expectIndexesExact();
}

/* ---- installing whole relations -------------------------------------------------------------- */

class InstallTest : public RelvarTest, public ::testing::WithParamInterface<const char *> {
 protected:
  /* A relation on the heading text of the parameter (the relvar's attributes, in some order). */
  Kem_Relation *relation(std::initializer_list<const char *> tuples) {
    Kem_TupleHeading *h = newHeading(GetParam());
    Kem_Relation *r = Kem_RelationNew(h);
    for (const char *nv : tuples) EXPECT_EQ(Kem_RelationPushBack(r, newTuple(h, nv), nullptr), 1);
    return r;
  }
};

TEST_P(InstallTest, FailedInstallLeavesTheIndexesExact) {
  fill({1, 2, 3});
  startCommand();
  Kem_RelvarDeleteTuple(relvar_, 0);
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_SET);
  Kem_Relation *fresh = relation({"A 7 B 7 C 7", "A 8 B 7 C 8", "A 9 B 9 C 9"});
  EXPECT_EQ(Kem_RelvarInstallRelation(relvar_, fresh, rec.get()), 0); /* it is freed */
  EXPECT_EQ(rec.get()->errorCode, KEM_ERR_IDENTITY_CONSTRAINT);
  EXPECT_STREQ(Tcl_DStringValue(&rec.get()->detail), "{A int B int C int} {A 8 B 7 C 8}");
  /* the hole is still there: the tuples keep their positions */
  TupleRef two(tuple(2, 2, 2)), three(tuple(3, 3, 3)), seven(tuple(7, 7, 7)), one(tuple(1, 1, 1));
  for (int id = 0; id < 3; ++id) {
    EXPECT_EQ(findBy(id, two.get()), 1);
    EXPECT_EQ(findBy(id, three.get()), 2);
    EXPECT_EQ(findBy(id, seven.get()), -1);
    EXPECT_EQ(findBy(id, one.get()), -1);
  }
  EXPECT_EQ(aValues(), (std::vector<int>{2, 3}));
  expectIndexesExact();
  EXPECT_EQ(endCommand(true), 0);
  EXPECT_EQ(aValues(), (std::vector<int>{1, 2, 3}));
  expectIndexesExact();
}

TEST_P(InstallTest, InstallThenRollbackRestoresTheOldRelation) {
  fill({1, 2, 3});
  startCommand();
  Kem_RelvarDeleteTuple(relvar_, 1);
  EXPECT_EQ(Kem_RelvarInstallRelation(relvar_, relation({"A 3 B 9 C 1", "A 1 B 3 C 3"}), nullptr),
            1);
  EXPECT_EQ(aValues(), (std::vector<int>{3, 1}));
  expectIndexesExact();
  TupleRef two(tuple(2, 2, 2));
  EXPECT_EQ(findBy(0, two.get()), -1);
  EXPECT_EQ(endCommand(true), 0);
  EXPECT_EQ(aValues(), (std::vector<int>{1, 2, 3}));
  expectIndexesExact();
}

INSTANTIATE_TEST_SUITE_P(AttributeOrders, InstallTest,
                         ::testing::Values("A int B int C int", "C int A int B int"));

/* ---- rolling back over closed-up holes ------------------------------------------------------- */

/* Deletions, closings of the holes and an insert at one explicit level. */
void changeWithClosings(Kem_Relvar *relvar) {
  Kem_RelvarDeleteTuple(relvar, 1);
  Kem_RelvarDeleteTuple(relvar, 4);
  Kem_RelvarRelation(relvar); /* 0 2 3 5 */
  Kem_RelvarDeleteTuple(relvar, 0);
  ErrorRecord rec(KEM_CMD_RELVAR, KEM_OPT_INSERT);
  Kem_Tuple *nine = newTuple(Kem_RelationObjRelation(relvar->relObj)->heading, "A 9 B 9 C 9");
  EXPECT_EQ(Kem_RelvarInsertTuple(relvar, nine, nullptr, rec.get()), 1);
  Kem_RelvarRelation(relvar);       /* 2 3 5 9 */
  Kem_RelvarDeleteTuple(relvar, 1); /* 2 5 9 */
}

TEST_F(RelvarTest, RollbackAfterClosingsRestoresOrderAndIndexes) {
  fill({0, 1, 2, 3, 4, 5});
  Kem_RelvarStartTransaction(info_, KEM_LEVEL_BEGIN);
  startCommand();
  changeWithClosings(relvar_);
  EXPECT_EQ(endCommand(false), 1);
  EXPECT_EQ(aValues(), (std::vector<int>{2, 5, 9}));
  expectIndexesExact();
  EXPECT_EQ(endLevel(true), 0);
  EXPECT_EQ(aValues(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  expectIndexesExact();
  TupleRef nine(tuple(9, 9, 9));
  for (int id = 0; id < 3; ++id) EXPECT_EQ(findBy(id, nine.get()), -1);
}

TEST_F(RelvarTest, RollbackWithHolesStillOpen) {
  fill({0, 1, 2, 3});
  Kem_RelvarStartTransaction(info_, KEM_LEVEL_BEGIN);
  startCommand();
  Kem_RelvarDeleteTuple(relvar_, 2);
  Kem_RelvarRelation(relvar_);
  Kem_RelvarDeleteTuple(relvar_, 0);
  Kem_RelvarDeleteTuple(relvar_, 2); /* the tuple A 3, moved by the closing */
  EXPECT_EQ(endCommand(false), 1);
  /* no read closes these holes before the rollback */
  EXPECT_EQ(endLevel(true), 0);
  EXPECT_EQ(aValues(), (std::vector<int>{0, 1, 2, 3}));
  expectIndexesExact();
}

TEST_F(RelvarTest, CommitAfterClosingsKeepsOrderAndIndexes) {
  fill({0, 1, 2, 3, 4, 5});
  Kem_RelvarStartTransaction(info_, KEM_LEVEL_BEGIN);
  startCommand();
  changeWithClosings(relvar_);
  EXPECT_EQ(endCommand(false), 1);
  EXPECT_EQ(endLevel(false), 1);
  EXPECT_EQ(aValues(), (std::vector<int>{2, 5, 9}));
  expectIndexesExact();
}

TEST_F(RelvarTest, InnerCommitIsUndoneByTheOuterRollback) {
  fill({0, 1, 2, 3, 4, 5});
  Kem_RelvarStartTransaction(info_, KEM_LEVEL_EVAL);
  startCommand();
  Kem_RelvarDeleteTuple(relvar_, 5); /* the outer level changes the relvar first */
  EXPECT_EQ(endCommand(false), 1);
  Kem_RelvarStartTransaction(info_, KEM_LEVEL_EVAL);
  startCommand();
  changeWithClosings(relvar_);
  EXPECT_EQ(endCommand(false), 1);
  EXPECT_EQ(endLevel(false), 1); /* handed to the outer level */
  EXPECT_EQ(aValues(), (std::vector<int>{2, 9}));
  EXPECT_EQ(endLevel(true), 0);
  EXPECT_EQ(aValues(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  expectIndexesExact();
}

TEST_F(RelvarTest, InnerCommitOfARelvarTheOuterLevelNeverChanged) {
  fill({0, 1, 2, 3, 4, 5});
  Kem_RelvarStartTransaction(info_, KEM_LEVEL_EVAL);
  Kem_RelvarStartTransaction(info_, KEM_LEVEL_EVAL);
  startCommand();
  changeWithClosings(relvar_);
  EXPECT_EQ(endCommand(false), 1);
  EXPECT_EQ(endLevel(false), 1);
  EXPECT_EQ(endLevel(true), 0);
  EXPECT_EQ(aValues(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  expectIndexesExact();
}

TEST_F(RelvarTest, ImplicitLevelRefusesAnotherCommand) {
  fill({0});
  startCommand(); /* no level open: the command's own */
  EXPECT_EQ(Kem_RelvarExplicitLevels(info_), 0);
  EXPECT_EQ(Kem_RelvarStartCommand(info_, relvar_), 0);
  Kem_RelvarDeleteTuple(relvar_, 0);
  EXPECT_EQ(endCommand(true), 0);
  EXPECT_EQ(Kem_RelvarIsTransOnGoing(info_), 0);
  EXPECT_EQ(aValues(), (std::vector<int>{0}));
  expectIndexesExact();
}

#if defined(__SANITIZE_ADDRESS__)
/* The level record and undo log that the registry keeps from an ended command for the next one
 * cannot be used while they wait, in the sanitizer build: a use after the level ended is seen
 * there. */
TEST_F(RelvarTest, KeptLevelAndLogAreUnusableUntilTheNextCommand) {
  fill({0});
  ASSERT_NE(info_->spareLevel, nullptr);
  ASSERT_NE(info_->spareLog, nullptr);
  EXPECT_TRUE(__asan_address_is_poisoned(info_->spareLevel));
  EXPECT_TRUE(__asan_address_is_poisoned(info_->spareLog));
  Kem_RelvarTransaction *kept = info_->spareLevel;
  startCommand(); /* takes the kept level again */
  EXPECT_FALSE(__asan_address_is_poisoned(kept));
  EXPECT_EQ(endCommand(true), 0);
}
#endif

/* ---- erasing many tuples at once ------------------------------------------------------------- */

/* A slot of a table swept with removeIf: its hash is chosen by the test, key tells it apart. */
struct TestSlot {
  unsigned hash;
  int key; /* -1: empty */
};
using TestSlots = kem::SlotTable<TestSlot, &TestSlot::key>;

/* Looks key up from its hash's start, as a probe would. */
bool reachable(const TestSlot *slots, unsigned mask, unsigned hash, int key) {
  for (unsigned i = hash & mask;; i = (i + 1) & mask) {
    if (slots[i].key < 0) return false;
    if (slots[i].key == key) return true;
  }
}

/* Clusters that wrap around the end of the table and keys far from their hash's start: after
 * the sweep every key kept is reachable and no key removed is left. */
TEST(SlotSweep, KeptSlotsStayReachableFromTheirHash) {
  for (unsigned seed = 1; seed <= 400; ++seed) {
    TestSlot *slots = nullptr;
    unsigned mask = 0;
    TestSlots::reserve(slots, mask, 30);
    std::vector<unsigned> hashes;
    unsigned state = seed;
    for (int key = 0; key < 30; ++key) {
      state = state * 1103515245u + 12345u;
      /* few distinct starts, most of them near the end, so that clusters form and wrap */
      unsigned hash = mask - (state >> 16) % 6;
      hashes.push_back(hash);
      TestSlots::place(slots, mask, TestSlot{hash, key});
    }
    auto doomed = [seed](const TestSlot &s) { return s.key >= 0 && (s.key * 7 + seed) % 3 == 0; };
    long expected = 0;
    for (int key = 0; key < 30; ++key) expected += doomed(TestSlot{0, key});
    EXPECT_EQ(TestSlots::removeIf(slots, mask, doomed), expected);
    for (int key = 0; key < 30; ++key)
      EXPECT_EQ(reachable(slots, mask, hashes[key], key), !doomed(TestSlot{0, key}))
          << "seed " << seed << " key " << key;
    kemFree(slots);
  }
}

/* Every third tuple and a run in the middle, erased as one change of a command inside a
 * level: the indexes are exact at once, the command's check sees the erased tuples, and
 * rolling the level back gives back order, indexes and references. */
TEST_F(RelvarTest, ErasingManyKeepsIndexesExactAndRollsBack) {
  std::string script = "::kem::relvar insert ::UnitR";
  std::vector<int> all, kept;
  for (int i = 0; i < 600; ++i) {
    std::string v = std::to_string(i);
    script += " {A " + v + " B " + std::to_string(i + 10000) + " C " + std::to_string(-i) + "}";
    all.push_back(i);
  }
  eval(script);
  std::vector<int> positions;
  for (int p = 0; p < 600; ++p) {
    if (p % 3 == 0 || (p >= 200 && p < 320))
      positions.push_back(p);
    else
      kept.push_back(p);
  }
  Kem_Relation *r = Kem_RelvarRelation(relvar_);
  TupleRef first(r->start[0]); /* the test's reference, beside the relation's and indexes' */
  int refs = first.get()->refCount;
  Kem_RelvarStartTransaction(info_, KEM_LEVEL_BEGIN);
  startCommand();
  kemRelvarDeleteTuples(relvar_, positions);
  for (int id = 0; id < 3; ++id) {
    EXPECT_EQ(findBy(id, first.get()), -1);
    EXPECT_EQ(entries(id), static_cast<int>(kept.size()));
  }
  Kem_RelvarTransaction *level =
      static_cast<Kem_RelvarTransaction *>(info_->transactions->finish[-1]);
  std::vector<std::pair<Kem_Tuple *, int>> changes;
  EXPECT_TRUE(kemRelvarLevelChanges(relvar_, level, changes));
  EXPECT_EQ(changes.size(), positions.size());
  EXPECT_EQ(changes.front(), std::make_pair(first.get(), -1));
  EXPECT_EQ(endCommand(false), 1);
  EXPECT_EQ(aValues(), kept);
  expectIndexesExact();
  EXPECT_EQ(endLevel(true), 0);
  EXPECT_EQ(aValues(), all);
  expectIndexesExact();
  EXPECT_EQ(first.get()->refCount, refs);
}

/* The same erasure committed: the erased tuples' references are all given back. */
TEST_F(RelvarTest, ErasingManyCommittedGivesBackTheReferences) {
  std::string script = "::kem::relvar insert ::UnitR";
  for (int i = 0; i < 300; ++i) {
    std::string v = std::to_string(i);
    script += " {A " + v + " B " + v + " C " + v + "}";
  }
  eval(script);
  std::vector<int> positions;
  for (int p = 0; p < 300; p += 2) positions.push_back(p);
  TupleRef first(Kem_RelvarRelation(relvar_)->start[0]);
  startCommand();
  kemRelvarDeleteTuples(relvar_, positions);
  EXPECT_EQ(endCommand(false), 1);
  EXPECT_EQ(first.get()->refCount, 1);
  EXPECT_EQ(aValues().size(), 150u);
  expectIndexesExact();
}

}  // namespace
