/* kem_test.h: what the unit tests share: the interpreter that main sets up, a fixture that
 * checks (in the counting build) that every test gives back each record it made, and small
 * builders of headings and tuples from their text. */
#ifndef KEM_TEST_H
#define KEM_TEST_H

#include <gtest/gtest.h>
#include <tcl.h>

#include <string>
#include <vector>

#include "kem.h"

namespace kemtest {

/* The interpreter in which the package was initialised; it lives for the whole run. */
Tcl_Interp *interp();

/* Live-record counts of every kind; empty outside the counting build. */
std::vector<long> recordCounts();

/* Checks after each test that the records it made are all gone again. */
class KemTest : public ::testing::Test {
 protected:
  void SetUp() override { before_ = recordCounts(); }
  void TearDown() override { EXPECT_EQ(recordCounts(), before_) << "records left behind"; }

 private:
  std::vector<long> before_;
};

/* A new unreferenced heading from its text, such as "a int b string". */
Kem_TupleHeading *newHeading(const char *text);

/* A new unreferenced tuple on the heading, filled from a name-value list. */
Kem_Tuple *newTuple(Kem_TupleHeading *heading, const char *nameValues);

/* A new unreferenced tuple on a heading of its own. */
Kem_Tuple *newTuple(const char *headingText, const char *nameValues);

/* The attribute names of a heading, in heading order. */
std::vector<std::string> names(const Kem_TupleHeading *heading);

/* The elements of an integer vector. */
std::vector<int> elements(const Kem_IntVector *v);

/* A new integer vector holding the given elements, with capacity equal to their count. */
Kem_IntVector *newVector(std::initializer_list<int> values);

}  // namespace kemtest

#endif
