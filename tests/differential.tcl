# differential.tcl: a random differential tester of the relation and tuple commands.
#
# A plain-Tcl model computes each operator on a simple representation: a relation is a list
# {heading body}, the heading a name-type list and the body a list of name-value dicts, each
# in heading order; a Tuple-typed value is such a dict, a Relation-typed value a list of them.
# Values keep the text they were written with; a canonical key per type (canonVal) decides
# equality. Rounds of random steps run each operator on the library and on the model and
# compare the results: headings, tuples, their order where the operator defines it, the text
# of every value, and the errorCode of an expected error. Results go back into a pool of
# operands, some as fresh text, so that later steps work on values of every provenance.
#
# A mismatch is reported as a Tcl script to paste into tclsh: the chain of commands that led to
# it, with tuples of its literal relations removed while the mismatch stays.
#
# As a library (tests/differential.test):   ::diff::run -seed N -rounds N ?-steps N? ...
# Standalone, for longer runs (make differential DIFF_SECONDS=S):
#   TCLLIBPATH=build tclsh tests/differential.tcl ?-seconds S? ?-rounds N? ?-seed N? ?-steps N?
#       ?-maxfail N? ?-trace file? ?-generate {switch 0|1 ...}? ?-quiet?
# prints progress and a summary and exits non-zero after a mismatch. With -trace, each round's
# commands are written to the file as they run, so that a crash leaves its script behind.
# -generate turns the switches below on or off.

namespace eval ::diff {
    # Attribute names of generated headings.
    variable names {A B C D E F G H}

    # The values of each scalar type, as classes of equal values written in several ways.
    variable domain {
        int     {{0 00 0x0 +0 -0} {1 01 +1 0x1 { 1} 0b1 {1 }} {2 02 0x2 0o2 +2}}
        wideInt {{4294967296 0x100000000 +4294967296} {-1 -0x1 -01} {7 07 0x7}}
        bignum  {{100000000000000000000 0x56BC75E2D63100000} {5 05 0x5}}
        double  {{1 1.0 1e0 1. 10e-1} {0.0 0 -0.0 0e0} {2.5 25e-1 2.50}}
        boolean {{1 yes true on True} {0 no false off}}
        string  {a b 1 01 {{x y}}}
        list    {{{a b}} {{a  b}} c}
    }

    # Nested types. Some hold nested types themselves, some are of degree 0.
    variable nestedTypes {
        {Tuple {Q {Tuple {D string}} E int}}
        {Relation {X int Y string}}
        {Relation {Y {Tuple {D string E int}} X int}}
        {Tuple {P double K boolean}}
        {Tuple {}}
        {Relation {}}
    }

    # Switches for cases of the generator, to leave out a case while the library gets it
    # wrong (run with -generate {name 1} to see it again).
    #   reorderNestedHoldingNested: nested headings that hold a nested type themselves may
    #     list their attributes in another order, in union's operands too.
    #   foreignNestedOrder: nested values stored under a nested type whose headings list the
    #     attributes in another order, at any depth: the tuples of union's later operands, and
    #     whole tuple and relation values computed by extend and summarize. (Their text must
    #     follow the result heading's order.)
    #   badNestedValues: computed nested values that do not belong to their type (a relation
    #     with two equal tuples, a tuple of another heading), which should fail with BAD_VALUE.
    variable generate {
        reorderNestedHoldingNested 1
        foreignNestedOrder 1
        badNestedValues 0
    }

    # Largest cardinality of a result that goes back into the pool.
    variable maxCard 40

    # State of the current round: steps by id, the library's and the model's value of each
    # step that produced a relation, and the pool of ids to draw operands from.
    variable steps {}
    variable lib
    variable mod
    variable pool {}
    variable nextId 0
    variable trace {}
    # Operations run per operator, over all rounds.
    variable counts {}
}

# ---------------------------------------------------------------------------------------------
# Random choices

proc ::diff::rnd {n} {expr {int(rand() * $n)}}
proc ::diff::pick {list} {lindex $list [rnd [llength $list]]}
proc ::diff::chance {p} {expr {rand() < $p}}

proc ::diff::shuffle {list} {
    for {set i [expr {[llength $list] - 1}]} {$i > 0} {incr i -1} {
        set j [rnd [expr {$i + 1}]]
        set x [lindex $list $i]
        lset list $i [lindex $list $j]
        lset list $j $x
    }
    return $list
}

proc ::diff::shufflePairs {pairs} {
    concat {*}[shuffle [lmap {k v} $pairs {list $k $v}]]
}

# A random part of a list, in list order; each element is kept with probability p.
proc ::diff::some {list p} {
    lmap x $list {if {[chance $p]} {set x} else continue}
}

# ---------------------------------------------------------------------------------------------
# Types, equality and the model's representation

proc ::diff::nested {type} {
    expr {[llength $type] == 2 && [lindex $type 0] in {Tuple Relation}}
}

proc ::diff::holdsNested {heading} {
    foreach {n t} $heading {
        if {[nested $t]} {return 1}
    }
    return 0
}

# Types and headings in a form that does not depend on attribute order.
proc ::diff::canonType {type} {
    if {![nested $type]} {return $type}
    list [lindex $type 0] [canonHeading [lindex $type 1]]
}

proc ::diff::canonHeading {heading} {
    concat {*}[lsort -index 0 [lmap {n t} $heading {list $n [canonType $t]}]]
}

proc ::diff::sameType {t1 t2} {expr {[canonType $t1] eq [canonType $t2]}}
proc ::diff::sameHeading {h1 h2} {expr {[canonHeading $h1] eq [canonHeading $h2]}}

# The key of a value under its type: equal values, and only those, have equal keys.
proc ::diff::canonVal {type v} {
    if {[nested $type]} {
        lassign $type kind h
        if {$kind eq "Tuple"} {
            return [list T [canonTuple $h $v]]
        }
        return [list R [lsort [lmap t $v {canonTuple $h $t}]]]
    }
    if {$v eq ""} {return "\x00"}
    switch -- $type {
        int - long - wideInt - bignum {return [expr {$v + 0}]}
        double {
            set d [expr {double($v)}]
            return [expr {$d == 0 ? 0.0 : $d}]
        }
        boolean {return [expr {$v ? 1 : 0}]}
        default {return $v}
    }
}

proc ::diff::canonTuple {heading t} {
    set key {}
    foreach n [lsort [dict keys $heading]] {
        lappend key $n [canonVal [dict get $heading $n] [dict get $t $n]]
    }
    return $key
}

# A value rewritten in the attribute order of its type's nested headings.
proc ::diff::conformVal {type v} {
    if {![nested $type]} {return $v}
    lassign $type kind h
    if {$kind eq "Tuple"} {
        return [conformTuple $h $v]
    }
    lmap t $v {conformTuple $h $t}
}

proc ::diff::conformTuple {heading t} {
    if {[llength $t] != [llength $heading]} {
        error "tuple \"$t\" does not fit heading \"$heading\""
    }
    set out {}
    foreach {n type} $heading {
        lappend out $n [conformVal $type [dict get $t $n]]
    }
    return $out
}

# The body without tuples equal to an earlier one.
proc ::diff::distinct {heading body} {
    set seen {}
    lmap t $body {
        set k [canonTuple $heading $t]
        if {[dict exists $seen $k]} continue
        dict set seen $k 1
        set t
    }
}

proc ::diff::keySet {rel} {
    lassign $rel h b
    set keys {}
    foreach t $b {dict set keys [canonTuple $h $t] 1}
    return $keys
}

# The model of a relation's text: tuples in heading order; a duplicate tuple fails as the
# library's reader does.
proc ::diff::readRel {text} {
    lassign $text h b
    set seen {}
    set body {}
    foreach t $b {
        set c [conformTuple $h $t]
        set k [canonTuple $h $c]
        if {[dict exists $seen $k]} {
            return -code error -errorcode [list KEM setfromany NONE DUPLICATE_TUPLE $t] \
                "duplicate tuple \"$t\""
        }
        dict set seen $k 1
        lappend body $c
    }
    list $h $body
}

# Whether a value belongs to a type.
proc ::diff::validVal {type v} {
    if {[nested $type]} {
        lassign $type kind h
        if {$kind eq "Tuple"} {
            if {[catch {conformTuple $h $v} c]} {return 0}
            foreach {n t} $h {
                if {![validVal $t [dict get $c $n]]} {return 0}
            }
            return 1
        }
        if {[catch {llength $v}]} {return 0}
        set seen {}
        foreach t $v {
            if {![validVal [list Tuple $h] $t]} {return 0}
            set k [canonTuple $h [conformTuple $h $t]]
            if {[dict exists $seen $k]} {return 0}
            dict set seen $k 1
        }
        return 1
    }
    if {$v eq ""} {return 1}
    switch -- $type {
        int {string is integer -strict $v}
        long - wideInt {string is wideinteger -strict $v}
        bignum {string is entier -strict $v}
        double {expr {[string is double -strict $v] && ![string match -nocase *nan* $v]}}
        boolean {string is boolean -strict $v}
        list {string is list $v}
        dict {expr {![catch {dict size $v}]}}
        default {return 1}
    }
}

# Structures rebuilt with Tcl's list quoting, for comparing the library's text with the
# model's: values and attribute orders as written, quoting made uniform.
proc ::diff::normType {type} {
    if {![nested $type]} {return $type}
    list [lindex $type 0] [normHeading [lindex $type 1]]
}

proc ::diff::normHeading {heading} {
    set out {}
    foreach {n t} $heading {lappend out $n [normType $t]}
    return $out
}

proc ::diff::normVal {type v} {
    if {![nested $type]} {return $v}
    lassign $type kind h
    if {$kind eq "Tuple"} {
        return [normTuple $h $v]
    }
    lmap t $v {normTuple $h $t}
}

proc ::diff::normTuple {heading t} {
    if {[llength $t] % 2} {error "odd name-value list \"$t\""}
    set out {}
    foreach {n v} $t {
        if {![dict exists $heading $n]} {error "attribute \"$n\" not in heading \"$heading\""}
        lappend out $n [normVal [dict get $heading $n] $v]
    }
    return $out
}

proc ::diff::normRel {rel} {
    if {[llength $rel] != 2} {error "not a two-element list"}
    lassign $rel h b
    list [normHeading $h] [lmap t $b {normTuple $h $t}]
}

# A nested value as the library hands it out, a whole tuple or relation value.
proc ::diff::wholeVal {type v} {
    if {![nested $type]} {return $v}
    list [lindex $type 1] $v
}

proc ::diff::normWhole {type v} {
    if {![nested $type]} {return $v}
    if {[llength $v] != 2} {error "not a whole value \"$v\""}
    lassign $v h inner
    list [normHeading $h] [normVal [list [lindex $type 0] $h] $inner]
}

# ---------------------------------------------------------------------------------------------
# Generating types, values and relation texts

proc ::diff::genType {} {
    variable nestedTypes
    if {[chance 0.22]} {
        return [permuteType [pick $nestedTypes]]
    }
    pick {int int string string double boolean wideInt list bignum}
}

# A heading of n attributes, names drawn from the names not in avoid.
proc ::diff::genHeading {n {avoid {}}} {
    variable names
    set free [lmap x $names {if {$x in $avoid} continue; set x}]
    set h {}
    foreach name [lrange [shuffle $free] 0 [expr {$n - 1}]] {
        lappend h $name [genType]
    }
    return $h
}

# A type with the attributes of its nested headings in another order.
# which: all nested headings, or only those that hold a nested type (holding), or none.
proc ::diff::permuteType {type {which all}} {
    variable generate
    if {![nested $type]} {return $type}
    lassign $type kind h
    set inner [concat {*}[lmap {n t} $h {list $n [permuteType $t $which]}]]
    if {[holdsNested $h] ? ($which ne "none" && [dict get $generate reorderNestedHoldingNested])
                          : $which eq "all"} {
        set inner [shufflePairs $inner]
    }
    list $kind $inner
}

# The heading in another order, and its nested headings as permuteType does.
proc ::diff::permuteHeading {h {which all}} {
    shufflePairs [concat {*}[lmap {n t} $h {list $n [permuteType $t $which]}]]
}

