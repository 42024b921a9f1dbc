/* kem_utils.cpp: error records and their reporting, the name tables, the allocator of the
 * library's records and the live-record counts. */
#include "kem_utils.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "kem_internal.h"
#include "kem_relationobj.h"
#include "kem_tupleobj.h"

// Indexed by the cmd of an error record, so the order must follow the command codes. The word
// becomes the second element of Tcl's errorCode.
const char *const kem_cmdNames[] = {"unknown command", "tuple",      "relation",
                                    "relvar",          "setfromany", "updatefromobj"};

// Indexed by the option of an error record. The order is that of the option codes, with
// "transaction" at the end, after "wrap"; a new word must go in at its code's position.
const char *const kem_optNames[] = {
    "NONE",        "array",        "assign",      "association", "body",      "cardinality",
    "compose",     "constraint",   "correlation", "create",      "degree",    "delete",
    "deleteone",   "destroy",      "dict",        "divide",      "eliminate", "emptyof",
    "equal",       "eval",         "extend",      "extract",     "foreach",   "get",
    "group",       "heading",      "identifiers", "insert",      "intersect", "is",
    "isempty",     "isnotempty",   "join",        "list",        "minus",     "names",
    "partition",   "project",      "rank",        "relation",    "rename",    "restrict",
    "restrictone", "restrictwith", "semijoin",    "semiminus",   "set",       "summarize",
    "summarizeby", "table",        "tag",         "tclose",      "times",     "trace",
    "tuple",       "ungroup",      "union",       "unset",       "unwrap",    "update",
    "updateone",   "updateper",    "wrap",        "transaction"};

// Machine-readable counterpart of kem_errMessages under the same index: code 16 gives
// DUPLICATE_TUPLE here and "duplicate tuple" there. Scripts can match on these words, so changing
// one changes what they see.
const char *const kem_errCodeWords[] = {"OK",
                                        "UNKNOWN_ATTR",
                                        "DUPLICATE_ATTR",
                                        "HEADING_ERR",
                                        "FORMAT_ERR",
                                        "BAD_VALUE",
                                        "BAD_TYPE",
                                        "BAD_KEYWORD",
                                        "WRONG_NUM_ATTRS",
                                        "BAD_PAIRS_LIST",
                                        "DUPLICATE_OPTION",
                                        "NO_IDENTIFIER",
                                        "IDENTIFIER_FORMAT",
                                        "IDENTIFIER_SUBSET",
                                        "IDENTITY_CONSTRAINT",
                                        "DUP_ATTR_IN_ID",
                                        "DUPLICATE_TUPLE",
                                        "HEADING_NOT_EQUAL",
                                        "DEGREE_ONE",
                                        "DEGREE_TWO",
                                        "CARDINALITY_ONE",
                                        "BAD_TRIPLE_LIST",
                                        "NOT_AN_IDENTIFIER",
                                        "NOT_A_RELATION",
                                        "NOT_A_TUPLE",
                                        "NOT_A_PROJECTION",
                                        "NOT_DISJOINT",
                                        "NOT_UNION",
                                        "TOO_MANY_ATTRS",
                                        "TYPE_MISMATCH",
                                        "SINGLE_IDENTIFIER",
                                        "SINGLE_ATTRIBUTE",
                                        "WITHIN_NOT_SUBSET",
                                        "BAD_RANK_TYPE",
                                        "DUP_NAME",
                                        "UNKNOWN_NAME",
                                        "REFATTR_MISMATCH",
                                        "DUP_CONSTRAINT",
                                        "UNKNOWN_CONSTRAINT",
                                        "CONSTRAINTS_PRESENT",
                                        "BAD_MULT",
                                        "BAD_TRANS_OP",
                                        "SUPER_NAME",
                                        "INCOMPLETE_SPEC",
                                        "ONGOING_CMD",
                                        "INTERNAL_ERROR"};

