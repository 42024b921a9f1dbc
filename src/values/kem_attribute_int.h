/* kem_attribute_int.h: what the attribute unit offers the rest of the library and does not
 * export. */
#ifndef KEM_ATTRIBUTE_INT_H
#define KEM_ATTRIBUTE_INT_H

#include <tcl.h>

#include "kem_attribute.h"

/* The integer of a value that Tcl holds as an integer between 0 and limit - 1 and has no text
 * for yet, else -1. */
int kemPureSmallInt(Tcl_Obj *v, int limit);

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
