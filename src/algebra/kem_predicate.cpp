/* kem_predicate.cpp: reading simple per-tuple expressions into a tree, and answering them on a
 * tuple's values as Tcl's expr would. */
#include "kem_predicate.h"

#include <cstring>
#include <initializer_list>
#include <limits>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "kem_attribute.h"
#include "kem_attribute_int.h"
#include "kem_command.h"
#include "kem_holders.h"
#include "kem_tupleheading.h"

namespace kem {

namespace {

enum class Op : unsigned char {
  Attr,  /* an attribute's value */
  Const, /* a literal, or a variable's value read when the expression was read */
  Neg,
  Plus,
  Not,
  Mul,
  Div,
  Mod,
  Add,
  Sub,
  Lt,
  Le,
  Gt,
  Ge,
  NumEq,
  NumNe,
  StrEq,
  StrNe,
  And,
  Or
};

struct Node {
  Op op;
  int left, right; /* operand nodes, -1 when unused */
  int attr;        /* Attr: the attribute's index in the heading read against */
  Tcl_Obj *value;  /* Const: one reference */
  bool isNumber;   /* Const: the value reads as an integer of 64 bits, number */
  Tcl_WideInt number;
};

/* A value met while evaluating: a number computed on the way (or a literal read as one when
 * the expression was read), or one of the operands as it stands. */
struct Value {
  bool computed;
  Tcl_WideInt number;
  Tcl_Obj *obj;
};

const Tcl_ObjType *intType() {
  static const Tcl_ObjType *const type = Tcl_GetObjType("int");
  return type;
}
const Tcl_ObjType *wideIntType() {
  static const Tcl_ObjType *const type = Tcl_GetObjType("wideInt");
  return type;
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

/* An operand as Tcl's expr reads it, if that is an integer of 64 bits. Tcl_GetWideIntFromObj
 * also accepts integers beyond that range whose magnitude fits in 64 bits (wrapping them); those
 * stay big integers for expr, and are left to it. */
bool exprInteger(Tcl_Obj *value, Tcl_WideInt *out) {
#if TCL_MAJOR_VERSION == 8
  /* an integer already read: Tcl 8 keeps it as a long */
  if (value->typePtr == intType()) {
    *out = value->internalRep.longValue;
    return true;
  }
#endif
  if (Tcl_GetWideIntFromObj(nullptr, value, out) != TCL_OK) return false;
  return value->typePtr == intType() || (wideIntType() && value->typePtr == wideIntType());
}

class Predicate {
 public:
  Predicate(Tcl_Interp *interp, Kem_TupleHeading *heading) : interp_(interp), heading_(heading) {}
  Predicate(const Predicate &) = delete;
  Predicate &operator=(const Predicate &) = delete;
  ~Predicate() {
    for (Node &n : nodes_)
      if (n.value) Tcl_DecrRefCount(n.value);
  }

  /* Reads the whole text; false when any of it is outside the forms answered here. */
  bool read(const char *text, int length, const char *tupleVar) {
    p_ = text;
    end_ = text + length;
    tupleVar_ = tupleVar;
    root_ = orExpr();
    skipSpace();
    if (root_ < 0 || p_ != end_ || nodes_.size() > 64) return false;
    findShortcut();
    return true;
  }

  /* The names whose variables the answer stands for, and the command it stands for. */
  const std::vector<std::string> &variablesRead() const { return variables_; }
  bool callsTupleExtract() const { return callsExtract_; }

  /* Reads the variables (once: nothing between the tuples can change them); false if one has
   * no value, which the interpreter will report. */
  bool bindVariables() {
    for (size_t i = 0; i < variables_.size(); ++i) {
      ObjRef name(Tcl_NewStringObj(variables_[i].data(), static_cast<int>(variables_[i].size())));
      Tcl_Obj *value = Tcl_ObjGetVar2(interp_, name.get(), nullptr, 0);
      if (!value) return false;
      setConstant(variableNodes_[i], value);
    }
    return true;
  }

  /* Starts fetching what testing the tuple will read: its values at the attributes read. */
  void prefetch(const Kem_Tuple *tuple) const {
    for (int a : prefetched_) {
      if (a < kByName) {
        __builtin_prefetch(tuple->values[a]);
      } else if (tuple->heading == lastHeading_ && a == lastName_) {
        __builtin_prefetch(tuple->values[lastIndex_]);
      }
    }
  }

  int test(const Kem_Tuple *tuple) {
    if (!begin(tuple)) return -1;
    if (shortcut_.attr >= 0) {
      Tcl_Obj *value = attrValue(shortcut_.attr);
      Tcl_WideInt a;
      if (value && exprInteger(value, &a)) return shortcut_.answer(a);
    }
    Value v;
    if (!eval(root_, v)) return -1;
    bool b;
    if (!truth(v, &b)) return -1;
    return b ? 1 : 0;
  }

  /* The expression's integer for the tuple, when it is computed here (an operand as it stands
   * is what the interpreter returns unchanged, text and all, so it is left to it). */
  bool value(const Kem_Tuple *tuple, Tcl_WideInt *out) {
    if (!begin(tuple)) return false;
    Value v;
    if (!eval(root_, v) || !v.computed) return false;
    *out = v.number;
    return true;
  }

 private:
  /* ---- reading ---- */

  void skipSpace() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }
  /* Takes the operator text if it stands next; a word operator must not run into a name. */
  bool take(const char *op) {
    skipSpace();
    size_t n = std::strlen(op);
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, op, n) != 0) return false;
    if (isNameChar(op[0]) && p_ + n < end_ && (isNameChar(p_[n]) || p_[n] & 0x80)) return false;
    p_ += n;
    return true;
  }
  /* The operator of two characters or one starting here, without taking it. */
  bool ahead(const char *op) {
    skipSpace();
    size_t n = std::strlen(op);
    return static_cast<size_t>(end_ - p_) >= n && std::memcmp(p_, op, n) == 0;
  }
  int node(Op op, int left = -1, int right = -1) {
    nodes_.push_back({op, left, right, -1, nullptr, false, 0});
    return static_cast<int>(nodes_.size()) - 1;
  }
  int constant(Tcl_Obj *value) {
    int n = node(Op::Const);
    setConstant(n, value);
    return n;
  }
  void setConstant(int n, Tcl_Obj *value) {
    Tcl_IncrRefCount(value);
    nodes_[n].value = value;
    nodes_[n].isNumber = exprInteger(value, &nodes_[n].number);
  }
  bool isSource(int n) const { return nodes_[n].op == Op::Attr || nodes_[n].op == Op::Const; }

