/* kem_relationcmd_build.cpp: placeholder handlers until the family is written. */
#include "kem_relationcmd_int.h"

// Gives the building and inspecting subcommands one common outcome: each passes the interpreter
// and its words to kemNotAvailable and returns the int that comes back. The word count is not
// checked here, so a call with too few words takes the same path as a well-formed one. The
// handlers allocate nothing and take no references of their own, so they have nothing to release
// on return.
KEM_RELATION_HANDLER(RelationArrayCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationAssignCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationAttributesCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationBodyCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationCardinalityCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationCreateCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationDegreeCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationDictCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationEmptyofCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationExtractCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationHeadingCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationInsertCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationIsemptyCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationIsnotemptyCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationListCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationTableCmd) { (void)objc; return kemNotAvailable(interp, objv); }
// The signature is that of kem::RelationHandler, so a pointer to this function fits that type
// without a cast.
KEM_RELATION_HANDLER(RelationTupleCmd) { (void)objc; return kemNotAvailable(interp, objv); }
