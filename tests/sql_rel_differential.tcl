# sql_rel_differential.tcl: random relational expressions, each computed by relation in memory
# and by kem::sql rel on SQLite and PostgreSQL over the same relations stored as tables; the
# fetched results must be the same relations (same heading, same set of tuples), and an
# expression that relation refuses must be refused alike (same errorCode) when it is built.
# An expression that kem::sql rel refuses as having no SQL form (KEM SQL UNTRANSLATABLE) is
# counted and skipped. A mismatch is reported with the expression shrunk: sub-expressions are put
# in its place while the mismatch stays.
#
# As a library (tests/sql_rel.test):  ::sqlreldiff::run -seconds S -seed N -connections dict
#   (connections: backend name -> open TDBC connection; returns the list of mismatches)
# Standalone:
#   TCLLIBPATH=build tclsh tests/sql_rel_differential.tcl ?-seconds S? ?-seed N?
#       ?-backends {sqlite postgres}? ?-maxdepth N? ?-quiet?
# prints a summary and exits non-zero after a mismatch.

namespace eval ::sqlreldiff {
    variable ints {-7 -3 -1 0 1 2 3 5}
    variable strings {a b B ab {} {x y} O'q {;} {"} 10 {a;DROP TABLE r1}}
    variable doubles {-1.5 -0.25 0.0 0.5 2.0 3.75}
    variable bools {yes no 1 0 true false}
    # the source relations: name -> heading; K is shared so that joins match
    variable headings {
        r1 {K int A int S string}
        r2 {K int B int T string D double Ok boolean}
        r3 {K int A int S string}
        e1 {X int Y int}
    }
    variable maxdepth 4
}

proc ::sqlreldiff::pick {list} {
    lindex $list [expr {int(rand() * [llength $list])}]
}
proc ::sqlreldiff::chance {p} {expr {rand() < $p}}

# Random relations of the headings, stored as tables on every connection.
proc ::sqlreldiff::makeSources {conns} {
    variable headings
    variable ints
    variable strings
    variable doubles
    variable bools
    set sources {}
    dict for {name heading} $headings {
        set tuples {}
        set n [expr {int(rand() * 7)}]
        for {set i 0} {$i < $n} {incr i} {
            set t {}
            foreach {a type} $heading {
                switch -- $type {
                    int {
                        set v [pick $ints]
                        if {$a in {K X Y}} {set v [expr {abs($v) % 4}]}
                    }
                    string {set v [pick $strings]}
                    double {set v [pick $doubles]}
                    boolean {set v [pick $bools]}
                }
                lappend t $a $v
            }
            lappend tuples $t
        }
        set r [::kem::relation create $heading]
        foreach t $tuples {
            catch {set r [::kem::relation insert $r $t]}
        }
        dict set sources $name $r
        dict for {backend db} $conns {
            catch {$db allrows "DROP TABLE IF EXISTS [::kem::sql::Q $name]"}
            ::kem::sql store $db $name $r
        }
    }
    return $sources
}

# A random truth-valued expression over the attributes of heading ($Name form).
proc ::sqlreldiff::genCond {heading depth} {
    set ints [lmap {a t} $heading {if {$t eq "int"} {set a} else continue}]
    set strs [lmap {a t} $heading {if {$t eq "string"} {set a} else continue}]
    set dbls [lmap {a t} $heading {if {$t eq "double"} {set a} else continue}]
    set bools [lmap {a t} $heading {if {$t eq "boolean"} {set a} else continue}]
    set r [expr {rand()}]
    if {$depth > 0 && $r < 0.3} {
        set op [pick {&& || && ||}]
        return "([genCond $heading [expr {$depth - 1}]]) $op ([genCond $heading [expr {$depth - 1}]])"
    }
    if {$depth > 0 && $r < 0.38} {
        return "!([genCond $heading [expr {$depth - 1}]])"
    }
    if {[llength $bools] && $r < 0.45} {
        return "\$[pick $bools]"
    }
    if {[llength $strs] && $r < 0.65} {
        set op [pick {eq ne eq ne == != < lt}]
        set lit [pick {a b ab {} x 10 O'q}]
        if {$op in {== != <}} {set lit [pick {a b ab x}]}
        set rhs [expr {[llength $strs] > 1 && [chance 0.3] && $op ni {== != <}
            ? "\$[pick $strs]" : "\"$lit\""}]
        return "\$[pick $strs] $op $rhs"
    }
    if {[llength $dbls] && $r < 0.75} {
        return "\$[pick $dbls] [pick {< <= > >= == !=}] [genNum $heading 1 1]"
    }
    if {[llength $ints]} {
        return "[genNum $heading 2 0] [pick {== != < <= > >=}] [genNum $heading 1 0]"
    }
    return [pick {1 0}]
}

# A random numeric expression: integers, or doubles too when dbl.
proc ::sqlreldiff::genNum {heading depth dbl} {
    set ints [lmap {a t} $heading {if {$t eq "int"} {set a} else continue}]
    set dbls [lmap {a t} $heading {if {$t eq "double"} {set a} else continue}]
    set r [expr {rand()}]
    if {$depth > 0 && $r < 0.4} {
        set op [pick {+ - * / % + -}]
        if {$dbl && $op eq "%"} {set op +}
        if {$dbl && $op eq "/"} {
            # a double divided by zero is Inf in Tcl, and fails on the database
            return "([genNum $heading [expr {$depth - 1}] $dbl] / [pick {0.5 2.0 -1.25}])"
        }
        return "([genNum $heading [expr {$depth - 1}] $dbl] $op [genNum $heading [expr {$depth - 1}] $dbl])"
    }
    if {$depth > 0 && $r < 0.45} {
        return "-[genNum $heading [expr {$depth - 1}] $dbl]"
    }
    if {$dbl && [llength $dbls] && $r < 0.7} {return "\$[pick $dbls]"}
    if {[llength $ints] && $r < 0.8} {return "\$[pick $ints]"}
    if {$dbl && [chance 0.5]} {return [pick {0.5 2.0 -1.25 0.0}]}
    return [pick {0 1 2 3 7}]
}

# A random expression tree: {src name} or {op args...}, with its heading (computed in memory);
# nodes that relation refuses are kept now and then, to check that the errors agree.
proc ::sqlreldiff::gen {sources depth {mayFail 0}} {
    while 1 {
        set t [gen1 $sources $depth]
        if {[catch {evalMem $t $sources}] && !($mayFail && [chance 0.05])} continue
        return $t
    }
}

proc ::sqlreldiff::gen1 {sources depth} {
    variable headings
    if {$depth <= 0 || [chance 0.2]} {
        set name [pick [dict keys $headings]]
        if {[chance 0.15]} {return [list value $name]}
        return [list src $name]
    }
    set d [expr {$depth - 1}]
    set a [gen $sources $d]
    set h [::kem::relation heading [evalMem $a $sources]]
    set names [dict keys $h]
    switch -- [pick {union intersect minus join join semijoin semiminus times project
            eliminate rename restrict restrict extend summarize rank tclose divide}] {
        union - intersect - minus {
            set b [gen $sources $d]
            return [list [pick {union intersect minus}] $a $b]
        }
        join {
            set b [gen $sources $d]
            if {[chance 0.2]} {
                set hb [::kem::relation heading [evalMem $b $sources]]
                return [list joinusing $a $b [list [pick $names] [pick [dict keys $hb]]]]
            }
            return [list join $a $b]
        }
        semijoin {return [list semijoin $a [gen $sources $d]]}
        semiminus {return [list semiminus $a [gen $sources $d]]}
        times {return [list times $a [gen $sources $d]]}
        project {
            return [list project $a {*}[lmap n $names {if {[chance 0.5]} {set n} else continue}]]
        }
        eliminate {
            return [list eliminate $a {*}[lmap n $names {if {[chance 0.3]} {set n} else continue}]]
        }
        rename {
            if {![llength $names]} {return $a}
            return [list rename $a [pick $names] [pick {N1 N2 K A}]]
        }
        restrict {return [list restrict $a [genCond $h 2]]}
        extend {
            set kind [pick {int int bool str dbl}]
            switch -- $kind {
                int {set type int; set e [genNum $h 2 0]}
                dbl {set type double; set e [genNum $h 2 1]}
                bool {set type boolean; set e [genCond $h 1]}
                str {
                    set strs [lmap {n t} $h {if {$t eq "string"} {set n} else continue}]
                    set type string
                    set e [expr {[llength $strs] ? "\$[pick $strs]" : "\"lit\""}]
                }
            }
            return [list extend $a [pick {X1 X2}] $type $e]
        }
        summarize {
            set per [lmap n $names {if {[chance 0.4]} {set n} else continue}]
            set aggs {}
            set ints [lmap {n t} $h {if {$t eq "int"} {set n} else continue}]
            set dbls [lmap {n t} $h {if {$t eq "double"} {set n} else continue}]
            lappend aggs C int {[relation cardinality $g]}
            if {[llength $ints]} {
                set x [pick $ints]
                lappend aggs Mx int "\[tcl::mathfunc::max {*}\[relation list \$g $x\]\]"
                lappend aggs Sm int "\[tcl::mathop::+ {*}\[relation list \$g $x\]\]"
                lappend aggs Av int "\[tcl::mathop::/ \[tcl::mathop::+ {*}\[relation list \$g $x\]\] \[relation cardinality \$g\]\]"
            }
            if {[llength $dbls]} {
                lappend aggs Mn double "\[tcl::mathfunc::min {*}\[relation list \$g [pick $dbls]\]\]"
            }
            return [list summarize $a $per $aggs]
        }
        rank {
            if {![llength $names]} {return $a}
            return [list rank $a [pick {-ascending -descending}] [pick $names] Rk]
        }
        tclose {
            return [list tclose [list project $a {*}[lrange $names 0 1]]]
        }
        divide {
            # dividend: r1's K; divisor: some A values; mediator: K A pairs of a
            return [list divide [list project $a {*}[lrange $names 0 0]] \
                [list project [gen $sources $d] [pick {A B S}]] \
                [list project $a {*}[lrange $names 0 0] [pick {A B S}]]]
        }
    }
}

# The tree computed by relation, or by kem::sql rel on db.
proc ::sqlreldiff::evalMem {t sources} {evalTree $t $sources {} ::kem::relation}
proc ::sqlreldiff::evalRemote {t sources db} {evalTree $t $sources $db {::kem::sql rel}}

proc ::sqlreldiff::evalTree {t sources db cmd} {
    set args [lrange $t 1 end]
    switch -- [lindex $t 0] {
        src {
            set r [dict get $sources [lindex $t 1]]
            if {$db eq ""} {return $r}
            return [::kem::sql rel table -heading [::kem::relation heading $r] $db [lindex $t 1]]
        }
        value {
            set r [dict get $sources [lindex $t 1]]
            if {$db eq ""} {return $r}
            return [::kem::sql rel value $db $r]
        }
        union - intersect - minus - join - semijoin - semiminus - times {
            return [{*}$cmd [lindex $t 0] [evalTree [lindex $t 1] $sources $db $cmd] \
                [evalTree [lindex $t 2] $sources $db $cmd]]
        }
        joinusing {
            return [{*}$cmd join [evalTree [lindex $t 1] $sources $db $cmd] \
                [evalTree [lindex $t 2] $sources $db $cmd] -using [lindex $t 3]]
        }
        divide {
            return [{*}$cmd divide {*}[lmap x [lrange $t 1 3] {evalTree $x $sources $db $cmd}]]
        }
        project - eliminate - rename {
            return [{*}$cmd [lindex $t 0] [evalTree [lindex $t 1] $sources $db $cmd] \
                {*}[lrange $t 2 end]]
        }
        tclose {
            return [{*}$cmd tclose [evalTree [lindex $t 1] $sources $db $cmd]]
        }
        restrict {
            return [{*}$cmd restrictwith [evalTree [lindex $t 1] $sources $db $cmd] [lindex $t 2]]
        }
        extend {
            lassign $t - a name type e
            set r [evalTree $a $sources $db $cmd]
            set h [expr {$db eq "" ? [::kem::relation heading $r] : [::kem::sql rel heading $r]}]
            # $Name becomes [tuple extract $t Name]
            set map {}
            foreach n [lsort -decreasing [dict keys $h]] {
                lappend map "\$$n" "\[tuple extract \$tv $n\]"
            }
            return [{*}$cmd extend $r tv $name $type [string map $map $e]]
        }
        summarize {
            lassign $t - a per aggs
            return [{*}$cmd summarizeby [evalTree $a $sources $db $cmd] $per g {*}$aggs]
        }
        rank {
            lassign $t - a order attr new
            return [{*}$cmd rank [evalTree $a $sources $db $cmd] $order $attr $new]
        }
    }
    error "unknown node [lindex $t 0]"
}

# Compares one tree on one connection: "" when they agree, "refused" when kem::sql rel has no
# SQL form for it, else a description of the mismatch.
proc ::sqlreldiff::check {t sources db} {
    set memFailed [catch {evalMem $t $sources} mem memOpts]
    set built [catch {evalRemote $t $sources $db} remote remoteOpts]
    if {$built && [lrange [dict get $remoteOpts -errorcode] 0 2] eq {KEM SQL UNTRANSLATABLE}} {
        return refused
    }
    if {!$built} {
        set fetched [catch {::kem::sql rel fetch $remote} rel relOpts]
    }
    if {$memFailed} {
        set code [dict get $memOpts -errorcode]
        if {$built} {
            # a heading error is the builder's, with the same errorCode and message
            # (the detail of times' and tclose's errors is the relation, which for kem::sql rel
            # is the empty relation of the heading: the values are in the database)
            set rcode [dict get $remoteOpts -errorcode]
            if {$rcode eq $code && $remote eq $mem} {return ""}
            if {[lrange $rcode 0 3] eq [lrange $code 0 3] && [lindex $code 2] in {times tclose}} {
                return ""
            }
            if {[lindex $code 0] ne "KEM"} {
                # an error of evaluation (divide by zero): the database must fail too
                return "relation failed ($mem), kem::sql rel refused it: $remote"
            }
            return "relation failed with {$code} $mem; kem::sql rel with\
                {[dict get $remoteOpts -errorcode]} $remote"
        }
        if {$fetched} {
            if {[lindex $code 0] eq "KEM"} {
                return "relation failed with {$code} $mem when built; the fetch failed: $rel"
            }
            return ""
        }
        return "relation failed ($mem), the database gave $rel"
    }
    if {$built} {return "relation gave $mem; kem::sql rel failed: $remote"}
    if {$fetched && [regexp {\mInf\M} $mem]} {
        # a double divided by zero is Inf in Tcl; the database fails on it
        return refused
    }
    if {$fetched} {return "relation gave $mem; the fetch failed: $rel"}
    set hm [::kem::relation heading $mem]
    set hr [::kem::relation heading $rel]
    if {$hm ne $hr} {return "headings differ: relation $hm, database $hr"}
    if {![::kem::relation is $mem == $rel]} {
        return "relation gave $mem\n   the database $rel"
    }
    if {[::kem::sql rel cardinality $remote] != [::kem::relation cardinality $mem]
            || [::kem::sql rel isempty $remote] != [::kem::relation isempty $mem]} {
        return "cardinality or isempty differ from relation's for $mem"
    }
    return ""
}

# The sub-expressions of a tree, the tree's own first.
proc ::sqlreldiff::subtrees {t} {
    set result {}
    if {[lindex $t 0] in {src value}} {return {}}
    foreach i {1 2 3} {
        set c [lindex $t $i]
        if {[string is list $c] && [llength $c] >= 2 && [lindex $c 0] in {src value union intersect minus join
                joinusing semijoin semiminus times project eliminate rename restrict extend
                summarize rank tclose divide}} {
            lappend result $c {*}[subtrees $c]
        }
    }
    return $result
}

# The tree shrunk while it still fails on db: a smaller sub-expression, or the tree with one of
# its operands replaced by one of that operand's sub-expressions.
proc ::sqlreldiff::shrink {t sources db} {
    set changed 1
    while {$changed} {
        set changed 0
        foreach s [lsort -command {apply {{a b} {expr {[string length $a] - [string length $b]}}}} \
                [subtrees $t]] {
            set r [check $s $sources $db]
            if {$r ne "" && $r ne "refused"} {
                set t $s
                set changed 1
                break
            }
        }
        if {$changed} continue
        foreach i {1 2 3} {
            set c [lindex $t $i]
            if {![string is list $c]} continue
            foreach s [subtrees $c] {
                set u [lreplace $t $i $i $s]
                set r [check $u $sources $db]
                if {$r ne "" && $r ne "refused"} {
                    set t $u
                    set changed 1
                    break
                }
            }
            if {$changed} break
        }
    }
    return $t
}

proc ::sqlreldiff::run {args} {
    variable maxdepth
    # the expressions of restrictwith, extend and summarizeby run here
    namespace eval ::sqlreldiff {namespace import -force ::kem::tuple ::kem::relation}
    set opts [dict merge {-seconds 5 -seed 1 -connections {} -quiet 1 -maxfail 3} $args]
    if {[dict exists $opts -maxdepth]} {set maxdepth [dict get $opts -maxdepth]}
    expr {srand([dict get $opts -seed])}
    set conns [dict get $opts -connections]
    set end [expr {[clock milliseconds] + 1000 * [dict get $opts -seconds]}]
    set failures {}
    set stats [dict create checked 0 refused 0 rounds 0]
    while {[clock milliseconds] < $end && [llength $failures] < [dict get $opts -maxfail]} {
        set sources [makeSources $conns]
        dict incr stats rounds
        for {set i 0} {$i < 20 && [clock milliseconds] < $end
                && [llength $failures] < [dict get $opts -maxfail]} {incr i} {
            set t [gen $sources $maxdepth 1]
            dict for {backend db} $conns {
                set r [check $t $sources $db]
                if {$r eq "refused"} {dict incr stats refused; continue}
                dict incr stats checked
                if {$r eq ""} continue
                set small [shrink $t $sources $db]
                set msg "$backend: [check $small $sources $db]\n   expression: $small\n  \
                    sources: [lmap n [dict keys $sources] {list $n [dict get $sources $n]}]"
                lappend failures $msg
                if {![dict get $opts -quiet]} {puts $msg}
                break
            }
        }
    }
    if {![dict get $opts -quiet]} {
        puts "[dict get $stats rounds] rounds, [dict get $stats checked] expressions checked,\
            [dict get $stats refused] refused as having no SQL form, [llength $failures] mismatches"
    }
    return $failures
}

if {[info exists argv0] && [file normalize $argv0] eq [file normalize [info script]]} {
    package require kem
    package require kem::sql
    package require tdbc::sqlite3
    set opts [dict create -seconds 10 -seed [clock milliseconds] -backends {sqlite postgres} \
        -quiet 0]
    foreach {k v} $argv {
        if {$k eq "-quiet"} {dict set opts -quiet 1; continue}
        dict set opts $k $v
    }
    if {[llength $argv] % 2 && [lindex $argv end] ne "-quiet"} {
        puts stderr "usage: tclsh sql_rel_differential.tcl ?-seconds S? ?-seed N?\
            ?-backends list? ?-maxdepth N? ?-quiet?"
        exit 2
    }
    puts "seed [dict get $opts -seed]"
    set conns {}
    if {"sqlite" in [dict get $opts -backends]} {
        dict set conns sqlite [tdbc::sqlite3::connection new :memory:]
    }
    if {"postgres" in [dict get $opts -backends]} {
        source [file join [file dirname [info script]] pgserver.tcl]
        if {[catch {package require tdbc::postgres}] || ![pgserver::start]} {
            puts "postgres: not available ([pgserver::why]); SQLite only"
        } else {
            dict set conns postgres [pgserver::connect]
        }
    }
    set failures [::sqlreldiff::run -seconds [dict get $opts -seconds] \
        -seed [dict get $opts -seed] -connections $conns -quiet [dict get $opts -quiet] \
        {*}[expr {[dict exists $opts -maxdepth] ? [list -maxdepth [dict get $opts -maxdepth]] : {}}]]
    if {[dict exists $conns postgres]} {
        [dict get $conns postgres] close
        pgserver::stop
    }
    exit [expr {[llength $failures] > 0}]
}
