/* kem_relvartrace.h: traces on relvars and on transactions. A variable trace is a command
 * prefix that runs when its relvar changes by one of the operations it watches; insert, update
 * and set traces are also filters whose results replace the value about to be stored. A
 * transaction trace runs when a transaction level begins or ends; a commit trace when a change
 * becomes final, and may refuse it (see kemRelvarCommitTraces). Lists run newest first. */
#ifndef KEM_RELVARTRACE_H
#define KEM_RELVARTRACE_H

#include "kem_relvar.h"

KEM_EXTERN_C_BEGIN

/* The operation bits of a variable trace, and the bit of a transaction trace. */
enum {
  KEM_RELVAR_TRACE_DELETE = 1,
  KEM_RELVAR_TRACE_INSERT = 2,
  KEM_RELVAR_TRACE_SET = 4,
  KEM_RELVAR_TRACE_UNSET = 8,
  KEM_RELVAR_TRACE_UPDATE = 16,
  KEM_RELVAR_TRACE_EVAL = 32,
  KEM_RELVAR_TRACE_COMMIT = 64
};

/* One trace: the lists are Kem_Relvar.traces and Kem_RelvarInfo.evalTraces. */
typedef struct Kem_RelvarTrace {
  struct Kem_RelvarTrace *next;
  int flags;        /* the operation bits watched; KEM_RELVAR_TRACE_EVAL for a transaction trace,
                     * KEM_RELVAR_TRACE_COMMIT for a commit trace */
  Tcl_Obj *command; /* the command prefix, one reference owned */
  /* private */
  unsigned long long serial; /* unique to the record: a walk skips records removed meanwhile */
} Kem_RelvarTrace;

/* A list of operation words ("delete", "insert", "set", "unset", "update", or unique
 * abbreviations) as a bit set; an empty or malformed list, or a bad word, is reported. */
/* Errors into the interpreter; frees nothing. */
KEM_API int Kem_RelvarObjDecodeTraceOps(Tcl_Interp *interp, Tcl_Obj *opsObj, int *flagsPtr);
/* The words of a bit set, in the order above, as a new list (no reference taken). */
/* Always TCL_OK; interp unused. */
KEM_API int Kem_RelvarObjEncodeTraceFlag(Tcl_Interp *interp, int flags, Tcl_Obj **listPtr);

/* A new variable trace at the front of the relvar's list; the record takes a reference to
 * command. */
/* No error; the relvar owns the record. */
KEM_API void Kem_RelvarTraceAdd(Kem_Relvar *relvar, int flags, Tcl_Obj *command);
/* Removes every variable trace whose flags equal flags and whose command has the text of
 * command; returns how many went. */
/* Frees the records removed and their command references; no error. */
KEM_API int Kem_RelvarTraceRemove(Kem_Relvar *relvar, int flags, Tcl_Obj *command);

/* The same from words as scripts give them; removing a trace that does not exist is no
 * error. Info: a list of {operations commandPrefix} pairs, newest first. */
/* A bad ops list reported into the interpreter; else the result is reset to empty. */
KEM_API int Kem_RelvarObjTraceVarAdd(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *opsObj,
                                     Tcl_Obj *command);
/* A bad ops list reported into the interpreter; else the result is reset to empty. */
KEM_API int Kem_RelvarObjTraceVarRemove(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *opsObj,
                                        Tcl_Obj *command);
/* Sets the interpreter's result; always TCL_OK. */
KEM_API int Kem_RelvarObjTraceVarInfo(Tcl_Interp *interp, Kem_Relvar *relvar);

/* Transaction traces of the registry. Info: the command prefixes, newest first. Commit traces
 * are kept in the same list and have the same three functions below. */
/* The registry owns the record (a reference to command); always TCL_OK, result emptied. */
KEM_API int Kem_RelvarObjTraceEvalAdd(Tcl_Interp *interp, Kem_RelvarInfo *info, Tcl_Obj *command);
/* Frees the matching records; always TCL_OK, result emptied. */
KEM_API int Kem_RelvarObjTraceEvalRemove(Tcl_Interp *interp, Kem_RelvarInfo *info,
                                         Tcl_Obj *command);
/* Sets the interpreter's result; always TCL_OK. */
KEM_API int Kem_RelvarObjTraceEvalInfo(Tcl_Interp *interp, Kem_RelvarInfo *info);
/* The registry owns the record (a reference to command); always TCL_OK, result emptied. */
KEM_API int Kem_RelvarObjTraceCommitAdd(Tcl_Interp *interp, Kem_RelvarInfo *info, Tcl_Obj *command);
/* Frees the matching records; always TCL_OK, result emptied. */
KEM_API int Kem_RelvarObjTraceCommitRemove(Tcl_Interp *interp, Kem_RelvarInfo *info,
                                           Tcl_Obj *command);
/* Sets the interpreter's result; always TCL_OK. */
KEM_API int Kem_RelvarObjTraceCommitInfo(Tcl_Interp *interp, Kem_RelvarInfo *info);

KEM_EXTERN_C_END

#endif
