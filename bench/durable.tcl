# durable.tcl --
#
#	Times relvars attached to an SQLite file (kem::sql open) beside SQLite
#	itself through its Tcl binding, each side in a new file of its own with
#	the WAL journal and synchronous = NORMAL:
#
#	- one-tuple commands: N1 `relvar insert` of one tuple each into the
#	  attached relvar, against N1 autocommit INSERTs;
#	- one transaction inserting N2 tuples (a `relvar eval` looping over
#	  one-tuple inserts, and one `relvar insert` of all the tuples, the
#	  list made inside the timing) against one `db transaction` looping
#	  over INSERTs;
#	- one transaction deleting half of those N2 (`relvar delete` with a
#	  predicate) against per-row `DELETE ... WHERE k = $k` in one
#	  transaction; the single `DELETE ... WHERE k % 2 = 0` is shown too;
#	- the cost of a one-tuple commit into a relvar of N2 tuples against one
#	  of 10 (the median of 1000 commits), with SQLite's beside it.
#
#	    TCLLIBPATH=$PWD/build tclsh bench/durable.tcl ?-sizes N1,N2? ?-repeat N?
#
#	-sizes   N1 and N2, separated by a comma or blanks (default 100000 1000000)
#	-repeat  runs per case, the best kept (default 1)
#
#	The relvar is ::T {k int v string} with identifier k; the table is
#	t(k INTEGER PRIMARY KEY, v TEXT NOT NULL), the key SQLite keeps its
#	rows by. Tuple i is {k i v v<i>} on both sides, made inside the timed
#	loop on both sides.

package require kem::sql
package require sqlite3
namespace import ::kem::*

source [file join [file dirname [info script]] options.tcl]
benchOptions durable.tcl $argv
lassign $opts(-sizes) n1 n2
if {$n2 eq ""} {set n2 $n1}
set repeat [expr {$opts(-repeat) ne "" ? $opts(-repeat) : 1}]
set commits 1000

set dir [exec mktemp -d /tmp/kem-durablebench-XXXXXXXX]
set fileCount 0

# A new file name in the scratch directory.
proc newFile {} {
    return [file join $::dir f[incr ::fileCount].sqlite]
}

# Microseconds of the best of n runs of script (in the global scope), each after setup.
proc best {n setup script} {
    set best {}
    for {set i 0} {$i < $n} {incr i} {
        uplevel #0 $setup
        set t0 [clock microseconds]
        uplevel #0 $script
        set t [expr {[clock microseconds] - $t0}]
        if {$best eq "" || $t < $best} {set best $t}
    }
    return $best
}

# ---- kem: the relvar ::T attached to a new file, holding tuples 0..n-1 -----------------------

# Detaches and removes ::T, if there is one.
proc kemDrop {} {
    foreach f [kem::sql attached] {kem::sql close $f}
    if {[relvar exists ::T]} {relvar unset ::T}
}

# A new ::T holding the tuples 0..n-1, attached to a new file (the save of its tuples untimed).
proc kemFresh {n} {
    kemDrop
    relvar create ::T {k int v string} k
    if {$n > 0} {
        set tuples {}
        for {set i 0} {$i < $n} {incr i} {lappend tuples [list $i v$i]}
        relvar set ::T [relation table {k int v string} {*}$tuples]
    }
    kem::sql open -sync normal [newFile]
    return
}

proc kemSingles {n} {
    for {set i 0} {$i < $n} {incr i} {
        relvar insert ::T [list k $i v v$i]
    }
}

proc kemEvalLoop {n} {
    relvar eval {
        for {set i 0} {$i < $n} {incr i} {
            relvar insert ::T [list k $i v v$i]
        }
    }
}

proc kemOneInsert {n} {
    set tuples {}
    for {set i 0} {$i < $n} {incr i} {
        lappend tuples [list k $i v v$i]
    }
    relvar insert ::T {*}$tuples
}

proc kemDeleteHalf {} {
    relvar delete ::T t {[tuple extract $t k] % 2 == 0}
}

# ---- SQLite: the table t in a new file, holding rows 0..n-1 ----------------------------------

# Closes the connection db, if open.
proc sqlDrop {} {
    if {[info commands ::db] ne ""} {db close}
}

# A new file with table t holding the rows 0..n-1 (made untimed), open as db.
proc sqlFresh {n} {
    sqlDrop
    sqlite3 ::db [newFile]
    db eval {PRAGMA journal_mode = WAL}
    db eval {PRAGMA synchronous = NORMAL}
    db eval {CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT NOT NULL)}
    db transaction {
        for {set i 0} {$i < $n} {incr i} {
            set v v$i
            db eval {INSERT INTO t (k, v) VALUES ($i, $v)}
        }
    }
}

proc sqlSingles {n} {
    for {set i 0} {$i < $n} {incr i} {
        set v v$i
        db eval {INSERT INTO t (k, v) VALUES ($i, $v)}
    }
}

proc sqlOneTransaction {n} {
    db transaction {
        for {set i 0} {$i < $n} {incr i} {
            set v v$i
            db eval {INSERT INTO t (k, v) VALUES ($i, $v)}
        }
    }
}

