/* kem_relvar_int.h: the registry unit of the relvar core, as the other units of the core and
 * those above it use it: the hooks by which the units above take part in the core's events, what
 * the registry keeps for the commands, and the value object's fetching, privacy and showing. The
 * core calls nothing above it: what it needs from above is a hook. */
#ifndef KEM_RELVAR_INT_H
#define KEM_RELVAR_INT_H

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
/* The relvar's value object is new: its variable shows it at the end of the running command
 * (see kemRelvarTakeUnshown). The core never stores into the variable itself, since Tcl would
 * run the variable's own traces in the middle of the change. */
void kemRelvarQueueUnshown(Kem_Relvar *relvar);
/* The next relvar whose variable does not show its value object yet (taken off the list), or
 * null. The mirror unit stores them at the end of every relvar command. */
Kem_Relvar *kemRelvarTakeUnshown(Kem_RelvarInfo *info);

#endif
