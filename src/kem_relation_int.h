/* kem_relation_int.h: what the relation operator units share and do not export. */
#ifndef KEM_RELATION_INT_H
#define KEM_RELATION_INT_H

#include "kem_relation.h"

/* Keys a projection of tuples; each entry's value is the vector of offsets of all the tuples
 * that share the key, ascending. */
extern const Tcl_HashKeyType tupleAttrHashMultiType;

#endif
