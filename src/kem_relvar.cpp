/* kem_relvar.cpp: the relvar core: the registry and relvar records, the identifier indexes, the
 * tuple operations that keep them exact, and transaction levels with their undo logs.
 *
 * Positions. A relvar's relation keeps its tuples in order. Erasing a tuple leaves its slot
 * empty (a hole) instead of moving the tuples behind it, so that deleting by identifier costs
 * a few hash operations; the holes are closed up in one pass (Kem_RelvarRelation) before anyone
 * sees the relation as a whole: a read of the mirror variable, a whole-value operation, a copy.
 * The indexes (the relation's own and the identifiers') store positions and are renumbered in
 * that pass by walking their entries, without hashing.
 *
 * Undo logs. Each open level that changed a relvar has a log of what it did: tuples appended,
 * erased or replaced (with the position), whole relations replaced, and hole closings. Rolling
 * back replays the log backwards, which returns the relation, its order and every index to the
 * state they had when the level began; committing drops the log, or hands it to the enclosing
 * level. Both cost what the level changed (a closing of holes costs a pass over the relation). */
#include "kem_relvar.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

#include "kem_alloc.h"
#include "kem_attribute_int.h"
#include "kem_holders.h"
#include "kem_relation_int.h"
#include "kem_relvar_int.h"
#include "kem_slots.h"
#include "kem_textform.h"

namespace {

/* ---- undo logs ------------------------------------------------------------------------------- */

enum UndoKind {
  UNDO_APPENDED,
  UNDO_ERASED,
  UNDO_ERASED_MANY,
  UNDO_REPLACED,
  UNDO_WHOLE,
  UNDO_VALUE,
  UNDO_CLOSED
};

/* Tuples erased together, and where each stood. Each keeps the references that the relation
 * and the identifier indexes had on it, so that erasing them need not touch them. */
struct Erasure {
  int refsEach;
  std::vector<int> positions; /* ascending */
  std::vector<Kem_Tuple *> tuples;
};

/* Lets go of n references to the tuple. */
void unreferenceTimes(Kem_Tuple *tuple, int n) {
  tuple->refCount -= n - 1;
  Kem_TupleUnreference(tuple);
}

/* One change. A tuple appended or erased has its position and the tuple, a replaced one the
 * replacing tuple too; the other kinds own one thing, which their kind names. Every change of
 * a relvar writes one, so it is kept small. */
struct UndoEntry {
  UndoKind kind;
  int position;
  int holes;        /* the replaced relation's or value's */
  Kem_Tuple *tuple; /* appended, erased or replaced tuple, with a reference */
  Kem_Tuple *added; /* the replacing tuple, with a reference */
  union {
    Kem_Relation *relation;   /* UNDO_WHOLE: the replaced relation, owned */
    Tcl_Obj *value;           /* UNDO_VALUE: the replaced value object, with a reference */
    std::vector<int> *closed; /* UNDO_CLOSED: the positions of the holes closed, ascending */
    Erasure *erased;          /* UNDO_ERASED_MANY: the tuples erased together */
  };
};

/* An entry of the kind; a tuple given is the entry's without a reference taken for it. */
UndoEntry entry(UndoKind kind, int position = 0, Kem_Tuple *tuple = nullptr,
                Kem_Tuple *added = nullptr) {
  UndoEntry e;
  e.kind = kind;
  e.position = position;
  e.holes = 0;
  e.tuple = tuple;
  e.added = added;
  e.relation = nullptr;
  return e;
}

UndoEntry entryOf(UndoKind kind, int position, Kem_Tuple *tuple, Kem_Tuple *added = nullptr) {
  if (tuple) ++tuple->refCount;
  if (added) ++added->refCount;
  return entry(kind, position, tuple, added);
}

}  // namespace

struct KemUndoLog {
  Kem_RelvarTransaction *level;
  std::deque<UndoEntry> entries; /* grows without moving what it holds */
};