// Kem_InterpSetError puts a comma and the quoted detail after the message, so a message carries no
// closing punctuation of its own.
const char *const kem_errMessages[] = {
    "no error",
    "unknown attribute name",
    "duplicate attribute name",
    "bad heading format",
    "bad value format",
    "bad value type for value",
    "unknown data type",
    "bad type keyword",
    "wrong number of attributes specified",
    "bad list of pairs",
    "duplicate command option",
    "relations of non-zero degree must have at least one identifier",
    "identifiers must have at least one attribute",
    "identifiers must not be subsets of other identifiers",
    "tuple has duplicate values for an identifier",
    "duplicate attribute name in identifier attribute set",
    "duplicate tuple",
    "headings not equal",
    "relation must have degree of one",
    "relation must have degree of two",
    "relation must have cardinality of one",
    "bad list of triples",
    "attributes do not constitute an identifier",
    "attribute must be of a Relation type",
    "attribute must be of a Tuple type",
    "relation is not a projection of the summarized relation",
    "divisor heading must be disjoint from the dividend heading",
    "mediator heading must be a union of the dividend and divisor headings",
    "too many attributes specified",
    "attributes must have the same type",
    "only a single identifier may be specified",
    "identifier must have only a single attribute",
    "\"-within\" option attributes are not the subset of any identifier",
    "attribute is not a valid type for rank operation",
    "duplicate relvar name",
    "unknown relvar name",
    "mismatch between referential attributes",
    "duplicate constraint name",
    "unknown constraint name",
    "relvar has constraints in place",
    "referred to identifiers can not have non-singular multiplicities",
    "operation is not allowed during \"eval\" command",
    "a super set relvar may not be named as one of its own sub sets",
    "correlation spec is not available for a \"-complete\" correlation",
    "recursively invoking a relvar command outside of a transaction",
    "serious internal error"};

// These assertions compare lengths only: a code added without its text stops the build, but two
// swapped entries compile and report the wrong error.
static_assert(sizeof(kem_errMessages) / sizeof(kem_errMessages[0]) == KEM_ERR_LAST_ERRORCODE,
              "one message per error code");
static_assert(sizeof(kem_errCodeWords) / sizeof(kem_errCodeWords[0]) == KEM_ERR_LAST_ERRORCODE,
              "one word per error code");
// Counts up to KEM_OPT_TRANSACTION, so that code has to remain the last of the options.
static_assert(sizeof(kem_optNames) / sizeof(kem_optNames[0]) == KEM_OPT_TRANSACTION + 1,
              "one word per option code");

/* ---- error records ----------------------------------------------------------------------- */

void Kem_ErrorInfoSetCmd(Kem_ErrorInfo *info, int cmd, int option) {
  // A null record means the caller wants no error details; the setters and Kem_InterpSetError
  // accept it too. Otherwise the fields are overwritten without being read, so the record may be
  // uninitialized, but it must not hold an unreported error, whose detail would not be released.
  if (!info) return;
  info->cmd = cmd;
  info->option = option;
  info->errorCode = KEM_ERR_OK;
}

// The rule for a record is that detail is an initialized string exactly while errorCode is not
// KEM_ERR_OK. The code therefore has to be set before the first call, or the test below would free
// garbage.
void Kem_ErrorInfoSetError(Kem_ErrorInfo *info, int errorCode, const char *param) {
  if (!info) return;
  /* A later error replaces one recorded before and not yet reported. */
  if (info->errorCode != KEM_ERR_OK) Tcl_DStringFree(&info->detail);
  info->errorCode = errorCode;
  Tcl_DStringInit(&info->detail);
  // A null param is stored as an empty detail, which is reported as a pair of empty quotes.
  Tcl_DStringAppend(&info->detail, param ? param : "", -1);
}

// Does the same as Kem_ErrorInfoSetError with the object's string form, which is generated only if
// there is a record to fill. Unlike param there, paramObj may not be null.
void Kem_ErrorInfoSetErrorObj(Kem_ErrorInfo *info, int errorCode, Tcl_Obj *paramObj) {
  if (!info) return;
  int length;
  const char *text = Tcl_GetStringFromObj(paramObj, &length);
  if (info->errorCode != KEM_ERR_OK) Tcl_DStringFree(&info->detail);
  info->errorCode = errorCode;
  Tcl_DStringInit(&info->detail);
  // Passes the length Tcl reported, so the text is not measured again.
  Tcl_DStringAppend(&info->detail, text, length);
}

