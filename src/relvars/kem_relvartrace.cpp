/* kem_relvartrace.cpp: variable traces on relvars and transaction traces on the registry: the
 * records and their lists, the operation words, adding, removing and listing, the runs of the
 * callbacks at each change.
 *
 * Every run walks a snapshot of the list taken when it began: the commands of the records
 * that watch the operation, each with a reference, and the records' serial numbers. A callback
 * may therefore add traces (they do not run in this walk) or remove any, its own included: a
 * record removed before its turn is skipped, as Tcl's own variable traces do.
 *
 * While the traces of one relvar run, its traceFlags holds the running operation's bit, and a
 * change of that relvar made by a callback (an insert inside a transaction) runs none of its
 * traces: the value passes unchanged. Traces of other relvars still run. Transaction traces
 * have the same guard: a transaction that a transaction callback begins or ends runs none, so a
 * callback may use `relvar eval` without calling itself again (and again, since its failures
 * are ignored). */
#include "kem_relvartrace.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "kem_alloc.h"
#include "kem_command.h"
#include "kem_holders.h"
#include "kem_relation_int.h"
#include "kem_relationobj.h"
#include "kem_relvar_hooks.h"
#include "kem_relvar_undo_int.h"
#include "kem_relvartrace_int.h"
#include "kem_textform.h"
#include "kem_tupleobj.h"

using kem::ObjRef;

