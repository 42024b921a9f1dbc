/* kem_alloc.cpp: the allocator of the library's records, the internal-fault guard, and the
 * live-record and live-value counts with the ::kem::debug command that shows them. */
#include "kem_alloc.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <string_view>

/* ---- allocation ---------------------------------------------------------------------------- */

void *kemAlloc(size_t size) {
#ifdef KEM_SYSTEM_MALLOC
  void *p = std::malloc(size ? size : 1);
  if (!p) kemFault("kemAlloc", "out of memory");
  return p;
#else
  /* Tcl's allocator takes a 32-bit size: never let a larger request wrap around */
  if (size > UINT_MAX) kemFault("kemAlloc", "out of memory");
  return Tcl_Alloc(static_cast<unsigned>(size));
#endif
}

int kemGrownCapacity(int c) {
  long long grown = static_cast<long long>(c) + c / 2 + 1;
  if (grown > INT_MAX) kemFault("kemGrownCapacity", "out of memory");
  return static_cast<int>(grown);
}

void *kemRealloc(void *ptr, size_t size) {
#ifdef KEM_SYSTEM_MALLOC
  void *p = std::realloc(ptr, size ? size : 1);
  if (!p) kemFault("kemRealloc", "out of memory");
  return p;
#else
  if (size > UINT_MAX) kemFault("kemRealloc", "out of memory");
  return Tcl_Realloc(static_cast<char *>(ptr), static_cast<unsigned>(size));
#endif
}

void kemFree(void *ptr) {
  if (!ptr) return;
#ifdef KEM_SYSTEM_MALLOC
  std::free(ptr);
#else
  Tcl_Free(static_cast<char *>(ptr));
#endif
}

void kemFault(const char *where, const char *what) {
  Tcl_Panic("%s: %s", where, what);
  std::abort(); /* Tcl_Panic does not return */
}

/* ---- counts -------------------------------------------------------------------------------- */

static std::atomic<long> liveValues{0};

void kemCountValue(int delta) {
  liveValues += delta;
}
long kemLiveValues(void) {
  return liveValues.load();
}

#ifdef KEM_COUNT_RECORDS
static std::atomic<long> recordCounts[KEM_REC_KINDS];
static const char *const recordNames[KEM_REC_KINDS] = {"heading", "tuple",  "relation",   "joinmap",
                                                       "vector",  "relvar", "constraint", "trace"};

void kemCountRecord(KemRecordKind kind, int delta) {
  recordCounts[kind] += delta;
}
long kemRecordCount(KemRecordKind kind) {
  return recordCounts[kind].load();
}

/* ::kem::debug counts: a dictionary of the live records of each kind, and of live values. */
static int debugCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  if (objc != 2 || std::string_view(Tcl_GetString(objv[1])) != "counts") {
    Tcl_WrongNumArgs(interp, 1, objv, "counts");
    return TCL_ERROR;
  }
  Tcl_Obj *result = Tcl_NewDictObj();
  for (int k = 0; k < KEM_REC_KINDS; ++k) {
    Tcl_DictObjPut(NULL, result, Tcl_NewStringObj(recordNames[k], -1),
                   Tcl_NewLongObj(recordCounts[k].load()));
  }
  Tcl_DictObjPut(NULL, result, Tcl_NewStringObj("value", -1), Tcl_NewLongObj(liveValues.load()));
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

Tcl_Command kemRegisterDebugCommands(Tcl_Interp *interp) {
  return Tcl_CreateObjCommand(interp, "::kem::debug", debugCmd, NULL, NULL);
}
#else
Tcl_Command kemRegisterDebugCommands(Tcl_Interp *) {
  return nullptr;
}
#endif