# How operands may order nested headings where the values are stored under another type.
proc ::diff::foreignOrder {{fallback none}} {
    variable generate
    expr {[dict get $generate foreignNestedOrder] ? "all" : $fallback}
}

proc ::diff::genScalar {type} {
    variable domain
    if {[chance 0.06]} {return ""}
    pick [pick [dict get $domain $type]]
}

proc ::diff::genValue {type} {
    if {![nested $type]} {
        return [genScalar $type]
    }
    lassign $type kind h
    if {$kind eq "Tuple"} {
        return [genTuple $h]
    }
    distinct $h [lmap i [lrange {1 2 3} 0 [rnd 3]] {genTuple $h}]
}

proc ::diff::genTuple {heading} {
    set t {}
    foreach {n type} $heading {lappend t $n [genValue $type]}
    return $t
}

proc ::diff::genBody {heading maxCard} {
    distinct $heading [lmap i [lrepeat [rnd [expr {$maxCard + 1}]] x] {genTuple $heading}]
}

# The same value written another way: another spelling of each scalar, attributes and nested
# tuples in another order.
proc ::diff::respell {type v} {
    variable domain
    if {[nested $type]} {
        lassign $type kind h
        if {$kind eq "Tuple"} {
            return [respellTuple $h $v]
        }
        return [shuffle [lmap t $v {respellTuple $h $t}]]
    }
    if {$v eq "" || ![dict exists $domain $type]} {return $v}
    set key [canonVal $type $v]
    foreach class [dict get $domain $type] {
        if {[canonVal $type [lindex $class 0]] eq $key} {
            return [pick $class]
        }
    }
    return $v
}

proc ::diff::respellTuple {heading t} {
    set out {}
    foreach {n v} $t {lappend out $n [respell [dict get $heading $n] $v]}
    shufflePairs $out
}

# The text of a relation on heading h (which may list the attributes in another order than
# the tuples do): tuples name their attributes in random order, values respelled at random.
proc ::diff::relText {h body} {
    list $h [lmap t $body {
        if {[chance 0.5]} {respellTuple $h $t} else {shufflePairs $t}
    }]
}

# ---------------------------------------------------------------------------------------------
# Steps
#
# A step is a dict: kind root (text: the literal text of a relation) or kind op, with lib and
# model (lists of words, each {r id} for the value of an earlier step or {l text} for a
# literal), mode (how to compare: rel for a relation result, else the model returns
# {mode data}), fresh (1: the result goes on as a fresh copy of its text), view (text: read
# the result's text; parts: read it through relation heading and relation body, leaving the
# result without a string).

proc ::diff::R {id} {list r $id}
# Literal words are plain strings, as in a script.
proc ::diff::L {args} {lmap a $args {list l [string range $a 0 end]}}

proc ::diff::opStep {name lib model {mode rel}} {
    dict create kind op name $name lib $lib model $model mode $mode \
        fresh [chance 0.35] view [expr {[chance 0.3] ? "parts" : "text"}]
}

proc ::diff::resetRound {} {
    variable steps {}
    variable lib
    variable mod
    variable pool {}
    variable nextId 0
    array unset lib
    array unset mod
}

# Adds a root relation to the pool; returns its id.
proc ::diff::root {h body} {
    variable steps
    variable pool
    set id [newId]
    dict set steps $id [dict create kind root text [relText $h $body]]
    runStep $id
    lappend pool $id
    return $id
}

proc ::diff::newId {} {
    variable nextId
    incr nextId
}

proc ::diff::resolve {side word} {
    lassign $word kind x
    if {$kind eq "l"} {return $x}
    upvar #0 ::diff::$side values
    return $values($x)
}

# Runs step id on the library and on the model; returns "" or a description of the mismatch.
proc ::diff::runStep {id} {
    variable steps
    variable lib
    variable mod
    variable trace
    set s [dict get $steps $id]
    if {$trace ne ""} {
        # The step, and the reading of its result that the check does.
        if {[dict get $s kind] eq "root"} {
            puts $trace [renderStep $id $s]
        } elseif {[dict get $s view] eq "text"} {
            puts $trace "catch {[renderStep $id $s]; string range \$v$id 0 end}"
        } else {
            puts $trace "catch {[renderStep $id $s]; relation heading \$v$id; relation body \$v$id}"
        }
        flush $trace
    }
    if {[dict get $s kind] eq "root"} {
        set text [dict get $s text]
        set lib($id) [string range $text 0 end]
        set mod($id) [readRel $text]
        return ""
    }
    set lw [lmap w [dict get $s lib] {resolve lib $w}]
    set mw [lmap w [dict get $s model] {resolve mod $w}]
    set mcode [catch {{*}$mw} mres mopts]
    set lcode [catch {apply {{__words} {{*}$__words}} $lw} lres lopts]
    set msg [compare $s $lcode $lres $lopts $mcode $mres $mopts]
    if {$msg eq "" && $lcode == 0} {
        # A relation result becomes an operand of later steps.
        if {[dict get $s mode] eq "rel"} {
            set mod($id) $mres
        } elseif {[lindex $mres 0] eq "rel"} {
            set mod($id) [lindex $mres 1]
        } else {
            return ""
        }
        if {[dict get $s fresh]} {
            set lib($id) [string range $lres 0 end]
        } else {
            set lib($id) $lres
        }
    }
    return $msg
}

# ---------------------------------------------------------------------------------------------
# Comparing results

proc ::diff::short {text} {
    if {[string length $text] > 400} {
        return "[string range $text 0 400]..."
    }
    return $text
}

proc ::diff::compare {s lcode lres lopts mcode mres mopts} {
    if {$mcode} {
        set want [dict get $mopts -errorcode]
        if {$lcode != 1} {
            return "expected error [short $want], got code $lcode: [short $lres]"
        }
        set got [dict get $lopts -errorcode]
        if {[lindex $want 0] ne "KEM"} {
            # An error of Tcl's own, from an expression: the same message.
            if {$lres ne $mres} {
                return "expected error message [short $mres], got [short $lres]"
            }
            return ""
        }
        if {[lrange $got 0 3] ne [lrange $want 0 3] || ![sameDetail [lindex $got 4] [lindex $want 4]]} {
            return "expected errorCode [short $want], got [short $got] ($lres)"
        }
        return ""
    }
    if {$lcode != 0} {
        set ec [expr {[dict exists $lopts -errorcode] ? [dict get $lopts -errorcode] : ""}]
        return "expected a result, got code $lcode: [short $lres] (errorCode [short $ec])"
    }
    set mode [dict get $s mode]
    if {$mode eq "rel"} {
        return [compareRel $s $lres $mres]
    }
    lassign $mres mode data
    if {$mode eq "rel"} {
        return [compareRel $s $lres $data]
    }
    compareValue $mode $data $lres
}

# An expected error detail: a literal, *, or {@rel M} / {@heading h} / {@tuple h t} for the text
# of a relation, heading or tuple value.
proc ::diff::sameDetail {got want} {
    if {$want eq "*" || $got eq $want} {return 1}
    switch -- [lindex $want 0] {
        @rel {
            return [expr {![catch {normRel [readRel $got]} g] && $g eq [normRel [lindex $want 1]]}]
        }
        @heading {
            return [expr {![catch {normHeading $got} g] && $g eq [normHeading [lindex $want 1]]}]
        }
        @tuple {
            lassign $want - h t
            return [expr {![catch {
                list [normHeading [lindex $got 0]] [normTuple $h [conformTuple $h [lindex $got 1]]]
            } g] && [sameHeading [lindex $got 0] $h] && [lindex $g 1] eq [normTuple $h $t]}]
        }
    }
    return 0
}

proc ::diff::compareRel {s res want} {
    if {[dict get $s view] eq "text"} {
        set text [string range $res 0 end]
        if {[catch {normRel $text} got]} {
            return "result does not read ($got): [short $text]"
        }
        if {[catch {::kem::relation is [string range $text 0 end] == $res} same] || !$same} {
            return "the result's text does not read back equal ($same): [short $text]"
        }
    } else {
        if {[catch {list [::kem::relation heading $res] [::kem::relation body $res]} text] ||
                [catch {normRel $text} got]} {
            return "result does not read: [short $text]"
        }
    }
    set exp [normRel $want]
    if {$got eq $exp} {return ""}
    # Say what differs.
    lassign $want wh wb
    lassign $text gh gb
    set what "another text"
    if {[lindex $got 0] ne [lindex $exp 0]} {
        set what "another heading"
    } elseif {[catch {lmap t $gb {canonTuple $gh $t}} gk]} {
        set what "tuples that do not read"
    } else {
        set wk [lmap t $wb {canonTuple $wh $t}]
        if {[lsort $gk] ne [lsort $wk]} {
            set what "other tuples"
        } elseif {$gk ne $wk} {
            set what "the same tuples in another order"
        }
    }
    return "result has $what\n  expected: [short [lindex $exp 0]] [short [lindex $exp 1]]\n  got:      [short $text]"
}

proc ::diff::compareValue {mode data res} {
    switch -- $mode {
        str {
            set ok [expr {$res eq $data}]
        }
        list {
            set ok [expr {![catch {lrange $res 0 end} g] && $g eq [lrange $data 0 end]}]
        }
        heading {
            set ok [expr {![catch {normHeading $res} g] && $g eq [normHeading $data]}]
        }
        body {
            lassign $data h b
            set ok [expr {![catch {lmap t $res {normTuple $h $t}} g] &&
                          $g eq [lmap t $b {normTuple $h $t}]}]
        }
        bodies {
            # A list of bodies, one per visited tuple.
            lassign $data h bodies
            set ok [expr {![catch {lmap x $res {lmap t $x {normTuple $h $t}}} g] &&
                          $g eq [lmap x $bodies {lmap t $x {normTuple $h $t}}]}]
        }
        whole {
            # One value, a nested one as a whole value.
            lassign $data type v
            set ok [expr {![catch {normWhole $type $res} g] &&
                          $g eq [normWhole $type [wholeVal $type [normVal $type $v]]]}]
        }
        wholes {
            # Values, each {type value}, nested ones as whole values.
            set ok [expr {![catch {lmap v $res tv $data {normWhole [lindex $tv 0] $v}} g] &&
                          [llength $res] == [llength $data] &&
                          $g eq [lmap tv $data {lassign $tv type v; normWhole $type [wholeVal $type [normVal $type $v]]}]}]
        }
        values {
            # Values of one type, nested ones as whole values.
            lassign $data type vals
            set ok [expr {![catch {lmap v $res {normWhole $type $v}} g] &&
                          $g eq [lmap v $vals {normWhole $type [wholeVal $type [normVal $type $v]]}]}]
        }
        nvlist {
            # A name-value list with nested values as whole values.
            lassign $data h t
            set ok [expr {![catch {
                set g {}
                foreach {n v} $res {lappend g $n [normWhole [dict get $h $n] $v]}
                set g
            }] && $g eq [concat {*}[lmap {n v} $t {
                set ty [dict get $h $n]
                list $n [normWhole $ty [wholeVal $ty [normVal $ty $v]]]
            }]]}]
        }
        tuple {
            # A tuple value.
            lassign $data h t
            set ok [expr {![catch {list [normHeading [lindex $res 0]] [normTuple [lindex $res 0] [lindex $res 1]]} g]
                          && $g eq [list [normHeading $h] [normTuple $h $t]]}]
        }
        check {
            # A property the result must have; data is a command prefix.
            return [{*}$data $res]
        }
        default {
            error "unknown compare mode $mode"
        }
    }
    if {$ok} {return ""}
    return "expected ($mode) [short $data]\n  got: [short $res]"
}

# ---------------------------------------------------------------------------------------------
# The model of each operator. Relation-valued ones return the model relation; the others
# return {mode data} for compareValue. An expected library error is raised with its errorCode.

namespace eval ::diff::m {
    namespace path ::diff
}

proc ::diff::kerr {cmd sub code detail} {
    return -code error -errorcode [list KEM $cmd $sub $code $detail] "$code $detail"
}

