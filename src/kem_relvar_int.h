/* kem_relvar_int.h: what the relvar core offers the units above it and does not export: the
 * hooks by which those units take part in the core's events, the value object's fetching and
 * privacy, the list of relvars whose variables must show a new value object, and the finer
 * tuple operations. The core calls nothing above it: what it needs from above is a hook. */
#ifndef KEM_RELVAR_INT_H
#define KEM_RELVAR_INT_H

#include <utility>
#include <vector>

#include "kem_relationobj.h"
#include "kem_relvar.h"

/* ---- hooks ---------------------------------------------------------------------------------
 * Set by the units above the core when the registry is made (each sets its own), called by the
 * core at its events; a hook left null is skipped. None of them may run a script: the core
 * calls them in the middle of its own work. */
struct KemRelvarHooks {
  /* Constraints. A level ends that has not failed: the number of violated constraints among
   * those that name a relvar the level changed, their messages appended to errorMsg (null: no
   * messages wanted). May not change a relvar. A violation fails the level. */
  int (*checkLevel)(Kem_RelvarInfo *info, Kem_RelvarTransaction *level, bool outermost,
                    Tcl_DString *errorMsg);
  /* The outermost level has ended well: what the constraints keep of the values catches up
   * with its changes. Cannot fail. */
  void (*committed)(Kem_RelvarInfo *info, Kem_RelvarTransaction *level);
  /* The registry is being freed, after its relvars: every constraint goes. */
  void (*freeConstraints)(Kem_RelvarInfo *info);
  /* Traces. A relvar is being freed: its variable traces go; the registry is being freed: its
   * transaction traces and what it keeps for traces go. */
  void (*freeTraces)(Kem_Relvar *relvar);
  void (*freeRegistryTraces)(Kem_RelvarInfo *info);
  /* The mirror variable. A relvar is being freed: its variable's guard must no longer reach
   * it. The library leaves a live interpreter: every relvar's variable goes (this one may run
   * the scripts of the variables' own unset traces, with relvars locked). */
  void (*relvarFreed)(Kem_Relvar *relvar);
  void (*detachAll)(Kem_RelvarInfo *info);
};

/* ---- the registry ---------------------------------------------------------------------------- */
/* The innermost open level, or null. */
Kem_RelvarTransaction *kemRelvarInnermost(const Kem_RelvarInfo *info);
/* The tuple's values that are small integers with no text yet, replaced by the registry's
 * shared object for each (the same value: an object Tcl made from the integer alone). A loop
 * of inserts makes one such object per tuple; sharing them keeps far fewer objects alive. */
void kemRelvarShareSmallInts(Kem_RelvarInfo *info, Kem_Tuple *tuple);
/* Drops the registry's memory of the last name resolved (see Kem_RelvarInfo). */
void kemRelvarForgetLastName(Kem_RelvarInfo *info);
/* A relvar command returns (it counted itself in info->depth): the registry is freed here when
 * the interpreter let go of it meanwhile. */
void kemRelvarCommandEnded(Kem_RelvarInfo *info);

/* ---- the value object ----------------------------------------------------------------------- */
/* The relation, read back from the value's text if a script used the value as something else
 * (reported into interp, which may be null, when that fails); holes and positions as they are,
 * no copy. */
Kem_Relation *kemRelvarValue(Tcl_Interp *interp, Kem_Relvar *relvar);
/* The same where the value is known to read back: it is always the relvar's own text. */
Kem_Relation *kemRelvarFetch(Kem_Relvar *relvar);
/* The relation for an in-place change: fetched as above and private to the relvar and its
 * variable. When someone else holds the value object, the relvar goes on with a new one (a
 * shallow copy), which its variable shows at the end of the command. Null after reporting. */
Kem_Relation *kemRelvarPrepare(Tcl_Interp *interp, Kem_Relvar *relvar);
/* The next relvar whose variable does not show its value object yet (taken off the list), or
 * null. The mirror unit stores them at the end of every relvar command. */
Kem_Relvar *kemRelvarTakeUnshown(Kem_RelvarInfo *info);

/* ---- identifiers and tuples ----------------------------------------------------------------- */
/* The position of the tuple whose values on identifier idNum equal tuple's values at attrs
 * (attributes of the same types, in the identifier's order), or -1. */
int kemRelvarIdTarget(const Kem_Relvar *relvar, int idNum, const Kem_Tuple *tuple,
                      const Kem_IntVector *attrs);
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

/* ---- levels ------------------------------------------------------------------------------------ */
/* The tuples that the level added to (+1) and removed from (-1) the relvar, in the order of the
 * changes; false (the list incomplete) when the level replaced the whole value. */
bool kemRelvarLevelChanges(const Kem_Relvar *relvar, const Kem_RelvarTransaction *level,
                           std::vector<std::pair<Kem_Tuple *, int>> &changes);

#endif
