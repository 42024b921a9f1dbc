/* kem_relvar_undo_int.h: the undo logs of the relvar core: what a relvar's log holds of each
 * change that an open level made to it, written by the tuple operations as they change the
 * relvar, and the log's lifetime and replay for the levels. */
#ifndef KEM_RELVAR_UNDO_INT_H
#define KEM_RELVAR_UNDO_INT_H

#include <deque>
#include <utility>
#include <vector>

#include "kem_alloc.h"
#include "kem_relvar.h"

namespace kem {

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
inline UndoEntry entry(UndoKind kind, int position = 0, Kem_Tuple *tuple = nullptr,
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

inline UndoEntry entryOf(UndoKind kind, int position, Kem_Tuple *tuple,
                         Kem_Tuple *added = nullptr) {
  if (tuple) ++tuple->refCount;
  if (added) ++added->refCount;
  return entry(kind, position, tuple, added);
}

}  // namespace kem

struct KemUndoLog {
  Kem_RelvarTransaction *level;
  std::deque<kem::UndoEntry> entries; /* grows without moving what it holds */
};

namespace kem {

inline KemUndoLog *newLog(Kem_RelvarInfo *info, Kem_RelvarTransaction *level) {
  KemUndoLog *log = std::exchange(info->spareLog, nullptr);
  if (!log) return new KemUndoLog{level, {}};
  kemSpareTaken(log, sizeof *log);
  log->level = level;
  return log;
}

inline KemUndoLog *newestLog(const Kem_Relvar *relvar) {
  Kem_PtrVector *stack = relvar->transStack;
  if (stack->start == stack->finish) return nullptr;
  return static_cast<KemUndoLog *>(stack->finish[-1]);
}

inline void logEntry(Kem_Relvar *relvar, UndoEntry entry) {
  KemUndoLog *log = newestLog(relvar);
  KEM_CHECK(log, "logEntry", "a relvar changed outside any level");
  log->entries.push_back(entry);
}

/* ---- the writers: one per kind of change, for the tuple operations ------------------------- */

/* A tuple appended at position: the log takes a reference to it. */
inline void logAppended(Kem_Relvar *relvar, int position, Kem_Tuple *tuple) {
  logEntry(relvar, entryOf(UNDO_APPENDED, position, tuple));
}
/* A tuple erased from position: the relation's reference moves to the log. */
inline void logErased(Kem_Relvar *relvar, int position, Kem_Tuple *tuple) {
  logEntry(relvar, entry(UNDO_ERASED, position, tuple));
}
/* Tuples erased together: the log owns the record. */
inline void logErasedMany(Kem_Relvar *relvar, Erasure *erased) {
  UndoEntry e = entry(UNDO_ERASED_MANY);
  e.erased = erased;
  logEntry(relvar, e);
}
/* The tuple at position replaced: the relation's reference to old moves to the log, which
 * takes a reference to added. */
inline void logReplaced(Kem_Relvar *relvar, int position, Kem_Tuple *old, Kem_Tuple *added) {
  ++added->refCount;
  logEntry(relvar, entry(UNDO_REPLACED, position, old, added));
}
/* The whole relation replaced (owned by the log from now on), holes as it had them. */
inline void logWhole(Kem_Relvar *relvar, Kem_Relation *replaced, int holes) {
  UndoEntry e = entry(UNDO_WHOLE);
  e.relation = replaced;
  e.holes = holes;
  logEntry(relvar, e);
}
/* The value object replaced: the relvar's reference to it moves to the log. */
inline void logValue(Kem_Relvar *relvar, Tcl_Obj *replaced, int holes) {
  UndoEntry e = entry(UNDO_VALUE);
  e.value = replaced;
  e.holes = holes;
  logEntry(relvar, e);
}
/* Holes closed up at the positions given (ascending): the log owns the list. Outside any level
 * nothing needs them. */
inline void logClosed(Kem_Relvar *relvar, std::vector<int> *closed) {
  if (!newestLog(relvar)) {
    delete closed;
    return;
  }
  UndoEntry e = entry(UNDO_CLOSED);
  e.closed = closed;
  logEntry(relvar, e);
}

}  // namespace kem

/* Frees the log with what its entries hold. */
void kemRelvarDeleteLog(KemUndoLog *log);
/* A log that is done with: emptied and kept as the registry's spare (its storage stays for
 * the next level's log), or deleted when there is one already. */
void kemRelvarRetireLog(Kem_RelvarInfo *info, KemUndoLog *log);
/* Replays the log backwards, returning the relvar's relation, its order and its indexes to what
 * they were when the log's level began; the log is left empty. */
void kemRelvarRollBack(Kem_Relvar *relvar, KemUndoLog *log);

/* The tuples that the level added to (+1) and removed from (-1) the relvar, in the order of the
 * changes; false (the list incomplete) when the level replaced the whole value. */
bool kemRelvarLevelChanges(const Kem_Relvar *relvar, const Kem_RelvarTransaction *level,
                           std::vector<std::pair<Kem_Tuple *, int>> &changes);

/* A run of changes of one kind, in the order made: tuples appended at the end, erased, or
 * replaced in place (then the old and the new tuple in turn). */
struct KemChangeRun {
  enum Kind { APPENDED, ERASED, REPLACED } kind;
  std::vector<Kem_Tuple *> tuples; /* not referenced: the log holds them */
};

/* The changes that the level made to the relvar, as runs in the order made. When the level
 * replaced the whole value, the runs stop before that replacement and the relation that it
 * replaced is returned (with holes where that relation had them; null entries): what came
 * after is the difference between it and the relvar's relation now. Null otherwise. */
const Kem_Relation *kemRelvarLevelRuns(const Kem_Relvar *relvar, const Kem_RelvarTransaction *level,
                                       std::vector<KemChangeRun> &runs);

#endif
