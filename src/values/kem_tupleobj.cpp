/* kem_tupleobj.cpp: the "Tuple" object type and the readers that fill tuples from script values
 * and assign tuple values to variables. */
#include "kem_tupleobj.h"

#include <cstring>

#include "kem_alloc.h"
#include "kem_holders.h"
#include "kem_utils_int.h"
#include "kem_words.h"

// Ties tuples to Tcl's value system: four callbacks let Tcl free, copy, print and parse a "Tuple"
// value, and the readers below turn script lists into the values of a tuple. Parsing splits a
// value into a heading and a name-value list, builds the heading, fills a new tuple on it and only
// then installs the tuple in the object. Every installed tuple carries one reference owned by its
// object, given back when Tcl frees the internal form. The readers check the shape of a list
// before they convert its values, and convert each value to its attribute's type.
static void FreeTupleInternalRep(Tcl_Obj *obj);
static void DupTupleInternalRep(Tcl_Obj *src, Tcl_Obj *dup);
static void UpdateStringOfTuple(Tcl_Obj *obj);
static int SetTupleFromAny(Tcl_Interp *interp, Tcl_Obj *obj);

const Tcl_ObjType Kem_TupleObjType = {kem_tupleTypeName, FreeTupleInternalRep, DupTupleInternalRep,
                                      UpdateStringOfTuple, SetTupleFromAny};

namespace {

/* Makes obj a "Tuple" holding one reference to tuple, freeing its old internal form. */
void installTuple(Tcl_Obj *obj, Kem_Tuple *tuple) {
  // The reference is taken before the old internal form is freed, since that form could hold the
  // last reference to this same tuple.
  ++tuple->refCount;
  if (obj->typePtr && obj->typePtr->freeIntRepProc) obj->typePtr->freeIntRepProc(obj);
  obj->internalRep.twoPtrValue.ptr1 = tuple;
  obj->internalRep.twoPtrValue.ptr2 = nullptr;
  obj->typePtr = &Kem_TupleObjType;
  // Balanced by the -1 in FreeTupleInternalRep; each place that sets this type must count once.
  kemCountValue(1);
}

/* A few ints on the stack, as many as needed on the heap: per-tuple work must not allocate for
 * the usual small degrees. */
class SmallInts final {
 public:
  SmallInts(int size, int value) {
    if (size > kInline) heap_.reset(Kem_IntVectorNew(size, value));
    // Sizes up to 16 use the inline array and larger ones the vector, which is created already
    // filled. The loop below therefore runs only for the inline case.
    data_ = heap_ ? heap_->start : inline_;
    for (int i = 0; i < size && !heap_; ++i) inline_[i] = value;
  }
  int &operator[](int i) { return data_[i]; }

 private:
  static constexpr int kInline = 16;
  int inline_[kInline];
  kem::IntVectorPtr heap_;
  // May point into this object's own inline_, so a SmallInts must stay where it was constructed.
  int *data_;
};

}  // namespace

/* ---- the object type --------------------------------------------------------------------- */

static void FreeTupleInternalRep(Tcl_Obj *obj) {
  Kem_TupleUnreference(Kem_TupleObjTuple(obj));
  obj->internalRep.twoPtrValue.ptr1 = nullptr;
  obj->typePtr = nullptr;
  kemCountValue(-1);
}

static void DupTupleInternalRep(Tcl_Obj *src, Tcl_Obj *dup) {
  KEM_CHECK(src->typePtr == &Kem_TupleObjType, "DupTupleInternalRep", "source is not a tuple");
  /* the copy gets its own heading, so changing it can never reach the source */
  Kem_Tuple *copy = Kem_TupleDup(Kem_TupleObjTuple(src));
  // This is the new object's own reference to the copy. Tcl duplicates the string form itself, so
  // only the internal form is set here.
  ++copy->refCount;
  dup->internalRep.twoPtrValue.ptr1 = copy;
  dup->internalRep.twoPtrValue.ptr2 = nullptr;
  dup->typePtr = &Kem_TupleObjType;
  kemCountValue(1);
}

