/* kem_attribute.cpp: attributes, the scalar type table with each type's value semantics, value
 * conversion for an attribute. The values of Tuple- and Relation-typed attributes are the nested
 * unit's (kem_nested.cpp). */
#include "kem_attribute.h"

#include <tclTomMath.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "kem_alloc.h"
#include "kem_attribute_int.h"
#include "kem_hash.h"
#include "kem_holders.h"
#include "kem_tupleheading.h"
#include "kem_tupleheading_int.h"
#include "kem_utils_int.h"
#include "kem_words.h"

const char kem_tupleTypeName[] = "Tuple";
const char kem_relationTypeName[] = "Relation";

namespace {

/* ---- emptiness ------------------------------------------------------------------------------
 * Every scalar type accepts the empty string, which equals only another empty value and hashes
 * to 0. A pure number with no string form yet is never empty, so it need not be formatted. */
const Tcl_ObjType *pureNumberTypes[4];

/* Filled once, by the first attribute made in any thread (call_once orders that filling
 * before what every thread that makes an attribute reads afterwards). */
void findNumberTypes() {
  static std::once_flag found;
  std::call_once(found, [] {
    pureNumberTypes[0] = Tcl_GetObjType("int");
    pureNumberTypes[1] = Tcl_GetObjType("double");
    pureNumberTypes[2] = Tcl_GetObjType("wideInt");
    pureNumberTypes[3] = Tcl_GetObjType("bignum");
  });
}

bool isEmptyValue(Tcl_Obj *value) {
  if (value->bytes) return value->length == 0;
  const Tcl_ObjType *type = value->typePtr;
  if (type) {
    for (const Tcl_ObjType *number : pureNumberTypes)
      if (number && type == number) return false;
  }
  int length;
  Tcl_GetStringFromObj(value, &length);
  return length == 0;
}

/* ---- the ten scalar types ----------------------------------------------------------------- */

int isABignum(Tcl_Interp *interp, Tcl_Obj *v) {
  mp_int n;
  if (Tcl_GetBignumFromObj(interp, v, &n) != TCL_OK) return TCL_ERROR;
  mp_clear(&n);
  return TCL_OK;
}
int bignumCompare(Tcl_Obj *v1, Tcl_Obj *v2) {
  mp_int a, b;
  if (Tcl_GetBignumFromObj(NULL, v1, &a) != TCL_OK) return -1;
  if (Tcl_GetBignumFromObj(NULL, v2, &b) != TCL_OK) {
    mp_clear(&a);
    return -1;
  }
  int c = mp_cmp(&a, &b);
  mp_clear(&a);
  mp_clear(&b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
int bignumEqual(Tcl_Obj *v1, Tcl_Obj *v2) {
  mp_int a, b;
  if (Tcl_GetBignumFromObj(NULL, v1, &a) != TCL_OK) return 0;
  if (Tcl_GetBignumFromObj(NULL, v2, &b) != TCL_OK) {
    mp_clear(&a);
    return 0;
  }
  int c = mp_cmp(&a, &b);
  mp_clear(&a);
  mp_clear(&b);
  return c == MP_EQ;
}
unsigned bignumHash(Tcl_Obj *v) {
  mp_int n;
  if (Tcl_GetBignumFromObj(NULL, v, &n) != TCL_OK) return 0;
  /* sign and the digits in use: equal numbers have equal normalised digits */
  unsigned h = kem::hashBytes(n.dp, sizeof(mp_digit) * static_cast<size_t>(n.used));
  h = kem::mix64((static_cast<uint64_t>(h) << 1) | (n.sign != MP_ZPOS && n.used > 0));
  mp_clear(&n);
  return h;
}

int isABoolean(Tcl_Interp *interp, Tcl_Obj *v) {
  int b;
  return Tcl_GetBooleanFromObj(interp, v, &b);
}
int booleanEqual(Tcl_Obj *v1, Tcl_Obj *v2) {
  int a, b;
  if (Tcl_GetBooleanFromObj(NULL, v1, &a) != TCL_OK) return 0;
  if (Tcl_GetBooleanFromObj(NULL, v2, &b) != TCL_OK) return 0;
  return a == b;
}
int booleanCompare(Tcl_Obj *v1, Tcl_Obj *v2) {
  int a = 0, b = 0;
  Tcl_GetBooleanFromObj(NULL, v1, &a);
  Tcl_GetBooleanFromObj(NULL, v2, &b);
  return a - b;
}
unsigned booleanHash(Tcl_Obj *v) {
  int b = 0;
  Tcl_GetBooleanFromObj(NULL, v, &b);
  return kem::mix64(static_cast<uint64_t>(b) + 0x9e3779b97f4a7c15ULL);
}

int isAByteArray(Tcl_Interp *, Tcl_Obj *) {
  return TCL_OK;
}
int byteArrayEqual(Tcl_Obj *v1, Tcl_Obj *v2) {
  int n1, n2;
  const unsigned char *b1 = Tcl_GetByteArrayFromObj(v1, &n1);
  const unsigned char *b2 = Tcl_GetByteArrayFromObj(v2, &n2);
  return n1 == n2 && std::memcmp(b1, b2, n1) == 0;
}
int byteArrayCompare(Tcl_Obj *v1, Tcl_Obj *v2) {
  int n1, n2;
  const unsigned char *b1 = Tcl_GetByteArrayFromObj(v1, &n1);
  const unsigned char *b2 = Tcl_GetByteArrayFromObj(v2, &n2);
  int c = std::memcmp(b1, b2, n1 < n2 ? n1 : n2);
  if (c != 0) return c < 0 ? -1 : 1;
  return n1 < n2 ? -1 : (n1 > n2 ? 1 : 0);
}
unsigned byteArrayHash(Tcl_Obj *v) {
  int n;
  const unsigned char *b = Tcl_GetByteArrayFromObj(v, &n);
  return kem::hashBytes(b, n);
}

int stringEqual(Tcl_Obj *v1, Tcl_Obj *v2) {
  if (v1 == v2) return 1;
  int n1, n2;
  const char *s1 = Tcl_GetStringFromObj(v1, &n1);
  const char *s2 = Tcl_GetStringFromObj(v2, &n2);
  return n1 == n2 && std::memcmp(s1, s2, n1) == 0;
}
int stringCompare(Tcl_Obj *v1, Tcl_Obj *v2) {
  int c = std::strcmp(Tcl_GetString(v1), Tcl_GetString(v2));
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}
unsigned stringHash(Tcl_Obj *v) {
  int n;
  const char *s = Tcl_GetStringFromObj(v, &n);
  return kem::hashBytes(s, n);
}
int isAString(Tcl_Interp *, Tcl_Obj *) {
  return TCL_OK;
}

int isADict(Tcl_Interp *interp, Tcl_Obj *v) {
  int size;
  return Tcl_DictObjSize(interp, v, &size);
}
int dictEqual(Tcl_Obj *v1, Tcl_Obj *v2) {
  return stringEqual(v1, v2);
}
int dictCompare(Tcl_Obj *v1, Tcl_Obj *v2) {
  return stringCompare(v1, v2);
}
unsigned dictHash(Tcl_Obj *v) {
  return stringHash(v);
}

int isAList(Tcl_Interp *interp, Tcl_Obj *v) {
  int n;
  Tcl_Obj **elems;
  return Tcl_ListObjGetElements(interp, v, &n, &elems);
}
int listEqual(Tcl_Obj *v1, Tcl_Obj *v2) {
  return stringEqual(v1, v2);
}
int listCompare(Tcl_Obj *v1, Tcl_Obj *v2) {
  return stringCompare(v1, v2);
}
unsigned listHash(Tcl_Obj *v) {
  return stringHash(v);
}

int isADouble(Tcl_Interp *interp, Tcl_Obj *v) {
  double d;
  return Tcl_GetDoubleFromObj(interp, v, &d);
}
int doubleEqual(Tcl_Obj *v1, Tcl_Obj *v2) {
  double a, b;
  if (Tcl_GetDoubleFromObj(NULL, v1, &a) != TCL_OK) return 0;
  if (Tcl_GetDoubleFromObj(NULL, v2, &b) != TCL_OK) return 0;
  return a == b;
}
int doubleCompare(Tcl_Obj *v1, Tcl_Obj *v2) {
  double a = 0, b = 0;
  Tcl_GetDoubleFromObj(NULL, v1, &a);
  Tcl_GetDoubleFromObj(NULL, v2, &b);
  return a > b ? 1 : (a < b ? -1 : 0);
}
unsigned doubleHash(Tcl_Obj *v) {
  double d = 0;
  Tcl_GetDoubleFromObj(NULL, v, &d);
  if (d == 0.0) d = 0.0; /* -0.0 equals 0.0, so it must hash alike */
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  return kem::mix64(bits);
}

/* The integer of a value that Tcl has already read as one (Tcl 8 keeps it as a long), found
 * without calling into Tcl; the readers below ask Tcl about any other value, and give what it
 * gives. */
inline bool knownLong(Tcl_Obj *v, long *out) {
#if TCL_MAJOR_VERSION == 8
  if (v->typePtr && v->typePtr == pureNumberTypes[0]) {
    *out = v->internalRep.longValue;
    return true;
  }
#endif
  return false;
}
}  // namespace

int kemPureSmallInt(Tcl_Obj *v, int limit) {
  long l;
  if (v->bytes || !knownLong(v, &l) || l < 0 || l >= limit) return -1;
  return static_cast<int>(l);
}

namespace {

inline int readInt(Tcl_Obj *v, int *out) {
  long l;
  if (knownLong(v, &l) && l >= INT_MIN && l <= INT_MAX) {
    *out = static_cast<int>(l);
    return TCL_OK;
  }
  return Tcl_GetIntFromObj(NULL, v, out);
}
inline int readLong(Tcl_Obj *v, long *out) {
  return knownLong(v, out) ? TCL_OK : Tcl_GetLongFromObj(NULL, v, out);
}
inline int readWideInt(Tcl_Obj *v, Tcl_WideInt *out) {
  long l;
  if (knownLong(v, &l)) {
    *out = l;
    return TCL_OK;
  }
  return Tcl_GetWideIntFromObj(NULL, v, out);
}

/* The names of the numeric types, as their rows of the type table (and so every attribute of
 * them) hold them: an attribute's type is told by its name's address. */
const char doubleTypeName[] = "double";
const char intTypeName[] = "int";
const char longTypeName[] = "long";
const char wideIntTypeName[] = "wideInt";

/* int, long and wideInt hash by numeric value, so 1 and 01 hash alike */
unsigned integerHash(Tcl_WideInt w) {
  return kemIntegerHash(w);
}

/* The four operations of an integer type, from the type's reader of a value (read) and Tcl's
 * own (getFromObj, which reports to the interpreter). A value that does not read is equal to
 * nothing, and orders and hashes as 0. */
template <typename T, int (*read)(Tcl_Obj *, T *), int (*getFromObj)(Tcl_Interp *, Tcl_Obj *, T *)>
struct IntegerType {
  static int isA(Tcl_Interp *interp, Tcl_Obj *v) {
    T x;
    return getFromObj(interp, v, &x);
  }
  static int equal(Tcl_Obj *v1, Tcl_Obj *v2) {
    T a, b;
    if (read(v1, &a) != TCL_OK) return 0;
    if (read(v2, &b) != TCL_OK) return 0;
    return a == b;
  }
  /* the integer by which a value orders and hashes */
  static Tcl_WideInt number(Tcl_Obj *v) {
    T x = 0;
    read(v, &x);
    return x;
  }
  static int compare(Tcl_Obj *v1, Tcl_Obj *v2) {
    Tcl_WideInt a = number(v1), b = number(v2);
    return (a > b) - (a < b);
  }
  static unsigned hash(Tcl_Obj *v) { return integerHash(number(v)); }
};

/* (Tcl's functions are reached through its stubs table: no template argument can name them) */
int getInt(Tcl_Interp *interp, Tcl_Obj *v, int *out) {
  return Tcl_GetIntFromObj(interp, v, out);
}
int getLong(Tcl_Interp *interp, Tcl_Obj *v, long *out) {
  return Tcl_GetLongFromObj(interp, v, out);
}
int getWideInt(Tcl_Interp *interp, Tcl_Obj *v, Tcl_WideInt *out) {
  return Tcl_GetWideIntFromObj(interp, v, out);
}

using IntType = IntegerType<int, readInt, getInt>;
using LongType = IntegerType<long, readLong, getLong>;
using WideIntType = IntegerType<Tcl_WideInt, readWideInt, getWideInt>;

int cmpTypeNames(const void *key, const void *row) {
  return std::strcmp(static_cast<const char *>(key), static_cast<const Kem_Type *>(row)->typeName);
}

const Kem_Type *findKemType(const char *typeName) {
  return static_cast<const Kem_Type *>(
      std::bsearch(typeName, Kem_Types, 10, sizeof(Kem_Type), cmpTypeNames));
}

/* An attribute's typeName is the table row's own name, so the row is found by identity, with
 * the name search as a fallback. */
const Kem_Type *typeOf(const Kem_Attribute *attr) {
  for (const Kem_Type &row : Kem_Types)
    if (row.typeName == attr->typeName) return &row;
  const Kem_Type *type = findKemType(attr->typeName);
  KEM_CHECK(type, "findKemType", "unknown attribute type");
  return type;
}

Kem_Attribute *newAttribute(const char *name, const char *typeName, Kem_AttributeKind kind,
                            Kem_TupleHeading *heading) {
  size_t length = std::strlen(name);
  auto *attr = static_cast<Kem_Attribute *>(kemAlloc(sizeof(Kem_Attribute) + length + 1));
  attr->name = reinterpret_cast<char *>(attr + 1);
  std::memcpy(attr->name, name, length + 1);
  attr->typeName = typeName;
  attr->attrType = kind;
  attr->heading = heading;
  if (heading) ++heading->refCount;
  return attr;
}

}  // namespace

const Kem_Type Kem_Types[10] = {
    {"bignum", isABignum, bignumEqual, bignumCompare, bignumHash},
    {"boolean", isABoolean, booleanEqual, booleanCompare, booleanHash},
    {"bytearray", isAByteArray, byteArrayEqual, byteArrayCompare, byteArrayHash},
    {"dict", isADict, dictEqual, dictCompare, dictHash},
    {doubleTypeName, isADouble, doubleEqual, doubleCompare, doubleHash},
    {intTypeName, IntType::isA, IntType::equal, IntType::compare, IntType::hash},
    {"list", isAList, listEqual, listCompare, listHash},
    {longTypeName, LongType::isA, LongType::equal, LongType::compare, LongType::hash},
    {"string", isAString, stringEqual, stringCompare, stringHash},
    {wideIntTypeName, WideIntType::isA, WideIntType::equal, WideIntType::compare,
     WideIntType::hash},
};

/* ---- creation and lifetime ------------------------------------------------------------------ */

Kem_Attribute *Kem_AttributeNewTclType(const char *name, const char *typeName) {
  findNumberTypes();
  const Kem_Type *type = findKemType(typeName);
  if (!type) return nullptr;
  return newAttribute(name, type->typeName, Tcl_Type, nullptr);
}

Kem_Attribute *Kem_AttributeNewTupleType(const char *name, Kem_TupleHeading *heading) {
  return newAttribute(name, kem_tupleTypeName, Tuple_Type, heading);
}

Kem_Attribute *Kem_AttributeNewRelationType(const char *name, Kem_TupleHeading *heading) {
  return newAttribute(name, kem_relationTypeName, Relation_Type, heading);
}

Kem_Attribute *Kem_AttributeNewFromObjs(Tcl_Interp *interp, Tcl_Obj *nameObj, Tcl_Obj *typeObj,
                                        Kem_ErrorInfo *errorInfo) {
  return kemAttributeFromObjs(interp, nameObj, typeObj, errorInfo, 0);
}

Kem_Attribute *kemAttributeFromObjs(Tcl_Interp *interp, Tcl_Obj *nameObj, Tcl_Obj *typeObj,
                                    Kem_ErrorInfo *errorInfo, int depth) {
  kem::ListWords words;
  if (words.read(interp, typeObj) != TCL_OK) return nullptr;
  const char *name = Tcl_GetString(nameObj);
  if (words.size() == 0) {
    kemReportError(interp, errorInfo, KEM_ERR_BAD_TYPE, "");
    return nullptr;
  }
  const char *typeWord = Tcl_GetString(words[0]);
  bool isTuple = std::strcmp(typeWord, kem_tupleTypeName) == 0;
  if (isTuple || std::strcmp(typeWord, kem_relationTypeName) == 0) {
    if (words.size() != 2) {
      kemReportError(interp, errorInfo, KEM_ERR_HEADING_ERR, typeWord);
      return nullptr;
    }
    /* every value operation recurses through nested types: bound the depth a script can ask */
    if (depth >= KEM_MAX_NESTING) {
      kemReportError(interp, errorInfo, KEM_ERR_HEADING_ERR, "types nested too deeply");
      return nullptr;
    }
    Kem_TupleHeading *heading = kemHeadingFromObj(interp, words[1], errorInfo, depth + 1);
    if (!heading) return nullptr;
    return isTuple ? Kem_AttributeNewTupleType(name, heading)
                   : Kem_AttributeNewRelationType(name, heading);
  }
  Kem_Attribute *attr = words.size() == 1 ? Kem_AttributeNewTclType(name, typeWord) : nullptr;
  if (!attr) {
    kemReportError(interp, errorInfo, KEM_ERR_BAD_TYPE, typeWord);
  }
  return attr;
}

Kem_Attribute *Kem_AttributeDup(const Kem_Attribute *attr) {
  return newAttribute(attr->name, attr->typeName, attr->attrType, attr->heading);
}

Kem_Attribute *Kem_AttributeRename(const Kem_Attribute *attr, const char *newName) {
  return newAttribute(newName, attr->typeName, attr->attrType, attr->heading);
}

void Kem_AttributeDelete(Kem_Attribute *attr) {
  if (!attr) return;
  switch (attr->attrType) {
    case Tcl_Type:
      break;
    case Tuple_Type:
    case Relation_Type:
      Kem_TupleHeadingUnreference(attr->heading);
      break;
    default:
      kemFault("Kem_AttributeDelete", "unknown attribute type");
  }
  kemFree(attr);
}

/* ---- comparison of attributes ------------------------------------------------------------ */

int Kem_AttributeTypeEqual(const Kem_Attribute *a1, const Kem_Attribute *a2) {
  if (a1->attrType != a2->attrType) return 0;
  switch (a1->attrType) {
    case Tcl_Type:
      return a1->typeName == a2->typeName || std::strcmp(a1->typeName, a2->typeName) == 0;
    case Tuple_Type:
    case Relation_Type:
      return Kem_TupleHeadingEqual(a1->heading, a2->heading);
    default:
      kemFault("Kem_AttributeTypeEqual", "unknown attribute type");
  }
}

int Kem_AttributeEqual(const Kem_Attribute *a1, const Kem_Attribute *a2) {
  if (a1 == a2) return 1;
  return std::strcmp(a1->name, a2->name) == 0 && Kem_AttributeTypeEqual(a1, a2);
}

/* ---- values ------------------------------------------------------------------------------ */

namespace {

const KemNestedKinds *nestedKinds = nullptr;

const KemNestedKinds *nested() {
  KEM_CHECK(nestedKinds, "nested", "no unit has set what nested values do");
  return nestedKinds;
}

}  // namespace

void kemAttributeSetNestedKinds(const KemNestedKinds *kinds) {
  nestedKinds = kinds;
}

namespace {

/* The integer that a value of an int, long or wideInt attribute holds, when Tcl has it parsed
 * already (and, for int, it is in range): then equality and hashing need not ask the type
 * table, and give what it would give (the empty value is never such a value). */
inline bool knownInteger(const Kem_Attribute *attr, Tcl_Obj *v, long *out) {
  const char *t = attr->typeName;
  if (t == intTypeName) return knownLong(v, out) && *out >= INT_MIN && *out <= INT_MAX;
  return (t == longTypeName || t == wideIntTypeName) && knownLong(v, out);
}

}  // namespace

int Kem_AttributeValueEqual(const Kem_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2) {
  switch (attr->attrType) {
    case Tcl_Type: {
      if (v1 == v2) return 1;
      long l1, l2;
      if (knownInteger(attr, v1, &l1) && knownInteger(attr, v2, &l2)) return l1 == l2;
      bool e1 = isEmptyValue(v1), e2 = isEmptyValue(v2);
      if (e1 || e2) return e1 && e2;
      return typeOf(attr)->equal(v1, v2);
    }
    case Tuple_Type:
    case Relation_Type:
      return nested()->valueEqual(attr, v1, v2);
    default:
      kemFault("Kem_AttributeValueEqual", "unknown attribute type");
  }
}

int Kem_AttributeIsOrdered(const Kem_Attribute *attr) {
  return attr->attrType == Tcl_Type;
}

int Kem_AttributeValueCompare(const Kem_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2) {
  KEM_CHECK(attr->attrType == Tcl_Type, "Kem_AttributeValueCompare", "attribute has no order");
  /* The empty value, which numeric types cannot read, sorts before every other value. */
  bool e1 = isEmptyValue(v1), e2 = isEmptyValue(v2);
  if (e1 || e2) return e1 && e2 ? 0 : (e1 ? -1 : 1);
  return typeOf(attr)->compare(v1, v2);
}

bool kemAttributeKnownInteger(const Kem_Attribute *attr, Tcl_Obj *v, long *out) {
  return attr->attrType == Tcl_Type && knownInteger(attr, v, out);
}

bool kemAttributeIsInteger(const Kem_Attribute *attr) {
  const char *t = attr->typeName;
  return attr->attrType == Tcl_Type &&
         (t == intTypeName || t == longTypeName || t == wideIntTypeName);
}

int kemAttributeOrderKey(const Kem_Attribute *attr, Tcl_Obj *v, uint64_t *key) {
  constexpr uint64_t kSign = uint64_t{1} << 63;
  if (attr->attrType != Tcl_Type) return -1;
  const char *t = attr->typeName;
  bool integer = kemAttributeIsInteger(attr);
  if (!integer && t != doubleTypeName) return -1;
  long known;
  if (integer && knownInteger(attr, v, &known)) {
    *key = static_cast<uint64_t>(known) ^ kSign;
    return 1;
  }
  if (isEmptyValue(v)) return 0;
  if (integer) {
    /* as the type's compare reads it */
    Tcl_WideInt w = t == intTypeName    ? IntType::number(v)
                    : t == longTypeName ? LongType::number(v)
                                        : WideIntType::number(v);
    *key = static_cast<uint64_t>(w) ^ kSign;
    return 1;
  }
  double d = 0;
  Tcl_GetDoubleFromObj(NULL, v, &d);
  if (d != d) return -1; /* NaN orders with nothing */
  if (d == 0.0) d = 0.0; /* -0.0 orders as 0.0 */
  uint64_t bits;
  std::memcpy(&bits, &d, sizeof bits);
  *key = bits & kSign ? ~bits : bits | kSign;
  return 1;
}

unsigned Kem_AttributeHashValue(const Kem_Attribute *attr, Tcl_Obj *value) {
  switch (attr->attrType) {
    case Tcl_Type: {
      long l;
      if (knownInteger(attr, value, &l)) return integerHash(l);
    }
      if (isEmptyValue(value)) return 0;
      return typeOf(attr)->hash(value);
    case Tuple_Type:
    case Relation_Type:
      return nested()->hashValue(attr, value);
    default:
      kemFault("Kem_AttributeHashValue", "unknown attribute type");
  }
}

Tcl_Obj *Kem_AttributeConvertValueToType(Tcl_Interp *interp, const Kem_Attribute *attr,
                                         Tcl_Obj *value, Kem_ErrorInfo *errorInfo) {
  switch (attr->attrType) {
    case Tcl_Type:
      if (isEmptyValue(value)) return value;
      if (typeOf(attr)->isA(interp, value) == TCL_OK) return value;
      kemReportErrorObj(interp, errorInfo, KEM_ERR_BAD_VALUE, value);
      return nullptr;
    case Tuple_Type:
    case Relation_Type:
      return nested()->convertValueToType(interp, attr, value, errorInfo);
    default:
      kemFault("Kem_AttributeConvertValueToType", "unknown attribute type");
  }
}

Tcl_Obj *Kem_AttributeValueObj(Tcl_Interp *interp, const Kem_Attribute *attr, Tcl_Obj *value) {
  switch (attr->attrType) {
    case Tcl_Type:
      return value;
    case Tuple_Type:
    case Relation_Type:
      return nested()->valueObj(interp, attr, value);
    default:
      kemFault("Kem_AttributeValueObj", "unknown attribute type");
  }
}
