/* kem_alloc.cpp: the allocator of the library's records, the internal-fault guard, and the
 * live-record and live-value counts with the ::kem::debug command that shows them. */
#include "kem_alloc.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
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

/* ---- spare records --------------------------------------------------------------------------- */

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
void kemSpareKept(const void *record, size_t size) {
  ASAN_POISON_MEMORY_REGION(record, size);
}
void kemSpareTaken(const void *record, size_t size) {
  ASAN_UNPOISON_MEMORY_REGION(record, size);
}
#else
void kemSpareKept(const void *, size_t) {}
void kemSpareTaken(const void *, size_t) {}
#endif

/* ---- the record pool ------------------------------------------------------------------------ */

#ifdef KEM_SYSTEM_MALLOC

void *kemPoolAlloc(size_t size) {
  return kemAlloc(size);
}
void kemPoolFree(void *ptr, size_t) {
  kemFree(ptr);
}
int kemPoolRelease(void) {
  return 1;
}

#else

namespace {

constexpr size_t kPoolGrain = 8;
constexpr size_t kPoolClasses = 32; /* blocks of 8 to 256 bytes */
/* A power of two: a block's chunk starts at the block's address rounded down to it. */
constexpr size_t kChunkSize = 64 * 1024;
constexpr size_t kSlabChunks = 16; /* chunks are taken from the system a slab at a time */

struct Pool;

struct FreeBlock {
  FreeBlock *next;
};

/* A chunk holds the blocks of one size class behind a head with a bit per block, set while the
 * block is free. A chunk hands out its free blocks in address order, and a pool fills one
 * chunk before it turns to the next, so records made together sit together even after other
 * records were freed in scattered order: a free list would have handed those out in the
 * order they were freed. */
struct Chunk {
  Pool *pool; /* the owner: only its thread changes the bits */
  Chunk *nextPartial;
  char *blocks;
  uint32_t blockSize;
  uint32_t inverse; /* 2^32 / blockSize, rounded up: turns an offset into an index */
  uint32_t capacity;
  uint32_t used;
  uint32_t words;
  uint32_t scan; /* the first word that may still have a free bit, while the chunk is current */
  uint32_t cls;
  bool listed; /* on its pool's partial list */
  uint64_t *bits() { return reinterpret_cast<uint64_t *>(this + 1); }
};

struct Pool {
  Chunk *current[kPoolClasses]; /* the chunk that each class allocates from */
  Chunk *partial[kPoolClasses]; /* chunks with free blocks, besides the current one */
  char *slabCursor, *slabLimit;
  void **slabs;
  size_t slabCount, slabRoom;
  long live; /* blocks taken minus blocks given back through this pool */
  /* blocks of this pool's chunks freed by other threads, for the owner to take back */
  std::atomic<FreeBlock *> remote;
  Pool *nextOrphan;
};

std::mutex orphansLock;
Pool *orphans; /* pools of the threads that ended, for the next ones */

Pool *newPool() {
  void *memory = std::calloc(1, sizeof(Pool));
  if (!memory) kemFault("kemPoolAlloc", "out of memory");
  return new (memory) Pool();
}

Pool *adoptPool() {
  std::lock_guard<std::mutex> hold(orphansLock);
  Pool *pool = orphans;
  if (pool) {
    orphans = pool->nextOrphan;
  } else {
    pool = newPool();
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

inline Chunk *chunkOf(void *block) {
  return reinterpret_cast<Chunk *>(reinterpret_cast<uintptr_t>(block) & ~(kChunkSize - 1));
}

char *takeChunkMemory(Pool *pool) {
  if (pool->slabCursor == pool->slabLimit) {
    if (pool->slabCount == pool->slabRoom) {
      size_t room = pool->slabRoom ? 2 * pool->slabRoom : 16;
      void *grown = std::realloc(pool->slabs, room * sizeof(void *));
      if (!grown) kemFault("kemPoolAlloc", "out of memory");
      pool->slabs = static_cast<void **>(grown);
      pool->slabRoom = room;
    }
    void *slab = nullptr;
    if (posix_memalign(&slab, kChunkSize, kChunkSize * kSlabChunks) != 0)
      kemFault("kemPoolAlloc", "out of memory");
    pool->slabs[pool->slabCount++] = slab;
    pool->slabCursor = static_cast<char *>(slab);
    pool->slabLimit = pool->slabCursor + kChunkSize * kSlabChunks;
  }
  char *memory = pool->slabCursor;
  pool->slabCursor += kChunkSize;
  return memory;
}

Chunk *newChunk(Pool *pool, size_t cls) {
  auto *chunk = reinterpret_cast<Chunk *>(takeChunkMemory(pool));
  uint32_t size = static_cast<uint32_t>((cls + 1) * kPoolGrain);
  uint32_t words = static_cast<uint32_t>((kChunkSize / size + 63) / 64);
  /* the blocks start 16-byte aligned after the head and its bits */
  size_t head = (sizeof(Chunk) + words * sizeof(uint64_t) + 15) & ~size_t(15);
  chunk->pool = pool;
  chunk->nextPartial = nullptr;
  chunk->blocks = reinterpret_cast<char *>(chunk) + head;
  chunk->blockSize = size;
  chunk->inverse = static_cast<uint32_t>(((uint64_t(1) << 32) + size - 1) / size);
  chunk->capacity = static_cast<uint32_t>((kChunkSize - head) / size);
  chunk->used = 0;
  chunk->words = words;
  chunk->scan = 0;
  chunk->cls = static_cast<uint32_t>(cls);
  chunk->listed = false;
  uint64_t *bits = chunk->bits();
  for (uint32_t w = 0; w < words; ++w) {
    uint32_t first = w * 64;
    uint32_t n = chunk->capacity > first ? std::min<uint32_t>(64, chunk->capacity - first) : 0;
    bits[w] = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
  }
  return chunk;
}

void freeInChunk(Pool *pool, Chunk *chunk, void *block) {
  uint64_t offset = static_cast<uint64_t>(static_cast<char *>(block) - chunk->blocks);
  uint32_t index = static_cast<uint32_t>((offset * chunk->inverse) >> 32);
  chunk->bits()[index >> 6] |= uint64_t(1) << (index & 63);
  --chunk->used;
  if (!chunk->listed && chunk != pool->current[chunk->cls]) {
    chunk->listed = true;
    chunk->nextPartial = pool->partial[chunk->cls];
    pool->partial[chunk->cls] = chunk;
  }
}

/* Takes back the blocks that other threads freed. */
void takeRemote(Pool *pool) {
  if (!pool->remote.load(std::memory_order_relaxed)) return;
  FreeBlock *block = pool->remote.exchange(nullptr, std::memory_order_acquire);
  while (block) {
    FreeBlock *next = block->next;
    freeInChunk(pool, chunkOf(block), block);
    block = next;
  }
}

/* Makes another chunk current for the class: one with free blocks, or a new one. */
Chunk *nextChunk(Pool *pool, size_t cls) {
  takeRemote(pool);
  Chunk *done = pool->current[cls];
  if (done && done->used < done->capacity) {
    /* blocks freed behind the scan: the chunk waits its turn with the others */
    done->listed = true;
    done->nextPartial = pool->partial[cls];
    pool->partial[cls] = done;
  }
  Chunk *chunk = pool->partial[cls];
  if (chunk) {
    pool->partial[cls] = chunk->nextPartial;
    chunk->listed = false;
  } else {
    chunk = newChunk(pool, cls);
  }
  chunk->scan = 0;
  pool->current[cls] = chunk;
  return chunk;
}

void releaseSlabs(Pool *pool) {
  for (size_t i = 0; i < pool->slabCount; ++i) std::free(pool->slabs[i]);
  std::free(pool->slabs);
  for (size_t c = 0; c < kPoolClasses; ++c) pool->current[c] = pool->partial[c] = nullptr;
  pool->slabCursor = pool->slabLimit = nullptr;
  pool->slabs = nullptr;
  pool->slabCount = pool->slabRoom = 0;
  pool->remote.store(nullptr);
}

}  // namespace

void *kemPoolAlloc(size_t size) {
  size_t cls = (size + kPoolGrain - 1) / kPoolGrain - 1;
  if (size == 0 || cls >= kPoolClasses) return kemAlloc(size);
  Pool *pool = threadPool();
  ++pool->live;
  Chunk *chunk = pool->current[cls];
  for (;;) {
    if (chunk) {
      uint64_t *bits = chunk->bits();
      for (uint32_t w = chunk->scan; w < chunk->words; ++w) {
        if (uint64_t free = bits[w]) {
          bits[w] = free & (free - 1);
          chunk->scan = w;
          ++chunk->used;
          uint32_t index = w * 64 + static_cast<uint32_t>(__builtin_ctzll(free));
          return chunk->blocks + static_cast<size_t>(index) * chunk->blockSize;
        }
      }
      chunk->scan = chunk->words;
    }
    chunk = nextChunk(pool, cls);
  }
}

void kemPoolFree(void *ptr, size_t size) {
  if (!ptr) return;
  size_t cls = (size + kPoolGrain - 1) / kPoolGrain - 1;
  if (size == 0 || cls >= kPoolClasses) {
    kemFree(ptr);
    return;
  }
  Pool *pool = threadPool();
  --pool->live;
  Chunk *chunk = chunkOf(ptr);
  if (chunk->pool == pool) {
    freeInChunk(pool, chunk, ptr);
    return;
  }
  /* another thread's block (or an ended thread's): its owner takes it back */
  auto *block = static_cast<FreeBlock *>(ptr);
  Pool *owner = chunk->pool;
  block->next = owner->remote.load(std::memory_order_relaxed);
  while (!owner->remote.compare_exchange_weak(block->next, block, std::memory_order_release,
                                              std::memory_order_relaxed)) {
  }
}

int kemPoolRelease(void) {
  std::lock_guard<std::mutex> hold(orphansLock);
  long live = poolOwner.pool ? poolOwner.pool->live : 0;
  for (Pool *p = orphans; p; p = p->nextOrphan) live += p->live;
  if (live != 0) return 0;
  while (Pool *p = orphans) {
    orphans = p->nextOrphan;
    releaseSlabs(p);
    p->~Pool();
    std::free(p);
  }
  if (Pool *p = poolOwner.pool) {
    releaseSlabs(p);
    p->live = 0;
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
