/* attribute_test.cpp: the values of integer attributes hash and compare alike whether Tcl has
 * them parsed as integers already (a shortcut reads those) or only as text (the type table
 * reads those); and a tuple's place takes and drops the references of the values stored in
 * it. */
#include <string>
#include <vector>

#include "kem_test.h"

namespace {

class AttributeTest : public kemtest::KemTest {};

/* A new text-only value, with a reference. */
Tcl_Obj *text(const std::string &s) {
  Tcl_Obj *v = Tcl_NewStringObj(s.c_str(), -1);
  Tcl_IncrRefCount(v);
  return v;
}

/* A new value parsed as an integer by Tcl, when it is one, with a reference. */
Tcl_Obj *parsed(const std::string &s) {
  Tcl_Obj *v = text(s);
  Tcl_WideInt w;
  Tcl_GetWideIntFromObj(nullptr, v, &w);
  return v;
}

TEST_F(AttributeTest, ParsedIntegersHashAndCompareAsTheirTexts) {
  const std::vector<std::string> values = {"0",
                                           "1",
                                           "-1",
                                           "01",
                                           "0x10",
                                           "16",
                                           "2147483647",
                                           "2147483648",
                                           "-2147483648",
                                           "-2147483649",
                                           "4294967296",
                                           "9223372036854775807",
                                           "-9223372036854775808",
                                           " 7",
                                           "7 "};
  for (const char *type : {"int", "long", "wideInt"}) {
    Kem_Attribute *attr = Kem_AttributeNewTclType("a", type);
    for (const std::string &a : values) {
      Tcl_Obj *fresh = text(a), *fast = parsed(a);
      EXPECT_EQ(Kem_AttributeHashValue(attr, fast), Kem_AttributeHashValue(attr, fresh))
          << type << " " << a;
      Tcl_DecrRefCount(fresh);
      for (const std::string &b : values) {
        Tcl_Obj *t1 = text(a), *t2 = text(b), *p1 = parsed(a), *p2 = parsed(b);
        EXPECT_EQ(Kem_AttributeValueEqual(attr, p1, p2), Kem_AttributeValueEqual(attr, t1, t2))
            << type << " " << a << " = " << b;
        for (Tcl_Obj *v : {t1, t2, p1, p2}) Tcl_DecrRefCount(v);
      }
      Tcl_DecrRefCount(fast);
    }
    Kem_AttributeDelete(attr);
  }
}

}  // namespace

namespace {

class TupleStoreTest : public kemtest::KemTest {};

TEST_F(TupleStoreTest, StoreValueTakesTheNewReferenceAndDropsTheOld) {
  Kem_TupleHeading *heading = kemtest::newHeading("a int b string");
  Kem_Tuple *tuple = Kem_TupleNew(heading);
  Tcl_Obj *one = text("1"), *two = text("2");
  Kem_TupleStoreValue(tuple, 0, one);
  EXPECT_EQ(one->refCount, 2);
  Kem_TupleStoreValue(tuple, 0, two);
  EXPECT_EQ(one->refCount, 1);
  EXPECT_EQ(two->refCount, 2);
  Kem_TupleStoreValue(tuple, 0, two); /* the same value again: still held once by the tuple */
  EXPECT_EQ(two->refCount, 2);
  Kem_TupleStoreValue(tuple, 1, one);
  EXPECT_EQ(tuple->values[0], two);
  EXPECT_EQ(tuple->values[1], one);
  Kem_TupleDelete(tuple);
  EXPECT_EQ(one->refCount, 1);
  EXPECT_EQ(two->refCount, 1);
  Tcl_DecrRefCount(one);
  Tcl_DecrRefCount(two);
}

}  // namespace
