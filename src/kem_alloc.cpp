/* kem_alloc.cpp: the allocator of the library's records, the internal-fault guard, and the
 * live-record and live-value counts with the ::kem::debug command that shows them. */
#include "kem_alloc.h"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

/* ---- allocation ---------------------------------------------------------------------------- */

void *kemAlloc(size_t size) {
#ifdef KEM_SYSTEM_MALLOC
  // malloc(0) may return null, which the next line would take for exhausted memory, so an empty
  // request asks for one byte.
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
  // The sum is formed in long long so that it cannot overflow before the limit check. Starting
  // from 0 the capacities run 1, 2, 4, 7, 11; the added 1 is what lets growth leave 0 and 1, where
  // c / 2 is 0.
  long long grown = static_cast<long long>(c) + c / 2 + 1;
  if (grown > INT_MAX) kemFault("kemGrownCapacity", "out of memory");
  return static_cast<int>(grown);
}

void *kemRealloc(void *ptr, size_t size) {
#ifdef KEM_SYSTEM_MALLOC
  // realloc with size zero may free the block and return null, so here too one byte is the least
  // that is asked for.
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

/* ---- the record pool ------------------------------------------------------------------------ */

#ifdef KEM_SYSTEM_MALLOC

void *kemPoolAlloc(size_t size) {
  return kemAlloc(size);
}
void kemPoolFree(void *ptr, size_t) {
  kemFree(ptr);
}
// This build keeps no chunks of its own, so there is nothing that could hold a release back.
int kemPoolRelease(void) {
  return 1;
}

#else

namespace {

constexpr size_t kPoolGrain = 8;
constexpr size_t kPoolClasses = 32; /* blocks of 8 to 256 bytes */
constexpr size_t kChunkSize = 64 * 1024;

// A free block keeps the list link in its own first bytes, so even the smallest class has to be
// large enough for a pointer.
struct FreeBlock {
  FreeBlock *next;
};

/* Chunks start with this header; the blocks follow. */
struct Chunk {
  Chunk *next;
  long pad; /* keeps the blocks 16-byte aligned, as Tcl_Alloc's are */
};

struct Pool {
  FreeBlock *free[kPoolClasses];
  char *cursor[kPoolClasses];
  char *limit[kPoolClasses];
  Chunk *chunks;
  long live; /* blocks taken minus blocks given back through this pool */
  Pool *nextOrphan;
};

std::mutex orphansLock;
Pool *orphans; /* pools of the threads that ended, for the next ones */

// An orphan is adopted with its free lists, its partly carved chunks and its live count intact, so
// the memory of an ended thread is used again. A new pool comes zeroed from calloc: empty lists,
// and null cursors that make the first carve of each class take a chunk.
Pool *adoptPool() {
  std::lock_guard<std::mutex> hold(orphansLock);
  Pool *pool = orphans;
  if (pool) {
    orphans = pool->nextOrphan;
  } else {
    pool = static_cast<Pool *>(std::calloc(1, sizeof(Pool)));
    if (!pool) kemFault("kemPoolAlloc", "out of memory");
  }
  pool->nextOrphan = nullptr;
  return pool;
}

/* The calling thread's pool, left to the orphans when the thread ends. */
struct PoolOwner {
  Pool *pool = nullptr;
  ~PoolOwner() {
    if (!pool) return;
    std::lock_guard<std::mutex> hold(orphansLock);
    pool->nextOrphan = orphans;
    orphans = pool;
    pool = nullptr;
  }
};
thread_local PoolOwner poolOwner;

inline Pool *threadPool() {
  Pool *pool = poolOwner.pool;
  if (!pool) pool = poolOwner.pool = adoptPool();
  return pool;
}

// Cuts the next block of a class from that class's current chunk. When the rest is too short, a
// new chunk replaces it and the tail stays unused; the old chunk remains on the chunks list,
// through which it is freed later.
void *carve(Pool *pool, size_t cls, size_t blockSize) {
  if (pool->cursor[cls] + blockSize > pool->limit[cls]) {
    auto *chunk = static_cast<Chunk *>(kemAlloc(kChunkSize));
    chunk->next = pool->chunks;
    pool->chunks = chunk;
    pool->cursor[cls] = reinterpret_cast<char *>(chunk + 1);
    pool->limit[cls] = reinterpret_cast<char *>(chunk) + kChunkSize;
  }
  void *block = pool->cursor[cls];
  pool->cursor[cls] += blockSize;
  return block;
}

}  // namespace

void *kemPoolAlloc(size_t size) {
  // Rounds up to whole grains and counts classes from 0: 20 bytes give 27 / 8 - 1 = 2, the class
  // of 24-byte blocks; 256 gives 31, the last class; 257 gives 32 and goes to kemAlloc. A size of
  // 0 wraps around, hence its own test.
  size_t cls = (size + kPoolGrain - 1) / kPoolGrain - 1;
  if (size == 0 || cls >= kPoolClasses) return kemAlloc(size);
  Pool *pool = threadPool();
  ++pool->live;
  if (FreeBlock *block = pool->free[cls]) {
    pool->free[cls] = block->next;
    return block;
  }
  return carve(pool, cls, (cls + 1) * kPoolGrain);
}

// Blocks carry no header, so the caller must pass the size it allocated with: it alone decides
// between the pool and kemFree, and which free list the block joins.
void kemPoolFree(void *ptr, size_t size) {
  if (!ptr) return;
  size_t cls = (size + kPoolGrain - 1) / kPoolGrain - 1;
  if (size == 0 || cls >= kPoolClasses) {
    kemFree(ptr);
    return;
  }
  Pool *pool = threadPool();
  // A block may come back on another thread than the one that took it, so one pool's count can
  // fall below zero. If one thread takes 3 blocks and another returns them, the pools hold 3 and
  // -3, and only the sum means something.
  --pool->live;
  auto *block = static_cast<FreeBlock *>(ptr);
  block->next = pool->free[cls];
  pool->free[cls] = block;
}

// Frees the chunks of the orphans and of the calling thread's pool, or does nothing and returns 0
// if their live counts do not add up to zero. They go together because a free list may link blocks
// carved from another pool's chunks.
int kemPoolRelease(void) {
  std::lock_guard<std::mutex> hold(orphansLock);
  long live = poolOwner.pool ? poolOwner.pool->live : 0;
  for (Pool *p = orphans; p; p = p->nextOrphan) live += p->live;
  if (live != 0) return 0;
  auto releaseChunks = [](Pool *pool) {
    for (Chunk *c = pool->chunks; c;) {
      Chunk *next = c->next;
      kemFree(c);
      c = next;
    }
  };
  while (Pool *p = orphans) {
    orphans = p->nextOrphan;
    releaseChunks(p);
    std::free(p);
  }
  if (Pool *p = poolOwner.pool) {
    releaseChunks(p);
    // poolOwner still points at this pool, so it is emptied instead of freed; old free lists and
    // cursors would lead into the chunks just released.
    std::memset(p, 0, sizeof(Pool));
  }
  return 1;
}

#endif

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
// Indexed by KemRecordKind, so the names must stay in the order of that enumeration.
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
