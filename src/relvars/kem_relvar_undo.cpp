/* kem_relvar_undo.cpp: undo logs and their replay. A relvar owns the logs on its stack, one per
 * open level that changed it, and a log owns what its entries hold; the registry keeps one
 * emptied log as a spare. The tuple operations write the entries; the replay goes to the
 * relation and the identifier indexes directly (kem_relvar_ids_int.h), never through the tuple
 * operations, so that those depend on this unit and not the other way round.
 *
 * Undo logs. Each open level that changed a relvar has a log of what it did: tuples appended,
 * erased or replaced (with the position), whole relations replaced, and hole closings. Rolling
 * back replays the log backwards, which returns the relation, its order and every index to the
 * state they had when the level began; committing drops the log, or hands it to the enclosing
 * level. Both cost what the level changed (a closing of holes costs a pass over the relation). */
#include <utility>
#include <vector>

#include "kem_alloc.h"
#include "kem_relation_int.h"
#include "kem_relationobj.h"
#include "kem_relvar_ids_int.h"
#include "kem_relvar_undo_int.h"
#include "kem_relvar_value_int.h"

using kem::Erasure;
using kem::newestLog;
using kem::storeOf;
using kem::storeToChange;
using kem::UNDO_APPENDED;
using kem::UNDO_CLOSED;
using kem::UNDO_ERASED;
using kem::UNDO_ERASED_MANY;
using kem::UNDO_REPLACED;
using kem::UNDO_VALUE;
using kem::UNDO_WHOLE;
using kem::UndoEntry;

namespace {

/* Lets go of n references to the tuple. */
void unreferenceTimes(Kem_Tuple *tuple, int n) {
  tuple->refCount -= n - 1;
  Kem_TupleUnreference(tuple);
}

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

}  // namespace

void kemRelvarDeleteLog(KemUndoLog *log) {
  for (UndoEntry &e : log->entries) releaseEntry(e);
  delete log;
}

void kemRelvarRetireLog(Kem_RelvarInfo *info, KemUndoLog *log) {
  if (info->spareLog) {
    kemRelvarDeleteLog(log);
    return;
  }
  for (UndoEntry &e : log->entries) releaseEntry(e);
  log->entries.clear();
  log->level = nullptr;
  info->spareLog = log;
  kemSpareKept(log, sizeof *log);
}

namespace {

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
  kemRelvarRenumber(relvar, newPosition);
}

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
      kemRelvarClearIndexes(relvar);
      Kem_RelationDelete(r);
      relvar->relObj->internalRep.otherValuePtr = std::exchange(e.relation, nullptr);
      relvar->holes = e.holes;
      int indexed = kemRelvarIndexAll(relvar, storeOf(relvar), nullptr);
      KEM_CHECK(indexed, "undoEntry", "restored relation clashes");
      break;
    }
    case UNDO_VALUE: {
      kemRelvarClearIndexes(relvar);
      Tcl_Obj *now = std::exchange(relvar->relObj, std::exchange(e.value, nullptr));
      relvar->holes = e.holes;
      kemRelvarQueueUnshown(relvar);
      Tcl_DecrRefCount(now);
      int indexed = kemRelvarIndexAll(relvar, storeOf(relvar), nullptr);
      KEM_CHECK(indexed, "undoEntry", "restored value clashes");
      break;
    }
    case UNDO_CLOSED:
      reopenHoles(relvar, *e.closed);
      break;
  }
  releaseEntry(e);
}

}  // namespace

void kemRelvarRollBack(Kem_Relvar *relvar, KemUndoLog *log) {
  for (auto e = log->entries.rbegin(); e != log->entries.rend(); ++e) undoEntry(relvar, *e);
  log->entries.clear();
  Tcl_InvalidateStringRep(relvar->relObj);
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

namespace {

std::vector<Kem_Tuple *> &runOf(std::vector<KemChangeRun> &runs, KemChangeRun::Kind kind) {
  if (runs.empty() || runs.back().kind != kind) runs.push_back({kind, {}});
  return runs.back().tuples;
}

}  // namespace

const Kem_Relation *kemRelvarLevelRuns(const Kem_Relvar *relvar, const Kem_RelvarTransaction *level,
                                       std::vector<KemChangeRun> &runs) {
  KemUndoLog *log = newestLog(relvar);
  if (!log || log->level != level) return nullptr;
  for (const UndoEntry &e : log->entries) {
    switch (e.kind) {
      case UNDO_APPENDED:
        runOf(runs, KemChangeRun::APPENDED).push_back(e.tuple);
        break;
      case UNDO_ERASED:
        runOf(runs, KemChangeRun::ERASED).push_back(e.tuple);
        break;
      case UNDO_ERASED_MANY: {
        std::vector<Kem_Tuple *> &run = runOf(runs, KemChangeRun::ERASED);
        run.insert(run.end(), e.erased->tuples.begin(), e.erased->tuples.end());
        break;
      }
      case UNDO_REPLACED: {
        std::vector<Kem_Tuple *> &run = runOf(runs, KemChangeRun::REPLACED);
        run.push_back(e.tuple);
        run.push_back(e.added);
        break;
      }
      case UNDO_WHOLE:
        return e.relation;
      case UNDO_VALUE:
        return Kem_RelationObjRelation(e.value);
      case UNDO_CLOSED:
        break;
    }
  }
  return nullptr;
}
