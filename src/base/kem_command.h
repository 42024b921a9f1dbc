/* kem_command.h: what the three ensemble commands share: the lookup of a subcommand in a table,
 * the count of library commands now running, the evaluation of per-tuple expressions, and the
 * answer of a subcommand that is not part of this build. Not installed. */
#ifndef KEM_COMMAND_H
#define KEM_COMMAND_H

#include <tcl.h>

/* ---- command dispatch ------------------------------------------------------------------------
 * The three ensembles look up their second word in a table of {name, handler} rows, sorted by
 * name and ended by a null name; Tcl's lookup accepts unique abbreviations and lists the names
 * in table order when it refuses a word. */
template <typename Row>
int kemLookupSubcommand(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], const Row *table,
                        int *index) {
  if (objc < 2) {
    Tcl_WrongNumArgs(interp, 1, objv, "subcommand ?arg? ...");
    return TCL_ERROR;
  }
  return Tcl_GetIndexFromObjStruct(interp, objv[1], table, sizeof(Row), "subcommand", 0, index);
}

/* Library commands now running (in any interpreter): the library must not be unloaded under
 * one. A guard counts one for its scope. */
void kemCountRunning(int delta);
long kemRunningCommands(void);
class RunningCommand final {
 public:
  RunningCommand() { kemCountRunning(1); }
  RunningCommand(const RunningCommand &) = delete;
  RunningCommand &operator=(const RunningCommand &) = delete;
  ~RunningCommand() { kemCountRunning(-1); }
};

/* The tuple and relation commands this library made in the interpreter, wherever they now
 * live; null once deleted. */
Tcl_Command kemTupleCommand(Tcl_Interp *interp);
Tcl_Command kemRelationCommand(Tcl_Interp *interp);

/* Expressions that a command evaluates per tuple or per group. A code other than OK or ERROR
 * (an expression holding [break], [continue], [return] or an application code) cannot stand
 * for a value: it becomes an error with the message Tcl gives for a stray code. */
int kemExprBoolean(Tcl_Interp *interp, Tcl_Obj *expr, int *result);
/* A completion code as a script's value: OK and ERROR as they are, any other code an error with
 * the message Tcl gives for a stray code. */
int kemStrayCode(Tcl_Interp *interp, int code);
/* As Tcl_ExprObj: on success *result comes with a reference for the caller. */
int kemExprObj(Tcl_Interp *interp, Tcl_Obj *expr, Tcl_Obj **result);

#endif