proc ::diff::m::err {sub code detail} {
    kerr relation $sub $code $detail
}

# The variables of an expression: the tuple's attributes, plus extra name-value pairs.
proc ::diff::evalWith {__vars __expr} {
    dict with __vars {}
    expr $__expr
}

proc ::diff::m::checkHeadings {sub rels {detail heading}} {
    set h [lindex $rels 0 0]
    foreach r [lrange $rels 1 end] {
        if {![sameHeading $h [lindex $r 0]]} {
            err $sub HEADING_NOT_EQUAL [expr {$detail eq "heading" ? [list @heading [lindex $r 0]] : [list @rel $r]}]
        }
    }
}

proc ::diff::m::union {args} {
    checkHeadings union $args
    set h [lindex $args 0 0]
    set seen {}
    set out {}
    foreach r $args {
        lassign $r rh rb
        foreach t $rb {
            set k [canonTuple $rh $t]
            if {[dict exists $seen $k]} continue
            dict set seen $k 1
            lappend out [conformTuple $h $t]
        }
    }
    list $h $out
}

proc ::diff::m::intersect {args} {
    checkHeadings intersect $args
    lassign [lindex $args 0] h out
    foreach r [lrange $args 1 end] {
        set keys [keySet $r]
        set out [lmap t $out {if {[dict exists $keys [canonTuple $h $t]]} {set t} else continue}]
    }
    list $h $out
}

proc ::diff::m::minus {r1 r2} {
    checkHeadings minus [list $r1 $r2]
    lassign $r1 h b
    set keys [keySet $r2]
    list $h [lmap t $b {if {[dict exists $keys [canonTuple $h $t]]} continue; set t}]
}

proc ::diff::m::is {r1 op r2} {
    checkHeadings is [list $r1 $r2] rel
    set k1 [keySet $r1]
    set k2 [keySet $r2]
    set sub [expr {[llength [dict keys $k1]] == [llength [lmap k [dict keys $k1] {if {[dict exists $k2 $k]} {set k} else continue}]]}]
    set sup [expr {[llength [dict keys $k2]] == [llength [lmap k [dict keys $k2] {if {[dict exists $k1 $k]} {set k} else continue}]]}]
    set n1 [dict size $k1]
    set n2 [dict size $k2]
    set word [dict get {
        equal equal == equal eq equal = equal
        notequal notequal != notequal n notequal ! notequal
        subsetof subsetof <= subsetof sub subsetof
        propersubsetof propersubsetof < propersubsetof propersub propersubsetof
        supersetof supersetof >= supersetof sup supersetof
        propersupersetof propersupersetof > propersupersetof propersup propersupersetof
    } $op]
    set r [switch -- $word {
        equal {expr {$sub && $sup}}
        notequal {expr {!($sub && $sup)}}
        subsetof {set sub}
        propersubsetof {expr {$sub && $n2 > $n1}}
        supersetof {set sup}
        propersupersetof {expr {$sup && $n1 > $n2}}
    }]
    list str $r
}

proc ::diff::m::times {args} {
    lassign [lindex $args 0] h b
    foreach r [lrange $args 1 end] {
        lassign $r rh rb
        foreach {n t} $rh {
            if {[dict exists $h $n]} {err times DUPLICATE_ATTR [list @rel $r]}
        }
        set nb {}
        foreach t1 $b {
            foreach t2 $rb {lappend nb [concat $t1 $t2]}
        }
        set h [concat $h $rh]
        set b $nb
    }
    list $h $b
}

# The join family's words: the first relation, then {relation hasUsing pairs} per step.
proc ::diff::m::joinSteps {words} {
    set out {}
    set i 1
    while {$i < [llength $words]} {
        set r [lindex $words $i]
        incr i
        if {[lindex $words $i] eq "-using"} {
            lappend out $r 1 [lindex $words $i+1]
            incr i 2
        } else {
            lappend out $r 0 {}
        }
    }
    return $out
}

# The join attribute pairs of a step: common names of equal types, or the -using list.
proc ::diff::m::joinPairs {sub h1 h2 hasUsing pairs} {
    if {!$hasUsing} {
        set out {}
        foreach {n t} $h1 {
            if {[dict exists $h2 $n] && [sameType $t [dict get $h2 $n]]} {
                lappend out $n $n
            }
        }
        return $out
    }
    if {[llength $pairs] % 2} {err $sub BAD_PAIRS_LIST $pairs}
    set left {}
    set right {}
    foreach {a b} $pairs {
        if {![dict exists $h1 $a]} {err $sub UNKNOWN_ATTR $a}
        if {![dict exists $h2 $b]} {err $sub UNKNOWN_ATTR $b}
        if {$a in $left} {err $sub DUPLICATE_ATTR $a}
        if {$b in $right} {err $sub DUPLICATE_ATTR $b}
        if {![sameType [dict get $h1 $a] [dict get $h2 $b]]} {err $sub TYPE_MISMATCH $a}
        lappend left $a
        lappend right $b
    }
    return $pairs
}

# The key of a tuple on one side of the join pairs (side 0 left, 1 right).
proc ::diff::m::sideKey {h t pairs side} {
    set key {}
    foreach {a b} $pairs {
        set n [expr {$side ? $b : $a}]
        lappend key [canonVal [dict get $h $n] [dict get $t $n]]
    }
    return $key
}

# Keeps of the name-value list t the attributes not in drop.
proc ::diff::without {t drop} {
    set out {}
    foreach {n v} $t {
        if {$n ni $drop} {lappend out $n $v}
    }
    return $out
}

proc ::diff::m::rjoin {args} {
    lassign [lindex $args 0] h b
    foreach {r hasUsing pairs} [joinSteps $args] {
        lassign $r h2 b2
        set pairs [joinPairs join $h $h2 $hasUsing $pairs]
        set drop [lmap {x y} $pairs {set y}]
        set nh $h
        foreach {n t} [without $h2 $drop] {
            if {[dict exists $nh $n]} {err join DUPLICATE_ATTR $n}
            lappend nh $n $t
        }
        set nb {}
        foreach t1 $b {
            set k1 [sideKey $h $t1 $pairs 0]
            foreach t2 $b2 {
                if {[sideKey $h2 $t2 $pairs 1] eq $k1} {
                    lappend nb [concat $t1 [without $t2 $drop]]
                }
            }
        }
        set h $nh
        set b $nb
    }
    list $h $b
}

proc ::diff::m::compose {args} {
    lassign [lindex $args 0] h b
    foreach {r hasUsing pairs} [joinSteps $args] {
        lassign $r h2 b2
        set pairs [joinPairs compose $h $h2 $hasUsing $pairs]
        set dropL [lmap {x y} $pairs {set x}]
        set dropR [lmap {x y} $pairs {set y}]
        set nh [without $h $dropL]
        foreach {n t} [without $h2 $dropR] {
            if {[dict exists $nh $n]} {err compose DUPLICATE_ATTR $n}
            lappend nh $n $t
        }
        set nb {}
        foreach t1 $b {
            set k1 [sideKey $h $t1 $pairs 0]
            foreach t2 $b2 {
                if {[sideKey $h2 $t2 $pairs 1] eq $k1} {
                    lappend nb [concat [without $t1 $dropL] [without $t2 $dropR]]
                }
            }
        }
        set h $nh
        set b [distinct $nh $nb]
    }
    list $h $b
}

proc ::diff::m::semijoin {args} {
    lassign [lindex $args 0] h b
    foreach {r hasUsing pairs} [joinSteps $args] {
        lassign $r h2 b2
        set pairs [joinPairs semijoin $h $h2 $hasUsing $pairs]
        set k2 [lmap t2 $b2 {sideKey $h2 $t2 $pairs 1}]
        set taken {}
        set out {}
        foreach t1 $b {
            set k1 [sideKey $h $t1 $pairs 0]
            set i 0
            foreach t2 $b2 k $k2 {
                if {$k eq $k1 && ![dict exists $taken $i]} {
                    dict set taken $i 1
                    lappend out $t2
                }
                incr i
            }
        }
        set h $h2
        set b $out
    }
    list $h $b
}

proc ::diff::m::semiminus {args} {
    lassign [lindex $args 0] h b
    foreach {r hasUsing pairs} [joinSteps $args] {
        lassign $r h2 b2
        set pairs [joinPairs semiminus $h $h2 $hasUsing $pairs]
        set k1 {}
        foreach t1 $b {dict set k1 [sideKey $h $t1 $pairs 0] 1}
        set h $h2
        set b [lmap t2 $b2 {if {[dict exists $k1 [sideKey $h2 $t2 $pairs 1]]} continue; set t2}]
    }
    list $h $b
}

proc ::diff::m::divide {dividend divisor mediator} {
    lassign $dividend hd bd
    lassign $divisor hs bs
    lassign $mediator hm bm
    foreach {n t} $hs {
        if {[dict exists $hd $n]} {err divide NOT_DISJOINT {while computing quotient}}
    }
    if {![sameHeading $hm [concat $hd $hs]]} {err divide NOT_UNION {while computing quotient}}
    set keys [keySet $mediator]
    list $hd [lmap t1 $bd {
        set all 1
        foreach t2 $bs {
            if {![dict exists $keys [canonTuple $hm [concat $t1 $t2]]]} {
                set all 0
                break
            }
        }
        if {!$all} continue
        set t1
    }]
}

proc ::diff::m::project {r args} {
    lassign $r h b
    set names {}
    foreach a $args {
        if {![dict exists $h $a]} {kerr {unknown command} NONE UNKNOWN_ATTR $a}
        if {$a ni $names} {lappend names $a}
    }
    set nh [concat {*}[lmap a $names {list $a [dict get $h $a]}]]
    list $nh [distinct $nh [lmap t $b {
        concat {*}[lmap a $names {list $a [dict get $t $a]}]
    }]]
}

proc ::diff::m::eliminate {r args} {
    lassign $r h b
    foreach a $args {
        if {![dict exists $h $a]} {kerr {unknown command} NONE UNKNOWN_ATTR $a}
    }
    project $r {*}[lmap {n t} $h {if {$n in $args} continue; set n}]
}

proc ::diff::m::rrename {r args} {
    if {[llength $args] % 2} {
        err rename BAD_PAIRS_LIST {oldname / newname arguments must be given in pairs}
    }
    lassign $r h b
    set names [dict keys $h]
    foreach {old new} $args {
        set i [lsearch -exact $names $old]
        if {$i < 0} {err rename UNKNOWN_ATTR $old}
        if {$new in $names} {err rename DUPLICATE_ATTR $new}
        lset names $i $new
    }
    set nh [concat {*}[lmap n $names {o t} $h {list $n $t}]]
    list $nh [lmap t $b {concat {*}[lmap n $names {o v} $t {list $n $v}]}]
}

proc ::diff::m::restrict {r e} {
    lassign $r h b
    list $h [lmap t $b {if {[evalWith $t $e]} {set t} else continue}]
}

# Checks a computed value against its type: the value in its type's attribute order.
proc ::diff::m::computed {sub type v} {
    if {![validVal $type $v]} {err $sub BAD_VALUE $v}
    conformVal $type $v
}

# New attributes: triples of name, type and model expression.
proc ::diff::m::newAttrs {sub h triples} {
    set names [dict keys $h]
    set nh $h
    foreach {n type e} $triples {
        if {$n in $names} {err $sub DUPLICATE_ATTR $n}
        lappend names $n
        lappend nh $n $type
    }
    return $nh
}

proc ::diff::m::extend {r triples} {
    lassign $r h b
    set nh [newAttrs extend $h $triples]
    list $nh [lmap t $b {
        set x $t
        foreach {n type e} $triples {
            lappend x $n [computed extend $type [evalWith [concat $t [list __t $t __h $h]] $e]]
        }
        set x
    }]
}

# One summary tuple: tuple p, then the triples evaluated over group g on heading h.
proc ::diff::m::summary {sub p h g triples} {
    set x $p
    foreach {n type e} $triples {
        lappend x $n [computed $sub $type [evalWith [list __g $g __h $h] $e]]
    }
    return $x
}

