/* fuzz_common.h: what the fuzz targets share: the interpreter in which the package is
 * initialised (once per process), the Tcl value made from an input, the check that an input
 * gave back every record it made, and the round trip of a tuple or relation through its text.
 *
 * A finding (a value whose text does not read back as an equal value with the same text, or a
 * record left behind) is reported on stderr and ends the process with abort(), which libFuzzer
 * records as a crash. */
#ifndef KEM_FUZZ_COMMON_H
#define KEM_FUZZ_COMMON_H

#include <tcl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kem.h"
#include "kem_alloc.h"
#include "kem_holders.h"

namespace kemfuzz {

inline Tcl_Interp *&theInterp() {
  static Tcl_Interp *interp = nullptr;
  return interp;
}

/* The interpreter, made and given the package on first use. The library reaches Tcl through
 * the stubs table, which Kem_Init sets up. */
inline Tcl_Interp *interp() {
  Tcl_Interp *&interp = theInterp();
  if (!interp) {
    Tcl_FindExecutable(nullptr);
    interp = Tcl_CreateInterp();
    if (Kem_Init(interp) != TCL_OK) {
      std::fprintf(stderr, "Kem_Init failed: %s\n", Tcl_GetStringResult(interp));
      std::abort();
    }
  }
  return interp;
}

[[noreturn]] inline void finding(const std::string &what, const std::string &text) {
  std::fprintf(stderr, "FINDING: %s\n  text: %s\n", what.c_str(), text.c_str());
  std::abort();
}

/* A string value holding the input. A Tcl string never holds a NUL byte (Tcl writes the
 * character as the two bytes C0 80), so an input's NUL bytes are written that way; every other
 * byte, valid UTF-8 or not, is kept. */
inline Tcl_Obj *newInputObj(const uint8_t *data, size_t size) {
  std::string text;
  text.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      text.append("\xC0\x80");
    else
      text.push_back(static_cast<char>(data[i]));
  }
  return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

/* The live records of every kind and the live values of the library's types. */
struct Counts {
  long records[KEM_REC_KINDS];
  long values;

  static Counts now() {
    Counts c;
    for (int k = 0; k < KEM_REC_KINDS; ++k)
      c.records[k] = kemRecordCount(static_cast<KemRecordKind>(k));
    c.values = kemLiveValues();
    return c;
  }
  bool operator==(const Counts &o) const {
    return values == o.values && std::memcmp(records, o.records, sizeof records) == 0;
  }
};

/* Checks, at the end of its scope, that the input gave back every record and value: the
 * interpreter's result (which may hold an error message) is cleared first. */
class LeakCheck final {
 public:
  LeakCheck() : before_(Counts::now()) {}
  LeakCheck(const LeakCheck &) = delete;
  LeakCheck &operator=(const LeakCheck &) = delete;
  ~LeakCheck() {
    Tcl_ResetResult(interp());
    Counts after = Counts::now();
    if (after == before_) return;
    std::fprintf(stderr, "FINDING: records left behind by the input:");
    for (int k = 0; k < KEM_REC_KINDS; ++k)
      std::fprintf(stderr, " %ld->%ld", before_.records[k], after.records[k]);
    std::fprintf(stderr, " values %ld->%ld\n", before_.values, after.values);
    std::abort();
  }

 private:
  Counts before_;
};

/* The string form that obj's internal value writes: its old string form is dropped first. */
inline std::string regeneratedText(Tcl_Obj *obj) {
  Tcl_InvalidateStringRep(obj);
  int length;
  const char *text = Tcl_GetStringFromObj(obj, &length);
  return std::string(text, static_cast<size_t>(length));
}

inline Tcl_Obj *newTextObj(const std::string &text) {
  return Tcl_NewStringObj(text.data(), static_cast<int>(text.size()));
}

/* Tuples of one relation must all differ: equal ones that hash apart would both be stored. The
 * pairwise check is quadratic, so only small bodies are checked. */
inline void checkDistinct(const Kem_Relation *relation, const std::string &text) {
  if (Kem_RelationCardinality(relation) > 64) return;
  for (Kem_Tuple **a = relation->start; a < relation->finish; ++a)
    for (Kem_Tuple **b = a + 1; b < relation->finish; ++b)
      if (Kem_TupleEqual(*a, *b)) finding("relation holds two equal tuples", text);
}

/* obj holds a tuple (of the "Tuple" type). Its canonical text must read back as an equal tuple
 * whose own text is the same; a copy of the object must be equal too. */
inline void checkTupleRoundTrip(Tcl_Obj *obj) {
  Tcl_Interp *ip = interp();
  std::string text = regeneratedText(obj);
  Kem_Tuple *tuple = Kem_TupleObjTuple(obj);

  kem::ObjRef again(newTextObj(text));
  Kem_Tuple *reread = Kem_TupleObjGet(ip, again.get());
  if (!reread)
    finding(std::string("canonical tuple text does not read: ") + Tcl_GetStringResult(ip), text);
  if (!Kem_TupleEqual(tuple, reread)) finding("tuple read from its text differs", text);
  if (Kem_TupleHash(tuple) != Kem_TupleHash(reread)) finding("equal tuples hash apart", text);
  if (regeneratedText(again.get()) != text)
    finding("tuple read from its text writes another text", text);

  kem::ObjRef copy(Tcl_DuplicateObj(obj));
  if (!Kem_TupleEqual(tuple, Kem_TupleObjTuple(copy.get()))) finding("copied tuple differs", text);
  if (regeneratedText(copy.get()) != text) finding("copied tuple writes another text", text);
}

/* The same for an object that holds a relation. */
inline void checkRelationRoundTrip(Tcl_Obj *obj) {
  Tcl_Interp *ip = interp();
  std::string text = regeneratedText(obj);
  Kem_Relation *relation = Kem_RelationObjRelation(obj);
  checkDistinct(relation, text);

  kem::ObjRef again(newTextObj(text));
  Kem_Relation *reread = Kem_RelationObjGet(ip, again.get());
  if (!reread)
    finding(std::string("canonical relation text does not read: ") + Tcl_GetStringResult(ip), text);
  if (Kem_RelationEqual(relation, reread) != 1)
    finding("relation read from its text differs", text);
  if (Kem_RelationHash(relation) != Kem_RelationHash(reread))
    finding("equal relations hash apart", text);
  if (regeneratedText(again.get()) != text)
    finding("relation read from its text writes another text", text);

  kem::ObjRef copy(Tcl_DuplicateObj(obj));
  if (Kem_RelationEqual(relation, Kem_RelationObjRelation(copy.get())) != 1)
    finding("copied relation differs", text);
  if (regeneratedText(copy.get()) != text) finding("copied relation writes another text", text);
}

}  // namespace kemfuzz

#endif
