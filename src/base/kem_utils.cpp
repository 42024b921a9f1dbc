/* kem_utils.cpp: error records and their reporting, and the name tables. */
#include "kem_utils.h"

#include "kem_alloc.h"
#include "kem_utils_int.h"

// The command code in a record is the index here, so a word's place must match its code; nothing
// checks the index when a record is reported. The length assertions further down cover the other
// three tables, not this one.
const char *const kem_cmdNames[] = {"unknown command", "tuple",      "relation",
                                    "relvar",          "setfromany", "updatefromobj"};

// Indexed by option code, with 64 words for codes 0 to 63. The words run alphabetically after the
// first, except that "transaction" stands at the end, where the length assertion expects the
// highest code.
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

// These words become the fourth element of the script's errorCode list, so changing one changes
// what scripts can match on.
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

// Runs parallel to kem_errCodeWords: index 16 is DUPLICATE_TUPLE there and "duplicate tuple" here.
// A new code needs an entry at the same index in both tables.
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

// KEM_ERR_LAST_ERRORCODE is one past the last usable code, hence no + 1. Only the number of
// entries is compared: two swapped entries still compile and would report the wrong text.
static_assert(sizeof(kem_errMessages) / sizeof(kem_errMessages[0]) == KEM_ERR_LAST_ERRORCODE,
              "one message per error code");
static_assert(sizeof(kem_errCodeWords) / sizeof(kem_errCodeWords[0]) == KEM_ERR_LAST_ERRORCODE,
              "one word per error code");
// KEM_OPT_TRANSACTION is itself the last index, so the length is one more. An option code added
// after it must take its place in this assertion.
static_assert(sizeof(kem_optNames) / sizeof(kem_optNames[0]) == KEM_OPT_TRANSACTION + 1,
              "one word per option code");

/* ---- error records ----------------------------------------------------------------------- */

void Kem_ErrorInfoSetCmd(Kem_ErrorInfo *info, int cmd, int option) {
  // Does not read the old errorCode, so it may be called on a record that was never initialised.
  if (!info) return;
  info->cmd = cmd;
  info->option = option;
  // Marks the record as empty without freeing detail, so an error recorded earlier has to be
  // reported before this call.
  info->errorCode = KEM_ERR_OK;
}

// Keeps the rule that detail holds an initialised string exactly while errorCode is not
// KEM_ERR_OK. The record must therefore have a valid errorCode before the call, and the new code
// must be a real error. param is copied, but must not point into info->detail, which may be freed
// first.
void Kem_ErrorInfoSetError(Kem_ErrorInfo *info, int errorCode, const char *param) {
  if (!info) return;
  /* A later error replaces one recorded before and not yet reported. */
  if (info->errorCode != KEM_ERR_OK) Tcl_DStringFree(&info->detail);
  info->errorCode = errorCode;
  Tcl_DStringInit(&info->detail);
  Tcl_DStringAppend(&info->detail, param ? param : "", -1);
}

// Reference counts are left alone: the text is copied, and a caller that made paramObj for this
// call still has to release it. With a null info, paramObj is not even looked at.
void Kem_ErrorInfoSetErrorObj(Kem_ErrorInfo *info, int errorCode, Tcl_Obj *paramObj) {
  if (!info) return;
  int length;
  // text points into paramObj's own string, so freeing the old detail below does not disturb it.
  const char *text = Tcl_GetStringFromObj(paramObj, &length);
  if (info->errorCode != KEM_ERR_OK) Tcl_DStringFree(&info->detail);
  info->errorCode = errorCode;
  Tcl_DStringInit(&info->detail);
  Tcl_DStringAppend(&info->detail, text, length);
}

