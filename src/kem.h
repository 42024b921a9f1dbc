/* kem.h: the umbrella header for extensions that build and inspect the library's tuples and
 * relations directly, and the package's entry points. */
#ifndef KEM_H
#define KEM_H

#include "kem_attribute.h"
#include "kem_joinmap.h"
#include "kem_relation.h"
#include "kem_relationcmd.h"
#include "kem_relationobj.h"
#include "kem_relvar.h"
#include "kem_relvarcmd.h"
#include "kem_relvarconstraint.h"
#include "kem_relvarobj.h"
#include "kem_relvartrace.h"
#include "kem_tuple.h"
#include "kem_tuplecmd.h"
#include "kem_tupleheading.h"
#include "kem_tupleobj.h"
#include "kem_utils.h"
#include "kem_vector.h"

#define KEM_PACKAGE_NAME "kem"
#define KEM_PACKAGE_VERSION "0.9.0"

KEM_EXTERN_C_BEGIN
KEM_API int Kem_Init(Tcl_Interp *interp);
KEM_API int Kem_SafeInit(Tcl_Interp *interp);
KEM_API int Kem_Unload(Tcl_Interp *interp, int flags);
KEM_API int Kem_SafeUnload(Tcl_Interp *interp, int flags);
KEM_EXTERN_C_END

#endif
