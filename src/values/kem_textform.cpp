/* kem_textform.cpp: the text form of attributes, headings, tuples and relations, written in
 * two passes: a scan that sums a length bound and records each word's quoting in scan flags,
 * then one write into a buffer of that size.
 *
 * Three rules keep the passes in step whatever the values hold:
 * - The scan never changes a value's internal form. A nested value that is not already of the
 *   kind its attribute asks for is read from a private copy of its text, and the scan flags
 *   keep a reference to the object that was read; the write pass reads that object again. (One
 *   object may stand in a Tuple-typed and a Relation-typed attribute of the same tuple.)
 * - A nested value is written against the heading of its attribute, whose type flags the scan
 *   made. Its own heading may list the same attributes in another order, at any depth, so its
 *   values are found by name wherever the orders differ.
 * - Bounds are summed in 64 bits. A heading's bound is found first, once per distinct nested
 *   heading (headings share nested headings, so a text can double at each level), and a text
 *   that would pass Tcl's maximum value size is refused before flags are built or anything is
 *   written. */
#include "kem_textform.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_relation_int.h"
#include "kem_relationobj.h"
#include "kem_tupleobj.h"

namespace {

/* The longest text a Tcl value holds; a bound must leave room for the terminating null. */
constexpr long long kMaxText = INT_MAX;

bool tooLong(long long bound) {
  return bound >= kMaxText;
}

int clampBound(long long bound) {
  return bound > INT_MAX ? INT_MAX : static_cast<int>(bound);
}

/* What Tcl does when the string form of one of its own values would be too long. */
[[noreturn]] void panicTooLong() {
  Tcl_Panic("max size for a Tcl value (%d bytes) exceeded", INT_MAX);
  std::abort(); /* Tcl_Panic does not return */
}

void reportTooLong(Tcl_Interp *interp) {
  if (!interp) return;
  Tcl_SetObjResult(interp,
                   Tcl_ObjPrintf("result exceeds max size for a Tcl value (%d bytes)", INT_MAX));
  Tcl_SetErrorCode(interp, "TCL", "MEMORY", (char *)nullptr);
}

template <typename Flags>
Flags *newChildren(long long count) {
  size_t bytes = sizeof(Flags) * static_cast<size_t>(count > 0 ? count : 1);
  auto *children = static_cast<Flags *>(kemAlloc(bytes));
  std::memset(children, 0, bytes); /* zeroed flags are scalar flags, freed as such */
  return children;
}

/* The flags of one top-level text, freed however the writing ends. */
struct TopFlags {
  Kem_AttributeTypeScanFlags type;
  Kem_AttributeValueScanFlags value;
  explicit TopFlags(Kem_AttributeKind kind) {
    std::memset(&type, 0, sizeof type);
    std::memset(&value, 0, sizeof value);
    type.attrType = kind;
    value.attrType = kind;
  }
  TopFlags(const TopFlags &) = delete;
  TopFlags &operator=(const TopFlags &) = delete;
  ~TopFlags() {
    Kem_AttributeTypeScanFlagsFree(&type);
    Kem_AttributeValueScanFlagsFree(&value);
  }
};

/* ---- bounds of headings, once per distinct nested heading ------------------------------- */

class HeadingBounds final {
 public:
  long long of(const Kem_TupleHeading *h) {
    long long bound = 0;
    for (Kem_Attribute **a = h->attrs.start; a < h->attrs.finish && bound < kMaxText; ++a) {
      int flags;
      bound += Tcl_ScanElement((*a)->name, &flags) + 2;
      switch ((*a)->attrType) {
        case Tcl_Type:
          bound += Tcl_ScanElement((*a)->typeName, &flags);
          break;
        case Tuple_Type:
          bound += nested((*a)->heading) + 10;
          break;
        case Relation_Type:
          bound += nested((*a)->heading) + 13;
          break;
      }
    }
    return bound;
  }