// Moves a recorded error into the interpreter and empties the record. A duplicate tuple in a
// relation insert, with detail "a 1", gives the result: duplicate tuple, "a 1" and the errorCode:
// KEM relation insert DUPLICATE_TUPLE {a 1}.
void Kem_InterpSetError(Tcl_Interp *interp, Kem_ErrorInfo *info) {
  if (!info) return;
  if (info->errorCode == KEM_ERR_OK) return; /* nothing recorded, nothing to report */
  // The code is about to index the message and word tables, whose last valid index is
  // KEM_ERR_LAST_ERRORCODE - 1.
  KEM_CHECK(info->errorCode > 0 && info->errorCode < KEM_ERR_LAST_ERRORCODE, "Kem_InterpSetError",
            "error code out of range");
  if (interp) {
    const char *detail = Tcl_DStringValue(&info->detail);
    // Leaves an empty, unshared result object that the next call can append to. It also clears the
    // interpreter's error state, so it has to come before Tcl_SetErrorCode.
    Tcl_ResetResult(interp);
    Tcl_AppendStringsToObj(Tcl_GetObjResult(interp), kem_errMessages[info->errorCode], ", \"",
                           detail, "\"", (char *)NULL);
    // Tcl makes a list of these words, so a detail with spaces stays one element. The detail
    // pointer refers to the record's own string, which is why that string is freed only
    // afterwards.
    Tcl_SetErrorCode(interp, "KEM", kem_cmdNames[info->cmd], kem_optNames[info->option],
                     kem_errCodeWords[info->errorCode], detail, (char *)NULL);
  }
  // Runs without an interpreter as well, where the error is simply dropped. With the code back at
  // KEM_ERR_OK a second report does nothing, and the record can take a new error for the same cmd
  // and option.
  Tcl_DStringFree(&info->detail);
  info->errorCode = KEM_ERR_OK;
}

// Records and reports in one step, for callers that keep no record. The local record is emptied by
// Kem_InterpSetError, so nothing is left to release.
void Kem_InterpErrorInfo(Tcl_Interp *interp, int cmd, int option, int errorCode,
                         const char *param) {
  Kem_ErrorInfo info;
  info.errorCode = KEM_ERR_OK;
  Kem_ErrorInfoSetCmd(&info, cmd, option);
  Kem_ErrorInfoSetError(&info, errorCode, param);
  Kem_InterpSetError(interp, &info);
}

// The reference count of paramObj is left alone: a caller that passes a newly made object still
// has to release it.
void Kem_InterpErrorInfoObj(Tcl_Interp *interp, int cmd, int option, int errorCode,
                            Tcl_Obj *paramObj) {
  Kem_ErrorInfo info;
  info.errorCode = KEM_ERR_OK;
  Kem_ErrorInfoSetCmd(&info, cmd, option);
  Kem_ErrorInfoSetErrorObj(&info, errorCode, paramObj);
  Kem_InterpSetError(interp, &info);
}

// The text is static and must not be freed. The record may not be null here, and its cmd must have
// been set.
const char *Kem_ErrorInfoGetCommand(const Kem_ErrorInfo *info) {
  return kem_cmdNames[info->cmd];
}

const char *Kem_ErrorInfoGetOption(const Kem_ErrorInfo *info) {
  return kem_optNames[info->option];
}

/* ---- allocation and counts --------------------------------------------------------------- */

void *kemAlloc(size_t size) {
#ifdef KEM_SYSTEM_MALLOC
  // malloc may answer a request for zero bytes with null; asking for one byte keeps null as the
  // sign of failure alone.
  void *p = std::malloc(size ? size : 1);
  if (!p) kemFault("kemAlloc", "out of memory");
  return p;
#else
  /* Tcl's allocator takes a 32-bit size: never let a larger request wrap around */
  if (size > UINT_MAX) kemFault("kemAlloc", "out of memory");
  // Tcl_Alloc panics by itself when memory runs out, so callers get a usable block in either build
  // and need no null check.
  return Tcl_Alloc(static_cast<unsigned>(size));
#endif
}

