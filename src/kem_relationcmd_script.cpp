/* kem_relationcmd_script.cpp: placeholder handlers until the family is written. */
#include "kem_relationcmd_int.h"

// Routes the per-tuple script subcommands straight to kemNotAvailable; the handlers evaluate no
// script and set no variable themselves, so they take no TupleSnapshot.
KEM_RELATION_HANDLER(RelationForeachCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationRestrictCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationRestrictWithCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationUpdateCmd) { (void)objc; return kemNotAvailable(interp, objv); }
