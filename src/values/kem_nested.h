/* kem_nested.h: the values of Tuple- and Relation-typed attributes: equality, hash, conversion
 * of a script value to the attribute's type and the value's text for scripts. The attribute
 * unit hands these two kinds here; this unit sits above the Tuple and Relation object types,
 * which it needs. Not installed. */
#ifndef KEM_NESTED_H
#define KEM_NESTED_H

#include <tcl.h>

#include "kem_attribute.h"
#include "kem_tuple.h"

/* The Kem_Attribute* functions of the same names, for a nested attribute (Tuple_Type or
 * Relation_Type). */
int kemNestedValueEqual(const Kem_Attribute *attr, Tcl_Obj *v1, Tcl_Obj *v2);
unsigned kemNestedHashValue(const Kem_Attribute *attr, Tcl_Obj *value);
Tcl_Obj *kemNestedConvertValueToType(Tcl_Interp *interp, const Kem_Attribute *attr, Tcl_Obj *value,
                                     Kem_ErrorInfo *errorInfo);
Tcl_Obj *kemNestedValueObj(Tcl_Interp *interp, const Kem_Attribute *attr, Tcl_Obj *value);
/* What a command hands to scripts for a value of attribute attr: the value itself, or, for a
 * nested value whose heading lists attributes in another order at some depth, a copy in the
 * attribute's order at every depth (a new object that nobody holds yet). */
Tcl_Obj *kemNestedValueForScript(const Kem_Attribute *attr, Tcl_Obj *value);
/* The tuple with its nested values so aligned: the tuple itself when all are, else a new tuple
 * with no reference held. */
Kem_Tuple *kemNestedTupleForScript(Kem_Tuple *tuple);

#endif