namespace {

/* ---- operation words ----------------------------------------------------------------------- */

struct TraceOp {
  const char *word;
  int bit;
};

/* Also the order in which operations are listed. */
const TraceOp opsTable[] = {
    {"delete", KEM_RELVAR_TRACE_DELETE}, {"insert", KEM_RELVAR_TRACE_INSERT},
    {"set", KEM_RELVAR_TRACE_SET},       {"unset", KEM_RELVAR_TRACE_UNSET},
    {"update", KEM_RELVAR_TRACE_UPDATE}, {nullptr, 0}};

static_assert(sizeof(opsTable) / sizeof(opsTable[0]) - 1 ==
                  sizeof(Kem_RelvarInfo::traceWords) / sizeof(Tcl_Obj *),
              "a kept word for each operation");

const char badOpsMessage[] =
    "bad operation list: must be one or more of delete, insert, update, set or unset";

/* A word object kept in slot for the next callbacks, made anew unless the kept one still reads
 * text (a callback may have kept it, but a shared object keeps its text). */
Tcl_Obj *keptWord(Tcl_Obj *&slot, const char *text) {
  if (slot && !(slot->bytes && std::strcmp(slot->bytes, text) == 0)) {
    Tcl_DecrRefCount(slot);
    slot = nullptr;
  }
  if (!slot) {
    slot = Tcl_NewStringObj(text, -1);
    Tcl_IncrRefCount(slot);
  }
  return slot;
}

/* The word of an operation and the relvar's name, as the registry keeps them: a relvar traced
 * in a loop passes the same two objects to every callback. */
Tcl_Obj *operationWord(Kem_RelvarInfo *info, int bit) {
  for (int i = 0; opsTable[i].word; ++i)
    if (opsTable[i].bit == bit)
      return info ? keptWord(info->traceWords[i], opsTable[i].word)
                  : Tcl_NewStringObj(opsTable[i].word, -1);
  return Tcl_NewObj();
}

Tcl_Obj *relvarNameWord(Kem_RelvarInfo *info, const Kem_Relvar *relvar) {
  return info ? keptWord(info->traceName, relvar->name) : Tcl_NewStringObj(relvar->name, -1);
}

/* ---- records and lists --------------------------------------------------------------------- */

std::atomic<unsigned long long> nextSerial{1};

Kem_RelvarTrace *newRecord(int flags, Tcl_Obj *command) {
  auto *trace = static_cast<Kem_RelvarTrace *>(kemAlloc(sizeof(Kem_RelvarTrace)));
  trace->next = nullptr;
  trace->flags = flags;
  trace->command = command;
  Tcl_IncrRefCount(command);
  trace->serial = nextSerial++;
  KEM_COUNT(KEM_REC_TRACE, 1);
  return trace;
}

void freeRecord(Kem_RelvarTrace *trace) {
  Tcl_DecrRefCount(trace->command);
  kemFree(trace);
  KEM_COUNT(KEM_REC_TRACE, -1);
}

Kem_RelvarTrace *first(void *head) {
  return static_cast<Kem_RelvarTrace *>(head);
}

void pushFront(void *&head, Kem_RelvarTrace *trace) {
  trace->next = first(head);
  head = trace;
}

/* Removes the records for which matches(record) holds; the number removed. */
template <typename Matches>
int removeWhere(void *&head, Matches matches) {
  int removed = 0;
  Kem_RelvarTrace *kept = nullptr, **tail = &kept;
  for (Kem_RelvarTrace *t = first(head), *next; t; t = next) {
    next = t->next;
    if (matches(t)) {
      freeRecord(t);
      ++removed;
    } else {
      *tail = t;
      tail = &t->next;
    }
  }
  *tail = nullptr;
  head = kept;
  return removed;
}

void freeAll(void *&head) {
  removeWhere(head, [](Kem_RelvarTrace *) { return true; });
}

/* The text of a command, copied: the object may be a record's own, which a removal frees. */
std::string textOf(Tcl_Obj *command) {
  int length;
  const char *text = Tcl_GetStringFromObj(command, &length);
  return std::string(text, length);
}

bool hasText(Tcl_Obj *command, const std::string &text) {
  int length;
  const char *s = Tcl_GetStringFromObj(command, &length);
  return static_cast<size_t>(length) == text.size() && std::memcmp(s, text.data(), length) == 0;
}

bool watches(void *head, int bit) {
  for (Kem_RelvarTrace *t = first(head); t; t = t->next)
    if (t->flags & bit) return true;
  return false;
}

/* ---- walks ---------------------------------------------------------------------------------- */

struct Pending {
  unsigned long long serial;
  ObjRef command;
};

/* The records of a list that watch bit, newest first, as a walk will run them: the newest one
 * held apart, so that a list with one (the usual case) needs no vector. */
struct Snapshot {
  Pending newest{0, ObjRef()};
  std::vector<Pending> rest;
  Snapshot(void *head, int bit) {
    for (Kem_RelvarTrace *t = first(head); t; t = t->next) {
      if (!(t->flags & bit)) continue;
      if (newest.command.get())
        rest.push_back({t->serial, ObjRef(t->command)});
      else
        newest = {t->serial, ObjRef(t->command)};
    }
  }
  /* Calls f on each in turn until it returns false; false then. */
  template <typename F>
  bool forEach(F f) {
    if (newest.command.get() && !f(newest)) return false;
    for (Pending &p : rest)
      if (!f(p)) return false;
    return true;
  }
};

bool stillListed(void *head, unsigned long long serial) {
  for (Kem_RelvarTrace *t = first(head); t; t = t->next)
    if (t->serial == serial) return true;
  return false;
}

/* Evaluates one callback at the global level: the words of the prefix, then the given words
 * (null ones left out). A prefix that is no list fails with Tcl's message. */
int runCallback(Tcl_Interp *interp, Tcl_Obj *prefix, std::initializer_list<Tcl_Obj *> words) {
  if (Tcl_InterpDeleted(interp)) return TCL_ERROR;
  int prefixCount;
  Tcl_Obj **prefixWords;
  if (Tcl_ListObjGetElements(interp, prefix, &prefixCount, &prefixWords) != TCL_OK)
    return TCL_ERROR;
  /* a short command goes from an array of its words, each held while the callback runs (it
   * may change the prefix object); a long one from a list */
  constexpr int kShort = 12;
  if (prefixCount + static_cast<int>(words.size()) <= kShort) {
    Tcl_Obj *objv[kShort];
    int objc = 0;
    for (int i = 0; i < prefixCount; ++i) objv[objc++] = prefixWords[i];
    for (Tcl_Obj *word : words)
      if (word) objv[objc++] = word;
    for (int i = 0; i < objc; ++i) Tcl_IncrRefCount(objv[i]);
    int code = Tcl_EvalObjv(interp, objc, objv, TCL_EVAL_GLOBAL);
    for (int i = 0; i < objc; ++i) Tcl_DecrRefCount(objv[i]);
    return code;
  }
  ObjRef callback(Tcl_NewListObj(0, nullptr));
  if (Tcl_ListObjAppendList(interp, callback.get(), prefix) != TCL_OK) return TCL_ERROR;
  for (Tcl_Obj *word : words)
    if (word) Tcl_ListObjAppendElement(nullptr, callback.get(), word);
  int objc;
  Tcl_Obj **objv;
  Tcl_ListObjGetElements(nullptr, callback.get(), &objc, &objv);
  return Tcl_EvalObjv(interp, objc, objv, TCL_EVAL_GLOBAL);
}

/* Marks a relvar's traces of one operation as running for the scope. */
class Running final {
 public:
  Running(Kem_Relvar *relvar, int bit) : relvar_(relvar), saved_(relvar->traceFlags) {
    relvar->traceFlags = bit;
  }
  Running(const Running &) = delete;
  Running &operator=(const Running &) = delete;
  ~Running() { relvar_->traceFlags = saved_; }

