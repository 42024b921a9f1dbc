/* kem_utils.h: the error record that carries one failure from where it is found to where it
 * is reported, the tables of command, option and error names, and the export macro of the
 * library's C interface. */
#ifndef KEM_UTILS_H
#define KEM_UTILS_H

#include <tcl.h>

#if defined(KEM_BUILD)
#define KEM_API __attribute__((visibility("default")))
#else
#define KEM_API
#endif

#ifdef __cplusplus
#define KEM_EXTERN_C_BEGIN extern "C" {
#define KEM_EXTERN_C_END }
#else
#define KEM_EXTERN_C_BEGIN
#define KEM_EXTERN_C_END
#endif

KEM_EXTERN_C_BEGIN

enum Kem_CmdCode {
  KEM_CMD_UNKNOWN,
  KEM_CMD_TUPLE,
  KEM_CMD_RELATION,
  KEM_CMD_RELVAR,
  KEM_CMD_SETFROMANY,
  KEM_CMD_UPDATEFROMOBJ
};

enum Kem_OptCode {
  KEM_OPT_NONE,
  KEM_OPT_ARRAY,
  KEM_OPT_ASSIGN,
  KEM_OPT_ASSOCIATION,
  KEM_OPT_BODY,
  KEM_OPT_CARDINALITY,
  KEM_OPT_COMPOSE,
  KEM_OPT_CONSTRAINT,
  KEM_OPT_CORRELATION,
  KEM_OPT_CREATE,
  KEM_OPT_DEGREE,
  KEM_OPT_DELETE,
  KEM_OPT_DELETEONE,
  KEM_OPT_DESTROY,
  KEM_OPT_DICT,
  KEM_OPT_DIVIDE,
  KEM_OPT_ELIMINATE,
  KEM_OPT_EMPTYOF,
  KEM_OPT_EQUAL,
  KEM_OPT_EVAL,
  KEM_OPT_EXTEND,
  KEM_OPT_EXTRACT,
  KEM_OPT_FOREACH,
  KEM_OPT_GET,
  KEM_OPT_GROUP,
  KEM_OPT_HEADING,
  KEM_OPT_IDENTIFIERS,
  KEM_OPT_INSERT,
  KEM_OPT_INTERSECT,
  KEM_OPT_IS,
  KEM_OPT_ISEMPTY,
  KEM_OPT_ISNOTEMPTY,
  KEM_OPT_JOIN,
  KEM_OPT_LIST,
  KEM_OPT_MINUS,
  KEM_OPT_NAMES,
  KEM_OPT_PARTITION,
  KEM_OPT_PROJECT,
  KEM_OPT_RANK,
  KEM_OPT_RELATION,
  KEM_OPT_RENAME,
  KEM_OPT_RESTRICT,
  KEM_OPT_RESTRICTONE,
  KEM_OPT_RESTRICTWITH,
  KEM_OPT_SEMIJOIN,
  KEM_OPT_SEMIMINUS,
  KEM_OPT_SET,
  KEM_OPT_SUMMARIZE,
  KEM_OPT_SUMMARIZEBY,
  KEM_OPT_TABLE,
  KEM_OPT_TAG,
  KEM_OPT_TCLOSE,
  KEM_OPT_TIMES,
  KEM_OPT_TRACE,
  KEM_OPT_TUPLE,
  KEM_OPT_UNGROUP,
  KEM_OPT_UNION,
  KEM_OPT_UNSET,
  KEM_OPT_UNWRAP,
  KEM_OPT_UPDATE,
  KEM_OPT_UPDATEONE,
  KEM_OPT_UPDATEPER,
  KEM_OPT_WRAP,
  /* added after the first release: appended so that the codes above keep their values */
  KEM_OPT_TRANSACTION
};

