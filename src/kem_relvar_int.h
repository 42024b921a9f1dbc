/* kem_relvar_int.h: what the relvar units share and do not export: the undo-log record, the
 * hooks by which the core reaches constraints and traces, and the registry's view of the
 * mirror variables. */
#ifndef KEM_RELVAR_INT_H
#define KEM_RELVAR_INT_H

#include <string>
#include <utility>
#include <vector>

#include "kem_relationobj.h"
#include "kem_relvar.h"
#include "kem_relvartrace.h"
#include "kem_textform.h"
#include "kem_tupleobj.h"

/* One level's undo information for one relvar (kem_relvar.cpp). */
struct KemUndoLog;

Kem_RelvarTransaction *kemRelvarInnermost(const Kem_RelvarInfo *info);
/* Kem_RelvarObjInsertTuple without the value object, for a relvar without insert traces and a
 * name-value list that gives every attribute once: the tuple inserted, with a reference for the
 * caller. Null with *failed clear when the list is of another kind (nothing done: the general
 * path reads it and reports what is wrong); null with *failed set once the failure is reported. */
Kem_Tuple *kemRelvarInsertWhole(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *nameValueObj,
                                Kem_ErrorInfo *errorInfo, bool *failed);
/* The tuple's values that are small integers with no text yet, replaced by the registry's
 * shared object for each (the same value: an object Tcl made from the integer alone). A loop
 * of inserts makes one such object per tuple; sharing them keeps far fewer objects alive. */
void kemRelvarShareSmallInts(Kem_RelvarInfo *info, Kem_Tuple *tuple);
/* The integer of a value that Tcl holds as an integer between 0 and limit - 1 and has no text
 * for yet, else -1 (kem_attribute.cpp). */
int kemPureSmallInt(Tcl_Obj *v, int limit);
/* Drops the registry's memory of the last name resolved (see Kem_RelvarInfo). */
void kemRelvarForgetLastName(Kem_RelvarInfo *info);
/* A relvar command returns (it counted itself in info->depth): the registry is freed here when
 * the interpreter let go of it meanwhile. */
void kemRelvarCommandEnded(Kem_RelvarInfo *info);
/* The position of the tuple whose values on identifier idNum equal tuple's values at attrs
 * (attributes of the same types, in the identifier's order), or -1. */
int kemRelvarIdTarget(const Kem_Relvar *relvar, int idNum, const Kem_Tuple *tuple,
                      const Kem_IntVector *attrs);
/* The relation was rebuilt from the value's text after a script changed the value's form. */
void kemRelvarRelationRebuilt(Kem_Relvar *relvar);
int kemRelvarHoles(const Kem_Relvar *relvar);
/* The identifier whose attribute set is the n attribute indices at attrs (any order: they are
 * sorted in place), or -1. */
int kemRelvarIdentifierOf(const Kem_Relvar *relvar, int *attrs, int n);
/* Kem_RelvarFindTuple, trying first the position where the tuple stood: scripts run since may
 * have moved it (closing up holes) or taken it away. */
int kemRelvarFindTupleAt(Kem_Relvar *relvar, Kem_Tuple *tuple, int position);
/* A tuple and the position where it was last seen in a relvar (-1: not known). */
struct KemSeenTuple {
  Kem_Tuple *tuple;
  int seenAt;
};
/* Kem_RelvarFindTuple for each of count tuples, in turn: the positions found are appended to
 * out (tuples not held are left out). The position where a tuple was seen is tried before the
 * identifier index. */
void kemRelvarFindTuples(Kem_Relvar *relvar, const KemSeenTuple *tuples, size_t count,
                         std::vector<int> &out);
/* Kem_RelvarDeleteTuple for each position in turn (positions of tuples, each once), as one
 * change when they are many. */
void kemRelvarDeleteTuples(Kem_Relvar *relvar, const std::vector<int> &positions);
/* The tuples that the level added to (+1) and removed from (-1) the relvar, in the order of the
 * changes; false (the list incomplete) when the level replaced the whole value. */