 private:
  long long nested(const Kem_TupleHeading *h) {
    auto known = memo_.find(h);
    if (known != memo_.end()) return known->second;
    long long bound = of(h);
    memo_.emplace(h, bound);
    return bound;
  }
  std::unordered_map<const Kem_TupleHeading *, long long> memo_;
};

bool headingFits(const Kem_TupleHeading *h) {
  return !tooLong(HeadingBounds().of(h));
}

/* ---- headings and types --------------------------------------------------------------------- */

long long scanHeading(const Kem_TupleHeading *h, Kem_AttributeTypeScanFlags *typeFlags);
int writeHeading(const Kem_TupleHeading *h, char *dst, const Kem_AttributeTypeScanFlags *typeFlags);

long long scanType(const Kem_Attribute *attr, Kem_AttributeTypeScanFlags *typeFlags) {
  typeFlags->attrType = attr->attrType;
  switch (attr->attrType) {
    case Tcl_Type:
      return Tcl_ScanElement(attr->typeName, &typeFlags->flags.simpleFlags);
    case Tuple_Type:
      return scanHeading(attr->heading, typeFlags) + 10;
    case Relation_Type:
      return scanHeading(attr->heading, typeFlags) + 13;
    default:
      kemFault("Kem_AttributeScanType", "unknown attribute type");
  }
}

int writeType(const Kem_Attribute *attr, char *dst, const Kem_AttributeTypeScanFlags *typeFlags) {
  switch (attr->attrType) {
    case Tcl_Type:
      return Tcl_ConvertElement(attr->typeName, dst, typeFlags->flags.simpleFlags);
    case Tuple_Type:
    case Relation_Type: {
      char *p = dst;
      *p++ = '{';
      size_t n = std::strlen(attr->typeName);
      std::memcpy(p, attr->typeName, n);
      p += n;
      *p++ = ' ';
      *p++ = '{';
      p += writeHeading(attr->heading, p, typeFlags);
      *p++ = '}';
      *p++ = '}';
      return static_cast<int>(p - dst);
    }
    default:
      kemFault("Kem_AttributeConvertType", "unknown attribute type");
  }
}

long long scanHeading(const Kem_TupleHeading *h, Kem_AttributeTypeScanFlags *typeFlags) {
  int n = Kem_TupleHeadingSize(h);
  KEM_CHECK(typeFlags->flags.compoundFlags.flags == nullptr, "Kem_TupleHeadingScan",
            "scan flags already filled");
  typeFlags->flags.compoundFlags.count = n;
  auto *children = newChildren<Kem_AttributeTypeScanFlags>(n);
  typeFlags->flags.compoundFlags.flags = children;
  long long bound = 0;
  for (int i = 0; i < n; ++i) {
    const Kem_Attribute *attr = h->attrs.start[i];
    bound += Kem_AttributeScanName(attr, &children[i]);
    bound += scanType(attr, &children[i]) + 2;
  }
  return bound;
}

int writeHeading(const Kem_TupleHeading *h, char *dst,
                 const Kem_AttributeTypeScanFlags *typeFlags) {
  int n = Kem_TupleHeadingSize(h);
  KEM_CHECK(typeFlags->flags.compoundFlags.count == n, "Kem_TupleHeadingConvert",
            "scan flags do not match the heading");
  const Kem_AttributeTypeScanFlags *children = typeFlags->flags.compoundFlags.flags;
  char *p = dst;
  for (int i = 0; i < n; ++i) {
    const Kem_Attribute *attr = h->attrs.start[i];
    if (i > 0) *p++ = ' ';
    p += Kem_AttributeConvertName(attr, p, &children[i]);
    *p++ = ' ';
    p += writeType(attr, p, &children[i]);
  }
  return static_cast<int>(p - dst);
}

/* ---- values --------------------------------------------------------------------------------- */

long long scanTupleValue(const Kem_TupleHeading *typeHeading, const Kem_Tuple *tuple,
                         Kem_AttributeTypeScanFlags *typeFlags,
                         Kem_AttributeValueScanFlags *valueFlags);
int writeTupleValue(const Kem_TupleHeading *typeHeading, const Kem_Tuple *tuple, char *dst,
                    const Kem_AttributeTypeScanFlags *typeFlags,
                    const Kem_AttributeValueScanFlags *valueFlags);
long long scanRelationValue(const Kem_TupleHeading *typeHeading, const Kem_Relation *relation,
                            Kem_AttributeTypeScanFlags *typeFlags,
                            Kem_AttributeValueScanFlags *valueFlags);
int writeRelationValue(const Kem_TupleHeading *typeHeading, const Kem_Relation *relation, char *dst,
                       const Kem_AttributeTypeScanFlags *typeFlags,
                       const Kem_AttributeValueScanFlags *valueFlags);

/* Where the value of typeHeading's attribute i sits in a record of heading own, which has the
 * same attributes, perhaps in another order. */
int valuePosition(const Kem_TupleHeading *typeHeading, const Kem_TupleHeading *own, int i) {
  if (own == typeHeading) return i;
  const char *name = typeHeading->attrs.start[i]->name;
  if (std::strcmp(own->attrs.start[i]->name, name) == 0) return i;
  int j = Kem_TupleHeadingIndexOf(own, name);
  KEM_CHECK(j >= 0, "valuePosition", "attribute missing from the value's heading");
  return j;
}

bool headingOfValueIs(Tcl_Obj *obj, Kem_AttributeKind kind, const Kem_TupleHeading *heading) {
  const Kem_TupleHeading *own =
      kind == Tuple_Type ? Kem_TupleObjTuple(obj)->heading : Kem_RelationObjRelation(obj)->heading;
  return own == heading || Kem_TupleHeadingEqual(own, heading);
}

/* The object to write for a nested value, with a reference of the caller's, or null when the
 * value does not read as its attribute's kind (it is then written as its own text). */
Tcl_Obj *nestedValueToWrite(const Kem_Attribute *attr, Tcl_Obj *value) {
  const Tcl_ObjType *type = attr->attrType == Tuple_Type ? &Kem_TupleObjType : &Kem_RelationObjType;
  if (value->typePtr == type) {
    if (!headingOfValueIs(value, attr->attrType, attr->heading)) return nullptr;
    Tcl_IncrRefCount(value);
    return value;
  }
  /* read a copy of the text as the attribute's reader would, leaving the value as it is */
  int length;
  const char *text = Tcl_GetStringFromObj(value, &length);
  kem::ObjRef copy(Tcl_NewStringObj(text, length));
  Tcl_Obj *read = Kem_AttributeConvertValueToType(NULL, attr, copy.get(), NULL);
  if (!read) return nullptr;
  Tcl_IncrRefCount(read);
  if (read->typePtr == type) return read;
  Tcl_DecrRefCount(read);
  return nullptr;
}

long long scanValue(const Kem_Attribute *attr, Tcl_Obj *value,
                    Kem_AttributeTypeScanFlags *typeFlags,
                    Kem_AttributeValueScanFlags *valueFlags) {
  if (attr->attrType != Tcl_Type) {
    Tcl_Obj *nested = nestedValueToWrite(attr, value);
    if (nested) {
      valueFlags->flags.compoundFlags.value = nested;
      if (attr->attrType == Tuple_Type)
        return scanTupleValue(attr->heading, Kem_TupleObjTuple(nested), typeFlags, valueFlags);
      return scanRelationValue(attr->heading, Kem_RelationObjRelation(nested), typeFlags,
                               valueFlags);
    }
  }
  valueFlags->attrType = Tcl_Type;
  int length;
  const char *text = Tcl_GetStringFromObj(value, &length);
  return Tcl_ScanCountedElement(text, length, &valueFlags->flags.simpleFlags);
}

int writeValue(Tcl_Obj *value, char *dst, const Kem_Attribute *attr,
               const Kem_AttributeTypeScanFlags *typeFlags,
               const Kem_AttributeValueScanFlags *valueFlags) {
  switch (valueFlags->attrType) {
    case Tcl_Type: {
      int length;
      const char *text = Tcl_GetStringFromObj(value, &length);
      return Tcl_ConvertCountedElement(text, length, dst, valueFlags->flags.simpleFlags);
    }
    case Tuple_Type:
      return writeTupleValue(attr->heading,
                             Kem_TupleObjTuple(valueFlags->flags.compoundFlags.value), dst,
                             typeFlags, valueFlags);
    case Relation_Type:
      return writeRelationValue(attr->heading,
                                Kem_RelationObjRelation(valueFlags->flags.compoundFlags.value), dst,
                                typeFlags, valueFlags);
    default:
      kemFault("Kem_AttributeConvertValue", "unknown attribute type");
  }
}

/* The scan of a scalar value seen last in one place. One object often stands in many places (a
 * value shared by the tuples that operators made from one tuple, or by the attributes of a
 * product), and its scan is the same each time. */
struct ScalarScan {
  Tcl_Obj *value = nullptr;
  long long length = 0;
  int flags = 0;
};

/* Scans a value unless one of the two memos (the same column, the value just before) holds
 * the same object; either way both memos remember it. */
long long scanValueOnce(const Kem_Attribute *attr, Tcl_Obj *value,
                        Kem_AttributeTypeScanFlags *typeFlags,
                        Kem_AttributeValueScanFlags *valueFlags, ScalarScan &column,
                        ScalarScan &previous) {
  if (attr->attrType != Tcl_Type) return scanValue(attr, value, typeFlags, valueFlags);
  const ScalarScan *known = value == column.value     ? &column
                            : value == previous.value ? &previous
                                                      : nullptr;
  ScalarScan now;
  if (known) {
    now = *known;
    valueFlags->attrType = Tcl_Type;
    valueFlags->flags.simpleFlags = now.flags;
  } else {
    now.value = value;
    now.length = scanValue(attr, value, typeFlags, valueFlags);
    now.flags = valueFlags->flags.simpleFlags;
  }
  column = previous = now;
  return now.length;
}

long long scanTupleValue(const Kem_TupleHeading *typeHeading, const Kem_Tuple *tuple,
                         Kem_AttributeTypeScanFlags *typeFlags,
                         Kem_AttributeValueScanFlags *valueFlags) {
  int n = Kem_TupleHeadingSize(typeHeading);
  KEM_CHECK(typeFlags->flags.compoundFlags.count == n && Kem_TupleDegree(tuple) == n,
            "Kem_TupleScanValue", "type flags do not match the tuple");
  KEM_CHECK(valueFlags->flags.compoundFlags.flags == nullptr, "Kem_TupleScanValue",
            "value flags already filled");
  valueFlags->attrType = Tuple_Type;
  valueFlags->flags.compoundFlags.count = n;
  auto *children = newChildren<Kem_AttributeValueScanFlags>(n);
  valueFlags->flags.compoundFlags.flags = children;
  Kem_AttributeTypeScanFlags *types = typeFlags->flags.compoundFlags.flags;
  long long bound = 2;
  ScalarScan previous;
  for (int i = 0; i < n && bound < kMaxText; ++i) {
    Tcl_Obj *value = tuple->values[valuePosition(typeHeading, tuple->heading, i)];
    KEM_CHECK(value != nullptr, "Kem_TupleScanValue", "unset value");
    bound += types[i].nameLength + 2;
    bound += scanValueOnce(typeHeading->attrs.start[i], value, &types[i], &children[i], previous,
                           previous);
  }
  return bound;
}

/* Writes a tuple on typeHeading: the braces, the blanks and the names, with each value written
 * by writeOne(attribute index, destination), which returns its length. */
template <typename WriteOne>
int writeTuple(const Kem_TupleHeading *typeHeading, char *dst,
               const Kem_AttributeTypeScanFlags *types, WriteOne writeOne) {
  char *p = dst;
  *p++ = '{';
  for (int i = 0, n = Kem_TupleHeadingSize(typeHeading); i < n; ++i) {
    if (i > 0) *p++ = ' ';
    p += Kem_AttributeConvertName(typeHeading->attrs.start[i], p, &types[i]);
    *p++ = ' ';
    p += writeOne(i, p);
  }
  *p++ = '}';
  return static_cast<int>(p - dst);
}

int writeTupleValue(const Kem_TupleHeading *typeHeading, const Kem_Tuple *tuple, char *dst,
                    const Kem_AttributeTypeScanFlags *typeFlags,
                    const Kem_AttributeValueScanFlags *valueFlags) {
  KEM_CHECK(valueFlags->flags.compoundFlags.count == Kem_TupleHeadingSize(typeHeading),
            "Kem_TupleConvertValue", "value flags do not match the tuple");
  const Kem_AttributeTypeScanFlags *types = typeFlags->flags.compoundFlags.flags;
  const Kem_AttributeValueScanFlags *values = valueFlags->flags.compoundFlags.flags;
  return writeTuple(typeHeading, dst, types, [&](int i, char *p) {
    Tcl_Obj *value = tuple->values[valuePosition(typeHeading, tuple->heading, i)];
    return writeValue(value, p, typeHeading->attrs.start[i], &types[i], &values[i]);
  });
}

/* The positions of typeHeading's attributes in the relation's tuples; empty when they agree. */
std::vector<int> relationPositions(const Kem_TupleHeading *typeHeading,
                                   const Kem_Relation *relation) {
  std::vector<int> positions;
  if (relation->heading == typeHeading) return positions;
  int degree = Kem_TupleHeadingSize(typeHeading);
  positions.reserve(degree);
  bool moved = false;
  for (int i = 0; i < degree; ++i) {
    positions.push_back(valuePosition(typeHeading, relation->heading, i));
    moved = moved || positions.back() != i;
  }
  if (!moved) positions.clear();
  return positions;
}

/* Asks memory early for what a pass over a relation's body will read of the tuples a little
 * ahead of t: their records, then their values, then the values' strings, each stage once the
 * one before is likely there, so that the misses of a long body overlap. */
inline void prefetchBody(Kem_Tuple *const *t, Kem_Tuple *const *end) {
  constexpr int kStrings = 4;
  kem::prefetchTuplesAhead(t, end);
  if (t + kStrings < end && t[kStrings]) {
    const Kem_Tuple *ahead = t[kStrings];
    for (int i = 0, n = Kem_TupleDegree(ahead); i < n; ++i)
      if (ahead->values[i] && ahead->values[i]->bytes) __builtin_prefetch(ahead->values[i]->bytes);
  }
}

/* Measures a body of tuples on typeHeading: the braces, the blanks and the names, with each
 * value (found through positions, when the tuples' own order differs) measured by
 * scanOne(value, attribute index, the column's memo, the memo of the value before). Stops once
 * the body is too long. */
template <typename ScanOne>
long long scanBody(const Kem_TupleHeading *typeHeading, const Kem_Relation *relation,
                   const Kem_AttributeTypeScanFlags *types, const std::vector<int> &positions,
                   ScanOne scanOne) {
  int degree = Kem_TupleHeadingSize(typeHeading);
  long long bound = 2;
  std::vector<ScalarScan> columns(degree);
  ScalarScan previous;
  for (Kem_Tuple **t = relation->start; t < relation->finish && bound < kMaxText; ++t) {
    prefetchBody(t, relation->finish);
    bound += 3; /* braces, and the blank before the next tuple */
    for (int i = 0; i < degree; ++i) {
      Tcl_Obj *value = (*t)->values[positions.empty() ? i : positions[i]];
      KEM_CHECK(value, "Kem_RelationScanValue", "unset value");
      bound += types[i].nameLength + 2;
      bound += scanOne(value, i, columns[i], previous);
    }
  }
  return bound;
}

long long scanRelationValue(const Kem_TupleHeading *typeHeading, const Kem_Relation *relation,
                            Kem_AttributeTypeScanFlags *typeFlags,
                            Kem_AttributeValueScanFlags *valueFlags) {
  int degree = Kem_TupleHeadingSize(typeHeading);
  int cardinality = Kem_RelationCardinality(relation);
  KEM_CHECK(
      typeFlags->flags.compoundFlags.count == degree && Kem_RelationDegree(relation) == degree,
      "Kem_RelationScanValue", "type flags do not match the heading");
  KEM_CHECK(valueFlags->flags.compoundFlags.flags == nullptr, "Kem_RelationScanValue",
            "value flags already filled");
  valueFlags->attrType = Relation_Type;
  /* every value takes at least two bytes with its separator: a body of more values than half
   * the maximum size is too long, and its count of flags might not fit an int */
  long long count = static_cast<long long>(degree) * cardinality;
  if (2 * count >= kMaxText) return kMaxText;
  valueFlags->flags.compoundFlags.count = static_cast<int>(count);
  auto *children = newChildren<Kem_AttributeValueScanFlags>(count);
  valueFlags->flags.compoundFlags.flags = children;

  Kem_AttributeTypeScanFlags *types = typeFlags->flags.compoundFlags.flags;
  Kem_AttributeValueScanFlags *child = children;
  return scanBody(typeHeading, relation, types, relationPositions(typeHeading, relation),
                  [&](Tcl_Obj *value, int i, ScalarScan &column, ScalarScan &previous) {
                    return scanValueOnce(typeHeading->attrs.start[i], value, &types[i], child++,
                                         column, previous);
                  });
}

/* Writes a body of tuples on typeHeading: the braces, the blanks and the names, with each
 * value written by writeOne(tuple, attribute index, destination), which returns its length. */
template <typename WriteOne>
int writeBody(const Kem_TupleHeading *typeHeading, const Kem_Relation *relation, char *dst,
              const Kem_AttributeTypeScanFlags *types, WriteOne writeOne) {
  int degree = Kem_TupleHeadingSize(typeHeading);
  char *p = dst;
  *p++ = '{';
  for (Kem_Tuple **t = relation->start; t < relation->finish; ++t) {
    prefetchBody(t, relation->finish);
    if (t > relation->start) *p++ = ' ';
    *p++ = '{';
    for (int i = 0; i < degree; ++i) {
      if (i > 0) *p++ = ' ';
      p += Kem_AttributeConvertName(typeHeading->attrs.start[i], p, &types[i]);
      *p++ = ' ';
      p += writeOne(*t, i, p);
    }
    *p++ = '}';
  }
  *p++ = '}';
  return static_cast<int>(p - dst);
}

int writeRelationValue(const Kem_TupleHeading *typeHeading, const Kem_Relation *relation, char *dst,
                       const Kem_AttributeTypeScanFlags *typeFlags,
                       const Kem_AttributeValueScanFlags *valueFlags) {
  int degree = Kem_TupleHeadingSize(typeHeading);
  KEM_CHECK(typeFlags->flags.compoundFlags.count == degree, "Kem_RelationConvertValue",
            "type flags do not match the heading");
  KEM_CHECK(valueFlags->flags.compoundFlags.count == degree * Kem_RelationCardinality(relation),
            "Kem_RelationConvertValue", "value flags do not match the body");
  std::vector<int> positions = relationPositions(typeHeading, relation);
  const Kem_AttributeTypeScanFlags *types = typeFlags->flags.compoundFlags.flags;
  const Kem_AttributeValueScanFlags *child = valueFlags->flags.compoundFlags.flags;
  return writeBody(typeHeading, relation, dst, types, [&](const Kem_Tuple *t, int i, char *p) {
    Tcl_Obj *value = t->values[positions.empty() ? i : positions[i]];
    return writeValue(value, p, typeHeading->attrs.start[i], &types[i], child++);
  });
}

/* ---- whole texts ----------------------------------------------------------------------------- */

/* The finished text of a scan: null when the bound is past Tcl's maximum size. */
template <typename Write>
char *writeText(long long bound, int *length, Write write) {
  if (tooLong(bound)) return nullptr;
  char *text = Tcl_Alloc(static_cast<unsigned>(bound) + 1);
  int written = write(text);
  KEM_CHECK(written <= bound, "the text writer", "text longer than its bound");
  text[written] = '\0';
  *length = written;
  return text;
}

char *headingText(const Kem_TupleHeading *h, int *length) {
  if (!headingFits(h)) return nullptr;
  TopFlags flags(Tuple_Type);
  long long bound = scanHeading(h, &flags.type);
  return writeText(bound, length, [&](char *p) { return writeHeading(h, p, &flags.type); });
}

/* "{heading} " before a value's text */
int writeHeadingPrefix(const Kem_TupleHeading *h, char *dst,
                       const Kem_AttributeTypeScanFlags *typeFlags) {
  char *p = dst;
  *p++ = '{';
  p += writeHeading(h, p, typeFlags);
  *p++ = '}';
  *p++ = ' ';
  return static_cast<int>(p - dst);
}

/* A body whose attributes are all scalars keeps one int of flags per value instead of a record
 * each (a record is 32 bytes, and a large body's records would be most of the memory its text
 * costs): the scan and the write are those of scanRelationValue and writeRelationValue. */
bool scalarsOnly(const Kem_TupleHeading *h) {
  for (Kem_Attribute **a = h->attrs.start; a < h->attrs.finish; ++a)
    if ((*a)->attrType != Tcl_Type) return false;
  return true;
}

long long scanScalarBody(const Kem_TupleHeading *h, const Kem_Relation *relation,
                         const Kem_AttributeTypeScanFlags *typeFlags, std::unique_ptr<int[]> &out) {
  int degree = Kem_TupleHeadingSize(h);
  long long count = static_cast<long long>(degree) * Kem_RelationCardinality(relation);
  if (2 * count >= kMaxText) return kMaxText;
  out.reset(new int[count > 0 ? count : 1]);
  Kem_AttributeTypeScanFlags *types = typeFlags->flags.compoundFlags.flags;
  int *flag = out.get();
  return scanBody(
      h, relation, types, {}, [&](Tcl_Obj *value, int i, ScalarScan &column, ScalarScan &previous) {
        Kem_AttributeValueScanFlags scanned;
        long long length =
            scanValueOnce(h->attrs.start[i], value, &types[i], &scanned, column, previous);
        *flag++ = scanned.flags.simpleFlags;
        return length;
      });
}

int writeScalarBody(const Kem_TupleHeading *h, const Kem_Relation *relation, char *dst,
                    const Kem_AttributeTypeScanFlags *typeFlags, const int *flags) {
  return writeBody(h, relation, dst, typeFlags->flags.compoundFlags.flags,
                   [&](const Kem_Tuple *t, int i, char *p) {
                     int length;
                     const char *text = Tcl_GetStringFromObj(t->values[i], &length);
                     return Tcl_ConvertCountedElement(text, length, p, *flags++);
                   });
}

/* A tuple whose attributes are all scalars is scanned and written, as a scalar body is, with
 * one int of flags per value (flags: room for one per attribute) instead of a record each. */
long long scanScalarTuple(const Kem_Tuple *tuple, const Kem_AttributeTypeScanFlags *typeFlags,
                          int *flags) {
  const Kem_AttributeTypeScanFlags *types = typeFlags->flags.compoundFlags.flags;
  long long bound = 2;
  for (int i = 0, n = Kem_TupleDegree(tuple); i < n && bound < kMaxText; ++i) {
    KEM_CHECK(tuple->values[i], "Kem_TupleScanValue", "unset value");
    int length;
    const char *text = Tcl_GetStringFromObj(tuple->values[i], &length);
    bound += types[i].nameLength + 2 + Tcl_ScanCountedElement(text, length, &flags[i]);
  }
  return bound;
}

int writeScalarTuple(const Kem_Tuple *tuple, char *dst, const Kem_AttributeTypeScanFlags *typeFlags,
                     const int *flags) {
  return writeTuple(tuple->heading, dst, typeFlags->flags.compoundFlags.flags, [&](int i, char *p) {
    int length;
    const char *text = Tcl_GetStringFromObj(tuple->values[i], &length);
    return Tcl_ConvertCountedElement(text, length, p, flags[i]);
  });
}

/* The text of a value, after "{heading} " when withHeading: headingBound is the bound of
 * that prefix (its heading scanned into typeFlags), bound the value's, and write(destination)
 * writes the value. */
template <typename Write>
char *valueText(const Kem_TupleHeading *h, const Kem_AttributeTypeScanFlags *typeFlags,
                long long headingBound, bool withHeading, long long bound, int *length,
                Write write) {
  if (withHeading) bound += headingBound;
  return writeText(bound, length, [&](char *p) {
    int n = withHeading ? writeHeadingPrefix(h, p, typeFlags) : 0;
    return n + write(p + n);
  });
}

char *tupleText(const Kem_Tuple *tuple, bool withHeading, int *length) {
  const Kem_TupleHeading *h = tuple->heading;
  if (!headingFits(h)) return nullptr;
  TopFlags flags(Tuple_Type);
  long long headingBound = scanHeading(h, &flags.type) + 3;
  if (scalarsOnly(h)) {
    std::vector<int> valueFlags(Kem_TupleHeadingSize(h));
    long long bound = scanScalarTuple(tuple, &flags.type, valueFlags.data());
    return valueText(h, &flags.type, headingBound, withHeading, bound, length, [&](char *p) {
      return writeScalarTuple(tuple, p, &flags.type, valueFlags.data());
    });
  }
  long long bound = scanTupleValue(h, tuple, &flags.type, &flags.value);
  return valueText(h, &flags.type, headingBound, withHeading, bound, length, [&](char *p) {
    return writeTupleValue(h, tuple, p, &flags.type, &flags.value);
  });
}

char *relationText(const Kem_Relation *relation, bool withHeading, int *length) {
  const Kem_TupleHeading *h = relation->heading;
  if (!headingFits(h)) return nullptr;
  TopFlags flags(Relation_Type);
  long long headingBound = scanHeading(h, &flags.type) + 3;
  if (scalarsOnly(h)) {
    std::unique_ptr<int[]> valueFlags;
    long long bound = scanScalarBody(h, relation, &flags.type, valueFlags);
    return valueText(h, &flags.type, headingBound, withHeading, bound, length, [&](char *p) {
      return writeScalarBody(h, relation, p, &flags.type, valueFlags.get());
    });
  }
  long long bound = scanRelationValue(h, relation, &flags.type, &flags.value);
  return valueText(h, &flags.type, headingBound, withHeading, bound, length, [&](char *p) {
    return writeRelationValue(h, relation, p, &flags.type, &flags.value);
  });
}

/* A new object that takes the text as its string form. */
Tcl_Obj *textObj(Tcl_Interp *interp, char *text, int length) {
  if (!text) {
    reportTooLong(interp);
    return nullptr;
  }
  Tcl_Obj *obj = Tcl_NewObj();
  Tcl_InvalidateStringRep(obj);
  obj->bytes = text;
  obj->length = length;
  return obj;
}

char *orPanic(char *text) {
  if (!text) panicTooLong();
  return text;
}

}  // namespace