// Tcl calls this when the object has no string form. The buffer passes to obj, and Tcl frees it
// with the string, so it is not released here.
static void UpdateStringOfTuple(Tcl_Obj *obj) {
  char *text = Kem_TupleStringOf(Kem_TupleObjTuple(obj));
  obj->bytes = text;
  obj->length = static_cast<int>(std::strlen(text));
}

// Expects two elements, a heading and a name-value list, for example {A int B string} and {A 1 B
// x}.
static int SetTupleFromAny(Tcl_Interp *interp, Tcl_Obj *obj) {
  int count;
  Tcl_Obj **elems;
  if (Tcl_ListObjGetElements(interp, obj, &count, &elems) != TCL_OK) return TCL_ERROR;
  kem::ErrorRecord rec(KEM_CMD_SETFROMANY, KEM_OPT_NONE);
  if (count != 2) return kemReportErrorObj(interp, rec.get(), KEM_ERR_FORMAT_ERR, obj);
  /* the elements belong to obj's list form, which the conversion replaces */
  kem::ObjRef headingObj(elems[0]), nvObj(elems[1]);
  Kem_TupleHeading *heading = Kem_TupleHeadingNewFromObj(interp, headingObj.get(), rec.get());
  if (!heading) return TCL_ERROR;
  // The heading has no reference yet; the conversion takes it over, on failure too.
  return Kem_TupleObjConvert(heading, interp, nvObj.get(), obj, rec.get());
}

Tcl_Obj *Kem_TupleObjNew(Kem_Tuple *tuple) {
  Tcl_Obj *obj = Tcl_NewObj();
  // A fresh Tcl object starts with an empty string form. Without this it would read as the empty
  // string, and UpdateStringOfTuple would not be called.
  Tcl_InvalidateStringRep(obj);
  installTuple(obj, tuple);
  return obj;
}

int Kem_TupleObjConvert(Kem_TupleHeading *heading, Tcl_Interp *interp, Tcl_Obj *srcObj,
                        Tcl_Obj *dstObj, Kem_ErrorInfo *errorInfo) {
  kem::TuplePtr tuple(Kem_TupleNew(heading));
  if (Kem_TupleSetFromObj(tuple.get(), interp, srcObj, errorInfo) != TCL_OK) return TCL_ERROR;
  // Reached only when every value was converted, so a failed conversion leaves dstObj's internal
  // form alone. The holder gives up the tuple because installTuple now keeps the reference.
  installTuple(dstObj, tuple.release());
  return TCL_OK;
}

// The tuple is borrowed: no reference is added, so it lasts only while obj keeps its "Tuple" form
// or the caller takes a reference of its own. An object already of this type is not parsed again.
Kem_Tuple *Kem_TupleObjGet(Tcl_Interp *interp, Tcl_Obj *obj) {
  if (Tcl_ConvertToType(interp, obj, &Kem_TupleObjType) != TCL_OK) return nullptr;
  return Kem_TupleObjTuple(obj);
}

/* ---- filling tuples from script values ----------------------------------------------------- */