namespace {

/* Lets go of the erased tuples, which are mostly the last references: the records and then
 * their values are fetched ahead of the release, so that their misses overlap. */
void releaseErased(Erasure *erased) {
  Kem_Tuple *const *end = erased->tuples.data() + erased->tuples.size();
  for (Kem_Tuple *const *t = erased->tuples.data(); t < end; ++t) {
    kem::prefetchTuplesAhead(t, end);
    unreferenceTimes(*t, erased->refsEach);
  }
}

void releaseEntry(UndoEntry &e) {
  Kem_TupleUnreference(e.tuple);
  Kem_TupleUnreference(e.added);
  switch (e.kind) {
    case UNDO_WHOLE:
      Kem_RelationDelete(e.relation);
      break;
    case UNDO_VALUE:
      if (e.value) Tcl_DecrRefCount(e.value);
      break;
    case UNDO_CLOSED:
      delete e.closed;
      break;
    case UNDO_ERASED_MANY:
      releaseErased(e.erased);
      delete e.erased;
      break;
    default:
      break;
  }
}

void deleteLog(KemUndoLog *log) {
  for (UndoEntry &e : log->entries) releaseEntry(e);
  delete log;
}

/* A log that is done with: emptied and kept as the registry's spare (its storage stays for
 * the next level's log), or deleted when there is one already. */
void retireLog(Kem_RelvarInfo *info, KemUndoLog *log) {
  if (info->spareLog) {
    deleteLog(log);
    return;
  }
  for (UndoEntry &e : log->entries) releaseEntry(e);
  log->entries.clear();
  log->level = nullptr;
  info->spareLog = log;
}

KemUndoLog *newLog(Kem_RelvarInfo *info, Kem_RelvarTransaction *level) {
  KemUndoLog *log = std::exchange(info->spareLog, nullptr);
  if (!log) return new KemUndoLog{level, {}};
  log->level = level;
  return log;
}

KemUndoLog *newestLog(const Kem_Relvar *relvar) {
  Kem_PtrVector *stack = relvar->transStack;
  if (stack->start == stack->finish) return nullptr;
  return static_cast<KemUndoLog *>(stack->finish[-1]);
}

void logEntry(Kem_Relvar *relvar, UndoEntry entry) {
  KemUndoLog *log = newestLog(relvar);
  KEM_CHECK(log, "logEntry", "a relvar changed outside any level");
  log->entries.push_back(entry);
}

/* ---- the relation and its indexes ---------------------------------------------------------- */

/* The relvar's value object is new: its variable shows it at the end of the running command
 * (see kemRelvarTakeUnshown). The core never stores into the variable itself, since Tcl would
 * run the variable's own traces in the middle of the change. */
void queueUnshown(Kem_Relvar *relvar) {
  if (relvar->unshown || relvar->detached) return;
  relvar->unshown = 1;
  Kem_PtrVectorPushBack(relvar->info->unshown, relvar);
}

/* The relvar leaves the list of relvars to show (it is being freed). */
void dropUnshown(Kem_Relvar *relvar) {
  if (!relvar->unshown) return;
  Kem_PtrVector *list = relvar->info->unshown;
  list->finish = std::remove(list->start, list->finish, static_cast<void *>(relvar));
  relvar->unshown = 0;
}

Kem_Relation *storeOf(const Kem_Relvar *relvar) {
  return Kem_RelationObjRelation(relvar->relObj);
}

/* A relvar finds its tuples through its identifiers: every tuple has a value on the first
 * one, a duplicate tuple always clashes there, so the relation's own index of whole tuples
 * is not kept. A reader may build that index (it is a cache); the relvar drops it before it
 * changes the relation, and readers build it again when they need it. */
Kem_Relation *storeToChange(const Kem_Relvar *relvar) {
  Kem_Relation *r = storeOf(relvar);
  if (r->indexed > 0 || r->slots) kemRelationDropIndex(r);
  return r;
}

/* ---- identifier indexes --------------------------------------------------------------------
 * One table of slots per identifier, as the relation's own tuple index: linear probing, at most
 * half full, deletion by shifting the following slots back. A slot keys its tuple's projection
 * on the identifier's attributes; a probe may be another tuple projected on other attributes of
 * the same types (a referring tuple, for a constraint). */

using IdSlots = kem::SlotTable<Kem_RelvarIdSlot, &Kem_RelvarIdSlot::position>;

unsigned idCapacity(const Kem_RelvarIdentifier *id) {
  return IdSlots::capacity(id->slots, id->slotMask);
}

/* The slot whose tuple agrees with tuple's values at attrs on the identifier, or -1. */
long findIdSlot(const Kem_RelvarIdentifier *id, const Kem_Tuple *tuple, const Kem_IntVector *attrs,
                unsigned hash) {
  if (!id->slots) return -1;
  for (unsigned i = hash & id->slotMask;; i = (i + 1) & id->slotMask) {
    const Kem_RelvarIdSlot &slot = id->slots[i];
    if (slot.position < 0) return -1;
    if (slot.hash != hash) continue;
    /* the tuple itself is found without reading its values (only when they are read at the
     * identifier's own attributes: a tuple can stand in two relvars) */
    if ((slot.tuple == tuple && attrs == id->idAttrs) ||
        Kem_TupleAttrEqual(slot.tuple, id->idAttrs, tuple, attrs))
      return i;
  }
}

long findIdSlot(const Kem_RelvarIdentifier *id, const Kem_Tuple *tuple) {
  return findIdSlot(id, tuple, id->idAttrs, Kem_TupleHashAttr(tuple, id->idAttrs));
}

/* Empties slot i and lets go of its tuple. */
void removeIdSlot(Kem_RelvarIdentifier *id, unsigned i) {
  Kem_Tuple *tuple = id->slots[i].tuple;
  IdSlots::remove(id->slots, id->slotMask, i);
  --id->slotCount;
  Kem_TupleUnreference(tuple);
}

void freeIdSlots(Kem_RelvarIdentifier *id) {
  for (unsigned i = 0; i < idCapacity(id); ++i)
    if (id->slots[i].position >= 0) Kem_TupleUnreference(id->slots[i].tuple);
  kemFree(id->slots);
  id->slots = nullptr;
  id->slotMask = 0;
  id->slotCount = 0;
}

/* Renumbers every slot of every identifier through a map of old positions to new ones. */
void renumberAll(Kem_Relvar *relvar, const std::vector<int> &newPosition) {
  for (int k = 0; k < relvar->idCount; ++k) {
    Kem_RelvarIdentifier *id = &relvar->identifiers[k];
    for (unsigned i = 0; i < idCapacity(id); ++i)
      if (id->slots[i].position >= 0) id->slots[i].position = newPosition[id->slots[i].position];
  }
}

/* Closes up the holes of the relation; the closing is logged so that a rollback can reopen
 * them and find every logged position where it was. */
void closeHoles(Kem_Relvar *relvar) {
  if (relvar->holes == 0) return;
  Kem_Relation *r = storeToChange(relvar);
  int n = Kem_RelationCardinality(r);
  std::vector<int> newPosition(n);
  auto *closed = new std::vector<int>;
  closed->reserve(relvar->holes);
  int to = 0;
  for (int from = 0; from < n; ++from) {
    newPosition[from] = to;
    if (r->start[from])
      r->start[to++] = r->start[from];
    else
      closed->push_back(from);
  }
  r->finish = r->start + to;
  relvar->holes = 0;
  renumberAll(relvar, newPosition);
  if (newestLog(relvar)) {
    UndoEntry e = entry(UNDO_CLOSED);
    e.closed = closed;
    logEntry(relvar, e);
  } else {
    delete closed;
  }
}

/* Reopens the holes that a closing removed. */
void reopenHoles(Kem_Relvar *relvar, const std::vector<int> &closed) {
  Kem_Relation *r = storeToChange(relvar);
  int live = Kem_RelationCardinality(r);
  int n = live + static_cast<int>(closed.size());
  Kem_RelationReserve(r, n);
  std::vector<int> newPosition(live);
  /* walk from the end so that every tuple moves up at most once */
  int from = live - 1;
  size_t hole = closed.size();
  for (int to = n - 1; to >= 0; --to) {
    if (hole > 0 && closed[hole - 1] == to) {
      --hole;
      r->start[to] = nullptr;
    } else {
      newPosition[from] = to;
      r->start[to] = r->start[from--];
    }
  }
  r->finish = r->start + n;
  relvar->holes += static_cast<int>(closed.size());
  renumberAll(relvar, newPosition);
}

void clearIdIndexes(Kem_Relvar *relvar) {
  for (int i = 0; i < relvar->idCount; ++i) freeIdSlots(&relvar->identifiers[i]);
}

/* Loops that index or unindex many tuples take them a block at a time: hashing the block's
 * tuples on every identifier first and fetching their index places, so that the cache misses
 * of a block overlap; hashes has room for kHashBlock * idCount. */
constexpr size_t kHashBlock = 16;
void hashAndFetch(const Kem_Relvar *relvar, const Kem_Tuple *tuple, unsigned *hashes) {
  for (int k = 0; k < relvar->idCount; ++k) {
    const Kem_RelvarIdentifier *id = &relvar->identifiers[k];
    hashes[k] = Kem_TupleHashAttr(tuple, id->idAttrs);
    if (id->slots) __builtin_prefetch(&id->slots[hashes[k] & id->slotMask]);
  }
}

Kem_Tuple *indexIds(Kem_Relvar *relvar, Kem_Tuple *tuple, int position,
                    const unsigned *hashes = nullptr);
void recordTupleError(Kem_ErrorInfo *errorInfo, int code, Kem_Tuple *tuple);

/* Indexes every tuple of the relation on every identifier; 0 at the first clash. */
int indexAll(Kem_Relvar *relvar, Kem_Relation *relation, Kem_ErrorInfo *errorInfo) {
  size_t n = Kem_RelationCardinality(relation);
  for (int k = 0; k < relvar->idCount; ++k) {
    Kem_RelvarIdentifier *id = &relvar->identifiers[k];
    IdSlots::reserve(id->slots, id->slotMask, id->slotCount + static_cast<long>(n));
  }
  std::vector<unsigned> hashes(kHashBlock * static_cast<size_t>(relvar->idCount));
  for (size_t base = 0; base < n; base += kHashBlock) {
    size_t end = std::min(n, base + kHashBlock);
    for (size_t i = base; i < end; ++i)
      if (Kem_Tuple *t = relation->start[i])
        hashAndFetch(relvar, t, &hashes[(i - base) * relvar->idCount]);
    for (size_t i = base; i < end; ++i) {
      Kem_Tuple *t = relation->start[i];
      if (!t) continue;
      if (indexIds(relvar, t, static_cast<int>(i), &hashes[(i - base) * relvar->idCount])) {
        recordTupleError(errorInfo, KEM_ERR_IDENTITY_CONSTRAINT, t);
        return 0;
      }
    }
  }
  return 1;
}

void recordTupleError(Kem_ErrorInfo *errorInfo, int code, Kem_Tuple *tuple) {
  if (!errorInfo) return;
  kem::ObjRef text(kemTupleTextObj(nullptr, tuple, true));
  if (text.get())
    Kem_ErrorInfoSetErrorObj(errorInfo, code, text.get());
  else
    Kem_ErrorInfoSetError(errorInfo, code, "(tuple text too long)");
}

/* ---- replaying a log ---------------------------------------------------------------------------
 */

void undoEntry(Kem_Relvar *relvar, UndoEntry &e) {
  Kem_Relation *r = storeToChange(relvar);
  switch (e.kind) {
    case UNDO_APPENDED: {
      KEM_CHECK(e.position == Kem_RelationCardinality(r) - 1, "undoEntry", "appended tuple moved");
      Kem_Tuple *t = r->start[e.position];
      Kem_RelvarIdUnindexTuple(relvar, t);
      --r->finish;
      Kem_TupleUnreference(t);
      break;
    }
    case UNDO_ERASED: {
      KEM_CHECK(r->start[e.position] == nullptr, "undoEntry", "erased slot is taken");
      r->start[e.position] = std::exchange(e.tuple, nullptr); /* the log's reference moves back */
      --relvar->holes;
      int indexed = Kem_RelvarIdIndexTuple(relvar, r->start[e.position], e.position, nullptr);
      KEM_CHECK(indexed, "undoEntry", "restored tuple clashes");
      break;
    }
    case UNDO_ERASED_MANY: {
      std::vector<Kem_Tuple *> &tuples = e.erased->tuples;
      for (size_t k = tuples.size(); k-- > 0;) {
        int p = e.erased->positions[k];
        KEM_CHECK(r->start[p] == nullptr, "undoEntry", "erased slot is taken");
        r->start[p] = tuples[k]; /* one of the log's references moves back */
        --relvar->holes;
        int indexed = Kem_RelvarIdIndexTuple(relvar, tuples[k], p, nullptr);
        KEM_CHECK(indexed, "undoEntry", "restored tuple clashes");
        tuples[k]->refCount -= e.erased->refsEach - 1; /* the indexes took theirs again */
      }
      tuples.clear();
      break;
    }
    case UNDO_REPLACED: {
      Kem_Tuple *now = r->start[e.position];
      Kem_RelvarIdUnindexTuple(relvar, now);
      ++e.tuple->refCount; /* the relation's reference; the log's goes with the entry */
      r->start[e.position] = e.tuple;
      Kem_TupleUnreference(now);
      int indexed = Kem_RelvarIdIndexTuple(relvar, r->start[e.position], e.position, nullptr);
      KEM_CHECK(indexed, "undoEntry", "restored tuple clashes");
      break;
    }
    case UNDO_WHOLE: {
      clearIdIndexes(relvar);
      Kem_RelationDelete(r);
      relvar->relObj->internalRep.otherValuePtr = std::exchange(e.relation, nullptr);
      relvar->holes = e.holes;
      int indexed = indexAll(relvar, storeOf(relvar), nullptr);
      KEM_CHECK(indexed, "undoEntry", "restored relation clashes");
      break;
    }
    case UNDO_VALUE: {
      clearIdIndexes(relvar);
      Tcl_Obj *now = std::exchange(relvar->relObj, std::exchange(e.value, nullptr));
      relvar->holes = e.holes;
      queueUnshown(relvar);
      Tcl_DecrRefCount(now);
      int indexed = indexAll(relvar, storeOf(relvar), nullptr);
      KEM_CHECK(indexed, "undoEntry", "restored value clashes");
      break;
    }
    case UNDO_CLOSED:
      reopenHoles(relvar, *e.closed);
      break;
  }
  releaseEntry(e);
}

void rollBack(Kem_Relvar *relvar, KemUndoLog *log) {
  for (auto e = log->entries.rbegin(); e != log->entries.rend(); ++e) undoEntry(relvar, *e);
  log->entries.clear();
  Tcl_InvalidateStringRep(relvar->relObj);
}

Kem_RelvarTransaction *innermost(const Kem_RelvarInfo *info) {
  Kem_PtrVector *levels = info->transactions;
  if (levels->start == levels->finish) return nullptr;
  return static_cast<Kem_RelvarTransaction *>(levels->finish[-1]);
}

}  // namespace

