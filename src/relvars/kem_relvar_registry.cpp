/* kem_relvar_registry.cpp: the registry and relvar records, the top of the relvar core. The
 * registry owns its relvars and, freeing one, frees what the other units of the core made for
 * it and calls the hooks of the units above; no other unit of the core calls this one. The
 * records and the core's exported functions are declared in kem_relvar.h. */
#include <algorithm>
#include <cstring>
#include <utility>

#include "kem_alloc.h"
#include "kem_attribute_int.h"
#include "kem_relvar.h"
#include "kem_relvar_hooks.h"
#include "kem_relvar_ids_int.h"
#include "kem_relvar_registry_int.h"
#include "kem_relvar_tuples_int.h"
#include "kem_relvar_undo_int.h"
#include "kem_relvar_value_int.h"

using kem::storeOf;

/* ---- registry -------------------------------------------------------------------------------- */

Kem_RelvarInfo *Kem_RelvarNewInfo(const char *name, Tcl_Interp *interp) {
  auto *info = static_cast<Kem_RelvarInfo *>(kemAlloc(sizeof(Kem_RelvarInfo)));
  // Zeroing gives every field not set below its empty state: no spares, no remembered name, no
  // table of small integers, depth 0 and not marked deleted.
  std::memset(info, 0, sizeof *info);
  info->transactions = Kem_PtrVectorNew(0);
  info->unshown = Kem_PtrVectorNew(0);
  info->hooks = new KemRelvarHooks();
  Tcl_InitHashTable(&info->relvars, TCL_STRING_KEYS);
  Tcl_InitHashTable(&info->constraints, TCL_STRING_KEYS);
  info->interp = interp;
  // Ties the registry's life to the interpreter: Tcl calls Kem_RelvarDeleteInfo when the
  // interpreter or this association is deleted.
  Tcl_SetAssocData(interp, name, Kem_RelvarDeleteInfo, info);
  return info;
}

