/* hash_test.cpp: value and tuple hashes. Values that are equal under their type must hash alike
 * whatever their text, tuples hash alike whatever their attribute order, and distinct keys must
 * spread over the buckets of an index. */
#include <string>
#include <unordered_set>

#include "kem_holders.h"
#include "kem_test.h"

namespace {

using kem::ObjRef;
using kem::TuplePtr;
using kemtest::newTuple;

class HashTest : public kemtest::KemTest {};

/* A scalar attribute of the given type, deleted with the holder. */
using AttributePtr = kem::Owned<Kem_Attribute, Kem_AttributeDelete>;

AttributePtr scalar(const char *type) {
  Kem_Attribute *attr = Kem_AttributeNewTclType("v", type);
  EXPECT_NE(attr, nullptr) << type;
  return AttributePtr(attr);
}

ObjRef text(const char *s) {
  return ObjRef(Tcl_NewStringObj(s, -1));
}

TEST_F(HashTest, EqualScalarsHashAlike) {
  struct Case {
    const char *type, *v1, *v2;
  };
  const Case cases[] = {
      {"int", "1", "01"},
      {"int", "31", "0x1F"},
      {"int", "7", " 7 "},
      {"int", "-3", "-0x3"},
      {"long", "-1", "-0x1"},
      {"wideInt", "4294967296", "0x100000000"},
      {"double", "1.0", "1"},
      {"double", "-0.0", "0.0"},
      {"double", "100", "1e2"},
      {"double", "0.1", "1e-1"},
      {"boolean", "true", "yes"},
      {"boolean", "1", "on"},
      {"boolean", "false", "no"},
      {"boolean", "0", "off"},
      {"bignum", "1000000000000000000000000000000", "0xc9f2c9cd04674edea40000000"},
      {"bignum", "-18446744073709551616", "-0x10000000000000000"},
      {"bignum", "5", "0x5"},
      {"bignum", "0", "-0"},
      {"string", "a b", "a b"},
  };
  for (const Case &c : cases) {
    AttributePtr attr = scalar(c.type);
    ObjRef v1 = text(c.v1), v2 = text(c.v2);
    SCOPED_TRACE(std::string(c.type) + " " + c.v1 + " / " + c.v2);
    ASSERT_EQ(Kem_AttributeValueEqual(attr.get(), v1.get(), v2.get()), 1);
    EXPECT_EQ(Kem_AttributeHashValue(attr.get(), v1.get()),
              Kem_AttributeHashValue(attr.get(), v2.get()));
  }
}

TEST_F(HashTest, HashDependsOnTheValueNotItsRepresentation) {
  /* a pure number and a text that reads as the same number */
  AttributePtr i = scalar("int"), w = scalar("wideInt"), d = scalar("double");
  ObjRef pureInt(Tcl_NewIntObj(8)), octal = text("010");
  EXPECT_EQ(Kem_AttributeHashValue(i.get(), pureInt.get()),
            Kem_AttributeHashValue(i.get(), octal.get()));
  ObjRef pureWide(Tcl_NewWideIntObj(Tcl_WideInt(1) << 40)), wideText = text("1099511627776");
  EXPECT_EQ(Kem_AttributeHashValue(w.get(), pureWide.get()),
            Kem_AttributeHashValue(w.get(), wideText.get()));
  ObjRef pureDouble(Tcl_NewDoubleObj(-0.0)), zero = text("0");
  EXPECT_EQ(Kem_AttributeHashValue(d.get(), pureDouble.get()),
            Kem_AttributeHashValue(d.get(), zero.get()));
}

TEST_F(HashTest, UnequalScalarsThatAByteSumConfusesHashApart) {
  struct Case {
    const char *type, *v1, *v2;
  };
  const Case cases[] = {
      {"int", "1", "256"},
      {"wideInt", "1", "4294967296"},
      {"bignum", "1", "256"},
      {"string", "ab", "ba"},
      {"string", "10", "01"},
      {"list", "a b", "b a"},
      {"dict", "a 1 b 2", "b 2 a 1"},
      {"bytearray", "xy", "yx"},
  };
  for (const Case &c : cases) {
    AttributePtr attr = scalar(c.type);
    ObjRef v1 = text(c.v1), v2 = text(c.v2);
    SCOPED_TRACE(std::string(c.type) + " " + c.v1 + " / " + c.v2);
    ASSERT_EQ(Kem_AttributeValueEqual(attr.get(), v1.get(), v2.get()), 0);
    EXPECT_NE(Kem_AttributeHashValue(attr.get(), v1.get()),
              Kem_AttributeHashValue(attr.get(), v2.get()));
  }
}

TEST_F(HashTest, EmptyValueHashesToZeroForEveryType) {
  for (const Kem_Type &type : Kem_Types) {
    AttributePtr attr = scalar(type.typeName);
    ObjRef empty = text("");
    EXPECT_EQ(Kem_AttributeHashValue(attr.get(), empty.get()), 0u) << type.typeName;
  }
}

TEST_F(HashTest, TupleHashIgnoresAttributeOrder) {
  TuplePtr t1(newTuple("a int b string c double", "a 1 b x c 2.5"));
  TuplePtr t2(newTuple("c double b string a int", "b x a 01 c 2.50"));
  ASSERT_EQ(Kem_TupleEqual(t1.get(), t2.get()), 1);
  EXPECT_EQ(Kem_TupleHash(t1.get()), Kem_TupleHash(t2.get()));
}

/* The tuple hash is a sum over the attributes, independent of their names and order, so tuples
 * that swap values between attributes hash alike; equality still tells them apart. A relation
 * renamed in place therefore keeps a valid index. */
TEST_F(HashTest, SwappedValuesHashAlikeButDiffer) {
  TuplePtr t1(newTuple("a int b int", "a 1 b 2"));
  TuplePtr t2(newTuple(t1->heading, "a 2 b 1"));
  EXPECT_EQ(Kem_TupleHash(t1.get()), Kem_TupleHash(t2.get()));
  EXPECT_EQ(Kem_TupleEqual(t1.get(), t2.get()), 0);
}

TEST_F(HashTest, NestedValuesHashByContent) {
  struct Case {
    const char *heading, *nv1, *nv2;
    bool equal;
  };
  const Case cases[] = {
      {"a int p {Tuple {x int y string}}", "a 1 p {x 1 y s}", "p {y s x 01} a 1", true},
      {"a int p {Tuple {x int y string}}", "a 1 p {x 1 y s}", "a 1 p {x 2 y s}", false},
      {"r {Relation {x int}}", "r {{x 1} {x 2}}", "r {{x 2} {x 01}}", true},
      {"r {Relation {x int}}", "r {{x 1} {x 2}}", "r {{x 1} {x 3}}", false},
      {"r {Relation {x int}}", "r {}", "r {{x 1}}", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.nv1) + " / " + c.nv2);
    TuplePtr t1(newTuple(c.heading, c.nv1));
    TuplePtr t2(newTuple(c.heading, c.nv2));
    ASSERT_EQ(Kem_TupleEqual(t1.get(), t2.get()), c.equal ? 1 : 0);
    if (c.equal)
      EXPECT_EQ(Kem_TupleHash(t1.get()), Kem_TupleHash(t2.get()));
    else
      EXPECT_NE(Kem_TupleHash(t1.get()), Kem_TupleHash(t2.get()));
  }
}

