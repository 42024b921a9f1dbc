/* kem_attribute_int.h: what the attribute unit offers the rest of the library and does not
 * export. */
#ifndef KEM_ATTRIBUTE_INT_H
#define KEM_ATTRIBUTE_INT_H

#include <tcl.h>

#include <cstdint>

#include "kem_attribute.h"
#include "kem_hash.h"

/* The integer of a value that Tcl holds as an integer between 0 and limit - 1 and has no text
 * for yet, else -1. */
int kemPureSmallInt(Tcl_Obj *v, int limit);

/* The place of a value in the order of an int, long, wideInt or double attribute, as a key
 * compared as an unsigned integer: 1 with *key set for a value that orders by its number, 0 for
 * the empty value (which orders before every other), -1 when the attribute is of another type
 * or the value has no such key. Two values with keys compare as Kem_AttributeValueCompare
 * compares them. */
int kemAttributeOrderKey(const Kem_Attribute *attr, Tcl_Obj *v, uint64_t *key);

/* Whether a value of the attribute is an integer that Tcl holds parsed already (for int, in
 * its range), and which: two such values are equal exactly when their integers are. */
bool kemAttributeKnownInteger(const Kem_Attribute *attr, Tcl_Obj *v, long *out);

/* The hash of an integer value of an int, long or wideInt attribute, as Kem_AttributeHashValue
 * gives it (by numeric value, so that 1 and 01 hash alike). */
inline unsigned kemIntegerHash(Tcl_WideInt w) {
  return kem::mix64(static_cast<uint64_t>(w));
}

/* Whether the attribute is of type int, long or wideInt. */
bool kemAttributeIsInteger(const Kem_Attribute *attr);

/* What the values of a Tuple- or Relation-typed attribute do: the Kem_Attribute* functions of
 * the same names for them. The nested values' unit (kem_nested.cpp), which sits above this one,
 * sets them once when the library is loaded. */
struct KemNestedKinds {
  int (*valueEqual)(const Kem_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2);
  unsigned (*hashValue)(const Kem_Attribute *attr, Tcl_Obj *value);
  Tcl_Obj *(*convertValueToType)(Tcl_Interp *interp, const Kem_Attribute *attr, Tcl_Obj *value,
                                 Kem_ErrorInfo *errorInfo);
  Tcl_Obj *(*valueObj)(Tcl_Interp *interp, const Kem_Attribute *attr, Tcl_Obj *value);
};
void kemAttributeSetNestedKinds(const KemNestedKinds *kinds);

#endif