/* ---- the library's own entry points ---------------------------------------------------------- */

KemTupleTextWriter::KemTupleTextWriter() {
  clearFlags();
}

KemTupleTextWriter::~KemTupleTextWriter() {
  Kem_AttributeTypeScanFlagsFree(&typeFlags_);
}

void KemTupleTextWriter::clearFlags() {
  std::memset(&typeFlags_, 0, sizeof typeFlags_);
  typeFlags_.attrType = Tuple_Type;
}

void KemTupleTextWriter::scan(const Kem_TupleHeading *heading) {
  Kem_AttributeTypeScanFlagsFree(&typeFlags_);
  clearFlags();
  heading_ = heading;
  fits_ = headingFits(heading);
  if (fits_) scanHeading(heading, &typeFlags_);
  scalars_ = scalarsOnly(heading);
  scalarFlags_.resize(scalars_ ? Kem_TupleHeadingSize(heading) : 0);
}

namespace {

/* Appends to ds the text of a scan's bound that write(destination) writes; false, with nothing
 * appended, when ds would be too long. */
template <typename Write>
bool appendText(Tcl_DString *ds, long long bound, Write write) {
  int before = Tcl_DStringLength(ds);
  if (tooLong(bound) || tooLong(before + bound)) return false;
  Tcl_DStringSetLength(ds, before + static_cast<int>(bound));
  int written = write(Tcl_DStringValue(ds) + before);
  KEM_CHECK(written <= bound, "the text writer", "text longer than its bound");
  Tcl_DStringSetLength(ds, before + written);
  return true;
}

}  // namespace

