/* kem_relvarobj.cpp: relvars as scripts meet them: names resolved against namespaces,
 * creation and removal (with their mirror variables, kem_relvarmirror.cpp), whole values,
 * tuples built from words and stored after their traces, and the ends of command scopes and
 * transactions, with errors reported into the interpreter. */
#include "kem_relvarobj.h"

#include <cstring>
#include <string>
#include <vector>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_relvar_ids_int.h"
#include "kem_relvar_registry_int.h"
#include "kem_relvar_tuples_int.h"
#include "kem_relvar_value_int.h"
#include "kem_relvarmirror.h"
#include "kem_relvartrace_int.h"
#include "kem_textform.h"
#include "kem_tupleobj.h"
#include "kem_utils_int.h"
#include "kem_words.h"

using kem::ObjRef;

namespace {

/* ---- names ---------------------------------------------------------------------------------- */

bool isAbsolute(const char *name) {
  return name[0] == ':' && name[1] == ':';
}

/* Two or more colons separate namespaces, as Tcl reads them: each run becomes "::". Rewrites
 * the null-terminated text in place (it never grows) and returns its new length. */
size_t normaliseInPlace(char *text) {
  char *to = text;
  for (const char *from = text; *from;) {
    if (from[0] == ':' && from[1] == ':') {
      while (*from == ':') ++from;
      *to++ = ':';
      *to++ = ':';
    } else {
      *to++ = *from++;
    }
  }
  *to = '\0';
  return static_cast<size_t>(to - text);
}

std::string normalised(const std::string &name) {
  std::string out(name);
  out.resize(normaliseInPlace(&out[0]));
  return out;
}

/* The fully qualified name that a name resolves to (see resolvedName), or with inGlobal the
 * one it has in the global namespace, written into ds (emptied first), which keeps short names
 * off the heap: every command that names a relvar resolves the name. */
const char *resolveInto(Tcl_Interp *interp, const char *name, Tcl_DString *ds,
                        bool inGlobal = false) {
  Tcl_DStringSetLength(ds, 0);
  if (!isAbsolute(name)) {
    Tcl_Namespace *ns = Tcl_GetCurrentNamespace(interp);
    if (ns->parentPtr && !inGlobal) Tcl_DStringAppend(ds, ns->fullName, -1);
    Tcl_DStringAppend(ds, "::", 2);
  }
  Tcl_DStringAppend(ds, name, -1);
  Tcl_DStringSetLength(ds, static_cast<int>(normaliseInPlace(Tcl_DStringValue(ds))));
  return Tcl_DStringValue(ds);
}

std::string resolvedName(Tcl_Interp *interp, const char *name) {
  kem::DString ds;
  return resolveInto(interp, name, ds.get());
}

/* Whether a name-value list names every attribute of the heading, in the heading's order. */
bool inHeadingOrder(const Kem_TupleHeading *heading, Tcl_Obj *nameValueObj) {
  kem::ListWords words;
  if (words.read(nullptr, nameValueObj) != TCL_OK ||
      words.size() != 2 * Kem_TupleHeadingSize(heading))
    return false;
  for (int i = 0; i < words.size(); i += 2)
    if (std::strcmp(Tcl_GetString(words[i]), heading->attrs.start[i / 2]->name) != 0) return false;
  return true;
}

/* A tuple on the heading itself from a name-value list that gives every attribute once, or
 * null (nothing reported) for any other list. Insert traces see the tuple as the list gives it,
 * so with them the list must also follow the heading's order. */
Kem_Tuple *readWhole(Kem_Relvar *relvar, Kem_TupleHeading *heading, Tcl_Obj *nameValueObj) {
  kem::TuplePtr tuple(Kem_TupleNew(heading));
  kem::ErrorRecord scratch(KEM_CMD_RELVAR, KEM_OPT_INSERT);
  if (Kem_TupleSetFromObj(tuple.get(), nullptr, nameValueObj, scratch.get()) != TCL_OK)
    return nullptr;
  kemRelvarShareSmallInts(relvar->info, tuple.get());
  return tuple.release();
}

Tcl_Obj *wholeTuple(Kem_Relvar *relvar, Kem_TupleHeading *heading, Tcl_Obj *nameValueObj) {
  if (kemRelvarTraced(relvar, KEM_RELVAR_TRACE_INSERT) && !inHeadingOrder(heading, nameValueObj))
    return nullptr;
  Kem_Tuple *tuple = readWhole(relvar, heading, nameValueObj);
  return tuple ? Kem_TupleObjNew(tuple) : nullptr;
}

/* Stores a tuple on the relvar's attributes once the relvar's value is ready for the change;
 * false (reported) when it is not, or at a clash. *order is the map used, if any. */
bool storeNew(Tcl_Interp *interp, Kem_Relvar *relvar, Kem_Tuple *tuple, kem::IntVectorPtr *order,
              Kem_ErrorInfo *errorInfo) {
  Kem_Relation *r = Kem_RelvarObjPrepare(interp, relvar);
  if (!r) return false;
  order->reset(Kem_TupleHeadingNewOrderMap(r->heading, tuple->heading));
  if (Kem_RelvarInsertTuple(relvar, tuple, order->get(), errorInfo)) return true;
  Kem_InterpSetError(interp, errorInfo);
  return false;
}

int reportTupleHeading(Tcl_Interp *interp, Kem_ErrorInfo *errorInfo, Tcl_Obj *tupleObj) {
  return kemReportErrorObj(interp, errorInfo, KEM_ERR_HEADING_NOT_EQUAL, tupleObj);
}

}  // namespace

