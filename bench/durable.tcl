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
#	The relvar is ::T {k int v string} with identifier k. SQLite's table is
#	made twice: t(k INTEGER NOT NULL UNIQUE, v TEXT NOT NULL), rows in
#	their order of insertion and an index on the key, as the attached
#	relvar's table is (the ratio is against it), and t(k INTEGER PRIMARY
#	KEY, v TEXT NOT NULL), rows kept by the key itself, one B-tree fewer.
#	Tuple i is {k i v v<i>}, made inside the timed loop on both sides.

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

# ---- kem: the relvar ::T attached to a new file, holding tuples 0..n-1 -----------------------

# Detaches and removes ::T, if there is one.
proc kemDrop {} {
    if {[llength [kem::sql attached]]} {kem::sql close}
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

# The column of the key k: unique (an index beside the rows) or pk (the rows' own key).
set keyColumn {unique {k INTEGER NOT NULL UNIQUE} pk {k INTEGER PRIMARY KEY}}

# A new file with table t (its key of the kind key) holding the rows 0..n-1 (made untimed),
# open as db.
proc sqlFresh {key n} {
    sqlDrop
    sqlite3 ::db [newFile]
    db eval {PRAGMA journal_mode = WAL}
    db eval {PRAGMA synchronous = NORMAL}
    db eval "CREATE TABLE t ([dict get $::keyColumn $key], v TEXT NOT NULL)"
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

proc sqlCommitMedian {key size count} {
    sqlFresh $key $size
    median [eachCommit $count $size {
        set v v$k
        db eval {INSERT INTO t (k, v) VALUES ($k, $v)}
    }]
}

# ---- the runs --------------------------------------------------------------------------------

try {
    set t(kemSingles) [best $repeat {kemFresh 0} [list kemSingles $n1]]
    set t(kemEvalLoop) [best $repeat {kemFresh 0} [list kemEvalLoop $n2]]
    set t(kemOneInsert) [best $repeat {kemFresh 0} [list kemOneInsert $n2]]
    set t(kemDeleteHalf) [best $repeat [list kemFresh $n2] kemDeleteHalf]
    if {[relation cardinality $T] != $n2 / 2} {
        error "the delete left [relation cardinality $T] tuples"
    }
    set c(kemSmall) [kemCommitMedian 10 $commits]
    set c(kemBig) [kemCommitMedian $n2 $commits]
    kemDrop
    foreach key {unique pk} {
        set t(sqlSingles,$key) [best $repeat [list sqlFresh $key 0] [list sqlSingles $n1]]
        set t(sqlOneTransaction,$key) [best $repeat [list sqlFresh $key 0] \
            [list sqlOneTransaction $n2]]
        set t(sqlDeleteRows,$key) [best $repeat [list sqlFresh $key $n2] \
            [list sqlDeleteRows $n2]]
        set t(sqlDeleteWhere,$key) [best $repeat [list sqlFresh $key $n2] sqlDeleteWhere]
        set c(sqlSmall,$key) [sqlCommitMedian $key 10 $commits]
        set c(sqlBig,$key) [sqlCommitMedian $key $n2 $commits]
    }
} finally {
    catch kemDrop
    catch sqlDrop
    file delete -force $dir
}

# Microseconds per row of a time over rows.
proc perRow {us rows} {format %.2f [expr {double($us) / $rows}]}
proc ratio {a b} {format %.2f [expr {double($a) / $b}]}

set format "%-46s %-8s | %-7s %-7s %-7s | %-6s %-6s %-4s"
puts [format $format workload rows kem UNIQUE "PK" ratio "vs PK" goal]
puts [string repeat - 102]
foreach {label rows kem sql goal} [list \
    "one-tuple inserts, each a transaction" $n1 kemSingles sqlSingles 1.5 \
    "one transaction of inserts: relvar eval loop" $n2 kemEvalLoop sqlOneTransaction 1.5 \
    "one transaction of inserts: one relvar insert" $n2 kemOneInsert sqlOneTransaction 1.5 \
    "one transaction deleting half (per-row SQL)" [expr {$n2 / 2}] kemDeleteHalf sqlDeleteRows 1.5 \
    "  SQLite's single DELETE WHERE k % 2 = 0" [expr {$n2 / 2}] kemDeleteHalf sqlDeleteWhere -] {
    puts [format $format $label $rows [perRow $t($kem) $rows] \
        [perRow $t($sql,unique) $rows] [perRow $t($sql,pk) $rows] \
        [ratio $t($kem) $t($sql,unique)] [ratio $t($kem) $t($sql,pk)] $goal]
}
puts "microseconds per row, best of $repeat run(s); SQLite's table with a UNIQUE key (rows in\
    order and an index, as kem's file has)\nand with an INTEGER PRIMARY KEY; ratio = kem /\
    UNIQUE; the faster transaction of inserts is\
    [expr {$t(kemOneInsert) < $t(kemEvalLoop) ? "one relvar insert" : "the relvar eval loop"}]"
puts ""
set format "%-28s | %-7s %-7s %-7s"
puts [format $format "one-tuple commit into" kem UNIQUE PK]
puts [string repeat - 54]
puts [format $format "a relvar of 10 tuples" [format %.1f $c(kemSmall)] \
    [format %.1f $c(sqlSmall,unique)] [format %.1f $c(sqlSmall,pk)]]
puts [format $format "a relvar of $n2 tuples" [format %.1f $c(kemBig)] \
    [format %.1f $c(sqlBig,unique)] [format %.1f $c(sqlBig,pk)]]
puts [format $format "ratio (goal kem <= 2)" [ratio $c(kemBig) $c(kemSmall)] \
    [ratio $c(sqlBig,unique) $c(sqlSmall,unique)] [ratio $c(sqlBig,pk) $c(sqlSmall,pk)]]
puts "microseconds, medians of $commits commits each"
