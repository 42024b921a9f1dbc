/* kem_attribute_int.h: what the attribute unit offers the rest of the library and does not
 * export. */
#ifndef KEM_ATTRIBUTE_INT_H
#define KEM_ATTRIBUTE_INT_H

#include <tcl.h>

/* The integer of a value that Tcl holds as an integer between 0 and limit - 1 and has no text
 * for yet, else -1. */
int kemPureSmallInt(Tcl_Obj *v, int limit);

#endif