std::string kemRelvarQualifiedName(Tcl_Interp *interp, const char *name) {
  return resolvedName(interp, name);
}

std::string kemRelvarFallbackName(Tcl_Interp *interp, const char *name) {
  if (isAbsolute(name) || !Tcl_GetCurrentNamespace(interp)->parentPtr) return std::string();
  return normalised(std::string("::") + name);
}

/* ---- creation, lookup, removal --------------------------------------------------------------- */

int Kem_RelvarObjNew(Tcl_Interp *interp, Kem_RelvarInfo *info, const char *name,
                     Kem_TupleHeading *heading, int idCount, Tcl_Obj *const *idObjv,
                     Kem_ErrorInfo *errorInfo) {
  kem::HeadingRef held(heading);
  if (Kem_RelvarIsTransOnGoing(info)) {
    return kemReportError(interp, errorInfo, KEM_ERR_BAD_TRANS_OP,
                          "relvar creation not allowed during a transaction");
  }
  std::string fullName = resolvedName(interp, name);
  Kem_Relvar *relvar = Kem_RelvarNew(info, fullName.c_str(), heading, idCount);
  if (!relvar) {
    return kemReportError(interp, errorInfo, KEM_ERR_DUP_NAME, fullName.c_str());
  }
  auto fail = [&](int code, Tcl_Obj *detail) {
    Kem_RelvarDelete(info, relvar);
    if (code == KEM_ERR_OK) return TCL_ERROR; /* Tcl's own message stands */
    return kemReportErrorObj(interp, errorInfo, code, detail);
  };
  for (int k = 0; k < idCount; ++k) {
    kem::ListWords words;
    if (words.read(interp, idObjv[k]) != TCL_OK) return fail(KEM_ERR_OK, nullptr);
    if (words.size() == 0) return fail(KEM_ERR_IDENTIFIER_FORMAT, idObjv[k]);
    kem::IntVectorPtr attrs(Kem_IntVectorNewEmpty(words.size()));
    for (int i = 0; i < words.size(); ++i) {
      int index = Kem_TupleHeadingIndexOf(heading, Tcl_GetString(words[i]));
      if (index < 0) return fail(KEM_ERR_UNKNOWN_ATTR, words[i]);
      if (Kem_IntVectorFind(attrs.get(), index) != Kem_IntVectorEnd(attrs.get()))
        return fail(KEM_ERR_DUP_ATTR_IN_ID, idObjv[k]);
      Kem_IntVectorPushBack(attrs.get(), index);
    }
    Kem_IntVectorSort(attrs.get());
    for (int j = 0; j < k; ++j) {
      const Kem_IntVector *earlier = relvar->identifiers[j].idAttrs;
      if (Kem_IntVectorSubsetOf(attrs.get(), earlier) ||
          Kem_IntVectorSubsetOf(earlier, attrs.get()))
        return fail(KEM_ERR_IDENTIFIER_SUBSET, idObjv[k]);
    }
    relvar->identifiers[k].idAttrs = attrs.release();
    Tcl_InitCustomHashTable(&relvar->identifiers[k].idIndex, TCL_CUSTOM_PTR_KEYS,
                            &tupleAttrHashType);
  }
  if (kemRelvarMirrorCreate(interp, relvar) != TCL_OK) return fail(KEM_ERR_OK, nullptr);
  if (kemRelvarCommitEvent(interp, info, "create", relvar->name) != TCL_OK) {
    /* refused: the relvar goes again, and the refusal is the result */
    Tcl_InterpState refusal = Tcl_SaveInterpState(interp, TCL_ERROR);
    if (!Tcl_InterpDeleted(interp)) kemRelvarMirrorRemove(interp, relvar);
    Kem_RelvarDelete(info, relvar);
    return Tcl_RestoreInterpState(interp, refusal);
  }
  Tcl_SetObjResult(interp, relvar->relObj);
  return TCL_OK;
}