/* ---- registry -------------------------------------------------------------------------------- */

Kem_RelvarInfo *Kem_RelvarNewInfo(const char *name, Tcl_Interp *interp) {
  auto *info = static_cast<Kem_RelvarInfo *>(kemAlloc(sizeof(Kem_RelvarInfo)));
  std::memset(info, 0, sizeof *info);
  info->transactions = Kem_PtrVectorNew(0);
  info->unshown = Kem_PtrVectorNew(0);
  info->hooks = new KemRelvarHooks();
  Tcl_InitHashTable(&info->relvars, TCL_STRING_KEYS);
  Tcl_InitHashTable(&info->constraints, TCL_STRING_KEYS);
  info->interp = interp;
  Tcl_SetAssocData(interp, name, Kem_RelvarDeleteInfo, info);
  return info;
}

namespace {

void freeRelvar(Kem_Relvar *relvar) {
  const KemRelvarHooks *hooks = relvar->info->hooks;
  if (hooks->relvarFreed) hooks->relvarFreed(relvar);
  dropUnshown(relvar);
  for (void **p = relvar->transStack->start; p < relvar->transStack->finish; ++p)
    deleteLog(static_cast<KemUndoLog *>(*p));
  relvar->transStack->finish = relvar->transStack->start;
  /* the value may outlive the relvar (a script holds it): its holes go first */
  if (relvar->relObj->typePtr == &Kem_RelationObjType) closeHoles(relvar);
  Kem_PtrVectorDelete(relvar->transStack);
  Kem_PtrVectorDelete(relvar->constraints);
  if (hooks->freeTraces) hooks->freeTraces(relvar);
  for (int i = 0; i < relvar->idCount; ++i) {
    Kem_RelvarIdentifier *id = &relvar->identifiers[i];
    freeIdSlots(id);
    if (!id->idAttrs) continue;
    Tcl_DeleteHashTable(&id->idIndex);
    Kem_IntVectorDelete(id->idAttrs);
  }
  Tcl_DecrRefCount(relvar->relObj);
  kemFree(relvar->name);
  kemFree(relvar);
  KEM_COUNT(KEM_REC_RELVAR, -1);
}

constexpr int kSmallInts = 1024;

void freeInfo(char *clientData) {
  auto *info = reinterpret_cast<Kem_RelvarInfo *>(clientData);
  kemRelvarForgetLastName(info);
  if (info->smallInts) {
    for (int i = 0; i < kSmallInts; ++i)
      if (info->smallInts[i]) Tcl_DecrRefCount(info->smallInts[i]);
    kemFree(info->smallInts);
  }
  for (void **p = info->transactions->start; p < info->transactions->finish; ++p) {
    auto *level = static_cast<Kem_RelvarTransaction *>(*p);
    Kem_PtrVectorDelete(level->modified);
    kemFree(level);
  }
  Kem_PtrVectorDelete(info->transactions);
  if (info->spareLevel) {
    KEM_COUNT(KEM_REC_VECTOR, 1); /* as Kem_RelvarDeleteTransaction counts it gone */
    Kem_RelvarDeleteTransaction(info->spareLevel);
  }
  if (info->spareLog) deleteLog(info->spareLog);
  Tcl_HashSearch search;
  for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&info->relvars, &search); e;
       e = Tcl_NextHashEntry(&search))
    freeRelvar(static_cast<Kem_Relvar *>(Tcl_GetHashValue(e)));
  Tcl_DeleteHashTable(&info->relvars);
  const KemRelvarHooks *hooks = info->hooks;
  if (hooks->freeConstraints) hooks->freeConstraints(info);
  Tcl_DeleteHashTable(&info->constraints);
  if (hooks->freeRegistryTraces) hooks->freeRegistryTraces(info);
  Kem_PtrVectorDelete(info->unshown);
  delete info->hooks;
  kemFree(info);
}

}  // namespace

