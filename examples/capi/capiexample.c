/* capiexample.c: an extension that uses kem's values and relvars from C, built against the
 * installed headers and library. It loads kem first (which initialises the library), then
 * offers commands in ::capiexample that make relations in C, run operators on them, read
 * their tuples, and create, fill and watch a relvar. See doc/capi.md.
 *
 * Every command reports its failures as kem's own commands do: an error record filled by the
 * library and reported with Kem_InterpSetError, or an error the library already left in the
 * interpreter. Everything a command makes it either returns or frees. */
#include <kem.h>
#include <string.h>

/* The error record of one command, as kem fills it: no error recorded yet. */
static void recordInit(Kem_ErrorInfo *rec, int option) {
  rec->errorCode = KEM_ERR_OK;
  Kem_ErrorInfoSetCmd(rec, KEM_CMD_RELATION, option);
}

/* Frees the detail of an error that was recorded but never reported. */
static void recordFree(Kem_ErrorInfo *rec) {
  if (rec->errorCode != KEM_ERR_OK) Tcl_DStringFree(&rec->detail);
}

/* A plain error message as the interpreter's result. */
static int fail(Tcl_Interp *interp, const char *message) {
  Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
  return TCL_ERROR;
}

/* capiexample::cities: a relation of three cities made tuple by tuple in C. The first two
 * tuples are filled from value lists and appended; the third is a Tuple object inserted with
 * Kem_RelationInsertTupleObj. */
static int CitiesCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  static const char *const rows[][2] = {{"Oslo", "709000"}, {"Bergen", "286000"}};
  Kem_ErrorInfo rec;
  Tcl_Obj *headingObj = Tcl_NewStringObj("name string pop int", -1);
  Kem_TupleHeading *heading;
  Kem_Relation *cities;
  Kem_Tuple *tuple;
  Tcl_Obj *tupleObj;
  int i, code = TCL_OK;
  (void)cd;
  if (objc != 1) {
    Tcl_WrongNumArgs(interp, 1, objv, "");
    return TCL_ERROR;
  }
  recordInit(&rec, KEM_OPT_CREATE);
  Tcl_IncrRefCount(headingObj);
  /* a new heading has no reference: the relation takes the first */
  heading = Kem_TupleHeadingNewFromObj(interp, headingObj, &rec);
  Tcl_DecrRefCount(headingObj);
  if (!heading) return TCL_ERROR;
  cities = Kem_RelationNew(heading);
  for (i = 0; i < 2; ++i) {
    Tcl_Obj *values[2];
    Tcl_Obj *valueList;
    values[0] = Tcl_NewStringObj(rows[i][0], -1);
    values[1] = Tcl_NewStringObj(rows[i][1], -1);
    valueList = Tcl_NewListObj(2, values);
    Tcl_IncrRefCount(valueList);
    tuple = Kem_TupleNew(heading);
    code = Kem_TupleSetFromValueList(tuple, interp, valueList, &rec);
    Tcl_DecrRefCount(valueList);
    /* the relation takes a reference to a tuple it stores; one it refuses is freed */
    if (code == TCL_OK && !Kem_RelationPushBack(cities, tuple, NULL))
      code = fail(interp, "duplicate city");
    else if (code != TCL_OK)
      Kem_TupleDelete(tuple);
    if (code != TCL_OK) break;
  }
  if (code == TCL_OK) {
    /* a Tuple object made from its text; the relation shares the tuple inside it */
    tupleObj = Tcl_NewStringObj("{name string pop int} {name Tromso pop 77000}", -1);
    Tcl_IncrRefCount(tupleObj);
    code = Kem_RelationInsertTupleObj(cities, interp, tupleObj, &rec);
    Tcl_DecrRefCount(tupleObj);
  }
  recordFree(&rec);
  if (code != TCL_OK) {
    Kem_RelationDelete(cities);
    return TCL_ERROR;
  }
  /* the object owns the relation from now on */
  Tcl_SetObjResult(interp, Kem_RelationObjNew(cities));
  return TCL_OK;
}

