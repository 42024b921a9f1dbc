# relvar_model.tcl: a differential check of relvar ::M against a plain Tcl model of its value.
#
# A sequence of operations (plain data, generated from a seed) is run twice: as relvar commands
# against ::M, and against the model, a list of tuples (name-value lists in heading order) kept
# in storage order, with a stack of saved lists for the open transaction levels. After every
# operation the outcome (code, result, errorCode) must agree, every key of both identifiers must
# find in ::M exactly the model's tuple, a copy of the value taken by a script must keep its
# text, and every few operations the value itself (text and tuple order) must agree. A mismatch
# is reported with the shortest sequence found that still shows it.
#
# ::M has the heading {A int B string C int} and the identifiers A and {B C}; the small domains
# make duplicates and identity clashes frequent.

namespace eval ::rvmodel {
    variable heading {A int B string C int}
    variable As {0 1 2 3 4 5}
    variable Bs {p q r}
    variable Cs {0 1 2}
    # The model: the tuples in storage order, and the saved lists of the levels begun at top level.
    variable tuples {}
    variable levels {}
    # The text that ::rvmodel::held, a copy a script took, must keep.
    variable heldText {}
    # The value is compared in full after every this many operations (and at the end); the
    # operations between leave erased positions for the lookups to meet.
    variable valueEvery 4
}

# ---- random choices -----------------------------------------------------------------------------

proc ::rvmodel::randInt {n} {
    expr {int(rand() * $n)}
}

proc ::rvmodel::pick {list} {
    lindex $list [randInt [llength $list]]
}

# Picks a key of a weighted list {key weight key weight ...}.
proc ::rvmodel::weighted {choices} {
    set total 0
    foreach {key weight} $choices {incr total $weight}
    set r [randInt $total]
    foreach {key weight} $choices {
        if {$r < $weight} {return $key}
        incr r -$weight
    }
}

proc ::rvmodel::genTuple {} {
    variable As
    variable Bs
    variable Cs
    list A [pick $As] B [pick $Bs] C [pick $Cs]
}

# Up to max distinct tuples.
proc ::rvmodel::genTuples {max} {
    set out {}
    for {set i [randInt [expr {$max + 1}]]} {$i > 0} {incr i -1} {
        set t [genTuple]
        if {$t ni $out} {lappend out $t}
    }
    return $out
}

# The name-value list of a tuple with its attributes in a random order.
proc ::rvmodel::shuffled {t} {
    set pairs {}
    foreach {name value} $t {lappend pairs [list $name $value]}
    set out {}
    while {[llength $pairs]} {
        set i [randInt [llength $pairs]]
        lappend out {*}[lindex $pairs $i]
        set pairs [lreplace $pairs $i $i]
    }
    return $out
}

proc ::rvmodel::genKey {} {
    variable As
    variable Bs
    variable Cs
    switch [randInt 3] {
        0 {list A [pick $As]}
        1 {list B [pick $Bs] C [pick $Cs]}
        2 {list C [pick $Cs] B [pick $Bs]}
    }
}

proc ::rvmodel::genChange {forOne} {
    set choices {incC 4 incA 3 nextB 2}
    if {$forOne} {lappend choices break 1 set 3}
    set change [weighted $choices]
    if {$change eq "set"} {return [list set [genTuple]]}
    return $change
}

