/* kem_relvar.h: relation variables. The per-interpreter registry owns every relvar and
 * constraint made in it and the stack of open transaction levels; a relvar owns its value object
 * (shared with the guarded Tcl variable of the same name), its identifiers with their indexes
 * and the undo information of every open level that changed it. Records are plain structs:
 * other extensions may read the leading fields; the fields marked private are the library's. */
#ifndef KEM_RELVAR_H
#define KEM_RELVAR_H

#include "kem_relation.h"

KEM_EXTERN_C_BEGIN

typedef struct Kem_RelvarInfo {
  Kem_PtrVector *transactions; /* open levels (Kem_RelvarTransaction *), innermost last */
  Tcl_HashTable relvars;       /* fully qualified name -> Kem_Relvar * */
  Tcl_HashTable constraints;   /* fully qualified name -> constraint record */
  void *evalTraces;            /* transaction traces, newest first */
  /* private */
  Tcl_Interp *interp;
  int depth;          /* relvar commands now running in the interpreter */
  unsigned evalStamp; /* marks the constraints collected by one evaluation */
  /* a level record and an undo log kept from the last ones that ended, for the next: every
   * changing command outside a transaction opens a level and a log */
  struct Kem_RelvarTransaction *spareLevel;
  struct KemUndoLog *spareLog;
  int deleted; /* the interpreter let go of the registry while commands ran: the last frees it */
  /* the name word that a command last resolved, the namespace it was resolved in (and that
   * namespace's name), and the relvar it names: commands in a loop name one relvar by one word.
   * The word is held; everything is forgotten when a relvar is registered or removed. */
  Tcl_Obj *lastWord;
  Tcl_Namespace *lastNamespace;
  char *lastNamespaceName;
  struct Kem_Relvar *lastRelvar;
  /* one shared object for each small integer that inserted tuples hold (NULL until needed) */
  Tcl_Obj **smallInts;
  /* the words that variable traces last received: each operation's, and the traced relvar's
   * name (NULL until needed), held for the next callbacks */
  Tcl_Obj *traceWords[5];
  Tcl_Obj *traceName;
  /* relvars given a new value object since their variable last showed theirs, to be shown at
   * the end of the running command */
  Kem_PtrVector *unshown;
  /* the library is storing into or unsetting a mirror variable: the scripts of that
   * variable's own traces may only read relvars */
  int locked;
  /* what the units above the core do at its events (see kem_relvar_hooks.h) */
  struct KemRelvarHooks *hooks;
} Kem_RelvarInfo;

/* A slot of an identifier index: the hash of the tuple's identifier values, its position in the
 * relvar's relation (-1: empty slot) and the tuple, of which the slot holds a reference. */
typedef struct Kem_RelvarIdSlot {
  unsigned hash;
  int position;
  Kem_Tuple *tuple;
} Kem_RelvarIdSlot;

/* One identifier: its attribute indices (ascending) and the index of the tuples by them. */
typedef struct Kem_RelvarIdentifier {
  Kem_IntVector *idAttrs;
  /* Kept where it was for the record's layout, and always empty: the index is the table of
   * slots below. A creator of a relvar may still initialise it; find tuples with
   * Kem_RelvarFindById. */
  Tcl_HashTable idIndex;
  /* private: an open-addressing table with linear probing, at most half full; NULL until the
   * first tuple is indexed */
  Kem_RelvarIdSlot *slots;
  unsigned slotMask;
  int slotCount;
} Kem_RelvarIdentifier;

typedef struct Kem_Relvar {
  char *name;                 /* fully qualified; also the name of the mirror variable */
  Tcl_Obj *relObj;            /* the value, a "Relation" object */
  Kem_PtrVector *transStack;  /* undo logs, one per open level that changed the relvar */
  Kem_PtrVector *constraints; /* constraints that name the relvar (not owned) */
  void *traces;               /* variable traces, newest first */
  int traceFlags;             /* the trace operation now running, 0 when none */
  int idCount;
  /* private */
  Kem_RelvarInfo *info;
  int holes;      /* erased positions of the relation not yet closed up */
  int busy;       /* changing commands of this relvar now running */
  int detached;   /* the mirror variable went with its namespace or interpreter */
  int unshown;    /* listed in the registry's relvars to show */
  Tcl_Obj *shown; /* the value object that the mirror variable holds (no reference taken), or
                   * NULL when it holds none or none that is known */
  void *mirror;   /* the record that the mirror variable's guard knows the relvar by */
  Kem_RelvarIdentifier identifiers[1]; /* idCount slots, allocated with the record */
} Kem_Relvar;