/* capiexample::join r1 r2: the natural join, on the attributes the two headings share. */
static int JoinCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Kem_Relation *r1, *r2, *joined;
  Kem_JoinMap *map;
  Kem_ErrorInfo rec;
  (void)cd;
  if (objc != 3) {
    Tcl_WrongNumArgs(interp, 1, objv, "relation1 relation2");
    return TCL_ERROR;
  }
  /* the relations stay the objects': read, never changed or freed */
  if (!(r1 = Kem_RelationObjGet(interp, objv[1]))) return TCL_ERROR;
  if (!(r2 = Kem_RelationObjGet(interp, objv[2]))) return TCL_ERROR;
  recordInit(&rec, KEM_OPT_JOIN);
  map = Kem_JoinMapNew(0, 0);
  Kem_TupleHeadingCommonAttributes(r1->heading, r2->heading, map);
  joined = Kem_RelationJoin(r1, r2, map, &rec);
  Kem_JoinMapDelete(map);
  if (!joined) {
    Kem_InterpSetError(interp, &rec);
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, Kem_RelationObjNew(joined));
  return TCL_OK;
}

/* capiexample::union r1 r2: the union; relations of different headings are refused with
 * kem's own error. */
static int UnionCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Kem_Relation *r1, *r2, *result;
  Kem_ErrorInfo rec;
  (void)cd;
  if (objc != 3) {
    Tcl_WrongNumArgs(interp, 1, objv, "relation1 relation2");
    return TCL_ERROR;
  }
  if (!(r1 = Kem_RelationObjGet(interp, objv[1]))) return TCL_ERROR;
  if (!(r2 = Kem_RelationObjGet(interp, objv[2]))) return TCL_ERROR;
  recordInit(&rec, KEM_OPT_UNION);
  result = Kem_RelationUnion(r1, r2, &rec);
  if (!result) {
    Kem_InterpSetError(interp, &rec);
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, Kem_RelationObjNew(result));
  return TCL_OK;
}

/* capiexample::column relation attr: the values of one attribute, in the relation's order. */
static int ColumnCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Kem_Relation *r;
  Kem_RelationIter t;
  Tcl_Obj *column;
  const char *name;
  (void)cd;
  if (objc != 3) {
    Tcl_WrongNumArgs(interp, 1, objv, "relation attribute");
    return TCL_ERROR;
  }
  if (!(r = Kem_RelationObjGet(interp, objv[1]))) return TCL_ERROR;
  name = Tcl_GetString(objv[2]);
  if (Kem_TupleHeadingIndexOf(r->heading, name) < 0) {
    Kem_InterpErrorInfo(interp, KEM_CMD_RELATION, KEM_OPT_NONE, KEM_ERR_UNKNOWN_ATTR, name);
    return TCL_ERROR;
  }
  column = Tcl_NewObj();
  /* the values stay the tuples': appending to a list takes a reference of its own */
  for (t = Kem_RelationBegin(r); t != Kem_RelationEnd(r); ++t)
    Tcl_ListObjAppendElement(NULL, column, Kem_TupleGetAttrValue(*t, name));
  Tcl_SetObjResult(interp, column);
  return TCL_OK;
}

/* capiexample::attributes relation: each attribute's name and type as text. */
static int AttributesCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Kem_Relation *r;
  Kem_TupleHeadingIter a;
  Tcl_Obj *list;
  (void)cd;
  if (objc != 2) {
    Tcl_WrongNumArgs(interp, 1, objv, "relation");
    return TCL_ERROR;
  }
  if (!(r = Kem_RelationObjGet(interp, objv[1]))) return TCL_ERROR;
  list = Tcl_NewObj();
  for (a = Kem_TupleHeadingBegin(r->heading); a != Kem_TupleHeadingEnd(r->heading); ++a) {
    char *text = Kem_AttributeToString(*a); /* the caller's, freed with Tcl_Free */
    Tcl_ListObjAppendElement(NULL, list, Tcl_NewStringObj(text, -1));
    Tcl_Free(text);
  }
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}

/* Reads a list of distinct tuple offsets of a relation into a new vector, in the order given,
 * or reports. */