# One operation. depth counts the evals around it; inEval is 1 inside an eval body.
proc ::rvmodel::genOp {depth inEval} {
    variable As
    variable Bs
    variable Cs
    set choices {
        insert 14 deleteone 10 delete 6 update 8 updateone 10 updateper 6
        set 3 union 5 minus 3 intersect 2 read 6
    }
    if {!$inEval} {lappend choices begin 5 end 4 rollback 4}
    if {$depth < 2} {lappend choices eval [expr {$inEval ? 3 : 7}]}
    if {$inEval && $depth < 2} {lappend choices block 3}
    set kind [weighted $choices]
    switch $kind {
        insert {
            set tuples {}
            for {set i [expr {1 + [randInt 3]}]} {$i > 0} {incr i -1} {
                lappend tuples [shuffled [genTuple]]
            }
            return [list insert $tuples]
        }
        deleteone {return [list deleteone [genKey]]}
        delete {
            switch [randInt 3] {
                0 {return [list delete eqC [pick $Cs]]}
                1 {return [list delete geA [pick $As]]}
                2 {return [list delete failAt [pick $As] [pick $Bs]]}
            }
        }
        update {
            set fail [weighted {none 5 error 2 insert 3}]
            switch $fail {
                error {set fail [list error [pick $As]]}
                insert {set fail [list insert [expr {1 + [randInt 5]}]]}
            }
            return [list update [pick $Bs] [genChange 0] $fail]
        }
        updateone {return [list updateone [genKey] [genChange 1]]}
        updateper {
            set pairs {}
            for {set i [expr {1 + [randInt 3]}]} {$i > 0} {incr i -1} {
                set p [list A [pick $As] C [pick $Cs]]
                if {$p ni $pairs} {lappend pairs $p}
            }
            return [list updateper $pairs]
        }
        set - union - minus - intersect {
            return [list $kind [genTuples 4] [pick {{A B C} {C A B} {B C A}}]]
        }
        read {
            # reads that keep, copy, unset or convert the value (to a list or a dict)
            return [list read [pick {value hold unset llength dictsize}]]
        }
        begin - end - rollback {return [list $kind]}
        eval - block {
            set subs {}
            for {set i [expr {1 + [randInt 4]}]} {$i > 0} {incr i -1} {
                lappend subs [list [randInt 2] [genOp [expr {$depth + 1}] 1]]
            }
            if {$kind eq "eval"} {
                return [list eval [expr {[randInt 10] < 3}] $subs]
            }
            return [list block [pick {end rollback}] $subs]
        }
    }
}

proc ::rvmodel::generate {seed steps} {
    expr {srand($seed)}
    set ops {}
    for {set i 0} {$i < $steps} {incr i} {lappend ops [genOp 0 0]}
    return $ops
}

# ---- operations as relvar commands ---------------------------------------------------------------

proc ::rvmodel::changeScript {change} {
    switch [lindex $change 0] {
        incC {return {tuple update $t C [expr {([tuple extract $t C] + 1) % 3}]}}
        incA {return {tuple update $t A [expr {([tuple extract $t A] + 1) % 6}]}}
        nextB {return {tuple update $t B [string map {p q q r r p} [tuple extract $t B]]}}
        break {return break}
        set {
            variable heading
            return [list tuple create $heading [lindex $change 1]]
        }
    }
}

# A relation value of the tuples, with its attributes in the given order.
proc ::rvmodel::relationText {tuples order} {
    variable heading
    set h {}
    foreach name $order {lappend h $name [dict get $heading $name]}
    set body {}
    foreach t $tuples {
        set nv {}
        foreach name $order {lappend nv $name [dict get $t $name]}
        lappend body $nv
    }
    list $h $body
}

proc ::rvmodel::subScripts {subs} {
    set lines {}
    foreach sub $subs {
        lassign $sub caught op
        set script [opScript $op]
        lappend lines [expr {$caught ? [list catch $script] : $script}]
    }
    return $lines
}