proc sqlDeleteRows {n} {
    db transaction {
        for {set i 0} {$i < $n} {incr i 2} {
            db eval {DELETE FROM t WHERE k = $i}
        }
    }
}

proc sqlDeleteWhere {} {
    db eval {DELETE FROM t WHERE k % 2 = 0}
}

# ---- the commit cost -------------------------------------------------------------------------

# The median of a list of numbers.
proc median {values} {
    set sorted [lsort -real $values]
    set n [llength $sorted]
    expr {$n % 2 ? [lindex $sorted [expr {$n / 2}]]
        : ([lindex $sorted [expr {$n / 2 - 1}]] + [lindex $sorted [expr {$n / 2}]]) / 2.0}
}

# Microseconds of each of count one-tuple commits of script, run with k from base on.
proc eachCommit {count base script} {
    set times {}
    set lambda [list k $script]
    for {set i 0} {$i < $count} {incr i} {
        set k [expr {$base + $i}]
        set t0 [clock microseconds]
        apply $lambda $k
        lappend times [expr {[clock microseconds] - $t0}]
    }
    return $times
}

proc kemCommitMedian {size count} {
    kemFresh $size
    median [eachCommit $count $size {relvar insert ::T [list k $k v v$k]}]
}

proc sqlCommitMedian {size count} {
    sqlFresh $size
    median [eachCommit $count $size {
        set v v$k
        db eval {INSERT INTO t (k, v) VALUES ($k, $v)}
    }]
}

# ---- the runs --------------------------------------------------------------------------------

try {
    set t(kemSingles) [best $repeat {kemFresh 0} [list kemSingles $n1]]
    set t(sqlSingles) [best $repeat {sqlFresh 0} [list sqlSingles $n1]]
    set t(kemEvalLoop) [best $repeat {kemFresh 0} [list kemEvalLoop $n2]]
    set t(kemOneInsert) [best $repeat {kemFresh 0} [list kemOneInsert $n2]]
    set t(sqlOneTransaction) [best $repeat {sqlFresh 0} [list sqlOneTransaction $n2]]
    set t(kemDeleteHalf) [best $repeat [list kemFresh $n2] kemDeleteHalf]
    if {[relation cardinality $T] != $n2 / 2} {
        error "the delete left [relation cardinality $T] tuples"
    }
    set t(sqlDeleteRows) [best $repeat [list sqlFresh $n2] [list sqlDeleteRows $n2]]
    set t(sqlDeleteWhere) [best $repeat [list sqlFresh $n2] sqlDeleteWhere]
    set c(kemSmall) [kemCommitMedian 10 $commits]
    set c(kemBig) [kemCommitMedian $n2 $commits]
    set c(sqlSmall) [sqlCommitMedian 10 $commits]
    set c(sqlBig) [sqlCommitMedian $n2 $commits]
} finally {
    kemDrop
    sqlDrop
    file delete -force $dir
}

# Microseconds per row of a time over rows.
proc perRow {us rows} {format %.2f [expr {double($us) / $rows}]}
proc ratio {a b} {format %.2f [expr {double($a) / $b}]}

set format "%-46s %-8s | %-10s %-10s | %-6s %-5s"
puts [format $format workload rows "kem us/row" "SQLite" ratio goal]
puts [string repeat - 96]
foreach {label rows kem sql goal} [list \
    "one-tuple inserts, each a transaction" $n1 kemSingles sqlSingles 1.5 \
    "one transaction of inserts: relvar eval loop" $n2 kemEvalLoop sqlOneTransaction 1.5 \
    "one transaction of inserts: one relvar insert" $n2 kemOneInsert sqlOneTransaction 1.5 \
    "one transaction deleting half (per-row SQL)" [expr {$n2 / 2}] kemDeleteHalf sqlDeleteRows 1.5 \
    "  SQLite's single DELETE WHERE k % 2 = 0" [expr {$n2 / 2}] kemDeleteHalf sqlDeleteWhere -] {
    puts [format $format $label $rows [perRow $t($kem) $rows] [perRow $t($sql) $rows] \
        [ratio $t($kem) $t($sql)] $goal]
}
puts "ratio = kem / SQLite; best of $repeat run(s); the faster transaction of inserts is\
    [expr {$t(kemOneInsert) < $t(kemEvalLoop) ? "one relvar insert" : "the relvar eval loop"}]"
puts ""
set format "%-28s | %-10s %-10s"
puts [format $format "one-tuple commit into" "kem us" "SQLite us"]
puts [string repeat - 52]
puts [format $format "a relvar of 10 tuples" [format %.1f $c(kemSmall)] [format %.1f $c(sqlSmall)]]
puts [format $format "a relvar of $n2 tuples" [format %.1f $c(kemBig)] [format %.1f $c(sqlBig)]]
puts [format $format "ratio (goal kem <= 2)" [ratio $c(kemBig) $c(kemSmall)] \
    [ratio $c(sqlBig) $c(sqlSmall)]]
puts "medians of $commits commits each"
