/* kem_relation_text.cpp: the relation text form, written in two passes: a scan that sums a
 * length bound and records each word's quoting, then one write into a buffer of that size. */
#include <cstring>

#include "kem_internal.h"
#include "kem_relation.h"

// First pass over the body: returns a bound on the text length and fills one child of valueFlags
// per value, row by row. typeFlags must already be filled from the same heading, because the name
// lengths are read from it.
int Kem_RelationScanValue(const Kem_Relation *relation, Kem_AttributeTypeScanFlags *typeFlags,
                          Kem_AttributeValueScanFlags *valueFlags) {
  int degree = Kem_RelationDegree(relation);
  int cardinality = Kem_RelationCardinality(relation);
  KEM_CHECK(typeFlags->flags.compoundFlags.count == degree, "Kem_RelationScanValue",
            "type flags do not match the heading");
  KEM_CHECK(valueFlags->flags.compoundFlags.flags == nullptr, "Kem_RelationScanValue",
            "value flags already filled");
  valueFlags->attrType = Relation_Type;
  long count = static_cast<long>(degree) * cardinality;
  valueFlags->flags.compoundFlags.count = static_cast<int>(count);
  // An empty body or a heading without attributes still gets one entry, so the allocation is never
  // of zero bytes.
  size_t bytes = sizeof(Kem_AttributeValueScanFlags) * (count > 0 ? count : 1);
  auto *children = static_cast<Kem_AttributeValueScanFlags *>(kemAlloc(bytes));
  // Zeroing leaves each child's flags pointer null, the state this function itself demands on
  // entry.
  std::memset(children, 0, bytes);
  valueFlags->flags.compoundFlags.flags = children;

  Kem_AttributeTypeScanFlags *types = typeFlags->flags.compoundFlags.flags;
  const Kem_TupleHeading *h = relation->heading;
  // The bound follows the text piece by piece. With one-character names and values, {{a 1 b 2}}
  // takes 1 for the outer brace, 1 for the tuple's, 4 for each pair, less 1 for the last blank,
  // plus 2 for the closing brace and separator, less 1 for the last separator, plus 1: in all 11.
  long bound = 1;
  Kem_AttributeValueScanFlags *child = children;
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t) {
    bound += 1;
    for (int i = 0; i < degree; ++i, ++child) {
      Tcl_Obj *value = (*t)->values[i];
      KEM_CHECK(value, "Kem_RelationScanValue", "unset value");
      bound += types[i].nameLength + 1;
      bound += Kem_AttributeScanValue(h->attrs.start[i], value, &types[i], child) + 1;
    }
    if (degree) bound -= 1;
    bound += 2;
  }
  if (cardinality) bound -= 1;
  bound += 1;
  KEM_CHECK(bound < INT32_MAX, "Kem_RelationScanValue", "relation text too long");
  return static_cast<int>(bound);
}

// Second pass: writes the body at dst and returns its length without adding a terminating null. It
// needs the flags left by the scan of the same, unchanged relation, and room for the bound that
// scan returned.
int Kem_RelationConvertValue(const Kem_Relation *relation, char *dst,
                             Kem_AttributeTypeScanFlags *typeFlags,
                             Kem_AttributeValueScanFlags *valueFlags) {
  int degree = Kem_RelationDegree(relation);
  KEM_CHECK(typeFlags->flags.compoundFlags.count == degree, "Kem_RelationConvertValue",
            "type flags do not match the heading");
  KEM_CHECK(valueFlags->flags.compoundFlags.count == degree * Kem_RelationCardinality(relation),
            "Kem_RelationConvertValue", "value flags do not match the body");
  Kem_AttributeTypeScanFlags *types = typeFlags->flags.compoundFlags.flags;
  Kem_AttributeValueScanFlags *child = valueFlags->flags.compoundFlags.flags;
  const Kem_TupleHeading *h = relation->heading;
  char *p = dst;
  *p++ = '{';
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t) {
    *p++ = '{';
    // child advances across tuples without being reset, so this loop must visit the values in
    // exactly the order in which Kem_RelationScanValue recorded them.
    for (int i = 0; i < degree; ++i, ++child) {
      const Kem_Attribute *attr = h->attrs.start[i];
      p += Kem_AttributeConvertName(attr, p, &types[i]);
      *p++ = ' ';
      p += Kem_AttributeConvertValue(attr, (*t)->values[i], p, &types[i], child);
      *p++ = ' ';
    }
    // The blank after the last value is turned into the closing brace. A tuple without attributes
    // has no such blank, so the brace is added and the tuple reads {}.
    if (p[-1] == ' ' && degree)
      p[-1] = '}';
    else
      *p++ = '}';
    *p++ = ' ';
  }
  // The same step closes the body; with no tuples the preceding character is the opening brace,
  // and the text is {}.
  if (p[-1] == ' ')
    p[-1] = '}';
  else
    *p++ = '}';
  return static_cast<int>(p - dst);
}