Kem_Relvar *Kem_RelvarObjFindRelvar(Tcl_Interp *interp, Kem_RelvarInfo *info, const char *name) {
  kem::DString full;
  Kem_Relvar *relvar = Kem_RelvarFind(info, resolveInto(interp, name, full.get()));
  /* else the global namespace's relvar of that name */
  if (!relvar && !isAbsolute(name) && Tcl_GetCurrentNamespace(interp)->parentPtr)
    relvar = Kem_RelvarFind(info, resolveInto(interp, name, full.get(), true));
  if (!relvar) {
    Kem_InterpErrorInfo(interp, KEM_CMD_RELVAR, KEM_OPT_NONE, KEM_ERR_UNKNOWN_NAME, name);
    return nullptr;
  }
  /* a relvar whose namespace was deleted and made again gets its variable back */
  kemRelvarMirrorRevive(interp, relvar);
  return relvar;
}

int Kem_RelvarObjDelete(Tcl_Interp *interp, Kem_RelvarInfo *info, Tcl_Obj *nameObj) {
  if (Kem_RelvarIsTransOnGoing(info)) {
    Kem_InterpErrorInfo(interp, KEM_CMD_RELVAR, KEM_OPT_UNSET, KEM_ERR_BAD_TRANS_OP, "unset");
    return TCL_ERROR;
  }
  Kem_Relvar *relvar = Kem_RelvarObjFindRelvar(interp, info, Tcl_GetString(nameObj));
  if (!relvar || !kemRelvarValue(interp, relvar)) return TCL_ERROR;
  if (Kem_PtrVectorSize(relvar->constraints) > 0) {
    Kem_InterpErrorInfo(interp, KEM_CMD_RELVAR, KEM_OPT_UNSET, KEM_ERR_CONSTRAINTS_PRESENT,
                        relvar->name);
    return TCL_ERROR;
  }
  /* the unset traces run inside a level of their own, under the usual rules for callbacks */
  Kem_RelvarStartTransaction(info, KEM_LEVEL_COMMAND);
  kemRelvarUnsetTraces(interp, relvar);
  Kem_RelvarEndTransaction(info, 1, nullptr);
  if (Tcl_InterpDeleted(interp)) return TCL_ERROR;
  /* a callback may have declared a constraint on it meanwhile */
  if (Kem_PtrVectorSize(relvar->constraints) > 0) {
    Kem_InterpErrorInfo(interp, KEM_CMD_RELVAR, KEM_OPT_UNSET, KEM_ERR_CONSTRAINTS_PRESENT,
                        relvar->name);
    return TCL_ERROR;
  }
  if (kemRelvarCommitEvent(interp, info, "unset", relvar->name) != TCL_OK) return TCL_ERROR;
  if (Tcl_InterpDeleted(interp)) return TCL_ERROR;
  /* the value may outlive the relvar in a script's variable: its holes go first */
  Kem_RelvarRelation(relvar);
  kemRelvarMirrorRemove(interp, relvar);
  Kem_RelvarDelete(info, relvar);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

/* ---- the value ------------------------------------------------------------------------------- */

int Kem_RelvarObjCopyOnShared(Tcl_Interp *interp, Kem_RelvarInfo *, Kem_Relvar *relvar) {
  return kemRelvarPrepare(interp, relvar) ? TCL_OK : TCL_ERROR;
}

Kem_Relation *Kem_RelvarObjRelation(Tcl_Interp *interp, Kem_Relvar *relvar) {
  if (!kemRelvarValue(interp, relvar)) return nullptr;
  return Kem_RelvarRelation(relvar);
}

Kem_Relation *Kem_RelvarObjPrepare(Tcl_Interp *interp, Kem_Relvar *relvar) {
  return kemRelvarPrepare(interp, relvar);
}

int Kem_RelvarSetRelation(Kem_Relvar *relvar, Tcl_Obj *newRelObj, Kem_ErrorInfo *errorInfo) {
  Kem_Relation *given = Kem_RelationObjRelation(newRelObj);
  /* the relvar's own value given back: closed up, and nothing to install */
  if (newRelObj == relvar->relObj) return 1;
  kem::IntVectorPtr order(Kem_TupleHeadingNewOrderMap(
      Kem_RelationObjRelation(relvar->relObj)->heading, given->heading));
  /* in the relvar's attribute order the value is shared, not copied */
  if (!order) return Kem_RelvarAdoptValue(relvar, newRelObj, errorInfo);
  return Kem_RelvarInstallRelation(relvar, Kem_RelationShallowCopy(given), errorInfo);
}

/* ---- tuples from words
 * ---------------------------------------------------------------------------- */

Kem_Tuple *Kem_RelvarObjKeyTuple(Tcl_Interp *interp, Kem_Relvar *relvar, int objc,
                                 Tcl_Obj *const *objv, int *idNumPtr, Kem_ErrorInfo *errorInfo) {
  if (objc % 2 != 0) {
    kemReportErrorObj(interp, errorInfo, KEM_ERR_BAD_PAIRS_LIST, objv[0]);
    return nullptr;
  }
  Kem_TupleHeading *heading = Kem_RelationObjRelation(relvar->relObj)->heading;
  kem::TuplePtr key(Kem_TupleNew(heading));
  /* the named attributes: an identifier has few, so they stay on the stack */
  int few[8];
  std::vector<int> many;
  int *attrs = few;
  if (objc / 2 > 8) {
    many.resize(objc / 2);
    attrs = many.data();
  }
  for (int i = 0; i < objc; i += 2) {
    const char *name = Tcl_GetString(objv[i]);
    int index = Kem_TupleHeadingIndexOf(heading, name);
    if (index < 0) {
      kemReportError(interp, errorInfo, KEM_ERR_UNKNOWN_ATTR, name);
      return nullptr;
    }
    attrs[i / 2] = index;
    Tcl_Obj *value = Kem_AttributeConvertValueToType(NULL, Kem_TupleHeadingFetch(heading, index),
                                                     objv[i + 1], NULL);
    if (!value) {
      kemReportErrorObj(interp, errorInfo, KEM_ERR_BAD_VALUE, objv[i + 1]);
      return nullptr;
    }
    /* a name given twice: its last value stands */
    Kem_TupleStoreValue(key.get(), index, value);
  }
  int idNum = kemRelvarIdentifierOf(relvar, attrs, objc / 2);
  if (idNum < 0) {
    kemReportError(interp, errorInfo, KEM_ERR_NOT_AN_IDENTIFIER,
                   "during identifier construction operation");
    return nullptr;
  }
  if (idNumPtr) *idNumPtr = idNum;
  return key.release();
}

Kem_Tuple *kemRelvarInsertWhole(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *nameValueObj,
                                Kem_ErrorInfo *errorInfo, bool *failed) {
  *failed = false;
  if (kemRelvarTraced(relvar, KEM_RELVAR_TRACE_INSERT)) return nullptr;
  kem::TupleRef held(readWhole(relvar, kemRelvarFetch(relvar)->heading, nameValueObj));
  if (!held.get()) return nullptr;
  kem::IntVectorPtr order;
  *failed = !storeNew(interp, relvar, held.get(), &order, errorInfo);
  return *failed ? nullptr : held.release();
}

Tcl_Obj *Kem_RelvarObjInsertTuple(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *nameValueObj,
                                  Kem_IntVector **orderMapPtr, Kem_ErrorInfo *errorInfo) {
  *orderMapPtr = nullptr;
  /* an earlier tuple's traces may have used the value as something else */
  Kem_TupleHeading *heading = kemRelvarFetch(relvar)->heading;
  kem::HeadingRef held(heading);
  ObjRef given(wholeTuple(relvar, heading, nameValueObj));
  /* a list that names only some attributes (insert traces may supply the others), or one
   * that fails: read as such, which also reports the error */
  if (!given.get())
    given.reset(Kem_TuplePartialSetFromObj(heading, interp, nameValueObj, errorInfo));
  if (!given.get()) return nullptr;
  ObjRef traced;
  traced.adopt(kemRelvarInsertTraces(interp, relvar, given.get()));
  if (!traced.get()) return nullptr;
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, traced.get());
  if (!tuple) return nullptr;
  if (!Kem_TupleHeadingEqual(tuple->heading, heading)) {
    reportTupleHeading(interp, errorInfo, traced.get());
    return nullptr;
  }
  kem::TupleRef keep(tuple);
  kem::IntVectorPtr order;
  if (!storeNew(interp, relvar, tuple, &order, errorInfo)) return nullptr;
  *orderMapPtr = order.release();
  return traced.release();
}

