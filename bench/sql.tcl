# sql.tcl --
#
#	Times kem::sql's save and load of one relvar to an SQLite file beside
#	the floor that TDBC sets (the same rows inserted with one prepared
#	statement in one transaction, and read back with one query) and beside
#	writing and reading the relation's text form to a plain file.
#
#	    TCLLIBPATH=$PWD/build tclsh bench/sql.tcl ?-sizes 100000,1000000? ?-repeat N?
#
#	-sizes   tuple counts, separated by commas or blanks (default 100000 1000000)
#	-repeat  runs per case, the best kept (default 3 below 10^6, else 1)
#
#	The relvar is ::R {id int name string score double} with identifier
#	id; the table of the floor is t(seq INTEGER PRIMARY KEY, id INTEGER,
#	name TEXT, score REAL), the same columns that save writes. The floor's
#	rows are made as parameter dicts before timing, so the floor is the cost
#	of TDBC and SQLite alone; its read is the same SELECT ... ORDER BY seq
#	that load runs, with the rows brought into Tcl as dicts. Each save writes
#	a new file; each load first removes the relvar (untimed).

package require kem::sql
package require tdbc::sqlite3
namespace import ::kem::*

source [file join [file dirname [info script]] options.tcl]
benchOptions sql.tcl $argv

set dir [exec mktemp -d /tmp/kem-sqlbench-XXXXXXXX]

proc rowsOf {n} {
    set rows {}
    for {set i 0} {$i < $n} {incr i} {
        lappend rows [list $i name$i [expr {$i * 0.25}]]
    }
    return $rows
}

proc floorSave {file dicts} {
    file delete $file
    set db [tdbc::sqlite3::connection new $file]
    $db allrows {CREATE TABLE t (seq INTEGER PRIMARY KEY, id INTEGER, name TEXT, score REAL)}
    $db begintransaction
    set stmt [$db prepare {INSERT INTO t (seq, id, name, score) VALUES (:seq, :id, :name, :score)}]
    foreach d $dicts {
        [$stmt execute $d] close
    }
    $stmt close
    $db commit
    $db close
}

proc floorLoad {file} {
    set db [tdbc::sqlite3::connection new $file]
    set rows [$db allrows -as dicts {SELECT id, name, score FROM t ORDER BY seq}]
    $db close
    return [llength $rows]
}

proc textSave {file} {
    set ch [open $file w]
    fconfigure $ch -encoding utf-8
    puts -nonewline $ch [relvar set R]
    close $ch
}

proc textLoad {file} {
    set ch [open $file r]
    fconfigure $ch -encoding utf-8
    set text [read $ch]
    close $ch
    relvar set R $text
}

# A new relvar R holding the rows, its value without a text form.
proc fillR {rows} {
    foreach r [relvar names ::R] {relvar unset $r}
    relvar create R {id int name string score double} id
    relvar set R [relation table {id int name string score double} {*}$rows]
    return
}

set results {}
try {
    foreach n $opts(-sizes) {
        set repeat [expr {$opts(-repeat) ne "" ? $opts(-repeat) : ($n >= 1000000 ? 1 : 3)}]
        set rows [rowsOf $n]
        set dicts {}
        set seq 0
        foreach r $rows {
            lassign $r id name score
            lappend dicts [dict create seq [incr seq] id $id name $name score $score]
        }
        set ::rows $rows
        set ::dicts $dicts
        set ::floorFile $dir/floor.db
        set ::saveFile $dir/save.db
        set ::textFile $dir/text.txt
        set t(floorSave) [best $repeat {} {floorSave $floorFile $dicts}]
        set t(floorLoad) [best $repeat {} {floorLoad $floorFile}]
        set t(save) [best $repeat {fillR $rows; file delete $saveFile} {kem::sql save $saveFile}]
        set t(load) [best $repeat {foreach r [relvar names ::R] {relvar unset $r}} {kem::sql load $saveFile}]
        if {[relation cardinality $R] != $n} {error "load gave [relation cardinality $R] tuples"}
        set t(textSave) [best $repeat {fillR $rows} {textSave $textFile}]
        set t(textLoad) [best $repeat {fillR {}} {textLoad $textFile}]
        unset dicts rows
        lappend results $n [array get t]
        foreach r [relvar names ::R] {relvar unset $r}
    }
} finally {
    file delete -force $dir
}

proc ms {us} {format %.0f [expr {$us / 1000.0}]}
puts [format "%-9s | %-10s %-10s %-10s %-6s | %-10s %-10s %-10s %-6s" tuples \
    "floor save" "kem save" "text save" ratio "floor load" "kem load" "text load" ratio]
puts [string repeat - 100]
foreach {n tt} $results {
    array set t $tt
    puts [format "%-9s | %-10s %-10s %-10s %-6s | %-10s %-10s %-10s %-6s" $n \
        [ms $t(floorSave)] [ms $t(save)] [ms $t(textSave)] \
        [format %.2f [expr {double($t(save)) / $t(floorSave)}]] \
        [ms $t(floorLoad)] [ms $t(load)] [ms $t(textLoad)] \
        [format %.2f [expr {double($t(load)) / $t(floorLoad)}]]]
}
puts "times in milliseconds, best of the runs; ratio = kem / floor"