// Grows by half plus one, so a capacity of 0 still advances: 0, 1, 2, 4, 7, 11.
int kemGrownCapacity(int c) {
  // Summed in a wider type, so a capacity near INT_MAX is caught by the test below instead of
  // overflowing int.
  long long grown = static_cast<long long>(c) + c / 2 + 1;
  if (grown > INT_MAX) kemFault("kemGrownCapacity", "out of memory");
  return static_cast<int>(grown);
}

// The block may move, so pointers into the old one are invalid afterwards. Failure ends in
// kemFault, which lets a caller assign the result straight over its old pointer.
void *kemRealloc(void *ptr, size_t size) {
#ifdef KEM_SYSTEM_MALLOC
  // A size of zero could free the block and return null, which would look like a failure.
  void *p = std::realloc(ptr, size ? size : 1);
  if (!p) kemFault("kemRealloc", "out of memory");
  return p;
#else
  if (size > UINT_MAX) kemFault("kemRealloc", "out of memory");
  return Tcl_Realloc(static_cast<char *>(ptr), static_cast<unsigned>(size));
#endif
}

// Takes only blocks from kemAlloc or kemRealloc: KEM_SYSTEM_MALLOC chooses the allocator for all
// three functions, and the two allocators must not be mixed.
void kemFree(void *ptr) {
  if (!ptr) return;
#ifdef KEM_SYSTEM_MALLOC
  std::free(ptr);
#else
  Tcl_Free(static_cast<char *>(ptr));
#endif
}

// For conditions the library cannot continue from. Callers such as kemAlloc go straight on after
// the call, relying on it not to return.
void kemFault(const char *where, const char *what) {
  Tcl_Panic("%s: %s", where, what);
  std::abort(); /* Tcl_Panic does not return */
}

// Both counts are shared by the whole process, not kept per interpreter. They are atomic because
// Tcl interpreters may run in different threads.
static std::atomic<long> liveValues{0};
static std::atomic<long> runningCommands{0};

// The sign of delta gives the direction, so a caller has to match an increase with an equal
// decrease.
void kemCountRunning(int delta) {
  runningCommands += delta;
}
long kemRunningCommands(void) {
  return runningCommands.load();
}

void kemCountValue(int delta) {
  liveValues += delta;
}
// A momentary figure: another thread may change the count as soon as it has been read.
long kemLiveValues(void) {
  return liveValues.load();
}

#ifdef KEM_COUNT_RECORDS
static std::atomic<long> recordCounts[KEM_REC_KINDS];
// Indexed by KemRecordKind, so the order must be that of the kinds. The fixed size rejects a
// surplus name, but a missing one would compile and leave a null pointer.
static const char *const recordNames[KEM_REC_KINDS] = {"heading", "tuple",  "relation",   "joinmap",
                                                       "vector",  "relvar", "constraint", "trace"};

// The kind is used as an index without a test, so it must be below KEM_REC_KINDS.
void kemCountRecord(KemRecordKind kind, int delta) {
  recordCounts[kind] += delta;
}
long kemRecordCount(KemRecordKind kind) {
  return recordCounts[kind].load();
}