bool KemTupleTextWriter::append(Tcl_DString *ds, const Kem_Tuple *tuple) {
  if (tuple->heading != heading_) scan(tuple->heading);
  if (!fits_) return false;
  if (scalars_) {
    long long bound = scanScalarTuple(tuple, &typeFlags_, scalarFlags_.data());
    return appendText(ds, bound, [&](char *p) {
      return writeScalarTuple(tuple, p, &typeFlags_, scalarFlags_.data());
    });
  }
  Kem_AttributeValueScanFlags valueFlags;
  std::memset(&valueFlags, 0, sizeof valueFlags);
  valueFlags.attrType = Tuple_Type;
  long long bound = scanTupleValue(heading_, tuple, &typeFlags_, &valueFlags);
  bool appended = appendText(ds, bound, [&](char *p) {
    return writeTupleValue(heading_, tuple, p, &typeFlags_, &valueFlags);
  });
  Kem_AttributeValueScanFlagsFree(&valueFlags);
  return appended;
}

Tcl_Obj *kemTupleTextObj(Tcl_Interp *interp, const Kem_Tuple *tuple, bool withHeading) {
  int length = 0;
  char *text = tupleText(tuple, withHeading, &length);
  return textObj(interp, text, length);
}

Tcl_Obj *kemRelationTextObj(Tcl_Interp *interp, const Kem_Relation *relation, bool withHeading) {
  int length = 0;
  char *text = relationText(relation, withHeading, &length);
  return textObj(interp, text, length);
}