// Reporting uses up the record: a second call finds KEM_ERR_OK and does nothing.
void Kem_InterpSetError(Tcl_Interp *interp, Kem_ErrorInfo *info) {
  if (!info) return;
  if (info->errorCode == KEM_ERR_OK) return; /* nothing recorded, nothing to report */
  // The code indexes two tables below, so a bad one must stop here rather than read beyond them.
  KEM_CHECK(info->errorCode > 0 && info->errorCode < KEM_ERR_LAST_ERRORCODE, "Kem_InterpSetError",
            "error code out of range");
  // Without an interpreter there is nowhere to report, but the detail is still freed below.
  if (interp) {
    const char *detail = Tcl_DStringValue(&info->detail);
    // Gives an unshared empty result, which the append needs, and clears earlier error state, so
    // it must come before the error code is set.
    Tcl_ResetResult(interp);
    // Code 16 with the detail "a 1" gives: duplicate tuple, "a 1"
    Tcl_AppendStringsToObj(Tcl_GetObjResult(interp), kem_errMessages[info->errorCode], ", \"",
                           detail, "\"", (char *)NULL);
    // Makes a five-element list. Command 2, option 32 and code 16 with the detail "a 1" give: KEM
    // relation join DUPLICATE_TUPLE {a 1}
    Tcl_SetErrorCode(interp, "KEM", kem_cmdNames[info->cmd], kem_optNames[info->option],
                     kem_errCodeWords[info->errorCode], detail, (char *)NULL);
  }
  // Only now, since detail above points into this string. The command and option stay, so the
  // record can take another error for the same operation.
  Tcl_DStringFree(&info->detail);
  info->errorCode = KEM_ERR_OK;
}

void Kem_InterpErrorInfo(Tcl_Interp *interp, int cmd, int option, int errorCode,
                         const char *param) {
  Kem_ErrorInfo info;
  // The fields of a local record start indeterminate, and recording an error reads errorCode to
  // decide whether to free an old detail.
  info.errorCode = KEM_ERR_OK;
  Kem_ErrorInfoSetCmd(&info, cmd, option);
  Kem_ErrorInfoSetError(&info, errorCode, param);
  // Also frees the detail, so nothing outlives the local record, even with a null interp.
  Kem_InterpSetError(interp, &info);
}

// Takes the detail from an object and otherwise goes through the same steps as
// Kem_InterpErrorInfo.
void Kem_InterpErrorInfoObj(Tcl_Interp *interp, int cmd, int option, int errorCode,
                            Tcl_Obj *paramObj) {
  Kem_ErrorInfo info;
  info.errorCode = KEM_ERR_OK;
  Kem_ErrorInfoSetCmd(&info, cmd, option);
  Kem_ErrorInfoSetErrorObj(&info, errorCode, paramObj);
  Kem_InterpSetError(interp, &info);
}

// Needs a non-null info, unlike the setters. The string returned is static and must not be freed.
const char *Kem_ErrorInfoGetCommand(const Kem_ErrorInfo *info) {
  return kem_cmdNames[info->cmd];
}

// Option code 0 gives "NONE", not a null pointer.
const char *Kem_ErrorInfoGetOption(const Kem_ErrorInfo *info) {
  return kem_optNames[info->option];
}

// Records and reports in one step, under the command and option already set in errorInfo, and
// returns TCL_ERROR so that a caller can return the call itself. With a null errorInfo the
// interpreter's result stays as it was, but the answer is still TCL_ERROR.
int kemReportError(Tcl_Interp *interp, Kem_ErrorInfo *errorInfo, int code, const char *detail) {
  Kem_ErrorInfoSetError(errorInfo, code, detail);
  Kem_InterpSetError(interp, errorInfo);
  return TCL_ERROR;
}

// As kemReportError, but detail must be a real object when errorInfo is not null; there is no
// empty-string fallback here.
int kemReportErrorObj(Tcl_Interp *interp, Kem_ErrorInfo *errorInfo, int code, Tcl_Obj *detail) {
  Kem_ErrorInfoSetErrorObj(errorInfo, code, detail);
  Kem_InterpSetError(interp, errorInfo);
  return TCL_ERROR;
}
