/* kem_relvarobj_int.h: what the script-facing relvar unit offers the command handlers and does
 * not export. */
#ifndef KEM_RELVAROBJ_INT_H
#define KEM_RELVAROBJ_INT_H

#include <string>

#include "kem_relvarobj.h"

/* Kem_RelvarObjInsertTuple without the value object, for a relvar without insert traces and a
 * name-value list that gives every attribute once: the tuple inserted, with a reference for the
 * caller. Null with *failed clear when the list is of another kind (nothing done: the general
 * path reads it and reports what is wrong); null with *failed set once the failure is reported. */
Kem_Tuple *kemRelvarInsertWhole(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *nameValueObj,
                                Kem_ErrorInfo *errorInfo, bool *failed);

/* Names as scripts write them: the fully qualified name a name resolves to (absolute names as
 * written, normalised; others in the current namespace), and the name to try next in a lookup
 * (in the global namespace; empty when there is none). */
std::string kemRelvarQualifiedName(Tcl_Interp *interp, const char *name);
std::string kemRelvarFallbackName(Tcl_Interp *interp, const char *name);

#endif