Tcl_Obj *kemHeadingTextObj(Tcl_Interp *interp, const Kem_TupleHeading *heading) {
  int length = 0;
  char *text = headingText(heading, &length);
  return textObj(interp, text, length);
}

/* ---- attributes ------------------------------------------------------------------------------ */

int Kem_AttributeScanName(const Kem_Attribute *attr, Kem_AttributeTypeScanFlags *typeFlags) {
  typeFlags->attrType = attr->attrType;
  typeFlags->nameLength = Tcl_ScanElement(attr->name, &typeFlags->nameFlags);
  return typeFlags->nameLength;
}

int Kem_AttributeConvertName(const Kem_Attribute *attr, char *dst,
                             const Kem_AttributeTypeScanFlags *typeFlags) {
  return Tcl_ConvertElement(attr->name, dst, typeFlags->nameFlags);
}

int Kem_AttributeScanType(const Kem_Attribute *attr, Kem_AttributeTypeScanFlags *typeFlags) {
  if (attr->attrType != Tcl_Type && !headingFits(attr->heading)) return INT_MAX;
  return clampBound(scanType(attr, typeFlags));
}

int Kem_AttributeConvertType(const Kem_Attribute *attr, char *dst,
                             const Kem_AttributeTypeScanFlags *typeFlags) {
  return writeType(attr, dst, typeFlags);
}