/* One open transaction level. */
typedef struct Kem_RelvarTransaction {
  int isSingleCmd;         /* 1: the implicit level of one command */
  Kem_PtrVector *modified; /* relvars changed at this level, in order of first change */
  /* private */
  int opener; /* KEM_LEVEL_COMMAND, KEM_LEVEL_EVAL or KEM_LEVEL_BEGIN */
  int depth;  /* relvar commands running when the level opened */
} Kem_RelvarTransaction;

enum { KEM_LEVEL_COMMAND, KEM_LEVEL_EVAL, KEM_LEVEL_BEGIN };

/* ---- registry -------------------------------------------------------------------------- */
/* A new registry, owned by interp's associated data under name (replacing one there); no error.
 * kem's own is under KEM_PACKAGE_NAME: an extension finds it with Tcl_GetAssocData. */
KEM_API Kem_RelvarInfo *Kem_RelvarNewInfo(const char *name, Tcl_Interp *interp);
/* The associated-data delete proc: frees every relvar and constraint (later, if commands run). */
KEM_API void Kem_RelvarDeleteInfo(ClientData clientData, Tcl_Interp *interp);

/* ---- relvar records (no interpreter) ----------------------------------------------------- */
/* A new relvar of an empty relation, registered under the fully qualified name; null when the
 * name is taken. The identifier slots are empty: the caller fills them. */
/* The registry owns the relvar (which references heading); idCount < 1 is a fault. No error. */
KEM_API Kem_Relvar *Kem_RelvarNew(Kem_RelvarInfo *info, const char *name, Kem_TupleHeading *heading,
                                  int idCount);
/* The registry's relvar of that fully qualified name, or null; no error, frees nothing. */
KEM_API Kem_Relvar *Kem_RelvarFind(Kem_RelvarInfo *info, const char *name);
/* Unregisters and frees a relvar (its variable is the caller's business). */
/* An unregistered relvar is a fault. No error. */
KEM_API void Kem_RelvarDelete(Kem_RelvarInfo *info, Kem_Relvar *relvar);
/* The relvar's relation, its erased positions closed up: what scripts see. */
/* The relvar's own relation (no copy, never free it); valid until the relvar next changes. */
KEM_API Kem_Relation *Kem_RelvarRelation(Kem_Relvar *relvar);

/* ---- identifiers and tuples -------------------------------------------------------------- */
/* 1, or 0 with IDENTITY_CONSTRAINT in the record only; the index slots take tuple references. */
KEM_API int Kem_RelvarIdIndexTuple(Kem_Relvar *relvar, Kem_Tuple *tuple, int position,
                                   Kem_ErrorInfo *errorInfo);
/* Drops the index slots' references; a tuple missing from an index is a fault. */
KEM_API void Kem_RelvarIdUnindexTuple(Kem_Relvar *relvar, Kem_Tuple *tuple);
/* The identifier whose attribute set equals attrs (any order), or -1. */
/* No error, frees nothing. */
KEM_API int Kem_RelvarFindIdentifier(const Kem_Relvar *relvar, const Kem_IntVector *attrs);
/* The position of the tuple whose values on identifier idNum equal keyTuple's, or -1. */
/* keyTuple stays the caller's; an idNum out of range is a fault. */
KEM_API int Kem_RelvarFindById(Kem_Relvar *relvar, int idNum, Kem_Tuple *keyTuple);
/* The position of a stored tuple (found by value), or -1. */
/* tuple stays the caller's; no error. */
KEM_API int Kem_RelvarFindTuple(Kem_Relvar *relvar, Kem_Tuple *tuple);
/* Appends a tuple (reordered by orderMap when not null) and indexes it; 0 with DUPLICATE_TUPLE
 * or IDENTITY_CONSTRAINT recorded, the relvar unchanged. Inside a command scope only. */
/* The relvar takes its own reference; a refused tuple that nobody referenced is freed. Record
 * only, the interpreter untouched. */
KEM_API int Kem_RelvarInsertTuple(Kem_Relvar *relvar, Kem_Tuple *tuple,
                                  const Kem_IntVector *orderMap, Kem_ErrorInfo *errorInfo);