proc ::rvmodel::opScript {op} {
    set args [lrange $op 1 end]
    switch [lindex $op 0] {
        insert {return [list relvar insert M {*}[lindex $args 0]]}
        deleteone {return [list relvar deleteone M {*}[lindex $args 0]]}
        delete {
            lassign $args kind x y
            switch $kind {
                eqC {set e "\[tuple extract \$t C\] == $x"}
                geA {set e "\[tuple extract \$t A\] >= $x"}
                failAt {set e "\[tuple extract \$t A\] == $x ? \[error stop\] : \[tuple extract \$t B\] eq \"$y\""}
            }
            return [list relvar delete M t $e]
        }
        update {
            lassign $args b change fail
            set body [changeScript $change]
            switch [lindex $fail 0] {
                error {
                    set body "if {\[tuple extract \$t A\] == [lindex $fail 1]} {error boom}\n$body"
                }
                insert {
                    set k [lindex $fail 1]
                    set body "relvar insert M \[list A \[expr {(\[tuple extract \$t A\] + $k) % 6}\] B \[tuple extract \$t B\] C \[expr {(\[tuple extract \$t C\] + 1) % 3}\]\]\n$body"
                }
            }
            return [list relvar update M t "\[tuple extract \$t B\] eq \"$b\"" $body]
        }
        updateone {
            lassign $args key change
            return [list relvar updateone M t $key [changeScript $change]]
        }
        updateper {
            return [list relvar updateper M [list {A int C int} [lindex $args 0]]]
        }
        set - union - minus - intersect {
            lassign $args tuples order
            return [list relvar [lindex $op 0] M [relationText $tuples $order]]
        }
        read {
            switch [lindex $args 0] {
                value {return {set ::M}}
                llength {return {llength $::M}}
                dictsize {return {dict size $::M}}
                hold {return {set ::rvmodel::held $::M}}
                unset {return {unset ::M}}
            }
        }
        begin - end - rollback {return [list relvar transaction [lindex $op 0]]}
        eval {
            lassign $args fail subs
            set lines [subScripts $subs]
            if {$fail} {lappend lines {error evalfail}}
            return [list relvar eval \n[join $lines \n]\n]
        }
        block {
            lassign $args how subs
            return [join [list {relvar transaction begin} {*}[subScripts $subs] \
                              "relvar transaction $how"] \n]
        }
    }
}

# ---- the model -------------------------------------------------------------------------------------

# "dup" when a tuple of the list other than the one at skip equals t, "id" when one shares an
# identifier value with t, else "".
proc ::rvmodel::clash {list t skip} {
    set i 0
    foreach u $list {
        if {$i != $skip && $u eq $t} {return dup}
        incr i
    }
    set i 0
    foreach u $list {
        if {$i != $skip && ([dict get $u A] == [dict get $t A] ||
                ([dict get $u B] eq [dict get $t B] && [dict get $u C] == [dict get $t C]))} {
            return id
        }
        incr i
    }
    return ""
}

proc ::rvmodel::canon {nv} {
    list A [dict get $nv A] B [dict get $nv B] C [dict get $nv C]
}

proc ::rvmodel::clashError {option kind t} {
    variable heading
    set code [expr {$kind eq "dup" ? "DUPLICATE_TUPLE" : "IDENTITY_CONSTRAINT"}]
    list 1 * [list KEM relvar $option $code [list $heading $t]] 0
}

proc ::rvmodel::find {list key} {
    set i 0
    foreach t $list {
        set hit 1
        foreach {name value} $key {
            if {[dict get $t $name] ne $value} {set hit 0; break}
        }
        if {$hit} {return $i}
        incr i
    }
    return -1
}

proc ::rvmodel::applyChange {change t} {
    switch [lindex $change 0] {
        incC {dict set t C [expr {([dict get $t C] + 1) % 3}]}
        incA {dict set t A [expr {([dict get $t A] + 1) % 6}]}
        nextB {dict set t B [string map {p q q r r p} [dict get $t B]]}
        set {set t [lindex $change 1]}
    }
    return $t
}