int Kem_AttributeScanValue(const Kem_Attribute *attr, Tcl_Obj *value,
                           Kem_AttributeTypeScanFlags *typeFlags,
                           Kem_AttributeValueScanFlags *valueFlags) {
  return clampBound(scanValue(attr, value, typeFlags, valueFlags));
}

int Kem_AttributeConvertValue(const Kem_Attribute *attr, Tcl_Obj *value, char *dst,
                              Kem_AttributeTypeScanFlags *typeFlags,
                              Kem_AttributeValueScanFlags *valueFlags) {
  return writeValue(value, dst, attr, typeFlags, valueFlags);
}

void Kem_AttributeTypeScanFlagsFree(Kem_AttributeTypeScanFlags *typeFlags) {
  if (typeFlags->attrType == Tcl_Type) return;
  Kem_AttributeTypeScanFlags *children = typeFlags->flags.compoundFlags.flags;
  if (!children) return;
  for (int i = 0; i < typeFlags->flags.compoundFlags.count; ++i)
    Kem_AttributeTypeScanFlagsFree(&children[i]);
  kemFree(children);
  typeFlags->flags.compoundFlags.flags = nullptr;
}

void Kem_AttributeValueScanFlagsFree(Kem_AttributeValueScanFlags *valueFlags) {
  if (valueFlags->attrType == Tcl_Type) return;
  Kem_AttributeValueScanFlags *children = valueFlags->flags.compoundFlags.flags;
  if (children) {
    for (int i = 0; i < valueFlags->flags.compoundFlags.count; ++i)
      Kem_AttributeValueScanFlagsFree(&children[i]);
    kemFree(children);
    valueFlags->flags.compoundFlags.flags = nullptr;
  }
  if (Tcl_Obj *nested = valueFlags->flags.compoundFlags.value) {
    valueFlags->flags.compoundFlags.value = nullptr;
    Tcl_DecrRefCount(nested);
  }
}