 private:
  Kem_Relvar *relvar_;
  int saved_;
};

/* Runs the relvar's traces of one operation with the words operation, relvar name, before
 * (when given) and the current value (when given). With a type, each callback's result,
 * converted to it, becomes the current value that the next callback receives. Returns the
 * final current value with a reference for the caller (the given one, referenced anew, when
 * nothing replaced it); null after a failure, whose message is the interpreter's result. */
Tcl_Obj *runVariableTraces(Tcl_Interp *interp, Kem_Relvar *relvar, int bit, const Tcl_ObjType *type,
                           Tcl_Obj *before, Tcl_Obj *value) {
  ObjRef current(value);
  if (!kemRelvarTraced(relvar, bit)) return current.release();
  Running running(relvar, bit);
  ObjRef opWord(operationWord(relvar->info, bit));
  ObjRef name(relvarNameWord(relvar->info, relvar));
  Snapshot pending(relvar->traces, bit);
  bool ran = pending.forEach([&](Pending &p) {
    if (!stillListed(relvar->traces, p.serial)) return true;
    int code =
        runCallback(interp, p.command.get(), {opWord.get(), name.get(), before, current.get()});
    if (Tcl_InterpDeleted(interp) || kemStrayCode(interp, code) != TCL_OK) return false;
    if (!type) return true;
    ObjRef result(Tcl_GetObjResult(interp));
    Tcl_ResetResult(interp);
    if (Tcl_ConvertToType(interp, result.get(), type) != TCL_OK) return false;
    current = std::move(result);
    return true;
  });
  return ran ? current.release() : nullptr;
}

/* Runs callbacks whose outcome does not matter: each starts from a clean result, and the
 * interpreter's result and error state are put back as they were. False when a callback
 * deleted the interpreter (the walk then stops). */
template <typename Run>
bool runIgnoringOutcome(Tcl_Interp *interp, void *const &head, int bit, Run run) {
  Snapshot pending(head, bit);
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  bool alive = pending.forEach([&](Pending &p) {
    if (!stillListed(head, p.serial)) return true;
    Tcl_ResetResult(interp);
    run(p.command.get());
    return !Tcl_InterpDeleted(interp);
  });
  Tcl_RestoreInterpState(interp, saved);
  return alive;
}

}  // namespace

/* ---- operation words ------------------------------------------------------------------------ */