enum Kem_ErrCode {
  KEM_ERR_OK,
  KEM_ERR_UNKNOWN_ATTR,
  KEM_ERR_DUPLICATE_ATTR,
  KEM_ERR_HEADING_ERR,
  KEM_ERR_FORMAT_ERR,
  KEM_ERR_BAD_VALUE,
  KEM_ERR_BAD_TYPE,
  KEM_ERR_BAD_KEYWORD,
  KEM_ERR_WRONG_NUM_ATTRS,
  KEM_ERR_BAD_PAIRS_LIST,
  KEM_ERR_DUPLICATE_OPTION,
  KEM_ERR_NO_IDENTIFIER,
  KEM_ERR_IDENTIFIER_FORMAT,
  KEM_ERR_IDENTIFIER_SUBSET,
  KEM_ERR_IDENTITY_CONSTRAINT,
  KEM_ERR_DUP_ATTR_IN_ID,
  KEM_ERR_DUPLICATE_TUPLE,
  KEM_ERR_HEADING_NOT_EQUAL,
  KEM_ERR_DEGREE_ONE,
  KEM_ERR_DEGREE_TWO,
  KEM_ERR_CARDINALITY_ONE,
  KEM_ERR_BAD_TRIPLE_LIST,
  KEM_ERR_NOT_AN_IDENTIFIER,
  KEM_ERR_NOT_A_RELATION,
  KEM_ERR_NOT_A_TUPLE,
  KEM_ERR_NOT_A_PROJECTION,
  KEM_ERR_NOT_DISJOINT,
  KEM_ERR_NOT_UNION,
  KEM_ERR_TOO_MANY_ATTRS,
  KEM_ERR_TYPE_MISMATCH,
  KEM_ERR_SINGLE_IDENTIFIER,
  KEM_ERR_SINGLE_ATTRIBUTE,
  KEM_ERR_WITHIN_NOT_SUBSET,
  KEM_ERR_BAD_RANK_TYPE,
  KEM_ERR_DUP_NAME,
  KEM_ERR_UNKNOWN_NAME,
  KEM_ERR_REFATTR_MISMATCH,
  KEM_ERR_DUP_CONSTRAINT,
  KEM_ERR_UNKNOWN_CONSTRAINT,
  KEM_ERR_CONSTRAINTS_PRESENT,
  KEM_ERR_BAD_MULT,
  KEM_ERR_BAD_TRANS_OP,
  KEM_ERR_SUPER_NAME,
  KEM_ERR_INCOMPLETE_SPEC,
  KEM_ERR_ONGOING_CMD,
  KEM_ERR_INTERNAL_ERROR,
  KEM_ERR_LAST_ERRORCODE
};

/* One failure: which command and subcommand ran, what went wrong, and the offending text.
 * The detail exists from the moment an error is recorded until the record is reported. */
typedef struct Kem_ErrorInfo {
  int cmd;
  int option;
  int errorCode;
  Tcl_DString detail;
} Kem_ErrorInfo;

KEM_API void Kem_ErrorInfoSetCmd(Kem_ErrorInfo *info, int cmd, int option);
KEM_API void Kem_ErrorInfoSetError(Kem_ErrorInfo *info, int errorCode, const char *param);
KEM_API void Kem_ErrorInfoSetErrorObj(Kem_ErrorInfo *info, int errorCode, Tcl_Obj *paramObj);
KEM_API void Kem_InterpSetError(Tcl_Interp *interp, Kem_ErrorInfo *info);
KEM_API void Kem_InterpErrorInfo(Tcl_Interp *interp, int cmd, int option, int errorCode,
                                 const char *param);
KEM_API void Kem_InterpErrorInfoObj(Tcl_Interp *interp, int cmd, int option, int errorCode,
                                    Tcl_Obj *paramObj);
KEM_API const char *Kem_ErrorInfoGetCommand(const Kem_ErrorInfo *info);
KEM_API const char *Kem_ErrorInfoGetOption(const Kem_ErrorInfo *info);

/* The text tables, indexed by the codes above. */
KEM_API extern const char *const kem_cmdNames[];
KEM_API extern const char *const kem_optNames[];
KEM_API extern const char *const kem_errCodeWords[];
KEM_API extern const char *const kem_errMessages[];

KEM_EXTERN_C_END

#endif
