/* kem_command.cpp: the count of running commands, per-tuple expressions, and the answer of a
 * subcommand that is not available. */
#include "kem_command.h"

#include <atomic>

static std::atomic<long> runningCommands{0};

void kemCountRunning(int delta) {
  runningCommands += delta;
}
long kemRunningCommands(void) {
  return runningCommands.load();
}

/* ---- expressions -------------------------------------------------------------------------- */

int kemStrayCode(Tcl_Interp *interp, int code) {
  if (code == TCL_OK || code == TCL_ERROR) return code;
  if (code == TCL_BREAK)
    Tcl_SetObjResult(interp, Tcl_NewStringObj("invoked \"break\" outside of a loop", -1));
  else if (code == TCL_CONTINUE)
    Tcl_SetObjResult(interp, Tcl_NewStringObj("invoked \"continue\" outside of a loop", -1));
  else
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("command returned bad code: %d", code));
  Tcl_SetErrorCode(interp, "TCL", "RESULT", "UNEXPECTED", (char *)nullptr);
  return TCL_ERROR;
}

int kemExprBoolean(Tcl_Interp *interp, Tcl_Obj *expr, int *result) {
  return kemStrayCode(interp, Tcl_ExprBooleanObj(interp, expr, result));
}

int kemExprObj(Tcl_Interp *interp, Tcl_Obj *expr, Tcl_Obj **result) {
  /* Tcl sets *result only when the evaluation succeeds */
  return kemStrayCode(interp, Tcl_ExprObj(interp, expr, result));
}
