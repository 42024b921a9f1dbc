/* fuzz_heading.cpp: fuzzes the heading reader (Kem_TupleHeadingNewFromObj) with arbitrary text,
 * nested Tuple and Relation types included. A heading that reads must write a text that reads
 * back as an equal heading writing the same text; one that does not must fail with an error,
 * giving back every record it made. */
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Tcl_Interp *ip = kemfuzz::interp();
  kemfuzz::LeakCheck leaks;
  kem::ObjRef input(kemfuzz::newInputObj(data, size));
  kem::ErrorRecord rec(KEM_CMD_UNKNOWN, KEM_OPT_NONE);
  kem::HeadingPtr heading(Kem_TupleHeadingNewFromObj(ip, input.get(), rec.get()));
  if (!heading) return 0;

  char *raw = Kem_TupleHeadingStringOf(heading.get());
  std::string text(raw);
  Tcl_Free(raw);
  kem::ObjRef again(kemfuzz::newTextObj(text));
  kem::HeadingPtr reread(Kem_TupleHeadingNewFromObj(ip, again.get(), rec.get()));
  if (!reread)
    kemfuzz::finding(
        ("canonical heading text does not read: " + std::string(Tcl_GetStringResult(ip))).c_str(),
        text);
  if (!Kem_TupleHeadingEqual(heading.get(), reread.get()))
    kemfuzz::finding("heading read from its text differs", text);
  raw = Kem_TupleHeadingStringOf(reread.get());
  std::string second(raw);
  Tcl_Free(raw);
  if (second != text) kemfuzz::finding("heading read from its text writes another text", text);
  return 0;
}
