# memory.tcl --
#
#	Bytes per tuple that a relation of N tuples {id int name string grp int}
#	takes beyond its values, measured as the growth of this process's
#	resident size while `relation table` builds it from Tcl lists that
#	already hold every value.  With -side sqlite, the growth while the same
#	rows are inserted into a table of SQLite's in-memory database (its
#	figure includes the values, which SQLite copies).  Run in a fresh process
#	per measurement, so that no freed memory is reused:
#
#	    TCLLIBPATH=$PWD/build tclsh bench/memory.tcl ?-side kem|sqlite? ?N?
#
#	Prints one line: the side, N, and the bytes per tuple.

set side kem
set n 1000000
foreach {opt val} $argv {
    switch -- $opt {
	-side {set side $val}
	-n {set n $val}
	default {
	    puts stderr "usage: memory.tcl ?-side kem|sqlite? ?-n N?"
	    exit 2
	}
    }
}

proc rss {} {
    set f [open /proc/self/status]
    set text [read $f]
    close $f
    regexp {VmRSS:\s+(\d+)} $text -> kb
    return [expr {$kb * 1024}]
}

set G [expr {max(1, $n / 10)}]
set rows {}
for {set i 0} {$i < $n} {incr i} {
    lappend rows [list $i "n$i" [expr {$i % $G}]]
}
# The values get their integer forms now, so that building the relation does
# not count their conversion.
foreach row $rows {lassign $row id name grp; incr id 0; incr grp 0}

switch -- $side {
    kem {
	package require kem
	# Tcl's evaluation stack grows to hold the words that {*} expands (8 bytes a word) and
	# keeps that size: grown first by commands that expand as many words, so that the figure
	# is the relation's alone.
	proc build {rows} {
	    llength [list {*}$rows]
	    llength [list {*}$rows]
	    set before [rss]
	    set r [::kem::relation table {id int name string grp int} {*}$rows]
	    ::kem::relation cardinality $r
	    list $before [rss] $r
	}
	lassign [build $rows] before after r
    }
    sqlite {
	package require sqlite3
	sqlite3 db :memory:
	db eval {CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, grp INTEGER)}
	set before [rss]
	db transaction {
	    foreach row $rows {
		lassign $row id name grp
		db eval {INSERT INTO t VALUES($id, $name, $grp)}
	    }
	}
	set after [rss]
    }
    default {
	puts stderr "memory.tcl: bad side \"$side\": expected kem or sqlite"
	exit 2
    }
}
puts [format "%s %d %.1f" $side $n [expr {double($after - $before) / $n}]]
