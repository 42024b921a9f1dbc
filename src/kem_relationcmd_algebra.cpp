/* kem_relationcmd_algebra.cpp: placeholder handlers until the family is written. */
#include "kem_relationcmd_int.h"

// Forwards each algebra subcommand to kemNotAvailable and hands the int it returns back to the
// caller as the handler's own result. The handlers read no operand, convert no word to a relation
// and share no state, so they do not depend on one another or on any order of calls.
// KEM_RELATION_HANDLER supplies the signature, including the names interp, objc and objv that the
// bodies use.
KEM_RELATION_HANDLER(RelationComposeCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationDivideCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationEliminateCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationGroupCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationIntersectCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationIsCmd) { (void)objc; return kemNotAvailable(interp, objv); }
// The cast to void only keeps the compiler quiet about an unused parameter, since kemNotAvailable
// takes no word count.
KEM_RELATION_HANDLER(RelationJoinCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationMinusCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationProjectCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationRankCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationRenameCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationSemijoinCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationSemiminusCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationTagCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationTcloseCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationTimesCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationUngroupCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationUnionCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationUnwrapCmd) { (void)objc; return kemNotAvailable(interp, objv); }
// Defined at global scope, as its prototype is; inside namespace kem it would be another function.
KEM_RELATION_HANDLER(RelationWrapCmd) { (void)objc; return kemNotAvailable(interp, objv); }
