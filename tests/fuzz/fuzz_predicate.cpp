/* fuzz_predicate.cpp: fuzzes the per-tuple expressions that restrictwith and restrict answer
 * without the interpreter. The input is an expression over the attributes id, v and w, written
 * @id, @v and @w; it is run as restrictwith ($v) and as restrict ([tuple extract $t v]) on a
 * relation of 26 tuples with values Tcl reads in awkward ways, which is large enough to be
 * answered directly, and the outcome (the tuples kept, or the error message) must be what the
 * same command gives tuple by tuple on relations of one tuple, which the interpreter answers.
 *
 * Inputs that could run commands or take unbounded time are skipped: any other command
 * substitution, a math function, exponentiation and shifts. */
#include <cctype>
#include <vector>

#include "fuzz_common.h"

namespace {

const char *const kValues[] = {"0",
                               "1",
                               "-1",
                               "7",
                               "16",
                               "0x10",
                               " 5",
                               "5 ",
                               "010",
                               "0b101",
                               "-0",
                               "+3",
                               "9223372036854775807",
                               "-9223372036854775808",
                               "9223372036854775808",
                               "1.5",
                               "2.0",
                               "1e3",
                               "Inf",
                               "abc",
                               "",
                               "true",
                               "no",
                               "n5",
                               "{a b}",
                               "\xc3\xa9"};

struct Fixture {
  kem::ObjRef whole;               /* the relation of every tuple */
  std::vector<kem::ObjRef> single; /* one relation per tuple, in the same order */
};

Fixture &fixture() {
  static Fixture *f = nullptr;
  if (f) return *f;
  f = new Fixture;
  Tcl_Interp *ip = kemfuzz::interp();
  std::string body;
  int id = 0;
  for (const char *v : kValues) {
    kem::ObjRef row(Tcl_NewListObj(0, nullptr));
    Tcl_ListObjAppendElement(nullptr, row.get(), Tcl_NewStringObj("id", -1));
    Tcl_ListObjAppendElement(nullptr, row.get(), Tcl_NewIntObj(id));
    Tcl_ListObjAppendElement(nullptr, row.get(), Tcl_NewStringObj("v", -1));
    Tcl_ListObjAppendElement(nullptr, row.get(), Tcl_NewStringObj(v, -1));
    Tcl_ListObjAppendElement(nullptr, row.get(), Tcl_NewStringObj("w", -1));
    Tcl_ListObjAppendElement(nullptr, row.get(), Tcl_NewStringObj(kValues[(id * 7) % 26], -1));
    std::string text = Tcl_GetString(row.get());
    body += "{" + text + "} ";
    f->single.emplace_back(kemfuzz::newTextObj("{id int v string w string} {{" + text + "}}"));
    ++id;
  }
  f->whole.reset(kemfuzz::newTextObj("{id int v string w string} {" + body + "}"));
  if (!Kem_RelationObjGet(ip, f->whole.get())) kemfuzz::finding("fixture", Tcl_GetStringResult(ip));
  for (auto &s : f->single)
    if (!Kem_RelationObjGet(ip, s.get())) kemfuzz::finding("fixture", Tcl_GetStringResult(ip));
  Tcl_Eval(ip, "namespace import -force ::kem::tuple");
  Tcl_SetVar(ip, "lim", "5", TCL_GLOBAL_ONLY);
  Tcl_SetVar(ip, "s", "abc", TCL_GLOBAL_ONLY);
  return *f;
}

/* Whether the expression may run: no command substitution but ours, no function call, no ** and
 * no shift. */
bool harmless(const std::string &e) {
  for (size_t i = 0; i < e.size(); ++i) {
    char c = e[i];
    if (c == '[' || c == ']' || c == '\\') return false;
    if (c == '(' && i > 0 &&
        (std::isalnum(static_cast<unsigned char>(e[i - 1])) || e[i - 1] == '_'))
      return false;
    if (i + 1 < e.size() && ((c == '*' && e[i + 1] == '*') || (c == '<' && e[i + 1] == '<') ||
                             (c == '>' && e[i + 1] == '>')))
      return false;
  }
  return true;
}

std::string replaceAll(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

/* The ids kept, or "error: message". */
std::string outcome(Tcl_Interp *ip, std::initializer_list<Tcl_Obj *> words) {
  std::vector<Tcl_Obj *> objv(words);
  for (Tcl_Obj *o : objv) Tcl_IncrRefCount(o);
  int code = Tcl_EvalObjv(ip, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
  for (Tcl_Obj *o : objv) Tcl_DecrRefCount(o);
  if (code != TCL_OK) return std::string("error: ") + Tcl_GetStringResult(ip);
  Kem_Relation *r = Kem_RelationObjGet(ip, Tcl_GetObjResult(ip));
  if (!r) kemfuzz::finding("result is no relation", Tcl_GetStringResult(ip));
  std::string ids;
  for (Kem_Tuple **t = r->start; t < r->finish; ++t) {
    ids += Tcl_GetString((*t)->values[0]);
    ids += ' ';
  }
  return ids;
}

/* The same command on each relation of one tuple, in order, up to the first error. */
std::string tupleByTuple(Tcl_Interp *ip, Tcl_Obj *cmd, Tcl_Obj *sub, Tcl_Obj *var, Tcl_Obj *expr) {
  std::string ids;
  for (auto &one : fixture().single) {
    std::string o = var ? outcome(ip, {cmd, sub, one.get(), var, expr})
                        : outcome(ip, {cmd, sub, one.get(), expr});
    if (o.compare(0, 7, "error: ") == 0) return o;
    ids += o;
  }
  return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Tcl_Interp *ip = kemfuzz::interp();
  Fixture &f = fixture();
  kemfuzz::LeakCheck leaks;
  std::string text(reinterpret_cast<const char *>(data), size);
  if (text.find('\0') != std::string::npos || !harmless(text)) return 0;

  kem::ObjRef cmd(Tcl_NewStringObj("::kem::relation", -1));
  kem::ObjRef with(Tcl_NewStringObj("restrictwith", -1));
  kem::ObjRef restrict(Tcl_NewStringObj("restrict", -1));
  kem::ObjRef var(Tcl_NewStringObj("t", -1));

  std::string overVars =
      replaceAll(replaceAll(replaceAll(text, "@id", "$id"), "@v", "$v"), "@w", "$w");
  kem::ObjRef e1(kemfuzz::newTextObj(overVars));
  kem::ObjRef e1copy(kemfuzz::newTextObj(overVars));
  std::string direct = outcome(ip, {cmd.get(), with.get(), f.whole.get(), e1.get()});
  std::string expected = tupleByTuple(ip, cmd.get(), with.get(), nullptr, e1copy.get());
  if (direct != expected)
    kemfuzz::finding("restrictwith answered otherwise: " + direct + " / " + expected, overVars);

  std::string overTuple = replaceAll(
      replaceAll(replaceAll(text, "@id", "[tuple extract $t id]"), "@v", "[tuple extract $t v]"),
      "@w", "[tuple extract $t w]");
  kem::ObjRef e2(kemfuzz::newTextObj(overTuple));
  kem::ObjRef e2copy(kemfuzz::newTextObj(overTuple));
  direct = outcome(ip, {cmd.get(), restrict.get(), f.whole.get(), var.get(), e2.get()});
  expected = tupleByTuple(ip, cmd.get(), restrict.get(), var.get(), e2copy.get());
  if (direct != expected)
    kemfuzz::finding("restrict answered otherwise: " + direct + " / " + expected, overTuple);
  /* Tcl's error stack holds the words of the last error (a tuple among them) until the next
   * error: one with no such word replaces it */
  Tcl_Eval(ip, "catch {error {}}");
  return 0;
}
