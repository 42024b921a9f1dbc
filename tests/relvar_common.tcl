# relvar_common.tcl: helpers shared by the relvar test files. Sourced after common.tcl.

# Closes every transaction level left open at top level and removes every relvar, so that each
# test starts from an empty registry.
proc resetRelvars {} {
    for {set i 0} {$i < 20} {incr i} {
        if {[catch {relvar transaction rollback} msg] ||
                $msg eq "end transaction with no beginning"} break
    }
    foreach name [relvar names] {
        catch {relvar unset $name}
    }
}

# The relvar ::R used by most tests: identifiers A and {B C}, four tuples.
proc makeR {} {
    resetRelvars
    relvar create R {A int B string C int} A {B C}
    relvar insert R {A 1 B x C 1} {A 2 B y C 2} {A 3 B z C 3} {A 4 B w C 4}
    return
}

# The body of the relvar's value: its tuples in storage order, as name-value lists.
proc tuplesOf {name} {
    relation body [relvar set $name]
}

# The tuples of the relvar found by restrictone with the key words given.
proc lookup {name args} {
    relation body [relvar restrictone $name {*}$args]
}

# The tuples of a relvar that restrictone does not find, by each of its identifiers, as exactly
# themselves: empty when every identifier index is exact for every tuple.
proc unfindable {name} {
    set ids [relvar identifiers $name]
    set missing {}
    foreach t [tuplesOf $name] {
        foreach id $ids {
            set key {}
            foreach attr $id {lappend key $attr [dict get $t $attr]}
            if {[lookup $name {*}$key] ne [list $t]} {
                lappend missing [list $id $t]
            }
        }
    }
    return $missing
}

# The state of the relvar as a test compares it: its tuples, and the ones that its identifiers
# fail to find.
proc state {name} {
    list [tuplesOf $name] [unfindable $name]
}

# Result code and result of a script run in the caller's frame.
proc outcome {script} {
    set code [catch {uplevel 1 $script} result]
    list $code $result
}

# The errorCode of a failing script run in the caller's frame.
proc errorCodeOf {script} {
    if {![catch {uplevel 1 $script} result options]} {
        return "no error: $result"
    }
    dict get $options -errorcode
}

# Returns its arguments with the completion code 5, as an application-defined code.
proc code5 {args} {
    return -code 5 $args
}