  /* Operands of the next level joined left to right by the operators given. */
  using Level = int (Predicate::*)();
  int chain(Level next, std::initializer_list<std::pair<const char *, Op>> ops) {
    int left = (this->*next)();
    Op op;
    while (left >= 0 && takeOperator(ops, &op)) {
      int right = (this->*next)();
      if (right < 0) return -1;
      left = node(op, left, right);
    }
    return left;
  }
  int orExpr() { return chain(&Predicate::andExpr, {{"||", Op::Or}}); }
  int andExpr() { return chain(&Predicate::equality, {{"&&", Op::And}}); }
  /* Takes the first of the operators that stands next (list longer ones before their
   * prefixes). */
  bool takeOperator(std::initializer_list<std::pair<const char *, Op>> ops, Op *op) {
    for (const auto &o : ops) {
      if (take(o.first)) {
        *op = o.second;
        return true;
      }
    }
    return false;
  }
  /* ==, !=, eq and ne: one of them at most without parentheses, so that how they bind among
   * themselves never matters. */
  int equality() {
    int left = comparison();
    Op op;
    if (left < 0 ||
        !takeOperator({{"==", Op::NumEq}, {"!=", Op::NumNe}, {"eq", Op::StrEq}, {"ne", Op::StrNe}},
                      &op))
      return left;
    int right = comparison();
    if (right < 0 || ahead("==") || ahead("!=") || ahead("eq") || ahead("ne")) return -1;
    if ((op == Op::StrEq || op == Op::StrNe) && (!isSource(left) || !isSource(right))) return -1;
    return node(op, left, right);
  }
  /* <, <=, > and >=, one at most without parentheses; << and >> are not read. */
  int comparison() {
    int left = additive();
    if (left < 0 || ahead("<<") || ahead(">>")) return -1;
    Op op;
    if (!takeOperator({{"<=", Op::Le}, {">=", Op::Ge}, {"<", Op::Lt}, {">", Op::Gt}}, &op))
      return left;
    int right = additive();
    if (right < 0 || ahead("<") || ahead(">")) return -1;
    return node(op, left, right);
  }
  /* + and -, then * / and % (** is not read), left to right */
  int additive() { return chain(&Predicate::multiplicative, {{"+", Op::Add}, {"-", Op::Sub}}); }
  int multiplicative() {
    int left = unary();
    Op op;
    while (left >= 0 && !ahead("**") &&
           takeOperator({{"*", Op::Mul}, {"/", Op::Div}, {"%", Op::Mod}}, &op)) {
      int right = unary();
      if (right < 0) return -1;
      left = node(op, left, right);
    }
    return left >= 0 && ahead("**") ? -1 : left;
  }
  int unary() {
    Op op;
    if (take("-")) {
      op = Op::Neg;
    } else if (take("+")) {
      op = Op::Plus;
    } else if (ahead("!=")) {
      return -1;
    } else if (take("!")) {
      op = Op::Not;
    } else {
      return primary();
    }
    if (++depth_ > kMaxDepth) return -1;
    int operand = unary();
    --depth_;
    return operand < 0 ? -1 : node(op, operand);
  }
  int primary() {
    skipSpace();
    if (p_ == end_) return -1;
    switch (*p_) {
      case '(': {
        if (++depth_ > kMaxDepth) return -1;
        ++p_;
        int inner = orExpr();
        --depth_;
        return inner >= 0 && take(")") ? inner : -1;
      }
      case '$':
        return variable();
      case '"':
      case '{': {
        std::string text;
        return literalText(&text) ? constant(Tcl_NewStringObj(text.data(), text.size())) : -1;
      }
      case '[':
        return extract();
      default:
        return isDigit(*p_) ? integer() : -1;
    }
  }
  /* A decimal integer: no sign, no leading zero (which Tcl reads as octal), no fraction or
   * exponent, nothing that runs on into a name. */
  int integer() {
    const char *start = p_;
    while (p_ < end_ && isDigit(*p_)) ++p_;
    if ((*start == '0' && p_ - start > 1) || p_ - start > 18) return -1;
    if (p_ < end_ && (isNameChar(*p_) || *p_ == '.' || *p_ & 0x80)) return -1;
    /* the literal's text as written, which eq and ne compare */
    return constant(Tcl_NewStringObj(start, static_cast<int>(p_ - start)));
  }
  /* "text" or {text} with nothing in it that Tcl would substitute or nest. */
  bool literalText(std::string *text) {
    char close = *p_ == '"' ? '"' : '}';
    const char *start = ++p_;
    while (p_ < end_ && *p_ != close) {
      char c = *p_;
      if (c == '\\' || c == '$' || c == '[' || c == '{' || c == '}' || c == '"') return false;
      ++p_;
    }
    if (p_ == end_) return false;
    text->assign(start, p_ - start);
    ++p_;
    return true;
  }
  /* $name or ${name} for a plain name (no namespace, no array element). */
  bool name(std::string *out) {
    ++p_; /* the $ */
    bool braced = p_ < end_ && *p_ == '{';
    if (braced) ++p_;
    const char *start = p_;
    while (p_ < end_ && isNameChar(*p_)) ++p_;
    if (p_ == start) return false;
    out->assign(start, p_ - start);
    if (braced) {
      if (p_ == end_ || *p_ != '}') return false;
      ++p_;
      return true;
    }
    return p_ == end_ || (*p_ != '(' && *p_ != ':' && !(*p_ & 0x80));
  }
  int variable() {
    std::string n;
    if (!name(&n)) return -1;
    if (!tupleVar_) {
      int a = Kem_TupleHeadingIndexOf(heading_, n.c_str());
      if (a >= 0) return attribute(a);
    } else if (n == tupleVar_) {
      return -1; /* the tuple itself, other than through [tuple extract] */
    }
    variables_.push_back(n);
    variableNodes_.push_back(node(Op::Const));
    return variableNodes_.back();
  }
  /* An attribute operand: a, an index in heading_, stands for itself, or (byName) for the name
   * of that attribute, found in each tuple's own heading as [tuple extract] finds it. */
  int attribute(int a, bool byName = false) {
    if (heading_->attrs.start[a]->attrType != Tcl_Type) return -1;
    int attr = a;
    if (byName) {
      names_.emplace_back(heading_->attrs.start[a]->name);
      attr = static_cast<int>(names_.size()) - 1 + kByName;
    }
    int n = node(Op::Attr);
    nodes_[n].attr = attr;
    if (prefetched_.size() < 2) prefetched_.push_back(attr);
    return n;
  }
  /* A command word: spaces or tabs between words, none of Tcl's substitutions. */
  bool word(std::string *out) {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
    if (p_ == end_) return false;
    if (*p_ == '"' || *p_ == '{') return literalText(out);
    const char *start = p_;
    while (p_ < end_ && isNameChar(*p_)) ++p_;
    if (p_ == start || (p_ < end_ && *p_ != ' ' && *p_ != '\t' && *p_ != ']')) return false;
    out->assign(start, p_ - start);
    return true;
  }
  /* [tuple extract $var attr] for the tuple variable and one attribute of the heading. */
  int extract() {
    if (!tupleVar_) return -1;
    ++p_;
    std::string cmd, sub, var, attr;
    if (!word(&cmd) || cmd != "tuple" || !word(&sub) || sub != "extract") return -1;
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
    if (p_ == end_ || *p_ != '$' || !name(&var) || var != tupleVar_) return -1;
    if (p_ < end_ && *p_ != ' ' && *p_ != '\t') return -1;
    if (!word(&attr)) return -1;
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
    if (p_ == end_ || *p_ != ']') return -1;
    ++p_;
    int a = Kem_TupleHeadingIndexOf(heading_, attr.c_str());
    if (a < 0) return -1;
    callsExtract_ = true;
    return attribute(a, true);
  }