bool kemRelvarLevelChanges(const Kem_Relvar *relvar, const Kem_RelvarTransaction *level,
                           std::vector<std::pair<Kem_Tuple *, int>> &changes);

/* Constraints (kem_relvarconstraint.cpp) and traces (kem_relvartrace.cpp): the number of violated
 * constraints among those of the level's relvars, their messages appended to errorMsg; releasing
 * what a relvar or the registry holds of them. */
int kemRelvarEvalConstraints(Kem_RelvarInfo *info, Kem_RelvarTransaction *level, bool outermost,
                             Tcl_DString *errorMsg);
/* The outermost level ends well: the constraints bring what they keep of the values up to
 * date with the level's changes. */
void kemRelvarConstraintsCommitted(Kem_RelvarInfo *info, Kem_RelvarTransaction *level);
void kemRelvarFreeTraces(Kem_Relvar *relvar);
void kemRelvarFreeConstraints(Kem_RelvarInfo *info);
void kemRelvarFreeEvalTraces(Kem_RelvarInfo *info);
/* Lets go of the words that the registry keeps for variable traces. */
void kemRelvarFreeTraceWords(Kem_RelvarInfo *info);

/* Whether any variable trace of the relvar watches the operation (KEM_RELVAR_TRACE_...):
 * without one, commands skip building the values that traces would see. */
bool kemRelvarTraced(const Kem_Relvar *relvar, int operation);

/* Traces run at each change: each filter returns the value to go on with (the one given when
 * no trace replaces it), carrying one reference that belongs to the caller, or null after
 * reporting a trace's error. Unset and transaction traces ignore their callbacks' failures and
 * leave the interpreter's result and error state as they found them. */
Tcl_Obj *kemRelvarInsertTraces(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *tupleObj);
int kemRelvarDeleteTraces(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *tupleObj);
Tcl_Obj *kemRelvarUpdateTraces(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *oldObj,
                               Tcl_Obj *newObj);
Tcl_Obj *kemRelvarSetTraces(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *relationObj);
void kemRelvarUnsetTraces(Tcl_Interp *interp, Kem_Relvar *relvar);
/* Transaction traces, op "begin" or "end", level the number of open explicit levels. */
int kemRelvarEvalTraces(Tcl_Interp *interp, Kem_RelvarInfo *info, const char *op, int level);

/* relvar trace option type ?arg arg ...? (kem_relvartrace.cpp) */
int kemRelvarTraceCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);

/* The value object read back as a relation if a script changed its form, and private to the
 * relvar and its variable (kem_relvarobj.cpp), before the core changes it in place. */
void kemRelvarMakePrivate(Kem_Relvar *relvar);
/* The relation, read back from the value's text if a script changed its form; holes and
 * positions as they are, no copy. */
Kem_Relation *kemRelvarFetch(Kem_Relvar *relvar);

/* The constraint subcommands (kem_relvarcmd_constraint.cpp). */
int RelvarAssociationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarPartitionCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarCorrelationCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);
int RelvarConstraintCmd(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], Kem_RelvarInfo *info);

/* Names as scripts write them (kem_relvarobj.cpp): the fully qualified name a name resolves to
 * (absolute names as written, normalised; others in the current namespace), and the name to
 * try next in a lookup (in the global namespace; empty when there is none). */
std::string kemRelvarQualifiedName(Tcl_Interp *interp, const char *name);
std::string kemRelvarFallbackName(Tcl_Interp *interp, const char *name);

/* Stores the relvar's value object into its variable (kem_relvarobj.cpp), after the core made
 * another object its value. */
void kemRelvarStoreValueObj(Kem_Relvar *relvar);

/* Mirror variables (kem_relvarobj.cpp): removes the guard and the variable of every relvar,
 * when the library leaves a live interpreter. */
void kemRelvarDetachAll(Tcl_Interp *interp, Kem_RelvarInfo *info);

#endif
