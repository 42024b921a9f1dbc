/* kem_relvarcmd.cpp: the ::kem::relvar command and its subcommand table. Every handler receives
 * the interpreter's relvar registry. */
#include "kem_relvarcmd.h"

#include "kem_command.h"

namespace {

using RelvarHandler = int (*)(Tcl_Interp *, int, Tcl_Obj *const[], Kem_RelvarInfo *);

// Needs at least two words in objv, because kemNotAvailable reads objv[0] and objv[1]; the lookup
// in relvarCmd comes first.
int notYet(Tcl_Interp *interp, int, Tcl_Obj *const objv[], Kem_RelvarInfo *) {
  return kemNotAvailable(interp, objv);
}

struct RelvarSubcommand {
  const char *name;
  RelvarHandler handler;
};

// The lookup yields a position in this table, which then picks the handler, so a name and its
// handler must stay in one entry. The null entry marks the end and must stay last.
const RelvarSubcommand cmdTable[] = {
    {"association", notYet}, {"constraint", notYet}, {"correlation", notYet},
    {"create", notYet},      {"delete", notYet},     {"deleteone", notYet},
    {"eval", notYet},        {"exists", notYet},     {"identifiers", notYet},
    {"insert", notYet},      {"intersect", notYet},  {"minus", notYet},
    {"names", notYet},       {"partition", notYet},  {"path", notYet},
    {"restrictone", notYet}, {"set", notYet},        {"trace", notYet},
    {"transaction", notYet}, {"union", notYet},      {"unset", notYet},
    {"update", notYet},      {"updateone", notYet},  {"updateper", notYet},
    {nullptr, nullptr}};

}  // namespace

int relvarCmd(ClientData clientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]) {
  int index;
  if (kemLookupSubcommand(interp, objc, objv, cmdTable, &index) != TCL_OK) return TCL_ERROR;
  // Declared after the lookup, so an unknown subcommand returns before it exists; it lives until
  // the handler has returned.
  RunningCommand running;
  return cmdTable[index].handler(interp, objc, objv, static_cast<Kem_RelvarInfo *>(clientData));
}
