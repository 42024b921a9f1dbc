/* kem_predicate.h: per-tuple expressions of a simple form answered without the interpreter.
 *
 * restrictwith, restrict and relvar delete evaluate a Tcl expression once per tuple, with the
 * tuple's values in variables, and extend computes values by one. Most such expressions compare an
 * attribute with a constant:
 * {$grp < $HALF}, {[tuple extract $t id] % 2 == 0}, {$name eq "x" && $n != 0}. For those the
 * interpreter's work per tuple (setting the variables, running the byte code, calling
 * `tuple extract`) is most of the command's time. A Predicate is such an expression read once
 * into a small tree, evaluated on each tuple's values directly.
 *
 * A Predicate gives the answer the interpreter would give, or none: it answers only when every
 * operand it needs is an integer that fits in 64 bits (as Tcl reads numbers) or, for eq and ne,
 * a string, and no arithmetic overflows. Otherwise (a value that is no integer, a division by
 * zero, an overflow) the caller evaluates that tuple's expression through the interpreter as
 * before, which gives Tcl's own result or error.
 *
 * Nothing but the variables could tell the two ways apart, so a Predicate is made only when no
 * Tcl-level trace watches them (nor, for `tuple extract`, the command), when the interpreter
 * runs under no command or time limit, and when `tuple` resolves to this library's command.
 * The caller still sets the variables for the first tuple through the interpreter (which reports
 * what setting them would report) and unsets them at the end as before. Not installed. */
#ifndef KEM_PREDICATE_H
#define KEM_PREDICATE_H

#include <tcl.h>

#include <memory>

#include "kem_tuple.h"

namespace kem {

class Predicate;
struct PredicateDeleter {
  void operator()(Predicate *p) const;
};
using PredicatePtr = std::unique_ptr<Predicate, PredicateDeleter>;

/* Relations (or groupings) smaller than this are evaluated through the interpreter alone: reading
 * the expression and checking the variables would cost more than it saves. */
constexpr int kPredicateMinTuples = 16;

/* An expression over attribute variables (restrictwith): $name reads attribute name of the
 * heading, any other $var a variable read once now. Null when the expression is of another form
 * or the interpreter's state could tell. */
PredicatePtr predicateOverAttributes(Tcl_Interp *interp, Tcl_Obj *expr, Kem_TupleHeading *heading);

/* An expression over a tuple variable (restrict, relvar delete): [tuple extract $var attr]
 * reads attribute attr of the tuple; any other $name a variable read once now. */
PredicatePtr predicateOverTupleVar(Tcl_Interp *interp, Tcl_Obj *expr, Tcl_Obj *tupleVar,
                                   Kem_TupleHeading *heading);

/* The answer for tuples[i] of a pass over n tuples: 1 true, 0 false, -1 when the interpreter
 * must answer. It is -1 for every tuple without a predicate, for the first tuple (the
 * interpreter sets the variables as it would), and now and then, so that pending asynchronous
 * events and cancellation are seen as they would be between byte codes. The records and values
 * of the tuples a little ahead are fetched meanwhile, so that the misses of a long pass
 * overlap. */
int predicateAnswer(Predicate *p, Kem_Tuple *const *tuples, size_t i, size_t n);

/* The value of an expression over a tuple variable (extend) for tuples[i], as a new object
 * with no reference, or null when the interpreter must give it: as for predicateAnswer's -1,
 * and when the expression's value is an operand as it stands (which the interpreter returns
 * unchanged) rather than computed. */
Tcl_Obj *predicateValue(Predicate *p, Kem_Tuple *const *tuples, size_t i, size_t n);

/* The forms of summary expression answered from a group's members, the group never made:
 * [relation cardinality $g] (Count), [tcl::mathop::+ ?0? {*}[relation list $g attr]] (Sum),
 * [tcl::mathfunc::max {*}[relation list $g attr]] (Max) and min (Min), for an int, long or
 * wideInt attribute of the group's heading (its index in *attr), with `relation` this library's
 * command, the others Tcl's own, and nothing watching the variable or the commands. */
enum class SummaryForm { None, Count, Sum, Max, Min };
SummaryForm summaryForm(Tcl_Interp *interp, Tcl_Obj *expr, Tcl_Obj *groupVar,
                        const Kem_TupleHeading *heading, int *attr);

/* Whether Tcl's expr reads the value as an integer of 64 bits (not a bigger one), and which. */
bool exprInteger(Tcl_Obj *value, Tcl_WideInt *out);

}  // namespace kem

#endif