int Kem_RelationScan(const Kem_Relation *relation, Kem_AttributeTypeScanFlags *typeFlags,
                     Kem_AttributeValueScanFlags *valueFlags) {
  int bound = Kem_TupleHeadingScan(relation->heading, typeFlags);
  // The 3 covers the two braces around the heading and the blank before the body. The heading has
  // to be scanned first, since scanning the body relies on its type flags.
  return bound + Kem_RelationScanValue(relation, typeFlags, valueFlags) + 3;
}

int Kem_RelationConvert(const Kem_Relation *relation, char *dst,
                        Kem_AttributeTypeScanFlags *typeFlags,
                        Kem_AttributeValueScanFlags *valueFlags) {
  char *p = dst;
  *p++ = '{';
  p += Kem_TupleHeadingConvert(relation->heading, p, typeFlags);
  *p++ = '}';
  *p++ = ' ';
  p += Kem_RelationConvertValue(relation, p, typeFlags, valueFlags);
  // The flags are used up here, so a caller must neither free them nor convert with them again.
  // Kem_RelationConvertValue, by contrast, leaves them to its caller.
  Kem_AttributeTypeScanFlagsFree(typeFlags);
  Kem_AttributeValueScanFlagsFree(valueFlags);
  return static_cast<int>(p - dst);
}

namespace {
// Both structures start zeroed because the scan insists on a null value flags pointer.
void initTopFlags(Kem_AttributeTypeScanFlags *typeFlags, Kem_AttributeValueScanFlags *valueFlags) {
  std::memset(typeFlags, 0, sizeof *typeFlags);
  std::memset(valueFlags, 0, sizeof *valueFlags);
  typeFlags->attrType = Relation_Type;
  valueFlags->attrType = Relation_Type;
}
}  // namespace

// Returns heading and body as one null-terminated string from Tcl_Alloc, which the caller must
// release with Tcl_Free.
char *Kem_RelationStringOf(const Kem_Relation *relation) {
  Kem_AttributeTypeScanFlags typeFlags;
  Kem_AttributeValueScanFlags valueFlags;
  initTopFlags(&typeFlags, &valueFlags);
  int bound = Kem_RelationScan(relation, &typeFlags, &valueFlags);
  char *text = Tcl_Alloc(bound + 1);
  int length = Kem_RelationConvert(relation, text, &typeFlags, &valueFlags);
  KEM_CHECK(length <= bound, "Kem_RelationStringOf", "text longer than its bound");
  text[length] = '\0';
  return text;
}

char *Kem_RelationValueStringOf(const Kem_Relation *relation) {
  Kem_AttributeTypeScanFlags typeFlags;
  Kem_AttributeValueScanFlags valueFlags;
  initTopFlags(&typeFlags, &valueFlags);
  // The heading is scanned for its type flags although only the body is written, so the buffer is
  // larger than needed by the heading's share.
  int bound = Kem_TupleHeadingScan(relation->heading, &typeFlags);
  bound += Kem_RelationScanValue(relation, &typeFlags, &valueFlags);
  char *text = Tcl_Alloc(bound + 1);
  int length = Kem_RelationConvertValue(relation, text, &typeFlags, &valueFlags);
  KEM_CHECK(length <= bound, "Kem_RelationValueStringOf", "text longer than its bound");
  text[length] = '\0';
  // Converting only the body does not release the flags, so it is done here.
  Kem_AttributeTypeScanFlagsFree(&typeFlags);
  Kem_AttributeValueScanFlagsFree(&valueFlags);
  return text;
}