static Kem_IntVector *readOffsets(Tcl_Interp *interp, Tcl_Obj *listObj, const Kem_Relation *r) {
  Tcl_Obj **words;
  int count, i, offset;
  Kem_IntVector *offsets;
  if (Tcl_ListObjGetElements(interp, listObj, &count, &words) != TCL_OK) return NULL;
  offsets = Kem_IntVectorNewEmpty(count);
  for (i = 0; i < count; ++i) {
    if (Tcl_GetIntFromObj(interp, words[i], &offset) != TCL_OK) break;
    if (offset < 0 || offset >= Kem_RelationCardinality(r)) {
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("no tuple at offset %d", offset));
      break;
    }
    if (Kem_IntVectorIndexOf(offsets, offset) >= 0) {
      Tcl_SetObjResult(interp, Tcl_ObjPrintf("offset %d given twice", offset));
      break;
    }
    Kem_IntVectorPushBack(offsets, offset);
  }
  if (i < count) {
    Kem_IntVectorDelete(offsets);
    return NULL;
  }
  return offsets;
}

/* capiexample::extract relation offsets: the tuples at the offsets, in the order given. The
 * library requires the offsets to be in range and distinct, so they are checked first. */
static int ExtractCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Kem_Relation *r;
  Kem_IntVector *offsets;
  (void)cd;
  if (objc != 3) {
    Tcl_WrongNumArgs(interp, 1, objv, "relation offsets");
    return TCL_ERROR;
  }
  if (!(r = Kem_RelationObjGet(interp, objv[1]))) return TCL_ERROR;
  if (!(offsets = readOffsets(interp, objv[2], r))) return TCL_ERROR;
  Tcl_SetObjResult(interp, Kem_RelationObjNew(Kem_RelationExtract(r, offsets)));
  Kem_IntVectorDelete(offsets);
  return TCL_OK;
}

/* capiexample::matches r1 r2 side offset: the offsets of the tuples of the other relation that
 * join with the tuple at offset of relation 1 (side 0) or relation 2 (side 1). */
static int MatchesCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Kem_Relation *r1, *r2;
  Kem_JoinMap *map;
  Kem_IntVector *matches;
  Tcl_Obj *list;
  int side, offset, i;
  (void)cd;
  if (objc != 5) {
    Tcl_WrongNumArgs(interp, 1, objv, "relation1 relation2 side offset");
    return TCL_ERROR;
  }
  if (!(r1 = Kem_RelationObjGet(interp, objv[1]))) return TCL_ERROR;
  if (!(r2 = Kem_RelationObjGet(interp, objv[2]))) return TCL_ERROR;
  if (Tcl_GetIntFromObj(interp, objv[3], &side) != TCL_OK) return TCL_ERROR;
  if (Tcl_GetIntFromObj(interp, objv[4], &offset) != TCL_OK) return TCL_ERROR;
  if (side != 0 && side != 1) return fail(interp, "side must be 0 or 1");
  map = Kem_JoinMapNew(0, 0);
  Kem_TupleHeadingCommonAttributes(r1->heading, r2->heading, map);
  Kem_RelationFindJoinTuples(r1, r2, map);
  matches = Kem_JoinMapMatchingTupleSet(map, side, offset);
  Kem_JoinMapDelete(map);
  list = Tcl_NewObj();
  for (i = 0; i < Kem_IntVectorSize(matches); ++i)
    Tcl_ListObjAppendElement(NULL, list, Tcl_NewIntObj(Kem_IntVectorFetch(matches, i)));
  Kem_IntVectorDelete(matches);
  Tcl_SetObjResult(interp, list);
  return TCL_OK;
}

/* capiexample::groups relation attrs: the offsets of the tuples that agree on the attributes,
 * one list per distinct combination of values, in order of first offset. */
