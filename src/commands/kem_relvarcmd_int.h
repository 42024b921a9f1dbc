/* kem_relvarcmd_int.h: what the files of the relvar command share: the usage error, the
 * lookup of a relvar by its name word, the scope of a changing command, and the handlers of
 * the subcommands that live beside kem_relvarcmd.cpp, which dispatches to them. */
#ifndef KEM_RELVARCMD_INT_H
#define KEM_RELVARCMD_INT_H

#include "kem_relvarobj.h"

/* The usage error of a relvar subcommand: Tcl's "wrong # args" message with the text. */
inline int kemRelvarUsage(Tcl_Interp *interp, Tcl_Obj *const objv[], const char *text) {
  Tcl_WrongNumArgs(interp, 2, objv, text);
  return TCL_ERROR;
}

/* The relvar a name word names, or null (reported) (kem_relvarcmd.cpp). The same word in the
 * same namespace names the same relvar until one is registered or removed, so the last
 * resolution is kept (not for a relvar without its variable, which the full lookup gives its
 * variable back when it can). */
Kem_Relvar *kemRelvarCmdFind(Tcl_Interp *interp, Kem_RelvarInfo *info, Tcl_Obj *nameObj);

namespace kem {

/* The scope of one changing command on one relvar. While it is open the relvar counts as busy:
 * a script that the command runs may then change it only by inserting (inside a transaction;
 * outside one, every nested change is refused). */
class ChangeScope final {
 public:
  ChangeScope(Tcl_Interp *interp, Kem_RelvarInfo *info, Kem_Relvar *relvar, int option,
              Tcl_Obj *nameWord, bool inserting = false)
      : interp_(interp), info_(info), relvar_(relvar) {
    if (!Kem_RelvarObjPrepare(interp, relvar)) return;
    if ((relvar->busy > 0 && !inserting) || !Kem_RelvarStartCommand(info, relvar)) {
      Kem_InterpErrorInfoObj(interp, KEM_CMD_RELVAR, option, KEM_ERR_ONGOING_CMD, nameWord);
      return;
    }
    ++relvar->busy;
    open_ = true;
  }
  ChangeScope(const ChangeScope &) = delete;
  ChangeScope &operator=(const ChangeScope &) = delete;
  ~ChangeScope() {
    if (open_) end(true);
  }
  bool open() const { return open_; }
  /* The relation, fetched again after scripts and made private for the next change. */
  Kem_Relation *relation() { return Kem_RelvarObjPrepare(interp_, relvar_); }
  /* Closes the scope: TCL_OK, or TCL_ERROR when the command failed or a constraint is
   * violated (the violation messages are then the result). */
  int end(bool failed) {
    open_ = false;
    --relvar_->busy;
    if (Tcl_InterpDeleted(interp_)) failed = true;
    return Kem_RelvarObjEndCmd(interp_, info_, failed);
  }

 private:
  Tcl_Interp *interp_;
  Kem_RelvarInfo *info_;
  Kem_Relvar *relvar_;
  bool open_ = false;
};

}  // namespace kem

/* kem_relvarcmd_tuples.cpp */
int RelvarInsertCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarDeleteCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarDeleteOneCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarUpdateCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarUpdateOneCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarUpdatePerCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);

/* kem_relvarcmd_constraint.cpp */
int RelvarAssociationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarPartitionCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarCorrelationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarConstraintCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);

/* kem_relvarcmd_trace.cpp */
int RelvarTraceCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);

#endif