int Kem_RelvarObjTraceUpdate(Tcl_Interp *interp, Kem_Relvar *relvar, int position,
                             Tcl_Obj *newTupleObj, Kem_Relation *updatedRelation,
                             Kem_ErrorInfo *errorInfo) {
  ObjRef given(newTupleObj);
  if (!Kem_TupleObjGet(interp, given.get())) return TCL_ERROR;
  Kem_Relation *r = Kem_RelationObjRelation(relvar->relObj);
  kem::TupleRef old(r->start[position]);
  ObjRef traced(given.get());
  if (kemRelvarTraced(relvar, KEM_RELVAR_TRACE_UPDATE)) {
    ObjRef oldObj(Kem_TupleObjNew(old.get()));
    traced.adopt(kemRelvarUpdateTraces(interp, relvar, oldObj.get(), given.get()));
    if (!traced.get()) return TCL_ERROR;
  }
  Kem_Tuple *tuple = Kem_TupleObjGet(interp, traced.get());
  if (!tuple) return TCL_ERROR;
  kem::TupleRef keep(tuple);
  if (!(r = Kem_RelvarObjPrepare(interp, relvar))) return TCL_ERROR;
  if (!Kem_TupleHeadingEqual(tuple->heading, r->heading))
    return reportTupleHeading(interp, errorInfo, traced.get());
  /* scripts may have moved the old tuple (closing up holes): find it again */
  int now = kemRelvarFindTupleAt(relvar, old.get(), position);
  if (now < 0) return TCL_OK; /* it is gone: nothing to replace */
  kem::IntVectorPtr order(Kem_TupleHeadingNewOrderMap(r->heading, tuple->heading));
  if (!Kem_RelvarReplaceTuple(relvar, now, tuple, order.get(), errorInfo)) {
    Kem_InterpSetError(interp, errorInfo);
    return TCL_ERROR;
  }
  /* a tuple reached twice (updateper) is listed once */
  kem::IntVectorPtr resultOrder(
      Kem_TupleHeadingNewOrderMap(updatedRelation->heading, tuple->heading));
  if (Kem_RelationCardinality(updatedRelation) == 0 && !resultOrder)
    Kem_RelationAppendUnique(updatedRelation, tuple); /* the first needs no look-up */
  else
    Kem_RelationPushBack(updatedRelation, tuple, resultOrder.get());
  return TCL_OK;
}