/* ::kem::debug counts: a dictionary of the live records of each kind, and of live values. */
static int debugCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  // The word count is tested first, so objv[1] is read only when it exists.
  if (objc != 2 || std::string_view(Tcl_GetString(objv[1])) != "counts") {
    Tcl_WrongNumArgs(interp, 1, objv, "counts");
    return TCL_ERROR;
  }
  // The new dictionary is unshared, as Tcl_DictObjPut requires, until it is handed to the
  // interpreter as the result.
  Tcl_Obj *result = Tcl_NewDictObj();
  for (int k = 0; k < KEM_REC_KINDS; ++k) {
    // No interpreter is passed for errors, since the target is known to be a dictionary. The
    // counters are read one after another, so the figures are not a single snapshot if other
    // threads are working.
    Tcl_DictObjPut(NULL, result, Tcl_NewStringObj(recordNames[k], -1),
                   Tcl_NewLongObj(recordCounts[k].load()));
  }
  // Live values are counted in every build, apart from recordCounts, and so are added by hand
  // under a key that recordNames does not use.
  Tcl_DictObjPut(NULL, result, Tcl_NewStringObj("value", -1), Tcl_NewLongObj(liveValues.load()));
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

Tcl_Command kemRegisterDebugCommands(Tcl_Interp *interp) {
  return Tcl_CreateObjCommand(interp, "::kem::debug", debugCmd, NULL, NULL);
}
#else
// Without KEM_COUNT_RECORDS no command is created, and the caller must accept a null token.
Tcl_Command kemRegisterDebugCommands(Tcl_Interp *) {
  return nullptr;
}
#endif

// Needs at least two words. They are quoted as the script wrote them: "::kem::relvar create" is
// not available yet.
int kemNotAvailable(Tcl_Interp *interp, Tcl_Obj *const objv[]) {
  Tcl_SetObjResult(interp, Tcl_ObjPrintf("\"%s %s\" is not available yet", Tcl_GetString(objv[0]),
                                         Tcl_GetString(objv[1])));
  return TCL_ERROR;
}

// On success the elements belong to the list that was read: the word itself, or the copy in
// holder. Holder must therefore outlive the use of elements, and the caller must not release them.
int kemListElements(Tcl_Interp *interp, Tcl_Obj *word, kem::ObjRef &holder, int *count,
                    Tcl_Obj ***elements) {
  // Reading a word as a list makes Tcl replace its internal form. For a tuple or relation that
  // would throw away the built value, so a copy made from its text is converted instead.
  if (word->typePtr == &Kem_TupleObjType || word->typePtr == &Kem_RelationObjType) {
    int length;
    const char *text = Tcl_GetStringFromObj(word, &length);
    holder.reset(Tcl_NewStringObj(text, length));
    word = holder.get();
  }
  return Tcl_ListObjGetElements(interp, word, count, elements);
}

/* ---- expressions -------------------------------------------------------------------------- */

namespace {

// A bracketed command in an expression may end with break, continue or another code. Turning those
// into TCL_ERROR leaves callers two outcomes to handle; code 5, for example, becomes "command
// returned bad code: 5".
int strayCode(Tcl_Interp *interp, int code) {
  if (code == TCL_OK || code == TCL_ERROR) return code;
  if (code == TCL_BREAK)
    Tcl_SetObjResult(interp, Tcl_NewStringObj("invoked \"break\" outside of a loop", -1));
  else if (code == TCL_CONTINUE)
    Tcl_SetObjResult(interp, Tcl_NewStringObj("invoked \"continue\" outside of a loop", -1));
  else
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("command returned bad code: %d", code));
  // Comes after the message and replaces whatever error code the evaluation left; an ordinary
  // TCL_ERROR has already returned with its own message and code untouched.
  Tcl_SetErrorCode(interp, "TCL", "RESULT", "UNEXPECTED", (char *)nullptr);
  return TCL_ERROR;
}

}  // namespace

// The expression may run any script, so the caller's data must withstand changes made during the
// call. Only TCL_OK means that *result was set, to 0 or 1.
int kemExprBoolean(Tcl_Interp *interp, Tcl_Obj *expr, int *result) {
  return strayCode(interp, Tcl_ExprBooleanObj(interp, expr, result));
}

// On TCL_OK the caller owns one reference to *result and must release it; after an error there is
// nothing to release.
int kemExprObj(Tcl_Interp *interp, Tcl_Obj *expr, Tcl_Obj **result) {
  /* Tcl sets *result only when the evaluation succeeds */
  return strayCode(interp, Tcl_ExprObj(interp, expr, result));
}
