/* kem_relvarcmd_constraint.cpp: the relvar subcommands that declare constraints
 * (association, partition, correlation) and the constraint subcommand that deletes, tests for
 * and describes them. */
#include <cstring>

#include "kem_relvarcmd_int.h"
#include "kem_relvarconstraint.h"

namespace {

int usage(Tcl_Interp *interp, int keep, Tcl_Obj *const objv[], const char *text) {
  Tcl_WrongNumArgs(interp, keep, objv, text);
  return TCL_ERROR;
}

}  // namespace

/* relvar association name refrngRelvar refrngAttrList refToSpec refToRelvar refToAttrList
 *   refrngSpec */
int RelvarAssociationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                         Kem_RelvarInfo *info) {
  if (objc != 9)
    return usage(interp, 2, objv,
                 "name refrngRelvar refrngAttrList refToSpec refToRelvar refToAttrList refrngSpec");
  return Kem_RelvarObjCreateAssoc(interp, objv + 2, info);
}

/* relvar partition name super super-attrs sub1 sub1-attrs ?sub2 sub2-attrs ...? */
int RelvarPartitionCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  if (objc < 7 || objc % 2 == 0)
    return usage(interp, 2, objv,
                 "name super super-attrs sub1 sub1-attrs ?sub2 sub2-attrs sub3 sub3-attrs ...?");
  Tcl_ResetResult(interp);
  return Kem_RelvarObjCreatePartition(interp, objc - 2, objv + 2, info);
}

/* relvar correlation ?-complete? name corrRelvar corr-attr-list1 spec1 relvar1 attr-list1
 *   corr-attr-list2 spec2 relvar2 attr-list2 (the words come in this order; the usage text
 *   names them otherwise) */
int RelvarCorrelationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                         Kem_RelvarInfo *info) {
  const char *text =
      "?-complete? name corrRelvar corr-attr-list1 relvar1 attr-list1 spec1 corr-attr-list2 "
      "relvar2 attr-list2 spec2";
  if (objc != 12 && objc != 13) return usage(interp, 2, objv, text);
  bool complete = std::strcmp(Tcl_GetString(objv[2]), "-complete") == 0;
  if (complete && objc != 13) return usage(interp, 2, objv, text);
  return Kem_RelvarObjCreateCorrelation(interp, objc - 2, objv + 2, info);
}

/* relvar constraint delete | exists | info | names | member | path ... */
int RelvarConstraintCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info) {
  static const char *const constraintCmds[] = {"delete", "exists", "info", "names",
                                               "member", "path",   nullptr};
  enum { DELETE, EXISTS, INFO, NAMES, MEMBER, PATH };
  if (objc < 3)
    return usage(interp, 2, objv, "delete | info | names ?args? | member <relvar> | path <name>");
  int sub;
  if (Tcl_GetIndexFromObj(interp, objv[2], constraintCmds, "constraint subcommand", 0, &sub) !=
      TCL_OK)
    return TCL_ERROR;
  switch (sub) {
    case DELETE:
      for (int i = 3; i < objc; ++i)
        if (Kem_RelvarObjConstraintDelete(interp, Tcl_GetString(objv[i]), info) != TCL_OK)
          return TCL_ERROR;
      Tcl_ResetResult(interp);
      return TCL_OK;
    case EXISTS:
      if (objc != 4) return usage(interp, 3, objv, "name");
      Tcl_SetObjResult(interp,
                       Tcl_NewBooleanObj(Kem_RelvarObjFindConstraint(
                                             interp, info, Tcl_GetString(objv[3])) != nullptr));
      return TCL_OK;
    case INFO:
      if (objc != 4) return usage(interp, 3, objv, "name");
      return Kem_RelvarObjConstraintInfo(interp, objv[3], info);
    case NAMES:
      if (objc != 3 && objc != 4) return usage(interp, 3, objv, "?pattern?");
      return Kem_RelvarObjConstraintNames(interp, objc == 4 ? Tcl_GetString(objv[3]) : "*", info);
    case MEMBER:
      if (objc != 4) return usage(interp, 3, objv, "relvarName");
      return Kem_RelvarObjConstraintMember(interp, objv[3], info);
    default:
      if (objc < 4) return usage(interp, 3, objv, "name");
      return Kem_RelvarObjConstraintPath(interp, objv[3], info);
  }
}