proc ::diff::m::group0 {h b ph p} {
    set key [canonTuple $ph $p]
    lmap t $b {
        if {[canonTuple $ph [concat {*}[lmap {n ty} $ph {list $n [dict get $t $n]}]]] ne $key} continue
        set t
    }
}

proc ::diff::m::summarize {r per triples} {
    lassign $r h b
    lassign $per ph pb
    foreach {n t} $ph {
        if {![dict exists $h $n] || ![sameType $t [dict get $h $n]]} {
            err summarize NOT_A_PROJECTION [list @rel $per]
        }
    }
    set nh [newAttrs summarize $ph $triples]
    list $nh [lmap p $pb {summary summarize $p $h [group0 $h $b $ph $p] $triples}]
}

proc ::diff::m::summarizeby {r attrs triples} {
    lassign $r h b
    set seen {}
    foreach a $attrs {
        if {![dict exists $h $a]} {err summarizeby UNKNOWN_ATTR $a}
        if {$a in $seen} {err summarizeby DUPLICATE_ATTR $a}
        lappend seen $a
    }
    set per [project $r {*}$attrs]
    lassign $per ph pb
    if {![llength $attrs]} {
        set pb [expr {[llength $b] ? {{}} : {}}]
    }
    set nh [newAttrs summarizeby $ph $triples]
    list $nh [lmap p $pb {summary summarizeby $p $h [group0 $h $b $ph $p] $triples}]
}

proc ::diff::m::group {r new args} {
    lassign $r h b
    foreach a $args {
        if {![dict exists $h $a]} {err group UNKNOWN_ATTR $a}
    }
    set gh {}
    set kh {}
    foreach {n t} $h {
        if {$n in $args} {lappend gh $n $t} else {lappend kh $n $t}
    }
    if {![llength $kh]} {err group TOO_MANY_ATTRS {attempt to group all attributes in the relation}}
    if {[dict exists $kh $new]} {err group DUPLICATE_ATTR $new}
    set kept {}
    set groups {}
    foreach t $b {
        set kt [concat {*}[lmap {n ty} $kh {list $n [dict get $t $n]}]]
        set k [canonTuple $kh $kt]
        if {![dict exists $kept $k]} {
            dict set kept $k $kt
            dict set groups $k {}
        }
        dict lappend groups $k [concat {*}[lmap {n ty} $gh {list $n [dict get $t $n]}]]
    }
    list [concat $kh [list $new [list Relation $gh]]] \
        [lmap k [dict keys $kept] {concat [dict get $kept $k] [list $new [dict get $groups $k]]}]
}

proc ::diff::m::ungroup {r attr} {
    lassign $r h b
    if {![dict exists $h $attr]} {err ungroup UNKNOWN_ATTR $attr}
    set type [dict get $h $attr]
    if {![nested $type] || [lindex $type 0] ne "Relation"} {err ungroup NOT_A_RELATION $attr}
    set nh [without $h [list $attr]]
    foreach {n t} [lindex $type 1] {
        if {[dict exists $nh $n]} {err ungroup DUPLICATE_ATTR {while ungrouping relation}}
        lappend nh $n $t
    }
    list $nh [distinct $nh [concat {*}[lmap t $b {
        set kt [without $t [list $attr]]
        lmap g [dict get $t $attr] {concat $kt $g}
    }]]]
}

proc ::diff::m::wrap {r new args} {
    lassign $r h b
    set seen {}
    foreach a $args {
        if {![dict exists $h $a]} {err wrap UNKNOWN_ATTR $a}
        if {$a in $seen} {err wrap DUPLICATE_ATTR $a}
        lappend seen $a
    }
    set kh [without $h $args]
    if {[dict exists $kh $new]} {err wrap DUPLICATE_ATTR $new}
    set th [concat {*}[lmap a $args {list $a [dict get $h $a]}]]
    list [concat $kh [list $new [list Tuple $th]]] [lmap t $b {
        concat [without $t $args] [list $new [concat {*}[lmap a $args {list $a [dict get $t $a]}]]]
    }]
}

proc ::diff::m::unwrap {r attr} {
    lassign $r h b
    if {![dict exists $h $attr]} {err unwrap UNKNOWN_ATTR $attr}
    set type [dict get $h $attr]
    if {![nested $type] || [lindex $type 0] ne "Tuple"} {err unwrap NOT_A_TUPLE $attr}
    set nh [without $h [list $attr]]
    foreach {n t} [lindex $type 1] {
        if {[dict exists $nh $n]} {err unwrap DUPLICATE_ATTR {while unwrapping tuple}}
        lappend nh $n $t
    }
    list $nh [lmap t $b {concat [without $t [list $attr]] [dict get $t $attr]}]
}

# The sort order of two values of a scalar type: -1, 0 or 1.
proc ::diff::sortCmp {type a b} {
    if {$a eq "" || $b eq ""} {
        return [expr {($a ne "") - ($b ne "")}]
    }
    switch -- $type {
        int - long - wideInt - bignum - double - boolean {
            set x [canonVal $type $a]
            set y [canonVal $type $b]
            return [expr {$x < $y ? -1 : $x > $y ? 1 : 0}]
        }
        default {return [string compare $a $b]}
    }
}

# The sort order of two tuples on the attributes named.
proc ::diff::tupleCmp {h attrs t1 t2} {
    foreach a $attrs {
        set c [sortCmp [dict get $h $a] [dict get $t1 $a] [dict get $t2 $a]]
        if {$c} {return $c}
    }
    return 0
}

proc ::diff::m::rank {r args} {
    set dir -ascending
    if {[llength $args] == 3} {
        set args [lassign $args dir]
    }
    lassign $args attr new
    lassign $r h b
    if {![dict exists $h $attr]} {err rank UNKNOWN_ATTR $attr}
    if {[nested [dict get $h $attr]]} {err rank BAD_RANK_TYPE $attr}
    if {[dict exists $h $new]} {err rank DUPLICATE_ATTR $new}
    set sign [expr {[string match -d* $dir] ? 1 : -1}]
    set type [dict get $h $attr]
    list [concat $h [list $new int]] [lmap t $b {
        set n 1
        foreach u $b {
            if {[sortCmp $type [dict get $u $attr] [dict get $t $attr]] == $sign} {incr n}
        }
        concat $t [list $new $n]
    }]
}

# Checks of the attribute list of tag and foreach.
proc ::diff::m::sortAttrs {sub h attrs {sorted 1}} {
    foreach a $attrs {
        if {![dict exists $h $a]} {kerr {unknown command} NONE UNKNOWN_ATTR $a}
    }
    if {!$sorted} return
    foreach a $attrs {
        if {[nested [dict get $h $a]]} {err $sub BAD_RANK_TYPE $a}
    }
}

# tag: exact for storage order; with a sort, a check of the result (ties may come in any order).
proc ::diff::m::tag {r new args} {
    lassign $r h b
    set sort {}
    set dir {}
    set within {}
    foreach {opt list} $args {
        if {$opt eq "-within"} {set within $list} else {set dir $opt; set sort $list}
    }
    if {[dict exists $h $new]} {err tag DUPLICATE_ATTR $new}
    sortAttrs tag $h $sort
    sortAttrs tag $h $within 0
    set nh [concat $h [list $new int]]
    if {[llength $sort]} {
        return [list check [list ::diff::checkTagged $r $new $dir $sort $within]]
    }
    list rel [list $nh [tagNumbers $h $b $within $new]]
}

proc ::diff::tagNumbers {h b within new} {
    set wh [concat {*}[lmap a $within {list $a [dict get $h $a]}]]
    set next {}
    lmap t $b {
        set k [canonTuple $wh $t]
        if {![dict exists $next $k]} {dict set next $k 0}
        set x [concat $t [list $new [dict get $next $k]]]
        dict incr next $k
        set x
    }
}

# A tag result, sorted: the input's tuples, each once, in sort order, numbered within.
proc ::diff::checkTagged {r new dir sort within res} {
    lassign $r h b
    set nh [concat $h [list $new int]]
    if {[catch {normRel [string range $res 0 end]} got]} {return "result does not read: [short $res]"}
    if {[lindex $got 0] ne [normHeading $nh]} {return "tag heading: [short $res]"}
    set body [lmap t [lindex $got 1] {conformTuple $nh $t}]
    set plain [lmap t $body {without $t [list $new]}]
    if {[lsort [lmap t $plain {normTuple $h $t}]] ne [lsort [lmap t $b {normTuple $h $t}]]} {
        return "tag result does not hold the input's tuples: [short $res]"
    }
    set bad [expr {[string match -d* $dir] ? -1 : 1}]
    foreach t1 [lrange $plain 0 end-1] t2 [lrange $plain 1 end] {
        if {[tupleCmp $h $sort $t1 $t2] == $bad} {
            return "tag result out of $dir order at \"$t1\" \"$t2\": [short $res]"
        }
    }
    set want [tagNumbers $h $plain $within $new]
    if {[lmap t $want {normTuple $nh $t}] ne [lmap t $body {normTuple $nh $t}]} {
        return "tag numbers wrong: [short $res]"
    }
    return ""
}

proc ::diff::m::tclose {r} {
    lassign $r h b
    if {[llength $h] != 4} {err tclose DEGREE_TWO [list @rel $r]}
    lassign $h f ft tn tt
    if {![sameType $ft $tt]} {err tclose TYPE_MISMATCH [list @rel $r]}
    # Nodes by text, numbered in order of first appearance.
    set number {}
    set next {}
    foreach t $b {
        foreach v [list [dict get $t $f] [dict get $t $tn]] {
            if {![dict exists $number $v]} {dict set number $v [dict size $number]}
        }
        dict lappend next [dict get $t $f] [dict get $t $tn]
    }
    set pairs {}
    dict for {x i} $number {
        set seen {}
        set todo {}
        if {[dict exists $next $x]} {set todo [dict get $next $x]}
        while {[llength $todo]} {
            set todo [lassign $todo y]
            if {[dict exists $seen $y]} continue
            dict set seen $y 1
            if {[dict exists $next $y]} {lappend todo {*}[dict get $next $y]}
        }
        foreach y [dict keys $seen] {
            lappend pairs [list $i [dict get $number $y] $x $y]
        }
    }
    set pairs [lsort -integer -index 0 [lsort -integer -index 1 $pairs]]
    list $h [distinct $h [lmap p $pairs {list $f [lindex $p 2] $tn [lindex $p 3]}]]
}

proc ::diff::m::emptyof {r} {list [lindex $r 0] {}}
proc ::diff::m::cardinality {r} {list str [llength [lindex $r 1]]}
proc ::diff::m::degree {r} {list str [expr {[llength [lindex $r 0]] / 2}]}
proc ::diff::m::isempty {r} {list str [expr {[llength [lindex $r 1]] == 0}]}
proc ::diff::m::isnotempty {r} {list str [expr {[llength [lindex $r 1]] != 0}]}
proc ::diff::m::attributes {r} {list list [dict keys [lindex $r 0]]}
proc ::diff::m::heading {r} {list heading [lindex $r 0]}
proc ::diff::m::body {r} {list body $r}

proc ::diff::m::rlist {r {attr {}}} {
    lassign $r h b
    if {$attr eq ""} {
        if {[llength $h] != 2} {err list DEGREE_ONE [::list @rel $r]}
        set attr [lindex $h 0]
    }
    if {![dict exists $h $attr]} {err list UNKNOWN_ATTR $attr}
    ::list values [::list [dict get $h $attr] [lmap t $b {dict get $t $attr}]]
}

proc ::diff::m::rdict {r key value} {
    lassign $r h b
    foreach a [::list $key $value] {
        if {![::dict exists $h $a]} {err dict UNKNOWN_ATTR $a}
    }
    set d {}
    foreach t $b {::dict set d [::dict get $t $key] [::dict get $t $value]}
    ::list list $d
}

proc ::diff::m::rarray {r key value} {
    lassign $r h b
    foreach a [::list $key $value] {
        if {![::dict exists $h $a]} {err array UNKNOWN_ATTR $a}
    }
    set d {}
    foreach t $b {::dict set d [::dict get $t $key] [::dict get $t $value]}
    ::list list [lsort -stride 2 -index 0 $d]
}