int Kem_RelvarObjDecodeTraceOps(Tcl_Interp *interp, Tcl_Obj *opsObj, int *flagsPtr) {
  int count;
  Tcl_Obj **words;
  if (Tcl_ListObjGetElements(interp, opsObj, &count, &words) != TCL_OK) return TCL_ERROR;
  if (count == 0) {
    Tcl_SetObjResult(interp, Tcl_NewStringObj(badOpsMessage, -1));
    return TCL_ERROR;
  }
  int flags = 0;
  for (int i = 0; i < count; ++i) {
    int index;
    if (Tcl_GetIndexFromObjStruct(interp, words[i], opsTable, sizeof(TraceOp), "traceOp", 0,
                                  &index) != TCL_OK)
      return TCL_ERROR;
    flags |= opsTable[index].bit;
  }
  *flagsPtr = flags;
  return TCL_OK;
}

int Kem_RelvarObjEncodeTraceFlag(Tcl_Interp *, int flags, Tcl_Obj **listPtr) {
  Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
  for (const TraceOp *op = opsTable; op->word; ++op)
    if (flags & op->bit) Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(op->word, -1));
  *listPtr = list;
  return TCL_OK;
}

/* ---- variable traces ------------------------------------------------------------------------- */

void Kem_RelvarTraceAdd(Kem_Relvar *relvar, int flags, Tcl_Obj *command) {
  pushFront(relvar->traces, newRecord(flags, command));
}

int Kem_RelvarTraceRemove(Kem_Relvar *relvar, int flags, Tcl_Obj *command) {
  std::string text = textOf(command);
  return removeWhere(relvar->traces, [&](Kem_RelvarTrace *t) {
    return t->flags == flags && hasText(t->command, text);
  });
}

