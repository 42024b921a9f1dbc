/* fuzz_namevalue.cpp: fuzzes the readers that fill values against a heading the caller already
 * has: name-value lists (Kem_TupleSetFromObj), value lists (Kem_TupleSetFromValueList), partial
 * name-value lists (Kem_TuplePartialSetFromObj) and relation bodies (Kem_RelationObjConvert).
 *
 * The first input byte picks one of a few fixed headings (all ten scalar types, nested Tuple and
 * Relation types, equal nested headings in two attribute orders, and degree 0) and the reader;
 * the rest is the text read. A value that reads must round-trip through its canonical text (see
 * fuzz_common.h); one that does not must fail with an error, giving back every record it made. */
#include "fuzz_common.h"

namespace {

const char *const kHeadings[] = {
    "a bignum b boolean c bytearray d dict e double f int g list h long i string j wideInt",
    "a int p {Tuple {x int y string}} r {Relation {x int}}",
    "t {Tuple {a string r {Relation {b int c {Tuple {d double}}}}}} "
    "s {Relation {k string v {Relation {w wideInt}}}}",
    "p {Tuple {x int y string}} q {Tuple {y string x int}} "
    "r {Relation {x int y string}} s {Relation {y string x int}}",
    "n string",
    "",
};
constexpr int kHeadingCount = sizeof kHeadings / sizeof kHeadings[0];
enum Reader { kNameValues, kValueList, kPartial, kBody, kReaderCount };

/* The fixed headings, read once and held for the life of the process. */
Kem_TupleHeading *heading(int which) {
  static Kem_TupleHeading *headings[kHeadingCount];
  if (!headings[which]) {
    kem::ObjRef text(Tcl_NewStringObj(kHeadings[which], -1));
    headings[which] = Kem_TupleHeadingNewFromObj(kemfuzz::interp(), text.get(), nullptr);
    if (!headings[which]) kemfuzz::finding("fixed heading does not read", kHeadings[which]);
    ++headings[which]->refCount;
  }
  return headings[which];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  for (int i = 0; i < kHeadingCount; ++i) heading(i);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  Tcl_Interp *ip = kemfuzz::interp();
  Kem_TupleHeading *h = heading(data[0] % kHeadingCount);
  int reader = data[0] / kHeadingCount % kReaderCount;
  kemfuzz::LeakCheck leaks;
  kem::ObjRef input(kemfuzz::newInputObj(data + 1, size - 1));
  kem::ErrorRecord rec(KEM_CMD_UNKNOWN, KEM_OPT_NONE);

  switch (reader) {
    case kNameValues:
    case kValueList: {
      kem::TuplePtr tuple(Kem_TupleNew(h));
      int rc = reader == kNameValues
                   ? Kem_TupleSetFromObj(tuple.get(), ip, input.get(), rec.get())
                   : Kem_TupleSetFromValueList(tuple.get(), ip, input.get(), rec.get());
      if (rc != TCL_OK) return 0;
      kem::ObjRef obj(Kem_TupleObjNew(tuple.release()));
      kemfuzz::checkTupleRoundTrip(obj.get());
      break;
    }
    case kPartial: {
      kem::ObjRef obj(Kem_TuplePartialSetFromObj(h, ip, input.get(), rec.get()));
      if (obj.get()) kemfuzz::checkTupleRoundTrip(obj.get());
      break;
    }
    case kBody: {
      kem::ObjRef obj(Tcl_NewObj());
      if (Kem_RelationObjConvert(h, ip, input.get(), obj.get(), rec.get()) == TCL_OK)
        kemfuzz::checkRelationRoundTrip(obj.get());
      break;
    }
  }
  return 0;
}