static int GroupsCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Kem_Relation *r;
  Kem_IntVector *attrs;
  Tcl_HashTable table;
  Tcl_HashEntry *entry;
  Tcl_Obj *groups;
  Kem_RelationIter t;
  (void)cd;
  if (objc != 3) {
    Tcl_WrongNumArgs(interp, 1, objv, "relation attributes");
    return TCL_ERROR;
  }
  if (!(r = Kem_RelationObjGet(interp, objv[1]))) return TCL_ERROR;
  if (!(attrs = Kem_TupleHeadingAttrsFromObj(r->heading, interp, objv[2]))) return TCL_ERROR;
  /* the table keys the tuples by those attributes: attrs must outlive it */
  Kem_RelationIndexByAttrs(&table, r, attrs);
  groups = Tcl_NewObj();
  /* each group once, at its first tuple: the table is searched by each tuple's key */
  for (t = Kem_RelationBegin(r); t != Kem_RelationEnd(r); ++t) {
    Kem_TupleAttrKey key;
    Kem_IntVector *offsets;
    Tcl_Obj *list;
    int i;
    key.tuple = *t;
    key.attrs = attrs;
    entry = Tcl_FindHashEntry(&table, (const char *)&key);
    offsets = (Kem_IntVector *)Tcl_GetHashValue(entry);
    if (Kem_IntVectorFetch(offsets, 0) != (int)(t - Kem_RelationBegin(r))) continue;
    list = Tcl_NewObj();
    for (i = 0; i < Kem_IntVectorSize(offsets); ++i)
      Tcl_ListObjAppendElement(NULL, list, Tcl_NewIntObj(Kem_IntVectorFetch(offsets, i)));
    Tcl_ListObjAppendElement(NULL, groups, list);
  }
  /* deleting the table frees the offset vectors and drops its tuple references */
  Tcl_DeleteHashTable(&table);
  Kem_IntVectorDelete(attrs);
  Tcl_SetObjResult(interp, groups);
  return TCL_OK;
}

/* capiexample::with tuple name-value-list: a copy of the tuple with some attributes changed.
 * The tuple of a Tuple object is shared, so the change is made to a copy of it. */
static int WithCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Kem_Tuple *tuple, *copy;
  Kem_ErrorInfo rec;
  (void)cd;
  if (objc != 3) {
    Tcl_WrongNumArgs(interp, 1, objv, "tuple name-value-list");
    return TCL_ERROR;
  }
  if (!(tuple = Kem_TupleObjGet(interp, objv[1]))) return TCL_ERROR;
  recordInit(&rec, KEM_OPT_UPDATE);
  rec.cmd = KEM_CMD_TUPLE;
  copy = Kem_TupleDupShallow(tuple);
  if (Kem_TupleUpdateFromObj(copy, interp, objv[2], &rec) != TCL_OK) {
    Kem_TupleDelete(copy);
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, Kem_TupleObjNew(copy));
  return TCL_OK;
}

/* capiexample::replace relation offset tuple: a copy of the relation with the tuple at offset
 * replaced; a replacement equal to another tuple is refused. */
static int ReplaceCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Kem_Relation *r, *copy;
  Kem_ErrorInfo rec;
  int offset;
  (void)cd;
  if (objc != 4) {
    Tcl_WrongNumArgs(interp, 1, objv, "relation offset tuple");
    return TCL_ERROR;
  }
  if (!(r = Kem_RelationObjGet(interp, objv[1]))) return TCL_ERROR;
  if (Tcl_GetIntFromObj(interp, objv[2], &offset) != TCL_OK) return TCL_ERROR;
  if (offset < 0 || offset >= Kem_RelationCardinality(r)) return fail(interp, "no such tuple");
  /* checked before the change: the library requires a tuple of the relation's heading */
  {
    Kem_Tuple *tuple = Kem_TupleObjGet(interp, objv[3]);
    if (!tuple) return TCL_ERROR;
    if (!Kem_TupleHeadingEqual(tuple->heading, r->heading))
      return fail(interp, "the tuple's heading is not the relation's");
  }
  recordInit(&rec, KEM_OPT_UPDATE);
  copy = Kem_RelationShallowCopy(r);
  if (Kem_RelationUpdateTupleObj(copy, Kem_RelationBegin(copy) + offset, interp, objv[3], &rec) !=
      TCL_OK) {
    Kem_RelationDelete(copy);
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, Kem_RelationObjNew(copy));
  return TCL_OK;
}

/* The registry of relvars that kem keeps in the interpreter. */
static Kem_RelvarInfo *registry(Tcl_Interp *interp) {
  return (Kem_RelvarInfo *)Tcl_GetAssocData(interp, KEM_PACKAGE_NAME, NULL);
}

/* capiexample::relvar name heading identifier: a new relvar, made as `kem::relvar create`
 * makes one; the result is its (empty) value. */