void Kem_RelvarDeleteInfo(ClientData clientData, Tcl_Interp *interp) {
  auto *info = static_cast<Kem_RelvarInfo *>(clientData);
  /* unloading from a live interpreter: the variables go with the library; when the interpreter
   * is being deleted they are gone already */
  if (!Tcl_InterpDeleted(interp) && info->hooks->detachAll) info->hooks->detachAll(info);
  /* a command still running keeps the registry until it returns */
  if (info->depth > 0)
    info->deleted = 1;
  else
    freeInfo(reinterpret_cast<char *>(info));
}

void kemRelvarCommandEnded(Kem_RelvarInfo *info) {
  if (--info->depth == 0 && info->deleted) freeInfo(reinterpret_cast<char *>(info));
}

/* ---- relvar records -------------------------------------------------------------------------- */

void kemRelvarShareSmallInts(Kem_RelvarInfo *info, Kem_Tuple *tuple) {
  if (!info) return;
  for (int i = 0, n = Kem_TupleDegree(tuple); i < n; ++i) {
    Tcl_Obj *value = tuple->values[i];
    int small = value ? kemPureSmallInt(value, kSmallInts) : -1;
    if (small < 0) continue;
    if (!info->smallInts) {
      info->smallInts = static_cast<Tcl_Obj **>(kemAlloc(sizeof(Tcl_Obj *) * kSmallInts));
      std::memset(info->smallInts, 0, sizeof(Tcl_Obj *) * kSmallInts);
    }
    Tcl_Obj *&shared = info->smallInts[small];
    if (!shared) {
      shared = Tcl_NewLongObj(small);
      Tcl_IncrRefCount(shared);
    }
    if (shared == value) continue;
    Tcl_IncrRefCount(shared);
    tuple->values[i] = shared;
    Tcl_DecrRefCount(value);
  }
}

void kemRelvarForgetLastName(Kem_RelvarInfo *info) {
  if (info->lastWord) Tcl_DecrRefCount(info->lastWord);
  kemFree(info->lastNamespaceName);
  info->lastWord = nullptr;
  info->lastNamespace = nullptr;
  info->lastNamespaceName = nullptr;
  info->lastRelvar = nullptr;
}

Kem_Relvar *Kem_RelvarNew(Kem_RelvarInfo *info, const char *name, Kem_TupleHeading *heading,
                          int idCount) {
  KEM_CHECK(idCount >= 1, "Kem_RelvarNew", "a relvar needs an identifier");
  kemRelvarForgetLastName(info);
  int isNew;
  Tcl_HashEntry *entry = Tcl_CreateHashEntry(&info->relvars, name, &isNew);
  if (!isNew) return nullptr;
  size_t size = sizeof(Kem_Relvar) + sizeof(Kem_RelvarIdentifier) * (idCount - 1);
  auto *relvar = static_cast<Kem_Relvar *>(kemAlloc(size));
  std::memset(relvar, 0, size);
  KEM_COUNT(KEM_REC_RELVAR, 1);
  size_t length = std::strlen(name);
  relvar->name = static_cast<char *>(kemAlloc(length + 1));
  std::memcpy(relvar->name, name, length + 1);
  relvar->relObj = Kem_RelationObjNew(Kem_RelationNew(heading));
  Tcl_IncrRefCount(relvar->relObj);
  relvar->transStack = Kem_PtrVectorNew(0);
  relvar->constraints = Kem_PtrVectorNew(0);
  relvar->idCount = idCount;
  relvar->info = info;
  Tcl_SetHashValue(entry, relvar);
  return relvar;
}

Kem_Relvar *Kem_RelvarFind(Kem_RelvarInfo *info, const char *name) {
  Tcl_HashEntry *entry = Tcl_FindHashEntry(&info->relvars, name);
  return entry ? static_cast<Kem_Relvar *>(Tcl_GetHashValue(entry)) : nullptr;
}

void Kem_RelvarDelete(Kem_RelvarInfo *info, Kem_Relvar *relvar) {
  Tcl_HashEntry *entry = Tcl_FindHashEntry(&info->relvars, relvar->name);
  KEM_CHECK(entry, "Kem_RelvarDelete", "relvar is not registered");
  kemRelvarForgetLastName(info);
  Tcl_DeleteHashEntry(entry);
  freeRelvar(relvar);
}

Kem_Relation *Kem_RelvarRelation(Kem_Relvar *relvar) {
  kemRelvarFetch(relvar);
  closeHoles(relvar);
  return storeOf(relvar);
}

/* ---- the value object ------------------------------------------------------------------------ */

Kem_Relation *kemRelvarValue(Tcl_Interp *interp, Kem_Relvar *relvar) {
  if (relvar->relObj->typePtr != &Kem_RelationObjType) {
    /* a script used the value as something else: read it back from its text, which holds no
     * holes (the holes are closed before anyone sees the value) */
    if (Tcl_ConvertToType(interp, relvar->relObj, &Kem_RelationObjType) != TCL_OK) return nullptr;
    relvar->holes = 0;
  }
  return storeOf(relvar);
}

Kem_Relation *kemRelvarFetch(Kem_Relvar *relvar) {
  Kem_Relation *r = kemRelvarValue(nullptr, relvar);
  /* the value's text is the relvar's own canonical text, which always reads back */
  KEM_CHECK(r, "kemRelvarFetch", "the value no longer reads as a relation");
  return r;
}