  /* The commonest form, an attribute (or its remainder by a constant) compared with an integer
   * constant, answered without walking the tree. */
  struct Shortcut {
    int attr = -1;
    Tcl_WideInt divisor = 0; /* 0: the attribute itself */
    Op op = Op::Lt;
    Tcl_WideInt constant = 0;

    int answer(Tcl_WideInt a) const {
      if (divisor) {
        Tcl_WideInt r = a % divisor;
        if (r != 0 && ((r < 0) != (divisor < 0))) r += divisor;
        a = r;
      }
      switch (op) {
        case Op::Lt:
          return a < constant;
        case Op::Le:
          return a <= constant;
        case Op::Gt:
          return a > constant;
        case Op::Ge:
          return a >= constant;
        case Op::NumEq:
          return a == constant;
        default:
          return a != constant;
      }
    }
  };

  void findShortcut() {
    const Node &root = nodes_[root_];
    switch (root.op) {
      case Op::Lt:
      case Op::Le:
      case Op::Gt:
      case Op::Ge:
      case Op::NumEq:
      case Op::NumNe:
        break;
      default:
        return;
    }
    const Node &right = nodes_[root.right];
    if (right.op != Op::Const || !right.isNumber) return;
    const Node *left = &nodes_[root.left];
    Tcl_WideInt divisor = 0;
    if (left->op == Op::Mod) {
      const Node &d = nodes_[left->right];
      /* a divisor of 0 or -1 is left to the tree, which leaves such tuples to the interpreter */
      if (d.op != Op::Const || !d.isNumber || d.number == 0 || d.number == -1) return;
      divisor = d.number;
      left = &nodes_[left->left];
    }
    if (left->op != Op::Attr) return;
    shortcut_.attr = left->attr;
    shortcut_.divisor = divisor;
    shortcut_.op = root.op;
    shortcut_.constant = right.number;
  }