# Runs one operation on the model. inTx is 1 when a transaction is open: a failing command then
# keeps the changes it made before its failure. Returns {code result errorCode leftOpen}: result
# * when it is not compared; leftOpen 1 when a level that the operation began stays open.
proc ::rvmodel::model {op inTx} {
    variable heading
    variable tuples
    variable levels
    variable heldText
    set args [lrange $op 1 end]
    switch [lindex $op 0] {
        insert {
            set work $tuples
            set added {}
            foreach given [lindex $args 0] {
                set t [canon $given]
                set kind [clash $work $t -1]
                if {$kind ne ""} {
                    if {$inTx} {set tuples $work}
                    return [clashError insert $kind $t]
                }
                lappend work $t
                lappend added $t
            }
            set tuples $work
            return [list 0 [list $heading $added] {} 0]
        }
        deleteone {
            set i [find $tuples [lindex $args 0]]
            if {$i < 0} {return {0 0 {} 0}}
            set tuples [lreplace $tuples $i $i]
            return {0 1 {} 0}
        }
        delete {
            lassign $args kind x y
            set kept {}
            set n 0
            set i 0
            foreach t $tuples {
                switch $kind {
                    eqC {set hit [expr {[dict get $t C] == $x}]}
                    geA {set hit [expr {[dict get $t A] >= $x}]}
                    failAt {
                        if {[dict get $t A] == $x} {
                            if {$inTx} {set tuples [concat $kept [lrange $tuples $i end]]}
                            return {1 stop NONE 0}
                        }
                        set hit [expr {[dict get $t B] eq $y}]
                    }
                }
                if {$hit} {incr n} else {lappend kept $t}
                incr i
            }
            set tuples $kept
            return [list 0 $n {} 0]
        }
        update {
            lassign $args b change fail
            set work $tuples
            set updated {}
            set n [llength $tuples]
            for {set p 0} {$p < $n} {incr p} {
                set t [lindex $work $p]
                if {[dict get $t B] ne $b} continue
                switch [lindex $fail 0] {
                    error {
                        if {[dict get $t A] == [lindex $fail 1]} {
                            if {$inTx} {set tuples $work}
                            return {1 boom NONE 0}
                        }
                    }
                    insert {
                        if {!$inTx} {return {1 * {KEM relvar insert ONGOING_CMD M} 0}}
                        set x [list A [expr {([dict get $t A] + [lindex $fail 1]) % 6}] \
                                   B [dict get $t B] C [expr {([dict get $t C] + 1) % 3}]]
                        set kind [clash $work $x -1]
                        if {$kind ne ""} {
                            set tuples $work
                            return [clashError insert $kind $x]
                        }
                        lappend work $x
                    }
                }
                set new [applyChange $change $t]
                set kind [clash $work $new $p]
                if {$kind ne ""} {
                    if {$inTx} {set tuples $work}
                    return [clashError update $kind $new]
                }
                lset work $p $new
                lappend updated $new
            }
            set tuples $work
            return [list 0 [list $heading $updated] {} 0]
        }
        updateone {
            lassign $args key change
            set p [find $tuples $key]
            if {$p < 0} {return [list 0 [list $heading {}] {} 0]}
            if {$change eq "break"} {return [list 3 [list $heading {}] {} 0]}
            set new [applyChange $change [lindex $tuples $p]]
            set kind [clash $tuples $new $p]
            if {$kind ne ""} {return [clashError updateone $kind $new]}
            lset tuples $p $new
            return [list 0 [list $heading [list $new]] {} 0]
        }
        updateper {
            set work $tuples
            set updated {}
            set done {}
            foreach pair [lindex $args 0] {
                set p [find $work [list A [dict get $pair A]]]
                if {$p < 0 || $p in $done} continue
                set new [lindex $work $p]
                dict set new C [dict get $pair C]
                set kind [clash $work $new $p]
                if {$kind ne ""} {
                    if {$inTx} {set tuples $work}
                    return [clashError updateper $kind $new]
                }
                lset work $p $new
                lappend done $p
                lappend updated $new
            }
            set tuples $work
            return [list 0 [list $heading $updated] {} 0]
        }
        set - union {
            set given [lindex $args 0]
            if {[lindex $op 0] eq "set"} {
                set work {}
                set candidates $given
            } else {
                set work $tuples
                set candidates [lmap t $given {if {$t in $tuples} continue; set t}]
            }
            foreach t $candidates {
                set kind [clash $work $t -1]
                if {$kind ne ""} {return [clashError [lindex $op 0] $kind $t]}
                lappend work $t
            }
            set tuples $work
            return [list 0 [list $heading $tuples] {} 0]
        }
        minus - intersect {
            set given [lindex $args 0]
            set keep [expr {[lindex $op 0] eq "intersect"}]
            set tuples [lmap t $tuples {if {($t in $given) != $keep} continue; set t}]
            return [list 0 [list $heading $tuples] {} 0]
        }
        read {
            switch [lindex $args 0] {
                value {return [list 0 [list $heading $tuples] {} 0]}
                llength {return {0 2 {} 0}}
                dictsize {return {0 1 {} 0}}
                hold {
                    set heldText [list $heading $tuples]
                    return [list 0 $heldText {} 0]
                }
                unset {return {0 {} {} 0}}
            }
        }
        begin {
            lappend levels $tuples
            return {0 {} {} 0}
        }
        end {
            if {![llength $levels]} {return {1 {end transaction with no beginning} NONE 0}}
            set levels [lrange $levels 0 end-1]
            return {0 {} {} 0}
        }
        rollback {
            if {![llength $levels]} {return {0 {end transaction with no beginning} {} 0}}
            set tuples [lindex $levels end]
            set levels [lrange $levels 0 end-1]
            return {0 {} {} 0}
        }
        eval {
            lassign $args fail subs
            set saved $tuples
            lassign [modelSubs $subs] code result errorCode leftOpen
            if {$leftOpen} {
                set tuples $saved
                return {1 * {KEM relvar transaction BAD_TRANS_OP transaction} 0}
            }
            if {$code == 1} {
                set tuples $saved
                return [list 1 $result $errorCode 0]
            }
            if {$code == 3} {return {3 * {} 0}}
            if {$fail} {
                set tuples $saved
                return {1 evalfail NONE 0}
            }
            return {0 * {} 0}
        }
        block {
            lassign $args how subs
            set saved $tuples
            lassign [modelSubs $subs] code result errorCode leftOpen
            if {$code != 0 || $leftOpen} {
                # the failure jumps past the end of the block: its level stays open
                return [list $code $result $errorCode 1]
            }
            if {$how eq "rollback"} {set tuples $saved}
            return {0 {} {} 0}
        }
    }
}