TEST_F(HashTest, TupleHashAttrIgnoresUnlistedAttributes) {
  TuplePtr t1(newTuple("a int b string", "a 1 b x"));
  TuplePtr t2(newTuple(t1->heading, "a 1 b y"));
  kem::IntVectorPtr first(kemtest::newVector({0}));
  EXPECT_EQ(Kem_TupleHashAttr(t1.get(), first.get()), Kem_TupleHashAttr(t2.get(), first.get()));
}

/* Bucket use of n distinct keys in 2^16 buckets: a random hash fills 1 - e^(-n/65536) of them,
 * about 51,300 for n = 100,000; a byte sum fills a few hundred. */
constexpr int kKeys = 100000;
constexpr size_t kMinBuckets = 50000;
constexpr size_t kMinDistinct = kKeys - 10;

struct Spread {
  size_t buckets, distinct;
};

template <typename HashOf>
Spread spreadOf(HashOf hashOf) {
  std::unordered_set<unsigned> buckets, distinct;
  for (int i = 0; i < kKeys; ++i) {
    unsigned h = hashOf(i);
    buckets.insert(h & 0xFFFF);
    distinct.insert(h);
  }
  return {buckets.size(), distinct.size()};
}

TEST_F(HashTest, DistinctKeysSpreadOverTheBuckets) {
  AttributePtr intAttr = scalar("int"), stringAttr = scalar("string");
  Spread ints = spreadOf([&](int i) {
    ObjRef v(Tcl_NewIntObj(i));
    return Kem_AttributeHashValue(intAttr.get(), v.get());
  });
  EXPECT_GT(ints.buckets, kMinBuckets);
  EXPECT_GE(ints.distinct, kMinDistinct);

  Spread strings = spreadOf([&](int i) {
    ObjRef v(Tcl_ObjPrintf("key%d", i));
    return Kem_AttributeHashValue(stringAttr.get(), v.get());
  });
  EXPECT_GT(strings.buckets, kMinBuckets);
  EXPECT_GE(strings.distinct, kMinDistinct);

  /* a two-attribute key over a grid whose columns hold different values: the shares of the
   * attributes must not cancel out */
  kem::HeadingRef heading(kemtest::newHeading("a int b int"));
  Spread pairs = spreadOf([&](int i) {
    TuplePtr t(Kem_TupleNew(heading.get()));
    Tcl_Obj *a = Tcl_NewIntObj(100000 + i / 317), *b = Tcl_NewIntObj(i % 317);
    t->values[0] = a;
    t->values[1] = b;
    Tcl_IncrRefCount(a);
    Tcl_IncrRefCount(b);
    return Kem_TupleHash(t.get());
  });
  EXPECT_GT(pairs.buckets, kMinBuckets);
  EXPECT_GE(pairs.distinct, kMinDistinct);
}

}  // namespace
