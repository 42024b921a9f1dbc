/* kem_relationcmd.cpp: the ::kem::relation command: its subcommand table, the option tables the
 * families share, and the helpers they have in common. The handlers live in one unit per
 * family. */
#include "kem_relationcmd.h"

#include "kem_command.h"
#include "kem_relationcmd_int.h"
#include "kem_tupleheading.h"

namespace kem {

// The null name ends the table for the Tcl lookup. The number in each row is the value handed back
// as the descending flag, so it does not depend on the row's position.
const OrderOption orderOptions[] = {{"-ascending", 0}, {"-descending", 1}, {nullptr, 0}};

// Turns an ordering word into 0 for ascending or 1 for descending. On failure the output is left
// unset and the interpreter's result holds Tcl's message listing the valid words.
int getOrdering(Tcl_Interp *interp, Tcl_Obj *word, int *descending) {
  int index;
  // The struct size tells Tcl how far apart the names are, and each row must start with its name.
  // Flags of 0 allow unique abbreviations, so "-desc" gives 1. Tcl may cache the table's address
  // in the word, so the table has to be static.
  if (Tcl_GetIndexFromObjStruct(interp, word, orderOptions, sizeof(OrderOption), "ordering", 0,
                                &index) != TCL_OK)
    return TCL_ERROR;
  *descending = orderOptions[index].descending;
  return TCL_OK;
}

// Checks that the attributes can be ranked. The elements of attrs are positions in the heading and
// must already be valid, since they index it without a bounds check. An empty list passes.
int checkOrderedAttrs(Tcl_Interp *interp, const Kem_TupleHeading *heading,
                      const Kem_IntVector *attrs, int option) {
  for (int *i = attrs->start; i < attrs->finish; ++i) {
    const Kem_Attribute *attr = heading->attrs.start[*i];
    if (!Kem_AttributeIsOrdered(attr)) {
      // The first unordered attribute ends the check, and its name becomes the error's detail. The
      // option lets each caller have the error reported under its own subcommand.
      Kem_InterpErrorInfo(interp, KEM_CMD_RELATION, option, KEM_ERR_BAD_RANK_TYPE, attr->name);
      return TCL_ERROR;
    }
  }
  return TCL_OK;
}

}  // namespace kem

namespace {

// Pairs a name with its handler in one row, so the index found by name also selects the function
// and the two cannot drift apart.
struct RelationSubcommand {
  const char *name;
  kem::RelationHandler handler;
};

// A new subcommand needs a row here, before the null row that marks the end of the table.
const RelationSubcommand cmdTable[] = {{"array", RelationArrayCmd},
                                       {"assign", RelationAssignCmd},
                                       {"attributes", RelationAttributesCmd},
                                       {"body", RelationBodyCmd},
                                       {"cardinality", RelationCardinalityCmd},
                                       {"compose", RelationComposeCmd},
                                       {"create", RelationCreateCmd},
                                       {"degree", RelationDegreeCmd},
                                       {"dict", RelationDictCmd},
                                       {"divide", RelationDivideCmd},
                                       {"eliminate", RelationEliminateCmd},
                                       {"emptyof", RelationEmptyofCmd},
                                       {"extend", RelationExtendCmd},
                                       {"extract", RelationExtractCmd},
                                       {"foreach", RelationForeachCmd},
                                       {"group", RelationGroupCmd},
                                       {"heading", RelationHeadingCmd},
                                       {"insert", RelationInsertCmd},
                                       {"intersect", RelationIntersectCmd},
                                       {"is", RelationIsCmd},
                                       {"isempty", RelationIsemptyCmd},
                                       {"isnotempty", RelationIsnotemptyCmd},
                                       {"join", RelationJoinCmd},
                                       {"list", RelationListCmd},
                                       {"minus", RelationMinusCmd},
                                       {"project", RelationProjectCmd},
                                       {"rank", RelationRankCmd},
                                       {"rename", RelationRenameCmd},
                                       {"restrict", RelationRestrictCmd},
                                       {"restrictwith", RelationRestrictWithCmd},
                                       {"semijoin", RelationSemijoinCmd},
                                       {"semiminus", RelationSemiminusCmd},
                                       {"summarize", RelationSummarizeCmd},
                                       {"summarizeby", RelationSummarizebyCmd},
                                       {"table", RelationTableCmd},
                                       {"tag", RelationTagCmd},
                                       {"tclose", RelationTcloseCmd},
                                       {"times", RelationTimesCmd},
                                       {"tuple", RelationTupleCmd},
                                       {"ungroup", RelationUngroupCmd},
                                       {"union", RelationUnionCmd},
                                       {"unwrap", RelationUnwrapCmd},
                                       {"update", RelationUpdateCmd},
                                       {"wrap", RelationWrapCmd},
                                       {nullptr, nullptr}};

}  // namespace

// Finds the subcommand's row and passes the untouched argument list to its handler, which
// therefore still sees the command and subcommand words and does its own argument checks. The
// handler's return code becomes the command's.
int relationCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  int index;
  if (kemLookupSubcommand(interp, objc, objv, cmdTable, &index) != TCL_OK) return TCL_ERROR;
  // Must be a named local: it then lives until the handler has returned, whereas an unnamed
  // temporary would be destroyed before the handler starts. A failed lookup returns before it is
  // created.
  RunningCommand running;
  return cmdTable[index].handler(interp, objc, objv);
}