char *Kem_AttributeToString(const Kem_Attribute *attr) {
  if (attr->attrType != Tcl_Type && !headingFits(attr->heading)) panicTooLong();
  Kem_AttributeTypeScanFlags flags;
  std::memset(&flags, 0, sizeof flags);
  long long bound = Kem_AttributeScanName(attr, &flags) + 1;
  bound += scanType(attr, &flags);
  int length;
  char *text = orPanic(writeText(bound, &length, [&](char *p) {
    int n = Kem_AttributeConvertName(attr, p, &flags);
    p[n] = ' ';
    return n + 1 + writeType(attr, p + n + 1, &flags);
  }));
  Kem_AttributeTypeScanFlagsFree(&flags);
  return text;
}

/* ---- headings -------------------------------------------------------------------------------- */

int Kem_TupleHeadingScan(const Kem_TupleHeading *h, Kem_AttributeTypeScanFlags *typeFlags) {
  if (!headingFits(h)) return INT_MAX;
  return clampBound(scanHeading(h, typeFlags));
}

int Kem_TupleHeadingConvert(const Kem_TupleHeading *h, char *dst,
                            const Kem_AttributeTypeScanFlags *typeFlags) {
  return writeHeading(h, dst, typeFlags);
}

char *Kem_TupleHeadingStringOf(const Kem_TupleHeading *h) {
  int length;
  return orPanic(headingText(h, &length));
}

