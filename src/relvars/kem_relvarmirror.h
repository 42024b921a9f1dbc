/* kem_relvarmirror.h: the mirror variable of each relvar: the Tcl variable of the relvar's
 * name that holds its value object, and the guard on it. Not installed.
 *
 * The rule. The library stores into a mirror variable, or unsets it, only where no change is
 * half done: when the relvar is made, when it gets its variable back, and at the end of a relvar
 * command that gave the relvar a new value object; and it unsets it only when the relvar goes.
 * Tcl then runs the scripts of the variable's own traces; they run with relvars locked
 * (Kem_RelvarInfo.locked): the relvar command refuses every subcommand that would change a
 * relvar, a constraint, a trace or a transaction, so those scripts can only read. A trace that
 * unsets the variable or stores something else into it is undone: the variable holds the
 * relvar's value and its guard whenever the library is done with it. */
#ifndef KEM_RELVARMIRROR_H
#define KEM_RELVARMIRROR_H

#include "kem_relvar.h"

/* Sets the registry's hooks of this unit. */
void kemRelvarMirrorAttach(Kem_RelvarInfo *info);
/* Gives a new relvar its variable: TCL_ERROR with Tcl's message when the variable cannot be
 * set (an array of that name, say). */
int kemRelvarMirrorCreate(Tcl_Interp *interp, Kem_Relvar *relvar);
/* Stores the value object of every relvar whose variable does not show it yet. */
void kemRelvarMirrorShowAll(Kem_RelvarInfo *info);
/* A relvar whose namespace was deleted gets its variable back once the namespace exists
 * again. */
void kemRelvarMirrorRevive(Tcl_Interp *interp, Kem_Relvar *relvar);
/* Removes the guard and unsets the variable of a relvar that is going. */
void kemRelvarMirrorRemove(Tcl_Interp *interp, Kem_Relvar *relvar);

#endif
