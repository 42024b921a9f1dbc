/* kem_relvarconstraint.h: referential constraints between relvars: associations, partitions
 * and correlations. The registry owns them; each relvar a constraint names points to it, once
 * per role. A constraint is created only if the current values satisfy it, and is evaluated at
 * the end of every transaction level that changed one of its relvars. */
#ifndef KEM_RELVARCONSTRAINT_H
#define KEM_RELVARCONSTRAINT_H

#include "kem_relvar.h"

KEM_EXTERN_C_BEGIN

enum { ConstraintAssociation = 0, ConstraintPartition = 1, ConstraintCorrelation = 2 };

typedef struct Kem_Constraint {
  int type;
  char *name; /* fully qualified, stored after the record */
  void *details;
  /* private */
  unsigned stamp;  /* the evaluation that last collected it */
  void *referrers; /* what the library keeps to check changes only (not a copy of a value) */
} Kem_Constraint;

typedef struct Kem_AssociationConstraint {
  Kem_Relvar *referringRelvar;
  int refToCond;
  int refToMult;
  Kem_Relvar *referredToRelvar;
  int refrngCond;
  int refrngMult;
  int refToId;
  Kem_JoinMap *joinMap; /* (referring, referred-to) attribute pairs, by referred-to index */
} Kem_AssociationConstraint;

typedef struct Kem_SubsetReference {
  Kem_Relvar *subRelvar;
  Kem_JoinMap *joinMap; /* (subset, super) attribute pairs, by super index */
} Kem_SubsetReference;

typedef struct Kem_PartitionConstraint {
  Kem_Relvar *superRelvar;
  int superId;
  Kem_PtrVector *subsetReferences;
} Kem_PartitionConstraint;

typedef struct Kem_CorrelationConstraint {
  Kem_Relvar *correlRelvar;
  Kem_Relvar *aRefToRelvar;
  int aCond;
  int aMult;
  int aRefToId;
  Kem_JoinMap *aJoinMap;
  Kem_Relvar *bRefToRelvar;
  int bCond;
  int bMult;
  int bRefToId;
  Kem_JoinMap *bJoinMap;
  int complete;
} Kem_CorrelationConstraint;

/* ---- records ------------------------------------------------------------------------------ */
/* The registry's constraint of that fully qualified name, or null; no error. */
KEM_API Kem_Constraint *Kem_ConstraintFindByName(const char *name, Kem_RelvarInfo *info);
/* Unlinks the constraint from its relvars and frees it (not its registry entry). */
/* Leaves the registry's entry dangling: use Kem_ConstraintDeleteByName. No error. */
KEM_API void Kem_ConstraintDelete(Kem_Constraint *constraint);
/* 1 when found, removed and freed; 0 when absent. No error. */
KEM_API int Kem_ConstraintDeleteByName(const char *name, Kem_RelvarInfo *info);
/* 1 if the current values satisfy the constraint; 0 after appending its violation messages. */
/* No record, no interpreter: messages go to errorMsg (the caller's). */
KEM_API int Kem_RelvarConstraintEval(Kem_Constraint *constraint, Tcl_DString *errorMsg);

/* ---- script-facing --------------------------------------------------------------------------- */
/* objv: the seven words (name, relvar, attrs, mult, relvar, attrs, mult), not counted: the
 * caller checks. The registry owns the constraint; errors into the interpreter. */
KEM_API int Kem_RelvarObjCreateAssoc(Tcl_Interp *interp, Tcl_Obj *const objv[],
                                     Kem_RelvarInfo *info);
/* The registry owns the constraint; errors into the interpreter. */
KEM_API int Kem_RelvarObjCreatePartition(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                                         Kem_RelvarInfo *info);
/* The registry owns the constraint; errors into the interpreter. */
KEM_API int Kem_RelvarObjCreateCorrelation(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[],
                                           Kem_RelvarInfo *info);
/* The registry's constraint, or null with NOTHING reported; resolved as relvar names are. */
KEM_API Kem_Constraint *Kem_RelvarObjFindConstraint(Tcl_Interp *interp, Kem_RelvarInfo *info,
                                                    const char *name);
/* Frees the constraint (commit traces may refuse); errors into the interpreter. */
KEM_API int Kem_RelvarObjConstraintDelete(Tcl_Interp *interp, const char *name,
                                          Kem_RelvarInfo *info);
/* The description as the interpreter's result; errors into it. */
KEM_API int Kem_RelvarObjConstraintInfo(Tcl_Interp *interp, Tcl_Obj *nameObj, Kem_RelvarInfo *info);
/* The matching names as the interpreter's result; always TCL_OK. */
KEM_API int Kem_RelvarObjConstraintNames(Tcl_Interp *interp, const char *pattern,
                                         Kem_RelvarInfo *info);
/* The relvar's constraint names as the interpreter's result; errors into it. */
KEM_API int Kem_RelvarObjConstraintMember(Tcl_Interp *interp, Tcl_Obj *relvarNameObj,
                                          Kem_RelvarInfo *info);
/* The fully qualified name as the interpreter's result; errors into it. */
KEM_API int Kem_RelvarObjConstraintPath(Tcl_Interp *interp, Tcl_Obj *nameObj, Kem_RelvarInfo *info);

KEM_EXTERN_C_END

#endif