  /* ---- answering ---- */

  /* Makes tuple the one evaluated; false now and then when the interpreter must answer. */
  bool begin(const Kem_Tuple *tuple) {
    if ((++tested_ & 0xfff) == 0 && interrupted()) return false;
    tuple_ = tuple;
    return true;
  }

  /* Between byte codes Tcl runs pending asynchronous handlers and notices a cancellation; here
   * the interpreter answers the next tuple instead, which does both. */
  bool interrupted() const {
    if (Tcl_AsyncReady()) return true;
#if TCL_MAJOR_VERSION > 8 || TCL_MINOR_VERSION >= 6
    if (Tcl_Canceled(interp_, 0) != TCL_OK) return true;
#endif
    return false;
  }

  /* The value of an attribute of the tuple. Attributes read through [tuple extract] are found by
   * name in the tuple's own heading, as that command finds them. */
  Tcl_Obj *attrValue(int attr) {
    if (attr < kByName) return tuple_->values[attr];
    const std::string &n = names_[attr - kByName];
    if (tuple_->heading != lastHeading_ || attr != lastName_) {
      int a = Kem_TupleHeadingIndexOf(tuple_->heading, n.c_str());
      if (a < 0) return nullptr;
      lastHeading_ = tuple_->heading;
      lastName_ = attr;
      lastIndex_ = a;
    }
    return tuple_->values[lastIndex_];
  }

  static bool number(const Value &v, Tcl_WideInt *out) {
    if (!v.computed) return exprInteger(v.obj, out);
    *out = v.number;
    return true;
  }
  static bool truth(const Value &v, bool *out) {
    Tcl_WideInt n;
    if (!number(v, &n)) return false;
    *out = n != 0;
    return true;
  }
  static Value computed(Tcl_WideInt n) {
    return {true, n, nullptr};
  }

