/* fuzz_operators.cpp: fuzzes the tuple and relation subcommands on values read from text, so
 * that the values the operators build (reordered nested headings, shared tuples, grouped and
 * wrapped attributes) go through the text writer too.
 *
 * The first input byte picks a subcommand; the rest, read as a list, gives its arguments. The
 * subcommands that run scripts or expressions, or set variables, are left out: an input must
 * neither run code nor leave state behind. A Tuple or Relation result must round-trip through
 * its canonical text (see fuzz_common.h); every input must give back every record it made. */
#include "fuzz_common.h"

namespace {

struct Subcommand {
  const char *ensemble;
  const char *name;
};

const Subcommand kSubcommands[] = {
    {"::kem::relation", "attributes"},
    {"::kem::relation", "body"},
    {"::kem::relation", "cardinality"},
    {"::kem::relation", "compose"},
    {"::kem::relation", "create"},
    {"::kem::relation", "degree"},
    {"::kem::relation", "dict"},
    {"::kem::relation", "divide"},
    {"::kem::relation", "eliminate"},
    {"::kem::relation", "emptyof"},
    {"::kem::relation", "extract"},
    {"::kem::relation", "group"},
    {"::kem::relation", "heading"},
    {"::kem::relation", "insert"},
    {"::kem::relation", "intersect"},
    {"::kem::relation", "is"},
    {"::kem::relation", "isempty"},
    {"::kem::relation", "isnotempty"},
    {"::kem::relation", "join"},
    {"::kem::relation", "list"},
    {"::kem::relation", "minus"},
    {"::kem::relation", "project"},
    {"::kem::relation", "rank"},
    {"::kem::relation", "rename"},
    {"::kem::relation", "semijoin"},
    {"::kem::relation", "semiminus"},
    {"::kem::relation", "table"},
    {"::kem::relation", "tag"},
    {"::kem::relation", "tclose"},
    {"::kem::relation", "times"},
    {"::kem::relation", "tuple"},
    {"::kem::relation", "ungroup"},
    {"::kem::relation", "union"},
    {"::kem::relation", "unwrap"},
    {"::kem::relation", "wrap"},
    {"::kem::tuple", "attributes"},
    {"::kem::tuple", "create"},
    {"::kem::tuple", "degree"},
    {"::kem::tuple", "eliminate"},
    {"::kem::tuple", "equal"},
    {"::kem::tuple", "extend"},
    {"::kem::tuple", "extract"},
    {"::kem::tuple", "get"},
    {"::kem::tuple", "heading"},
    {"::kem::tuple", "project"},
    {"::kem::tuple", "relation"},
    {"::kem::tuple", "rename"},
    {"::kem::tuple", "unwrap"},
    {"::kem::tuple", "update"},
    {"::kem::tuple", "wrap"},
};
constexpr int kSubcommandCount = sizeof kSubcommands / sizeof kSubcommands[0];
constexpr int kMaxArgs = 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  Tcl_Interp *ip = kemfuzz::interp();
  const Subcommand &sub = kSubcommands[data[0] % kSubcommandCount];
  kemfuzz::LeakCheck leaks;
  kem::ObjRef args(kemfuzz::newInputObj(data + 1, size - 1));
  int count;
  Tcl_Obj **elems;
  if (Tcl_ListObjGetElements(nullptr, args.get(), &count, &elems) != TCL_OK) return 0;
  if (count > kMaxArgs) return 0;

  Tcl_Obj *words[kMaxArgs + 2];
  words[0] = Tcl_NewStringObj(sub.ensemble, -1);
  words[1] = Tcl_NewStringObj(sub.name, -1);
  for (int i = 0; i < count; ++i) words[i + 2] = elems[i];
  for (int i = 0; i < count + 2; ++i) Tcl_IncrRefCount(words[i]);
  int rc = Tcl_EvalObjv(ip, count + 2, words, TCL_EVAL_GLOBAL);
  if (rc == TCL_OK) {
    kem::ObjRef result(Tcl_GetObjResult(ip));
    Tcl_ResetResult(ip);
    if (result.get()->typePtr == &Kem_RelationObjType)
      kemfuzz::checkRelationRoundTrip(result.get());
    else if (result.get()->typePtr == &Kem_TupleObjType)
      kemfuzz::checkTupleRoundTrip(result.get());
  }
  for (int i = 0; i < count + 2; ++i) Tcl_DecrRefCount(words[i]);
  return 0;
}