# The operations of an eval body or a block, in order: {code result errorCode leftOpen} of the
# first uncaught failure (or break), else of the last one.
proc ::rvmodel::modelSubs {subs} {
    set leftOpen 0
    foreach sub $subs {
        lassign $sub caught op
        lassign [model $op 1] code result errorCode open
        if {$open} {set leftOpen 1}
        if {$caught} {
            set code 0
            set result *
        } elseif {$code == 1 || $code == 3} {
            return [list $code $result $errorCode $leftOpen]
        }
    }
    list 0 * {} $leftOpen
}

# ---- running and comparing -------------------------------------------------------------------------

# A detail that is a tuple's text, made independent of its attribute order.
proc ::rvmodel::normalCode {errorCode} {
    if {[lindex $errorCode 0] eq "KEM" && [llength $errorCode] == 5} {
        set detail [lindex $errorCode 4]
        if {![catch {llength $detail} n] && $n == 2 && ![catch {dict size [lindex $detail 1]}] &&
                [llength [lindex $detail 0]] % 2 == 0} {
            lset errorCode 4 [lsort -stride 2 -index 0 [lindex $detail 1]]
        }
    }
    return $errorCode
}

proc ::rvmodel::reset {} {
    variable tuples {}
    variable levels {}
    variable heldText {}
    set ::rvmodel::held {}
    resetRelvars
    relvar create ::M {A int B string C int} A {B C}
}

# Differences between ::M and the model, looked up by every key of both identifiers.
proc ::rvmodel::lookupDiffs {} {
    variable As
    variable Bs
    variable Cs
    variable tuples
    set diffs {}
    foreach a $As {
        set want [lmap t $tuples {if {[dict get $t A] != $a} continue; set t}]
        set got [relation body [relvar restrictone ::M A $a]]
        if {$got ne $want} {lappend diffs "restrictone M A $a: got {$got}, expected {$want}"}
    }
    foreach b $Bs {
        foreach c $Cs {
            set want [lmap t $tuples {
                if {[dict get $t B] ne $b || [dict get $t C] != $c} continue
                set t
            }]
            set got [relation body [relvar restrictone ::M B $b C $c]]
            if {$got ne $want} {lappend diffs "restrictone M B $b C $c: got {$got}, expected {$want}"}
        }
    }
    return $diffs
}