int Kem_RelvarObjTraceVarAdd(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *opsObj,
                             Tcl_Obj *command) {
  int flags;
  if (Kem_RelvarObjDecodeTraceOps(interp, opsObj, &flags) != TCL_OK) return TCL_ERROR;
  Kem_RelvarTraceAdd(relvar, flags, command);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Kem_RelvarObjTraceVarRemove(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *opsObj,
                                Tcl_Obj *command) {
  int flags;
  if (Kem_RelvarObjDecodeTraceOps(interp, opsObj, &flags) != TCL_OK) return TCL_ERROR;
  Kem_RelvarTraceRemove(relvar, flags, command);
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int Kem_RelvarObjTraceVarInfo(Tcl_Interp *interp, Kem_Relvar *relvar) {
  Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
  for (Kem_RelvarTrace *t = first(relvar->traces); t; t = t->next) {
    Tcl_Obj *pair[2];
    Kem_RelvarObjEncodeTraceFlag(interp, t->flags, &pair[0]);
    pair[1] = t->command;
    Tcl_ListObjAppendElement(nullptr, result, Tcl_NewListObj(2, pair));
  }
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

/* ---- transaction traces
 * -------------------------------------------------------------------------- */

namespace {

/* The registry's traces of one kind (transaction and commit traces share one list): a new one,
 * and the removal of those whose command has a command's text. */
int addRegistryTrace(Tcl_Interp *interp, Kem_RelvarInfo *info, int bit, Tcl_Obj *command) {
  pushFront(info->evalTraces, newRecord(bit, command));
  Tcl_ResetResult(interp);
  return TCL_OK;
}

int removeRegistryTraces(Tcl_Interp *interp, Kem_RelvarInfo *info, int bit, Tcl_Obj *command) {
  std::string text = textOf(command);
  removeWhere(info->evalTraces,
              [&](Kem_RelvarTrace *t) { return t->flags == bit && hasText(t->command, text); });
  Tcl_ResetResult(interp);
  return TCL_OK;
}

/* The commands of the registry's traces of one kind, newest first. */
int listTraces(Tcl_Interp *interp, Kem_RelvarInfo *info, int bit) {
  Tcl_Obj *result = Tcl_NewListObj(0, nullptr);
  for (Kem_RelvarTrace *t = first(info->evalTraces); t; t = t->next)
    if (t->flags == bit) Tcl_ListObjAppendElement(nullptr, result, t->command);
  Tcl_SetObjResult(interp, result);
  return TCL_OK;
}

}  // namespace

int Kem_RelvarObjTraceEvalAdd(Tcl_Interp *interp, Kem_RelvarInfo *info, Tcl_Obj *command) {
  return addRegistryTrace(interp, info, KEM_RELVAR_TRACE_EVAL, command);
}

int Kem_RelvarObjTraceEvalRemove(Tcl_Interp *interp, Kem_RelvarInfo *info, Tcl_Obj *command) {
  return removeRegistryTraces(interp, info, KEM_RELVAR_TRACE_EVAL, command);
}

int Kem_RelvarObjTraceEvalInfo(Tcl_Interp *interp, Kem_RelvarInfo *info) {
  return listTraces(interp, info, KEM_RELVAR_TRACE_EVAL);
}

/* ---- commit traces -------------------------------------------------------------------------- */

int Kem_RelvarObjTraceCommitAdd(Tcl_Interp *interp, Kem_RelvarInfo *info, Tcl_Obj *command) {
  return addRegistryTrace(interp, info, KEM_RELVAR_TRACE_COMMIT, command);
}

int Kem_RelvarObjTraceCommitRemove(Tcl_Interp *interp, Kem_RelvarInfo *info, Tcl_Obj *command) {
  return removeRegistryTraces(interp, info, KEM_RELVAR_TRACE_COMMIT, command);
}

int Kem_RelvarObjTraceCommitInfo(Tcl_Interp *interp, Kem_RelvarInfo *info) {
  return listTraces(interp, info, KEM_RELVAR_TRACE_COMMIT);
}

namespace {

/* Runs the commit traces with the records, relvars locked: TCL_OK when every one let the change
 * stand (the interpreter's result and error state then as they were), TCL_ERROR with the first
 * refusal's error left in the interpreter. */
int runCommitTraces(Tcl_Interp *interp, Kem_RelvarInfo *info, Tcl_Obj *records) {
  ObjRef held(records);
  Snapshot pending(info->evalTraces, KEM_RELVAR_TRACE_COMMIT);
  Tcl_InterpState saved = Tcl_SaveInterpState(interp, TCL_OK);
  int code = TCL_OK;
  ++info->locked;
  pending.forEach([&](Pending &p) {
    if (!stillListed(info->evalTraces, p.serial)) return true;
    Tcl_ResetResult(interp);
    code = kemStrayCode(interp, runCallback(interp, p.command.get(), {records}));
    if (code == TCL_OK && Tcl_InterpDeleted(interp)) code = TCL_ERROR;
    return code == TCL_OK;
  });
  --info->locked;
  if (code == TCL_OK) {
    Tcl_RestoreInterpState(interp, saved);
  } else {
    Tcl_DiscardInterpState(saved);
  }
  return code;
}

/* Appends the record {kind name count values}: the values of the tuples, attribute after
 * attribute in the relvar's heading order, tuple after tuple. */
void appendRecord(Tcl_Obj *records, const char *kind, Tcl_Obj *name, int count,
                  const std::vector<Kem_Tuple *> &tuples, int degree) {
  std::vector<Tcl_Obj *> values;
  values.reserve(tuples.size() * static_cast<size_t>(degree));
  for (Kem_Tuple *t : tuples) values.insert(values.end(), t->values, t->values + degree);
  Tcl_Obj *words[4] = {Tcl_NewStringObj(kind, -1), name, Tcl_NewIntObj(count),
                       Tcl_NewListObj(static_cast<int>(values.size()), values.data())};
  Tcl_ListObjAppendElement(nullptr, records, Tcl_NewListObj(4, words));
}

/* The records that take a relvar from before (holes as null entries) to after (none): when the
 * tuples of before that stay are the first of after, in their order, those erased and those
 * appended; else "set" and the whole of after, in its order. */
void appendDifference(Tcl_Obj *records, Tcl_Obj *name, int degree, const Kem_Relation *before,
                      const Kem_Relation *after) {
  /* the positions of after's tuples, found by the values of all their attributes */
  kem::IntVectorPtr all(Kem_IntVectorNew(degree, 0));
  Kem_IntVectorFillConsecutive(all.get(), 0);
  kem::KeyIndex index(after, all.get(), false);
  std::vector<Kem_Tuple *> erased;
  int kept = 0;
  bool inOrder = true;
  for (Kem_Tuple **t = before->start; t < before->finish; ++t) {
    if (!*t) continue;
    int at = index.find(*t, all.get());
    if (at < 0) {
      erased.push_back(*t);
    } else if (at == kept) {
      ++kept;
    } else {
      inOrder = false;
      break;
    }
  }
  std::vector<Kem_Tuple *> appended(after->start + (inOrder ? kept : 0), after->finish);
  if (!inOrder) {
    appendRecord(records, "set", name, static_cast<int>(appended.size()), appended, degree);
    return;
  }
  if (!erased.empty())
    appendRecord(records, "delete", name, static_cast<int>(erased.size()), erased, degree);
  if (!appended.empty())
    appendRecord(records, "insert", name, static_cast<int>(appended.size()), appended, degree);
}

/* The records of the changes that a level made to a relvar. */
void appendChanges(Tcl_Obj *records, Kem_Relvar *relvar, const Kem_RelvarTransaction *level) {
  std::vector<KemChangeRun> runs;
  const Kem_Relation *before = kemRelvarLevelRuns(relvar, level, runs);
  if (runs.empty() && !before) return;
  int degree = Kem_TupleHeadingSize(Kem_RelationObjRelation(relvar->relObj)->heading);
  Tcl_Obj *name = Tcl_NewStringObj(relvar->name, -1);
  ObjRef heldName(name);
  for (const KemChangeRun &run : runs) {
    int n = static_cast<int>(run.tuples.size());
    switch (run.kind) {
      case KemChangeRun::APPENDED:
        appendRecord(records, "insert", name, n, run.tuples, degree);
        break;
      case KemChangeRun::ERASED:
        appendRecord(records, "delete", name, n, run.tuples, degree);
        break;
      case KemChangeRun::REPLACED:
        appendRecord(records, "update", name, n / 2, run.tuples, degree);
        break;
    }
  }
  if (before) appendDifference(records, name, degree, before, Kem_RelvarRelation(relvar));
}

/* The core's hook at the end of the outermost level. */
int commitLevel(Kem_RelvarInfo *info, Kem_RelvarTransaction *level) {
  if (!watches(info->evalTraces, KEM_RELVAR_TRACE_COMMIT)) return 1;
  ObjRef records(Tcl_NewListObj(0, nullptr));
  for (void **p = level->modified->start; p < level->modified->finish; ++p)
    appendChanges(records.get(), static_cast<Kem_Relvar *>(*p), level);
  int count;
  Tcl_ListObjLength(nullptr, records.get(), &count);
  if (count == 0) return 1;
  return runCommitTraces(info->interp, info, records.get()) == TCL_OK;
}

}  // namespace

int kemRelvarCommitEvent(Tcl_Interp *interp, Kem_RelvarInfo *info, const char *kind,
                         const char *name) {
  if (!watches(info->evalTraces, KEM_RELVAR_TRACE_COMMIT)) return TCL_OK;
  Tcl_Obj *words[2] = {Tcl_NewStringObj(kind, -1), Tcl_NewStringObj(name, -1)};
  Tcl_Obj *record = Tcl_NewListObj(2, words);
  return runCommitTraces(interp, info, Tcl_NewListObj(1, &record));
}

/* ---- the hooks of the changing operations ---------------------------------------------------- */

bool kemRelvarTraced(const Kem_Relvar *relvar, int operation) {
  /* while the relvar's traces run, its own nested changes run none */
  return relvar->traceFlags == 0 && watches(relvar->traces, operation);
}

namespace {

void freeRelvarTraces(Kem_Relvar *relvar) {
  freeAll(relvar->traces);
}

/* The transaction traces, and the words that the registry keeps for variable traces. */
void freeTransactionTraces(Kem_RelvarInfo *info) {
  freeAll(info->evalTraces);
  for (Tcl_Obj *&word : info->traceWords)
    if (word) Tcl_DecrRefCount(std::exchange(word, nullptr));
  if (info->traceName) Tcl_DecrRefCount(std::exchange(info->traceName, nullptr));
}

}  // namespace

void kemRelvarTracesAttach(Kem_RelvarInfo *info) {
  info->hooks->freeTraces = freeRelvarTraces;
  info->hooks->freeRegistryTraces = freeTransactionTraces;
  info->hooks->commit = commitLevel;
}

Tcl_Obj *kemRelvarInsertTraces(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *tupleObj) {
  return runVariableTraces(interp, relvar, KEM_RELVAR_TRACE_INSERT, &Kem_TupleObjType, nullptr,
                           tupleObj);
}

Tcl_Obj *kemRelvarUpdateTraces(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *oldObj,
                               Tcl_Obj *newObj) {
  return runVariableTraces(interp, relvar, KEM_RELVAR_TRACE_UPDATE, &Kem_TupleObjType, oldObj,
                           newObj);
}

Tcl_Obj *kemRelvarSetTraces(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *relationObj) {
  return runVariableTraces(interp, relvar, KEM_RELVAR_TRACE_SET, &Kem_RelationObjType, nullptr,
                           relationObj);
}

int kemRelvarDeleteTraces(Tcl_Interp *interp, Kem_Relvar *relvar, Tcl_Obj *tupleObj) {
  /* the callbacks' results are not used: the tuple passes through as the value */
  ObjRef passed;
  passed.adopt(
      runVariableTraces(interp, relvar, KEM_RELVAR_TRACE_DELETE, nullptr, nullptr, tupleObj));
  return passed.get() ? TCL_OK : TCL_ERROR;
}

void kemRelvarUnsetTraces(Tcl_Interp *interp, Kem_Relvar *relvar) {
  if (!kemRelvarTraced(relvar, KEM_RELVAR_TRACE_UNSET)) return;
  Running running(relvar, KEM_RELVAR_TRACE_UNSET);
  ObjRef opWord(operationWord(relvar->info, KEM_RELVAR_TRACE_UNSET));
  ObjRef name(relvarNameWord(relvar->info, relvar));
  runIgnoringOutcome(interp, relvar->traces, KEM_RELVAR_TRACE_UNSET, [&](Tcl_Obj *command) {
    runCallback(interp, command, {opWord.get(), name.get()});
  });
}

int kemRelvarEvalTraces(Tcl_Interp *interp, Kem_RelvarInfo *info, const char *op, int level) {
  if (!info->evalTraces) return TCL_OK;
  /* registries whose transaction traces are running in this thread (an interpreter, and so
   * its registry, belongs to one thread) */
  thread_local std::vector<const Kem_RelvarInfo *> running;
  for (const Kem_RelvarInfo *r : running)
    if (r == info) return TCL_OK;
  running.push_back(info);
  kem::Cleanup done([&] { running.pop_back(); });
  ObjRef kind(Tcl_NewStringObj("transaction", -1));
  ObjRef opWord(Tcl_NewStringObj(op, -1));
  ObjRef levelObj(Tcl_NewIntObj(level));
  bool alive =
      runIgnoringOutcome(interp, info->evalTraces, KEM_RELVAR_TRACE_EVAL, [&](Tcl_Obj *command) {
        runCallback(interp, command, {kind.get(), opWord.get(), levelObj.get()});
      });
  return alive ? TCL_OK : TCL_ERROR;
}