namespace {

void freeRelvar(Kem_Relvar *relvar) {
  const KemRelvarHooks *hooks = relvar->info->hooks;
  // The hook runs first, while the relvar still has its value, logs and identifiers.
  if (hooks->relvarFreed) hooks->relvarFreed(relvar);
  kemRelvarDropUnshown(relvar);
  for (void **p = relvar->transStack->start; p < relvar->transStack->finish; ++p)
    kemRelvarDeleteLog(static_cast<KemUndoLog *>(*p));
  // The logs are gone, but closing holes below records itself in the newest log on this stack.
  // Emptying the stack first keeps it from reaching a freed one.
  relvar->transStack->finish = relvar->transStack->start;
  /* the value may outlive the relvar (a script holds it): its holes go first */
  if (relvar->relObj->typePtr == &Kem_RelationObjType) kemRelvarCloseHoles(relvar);
  Kem_PtrVectorDelete(relvar->transStack);
  Kem_PtrVectorDelete(relvar->constraints);
  if (hooks->freeTraces) hooks->freeTraces(relvar);
  for (int i = 0; i < relvar->idCount; ++i) {
    Kem_RelvarIdentifier *id = &relvar->identifiers[i];
    kemRelvarFreeIdSlots(id);
    // Kem_RelvarNew leaves identifiers zeroed, so a null idAttrs marks one not set up, with no
    // hash table to delete.
    if (!id->idAttrs) continue;
    Tcl_DeleteHashTable(&id->idIndex);
    Kem_IntVectorDelete(id->idAttrs);
  }
  // Gives up only the relvar's own reference; a value held elsewhere lives on.
  Tcl_DecrRefCount(relvar->relObj);
  kemFree(relvar->name);
  kemFree(relvar);
  KEM_COUNT(KEM_REC_RELVAR, -1);
}

// The integers 0 to 1023 can be shared; the value itself is the index into smallInts.
constexpr int kSmallInts = 1024;

void freeInfo(char *clientData) {
  auto *info = reinterpret_cast<Kem_RelvarInfo *>(clientData);
  kemRelvarForgetLastName(info);
  if (info->smallInts) {
    // Slots are filled on first use, so many may still be null.
    for (int i = 0; i < kSmallInts; ++i)
      if (info->smallInts[i]) Tcl_DecrRefCount(info->smallInts[i]);
    kemFree(info->smallInts);
  }
  // Levels still open are dropped without a rollback. Their undo logs belong to the relvars and go
  // in freeRelvar.
  for (void **p = info->transactions->start; p < info->transactions->finish; ++p) {
    auto *level = static_cast<Kem_RelvarTransaction *>(*p);
    Kem_PtrVectorDelete(level->modified);
    kemFree(level);
  }
  Kem_PtrVectorDelete(info->transactions);
  // A spare is accounted for separately while it is kept, so it is counted as taken back into use
  // before the ordinary delete.
  if (Kem_RelvarTransaction *level = info->spareLevel) {
    kemSpareTaken(level, sizeof *level);
    kemSpareTaken(level->modified, sizeof *level->modified);
    KEM_COUNT(KEM_REC_VECTOR, 1); /* as Kem_RelvarDeleteTransaction counts it gone */
    Kem_RelvarDeleteTransaction(level);
  }
  if (KemUndoLog *log = info->spareLog) {
    kemSpareTaken(log, sizeof *log);
    kemRelvarDeleteLog(log);
  }
  Tcl_HashSearch search;
  // freeRelvar leaves the hash table alone, so the walk stays valid; the entries dangle until the
  // table is deleted right after.
  for (Tcl_HashEntry *e = Tcl_FirstHashEntry(&info->relvars, &search); e;
       e = Tcl_NextHashEntry(&search))
    freeRelvar(static_cast<Kem_Relvar *>(Tcl_GetHashValue(e)));
  Tcl_DeleteHashTable(&info->relvars);
  const KemRelvarHooks *hooks = info->hooks;
  if (hooks->freeConstraints) hooks->freeConstraints(info);
  Tcl_DeleteHashTable(&info->constraints);
  if (hooks->freeRegistryTraces) hooks->freeRegistryTraces(info);
  Kem_PtrVectorDelete(info->unshown);
  // The hooks go late because freeRelvar and the calls above reach them through info.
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
  // With nested commands depth falls from 2 to 1 and the registry stays; only the outermost return
  // frees it. The caller must not use info afterwards.
  if (--info->depth == 0 && info->deleted) freeInfo(reinterpret_cast<char *>(info));
}

/* ---- relvar records -------------------------------------------------------------------------- */

void kemRelvarShareSmallInts(Kem_RelvarInfo *info, Kem_Tuple *tuple) {
  if (!info) return;
  for (int i = 0, n = Kem_TupleDegree(tuple); i < n; ++i) {
    Tcl_Obj *value = tuple->values[i];
    // A null value is treated like one that is not a small integer and stays as it is.
    int small = value ? kemPureSmallInt(value, kSmallInts) : -1;
    if (small < 0) continue;
    if (!info->smallInts) {
      info->smallInts = static_cast<Tcl_Obj **>(kemAlloc(sizeof(Tcl_Obj *) * kSmallInts));
      std::memset(info->smallInts, 0, sizeof(Tcl_Obj *) * kSmallInts);
    }
    Tcl_Obj *&shared = info->smallInts[small];
    if (!shared) {
      shared = Tcl_NewLongObj(small);
      // This reference is the registry's own, released in freeInfo. For the first tuple holding 7,
      // smallInts[7] ends with two references, the registry's and the tuple's; a second such tuple
      // makes it three.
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
  // lastRelvar is a bare pointer that keeps nothing alive, so it must be cleared before the relvar
  // it names is freed.
  info->lastRelvar = nullptr;
}

// Returns null when the name is taken, before heading is used. The identifiers come back zeroed,
// for the caller to set up.
Kem_Relvar *Kem_RelvarNew(Kem_RelvarInfo *info, const char *name, Kem_TupleHeading *heading,
                          int idCount) {
  KEM_CHECK(idCount >= 1, "Kem_RelvarNew", "a relvar needs an identifier");
  // A new name may change what the remembered word resolves to.
  kemRelvarForgetLastName(info);
  int isNew;
  Tcl_HashEntry *entry = Tcl_CreateHashEntry(&info->relvars, name, &isNew);
  if (!isNew) return nullptr;
  // The record already contains one identifier, so idCount 3 adds room for two more. This is why
  // idCount must be at least 1.
  size_t size = sizeof(Kem_Relvar) + sizeof(Kem_RelvarIdentifier) * (idCount - 1);
  auto *relvar = static_cast<Kem_Relvar *>(kemAlloc(size));
  std::memset(relvar, 0, size);
  KEM_COUNT(KEM_REC_RELVAR, 1);
  size_t length = std::strlen(name);
  relvar->name = static_cast<char *>(kemAlloc(length + 1));
  std::memcpy(relvar->name, name, length + 1);
  relvar->relObj = Kem_RelationObjNew(Kem_RelationNew(heading));
  // A new Tcl object starts with no references; this one is the relvar's, dropped in freeRelvar.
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
  // The entry goes first, so that hooks run by freeRelvar can no longer find the relvar by name.
  Tcl_DeleteHashEntry(entry);
  freeRelvar(relvar);
}