proc ::rvmodel::valueDiff {} {
    variable heading
    variable tuples
    set want [list $heading $tuples]
    if {$::M ne $want} {return "value: got {$::M}, expected {$want}"}
    return ""
}

# Runs the operations against ::M and the model; "" when they agree throughout, else a
# description of the first difference.
proc ::rvmodel::replay {ops} {
    variable levels
    variable heldText
    variable valueEvery
    reset
    set step 0
    foreach op $ops {
        incr step
        set inTx [expr {[llength $levels] > 0}]
        lassign [model $op $inTx] code result errorCode
        set gotCode [catch {uplevel #0 [opScript $op]} got options]
        set gotErrorCode [expr {$gotCode == 1 ? [dict get $options -errorcode] : {}}]
        set where "step $step"
        if {$gotCode != $code} {
            return "$where: code $gotCode ($got), expected $code ($result $errorCode)"
        }
        if {$code == 1 && [normalCode $gotErrorCode] ne [normalCode $errorCode]} {
            return "$where: errorCode {$gotErrorCode}, expected {$errorCode}"
        }
        if {$result ne "*" && $got ne $result} {
            return "$where: result {$got}, expected {$result}"
        }
        set diffs [lookupDiffs]
        if {[llength $diffs]} {return "$where: [join $diffs {; }]"}
        if {$::rvmodel::held ne $heldText} {
            return "$where: a copy taken by a script changed: {$::rvmodel::held}, expected {$heldText}"
        }
        if {$step % $valueEvery == 0} {
            set diff [valueDiff]
            if {$diff ne ""} {return "$where: $diff"}
        }
    }
    # close what is still open, then compare once more
    while {[llength $levels]} {
        model {rollback} 1
        relvar transaction rollback
    }
    set diffs [concat [lookupDiffs] [valueDiff]]
    if {[join $diffs] ne ""} {return "after closing every level: [join $diffs {; }]"}
    return ""
}

# ---- shrinking ------------------------------------------------------------------------------------

# Smaller forms of one operation: an eval or block with one operation fewer, or one of its
# operations in a smaller form; an eval that does not fail at its end.
proc ::rvmodel::smaller {op} {
    set kind [lindex $op 0]
    if {$kind ni {eval block}} {return {}}
    set subs [lindex $op 2]
    set out {}
    if {$kind eq "eval" && [lindex $op 1]} {lappend out [lreplace $op 1 1 0]}
    for {set i 0} {$i < [llength $subs]} {incr i} {
        if {[llength $subs] > 1} {lappend out [lreplace $op 2 2 [lreplace $subs $i $i]]}
        lassign [lindex $subs $i] caught sub
        foreach s [smaller $sub] {
            lappend out [lreplace $op 2 2 [lreplace $subs $i $i [list $caught $s]]]
        }
    }
    return $out
}

proc ::rvmodel::shrink {ops} {
    set progress 1
    while {$progress} {
        set progress 0
        for {set size [expr {max(1, [llength $ops] / 2)}]} {$size >= 1} {set size [expr {$size / 2}]} {
            set i 0
            while {$i + $size <= [llength $ops]} {
                set try [lreplace $ops $i [expr {$i + $size - 1}]]
                if {[replay $try] ne ""} {
                    set ops $try
                    set progress 1
                } else {
                    incr i $size
                }
            }
        }
        for {set i 0} {$i < [llength $ops]} {incr i} {
            foreach s [smaller [lindex $ops $i]] {
                set try [lreplace $ops $i $i $s]
                if {[replay $try] ne ""} {
                    set ops $try
                    set progress 1
                    break
                }
            }
        }
    }
    return $ops
}

# "ok" when the sequence of the seed agrees with the model, else the shrunk sequence as the
# commands it runs, with its first difference.
proc ::rvmodel::check {seed steps} {
    set ops [generate $seed $steps]
    if {[replay $ops] eq ""} {return ok}
    set ops [shrink $ops]
    set report "seed $seed: [replay $ops]\nrelvar create M {A int B string C int} A {B C}"
    foreach op $ops {append report \n[opScript $op]}
    reset
    return $report
}