  bool eval(int i, Value &out) {
    const Node &n = nodes_[i];
    switch (n.op) {
      case Op::Attr:
        out = {false, 0, attrValue(n.attr)};
        return out.obj != nullptr;
      case Op::Const:
        out = {n.isNumber, n.number, n.value};
        return true;
      case Op::And:
      case Op::Or: {
        Value v;
        bool b;
        if (!eval(n.left, v) || !truth(v, &b)) return false;
        /* the right operand only when the left does not decide, as Tcl does */
        if (b == (n.op == Op::And)) {
          if (!eval(n.right, v) || !truth(v, &b)) return false;
        }
        out = computed(b);
        return true;
      }
      case Op::StrEq:
      case Op::StrNe: {
        Value l, r;
        if (!eval(n.left, l) || !eval(n.right, r)) return false;
        int ll, rl;
        const char *ls = Tcl_GetStringFromObj(l.obj, &ll), *rs = Tcl_GetStringFromObj(r.obj, &rl);
        bool same = ll == rl && std::memcmp(ls, rs, ll) == 0;
        out = computed(same == (n.op == Op::StrEq));
        return true;
      }
      default:
        break;
    }
    Value l;
    Tcl_WideInt a, b = 0;
    if (!eval(n.left, l) || !number(l, &a)) return false;
    if (n.right >= 0) {
      Value r;
      if (!eval(n.right, r) || !number(r, &b)) return false;
    }
    Tcl_WideInt result;
    switch (n.op) {
      case Op::Neg:
        if (__builtin_sub_overflow(Tcl_WideInt(0), a, &result)) return false;
        break;
      case Op::Plus:
        result = a;
        break;
      case Op::Not:
        result = a == 0;
        break;
      case Op::Mul:
        if (__builtin_mul_overflow(a, b, &result)) return false;
        break;
      case Op::Add:
        if (__builtin_add_overflow(a, b, &result)) return false;
        break;
      case Op::Sub:
        if (__builtin_sub_overflow(a, b, &result)) return false;
        break;
      case Op::Div:
      case Op::Mod: {
        /* Tcl rounds the quotient down and gives the remainder the divisor's sign */
        if (b == 0 || (b == -1 && a == std::numeric_limits<Tcl_WideInt>::min())) return false;
        Tcl_WideInt q = a / b, r = a % b;
        if (r != 0 && ((r < 0) != (b < 0))) {
          --q;
          r += b;
        }
        result = n.op == Op::Div ? q : r;
        break;
      }
      case Op::Lt:
        result = a < b;
        break;
      case Op::Le:
        result = a <= b;
        break;
      case Op::Gt:
        result = a > b;
        break;
      case Op::Ge:
        result = a >= b;
        break;
      case Op::NumEq:
        result = a == b;
        break;
      case Op::NumNe:
        result = a != b;
        break;
      default:
        return false;
    }
    out = computed(result);
    return true;
  }

  /* Attribute operands at kByName and above are named in names_ ([tuple extract]). */
  static constexpr int kByName = 1 << 20;
  /* Nesting read at most (parentheses and unary operators), so that reading stays shallow. */
  static constexpr int kMaxDepth = 16;
  int depth_ = 0;

  Tcl_Interp *interp_;
  Kem_TupleHeading *heading_;
  std::vector<Node> nodes_;
  std::vector<std::string> variables_;
  std::vector<int> variableNodes_;
  std::vector<int> prefetched_; /* the attributes (at most two) whose values prefetch reads */
  Shortcut shortcut_;
  std::vector<std::string> names_;
  int root_ = -1;
  bool callsExtract_ = false;
  const char *p_ = nullptr, *end_ = nullptr;
  const char *tupleVar_ = nullptr;
  const Kem_Tuple *tuple_ = nullptr;
  const Kem_TupleHeading *lastHeading_ = nullptr;
  int lastName_ = -1, lastIndex_ = -1;
  unsigned tested_ = 0;
};

void PredicateDeleter::operator()(Predicate *p) const {
  delete p;
}

