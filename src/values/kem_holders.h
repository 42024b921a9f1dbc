/* kem_holders.h: small holders that own what a unit made or took a reference to, so that every
 * error path is a plain return: counted references (Ref), owned records (Owned), scope guards,
 * self-freeing Tcl_DStrings and the error record of one command. The records are only named
 * here; a unit that holds one includes the record's own header. Not installed. */
#ifndef KEM_HOLDERS_H
#define KEM_HOLDERS_H

#include <tcl.h>

#include <utility>

#include "kem_utils.h"

/* The records held below and the functions that free them, declared as their headers declare
 * them (a declaration that disagreed would not compile). */
KEM_EXTERN_C_BEGIN
typedef struct Kem_IntVector Kem_IntVector;
typedef struct Kem_PtrVector Kem_PtrVector;
typedef struct Kem_TupleHeading Kem_TupleHeading;
typedef struct Kem_Tuple Kem_Tuple;
typedef struct Kem_Relation Kem_Relation;
typedef struct Kem_JoinMap Kem_JoinMap;
KEM_API void Kem_IntVectorDelete(Kem_IntVector *v);
KEM_API void Kem_PtrVectorDelete(Kem_PtrVector *v);
KEM_API void Kem_TupleHeadingDelete(Kem_TupleHeading *h);
KEM_API void Kem_TupleHeadingUnreference(Kem_TupleHeading *h);
KEM_API void Kem_TupleDelete(Kem_Tuple *tuple);
KEM_API void Kem_TupleUnreference(Kem_Tuple *tuple);
KEM_API void Kem_RelationDelete(Kem_Relation *relation);
KEM_API void Kem_JoinMapDelete(Kem_JoinMap *map);
KEM_EXTERN_C_END

namespace kem {

/* ---- counted references -------------------------------------------------------------------
 * RefTraits<T> says how one reference to a T is taken and dropped. */
template <typename T>
struct RefTraits;

/* One counted reference to a T. */
template <typename T>
class Ref final {
 public:
  explicit Ref(T *p = nullptr) : p_(p) {
    if (p_) RefTraits<T>::reference(p_);
  }
  Ref(Ref &&o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref(const Ref &) = delete;
  Ref &operator=(const Ref &) = delete;
  Ref &operator=(Ref &&o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~Ref() { reset(); }
  /* Takes a reference to p (if any), then drops the one held (if any). */
  void reset(T *p = nullptr) {
    if (p) RefTraits<T>::reference(p);
    if (p_) RefTraits<T>::unreference(p_);
    p_ = p;
  }
  /* Takes over a reference that the caller already holds (p may be null), dropping the one
   * held: the counterpart of release. */
  void adopt(T *p) {
    if (p_) RefTraits<T>::unreference(p_);
    p_ = p;
  }
  T *get() const { return p_; }
  /* Hands the reference to the caller, who must drop it. */
  T *release() { return std::exchange(p_, nullptr); }

 private:
  T *p_;
};

template <>
struct RefTraits<Tcl_Obj> {
  static void reference(Tcl_Obj *o) { Tcl_IncrRefCount(o); }
  static void unreference(Tcl_Obj *o) { Tcl_DecrRefCount(o); }
};

/* The library's shared records: a refCount field, and an Unreference function that frees the
 * record with its last reference. */
template <typename T, void (*Unreference)(T *)>
struct CountedRecordTraits {
  static void reference(T *p) { ++p->refCount; }
  static void unreference(T *p) { Unreference(p); }
};
template <>
struct RefTraits<Kem_TupleHeading>
    : CountedRecordTraits<Kem_TupleHeading, Kem_TupleHeadingUnreference> {};
template <>
struct RefTraits<Kem_Tuple> : CountedRecordTraits<Kem_Tuple, Kem_TupleUnreference> {};

/* One counted reference to a Tcl_Obj, a heading or a tuple. */
using ObjRef = Ref<Tcl_Obj>;
using HeadingRef = Ref<Kem_TupleHeading>;
using TupleRef = Ref<Kem_Tuple>;

/* ---- owners ------------------------------------------------------------------------------ */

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

using IntVectorPtr = Owned<Kem_IntVector, Kem_IntVectorDelete>;
using PtrVectorPtr = Owned<Kem_PtrVector, Kem_PtrVectorDelete>;
/* An unreferenced heading being built; deleted unless released to a holder. */
using HeadingPtr = Owned<Kem_TupleHeading, Kem_TupleHeadingDelete>;
/* A fresh (unreferenced) tuple being built; deleted unless released. */
using TuplePtr = Owned<Kem_Tuple, Kem_TupleDelete>;
using RelationPtr = Owned<Kem_Relation, Kem_RelationDelete>;
using JoinMapPtr = Owned<Kem_JoinMap, Kem_JoinMapDelete>;

/* ---- scopes ------------------------------------------------------------------------------ */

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

}  // namespace kem

#endif
