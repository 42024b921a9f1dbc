/* fuzz_relation.cpp: fuzzes the reading of whole relation texts ("heading body") by the
 * "Relation" object type, nested Tuple and Relation attributes included. A value that reads
 * must round-trip through its canonical text and hold no two equal tuples (see fuzz_common.h);
 * one that does not must fail with an error, giving back every record it made. */
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Tcl_Interp *ip = kemfuzz::interp();
  kemfuzz::LeakCheck leaks;
  kem::ObjRef input(kemfuzz::newInputObj(data, size));
  if (Kem_RelationObjGet(ip, input.get())) kemfuzz::checkRelationRoundTrip(input.get());
  return 0;
}