static int RelvarCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Kem_ErrorInfo rec;
  Kem_TupleHeading *heading;
  int code;
  (void)cd;
  if (objc != 4) {
    Tcl_WrongNumArgs(interp, 1, objv, "name heading identifier");
    return TCL_ERROR;
  }
  rec.errorCode = KEM_ERR_OK;
  Kem_ErrorInfoSetCmd(&rec, KEM_CMD_RELVAR, KEM_OPT_CREATE);
  if (!(heading = Kem_TupleHeadingNewFromObj(interp, objv[2], &rec))) return TCL_ERROR;
  /* takes its own reference to the heading and drops it: one with no other is freed */
  ++heading->refCount;
  code = Kem_RelvarObjNew(interp, registry(interp), Tcl_GetString(objv[1]), heading, 1, &objv[3],
                          &rec);
  Kem_TupleHeadingUnreference(heading);
  return code;
}

/* capiexample::insert relvarName name-value-list: inserts one tuple, inside the scope of one
 * changing command, as `kem::relvar insert` does: constraints are checked and commit traces
 * run when the scope ends. The result is the tuple inserted. */
static int InsertCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  Kem_RelvarInfo *info = registry(interp);
  Kem_Relvar *relvar;
  Kem_IntVector *order = NULL;
  Kem_ErrorInfo rec;
  Tcl_Obj *tupleObj;
  (void)cd;
  if (objc != 3) {
    Tcl_WrongNumArgs(interp, 1, objv, "relvarName name-value-list");
    return TCL_ERROR;
  }
  if (!(relvar = Kem_RelvarObjFindRelvar(interp, info, Tcl_GetString(objv[1])))) return TCL_ERROR;
  if (!Kem_RelvarObjPrepare(interp, relvar)) return TCL_ERROR;
  if (!Kem_RelvarStartCommand(info, relvar))
    return fail(interp, "another command is changing relvars");
  rec.errorCode = KEM_ERR_OK;
  Kem_ErrorInfoSetCmd(&rec, KEM_CMD_RELVAR, KEM_OPT_INSERT);
  /* a Tuple object with a reference for the caller, or null with the error reported */
  tupleObj = Kem_RelvarObjInsertTuple(interp, relvar, objv[2], &order, &rec);
  Kem_IntVectorDelete(order);
  if (Kem_RelvarObjEndCmd(interp, info, tupleObj == NULL) != TCL_OK) {
    if (tupleObj) Tcl_DecrRefCount(tupleObj);
    return TCL_ERROR;
  }
  Tcl_SetObjResult(interp, tupleObj);
  Tcl_DecrRefCount(tupleObj);
  return TCL_OK;
}

/* capiexample::oncommit command: adds a commit trace, as `kem::relvar trace add commit`. */
static int OnCommitCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  (void)cd;
  if (objc != 2) {
    Tcl_WrongNumArgs(interp, 1, objv, "command");
    return TCL_ERROR;
  }
  return Kem_RelvarObjTraceCommitAdd(interp, registry(interp), objv[1]);
}

/* The package's entry point: kem first, then the commands. */
int Capiexample_Init(Tcl_Interp *interp) {
  static const struct {
    const char *name;
    Tcl_ObjCmdProc *proc;
  } commands[] = {{"cities", CitiesCmd},
                  {"join", JoinCmd},
                  {"union", UnionCmd},
                  {"column", ColumnCmd},
                  {"attributes", AttributesCmd},
                  {"extract", ExtractCmd},
                  {"matches", MatchesCmd},
                  {"groups", GroupsCmd},
                  {"with", WithCmd},
                  {"replace", ReplaceCmd},
                  {"relvar", RelvarCmd},
                  {"insert", InsertCmd},
                  {"oncommit", OnCommitCmd}};
  size_t i;
  if (Tcl_InitStubs(interp, "8.6", 0) == NULL) return TCL_ERROR;
  /* loads and initialises kem in this interpreter: its registry exists from now on */
  if (Tcl_PkgRequire(interp, KEM_PACKAGE_NAME, KEM_PACKAGE_VERSION, 1) == NULL) return TCL_ERROR;
  for (i = 0; i < sizeof commands / sizeof commands[0]; ++i) {
    Tcl_Obj *name = Tcl_ObjPrintf("::capiexample::%s", commands[i].name);
    Tcl_IncrRefCount(name);
    Tcl_CreateObjCommand(interp, Tcl_GetString(name), commands[i].proc, NULL, NULL);
    Tcl_DecrRefCount(name);
  }
  return Tcl_PkgProvide(interp, "capiexample", "1.0");
}