Kem_Relation *kemRelvarPrepare(Tcl_Interp *interp, Kem_Relvar *relvar) {
  if (!kemRelvarValue(interp, relvar)) return nullptr;
  /* the relvar holds its value, and so does its variable when it shows this very object */
  int holders = 1 + (relvar->shown == relvar->relObj);
  if (relvar->relObj->refCount <= holders) return storeOf(relvar);
  /* the result of an earlier command (relvar set returns the value) is no holder to keep */
  Tcl_Interp *owner = relvar->info->interp;
  if (!Tcl_InterpDeleted(owner) && Tcl_GetObjResult(owner) == relvar->relObj) {
    Tcl_ResetResult(owner);
    if (relvar->relObj->refCount <= holders) return storeOf(relvar);
  }
  /* someone else holds the value: they keep it; the relvar goes on with a copy that shares the
   * tuple records (tuples never change once shared) */
  Kem_Relation *copy = Kem_RelationShallowCopy(Kem_RelvarRelation(relvar));
  Tcl_Obj *obj = Kem_RelationObjNew(copy);
  Tcl_IncrRefCount(obj);
  Tcl_DecrRefCount(std::exchange(relvar->relObj, obj));
  queueUnshown(relvar);
  return copy;
}

Kem_Relvar *kemRelvarTakeUnshown(Kem_RelvarInfo *info) {
  Kem_PtrVector *list = info->unshown;
  if (list->start == list->finish) return nullptr;
  auto *relvar = static_cast<Kem_Relvar *>(*--list->finish);
  relvar->unshown = 0;
  return relvar;
}

int kemRelvarHoles(const Kem_Relvar *relvar) {
  return relvar->holes;
}

/* ---- identifiers ----------------------------------------------------------------------------- */

namespace {

/* Indexes the tuple on every identifier (hashes, when given, are its hashes on each); at a
 * clash, takes back the entries made for it and returns the stored tuple it clashed with. */
Kem_Tuple *indexIds(Kem_Relvar *relvar, Kem_Tuple *tuple, int position, const unsigned *hashes) {
  for (int i = 0; i < relvar->idCount; ++i) {
    Kem_RelvarIdentifier *id = &relvar->identifiers[i];
    unsigned hash = hashes ? hashes[i] : Kem_TupleHashAttr(tuple, id->idAttrs);
    long clash = findIdSlot(id, tuple, id->idAttrs, hash);
    if (clash >= 0) {
      /* the clash is another tuple's slot: take back only the slots made for this tuple */
      Kem_Tuple *other = id->slots[clash].tuple;
      for (int j = 0; j < i; ++j) {
        Kem_RelvarIdentifier *made = &relvar->identifiers[j];
        long slot = findIdSlot(made, tuple);
        KEM_CHECK(slot >= 0, "Kem_RelvarIdIndexTuple", "slot just made is missing");
        removeIdSlot(made, static_cast<unsigned>(slot));
      }
      return other;
    }
    IdSlots::reserve(id->slots, id->slotMask, id->slotCount + 1);
    ++tuple->refCount;
    IdSlots::place(id->slots, id->slotMask, Kem_RelvarIdSlot{hash, position, tuple});
    ++id->slotCount;
  }
  return nullptr;
}

/* Indexes a tuple that takes a place in the relation: a tuple equal to a stored one is a
 * duplicate (it clashes with that one on the first identifier), any other clash breaks an
 * identifier. */
int indexNew(Kem_Relvar *relvar, Kem_Tuple *tuple, int position, Kem_ErrorInfo *errorInfo) {
  Kem_Tuple *clash = indexIds(relvar, tuple, position);
  if (!clash) return 1;
  recordTupleError(
      errorInfo,
      Kem_TupleEqual(clash, tuple) ? KEM_ERR_DUPLICATE_TUPLE : KEM_ERR_IDENTITY_CONSTRAINT, tuple);
  return 0;
}

/* Whether two tuples of the relvar's attribute order agree on every identifier. */
bool sameIdentifierValues(const Kem_Relvar *relvar, const Kem_Tuple *t1, const Kem_Tuple *t2) {
  for (int i = 0; i < relvar->idCount; ++i) {
    const Kem_IntVector *attrs = relvar->identifiers[i].idAttrs;
    if (!Kem_TupleAttrEqual(t1, attrs, t2, attrs)) return false;
  }
  return true;
}

/* A tuple to store: on the relation's heading record, in its attribute order. */
Kem_Tuple *onHeading(Kem_Relation *r, Kem_Tuple *tuple, const Kem_IntVector *orderMap) {
  if (orderMap) return Kem_TupleDupOrdered(tuple, r->heading, orderMap);
  if (tuple->heading == r->heading) return tuple;
  Kem_Tuple *copy = Kem_TupleNew(r->heading);
  Kem_TupleCopyValues(tuple->values, tuple->values + Kem_TupleDegree(tuple), copy->values);
  return copy;
}

}  // namespace

int Kem_RelvarIdIndexTuple(Kem_Relvar *relvar, Kem_Tuple *tuple, int position,
                           Kem_ErrorInfo *errorInfo) {
  if (!indexIds(relvar, tuple, position)) return 1;
  recordTupleError(errorInfo, KEM_ERR_IDENTITY_CONSTRAINT, tuple);
  return 0;
}

namespace {

/* Takes the tuple out of every identifier index; hashes, when given, are its hashes on each. */
void unindex(Kem_Relvar *relvar, Kem_Tuple *tuple, const unsigned *hashes) {
  for (int i = 0; i < relvar->idCount; ++i) {
    Kem_RelvarIdentifier *id = &relvar->identifiers[i];
    unsigned hash = hashes ? hashes[i] : Kem_TupleHashAttr(tuple, id->idAttrs);
    long slot = findIdSlot(id, tuple, id->idAttrs, hash);
    KEM_CHECK(slot >= 0, "Kem_RelvarIdUnindexTuple", "tuple missing from an identifier index");
    removeIdSlot(id, static_cast<unsigned>(slot));
  }
}

}  // namespace

void Kem_RelvarIdUnindexTuple(Kem_Relvar *relvar, Kem_Tuple *tuple) {
  unindex(relvar, tuple, nullptr);
}

int Kem_RelvarFindIdentifier(const Kem_Relvar *relvar, const Kem_IntVector *attrs) {
  std::vector<int> sorted(attrs->start, attrs->finish);
  return kemRelvarIdentifierOf(relvar, sorted.data(), static_cast<int>(sorted.size()));
}

int kemRelvarIdentifierOf(const Kem_Relvar *relvar, int *attrs, int n) {
  std::sort(attrs, attrs + n);
  for (int i = 0; i < relvar->idCount; ++i) {
    const Kem_IntVector *id = relvar->identifiers[i].idAttrs;
    if (Kem_IntVectorSize(id) == n && std::equal(attrs, attrs + n, id->start)) return i;
  }
  return -1;
}

int Kem_RelvarFindById(Kem_Relvar *relvar, int idNum, Kem_Tuple *keyTuple) {
  KEM_CHECK(idNum >= 0 && idNum < relvar->idCount, "Kem_RelvarFindById", "no such identifier");
  const Kem_RelvarIdentifier *id = &relvar->identifiers[idNum];
  long slot = findIdSlot(id, keyTuple);
  return slot >= 0 ? id->slots[slot].position : -1;
}

