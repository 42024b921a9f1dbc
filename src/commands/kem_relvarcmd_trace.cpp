/* kem_relvarcmd_trace.cpp: the relvar trace subcommand, which adds, removes and lists the
 * traces of a relvar, of transactions and of commits. */
#include "kem_relvarcmd_int.h"
#include "kem_relvarobj.h"
#include "kem_relvartrace.h"

/* relvar trace option type ?arg arg ...? */
int RelvarTraceCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  // Tcl_GetIndexFromObj may cache a table's address in the word it looks up, so both tables must
  // outlive the call, hence static; the null entry ends each.
  static const char *const traceOptions[] = {"add", "remove", "info", nullptr};
  static const char *const traceTypes[] = {"variable", "transaction", "commit", nullptr};
  // The values are positions in the tables above, so words and enumerators must keep the same
  // order.
  enum { ADD, REMOVE, INFO };
  enum { VARIABLE, TRANSACTION, COMMIT };
  // Indexed by option, as are the two tables below, so the entries stand in the order add, remove,
  // info.
  static const char *const variableUsage[] = {"add variable relvarName ops cmdPrefix",
                                              "remove variable relvarName ops cmdPrefix",
                                              "info variable relvarName"};
  static const char *const transactionUsage[] = {
      "add transaction cmdPrefix", "remove transaction cmdPrefix", "info transaction"};
  static const char *const commitUsage[] = {"add commit cmdPrefix", "remove commit cmdPrefix",
                                            "info commit"};
  // The shortest form, "relvar trace info transaction", has four words; this check also makes
  // objv[2] and objv[3] readable below.
  if (objc < 4) {
    Tcl_WrongNumArgs(interp, 2, objv, "option type ?arg arg ...?");
    return TCL_ERROR;
  }
  int option, type;
  // Flags of 0 let a unique abbreviation through, such as "trans" for transaction; on a mismatch
  // Tcl leaves the message in interp.
  if (Tcl_GetIndexFromObj(interp, objv[2], traceOptions, "trace option", 0, &option) != TCL_OK ||
      Tcl_GetIndexFromObj(interp, objv[3], traceTypes, "trace type", 0, &type) != TCL_OK)
    return TCL_ERROR;

  if (type == VARIABLE) {
    if (objc < 5) {
      // The 2 keeps only "relvar trace" from the words given, so the usage text repeats option and
      // type.
      Tcl_WrongNumArgs(interp, 2, objv, variableUsage[option]);
      return TCL_ERROR;
    }
    /* the relvar is looked for before the count of the option's words is checked */
    Kem_Relvar *relvar = Kem_RelvarObjFindRelvar(interp, info, Tcl_GetString(objv[4]));
    if (!relvar) return TCL_ERROR;
    // "relvar trace add variable R ops prefix" makes seven words: ops is objv[5], the prefix
    // objv[6].
    if (option == ADD && objc == 7)
      return Kem_RelvarObjTraceVarAdd(interp, relvar, objv[5], objv[6]);
    if (option == REMOVE && objc == 7)
      return Kem_RelvarObjTraceVarRemove(interp, relvar, objv[5], objv[6]);
    if (option == INFO && objc == 5) return Kem_RelvarObjTraceVarInfo(interp, relvar);
    Tcl_WrongNumArgs(interp, 2, objv, variableUsage[option]);
    return TCL_ERROR;
  }

  // No relvar is named here, so the prefix moves up to objv[4] and info takes exactly four words.
  if (type == COMMIT) {
    if (option == ADD && objc == 5) return Kem_RelvarObjTraceCommitAdd(interp, info, objv[4]);
    if (option == REMOVE && objc == 5) return Kem_RelvarObjTraceCommitRemove(interp, info, objv[4]);
    if (option == INFO && objc == 4) return Kem_RelvarObjTraceCommitInfo(interp, info);
    Tcl_WrongNumArgs(interp, 2, objv, commitUsage[option]);
    return TCL_ERROR;
  }

  // Only TRANSACTION is left, since the lookup accepts just three types.
  if (option == ADD && objc == 5) return Kem_RelvarObjTraceEvalAdd(interp, info, objv[4]);
  if (option == REMOVE && objc == 5) return Kem_RelvarObjTraceEvalRemove(interp, info, objv[4]);
  if (option == INFO && objc == 4) return Kem_RelvarObjTraceEvalInfo(interp, info);
  Tcl_WrongNumArgs(interp, 2, objv, transactionUsage[option]);
  return TCL_ERROR;
}
