/* kem_internal.h: what the library's units share and never export: the allocator of the
 * library's own records, the live-record counts of the debug builds, the guard against internal
 * faults, and small owning holders so that every error path is a plain return. */
#ifndef KEM_INTERNAL_H
#define KEM_INTERNAL_H

#include <tcl.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "kem_relation.h"
#include "kem_utils.h"

/* ---- allocation -------------------------------------------------------------------------
 * The records the library allocates and frees itself come from Tcl's allocator; the sanitizer
 * build takes them from malloc so that LeakSanitizer sees every one that is lost. Texts handed
 * to callers, who free them with Tcl_Free, always come from Tcl_Alloc. */
void *kemAlloc(size_t size);
/* The most tuples a relation can hold: its tuple vector must fit one allocation. */
#define KEM_MAX_CARDINALITY (static_cast<long long>(UINT_MAX / sizeof(void *)))
/* The capacity after growing from c: c + c/2 + 1, without overflowing an int. */
int kemGrownCapacity(int c);
void *kemRealloc(void *ptr, size_t size);
void kemFree(void *ptr);

/* ---- live-record counts -------------------------------------------------------------------- */
enum KemRecordKind {
  KEM_REC_HEADING,
  KEM_REC_TUPLE,
  KEM_REC_RELATION,
  KEM_REC_JOINMAP,
  KEM_REC_VECTOR,
  KEM_REC_RELVAR,
  KEM_REC_CONSTRAINT,
  KEM_REC_TRACE,
  KEM_REC_KINDS
};

#ifdef KEM_COUNT_RECORDS
void kemCountRecord(KemRecordKind kind, int delta);
long kemRecordCount(KemRecordKind kind);
#define KEM_COUNT(kind, delta) kemCountRecord((kind), (delta))
#else
#define KEM_COUNT(kind, delta) ((void)0)
#endif

/* Values of the library's object types alive in the process; the library refuses to be
 * detached from the process while any exists. */
void kemCountValue(int delta);
long kemLiveValues(void);

/* Registers ::kem::debug (only in the counting build; null otherwise). */
Tcl_Command kemRegisterDebugCommands(Tcl_Interp *interp);

/* An internal consistency fault: no script input can reach one. */
[[noreturn]] void kemFault(const char *where, const char *what);
#define KEM_CHECK(cond, where, what)        \
  do {                                      \
    if (!(cond)) kemFault((where), (what)); \
  } while (0)

/* ---- reading headings ----------------------------------------------------------------------
 * Nested Tuple and Relation types may nest this deep; every value operation recurses through
 * them, so a deeper heading is refused before it can exhaust the stack. */
#define KEM_MAX_NESTING 1000
Kem_TupleHeading *kemHeadingFromObj(Tcl_Interp *interp, Tcl_Obj *headingObj,
                                    Kem_ErrorInfo *errorInfo, int depth);
Kem_Attribute *kemAttributeFromObjs(Tcl_Interp *interp, Tcl_Obj *nameObj, Tcl_Obj *typeObj,
                                    Kem_ErrorInfo *errorInfo, int depth);
/* How many nested types deep the heading goes: 0 when it has no Tuple or Relation attribute. */
int kemHeadingNesting(const Kem_TupleHeading *heading);
/* Refuses (HEADING_ERR, reported) a new nested type around inner that would nest too deeply. */
int kemCheckNesting(Tcl_Interp *interp, Kem_ErrorInfo *errorInfo, const Kem_TupleHeading *inner);

/* ---- holders ------------------------------------------------------------------------------ */
namespace kem {

/* One counted reference to a Tcl_Obj. */
class ObjRef final {
 public:
  explicit ObjRef(Tcl_Obj *o = nullptr) : obj_(o) {
    if (obj_) Tcl_IncrRefCount(obj_);
  }
  ObjRef(ObjRef &&o) noexcept : obj_(std::exchange(o.obj_, nullptr)) {}
  ObjRef(const ObjRef &) = delete;
  ObjRef &operator=(const ObjRef &) = delete;
  ObjRef &operator=(ObjRef &&o) noexcept {
    if (this != &o) {
      reset();
      obj_ = std::exchange(o.obj_, nullptr);
    }
    return *this;
  }
  ~ObjRef() { reset(); }
  void reset(Tcl_Obj *o = nullptr) {
    if (o) Tcl_IncrRefCount(o);
    if (obj_) Tcl_DecrRefCount(obj_);
    obj_ = o;
  }
  Tcl_Obj *get() const { return obj_; }
  /* Hands the reference to the caller, who must release it. */
  Tcl_Obj *release() { return std::exchange(obj_, nullptr); }

