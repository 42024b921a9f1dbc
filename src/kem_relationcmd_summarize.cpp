/* kem_relationcmd_summarize.cpp: placeholder handlers until the family is written. */
#include "kem_relationcmd_int.h"

KEM_RELATION_HANDLER(RelationExtendCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationSummarizeCmd) { (void)objc; return kemNotAvailable(interp, objv); }
KEM_RELATION_HANDLER(RelationSummarizebyCmd) { (void)objc; return kemNotAvailable(interp, objv); }
