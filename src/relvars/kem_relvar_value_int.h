/* kem_relvar_value_int.h: each relvar's value object (kem_relvar_value.cpp), the bottom of the
 * relvar core: what the other units of the core and those above it use. */
#ifndef KEM_RELVAR_VALUE_INT_H
#define KEM_RELVAR_VALUE_INT_H

#include "kem_relationobj.h"
#include "kem_relvar.h"

/* The relation, read back from the value's text if a script used the value as something else
 * (reported into interp, which may be null, when that fails); holes and positions as they are,
 * no copy. */
Kem_Relation *kemRelvarValue(Tcl_Interp *interp, Kem_Relvar *relvar);
/* The same where the value is known to read back: it is always the relvar's own text. */
Kem_Relation *kemRelvarFetch(Kem_Relvar *relvar);
/* The relvar's value object is new: its variable shows it at the end of the running command
 * (see kemRelvarTakeUnshown). The core never stores into the variable itself, since Tcl would
 * run the variable's own traces in the middle of the change. */
void kemRelvarQueueUnshown(Kem_Relvar *relvar);
/* The next relvar whose variable does not show its value object yet (taken off the list), or
 * null. The mirror unit stores them at the end of every relvar command. */
Kem_Relvar *kemRelvarTakeUnshown(Kem_RelvarInfo *info);
/* The relvar leaves that list (it is being freed). */
void kemRelvarDropUnshown(Kem_Relvar *relvar);

#endif
