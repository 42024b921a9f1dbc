# floors.tcl --
#
#	How much of each workload of one command per tuple is Tcl's own work.
#	For each, three loops run over N tuples, each in a procedure as in
#	bench.tcl, fresh relvars and tables made before each run (untimed):
#	  kem     the workload's kem loop, as bench.tcl runs it
#	  sqlite  the workload's SQLite loop, as bench.tcl runs it
#	  floor   kem's loop with the library left out: the same words are built
#	          and the same Tcl work is done (for trace-insert, the trace
#	          procedure is called on a tuple value directly), and the relvar
#	          command is replaced by `relvar exists R`, which only finds the
#	          relvar
#	The floor is what no change inside the library can take away; kem-floor
#	is the library's share of kem's time.
#
#	    TCLLIBPATH=$PWD/build tclsh bench/floors.tcl ?-n N? ?-repeat R?

package require kem
if {[catch {package require sqlite3}]} {
    puts stderr "floors.tcl: SQLite's Tcl binding is missing (package sqlite3)."
    exit 1
}
namespace import ::kem::*

set opts(-n) 100000
set opts(-repeat) 5
foreach {opt val} $argv {
    if {![info exists opts($opt)]} {
	puts stderr "usage: floors.tcl ?-n N? ?-repeat R?"
	exit 1
    }
    set opts($opt) $val
}
set N $opts(-n)
sqlite3 db :memory:
namespace eval ::rv {}

proc ::rv::norm {op name t} {
    tuple update $t name [string tolower [tuple extract $t name]]
}

# The relvar ::rv::R (full: holding N tuples) and the table t likewise; with
# trace, R is {id int name string} and its inserts run ::rv::norm.
proc fresh {full trace} {
    global N
    catch {relvar unset ::rv::R}
    db eval {DROP TABLE IF EXISTS t}
    if {$trace} {
	relvar create ::rv::R {id int name string} id
	db eval {CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT)}
	relvar trace add variable ::rv::R insert ::rv::norm
	return
    }
    relvar create ::rv::R {id int name string grp int} id
    db eval {CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, grp INTEGER)}
    if {$full} {
	set rows {}
	for {set i 0} {$i < $N} {incr i} {lappend rows [list $i n$i [expr {$i % 100}]]}
	relvar set ::rv::R [relation table {id int name string grp int} {*}$rows]
	db transaction {
	    foreach row $rows {
		lassign $row a b c
		db eval {INSERT INTO t VALUES($a, $b, $c)}
	    }
	}
    }
}

# case name full trace kemBody sqliteBody floorBody
set cases {}
proc case {name full trace kem sql floor} {
    lappend ::cases $name
    set ::setup($name) [list fresh $full $trace]
    foreach side {kem sql floor} {
	proc ::rv::$name-$side {} "global N T S\n[set $side]"
    }
}

case insert-each 0 0 {
    for {set i 0} {$i < $N} {incr i} {
	relvar insert R [list id $i name n$i grp [expr {$i % 100}]]
    }
} {
    for {set i 0} {$i < $N} {incr i} {
	set name n$i
	set grp [expr {$i % 100}]
	db eval {INSERT INTO t VALUES($i, $name, $grp)}
    }
} {
    for {set i 0} {$i < $N} {incr i} {
	set l [list id $i name n$i grp [expr {$i % 100}]]
	relvar exists R
    }
}

case insert-eval 0 0 {
    relvar eval {
	for {set i 0} {$i < $N} {incr i} {
	    relvar insert R [list id $i name n$i grp [expr {$i % 100}]]
	}
    }
} {
    db transaction {
	for {set i 0} {$i < $N} {incr i} {
	    set name n$i
	    set grp [expr {$i % 100}]
	    db eval {INSERT INTO t VALUES($i, $name, $grp)}
	}
    }
} {
    relvar eval {
	for {set i 0} {$i < $N} {incr i} {
	    set l [list id $i name n$i grp [expr {$i % 100}]]
	    relvar exists R
	}
    }
}

case updateone 1 0 {
    set c 0
    for {set i 0} {$i < $N} {incr i} {
	incr c [relation cardinality \
		[relvar updateone R t [list id $i] {tuple update $t name x$i}]]
    }
} {
    set c 0
    for {set i 0} {$i < $N} {incr i} {
	set name x$i
	db eval {UPDATE t SET name = $name WHERE id = $i}
	incr c [db changes]
    }
} {
    set c 0
    for {set i 0} {$i < $N} {incr i} {
	set l [list id $i]
	set t $T
	set u [tuple update $t name x$i]
	incr c [relvar exists R]
    }
}

case trace-insert 0 1 {
    for {set i 0} {$i < $N} {incr i} {
	relvar insert R [list id $i name Name$i]
    }
} {
    for {set i 0} {$i < $N} {incr i} {
	set name [string tolower Name$i]
	db eval {INSERT INTO t VALUES($i, $name)}
    }
} {
    for {set i 0} {$i < $N} {incr i} {
	set l [list id $i name Name$i]
	norm insert ::rv::R $S
	relvar exists R
    }
}

# the tuples that the floors of updateone and trace-insert work on
set T [tuple create {id int name string grp int} {id 1 name n1 grp 1}]
set S [tuple create {id int name string} {id 1 name Name1}]
proc ms {us} {format %.1f [expr {$us / 1000.0}]}
set fmt "%-14s %9s %9s %9s %9s %11s %10s"
puts "Best of $opts(-repeat) runs at $N tuples (ms); each ratio is to SQLite's time.\n"
puts [format $fmt workload kem sqlite floor kem-floor floor/sqlite kem/sqlite]
foreach name $cases {
    foreach side {kem sql floor} {
	set best($side) {}
	for {set r 0} {$r < $opts(-repeat)} {incr r} {
	    eval $setup($name)
	    set t0 [clock microseconds]
	    ::rv::$name-$side
	    set us [expr {[clock microseconds] - $t0}]
	    if {$best($side) eq "" || $us < $best($side)} {set best($side) $us}
	}
    }
    puts [format $fmt $name [ms $best(kem)] [ms $best(sql)] [ms $best(floor)] \
	    [ms [expr {$best(kem) - $best(floor)}]] \
	    [format %.2f [expr {double($best(floor)) / $best(sql)}]] \
	    [format %.2f [expr {double($best(kem)) / $best(sql)}]]]
}
catch {relvar unset ::rv::R}
db close