proc ::diff::m::single {sub r} {
    if {[llength [lindex $r 1]] != 1} {err $sub CARDINALITY_ONE [::list @rel $r]}
}

proc ::diff::m::extract {r args} {
    single extract $r
    lassign $r h b
    set t [lindex $b 0]
    foreach a $args {
        if {![::dict exists $h $a]} {err extract UNKNOWN_ATTR $a}
    }
    if {[llength $args] == 1} {
        return [::list whole [::list [::dict get $h $args] [::dict get $t $args]]]
    }
    ::list wholes [lmap a $args {::list [::dict get $h $a] [::dict get $t $a]}]
}

proc ::diff::m::rtuple {r} {
    single tuple $r
    ::list tuple [::list [lindex $r 0] [lindex $r 1 0]]
}

# foreach: the body of each visited tuple; with a sort, a check of the order.
proc ::diff::m::rforeach {r args} {
    lassign $r h b
    set dir -ascending
    set attrs {}
    if {[llength $args] == 2} {
        lassign $args dir attrs
    } elseif {[llength $args] == 1} {
        set attrs [lindex $args 0]
    }
    sortAttrs foreach $h $attrs
    if {[llength $attrs]} {
        return [::list check [::list ::diff::checkVisits $r $dir $attrs]]
    }
    ::list bodies [::list $h [lmap t $b {::list $t}]]
}

proc ::diff::checkVisits {r dir attrs res} {
    lassign $r h b
    if {[catch {lmap x $res {
        if {[llength $x] != 1} {error "not one tuple"}
        conformTuple $h [lindex $x 0]
    }} visits]} {
        return "foreach visits do not read: [short $res]"
    }
    if {[lsort [lmap t $visits {normTuple $h $t}]] ne [lsort [lmap t $b {normTuple $h $t}]]} {
        return "foreach did not visit each tuple once: [short $res]"
    }
    set bad [expr {[string match -d* $dir] ? -1 : 1}]
    foreach t1 [lrange $visits 0 end-1] t2 [lrange $visits 1 end] {
        if {[tupleCmp $h $attrs $t1 $t2] == $bad} {
            return "foreach visits out of $dir order at \"$t1\" \"$t2\""
        }
    }
    return ""
}

# insert, create and table: words read as tuples, a duplicate fails with the word.
proc ::diff::m::addWords {sub h b words {table 0}} {
    set seen [keySet [::list $h $b]]
    ::foreach w $words {
        if {$table} {
            if {[llength $w] != [llength $h] / 2} {err $sub WRONG_NUM_ATTRS $w}
            set t [concat {*}[lmap {n ty} $h v $w {::list $n $v}]]
        } else {
            set t $w
            if {[llength $t] != [llength $h]} {err $sub WRONG_NUM_ATTRS $w}
            ::foreach {n v} $t {
                if {![::dict exists $h $n]} {err $sub UNKNOWN_ATTR $n}
            }
        }
        set t [conformTuple $h $t]
        ::foreach {n ty} $h {
            if {![validVal $ty [::dict get $t $n]]} {err $sub BAD_VALUE [::dict get $t $n]}
        }
        set k [canonTuple $h $t]
        if {[::dict exists $seen $k]} {err $sub DUPLICATE_TUPLE $w}
        ::dict set seen $k 1
        lappend b $t
    }
    ::list $h $b
}

proc ::diff::m::insert {r args} {addWords insert {*}$r $args}
proc ::diff::m::create {h args} {addWords create $h {} $args}
proc ::diff::m::table {h args} {addWords table $h {} $args 1}

# update: tuples for which the expression holds get attribute attr set to value.
proc ::diff::m::rupdate {r e attr value} {
    lassign $r h b
    set seen {}
    set out {}
    ::foreach t $b {
        if {[evalWith $t $e]} {
            ::dict set t $attr $value
        }
        set k [canonTuple $h $t]
        if {[::dict exists $seen $k]} {err update DUPLICATE_TUPLE [::list @tuple $h $t]}
        ::dict set seen $k 1
        lappend out $t
    }
    ::list $h $out
}

# ---------------------------------------------------------------------------------------------
# The model of the tuple command, on a tuple {heading values}.

namespace eval ::diff::t {
    namespace path ::diff
}

proc ::diff::t::err {sub code detail} {
    kerr tuple $sub $code $detail
}

proc ::diff::t::tuple {h t} {
    ::list tuple [::list $h $t]
}

proc ::diff::t::get {tv} {
    ::list nvlist $tv
}

proc ::diff::t::extract {tv args} {
    lassign $tv h t
    ::foreach a $args {
        if {![dict exists $h $a]} {err extract UNKNOWN_ATTR $a}
    }
    if {[llength $args] == 1} {
        ::list whole [::list [dict get $h $args] [dict get $t $args]]
    } else {
        ::list wholes [lmap a $args {::list [dict get $h $a] [dict get $t $a]}]
    }
}

proc ::diff::t::project {tv args} {
    lassign $tv h t
    set names {}
    ::foreach a $args {
        if {![dict exists $h $a]} {err project UNKNOWN_ATTR $a}
        if {$a ni $names} {lappend names $a}
    }
    tuple [concat {*}[lmap a $names {::list $a [dict get $h $a]}]] \
        [concat {*}[lmap a $names {::list $a [dict get $t $a]}]]
}

proc ::diff::t::eliminate {tv args} {
    lassign $tv h t
    ::foreach a $args {
        if {![dict exists $h $a]} {err eliminate UNKNOWN_ATTR $a}
    }
    tuple [without $h $args] [without $t $args]
}

proc ::diff::t::rename {tv args} {
    if {[llength $args] % 2} {err rename BAD_PAIRS_LIST {for oldname / newname arguments}}
    lassign $tv h t
    set names [dict keys $h]
    ::foreach {old new} $args {
        set i [lsearch -exact $names $old]
        if {$i < 0} {err rename UNKNOWN_ATTR $old}
        if {$new in $names} {err rename DUPLICATE_ATTR $new}
        lset names $i $new
    }
    tuple [concat {*}[lmap n $names {o ty} $h {::list $n $ty}]] \
        [concat {*}[lmap n $names {o v} $t {::list $n $v}]]
}

proc ::diff::t::wrap {tv new args} {
    lassign $tv h t
    set seen {}
    ::foreach a $args {
        if {![dict exists $h $a]} {err wrap UNKNOWN_ATTR $a}
        if {$a in $seen} {err wrap DUPLICATE_ATTR $a}
        lappend seen $a
    }
    set kh [without $h $args]
    if {[dict exists $kh $new]} {err wrap DUPLICATE_ATTR $new}
    tuple [concat $kh [::list $new [::list Tuple [concat {*}[lmap a $args {::list $a [dict get $h $a]}]]]]] \
        [concat [without $t $args] [::list $new [concat {*}[lmap a $args {::list $a [dict get $t $a]}]]]]
}

proc ::diff::t::unwrap {tv attr} {
    lassign $tv h t
    if {![dict exists $h $attr]} {err unwrap UNKNOWN_ATTR $attr}
    set type [dict get $h $attr]
    if {![nested $type] || [lindex $type 0] ne "Tuple"} {err unwrap NOT_A_TUPLE $attr}
    ::foreach {n ty} [lindex $type 1] {
        if {[dict exists $h $n] && $n ne $attr} {err unwrap DUPLICATE_ATTR {while unwrapping tuple}}
    }
    # The nested attributes take the place of the unwrapped one.
    set nh {}
    set nt {}
    ::foreach {n ty} $h {
        if {$n eq $attr} {
            lappend nh {*}[lindex $type 1]
            lappend nt {*}[dict get $t $n]
        } else {
            lappend nh $n $ty
            lappend nt $n [dict get $t $n]
        }
    }
    tuple $nh $nt
}

proc ::diff::t::equal {tv1 tv2} {
    lassign $tv1 h1 t1
    lassign $tv2 h2 t2
    ::list str [expr {[sameHeading $h1 $h2] && [canonTuple $h1 $t1] eq [canonTuple $h2 $t2]}]
}

proc ::diff::t::relation {tv} {
    ::list rel [::list [lindex $tv 0] [::list [lindex $tv 1]]]
}

# ---------------------------------------------------------------------------------------------
# Generating steps

# The model procedures whose names differ from the subcommand's.
set ::diff::modelName {list rlist dict rdict array rarray foreach rforeach join rjoin tuple rtuple
    rename rrename update rupdate}

# A step of relation subcommand sub with the same words for the library and the model.
proc ::diff::relOp {sub mode args} {
    variable modelName
    set m [expr {[dict exists $modelName $sub] ? [dict get $modelName $sub] : $sub}]
    opStep $sub [concat [L relation $sub] $args] [concat [L ::diff::m::$m] $args] $mode
}

# Adds a step and runs it; a mismatch stops the round.
proc ::diff::exec {step} {
    variable steps
    variable pool
    variable lib
    variable mod
    variable counts
    variable maxCard
    set id [newId]
    dict set steps $id $step
    dict incr counts [dict get $step name]
    set msg [runStep $id]
    if {$msg ne ""} {
        return -code error -errorcode [list DIFF MISMATCH $id] $msg
    }
    if {[info exists lib($id)] && [llength [lindex $mod($id) 1]] <= $maxCard
            && [llength [lindex $mod($id) 0]] <= 14} {
        lappend pool $id
        if {[llength $pool] > 24} {
            set pool [lreplace $pool [set i [rnd 12]] $i]
        }
    }
    return $id
}

proc ::diff::M {id} {set ::diff::mod($id)}
proc ::diff::Hd {id} {lindex $::diff::mod($id) 0}
proc ::diff::Bd {id} {lindex $::diff::mod($id) 1}

# A random pool member for which the script (on heading h and body b) is true, or "".
proc ::diff::pickRel {{cond 1}} {
    variable pool
    set ids [lmap id $pool {
        lassign [M $id] h b
        if {![expr $cond]} continue
        set id
    }]
    pick $ids
}

proc ::diff::scalarAttrs {h} {
    lmap {n t} $h {if {[nested $t]} continue; set n}
}

proc ::diff::attrsOf {h kind} {
    lmap {n t} $h {if {[nested $t] && [lindex $t 0] eq $kind} {set n} else continue}
}

# A name for a new attribute, not in the list avoid.
proc ::diff::freshName {avoid} {
    variable names
    set free [lmap n [concat $names {N1 N2 N3 N4 N5 N6}] {if {$n in $avoid} continue; set n}]
    pick [lrange $free 0 end-[expr {[llength $free] > 3 ? 2 : 0}]]
}

# A heading unequal to h: a type changed (perhaps deep inside a nested type), an attribute
# renamed, dropped or added.
proc ::diff::otherHeading {h} {
    set names [dict keys $h]
    if {![llength $names]} {
        return [list [freshName {}] int]
    }
    set n [pick $names]
    switch [rnd 4] {
        0 {
            dict set h $n [otherType [dict get $h $n]]
            return $h
        }
        1 {return [concat [without $h [list $n]] [list [freshName $names] [dict get $h $n]]]}
        2 {
            if {[llength $names] > 1} {return [without $h [list $n]]}
            return [concat $h [list [freshName $names] int]]
        }
        default {return [concat $h [list [freshName $names] string]]}
    }
}

proc ::diff::otherType {type} {
    if {![nested $type]} {
        return [pick [lmap x {int string double list boolean} {if {$x eq $type} continue; set x}]]
    }
    lassign $type kind h
    if {[llength $h] && [chance 0.7]} {
        return [list $kind [otherHeading $h]]
    }
    list [expr {$kind eq "Tuple" ? "Relation" : "Tuple"}] $h
}