 private:
  Tcl_Obj *obj_;
};

/* A Tcl_DString that frees itself. */
class DString final {
 public:
  DString() { Tcl_DStringInit(&ds_); }
  DString(const DString &) = delete;
  DString &operator=(const DString &) = delete;
  ~DString() { Tcl_DStringFree(&ds_); }
  Tcl_DString *get() { return &ds_; }
  const char *value() { return Tcl_DStringValue(&ds_); }

 private:
  Tcl_DString ds_;
};

/* Owns a pointer and releases it with Free unless it was handed on. */
template <typename T, void (*Free)(T *)>
class Owned final {
 public:
  explicit Owned(T *p = nullptr) : p_(p) {}
  Owned(Owned &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Owned(const Owned &) = delete;
  Owned &operator=(const Owned &) = delete;
  Owned &operator=(Owned &&o) noexcept {
    if (this != &o) reset(std::exchange(o.p_, nullptr));
    return *this;
  }
  ~Owned() { reset(); }
  void reset(T *p = nullptr) {
    if (p_) Free(p_);
    p_ = p;
  }
  T *get() const { return p_; }
  T *operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  T *release() { return std::exchange(p_, nullptr); }

 private:
  T *p_;
};

/* Runs a function at the end of a scope unless cancelled. */
template <typename F>
class Cleanup final {
 public:
  explicit Cleanup(F f) : f_(std::move(f)) {}
  Cleanup(const Cleanup &) = delete;
  Cleanup &operator=(const Cleanup &) = delete;
  ~Cleanup() {
    if (armed_) f_();
  }
  void cancel() { armed_ = false; }

 private:
  F f_;
  bool armed_ = true;
};

/* A Kem_ErrorInfo set for one command. A recorded error that is never reported is freed when
 * the record goes out of scope. */
class ErrorRecord final {
 public:
  ErrorRecord(int cmd, int option) {
    info_.errorCode = KEM_ERR_OK;
    Kem_ErrorInfoSetCmd(&info_, cmd, option);
  }
  ErrorRecord(const ErrorRecord &) = delete;
  ErrorRecord &operator=(const ErrorRecord &) = delete;
  ~ErrorRecord() {
    if (info_.errorCode != KEM_ERR_OK) Tcl_DStringFree(&info_.detail);
  }
  Kem_ErrorInfo *get() { return &info_; }
  /* Reports the recorded error and returns TCL_ERROR, so handlers can `return rec.report(i)`. */
  int report(Tcl_Interp *interp) {
    Kem_InterpSetError(interp, &info_);
    return TCL_ERROR;
  }
  int set(Tcl_Interp *interp, int errorCode, const char *detail) {
    Kem_ErrorInfoSetError(&info_, errorCode, detail);
    return report(interp);
  }
  int set(Tcl_Interp *interp, int errorCode, Tcl_Obj *detail) {
    Kem_ErrorInfoSetErrorObj(&info_, errorCode, detail);
    return report(interp);
  }

 private:
  Kem_ErrorInfo info_;
};

/* ---- holders of the library's records --------------------------------------------------- */
using IntVectorPtr = Owned<Kem_IntVector, Kem_IntVectorDelete>;
using PtrVectorPtr = Owned<Kem_PtrVector, Kem_PtrVectorDelete>;
/* An unreferenced heading being built; deleted unless released to a holder. */
using HeadingPtr = Owned<Kem_TupleHeading, Kem_TupleHeadingDelete>;
/* One counted reference to a heading. */
class HeadingRef final {
 public:
  explicit HeadingRef(Kem_TupleHeading *h = nullptr) : h_(h) {
    if (h_) ++h_->refCount;
  }
  HeadingRef(const HeadingRef &) = delete;
  HeadingRef &operator=(const HeadingRef &) = delete;
  ~HeadingRef() { Kem_TupleHeadingUnreference(h_); }
  Kem_TupleHeading *get() const { return h_; }