namespace {

/* Runs a command of Tcl's own (by its global name) in the current frame and returns its result,
 * or null if it fails; the interpreter's result and error state are left as they were. */
ObjRef probe(Tcl_Interp *interp, std::initializer_list<const char *> words) {
  std::vector<Tcl_Obj *> objv;
  for (const char *w : words) {
    objv.push_back(Tcl_NewStringObj(w, -1));
    Tcl_IncrRefCount(objv.back());
  }
  Tcl_InterpState state = Tcl_SaveInterpState(interp, TCL_OK);
  ObjRef result;
  if (Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), 0) == TCL_OK)
    result.reset(Tcl_GetObjResult(interp));
  Tcl_RestoreInterpState(interp, state);
  for (Tcl_Obj *o : objv) Tcl_DecrRefCount(o);
  return result;
}

bool emptyResult(const ObjRef &result) {
  int length;
  return result.get() && Tcl_ListObjLength(nullptr, result.get(), &length) == TCL_OK && length == 0;
}

/* No Tcl-level trace on the variable (or on what it is linked to). */
bool untraced(Tcl_Interp *interp, const char *name) {
  return emptyResult(probe(interp, {"::trace", "info", "variable", name}));
}

/* The word names this library's command here (own), with no execution trace on it under
 * either name. */
bool ownCommand(Tcl_Interp *interp, const char *word, Tcl_Command own) {
  ObjRef origin = probe(interp, {"::namespace", "origin", word});
  if (!origin.get()) return false;
  const char *full = Tcl_GetString(origin.get());
  Tcl_Command token = Tcl_FindCommand(interp, full, nullptr, TCL_GLOBAL_ONLY);
  return token && token == own &&
         emptyResult(probe(interp, {"::trace", "info", "execution", word})) &&
         emptyResult(probe(interp, {"::trace", "info", "execution", full}));
}

bool ownTupleCommand(Tcl_Interp *interp) {
  return ownCommand(interp, "tuple", kemTupleCommand(interp));
}

/* What the interpreter could tell apart from evaluating each tuple itself: limits on what it
 * runs, and traces on the variables the expression reads or the command would set. */
bool interpreterAllows(Tcl_Interp *interp) {
  return !Tcl_LimitTypeEnabled(interp, TCL_LIMIT_COMMANDS) &&
         !Tcl_LimitTypeEnabled(interp, TCL_LIMIT_TIME);
}

PredicatePtr make(Tcl_Interp *interp, Tcl_Obj *expr, const char *tupleVar,
                  Kem_TupleHeading *heading, const std::vector<std::string> &setNames) {
  if (!interpreterAllows(interp)) return nullptr;
  int length;
  const char *text = Tcl_GetStringFromObj(expr, &length);
  PredicatePtr p(new Predicate(interp, heading));
  if (!p->read(text, length, tupleVar)) return nullptr;
  for (const std::string &n : setNames)
    if (!untraced(interp, n.c_str())) return nullptr;
  for (const std::string &n : p->variablesRead())
    if (!untraced(interp, n.c_str())) return nullptr;
  if (p->callsTupleExtract() && !ownTupleCommand(interp)) return nullptr;
  if (!p->bindVariables()) return nullptr;
  return p;
}

}  // namespace

PredicatePtr predicateOverAttributes(Tcl_Interp *interp, Tcl_Obj *expr, Kem_TupleHeading *heading) {
  std::vector<std::string> names;
  for (Kem_Attribute **a = heading->attrs.start; a < heading->attrs.finish; ++a) {
    for (const char *c = (*a)->name; *c; ++c)
      if (!isNameChar(*c)) return nullptr; /* a name that is no plain variable name */
    names.emplace_back((*a)->name);
  }
  return make(interp, expr, nullptr, heading, names);
}

PredicatePtr predicateOverTupleVar(Tcl_Interp *interp, Tcl_Obj *expr, Tcl_Obj *tupleVar,
                                   Kem_TupleHeading *heading) {
  const char *var = Tcl_GetString(tupleVar);
  if (!*var) return nullptr;
  for (const char *c = var; *c; ++c)
    if (!isNameChar(*c)) return nullptr;
  return make(interp, expr, var, heading, {var});
}