int kemRelvarIdTarget(const Kem_Relvar *relvar, int idNum, const Kem_Tuple *tuple,
                      const Kem_IntVector *attrs) {
  const Kem_RelvarIdentifier *id = &relvar->identifiers[idNum];
  long slot = findIdSlot(id, tuple, attrs, Kem_TupleHashAttr(tuple, attrs));
  return slot >= 0 ? id->slots[slot].position : -1;
}

namespace {

/* Whether the relation holds this very record at position at (any int). */
bool heldAt(const Kem_Relation *r, const Kem_Tuple *tuple, int at) {
  return at >= 0 && at < Kem_RelationCardinality(r) && r->start[at] == tuple;
}

}  // namespace

void kemRelvarFindTuples(Kem_Relvar *relvar, const KemSeenTuple *tuples, size_t count,
                         std::vector<int> &out) {
  Kem_Relation *r = kemRelvarFetch(relvar);
  const Kem_RelvarIdentifier *id = &relvar->identifiers[0];
  /* tuples met far apart in memory: each step fetches what the next one reads for a block of
   * them at once (the places they were seen at; for the others the records, their identifier
   * values, the index places), so that the misses overlap */
  constexpr size_t kBlock = 32;
  unsigned hashes[kBlock];
  Kem_Tuple *sought[kBlock];
  for (size_t base = 0; base < count; base += kBlock) {
    size_t end = std::min(count, base + kBlock);
    for (size_t i = base; i < end; ++i)
      if (tuples[i].seenAt >= 0 && tuples[i].seenAt < Kem_RelationCardinality(r))
        __builtin_prefetch(&r->start[tuples[i].seenAt]);
    size_t n = 0;
    for (size_t i = base; i < end; ++i) {
      if (heldAt(r, tuples[i].tuple, tuples[i].seenAt))
        out.push_back(tuples[i].seenAt);
      else
        sought[n++] = tuples[i].tuple;
    }
    for (size_t i = 0; i < n; ++i) __builtin_prefetch(sought[i]);
    for (size_t i = 0; i < n; ++i)
      if (sought[i]->heading == r->heading)
        for (const int *a = id->idAttrs->start; a < id->idAttrs->finish; ++a)
          __builtin_prefetch(sought[i]->values[*a]);
    for (size_t i = 0; i < n; ++i) {
      if (sought[i]->heading != r->heading || !id->slots) continue;
      hashes[i] = Kem_TupleHashAttr(sought[i], id->idAttrs);
      __builtin_prefetch(&id->slots[hashes[i] & id->slotMask]);
    }
    for (size_t i = 0; i < n; ++i) {
      Kem_Tuple *t = sought[i];
      int p = -1;
      if (t->heading != r->heading) {
        p = Kem_RelvarFindTuple(relvar, t);
      } else {
        long slot = findIdSlot(id, t, id->idAttrs, hashes[i]);
        if (slot >= 0) {
          int position = id->slots[slot].position;
          Kem_Tuple *stored = r->start[position];
          if (stored == t || Kem_TupleEqual(stored, t)) p = position;
        }
      }
      if (p >= 0) out.push_back(p);
    }
  }
}

int kemRelvarFindTupleAt(Kem_Relvar *relvar, Kem_Tuple *tuple, int position) {
  if (heldAt(kemRelvarFetch(relvar), tuple, position)) return position;
  return Kem_RelvarFindTuple(relvar, tuple);
}

int Kem_RelvarFindTuple(Kem_Relvar *relvar, Kem_Tuple *tuple) {
  Kem_Relation *r = kemRelvarFetch(relvar);
  kem::TupleRef probe(tuple);
  if (tuple->heading != r->heading) {
    /* the values must stand in the relvar's attribute order for its identifier index */
    kem::IntVectorPtr order(Kem_TupleHeadingNewOrderMap(r->heading, tuple->heading));
    if (order) probe.reset(Kem_TupleDupOrdered(tuple, r->heading, order.get()));
  }
  const Kem_RelvarIdentifier *id = &relvar->identifiers[0];
  long slot = findIdSlot(id, probe.get());
  if (slot < 0) return -1;
  int position = id->slots[slot].position;
  Kem_Tuple *stored = r->start[position];
  return stored == tuple || Kem_TupleEqual(stored, tuple) ? position : -1;
}

/* ---- tuples ------------------------------------------------------------------------------------
 */

int Kem_RelvarInsertTuple(Kem_Relvar *relvar, Kem_Tuple *tuple, const Kem_IntVector *orderMap,
                          Kem_ErrorInfo *errorInfo) {
  Kem_Relation *r = storeToChange(relvar);
  kem::TupleRef given(tuple);
  kem::TupleRef stored(onHeading(r, tuple, orderMap));
  int position = Kem_RelationCardinality(r);
  if (!indexNew(relvar, stored.get(), position, errorInfo)) return 0;
  Kem_RelationAppendUnique(r, stored.get());
  logEntry(relvar, entryOf(UNDO_APPENDED, position, stored.get()));
  Tcl_InvalidateStringRep(relvar->relObj);
  return 1;
}

namespace {

void deleteAt(Kem_Relvar *relvar, int position, const unsigned *hashes) {
  Kem_Relation *r = storeToChange(relvar);
  KEM_CHECK(position >= 0 && position < Kem_RelationCardinality(r) && r->start[position],
            "Kem_RelvarDeleteTuple", "no tuple at that position");
  Kem_Tuple *tuple = r->start[position];
  unindex(relvar, tuple, hashes);
  r->start[position] = nullptr;
  ++relvar->holes;
  /* the relation's reference moves to the log */
  logEntry(relvar, entry(UNDO_ERASED, position, tuple));
  Tcl_InvalidateStringRep(relvar->relObj);
}

}  // namespace

void Kem_RelvarDeleteTuple(Kem_Relvar *relvar, int position) {
  deleteAt(relvar, position, nullptr);
}

namespace {

/* Erases the tuples at positions (ascending, each holding a tuple) as one change: each
 * identifier index is swept once for their slots instead of probed for each of them, which is
 * cheaper once they are a good part of it, and one log entry holds them all. */
void eraseMany(Kem_Relvar *relvar, Kem_Relation *r, const std::vector<int> &positions) {
  int n = Kem_RelationCardinality(r);
  /* a bit per position, and one more (never set) that empty slots read */
  std::vector<uint64_t> doomed(static_cast<size_t>(n) / 64 + 1);
  /* the relation's reference moves to the log, and so do the index slots' (every slot of a
   * stored tuple holds that tuple), the slots being swept below */
  auto *erased = new Erasure{1 + relvar->idCount, positions, {}};
  erased->tuples.reserve(positions.size());
  uintptr_t erasedSum = 0; /* the slots emptied must hold these tuples: their sums agree */
  for (int p : positions) {
    KEM_CHECK(p >= 0 && p < n && r->start[p], "kemRelvarDeleteTuples", "no tuple at that position");
    doomed[static_cast<size_t>(p) >> 6] |= uint64_t{1} << (p & 63);
    erased->tuples.push_back(std::exchange(r->start[p], nullptr));
    erasedSum += reinterpret_cast<uintptr_t>(erased->tuples.back());
  }
  relvar->holes += static_cast<int>(positions.size());
  for (int k = 0; k < relvar->idCount; ++k) {
    Kem_RelvarIdentifier *id = &relvar->identifiers[k];
    uintptr_t emptiedSum = 0;
    long removed = IdSlots::removeIf(id->slots, id->slotMask, [&](const Kem_RelvarIdSlot &slot) {
      auto p = static_cast<unsigned>(slot.position); /* an empty slot's -1 reads bit n */
      p = p < static_cast<unsigned>(n) ? p : static_cast<unsigned>(n);
      bool d = ((doomed[p >> 6] >> (p & 63)) & 1) != 0;
      emptiedSum += d ? reinterpret_cast<uintptr_t>(slot.tuple) : 0;
      return d;
    });
    KEM_CHECK(removed == static_cast<long>(positions.size()) && emptiedSum == erasedSum,
              "kemRelvarDeleteTuples", "an identifier index does not hold the tuples erased");
    id->slotCount -= static_cast<int>(removed);
  }
  UndoEntry e = entry(UNDO_ERASED_MANY);
  e.erased = erased;
  logEntry(relvar, e);
  Tcl_InvalidateStringRep(relvar->relObj);
}

}  // namespace