 private:
  Kem_TupleHeading *h_;
};
/* A fresh (unreferenced) tuple being built; deleted unless released. */
using TuplePtr = Owned<Kem_Tuple, Kem_TupleDelete>;
/* One counted reference to a tuple. */
class TupleRef final {
 public:
  explicit TupleRef(Kem_Tuple *t = nullptr) : t_(t) {
    if (t_) ++t_->refCount;
  }
  TupleRef(const TupleRef &) = delete;
  TupleRef &operator=(const TupleRef &) = delete;
  ~TupleRef() { Kem_TupleUnreference(t_); }
  Kem_Tuple *get() const { return t_; }
  void reset(Kem_Tuple *t) {
    if (t) ++t->refCount;
    Kem_TupleUnreference(t_);
    t_ = t;
  }

 private:
  Kem_Tuple *t_;
};
using RelationPtr = Owned<Kem_Relation, Kem_RelationDelete>;
using JoinMapPtr = Owned<Kem_JoinMap, Kem_JoinMapDelete>;

}  // namespace kem

/* ---- reading words as lists ------------------------------------------------------------------
 * Reading a word as a list replaces its internal form. A word that holds one of the library's
 * tuples or relations may be the very object of an argument whose record the caller is still
 * using (a script can pass one object in two places), so such a word is read from a private
 * copy of its text, kept alive by holder. */
int kemListElements(Tcl_Interp *interp, Tcl_Obj *word, kem::ObjRef &holder, int *count,
                    Tcl_Obj ***elements);

/* Collects distinct attribute indices in the order first given, in time linear in their
 * number (a long list of names must not cost a scan per name). */
class IndexSet final {
 public:
  IndexSet(int degree, int expected)
      : seen_(Kem_IntVectorNew(degree, 0)), indices_(Kem_IntVectorNewEmpty(expected)) {}
  void add(int index) {
    if (seen_->start[index]) return;
    seen_->start[index] = 1;
    Kem_IntVectorPushBack(indices_.get(), index);
  }
  Kem_IntVector *get() const { return indices_.get(); }
  Kem_IntVector *release() { return indices_.release(); }

 private:
  kem::IntVectorPtr seen_;
  kem::IntVectorPtr indices_;
};

/* ---- command dispatch ------------------------------------------------------------------------
 * The three ensembles look up their second word in a table of {name, handler} rows, sorted by
 * name and ended by a null name; Tcl's lookup accepts unique abbreviations and lists the names
 * in table order when it refuses a word. */
template <typename Row>
int kemLookupSubcommand(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], const Row *table,
                        int *index) {
  if (objc < 2) {
    Tcl_WrongNumArgs(interp, 1, objv, "subcommand ?arg? ...");
    return TCL_ERROR;
  }
  return Tcl_GetIndexFromObjStruct(interp, objv[1], table, sizeof(Row), "subcommand", 0, index);
}

/* Library commands now running (in any interpreter): the library must not be unloaded under
 * one. A guard counts one for its scope. */
void kemCountRunning(int delta);
long kemRunningCommands(void);
class RunningCommand final {
 public:
  RunningCommand() { kemCountRunning(1); }
  RunningCommand(const RunningCommand &) = delete;
  RunningCommand &operator=(const RunningCommand &) = delete;
  ~RunningCommand() { kemCountRunning(-1); }
};

/* Expressions that a command evaluates per tuple or per group. A code other than OK or ERROR
 * (an expression holding [break], [continue], [return] or an application code) cannot stand
 * for a value: it becomes an error with the message Tcl gives for a stray code. */
int kemExprBoolean(Tcl_Interp *interp, Tcl_Obj *expr, int *result);
/* As Tcl_ExprObj: on success *result comes with a reference for the caller. */
int kemExprObj(Tcl_Interp *interp, Tcl_Obj *expr, Tcl_Obj **result);

/* The answer of a subcommand whose handler is not part of this build yet. */
int kemNotAvailable(Tcl_Interp *interp, Tcl_Obj *const objv[]);

#endif
