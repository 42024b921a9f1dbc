/* kem_utils_int.h: what the error unit offers the rest of the library and does not export. */
#ifndef KEM_UTILS_INT_H
#define KEM_UTILS_INT_H

#include "kem_utils.h"

/* Records the error (code and detail) in errorInfo and makes it the interpreter's result and
 * errorCode, as Kem_ErrorInfoSetError and Kem_InterpSetError do in turn; TCL_ERROR. */
int kemReportError(Tcl_Interp *interp, Kem_ErrorInfo *errorInfo, int code, const char *detail);
int kemReportErrorObj(Tcl_Interp *interp, Kem_ErrorInfo *errorInfo, int code, Tcl_Obj *detail);

#endif