int Kem_RelvarObjUpdateTuple(Tcl_Interp *interp, Kem_Relvar *relvar, int position,
                             Tcl_Obj *scriptObj, Tcl_Obj *, Kem_Relation *updatedRelation,
                             Kem_ErrorInfo *errorInfo) {
  kem::TupleRef old(kemRelvarFetch(relvar)->start[position]);
  ObjRef script(scriptObj);
  int code = Tcl_EvalObjEx(interp, script.get(), 0);
  if (code == TCL_ERROR) {
    Tcl_AppendObjToErrorInfo(
        interp, Tcl_ObjPrintf("\n    (\"in ::kem::%s %s\" body line %d)",
                              Kem_ErrorInfoGetCommand(errorInfo), Kem_ErrorInfoGetOption(errorInfo),
                              Tcl_GetErrorLine(interp)));
    return TCL_ERROR;
  }
  if (Tcl_InterpDeleted(interp)) return TCL_ERROR;
  if (code != TCL_OK && code != TCL_RETURN && code != TCL_CONTINUE) return code;
  ObjRef result(Tcl_GetObjResult(interp));
  Kem_Relation *r = Kem_RelvarObjPrepare(interp, relvar);
  if (!r) return TCL_ERROR;
  int now = kemRelvarFindTupleAt(relvar, old.get(), position);
  if (now < 0) return TCL_OK;
  return Kem_RelvarObjTraceUpdate(interp, relvar, now, result.get(), updatedRelation, errorInfo);
}

/* ---- ends of scopes and levels
 * -------------------------------------------------------------------- */

int Kem_RelvarObjEndCmd(Tcl_Interp *interp, Kem_RelvarInfo *info, int failed) {
  kem::DString message;
  int ok = Kem_RelvarEndCommand(info, failed, message.get());
  /* no message: a commit trace refused, and its error is the result */
  if (!failed && !ok && Tcl_DStringLength(message.get()) > 0)
    Tcl_DStringResult(interp, message.get());
  return ok ? TCL_OK : TCL_ERROR;
}

int Kem_RelvarObjEndTrans(Tcl_Interp *interp, Kem_RelvarInfo *info, int failed) {
  if (!Kem_RelvarIsTransOnGoing(info)) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj("end transaction with no beginning", -1));
    return TCL_ERROR;
  }
  kem::DString message;
  int ok = Kem_RelvarEndTransaction(info, failed, message.get());
  if (!failed && !ok && Tcl_DStringLength(message.get()) > 0)
    Tcl_DStringResult(interp, message.get());
  return ok ? TCL_OK : TCL_ERROR;
}
