/* kem_relvar_hooks.h: the hooks by which the units above the relvar core take part in its
 * events. The core calls nothing above it: what it needs from above is a hook. */
#ifndef KEM_RELVAR_HOOKS_H
#define KEM_RELVAR_HOOKS_H

#include "kem_relvar.h"

/* ---- hooks ---------------------------------------------------------------------------------
 * Set by the units above the core when the registry is made (each sets its own), called by the
 * core at its events; a hook left null is skipped. None of them but commit may run a script:
 * the core calls them in the middle of its own work. */
struct KemRelvarHooks {
  /* Constraints. A level ends that has not failed: the number of violated constraints among
   * those that name a relvar the level changed, their messages appended to errorMsg (null: no
   * messages wanted). May not change a relvar. A violation fails the level. */
  int (*checkLevel)(Kem_RelvarInfo *info, Kem_RelvarTransaction *level, bool outermost,
                    Tcl_DString *errorMsg);
  /* Commit traces. The outermost level has ended well and its constraints hold: 1 to let it
   * commit, 0 to refuse it (the reason left in the interpreter; the level is then rolled
   * back). The one hook that runs scripts: it locks the relvars while they run. */
  int (*commit)(Kem_RelvarInfo *info, Kem_RelvarTransaction *level);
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

#endif