namespace {

/* What a command of Tcl's own is in a fresh interpreter: a command in C (its objProc) or, as
 * Tcl 8.6 makes max and min, a procedure of init.tcl (its arguments and body). A script's
 * replacement or wrapper is then told apart. */
struct Pristine {
  std::string name;
  Tcl_ObjCmdProc *proc = nullptr;
  bool isProc = false;
  std::string args, body;
};

/* The text of a Tcl command's result in interp, or "" with ok false. */
std::string evalText(Tcl_Interp *interp, std::initializer_list<const char *> words, bool *ok) {
  ObjRef result = probe(interp, words);
  *ok = result.get() != nullptr;
  return *ok ? std::string(Tcl_GetString(result.get())) : std::string();
}

const std::vector<Pristine> &pristineCommands() {
  static std::once_flag once;
  static std::vector<Pristine> commands;
  std::call_once(once, [] {
    Tcl_Interp *fresh = Tcl_CreateInterp();
    bool initialised = Tcl_Init(fresh) == TCL_OK;
    for (const char *name : {"::tcl::mathop::+", "::tcl::mathfunc::max", "::tcl::mathfunc::min",
                             "::tcl::mathfunc::double"}) {
      Pristine c;
      c.name = name;
      bool ok = false;
      c.args = evalText(fresh, {"::info", "args", name}, &ok);
      if (ok) {
        c.isProc = true;
        c.body = evalText(fresh, {"::info", "body", name}, &ok);
        if (!ok || !initialised) continue;
      } else {
        Tcl_CmdInfo info;
        if (!Tcl_GetCommandInfo(fresh, name, &info) || !info.isNativeObjectProc) continue;
        c.proc = info.objProc;
      }
      commands.push_back(c);
    }
    Tcl_DeleteInterp(fresh);
  });
  return commands;
}

/* What fullName is in a fresh interpreter, when it is the same here, with no execution trace
 * on it; else null. */
const Pristine *pristine(Tcl_Interp *interp, const char *fullName) {
  for (const Pristine &c : pristineCommands()) {
    if (c.name != fullName) continue;
    if (!emptyResult(probe(interp, {"::trace", "info", "execution", fullName}))) return nullptr;
    if (c.isProc) {
      bool argsOk = false, bodyOk = false;
      bool same = evalText(interp, {"::info", "args", fullName}, &argsOk) == c.args &&
                  evalText(interp, {"::info", "body", fullName}, &bodyOk) == c.body;
      return same && argsOk && bodyOk ? &c : nullptr;
    }
    /* a procedure put in its place has the objProc of every procedure */
    Tcl_CmdInfo info;
    bool same = Tcl_GetCommandInfo(interp, fullName, &info) && info.isNativeObjectProc &&
                info.objProc == c.proc;
    return same ? &c : nullptr;
  }
  return nullptr;
}

/* The word names Tcl's own command fullName here, as a fresh interpreter has it. Where that is
 * a procedure (max and min), the commands its body runs must be Tcl's too: none of them made
 * again in its namespace, and the double() it calls Tcl's own. */
bool tclCommand(Tcl_Interp *interp, const char *word, const char *fullName) {
  ObjRef origin = probe(interp, {"::namespace", "origin", word});
  if (!origin.get() || std::strcmp(Tcl_GetString(origin.get()), fullName) != 0) return false;
  const Pristine *c = pristine(interp, fullName);
  if (!c) return false;
  if (!c->isProc) return true;
  for (const char *local :
       {"::tcl::mathfunc::llength", "::tcl::mathfunc::foreach", "::tcl::mathfunc::catch",
        "::tcl::mathfunc::expr", "::tcl::mathfunc::set", "::tcl::mathfunc::return",
        "::tcl::mathfunc::if"})
    if (!emptyResult(probe(interp, {"::info", "commands", local}))) return false;
  return pristine(interp, "::tcl::mathfunc::double") != nullptr;
}

/* Reads a summary expression: words, brackets and {*}, nothing that Tcl would substitute
 * otherwise. */
class SummaryReader {
 public:
  SummaryReader(Tcl_Obj *expr, const char *var) : var_(var) {
    int length;
    p_ = Tcl_GetStringFromObj(expr, &length);
    end_ = p_ + length;
  }
  void skip(bool newlines) {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || (newlines && isSpace(*p_)))) ++p_;
  }
  bool take(const char *w) {
    size_t n = std::strlen(w);
    if (static_cast<size_t>(end_ - p_) < n || std::memcmp(p_, w, n) != 0) return false;
    p_ += n;
    return true;
  }
  /* a word followed by a space or tab */
  bool word(const char *w) {
    const char *start = p_;
    if (!take(w) || p_ == end_ || (*p_ != ' ' && *p_ != '\t')) {
      p_ = start;
      return false;
    }
    skip(false);
    return true;
  }
  /* a command name: namespace qualifiers, name characters and the operator + */
  bool commandName(std::string *out) {
    const char *start = p_;
    while (p_ < end_ && (isNameChar(*p_) || *p_ == ':' || *p_ == '+')) ++p_;
    if (p_ == start || p_ == end_ || (*p_ != ' ' && *p_ != '\t')) return false;
    out->assign(start, p_ - start);
    skip(false);
    return true;
  }
  /* $var, the group variable, not running on into a name, an array element or a namespace */
  bool groupVariable() {
    if (!take("$") || !take(var_) ||
        (p_ < end_ && (isNameChar(*p_) || *p_ == '(' || *p_ == ':' || *p_ & 0x80)))
      return false;
    skip(false);
    return true;
  }
  /* a plain attribute name ending the command */
  bool attrName(std::string *out) {
    const char *start = p_;
    while (p_ < end_ && isNameChar(*p_)) ++p_;
    if (p_ == start) return false;
    out->assign(start, p_ - start);
    skip(false);
    return true;
  }
  bool atEnd() {
    skip(true);
    return p_ == end_;
  }

 private:
  const char *var_;
  const char *p_, *end_;
};

}  // namespace