void kemRelvarDeleteTuples(Kem_Relvar *relvar, const std::vector<int> &positions) {
  Kem_Relation *r = storeToChange(relvar);
  /* a sweep of an index costs a few nanoseconds a slot, a probe for one tuple a few misses */
  if (positions.size() >= 64 && relvar->idCount > 0 &&
      positions.size() * 8 >= idCapacity(&relvar->identifiers[0])) {
    eraseMany(relvar, r, positions);
    return;
  }
  std::vector<unsigned> hashes(kHashBlock * static_cast<size_t>(relvar->idCount));
  for (size_t base = 0; base < positions.size(); base += kHashBlock) {
    size_t end = std::min(positions.size(), base + kHashBlock);
    for (size_t i = base; i < end; ++i) {
      int p = positions[i];
      KEM_CHECK(p >= 0 && p < Kem_RelationCardinality(r) && r->start[p], "kemRelvarDeleteTuples",
                "no tuple at that position");
      hashAndFetch(relvar, r->start[p], &hashes[(i - base) * relvar->idCount]);
    }
    for (size_t i = base; i < end; ++i)
      deleteAt(relvar, positions[i], &hashes[(i - base) * relvar->idCount]);
  }
}

int Kem_RelvarReplaceTuple(Kem_Relvar *relvar, int position, Kem_Tuple *tuple,
                           const Kem_IntVector *orderMap, Kem_ErrorInfo *errorInfo) {
  Kem_Relation *r = storeToChange(relvar);
  KEM_CHECK(position >= 0 && position < Kem_RelationCardinality(r) && r->start[position],
            "Kem_RelvarReplaceTuple", "no tuple at that position");
  kem::TupleRef given(tuple);
  kem::TupleRef stored(onHeading(r, tuple, orderMap));
  Kem_Tuple *old = r->start[position];
  if (sameIdentifierValues(relvar, old, stored.get())) {
    /* the entries stay where they are, for the new tuple: nothing can clash (a tuple equal to
     * the new one would share the old one's identifier values) */
    for (int i = 0; i < relvar->idCount; ++i) {
      Kem_RelvarIdentifier *id = &relvar->identifiers[i];
      long slot = findIdSlot(id, old);
      KEM_CHECK(slot >= 0, "Kem_RelvarReplaceTuple", "tuple missing from an identifier index");
      ++stored.get()->refCount;
      Kem_TupleUnreference(std::exchange(id->slots[slot].tuple, stored.get()));
    }
  } else {
    Kem_RelvarIdUnindexTuple(relvar, old);
    if (!indexNew(relvar, stored.get(), position, errorInfo)) {
      int restored = !indexIds(relvar, old, position);
      KEM_CHECK(restored, "Kem_RelvarReplaceTuple", "the old tuple clashes");
      return 0;
    }
  }
  /* the relation's reference to the old tuple moves to the log */
  logEntry(relvar, entry(UNDO_REPLACED, position, old, stored.get()));
  ++stored.get()->refCount; /* the log's */
  ++stored.get()->refCount; /* the relation's */
  r->start[position] = stored.get();
  Tcl_InvalidateStringRep(relvar->relObj);
  return 1;
}

namespace {

/* Indexes the relvar's identifiers on a relation that is to replace current; at a clash (0,
 * recorded) the indexes are those of current again. */
int reindexFor(Kem_Relvar *relvar, Kem_Relation *fresh, Kem_Relation *current,
               Kem_ErrorInfo *errorInfo) {
  clearIdIndexes(relvar);
  if (indexAll(relvar, fresh, errorInfo)) return 1;
  clearIdIndexes(relvar);
  int indexed = indexAll(relvar, current, nullptr);
  KEM_CHECK(indexed, "reindexFor", "the current relation clashes");
  return 0;
}

}  // namespace

int Kem_RelvarInstallRelation(Kem_Relvar *relvar, Kem_Relation *relation,
                              Kem_ErrorInfo *errorInfo) {
  kem::RelationPtr fresh(relation);
  Kem_Relation *current = storeOf(relvar);
  kem::IntVectorPtr order(Kem_TupleHeadingNewOrderMap(current->heading, relation->heading));
  if (order) {
    /* the relvar keeps its attribute order */
    kem::RelationPtr aligned(Kem_RelationNew(current->heading));
    Kem_RelationReserve(aligned.get(), Kem_RelationCardinality(relation));
    for (Kem_Tuple **t = relation->start; t < relation->finish; ++t)
      Kem_RelationAppendUnique(aligned.get(),
                               Kem_TupleDupOrdered(*t, current->heading, order.get()));
    fresh.reset(aligned.release());
  }
  if (!reindexFor(relvar, fresh.get(), current, errorInfo)) return 0;
  UndoEntry e = entry(UNDO_WHOLE);
  e.relation = current;
  e.holes = relvar->holes;
  logEntry(relvar, e);
  relvar->relObj->internalRep.otherValuePtr = fresh.release();
  relvar->holes = 0;
  Tcl_InvalidateStringRep(relvar->relObj);
  return 1;
}

int Kem_RelvarAdoptValue(Kem_Relvar *relvar, Tcl_Obj *valueObj, Kem_ErrorInfo *errorInfo) {
  Kem_Relation *fresh = Kem_RelationObjRelation(valueObj);
  if (!reindexFor(relvar, fresh, storeOf(relvar), errorInfo)) return 0;
  /* the relvar's reference to its old value moves to the log */
  UndoEntry e = entry(UNDO_VALUE);
  e.value = relvar->relObj;
  e.holes = relvar->holes;
  logEntry(relvar, e);
  Tcl_IncrRefCount(valueObj);
  relvar->relObj = valueObj;
  relvar->holes = 0;
  queueUnshown(relvar);
  return 1;
}

