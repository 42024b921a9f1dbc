/* main.cpp: runs the unit tests inside an interpreter that has initialised the package, since
 * the library reaches Tcl through the stubs table that Kem_Init sets up. Also the shared helpers
 * of kem_test.h. */
#include <gtest/gtest.h>
#include <tcl.h>

#include <cstdio>
#include <cstdlib>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_test.h"

namespace kemtest {

namespace {
// Null until main has created the interpreter, so the helpers that use it work only from within
// the running tests.
Tcl_Interp *theInterp = nullptr;

// ADD_FAILURE only records the message and carries on. The builders promise their callers a usable
// pointer, so the run is aborted instead of returning null.
[[noreturn]] void fail(const char *what) {
  ADD_FAILURE() << what << ": " << Tcl_GetStringResult(theInterp);
  std::abort();
}
}  // namespace

Tcl_Interp *interp() {
  return theInterp;
}

std::vector<long> recordCounts() {
  std::vector<long> counts;
#ifdef KEM_COUNT_RECORDS
  // The position in the vector is the record kind, so a failed comparison shows which kind was
  // left over. Without counting, both vectors are empty and compare equal.
  for (int kind = 0; kind < KEM_REC_KINDS; ++kind)
    counts.push_back(kemRecordCount(static_cast<KemRecordKind>(kind)));
#endif
  return counts;
}

Kem_TupleHeading *newHeading(const char *text) {
  kem::ObjRef obj(Tcl_NewStringObj(text, -1));
  Kem_TupleHeading *h = Kem_TupleHeadingNewFromObj(theInterp, obj.get(), nullptr);
  if (!h) fail(text);
  return h;
}

Kem_Tuple *newTuple(Kem_TupleHeading *heading, const char *nameValues) {
  kem::ObjRef nv(Tcl_NewStringObj(nameValues, -1));
  Kem_Tuple *t = Kem_TupleNew(heading);
  if (Kem_TupleSetFromObj(t, theInterp, nv.get(), nullptr) != TCL_OK) fail(nameValues);
  return t;
}

Kem_Tuple *newTuple(const char *headingText, const char *nameValues) {
  // The heading starts unreferenced and no pointer to it is kept here, so it lives and goes with
  // the tuple.
  return newTuple(newHeading(headingText), nameValues);
}

std::vector<std::string> names(const Kem_TupleHeading *heading) {
  std::vector<std::string> out;
  for (Kem_TupleHeadingIter a = Kem_TupleHeadingBegin(heading); a != Kem_TupleHeadingEnd(heading);
       ++a)
    out.emplace_back((*a)->name);
  return out;
}

std::vector<int> elements(const Kem_IntVector *v) {
  return std::vector<int>(Kem_IntVectorBegin(v), Kem_IntVectorEnd(v));
}

Kem_IntVector *newVector(std::initializer_list<int> values) {
  Kem_IntVector *v = Kem_IntVectorNewEmpty(static_cast<int>(values.size()));
  for (int value : values) Kem_IntVectorPushBack(v, value);
  return v;
}

}  // namespace kemtest

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Tcl must learn the executable's path before the first interpreter is created, as it finds its
  // library from there.
  Tcl_FindExecutable(argv[0]);
  kemtest::theInterp = Tcl_CreateInterp();
  if (Kem_Init(kemtest::theInterp) != TCL_OK) {
    fprintf(stderr, "Kem_Init failed: %s\n", Tcl_GetStringResult(kemtest::theInterp));
    return 1;
  }
  // The status is kept so that the interpreter can be deleted before main returns it.
  int status = RUN_ALL_TESTS();
  Tcl_DeleteInterp(kemtest::theInterp);
  kemtest::theInterp = nullptr;
  return status;
}