/* ---- tuples ---------------------------------------------------------------------------------- */

int Kem_TupleScanValue(const Kem_Tuple *tuple, Kem_AttributeTypeScanFlags *typeFlags,
                       Kem_AttributeValueScanFlags *valueFlags) {
  return clampBound(scanTupleValue(tuple->heading, tuple, typeFlags, valueFlags));
}

int Kem_TupleConvertValue(const Kem_Tuple *tuple, char *dst, Kem_AttributeTypeScanFlags *typeFlags,
                          Kem_AttributeValueScanFlags *valueFlags) {
  return writeTupleValue(tuple->heading, tuple, dst, typeFlags, valueFlags);
}

int Kem_TupleScan(const Kem_Tuple *tuple, Kem_AttributeTypeScanFlags *typeFlags,
                  Kem_AttributeValueScanFlags *valueFlags) {
  long long bound = Kem_TupleHeadingScan(tuple->heading, typeFlags);
  if (bound >= INT_MAX) return INT_MAX;
  return clampBound(bound + scanTupleValue(tuple->heading, tuple, typeFlags, valueFlags) + 3);
}

int Kem_TupleConvert(const Kem_Tuple *tuple, char *dst, Kem_AttributeTypeScanFlags *typeFlags,
                     Kem_AttributeValueScanFlags *valueFlags) {
  int n = writeHeadingPrefix(tuple->heading, dst, typeFlags);
  n += writeTupleValue(tuple->heading, tuple, dst + n, typeFlags, valueFlags);
  Kem_AttributeTypeScanFlagsFree(typeFlags);
  Kem_AttributeValueScanFlagsFree(valueFlags);
  return n;
}

char *Kem_TupleStringOf(const Kem_Tuple *tuple) {
  int length;
  return orPanic(tupleText(tuple, true, &length));
}

char *Kem_TupleValueStringOf(const Kem_Tuple *tuple) {
  int length;
  return orPanic(tupleText(tuple, false, &length));
}

/* ---- relations ------------------------------------------------------------------------------- */

int Kem_RelationScanValue(const Kem_Relation *relation, Kem_AttributeTypeScanFlags *typeFlags,
                          Kem_AttributeValueScanFlags *valueFlags) {
  return clampBound(scanRelationValue(relation->heading, relation, typeFlags, valueFlags));
}

int Kem_RelationConvertValue(const Kem_Relation *relation, char *dst,
                             Kem_AttributeTypeScanFlags *typeFlags,
                             Kem_AttributeValueScanFlags *valueFlags) {
  return writeRelationValue(relation->heading, relation, dst, typeFlags, valueFlags);
}

int Kem_RelationScan(const Kem_Relation *relation, Kem_AttributeTypeScanFlags *typeFlags,
                     Kem_AttributeValueScanFlags *valueFlags) {
  long long bound = Kem_TupleHeadingScan(relation->heading, typeFlags);
  if (bound >= INT_MAX) return INT_MAX;
  return clampBound(bound + scanRelationValue(relation->heading, relation, typeFlags, valueFlags) +
                    3);
}

int Kem_RelationConvert(const Kem_Relation *relation, char *dst,
                        Kem_AttributeTypeScanFlags *typeFlags,
                        Kem_AttributeValueScanFlags *valueFlags) {
  int n = writeHeadingPrefix(relation->heading, dst, typeFlags);
  n += writeRelationValue(relation->heading, relation, dst + n, typeFlags, valueFlags);
  Kem_AttributeTypeScanFlagsFree(typeFlags);
  Kem_AttributeValueScanFlagsFree(valueFlags);
  return n;
}

char *Kem_RelationStringOf(const Kem_Relation *relation) {
  int length;
  return orPanic(relationText(relation, true, &length));
}

char *Kem_RelationValueStringOf(const Kem_Relation *relation) {
  int length;
  return orPanic(relationText(relation, false, &length));
}
