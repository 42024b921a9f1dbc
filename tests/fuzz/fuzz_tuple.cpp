/* fuzz_tuple.cpp: fuzzes the reading of whole tuple texts ("heading name-value-list") by the
 * "Tuple" object type, nested Tuple and Relation attributes included. A value that reads must
 * round-trip through its canonical text (see fuzz_common.h); one that does not must fail with
 * an error, giving back every record it made. */
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Tcl_Interp *ip = kemfuzz::interp();
  kemfuzz::LeakCheck leaks;
  kem::ObjRef input(kemfuzz::newInputObj(data, size));
  if (Kem_TupleObjGet(ip, input.get())) kemfuzz::checkTupleRoundTrip(input.get());
  return 0;
}
