/* kem_nested.h: the values of Tuple- and Relation-typed attributes: equality, hash, conversion
 * of a script value to the attribute's type and the value's text for scripts. The attribute
 * unit hands these two kinds here; this unit sits above the Tuple and Relation object types,
 * which it needs. Not installed. */
#ifndef KEM_NESTED_H
#define KEM_NESTED_H

#include <tcl.h>

#include "kem_attribute.h"

/* The Kem_Attribute* functions of the same names, for a nested attribute (Tuple_Type or
 * Relation_Type). */
int kemNestedValueEqual(const Kem_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2);
unsigned kemNestedHashValue(const Kem_Attribute *attr, Tcl_Obj *value);
Tcl_Obj *kemNestedConvertValueToType(Tcl_Interp *interp, const Kem_Attribute *attr, Tcl_Obj *value,
                                     Kem_ErrorInfo *errorInfo);
Tcl_Obj *kemNestedValueObj(Tcl_Interp *interp, const Kem_Attribute *attr, Tcl_Obj *value);

#endif