# An operand with the heading of relation id: the relation itself or another pool member of
# an equal heading, or a new relation on the heading in another order, sharing some tuples.
# Now and then one of another heading.
proc ::diff::sameHeadingOperand {id {sub {}}} {
    variable pool
    variable generate
    lassign [M $id] h b
    set which [expr {$sub eq "union" ? [foreignOrder holding] : "all"}]
    if {[chance 0.06]} {
        set oh [otherHeading $h]
        return [root $oh [genBody $oh 3]]
    }
    if {[chance 0.3]} {
        set ids [lmap x $pool {
            if {![sameHeading [Hd $x] $h]} continue
            set x
        }]
        if {$which ne "all"} {
            # Nested headings must be written in the same order.
            set ids [lmap x $ids {if {[nestedOrders [Hd $x]] eq [nestedOrders $h]} {set x} else continue}]
        }
        if {[llength $ids]} {return [pick $ids]}
    }
    root [permuteHeading $h $which] [distinct $h [concat [shuffle [some $b 0.6]] [genBody $h 3]]]
}

# The nested types of a heading by attribute name, with their headings as written.
proc ::diff::nestedOrders {h} {
    lsort -index 0 [lmap {n t} $h {if {[nested $t]} {list $n $t} else continue}]
}

# A relation to join with relation id: some of its attributes (renamed when using is true),
# plus new ones. Returns {newId pairs}, the pairs of names that match.
proc ::diff::partner {id using} {
    lassign [M $id] h b
    set names [dict keys $h]
    set common [lrange [shuffle $names] 0 [rnd [expr {min(2, [llength $names])}]]]
    if {[chance 0.1]} {set common {}}
    set h2 {}
    set pairs {}
    set taken $names
    foreach n $common {
        set n2 $n
        if {$using} {
            set n2 [freshName $taken]
            lappend taken $n2
        }
        lappend h2 $n2 [permuteType [dict get $h $n]]
        lappend pairs $n $n2
    }
    foreach i [lrange {1 2} 0 [rnd 2]] {
        set n2 [freshName $taken]
        lappend taken $n2
        lappend h2 $n2 [genType]
    }
    set body {}
    foreach i [lrange {1 2 3 4 5} 0 [rnd 5]] {
        set t [genTuple $h2]
        if {[llength $b] && [chance 0.75]} {
            set src [pick $b]
            foreach {a a2} $pairs {dict set t $a2 [dict get $src $a]}
        }
        lappend body $t
    }
    list [root [shufflePairs $h2] [distinct $h2 $body]] $pairs
}

# A predicate over the scalar attributes of heading h: {restrict restrictwith model} forms.
proc ::diff::genPred {h} {
    set p [genPred1 $h]
    switch [rnd 6] {
        0 {set p "($p) || ([genPred1 $h])"}
        1 {set p "!($p)"}
    }
    list [regsub -all {<(\w+)>} $p {[tuple extract $t \1]}] [regsub -all {<(\w+)>} $p {${\1}}] \
        [regsub -all {<(\w+)>} $p {${\1}}]
}

proc ::diff::genPred1 {h} {
    variable domain
    set attrs [scalarAttrs $h]
    if {![llength $attrs]} {
        return [pick {1 0}]
    }
    set a [pick $attrs]
    set type [dict get $h $a]
    switch -- $type {
        int - wideInt - bignum - double {
            set v [lindex [pick [dict get $domain $type]] 0]
            if {$type ne "double" && [chance 0.2]} {
                return "<$a> % [pick {3 -2 7}] [pick {== !=}] [pick {0 1 -1}]"
            }
            return "<$a> [pick {== < != >=}] $v"
        }
        boolean {return "\[string is true -strict <$a>\]"}
        default {
            if {[chance 0.05]} {return "<$a> + 0 > 0"}
            if {[chance 0.5]} {return "\[string length <$a>\] > 1"}
            return "<$a> eq \"[pick {a b 1 01 {x y}}]\""
        }
    }
}

# Triples for extend: lists {name type libExpr modelExpr}.
proc ::diff::genExtend {h} {
    variable generate
    set taken [dict keys $h]
    set out {}
    foreach i [lrange {1 2} 0 [rnd 2]] {
        set n [expr {[chance 0.04] ? [pick $taken] : [freshName $taken]}]
        lappend taken $n
        set s [scalarAttrs $h]
        set a [pick $s]
        set b [pick $s]
        set ints [lmap x $s {if {[dict get $h $x] eq "int"} {set x} else continue}]
        set choices {}
        if {[llength $s]} {
            lappend choices [list int "\[string length <$a>\]"] \
                [list string "\"<$a>/<$b>\""] \
                [list {Tuple {P string}} "\[list P <$a>\]"]
            if {[dict get $generate badNestedValues]} {
                # Two equal tuples when the value of a is "a".
                lappend choices [list {Relation {P string}} "\[list \[list P <$a>\] \[list P a\]\]"]
            } else {
                lappend choices [list {Relation {P string}} "\[list \[list P <$a>\] \[list P <$a>.\]\]"]
            }
        }
        if {[llength $ints]} {
            set c [pick $ints]
            lappend choices [list int "<$c> + 1"] [list double "<$c> * 2.5"] [list boolean "<$c> > 0"] \
                [list wideInt "<$c> * 3 - <$c> % 5"] [list int "(<$c> + 7) / -2"]
        }
        lappend choices [list [list Tuple $h] {$t} {$__t}] [list [list Tuple [permuteHeading $h [foreignOrder]]] {$t} {$__t}] \
            [list int 7] [list string {"[tuple degree $t]"} "[expr {[llength $h] / 2}]"]
        if {[dict get $generate badNestedValues] && [chance 0.3]} {
            lappend choices [list [list Tuple [otherHeading $h]] {$t} {[list $__h $__t]}]
        }
        if {[chance 0.03]} {lappend choices [list int {"many"}]}
        set c [pick $choices]
        lassign $c type e me
        if {$me eq ""} {set me [regsub -all {<(\w+)>} $e {${\1}}]}
        lappend out [list $n $type [regsub -all {<(\w+)>} $e {[tuple extract $t \1]}] $me]
    }
    return $out
}

# Triples for summarize and summarizeby over groups of heading h; avoid holds the names taken.
proc ::diff::genSummaries {h avoid} {
    set out {}
    set s [scalarAttrs $h]
    set ints [lmap x $s {if {[dict get $h $x] in {int wideInt}} {set x} else continue}]
    foreach i [lrange {1 2} 0 [rnd 2]] {
        set n [expr {[chance 0.04] && [llength $avoid] ? [pick $avoid] : [freshName $avoid]}]
        lappend avoid $n
        set choices [list \
            [list int {[relation cardinality $g]} {[llength $__g]}] \
            [list [list Relation $h] {$g} {$__g}] \
            [list [list Relation [permuteHeading $h [foreignOrder]]] {$g} {$__g}] \
            [list {Tuple {N int}} {[list N [relation cardinality $g]]} {[list N [llength $__g]]}]]
        if {[llength $ints]} {
            set x [pick $ints]
            lappend choices [list int "\[tcl::mathop::+ 0 {*}\[relation list \$g $x\]\]" \
                "\[tcl::mathop::+ 0 {*}\[lmap __x \$__g {dict get \$__x $x}\]\]"]
            foreach f {max min} {
                lappend choices [list wideInt "\[tcl::mathfunc::$f {*}\[relation list \$g $x\]\]" \
                    "\[tcl::mathfunc::$f {*}\[lmap __x \$__g {dict get \$__x $x}\]\]"]
            }
        }
        if {[llength $s]} {
            set x [pick $s]
            lappend choices [list string "\[relation list \$g $x\]" "\[lmap __x \$__g {dict get \$__x $x}\]"]
        }
        lappend out [list $n {*}[pick $choices]]
    }
    return $out
}

# The names of the relation's attributes in a random selection and order.
proc ::diff::someAttrs {h p} {
    shuffle [some [dict keys $h] $p]
}

namespace eval ::diff::g {
    namespace path ::diff
}

proc ::diff::g::setop {sub} {
    set a [pickRel]
    set args [list [R $a] [R [sameHeadingOperand $a $sub]]]
    if {$sub ne "minus" && [chance 0.3]} {
        lappend args [R [sameHeadingOperand $a $sub]]
    }
    exec [relOp $sub rel {*}$args]
}

proc ::diff::g::gen-union {} {setop union}
proc ::diff::g::gen-intersect {} {setop intersect}
proc ::diff::g::gen-minus {} {setop minus}

proc ::diff::g::gen-is {} {
    set a [pickRel]
    set op [pick {equal == notequal != subsetof <= propersubsetof < supersetof >= propersupersetof >
        eq n sub sup propersub propersup}]
    exec [relOp is value [R $a] {*}[L $op] [R [sameHeadingOperand $a]]]
}

proc ::diff::g::gen-times {} {
    set a [pickRel {[llength $b] <= 8}]
    if {$a eq ""} return
    lassign [M $a] h b
    if {[chance 0.08]} {
        set h2 [concat [lrange $h 0 1] [genHeading 1 [dict keys $h]]]
    } else {
        set h2 [genHeading [expr {1 + [rnd 2]}] [dict keys $h]]
    }
    set args [list [R $a] [R [root $h2 [genBody $h2 4]]]]
    if {[chance 0.2]} {
        lappend args [R [root {} [expr {[chance 0.7] ? {{}} : {}}]]]
    }
    exec [relOp times rel {*}$args]
}

# join, semijoin, semiminus and compose, natural or -using, with a third relation at times.
proc ::diff::g::joinop {sub} {
    set a [pickRel]
    set using [chance 0.45]
    lassign [partner $a $using] b pairs
    set args [list [R $a] [R $b]]
    if {$using} {
        if {[chance 0.12]} {
            set names [dict keys [Hd $a]]
            switch [rnd 4] {
                0 {set pairs [lrange [concat $pairs [list [pick $names]]] 0 end]}
                1 {set pairs [concat $pairs [list Z [lindex [dict keys [Hd $b]] 0]]]}
                2 {set pairs [concat $pairs [list [lindex $names 0] [lindex [dict keys [Hd $b]] end]]]}
                3 {set pairs [concat [list [pick $names] [pick [dict keys [Hd $b]]]] $pairs]}
            }
        }
        lappend args {*}[L -using $pairs]
    }
    if {[chance 0.2]} {
        lassign [partner $b 0] c -
        lappend args [R $c]
    }
    exec [relOp $sub rel {*}$args]
}

proc ::diff::g::gen-join {} {joinop join}
proc ::diff::g::gen-semijoin {} {joinop semijoin}
proc ::diff::g::gen-semiminus {} {joinop semiminus}
proc ::diff::g::gen-compose {} {joinop compose}

proc ::diff::g::gen-divide {} {
    set r [pickRel {[llength $h] >= 4}]
    if {$r eq ""} return
    lassign [M $r] h b
    set names [shuffle [dict keys $h]]
    set k [expr {1 + [rnd [expr {[llength $names] - 1}]]}]
    set x [lrange $names 0 $k-1]
    set y [lrange $names $k end]
    lassign [m::project [M $r] {*}$x] xh xb
    lassign [m::project [M $r] {*}$y] yh yb
    if {[chance 0.07]} {
        # Divisor sharing an attribute with the dividend.
        lassign [m::project [M $r] {*}$y [lindex $x 0]] yh yb
    }
    set dividend [root [permuteHeading $xh] [distinct $xh [concat [some $xb 0.8] [genBody $xh 1]]]]
    set divisor [root [permuteHeading $yh] [some $yb 0.4]]
    set mediator [expr {[chance 0.07] ? $dividend : $r}]
    exec [relOp divide rel [R $dividend] [R $divisor] [R $mediator]]
}

proc ::diff::g::gen-project {} {
    set r [pickRel]
    set attrs [someAttrs [Hd $r] 0.5]
    if {[llength $attrs] && [chance 0.15]} {lappend attrs [pick $attrs]}
    if {[chance 0.05]} {lappend attrs Z}
    exec [relOp project rel [R $r] {*}[L {*}$attrs]]
}

proc ::diff::g::gen-eliminate {} {
    set r [pickRel]
    set attrs [someAttrs [Hd $r] 0.4]
    if {[chance 0.05]} {lappend attrs Z}
    exec [relOp eliminate rel [R $r] {*}[L {*}$attrs]]
}