bool kemRelvarLevelChanges(const Kem_Relvar *relvar, const Kem_RelvarTransaction *level,
                           std::vector<std::pair<Kem_Tuple *, int>> &changes) {
  KemUndoLog *log = newestLog(relvar);
  if (!log || log->level != level) return true;
  for (const UndoEntry &e : log->entries) {
    switch (e.kind) {
      case UNDO_APPENDED:
        changes.emplace_back(e.tuple, 1);
        break;
      case UNDO_ERASED:
        changes.emplace_back(e.tuple, -1);
        break;
      case UNDO_ERASED_MANY:
        for (Kem_Tuple *t : e.erased->tuples) changes.emplace_back(t, -1);
        break;
      case UNDO_REPLACED:
        changes.emplace_back(e.tuple, -1);
        changes.emplace_back(e.added, 1);
        break;
      case UNDO_WHOLE:
      case UNDO_VALUE:
        return false;
      case UNDO_CLOSED:
        break;
    }
  }
  return true;
}

/* ---- transactions
 * -------------------------------------------------------------------------------- */

int Kem_RelvarIsTransOnGoing(const Kem_RelvarInfo *info) {
  return innermost(info) != nullptr;
}

int Kem_RelvarExplicitLevels(const Kem_RelvarInfo *info) {
  int n = 0;
  for (void **p = info->transactions->start; p < info->transactions->finish; ++p)
    n += !static_cast<Kem_RelvarTransaction *>(*p)->isSingleCmd;
  return n;
}

namespace {

/* Records that the relvar changes at the innermost level: its undo log for the level. */
bool markModified(Kem_RelvarTransaction *level, Kem_Relvar *relvar) {
  KemUndoLog *log = newestLog(relvar);
  if (log && log->level == level) return false;
  Kem_PtrVectorPushBack(relvar->transStack, newLog(relvar->info, level));
  Kem_PtrVectorPushBack(level->modified, relvar);
  return true;
}

Kem_RelvarTransaction *newLevel(Kem_RelvarInfo *info, int opener) {
  Kem_RelvarTransaction *level = info ? std::exchange(info->spareLevel, nullptr) : nullptr;
  if (level) {
    KEM_COUNT(KEM_REC_VECTOR, 1); /* its vector is live again */
  } else {
    level = static_cast<Kem_RelvarTransaction *>(kemAlloc(sizeof(Kem_RelvarTransaction)));
    level->modified = Kem_PtrVectorNew(0);
  }
  level->isSingleCmd = opener == KEM_LEVEL_COMMAND;
  level->opener = opener;
  level->depth = info ? info->depth : 0;
  return level;
}

/* A level ended well inside an enclosing one: the enclosing level takes over its undo log, so
 * that a later failure there undoes this level's changes too. */
void handOver(Kem_Relvar *relvar, KemUndoLog *log, Kem_RelvarTransaction *outer) {
  KemUndoLog *below = newestLog(relvar);
  if (below && below->level == outer) {
    below->entries.insert(below->entries.end(), log->entries.begin(), log->entries.end());
    log->entries.clear();
    delete log;
    return;
  }
  log->level = outer;
  Kem_PtrVectorPushBack(relvar->transStack, log);
  Kem_PtrVectorPushBack(outer->modified, relvar);
}

}  // namespace

Kem_RelvarTransaction *Kem_RelvarNewTransaction(void) {
  return newLevel(nullptr, KEM_LEVEL_BEGIN);
}

void Kem_RelvarDeleteTransaction(Kem_RelvarTransaction *transaction) {
  if (!transaction) return;
  Kem_PtrVectorDelete(transaction->modified);
  kemFree(transaction);
}

void Kem_RelvarStartTransaction(Kem_RelvarInfo *info, int opener) {
  Kem_PtrVectorPushBack(info->transactions, newLevel(info, opener));
}

int Kem_RelvarTransModifiedRelvar(Kem_RelvarInfo *info, Kem_Relvar *relvar) {
  Kem_RelvarTransaction *level = innermost(info);
  KEM_CHECK(level, "Kem_RelvarTransModifiedRelvar", "no level is open");
  return markModified(level, relvar);
}

void Kem_RelvarDiscardPrev(Kem_Relvar *relvar) {
  KemUndoLog *log = newestLog(relvar);
  if (!log) return;
  Kem_PtrVectorPopBack(relvar->transStack);
  retireLog(relvar->info, log);
}

void Kem_RelvarRestorePrev(Kem_Relvar *relvar) {
  if (!newestLog(relvar)) return;
  /* while the log is still the newest: a closing of holes on the way is logged in it */
  kemRelvarPrepare(nullptr, relvar);
  KemUndoLog *log = newestLog(relvar);
  Kem_PtrVectorPopBack(relvar->transStack);
  rollBack(relvar, log);
  retireLog(relvar->info, log);
}

int Kem_RelvarStartCommand(Kem_RelvarInfo *info, Kem_Relvar *relvar) {
  Kem_RelvarTransaction *level = innermost(info);
  if (!level) {
    Kem_RelvarStartTransaction(info, KEM_LEVEL_COMMAND);
    level = innermost(info);
  } else if (level->isSingleCmd) {
    return 0;
  }
  markModified(level, relvar);
  return 1;
}

int Kem_RelvarEndCommand(Kem_RelvarInfo *info, int failed, Tcl_DString *errorMsg) {
  Kem_RelvarTransaction *level = innermost(info);
  KEM_CHECK(level, "Kem_RelvarEndCommand", "no level is open");
  if (!level->isSingleCmd) return !failed;
  return Kem_RelvarEndTransaction(info, failed, errorMsg);
}

int Kem_RelvarEndTransaction(Kem_RelvarInfo *info, int failed, Tcl_DString *errorMsg) {
  Kem_RelvarTransaction *level = innermost(info);
  KEM_CHECK(level, "Kem_RelvarEndTransaction", "no level is open");
  bool outermost = Kem_PtrVectorSize(info->transactions) == 1;
  const KemRelvarHooks *hooks = info->hooks;
  if (!failed && hooks->checkLevel)
    failed = hooks->checkLevel(info, level, outermost, errorMsg) > 0;
  if (!failed && outermost && hooks->committed) hooks->committed(info, level);
  Kem_PtrVectorPopBack(info->transactions);
  Kem_RelvarTransaction *outer = innermost(info);
  for (void **p = level->modified->start; p < level->modified->finish; ++p) {
    auto *relvar = static_cast<Kem_Relvar *>(*p);
    KemUndoLog *log = newestLog(relvar);
    KEM_CHECK(log && log->level == level, "Kem_RelvarEndTransaction", "undo log out of step");
    if (failed) {
      /* scripts may have used the value as something else, or kept a copy of it */
      Kem_RelvarRestorePrev(relvar);
    } else if (outer) {
      Kem_PtrVectorPopBack(relvar->transStack);
      handOver(relvar, log, outer);
    } else {
      Kem_RelvarDiscardPrev(relvar);
    }
  }
  /* kept for the next level, its list of relvars emptied */
  if (info->spareLevel) {
    Kem_RelvarDeleteTransaction(level);
  } else {
    level->modified->finish = level->modified->start;
    info->spareLevel = level;
    /* a kept vector is no live record: the counts of live records stay what they were */
    KEM_COUNT(KEM_REC_VECTOR, -1);
  }
  return !failed;
}

Kem_RelvarTransaction *kemRelvarInnermost(const Kem_RelvarInfo *info) {
  return innermost(info);
}
