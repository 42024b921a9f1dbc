/* kem_relvar_levels.cpp: transaction levels. The registry owns the levels on its stack and keeps
 * one ended level as a spare (a record from Kem_RelvarNewTransaction is the caller's). A level
 * that ends asks the constraints' hook (and, outermost, the commit traces' hook), then drops,
 * hands over or rolls back the undo logs of the relvars it changed. */
#include <utility>

#include "kem_alloc.h"
#include "kem_relvar_hooks.h"
#include "kem_relvar_levels_int.h"
#include "kem_relvar_tuples_int.h"
#include "kem_relvar_undo_int.h"

using kem::newestLog;
using kem::newLog;

namespace {

Kem_RelvarTransaction *innermost(const Kem_RelvarInfo *info) {
  Kem_PtrVector *levels = info->transactions;
  if (levels->start == levels->finish) return nullptr;
  return static_cast<Kem_RelvarTransaction *>(levels->finish[-1]);
}

}  // namespace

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
    kemSpareTaken(level, sizeof *level);
    kemSpareTaken(level->modified, sizeof *level->modified);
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
  kemRelvarRetireLog(relvar->info, log);
}

void Kem_RelvarRestorePrev(Kem_Relvar *relvar) {
  if (!newestLog(relvar)) return;
  /* while the log is still the newest: a closing of holes on the way is logged in it */
  kemRelvarPrepare(nullptr, relvar);
  KemUndoLog *log = newestLog(relvar);
  Kem_PtrVectorPopBack(relvar->transStack);
  kemRelvarRollBack(relvar, log);
  kemRelvarRetireLog(relvar->info, log);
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
  /* a commit trace that refuses leaves its reason as the interpreter's result */
  if (!failed && outermost && hooks->commit) failed = !hooks->commit(info, level);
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
    kemSpareKept(level->modified, sizeof *level->modified);
    kemSpareKept(level, sizeof *level);
    /* a kept vector is no live record: the counts of live records stay what they were */
    KEM_COUNT(KEM_REC_VECTOR, -1);
  }
  return !failed;
}

Kem_RelvarTransaction *kemRelvarInnermost(const Kem_RelvarInfo *info) {
  return innermost(info);
}