/* Removes the tuple at position. Inside a command scope only. */
/* The relation's reference moves to the level's undo log; no tuple there is a fault. */
KEM_API void Kem_RelvarDeleteTuple(Kem_Relvar *relvar, int position);
/* Replaces the tuple at position; 0 with DUPLICATE_TUPLE or IDENTITY_CONSTRAINT recorded, the
 * relvar unchanged. Inside a command scope only. */
/* As Kem_RelvarInsertTuple for references and errors; the old tuple goes to the undo log. */
KEM_API int Kem_RelvarReplaceTuple(Kem_Relvar *relvar, int position, Kem_Tuple *tuple,
                                   const Kem_IntVector *orderMap, Kem_ErrorInfo *errorInfo);
/* Installs a whole new relation (owned from now on, heading equal to the relvar's, reordered as
 * needed); 0 with IDENTITY_CONSTRAINT recorded and the relation freed, the relvar unchanged.
 * Inside a command scope only. */
/* Takes relation in every case (freed on failure); the error goes to the record only. */
KEM_API int Kem_RelvarInstallRelation(Kem_Relvar *relvar, Kem_Relation *relation,
                                      Kem_ErrorInfo *errorInfo);

/* Makes a relation value the relvar's value, sharing it (a later in-place change copies it if
 * someone else still holds it); its heading must list the relvar's attributes in the relvar's
 * order. 0 with IDENTITY_CONSTRAINT recorded, the relvar unchanged. Inside a command scope
 * only. */
/* valueObj must hold a Relation already; the relvar takes a reference to it on success. Record
 * only. */
KEM_API int Kem_RelvarAdoptValue(Kem_Relvar *relvar, Tcl_Obj *valueObj, Kem_ErrorInfo *errorInfo);

/* ---- transactions -------------------------------------------------------------------------- */
/* 1 when any level is open; no error. */
KEM_API int Kem_RelvarIsTransOnGoing(const Kem_RelvarInfo *info);
/* Pushes an explicit level opened by eval or transaction begin. */
/* The registry owns the new level; no error. */
KEM_API void Kem_RelvarStartTransaction(Kem_RelvarInfo *info, int opener);
/* Opens the scope of one changing command: 1, or 0 when an implicit level (another command's)
 * is open. */
/* Pair every 1 with Kem_RelvarEndCommand (or Kem_RelvarObjEndCmd); on 0 nothing was opened. */
KEM_API int Kem_RelvarStartCommand(Kem_RelvarInfo *info, Kem_Relvar *relvar);
/* Ends a command scope: 1 for success, 0 for failure (given or found); violation messages go
 * to errorMsg. */
/* Ends the implicit level (rolling back on failure) or leaves an explicit one open; with no
 * level open a fault. A refusing commit trace leaves its error in the interpreter. */
KEM_API int Kem_RelvarEndCommand(Kem_RelvarInfo *info, int failed, Tcl_DString *errorMsg);
/* Ends the innermost level. */
/* 1, or 0 after rolling the level back; messages go to errorMsg, a commit trace's refusal
 * into the interpreter. No level open is a fault. */
KEM_API int Kem_RelvarEndTransaction(Kem_RelvarInfo *info, int failed, Tcl_DString *errorMsg);
/* A level record (not on the stack) and its release. */
/* Caller owns the record and frees it with Kem_RelvarDeleteTransaction; no error. */
KEM_API Kem_RelvarTransaction *Kem_RelvarNewTransaction(void);
KEM_API void Kem_RelvarDeleteTransaction(Kem_RelvarTransaction *transaction);
/* Records that the relvar changes at the innermost level: 1 if it was not recorded yet. */
/* No error, frees nothing. */
KEM_API int Kem_RelvarTransModifiedRelvar(Kem_RelvarInfo *info, Kem_Relvar *relvar);
/* The relvar's newest saved state (its undo log for the innermost level that changed it):
 * dropped, keeping the changes, or rolled back, restoring the value and indexes it replaced. */
/* Pops the log (kept for reuse), the changes kept; no log: nothing. No error. */
KEM_API void Kem_RelvarDiscardPrev(Kem_Relvar *relvar);
/* Pops the log after undoing what it recorded; no log: nothing. No error. */
KEM_API void Kem_RelvarRestorePrev(Kem_Relvar *relvar);
/* The number of open explicit levels. */
/* No error. */
KEM_API int Kem_RelvarExplicitLevels(const Kem_RelvarInfo *info);

KEM_EXTERN_C_END

#endif