int Kem_TupleSetFromObj(Kem_Tuple *tuple, Tcl_Interp *interp, Tcl_Obj *nvObj,
                        Kem_ErrorInfo *errorInfo) {
  kem::ListWords elems; /* a word that is a tuple or relation keeps its form */
  if (elems.read(interp, nvObj) != TCL_OK) return TCL_ERROR;
  if (elems.size() % 2 != 0)
    return kemReportErrorObj(interp, errorInfo, KEM_ERR_BAD_PAIRS_LIST, nvObj);
  int degree = Kem_TupleDegree(tuple);
  // With as many pairs as attributes, and unknown and repeated names refused below, every
  // attribute must receive exactly one value. The equal count also keeps i / 2 within the heading.
  if (elems.size() / 2 != degree)
    return kemReportErrorObj(interp, errorInfo, KEM_ERR_WRONG_NUM_ATTRS, nvObj);

  /* every name is checked before any value is touched */
  SmallInts attrOfPair(degree, -1), named(degree, 0);
  for (int i = 0; i < elems.size(); i += 2) {
    /* lists mostly name the attributes in the heading's order: try that place first */
    const char *name = Tcl_GetString(elems[i]);
    int index = std::strcmp(tuple->heading->attrs.start[i / 2]->name, name) == 0
                    ? i / 2
                    : Kem_TupleHeadingIndexOf(tuple->heading, name);
    if (index < 0) return kemReportErrorObj(interp, errorInfo, KEM_ERR_UNKNOWN_ATTR, elems[i]);
    if (named[index]) return kemReportErrorObj(interp, errorInfo, KEM_ERR_DUPLICATE_ATTR, elems[i]);
    named[index] = 1;
    // Remembers the target of each pair for the second pass: on heading {A B}, the list B 2 A 1
    // gives {1, 0}.
    attrOfPair[i / 2] = index;
  }
  for (int i = 0; i < elems.size(); i += 2) {
    int index = attrOfPair[i / 2];
    const Kem_Attribute *attr = tuple->heading->attrs.start[index];
    // Called without interp and record, so a failure is reported here with the value as the script
    // gave it.
    Tcl_Obj *value = Kem_AttributeConvertValueToType(NULL, attr, elems[i + 1], NULL);
    if (!value) return kemReportErrorObj(interp, errorInfo, KEM_ERR_BAD_VALUE, elems[i + 1]);
    // If a later value is bad, those stored so far remain in the tuple; Kem_TupleObjConvert copes
    // by dropping the whole tuple.
    Kem_TupleStoreValue(tuple, index, value);
  }
  return TCL_OK;
}

int Kem_TupleUpdateFromObj(Kem_Tuple *tuple, Tcl_Interp *interp, Tcl_Obj *nvObj,
                           Kem_ErrorInfo *errorInfo) {
  kem::ListWords elems; /* a word that is a tuple or relation keeps its form */
  if (elems.read(interp, nvObj) != TCL_OK) return TCL_ERROR;
  if (elems.size() % 2 != 0)
    return kemReportErrorObj(interp, errorInfo, KEM_ERR_BAD_PAIRS_LIST, nvObj);
  for (int i = 0; i < elems.size(); i += 2) {
    // Pairs are applied one at a time, in list order. The update gets only the record, so its
    // error is copied to the interpreter separately.
    if (!Kem_TupleUpdateAttrValue(tuple, Tcl_GetString(elems[i]), elems[i + 1], errorInfo)) {
      Kem_InterpSetError(interp, errorInfo);
      return TCL_ERROR;
    }
  }
  return TCL_OK;
}

int Kem_TupleSetFromValueList(Kem_Tuple *tuple, Tcl_Interp *interp, Tcl_Obj *valueListObj,
                              Kem_ErrorInfo *errorInfo) {
  kem::ListWords elems; /* a word that is a tuple or relation keeps its form */
  if (elems.read(interp, valueListObj) != TCL_OK) return TCL_ERROR;
  int degree = Kem_TupleDegree(tuple);
  // Values are matched by position alone, so the count must equal the degree exactly.
  if (elems.size() != degree)
    return kemReportErrorObj(interp, errorInfo, KEM_ERR_WRONG_NUM_ATTRS, valueListObj);
  for (int i = 0; i < elems.size(); ++i) {
    Tcl_Obj *value = Kem_AttributeConvertValueToType(interp, tuple->heading->attrs.start[i],
                                                     elems[i], errorInfo);
    if (!value) return TCL_ERROR;
    Kem_TupleStoreValue(tuple, i, value);
  }
  return TCL_OK;
}