SummaryForm summaryForm(Tcl_Interp *interp, Tcl_Obj *expr, Tcl_Obj *groupVar,
                        const Kem_TupleHeading *heading, int *attr) {
  const char *var = Tcl_GetString(groupVar);
  if (!*var) return SummaryForm::None;
  for (const char *c = var; *c; ++c)
    if (!isNameChar(*c)) return SummaryForm::None;
  SummaryReader r(expr, var);
  r.skip(true);
  if (!r.take("[")) return SummaryForm::None;
  r.skip(false);
  SummaryForm form;
  std::string command, name;
  if (r.word("relation")) {
    /* [relation cardinality $g] */
    if (!r.word("cardinality") || !r.groupVariable()) return SummaryForm::None;
    form = SummaryForm::Count;
  } else {
    /* [tcl::mathop::+ ?0? {*}[relation list $g attr]], [tcl::mathfunc::max|min {*}...] */
    if (!r.commandName(&command)) return SummaryForm::None;
    const char *full = command.c_str();
    if (full[0] == ':' && full[1] == ':') full += 2;
    std::string qualified = std::string("::") + full;
    if (qualified == "::tcl::mathop::+") {
      form = SummaryForm::Sum;
      r.word("0");
    } else if (qualified == "::tcl::mathfunc::max") {
      form = SummaryForm::Max;
    } else if (qualified == "::tcl::mathfunc::min") {
      form = SummaryForm::Min;
    } else {
      return SummaryForm::None;
    }
    if (!r.take("{*}[")) return SummaryForm::None;
    r.skip(false);
    if (!r.word("relation") || !r.word("list") || !r.groupVariable() || !r.attrName(&name) ||
        !r.take("]"))
      return SummaryForm::None;
    r.skip(false);
    int a = Kem_TupleHeadingIndexOf(heading, name.c_str());
    if (a < 0 || !kemAttributeIsInteger(heading->attrs.start[a])) return SummaryForm::None;
    *attr = a;
    if (!tclCommand(interp, command.c_str(), qualified.c_str())) return SummaryForm::None;
  }
  if (!r.take("]") || !r.atEnd()) return SummaryForm::None;
  if (!interpreterAllows(interp) || !untraced(interp, var) ||
      !ownCommand(interp, "relation", kemRelationCommand(interp)))
    return SummaryForm::None;
  return form;
}

namespace {

/* far enough ahead for a miss to be served before the tuple is tested: the tuple record first,
 * its values once the record is there */
void prefetchAhead(const Predicate *p, Kem_Tuple *const *tuples, size_t i, size_t n) {
  constexpr size_t kRecordsAhead = 16, kValuesAhead = 8;
  if (i + kRecordsAhead < n && tuples[i + kRecordsAhead])
    __builtin_prefetch(tuples[i + kRecordsAhead]);
  if (i + kValuesAhead < n && tuples[i + kValuesAhead]) p->prefetch(tuples[i + kValuesAhead]);
}

}  // namespace

int predicateAnswer(Predicate *p, Kem_Tuple *const *tuples, size_t i, size_t n) {
  if (!p || i == 0) return -1;
  prefetchAhead(p, tuples, i, n);
  return p->test(tuples[i]);
}

Tcl_Obj *predicateValue(Predicate *p, Kem_Tuple *const *tuples, size_t i, size_t n) {
  if (!p || i == 0) return nullptr;
  prefetchAhead(p, tuples, i, n);
  Tcl_WideInt value;
  return p->value(tuples[i], &value) ? Tcl_NewWideIntObj(value) : nullptr;
}

}  // namespace kem