proc ::diff::g::gen-rename {} {
    set r [pickRel]
    set names [dict keys [Hd $r]]
    set pairs {}
    set taken $names
    foreach old [lrange [shuffle $names] 0 [rnd 2]] {
        set new [freshName $taken]
        lappend taken $new
        lappend pairs $old $new
        if {[chance 0.2]} {
            set newer [freshName $taken]
            lappend taken $newer
            lappend pairs $new $newer
        }
    }
    if {[llength $names] >= 2 && [chance 0.2]} {
        # Swap two names through a third.
        lassign $names x y
        set tmp [freshName $taken]
        set pairs [list $x $tmp $y $x $tmp $y]
    }
    switch [expr {[chance 0.1] ? [rnd 3] : -1}] {
        0 {lappend pairs Z}
        1 {lappend pairs Z Y}
        2 {lappend pairs [lindex $names 0] [lindex $names end]}
    }
    exec [relOp rename rel [R $r] {*}[L {*}$pairs]]
}

proc ::diff::g::gen-restrict {} {
    set r [pickRel]
    lassign [genPred [Hd $r]] lp - mp
    exec [opStep restrict [concat [L relation restrict] [list [R $r]] [L t $lp]] \
        [concat [L ::diff::m::restrict] [list [R $r]] [L $mp]]]
}

proc ::diff::g::gen-restrictwith {} {
    set r [pickRel]
    lassign [genPred [Hd $r]] - lp mp
    exec [opStep restrictwith [concat [L relation restrictwith] [list [R $r]] [L $lp]] \
        [concat [L ::diff::m::restrict] [list [R $r]] [L $mp]]]
}

proc ::diff::g::gen-extend {} {
    set r [pickRel]
    set triples [genExtend [Hd $r]]
    set lt [concat {*}[lmap x $triples {lrange $x 0 2}]]
    set mt [concat {*}[lmap x $triples {list [lindex $x 0] [lindex $x 1] [lindex $x 3]}]]
    exec [opStep extend [concat [L relation extend] [list [R $r]] [L t {*}$lt]] \
        [concat [L ::diff::m::extend] [list [R $r]] [L $mt]]]
}

proc ::diff::g::gen-summarize {} {
    set r [pickRel]
    lassign [M $r] h b
    set attrs [lrange [someAttrs $h 0.5] 0 1]
    lassign [m::project [M $r] {*}$attrs] ph pb
    if {[llength $attrs] && [chance 0.07]} {
        # A per relation that is no projection of the relation.
        set ph [otherHeading $ph]
        set pb [genBody $ph 2]
    } else {
        set pb [distinct $ph [concat [shuffle [some $pb 0.8]] [genBody $ph 1]]]
    }
    set per [root [permuteHeading $ph] $pb]
    set triples [genSummaries $h [dict keys $ph]]
    set lt [concat {*}[lmap x $triples {lrange $x 0 2}]]
    set mt [concat {*}[lmap x $triples {list [lindex $x 0] [lindex $x 1] [lindex $x 3]}]]
    exec [opStep summarize [concat [L relation summarize] [list [R $r] [R $per]] [L g {*}$lt]] \
        [concat [L ::diff::m::summarize] [list [R $r] [R $per]] [L $mt]]]
}

proc ::diff::g::gen-summarizeby {} {
    set r [pickRel]
    lassign [M $r] h b
    set attrs [lrange [someAttrs $h 0.5] 0 1]
    switch [expr {[chance 0.08] ? [rnd 2] : -1}] {
        0 {lappend attrs Z}
        1 {if {[llength $attrs]} {lappend attrs [lindex $attrs 0]}}
    }
    set triples [genSummaries $h $attrs]
    set lt [concat {*}[lmap x $triples {lrange $x 0 2}]]
    set mt [concat {*}[lmap x $triples {list [lindex $x 0] [lindex $x 1] [lindex $x 3]}]]
    exec [opStep summarizeby [concat [L relation summarizeby] [list [R $r]] [L $attrs g {*}$lt]] \
        [concat [L ::diff::m::summarizeby] [list [R $r]] [L $attrs $mt]]]
}

proc ::diff::g::gen-group {} {
    set r [pickRel]
    set names [dict keys [Hd $r]]
    set attrs [lrange [shuffle $names] 0 [rnd [expr {max(1, [llength $names] - 1)}]]]
    if {[chance 0.1]} {set attrs [lrange $attrs 0 end-1]}
    set new [freshName $names]
    if {[llength $attrs] && [chance 0.2]} {set new [pick $attrs]}
    switch [expr {[chance 0.1] ? [rnd 3] : -1}] {
        0 {lappend attrs Z}
        1 {set attrs $names}
        2 {set new [pick $names]}
    }
    exec [relOp group rel [R $r] {*}[L $new {*}$attrs]]
}

proc ::diff::g::gen-ungroup {} {
    set r [pickRel {[llength [attrsOf $h Relation]]}]
    if {$r eq "" || [chance 0.05]} {
        set r [pickRel]
        set attr [pick [concat [dict keys [Hd $r]] Z]]
    } else {
        set attr [pick [attrsOf [Hd $r] Relation]]
    }
    exec [relOp ungroup rel [R $r] {*}[L $attr]]
}

proc ::diff::g::gen-wrap {} {
    set r [pickRel]
    set names [dict keys [Hd $r]]
    set attrs [lrange [shuffle $names] 0 [rnd [llength $names]]]
    if {[chance 0.1]} {set attrs {}}
    set new [freshName $names]
    if {[llength $attrs] && [chance 0.2]} {set new [pick $attrs]}
    switch [expr {[chance 0.1] ? [rnd 3] : -1}] {
        0 {lappend attrs Z}
        1 {if {[llength $attrs]} {lappend attrs [lindex $attrs 0]}}
        2 {set new [pick $names]}
    }
    exec [relOp wrap rel [R $r] {*}[L $new {*}$attrs]]
}

proc ::diff::g::gen-unwrap {} {
    set r [pickRel {[llength [attrsOf $h Tuple]]}]
    if {$r eq "" || [chance 0.05]} {
        set r [pickRel]
        set attr [pick [concat [dict keys [Hd $r]] Z]]
    } else {
        set attr [pick [attrsOf [Hd $r] Tuple]]
    }
    exec [relOp unwrap rel [R $r] {*}[L $attr]]
}

proc ::diff::g::gen-rank {} {
    set r [pickRel {[llength [scalarAttrs $h]]}]
    if {$r eq ""} return
    set h [Hd $r]
    set attr [pick [scalarAttrs $h]]
    set new [freshName [dict keys $h]]
    switch [expr {[chance 0.1] ? [rnd 3] : -1}] {
        0 {set attr Z}
        1 {set new [pick [dict keys $h]]}
        2 {if {[llength [attrsOf $h Tuple]]} {set attr [pick [attrsOf $h Tuple]]}}
    }
    set dir [pick {{} {} -ascending -descending -asc -desc -d}]
    exec [relOp rank rel [R $r] {*}[L {*}$dir $attr $new]]
}

proc ::diff::g::gen-tag {} {
    set r [pickRel]
    set h [Hd $r]
    set s [scalarAttrs $h]
    set new [freshName [dict keys $h]]
    if {[chance 0.05]} {set new [pick [dict keys $h]]}
    set opts {}
    if {[llength $s] && [chance 0.6]} {
        lappend opts [pick {-ascending -descending -asc -d}] [lrange [shuffle $s] 0 [rnd 2]]
    }
    if {[chance 0.4]} {
        lappend opts -within [lrange [shuffle [dict keys $h]] 0 [rnd 2]]
    }
    if {[llength $opts] == 4 && [chance 0.5]} {
        set opts [concat [lrange $opts 2 3] [lrange $opts 0 1]]
    }
    exec [opStep tag [concat [L relation tag] [list [R $r]] [L $new {*}$opts]] \
        [concat [L ::diff::m::tag] [list [R $r]] [L $new {*}$opts]] value]
}

proc ::diff::g::gen-tclose {} {
    if {[chance 0.06]} {
        set r [pickRel]
    } else {
        set type [pick {string int}]
        set nodes [expr {$type eq "int" ? {1 01 2 3 0x3} : {a b c d 1 01}}]
        set h [shufflePairs [list F $type T [expr {[chance 0.04] ? "string" : $type}]]]
        set body {}
        foreach i [lrange {1 2 3 4 5 6 7} 0 [rnd 7]] {
            lappend body [list F [pick $nodes] T [pick $nodes]]
        }
        set r [root $h [distinct $h $body]]
    }
    exec [relOp tclose rel [R $r]]
}

proc ::diff::g::gen-reader {} {
    set r [pickRel]
    set h [Hd $r]
    set sub [pick {cardinality degree isempty isnotempty emptyof attributes heading body list list dict array}]
    switch -- $sub {
        emptyof {exec [relOp emptyof rel [R $r]]}
        list {
            set args [expr {[chance 0.3] ? {} : [list [pick [concat [dict keys $h] Z]]]}]
            exec [relOp list value [R $r] {*}[L {*}$args]]
        }
        dict {
            set s [scalarAttrs $h]
            if {![llength $s]} return
            exec [relOp dict value [R $r] {*}[L [pick $s] [pick $s]]]
        }
        array {
            set s [scalarAttrs $h]
            if {![llength $s]} return
            set lambda {{r k v} {relation array $r a $k $v; lsort -stride 2 -index 0 [array get a]}}
            set kv [list [pick $s] [pick $s]]
            exec [opStep array [concat [L apply $lambda] [list [R $r]] [L {*}$kv]] \
                [concat [L ::diff::m::rarray] [list [R $r]] [L {*}$kv]] value]
        }
        default {exec [relOp $sub value [R $r]]}
    }
}

# A relation of one tuple of relation r, or now and then r itself.
proc ::diff::single {r} {
    lassign [M $r] h b
    if {![llength $b] || [chance 0.1]} {return $r}
    root [permuteHeading $h] [list [pick $b]]
}

proc ::diff::g::gen-extract {} {
    set r [single [pickRel]]
    set names [dict keys [Hd $r]]
    if {![llength $names]} return
    set attrs [list [pick $names]]
    if {[chance 0.3]} {
        set attrs [lrange [shuffle [scalarAttrs [Hd $r]]] 0 1]
        if {![llength $attrs]} return
    }
    exec [relOp extract value [R $r] {*}[L {*}$attrs]]
}

proc ::diff::g::gen-tuple {} {
    exec [relOp tuple value [R [single [pickRel]]]]
}

proc ::diff::g::gen-foreach {} {
    set r [pickRel]
    set s [scalarAttrs [Hd $r]]
    set args {}
    if {[llength $s] && [chance 0.6]} {
        set args [list [lrange [shuffle $s] 0 [rnd 2]]]
        if {[chance 0.5]} {set args [linsert $args 0 [pick {-ascending -descending -desc}]]}
    }
    set lambda [list {r} [string cat {set out {}; relation foreach x $r } $args { {lappend out [relation body $x]}; set out}]]
    exec [opStep foreach [concat [L apply $lambda] [list [R $r]]] \
        [concat [L ::diff::m::rforeach] [list [R $r]] [L {*}$args]] value]
}

proc ::diff::g::gen-insert {} {
    set r [pickRel]
    lassign [M $r] h b
    set words {}
    foreach i [lrange {1 2} 0 [rnd 2]] {
        if {[llength $b] && [chance 0.2]} {
            lappend words [respellTuple $h [pick $b]]
        } else {
            lappend words [respellTuple $h [genTuple $h]]
        }
    }
    if {[llength $h] && [chance 0.05]} {
        lappend words [lrange [respellTuple $h [genTuple $h]] 2 end]
    }
    exec [relOp insert rel [R $r] {*}[L {*}$words]]
}