// The new heading follows the order of the list, not that of heading: C 3 A 1 on {A B C} gives a
// tuple with attributes {C A}. The heading passed in is only read.
Tcl_Obj *Kem_TuplePartialSetFromObj(Kem_TupleHeading *heading, Tcl_Interp *interp, Tcl_Obj *nvObj,
                                    Kem_ErrorInfo *errorInfo) {
  kem::ListWords elems; /* the word may be a relation a caller still uses */
  if (elems.read(interp, nvObj) != TCL_OK) return nullptr;
  if (elems.size() % 2 != 0) {
    kemReportErrorObj(interp, errorInfo, KEM_ERR_BAD_PAIRS_LIST, nvObj);
    return nullptr;
  }
  kem::TuplePtr tuple(Kem_TupleNew(Kem_TupleHeadingNew(elems.size() / 2)));
  Kem_TupleHeading *partial = tuple->heading;
  for (int i = 0; i < elems.size(); i += 2) {
    int index = Kem_TupleHeadingIndexOf(heading, Tcl_GetString(elems[i]));
    if (index < 0) {
      kemReportErrorObj(interp, errorInfo, KEM_ERR_UNKNOWN_ATTR, elems[i]);
      return nullptr;
    }
    // Each heading owns its attributes, so the partial one needs a copy.
    Kem_Attribute *attr = Kem_AttributeDup(heading->attrs.start[index]);
    if (Kem_TupleHeadingPushBack(partial, attr) == Kem_TupleHeadingEnd(partial)) {
      Kem_AttributeDelete(attr);
      kemReportErrorObj(interp, errorInfo, KEM_ERR_DUPLICATE_ATTR, elems[i]);
      return nullptr;
    }
    Tcl_Obj *value = Kem_AttributeConvertValueToType(interp, attr, elems[i + 1], errorInfo);
    if (!value) return nullptr;
    Tcl_IncrRefCount(value);
    // Each accepted pair pushes exactly one attribute, so the pair number i / 2 is also the
    // attribute's index in partial. The tuple holds the reference taken just above.
    tuple->values[i / 2] = value;
  }
  return Kem_TupleObjNew(tuple.release());
}

// With no specs, every attribute goes to a variable of its own name. Otherwise each spec is an
// attribute name, optionally followed by a variable name. An error leaves the variables set so far
// as they are.
int Kem_TupleAssignToVars(Kem_Tuple *tuple, Tcl_Interp *interp, int count, Tcl_Obj *const *specs,
                          Kem_ErrorInfo *errorInfo) {
  const Kem_TupleHeading *h = tuple->heading;
  int assigned = 0;
  if (count == 0) {
    for (int i = 0; i < Kem_TupleHeadingSize(h); ++i) {
      if (!Tcl_SetVar2Ex(interp, h->attrs.start[i]->name, NULL, tuple->values[i],
                         TCL_LEAVE_ERR_MSG))
        return TCL_ERROR;
      ++assigned;
    }
  }
  for (int s = 0; s < count; ++s) {
    int n;
    Tcl_Obj **words;
    if (Tcl_ListObjGetElements(interp, specs[s], &n, &words) != TCL_OK) return TCL_ERROR;
    if (n != 1 && n != 2)
      return kemReportErrorObj(interp, errorInfo, KEM_ERR_BAD_PAIRS_LIST, specs[s]);
    int index = Kem_TupleHeadingIndexOf(h, Tcl_GetString(words[0]));
    if (index < 0) return kemReportErrorObj(interp, errorInfo, KEM_ERR_UNKNOWN_ATTR, words[0]);
    // The last word names the variable: for the spec A it is words[0], so A is set; for A x it is
    // words[1], so x is set.
    if (!Tcl_ObjSetVar2(interp, words[n - 1], NULL, tuple->values[index], TCL_LEAVE_ERR_MSG))
      return TCL_ERROR;
    ++assigned;
  }
  // The count is of assignments, so an attribute named in two specs counts twice.
  Tcl_SetObjResult(interp, Tcl_NewIntObj(assigned));
  return TCL_OK;
}
