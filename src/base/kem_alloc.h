/* kem_alloc.h: the allocator of the library's own records, the live-record and live-value counts
 * of the debug builds, and the guard against internal faults. The lowest unit: it knows nothing
 * of the library's types. Not installed. */
#ifndef KEM_ALLOC_H
#define KEM_ALLOC_H

#include <tcl.h>

#include <climits>
#include <cstddef>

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

/* Small records made by the million (tuples, index entries, relations) come from a pool of size
 * classes: blocks of one size sit in chunks of their own, with no header per block. A chunk
 * hands out its free blocks in address order and a pool fills one chunk before it turns to the
 * next, so records built together sit together, also after others were freed in scattered
 * order. A block freed by another thread than its chunk's goes back to that chunk's owner;
 * chunks are kept for reuse, and a thread that ends leaves its pool to the next thread that
 * starts. The caller gives the same size to kemPoolFree as to kemPoolAlloc. The sanitizer
 * build takes every block from malloc instead. */
void *kemPoolAlloc(size_t size);
void kemPoolFree(void *ptr, size_t size);
/* Records that are done with and kept for reuse (a level's record, an undo log) are marked
 * unusable while they wait, in the sanitizer build, so that a use after their end is seen
 * there; elsewhere these do nothing. */
void kemSpareKept(const void *record, size_t size);
void kemSpareTaken(const void *record, size_t size);
/* Gives the pools' chunks back to the system when no pooled block is in use anywhere;
 * for unloading the library from the process. Returns 1 when it did. */
int kemPoolRelease(void);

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

#endif