proc ::diff::g::gen-create {} {
    set r [pickRel]
    lassign [M $r] h b
    set h2 [permuteHeading $h]
    set body [some $b 0.7]
    if {[llength $body] && [chance 0.1]} {lappend body [pick $body]}
    if {[chance 0.5]} {
        set words [lmap t $body {respellTuple $h $t}]
        exec [opStep create [concat [L relation create $h2] [L {*}$words]] \
            [concat [L ::diff::m::create $h2] [L {*}$words]]]
    } else {
        set words [lmap t $body {lmap {n ty} $h2 {respell $ty [dict get $t $n]}}]
        exec [opStep table [concat [L relation table $h2] [L {*}$words]] \
            [concat [L ::diff::m::table $h2] [L {*}$words]]]
    }
}

proc ::diff::g::gen-update {} {
    set r [pickRel {[llength [scalarAttrs $h]]}]
    if {$r eq ""} return
    lassign [M $r] h b
    lassign [genPred $h] lp - mp
    set a [pick [scalarAttrs $h]]
    set v [genScalar [dict get $h $a]]
    exec [opStep update [concat [L relation update] [list [R $r]] \
            [L t $lp "tuple update \$t $a [list $v]"]] \
        [concat [L ::diff::m::rupdate] [list [R $r]] [L $mp $a $v]]]
}

# The tuple command, on a tuple of a pool relation written as literal text.
proc ::diff::g::gen-tupleop {} {
    set r [pickRel {[llength $b]}]
    if {$r eq ""} return
    lassign [M $r] h b
    set h2 [permuteHeading $h]
    set t [pick $b]
    set text [list $h2 [respellTuple $h $t]]
    set tv [list $h2 [conformTuple $h2 [lindex $text 1]]]
    set names [dict keys $h]
    set sub [pick {get extract project eliminate rename wrap unwrap equal relation}]
    set args {}
    switch -- $sub {
        extract {
            if {![llength $names]} return
            set args [lrange [shuffle $names] 0 [rnd 2]]
        }
        project - eliminate {set args [someAttrs $h 0.5]}
        rename {
            if {![llength $names]} return
            set args [list [pick $names] [freshName $names]]
        }
        wrap {set args [concat [freshName $names] [someAttrs $h 0.5]]}
        unwrap {
            set ts [attrsOf $h Tuple]
            if {![llength $ts]} return
            set args [list [pick $ts]]
        }
        equal {
            set other [expr {[chance 0.5] ? $t : [pick $b]}]
            set h3 [permuteHeading $h]
            set args [list [list $h3 [respellTuple $h $other]]]
            set margs [list [list $h3 [conformTuple $h3 [lindex $args 0 1]]]]
        }
    }
    if {![info exists margs]} {set margs $args}
    if {$sub eq "eliminate" && ![llength $args]} {
        # The tuple itself, with its text.
        exec [opStep tuple-$sub [L tuple $sub $text] [L list str $text] value]
        return
    }
    exec [opStep tuple-$sub [concat [L tuple $sub $text] [L {*}$args]] \
        [concat [L ::diff::t::$sub $tv] [L {*}$margs]] value]
}

# The operations to draw from, some more often than others.
set ::diff::operations {
    union union intersect intersect minus minus is is times join join semijoin semiminus
    compose divide project eliminate rename restrict restrictwith extend extend summarize
    summarizeby group group ungroup wrap unwrap rank tag tag tclose reader reader extract tuple
    foreach insert create update tupleop tupleop
}

# ---------------------------------------------------------------------------------------------
# Rounds, reports and entry points

# Runs a round of n steps from seed; returns "" or the report of a mismatch.
proc ::diff::runRound {seed n} {
    variable operations
    resetRound
    expr {srand($seed)}
    foreach i {1 2 3} {
        set h [genHeading [expr {1 + [rnd 5]}]]
        root $h [genBody $h [expr {[chance 0.04] ? 70 : [chance 0.15] ? 20 : 6}]]
    }
    for {set i 0} {$i < $n} {incr i} {
        set op [pick $operations]
        if {[catch {g::gen-$op} msg opts]} {
            set ec [dict get $opts -errorcode]
            if {[lrange $ec 0 1] ne {DIFF MISMATCH}} {
                return "# Tester error (seed $seed) in $op: [join [split [dict get $opts -errorinfo] \n] "\n# "]"
            }
            return [report [lindex $ec 2] $msg $seed]
        }
    }
    return ""
}

# The step ids that step id depends on, itself included, in order.
proc ::diff::closure {id} {
    variable steps
    set todo [list $id]
    set seen {}
    while {[llength $todo]} {
        set todo [lassign $todo x]
        if {[dict exists $seen $x]} continue
        dict set seen $x 1
        set s [dict get $steps $x]
        if {[dict get $s kind] eq "op"} {
            foreach w [concat [dict get $s lib] [dict get $s model]] {
                if {[lindex $w 0] eq "r"} {lappend todo [lindex $w 1]}
            }
        }
    }
    lsort -integer [dict keys $seen]
}

# Runs the steps ids (the last one failing before) anew; returns the mismatch of the last
# one, or "" when it is gone or an earlier step fails.
proc ::diff::replay {ids} {
    variable lib
    variable mod
    variable trace
    set saved $trace
    set trace {}
    array unset lib
    array unset mod
    set msg ""
    foreach id $ids {
        if {[catch {runStep $id} msg]} {set msg ""}
        if {$id == [lindex $ids end]} break
        if {$msg ne "" || ![info exists lib($id)]} {
            set msg ""
            break
        }
    }
    set trace $saved
    return $msg
}

# Shrinks the failing chain that ends in step id and returns a script that shows it.
proc ::diff::report {id msg seed} {
    variable steps
    variable lib
    set ids [closure $id]
    # First try the failing step alone, on the texts of its operands.
    set saved $steps
    set s [dict get $steps $id]
    set literal {}
    set lw {}
    foreach w [dict get $s lib] {
        if {[lindex $w 0] eq "r" && [info exists lib([lindex $w 1])]} {
            set x [lindex $w 1]
            if {![dict exists $literal $x]} {
                dict set literal $x [newId]
                dict set steps [dict get $literal $x] [dict create kind root text [string range $lib($x) 0 end]]
            }
            lappend lw [list r [dict get $literal $x]]
        } else {
            lappend lw $w
        }
    }
    set mw [lmap w [dict get $s model] {
        if {[lindex $w 0] eq "r" && [dict exists $literal [lindex $w 1]]} {
            list r [dict get $literal [lindex $w 1]]
        } else {
            set w
        }
    }]
    set alone [newId]
    dict set steps $alone [dict replace $s lib $lw model $mw]
    set aloneIds [concat [lsort -integer [dict values $literal]] $alone]
    if {[replay $aloneIds] ne ""} {
        set ids $aloneIds
        set id $alone
    } else {
        set steps $saved
    }
    # Then drop tuples of the literal relations while the mismatch stays.
    set changed 1
    while {$changed} {
        set changed 0
        foreach x $ids {
            set sx [dict get $steps $x]
            if {[dict get $sx kind] ne "root"} continue
            lassign [dict get $sx text] h b
            for {set i [expr {[llength $b] - 1}]} {$i >= 0} {incr i -1} {
                set try [lreplace $b $i $i]
                dict set steps $x text [list $h $try]
                if {[replay $ids] ne ""} {
                    set b $try
                    set changed 1
                } else {
                    dict set steps $x text [list $h $b]
                }
            }
        }
    }
    set final [replay $ids]
    if {$final eq ""} {
        # Shrinking lost the mismatch (it depends on something the replay does not redo).
        set final "(not reproduced on replay) $msg"
    }
    set lines [list "# Differential mismatch (seed $seed) in [dict get $steps $id name]:"]
    foreach line [split $final \n] {lappend lines "#   $line"}
    if {[dict get $steps $id view] eq "parts"} {
        lappend lines "# (the result was read through relation heading and relation body)"
    }
    lappend lines {package require kem} {namespace import -force ::kem::*}
    foreach x [lrange $ids 0 end-1] {
        lappend lines [renderStep $x [dict get $steps $x]]
    }
    lappend lines [renderCommand [dict get $steps $id]]
    join $lines \n
}

proc ::diff::renderCommand {s} {
    join [lmap w [dict get $s lib] {
        lassign $w kind x
        if {$kind eq "r"} {string cat {$v} $x} else {list $x}
    }] " "
}

proc ::diff::renderStep {id s} {
    if {[dict get $s kind] eq "root"} {
        return [list set v$id [dict get $s text]]
    }
    set cmd [renderCommand $s]
    if {[dict get $s fresh]} {
        return "set v$id \[string range \[$cmd\] 0 end\]"
    }
    return "set v$id \[$cmd\]"
}

# run ?-seed N? ?-rounds N? ?-steps N? ?-seconds S? ?-maxfail N? ?-progress cmd? ?-trace file?
#   Runs rounds of seeds N, N+1, ...; returns a dict: rounds, operations, seconds, failures
#   (the reports of mismatches) and counts (operations per operator).
proc ::diff::run {args} {
    variable counts {}
    variable trace
    variable generate
    set opts [dict merge {-seed 1 -rounds 0 -steps 12 -seconds 0 -maxfail 1 -progress {} -trace {}
        -generate {}} $args]
    dict with opts {}
    set savedGenerate $generate
    set generate [dict merge $generate ${-generate}]
    set start [clock milliseconds]
    set failures {}
    set round 0
    set lastProgress $start
    while {1} {
        set now [clock milliseconds]
        if {${-rounds} > 0 && $round >= ${-rounds}} break
        if {${-rounds} <= 0 && $now - $start >= ${-seconds} * 1000} break
        set seed [expr {${-seed} + $round}]
        if {${-trace} ne ""} {
            set trace [open ${-trace} w]
            puts $trace "# round of seed $seed\npackage require kem\nnamespace import -force ::kem::*"
        }
        set r [runRound $seed ${-steps}]
        if {$trace ne ""} {
            close $trace
            set trace {}
        }
        incr round
        if {$r ne ""} {
            lappend failures $r
            if {[llength $failures] >= ${-maxfail}} break
        }
        if {${-progress} ne "" && $now - $lastProgress >= 5000} {
            set lastProgress $now
            {*}${-progress} $round [tcl::mathop::+ 0 {*}[dict values $counts]] [llength $failures]
        }
    }
    resetRound
    set generate $savedGenerate
    dict create rounds $round operations [tcl::mathop::+ 0 {*}[dict values $counts]] \
        seconds [expr {([clock milliseconds] - $start) / 1000.0}] failures $failures counts $counts
}

proc ::diff::main {argv} {
    package require kem
    namespace eval :: {namespace import -force ::kem::*}
    set opts [dict create -seconds 60 -seed [expr {[clock seconds] % 100000}] -steps 12 -maxfail 5 -trace {} \
        -generate {}]
    set quiet 0
    for {set i 0} {$i < [llength $argv]} {incr i} {
        set k [lindex $argv $i]
        if {$k eq "-quiet"} {
            set quiet 1
            continue
        }
        set v [lindex $argv [incr i]]
        if {(![dict exists $opts $k] && $k ne "-rounds") || $i >= [llength $argv]} {
            puts stderr "usage: tclsh differential.tcl ?-seconds S? ?-rounds N? ?-seed N? ?-steps N?\
                ?-maxfail N? ?-trace file? ?-generate {switch 0|1 ...}? ?-quiet?"
            exit 2
        }
        dict set opts $k $v
    }
    set progress [expr {$quiet ? {} : {apply {{r o f} {puts "  $r rounds, $o operations, $f mismatches"; flush stdout}}}}]
    puts "differential: seed [dict get $opts -seed], [dict get $opts -steps] steps a round"
    set res [::diff::run {*}$opts -progress $progress]
    foreach f [dict get $res failures] {
        puts "\n$f\n"
    }
    puts [format "differential: %d rounds, %d operations in %.1f s, %d mismatches" \
        [dict get $res rounds] [dict get $res operations] [dict get $res seconds] \
        [llength [dict get $res failures]]]
    if {!$quiet} {
        puts "  operations: [lsort -stride 2 [dict get $res counts]]"
    }
    exit [expr {[llength [dict get $res failures]] > 0}]
}

if {[info exists ::argv0] && [file normalize $::argv0] eq [file normalize [info script]]} {
    ::diff::main $::argv
}
